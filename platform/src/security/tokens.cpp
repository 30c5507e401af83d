// Access tokens of the layer's user model: the process token stands for the process's user,
// a thread that impersonates carries a token of its own, and the groups and privileges follow
// from the user's membership of the built-in Administrators group, which is machine state.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <win/administrators.h>
#include <win/layer.h>
#include <win/security.h>
#include <win/windows.h>

#include "base/handles.h"
#include "security/security_internal.h"

namespace winlayer::security {
namespace {

const HANDLE kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));
const HANDLE kCurrentThread = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2));

// Where the machine keeps the members of Administrators: one value per member, named by its
// SID, holding the user name.
constexpr const WCHAR* kAdministratorsKey = u"SAM\\Builtin\\Administrators";

class TokenObject : public KernelObject {
 public:
  TokenObject(std::shared_ptr<TokenData> data, DWORD access) : data_(std::move(data)), access_(access) {}
  ObjectKind Kind() const override { return ObjectKind::Other; }
  const std::shared_ptr<TokenData>& data() const { return data_; }
  DWORD access() const { return access_; }

 private:
  std::shared_ptr<TokenData> data_;
  DWORD access_;
};

DWORD MapTokenAccess(DWORD desired) {
  if (desired & (GENERIC_ALL | MAXIMUM_ALLOWED)) return TOKEN_ALL_ACCESS;
  DWORD access = desired & (TOKEN_ALL_ACCESS);
  if (desired & GENERIC_READ) access |= TOKEN_READ;
  if (desired & GENERIC_WRITE) access |= STANDARD_RIGHTS_WRITE | TOKEN_ADJUST_PRIVILEGES | TOKEN_ADJUST_GROUPS | TOKEN_ADJUST_DEFAULT;
  if (desired & GENERIC_EXECUTE) access |= STANDARD_RIGHTS_EXECUTE | TOKEN_IMPERSONATE;
  return access;
}

// Parses "S-1-<authority>-<rid>...": false on anything else.
bool ParseSid(std::u16string_view text, std::vector<BYTE>& out) {
  if (text.size() < 4 || (text[0] != u'S' && text[0] != u's') || text[1] != u'-') return false;
  std::vector<unsigned long long> parts;
  std::size_t at = 2;
  while (at <= text.size()) {
    std::size_t end = text.find(u'-', at);
    if (end == std::u16string_view::npos) end = text.size();
    if (end == at || end - at > 20) return false;
    unsigned long long value = 0;
    for (std::size_t i = at; i < end; ++i) {
      if (text[i] < u'0' || text[i] > u'9') return false;
      value = value * 10 + (text[i] - u'0');
      if (value > 0xFFFFFFFFFFFFull) return false;
    }
    parts.push_back(value);
    at = end + 1;
  }
  if (parts.size() < 2 || parts[0] != 1 || parts.size() - 2 > SID_MAX_SUB_AUTHORITIES) return false;
  out.assign(8 + 4 * (parts.size() - 2), 0);
  out[0] = SID_REVISION;
  out[1] = static_cast<BYTE>(parts.size() - 2);
  for (int i = 0; i < 6; ++i) out[2 + i] = static_cast<BYTE>(parts[1] >> (8 * (5 - i)));
  for (std::size_t i = 2; i < parts.size(); ++i) {
    if (parts[i] > 0xFFFFFFFFull) return false;
    const auto rid = static_cast<DWORD>(parts[i]);
    std::memcpy(&out[8 + 4 * (i - 2)], &rid, 4);
  }
  return true;
}

std::u16string SidText(const BYTE* sid) {
  unsigned long long authority = 0;
  for (int i = 0; i < 6; ++i) authority = (authority << 8) | sid[2 + i];
  std::string text = "S-" + std::to_string(sid[0]) + "-" + std::to_string(authority);
  for (int i = 0; i < sid[1]; ++i) {
    DWORD rid;
    std::memcpy(&rid, sid + 8 + 4 * i, 4);
    text += "-" + std::to_string(rid);
  }
  return FromUtf8(text);
}

bool ValidSid(const void* sid) {
  if (!sid) return false;
  const auto* b = static_cast<const BYTE*>(sid);
  return b[0] == SID_REVISION && b[1] <= SID_MAX_SUB_AUTHORITIES;
}

std::size_t SidLength(const void* sid) { return 8 + 4 * static_cast<const BYTE*>(sid)[1]; }

bool SameSid(const std::vector<BYTE>& a, const void* b) {
  return ValidSid(b) && a.size() == SidLength(b) && std::memcmp(a.data(), b, a.size()) == 0;
}

struct PrivilegeName {
  const WCHAR* name;
  DWORD id;
};
constexpr PrivilegeName kPrivileges[] = {
    {u"SeCreateTokenPrivilege", 2},          {u"SeAssignPrimaryTokenPrivilege", 3},
    {u"SeLockMemoryPrivilege", 4},           {u"SeIncreaseQuotaPrivilege", 5},
    {u"SeMachineAccountPrivilege", 6},       {u"SeTcbPrivilege", 7},
    {u"SeSecurityPrivilege", 8},             {u"SeTakeOwnershipPrivilege", 9},
    {u"SeLoadDriverPrivilege", 10},          {u"SeSystemProfilePrivilege", 11},
    {u"SeSystemtimePrivilege", 12},          {u"SeProfileSingleProcessPrivilege", 13},
    {u"SeIncreaseBasePriorityPrivilege", 14}, {u"SeCreatePagefilePrivilege", 15},
    {u"SeCreatePermanentPrivilege", 16},     {u"SeBackupPrivilege", 17},
    {u"SeRestorePrivilege", 18},             {u"SeShutdownPrivilege", 19},
    {u"SeDebugPrivilege", 20},               {u"SeAuditPrivilege", 21},
    {u"SeSystemEnvironmentPrivilege", 22},   {u"SeChangeNotifyPrivilege", 23},
    {u"SeRemoteShutdownPrivilege", 24},      {u"SeUndockPrivilege", 25},
    {u"SeSyncAgentPrivilege", 26},           {u"SeEnableDelegationPrivilege", 27},
    {u"SeManageVolumePrivilege", 28},        {u"SeImpersonatePrivilege", 29},
    {u"SeCreateGlobalPrivilege", 30},        {u"SeTrustedCredManAccessPrivilege", 31},
    {u"SeRelabelPrivilege", 32},             {u"SeIncreaseWorkingSetPrivilege", 33},
    {u"SeTimeZonePrivilege", 34},            {u"SeCreateSymbolicLinkPrivilege", 35},
    {u"SeDelegateSessionUserImpersonatePrivilege", 36},
};

constexpr DWORD kChangeNotifyPrivilege = 23;

// What a logon gives a standard user, and what an administrator gets on top, as a Windows
// workstation grants them; the third field marks those enabled from the start.
struct Grant {
  DWORD id;
  bool enabled;
};
constexpr Grant kUserPrivileges[] = {{19, false}, {23, true}, {25, false}, {33, false}, {34, false}};
constexpr Grant kAdministratorPrivileges[] = {{5, false},  {8, false},  {9, false},  {10, false}, {11, false},
                                              {12, false}, {13, false}, {14, false}, {15, false}, {17, false},
                                              {18, false}, {20, false}, {22, false}, {24, false}, {28, false},
                                              {29, true},  {30, true},  {35, false}};

std::shared_ptr<TokenData> MakeToken(const std::u16string& user, DWORD session) {
  auto token = std::make_shared<TokenData>();
  token->user = user;
  if (!ParseSid(UserSid(user), token->userSid)) token->userSid = MakeSid(SECURITY_NT_AUTHORITY, {21, 0});
  token->session = session;
  token->type = TokenPrimary;
  token->administrator = IsUserAdministrator(user);
  constexpr DWORD kOn = SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_ENABLED;
  token->groups.push_back({MakeSid(SECURITY_WORLD_SID_AUTHORITY, {SECURITY_WORLD_RID}), kOn});
  if (token->administrator)
    token->groups.push_back(
        {MakeSid(SECURITY_NT_AUTHORITY, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS}), kOn | SE_GROUP_OWNER});
  token->groups.push_back({MakeSid(SECURITY_NT_AUTHORITY, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS}), kOn});
  token->groups.push_back({MakeSid(SECURITY_NT_AUTHORITY, {SECURITY_INTERACTIVE_RID}), kOn});
  token->groups.push_back({MakeSid(SECURITY_NT_AUTHORITY, {SECURITY_AUTHENTICATED_USER_RID}), kOn});
  auto grant = [&](const Grant& g) {
    token->privileges.push_back({g.id, g.enabled ? SE_PRIVILEGE_ENABLED | SE_PRIVILEGE_ENABLED_BY_DEFAULT : 0u});
  };
  for (const auto& g : kUserPrivileges) grant(g);
  if (token->administrator)
    for (const auto& g : kAdministratorPrivileges) grant(g);
  std::sort(token->privileges.begin(), token->privileges.end(),
            [](const Privilege& a, const Privilege& b) { return a.id < b.id; });
  return token;
}

std::shared_ptr<TokenData> CopyToken(TokenData& from) {
  auto copy = std::make_shared<TokenData>();
  std::lock_guard guard(from.lock);
  copy->user = from.user;
  copy->userSid = from.userSid;
  copy->session = from.session;
  copy->type = from.type;
  copy->level = from.level;
  copy->groups = from.groups;
  copy->privileges = from.privileges;
  copy->administrator = from.administrator;
  return copy;
}

// The process token, made on first use for the process's user; a new state root, another
// $WINLAYER_USER or a change of the user's membership of Administrators makes a new one.
struct ProcessTokenState {
  std::mutex lock;
  std::shared_ptr<TokenData> token;
  std::string root;
};

ProcessTokenState& ProcessState() {
  static auto* state = new ProcessTokenState;
  return *state;
}

}  // namespace

std::shared_ptr<TokenData> ProcessToken() {
  auto& state = ProcessState();
  const std::u16string user = CurrentUserName();
  const std::string root = StateRoot();
  // A change of membership reaches the process as a new logon would bring it, so that tests
  // can make the process's user an administrator and back.
  const bool administrator = IsUserAdministrator(user);
  std::lock_guard guard(state.lock);
  if (!state.token || state.token->user != user || state.root != root || state.token->administrator != administrator) {
    state.token = MakeToken(user, ProcessSession());
    state.root = root;
  }
  return state.token;
}

namespace {

thread_local std::shared_ptr<TokenData> tImpersonation;

HANDLE NewTokenHandle(std::shared_ptr<TokenData> data, DWORD access) {
  return InsertHandle(std::make_shared<TokenObject>(std::move(data), MapTokenAccess(access)));
}

template <class F>
BOOL Guard(F&& body) {
  try {
    return body();
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

}  // namespace

DWORD ProcessSession() {
  if (const char* text = std::getenv("WINLAYER_SESSION_ID")) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (end != text && *end == '\0' && value <= 0xFFFF) return static_cast<DWORD>(value);
  }
  return 1;
}

std::shared_ptr<TokenData> TokenOf(HANDLE token, DWORD rights) {
  auto object = std::dynamic_pointer_cast<TokenObject>(LookupHandle(token));
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if ((object->access() & rights) != rights) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return object->data();
}

std::shared_ptr<TokenData> EffectiveToken() { return tImpersonation ? tImpersonation : ProcessToken(); }

bool HasEnabledPrivilege(TokenData& token, DWORD privilegeId) {
  std::lock_guard guard(token.lock);
  for (const auto& p : token.privileges)
    if (p.id == privilegeId) return (p.attributes & SE_PRIVILEGE_ENABLED) != 0;
  return false;
}

}  // namespace winlayer::security

namespace winlayer {

bool SetUserAdministrator(std::u16string_view userName, bool administrator) {
  if (userName.empty()) return false;
  try {
    const std::u16string sid = UserSid(userName);
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, security::kAdministratorsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
      return false;
    LSTATUS rc;
    if (administrator) {
      const std::u16string name(userName);
      rc = RegSetValueExW(key, sid.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                          static_cast<DWORD>((name.size() + 1) * sizeof(WCHAR)));
    } else {
      rc = RegDeleteValueW(key, sid.c_str());
      if (rc == ERROR_FILE_NOT_FOUND) rc = ERROR_SUCCESS;
    }
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
  } catch (...) {
    return false;
  }
}

bool IsUserAdministrator(std::u16string_view userName) {
  if (userName.empty()) return false;
  try {
    const std::u16string sid = UserSid(userName);
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, security::kAdministratorsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    DWORD type = 0;
    const bool member = RegQueryValueExW(key, sid.c_str(), nullptr, &type, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(key);
    return member;
  } catch (...) {
    return false;
  }
}

std::vector<std::u16string> MachineAdministrators() {
  std::vector<std::u16string> names;
  try {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, security::kAdministratorsKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
      return names;
    std::vector<WCHAR> sid(REG_MAX_VALUE_NAME_CHARS + 1);
    for (DWORD i = 0;; ++i) {
      DWORD sidChars = static_cast<DWORD>(sid.size());
      DWORD type = 0, bytes = 0;
      LSTATUS rc = RegEnumValueW(key, i, sid.data(), &sidChars, nullptr, &type, nullptr, &bytes);
      if (rc == ERROR_NO_MORE_ITEMS) break;
      if (rc != ERROR_SUCCESS || type != REG_SZ) continue;
      std::vector<WCHAR> name(bytes / sizeof(WCHAR) + 1, u'\0');
      DWORD size = bytes;
      if (RegQueryValueExW(key, sid.data(), nullptr, &type, reinterpret_cast<BYTE*>(name.data()), &size) !=
          ERROR_SUCCESS)
        continue;
      // A member stands by its SID; a name stored for another user's SID is not that member's.
      std::u16string member(name.data());
      if (!member.empty() && UserSid(member) == std::u16string(sid.data(), sidChars)) names.push_back(std::move(member));
    }
    RegCloseKey(key);
  } catch (...) {
    names.clear();
  }
  return names;
}

HANDLE LogOnUser(std::u16string_view userName, DWORD sessionId) {
  if (userName.empty() || userName.find_first_of(u"\\/:") != std::u16string_view::npos) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  try {
    const std::u16string user(userName);
    if (!LoadUserHive(user)) {
      SetLastError(ERROR_NO_SUCH_USER);
      return nullptr;
    }
    return security::NewTokenHandle(security::MakeToken(user, sessionId), TOKEN_ALL_ACCESS);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

std::u16string EffectiveUserName() {
  if (security::tImpersonation) return security::tImpersonation->user;
  return CurrentUserName();
}

}  // namespace winlayer

using namespace winlayer::security;

extern "C" {

BOOL WINAPI AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY pIdentifierAuthority, BYTE nSubAuthorityCount,
                                     DWORD nSubAuthority0, DWORD nSubAuthority1, DWORD nSubAuthority2,
                                     DWORD nSubAuthority3, DWORD nSubAuthority4, DWORD nSubAuthority5,
                                     DWORD nSubAuthority6, DWORD nSubAuthority7, PSID* pSid) {
  if (!pIdentifierAuthority || !pSid || nSubAuthorityCount > 8) return Fail(ERROR_INVALID_PARAMETER);
  const DWORD rids[8] = {nSubAuthority0, nSubAuthority1, nSubAuthority2, nSubAuthority3,
                         nSubAuthority4, nSubAuthority5, nSubAuthority6, nSubAuthority7};
  auto* sid = static_cast<BYTE*>(std::calloc(1, 8 + 4 * nSubAuthorityCount));
  if (!sid) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  sid[0] = SID_REVISION;
  sid[1] = nSubAuthorityCount;
  std::memcpy(sid + 2, pIdentifierAuthority->Value, 6);
  std::memcpy(sid + 8, rids, 4 * nSubAuthorityCount);
  *pSid = sid;
  return TRUE;
}

PVOID WINAPI FreeSid(PSID pSid) {
  std::free(pSid);
  return nullptr;
}

BOOL WINAPI IsValidSid(PSID pSid) { return ValidSid(pSid) ? TRUE : FALSE; }

DWORD WINAPI GetLengthSid(PSID pSid) { return ValidSid(pSid) ? static_cast<DWORD>(SidLength(pSid)) : 0; }

BOOL WINAPI EqualSid(PSID pSid1, PSID pSid2) {
  if (!ValidSid(pSid1) || !ValidSid(pSid2)) return Fail(ERROR_INVALID_SID);
  SetLastError(ERROR_SUCCESS);
  return SidLength(pSid1) == SidLength(pSid2) && std::memcmp(pSid1, pSid2, SidLength(pSid1)) == 0;
}

BOOL WINAPI CopySid(DWORD nDestinationSidLength, PSID pDestinationSid, PSID pSourceSid) {
  if (!ValidSid(pSourceSid)) return Fail(ERROR_INVALID_SID);
  if (!pDestinationSid || nDestinationSidLength < SidLength(pSourceSid)) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(pDestinationSid, pSourceSid, SidLength(pSourceSid));
  return TRUE;
}

BOOL WINAPI ConvertSidToStringSidW(PSID Sid, LPWSTR* StringSid) {
  if (!StringSid) return Fail(ERROR_INVALID_PARAMETER);
  if (!ValidSid(Sid)) return Fail(ERROR_INVALID_SID);
  return Guard([&] {
    const std::u16string text = SidText(static_cast<const BYTE*>(Sid));
    auto* out = static_cast<LPWSTR>(LocalAlloc(LMEM_FIXED, (text.size() + 1) * sizeof(WCHAR)));
    if (!out) return Fail(ERROR_NOT_ENOUGH_MEMORY);
    std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    *StringSid = out;
    return TRUE;
  });
}

BOOL WINAPI ConvertStringSidToSidW(LPCWSTR StringSid, PSID* Sid) {
  if (!StringSid || !Sid) return Fail(ERROR_INVALID_PARAMETER);
  return Guard([&] {
    std::vector<BYTE> bytes;
    if (!ParseSid({StringSid, winlayer::Length(StringSid)}, bytes)) return Fail(ERROR_INVALID_SID);
    void* out = LocalAlloc(LMEM_FIXED, bytes.size());
    if (!out) return Fail(ERROR_NOT_ENOUGH_MEMORY);
    std::memcpy(out, bytes.data(), bytes.size());
    *Sid = out;
    return TRUE;
  });
}

BOOL WINAPI LookupPrivilegeValueW(LPCWSTR lpSystemName, LPCWSTR lpName, PLUID lpLuid) {
  if (!lpName || !lpLuid) return Fail(ERROR_INVALID_PARAMETER);
  if (lpSystemName && *lpSystemName) return Fail(ERROR_NOT_SUPPORTED);  // no remote machines
  for (const auto& p : kPrivileges) {
    if (winlayer::EqualNoCase(p.name, {lpName, winlayer::Length(lpName)})) {
      *lpLuid = LUID{p.id, 0};
      return TRUE;
    }
  }
  return Fail(ERROR_NO_SUCH_PRIVILEGE);
}

BOOL WINAPI AdjustTokenPrivileges(HANDLE TokenHandle, BOOL DisableAllPrivileges, PTOKEN_PRIVILEGES NewState,
                                  DWORD BufferLength, PTOKEN_PRIVILEGES PreviousState, PDWORD ReturnLength) {
  auto token = TokenOf(TokenHandle, TOKEN_ADJUST_PRIVILEGES | (PreviousState ? TOKEN_QUERY : 0));
  if (!token) return FALSE;
  if (!DisableAllPrivileges && !NewState) return Fail(ERROR_INVALID_PARAMETER);
  if (PreviousState && !ReturnLength) return Fail(ERROR_INVALID_PARAMETER);
  return Guard([&] {
    std::lock_guard guard(token->lock);
    // Work out every change before making any, so that a short buffer changes nothing.
    std::vector<Privilege> next = token->privileges;
    std::vector<Privilege> previous;
    bool allAssigned = true;
    auto change = [&](Privilege& p, DWORD attributes) {
      if ((p.attributes & SE_PRIVILEGE_ENABLED) == (attributes & SE_PRIVILEGE_ENABLED)) return;
      if (std::none_of(previous.begin(), previous.end(), [&](const Privilege& q) { return q.id == p.id; }))
        previous.push_back(p);
      p.attributes = (p.attributes & ~SE_PRIVILEGE_ENABLED) | (attributes & SE_PRIVILEGE_ENABLED);
    };
    if (DisableAllPrivileges) {
      for (auto& p : next) change(p, 0);
    } else {
      for (DWORD i = 0; i < NewState->PrivilegeCount; ++i) {
        const LUID_AND_ATTRIBUTES& want = NewState->Privileges[i];
        auto it = std::find_if(next.begin(), next.end(), [&](const Privilege& p) {
          return want.Luid.HighPart == 0 && p.id == want.Luid.LowPart;
        });
        if (it == next.end()) {
          allAssigned = false;
          continue;
        }
        if (want.Attributes & SE_PRIVILEGE_REMOVED) {
          if (std::none_of(previous.begin(), previous.end(), [&](const Privilege& q) { return q.id == it->id; }))
            previous.push_back(*it);
          next.erase(it);
          continue;
        }
        change(*it, want.Attributes);
      }
    }
    if (PreviousState) {
      const DWORD needed = static_cast<DWORD>(sizeof(DWORD) + std::max<std::size_t>(previous.size(), 1) *
                                                                   sizeof(LUID_AND_ATTRIBUTES));
      *ReturnLength = needed;
      if (BufferLength < needed) return Fail(ERROR_INSUFFICIENT_BUFFER);
      PreviousState->PrivilegeCount = static_cast<DWORD>(previous.size());
      for (std::size_t i = 0; i < previous.size(); ++i)
        PreviousState->Privileges[i] = LUID_AND_ATTRIBUTES{LUID{previous[i].id, 0}, previous[i].attributes};
    }
    token->privileges = std::move(next);
    SetLastError(allAssigned ? ERROR_SUCCESS : ERROR_NOT_ALL_ASSIGNED);
    return TRUE;
  });
}

BOOL WINAPI OpenProcessToken(HANDLE ProcessHandle, DWORD DesiredAccess, PHANDLE TokenHandle) {
  if (!TokenHandle) return Fail(ERROR_INVALID_PARAMETER);
  *TokenHandle = nullptr;
  // Other processes' tokens are theirs: only the caller's own can be opened here.
  if (ProcessHandle != kCurrentProcess && GetProcessId(ProcessHandle) != GetCurrentProcessId())
    return Fail(ProcessHandle ? ERROR_ACCESS_DENIED : ERROR_INVALID_HANDLE);
  return Guard([&] {
    *TokenHandle = NewTokenHandle(ProcessToken(), DesiredAccess);
    return TRUE;
  });
}

BOOL WINAPI OpenThreadToken(HANDLE ThreadHandle, DWORD DesiredAccess, BOOL OpenAsSelf, PHANDLE TokenHandle) {
  (void)OpenAsSelf;  // the check of the caller's rights to the token is the same either way here
  if (!TokenHandle) return Fail(ERROR_INVALID_PARAMETER);
  *TokenHandle = nullptr;
  if (ThreadHandle != kCurrentThread) return Fail(ERROR_INVALID_HANDLE);
  if (!tImpersonation) return Fail(ERROR_NO_TOKEN);
  return Guard([&] {
    *TokenHandle = NewTokenHandle(tImpersonation, DesiredAccess);
    return TRUE;
  });
}

BOOL WINAPI DuplicateTokenEx(HANDLE hExistingToken, DWORD dwDesiredAccess, LPSECURITY_ATTRIBUTES lpTokenAttributes,
                             SECURITY_IMPERSONATION_LEVEL ImpersonationLevel, TOKEN_TYPE TokenType,
                             PHANDLE phNewToken) {
  (void)lpTokenAttributes;  // the handle is never inherited by a child here
  if (!phNewToken || ImpersonationLevel < SecurityAnonymous || ImpersonationLevel > SecurityDelegation ||
      (TokenType != TokenPrimary && TokenType != TokenImpersonation))
    return Fail(ERROR_INVALID_PARAMETER);
  auto object = std::dynamic_pointer_cast<TokenObject>(winlayer::LookupHandle(hExistingToken));
  if (!object) return Fail(ERROR_INVALID_HANDLE);
  if (!(object->access() & TOKEN_DUPLICATE)) return Fail(ERROR_ACCESS_DENIED);
  const auto& existing = object->data();
  // An impersonation token below impersonation level cannot become a primary one or rise.
  if (existing->type == TokenImpersonation && ImpersonationLevel > existing->level)
    return Fail(ERROR_BAD_IMPERSONATION_LEVEL);
  if (existing->type == TokenImpersonation && TokenType == TokenPrimary && existing->level < SecurityImpersonation)
    return Fail(ERROR_BAD_IMPERSONATION_LEVEL);
  return Guard([&] {
    auto copy = CopyToken(*existing);
    copy->type = TokenType;
    copy->level = ImpersonationLevel;
    *phNewToken = NewTokenHandle(std::move(copy), dwDesiredAccess ? dwDesiredAccess : object->access());
    return TRUE;
  });
}

BOOL WINAPI GetTokenInformation(HANDLE TokenHandle, TOKEN_INFORMATION_CLASS TokenInformationClass,
                                LPVOID TokenInformation, DWORD TokenInformationLength, PDWORD ReturnLength) {
  auto token = TokenOf(TokenHandle, TokenInformationClass == TokenSource ? TOKEN_QUERY_SOURCE : TOKEN_QUERY);
  if (!token) return FALSE;
  if (!ReturnLength) return Fail(ERROR_NOACCESS);
  return Guard([&] {
    std::lock_guard guard(token->lock);
    auto* out = static_cast<BYTE*>(TokenInformation);
    auto fixed = [&](DWORD value) {
      *ReturnLength = sizeof(DWORD);
      if (!out || TokenInformationLength < sizeof(DWORD)) return Fail(ERROR_INSUFFICIENT_BUFFER);
      std::memcpy(out, &value, sizeof value);
      return TRUE;
    };
    // Records with SIDs: the fixed part, then the SIDs it points to, inside the caller's buffer.
    auto withSids = [&](std::size_t head, const std::vector<const Group*>& groups, bool counted) {
      std::size_t needed = head + groups.size() * sizeof(SID_AND_ATTRIBUTES);
      for (const Group* g : groups) needed += g->sid.size();
      *ReturnLength = static_cast<DWORD>(needed);
      if (!out || TokenInformationLength < needed) return Fail(ERROR_INSUFFICIENT_BUFFER);
      std::memset(out, 0, needed);
      if (counted) {
        const DWORD count = static_cast<DWORD>(groups.size());
        std::memcpy(out, &count, sizeof count);
      }
      auto* entries = reinterpret_cast<SID_AND_ATTRIBUTES*>(out + head);
      BYTE* sids = out + head + groups.size() * sizeof(SID_AND_ATTRIBUTES);
      for (std::size_t i = 0; i < groups.size(); ++i) {
        std::memcpy(sids, groups[i]->sid.data(), groups[i]->sid.size());
        entries[i].Sid = sids;
        entries[i].Attributes = groups[i]->attributes;
        sids += groups[i]->sid.size();
      }
      return TRUE;
    };
    switch (TokenInformationClass) {
      case TokenUser: {
        const Group user{token->userSid, 0};
        return withSids(0, {&user}, false);
      }
      case TokenGroups: {
        std::vector<const Group*> groups;
        for (const auto& g : token->groups) groups.push_back(&g);
        return withSids(offsetof(TOKEN_GROUPS, Groups), groups, true);
      }
      case TokenPrivileges: {
        const std::size_t needed = sizeof(DWORD) + token->privileges.size() * sizeof(LUID_AND_ATTRIBUTES);
        *ReturnLength = static_cast<DWORD>(needed);
        if (!out || TokenInformationLength < needed) return Fail(ERROR_INSUFFICIENT_BUFFER);
        auto* privileges = reinterpret_cast<TOKEN_PRIVILEGES*>(out);
        privileges->PrivilegeCount = static_cast<DWORD>(token->privileges.size());
        for (std::size_t i = 0; i < token->privileges.size(); ++i)
          privileges->Privileges[i] = {LUID{token->privileges[i].id, 0}, token->privileges[i].attributes};
        return TRUE;
      }
      case TokenType:
        return fixed(static_cast<DWORD>(token->type));
      case TokenImpersonationLevel:
        if (token->type != TokenImpersonation) return Fail(ERROR_INVALID_PARAMETER);
        return fixed(static_cast<DWORD>(token->level));
      case TokenSessionId:
        return fixed(token->session);
      case TokenElevation:
      case TokenElevationType: {
        bool admin = false, denied = false;
        for (const auto& g : token->groups) {
          if (g.sid == MakeSid(SECURITY_NT_AUTHORITY, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS})) {
            admin = (g.attributes & SE_GROUP_ENABLED) != 0;
            denied = (g.attributes & SE_GROUP_USE_FOR_DENY_ONLY) != 0;
          }
        }
        if (TokenInformationClass == TokenElevation) return fixed(admin ? 1u : 0u);
        return fixed(static_cast<DWORD>(admin ? TokenElevationTypeFull
                                              : denied ? TokenElevationTypeLimited : TokenElevationTypeDefault));
      }
      default:
        return Fail(TokenInformationClass >= TokenUser && TokenInformationClass <= TokenElevation ? ERROR_NOT_SUPPORTED
                                                                                                   : ERROR_INVALID_PARAMETER);
    }
  });
}

BOOL WINAPI CreateRestrictedToken(HANDLE ExistingTokenHandle, DWORD Flags, DWORD DisableSidCount,
                                  PSID_AND_ATTRIBUTES SidsToDisable, DWORD DeletePrivilegeCount,
                                  PLUID_AND_ATTRIBUTES PrivilegesToDelete, DWORD RestrictedSidCount,
                                  PSID_AND_ATTRIBUTES SidsToRestrict, PHANDLE NewTokenHandle) {
  (void)SidsToRestrict;
  if (!NewTokenHandle || (DisableSidCount && !SidsToDisable) || (DeletePrivilegeCount && !PrivilegesToDelete))
    return Fail(ERROR_INVALID_PARAMETER);
  if (RestrictedSidCount) return Fail(ERROR_NOT_SUPPORTED);
  auto object = std::dynamic_pointer_cast<TokenObject>(winlayer::LookupHandle(ExistingTokenHandle));
  if (!object) return Fail(ERROR_INVALID_HANDLE);
  if (!(object->access() & TOKEN_DUPLICATE)) return Fail(ERROR_ACCESS_DENIED);
  return Guard([&] {
    auto copy = CopyToken(*object->data());
    for (DWORD i = 0; i < DisableSidCount; ++i) {
      if (!ValidSid(SidsToDisable[i].Sid)) return Fail(ERROR_INVALID_SID);
      for (auto& g : copy->groups)
        if (SameSid(g.sid, SidsToDisable[i].Sid))
          g.attributes = (g.attributes & ~(SE_GROUP_ENABLED | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_OWNER)) |
                         SE_GROUP_USE_FOR_DENY_ONLY;
    }
    std::erase_if(copy->privileges, [&](const Privilege& p) {
      if (Flags & DISABLE_MAX_PRIVILEGE) return p.id != kChangeNotifyPrivilege;
      for (DWORD i = 0; i < DeletePrivilegeCount; ++i)
        if (PrivilegesToDelete[i].Luid.HighPart == 0 && PrivilegesToDelete[i].Luid.LowPart == p.id) return true;
      return false;
    });
    *NewTokenHandle = winlayer::security::NewTokenHandle(std::move(copy), object->access());
    return TRUE;
  });
}

BOOL WINAPI CheckTokenMembership(HANDLE TokenHandle, PSID SidToCheck, PBOOL IsMember) {
  if (!IsMember || !ValidSid(SidToCheck)) return Fail(ERROR_INVALID_PARAMETER);
  std::shared_ptr<TokenData> token;
  if (TokenHandle) {
    token = TokenOf(TokenHandle, TOKEN_QUERY);
    if (!token) return FALSE;
    // A handle given here must be an impersonation token, as the access check needs one.
    if (token->type != TokenImpersonation) return Fail(ERROR_NO_IMPERSONATION_TOKEN);
  } else {
    token = EffectiveToken();
  }
  std::lock_guard guard(token->lock);
  *IsMember = SameSid(token->userSid, SidToCheck);
  for (const auto& g : token->groups)
    if ((g.attributes & SE_GROUP_ENABLED) && !(g.attributes & SE_GROUP_USE_FOR_DENY_ONLY) && SameSid(g.sid, SidToCheck))
      *IsMember = TRUE;
  return TRUE;
}

BOOL WINAPI ImpersonateLoggedOnUser(HANDLE hToken) {
  auto object = std::dynamic_pointer_cast<TokenObject>(winlayer::LookupHandle(hToken));
  if (!object) return Fail(ERROR_INVALID_HANDLE);
  const auto& data = object->data();
  const DWORD needed = TOKEN_QUERY | (data->type == TokenPrimary ? TOKEN_DUPLICATE : TOKEN_IMPERSONATE);
  if ((object->access() & needed) != needed) return Fail(ERROR_ACCESS_DENIED);
  return Guard([&] {
    if (data->type == TokenPrimary) {
      // A primary token is copied into an impersonation token for the thread.
      auto copy = CopyToken(*data);
      copy->type = TokenImpersonation;
      copy->level = SecurityImpersonation;
      tImpersonation = std::move(copy);
    } else {
      tImpersonation = data;
    }
    return TRUE;
  });
}

BOOL WINAPI ImpersonateSelf(SECURITY_IMPERSONATION_LEVEL ImpersonationLevel) {
  if (ImpersonationLevel < SecurityAnonymous || ImpersonationLevel > SecurityDelegation)
    return Fail(ERROR_INVALID_PARAMETER);
  return Guard([&] {
    auto copy = CopyToken(*ProcessToken());
    copy->type = TokenImpersonation;
    copy->level = ImpersonationLevel;
    tImpersonation = std::move(copy);
    return TRUE;
  });
}

BOOL WINAPI RevertToSelf() {
  tImpersonation.reset();
  return TRUE;
}

}  // extern "C"
