// The Profile manager page: choose a saved profile and apply it to the open sheet, add, delete,
// export and import profiles, and save the printer's whole configuration as an INI file. The
// profiles themselves are the settings store's, reached through the module's profile exports.
#include "sheet/profile_manager_page.h"

#include <string>
#include <string_view>

#include <drvui/profiles.h>
#include <drvui/utilities.h>
#include <settings/lifecycle.h>
#include <settings/printer_key.h>
#include <settings/profiles.h>
#include <settings/settings_writer.h>
#include <uipack/ids.h>
#include <win/commdlg.h>
#include <win/prsht.h>
#include <win/shlobj.h>

#include "sheet/property_sheet.h"
#include "sheet/sheet_controls.h"
#include "sheet/sheet_services.h"

using drvui_internal::CloseDialog;
using drvui_internal::ControlText;

namespace {

constexpr int kProfileList = 1087, kDescription = 1096, kAdd = 1088, kDelete = 1089, kExport = 1090,
              kImport = 1091;
// The controls of the Add and Export dialogs.
constexpr int kNameEdit = 1092, kDescriptionEdit = 1096, kExportExisting = 1308, kExportNew = 1309,
              kNameLabel = 1688, kDescriptionLabel = 1689, kExistingLabel = 1626;

constexpr int kHelpTopic = 8;
constexpr const WCHAR* kBalloons = u"PROFILE_MANAGER";
constexpr const WCHAR* kInputError = u"Input Error";

constexpr UINT kTextNoProfile = 172, kTextDescription = 466, kTextNoneChosen = 467, kTextNameMissing = 155,
               kTextNameUsed = 156, kTextNothingToDelete = 157, kTextCopyFailed = 776, kCaptionCopyFailed = 777;
// A failed save, delete, export or INI export is told, never passed over as done.
constexpr UINT kTextSaveFailed = 960, kTextDeleteFailed = 961, kTextExportFailed = 962, kTextIniFailed = 963,
               kCaptionProfiles = 964;

constexpr int kNameChars = static_cast<int>(kProfileNameChars);                // 49 typed and the end
// A typed name is read with room for 48 characters: its 49th is left behind.
constexpr int kNameReadChars = kNameChars - 2;
constexpr int kDescriptionChars = static_cast<int>(kProfileDescriptionChars);  // 499 typed and the end
constexpr int kNoneChosenChars = 700;
constexpr int kPrefixChars = 200;
constexpr DWORD kPathChars = 260;
constexpr int kMessageChars = 1024;

std::u16string LoadText(HMODULE resources, UINT id, int chars) {
  std::u16string text(static_cast<size_t>(chars) + 1, u'\0');
  const int length = LoadStringW(resources, id, text.data(), chars + 1);
  text.resize(length > 0 ? static_cast<size_t>(length) : 0);
  return text;
}

void InputError(PropertySheetContext* context, HWND dialog, UINT textId, int focus) {
  const std::u16string text = LoadText(context->ResourceLibrary, textId, kMessageChars);
  MessageBoxW(dialog, text.c_str(), kInputError, MB_OK | MB_ICONWARNING);
  if (focus) SetFocus(GetDlgItem(dialog, focus));
}

void Failure(PropertySheetContext* context, HWND owner, UINT textId) {
  const std::u16string text = LoadText(context->ResourceLibrary, textId, kMessageChars);
  const std::u16string caption = LoadText(context->ResourceLibrary, kCaptionProfiles, kMessageChars);
  MessageBoxW(owner, text.c_str(), caption.c_str(), MB_OK | MB_ICONWARNING);
}

std::u16string Trimmed(std::u16string text) {
  const auto blank = [](char16_t c) { return c == u' ' || c == u'\t'; };
  while (!text.empty() && blank(text.back())) text.pop_back();
  size_t start = 0;
  while (start < text.size() && blank(text[start])) ++start;
  return text.substr(start);
}

// The profile functions the dialogs call take the printer's registry name, as the settings
// store keys profiles by it; the caller's printer name stands in when the record names none.
std::u16string RegistryName(const PropertySheetContext* context) {
  WCHAR name[kPathChars] = {};
  if (GetRegistryNameByPrinterID(context->WorkingDevMode, name, sizeof(name))) return name;
  return context->PrinterName;
}

void EnableProfileButtons(HWND page, const PropertySheetContext* context) {
  const BOOL any = !context->ReadOnly && GetNumberOfProfiles(context->PrinterName) != 0 ? TRUE : FALSE;
  EnableWindow(GetDlgItem(page, kDelete), any);
  EnableWindow(GetDlgItem(page, kExport), any);
}

void RefreshAfterChange(HWND page, PropertySheetContext* context) {
  FillProfiles(page, context);
  ShowProfileDetails(page, context, FALSE);
  EnableProfileButtons(page, context);
}

void FillVisibleProfiles(HWND dialog, LPCWSTR printer) {
  const int count = GetNumberOfProfiles(printer);
  for (int i = 0; i < count; ++i) {
    WCHAR name[kPathChars] = {};
    if (!GetProfileName(printer, i, name)) continue;
    const LRESULT at = SendDlgItemMessageW(dialog, kProfileList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    if (at >= 0) SendDlgItemMessageW(dialog, kProfileList, CB_SETITEMDATA, static_cast<WPARAM>(at), i);
  }
  SendDlgItemMessageW(dialog, kProfileList, CB_SETCURSEL, 0, 0);
}

std::u16string SelectedListText(HWND dialog) {
  WCHAR name[kPathChars] = {};
  const LRESULT selection = SendDlgItemMessageW(dialog, kProfileList, CB_GETCURSEL, 0, 0);
  if (selection == CB_ERR) return {};
  if (SendDlgItemMessageW(dialog, kProfileList, CB_GETLBTEXTLEN, static_cast<WPARAM>(selection), 0) >=
      static_cast<LRESULT>(kPathChars))
    return {};
  SendDlgItemMessageW(dialog, kProfileList, CB_GETLBTEXT, static_cast<WPARAM>(selection), reinterpret_cast<LPARAM>(name));
  return name;
}

// Writes a new profile from the working record under the typed name and description. FALSE,
// with the reason shown and the focus on the name, when the dialog must stay.
bool WriteNewProfile(HWND dialog, PropertySheetContext* context, bool refuseExisting) {
  const std::u16string name = Trimmed(ControlText(dialog, kNameEdit, kNameReadChars));
  if (name.empty()) {
    InputError(context, dialog, kTextNameMissing, kNameEdit);
    return false;
  }
  const std::u16string printer = RegistryName(context);
  if (refuseExisting && CheckIfProfileExist(printer.c_str(), name.c_str())) {
    InputError(context, dialog, kTextNameUsed, kNameEdit);
    return false;
  }
  const std::u16string description = ControlText(dialog, kDescriptionEdit, kDescriptionChars - 1);
  ProfileHeader header{};
  if (!BuildProfileHeader(&header, name.c_str(), description.c_str(), context->WorkingDevMode) ||
      !WriteProfileData(printer.c_str(), name.c_str(), &header, nullptr)) {
    Failure(context, dialog, kTextSaveFailed);
    SetFocus(GetDlgItem(dialog, kNameEdit));
    return false;
  }
  if (refuseExisting) context->AddedProfiles.emplace_back(printer, name);
  return true;
}

void EnableExportChoice(HWND dialog, bool newProfile) {
  for (int id : {kNameLabel, kDescriptionLabel, kNameEdit, kDescriptionEdit})
    EnableWindow(GetDlgItem(dialog, id), newProfile ? TRUE : FALSE);
  for (int id : {kExistingLabel, kProfileList}) EnableWindow(GetDlgItem(dialog, id), newProfile ? FALSE : TRUE);
}

PropertySheetContext* DialogContext(HWND dialog) {
  return reinterpret_cast<PropertySheetContext*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

bool StartDialog(HWND dialog, LPARAM lParam) {
  if (!lParam) return false;
  SetWindowLongPtrW(dialog, DWLP_USER, lParam);
  CenterDialog(dialog);
  return true;
}

void LimitNameAndDescription(HWND dialog) {
  SendDlgItemMessageW(dialog, kNameEdit, EM_LIMITTEXT, kNameChars - 1, 0);
  SendDlgItemMessageW(dialog, kDescriptionEdit, EM_LIMITTEXT, kDescriptionChars - 1, 0);
}

// ---- The configuration INI ----

void ShowCopyFailure(PropertySheetContext* context, DWORD error) {
  WCHAR system[kMessageChars] = {};
  FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, system,
                 kMessageChars, nullptr);
  const std::u16string format = LoadText(context->ResourceLibrary, kTextCopyFailed, kMessageChars);
  const std::u16string caption = LoadText(context->ResourceLibrary, kCaptionCopyFailed, kMessageChars);
  WCHAR text[2 * kMessageChars] = {};
  StringCchPrintfW(text, 2 * kMessageChars, format.c_str(), static_cast<int>(error), system);
  MessageBoxW(nullptr, text, caption.c_str(), MB_OK | MB_ICONWARNING | MB_SYSTEMMODAL | MB_SETFOREGROUND);
}

void SaveConfigurationIni(HWND page, PropertySheetContext* context) {
  static constexpr WCHAR kFilter[] = u"Configuration INI file\0*.ini\0";
  WCHAR file[kPathChars] = {};
  WCHAR documents[kPathChars] = {};
  const bool haveDocuments =
      SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents) == S_OK && documents[0];
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof(ofn);
  ofn.hwndOwner = page;
  ofn.lpstrFilter = kFilter;
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file;
  ofn.nMaxFile = kPathChars;
  ofn.lpstrDefExt = u"ini";
  ofn.lpstrInitialDir = haveDocuments ? documents : nullptr;
  ofn.Flags = OFN_OVERWRITEPROMPT;
  if (!GetSaveFileNameW(&ofn)) return;
  WCHAR dataFile[kPathChars] = {};
  if (!GetDataFile(context->Printer, dataFile, nullptr) || !dataFile[0]) {
    ShowCopyFailure(context, ERROR_FILE_NOT_FOUND);
    return;
  }
  if (!CopyFileW(dataFile, file, FALSE)) {
    ShowCopyFailure(context, GetLastError());
    return;
  }
  if (!ExportSettingstoINIFile(context->WorkingDevMode, file, FALSE)) Failure(context, page, kTextIniFailed);
}

// ---- The page ----

void OnDelete(HWND page, PropertySheetContext* context) {
  if (GetNumberOfProfiles(context->PrinterName) == 0) {
    InputError(context, page, kTextNothingToDelete, 0);
    return;
  }
  if (DialogBoxParamW(context->ResourceLibrary, u"IDD_DELETE_PROFILE", page, DeleteProfileDlgProc,
                      reinterpret_cast<LPARAM>(context)) == IDOK)
    RefreshAfterChange(page, context);
}

void OnCommand(HWND page, PropertySheetContext* context, int id, int code) {
  switch (id) {
    case kProfileList:
      if (code != CBN_SELCHANGE) return;
      GetProfileFromCombo(page, context->SelectedProfile);
      SetValuesFromProfile(page, context, context->SelectedProfile);
      ShowProfileDetails(page, context, FALSE);
      return;
    case kAdd:
      if (DialogBoxParamW(context->ResourceLibrary, u"IDD_ADD_PROFILE", page, AddProfileDlgProc,
                          reinterpret_cast<LPARAM>(context)) == 1)
        RefreshAfterChange(page, context);
      return;
    case kDelete:
      OnDelete(page, context);
      return;
    case kExport:
      if (DialogBoxParamW(context->ResourceLibrary, u"IDD_EXPORT_PROFILE", page, ExportProfileDlgProc,
                          reinterpret_cast<LPARAM>(context)) == IDOK)
        RefreshAfterChange(page, context);
      return;
    case kImport:
      if (ImportProfileDataEx(page, context->ResourceLibrary, context->PrinterName, nullptr, nullptr))
        RefreshAfterChange(page, context);
      return;
    case IDC_CREATE_INI:
      SaveConfigurationIni(page, context);
      return;
  }
}

BOOL InitPage(HWND page, LPARAM pageRecord) {
  PropertySheetContext* context = BeginPageInit(page, pageRecord, kBalloons);
  if (!context) return TRUE;
  DWORD size = sizeof(context->SelectedProfile);
  if (!GetLastSelectedProfile(context->PrinterName, context->SelectedProfile, &size)) context->SelectedProfile[0] = 0;
  FillProfiles(page, context);
  ShowProfileDetails(page, context, TRUE);
  EnableProfileButtons(page, context);
  FinishPageInit(page, context);
  return TRUE;
}

}  // namespace

void FillProfiles(HWND page, PropertySheetContext* context) {
  if (!page || !context) return;
  ReadCommonProfiles(context->PrinterName);
  HWND list = GetDlgItem(page, kProfileList);
  SendMessageW(list, CB_RESETCONTENT, 0, 0);
  const std::u16string none = LoadText(context->ResourceLibrary, kTextNoProfile, kPathChars);
  SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(none.c_str()));
  SendMessageW(list, CB_SETITEMDATA, 0, 0);
  int selected = 0;
  const int count = GetNumberOfProfiles(context->PrinterName);
  for (int i = 0; i < count; ++i) {
    WCHAR name[kPathChars] = {};
    if (!GetProfileName(context->PrinterName, i, name)) continue;
    const LRESULT at = SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    if (at < 0) continue;
    SendMessageW(list, CB_SETITEMDATA, static_cast<WPARAM>(at), i + 1);
    if (selected == 0 && context->SelectedProfile[0] && lstrcmpiW(name, context->SelectedProfile) == 0)
      selected = static_cast<int>(at);
  }
  SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
}

BOOL GetProfileFromCombo(HWND page, LPWSTR buffer) {
  if (!buffer) return TRUE;
  const std::u16string name = SelectedListText(page);
  lstrcpynW(buffer, name.c_str(), static_cast<int>(kPathChars));
  return TRUE;
}

BOOL ShowProfileDetails(HWND page, PropertySheetContext* context, BOOL prefix) {
  if (!page || !context) return FALSE;
  if (SendDlgItemMessageW(page, kProfileList, CB_GETCURSEL, 0, 0) <= 0) {
    SetDlgItemTextW(page, kDescription,
                    LoadText(context->ResourceLibrary, kTextNoneChosen, kNoneChosenChars).c_str());
    return TRUE;
  }
  const std::u16string name = SelectedListText(page);
  ProfileHeader header{};
  if (!GetProfileData(context->PrinterName, name.c_str(), &header)) {
    SetDlgItemTextW(page, kDescription, u" ");
    return FALSE;
  }
  header.Description[kProfileDescriptionChars - 1] = 0;
  std::u16string text;
  if (prefix) text = LoadText(context->ResourceLibrary, kTextDescription, kPrefixChars) + u"\r\n";
  text += header.Description;
  SetDlgItemTextW(page, kDescription, text.c_str());
  return TRUE;
}

BOOL SetValuesFromProfile(HWND page, PropertySheetContext* context, LPCWSTR name) {
  if (!context || !name || !name[0]) return FALSE;
  if (!ApplyProfile(context->PrinterName, context->Printer, name, context->WorkingDevMode)) return FALSE;
  context->ReloadPaperList = 1;
  UpdatePageChangedState(page, context);
  return TRUE;
}

INT_PTR CALLBACK ProfileManagerDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  static constexpr PageProcedure kProcedure{.init = InitPage,
                                            .helpTopic = kHelpTopic,
                                            .setActive =
                                                [](HWND p, PropertySheetContext* c) {
                                                  FillProfiles(p, c);
                                                  ShowProfileDetails(p, c, TRUE);
                                                  EnableProfileButtons(p, c);
                                                },
                                            .afterDefaults =
                                                [](HWND p, PropertySheetContext* c) {
                                                  SendDlgItemMessageW(p, kProfileList, CB_SETCURSEL, 0, 0);
                                                  ShowProfileDetails(p, c, FALSE);
                                                },
                                            .command = [](HWND p, PropertySheetContext* c, int id, int code) {
                                              OnCommand(p, c, id, code);
                                              return false;
                                            }};
  return RunPageProcedure(page, message, wParam, lParam, kProcedure);
}

// ---- The dialogs ----

INT_PTR CALLBACK AddProfileDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    if (!StartDialog(dialog, lParam)) return CloseDialog(dialog, 2);
    LimitNameAndDescription(dialog);
    SetFocus(GetDlgItem(dialog, kNameEdit));
    return FALSE;
  }
  PropertySheetContext* context = DialogContext(dialog);
  if (message != WM_COMMAND || !context) return FALSE;
  switch (LOWORD(wParam)) {
    case IDOK:
      if (WriteNewProfile(dialog, context, true)) return CloseDialog(dialog, 1);
      return TRUE;
    case IDCANCEL:
      return CloseDialog(dialog, 2);
  }
  return FALSE;
}

INT_PTR CALLBACK DeleteProfileDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    if (!StartDialog(dialog, lParam)) return CloseDialog(dialog, IDCANCEL);
    FillVisibleProfiles(dialog, reinterpret_cast<PropertySheetContext*>(lParam)->PrinterName);
    return TRUE;
  }
  PropertySheetContext* context = DialogContext(dialog);
  if (message != WM_COMMAND || !context) return FALSE;
  switch (LOWORD(wParam)) {
    case IDOK: {
      const std::u16string name = SelectedListText(dialog);
      const std::u16string printer = RegistryName(context);
      // A shared profile is hidden from this user rather than deleted: that is its delete too.
      const bool gone = !name.empty() && (DeleteProfile(printer.c_str(), name.c_str()) ||
                                          IsHiddenProfile(printer.c_str(), name.c_str()) != 0);
      if (!gone) Failure(context, dialog, kTextDeleteFailed);
      return CloseDialog(dialog, IDOK);
    }
    case IDCANCEL:
      return CloseDialog(dialog, IDCANCEL);
  }
  return FALSE;
}

INT_PTR CALLBACK ExportProfileDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    if (!StartDialog(dialog, lParam)) return CloseDialog(dialog, IDCANCEL);
    LimitNameAndDescription(dialog);
    CheckDlgButton(dialog, kExportNew, BST_CHECKED);
    CheckDlgButton(dialog, kExportExisting, BST_UNCHECKED);
    FillVisibleProfiles(dialog, reinterpret_cast<PropertySheetContext*>(lParam)->PrinterName);
    EnableExportChoice(dialog, true);
    return TRUE;
  }
  PropertySheetContext* context = DialogContext(dialog);
  if (message != WM_COMMAND || !context) return FALSE;
  switch (LOWORD(wParam)) {
    case kExportNew:
    case kExportExisting:
      if (HIWORD(wParam) == BN_CLICKED) {
        CheckRadioButton(dialog, kExportExisting, kExportNew, LOWORD(wParam));
        EnableExportChoice(dialog, LOWORD(wParam) == kExportNew);
      }
      return TRUE;
    case IDOK: {
      std::u16string name;
      if (IsDlgButtonChecked(dialog, kExportNew) == BST_CHECKED) {
        // A new profile never takes the place of one of the same name: Add refuses that too.
        if (!WriteNewProfile(dialog, context, true)) return TRUE;
        name = Trimmed(ControlText(dialog, kNameEdit, kNameReadChars));
      } else {
        name = SelectedListText(dialog);
      }
      const std::u16string printer = RegistryName(context);
      if (name.empty() || !ExportProfileDataEx(dialog, printer.c_str(), name.c_str(), nullptr))
        Failure(context, dialog, kTextExportFailed);
      return CloseDialog(dialog, IDOK);
    }
    case IDCANCEL:
      return CloseDialog(dialog, IDCANCEL);
  }
  return FALSE;
}
