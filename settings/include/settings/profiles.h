// Printer profiles: named copies of all of a printer's settings for the current user, one INI
// file each (a "Profile" section, then the settings in the profile form) and one registry entry
// under HKEY_CURRENT_USER "SOFTWARE\Quorvane Software LLC\<printer>\Profiles\<name>". Shared
// profiles are the ".qpf" files of the common profile directory that the driver's data file
// names; every user sees them and may hide them, but not change them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <win/windows.h>

struct QuorvaneDEVMODE;
class SettingsWriter;

inline constexpr DWORD kProfileVersion = 3;
inline constexpr DWORD kProfileDriverMajorVersion = 17;
inline constexpr DWORD kProfileDriverMinorVersion = 63;
inline constexpr DWORD kProfileDriverRevision = 3143;
inline constexpr DWORD kProfileType = 13550;
inline constexpr size_t kProfileNameChars = 50;          // with the terminator
inline constexpr size_t kProfileDescriptionChars = 500;  // with the terminator
inline constexpr size_t kProfileFileNameChars = 260;     // with the terminator
inline constexpr size_t kProfileEscapedDescriptionChars = 1000;

#pragma pack(push, 1)
struct ProfileHeader {
  DWORD ProfileVersion;
  DWORD DriverMajorVersion;
  DWORD DriverMinorVersion;
  DWORD DriverRevision;
  DWORD DriverType;
  DWORD ProfileType;
  WCHAR Name[kProfileNameChars];
  SYSTEMTIME Modified;
  WCHAR Description[kProfileDescriptionChars];
  WCHAR Filename[kProfileFileNameChars];
  // The record a new profile file takes its settings from, as a handle of this module's table
  // (ProfileDevModeHandle), since the field keeps its 32 bits.
  DWORD DevMode;
};
#pragma pack(pop)
static_assert(sizeof(ProfileHeader) == 1664);
static_assert(offsetof(ProfileHeader, ProfileVersion) == 0);
static_assert(offsetof(ProfileHeader, DriverMajorVersion) == 4);
static_assert(offsetof(ProfileHeader, DriverMinorVersion) == 8);
static_assert(offsetof(ProfileHeader, DriverRevision) == 12);
static_assert(offsetof(ProfileHeader, DriverType) == 16);
static_assert(offsetof(ProfileHeader, ProfileType) == 20);
static_assert(offsetof(ProfileHeader, Name) == 24);
static_assert(offsetof(ProfileHeader, Modified) == 124);
static_assert(offsetof(ProfileHeader, Description) == 140);
static_assert(offsetof(ProfileHeader, Filename) == 1140);
static_assert(offsetof(ProfileHeader, DevMode) == 1660);

// The 32-bit handle that stands for a record in ProfileHeader::DevMode (0 for NULL), and the
// record a handle stands for (NULL for 0 or a handle this module never gave).
DWORD ProfileDevModeHandle(QuorvaneDEVMODE* devmode);
QuorvaneDEVMODE* ProfileDevModeFromHandle(DWORD handle);

// A header from a record: version 3, driver 17.63.3143, the record's DriverType, type 13550, the
// current UTC time. FALSE, the header zeroed, when the name or description does not fit (or the
// name is unusable, see IsUsableProfileName).
BOOL BuildProfileHeader(ProfileHeader* header, LPCWSTR name, LPCWSTR description,
                        QuorvaneDEVMODE* devmode);
BOOL IsValidProfileHeader(const ProfileHeader* header);
// A profile name becomes a registry key (and part of a proposed file name): 1 to 49 characters,
// no control characters, no "\" or "/", and not made of dots alone.
BOOL IsUsableProfileName(LPCWSTR name);

// Line feed, carriage return and backslash as "\n", "\r" and "\\", cut at 1000 characters
// (never inside a pair); and back, keeping at most 499 characters.
std::u16string EscapeProfileText(std::u16string_view text);
std::u16string UnescapeProfileText(std::u16string_view text);

// The profile file's own checks before anything is taken from it: a readable file of at most a
// few megabytes, text (no NUL or other control characters but tab and line ends), every line a
// section, a comment or a key, counts and block sizes within what the settings accept, and no
// value longer than a setting can hold.
BOOL IsWellFormedProfileFile(LPCWSTR file);

// A file that may become a profile: well formed, a valid "Profile" section whose name could be
// a key and whose description fits, and settings of the export.
BOOL IsUsableProfileFile(LPCWSTR file);

// ---- Registry entries ----
BOOL SetLastSelectedProfile(LPCWSTR printer, LPCWSTR name);
BOOL GetLastSelectedProfile(LPCWSTR printer, LPWSTR buffer, DWORD* size);
DWORD IsHiddenProfile(LPCWSTR printer, LPCWSTR name);
DWORD IsSharedProfile(LPCWSTR printer, LPCWSTR name);
BOOL HideProfile(LPCWSTR printer, LPCWSTR name, DWORD value);
BOOL GetProfileFileName(LPWSTR buffer, LPCWSTR printer, LPCWSTR name);
BOOL GetProfileWriteTimeFromRegistry(LPCWSTR printer, LPCWSTR name, FILETIME* time);
BOOL SetCommonProfilesImported(LPCWSTR printer, DWORD value);
BOOL WriteProfileDataToRegistry(LPCWSTR printer, LPCWSTR name, const ProfileHeader* header,
                                DWORD shared);
BOOL ProfileExists(LPCWSTR printer, LPCWSTR name);
// The names of the profiles that are not hidden, in the registry's enumeration order.
std::vector<std::u16string> ListVisibleProfiles(LPCWSTR printer);

// ---- Files ----
BOOL GetNewProfileFileName(LPWSTR buffer, LPCWSTR printer);
BOOL WriteProfileHeaderToINI(LPCWSTR file, const ProfileHeader* header, SettingsWriter* writer);
// Reads section "Profile" and the file's last-write time. FALSE, the header zeroed but for
// Filename, when the file fails IsWellFormedProfileFile or its name is unusable; a file that
// passes but lacks numbers gives a header that IsValidProfileHeader refuses.
BOOL ReadProfileHeader(LPCWSTR file, ProfileHeader* header);
// The file's last-write time as UTC; the zero time when it cannot be opened.
void GetFileWriteTime(LPCWSTR file, SYSTEMTIME* time);

// ---- Operations ----
BOOL ReadCommonProfileDirectory(LPCWSTR printer);
void DeleteMissingProfiles(LPCWSTR printer);
BOOL DeleteProfileEx(LPCWSTR printer, LPCWSTR name, BOOL force);
BOOL WriteProfileDataEntry(LPCWSTR printer, LPCWSTR name, ProfileHeader* header, LPCWSTR source);
// Writes a profile file at the path from the header, registering nothing.
BOOL WriteProfileFile(LPCWSTR file, const ProfileHeader* header);
// The profile file's settings over the record and the printer's registry settings. The start
// application (its program, switches and parameters) stays as the printer has it: a profile
// file may come from anyone, and must not choose what runs after each job. FALSE, nothing
// changed, for a file that is missing, not well formed or holds no settings.
BOOL ApplyProfileFileSettings(LPCWSTR printer, HANDLE printerHandle, LPCWSTR file,
                              QuorvaneDEVMODE* devmode);
