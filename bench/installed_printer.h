// The printer the Drvui benchmarks measure: installed once per process, as the install tool
// installs it, in a fresh state root of its own.
#pragma once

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

// `tag` names the state root, so that benchmarks running at once keep apart.
inline bool InstallPrinter(const std::string& tag) {
  static bool done = false, ok = false;
  if (done) return ok;
  done = true;
  const std::string root = std::filesystem::temp_directory_path() / ("qv-bench-" + tag + "-" + std::to_string(getpid()));
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  setenv("WINLAYER_ROOT", root.c_str(), 1);
  std::string tool = ProgramFolder() + "/qvprinter";
  std::vector<std::string> args{tool, "install", "--name", winlayer::ToUtf8(kPrinter)};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int status = 1;
  if (posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv.data(), environ) == 0) waitpid(pid, &status, 0);
  ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return ok;
}

}  // namespace qvbench
