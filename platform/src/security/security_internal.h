// Shared by the security area and the areas that act for a token's user.
#pragma once

#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <win/windows.h>

namespace winlayer {

// Lists the user's profile and mounts its hive under HKEY_USERS as its SID (the registry area).
bool LoadUserHive(std::u16string_view userName);

namespace security {

struct Group {
  std::vector<BYTE> sid;
  DWORD attributes = 0;
};

struct Privilege {
  DWORD id = 0;  // the LUID's low part; the high part is always 0
  DWORD attributes = 0;
};

// What a token says about its user. Handles to one token share it; duplicates copy it.
struct TokenData {
  std::u16string user;
  std::vector<BYTE> userSid;
  DWORD session = 1;
  TOKEN_TYPE type = TokenPrimary;
  SECURITY_IMPERSONATION_LEVEL level = SecurityAnonymous;
  std::vector<Group> groups;
  std::vector<Privilege> privileges;
  bool administrator = false;  // a member of Administrators when made, before any restriction
  std::mutex lock;             // privileges change under it
};

// The token behind a handle with the rights asked, or null with the last error set
// (ERROR_INVALID_HANDLE, ERROR_ACCESS_DENIED).
std::shared_ptr<TokenData> TokenOf(HANDLE token, DWORD rights);
// The process's own token.
std::shared_ptr<TokenData> ProcessToken();
// The calling thread's impersonation token, else the process token.
std::shared_ptr<TokenData> EffectiveToken();
bool HasEnabledPrivilege(TokenData& token, DWORD privilegeId);

// A SID's bytes from its authority and sub-authorities.
std::vector<BYTE> MakeSid(const SID_IDENTIFIER_AUTHORITY& authority, std::initializer_list<DWORD> rids);

inline constexpr DWORD kImpersonatePrivilege = 29;

// The session of the process: $WINLAYER_SESSION_ID (a child started for a token gets the
// token's), else the console session 1.
DWORD ProcessSession();

}  // namespace security
}  // namespace winlayer
