// The machine-wide table of kernel objects that every process of one state root shares, and
// the wait machinery over it.
//
// The table lives in a file under the state root, mapped shared by every process that uses
// the layer. One robust process-shared mutex guards it; a futex word is bumped on every state
// change so that waiters in any process wake up and look again. Every waitable object
// (events, mutexes, semaphores, threads, processes) and every file mapping has a slot there,
// named or not, so that one wait can mix them. A slot lives while some process holds a
// reference to it; references are counted per process, so that the references of a process
// that died are swept instead of keeping its objects forever.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <win/types.h>

#include "base/handles.h"

namespace winlayer::kernel {

enum class SlotKind : std::uint32_t { Free = 0, Event, Mutex, Semaphore, Mapping, Thread, Process };

// Object names, without their namespace prefix, are at most this long (as on Windows).
inline constexpr std::size_t kMaxNameLength = MAX_PATH;
// Enough slots for every object that the programs of one machine keep open at once.
inline constexpr std::uint32_t kSlotCount = 16384;
// One holder entry per (object, process) pair.
inline constexpr std::uint32_t kHolderCount = 65536;

struct Slot {
  SlotKind kind;
  std::uint32_t refs;       // references of every process together
  std::uint64_t serial;     // distinguishes successive objects in one slot
  std::uint32_t nameHash;   // 0 for an unnamed object
  std::uint32_t nameLength;
  char16_t name[kMaxNameLength];
  // Event.
  std::uint32_t manualReset;
  std::uint32_t signaled;
  std::uint32_t pulseCount;  // bumped by PulseEvent on a manual-reset event
  std::uint32_t waiters;
  // Mutex: owner thread, its process and how often it entered.
  std::int32_t ownerPid;
  std::int32_t ownerTid;
  std::uint64_t ownerStart;
  std::uint32_t recursion;
  std::uint32_t abandoned;
  // Semaphore.
  std::int32_t count;
  std::int32_t maximum;
  // Thread and process: the thread or process, whoever reaps it, and how it ended.
  std::int32_t pid;
  std::int32_t tid;
  std::uint64_t pidStart;
  std::int32_t reaperPid;
  std::uint32_t exited;
  std::uint64_t reaperStart;
  std::uint32_t exitCode;
  std::uint32_t terminateRequested;
  std::uint32_t terminateCode;
  // The whole 32-bit code the process passed to ExitProcess; the host keeps only 8 bits of it.
  std::uint32_t exitReported;
  std::uint32_t reportedExitCode;
  // Mapping.
  std::uint32_t protect;
  std::uint64_t size;
};

struct Holder {
  std::uint32_t slot;  // slot index + 1; 0 for a free entry
  std::uint32_t count;
  std::int32_t pid;
  std::uint32_t unused;
  std::uint64_t pidStart;
};

struct Table {
  std::uint64_t magic;
  std::uint32_t version;
  std::uint32_t wakeWord;  // futex: bumped on every state change
  std::uint32_t sleepers;  // waiters asleep on wakeWord
  std::uint32_t unused;
  char bootId[40];
  pthread_mutex_t lock;
  std::uint64_t nextSerial;
  std::uint32_t slotHigh;    // slots at or above this index have never been used
  std::uint32_t holderHigh;  // the same for holders
  Slot slots[kSlotCount];
  Holder holders[kHolderCount];
};

// A process as the table knows it: its id and its start time, so that a reused id does not
// pass for the process that died.
struct ProcessIdentity {
  std::int32_t pid = 0;
  std::uint64_t start = 0;
};
ProcessIdentity Self();
// Start time of a process, 0 when it does not exist (or is a zombie).
std::uint64_t ProcessStartTime(std::int32_t pid);
bool ProcessAlive(std::int32_t pid, std::uint64_t start);
std::int32_t CurrentTid();

class Segment;

// Holds the table lock; survives the death of a previous holder.
class TableLock {
 public:
  explicit TableLock(Segment& segment);
  ~TableLock();
  TableLock(const TableLock&) = delete;
  TableLock& operator=(const TableLock&) = delete;
  void Unlock();
  void Relock();

 private:
  Segment& segment_;
  bool held_ = false;
};

class Segment {
 public:
  // The segment of the current state root.
  static std::shared_ptr<Segment> Current();
  ~Segment();

  Table& table() { return *table_; }
  const std::string& rootHash() const { return rootHash_; }
  // Name of the shared memory that backs a mapping slot.
  std::string MappingName(std::uint64_t serial) const;

  // With the lock held: wakes every waiter of every process.
  void Wake();
  // With the lock held: releases it, sleeps until a wake or the time-out, and retakes it.
  void Sleep(TableLock& lock, std::uint32_t milliseconds);

  // With the lock held. Named lookups skip the namespace prefix.
  int Find(SlotKind* kindOut, std::u16string_view name);
  // A fresh slot with one reference of this process, or -1 when the table is full.
  int Allocate(SlotKind kind, std::u16string_view name);
  void AddRef(std::uint32_t index);
  void Release(std::uint32_t index);
  // Drops every reference of processes that no longer run.
  void SweepDeadHolders();
  // Drops every reference of this process: at its exit.
  void ReleaseAllOfSelf();
  // Marks the mutexes that a thread holds as abandoned: at its exit.
  void AbandonMutexesOf(std::int32_t pid, std::int32_t tid);

 private:
  Segment() = default;
  void FreeSlot(std::uint32_t index);
  static std::shared_ptr<Segment> Open(const std::string& root);

  Table* table_ = nullptr;
  std::size_t mappedSize_ = 0;
  std::string rootHash_;
};

// A process's reference to one slot: what a handle stands for.
class SlotObject : public KernelObject {
 public:
  SlotObject(ObjectKind kind, std::shared_ptr<Segment> segment, std::uint32_t index);
  ~SlotObject() override;
  ObjectKind Kind() const override { return kind_; }

  Segment& segment() const { return *segment_; }
  const std::shared_ptr<Segment>& segmentPtr() const { return segment_; }
  std::uint32_t index() const { return index_; }
  // Only with the segment lock held.
  Slot& slot() const { return segment_->table().slots[index_]; }

 private:
  ObjectKind kind_;
  std::shared_ptr<Segment> segment_;
  std::uint32_t index_;
  std::uint64_t serial_ = 0;
};

// Strips "Global\" or "Local\" (one namespace for both: the layer has one session). Returns
// false with a last error for a name that is too long or names another namespace.
bool NormalizeName(const WCHAR* name, std::u16string& out);

// Creates a named or unnamed slot, or opens the named one that exists (sets
// ERROR_ALREADY_EXISTS then, else clears the last error). `init` fills a new slot, with the
// lock held. Returns nullptr with a last error on failure.
template <class Init>
std::shared_ptr<SlotObject> CreateObject(SlotKind kind, ObjectKind objectKind, const WCHAR* name,
                                         Init&& init, bool* existed = nullptr);
std::shared_ptr<SlotObject> OpenObject(SlotKind kind, ObjectKind objectKind, const WCHAR* name);

// The waitable object behind a handle (events, mutexes, semaphores, threads, processes), or
// nullptr. Pseudo handles of the current thread and process give `*pseudo` true.
std::shared_ptr<SlotObject> LookupWaitable(HANDLE handle, bool* pseudo);

// With the lock held: whether the thread or process of a slot has ended, finding out for a
// process that nobody reaps. Sets `*poll` when only a later look can tell.
bool RefreshEnded(Slot& slot, bool* poll);

DWORD WaitForObjects(const std::vector<std::shared_ptr<SlotObject>>& objects, bool waitAll,
                     DWORD milliseconds);

// Monotonic milliseconds.
std::uint64_t NowMs();

// Tests run the product's long waits quickly: WINLAYER_TIME_SCALE=N makes Sleep, wait time-outs
// and the tick count run N times faster (1 to kMaxTimeScale; anything else is 1). Child processes
// inherit it through their environment.
inline constexpr std::uint32_t kMaxTimeScale = 100000;
std::uint32_t TimeScale();
// A time-out in layer milliseconds as real milliseconds (INFINITE stays; a non-zero one stays
// non-zero so that a short wait still waits).
std::uint32_t RealMs(std::uint32_t layerMs);

// Implementation of CreateObject.
std::shared_ptr<SlotObject> CreateObjectImpl(SlotKind kind, ObjectKind objectKind,
                                             const WCHAR* name, void (*init)(Slot&, void*),
                                             void* context, bool* existed);

template <class Init>
std::shared_ptr<SlotObject> CreateObject(SlotKind kind, ObjectKind objectKind, const WCHAR* name,
                                         Init&& init, bool* existed) {
  auto thunk = [](Slot& slot, void* context) { (*static_cast<Init*>(context))(slot); };
  return CreateObjectImpl(kind, objectKind, name, thunk, &init, existed);
}

}  // namespace winlayer::kernel
