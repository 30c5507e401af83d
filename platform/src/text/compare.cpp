// Comparison: ordinal (code-unit order, optionally through the upper-case mapping) and
// linguistic (ICU's collation for English, which orders as the Windows user locale does for
// the names the system sorts: lower case before upper case, accents after the base letter).
#include <memory>
#include <string>

#include <unicode/uchar.h>
#include <unicode/ucol.h>

#include <win/layer.h>
#include <win/text.h>

#include "module/late_libraries.h"
#include "text/text_internal.h"

namespace {

using winlayer::late::IcuI18n;

constexpr DWORD kKnownFlags = NORM_IGNORECASE | NORM_IGNORENONSPACE | NORM_IGNORESYMBOLS |
                              LINGUISTIC_IGNORECASE | LINGUISTIC_IGNOREDIACRITIC | NORM_IGNOREKANATYPE |
                              NORM_IGNOREWIDTH | NORM_LINGUISTIC_CASING | SORT_STRINGSORT |
                              SORT_DIGITSASNUMBERS;

struct CollatorCloser {
  void operator()(UCollator* c) const { IcuI18n().ucol_close(c); }
};

// A collator per thread and setting: ICU collators are cheap to keep and not to be shared
// while their attributes change.
UCollator* CollatorFor(DWORD flags) {
  thread_local std::unique_ptr<UCollator, CollatorCloser> collator;
  thread_local DWORD current = ~0u;
  if (!collator) {
    UErrorCode status = U_ZERO_ERROR;
    collator.reset(IcuI18n().ucol_open("en_US", &status));
    if (U_FAILURE(status)) {
      collator.reset();
      return nullptr;
    }
  }
  if (flags != current) {
    UErrorCode status = U_ZERO_ERROR;
    const bool ignoreCase = flags & (NORM_IGNORECASE | LINGUISTIC_IGNORECASE);
    const bool ignoreMarks = flags & (NORM_IGNORENONSPACE | LINGUISTIC_IGNOREDIACRITIC);
    UColAttributeValue strength = UCOL_TERTIARY;
    if (ignoreCase) strength = UCOL_SECONDARY;
    if (ignoreMarks) strength = UCOL_PRIMARY;
    IcuI18n().ucol_setAttribute(collator.get(), UCOL_STRENGTH, strength, &status);
    // Ignoring marks but not case: case still counts, as its own level.
    IcuI18n().ucol_setAttribute(collator.get(), UCOL_CASE_LEVEL, ignoreMarks && !ignoreCase ? UCOL_ON : UCOL_OFF,
                                &status);
    IcuI18n().ucol_setAttribute(collator.get(), UCOL_NUMERIC_COLLATION,
                                (flags & SORT_DIGITSASNUMBERS) ? UCOL_ON : UCOL_OFF, &status);
    IcuI18n().ucol_setAttribute(collator.get(), UCOL_ALTERNATE_HANDLING,
                                (flags & NORM_IGNORESYMBOLS) ? UCOL_SHIFTED : UCOL_NON_IGNORABLE, &status);
    current = flags;
  }
  return collator.get();
}

// CompareStringOrdinal takes -1 for a terminated string; CompareString any negative count.
bool Measure(const WCHAR* s, int count, int& length, bool anyNegative) {
  if (!s || (count < -1 && !anyNegative)) return false;
  length = count < 0 ? static_cast<int>(winlayer::Length(s)) : count;
  return true;
}

int Linguistic(DWORD flags, const WCHAR* a, int ca, const WCHAR* b, int cb) try {
  int la = 0, lb = 0;
  if (!Measure(a, ca, la, true) || !Measure(b, cb, lb, true)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (flags & ~kKnownFlags) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  UCollator* collator = CollatorFor(flags & ~SORT_STRINGSORT);
  if (!collator) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  auto collate = [&](const char16_t* x, int lx, const char16_t* y, int ly) {
    return IcuI18n().ucol_strcoll(collator, reinterpret_cast<const UChar*>(x), lx, reinterpret_cast<const UChar*>(y),
                                  ly);
  };
  UCollationResult r = UCOL_EQUAL;
  if (!(flags & SORT_STRINGSORT)) {
    // Word sort: hyphens and apostrophes weigh only when the rest is equal, so that "co-op"
    // sorts with "coop".
    auto strip = [](const WCHAR* s, int n) {
      std::u16string out;
      for (int i = 0; i < n; ++i)
        if (s[i] != u'-' && s[i] != u'\'') out += s[i];
      return out;
    };
    const std::u16string sa = strip(a, la), sb = strip(b, lb);
    r = collate(sa.data(), static_cast<int>(sa.size()), sb.data(), static_cast<int>(sb.size()));
  }
  if (r == UCOL_EQUAL) r = collate(a, la, b, lb);
  switch (r) {
    case UCOL_LESS: return CSTR_LESS_THAN;
    case UCOL_GREATER: return CSTR_GREATER_THAN;
    default: return CSTR_EQUAL;
  }
} catch (...) {
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return 0;
}

}  // namespace

extern "C" int WINAPI CompareStringOrdinal(LPCWSTR lpString1, int cchCount1, LPCWSTR lpString2, int cchCount2,
                                           BOOL bIgnoreCase) {
  int l1 = 0, l2 = 0;
  if (!Measure(lpString1, cchCount1, l1, false) || !Measure(lpString2, cchCount2, l2, false)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::u16string_view a(lpString1, l1), b(lpString2, l2);
  int r = 0;
  if (bIgnoreCase) {
    r = winlayer::CompareNoCase(a, b);
  } else {
    r = a.compare(b);
  }
  return r < 0 ? CSTR_LESS_THAN : r > 0 ? CSTR_GREATER_THAN : CSTR_EQUAL;
}

extern "C" int WINAPI CompareStringW(LCID Locale, DWORD dwCmpFlags, LPCWSTR lpString1, int cchCount1,
                                     LPCWSTR lpString2, int cchCount2) {
  (void)Locale;  // one locale: English
  return Linguistic(dwCmpFlags, lpString1, cchCount1, lpString2, cchCount2);
}

extern "C" int WINAPI CompareStringEx(LPCWSTR lpLocaleName, DWORD dwCmpFlags, LPCWSTR lpString1, int cchCount1,
                                      LPCWSTR lpString2, int cchCount2, void* lpVersionInformation,
                                      void* lpReserved, LPARAM lParam) {
  (void)lpLocaleName;
  if (lpVersionInformation || lpReserved || lParam) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return Linguistic(dwCmpFlags, lpString1, cchCount1, lpString2, cchCount2);
}

// lstrcmp compares with the user's locale and gives <0, 0, >0; a NULL string sorts first.
extern "C" int WINAPI lstrcmpW(LPCWSTR lpString1, LPCWSTR lpString2) {
  if (!lpString1 || !lpString2) return lpString1 ? 1 : lpString2 ? -1 : 0;
  return Linguistic(0, lpString1, -1, lpString2, -1) - CSTR_EQUAL;
}

extern "C" int WINAPI lstrcmpiW(LPCWSTR lpString1, LPCWSTR lpString2) {
  if (!lpString1 || !lpString2) return lpString1 ? 1 : lpString2 ? -1 : 0;
  return Linguistic(NORM_IGNORECASE, lpString1, -1, lpString2, -1) - CSTR_EQUAL;
}
