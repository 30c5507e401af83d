// Declarations of the text area of the platform layer: UTF-16 string functions, case mapping
// and comparison, the strsafe functions, the wsprintf family, code-page conversion and
// FormatMessage.
#pragma once

#include <cstdarg>

#include <win/base.h>

extern "C" {

// ---- Strings -------------------------------------------------------------------------------

int WINAPI lstrlenW(LPCWSTR lpString);
int WINAPI lstrlenA(LPCSTR lpString);
LPWSTR WINAPI lstrcpyW(LPWSTR lpString1, LPCWSTR lpString2);
LPWSTR WINAPI lstrcpynW(LPWSTR lpString1, LPCWSTR lpString2, int iMaxLength);
LPSTR WINAPI lstrcpynA(LPSTR lpString1, LPCSTR lpString2, int iMaxLength);
LPWSTR WINAPI lstrcatW(LPWSTR lpString1, LPCWSTR lpString2);
int WINAPI lstrcmpW(LPCWSTR lpString1, LPCWSTR lpString2);
int WINAPI lstrcmpiW(LPCWSTR lpString1, LPCWSTR lpString2);

// ---- Comparison ----------------------------------------------------------------------------

inline constexpr int CSTR_LESS_THAN = 1;
inline constexpr int CSTR_EQUAL = 2;
inline constexpr int CSTR_GREATER_THAN = 3;

inline constexpr DWORD NORM_IGNORECASE = 0x00000001;
inline constexpr DWORD NORM_IGNORENONSPACE = 0x00000002;
inline constexpr DWORD NORM_IGNORESYMBOLS = 0x00000004;
inline constexpr DWORD LINGUISTIC_IGNORECASE = 0x00000010;
inline constexpr DWORD LINGUISTIC_IGNOREDIACRITIC = 0x00000020;
inline constexpr DWORD NORM_IGNOREKANATYPE = 0x00010000;
inline constexpr DWORD NORM_IGNOREWIDTH = 0x00020000;
inline constexpr DWORD NORM_LINGUISTIC_CASING = 0x08000000;
inline constexpr DWORD SORT_STRINGSORT = 0x00001000;
inline constexpr DWORD SORT_DIGITSASNUMBERS = 0x00000008;

inline constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
inline constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
inline constexpr LCID LOCALE_INVARIANT = 0x007F;
inline constexpr LCID LOCALE_NEUTRAL = 0x0000;
// Locale names for CompareStringEx; NULL means the user's locale as well.
inline constexpr LPCWSTR LOCALE_NAME_INVARIANT = u"";
inline constexpr LPCWSTR LOCALE_NAME_USER_DEFAULT = nullptr;
inline constexpr LPCWSTR LOCALE_NAME_SYSTEM_DEFAULT = u"!x-sys-default-locale";

int WINAPI CompareStringOrdinal(LPCWSTR lpString1, int cchCount1, LPCWSTR lpString2, int cchCount2,
                                BOOL bIgnoreCase);
int WINAPI CompareStringW(LCID Locale, DWORD dwCmpFlags, LPCWSTR lpString1, int cchCount1,
                          LPCWSTR lpString2, int cchCount2);
int WINAPI CompareStringEx(LPCWSTR lpLocaleName, DWORD dwCmpFlags, LPCWSTR lpString1, int cchCount1,
                           LPCWSTR lpString2, int cchCount2, void* lpVersionInformation,
                           void* lpReserved, LPARAM lParam);

// ---- Case mapping and classes --------------------------------------------------------------

// A pointer whose high bits are zero carries one character (as on Windows); the character
// comes back the same way.
LPWSTR WINAPI CharUpperW(LPWSTR lpsz);
LPWSTR WINAPI CharLowerW(LPWSTR lpsz);
DWORD WINAPI CharUpperBuffW(LPWSTR lpsz, DWORD cchLength);
DWORD WINAPI CharLowerBuffW(LPWSTR lpsz, DWORD cchLength);
BOOL WINAPI IsCharAlphaW(WCHAR ch);
BOOL WINAPI IsCharAlphaNumericW(WCHAR ch);
BOOL WINAPI IsCharUpperW(WCHAR ch);
BOOL WINAPI IsCharLowerW(WCHAR ch);

// ---- strsafe -------------------------------------------------------------------------------

inline constexpr size_t STRSAFE_MAX_CCH = 2147483647;

HRESULT WINAPI StringCchCopyW(LPWSTR pszDest, size_t cchDest, LPCWSTR pszSrc);
HRESULT WINAPI StringCchCopyNW(LPWSTR pszDest, size_t cchDest, LPCWSTR pszSrc, size_t cchToCopy);
HRESULT WINAPI StringCchCatW(LPWSTR pszDest, size_t cchDest, LPCWSTR pszSrc);
HRESULT WINAPI StringCchCatNW(LPWSTR pszDest, size_t cchDest, LPCWSTR pszSrc, size_t cchToAppend);
HRESULT WINAPI StringCchLengthW(LPCWSTR psz, size_t cchMax, size_t* pcchLength);
HRESULT WINAPIV StringCchPrintfW(LPWSTR pszDest, size_t cchDest, LPCWSTR pszFormat, ...);
HRESULT WINAPI StringCchVPrintfW(LPWSTR pszDest, size_t cchDest, LPCWSTR pszFormat, va_list argList);
HRESULT WINAPI StringCbCopyW(LPWSTR pszDest, size_t cbDest, LPCWSTR pszSrc);
HRESULT WINAPI StringCbCatW(LPWSTR pszDest, size_t cbDest, LPCWSTR pszSrc);
HRESULT WINAPI StringCbLengthW(LPCWSTR psz, size_t cbMax, size_t* pcbLength);
HRESULT WINAPIV StringCbPrintfW(LPWSTR pszDest, size_t cbDest, LPCWSTR pszFormat, ...);
HRESULT WINAPI StringCchCopyA(LPSTR pszDest, size_t cchDest, LPCSTR pszSrc);
HRESULT WINAPI StringCchCatA(LPSTR pszDest, size_t cchDest, LPCSTR pszSrc);
HRESULT WINAPI StringCchLengthA(LPCSTR psz, size_t cchMax, size_t* pcchLength);
HRESULT WINAPIV StringCchPrintfA(LPSTR pszDest, size_t cchDest, LPCSTR pszFormat, ...);

// ---- Formatting ----------------------------------------------------------------------------

// wsprintf writes at most this many characters, the terminator included.
inline constexpr int WSPRINTF_MAX_CCH = 1024;

int WINAPIV wsprintfW(LPWSTR lpOut, LPCWSTR lpFmt, ...);
int WINAPI wvsprintfW(LPWSTR lpOut, LPCWSTR lpFmt, va_list arglist);
int WINAPIV wsprintfA(LPSTR lpOut, LPCSTR lpFmt, ...);
int WINAPI wvsprintfA(LPSTR lpOut, LPCSTR lpFmt, va_list arglist);

// The C runtime's counted forms: at most count characters; when the text and its terminator
// fit, the terminator is written; when the text fills count exactly, no terminator and the
// result is count; when it is longer, count characters, no terminator and -1.
int _snwprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...);
int _vsnwprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list argptr);
int _snprintf(char* buffer, size_t count, const char* format, ...);
int _vsnprintf(char* buffer, size_t count, const char* format, va_list argptr);
// The checked forms: the text and its terminator must fit, else the buffer becomes empty and
// the result is -1 (the runtime's invalid-parameter path, without the handler).
int swprintf_s(WCHAR* buffer, size_t sizeOfBuffer, const WCHAR* format, ...);
int vswprintf_s(WCHAR* buffer, size_t sizeOfBuffer, const WCHAR* format, va_list argptr);
// _TRUNCATE as count truncates to the buffer (terminated) and gives -1 when cut.
inline constexpr size_t _TRUNCATE = static_cast<size_t>(-1);
int _snwprintf_s(WCHAR* buffer, size_t sizeOfBuffer, size_t count, const WCHAR* format, ...);

// ---- Code pages ----------------------------------------------------------------------------

inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_OEMCP = 1;
inline constexpr UINT CP_MACCP = 2;
inline constexpr UINT CP_THREAD_ACP = 3;
inline constexpr UINT CP_UTF8 = 65001;

inline constexpr DWORD MB_PRECOMPOSED = 0x00000001;
inline constexpr DWORD MB_COMPOSITE = 0x00000002;
inline constexpr DWORD MB_USEGLYPHCHARS = 0x00000004;
inline constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008;
inline constexpr DWORD WC_COMPOSITECHECK = 0x00000200;
inline constexpr DWORD WC_DISCARDNS = 0x00000010;
inline constexpr DWORD WC_SEPCHARS = 0x00000020;
inline constexpr DWORD WC_DEFAULTCHAR = 0x00000040;
inline constexpr DWORD WC_ERR_INVALID_CHARS = 0x00000080;
inline constexpr DWORD WC_NO_BEST_FIT_CHARS = 0x00000400;

UINT WINAPI GetACP();
UINT WINAPI GetOEMCP();
BOOL WINAPI IsValidCodePage(UINT CodePage);
int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                               LPWSTR lpWideCharStr, int cchWideChar);
int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                               LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                               LPBOOL lpUsedDefaultChar);

// ---- Messages ------------------------------------------------------------------------------

inline constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x00000100;
inline constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
inline constexpr DWORD FORMAT_MESSAGE_FROM_STRING = 0x00000400;
inline constexpr DWORD FORMAT_MESSAGE_FROM_HMODULE = 0x00000800;
inline constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;
inline constexpr DWORD FORMAT_MESSAGE_ARGUMENT_ARRAY = 0x00002000;
inline constexpr DWORD FORMAT_MESSAGE_MAX_WIDTH_MASK = 0x000000FF;

constexpr WORD MAKELANGID(WORD primary, WORD sub) { return static_cast<WORD>((sub << 10) | primary); }
inline constexpr WORD LANG_NEUTRAL = 0x00;
inline constexpr WORD LANG_ENGLISH = 0x09;
inline constexpr WORD SUBLANG_NEUTRAL = 0x00;
inline constexpr WORD SUBLANG_DEFAULT = 0x01;
inline constexpr WORD SUBLANG_ENGLISH_US = 0x01;
inline constexpr WORD SUBLANG_SYS_DEFAULT = 0x02;

// With FORMAT_MESSAGE_ALLOCATE_BUFFER the text comes from LocalAlloc: LocalFree releases it.
DWORD WINAPI FormatMessageW(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                            LPWSTR lpBuffer, DWORD nSize, va_list* Arguments);
DWORD WINAPI FormatMessageA(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                            LPSTR lpBuffer, DWORD nSize, va_list* Arguments);

// ---- Locale --------------------------------------------------------------------------------
// One locale answers for every locale identifier: English (United States), as the user model's
// machine is set up. For the user's own locale (LOCALE_USER_DEFAULT and the identifier
// GetUserDefaultLCID gives) the values the user keeps in HKEY_CURRENT_USER\Control
// Panel\International ("sDecimal", "sShortDate", ...) replace the built-in ones, unless
// LOCALE_NOUSEROVERRIDE asks for those; the date and time functions take the user's pictures
// and day-period markers likewise.

using LCTYPE = DWORD;
inline constexpr LCTYPE LOCALE_ILANGUAGE = 0x00000001;
inline constexpr LCTYPE LOCALE_SLANGUAGE = 0x00000002;
inline constexpr LCTYPE LOCALE_ICOUNTRY = 0x00000005;
inline constexpr LCTYPE LOCALE_SCOUNTRY = 0x00000006;
inline constexpr LCTYPE LOCALE_IDEFAULTCODEPAGE = 0x0000000B;
inline constexpr LCTYPE LOCALE_SLIST = 0x0000000C;
inline constexpr LCTYPE LOCALE_IMEASURE = 0x0000000D;
inline constexpr LCTYPE LOCALE_SDECIMAL = 0x0000000E;
inline constexpr LCTYPE LOCALE_STHOUSAND = 0x0000000F;
inline constexpr LCTYPE LOCALE_SGROUPING = 0x00000010;
inline constexpr LCTYPE LOCALE_IDIGITS = 0x00000011;
inline constexpr LCTYPE LOCALE_ILZERO = 0x00000012;
inline constexpr LCTYPE LOCALE_SNATIVEDIGITS = 0x00000013;
inline constexpr LCTYPE LOCALE_SCURRENCY = 0x00000014;
inline constexpr LCTYPE LOCALE_SDATE = 0x0000001D;
inline constexpr LCTYPE LOCALE_STIME = 0x0000001E;
inline constexpr LCTYPE LOCALE_SSHORTDATE = 0x0000001F;
inline constexpr LCTYPE LOCALE_SLONGDATE = 0x00000020;
inline constexpr LCTYPE LOCALE_IDATE = 0x00000021;
inline constexpr LCTYPE LOCALE_ITIME = 0x00000023;
inline constexpr LCTYPE LOCALE_S1159 = 0x00000028;
inline constexpr LCTYPE LOCALE_S2359 = 0x00000029;
inline constexpr LCTYPE LOCALE_SDAYNAME1 = 0x0000002A;          // Monday; 0x30 is Sunday
inline constexpr LCTYPE LOCALE_SABBREVDAYNAME1 = 0x00000031;    // Mon; 0x37 is Sun
inline constexpr LCTYPE LOCALE_SMONTHNAME1 = 0x00000038;        // January ... 0x43
inline constexpr LCTYPE LOCALE_SABBREVMONTHNAME1 = 0x00000044;  // Jan ... 0x4F
inline constexpr LCTYPE LOCALE_SPOSITIVESIGN = 0x00000050;
inline constexpr LCTYPE LOCALE_SNEGATIVESIGN = 0x00000051;
inline constexpr LCTYPE LOCALE_SISO639LANGNAME = 0x00000059;
inline constexpr LCTYPE LOCALE_SISO3166CTRYNAME = 0x0000005A;
inline constexpr LCTYPE LOCALE_SNAME = 0x0000005C;
inline constexpr LCTYPE LOCALE_SSHORTTIME = 0x00000079;
inline constexpr LCTYPE LOCALE_SENGLISHLANGUAGENAME = 0x00001001;
inline constexpr LCTYPE LOCALE_SENGLISHCOUNTRYNAME = 0x00001002;
inline constexpr LCTYPE LOCALE_STIMEFORMAT = 0x00001003;
inline constexpr LCTYPE LOCALE_IDEFAULTANSICODEPAGE = 0x00001004;
inline constexpr LCTYPE LOCALE_SYEARMONTH = 0x00001006;
inline constexpr LCTYPE LOCALE_IPAPERSIZE = 0x0000100A;
inline constexpr LCTYPE LOCALE_NOUSEROVERRIDE = 0x80000000;
inline constexpr LCTYPE LOCALE_USE_CP_ACP = 0x40000000;
inline constexpr LCTYPE LOCALE_RETURN_NUMBER = 0x20000000;

// The count includes the terminator; a zero size asks for it; a short buffer fails with
// ERROR_INSUFFICIENT_BUFFER.
int WINAPI GetLocaleInfoW(LCID Locale, LCTYPE LCType, LPWSTR lpLCData, int cchData);
LCID WINAPI GetUserDefaultLCID();
LCID WINAPI GetSystemDefaultLCID();
LANGID WINAPI GetUserDefaultLangID();
LANGID WINAPI GetUserDefaultUILanguage();

inline constexpr DWORD DATE_SHORTDATE = 0x00000001;
inline constexpr DWORD DATE_LONGDATE = 0x00000002;
inline constexpr DWORD DATE_USE_ALT_CALENDAR = 0x00000004;
inline constexpr DWORD DATE_YEARMONTH = 0x00000008;
inline constexpr DWORD TIME_NOMINUTESORSECONDS = 0x00000001;
inline constexpr DWORD TIME_NOSECONDS = 0x00000002;
inline constexpr DWORD TIME_NOTIMEMARKER = 0x00000004;
inline constexpr DWORD TIME_FORCE24HOURFORMAT = 0x00000008;

// A NULL time is the current local time; a NULL picture is the locale's own format.
int WINAPI GetDateFormatW(LCID Locale, DWORD dwFlags, const SYSTEMTIME* lpDate, LPCWSTR lpFormat, LPWSTR lpDateStr,
                          int cchDate);
int WINAPI GetTimeFormatW(LCID Locale, DWORD dwFlags, const SYSTEMTIME* lpTime, LPCWSTR lpFormat, LPWSTR lpTimeStr,
                          int cchTime);

}  // extern "C"
