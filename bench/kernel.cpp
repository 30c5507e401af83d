// Kernel objects: an event round trip between two processes, and an uncontended mutex.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include <win/layer.h>
#include <win/windows.h>

namespace {

// A private state root for the run, so that the benchmark touches no one's objects.
struct Root {
  // mkdtemp replaces the Xs in place and creates the folder; if it fails, path stays empty, the
  // state root is left as it was and the destructor removes nothing.
  Root() {
    std::string pattern = (std::filesystem::temp_directory_path() / "winlayer-bench-XXXXXX").string();
    if (mkdtemp(pattern.data())) {
      path = pattern;
      winlayer::SetStateRoot(path);
    }
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  ~Root() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
  std::string path;
};

// /proc/self/exe links to the running program, so the helper is looked for in the same folder; on
// failure the path is empty.
std::u16string HelperFolder() {
  std::error_code ec;
  return winlayer::FromUtf8(std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().string());
}

void BM_EventRoundTripAcrossProcesses(benchmark::State& state) {
  Root root;
  // Both events reset automatically, so each SetEvent releases one wait and every iteration is
  // exactly one ping and one pong.
  HANDLE ping = CreateEventW(nullptr, FALSE, FALSE, u"Local\\bench-ping");
  HANDLE pong = CreateEventW(nullptr, FALSE, FALSE, u"Local\\bench-pong");
  std::u16string line = u"\"" + HelperFolder() + u"/kn_child\" echo bench-ping bench-pong 2000000000";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    state.SkipWithError("kn_child did not start");
    return;
  }
  for (auto _ : state) {
    SetEvent(ping);
    // The ten-second limit ends the run with an error rather than hanging if the other process
    // dies.
    if (WaitForSingleObject(pong, 10000) != WAIT_OBJECT_0) {
      state.SkipWithError("no answer from the other process");
      break;
    }
  }
  // The child is stopped by force and waited for before its handles and both events are closed.
  TerminateProcess(pi.hProcess, 0);
  WaitForSingleObject(pi.hProcess, 10000);
  for (HANDLE h : {pi.hProcess, pi.hThread, ping, pong}) CloseHandle(h);
}
BENCHMARK(BM_EventRoundTripAcrossProcesses)->UseRealTime();

void BM_UncontendedMutexWaitAndRelease(benchmark::State& state) {
  Root root;
  // The mutex is named but only this thread takes it, so every wait succeeds at once.
  HANDLE m = CreateMutexW(nullptr, FALSE, u"Local\\bench-mutex");
  for (auto _ : state) {
    WaitForSingleObject(m, INFINITE);
    ReleaseMutex(m);
  }
  CloseHandle(m);
}
BENCHMARK(BM_UncontendedMutexWaitAndRelease);

// An in-process lock without a kernel name, beside the mutex for comparison.
void BM_UncontendedCriticalSection(benchmark::State& state) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  for (auto _ : state) {
    EnterCriticalSection(&cs);
    LeaveCriticalSection(&cs);
  }
  DeleteCriticalSection(&cs);
}
BENCHMARK(BM_UncontendedCriticalSection);

}  // namespace

BENCHMARK_MAIN();
