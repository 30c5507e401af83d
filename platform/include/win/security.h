// Declarations of the security area of the platform layer: security identifiers, access tokens
// with their groups and privileges, impersonation, the users' environment blocks and starting a
// process as the user of a token.
//
// The layer's user model: every process runs as one user of this machine (the process token's
// user, see CurrentUserName), in session 1 unless $WINLAYER_SESSION_ID names another; a thread
// may impersonate another user. Membership of the built-in Administrators group is machine
// state (winlayer::SetUserAdministrator), and tests log further users on with
// winlayer::LogOnUser.
#pragma once

#include <string>
#include <string_view>

#include <win/base.h>
#include <win/process.h>

// ---- Security identifiers ------------------------------------------------------------------

struct SID_IDENTIFIER_AUTHORITY {
  BYTE Value[6];
};
using PSID_IDENTIFIER_AUTHORITY = SID_IDENTIFIER_AUTHORITY*;

struct SID {
  BYTE Revision;
  BYTE SubAuthorityCount;
  SID_IDENTIFIER_AUTHORITY IdentifierAuthority;
  DWORD SubAuthority[1];
};
using PSID = void*;
static_assert(sizeof(SID) == 12);

inline constexpr BYTE SID_REVISION = 1;
inline constexpr BYTE SID_MAX_SUB_AUTHORITIES = 15;
inline constexpr DWORD SECURITY_MAX_SID_SIZE = 68;

inline constexpr SID_IDENTIFIER_AUTHORITY SECURITY_NULL_SID_AUTHORITY = {{0, 0, 0, 0, 0, 0}};
inline constexpr SID_IDENTIFIER_AUTHORITY SECURITY_WORLD_SID_AUTHORITY = {{0, 0, 0, 0, 0, 1}};
inline constexpr SID_IDENTIFIER_AUTHORITY SECURITY_NT_AUTHORITY = {{0, 0, 0, 0, 0, 5}};
inline constexpr SID_IDENTIFIER_AUTHORITY SECURITY_CREATOR_SID_AUTHORITY = {{0, 0, 0, 0, 0, 3}};
inline constexpr DWORD SECURITY_CREATOR_OWNER_RID = 0;

inline constexpr DWORD SECURITY_WORLD_RID = 0;
inline constexpr DWORD SECURITY_INTERACTIVE_RID = 4;
inline constexpr DWORD SECURITY_AUTHENTICATED_USER_RID = 11;
inline constexpr DWORD SECURITY_LOCAL_SYSTEM_RID = 18;
inline constexpr DWORD SECURITY_BUILTIN_DOMAIN_RID = 32;
inline constexpr DWORD DOMAIN_ALIAS_RID_ADMINS = 544;
inline constexpr DWORD DOMAIN_ALIAS_RID_USERS = 545;

// ---- Privileges ----------------------------------------------------------------------------

struct LUID {
  DWORD LowPart;
  LONG HighPart;
};
using PLUID = LUID*;
static_assert(sizeof(LUID) == 8);

struct LUID_AND_ATTRIBUTES {
  LUID Luid;
  DWORD Attributes;
};
using PLUID_AND_ATTRIBUTES = LUID_AND_ATTRIBUTES*;
static_assert(sizeof(LUID_AND_ATTRIBUTES) == 12);

struct TOKEN_PRIVILEGES {
  DWORD PrivilegeCount;
  LUID_AND_ATTRIBUTES Privileges[1];
};
using PTOKEN_PRIVILEGES = TOKEN_PRIVILEGES*;
static_assert(sizeof(TOKEN_PRIVILEGES) == 16);

inline constexpr DWORD SE_PRIVILEGE_ENABLED_BY_DEFAULT = 0x00000001;
inline constexpr DWORD SE_PRIVILEGE_ENABLED = 0x00000002;
inline constexpr DWORD SE_PRIVILEGE_REMOVED = 0x00000004;
inline constexpr DWORD SE_PRIVILEGE_USED_FOR_ACCESS = 0x80000000;

inline constexpr const WCHAR* SE_INCREASE_QUOTA_NAME = u"SeIncreaseQuotaPrivilege";
inline constexpr const WCHAR* SE_TCB_NAME = u"SeTcbPrivilege";
inline constexpr const WCHAR* SE_SECURITY_NAME = u"SeSecurityPrivilege";
inline constexpr const WCHAR* SE_TAKE_OWNERSHIP_NAME = u"SeTakeOwnershipPrivilege";
inline constexpr const WCHAR* SE_BACKUP_NAME = u"SeBackupPrivilege";
inline constexpr const WCHAR* SE_RESTORE_NAME = u"SeRestorePrivilege";
inline constexpr const WCHAR* SE_SHUTDOWN_NAME = u"SeShutdownPrivilege";
inline constexpr const WCHAR* SE_DEBUG_NAME = u"SeDebugPrivilege";
inline constexpr const WCHAR* SE_CHANGE_NOTIFY_NAME = u"SeChangeNotifyPrivilege";
inline constexpr const WCHAR* SE_IMPERSONATE_NAME = u"SeImpersonatePrivilege";
inline constexpr const WCHAR* SE_CREATE_GLOBAL_NAME = u"SeCreateGlobalPrivilege";

// ---- Access tokens -------------------------------------------------------------------------

inline constexpr DWORD TOKEN_ASSIGN_PRIMARY = 0x0001;
inline constexpr DWORD TOKEN_DUPLICATE = 0x0002;
inline constexpr DWORD TOKEN_IMPERSONATE = 0x0004;
inline constexpr DWORD TOKEN_QUERY = 0x0008;
inline constexpr DWORD TOKEN_QUERY_SOURCE = 0x0010;
inline constexpr DWORD TOKEN_ADJUST_PRIVILEGES = 0x0020;
inline constexpr DWORD TOKEN_ADJUST_GROUPS = 0x0040;
inline constexpr DWORD TOKEN_ADJUST_DEFAULT = 0x0080;
inline constexpr DWORD TOKEN_ADJUST_SESSIONID = 0x0100;
inline constexpr DWORD TOKEN_ALL_ACCESS = STANDARD_RIGHTS_REQUIRED | 0x01FF;
inline constexpr DWORD TOKEN_READ = STANDARD_RIGHTS_READ | TOKEN_QUERY;

enum SECURITY_IMPERSONATION_LEVEL {
  SecurityAnonymous,
  SecurityIdentification,
  SecurityImpersonation,
  SecurityDelegation
};

enum TOKEN_TYPE { TokenPrimary = 1, TokenImpersonation };

enum TOKEN_INFORMATION_CLASS {
  TokenUser = 1,
  TokenGroups,
  TokenPrivileges,
  TokenOwner,
  TokenPrimaryGroup,
  TokenDefaultDacl,
  TokenSource,
  TokenType,
  TokenImpersonationLevel,
  TokenStatistics,
  TokenRestrictedSids,
  TokenSessionId,
  TokenGroupsAndPrivileges,
  TokenSessionReference,
  TokenSandBoxInert,
  TokenAuditPolicy,
  TokenOrigin,
  TokenElevationType,
  TokenLinkedToken,
  TokenElevation,
};

struct SID_AND_ATTRIBUTES {
  PSID Sid;
  DWORD Attributes;
};
using PSID_AND_ATTRIBUTES = SID_AND_ATTRIBUTES*;

struct TOKEN_USER {
  SID_AND_ATTRIBUTES User;
};
using PTOKEN_USER = TOKEN_USER*;

struct TOKEN_GROUPS {
  DWORD GroupCount;
  SID_AND_ATTRIBUTES Groups[1];
};
using PTOKEN_GROUPS = TOKEN_GROUPS*;

struct TOKEN_ELEVATION {
  DWORD TokenIsElevated;
};
enum TOKEN_ELEVATION_TYPE { TokenElevationTypeDefault = 1, TokenElevationTypeFull, TokenElevationTypeLimited };

inline constexpr DWORD SE_GROUP_MANDATORY = 0x00000001;
inline constexpr DWORD SE_GROUP_ENABLED_BY_DEFAULT = 0x00000002;
inline constexpr DWORD SE_GROUP_ENABLED = 0x00000004;
inline constexpr DWORD SE_GROUP_OWNER = 0x00000008;
inline constexpr DWORD SE_GROUP_USE_FOR_DENY_ONLY = 0x00000010;

// CreateRestrictedToken flags.
inline constexpr DWORD DISABLE_MAX_PRIVILEGE = 0x1;

// CreateProcessWithTokenW logon flags.
inline constexpr DWORD LOGON_WITH_PROFILE = 0x00000001;
inline constexpr DWORD LOGON_NETCREDENTIALS_ONLY = 0x00000002;

extern "C" {

BOOL WINAPI AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY pIdentifierAuthority, BYTE nSubAuthorityCount,
                                     DWORD nSubAuthority0, DWORD nSubAuthority1, DWORD nSubAuthority2,
                                     DWORD nSubAuthority3, DWORD nSubAuthority4, DWORD nSubAuthority5,
                                     DWORD nSubAuthority6, DWORD nSubAuthority7, PSID* pSid);
PVOID WINAPI FreeSid(PSID pSid);
BOOL WINAPI IsValidSid(PSID pSid);
DWORD WINAPI GetLengthSid(PSID pSid);
BOOL WINAPI EqualSid(PSID pSid1, PSID pSid2);
BOOL WINAPI CopySid(DWORD nDestinationSidLength, PSID pDestinationSid, PSID pSourceSid);
// "S-1-5-..." texts; the result is freed with LocalFree.
BOOL WINAPI ConvertSidToStringSidW(PSID Sid, LPWSTR* StringSid);
BOOL WINAPI ConvertStringSidToSidW(LPCWSTR StringSid, PSID* Sid);

// Only the local machine (a NULL or empty system name) is known.
BOOL WINAPI LookupPrivilegeValueW(LPCWSTR lpSystemName, LPCWSTR lpName, PLUID lpLuid);
BOOL WINAPI AdjustTokenPrivileges(HANDLE TokenHandle, BOOL DisableAllPrivileges, PTOKEN_PRIVILEGES NewState,
                                  DWORD BufferLength, PTOKEN_PRIVILEGES PreviousState, PDWORD ReturnLength);

BOOL WINAPI OpenProcessToken(HANDLE ProcessHandle, DWORD DesiredAccess, PHANDLE TokenHandle);
// Only the calling thread's token can be opened; a thread that impersonates no one has none
// (ERROR_NO_TOKEN).
BOOL WINAPI OpenThreadToken(HANDLE ThreadHandle, DWORD DesiredAccess, BOOL OpenAsSelf, PHANDLE TokenHandle);
BOOL WINAPI DuplicateTokenEx(HANDLE hExistingToken, DWORD dwDesiredAccess, LPSECURITY_ATTRIBUTES lpTokenAttributes,
                             SECURITY_IMPERSONATION_LEVEL ImpersonationLevel, TOKEN_TYPE TokenType,
                             PHANDLE phNewToken);
BOOL WINAPI GetTokenInformation(HANDLE TokenHandle, TOKEN_INFORMATION_CLASS TokenInformationClass,
                                LPVOID TokenInformation, DWORD TokenInformationLength, PDWORD ReturnLength);
// Groups to disable become deny-only; privileges to delete go, or all but SeChangeNotifyPrivilege
// with DISABLE_MAX_PRIVILEGE. Restricting SIDs are not supported (ERROR_NOT_SUPPORTED).
BOOL WINAPI CreateRestrictedToken(HANDLE ExistingTokenHandle, DWORD Flags, DWORD DisableSidCount,
                                  PSID_AND_ATTRIBUTES SidsToDisable, DWORD DeletePrivilegeCount,
                                  PLUID_AND_ATTRIBUTES PrivilegesToDelete, DWORD RestrictedSidCount,
                                  PSID_AND_ATTRIBUTES SidsToRestrict, PHANDLE NewTokenHandle);
BOOL WINAPI CheckTokenMembership(HANDLE TokenHandle, PSID SidToCheck, PBOOL IsMember);

BOOL WINAPI ImpersonateLoggedOnUser(HANDLE hToken);
BOOL WINAPI ImpersonateSelf(SECURITY_IMPERSONATION_LEVEL ImpersonationLevel);
BOOL WINAPI RevertToSelf();

// The environment of the token's user as a logon makes it: the system variables, the user's
// own (its profile folders, name, and the "Environment" key of its hive), and the current
// process's only when bInherit is TRUE. A Unicode block; freed with DestroyEnvironmentBlock.
BOOL WINAPI CreateEnvironmentBlock(LPVOID* lpEnvironment, HANDLE hToken, BOOL bInherit);
BOOL WINAPI DestroyEnvironmentBlock(LPVOID lpEnvironment);

// Starts a program as the user of a primary token (its HKEY_CURRENT_USER, folders and
// session), with the environment given or else that user's own, in the folder and on the
// desktop given. The caller needs SeImpersonatePrivilege (ERROR_PRIVILEGE_NOT_HELD).
BOOL WINAPI CreateProcessWithTokenW(HANDLE hToken, DWORD dwLogonFlags, LPCWSTR lpApplicationName,
                                    LPWSTR lpCommandLine, DWORD dwCreationFlags, LPVOID lpEnvironment,
                                    LPCWSTR lpCurrentDirectory, LPSTARTUPINFOW lpStartupInfo,
                                    LPPROCESS_INFORMATION lpProcessInformation);

}  // extern "C"

namespace winlayer {

// Adds a user of this machine to the built-in Administrators group, or takes it out. Tokens
// made afterwards carry the group and the administrators' privileges.
bool SetUserAdministrator(std::u16string_view userName, bool administrator);
bool IsUserAdministrator(std::u16string_view userName);

// Logs a user of this machine on as a logon would (its profile is listed and its hive loaded
// under HKEY_USERS) and gives a primary token for it (TOKEN_ALL_ACCESS) in the session given;
// NULL with the last error set when it fails.
HANDLE LogOnUser(std::u16string_view userName, DWORD sessionId = 1);

// The user the calling thread acts as: the impersonated user, else the process's.
std::u16string EffectiveUserName();

}  // namespace winlayer
