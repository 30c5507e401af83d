// The profile functions that Drvui exports by name for the printer preferences and outside
// callers, and the export and import with their file dialogs.
#pragma once
#include <win/windows.h>

#include <settings/profiles.h>

struct QuorvaneDEVMODE;

extern "C" {
BOOL WINAPI ReadCommonProfiles(LPCWSTR printerName);
int WINAPI GetNumberOfProfiles(LPCWSTR printerName);
// The name buffer holds 260 characters.
BOOL WINAPI GetProfileName(LPCWSTR printerName, int index, LPWSTR name);
BOOL WINAPI CheckIfProfileExist(LPCWSTR printerName, LPCWSTR profileName);
BOOL WINAPI GetProfileData(LPCWSTR printerName, LPCWSTR profileName, ProfileHeader* header);
BOOL WINAPI WriteProfileData(LPCWSTR printerName, LPCWSTR profileName, ProfileHeader* header,
                             LPCWSTR sourceFile);
BOOL WINAPI CreateProfile(LPCWSTR printerName, LPCWSTR profileName, LPCWSTR description,
                          QuorvaneDEVMODE* devmode);
BOOL WINAPI CreateProfileFile(LPCWSTR printerName, LPCWSTR targetFile, LPCWSTR profileName,
                              LPCWSTR description, QuorvaneDEVMODE* devmode);
BOOL WINAPI DeleteProfile(LPCWSTR printerName, LPCWSTR profileName);
BOOL WINAPI ApplyProfile(LPCWSTR printerName, HANDLE printer, LPCWSTR profileName,
                         QuorvaneDEVMODE* devmode);
BOOL WINAPI ApplyProfileFile(LPCWSTR printerName, HANDLE printer, LPCWSTR profileFile,
                             QuorvaneDEVMODE* devmode);
BOOL WINAPI ExportProfileData(LPCWSTR printerName, LPCWSTR profileName, LPCWSTR targetFile);
// The name buffer (260 characters) may be NULL, and so may the source (an Open dialog then).
BOOL WINAPI ImportProfileData(LPCWSTR printerName, LPWSTR nameBuffer, LPCWSTR sourceFile);
}

// Without a target a Save dialog asks for one; cancelling it copies nothing and is no failure.
BOOL ExportProfileDataEx(HWND owner, LPCWSTR printerName, LPCWSTR profileName, LPCWSTR targetFile);
// A file that is not a usable profile is refused with a warning from the resource module, or
// from the printer's resource library without one.
BOOL ImportProfileDataEx(HWND owner, HMODULE resources, LPCWSTR printerName, LPWSTR nameBuffer,
                         LPCWSTR sourceFile);
