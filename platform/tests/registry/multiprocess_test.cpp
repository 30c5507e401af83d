#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <win/layer.h>
#include <win/windows.h>
#include <winlayer/state_root_test.h>

extern char** environ;

namespace {

// Starts a helper program of the test folder; the state root reaches it through the
// environment. Returns the child's pid, or -1.
pid_t Start(const std::string& program, std::vector<std::string> args, int stdoutFd = -1) {
  const std::string path = winlayer::testing::ProgramFolder() + "/" + program;
  args.insert(args.begin(), path);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

int Wait(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

DWORD ReadDword(HKEY key, LPCWSTR name) {
  DWORD v = 0, size = sizeof v;
  EXPECT_EQ(RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size), ERROR_SUCCESS);
  return v;
}

using MultiProcess = winlayer::testing::StateRootTest;

TEST_F(MultiProcess, WritersOfOneKeyAndACounterUnderANamedMutexLoseNothing) {
  constexpr int kWorkers = 6;
  constexpr int kIterations = 150;
  const std::string mutexName = "RegistryStressCounter";
  std::vector<pid_t> children;
  for (int i = 0; i < kWorkers; ++i) {
    children.push_back(Start("reg_stress", {std::to_string(i), std::to_string(kIterations), mutexName}));
    ASSERT_GT(children.back(), 0);
  }
  for (pid_t pid : children) EXPECT_EQ(Wait(pid), 0);

  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Stress", 0, KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_EQ(ReadDword(key, u"Counter"), static_cast<DWORD>(kWorkers * kIterations));
  for (int i = 0; i < kWorkers; ++i) {
    const std::u16string name = u"Worker" + winlayer::FromUtf8(std::to_string(i));
    EXPECT_EQ(ReadDword(key, name.c_str()), static_cast<DWORD>(kIterations));
  }
  RegCloseKey(key);
}

TEST_F(MultiProcess, AnOutsideProgramSeesWhatAnotherProcessWrote) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Shared", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  const std::u16string text = u"written by the test \u00e9";
  ASSERT_EQ(RegSetValueExW(key, u"Message", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                           static_cast<DWORD>(text.size() * 2)),
            ERROR_SUCCESS);
  RegCloseKey(key);

  FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  const pid_t pid = Start("reg_outside_reader", {"Software\\Shared", "message"}, fileno(out));
  ASSERT_GT(pid, 0);
  EXPECT_EQ(Wait(pid), 0);
  std::rewind(out);
  char buffer[256] = {};
  const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, out);
  std::fclose(out);
  EXPECT_EQ(std::string(buffer, n), winlayer::ToUtf8(text));

  EXPECT_EQ(Wait(Start("reg_outside_reader", {"Software\\Shared", "Absent"})), 2);
}

}  // namespace
