// What the outside programs share: a failure count with its report, narrow and wide text, and
// reading what a printer keeps for the user in the registry and in its record. Written against
// the platform headers only, as any application would be.
#pragma once

#include <win/windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace consumer {

inline int failures = 0;
// The program's name at the start of each report line; each program sets its own.
inline const char* program = "consumer";

// Counts a failed check and says which; the program's exit code comes from the count.
inline void Check(bool ok, const std::string& what) {
  if (!ok) {
    std::printf("%s: %s failed\n", program, what.c_str());
    ++failures;
  }
}

inline std::string Narrow(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += c < 128 ? static_cast<char>(c) : '?';
  return out;
}

inline std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

constexpr LONG kRecordSize = 6879;

inline std::u16string PrinterKey(const std::u16string& printer) {
  return u"SOFTWARE\\Quorvane Software LLC\\" + printer;
}

struct Value {
  bool present = false;
  DWORD type = 0;
  std::vector<BYTE> data;
};

// A value of the printer's key for this user, under `section` (empty for the key itself).
inline Value Read(const std::u16string& printer, const std::u16string& section, const char16_t* name) {
  Value v;
  HKEY key = nullptr;
  const std::u16string path = section.empty() ? PrinterKey(printer) : PrinterKey(printer) + u"\\" + section;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return v;
  DWORD size = 0;
  if (RegQueryValueExW(key, name, nullptr, &v.type, nullptr, &size) == ERROR_SUCCESS) {
    v.data.resize(size);
    v.present = RegQueryValueExW(key, name, nullptr, &v.type, v.data.data(), &size) == ERROR_SUCCESS;
    v.data.resize(size);
  }
  RegCloseKey(key);
  return v;
}

inline std::u16string Text(const Value& v) {
  if (!v.present || v.type != REG_SZ || v.data.size() < sizeof(char16_t)) return {};
  std::u16string text(v.data.size() / sizeof(char16_t), u'\0');
  std::memcpy(text.data(), v.data.data(), text.size() * sizeof(char16_t));
  return text.substr(0, text.find(u'\0'));
}

inline bool IsText(const Value& v, const std::u16string& text) {
  return v.present && v.type == REG_SZ && Text(v) == text;
}

inline DWORD Dword(const Value& v) {
  DWORD got = 0;
  if (v.present && v.type == REG_DWORD && v.data.size() == sizeof got) std::memcpy(&got, v.data.data(), sizeof got);
  return got;
}

inline bool IsDword(const Value& v, DWORD value) {
  return v.present && v.type == REG_DWORD && v.data.size() == sizeof(DWORD) && Dword(v) == value;
}

// The place of the stored list entry under `list` whose `field` text is `title`; 0 for none.
inline DWORD FindEntry(const std::u16string& printer, const std::u16string& list, const char16_t* countName,
                       const char16_t* field, const std::u16string& title) {
  const DWORD count = Dword(Read(printer, list, countName));
  for (DWORD i = 1; i <= count; ++i)
    if (Text(Read(printer, list + u"\\" + Wide(std::to_string(i)), field)) == title) return i;
  return 0;
}

// Fields of a printer's record by byte offset, as the record's layout places them.
struct Record {
  std::vector<BYTE> bytes = std::vector<BYTE>(kRecordSize);

  DEVMODEW* devmode() { return reinterpret_cast<DEVMODEW*>(bytes.data()); }
  DWORD dword(std::size_t at) const {
    DWORD v = 0;
    std::memcpy(&v, bytes.data() + at, sizeof v);
    return v;
  }
  WORD word(std::size_t at) const {
    WORD v = 0;
    std::memcpy(&v, bytes.data() + at, sizeof v);
    return v;
  }
  // The text of `chars` UTF-16 units at `at`, up to its terminator.
  std::string text(std::size_t at, std::size_t chars) const {
    std::u16string t(chars, u'\0');
    std::memcpy(t.data(), bytes.data() + at, chars * sizeof(char16_t));
    return Narrow(t.substr(0, t.find(u'\0')));
  }
};

// The user's choices: the preferences shown over the printer's own record (DM_PROMPT) and the
// record they give back; checks that both calls succeed and that the user ended with OK.
inline Record AskUser(HANDLE printer, std::u16string name) {
  Record in, out;
  Check(DocumentPropertiesW(nullptr, printer, name.data(), in.devmode(), nullptr, DM_OUT_BUFFER) == IDOK,
        "the printer's own record");
  const LONG result = DocumentPropertiesW(nullptr, printer, name.data(), out.devmode(), in.devmode(),
                                          DM_PROMPT | DM_IN_BUFFER | DM_OUT_BUFFER);
  Check(result == IDOK, "the preferences end with OK (" + std::to_string(result) + ")");
  return out;
}

}  // namespace consumer
