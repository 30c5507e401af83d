// A user's environment block as a logon builds it, and starting a program as a token's user.
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <win/layer.h>
#include <win/security.h>
#include <win/windows.h>

#include "process/spawn.h"
#include "security/security_internal.h"

extern char** environ;

namespace winlayer::security {
namespace {

constexpr const WCHAR* kSystemEnvironmentKey = u"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

// Names compare without case; the first spelling of a name is kept.
struct NoCase {
  bool operator()(const std::u16string& a, const std::u16string& b) const { return CompareNoCase(a, b) < 0; }
};
using Variables = std::map<std::u16string, std::u16string, NoCase>;

void Set(Variables& vars, const std::u16string& name, const std::u16string& value) {
  auto it = vars.find(name);
  if (it != vars.end())
    it->second = value;
  else
    vars.emplace(name, value);
}

// %NAME% replaced by the block's own variables; unknown names stay as written.
std::u16string ExpandIn(const Variables& vars, std::u16string_view text) {
  std::u16string out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find(u'%', at);
    const std::size_t close = open == std::u16string_view::npos ? open : text.find(u'%', open + 1);
    if (close == std::u16string_view::npos) {
      out.append(text.substr(at));
      break;
    }
    out.append(text.substr(at, open - at));
    auto it = vars.find(std::u16string(text.substr(open + 1, close - open - 1)));
    if (it != vars.end() && close > open + 1) {
      out += it->second;
      at = close + 1;
    } else {
      out += u'%';
      at = open + 1;
    }
  }
  return out;
}

// The text values of one key, expandable ones expanded against what is there already.
void AddKeyValues(Variables& vars, HKEY root, const std::u16string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  std::vector<std::pair<std::u16string, std::pair<DWORD, std::u16string>>> values;
  for (DWORD index = 0;; ++index) {
    WCHAR name[16384];
    DWORD nameLength = 16384, type = 0, bytes = 0;
    if (RegEnumValueW(key, index, name, &nameLength, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS) break;
    if ((type != REG_SZ && type != REG_EXPAND_SZ) || nameLength == 0) continue;
    std::u16string value(bytes / sizeof(WCHAR) + 1, u'\0');
    DWORD size = static_cast<DWORD>(value.size() * sizeof(WCHAR));
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size) != ERROR_SUCCESS)
      continue;
    value.resize(Length(value.c_str()));
    values.push_back({std::u16string(name, nameLength), {type, value}});
  }
  RegCloseKey(key);
  // Plain values first, so that expandable ones can name them.
  for (const auto& [name, v] : values)
    if (v.first == REG_SZ) Set(vars, name, v.second);
  for (const auto& [name, v] : values)
    if (v.first == REG_EXPAND_SZ) Set(vars, name, ExpandIn(vars, v.second));
}

Variables UserVariables(const TokenData* token, bool inherit) {
  Variables vars;
  if (inherit) {
    for (char** e = environ; e && *e; ++e) {
      const char* eq = std::strchr(*e, '=');
      if (!eq || eq == *e) continue;
      Set(vars, FromUtf8(std::string_view(*e, eq - *e)), FromUtf8(eq + 1));
    }
  }
  // The machine's variables.
  Set(vars, u"ALLUSERSPROFILE", UserFolder(UserFolderId::ProgramData));
  Set(vars, u"COMPUTERNAME", ComputerName());
  Set(vars, u"OS", u"Windows_NT");
  Set(vars, u"Path", UserFolder(UserFolderId::System) + u";" + UserFolder(UserFolderId::Windows));
  Set(vars, u"PATHEXT", u".COM;.EXE;.BAT;.CMD");
  Set(vars, u"ProgramData", UserFolder(UserFolderId::ProgramData));
  Set(vars, u"ProgramFiles", UserFolder(UserFolderId::ProgramFiles));
  Set(vars, u"PUBLIC", UserFolder(UserFolderId::Public));
  Set(vars, u"SystemDrive", u"C:");
  Set(vars, u"SystemRoot", UserFolder(UserFolderId::Windows));
  Set(vars, u"windir", UserFolder(UserFolderId::Windows));
  AddKeyValues(vars, HKEY_LOCAL_MACHINE, kSystemEnvironmentKey);
  if (!token) return vars;
  // The user's own: the profile's folders, then the "Environment" key of the user's hive.
  const std::u16string& user = token->user;
  const std::u16string profile = UserFolder(UserFolderId::Profile, user);
  Set(vars, u"APPDATA", UserFolder(UserFolderId::AppData, user));
  Set(vars, u"HOMEDRIVE", profile.substr(0, 2));
  Set(vars, u"HOMEPATH", profile.substr(2));
  Set(vars, u"LOCALAPPDATA", UserFolder(UserFolderId::LocalAppData, user));
  Set(vars, u"TEMP", UserFolder(UserFolderId::Temp, user));
  Set(vars, u"TMP", UserFolder(UserFolderId::Temp, user));
  Set(vars, u"USERDOMAIN", ComputerName());
  Set(vars, u"USERNAME", user);
  Set(vars, u"USERPROFILE", profile);
  if (LoadUserHive(user)) AddKeyValues(vars, HKEY_USERS, UserSid(user) + u"\\Environment");
  return vars;
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

}  // namespace
}  // namespace winlayer::security

using namespace winlayer::security;

extern "C" {

BOOL WINAPI CreateEnvironmentBlock(LPVOID* lpEnvironment, HANDLE hToken, BOOL bInherit) {
  if (!lpEnvironment) return Fail(ERROR_INVALID_PARAMETER);
  *lpEnvironment = nullptr;
  std::shared_ptr<TokenData> token;
  if (hToken) {
    token = TokenOf(hToken, TOKEN_QUERY);
    if (!token) return FALSE;
  }
  try {
    const Variables vars = UserVariables(token.get(), bInherit != FALSE);
    std::u16string block;
    for (const auto& [name, value] : vars) {
      block += name;
      block += u'=';
      block += value;
      block += u'\0';
    }
    block += u'\0';
    if (vars.empty()) block += u'\0';
    auto* out = static_cast<WCHAR*>(std::malloc(block.size() * sizeof(WCHAR)));
    if (!out) return Fail(ERROR_NOT_ENOUGH_MEMORY);
    std::memcpy(out, block.data(), block.size() * sizeof(WCHAR));
    *lpEnvironment = out;
    return TRUE;
  } catch (...) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
}

BOOL WINAPI DestroyEnvironmentBlock(LPVOID lpEnvironment) {
  if (!lpEnvironment) return Fail(ERROR_INVALID_PARAMETER);
  std::free(lpEnvironment);
  return TRUE;
}

BOOL WINAPI CreateProcessWithTokenW(HANDLE hToken, DWORD dwLogonFlags, LPCWSTR lpApplicationName,
                                    LPWSTR lpCommandLine, DWORD dwCreationFlags, LPVOID lpEnvironment,
                                    LPCWSTR lpCurrentDirectory, LPSTARTUPINFOW lpStartupInfo,
                                    LPPROCESS_INFORMATION lpProcessInformation) {
  if (!lpStartupInfo || !lpProcessInformation || (!lpApplicationName && !lpCommandLine) ||
      (dwLogonFlags & ~(LOGON_WITH_PROFILE | LOGON_NETCREDENTIALS_ONLY)))
    return Fail(ERROR_INVALID_PARAMETER);
  auto token = TokenOf(hToken, TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_ASSIGN_PRIMARY);
  if (!token) return FALSE;
  if (token->type != TokenPrimary) return Fail(ERROR_BAD_TOKEN_TYPE);
  if (!HasEnabledPrivilege(*ProcessToken(), kImpersonatePrivilege)) return Fail(ERROR_PRIVILEGE_NOT_HELD);
  if (dwCreationFlags & (CREATE_SUSPENDED | DEBUG_PROCESS | DEBUG_ONLY_THIS_PROCESS)) return Fail(ERROR_NOT_SUPPORTED);
  try {
    if ((dwLogonFlags & LOGON_WITH_PROFILE) && !winlayer::LoadUserHive(token->user)) return Fail(ERROR_NO_SUCH_USER);
    // Without a block the child gets its user's own environment, not the caller's.
    std::u16string ownBlock;
    winlayer::process::SpawnRequest request;
    request.environment = lpEnvironment;
    request.flags = dwCreationFlags;
    if (!lpEnvironment) {
      for (const auto& [name, value] : UserVariables(token.get(), false)) ownBlock += name + u"=" + value + u'\0';
      ownBlock += u'\0';
      request.environment = ownBlock.c_str();
      request.flags |= CREATE_UNICODE_ENVIRONMENT;
    }
    request.applicationName = lpApplicationName && *lpApplicationName ? lpApplicationName : nullptr;
    request.commandLine = lpCommandLine;
    request.currentDirectory = lpCurrentDirectory;
    request.showWindow = (lpStartupInfo->dwFlags & STARTF_USESHOWWINDOW) ? lpStartupInfo->wShowWindow : -1;
    if (lpStartupInfo->lpDesktop && *lpStartupInfo->lpDesktop)
      request.desktop = std::u16string(lpStartupInfo->lpDesktop, winlayer::Length(lpStartupInfo->lpDesktop));
    request.user = token->user;
    if (!winlayer::process::Spawn(request, lpProcessInformation)) return FALSE;
    const WCHAR* shown = lpCommandLine ? lpCommandLine : lpApplicationName;
    winlayer::process::LogStart("token", lpProcessInformation->dwProcessId, token->user,
                                {shown, winlayer::Length(shown)});
    return TRUE;
  } catch (...) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
}

}  // extern "C"
