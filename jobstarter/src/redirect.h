// Redirect printing: the pages the port monitor hands over, one EMF file each, printed on one or
// more real printers, with every copy and the job's collation, and the redirect-printing log.
#pragma once

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <win/windows.h>

#include "fonts.h"

struct QuorvaneDEVMODE;

namespace jobstarter {

class NupComposer;

// One per redirect printer.
struct RedirectTarget {
  DWORD jobId = 0;
  DWORD p = 0;
  HANDLE printer = nullptr;  // open until the document ends
  std::vector<HDC> dcs;      // one per copy when collating, else one
  DWORD started = 0;
  CFontResource* fonts = nullptr;   // shared by every target
  NupComposer* composer = nullptr;  // shared by every target
};

// The poll loop's forwarding state.
struct RedirectState {
  DWORD nextPage = 0;  // 0: forwarding not started
  DWORD pageCount = 0;
  WCHAR documentName[260] = {};
  WCHAR outputFolder[260] = {};
  WCHAR redirectSettingsPath[260] = {};
  int printerCount = 0;
  DWORD copies = 1;
  DWORD collate = 0;
  DWORD scalingMode = 0;
  DWORD printAsBitmap = 0;
  std::vector<RedirectTarget> targets;
  std::unique_ptr<NupComposer> composer;  // shared by every target
  std::unique_ptr<CFontResource> fonts;   // shared by every target
};

// A page key as read for printing, each name buffer its own; the DEVMODE block is freed with it.
struct PageKey {
  WCHAR file[260] = {};
  WCHAR underlay[260] = {};
  std::vector<std::vector<WCHAR>> overlays;
  DWORD size = 0;
  BYTE* devMode = nullptr;
  DWORD devModeSize = 0;
  PageKey() = default;
  PageKey(const PageKey&) = delete;
  PageKey& operator=(const PageKey&) = delete;
  ~PageKey() { std::free(devMode); }
  // The page's settings when the block is a whole record.
  const QuorvaneDEVMODE* Settings() const;
};
int ReadPageKey(LPCWSTR ownPrinter, DWORD p, DWORD page, DWORD copies, PageKey& key);
// The forwarded file's EMF, or nothing when it cannot be read or is damaged.
HENHMETAFILE LoadForwardedMetafile(LPCWSTR file, DWORD size);

// A forwarded EMF file starts with this value when a 24-byte prefix comes before the EMF.
inline constexpr DWORD kForwardedPrefixMagic = 0x9AC6CDD7;
inline constexpr DWORD kForwardedPrefixBytes = 24;
inline constexpr const char16_t* kForwardedDocumentName = u"Quorvane Forwarded Document";

int DoStartDocument(LPCWSTR printerName, LPCWSTR documentName, DWORD copies, RedirectTarget* target, DWORD collate);
int DoPrintPage(LPCWSTR printerName, LPCWSTR documentName, DWORD page, RedirectTarget* target, LPCWSTR ownPrinter,
                DWORD copies, DWORD scalingMode, DWORD collate, DWORD printAsBitmap);
BOOL PrintPageMetafile(HDC dc, HENHMETAFILE emf, const RECT& target, BOOL printAsBitmap, BOOL watermarkOn,
                       BOOL inverted);
// The file's first `size` bytes (all of it when 0); nothing when it cannot be read or is shorter.
std::optional<std::vector<BYTE>> ReadForwardedFile(LPCWSTR file, DWORD size);
// The EMF behind the optional prefix; nothing for damage (the layer checks every record).
HENHMETAFILE CreateMetafileFromBuffer(const std::vector<BYTE>& buffer);
int EndRedirectDocument(RedirectTarget* target, DWORD copies);
void AbortForwarding(LPCWSTR printer, DWORD p);
// 0 once the device context carries the page's paper, orientation and resolution, else the
// Windows error code.
DWORD ChangePhysicalPrinterSettings(HDC dc, LPCWSTR printerName, HANDLE printer, const QuorvaneDEVMODE* page);
// The same with the printer's name in the ANSI code page.
DWORD ChangePhysicalPrinterSettings(HDC dc, LPCSTR printerName, HANDLE printer, const QuorvaneDEVMODE* page);
// The file name of the named printer's graphics driver (its level-2 driver information) into
// `buffer` of `chars` characters; FALSE when the printer or its driver cannot be read or the
// name does not fit.
BOOL GetPrinterDriverFileName(LPCWSTR printerName, LPWSTR buffer, DWORD chars);

// The world transform that mirrors a page within its area (origin and size in device pixels);
// the identity when neither flip is asked for.
XFORM FlipTransform(bool horizontal, bool vertical, LONG areaX, LONG areaY, LONG areaWidth, LONG areaHeight);

// Where the drawing of a page goes on a device context, in device units of its printable area.
struct PagePlacement {
  LONG x = 0;
  LONG y = 0;
  LONG width = 0;
  LONG height = 0;
};
// `area*` is the target area (whole paper or printable area), `page*` the page in device pixels.
PagePlacement PlacePage(LONG areaX, LONG areaY, LONG areaWidth, LONG areaHeight, LONG pageWidth, LONG pageHeight);

// The job's effective "Print Image Watermark" for a page's settings.
BOOL WatermarkOn(const QuorvaneDEVMODE& page, DWORD jobId);
// The log line of a watermark's result (0 failed, 1 drawn, 2 none: no line).
void LogWatermark(int result, int copy);

// The redirect-printing log.
std::u16string ExpandLogFileName(std::u16string_view name);
void OpenLogFile(LPCWSTR redirectSettingsPath);
void WriteRedirectLog(const char16_t* format, ...);
void CloseRedirectLog();

}  // namespace jobstarter
