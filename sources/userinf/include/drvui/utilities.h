// Resource library, path and text-check helpers shared by the print-time code and the dialogs.
#pragma once
#include <win/windows.h>

struct QuorvaneDEVMODE;

LPCWSTR GetResourceDllName();
LPCWSTR GetImgUserDllName();
// The first of: the name as given, the driver directory with the name's file part, its "3"
// folder with the file part, then the default name; output of 260 characters.
BOOL GetCorrectDllName(LPCWSTR name, LPWSTR output, LPCWSTR defaultName);
// A module of the driver by its file name ("X.dll"), loaded by full path from the driver
// directory's "3" folder or the driver directory itself, never through the search order;
// NULL when neither holds it.
HMODULE LoadDriverModule(LPCWSTR file);
// The record's resource library, loaded as a resource module; NULL when it cannot be had.
HMODULE LoadResourceLibrary(const QuorvaneDEVMODE* devmode);
// The printer's global record, copied only when it is this driver's own whole record.
BOOL GetPrinterGlobalDevMode(LPCWSTR printerName, QuorvaneDEVMODE* output);
BOOL IsExistingFolder(LPCWSTR path);
BOOL CanWriteToFolder(LPCWSTR path);
BOOL IsIntegerText(LPCWSTR text);
BOOL IsDigitChar(WCHAR c);
BOOL StripPageRangeBlanks(LPWSTR text);
BOOL ValidatePageRangeText(LPWSTR text);
// The control's text (32 characters) as a number: empty is 0, a leading "-" negates, the rest
// reads as "%d" does (up to the first character that is not a digit). FALSE, with 0, when no
// number is there or it does not fit an int.
BOOL GetDlgItemNumber(HWND dialog, int control, int* value);
// An open-file dialog for an INI file into a buffer of 520 characters.
BOOL ChooseIniFile(HWND owner, LPWSTR file);
inline constexpr DWORD kChooseIniFileChars = 520;
// The TIFF viewer's path from its App Paths key; *size in bytes, the size needed when too small.
BOOL ReadLeafscopeAppPath(LPWSTR buffer, DWORD* size);
// TRUE when the registered viewer is 13.9.7.1998 or later, or carries no version information.
BOOL IsLeafscopeVersionSupported();
// FALSE for an empty path; TRUE when the file has no readable version, else the comparison.
BOOL CheckFileVersion(LPCWSTR path, DWORD major, DWORD minor, DWORD build, DWORD revision);
BOOL IsVersionAtLeast(DWORD major, DWORD minor, DWORD build, DWORD revision, DWORD fileMajor, DWORD fileMinor,
                      DWORD fileBuild, DWORD fileRevision);
// Centres the window horizontally over the widest of its ancestors, its top at two fifths of
// the free height, kept on the screen. Always TRUE.
BOOL CenterDialog(HWND window);
