// Shell path helpers: folder trees and path texts.
#pragma once

#include <win/base.h>

// File associations: what the registry's classes say about a file type.
using ASSOCF = DWORD;
inline constexpr ASSOCF ASSOCF_NONE = 0x00000000;
inline constexpr ASSOCF ASSOCF_NOTRUNCATE = 0x00000020;
enum ASSOCSTR : int {
  ASSOCSTR_COMMAND = 1,
  ASSOCSTR_EXECUTABLE = 2,
  ASSOCSTR_FRIENDLYDOCNAME = 3,
  ASSOCSTR_FRIENDLYAPPNAME = 4,
};

extern "C" {
// Creates the folder and every missing parent. ERROR_SUCCESS; ERROR_ALREADY_EXISTS when the
// folder is there already; ERROR_BAD_PATHNAME for a relative path; ERROR_FILENAME_EXCED_RANGE
// for a path of MAX_PATH characters or more; else the error of the step that failed. The last
// error is the result too.
int WINAPI SHCreateDirectoryExW(HWND hwnd, LPCWSTR pszPath, const SECURITY_ATTRIBUTES* psa);
// Removes the last element of a path and its backslash (a root keeps its backslash); TRUE when
// something was removed.
BOOL WINAPI PathRemoveFileSpecW(LPWSTR pszPath);
// The friendly name of the program that opens a file type (".pdf"), a class or a program: the
// class's program (by the verb in pszExtra, else the class's default verb, else "open") is named
// by HKEY_CLASSES_ROOT\Applications\<program file>\FriendlyAppName, else by the FileDescription
// of its version information, else by its file name. Only ASSOCSTR_FRIENDLYAPPNAME is answered
// (E_NOTIMPL for the others). S_OK with *pcchOut the characters written, terminator included;
// S_FALSE with the size needed when pszOut is NULL; E_POINTER with the size needed when the
// buffer is too small (the text cut to it unless ASSOCF_NOTRUNCATE); E_INVALIDARG without
// pszAssoc or pcchOut; HRESULT_FROM_WIN32(ERROR_NO_ASSOCIATION) when nothing opens the type.
HRESULT WINAPI AssocQueryStringW(ASSOCF flags, ASSOCSTR str, LPCWSTR pszAssoc, LPCWSTR pszExtra, LPWSTR pszOut,
                                 DWORD* pcchOut);
}
