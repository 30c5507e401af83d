// Services of the platform layer itself, with no Windows counterpart: the state root that
// holds the machine's shared state, path mapping and UTF conversions for the layer's own code,
// its tools and its tests.
#pragma once

#include <string>
#include <string_view>

#include <win/types.h>

namespace winlayer {

// The environment variable that names the state root. Child processes inherit it.
inline constexpr const char* kStateRootVariable = "WINLAYER_ROOT";

// The environment variable that speeds up the layer's clock for tests (Sleep, wait time-outs,
// the tick count): a whole number N from 1 to 100000 runs time N times faster. Children inherit it.
inline constexpr const char* kTimeScaleVariable = "WINLAYER_TIME_SCALE";

// The environment variables of a fixed clock for tests, which children inherit:
// WINLAYER_CLOCK holds the moment the clock stands at, in UTC, as "YYYY-MM-DDTHH:MM:SS[.mmm]Z"
// (GetSystemTime, GetLocalTime and the file-time clock all give it); WINLAYER_TIME_ZONE names
// the machine's zone by its IANA name ("Europe/Berlin") in place of the host's. A value that
// does not parse is ignored.
inline constexpr const char* kClockVariable = "WINLAYER_CLOCK";
inline constexpr const char* kTimeZoneVariable = "WINLAYER_TIME_ZONE";

// The environment variable that sets the windows' DPI for GetDpiForWindow (a whole number from
// 96 to 480; anything else is 96). Children inherit it.
inline constexpr const char* kDpiVariable = "WINLAYER_DPI";

// Host path of the state root: $WINLAYER_ROOT, else $XDG_STATE_HOME/winlayer, else
// ~/.local/state/winlayer. Created on first use.
std::string StateRoot();

// Points this process (and the children it starts from now on) at another state root, and
// drops everything the layer cached about the old one (open databases, mappings). An empty
// path goes back to the default.
void SetStateRoot(const std::string& hostPath);

// Called by layer areas that cache state-root data; the hook runs on every SetStateRoot.
void AddStateResetHook(void (*hook)());

// Maps a Windows path to a host path: '\' and '/' alike; "C:\x" maps to <root>/drive/c/x,
// "\\server\share\x" to <root>/unc/server/share/x, where ".." never climbs above the drive's
// root or the share, as on Windows; a path that starts with '/' is already a host path; a
// relative path stays relative to the current directory.
std::string HostPath(std::u16string_view windowsPath);
// A host path as the layer's functions hand it to Windows code (UTF-16, host separators).
std::u16string PathFromHost(std::string_view hostPath);

// Strict conversions: invalid sequences become U+FFFD.
std::string ToUtf8(std::u16string_view text);
std::u16string FromUtf8(std::string_view text);

// Length of a terminated UTF-16 string (no Windows last-error side effects).
std::size_t Length(const WCHAR* text);

}  // namespace winlayer

namespace winlayer {

// The user model of the machine. The current user is $WINLAYER_USER when set (so that tests
// and tools can act as another user of the same machine), else the login name.
std::u16string CurrentUserName();
// The host name in upper case, cut to 15 characters as a NetBIOS name is.
std::u16string ComputerName();
// A stable security identifier text for a user of this machine: "S-1-5-21-a-b-c-rid".
std::u16string UserSid(std::u16string_view userName);
std::u16string CurrentUserSid();

}  // namespace winlayer

namespace winlayer {

// Text services of the layer for its own areas (the text area implements them; the Windows
// functions of that area are thin shells over these).

// Simple one-to-one case mapping as Windows' CharUpperW/CharLowerW do it; a surrogate pair is
// mapped as one character and stays a pair.
std::u16string ToUpper(std::u16string_view text);
std::u16string ToLower(std::u16string_view text);
// Ordinal comparison without case, as CompareStringOrdinal(..., TRUE) does it: <0, 0 or >0.
// Windows names (registry keys, environment variables, files) compare this way.
int CompareNoCase(std::u16string_view a, std::u16string_view b);
inline bool EqualNoCase(std::u16string_view a, std::u16string_view b) { return CompareNoCase(a, b) == 0; }

// Code-page conversions with Windows' rules (CP_ACP is 1252, CP_OEMCP 437): characters that
// the code page lacks become its default character, broken input becomes U+FFFD.
std::u16string DecodeCodePage(UINT codePage, std::string_view bytes);
std::string EncodeCodePage(UINT codePage, std::u16string_view text);

// The wsprintf engine (the C runtime's rules: no 1024-character cap) into a string.
std::u16string Format(const WCHAR* format, ...);

}  // namespace winlayer

namespace winlayer {

// The folders of the user model, in one place so that every area names them alike.
enum class UserFolderId {
  Profile,          // C:\Users\<user>
  Documents,        // C:\Users\<user>\Documents
  Desktop,          // C:\Users\<user>\Desktop
  AppData,          // C:\Users\<user>\AppData\Roaming
  LocalAppData,     // C:\Users\<user>\AppData\Local
  Temp,             // C:\Users\<user>\AppData\Local\Temp
  ProgramData,      // C:\ProgramData
  Public,           // C:\Users\Public
  CommonDocuments,  // C:\Users\Public\Documents
  Windows,          // C:\Windows
  System,           // C:\Windows\system32
  ProgramFiles,     // C:\Program Files
};

// Windows path of a folder (no trailing backslash) for a user of this machine; an empty user
// name means the current user.
std::u16string UserFolder(UserFolderId folder, std::u16string_view userName = {});
// The same, created under the state root when missing, as a real profile has its folders.
// False when the folder cannot be created.
bool EnsureUserFolder(UserFolderId folder, std::u16string& windowsPath, std::u16string_view userName = {});

// The full name of an open registry key as the kernel knows it: "\REGISTRY\MACHINE\..." or
// "\REGISTRY\USER\<SID>\..."; false for a handle that is not an open key.
bool RegistryKeyName(HKEY key, std::u16string& name);

// Printing calls a test asks to fail: HKEY_LOCAL_MACHINE "SOFTWARE\Winlayer\Injected Failures\<printer>"
// holds a DWORD per call name ("OpenPrinterW", "CreateDCW", "StartDocW", "StartPage", "EndPage",
// "EndDoc") with the number of the call, counted from 1 in each process, that fails. TRUE when
// this call is that one. Without the key nothing is counted.
bool InjectedFailure(std::u16string_view printer, const char16_t* call);

// The host file that LoadLibraryW would load for a module name with a folder, looked for in that
// folder alone (for "C:\Drivers\3\X.dll" the file "libX.so" there, as the loader maps names);
// empty when the folder holds none or the name has no folder. Opening the Windows name as a
// file cannot tell, since the folder holds the host's library name.
std::string ModuleFileInFolder(std::u16string_view name);

}  // namespace winlayer
