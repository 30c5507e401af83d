// User, machine, session and package identity.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <unistd.h>

#include <win/layer.h>
#include <win/windows.h>

#include "env_fixture.h"

namespace {

using envtest::kGuard;

class Identity : public envtest::EnvironmentTest {};

TEST_F(Identity, UserNameCountsTheTerminator) {
  struct Row {
    int number;
    bool buffer;
    DWORD size;
    BOOL result;
    DWORD error;
    DWORD sizeOut;
  };
  // "alice" has 5 characters, and the size in and out counts the terminator, so 6 is always
  // reported. A size of 6 or more succeeds and leaves the last error unchanged; smaller sizes fail
  // with ERROR_INSUFFICIENT_BUFFER.
  const Row rows[] = {
      {1, false, 0, FALSE, ERROR_INSUFFICIENT_BUFFER, 6},
      {2, true, 5, FALSE, ERROR_INSUFFICIENT_BUFFER, 6},
      {3, true, 6, TRUE, 0xdeadbeef, 6},
      {4, true, 7, TRUE, 0xdeadbeef, 6},
  };
  for (const auto& r : rows) {
    WCHAR buffer[10];
    std::fill(std::begin(buffer), std::end(buffer), kGuard);
    DWORD size = r.size;
    SetLastError(0xdeadbeef);
    EXPECT_EQ(GetUserNameW(r.buffer ? buffer : nullptr, &size), r.result) << "row " << r.number;
    EXPECT_EQ(GetLastError(), r.error) << "row " << r.number;
    EXPECT_EQ(size, r.sizeOut) << "row " << r.number;
    if (r.result) {
      EXPECT_EQ(std::u16string(buffer), u"alice");
      // Only 6 elements are written, the 5 characters and the NUL, so index 6 keeps the guard.
      EXPECT_EQ(buffer[6], kGuard);
    } else {
      // A failing call writes nothing into the buffer.
      EXPECT_EQ(buffer[0], kGuard);
    }
  }
}

TEST_F(Identity, ComputerNames) {
  const std::u16string name = winlayer::ComputerName();
  const DWORD length = static_cast<DWORD>(name.size());
  ASSERT_GT(length, 0u);
  ASSERT_LE(length, MAX_COMPUTERNAME_LENGTH);
  WCHAR buffer[64];
  std::fill(std::begin(buffer), std::end(buffer), kGuard);

  // Unlike GetUserNameW, the size here counts characters without the terminator. Failure asks for
  // length + 1 with ERROR_BUFFER_OVERFLOW, and success returns length.
  DWORD size = length;  // one short
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(GetComputerNameW(buffer, &size));
  EXPECT_EQ(GetLastError(), ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(size, length + 1);
  EXPECT_EQ(buffer[0], kGuard);
  size = length + 1;  // exact
  SetLastError(0xdeadbeef);
  EXPECT_TRUE(GetComputerNameW(buffer, &size));
  EXPECT_EQ(size, length);
  EXPECT_EQ(std::u16string(buffer), name);
  EXPECT_EQ(buffer[length + 1], kGuard);
  EXPECT_EQ(GetLastError(), 0xdeadbeefu);

  size = 0;
  SetLastError(0xdeadbeef);
  // The Ex form reports ERROR_MORE_DATA instead, with the same length + 1 size.
  EXPECT_FALSE(GetComputerNameExW(ComputerNameNetBIOS, nullptr, &size));
  EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
  EXPECT_EQ(size, length + 1);
  size = 64;
  EXPECT_TRUE(GetComputerNameExW(ComputerNameNetBIOS, buffer, &size));
  EXPECT_EQ(std::u16string(buffer), name);
  size = 64;
  EXPECT_TRUE(GetComputerNameExW(ComputerNameDnsHostname, buffer, &size));
  EXPECT_EQ(size, winlayer::Length(buffer));
  EXPECT_GT(size, 0u);
  // The DNS host name may be longer than the NetBIOS name. Only its first 15 characters at most
  // are compared, without regard to case.
  EXPECT_TRUE(winlayer::EqualNoCase(std::u16string(buffer).substr(0, std::min<std::size_t>(size, 15)), name));
  size = 64;
  SetLastError(0xdeadbeef);
  // ComputerNameMax is not a real name format and is refused.
  EXPECT_FALSE(GetComputerNameExW(ComputerNameMax, buffer, &size));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  ULONG extended = 0;
  EXPECT_FALSE(GetUserNameExW(NameSamCompatible, nullptr, &extended));
  EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
  // The name, a backslash and "alice" make length + 6 characters, so 7 more than length are asked
  // for with the terminator. Success then reports the length without it.
  EXPECT_EQ(extended, length + 7);
  // Reuses extended, now length + 7, as the buffer size. That size fits within the 64-element
  // buffer because length is at most MAX_COMPUTERNAME_LENGTH.
  EXPECT_TRUE(GetUserNameExW(NameSamCompatible, buffer, &extended));
  EXPECT_EQ(std::u16string(buffer), name + u"\\alice");
  EXPECT_EQ(extended, length + 6);
  EXPECT_FALSE(GetUserNameExW(NameDisplay, buffer, &extended));
  // No display name is modelled, so the call fails with ERROR_NONE_MAPPED.
  EXPECT_EQ(GetLastError(), ERROR_NONE_MAPPED);
}

TEST_F(Identity, PackageFullName) {
  WCHAR buffer[64];
  UINT32 length = 64;
  SetLastError(0xdeadbeef);
  // With no package variable set, the call returns APPMODEL_ERROR_NO_PACKAGE as its result and
  // leaves the last error untouched.
  EXPECT_EQ(GetCurrentPackageFullName(&length, buffer), APPMODEL_ERROR_NO_PACKAGE);
  EXPECT_EQ(GetLastError(), 0xdeadbeefu);

  setenv("WINLAYER_PACKAGE_FULL_NAME", "Contoso.App_1.0.0.0_x86__8wekyb3d8bbwe", 1);
  const std::u16string name = u"Contoso.App_1.0.0.0_x86__8wekyb3d8bbwe";
  // Unlike the computer name, this length counts the terminator both when the call fails and when
  // it succeeds.
  const UINT32 needed = static_cast<UINT32>(name.size() + 1);
  length = 0;
  EXPECT_EQ(GetCurrentPackageFullName(&length, nullptr), static_cast<LONG>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(length, needed);
  length = needed - 1;
  std::fill(std::begin(buffer), std::end(buffer), kGuard);
  EXPECT_EQ(GetCurrentPackageFullName(&length, buffer), static_cast<LONG>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(length, needed);
  EXPECT_EQ(buffer[0], kGuard);
  length = needed;
  EXPECT_EQ(GetCurrentPackageFullName(&length, buffer), static_cast<LONG>(ERROR_SUCCESS));
  EXPECT_EQ(length, needed);
  EXPECT_EQ(std::u16string(buffer), name);
  // Exactly needed elements are written, so the element right after them keeps the guard.
  EXPECT_EQ(buffer[needed], kGuard);
  EXPECT_EQ(GetCurrentPackageFullName(nullptr, buffer), static_cast<LONG>(ERROR_INVALID_PARAMETER));
}

TEST_F(Identity, Session) {
  DWORD session = 0xdeadbeef;
  EXPECT_TRUE(ProcessIdToSessionId(static_cast<DWORD>(getpid()), &session));
  // Both the process's own session and the active console session are 1.
  EXPECT_EQ(session, 1u);
  EXPECT_EQ(WTSGetActiveConsoleSessionId(), 1u);
  session = 0xdeadbeef;
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(ProcessIdToSessionId(0x7FFFFFF0, &session));  // no such process
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // On failure the session output is left untouched, and a null output pointer is refused with the
  // same error.
  EXPECT_EQ(session, 0xdeadbeefu);
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(ProcessIdToSessionId(static_cast<DWORD>(getpid()), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
