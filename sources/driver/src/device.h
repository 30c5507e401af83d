// TCDevice: the physical device of one printer device context. It keeps the job's working
// settings, answers the engine's questions about the device, owns the page bitmap and writes
// the document and page records to the printer.
#pragma once

#include <win/windows.h>
#include <win/winddi.h>

#include <settings/settings.h>

#include "halftone.h"
#include "heap.h"

inline constexpr DWORD kDeviceValidTag = 0x76643210;
inline constexpr ULONG kGdiInfoSize = 304;

// Pages are one bitmap, never banded. Its size comes from the job's settings, which an
// application or a stored record may push far beyond memory, so it is bounded before any size
// is computed from it: each side fits the bitmap header's signed fields and the bits fit the
// page record's 32-bit lengths with room for its header and palette.
inline constexpr DWORD kMaxPageSide = 0x7FFF * 4;
inline constexpr ULONGLONG kMaxPageBytes = 0x7FFFFFFFull - 64;

// What the page is made of: its size in pixels as the bitmap has it (landscape already turned)
// and the bytes of one scan line and of the whole bitmap.
struct PageGeometry {
  LONG width = 0;
  LONG height = 0;
  ULONG bitsPerPixel = 1;
  ULONG scanBytes = 0;
  ULONG imageBytes = 0;
};

// FALSE when the settings describe a page that cannot be held (empty, a side too long, more
// bytes than a page may have); the geometry is then left untouched.
BOOL ComputePageGeometry(const QuorvaneDEVMODE* devmode, BOOL colour, PageGeometry* geometry);

// Pixels per metre of a resolution in dots per inch, as the page record carries it.
LONG PelsPerMeter(int dpi);

class TCDevice;

// The ordered method: halftones the source (its rectangle scaled to the target rectangle's size,
// or the whole surface) to a new 1-bit engine bitmap, with its palette buffer on `heap`; NULL
// when the source is left to the engine. It needs no device state.
HBITMAP DitherOrderedToMono(DRVHEAP heap, SURFOBJ* source, XLATEOBJ* xlate, XLATEOBJ** xlateOut,
                            const RECTL* targetRect, const RECTL* sourceRect);

// The ordered method drawn straight onto a 1-bit page: the source pixels that a copy of the
// whole source's halftone through `clip` (none, or one rectangle) to `targetRect` would put on
// the page, halftoned where they land, with the same bits. True when drawn (or nothing was to be
// drawn); false, with the page untouched, for what it leaves to the result-bitmap path: another
// clip, a page that is not a 1-bit bitmap, a run that starts inside a page byte, a source the
// halftoning does not take.
bool DrawOrderedOnPage(SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate,
                       const RECTL* targetRect, const POINTL* sourcePoint);

// The function every byte of the stream goes through: the spooler's WritePrinter. Tests put a
// port of their own here to see the bytes and to make writes fail.
using PortWriteFunction = BOOL (*)(HANDLE printer, LPVOID buffer, DWORD size, LPDWORD written);
extern PortWriteFunction g_portWrite;

// The writer of the record stream: it holds the address of the device's printer handle.
class TCPortWriter {
 public:
  explicit TCPortWriter(HANDLE* printer) : printer_(printer) {}
  HANDLE* printer_;
};

class TCDevice {
 public:
  explicit TCDevice(DRVHEAP heap);
  ~TCDevice();
  TCDevice(const TCDevice&) = delete;
  TCDevice& operator=(const TCDevice&) = delete;

  TCDevice* Enable(DEVMODEW* devmode, LPWSTR logicalAddress, ULONG patternCount,
                   HSURF* patterns, ULONG capsSize, ULONG* gdiInfo, ULONG devInfoSize,
                   DEVINFO* devInfo, HDEV engineDevice, LPWSTR deviceName, HANDLE printer);
  void CompletePDEV(HDEV engineDevice);
  HSURF EnableSurface();
  void DisableSurface();
  BOOL ResetPDEV(TCDevice* oldDevice);

  BOOL StartDoc(SURFOBJ* surface, LPWSTR documentName, DWORD jobId);
  BOOL StartPage(SURFOBJ* surface);
  BOOL SendPage(SURFOBJ* surface);
  BOOL EndDoc(SURFOBJ* surface, FLONG flags);

  BOOL TextOut(SURFOBJ* surface, STROBJ* str, FONTOBJ* font, CLIPOBJ* clip, RECTL* extra,
               RECTL* opaque, BRUSHOBJ* fore, BRUSHOBJ* opaqueBrush, POINTL* origin, MIX mix);
  BOOL BitBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
              RECTL* targetRect, POINTL* sourcePoint, POINTL* maskPoint, BRUSHOBJ* brush,
              POINTL* brushOrigin, ROP4 rop);
  BOOL StretchBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip,
                  XLATEOBJ* xlate, COLORADJUSTMENT* colourAdjust, POINTL* halftoneOrigin,
                  RECTL* targetRect, RECTL* sourceRect, POINTL* maskPoint, ULONG mode);
  BOOL CopyBits(SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate,
                RECTL* targetRect, POINTL* sourcePoint);

  // Makes each line buffer at least `size` bytes. A buffer that grows loses its error row
  // (the new one starts at 0); FALSE leaves the recorded size as it was.
  BOOL AdjustLineBuffers(DWORD size);
  // Halftones the source (its rectangle scaled to the target rectangle's size, or the whole
  // surface when there are no rectangles) to a new 1-bit engine bitmap; NULL when this source is
  // left to the engine. `xlateOut` gets the translation that maps the result to black and white.
  HBITMAP Halftone(HalftoneMethod method, SURFOBJ* source, XLATEOBJ* xlate, XLATEOBJ** xlateOut,
                   const RECTL* targetRect, const RECTL* sourceRect);
  // The methods Halftone dispatches to, one for each error-diffusion or block method; each
  // carries the page's error rows in the device's line buffers.
  HBITMAP DitherFS4(SURFOBJ* source, XLATEOBJ* xlate, XLATEOBJ** xlateOut,
                    const RECTL* targetRect, const RECTL* sourceRect);
  HBITMAP DitherJJN(SURFOBJ* source, XLATEOBJ* xlate, XLATEOBJ** xlateOut,
                    const RECTL* targetRect, const RECTL* sourceRect);
  HBITMAP DitherStucki(SURFOBJ* source, XLATEOBJ* xlate, XLATEOBJ** xlateOut,
                       const RECTL* targetRect, const RECTL* sourceRect);
  HBITMAP DitherSharp(SURFOBJ* source, XLATEOBJ* xlate, XLATEOBJ** xlateOut,
                      const RECTL* targetRect, const RECTL* sourceRect);
  HBITMAP DitherSmooth(SURFOBJ* source, XLATEOBJ* xlate, XLATEOBJ** xlateOut,
                       const RECTL* targetRect, const RECTL* sourceRect);

  // Writes bytes to the printer in pieces. FALSE once a piece could not be written: the stream
  // is then stopped for the rest of the document (a record cut short would shift every record
  // after it), and the document counts as aborted.
  BOOL WriteData(const void* buffer, DWORD length);

  DRVHEAP Heap() const { return heap_; }
  const QuorvaneDEVMODE& WorkingDevMode() const { return devmode_; }
  BOOL IsColour() const;
  BOOL StreamFailed() const { return streamFailed_; }
  HSURF PageSurface() const { return pageSurface_; }

 private:
  void FillGdiInfo(GDIINFO* info) const;
  void FillDevInfo(DEVINFO* info) const;
  BOOL SeparateYResolution() const;
  BOOL WriteRecord(DWORD command, DWORD payloadLength);
  BOOL FailStopped();
  HBITMAP DitherDiffused(HalftoneMethod method, SURFOBJ* source, XLATEOBJ* xlate,
                         XLATEOBJ** xlateOut, const RECTL* targetRect, const RECTL* sourceRect);

 public:
  // The tag comes first: the device check reads it through the handle before trusting the
  // rest of the object.
  DWORD validTag_;

 private:
  DRVHEAP heap_;
  QuorvaneDEVMODE devmode_;
  HANDLE printer_;
  HDEV engineDevice_;
  HSURF pageSurface_;
  ULONG paletteEntries_[2];
  HPALETTE monoPalette_;
  HPALETTE colourPalette_;
  TCPortWriter portWriter_;
  DWORD lineBufferSize_;
  BYTE* lineBuffer1_;
  BYTE* lineBuffer2_;
  BYTE* lineBuffer3_;
  // Maps the two indexes of a halftoned result to the page's black and white.
  ULONG monoTable_[2];
  XLATEOBJ monoXlate_;
  BOOL anisotropicDpi_;
  // The stream of the current document could not be written whole; the error WritePrinter gave.
  BOOL streamFailed_;
  DWORD streamError_;
};

// The device check of every DDI function but the enabling one.
BOOL IsValidDevice(const void* device);
