// The further getter shapes and the stored-password values.
#include "accessors/family_shapes.h"

#include <win/layer.h>

#include <settings/passwords.h>
#include <settings/printer_key.h>

#include "accessors/upload_rows.h"
#include "store/store_internal.h"

namespace qvsettings {

namespace {
// Both ends count: with lowest 0 and highest 2, the values 0, 1 and 2 pass and 3 does not.
bool InRange(DWORD value, DWORD lowest, DWORD highest) { return value >= lowest && value <= highest; }
}  // namespace

std::optional<std::u16string> ReadShortSetting(const QuorvaneDEVMODE* devmode,
                                               const WCHAR* section, const WCHAR* value) {
  // The character beyond kShortTextChars is room for a terminator; a value that fills all
  // kShortTextChars + 1 characters without one comes out one character too long below and is
  // refused.
  WCHAR buffer[kShortTextChars + 1] = {};
  DWORD size = sizeof buffer;
  if (!ReadSettingString(devmode, kMakerKey, section, value, buffer, &size)) return std::nullopt;
  // size comes back in bytes, so the text is size / sizeof(WCHAR) characters: "12" with its
  // terminator is 6 bytes, 3 characters, then cut to 2 at the terminator.
  std::u16string text(buffer, size / sizeof(WCHAR));
  text.resize(View(text.c_str()).size());
  if (text.size() > kShortTextChars) return std::nullopt;
  return text;
}

BOOL GetTextNoQuery(const QuorvaneDEVMODE* devmode, const WCHAR* section, const WCHAR* value,
                    LPWSTR buffer, DWORD* size) {
  // A NULL buffer gives FALSE before GetText runs, so *size is left as the caller passed it.
  if (!devmode || !buffer) return FALSE;
  return GetText(devmode, section, value, buffer, size);
}

BOOL GetSwitchOut(const QuorvaneDEVMODE* devmode, const WCHAR* section, const WCHAR* value,
                  BOOL defaultValue, BOOL* out) {
  if (!devmode || !out) return FALSE;
  *out = defaultValue;
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    auto text = ReadShortSetting(devmode, section, value);
    // Any text read counts: a stored "1" puts FALSE in *out and still returns TRUE.
    if (!text) return FALSE;
    *out = winlayer::EqualNoCase(*text, u"yes") ? TRUE : FALSE;
    return TRUE;
  });
}

BOOL SetSwitchAt(const QuorvaneDEVMODE* devmode, const WCHAR* section, const WCHAR* value,
                 SwitchRule rule, BOOL flag) {
  if (!devmode) return FALSE;
  // Under YesForOne only a flag of exactly 1 writes "Yes", so a flag of 2 writes "No"; under the
  // other rule any nonzero flag writes "Yes".
  bool yes = rule == SwitchRule::YesForOne ? flag == 1 : flag != 0;
  return WriteSettingString(devmode, kMakerKey, section, value, yes ? u"Yes" : u"No");
}

BOOL GetFoundNumber(const QuorvaneDEVMODE* devmode, const WCHAR* section, const WCHAR* value,
                    int* out) {
  if (!devmode || !out) return FALSE;
  *out = 0;
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    auto text = ReadShortSetting(devmode, section, value);
    if (!text) return FALSE;
    *out = ParseDecimal(*text);
    return TRUE;
  });
}

int GetReturnedNumber(const QuorvaneDEVMODE* devmode, const WCHAR* section, const WCHAR* value,
                      int defaultValue) {
  if (!devmode) return defaultValue;
  return Guarded<int>(defaultValue, [&] {
    auto text = ReadShortSetting(devmode, section, value);
    return text ? ParseDecimal(*text) : defaultValue;
  });
}

BOOL SetNumberAt(const QuorvaneDEVMODE* devmode, const WCHAR* section, const WCHAR* value,
                 int number, DWORD lowest, DWORD highest) {
  // The cast makes a negative number large: -1 becomes 4294967295, which fails a range of 0 to 2
  // and writes nothing.
  if (!devmode || !InRange(static_cast<DWORD>(number), lowest, highest)) return FALSE;
  return Guarded<BOOL>(FALSE, [&] {
    return WriteSettingString(devmode, kMakerKey, section, value, FormatDecimal(number).c_str());
  });
}

std::optional<std::u16string> EncodeStoredPasswordText(LPCWSTR password) {
  if (!password) return std::nullopt;
  std::size_t length = winlayer::Length(password);
  // Two digits a character and the terminator, sized from the text itself.
  std::u16string encoded(length * 2 + 1, u'\0');
  // The encoding gets the buffer's whole size in characters, terminator included: 11 for a
  // 5-character password.
  if (!EncodeStoredPassword(password, encoded.data(), static_cast<DWORD>(encoded.size())))
    return std::nullopt;
  // Drops the terminator slot, leaving two characters per password character, 10 for that
  // password.
  encoded.resize(length * 2);
  return encoded;
}

BOOL DecodeStoredPasswordToCaller(std::u16string_view encoded, LPWSTR buffer, DWORD* size) {
  if (!size) return FALSE;
  // Half the encoded length plus the terminator, in bytes: 10 encoded characters need (5 + 1) * 2
  // = 12 bytes.
  const DWORD needed = static_cast<DWORD>((encoded.size() / 2 + 1) * sizeof(WCHAR));
  if (!buffer || *size < needed) {
    *size = needed;
    return FALSE;
  }
  // The view need not end in a terminator, so the copy gives DecodeStoredPassword a terminated
  // text.
  std::u16string text(encoded);
  // On success *size becomes the bytes without the terminator, 10 in that example; a failed decode
  // leaves *size as it was.
  if (!DecodeStoredPassword(text.c_str(), buffer, *size)) return FALSE;
  *size = needed - sizeof(WCHAR);
  return TRUE;
}

BOOL GetStoredPasswordAt(const QuorvaneDEVMODE* devmode, const WCHAR* section,
                         const WCHAR* value, LPWSTR buffer, DWORD* size) {
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    // A NULL buffer is not refused here: it reaches DecodeStoredPasswordToCaller, which reports
    // the bytes needed.
    if (!devmode || !size) return FALSE;
    DWORD type = 0;
    std::vector<BYTE> data;
    // The value's type is read but not checked; its bytes are taken as text whatever type they
    // hold.
    if (ReadSettingValue(devmode, section, value, type, data) != ERROR_SUCCESS) return FALSE;
    std::u16string encoded = TextFromBytes(data);
    if (encoded.size() > kStoredPasswordReadChars) return FALSE;
    return DecodeStoredPasswordToCaller(encoded, buffer, size);
  });
}

BOOL SetStoredPasswordAt(const QuorvaneDEVMODE* devmode, const WCHAR* section,
                         const WCHAR* value, LPCWSTR password) {
  // 129 characters encode to 258, within the 260 the getter reads back.
  if (!devmode || !password || winlayer::Length(password) > kMaxStoredPasswordChars) return FALSE;
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    auto encoded = EncodeStoredPasswordText(password);
    if (!encoded) return FALSE;
    return WriteSettingString(devmode, kMakerKey, section, value, encoded->c_str());
  });
}

std::u16string FtpConnectionSection(int number) {
  // Connection 3 gives QV_SEC_FTP followed by "\3", one subsection per connection.
  return std::u16string(QV_SEC_FTP) + u"\\" + FormatDecimal(number);
}

}  // namespace qvsettings
