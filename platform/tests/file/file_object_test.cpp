// The layer-private seams that other areas build on: descriptors behind file handles, handles
// over host descriptors, and device names served by another area.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include <win/windows.h>
#include <winlayer/state_root_test.h>

#include "file/file_object.h"

namespace {

constexpr DWORD kSentinel = 0xdeadbeef;

TEST(FileObject, WrappedDescriptorsServeReadAndWrite) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  HANDLE reader = winlayer::WrapDescriptor(fds[0], GENERIC_READ, true);
  HANDLE writer = winlayer::WrapDescriptor(fds[1], GENERIC_WRITE, true);
  EXPECT_EQ(GetFileType(writer), FILE_TYPE_PIPE);
  EXPECT_EQ(winlayer::FileDescriptor(writer), fds[1]);
  DWORD done = 0;
  EXPECT_EQ(WriteFile(writer, "ping", 4, &done, nullptr), TRUE);
  EXPECT_EQ(done, 4u);
  EXPECT_EQ(CloseHandle(writer), TRUE);  // owned: closing the handle closes the descriptor
  char buffer[8] = {};
  EXPECT_EQ(ReadFile(reader, buffer, sizeof buffer, &done, nullptr), TRUE);
  EXPECT_EQ(std::string(buffer, done), "ping");
  EXPECT_EQ(CloseHandle(reader), TRUE);

  SetLastError(kSentinel);
  EXPECT_EQ(winlayer::FileDescriptor(writer), -1);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

HANDLE g_opened = nullptr;
std::u16string g_name;
DWORD g_access = 0;

HANDLE TestDevice(LPCWSTR name, DWORD access, DWORD, DWORD, DWORD) {
  g_name = name;
  g_access = access;
  int fds[2];
  if (pipe(fds) != 0) return INVALID_HANDLE_VALUE;
  close(fds[0]);
  g_opened = winlayer::WrapDescriptor(fds[1], access, true);
  return g_opened;
}

TEST(FileObject, DeviceNamesGoToTheirOpener) {
  winlayer::RegisterDeviceOpener(u"\\\\.\\wltest\\", &TestDevice);
  HANDLE h = CreateFileW(u"//./WLTEST/one", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(h, g_opened);
  EXPECT_EQ(g_name, u"//./WLTEST/one");
  EXPECT_EQ(g_access, GENERIC_WRITE);
  EXPECT_EQ(CloseHandle(h), TRUE);
}

}  // namespace
