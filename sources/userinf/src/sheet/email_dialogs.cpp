// The e-mail settings dialog, its SMTP server sub-dialog with the test send through the e-mail
// sender, and the SharePoint upload dialog. Per job they edit the remembered Save As defaults,
// read with the printer's values behind them; for the printer, the printer's values.
#include <drvui/connection_dialogs.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <drvui/message_boxes.h>
#include <drvui/print_dialogs.h>
#include <drvui/utilities.h>
#include <settings/passwords.h>
#include <settings/saveas_options.h>
#include <settings/upload_settings.h>
#include <win/layer.h>
#include <win/shellapi.h>

#include "help_icon.h"
#include "sheet/general_page.h"
#include "sheet/sheet_controls.h"
#include "sheet/sheet_services.h"

// Adding, removing or resizing any field from smtpServer to the end of EmailSettingsRecord stops
// the build until this size is updated.
static_assert(sizeof(EmailSettingsRecord) - offsetof(EmailSettingsRecord, smtpServer) == 664,
              "the SMTP fields are zeroed as one block of 664 bytes");

namespace {

using drvui_internal::ControlText;
using drvui_internal::Wipe;

// ---- Control ids ----
namespace email {
// Ids of the e-mail dialog template; the same numbers recur in the other namespaces for other
// templates, e.g. 1249 is a check box in all three.
constexpr int kMailClient = 1267, kSmtp = 1268, kSmtpButton = 1675;
constexpr int kSilently = 1308, kAskAddress = 1309, kNeither = 1312;
constexpr int kShowSuccess = 1249, kShowError = 1233, kDeleteFiles = 1664;
constexpr int kContentBased = 1666, kSimpleContentBased = 1667, kMultipage = 1668;
// EnableEmailMessageControls walks every id from kSender through kBcc, so To and Cc and whatever
// is numbered between them must stay inside that range.
constexpr int kSender = 1280, kTo = 1283, kCc = 1285, kBcc = 1287, kSubjectLabel = 1186, kSubject = 1187;
constexpr int kBodyLabel = 1290, kBody = 1289;
constexpr int kLogging = 1255, kLogFolder = 1291, kLogBrowse = 1292;
constexpr int kAudit = 1256, kAuditLabel = 1294, kAuditFolder = 1295, kAuditBrowse = 1296;
}  // namespace email
namespace smtp {
// kSender here is the SMTP sender address edit of the sub-dialog, a different control from
// email::kSender.
constexpr int kServer = 1270, kPort = 1271, kSender = 1242, kUser = 1241, kPassword = 1276, kConfirm = 1277;
constexpr int kSsl = 1249, kTest = 1262;
}  // namespace smtp
namespace sharepoint {
constexpr int kServer = 1250, kDirectory = 1037, kUser = 1038, kPassword = 1039, kConfirm = 1041, kLogfile = 1040;
constexpr int kSilent = 1253, kHttps = 1249, kDelete = 1233, kBrowse = 1132;
}  // namespace sharepoint

// ---- Limits of the edits, in characters ----
constexpr int kSenderChars = 127;
// Character counts without the terminator; the buffers that read these edits take one more.
constexpr int kAddressChars = 1024;
constexpr int kSubjectChars = 78;
constexpr int kBodyChars = 65536;
constexpr int kFolderChars = 259;
constexpr int kSmtpServerChars = 127;
// Five digits hold the highest port, 65535.
constexpr int kSmtpPortChars = 5;
// The limit shared by the sender address, user name, password and its confirmation.
constexpr int kSmtpFieldChars = 64;
constexpr int kSharePointChars = 259;
constexpr int kTestButtonChars = 32;
// A port above this is stored as this value on OK; see PortNumber.
constexpr int kHighestPort = 65535;

// ---- Strings of the resource library ----
constexpr UINT kEmailCaption = 255;
// Ids of message strings in the resource library, shown through Warn.
constexpr UINT kNoServer = 254, kNoPort = 256, kNoSender = 504, kBadAddress = 261, kNoUser = 257, kNoPassword = 258;
constexpr UINT kPasswordsDiffer = 259, kNoRecipient = 263, kNoLogFolder = 265, kLogFolderRefused = 450;
constexpr UINT kNoFinishEvent = 980;
constexpr UINT kSharePointCaption = 506, kNoSharePointServer = 217, kSharePointPasswordsDiffer = 505;
constexpr UINT kNoCredentials = 219, kNoDirectory = 221, kNoLogFile = 231, kLogFileCaption = 87;
constexpr UINT kLogFileRefused = 454, kLogFileRefusedCaption = 453;

// Help topic given to the help icon: per-job dialog versus printer dialog.
constexpr int kPerJobHelpTopic = 19, kPrinterHelpTopic = 10;
// The wait for the test sender wakes at this interval even with nothing to handle.
constexpr DWORD kSenderWaitStepMs = 100;

// ---- Save As option numbers ----
namespace option {
// Numbers of the per-job Save As defaults; switches are stored as the text Yes or No, the sender
// client as 1 or 0, and passwords encoded.
constexpr int kSmtpServer = 16, kSmtpPort = 17, kSmtpUserName = 18, kSmtpPassword = 19, kSmtpSsl = 20;
constexpr int kSilently = 21, kSender = 22, kTo = 23, kCc = 24, kBcc = 25, kSubject = 26, kBody = 27;
constexpr int kLogFolder = 28, kLogging = 29, kSenderClient = 30, kDeleteFiles = 48, kAskAddress = 49;
constexpr int kAuditFolder = 50, kAudit = 51, kSmtpSender = 52, kContentBased = 53, kSimpleContentBased = 54;
constexpr int kMultipage = 55, kShowSuccess = 56, kShowError = 57;
// The SharePoint options, numbered apart from the e-mail ones.
constexpr int kSpServer = 31, kSpDirectory = 32, kSpUser = 33, kSpPassword = 34, kSpLogfile = 35, kSpSilent = 36;
constexpr int kSpHttps = 45, kSpDelete = 46;
}  // namespace option


using TextGetter = BOOL (*)(const QuorvaneDEVMODE*, LPWSTR, DWORD*);
using SwitchGetter = BOOL (*)(const QuorvaneDEVMODE*);

// A whole text through a getter that reports the bytes it needs.
bool ReadWhole(const std::function<BOOL(LPWSTR, DWORD*)>& get, std::u16string& out) {
  // The first call, with a null buffer, asks for the size in bytes.
  DWORD size = 0;
  // Only a call that both fails and reports no size ends here; a getter that returns FALSE with a
  // size, the usual answer to a size query, goes on to the read.
  if (!get(nullptr, &size) && size == 0) return false;
  // Two spare WCHARs: a reported 10 bytes gives 7 WCHARs and passes 12 bytes on, so the last WCHAR
  // stays a terminator whatever the getter writes.
  std::vector<WCHAR> buffer(size / sizeof(WCHAR) + 2, 0);
  size = static_cast<DWORD>((buffer.size() - 1) * sizeof(WCHAR));
  if (!get(buffer.data(), &size)) return false;
  // Copies up to the first NUL.
  out.assign(buffer.data());
  return true;
}

// Where one dialog's values live: the Save As defaults per job, else the printer's values.
class Store {
 public:
  Store(QuorvaneDEVMODE* devmode, bool perJob) : dm_(devmode), perJob_(perJob) {}

  // Per job a stored default wins, even an empty one; otherwise, and when none is stored, the
  // printer's value is read; both missing gives an empty text.
  std::u16string Text(int number, TextGetter printer) const {
    std::u16string text;
    if (perJob_ && DefaultText(number, text)) return text;
    text.clear();
    ReadWhole([&](LPWSTR b, DWORD* s) { return printer(dm_, b, s); }, text);
    return text;
  }
  bool Switch(int number, SwitchGetter printer) const {
    std::u16string text;
    // A stored default other than Yes, in any letter case, reads as off and does not fall back to
    // the printer.
    if (perJob_ && DefaultText(number, text)) return winlayer::EqualNoCase(text, u"Yes");
    return printer(dm_) != FALSE;
  }
  void SetText(int number, BOOL (*printer)(const QuorvaneDEVMODE*, LPCWSTR), const std::u16string& text) const {
    // Per job only the Save As default is written; the printer's value is left alone.
    if (perJob_) REG_SetSaveAsDefaultText(dm_, number, text.c_str());
    else printer(dm_, text.c_str());
  }
  void SetSwitch(int number, BOOL (*printer)(const QuorvaneDEVMODE*, BOOL), bool on) const {
    if (perJob_) REG_SetSaveAsDefaultText(dm_, number, on ? u"Yes" : u"No");
    else printer(dm_, on ? TRUE : FALSE);
  }
  bool DefaultText(int number, std::u16string& out) const {
    return ReadWhole([&](LPWSTR b, DWORD* s) { return REG_GetSaveAsDefaultText(dm_, number, b, s); }, out);
  }
  bool perJob() const { return perJob_; }
  QuorvaneDEVMODE* devmode() const { return dm_; }

 private:
  QuorvaneDEVMODE* dm_;
  bool perJob_;
};

using drvui_internal::Check;
using drvui_internal::Checked;
using drvui_internal::Enable;
void Limit(HWND dialog, int id, int chars) { SendDlgItemMessageW(dialog, id, EM_LIMITTEXT, static_cast<WPARAM>(chars), 0); }

template <std::size_t N>
void CopyCut(WCHAR (&field)[N], const std::u16string& text) {
  // Copies at most N-1 characters plus a terminator, cutting a longer text.
  lstrcpynW(field, text.c_str(), static_cast<int>(N));
}

// A focus of 0 leaves the focus where the message box left it.
int Warn(HMODULE resources, HWND owner, UINT textId, UINT captionId, int focus) {
  const int answer = ShowResourceMessageBox(resources, owner, textId, captionId, MB_OK | MB_ICONWARNING);
  if (focus) SetFocus(GetDlgItem(owner, focus));
  return answer;
}

// The port's digits as a number; -1 when the text is not digits alone.
long PortNumber(LPCWSTR text) {
  // Digits only; an empty text or any other character gives -1.
  long value = 0;
  if (!text || !*text) return -1;
  for (const WCHAR* c = text; *c; ++c) {
    if (*c < u'0' || *c > u'9') return -1;
    // The clamp at ten times the highest port stops overflow on long digit strings while keeping
    // any value over 65535 above it: 70000 stays 70000, twenty nines give 655350.
    value = std::min<long>(value * 10 + (*c - u'0'), 10L * kHighestPort);
  }
  return value;
}

// One argument of a command line, in double quotes, so that CommandLineToArgvW gives back the
// text as it stands whatever quotes or backslashes it holds.
std::u16string QuotedArgument(std::u16string_view text) {
  // Backslashes are counted and written only once the next character is known, since how many are
  // needed depends on it.
  std::u16string out = u"\"";
  std::size_t backslashes = 0;
  for (char16_t c : text) {
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    if (c == u'"') {
      // Before a quote each backslash is doubled and one more escapes the quote: a backslash then
      // a quote become three backslashes and the quote.
      out.append(2 * backslashes + 1, u'\\');
    } else {
      out.append(backslashes, u'\\');
    }
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, u'\\');
  return out + u"\"";
}

// ---- The e-mail dialog ----

EmailSettingsRecord* EmailRecordOf(HWND dialog) {
  // The record pointer is stored under DWLP_USER at WM_INITDIALOG; before that this returns null.
  return reinterpret_cast<EmailSettingsRecord*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

// Fills the record's SMTP fields rather than controls: the sub-dialog and the OK check both work
// on these fields.
void LoadSmtpFields(EmailSettingsRecord* r, const Store& s) {
  CopyCut(r->smtpServer, s.Text(option::kSmtpServer, REG_GetEmailSmtpServer));
  CopyCut(r->smtpPort, s.Text(option::kSmtpPort, REG_GetEmailSmtpPort));
  CopyCut(r->smtpSenderEmail, s.Text(option::kSmtpSender, REG_GetEmailSmtpSenderEmail));
  CopyCut(r->smtpUserName, s.Text(option::kSmtpUserName, REG_GetEmailSmtpUserName));
  std::u16string password;
  std::u16string encoded;
  // Per job the password is an encoded Save As default; the decode buffer is half the stored
  // length plus two WCHARs and is wiped after the copy.
  if (s.perJob() && s.DefaultText(option::kSmtpPassword, encoded)) {
    std::vector<WCHAR> plain(encoded.size() / 2 + 2, 0);
    if (DecodeHexText(encoded.c_str(), plain.data(), static_cast<DWORD>(plain.size()))) password = plain.data();
    Wipe(plain.data(), plain.size() * sizeof(WCHAR));
  } else {
    // With no per-job text, the printer's password is read.
    ReadWhole([&](LPWSTR b, DWORD* size) { return REG_GetEmailSmtpPassword(s.devmode(), b, size); }, password);
  }
  CopyCut(r->smtpPassword, password);
  // The plain copy is wiped once it sits in the record.
  Wipe(password);
  r->useSsl = s.Switch(option::kSmtpSsl, REG_GetEmailSmtpEnableSsl) ? 1 : 0;
}

void SaveSmtpFields(const EmailSettingsRecord* r, const Store& s) {
  s.SetText(option::kSmtpServer, REG_SetEmailSmtpServer, r->smtpServer);
  s.SetText(option::kSmtpPort, REG_SetEmailSmtpPort, r->smtpPort);
  s.SetText(option::kSmtpSender, REG_SetEmailSmtpSenderEmail, r->smtpSenderEmail);
  s.SetText(option::kSmtpUserName, REG_SetEmailSmtpUserName, r->smtpUserName);
  // Per job the password is encoded into a buffer of twice its length plus terminators; if
  // encoding fails, the stored default stays as it was.
  if (s.perJob()) {
    std::vector<WCHAR> encoded(2 * (winlayer::Length(r->smtpPassword) + 1) + 1, 0);
    if (EncodeHexText(r->smtpPassword, encoded.data(), static_cast<DWORD>(encoded.size())))
      REG_SetSaveAsDefaultText(s.devmode(), option::kSmtpPassword, encoded.data());
  } else {
    REG_SetEmailSmtpPassword(s.devmode(), r->smtpPassword);
  }
  s.SetSwitch(option::kSmtpSsl, REG_SetEmailSmtpEnableSsl, r->useSsl != 0);
}

// The content-based single e-mail applies only to one of the content-based kinds.
void UpdateMultipage(HWND dialog) {
  const bool content = Checked(dialog, email::kContentBased) || Checked(dialog, email::kSimpleContentBased);
  Enable(dialog, email::kMultipage, content);
  // Unchecking when disabled keeps a stale tick from being saved.
  if (!content) Check(dialog, email::kMultipage, false);
}

// The message controls and the two result switches are set separately because the radio handlers
// pass different pairs.
void SetMessageSwitches(HWND dialog, bool messageControls, bool switchesOn) {
  EnableEmailMessageControls(dialog, messageControls ? TRUE : FALSE);
  Enable(dialog, email::kShowSuccess, switchesOn);
  Enable(dialog, email::kShowError, switchesOn);
}

void InitEmailDialog(HWND dialog, EmailSettingsRecord* r) {
  // Per job when opened from Save As; the record's flag picks the store for every read below.
  const Store s(r->devmode, r->perJob != 0);
  CreateControlTooltips(u"EMAILSETTINGS_DIALOG", dialog, r->printer, r->resources, r->devmode, FALSE);

  std::u16string client;
  // Per job a stored "1" means SMTP and any other stored text the mail client; with nothing stored
  // the printer's choice is used.
  const bool viaSmtp = r->perJob && s.DefaultText(option::kSenderClient, client)
                           ? client == u"1"
                           : REG_GetEmailSenderClient(r->devmode) != FALSE;
  Check(dialog, viaSmtp ? email::kSmtp : email::kMailClient, true);
  EnableSmtpSettingsButton(dialog, viaSmtp ? TRUE : FALSE);

  LoadSmtpFields(r, s);

  const bool silently = s.Switch(option::kSilently, REG_GetEmailSendSilently);
  // Silent sending turns the result switches off; the message controls set here are set again
  // below.
  SetMessageSwitches(dialog, silently, !silently);
  const bool ask = s.Switch(option::kAskAddress, REG_GetEmailAskForAddress);
  // When both are stored on, Ask wins over Silently for the radio.
  Check(dialog, ask ? email::kAskAddress : silently ? email::kSilently : email::kNeither, true);
  // Message controls are on for Ask or Silently, off for Neither.
  EnableEmailMessageControls(dialog, ask || silently ? TRUE : FALSE);

  Check(dialog, email::kShowSuccess, s.Switch(option::kShowSuccess, REG_GetEmailDisplayEmailSentSuccessfullyMessage));
  Check(dialog, email::kShowError, s.Switch(option::kShowError, REG_GetEmailDisplayErrorMessage));
  Check(dialog, email::kDeleteFiles, s.Switch(option::kDeleteFiles, REG_GetEmailDeleteFilesAfterSending));
  SetDlgItemTextW(dialog, email::kSender, s.Text(option::kSender, REG_GetEmailSender).c_str());
  SetDlgItemTextW(dialog, email::kTo, s.Text(option::kTo, REG_GetEmailTo).c_str());
  SetDlgItemTextW(dialog, email::kCc, s.Text(option::kCc, REG_GetEmailCc).c_str());
  SetDlgItemTextW(dialog, email::kBcc, s.Text(option::kBcc, REG_GetEmailBcc).c_str());
  SetDlgItemTextW(dialog, email::kSubject, s.Text(option::kSubject, REG_GetEmailSubject).c_str());
  std::u16string body = s.Text(option::kBody, REG_GetEmailBody);
  // A stored body is cut to the limit the edit gets below.
  if (body.size() > static_cast<std::size_t>(kBodyChars)) body.resize(kBodyChars);
  SetDlgItemTextW(dialog, email::kBody, body.c_str());

  const bool logging = s.Switch(option::kLogging, REG_GetEmailLoggingEnabled);
  Check(dialog, email::kLogging, logging);
  EnableDebugLoggingControls(dialog, logging ? TRUE : FALSE);
  SetDlgItemTextW(dialog, email::kLogFolder, s.Text(option::kLogFolder, REG_GetEmailLoggingDirectory).c_str());
  const bool audit = s.Switch(option::kAudit, REG_GetEmailAuditLoggingEnabled);
  Check(dialog, email::kAudit, audit);
  EnableAuditLogControls(dialog, audit ? TRUE : FALSE);
  SetDlgItemTextW(dialog, email::kAuditFolder, s.Text(option::kAuditFolder, REG_GetEmailAuditLoggingDirectory).c_str());

  Check(dialog, email::kContentBased, s.Switch(option::kContentBased, REG_GetEmailContentBasedEmail));
  Check(dialog, email::kSimpleContentBased,
           s.Switch(option::kSimpleContentBased, REG_GetEmailSimpleContentBasedEmail));
  Check(dialog, email::kMultipage, s.Switch(option::kMultipage, REG_GetEmailMultipageContentBasedEmail));
  UpdateMultipage(dialog);

  // The limits are set after the texts; typed input is held to them.
  Limit(dialog, email::kSender, kSenderChars);
  for (int id : {email::kTo, email::kCc, email::kBcc}) Limit(dialog, id, kAddressChars);
  Limit(dialog, email::kSubject, kSubjectChars);
  Limit(dialog, email::kBody, kBodyChars);
  Limit(dialog, email::kLogFolder, kFolderChars);
  Limit(dialog, email::kAuditFolder, kFolderChars);
  drvui::SetHelpIcon(dialog, r->resources);
  CenterDialog(dialog);
}

// Turning a log on with no folder yet proposes the printer's own log folder.
void ProposeLogFolder(HWND dialog, EmailSettingsRecord* r, int check, int folder, LPCWSTR name) {
  // Acts only when the box is now ticked and its folder edit is empty.
  if (!Checked(dialog, check) || !ControlText(dialog, folder, kFolderChars).empty()) return;
  WCHAR path[MAX_PATH] = {};
  // The proposal is the printer's common application-data folder under the given name.
  if (GetPrinterCommonAppDataFolder(name, path, MAX_PATH, r->devmode, TRUE)) SetDlgItemTextW(dialog, folder, path);
}

void BrowseLogFolder(HWND dialog, EmailSettingsRecord* r, int folder, LPCWSTR name) {
  WCHAR path[MAX_PATH] = {};
  // The browse starts at the printer's folder for this log; its result is not checked, so an empty
  // start is possible.
  GetPrinterCommonAppDataFolder(name, path, MAX_PATH, r->devmode, TRUE);
  if (LPITEMIDLIST chosen = BrowseForFolder(dialog, path)) {
    // The edit changes only when a folder was chosen and path is not empty.
    if (path[0]) SetDlgItemTextW(dialog, folder, path);
    // The item list from the browse is released with CoTaskMemFree.
    CoTaskMemFree(chosen);
  }
}

// The SMTP fields the e-mail dialog needs; a message and FALSE at the first that is missing.
BOOL CheckSmtpRecord(HWND dialog, EmailSettingsRecord* r) {
  // Works on the record, not the controls, because OK may come without the sub-dialog ever opened;
  // the order is server, port, sender, sender form, user, password, stopping at the first failure.
  UINT problem = 0;
  if (!r->smtpServer[0]) problem = kNoServer;
  else if (!r->smtpPort[0]) problem = kNoPort;
  // A port above 65535 is stored as 65535 (five digits and terminator); a port with other
  // characters gives -1 and is left as it is.
  if (!problem && PortNumber(r->smtpPort) > kHighestPort) lstrcpynW(r->smtpPort, u"65535", 6);
  if (!problem) {
    if (!r->smtpSenderEmail[0]) problem = kNoSender;
    else if (!IsValidEmailAddress(r->smtpSenderEmail)) problem = kBadAddress;
    else if (!r->smtpUserName[0]) problem = kNoUser;
    else if (!r->smtpPassword[0]) problem = kNoPassword;
  }
  if (!problem) return TRUE;
  // No focus: these fields live in the sub-dialog, which the caller opens next.
  Warn(r->resources, dialog, problem, kEmailCaption, 0);
  return FALSE;
}

bool CheckLogFolder(HWND dialog, EmailSettingsRecord* r, int check, int folder) {
  // An unticked log needs no folder.
  if (!Checked(dialog, check)) return true;
  const std::u16string path = ControlText(dialog, folder, kFolderChars);
  if (path.empty()) {
    Warn(r->resources, dialog, kNoLogFolder, kEmailCaption, folder);
    return false;
  }
  // ValidateOutputFolder gets the string and caption ids for its own refusal; here only the focus
  // moves.
  if (!ValidateOutputFolder(path.c_str(), r->devmode, dialog, r->resources, kLogFolderRefused, kEmailCaption)) {
    SetFocus(GetDlgItem(dialog, folder));
    return false;
  }
  return true;
}

void OnEmailOk(HWND dialog, EmailSettingsRecord* r) {
  const bool viaSmtp = Checked(dialog, email::kSmtp);
  // Missing SMTP data opens the sub-dialog and leaves this dialog open; OK must be pressed again
  // afterwards.
  if (viaSmtp && !CheckSmtpRecord(dialog, r)) {
    ShowSmtpSettingsDialog(r, dialog);
    return;
  }
  std::u16string lists[3];
  const int listIds[3] = {email::kTo, email::kCc, email::kBcc};
  for (int i = 0; i < 3; ++i) {
    // The three lists are read once and reused for saving below.
    lists[i] = ControlText(dialog, listIds[i], kAddressChars + 1);
    // An empty list is allowed; a non-empty one must pass the list check.
    if (!lists[i].empty() && !IsValidEmailAddressList(lists[i].c_str())) {
      Warn(r->resources, dialog, kBadAddress, kEmailCaption, listIds[i]);
      return;
    }
  }
  // Silent sending needs its addresses from somewhere: a list, asking, or one of the content-based
  // kinds.
  if (Checked(dialog, email::kSilently) && lists[0].empty() && lists[1].empty() && lists[2].empty() &&
      !Checked(dialog, email::kAskAddress) && !Checked(dialog, email::kContentBased) &&
      !Checked(dialog, email::kSimpleContentBased)) {
    Warn(r->resources, dialog, kNoRecipient, kEmailCaption, email::kTo);
    return;
  }
  // The folder checks run last, before anything is written, so a refusal leaves the store
  // unchanged.
  if (!CheckLogFolder(dialog, r, email::kLogging, email::kLogFolder)) return;
  if (!CheckLogFolder(dialog, r, email::kAudit, email::kAuditFolder)) return;

  const Store s(r->devmode, r->perJob != 0);
  // Per job the choice is stored as 1 or 0, the form InitEmailDialog reads back.
  if (s.perJob()) REG_SetSaveAsDefaultText(r->devmode, option::kSenderClient, viaSmtp ? u"1" : u"0");
  else REG_SetEmailSenderClient(r->devmode, viaSmtp ? 1 : 0);
  // The SMTP fields are written only when SMTP is chosen; otherwise the stored values stay.
  if (viaSmtp) SaveSmtpFields(r, s);
  s.SetSwitch(option::kSilently, REG_SetEmailSendSilently, Checked(dialog, email::kSilently));
  s.SetSwitch(option::kAskAddress, REG_SetEmailAskForAddress, Checked(dialog, email::kAskAddress));
  s.SetSwitch(option::kShowSuccess, REG_SetEmailDisplayEmailSentSuccessfullyMessage, Checked(dialog, email::kShowSuccess));
  s.SetSwitch(option::kShowError, REG_SetEmailDisplayErrorMessage, Checked(dialog, email::kShowError));
  s.SetSwitch(option::kDeleteFiles, REG_SetEmailDeleteFilesAfterSending, Checked(dialog, email::kDeleteFiles));
  s.SetSwitch(option::kContentBased, REG_SetEmailContentBasedEmail, Checked(dialog, email::kContentBased));
  s.SetSwitch(option::kSimpleContentBased, REG_SetEmailSimpleContentBasedEmail,
              Checked(dialog, email::kSimpleContentBased));
  s.SetSwitch(option::kMultipage, REG_SetEmailMultipageContentBasedEmail, Checked(dialog, email::kMultipage));
  s.SetText(option::kSender, REG_SetEmailSender, ControlText(dialog, email::kSender, kSenderChars));
  s.SetText(option::kTo, REG_SetEmailTo, lists[0]);
  s.SetText(option::kCc, REG_SetEmailCc, lists[1]);
  s.SetText(option::kBcc, REG_SetEmailBcc, lists[2]);
  s.SetText(option::kSubject, REG_SetEmailSubject, ControlText(dialog, email::kSubject, kSubjectChars));
  s.SetText(option::kBody, REG_SetEmailBody, ControlText(dialog, email::kBody, kBodyChars));
  const bool logging = Checked(dialog, email::kLogging);
  s.SetSwitch(option::kLogging, REG_SetEmailLoggingEnabled, logging);
  // The folder is written only with the log on; a log turned off keeps its old folder.
  if (logging)
    s.SetText(option::kLogFolder, REG_SetEmailLoggingDirectory, ControlText(dialog, email::kLogFolder, kFolderChars));
  const bool audit = Checked(dialog, email::kAudit);
  s.SetSwitch(option::kAudit, REG_SetEmailAuditLoggingEnabled, audit);
  if (audit)
    s.SetText(option::kAuditFolder, REG_SetEmailAuditLoggingDirectory,
              ControlText(dialog, email::kAuditFolder, kFolderChars));
  EndDialog(dialog, IDOK);
}

// ---- The SMTP sub-dialog ----

EmailSettingsRecord* SmtpRecordOf(HWND dialog) {
  // The sub-dialog's record is the copy ShowSmtpSettingsDialog passes, not the e-mail dialog's
  // record.
  return reinterpret_cast<EmailSettingsRecord*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

// The edits checked in order; for OK the port is clamped and the sender's form checked too.
bool CheckSmtpEdits(HWND dialog, EmailSettingsRecord* r, bool forOk) {
  // Shows the message, moves the focus and yields false for the early returns.
  const auto warn = [&](UINT text, int focus) {
    Warn(r->resources, dialog, text, kEmailCaption, focus);
    return false;
  };
  if (ControlText(dialog, smtp::kServer, kSmtpServerChars).empty()) return warn(kNoServer, smtp::kServer);
  const std::u16string port = ControlText(dialog, smtp::kPort, kSmtpPortChars);
  if (port.empty()) return warn(kNoPort, smtp::kPort);
  // Only for OK: a port over 65535 is written back as 65535, which TakeSmtpEdits then reads.
  if (forOk && PortNumber(port.c_str()) > kHighestPort) SetDlgItemTextW(dialog, smtp::kPort, u"65535");
  const std::u16string sender = ControlText(dialog, smtp::kSender, kSmtpFieldChars);
  if (sender.empty()) return warn(kNoSender, smtp::kSender);
  // The test send skips the address form check, and the storability check below.
  if (forOk && !IsValidEmailAddress(sender.c_str())) return warn(kBadAddress, smtp::kSender);
  if (ControlText(dialog, smtp::kUser, kSmtpFieldChars).empty()) return warn(kNoUser, smtp::kUser);
  std::u16string password = ControlText(dialog, smtp::kPassword, kSmtpFieldChars);
  std::u16string confirm = ControlText(dialog, smtp::kConfirm, kSmtpFieldChars);
  bool ok = true;
  // The password checks set ok instead of returning, so both copies are wiped below on every path.
  if (password.empty()) ok = warn(kNoPassword, smtp::kPassword);
  else if (confirm.empty()) ok = warn(kNoPassword, smtp::kConfirm);
  else if (password != confirm) ok = warn(kPasswordsDiffer, smtp::kPassword);
  else if (forOk && !IsStorableSmtpPassword(password.c_str())) ok = warn(kPasswordNotStorableText, smtp::kPassword);
  Wipe(password);
  Wipe(confirm);
  return ok;
}

void TakeSmtpEdits(HWND dialog, EmailSettingsRecord* r) {
  // Buffer sizes are the limits plus one for the terminator; the record fields must hold at least
  // that many WCHARs.
  GetDlgItemTextW(dialog, smtp::kServer, r->smtpServer, kSmtpServerChars + 1);
  GetDlgItemTextW(dialog, smtp::kPort, r->smtpPort, kSmtpPortChars + 1);
  GetDlgItemTextW(dialog, smtp::kSender, r->smtpSenderEmail, kSmtpFieldChars + 1);
  GetDlgItemTextW(dialog, smtp::kUser, r->smtpUserName, kSmtpFieldChars + 1);
  GetDlgItemTextW(dialog, smtp::kPassword, r->smtpPassword, kSmtpFieldChars + 1);
  r->useSsl = Checked(dialog, smtp::kSsl) ? 1 : 0;
}

// Waits for the sender while the thread's messages are handled: until it sets the event, or
// until it ends without setting it (a sender that fails early must not leave the dialog dead).
void WaitForSender(HANDLE finished, HANDLE process) {
  // The process handle may be null, since ShellExecuteExW need not return one; then only the event
  // is waited on.
  const HANDLE handles[2] = {finished, process};
  const DWORD count = process ? 2 : 1;
  for (;;) {
    const DWORD result = MsgWaitForMultipleObjects(count, handles, FALSE, kSenderWaitStepMs, QS_ALLINPUT);
    // The event or the process was signalled.
    if (result < WAIT_OBJECT_0 + count) return;
    // WAIT_FAILED lies above the object range, so it is tested on its own.
    if (result == WAIT_FAILED) return;
    // Input arrived: every queued message is handled so the windows keep painting; a timeout just
    // loops.
    if (result == WAIT_OBJECT_0 + count) {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
          // Not ours to take: put it back for the loop that owns the thread.
          PostQuitMessage(static_cast<int>(msg.wParam));
          return;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
    }
  }
}

void TestSend(HWND dialog, EmailSettingsRecord* r) {
  // The test runs the lighter checks and then copies the edits into the record copy, so a later
  // Cancel of the sub-dialog drops them.
  if (!CheckSmtpEdits(dialog, r, false)) return;
  TakeSmtpEdits(dialog, r);
  // This getter takes no size query: a path's buffer.
  WCHAR stored[MAX_PATH + 1] = {};
  // Size in bytes for MAX_PATH WCHARs; the buffer has one more, so it stays terminated.
  DWORD size = MAX_PATH * sizeof(WCHAR);
  if (!REG_GetPostPrintEmailSendingProgram32Bit(r->devmode, stored, &size)) stored[0] = u'\0';
  const std::u16string program = stored;
  // Without a configured sender program the test does nothing.
  if (program.empty()) return;

  // The sender takes the password on its command line; the line is handed to the process
  // start only and wiped after it.
  std::u16string parameters = QuotedArgument(r->smtpServer) + u" " + QuotedArgument(r->smtpPort) + u" " +
                              QuotedArgument(r->smtpUserName) + u" " + QuotedArgument(r->smtpPassword) + u" " +
                              QuotedArgument(r->useSsl ? u"Yes" : u"No") + u" " +
                              QuotedArgument(r->smtpSenderEmail);
  // A named auto-reset event, created unsignalled; if the name already exists, that existing event
  // is opened instead.
  HANDLE finished = CreateEventW(nullptr, FALSE, FALSE, kEmailSenderFinishEvent);
  if (!finished) {
    // Without the event the wait could not learn of the sender's end: nothing is started.
    Wipe(parameters);
    Warn(r->resources, dialog, kNoFinishEvent, kEmailCaption, 0);
    return;
  }
  // An event left set by an earlier sender must not end this wait at once.
  ResetEvent(finished);

  // The caption is saved so it can be put back after the wait.
  HWND button = GetDlgItem(dialog, smtp::kTest);
  WCHAR caption[kTestButtonChars] = {};
  GetWindowTextW(button, caption, kTestButtonChars);
  // The dialog is disabled so no second test or OK can start while the sender runs; the message
  // handling in the wait still goes on.
  EnableWindow(dialog, FALSE);
  EnableWindow(button, FALSE);
  SetWindowTextW(button, u"Email is sending...");

  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  // Asks for the process handle so the wait can see the sender end.
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.hwnd = dialog;
  info.lpVerb = u"open";
  info.lpFile = program.c_str();
  info.lpParameters = parameters.c_str();
  info.nShow = SW_SHOWNORMAL;
  const BOOL started = ShellExecuteExW(&info);
  // The command line is wiped straight after the start attempt, whether it succeeded or not.
  Wipe(parameters);
  // Waits only after a successful start; the handles are closed in either case.
  if (started) WaitForSender(finished, info.hProcess);
  if (info.hProcess) CloseHandle(info.hProcess);
  CloseHandle(finished);
  EnableWindow(dialog, TRUE);
  EnableWindow(button, TRUE);
  SetWindowTextW(button, caption);
  // Brings the dialog back in front of the sender's window.
  if (started) SetForegroundWindow(dialog);
}

// ---- The SharePoint dialog ----

SharePointRecord* SharePointRecordOf(HWND dialog) {
  return reinterpret_cast<SharePointRecord*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

std::u16string SharePointPassword(const Store& s) {
  std::u16string password;
  std::u16string encoded;
  // Per job the password is an encoded default; the decode buffer is the stored length plus two
  // WCHARs and is wiped after the copy.
  if (s.perJob() && s.DefaultText(option::kSpPassword, encoded)) {
    std::vector<WCHAR> plain(encoded.size() + 2, 0);
    if (DecodeStoredPassword(encoded.c_str(), plain.data(), static_cast<DWORD>(plain.size())))
      password = plain.data();
    Wipe(plain.data(), plain.size() * sizeof(WCHAR));
    return password;
  }
  // Otherwise the printer's SharePoint password.
  ReadWhole([&](LPWSTR b, DWORD* size) { return REG_GetSharePointPass(s.devmode(), b, size); }, password);
  return password;
}

bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && winlayer::EqualNoCase(text.substr(0, prefix.size()), prefix);
}
bool IsSlash(char16_t c) { return c == u'/' || c == u'\\'; }

void OnSharePointOk(HWND dialog, SharePointRecord* r) {
  // Every edit is read with the same SharePoint limit.
  const auto text = [&](int id) { return ControlText(dialog, id, kSharePointChars); };
  std::u16string server = text(sharepoint::kServer);
  if (server.empty()) {
    Warn(r->resources, dialog, kNoSharePointServer, kSharePointCaption, sharepoint::kServer);
    return;
  }
  std::u16string password = text(sharepoint::kPassword);
  std::u16string confirm = text(sharepoint::kConfirm);
  // The confirmation is wiped at once; the password is kept for the checks and the save, and wiped
  // on each return path.
  const bool same = password == confirm;
  Wipe(confirm);
  if (!same) {
    Wipe(password);
    Warn(r->resources, dialog, kSharePointPasswordsDiffer, kSharePointCaption, sharepoint::kPassword);
    return;
  }
  if (!IsStorablePassword(password.c_str())) {
    Wipe(password);
    Warn(r->resources, dialog, kPasswordNotStorableText, kSharePointCaption, sharepoint::kPassword);
    return;
  }
  const std::u16string user = text(sharepoint::kUser);
  INT_PTR result = IDOK;
  // A missing user or password asks whether to go on without credentials; Yes makes the dialog
  // return kSharePointWithoutCredentials instead of IDOK.
  if (user.empty() || password.empty()) {
    if (ShowResourceMessageBox(r->resources, dialog, kNoCredentials, kSharePointCaption, MB_YESNO | MB_ICONQUESTION) !=
        IDYES) {
      Wipe(password);
      return;
    }
    result = kSharePointWithoutCredentials;
  }
  std::u16string directory = text(sharepoint::kDirectory);
  if (directory.empty()) {
    Wipe(password);
    Warn(r->resources, dialog, kNoDirectory, kSharePointCaption, sharepoint::kDirectory);
    return;
  }
  const std::u16string logfile = text(sharepoint::kLogfile);
  if (logfile.empty()) {
    Wipe(password);
    Warn(r->resources, dialog, kNoLogFile, kLogFileCaption, sharepoint::kLogfile);
    return;
  }
  if (!ValidateOutputFile(logfile.c_str(), r->devmode, dialog, r->resources, kLogFileRefused, kLogFileRefusedCaption)) {
    Wipe(password);
    SetFocus(GetDlgItem(dialog, sharepoint::kLogfile));
    return;
  }

  // The uploader adds the scheme itself: a plain "http://" goes, a secure one is kept.
  if (StartsWithNoCase(server, u"HTTP://")) server.erase(0, 7);
  if (!server.empty() && IsSlash(server.back())) server.pop_back();
  if (!directory.empty() && IsSlash(directory.back())) directory.pop_back();
  if (!directory.empty() && IsSlash(directory.front())) directory.erase(0, 1);
  std::replace(directory.begin(), directory.end(), u'\\', u'/');

  const Store s(r->devmode, r->perJob != FALSE);
  s.SetText(option::kSpServer, REG_SetSharePointServer, server);
  s.SetText(option::kSpDirectory, REG_SetSharePointDirectory, directory);
  s.SetText(option::kSpUser, REG_SetSharePointUser, user);
  if (s.perJob()) {
    // A buffer of twice the length plus terminators; if encoding fails the stored default stays as
    // it was.
    std::vector<WCHAR> encoded(2 * (password.size() + 1) + 1, 0);
    if (EncodeStoredPassword(password.c_str(), encoded.data(), static_cast<DWORD>(encoded.size())))
      REG_SetSaveAsDefaultText(r->devmode, option::kSpPassword, encoded.data());
  } else {
    REG_SetSharePointPass(r->devmode, password.c_str());
  }
  Wipe(password);
  s.SetText(option::kSpLogfile, REG_SetSharePointLogfile, logfile);
  s.SetSwitch(option::kSpSilent, REG_SetSharePointSilent, Checked(dialog, sharepoint::kSilent));
  s.SetSwitch(option::kSpHttps, REG_SetSharePointHttps, Checked(dialog, sharepoint::kHttps));
  s.SetSwitch(option::kSpDelete, REG_SetSharePointDelete, Checked(dialog, sharepoint::kDelete));
  // Ends with IDOK or kSharePointWithoutCredentials, chosen above.
  EndDialog(dialog, result);
}

}  // namespace

BOOL IsValidEmailAddress(LPCWSTR text) {
  // Null or empty text fails.
  if (!text || !*text) return FALSE;
  const std::u16string_view view(text, winlayer::Length(text));
  return view.find(u'.') != std::u16string_view::npos && view.find(u'@') != std::u16string_view::npos;
}

BOOL IsValidEmailAddressList(LPCWSTR text) {
  if (!text || !*text) return FALSE;
  std::u16string_view rest(text, winlayer::Length(text));
  for (;;) {
    const std::size_t end = rest.find(u';');
    const std::u16string part(rest.substr(0, end));
    if (!IsValidEmailAddress(part.c_str())) return FALSE;
    if (end == std::u16string_view::npos) return TRUE;
    rest.remove_prefix(end + 1);
  }
}

void EnableSmtpSettingsButton(HWND dialog, BOOL enable) { EnableWindow(GetDlgItem(dialog, email::kSmtpButton), enable); }

void EnableEmailMessageControls(HWND dialog, BOOL enable) {
  // Covers every id from kSender to kBcc, those numbered between them included, then the subject
  // and body with their labels.
  for (int id = email::kSender; id <= email::kBcc; ++id) EnableWindow(GetDlgItem(dialog, id), enable);
  for (int id : {email::kSubjectLabel, email::kSubject, email::kBodyLabel, email::kBody})
    EnableWindow(GetDlgItem(dialog, id), enable);
}

void EnableAuditLogControls(HWND dialog, BOOL enable) {
  for (int id : {email::kAuditLabel, email::kAuditFolder, email::kAuditBrowse}) EnableWindow(GetDlgItem(dialog, id), enable);
}

INT_PTR CALLBACK EmailSettingsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // Every message is offered to the balloon handler before it is handled here.
  ForwardCommandToBalloon(dialog, message, wParam, lParam);
  switch (message) {
    case WM_INITDIALOG: {
      auto* r = reinterpret_cast<EmailSettingsRecord*>(lParam);
      // Without a record or a working record the dialog closes as cancelled.
      if (!r || !r->devmode) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      // Stored before the controls are filled, so messages sent while InitEmailDialog runs can
      // already find the record.
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      InitEmailDialog(dialog, r);
      return TRUE;
    }
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN: {
      EmailSettingsRecord* r = EmailRecordOf(dialog);
      // Mouse moves and clicks go to the help icon with the per-job or printer topic; TRUE only
      // when it handled them.
      return r && drvui::HelpIconMouse(dialog, message, lParam, r->printer,
                                       r->perJob ? kPerJobHelpTopic : kPrinterHelpTopic)
                 ? TRUE
                 : FALSE;
    }
    case WM_DESTROY:
      // Releases the help icon set up in InitEmailDialog.
      drvui::DropHelpIcon(dialog);
      return FALSE;
    case WM_COMMAND: {
      EmailSettingsRecord* r = EmailRecordOf(dialog);
      // Commands before WM_INITDIALOG find no record and are left to default handling.
      if (!r) return FALSE;
      switch (LOWORD(wParam)) {
        case email::kMailClient:
        case email::kSmtp:
          // Either radio sets the button by the state of the SMTP radio.
          EnableSmtpSettingsButton(dialog, Checked(dialog, email::kSmtp) ? TRUE : FALSE);
          return TRUE;
        case email::kSmtpButton:
          ShowSmtpSettingsDialog(r, dialog);
          return TRUE;
        // Each radio acts only when it ends up checked: Silently turns message controls on and
        // result switches off, Ask turns both on, Neither turns message controls off and result
        // switches on.
        case email::kSilently:
          if (Checked(dialog, email::kSilently)) SetMessageSwitches(dialog, true, false);
          return TRUE;
        case email::kAskAddress:
          if (Checked(dialog, email::kAskAddress)) SetMessageSwitches(dialog, true, true);
          return TRUE;
        case email::kNeither:
          if (Checked(dialog, email::kNeither)) SetMessageSwitches(dialog, false, true);
          return TRUE;
        case email::kLogging:
          // The folder is proposed before the folder controls are enabled.
          ProposeLogFolder(dialog, r, email::kLogging, email::kLogFolder, u"Logs");
          EnableDebugLoggingControls(dialog, Checked(dialog, email::kLogging) ? TRUE : FALSE);
          return TRUE;
        case email::kAudit:
          ProposeLogFolder(dialog, r, email::kAudit, email::kAuditFolder, u"AuditLogs");
          EnableAuditLogControls(dialog, Checked(dialog, email::kAudit) ? TRUE : FALSE);
          return TRUE;
        case email::kLogBrowse:
          BrowseLogFolder(dialog, r, email::kLogFolder, u"Logs");
          return TRUE;
        case email::kAuditBrowse:
          BrowseLogFolder(dialog, r, email::kAuditFolder, u"AuditLogs");
          return TRUE;
        case email::kContentBased:
        case email::kSimpleContentBased:
          UpdateMultipage(dialog);
          return TRUE;
        case IDOK:
          OnEmailOk(dialog, r);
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

INT_PTR CALLBACK SmtpSettingsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      auto* r = reinterpret_cast<EmailSettingsRecord*>(lParam);
      if (!r) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      Limit(dialog, smtp::kServer, kSmtpServerChars);
      Limit(dialog, smtp::kPort, kSmtpPortChars);
      for (int id : {smtp::kSender, smtp::kUser, smtp::kPassword, smtp::kConfirm}) Limit(dialog, id, kSmtpFieldChars);
      SetDlgItemTextW(dialog, smtp::kServer, r->smtpServer);
      SetDlgItemTextW(dialog, smtp::kPort, r->smtpPort);
      SetDlgItemTextW(dialog, smtp::kSender, r->smtpSenderEmail);
      SetDlgItemTextW(dialog, smtp::kUser, r->smtpUserName);
      SetDlgItemTextW(dialog, smtp::kPassword, r->smtpPassword);
      // The confirmation starts equal to the password, so an unchanged password passes OK.
      SetDlgItemTextW(dialog, smtp::kConfirm, r->smtpPassword);
      Check(dialog, smtp::kSsl, r->useSsl != 0);
      CenterDialog(dialog);
      return TRUE;
    }
    case WM_COMMAND: {
      EmailSettingsRecord* r = SmtpRecordOf(dialog);
      if (!r) return FALSE;
      switch (LOWORD(wParam)) {
        case smtp::kTest:
          TestSend(dialog, r);
          return TRUE;
        case IDOK:
          // The record copy takes the edits only after every check passes.
          if (CheckSmtpEdits(dialog, r, true)) {
            TakeSmtpEdits(dialog, r);
            EndDialog(dialog, IDOK);
          }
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

INT_PTR ShowSmtpSettingsDialog(EmailSettingsRecord* record, HWND owner) {
  // 0 when there is no record.
  if (!record) return 0;
  // The sub-dialog edits a copy, which replaces the record only on result 1 (IDOK), so Cancel or a
  // failed dialog leaves the record as it was.
  EmailSettingsRecord copy = *record;
  const INT_PTR result = DialogBoxParamW(record->resources, u"IDD_SMTP_SETTINGS", owner, SmtpSettingsDlgProc,
                                         reinterpret_cast<LPARAM>(&copy));
  if (result == 1) *record = copy;
  // The copy's password is wiped in every case; the record keeps its own.
  Wipe(copy.smtpPassword, sizeof(copy.smtpPassword));
  return result;
}

INT_PTR CALLBACK SharePointDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      auto* r = reinterpret_cast<SharePointRecord*>(lParam);
      if (!r || !r->devmode) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      // Per-job or printer store, picked by the record's flag.
      const Store s(r->devmode, r->perJob != FALSE);
      SetDlgItemTextW(dialog, sharepoint::kServer, s.Text(option::kSpServer, REG_GetSharePointServer).c_str());
      SetDlgItemTextW(dialog, sharepoint::kDirectory, s.Text(option::kSpDirectory, REG_GetSharePointDirectory).c_str());
      SetDlgItemTextW(dialog, sharepoint::kUser, s.Text(option::kSpUser, REG_GetSharePointUser).c_str());
      std::u16string password = SharePointPassword(s);
      SetDlgItemTextW(dialog, sharepoint::kPassword, password.c_str());
      SetDlgItemTextW(dialog, sharepoint::kConfirm, password.c_str());
      Wipe(password);
      SetDlgItemTextW(dialog, sharepoint::kLogfile, s.Text(option::kSpLogfile, REG_GetSharePointLogfile).c_str());
      Check(dialog, sharepoint::kSilent, s.Switch(option::kSpSilent, REG_GetSharePointSilent));
      Check(dialog, sharepoint::kHttps, s.Switch(option::kSpHttps, REG_GetSharePointHttps));
      Check(dialog, sharepoint::kDelete, s.Switch(option::kSpDelete, REG_GetSharePointDelete));
      // The limits are set after the texts.
      for (int id : {sharepoint::kServer, sharepoint::kDirectory, sharepoint::kUser, sharepoint::kPassword,
                     sharepoint::kConfirm, sharepoint::kLogfile})
        Limit(dialog, id, kSharePointChars);
      CenterDialog(dialog);
      return TRUE;
    }
    case WM_COMMAND: {
      SharePointRecord* r = SharePointRecordOf(dialog);
      if (!r) return FALSE;
      switch (LOWORD(wParam)) {
        case sharepoint::kBrowse:
          BrowseForLogFile(dialog, sharepoint::kLogfile, r->devmode);
          return TRUE;
        case IDOK:
          OnSharePointOk(dialog, r);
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

void ShowEmailSettingsDialog(HMODULE resources, HWND owner, HANDLE printer, QuorvaneDEVMODE* devmode, BOOL fromSaveAs) {
  if (!owner || !devmode) return;
  // Zero-filled, so the SMTP fields start empty before LoadSmtpFields fills them.
  EmailSettingsRecord record{};
  record.resources = resources;
  record.printer = printer;
  // Opened from Save As, the dialog edits the per-job defaults.
  record.perJob = fromSaveAs ? 1 : 0;
  record.devmode = devmode;
  // The dialog's result is not used: OnEmailOk has already written everything on OK.
  DialogBoxParamW(resources, u"EMAILSETTINGS_DIALOG", owner, EmailSettingsDlgProc, reinterpret_cast<LPARAM>(&record));
  // The record holds the plain password from LoadSmtpFields on; it is wiped once the dialog ends.
  Wipe(record.smtpPassword, sizeof(record.smtpPassword));
}

INT_PTR ShowSharePointDialog(HMODULE resources, HWND owner, QuorvaneDEVMODE* devmode, BOOL fromSaveAs) {
  if (!owner || !devmode) return 0;
  // Braced in the declaration order of SharePointRecord: per-job flag, working record, resources.
  SharePointRecord record{fromSaveAs, devmode, resources};
  // Returns the dialog's result, including kSharePointWithoutCredentials from OnSharePointOk.
  return DialogBoxParamW(resources, u"SHAREPOINT_DIALOG", owner, SharePointDlgProc, reinterpret_cast<LPARAM>(&record));
}
