// The encryption a job's PDF gets: the level, passwords and permissions its settings ask for,
// and the pass that encrypts a finished PDF with them.
//
// The passwords come from the job's own choices first: those entered at the print-time prompt,
// then the job's Save As options, then the printer's PDF settings. A job that asks for passwords
// at print time and has none (the prompt was cancelled or never shown) is not written open: it
// fails. The passwords are never logged or shown, and are wiped from memory once used.
#pragma once

#include <win/windows.h>

#include <settings/devmode.h>

#include <cstddef>
#include <string>

namespace qvportmon {

// The levels of the PDF settings' "Document Encryption".
enum class EncryptionLevel : int { kNone = 0, kRc4Bits40 = 1, kRc4Bits128 = 2, kAesBits128 = 3, kAesBits256 = 4 };

// The permission bits of "Document Security Flag": what a reader without the owner password may do.
inline constexpr DWORD kAllowPrinting = 0x1;
inline constexpr DWORD kAllowChanges = 0x2;
inline constexpr DWORD kAllowCopying = 0x4;
inline constexpr DWORD kAllowAnnotations = 0x8;

// The level's name as the settings sheet shows it ("256-bit AES"); empty for none.
const char* EncryptionLevelName(EncryptionLevel level);

class Encryption {
 public:
  Encryption() = default;
  ~Encryption();
  Encryption(const Encryption&) = delete;
  Encryption& operator=(const Encryption&) = delete;

  EncryptionLevel level = EncryptionLevel::kNone;
  DWORD permissions = 0;
  std::u16string userPassword;
  std::u16string ownerPassword;
};

// What the job's settings ask for. FALSE, with the reason in `problem`, when the job is to be
// encrypted but there is no password to do it with; TRUE otherwise (level kNone: no encryption).
BOOL ChooseEncryption(QuorvaneDEVMODE* settings, DWORD jobId, Encryption* out, std::string* problem);

// Writes the PDF `source` (held in memory, so that an open copy of the document never reaches
// the disk) encrypted into the new file `target` (a path of the layer, which must not exist), and
// syncs it. FALSE with the reason in `error` (which never holds a password); `target` is then
// removed.
BOOL EncryptPdf(const BYTE* source, std::size_t size, const std::u16string& target, const Encryption& encryption,
                std::string* error);

}  // namespace qvportmon
