// Declarations of the registry area of the platform layer.
//
// The registry is shared by every process of the machine (one database under the state root).
// Enumeration order, which Windows leaves open: sub keys come in ordinal order of their
// case-folded names, values in the order in which they were first set (setting a value again
// keeps its place).
//
// Users: HKEY_CURRENT_USER is HKEY_USERS\<SID of winlayer::CurrentUserName()>. A user's tree is
// a hive file, NTUSER.DAT in the folder that the user's entry of HKEY_LOCAL_MACHINE
// "SOFTWARE\Microsoft\Windows NT\CurrentVersion\ProfileList\<SID>" names ("ProfileImagePath",
// "C:\Users\<name>" by default). The first use of HKEY_CURRENT_USER by a user creates that
// entry and mounts the hive under HKEY_USERS, as a logon would; RegUnLoadKeyW(HKEY_USERS, SID)
// unmounts it again (the user is then logged off), and RegLoadKeyW mounts any hive file under
// another name (ERROR_SHARING_VIOLATION while it is mounted). HKEY_USERS also holds ".DEFAULT"
// and the built-in accounts "S-1-5-18", "S-1-5-19", "S-1-5-20"; no other key can be created
// directly below it.
//
// Texts: RegSetValueExW stores a REG_SZ, REG_EXPAND_SZ or REG_MULTI_SZ value whose byte count is
// whole characters not ending in NUL with a terminator after it, and every reader reports the
// size with it, as Windows does for the common caller that counts the characters only. Windows
// adds it when a NUL follows the counted bytes in memory; nothing past the count is read here,
// so such a value always gets one. An odd byte count is stored as given.
//
// Volatile keys vanish when the machine boots again (the kernel's boot id, or
// $WINLAYER_BOOT_ID when set). HKEY_CLASSES_ROOT is HKEY_LOCAL_MACHINE\SOFTWARE\Classes.
#pragma once

#include <win/base.h>

// Predefined keys carry the Windows values, sign-extended as a 32-bit LONG would be.
inline const HKEY HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<LONG_PTR>(static_cast<LONG>(0x80000000u)));
inline const HKEY HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<LONG_PTR>(static_cast<LONG>(0x80000001u)));
inline const HKEY HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<LONG_PTR>(static_cast<LONG>(0x80000002u)));
inline const HKEY HKEY_USERS = reinterpret_cast<HKEY>(static_cast<LONG_PTR>(static_cast<LONG>(0x80000003u)));
inline const HKEY HKEY_PERFORMANCE_DATA = reinterpret_cast<HKEY>(static_cast<LONG_PTR>(static_cast<LONG>(0x80000004u)));
inline const HKEY HKEY_CURRENT_CONFIG = reinterpret_cast<HKEY>(static_cast<LONG_PTR>(static_cast<LONG>(0x80000005u)));
inline const HKEY HKEY_DYN_DATA = reinterpret_cast<HKEY>(static_cast<LONG_PTR>(static_cast<LONG>(0x80000006u)));

using LSTATUS = LONG;

// Key access rights.
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_CREATE_LINK = 0x0020;
inline constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
inline constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
inline constexpr REGSAM KEY_WOW64_RES = 0x0300;
inline constexpr REGSAM KEY_READ =
    (STANDARD_RIGHTS_READ | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY) & ~SYNCHRONIZE;
inline constexpr REGSAM KEY_WRITE = (STANDARD_RIGHTS_WRITE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY) & ~SYNCHRONIZE;
inline constexpr REGSAM KEY_EXECUTE = KEY_READ;
inline constexpr REGSAM KEY_ALL_ACCESS = (STANDARD_RIGHTS_ALL | KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY |
                                          KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY | KEY_CREATE_LINK) &
                                         ~SYNCHRONIZE;

// Value types.
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_DWORD_LITTLE_ENDIAN = 4;
inline constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
inline constexpr DWORD REG_LINK = 6;
inline constexpr DWORD REG_MULTI_SZ = 7;
inline constexpr DWORD REG_RESOURCE_LIST = 8;
inline constexpr DWORD REG_QWORD = 11;
inline constexpr DWORD REG_QWORD_LITTLE_ENDIAN = 11;

// Creation options and dispositions.
inline constexpr DWORD REG_OPTION_RESERVED = 0x00000000;
inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0x00000000;
inline constexpr DWORD REG_OPTION_VOLATILE = 0x00000001;
inline constexpr DWORD REG_OPTION_CREATE_LINK = 0x00000002;
inline constexpr DWORD REG_OPTION_BACKUP_RESTORE = 0x00000004;
inline constexpr DWORD REG_OPTION_OPEN_LINK = 0x00000008;
inline constexpr DWORD REG_CREATED_NEW_KEY = 0x00000001;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 0x00000002;

// Limits that Windows documents for names.
inline constexpr DWORD REG_MAX_KEY_NAME_CHARS = 255;
inline constexpr DWORD REG_MAX_VALUE_NAME_CHARS = 16383;

extern "C" {
LSTATUS WINAPI RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                               REGSAM samDesired, const SECURITY_ATTRIBUTES* lpSecurityAttributes, PHKEY phkResult,
                               LPDWORD lpdwDisposition);
LSTATUS WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
LSTATUS WINAPI RegCloseKey(HKEY hKey);
LSTATUS WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                                LPDWORD lpcbData);
LSTATUS WINAPI RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                              DWORD cbData);
LSTATUS WINAPI RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName);
LSTATUS WINAPI RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey);
LSTATUS WINAPI RegDeleteKeyExW(HKEY hKey, LPCWSTR lpSubKey, REGSAM samDesired, DWORD Reserved);
LSTATUS WINAPI RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey);
LSTATUS WINAPI RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                             LPWSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime);
LSTATUS WINAPI RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName,
                             LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);
LSTATUS WINAPI RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved,
                                LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen,
                                LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                                LPDWORD lpcbSecurityDescriptor, PFILETIME lpftLastWriteTime);
LSTATUS WINAPI RegFlushKey(HKEY hKey);
// Hives mount only under HKEY_USERS here.
LSTATUS WINAPI RegLoadKeyW(HKEY hKey, LPCWSTR lpSubKey, LPCWSTR lpFile);
LSTATUS WINAPI RegUnLoadKeyW(HKEY hKey, LPCWSTR lpSubKey);
}
