// Declarations of the module area of the platform layer. A module is a shared library of the
// host: "Name.dll" is found as "libName.so" (or "Name.so"), first in the folder the name gives,
// then beside the running program, then in that folder's ../lib, then in the folders of
// $WINLAYER_DLL_PATH, then by the dynamic loader's own search. An HMODULE is the loader's
// handle of the library. LoadLibraryExW with LOAD_WITH_ALTERED_SEARCH_PATH and a name with a
// folder loads that file alone (its dependencies are the host loader's business, which never
// looks in the current directory); the module's exported DllMain, if any, hears the process attach on
// the first LoadLibrary and the process detach on the last FreeLibrary.
#pragma once

#include <win/base.h>

// The environment variable with more folders (colon separated) where modules are looked for.
inline constexpr const char* WINLAYER_DLL_PATH_VARIABLE = "WINLAYER_DLL_PATH";
// The environment variable with module names (separated by ';') that this process and its
// children must not find, as on a system that lacks them: "wsock32.dll;ieframe" hides both.
// LoadLibrary fails with ERROR_MOD_NOT_FOUND and GetModuleHandle finds nothing.
inline constexpr const char* WINLAYER_HIDDEN_MODULES_VARIABLE = "WINLAYER_HIDDEN_MODULES";

inline constexpr DWORD DLL_PROCESS_DETACH = 0;
inline constexpr DWORD DLL_PROCESS_ATTACH = 1;
inline constexpr DWORD DLL_THREAD_ATTACH = 2;
inline constexpr DWORD DLL_THREAD_DETACH = 3;

inline constexpr DWORD DONT_RESOLVE_DLL_REFERENCES = 0x00000001;
inline constexpr DWORD LOAD_LIBRARY_AS_DATAFILE = 0x00000002;
inline constexpr DWORD LOAD_WITH_ALTERED_SEARCH_PATH = 0x00000008;
inline constexpr DWORD LOAD_IGNORE_CODE_AUTHZ_LEVEL = 0x00000010;
inline constexpr DWORD LOAD_LIBRARY_AS_IMAGE_RESOURCE = 0x00000020;
inline constexpr DWORD LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE = 0x00000040;
inline constexpr DWORD LOAD_LIBRARY_REQUIRE_SIGNED_TARGET = 0x00000080;
inline constexpr DWORD LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR = 0x00000100;
inline constexpr DWORD LOAD_LIBRARY_SEARCH_APPLICATION_DIR = 0x00000200;
inline constexpr DWORD LOAD_LIBRARY_SEARCH_USER_DIRS = 0x00000400;
inline constexpr DWORD LOAD_LIBRARY_SEARCH_SYSTEM32 = 0x00000800;
inline constexpr DWORD LOAD_LIBRARY_SEARCH_DEFAULT_DIRS = 0x00001000;

inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_PIN = 0x00000001;
inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT = 0x00000002;
inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS = 0x00000004;

using PFN_DLLMAIN = BOOL(WINAPI*)(HINSTANCE hinstDLL, DWORD fdwReason, LPVOID lpvReserved);

extern "C" {
HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName);
HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName);
HMODULE WINAPI LoadLibraryExW(LPCWSTR lpLibFileName, HANDLE hFile, DWORD dwFlags);
BOOL WINAPI FreeLibrary(HMODULE hLibModule);
FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName);
BOOL WINAPI GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule);
DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);
DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize);

// Resources, read from the resource section of the module's own file (also for data-file loads,
// which map the file and run none of its code). A null module is the running program.
HRSRC WINAPI FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType);
HRSRC WINAPI FindResourceExW(HMODULE hModule, LPCWSTR lpType, LPCWSTR lpName, WORD wLanguage);
HGLOBAL WINAPI LoadResource(HMODULE hModule, HRSRC hResInfo);
LPVOID WINAPI LockResource(HGLOBAL hResData);
DWORD WINAPI SizeofResource(HMODULE hModule, HRSRC hResInfo);
BOOL WINAPI FreeResource(HGLOBAL hResData);
// Calls the procedure once per distinct name of the type, in the module's order: an ordinal
// as MAKEINTRESOURCEW, a text as a pointer valid during the call. FALSE with
// ERROR_RESOURCE_TYPE_NOT_FOUND when the type is absent, ERROR_RESOURCE_ENUM_USER_STOP when
// the procedure stopped it.
typedef BOOL(CALLBACK* ENUMRESNAMEPROCW)(HMODULE hModule, LPCWSTR lpType, LPWSTR lpName, LONG_PTR lParam);
BOOL WINAPI EnumResourceNamesW(HMODULE hModule, LPCWSTR lpType, ENUMRESNAMEPROCW lpEnumFunc, LONG_PTR lParam);
}
