#include "handover.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <settings/job_handover.h>
#include <settings/passwords.h>
#include <settings/settings.h>

#include "settings_report.h"

namespace qvportmon {
namespace {

constexpr const char16_t* kRoot = u"SOFTWARE\\Quorvane Software LLC\\";
constexpr const char16_t* kEndDocEvent = u"Quorvane_EndDoc";

std::u16string Decimal(DWORD value) {
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

std::u16string Fixed(const WCHAR* text, std::size_t chars) {
  std::size_t n = 0;
  while (n < chars && text[n]) ++n;
  return std::u16string(text, n);
}

// One key of the job, written value by value; the caller writes "Ready" last.
class KeyWriter {
 public:
  explicit KeyWriter(const std::u16string& path) {
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key_, nullptr) !=
        ERROR_SUCCESS)
      key_ = nullptr;
  }
  ~KeyWriter() {
    if (key_) RegCloseKey(key_);
  }
  KeyWriter(const KeyWriter&) = delete;
  KeyWriter& operator=(const KeyWriter&) = delete;
  void Text(LPCWSTR name, const std::u16string& value) {
    if (key_)
      RegSetValueExW(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR)));
  }
  void Dword(LPCWSTR name, DWORD value) {
    if (key_) RegSetValueExW(key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
  }
  void Binary(LPCWSTR name, const void* data, DWORD size) {
    if (key_) RegSetValueExW(key_, name, 0, REG_BINARY, static_cast<const BYTE*>(data), size);
  }

 private:
  HKEY key_ = nullptr;
};

bool WriteFileWhole(const std::u16string& path, const std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  if (!ok || written != bytes.size()) {
    DeleteFileW(path.c_str());
    return false;
  }
  return true;
}

// A text setting of the printer read whole; empty when it is missing.
std::u16string SettingText(BOOL (*getter)(const QuorvaneDEVMODE*, LPWSTR, DWORD*), const QuorvaneDEVMODE& settings) {
  WCHAR text[MAX_PATH] = {};
  DWORD size = sizeof(text) - sizeof(WCHAR);
  if (!getter(&settings, text, &size)) return {};
  return Fixed(text, MAX_PATH);
}

bool Switch(BOOL (*getter)(const QuorvaneDEVMODE*, BOOL*), const QuorvaneDEVMODE& settings) {
  BOOL on = FALSE;
  return getter(&settings, &on) && on;
}

// A text value below HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE; empty when missing or not text.
std::u16string RegistryText(HKEY root, const std::u16string& path, LPCWSTR name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return {};
  WCHAR text[MAX_PATH] = {};
  DWORD bytes = sizeof(text) - sizeof(WCHAR);
  DWORD type = 0;
  const LSTATUS status = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(text), &bytes);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return {};
  return Fixed(text, MAX_PATH);
}

// The form filler of the product, in the folder the cover-page settings name.
constexpr const char16_t* kFormFillerProgram = u"Quorvane Form Filler.exe";
// Where the TIFF viewer's installation registers its program.
constexpr const char16_t* kLeafscopeAppPath = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Leafscope.exe";

// The overlay EMF files a test asks to be handed over with every page, one per copy in order,
// separated by ";"; empty when none are asked for.
constexpr const char16_t* kOverlaysVariable = u"QVPORTMON_FORWARD_OVERLAYS";

// Set (to anything) when a test asks each page's metafile to be written behind the 24-byte
// prefix that readers of forwarded pages skip.
constexpr const char16_t* kPrefixVariable = u"QVPORTMON_FORWARD_PREFIX";
constexpr std::uint32_t kForwardedPrefixMagic = 0x9AC6CDD7;
constexpr std::size_t kForwardedPrefixBytes = 24;

std::vector<std::u16string> RequestedOverlays() {
  std::vector<std::u16string> files;
  const DWORD needed = GetEnvironmentVariableW(kOverlaysVariable, nullptr, 0);
  if (needed == 0) return files;
  std::u16string list(needed, u'\0');
  const DWORD n = GetEnvironmentVariableW(kOverlaysVariable, list.data(), needed);
  if (n == 0 || n >= needed) return files;
  list.resize(n);
  for (std::size_t start = 0; start <= list.size();) {
    const std::size_t end = std::min(list.find(u';', start), list.size());
    files.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return files;
}

// The whole file; empty when it cannot be read.
std::string ReadFileWhole(const std::u16string& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string bytes;
  LARGE_INTEGER size{};
  if (GetFileSizeEx(file, &size) && size.QuadPart > 0 && size.QuadPart < (std::int64_t{1} << 30)) {
    bytes.resize(static_cast<std::size_t>(size.QuadPart));
    DWORD read = 0;
    if (!ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) || read != bytes.size())
      bytes.clear();
  }
  CloseHandle(file);
  return bytes;
}

std::u16string FolderOf(const std::u16string& path) {
  const std::size_t cut = path.find_last_of(u"\\/");
  return cut == std::u16string::npos ? std::u16string() : path.substr(0, cut);
}

// One argument as the Windows command-line rules read it back: quoted, with each quote and the
// backslashes before a quote or the closing quote escaped, so that a document name can never
// end its argument early or add one of its own.
std::u16string QuotedArgument(const std::u16string& value) {
  std::u16string out = u"\"";
  std::size_t backslashes = 0;
  for (char16_t c : value) {
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == u'"' ? 2 * backslashes + 1 : backslashes, u'\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, u'\\');
  return out + u"\"";
}

std::u16string EnvironmentText(LPCWSTR name) {
  WCHAR value[MAX_PATH] = {};
  const DWORD n = GetEnvironmentVariableW(name, value, MAX_PATH);
  return n < MAX_PATH ? std::u16string(value, n) : std::u16string();
}

// The custom parameter's longest text, and the longest "Command Line" the starter reads.
constexpr DWORD kCustomParameterChars = 8192;
constexpr std::size_t kCommandLineChars = 12288;
constexpr DWORD kParameterPositions = 15;

}  // namespace

HandoverWriter::HandoverWriter(DWORD jobId, std::u16string printer, std::u16string documentName)
    : jobId_(jobId), printer_(std::move(printer)), documentName_(std::move(documentName)) {}

void HandoverWriter::FindPostPrintId() {
  if (looked_) return;
  looked_ = true;
  // The name becomes part of key paths: one that could name another key is not used.
  if (printer_.empty()) return;
  for (char16_t c : printer_)
    if (c == u'\\' || c < 0x20) return;
  const std::u16string path = std::u16string(kRoot) + printer_ + u"\\" + Decimal(jobId_);
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return;
  DWORD value = 0;
  DWORD bytes = sizeof(value);
  DWORD type = 0;
  if (RegQueryValueExW(key, u"PostPrintID", nullptr, &type, reinterpret_cast<LPBYTE>(&value), &bytes) ==
          ERROR_SUCCESS &&
      type == REG_DWORD && bytes == sizeof(value))
    p_ = value;
  RegCloseKey(key);
}

HandoverWriter::~HandoverWriter() {
  if (endDoc_) CloseHandle(endDoc_);
  if (messaging_) CloseHandle(messaging_);
}

std::u16string HandoverWriter::Key(const char16_t* kind, DWORD number) const {
  return std::u16string(kRoot) + printer_ + u"\\" + kind + u"\\" + Decimal(number);
}

std::u16string HandoverWriter::ForwardingKey(DWORD page) const {
  return std::u16string(kRoot) + printer_ + u"\\Forwarding\\" + Decimal(p_) + u"_" + Decimal(page);
}

void HandoverWriter::Started(const QuorvaneDEVMODE& settings) {
  settings_ = settings;
  haveSettings_ = true;
  // Whatever a job of this id left before is not this job's output.
  REG_SetJobOutputFilename(&settings_, jobId_, u"");
  FindPostPrintId();
  if (!p_) return;
  redirect_ = DEVMODE_IsRedirectPrintingEnabled(&settings_) != FALSE;

  endDoc_ = CreateEventW(nullptr, TRUE, FALSE, kEndDocEvent);
  WCHAR messaging[MAX_PATH] = {};
  DWORD size = sizeof(messaging) - sizeof(WCHAR);
  if (REG_GetMessagingInterfaceName(&settings_, messaging, &size) && messaging[0]) {
    messagingName_ = messaging;
    messaging_ = CreateEventW(nullptr, TRUE, FALSE, messaging);
  }

  if (REG_GetPostPrintPreviewWindow(&settings_)) {
    // The pipe and the abort event are this job's own; the preview connects them.
    const std::u16string job = Decimal(jobId_) + u"_" + Decimal(p_);
    KeyWriter preview(Key(u"Preview_TMP", p_));
    preview.Text(u"Pipe Name", u"\\\\.\\pipe\\QvPreview_" + job);
    preview.Text(u"Abort Event Name", u"Global\\QvPreviewAbort_" + job);
    const std::u16string overlay = SettingText(REG_GetPostPrintPreviewWindowOverlay, settings_);
    if (!overlay.empty()) preview.Text(u"Overlay", overlay);
    preview.Dword(u"Flags", 1);
    preview.Text(u"Ready", u"YES");
    preview_ = std::make_unique<PreviewClient>(u"\\\\.\\pipe\\QvPreview_" + job, u"Global\\QvPreviewAbort_" + job,
                                               jobId_, printer_);
    preview_->ExchangeSettings(settings_);
    if (!overlay.empty())
      preview_->SendOverlay(overlay, REG_GetPostPrintPreviewWindowOverlayFirstPageOnly(&settings_) != FALSE);
  }
  if (REG_GetCoverPageStartBeforePrinting(&settings_)) WriteFormFiller(u"");

  KeyWriter control(ForwardingKey(0));
  control.Text(u"OUTPUTDIR NAME", Fixed(DEVMODE_GetOutputDirectory(&settings_), MAX_PATH));
  control.Text(u"DOCUMENT NAME", documentName_);
  control.Text(u"REDIRECT INFO REGISTRY PATH", printer_ + u"\\Redirect Printing Settings");
  // The redirect settings' copies, collation and bitmap printing, as the printer has them now.
  int copies = 1;
  if (!REG_GetRedirectUseNumberOfCopies(&settings_) || !REG_GetRedirectNumberOfCopies(&settings_, &copies) || copies < 1)
    copies = 1;
  control.Dword(u"Number of copies", static_cast<DWORD>(copies));
  control.Dword(u"Collate", REG_GetRedirectCollatePages(&settings_) ? 1 : 0);
  control.Dword(u"Print as Bitmap", REG_GetRedirectPrintAsBitmap(&settings_) ? 1 : 0);
  if (redirect_) control.Text(u"Ready", u"Printing");
}

void HandoverWriter::WriteFormFiller(const std::u16string& output) {
  // The product's form filler fills TIFF cover pages; a PDF cover page is the user's PDF
  // viewer's to show, and a filler the user switched off is not started.
  if (!GetJobAddCoverPage(&settings_, jobId_) || !REG_GetCoverPageShowCoverPageFiller(&settings_) ||
      !IsTiffCoverPageFormat(DEVMODE_GetFileFormat(&settings_)))
    return;
  // The form chosen for this job, else the printer's default one.
  std::u16string form = RegistryText(HKEY_CURRENT_USER, std::u16string(kRoot) + printer_ + u"\\" + Decimal(jobId_),
                                     u"Default Cover Page");
  if (form.empty() && REG_GetCoverPageEnableDefaultCoverPage(&settings_))
    form = SettingText(REG_GetCoverPageDefaultCoverPage, settings_);
  std::u16string folder = SettingText(REG_GetCoverPageFillerDirectory, settings_);
  if (form.empty() || folder.empty() || form.find(u'"') != std::u16string::npos) return;
  if (folder.back() != u'\\') folder += u'\\';
  std::u16string arguments = u"\"" + form + u"\"";
  if (!output.empty()) arguments += u" \"" + output + u"\"";
  KeyWriter filler(Key(u"FormFiller_TMP", p_));
  filler.Text(u"Form Filler", folder + kFormFillerProgram);
  filler.Text(u"Command Line", arguments);
  filler.Dword(u"Flags", 0x1);
  filler.Text(u"Ready", u"YES");
}

// The selected FTP connection, in the value names and forms the FTP sending program reads
// (passwords stay in their stored form).
void WriteFtpConnection(KeyWriter& key, const QuorvaneDEVMODE& settings) {
  const int n = REG_GetFtpSelectedConnection(&settings);
  if (n < 1) return;
  for (LPCWSTR name : {u"Connection Name", u"Server Address", u"Login Name", u"Password", u"Remote Directory",
                       u"Proxy Server Address", u"Proxy User Name", u"Proxy User Password", u"Proxy Domain",
                       u"Logfile"}) {
    WCHAR text[MAX_PATH + 1] = {};
    DWORD size = sizeof(text) - sizeof(WCHAR);
    if (REG_GetFtpConnectionValue(&settings, n, name, text, &size)) key.Text(name, Fixed(text, MAX_PATH));
  }
  struct Number {
    LPCWSTR name;
    BOOL (*getter)(const QuorvaneDEVMODE*, int, int*);
  } const numbers[] = {{u"Security Mode", REG_GetFtpSecurityMode},   {u"Port", REG_GetFtpPort},
                       {u"Proxy Type", REG_GetFtpProxyType},         {u"Proxy Port", REG_GetFtpProxyPort},
                       {u"Proxy Authentication", REG_GetFtpProxyAuthentication},
                       {u"Trusted Certificate", REG_GetFtpTrustedCertificate},
                       {u"Transfer Method", REG_GetFtpTransferMethod},
                       {u"Action on Existing Files", REG_GetFtpActionOnExistingFiles}};
  for (const auto& number : numbers) {
    int value = 0;
    if (number.getter(&settings, n, &value)) key.Text(number.name, Decimal(static_cast<DWORD>(value)));
  }
  struct Flag {
    LPCWSTR name;
    BOOL (*getter)(const QuorvaneDEVMODE*, int, BOOL*);
  } const flags[] = {{u"Is Passive", REG_GetFtpIsPassive},       {u"Logging", REG_GetFtpLogging},
                     {u"Show Success", REG_GetFtpShowSuccess},   {u"Show Error", REG_GetFtpShowError},
                     {u"Upload Document", REG_GetFtpUploadDocument}, {u"Upload Text", REG_GetFtpUploadText},
                     {u"Upload OCR", REG_GetFtpUploadOcr}};
  for (const auto& flag : flags) {
    BOOL on = FALSE;
    if (flag.getter(&settings, n, &on)) key.Text(flag.name, on ? u"1" : u"0");
  }
  key.Text(u"Test Connection", u"0");
  key.Text(u"Error Message", u"");
}

// The e-mail settings for the e-mail sender: the job's own choices from its Save As dialog,
// else the printer's; the SMTP password in the settings store's hexadecimal form.
void WriteEmailSettings(const std::u16string& path, const QuorvaneDEVMODE& settings, DWORD jobId) {
  KeyWriter key(path);
  struct Text {
    LPCWSTR name;
    BOOL (*getter)(const QuorvaneDEVMODE*, LPWSTR, DWORD*);
    int jobOption;  // the job's Save As text option of the same meaning
  } const texts[] = {{u"SMTP Server", REG_GetEmailSmtpServer, 16},
                     {u"SMTP Port", REG_GetEmailSmtpPort, 17},
                     {u"SMTP UserName", REG_GetEmailSmtpUserName, 18},
                     {u"SMTP Sender Email", REG_GetEmailSmtpSenderEmail, 52},
                     {u"Email To", REG_GetEmailTo, 23},
                     {u"Email Cc", REG_GetEmailCc, 24},
                     {u"Email Bcc", REG_GetEmailBcc, 25},
                     {u"Email Subject", REG_GetEmailSubject, 26},
                     {u"Email Body", REG_GetEmailBody, 27}};
  for (const auto& text : texts) {
    if (auto chosen = JobSaveAsText(&settings, jobId, text.jobOption)) {
      key.Text(text.name, *chosen);
      continue;
    }
    DWORD size = 0;
    text.getter(&settings, nullptr, &size);
    std::u16string value(size / sizeof(WCHAR) + 1, u'\0');
    size = static_cast<DWORD>(value.size() * sizeof(WCHAR));
    if (text.getter(&settings, value.data(), &size)) key.Text(text.name, Fixed(value.data(), value.size()));
  }
  constexpr int kJobSsl = 20, kJobPassword = 19;
  if (auto ssl = JobSaveAsText(&settings, jobId, kJobSsl))
    key.Text(u"SMTP Enable SSL", *ssl);
  else
    key.Text(u"SMTP Enable SSL", REG_GetEmailSmtpEnableSsl(&settings) ? u"Yes" : u"No");
  // The job's password is kept in the same hexadecimal form.
  if (auto hex = JobSaveAsText(&settings, jobId, kJobPassword)) {
    key.Text(u"SMTP Password", *hex);
    std::fill(hex->begin(), hex->end(), u'\0');
    return;
  }
  WCHAR password[130] = {};
  DWORD size = sizeof(password) - sizeof(WCHAR);
  if (REG_GetEmailSmtpPassword(&settings, password, &size)) {
    WCHAR hex[2 * 130 + 1] = {};
    if (EncodeHexText(password, hex, 2 * 130 + 1)) key.Text(u"SMTP Password", hex);
    for (auto& c : password) c = 0;
  }
}

DWORD HandoverWriter::WriteUploadKeys(const std::u16string& output) {
  struct Upload {
    bool on;
    const char16_t* kind;
    const char16_t* programValue;
    std::u16string program;
    DWORD bit;
  };
  const DWORD format = DEVMODE_GetFileFormat(&settings_);
  const Upload uploads[] = {
      {REG_GetSharePointUpload(&settings_) != FALSE, u"SharePoint_TMP", u"SharePoint utility",
       SettingText(REG_GetPostPrintSharePointUtility, settings_), 0x8},
      {Switch(REG_GetPostPrintFtpUpload, settings_), u"QXFTP_TMP", u"FTP sending program",
       SettingText(REG_GetPostPrintFtpSendingProgram, settings_), 0x20},
      {Switch(REG_GetPostPrintHttpUpload, settings_), u"HTTP_TMP", u"HTTP utility",
       SettingText(REG_GetPostPrintHttpUtility, settings_), 0x40},
      {Switch(REG_GetPostPrintDatabaseUpload, settings_), u"DB_TMP", u"Database utility",
       SettingText(REG_GetPostPrintDatabaseUtility, settings_), 0x80},
      {Switch(REG_GetPostPrintMFilesUpload, settings_), u"MFiles_TMP", u"M-Files utility",
       SettingText(REG_GetPostPrintMFilesUtility, settings_), 0x100},
      {REG_GetPostPrintOpenLeafscope(&settings_) && IsLeafscopeFormat(format), u"Leafscope_TMP", u"Tiff Viewer Path",
       RegistryText(HKEY_LOCAL_MACHINE, kLeafscopeAppPath, nullptr), 0x200},
  };
  DWORD flags = 0;
  for (const Upload& upload : uploads) {
    if (!upload.on) continue;
    // Started by its "Post Print Flags" bit once the job is finished, not by the poll.
    KeyWriter key(Key(upload.kind, p_));
    if (!upload.program.empty()) key.Text(upload.programValue, upload.program);
    key.Text(u"Group Filename", output);
    if (upload.bit == 0x20) WriteFtpConnection(key, settings_);
    key.Dword(u"Flags", 0);
    key.Text(u"Ready", u"YES");
    flags |= upload.bit;
  }
  return flags;
}

void HandoverWriter::PageMade(DWORD page, HGLOBAL dib, const QuorvaneDEVMODE& settings) {
  if (preview_) preview_->SendPage(dib);
  if (!p_ || !redirect_) return;
  WCHAR temp[MAX_PATH] = {};
  const DWORD n = GetTempPathW(MAX_PATH, temp);
  if (n == 0 || n >= MAX_PATH) return;
  const std::u16string file = std::u16string(temp, n) + u"QvFwd_" + printer_ + u"_" + Decimal(p_) + u"_" +
                              Decimal(page) + u".emf";
  std::string metafile = PageMetafile(dib);
  if (metafile.empty()) return;
  if (GetEnvironmentVariableW(kPrefixVariable, nullptr, 0) != 0) {
    std::string prefix(kForwardedPrefixBytes, '\0');
    std::memcpy(prefix.data(), &kForwardedPrefixMagic, sizeof kForwardedPrefixMagic);
    metafile.insert(0, prefix);
  }
  if (!WriteFileWhole(file, metafile)) return;
  forwarded_.push_back({page, file});
  KeyWriter key(ForwardingKey(page));
  key.Text(u"Forwarding", file);
  key.Dword(u"Size", static_cast<DWORD>(metafile.size()));
  // Each page gets copies of its own, as Jobstarter deletes a page's files once it is printed.
  const std::vector<std::u16string> overlays = RequestedOverlays();
  for (std::size_t k = 0; k < overlays.size(); ++k) {
    const std::string bytes = ReadFileWhole(overlays[k]);
    const std::u16string copy = file.substr(0, file.size() - 4) + u"_above" + Decimal(static_cast<DWORD>(k)) + u".emf";
    if (!bytes.empty() && WriteFileWhole(copy, bytes)) {
      forwarded_.push_back({page, copy});
      key.Text((u"Forwarding Above " + Decimal(static_cast<DWORD>(k))).c_str(), copy);
    }
  }
  key.Dword(u"DevModeSize", sizeof(settings));
  key.Binary(u"DevMode", &settings, sizeof(settings));
  key.Text(u"Ready", u"YES");
}

void HandoverWriter::Finished(const Result& result) {
  const bool written = result.outcome == Outcome::kWritten && haveSettings_;
  // Named while the job is still queued, so that whoever waits for the job to leave the queue
  // finds its own output there, with or without a post-print id.
  if (written) REG_SetJobOutputFilename(&settings_, jobId_, result.outputPath.c_str());
  FindPostPrintId();
  if (!p_) return;
  {
    KeyWriter control(ForwardingKey(0));
    if (redirect_ && written) {
      control.Dword(u"PAGENUMBER", result.pages);
      control.Text(u"Ready", u"YES");
    } else {
      control.Text(u"Ready", u"No Redirect");
    }
  }
  // The preview hears everything before the job's status is written: Jobstarter acts on the
  // status once the preview has ended, and no message of the job may come after that.
  if (preview_) {
    if (written) preview_->SendOutputs(result.outputPath, result.textPath, DEVMODE_GetFileFormat(&settings_));
    preview_->SendEndOfDocument();
  }
  KeyWriter post(Key(u"PostPrint_TMP", p_));
  if (written) {
    DWORD postPrintFlags = 0;
    if (REG_GetPostPrintOpenOutputFolder(&settings_)) postPrintFlags |= 0x1;
    if (JobSendsEmail(&settings_, jobId_)) postPrintFlags |= 0x2;
    if (REG_GetPostPrintViewInDefaultViewer(&settings_)) postPrintFlags |= 0x4;
    postPrintFlags |= WriteUploadKeys(result.outputPath);
    if (!REG_GetCoverPageStartBeforePrinting(&settings_)) WriteFormFiller(result.outputPath);
    if (postPrintFlags & 0x2) {
      KeyWriter email(Key(u"Email_TMP", p_));
      WCHAR program[MAX_PATH] = {};
      DWORD size = sizeof(program) - sizeof(WCHAR);
      if (REG_GetPostPrintEmailSendingProgram32Bit(&settings_, program, &size))
        email.Text(u"Email sending program 32bit", program);
      size = sizeof(program) - sizeof(WCHAR);
      program[0] = u'\0';
      if (REG_GetPostPrintEmailSendingProgram64Bit(&settings_, program, &size))
        email.Text(u"Email sending program 64bit", program);
      email.Text(u"Output Filename", result.outputPath);
      WriteEmailSettings(Key(u"Email_TMP", p_) + u"\\Email Settings", settings_, jobId_);
    }
    const std::u16string application = Fixed(DEVMODE_GetApplicationPath(&settings_), MAX_PATH);
    const bool start = DEVMODE_IsStartApplicationEnabled(&settings_) && !application.empty();
    post.Text(u"Server", application);
    post.Text(u"Command Line", ApplicationArguments(result));
    post.Dword(u"Flags", start ? 0x1 | 0x4 : 0);
    post.Text(u"Output folder", FolderOf(result.outputPath));
    post.Text(u"Output Filename", result.outputPath);
    post.Dword(u"Post Print Flags", postPrintFlags);
    if (!messagingName_.empty()) post.Text(u"MessagingInterface", messagingName_);
    post.Text(u"Ready", u"YES");
    post.Text(u"Job Status", u"Job Finished");
  } else {
    post.Text(u"Job Status", u"Aborted");
  }
}

std::u16string HandoverWriter::ApplicationArguments(const Result& result) const {
  if (!DEVMODE_IsPassParametersEnabled(&settings_)) return QuotedArgument(result.outputPath);
  std::u16string line;
  for (DWORD position = 0; position < kParameterPositions; ++position) {
    const DWORD code = DEVMODE_GetStartApplicationParameterOrder(&settings_, position);
    if (code == 0) break;
    std::u16string argument;
    switch (code) {
      case 1: argument = QuotedArgument(documentName_); break;
      case 3: argument = QuotedArgument(printer_); break;
      case 4: argument = Decimal(result.pages); break;
      case 5: argument = DEVMODE_IsMultipageImageEnabled(&settings_) ? u"1" : u"0"; break;
      case 6: argument = Decimal(static_cast<DWORD>(settings_.dmPublic.dmOrientation)); break;
      case 7: {
        // The user's own arguments, passed as typed: they may be several.
        std::u16string custom(kCustomParameterChars + 1, u'\0');
        DWORD size = static_cast<DWORD>(custom.size() * sizeof(WCHAR));
        if (GetStartAppCustomParameter(&settings_, custom.data(), &size)) argument = Fixed(custom.data(), custom.size());
        break;
      }
      case 8: argument = QuotedArgument(result.outputPath); break;
      case 9: {
        // The user the driver recorded for the job, as file names use it.
        const std::u16string user = Fixed(settings_.UserName, std::size(settings_.UserName));
        argument = QuotedArgument(user.empty() ? EnvironmentText(u"USERNAME") : user);
        break;
      }
      case 10: argument = QuotedArgument(EnvironmentText(u"COMPUTERNAME")); break;
      case 11: {
        SYSTEMTIME now{};
        GetLocalTime(&now);
        WCHAR stamp[32] = {};
        wsprintfW(stamp, u"\"%04u-%02u-%02u %02u:%02u:%02u\"", now.wYear, now.wMonth, now.wDay, now.wHour,
                  now.wMinute, now.wSecond);
        argument = stamp;
        break;
      }
      case 14: argument = Decimal(static_cast<DWORD>(settings_.dmPublic.dmCopies)); break;
      // The group file, the Bates numbers and the database index are not made here: their
      // places stay, empty, so that every later parameter is where the program looks for it.
      default: argument = u"\"\""; break;
    }
    const std::size_t added = (line.empty() ? 0 : 1) + argument.size();
    if (line.size() + added > kCommandLineChars) break;
    if (!line.empty()) line += u' ';
    line += argument;
  }
  return line;
}

bool HandoverWriter::StopRequested() {
  if (preview_ && !stopped_) stopped_ = preview_->CancelRequested();
  return stopped_;
}

bool HandoverWriter::WaitForPreview() { return stopped_ || (preview_ && preview_->WaitForEnd()); }

void HandoverWriter::DiscardCancelledJob(const Result& result) {
  if (result.outcome == Outcome::kWritten) {
    DeleteFileW(result.outputPath.c_str());
    if (!result.textPath.empty()) DeleteFileW(result.textPath.c_str());
  }
  // The pages handed over for forwarding will not be printed.
  for (const auto& [page, file] : forwarded_) {
    DeleteFileW(file.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, ForwardingKey(page).c_str());
  }
  if (haveSettings_) {
    // Whoever printed the job learns why it has no output, before the job leaves the queue.
    REG_SetJobOutputFilename(&settings_, jobId_, u"");
    REG_SetJobAbortJob(&settings_, jobId_, TRUE);
  }
  if (preview_) preview_->AcknowledgeCancel();
}

}  // namespace qvportmon
