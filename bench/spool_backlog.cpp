// A long colour document through the whole chain with a small spool backlog: pages per second
// and the most disk space the spool folder held at any time, against the backlog limit. The
// folder is measured after each write into it, as the file system reports them, so no peak goes
// unseen. The 3,000-page case takes many minutes; filter it out for a quick run.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <thread>

#include "installed_printer.h"

namespace {

namespace fs = std::filesystem;

// Small against a page of 150 dpi colour (about 6 MB), so that the writer must wait for the
// monitor on every page.
constexpr DWORD kBacklogLimit = 16u << 20;

unsigned long long HeldBytes(const std::string& folder) {
  unsigned long long total = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    struct stat st{};
    if (::stat(entry.path().c_str(), &st) == 0) total += static_cast<unsigned long long>(st.st_blocks) * 512;
  }
  return total;
}

void BM_LongColourDocument(benchmark::State& state) {
  if (!qvbench::InstallPrinter("backlog")) {
    state.SkipWithError("qvprinter install failed");
    return;
  }
  const std::string root = std::getenv("WINLAYER_ROOT");
  winlayer::SetStateRoot(root);
  HKEY print = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Print", 0, nullptr, 0, KEY_SET_VALUE,
                      nullptr, &print, nullptr) != ERROR_SUCCESS) {
    state.SkipWithError("the Print key cannot be opened");
    return;
  }
  RegSetValueExW(print, u"SpoolBacklogLimit", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&kBacklogLimit),
                 sizeof(kBacklogLimit));
  RegCloseKey(print);
  const std::string spool = winlayer::HostPath(u"C:\\Windows\\system32\\spool\\PRINTERS");
  fs::create_directories(spool);
  const auto pages = static_cast<int>(state.range(0));
  const std::string text = root + "/long.txt";
  {
    std::ofstream out(text);
    for (int i = 1; i <= pages; ++i) out << "Page " << i << " of a long colour document\n" << (i < pages ? "\f" : "");
  }
  unsigned long long most = 0;
  double seconds = 0;
  for (auto _ : state) {
    const int changes = inotify_init1(IN_CLOEXEC);
    int stop[2] = {-1, -1};
    if (changes < 0 || inotify_add_watch(changes, spool.c_str(), IN_MODIFY | IN_CREATE | IN_MOVED_TO) < 0 ||
        ::pipe2(stop, O_CLOEXEC) != 0) {
      state.SkipWithError("the spool folder cannot be watched");
      break;
    }
    std::thread watch([&] {
      alignas(inotify_event) char events[16 * 1024];
      for (;;) {
        pollfd waits[2] = {{changes, POLLIN, 0}, {stop[0], POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0 && errno != EINTR) return;
        if (waits[0].revents & POLLIN) {
          [[maybe_unused]] const ssize_t n = ::read(changes, events, sizeof events);
          most = std::max(most, HeldBytes(spool));
        }
        if (waits[1].revents) return;
      }
    });
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = qvbench::Run({qvbench::ProgramFolder() + "/qvprint", "--printer",
                                 winlayer::ToUtf8(qvbench::kPrinter), "--colour", "--dpi", "150", text},
                                true);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    [[maybe_unused]] const ssize_t n = ::write(stop[1], "x", 1);
    watch.join();
    ::close(stop[0]);
    ::close(stop[1]);
    ::close(changes);
    if (rc != 0) {
      state.SkipWithError("qvprint failed");
      break;
    }
  }
  if (seconds > 0) state.counters["pages_per_s"] = pages * static_cast<double>(state.iterations()) / seconds;
  state.counters["backlog_limit_bytes"] = kBacklogLimit;
  state.counters["spool_peak_bytes"] = static_cast<double>(most);
  state.counters["peak_to_limit"] = static_cast<double>(most) / kBacklogLimit;
}

BENCHMARK(BM_LongColourDocument)->Arg(100)->Arg(3000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
