// Shell path helpers: folder trees and path texts.
#pragma once

#include <win/base.h>

extern "C" {
// Creates the folder and every missing parent. ERROR_SUCCESS; ERROR_ALREADY_EXISTS when the
// folder is there already; ERROR_BAD_PATHNAME for a relative path; ERROR_FILENAME_EXCED_RANGE
// for a path of MAX_PATH characters or more; else the error of the step that failed. The last
// error is the result too.
int WINAPI SHCreateDirectoryExW(HWND hwnd, LPCWSTR pszPath, const SECURITY_ATTRIBUTES* psa);
// Removes the last element of a path and its backslash (a root keeps its backslash); TRUE when
// something was removed.
BOOL WINAPI PathRemoveFileSpecW(LPWSTR pszPath);
}
