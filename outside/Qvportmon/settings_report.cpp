#include "settings_report.h"

#include <settings/job_handover.h>
#include <settings/output_settings.h>
#include <settings/printer_key.h>
#include <settings/saveas_options.h>
#include <settings/settings.h>
#include <settings/upload_settings.h>
#include <win/layer.h>

#include <algorithm>
#include <optional>

namespace qvportmon {
namespace {

// The job's Save As options of the document information: PDF, then PDF/A.
constexpr int kOptionPdfTitle = 2;
constexpr int kOptionPdfaTitle = 41;
constexpr int kOptionTextWatermark = 39;
constexpr int kOptionImageWatermark = 102;
// The job's own e-mail choices: whether it is mailed (an integer option), and the e-mail
// settings' text options.
constexpr int kOptionSendInEmail = 37;
constexpr int kOptionEmailLogging = 29;
constexpr int kOptionEmailSenderClient = 30;
constexpr int kOptionEmailDeleteFiles = 48;
constexpr int kOptionEmailAskForAddress = 49;
constexpr int kOptionEmailAuditLogging = 51;
constexpr int kOptionEmailContentBased = 53;
constexpr int kOptionEmailSimpleContentBased = 54;
// Room for the longest description text, the keywords (515 characters), and its terminator.
constexpr DWORD kDescriptionChars = 516;
// The event of the printer's message table that shows its one string as it stands.
constexpr DWORD kEventText = 1;

using TextGetter = BOOL (*)(const QuorvaneDEVMODE*, LPWSTR, DWORD*);

std::u16string PrinterText(QuorvaneDEVMODE* settings, TextGetter getter) {
  WCHAR text[kDescriptionChars] = {};
  DWORD size = sizeof(text) - sizeof(WCHAR);
  if (!getter(settings, text, &size)) return {};
  return text;
}

bool JobSwitch(QuorvaneDEVMODE* settings, DWORD jobId, int option, bool printer) {
  const std::optional<int> own = JobSaveAsChoice(settings, jobId, option);
  return own ? *own != 0 : printer;
}

bool NumberOn(BOOL (*getter)(const QuorvaneDEVMODE*, int*), QuorvaneDEVMODE* settings) {
  int value = 0;
  return getter(settings, &value) && value != 0;
}

// An e-mail switch: the job's own "Yes" or "No" under the per-job flag, else the printer's.
bool EmailSwitch(QuorvaneDEVMODE* settings, DWORD jobId, int option, BOOL (*printer)(const QuorvaneDEVMODE*)) {
  if (std::optional<std::u16string> own = JobSaveAsText(settings, jobId, option)) {
    std::u16string lower = *own;
    for (char16_t& c : lower)
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return lower == u"yes";
  }
  return printer(settings) != FALSE;
}

// What the e-mail sender leaves out: it sends through the SMTP server alone, to the addresses
// the settings give, and keeps the file and no log of its own.
void EmailSettingsNotApplied(QuorvaneDEVMODE* settings, DWORD jobId, std::vector<std::u16string>& lines) {
  auto add = [&](bool on, const char16_t* line) {
    if (on) lines.emplace_back(line);
  };
  // "Sender Client" "1" is the SMTP server; anything else, or nothing, the mail program.
  const std::optional<std::u16string> client = JobSaveAsText(settings, jobId, kOptionEmailSenderClient);
  add(client ? *client != u"1" : !REG_GetEmailSenderClient(settings),
      u"Sending through the mail program is not applied: the e-mail is sent through the SMTP server.");
  add(EmailSwitch(settings, jobId, kOptionEmailAskForAddress, REG_GetEmailAskForAddress),
      u"Ask for address is not applied: the e-mail goes to the addresses of the e-mail settings.");
  add(EmailSwitch(settings, jobId, kOptionEmailDeleteFiles, REG_GetEmailDeleteFilesAfterSending),
      u"Delete files after sending is not applied: the file is kept.");
  // The multipage switch only shapes content-based e-mail, so it is named through it.
  add(EmailSwitch(settings, jobId, kOptionEmailContentBased, REG_GetEmailContentBasedEmail) ||
          EmailSwitch(settings, jobId, kOptionEmailSimpleContentBased, REG_GetEmailSimpleContentBasedEmail),
      u"Content-based e-mail is not applied: the e-mail goes to the addresses of the e-mail settings.");
  add(EmailSwitch(settings, jobId, kOptionEmailLogging, REG_GetEmailLoggingEnabled),
      u"E-mail logging is not applied: the e-mail sender writes no log.");
  add(EmailSwitch(settings, jobId, kOptionEmailAuditLogging, REG_GetEmailAuditLoggingEnabled),
      u"E-mail audit logging is not applied: the e-mail sender writes no audit log.");
}

// What the FTP sending program leaves out of the selected connection: it uploads the output
// file alone, and checks a TLS server's certificate whatever the connection says.
void FtpSettingsNotApplied(QuorvaneDEVMODE* settings, std::vector<std::u16string>& lines) {
  const int connection = REG_GetFtpSelectedConnection(settings);
  if (connection < 1) return;
  BOOL on = FALSE;
  if (REG_GetFtpUploadText(settings, connection, &on) && on)
    lines.emplace_back(u"FTP upload of the text output is not applied: only the output file is uploaded.");
  on = FALSE;
  if (REG_GetFtpUploadOcr(settings, connection, &on) && on)
    lines.emplace_back(u"FTP upload of the OCR output is not applied: only the output file is uploaded.");
  int trusted = 0;
  if (REG_GetFtpTrustedCertificate(settings, connection, &trusted) && trusted != 0)
    lines.emplace_back(u"Trusted certificate is not applied: the FTP sending program accepts only a TLS server "
                       u"certificate that checks out.");
}

// What the file-name methods that read their parts from elsewhere would have taken, and what the
// monitor names the file by instead.
const char16_t* FileNameMethodLine(DWORD method) {
  switch (method) {
    case 1:
      return u"File-name method 1 (prefix and extension from the registry) is not applied: the file is named "
             u"by the printer's prefix and a number.";
    case 2:
      return u"File-name method 2 (prefix and extension from an INI file) is not applied: the file is named by "
             u"the printer's prefix and a number.";
    case 4:
      return u"File-name method 4 (file name from the registry) is not applied: the file is named by the "
             u"printer's prefix and a number.";
    case 5:
      return u"File-name method 5 (file name from an INI file) is not applied: the file is named by the "
             u"printer's prefix and a number.";
    case 8:
      return u"File-name method 8 (file name and folder from an INI file) is not applied: the file is named "
             u"after the document, in the output folder.";
    default:
      return nullptr;
  }
}

}  // namespace

std::optional<std::u16string> JobSaveAsText(const QuorvaneDEVMODE* settings, DWORD jobId, int option) {
  if (!DEVMODE_IsSaveAsOptionEnabled(settings)) return std::nullopt;
  // Asked for its size first, so that a long text (an e-mail body) is read whole.
  DWORD size = 0;
  REG_GetSaveAsJobText(settings, option, jobId, nullptr, &size);
  if (size < sizeof(WCHAR)) return std::nullopt;
  std::u16string text(size / sizeof(WCHAR), u'\0');
  if (!REG_GetSaveAsJobText(settings, option, jobId, text.data(), &size)) return std::nullopt;
  text.resize(std::min<std::size_t>(size / sizeof(WCHAR), text.size()));
  return text;
}

std::optional<int> JobSaveAsChoice(QuorvaneDEVMODE* settings, DWORD jobId, int option) {
  if (!DEVMODE_IsSaveAsOptionEnabled(settings)) return std::nullopt;
  int value = 0;
  if (!REG_GetSaveAsJobInt(settings, option, jobId, &value)) return std::nullopt;
  return value;
}

bool JobSendsEmail(QuorvaneDEVMODE* settings, DWORD jobId) {
  const std::optional<int> own = JobSaveAsChoice(settings, jobId, kOptionSendInEmail);
  return own ? *own == 1 : REG_GetPostPrintSendInEmail(settings) != FALSE;
}

DocumentDescription DescribeDocument(QuorvaneDEVMODE* settings, DWORD jobId, const std::u16string& documentName) {
  const bool pdfa = DEVMODE_GetFileFormat(settings) == kFormatPdfA;
  const int first = pdfa ? kOptionPdfaTitle : kOptionPdfTitle;
  const TextGetter printer[4] = {
      pdfa ? REG_GetPdfaDocumentTitle : REG_GetPdfDocumentTitle,
      pdfa ? REG_GetPdfaDocumentAuthor : REG_GetPdfDocumentAuthor,
      pdfa ? REG_GetPdfaDocumentSubject : REG_GetPdfDocumentSubject,
      pdfa ? REG_GetPdfaDocumentKeywords : REG_GetPdfDocumentKeywords,
  };
  std::u16string texts[4];
  // Title, author, subject and keywords are options in that order.
  for (int i = 0; i < 4; ++i) {
    if (auto own = JobSaveAsText(settings, jobId, first + i)) texts[i] = std::move(*own);
    else texts[i] = PrinterText(settings, printer[i]);
  }
  DocumentDescription d{std::move(texts[0]), std::move(texts[1]), std::move(texts[2]), std::move(texts[3])};
  if (d.title.empty()) d.title = documentName;
  return d;
}

std::vector<std::u16string> SettingsNotApplied(QuorvaneDEVMODE* settings, DWORD jobId, bool nameChosen) {
  std::vector<std::u16string> lines;
  auto add = [&](bool on, const char16_t* line) {
    if (on) lines.emplace_back(line);
  };
  add(DEVMODE_GetFileFormat(settings) == kFormatPdfA,
      u"PDF/A is not applied: the file is a plain PDF, without the PDF/A conformance and metadata.");
  add(DEVMODE_IsBarcodeEnabled(settings), u"Barcode is not applied: the pages carry no barcode.");
  add(NumberOn(REG_GetTextStampEnable, settings), u"Text stamp is not applied: the pages carry no text stamp.");
  add(JobSwitch(settings, jobId, kOptionTextWatermark, NumberOn(REG_GetTextStampTextWatermarkEnable, settings)),
      u"Text watermark is not applied: the pages carry no text watermark.");
  add(JobSwitch(settings, jobId, kOptionImageWatermark, DEVMODE_IsImageWatermarkEnabled(settings)),
      u"Image watermark is not applied: the pages carry no image watermark.");
  add(DEVMODE_IsAnnotationEnabled(settings), u"Annotation is not applied: the pages carry no annotation text.");
  add(NumberOn(REG_GetHeaderEnable, settings), u"Header is not applied: the pages carry no header.");
  add(NumberOn(REG_GetFooterEnable, settings), u"Footer is not applied: the pages carry no footer.");
  add(DEVMODE_IsBatesNumberingEnabled(settings), u"Bates numbers are not applied: the pages carry no Bates number.");
  add(GetJobOcrEnabled(settings, jobId) != 0, u"OCR is not applied: the PDF holds no recognised text.");
  if (!nameChosen) {
    if (const char16_t* line = FileNameMethodLine(DEVMODE_GetFileGenerationMethod(settings))) lines.emplace_back(line);
  }
  if (JobSendsEmail(settings, jobId)) EmailSettingsNotApplied(settings, jobId, lines);
  BOOL ftp = FALSE;
  if (REG_GetPostPrintFtpUpload(settings, &ftp) && ftp) FtpSettingsNotApplied(settings, lines);
  return lines;
}

void ReportSettingsNotApplied(QuorvaneDEVMODE* settings, DWORD jobId, const std::vector<std::u16string>& lines) {
  std::u16string joined;
  for (const std::u16string& line : lines) {
    if (!joined.empty()) joined += u'\n';
    joined += line;
  }
  REG_SetJobSettingsNotApplied(settings, jobId, joined.c_str());
  if (lines.empty()) return;
  WCHAR registryName[MAX_PATH] = {};
  if (!GetRegistryNameByPrinterID(settings, registryName, MAX_PATH) || !registryName[0]) return;
  HANDLE log = RegisterEventSourceW(nullptr, registryName);
  if (!log) return;
  const std::u16string job = u"Job " + winlayer::FromUtf8(std::to_string(jobId)) + u": ";
  for (const std::u16string& line : lines) {
    const std::u16string text = job + line;
    LPCWSTR strings[] = {text.c_str()};
    ReportEventW(log, EVENTLOG_WARNING_TYPE, 0, kEventText, nullptr, 1, 0, strings, nullptr);
  }
  DeregisterEventSource(log);
}

}  // namespace qvportmon
