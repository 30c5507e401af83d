// The Start application page: whether and how a program is started around each job, the ordered
// parameters on its command line, what is opened after printing, and the cover page.
#include "sheet/start_app_page.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include <drvui/cover_pages.h>
#include <drvui/services.h>
#include <drvui/utilities.h>
#include <settings/job_handover.h>
#include <settings/settings.h>
#include <win/commdlg.h>
#include <win/prsht.h>

#include "sheet/property_sheet.h"
#include "sheet/sheet_services.h"
#include "sheet/sheet_controls.h"

namespace {

// Control identifiers of the page's template. kPassed and kNotPassed are the two list boxes; each
// entry in them carries its parameter code as item data. kUp and kDown get icon images in
// InitPage, and the destroy handler frees them.
constexpr int kStartOn = 1047, kPath = 1048, kBrowse = 1037, kBefore = 1041, kAfter = 1042, kMode2 = 1043,
              kNormal = 1044, kMinimized = 1045, kHidden = 1046, kMessaging = 1033, kPassParameters = 1052,
              kPassed = 1130, kNotPassed = 1131, kUp = 1138, kDown = 1139, kAdd = 1262, kAddAll = 1263,
              kRemove = 1264, kRemoveAll = 1265, kCustom = 1171, kCustomLabel = 1306, kOpenFolder = 1233,
              kViewer = 1255, kLeafscope = 1256, kCoverPage = 1235, kCoverPageDialog = 1302;

constexpr int kHelpTopic = 6;
// The template name handed to BeginPageInit for the page's help balloons.
constexpr const WCHAR* kBalloons = u"STARTAPP_DIALOG";
// Used as the path edit box's text limit, and as the size of the buffer ChooseApplicationFile
// fills.
constexpr DWORD kPathChars = 260;
constexpr DWORD kCustomChars = 8192;
constexpr DWORD kCoverPageBytes = 520;
constexpr DWORD kMessageChars = 1024;
constexpr DWORD kCaptionChars = 256;
constexpr int kUpIcon = 116, kDownIcon = 117, kArrowIconSize = 16;

// The code whose name is "Custom Parameter" (index 7 below). The custom edit box and its label are
// enabled only while this code holds a position.
constexpr DWORD kCodeCustom = 7;
// Indexed by parameter code. Code 0 ("NONE") marks an empty position and never appears in either
// list; the lists show codes 1 up to kStartAppParameterCodes - 1.
constexpr const char16_t* kParameterNames[kStartAppParameterCodes] = {
    u"NONE",           u"Document Name", u"Group Filename",     u"Printer Name",      u"Number of Pages",
    u"Multipage",      u"Orientation",   u"Custom Parameter",   u"Output Filename",   u"User Name",
    u"Computer Name",  u"Timestamp",     u"First Bates Number", u"Last Bates Number", u"Number of Copies",
    u"Database Index"};

// Texts refusing a parameter. EnableApplicationParameter passes the texts of kRefusedInMode2 and
// kRefusedBeforePrinting to wsprintfW as formats, with the parameter's name as the argument.
constexpr UINT kParametersCaption = 539, kRefusedBeforePrinting = 540, kRefusedInMode2 = 541,
               kRefusedWithoutBates = 710, kRefusedWithoutGroupFile = 711, kRefusedWithoutDatabase = 807;
// The reason shown under 461 for each result of ExpandOutputPath.
constexpr UINT kPathCaption = 460, kPathRefused = 461, kPathEmptyExpansion = 465, kPathVariableMissingText = 228,
               kPathVariableUnreadableText = 227, kPathNotUsableText = 229, kPathNotAbsoluteText = 230,
               kPathOtherText = 464;
// Captions and texts for SetApplication's file check after the path has expanded.
constexpr UINT kFileCaption = 87, kNoFileGiven = 199, kFileMissingGoOn = 21;
// Captions and texts for switching the cover page on, in the order SwitchCoverPageOn tests them.
constexpr UINT kCoverCaption = 785, kCoverBeforePrintingWithPreview = 881, kCoverNeedsMultipage = 863,
               kCoverWithMerging = 859, kCoverWithEncryption = 861, kCoverNeedsNetFramework = 797,
               kCoverNoneChosen = 784, kCoverFileMissing = 783, kCoverFileDoesNotFit = 868;

using drvui_internal::Check;
using drvui_internal::Checked;
using drvui_internal::Enable;

// The buffer is zero-filled and one longer than LoadStringW may write. A string the library lacks
// therefore yields an empty text instead of garbage.
std::u16string LoadText(HMODULE resources, UINT id, DWORD chars) {
  std::vector<WCHAR> text(chars + 1, 0);
  LoadStringW(resources, id, text.data(), static_cast<int>(chars));
  return text.data();
}

// The caption comes from the resource library and the text is given ready-made. Returns
// MessageBoxW's result, so SetApplication can test it for IDYES when the style is MB_YESNO.
int Say(PropertySheetContext* context, HWND page, const std::u16string& text, UINT captionId, UINT style) {
  const std::u16string caption = LoadText(context->ResourceLibrary, captionId, kCaptionChars);
  return MessageBoxW(page, text.c_str(), caption.c_str(), style);
}

// The code stored at a position of the ordered command line; 0 means the position is empty.
DWORD ParameterAt(const QuorvaneDEVMODE* dm, DWORD position) {
  return DEVMODE_GetStartApplicationParameterOrder(dm, position);
}

// The selection of a list and the code its entry carries; false without a selection.
bool SelectedCode(HWND page, int list, int* index, DWORD* code) {
  // LB_ERR means no entry is selected, so the Add, Remove, Up and Down buttons do nothing.
  const LRESULT at = SendDlgItemMessageW(page, list, LB_GETCURSEL, 0, 0);
  if (at == LB_ERR) return false;
  *index = static_cast<int>(at);
  *code = static_cast<DWORD>(SendDlgItemMessageW(page, list, LB_GETITEMDATA, static_cast<WPARAM>(at), 0));
  return true;
}

// The first code is read before position a is overwritten; otherwise both positions would end up
// holding b's code.
void SwapPositions(QuorvaneDEVMODE* dm, DWORD a, DWORD b) {
  const DWORD first = ParameterAt(dm, a);
  DEVMODE_SetStartApplicationParameterOrder(dm, a, ParameterAt(dm, b));
  DEVMODE_SetStartApplicationParameterOrder(dm, b, first);
}

// Refresh redraws only the switches and enabled states. FullRefresh also rebuilds both parameter
// lists, and it is needed whenever the parameter order has changed.
void Refresh(HWND page, PropertySheetContext* context) { ShowStartAppSettings(page, context, context->WorkingDevMode); }
void FullRefresh(HWND page, PropertySheetContext* context) {
  ShowStartAppSettings(page, context, context->WorkingDevMode);
  ShowParameterListOptions(page, context->WorkingDevMode);
}

// The buffer holds chars + 1 WCHARs, so at most chars characters are read.
std::u16string ControlText(HWND page, int id, DWORD chars) {
  std::vector<WCHAR> text(chars + 1, 0);
  GetDlgItemTextW(page, id, text.data(), static_cast<int>(chars + 1));
  return text.data();
}

// The cover page's default file is looked at when the switch goes on; a missing or unfitting
// one opens the cover-page dialog, and the switch stays on only when that dialog ends with OK.
void SwitchCoverPageOn(HWND page, PropertySheetContext* context) {
  // Refusals are tested in this order: Multipage off, existing-files mode 0, PDF encryption, then
  // a missing .NET Framework 4. Only the last uses an information icon. On a refusal the stored
  // switch is left as it was.
  QuorvaneDEVMODE* dm = context->WorkingDevMode;
  UINT refusal = 0, icon = MB_ICONWARNING;
  if (!DEVMODE_IsMultipageImageEnabled(dm)) refusal = kCoverNeedsMultipage;
  else if (DEVMODE_GetExistingFilesMode(dm) == 0) refusal = kCoverWithMerging;
  else {
    int encryption = 0;
    REG_GetPdfDocumentEncryption(dm, &encryption);
    if (encryption != 0) refusal = kCoverWithEncryption;
    else if (!IsNetFramework4Installed()) {
      refusal = kCoverNeedsNetFramework;
      icon = MB_ICONINFORMATION;
    }
  }
  if (refusal) {
    Say(context, page, LoadText(context->ResourceLibrary, refusal, kMessageChars), kCoverCaption, icon);
    Check(page, kCoverPage, false);
    return;
  }
  // The switch is stored as on before the default file is looked at. Only a cancelled cover-page
  // dialog turns it back off.
  REG_SetCoverPageEnableCoverPage(dm, 1);
  // kCoverPageBytes of 520 gives 260 WCHARs. The size passed is 518 bytes, which always leaves the
  // last WCHAR as a terminator.
  WCHAR cover[kCoverPageBytes / sizeof(WCHAR)] = {};
  DWORD size = sizeof(cover) - sizeof(WCHAR);
  // A failed read counts as no cover page chosen.
  if (!REG_GetCoverPageDefaultCoverPage(dm, cover, &size)) cover[0] = 0;
  UINT problem = 0;
  icon = MB_ICONINFORMATION;
  if (!cover[0]) problem = kCoverNoneChosen;
  else if (GetFileAttributesW(cover) == INVALID_FILE_ATTRIBUTES) problem = kCoverFileMissing;
  else if (!IsCoverPageCompatibleWithFormat(DEVMODE_GetFileFormat(dm), cover)) {
    problem = kCoverFileDoesNotFit;
    icon = MB_ICONWARNING;
  }
  // A default file that exists and fits the file format keeps the switch on without any message.
  if (!problem) return;
  Say(context, page, LoadText(context->ResourceLibrary, problem, kMessageChars), kCoverCaption, icon);
  // OnCommand's Refresh afterwards re-reads the stored switch and unticks the box if the dialog
  // turned it off.
  if (!ShowCoverPageFillerDialog(context->ResourceLibrary, page, dm, context->Printer))
    REG_SetCoverPageEnableCoverPage(dm, 0);
}

// Returns whether the change state is to be brought up to date.
bool OnCommand(HWND page, PropertySheetContext* context, int id, int code) {
  QuorvaneDEVMODE* dm = context->WorkingDevMode;
  // Each keystroke stores the path without checking it, because validate is FALSE. The check runs
  // only when the page is left (MayLeave).
  if (id == kPath) {
    if (code != EN_CHANGE) return false;
    SetApplication(page, context, FALSE);
    return true;
  }
  if (id == kCustom) {
    if (code != EN_CHANGE) return false;
    // The custom text is stored on every change, read up to the edit limit of kCustomChars.
    SetStartAppCustomParameter(dm, ControlText(page, kCustom, kCustomChars).c_str());
    return true;
  }
  if (code != BN_CLICKED) return false;
  int index = 0;
  DWORD selected = 0;
  switch (id) {
    case kStartOn:
      Checked(page, id) ? DEVMODE_SetStartApplicationEnabled(dm) : DEVMODE_ClearStartApplicationEnabled(dm);
      Refresh(page, context);
      // Focus moves to the path box, which the refresh has just enabled or disabled.
      SetFocus(GetDlgItem(page, kPath));
      return true;
    case kBrowse:
      ChooseApplicationFile(page, dm);
      return true;
    // Before printing, Number of Pages (4) and Last Bates Number (13) are dropped, because
    // ApplicationParameterRefusal refuses both in this mode.
    case kBefore:
      DEVMODE_ClearStartApplicationMode2(dm);
      DEVMODE_SetStartBeforePrint(dm);
      for (DWORD c : {4u, 13u}) DisableApplicationParameter(dm, c);
      FullRefresh(page, context);
      return true;
    case kAfter:
      DEVMODE_ClearStartApplicationMode2(dm);
      DEVMODE_ClearStartBeforePrint(dm);
      Refresh(page, context);
      return true;
    // Mode 2 sets the before-print bit as well. ShowStartAppSettings tests mode 2 first, so only
    // the mode-2 button shows as ticked. Codes 1, 4, 8, 2 and 13 are dropped, since the refusal
    // rules reject each of them in mode 2.
    case kMode2:
      DEVMODE_SetStartBeforePrint(dm);
      DEVMODE_SetStartApplicationMode2(dm);
      for (DWORD c : {1u, 4u, 8u, 2u, 13u}) DisableApplicationParameter(dm, c);
      FullRefresh(page, context);
      return true;
    // Exactly one of the three window-state flags is left set: the one clicked.
    case kNormal:
    case kMinimized:
    case kHidden:
      id == kNormal ? DEVMODE_SetStartNormal(dm) : DEVMODE_ClearStartNormal(dm);
      id == kMinimized ? DEVMODE_SetStartMinimized(dm) : DEVMODE_ClearStartMinimized(dm);
      id == kHidden ? DEVMODE_SetStartHidden(dm) : DEVMODE_ClearStartHidden(dm);
      Refresh(page, context);
      return true;
    case kMessaging:
      Checked(page, id) ? DEVMODE_SetMessagingInterfaceEnabled(dm) : DEVMODE_ClearMessagingInterfaceEnabled(dm);
      Refresh(page, context);
      return true;
    case kPassParameters:
      Checked(page, id) ? DEVMODE_SetPassParametersEnabled(dm) : DEVMODE_ClearPassParametersEnabled(dm);
      Refresh(page, context);
      return true;
    case kAdd:
      // With no selection in the not-passed list, nothing changes. A refused code shows its
      // message, and the order stays as it was.
      if (!SelectedCode(page, kNotPassed, &index, &selected)) return false;
      EnableApplicationParameter(context, page, dm, selected);
      FullRefresh(page, context);
      return true;
    case kAddAll:
      // Each code is tried in turn. Every refused code shows its own message, and codes that find
      // no free position are skipped silently.
      for (DWORD c = 1; c < kStartAppParameterCodes; ++c) EnableApplicationParameter(context, page, dm, c);
      FullRefresh(page, context);
      return true;
    case kRemove:
      if (!SelectedCode(page, kPassed, &index, &selected)) return false;
      DisableApplicationParameter(dm, selected);
      FullRefresh(page, context);
      return true;
    case kRemoveAll:
      for (DWORD c = 1; c < kStartAppParameterCodes; ++c) DisableApplicationParameter(dm, c);
      FullRefresh(page, context);
      return true;
    case kUp:
    case kDown: {
      // The list index is used as the position. This holds because the list is built in position
      // order, and EnableApplicationParameter and DisableApplicationParameter keep the filled
      // positions contiguous from 0. Example: Up on index 0 gives other = -1, which is ignored.
      if (!SelectedCode(page, kPassed, &index, &selected)) return false;
      const auto count = static_cast<int>(SendDlgItemMessageW(page, kPassed, LB_GETCOUNT, 0, 0));
      const int other = id == kUp ? index - 1 : index + 1;
      if (other < 0 || other >= count) return false;
      SwapPositions(dm, static_cast<DWORD>(index), static_cast<DWORD>(other));
      ShowParameterListOptions(page, dm);
      // Only the lists are rebuilt here. ShowParameterListOptions restores the old index, so the
      // selection is then moved to follow the entry that moved.
      SendDlgItemMessageW(page, kPassed, LB_SETCURSEL, static_cast<WPARAM>(other), 0);
      return true;
    }
    case kOpenFolder:
      REG_SetPostPrintOpenOutputFolder(dm, Checked(page, id) ? TRUE : FALSE);
      Refresh(page, context);
      return true;
    case kViewer:
      REG_SetPostPrintViewInDefaultViewer(dm, Checked(page, id) ? TRUE : FALSE);
      Refresh(page, context);
      return true;
    case kLeafscope:
      // Opening Leafscope also turns the memory image on. ShowStartAppSettings then unticks and
      // disables the open-folder and viewer boxes, since no output file is written.
      if (Checked(page, id)) {
        REG_SetPostPrintOpenLeafscope(dm, TRUE);
        DEVMODE_SetMemoryImageEnabled(dm);
      } else {
        REG_SetPostPrintOpenLeafscope(dm, FALSE);
        DEVMODE_ClearMemoryImageEnabled(dm);
      }
      Refresh(page, context);
      return true;
    case kCoverPage:
      // Filling the cover page in before printing would wait behind the preview window.
      if (REG_GetPostPrintPreviewWindow(dm) && REG_GetCoverPageStartBeforePrinting(dm) != 0) {
        Say(context, page, LoadText(context->ResourceLibrary, kCoverBeforePrintingWithPreview, kMessageChars),
            kCoverCaption, MB_ICONWARNING);
        Check(page, kCoverPage, false);
        return true;
      }
      // Unticking only clears the stored switch. Ticking goes through SwitchCoverPageOn's checks.
      if (!Checked(page, id)) REG_SetCoverPageEnableCoverPage(dm, 0);
      else SwitchCoverPageOn(page, context);
      Refresh(page, context);
      return true;
    case kCoverPageDialog:
      // The page is refreshed whatever the dialog returns.
      ShowCoverPageFillerDialog(context->ResourceLibrary, page, dm, context->Printer);
      Refresh(page, context);
      return true;
  }
  return false;
}

BOOL InitPage(HWND page, LPARAM pageRecord) {
  PropertySheetContext* context = BeginPageInit(page, pageRecord, kBalloons);
  // No context means no further setup is done, but the message still counts as handled.
  if (!context) return TRUE;
  // An icon that fails to load leaves its button without an image. The destroy handler frees only
  // icons that were set.
  for (auto [button, icon] : {std::pair{kUp, kUpIcon}, std::pair{kDown, kDownIcon}})
    if (HANDLE image = LoadImageW(context->ResourceLibrary, MAKEINTRESOURCEW(icon), IMAGE_ICON, kArrowIconSize,
                                  kArrowIconSize, 0))
      SendDlgItemMessageW(page, button, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(image));
  ShowStartApplicationPage(page, context);
  // The path as first shown becomes the last accepted one, so leaving the page without editing the
  // path skips the check in MayLeave.
  const std::u16string path = ControlText(page, kPath, kPathChars - 1);
  lstrcpynW(context->StartAppText, path.c_str(), static_cast<int>(kSheetTextChars));
  SendDlgItemMessageW(page, kPath, EM_LIMITTEXT, kPathChars, 0);
  SendDlgItemMessageW(page, kCustom, EM_LIMITTEXT, kCustomChars, 0);
  FinishPageInit(page, context);
  return TRUE;
}

// Leaving the page checks a path the user changed; the one last accepted passes as it is.
bool MayLeave(HWND page, PropertySheetContext* context) {
  // Cancelling the sheet leaves without checking the path.
  if (context->Cancelled) return true;
  const std::u16string path = ControlText(page, kPath, kPathChars - 1);
  // An unchanged path (compared ignoring case) passes as it is. An empty path is always checked
  // again, although SetApplication lets it pass while starting is switched off.
  if (!path.empty() && lstrcmpiW(path.c_str(), context->StartAppText) == 0) return true;
  if (!SetApplication(page, context, TRUE)) return false;
  // The path just accepted becomes the one later visits compare against.
  lstrcpynW(context->StartAppText, path.c_str(), static_cast<int>(kSheetTextChars));
  return true;
}

}  // namespace

// A code outside the table gives nullptr.
LPCWSTR StartAppParameterName(DWORD code) {
  return code < kStartAppParameterCodes ? kParameterNames[code] : nullptr;
}

extern "C" INT_PTR CALLBACK StartAppDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  // A static table of handlers that RunPageProcedure dispatches the page's messages to.
  static constexpr PageProcedure kProcedure{
      .init = InitPage,
      .helpTopic = kHelpTopic,
      .setActive = ShowStartApplicationPage,
      .mayLeave = MayLeave,
      .command = OnCommand,
      .destroy = [](HWND p, PropertySheetContext*) {
        // BM_GETIMAGE returns the icons InitPage set, which are destroyed here together with the
        // page.
        for (int button : {kUp, kDown})
          if (auto icon = reinterpret_cast<HICON>(SendDlgItemMessageW(p, button, BM_GETIMAGE, IMAGE_ICON, 0)))
            DestroyIcon(icon);
      }};
  return RunPageProcedure(page, message, wParam, lParam, kProcedure);
}

// Shows the path, then the switches, then rebuilds the lists. Rebuilding the lists may also drop
// parameters that the current settings refuse.
void ShowStartApplicationPage(HWND page, PropertySheetContext* context) {
  if (!page || !context) return;
  ShowApplicationPath(page, context->WorkingDevMode);
  ShowStartAppSettings(page, context, context->WorkingDevMode);
  ShowParameterListOptions(page, context->WorkingDevMode);
}

void ShowApplicationPath(HWND page, QuorvaneDEVMODE* devmode) {
  if (!devmode) return;
  // Setting the text sends EN_CHANGE, which stores the same path again.
  SetDlgItemTextW(page, kPath, DEVMODE_GetApplicationPath(devmode));
}

void ShowStartAppSettings(HWND page, PropertySheetContext* context, QuorvaneDEVMODE* dm) {
  if (!page || !context || !dm) return;
  const bool start = DEVMODE_IsStartApplicationEnabled(dm) != FALSE;
  Check(page, kStartOn, start);
  Check(page, kMessaging, DEVMODE_IsMessagingInterfaceEnabled(dm) != FALSE);
  const bool pass = DEVMODE_IsPassParametersEnabled(dm) != FALSE;
  Check(page, kPassParameters, pass);
  // The parameter controls are usable only while both starting and passing parameters are switched
  // on.
  EnableParameterControls(page, pass && start ? TRUE : FALSE, dm);
  // Mode 2 is tested first, because it is stored together with the before-print bit.
  if (DEVMODE_IsStartApplicationMode2(dm)) {
    Check(page, kBefore, false);
    Check(page, kAfter, false);
    Check(page, kMode2, true);
  } else {
    Check(page, kMode2, false);
    const bool before = DEVMODE_IsStartBeforePrint(dm) != FALSE;
    Check(page, kBefore, before);
    Check(page, kAfter, !before);
  }
  Check(page, kNormal, DEVMODE_IsStartNormal(dm) != FALSE);
  Check(page, kMinimized, DEVMODE_IsStartMinimized(dm) != FALSE);
  Check(page, kHidden, DEVMODE_IsStartHidden(dm) != FALSE);
  // Switching starting off disables these controls. The messaging box and the parameter controls
  // are handled separately above.
  for (int id : {kPath, kBrowse, kBefore, kAfter, kMode2, kNormal, kMinimized, kHidden, kPassParameters})
    Enable(page, id, start);

  SendDlgItemMessageW(page, kCustom, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
  DWORD size = 0;
  // The first call passes no buffer so that only the byte size is reported.
  GetStartAppCustomParameter(dm, nullptr, &size);
  // Two extra WCHARs give room for a terminator. Example: 10 bytes gives 5 + 2 = 7 WCHARs, offered
  // as 14 bytes.
  std::vector<WCHAR> custom(size / sizeof(WCHAR) + 2, 0);
  DWORD bytes = static_cast<DWORD>(custom.size() * sizeof(WCHAR));
  if (!GetStartAppCustomParameter(dm, custom.data(), &bytes)) custom[0] = 0;
  // The shown text is cut to kCustomChars characters, the same length ControlText reads, so an
  // unchanged text compares equal.
  if (custom.size() > kCustomChars) custom[kCustomChars] = 0;
  // Showing the stored text again must not count as typing it.
  if (ControlText(page, kCustom, kCustomChars) != custom.data()) SetDlgItemTextW(page, kCustom, custom.data());

  // Opening the folder or a viewer needs an output file: no memory image, and an output file that
  // is not disabled.
  const bool withFile = !DEVMODE_IsMemoryImageEnabled(dm) && !DEVMODE_IsOutputFileDisabled(dm);
  Check(page, kOpenFolder, withFile && REG_GetPostPrintOpenOutputFolder(dm));
  Check(page, kViewer, withFile && REG_GetPostPrintViewInDefaultViewer(dm));
  Enable(page, kOpenFolder, withFile);
  Enable(page, kViewer, withFile);

  const DWORD format = DEVMODE_GetFileFormat(dm);
  // When the cover-page switch is hidden by the UI switch or by the format, the box is unticked
  // and disabled, but the stored setting is left unchanged.
  if (IsUiTabsSwitchOn(dm, u"Display Cover Page Filler", nullptr) && IsCoverPageFormat(format)) {
    const bool cover = REG_GetCoverPageEnableCoverPage(dm) != 0;
    Enable(page, kCoverPage, true);
    Check(page, kCoverPage, cover);
    Enable(page, kCoverPageDialog, cover);
  } else {
    Check(page, kCoverPage, false);
    Enable(page, kCoverPage, false);
    Enable(page, kCoverPageDialog, false);
  }
  // The same applies to Leafscope: the stored setting stays as it is when the box is unavailable.
  if (IsLeafscopeVersionSupported() && IsLeafscopeFormat(format)) {
    Enable(page, kLeafscope, true);
    Check(page, kLeafscope, REG_GetPostPrintOpenLeafscope(dm) != FALSE);
  } else {
    Check(page, kLeafscope, false);
    Enable(page, kLeafscope, false);
  }
  // Showing the settings again must not undo a read-only sheet's disabled controls.
  if (context->ReadOnly)
    for (HWND child = GetWindow(page, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) EnableWindow(child, FALSE);
}

// The custom box follows both the enable argument and whether code 7 currently holds a position.
void EnableParameterControls(HWND page, BOOL enable, const QuorvaneDEVMODE* devmode) {
  for (int id : {kPassed, kNotPassed, kUp, kDown, kAdd, kAddAll, kRemove, kRemoveAll}) Enable(page, id, enable != FALSE);
  const bool custom = enable && !IsApplicationParameterUnused(devmode, kCodeCustom);
  Enable(page, kCustom, custom);
  Enable(page, kCustomLabel, custom);
}

// This changes the record as well: Bates codes 12 and 13 are dropped while Bates numbering is off,
// and Group Filename (2) is dropped while the group file is disabled.
void ShowParameterListOptions(HWND page, QuorvaneDEVMODE* dm) {
  if (!page || !dm) return;
  if (!DEVMODE_IsBatesNumberingEnabled(dm)) {
    DisableApplicationParameter(dm, 12);
    DisableApplicationParameter(dm, 13);
  }
  if (DEVMODE_IsGroupFileDisabled(dm)) DisableApplicationParameter(dm, 2);
  const bool custom = !IsApplicationParameterUnused(dm, kCodeCustom);
  Enable(page, kCustom, custom);
  Enable(page, kCustomLabel, custom);
  // Selections are remembered by index and set again after the rebuild. LB_ERR (-1) passed back to
  // LB_SETCURSEL leaves the list with no selection.
  const LRESULT passedAt = SendDlgItemMessageW(page, kPassed, LB_GETCURSEL, 0, 0);
  const LRESULT notPassedAt = SendDlgItemMessageW(page, kNotPassed, LB_GETCURSEL, 0, 0);
  const auto add = [&](int list, DWORD code) {
    // Negative results (LB_ERR, LB_ERRSPACE) get no item data.
    const LRESULT at = SendDlgItemMessageW(page, list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kParameterNames[code]));
    if (at >= 0) SendDlgItemMessageW(page, list, LB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(code));
  };
  SendDlgItemMessageW(page, kPassed, LB_RESETCONTENT, 0, 0);
  SendDlgItemMessageW(page, kNotPassed, LB_RESETCONTENT, 0, 0);
  // The passed list follows position order, skipping empty positions and codes outside the table.
  for (DWORD position = 0; position < kStartAppParameterPositions; ++position) {
    const DWORD code = ParameterAt(dm, position);
    if (code >= 1 && code < kStartAppParameterCodes) add(kPassed, code);
  }
  // The not-passed list follows code order.
  for (DWORD code = 1; code < kStartAppParameterCodes; ++code)
    if (IsApplicationParameterUnused(dm, code)) add(kNotPassed, code);
  SendDlgItemMessageW(page, kPassed, LB_SETCURSEL, static_cast<WPARAM>(passedAt), 0);
  SendDlgItemMessageW(page, kNotPassed, LB_SETCURSEL, static_cast<WPARAM>(notPassedAt), 0);
}

// TRUE when no position holds the code.
BOOL IsApplicationParameterUnused(const QuorvaneDEVMODE* devmode, DWORD code) {
  for (DWORD position = 0; position < kStartAppParameterPositions; ++position)
    if (ParameterAt(devmode, position) == code) return FALSE;
  return TRUE;
}

// The first matching rule wins. Example: code 13 while printing before the job gives
// kRefusedBeforePrinting even when Bates numbering is also off.
UINT ApplicationParameterRefusal(const QuorvaneDEVMODE* dm, DWORD code) {
  const bool mode2 = DEVMODE_IsStartApplicationMode2(dm) != FALSE;
  const bool before = DEVMODE_IsStartBeforePrint(dm) != FALSE;
  if ((code == 1 || code == 2 || code == 8) && mode2) return kRefusedInMode2;
  if ((code == 4 || code == 13 || code == 15) && (before || mode2)) return kRefusedBeforePrinting;
  if ((code == 12 || code == 13) && !DEVMODE_IsBatesNumberingEnabled(dm)) return kRefusedWithoutBates;
  if (code == 2 && DEVMODE_IsGroupFileDisabled(dm)) return kRefusedWithoutGroupFile;
  if (code == 15) {
    BOOL database = FALSE;
    // Code 15 needs the database-upload setting to be read successfully and to be on.
    if (!REG_GetPostPrintDatabaseUpload(dm, &database) || !database) return kRefusedWithoutDatabase;
  }
  return 0;
}

BOOL EnableApplicationParameter(PropertySheetContext* context, HWND page, QuorvaneDEVMODE* dm, DWORD code) {
  // Codes outside 1..kStartAppParameterCodes-1 are refused without a message.
  if (!dm || code < 1 || code >= kStartAppParameterCodes) return FALSE;
  // A code that already holds a position counts as added, and no message is shown.
  if (!IsApplicationParameterUnused(dm, code)) return TRUE;
  if (const UINT refusal = ApplicationParameterRefusal(dm, code)) {
    // Without a context the refusal is silent; only FALSE reports it.
    if (context) {
      std::u16string text = LoadText(context->ResourceLibrary, refusal, kMessageChars);
      if (refusal == kRefusedInMode2 || refusal == kRefusedBeforePrinting) {
        WCHAR formatted[kMessageChars] = {};
        wsprintfW(formatted, text.c_str(), kParameterNames[code]);
        text = formatted;
      }
      Say(context, page, text, kParametersCaption, MB_ICONWARNING);
    }
    return FALSE;
  }
  // The code takes the first empty position. When every position is filled, FALSE is returned
  // without a message.
  for (DWORD position = 0; position < kStartAppParameterPositions; ++position)
    if (ParameterAt(dm, position) == 0) {
      DEVMODE_SetStartApplicationParameterOrder(dm, position, code);
      return TRUE;
    }
  return FALSE;
}

BOOL DisableApplicationParameter(QuorvaneDEVMODE* dm, DWORD code) {
  // A missing record counts as success.
  if (!dm) return TRUE;
  for (DWORD position = 0; position < kStartAppParameterPositions;) {
    if (ParameterAt(dm, position) != code) {
      ++position;
      continue;
    }
    // Later positions move up by one and the last one empties. position does not advance, so the
    // code moved into it is tested next and every copy is removed. Example: [3,5,3,0] minus 3
    // becomes [5,3,0,0] and then [5,0,0,0].
    for (DWORD later = position; later + 1 < kStartAppParameterPositions; ++later)
      DEVMODE_SetStartApplicationParameterOrder(dm, later, ParameterAt(dm, later + 1));
    DEVMODE_SetStartApplicationParameterOrder(dm, kStartAppParameterPositions - 1, 0);
    // A code of 0 moved up into this position is looked at again; a gap never holds the code.
    if (code == 0) break;
  }
  return TRUE;
}

BOOL SetApplication(HWND page, PropertySheetContext* context, BOOL validate) {
  if (!context) return FALSE;
  QuorvaneDEVMODE* dm = context->WorkingDevMode;
  // While starting is switched off, nothing is checked or stored.
  if (!DEVMODE_IsStartApplicationEnabled(dm)) return TRUE;
  const std::u16string typed = ControlText(page, kPath, kPathChars - 1);
  if (validate) {
    WCHAR expanded[kSettingsPathChars] = {};
    // Only kPathExpanded passes. A result of 0 has its own text, and every other result is shown
    // as text 461 followed by its reason.
    const int result = ExpandOutputPath(dm, typed.c_str(), expanded);
    if (result != kPathExpanded) {
      std::u16string text;
      if (result == 0) {
        text = LoadText(context->ResourceLibrary, kPathEmptyExpansion, kMessageChars);
      } else {
        const UINT reason = result == kPathVariableMissing     ? kPathVariableMissingText
                            : result == kPathVariableUnreadable ? kPathVariableUnreadableText
                            : result == kPathBracketsBroken || result == kPathForbiddenCharacter ? kPathNotUsableText
                            : result == kPathNotAbsolute ? kPathNotAbsoluteText
                                                         : kPathOtherText;
        text = LoadText(context->ResourceLibrary, kPathRefused, kMessageChars) + u"\r\n\r\n" +
               LoadText(context->ResourceLibrary, reason, kMessageChars);
      }
      Say(context, page, text, kPathCaption, MB_ICONWARNING);
      SetFocus(GetDlgItem(page, kPath));
      return FALSE;
    }
    // The expanded path is opened for reading only to test that the file exists.
    HANDLE file = CreateFileW(expanded, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
    } else if (typed.empty()) {
      Say(context, page, LoadText(context->ResourceLibrary, kNoFileGiven, kMessageChars), kFileCaption,
          MB_ICONINFORMATION);
      return FALSE;
    } else if (Say(context, page, LoadText(context->ResourceLibrary, kFileMissingGoOn, kMessageChars), kFileCaption,
                   MB_ICONQUESTION | MB_YESNO) != IDYES) {
      SetFocus(GetDlgItem(page, kPath));
      return FALSE;
    }
  }
  // The text as typed is stored, not its expansion.
  DEVMODE_SetApplicationPath(dm, typed.c_str());
  return TRUE;
}

void ChooseApplicationFile(HWND page, QuorvaneDEVMODE* devmode) {
  if (!devmode) return;
  WCHAR file[kPathChars] = {};
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof(ofn);
  ofn.hwndOwner = page;
  ofn.lpstrFilter = u"All files (*.*)\0*.*\0Applications (*.exe)\0*.EXE\0";
  // Index 2 preselects the Applications (*.exe) filter.
  ofn.nFilterIndex = 2;
  ofn.lpstrFile = file;
  ofn.nMaxFile = kPathChars;
  ofn.lpstrInitialDir = u"c:\\";
  ofn.lpstrTitle = u"Choose application to start";
  ofn.Flags = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
  BOOL chosen = GetOpenFileNameW(&ofn);
  // A failure reported as an invalid file name opens the dialog once more.
  if (!chosen && CommDlgExtendedError() == FNERR_INVALIDFILENAME) {
    file[0] = 0;
    chosen = GetOpenFileNameW(&ofn);
  }
  if (!chosen) return;
  DEVMODE_SetApplicationPath(devmode, file);
  // Setting the box's text sends EN_CHANGE, which stores the same path again through
  // SetApplication.
  SetDlgItemTextW(page, kPath, file);
}
