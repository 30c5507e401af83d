// Access to the folders that every user of the machine shares, under the common application data.
#include <drvui/print_time.h>

#include <win/aclapi.h>

namespace {

// An Advapi32 function, fetched by name around its own load of the library, as the callers of
// these security functions have always done; the last error when it cannot be had.
template <class Fn, class... Args>
DWORD CallAdvapi(const char* name, Args... args) {
  HMODULE advapi = LoadLibraryW(u"Advapi32.dll");
  if (!advapi) return GetLastError();
  DWORD result = ERROR_PROC_NOT_FOUND;
  if (auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(advapi, name))))
    result = fn(args...);
  else
    result = GetLastError();
  FreeLibrary(advapi);
  return result;
}

using GetNamedSecurityInfoFn = DWORD(WINAPI*)(LPCWSTR, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID*, PSID*, PACL*,
                                              PACL*, PSECURITY_DESCRIPTOR*);
using SetEntriesInAclFn = DWORD(WINAPI*)(ULONG, PEXPLICIT_ACCESS_W, PACL, PACL*);
using SetNamedSecurityInfoFn = DWORD(WINAPI*)(LPWSTR, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID, PSID, PACL, PACL);

// Read, write, execute and delete; not the rights to change permissions or ownership.
constexpr DWORD kModifyRights = FILE_GENERIC_READ | FILE_GENERIC_WRITE | FILE_GENERIC_EXECUTE | DELETE;

}  // namespace

DWORD GrantSharedFolderAccess(LPCWSTR folderPath) {
  if (!folderPath || !*folderPath) return ERROR_INVALID_PARAMETER;
  PACL oldDacl = nullptr;
  PACL newDacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  PSID users = nullptr;
  DWORD result = CallAdvapi<GetNamedSecurityInfoFn>("GetNamedSecurityInfoW", folderPath, SE_FILE_OBJECT,
                                                    DACL_SECURITY_INFORMATION, static_cast<PSID*>(nullptr),
                                                    static_cast<PSID*>(nullptr), &oldDacl,
                                                    static_cast<PACL*>(nullptr), &descriptor);
  if (result == ERROR_SUCCESS) {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    if (!AllocateAndInitializeSid(&nt, 1, SECURITY_AUTHENTICATED_USER_RID, 0, 0, 0, 0, 0, 0, 0, &users))
      result = GetLastError();
  }
  if (result == ERROR_SUCCESS) {
    EXPLICIT_ACCESS_W access{};
    access.grfAccessPermissions = kModifyRights;
    access.grfAccessMode = GRANT_ACCESS;
    // The folder's files and folders get the entry; theirs do not pass it further down.
    access.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT | INHERIT_NO_PROPAGATE;
    access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    access.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    access.Trustee.ptstrName = static_cast<LPWSTR>(users);
    result = CallAdvapi<SetEntriesInAclFn>("SetEntriesInAclW", 1ul, &access, oldDacl, &newDacl);
  }
  if (result == ERROR_SUCCESS) {
    std::u16string path(folderPath);
    result = CallAdvapi<SetNamedSecurityInfoFn>("SetNamedSecurityInfoW", path.data(), SE_FILE_OBJECT,
                                                DACL_SECURITY_INFORMATION, static_cast<PSID>(nullptr),
                                                static_cast<PSID>(nullptr), newDacl, static_cast<PACL>(nullptr));
  }
  if (users) FreeSid(users);
  if (descriptor) LocalFree(descriptor);
  if (newDacl) LocalFree(newDacl);
  return result;
}

BOOL GrantEveryoneAccess(LPCWSTR folderPath) {
  if (!folderPath || !*folderPath) return FALSE;
  PACL oldDacl = nullptr;
  PACL newDacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  PSID users = nullptr;
  PSID creatorOwner = nullptr;
  DWORD result = CallAdvapi<GetNamedSecurityInfoFn>("GetNamedSecurityInfoW", folderPath, SE_FILE_OBJECT,
                                                    DACL_SECURITY_INFORMATION, static_cast<PSID*>(nullptr),
                                                    static_cast<PSID*>(nullptr), &oldDacl,
                                                    static_cast<PACL*>(nullptr), &descriptor);
  if (result == ERROR_SUCCESS) {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    SID_IDENTIFIER_AUTHORITY creator = SECURITY_CREATOR_SID_AUTHORITY;
    if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS, 0, 0, 0, 0, 0, 0,
                                  &users) ||
        !AllocateAndInitializeSid(&creator, 1, SECURITY_CREATOR_OWNER_RID, 0, 0, 0, 0, 0, 0, 0, &creatorOwner))
      result = GetLastError();
  }
  if (result == ERROR_SUCCESS) {
    // Users may read the folder and make files and folders in it, in every folder below as
    // well; what a user makes is that user's alone (creator-owner full control), so no user
    // can change or delete another's files.
    EXPLICIT_ACCESS_W access[2]{};
    access[0].grfAccessPermissions = FILE_GENERIC_READ | FILE_GENERIC_EXECUTE | FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY;
    access[0].grfAccessMode = GRANT_ACCESS;
    access[0].grfInheritance = SUB_CONTAINERS_ONLY_INHERIT;
    access[0].Trustee.TrusteeForm = TRUSTEE_IS_SID;
    access[0].Trustee.TrusteeType = TRUSTEE_IS_ALIAS;
    access[0].Trustee.ptstrName = static_cast<LPWSTR>(users);
    access[1].grfAccessPermissions = FILE_ALL_ACCESS;
    access[1].grfAccessMode = GRANT_ACCESS;
    access[1].grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT | INHERIT_ONLY;
    access[1].Trustee.TrusteeForm = TRUSTEE_IS_SID;
    access[1].Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    access[1].Trustee.ptstrName = static_cast<LPWSTR>(creatorOwner);
    result = CallAdvapi<SetEntriesInAclFn>("SetEntriesInAclW", 2ul, access, oldDacl, &newDacl);
  }
  if (result == ERROR_SUCCESS) {
    std::u16string path(folderPath);
    result = CallAdvapi<SetNamedSecurityInfoFn>("SetNamedSecurityInfoW", path.data(), SE_FILE_OBJECT,
                                                DACL_SECURITY_INFORMATION, static_cast<PSID>(nullptr),
                                                static_cast<PSID>(nullptr), newDacl, static_cast<PACL>(nullptr));
  }
  if (users) FreeSid(users);
  if (creatorOwner) FreeSid(creatorOwner);
  if (descriptor) LocalFree(descriptor);
  if (newDacl) LocalFree(newDacl);
  return result == ERROR_SUCCESS ? TRUE : FALSE;
}
