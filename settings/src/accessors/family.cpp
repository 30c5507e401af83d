// The accessor family's rules for each kind of value.
#include "accessors/family.h"

#include <algorithm>

#include <win/layer.h>

#include <settings/passwords.h>
#include <settings/printer_key.h>

#include "store/store_internal.h"

namespace qvsettings {

namespace {

// Inclusive on both ends. Callers pass signed values cast to DWORD, so a negative number becomes
// huge: -5 turns into 0xFFFFFFFB, which kNonNegative (highest 0x7FFFFFFF) refuses.
bool InRange(DWORD value, DWORD lowest, DWORD highest) { return value >= lowest && value <= highest; }

// A number or switch text; a stored text longer than any the setters write reads as missing.
std::optional<std::u16string> ReadShortText(const QuorvaneDEVMODE* devmode, const WCHAR* section,
                                            const WCHAR* value) {
  // Twelve characters, 24 bytes: room for the longest short text plus a terminator, so a value
  // that fills the buffer unterminated can be recognised as too long.
  WCHAR buffer[kShortTextChars + 1] = {};
  DWORD size = sizeof buffer;
  if (!ReadSettingString(devmode, kMakerKey, section, value, buffer, &size)) return std::nullopt;
  // size comes back in bytes and may count a stored terminator. Stored "Yes" with terminator gives
  // 8 bytes, 4 characters, which the next line cuts to 3 at the first null.
  std::u16string text(buffer, size / sizeof(WCHAR));
  text.resize(View(text.c_str()).size());
  // A text with no null in all 12 characters measures 12 and reads as missing.
  if (text.size() > kShortTextChars) return std::nullopt;
  return text;
}

}  // namespace

BOOL GetText(const QuorvaneDEVMODE* devmode, const WCHAR* section, const WCHAR* value,
             LPWSTR buffer, DWORD* size) {
  // Runs inside Guarded with FALSE as the fallback result.
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    if (!devmode || !size) return FALSE;
    DWORD type = 0;
    std::vector<BYTE> data;
    if (ReadSettingValue(devmode, section, value, type, data) != ERROR_SUCCESS) return FALSE;
    std::u16string text = TextFromBytes(data);
    // For "abc", needed is (3 + 1) * 2 = 8 bytes.
    DWORD needed = static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR));
    // A text that exactly fills the buffer still needs its terminator.
    if (!buffer || *size < needed) {
      *size = needed;
      return FALSE;
    }
    // The copy gets needed / 2 characters, 4 for "abc", so text and terminator fit.
    CopyTerminated(text, buffer, needed / sizeof(WCHAR));
    *size = static_cast<DWORD>(text.size() * sizeof(WCHAR));
    return TRUE;
  });
}

BOOL SetText(const QuorvaneDEVMODE* devmode, const WCHAR* section, const WCHAR* value,
             LPCWSTR text, DWORD limit) {
  if (!devmode || !text) return FALSE;
  // A limit of 0 means no limit; the length is in characters, not bytes.
  if (limit != 0 && winlayer::Length(text) > limit) return FALSE;
  return WriteSettingString(devmode, kMakerKey, section, value, text);
}

BOOL GetNumber(const QuorvaneDEVMODE* devmode, const NumberRow& row, int* value) {
  if (!value) return FALSE;
  *value = row.defaultValue;
  // The default is stored first, so a NULL record, a missing value or an over-long text all leave
  // the row's default, and the result is TRUE whenever value is not NULL.
  if (!devmode) return TRUE;
  Guarded<int>(0, [&] {
    // The Guarded result is discarded; on its fallback *value keeps the default.
    if (auto text = ReadShortText(devmode, row.section, row.value)) *value = ParseDecimal(*text);
    return 0;
  });
  return TRUE;
}

BOOL SetNumber(const QuorvaneDEVMODE* devmode, const NumberRow& row, int value) {
  if (!devmode || !InRange(static_cast<DWORD>(value), row.lowest, row.highest)) return FALSE;
  return Guarded<BOOL>(FALSE, [&] {
    return WriteSettingString(devmode, kMakerKey, row.section, row.value,
                              FormatDecimal(value).c_str());
  });
}

BOOL GetSwitch(const QuorvaneDEVMODE* devmode, const SwitchRow& row) {
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    if (!devmode) return FALSE;
    auto text = ReadShortText(devmode, row.section, row.value);
    // Only "yes" in any letter case gives TRUE; missing, "No" or any other text gives FALSE.
    return text && winlayer::EqualNoCase(*text, u"yes") ? TRUE : FALSE;
  });
}

BOOL SetSwitch(const QuorvaneDEVMODE* devmode, const SwitchRow& row, BOOL flag) {
  if (!devmode) return FALSE;
  // Under YesForOne only a flag of exactly 1 writes "Yes", so 2 writes "No"; under YesForNonZero,
  // 2 writes "Yes".
  bool yes = row.rule == SwitchRule::YesForOne ? flag == 1 : flag != 0;
  return WriteSettingString(devmode, kMakerKey, row.section, row.value, yes ? u"Yes" : u"No");
}

DWORD GetDword(const QuorvaneDEVMODE* devmode, const DwordRow& row) {
  DWORD stored = 0;
  if (!devmode || !ReadSettingDword(devmode, kMakerKey, row.section, row.value, &stored))
    return row.defaultValue;
  // Boolean rows fold any stored non-zero number to 1, so a stored 5 reads as 1.
  return row.boolean ? (stored != 0 ? 1 : 0) : stored;
}

BOOL SetDword(const QuorvaneDEVMODE* devmode, const DwordRow& row, DWORD value) {
  if (!devmode) return FALSE;
  if (row.boolean) {
    // Boolean rows fold the value to 0 or 1 instead of testing the range.
    value = value != 0 ? 1 : 0;
  } else if (!InRange(value, row.lowest, row.highest)) {
    return FALSE;
  }
  return WriteSettingDword(devmode, kMakerKey, row.section, row.value, value);
}

BOOL GetDwordOut(const QuorvaneDEVMODE* devmode, const DwordOutRow& row, int* value) {
  if (!value) return FALSE;
  *value = row.defaultValue;
  DWORD stored = 0;
  // Without a record or a readable DWORD, *value keeps the default and the result is still TRUE.
  if (devmode && ReadSettingDword(devmode, kMakerKey, row.section, row.value, &stored))
    *value = static_cast<int>(stored);
  return TRUE;
}

BOOL SetDwordOut(const QuorvaneDEVMODE* devmode, const DwordOutRow& row, int value) {
  if (!devmode || !InRange(static_cast<DWORD>(value), row.lowest, row.highest)) return FALSE;
  return WriteSettingDword(devmode, kMakerKey, row.section, row.value, static_cast<DWORD>(value));
}

std::u16string ListValueName(const WCHAR* format, int index) {
  std::u16string name(View(format));
  auto at = name.find(u"%d");
  // Only the first "%d" is replaced. The 64-bit sum keeps index + 1 from overflowing at INT_MAX;
  // "Entry%d" with index 0 gives "Entry1".
  if (at != std::u16string::npos) name.replace(at, 2, FormatDecimal(std::int64_t(index) + 1));
  return name;
}

BOOL GetListEntry(const QuorvaneDEVMODE* devmode, const ListRow& row, LPWSTR buffer, DWORD* size,
                  int index) {
  return Guarded<BOOL>(FALSE, [&] {
    return GetText(devmode, row.section, ListValueName(row.format, index).c_str(), buffer, size);
  });
}

BOOL SetListEntry(const QuorvaneDEVMODE* devmode, const ListRow& row, LPCWSTR text, int index) {
  if (!text || index < 0) return FALSE;
  return Guarded<BOOL>(FALSE, [&] {
    // List entries have no length limit.
    return SetText(devmode, row.section, ListValueName(row.format, index).c_str(), text, 0);
  });
}

BOOL GetPdfPassword(const QuorvaneDEVMODE* devmode, const PasswordRow& row, LPWSTR buffer,
                    DWORD* size) {
  if (!GetText(devmode, row.section, row.value, buffer, size)) return FALSE;
  // The text is read still encoded and decoded in place in the caller's buffer, only after a
  // successful read.
  XorPdfPassword(buffer, GetPdfPasswordKey());
  return TRUE;
}

BOOL SetPdfPassword(const QuorvaneDEVMODE* devmode, const PasswordRow& row, LPCWSTR password) {
  if (!devmode || !password) return FALSE;
  std::size_t length = winlayer::Length(password);
  // The length bound keeps the copy inside work, whose zeroed last element stays the terminator.
  if (length > kMaxPdfPasswordChars) return FALSE;
  BYTE key = GetPdfPasswordKey();
  // A character equal to the key would end the stored text there: the password read back
  // would be cut. Such a password is refused rather than stored changed.
  if (!PdfPasswordEncodable(password, key)) return FALSE;
  WCHAR work[kMaxPdfPasswordChars + 1] = {};
  std::copy_n(password, length, work);
  XorPdfPassword(work, key);
  return WriteSettingString(devmode, kMakerKey, row.section, row.value, work);
}

}  // namespace qvsettings
