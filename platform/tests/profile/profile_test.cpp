/*
 * Tests the profile (INI) functions within one process: reading rules in ANSI and UTF-16LE files,
 * buffer sizes and truncation, how writes keep a file's encoding, comments, order and line ends,
 * section and struct calls, failures, and damaged or unusual files. The Profile fixture maps the
 * fixed Windows path kFile to host_, a host path. Tests lay down exact file bytes at host_ with
 * WriteBytes, call the API on kFile, and then check the results or the bytes on disk with
 * ReadBytes. Ansi and Utf16Le turn one UTF-16 text into either encoding, so one expectation can
 * serve both.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <win/layer.h>
#include <win/windows.h>
#include <winlayer/state_root_test.h>

// Passed to posix_spawn as the child's environment in WritesLeaveNoDescriptorToStartedPrograms.
extern char** environ;

namespace {

// Set as the last error before a call under test. No expected error equals it, so a call that
// should set ERROR_SUCCESS but leaves the last error untouched fails its check.
constexpr DWORD kSentinel = 0xdeadbeef;
// Fills a buffer before a call. The slot just past the expected terminator, or past the size
// given, must still hold it, which shows that nothing was written beyond.
constexpr WCHAR kGuard = u'#';

std::string Ansi(std::u16string_view text) {
  std::string out;
  // Keeps only the low byte of each unit, so é (0xE9) becomes the single byte 0xE9, while a unit
  // of 0x100 or more would be cut.
  for (char16_t c : text) out += static_cast<char>(c);  // tests use ASCII and Latin-1 only
  return out;
}

std::string Utf16Le(std::u16string_view text) {
  // Byte-order mark, then each unit low byte first: u"A" becomes FF FE 41 00.
  std::string out = "\xFF\xFE";
  for (char16_t c : text) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

class Profile : public winlayer::testing::StateRootTest {
 protected:
  static constexpr const WCHAR* kFile = u"C:\\Config\\test.ini";

  void SetUp() override {
    StateRootTest::SetUp();
    host_ = winlayer::HostPath(kFile);
    // Only the folder is created, so the file is absent until a test writes it, which
    // MissingFileGivesDefaults relies on.
    std::filesystem::create_directories(std::filesystem::path(host_).parent_path());
  }
  void WriteBytes(const std::string& bytes, const std::string& path = {}) {
    // An empty path means host_. Truncating makes each case start from exactly these bytes.
    std::ofstream out(path.empty() ? host_ : path, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  std::string ReadBytes(const std::string& path = {}) {
    std::ifstream in(path.empty() ? host_ : path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::u16string Get(LPCWSTR section, LPCWSTR key, LPCWSTR def = u"<none>") {
    WCHAR buffer[256];
    DWORD n = GetPrivateProfileStringW(section, key, def, buffer, 256, kFile);
    return std::u16string(buffer, n);
  }
  std::string host_;
};

// Besides the plain keys, "name = second" repeats Name in another case, and [settings] repeats the
// section in another case, so the reads must take the first match. é survives Ansi as one byte.
const std::u16string kSample =
    u"; a comment line\r\n"
    u"[Settings]\r\n"
    u"  Name  =  Value with blanks  \r\n"
    u"Quoted = \"quoted value\"\r\n"
    u"Single='x'\r\n"
    u"Mismatch=\"abc'\r\n"
    u"OneQuote=\"\r\n"
    u"Empty =\r\n"
    u"NoEquals\r\n"
    u"name = second\r\n"
    u"[settings]\r\n"
    u"Other=hidden\r\n"
    u"[ Second ]\r\n"
    u"Number = 42\r\n"
    u"Negative=-7\r\n"
    u"Hex=0x1F\r\n"
    u"Text=abc\r\n"
    u"Latin=caf\u00e9\r\n";

// The parameter picks the file encoding (true for UTF-16LE), and the same expectations must hold
// for both.
class ProfileRead : public Profile, public ::testing::WithParamInterface<bool> {};

TEST_P(ProfileRead, DocumentedReadRulesInBothEncodings) {
  WriteBytes(GetParam() ? Utf16Le(kSample) : Ansi(kSample));
  struct Case {
    int id;
    LPCWSTR section;
    LPCWSTR key;
    LPCWSTR def;
    std::u16string expected;
    // The last error expected after the call. ERROR_FILE_NOT_FOUND goes with every case that falls
    // back to the default.
    DWORD error;
  } cases[] = {
      {1, u"Settings", u"Name", u"d", u"Value with blanks", ERROR_SUCCESS},  // blanks trimmed
      {2, u"SETTINGS", u"name", u"d", u"Value with blanks", ERROR_SUCCESS},  // no case, first match wins
      {3, u"Settings", u"Quoted", u"d", u"quoted value", ERROR_SUCCESS},     // one pair of quotes removed
      {4, u"Settings", u"Single", u"d", u"x", ERROR_SUCCESS},
      {5, u"Settings", u"Mismatch", u"d", u"\"abc'", ERROR_SUCCESS},         // quotes that do not match stay
      {6, u"Settings", u"OneQuote", u"d", u"\"", ERROR_SUCCESS},
      {7, u"Settings", u"Empty", u"d", u"", ERROR_SUCCESS},                  // present but empty: not the default
      {8, u"Settings", u"NoEquals", u"d", u"", ERROR_SUCCESS},
      {9, u"Settings", u"Other", u"d", u"d", ERROR_FILE_NOT_FOUND},          // only the first section counts
      {10, u"Settings", u"Missing", u"dflt  ", u"dflt", ERROR_FILE_NOT_FOUND},  // default loses trailing blanks
      {11, u"Settings", u"Missing", u"  dflt", u"  dflt", ERROR_FILE_NOT_FOUND},
      {12, u"Settings", u"Missing", nullptr, u"", ERROR_FILE_NOT_FOUND},
      {13, u"second", u"TEXT", u"d", u"abc", ERROR_SUCCESS},                 // blanks inside brackets trimmed
      {14, u"Nowhere", u"Text", u"d", u"d", ERROR_FILE_NOT_FOUND},
      {15, u"Second", u"Latin", u"d", u"caf\u00e9", ERROR_SUCCESS},
      {16, u"Settings", u"; a comment line", u"d", u"d", ERROR_FILE_NOT_FOUND},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    WCHAR buffer[64];
    std::fill(std::begin(buffer), std::end(buffer), kGuard);
    SetLastError(kSentinel);
    // Case 1 returns 17, the length of "Value with blanks". Then buffer[17] must be NUL and
    // buffer[18] still kGuard, which shows exactly one terminator was written.
    const DWORD n = GetPrivateProfileStringW(c.section, c.key, c.def, buffer, 64, kFile);
    EXPECT_EQ(std::u16string(buffer, n), c.expected);
    EXPECT_EQ(n, c.expected.size());
    EXPECT_EQ(buffer[n], u'\0');
    EXPECT_EQ(buffer[n + 1], kGuard);
    EXPECT_EQ(GetLastError(), c.error);
  }

  struct IntCase {
    int id;
    LPCWSTR key;
    INT def;
    // UINT because GetPrivateProfileIntW returns UINT, so -7 and -3 are compared as wrapped
    // unsigned values. "0x1F" is read as 31, and "abc" gives 0.
    UINT expected;
  } ints[] = {
      {1, u"Number", 5, 42}, {2, u"Negative", 5, static_cast<UINT>(-7)}, {3, u"Hex", 5, 31},
      {4, u"Text", 5, 0},    {5, u"Missing", -3, static_cast<UINT>(-3)},
  };
  for (const auto& c : ints) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(GetPrivateProfileIntW(u"Second", c.key, c.def, kFile), c.expected);
  }
  // A key that is present but empty gives the default, not 0.
  EXPECT_EQ(GetPrivateProfileIntW(u"Settings", u"Empty", 9, kFile), 9u);

  WCHAR list[128];
  DWORD n = GetPrivateProfileSectionNamesW(list, 128, kFile);
  // n leaves out the final terminator, so n + 1 units take in the double NUL. The list holds
  // 8+1+6+1+1 = 17 units, the trimmed "Second" is included, and the repeated [settings] is not
  // listed.
  EXPECT_EQ(std::u16string(list, n + 1), std::u16string(u"Settings\0Second\0\0", 17));
  // A null key asks for the key list. The default "ignored" must not appear in it.
  n = GetPrivateProfileStringW(u"second", nullptr, u"ignored", list, 128, kFile);
  EXPECT_EQ(std::u16string(list, n + 1), std::u16string(u"Number\0Negative\0Hex\0Text\0Latin\0\0", 32));
  n = GetPrivateProfileSectionW(u"Second", list, 128, kFile);
  EXPECT_EQ(std::u16string(list, n + 1),
            std::u16string(u"Number=42\0Negative=-7\0Hex=0x1F\0Text=abc\0Latin=caf\u00e9\0\0", 52));
}

// Suffixes the test names with Ansi or Utf16 instead of 0 and 1.
INSTANTIATE_TEST_SUITE_P(Encodings, ProfileRead, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? std::string("Utf16") : std::string("Ansi"); });

TEST_F(Profile, BufferSizesAndTruncation) {
  WriteBytes(Ansi(u"[S]\r\nKey=abcdef\r\n[T]\r\n"));
  struct Case {
    int id;
    DWORD size;
    DWORD result;
    std::u16string text;
    DWORD error;
  } cases[] = {
      {1, 0, 0, u"", ERROR_MORE_DATA},       {2, 1, 0, u"", ERROR_MORE_DATA},
      {3, 6, 5, u"abcde", ERROR_MORE_DATA},  // one less: cut, terminated, size - 1
      {4, 7, 6, u"abcdef", ERROR_SUCCESS},   // exact
      {5, 8, 6, u"abcdef", ERROR_SUCCESS},   // one more
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    WCHAR buffer[16];
    std::fill(std::begin(buffer), std::end(buffer), kGuard);
    SetLastError(kSentinel);
    // Size 6 fits "abcde" plus a terminator and returns 5, which is size - 1, with
    // ERROR_MORE_DATA. Size 0 writes nothing, so buffer[0] must still be kGuard.
    EXPECT_EQ(GetPrivateProfileStringW(u"S", u"Key", u"", buffer, c.size, kFile), c.result);
    EXPECT_EQ(GetLastError(), c.error);
    // With size 0 the buffer holds no terminator, so its text is not read.
    if (c.size > 0) {
      EXPECT_EQ(std::u16string(buffer), c.text);
    }
    EXPECT_EQ(buffer[c.size], kGuard);
  }

  // Lists that do not fit end in two terminators and return size - 2.
  struct ListCase {
    int id;
    DWORD size;
    DWORD result;
    std::u16string bytes;
  } lists[] = {
      {1, 5, 4, std::u16string(u"S\0T\0\0", 5)},  // exact
      {2, 4, 2, std::u16string(u"S\0\0\0", 4)},   // one less
      {3, 3, 1, std::u16string(u"S\0\0", 3)},
      {4, 6, 4, std::u16string(u"S\0T\0\0", 5)},  // one more
  };
  // The full list "S\0T\0\0" is 5 units. With size 4, "T" does not fit, so the call keeps "S",
  // closes the list with two terminators and returns 4 - 2 = 2.
  for (const auto& c : lists) {
    SCOPED_TRACE(c.id);
    WCHAR buffer[16];
    std::fill(std::begin(buffer), std::end(buffer), kGuard);
    EXPECT_EQ(GetPrivateProfileSectionNamesW(buffer, c.size, kFile), c.result);
    EXPECT_EQ(std::u16string(buffer, c.bytes.size()), c.bytes);
    EXPECT_EQ(buffer[c.size], kGuard);
  }
  WCHAR buffer[4] = {kGuard, kGuard, kGuard, kGuard};
  // [T] exists but has no keys, so the call returns 0 and writes a single terminator.
  EXPECT_EQ(GetPrivateProfileStringW(u"T", nullptr, u"", buffer, 4, kFile), 0u);  // empty section
  EXPECT_EQ(buffer[0], u'\0');
  // A null buffer returns 0 and does not fault.
  EXPECT_EQ(GetPrivateProfileStringW(u"S", u"Key", u"", nullptr, 4, kFile), 0u);

  // Callers pass their buffer as the default: it keeps its text less the trailing blanks.
  WCHAR same[16] = u"kept  ";
  // The default is read from the same buffer the result is written into. "kept  " loses its
  // trailing blanks, so 4 is returned.
  EXPECT_EQ(GetPrivateProfileStringW(u"S", u"Missing", same, same, 16, kFile), 4u);
  EXPECT_EQ(std::u16string(same), u"kept");
  // The key exists, so its value "abcdef" replaces the default text in the shared buffer.
  EXPECT_EQ(GetPrivateProfileStringW(u"S", u"Key", same, same, 16, kFile), 6u);
  EXPECT_EQ(std::u16string(same), u"abcdef");
}

TEST_F(Profile, MissingFileGivesDefaults) {
  SetLastError(kSentinel);
  EXPECT_EQ(Get(u"S", u"K", u"fallback"), u"fallback");
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(GetPrivateProfileIntW(u"S", u"K", 17, kFile), 17u);
  // Only three slots hold kGuard and the rest are zero, so only list[0] shows that the call wrote
  // a terminator.
  WCHAR list[8] = {kGuard, kGuard, kGuard};
  EXPECT_EQ(GetPrivateProfileSectionNamesW(list, 8, kFile), 0u);
  EXPECT_EQ(list[0], u'\0');
  BYTE data[2];
  // A struct read from a missing file fails.
  EXPECT_FALSE(GetPrivateProfileStructW(u"S", u"K", data, 2, kFile));
}

TEST_F(Profile, WritesKeepEncodingCommentsAndOrder) {
  for (bool utf16 : {false, true}) {
    SCOPED_TRACE(utf16);
    const std::u16string before =
        u"; leading comment\r\n[A]\r\none=1\r\n; inside\r\ntwo = 2\r\n\r\n[B]\r\nx=y\r\n";
    WriteBytes(utf16 ? Utf16Le(before) : Ansi(before));
    // Section and key match without case. The line is rewritten as "two=22", dropping the blanks
    // around '=' but keeping the key's spelling.
    EXPECT_TRUE(WritePrivateProfileStringW(u"a", u"TWO", u"22", kFile));       // replace, key keeps its spelling
    // The new line goes after the last key of [A] and before the blank line that ended the
    // section.
    EXPECT_TRUE(WritePrivateProfileStringW(u"A", u"three", u"3", kFile));      // after the last line of [A]
    // The value is stored with its quotes, and Get at 527 reads it back without them.
    EXPECT_TRUE(WritePrivateProfileStringW(u"C", u"new", u"\"q\"", kFile));    // new section at the end
    EXPECT_TRUE(WritePrivateProfileStringW(u"A", u"one", nullptr, kFile));     // delete a key
    // Deletes the [B] header and its lines, while the blank line before it stays.
    EXPECT_TRUE(WritePrivateProfileStringW(u"B", nullptr, nullptr, kFile));    // delete a section
    // Deleting a key that is absent still reports success.
    EXPECT_TRUE(WritePrivateProfileStringW(u"A", u"absent", nullptr, kFile));  // nothing to delete
    const std::u16string after =
        u"; leading comment\r\n[A]\r\n; inside\r\ntwo=22\r\nthree=3\r\n\r\n[C]\r\nnew=\"q\"\r\n";
    EXPECT_EQ(ReadBytes(), utf16 ? Utf16Le(after) : Ansi(after));
    EXPECT_EQ(Get(u"C", u"new"), u"q");
  }
}

TEST_F(Profile, NewFilesAndCharactersOutsideTheAnsiCodePage) {
  EXPECT_TRUE(WritePrivateProfileStringW(u"S", u"K", u"caf\u00e9 \u20ac", kFile));
  // The new file is written in the ANSI code page: é is the byte 0xE9, and this page maps € to the
  // byte 0x80.
  EXPECT_EQ(ReadBytes(), "[S]\r\nK=caf\xE9 \x80\r\n");  // new files are ANSI
  // A character that the ANSI code page lacks turns the file into UTF-16LE instead of losing it.
  EXPECT_TRUE(WritePrivateProfileStringW(u"S", u"Name", u"\u65e5\u672c", kFile));
  // The whole file is rewritten as UTF-16LE with a byte-order mark, and the earlier values keep
  // their characters.
  EXPECT_EQ(ReadBytes(), Utf16Le(u"[S]\r\nK=caf\u00e9 \u20ac\r\nName=\u65e5\u672c\r\n"));
  EXPECT_EQ(Get(u"S", u"Name"), u"\u65e5\u672c");
  EXPECT_EQ(Get(u"S", u"K"), u"caf\u00e9 \u20ac");
}

// NULs are dropped on reading, so an ANSI file can hold a text that starts like a byte-order
// mark; written back as ANSI it would read back in another encoding: it becomes UTF-16LE.
TEST_F(Profile, AnsiTextStartingLikeAByteOrderMarkSurvivesAWrite) {
  // The explicit lengths keep the embedded NUL bytes in the strings.
  struct Case {
    const char* name;
    std::string bytes;
    std::u16string text;  // after the write
  } const cases[] = {
      {"UTF-16LE", std::string("\xFF\0\xFE=x\r\n[S]\r\n", 10), u"\u00ff\u00fe=x\r\n[S]\r\nk=v\r\n"},
      {"UTF-16BE", std::string("\xFE\0\xFF\n[S]\n", 8), u"\u00fe\u00ff\n[S]\nk=v\n"},
      {"UTF-8", std::string("\xEF\0\xBB\xBF\r\n[S]\r\n", 10), u"\u00ef\u00bb\u00bf\r\n[S]\r\nk=v\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(c.bytes);
    EXPECT_TRUE(WritePrivateProfileStringW(u"S", u"k", u"v", kFile));
    // The existing lines come back as the Latin-1 characters they were read as. The new k=v line
    // uses the file's own line end, which is a bare \n in the UTF-16BE case.
    EXPECT_EQ(ReadBytes(), Utf16Le(c.text));
    EXPECT_EQ(Get(u"S", u"k"), u"v");
  }
}

TEST_F(Profile, WriteSectionReplacesItsBody) {
  WriteBytes(Ansi(u"[A]\r\nold=1\r\n; note\r\n[B]\r\nb=2\r\n"));
  // The data is a double-NUL list: the literal's own terminator adds the second NUL. [A] keeps its
  // header spelling, while its old key and the "; note" comment are replaced.
  EXPECT_TRUE(WritePrivateProfileSectionW(u"a", u"k1=v1\0k2=v2\0", kFile));
  EXPECT_TRUE(WritePrivateProfileSectionW(u"New", u"x=1\0", kFile));
  EXPECT_EQ(ReadBytes(), "[A]\r\nk1=v1\r\nk2=v2\r\n[B]\r\nb=2\r\n[New]\r\nx=1\r\n");
  // A null body deletes the section, header included.
  EXPECT_TRUE(WritePrivateProfileSectionW(u"B", nullptr, kFile));
  EXPECT_EQ(ReadBytes(), "[A]\r\nk1=v1\r\nk2=v2\r\n[New]\r\nx=1\r\n");
  SetLastError(kSentinel);
  // A null section name is refused with ERROR_INVALID_PARAMETER.
  EXPECT_FALSE(WritePrivateProfileSectionW(nullptr, u"x=1\0", kFile));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(Profile, RelativeNamesLiveInTheWindowsFolder) {
  // The folder must exist for the write at 576 to succeed.
  std::filesystem::create_directories(winlayer::HostPath(u"C:\\Windows"));
  EXPECT_TRUE(WritePrivateProfileStringW(u"S", u"K", u"V", u"relative.ini"));
  EXPECT_EQ(ReadBytes(winlayer::HostPath(u"C:\\Windows\\relative.ini")), "[S]\r\nK=V\r\n");
  WCHAR buffer[8];
  // Returns 1, the length of "V".
  EXPECT_EQ(GetPrivateProfileStringW(u"S", u"K", u"", buffer, 8, u"relative.ini"), 1u);
}

TEST_F(Profile, FailedWritesReportAndLeaveNothing) {
  SetLastError(kSentinel);
  // A missing folder gives ERROR_PATH_NOT_FOUND, and no folder is created.
  EXPECT_FALSE(WritePrivateProfileStringW(u"S", u"K", u"V", u"C:\\Missing\\Folder\\x.ini"));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // A key without a section is refused, while all three nulls at 587 succeed.
  EXPECT_FALSE(WritePrivateProfileStringW(nullptr, u"K", u"V", kFile));
  EXPECT_TRUE(WritePrivateProfileStringW(nullptr, nullptr, nullptr, kFile));  // a flush request
  // No temporary file is left beside a written one.
  EXPECT_TRUE(WritePrivateProfileStringW(u"S", u"K", u"V", kFile));
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(std::filesystem::path(host_).parent_path())) {
    (void)e;
    ++files;
  }
  // The only entry left is test.ini itself.
  EXPECT_EQ(files, 1);
}

TEST_F(Profile, ReadOnlyFileIsNotReplaced) {
  WriteBytes("[S]\r\nK=old\r\n");
  // Owner read only. The write must fail with ERROR_ACCESS_DENIED, and the old bytes must stay.
  std::filesystem::permissions(host_, std::filesystem::perms::owner_read);
  SetLastError(kSentinel);
  EXPECT_FALSE(WritePrivateProfileStringW(u"S", u"K", u"new", kFile));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(ReadBytes(), "[S]\r\nK=old\r\n");
}

TEST_F(Profile, StructsRoundTripWithChecksum) {
  const BYTE bytes[] = {0x01, 0x02};
  EXPECT_TRUE(WritePrivateProfileStructW(u"S", u"Rec", bytes, 2, kFile));
  // Each byte is written as two hex digits, followed by a checksum byte equal to the sum of the
  // bytes mod 256: 01 + 02 = 03 gives "010203".
  EXPECT_EQ(Get(u"S", u"Rec"), u"010203");
  const BYTE ff[] = {0xFF, 0x01};
  EXPECT_TRUE(WritePrivateProfileStructW(u"S", u"FF", ff, 2, kFile));
  // FF + 01 = 0x100, which wraps to 00, giving "FF0100". With no bytes, only the checksum "00" is
  // written.
  EXPECT_EQ(Get(u"S", u"FF"), u"FF0100");
  EXPECT_TRUE(WritePrivateProfileStructW(u"S", u"None", bytes, 0, kFile));
  EXPECT_EQ(Get(u"S", u"None"), u"00");

  BYTE out[2] = {0, 0};
  // The key is found without case ("ff" finds FF).
  EXPECT_TRUE(GetPrivateProfileStructW(u"S", u"ff", out, 2, kFile));
  EXPECT_EQ(out[0], 0xFF);
  EXPECT_EQ(out[1], 0x01);
  WritePrivateProfileStringW(u"S", u"Bad", u"FF0101", kFile);  // checksum off by one
  WritePrivateProfileStringW(u"S", u"Hex", u"FG0100", kFile);
  // Bad has a wrong checksum, Hex holds a non-hex digit, and Rec is read with 3 bytes while it
  // stores 2. Each fails with ERROR_INVALID_DATA and leaves the output buffer untouched.
  for (LPCWSTR key : {u"Bad", u"Hex", u"Rec"}) {
    // Every key here is three units long, so the trace shows it whole.
    SCOPED_TRACE(std::string(key, key + 3));
    BYTE three[3] = {7, 7, 7};
    SetLastError(kSentinel);
    EXPECT_FALSE(GetPrivateProfileStructW(u"S", key, three, key[0] == u'R' ? 3 : 2, kFile));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    EXPECT_EQ(three[0], 7);
  }
  EXPECT_TRUE(WritePrivateProfileStructW(u"S", u"Rec", nullptr, 2, kFile));  // NULL deletes
  EXPECT_EQ(Get(u"S", u"Rec"), u"<none>");
}

TEST_F(Profile, ValueWithLineBreakReadsUpToTheBreak) {
  EXPECT_TRUE(WritePrivateProfileStringW(u"S", u"K", u"first\r\nsecond", kFile));
  // Reading stops at the first line break of the stored value.
  EXPECT_EQ(Get(u"S", u"K"), u"first");
}

// A program started while a write is under way inherits no descriptor of the INI file or its
// temporary: each writer's descriptors close on exec.
TEST_F(Profile, WritesLeaveNoDescriptorToStartedPrograms) {
  const std::string listing = Root() + "/fds.txt";
  const std::string folder = std::filesystem::path(host_).parent_path().string();
  std::atomic<bool> done{false};
  // 100 writes run on another thread while the loop below starts programs, so that starts overlap
  // writes.
  std::thread writer([&] {
    for (int i = 0; i < 100; ++i)
      WritePrivateProfileStringW(u"S", u"K", std::u16string(1, static_cast<char16_t>(u'a' + i % 26)).c_str(), kFile);
    done = true;
  });
  int leaks = 0;
  while (!done) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output goes to listing, a file under Root().
    posix_spawn_file_actions_addopen(&actions, 1, listing.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // In the child, /proc/self/fd lists the ls process's own descriptors, which are the ones it
    // inherited.
    std::string program = "/bin/ls", option = "-l", where = "/proc/self/fd/";
    char* argv[] = {program.data(), option.data(), where.data(), nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(rc, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // Any descriptor pointing into the INI folder counts as a leak.
    if (ReadBytes(listing).find(folder + "/") != std::string::npos) ++leaks;
  }
  writer.join();
  EXPECT_EQ(leaks, 0);
}

// A FIFO under an INI file's name is no settings file: reads and writes answer at once,
// where an open of it would wait for a writer that never comes.
TEST_F(Profile, FifoIsNoSettingsFile) {
  ASSERT_EQ(mkfifo(host_.c_str(), 0600), 0);
  // The calls run on another thread so that a blocking open cannot stall the test itself.
  auto calls = std::async(std::launch::async, [] {
    WCHAR buffer[16];
    SetLastError(kSentinel);
    const DWORD n = GetPrivateProfileStringW(u"S", u"K", u"def", buffer, 16, kFile);
    const DWORD readError = GetLastError();
    SetLastError(kSentinel);
    const BOOL written = WritePrivateProfileStringW(u"S", u"K", u"V", kFile);
    return std::make_tuple(n, std::u16string(buffer, n), readError, written, GetLastError());
  });
  // Only a watchdog: a passing run never waits here.
  if (calls.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "the profile functions wait on a FIFO";
    // Release the waiting calls: a writer that comes and goes ends each open of the FIFO.
    while (calls.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
      if (int fd = open(host_.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) close(fd);
    return;
  }
  auto [n, value, readError, written, writeError] = calls.get();
  // A read returns the default "def" (3 units) with ERROR_ACCESS_DENIED.
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(value, u"def");
  EXPECT_EQ(readError, ERROR_ACCESS_DENIED);
  EXPECT_FALSE(written);
  EXPECT_EQ(writeError, ERROR_ACCESS_DENIED);
  struct stat st {};
  ASSERT_EQ(lstat(host_.c_str(), &st), 0);
  // lstat is used so that the FIFO itself is checked, not something it points to.
  EXPECT_TRUE(S_ISFIFO(st.st_mode));  // not replaced by a written file
}

// Damaged files: each gives a clear result and never a crash or a hang.
TEST_F(Profile, HostileFiles) {
  struct Case {
    const char* what;
    std::string bytes;
    std::u16string expected;  // value of [S] K
  } cases[] = {
      {"no line ends at all", "[S]K=v", u"<none>"},
      {"last line without a line end", "[S]\nK=v", u"v"},
      {"bare carriage returns", "[S]\rK=v\r", u"v"},
      {"huge line before the key", "[S]\r\nX=" + std::string(4 << 20, 'a') + "\r\nK=v\r\n", u"v"},
      {"larger than any settings file may be", "[S]\r\nK=v\r\n" + std::string(9 << 20, 'x'), u"<none>"},
      {"huge value, cut to the buffer", "[S]\r\nK=" + std::string(1 << 20, 'b') + "\r\n", std::u16string(255, u'b')},
      {"NUL bytes inside a line", std::string("[S]\r\nK=a\0b\r\n", 12), u"ab"},
      {"section without a closing bracket", "[S\r\nK=v\r\n", u"v"},
      {"UTF-16 with an odd byte count", Utf16Le(u"[S]\r\nK=v\r\n") + "\x41", u"v"},
      {"byte-order mark only", "\xFF\xFE", u"<none>"},
      {"UTF-16 big-endian", std::string("\xFE\xFF\0[\0S\0]\0\n\0K\0=\0v\0\n", 18), u"v"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(c.bytes);
    EXPECT_EQ(Get(u"S", u"K"), c.expected);
  }

  // Too large to be a settings file: refused for reading and writing, and left alone.
  WriteBytes("[S]\r\nK=v\r\n" + std::string(9 << 20, 'x'));
  SetLastError(kSentinel);
  EXPECT_EQ(Get(u"S", u"K"), u"<none>");
  // The file that is too large is refused with ERROR_FILE_INVALID for reading and for writing.
  EXPECT_EQ(GetLastError(), ERROR_FILE_INVALID);
  EXPECT_FALSE(WritePrivateProfileStringW(u"S", u"K", u"w", kFile));
  EXPECT_EQ(GetLastError(), ERROR_FILE_INVALID);

  // Very many sections, each repeated: the name list stays quick and lists each once.
  std::string many;
  // 100000 headers name s0 to s49999, each one twice.
  for (int i = 0; i < 100000; ++i) many += "[s" + std::to_string(i % 50000) + "]\n";
  WriteBytes(many);
  WCHAR names[16];
  // 16 units cannot hold the list, so the list rule gives 16 - 2 = 14.
  EXPECT_EQ(GetPrivateProfileSectionNamesW(names, 16, kFile), 14u);
  // The longest name, "s49999", takes 7 units with its terminator, so 8 per name is enough room.
  std::vector<WCHAR> all(50000 * 8);
  const DWORD n = GetPrivateProfileSectionNamesW(all.data(), static_cast<DWORD>(all.size()), kFile);
  // n leaves out the final terminator, so there is one NUL per distinct name: 50000 shows each
  // repeated name is listed once.
  EXPECT_EQ(std::count(all.begin(), all.begin() + n, u'\0'), 50000);

  // Random bytes: reads give some answer, a write leaves a file that reads back the write.
  std::mt19937 rng(1234);
  for (int round = 0; round < 20; ++round) {
    std::string junk(1 + rng() % 4096, '\0');
    for (auto& ch : junk) ch = static_cast<char>(rng());
    if (round % 2) junk.insert(0, "\xFF\xFE");
    WriteBytes(junk);
    WCHAR buffer[512];
    // These results are not checked: the reads only have to return.
    GetPrivateProfileSectionNamesW(buffer, 512, kFile);
    GetPrivateProfileStringW(u"S", u"K", u"", buffer, 512, kFile);
    ASSERT_TRUE(WritePrivateProfileStringW(u"Fresh Section", u"Key", u"value", kFile));
    EXPECT_EQ(Get(u"Fresh Section", u"Key"), u"value");
  }
}

}  // namespace
