// The Redirect printing page: the printers a job's pages are also sent to, whether the user is
// asked for them at print time, scaling, copies, collation, printing as a bitmap and the log.
// The stored target list and its two lists of printers also serve the print-time options.
#include "sheet/redirect_page.h"

#include <algorithm>
#include <optional>

#include <drvui/message_boxes.h>
#include <drvui/print_dialogs.h>
#include <settings/printer_key.h>
#include <settings/registry_settings.h>
#include <settings/saveas_options.h>
#include <settings/settings.h>
#include <win/commctrl.h>
#include <win/prsht.h>
#include <win/winspool.h>

#include "sheet/property_sheet.h"
#include "sheet/sheet_services.h"
#include "sheet/sheet_controls.h"

namespace {

constexpr int kRedirectOn = 1225, kAvailable = 1226, kAdd = 1227, kTargets = 1228, kRemove = 1229,
              kAvailableLabel = 1230, kTargetsLabel = 1231, kAskUser = 1785, kScaleOriginal = 1308,
              kScaleFit = 1309, kScalingLabel = 1258, kLogOn = 1249, kLogFile = 1256, kLogLabel = 1259,
              kLogBrowse = 1257, kUseCopies = 1666, kCopies = 1667, kCopiesSpin = 1668, kCollate = 1669,
              kPrintAsBitmap = 1670;

constexpr int kHelpTopic = 5;
constexpr const WCHAR* kBalloons = u"REDIRECT_PRINTING";
constexpr DWORD kNameChars = 260;
constexpr int kLogChars = 260;
constexpr int kCopiesChars = 3;
constexpr int kSpinMin = 1, kSpinMax = 100;
constexpr int kShownMin = 1, kShownMax = 999;
constexpr int kCollateChars = 128;

constexpr UINT kTextNoTarget = 197, kTextLogMissing = 231, kCaptionLog = 87, kTextLogUnusable = 452,
               kCaptionLogUnusable = 451, kTextCollate = 509, kTextDoNotCollate = 510;
constexpr const WCHAR* kInputError = u"Input Error";

using drvui_internal::Check;
using drvui_internal::Checked;
using drvui_internal::Enable;

bool SameName(const std::u16string& a, LPCWSTR b) { return lstrcmpiW(a.c_str(), b) == 0; }

// The installed printers (local ones and connections) in the spooler's order; nothing when the
// list cannot be had.
std::optional<std::vector<std::u16string>> InstalledPrinters() {
  const DWORD flags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
  DWORD needed = 0, count = 0;
  if (!EnumPrintersW(flags, nullptr, 1, nullptr, 0, &needed, &count) && GetLastError() != ERROR_INSUFFICIENT_BUFFER)
    return std::nullopt;
  std::vector<std::u16string> names;
  if (needed == 0) return names;
  std::vector<BYTE> buffer(needed);
  if (!EnumPrintersW(flags, nullptr, 1, buffer.data(), needed, &needed, &count)) return std::nullopt;
  const auto* info = reinterpret_cast<const PRINTER_INFO_1W*>(buffer.data());
  for (DWORD i = 0; i < count; ++i)
    if (info[i].pName && *info[i].pName) names.emplace_back(info[i].pName);
  return names;
}

bool IsInstalled(const std::vector<std::u16string>& installed, const std::u16string& name) {
  return std::any_of(installed.begin(), installed.end(), [&](const std::u16string& p) { return SameName(p, name.c_str()); });
}

// The number of stored targets: per job the Save As default, else (or when that is missing)
// the printer's own.
// A count no list can hold is no list.
int StoredTargetCount(const QuorvaneDEVMODE* dm, BOOL perJob) {
  int count = 0;
  if (!(perJob && REG_GetSaveAsDefaultInt(dm, kSaveAsIntPrinterCount, &count))) {
    count = 0;
    REG_GetRedirectPrinterCount(dm, &count);
  }
  return count < 0 || count > kMaxRedirectPrinters ? 0 : count;
}

// Target `index` (from 0); per job the Save As default first, then the printer's own.
bool ReadStoredTarget(const QuorvaneDEVMODE* dm, BOOL perJob, int index, std::u16string* name) {
  WCHAR text[kNameChars] = {};
  DWORD size = sizeof(text);
  if (perJob && REG_GetSaveAsDefaultTextIndexed(dm, kSaveAsTextRedirectPrinter, text, &size, index + 1)) {
    *name = text;
    return true;
  }
  size = sizeof(text);
  if (!REG_GetRedirectPrinter(dm, text, &size, index)) return false;
  *name = text;
  return true;
}

void WriteStoredTarget(const QuorvaneDEVMODE* dm, BOOL perJob, int index, LPCWSTR name) {
  if (perJob) REG_SetSaveAsDefaultTextIndexed(dm, kSaveAsTextRedirectPrinter, name, index + 1);
  else REG_SetRedirectPrinter(dm, name, index);
}

void WriteStoredCount(const QuorvaneDEVMODE* dm, BOOL perJob, int count) {
  if (perJob) REG_SetSaveAsDefaultInt(dm, kSaveAsIntPrinterCount, count);
  else REG_SetRedirectPrinterCount(dm, count);
}

// Writes the targets list in its order, then its count.
void StoreTargets(HWND page, const QuorvaneDEVMODE* dm) {
  const auto rows = drvui_internal::AllListRows(GetDlgItem(page, kTargets));
  for (size_t i = 0; i < rows.size(); ++i) REG_SetRedirectPrinter(dm, rows[i].c_str(), static_cast<int>(i));
  REG_SetRedirectPrinterCount(dm, static_cast<int>(rows.size()));
}

void KeepReadOnly(HWND page, const PropertySheetContext* context) {
  if (context->ReadOnly)
    for (HWND child = GetWindow(page, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) EnableWindow(child, FALSE);
}

void EnableFromControls(HWND page, PropertySheetContext* context) {
  EnableRedirectControls(page, Checked(page, kRedirectOn), Checked(page, kLogOn), Checked(page, kUseCopies),
                         Checked(page, kAskUser));
  KeepReadOnly(page, context);
}

void MoveToTargets(HWND page, PropertySheetContext* context) {
  HWND available = GetDlgItem(page, kAvailable), targets = GetDlgItem(page, kTargets);
  std::vector<int> rows = drvui_internal::SelectedListRows(available);
  for (int row : rows) {
    const std::u16string text = drvui_internal::ListRowText(available, row);
    SendMessageW(targets, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
  std::sort(rows.rbegin(), rows.rend());
  for (int row : rows) SendMessageW(available, LB_DELETESTRING, static_cast<WPARAM>(row), 0);
  StoreTargets(page, context->WorkingDevMode);
  Enable(page, kAdd, false);
}

void MoveToAvailable(HWND page, PropertySheetContext* context) {
  HWND available = GetDlgItem(page, kAvailable), targets = GetDlgItem(page, kTargets);
  std::vector<int> rows = drvui_internal::SelectedListRows(targets);
  for (int row : rows) {
    const std::u16string text = drvui_internal::ListRowText(targets, row);
    // The user's default printer keeps its place at the top.
    if (SameName(text, kRedirectDefaultPrinterDisplay))
      SendMessageW(available, LB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    else
      SendMessageW(available, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
  std::sort(rows.rbegin(), rows.rend());
  for (int row : rows) SendMessageW(targets, LB_DELETESTRING, static_cast<WPARAM>(row), 0);
  StoreTargets(page, context->WorkingDevMode);
  Enable(page, kRemove, false);
}

void OnCommand(HWND page, PropertySheetContext* context, int id, int code) {
  QuorvaneDEVMODE* dm = context->WorkingDevMode;
  const bool clicked = code == BN_CLICKED;
  switch (id) {
    case kRedirectOn:
      if (!clicked) return;
      if (Checked(page, id)) {
        EnableFromControls(page, context);
        DEVMODE_SetRedirectPrintingEnabled(dm);
      } else {
        DEVMODE_ClearRedirectPrintingEnabled(dm);
        EnableFromControls(page, context);
      }
      break;
    case kAvailable:
    case kTargets:
      if (code == LBN_SELCHANGE)
        Enable(page, id == kAvailable ? kAdd : kRemove,
               !drvui_internal::SelectedListRows(GetDlgItem(page, id)).empty() && !Checked(page, kAskUser));
      return;
    case kAdd:
      if (!clicked) return;
      MoveToTargets(page, context);
      break;
    case kRemove:
      if (!clicked) return;
      MoveToAvailable(page, context);
      break;
    case kLogOn:
      if (!clicked) return;
      for (int other : {kLogFile, kLogLabel, kLogBrowse}) Enable(page, other, Checked(page, id));
      REG_SetRedirectEnableRedirectPrintingLog(dm, Checked(page, id) ? TRUE : FALSE);
      break;
    case kLogFile:
      if (code != EN_CHANGE) return;
      SaveRedirectLogFile(page, context, FALSE);
      break;
    case kLogBrowse:
      if (clicked) BrowseForLogFile(page, kLogFile, dm);
      return;
    case kScaleOriginal:
    case kScaleFit:
      if (!clicked) return;
      CheckRadioButton(page, kScaleOriginal, kScaleFit, id);
      REG_SetRedirectPrintingScalingMode(dm, id == kScaleFit ? 1 : 0);
      break;
    case kUseCopies:
      if (!clicked) return;
      for (int other : {kCopies, kCopiesSpin, kCollate}) Enable(page, other, Checked(page, id));
      REG_SetRedirectUseNumberOfCopies(dm, Checked(page, id) ? TRUE : FALSE);
      break;
    case kCopies:
      if (code != EN_CHANGE) return;
      // The setter keeps 1 to 999 and refuses anything else.
      REG_SetRedirectNumberOfCopies(dm, static_cast<int>(GetDlgItemInt(page, kCopies, nullptr, FALSE)));
      break;
    case kCollate:
      if (code != CBN_SELCHANGE) return;
      REG_SetRedirectCollatePages(dm, SendDlgItemMessageW(page, kCollate, CB_GETCURSEL, 0, 0) == 0 ? TRUE : FALSE);
      break;
    case kPrintAsBitmap:
      if (!clicked) return;
      REG_SetRedirectPrintAsBitmap(dm, Checked(page, id) ? TRUE : FALSE);
      break;
    case kAskUser:
      if (!clicked) return;
      REG_SetRedirectPromptTheUser(dm, Checked(page, id) ? TRUE : FALSE);
      EnableRedirectControls(page, TRUE, Checked(page, kLogOn), Checked(page, kUseCopies), Checked(page, id));
      KeepReadOnly(page, context);
      break;
    default:
      return;
  }
  UpdatePageChangedState(page, context);
}

// The page may be left when its list is usable and its log file stored; otherwise the
// refusal is told here.
bool MayLeave(HWND page, PropertySheetContext* context) {
  if (!Checked(page, kRedirectOn)) return true;
  if (!Checked(page, kAskUser) && SendDlgItemMessageW(page, kTargets, LB_GETCOUNT, 0, 0) <= 0) {
    WCHAR text[kMessageTextChars] = {};
    LoadStringW(context->ResourceLibrary, kTextNoTarget, text, kMessageTextChars);
    MessageBoxW(page, text, kInputError, MB_OK | MB_ICONINFORMATION);
    return false;
  }
  if (Checked(page, kLogOn) && !SaveRedirectLogFile(page, context, TRUE)) return false;
  return true;
}

BOOL InitPage(HWND page, LPARAM pageRecord) {
  PropertySheetContext* context = BeginPageInit(page, pageRecord, kBalloons);
  if (!context) return TRUE;
  InitRedirectPage(page, context);
  // Change tracking comes after the lists: showing them may have closed up the stored targets.
  FinishPageInit(page, context);
  return TRUE;
}

}  // namespace

namespace drvui_internal {

std::vector<int> SelectedListRows(HWND list) {
  std::vector<int> rows;
  const bool multi = (GetWindowLongW(list, GWL_STYLE) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0;
  if (!multi) {
    const auto row = static_cast<int>(SendMessageW(list, LB_GETCURSEL, 0, 0));
    if (row >= 0) rows.push_back(row);
    return rows;
  }
  const auto count = static_cast<int>(SendMessageW(list, LB_GETSELCOUNT, 0, 0));
  if (count <= 0) return rows;
  rows.resize(static_cast<size_t>(count));
  rows.resize(static_cast<size_t>(std::max<LRESULT>(
      0, SendMessageW(list, LB_GETSELITEMS, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(rows.data())))));
  return rows;
}

std::u16string ListRowText(HWND list, int row) {
  const auto length = SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(row), 0);
  if (length < 0) return {};
  std::u16string text(static_cast<size_t>(length) + 1, u'\0');
  SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<size_t>(length));
  return text;
}

std::vector<std::u16string> AllListRows(HWND list) {
  std::vector<std::u16string> rows;
  const auto count = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) rows.push_back(ListRowText(list, i));
  return rows;
}

}  // namespace drvui_internal

namespace {

// Closing up against a list of printers already enumerated: the spooler's enumeration is the
// costly part of filling the lists, so they share one.
void CompactStoredTargets(QuorvaneDEVMODE* devmode, BOOL perJob, const std::vector<std::u16string>& installed) {
  const int count = StoredTargetCount(devmode, perJob);
  int kept = 0;
  for (int j = 0; j < count; ++j) {
    std::u16string name;
    if (!ReadStoredTarget(devmode, perJob, j, &name)) continue;
    if (!SameName(name, kRedirectDefaultPrinter) && !IsInstalled(installed, name)) continue;
    if (kept != j) WriteStoredTarget(devmode, perJob, kept, name.c_str());
    ++kept;
  }
  WriteStoredCount(devmode, perJob, kept);
  if (kept == 0 && !REG_GetRedirectPromptTheUser(devmode)) REG_SetRedirectPromptTheUser(devmode, TRUE);
}

}  // namespace

void CompactRedirectPrinterList(QuorvaneDEVMODE* devmode, BOOL perJob) {
  if (!devmode) return;
  const auto installed = InstalledPrinters();
  if (installed) CompactStoredTargets(devmode, perJob, *installed);
}

namespace {

// The two lists; with `compact` the stored targets lose the printers that are gone first. A
// read-only sheet shows the lists without that.
void FillLists(HWND dialog, QuorvaneDEVMODE* devmode, BOOL perJob, bool compact) {
  if (!dialog || !devmode) return;
  const auto installed = InstalledPrinters();
  if (installed && compact) CompactStoredTargets(devmode, perJob, *installed);
  HWND available = GetDlgItem(dialog, kAvailable), targets = GetDlgItem(dialog, kTargets);
  SendMessageW(available, LB_RESETCONTENT, 0, 0);
  SendMessageW(targets, LB_RESETCONTENT, 0, 0);
  if (!installed) return;
  bool defaultIsTarget = false;
  std::vector<std::u16string> chosen;
  const int count = StoredTargetCount(devmode, perJob);
  for (int j = 0; j < count; ++j) {
    std::u16string name;
    if (!ReadStoredTarget(devmode, perJob, j, &name)) continue;
    if (SameName(name, kRedirectDefaultPrinter)) {
      name = kRedirectDefaultPrinterDisplay;
      defaultIsTarget = true;
    } else if (!IsInstalled(*installed, name)) {
      continue;
    }
    SendMessageW(targets, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    chosen.push_back(std::move(name));
  }
  WCHAR self[kNameChars] = {};
  if (!GetPrinterNameForDevMode(devmode, self, sizeof(self))) self[0] = 0;
  for (const std::u16string& name : *installed) {
    if (SameName(name, self) || IsInstalled(chosen, name)) continue;
    SendMessageW(available, LB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
  }
  if (!defaultIsTarget) {
    SendMessageW(available, LB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(kRedirectDefaultPrinterDisplay));
    SendMessageW(available, LB_SETSEL, TRUE, 0);
  }
}

}  // namespace

void FillRedirectPrinterLists(HWND dialog, QuorvaneDEVMODE* devmode, BOOL perJob) {
  FillLists(dialog, devmode, perJob, true);
}

void EnableRedirectControls(HWND page, BOOL redirect, BOOL log, BOOL copies, BOOL askUser) {
  const bool e = redirect != FALSE, p = askUser != FALSE;
  for (int id : {kAvailable, kTargets, kAvailableLabel, kTargetsLabel, kAdd, kRemove}) Enable(page, id, e && !p);
  for (int id : {kAskUser, kScaleOriginal, kScaleFit, kScalingLabel, kLogOn, kUseCopies, kPrintAsBitmap})
    Enable(page, id, e);
  for (int id : {kLogFile, kLogLabel, kLogBrowse}) Enable(page, id, e && log);
  for (int id : {kCopies, kCopiesSpin, kCollate}) Enable(page, id, e && copies);
  HWND available = GetDlgItem(page, kAvailable);
  if (e) {
    const LRESULT row =
        SendMessageW(available, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(kRedirectDefaultPrinterDisplay));
    if (row != LB_ERR) SendMessageW(available, LB_SETSEL, TRUE, row);
    Enable(page, kAdd, true);
  } else {
    SendMessageW(available, LB_SETSEL, FALSE, -1);
    SendDlgItemMessageW(page, kTargets, LB_SETSEL, FALSE, -1);
  }
  if (p) {
    Enable(page, kAdd, false);
    Enable(page, kRemove, false);
  }
}

void InitRedirectPage(HWND page, PropertySheetContext* context) {
  if (!page || !context) return;
  QuorvaneDEVMODE* dm = context->WorkingDevMode;
  FillLists(page, dm, FALSE, !context->ReadOnly);
  SendDlgItemMessageW(page, kLogFile, EM_LIMITTEXT, kLogChars, 0);
  SendDlgItemMessageW(page, kCopies, EM_LIMITTEXT, kCopiesChars, 0);
  SendDlgItemMessageW(page, kCopiesSpin, UDM_SETRANGE32, kSpinMin, kSpinMax);
  const bool redirect = DEVMODE_IsRedirectPrintingEnabled(dm) != FALSE;
  const bool ask = REG_GetRedirectPromptTheUser(dm) != FALSE;
  const bool log = REG_GetRedirectEnableRedirectPrintingLog(dm) != FALSE;
  Check(page, kRedirectOn, redirect);
  Check(page, kAskUser, ask);
  Check(page, kLogOn, log);
  WCHAR logFile[kLogChars] = {};
  DWORD size = sizeof(logFile);
  if (REG_GetRedirectPrintingLogFile(dm, logFile, &size)) SetDlgItemTextW(page, kLogFile, logFile);
  int scaling = 0;
  REG_GetRedirectPrintingScalingMode(dm, &scaling);
  CheckRadioButton(page, kScaleOriginal, kScaleFit, scaling == 1 ? kScaleFit : kScaleOriginal);
  const bool useCopies = REG_GetRedirectUseNumberOfCopies(dm) != FALSE;
  Check(page, kUseCopies, useCopies);
  int copies = 0;
  REG_GetRedirectNumberOfCopies(dm, &copies);
  // Showing the number sends EN_CHANGE, which stores what is shown: always a number the
  // setter keeps.
  SetDlgItemInt(page, kCopies, static_cast<UINT>(std::clamp(copies, kShownMin, kShownMax)), FALSE);
  SendDlgItemMessageW(page, kCollate, CB_RESETCONTENT, 0, 0);
  for (UINT id : {kTextCollate, kTextDoNotCollate}) {
    WCHAR text[kCollateChars + 1] = {};
    LoadStringW(context->ResourceLibrary, id, text, kCollateChars + 1);
    SendDlgItemMessageW(page, kCollate, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  }
  SendDlgItemMessageW(page, kCollate, CB_SETCURSEL, REG_GetRedirectCollatePages(dm) ? 0 : 1, 0);
  for (int id : {kCopies, kCopiesSpin, kCollate}) Enable(page, id, useCopies);
  Check(page, kPrintAsBitmap, REG_GetRedirectPrintAsBitmap(dm) != FALSE);
  EnableRedirectControls(page, redirect, log, useCopies, ask);
  Enable(page, kAdd, false);
  Enable(page, kRemove, false);
  KeepReadOnly(page, context);
}

BOOL SaveRedirectLogFile(HWND page, PropertySheetContext* context, BOOL validate) {
  if (!page || !context) return FALSE;
  WCHAR text[kLogChars + 1] = {};
  GetDlgItemTextW(page, kLogFile, text, kLogChars + 1);
  if (!text[0] && validate) {
    ShowResourceMessageBox(context->ResourceLibrary, page, kTextLogMissing, kCaptionLog, MB_OK | MB_ICONWARNING);
    SetFocus(GetDlgItem(page, kLogFile));
    return FALSE;
  }
  if (text[0] && validate &&
      !ValidateOutputFile(text, context->WorkingDevMode, page, context->ResourceLibrary, kTextLogUnusable,
                          kCaptionLogUnusable)) {
    SetFocus(GetDlgItem(page, kLogFile));
    SetWindowLongPtrW(page, DWLP_MSGRESULT, TRUE);
    return TRUE;
  }
  REG_SetRedirectPrintingLogFile(context->WorkingDevMode, text);
  return TRUE;
}

INT_PTR CALLBACK RedirectprintingDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  static constexpr PageProcedure kProcedure{
      .init = InitPage,
      .helpTopic = kHelpTopic,
      .setActive = [](HWND p, PropertySheetContext* c) {
        InitRedirectPage(p, c);
        UpdatePageChangedState(p, c);
      },
      .mayLeave = [](HWND p, PropertySheetContext* c) {
        if (c->Cancelled || c->ReadOnly) return true;
        // An unusable log file is refused by setting the page's answer while the save itself
        // reports success.
        SetWindowLongPtrW(p, DWLP_MSGRESULT, FALSE);
        return MayLeave(p, c) && GetWindowLongPtrW(p, DWLP_MSGRESULT) == FALSE;
      },
      .command = [](HWND p, PropertySheetContext* c, int id, int code) {
        OnCommand(p, c, id, code);
        return false;
      }};
  return RunPageProcedure(page, message, wParam, lParam, kProcedure);
}
