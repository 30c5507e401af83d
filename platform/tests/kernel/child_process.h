// Helper programs of the kernel tests, started as real processes.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include <win/layer.h>
#include <win/windows.h>
#include <winlayer/state_root_test.h>

namespace kernel_tests {

// Generous bound for waits that must succeed; a failure shows as WAIT_TIMEOUT, never a hang.
constexpr DWORD kPatience = 20000;

// Starts the named helper from the test's own folder; returns the process handle.
inline HANDLE StartChild(const char* program, const std::u16string& arguments) {
  std::u16string line = u"\"" + winlayer::FromUtf8(winlayer::testing::ProgramFolder()) + u"/" +
                        winlayer::FromUtf8(program) + u"\" " + arguments;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
    return nullptr;
  }
  CloseHandle(pi.hThread);
  return pi.hProcess;
}

// Waits for the child to end and gives its exit code.
inline DWORD FinishChild(HANDLE process) {
  if (!process) return 0xFFFF;
  EXPECT_EQ(WaitForSingleObject(process, kPatience), WAIT_OBJECT_0);
  DWORD code = STILL_ACTIVE;
  EXPECT_TRUE(GetExitCodeProcess(process, &code));
  CloseHandle(process);
  return code;
}

}  // namespace kernel_tests
