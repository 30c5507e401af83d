// The user model's folders: the Windows paths of a profile, created under the state root on
// first ask, and the shell and kernel functions that hand them out.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include <win/layer.h>
#include <win/windows.h>

#include "environment/environment_internal.h"
#include "security/security_internal.h"

namespace winlayer {

// Builds the path from a fixed C:\Users\<user> layout without consulting the environment; an empty
// userName means CurrentUserName(). Machine-wide folders ignore the user, so Documents for
// "Default" gives C:\Users\Default\Documents while ProgramData is always C:\ProgramData.
std::u16string UserFolder(UserFolderId folder, std::u16string_view userName) {
  const std::u16string user = userName.empty() ? CurrentUserName() : std::u16string(userName);
  const std::u16string profile = u"C:\\Users\\" + user;
  switch (folder) {
    case UserFolderId::Profile: return profile;
    case UserFolderId::Documents: return profile + u"\\Documents";
    case UserFolderId::Desktop: return profile + u"\\Desktop";
    case UserFolderId::AppData: return profile + u"\\AppData\\Roaming";
    case UserFolderId::LocalAppData: return profile + u"\\AppData\\Local";
    case UserFolderId::Temp: return profile + u"\\AppData\\Local\\Temp";
    case UserFolderId::ProgramData: return u"C:\\ProgramData";
    case UserFolderId::Public: return u"C:\\Users\\Public";
    case UserFolderId::CommonDocuments: return u"C:\\Users\\Public\\Documents";
    case UserFolderId::Windows: return u"C:\\Windows";
    case UserFolderId::System: return u"C:\\Windows\\system32";
    case UserFolderId::ProgramFiles: return u"C:\\Program Files";
  }
  // Reached only for a value outside the listed enumerators, which then maps to the profile.
  return profile;
}

// windowsPath is set before any host work, so callers get the path even on failure. Creation
// errors are dropped, and success is decided by whether the host directory exists afterwards, so a
// folder that was already there counts as found.
bool EnsureUserFolder(UserFolderId folder, std::u16string& windowsPath, std::u16string_view userName) {
  windowsPath = UserFolder(folder, userName);
  std::error_code ec;
  const std::string host = HostPath(windowsPath);
  std::filesystem::create_directories(host, ec);
  return std::filesystem::is_directory(host, ec);
}

}  // namespace winlayer

namespace {

using winlayer::UserFolderId;

// The default user's profile, for the token value (HANDLE)-1.
constexpr char16_t kDefaultUser[] = u"Default";

// Flag bits such as CSIDL_FLAG_CREATE are masked off first, so a flagged value maps like the bare
// one; both desktop values share the Desktop folder. On false, folder is left untouched.
bool FolderForCsidl(int csidl, UserFolderId& folder) {
  switch (csidl & ~CSIDL_FLAG_MASK) {
    case CSIDL_PERSONAL: folder = UserFolderId::Documents; return true;
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY: folder = UserFolderId::Desktop; return true;
    case CSIDL_APPDATA: folder = UserFolderId::AppData; return true;
    case CSIDL_LOCAL_APPDATA: folder = UserFolderId::LocalAppData; return true;
    case CSIDL_COMMON_APPDATA: folder = UserFolderId::ProgramData; return true;
    case CSIDL_COMMON_DOCUMENTS: folder = UserFolderId::CommonDocuments; return true;
    case CSIDL_WINDOWS: folder = UserFolderId::Windows; return true;
    case CSIDL_SYSTEM: folder = UserFolderId::System; return true;
    case CSIDL_PROGRAM_FILES: folder = UserFolderId::ProgramFiles; return true;
    case CSIDL_PROFILE: folder = UserFolderId::Profile; return true;
    default: return false;
  }
}

// Linear search over the table, matching identifiers by their raw bytes; Temp has no entry, and
// any identifier not listed gives false.
bool FolderForId(const KNOWNFOLDERID& id, UserFolderId& folder) {
  struct Entry {
    const KNOWNFOLDERID* id;
    UserFolderId folder;
  };
  static const Entry kEntries[] = {
      {&FOLDERID_Documents, UserFolderId::Documents},
      {&FOLDERID_RoamingAppData, UserFolderId::AppData},
      {&FOLDERID_LocalAppData, UserFolderId::LocalAppData},
      {&FOLDERID_ProgramData, UserFolderId::ProgramData},
      {&FOLDERID_Desktop, UserFolderId::Desktop},
      {&FOLDERID_Profile, UserFolderId::Profile},
      {&FOLDERID_Windows, UserFolderId::Windows},
      {&FOLDERID_System, UserFolderId::System},
      {&FOLDERID_ProgramFiles, UserFolderId::ProgramFiles},
      {&FOLDERID_Public, UserFolderId::Public},
      {&FOLDERID_PublicDocuments, UserFolderId::CommonDocuments},
  };
  for (const auto& e : kEntries) {
    if (std::memcmp(e.id, &id, sizeof id) == 0) {
      folder = e.folder;
      return true;
    }
  }
  return false;
}

// The user a token stands for: NULL is the calling thread's, (HANDLE)-1 the default user.
std::u16string UserOfToken(HANDLE token) {
  if (token == INVALID_HANDLE_VALUE) return std::u16string(kDefaultUser);
  if (!token) return winlayer::EffectiveUserName();
  // A token that TokenOf cannot resolve with query access yields an empty name, which UserFolder
  // then reads as the current user.
  auto data = winlayer::security::TokenOf(token, TOKEN_QUERY);
  return data ? data->user : std::u16string();
}

}  // namespace

// The window handle is unused, and both flag values accepted here are answered alike. pszPath must
// hold MAX_PATH characters; once it is known to be non-null, every failure leaves it as an empty
// string.
extern "C" HRESULT WINAPI SHGetFolderPathW(HWND hwnd, int csidl, HANDLE hToken, DWORD dwFlags, LPWSTR pszPath) {
  (void)hwnd;
  UserFolderId folder{};
  if (!pszPath || dwFlags > SHGFP_TYPE_DEFAULT || !FolderForCsidl(csidl, folder)) {
    if (pszPath) pszPath[0] = 0;
    return E_INVALIDARG;
  }
  try {
    std::u16string path;
    if (!winlayer::EnsureUserFolder(folder, path, UserOfToken(hToken))) {
      pszPath[0] = 0;
      return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    }
    // A path of MAX_PATH characters or more would leave no room for the terminator, so it fails
    // rather than being cut short.
    if (path.size() >= MAX_PATH) {
      pszPath[0] = 0;
      return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    }
    std::memcpy(pszPath, path.c_str(), (path.size() + 1) * sizeof(WCHAR));
    return S_OK;
  } catch (...) {
    pszPath[0] = 0;
    return E_OUTOFMEMORY;
  }
}

// The flags are ignored. *ppszPath is nulled before any other check, so every failure leaves it
// null; on success it holds a std::malloc block with the path and its terminator.
extern "C" HRESULT WINAPI SHGetKnownFolderPath(REFKNOWNFOLDERID rfid, DWORD dwFlags, HANDLE hToken, PWSTR* ppszPath) {
  (void)dwFlags;
  if (!ppszPath) return E_INVALIDARG;
  *ppszPath = nullptr;
  UserFolderId folder{};
  // An identifier with no table entry is reported as not found, not as an invalid argument.
  if (!FolderForId(rfid, folder)) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  try {
    std::u16string path;
    if (!winlayer::EnsureUserFolder(folder, path, UserOfToken(hToken))) return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    auto* copy = static_cast<WCHAR*>(std::malloc((path.size() + 1) * sizeof(WCHAR)));
    if (!copy) return E_OUTOFMEMORY;
    std::memcpy(copy, path.c_str(), (path.size() + 1) * sizeof(WCHAR));
    *ppszPath = copy;
    return S_OK;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

// Takes the first non-empty value of TMP, TEMP and USERPROFILE, falls back to the Windows folder,
// and ensures a trailing separator: with TMP unset and TEMP set to C:\T, the result is C:\T\.
extern "C" DWORD WINAPI GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer) {
  try {
    std::optional<std::u16string> path;
    for (const char16_t* name : {u"TMP", u"TEMP", u"USERPROFILE"}) {
      path = winlayer::environment::Lookup(name);
      if (path && !path->empty()) break;
      path.reset();
    }
    if (!path) path = winlayer::UserFolder(UserFolderId::Windows);
    if (path->back() != u'\\' && path->back() != u'/') *path += u'\\';
    // The profile's own temporary folder exists as on a real machine; a folder that the
    // environment names elsewhere is taken as it is.
    const std::u16string profileTemp = winlayer::UserFolder(UserFolderId::Temp) + u"\\";
    // Both sides carry the trailing backslash, so the case-insensitive match is on the normalized
    // form; creation errors are ignored and the path is returned either way.
    if (winlayer::EqualNoCase(*path, profileTemp)) {
      std::error_code ec;
      std::filesystem::create_directories(winlayer::HostPath(*path), ec);
    }
    return winlayer::environment::CopyOut(*path, lpBuffer, nBufferLength);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
}

namespace {
// Shared body of the two directory getters. UserFolder still resolves the current user name for
// these user-independent folders, and any exception on the way becomes 0 with
// ERROR_NOT_ENOUGH_MEMORY.
UINT FixedFolderOut(UserFolderId folder, LPWSTR buffer, UINT size) {
  try {
    return winlayer::environment::CopyOut(winlayer::UserFolder(folder), buffer, size);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
}
}  // namespace

extern "C" UINT WINAPI GetWindowsDirectoryW(LPWSTR lpBuffer, UINT uSize) {
  return FixedFolderOut(UserFolderId::Windows, lpBuffer, uSize);
}

extern "C" UINT WINAPI GetSystemDirectoryW(LPWSTR lpBuffer, UINT uSize) {
  return FixedFolderOut(UserFolderId::System, lpBuffer, uSize);
}
