// The shell's start of a file, folder or program. Nothing goes through a command interpreter: a
// program (".exe", ".com", or a program file of this machine, which carries no extension) is
// started itself; a folder by the command of the class "Directory", else "Folder"; any other file
// by the command its extension's class registers under HKEY_CLASSES_ROOT
// (<.ext> -> <class> -> shell\<verb>\command); a URL ("scheme:...") by the command of its
// scheme's class, which must carry the "URL Protocol" value. The command's %1 (also %L, %V) is the file, %* the
// parameters; a command without %1 gets the file quoted at its end.
#pragma once

#include <win/base.h>

inline constexpr int SE_ERR_FNF = 2;
inline constexpr int SE_ERR_PNF = 3;
inline constexpr int SE_ERR_ACCESSDENIED = 5;
inline constexpr int SE_ERR_OOM = 8;
inline constexpr int SE_ERR_SHARE = 26;
inline constexpr int SE_ERR_ASSOCINCOMPLETE = 27;
inline constexpr int SE_ERR_DDETIMEOUT = 28;
inline constexpr int SE_ERR_DDEFAIL = 29;
inline constexpr int SE_ERR_DDEBUSY = 30;
inline constexpr int SE_ERR_NOASSOC = 31;
inline constexpr int SE_ERR_DLLNOTFOUND = 32;

inline constexpr ULONG SEE_MASK_DEFAULT = 0x00000000;
inline constexpr ULONG SEE_MASK_NOCLOSEPROCESS = 0x00000040;
inline constexpr ULONG SEE_MASK_NOASYNC = 0x00000100;
inline constexpr ULONG SEE_MASK_FLAG_DDEWAIT = SEE_MASK_NOASYNC;
inline constexpr ULONG SEE_MASK_FLAG_NO_UI = 0x00000400;
inline constexpr ULONG SEE_MASK_UNICODE = 0x00004000;
inline constexpr ULONG SEE_MASK_NO_CONSOLE = 0x00008000;
inline constexpr ULONG SEE_MASK_WAITFORINPUTIDLE = 0x02000000;

struct SHELLEXECUTEINFOW {
  DWORD cbSize;
  ULONG fMask;
  HWND hwnd;
  LPCWSTR lpVerb;
  LPCWSTR lpFile;
  LPCWSTR lpParameters;
  LPCWSTR lpDirectory;
  int nShow;
  HINSTANCE hInstApp;  // the result ShellExecuteW would give
  void* lpIDList;
  LPCWSTR lpClass;
  HKEY hkeyClass;
  DWORD dwHotKey;
  HANDLE hIcon;  // also hMonitor
  HANDLE hProcess;  // with SEE_MASK_NOCLOSEPROCESS: the started process, the caller's to close
};
using LPSHELLEXECUTEINFOW = SHELLEXECUTEINFOW*;

extern "C" {
// A value above 32 on success; else one of the results above (ERROR_BAD_FORMAT, 11, for a
// program that cannot run; 0 when out of resources), with the last error set.
HINSTANCE WINAPI ShellExecuteW(HWND hwnd, LPCWSTR lpOperation, LPCWSTR lpFile, LPCWSTR lpParameters,
                               LPCWSTR lpDirectory, INT nShowCmd);
// The same start with the record's fields; TRUE on success. With SEE_MASK_NOCLOSEPROCESS the
// record's hProcess is the started process (null when none was started). Masks that name a
// class, an item list, a hot key or an icon are not supported here (ERROR_NOT_SUPPORTED).
BOOL WINAPI ShellExecuteExW(SHELLEXECUTEINFOW* pExecInfo);
}
