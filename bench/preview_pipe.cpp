// Page images between two processes: through a named pipe in message mode, as the port monitor
// hands the preview its pages, against a bare Unix-domain socket moving the same bytes. The
// writer is this program started again as a child; it writes pages until the reader hangs up.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <win/layer.h>
#include <win/windows.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// One type-8 message as the preview gets it: the 3672-byte record, the payload length, and a
// 24-bit letter page at 100 dpi (header and bits).
constexpr std::size_t kRecordBytes = 3672;
constexpr LONG kPageWidth = 850, kPageHeight = 1100;
constexpr std::size_t kStride = (kPageWidth * 3 + 3) / 4 * 4;
constexpr std::size_t kPageBytes = kRecordBytes + 4 + sizeof(BITMAPINFOHEADER) + kStride * kPageHeight;
constexpr DWORD kConnectWaitMs = 10000;

std::vector<BYTE> PageImage() {
  std::vector<BYTE> bytes(kPageBytes);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<BYTE>(i * 31 + 7);
  return bytes;
}

std::string Self() { return fs::read_symlink("/proc/self/exe").string(); }

pid_t SpawnWriter(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::string self = Self();
  argv.push_back(self.data());
  std::vector<std::string> copy = args;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

void Reap(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
}

// The child: pages into the pipe, one message each, until the server end is gone.
int WritePipe(const char* name) {
  const std::u16string pipe = winlayer::FromUtf8(name);
  if (!WaitNamedPipeW(pipe.c_str(), kConnectWaitMs)) return 1;
  HANDLE h = CreateFileW(pipe.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 1;
  const std::vector<BYTE> page = PageImage();
  DWORD written = 0;
  while (WriteFile(h, page.data(), static_cast<DWORD>(page.size()), &written, nullptr)) {
  }
  CloseHandle(h);
  return 0;
}

// The child: the same bytes into a stream socket it was given, until the reader closes it.
int WriteSocket(const char* fdText) {
  const int fd = std::atoi(fdText);
  const std::vector<BYTE> page = PageImage();
  for (;;) {
    for (std::size_t at = 0; at < page.size();) {
      const ssize_t n = ::send(fd, page.data() + at, page.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return 0;
      at += static_cast<std::size_t>(n);
    }
  }
}

void BM_PageImagesThroughTheNamedPipe(benchmark::State& state) {
  const std::u16string name = u"\\\\.\\pipe\\bench-preview-" + winlayer::FromUtf8(std::to_string(getpid()));
  HANDLE server = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                                   1, 0, 0, 0, nullptr);
  if (server == INVALID_HANDLE_VALUE) {
    state.SkipWithError("CreateNamedPipeW failed");
    return;
  }
  const pid_t child = SpawnWriter({"--write-pipe", winlayer::ToUtf8(name)});
  if (child < 0 || (!ConnectNamedPipe(server, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED)) {
    state.SkipWithError("the writer did not connect");
    CloseHandle(server);
    if (child > 0) Reap(child);
    return;
  }
  std::vector<BYTE> buffer(kPageBytes);
  for (auto _ : state) {
    DWORD read = 0;
    if (!ReadFile(server, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr) || read != kPageBytes) {
      state.SkipWithError("a page did not arrive whole");
      break;
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPageBytes));
  DisconnectNamedPipe(server);
  CloseHandle(server);
  Reap(child);
}
BENCHMARK(BM_PageImagesThroughTheNamedPipe)->UseRealTime();

void BM_SameBytesThroughABareSocket(benchmark::State& state) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
    state.SkipWithError("socketpair failed");
    return;
  }
  // The reader's end stays with this process only.
  ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  const pid_t child = SpawnWriter({"--write-socket", std::to_string(fds[1])});
  ::close(fds[1]);
  if (child < 0) {
    state.SkipWithError("the writer did not start");
    ::close(fds[0]);
    return;
  }
  std::vector<BYTE> buffer(kPageBytes);
  for (auto _ : state) {
    std::size_t at = 0;
    while (at < kPageBytes) {
      const ssize_t n = ::recv(fds[0], buffer.data() + at, kPageBytes - at, 0);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    if (at != kPageBytes) {
      state.SkipWithError("a page did not arrive whole");
      break;
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPageBytes));
  ::close(fds[0]);
  Reap(child);
}
BENCHMARK(BM_SameBytesThroughABareSocket)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write-pipe") == 0) return WritePipe(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "--write-socket") == 0) return WriteSocket(argv[2]);
  // A private state root for the run, shared with the writer through the environment.
  std::string pattern = (fs::temp_directory_path() / "winlayer-bench-pipe-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  setenv("WINLAYER_ROOT", pattern.c_str(), 1);
  winlayer::SetStateRoot(pattern);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(pattern, ec);
  return 0;
}
