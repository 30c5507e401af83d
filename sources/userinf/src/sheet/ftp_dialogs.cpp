// The FTP connection list and the connection dialog with its four tabs and its test.
#include <drvui/connection_dialogs.h>

#include <algorithm>
#include <string>

#include <drvui/message_boxes.h>
#include <drvui/print_dialogs.h>
#include <drvui/services.h>
#include <drvui/utilities.h>
#include <settings/devmode.h>
#include <settings/upload_settings.h>
#include <win/commctrl.h>
#include <win/layer.h>
#include <win/uxtheme.h>

#include "sheet/ftp_connections.h"
#include "sheet/sheet_controls.h"
#include "sheet/sheet_services.h"

namespace {

using drvui_internal::ControlText;
using drvui_internal::Wipe;

namespace list {
// Control ids of the list dialog. The list box keeps each entry's connection number as its item
// data, so entries are told apart by number and not by text or position.
constexpr int kConnections = 1634, kNew = 4, kEdit = 5, kDelete = 1262, kHelp = 3;
}
namespace dialog {
// The help icon id is used twice: as the static that shows the icon (set and read back through
// STM_SETICON and STM_GETICON) and as a command id that opens the dialog's help topic.
constexpr int kTabs = 1632, kTest = 1633, kHelpIcon = 1302;
}
namespace connection {
// Ids only have to be unique inside one tab window. kPassive shares its value with
// upload::kTransfer, and kName with advanced::kLogfile, without any clash.
constexpr int kName = 1310, kSecurity = 1307, kServer = 1312, kPort = 1314, kLogin = 1315, kPassword = 1316;
constexpr int kConfirm = 1317, kRemoteDirectory = 1318, kPassive = 1249, kTrusted = 1233;
}
namespace proxy {
// EnableFtpProxyControls walks the ids from kServer to kConfirm as a range (1636 to 1640). These
// five must stay consecutive, and any id added in between is enabled along with them.
constexpr int kType = 1635, kServer = 1636, kPort = 1637, kUser = 1638, kPassword = 1639, kConfirm = 1640;
constexpr int kAuthentication = 1308, kDomain = 1641;
}
namespace upload {
// CheckRadioButton treats every id from kReplace to kSkip (1308 to 1643) as one group. A control
// on the upload tab whose id falls in that range would be unchecked with it.
constexpr int kReplace = 1308, kAppend = 1309, kKeepBoth = 1352, kSkip = 1643;
constexpr int kDocument = 1250, kText = 1252, kOcr = 1251, kTransfer = 1249;
}
namespace advanced {
constexpr int kLogging = 1233, kLogfile = 1310, kBrowse = 1262, kShowSuccess = 1255, kShowError = 1676;
}

// Edit limits count characters without the terminator. Each one is one less than the matching
// FtpConnection array: 128 for WCHAR[129], 64 for [65], 260 for [261].
constexpr int kNameChars = 128;
// Five digits, so the port edit holds at most 99999.
constexpr int kPortChars = 5;
constexpr int kPasswordChars = 64;
constexpr int kPathChars = 260;
constexpr int kListTextChars = 260;
constexpr int kCaptionChars = 128;
constexpr int kTabCaptionChars = 64;
// The test message buffer's size in bytes, so it holds 1024 WCHARs.
constexpr DWORD kTestMessageBytes = 2048;

constexpr UINT kFtpCaption = 468;
constexpr UINT kDeleteQuestion = 470;
// In FtpTab order. The same index picks the caption, the template, the procedure and the reader.
constexpr UINT kTabCaptions[kFtpTabCount] = {471, 472, 842, 473};
// Each is the first of a run of consecutive string ids that FillCombo reads in order: 474 to 477
// for the four security modes, 478 to 482 for the five proxy types, 483 and 484 for
// authentication.
constexpr UINT kSecurityNames = 474, kProxyTypeNames = 478, kAuthenticationNames = 483;
constexpr int kSecurityModes = 4, kProxyTypes = 5, kAuthentications = 2;
constexpr UINT kNoName = 485, kNoServer = 486, kNoProxyServer = 487, kPasswordsDiffer = 488, kNoLogfile = 489;
constexpr UINT kNameTaken = 490, kBadRemoteDirectory = 503, kLogfileRefused = 498;
// kTestEndedWith and kServerAnswered carry a "%d" that WithNumber fills in.
constexpr UINT kTestWorked = 491, kTestEndedWith = 496, kServerAnswered = 499, kLoginRefused = 500;
constexpr UINT kNotAdded = 981;
constexpr int kListHelpTopic = 31, kDialogHelpTopic = 32;
constexpr int kHelpIconId = 146, kHelpIconSize = 24;
constexpr int kHttpProxy = 4;

// Resource names of the tab page templates, indexed by FtpTab.
constexpr const WCHAR* kTabTemplates[kFtpTabCount] = {u"FTP_CONNECTION_SETTINGS_TAB", u"FTP_PROXY_SETTINGS_TAB",
                                                      u"FTP_UPLOAD_SETTINGS_TAB", u"FTP_ADVANCED_SETTINGS_TAB"};
constexpr DLGPROC kTabProcs[kFtpTabCount] = {FtpConnectionTabDlgProc, FtpProxyTabDlgProc, FtpUploadTabDlgProc,
                                             FtpAdvancedTabDlgProc};


using drvui_internal::Check;
using drvui_internal::Checked;
using drvui_internal::Enable;
// EM_LIMITTEXT counts characters, so the limit excludes the terminator the record's field also
// needs.
void Limit(HWND window, int id, int chars) { SendDlgItemMessageW(window, id, EM_LIMITTEXT, static_cast<WPARAM>(chars), 0); }

// The buffer has room for chars plus a terminator. LoadStringW returns the number of characters it
// copied, which becomes the string's length, so a missing string gives an empty text.
std::u16string LoadText(HMODULE resources, UINT id, int chars) {
  std::u16string text(static_cast<std::size_t>(chars) + 1, u'\0');
  const int n = LoadStringW(resources, id, text.data(), chars + 1);
  text.resize(static_cast<std::size_t>(std::max(n, 0)));
  return text;
}

// A resource text with its "%d" filled in; the number goes in as text, never as a format.
std::u16string WithNumber(HMODULE resources, UINT id, int number) {
  // Only the first "%d" is replaced. For example, "code %d" with 530 gives "code 530".
  std::u16string text = LoadText(resources, id, kMessageTextChars);
  const std::size_t at = text.find(u"%d");
  if (at != std::u16string::npos) text.replace(at, 2, winlayer::FromUtf8(std::to_string(number)));
  return text;
}

// Loads count consecutive strings starting at firstString. Each temporary text lives until its
// CB_ADDSTRING call returns, so the pointer stays valid while the combo copies it.
void FillCombo(HWND window, int id, HMODULE resources, UINT firstString, int count, int selected) {
  SendDlgItemMessageW(window, id, CB_RESETCONTENT, 0, 0);
  for (int i = 0; i < count; ++i)
    SendDlgItemMessageW(window, id, CB_ADDSTRING, 0,
                        reinterpret_cast<LPARAM>(LoadText(resources, firstString + static_cast<UINT>(i), kNameChars).c_str()));
  // An out-of-range stored value is clamped to the nearest entry: securityMode 7 with four entries
  // selects entry 3, and -2 selects entry 0.
  SendDlgItemMessageW(window, id, CB_SETCURSEL, static_cast<WPARAM>(std::clamp(selected, 0, count - 1)), 0);
}
int ComboChoice(HWND window, int id) {
  // CB_ERR (no selection) reads as 0, the first choice.
  const LRESULT at = SendDlgItemMessageW(window, id, CB_GETCURSEL, 0, 0);
  return at < 0 ? 0 : static_cast<int>(at);
}

// The edit's number; 0 when it holds none.
int EditNumber(HWND window, int id) {
  int value = 0;
  // An unreadable, zero or negative value becomes 0, which the readers turn into the default port.
  return GetDlgItemNumber(window, id, &value) && value > 0 ? value : 0;
}

template <std::size_t N>
void Take(HWND window, int id, WCHAR (&field)[N]) {
  // Copies at most N-1 characters plus a terminator, so longer text is cut at the field's size.
  GetDlgItemTextW(window, id, field, static_cast<int>(N));
}

FtpConnectionDialogRecord* RecordOfDialog(HWND dialog) {
  // The record pointer is stored by FtpConnectionDlgProc at WM_INITDIALOG. Before that this
  // returns null, and the callers return early.
  return reinterpret_cast<FtpConnectionDialogRecord*>(GetWindowLongPtrW(dialog, DWLP_USER));
}
// A tab finds the dialog's record through its parent.
FtpConnectionDialogRecord* RecordOfTab(HWND tab) { return RecordOfDialog(GetParent(tab)); }

// ---- The list dialog ----

FtpConnectionListRecord* ListRecordOf(HWND dialog) {
  // Set from the DialogBoxParamW parameter at WM_INITDIALOG. It is null for messages that arrive
  // earlier.
  return reinterpret_cast<FtpConnectionListRecord*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

// Gives the selected entry's connection number, or 0 when nothing is selected. Callers treat 0 as
// "no connection".
int SelectedNumber(HWND dialog) {
  const LRESULT at = SendDlgItemMessageW(dialog, list::kConnections, LB_GETCURSEL, 0, 0);
  if (at < 0) return 0;
  return static_cast<int>(SendDlgItemMessageW(dialog, list::kConnections, LB_GETITEMDATA, static_cast<WPARAM>(at), 0));
}

void EnableListButtons(HWND dialog) {
  const bool selected = SendDlgItemMessageW(dialog, list::kConnections, LB_GETCURSEL, 0, 0) >= 0;
  Enable(dialog, list::kEdit, selected);
  Enable(dialog, list::kDelete, selected);
}

// A password and its confirmation match whatever the letter case of either.
bool SamePassword(const std::u16string& password, const std::u16string& confirm) {
  // Compared with lstrcmpiW, so "Abc" and "aBC" count as equal. The text of the password edit, not
  // of the confirmation, is then stored.
  return lstrcmpiW(password.c_str(), confirm.c_str()) == 0;
}

// The edited connection stays selected whether its dialog was left with OK or Cancel; a new
// one is selected once it exists.
void EditFromList(HWND dialog, FtpConnectionListRecord* r, int number) {
  // number is written back only when a new connection was saved. Cancel, or a failed add, leaves
  // 0, and the refill then selects the stored selection.
  EditFtpConnection(r->resources, dialog, r->devmode, r->printer, &number);
  // The refill runs first because it reselects the stored selected connection. Only the later call
  // moves the selection to this one.
  FillFtpConnectionList(dialog, r->devmode);
  if (number) SelectFtpConnection(dialog, number);
}

// Asks first. After deleting, it selects the list's first entry (0 when the list is empty) and
// stores that as the selected connection at once, whatever the list dialog is later closed with.
void DeleteFromList(HWND dialog, FtpConnectionListRecord* r) {
  const int number = SelectedNumber(dialog);
  if (!number) return;
  if (ShowResourceMessageBox(r->resources, dialog, kDeleteQuestion, kFtpCaption, MB_YESNO | MB_ICONQUESTION) != IDYES)
    return;
  REG_DeleteFtpConnection(r->devmode, number);
  FillFtpConnectionList(dialog, r->devmode);
  int first = 0;
  // Item 0 is read only after the refill, so the number belongs to a connection that still exists.
  if (SendDlgItemMessageW(dialog, list::kConnections, LB_GETCOUNT, 0, 0) > 0)
    first = static_cast<int>(SendDlgItemMessageW(dialog, list::kConnections, LB_GETITEMDATA, 0, 0));
  SelectFtpConnection(dialog, first);
  REG_SetFtpSelectedConnection(r->devmode, first);
}

// ---- The connection dialog ----

void ShowTab(FtpConnectionDialogRecord* r, int index) {
  // currentTab is set before the windows change, so OnTabNotify's next TCN_SELCHANGING reads this
  // tab. Null windows are skipped.
  r->currentTab = index;
  for (int i = 0; i < kFtpTabCount; ++i)
    if (r->tabs[i]) ShowWindow(r->tabs[i], i == index ? SW_SHOW : SW_HIDE);
}

using TabReader = BOOL (*)(FtpConnectionDialogRecord*);
// The validator for each tab, in FtpTab order. Each copies its controls into the working record
// and returns FALSE after showing its own warning.
constexpr TabReader kTabReaders[kFtpTabCount] = {ReadFtpConnectionTab, ReadFtpProxyTab, ReadFtpUploadTab,
                                                 ReadFtpAdvancedTab};

// The four tabs in order; the first that fails is brought to the front, where its message
// points.
bool ReadAllTabs(HWND dialog, FtpConnectionDialogRecord* r) {
  // Stops at the first tab that fails. Tabs read before it have already updated the working
  // record, but that copy is saved only when the dialog ends with OK.
  for (int i = 0; i < kFtpTabCount; ++i) {
    if (kTabReaders[i](r)) continue;
    if (r->currentTab != i) {
      // TCM_SETCURSEL sends no TCN_SELCHANGING or TCN_SELCHANGE, so the page has to be shown here
      // explicitly.
      SendDlgItemMessageW(dialog, dialog::kTabs, TCM_SETCURSEL, static_cast<WPARAM>(i), 0);
      ShowTab(r, i);
    }
    return false;
  }
  return true;
}

// The pages are created as children of the dialog, not of the tab control. That is what lets
// RecordOfTab reach the record through GetParent.
bool CreateTabs(HWND dialog, FtpConnectionDialogRecord* r) {
  HWND tabs = GetDlgItem(dialog, dialog::kTabs);
  for (int i = 0; i < kFtpTabCount; ++i) {
    const std::u16string caption = LoadText(r->resources, kTabCaptions[i], kTabCaptionChars);
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<LPWSTR>(caption.c_str());
    SendMessageW(tabs, TCM_INSERTITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
  }
  RECT area{};
  GetWindowRect(tabs, &area);
  // GetWindowRect gives screen coordinates. Mapping two points converts the whole RECT into dialog
  // client coordinates, and TCM_ADJUSTRECT with FALSE then shrinks it to the tab control's display
  // area.
  MapWindowPoints(nullptr, dialog, reinterpret_cast<LPPOINT>(&area), 2);
  SendMessageW(tabs, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
  for (int i = 0; i < kFtpTabCount; ++i) {
    HRSRC found = FindResourceW(r->resources, kTabTemplates[i], RT_DIALOG);
    HGLOBAL loaded = found ? LoadResource(r->resources, found) : nullptr;
    r->tabTemplates[i] = loaded ? static_cast<LPCDLGTEMPLATEW>(LockResource(loaded)) : nullptr;
    if (!r->tabTemplates[i]) return false;
    // CreateDialogIndirectParamW sends WM_INITDIALOG before it returns. Each tab's Load function
    // therefore runs here and needs the record already in the dialog's DWLP_USER.
    r->tabs[i] = CreateDialogIndirectParamW(r->resources, r->tabTemplates[i], dialog, kTabProcs[i],
                                            reinterpret_cast<LPARAM>(r));
    // Pages created before a failure stay as children of the dialog and go when the caller ends it
    // with IDCANCEL.
    if (!r->tabs[i]) return false;
    // HWND_TOP places each page above the tab control, so the page is not drawn underneath it.
    SetWindowPos(r->tabs[i], HWND_TOP, area.left, area.top, area.right - area.left, area.bottom - area.top,
                 SWP_NOACTIVATE);
  }
  // No notification is sent here either, so ShowTab makes the first page the only visible one.
  SendMessageW(tabs, TCM_SETCURSEL, 0, 0);
  ShowTab(r, 0);
  return true;
}

void SetHelpIcon(HWND dialog, HMODULE resources) {
  // The icon is loaded unshared at 24 by 24. The WM_DESTROY handler fetches it back from the
  // static and destroys it.
  HANDLE icon =
      LoadImageW(resources, MAKEINTRESOURCEW(kHelpIconId), IMAGE_ICON, kHelpIconSize, kHelpIconSize, LR_DEFAULTCOLOR);
  if (icon) SendDlgItemMessageW(dialog, dialog::kHelpIcon, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
}

void ShowTestResult(HWND dialog, FtpConnectionDialogRecord* r, int result, int reply, LPCWSTR message) {
  const std::u16string caption = LoadText(r->resources, kFtpCaption, kCaptionChars);
  std::u16string text;
  UINT icon = MB_ICONINFORMATION;
  // Results 0 and -1 to -5 have fixed texts. Every other result, including kFtpTestServerRefused,
  // goes to the default branch.
  switch (result) {
    case 0: text = LoadText(r->resources, kTestWorked, kMessageTextChars); break;
    case kFtpTestNoProgram:
    case kFtpTestNoMakerKey:
    case kFtpTestNoTestKey:
    case kFtpTestNotStarted:
      // -1 to -4 have strings 492 to 495.
      text = LoadText(r->resources, static_cast<UINT>(491 - result), kMessageTextChars);
      icon = MB_ICONWARNING;
      break;
    case kFtpTestTimedOut:
      // The timeout has its own string, separate from the -1 to -4 run.
      text = LoadText(r->resources, 497, kMessageTextChars);
      icon = MB_ICONWARNING;
      break;
    default:
      // The program's own error message takes precedence. The buffer starts zeroed, so it is empty
      // unless the program wrote one.
      if (message && message[0]) {
        text = message;
      } else if (reply == 0) {
        text = WithNumber(r->resources, kTestEndedWith, result);
      } else if (reply == 430 || reply == 530) {
        text = LoadText(r->resources, kLoginRefused, kMessageTextChars);
        icon = MB_ICONWARNING;
      } else {
        text = WithNumber(r->resources, kServerAnswered, reply);
      }
  }
  MessageBoxW(dialog, text.c_str(), caption.c_str(), MB_OK | icon);
}

// One test at a time: the dialog's messages are still handled while the sending program runs,
// so the dialog and its Test button are disabled until the test ends, and a Test that arrives
// while the dialog is disabled is not started.
void TestFromDialog(HWND dialog, FtpConnectionDialogRecord* r) {
  // ReadAllTabs runs first, so the test uses the edits as they stand now, including any that have
  // not been saved with OK.
  if (!IsWindowEnabled(dialog) || !ReadAllTabs(dialog, r)) return;
  HWND button = GetDlgItem(dialog, dialog::kTest);
  EnableWindow(dialog, FALSE);
  EnableWindow(button, FALSE);
  int reply = 0;
  // Sized from the byte count TestConnection is given, so the two agree: 2048 bytes is 1024
  // WCHARs.
  WCHAR message[kTestMessageBytes / sizeof(WCHAR)] = {};
  const int result = TestConnection(r->connection, r->devmode, &reply, message, kTestMessageBytes);
  // Both are enabled again before the result box opens, so the box has an enabled owner.
  EnableWindow(dialog, TRUE);
  EnableWindow(button, TRUE);
  ShowTestResult(dialog, r, result, reply, message);
}

void OnTabNotify(HWND dialog, FtpConnectionDialogRecord* r, const NMHDR* header) {
  if (header->code == TCN_SELCHANGING) {
    // The tab is left either way; a tab whose values fail is brought back at the change.
    r->stayOnTab = kTabReaders[r->currentTab](r) ? FALSE : TRUE;
    return;
  }
  if (header->code != TCN_SELCHANGE) return;
  if (r->stayOnTab) {
    r->stayOnTab = FALSE;
    // Only the header moves back. ShowTab is not called, so the failing page never stopped being
    // the visible one, and currentTab is unchanged.
    SendDlgItemMessageW(dialog, dialog::kTabs, TCM_SETCURSEL, static_cast<WPARAM>(r->currentTab), 0);
    return;
  }
  const LRESULT chosen = SendDlgItemMessageW(dialog, dialog::kTabs, TCM_GETCURSEL, 0, 0);
  // Out-of-range or -1 indexes are ignored.
  if (chosen >= 0 && chosen < kFtpTabCount) ShowTab(r, static_cast<int>(chosen));
}

// ---- Tabs ----

void LoadConnectionTab(HWND tab, FtpConnectionDialogRecord* r) {
  const FtpConnection& c = *r->connection;
  Limit(tab, connection::kName, kNameChars);
  Limit(tab, connection::kServer, kNameChars);
  Limit(tab, connection::kPort, kPortChars);
  Limit(tab, connection::kLogin, kNameChars);
  Limit(tab, connection::kPassword, kPasswordChars);
  Limit(tab, connection::kConfirm, kPasswordChars);
  Limit(tab, connection::kRemoteDirectory, kPathChars);
  SetDlgItemTextW(tab, connection::kName, c.connectionName);
  SetDlgItemTextW(tab, connection::kServer, c.serverAddress);
  SetDlgItemInt(tab, connection::kPort, static_cast<UINT>(c.port), FALSE);
  SetDlgItemTextW(tab, connection::kLogin, c.loginName);
  SetDlgItemTextW(tab, connection::kPassword, c.password);
  // The confirmation is filled with the stored password too, so a password left unchanged still
  // matches on reading.
  SetDlgItemTextW(tab, connection::kConfirm, c.password);
  SetDlgItemTextW(tab, connection::kRemoteDirectory, c.remoteDirectory);
  FillCombo(tab, connection::kSecurity, r->resources, kSecurityNames, kSecurityModes, c.securityMode);
  Check(tab, connection::kPassive, c.isPassive != FALSE);
  Check(tab, connection::kTrusted, c.trustedCertificate == 1);
  // Runs after FillCombo because it reads the combo's current choice.
  EnableFtpSecurityControls(tab);
}

void LoadProxyTab(HWND tab, FtpConnectionDialogRecord* r) {
  const FtpConnection& c = *r->connection;
  // The server, user and domain edits share the 128-character name limit.
  for (int id : {proxy::kServer, proxy::kUser, proxy::kDomain}) Limit(tab, id, kNameChars);
  Limit(tab, proxy::kPort, kPortChars);
  Limit(tab, proxy::kPassword, kPasswordChars);
  Limit(tab, proxy::kConfirm, kPasswordChars);
  SetDlgItemTextW(tab, proxy::kServer, c.proxyServerAddress);
  SetDlgItemInt(tab, proxy::kPort, static_cast<UINT>(c.proxyPort), FALSE);
  SetDlgItemTextW(tab, proxy::kUser, c.proxyUserName);
  SetDlgItemTextW(tab, proxy::kPassword, c.proxyUserPassword);
  SetDlgItemTextW(tab, proxy::kConfirm, c.proxyUserPassword);
  SetDlgItemTextW(tab, proxy::kDomain, c.proxyDomain);
  FillCombo(tab, proxy::kType, r->resources, kProxyTypeNames, kProxyTypes, c.proxyType);
  FillCombo(tab, proxy::kAuthentication, r->resources, kAuthenticationNames, kAuthentications, c.proxyAuthentication);
  // Both combos are filled before this, since the enabling depends on both choices.
  EnableFtpProxyControls(tab);
}

// Maps a stored action to its radio button; ReadFtpUploadTab does the reverse. An unknown value
// such as 7 shows as Replace and is read back as 0.
int UploadRadio(int action) {
  switch (action) {
    case 1: return upload::kAppend;
    case 3: return upload::kKeepBoth;
    case 5: return upload::kSkip;
    default: return upload::kReplace;
  }
}

void LoadUploadTab(HWND tab, FtpConnectionDialogRecord* r) {
  FtpConnection& c = *r->connection;
  // Actions 2 and 4 are not offered any longer: they become a plain replace.
  if (c.actionOnExistingFiles == 2 || c.actionOnExistingFiles == 4) c.actionOnExistingFiles = 0;
  // Checks one radio in the kReplace to kSkip range and clears the others.
  CheckRadioButton(tab, upload::kReplace, upload::kSkip, UploadRadio(c.actionOnExistingFiles));
  Check(tab, upload::kDocument, c.uploadDocument != FALSE);
  Check(tab, upload::kText, c.uploadText != FALSE);
  Check(tab, upload::kOcr, c.uploadOcr != FALSE);
  // Output kept in memory has one transfer method only.
  if (DEVMODE_IsMemoryImageEnabled(r->devmode)) Enable(tab, upload::kTransfer, false);
  else Check(tab, upload::kTransfer, c.transferMethod == 1);
}

void LoadAdvancedTab(HWND tab, FtpConnectionDialogRecord* r) {
  const FtpConnection& c = *r->connection;
  Limit(tab, advanced::kLogfile, kPathChars);
  SetDlgItemTextW(tab, advanced::kLogfile, c.logfile);
  Check(tab, advanced::kLogging, c.logging != FALSE);
  Check(tab, advanced::kShowSuccess, c.showSuccess != FALSE);
  Check(tab, advanced::kShowError, c.showError != FALSE);
  // Disables the log file edit and Browse when logging is off.
  EnableFtpLogFileControls(tab);
}

// The start of every tab procedure: the theme, the controls, and the record's tab window.
bool InitTab(HWND tab, void (*load)(HWND, FtpConnectionDialogRecord*)) {
  // Applied before the record check, so a page without a record still gets the theme.
  EnableTabTheme(tab);
  FtpConnectionDialogRecord* r = RecordOfTab(tab);
  // Without a record or working copy the controls stay as the template left them.
  if (!r || !r->connection) return false;
  load(tab, r);
  return true;
}

}  // namespace

// Modes 1 and 2 give 990, mode 3 gives 22, and 0 or any value out of range gives 21.
int DefaultFtpPort(int securityMode) {
  switch (securityMode) {
    case 1:
    case 2: return 990;
    case 3: return 22;
    default: return 21;
  }
}

int DefaultFtpProxyPort(int proxyType) {
  // Types 1 to 3 give 1080 and type 4 gives 8080. Type 0, or any other value, gives 0, which the
  // proxy tab's type handler takes as "leave the port edit as it is".
  if (proxyType >= 1 && proxyType <= 3) return 1080;
  return proxyType == kHttpProxy ? 8080 : 0;
}

void FillFtpConnectionList(HWND dialog, const QuorvaneDEVMODE* devmode) {
  HWND listBox = GetDlgItem(dialog, list::kConnections);
  SendMessageW(listBox, LB_RESETCONTENT, 0, 0);
  const int count = REG_GetFtpConnectionCount(devmode);
  for (int i = 0; i < count; ++i) {
    const int number = REG_GetFtpConnectionId(devmode, i);
    WCHAR name[kListTextChars] = {};
    // The size is in bytes and leaves the last WCHAR of the zeroed buffer free, so the name stays
    // terminated.
    DWORD size = sizeof(name) - sizeof(WCHAR);
    // A name that cannot be read still gets an entry, with empty text, so its number stays in the
    // list.
    if (!REG_GetFtpConnectionName(devmode, number, name, &size)) name[0] = u'\0';
    const LRESULT at = SendMessageW(listBox, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    // The item data goes to the index LB_ADDSTRING returned, which stays right even if the list
    // box sorts. LB_ERR and LB_ERRSPACE are negative and are skipped.
    if (at >= 0) SendMessageW(listBox, LB_SETITEMDATA, static_cast<WPARAM>(at), number);
  }
  // The list box now holds only new entries, so the stored selection is matched against current
  // numbers.
  SelectFtpConnection(dialog, REG_GetFtpSelectedConnection(devmode));
}

void SelectFtpConnection(HWND dialog, int number) {
  HWND listBox = GetDlgItem(dialog, list::kConnections);
  const LRESULT count = SendMessageW(listBox, LB_GETCOUNT, 0, 0);
  LRESULT found = -1;
  // Number 0 skips the search. found stays -1, which LB_SETCURSEL takes as clearing the selection.
  // The first entry with a matching number wins.
  for (LRESULT i = 0; number && i < count && found < 0; ++i)
    if (SendMessageW(listBox, LB_GETITEMDATA, static_cast<WPARAM>(i), 0) == number) found = i;
  SendMessageW(listBox, LB_SETCURSEL, static_cast<WPARAM>(found), 0);
  Enable(dialog, list::kEdit, found >= 0);
  Enable(dialog, list::kDelete, found >= 0);
}

INT_PTR CALLBACK FtpConnectionListDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      auto* r = reinterpret_cast<FtpConnectionListRecord*>(lParam);
      // Without a record or devmode the dialog closes at once with IDCANCEL.
      if (!r || !r->devmode) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      FillFtpConnectionList(dialog, r->devmode);
      CenterDialog(dialog);
      return TRUE;
    }
    case WM_COMMAND: {
      FtpConnectionListRecord* r = ListRecordOf(dialog);
      if (!r) return FALSE;
      switch (LOWORD(wParam)) {
        case list::kNew:
          EditFromList(dialog, r, 0);
          return TRUE;
        case list::kEdit:
          // Edit with nothing selected does nothing.
          if (const int number = SelectedNumber(dialog)) EditFromList(dialog, r, number);
          return TRUE;
        case list::kDelete:
          DeleteFromList(dialog, r);
          return TRUE;
        case list::kConnections:
          if (HIWORD(wParam) == LBN_SELCHANGE) EnableListButtons(dialog);
          return TRUE;
        case list::kHelp:
          ShowHelpTopic(r->printer, kListHelpTopic);
          return TRUE;
        case IDOK:
          // OK stores the current selection, or 0 when none. Cancel stores nothing, although a
          // Delete has already stored its own choice.
          REG_SetFtpSelectedConnection(r->devmode, SelectedNumber(dialog));
          EndDialog(dialog, IDOK);
          return TRUE;
        case IDCANCEL:
          EndDialog(dialog, IDCANCEL);
          return TRUE;
      }
      return FALSE;
    }
  }
  return FALSE;
}

INT_PTR EditFtpConnection(HMODULE resources, HWND owner, QuorvaneDEVMODE* devmode, HANDLE printer, int* number) {
  // Fails with 0 before any dialog is shown.
  if (!number || !devmode) return 0;
  // Zero-initialised, so a new connection starts with every number at 0 and every text empty,
  // apart from uploadDocument.
  FtpConnection working{};
  if (*number) {
    LoadFtpConnection(&working, devmode, *number);
  } else {
    working.uploadDocument = TRUE;
  }
  // 261 is the field's size, so the copy always ends in a terminator.
  if (!working.remoteDirectory[0]) lstrcpynW(working.remoteDirectory, u"/", 261);
  // Fills the defaults only where nothing is stored. For example, a new connection gets 21 for
  // securityMode 0, and the proxy port stays 0 for proxyType 0.
  if (working.port == 0) working.port = DefaultFtpPort(working.securityMode);
  if (working.proxyPort == 0) working.proxyPort = DefaultFtpProxyPort(working.proxyType);

  // The dialog record and the working copy live on this stack frame, which lasts as long as the
  // modal dialog.
  FtpConnectionDialogRecord record{};
  record.resources = resources;
  record.devmode = devmode;
  record.printer = printer;
  // Kept so that ReadFtpConnectionTab can accept a name that matches this same connection.
  record.number = *number;
  record.connection = &working;
  INT_PTR result = DialogBoxParamW(resources, u"FTP_CONNECTION_SETTINGS_DIALOG", owner, FtpConnectionDlgProc,
                                   reinterpret_cast<LPARAM>(&record));
  // Only OK saves. Cancel, or a dialog that could not be built, leaves the store untouched.
  if (result == IDOK) {
    int target = *number;
    // A new connection gets a number only once OK is pressed, from the name just validated. The
    // add returns 0 when it fails.
    if (!target) target = REG_AddFtpConnection(devmode, working.connectionName);
    if (target) {
      SaveFtpConnection(&working, devmode, target);
      *number = target;
    } else {
      // Number 0 names no connection: saving there would lose the user's settings unseen.
      ShowResourceMessageBox(resources, owner, kNotAdded, kFtpCaption, MB_OK | MB_ICONWARNING);
      result = 0;
    }
  }
  // Wipe is given the whole working record, both passwords included, before the record goes out of
  // scope on every path that showed the dialog.
  Wipe(&working, sizeof(working));
  return result;
}

INT_PTR CALLBACK FtpConnectionDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      auto* r = reinterpret_cast<FtpConnectionDialogRecord*>(lParam);
      // Without a record or working copy the dialog ends before any tab is made.
      if (!r || !r->connection) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      // Before the tabs are made: they find the record here.
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      // The tab control sits in the dialog template, so each page's WM_INITDIALOG runs inside this
      // call.
      if (!CreateTabs(dialog, r)) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      SetHelpIcon(dialog, r->resources);
      CenterDialog(dialog);
      return TRUE;
    }
    case WM_NOTIFY: {
      FtpConnectionDialogRecord* r = RecordOfDialog(dialog);
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      // Only notifications from the tab control are handled; anything else goes to the default
      // handling.
      if (!r || !header || header->idFrom != static_cast<UINT_PTR>(dialog::kTabs)) return FALSE;
      OnTabNotify(dialog, r, header);
      return TRUE;
    }
    case WM_COMMAND: {
      FtpConnectionDialogRecord* r = RecordOfDialog(dialog);
      if (!r) return FALSE;
      switch (LOWORD(wParam)) {
        case dialog::kTest:
          TestFromDialog(dialog, r);
          return TRUE;
        case dialog::kHelpIcon:
          ShowHelpTopic(r->printer, kDialogHelpTopic);
          return TRUE;
        case IDOK:
          // Stays open when a tab fails. That tab's warning has already been shown and the tab
          // brought to the front.
          if (ReadAllTabs(dialog, r)) EndDialog(dialog, IDOK);
          return TRUE;
        case IDCANCEL:
          // The working copy's changes are dropped, because EditFtpConnection saves only on IDOK.
          EndDialog(dialog, IDCANCEL);
          return TRUE;
      }
      return FALSE;
    }
    case WM_DESTROY: {
      // Destroys the icon SetHelpIcon loaded. It returns FALSE so the default handling still runs.
      if (HANDLE icon = reinterpret_cast<HANDLE>(SendDlgItemMessageW(dialog, dialog::kHelpIcon, STM_GETICON, 0, 0)))
        DestroyIcon(static_cast<HICON>(icon));
      return FALSE;
    }
  }
  return FALSE;
}

INT_PTR CALLBACK FtpConnectionTabDlgProc(HWND tab, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) return InitTab(tab, LoadConnectionTab) ? TRUE : FALSE;
  if (message == WM_COMMAND && LOWORD(wParam) == connection::kSecurity && HIWORD(wParam) == CBN_SELCHANGE) {
    // Changing the security mode always overwrites the port with that mode's default, including a
    // port the user typed.
    SetDlgItemInt(tab, connection::kPort, static_cast<UINT>(DefaultFtpPort(ComboChoice(tab, connection::kSecurity))),
                  FALSE);
    EnableFtpSecurityControls(tab);
    return TRUE;
  }
  return FALSE;
}

INT_PTR CALLBACK FtpProxyTabDlgProc(HWND tab, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) return InitTab(tab, LoadProxyTab) ? TRUE : FALSE;
  if (message != WM_COMMAND || HIWORD(wParam) != CBN_SELCHANGE) return FALSE;
  if (LOWORD(wParam) == proxy::kType) {
    // Choosing "none" (type 0) leaves the port edit as it was. Its controls are disabled just
    // after.
    if (const int port = DefaultFtpProxyPort(ComboChoice(tab, proxy::kType)))
      SetDlgItemInt(tab, proxy::kPort, static_cast<UINT>(port), FALSE);
    // The server, port, credential and domain controls follow the new type.
    EnableFtpProxyControls(tab);
    return TRUE;
  }
  // Only the domain edit depends on the authentication choice.
  if (LOWORD(wParam) == proxy::kAuthentication) {
    EnableFtpProxyControls(tab);
    return TRUE;
  }
  return FALSE;
}

INT_PTR CALLBACK FtpUploadTabDlgProc(HWND tab, UINT message, WPARAM, LPARAM) {
  if (message == WM_INITDIALOG) return InitTab(tab, LoadUploadTab) ? TRUE : FALSE;
  return FALSE;
}

INT_PTR CALLBACK FtpAdvancedTabDlgProc(HWND tab, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) return InitTab(tab, LoadAdvancedTab) ? TRUE : FALSE;
  if (message != WM_COMMAND) return FALSE;
  FtpConnectionDialogRecord* r = RecordOfTab(tab);
  if (!r) return FALSE;
  if (LOWORD(wParam) == advanced::kLogging) {
    // Turning logging on with an empty path suggests one in the printer's Logs folder. The file
    // name is added straight after the folder text, with no separator added here. Turning it off
    // leaves the text alone.
    if (Checked(tab, advanced::kLogging) && ControlText(tab, advanced::kLogfile, kPathChars).empty()) {
      WCHAR folder[MAX_PATH] = {};
      if (GetPrinterCommonAppDataFolder(u"Logs", folder, MAX_PATH, r->devmode, TRUE))
        SetDlgItemTextW(tab, advanced::kLogfile, (std::u16string(folder) + u"QxUploadToFTP.log").c_str());
    }
    EnableFtpLogFileControls(tab);
    return TRUE;
  }
  if (LOWORD(wParam) == advanced::kBrowse) {
    // Browsing writes into the log file edit. Nothing is checked until the tab is read.
    BrowseForLogFile(tab, advanced::kLogfile, r->devmode);
    return TRUE;
  }
  return FALSE;
}

BOOL ReadFtpConnectionTab(FtpConnectionDialogRecord* r) {
  if (!r || !r->connection) return FALSE;
  HWND tab = r->tabs[kFtpConnectionTab];
  FtpConnection& c = *r->connection;
  Take(tab, connection::kName, c.connectionName);
  // The name is copied into the record before it is checked. A failing read keeps the new name in
  // the working copy, which is saved only on OK.
  if (!c.connectionName[0]) {
    ShowFtpTabWarning(kFtpConnectionTab, r, kNoName, connection::kName);
    return FALSE;
  }
  const int existing = REG_FindFtpConnection(r->devmode, c.connectionName);
  // A match with the connection being edited is allowed, so it can keep its own name. For a new
  // connection (number 0) any existing connection with that name is refused.
  if (existing && existing != r->number) {
    ShowFtpTabWarning(kFtpConnectionTab, r, kNameTaken, connection::kName);
    return FALSE;
  }
  Take(tab, connection::kServer, c.serverAddress);
  if (!c.serverAddress[0]) {
    ShowFtpTabWarning(kFtpConnectionTab, r, kNoServer, connection::kServer);
    return FALSE;
  }
  Take(tab, connection::kLogin, c.loginName);
  std::u16string password = ControlText(tab, connection::kPassword, kPasswordChars);
  std::u16string confirm = ControlText(tab, connection::kConfirm, kPasswordChars);
  const bool same = SamePassword(password, confirm);
  const bool storable = IsStorablePassword(password.c_str());
  // The record's password is replaced only when both checks pass, so a failed read keeps the
  // previous one.
  if (same && storable) lstrcpynW(c.password, password.c_str(), 65);
  // Both copies are handed to Wipe before any warning or return.
  Wipe(password);
  Wipe(confirm);
  // A mismatch is reported before an unstorable password.
  if (!same) {
    ShowFtpTabWarning(kFtpConnectionTab, r, kPasswordsDiffer, connection::kPassword);
    return FALSE;
  }
  if (!storable) {
    ShowFtpTabWarning(kFtpConnectionTab, r, kPasswordNotStorableText, connection::kPassword);
    return FALSE;
  }
  Take(tab, connection::kRemoteDirectory, c.remoteDirectory);
  if (!c.remoteDirectory[0]) {
    // An empty directory becomes "/" and is written back, so the edit shows the value that is
    // stored.
    lstrcpynW(c.remoteDirectory, u"/", 261);
    SetDlgItemTextW(tab, connection::kRemoteDirectory, c.remoteDirectory);
  }
  if (!IsValidRemoteDirectory(c.remoteDirectory)) {
    ShowFtpTabWarning(kFtpConnectionTab, r, kBadRemoteDirectory, connection::kRemoteDirectory);
    return FALSE;
  }
  c.securityMode = ComboChoice(tab, connection::kSecurity);
  // An empty or zero port falls back to the chosen mode's default and is written back to the edit.
  c.port = EditNumber(tab, connection::kPort);
  if (c.port == 0) {
    c.port = DefaultFtpPort(c.securityMode);
    SetDlgItemInt(tab, connection::kPort, static_cast<UINT>(c.port), FALSE);
  }
  c.isPassive = Checked(tab, connection::kPassive) ? TRUE : FALSE;
  c.trustedCertificate = Checked(tab, connection::kTrusted) ? 1 : 0;
  return TRUE;
}

BOOL ReadFtpProxyTab(FtpConnectionDialogRecord* r) {
  if (!r || !r->connection) return FALSE;
  HWND tab = r->tabs[kFtpProxyTab];
  FtpConnection& c = *r->connection;
  // Type, server and user are stored even when the proxy is off. The server is required, and the
  // passwords are read, only for a type other than 0.
  c.proxyType = ComboChoice(tab, proxy::kType);
  Take(tab, proxy::kServer, c.proxyServerAddress);
  Take(tab, proxy::kUser, c.proxyUserName);
  if (c.proxyType != 0) {
    if (!c.proxyServerAddress[0]) {
      ShowFtpTabWarning(kFtpProxyTab, r, kNoProxyServer, proxy::kServer);
      return FALSE;
    }
    std::u16string password = ControlText(tab, proxy::kPassword, kPasswordChars);
    std::u16string confirm = ControlText(tab, proxy::kConfirm, kPasswordChars);
    const bool same = SamePassword(password, confirm);
    const bool storable = IsStorablePassword(password.c_str());
    // With type 0 this copy never runs, so the record keeps the proxy password it already had.
    if (same && storable) lstrcpynW(c.proxyUserPassword, password.c_str(), 65);
    Wipe(password);
    Wipe(confirm);
    if (!same) {
      ShowFtpTabWarning(kFtpProxyTab, r, kPasswordsDiffer, proxy::kPassword);
      return FALSE;
    }
    if (!storable) {
      ShowFtpTabWarning(kFtpProxyTab, r, kPasswordNotStorableText, proxy::kPassword);
      return FALSE;
    }
  }
  Take(tab, proxy::kDomain, c.proxyDomain);
  c.proxyAuthentication = ComboChoice(tab, proxy::kAuthentication);
  // With type 0 the default is 0, so the edit then shows 0.
  c.proxyPort = EditNumber(tab, proxy::kPort);
  if (c.proxyPort == 0) {
    c.proxyPort = DefaultFtpProxyPort(c.proxyType);
    SetDlgItemInt(tab, proxy::kPort, static_cast<UINT>(c.proxyPort), FALSE);
  }
  return TRUE;
}

BOOL ReadFtpUploadTab(FtpConnectionDialogRecord* r) {
  if (!r || !r->connection) return FALSE;
  HWND tab = r->tabs[kFtpUploadTab];
  FtpConnection& c = *r->connection;
  // Never fails; each box or radio maps straight to its field.
  c.transferMethod = Checked(tab, upload::kTransfer) ? 1 : 0;
  // The inverse of UploadRadio: Append gives 1, Keep both 3, Skip 5, and otherwise 0 (Replace, or
  // no radio checked).
  c.actionOnExistingFiles = Checked(tab, upload::kAppend) ? 1 : Checked(tab, upload::kKeepBoth) ? 3
                            : Checked(tab, upload::kSkip)  ? 5
                                                           : 0;
  c.uploadDocument = Checked(tab, upload::kDocument) ? TRUE : FALSE;
  c.uploadText = Checked(tab, upload::kText) ? TRUE : FALSE;
  c.uploadOcr = Checked(tab, upload::kOcr) ? TRUE : FALSE;
  return TRUE;
}

BOOL ReadFtpAdvancedTab(FtpConnectionDialogRecord* r) {
  if (!r || !r->connection) return FALSE;
  HWND tab = r->tabs[kFtpAdvancedTab];
  FtpConnection& c = *r->connection;
  c.logging = Checked(tab, advanced::kLogging) ? TRUE : FALSE;
  // The path is stored even with logging off. It is checked only when logging is on.
  Take(tab, advanced::kLogfile, c.logfile);
  if (c.logging) {
    if (!c.logfile[0]) {
      ShowFtpTabWarning(kFtpAdvancedTab, r, kNoLogfile, advanced::kLogfile);
      return FALSE;
    }
    // ValidateOutputFile is given the tab, the resources, its text id and the caption. On refusal
    // only the focus is set here.
    if (!ValidateOutputFile(c.logfile, r->devmode, tab, r->resources, kLogfileRefused, kFtpCaption)) {
      SetFocus(GetDlgItem(tab, advanced::kLogfile));
      return FALSE;
    }
  }
  c.showSuccess = Checked(tab, advanced::kShowSuccess) ? TRUE : FALSE;
  c.showError = Checked(tab, advanced::kShowError) ? TRUE : FALSE;
  return TRUE;
}

void EnableFtpSecurityControls(HWND tab) {
  const int mode = ComboChoice(tab, connection::kSecurity);
  // The trusted-certificate box is enabled only for modes 1 and 2, and passive mode for every mode
  // except 3.
  Enable(tab, connection::kTrusted, mode == 1 || mode == 2);
  Enable(tab, connection::kPassive, mode != 3);
}

void EnableFtpProxyControls(HWND tab) {
  const int type = ComboChoice(tab, proxy::kType);
  const int authentication = ComboChoice(tab, proxy::kAuthentication);
  // Type 0 disables the server, port, user, password and confirmation edits.
  for (int id = proxy::kServer; id <= proxy::kConfirm; ++id) Enable(tab, id, type != 0);
  Enable(tab, proxy::kAuthentication, type == kHttpProxy);
  // The domain is used only by an HTTP proxy whose authentication choice is entry 1.
  Enable(tab, proxy::kDomain, type == kHttpProxy && authentication == 1);
}

void EnableFtpLogFileControls(HWND tab) {
  const bool logging = Checked(tab, advanced::kLogging);
  Enable(tab, advanced::kLogfile, logging);
  Enable(tab, advanced::kBrowse, logging);
}

// The box is owned by the given window, and the control id is looked up in that same window, so
// the control must belong to it.
void ShowFtpTabMessage(HWND window, const FtpConnectionDialogRecord* r, UINT textId, int control, UINT icon) {
  if (!r) return;
  const std::u16string text = LoadText(r->resources, textId, kMessageTextChars);
  const std::u16string caption = LoadText(r->resources, kFtpCaption, kCaptionChars);
  MessageBoxW(window, text.c_str(), caption.c_str(), MB_OK | icon);
  if (control) SetFocus(GetDlgItem(window, control));
}

void ShowFtpTabWarning(int tab, const FtpConnectionDialogRecord* r, UINT textId, int control) {
  // Tab indexes outside 0 to 3 show nothing.
  if (!r || tab < 0 || tab >= kFtpTabCount) return;
  ShowFtpTabMessage(r->tabs[tab], r, textId, control, MB_ICONWARNING);
}

void EnableTabTheme(HWND window) {
  // The library is loaded and freed on each call. When the library or the function is not there,
  // the tab simply keeps its plain background.
  HMODULE theme = LoadLibraryW(u"UxTheme.dll");
  if (!theme) return;
  using EnableTexture = HRESULT(WINAPI*)(HWND, DWORD);
  // The cast goes through void* to turn the FARPROC from GetProcAddress into the texture
  // function's type.
  if (auto enable = reinterpret_cast<EnableTexture>(reinterpret_cast<void*>(GetProcAddress(theme, "EnableThemeDialogTexture"))))
    enable(window, ETDT_ENABLETAB);
  FreeLibrary(theme);
}

void ShowFtpConnectionListDialog(HMODULE resources, HWND owner, QuorvaneDEVMODE* devmode, HANDLE printer) {
  // Without an owner or a devmode no dialog is shown.
  if (!owner || !devmode) return;
  // The record stays valid for the whole modal dialog, which reads it through DWLP_USER.
  FtpConnectionListRecord record{resources, devmode, printer};
  DialogBoxParamW(resources, u"FTP_CONNECTION_LIST_DIALOG", owner, FtpConnectionListDlgProc,
                  reinterpret_cast<LPARAM>(&record));
}
