/*
 * Keeps a table of kernel objects in a file-backed shared mapping under the state root, so every
 * process using the layer sees the same events, mutexes, semaphores, threads, processes and
 * mappings. Segment opens that mapping once per process and caches it, and every change to the
 * table happens under TableLock, the robust process-shared mutex stored inside the table. Slots
 * are reference-counted through holder entries keyed by process id and start time, so any caller
 * can sweep away the references of processes that died. Creating or opening an object takes a
 * reference and wraps it in a SlotObject, whose destructor gives it back. WaitForObjects examines
 * slots under the lock and sleeps on the table's futex word, which every state change bumps; it
 * polls briefly when only a dead owner or an unreaped process could change the answer.
 */
#include "kernel/objects.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdlib>

#include <win/layer.h>
#include <linux/futex.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <new>
#include <unordered_map>

#include <win/kernel.h>
#include <win/layer.h>

namespace winlayer::kernel {
namespace {

constexpr std::uint64_t kMagic = 0x31424f4e52454b57ull;  // "WKERNOB1"
// Open rebuilds any table file whose stored version differs from this.
constexpr std::uint32_t kVersion = 4;
// A wait re-examines owners and processes that nobody reaps this often, so that a thread or
// process that died without a word is noticed.
constexpr std::uint32_t kLivenessPollMs = 10;

// Hashes the state root's path byte by byte in the FNV-1a manner (xor, then multiply) to a 64-bit
// value, which Open prints as 16 hex digits.
std::uint64_t Fnv1a(std::string_view text) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// Same scheme in 32 bits over UTF-16 units. A hash of 0 becomes 1 because a nameHash of 0 marks an
// unnamed slot, so a named slot never looks unnamed.
std::uint32_t NameHash(std::u16string_view name) {
  std::uint32_t h = 2166136261u;
  for (char16_t c : name) {
    h ^= c;
    h *= 16777619u;
  }
  return h ? h : 1;
}

// Yields an empty string when the file cannot be read. Open stores this value in a table's bootId
// and compares it there to tell whether the table was written during this boot.
std::string BootId() {
  std::ifstream in("/proc/sys/kernel/random/boot_id");
  std::string id;
  std::getline(in, id);
  return id;
}

int FutexWait(std::uint32_t* word, std::uint32_t expected, std::uint32_t milliseconds) {
  // The time-out is relative: 2500 ms becomes 2 s and 500000000 ns. The result (0, or -1 on
  // time-out, a changed word or a signal) is ignored; Sleep retakes the lock and the caller looks
  // again.
  timespec ts{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  return static_cast<int>(syscall(SYS_futex, word, FUTEX_WAIT, expected, &ts, nullptr, 0));
}

void FutexWakeAll(std::uint32_t* word) {
  // INT32_MAX wakes every thread sleeping on the word, in any process, because the word lives in a
  // shared mapping.
  syscall(SYS_futex, word, FUTEX_WAKE, INT32_MAX, nullptr, nullptr, 0);
}

std::mutex& CacheLock() {
  // Allocated and never deleted, so the mutex and the cached pointer outlive static destruction
  // and stay usable from the atexit handler ReleaseAtExit.
  static auto* m = new std::mutex;
  return *m;
}
std::shared_ptr<Segment>& CachedSegment() {
  static auto* s = new std::shared_ptr<Segment>;
  return *s;
}

void DropCachedSegment() {
  // old is declared before the guard, so it is destroyed after the lock is released: a last
  // reference unmaps the table outside the cache lock.
  std::shared_ptr<Segment> old;
  std::lock_guard guard(CacheLock());
  old = std::move(CachedSegment());
}

void ReleaseAtExit() {
  std::shared_ptr<Segment> segment;
  {
    std::lock_guard guard(CacheLock());
    // Copies the pointer and leaves the cache lock before calling ReleaseAllOfSelf, which takes
    // the table lock itself.
    segment = CachedSegment();
  }
  if (segment) segment->ReleaseAllOfSelf();
}

}  // namespace

std::uint64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

std::uint32_t TimeScale() {
  // Read once per process and kept. For example, "10" gives 10, while "", "0", "abc", "10x" or a
  // value above kMaxTimeScale give 1.
  static const std::uint32_t scale = [] {
    const char* text = std::getenv(kTimeScaleVariable);
    if (!text || !*text) return 1u;
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < 1 || value > kMaxTimeScale) return 1u;
    return static_cast<std::uint32_t>(value);
  }();
  return scale;
}

std::uint32_t RealMs(std::uint32_t layerMs) {
  if (layerMs == 0xFFFFFFFFu) return layerMs;
  const std::uint32_t scale = TimeScale();
  // Rounds up. With scale 10, 5 layer ms becomes (5 + 9) / 10 = 1 real ms, and 20 becomes 2.
  return (layerMs + scale - 1) / scale;
}

std::int32_t CurrentTid() {
  // Fetched once per thread with gettid and cached. It is the kernel thread id that tgkill and the
  // mutex owner fields use.
  thread_local std::int32_t tid = static_cast<std::int32_t>(syscall(SYS_gettid));
  return tid;
}

std::uint64_t ProcessStartTime(std::int32_t pid) {
  if (pid <= 0) return 0;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buffer[1024];
  ssize_t n = read(fd, buffer, sizeof buffer - 1);
  close(fd);
  if (n <= 0) return 0;
  buffer[n] = 0;
  // The command name may hold blanks and parentheses: fields start after the last ')'.
  const char* p = std::strrchr(buffer, ')');
  if (!p) return 0;
  ++p;
  char state = 0;
  int field = 2;  // the command name was field 2
  std::uint64_t start = 0;
  // Each pass skips blanks and advances one field. Field 3 is the state letter and field 22 the
  // start time, where the loop stops.
  while (*p && field < 22) {
    while (*p == ' ') ++p;
    ++field;
    if (field == 3) state = *p;
    if (field == 22) start = std::strtoull(p, nullptr, 10);
    while (*p && *p != ' ') ++p;
  }
  if (state == 'Z' || state == 'X') return 0;
  // A start time of 0 would read as no process, so a live process always reports at least 1.
  return start ? start : 1;
}

bool ProcessAlive(std::int32_t pid, std::uint64_t start) {
  if (pid <= 0) return false;
  if (pid == Self().pid) return start == Self().start;  // else a predecessor with our id
  // ESRCH means no such process. Any other failure, such as EPERM for another user's process,
  // still means the id exists, so the start time decides whether the id was reused.
  if (kill(pid, 0) != 0 && errno == ESRCH) return false;
  return ProcessStartTime(pid) == start;
}

namespace {
std::atomic<std::int32_t> g_selfPid{0};
std::atomic<std::uint64_t> g_selfStart{0};
}  // namespace

ProcessIdentity Self() {
  // Cached in atomics. Two threads racing on the first call compute the same values, so the race
  // only repeats work.
  std::int32_t pid = g_selfPid.load(std::memory_order_acquire);
  if (pid == 0) {
    // A forked child is another process: it reads its identity again.
    static const bool hooked = [] {
      pthread_atfork(nullptr, nullptr, [] { g_selfPid.store(0, std::memory_order_release); });
      return true;
    }();
    (void)hooked;
    pid = getpid();
    g_selfStart.store(ProcessStartTime(pid), std::memory_order_relaxed);
    // The pid is stored last, with release ordering, so a reader that sees it non-zero also sees
    // the start time.
    g_selfPid.store(pid, std::memory_order_release);
  }
  return {pid, g_selfStart.load(std::memory_order_relaxed)};
}

namespace {
bool ThreadAlive(std::int32_t pid, std::int32_t tid, std::uint64_t start) {
  if (!ProcessAlive(pid, start)) return false;
  // Signal 0 sent to a tid within pid tests whether the thread still exists without disturbing it;
  // the process check before it rejects a reused process id.
  if (syscall(SYS_tgkill, pid, tid, 0) != 0 && errno == ESRCH) return false;
  return true;
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// Lock

TableLock::TableLock(Segment& segment) : segment_(segment) { Relock(); }
// held_ lets the destructor skip unlocking after a caller has already unlocked, as
// CreateObjectImpl does before building a SlotObject.
TableLock::~TableLock() {
  if (held_) Unlock();
}
void TableLock::Unlock() {
  pthread_mutex_unlock(&segment_.table().lock);
  held_ = false;
}
void TableLock::Relock() {
  int rc = pthread_mutex_lock(&segment_.table().lock);
  // The previous holder died inside the lock; the table stays usable (every change under the
  // lock is a few stores), so carry on.
  if (rc == EOWNERDEAD) pthread_mutex_consistent(&segment_.table().lock);
  held_ = true;
}

// ---------------------------------------------------------------------------------------------
// Segment

std::shared_ptr<Segment> Segment::Current() {
  // Registered once per process. A state reset drops the cached segment so the next call reopens
  // it, and process exit releases this process's references and abandons its mutexes.
  static const bool hooked = [] {
    AddStateResetHook(&DropCachedSegment);
    std::atexit(&ReleaseAtExit);
    return true;
  }();
  (void)hooked;
  std::lock_guard guard(CacheLock());
  auto& cached = CachedSegment();
  // Opened lazily on first use and shared by every caller until a reset.
  if (!cached) cached = Open(StateRoot());
  return cached;
}

std::shared_ptr<Segment> Segment::Open(const std::string& root) {
  std::shared_ptr<Segment> segment(new Segment);
  char hash[32];
  std::error_code ec;
  // Canonicalizing lets two spellings of one root share mapping names; on error the raw path is
  // hashed instead.
  auto canonical = std::filesystem::weakly_canonical(root, ec);
  std::snprintf(hash, sizeof hash, "%016llx",
                static_cast<unsigned long long>(Fnv1a(ec ? root : canonical.string())));
  segment->rootHash_ = hash;
  const std::size_t size = sizeof(Table);
  const std::string boot = BootId();

  std::string folder = root + "/kernel";
  std::filesystem::create_directories(folder, ec);
  int fd = open((folder + "/objects").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  void* memory = MAP_FAILED;
  // The exclusive flock serializes the check-and-initialize steps among processes that open the
  // file at the same time. The robust mutex inside cannot do this, since it may not be initialized
  // yet.
  if (fd >= 0 && flock(fd, LOCK_EX) == 0) {
    struct stat st{};
    fstat(fd, &st);
    // A file of any other size, including a newly created empty one, is rebuilt.
    bool fresh = static_cast<std::size_t>(st.st_size) != size;
    if (!fresh) {
      // A table from another boot or layout describes objects that no longer exist.
      char header[offsetof(Table, lock)];
      std::uint64_t magic = 0;
      std::uint32_t version = 0;
      if (pread(fd, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) {
        fresh = true;
      } else {
        std::memcpy(&magic, header + offsetof(Table, magic), sizeof magic);
        std::memcpy(&version, header + offsetof(Table, version), sizeof version);
        const char* bootId = header + offsetof(Table, bootId);
        fresh = magic != kMagic || version != kVersion ||
                std::strncmp(bootId, boot.c_str(), sizeof(Table::bootId)) != 0;
      }
    }
    // Truncating to 0 and back to full size leaves every byte zero, so all slots read as Free and
    // the counts and high-water marks as 0. If truncation fails, the file is given up and the
    // anonymous fallback below is used.
    if (fresh && (ftruncate(fd, 0) != 0 || ftruncate(fd, static_cast<off_t>(size)) != 0)) {
      flock(fd, LOCK_UN);
      close(fd);
      fd = -1;
    } else {
      memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      if (memory != MAP_FAILED && fresh) {
        auto* table = static_cast<Table*>(memory);
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
        pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
        // Robust, so that a holder's death shows up as EOWNERDEAD in TableLock::Relock instead of
        // a lock held forever; process-shared, because many processes map the table.
        pthread_mutex_init(&table->lock, &attr);
        pthread_mutexattr_destroy(&attr);
        std::strncpy(table->bootId, boot.c_str(), sizeof table->bootId - 1);
        table->version = kVersion;
        table->nextSerial = 1;
        // The magic is written last, with release ordering, after the rest of the header is set
        // up.
        __atomic_store_n(&table->magic, kMagic, __ATOMIC_RELEASE);
      }
      flock(fd, LOCK_UN);
      close(fd);
    }
  } else if (fd >= 0) {
    close(fd);
  }
  if (memory == MAP_FAILED) {
    // No usable state root: objects still work within this process.
    memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw std::bad_alloc();
    // Anonymous memory starts zeroed like the truncated file; only this process and children
    // forked from it share it.
    auto* table = static_cast<Table*>(memory);
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&table->lock, &attr);
    pthread_mutexattr_destroy(&attr);
    // No bootId is written, since this table never lives in a file that another process checks.
    table->magic = kMagic;
    table->version = kVersion;
    table->nextSerial = 1;
  }
  segment->table_ = static_cast<Table*>(memory);
  segment->mappedSize_ = size;
  return segment;
}

Segment::~Segment() {
  if (table_) munmap(table_, mappedSize_);
}

std::string Segment::MappingName(std::uint64_t serial) const {
  char name[96];
  // For example, serial 42 gives "/winlayer-", then the 16-digit root hash, then "-42". Serials do
  // not repeat within a table, so a reused slot gets a new shared-memory name.
  std::snprintf(name, sizeof name, "/winlayer-%s-%llu", rootHash_.c_str(),
                static_cast<unsigned long long>(serial));
  return name;
}

void Segment::Wake() {
  // The bump comes first. A sleeper that sampled the old value before unlocking finds the word
  // changed, and its FUTEX_WAIT returns at once instead of sleeping.
  __atomic_add_fetch(&table_->wakeWord, 1, __ATOMIC_SEQ_CST);
  // Sleepers count themselves under the lock before they sleep, so none is missed here.
  if (table_->sleepers) FutexWakeAll(&table_->wakeWord);
}

void Segment::Sleep(TableLock& lock, std::uint32_t milliseconds) {
  // Sampled while the lock is held, so any Wake after the unlock changes the word and cannot be
  // lost between Unlock and FutexWait.
  std::uint32_t seen = __atomic_load_n(&table_->wakeWord, __ATOMIC_SEQ_CST);
  ++table_->sleepers;
  lock.Unlock();
  FutexWait(&table_->wakeWord, seen, milliseconds);
  lock.Relock();
  // A sleeper that died while asleep leaves the count high: that costs wake-ups, nothing more.
  if (table_->sleepers) --table_->sleepers;
}

int Segment::Find(SlotKind* kindOut, std::u16string_view name) {
  const std::uint32_t hash = NameHash(name);
  // A linear scan up to slotHigh. The hash and length filter out most slots before the name
  // comparison, which is exact and case-sensitive.
  for (std::uint32_t i = 0; i < table_->slotHigh; ++i) {
    const Slot& s = table_->slots[i];
    if (s.kind == SlotKind::Free || s.nameHash != hash || s.nameLength != name.size()) continue;
    if (std::u16string_view(s.name, s.nameLength) != name) continue;
    *kindOut = s.kind;
    return static_cast<int>(i);
  }
  return -1;
}

int Segment::Allocate(SlotKind kind, std::u16string_view name) {
  // When a pass finds the table full, the references of dead processes are swept, which may free
  // slots, and the scan runs once more; a second failure returns -1.
  for (int attempt = 0; attempt < 2; ++attempt) {
    for (std::uint32_t i = 0; i < kSlotCount; ++i) {
      Slot& s = table_->slots[i];
      if (s.kind != SlotKind::Free) continue;
      // Zeroing clears every field of the previous object, so init only has to set what differs
      // from zero.
      std::memset(&s, 0, sizeof s);
      s.kind = kind;
      // Every new object takes a fresh serial, even one that is handed back below because no
      // holder entry was left.
      s.serial = table_->nextSerial++;
      if (!name.empty()) {
        s.nameHash = NameHash(name);
        s.nameLength = static_cast<std::uint32_t>(name.size());
        std::memcpy(s.name, name.data(), name.size() * sizeof(char16_t));
      }
      if (i >= table_->slotHigh) table_->slotHigh = i + 1;
      AddRef(i);
      // AddRef leaves refs at 0 when the holders table stays full even after a sweep; the slot is
      // then freed again rather than kept with no holder.
      if (s.refs == 0) {  // no holder entry left
        s.kind = SlotKind::Free;
        return -1;
      }
      return static_cast<int>(i);
    }
    SweepDeadHolders();
  }
  return -1;
}

void Segment::AddRef(std::uint32_t index) {
  const ProcessIdentity self = Self();
  Holder* freeEntry = nullptr;
  for (std::uint32_t i = 0; i < table_->holderHigh; ++i) {
    Holder& h = table_->holders[i];
    // Holders match on slot index + 1 and on the pid together with its start time, so a reused pid
    // never adds to a dead process's count.
    if (h.slot == index + 1 && h.pid == self.pid && h.pidStart == self.start) {
      ++h.count;
      ++table_->slots[index].refs;
      return;
    }
    if (h.slot == 0 && !freeEntry) freeEntry = &h;
  }
  // Prefers a freed entry below holderHigh, then extends the high-water mark, and sweeps only when
  // both fail.
  if (!freeEntry && table_->holderHigh < kHolderCount) freeEntry = &table_->holders[table_->holderHigh++];
  if (!freeEntry) {
    SweepDeadHolders();
    for (std::uint32_t i = 0; i < table_->holderHigh && !freeEntry; ++i)
      if (table_->holders[i].slot == 0) freeEntry = &table_->holders[i];
    if (!freeEntry) return;  // the caller sees refs unchanged
  }
  *freeEntry = Holder{index + 1, 1, self.pid, 0, self.start};
  ++table_->slots[index].refs;
}

void Segment::Release(std::uint32_t index) {
  const ProcessIdentity self = Self();
  // Visits every holder of the slot, not only this process's. For example, refs 3 made of 1 from
  // this process and 2 from a dead one drops to 0, and the slot is freed.
  for (std::uint32_t i = 0; i < table_->holderHigh; ++i) {
    Holder& h = table_->holders[i];
    if (h.slot != index + 1) continue;
    if (h.pid == self.pid && h.pidStart == self.start) {
      --table_->slots[index].refs;
      if (--h.count == 0) h = Holder{};
    } else if (!ProcessAlive(h.pid, h.pidStart)) {
      // A process that exited without closing its handles still counts; drop it now so that
      // the object goes with the last live reference.
      table_->slots[index].refs -= h.count;
      h = Holder{};
    }
  }
  if (table_->slots[index].refs == 0) FreeSlot(index);
}

void Segment::FreeSlot(std::uint32_t index) {
  Slot& s = table_->slots[index];
  // A mapping's shared memory is unlinked together with its slot; its name comes from the serial,
  // which the memset below erases.
  if (s.kind == SlotKind::Mapping) shm_unlink(MappingName(s.serial).c_str());
  std::memset(&s, 0, sizeof s);
  // Zeroing makes the kind Free; the wake lets every wait look at the table again.
  Wake();
}

void Segment::SweepDeadHolders() {
  // Liveness is checked once per pid during a sweep, so a pid with many entries costs one check.
  std::unordered_map<std::int32_t, bool> alive;
  for (std::uint32_t i = 0; i < table_->holderHigh; ++i) {
    Holder& h = table_->holders[i];
    if (h.slot == 0) continue;
    auto it = alive.find(h.pid);
    if (it == alive.end()) it = alive.emplace(h.pid, ProcessAlive(h.pid, h.pidStart)).first;
    if (it->second) continue;
    std::uint32_t index = h.slot - 1;
    table_->slots[index].refs -= h.count;
    h = Holder{};
    if (table_->slots[index].refs == 0) FreeSlot(index);
  }
}

// Called from the atexit handler. It takes the lock itself, unlike the other table methods here.
void Segment::ReleaseAllOfSelf() {
  TableLock lock(*this);
  const ProcessIdentity self = Self();
  for (std::uint32_t i = 0; i < table_->holderHigh; ++i) {
    Holder& h = table_->holders[i];
    if (h.slot == 0 || h.pid != self.pid || h.pidStart != self.start) continue;
    std::uint32_t index = h.slot - 1;
    table_->slots[index].refs -= h.count;
    h = Holder{};
    if (table_->slots[index].refs == 0) FreeSlot(index);
  }
  // Mutexes that this process still owns are abandoned from now on.
  for (std::uint32_t i = 0; i < table_->slotHigh; ++i) {
    Slot& s = table_->slots[i];
    if (s.kind == SlotKind::Mutex && s.ownerPid == self.pid && s.ownerStart == self.start) {
      s.ownerPid = 0;
      s.ownerTid = 0;
      s.recursion = 0;
      s.abandoned = 1;
    }
  }
  // Wakes even if no reference was freed, so waiters on the abandoned mutexes look again.
  Wake();
}

// Takes no lock itself. It matches pid and tid only, not the start time, and wakes only when some
// mutex changed.
void Segment::AbandonMutexesOf(std::int32_t pid, std::int32_t tid) {
  bool any = false;
  for (std::uint32_t i = 0; i < table_->slotHigh; ++i) {
    Slot& s = table_->slots[i];
    if (s.kind == SlotKind::Mutex && s.ownerPid == pid && s.ownerTid == tid) {
      s.ownerPid = 0;
      s.ownerTid = 0;
      s.recursion = 0;
      s.abandoned = 1;
      any = true;
    }
  }
  if (any) Wake();
}

// ---------------------------------------------------------------------------------------------
// Objects

SlotObject::SlotObject(ObjectKind kind, std::shared_ptr<Segment> segment, std::uint32_t index)
    : kind_(kind), segment_(std::move(segment)), index_(index) {
  // The caller holds a reference, so the slot keeps its serial; no lock needed.
  serial_ = __atomic_load_n(&slot().serial, __ATOMIC_RELAXED);
}

// Takes the table lock itself, and that mutex is not created recursive, so a thread that already
// holds the lock must not destroy a SlotObject.
SlotObject::~SlotObject() {
  TableLock lock(*segment_);
  // At exit the process's references may have been dropped already and the slot reused.
  if (slot().serial == serial_) segment_->Release(index_);
}

bool NormalizeName(const WCHAR* name, std::u16string& out) {
  // Only ASCII A to Z are folded when matching the prefix; the rest of the name keeps its case,
  // and Find compares it exactly. For example, GLOBAL\Foo gives Foo, and Session\1\x fails with
  // ERROR_PATH_NOT_FOUND.
  std::u16string_view view(name, Length(name));
  auto stripPrefix = [&](std::u16string_view prefix) {
    if (view.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
      char16_t c = view[i];
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
      if (c != prefix[i]) return false;
    }
    view.remove_prefix(prefix.size());
    return true;
  };
  // Only one prefix is removed: Global\Local\x still holds a backslash after stripping and fails.
  if (!stripPrefix(u"global\\")) stripPrefix(u"local\\");
  if (view.find(u'\\') != std::u16string_view::npos) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  if (view.size() > kMaxNameLength) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  out.assign(view);
  return true;
}

std::shared_ptr<SlotObject> CreateObjectImpl(SlotKind kind, ObjectKind objectKind,
                                             const WCHAR* name, void (*init)(Slot&, void*),
                                             void* context, bool* existed) {
  std::u16string normalized;
  // A null or empty name means an unnamed object, which skips the lookup and always gets a new
  // slot.
  if (name && *name && !NormalizeName(name, normalized)) return nullptr;
  auto segment = Segment::Current();
  TableLock lock(*segment);
  if (!normalized.empty()) {
    // Sweeping first frees a name held only by dead processes, so that name is created anew
    // instead of reopened.
    segment->SweepDeadHolders();
    SlotKind found{};
    int index = segment->Find(&found, normalized);
    if (index >= 0) {
      // All kinds share one namespace: creating an event under the name of an existing mutex fails
      // with ERROR_INVALID_HANDLE.
      if (found != kind) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
      }
      segment->AddRef(static_cast<std::uint32_t>(index));
      // The reference just added keeps the slot alive, so the SlotObject is built without the
      // lock.
      lock.Unlock();
      if (existed) *existed = true;
      auto object = std::make_shared<SlotObject>(objectKind, segment, static_cast<std::uint32_t>(index));
      SetLastError(ERROR_ALREADY_EXISTS);
      return object;
    }
  }
  int index = segment->Allocate(kind, normalized);
  if (index < 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // init runs under the lock, so no other process can find the named slot half-filled.
  init(segment->table().slots[index], context);
  lock.Unlock();
  if (existed) *existed = false;
  auto object = std::make_shared<SlotObject>(objectKind, segment, static_cast<std::uint32_t>(index));
  SetLastError(ERROR_SUCCESS);
  return object;
}

std::shared_ptr<SlotObject> OpenObject(SlotKind kind, ObjectKind objectKind, const WCHAR* name) {
  // Unlike creation, opening needs a name that is non-empty once its prefix is stripped.
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::u16string normalized;
  if (!NormalizeName(name, normalized)) return nullptr;
  if (normalized.empty()) {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  auto segment = Segment::Current();
  TableLock lock(*segment);
  segment->SweepDeadHolders();
  SlotKind found{};
  int index = segment->Find(&found, normalized);
  if (index < 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  if (found != kind) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  segment->AddRef(static_cast<std::uint32_t>(index));
  lock.Unlock();
  return std::make_shared<SlotObject>(objectKind, segment, static_cast<std::uint32_t>(index));
}

std::shared_ptr<SlotObject> LookupWaitable(HANDLE handle, bool* pseudo) {
  *pseudo = false;
  const auto value = reinterpret_cast<LONG_PTR>(handle);
  // -1 and -2 are the current process and current thread pseudo handles. They have no slot, so the
  // caller deals with them.
  if (value == -1 || value == -2) {
    *pseudo = true;
    return nullptr;
  }
  auto object = LookupHandle(handle);
  if (!object) return nullptr;
  switch (object->Kind()) {
    case ObjectKind::Event:
    case ObjectKind::Mutex:
    case ObjectKind::Semaphore:
    case ObjectKind::Thread:
    case ObjectKind::Process:
      // The cast gives nullptr for an object that is not a SlotObject.
      return std::dynamic_pointer_cast<SlotObject>(object);
    default:
      // Handles of any other kind yield nullptr.
      return nullptr;
  }
}

// ---------------------------------------------------------------------------------------------
// Waits

bool RefreshEnded(Slot& s, bool* poll) {
  // exited never goes back to 0, so once it is set, exitCode is final.
  if (s.exited) return true;
  // Whoever reaps the process (or, for a thread, its own process) records the end and wakes
  // the waiters.
  if (s.reaperPid != 0 && ProcessAlive(s.reaperPid, s.reaperStart)) return false;
  // A live reaper is relied on to record the end and wake waiters, so poll stays unset and the
  // wait sleeps until it is woken.
  if (!ProcessAlive(s.pid, s.pidStart)) {
    // Only a parent learns how its child ended; others know the code it was terminated with
    // or the one it reported through ExitProcess.
    s.exited = 1;
    // For example, a process terminated with code 5 reports 5 even if it also called
    // ExitProcess(3); one that only reported 3 gives 3; one that did neither gives 0.
    s.exitCode = s.terminateRequested ? s.terminateCode : s.exitReported ? s.reportedExitCode : 0;
    return true;
  }
  // Without a live reaper, nothing wakes the waiters when this process dies, so the wait must
  // poll.
  if (poll) *poll = true;
  return false;
}

namespace {

enum class Readiness { NotReady, Ready, Abandoned };

// Per object of one wait: the event's pulseCount when the wait began, and whether a pulse
// satisfied the wait.
struct WaitState {
  std::uint32_t pulseSeen = 0;
  bool pulsed = false;
};

// With the lock held: whether the wait on one slot could be satisfied now. Sets `poll` when
// only a look at the host (a dead owner, an unreaped process) can change the answer.
Readiness Examine(Slot& s, WaitState& state, const ProcessIdentity& self, std::int32_t tid, bool& poll) {
  switch (s.kind) {
    case SlotKind::Event:
      if (s.signaled) return Readiness::Ready;
      // A pulseCount that has changed since the wait began counts as a signal, even though
      // signaled is 0 again.
      if (s.pulseCount != state.pulseSeen) {
        state.pulsed = true;
        return Readiness::Ready;
      }
      return Readiness::NotReady;
    case SlotKind::Mutex:
      // A free mutex left by a dead owner reports Abandoned until someone acquires it.
      if (s.ownerPid == 0) return s.abandoned ? Readiness::Abandoned : Readiness::Ready;
      // The owning thread may enter again; Acquire raises recursion.
      if (s.ownerPid == self.pid && s.ownerTid == tid) return Readiness::Ready;
      // A dead owner thread is found only here, so the wait polls every kLivenessPollMs while the
      // owner lives.
      if (!ThreadAlive(s.ownerPid, s.ownerTid, s.ownerStart)) {
        s.ownerPid = 0;
        s.ownerTid = 0;
        s.recursion = 0;
        s.abandoned = 1;
        return Readiness::Abandoned;
      }
      poll = true;
      return Readiness::NotReady;
    case SlotKind::Semaphore:
      return s.count > 0 ? Readiness::Ready : Readiness::NotReady;
    case SlotKind::Thread:
    case SlotKind::Process:
      if (RefreshEnded(s, &poll)) return Readiness::Ready;
      return Readiness::NotReady;
    // Mappings and free slots never become ready.
    default:
      return Readiness::NotReady;
  }
}

void Acquire(Slot& s, WaitState& state, const ProcessIdentity& self, std::int32_t tid) {
  switch (s.kind) {
    case SlotKind::Event:
      // An auto-reset event is consumed by the one waiter that acquires it; a manual-reset event
      // stays signaled for all waiters.
      if (!s.manualReset) s.signaled = 0;
      break;
    case SlotKind::Mutex:
      s.ownerPid = self.pid;
      s.ownerTid = tid;
      s.ownerStart = self.start;
      ++s.recursion;
      // abandoned is cleared, so only the first waiter after the owner's death sees
      // WAIT_ABANDONED.
      s.abandoned = 0;
      break;
    case SlotKind::Semaphore:
      --s.count;
      break;
    default:
      break;
  }
}

}  // namespace

// Returns WAIT_OBJECT_0 + i, WAIT_ABANDONED_0 + i, WAIT_TIMEOUT or WAIT_FAILED. objects must not
// be empty, since front() is read first.
DWORD WaitForObjects(const std::vector<std::shared_ptr<SlotObject>>& objects, bool waitAll,
                     DWORD layerMilliseconds) {
  // Time-outs count in real milliseconds: with scale 10, a wait of 1000 layer ms lasts 100 ms.
  const DWORD milliseconds = RealMs(layerMilliseconds);
  Segment& segment = objects.front()->segment();
  for (const auto& o : objects)
    if (&o->segment() != &segment) {
      // Objects of two state roots cannot be waited on together.
      SetLastError(ERROR_INVALID_PARAMETER);
      return WAIT_FAILED;
    }
  const ProcessIdentity self = Self();
  const std::int32_t tid = CurrentTid();
  const std::uint64_t start = NowMs();
  std::vector<WaitState> states(objects.size());
  std::vector<Readiness> ready(objects.size());

  TableLock lock(segment);
  // Each event records the pulseCount seen at the start and counts this thread among its waiters;
  // finish undoes that count on every return path.
  for (std::size_t i = 0; i < objects.size(); ++i) {
    Slot& s = objects[i]->slot();
    if (s.kind == SlotKind::Event) {
      states[i].pulseSeen = s.pulseCount;
      ++s.waiters;
    }
  }
  auto finish = [&](DWORD result) {
    for (std::size_t i = 0; i < objects.size(); ++i) {
      Slot& s = objects[i]->slot();
      if (s.kind == SlotKind::Event && s.waiters) --s.waiters;
    }
    return result;
  };

  for (;;) {
    bool poll = false;
    std::size_t readyCount = 0;
    for (std::size_t i = 0; i < objects.size(); ++i) {
      ready[i] = Examine(objects[i]->slot(), states[i], self, tid, poll);
      if (ready[i] == Readiness::NotReady) continue;
      ++readyCount;
      // Wait-any takes the lowest-indexed ready object and acquires only that one.
      if (!waitAll) {
        Acquire(objects[i]->slot(), states[i], self, tid);
        return finish((ready[i] == Readiness::Abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + static_cast<DWORD>(i));
      }
    }
    // Wait-all acquires only when every object is ready in the same look under the lock, so it
    // never holds part of the set while sleeping.
    if (waitAll && readyCount == objects.size()) {
      DWORD result = WAIT_OBJECT_0;
      for (std::size_t i = 0; i < objects.size(); ++i) {
        Acquire(objects[i]->slot(), states[i], self, tid);
        // For example, with objects 0 and 2 abandoned the result is WAIT_ABANDONED_0 + 0, although
        // every object is acquired.
        if (ready[i] == Readiness::Abandoned && result == WAIT_OBJECT_0) result = WAIT_ABANDONED_0 + static_cast<DWORD>(i);
      }
      return finish(result);
    }
    // Even without a needed poll, the wait looks again at least every 60 seconds.
    std::uint32_t slice = poll ? kLivenessPollMs : 60000;
    if (milliseconds != INFINITE) {
      const std::uint64_t elapsed = NowMs() - start;
      // A zero time-out examines the objects once and returns WAIT_TIMEOUT here without sleeping.
      if (elapsed >= milliseconds) return finish(WAIT_TIMEOUT);
      const std::uint64_t left = milliseconds - elapsed;
      if (left < slice) slice = static_cast<std::uint32_t>(left);
    }
    // Every wake-up, time-out or spurious return leads back to a full re-examination of all
    // objects.
    segment.Sleep(lock, slice);
  }
}

}  // namespace winlayer::kernel
