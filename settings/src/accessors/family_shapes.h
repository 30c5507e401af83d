// The further getter shapes of the post-print and output sections, and the row kinds that carry
// them. The rules take the section format as text so that the numbered FTP connections (a
// section per connection) share them with the fixed sections.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "accessors/family.h"

namespace qvsettings {

struct Text0Row {  // T0
  const char* name;
  const WCHAR* section;
  const WCHAR* value;
  DWORD limit;
};
struct SwitchOutRow {  // S+
  const char* name;
  const WCHAR* section;
  const WCHAR* value;
  SwitchRule rule;
  BOOL defaultValue;
};
struct ReturnedNumberRow {  // Nr
  const char* name;
  const WCHAR* section;
  const WCHAR* value;
  int defaultValue;
  DWORD lowest;
  DWORD highest;
};
struct StoredPasswordRow {
  const char* name;
  const WCHAR* section;
  const WCHAR* value;
};
struct FontRow {
  const char* name;
  const WCHAR* section;
  const WCHAR* prefix;
};

// T0: FALSE without reading for a NULL record or buffer; otherwise as GetText.
BOOL GetTextNoQuery(const QuorvaneDEVMODE* devmode, const WCHAR* section, const WCHAR* value,
                    LPWSTR buffer, DWORD* size);
// S+: FALSE without storing for a NULL record or out pointer; else stores the default, then TRUE
// for "yes" (any letter case) or FALSE for any other text when present. TRUE only when read.
BOOL GetSwitchOut(const QuorvaneDEVMODE* devmode, const WCHAR* section, const WCHAR* value,
                  BOOL defaultValue, BOOL* out);
BOOL SetSwitchAt(const QuorvaneDEVMODE* devmode, const WCHAR* section, const WCHAR* value,
                 SwitchRule rule, BOOL flag);
// N+: FALSE without storing for a NULL record or out pointer; else stores 0, then the number
// when present. TRUE only when read.
BOOL GetFoundNumber(const QuorvaneDEVMODE* devmode, const WCHAR* section, const WCHAR* value,
                    int* out);
// Nr: the number, or the default when missing, unreadable or for a NULL record.
int GetReturnedNumber(const QuorvaneDEVMODE* devmode, const WCHAR* section, const WCHAR* value,
                      int defaultValue);
// The N setter: FALSE, writing nothing, outside lowest..highest taken as unsigned.
BOOL SetNumberAt(const QuorvaneDEVMODE* devmode, const WCHAR* section, const WCHAR* value,
                 int number, DWORD lowest, DWORD highest);
// A short text (a number or a switch) of the record's printer; nullopt when missing or longer
// than any number text the setters write.
std::optional<std::u16string> ReadShortSetting(const QuorvaneDEVMODE* devmode,
                                               const WCHAR* section, const WCHAR* value);

// Passwords in the stored-password encoding. The setter refuses NULL, more than
// kMaxStoredPasswordChars characters, or a character the encoding cannot carry back. The getter
// reads at most kStoredPasswordReadChars characters of encoded text and decodes them into the
// caller's buffer (size in bytes, in/out): a buffer too small for the whole password and its
// terminator gives FALSE with *size the bytes needed, never a shortened password.
inline constexpr DWORD kMaxStoredPasswordChars = 129;
inline constexpr DWORD kStoredPasswordReadChars = 260;
BOOL GetStoredPasswordAt(const QuorvaneDEVMODE* devmode, const WCHAR* section,
                         const WCHAR* value, LPWSTR buffer, DWORD* size);
BOOL SetStoredPasswordAt(const QuorvaneDEVMODE* devmode, const WCHAR* section,
                         const WCHAR* value, LPCWSTR password);
// Decodes encoded text into the caller's buffer by the rules of GetStoredPasswordAt.
BOOL DecodeStoredPasswordToCaller(std::u16string_view encoded, LPWSTR buffer, DWORD* size);
// The encoded form of a password; nullopt when the encoding cannot carry it back.
std::optional<std::u16string> EncodeStoredPasswordText(LPCWSTR password);

// The section format of FTP connection `number`: "<FTP Settings format>\<number>".
std::u16string FtpConnectionSection(int number);

}  // namespace qvsettings
