#include "pdf_security.h"

#include "output_file.h"
#include "settings_report.h"

#include <settings/job_handover.h>
#include <settings/passwords.h>
#include <settings/saveas_options.h>
#include <settings/settings.h>
#include <win/layer.h>

#include <qpdf/QPDF.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>

#include <string.h>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <vector>
#include <optional>

namespace qvportmon {
namespace {

// The job's Save As options of the PDF security settings.
constexpr int kOptionEncryption = 14;
constexpr int kOptionSecurityFlags = 15;
constexpr int kOptionPromptForPassword = 107;
// Room for a stored password (at most 32 characters) with its terminator, and more, so that a
// longer value that someone stored by hand is read whole and refused rather than cut.
constexpr DWORD kPasswordBufferChars = 260;

void Wipe(std::u16string& text) {
  if (!text.empty()) explicit_bzero(text.data(), text.size() * sizeof(char16_t));
  text.clear();
}

void Wipe(std::string& text) {
  if (!text.empty()) explicit_bzero(text.data(), text.size());
  text.clear();
}

// A password buffer that is wiped when it goes.
struct PasswordBuffer {
  WCHAR text[kPasswordBufferChars] = {};
  DWORD size = sizeof(text) - sizeof(WCHAR);
  ~PasswordBuffer() { explicit_bzero(text, sizeof(text)); }
  std::u16string Take() {
    text[kPasswordBufferChars - 1] = 0;
    return std::u16string(text);
  }
};

// A job's own password option, present even when empty (no user password, say).
std::optional<std::u16string> JobPassword(QuorvaneDEVMODE* settings, DWORD jobId, int option) {
  if (!DEVMODE_IsSaveAsOptionEnabled(settings)) return std::nullopt;
  PasswordBuffer buffer;
  if (!REG_GetSaveAsJobText(settings, option, jobId, buffer.text, &buffer.size)) return std::nullopt;
  return buffer.Take();
}

std::u16string PrinterPassword(QuorvaneDEVMODE* settings,
                               BOOL (*getter)(const QuorvaneDEVMODE*, LPWSTR, DWORD*)) {
  PasswordBuffer buffer;
  if (!getter(settings, buffer.text, &buffer.size)) return {};
  return buffer.Take();
}

std::u16string PromptPassword(QuorvaneDEVMODE* settings, DWORD jobId,
                              BOOL (*getter)(const QuorvaneDEVMODE*, DWORD, LPWSTR, DWORD*)) {
  PasswordBuffer buffer;
  if (!getter(settings, jobId, buffer.text, &buffer.size)) return {};
  return buffer.Take();
}

// The password in the form the level's algorithm takes: UTF-8 for 256-bit AES, the PDF's own
// single-byte encoding for the older levels, which cannot carry every character.
bool EncodePassword(const std::u16string& password, EncryptionLevel level, std::string* out) {
  std::string utf8 = winlayer::ToUtf8(password);
  if (level == EncryptionLevel::kAesBits256) {
    *out = std::move(utf8);
    return true;
  }
  const bool encoded = QUtil::utf8_to_pdf_doc(utf8, *out);
  Wipe(utf8);
  return encoded;
}

// The writer's bytes into the output file, each write checked: qpdf's own file output leaves the
// error of its last buffered write unseen. The writer hands over a few bytes at a time (a block
// of the cipher), so they are gathered into pieces of kPieceBytes first. A failed write stops the
// writer by throwing, with the reason kept for the job's message.
class OutputPipeline final : public Pipeline {
 public:
  explicit OutputPipeline(OutputFile& file) : Pipeline("qvportmon output", nullptr), file_(file) {
    piece_.reserve(kPieceBytes);
  }
  void write(unsigned char const* data, size_t len) override {
    if (failed_) return;
    while (len) {
      const size_t take = std::min(len, kPieceBytes - piece_.size());
      piece_.insert(piece_.end(), data, data + take);
      data += take;
      len -= take;
      if (piece_.size() == kPieceBytes && !Flush()) {
        // Thrown once: the writer's pipelines may write again while they unwind, and a second
        // exception then would end the process.
        throw std::runtime_error(error_);
      }
    }
  }
  void finish() override {}
  // Writes what is gathered; false, with the reason in error(), when the file refused it.
  bool Flush() {
    if (failed_) return false;
    if (!piece_.empty() && !file_.Write(piece_.data(), piece_.size(), &error_)) failed_ = true;
    piece_.clear();
    return !failed_;
  }
  bool failed() const { return failed_; }
  const std::string& error() const { return error_; }

 private:
  static constexpr size_t kPieceBytes = 64 * 1024;
  OutputFile& file_;
  std::vector<BYTE> piece_;
  bool failed_ = false;
  std::string error_;
};

}  // namespace

const char* EncryptionLevelName(EncryptionLevel level) {
  switch (level) {
    case EncryptionLevel::kRc4Bits40: return "40-bit RC4";
    case EncryptionLevel::kRc4Bits128: return "128-bit RC4";
    case EncryptionLevel::kAesBits128: return "128-bit AES";
    case EncryptionLevel::kAesBits256: return "256-bit AES";
    default: return "";
  }
}

Encryption::~Encryption() {
  Wipe(userPassword);
  Wipe(ownerPassword);
}

BOOL ChooseEncryption(QuorvaneDEVMODE* settings, DWORD jobId, Encryption* out, std::string* problem) {
  out->level = EncryptionLevel::kNone;
  if (DEVMODE_GetFileFormat(settings) == kFormatPdfA) return TRUE;
  int level = 0;
  if (auto own = JobSaveAsChoice(settings, jobId, kOptionEncryption)) level = *own;
  else REG_GetPdfDocumentEncryption(settings, &level);
  if (level <= 0) return TRUE;
  // A level beyond the list is the strongest, never none: the user asked for encryption.
  out->level = level > 4 ? EncryptionLevel::kAesBits256 : static_cast<EncryptionLevel>(level);

  int flags = 0;
  if (auto own = JobSaveAsChoice(settings, jobId, kOptionSecurityFlags)) flags = *own;
  else REG_GetPdfDocumentSecurityFlag(settings, &flags);
  out->permissions = static_cast<DWORD>(flags) & (kAllowPrinting | kAllowChanges | kAllowCopying | kAllowAnnotations);

  int prompted = 0;
  REG_GetJobPromptUserForPassword(settings, jobId, &prompted);
  if (prompted) {
    int entered = 0;
    REG_GetJobPasswordPromptResult(settings, jobId, &entered);
    if (!entered) {
      *problem = "the PDF is to be encrypted, but its password prompt was cancelled";
      return FALSE;
    }
    out->userPassword = PromptPassword(settings, jobId, REG_GetJobDocumentUserPassword);
    out->ownerPassword = PromptPassword(settings, jobId, REG_GetJobDocumentOwnerPassword);
  } else {
    int ask = 0;
    if (auto own = JobSaveAsChoice(settings, jobId, kOptionPromptForPassword)) ask = *own;
    else REG_GetPdfPromptUserForPassword(settings, &ask);
    if (ask) {
      // The printer asks at print time, and this job was not asked (it was printed where no
      // prompt can be shown): there is no password to encrypt it with.
      *problem = "the PDF is to be encrypted with a password asked for at print time, and none was given";
      return FALSE;
    }
    if (auto own = JobPassword(settings, jobId, kSaveAsTextUserPassword)) {
      out->userPassword.swap(*own);
    } else {
      out->userPassword = PrinterPassword(settings, REG_GetPdfDocumentUserPassword);
    }
    if (auto own = JobPassword(settings, jobId, kSaveAsTextOwnerPassword)) {
      out->ownerPassword.swap(*own);
    } else {
      out->ownerPassword = PrinterPassword(settings, REG_GetPdfDocumentOwnerPassword);
    }
  }
  if (out->userPassword.size() > kMaxPdfPasswordChars || out->ownerPassword.size() > kMaxPdfPasswordChars) {
    *problem = "a PDF password is longer than " + std::to_string(kMaxPdfPasswordChars) + " characters";
    return FALSE;
  }
  return TRUE;
}

BOOL EncryptPdf(const BYTE* source, std::size_t size, const std::u16string& target, const Encryption& encryption,
                std::string* error) {
  std::string user, owner;
  struct WipeOnExit {
    std::string& a;
    std::string& b;
    ~WipeOnExit() {
      Wipe(a);
      Wipe(b);
    }
  } wipe{user, owner};
  const EncryptionLevel level = encryption.level;
  if (!EncodePassword(encryption.userPassword, level, &user) ||
      !EncodePassword(encryption.ownerPassword, level, &owner)) {
    *error = std::string("a PDF password holds a character that ") + EncryptionLevelName(level) +
             " encryption cannot carry";
    return FALSE;
  }
  if (level == EncryptionLevel::kNone) {
    *error = "no encryption level";
    return FALSE;
  }
  const DWORD p = encryption.permissions;
  const bool print = p & kAllowPrinting, change = p & kAllowChanges, copy = p & kAllowCopying,
             annotate = p & kAllowAnnotations;
  const qpdf_r3_print_e printing = print ? qpdf_r3p_full : qpdf_r3p_none;
  OutputFile file;
  if (!file.Create(target, error)) return FALSE;
  OutputPipeline out(file);
  try {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processMemoryFile("document", reinterpret_cast<const char*>(source), size);
    QPDFWriter writer(pdf);
    writer.setOutputPipeline(&out);
    // Readers for the blind may always take the text out: the permission to copy is about
    // copying, not about reading aloud.
    switch (level) {
      case EncryptionLevel::kRc4Bits40:
        writer.setR2EncryptionParametersInsecure(user.c_str(), owner.c_str(), print, change, copy, annotate);
        break;
      case EncryptionLevel::kRc4Bits128:
        writer.setR3EncryptionParametersInsecure(user.c_str(), owner.c_str(), true, copy, change, annotate, annotate,
                                                 change, printing);
        break;
      case EncryptionLevel::kAesBits128:
        writer.setR4EncryptionParametersInsecure(user.c_str(), owner.c_str(), true, copy, change, annotate, annotate,
                                                 change, printing, true, true);
        break;
      default:
        writer.setR6EncryptionParameters(user.c_str(), owner.c_str(), true, copy, change, annotate, annotate, change,
                                         printing, true);
        break;
    }
    writer.write();
    if (!out.Flush()) {
      *error = out.error();
      return FALSE;
    }
    return file.Finish(error) ? TRUE : FALSE;
  } catch (const std::exception& e) {
    *error = out.failed() ? out.error() : std::string("the PDF cannot be encrypted: ") + e.what();
  } catch (...) {
    *error = out.failed() ? out.error() : std::string("the PDF cannot be encrypted");
  }
  return FALSE;
}

}  // namespace qvportmon
