#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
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

// Writers killed at random moments lose no value that they reported set, and the store takes
// the next write and reads back whole.
TEST_F(MultiProcess, KilledWritersLoseNoReportedWrite) {
  constexpr int kRounds = 10;
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  std::set<long> acked;
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Acked", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  for (int round = 0; round < kRounds; ++round) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    const pid_t pid = Start("reg_acked_writer", {"Software\\Acked", std::to_string(round * 1000000), "1000000"}, fds[1]);
    close(fds[1]);
    ASSERT_GT(pid, 0);
    // Killed at a random moment once writing is under way (its first write reported), however
    // slowly a loaded machine starts it.
    std::string text;
    char buffer[4096];
    for (ssize_t n; text.find('\n') == std::string::npos && (n = read(fds[0], buffer, sizeof buffer)) > 0;)
      text.append(buffer, static_cast<std::size_t>(n));
    std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 300));
    kill(pid, SIGKILL);
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    EXPECT_EQ(Wait(pid), 128 + SIGKILL);
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
      acked.insert(std::stol(text.substr(at, end - at)));
    const auto next = static_cast<DWORD>(round);
    ASSERT_EQ(RegSetValueExW(key, u"Next", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&next), sizeof next),
              ERROR_SUCCESS);
    EXPECT_EQ(ReadDword(key, u"Next"), next);
  }
  EXPECT_FALSE(acked.empty());
  for (long n : acked) {
    const std::u16string name = u"V" + winlayer::FromUtf8(std::to_string(n));
    ASSERT_EQ(ReadDword(key, name.c_str()), static_cast<DWORD>(n)) << n;
  }
  // The walk of the values agrees with the count, each value once.
  DWORD count = 0;
  ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  std::set<std::u16string> names;
  for (DWORD i = 0;; ++i) {
    WCHAR name[32];
    DWORD chars = 32;
    if (RegEnumValueW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.insert(std::u16string(name, chars));
  }
  EXPECT_EQ(names.size(), count);
  EXPECT_GE(count, acked.size() + 1);
  RegCloseKey(key);
  // No rollback journal is left: the store's files are its database and its write-ahead log.
  for (auto& e : std::filesystem::recursive_directory_iterator(Root()))
    EXPECT_FALSE(e.path().filename().string().ends_with("-journal")) << e.path();
}

// A walk of a key's values or sub keys with rising indexes answers each call as the key is at
// that moment, whatever changed between the calls and whoever changed it.
TEST_F(MultiProcess, WalksFollowChangesBetweenCalls) {
  using Between = std::function<void(HKEY key, DWORD index, const std::u16string& name)>;
  auto deleteValue = [](HKEY key, const WCHAR* name) { EXPECT_EQ(RegDeleteValueW(key, name), ERROR_SUCCESS); };
  struct Case {
    const char* what;
    bool subKeys;
    Between between;
    std::vector<std::u16string> expected;
  } cases[] = {
      {"the value just read is deleted", false,
       [&](HKEY key, DWORD, const std::u16string& name) { deleteValue(key, name.c_str()); },
       {u"V0", u"V2", u"V4"}},
      {"another handle deletes an earlier value", false,
       [&](HKEY, DWORD index, const std::u16string&) {
         if (index != 2) return;
         HKEY other = nullptr;
         ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Walk", 0, KEY_ALL_ACCESS, &other), ERROR_SUCCESS);
         deleteValue(other, u"V0");
         RegCloseKey(other);
       },
       {u"V0", u"V1", u"V2", u"V4", u"V5"}},
      {"another process deletes the values read so far", false,
       [&](HKEY, DWORD index, const std::u16string&) {
         if (index == 1) {
           EXPECT_EQ(Wait(Start("reg_acked_writer", {"Software\\Walk", "0", "2", "delete"})), 0);
         }
       },
       {u"V0", u"V1", u"V4", u"V5"}},
      {"a value set again keeps its place", false,
       [&](HKEY key, DWORD index, const std::u16string&) {
         const DWORD v = 7;
         if (index == 1) {
           EXPECT_EQ(RegSetValueExW(key, u"V0", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v),
                     ERROR_SUCCESS);
         }
       },
       {u"V0", u"V1", u"V2", u"V3", u"V4", u"V5"}},
      {"the sub key just read is deleted", true,
       [&](HKEY key, DWORD, const std::u16string& name) { EXPECT_EQ(RegDeleteKeyW(key, name.c_str()), ERROR_SUCCESS); },
       {u"K0", u"K2", u"K4"}},
      {"a sub key is added before the ones still to come", true,
       [&](HKEY key, DWORD index, const std::u16string&) {
         HKEY added = nullptr;
         if (index == 1) {
           EXPECT_EQ(RegCreateKeyExW(key, u"K1a", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &added, nullptr),
                     ERROR_SUCCESS);
         }
         if (added) RegCloseKey(added);
       },
       {u"K0", u"K1", u"K1a", u"K2", u"K3", u"K4", u"K5"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RegDeleteTreeW(HKEY_CURRENT_USER, u"Software\\Walk");
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Walk", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    for (DWORD i = 0; i < 6; ++i) {
      const std::u16string n = winlayer::FromUtf8(std::to_string(i));
      if (c.subKeys) {
        HKEY sub = nullptr;
        ASSERT_EQ(RegCreateKeyExW(key, (u"K" + n).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(sub);
      } else {
        ASSERT_EQ(RegSetValueExW(key, (u"V" + n).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&i), sizeof i),
                  ERROR_SUCCESS);
      }
    }
    std::vector<std::u16string> seen;
    for (DWORD i = 0; i < 20; ++i) {
      WCHAR name[32];
      DWORD chars = 32;
      const LSTATUS rc = c.subKeys ? RegEnumKeyExW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr)
                                   : RegEnumValueW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr);
      if (rc == ERROR_NO_MORE_ITEMS) break;
      ASSERT_EQ(rc, ERROR_SUCCESS);
      seen.emplace_back(name, chars);
      c.between(key, i, seen.back());
    }
    EXPECT_EQ(seen, c.expected);
    RegCloseKey(key);
  }

  // Indexes asked for out of order answer as asked.
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Walk", 0, KEY_READ, &key), ERROR_SUCCESS);
  std::vector<std::u16string> seen;
  for (DWORD i : {0u, 4u, 2u, 2u, 3u, 6u, 1u}) {
    WCHAR name[32];
    DWORD chars = 32;
    const LSTATUS rc = RegEnumKeyExW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr);
    seen.push_back(rc == ERROR_SUCCESS ? std::u16string(name, chars) : u"-");
  }
  EXPECT_EQ(seen, (std::vector<std::u16string>{u"K0", u"K3", u"K1a", u"K1a", u"K2", u"K5", u"K1"}));
  RegCloseKey(key);
}

}  // namespace
