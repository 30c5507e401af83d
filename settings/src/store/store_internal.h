// Helpers shared by the sources of the settings store; not part of its interface.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <win/windows.h>

#include "store/weak_imports.h"

struct QuorvaneDEVMODE;

namespace qvsettings {

// ---- Texts ----

std::u16string_view View(const WCHAR* text);
// The format with its one "%s" replaced by the argument (a format without one is kept as is).
std::u16string FormatOne(std::u16string_view format, std::u16string_view argument);
// "<base>\<rest>", as the key paths are formed.
std::u16string JoinKey(std::u16string_view base, std::u16string_view rest);
// Copies text with a terminator when it fits capacity characters; FALSE (nothing copied) else.
bool CopyTerminated(std::u16string_view text, WCHAR* out, std::size_t capacityChars);
// Copies at most capacity - 1 characters and a terminator (nothing for capacity 0).
void CopyCut(std::u16string_view text, WCHAR* out, std::size_t capacityChars);
// The text of a REG_SZ as read: bytes halved, cut at the first zero character.
std::u16string TextFromBytes(const std::vector<BYTE>& data);

// ---- Spooler queries ----

// A first buffer that holds a printer's or driver's record with its settings and paths, so that
// the spooler gathers the record once rather than once to measure it and once to fill it.
inline constexpr DWORD kFirstQueryBytes = 32 * 1024;

// GetPrinterW or GetPrinterDriverW at a level (`query(buffer, size, &needed)`) into a zeroed
// buffer with 4 bytes to spare: the first buffer, or one of the size the spooler asks for. Empty
// when the call fails (its last error stays); std::bad_alloc when no buffer can be had.
template <class Query>
std::vector<BYTE> QueryInfo(Query query) {
  std::vector<BYTE> buffer(std::size_t(kFirstQueryBytes) + 4, 0);
  DWORD needed = 0;
  if (query(buffer.data(), kFirstQueryBytes, &needed)) return buffer;
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0) return {};
  buffer.assign(std::size_t(needed) + 4, 0);
  if (!query(buffer.data(), needed, &needed)) return {};
  return buffer;
}

// ---- Decimal number texts ----

std::u16string FormatDecimal(std::int64_t value);
// Leading white space, an optional sign and decimal digits up to the first other character;
// 0 when there are no digits; values beyond the 32-bit range saturate.
std::int32_t ParseDecimal(std::u16string_view text);

// ---- The record ----
// The record's members that name its printer and carry the messaging id.

DWORD RecordPrinterId(const QuorvaneDEVMODE* devmode);
std::u16string RecordDeviceName(const QuorvaneDEVMODE* devmode);
void SetRecordSessionId(QuorvaneDEVMODE* devmode, DWORD sessionId);

// ---- Registry ----

class RegKey {
 public:
  RegKey() = default;
  explicit RegKey(HKEY key) : key_(key) {}
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;
  RegKey(RegKey&& other) noexcept : key_(other.key_) { other.key_ = nullptr; }
  RegKey& operator=(RegKey&& other) noexcept;
  ~RegKey();

  HKEY get() const { return key_; }
  HKEY* put();
  explicit operator bool() const { return key_ != nullptr; }

 private:
  HKEY key_ = nullptr;
};

LONG OpenKey(HKEY root, std::u16string_view path, REGSAM access, RegKey& key);
LONG CreateKey(HKEY root, std::u16string_view path, DWORD options, REGSAM access, RegKey& key,
               DWORD* disposition = nullptr);
// Reads a whole value; ERROR_SUCCESS with its type and bytes.
LONG ReadValue(HKEY key, const WCHAR* valueName, DWORD& type, std::vector<BYTE>& data);
LONG WriteText(HKEY key, const WCHAR* valueName, std::u16string_view text);
LONG WriteDword(HKEY key, const WCHAR* valueName, DWORD value);

// ---- Settings sections ----

// The key path "<base>\<section filled with the resolved printer name>" for a record and the
// creation options the resolution asks for; nullopt when the name cannot be found.
struct SectionKey {
  std::u16string path;
  DWORD options = 0;
};
std::optional<SectionKey> ResolveSection(const QuorvaneDEVMODE* devmode, HKEY root,
                                         const WCHAR* base, const WCHAR* section);

// Reads a whole setting value of the record's printer under HKEY_CURRENT_USER.
LONG ReadSettingValue(const QuorvaneDEVMODE* devmode, const WCHAR* section,
                      const WCHAR* valueName, DWORD& type, std::vector<BYTE>& data);

// ---- Process-wide state ----

// Forgets the package state, the prepared printers and the once-only repair, so that a test
// can start from a fresh process's view.
void ResetProcessStateForTesting();

// Runs f and turns any exception into the failure value: nothing throws out of the store.
template <class R, class F>
R Guarded(R failure, F&& f) noexcept {
  try {
    return f();
  } catch (...) {
    return failure;
  }
}

}  // namespace qvsettings
