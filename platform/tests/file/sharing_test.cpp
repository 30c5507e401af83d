// Sharing modes between processes: a real child holds the file, or asks for it.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <win/layer.h>
#include <win/windows.h>
#include <winlayer/state_root_test.h>

#include "../kernel/child_process.h"

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kOpened = 0, kRefused = 1;

class SharingAcrossProcesses : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    host_ = Root() + "/held.txt";
    std::ofstream(host_) << "held";
    path_ = winlayer::FromUtf8(host_);
  }

  // Exit code of a child's open of the file: kOpened, kRefused, or a failure of its own.
  DWORD ChildOpens(DWORD access, DWORD share) {
    return kernel_tests::FinishChild(kernel_tests::StartChild(
        "kn_child", u"try-open \"" + path_ + u"\" " + Number(access) + u" " + Number(share)));
  }

  HANDLE Open(DWORD access, DWORD share) {
    return CreateFileW(path_.c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr);
  }

  static std::u16string Number(DWORD value) { return winlayer::FromUtf8(std::to_string(value)); }

  std::string host_;
  std::u16string path_;
};

TEST_F(SharingAcrossProcesses, AnotherProcessIsRefusedWhatTheHolderDoesNotShareUntilItCloses) {
  HANDLE held = Open(GENERIC_WRITE, FILE_SHARE_READ);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  struct Case {
    int id;
    DWORD access, share, expected;
  } cases[] = {
      {1, GENERIC_WRITE, kShareAll, kRefused},                      // writing is not shared
      {2, GENERIC_READ, kShareAll, kOpened},                        // reading is
      {3, GENERIC_READ, FILE_SHARE_READ, kRefused},                 // the child refuses the holder's writing
      {4, DELETE, kShareAll, kRefused},                             // nor is deleting
      {5, FILE_READ_ATTRIBUTES, 0, kOpened},                        // no data access: never refused
      {6, GENERIC_READ | GENERIC_WRITE, kShareAll, kRefused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(ChildOpens(c.access, c.share), c.expected);
  }
  CloseHandle(held);
  EXPECT_EQ(ChildOpens(GENERIC_WRITE, 0), kOpened);
}

TEST_F(SharingAcrossProcesses, AKilledHolderLeavesTheFileFree) {
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, u"Local\\share-held");
  ASSERT_NE(ready, nullptr);
  HANDLE child = kernel_tests::StartChild(
      "kn_child", u"hold-file \"" + path_ + u"\" " + Number(GENERIC_READ) + u" " + Number(FILE_SHARE_READ) +
                      u" Local\\share-held");
  ASSERT_NE(child, nullptr);
  ASSERT_EQ(WaitForSingleObject(ready, kernel_tests::kPatience), WAIT_OBJECT_0);

  // What the child's handle does not share is refused here: writing, deleting, renaming,
  // being overwritten by a copy.
  SetLastError(0xdeadbeef);
  EXPECT_EQ(Open(GENERIC_WRITE, kShareAll), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(DeleteFileW(path_.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  const std::u16string moved = winlayer::FromUtf8(Root() + "/moved.txt");
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(MoveFileExW(path_.c_str(), moved.c_str(), 0));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  const std::u16string other = winlayer::FromUtf8(Root() + "/other.txt");
  std::ofstream(Root() + "/other.txt") << "other";
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(CopyFileW(other.c_str(), path_.c_str(), FALSE));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  // Reading, which the child shares, is not.
  HANDLE reader = Open(GENERIC_READ, kShareAll);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  CloseHandle(reader);

  ASSERT_TRUE(TerminateProcess(child, 9));
  EXPECT_EQ(kernel_tests::FinishChild(child), 9u);
  HANDLE writer = Open(GENERIC_WRITE, 0);
  EXPECT_NE(writer, INVALID_HANDLE_VALUE);
  CloseHandle(writer);
  EXPECT_TRUE(DeleteFileW(path_.c_str()));
  CloseHandle(ready);
}

}  // namespace
