// Single-value registry reads and writes per second, the way the settings getters and setters
// use the registry: open (or create) the section key, read (a value that is there, or one that
// is not) or write one value, close the key.
// Measured in one process and with four processes at once on the same key. Also the walk of a
// key's values with RegEnumValueW, which must stay linear in the number of values.
//
// The program starts copies of itself as the extra processes ("--registry-child read|write
// <operations> <worker>").

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <win/layer.h>
#include <win/windows.h>

extern char** environ;

namespace {

constexpr const WCHAR* kSection = u"Software\\Quorvane Software LLC\\Bench Printer\\Default Settings";
constexpr int kProcesses = 4;
constexpr int kOperationsPerProcess = 4000;

bool ReadOnce() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kSection, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  DWORD value = 0, size = sizeof value;
  const bool ok =
      RegQueryValueExW(key, u"Value", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS;
  RegCloseKey(key);
  return ok;
}

// A value the section does not have: a settings getter that falls back to its default.
bool ReadMissingOnce() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kSection, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  DWORD value = 0, size = sizeof value;
  const bool ok = RegQueryValueExW(key, u"Absent", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) ==
                  ERROR_FILE_NOT_FOUND;
  RegCloseKey(key);
  return ok;
}

bool WriteOnce(const std::u16string& name, DWORD value) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kSection, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY,
                      nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  const bool ok = RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                                 sizeof value) == ERROR_SUCCESS;
  RegCloseKey(key);
  return ok;
}

std::string g_self;

void Prepare() {
  static bool done = false;
  if (done) return;
  done = true;
  char pattern[] = "/tmp/winlayer-bench-XXXXXX";
  if (!mkdtemp(pattern)) std::abort();
  winlayer::SetStateRoot(pattern);
  if (!WriteOnce(u"Value", 1)) std::abort();
}

void BM_RegistryRead(benchmark::State& state) {
  Prepare();
  for (auto _ : state)
    if (!ReadOnce()) state.SkipWithError("read failed");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RegistryRead);

void BM_RegistryReadMissing(benchmark::State& state) {
  Prepare();
  for (auto _ : state)
    if (!ReadMissingOnce()) state.SkipWithError("read failed");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RegistryReadMissing);

void BM_RegistryWrite(benchmark::State& state) {
  Prepare();
  DWORD n = 0;
  for (auto _ : state)
    if (!WriteOnce(u"Written", ++n)) state.SkipWithError("write failed");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RegistryWrite);

// Enumerates every value of a key of `count` values, index by index, as a caller that copies a
// key does. The time per value must not grow with the count.
void BM_RegEnumValue(benchmark::State& state) {
  Prepare();
  const auto count = static_cast<DWORD>(state.range(0));
  const std::u16string path = std::u16string(kSection) + u"\\Enum" + winlayer::FromUtf8(std::to_string(count));
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    state.SkipWithError("create failed");
    return;
  }
  DWORD existing = 0;
  RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &existing, nullptr, nullptr, nullptr,
                   nullptr);
  for (DWORD i = existing; i < count; ++i) {
    const std::u16string name = u"Value" + winlayer::FromUtf8(std::to_string(i));
    RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&i), sizeof i);
  }
  for (auto _ : state) {
    DWORD seen = 0;
    for (DWORD i = 0;; ++i) {
      WCHAR name[64];
      DWORD chars = 64, data = 0, size = sizeof data;
      const LSTATUS rc = RegEnumValueW(key, i, name, &chars, nullptr, nullptr, reinterpret_cast<BYTE*>(&data), &size);
      if (rc != ERROR_SUCCESS) break;
      ++seen;
    }
    if (seen != count) state.SkipWithError("enumeration missed values");
  }
  RegCloseKey(key);
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_RegEnumValue)->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond);

// Four processes run the same operation at once; the time is from the first start to the last
// exit, so the rate is the machine's total.
void RunProcesses(benchmark::State& state, const char* operation) {
  Prepare();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<pid_t> children;
    for (int i = 0; i < kProcesses; ++i) {
      std::vector<std::string> args = {g_self, "--registry-child", operation, std::to_string(kOperationsPerProcess),
                                       std::to_string(i)};
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      pid_t pid = -1;
      if (posix_spawn(&pid, g_self.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        state.SkipWithError("spawn failed");
        return;
      }
      children.push_back(pid);
    }
    for (pid_t pid : children) {
      int status = 0;
      if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        state.SkipWithError("a child process failed");
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.SetItemsProcessed(state.iterations() * kProcesses * kOperationsPerProcess);
}

void BM_RegistryReadFourProcesses(benchmark::State& state) { RunProcesses(state, "read"); }
BENCHMARK(BM_RegistryReadFourProcesses)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_RegistryWriteFourProcesses(benchmark::State& state) { RunProcesses(state, "write"); }
BENCHMARK(BM_RegistryWriteFourProcesses)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

int Child(const std::string& operation, int count, const std::string& worker) {
  const std::u16string name = u"Written" + winlayer::FromUtf8(worker);
  for (int i = 0; i < count; ++i) {
    const bool ok = operation == "read" ? ReadOnce() : WriteOnce(name, static_cast<DWORD>(i));
    if (!ok) return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::error_code ec;
  g_self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  if (argc == 5 && std::strcmp(argv[1], "--registry-child") == 0) return Child(argv[2], std::atoi(argv[3]), argv[4]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const std::string root = winlayer::StateRoot();
  if (root.starts_with("/tmp/winlayer-bench-")) std::filesystem::remove_all(root, ec);
  return 0;
}
