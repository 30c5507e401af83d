// How a page's bytes can cross from the printing process to a port monitor that starts fresh for
// the job, on this machine's kernel: the spool file as the spooler uses it (appended by the
// writer, read back by the reader as it grows, the read part given back as a hole), a shared
// memory ring made for the job (what an in-memory hand-over needs: the ring is new in both
// processes, so each pays for first touching it), and a pipe. Each iteration forks a reader
// that reads the page into a fresh block of its own, as the monitor reads a page into its page
// block; the time runs from the first byte written to the reader's exit. Pages of 1 MB (a
// one-bit page at 300 dpi) and 104 MB (a colour page at 600 dpi), written in 4 MB slices, as
// the graphics plug-in hands the spooler a page.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <linux/falloc.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kSlice = 4u << 20;
// The ring holds a slice, or the whole page when it is smaller.
constexpr std::size_t kRingSlice = 4u << 20;
constexpr std::size_t kPipeBytes = 1u << 20;
constexpr off_t kBlock = 4096;

enum class Transport { File, Ring, Pipe };

const std::vector<char>& Page(std::size_t bytes) {
  static std::vector<char> page;
  if (page.size() != bytes) {
    page.assign(bytes, 0);
    for (std::size_t i = 0; i < bytes; i += 61) page[i] = static_cast<char>(i);
  }
  return page;
}

// The reader's page block: fresh memory, as in a monitor that has just started.
char* FreshBlock(std::size_t bytes) {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) _exit(2);
  madvise(p, bytes, MADV_HUGEPAGE);
  return static_cast<char*>(p);
}

void Post(int fd) {
  const std::uint64_t one = 1;
  (void)!write(fd, &one, sizeof one);
}

// Waits for the other side's signal; false when `reader` (a process descriptor, or -1 for
// none) ended first, so that the writer never waits on a reader that is gone.
bool Take(int fd, int reader = -1) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {reader, POLLIN, 0}};
  while (poll(fds, reader >= 0 ? 2 : 1, -1) < 0)
    if (errno != EINTR) return false;
  if (!(fds[0].revents & POLLIN)) return false;
  std::uint64_t count = 0;
  return read(fd, &count, sizeof count) == static_cast<ssize_t>(sizeof count);
}

// Starts the reader; it dies with the benchmark. -1 when no process can be made.
pid_t StartReader() {
  const pid_t child = fork();
  if (child == 0) prctl(PR_SET_PDEATHSIG, SIGKILL);
  return child;
}

// Ends a run: a reader still waiting for bytes that will not come is stopped. True when the
// page went across whole and the reader took all of it.
bool Finish(pid_t child, bool whole) {
  if (!whole) kill(child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0)
    if (errno != EINTR) return false;
  return whole && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The spool file: the writer appends and signals; the reader reads what has come and punches
// out whole blocks behind it.
bool FileRun(const std::string& path, std::size_t bytes, const char* data) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
  const int arrived = eventfd(0, EFD_CLOEXEC);
  const pid_t child = fd >= 0 && arrived >= 0 ? StartReader() : -1;
  if (child == 0) {
    char* block = FreshBlock(bytes);
    std::size_t pos = 0;
    off_t released = 0;
    while (pos < bytes) {
      const off_t size = lseek(fd, 0, SEEK_END);
      if (size <= static_cast<off_t>(pos)) {
        if (!Take(arrived)) _exit(3);
        continue;
      }
      const ssize_t n = pread(fd, block + pos, static_cast<std::size_t>(size) - pos, static_cast<off_t>(pos));
      if (n <= 0) _exit(3);
      pos += static_cast<std::size_t>(n);
      const off_t upTo = static_cast<off_t>(pos) / kBlock * kBlock;
      if (upTo > released && fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, released, upTo - released) == 0)
        released = upTo;
    }
    _exit(0);
  }
  std::size_t done = 0;
  while (child > 0 && done < bytes) {
    const ssize_t n = write(fd, data + done, std::min(kSlice, bytes - done));
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
    Post(arrived);
  }
  const bool whole = child > 0 && Finish(child, done == bytes);
  if (arrived >= 0) close(arrived);
  if (fd >= 0) close(fd);
  unlink(path.c_str());
  return whole;
}

// A ring in shared memory made for the job: the writer copies in behind the reader's position,
// the reader copies out; each side waits on an event counter when the ring is full or empty.
struct RingHeader {
  alignas(64) std::atomic<std::uint64_t> head;
  alignas(64) std::atomic<std::uint64_t> tail;
};

bool RingRun(std::size_t bytes, const char* data) {
  const std::size_t kRingBytes = std::min(bytes, kRingSlice);
  const std::size_t total = sizeof(RingHeader) + kRingBytes;
  const int fd = memfd_create("spool-ring", MFD_CLOEXEC);
  const int filled = eventfd(0, EFD_CLOEXEC);
  const int emptied = eventfd(0, EFD_CLOEXEC);
  auto closeAll = [&] {
    for (int f : {fd, filled, emptied})
      if (f >= 0) close(f);
  };
  if (fd < 0 || filled < 0 || emptied < 0 || ftruncate(fd, static_cast<off_t>(total)) != 0) {
    closeAll();
    return false;
  }
  const pid_t child = StartReader();
  auto map = [&]() -> char* {
    void* p = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return p == MAP_FAILED ? nullptr : static_cast<char*>(p);
  };
  if (child == 0) {
    char* base = map();
    if (!base) _exit(2);
    auto* header = reinterpret_cast<RingHeader*>(base);
    char* ring = base + sizeof(RingHeader);
    char* block = FreshBlock(bytes);
    std::uint64_t pos = 0;
    while (pos < bytes) {
      const std::uint64_t head = header->head.load(std::memory_order_acquire);
      if (head == pos) {
        if (!Take(filled)) _exit(3);
        continue;
      }
      const std::uint64_t n = std::min<std::uint64_t>(head - pos, kRingBytes - pos % kRingBytes);
      std::memcpy(block + pos, ring + pos % kRingBytes, n);
      pos += n;
      header->tail.store(pos, std::memory_order_release);
      Post(emptied);
    }
    _exit(0);
  }
  const int reader = child > 0 ? static_cast<int>(syscall(SYS_pidfd_open, child, 0)) : -1;
  char* base = reader >= 0 ? map() : nullptr;
  std::uint64_t done = 0;
  if (base) {
    auto* header = reinterpret_cast<RingHeader*>(base);
    char* ring = base + sizeof(RingHeader);
    while (done < bytes) {
      const std::uint64_t room = kRingBytes - (done - header->tail.load(std::memory_order_acquire));
      if (room == 0) {
        if (!Take(emptied, reader)) break;
        continue;
      }
      const std::uint64_t n = std::min<std::uint64_t>({room, kRingBytes - done % kRingBytes, bytes - done, kSlice});
      std::memcpy(ring + done % kRingBytes, data + done, n);
      done += n;
      header->head.store(done, std::memory_order_release);
      Post(filled);
    }
    munmap(base, total);
  }
  const bool whole = child > 0 && Finish(child, done == bytes);
  if (reader >= 0) close(reader);
  closeAll();
  return whole;
}

bool PipeRun(std::size_t bytes, const char* data) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  fcntl(ends[1], F_SETPIPE_SZ, static_cast<int>(kPipeBytes));
  const pid_t child = StartReader();
  if (child == 0) {
    close(ends[1]);
    char* block = FreshBlock(bytes);
    for (std::size_t pos = 0; pos < bytes;) {
      const ssize_t n = read(ends[0], block + pos, bytes - pos);
      if (n <= 0) _exit(3);
      pos += static_cast<std::size_t>(n);
    }
    _exit(0);
  }
  close(ends[0]);
  std::size_t done = 0;
  while (child > 0 && done < bytes) {
    const ssize_t n = write(ends[1], data + done, std::min(kSlice, bytes - done));
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  close(ends[1]);
  return child > 0 && Finish(child, done == bytes);
}

void BM_Handover(benchmark::State& state, Transport transport) {
  const auto bytes = static_cast<std::size_t>(state.range(0)) << 20;
  const char* data = Page(bytes).data();
  // The spool file lies where the spooler's would: in the temporary folder the state root is
  // made in.
  std::error_code ec;
  const fs::path folder = fs::temp_directory_path(ec);
  if (ec) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string path = (folder / ("qv-handover-" + std::to_string(getpid()))).string();
  // A reader that is gone makes a write to the pipe fail instead of ending the benchmark.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<double> runs;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    bool whole = false;
    switch (transport) {
      case Transport::File: whole = FileRun(path, bytes, data); break;
      case Transport::Ring: whole = RingRun(bytes, data); break;
      case Transport::Pipe: whole = PipeRun(bytes, data); break;
    }
    if (!whole) {
      state.SkipWithError("the page did not reach the reader whole");
      break;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    runs.push_back(seconds);
    state.SetIterationTime(seconds);
  }
  std::sort(runs.begin(), runs.end());
  if (!runs.empty()) state.counters["median_ms"] = runs[runs.size() / 2] * 1000;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}

}  // namespace

BENCHMARK_CAPTURE(BM_Handover, SpoolFile, Transport::File)->Arg(1)->Arg(104)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Handover, SharedRing, Transport::Ring)->Arg(1)->Arg(104)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Handover, Pipe, Transport::Pipe)->Arg(1)->Arg(104)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
