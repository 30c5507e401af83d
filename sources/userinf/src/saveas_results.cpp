// An accepted Save As dialog becomes the job's complete set of Save As options: what the user
// chose, and for everything else the remembered defaults or, without them, the printer's own
// settings, so that the port monitor and the post-print program read one set for the job.
//
// Only the remembered defaults and, when the user asks never to see the dialog again, the
// printer's default record remember a choice; a choice for one job never changes the
// printer's settings otherwise.
#include <drvui/saveas.h>

#include <cstring>
#include <string>
#include <vector>

#include <settings/devmode.h>
#include <settings/output_settings.h>
#include <settings/passwords.h>
#include <settings/printer_key.h>
#include <settings/registry_settings.h>
#include <settings/saveas_options.h>
#include <settings/upload_settings.h>
#include <win/layer.h>

namespace {

constexpr DWORD kPathChars = 260;
constexpr DWORD kTextBytes = 2048;
constexpr DWORD kAddressBytes = 2050;
constexpr DWORD kBodyBytes = 131074;
constexpr DWORD kFontNameBytes = 256;
constexpr DWORD kPathBytes = 520;
constexpr DWORD kDefaultCompression = 0x200;
constexpr int kDefaultEncryptionLevel = 4;

// A text getter: record, buffer, size in bytes in and out.
using TextGetter = BOOL (*)(const QuorvaneDEVMODE*, LPWSTR, DWORD*);

// Reads a whole text through a getter of the store: the usual buffer first, then once more with
// the size the getter asks for, so that a long text is carried whole rather than dropped.
template <typename Read>
bool ReadWhole(DWORD bytes, Read read, std::u16string& out) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::vector<WCHAR> buffer(bytes / sizeof(WCHAR) + 2, 0);
    DWORD size = bytes;
    if (read(buffer.data(), &size)) {
      out.assign(buffer.data());
      return true;
    }
    if (size <= bytes) return false;
    bytes = size;
  }
  return false;
}

class ResultWriter {
 public:
  ResultWriter(QuorvaneDEVMODE* devmode, DWORD jobId) : dm_(devmode), job_(jobId) {}

  bool DefaultInt(int number, int& value) const { return REG_GetSaveAsDefaultInt(dm_, number, &value) != FALSE; }
  bool DefaultText(int number, std::u16string& text, DWORD bytes = kTextBytes) const {
    return ReadWhole(bytes, [&](LPWSTR b, DWORD* s) { return REG_GetSaveAsDefaultText(dm_, number, b, s); }, text);
  }
  bool DefaultTextIndexed(int number, int index, std::u16string& text, DWORD bytes) const {
    return ReadWhole(bytes, [&](LPWSTR b, DWORD* s) { return REG_GetSaveAsDefaultTextIndexed(dm_, number, b, s, index); },
                     text);
  }
  bool PrinterText(TextGetter getter, std::u16string& text, DWORD bytes = kTextBytes) const {
    return ReadWhole(bytes, [&](LPWSTR b, DWORD* s) { return getter(dm_, b, s); }, text);
  }

  void JobInt(int number, int value) const { REG_SetSaveAsJobInt(dm_, number, job_, value); }
  void JobText(int number, const std::u16string& text) const { REG_SetSaveAsJobText(dm_, number, job_, text.c_str()); }
  void JobTextIndexed(int number, int index, const std::u16string& text) const {
    REG_SetSaveAsJobTextIndexed(dm_, number, job_, text.c_str(), index);
  }

  void CopyInt(int number) const {
    int value = 0;
    if (DefaultInt(number, value)) JobInt(number, value);
  }
  void CopyText(int number, DWORD bytes = kTextBytes) const {
    std::u16string text;
    if (DefaultText(number, text, bytes)) JobText(number, text);
  }
  // A font list is only as good as its count: without one, remembered names mean nothing.
  void CopyFontList(int countNumber, int nameNumber) const {
    int count = 0;
    if (!DefaultInt(countNumber, count)) return;
    if (count < 0 || count > kMaxEmbedFontListNames) count = 0;  // no list
    JobInt(countNumber, count);
    for (int i = 0; i < count; ++i) {
      std::u16string name;
      if (DefaultTextIndexed(nameNumber, i, name, kFontNameBytes)) JobTextIndexed(nameNumber, i, name);
    }
  }
  // Int from the default, else the printer's value; always written.
  void IntOr(int number, int printerValue) const {
    int value = printerValue;
    DefaultInt(number, value);
    JobInt(number, value);
  }
  // Text from the default, else the printer's; written when either could be read.
  void TextOr(int number, TextGetter getter, DWORD bytes = kTextBytes) const {
    std::u16string text;
    if (DefaultText(number, text, bytes) || PrinterText(getter, text, bytes)) JobText(number, text);
  }
  // A switch text from the default, else "Yes"/"No" from the printer; always written.
  void SwitchOr(int number, BOOL printerValue) const {
    std::u16string text;
    if (!DefaultText(number, text)) text = printerValue ? u"Yes" : u"No";
    JobText(number, text);
  }

  QuorvaneDEVMODE* dm_;
  DWORD job_;
};

// The chosen file's folder and name, split at its last separator of either kind the layer takes.
std::u16string FolderOf(std::u16string_view chosen) {
  const std::size_t slash = chosen.find_last_of(u"\\/");
  if (slash == std::u16string_view::npos) return {};
  // A file in a drive's root keeps the root's backslash.
  std::u16string folder(chosen.substr(0, slash == 2 && chosen[1] == u':' ? slash + 1 : slash));
  if (folder.size() >= kPathChars) folder.resize(kPathChars - 1);
  return folder;
}

std::u16string FilePartOf(std::u16string_view chosen) {
  const std::size_t slash = chosen.find_last_of(u"\\/");
  return std::u16string(slash == std::u16string_view::npos ? chosen : chosen.substr(slash + 1));
}

void ApplyRememberedChoice(QuorvaneDEVMODE* dm, const SaveAsDialogRecord& r, const std::u16string& folder) {
  DEVMODE_ClearSaveAsOptionEnabled(dm);
  DEVMODE_SetOutputDirectory(dm, folder.c_str());
  DEVMODE_SetFileFormat(dm, r.SelectedCode());
  DEVMODE_SetColorModeFormat(dm, r.colourDepth);
  if (r.separatePages)
    DEVMODE_ClearAppendImageEnabled(dm);
  else
    DEVMODE_SetAppendImageEnabled(dm);
  if (r.append) DEVMODE_SetExistingFilesMode(dm, 0);
}

void RememberInPrinterDefault(HANDLE printer, const SaveAsDialogRecord& r, const std::u16string& folder) {
  if (!printer) return;
  DWORD needed = 0;
  GetPrinterW(printer, 9, nullptr, 0, &needed);
  if (needed < sizeof(PRINTER_INFO_9W)) return;
  std::vector<BYTE> buffer(needed + 4, 0);
  if (!GetPrinterW(printer, 9, buffer.data(), static_cast<DWORD>(buffer.size()), &needed)) return;
  auto* info = reinterpret_cast<PRINTER_INFO_9W*>(buffer.data());
  if (!info->pDevMode) return;
  const DEVMODEW& pub = *info->pDevMode;
  // Only a whole record of this driver has the private members to change.
  if (pub.dmSize + pub.dmDriverExtra < sizeof(QuorvaneDEVMODE)) return;
  auto* own = reinterpret_cast<QuorvaneDEVMODE*>(info->pDevMode);
  ApplyRememberedChoice(own, r, folder);
  SetPrinterW(printer, 9, buffer.data(), 0);
}

void CopyRedirect(const ResultWriter& w) {
  int count = 0;
  if (!w.DefaultInt(kSaveAsIntPrinterCount, count)) REG_GetRedirectPrinterCount(w.dm_, &count);
  if (count < 0 || count > kMaxRedirectPrinters) count = 0;  // no list
  w.JobInt(kSaveAsIntPrinterCount, count);
  for (int i = 1; i <= count; ++i) {
    std::u16string name;
    if (w.DefaultTextIndexed(kSaveAsTextRedirectPrinter, i, name, kTextBytes) ||
        ReadWhole(kTextBytes, [&](LPWSTR b, DWORD* s) { return REG_GetRedirectPrinter(w.dm_, b, s, i - 1); }, name))
      w.JobTextIndexed(kSaveAsTextRedirectPrinter, i, name);
  }
  w.SwitchOr(kSaveAsTextRedirectPromptTheUser, REG_GetRedirectPromptTheUser(w.dm_));
  w.SwitchOr(15, REG_GetRedirectEnableRedirectPrintingLog(w.dm_));
  std::u16string log;
  if (!w.DefaultText(14, log, kPathBytes)) w.PrinterText(&REG_GetRedirectPrintingLogFile, log, kPathBytes);
  w.JobText(14, log);
  int scaling = 0, copies = 0;
  REG_GetRedirectPrintingScalingMode(w.dm_, &scaling);
  REG_GetRedirectNumberOfCopies(w.dm_, &copies);
  w.IntOr(95, scaling);
  w.IntOr(96, REG_GetRedirectUseNumberOfCopies(w.dm_) ? 1 : 0);
  w.IntOr(97, copies);
  w.IntOr(98, REG_GetRedirectCollatePages(w.dm_) ? 1 : 0);
  w.IntOr(104, REG_GetRedirectPrintAsBitmap(w.dm_) ? 1 : 0);
}

void CopyEmail(const ResultWriter& w) {
  w.JobText(30, [&] {
    std::u16string text;
    if (!w.DefaultText(30, text)) text = REG_GetEmailSenderClient(w.dm_) ? u"1" : u"0";
    return text;
  }());
  w.TextOr(16, &REG_GetEmailSmtpServer);
  w.TextOr(17, &REG_GetEmailSmtpPort);
  w.TextOr(52, &REG_GetEmailSmtpSenderEmail);
  w.TextOr(18, &REG_GetEmailSmtpUserName);
  {
    std::u16string password;
    if (w.DefaultText(19, password)) {
      w.JobText(19, password);
    } else if (w.PrinterText(&REG_GetEmailSmtpPassword, password)) {
      std::vector<WCHAR> encoded(password.size() * 2 + 1, 0);
      if (EncodeHexText(password.c_str(), encoded.data(), static_cast<DWORD>(encoded.size())))
        w.JobText(19, encoded.data());
    }
  }
  w.SwitchOr(20, REG_GetEmailSmtpEnableSsl(w.dm_));
  w.SwitchOr(21, REG_GetEmailSendSilently(w.dm_));
  w.SwitchOr(49, REG_GetEmailAskForAddress(w.dm_));
  w.SwitchOr(56, REG_GetEmailDisplayEmailSentSuccessfullyMessage(w.dm_));
  w.SwitchOr(57, REG_GetEmailDisplayErrorMessage(w.dm_));
  w.SwitchOr(48, REG_GetEmailDeleteFilesAfterSending(w.dm_));
  w.TextOr(22, &REG_GetEmailSender);
  w.TextOr(23, &REG_GetEmailTo, kAddressBytes);
  w.TextOr(24, &REG_GetEmailCc, kAddressBytes);
  w.TextOr(25, &REG_GetEmailBcc, kAddressBytes);
  w.TextOr(26, &REG_GetEmailSubject);
  w.TextOr(27, &REG_GetEmailBody, kBodyBytes);
  w.TextOr(28, &REG_GetEmailLoggingDirectory, kPathBytes);
  w.SwitchOr(29, REG_GetEmailLoggingEnabled(w.dm_));
  w.TextOr(50, &REG_GetEmailAuditLoggingDirectory, kPathBytes);
  w.SwitchOr(51, REG_GetEmailAuditLoggingEnabled(w.dm_));
  w.SwitchOr(53, REG_GetEmailContentBasedEmail(w.dm_));
  w.SwitchOr(54, REG_GetEmailSimpleContentBasedEmail(w.dm_));
  w.SwitchOr(55, REG_GetEmailMultipageContentBasedEmail(w.dm_));
}

void CopySharePoint(const ResultWriter& w) {
  w.TextOr(31, &REG_GetSharePointServer);
  w.TextOr(32, &REG_GetSharePointDirectory);
  w.TextOr(33, &REG_GetSharePointUser);
  {
    std::u16string password;
    if (w.DefaultText(34, password)) {
      w.JobText(34, password);
    } else if (w.PrinterText(&REG_GetSharePointPass, password)) {
      std::vector<WCHAR> encoded(password.size() * 2 + 1, 0);
      if (EncodeStoredPassword(password.c_str(), encoded.data(), static_cast<DWORD>(encoded.size())))
        w.JobText(34, encoded.data());
    }
  }
  w.TextOr(35, &REG_GetSharePointLogfile, kPathBytes);
  w.SwitchOr(36, REG_GetSharePointSilent(w.dm_));
  w.SwitchOr(45, REG_GetSharePointHttps(w.dm_));
  w.SwitchOr(46, REG_GetSharePointDelete(w.dm_));
}

void CopyWatermark(const ResultWriter& w) {
  QuorvaneDEVMODE* dm = w.dm_;
  for (const BOOL portrait : {TRUE, FALSE}) {
    const int imageNumber = portrait ? 37 : 38;
    std::u16string image;
    if (!w.DefaultText(imageNumber, image, kPathBytes)) {
      const LPCWSTR own = portrait ? DEVMODE_GetWatermarkFilePortrait(dm) : DEVMODE_GetWatermarkFileLandscape(dm);
      image = own ? own : u"";
    }
    w.JobText(imageNumber, image);
    const int firstNumber = portrait ? 39 : 40;
    std::u16string first;
    if (w.DefaultText(firstNumber, first, kPathBytes) ||
        ReadWhole(kPathBytes, [&](LPWSTR b, DWORD* s) { return REG_GetWatermarkFirstImage(dm, b, s, portrait); }, first))
      w.JobText(firstNumber, first);
  }
  w.IntOr(41, DEVMODE_IsWatermarkFirstPageOnlyEnabled(dm) ? 1 : 0);
  w.IntOr(46, DEVMODE_IsUniqueWatermarkOnFirstPageEnabled(dm) ? 1 : 0);
  w.IntOr(47, DEVMODE_GetWatermarkBrightnessPortrait(dm));
  w.IntOr(48, DEVMODE_GetWatermarkBrightnessLandscape(dm));
  w.IntOr(49, static_cast<int>(REG_GetWatermarkFirstImageBrightness(dm, TRUE)));
  w.IntOr(50, static_cast<int>(REG_GetWatermarkFirstImageBrightness(dm, FALSE)));
  w.IntOr(42, static_cast<int>(DEVMODE_GetWatermarkPosition(dm, TRUE)));
  w.IntOr(43, static_cast<int>(DEVMODE_GetWatermarkPosition(dm, FALSE)));
  w.IntOr(44, static_cast<int>(REG_GetWatermarkFirstImagePosition(dm, TRUE)));
  w.IntOr(45, static_cast<int>(REG_GetWatermarkFirstImagePosition(dm, FALSE)));
}

// The remembered options that the dialog does not decide, in the order they are copied.
enum class Kind { kInt, kText, kFontList, kCompression };
struct CopyItem {
  Kind kind;
  int first;
  int last;        // a run of numbers, first to last
  int list = 0;    // the font list's indexed text option
};
constexpr CopyItem kCopied[] = {
    {Kind::kInt, 9, 9},       {Kind::kInt, 12, 12},     {Kind::kInt, 10, 11},     {Kind::kCompression, 13, 13},
    {Kind::kText, 2, 5},      {Kind::kInt, 14, 15},     {Kind::kText, 6, 7},      {Kind::kInt, 16, 23},
    {Kind::kInt, 99, 99},     {Kind::kInt, 24, 24},     {Kind::kInt, 100, 100},   {Kind::kFontList, 25, 25, 8},
    {Kind::kFontList, 26, 26, 9}, {Kind::kInt, 51, 51}, {Kind::kInt, 56, 56},     {Kind::kInt, 105, 105},
    {Kind::kInt, 57, 57},     {Kind::kInt, 60, 62},     {Kind::kInt, 73, 83},     {Kind::kText, 41, 44},
    {Kind::kInt, 52, 55},     {Kind::kInt, 58, 58},     {Kind::kInt, 106, 106},   {Kind::kInt, 59, 59},
    {Kind::kInt, 63, 65},     {Kind::kInt, 84, 94},     {Kind::kText, 10, 10},    {Kind::kInt, 27, 33},
    {Kind::kInt, 101, 101},   {Kind::kFontList, 34, 34, 11}, {Kind::kFontList, 35, 35, 12}, {Kind::kText, 47, 47},
    {Kind::kInt, 66, 70},
};

void CopyRemembered(const ResultWriter& w, DWORD depth) {
  for (const CopyItem& item : kCopied) {
    for (int n = item.first; n <= item.last; ++n) {
      switch (item.kind) {
        case Kind::kInt: w.CopyInt(n); break;
        case Kind::kText: w.CopyText(n, (n == 10 || n == 47) ? kPathBytes : kTextBytes); break;
        case Kind::kFontList: w.CopyFontList(n, item.list); break;
        case Kind::kCompression: {
          int value = 0;
          if (!w.DefaultInt(n, value)) value = DEVMODE_GetPdfFlags(w.dm_);
          w.JobInt(n, static_cast<int>(CompressionForDepth(static_cast<DWORD>(value), depth)));
          break;
        }
      }
    }
  }
}

int EncryptionLevel(const ResultWriter& w, BOOL encryption) {
  if (!encryption) return 0;
  int own = 0;
  if (REG_GetSaveAsJobInt(w.dm_, 14, w.job_, &own) && own != 0) return own;
  int level = 0;
  if (!w.DefaultInt(14, level)) REG_GetPdfDocumentEncryption(w.dm_, &level);
  return level != 0 ? level : kDefaultEncryptionLevel;
}

}  // namespace

const SaveAsFormat* SaveAsDialogRecord::SelectedFormat() const {
  if (formatIndex < 1 || static_cast<std::size_t>(formatIndex) > formats.size()) return nullptr;
  return &formats[static_cast<std::size_t>(formatIndex) - 1];
}

DWORD SaveAsDialogRecord::SelectedCode() const {
  const SaveAsFormat* f = SelectedFormat();
  return f ? f->code : DEVMODE_GetFileFormat(devmode);
}

DWORD CompressionForDepth(DWORD filter, DWORD depth) {
  static constexpr struct {
    DWORD value;
    DWORD depths;  // bit per colour depth 0 to 3
  } kTable[] = {{0x20, 0xF}, {0x40, 0xF}, {0x80, 0xF}, {0x100, 0xF}, {0x200, 0xF},
                {0x400, (1u << 1) | (1u << 2)}, {0x800, 1u << 0}, {0x1000, 1u << 3}};
  for (const auto& row : kTable) {
    if (row.value == filter) return (depth < 4 && (row.depths & (1u << depth))) ? filter : kDefaultCompression;
  }
  return filter;
}

void WriteSaveAsResults(QuorvaneDEVMODE* devmode, DWORD jobId, HANDLE printer, const SaveAsDialogRecord& r,
                        std::u16string_view chosenFile) {
  if (!devmode) return;
  const ResultWriter w(devmode, jobId);
  const std::u16string folder = FolderOf(chosenFile);
  const DWORD code = r.SelectedCode();
  auto bit = [](BOOL b) { return b ? 1 : 0; };

  if (r.doNotShowAgain) {
    ApplyRememberedChoice(devmode, r, folder);
    REG_SetPostPrintOpenOutputFolder(devmode, r.openFolder);
    REG_SetPostPrintViewInDefaultViewer(devmode, r.view);
    RememberInPrinterDefault(printer, r, folder);
    REG_SetSaveAsDefaultInt(devmode, 103, 1);
  }

  REG_SetSaveAsDefaultInt(devmode, kSaveAsIntFileFormat, static_cast<int>(code));
  REG_SetSaveAsDefaultText(devmode, kSaveAsTextOutputPath, folder.c_str());
  REG_SetSaveAsDefaultInt(devmode, 1, bit(r.view));
  REG_SetSaveAsDefaultInt(devmode, 2, bit(r.openFolder));
  REG_SetSaveAsDefaultInt(devmode, 3, bit(r.separatePages));
  REG_SetSaveAsDefaultInt(devmode, 4, bit(r.append));
  REG_SetSaveAsDefaultInt(devmode, 8, static_cast<int>(r.colourDepth));
  // The name was for this one document; the next one is named by the printer's method again.
  DeleteSettingValue(devmode, kMakerKey, u"%s\\Save As Option Settings\\Default Settings",
                     SaveAsOptionTextName(kSaveAsTextFilename));

  CopyRemembered(w, r.colourDepth);

  const struct {
    int number;
    BOOL value;
  } kChoices[] = {{36, r.redirect}, {37, r.email}, {38, r.sharePoint}, {39, r.textWatermark}, {102, r.imageWatermark},
                  {71, r.ocr}};
  for (const auto& c : kChoices) REG_SetSaveAsDefaultInt(devmode, c.number, bit(c.value));

  w.JobInt(kSaveAsIntFileFormat, static_cast<int>(code));
  w.JobText(kSaveAsTextOutputPath, folder);
  w.JobInt(1, bit(r.view));
  w.JobInt(2, bit(r.openFolder));
  w.JobInt(3, bit(r.separatePages));
  w.JobInt(4, bit(r.append || r.appendedAtPrompt));
  w.JobText(kSaveAsTextFilename, FilePartOf(chosenFile));
  w.JobInt(kSaveAsIntCancelWasPressed, 0);
  w.JobInt(8, static_cast<int>(r.colourDepth));
  for (const auto& c : kChoices) w.JobInt(c.number, bit(c.value));
  w.JobInt(107, bit(r.passwordPrompt));
  w.JobInt(14, EncryptionLevel(w, r.encryption));

  // The cover page is this job's alone: a format that cannot carry one drops it here, and the
  // printer's own cover-page settings stay as the user set them.
  const BOOL cover = r.coverPage && IsCoverPageFormat(code);
  w.JobInt(kSaveAsIntAddCoverPage, bit(cover));

  if (r.redirect) CopyRedirect(w);
  CopyEmail(w);
  CopySharePoint(w);
  CopyWatermark(w);
}
