// The process environment. The host environment is the store, so that child processes inherit
// what Windows code sets; names compare without case as on Windows. The Windows variables of
// the user model (USERPROFILE, TEMP, SystemRoot, ...) answer from the model when the host does
// not define them.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <win/layer.h>
#include <win/windows.h>

#include "environment/environment_internal.h"

// The host's own environment array, walked directly because names must match without case, which
// getenv does not do; lookups, HostNames and GetEnvironmentStringsW all read it.
extern char** environ;

namespace winlayer::environment {
namespace {

// Windows limits a variable to 32767 characters with its terminator.
constexpr std::size_t kMaxValueLength = 32766;

// Allocated and never freed, so the mutex is not destroyed at exit and a call made during static
// teardown can still lock it. It serializes only the code here that takes it: every reader and
// writer of environ and of the deleted list in this file.
std::mutex& Lock() {
  static auto* m = new std::mutex;
  return *m;
}

// Model variables deleted by SetEnvironmentVariableW(name, NULL) stay gone instead of coming
// back from the model. The list lives in the host environment, upper-cased and ';'-separated,
// so that child processes inherit the deletion as they inherit every other change.
constexpr const char* kDeletedVariable = "WINLAYER_UNSET_VARIABLES";

// Splits the list at ';' and skips empty pieces, so "TEMP;;TMP" gives {TEMP, TMP}: pieces [0,4)
// and [6,9) are kept, and the empty piece at 5 is dropped. The loop runs while start <= size so
// that the last piece is taken. An unset list gives an empty set.
std::set<std::u16string> ReadDeleted() {
  std::set<std::u16string> names;
  const char* list = std::getenv(kDeletedVariable);
  if (!list) return names;
  const std::u16string text = FromUtf8(list);
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find(u';', start), text.size());
    if (end > start) names.insert(text.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

// An empty set removes the variable rather than leaving it with an empty value. Writing from a
// std::set keeps the list sorted and free of duplicates.
void WriteDeleted(const std::set<std::u16string>& names) {
  if (names.empty()) {
    unsetenv(kDeletedVariable);
    return;
  }
  std::u16string text;
  for (const auto& n : names) {
    if (!text.empty()) text += u';';
    text += n;
  }
  setenv(kDeletedVariable, ToUtf8(text).c_str(), 1);
}

// The key form of the deleted list, so "Temp" and "TEMP" name the same entry.
std::u16string Upper(std::u16string_view s) { return ToUpper(s); }

// The name keeps its Windows spelling because GetEnvironmentStringsW shows it. The value is
// computed on each lookup, so it follows the model as it is at that moment.
struct ModelVariable {
  const char16_t* name;
  std::u16string (*value)();
};

// These are consulted only after the host environment has no entry of the same name, so a host
// definition always wins over the model.
const ModelVariable kModel[] = {
    {u"ALLUSERSPROFILE", [] { return UserFolder(UserFolderId::ProgramData); }},
    {u"APPDATA", [] { return UserFolder(UserFolderId::AppData); }},
    {u"COMPUTERNAME", [] { return ComputerName(); }},
    {u"LOCALAPPDATA", [] { return UserFolder(UserFolderId::LocalAppData); }},
    {u"ProgramData", [] { return UserFolder(UserFolderId::ProgramData); }},
    {u"ProgramFiles", [] { return UserFolder(UserFolderId::ProgramFiles); }},
    {u"PUBLIC", [] { return UserFolder(UserFolderId::Public); }},
    {u"SystemDrive", [] { return std::u16string(u"C:"); }},
    {u"SystemRoot", [] { return UserFolder(UserFolderId::Windows); }},
    {u"TEMP", [] { return UserFolder(UserFolderId::Temp); }},
    {u"TMP", [] { return UserFolder(UserFolderId::Temp); }},
    {u"USERDOMAIN", [] { return ComputerName(); }},
    {u"USERNAME", [] { return CurrentUserName(); }},
    {u"USERPROFILE", [] { return UserFolder(UserFolderId::Profile); }},
    {u"windir", [] { return UserFolder(UserFolderId::Windows); }},
};

// A linear scan without case. It returns nullptr for a name that is not a model variable.
const ModelVariable* FindModel(std::u16string_view name) {
  for (const auto& v : kModel)
    if (EqualNoCase(v.name, name)) return &v;
  return nullptr;
}

// Host names of the entries whose names match without case.
std::vector<std::string> HostNames(std::u16string_view name) {
  // Collects every host spelling that matches. For example, "Path" and "PATH" both match "path".
  // Entries with no '=' or an empty name are skipped.
  std::vector<std::string> names;
  for (char** e = environ; e && *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (!eq || eq == *e) continue;
    std::string hostName(*e, eq - *e);
    if (EqualNoCase(FromUtf8(hostName), name)) names.push_back(std::move(hostName));
  }
  return names;
}

// The caller must hold Lock(). When the host has several spellings of the name, the first one in
// environ order answers. A model variable answers only if it is not on the deleted list.
std::optional<std::u16string> LookupLocked(std::u16string_view name) {
  for (char** e = environ; e && *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (!eq || eq == *e) continue;
    if (EqualNoCase(FromUtf8(std::string_view(*e, eq - *e)), name)) return FromUtf8(eq + 1);
  }
  if (const ModelVariable* v = FindModel(name); v && !ReadDeleted().contains(Upper(name))) return v->value();
  return std::nullopt;
}

// For example, "=C:" passes, while "A=B" and "" are refused.
bool ValidName(std::u16string_view name) {
  // A name holds no '=' after its first character (Windows keeps "=C:"-style names of its own).
  return !name.empty() && name.find(u'=', 1) == std::u16string_view::npos;
}

}  // namespace

// Each call takes the lock for a single lookup, so Expand's separate lookups within one string are
// not atomic with one another.
std::optional<std::u16string> Lookup(std::u16string_view name) {
  std::lock_guard guard(Lock());
  return LookupLocked(name);
}

// Follows the getter convention. On success it returns the length without the terminator. For a
// null or short buffer it returns the size with the terminator and copies nothing. For "abc", a
// size of 3 returns 4, and a size of 4 copies 4 characters and returns 3. It sets no error code.
DWORD CopyOut(const std::u16string& text, WCHAR* buffer, DWORD size) {
  const std::size_t needed = text.size() + 1;
  if (!buffer || size < needed) return static_cast<DWORD>(needed);
  std::memcpy(buffer, text.c_str(), needed * sizeof(WCHAR));
  return static_cast<DWORD>(text.size());
}

}  // namespace winlayer::environment

using winlayer::environment::Lookup;

extern "C" DWORD WINAPI GetEnvironmentVariableW(LPCWSTR lpName, LPWSTR lpBuffer, DWORD nSize) {
  // An empty name can match nothing, since host entries with empty names are skipped.
  if (!lpName || !*lpName) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  try {
    const auto value = Lookup(lpName);
    if (!value) {
      SetLastError(ERROR_ENVVAR_NOT_FOUND);
      return 0;
    }
    return winlayer::environment::CopyOut(*value, lpBuffer, nSize);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
}

// Every host spelling of the name is removed first, so that afterwards exactly one entry remains,
// in the caller's spelling. A null value deletes the variable. A model variable is also put on the
// deleted list, so that the model stops answering for it. A non-null value takes the name off that
// list before it is stored.
extern "C" BOOL WINAPI SetEnvironmentVariableW(LPCWSTR lpName, LPCWSTR lpValue) {
  using namespace winlayer::environment;
  if (!lpName || !ValidName(lpName) ||
      (lpValue && winlayer::Length(lpValue) > kMaxValueLength)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  try {
    const std::u16string name(lpName);
    const std::string hostName = winlayer::ToUtf8(name);
    std::lock_guard guard(Lock());
    for (const auto& existing : HostNames(name)) unsetenv(existing.c_str());
    const std::u16string key = Upper(name);
    std::set<std::u16string> deleted = ReadDeleted();
    if (!lpValue) {
      // insert().second is false when the name is already listed, and then the rewrite is skipped.
      if (FindModel(name) && deleted.insert(key).second) WriteDeleted(deleted);
      return TRUE;
    }
    if (deleted.erase(key)) WriteDeleted(deleted);
    // The host entries removed above stay removed if setenv fails here.
    if (setenv(hostName.c_str(), winlayer::ToUtf8(lpValue).c_str(), 1) != 0) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return FALSE;
    }
    return TRUE;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

namespace {

// %NAME% expansion: a known variable gives its value; an unknown one, an empty name and a
// lone '%' stay as written.
std::u16string Expand(std::u16string_view src) {
  std::u16string out;
  std::size_t i = 0;
  while (i < src.size()) {
    const std::size_t open = src.find(u'%', i);
    if (open == std::u16string_view::npos) {
      out.append(src.substr(i));
      break;
    }
    out.append(src.substr(i, open - i));
    // With no closing '%', the rest of the string, starting from the lone '%', is copied
    // unchanged.
    const std::size_t close = src.find(u'%', open + 1);
    if (close == std::u16string_view::npos) {
      out.append(src.substr(open));
      break;
    }
    // "%TEMP%\x" becomes the TEMP value followed by "\x". "%%" (an empty name) and "%FOO%"
    // (unknown) stay as written. Scanning resumes after the closing '%', which never opens another
    // name: with A unknown, "%A%B%" stays "%A%B%".
    const std::u16string_view name = src.substr(open + 1, close - open - 1);
    std::optional<std::u16string> value;
    if (!name.empty()) value = Lookup(name);
    if (value)
      out += *value;
    else
      out.append(src.substr(open, close - open + 1));
    i = close + 1;
  }
  return out;
}

}  // namespace

// Returns the size including the terminator whether or not the text fits, and copies only when
// nSize holds all of it. A short buffer is therefore detected by the return value exceeding nSize.
extern "C" DWORD WINAPI ExpandEnvironmentStringsW(LPCWSTR lpSrc, LPWSTR lpDst, DWORD nSize) {
  if (!lpSrc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  try {
    const std::u16string out = Expand(lpSrc);
    // Refusing these sizes keeps out.size() + 1 below 0xFFFFFFFF, so the count fits a DWORD.
    if (out.size() >= 0xFFFFFFFEu) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    const DWORD needed = static_cast<DWORD>(out.size() + 1);
    if (lpDst && nSize >= needed) std::memcpy(lpDst, out.c_str(), needed * sizeof(WCHAR));
    return needed;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
}

extern "C" BOOL WINAPI ExpandEnvironmentStringsForUserW(HANDLE hToken, LPCWSTR lpSrc, LPWSTR lpDest, DWORD dwSize) {
  (void)hToken;  // every token of the layer stands for the user of the user model
  if (!lpSrc || !lpDest) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  try {
    const std::u16string out = Expand(lpSrc);
    // dwSize counts characters including the terminator. For example, "abc" needs a dwSize of at
    // least 4.
    if (out.size() + 1 > dwSize) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    std::memcpy(lpDest, out.c_str(), (out.size() + 1) * sizeof(WCHAR));
    return TRUE;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

// The entries are taken under the lock: all host entries with their own spelling, plus each model
// variable that has no host entry of any case and is not deleted. Sorting and building happen
// after the lock is released. The block is "A=1\0B=2\0" followed by one more '\0', which ends the
// list.
extern "C" LPWSTR WINAPI GetEnvironmentStringsW() {
  using namespace winlayer::environment;
  try {
    std::vector<std::pair<std::u16string, std::u16string>> entries;
    {
      std::lock_guard guard(Lock());
      for (char** e = environ; e && *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (!eq || eq == *e) continue;
        entries.emplace_back(winlayer::FromUtf8(std::string_view(*e, eq - *e)), winlayer::FromUtf8(eq + 1));
      }
      const std::set<std::u16string> deleted = ReadDeleted();
      for (const auto& v : kModel) {
        const bool present = std::any_of(entries.begin(), entries.end(),
                                         [&](const auto& entry) { return winlayer::EqualNoCase(entry.first, v.name); });
        if (!present && !deleted.contains(Upper(v.name))) entries.emplace_back(v.name, v.value());
      }
    }
    // Windows keeps the block sorted by name without case.
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return winlayer::CompareNoCase(a.first, b.first) < 0; });
    std::u16string block;
    for (const auto& [name, value] : entries) {
      block += name;
      block += u'=';
      block += value;
      block += u'\0';
    }
    block += u'\0';
    // Allocated with malloc so that FreeEnvironmentStringsW can release it with free.
    auto* copy = static_cast<WCHAR*>(std::malloc(block.size() * sizeof(WCHAR)));
    if (!copy) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    std::memcpy(copy, block.data(), block.size() * sizeof(WCHAR));
    return copy;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

extern "C" BOOL WINAPI FreeEnvironmentStringsW(LPWSTR penv) {
  // free ignores a null pointer, so this returns TRUE for null as well.
  std::free(penv);
  return TRUE;
}
