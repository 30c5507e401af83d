#include "record_stream.h"

#include <settings/settings.h>

#include <pagemint.h>

#include "output_file.h"
#include "pdf_security.h"
#include "settings_report.h"

#include <win/layer.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

namespace qvportmon {
namespace {

constexpr char16_t kDefaultTemplate[] = u"<<DOCNAME>><<NONE>>.<<ORIGINAL>>";
constexpr char16_t kDefaultPrefix[] = u"AAA";
constexpr char16_t kInvalidNameChars[] = u"\\/:*?\"<>|";
constexpr WORD kFilterNone = 0x20;
constexpr WORD kFilterFlate = 0x200;
constexpr WORD kFilterCcitt = 0x800;
constexpr WORD kFilterJpeg = 0x1000;
constexpr DWORD kCounterModulo = 10000000;
constexpr int kDateTimeChars = 65;
// How many numbered names are tried beside a file that must not be overwritten.
constexpr int kMaxNameVariants = 999;

#pragma pack(push, 1)
struct RecordHeader {
  DWORD signature;
  DWORD headerSize;
  DWORD command;
  DWORD payloadLength;
};
#pragma pack(pop)
static_assert(sizeof(RecordHeader) == kRecordHeaderSize);

enum class ReadStatus { kOk, kShort, kFailed };

struct Reader {
  ByteSource& source;
  DWORD error = ERROR_SUCCESS;
  ULONGLONG offset = 0;

  // Fills the whole buffer; kShort when the stream ends first.
  ReadStatus Exact(void* buffer, DWORD size, DWORD* got = nullptr) {
    auto* bytes = static_cast<BYTE*>(buffer);
    DWORD done = 0;
    while (done < size) {
      DWORD n = 0;
      if (!source.Read(bytes + done, size - done, &n, &error)) return ReadStatus::kFailed;
      if (n == 0) break;
      if (n > size - done) {
        error = ERROR_INVALID_DATA;
        return ReadStatus::kFailed;
      }
      done += n;
    }
    offset += done;
    if (got) *got = done;
    return done == size ? ReadStatus::kOk : ReadStatus::kShort;
  }
};

std::string Hex(DWORD value) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08X", value);
  return text;
}

std::string At(ULONGLONG offset) { return " at byte " + std::to_string(offset); }

std::u16string FromAscii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

std::u16string Padded(DWORD value, int width) {
  std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) < width) digits.insert(0, width - digits.size(), '0');
  return FromAscii(digits);
}

std::u16string ReplaceInvalid(std::u16string text) {
  for (char16_t& c : text) {
    if (c < 0x20 || std::u16string_view(kInvalidNameChars).find(c) != std::u16string_view::npos) {
      c = u'-';
    }
  }
  return text;
}

std::u16string TokenValue(const std::u16string& name, QuorvaneDEVMODE* dm, const JobInfo& job,
                          DWORD counter) {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  char text[64];
  if (name == u"NONE" || name == u"PAGENUM") return u"";
  if (name == u"DOCNAME") return job.documentName;
  if (name == u"USERNAME" || name == u"COMPUTER") {
    if (name == u"USERNAME" && dm->UserName[0]) {
      return std::u16string(dm->UserName, std::char_traits<char16_t>::length(dm->UserName) <
                                                   std::size(dm->UserName)
                                               ? std::char_traits<char16_t>::length(dm->UserName)
                                               : std::size(dm->UserName) - 1);
    }
    WCHAR value[256] = {};
    DWORD n = GetEnvironmentVariableW(name == u"USERNAME" ? u"USERNAME" : u"COMPUTERNAME", value,
                                      std::size(value));
    return n < std::size(value) ? std::u16string(value, n) : std::u16string();
  }
  // The date and the time in the user's own short formats, as the property sheet's sample name
  // shows them; the characters a file name cannot hold are replaced with the rest.
  if (name == u"DATE" || name == u"TIME") {
    WCHAR format[kDateTimeChars] = {};
    WCHAR value[kDateTimeChars] = {};
    const bool date = name == u"DATE";
    GetLocaleInfoW(LOCALE_USER_DEFAULT, date ? LOCALE_SSHORTDATE : LOCALE_STIMEFORMAT, format, kDateTimeChars);
    const int n = date ? GetDateFormatW(LOCALE_USER_DEFAULT, 0, &now, format, value, kDateTimeChars)
                       : GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &now, format, value, kDateTimeChars);
    return n > 0 ? std::u16string(value) : std::u16string();
  }
  if (name == u"TIMEMS") {
    std::snprintf(text, sizeof(text), "%02u-%02u-%02u.%03u", now.wHour, now.wMinute, now.wSecond,
                  now.wMilliseconds);
    return FromAscii(text);
  }
  if (name == u"DATETIME") {
    return TokenValue(u"DATE", dm, job, counter) + u" " + TokenValue(u"TIME", dm, job, counter);
  }
  if (name == u"COUNTER") return Padded(counter % kCounterModulo, 7);
  if (name == u"BATES") return u"1";
  return name;
}

std::u16string Field(const WCHAR* text) { return text ? std::u16string(text) : std::u16string(); }

std::u16string ExpandTemplate(std::u16string tmpl, QuorvaneDEVMODE* dm, const JobInfo& job,
                              DWORD counter, const std::u16string& extension) {
  if (tmpl.size() < 9) tmpl = kDefaultTemplate;
  // The extension part: "<<ORIGINAL>>" is the format's own, anything else literal.
  std::u16string ext = extension;
  const std::size_t dot = tmpl.rfind(u">>.");
  std::u16string stem = tmpl;
  if (dot != std::u16string::npos) {
    std::u16string tail = tmpl.substr(dot + 3);
    stem = tmpl.substr(0, dot + 2);
    if (tail != u"<<ORIGINAL>>") ext = tail;
  }
  std::u16string out;
  std::size_t pos = 0;
  while (true) {
    const std::size_t open = stem.find(u"<<", pos);
    const std::size_t close = open == std::u16string::npos ? open : stem.find(u">>", open + 2);
    if (close == std::u16string::npos) {
      out += stem.substr(pos);
      break;
    }
    out += stem.substr(pos, open - pos);
    out += TokenValue(stem.substr(open + 2, close - open - 2), dm, job, counter);
    pos = close + 2;
  }
  out = ReplaceInvalid(out);
  return ext.empty() ? out : out + u"." + ReplaceInvalid(ext);
}

std::u16string FilePart(const std::u16string& path) {
  const std::size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

std::u16string JoinPath(const std::u16string& folder, const std::u16string& name) {
  if (folder.empty()) return name;
  const char16_t last = folder.back();
  return last == u'\\' || last == u'/' ? folder + name : folder + u"\\" + name;
}

// The text output beside a file: its name with ".txt" for its extension.
std::u16string TextPathFor(const std::u16string& pdfPath) {
  const size_t slash = pdfPath.find_last_of(u"\\/");
  const size_t dot = pdfPath.find_last_of(u'.');
  if (dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash))
    return pdfPath.substr(0, dot) + u".txt";
  return pdfPath + u".txt";
}

bool IsOwnRecord(const QuorvaneDEVMODE& dm) {
  return dm.dmPublic.dmSpecVersion == kDevModeSpecVersion &&
         dm.dmPublic.dmSize == kDevModePublicSize &&
         dm.dmPublic.dmDriverExtra == kDevModeDriverExtra;
}

// Whether a path the job names stays inside the machine's state, ".." and links resolved: the
// folder and the name come from another program's stream and settings, and nothing the monitor
// writes may land beside the user's own files.
bool InsideStateRoot(const std::u16string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path root = fs::weakly_canonical(fs::absolute(fs::path(winlayer::StateRoot()), ec), ec);
  if (ec) return false;
  const fs::path host = fs::weakly_canonical(fs::absolute(fs::path(winlayer::HostPath(path)), ec), ec);
  if (ec) return false;
  std::string top = root.string();
  while (top.size() > 1 && top.back() == '/') top.pop_back();
  const std::string below = host.string();
  return below == top || below.starts_with(top == "/" ? top : top + "/");
}

// The page's bitmap header against the record it came in: the bits must be exactly what the
// header describes, so that nothing reads past the payload.
std::optional<std::string> CheckPageInfo(const BITMAPINFOHEADER& info, DWORD payload) {
  if (info.biSize != kPageInfoSize) return "page bitmap header size " + std::to_string(info.biSize);
  if (info.biWidth <= 0 || info.biHeight <= 0) return std::string("page bitmap without pixels");
  if (info.biPlanes != 1) return std::string("page bitmap with more than one plane");
  if (info.biBitCount != 1 && info.biBitCount != 24) {
    return "page bitmap of " + std::to_string(info.biBitCount) + " bits per pixel";
  }
  if (info.biCompression != BI_RGB) return std::string("compressed page bitmap");
  if (info.biXPelsPerMeter <= 0 || info.biYPelsPerMeter <= 0) {
    return std::string("page bitmap without a resolution");
  }
  const ULONGLONG scan = (static_cast<ULONGLONG>(info.biWidth) * info.biBitCount + 31) / 32 * 4;
  const ULONGLONG image = scan * static_cast<ULONGLONG>(info.biHeight);
  const DWORD palette = info.biBitCount == 1 ? kMonoPaletteSize : 0;
  if (info.biBitCount == 1 ? info.biClrUsed > 2 : info.biClrUsed != 0) {
    return std::string("page bitmap with an unexpected colour table");
  }
  if (image != info.biSizeImage) return std::string("page bitmap image size does not match its size");
  if (image + kPageInfoSize + palette != payload) {
    return std::string("page record length does not match its bitmap");
  }
  return std::nullopt;
}

// A monitor that was killed while it wrote leaves its temporary file behind: the next one to
// write into the folder removes each "~qvportmon-<job>-<process>.tmp" whose process is gone.
void RemoveDeadTemps(const std::u16string& folder) {
  WIN32_FIND_DATAW found{};
  HANDLE find = FindFirstFileW(JoinPath(folder, u"~qvportmon-*.tmp").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::u16string name = found.cFileName;
    const std::size_t dash = name.rfind(u'-');
    const std::size_t dot = name.rfind(u'.');
    if (dash == std::u16string::npos || dot == std::u16string::npos || dot <= dash + 1 || dot - dash > 11) continue;
    unsigned long long pid = 0;
    bool digits = true;
    for (std::size_t i = dash + 1; i < dot; ++i) {
      if (name[i] < u'0' || name[i] > u'9') digits = false;
      else pid = pid * 10 + static_cast<unsigned long long>(name[i] - u'0');
    }
    if (!digits || pid == 0 || pid > 0x7FFFFFFF || pid == GetCurrentProcessId()) continue;
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    const bool gone = !process || WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    if (process) CloseHandle(process);
    if (gone) DeleteFileW(JoinPath(folder, name).c_str());
  } while (FindNextFileW(find, &found));
  FindClose(find);
}

bool NameTaken(DWORD error) { return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS; }

// The PDF under construction: a temporary file that becomes the output only when committed.
// Every byte of it, and of the text output beside it, is checked on its way to the disk (the
// writes, the sync, the close), so that a job reports a file only once the file is whole.
class PdfOutput {
 public:
  ~PdfOutput() { Discard(); }

  // The document information goes in before the file is made, where the writer puts it. A
  // document to be encrypted is made in memory: its open copy never reaches the disk.
  bool Open(const std::u16string& folder, DWORD jobId, const DocumentDescription& description, bool inMemory,
            std::string* error) {
    folder_ = folder;
    if (!InsideStateRoot(folder)) {
      *error = "the output folder lies outside the machine's drives";
      return false;
    }
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      *error = "the output folder cannot be created (error " + std::to_string(GetLastError()) + ")";
      return false;
    }
    RemoveDeadTemps(folder);
    jobId_ = jobId;
    temp_ = TempName(u"");
    if (pdf_Init_PDF(&handle_) != 0) {
      *error = "the PDF writer cannot start";
      return false;
    }
    const std::pair<DWORD(WINAPI*)(PDFHANDLE, LPCWSTR), const std::u16string*> texts[] = {
        {pdf_SetTitleW, &description.title},
        {pdf_SetAuthorW, &description.author},
        {pdf_SetSubjectW, &description.subject},
        {pdf_SetKeywordsW, &description.keywords}};
    for (const auto& [set, text] : texts) {
      if (!text->empty() && set(handle_, text->c_str()) != 0) {
        *error = "the document information cannot be set: " + WriterError();
        return false;
      }
    }
    inMemory_ = inMemory;
    if (inMemory) {
      if (pdf_CreatePDFInMemory(handle_, nullptr, 0) != 0) {
        *error = "the PDF cannot be started: " + WriterError();
        return false;
      }
      return true;
    }
    if (pdf_CreatePDFW(handle_, temp_.c_str()) != 0) {
      *error = "the PDF file cannot be created: " + WriterError();
      return false;
    }
    created_ = true;
    return true;
  }

  const std::u16string& folder() const { return folder_; }

  bool AddPage(HGLOBAL dib, const WCHAR* codec, DWORD compression, DWORD quality,
               std::string* error) {
    if (pdf_SaveDIBAsColorPDFPageW(handle_, dib, codec, compression, quality) != 0) {
      *error = "the page cannot be written: " + WriterError();
      return false;
    }
    return true;
  }

  // Finishes the document into its temporary file, encrypted when asked, and syncs it.
  bool Finish(const Encryption& encryption, std::string* error) {
    if (inMemory_) {
      BYTE* document = nullptr;
      DWORD size = 0;
      if (pdf_FinishPDFInMemory(handle_, &document, &size) != 0) {
        *error = "the PDF cannot be finished: " + WriterError();
        return false;
      }
      pdf_Release_PDF(handle_);
      handle_ = 0;
      // Named as a temporary file of this process, so that a monitor killed during the pass
      // leaves nothing the next one does not remove.
      temp_ = TempName(u"e");
      const BOOL sealed = EncryptPdf(document, size, temp_, encryption, error);
      if (document) {
        explicit_bzero(document, size);
        pdf_FreePDFInMemory(document);
      }
      if (!sealed) return false;
      created_ = true;
      return true;
    }
    if (pdf_FinishPDF(handle_) != 0) {
      *error = "the PDF file cannot be finished: " + WriterError();
      return false;
    }
    pdf_Release_PDF(handle_);
    handle_ = 0;
    return SyncFile(temp_, error);
  }

  // The job's text output, under a temporary name until the PDF takes its name.
  bool WriteText(const std::string& bytes, std::string* error) {
    const std::u16string temp = TempName(u"t");
    OutputFile file;
    if (!file.Create(temp, error)) {
      *error = "the text output: " + *error;
      return false;
    }
    if (!file.Write(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size(), error) || !file.Finish(error)) {
      *error = "the text output: " + *error;
      return false;
    }
    textTemp_ = temp;
    return true;
  }

  // Gives the finished file (and its text output) its name: `nameFor(attempt)` is the name to
  // try, empty (with the reason in `error`) when there is none left. Without `overwrite` a name
  // is claimed by the move itself, which refuses a name that exists, so that no job ever
  // replaces a file, another job's among them, and the next name is tried.
  bool Commit(const std::function<std::u16string(int, std::string*)>& nameFor, bool overwrite,
              std::u16string* path, std::u16string* textPath, std::string* error) {
    const DWORD flags = overwrite ? MOVEFILE_REPLACE_EXISTING : 0;
    for (int attempt = 0;; ++attempt) {
      const std::u16string name = nameFor(attempt, error);
      if (name.empty()) return false;
      const std::u16string target = JoinPath(folder_, name);
      if (!InsideStateRoot(target) || FilePart(target).empty()) {
        *error = "the output file name leads out of its folder";
        return false;
      }
      if (!textTemp_.empty() && TextPathFor(target) == target) {
        *error = "the text output cannot be written beside an output file named .txt itself";
        return false;
      }
      if (!MoveFileExW(temp_.c_str(), target.c_str(), flags)) {
        const DWORD code = GetLastError();
        if (!overwrite && NameTaken(code)) continue;
        *error = "the output file cannot be given its name: " + SystemReason(code);
        return false;
      }
      std::u16string text;
      if (!textTemp_.empty()) {
        text = TextPathFor(target);
        if (!MoveFileExW(textTemp_.c_str(), text.c_str(), flags)) {
          const DWORD code = GetLastError();
          // The name's text file is someone else's: the PDF gives the name up again.
          if (!MoveFileExW(target.c_str(), temp_.c_str(), 0)) {
            DeleteFileW(target.c_str());
            created_ = false;
            *error = "the output file cannot be given back its temporary name: " + SystemReason(GetLastError());
            return false;
          }
          if (!overwrite && NameTaken(code)) continue;
          *error = "the text output cannot be given its name: " + SystemReason(code);
          return false;
        }
      }
      created_ = false;
      textTemp_.clear();
      *path = target;
      *textPath = text;
      return true;
    }
  }

  void Discard() {
    if (handle_) {
      if (inMemory_) pdf_ClosePDFInMemory(handle_);
      else pdf_ClosePDFFile(handle_);
      pdf_Release_PDF(handle_);
      handle_ = 0;
    }
    if (created_) DeleteFileW(temp_.c_str());
    created_ = false;
    if (!textTemp_.empty()) DeleteFileW(textTemp_.c_str());
    textTemp_.clear();
  }

 private:
  std::u16string TempName(const char16_t* kind) const {
    return JoinPath(folder_, u"~qvportmon-" + FromAscii(std::to_string(jobId_)) + kind + u"-" +
                                 FromAscii(std::to_string(GetCurrentProcessId())) + u".tmp");
  }

  std::string WriterError() {
    char text[PDF_ERROR_TEXT_SIZE] = {};
    pdf_GetLastPDFErrorText(handle_, text);
    std::string words = text;
    // A system message ends its line; the text goes on in a sentence of the monitor's.
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ')) words.pop_back();
    return words;
  }

  std::u16string folder_;
  std::u16string temp_;
  std::u16string textTemp_;
  DWORD jobId_ = 0;
  PDFHANDLE handle_ = 0;
  bool inMemory_ = false;
  bool created_ = false;
};

struct GlobalBlock {
  HGLOBAL handle = nullptr;
  ~GlobalBlock() {
    if (handle) GlobalFree(handle);
  }
};

std::u16string OutputFolder(QuorvaneDEVMODE* dm, DWORD jobId) {
  if (std::u16string chosen = JobSaveAsText(dm, jobId, kSaveAsTextOutputPath).value_or(u""); !chosen.empty())
    return chosen;
  std::u16string folder = Field(DEVMODE_GetOutputDirectory(dm));
  if (!folder.empty()) return folder;
  WCHAR temp[MAX_PATH] = {};
  const DWORD n = GetTempPathW(MAX_PATH, temp);
  return n && n < MAX_PATH ? std::u16string(temp, n) : std::u16string(u".");
}

// The running document number that numbered file names count with; the port side keeps it.
// Monitors of jobs printed at once take their numbers one after the other under this lock, so
// that no two jobs share a number (and a file name).
constexpr const WCHAR* kDocumentNumberMutex = u"Local\\QvportmonDocumentNumber";
constexpr DWORD kDocumentNumberWaitMs = 30000;

DWORD NextDocumentNumber(QuorvaneDEVMODE* dm) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, kDocumentNumberMutex);
  // An abandoned lock is taken over: the number its holder wrote, or did not, is in the registry.
  const DWORD wait = mutex ? WaitForSingleObject(mutex, kDocumentNumberWaitMs) : WAIT_FAILED;
  const bool locked = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
  DWORD last = 0;
  ReadSettingDword(dm, kMakerKey, u"%s", u"LastDocNumber", &last);
  const DWORD next = (last + 1) % kCounterModulo;
  WriteSettingDword(dm, kMakerKey, u"%s", u"LastDocNumber", next);
  if (locked) ReleaseMutex(mutex);
  if (mutex) CloseHandle(mutex);
  return next;
}

Result Fail(Outcome outcome, std::string message) {
  Result r;
  r.outcome = outcome;
  r.message = std::move(message);
  return r;
}

}  // namespace

std::u16string MakeOutputFileName(QuorvaneDEVMODE* dm, const JobInfo& job, DWORD counter) {
  std::u16string extension = Field(GetDefaultExtension(dm));
  if (DEVMODE_IsCustomExtensionEnabled(dm) && DEVMODE_GetFileExtension(dm) &&
      DEVMODE_GetFileExtension(dm)[0]) {
    extension = DEVMODE_GetFileExtension(dm);
  }
  const std::u16string document =
      job.documentName.empty() ? std::u16string(u"Document") : job.documentName;
  switch (DEVMODE_GetFileGenerationMethod(dm)) {
    case 7: {
      JobInfo named = job;
      named.documentName = document;
      return ExpandTemplate(Field(DEVMODE_GetImageFileName(dm)), dm, named, counter, extension);
    }
    case 3: {
      const std::u16string fixed = ReplaceInvalid(FilePart(Field(DEVMODE_GetImageFileName(dm))));
      if (!fixed.empty()) return fixed.find(u'.') == std::u16string::npos
                                     ? fixed + u"." + extension
                                     : fixed;
      [[fallthrough]];
    }
    case 6:
    case 8:
    case 9: {
      std::u16string title = document;
      for (char16_t& c : title) {
        if (c == u'.') c = u' ';
      }
      return ReplaceInvalid(title) + u"." + extension;
    }
    default: {
      std::u16string prefix = Field(DEVMODE_GetFileNamePrefix(dm));
      if (prefix.empty()) prefix = kDefaultPrefix;
      return ReplaceInvalid(prefix) + Padded(counter, 7) + u"." + extension;
    }
  }
}

namespace {

// The most text one job keeps for its text output; runs beyond it are not kept.
constexpr size_t kMaxJobTextUnits = 32u * 1024 * 1024;

void AppendUtf16(std::string& out, const std::u16string& text, bool bigEndian) {
  for (char16_t c : text) {
    const char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
    out.push_back(bigEndian ? hi : lo);
    out.push_back(bigEndian ? lo : hi);
  }
}

std::u16string Widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The longest path of an output file (MAX_PATH less its terminator): the programs that take the
// output's name on keep it in buffers of that size.
constexpr std::size_t kMaxOutputPathChars = MAX_PATH - 1;
// The host's longest file name, in bytes of UTF-8.
constexpr std::size_t kMaxHostNameBytes = 255;
// Room kept in a name for the " (999)" that sets it apart from a file that exists.
constexpr std::size_t kVariantChars = 6;

std::size_t Utf8Bytes(std::u16string_view text) {
  std::size_t bytes = 0;
  for (char16_t c : text) bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : (c >= 0xDC00 && c <= 0xDFFF) ? 1 : 3;
  return bytes;
}

std::u16string Variant(const std::u16string& name, int n) {
  const std::size_t dot = name.rfind(u'.');
  const std::u16string stem = dot == std::u16string::npos ? name : name.substr(0, dot);
  const std::u16string ext = dot == std::u16string::npos ? u"" : name.substr(dot);
  return stem + u" (" + FromAscii(std::to_string(n)) + u")" + ext;
}

// The names a finished job tries for its file, in order: the name its settings give (with the
// document's name shortened until the whole path fits), then for a name that counts the next
// number, whoever took the one before, else the name with " (2)", " (3)" ...; a name chosen in
// the job's Save As dialog is taken as it is, then with the numbers.
class OutputNamer {
 public:
  OutputNamer(QuorvaneDEVMODE* dm, const JobInfo& job, std::u16string folder, bool withText, std::u16string chosen)
      : dm_(dm), job_(job), folder_(std::move(folder)), withText_(withText), chosen_(std::move(chosen)) {}

  std::u16string Name(int attempt, std::string* error) {
    if (attempt >= kMaxNameVariants) {
      *error = "no free output file name: " + std::to_string(kMaxNameVariants) + " names tried are taken";
      return {};
    }
    if (!chosen_.empty()) return attempt == 0 ? chosen_ : Variant(chosen_, attempt + 1);
    if (attempt == 0) {
      counter_ = NextDocumentNumber(dm_);
      first_ = Fitted(counter_, error);
      counts_ = MakeOutputFileName(dm_, job_, counter_) != MakeOutputFileName(dm_, job_, counter_ + 1);
      return first_;
    }
    if (!counts_) return Variant(first_, attempt + 1);
    // The stored number steps on with each name tried; where it cannot be stored the next
    // number is still tried.
    const DWORD next = NextDocumentNumber(dm_);
    counter_ = next > counter_ ? next : counter_ + 1;
    return Fitted(counter_, error);
  }

 private:
  // How many characters the name is over what fits, 0 when it fits.
  std::size_t Excess(const std::u16string& name) const {
    std::size_t over = 0;
    const std::u16string path = JoinPath(folder_, name);
    std::vector<std::u16string> paths{path};
    if (withText_) paths.push_back(TextPathFor(path));
    for (const std::u16string& p : paths) {
      if (p.size() + kVariantChars > kMaxOutputPathChars)
        over = std::max(over, p.size() + kVariantChars - kMaxOutputPathChars);
      const std::size_t bytes = Utf8Bytes(FilePart(p)) + kVariantChars;
      // A character takes at most three bytes.
      if (bytes > kMaxHostNameBytes) over = std::max(over, (bytes - kMaxHostNameBytes + 2) / 3);
    }
    return over;
  }

  std::u16string Fitted(DWORD counter, std::string* error) {
    JobInfo named = job_;
    if (named.documentName.empty()) named.documentName = u"Document";
    std::u16string name = MakeOutputFileName(dm_, named, counter);
    for (std::size_t over = Excess(name); over > 0; over = Excess(name)) {
      std::size_t keep = named.documentName.size() > over ? named.documentName.size() - over : 0;
      if (keep > 0 && named.documentName[keep - 1] >= 0xD800 && named.documentName[keep - 1] <= 0xDBFF) --keep;
      while (keep > 0 && named.documentName[keep - 1] == u' ') --keep;
      const std::u16string before = name;
      if (keep > 0) {
        named.documentName.resize(keep);
        name = MakeOutputFileName(dm_, named, counter);
      }
      // Nothing left to take from: the name does not hold the document's name, or the folder alone is too long.
      if (keep == 0 || Excess(name) >= Excess(before)) {
        *error = "the output file's name does not fit the output folder's path (" +
                 std::to_string(kMaxOutputPathChars) + " characters at most)";
        return {};
      }
    }
    return name;
  }

  QuorvaneDEVMODE* dm_;
  const JobInfo& job_;
  std::u16string folder_;
  bool withText_;
  std::u16string chosen_;
  std::u16string first_;
  DWORD counter_ = 0;
  bool counts_ = false;
};

}  // namespace

std::string FormatTextOutput(const std::vector<TextRun>& runs, BYTE formattingStyle,
                             BYTE encoding) {
  std::u16string text;
  if (formattingStyle == 1) {
    for (const TextRun& r : runs) {
      text += Widen(std::to_string(r.x) + "," + std::to_string(r.y) + ",") + r.text + u"\r\n";
    }
  } else {
    std::vector<const TextRun*> order;
    order.reserve(runs.size());
    for (const TextRun& r : runs) order.push_back(&r);
    std::stable_sort(order.begin(), order.end(), [](const TextRun* a, const TextRun* b) {
      if (a->page != b->page) return a->page < b->page;
      if (a->y != b->y) return a->y < b->y;
      return a->x < b->x;
    });
    for (size_t i = 0; i < order.size(); ++i) {
      const TextRun& r = *order[i];
      if (i > 0) {
        const TextRun& p = *order[i - 1];
        if (p.page != r.page) text += u"\r\n\f";
        else if (p.y != r.y) text += u"\r\n";
        else text += u" ";
      }
      text += r.text;
    }
    if (!order.empty()) text += u"\r\n";
  }
  std::string out;
  switch (encoding) {
    case 1: out = "\xFF\xFE"; AppendUtf16(out, text, false); break;
    case 3: out = "\xFE\xFF"; AppendUtf16(out, text, true); break;
    default: {
      if (encoding == 2) out = "\xEF\xBB\xBF";
      const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                        nullptr, 0, nullptr, nullptr);
      if (n > 0) {
        const size_t at = out.size();
        out.resize(at + static_cast<size_t>(n));
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &out[at], n,
                            nullptr, nullptr);
      }
    }
  }
  return out;
}

Result ConvertStream(ByteSource& source, const JobInfo& job) {
  std::vector<TextRun> runs;
  size_t textUnits = 0;
  Reader reader{source};
  PdfOutput pdf;
  Encryption encryption;
  QuorvaneDEVMODE settings{};
  bool haveSettings = false;
  QuorvaneDEVMODE pageSettings{};
  bool pageOpen = false;
  bool pdfOpen = false;
  DWORD records = 0;
  DWORD pages = 0;
  // One block serves every page of a size: a page of a large colour document is about a
  // hundred megabytes, and memory taken fresh for each page costs more than reading it.
  GlobalBlock dib;

  auto readFailed = [&](const char* what) {
    if (reader.error == ERROR_PRINT_CANCELLED) return Fail(Outcome::kCancelled, "the job was cancelled");
    return Fail(Outcome::kDamaged, std::string("the port could not be read while reading ") + what +
                                       " (error " + std::to_string(reader.error) + ")");
  };

  while (true) {
    RecordHeader header{};
    DWORD got = 0;
    const ULONGLONG start = reader.offset;
    const ReadStatus status = reader.Exact(&header, sizeof(header), &got);
    if (status == ReadStatus::kFailed) return readFailed("a record header");
    if (status == ReadStatus::kShort) {
      if (got == 0 && records == 0) return Fail(Outcome::kDamaged, "the job holds no data: not a record stream");
      if (got == 0) return Fail(Outcome::kDamaged, "the stream is short: it ends" + At(start) + " before the end-of-document record");
      return Fail(Outcome::kDamaged, "the stream is short: it ends inside a record header" + At(start));
    }
    if (header.signature != kRecordSignature) {
      if (records == 0) return Fail(Outcome::kDamaged, "not a record stream (signature " + Hex(header.signature) + ")");
      return Fail(Outcome::kDamaged, "damaged stream: bad record signature " + Hex(header.signature) + At(start));
    }
    if (header.headerSize != kRecordHeaderSize) {
      return Fail(Outcome::kDamaged, "damaged stream: record header size " + std::to_string(header.headerSize) + At(start));
    }
    ++records;
    const DWORD length = header.payloadLength;
    auto badLength = [&]() {
      return Fail(Outcome::kDamaged, "damaged stream: command " + std::to_string(header.command) +
                                         " with a payload of " + std::to_string(length) + " bytes" + At(start));
    };
    auto shortPayload = [&]() {
      return Fail(Outcome::kDamaged, "the stream is short: a record of " + std::to_string(length) +
                                         " payload bytes" + At(start) + " is cut off");
    };

    switch (header.command) {
      case kCmdStartDoc:
      case kCmdStartPage: {
        if (length != kDevModeTotalSize) return badLength();
        if (header.command == kCmdStartDoc && records != 1) {
          return Fail(Outcome::kDamaged, "damaged stream: start of document" + At(start) + " is not the first record");
        }
        if (header.command == kCmdStartPage && pageOpen) {
          return Fail(Outcome::kDamaged, "damaged stream: a page starts" + At(start) + " before the last one was sent");
        }
        QuorvaneDEVMODE record{};
        const ReadStatus s = reader.Exact(&record, sizeof(record));
        if (s == ReadStatus::kFailed) return readFailed("the job's settings");
        if (s == ReadStatus::kShort) return shortPayload();
        if (!IsOwnRecord(record)) {
          return Fail(Outcome::kDamaged, "damaged stream: the settings record" + At(start) + " is not the printer's");
        }
        // The document's settings are those it started with; the pages repeat them.
        if (!haveSettings) {
          settings = record;
          haveSettings = true;
          if (job.observer) job.observer->Started(settings);
        }
        if (header.command == kCmdStartPage) {
          pageOpen = true;
          pageSettings = record;
        }
        break;
      }
      case kCmdText: {
        if (length < 8 || length > kMaxTextPayload || length % 2 != 0) return badLength();
        if (!pageOpen) return Fail(Outcome::kDamaged, "damaged stream: text" + At(start) + " outside a page");
        std::unique_ptr<BYTE[]> text(new BYTE[length]);
        const ReadStatus s = reader.Exact(text.get(), length);
        if (s == ReadStatus::kFailed) return readFailed("a text record");
        if (s == ReadStatus::kShort) return shortPayload();
        const size_t units = (length - 8) / 2;
        if (textUnits + units <= kMaxJobTextUnits) {
          TextRun run;
          run.page = pages;
          std::memcpy(&run.x, text.get(), 4);
          std::memcpy(&run.y, text.get() + 4, 4);
          run.text.resize(units);
          if (units) std::memcpy(run.text.data(), text.get() + 8, 2 * units);
          textUnits += units;
          runs.push_back(std::move(run));
        }
        break;
      }
      case kCmdSendPage: {
        if (length < kPageInfoSize || length > kMaxPagePayload) return badLength();
        if (!pageOpen) return Fail(Outcome::kDamaged, "damaged stream: a page image" + At(start) + " without a start of page");
        BITMAPINFOHEADER info{};
        ReadStatus s = reader.Exact(&info, sizeof(info));
        if (s == ReadStatus::kFailed) return readFailed("a page");
        if (s == ReadStatus::kShort) return shortPayload();
        if (auto problem = CheckPageInfo(info, length)) {
          return Fail(Outcome::kDamaged, "damaged stream: " + *problem + At(start));
        }
        if (dib.handle && GlobalSize(dib.handle) != length) {
          GlobalFree(dib.handle);
          dib.handle = nullptr;
        }
        if (!dib.handle) dib.handle = GlobalAlloc(GMEM_MOVEABLE, length);
        if (!dib.handle) return Fail(Outcome::kOutputFailed, "not enough memory for a page of " + std::to_string(length) + " bytes");
        {
          auto* bytes = static_cast<BYTE*>(GlobalLock(dib.handle));
          std::memcpy(bytes, &info, sizeof(info));
          s = reader.Exact(bytes + sizeof(info), length - sizeof(info));
          GlobalUnlock(dib.handle);
        }
        if (s == ReadStatus::kFailed) return readFailed("a page");
        if (s == ReadStatus::kShort) return shortPayload();

        std::string error;
        if (!pdfOpen) {
          // A document whose output folder could not be written was sent to its Save As dialog
          // after its settings came down the stream; its key says so by the first page.
          int forced = 0;
          if (REG_GetSaveAsJobInt(&settings, kSaveAsIntForceSaveAsDialog, job.jobId, &forced) && forced == 1)
            DEVMODE_SetSaveAsOptionEnabled(&settings);
          // A job whose Save As dialog was cancelled writes nothing.
          if (JobSaveAsChoice(&settings, job.jobId, kSaveAsIntCancelWasPressed) == 1)
            return Fail(Outcome::kCancelled, "the Save As dialog was cancelled: nothing written");
          if (auto format = JobSaveAsChoice(&settings, job.jobId, kSaveAsIntFileFormat); format && *format > 0)
            DEVMODE_SetFileFormat(&settings, static_cast<DWORD>(*format));
          ReportSettingsNotApplied(&settings, job.jobId,
                                   SettingsNotApplied(&settings, job.jobId,
                                                      !JobSaveAsText(&settings, job.jobId, kSaveAsTextFilename).value_or(u"").empty()));
          // A job to be encrypted without a password to do it with fails before any file is made.
          if (!ChooseEncryption(&settings, job.jobId, &encryption, &error)) return Fail(Outcome::kOutputFailed, error);
          if (!pdf.Open(OutputFolder(&settings, job.jobId), job.jobId,
                        DescribeDocument(&settings, job.jobId, job.documentName),
                        encryption.level != EncryptionLevel::kNone, &error))
            return Fail(Outcome::kOutputFailed, error);
          pdfOpen = true;
        }
        // The image filter of the job's settings, where it suits the page's depth.
        const bool mono = info.biBitCount == 1;
        DWORD filter = DEVMODE_GetPdfFlags(&settings);
        if ((filter == kFilterCcitt && !mono) || (filter == kFilterJpeg && mono)) filter = kFilterFlate;
        if (filter == 0) filter = kFilterNone;
        const WCHAR* codec = nullptr;
        if (filter == kFilterCcitt) codec = DEVMODE_GetTiffDllName(&settings)[0] ? DEVMODE_GetTiffDllName(&settings) : u"Tagops.dll";
        if (filter == kFilterJpeg) codec = DEVMODE_GetJpegDllName(&settings)[0] ? DEVMODE_GetJpegDllName(&settings) : u"Jfifops.dll";
        int quality = 75;
        REG_GetPdfJpegQuality(&settings, &quality);
        if (!pdf.AddPage(dib.handle, codec, filter, static_cast<DWORD>(quality), &error)) {
          return Fail(Outcome::kOutputFailed, error);
        }
        ++pages;
        pageOpen = false;
        if (job.observer) job.observer->PageMade(pages, dib.handle, pageSettings);
        if (job.observer && job.observer->StopRequested())
          return Fail(Outcome::kCancelled, "stopped after page " + std::to_string(pages) + ": nothing written");
        break;
      }
      case kCmdEndDoc: {
        if (length != 0) return badLength();
        if (pageOpen) return Fail(Outcome::kDamaged, "damaged stream: the document ends" + At(start) + " inside a page");
        BYTE extra = 0;
        DWORD more = 0;
        const ReadStatus s = reader.Exact(&extra, 1, &more);
        if (s == ReadStatus::kFailed) return readFailed("the end of the stream");
        if (more != 0) return Fail(Outcome::kDamaged, "damaged stream: data after the end-of-document record" + At(reader.offset - 1));
        if (pages == 0) return Fail(Outcome::kNoPages, "the document has no pages: nothing written");
        if (JobSaveAsChoice(&settings, job.jobId, kSaveAsIntCancelWasPressed) == 1)
          return Fail(Outcome::kCancelled, "the Save As dialog was cancelled: nothing written");
        std::string error;
        if (!pdf.Finish(encryption, &error)) return Fail(Outcome::kOutputFailed, error);
        const bool withText = DEVMODE_IsWriteTextEnabled(&settings);
        if (withText && !pdf.WriteText(FormatTextOutput(runs, DEVMODE_GetTextOutputFormattingStyle(&settings),
                                                        DEVMODE_GetTextOutputEncoding(&settings)),
                                       &error))
          return Fail(Outcome::kOutputFailed, error);
        OutputNamer namer(&settings, job, pdf.folder(), withText,
                          JobSaveAsText(&settings, job.jobId, kSaveAsTextFilename).value_or(u""));
        Result done;
        if (!pdf.Commit([&](int attempt, std::string* why) { return namer.Name(attempt, why); },
                        DEVMODE_GetExistingFilesMode(&settings) == 1, &done.outputPath, &done.textPath, &error)) {
          return Fail(Outcome::kOutputFailed, error);
        }
        done.outcome = Outcome::kWritten;
        done.pages = pages;
        return done;
      }
      default:
        return Fail(Outcome::kDamaged, "damaged stream: unknown command " + std::to_string(header.command) + At(start));
    }
  }
}

}  // namespace qvportmon
