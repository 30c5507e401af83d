// The formatter against the output Windows gives for the formats the system writes.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include <win/layer.h>
#include <win/windows.h>

namespace {

constexpr WCHAR kGuard = 0xBEEF;

struct Case {
  int number;
  std::u16string expected;
  std::u16string actual;
};

std::u16string W(const WCHAR* format, ...) {
  WCHAR buffer[2048];
  va_list ap;
  va_start(ap, format);
  const int n = wvsprintfW(buffer, format, ap);
  va_end(ap);
  EXPECT_EQ(n, static_cast<int>(winlayer::Length(buffer)));
  return buffer;
}

TEST(Wsprintf, ConversionsAgreeWithWindows) {
  const char narrow[] = "ansi \xE9";  // 1252: e acute
  const Case cases[] = {
      {1, u"42 -7 4294967295", W(u"%d %i %u", 42, -7, 0xFFFFFFFFu)},
      {2, u"ff FF 0x1f", W(u"%x %X %#x", 255, 255, 31)},
      {3, u"[   42][42   ][00042][-0042]", W(u"[%5d][%-5d][%05d][%05d]", 42, 42, 42, -42)},
      {4, u"text \u4e2d\U0001F600", W(u"%s", u"text \u4e2d\U0001F600")},
      {5, u"[  abc][abc  ][ab]", W(u"[%5s][%-5s][%.2s]", u"abc", u"abc", u"abc")},
      {6, u"ansi \u00e9|ansi \u00e9", W(u"%hs|%S", narrow, narrow)},
      {7, u"wide|wide", W(u"%ls|%ws", u"wide", u"wide")},
      {8, u"A\u00e9%", W(u"%c%c%%", u'A', 0xE9)},
      {9, u"x", W(u"%hc", 'x')},
      {10, u"-2147483648 2147483647 ffffffff", W(u"%ld %lu %lx", INT32_MIN, 2147483647u, 0xFFFFFFFFu)},
      {11, u"-9223372036854775807 18446744073709551615",
       W(u"%I64d %I64u", static_cast<long long>(-9223372036854775807LL), 0xFFFFFFFFFFFFFFFFull)},
      {12, u"(null)", W(u"%s", static_cast<const WCHAR*>(nullptr))},
      {13, u"Page 3 / 10", W(u"Page %d / %d", 3, 10)},
      {14, u"Zoom: 150%", W(u"Zoom: %d%%", 150)},
      {15, u"C:\\Users\\u\\P\\Profiles\\Profile0.qpf", W(u"%s%s\\Profiles\\Profile%d.qpf", u"C:\\Users\\u\\", u"P", 0)},
      {16, u"f", W(u"%f", 1.5)},  // wsprintf has no floating point
      {17, u"0x0000BEEF", W(u"0x%08X", 0xBEEF)},
      {18, u"-5", W(u"%hd", 0x1FFFB)},
      {19, u"[  \u00e9]", W(u"[%3hs]", "\xE9")},
  };
  for (const auto& c : cases) EXPECT_EQ(winlayer::ToUtf8(c.actual), winlayer::ToUtf8(c.expected)) << "case " << c.number;
}

TEST(Wsprintf, PointerIsZeroPaddedUpperHex) {
  WCHAR buffer[64];
  wsprintfW(buffer, u"%p", reinterpret_cast<void*>(0xABCDEF));
  std::u16string expected(sizeof(void*) * 2 - 6, u'0');
  expected += u"ABCDEF";
  EXPECT_EQ(std::u16string(buffer), expected);
}

TEST(Wsprintf, StopsAt1024CharactersIncludingTerminator) {
  std::u16string big(3000, u'x');
  WCHAR buffer[3100];
  std::fill(std::begin(buffer), std::end(buffer), kGuard);
  EXPECT_EQ(wsprintfW(buffer, u"%s", big.c_str()), 1023);
  EXPECT_EQ(buffer[1022], u'x');
  EXPECT_EQ(buffer[1023], 0);
  EXPECT_EQ(buffer[1024], kGuard);

  char narrow[1100];
  std::string bigA(2000, 'y');
  EXPECT_EQ(wsprintfA(narrow, "%s", bigA.c_str()), 1023);
  EXPECT_EQ(narrow[1023], 0);
}

// Text placed so that it ends where readable memory ends: reading one character past it
// faults, as a fixed-size field at the end of a block would.
class EdgeOfMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    block_ = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(block_, MAP_FAILED);
    ASSERT_EQ(mprotect(static_cast<char*>(block_) + page_, page_, PROT_NONE), 0);
  }
  void TearDown() override {
    if (block_ != MAP_FAILED) munmap(block_, 2 * page_);
  }
  template <class Ch>
  const Ch* AtEdge(const Ch* text, std::size_t count) {
    auto* at = reinterpret_cast<Ch*>(static_cast<char*>(block_) + page_) - count;
    std::memcpy(at, text, count * sizeof(Ch));
    return at;
  }

 private:
  std::size_t page_ = 0;
  void* block_ = MAP_FAILED;
};

TEST_F(EdgeOfMemory, PrecisionBoundsAnUnterminatedArgument) {
  WCHAR wide[16];
  char narrow[16];
  EXPECT_EQ(wsprintfW(wide, u"[%.3s]", AtEdge(u"abc", 3)), 5);
  EXPECT_EQ(std::u16string(wide), u"[abc]");
  EXPECT_EQ(wsprintfW(wide, u"[%.3hs]", AtEdge("d\xE9" "f", 3)), 5);
  EXPECT_EQ(std::u16string(wide), u"[d\u00e9f]");
  EXPECT_EQ(wsprintfA(narrow, "[%.3s]", AtEdge("ghi", 3)), 5);
  EXPECT_STREQ(narrow, "[ghi]");
  EXPECT_EQ(wsprintfA(narrow, "[%.3S]", AtEdge(u"j\u00e9l", 3)), 5);
  EXPECT_STREQ(narrow, "[j\xE9l]");
  EXPECT_EQ(_snwprintf(wide, 16, u"[%.2hs]", AtEdge("mn", 2)), 4);
  EXPECT_EQ(std::u16string(wide), u"[mn]");
}

TEST(WsprintfA, NarrowFormatTakesNarrowAndWideText) {
  char buffer[128];
  EXPECT_EQ(wsprintfA(buffer, "%s|%ls|%S|%d", "abc", u"w\u00e9", u"\u4e2d", 7), 10);
  EXPECT_STREQ(buffer, "abc|w\xE9|?|7");  // U+4E2D is not in 1252
}

TEST(Snwprintf, CountTruncationAndTerminator) {
  struct Row {
    int number;
    size_t count;
    int result;
    std::u16string written;  // the characters stored, terminator included when written
  };
  const Row rows[] = {
      {1, 10, 5, std::u16string(u"hello\0", 6)},
      {2, 6, 5, std::u16string(u"hello\0", 6)},
      {3, 5, 5, u"hello"},  // exactly full: no terminator
      {4, 4, -1, u"hell"},  // too long: cut, no terminator, negative
      {5, 0, -1, u""},
  };
  for (const auto& r : rows) {
    WCHAR buffer[16];
    std::fill(std::begin(buffer), std::end(buffer), kGuard);
    EXPECT_EQ(_snwprintf(buffer, r.count, u"%s", u"hello"), r.result) << "row " << r.number;
    EXPECT_EQ(std::u16string(buffer, r.written.size()), r.written) << "row " << r.number;
    EXPECT_EQ(buffer[r.written.size()], kGuard) << "row " << r.number;
  }
  EXPECT_EQ(_snwprintf(nullptr, 0, u"%d-%d", 10, 20), 5);
}

TEST(Snwprintf, FloatsFollowTheRuntime) {
  WCHAR buffer[64];
  EXPECT_EQ(_snwprintf(buffer, 64, u"%.2f|%5.1f|%e|%g", 3.14159, 2.26, 1234.5, 0.0001), 30);
  EXPECT_EQ(std::u16string(buffer), u"3.14|  2.3|1.234500e+03|0.0001");
}

TEST(Snprintf, NarrowCountRules) {
  char buffer[8];
  std::fill(std::begin(buffer), std::end(buffer), '#');
  EXPECT_EQ(_snprintf(buffer, 3, "%d", 12345), -1);
  EXPECT_EQ(std::string(buffer, 4), "123#");
  EXPECT_EQ(_snprintf(buffer, 8, "%hs%ls", "a", u"\u00fc"), 2);
  EXPECT_STREQ(buffer, "a\xFC");
}

TEST(SwprintfS, EmptiesTheBufferWhenItDoesNotFit) {
  WCHAR buffer[6];
  EXPECT_EQ(swprintf_s(buffer, 6, u"%s", u"hello"), 5);
  EXPECT_EQ(std::u16string(buffer), u"hello");
  EXPECT_EQ(swprintf_s(buffer, 5, u"%s", u"hello"), -1);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(_snwprintf_s(buffer, 6, _TRUNCATE, u"%s!", u"hello"), -1);
  EXPECT_EQ(std::u16string(buffer), u"hello");
  EXPECT_EQ(_snwprintf_s(buffer, 6, 3, u"%s", u"hello"), -1);
  EXPECT_EQ(std::u16string(buffer), u"hel");
}

TEST(StringCchPrintf, TruncatesTerminatesAndReports) {
  WCHAR buffer[8];
  std::fill(std::begin(buffer), std::end(buffer), kGuard);
  EXPECT_EQ(StringCchPrintfW(buffer, 6, u"%d%s", 12, u"abc"), S_OK);  // exactly fills 5 + terminator
  EXPECT_EQ(std::u16string(buffer), u"12abc");
  EXPECT_EQ(StringCchPrintfW(buffer, 5, u"%d%s", 12, u"abc"), STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::u16string(buffer), u"12ab");
  EXPECT_EQ(buffer[6], kGuard);
  EXPECT_EQ(StringCchPrintfW(buffer, 0, u"x"), STRSAFE_E_INVALID_PARAMETER);
  EXPECT_EQ(StringCbPrintfW(buffer, 7, u"%s", u"abcd"), STRSAFE_E_INSUFFICIENT_BUFFER);  // 3 characters
  EXPECT_EQ(std::u16string(buffer), u"ab");
  char narrow[4];
  EXPECT_EQ(StringCchPrintfA(narrow, 4, "%d", 1234), STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_STREQ(narrow, "123");
}

TEST(LayerFormat, BuildsAString) {
  EXPECT_EQ(winlayer::Format(u"%s\\%04d", u"dir", 7), u"dir\\0007");
}

}  // namespace
