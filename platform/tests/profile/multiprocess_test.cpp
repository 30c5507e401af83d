#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include <win/layer.h>
#include <win/windows.h>
#include <winlayer/state_root_test.h>

extern char** environ;

namespace {

using ProfileProcesses = winlayer::testing::StateRootTest;

TEST_F(ProfileProcesses, ConcurrentWritersOfOneFileLoseNoKey) {
  constexpr int kWorkers = 4;
  constexpr int kKeys = 40;
  std::filesystem::create_directories(winlayer::HostPath(u"C:\\Shared"));
  const std::string program = winlayer::testing::ProgramFolder() + "/ini_writer";
  std::vector<pid_t> children;
  for (int w = 0; w < kWorkers; ++w) {
    std::vector<std::string> args = {program, "C:\\Shared\\common.ini", std::to_string(w), std::to_string(kKeys)};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::vector<WCHAR> list(kWorkers * kKeys * 16);
  const DWORD n = GetPrivateProfileStringW(u"Shared", nullptr, u"", list.data(), static_cast<DWORD>(list.size()),
                                           u"C:\\Shared\\common.ini");
  int keys = 0;
  for (DWORD i = 0; i < n; ++i)
    if (list[i] == u'\0') ++keys;
  EXPECT_EQ(keys, kWorkers * kKeys);
  EXPECT_EQ(GetPrivateProfileIntW(u"Shared", u"W3_39", -1, u"C:\\Shared\\common.ini"), 39u);
}

}  // namespace
