// The document property sheet: the two exported entry points, how the caller's settings are
// taken in, the sheet's life from INIT to DESTROY, and the services every page calls.
#include "sheet/property_sheet.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <drvui/annotation.h>
#include <drvui/drvui.h>
#include <drvui/services.h>
#include <drvui/utilities.h>
#include <settings/lifecycle.h>
#include <settings/paper_list.h>
#include <settings/printer_key.h>
#include <settings/profiles.h>
#include <settings/registry_settings.h>
#include <settings/saveas_options.h>
#include <settings/upload_settings.h>
#include <win/layer.h>

#include "sheet/annotation_page.h"
#include "sheet/barcode_page.h"
#include "sheet/bates_page.h"
#include "sheet/file_format_page.h"
#include "sheet/file_generation_page.h"
#include "sheet/ocr_page.h"
#include "sheet/profile_manager_page.h"
#include "sheet/redirect_page.h"
#include "sheet/sheet_services.h"
#include "sheet/start_app_page.h"
#include "sheet/text_output_page.h"
#include "sheet/watermark_page.h"

namespace {

constexpr LONG kDone = 1;
constexpr LONG kFailed = -1;
constexpr WORD kSheetIcon = 64065;
constexpr DWORD kEventWaitMs = 500;
constexpr DWORD kActivateTabNameChars = 50;
constexpr DWORD kAppliedFields = 0xEF0F;
constexpr DWORD kDataFileChars = 260;
constexpr UINT kNetFrameworkWarningText = 502;
constexpr UINT kNetFrameworkWarningCaption = 501;
constexpr UINT kRestartWarningText = 810;
constexpr UINT kRestartWarningCaption = 811;
constexpr UINT kRestoreDefaultsText = 247;
constexpr UINT kRestoreDefaultsCaption = 406;
constexpr const char16_t* kShowRestoreDefaultsEvent = u"Global\\ShowRestoreDefaultsButton";
constexpr const char16_t* kRestartWarningValue = u"Do not show restart warning";
constexpr int kGeneralTopic = 4;
constexpr const char16_t* kGeneralTemplate = u"GENERIC_DIALOG_PDF";

// The common property sheet UI, loaded by each thread that shows a sheet.
using CommonPropertySheetUIFn = LONG(WINAPI*)(HWND, PFNPROPSHEETUI, LPARAM, LPDWORD);
using GetUserDataFn = ULONG_PTR(WINAPI*)(HWND);
using SetUserDataFn = BOOL(WINAPI*)(HWND, ULONG_PTR);
struct CommonUi {
  HMODULE module = nullptr;
  CommonPropertySheetUIFn sheet = nullptr;
  GetUserDataFn getUserData = nullptr;
  SetUserDataFn setUserData = nullptr;
};
thread_local CommonUi t_commonUi;

template <typename Fn>
Fn Export(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

BOOL LoadCommonPropertySheetUI() {
  if (t_commonUi.module) return TRUE;
  HMODULE module = LoadLibraryW(u"compstui.dll");
  if (!module) return FALSE;
  CommonUi ui{module, Export<CommonPropertySheetUIFn>(module, "CommonPropertySheetUIW"),
              Export<GetUserDataFn>(module, "GetCPSUIUserData"), Export<SetUserDataFn>(module, "SetCPSUIUserData")};
  if (!ui.sheet || !ui.getUserData || !ui.setUserData) {
    FreeLibrary(module);
    return FALSE;
  }
  t_commonUi = ui;
  return TRUE;
}

void UnloadCommonPropertySheetUI() {
  if (t_commonUi.module) FreeLibrary(t_commonUi.module);
  t_commonUi = {};
}

bool IsDriverSizedRecord(const DEVMODEW* dm) {
  return dm && dm->dmSize == kDevModePublicSize && dm->dmDriverExtra == kDevModeDriverExtra;
}

// The caller's output buffer takes the whole record only when it says it has room for it.
void CopyToOutput(const DOCUMENTPROPERTYHEADER& header, const QuorvaneDEVMODE& record) {
  if (header.pdmOut && header.cbOut >= kDevModeTotalSize) std::memcpy(header.pdmOut, &record, kDevModeTotalSize);
}

// The input buffer is written back only when it is a whole record of this driver: a caller's
// smaller or foreign record has no room for ours.
void CopyToInput(const DOCUMENTPROPERTYHEADER& header, const QuorvaneDEVMODE& record) {
  if (IsDriverSizedRecord(header.pdmIn)) std::memcpy(header.pdmIn, &record, kDevModeTotalSize);
}

bool WaitForNamedEvent(LPCWSTR name) {
  HANDLE event = OpenEventW(EVENT_ALL_ACCESS, FALSE, name);
  if (!event) return false;
  const bool signalled = WaitForSingleObject(event, kEventWaitMs) == WAIT_OBJECT_0;
  CloseHandle(event);
  return signalled;
}

UINT DataFileInt(HANDLE printer, LPCWSTR section, LPCWSTR key, int fallback) {
  WCHAR dataFile[kDataFileChars] = {};
  if (!printer || !GetDataFile(printer, dataFile, nullptr) || !dataFile[0]) return static_cast<UINT>(fallback);
  return GetPrivateProfileIntW(section, key, fallback, dataFile);
}

LONG InitSheet(PPROPSHEETUI_INFO info, const DOCUMENTPROPERTYHEADER& header, const QuorvaneDEVMODE& taken) {
  if (!LoadCommonPropertySheetUI()) return kFailed;
  auto context = std::make_unique<PropertySheetContext>();
  context->Mode = header.fMode;
  GetValuesSavedInRegistry(&taken, &context->Snapshot);
  BeginSheetWrites(&taken, &context->Writes);
  context->ShowRestoreDefaults = WaitForNamedEvent(kShowRestoreDefaultsEvent) ? 1 : 0;
  context->ReadOnly = (header.fMode & DM_NOPERMISSION) ? 1 : 0;
  context->Printer = header.hPrinter;
  if (header.pszPrinterName)
    lstrcpynW(context->PrinterName, header.pszPrinterName, static_cast<int>(kPrinterNameChars));
  context->SavedDevMode = taken;
  context->WorkingDevModeStorage = taken;
  context->WorkingDevMode = &context->WorkingDevModeStorage;
  if (header.hPrinter) {
    context->NetworkConnection = IsNetworkPrinter(header.hPrinter) ? 1 : 0;
    context->SharedPrinter = IsSharedPrinter(header.hPrinter) ? 1 : 0;
    context->IgnoreClientDevMode =
        context->NetworkConnection &&
                DataFileInt(header.hPrinter, u"Sharing Settings", u"Ignore extended DEVMODE from clients", 0) != 0
            ? 1
            : 0;
    context->MonochromeMode = DataFileInt(header.hPrinter, u"Default Settings", u"Monochrome Mode", 0) != 0 ? 1 : 0;
  }
  // The library comes by its file name from the driver's own folders (LoadResourceLibrary):
  // a record from an application never chooses where it is loaded from.
  context->ResourceLibrary = LoadResourceLibrary(context->WorkingDevMode);
  if (!context->ResourceLibrary) {
    MessageBoxW(nullptr, u"Can't find resource DLL ! ", context->PrinterName, MB_ICONERROR);
    FreeSettingsFromRegistry(&context->Snapshot);
    UnloadCommonPropertySheetUI();
    return kFailed;
  }
  for (const PageTableRow& row : PageTable()) {
    if (!IsPageShown(context.get(), row)) continue;
    PROPSHEETPAGEW page{};
    page.dwSize = sizeof page;
    page.hInstance = context->ResourceLibrary;
    page.pszTemplate = row.dialogTemplate;
    page.pfnDlgProc = row.procedure;
    page.lParam = reinterpret_cast<LPARAM>(context.get());
    HPROPSHEETPAGE handle = CreatePropertySheetPageW(&page);
    const LONG_PTR added =
        handle ? info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_HPROPSHEETPAGE, reinterpret_cast<LPARAM>(handle), 0)
               : 0;
    if (!added) {
      if (handle) DestroyPropertySheetPage(handle);
      FreeLibrary(context->ResourceLibrary);
      FreeSettingsFromRegistry(&context->Snapshot);
      UnloadCommonPropertySheetUI();
      return kFailed;
    }
    char name[kActivateTabNameChars];
    std::snprintf(name, sizeof name, "Global\\QXActivateTab%d", row.tabId);
    const std::u16string eventName(name, name + std::strlen(name));
    if (WaitForNamedEvent(eventName.c_str()))
      info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_SET_HSTARTPAGE, static_cast<LPARAM>(added), 0);
  }
  CheckNetFrameworkForUploads(nullptr, context.get());
  NoteSheetWrites(context->WorkingDevMode, &context->Writes);
  info->Result = 0;
  info->UserData = reinterpret_cast<ULONG_PTR>(context.release());
  return kDone;
}

LONG SetResult(PPROPSHEETUI_INFO info, const DOCUMENTPROPERTYHEADER& header, const SETRESULT_INFO* result) {
  if (!result) return kFailed;
  auto* context = reinterpret_cast<PropertySheetContext*>(info->UserData);
  if (result->Result == CPSUI_OK && context) {
    CopyToOutput(header, *context->WorkingDevMode);
    // A read-only sheet stores nothing for the printer; the caller's buffers get the record.
    if ((header.fMode & DM_USER_DEFAULT) && !context->ReadOnly)
      SaveDevMode(header.hPrinter, context->WorkingDevMode, TRUE, FALSE);
    if (header.fMode & (DM_USER_DEFAULT | DM_OUT_BUFFER)) CopyToInput(header, *context->WorkingDevMode);
  }
  info->Result = static_cast<ULONG_PTR>(result->Result);
  return kDone;
}

LONG DestroySheet(PPROPSHEETUI_INFO info, const DOCUMENTPROPERTYHEADER& header) {
  if (auto* context = reinterpret_cast<PropertySheetContext*>(info->UserData)) {
    if (context->Applied) {
      context->WorkingDevMode->dmPublic.dmFields = kAppliedFields;
      CopyToOutput(header, *context->WorkingDevMode);
      info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_SET_RESULT, 0, CPSUI_OK);
    }
    info->Result = context->Result;
    if (context->ResourceLibrary) FreeLibrary(context->ResourceLibrary);
    FreeSettingsFromRegistry(&context->Snapshot);
    delete context;
  }
  info->UserData = 0;
  UnloadCommonPropertySheetUI();
  return kDone;
}

LONG WithoutUserInterface(const DOCUMENTPROPERTYHEADER& constHeader, QuorvaneDEVMODE& taken) {
  auto& header = const_cast<DOCUMENTPROPERTYHEADER&>(constHeader);
  if (header.fMode == 0 || !header.pdmOut) {
    header.cbOut = kDevModeTotalSize;
    return static_cast<LONG>(kDevModeTotalSize);
  }
  if (header.fMode & DM_OUT_BUFFER) {
    // The caller's buffer is as large as it says: anything smaller than a record is refused
    // rather than written past its end.
    if (header.cbOut < kDevModeTotalSize) {
      header.cbOut = kDevModeTotalSize;
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return kFailed;
    }
    header.cbOut = kDevModeTotalSize;
    std::memcpy(header.pdmOut, &taken, kDevModeTotalSize);
    auto* out = reinterpret_cast<QuorvaneDEVMODE*>(header.pdmOut);
    if (DEVMODE_IsAnnotationEnabled(out)) ParseAnnotationText(out);
  }
  if (header.fMode & DM_USER_DEFAULT) {
    SavePrinterDevMode(header.hPrinter, &taken);
    CopyToInput(header, taken);
  }
  SetLastError(0);
  return kDone;
}

}  // namespace

// ---- Settings intake ----

BOOL TakeSettingsIn(const DOCUMENTPROPERTYHEADER& header, QuorvaneDEVMODE* taken) {
  if (!taken || !LoadPrinterDevMode(header.hPrinter, taken, FALSE)) return FALSE;
  BOOL ignoreApp = FALSE;
  BOOL ignoreDpi = FALSE;
  WCHAR dataFile[kDataFileChars] = {};
  DEVMODEW* input = (header.fMode & DM_IN_BUFFER) ? header.pdmIn : nullptr;
  // Only a record of this driver's size is read as one: a foreign record is left untouched.
  auto* own = IsDriverSizedRecord(input) ? reinterpret_cast<QuorvaneDEVMODE*>(input) : nullptr;
  if (own && !IsOwnDevMode(own, header.pszPrinterName)) own = nullptr;
  if (header.hPrinter && GetDataFile(header.hPrinter, dataFile, nullptr) && dataFile[0]) {
    ignoreApp = own && REG_GetTroubleshootingIgnoreApplicationDevmode(own) != 0;
    ignoreDpi = GetPrivateProfileIntW(u"Default Settings", u"Ignore Application DPI", 0, dataFile) != 0;
  }
  if (!input) return TRUE;
  if (own) {
    own->dmPublic.dmDriverVersion = kDevModeDriverVersion;
    if (ignoreApp) {
      const SHORT x = taken->dmPublic.dmPrintQuality;
      const SHORT y = taken->dmPublic.dmYResolution;
      std::memcpy(taken, own, kDevModePublicSize);
      if (ignoreDpi) {
        taken->dmPublic.dmPrintQuality = x;
        taken->dmPublic.dmYResolution = y;
      }
    } else {
      std::memcpy(taken, own, kDevModeTotalSize);
    }
  }
  ValidateDevMode(header.hPrinter, taken);
  return TRUE;
}

// ---- The page table ----

const std::vector<PageTableRow>& PageTable() {
  static const std::vector<PageTableRow> rows = [] {
    std::vector<PageTableRow> r;
    r.push_back({kGeneralTemplate, GenericDlgProc, 0, kGeneralTopic});
    r.push_back({u"FILEFORMAT_PDF_DIALOG", FileTypeDlgProc_PDF, 0, 0});
    r.push_back({u"FILEGENERATION_DIALOG", FileGenerationDlgProc, 1, 3});
    r.push_back({u"STARTAPP_DIALOG", StartAppDlgProc, 2, 6});
    r.push_back({u"WATERMARK_DIALOG", WatermarkDlgProc, 3, 7});
    r.push_back({u"ANNOTATE_DIALOG", AnnotateDlgProc, 4, 1});
    r.push_back({u"BATES_DIALOG", BatesDlgProc, 5, 2});
    r.push_back({u"PROFILE_MANAGER", ProfileManagerDlgProc, 6, 8});
    r.push_back({u"REDIRECT_PRINTING", RedirectprintingDlgProc, 7, 5});
    r.push_back({u"BARCODE_DIALOG", BarcodeDlgProc, 8, 23});
    r.push_back({u"OCR_DIALOG", OCRDlgProc, 9, 27});
    r.push_back({u"TEXT_OUTPUT_DIALOG", TextOutputDlgProc, 10, 33});
    return r;
  }();
  return rows;
}

BOOL IsPageShown(const PropertySheetContext* context, const PageTableRow& row) {
  if (!context) return FALSE;
  // The General page is always there; every other page has its switch and its rules.
  if (row.dialogTemplate && lstrcmpiW(row.dialogTemplate, kGeneralTemplate) == 0) return TRUE;
  if (!REG_IsUiTabShown(context->WorkingDevMode, row.tabId)) return FALSE;
  if (context->NetworkConnection) {
    if (row.tabId != 0 && row.tabId != 1 && row.tabId != 4) return FALSE;
    if (context->IgnoreClientDevMode) return FALSE;
  }
  if (row.tabId == 9 && !IsOcrEngineAvailable(context->WorkingDevMode)) return FALSE;
  return TRUE;
}

// ---- Entry points ----

extern "C" LONG WINAPI DrvDocumentPropertySheets(PPROPSHEETUI_INFO info, LPARAM lParam) {
  try {
    if (info && (info->Reason == PROPSHEETUI_REASON_GET_INFO_HEADER ||
                 info->Reason == PROPSHEETUI_REASON_SET_RESULT || info->Reason == PROPSHEETUI_REASON_DESTROY)) {
      const auto* header = reinterpret_cast<const DOCUMENTPROPERTYHEADER*>(info->lParamInit);
      switch (info->Reason) {
        case PROPSHEETUI_REASON_GET_INFO_HEADER: {
          auto* out = reinterpret_cast<PPROPSHEETUI_INFO_HEADER>(lParam);
          if (!out) return kFailed;
          out->Flags = PSUIHDRF_NOAPPLYNOW | PSUIHDRF_PROPTITLE;
          out->pTitle = header ? header->pszPrinterName : nullptr;
          out->hInst = GetDrvuiModule();
          out->IconID = kSheetIcon;
          return kDone;
        }
        case PROPSHEETUI_REASON_SET_RESULT:
          if (!header) return kFailed;
          return SetResult(info, *header, reinterpret_cast<const SETRESULT_INFO*>(lParam));
        default:
          if (!header) {
            info->UserData = 0;
            UnloadCommonPropertySheetUI();
            return kDone;
          }
          return DestroySheet(info, *header);
      }
    }
    if (info && info->Reason != PROPSHEETUI_REASON_INIT) return kFailed;
    const auto* header =
        reinterpret_cast<const DOCUMENTPROPERTYHEADER*>(info ? info->lParamInit : lParam);
    if (!header) return kFailed;
    auto taken = std::make_unique<QuorvaneDEVMODE>();
    if (!TakeSettingsIn(*header, taken.get())) return kFailed;
    if (!info) return WithoutUserInterface(*header, *taken);
    return InitSheet(info, *header, *taken);
  } catch (...) {
    return kFailed;
  }
}

extern "C" LONG WINAPI DrvDocumentProperties(HWND owner, HANDLE printer, LPWSTR deviceName, PDEVMODEW output,
                                             PDEVMODEW input, DWORD mode) {
  if (mode == 0) return static_cast<LONG>(kDevModeTotalSize);
  DOCUMENTPROPERTYHEADER header{};
  header.cbSize = sizeof header;
  header.hPrinter = printer;
  header.pszPrinterName = deviceName;
  header.pdmIn = input;
  header.pdmOut = output;
  // This older form has no buffer size: its caller asked for the record's size first.
  header.cbOut = output ? kDevModeTotalSize : 0;
  header.fMode = mode;
  if (!(mode & DM_PROMPT)) return DrvDocumentPropertySheets(nullptr, reinterpret_cast<LPARAM>(&header));
  if (!LoadCommonPropertySheetUI()) return IDCANCEL;
  DWORD result = 0;
  const LONG shown = t_commonUi.sheet(owner, DrvDocumentPropertySheets, reinterpret_cast<LPARAM>(&header), &result);
  UnloadCommonPropertySheetUI();
  return shown > 0 && result != 0 ? IDOK : IDCANCEL;
}

// ---- Services of the pages ----

void UpdateForcedPaperSettings(QuorvaneDEVMODE* devmode) {
  if (!devmode) return;
  if (REG_GetPageForcePaperEnabled(devmode)) {
    const SHORT code = DEVMODE_GetPaperSize(devmode);
    REG_SetPageForcePaperSize(devmode, static_cast<DWORD>(code));
    REG_SetPageForcePaperWidth(devmode, static_cast<DWORD>(DEVMODE_GetScaledPaperWidth(devmode)));
    REG_SetPageForcePaperHeight(devmode, static_cast<DWORD>(DEVMODE_GetScaledPaperLength(devmode)));
    REG_SetPageForcePaperXDpi(devmode, static_cast<DWORD>(devmode->dmPublic.dmPrintQuality));
    REG_SetPageForcePaperYDpi(devmode, static_cast<DWORD>(devmode->dmPublic.dmYResolution));
    REG_SetPageForcePaperWidthInPixels(devmode, DEVMODE_GetPageWidthInPixels(devmode));
    REG_SetPageForcePaperHeightInPixels(devmode, DEVMODE_GetPageHeightInPixels(devmode));
    std::u16string title = u"Custom";
    HANDLE lock = LockPaperList();
    DWORD count = 0;
    if (PaperRecord* papers = BuildPaperListFromRegistryOnly(&count, devmode)) {
      for (DWORD i = 0; i < count; ++i)
        if (papers[i].WindowsPaperCode == static_cast<DWORD>(code)) {
          title.assign(papers[i].Title, winlayer::Length(papers[i].Title));
          break;
        }
      FreePaperList(papers);
    }
    UnlockPaperList(lock);
    REG_SetPageForcePaperName(devmode, title.c_str());
  } else if (REG_GetPageForceDpiEnabled(devmode)) {
    REG_SetPageForcePaperXDpi(devmode, static_cast<DWORD>(devmode->dmPublic.dmPrintQuality));
    REG_SetPageForcePaperYDpi(devmode, static_cast<DWORD>(devmode->dmPublic.dmYResolution));
  }
}

void OnApply(HWND page, PropertySheetContext* context, BOOL showRestartWarning) {
  if (page) SetWindowLongPtrW(page, DWLP_MSGRESULT, PSNRET_NOERROR);
  if (!context) return;
  context->Result = 1;
  context->BaselineDevMode = *context->WorkingDevMode;
  context->SavedDevMode = *context->WorkingDevMode;
  // A caller without the right to change the settings gets its record back; nothing is stored.
  if (context->ReadOnly) {
    context->Applied = 1;
    return;
  }
  UpdateForcedPaperSettings(context->WorkingDevMode);
  if (context->Mode & DM_USER_DEFAULT) {
    SetLastSelectedProfile(context->PrinterName, context->SelectedProfile);
    if (showRestartWarning && context->SettingsChanged)
      ShowSuppressibleMessage(context->ResourceLibrary, context->WorkingDevMode, page, kRestartWarningText,
                              kRestartWarningCaption, kRestartWarningValue);
    SaveDevMode(context->Printer, context->WorkingDevMode, TRUE, FALSE);
  }
  REG_DeleteSaveAsDefaultSettings(context->WorkingDevMode);
  GetValuesSavedInRegistry(context->WorkingDevMode, &context->Snapshot);
  BeginSheetWrites(context->WorkingDevMode, &context->Writes);
  context->AddedProfiles.clear();
  context->Applied = 1;
}

BOOL OnCancel(PropertySheetContext* context) {
  if (!context) return FALSE;
  context->Result = 0;
  context->Cancelled = 1;
  *context->WorkingDevMode = context->SavedDevMode;
  // A read-only sheet wrote nothing, so it has nothing to put back; writing its image back
  // would only undo what others changed while it was open.
  if (context->ReadOnly) return TRUE;
  // A profile is a file as well as registry values: the profile store removes both.
  bool profilesRemoved = true;
  for (const auto& [printer, name] : context->AddedProfiles)
    profilesRemoved = (DeleteProfileEx(printer.c_str(), name.c_str(), TRUE) || !ProfileExists(printer.c_str(), name.c_str())) &&
                      profilesRemoved;
  context->AddedProfiles.clear();
  return UndoSheetWrites(context->WorkingDevMode, &context->Writes) && profilesRemoved ? TRUE : FALSE;
}

BOOL HaveSettingsChanged(HWND, PropertySheetContext* context) {
  if (!context) return FALSE;
  if (std::memcmp(context->WorkingDevMode, &context->BaselineDevMode, kDevModeTotalSize) != 0) return TRUE;
  RegistrySnapshot fresh;
  if (!GetValuesSavedInRegistry(context->WorkingDevMode, &fresh) && !fresh.taken) return FALSE;
  return CompareRegistrySnapshots(&fresh, &context->Snapshot);
}

void UpdatePageChangedState(HWND page, PropertySheetContext* context) {
  if (!context) return;
  context->Cancelled = 0;
  if (!context->ReadOnly) NoteSheetWrites(context->WorkingDevMode, &context->Writes);
  const BOOL changed = HaveSettingsChanged(page, context);
  if (HWND sheet = page ? GetParent(page) : nullptr)
    SendMessageW(sheet, changed ? PSM_CHANGED : PSM_UNCHANGED, reinterpret_cast<WPARAM>(page), 0);
  context->SettingsChanged = changed ? 1 : 0;
}

BOOL ConfirmRestoreDefaults(PropertySheetContext* context, HWND owner) {
  if (!context) return FALSE;
  if (DataFileInt(context->Printer, u"Default Settings", u"Show warning at restore defaults", 1) == 0) return TRUE;
  return ShowStringMessageBox(context->ResourceLibrary, owner, kRestoreDefaultsText, kRestoreDefaultsCaption,
                              MB_ICONQUESTION | MB_YESNO) != IDNO
             ? TRUE
             : FALSE;
}

BOOL IsApplyButtonVisible(HWND page, PropertySheetContext* context) {
  if (context && context->ShowRestoreDefaults) return TRUE;
  HWND sheet = page ? GetParent(page) : nullptr;
  HWND apply = sheet ? GetDlgItem(sheet, kSheetApplyButton) : nullptr;
  return apply && IsWindowVisible(apply) ? TRUE : FALSE;
}

void CheckNetFrameworkForUploads(HWND owner, PropertySheetContext* context) {
  if (!context || IsNetFramework4KeyPresent()) return;
  const QuorvaneDEVMODE* dm = context->WorkingDevMode;
  BOOL ftp = FALSE, http = FALSE, database = FALSE, mfiles = FALSE;
  REG_GetPostPrintFtpUpload(dm, &ftp);
  REG_GetPostPrintHttpUpload(dm, &http);
  REG_GetPostPrintDatabaseUpload(dm, &database);
  REG_GetPostPrintMFilesUpload(dm, &mfiles);
  if (!(ftp || http || database || mfiles || REG_GetPostPrintSendInEmail(dm) || REG_GetSharePointUpload(dm))) return;
  // A user without the right to change the settings switches nothing off, for anyone.
  if (context->ReadOnly) return;
  ShowStringMessageBox(context->ResourceLibrary, owner, kNetFrameworkWarningText, kNetFrameworkWarningCaption,
                       MB_ICONWARNING);
  REG_SetPostPrintFtpUpload(dm, FALSE);
  REG_SetSharePointUpload(dm, FALSE);
  REG_SetPostPrintSendInEmail(dm, FALSE);
  REG_SetPostPrintHttpUpload(dm, FALSE);
  REG_SetPostPrintDatabaseUpload(dm, FALSE);
  REG_SetPostPrintMFilesUpload(dm, FALSE);
}
