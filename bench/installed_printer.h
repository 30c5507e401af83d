// The printer the Drvui benchmarks measure: installed once per process, as the install tool
// installs it, in a fresh state root of its own.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <win/layer.h>
#include <win/windows.h>

extern char** environ;

namespace qvbench {

inline const std::u16string kPrinter = u"Bench PDF";

inline std::string ProgramFolder() {
  WCHAR path[4096];
  const DWORD n = GetModuleFileNameW(nullptr, path, 4096);
  return std::filesystem::path(winlayer::ToUtf8(std::u16string_view(path, n))).parent_path().string();
}

// Runs a program of the build to its end with its output thrown away (and its errors too unless
// `keepErrors`); its exit code, or -1 when it could not start or did not exit by itself.
inline int Run(const std::vector<std::string>& args, bool keepErrors = false) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (!keepErrors) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// `tag` names the state root, so that benchmarks running at once keep apart.
inline bool InstallPrinter(const std::string& tag) {
  static bool done = false, ok = false;
  if (done) return ok;
  done = true;
  const std::string root = std::filesystem::temp_directory_path() / ("qv-bench-" + tag + "-" + std::to_string(getpid()));
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  setenv("WINLAYER_ROOT", root.c_str(), 1);
  ok = Run({ProgramFolder() + "/qvprinter", "install", "--name", winlayer::ToUtf8(kPrinter)}, true) == 0;
  return ok;
}

}  // namespace qvbench
