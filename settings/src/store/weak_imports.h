// Functions of the layer and of other parts of the driver that the settings store calls only when
// they are there, as Windows code looks a function up by name: a weak reference is null when the
// layer or the deliverable does not have the function.
#pragma once

#include <win/windows.h>


// Looked up at load time rather than linked hard, as the store looks it up by name on Windows:
// a layer without it counts as a system without app packages.
extern "C" LONG WINAPI GetCurrentPackageFullName(UINT32* packageFullNameLength,
                                                 PWSTR packageFullName) __attribute__((weak));

// Started once per printer and process inside an app package; the hand-off part of the driver
// provides it, and a build without that part starts nothing.
void StartJobstarterForPackage(LPCWSTR registryName) __attribute__((weak));

// The profile area is not in the layer yet; a layer without it reads every key as missing.
extern "C" DWORD WINAPI GetPrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName,
                                                 LPCWSTR lpDefault, LPWSTR lpReturnedString,
                                                 DWORD nSize, LPCWSTR lpFileName)
    __attribute__((weak));
