// ShellExecuteW: finds what runs a file, folder or program from the registry's classes and starts
// it with CreateProcessW, never through a command interpreter.
#include <win/layer.h>
#include <win/environment.h>
#include <win/process.h>
#include <win/registry.h>
#include <win/shellapi.h>
#include <win/shlwapi.h>
#include <win/text.h>
#include <win/winver.h>
#include <win/winerror.h>

#include <sys/stat.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

// A successful start gives a value above 32, as Windows does.
HINSTANCE Result(std::uintptr_t value) { return reinterpret_cast<HINSTANCE>(value); }
// Any value above 32 means success. This one is only ever compared against that bound.
constexpr std::uintptr_t kStarted = 42;

// Sets the thread's last error and returns the shell code as the HINSTANCE. Codes 32 and below
// mean failure.
HINSTANCE Fail(int result, DWORD error) {
  SetLastError(error);
  return Result(static_cast<std::uintptr_t>(result));
}

// The default value of a key under HKEY_CLASSES_ROOT, environment strings expanded for
// REG_EXPAND_SZ; nullopt when the key or its value is missing or is not text.
std::optional<std::u16string> ClassText(const std::u16string& path) {
  // Values larger than 64 KiB are refused. The buffer holds one extra character, so a value stored
  // without a terminator still ends in zero. Length then trims at the first zero. A present but
  // empty value gives an empty string, not nullopt.
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return std::nullopt;
  DWORD type = 0;
  DWORD bytes = 0;
  std::optional<std::u16string> text;
  if (RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ) && bytes <= 64 * 1024) {
    std::u16string value(bytes / sizeof(WCHAR) + 1, u'\0');
    DWORD got = bytes;
    if (RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(value.data()), &got) == ERROR_SUCCESS) {
      value.resize(winlayer::Length(value.c_str()));
      if (type == REG_EXPAND_SZ) {
        // If expansion fails, the unexpanded text is kept.
        const DWORD need = ExpandEnvironmentStringsW(value.c_str(), nullptr, 0);
        std::u16string expanded(need, u'\0');
        if (need && ExpandEnvironmentStringsW(value.c_str(), expanded.data(), need) > 0) {
          expanded.resize(winlayer::Length(expanded.c_str()));
          value = expanded;
        }
      }
      text = value;
    }
  }
  RegCloseKey(key);
  return text;
}

bool KeyExists(const std::u16string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// The result includes the dot: "a\b.txt" gives ".txt". "dir.x\file" gives nothing, because its
// last dot lies before the last slash.
std::u16string Extension(std::u16string_view file) {
  const std::size_t slash = file.find_last_of(u"\\/");
  const std::size_t dot = file.rfind(u'.');
  if (dot == std::u16string_view::npos || (slash != std::u16string_view::npos && dot < slash)) return {};
  return std::u16string(file.substr(dot));
}

// The command of a verb of a class: 0 when found, else the shell result.
int ClassCommand(const std::u16string& cls, LPCWSTR verb, std::u16string& command) {
  std::u16string chosen = verb && *verb ? std::u16string(verb) : std::u16string();
  if (chosen.empty()) {
    // The class's default verb, else "open".
    auto preferred = ClassText(cls + u"\\shell");
    chosen = preferred && !preferred->empty() ? *preferred : u"open";
  }
  const std::u16string key = cls + u"\\shell\\" + chosen + u"\\command";
  if (!KeyExists(key)) return SE_ERR_NOASSOC;
  auto text = ClassText(key);
  if (!text || text->empty()) return SE_ERR_ASSOCINCOMPLETE;
  command = *text;
  return 0;
}

// The registered command with the file and the parameters put in.
std::u16string Expand(const std::u16string& command, const std::u16string& file, const std::u16string& parameters) {
  std::u16string out;
  bool fileUsed = false;
  for (std::size_t i = 0; i < command.size(); ++i) {
    if (command[i] != u'%' || i + 1 >= command.size()) {
      out += command[i];
      continue;
    }
    const char16_t c = command[++i];
    if (c == u'1' || c == u'L' || c == u'l' || c == u'V' || c == u'v') {
      out += file;
      fileUsed = true;
    } else if (c == u'*') {
      out += parameters;
    } else if (c == u'%') {
      out += u'%';
    } else if (c >= u'2' && c <= u'9') {
      // Single parameters are not split out: the whole tail goes with %*.
    } else {
      out += u'%';
      out += c;
    }
  }
  if (!fileUsed) out += u" \"" + file + u"\"";
  return out;
}

// True for .exe or .com in any case. It is also true for a file with no extension that is a
// regular file with the owner execute bit set.
bool IsProgramName(std::u16string_view file, const std::string& host, const struct stat& st) {
  const std::u16string ext = winlayer::ToLower(Extension(file));
  if (ext == u".exe" || ext == u".com") return true;
  return ext.empty() && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR);
}

// Errors not listed map to 0, which is still a failure code since it is at or below 32.
int ResultOfError(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND: return SE_ERR_FNF;
    case ERROR_PATH_NOT_FOUND: return SE_ERR_PNF;
    case ERROR_ACCESS_DENIED: return SE_ERR_ACCESSDENIED;
    case ERROR_BAD_EXE_FORMAT: return 11;  // ERROR_BAD_FORMAT
    case ERROR_NOT_ENOUGH_MEMORY: return SE_ERR_OOM;
    default: return 0;
  }
}

// CreateProcessW may write into the command line, so the string is taken by value and passed
// through data(). No handles are inherited. The thread handle is always closed. The process handle
// goes to the caller when asked for, and is closed otherwise.
HINSTANCE Start(std::u16string commandLine, LPCWSTR directory, INT show, HANDLE* process) {
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = static_cast<WORD>(show);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      directory && *directory ? directory : nullptr, &startup, &info)) {
    const DWORD error = GetLastError();
    return Fail(ResultOfError(error), error);
  }
  CloseHandle(info.hThread);
  if (process) *process = info.hProcess;
  else CloseHandle(info.hProcess);
  return Result(kStarted);
}

bool HasBadCharacter(std::u16string_view text) {
  for (char16_t c : text)
    if (c == u'"' || c < 0x20) return true;
  return false;
}

// The scheme of a URL ("https" of "https://..."): letters first, then letters, digits, "+",
// "-" and "."; at least two characters, so that a drive letter is never taken for one.
std::u16string UrlScheme(std::u16string_view file) {
  const std::size_t colon = file.find(u':');
  if (colon == std::u16string_view::npos || colon < 2) return {};
  for (std::size_t i = 0; i < colon; ++i) {
    const char16_t c = file[i];
    const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    const bool other = (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
    if (!letter && (i == 0 || !other)) return {};
  }
  return std::u16string(file.substr(0, colon));
}

// A scheme's class takes URLs when it carries the "URL Protocol" value.
bool IsUrlProtocol(const std::u16string& scheme) {
  // Only the presence of the value counts; its type and content are not read.
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, scheme.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  const bool marked = RegQueryValueExW(key, u"URL Protocol", nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  RegCloseKey(key);
  return marked;
}

// The checks run in this order: empty name, bad characters, URL scheme, then the existence of the
// file on the host. After that, a folder, a program or a document each picks its command.
HINSTANCE Execute(LPCWSTR lpOperation, LPCWSTR lpFile, LPCWSTR lpParameters, LPCWSTR lpDirectory, INT nShowCmd,
                  HANDLE* process) {
  try {
    if (!lpFile || !*lpFile) return Fail(SE_ERR_FNF, ERROR_FILE_NOT_FOUND);
    const std::u16string file = lpFile;
    // No Windows name holds a quote or a control character: such a name names no file, and
    // could only break the command it would be put into.
    if (HasBadCharacter(file)) return Fail(SE_ERR_FNF, ERROR_FILE_NOT_FOUND);
    const std::u16string parameters = lpParameters ? lpParameters : u"";
    // A URL opens with the command of its scheme's class, which says it takes URLs.
    if (const std::u16string scheme = UrlScheme(file); !scheme.empty()) {
      if (!IsUrlProtocol(scheme)) return Fail(SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION);
      std::u16string command;
      if (const int result = ClassCommand(scheme, lpOperation, command)) return Fail(result, ERROR_NO_ASSOCIATION);
      return Start(Expand(command, file, parameters), lpDirectory, nShowCmd, process);
    }
    std::string host = winlayer::HostPath(file);
    // A relative host path is joined to lpDirectory, so the existence check looks where the
    // process will start.
    if (!host.empty() && host[0] != '/' && lpDirectory && *lpDirectory)
      host = winlayer::HostPath(lpDirectory) + "/" + host;
    struct stat st{};
    if (::stat(host.c_str(), &st) != 0) {
      // A program without ".exe" is found under its host name, as CreateProcessW finds it.
      const std::u16string ext = winlayer::ToLower(Extension(file));
      // For example, a missing "tool.exe" whose host file "tool" exists refills st and goes on as
      // a program, because IsProgramName accepts the ".exe" extension.
      if (ext == u".exe" && ::stat(host.substr(0, host.size() - 4).c_str(), &st) == 0) {
        // falls through to the program start below
      } else {
        struct stat parent{};
        const std::size_t slash = host.rfind('/');
        // A path with no slash, or only a root slash, counts as having its folder. Otherwise a
        // missing parent folder gives SE_ERR_PNF: "/a/b/c" with "/a/b" absent is one case.
        const bool folderThere = slash == std::string::npos || slash == 0 ||
                                 (::stat(host.substr(0, slash).c_str(), &parent) == 0 && S_ISDIR(parent.st_mode));
        return folderThere ? Fail(SE_ERR_FNF, ERROR_FILE_NOT_FOUND) : Fail(SE_ERR_PNF, ERROR_PATH_NOT_FOUND);
      }
    }

    const std::u16string verb = lpOperation ? lpOperation : u"";
    std::u16string command;
    if (S_ISDIR(st.st_mode)) {
      // The "Directory" class comes first and "Folder" is the fallback. If both fail, the Folder
      // result is returned.
      int result = ClassCommand(u"Directory", lpOperation, command);
      if (result) result = ClassCommand(u"Folder", lpOperation, command);
      if (result) return Fail(result, ERROR_NO_ASSOCIATION);
      command = Expand(command, file, parameters);
    } else if (IsProgramName(file, host, st)) {
      // Programs take only an empty verb, "open" or "runas", in any case. "runas" starts the
      // program exactly as "open" does.
      if (!verb.empty() && !winlayer::EqualNoCase(verb, u"open") && !winlayer::EqualNoCase(verb, u"runas"))
        return Fail(SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION);
      // The name is quoted so spaces stay inside one argument. The parameters are appended
      // unchanged.
      command = u"\"" + file + u"\"";
      if (!parameters.empty()) command += u" " + parameters;
    } else {
      const std::u16string ext = Extension(file);
      if (ext.empty()) return Fail(SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION);
      auto cls = ClassText(ext);
      int result = SE_ERR_NOASSOC;
      // The extension's class; an extension key may also carry its verbs itself.
      if (cls && !cls->empty() && !HasBadCharacter(*cls) && cls->find(u'\\') == std::u16string::npos)
        result = ClassCommand(*cls, lpOperation, command);
      // The extension key's own verbs are the fallback. If they also fail, the class's result code
      // is kept.
      if (result) result = ClassCommand(ext, lpOperation, command) == 0 ? 0 : result;
      if (result) return Fail(result, ERROR_NO_ASSOCIATION);
      command = Expand(command, file, parameters);
    }
    return Start(std::move(command), lpDirectory, nShowCmd, process);
  } catch (...) {
    return Fail(SE_ERR_OOM, ERROR_NOT_ENOUGH_MEMORY);
  }
}

}  // namespace

// The owner window is unused, and the process handle is closed inside Start.
extern "C" HINSTANCE WINAPI ShellExecuteW(HWND, LPCWSTR lpOperation, LPCWSTR lpFile, LPCWSTR lpParameters,
                                          LPCWSTR lpDirectory, INT nShowCmd) {
  return Execute(lpOperation, lpFile, lpParameters, lpDirectory, nShowCmd, nullptr);
}

// cbSize must match exactly. A mask bit outside kHandled fails with SE_ERR_NOASSOC and
// ERROR_NOT_SUPPORTED. Of the accepted bits, only SEE_MASK_NOCLOSEPROCESS changes what happens.
extern "C" BOOL WINAPI ShellExecuteExW(SHELLEXECUTEINFOW* pExecInfo) {
  if (!pExecInfo || pExecInfo->cbSize != sizeof(SHELLEXECUTEINFOW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  constexpr ULONG kHandled = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI | SEE_MASK_UNICODE |
                             SEE_MASK_NO_CONSOLE | SEE_MASK_WAITFORINPUTIDLE;
  // hProcess is cleared before any check, so it is null on every failure.
  pExecInfo->hProcess = nullptr;
  if (pExecInfo->fMask & ~kHandled) {
    pExecInfo->hInstApp = Result(SE_ERR_NOASSOC);
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  HANDLE process = nullptr;
  const bool keep = (pExecInfo->fMask & SEE_MASK_NOCLOSEPROCESS) != 0;
  const HINSTANCE result = Execute(pExecInfo->lpVerb, pExecInfo->lpFile, pExecInfo->lpParameters,
                                   pExecInfo->lpDirectory, pExecInfo->nShow, keep ? &process : nullptr);
  pExecInfo->hInstApp = result;
  if (reinterpret_cast<std::uintptr_t>(result) <= 32) return FALSE;  // the last error is set
  pExecInfo->hProcess = process;
  return TRUE;
}

// ---- Associations ----

namespace {

// The program a class's command starts: the quoted first word, else the text up to the first
// blank.
std::u16string ProgramOfCommand(const std::u16string& command) {
  std::size_t start = command.find_first_not_of(u' ');
  if (start == std::u16string::npos) return {};
  if (command[start] == u'"') {
    const std::size_t end = command.find(u'"', start + 1);
    return end == std::u16string::npos ? std::u16string() : command.substr(start + 1, end - start - 1);
  }
  const std::size_t end = command.find(u' ', start);
  return command.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
}

// Only the first language and code page pair is used, each printed as four hex digits, to name the
// FileDescription string. The text is cut at its first zero, and an empty description counts as
// missing.
std::optional<std::u16string> VersionDescription(const std::u16string& program) {
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(program.c_str(), &handle);
  if (size == 0) return std::nullopt;
  std::vector<BYTE> block(size);
  if (!GetFileVersionInfoW(program.c_str(), 0, size, block.data())) return std::nullopt;
  void* translations = nullptr;
  UINT bytes = 0;
  if (!VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &translations, &bytes) || bytes < 4)
    return std::nullopt;
  WORD pair[2] = {};
  std::memcpy(pair, translations, sizeof pair);
  WCHAR name[64] = {};
  wsprintfW(name, u"\\StringFileInfo\\%04x%04x\\FileDescription", pair[0], pair[1]);
  void* text = nullptr;
  UINT chars = 0;
  if (!VerQueryValueW(block.data(), name, &text, &chars) || chars == 0) return std::nullopt;
  std::u16string description(static_cast<const char16_t*>(text), chars);
  description.resize(winlayer::Length(description.c_str()));
  if (description.empty()) return std::nullopt;
  return description;
}

// For an extension, the class's command is tried first and then the extension's own. The program's
// file name then selects the key Applications\<name>: its REG_SZ FriendlyAppName wins, then the
// version description, and finally the bare file name. For example, "C:\Apps\x.exe" looks under
// Applications\x.exe.
std::optional<std::u16string> FriendlyAppName(const std::u16string& assoc, LPCWSTR verb) {
  std::u16string command;
  int result = SE_ERR_NOASSOC;
  if (!assoc.empty() && assoc[0] == u'.') {
    auto cls = ClassText(assoc);
    if (cls && !cls->empty() && !HasBadCharacter(*cls) && cls->find(u'\\') == std::u16string::npos)
      result = ClassCommand(*cls, verb, command);
  }
  if (result) result = ClassCommand(assoc, verb, command);
  if (result) return std::nullopt;
  const std::u16string program = ProgramOfCommand(command);
  if (program.empty()) return std::nullopt;
  const std::size_t slash = program.find_last_of(u"\\/");
  const std::u16string file = slash == std::u16string::npos ? program : program.substr(slash + 1);
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, (u"Applications\\" + file).c_str(), 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
    WCHAR name[MAX_PATH] = {};
    // The size leaves one character free in the zeroed buffer, so even a full value stays
    // terminated.
    DWORD type = 0, bytes = sizeof(name) - sizeof(WCHAR);
    const LSTATUS status = RegQueryValueExW(key, u"FriendlyAppName", nullptr, &type, reinterpret_cast<LPBYTE>(name), &bytes);
    RegCloseKey(key);
    if (status == ERROR_SUCCESS && type == REG_SZ && name[0]) return std::u16string(name);
  }
  if (auto description = VersionDescription(program)) return description;
  return file;
}

}  // namespace

// Only ASSOCSTR_FRIENDLYAPPNAME is answered. Counts include the terminator. A null pszOut gets the
// needed count with S_FALSE. A short buffer gets E_POINTER and the needed count, and is filled
// with a truncated name unless ASSOCF_NOTRUNCATE is set. For example, "Editor" needs 7, and a
// buffer of 4 receives "Edi".
extern "C" HRESULT WINAPI AssocQueryStringW(ASSOCF flags, ASSOCSTR str, LPCWSTR pszAssoc, LPCWSTR pszExtra,
                                            LPWSTR pszOut, DWORD* pcchOut) {
  try {
    if (!pszAssoc || !*pszAssoc || !pcchOut) return E_INVALIDARG;
    if (str != ASSOCSTR_FRIENDLYAPPNAME) return E_NOTIMPL;
    const auto name = FriendlyAppName(pszAssoc, pszExtra);
    if (!name) return HRESULT_FROM_WIN32(ERROR_NO_ASSOCIATION);
    const DWORD needed = static_cast<DWORD>(name->size() + 1);
    if (!pszOut) {
      *pcchOut = needed;
      return S_FALSE;
    }
    if (*pcchOut < needed) {
      if (!(flags & ASSOCF_NOTRUNCATE) && *pcchOut > 0) {
        std::memcpy(pszOut, name->data(), (*pcchOut - 1) * sizeof(WCHAR));
        pszOut[*pcchOut - 1] = 0;
      }
      *pcchOut = needed;
      return E_POINTER;
    }
    std::memcpy(pszOut, name->c_str(), needed * sizeof(WCHAR));
    *pcchOut = needed;
    return S_OK;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}
