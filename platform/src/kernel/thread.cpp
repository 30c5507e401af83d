// Threads of this process, critical sections, thread-local storage and time.
#include <limits.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include <win/kernel.h>

#include "kernel/objects.h"
#include "module/modules.h"

using winlayer::ObjectKind;
using winlayer::kernel::Slot;
using winlayer::kernel::SlotKind;
using winlayer::kernel::SlotObject;
using winlayer::kernel::TableLock;

namespace {

// GetThreadId and GetExitCodeThread test for this exact value instead of looking it up in the
// handle table.
const HANDLE kCurrentThread = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2));

// What the creator and the new thread share until the thread runs.
struct ThreadStart {
  LPTHREAD_START_ROUTINE routine = nullptr;
  LPVOID parameter = nullptr;
  std::shared_ptr<SlotObject> object;  // the thread's own reference while it runs
  // lock and changed guard started, suspendCount and tid, which the creator, the new thread and
  // ResumeThread all touch.
  std::mutex lock;
  std::condition_variable changed;
  // Set by the new thread once tid is filled in; CreateThread blocks until then.
  bool started = false;
  // Nonzero holds the new thread before its routine runs; CREATE_SUSPENDED starts it at 1 and
  // ResumeThread counts it down.
  DWORD suspendCount = 0;
  std::int32_t tid = 0;
};

// The object behind the handle CreateThread returns; unlike the plain SlotObject that the running
// thread holds, it keeps the ThreadStart so ResumeThread can reach the suspend count.
class ThreadObject : public SlotObject {
 public:
  ThreadObject(std::shared_ptr<winlayer::kernel::Segment> segment, std::uint32_t index,
               std::shared_ptr<ThreadStart> start)
      : SlotObject(ObjectKind::Thread, std::move(segment), index), start_(std::move(start)) {}
  const std::shared_ptr<ThreadStart>& start() const { return start_; }

 private:
  std::shared_ptr<ThreadStart> start_;
};

// Set by the routine's return or by ExitThread; ThreadEnd's destructor copies it into the slot.
thread_local DWORD t_exitCode = 0;

// Marks the thread ended, also when it leaves through ExitThread's unwinding.
struct ThreadEnd {
  std::shared_ptr<SlotObject> object;
  // Order: detach notifications first, then, under the table lock, the exit code, the exited flag,
  // the abandonment of any mutex this thread still owns, and a wake so waits on the thread or on
  // those mutexes re-check.
  ~ThreadEnd() {
    winlayer::NotifyThreadDetach();
    const auto self = winlayer::kernel::Self();
    TableLock lock(object->segment());
    Slot& s = object->slot();
    s.exitCode = t_exitCode;
    s.exited = 1;
    object->segment().AbandonMutexesOf(self.pid, winlayer::kernel::CurrentTid());
    object->segment().Wake();
  }
};

void* ThreadMain(void* argument) {
  auto* holder = static_cast<std::shared_ptr<ThreadStart>*>(argument);
  // Takes over the reference in the heap box CreateThread passed, then frees the box; the
  // ThreadStart lives on through owned.
  std::shared_ptr<ThreadStart> owned = std::move(*holder);
  delete holder;
  // Built before anything else, so its destructor runs on every way out from here on.
  ThreadEnd end{std::move(owned->object)};
  LPTHREAD_START_ROUTINE routine = owned->routine;
  LPVOID parameter = owned->parameter;
  {
    const std::int32_t tid = winlayer::kernel::CurrentTid();
    {
      TableLock lock(end.object->segment());
      // Written into the shared slot, where GetThreadId reads it under the same lock.
      end.object->slot().tid = tid;
    }
    std::unique_lock guard(owned->lock);
    owned->tid = tid;
    owned->started = true;
    owned->changed.notify_all();
    // A suspended thread parks here until ResumeThread brings suspendCount to 0; started is
    // already set, so CreateThread returns even while the thread stays held.
    owned->changed.wait(guard, [&] { return owned->suspendCount == 0; });
  }
  // Drops this thread's ThreadStart reference before the routine runs; the handle's ThreadObject
  // may still hold one.
  owned.reset();
  winlayer::NotifyThreadAttach();
  t_exitCode = routine(parameter);
  return nullptr;
}

// FUTEX_WAIT returns at once if the word no longer equals expected, so a wake between the caller's
// check and the sleep is not lost; the private operations match words only within this process.
int FutexWait(LONG* word, LONG expected) {
  return static_cast<int>(syscall(SYS_futex, word, FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0));
}
void FutexWakeOne(LONG* word) { syscall(SYS_futex, word, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0); }

// Thread-local storage: an index is valid from TlsAlloc to TlsFree; a value set under an
// earlier allocation of the same index reads as NULL.
constexpr DWORD kTlsSlots = 1088;
// used marks allocated indexes, and each index's generation goes up on every TlsAlloc and TlsFree.
struct TlsIndexes {
  std::mutex lock;
  std::array<bool, kTlsSlots> used{};
  // Atomic so that TlsSetValue and TlsGetValue can read it without taking the lock.
  std::array<std::atomic<std::uint64_t>, kTlsSlots> generation{};
};
TlsIndexes& Tls() {
  static auto* t = new TlsIndexes;
  return *t;
}
// Each entry pairs a value with the generation current when it was set; the vector grows on demand
// up to the highest index this thread has set.
thread_local std::vector<std::pair<std::uint64_t, void*>> t_tlsValues;

}  // namespace

extern "C" {

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T dwStackSize, LPTHREAD_START_ROUTINE lpStartAddress,
                           LPVOID lpParameter, DWORD dwCreationFlags, LPDWORD lpThreadId) {
  if (!lpStartAddress) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  try {
    const auto self = winlayer::kernel::Self();
    auto segment = winlayer::kernel::Segment::Current();
    int index;
    {
      TableLock lock(*segment);
      // The slot is reserved under the table lock and filled in before the lock is released.
      index = segment->Allocate(SlotKind::Thread, {});
      if (index < 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
      }
      Slot& s = segment->table().slots[index];
      s.pid = self.pid;
      s.pidStart = self.start;
      // This process itself reports how its threads end.
      s.reaperPid = self.pid;
      s.reaperStart = self.start;
      segment->AddRef(static_cast<std::uint32_t>(index));  // the running thread's reference
    }
    auto start = std::make_shared<ThreadStart>();
    auto handleObject = std::make_shared<ThreadObject>(segment, static_cast<std::uint32_t>(index), start);
    // A second object for the same slot, owned by the running thread: ThreadMain moves it into
    // ThreadEnd, while handleObject goes to the caller.
    start->object = std::make_shared<SlotObject>(ObjectKind::Thread, segment, static_cast<std::uint32_t>(index));
    start->routine = lpStartAddress;
    start->parameter = lpParameter;
    start->suspendCount = (dwCreationFlags & CREATE_SUSPENDED) ? 1 : 0;

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // Detached, so nothing joins the thread; its end is seen only through the slot.
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (dwStackSize) {
      const SIZE_T minimum = static_cast<SIZE_T>(PTHREAD_STACK_MIN);
      SIZE_T size = dwStackSize < minimum ? minimum : dwStackSize;
      // Rounds up to a multiple of 64 KiB after raising the size to at least PTHREAD_STACK_MIN:
      // 100000 bytes become 131072.
      size = (size + 0xFFFF) & ~static_cast<SIZE_T>(0xFFFF);
      pthread_attr_setstacksize(&attr, size);
    }
    // The heap box carries one reference across pthread_create; ThreadMain deletes it, or this
    // function does if creation fails.
    auto* argument = new std::shared_ptr<ThreadStart>(start);
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, &ThreadMain, argument);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
      delete argument;
      start->object.reset();
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    std::int32_t tid;
    {
      std::unique_lock guard(start->lock);
      // Waits until the new thread has written its tid, even when it was created suspended, so
      // lpThreadId is valid on return.
      start->changed.wait(guard, [&] { return start->started; });
      tid = start->tid;
    }
    if (lpThreadId) *lpThreadId = static_cast<DWORD>(tid);
    return winlayer::InsertHandle(std::move(handleObject));
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

void WINAPI ExitThread(DWORD dwExitCode) {
  t_exitCode = dwExitCode;
  pthread_exit(nullptr);  // unwinds the thread, so that its end is recorded
}

BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
  if (!lpExitCode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The calling thread is plainly still running, so no lookup is needed.
  if (hThread == kCurrentThread) {
    *lpExitCode = STILL_ACTIVE;
    return TRUE;
  }
  auto object = std::dynamic_pointer_cast<SlotObject>(winlayer::LookupHandle(hThread));
  if (!object || object->Kind() != ObjectKind::Thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  TableLock lock(object->segment());
  const Slot& s = object->slot();
  *lpExitCode = s.exited ? s.exitCode : STILL_ACTIVE;
  return TRUE;
}

DWORD WINAPI ResumeThread(HANDLE hThread) {
  // Only handles returned by CreateThread hold a ThreadObject; any other handle fails here.
  auto thread = std::dynamic_pointer_cast<ThreadObject>(winlayer::LookupHandle(hThread));
  if (!thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return static_cast<DWORD>(-1);
  }
  auto& start = thread->start();
  std::lock_guard guard(start->lock);
  DWORD previous = start->suspendCount;
  // Returns the count before the decrement; at 0 it stays 0, and the thread is woken only on the
  // step from 1 to 0.
  if (previous > 0 && --start->suspendCount == 0) start->changed.notify_all();
  return previous;
}

HANDLE WINAPI GetCurrentThread() { return kCurrentThread; }

DWORD WINAPI GetCurrentThreadId() { return static_cast<DWORD>(winlayer::kernel::CurrentTid()); }

DWORD WINAPI GetThreadId(HANDLE Thread) {
  if (Thread == kCurrentThread) return GetCurrentThreadId();
  auto object = std::dynamic_pointer_cast<SlotObject>(winlayer::LookupHandle(Thread));
  if (!object || object->Kind() != ObjectKind::Thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  TableLock lock(object->segment());
  return static_cast<DWORD>(object->slot().tid);
}

// Critical sections: a futex lock (0 free, 1 held, 2 held with waiters) with an owner and a
// recursion count on top.
void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION cs) { InitializeCriticalSectionAndSpinCount(cs, 0); }

// SpinCount is only stored; the lock paths here never read it.
BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD dwSpinCount) {
  cs->LockWord = 0;
  cs->OwningThread = 0;
  cs->RecursionCount = 0;
  cs->SpinCount = dwSpinCount;
  cs->Reserved = nullptr;
  return TRUE;
}

void WINAPI EnterCriticalSection(LPCRITICAL_SECTION cs) {
  const DWORD tid = GetCurrentThreadId();
  // A relaxed read is enough: a thread can find its own id here only if it stored it itself.
  if (__atomic_load_n(&cs->OwningThread, __ATOMIC_RELAXED) == tid) {
    ++cs->RecursionCount;
    return;
  }
  LONG c = 0;
  // The fast path takes a free lock as 1; otherwise the word is set to 2 and the thread sleeps
  // until an exchange returns 0, and it then holds the lock as 2 so that its own Leave wakes any
  // other waiter.
  if (!__atomic_compare_exchange_n(&cs->LockWord, &c, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) {
    if (c != 2) c = __atomic_exchange_n(&cs->LockWord, 2, __ATOMIC_ACQUIRE);
    while (c != 0) {
      FutexWait(&cs->LockWord, 2);
      c = __atomic_exchange_n(&cs->LockWord, 2, __ATOMIC_ACQUIRE);
    }
  }
  __atomic_store_n(&cs->OwningThread, tid, __ATOMIC_RELAXED);
  cs->RecursionCount = 1;
}

BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION cs) {
  const DWORD tid = GetCurrentThreadId();
  if (__atomic_load_n(&cs->OwningThread, __ATOMIC_RELAXED) == tid) {
    ++cs->RecursionCount;
    return TRUE;
  }
  LONG c = 0;
  if (!__atomic_compare_exchange_n(&cs->LockWord, &c, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) return FALSE;
  __atomic_store_n(&cs->OwningThread, tid, __ATOMIC_RELAXED);
  cs->RecursionCount = 1;
  return TRUE;
}

void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION cs) {
  if (__atomic_load_n(&cs->OwningThread, __ATOMIC_RELAXED) != GetCurrentThreadId()) return;  // not ours
  // An unmatched Leave from a thread that does not own the section is ignored without an error.
  if (--cs->RecursionCount > 0) return;
  __atomic_store_n(&cs->OwningThread, 0, __ATOMIC_RELAXED);
  // Only a word of 2 needs the syscall, and one waiter is woken, which sets 2 again when it takes
  // the lock.
  if (__atomic_exchange_n(&cs->LockWord, 0, __ATOMIC_RELEASE) == 2) FutexWakeOne(&cs->LockWord);
}

void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION cs) {
  cs->LockWord = 0;
  cs->OwningThread = 0;
  cs->RecursionCount = 0;
}

DWORD WINAPI TlsAlloc() {
  auto& t = Tls();
  std::lock_guard guard(t.lock);
  for (DWORD i = 0; i < kTlsSlots; ++i) {
    if (t.used[i]) continue;
    t.used[i] = true;
    // The new generation hides values that any thread set under an earlier allocation of this
    // index.
    t.generation[i].fetch_add(1);
    return i;
  }
  SetLastError(ERROR_NO_MORE_ITEMS);
  return TLS_OUT_OF_INDEXES;
}

BOOL WINAPI TlsFree(DWORD dwTlsIndex) {
  auto& t = Tls();
  std::lock_guard guard(t.lock);
  if (dwTlsIndex >= kTlsSlots || !t.used[dwTlsIndex]) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  t.used[dwTlsIndex] = false;
  // Also bumped on free, so values set under this allocation read as NULL before the index is
  // reused.
  t.generation[dwTlsIndex].fetch_add(1);
  return TRUE;
}

BOOL WINAPI TlsSetValue(DWORD dwTlsIndex, LPVOID lpTlsValue) {
  if (dwTlsIndex >= kTlsSlots) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  try {
    // New entries carry generation 0, while an allocated index always has 1 or more, so they read
    // as NULL.
    if (t_tlsValues.size() <= dwTlsIndex) t_tlsValues.resize(dwTlsIndex + 1);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  t_tlsValues[dwTlsIndex] = {Tls().generation[dwTlsIndex].load(), lpTlsValue};
  return TRUE;
}

LPVOID WINAPI TlsGetValue(DWORD dwTlsIndex) {
  if (dwTlsIndex >= kTlsSlots) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);  // callers tell a stored NULL from a failure this way
  if (t_tlsValues.size() <= dwTlsIndex) return nullptr;
  const auto& [generation, value] = t_tlsValues[dwTlsIndex];
  return generation == Tls().generation[dwTlsIndex].load() ? value : nullptr;
}

void WINAPI Sleep(DWORD dwMilliseconds) {
  if (dwMilliseconds == 0) {
    sched_yield();
    return;
  }
  if (dwMilliseconds == INFINITE) {
    // pause returns only after a signal handler has run, so the loop keeps the thread asleep.
    for (;;) pause();
  }
  // Microseconds, so that a sped-up clock still sleeps a little.
  const std::uint64_t micros = std::uint64_t{dwMilliseconds} * 1000u / winlayer::kernel::TimeScale();
  // With TimeScale 4, 1000 ms become 250000 microseconds; a millisecond count would turn 1 ms at
  // scale 1000 into 0.
  timespec left{static_cast<time_t>(micros / 1000000u), static_cast<long>(micros % 1000000u) * 1000L};
  // nanosleep writes the time left back into left, so an interrupted sleep resumes with the
  // remainder.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// Always returns 0, and the alertable flag is not used.
DWORD WINAPI SleepEx(DWORD dwMilliseconds, BOOL) {
  Sleep(dwMilliseconds);
  return 0;
}

// Scaled by the same factor by which Sleep shortens its waits, so elapsed ticks and sleeps stay
// consistent.
ULONGLONG WINAPI GetTickCount64() { return winlayer::kernel::NowMs() * winlayer::kernel::TimeScale(); }

// Truncated to 32 bits, so the value wraps back to 0 after about 49.7 days of scaled time.
DWORD WINAPI GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount) {
  if (!lpPerformanceCount) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Monotonic nanoseconds, not multiplied by TimeScale, unlike the tick counts.
  lpPerformanceCount->QuadPart = static_cast<LONGLONG>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
  return TRUE;
}

BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency) {
  if (!lpFrequency) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  lpFrequency->QuadPart = 1000000000LL;  // the counter counts nanoseconds
  return TRUE;
}

}  // extern "C"
