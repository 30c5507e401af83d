// INI files at the size limit and after crashed writers: what reads can read, writes never
// take from them; a parse costs memory in proportion to the file; temporary files of killed
// writers do not pile up.

#include <gtest/gtest.h>

#include <malloc.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <win/layer.h>
#include <win/windows.h>
#include <winlayer/state_root_test.h>

#if defined(__SANITIZE_ADDRESS__)
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

constexpr DWORD kSentinel = 0xdeadbeef;
constexpr std::size_t kLimit = 8u << 20;  // the largest file the readers accept
constexpr const WCHAR* kFile = u"C:\\Config\\big.ini";

// Bytes the program holds allocated now.
std::size_t AllocatedBytes() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
#endif
}

class ProfileScale : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    host_ = winlayer::HostPath(kFile);
    std::filesystem::create_directories(std::filesystem::path(host_).parent_path());
  }
  void WriteBytes(const std::string& bytes) { std::ofstream(host_, std::ios::binary | std::ios::trunc) << bytes; }
  std::string ReadBytes() {
    std::ifstream in(host_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::u16string Get(LPCWSTR section, LPCWSTR key) {
    WCHAR buffer[64];
    const DWORD n = GetPrivateProfileStringW(section, key, u"<none>", buffer, 64, kFile);
    return std::u16string(buffer, n);
  }
  std::string host_;
};

// `count` copies of `unit`, built by doubling.
std::string Repeat(const std::string& unit, std::size_t count) {
  std::string out;
  out.reserve(unit.size() * count);
  out = unit;
  while (out.size() * 2 <= unit.size() * count) out += out;
  out.append(out, 0, unit.size() * count - out.size());
  return count ? out : std::string();
}

std::string Utf16Le(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

// "[S]\r\nK=v\r\n" and a padding section, `bytes` long in all, every line ended.
std::string FileOf(std::size_t bytes) {
  std::string text = "[S]\r\nK=v\r\n[Pad]\r\n";
  const std::string line = "p=0123456789\r\n";
  text += Repeat(line, (bytes - text.size() - 2) / line.size());
  text += std::string(bytes - text.size() - 2, ';') + "\r\n";
  return text;
}

// A write whose result readers would refuse fails and leaves the file as it was; the reader's
// limit is the writer's.
TEST_F(ProfileScale, WritesNeverMakeAFileTooLargeToRead) {
  struct Case {
    const char* what;
    std::string before;
    const WCHAR* key;
    std::u16string value;
    bool written;
  } cases[] = {
      {"5 MB of ANSI that a character outside the code page turns into 10 MB of UTF-16", FileOf(5u << 20), u"K",
       u"\u4e2d", false},
      {"ANSI just under the limit that a longer value takes over it", FileOf(kLimit - 4), u"K",
       u"0123456789", false},
      {"a new key that ends exactly at the limit", FileOf(kLimit - 16), u"New",
       std::u16string(16 - std::string("New=\r\n").size(), u'x'), true},
      {"a file at the limit that a shorter value shrinks", FileOf(kLimit), u"K", u"", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(c.before);
    SetLastError(kSentinel);
    EXPECT_EQ(WritePrivateProfileStringW(u"S", c.key, c.value.c_str(), kFile), c.written ? TRUE : FALSE);
    if (c.written) {
      EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
      EXPECT_LE(std::filesystem::file_size(host_), kLimit);
      EXPECT_EQ(Get(u"S", c.key), c.value);
    } else {
      EXPECT_EQ(GetLastError(), ERROR_FILE_TOO_LARGE);
      EXPECT_TRUE(ReadBytes() == c.before);
      EXPECT_EQ(Get(u"S", u"K"), u"v");  // the file still reads
    }
  }
}

// A parse holds a small multiple of the file's size, whatever the shape of its lines (the
// parsed file stays cached after the read, so what it holds is what the read left allocated).
TEST_F(ProfileScale, ParsedFilesTakeMemoryInProportionToTheirSize) {
  auto fill = [](const std::string& head, const std::string& unit, const std::string& tail) {
    return head + Repeat(unit, (kLimit - head.size() - tail.size()) / unit.size()) + tail;
  };
  const std::string utf16 = "\xFF\xFE" + fill(Utf16Le(u"[S]\r\n"), Utf16Le(u"a=b\r\n"), Utf16Le(u"K=v\r\n"));
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"8 MB of tiny key lines", fill("[S]\n", "a=b\n", "K=v\n")},
      {"8 MB of tiny sections, the key in the last", fill("", "[a]\n", "[S]\nK=v\n")},
      {"8 MB of blank lines", fill("[S]\n", "\n", "K=v\n")},
      {"one line of 8 MB", fill("[S]\nK=v\nX=", "y", "\n")},
      {"UTF-16 tiny key lines", utf16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_LE(c.bytes.size(), kLimit);
    WriteBytes(c.bytes);
    const std::size_t before = AllocatedBytes();
    EXPECT_EQ(Get(u"S", u"K"), u"v");
    const std::size_t held = AllocatedBytes() - std::min(before, AllocatedBytes());
    EXPECT_LE(held, 6 * c.bytes.size()) << "held " << held << " bytes for a file of " << c.bytes.size();
    WriteBytes("[Small]\r\n");  // lets go of the large parse
    EXPECT_EQ(Get(u"Small", u"K"), u"<none>");
  }
}

// The next writer of a file removes the temporary files that killed writers left beside it,
// and nothing else.
TEST_F(ProfileScale, TemporaryFilesOfKilledWritersAreRemovedByTheNextWrite) {
  const std::filesystem::path folder = std::filesystem::path(host_).parent_path();
  struct Case {
    const char* what;
    std::string name;
    bool folder;
    bool removed;
  } cases[] = {
      {"a temporary of this file", "big.ini.~Ab3xZ9", false, true},
      {"another temporary of this file", "big.ini.~000000", false, true},
      {"a temporary of another file", "other.ini.~Ab3xZ9", false, false},
      {"a name with a short suffix", "big.ini.~Ab3xZ", false, false},
      {"a name with a sign in the suffix", "big.ini.~Ab3x-9", false, false},
      {"a folder named like a temporary", "big.ini.~Dir123", true, false},
  };
  for (const auto& c : cases) {
    if (c.folder)
      std::filesystem::create_directory(folder / c.name);
    else
      std::ofstream(folder / c.name) << "[S]\r\nK=half written";
  }
  ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"K", u"v", kFile));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(std::filesystem::exists(folder / c.name), !c.removed);
  }
  // A write that changes nothing is a writer of the file too.
  std::ofstream(folder / "big.ini.~qwerty") << "";
  ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"Absent", nullptr, kFile));
  EXPECT_FALSE(std::filesystem::exists(folder / "big.ini.~qwerty"));
}

}  // namespace
