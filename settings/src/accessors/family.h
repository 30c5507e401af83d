// The accessor family's common rules: how each kind of setting value is read and written.
#pragma once

#include <string>

#include <win/windows.h>

struct QuorvaneDEVMODE;

namespace qvsettings {

// Setter ranges are tested on the value taken as unsigned.
inline constexpr DWORD kAnyValue = 0xFFFFFFFFu;
// The unsigned range that refuses exactly the negative values.
inline constexpr DWORD kNonNegative = 0x7FFFFFFFu;

enum class SwitchRule { YesForOne, YesForNonZero };
using enum SwitchRule;

struct TextRow {
  const char* name;
  const WCHAR* section;
  const WCHAR* value;
  DWORD limit;  // longest text in characters; 0 = no limit
};
struct NumberRow {
  const char* name;
  const WCHAR* section;
  const WCHAR* value;
  int defaultValue;
  DWORD lowest;
  DWORD highest;
};
struct SwitchRow {
  const char* name;
  const WCHAR* section;
  const WCHAR* value;
  SwitchRule rule;
};
struct DwordRow {
  const char* name;
  const WCHAR* section;
  const WCHAR* value;
  DWORD defaultValue;
  bool boolean;
  DWORD lowest;
  DWORD highest;
};
struct DwordOutRow {
  const char* name;
  const WCHAR* section;
  const WCHAR* value;
  int defaultValue;
  DWORD lowest;
  DWORD highest;
};
struct ListRow {
  const char* name;
  const WCHAR* section;
  const WCHAR* format;
};
struct PasswordRow {
  const char* name;
  const WCHAR* section;
  const WCHAR* value;
};

// Text: FALSE when missing, for a NULL record or size, and (with *size := the bytes needed,
// terminator included) when buffer is NULL or *size leaves no room for the text and its
// terminator. On success the text is terminated and *size receives its length in bytes.
BOOL GetText(const QuorvaneDEVMODE* devmode, const WCHAR* section, const WCHAR* value,
             LPWSTR buffer, DWORD* size);
BOOL SetText(const QuorvaneDEVMODE* devmode, const WCHAR* section, const WCHAR* value,
             LPCWSTR text, DWORD limit);
BOOL GetNumber(const QuorvaneDEVMODE* devmode, const NumberRow& row, int* value);
BOOL SetNumber(const QuorvaneDEVMODE* devmode, const NumberRow& row, int value);
BOOL GetSwitch(const QuorvaneDEVMODE* devmode, const SwitchRow& row);
BOOL SetSwitch(const QuorvaneDEVMODE* devmode, const SwitchRow& row, BOOL flag);
DWORD GetDword(const QuorvaneDEVMODE* devmode, const DwordRow& row);
BOOL SetDword(const QuorvaneDEVMODE* devmode, const DwordRow& row, DWORD value);
BOOL GetDwordOut(const QuorvaneDEVMODE* devmode, const DwordOutRow& row, int* value);
BOOL SetDwordOut(const QuorvaneDEVMODE* devmode, const DwordOutRow& row, int value);
BOOL GetListEntry(const QuorvaneDEVMODE* devmode, const ListRow& row, LPWSTR buffer, DWORD* size,
                  int index);
BOOL SetListEntry(const QuorvaneDEVMODE* devmode, const ListRow& row, LPCWSTR text, int index);
BOOL GetPdfPassword(const QuorvaneDEVMODE* devmode, const PasswordRow& row, LPWSTR buffer,
                    DWORD* size);
BOOL SetPdfPassword(const QuorvaneDEVMODE* devmode, const PasswordRow& row, LPCWSTR password);

// Reads a short text (a number or a switch) of at most kShortTextChars characters; nullopt
// when missing or longer.
inline constexpr DWORD kShortTextChars = 11;  // "-2147483648", the longest number text written

// Value name of list entry index: the format with index + 1.
std::u16string ListValueName(const WCHAR* format, int index);

// The tables behind the named accessors, for whoever walks the whole family.
extern const TextRow kTextRows[];
extern const std::size_t kTextRowCount;
extern const NumberRow kNumberRows[];
extern const std::size_t kNumberRowCount;
extern const SwitchRow kSwitchRows[];
extern const std::size_t kSwitchRowCount;
extern const DwordRow kDwordRows[];
extern const std::size_t kDwordRowCount;
extern const DwordOutRow kDwordOutRows[];
extern const std::size_t kDwordOutRowCount;
extern const ListRow kListRows[];
extern const std::size_t kListRowCount;
extern const PasswordRow kPasswordRows[];
extern const std::size_t kPasswordRowCount;

}  // namespace qvsettings
