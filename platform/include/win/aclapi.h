// Access control lists of files and folders, kept as data by the layer: each path's DACL is
// stored under the state root (security/dacl), tied to the file it was set on (a file made
// anew at that path starts over). A path with none stored has the machine's default: SYSTEM
// and Administrators full control, Users read and execute, all inherited (and, on a folder,
// inheritable). The host's own permissions are not changed, and inheritable entries are not
// pushed down into existing children. These functions are Advapi32's ("Advapi32.dll"
// resolves to the layer) and return Windows error codes, not the last error.
#pragma once

#include <win/file.h>
#include <win/security.h>

using ACCESS_MASK = DWORD;
using SECURITY_INFORMATION = DWORD;
using PSECURITY_DESCRIPTOR = void*;

inline constexpr BYTE ACL_REVISION = 2;

struct ACL {
  BYTE AclRevision;
  BYTE Sbz1;
  WORD AclSize;  // the whole list in bytes
  WORD AceCount;
  WORD Sbz2;
};
using PACL = ACL*;
static_assert(sizeof(ACL) == 8);

struct ACE_HEADER {
  BYTE AceType;
  BYTE AceFlags;
  WORD AceSize;
};
static_assert(sizeof(ACE_HEADER) == 4);

// The SID starts at SidStart and runs to AceSize.
struct ACCESS_ALLOWED_ACE {
  ACE_HEADER Header;
  ACCESS_MASK Mask;
  DWORD SidStart;
};
using ACCESS_DENIED_ACE = ACCESS_ALLOWED_ACE;
static_assert(sizeof(ACCESS_ALLOWED_ACE) == 12);

inline constexpr BYTE ACCESS_ALLOWED_ACE_TYPE = 0x0;
inline constexpr BYTE ACCESS_DENIED_ACE_TYPE = 0x1;

inline constexpr BYTE OBJECT_INHERIT_ACE = 0x1;
inline constexpr BYTE CONTAINER_INHERIT_ACE = 0x2;
inline constexpr BYTE NO_PROPAGATE_INHERIT_ACE = 0x4;
inline constexpr BYTE INHERIT_ONLY_ACE = 0x8;
inline constexpr BYTE INHERITED_ACE = 0x10;


inline constexpr SECURITY_INFORMATION OWNER_SECURITY_INFORMATION = 0x1;
inline constexpr SECURITY_INFORMATION GROUP_SECURITY_INFORMATION = 0x2;
inline constexpr SECURITY_INFORMATION DACL_SECURITY_INFORMATION = 0x4;
inline constexpr SECURITY_INFORMATION SACL_SECURITY_INFORMATION = 0x8;
inline constexpr SECURITY_INFORMATION UNPROTECTED_DACL_SECURITY_INFORMATION = 0x20000000;
inline constexpr SECURITY_INFORMATION PROTECTED_DACL_SECURITY_INFORMATION = 0x80000000;

// The self-relative form that GetNamedSecurityInfoW hands out (offsets from its start).
struct SECURITY_DESCRIPTOR_RELATIVE {
  BYTE Revision;
  BYTE Sbz1;
  WORD Control;
  DWORD Owner;
  DWORD Group;
  DWORD Sacl;
  DWORD Dacl;
};
static_assert(sizeof(SECURITY_DESCRIPTOR_RELATIVE) == 20);
inline constexpr WORD SE_DACL_PRESENT = 0x0004;
inline constexpr WORD SE_DACL_PROTECTED = 0x1000;
inline constexpr WORD SE_SELF_RELATIVE = 0x8000;

enum SE_OBJECT_TYPE {
  SE_UNKNOWN_OBJECT_TYPE = 0,
  SE_FILE_OBJECT,
  SE_SERVICE,
  SE_PRINTER,
  SE_REGISTRY_KEY,
  SE_LMSHARE,
  SE_KERNEL_OBJECT,
  SE_WINDOW_OBJECT,
};

enum ACCESS_MODE {
  NOT_USED_ACCESS = 0,
  GRANT_ACCESS,
  SET_ACCESS,
  DENY_ACCESS,
  REVOKE_ACCESS,
  SET_AUDIT_SUCCESS,
  SET_AUDIT_FAILURE,
};

enum MULTIPLE_TRUSTEE_OPERATION { NO_MULTIPLE_TRUSTEE, TRUSTEE_IS_IMPERSONATE };
enum TRUSTEE_FORM { TRUSTEE_IS_SID, TRUSTEE_IS_NAME, TRUSTEE_BAD_FORM, TRUSTEE_IS_OBJECTS_AND_SID,
                    TRUSTEE_IS_OBJECTS_AND_NAME };
enum TRUSTEE_TYPE { TRUSTEE_IS_UNKNOWN, TRUSTEE_IS_USER, TRUSTEE_IS_GROUP, TRUSTEE_IS_DOMAIN, TRUSTEE_IS_ALIAS,
                    TRUSTEE_IS_WELL_KNOWN_GROUP, TRUSTEE_IS_DELETED, TRUSTEE_IS_INVALID, TRUSTEE_IS_COMPUTER };

struct TRUSTEE_W {
  TRUSTEE_W* pMultipleTrustee;
  MULTIPLE_TRUSTEE_OPERATION MultipleTrusteeOperation;
  TRUSTEE_FORM TrusteeForm;
  TRUSTEE_TYPE TrusteeType;
  LPWSTR ptstrName;  // a PSID for TRUSTEE_IS_SID
};

// grfInheritance: the ACE flags it sets.
inline constexpr DWORD NO_INHERITANCE = 0x0;
inline constexpr DWORD SUB_OBJECTS_ONLY_INHERIT = 0x1;
inline constexpr DWORD SUB_CONTAINERS_ONLY_INHERIT = 0x2;
inline constexpr DWORD SUB_CONTAINERS_AND_OBJECTS_INHERIT = 0x3;
inline constexpr DWORD INHERIT_NO_PROPAGATE = 0x4;
inline constexpr DWORD INHERIT_ONLY = 0x8;

struct EXPLICIT_ACCESS_W {
  DWORD grfAccessPermissions;
  ACCESS_MODE grfAccessMode;
  DWORD grfInheritance;
  TRUSTEE_W Trustee;
};
using PEXPLICIT_ACCESS_W = EXPLICIT_ACCESS_W*;

extern "C" {
// Only SE_FILE_OBJECT and DACL_SECURITY_INFORMATION are kept (other parts: ERROR_NOT_SUPPORTED).
// The descriptor is one LocalAlloc block, freed with LocalFree; *ppDacl points into it (NULL
// for a NULL DACL, which grants everyone everything).
DWORD WINAPI GetNamedSecurityInfoW(LPCWSTR pObjectName, SE_OBJECT_TYPE ObjectType, SECURITY_INFORMATION SecurityInfo,
                                   PSID* ppsidOwner, PSID* ppsidGroup, PACL* ppDacl, PACL* ppSacl,
                                   PSECURITY_DESCRIPTOR* ppSecurityDescriptor);
DWORD WINAPI SetNamedSecurityInfoW(LPWSTR pObjectName, SE_OBJECT_TYPE ObjectType, SECURITY_INFORMATION SecurityInfo,
                                   PSID psidOwner, PSID psidGroup, PACL pDacl, PACL pSacl);
// A new list (LocalAlloc) in canonical order: explicit denials, explicit grants, then the old
// list's inherited entries. GRANT_ACCESS adds its rights to the trustee's grant of the same
// inheritance, SET_ACCESS replaces the trustee's explicit entries, DENY_ACCESS adds a denial,
// REVOKE_ACCESS removes the trustee's explicit entries. Trustees are given by SID
// (a name: ERROR_NONE_MAPPED).
DWORD WINAPI SetEntriesInAclW(ULONG cCountOfExplicitEntries, PEXPLICIT_ACCESS_W pListOfExplicitEntries,
                              PACL OldAcl, PACL* NewAcl);
BOOL WINAPI IsValidAcl(PACL pAcl);
BOOL WINAPI GetAce(PACL pAcl, DWORD dwAceIndex, LPVOID* pAce);
}
