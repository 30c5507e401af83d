// INI file reads at the size limit: one GetPrivateProfileStringW on an 8 MB file of tiny lines,
// parsed afresh each time (the file's time is changed before every read), at 1 MB and 8 MB so
// that the growth shows. Peak memory is measured in a fresh process per case ("--ini-child
// none|read|readwrite <file>"): the peak resident size of a read, and of a read followed by a
// write, less that of a process that only starts.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <win/layer.h>
#include <win/windows.h>

extern char** environ;

namespace {

std::string g_self;
std::string g_root;

// A file of `bytes` bytes of short "key=value" lines, a section every thousand lines; the key
// asked for is in the last section.
std::string MakeFile(std::size_t bytes) {
  const std::string path = g_root + "/tiny-" + std::to_string(bytes) + ".ini";
  if (std::filesystem::exists(path)) return path;
  std::string text;
  text.reserve(bytes + 64);
  for (std::size_t line = 0; text.size() < bytes - 64; ++line) {
    if (line % 1000 == 0) text += "[s" + std::to_string(line / 1000) + "]\r\n";
    text += "k" + std::to_string(line % 1000) + "=v\r\n";
  }
  text += "[last]\r\nwanted=found\r\n";
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

bool ReadWanted(const std::string& path) {
  const std::u16string file = winlayer::FromUtf8(path);
  WCHAR buffer[32];
  const DWORD n = GetPrivateProfileStringW(u"last", u"wanted", u"", buffer, 32, file.c_str());
  return std::u16string(buffer, n) == u"found";
}

void Prepare() {
  if (!g_root.empty()) return;
  char pattern[] = "/tmp/winlayer-bench-XXXXXX";
  if (!mkdtemp(pattern)) std::abort();
  g_root = pattern;
  winlayer::SetStateRoot(g_root);
}

void BM_IniReadAfresh(benchmark::State& state) {
  Prepare();
  const std::string path = MakeFile(static_cast<std::size_t>(state.range(0)) << 20);
  long tick = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const timespec times[2] = {{0, UTIME_OMIT}, {1000000 + ++tick, 0}};  // a changed file is read again
    utimensat(AT_FDCWD, path.c_str(), times, 0);
    state.ResumeTiming();
    if (!ReadWanted(path)) state.SkipWithError("read failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(path)));
}
BENCHMARK(BM_IniReadAfresh)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

// Peak resident kilobytes of one child process doing `operation`, as the child itself reports it
// (the peak that wait4 reports would include this process's, whose memory the child starts in).
long ChildPeakKb(const char* operation, const std::string& path) {
  std::vector<std::string> args = {g_self, "--ini-child", operation, path};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int fds[2];
  if (pipe(fds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, g_self.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string out;
  char buffer[64];
  for (ssize_t n; rc == 0 && (n = read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::atol(out.c_str());
}

void BM_IniPeakMemory(benchmark::State& state) {
  Prepare();
  const std::string path = MakeFile(8u << 20);
  long base = 0, read = 0, readWrite = 0;
  for (auto _ : state) {
    base = ChildPeakKb("none", path);
    read = ChildPeakKb("read", path);
    readWrite = ChildPeakKb("readwrite", path);
    if (base < 0 || read < 0 || readWrite < 0) state.SkipWithError("a child process failed");
  }
  state.counters["read_peak_MB"] = static_cast<double>(read - base) / 1024.0;
  state.counters["read_write_peak_MB"] = static_cast<double>(readWrite - base) / 1024.0;
  state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / (1 << 20);
}
BENCHMARK(BM_IniPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

int Child(const std::string& operation, const std::string& path) {
  if (operation != "none" && !ReadWanted(path)) return 1;
  if (operation == "readwrite") {
    const std::u16string file = winlayer::FromUtf8(path);
    if (!WritePrivateProfileStringW(u"last", u"written", u"yes", file.c_str())) return 1;
  }
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) std::printf("%ld\n", std::atol(line.c_str() + 6));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::error_code ec;
  g_self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  if (argc == 4 && std::strcmp(argv[1], "--ini-child") == 0) return Child(argv[2], argv[3]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_root.starts_with("/tmp/winlayer-bench-")) std::filesystem::remove_all(g_root, ec);
  return 0;
}
