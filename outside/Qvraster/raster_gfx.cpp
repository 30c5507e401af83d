// The plain raster printer's graphics module ("QvRaster.dll"): a whole-paper 24-bit page at the
// document's resolution, the data file's margins as the unprintable border, and each page sent
// to the port as raw rows. Tests name calls to fail through the layer's injected failures.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <win/layer.h>
#include <win/windows.h>

#include "raster_stream.h"

namespace {

using namespace qvraster;

struct Device {
  HDEV hdev = nullptr;
  HSURF surface = nullptr;
  HPALETTE palette = nullptr;
  HANDLE printer = nullptr;
  std::u16string name;
  SIZEL size{};
  Settings settings{};
  // The document carried over a ResetDCW.
  bool inDoc = false;
  bool settingsPending = false;
};

// Margins in tenths of a millimetre from the driver's data file.
RECTL Margins(HANDLE printer) {
  RECTL m{};
  DWORD needed = 0;
  GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed);
  if (needed == 0) return m;
  std::vector<BYTE> buffer(needed);
  if (!GetPrinterDriverW(printer, nullptr, 2, buffer.data(), needed, &needed)) return m;
  const auto* info = reinterpret_cast<const DRIVER_INFO_2W*>(buffer.data());
  if (!info->pDataFile) return m;
  auto read = [&](const char16_t* side) {
    const UINT v = GetPrivateProfileIntW(u"Margins", side, 0, info->pDataFile);
    return static_cast<LONG>(v > 1000 ? 0 : v);
  };
  m.left = read(u"Left");
  m.top = read(u"Top");
  m.right = read(u"Right");
  m.bottom = read(u"Bottom");
  return m;
}

LONG Pixels(LONG tenthsMm, LONG dpi) { return static_cast<LONG>(std::lround(tenthsMm * static_cast<double>(dpi) / 254.0)); }

bool Write(HANDLE printer, DWORD tag, const void* payload, DWORD length) {
  const RecordHeader header{tag, length};
  DWORD written = 0;
  if (!WritePrinter(printer, const_cast<RecordHeader*>(&header), sizeof header, &written) || written != sizeof header)
    return false;
  if (length == 0) return true;
  return WritePrinter(printer, const_cast<void*>(payload), length, &written) && written == length;
}

bool Fail(const Device& d, const char16_t* call) {
  if (!winlayer::InjectedFailure(d.name, call)) return false;
  SetLastError(ERROR_NOT_READY);
  return true;
}

DHPDEV APIENTRY EnablePDEV(DEVMODEW* pdm, LPWSTR, ULONG, HSURF*, ULONG cjCaps, ULONG* pdevcaps, ULONG cjDevInfo,
                           DEVINFO* pdi, HDEV, LPWSTR deviceName, HANDLE printer) {
  if (!pdm || cjCaps < sizeof(GDIINFO) || cjDevInfo < sizeof(DEVINFO)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const LONG dpiX = pdm->dmPrintQuality > 0 ? pdm->dmPrintQuality : 300;
  const LONG dpiY = pdm->dmYResolution > 0 ? pdm->dmYResolution : dpiX;
  LONG width = pdm->dmPaperWidth > 0 ? pdm->dmPaperWidth : 2159;
  LONG length = pdm->dmPaperLength > 0 ? pdm->dmPaperLength : 2794;
  if (pdm->dmOrientation == DMORIENT_LANDSCAPE) std::swap(width, length);
  RECTL margins = Margins(printer);
  if (pdm->dmOrientation == DMORIENT_LANDSCAPE) margins = {margins.top, margins.right, margins.bottom, margins.left};

  auto* d = new Device;
  d->printer = printer;
  d->name = deviceName ? deviceName : u"";
  d->size = {Pixels(width, dpiX), Pixels(length, dpiY)};
  d->settings = {0, pdm->dmPaperSize, width, length, pdm->dmOrientation, dpiX, dpiY};
  d->palette = EngCreatePalette(PAL_BGR, 0, nullptr, 0, 0, 0);
  const POINTL offset{Pixels(margins.left, dpiX), Pixels(margins.top, dpiY)};
  const LONG printableX = d->size.cx - offset.x - Pixels(margins.right, dpiX);
  const LONG printableY = d->size.cy - offset.y - Pixels(margins.bottom, dpiY);
  if (!d->palette || d->size.cx <= 0 || d->size.cy <= 0 || printableX <= 0 || printableY <= 0 ||
      d->size.cx > kMaxPageSide || d->size.cy > kMaxPageSide) {
    if (d->palette) EngDeletePalette(d->palette);
    delete d;
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* gdi = reinterpret_cast<GDIINFO*>(pdevcaps);
  *gdi = {};
  gdi->ulVersion = 0x500;
  gdi->ulTechnology = DT_RASPRINTER;
  // Negative: micrometres.
  gdi->ulHorzSize = static_cast<ULONG>(-static_cast<LONG>(std::lround(printableX * 25400.0 / dpiX)));
  gdi->ulVertSize = static_cast<ULONG>(-static_cast<LONG>(std::lround(printableY * 25400.0 / dpiY)));
  gdi->ulHorzRes = static_cast<ULONG>(printableX);
  gdi->ulVertRes = static_cast<ULONG>(printableY);
  gdi->cBitsPixel = 24;
  gdi->cPlanes = 1;
  gdi->ulNumColors = 0xFFFFFFFF;
  gdi->ulLogPixelsX = static_cast<ULONG>(dpiX);
  gdi->ulLogPixelsY = static_cast<ULONG>(dpiY);
  gdi->ulAspectX = static_cast<ULONG>(dpiX);
  gdi->ulAspectY = static_cast<ULONG>(dpiY);
  gdi->ulAspectXY = static_cast<ULONG>(std::lround(std::hypot(dpiX, dpiY)));
  gdi->szlPhysSize = d->size;
  gdi->ptlPhysOffset = offset;
  *pdi = {};
  pdi->iDitherFormat = BMF_24BPP;
  pdi->hpalDefault = d->palette;
  pdi->lfDefaultFont.lfHeight = -dpiY / 6;
  return reinterpret_cast<DHPDEV>(d);
}

VOID APIENTRY CompletePDEV(DHPDEV dhpdev, HDEV hdev) { reinterpret_cast<Device*>(dhpdev)->hdev = hdev; }

VOID APIENTRY DisablePDEV(DHPDEV dhpdev) {
  auto* d = reinterpret_cast<Device*>(dhpdev);
  if (d->palette) EngDeletePalette(d->palette);
  delete d;
}

// A document under way goes on with the new settings, which the port hears at the next page.
BOOL APIENTRY ResetPDEV(DHPDEV oldDevice, DHPDEV newDevice) {
  const auto* from = reinterpret_cast<Device*>(oldDevice);
  auto* to = reinterpret_cast<Device*>(newDevice);
  to->inDoc = from->inDoc;
  to->settingsPending = from->inDoc;
  to->settings.reset = 1;
  return TRUE;
}

HSURF APIENTRY EnableSurface(DHPDEV dhpdev) {
  auto* d = reinterpret_cast<Device*>(dhpdev);
  HBITMAP bitmap = EngCreateBitmap(d->size, 0, BMF_24BPP, BMF_TOPDOWN, nullptr);
  if (!bitmap) return nullptr;
  if (!EngAssociateSurface(reinterpret_cast<HSURF>(bitmap), d->hdev, 0)) {
    EngDeleteSurface(reinterpret_cast<HSURF>(bitmap));
    return nullptr;
  }
  d->surface = reinterpret_cast<HSURF>(bitmap);
  return d->surface;
}

VOID APIENTRY DisableSurface(DHPDEV dhpdev) {
  auto* d = reinterpret_cast<Device*>(dhpdev);
  if (d->surface) EngDeleteSurface(d->surface);
  d->surface = nullptr;
}

BOOL APIENTRY StartDoc(SURFOBJ* pso, LPWSTR docName, DWORD job) {
  auto* d = reinterpret_cast<Device*>(pso->dhpdev);
  if (Fail(*d, u"StartDocW")) return FALSE;
  std::vector<BYTE> payload(sizeof(DWORD));
  std::memcpy(payload.data(), &job, sizeof job);
  const std::u16string_view name = docName ? std::u16string_view(docName) : std::u16string_view();
  const std::size_t chars = std::min<std::size_t>(name.size(), kMaxNameChars);
  payload.resize(payload.size() + chars * sizeof(char16_t));
  if (chars) std::memcpy(payload.data() + sizeof(DWORD), name.data(), chars * sizeof(char16_t));
  d->settings.reset = 0;
  if (!Write(d->printer, kTagDocument, payload.data(), static_cast<DWORD>(payload.size())) ||
      !Write(d->printer, kTagSettings, &d->settings, sizeof d->settings))
    return FALSE;
  d->inDoc = true;
  d->settingsPending = false;
  return TRUE;
}

BOOL APIENTRY EndDoc(SURFOBJ* pso, FLONG fl) {
  auto* d = reinterpret_cast<Device*>(pso->dhpdev);
  d->inDoc = false;
  if (fl & ED_ABORTDOC) return TRUE;
  if (Fail(*d, u"EndDoc")) return FALSE;
  return Write(d->printer, kTagEnd, nullptr, 0);
}

BOOL APIENTRY StartPage(SURFOBJ* pso) {
  auto* d = reinterpret_cast<Device*>(pso->dhpdev);
  if (Fail(*d, u"StartPage")) return FALSE;
  if (d->settingsPending) {
    if (!Write(d->printer, kTagSettings, &d->settings, sizeof d->settings)) return FALSE;
    d->settingsPending = false;
  }
  // Every page starts as white paper.
  std::memset(pso->pvBits, 0xFF, pso->cjBits);
  return TRUE;
}

BOOL APIENTRY SendPage(SURFOBJ* pso) {
  auto* d = reinterpret_cast<Device*>(pso->dhpdev);
  if (Fail(*d, u"EndPage")) return FALSE;
  const PageHeader header{pso->sizlBitmap.cx, pso->sizlBitmap.cy};
  const std::size_t row = static_cast<std::size_t>(header.width) * 3;
  std::vector<BYTE> payload(sizeof header + row * static_cast<std::size_t>(header.height));
  std::memcpy(payload.data(), &header, sizeof header);
  const BYTE* scan = static_cast<const BYTE*>(pso->pvScan0);
  for (LONG y = 0; y < header.height; ++y)
    std::memcpy(payload.data() + sizeof header + row * static_cast<std::size_t>(y),
                scan + static_cast<std::ptrdiff_t>(y) * pso->lDelta, row);
  return Write(d->printer, kTagPage, payload.data(), static_cast<DWORD>(payload.size()));
}

template <class F>
PFN Fn(F f) {
  return reinterpret_cast<PFN>(reinterpret_cast<void (*)()>(f));
}

DRVFN table[] = {
    {INDEX_DrvEnablePDEV, Fn(EnablePDEV)},         {INDEX_DrvCompletePDEV, Fn(CompletePDEV)},
    {INDEX_DrvDisablePDEV, Fn(DisablePDEV)},       {INDEX_DrvResetPDEV, Fn(ResetPDEV)},
    {INDEX_DrvEnableSurface, Fn(EnableSurface)},   {INDEX_DrvDisableSurface, Fn(DisableSurface)},
    {INDEX_DrvStartDoc, Fn(StartDoc)},             {INDEX_DrvEndDoc, Fn(EndDoc)},
    {INDEX_DrvStartPage, Fn(StartPage)},           {INDEX_DrvSendPage, Fn(SendPage)},
};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) BOOL APIENTRY DrvEnableDriver(ULONG iEngineVersion, ULONG cj,
                                                                      DRVENABLEDATA* pded) {
  if (iEngineVersion < DDI_DRIVER_VERSION_NT4 || cj < sizeof(DRVENABLEDATA) || !pded) return FALSE;
  pded->iDriverVersion = DDI_DRIVER_VERSION_NT5;
  pded->c = sizeof table / sizeof table[0];
  pded->pdrvfn = table;
  return TRUE;
}

__attribute__((visibility("default"))) VOID APIENTRY DrvDisableDriver() {}
}
