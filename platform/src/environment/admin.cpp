// Membership of the local Administrators group, as the shell asks it: the calling thread's
// token (the impersonated one, else the process's) holds the group enabled. The group comes
// from the machine's administrators (winlayer::SetUserAdministrator), so this answer and every
// token's agree.
#include <win/shlobj_core.h>

#include <win/security.h>

extern "C" BOOL WINAPI IsUserAnAdmin() {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID admins = nullptr;
  if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                &admins))
    return FALSE;
  BOOL member = FALSE;
  if (!CheckTokenMembership(nullptr, admins, &member)) member = FALSE;
  FreeSid(admins);
  return member;
}
