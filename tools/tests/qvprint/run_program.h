// Runs the print command and its helpers as real processes, as a user runs them.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace qvprint_testing {

struct Outcome {
  int status = -1;
  std::string out;  // standard output and standard error together
  long peakKilobytes = 0;
};

// Runs a program (no shell) in `folder` (the test's own when empty), collecting what it writes
// and its peak resident memory.
inline Outcome Execute(const std::vector<std::string>& args, const std::string& folder = {}) {
  Outcome run;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (spawned == 0) {
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof(buffer))) > 0;) run.out.append(buffer, static_cast<size_t>(n));
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.peakKilobytes = usage.ru_maxrss;
  }
  close(fds[0]);
  return run;
}

// The PDF a print names; empty when it names none.
inline std::string NamedPdf(const Outcome& print) {
  const size_t at = print.out.find("PDF: ");
  if (at == std::string::npos) return "";
  const std::string pdf = print.out.substr(at + 5);
  return pdf.substr(0, pdf.find('\n'));
}

}  // namespace qvprint_testing
