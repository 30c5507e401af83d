// String copies, strsafe, case mapping and comparison.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <win/layer.h>
#include <win/windows.h>

namespace {

constexpr WCHAR kGuard = 0xBEEF;

TEST(Lstr, CopyConcatenateAndLength) {
  WCHAR buffer[16];
  std::fill(std::begin(buffer), std::end(buffer), kGuard);
  EXPECT_EQ(lstrcpyW(buffer, u"abc"), buffer);
  EXPECT_EQ(lstrcatW(buffer, u"de"), buffer);
  EXPECT_EQ(std::u16string(buffer), u"abcde");
  EXPECT_EQ(lstrlenW(buffer), 5);
  EXPECT_EQ(lstrlenW(nullptr), 0);
  EXPECT_EQ(lstrlenA("xyz"), 3);

  std::fill(std::begin(buffer), std::end(buffer), kGuard);
  EXPECT_EQ(lstrcpynW(buffer, u"abcdef", 4), buffer);  // 3 characters and the terminator
  EXPECT_EQ(std::u16string(buffer), u"abc");
  EXPECT_EQ(buffer[4], kGuard);
  EXPECT_EQ(lstrcpynW(buffer, u"ab", 10), buffer);
  EXPECT_EQ(std::u16string(buffer), u"ab");
  char narrow[4];
  EXPECT_EQ(lstrcpynA(narrow, "abcdef", 4), narrow);
  EXPECT_STREQ(narrow, "abc");
}

TEST(StrSafe, CopyCatLengthTable) {
  struct Row {
    int number;
    HRESULT (*call)(WCHAR*);
    HRESULT result;
    std::u16string text;
  };
  const Row rows[] = {
      {1, [](WCHAR* b) { return StringCchCopyW(b, 4, u"abc"); }, S_OK, u"abc"},
      {2, [](WCHAR* b) { return StringCchCopyW(b, 3, u"abc"); }, STRSAFE_E_INSUFFICIENT_BUFFER, u"ab"},
      {3, [](WCHAR* b) { return StringCchCopyNW(b, 8, u"abcdef", 2); }, S_OK, u"ab"},
      {4, [](WCHAR* b) { return StringCbCopyW(b, 8, u"abcd"); }, STRSAFE_E_INSUFFICIENT_BUFFER, u"abc"},
      {5,
       [](WCHAR* b) {
         StringCchCopyW(b, 8, u"ab");
         return StringCchCatW(b, 8, u"cde");
       },
       S_OK, u"abcde"},
      {6,
       [](WCHAR* b) {
         StringCchCopyW(b, 8, u"ab");
         return StringCchCatW(b, 4, u"cde");
       },
       STRSAFE_E_INSUFFICIENT_BUFFER, u"abc"},
      {7,
       [](WCHAR* b) {
         StringCchCopyW(b, 8, u"ab");
         return StringCbCatW(b, 10, u"cdefg");
       },
       STRSAFE_E_INSUFFICIENT_BUFFER, u"abcd"},
  };
  for (const auto& r : rows) {
    WCHAR buffer[10];
    std::fill(std::begin(buffer), std::end(buffer), kGuard);
    EXPECT_EQ(r.call(buffer), r.result) << "row " << r.number;
    EXPECT_EQ(std::u16string(buffer), r.text) << "row " << r.number;
  }

  WCHAR untouched[2] = {kGuard, kGuard};
  EXPECT_EQ(StringCchCopyW(untouched, 0, u"x"), STRSAFE_E_INVALID_PARAMETER);
  EXPECT_EQ(untouched[0], kGuard);
  WCHAR unterminated[3] = {u'a', u'b', u'c'};
  EXPECT_EQ(StringCchCatW(unterminated, 3, u"x"), STRSAFE_E_INVALID_PARAMETER);

  size_t length = 99;
  EXPECT_EQ(StringCchLengthW(u"abc", 4, &length), S_OK);
  EXPECT_EQ(length, 3u);
  length = 99;
  EXPECT_EQ(StringCchLengthW(u"abc", 3, &length), STRSAFE_E_INVALID_PARAMETER);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(StringCbLengthW(u"abc", 100, &length), S_OK);
  EXPECT_EQ(length, 6u);
  EXPECT_EQ(StringCchLengthW(nullptr, 4, &length), STRSAFE_E_INVALID_PARAMETER);
  char narrow[3];
  EXPECT_EQ(StringCchCopyA(narrow, 3, "abc"), STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_STREQ(narrow, "ab");
}

TEST(CaseMapping, BeyondLatin1AndSurrogatePairs) {
  struct Row {
    int number;
    std::u16string lower, upper;
  };
  const Row rows[] = {
      {1, u"abc xyz 09", u"ABC XYZ 09"},
      {2, u"\u00e9\u00e0\u00ff", u"\u00c9\u00c0\u0178"},  // y with diaeresis leaves Latin-1
      {3, u"\u03b1\u03b2\u0434\u0436", u"\u0391\u0392\u0414\u0416"},  // Greek, Cyrillic
      {4, u"\U00010428\U0001044F", u"\U00010400\U00010427"},          // Deseret: pairs in, pairs out
      {5, u"\u4e2d\U0001F600", u"\u4e2d\U0001F600"},                  // no case
  };
  // Nothing outside ASCII maps into it: dotless i and long s stay, the Kelvin sign stays.
  std::u16string foreign = u"\u0131\u017f";
  CharUpperBuffW(foreign.data(), 2);
  EXPECT_EQ(foreign, u"\u0131\u017f");
  std::u16string kelvin(1, u'\u212a');
  CharLowerBuffW(kelvin.data(), 1);
  EXPECT_EQ(kelvin, u"\u212a");
  EXPECT_EQ(CompareStringOrdinal(u"\u0131", -1, u"I", -1, TRUE), CSTR_GREATER_THAN);
  for (const auto& r : rows) {
    std::u16string s = r.lower;
    EXPECT_EQ(CharUpperW(s.data()), s.data());
    EXPECT_EQ(s, r.upper) << "row " << r.number;
    EXPECT_EQ(CharLowerBuffW(s.data(), static_cast<DWORD>(s.size())), s.size());
    EXPECT_EQ(s, r.lower) << "row " << r.number;
    EXPECT_EQ(winlayer::ToUpper(r.lower), r.upper) << "row " << r.number;
  }
  // 'ss' is not a one-to-one mapping: sharp s stays.
  std::u16string sharp = u"stra\u00dfe";
  CharUpperBuffW(sharp.data(), 6);
  EXPECT_EQ(sharp, u"STRA\u00dfE");
  // A lone surrogate is left alone; a pair split by the length is not joined.
  std::u16string split = u"\U00010428";
  CharUpperBuffW(split.data(), 1);
  EXPECT_EQ(split, u"\U00010428");
  // A character in place of a pointer.
  EXPECT_EQ(reinterpret_cast<UINT_PTR>(CharUpperW(reinterpret_cast<LPWSTR>(static_cast<UINT_PTR>(u'\u00e9')))),
            0xC9u);
  EXPECT_EQ(reinterpret_cast<UINT_PTR>(CharLowerW(reinterpret_cast<LPWSTR>(static_cast<UINT_PTR>(u'Q')))),
            static_cast<UINT_PTR>(u'q'));
}

TEST(CharClasses, Classify) {
  EXPECT_TRUE(IsCharAlphaNumericW(u'7'));
  EXPECT_TRUE(IsCharAlphaNumericW(u'\u00e9'));
  EXPECT_FALSE(IsCharAlphaNumericW(u'-'));
  EXPECT_TRUE(IsCharAlphaW(u'\u0416'));
  EXPECT_FALSE(IsCharAlphaW(u'5'));
  EXPECT_TRUE(IsCharUpperW(u'\u0178'));
  EXPECT_TRUE(IsCharLowerW(u'\u00ff'));
}

TEST(Compare, OrdinalTable) {
  struct Row {
    int number;
    const WCHAR* a;
    int ca;
    const WCHAR* b;
    int cb;
    BOOL ignoreCase;
    int expected;
  };
  const Row rows[] = {
      {1, u"abc", -1, u"abc", -1, FALSE, CSTR_EQUAL},
      {2, u"abc", -1, u"ABC", -1, FALSE, CSTR_GREATER_THAN},  // code-unit order: 'a' > 'A'
      {3, u"abc", -1, u"ABC", -1, TRUE, CSTR_EQUAL},
      {4, u"\u00e9t\u00e9", -1, u"\u00c9T\u00c9", -1, TRUE, CSTR_EQUAL},
      {5, u"\u0436", -1, u"\u0416", -1, TRUE, CSTR_EQUAL},
      {6, u"abcX", 3, u"abcY", 3, FALSE, CSTR_EQUAL},
      {7, u"ab", -1, u"abc", -1, TRUE, CSTR_LESS_THAN},
      {8, u"_", -1, u"a", -1, TRUE, CSTR_GREATER_THAN},  // '_' sorts after 'A' once upper-cased
      {9, u"\uFF21", -1, u"\U00010400", -1, FALSE, CSTR_GREATER_THAN},  // units, not code points
  };
  for (const auto& r : rows) {
    SetLastError(0xdeadbeef);
    EXPECT_EQ(CompareStringOrdinal(r.a, r.ca, r.b, r.cb, r.ignoreCase), r.expected) << "row " << r.number;
    EXPECT_EQ(GetLastError(), 0xdeadbeefu) << "row " << r.number;
  }
  SetLastError(0xdeadbeef);
  EXPECT_EQ(CompareStringOrdinal(nullptr, -1, u"a", -1, FALSE), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(CompareStringOrdinal(u"a", -2, u"a", -1, FALSE), 0);
  EXPECT_TRUE(winlayer::EqualNoCase(u"SystemRoot", u"SYSTEMROOT"));
}

TEST(Compare, LinguisticTable) {
  struct Row {
    int number;
    DWORD flags;
    const WCHAR* a;
    const WCHAR* b;
    int expected;
  };
  const Row rows[] = {
      {1, 0, u"apple", u"Banana", CSTR_LESS_THAN},  // alphabet before case
      {2, 0, u"a", u"A", CSTR_LESS_THAN},           // lower case first
      {3, NORM_IGNORECASE, u"Printer", u"PRINTER", CSTR_EQUAL},
      {4, NORM_IGNORECASE, u"r\u00e9sum\u00e9", u"RESUME", CSTR_GREATER_THAN},  // accents still count
      {5, NORM_IGNORECASE | NORM_IGNORENONSPACE, u"r\u00e9sum\u00e9", u"RESUME", CSTR_EQUAL},
      {6, 0, u"e\u0301", u"\u00e9", CSTR_EQUAL},  // canonically equivalent
      {7, SORT_DIGITSASNUMBERS, u"Page 9", u"Page 10", CSTR_LESS_THAN},
      {8, 0, u"Page 9", u"Page 10", CSTR_GREATER_THAN},
      {9, 0, u"co-op", u"coo", CSTR_GREATER_THAN},               // word sort: the hyphen waits
      {10, SORT_STRINGSORT, u"co-op", u"coo", CSTR_LESS_THAN},   // string sort: a symbol first
  };
  for (const auto& r : rows) {
    SetLastError(0xdeadbeef);
    EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, r.flags, r.a, -1, r.b, -1), r.expected) << "row " << r.number;
    EXPECT_EQ(CompareStringEx(nullptr, r.flags, r.a, -1, r.b, -1, nullptr, nullptr, 0), r.expected)
        << "row " << r.number;
    EXPECT_EQ(GetLastError(), 0xdeadbeefu) << "row " << r.number;
  }
  SetLastError(0xdeadbeef);
  EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, 0x40000000, u"a", -1, u"a", -1), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
  EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, 0, u"abc", -5, u"abcd", 3), CSTR_EQUAL);  // any negative count
  SetLastError(0xdeadbeef);
  EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, 0, nullptr, -1, u"a", -1), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_LT(lstrcmpW(u"a", u"B"), 0);
  EXPECT_GT(lstrcmpW(u"B", u"a"), 0);
  EXPECT_EQ(lstrcmpiW(u"Hello", u"hELLO"), 0);
  EXPECT_NE(lstrcmpW(u"Hello", u"hello"), 0);
  EXPECT_LT(lstrcmpW(nullptr, u"a"), 0);
  EXPECT_EQ(lstrcmpW(nullptr, nullptr), 0);
}

}  // namespace
