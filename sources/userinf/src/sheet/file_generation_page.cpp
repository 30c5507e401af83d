// The File generation page: the output folder, the naming method with its panel, existing
// files, the merge window, the group file and the post-print uploads with their dialogs.
#include "sheet/file_generation_page.h"

#include <iterator>
#include <string>
#include <vector>

#include <drvui/connection_dialogs.h>
#include <drvui/drvui.h>
#include <drvui/message_boxes.h>
#include <drvui/services.h>
#include <drvui/utilities.h>
#include <settings/job_handover.h>
#include <settings/settings.h>
#include <uipack/ids.h>
#include <win/commdlg.h>
#include <win/layer.h>
#include <win/prsht.h>
#include <win/shellapi.h>

#include "help_icon.h"
#include "sheet/general_page.h"
#include "sheet/property_sheet.h"
#include "sheet/sheet_services.h"
#include "sheet/start_app_page.h"
#include "sheet/sheet_controls.h"

namespace {

// Control ids on the page itself. The panel ids below are looked up in the panel windows created
// inside kFrame, not on the page, so a number such as 1262 can appear in both sets.
constexpr int kOutputDir = 132, kBrowse = 1132, kFrame = 1303, kKeepMerge = 1040, kOverwrite = 1255, kPerJob = 1249,
              kMergeWindow = 1307, kNoMergeUtility = 1054, kNoMergeUtility2 = 1248, kMergeWindowOff = 1055,
              kEmail = 1233, kEmailButton = 1262, kSharePoint = 1058, kSharePointButton = 1134, kFtp = 1059,
              kFtpButton = 1136, kHttp = 1234, kHttpButton = 1263, kDatabase = 1235, kDatabaseButton = 1264,
              kMFiles = 1236, kMFilesButton = 1265, kUploadGroup = 1631, kTroubleshooting = 1135,
              kClientFolderHelp = 1683, kOutputFolderHelp = 1681;
// Panel controls.
constexpr int kPrefix = 1034, kExtension = 1035, kCustomExtension = 1057, kExtensionLabel = 1056, kPathLabel = 1053,
              kPath = 1036, kChooseIni = 1037, kEditIni = 1038, kSample = 1011, kSampleLabel = 1305,
              kSampleLabel2 = 1012, kBasicDialog = 1262, kRemoveText = 1751;

// Help topic handed to RunPageProcedure through PageProcedure.helpTopic.
constexpr int kHelpTopic = 3;
// Balloon-tip set name passed to BeginPageInit when the page starts.
constexpr const WCHAR* kBalloons = u"FILEGENERATION_DIALOG";
// Character limit for the output folder and path edits, and the size of the path buffers;
// ControlText reads kPathChars - 1 characters back from these edits.
constexpr DWORD kPathChars = 260;
constexpr DWORD kMethodTextChars = 100;
constexpr DWORD kMergeEntryChars = 261;
constexpr DWORD kMessageChars = 1024;
constexpr DWORD kCaptionChars = 100;
constexpr DWORD kRemoveTextChars = 259;
// The prefix edit takes 3 typed characters and the extension edit 4. The extension is read back
// with 8 so that SetPrefixOrExt can see a longer stored or pasted text and refuse it.
constexpr DWORD kPrefixChars = 3, kExtensionChars = 4, kExtensionKeptChars = 8;
constexpr DWORD kAddressListChars = 1025;
// One string id per method code. FillFileGenerationCombo stores the array index as the item data,
// so the index is the method code, not the list position.
constexpr UINT kMethodStrings[kFileGenerationMethods] = {75, 76, 77, 78, 79, 80, 81, 272, 707, 925};
constexpr UINT kLabelIni = 84, kLabelRegistry = 85, kLabelFixedName = 86;
constexpr UINT kCaptionCheck = 87, kIniMissing = 83, kKeyMissing = 129, kNothingGiven = 130, kBadFixedName = 537,
               kExtensionTooLong = 89, kExtensionCaption = 90, kNoOutputFolder = 109, kOutputFolderCaption = 462,
               kOutputFolderUnusable = 463;
// Texts of the two merge-window entries. ShowFileGenerationOptions gives kMergeShow item data 1
// and kMergeSilent item data 0.
constexpr UINT kMergeShow = 713, kMergeSilent = 714;
constexpr UINT kPerJobWarning = 732, kPerJobWarningCaption = 733;
constexpr UINT kEncryptedMerge = 852, kEncryptedMergeCaption = 853;
constexpr UINT kMergeWithPreview = 880, kMergeWithCoverPage = 858, kMergeCaption = 865;
constexpr UINT kSharePointIncomplete = 222, kSharePointCaption = 223;
constexpr UINT kSharingClient = 808, kSharingCaption = 809, kSharingShared = 820;
constexpr UINT kHelpClientOff = 817, kHelpOutputFolderOff = 815, kHelpClientOn = 819, kHelpOutputFolderOn = 818;
// Value name ShowSuppressibleMessage uses to remember that the sharing warning is not to be shown
// again.
constexpr const char16_t* kSharingWarningValue = u"Do not show sharing warning";
constexpr const char16_t* kDefaultRegistryPath = u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorvane Software LLC";
// The sharing warning is shown from this timer after activation, so the message box opens once the
// PSN_SETACTIVE handling has returned.
constexpr UINT_PTR kSharingTimer = 1;
constexpr UINT kSharingTimerMs = 10;

// E-mail check texts.
constexpr UINT kEmailCaption = 255, kNoServer = 254, kNoPort = 256, kNoSender = 504, kBadAddress = 261,
               kNoUser = 257, kNoPassword = 258, kNoAddress = 263, kNoLogFolder = 265, kLogFolderUnusable = 450;
// E-mail captions are loaded with a shorter limit than the page captions (kCaptionChars).
constexpr DWORD kEmailCaptionChars = 32;
// Control in the owner window that gets focus when the audit log folder is missing.
constexpr int kAuditFolderControl = 1295;
// Highest port number; a larger stored port is cut down to this value in ValidateEmailSettings.
constexpr int kMaxPort = 65535;

// Troubleshooting dialog.
constexpr int kDebugLog = 1255, kDebugFolder = 1291, kDebugBrowse = 1292;
// Message texts of the troubleshooting dialog's OK check.
constexpr UINT kNoDebugFolder = 443, kDebugCaption = 444, kDebugFolderUnusable = 449;
constexpr int kTroubleshootingTopic = 30;
// 1032 bytes give RegText 516 + 1 WCHARs. The edit accepts 259 typed characters, and ControlText
// reads back up to 515.
constexpr DWORD kDebugFolderBytes = 1032, kDebugFolderChars = 259, kDebugFolderReadChars = 516;

// One kind of upload: its switch, its button, its "UI Tabs Settings" name and its .NET message.
struct UploadKind {
  // Tick box that switches the upload on and button that opens its settings. Both are enabled,
  // ticked and shown together by ShowFileGenerationSettings.
  int check, button;
  // Name of the switch IsUiTabsSwitchOn reads; while it is off, the kind's controls are disabled.
  const char16_t* displaySwitch;
  // Message and caption shown when the .NET check in OnUploadSwitch fails.
  UINT text, caption;
  bool fullFramework;  // IsNetFramework4Installed rather than the key alone
};
// E-mail goes through OnUploadSwitch only after ValidateEmailSettings passes in OnCommand. It is
// left out of the enable loop in ShowFileGenerationSettings, which treats e-mail on its own.
constexpr UploadKind kEmailKind{kEmail, kEmailButton, u"Display Email", 253, 252, false};
constexpr UploadKind kSharePointKind{kSharePoint, kSharePointButton, u"Display SharePoint", 224, 223, false};
constexpr UploadKind kFtpKind{kFtp, kFtpButton, u"Display FTP", 469, 468, false};
constexpr UploadKind kHttpKind{kHttp, kHttpButton, u"Display HTTP", 709, 708, true};
constexpr UploadKind kDatabaseKind{kDatabase, kDatabaseButton, u"Display Database", 806, 805, true};
constexpr UploadKind kMFilesKind{kMFiles, kMFilesButton, u"Display M-Files", 822, 821, true};
// The six kinds in the order the display-switch and show/hide loops walk them. UploadSwitch and
// SetUploadSwitch tell kinds apart by these addresses, so callers must pass these objects, not
// copies.
constexpr const UploadKind* kUploadKinds[] = {&kEmailKind, &kSharePointKind, &kFtpKind,
                                              &kHttpKind,  &kDatabaseKind,   &kMFilesKind};

using drvui_internal::Check;
using drvui_internal::Checked;
using drvui_internal::Enable;
void Show(HWND window, int id, bool on) { ShowWindow(GetDlgItem(window, id), on ? SW_SHOW : SW_HIDE); }

// The buffer holds chars + 1 zeroed WCHARs, but LoadStringW counts the terminator within chars, so
// at most chars - 1 characters come back. A missing id leaves the zeroed buffer and gives an empty
// string.
std::u16string LoadText(HMODULE resources, UINT id, DWORD chars) {
  std::vector<WCHAR> text(chars + 1, 0);
  LoadStringW(resources, id, text.data(), static_cast<int>(chars));
  return text.data();
}

// GetDlgItemTextW is given chars + 1, so up to chars characters are returned; for example,
// ControlText(page, kOutputDir, kPathChars - 1) yields at most 259.
std::u16string ControlText(HWND window, int id, DWORD chars) {
  std::vector<WCHAR> text(chars + 1, 0);
  GetDlgItemTextW(window, id, text.data(), static_cast<int>(chars + 1));
  return text.data();
}

// Loads the text (up to 1024 characters) and the caption, then returns MessageBoxW's result. The
// callers here use that result only as a notice and do not branch on the button pressed.
int Say(HMODULE resources, HWND owner, UINT textId, UINT captionId, UINT style, DWORD captionChars = kCaptionChars) {
  const std::u16string text = LoadText(resources, textId, kMessageChars);
  const std::u16string caption = LoadText(resources, captionId, captionChars);
  return MessageBoxW(owner, text.c_str(), caption.c_str(), style);
}

// A text setting read through its getter into a buffer of the given bytes; empty when missing.
template <typename Getter>
std::u16string RegText(Getter getter, const QuorvaneDEVMODE* dm, DWORD bytes) {
  // One WCHAR beyond the given bytes keeps a terminator even when the getter fills all it was
  // given; kPathChars * 2 = 520 bytes gives 261 WCHARs. A failing getter gives an empty string,
  // which callers treat as "not set".
  std::vector<WCHAR> text(bytes / sizeof(WCHAR) + 1, 0);
  DWORD size = bytes;
  if (!getter(dm, text.data(), &size)) return {};
  return text.data();
}

bool IsMemoryOutput(const QuorvaneDEVMODE* dm) { return DEVMODE_IsMemoryImageEnabled(dm) != FALSE; }

// Array of panel windows filled by InitPage, indexed by the kPanel constants that
// FileGenerationPanelOf returns.
HWND* PanelsOf(PropertySheetContext* context) { return context->FileGenerationState; }

// Selects by position, so it relies on the order ShowFileGenerationOptions adds the entries: 0 is
// the showing entry (data 1) and 1 the silent one (data 0).
void SetMergeEntry(HWND page, int entry) {
  SendDlgItemMessageW(page, kMergeWindow, CB_SETCURSEL, static_cast<WPARAM>(entry), 0);
}

// Selecting entry 1 (silent, data 0) makes the disabled combo match the cleared merge-window flag.
void DisableMergeWindowChoice(HWND page, QuorvaneDEVMODE* dm) {
  Enable(page, kMergeWindow, false);
  DEVMODE_ClearMergeWindowEnabled(dm);
  SetMergeEntry(page, 1);
}

// E-mail and SharePoint return their state directly. The other four write through an out-parameter
// that starts FALSE, so a getter that does not set it reads as off. Any kind not matched above is
// treated as M-Files.
bool UploadSwitch(const UploadKind& kind, const QuorvaneDEVMODE* dm) {
  BOOL on = FALSE;
  if (&kind == &kEmailKind) return REG_GetPostPrintSendInEmail(dm) != FALSE;
  if (&kind == &kSharePointKind) return REG_GetSharePointUpload(dm) != FALSE;
  // The FTP, HTTP and database getters and the M-Files getter all report through `on`; their
  // return value is not used.
  if (&kind == &kFtpKind) REG_GetPostPrintFtpUpload(dm, &on);
  else if (&kind == &kHttpKind) REG_GetPostPrintHttpUpload(dm, &on);
  else if (&kind == &kDatabaseKind) REG_GetPostPrintDatabaseUpload(dm, &on);
  else REG_GetPostPrintMFilesUpload(dm, &on);
  return on != FALSE;
}

// Same dispatch by address as UploadSwitch; a kind not matched falls through to the M-Files
// setter.
void SetUploadSwitch(const UploadKind& kind, const QuorvaneDEVMODE* dm, BOOL on) {
  if (&kind == &kEmailKind) REG_SetPostPrintSendInEmail(dm, on);
  else if (&kind == &kSharePointKind) REG_SetSharePointUpload(dm, on);
  else if (&kind == &kFtpKind) REG_SetPostPrintFtpUpload(dm, on);
  else if (&kind == &kHttpKind) REG_SetPostPrintHttpUpload(dm, on);
  else if (&kind == &kDatabaseKind) REG_SetPostPrintDatabaseUpload(dm, on);
  else REG_SetPostPrintMFilesUpload(dm, on);
}

// The message box of a method that saves outside the page's folder while the per-job choice is
// on: owned by nobody and in front of everything, as the sheet may not be the active window.
void WarnPerJobChoice(HMODULE resources) {
  // Passing no owner makes the box independent of the sheet; MB_SETFOREGROUND and MB_SYSTEMMODAL
  // bring it to the front.
  Say(resources, nullptr, kPerJobWarning, kPerJobWarningCaption, MB_SETFOREGROUND | MB_SYSTEMMODAL | MB_ICONWARNING);
}

// Stores the method first and then selects it in the combo. If the method is hidden from the list,
// SelectFileGenerationMethod finds no entry and the combo keeps its old selection while the stored
// method changes.
void SwitchMethod(HWND page, PropertySheetContext* context, DWORD method) {
  DEVMODE_SetFileGenerationMethod(context->WorkingDevMode, method);
  SelectFileGenerationMethod(page, method);
  ShowFilenameOptions(page, PanelsOf(context), kFileGenerationPanels);
}

HWND Panel(PropertySheetContext* context, int index) { return context->FileGenerationState[index]; }

// Only method 7 uses the custom panel, whose sample name depends on the existing-files settings
// just changed.
void ShowCustomSampleIfCustom(PropertySheetContext* context) {
  if (DEVMODE_GetFileGenerationMethod(context->WorkingDevMode) == 7 && Panel(context, kPanelCustom))
    ShowCustomSampleFileName(Panel(context, kPanelCustom), context);
}

// ---- Commands of the page ----

void OnUploadSwitch(HWND page, PropertySheetContext* context, const UploadKind& kind) {
  // Unticking always stores off and disables the button.
  QuorvaneDEVMODE* dm = context->WorkingDevMode;
  if (!Checked(page, kind.check)) {
    SetUploadSwitch(kind, dm, FALSE);
    Enable(page, kind.button, false);
    return;
  }
  // HTTP, database and M-Files need the full IsNetFramework4Installed test; e-mail, SharePoint and
  // FTP only need the key to be present. When the test fails, the box is unticked again and
  // nothing is stored.
  const BOOL framework = kind.fullFramework ? IsNetFramework4Installed() : IsNetFramework4KeyPresent();
  if (!framework) {
    Say(context->ResourceLibrary, page, kind.text, kind.caption, MB_ICONINFORMATION);
    Check(page, kind.check, false);
    return;
  }
  SetUploadSwitch(kind, dm, TRUE);
  Enable(page, kind.button, true);
}

// Existing-files modes as stored: 0 keeps and merges, 1 overwrites, 2 does neither. The two tick
// boxes act as a pair that can both be off but never both on.
void OnExistingFiles(HWND page, PropertySheetContext* context, int id) {
  QuorvaneDEVMODE* dm = context->WorkingDevMode;
  if (id == kKeepMerge) {
    if (Checked(page, kKeepMerge)) {
      UINT refusal = 0;
      // The preview window is tested before the cover page, so with both on only the preview
      // refusal is shown. In either case the tick is undone and nothing is stored.
      if (REG_GetPostPrintPreviewWindow(dm)) refusal = kMergeWithPreview;
      else if (REG_GetCoverPageEnableCoverPage(dm) != 0) refusal = kMergeWithCoverPage;
      if (refusal) {
        Say(context->ResourceLibrary, page, refusal, kMergeCaption, MB_ICONWARNING);
        Check(page, kKeepMerge, false);
        return;
      }
      // Merging turns off the per-job choice and turns on image appending and the merge window.
      // The per-job and overwrite boxes are unticked to match.
      DEVMODE_SetExistingFilesMode(dm, 0);
      DEVMODE_ClearSaveAsOptionEnabled(dm);
      DEVMODE_SetAppendImageEnabled(dm);
      DEVMODE_SetMergeWindowEnabled(dm);
      Check(page, kPerJob, false);
      Check(page, kOverwrite, false);
      // The panels are shown again because ShowFilenameOptions reads the new mode and flags when
      // it enables the controls.
      ShowFilenameOptions(page, PanelsOf(context), kFileGenerationPanels);
    } else {
      // Unticking merge leaves mode 2, neither merge nor overwrite.
      DEVMODE_SetExistingFilesMode(dm, 2);
    }
  } else if (Checked(page, kOverwrite)) {
    // Overwrite excludes merge, so the merge box is unticked, but the merge flags set earlier stay
    // as they are.
    DEVMODE_SetExistingFilesMode(dm, 1);
    Check(page, kKeepMerge, false);
  } else {
    DEVMODE_SetExistingFilesMode(dm, 2);
  }
  // Redrawn so the merge-window combo's enabled state follows the new mode (only mode 0 enables
  // it).
  ShowFileGenerationOptions(context, page, dm);
  ShowCustomSampleIfCustom(context);
}

// Unticking only clears the flag. Ticking forces mode 2 and unticks merge and overwrite, because
// the per-job choice excludes both.
void OnPerJobChoice(HWND page, PropertySheetContext* context) {
  QuorvaneDEVMODE* dm = context->WorkingDevMode;
  if (!Checked(page, kPerJob)) {
    DEVMODE_ClearSaveAsOptionEnabled(dm);
    return;
  }
  DEVMODE_SetSaveAsOptionEnabled(dm);
  DEVMODE_SetExistingFilesMode(dm, 2);
  Check(page, kKeepMerge, false);
  Check(page, kOverwrite, false);
  const DWORD method = DEVMODE_GetFileGenerationMethod(dm);
  // Methods 7, 8 and 9 do not go with the per-job choice. They are replaced by method 6 after the
  // warning; OnMethodChosen does the reverse and drops the per-job choice when 7–9 is picked.
  if (method == 7 || method == 8 || method == 9) {
    WarnPerJobChoice(context->ResourceLibrary);
    SwitchMethod(page, context, 6);
  }
}

// Method 3 takes the image file name as a plain fixed name (SetRegPathOrIniFile and
// ShowIniRegistryPanel), so a name still holding "<<" template text is emptied.
void EmptyTemplateFileName(QuorvaneDEVMODE* dm) {
  LPCWSTR name = DEVMODE_GetImageFileName(dm);
  if (name && std::u16string_view(name).find(u"<<") != std::u16string_view::npos) DEVMODE_SetImageFileName(dm, u"");
}

void OnMethodChosen(HWND page, PropertySheetContext* context) {
  QuorvaneDEVMODE* dm = context->WorkingDevMode;
  const DWORD method = GetSelectedFileGenerationMethod(page);
  if (method == 3) EmptyTemplateFileName(dm);
  // Method 7 gets back the template kept in context->ImageFileName when the stored name is empty,
  // for example after a switch to method 3 emptied it.
  if (method == 7) {
    LPCWSTR name = DEVMODE_GetImageFileName(dm);
    if ((!name || !name[0]) && context->ImageFileName[0]) DEVMODE_SetImageFileName(dm, context->ImageFileName);
  }
  // Here the new method wins over the per-job choice, which is cleared and unticked after the
  // warning.
  if ((method == 7 || method == 8 || method == 9) && DEVMODE_IsSaveAsOptionEnabled(dm)) {
    WarnPerJobChoice(context->ResourceLibrary);
    DEVMODE_ClearSaveAsOptionEnabled(dm);
    Check(page, kPerJob, false);
  }
  // Stored after the checks so that ShowFilenameOptions, which reads it from the record, sets up
  // the panel of the new method.
  DEVMODE_SetFileGenerationMethod(dm, method);
  ShowFilenameOptions(page, PanelsOf(context), kFileGenerationPanels);
}

// Returns whether the change state is to be brought up to date.
bool OnMergeWindowChosen(HWND page, PropertySheetContext* context) {
  QuorvaneDEVMODE* dm = context->WorkingDevMode;
  // Returns false for no selection, so the changed state is left alone.
  const LRESULT at = SendDlgItemMessageW(page, kMergeWindow, CB_GETCURSEL, 0, 0);
  if (at == CB_ERR) return false;
  const LRESULT data = SendDlgItemMessageW(page, kMergeWindow, CB_GETITEMDATA, static_cast<WPARAM>(at), 0);
  int encryption = 0;
  REG_GetPdfDocumentEncryption(dm, &encryption);
  // An encrypted document cannot be merged without the window that asks for its password.
  if (encryption != 0 && DEVMODE_GetExistingFilesMode(dm) == 0 && data == 0) {
    Say(context->ResourceLibrary, page, kEncryptedMerge, kEncryptedMergeCaption, MB_ICONWARNING);
    SetMergeEntry(page, 0);
    return false;
  }
  const DWORD method = DEVMODE_GetFileGenerationMethod(dm);
  // Showing the window (data 1) hides the "off" note and forces method 6 away from methods 0–2 and
  // 7–9. Going silent empties a template name and forces method 3.
  if (data != 0) {
    Show(page, kMergeWindowOff, false);
    DEVMODE_SetMergeWindowEnabled(dm);
    if (method == 0 || method == 1 || method == 2 || method == 7 || method == 8 || method == 9)
      SwitchMethod(page, context, 6);
  } else {
    EmptyTemplateFileName(dm);
    Show(page, kMergeWindowOff, true);
    DEVMODE_ClearMergeWindowEnabled(dm);
    SwitchMethod(page, context, 3);
  }
  ShowFileGenerationOptions(context, page, dm);
  return true;
}

// The typed folder is expanded first; if expansion does not succeed, the raw text (at most 259
// characters) is used as the start.
void BrowseOutputFolder(HWND page) {
  const std::u16string typed = ControlText(page, kOutputDir, kPathChars - 1);
  WCHAR path[kSettingsPathChars] = {};
  if (ExpandOutputPath(nullptr, typed.c_str(), path) != kPathExpanded) lstrcpynW(path, typed.c_str(), kPathChars);
  // Cancel returns no item list and leaves the edit unchanged.
  LPITEMIDLIST chosen = BrowseForFolder(page, path);
  if (!chosen) return;
  CoTaskMemFree(chosen);
  // Setting the edit text raises EN_CHANGE, which stores the folder through SetOutputDir in
  // OnCommand.
  if (path[0]) SetDlgItemTextW(page, kOutputDir, path);
}

// Returns whether the change state is to be brought up to date.
bool OnCommand(HWND page, PropertySheetContext* context, int id, int code) {
  QuorvaneDEVMODE* dm = context->WorkingDevMode;
  switch (id) {
    case kOutputDir:
      if (code != EN_CHANGE) return false;
      // Stores the folder as typed without validating it; MayLeave validates it later.
      SetOutputDir(page, context, FALSE);
      return true;
    case IDC_NAMECOMBO:
      if (code != CBN_SELCHANGE) return false;
      OnMethodChosen(page, context);
      return true;
    case kMergeWindow:
      if (code != CBN_SELCHANGE) return false;
      return OnMergeWindowChosen(page, context);
  }
  if (code != BN_CLICKED) return false;
  switch (id) {
    case kBrowse:
      BrowseOutputFolder(page);
      return true;
    // Turning the group file off also clears the delete-group-file flag and calls
    // DisableApplicationParameter with 2.
    case IDC_ENABLEGROUPFILE:
      if (Checked(page, IDC_ENABLEGROUPFILE)) {
        DEVMODE_ClearGroupFileDisabled(dm);
      } else {
        DEVMODE_SetGroupFileDisabled(dm);
        DEVMODE_ClearDeleteGroupFileEnabled(dm);
        DisableApplicationParameter(dm, 2);
      }
      ShowFileGenerationOptions(context, page, dm);
      return true;
    case IDC_DELETEGROUPFILE:
      Checked(page, id) ? DEVMODE_SetDeleteGroupFileEnabled(dm) : DEVMODE_ClearDeleteGroupFileEnabled(dm);
      ShowFileGenerationOptions(context, page, dm);
      return true;
    case IDC_SET_DIR_ON_CLIENT:
      SetUseOutputDirectoryFromClient(dm, Checked(page, id) ? TRUE : FALSE, context->NetworkConnection);
      ShowFileGenerationOptions(context, page, dm);
      return true;
    case kKeepMerge:
    case kOverwrite:
      OnExistingFiles(page, context, id);
      return true;
    case kPerJob:
      OnPerJobChoice(page, context);
      return true;
    case kEmail:
      // Ticking e-mail with incomplete settings unticks it again and opens the settings dialog.
      // False is returned because nothing was stored.
      if (Checked(page, kEmail) && !ValidateEmailSettings(context->ResourceLibrary, page, dm)) {
        Check(page, kEmail, false);
        ShowEmailSettingsDialog(context->ResourceLibrary, page, context->Printer, dm, FALSE);
        return false;
      }
      OnUploadSwitch(page, context, kEmailKind);
      return true;
    case kSharePoint:
      OnUploadSwitch(page, context, kSharePointKind);
      return true;
    case kFtp:
      OnUploadSwitch(page, context, kFtpKind);
      return true;
    case kHttp:
      OnUploadSwitch(page, context, kHttpKind);
      return true;
    case kDatabase:
      OnUploadSwitch(page, context, kDatabaseKind);
      return true;
    case kMFiles:
      OnUploadSwitch(page, context, kMFilesKind);
      return true;
    case kEmailButton:
      ShowEmailSettingsDialog(context->ResourceLibrary, page, context->Printer, dm, FALSE);
      return true;
    case kSharePointButton:
      // A dialog result of 5 turns SharePoint upload off and takes its controls back to off.
      if (ShowSharePointDialog(context->ResourceLibrary, page, dm, FALSE) == 5) {
        Check(page, kSharePoint, false);
        Enable(page, kSharePointButton, false);
        REG_SetSharePointUpload(dm, FALSE);
      }
      return true;
    case kFtpButton:
      ShowFtpConnectionListDialog(context->ResourceLibrary, page, dm, context->Printer);
      return true;
    case kHttpButton:
      RunHttpUtility(context->ResourceLibrary, page, dm);
      return true;
    case kDatabaseButton:
      RunDatabaseUtility(context->ResourceLibrary, page, dm);
      return true;
    case kMFilesButton:
      RunMFilesUtility(context->ResourceLibrary, page, dm);
      return true;
    case kTroubleshooting:
      ShowTroubleshootingDialog(context->ResourceLibrary, page, context->Printer, dm);
      return true;
  }
  return false;
}

// ---- The panels ----

HWND PageOfPanel(HWND panel) {
  HWND frame = GetParent(panel);
  return frame ? GetParent(frame) : nullptr;
}

// Null until KeepPanelContext has run, so the panel procedures ignore messages that come before
// WM_INITDIALOG.
PropertySheetContext* PanelContext(HWND panel) {
  return reinterpret_cast<PropertySheetContext*>(GetWindowLongPtrW(panel, DWLP_USER));
}

void UpdatePageOf(HWND panel, PropertySheetContext* context) { UpdatePageChangedState(PageOfPanel(panel), context); }

// Every panel keeps the context its creation parameter gives; the rest is its own.
PropertySheetContext* KeepPanelContext(HWND panel, LPARAM lParam) {
  auto* context = reinterpret_cast<PropertySheetContext*>(lParam);
  SetWindowLongPtrW(panel, DWLP_USER, lParam);
  return context;
}

INT_PTR CALLBACK PrefixAndExtensionPanelProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    PropertySheetContext* context = KeepPanelContext(panel, lParam);
    // The edit limits are set before ShowPrefixAndExtension puts the stored text in, so it obeys
    // them.
    SendDlgItemMessageW(panel, kExtension, EM_LIMITTEXT, kExtensionChars, 0);
    SendDlgItemMessageW(panel, kPrefix, EM_LIMITTEXT, kPrefixChars, 0);
    ShowPrefixAndExtension(panel, context);
    return TRUE;
  }
  PropertySheetContext* context = PanelContext(panel);
  if (!context) return FALSE;
  // Each time the panel becomes visible it reloads from the record, because another method may
  // have changed the shared fields meanwhile.
  if (message == WM_SHOWWINDOW && wParam) {
    ShowPrefixAndExtension(panel, context);
    return FALSE;
  }
  if (message != WM_COMMAND) return FALSE;
  const int id = LOWORD(wParam), code = HIWORD(wParam);
  if ((id == kPrefix || id == kExtension) && code == EN_CHANGE) {
    // Typing stores without validating; MayLeave calls SetPrefixOrExt again with validate on.
    SetPrefixOrExt(panel, context, id == kPrefix ? TRUE : FALSE, FALSE);
  } else if (id == kCustomExtension && code == BN_CLICKED) {
    QuorvaneDEVMODE* dm = context->WorkingDevMode;
    const bool on = Checked(panel, kCustomExtension);
    on ? DEVMODE_SetCustomExtensionEnabled(dm) : DEVMODE_ClearCustomExtensionEnabled(dm);
    Enable(panel, kExtensionLabel, on);
    Enable(panel, kExtension, on);
    // Turning the custom extension off puts back the format's default extension. Setting the edit
    // text then raises EN_CHANGE, which stores it unchecked because custom is off.
    if (!on) {
      DEVMODE_SetFileExtension(dm, GetDefaultExtension(dm));
      SetDlgItemTextW(panel, kExtension, DEVMODE_GetFileExtension(dm));
    }
  } else {
    return FALSE;
  }
  UpdatePageOf(panel, context);
  return TRUE;
}

INT_PTR CALLBACK IniRegistryPanelProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    PropertySheetContext* context = KeepPanelContext(panel, lParam);
    // The path edit serves the INI file, the registry key and the fixed name, depending on the
    // method.
    SendDlgItemMessageW(panel, kPath, EM_LIMITTEXT, kPathChars, 0);
    ShowIniRegistryPanel(panel, context);
    return TRUE;
  }
  PropertySheetContext* context = PanelContext(panel);
  if (!context) return FALSE;
  if (message == WM_SHOWWINDOW && wParam) {
    ShowIniRegistryPanel(panel, context);
    return FALSE;
  }
  if (message != WM_COMMAND) return FALSE;
  const int id = LOWORD(wParam), code = HIWORD(wParam);
  if (id == kPath && code == EN_CHANGE) {
    SetRegPathOrIniFile(panel, context, FALSE);
    UpdatePageOf(panel, context);
    return TRUE;
  }
  if (code != BN_CLICKED) return FALSE;
  // Choosing a file puts it in the edit, and that EN_CHANGE stores it and updates the page's
  // changed state.
  if (id == kChooseIni) ChooseNamingIniFile(panel, context->WorkingDevMode);
  else if (id == kEditIni) EditIniFile(panel, context->WorkingDevMode);
  else return FALSE;
  return TRUE;
}

// The bold font of the sample and its labels, one per process, made as the page first needs it.
HFONT BoldFont() {
  // Created once on the first call (15 units high, bold) and shared by every custom panel in the
  // process.
  static HFONT font = [] {
    LOGFONTW description{};
    description.lfHeight = 15;
    description.lfWeight = FW_BOLD;
    return CreateFontIndirectW(&description);
  }();
  return font;
}

INT_PTR CALLBACK CustomNamePanelProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    PropertySheetContext* context = KeepPanelContext(panel, lParam);
    SendDlgItemMessageW(panel, kPath, EM_LIMITTEXT, kPathChars, 0);
    // The custom panel shares the path edit id, but ShowIniRegistryPanel leaves that edit alone
    // for method 7.
    ShowIniRegistryPanel(panel, context);
    for (int id : {kSampleLabel, kSample, kSampleLabel2})
      SendDlgItemMessageW(panel, id, WM_SETFONT, reinterpret_cast<WPARAM>(BoldFont()), FALSE);
    return TRUE;
  }
  PropertySheetContext* context = PanelContext(panel);
  if (!context) return FALSE;
  if (message == WM_SHOWWINDOW && wParam) {
    ShowCustomSampleFileName(panel, context);
    return FALSE;
  }
  if (message != WM_COMMAND || LOWORD(wParam) != kBasicDialog || HIWORD(wParam) != BN_CLICKED) return FALSE;
  HWND page = PageOfPanel(panel);
  QuorvaneDEVMODE* dm = context->WorkingDevMode;
  // A result of 1 takes the template the dialog left in context->NameTemplate. It is stored in the
  // record and in context->ImageFileName, truncated to kSheetTextChars.
  if (ShowBasicFileGenerationDialog(panel, context) == 1) {
    const WCHAR* text = context->NameTemplate.templateText;
    DEVMODE_SetImageFileName(dm, text);
    lstrcpynW(context->ImageFileName, text, static_cast<int>(kSheetTextChars));
    const bool memory = IsMemoryOutput(dm);
    // With the directory read from an INI file, the page's folder controls are disabled. Otherwise
    // they follow memory output.
    if (!context->NameTemplate.readDirectoryFromIni) {
      DEVMODE_ClearReadDirectoryFromIniFileEnabled(dm);
      Enable(page, kOutputDir, !memory);
      Enable(page, kBrowse, !memory);
    } else {
      DEVMODE_SetReadDirectoryFromIniFileEnabled(dm);
      DEVMODE_SetIniFileName(dm, context->NameTemplate.iniFileName);
      Enable(page, kOutputDir, false);
      Enable(page, kBrowse, false);
    }
  }
  // On a network connection that does not take the folder from the client, the folder stays
  // disabled whatever the dialog chose.
  if (context->NetworkConnection && !GetUseOutputDirectoryFromClient(dm, context->NetworkConnection)) {
    Enable(page, kOutputDir, false);
    Enable(page, kBrowse, false);
  }
  // The sample is rebuilt and the changed state updated even when the dialog was cancelled.
  ShowCustomSampleFileName(panel, context);
  UpdatePageChangedState(page, context);
  return TRUE;
}

// (259 + 1) * 2 = 520 bytes gives RegText room for the edit's full 259-character limit.
void ShowRemoveText(HWND panel, PropertySheetContext* context) {
  const std::u16string text =
      RegText(REG_GetFileGenRemoveTextFromDocumentName, context->WorkingDevMode, (kRemoveTextChars + 1) * sizeof(WCHAR));
  // Showing the stored text again must not count as typing it.
  if (ControlText(panel, kRemoveText, kRemoveTextChars) != text) SetDlgItemTextW(panel, kRemoveText, text.c_str());
}

INT_PTR CALLBACK DocumentNamePanelProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    PropertySheetContext* context = KeepPanelContext(panel, lParam);
    SendDlgItemMessageW(panel, kRemoveText, EM_LIMITTEXT, kRemoveTextChars, 0);
    ShowRemoveText(panel, context);
    // Tooltips are made from this panel's own balloon set, separate from the page's kBalloons.
    CreatePageTooltips(u"IDD_FGEN_DOCUMENTNAME", panel, context);
    return TRUE;
  }
  // Every message after WM_INITDIALOG goes to the balloon forwarding first, before the context
  // check.
  ForwardCommandToBalloon(panel, message, wParam, lParam);
  PropertySheetContext* context = PanelContext(panel);
  if (!context) return FALSE;
  if (message == WM_SHOWWINDOW && wParam) {
    ShowRemoveText(panel, context);
    return FALSE;
  }
  if (message != WM_COMMAND || LOWORD(wParam) != kRemoveText || HIWORD(wParam) != EN_CHANGE) return FALSE;
  // Each change is stored at once, reading back up to the edit's 259-character limit.
  REG_SetFileGenRemoveTextFromDocumentName(context->WorkingDevMode,
                                           ControlText(panel, kRemoveText, kRemoveTextChars).c_str());
  UpdatePageOf(panel, context);
  return TRUE;
}

// The content-based panel has no controls to handle; it is only shown and hidden.
INT_PTR CALLBACK ContentBasedPanelProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

struct PanelRow {
  const char16_t* templateName;
  DLGPROC procedure;
};
// Row i is created into FileGenerationState[i], so the rows must follow the index constants that
// FileGenerationPanelOf and Panel use.
constexpr PanelRow kPanelRows[kFileGenerationPanels] = {
    {u"IDD_FGEN_PREFIXANDEXTENSION", PrefixAndExtensionPanelProc},
    {u"IDD_FGEN_INI_REGISTRY", IniRegistryPanelProc},
    {u"IDD_FGEN_CUSTOM", CustomNamePanelProc},
    {u"IDD_FGEN_DOCUMENTNAME", DocumentNamePanelProc},
    {u"IDD_FGEN_CONTENTBASED", ContentBasedPanelProc},
};

// ---- The page's life ----

BOOL InitPage(HWND page, LPARAM pageRecord) {
  // When no context is returned, no panels are created and the page stays empty.
  PropertySheetContext* context = BeginPageInit(page, pageRecord, kBalloons);
  if (!context) return TRUE;
  HWND frame = GetDlgItem(page, kFrame);
  // Each panel is a modeless child of the frame and gets the context as its creation parameter.
  for (int i = 0; i < kFileGenerationPanels; ++i)
    context->FileGenerationState[i] = CreateDialogParamW(context->ResourceLibrary, kPanelRows[i].templateName, frame,
                                                         kPanelRows[i].procedure, reinterpret_cast<LPARAM>(context));
  // Settings are shown only after all panels exist, since ShowFilenameOptions shows the one of the
  // stored method.
  ShowFileGenerationSettings(page, context, PanelsOf(context), kFileGenerationPanels);
  ShowFileGenerationOptions(context, page, context->WorkingDevMode);
  SendDlgItemMessageW(page, kOutputDir, EM_LIMITTEXT, kPathChars, 0);
  FinishPageInit(page, context);
  return TRUE;
}

// Leaving the page checks the typed names and folder, then a switched-on SharePoint upload.
bool MayLeave(HWND page, PropertySheetContext* context) {
  // A cancelled sheet leaves without any checks.
  if (context->Cancelled) return true;
  QuorvaneDEVMODE* dm = context->WorkingDevMode;
  // Name and folder checks apply only when a file is written: not read-only, not output in memory
  // and output file not disabled. The first failure keeps the user on the page.
  if (!context->ReadOnly && !IsMemoryOutput(dm) && !DEVMODE_IsOutputFileDisabled(dm)) {
    // Order: naming path, then output folder, then extension (prefix FALSE), then prefix. Each
    // failing check shows its own message and focuses its control.
    if (!SetRegPathOrIniFile(Panel(context, kPanelIniRegistry), context, TRUE)) return false;
    if (!SetOutputDir(page, context, TRUE)) return false;
    if (!SetPrefixOrExt(Panel(context, kPanelPrefixAndExtension), context, FALSE, TRUE)) return false;
    if (!SetPrefixOrExt(Panel(context, kPanelPrefixAndExtension), context, TRUE, TRUE)) return false;
  }
  // The SharePoint check runs even when the file checks were skipped.
  if (!context->ReadOnly && REG_GetSharePointUpload(dm) && !IsSharePointConfigured(dm)) {
    Say(context->ResourceLibrary, page, kSharePointIncomplete, kSharePointCaption, MB_ICONINFORMATION);
    return false;
  }
  return true;
}

void OnSetActive(HWND page, PropertySheetContext* context) {
  ShowFileGenerationSettings(page, context, PanelsOf(context), kFileGenerationPanels);
  // The timer starts only for a network connection or shared printer while FileGenerationFlag is
  // still 0, the flag OnSharingTimer sets once it warns.
  if ((context->NetworkConnection || context->SharedPrinter) && !context->FileGenerationFlag)
    SetTimer(page, kSharingTimer, kSharingTimerMs, nullptr);
}

// The sharing warning, once per sheet, when the output folder is each user's own profile.
void OnSharingTimer(HWND page, PropertySheetContext* context) {
  // Killed first so the warning runs once per activation however the checks below turn out.
  KillTimer(page, kSharingTimer);
  QuorvaneDEVMODE* dm = context->WorkingDevMode;
  if (context->FileGenerationFlag) return;
  // Only an output folder containing <<USERPROFILE>> calls for a warning.
  if (std::u16string_view(DEVMODE_GetOutputDirectory(dm)).find(u"<<USERPROFILE>>") == std::u16string_view::npos)
    return;
  UINT text = 0;
  // A client folder on a network connection gets one text; a local shared printer gets the other,
  // and only for an administrator. Any other case warns nothing and leaves the flag at 0.
  if (context->NetworkConnection && GetUseOutputDirectoryFromClient(dm, context->NetworkConnection))
    text = kSharingClient;
  else if (!context->NetworkConnection && context->SharedPrinter && IsUserAdmin())
    text = kSharingShared;
  if (!text) return;
  // Set before the message so that later activations of the same sheet do not start the timer
  // again.
  context->FileGenerationFlag = 1;
  ShowSuppressibleMessage(context->ResourceLibrary, dm, page, text, kSharingCaption, kSharingWarningValue);
}

}  // namespace

// ---- The page procedure ----

extern "C" INT_PTR CALLBACK FileGenerationDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  // Built once; commands are ignored on a read-only sheet, so no control change reaches the
  // record.
  static constexpr PageProcedure kProcedure{
      .init = InitPage,
      .helpTopic = kHelpTopic,
      .setActive = OnSetActive,
      .afterDefaults =
          [](HWND p, PropertySheetContext* c) {
            // After defaults are restored, everything is reloaded from the record, including the
            // combo and the panels.
            ShowFileGenerationSettings(p, c, PanelsOf(c), kFileGenerationPanels);
          },
      .mayLeave = MayLeave,
      .command = [](HWND p, PropertySheetContext* c, int id, int code) { return !c->ReadOnly && OnCommand(p, c, id, code); },
      .destroy = [](HWND, PropertySheetContext* c) {
        // Panels are destroyed and nulled so that any later ShowFilenameOptions call finds no
        // windows to show.
        for (HWND& panel : c->FileGenerationState) {
          if (panel) DestroyWindow(panel);
          panel = nullptr;
        }
      },
      .other = [](HWND p, PropertySheetContext* c, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
        // Only the sharing timer is handled here; every other extra message goes on to default
        // handling.
        if (message != WM_TIMER || wParam != kSharingTimer) return FALSE;
        OnSharingTimer(p, c);
        return TRUE;
      }};
  return RunPageProcedure(page, message, wParam, lParam, kProcedure);
}

// ---- Methods and their panels ----

int FileGenerationPanelOf(DWORD method) {
  // Method 0 uses the prefix and extension panel, 6 the document-name panel, 7 the custom panel
  // and 9 the content-based panel. Methods 1–5, 8 and any other code share the INI/registry panel.
  switch (method) {
    case 0: return kPanelPrefixAndExtension;
    case 6: return kPanelDocumentName;
    case 7: return kPanelCustom;
    case 9: return kPanelContentBased;
    default: return kPanelIniRegistry;
  }
}

BOOL IsFileGenerationMethodHidden(LPCWSTR methodText, LPCWSTR dataFile) {
  // Without a method text or data file the method is shown. Otherwise a value of 0 in the data
  // file hides it, and a missing value defaults to 1 and leaves it shown.
  if (!methodText || !methodText[0] || !dataFile || !dataFile[0]) return FALSE;
  return GetPrivateProfileIntW(u"UI FileName Generation Methods", methodText, 1, dataFile) == 0 ? TRUE : FALSE;
}

// Item data is the method code, so hidden methods leave gaps that the list position cannot show. A
// stored method that is hidden selects the first entry but stays stored.
void FillFileGenerationCombo(HWND page, PropertySheetContext* context, DWORD method) {
  if (!page || !context) return;
  SendDlgItemMessageW(page, IDC_NAMECOMBO, CB_RESETCONTENT, 0, 0);
  WCHAR dataFile[kPathChars] = {};
  // No printer or no data file gives an empty name, which makes every method visible.
  if (!context->Printer || !GetDataFile(context->Printer, dataFile, nullptr)) dataFile[0] = 0;
  for (DWORD m = 0; m < kFileGenerationMethods; ++m) {
    const std::u16string text = LoadText(context->ResourceLibrary, kMethodStrings[m], kMethodTextChars);
    if (IsFileGenerationMethodHidden(text.c_str(), dataFile)) continue;
    const LRESULT at = SendDlgItemMessageW(page, IDC_NAMECOMBO, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    if (at >= 0) SendDlgItemMessageW(page, IDC_NAMECOMBO, CB_SETITEMDATA, static_cast<WPARAM>(at), m);
  }
  if (!SelectFileGenerationMethod(page, method)) SendDlgItemMessageW(page, IDC_NAMECOMBO, CB_SETCURSEL, 0, 0);
}

DWORD GetSelectedFileGenerationMethod(HWND page) {
  const LRESULT at = SendDlgItemMessageW(page, IDC_NAMECOMBO, CB_GETCURSEL, 0, 0);
  // No selection or item data outside 0..kFileGenerationMethods-1 reads as method 0.
  if (at == CB_ERR) return 0;
  const LRESULT data = SendDlgItemMessageW(page, IDC_NAMECOMBO, CB_GETITEMDATA, static_cast<WPARAM>(at), 0);
  return data >= 0 && data < static_cast<LRESULT>(kFileGenerationMethods) ? static_cast<DWORD>(data) : 0;
}

BOOL SelectFileGenerationMethod(HWND page, DWORD method) {
  const LRESULT count = SendDlgItemMessageW(page, IDC_NAMECOMBO, CB_GETCOUNT, 0, 0);
  // Bounded by both the entry count and the method count; a method missing from the list returns
  // FALSE without changing the selection.
  for (LRESULT i = 0; i < count && i < static_cast<LRESULT>(kFileGenerationMethods); ++i)
    if (SendDlgItemMessageW(page, IDC_NAMECOMBO, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) ==
        static_cast<LRESULT>(method)) {
      SendDlgItemMessageW(page, IDC_NAMECOMBO, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
      return TRUE;
    }
  return FALSE;
}

void ShowFileGenerationSettings(HWND page, PropertySheetContext* context, HWND* panels, int count) {
  if (!page || !context) return;
  QuorvaneDEVMODE* dm = context->WorkingDevMode;
  const bool network = context->NetworkConnection != 0;
  int dontAskAgain = 0;
  // A nonzero save-as default 103 clears the per-job choice and takes the output folder from
  // save-as default text 0, when that text is set.
  if (REG_GetSaveAsDefaultInt(dm, 103, &dontAskAgain) && dontAskAgain != 0) {
    DEVMODE_ClearSaveAsOptionEnabled(dm);
    WCHAR folder[kPathChars] = {};
    DWORD size = sizeof folder;
    if (REG_GetSaveAsDefaultText(dm, 0, folder, &size) && folder[0]) DEVMODE_SetOutputDirectory(dm, folder);
  }
  FillFileGenerationCombo(page, context, DEVMODE_GetFileGenerationMethod(dm));
  // The client-folder box is enabled only when the Apply button is visible, there is no network
  // connection and the user is an administrator.
  const bool clientFolderAllowed = IsApplyButtonVisible(page, context) && !network && IsUserAdmin();
  Check(page, IDC_SET_DIR_ON_CLIENT, GetUseOutputDirectoryFromClient(dm, context->NetworkConnection) != FALSE);
  Enable(page, IDC_SET_DIR_ON_CLIENT, clientFolderAllowed);
  const bool group = !DEVMODE_IsGroupFileDisabled(dm);
  Check(page, IDC_ENABLEGROUPFILE, group);
  Enable(page, IDC_DELETEGROUPFILE, group);

  const bool memory = IsMemoryOutput(dm);
  const bool fileDisabled = DEVMODE_IsOutputFileDisabled(dm) != FALSE;
  // Uploads need a file being written or output in memory, and never work over a network
  // connection. The database also works when text is written or OCR is on.
  const bool available = (!fileDisabled || memory) && !network;
  const bool textToUpload = DEVMODE_IsWriteTextEnabled(dm) || REG_GetOcrEnabled(dm) != 0;
  for (const UploadKind* kind : {&kHttpKind, &kDatabaseKind, &kMFilesKind, &kSharePointKind, &kFtpKind}) {
    const bool usable = available || (kind == &kDatabaseKind && textToUpload && !network);
    // A switch stored as on but not usable is shown unticked, without changing the stored value.
    // Worked case: file output off, not in memory, OCR on, local: only the database upload stays
    // enabled.
    const bool on = usable && UploadSwitch(*kind, dm);
    Enable(page, kind->check, usable);
    Check(page, kind->check, on);
    Enable(page, kind->button, on);
  }

  // First enabled for output to a file; ShowFileGenerationOptions and ShowFilenameOptions then
  // disable what the method and mode exclude. For memory output, all of them are unticked and
  // disabled afterwards, so memory wins.
  constexpr int kOutputControls[] = {kPerJob, kKeepMerge, kOutputDir, kBrowse, kEmail, kOverwrite,
                                     kEmailButton, kMergeWindow, kNoMergeUtility, kNoMergeUtility2};
  if (!memory)
    for (int id : kOutputControls) Enable(page, id, true);
  ShowFileGenerationOptions(context, page, dm);
  ShowOutputDirectory(page, dm);
  ShowFilenameOptions(page, panels, count);
  if (memory) {
    for (int id : {kPerJob, IDC_DELETEGROUPFILE, kEmail}) Check(page, id, false);
    for (int id : kOutputControls) Enable(page, id, false);
  }

  // E-mail and the per-job choice are ticked from the record only when a file is written and there
  // is no network connection; otherwise they are unticked and disabled.
  if (!fileDisabled && !network) {
    Check(page, kEmail, REG_GetPostPrintSendInEmail(dm) != FALSE);
  } else {
    Check(page, kEmail, false);
    Enable(page, kEmail, false);
  }
  Enable(page, kEmailButton, Checked(page, kEmail));
  if (network) Enable(page, kTroubleshooting, false);
  if (!fileDisabled && !network) {
    Check(page, kPerJob, DEVMODE_IsSaveAsOptionEnabled(dm) != FALSE);
  } else {
    Check(page, kPerJob, false);
    Enable(page, kPerJob, false);
  }

  bool anyShown = false;
  // A kind whose display switch is off is disabled. The group and all six kinds are shown only
  // when at least one switch is on and there is no network connection.
  for (const UploadKind* kind : kUploadKinds) {
    if (IsUiTabsSwitchOn(dm, kind->displaySwitch, nullptr)) {
      anyShown = true;
      continue;
    }
    Enable(page, kind->check, false);
    Enable(page, kind->button, false);
  }
  const bool showGroup = anyShown && !network;
  Show(page, kUploadGroup, showGroup);
  for (const UploadKind* kind : kUploadKinds) {
    Show(page, kind->check, showGroup);
    Show(page, kind->button, showGroup);
  }
  // Done last so that none of the enable calls above can turn the folder back on for a server-side
  // folder.
  if (network && !GetUseOutputDirectoryFromClient(dm, context->NetworkConnection)) {
    Enable(page, kOutputDir, false);
    Enable(page, kBrowse, false);
  }
}

void ShowFileGenerationOptions(PropertySheetContext* context, HWND page, QuorvaneDEVMODE* dm) {
  if (!context || !page || !dm) return;
  const bool network = context->NetworkConnection != 0;
  const bool fromClient = GetUseOutputDirectoryFromClient(dm, context->NetworkConnection) != FALSE;
  Check(page, IDC_SET_DIR_ON_CLIENT, fromClient);
  // Only on a network connection do the two help balloons change text with the client-folder
  // choice.
  if (network) {
    SetBalloonText(context->ResourceLibrary, kClientFolderHelp, page, fromClient ? kHelpClientOn : kHelpClientOff);
    SetBalloonText(context->ResourceLibrary, kOutputFolderHelp, page, fromClient ? kHelpOutputFolderOn : kHelpOutputFolderOff);
  }
  Enable(page, IDC_SET_DIR_ON_CLIENT, IsApplyButtonVisible(page, context) && !network && IsUserAdmin());
  const bool group = !DEVMODE_IsGroupFileDisabled(dm);
  Check(page, IDC_ENABLEGROUPFILE, group);
  Enable(page, IDC_DELETEGROUPFILE, group);
  Check(page, IDC_DELETEGROUPFILE, DEVMODE_IsDeleteGroupFileEnabled(dm) != FALSE);

  // The combo is refilled on every call with the showing entry (data 1) and then the silent entry
  // (data 0); the selection is taken from the merge-window flag.
  SendDlgItemMessageW(page, kMergeWindow, CB_RESETCONTENT, 0, 0);
  for (auto [id, data] : {std::pair{kMergeShow, 1}, std::pair{kMergeSilent, 0}}) {
    const std::u16string text = LoadText(context->ResourceLibrary, id, kMergeEntryChars);
    const LRESULT at = SendDlgItemMessageW(page, kMergeWindow, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    if (at >= 0) SendDlgItemMessageW(page, kMergeWindow, CB_SETITEMDATA, static_cast<WPARAM>(at), data);
  }
  const bool mergeWindow = DEVMODE_IsMergeWindowEnabled(dm) != FALSE;
  SetMergeEntry(page, mergeWindow ? 0 : 1);

  const std::u16string utility = RegText(REG_GetFileGenMergeUtility, dm, kPathChars * 2);
  const DWORD attributes = utility.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(utility.c_str());
  // The utility counts as installed only when the stored path names something that exists and is
  // not a folder. Without it the two "no utility" notes replace the combo.
  const bool installed = attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
  Show(page, kNoMergeUtility, !installed);
  Show(page, kNoMergeUtility2, !installed);
  Show(page, kMergeWindow, installed);
  Show(page, kMergeWindowOff, installed && !mergeWindow);

  // Mode 0 ticks merge and enables the combo, except on a network connection where the window is
  // forced off. Mode 1 ticks overwrite. Any other mode ticks neither. Modes 1 and other both
  // disable the combo.
  switch (DEVMODE_GetExistingFilesMode(dm)) {
    case 0:
      Check(page, kKeepMerge, true);
      Check(page, kOverwrite, false);
      if (network) DisableMergeWindowChoice(page, dm);
      else Enable(page, kMergeWindow, true);
      break;
    case 1:
      Check(page, kKeepMerge, false);
      Check(page, kOverwrite, true);
      Enable(page, kMergeWindow, false);
      break;
    default:
      Check(page, kKeepMerge, false);
      Check(page, kOverwrite, false);
      Enable(page, kMergeWindow, false);
  }
}

void ShowFilenameOptions(HWND page, HWND* panels, int count) {
  // The context is taken from the page, so the panels argument can come from any caller.
  PropertySheetContext* context = GetPageContext(page);
  if (!context || !context->WorkingDevMode) return;
  QuorvaneDEVMODE* dm = context->WorkingDevMode;
  // Every panel is hidden first; a read-only sheet leaves them all hidden.
  for (int i = 0; panels && i < count; ++i)
    if (panels[i]) ShowWindow(panels[i], SW_HIDE);
  if (context->ReadOnly) return;
  const bool memory = IsMemoryOutput(dm);
  const bool appendable = IsAppendableFormat(DEVMODE_GetFileFormat(dm)) != FALSE;
  // Merging needs a format that can be appended to and no output in memory.
  const BOOL mergeable = appendable && !memory ? TRUE : FALSE;
  const DWORD method = DEVMODE_GetFileGenerationMethod(dm);
  const auto enableFolder = [&](bool on) {
    Enable(page, kOutputDir, on);
    Enable(page, kBrowse, on);
  };
  switch (method) {
    // Methods 0–2 cannot merge: merge controls are off, the mode is forced to 2 and overwrite is
    // disabled.
    case 0:
    case 1:
    case 2:
      EnableMergeControls(dm, page, FALSE, context);
      DEVMODE_SetExistingFilesMode(dm, 2);
      Check(page, kKeepMerge, false);
      Enable(page, kOverwrite, false);
      if (!memory) enableFolder(true);
      break;
    case 7:
      EnableMergeControls(dm, page, mergeable, context);
      // Method 7 copies the stored template into context->ImageFileName so that OnMethodChosen can
      // restore it later. The folder is disabled while the directory is read from an INI file.
      lstrcpynW(context->ImageFileName, DEVMODE_GetImageFileName(dm), static_cast<int>(kSheetTextChars));
      if (!memory) Enable(page, kOverwrite, true);
      enableFolder(!memory && !DEVMODE_IsReadDirectoryFromIniFileEnabled(dm));
      DisableMergeWindowChoice(page, dm);
      break;
    // Method 8 always disables the folder controls.
    case 8:
      EnableMergeControls(dm, page, mergeable, context);
      if (!memory) Enable(page, kOverwrite, true);
      enableFolder(false);
      DisableMergeWindowChoice(page, dm);
      break;
    default:
      EnableMergeControls(dm, page, mergeable, context);
      if (!memory) {
        Enable(page, kOverwrite, true);
        enableFolder(true);
      }
  }
  const int shown = FileGenerationPanelOf(method);
  if (panels && shown < count && panels[shown]) ShowWindow(panels[shown], SW_SHOW);
  // The frame is hidden and shown again, leaving it visible and redrawn after the panel change.
  Show(page, kFrame, false);
  Show(page, kFrame, true);
  // A network connection that does not take the folder from the client disables the folder
  // whatever the method allowed.
  if (context->NetworkConnection && !GetUseOutputDirectoryFromClient(dm, context->NetworkConnection)) enableFolder(false);
}

void EnableMergeControls(QuorvaneDEVMODE* dm, HWND page, BOOL enable, PropertySheetContext* context) {
  if (!dm || !page || !context) return;
  // The merge box, both "no utility" notes and the "off" note all follow the enable argument.
  for (int id : {kKeepMerge, kNoMergeUtility, kNoMergeUtility2, kMergeWindowOff}) Enable(page, id, enable != FALSE);
  // On a network connection or with output in memory, the merge-window choice is forced off.
  // Otherwise the combo is enabled only when merging is allowed and the mode is 0.
  if (context->NetworkConnection || IsMemoryOutput(dm)) DisableMergeWindowChoice(page, dm);
  else Enable(page, kMergeWindow, enable && DEVMODE_GetExistingFilesMode(dm) == 0);
}

void ShowOutputDirectory(HWND page, QuorvaneDEVMODE* dm) {
  if (!page || !dm) return;
  SetDlgItemTextW(page, kOutputDir, DEVMODE_GetOutputDirectory(dm));
}

BOOL SetOutputDir(HWND page, PropertySheetContext* context, BOOL validate) {
  if (!page || !context) return FALSE;
  QuorvaneDEVMODE* dm = context->WorkingDevMode;
  // Reads up to 259 characters. Without validate the text is stored as it stands, even when empty.
  const std::u16string text = ControlText(page, kOutputDir, kPathChars - 1);
  if (text.empty() && validate) {
    Say(context->ResourceLibrary, page, kNoOutputFolder, kCaptionCheck, MB_ICONWARNING);
    SetFocus(GetDlgItem(page, kOutputDir));
    return FALSE;
  }
  // On a network connection the folder is not checked on this machine but is stored as typed.
  if (!text.empty() && validate && !context->NetworkConnection &&
      !ValidateOutputFolder(text.c_str(), dm, page, context->ResourceLibrary, kOutputFolderUnusable,
                            kOutputFolderCaption)) {
    SetFocus(GetDlgItem(page, kOutputDir));
    return FALSE;
  }
  DEVMODE_SetOutputDirectory(dm, text.c_str());
  return TRUE;
}

NamingRegistryPath SplitNamingRegistryPath(LPCWSTR text) {
  struct Root {
    std::u16string_view name;
    HKEY key;
  };
  // Names are compared without case, and only at the start of the text.
  const Root roots[] = {{u"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE}, {u"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
                        {u"HKEY_CURRENT_USER", HKEY_CURRENT_USER},   {u"HKEY_USERS", HKEY_USERS},
                        {u"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG}, {u"HKEY_DYN_DATA", HKEY_DYN_DATA}};
  // No text gives HKEY_CURRENT_USER with an empty path.
  if (!text) return {HKEY_CURRENT_USER, u""};
  const std::u16string_view whole(text);
  // A root's name counts only where it starts the path: inside a path, or as the start of a
  // longer name, it is part of a key's name.
  for (const Root& root : roots) {
    if (whole.size() < root.name.size() || !winlayer::EqualNoCase(whole.substr(0, root.name.size()), root.name))
      continue;
    // "HKEY_USERS" alone gives HKEY_USERS with an empty path. "HKEY_CURRENT_USER\Software\A" gives
    // HKEY_CURRENT_USER and "Software\A". "HKEY_USERSX\A" matches no root and is taken whole under
    // HKEY_CURRENT_USER.
    if (whole.size() == root.name.size()) return {root.key, text + whole.size()};
    if (whole[root.name.size()] == u'\\') return {root.key, text + root.name.size() + 1};
  }
  return {HKEY_CURRENT_USER, text};
}

BOOL SetRegPathOrIniFile(HWND panel, PropertySheetContext* context, BOOL validate) {
  if (!panel || !context) return FALSE;
  QuorvaneDEVMODE* dm = context->WorkingDevMode;
  const std::u16string text = ControlText(panel, kPath, kPathChars - 1);
  const DWORD method = DEVMODE_GetFileGenerationMethod(dm);
  const auto refuse = [&](UINT textId) {
    Say(context->ResourceLibrary, panel, textId, kCaptionCheck, MB_ICONWARNING);
    SetFocus(GetDlgItem(panel, kPath));
    return FALSE;
  };
  BOOL result = TRUE;
  if (validate) {
    // INI methods 2, 5 and 8 need a file that opens for reading. Registry methods 1 and 4 need a
    // key that opens for reading. Fixed-name method 3 must have none of \*?|<>/:.
    if (method == 2 || method == 5 || method == 8) {
      HANDLE file = CreateFileW(text.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
      if (file == INVALID_HANDLE_VALUE) result = refuse(kIniMissing);
      else CloseHandle(file);
    } else if ((method == 1 || method == 4) && !text.empty()) {
      const NamingRegistryPath where = SplitNamingRegistryPath(text.c_str());
      HKEY key = nullptr;
      if (RegOpenKeyExW(where.root, where.path, 0, KEY_READ, &key) != ERROR_SUCCESS) result = refuse(kKeyMissing);
      else RegCloseKey(key);
    } else if (method == 3 && !text.empty()) {
      if (text.find_first_of(u"\\*?|<>/:") != std::u16string::npos) result = refuse(kBadFixedName);
    }
    // An empty path is refused for every method except 0, 6, 7 and 9, but only after any earlier
    // refusal, so at most one message is shown.
    if (result && text.empty() && method != 0 && method != 6 && method != 7 && method != 9)
      result = refuse(kNothingGiven);
  }
  // The text is stored even after a refusal; the result only decides whether the page can be left.
  // Registry and INI methods both copy it into the INI file name field as well.
  if (method == 1 || method == 4) {
    REG_SetFileGenRegKeyName(dm, text.c_str());
    DEVMODE_SetIniFileName(dm, text.c_str());
  } else if (method == 2 || method == 5 || method == 8) {
    REG_SetFileGenIniFileName(dm, text.c_str());
    DEVMODE_SetIniFileName(dm, text.c_str());
  } else if (method == 3) {
    DEVMODE_SetImageFileName(dm, text.c_str());
  }
  return result;
}

BOOL SetPrefixOrExt(HWND panel, PropertySheetContext* context, BOOL prefix, BOOL validate) {
  if (!panel || !context) return FALSE;
  QuorvaneDEVMODE* dm = context->WorkingDevMode;
  // Only method 0 uses a prefix and extension; for other methods nothing is read or stored.
  if (DEVMODE_GetFileGenerationMethod(dm) != 0) return TRUE;
  const int id = prefix ? kPrefix : kExtension;
  const std::u16string text = ControlText(panel, id, kExtensionKeptChars);
  // While the custom extension is off, the extension is stored without the length check.
  if (!prefix && !DEVMODE_IsCustomExtensionEnabled(dm)) {
    DEVMODE_SetFileExtension(dm, text.c_str());
    return TRUE;
  }
  // Worked case: the extension "jpeg2" has 5 characters, which is more than 4, so it is refused
  // with validate on and not stored.
  if (validate && text.size() > kExtensionChars) {
    Say(context->ResourceLibrary, panel, kExtensionTooLong, kExtensionCaption, MB_ICONWARNING);
    SetFocus(GetDlgItem(panel, id));
    return FALSE;
  }
  prefix ? DEVMODE_SetFileNamePrefix(dm, text.c_str()) : DEVMODE_SetFileExtension(dm, text.c_str());
  return TRUE;
}

void ShowPrefixAndExtension(HWND panel, PropertySheetContext* context) {
  if (!panel || !context) return;
  QuorvaneDEVMODE* dm = context->WorkingDevMode;
  const bool custom = DEVMODE_IsCustomExtensionEnabled(dm) != FALSE;
  Enable(panel, kExtension, custom);
  Enable(panel, kExtensionLabel, custom);
  Check(panel, kCustomExtension, custom);
  // Each text is kept before it is shown: showing one stores it at once through EN_CHANGE.
  const std::u16string prefix = DEVMODE_GetFileNamePrefix(dm);
  // A missing extension is shown as empty.
  LPCWSTR stored = DEVMODE_GetFileExtension(dm);
  const std::u16string extension = stored ? stored : u"";
  SetDlgItemTextW(panel, kPrefix, prefix.c_str());
  SetDlgItemTextW(panel, kExtension, extension.c_str());
}

void ShowIniRegistryPanel(HWND panel, PropertySheetContext* context) {
  if (!panel || !context) return;
  QuorvaneDEVMODE* dm = context->WorkingDevMode;
  std::u16string iniFile = RegText(REG_GetFileGenIniFileName, dm, kPathChars * 2);
  // Without a stored INI file, the printer's data file is shown. Without a stored key, the default
  // registry path is shown.
  if (iniFile.empty()) {
    WCHAR dataFile[kPathChars] = {};
    if (context->Printer && GetDataFile(context->Printer, dataFile, nullptr)) iniFile = dataFile;
  }
  std::u16string registryPath = RegText(REG_GetFileGenRegKeyName, dm, kPathChars * 2);
  if (registryPath.empty()) registryPath = kDefaultRegistryPath;
  const DWORD method = DEVMODE_GetFileGenerationMethod(dm);
  UINT label = kLabelRegistry;
  std::u16string text = registryPath;
  bool iniButtons = false;
  // The INI methods get the INI label, the file and the choose and edit buttons. Method 3 gets the
  // fixed-name label and the image file name. All others get the registry label and path.
  if (method == 2 || method == 5 || method == 8) {
    label = kLabelIni;
    text = iniFile;
    iniButtons = true;
  } else if (method == 3) {
    label = kLabelFixedName;
    LPCWSTR name = DEVMODE_GetImageFileName(dm);
    text = name ? name : u"";
  }
  SetDlgItemTextW(panel, kPathLabel, LoadText(context->ResourceLibrary, label, kMethodTextChars).c_str());
  // Only the panel of the method stores what it shows; the custom panel shows it alone.
  if (method != 7) SetDlgItemTextW(panel, kPath, text.c_str());
  Show(panel, kChooseIni, iniButtons);
  Show(panel, kEditIni, iniButtons);
}

void ChooseNamingIniFile(HWND panel, QuorvaneDEVMODE* dm) {
  if (!dm) return;
  WCHAR file[kPathChars] = {};
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof(ofn);
  ofn.hwndOwner = panel;
  ofn.lpstrFilter = u"All files (*.*)\0*.*\0INI Files (*.ini)\0*.ini\0";
  // Filter index 2 opens on the INI filter. The file must exist; cancel stores nothing.
  ofn.nFilterIndex = 2;
  ofn.lpstrFile = file;
  ofn.nMaxFile = kPathChars;
  ofn.lpstrTitle = u"Choose INI File";
  ofn.Flags = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
  if (!GetOpenFileNameW(&ofn)) return;
  DEVMODE_SetIniFileName(dm, file);
  SetDlgItemTextW(panel, kPath, file);
}

void EditIniFile(HWND panel, QuorvaneDEVMODE* dm) {
  if (!dm) return;
  LPCWSTR file = DEVMODE_GetIniFileName(dm);
  // ShellExecuteW reports success with a value above 32; when "open" fails, "edit" is tried once
  // and its result is not checked.
  const auto opened = [](HINSTANCE result) { return reinterpret_cast<INT_PTR>(result) > 32; };
  if (opened(ShellExecuteW(panel, u"open", file, nullptr, nullptr, SW_SHOWNORMAL))) return;
  ShellExecuteW(panel, u"edit", file, nullptr, nullptr, SW_SHOWNORMAL);
}

void ShowCustomSampleFileName(HWND panel, PropertySheetContext* context) {
  if (!panel || !context) return;
  QuorvaneDEVMODE* dm = context->WorkingDevMode;
  FileNameTemplate& name = context->NameTemplate;
  // The order matters: extension, template and default template are set before ParseTemplate, and
  // the INI settings and sample numbers before the sample is built.
  name.SetOriginalExtension(GetDefaultExtension(dm));
  LPCWSTR field = DEVMODE_GetImageFileName(dm);
  name.SetTemplate(field ? field : u"");
  name.SetDefaultTemplate(LoadText(context->ResourceLibrary, 283, 516).c_str());
  name.ParseTemplate();
  name.readDirectoryFromIni = DEVMODE_IsReadDirectoryFromIniFileEnabled(dm) ? 1 : 0;
  name.SetIniFileName(DEVMODE_GetIniFileName(dm));
  PrepareSampleNumbers(context);
  WCHAR sample[kPathChars] = {};
  name.BuildSampleFileName(sample, kPathChars);
  SetDlgItemTextW(panel, kSample, sample);
}

BOOL IsSharePointConfigured(QuorvaneDEVMODE* dm) {
  if (!dm) return FALSE;
  constexpr DWORD kBytes = kPathChars * 2;
  // SharePoint counts as set up only when the server, user, directory and password are all
  // nonempty.
  return !RegText(REG_GetSharePointServer, dm, kBytes).empty() && !RegText(REG_GetSharePointUser, dm, kBytes).empty() &&
                 !RegText(REG_GetSharePointDirectory, dm, kBytes).empty() &&
                 !RegText(REG_GetSharePointPass, dm, kBytes).empty()
             ? TRUE
             : FALSE;
}

// ---- E-mail settings ----

BOOL ValidateEmailSettings(HMODULE resources, HWND owner, QuorvaneDEVMODE* dm) {
  // Returns at the first failure after showing its message, so only one problem is reported per
  // call.
  if (!dm) return FALSE;
  const auto fail = [&](UINT text) {
    Say(resources, owner, text, kEmailCaption, MB_ICONWARNING, kEmailCaptionChars);
    return FALSE;
  };
  constexpr DWORD kBytes = kPathChars * 2;
  // Server, port, sender, user and password are required only while the sender client is set.
  if (REG_GetEmailSenderClient(dm)) {
    if (RegText(REG_GetEmailSmtpServer, dm, kBytes).empty()) return fail(kNoServer);
    const std::u16string port = RegText(REG_GetEmailSmtpPort, dm, kBytes);
    if (port.empty()) return fail(kNoPort);
    // A port past the last one is taken as the last one; the stored text is set right.
    if (IsIntegerText(port.c_str())) {
      long long number = 0;
      for (char16_t c : port) {
        if (c < u'0' || c > u'9') continue;
        number = number * 10 + (c - u'0');
        if (number > kMaxPort) break;
      }
      if (number > kMaxPort) REG_SetEmailSmtpPort(dm, u"65535");
    }
    const std::u16string sender = RegText(REG_GetEmailSmtpSenderEmail, dm, kBytes);
    if (sender.empty()) return fail(kNoSender);
    if (!IsValidEmailAddress(sender.c_str())) return fail(kBadAddress);
    if (RegText(REG_GetEmailSmtpUserName, dm, kBytes).empty()) return fail(kNoUser);
    if (RegText(REG_GetEmailSmtpPassword, dm, kBytes).empty()) return fail(kNoPassword);
  }
  bool anyAddress = false;
  // Each of To, Cc and Bcc is read with room for 1025 characters. Any one that is set must be a
  // valid address list.
  for (auto getter : {REG_GetEmailTo, REG_GetEmailCc, REG_GetEmailBcc}) {
    const std::u16string list = RegText(getter, dm, kAddressListChars * sizeof(WCHAR));
    if (list.empty()) continue;
    anyAddress = true;
    if (!IsValidEmailAddressList(list.c_str())) return fail(kBadAddress);
  }
  // A silent send has nobody to ask for an address, so one must be given.
  if (REG_GetEmailSendSilently(dm) && !anyAddress && !REG_GetEmailAskForAddress(dm) &&
      !REG_GetEmailContentBasedEmail(dm) && !REG_GetEmailSimpleContentBasedEmail(dm))
    return fail(kNoAddress);
  // Logging folders must be set and usable; ValidateOutputFolder shows its own message on failure.
  if (REG_GetEmailLoggingEnabled(dm)) {
    const std::u16string folder = RegText(REG_GetEmailLoggingDirectory, dm, kBytes);
    if (folder.empty()) return fail(kNoLogFolder);
    if (!ValidateOutputFolder(folder.c_str(), dm, owner, resources, kLogFolderUnusable, kEmailCaption)) return FALSE;
  }
  if (REG_GetEmailAuditLoggingEnabled(dm)) {
    const std::u16string folder = RegText(REG_GetEmailAuditLoggingDirectory, dm, kBytes);
    if (folder.empty()) {
      fail(kNoLogFolder);
      // With a missing audit folder, focus moves to the owner's audit folder control when the
      // owner has one.
      if (HWND control = owner ? GetDlgItem(owner, kAuditFolderControl) : nullptr) SetFocus(control);
      return FALSE;
    }
    if (!ValidateOutputFolder(folder.c_str(), dm, owner, resources, kLogFolderUnusable, kEmailCaption)) return FALSE;
  }
  return TRUE;
}

// ---- Troubleshooting ----

namespace {

// Lives on ShowTroubleshootingDialog's stack for the whole modal dialog, and is reached through
// DWLP_USER.
struct TroubleshootingBlock {
  HMODULE resources;
  HANDLE printer;
  QuorvaneDEVMODE* devmode;
};

INT_PTR CALLBACK TroubleshootingDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* block = reinterpret_cast<TroubleshootingBlock*>(lParam);
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    CenterDialog(dialog);
    const bool on = REG_GetTroubleshootingDebugLoggingEnable(block->devmode) != 0;
    Check(dialog, kDebugLog, on);
    // The folder controls follow the logging tick from the start.
    EnableDebugLoggingControls(dialog, on ? TRUE : FALSE);
    const std::u16string folder = RegText(REG_GetTroubleshootingDebugLoggingDirectory, block->devmode, kDebugFolderBytes);
    if (!folder.empty()) SetDlgItemTextW(dialog, kDebugFolder, folder.c_str());
    SendDlgItemMessageW(dialog, kDebugFolder, EM_LIMITTEXT, kDebugFolderChars, 0);
    drvui::SetHelpIcon(dialog, block->resources);
    return TRUE;
  }
  // Messages before WM_INITDIALOG find no block and are left to default handling.
  auto* block = reinterpret_cast<TroubleshootingBlock*>(GetWindowLongPtrW(dialog, DWLP_USER));
  if (!block) return FALSE;
  switch (message) {
    case WM_DESTROY:
      drvui::DropHelpIcon(dialog);
      return FALSE;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
      // Mouse messages go to the help icon with the troubleshooting topic; the icon is dropped on
      // WM_DESTROY.
      return drvui::HelpIconMouse(dialog, message, lParam, block->printer, kTroubleshootingTopic) ? TRUE : FALSE;
    case WM_COMMAND:
      break;
    default:
      return FALSE;
  }
  switch (LOWORD(wParam)) {
    case kDebugLog:
      EnableDebugLoggingControls(dialog, Checked(dialog, kDebugLog) ? TRUE : FALSE);
      return TRUE;
    case kDebugBrowse: {
      WCHAR folder[kPathChars] = {};
      // Browsing starts from the printer's common "Logs" folder, not from the typed text; cancel
      // leaves the edit unchanged.
      GetPrinterCommonAppDataFolder(u"Logs", folder, kPathChars, block->devmode, TRUE);
      if (LPITEMIDLIST chosen = BrowseForFolder(dialog, folder)) {
        CoTaskMemFree(chosen);
        if (folder[0]) SetDlgItemTextW(dialog, kDebugFolder, folder);
      }
      return TRUE;
    }
    case IDOK: {
      const bool on = Checked(dialog, kDebugLog);
      const std::u16string folder = ControlText(dialog, kDebugFolder, kDebugFolderReadChars - 1);
      // The folder is checked only while logging is on. Any refusal keeps the dialog open with the
      // folder focused.
      if (on) {
        bool refused = false;
        if (folder.empty()) {
          Say(block->resources, dialog, kNoDebugFolder, kDebugCaption, MB_ICONWARNING);
          refused = true;
        } else {
          refused = !ValidateOutputFolder(folder.c_str(), block->devmode, dialog, block->resources,
                                          kDebugFolderUnusable, kDebugCaption);
        }
        if (refused) {
          SetFocus(GetDlgItem(dialog, kDebugFolder));
          return TRUE;
        }
      }
      // Turning logging off stores only the switch, so the stored directory stays for the next
      // time it is turned on.
      REG_SetTroubleshootingDebugLoggingEnable(block->devmode, on ? 1 : 0);
      if (on) REG_SetTroubleshootingDebugLoggingDirectory(block->devmode, folder.c_str());
      // OK ends with 1 and cancel with 2; the record changes only on OK.
      EndDialog(dialog, 1);
      return TRUE;
    }
    case IDCANCEL:
      EndDialog(dialog, 2);
      return TRUE;
  }
  return FALSE;
}

}  // namespace

// Does nothing without an owner or a record. The dialog is modal, so the block stays valid until
// it returns.
void ShowTroubleshootingDialog(HMODULE resources, HWND owner, HANDLE printer, QuorvaneDEVMODE* devmode) {
  if (!owner || !devmode) return;
  TroubleshootingBlock block{resources, printer, devmode};
  DialogBoxParamW(resources, u"TROUBLESHOOTING_DIALOG", owner, TroubleshootingDlgProc, reinterpret_cast<LPARAM>(&block));
}
