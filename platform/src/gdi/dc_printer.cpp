// Printer device contexts: a printer DC loads the printer's graphics driver as the engine
// does, and the document and page calls go to the driver and the spooler.
#include "gdi/dc_internal.h"

namespace winlayer::gdi {

// ---- Printer device contexts -----------------------------------------------------------------

namespace {

// A DEVMODE from an application: its sizes say how much to copy. The public part must at least
// reach dmFields; anything larger than the two 16-bit sizes can say is impossible anyway.
bool CopyDevMode(const DEVMODEW* pdm, std::vector<BYTE>& out) {
  constexpr std::size_t kMinDevModeSize = offsetof(DEVMODEW, dmFields) + sizeof(DWORD);
  if (pdm->dmSize < kMinDevModeSize) return false;
  const std::size_t total = std::size_t{pdm->dmSize} + pdm->dmDriverExtra;
  const BYTE* p = reinterpret_cast<const BYTE*>(pdm);
  out.assign(p, p + total);
  return true;
}

// The capabilities a driver reports decide the page bitmap; nonsense from a driver (or from
// the settings it read) stops the DC before any page is made: sizes that are not positive are
// invalid, sizes beyond any bitmap the engine makes are too large for memory. 0 when sane.
DWORD CheckCaps(const GDIINFO& gdi) {
  const std::int64_t values[] = {static_cast<LONG>(gdi.ulHorzRes), static_cast<LONG>(gdi.ulVertRes),
                                 static_cast<LONG>(gdi.ulLogPixelsX), static_cast<LONG>(gdi.ulLogPixelsY)};
  for (std::int64_t v : values)
    if (v <= 0) return ERROR_INVALID_PARAMETER;
  if (gdi.szlPhysSize.cx < 0 || gdi.szlPhysSize.cy < 0 || gdi.ptlPhysOffset.x < 0 || gdi.ptlPhysOffset.y < 0)
    return ERROR_INVALID_PARAMETER;
  const std::int64_t sides[] = {static_cast<LONG>(gdi.ulHorzRes), static_cast<LONG>(gdi.ulVertRes),
                                gdi.szlPhysSize.cx, gdi.szlPhysSize.cy, gdi.ptlPhysOffset.x, gdi.ptlPhysOffset.y};
  for (std::int64_t v : sides)
    if (v > kMaxSurfaceSide) return ERROR_NOT_ENOUGH_MEMORY;
  return 0;
}

// Disables the driver's surface and device, keeping the driver and the printer.
void ReleasePdev(DeviceContext& dc) {
  if (dc.hsurf) {
    if (dc.pso) EngUnlockSurface(dc.pso);
    if (auto disable = dc.Fn<PFN_DrvDisableSurface>(INDEX_DrvDisableSurface)) disable(dc.dhpdev);
    dc.hsurf = nullptr;
    dc.pso = nullptr;
  }
  if (dc.dhpdev) {
    if (auto disable = dc.Fn<PFN_DrvDisablePDEV>(INDEX_DrvDisablePDEV)) disable(dc.dhpdev);
    dc.dhpdev = nullptr;
  }
  if (dc.hdev) {
    UnregisterDevice(dc.hdev);
    dc.hdev = nullptr;
  }
  dc.hooks = 0;
}

void ReleaseDevice(DeviceContext& dc) {
  const PrinterServices& spooler = CurrentPrinterServices();
  ReleasePdev(dc);
  if (dc.module) {
    auto disable = FnCast<PFN_DrvDisableDriver>(GetProcAddress(dc.module, "DrvDisableDriver"));
    if (dc.driverEnabled && disable) disable();
    FreeLibrary(dc.module);
    dc.module = nullptr;
  }
  if (dc.printer) {
    spooler.close(dc.printer);
    dc.printer = nullptr;
  }
}

bool EnableDevice(DeviceContext& dc);

// A printer UI module's document event; without one the module is not asked.
int SendDocumentEvent(HANDLE printer, HDC hdc, int event, ULONG inputSize, PVOID input, ULONG outputSize,
                      PVOID output) {
  const PrinterServices& spooler = CurrentPrinterServices();
  if (!spooler.documentEvent || !printer) return DOCUMENTEVENT_UNSUPPORTED;
  const DWORD saved = GetLastError();
  const int result = spooler.documentEvent(printer, hdc, event, inputSize, input, outputSize, output);
  if (result != DOCUMENTEVENT_FAILURE) SetLastError(saved);
  return result;
}

// The record a DC is to carry, as the UI module answers its pre-event (CREATEDCPRE or
// RESETDCPRE): the module's record when it gives one, else the application's. The module's
// record is copied at once: the post-event hands it back, and the module may free it then.
// FALSE when the record cannot be held.
bool CopyAnswer(const PDEVMODEW& answer, const DEVMODEW* application, std::vector<BYTE>& out) {
  const DEVMODEW* chosen = answer ? answer : application;
  out.clear();
  if (!chosen) return true;
  return CopyDevMode(chosen, out);
}

// Creates the printer DC; on failure the last error says why and everything is released.
// `moduleRecord` receives the record the UI module made for the DC (for CREATEDCPOST).
bool EnablePrinter(DeviceContext& dc, const std::u16string& device, const DEVMODEW* pdm, PDEVMODEW& moduleRecord,
                   bool& asked) {
  const PrinterServices& spooler = CurrentPrinterServices();
  if (!spooler.open(device, &dc.printer)) {
    dc.printer = nullptr;
    return false;
  }
  dc.deviceName = device;
  std::u16string port;
  if (!spooler.portName(dc.printer, port) || port.empty()) port = device;
  {
    // The UI module chooses the record first; a refusal fails the DC.
    DOCEVENT_CREATEDCPRE pre{nullptr, port.data(), const_cast<PDEVMODEW>(pdm), FALSE};
    moduleRecord = nullptr;
    const int result = SendDocumentEvent(dc.printer, nullptr, DOCUMENTEVENT_CREATEDCPRE, sizeof pre, &pre,
                                         sizeof moduleRecord, &moduleRecord);
    asked = result != DOCUMENTEVENT_UNSUPPORTED;
    if (result == DOCUMENTEVENT_FAILURE) {
      if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_CANCELLED);
      return false;
    }
    if (result == DOCUMENTEVENT_UNSUPPORTED) moduleRecord = nullptr;
  }
  if (!CopyAnswer(moduleRecord, pdm, dc.devmode)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (dc.devmode.empty() && !spooler.defaultDevMode(dc.printer, device, dc.devmode)) dc.devmode.clear();
  // The jobs of this DC carry the record the DC renders with.
  if (!dc.devmode.empty() && spooler.jobDevMode &&
      !spooler.jobDevMode(dc.printer, reinterpret_cast<const DEVMODEW*>(dc.devmode.data())))
    return false;
  std::u16string driverPath;
  if (!spooler.driverPath(dc.printer, driverPath)) return false;
  dc.module = LoadLibraryW(driverPath.c_str());
  if (!dc.module) return false;
  auto enableDriver = FnCast<PFN_DrvEnableDriver>(GetProcAddress(dc.module, "DrvEnableDriver"));
  if (!enableDriver) {
    SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER);
    return false;
  }
  DRVENABLEDATA ded{};
  if (!enableDriver(ENGINE_DDI_VERSION, sizeof ded, &ded)) return false;
  dc.driverEnabled = true;
  // The driver's table is read once; entries beyond the known indexes are ignored.
  constexpr ULONG kMaxTableEntries = 1024;
  if (!ded.pdrvfn || ded.c > kMaxTableEntries) {
    SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER);
    return false;
  }
  for (ULONG i = 0; i < ded.c; ++i)
    if (ded.pdrvfn[i].iFunc <= INDEX_LAST) dc.fns[ded.pdrvfn[i].iFunc] = ded.pdrvfn[i].pfn;
  for (ULONG required : {INDEX_DrvEnablePDEV, INDEX_DrvCompletePDEV, INDEX_DrvDisablePDEV, INDEX_DrvEnableSurface,
                         INDEX_DrvDisableSurface}) {
    if (!dc.fns[required]) {
      SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER);
      return false;
    }
  }

  dc.port = port;
  return EnableDevice(dc);
}

// Enables the driver's device and its surface for the DC's record.
bool EnableDevice(DeviceContext& dc) {
  std::u16string port = dc.port;
  std::u16string deviceName = dc.deviceName;
  dc.hdev = RegisterDevice();
  std::array<HSURF, HS_DDI_MAX> patterns{};
  SetLastError(ERROR_SUCCESS);
  dc.dhpdev = dc.Fn<PFN_DrvEnablePDEV>(INDEX_DrvEnablePDEV)(
      dc.devmode.empty() ? nullptr : reinterpret_cast<DEVMODEW*>(dc.devmode.data()), port.data(), HS_DDI_MAX,
      patterns.data(), sizeof(GDIINFO), reinterpret_cast<ULONG*>(&dc.gdi), sizeof(DEVINFO), &dc.devinfo, dc.hdev,
      deviceName.data(), dc.printer);
  if (!dc.dhpdev) {
    if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  SetDeviceLink(dc.hdev, {dc.dhpdev, LookupPalette(dc.devinfo.hpalDefault)});
  dc.Fn<PFN_DrvCompletePDEV>(INDEX_DrvCompletePDEV)(dc.dhpdev, dc.hdev);
  if (const DWORD error = CheckCaps(dc.gdi)) {
    SetLastError(error);
    return false;
  }
  SetLastError(ERROR_SUCCESS);
  dc.hsurf = dc.Fn<PFN_DrvEnableSurface>(INDEX_DrvEnableSurface)(dc.dhpdev);
  if (!dc.hsurf) {
    if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  dc.pso = EngLockSurface(dc.hsurf);
  if (!dc.pso) return false;
  if (Surface* s = SurfaceFromObj(dc.pso); s && dc.pso->hdev == dc.hdev) dc.hooks = s->hooks;
  return true;
}

// A failed document or page call of the driver (its bytes could not be written, say) ends the
// job: the driver hears an aborted end of document and the spooler drops the job.
// The caller's last error (the reason the job ends) is kept: ending the job is not the failure.
void AbortJob(DeviceContext& dc, HDC hdc) {
  const DWORD reason = GetLastError();
  if (dc.state == DocState::InDoc || dc.state == DocState::InPage) {
    // The UI module hears of the abort while the job is still there.
    LONG job = static_cast<LONG>(dc.jobId);
    SendDocumentEvent(dc.printer, hdc, DOCUMENTEVENT_ABORTDOC, sizeof job, &job, 0, nullptr);
    if (auto endDoc = dc.Fn<PFN_DrvEndDoc>(INDEX_DrvEndDoc)) endDoc(dc.pso, ED_ABORTDOC);
    CurrentPrinterServices().abort(dc.printer);
  }
  dc.state = DocState::Aborted;
  SetLastError(reason);
}

}  // namespace

}  // namespace winlayer::gdi

using namespace winlayer::gdi;
using namespace winlayer::ddi;

extern "C" {

HDC WINAPI CreateDCW(LPCWSTR pwszDriver, LPCWSTR pwszDevice, LPCWSTR pszPort, const DEVMODEW* pdm) {
  if (!pwszDevice || !*pwszDevice) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (pwszDriver && winlayer::EqualNoCase(pwszDriver, u"DISPLAY")) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  if (winlayer::InjectedFailure(pwszDevice, u"CreateDCW")) {
    SetLastError(ERROR_NOT_READY);
    return nullptr;
  }
  try {
    auto dc = std::make_shared<DeviceContext>();
    PDEVMODEW moduleRecord = nullptr;
    bool asked = false;
    // The UI module hears how its CREATEDCPRE ended, with the record it gave, in every case.
    const auto post = [&](HDC hdc) {
      if (asked)
        SendDocumentEvent(dc->printer, hdc, DOCUMENTEVENT_CREATEDCPOST, sizeof moduleRecord,
                          moduleRecord ? &moduleRecord : nullptr, 0, nullptr);
    };
    if (!EnablePrinter(*dc, pwszDevice, pdm, moduleRecord, asked)) {
      const DWORD error = GetLastError();
      post(nullptr);
      ReleaseDevice(*dc);
      SetLastError(error ? error : ERROR_INVALID_PRINTER_NAME);
      return nullptr;
    }
    dc->pen = FindObject(Stock()[BLACK_PEN]);
    dc->brush = FindObject(Stock()[WHITE_BRUSH]);
    dc->font = FindObject(Stock()[SYSTEM_FONT]);
    HDC hdc = reinterpret_cast<HDC>(Contexts().Insert(dc));
    post(hdc);
    return hdc;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

HDC WINAPI ResetDCW(HDC hdc, const DEVMODEW* lpdm) {
  ContextPtr dc = FindContext(hdc);
  if (!dc) return nullptr;
  if (!dc->printer || !lpdm) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The driver's device is made again for the new record: between pages of a document too
  // (the driver carries its document over in DrvResetPDEV), never inside a page.
  if (dc->state == DocState::InPage) {
    SetLastError(ERROR_INVALID_PRINTER_STATE);
    return nullptr;
  }
  try {
    PDEVMODEW application = const_cast<PDEVMODEW>(lpdm);
    PDEVMODEW moduleRecord = nullptr;
    const int result = SendDocumentEvent(dc->printer, hdc, DOCUMENTEVENT_RESETDCPRE, sizeof application, &application,
                                         sizeof moduleRecord, &moduleRecord);
    if (result == DOCUMENTEVENT_UNSUPPORTED) moduleRecord = nullptr;
    const auto post = [&] {
      if (result != DOCUMENTEVENT_UNSUPPORTED)
        SendDocumentEvent(dc->printer, hdc, DOCUMENTEVENT_RESETDCPOST, sizeof moduleRecord,
                          moduleRecord ? &moduleRecord : nullptr, 0, nullptr);
    };
    std::vector<BYTE> record;
    if (result == DOCUMENTEVENT_FAILURE || !CopyAnswer(moduleRecord, lpdm, record)) {
      const DWORD error = result == DOCUMENTEVENT_FAILURE ? ERROR_CANCELLED : ERROR_INVALID_PARAMETER;
      post();
      SetLastError(error);
      return nullptr;
    }
    post();
    const PrinterServices& spooler = CurrentPrinterServices();
    if (spooler.jobDevMode && !spooler.jobDevMode(dc->printer, reinterpret_cast<const DEVMODEW*>(record.data())))
      return nullptr;
    DestroyFont(std::move(dc->realized));
    dc->realizedFrom = nullptr;
    // The old device stays until the new one has taken the document over from it.
    DeviceContext old;
    old.fns = dc->fns;
    std::swap(old.hdev, dc->hdev);
    std::swap(old.dhpdev, dc->dhpdev);
    std::swap(old.hsurf, dc->hsurf);
    std::swap(old.pso, dc->pso);
    std::swap(old.hooks, dc->hooks);
    dc->devmode = std::move(record);
    const bool inDoc = dc->state == DocState::InDoc;
    if (!EnableDevice(*dc)) {
      // The DC cannot draw any more; its calls fail from now on.
      const DWORD error = GetLastError();
      ReleasePdev(*dc);
      if (inDoc) {
        // The document dies with its device; the old one hears of it.
        old.state = dc->state;
        old.printer = dc->printer;
        old.jobId = dc->jobId;
        AbortJob(old, hdc);
        old.printer = nullptr;
        dc->state = DocState::Aborted;
      }
      ReleasePdev(old);
      SetLastError(error);
      return nullptr;
    }
    if (auto reset = dc->Fn<PFN_DrvResetPDEV>(INDEX_DrvResetPDEV); reset && old.dhpdev) reset(old.dhpdev, dc->dhpdev);
    ReleasePdev(old);
    return hdc;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

BOOL WINAPI DeleteDC(HDC hdc) {
  ContextPtr dc = FindContext(hdc);
  if (!dc) return FALSE;
  Contexts().Remove(hdc);
  if (dc->state == DocState::InDoc || dc->state == DocState::InPage) AbortJob(*dc, hdc);
  ReleaseDevice(*dc);
  return TRUE;
}

int WINAPI GetDeviceCaps(HDC hdc, int index) {
  ContextPtr dc = FindContext(hdc);
  if (!dc) return 0;
  const GDIINFO& g = dc->gdi;
  const auto millimetres = [](ULONG v) {
    const LONG s = static_cast<LONG>(v);
    return s < 0 ? static_cast<int>((-static_cast<std::int64_t>(s) + 500) / 1000) : s;
  };
  switch (index) {
    case DRIVERVERSION: return static_cast<int>(g.ulVersion);
    case TECHNOLOGY: return static_cast<int>(g.ulTechnology);
    case HORZSIZE: return millimetres(g.ulHorzSize);
    case VERTSIZE: return millimetres(g.ulVertSize);
    case HORZRES: return static_cast<int>(g.ulHorzRes);
    case VERTRES: return static_cast<int>(g.ulVertRes);
    case BITSPIXEL: return static_cast<int>(g.cBitsPixel);
    case PLANES: return static_cast<int>(g.cPlanes);
    case NUMBRUSHES: return -1;
    case NUMPENS: return -1;
    case NUMFONTS: return static_cast<int>(dc->devinfo.cFonts);
    case NUMCOLORS: return g.cBitsPixel > 8 ? -1 : static_cast<int>(g.ulNumColors);
    case TEXTCAPS: return static_cast<int>(g.flTextCaps);
    case CLIPCAPS: return 1;  // clipping to rectangles
    case RASTERCAPS:
      return RC_BITBLT | RC_BITMAP64 | RC_GDI20_OUTPUT | RC_DI_BITMAP | RC_DIBTODEV | RC_BIGFONT | RC_STRETCHBLT |
             RC_STRETCHDIB;
    case ASPECTX: return static_cast<int>(g.ulAspectX);
    case ASPECTY: return static_cast<int>(g.ulAspectY);
    case ASPECTXY: return static_cast<int>(g.ulAspectXY);
    case LOGPIXELSX: return static_cast<int>(g.ulLogPixelsX);
    case LOGPIXELSY: return static_cast<int>(g.ulLogPixelsY);
    case SIZEPALETTE: return 0;
    case NUMRESERVED: return 0;
    case COLORRES: return 0;
    case PHYSICALWIDTH: return g.szlPhysSize.cx;
    case PHYSICALHEIGHT: return g.szlPhysSize.cy;
    case PHYSICALOFFSETX: return g.ptlPhysOffset.x;
    case PHYSICALOFFSETY: return g.ptlPhysOffset.y;
    case VREFRESH: return static_cast<int>(g.ulVRefresh);
    case BLTALIGNMENT: return static_cast<int>(g.ulBltAlignment);
    default: return 0;
  }
}

int WINAPI StartDocW(HDC hdc, const DOCINFOW* lpdi) {
  ContextPtr dc = FindContext(hdc);
  if (!dc) return SP_ERROR;
  if (!lpdi || lpdi->cbSize < static_cast<int>(sizeof(DOCINFOW) - sizeof(DWORD))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return SP_ERROR;
  }
  if (dc->state == DocState::InDoc || dc->state == DocState::InPage) {
    SetLastError(ERROR_INVALID_PRINTER_STATE);
    return SP_ERROR;
  }
  try {
    dc->docName = lpdi->lpszDocName ? lpdi->lpszDocName : u"";
    const PrinterServices& spooler = CurrentPrinterServices();
    const DOCINFOW* info = lpdi;
    if (SendDocumentEvent(dc->printer, hdc, DOCUMENTEVENT_STARTDOC, sizeof info, &info, 0, nullptr) ==
        DOCUMENTEVENT_FAILURE) {
      SetLastError(ERROR_PRINT_CANCELLED);
      return SP_ERROR;
    }
    const DWORD job = spooler.startDoc(dc->printer, dc->docName.c_str(), lpdi->lpszOutput, lpdi->lpszDatatype);
    if (job == 0) return SP_ERROR;
    // The job exists: the UI module hands it over before the first byte is drawn.
    LONG jobId = static_cast<LONG>(job);
    SendDocumentEvent(dc->printer, hdc, DOCUMENTEVENT_STARTDOCPOST, sizeof jobId, &jobId, 0, nullptr);
    dc->jobId = job;
    dc->state = DocState::InDoc;
    auto startDoc = dc->Fn<PFN_DrvStartDoc>(INDEX_DrvStartDoc);
    if (startDoc && !startDoc(dc->pso, dc->docName.data(), job)) {
      spooler.abort(dc->printer);
      dc->state = DocState::None;
      SetLastError(ERROR_PRINT_CANCELLED);
      return SP_ERROR;
    }
    return static_cast<int>(job);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return SP_ERROR;
  }
}

int WINAPI StartPage(HDC hdc) {
  ContextPtr dc = FindContext(hdc);
  if (!dc) return SP_ERROR;
  if (dc->state != DocState::InDoc) {
    SetLastError(dc->state == DocState::Aborted ? ERROR_PRINT_CANCELLED : ERROR_INVALID_PRINTER_STATE);
    return SP_ERROR;
  }
  if (!CurrentPrinterServices().startPage(dc->printer)) {
    AbortJob(*dc, hdc);
    return SP_ERROR;
  }
  auto startPage = dc->Fn<PFN_DrvStartPage>(INDEX_DrvStartPage);
  if (startPage && !startPage(dc->pso)) {
    AbortJob(*dc, hdc);
    SetLastError(ERROR_PRINT_CANCELLED);
    return SP_ERROR;
  }
  dc->state = DocState::InPage;
  return 1;
}

int WINAPI EndPage(HDC hdc) {
  ContextPtr dc = FindContext(hdc);
  if (!dc) return SP_ERROR;
  if (dc->state != DocState::InPage) {
    SetLastError(dc->state == DocState::Aborted ? ERROR_PRINT_CANCELLED : ERROR_INVALID_PRINTER_STATE);
    return SP_ERROR;
  }
  auto sendPage = dc->Fn<PFN_DrvSendPage>(INDEX_DrvSendPage);
  SetLastError(ERROR_SUCCESS);
  if (sendPage && !sendPage(dc->pso)) {
    // The driver's reason (a full disk under the spooler) is the application's to report.
    AbortJob(*dc, hdc);
    if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_PRINT_CANCELLED);
    return SP_ERROR;
  }
  if (!CurrentPrinterServices().endPage(dc->printer)) {
    AbortJob(*dc, hdc);
    return SP_ERROR;
  }
  dc->state = DocState::InDoc;
  return 1;
}

int WINAPI EndDoc(HDC hdc) {
  ContextPtr dc = FindContext(hdc);
  if (!dc) return SP_ERROR;
  if (dc->state == DocState::Aborted) {
    dc->state = DocState::None;
    SetLastError(ERROR_PRINT_CANCELLED);
    return SP_ERROR;
  }
  if (dc->state == DocState::None) {
    SetLastError(ERROR_INVALID_PRINTER_STATE);
    return SP_ERROR;
  }
  // A page still open is sent first, as an application that forgot EndPage expects.
  if (dc->state == DocState::InPage && EndPage(hdc) <= 0) {
    dc->state = DocState::None;
    return SP_ERROR;
  }
  auto endDoc = dc->Fn<PFN_DrvEndDoc>(INDEX_DrvEndDoc);
  const bool driverOk = !endDoc || endDoc(dc->pso, 0);
  if (!driverOk) {
    LONG job = static_cast<LONG>(dc->jobId);
    SendDocumentEvent(dc->printer, hdc, DOCUMENTEVENT_ABORTDOC, sizeof job, &job, 0, nullptr);
    CurrentPrinterServices().abort(dc->printer);
  }
  const bool spoolerOk = driverOk && CurrentPrinterServices().endDoc(dc->printer) != FALSE;
  dc->state = DocState::None;
  if (!driverOk || !spoolerOk) {
    SetLastError(ERROR_PRINT_CANCELLED);
    return SP_ERROR;
  }
  return 1;
}

int WINAPI AbortDoc(HDC hdc) {
  ContextPtr dc = FindContext(hdc);
  if (!dc) return SP_ERROR;
  if (dc->state == DocState::None) {
    SetLastError(ERROR_INVALID_PRINTER_STATE);
    return SP_ERROR;
  }
  if (dc->state != DocState::Aborted) AbortJob(*dc, hdc);
  dc->state = DocState::None;
  return 1;
}

int WINAPI ExtEscape(HDC hdc, int iEscape, int cjInput, LPCSTR lpInData, int cjOutput, LPSTR lpOutData) {
  ContextPtr dc = FindContext(hdc);
  if (!dc) return -1;
  if (cjInput < 0 || cjOutput < 0 || (cjInput && !lpInData)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  if (dc->printer) {
    DOCEVENT_ESCAPE escape{iEscape, cjInput, const_cast<LPSTR>(lpInData)};
    SendDocumentEvent(dc->printer, hdc, DOCUMENTEVENT_ESCAPE, sizeof escape, &escape, static_cast<ULONG>(cjOutput),
                      lpOutData);
  }
  // No driver of this layer takes escapes: each is not implemented (0).
  return 0;
}

}  // extern "C"
