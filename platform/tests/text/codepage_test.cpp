// MultiByteToWideChar and WideCharToMultiByte: sizes, terminators and errors as Windows has
// them, for the code pages the system uses.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <win/layer.h>
#include <win/windows.h>

namespace {

constexpr WCHAR kGuard = 0xBEEF;
constexpr BOOL kUnset = 0x5A5A;

TEST(CodePages, AnsiAndOem) {
  EXPECT_EQ(GetACP(), 1252u);
  EXPECT_EQ(GetOEMCP(), 437u);
  EXPECT_TRUE(IsValidCodePage(1252));
  EXPECT_TRUE(IsValidCodePage(CP_UTF8));
  EXPECT_FALSE(IsValidCodePage(12345));
}

TEST(MultiByteToWideChar, ConversionTable) {
  struct Row {
    int number;
    UINT cp;
    DWORD flags;
    std::string in;
    std::u16string out;
  };
  const Row rows[] = {
      {1, CP_ACP, 0, "abc", u"abc"},
      {2, 1252, 0, "\x80\x8A\x9F\xE9\xFF", u"\u20AC\u0160\u0178\u00E9\u00FF"},
      {3, 1252, MB_ERR_INVALID_CHARS, "\x81\x8D\x8F\x90\x9D", u"\u0081\u008D\u008F\u0090\u009D"},
      {4, CP_OEMCP, 0, "\x80\xB3\xE1\xE6\xFF", u"\u00C7\u2502\u00DF\u00B5\u00A0"},
      {5, 437, MB_USEGLYPHCHARS, "\x01\x7F", u"\u263A\u2302"},
      {6, 437, 0, "\x01\x7F", u"\x01\x7F"},
      {7, CP_UTF8, 0, "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", u"\u00E9\u4E2D\U0001F600"},
      {8, CP_UTF8, 0, "a\xFF" "b", u"a\uFFFDb"},
      {9, CP_UTF8, 0, "\xE4\xB8" "x", u"\uFFFDx"},       // a cut sequence is one replacement
      {10, CP_UTF8, 0, "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate
      {11, CP_UTF8, 0, "\xC0\xAF", u"\uFFFD\uFFFD"},     // overlong
  };
  for (const auto& r : rows) {
    WCHAR buffer[32];
    std::fill(std::begin(buffer), std::end(buffer), kGuard);
    SetLastError(0xdeadbeef);
    const int size = static_cast<int>(r.in.size());
    EXPECT_EQ(MultiByteToWideChar(r.cp, r.flags, r.in.data(), size, nullptr, 0), static_cast<int>(r.out.size()))
        << "row " << r.number;
    EXPECT_EQ(MultiByteToWideChar(r.cp, r.flags, r.in.data(), size, buffer, 32), static_cast<int>(r.out.size()))
        << "row " << r.number;
    EXPECT_EQ(std::u16string(buffer, r.out.size()), r.out) << "row " << r.number;
    EXPECT_EQ(buffer[r.out.size()], kGuard) << "row " << r.number;  // no terminator without -1
    EXPECT_EQ(GetLastError(), 0xdeadbeefu) << "row " << r.number;
  }
}

TEST(MultiByteToWideChar, SizesAndErrors) {
  WCHAR buffer[8];
  // -1 counts the terminator and writes it.
  std::fill(std::begin(buffer), std::end(buffer), kGuard);
  SetLastError(0xdeadbeef);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab\xC3\xA9", -1, nullptr, 0), 4);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab\xC3\xA9", -1, buffer, 4), 4);  // exact
  EXPECT_EQ(std::u16string(buffer, 4), std::u16string(u"ab\u00e9\0", 4));
  EXPECT_EQ(buffer[4], kGuard);
  EXPECT_EQ(GetLastError(), 0xdeadbeefu);
  // One short.
  std::fill(std::begin(buffer), std::end(buffer), kGuard);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab\xC3\xA9", -1, buffer, 3), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(buffer[3], kGuard);

  struct Row {
    int number;
    UINT cp;
    DWORD flags;
    const char* in;
    int inSize;
    int outSize;
    DWORD error;
  };
  const Row rows[] = {
      {1, CP_UTF8, MB_ERR_INVALID_CHARS, "a\xFF", 2, 8, ERROR_NO_UNICODE_TRANSLATION},
      {2, CP_UTF8, MB_ERR_INVALID_CHARS, "\xE4\xB8", 2, 0, ERROR_NO_UNICODE_TRANSLATION},
      {3, CP_UTF8, MB_PRECOMPOSED, "a", 1, 8, ERROR_INVALID_FLAGS},
      {4, 1252, MB_PRECOMPOSED | MB_COMPOSITE, "a", 1, 8, ERROR_INVALID_FLAGS},
      {5, 1252, 0, nullptr, 1, 8, ERROR_INVALID_PARAMETER},
      {6, 1252, 0, "a", 0, 8, ERROR_INVALID_PARAMETER},
      {7, 1252, 0, "a", -2, 8, ERROR_INVALID_PARAMETER},
      {8, 1252, 0, "a", 1, -1, ERROR_INVALID_PARAMETER},
      {9, 12345, 0, "a", 1, 8, ERROR_INVALID_PARAMETER},
  };
  for (const auto& r : rows) {
    SetLastError(0xdeadbeef);
    EXPECT_EQ(MultiByteToWideChar(r.cp, r.flags, r.in, r.inSize, r.outSize > 0 ? buffer : nullptr, r.outSize), 0)
        << "row " << r.number;
    EXPECT_EQ(GetLastError(), r.error) << "row " << r.number;
  }
}

TEST(WideCharToMultiByte, ConversionTable) {
  struct Row {
    int number;
    UINT cp;
    DWORD flags;
    std::u16string in;
    std::string out;
    BOOL usedDefault;
  };
  const Row rows[] = {
      {1, CP_ACP, 0, u"abc", "abc", FALSE},
      {2, 1252, 0, u"\u20AC\u0160\u00E9\u00FF", "\x80\x8A\xE9\xFF", FALSE},
      {3, 1252, 0, u"\u4E2D", "?", TRUE},
      {4, 1252, 0, u"\u0100\u0107", "Ac", FALSE},                   // best fit drops the mark
      {5, 1252, WC_NO_BEST_FIT_CHARS, u"\u0100", "?", TRUE},
      {9, 1252, 0, u"\uFF21\u2002", "A ", FALSE},                 // full-width A, en space
      {6, 1252, 0, u"\U0001F600", "??", TRUE},                     // each unit of the pair
      {7, 437, 0, u"\u00C7\u2502\u00B5", "\x80\xB3\xE6", FALSE},
      {8, 437, 0, u"\u20AC", "?", TRUE},
  };
  for (const auto& r : rows) {
    char buffer[16];
    std::fill(std::begin(buffer), std::end(buffer), '#');
    BOOL used = kUnset;
    SetLastError(0xdeadbeef);
    const int size = static_cast<int>(r.in.size());
    EXPECT_EQ(WideCharToMultiByte(r.cp, r.flags, r.in.data(), size, nullptr, 0, nullptr, nullptr),
              static_cast<int>(r.out.size()))
        << "row " << r.number;
    EXPECT_EQ(WideCharToMultiByte(r.cp, r.flags, r.in.data(), size, buffer, 16, nullptr, &used),
              static_cast<int>(r.out.size()))
        << "row " << r.number;
    EXPECT_EQ(std::string(buffer, r.out.size()), r.out) << "row " << r.number;
    EXPECT_EQ(buffer[r.out.size()], '#') << "row " << r.number;
    EXPECT_EQ(used, r.usedDefault) << "row " << r.number;
    EXPECT_EQ(GetLastError(), 0xdeadbeefu) << "row " << r.number;
  }
}

TEST(WideCharToMultiByte, Utf8SizesDefaultCharAndErrors) {
  char buffer[16];
  std::fill(std::begin(buffer), std::end(buffer), '#');
  SetLastError(0xdeadbeef);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u00e9\U0001F600", -1, nullptr, 0, nullptr, nullptr), 7);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u00e9\U0001F600", -1, buffer, 7, nullptr, nullptr), 7);
  EXPECT_EQ(std::string(buffer, 7), std::string("\xC3\xA9\xF0\x9F\x98\x80\0", 7));
  EXPECT_EQ(buffer[7], '#');
  EXPECT_EQ(GetLastError(), 0xdeadbeefu);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u00e9\U0001F600", -1, buffer, 6, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

  // A lone surrogate becomes U+FFFD, or fails when asked to.
  const WCHAR lone[] = {u'a', 0xD800, u'b'};
  SetLastError(0xdeadbeef);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, lone, 3, buffer, 16, nullptr, nullptr), 5);
  EXPECT_EQ(std::string(buffer, 5), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone, 3, buffer, 16, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);

  // UTF-8 takes no default character.
  BOOL used = kUnset;
  SetLastError(0xdeadbeef);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a", 1, buffer, 16, nullptr, &used), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(used, kUnset);
  SetLastError(0xdeadbeef);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_NO_BEST_FIT_CHARS, u"a", 1, buffer, 16, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);

  // 1252 with a default character of the caller's.
  used = kUnset;
  EXPECT_EQ(WideCharToMultiByte(1252, 0, u"x\u4E2Dy", -1, buffer, 16, "*", &used), 4);
  EXPECT_STREQ(buffer, "x*y");
  EXPECT_EQ(used, TRUE);
}

TEST(LayerCodePages, RoundTrip) {
  EXPECT_EQ(winlayer::DecodeCodePage(CP_ACP, "\x80 \xE9"), u"\u20AC \u00E9");
  EXPECT_EQ(winlayer::EncodeCodePage(CP_ACP, u"\u20AC \u00E9 \u4E2D"), "\x80 \xE9 ?");
  EXPECT_EQ(winlayer::EncodeCodePage(CP_UTF8, u"\u4E2D"), "\xE4\xB8\xAD");
}

}  // namespace
