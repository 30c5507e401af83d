// lstr* functions and the strsafe family. strsafe's rules: every result is terminated when the
// buffer has room at all; a cut result is reported as STRSAFE_E_INSUFFICIENT_BUFFER.
#include <cstring>
#include <string>

#include <win/layer.h>
#include <win/text.h>

#include "text/text_internal.h"

namespace {

// Counts units up to the terminator. It does not check for null; each caller here tests the
// pointer first.
template <class Ch>
std::size_t Len(const Ch* s) {
  std::size_t n = 0;
  while (s[n]) ++n;
  return n;
}

// Copies at most maxCopy characters of src into dest (cchDest > 0), always terminating.
template <class Ch>
HRESULT CopyWorker(Ch* dest, std::size_t cchDest, const Ch* src, std::size_t maxCopy) {
  std::size_t i = 0;
  // A null source is treated as an empty string, so the result is an empty, terminated destination
  // and S_OK.
  static const Ch kEmpty[1] = {0};
  if (!src) src = kEmpty;
  while (i < maxCopy && src[i]) {
    // One unit is always kept for the terminator. For example, with cchDest 4 and "hello", h, e
    // and l are copied; at i = 3 the test 3+1 >= 4 holds, so the result is "hel" with the cut
    // reported.
    if (i + 1 >= cchDest) {
      dest[i] = 0;
      return STRSAFE_E_INSUFFICIENT_BUFFER;
    }
    dest[i] = src[i];
    ++i;
  }
  // This is reached only after each step proved i+1 < cchDest, or with i = 0 and cchDest > 0, so
  // the index is in range. Stopping at maxCopy is not an error: copying 2 units of "hello" into 10
  // gives "he" and S_OK.
  dest[i] = 0;
  return S_OK;
}

template <class Ch>
HRESULT CchCopy(Ch* dest, std::size_t cchDest, const Ch* src, std::size_t maxCopy) {
  // A null or empty buffer cannot hold even a terminator, so nothing is written. An oversized
  // count below still gets an empty string.
  if (!dest || cchDest == 0) return STRSAFE_E_INVALID_PARAMETER;
  if (cchDest > STRSAFE_MAX_CCH || maxCopy > STRSAFE_MAX_CCH) {
    dest[0] = 0;
    return STRSAFE_E_INVALID_PARAMETER;
  }
  return CopyWorker(dest, cchDest, src, maxCopy);
}

template <class Ch>
HRESULT CchCat(Ch* dest, std::size_t cchDest, const Ch* src, std::size_t maxCopy) {
  // Unlike CchCopy, any invalid parameter here leaves dest unchanged.
  if (!dest || cchDest == 0 || cchDest > STRSAFE_MAX_CCH || maxCopy > STRSAFE_MAX_CCH)
    return STRSAFE_E_INVALID_PARAMETER;
  std::size_t used = 0;
  while (used < cchDest && dest[used]) ++used;
  // No terminator within cchDest means the existing text's end is unknown, so nothing is appended.
  if (used == cchDest) return STRSAFE_E_INVALID_PARAMETER;  // the destination is not terminated
  // Only the room left after the existing text is passed on. For example, cchDest 8 holding "abc"
  // leaves 5, so at most 4 units are appended.
  return CopyWorker(dest + used, cchDest - used, src, maxCopy);
}

template <class Ch>
HRESULT CchLength(const Ch* s, std::size_t cchMax, std::size_t* length) {
  HRESULT hr = STRSAFE_E_INVALID_PARAMETER;
  std::size_t n = 0;
  // cchMax counts the terminator. With cchMax 3, "ab" gives S_OK and 2, while "abc" reaches n == 3
  // and fails. cchMax 0 always fails.
  if (s && cchMax <= STRSAFE_MAX_CCH) {
    while (n < cchMax && s[n]) ++n;
    if (n < cchMax) hr = S_OK;
  }
  // On failure the reported length is 0, not the count scanned.
  if (length) *length = SUCCEEDED(hr) ? n : 0;
  return hr;
}

template <class Ch>
HRESULT CchVPrintf(Ch* dest, std::size_t cchDest, const Ch* format, va_list ap) {
  if (!dest || cchDest == 0) return STRSAFE_E_INVALID_PARAMETER;
  // A missing format or an oversized buffer still leaves an empty string, because dest has room
  // for it.
  if (cchDest > STRSAFE_MAX_CCH || !format) {
    dest[0] = 0;
    return STRSAFE_E_INVALID_PARAMETER;
  }
  std::basic_string<Ch> text;
  try {
    // VaArgs works on its own va_copy of ap, so reading the arguments does not advance the
    // caller's list.
    winlayer::text::VaArgs args(ap);
    // FormatText returns the whole text uncut. The Runtime flavor accepts floating point, and the
    // buffer limit is applied below.
    text = winlayer::text::FormatText(format, args, winlayer::text::Flavor::Runtime);
  } catch (...) {
    // Any exception from formatting or from building the string leaves an empty string and is
    // reported as a cut result.
    dest[0] = 0;
    return STRSAFE_E_INSUFFICIENT_BUFFER;
  }
  const std::size_t room = cchDest - 1;
  // For example, cchDest 5 gives room 4; "123456" is cut to "1234" and reported as insufficient,
  // while "1234" fits exactly and gives S_OK.
  const std::size_t n = text.size() < room ? text.size() : room;
  std::memcpy(dest, text.data(), n * sizeof(Ch));
  dest[n] = 0;
  return text.size() > room ? STRSAFE_E_INSUFFICIENT_BUFFER : S_OK;
}

}  // namespace

// Null gives 0. The length is narrowed from size_t to int.
extern "C" int WINAPI lstrlenW(LPCWSTR lpString) { return lpString ? static_cast<int>(Len(lpString)) : 0; }
extern "C" int WINAPI lstrlenA(LPCSTR lpString) { return lpString ? static_cast<int>(Len(lpString)) : 0; }

extern "C" LPWSTR WINAPI lstrcpyW(LPWSTR lpString1, LPCWSTR lpString2) {
  if (!lpString1 || !lpString2) return nullptr;
  // The length plus one copies the terminator too. memmove allows the two strings to overlap.
  std::memmove(lpString1, lpString2, (Len(lpString2) + 1) * sizeof(WCHAR));
  return lpString1;
}

namespace {
template <class Ch>
Ch* Cpyn(Ch* dest, const Ch* src, int max) {
  if (!dest || !src) return nullptr;
  // Zero or a negative max leaves dest untouched, and dest is still returned.
  if (max <= 0) return dest;
  int i = 0;
  // max counts the terminator. For example, max 4 with "hello" gives "hel", and max 1 gives an
  // empty string.
  for (; i < max - 1 && src[i]; ++i) dest[i] = src[i];
  dest[i] = 0;
  return dest;
}
}  // namespace

extern "C" LPWSTR WINAPI lstrcpynW(LPWSTR lpString1, LPCWSTR lpString2, int iMaxLength) {
  return Cpyn(lpString1, lpString2, iMaxLength);
}
extern "C" LPSTR WINAPI lstrcpynA(LPSTR lpString1, LPCSTR lpString2, int iMaxLength) {
  return Cpyn(lpString1, lpString2, iMaxLength);
}

extern "C" LPWSTR WINAPI lstrcatW(LPWSTR lpString1, LPCWSTR lpString2) {
  if (!lpString1 || !lpString2) return nullptr;
  // The source, with its terminator, is moved onto the destination's terminator.
  std::memmove(lpString1 + Len(lpString1), lpString2, (Len(lpString2) + 1) * sizeof(WCHAR));
  return lpString1;
}

extern "C" HRESULT WINAPI StringCchCopyW(LPWSTR pszDest, size_t cchDest, LPCWSTR pszSrc) {
  // Passing STRSAFE_MAX_CCH as the copy limit leaves the buffer size as the only limit.
  return CchCopy(pszDest, cchDest, pszSrc, STRSAFE_MAX_CCH);
}
extern "C" HRESULT WINAPI StringCchCopyNW(LPWSTR pszDest, size_t cchDest, LPCWSTR pszSrc, size_t cchToCopy) {
  return CchCopy(pszDest, cchDest, pszSrc, cchToCopy);
}
extern "C" HRESULT WINAPI StringCchCatW(LPWSTR pszDest, size_t cchDest, LPCWSTR pszSrc) {
  return CchCat(pszDest, cchDest, pszSrc, STRSAFE_MAX_CCH);
}
extern "C" HRESULT WINAPI StringCchCatNW(LPWSTR pszDest, size_t cchDest, LPCWSTR pszSrc, size_t cchToAppend) {
  return CchCat(pszDest, cchDest, pszSrc, cchToAppend);
}
extern "C" HRESULT WINAPI StringCchLengthW(LPCWSTR psz, size_t cchMax, size_t* pcchLength) {
  return CchLength(psz, cchMax, pcchLength);
}
extern "C" HRESULT WINAPI StringCchVPrintfW(LPWSTR pszDest, size_t cchDest, LPCWSTR pszFormat, va_list argList) {
  return CchVPrintf(pszDest, cchDest, pszFormat, argList);
}
extern "C" HRESULT WINAPIV StringCchPrintfW(LPWSTR pszDest, size_t cchDest, LPCWSTR pszFormat, ...) {
  va_list ap;
  va_start(ap, pszFormat);
  // CchVPrintf copies the list itself, so va_end here only ends this function's own list.
  const HRESULT hr = CchVPrintf(pszDest, cchDest, pszFormat, ap);
  va_end(ap);
  return hr;
}

// The byte forms: a byte count is a character count of half the size, rounded down.
extern "C" HRESULT WINAPI StringCbCopyW(LPWSTR pszDest, size_t cbDest, LPCWSTR pszSrc) {
  // An odd byte count loses its last byte. cbDest 1 becomes 0 characters and is rejected as an
  // invalid parameter.
  return CchCopy(pszDest, cbDest / sizeof(WCHAR), pszSrc, STRSAFE_MAX_CCH);
}
extern "C" HRESULT WINAPI StringCbCatW(LPWSTR pszDest, size_t cbDest, LPCWSTR pszSrc) {
  return CchCat(pszDest, cbDest / sizeof(WCHAR), pszSrc, STRSAFE_MAX_CCH);
}
extern "C" HRESULT WINAPI StringCbLengthW(LPCWSTR psz, size_t cbMax, size_t* pcbLength) {
  size_t cch = 0;
  const HRESULT hr = CchLength(psz, cbMax / sizeof(WCHAR), &cch);
  // The length goes back to bytes. A failure reports 0, because CchLength set the count to 0.
  if (pcbLength) *pcbLength = cch * sizeof(WCHAR);
  return hr;
}
extern "C" HRESULT WINAPIV StringCbPrintfW(LPWSTR pszDest, size_t cbDest, LPCWSTR pszFormat, ...) {
  va_list ap;
  va_start(ap, pszFormat);
  const HRESULT hr = CchVPrintf(pszDest, cbDest / sizeof(WCHAR), pszFormat, ap);
  va_end(ap);
  return hr;
}

// The A forms use the same templates with char, so their cut and termination rules match the W
// forms.
extern "C" HRESULT WINAPI StringCchCopyA(LPSTR pszDest, size_t cchDest, LPCSTR pszSrc) {
  return CchCopy(pszDest, cchDest, pszSrc, STRSAFE_MAX_CCH);
}
extern "C" HRESULT WINAPI StringCchCatA(LPSTR pszDest, size_t cchDest, LPCSTR pszSrc) {
  return CchCat(pszDest, cchDest, pszSrc, STRSAFE_MAX_CCH);
}
extern "C" HRESULT WINAPI StringCchLengthA(LPCSTR psz, size_t cchMax, size_t* pcchLength) {
  return CchLength(psz, cchMax, pcchLength);
}
extern "C" HRESULT WINAPIV StringCchPrintfA(LPSTR pszDest, size_t cchDest, LPCSTR pszFormat, ...) {
  va_list ap;
  va_start(ap, pszFormat);
  const HRESULT hr = CchVPrintf(pszDest, cchDest, pszFormat, ap);
  va_end(ap);
  return hr;
}
