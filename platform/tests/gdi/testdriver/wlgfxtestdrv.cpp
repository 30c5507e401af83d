// A printer graphics driver as small as the engine allows: a whole-page bitmap from the
// document settings (paper in tenths of millimetres, dmPrintQuality dots per inch, dmColor for
// 24-bit colour or 1-bit pages), the hooks a test asks for, and a log of every call.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <win/windows.h>

namespace {

// Switches set through the exported test controls. EnableSurface reads hooks only when it
// associates the surface, so a change reaches only surfaces enabled after it. failSendPage makes
// SendPage return FALSE after it has logged. halftone picks DitherColor's answer.
struct Config {
  FLONG hooks = HOOK_BITBLT | HOOK_STRETCHBLT | HOOK_TEXTOUT | HOOK_COPYBITS | HOOK_LINETO;
  bool failSendPage = false;
  bool halftone = true;
  bool writePages = false;  // send each page's bits to the printer with WritePrinter
};

Config config;
// Each entry ends with ';', so a test can compare the whole call sequence as one string. Only
// WlTestDriverConfigure clears it.
std::string callLog;
// SendPage copies the page here before any WritePrinter call, so it holds the page even when the
// write fails. lastSize and lastDelta are never cleared and keep the last page's values.
std::vector<BYTE> lastPage;
SIZEL lastSize{};
LONG lastDelta = 0;

// State for one PDEV. EnablePDEV allocates it and hands it to the engine as the DHPDEV,
// DisablePDEV frees it, and SendPage finds it again through the surface's dhpdev.
struct Device {
  HDEV hdev = nullptr;
  HSURF surface = nullptr;
  HPALETTE palette = nullptr;
  SIZEL size{};
  bool color = false;
  HANDLE printer = nullptr;
};

void Log(const std::string& entry) { callLog += entry + ";"; }


DHPDEV APIENTRY EnablePDEV(DEVMODEW* pdm, LPWSTR, ULONG, HSURF*, ULONG cjCaps, ULONG* pdevcaps, ULONG cjDevInfo,
                           DEVINFO* pdi, HDEV hdev, LPWSTR, HANDLE printer) {
  Log("EnablePDEV");
  if (!pdm || cjCaps < sizeof(GDIINFO) || cjDevInfo < sizeof(DEVINFO)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* d = new Device;
  d->printer = printer;
  d->color = pdm->dmColor == DMCOLOR_COLOR;
  // The bitmap size is tenths of a millimetre times dpi over 254. For example, 254 by 127 at 100
  // dpi gives 100 by 50 dots, and a quality of 0 or less falls back to 300 dpi.
  const LONG dpi = pdm->dmPrintQuality > 0 ? pdm->dmPrintQuality : 300;
  d->size.cx = static_cast<LONG>(std::lround(pdm->dmPaperWidth * static_cast<double>(dpi) / 254.0));
  d->size.cy = static_cast<LONG>(std::lround(pdm->dmPaperLength * static_cast<double>(dpi) / 254.0));
  // Index 0 is black and index 1 is white, so a cleared 1-bit byte of 0xFF is eight white pixels.
  ULONG mono[2] = {0x000000, 0xFFFFFF};
  d->palette = d->color ? EngCreatePalette(PAL_BGR, 0, nullptr, 0, 0, 0) : EngCreatePalette(PAL_INDEXED, 2, mono, 0, 0, 0);
  auto* gdi = reinterpret_cast<GDIINFO*>(pdevcaps);
  *gdi = {};
  gdi->ulVersion = 0x500;
  gdi->ulTechnology = DT_RASPRINTER;
  // Tenths of a millimetre times 100 is micrometres, given negative, which is the DDI's form for a
  // size in micrometres.
  gdi->ulHorzSize = static_cast<ULONG>(-100 * pdm->dmPaperWidth);
  gdi->ulVertSize = static_cast<ULONG>(-100 * pdm->dmPaperLength);
  gdi->ulHorzRes = static_cast<ULONG>(d->size.cx);
  gdi->ulVertRes = static_cast<ULONG>(d->size.cy);
  gdi->cBitsPixel = d->color ? 24 : 1;
  gdi->cPlanes = 1;
  gdi->ulNumColors = d->color ? 0xFFFFFFFF : 2;
  gdi->ulLogPixelsX = gdi->ulLogPixelsY = static_cast<ULONG>(dpi);
  gdi->ulAspectX = gdi->ulAspectY = static_cast<ULONG>(dpi);
  gdi->szlPhysSize = d->size;
  *pdi = {};
  pdi->iDitherFormat = d->color ? BMF_24BPP : BMF_1BPP;
  pdi->hpalDefault = d->palette;
  // A sixth of an inch in device units, truncated: -16 at 100 dpi, -50 at 300 dpi.
  pdi->lfDefaultFont.lfHeight = -dpi / 6;
  return reinterpret_cast<DHPDEV>(d);
}

VOID APIENTRY CompletePDEV(DHPDEV dhpdev, HDEV hdev) {
  Log("CompletePDEV");
  // EnableSurface passes this hdev to EngAssociateSurface, so it must be set before the surface is
  // enabled.
  reinterpret_cast<Device*>(dhpdev)->hdev = hdev;
}

VOID APIENTRY DisablePDEV(DHPDEV dhpdev) {
  Log("DisablePDEV");
  auto* d = reinterpret_cast<Device*>(dhpdev);
  if (d->palette) EngDeletePalette(d->palette);
  delete d;
}

HSURF APIENTRY EnableSurface(DHPDEV dhpdev) {
  Log("EnableSurface");
  auto* d = reinterpret_cast<Device*>(dhpdev);
  // One bitmap holds the whole page in the format EnablePDEV reported. If association fails, the
  // bitmap is deleted and the engine gets null.
  HBITMAP bitmap = EngCreateBitmap(d->size, 0, d->color ? BMF_24BPP : BMF_1BPP, 0, nullptr);
  if (!bitmap) return nullptr;
  if (!EngAssociateSurface(reinterpret_cast<HSURF>(bitmap), d->hdev, config.hooks)) {
    EngDeleteSurface(reinterpret_cast<HSURF>(bitmap));
    return nullptr;
  }
  d->surface = reinterpret_cast<HSURF>(bitmap);
  return d->surface;
}

VOID APIENTRY DisableSurface(DHPDEV dhpdev) {
  Log("DisableSurface");
  auto* d = reinterpret_cast<Device*>(dhpdev);
  if (d->surface) EngDeleteSurface(d->surface);
  d->surface = nullptr;
}

BOOL APIENTRY StartDoc(SURFOBJ*, LPWSTR, DWORD job) {
  Log("StartDoc:" + std::to_string(job));
  return TRUE;
}

BOOL APIENTRY EndDoc(SURFOBJ*, FLONG fl) {
  Log("EndDoc:" + std::to_string(fl));
  return TRUE;
}

BOOL APIENTRY StartPage(SURFOBJ* pso) {
  Log("StartPage");
  // The page starts white in both formats.
  std::memset(pso->pvBits, 0xFF, pso->cjBits);
  return TRUE;
}

BOOL APIENTRY SendPage(SURFOBJ* pso) {
  Log("SendPage");
  if (config.failSendPage) return FALSE;
  const BYTE* bits = static_cast<const BYTE*>(pso->pvBits);
  lastPage.assign(bits, bits + pso->cjBits);
  lastSize = pso->sizlBitmap;
  lastDelta = pso->lDelta;
  if (config.writePages) {
    DWORD written = 0;
    auto* d = reinterpret_cast<Device*>(pso->dhpdev);
    // Success needs every byte written. For a 100 by 50 one-bit page that is 50 rows of 16 bytes,
    // 800 in all.
    return WritePrinter(d->printer, pso->pvBits, pso->cjBits, &written) && written == pso->cjBits;
  }
  return TRUE;
}

BOOL APIENTRY BitBlt(SURFOBJ* trg, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prcl,
                     POINTL* pptl, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) {
  // Each hooked call is logged and then drawn by the engine's own routine, so the log shows which
  // hooks the engine called without changing the pixels.
  Log("BitBlt");
  return EngBitBlt(trg, src, mask, pco, pxlo, prcl, pptl, pptlMask, pbo, pptlBrush, rop4);
}

BOOL APIENTRY CopyBits(SURFOBJ* dst, SURFOBJ* src, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prcl, POINTL* pptl) {
  Log("CopyBits");
  return EngCopyBits(dst, src, pco, pxlo, prcl, pptl);
}

BOOL APIENTRY StretchBlt(SURFOBJ* dst, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                         COLORADJUSTMENT* pca, POINTL* org, RECTL* prclDst, RECTL* prclSrc, POINTL* pptlMask,
                         ULONG mode) {
  Log("StretchBlt");
  return EngStretchBlt(dst, src, mask, pco, pxlo, pca, org, prclDst, prclSrc, pptlMask, mode);
}

BOOL APIENTRY TextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* extra, RECTL* opaque,
                      BRUSHOBJ* fore, BRUSHOBJ* back, POINTL* org, MIX mix) {
  std::string text;
  // Each UTF-16 unit is narrowed to one char, so only ASCII text reads back as written. A null
  // string logs empty text.
  for (ULONG i = 0; pstro && pstro->pwszOrg && i < pstro->cGlyphs; ++i) text += static_cast<char>(pstro->pwszOrg[i]);
  Log("TextOut:" + text);
  return EngTextOut(pso, pstro, pfo, pco, extra, opaque, fore, back, org, mix);
}

BOOL APIENTRY LineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2, RECTL* b, MIX mix) {
  Log("LineTo");
  return EngLineTo(pso, pco, pbo, x1, y1, x2, y2, b, mix);
}

ULONG APIENTRY DitherColor(DHPDEV, ULONG, ULONG, ULONG*) { return config.halftone ? DCR_HALFTONE : DCR_SOLID; }

template <class F>
PFN Fn(F f) {
  // The table stores every hook as PFN; the engine calls each one through the signature its index
  // implies.
  return reinterpret_cast<PFN>(reinterpret_cast<void (*)()>(f));
}

DRVFN table[] = {
    {INDEX_DrvEnablePDEV, Fn(EnablePDEV)},       {INDEX_DrvCompletePDEV, Fn(CompletePDEV)},
    {INDEX_DrvDisablePDEV, Fn(DisablePDEV)},     {INDEX_DrvEnableSurface, Fn(EnableSurface)},
    {INDEX_DrvDisableSurface, Fn(DisableSurface)}, {INDEX_DrvStartDoc, Fn(StartDoc)},
    {INDEX_DrvEndDoc, Fn(EndDoc)},               {INDEX_DrvStartPage, Fn(StartPage)},
    {INDEX_DrvSendPage, Fn(SendPage)},           {INDEX_DrvBitBlt, Fn(BitBlt)},
    {INDEX_DrvCopyBits, Fn(CopyBits)},           {INDEX_DrvStretchBlt, Fn(StretchBlt)},
    {INDEX_DrvTextOut, Fn(TextOut)},             {INDEX_DrvLineTo, Fn(LineTo)},
    {INDEX_DrvDitherColor, Fn(DitherColor)},
};

}  // namespace

extern "C" {

BOOL APIENTRY DrvEnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded) {
  Log("EnableDriver");
  // Engines older than the NT4 DDI, a short buffer or a null pointer are refused.
  if (iEngineVersion < DDI_DRIVER_VERSION_NT4 || cj < sizeof(DRVENABLEDATA) || !pded) return FALSE;
  pded->iDriverVersion = DDI_DRIVER_VERSION_NT5;
  pded->c = sizeof table / sizeof table[0];
  pded->pdrvfn = table;
  return TRUE;
}

VOID APIENTRY DrvDisableDriver() { Log("DisableDriver"); }

// Test controls.
__attribute__((visibility("default"))) void WlTestDriverConfigure(FLONG hooks, BOOL failSendPage, BOOL halftone) {
  // This also turns writePages off and clears the log and the last page, so WlTestDriverWritePages
  // must be called after it.
  config.hooks = hooks;
  config.failSendPage = failSendPage != FALSE;
  config.halftone = halftone != FALSE;
  config.writePages = false;
  callLog.clear();
  lastPage.clear();
}
__attribute__((visibility("default"))) void WlTestDriverWritePages(BOOL write) { config.writePages = write != FALSE; }
// The pointer stays valid only until the next logged call changes callLog.
__attribute__((visibility("default"))) const char* WlTestDriverLog() { return callLog.c_str(); }
__attribute__((visibility("default"))) const BYTE* WlTestDriverPage(SIZEL* size, LONG* delta, ULONG* bytes) {
  *size = lastSize;
  *delta = lastDelta;
  *bytes = static_cast<ULONG>(lastPage.size());
  // After a reset the byte count is 0, while size and delta still describe the last page sent.
  return lastPage.data();
}
}
