// What the INI readers list and return for lines that are not keys (comments, lines without
// "="), quoted values and lists that do not fit, case by case.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include <win/layer.h>
#include <win/windows.h>
#include <winlayer/state_root_test.h>

namespace {

constexpr DWORD kSentinel = 0xdeadbeef;
constexpr WCHAR kGuard = u'#';
constexpr const WCHAR* kFile = u"C:\\Config\\conformance.ini";

constexpr char kText[] =
    "; a comment before any section\r\n"
    "[Keys]\r\n"
    "Plain=value\r\n"
    "; Commented=hidden\r\n"
    "NoEquals\r\n"
    "  Blank Key  =  spaced  \r\n"
    "Quoted=\"in quotes\"\r\n"
    "[OnlyLines]\r\n"
    "first line\r\n"
    "; second=comment\r\n"
    "[Empty]\r\n";

class ProfileConformance : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    const std::string host = winlayer::HostPath(kFile);
    std::filesystem::create_directories(std::filesystem::path(host).parent_path());
    std::ofstream(host, std::ios::binary) << kText;
  }
};

using List = std::u16string;  // a list with its terminators, as the buffer holds it

// Key lists name only lines with "="; a section's lines give every line that is not a comment.
// A list that does not fit is cut, ends in two NULs and counts nSize - 2; the last error says
// whether the section was found and whether the list was cut.
TEST_F(ProfileConformance, ListsOfKeysLinesAndSections) {
  enum Kind { Keys, Lines, Names };
  struct Case {
    int id;
    Kind kind;
    LPCWSTR section;
    DWORD size;
    DWORD result;
    List list;  // the characters up to and with the list's final NUL
    DWORD error;
  } cases[] = {
      {1, Keys, u"Keys", 64, 23, List(u"Plain\0Blank Key\0Quoted\0\0", 24), ERROR_SUCCESS},
      {2, Keys, u"keys", 24, 23, List(u"Plain\0Blank Key\0Quoted\0\0", 24), ERROR_SUCCESS},   // exact
      {3, Keys, u"Keys", 23, 21, List(u"Plain\0Blank Key\0Quote\0\0", 23), ERROR_MORE_DATA},  // one less
      {4, Keys, u"Keys", 3, 1, List(u"P\0\0", 3), ERROR_MORE_DATA},
      {5, Keys, u"OnlyLines", 64, 0, List(u"\0", 1), ERROR_SUCCESS},  // lines without "=" are no keys
      {6, Keys, u"Empty", 64, 0, List(u"\0", 1), ERROR_SUCCESS},
      {7, Keys, u"Missing", 64, 0, List(u"\0", 1), ERROR_FILE_NOT_FOUND},
      {8, Lines, u"Keys", 64, 57, List(u"Plain=value\0NoEquals\0Blank Key=spaced\0Quoted=\"in quotes\"\0\0", 58),
       ERROR_SUCCESS},
      {9, Lines, u"OnlyLines", 64, 11, List(u"first line\0\0", 12), ERROR_SUCCESS},
      {10, Lines, u"OnlyLines", 12, 11, List(u"first line\0\0", 12), ERROR_SUCCESS},     // exact
      {11, Lines, u"OnlyLines", 11, 9, List(u"first lin\0\0", 11), ERROR_MORE_DATA},     // one less
      {12, Names, nullptr, 64, 21, List(u"Keys\0OnlyLines\0Empty\0\0", 22), ERROR_SUCCESS},
      {13, Names, nullptr, 22, 21, List(u"Keys\0OnlyLines\0Empty\0\0", 22), ERROR_SUCCESS},  // exact
      {14, Names, nullptr, 21, 19, List(u"Keys\0OnlyLines\0Empt\0\0", 21), ERROR_MORE_DATA},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    WCHAR buffer[80];
    std::fill(std::begin(buffer), std::end(buffer), kGuard);
    SetLastError(kSentinel);
    const DWORD n = c.kind == Keys    ? GetPrivateProfileStringW(c.section, nullptr, u"dflt", buffer, c.size, kFile)
                    : c.kind == Lines ? GetPrivateProfileSectionW(c.section, buffer, c.size, kFile)
                                      : GetPrivateProfileSectionNamesW(buffer, c.size, kFile);
    EXPECT_EQ(n, c.result);
    EXPECT_EQ(List(buffer, c.list.size()), c.list);
    EXPECT_EQ(buffer[c.size], kGuard);
    EXPECT_EQ(GetLastError(), c.error);
  }
}

// Values: blanks around keys and values go, one pair of matching quotes goes, comments are not
// keys, and a value that does not fit is cut to nSize - 1 characters and terminated.
TEST_F(ProfileConformance, ValuesAndTheirTruncation) {
  struct Case {
    int id;
    LPCWSTR section;
    LPCWSTR key;
    DWORD size;
    DWORD result;
    std::u16string text;
    DWORD error;
  } cases[] = {
      {1, u"Keys", u"Blank Key", 64, 6, u"spaced", ERROR_SUCCESS},
      {2, u"Keys", u"Quoted", 64, 9, u"in quotes", ERROR_SUCCESS},
      {3, u"Keys", u"Quoted", 10, 9, u"in quotes", ERROR_SUCCESS},   // exact, quotes not counted
      {4, u"Keys", u"Quoted", 9, 8, u"in quote", ERROR_MORE_DATA},   // one less
      {5, u"Keys", u"Quoted", 1, 0, u"", ERROR_MORE_DATA},
      {6, u"Keys", u"; Commented", 64, 4, u"dflt", ERROR_FILE_NOT_FOUND},
      {7, u"Keys", u"Commented", 64, 4, u"dflt", ERROR_FILE_NOT_FOUND},
      {8, u"Keys", u"Missing", 3, 2, u"df", ERROR_FILE_NOT_FOUND},  // the default is cut the same way
      {9, u"OnlyLines", u"second", 64, 4, u"dflt", ERROR_FILE_NOT_FOUND},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    WCHAR buffer[80];
    std::fill(std::begin(buffer), std::end(buffer), kGuard);
    SetLastError(kSentinel);
    EXPECT_EQ(GetPrivateProfileStringW(c.section, c.key, u"dflt", buffer, c.size, kFile), c.result);
    EXPECT_EQ(std::u16string(buffer, c.result + 1), c.text + u'\0');
    EXPECT_EQ(buffer[c.size], kGuard);
    EXPECT_EQ(GetLastError(), c.error);
  }
}

// A key written into a section of lines without "=" joins them; the key list then names it alone.
TEST_F(ProfileConformance, AKeyWrittenAmongLinesWithoutEquals) {
  ASSERT_TRUE(WritePrivateProfileStringW(u"OnlyLines", u"Added", u"1", kFile));
  WCHAR buffer[64];
  EXPECT_EQ(GetPrivateProfileStringW(u"OnlyLines", nullptr, u"", buffer, 64, kFile), 6u);
  EXPECT_EQ(List(buffer, 7), List(u"Added\0\0", 7));
  EXPECT_EQ(GetPrivateProfileSectionW(u"OnlyLines", buffer, 64, kFile), 19u);
  EXPECT_EQ(List(buffer, 20), List(u"first line\0Added=1\0\0", 20));
}

}  // namespace
