/*
 * Builds and drives one printer device context for the graphics engine. A TCDevice is created over
 * its own heap, Enable settles its working settings from the caller's record and the stored ones
 * and fills the engine's capability structures, and EnableSurface makes the one page bitmap.
 * Enable, EnableSurface and SendPage each size the page through ComputePageGeometry from the same
 * settings, so they accept and refuse the same pages. The print calls run StartDoc, then StartPage
 * and SendPage for each page, then EndDoc; each writes a header record and its payload through
 * WriteData to g_portWrite. The first failed write sets streamFailed_, which stops every later
 * record until the next StartDoc clears it.
 */
#include "device.h"

#include <win/winspool.h>

#include <settings/lifecycle.h>

#include <cmath>
#include <initializer_list>
#include <iterator>
#include <cstring>
#include <new>

#include "port_stream.h"
#include "trace.h"

namespace {

// Size in bytes of each of the three line buffers, which StartPage allocates on first use and
// fills with 0xFF on every page.
constexpr DWORD kLineBufferSize = 5000;
// Drawing calls the engine routes to the driver on a 1-bit page; a colour page hooks only text
// (see EnableSurface).
constexpr ULONG kMonoHooks = HOOK_BITBLT | HOOK_STRETCHBLT | HOOK_TEXTOUT | HOOK_COPYBITS;
// The two entries of the 1-bit palette: they seed the engine palette built in the constructor and
// are written after the bitmap header of every 1-bit page record, 8 bytes in all.
constexpr DWORD kMonoPalette[2] = {0x00000000, 0x00FFFFFF};

// Section and key read from the data file in Enable; a nonzero value sets anisotropicDpi_, which
// lets SeparateYResolution report a separate Y DPI without fax output.
constexpr char16_t kDataFileSection[] = u"Default Settings";
constexpr char16_t kAnisotropicKey[] = u"Allow Anisotropic DPI";

// dmBitsPerPel, dmPelsWidth, dmPelsHeight and dmDisplayFrequency: the store fills them whenever
// it corrects a record, so a record with all four 0 has never been through it.
bool PublicSizeFieldsSet(const DEVMODEW* dm) {
  return dm->dmBitsPerPel != 0 || dm->dmPelsWidth != 0 || dm->dmPelsHeight != 0 ||
         dm->dmDisplayFrequency != 0;
}

// True only for a record with exactly this driver's spec version, public size and extra size that
// has also been through the store; Enable then takes the caller's settings over the stored ones. A
// null record is never ready.
bool IsReadyDevMode(const DEVMODEW* dm) {
  if (!dm) return false;
  return dm->dmSpecVersion == kDevModeSpecVersion && dm->dmSize == kDevModePublicSize &&
         dm->dmDriverExtra == kDevModeDriverExtra && PublicSizeFieldsSet(dm);
}

// Sets one chromaticity point; the luminance is 0 for every primary and 10000 only for the
// alignment white.
void SetChroma(CIECHROMA& c, LONG x, LONG y, LONG luminance) {
  c.x = x;
  c.y = y;
  c.Y = luminance;
}

// Gives the engine fixed colour data that does not depend on the settings: the chromaticities,
// gammas of 10000 and the dye cross-talk figures, all copied into the GDIINFO by FillGdiInfo.
void FillColourInfo(COLORINFO& ci) {
  SetChroma(ci.Red, 6810, 3050, 0);
  SetChroma(ci.Green, 2260, 6550, 0);
  SetChroma(ci.Blue, 1810, 500, 0);
  SetChroma(ci.Cyan, 2000, 2450, 0);
  SetChroma(ci.Magenta, 5210, 2100, 0);
  SetChroma(ci.Yellow, 4750, 5100, 0);
  SetChroma(ci.AlignmentWhite, 3324, 3474, 10000);
  ci.RedGamma = ci.GreenGamma = ci.BlueGamma = 10000;
  ci.MagentaInCyanDye = 1422;
  ci.YellowInCyanDye = 952;
  ci.CyanInMagentaDye = 787;
  ci.YellowInMagentaDye = 495;
  ci.CyanInYellowDye = 324;
  ci.MagentaInYellowDye = 248;
}

// Builds a regular-weight font scaled to the horizontal DPI. The height is the negative pixel
// height of ten points, rounded: at 300 DPI (3000 + 36) / -72 gives -42, and the width is 27. The
// face name is copied up to one short of the array and always terminated, so a long name is cut
// short.
void FillFont(LOGFONTW& font, int xDpi, BYTE pitchAndFamily, const char16_t* face) {
  font = LOGFONTW{};
  font.lfHeight = (xDpi * 10 + 36) / -72;
  font.lfWidth = xDpi * 27 / 300;
  font.lfWeight = 400;
  font.lfPitchAndFamily = pitchAndFamily;
  std::size_t i = 0;
  for (; face[i] && i + 1 < std::size(font.lfFaceName); ++i) font.lfFaceName[i] = face[i];
  font.lfFaceName[i] = 0;
}

}  // namespace

// Default port writer: forwards straight to WritePrinter, whose result and written count WriteData
// checks.
PortWriteFunction g_portWrite = [](HANDLE printer, LPVOID buffer, DWORD size, LPDWORD written) {
  return WritePrinter(printer, buffer, size, written);
};

// Rounds to the nearest whole pixel per metre: 300 DPI gives 300 * 10000 / 254 = 11811.02, so
// 11811.
LONG PelsPerMeter(int dpi) { return static_cast<LONG>(dpi * 10000.0 / 254.0 + 0.5); }

// Landscape swaps the sides, and each scan line is rounded up to whole 32-bit words. For 2550 x
// 3300 pixels in 1 bit a line is (2550 + 31) / 32 * 4 = 320 bytes and the page 1,056,000; in 24
// bits the line is 7652 bytes. The sides are bounded before the product is taken, and the product
// is computed in 64 bits, so the limit test sees the true size.
BOOL ComputePageGeometry(const QuorvaneDEVMODE* devmode, BOOL colour, PageGeometry* geometry) {
  if (!devmode || !geometry) return FALSE;
  DWORD width = DEVMODE_GetPageWidthInPixels(devmode);
  DWORD height = DEVMODE_GetPageHeightInPixels(devmode);
  if (DEVMODE_GetOrientation(devmode) == DMORIENT_LANDSCAPE) std::swap(width, height);
  if (width == 0 || height == 0 || width > kMaxPageSide || height > kMaxPageSide) return FALSE;
  const ULONG bits = colour ? 24 : 1;
  const ULONGLONG scan = (static_cast<ULONGLONG>(width) * bits + 31) / 32 * 4;
  const ULONGLONG image = scan * height;
  if (image > kMaxPageBytes) return FALSE;
  geometry->width = static_cast<LONG>(width);
  geometry->height = static_cast<LONG>(height);
  geometry->bitsPerPixel = bits;
  geometry->scanBytes = static_cast<ULONG>(scan);
  geometry->imageBytes = static_cast<ULONG>(image);
  return TRUE;
}

// Checks a handle by reading its first DWORD for the live tag, which is why validTag_ is the first
// member. Last error is set on both outcomes, so a caller that fails on FALSE finds
// ERROR_INVALID_PARAMETER.
BOOL IsValidDevice(const void* device) {
  if (device && *static_cast<const DWORD*>(device) == kDeviceValidTag) {
    SetLastError(ERROR_SUCCESS);
    return TRUE;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

// Wires the fixed parts before Enable runs: the 1-bit translation points at monoTable_, the two
// engine palettes are made (either may come back null; the destructor checks), and the working
// record gets its size fields. portWriter_ holds the address of printer_, so it writes to whatever
// handle Enable stores later. The tag is set last, once the object is usable.
TCDevice::TCDevice(DRVHEAP heap)
    : validTag_(0),
      heap_(heap),
      devmode_{},
      printer_(nullptr),
      engineDevice_(nullptr),
      pageSurface_(nullptr),
      paletteEntries_{kMonoPalette[0], kMonoPalette[1]},
      monoPalette_(nullptr),
      colourPalette_(nullptr),
      portWriter_(&printer_),
      lineBufferSize_(kLineBufferSize),
      lineBuffer1_(nullptr),
      lineBuffer2_(nullptr),
      lineBuffer3_(nullptr),
      monoTable_{0, 1},
      monoXlate_{},
      anisotropicDpi_(FALSE),
      streamFailed_(FALSE),
      streamError_(ERROR_SUCCESS) {
  monoXlate_.flXlate = XO_TABLE;
  monoXlate_.iSrcType = PAL_INDEXED;
  monoXlate_.iDstType = PAL_INDEXED;
  monoXlate_.cEntries = 2;
  monoXlate_.pulXlate = monoTable_;
  monoPalette_ = EngCreatePalette(PAL_INDEXED, 2, paletteEntries_, 0, 0, 0);
  colourPalette_ = EngCreatePalette(PAL_BGR, 0, nullptr, 0, 0, 0);
  devmode_.dmPublic.dmSize = kDevModePublicSize;
  devmode_.dmPublic.dmDriverExtra = kDevModeDriverExtra;
  devmode_.dmPublic.dmFields = 0;
  validTag_ = kDeviceValidTag;
}

// Frees the line buffers, which are still null if no page was started, then the palettes, then
// clears the tag. The page surface is released by DisableSurface, not here.
TCDevice::~TCDevice() {
  for (BYTE** buffer : {&lineBuffer1_, &lineBuffer2_, &lineBuffer3_}) {
    DrvHeapFree(*buffer);
    *buffer = nullptr;
  }
  if (monoPalette_) EngDeletePalette(monoPalette_);
  if (colourPalette_) EngDeletePalette(colourPalette_);
  monoPalette_ = colourPalette_ = nullptr;
  validTag_ = 0;
}

// Colour when the settings name a colour format or the dithering value is 6; every size, palette,
// hook and header choice below follows this one test.
BOOL TCDevice::IsColour() const {
  return DEVMODE_GetColorModeFormat(&devmode_) != 0 || DEVMODE_GetDithering(&devmode_) == 6;
}

// Decides whether the engine gets its own Y DPI or X is used for both. Only certain file formats
// allow it; within them, either the anisotropic data-file setting or fax output that is not
// saved-as and not in fax mode 3 turns it on.
BOOL TCDevice::SeparateYResolution() const {
  const DWORD format = DEVMODE_GetFileFormat(&devmode_);
  if (!IsSeparateYResolutionFormat(format)) return FALSE;
  if (anisotropicDpi_) return TRUE;
  return DEVMODE_IsFaxOutputEnabled(&devmode_) && !DEVMODE_IsSaveAsOptionEnabled(&devmode_) &&
         DEVMODE_GetFaxOutputMode(&devmode_) != 3;
}

// Returns this, or null so that DrvEnablePDEV destroys the object. The engine and printer handles
// are kept as soon as each is checked, so they stay set even when a later check fails.
TCDevice* TCDevice::Enable(DEVMODEW* devmode, LPWSTR logicalAddress, ULONG patternCount,
                           HSURF* patterns, ULONG capsSize, ULONG* gdiInfo, ULONG devInfoSize,
                           DEVINFO* devInfo, HDEV engineDevice, LPWSTR deviceName,
                           HANDLE printer) {
  if (!engineDevice) {
    DrvTrace("TCDevice::Enable failed - invalid device handle");
    return nullptr;
  }
  engineDevice_ = engineDevice;
  if (!printer) {
    DrvTrace("TCDevice::Enable failed - invalid printer handle");
    return nullptr;
  }
  printer_ = printer;
  if (!deviceName) {
    DrvTrace("TCDevice::Enable failed - invalid device name");
    return nullptr;
  }

  auto* callers = reinterpret_cast<QuorvaneDEVMODE*>(devmode);
  // A ready caller's record is merged into the working settings directly. Otherwise the stored
  // settings are loaded, and a caller's buffer large enough for the whole record that has not been
  // through the store is merged with them, with the caller's record passed first this time.
  if (IsReadyDevMode(devmode)) {
    MergeEnvironment(&devmode_, callers);
  } else {
    LoadDevMode(printer, &devmode_, FALSE);
    if (devmode && static_cast<DWORD>(devmode->dmSize) + devmode->dmDriverExtra >=
                       kDevModeTotalSize &&
        !PublicSizeFieldsSet(devmode)) {
      MergeEnvironment(callers, &devmode_);
    }
  }

  WCHAR dataFile[MAX_PATH] = {};
  // Read from the data file the merged settings name; a missing file or key leaves it FALSE.
  anisotropicDpi_ = GetDataFileForDevMode(&devmode_, dataFile) &&
                    GetPrivateProfileIntW(kDataFileSection, kAnisotropicKey, 0, dataFile) != 0;

  ValidateDevMode(printer, &devmode_);

  if (patterns) {
    for (ULONG i = 0; i < patternCount; ++i) patterns[i] = nullptr;
  }

  // gdiInfo must hold at least kGdiInfoSize bytes; the whole capsSize is zeroed so fields
  // FillGdiInfo leaves alone read as 0.
  if (capsSize < kGdiInfoSize || !gdiInfo) {
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return nullptr;
  }
  std::memset(gdiInfo, 0, capsSize);

  ApplyForcedPageSettings(&devmode_);

  // Fax output fixes the resolution by mode: 204 x 196 by default, 200 x 200 for mode 1, 204 x 98
  // for modes 2 and 3, 600 x 600 for mode 4. These replace whatever DPI the settings held.
  if (DEVMODE_IsFaxOutputEnabled(&devmode_)) {
    int x = 204, y = 196;
    switch (DEVMODE_GetFaxOutputMode(&devmode_)) {
      case 1: x = y = 200; break;
      case 2:
      case 3: x = 204; y = 98; break;
      case 4: x = y = 600; break;
      default: break;
    }
    DEVMODE_SetXDPI(&devmode_, x);
    DEVMODE_SetYDPI(&devmode_, y);
  }

  // The page is refused here, before the engine is told its size, rather than when the
  // bitmap is made: a device whose page cannot exist is not a device.
  PageGeometry geometry;
  if (!ComputePageGeometry(&devmode_, IsColour(), &geometry)) {
    DrvTrace("TCDevice::Enable failed - page too large");
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }

  FillGdiInfo(reinterpret_cast<GDIINFO*>(gdiInfo));
  // The DEVINFO is optional; when given it must hold a whole DEVINFO and is zeroed before filling.
  if (devInfo) {
    if (devInfoSize < sizeof(DEVINFO)) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return nullptr;
    }
    std::memset(devInfo, 0, devInfoSize);
    FillDevInfo(devInfo);
  }
  return this;
}

// Fills the engine's capabilities from the settings. In landscape the sides, offsets and DPIs swap
// axes. The printable resolution removes the offset from both edges: a 2550-pixel width with
// offset 75 gives 2400. The DPIs are cut to 16 bits first; the aspect XY is their diagonal, 424
// for 300 x 300, and the style step denominator is x / 25, 12 at 300 DPI.
void TCDevice::FillGdiInfo(GDIINFO* gi) const {
  const bool colour = IsColour();
  const bool landscape = DEVMODE_GetOrientation(&devmode_) == DMORIENT_LANDSCAPE;
  const LONG x = static_cast<SHORT>(DEVMODE_GetXDPI(&devmode_));
  const LONG y = SeparateYResolution() ? static_cast<SHORT>(DEVMODE_GetYDPI(&devmode_)) : x;
  const LONG width = static_cast<LONG>(DEVMODE_GetPageWidthInPixels(&devmode_));
  const LONG height = static_cast<LONG>(DEVMODE_GetPageHeightInPixels(&devmode_));
  const LONG offX = DEVMODE_GetPhysicalOffsetX(&devmode_);
  const LONG offY = DEVMODE_GetPhysicalOffsetY(&devmode_);
  const LONG paperWidth = DEVMODE_GetScaledPaperWidth(&devmode_);
  const LONG paperLength = DEVMODE_GetScaledPaperLength(&devmode_);

  gi->ulVersion = 0x500;
  gi->ulTechnology = DT_RASPRINTER;
  gi->ulHorzSize = static_cast<ULONG>(-100 * (landscape ? paperLength : paperWidth));
  gi->ulVertSize = static_cast<ULONG>(-100 * (landscape ? paperWidth : paperLength));
  gi->ulHorzRes = static_cast<ULONG>(landscape ? height - 2 * offY : width - 2 * offX);
  gi->ulVertRes = static_cast<ULONG>(landscape ? width - 2 * offX : height - 2 * offY);
  gi->cBitsPixel = colour ? 24 : 1;
  gi->cPlanes = 1;
  gi->ulNumColors = colour ? 0xFFFFFFFF : 2;
  gi->flRaster = 0;
  gi->ulLogPixelsX = static_cast<ULONG>(landscape ? y : x);
  gi->ulLogPixelsY = static_cast<ULONG>(landscape ? x : y);
  gi->flTextCaps = 0x5F5;
  gi->ulAspectX = static_cast<ULONG>(landscape ? x : y);
  gi->ulAspectY = static_cast<ULONG>(landscape ? y : x);
  gi->ulAspectXY = static_cast<ULONG>(
      std::sqrt(static_cast<double>(x) * x + static_cast<double>(y) * y));
  gi->xStyleStep = 1;
  gi->yStyleStep = 1;
  gi->denStyleStep = static_cast<ULONG>(x / 25);
  gi->ptlPhysOffset = landscape ? POINTL{offY, offX} : POINTL{offX, offY};
  gi->szlPhysSize = landscape ? SIZEL{height, width} : SIZEL{width, height};
  gi->ulNumPalReg = colour ? 0 : 2;
  FillColourInfo(gi->ciDevice);
  gi->ulDevicePelsDPI = 0;
  gi->ulPrimaryOrder = PRIMARY_ORDER_ABC;
  gi->ulHTPatternSize = HT_PATSIZE_DEFAULT;
  gi->ulHTOutputFormat = colour ? HT_FORMAT_24BPP : HT_FORMAT_1BPP;
  gi->flHTFlags = HT_FLAG_HAS_BLACK_DYE;
}

// Uses the X DPI alone. The three default fonts come from FillFont, dithering uses 8 x 8 cells in
// the page's format, and the default palette is the one matching IsColour.
void TCDevice::FillDevInfo(DEVINFO* di) const {
  const bool colour = IsColour();
  const int x = static_cast<SHORT>(DEVMODE_GetXDPI(&devmode_));
  di->flGraphicsCaps = 0x67D;
  FillFont(di->lfDefaultFont, x, 0x31, u"System");
  FillFont(di->lfAnsiVarFont, x, 0x22, u"Arial");
  FillFont(di->lfAnsiFixFont, x, 0x31, u"Courier");
  di->cFonts = 0;
  di->iDitherFormat = colour ? BMF_24BPP : BMF_1BPP;
  di->cxDither = 8;
  di->cyDither = 8;
  di->hpalDefault = colour ? colourPalette_ : monoPalette_;
}

// Replaces the engine handle stored by Enable; EnableSurface associates the page with whichever
// handle is held when it runs.
void TCDevice::CompletePDEV(HDEV engineDevice) { engineDevice_ = engineDevice; }

// Makes the single page bitmap with the shape and scan width from ComputePageGeometry, the same
// figures SendPage uses to send its bits as one block. If the engine refuses to associate it, the
// bitmap is deleted and nothing is kept.
HSURF TCDevice::EnableSurface() {
  const bool colour = IsColour();
  PageGeometry geometry;
  if (!ComputePageGeometry(&devmode_, colour, &geometry)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Left as it comes: every page starts white in StartPage, and clearing the page here too
  // would be a second pass over a surface of up to a hundred megabytes.
  HBITMAP bitmap = EngCreateBitmap(SIZEL{geometry.width, geometry.height},
                                   static_cast<LONG>(geometry.scanBytes),
                                   colour ? BMF_24BPP : BMF_1BPP, BMF_NOZEROINIT, nullptr);
  if (!bitmap) return nullptr;
  // A colour page is drawn by the engine itself; the driver only sees its text.
  const ULONG hooks = colour ? HOOK_TEXTOUT : kMonoHooks;
  if (!EngAssociateSurface(reinterpret_cast<HSURF>(bitmap), engineDevice_, hooks)) {
    EngDeleteSurface(reinterpret_cast<HSURF>(bitmap));
    return nullptr;
  }
  pageSurface_ = reinterpret_cast<HSURF>(bitmap);
  return pageSurface_;
}

// The handle is cleared, so a second call does nothing.
void TCDevice::DisableSurface() {
  if (pageSurface_) EngDeleteSurface(pageSurface_);
  pageSurface_ = nullptr;
}

// Accepts every reset without taking anything from the old device; the new device keeps the
// settings its own Enable gave it.
BOOL TCDevice::ResetPDEV(TCDevice*) { return TRUE; }

// Reports the stored stream error as last error; the document calls return through it whenever the
// stream is stopped.
BOOL TCDevice::FailStopped() {
  SetLastError(streamError_);
  return FALSE;
}

// Sends the bytes in pieces of at most kPortWritePiece, advancing by what each write reports, so a
// short write is continued. A write that fails, reports 0 bytes or reports more than asked ends
// the stream: the error is kept (ERROR_WRITE_FAULT if none was set) and every later call returns
// FALSE at once. A null buffer writes nothing and succeeds.
BOOL TCDevice::WriteData(const void* buffer, DWORD length) {
  if (streamFailed_) return FALSE;
  if (!buffer) return TRUE;
  const auto* bytes = static_cast<const BYTE*>(buffer);
  while (length > 0) {
    const DWORD piece = length < kPortWritePiece ? length : kPortWritePiece;
    DWORD written = 0;
    if (!g_portWrite(*portWriter_.printer_, const_cast<BYTE*>(bytes), piece, &written) ||
        written == 0 || written > piece) {
      const DWORD error = GetLastError();
      streamFailed_ = TRUE;
      streamError_ = error != ERROR_SUCCESS ? error : ERROR_WRITE_FAULT;
      DrvTrace("TCDevice::WriteData failed - the document is aborted");
      SetLastError(streamError_);
      return FALSE;
    }
    bytes += written;
    length -= written;
  }
  return TRUE;
}

// Writes the fixed header ahead of a payload of payloadLength bytes; the payload follows in
// separate WriteData calls, so the length must match what they write.
BOOL TCDevice::WriteRecord(DWORD command, DWORD payloadLength) {
  const PortRecordHeader header{PORT_RECORD_SIGNATURE, sizeof(PortRecordHeader), command,
                                payloadLength};
  return WriteData(&header, sizeof(header));
}

BOOL TCDevice::StartDoc(SURFOBJ*, LPWSTR, DWORD jobId) {
  // A new document is a new stream: what failed in the last one does not stop this one.
  streamFailed_ = FALSE;
  streamError_ = ERROR_SUCCESS;
  // Job 0 puts nothing on the stream; with a job, the start record carries the whole working
  // record.
  if (jobId == 0) return TRUE;
  if (!WriteRecord(PORT_CMD_START_DOC, kDevModeTotalSize) ||
      !WriteData(&devmode_, kDevModeTotalSize)) {
    return FailStopped();
  }
  return TRUE;
}

BOOL TCDevice::StartPage(SURFOBJ* surface) {
  if (streamFailed_) return FailStopped();
  // Line buffers are made once per device and reset to 0xFF every page; a failed allocation leaves
  // that buffer null without failing the page.
  for (BYTE** buffer : {&lineBuffer1_, &lineBuffer2_, &lineBuffer3_}) {
    if (!*buffer) *buffer = static_cast<BYTE*>(DrvHeapAlloc(lineBufferSize_));
    if (*buffer) std::memset(*buffer, 0xFF, lineBufferSize_);
  }
  // surface is not null here, since the entry point found the device through it. This fill is the
  // whitening EnableSurface relies on.
  if (surface->pvBits) std::memset(surface->pvBits, 0xFF, surface->cjBits);
  // Each page record carries the working settings again, as the start record did.
  if (!WriteRecord(PORT_CMD_START_PAGE, kDevModeTotalSize) ||
      !WriteData(&devmode_, kDevModeTotalSize)) {
    return FailStopped();
  }
  return TRUE;
}

BOOL TCDevice::SendPage(SURFOBJ* surface) {
  if (streamFailed_) return FailStopped();
  const bool colour = IsColour();
  PageGeometry geometry;
  // Recomputed from the same settings EnableSurface used, so it matches the bitmap that was made.
  if (!ComputePageGeometry(&devmode_, colour, &geometry)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  // The record promises image-size bytes: a surface that holds fewer is not this device's page
  // and is refused before anything of the record is written.
  if (!surface->pvBits || surface->cjBits < geometry.imageBytes) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The payload is this header, the two palette entries on a 1-bit page, then the bits: a 1-bit
  // 2550 x 3300 page sends 40 + 8 + 1,056,000 = 1,056,048 bytes. Pixels per metre come from each
  // DPI through PelsPerMeter.
  BITMAPINFOHEADER info{};
  info.biSize = sizeof(BITMAPINFOHEADER);
  info.biWidth = geometry.width;
  info.biHeight = geometry.height;
  info.biPlanes = 1;
  info.biBitCount = static_cast<WORD>(geometry.bitsPerPixel);
  info.biCompression = BI_RGB;
  info.biSizeImage = geometry.imageBytes;
  info.biXPelsPerMeter = PelsPerMeter(DEVMODE_GetXDPI(&devmode_));
  info.biYPelsPerMeter = PelsPerMeter(DEVMODE_GetYDPI(&devmode_));
  info.biClrUsed = colour ? 0 : 2;
  info.biClrImportant = 0;
  const DWORD paletteBytes = colour ? 0 : sizeof(kMonoPalette);
  const DWORD payload = sizeof(info) + paletteBytes + geometry.imageBytes;
  if (!WriteRecord(PORT_CMD_SEND_PAGE, payload) || !WriteData(&info, sizeof(info)) ||
      (paletteBytes && !WriteData(kMonoPalette, paletteBytes)) ||
      !WriteData(surface->pvBits, geometry.imageBytes)) {
    return FailStopped();
  }
  return TRUE;
}

BOOL TCDevice::EndDoc(SURFOBJ*, FLONG) {
  // A stream that broke gets no end record: the reader then sees a document that never ended,
  // which is what it is, instead of a whole one with a page missing.
  if (streamFailed_) return FailStopped();
  // The end record has no payload.
  if (!WriteRecord(PORT_CMD_END_DOC, 0)) return FailStopped();
  return TRUE;
}

