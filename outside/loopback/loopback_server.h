// A real server on the loopback for a test: loopback_servers.py started as a host process, its
// port read from its first line; it ends when the object closes its standard input.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace loopback {

class Server {
 public:
  // kind and arguments as loopback_servers.py takes them.
  explicit Server(std::vector<std::string> args) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return;
    if (pipe2(out, O_CLOEXEC) != 0) {
      close(in[0]);
      close(in[1]);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // Debian's interpreter, which has the servers' packages (scripts/setup installs them).
    args.insert(args.begin(), {"/usr/bin/python3", LOOPBACK_SERVERS_SCRIPT});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid_, "/usr/bin/python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    if (rc != 0) {
      pid_ = -1;
      close(out[0]);
      return;
    }
    // The first line names the port; a server that cannot start closes its output instead.
    FILE* lines = fdopen(out[0], "r");
    char line[64] = {};
    if (lines && std::fgets(line, sizeof line, lines)) std::sscanf(line, "PORT %d", &port_);
    if (lines) std::fclose(lines);
  }
  ~Server() {
    if (stdin_ >= 0) close(stdin_);
    if (pid_ > 0) {
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  int port() const { return port_; }  // 0 when the server did not start

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int port_ = 0;
};

}  // namespace loopback
