// The redirect-printing options of the Save As dialog: which printers, the log, scaling and
// copies, kept as the remembered Save As defaults from which the job's options are copied.
#include <drvui/message_boxes.h>
#include <drvui/print_dialogs.h>

#include "help_icon.h"
#include "sheet/redirect_page.h"

#include <algorithm>
#include <string>
#include <vector>

#include <settings/registry_settings.h>
#include <settings/saveas_options.h>
#include <win/commctrl.h>
#include <win/winspool.h>

namespace {

using drvui_internal::AllListRows;
using drvui_internal::ListRowText;
using drvui_internal::SelectedListRows;

constexpr int kHelpTopic = 18;
constexpr int kAvailableList = 1226;
constexpr int kMoveToChosen = 1227;
constexpr int kChosenList = 1228;
constexpr int kMoveBack = 1229;
constexpr int kLogEnabled = 1249;
constexpr int kLogPath = 1256;
constexpr int kLogBrowse = 1257;
constexpr int kLogLabel = 1259;
constexpr int kScaleFit = 1308;
constexpr int kScaleOther = 1309;
constexpr int kUseCopies = 1666;
constexpr int kCopies = 1667;
constexpr int kCopiesSpin = 1668;
constexpr int kCollate = 1669;
constexpr int kPrintAsBitmap = 1670;
constexpr int kPromptTheUser = 1785;

constexpr DWORD kPathChars = 260;
// Three digits suffice for kMaxCopies, 999.
constexpr int kCopiesChars = 3;
constexpr int kSpinMin = 1;
// The spin buttons step only within 1 to 100, while typed values up to 999 are kept.
constexpr int kSpinMax = 100;
constexpr int kMinCopies = 1;
constexpr int kMaxCopies = 999;

constexpr UINT kTextChooseAPrinter = 197;
constexpr UINT kTextEnterLogPath = 231;
constexpr UINT kCaptionLog = 87;
constexpr UINT kTextLogUnusable = 452;
constexpr UINT kCaptionLogUnusable = 451;
constexpr UINT kTextCollate = 509;
constexpr UINT kTextDoNotCollate = 510;
constexpr const WCHAR* kInformationCaption = u"Quorvane Printer Driver";

// The remembered default numbers of these options.
constexpr int kOptLogFile = 14;
constexpr int kOptLogEnabled = 15;
constexpr int kOptScalingMode = 95;
constexpr int kOptUseCopies = 96;
constexpr int kOptCopies = 97;
constexpr int kOptCollate = 98;
constexpr int kOptPrintAsBitmap = 104;

// With index below 0 reads the plain default, else the indexed one; found tells a missing default
// from an empty one.
std::u16string DefaultText(const QuorvaneDEVMODE* dm, int number, bool* found, int index = -1) {
  WCHAR buffer[kPathChars] = {};
  DWORD size = sizeof(buffer);
  const BOOL ok = index < 0 ? REG_GetSaveAsDefaultText(dm, number, buffer, &size)
                            : REG_GetSaveAsDefaultTextIndexed(dm, number, buffer, &size, index);
  *found = ok != FALSE;
  return ok ? std::u16string(buffer) : std::u16string();
}

// A remembered "Yes"/"No", else the printer's switch.
bool DefaultSwitch(const QuorvaneDEVMODE* dm, int number, BOOL (*printer)(const QuorvaneDEVMODE*)) {
  bool found = false;
  const std::u16string text = DefaultText(dm, number, &found);
  // The printer's own switch is used only when nothing is remembered.
  if (!found) return printer(dm) != FALSE;
  // Any remembered text other than "yes" in any case counts as off, e.g. "No" or "true" gives
  // false.
  return lstrcmpiW(text.c_str(), u"yes") == 0;
}

// A remembered number, else the printer's.
int DefaultNumber(const QuorvaneDEVMODE* dm, int number, int printerValue) {
  int value = printerValue;
  REG_GetSaveAsDefaultInt(dm, number, &value);
  return value;
}

int PrinterNumber(BOOL (*getter)(const QuorvaneDEVMODE*, int*), const QuorvaneDEVMODE* dm) {
  // Starts at 0 and ignores the getter's result, so a failing getter gives 0.
  int value = 0;
  getter(dm, &value);
  return value;
}

void Enable(HWND dialog, std::initializer_list<int> controls, bool on) {
  for (int id : controls) EnableWindow(GetDlgItem(dialog, id), on ? TRUE : FALSE);
}

bool Checked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

// Copies the selected rows' texts into the target list, then deletes them from the source.
void MoveSelected(HWND dialog, int from, int to, int button) {
  HWND source = GetDlgItem(dialog, from), target = GetDlgItem(dialog, to);
  std::vector<int> rows = SelectedListRows(source);
  for (int row : rows) {
    const std::u16string text = ListRowText(source, row);
    // The user's default printer keeps its place at the top of the available printers.
    const bool first = to == kAvailableList && lstrcmpiW(text.c_str(), kRedirectDefaultPrinterDisplay) == 0;
    // LB_INSERTSTRING at index 0 puts the default printer first; every other row is added with
    // LB_ADDSTRING.
    SendMessageW(target, first ? LB_INSERTSTRING : LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
  // From the last row up, so that the earlier rows keep their numbers.
  std::sort(rows.rbegin(), rows.rend());
  for (int row : rows) SendMessageW(source, LB_DELETESTRING, static_cast<WPARAM>(row), 0);
  // No rows stay selected in the source, so its move button is switched off.
  EnableWindow(GetDlgItem(dialog, button), FALSE);
}

void UpdateMoveButtons(HWND dialog) {
  // Each move button is on only when the prompt box is clear and its list has a selection.
  const bool asks = Checked(dialog, kPromptTheUser);
  EnableWindow(GetDlgItem(dialog, kMoveToChosen),
               !asks && !SelectedListRows(GetDlgItem(dialog, kAvailableList)).empty() ? TRUE : FALSE);
  EnableWindow(GetDlgItem(dialog, kMoveBack),
               !asks && !SelectedListRows(GetDlgItem(dialog, kChosenList)).empty() ? TRUE : FALSE);
}

// Fills each control from the remembered Save As default, or from the printer's value when none is
// remembered.
void InitDialog(HWND dialog, const OptionDialogParams& params) {
  QuorvaneDEVMODE* dm = params.devmode;
  drvui::SetHelpIcon(dialog, params.resources);
  FillRedirectPrinterLists(dialog, dm, TRUE);
  // Leaves room for the terminator within kPathChars.
  SendDlgItemMessageW(dialog, kLogPath, EM_LIMITTEXT, kPathChars - 1, 0);
  SendDlgItemMessageW(dialog, kCopies, EM_LIMITTEXT, kCopiesChars, 0);
  SendDlgItemMessageW(dialog, kCopiesSpin, UDM_SETRANGE32, kSpinMin, kSpinMax);

  const bool asks = DefaultSwitch(dm, kSaveAsTextRedirectPromptTheUser, REG_GetRedirectPromptTheUser);
  CheckDlgButton(dialog, kPromptTheUser, asks ? BST_CHECKED : BST_UNCHECKED);
  Enable(dialog, {kAvailableList, kChosenList}, !asks);

  const bool logging = DefaultSwitch(dm, kOptLogEnabled, REG_GetRedirectEnableRedirectPrintingLog);
  CheckDlgButton(dialog, kLogEnabled, logging ? BST_CHECKED : BST_UNCHECKED);
  Enable(dialog, {kLogPath, kLogLabel, kLogBrowse}, logging);
  bool found = false;
  std::u16string log = DefaultText(dm, kOptLogFile, &found);
  if (!found) {
    WCHAR buffer[kPathChars] = {};
    DWORD size = sizeof(buffer);
    // A failing printer getter leaves the field empty.
    log = REG_GetRedirectPrintingLogFile(dm, buffer, &size) ? buffer : u"";
  }
  SetDlgItemTextW(dialog, kLogPath, log.c_str());

  const int scaling = DefaultNumber(dm, kOptScalingMode, PrinterNumber(REG_GetRedirectPrintingScalingMode, dm));
  // Mode 1 selects the other scaling; any other value selects fit.
  CheckRadioButton(dialog, kScaleFit, kScaleOther, scaling == 1 ? kScaleOther : kScaleFit);

  const bool useCopies = DefaultNumber(dm, kOptUseCopies, REG_GetRedirectUseNumberOfCopies(dm)) != 0;
  CheckDlgButton(dialog, kUseCopies, useCopies ? BST_CHECKED : BST_UNCHECKED);
  Enable(dialog, {kCopies, kCopiesSpin, kCollate}, useCopies);
  const int copies = DefaultNumber(dm, kOptCopies, PrinterNumber(REG_GetRedirectNumberOfCopies, dm));
  // The number is clamped for display, e.g. 0 shows 1 and 1500 shows 999.
  SetDlgItemInt(dialog, kCopies, static_cast<UINT>(std::clamp(copies, kMinCopies, kMaxCopies)), FALSE);

  // Row 0 is "collate" and row 1 "do not collate"; the selection below and Accept rely on this
  // order.
  for (UINT id : {kTextCollate, kTextDoNotCollate}) {
    WCHAR text[64] = {};
    LoadStringW(params.resources, id, text, 64);
    SendDlgItemMessageW(dialog, kCollate, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  }
  const bool collate = DefaultNumber(dm, kOptCollate, REG_GetRedirectCollatePages(dm)) != 0;
  SendDlgItemMessageW(dialog, kCollate, CB_SETCURSEL, collate ? 0 : 1, 0);

  const bool bitmap = DefaultNumber(dm, kOptPrintAsBitmap, REG_GetRedirectPrintAsBitmap(dm)) != 0;
  CheckDlgButton(dialog, kPrintAsBitmap, bitmap ? BST_CHECKED : BST_UNCHECKED);
  // Nothing is selected yet in either list, so both move buttons start off.
  Enable(dialog, {kMoveToChosen, kMoveBack}, false);
}

// Checks everything first, then writes: a refusal leaves the remembered defaults as they were.
bool Accept(HWND dialog, const OptionDialogParams& params) {
  QuorvaneDEVMODE* dm = params.devmode;
  const std::vector<std::u16string> chosen = AllListRows(GetDlgItem(dialog, kChosenList));
  // An empty chosen list is accepted only when the user is to be asked for the printer.
  if (chosen.empty() && !Checked(dialog, kPromptTheUser)) {
    WCHAR text[kMessageTextChars] = {};
    if (LoadStringW(params.resources, kTextChooseAPrinter, text, kMessageTextChars) > 0)
      MessageBoxW(dialog, text, kInformationCaption, MB_OK | MB_ICONINFORMATION);
    return false;
  }
  const bool logging = Checked(dialog, kLogEnabled);
  WCHAR log[kPathChars + 1] = {};
  // The field is limited to 259 characters, so it fits this buffer with its terminator.
  GetDlgItemTextW(dialog, kLogPath, log, kPathChars + 1);
  if (logging) {
    if (!log[0]) {
      ShowResourceMessageBox(params.resources, dialog, kTextEnterLogPath, kCaptionLog, MB_OK | MB_ICONWARNING);
      SetFocus(GetDlgItem(dialog, kLogPath));
      return false;
    }
    if (!ValidateOutputFile(log, dm, dialog, params.resources, kTextLogUnusable, kCaptionLogUnusable)) {
      SetFocus(GetDlgItem(dialog, kLogPath));
      return false;
    }
  }
  BOOL translated = FALSE;
  // translated is false when the field is empty or not a number.
  const int copies = static_cast<int>(GetDlgItemInt(dialog, kCopies, &translated, FALSE));

  REG_SetSaveAsDefaultText(dm, kOptLogEnabled, logging ? u"Yes" : u"No");
  if (logging) REG_SetSaveAsDefaultText(dm, kOptLogFile, log);
  // The user's default printer is kept by its stored name, as the printer's own list keeps it.
  for (size_t i = 0; i < chosen.size(); ++i) {
    const bool user = lstrcmpiW(chosen[i].c_str(), kRedirectDefaultPrinterDisplay) == 0;
    // Printer entries are numbered from 1; their count is stored after them.
    REG_SetSaveAsDefaultTextIndexed(dm, kSaveAsTextRedirectPrinter, user ? kRedirectDefaultPrinter : chosen[i].c_str(),
                                    static_cast<int>(i + 1));
  }
  REG_SetSaveAsDefaultInt(dm, kSaveAsIntPrinterCount, static_cast<int>(chosen.size()));
  REG_SetSaveAsDefaultInt(dm, kOptScalingMode, Checked(dialog, kScaleOther) ? 1 : 0);
  REG_SetSaveAsDefaultInt(dm, kOptUseCopies, Checked(dialog, kUseCopies) ? 1 : 0);
  REG_SetSaveAsDefaultInt(dm, kOptPrintAsBitmap, Checked(dialog, kPrintAsBitmap) ? 1 : 0);
  // An empty or zero field would forward no copy at all.
  REG_SetSaveAsDefaultInt(dm, kOptCopies, translated ? std::clamp(copies, kMinCopies, kMaxCopies) : kMinCopies);
  // Row 0, "collate", is stored as 1 and row 1 as 0.
  REG_SetSaveAsDefaultInt(dm, kOptCollate, SendDlgItemMessageW(dialog, kCollate, CB_GETCURSEL, 0, 0) == 0 ? 1 : 0);
  return true;
}

}  // namespace

// Returns 0 when resources or devmode is null, else what DialogBoxParamW returns; params lives on
// this frame, which outlasts the modal dialog.
INT_PTR ShowRedirectSaveAsDialog(HMODULE resources, HWND owner, HANDLE printer, QuorvaneDEVMODE* devmode) {
  if (!resources || !devmode) return 0;
  OptionDialogParams params{resources, printer, devmode};
  return DialogBoxParamW(resources, u"REDIRECT_PRINTING_SAVEAS", owner, RedirectSaveAsDlgProc,
                         reinterpret_cast<LPARAM>(&params));
}

INT_PTR CALLBACK RedirectSaveAsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null until WM_INITDIALOG stores it, so messages that arrive earlier are checked before use.
  auto* params = reinterpret_cast<OptionDialogParams*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      if (lParam) InitDialog(dialog, *reinterpret_cast<OptionDialogParams*>(lParam));
      return TRUE;
    case WM_COMMAND: {
      if (!params) return FALSE;
      const int id = LOWORD(wParam);
      const UINT code = HIWORD(wParam);
      switch (id) {
        case kAvailableList:
        case kChosenList:
          // Only a change of selection updates the move buttons; other list notifications are
          // still reported as handled.
          if (code == LBN_SELCHANGE) UpdateMoveButtons(dialog);
          return TRUE;
        case kMoveToChosen:
          MoveSelected(dialog, kAvailableList, kChosenList, kMoveToChosen);
          return TRUE;
        case kMoveBack:
          MoveSelected(dialog, kChosenList, kAvailableList, kMoveBack);
          return TRUE;
        case kLogEnabled:
          Enable(dialog, {kLogPath, kLogLabel, kLogBrowse}, Checked(dialog, kLogEnabled));
          return TRUE;
        case kUseCopies:
          Enable(dialog, {kCopies, kCopiesSpin, kCollate}, Checked(dialog, kUseCopies));
          return TRUE;
        case kLogBrowse:
          BrowseForLogFile(dialog, kLogPath, params->devmode);
          return TRUE;
        case kPromptTheUser: {
          // This one choice is kept at once, whatever the dialog's end.
          const bool asks = Checked(dialog, kPromptTheUser);
          REG_SetSaveAsDefaultText(params->devmode, kSaveAsTextRedirectPromptTheUser, asks ? u"Yes" : u"No");
          Enable(dialog, {kAvailableList, kChosenList}, !asks);
          UpdateMoveButtons(dialog);
          return TRUE;
        }
        case IDOK:
          if (Accept(dialog, *params)) EndDialog(dialog, IDOK);
          return TRUE;
        case IDCANCEL:
          EndDialog(dialog, IDCANCEL);
          return TRUE;
      }
      // Commands not listed here return FALSE and are left to default processing.
      return FALSE;
    }
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
      if (params) drvui::HelpIconMouse(dialog, message, lParam, params->printer, kHelpTopic);
      // FALSE lets the default processing of the mouse message go on.
      return FALSE;
    case WM_DESTROY:
      drvui::DropHelpIcon(dialog);
      return FALSE;
  }
  return FALSE;
}
