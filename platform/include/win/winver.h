// File version information: the VERSIONINFO resource (type RT_VERSION, id 1) of a module's
// resources, read as Windows' version library reads it. A file that is not a module, or one
// without the resource, has none.
#pragma once

#include <win/base.h>

inline constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BD;

struct VS_FIXEDFILEINFO {
  DWORD dwSignature;
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

extern "C" {
// The bytes the version block needs; 0 with the last error (ERROR_FILE_NOT_FOUND,
// ERROR_BAD_EXE_FORMAT, ERROR_RESOURCE_TYPE_NOT_FOUND) when there is none. *lpdwHandle is 0.
DWORD WINAPI GetFileVersionInfoSizeW(LPCWSTR lptstrFilename, LPDWORD lpdwHandle);
// Copies the version block, cut to dwLen bytes when the buffer is smaller.
BOOL WINAPI GetFileVersionInfoW(LPCWSTR lptstrFilename, DWORD dwHandle, DWORD dwLen, LPVOID lpData);
// "\" gives the VS_FIXEDFILEINFO, "\VarFileInfo\Translation" the language and code-page pairs,
// "\StringFileInfo\<lang><codepage>\<name>" a text (its length in characters, terminator
// included). Names compare without case. FALSE when the block has no such value.
BOOL WINAPI VerQueryValueW(LPCVOID pBlock, LPCWSTR lpSubBlock, LPVOID* lplpBuffer, PUINT puLen);
}
