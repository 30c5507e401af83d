// The Basic file generation dialog: the custom file-name template as prefix, two parts, a
// separator and an extension, with a live sample; and the sample's numbers shared with the
// custom panel of the File generation page.
#include <string>
#include <vector>

#include <drvui/utilities.h>
#include <settings/job_handover.h>
#include <settings/settings.h>

#include "help_icon.h"
#include "sheet/bates_formats.h"
#include "sheet/file_generation_page.h"
#include "sheet/property_sheet.h"
#include "sheet/sheet_controls.h"

namespace {

constexpr int kPrefix = 1146, kFirstToken = 1004, kSeparator = 1002, kSecondToken = 1005, kExtensionKind = 1006,
              kExtension = 1001, kFromIni = 1249, kIniFile = 1310, kChooseIni = 1262, kSampleTitle = 1010,
              kSample = 1011;
constexpr int kBoldLabels[] = {1011, 1012, 1013, 1015};
constexpr DWORD kPrefixChars = 4, kSeparatorChars = 64, kExtensionChars = 4, kIniChars = 260, kTokenTextChars = 32,
                kSampleChars = 260, kTemplateChars = 259, kMessageChars = 1024;
constexpr UINT kOriginalExtension = 280, kLiteralExtension = 281, kSampleTitleText = 282, kNameEmpty = 284,
               kBothWarning = 285, kNameWarning = 286, kExtensionWarning = 287, kBatesOn = 736, kBatesCaption = 737;
constexpr int kHelpTopic = 20;

struct TokenRow {
  UINT text;
  int code;
};
constexpr TokenRow kTokenRows[] = {{273, FileNameTemplate::kNone},     {274, FileNameTemplate::kDocName},
                                   {275, FileNameTemplate::kUserName}, {276, FileNameTemplate::kComputer},
                                   {277, FileNameTemplate::kPageNum},  {278, FileNameTemplate::kDate},
                                   {279, FileNameTemplate::kTime},     {715, FileNameTemplate::kDateTime},
                                   {288, FileNameTemplate::kTimeMs},   {289, FileNameTemplate::kCounter},
                                   {716, FileNameTemplate::kBates}};

std::u16string LoadText(HMODULE resources, UINT id, DWORD chars) {
  std::vector<WCHAR> text(chars + 1, 0);
  LoadStringW(resources, id, text.data(), static_cast<int>(chars));
  return text.data();
}

std::u16string ControlText(HWND window, int id, DWORD chars) {
  std::vector<WCHAR> text(chars + 1, 0);
  GetDlgItemTextW(window, id, text.data(), static_cast<int>(chars + 1));
  return text.data();
}

using drvui_internal::Enable;

PropertySheetContext* DialogContext(HWND dialog) {
  return reinterpret_cast<PropertySheetContext*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

// The bold font of the sample and its labels, one per process.
HFONT BoldFont() {
  static HFONT font = [] {
    LOGFONTW description{};
    description.lfHeight = 15;
    description.lfWeight = FW_BOLD;
    return CreateFontIndirectW(&description);
  }();
  return font;
}

void FillTokenList(HWND dialog, int id, HMODULE resources, int selected) {
  SendDlgItemMessageW(dialog, id, CB_RESETCONTENT, 0, 0);
  LRESULT selectedAt = 0;
  for (const TokenRow& row : kTokenRows) {
    const std::u16string text = LoadText(resources, row.text, kTokenTextChars);
    if (text.empty()) continue;
    const LRESULT at = SendDlgItemMessageW(dialog, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    if (at < 0) continue;
    SendDlgItemMessageW(dialog, id, CB_SETITEMDATA, static_cast<WPARAM>(at), row.code);
    if (row.code == selected) selectedAt = at;
  }
  SendDlgItemMessageW(dialog, id, CB_SETCURSEL, static_cast<WPARAM>(selectedAt), 0);
}

int SelectedData(HWND dialog, int id) {
  const LRESULT at = SendDlgItemMessageW(dialog, id, CB_GETCURSEL, 0, 0);
  return at == CB_ERR ? 0 : static_cast<int>(SendDlgItemMessageW(dialog, id, CB_GETITEMDATA, static_cast<WPARAM>(at), 0));
}

// A typed text into a member, with the characters a file name cannot hold replaced.
void TakeText(HWND dialog, int id, DWORD chars, WCHAR* member, DWORD memberChars, BOOL fullStop) {
  const std::u16string text = ControlText(dialog, id, chars);
  FileNameTemplate::ReplaceInvalidCharacters(text.c_str(), member, memberChars, fullStop);
}

bool HasInvalidCharacters(const std::u16string& text, BOOL fullStop) {
  std::vector<WCHAR> scratch(text.size() + 1, 0);
  return FileNameTemplate::ReplaceInvalidCharacters(text.c_str(), scratch.data(), static_cast<DWORD>(scratch.size()),
                                                    fullStop) > 0;
}

BOOL InitDialog(HWND dialog, PropertySheetContext* context) {
  SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(context));
  FileNameTemplate& name = context->NameTemplate;
  HMODULE resources = context->ResourceLibrary;
  SendDlgItemMessageW(dialog, kPrefix, EM_LIMITTEXT, kPrefixChars, 0);
  SendDlgItemMessageW(dialog, kSeparator, EM_LIMITTEXT, kSeparatorChars, 0);
  SendDlgItemMessageW(dialog, kExtension, EM_LIMITTEXT, kExtensionChars, 0);
  SendDlgItemMessageW(dialog, kIniFile, EM_LIMITTEXT, kIniChars, 0);
  // Each edit's text stores itself through EN_CHANGE: the members are copied before any is set.
  const std::u16string prefix = name.prefix, separator = name.separator, extension = name.extension,
                       iniFile = name.iniFileName;
  const int first = name.firstToken, second = name.secondToken, custom = name.customExtension;
  SetDlgItemTextW(dialog, kPrefix, prefix.c_str());
  SetDlgItemTextW(dialog, kSeparator, separator.c_str());
  SetDlgItemTextW(dialog, kExtension, extension.c_str());
  SetDlgItemTextW(dialog, kIniFile, iniFile.c_str());
  const bool fromIni = name.readDirectoryFromIni != 0;
  CheckDlgButton(dialog, kFromIni, fromIni ? BST_CHECKED : BST_UNCHECKED);
  Enable(dialog, kIniFile, fromIni);
  Enable(dialog, kChooseIni, fromIni);
  FillTokenList(dialog, kFirstToken, resources, first);
  FillTokenList(dialog, kSecondToken, resources, second);
  name.firstToken = SelectedData(dialog, kFirstToken);
  name.secondToken = SelectedData(dialog, kSecondToken);
  SendDlgItemMessageW(dialog, kExtensionKind, CB_RESETCONTENT, 0, 0);
  for (auto [id, data] : {std::pair{kOriginalExtension, 0}, std::pair{kLiteralExtension, 1}}) {
    const std::u16string text = LoadText(resources, id, kTokenTextChars);
    const LRESULT at = SendDlgItemMessageW(dialog, kExtensionKind, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    if (at >= 0) SendDlgItemMessageW(dialog, kExtensionKind, CB_SETITEMDATA, static_cast<WPARAM>(at), data);
  }
  name.customExtension = custom;
  SendDlgItemMessageW(dialog, kExtensionKind, CB_SETCURSEL, custom ? 1 : 0, 0);
  Enable(dialog, kExtension, custom != 0);
  SetDlgItemTextW(dialog, kSampleTitle, LoadText(resources, kSampleTitleText, kMessageChars).c_str());
  for (int id : kBoldLabels) SendDlgItemMessageW(dialog, id, WM_SETFONT, reinterpret_cast<WPARAM>(BoldFont()), FALSE);
  drvui::SetHelpIcon(dialog, resources);
  ShowBasicFileGenSample(dialog, context);
  return TRUE;
}

void ChooseTemplateIniFile(HWND dialog, FileNameTemplate& name) {
  WCHAR file[kChooseIniFileChars] = {};
  if (ExpandOutputPath(nullptr, name.iniFileName, file) != kPathExpanded)
    lstrcpynW(file, name.iniFileName, static_cast<int>(kIniChars));
  if (ChooseIniFile(dialog, file)) SetDlgItemTextW(dialog, kIniFile, file);
}

// OK: an empty name is refused; a Bates token switches Bates numbering on; an INI file that
// cannot be read keeps the dialog silently; characters a file name cannot hold are only warned
// about.
void OnOk(HWND dialog, PropertySheetContext* context) {
  FileNameTemplate& name = context->NameTemplate;
  if (name.IsNameEmpty()) {
    const std::u16string text = LoadText(context->ResourceLibrary, kNameEmpty, kMessageChars);
    MessageBoxW(dialog, text.c_str(), u"Information", MB_ICONINFORMATION);
    return;
  }
  if (name.firstToken == FileNameTemplate::kBates || name.secondToken == FileNameTemplate::kBates) {
    const std::u16string text = LoadText(context->ResourceLibrary, kBatesOn, kMessageChars);
    const std::u16string caption = LoadText(context->ResourceLibrary, kBatesCaption, kMessageChars);
    MessageBoxW(dialog, text.c_str(), caption.c_str(), MB_ICONINFORMATION);
    DEVMODE_SetBatesNumberingEnabled(context->WorkingDevMode);
  }
  const bool nameWarning = HasInvalidCharacters(ControlText(dialog, kPrefix, kPrefixChars), FALSE) ||
                           HasInvalidCharacters(ControlText(dialog, kSeparator, kSeparatorChars), FALSE);
  const bool extensionWarning = HasInvalidCharacters(ControlText(dialog, kExtension, kExtensionChars), TRUE);
  if (name.readDirectoryFromIni) {
    WCHAR expanded[kSettingsPathChars] = {};
    const std::u16string typed = ControlText(dialog, kIniFile, kIniChars);
    if (ExpandOutputPath(context->WorkingDevMode, typed.c_str(), expanded) != kPathExpanded) return;
    HANDLE file = CreateFileW(expanded, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    CloseHandle(file);
  }
  WCHAR rebuilt[kTemplateChars + 1] = {};
  name.RebuildTemplate(rebuilt, kTemplateChars + 1);
  lstrcpynW(name.templateText, rebuilt, static_cast<int>(FileNameTemplate::kTemplateChars));
  if (nameWarning || extensionWarning) {
    const UINT id = nameWarning && extensionWarning ? kBothWarning : nameWarning ? kNameWarning : kExtensionWarning;
    const std::u16string text = LoadText(context->ResourceLibrary, id, kMessageChars);
    if (MessageBoxW(dialog, text.c_str(), u"Warning", MB_OKCANCEL | MB_ICONWARNING) == IDCANCEL) return;
  }
  EndDialog(dialog, IDOK);
}

// Returns whether the sample is to be built again.
bool OnCommand(HWND dialog, PropertySheetContext* context, int id, int code) {
  FileNameTemplate& name = context->NameTemplate;
  switch (id) {
    case kPrefix:
    case kSeparator:
    case kExtension:
    case kIniFile:
      if (code != EN_CHANGE) return false;
      if (id == kPrefix) TakeText(dialog, id, kPrefixChars, name.prefix, FileNameTemplate::kPrefixChars, FALSE);
      else if (id == kSeparator)
        TakeText(dialog, id, kSeparatorChars, name.separator, FileNameTemplate::kSeparatorChars, FALSE);
      else if (id == kExtension)
        TakeText(dialog, id, kExtensionChars, name.extension, FileNameTemplate::kExtensionChars, TRUE);
      else lstrcpynW(name.iniFileName, ControlText(dialog, id, kIniChars).c_str(), static_cast<int>(kIniChars));
      return true;
    case kFirstToken:
    case kSecondToken:
      if (code != CBN_SELCHANGE) return false;
      (id == kFirstToken ? name.firstToken : name.secondToken) = SelectedData(dialog, id);
      return true;
    case kExtensionKind:
      if (code != CBN_SELCHANGE) return false;
      name.customExtension = SelectedData(dialog, id);
      if (name.customExtension) {
        TakeText(dialog, kExtension, kExtensionChars, name.extension, FileNameTemplate::kExtensionChars, TRUE);
        Enable(dialog, kExtension, true);
      } else {
        Enable(dialog, kExtension, false);
        WCHAR original[kExtensionChars + 1] = {};
        lstrcpynW(original, name.formatExtension, static_cast<int>(kExtensionChars + 1));
        lstrcpynW(name.extension, original, static_cast<int>(FileNameTemplate::kExtensionChars));
        SetDlgItemTextW(dialog, kExtension, original);
      }
      return true;
    case kFromIni:
      if (code != BN_CLICKED) return false;
      name.readDirectoryFromIni = IsDlgButtonChecked(dialog, kFromIni) == BST_CHECKED ? 1 : 0;
      Enable(dialog, kIniFile, name.readDirectoryFromIni != 0);
      Enable(dialog, kChooseIni, name.readDirectoryFromIni != 0);
      return true;
    case kChooseIni:
      if (code != BN_CLICKED) return false;
      ChooseTemplateIniFile(dialog, name);
      return true;
    case IDOK:
      OnOk(dialog, context);
      return false;
    case IDCANCEL:
      EndDialog(dialog, IDCANCEL);
      return false;
  }
  return false;
}

}  // namespace

INT_PTR ShowBasicFileGenerationDialog(HWND owner, PropertySheetContext* context) {
  if (!context) return 0;
  // OK switches Bates numbering on before its checks and warnings, which may keep the dialog
  // open; a dialog that is then cancelled was not taken, so the switch goes back as it was.
  const BOOL batesWasOn = DEVMODE_IsBatesNumberingEnabled(context->WorkingDevMode);
  const INT_PTR result = DialogBoxParamW(context->ResourceLibrary, u"BASICFILEGENDLG", owner, BasicFileGenDlgProc,
                                         reinterpret_cast<LPARAM>(context));
  if (result != IDOK && !batesWasOn) DEVMODE_ClearBatesNumberingEnabled(context->WorkingDevMode);
  return result;
}

INT_PTR CALLBACK BasicFileGenDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* context = reinterpret_cast<PropertySheetContext*>(lParam);
    return context ? InitDialog(dialog, context) : TRUE;
  }
  PropertySheetContext* context = DialogContext(dialog);
  if (!context) return FALSE;
  switch (message) {
    case WM_DESTROY:
      drvui::DropHelpIcon(dialog);
      return FALSE;
    case WM_CTLCOLORSTATIC:
      if (reinterpret_cast<HWND>(lParam) != GetDlgItem(dialog, kSampleTitle)) return FALSE;
      SetBkColor(reinterpret_cast<HDC>(wParam), RGB(255, 255, 255));
      return reinterpret_cast<INT_PTR>(GetStockObject(WHITE_BRUSH));
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
      return drvui::HelpIconMouse(dialog, message, lParam, context->Printer, kHelpTopic) ? TRUE : FALSE;
    case WM_COMMAND:
      if (OnCommand(dialog, context, LOWORD(wParam), HIWORD(wParam))) ShowBasicFileGenSample(dialog, context);
      return TRUE;
  }
  return FALSE;
}

void PrepareSampleNumbers(PropertySheetContext* context) {
  if (!context) return;
  QuorvaneDEVMODE* dm = context->WorkingDevMode;
  FileNameTemplate& name = context->NameTemplate;
  BatesFormat format{};
  LoadBatesFormatFromRegistry(context, DEVMODE_GetSelectedBatesFormat(dm) + 1, &format);
  int counter = 0;
  if (!REG_GetLastDocNumber(dm, &counter)) counter = 0;
  WCHAR dataFile[kSettingsPathChars] = {};
  name.pageNumberOnFirstPage =
      GetDataFileForDevMode(dm, dataFile) &&
              GetPrivateProfileIntW(u"Default Settings", u"Add Page Number to First Page Filename", 0, dataFile) != 0
          ? 1
          : 0;
  name.SetPageNumber(1);
  name.SetCounter(static_cast<DWORD>(counter));
  WCHAR bates[FileNameTemplate::kBatesTextChars] = {};
  FormatBatesNumber(&format, 1, 1, bates, FileNameTemplate::kBatesTextChars);
  name.SetBatesText(bates);
}

void ShowBasicFileGenSample(HWND dialog, PropertySheetContext* context) {
  if (!dialog || !context) return;
  PrepareSampleNumbers(context);
  WCHAR sample[kSampleChars] = {};
  context->NameTemplate.BuildSampleFileName(sample, kSampleChars);
  SetDlgItemTextW(dialog, kSample, sample);
}
