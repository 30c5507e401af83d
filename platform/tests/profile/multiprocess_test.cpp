#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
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

// Starts a helper program with the given environment (this process's when empty) and, with
// `out`, its standard output on a pipe whose reading end `out` receives. Returns the pid or -1.
pid_t Start(const std::string& program, std::vector<std::string> args, std::vector<std::string> env = {},
            int* out = nullptr) {
  const std::string path = winlayer::testing::ProgramFolder() + "/" + program;
  args.insert(args.begin(), path);
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  int fds[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out) {
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  }
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), env.empty() ? environ : envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (out) {
    close(fds[1]);
    *out = fds[0];
  }
  return rc == 0 ? pid : -1;
}

// This process's environment with the state root replaced.
std::vector<std::string> WithStateRoot(const std::string& root) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "WINLAYER_ROOT=", 14) != 0) env.emplace_back(*e);
  env.push_back("WINLAYER_ROOT=" + root);
  return env;
}

int KeysIn(LPCWSTR section, const std::u16string& file) {
  std::vector<WCHAR> list(1 << 16);
  const DWORD n = GetPrivateProfileStringW(section, nullptr, u"", list.data(), static_cast<DWORD>(list.size()),
                                           file.c_str());
  return static_cast<int>(std::count(list.begin(), list.begin() + n, u'\0'));
}

// Writers of one file queue on the file wherever their state roots are, so that no write
// is lost to another.
TEST_F(ProfileProcesses, WritersOfOneFileQueueWhateverTheirStateRoots) {
  constexpr int kWorkers = 4;
  constexpr int kKeys = 50;
  struct Case {
    const char* what;
    bool ownRoots;
  } cases[] = {
      {"each writer with a state root of its own", true},
      {"writers of one state root", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = Root() + "/shared-" + (c.ownRoots ? "own" : "one");
    std::filesystem::create_directories(folder);
    const std::string file = folder + "/common.ini";  // a host path: the same file for every root
    std::vector<pid_t> children;
    for (int w = 0; w < kWorkers; ++w) {
      std::vector<std::string> env;
      if (c.ownRoots) {
        const std::string root = Root() + "/root" + std::to_string(w);
        std::filesystem::create_directories(root);
        env = WithStateRoot(root);
      }
      children.push_back(Start("ini_writer", {file, std::to_string(w), std::to_string(kKeys)}, env));
      ASSERT_GT(children.back(), 0);
    }
    for (pid_t pid : children) {
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(KeysIn(u"Shared", winlayer::FromUtf8(file)), kWorkers * kKeys);
  }
}

// Writers killed at random moments lose no write that they reported done, and the next write
// of the file leaves no temporary file of theirs beside it.
TEST_F(ProfileProcesses, KilledWritersLoseNoReportedWriteAndLeaveNoTemporaryFile) {
  constexpr int kRounds = 12;
  const std::string folder = Root() + "/killed";
  std::filesystem::create_directories(folder);
  const std::string host = folder + "/settings.ini";
  const std::u16string file = winlayer::FromUtf8(host);
  // Large enough that a write takes a while, so that kills land inside writes too.
  std::string padding = "[Padding]\r\n";
  while (padding.size() < (64u << 10)) padding += "line" + std::to_string(padding.size()) + "=some padding text\r\n";
  std::ofstream(host, std::ios::binary) << padding;

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  std::set<long> acked;
  int roundsWithATemporary = 0;
  for (int round = 0; round < kRounds; ++round) {
    int out = -1;
    const pid_t pid = Start("ini_acked_writer", {host, std::to_string(round * 100000), "100000"}, {}, &out);
    ASSERT_GT(pid, 0);
    // Killed at a random moment once writing is under way (its first write reported), however
    // slowly a loaded machine starts it.
    std::string text;
    char buffer[4096];
    for (ssize_t n; text.find('\n') == std::string::npos && (n = read(out, buffer, sizeof buffer)) > 0;)
      text.append(buffer, static_cast<std::size_t>(n));
    std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 300));
    kill(pid, SIGKILL);
    for (ssize_t n; (n = read(out, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    close(out);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
      acked.insert(std::stol(text.substr(at, end - at)));

    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(folder)) files += e.path().filename() != "settings.ini";
    roundsWithATemporary += files > 0;
    ASSERT_TRUE(WritePrivateProfileStringW(u"Next", u"Round", winlayer::FromUtf8(std::to_string(round)).c_str(),
                                           file.c_str()));
    files = 0;
    for (auto& e : std::filesystem::directory_iterator(folder)) files += e.path().filename() != "settings.ini";
    EXPECT_EQ(files, 0) << "after round " << round;
  }
  RecordProperty("rounds_with_a_temporary_file", roundsWithATemporary);
  EXPECT_FALSE(acked.empty());
  for (long n : acked) {
    const std::u16string key = u"K" + winlayer::FromUtf8(std::to_string(n));
    ASSERT_EQ(GetPrivateProfileIntW(u"Acked", key.c_str(), -1, file.c_str()), static_cast<UINT>(n)) << n;
  }
}

// A reader keeps the file it parsed last while the file looks unchanged. Each change below
// keeps part of what the reader can look at without reading (the size, the inode, the
// modification time), and comes within the same second as the read before it, once the file
// has been left alone long enough to be kept: the very next read sees it.
TEST_F(ProfileProcesses, EveryChangeIsSeenByTheNextRead) {
  const std::string folder = Root() + "/changes";
  std::filesystem::create_directories(folder);
  auto write = [](const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  };
  auto modified = [](const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mtim;
  };
  auto setModified = [](const std::string& path, timespec when) {
    const timespec times[2] = {{0, UTIME_OMIT}, when};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  };
  struct Case {
    const char* what;
    std::function<void(const std::string& host, const std::u16string& file)> change;
    const char16_t* section;
    const char16_t* key;
    const char16_t* value;
  } cases[] = {
      {"rewritten in place at the same size", [&](const std::string& host, const std::u16string&) {
         write(host, "[S]\r\nK=2\r\n");
       }, u"S", u"K", u"2"},
      {"rewritten in place at the same size, its modification time set back",
       [&](const std::string& host, const std::u16string&) {
         const timespec before = modified(host);
         write(host, "[S]\r\nK=2\r\n");
         setModified(host, before);
       }, u"S", u"K", u"2"},
      {"replaced by a file of the same size and modification time",
       [&](const std::string& host, const std::u16string&) {
         write(host + ".new", "[S]\r\nK=2\r\n");
         setModified(host + ".new", modified(host));
         ASSERT_EQ(rename((host + ".new").c_str(), host.c_str()), 0);
       }, u"S", u"K", u"2"},
      {"written by another process", [&](const std::string&, const std::u16string& file) {
         const pid_t pid = Start("ini_writer", {winlayer::ToUtf8(file), "7", "1"});
         ASSERT_GT(pid, 0);
         int status = 0;
         ASSERT_EQ(waitpid(pid, &status, 0), pid);
         ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
       }, u"Shared", u"W7_0", u"0"},
      {"written through this process's own functions", [&](const std::string&, const std::u16string& file) {
         ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"K", u"2", file.c_str()));
       }, u"S", u"K", u"2"},
  };
  auto get = [](const char16_t* section, const char16_t* key, const std::u16string& file) {
    WCHAR buffer[32];
    const DWORD n = GetPrivateProfileStringW(section, key, u"<none>", buffer, 32, file.c_str());
    return std::u16string(buffer, n);
  };
  std::vector<std::string> hosts;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    hosts.push_back(folder + "/" + std::to_string(i) + ".ini");
    write(hosts.back(), "[S]\r\nK=1\r\n");
  }
  // Longer than a reader waits before it trusts how a freshly changed file looks.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.what);
    const std::u16string file = winlayer::FromUtf8(hosts[i]);
    ASSERT_EQ(get(u"S", u"K", file), u"1");
    ASSERT_EQ(get(u"S", u"K", file), u"1");  // now from what the reader kept
    c.change(hosts[i], file);
    EXPECT_EQ(get(c.section, c.key, file), c.value);
  }
}

}  // namespace
