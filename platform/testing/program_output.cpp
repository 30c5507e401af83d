/*
 * Runs a program with its standard output tied to a pipe and its error output sent to /dev/null,
 * then reads the pipe until end of file, reaps the child and strips trailing line ends.
 */
#include <winlayer/program_output.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace winlayer::testing {

std::string ReadProgramOutput(const std::vector<std::string>& args) {
  if (args.empty()) return {};
  int fds[2];
  if (pipe(fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child writes into the pipe's write end as its standard output, and closes its copy of the
  // read end.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp looks argv[0] up on PATH. If the spawn fails, rc is non-zero, the read loop is
  // skipped and the result is empty.
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must close its write end, or read would never see end of file after the child
  // exits.
  close(fds[1]);
  std::string out;
  char buffer[4096];
  for (ssize_t n; rc == 0 && (n = read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  // The child is waited for only when it was started. The loop below strips any mix of trailing
  // "\r" and "\n", so "abc\r\n" gives "abc".
  if (rc == 0) waitpid(pid, nullptr, 0);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

}  // namespace winlayer::testing
