// SHCreateDirectoryExW and PathRemoveFileSpecW: results, last errors and the texts left behind.
#include <gtest/gtest.h>

#include <string>

#include <win/shlwapi.h>
#include <win/windows.h>
#include <winlayer/state_root_test.h>

namespace {

// Set before calls so the tests can tell whether a call wrote the last error.
constexpr DWORD kSentinel = 0xdeadbeef;

class ShellPaths : public winlayer::testing::StateRootTest {};

// True only for an existing directory; a missing path returns INVALID_FILE_ATTRIBUTES and gives
// false.
bool IsFolder(const std::u16string& path) {
  const DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(ShellPaths, CreateDirectoryTree) {
  // A file where a folder of the tree would go.
  HANDLE file = CreateFileW(u"C:\\blocker", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  // 3 + (260 - 3) = 260 characters, so with its terminator the path no longer fits in MAX_PATH.
  const std::u16string tooLong = u"C:\\" + std::u16string(MAX_PATH - 3, u'a');
  // The cases run in order: case 2 depends on case 1 having made the tree. Each case's result must
  // also be the last error. Mixed separators and a trailing separator are accepted. Relative and
  // empty paths are refused. A file in the way gives ERROR_FILE_EXISTS, and a path below a file
  // gives ERROR_PATH_NOT_FOUND.
  struct Case {
    int n;
    const char16_t* path;
    int result;
    bool folderAfter;
  } cases[] = {
      {1, u"C:\\one\\two\\three", ERROR_SUCCESS, true},
      {2, u"C:\\one\\two\\three", ERROR_ALREADY_EXISTS, true},
      {3, u"C:/mixed/separators\\here\\", ERROR_SUCCESS, true},
      {4, u"relative\\path", ERROR_BAD_PATHNAME, false},
      {5, u"", ERROR_BAD_PATHNAME, false},
      {6, tooLong.c_str(), ERROR_FILENAME_EXCED_RANGE, false},
      {7, u"C:\\blocker", ERROR_FILE_EXISTS, false},
      {8, u"C:\\blocker\\below", ERROR_PATH_NOT_FOUND, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    SetLastError(kSentinel);
    EXPECT_EQ(SHCreateDirectoryExW(nullptr, c.path, nullptr), c.result);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(c.result));
    EXPECT_EQ(IsFolder(c.path), c.folderAfter);
  }
  SetLastError(kSentinel);
  // A null path is treated like an empty one. The check that follows confirms that a middle folder
  // made in case 1 is still there.
  EXPECT_EQ(SHCreateDirectoryExW(nullptr, nullptr, nullptr), static_cast<int>(ERROR_BAD_PATHNAME));
  EXPECT_TRUE(IsFolder(u"C:\\one\\two"));
}

TEST_F(ShellPaths, RemoveFileSpec) {
  // A trailing separator is dropped. The root "C:\" is kept and reported as FALSE because nothing
  // was removed. A UNC path keeps the share together with its trailing backslash.
  struct Case {
    int n;
    const char16_t* in;
    BOOL result;
    const char16_t* out;
  } cases[] = {
      {1, u"C:\\dir\\file.txt", TRUE, u"C:\\dir"},
      {2, u"C:\\dir\\sub\\", TRUE, u"C:\\dir\\sub"},
      {3, u"C:\\file.txt", TRUE, u"C:\\"},
      {4, u"C:\\", FALSE, u"C:\\"},
      {5, u"C:file.txt", TRUE, u"C:"},
      {6, u"file.txt", TRUE, u""},
      {7, u"\\file.txt", TRUE, u"\\"},
      {8, u"", FALSE, u""},
      {9, u"\\\\server\\share\\file", TRUE, u"\\\\server\\share\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    std::u16string buffer(c.in);
    // The buffer holds the text, its terminator and then a '#' guard; the call must not write past
    // the terminator or touch the last error.
    buffer.push_back(u'\0');
    buffer.push_back(u'#');  // guard after the terminator
    SetLastError(kSentinel);
    EXPECT_EQ(PathRemoveFileSpecW(buffer.data()), c.result);
    EXPECT_EQ(GetLastError(), kSentinel);
    EXPECT_EQ(std::u16string(buffer.c_str()), c.out);
    EXPECT_EQ(buffer.back(), u'#');
  }
  // A null path returns FALSE.
  EXPECT_FALSE(PathRemoveFileSpecW(nullptr));
}

}  // namespace
