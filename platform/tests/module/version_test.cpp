// File version information read from a module's VERSIONINFO resource: the size probe, the copy
// (also cut short), and the values VerQueryValueW finds in it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <win/layer.h>
#include <win/windows.h>
#include <win/winver.h>
#include <winlayer/state_root_test.h>

namespace {

namespace fs = std::filesystem;
constexpr DWORD kSentinel = 0xdeadbeef;

std::u16string LibraryPath(const char* file) {
  return winlayer::PathFromHost((fs::path(winlayer::testing::ProgramFolder()).parent_path() / "lib" / file).string());
}

class VersionInfo : public winlayer::testing::StateRootTest {
 protected:
  std::vector<BYTE> Block(const std::u16string& path) {
    DWORD handle = kSentinel;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    EXPECT_EQ(handle, 0u);
    std::vector<BYTE> block(size);
    if (size) { EXPECT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data())); }
    return block;
  }
  std::u16string Text(const std::vector<BYTE>& block, const char16_t* name) {
    LPVOID value = nullptr;
    UINT length = kSentinel;
    if (!VerQueryValueW(block.data(), name, &value, &length)) return u"<none>";
    std::u16string text(static_cast<const char16_t*>(value));
    EXPECT_EQ(length, text.size() + 1) << "characters with the terminator";
    return text;
  }
  std::u16string module_ = LibraryPath("libWlModTest.so");
};

TEST_F(VersionInfo, FixedPartTranslationsAndTexts) {
  const auto block = Block(module_);
  ASSERT_FALSE(block.empty());
  LPVOID value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", &value, &length));
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  VS_FIXEDFILEINFO fixed;
  std::memcpy(&fixed, value, sizeof fixed);
  EXPECT_EQ(fixed.dwSignature, VS_FFI_SIGNATURE);
  EXPECT_EQ(fixed.dwFileVersionMS, (2u << 16) | 70u);
  EXPECT_EQ(fixed.dwFileVersionLS, (65535u << 16) | 4u) << "a part above 32767 stays unsigned";
  EXPECT_EQ(fixed.dwProductVersionMS, (2u << 16) | 70u);
  EXPECT_EQ(fixed.dwFileType, 2u);

  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &value, &length));
  ASSERT_EQ(length, 4u);
  WORD pair[2];
  std::memcpy(pair, value, sizeof pair);
  EXPECT_EQ(pair[0], 0x409);
  EXPECT_EQ(pair[1], 1200);

  const struct {
    const char16_t* query;
    const char16_t* text;
  } cases[] = {
      {u"\\StringFileInfo\\040904B0\\FileVersion", u"2.70.65535.4"},
      {u"\\stringfileinfo\\040904b0\\companyname", u"Test Company"},  // names compare without case
      {u"\\StringFileInfo\\040904b0\\FileDescription", u"Module test library"},
      {u"\\StringFileInfo\\040904b0\\ProductName", u"<none>"},
      {u"\\StringFileInfo\\04070000\\FileVersion", u"<none>"},
      {u"\\NoSuchBlock", u"<none>"},
  };
  for (const auto& c : cases) EXPECT_EQ(Text(block, c.query), c.text) << winlayer::ToUtf8(c.query);
}

TEST_F(VersionInfo, FilesWithoutVersionInformation) {
  const std::string text = winlayer::HostPath(u"C:\\plain.txt");
  fs::create_directories(fs::path(text).parent_path());
  std::ofstream(text) << "not a module";
  const struct {
    std::u16string path;
    DWORD error;
  } cases[] = {
      {u"C:\\missing.dll", ERROR_FILE_NOT_FOUND},
      {u"C:\\plain.txt", ERROR_BAD_EXE_FORMAT},
      {LibraryPath("libplatform.so"), ERROR_RESOURCE_DATA_NOT_FOUND},  // a module without resources
  };
  for (const auto& c : cases) {
    DWORD handle = kSentinel;
    SetLastError(kSentinel);
    EXPECT_EQ(GetFileVersionInfoSizeW(c.path.c_str(), &handle), 0u) << winlayer::ToUtf8(c.path);
    EXPECT_EQ(GetLastError(), c.error) << winlayer::ToUtf8(c.path);
    BYTE buffer[16];
    EXPECT_FALSE(GetFileVersionInfoW(c.path.c_str(), 0, sizeof buffer, buffer));
  }
}

TEST_F(VersionInfo, ACopyCutShortStaysReadableUpToItsEnd) {
  const auto whole = Block(module_);
  ASSERT_GT(whole.size(), 100u);
  // Room for the fixed part only: the texts are cut off and not found, the fixed part is.
  std::vector<BYTE> cut(100, 0xCC);
  ASSERT_TRUE(GetFileVersionInfoW(module_.c_str(), 0, 92, cut.data()));
  EXPECT_EQ(cut[92], 0xCC) << "nothing past the size given";
  LPVOID value = nullptr;
  UINT length = 0;
  EXPECT_TRUE(VerQueryValueW(cut.data(), u"\\", &value, &length));
  EXPECT_FALSE(VerQueryValueW(cut.data(), u"\\StringFileInfo\\040904b0\\FileVersion", &value, &length));
  EXPECT_FALSE(VerQueryValueW(nullptr, u"\\", &value, &length));
}

}  // namespace
