// The user model's folders: Windows paths, created under the state root on first ask.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <win/layer.h>
#include <win/windows.h>

#include "env_fixture.h"

namespace {

using envtest::kGuard;

class Folders : public envtest::EnvironmentTest {};

// Maps the Windows path to its host location and checks that a directory exists there.
bool Exists(const std::u16string& windowsPath) { return std::filesystem::is_directory(winlayer::HostPath(windowsPath)); }

TEST_F(Folders, ShGetFolderPathTable) {
  struct Row {
    int csidl;
    std::u16string path;
  };
  // The expected path of each CSIDL for the fixture's user "alice". Adding CSIDL_FLAG_CREATE does
  // not change the path that comes back.
  const Row rows[] = {
      {CSIDL_PERSONAL, u"C:\\Users\\alice\\Documents"},
      {CSIDL_PERSONAL | CSIDL_FLAG_CREATE, u"C:\\Users\\alice\\Documents"},
      {CSIDL_APPDATA, u"C:\\Users\\alice\\AppData\\Roaming"},
      {CSIDL_LOCAL_APPDATA, u"C:\\Users\\alice\\AppData\\Local"},
      {CSIDL_COMMON_APPDATA, u"C:\\ProgramData"},
      {CSIDL_DESKTOPDIRECTORY, u"C:\\Users\\alice\\Desktop"},
      {CSIDL_PROFILE, u"C:\\Users\\alice"},
      {CSIDL_WINDOWS, u"C:\\Windows"},
      {CSIDL_SYSTEM, u"C:\\Windows\\system32"},
      {CSIDL_PROGRAM_FILES, u"C:\\Program Files"},
      {CSIDL_COMMON_DOCUMENTS, u"C:\\Users\\Public\\Documents"},
  };
  for (const auto& r : rows) {
    WCHAR path[MAX_PATH + 1];
    // The buffer has MAX_PATH + 1 elements, one more than the call may write, so the guard is
    // never overwritten by a correct call.
    std::fill(std::begin(path), std::end(path), kGuard);
    EXPECT_EQ(SHGetFolderPathW(nullptr, r.csidl, nullptr, SHGFP_TYPE_CURRENT, path), S_OK) << r.csidl;
    EXPECT_EQ(std::u16string(path), r.path) << r.csidl;
    // Each folder must exist after it is asked for, and it must lie under the test's state root
    // rather than elsewhere on the host.
    EXPECT_TRUE(Exists(r.path)) << r.csidl;
    EXPECT_TRUE(winlayer::HostPath(r.path).starts_with(Root())) << r.csidl;
  }
  WCHAR path[MAX_PATH];
  // With INVALID_HANDLE_VALUE as the token, the folder of the Default user comes back instead of
  // the fixture's user.
  EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, INVALID_HANDLE_VALUE, 0, path), S_OK);
  EXPECT_EQ(std::u16string(path), u"C:\\Users\\Default\\Documents");
  // A CSIDL that the table does not hold is refused, as is a null output buffer.
  EXPECT_EQ(SHGetFolderPathW(nullptr, 0x00FE, nullptr, 0, path), E_INVALIDARG);
  EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, 0, nullptr), E_INVALIDARG);
}

TEST_F(Folders, KnownFolders) {
  struct Row {
    const KNOWNFOLDERID* id;
    std::u16string path;
  };
  const Row rows[] = {
      {&FOLDERID_Documents, u"C:\\Users\\alice\\Documents"},
      {&FOLDERID_RoamingAppData, u"C:\\Users\\alice\\AppData\\Roaming"},
      {&FOLDERID_LocalAppData, u"C:\\Users\\alice\\AppData\\Local"},
      {&FOLDERID_ProgramData, u"C:\\ProgramData"},
      {&FOLDERID_Desktop, u"C:\\Users\\alice\\Desktop"},
      {&FOLDERID_Profile, u"C:\\Users\\alice"},
      {&FOLDERID_Windows, u"C:\\Windows"},
      {&FOLDERID_System, u"C:\\Windows\\system32"},
      {&FOLDERID_ProgramFiles, u"C:\\Program Files"},
  };
  for (const auto& r : rows) {
    // Starts as a non-null value so the failing call below can be seen to reset it to nullptr.
    PWSTR path = reinterpret_cast<PWSTR>(0x1);
    EXPECT_EQ(SHGetKnownFolderPath(*r.id, KF_FLAG_DEFAULT, nullptr, &path), S_OK);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(std::u16string(path), r.path);
    EXPECT_TRUE(Exists(r.path));
    // The returned string is released with std::free, so the layer must allocate it in a way free
    // accepts.
    std::free(path);
  }
  const KNOWNFOLDERID unknown = {0x12345678, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
  PWSTR path = reinterpret_cast<PWSTR>(0x1);
  EXPECT_TRUE(FAILED(SHGetKnownFolderPath(unknown, 0, nullptr, &path)));
  EXPECT_EQ(path, nullptr);
}

TEST_F(Folders, TempPath) {
  const std::u16string expected = u"C:\\Users\\alice\\AppData\\Local\\Temp\\";
  // The expected path has 34 characters. So 35, which counts the terminator, is returned when the
  // buffer is too small, and 34 is returned on success.
  const DWORD length = static_cast<DWORD>(expected.size());
  WCHAR buffer[MAX_PATH + 1];
  std::fill(std::begin(buffer), std::end(buffer), kGuard);
  SetLastError(0xdeadbeef);
  // When the buffer is too small, the call writes nothing, reports the size it needs, and leaves
  // the last error as it was.
  EXPECT_EQ(GetTempPathW(0, nullptr), length + 1);
  EXPECT_EQ(GetTempPathW(length, buffer), length + 1);  // one short
  EXPECT_EQ(buffer[0], kGuard);
  EXPECT_EQ(GetTempPathW(length + 1, buffer), length);  // exact
  EXPECT_EQ(std::u16string(buffer), expected);
  // The exact fit writes 34 characters plus the terminator at index 34, so index 35 keeps the
  // guard.
  EXPECT_EQ(buffer[length + 1], kGuard);
  EXPECT_EQ(GetTempPathW(MAX_PATH, buffer), length);
  EXPECT_EQ(GetLastError(), 0xdeadbeefu);
  EXPECT_TRUE(Exists(expected));

  // TMP first, then TEMP, with the backslash added.
  ASSERT_TRUE(SetEnvironmentVariableW(u"TEMP", u"D:\\temp"));
  // The result stays the default, 34 characters, because TMP from the user model is still set and
  // is consulted before TEMP.
  EXPECT_EQ(GetTempPathW(MAX_PATH, buffer), length);
  ASSERT_TRUE(SetEnvironmentVariableW(u"TMP", nullptr));
  // Once TMP is removed, TEMP is used. "D:\temp" plus the added backslash gives 8 characters.
  EXPECT_EQ(GetTempPathW(MAX_PATH, buffer), 8u);
  EXPECT_EQ(std::u16string(buffer), u"D:\\temp\\");
}

TEST_F(Folders, WindowsAndSystemDirectories) {
  WCHAR buffer[32];
  std::fill(std::begin(buffer), std::end(buffer), kGuard);
  // "C:\Windows" has 10 characters, so 11 are needed with the terminator. The same counting rule
  // holds as for GetTempPathW.
  EXPECT_EQ(GetWindowsDirectoryW(nullptr, 0), 11u);
  EXPECT_EQ(GetWindowsDirectoryW(buffer, 10), 11u);
  EXPECT_EQ(buffer[0], kGuard);
  EXPECT_EQ(GetWindowsDirectoryW(buffer, 11), 10u);
  EXPECT_EQ(std::u16string(buffer), u"C:\\Windows");
  EXPECT_EQ(buffer[11], kGuard);
  // "C:\Windows\system32" has 19 characters and fits in the 32-element buffer.
  EXPECT_EQ(GetSystemDirectoryW(buffer, 32), 19u);
  EXPECT_EQ(std::u16string(buffer), u"C:\\Windows\\system32");
}

TEST_F(Folders, LayerHelperNamesOtherUsers) {
  // UserFolder only builds the path, here for another user. EnsureUserFolder gives the current
  // user's folder, and the directory exists afterwards.
  EXPECT_EQ(winlayer::UserFolder(winlayer::UserFolderId::AppData, u"bob"), u"C:\\Users\\bob\\AppData\\Roaming");
  std::u16string path;
  ASSERT_TRUE(winlayer::EnsureUserFolder(winlayer::UserFolderId::Documents, path));
  EXPECT_EQ(path, u"C:\\Users\\alice\\Documents");
  EXPECT_TRUE(Exists(path));
}

}  // namespace
