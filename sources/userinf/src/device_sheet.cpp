// The printer's device property sheet: one page that tells what the printer is. The spooler
// (PrinterPropertiesW) and this module's PrinterProperties show it through the common
// property sheet UI.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include <drvui/drvui.h>
#include <drvui/services.h>
#include <drvui/utilities.h>
#include <settings/devmode.h>
#include <settings/lifecycle.h>
#include <settings/printer_key.h>

namespace {

constexpr WORD kDeviceSheetIcon = 64065;

// The sheet's resource library: one for the process, from INIT to DESTROY.
std::mutex g_resourcesLock;
// May hold this module itself, which is never freed; only a separately loaded library is released.
HMODULE g_resources = nullptr;

// Frees the library unless it is this module, then clears the pointer under the lock. A second
// call finds null and does nothing.
void FreeResources() {
  std::lock_guard lock(g_resourcesLock);
  if (g_resources && g_resources != GetDrvuiModule()) FreeLibrary(g_resources);
  g_resources = nullptr;
}

// Returns 1 with one page added, or -1. Each failure undoes what was already taken: the page
// handle, the page data and the library.
LONG InitSheet(PPROPSHEETUI_INFO info, const DEVICEPROPERTYHEADER& header) {
  auto record = std::make_unique<QuorvaneDEVMODE>();
  if (!LoadPrinterDevMode(header.hPrinter, record.get(), FALSE)) return -1;
  HMODULE resources = LoadResourceLibrary(record.get());
  if (!resources) return -1;
  {
    std::lock_guard lock(g_resourcesLock);
    // A sheet opened again before the last one went keeps one library, not two.
    if (g_resources && g_resources != GetDrvuiModule()) FreeLibrary(g_resources);
    g_resources = resources;
  }
  // The page data is zeroed (GPTR). Once the sheet holds the page, it is owned through
  // info->UserData and freed at DESTROY.
  auto* data = static_cast<DevicePageData*>(GlobalAlloc(GPTR, sizeof(DevicePageData)));
  if (!data) {
    FreeResources();
    return -1;
  }
  data->managedPrinter = DEVMODE_IsManagedPrinter(record.get()) ? 1 : 0;
  data->networkConnection = IsNetworkPrinter(header.hPrinter) ? 1 : 0;
  // serverName is filled only for network printers; otherwise it stays zeroed.
  if (data->networkConnection) GetServerName(header.hPrinter, data->serverName);

  PROPSHEETPAGEW page{};
  page.dwSize = sizeof page;
  page.hInstance = resources;
  page.pszTemplate = u"DLG_SETUP";
  page.pfnDlgProc = SetupDlgProc;
  page.lParam = reinterpret_cast<LPARAM>(data);
  HPROPSHEETPAGE handle = CreatePropertySheetPageW(&page);
  // If the sheet does not take the page, the handle is destroyed here, since nothing else would
  // free it.
  if (!handle || !info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_HPROPSHEETPAGE,
                                        reinterpret_cast<LPARAM>(handle), 0)) {
    if (handle) DestroyPropertySheetPage(handle);
    GlobalFree(data);
    FreeResources();
    return -1;
  }
  info->UserData = reinterpret_cast<ULONG_PTR>(data);
  info->Result = 0;
  return 1;
}

}  // namespace

extern "C" {

LONG WINAPI DrvDevicePropertySheets(PPROPSHEETUI_INFO info, LPARAM lParam) {
  if (!info) return -1;
  // Every reason, DESTROY included, needs lParamInit to carry the header; without one the call
  // answers -1.
  const auto* header = reinterpret_cast<const DEVICEPROPERTYHEADER*>(info->lParamInit);
  if (!header) return -1;
  try {
    switch (info->Reason) {
      case PROPSHEETUI_REASON_INIT:
        return InitSheet(info, *header);
      case PROPSHEETUI_REASON_GET_INFO_HEADER: {
        auto* out = reinterpret_cast<PPROPSHEETUI_INFO_HEADER>(lParam);
        if (!out) return -1;
        // The sheet takes the printer name as its title and has no Apply Now button.
        out->Flags = PSUIHDRF_PROPTITLE | PSUIHDRF_NOAPPLYNOW;
        out->pTitle = header->pszPrinterName;
        out->hInst = GetDrvuiModule();
        out->IconID = kDeviceSheetIcon;
        return 1;
      }
      case PROPSHEETUI_REASON_SET_RESULT: {
        const auto* result = reinterpret_cast<const SETRESULT_INFO*>(lParam);
        if (result) info->Result = static_cast<ULONG_PTR>(result->Result);
        return 1;
      }
      case PROPSHEETUI_REASON_DESTROY:
        // Frees the page data that INIT stored, then the library.
        if (info->UserData) GlobalFree(reinterpret_cast<HGLOBAL>(info->UserData));
        info->UserData = 0;
        FreeResources();
        return 1;
      default:
        return -1;
    }
  } catch (...) {
    return -1;
  }
}

INT_PTR CALLBACK SetupDlgProc(HWND window, UINT message, WPARAM, LPARAM) {
  // Every message returns 0. Only WM_INITDIALOG does work: it centres the dialog, shows two
  // controls, lays out the about controls and hides one.
  if (message != WM_INITDIALOG) return 0;
  CenterDialog(window);
  ShowWindow(GetDlgItem(window, 40001), SW_SHOW);
  ShowWindow(GetDlgItem(window, 40000), SW_SHOW);
  LayoutAboutControlsForDpi(window, 27, 129, 27, 145, 109, 25, 68, 50, 107, 50, 164, 50, 110, 75, 0, 0, 110, 90);
  ShowWindow(GetDlgItem(window, 40008), SW_HIDE);
  return 0;
}

BOOL WINAPI PrinterProperties(HWND owner, HANDLE printer) {
  // With no owner window nothing is shown; the call succeeds with the last error cleared.
  if (!owner) {
    SetLastError(0);
    return TRUE;
  }
  DEVICEPROPERTYHEADER header{};
  header.cbSize = sizeof header;
  header.Flags = 0;
  header.hPrinter = printer;
  header.pszPrinterName = nullptr;
  LONG result = -1;
  // The common sheet library is loaded for each call and freed once the modal sheet returns.
  if (HMODULE ui = LoadLibraryW(u"compstui.dll")) {
    using CommonSheetFn = LONG(WINAPI*)(HWND, PFNPROPSHEETUI, LPARAM, LPDWORD);
    if (auto sheet = reinterpret_cast<CommonSheetFn>(
            reinterpret_cast<void*>(GetProcAddress(ui, "CommonPropertySheetUIW")))) {
      DWORD answer = 0;
      // The header lives on this stack frame, which outlasts the modal call that reads it.
      const LONG shown = sheet(owner, DrvDevicePropertySheets, reinterpret_cast<LPARAM>(&header), &answer);
      // The page never sets a result of its own, so a sheet that was shown counts as done.
      if (shown >= 0) result = std::max(static_cast<LONG>(answer), shown);
    }
    FreeLibrary(ui);
  }
  // TRUE only when the result is positive; a failed load or a negative answer gives FALSE.
  return result > 0 ? TRUE : FALSE;
}

}  // extern "C"
