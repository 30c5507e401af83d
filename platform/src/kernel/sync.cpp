// Events, mutexes, semaphores and the wait functions.
#include <exception>
#include <vector>

#include <win/kernel.h>

#include "kernel/objects.h"

using winlayer::ObjectKind;
using winlayer::kernel::CreateObject;
using winlayer::kernel::OpenObject;
using winlayer::kernel::Slot;
using winlayer::kernel::SlotKind;
using winlayer::kernel::SlotObject;
using winlayer::kernel::TableLock;

namespace {

// Wraps a freshly created or opened object in a handle; a null object means CreateObject or
// OpenObject failed, so null is returned and the error they set is left as it is.
HANDLE Insert(std::shared_ptr<SlotObject> object) {
  if (!object) return nullptr;
  DWORD error = GetLastError();  // keeps ERROR_ALREADY_EXISTS for the caller
  HANDLE handle = winlayer::InsertHandle(std::move(object));
  SetLastError(error);
  return handle;
}

// Yields the object only when the handle names a SlotObject of the requested kind, so a stale
// handle, a non-slot object or, for example, a mutex handle passed to SetEvent all fail alike with
// ERROR_INVALID_HANDLE.
std::shared_ptr<SlotObject> Lookup(HANDLE handle, ObjectKind kind) {
  auto object = std::dynamic_pointer_cast<SlotObject>(winlayer::LookupHandle(handle));
  if (!object || object->Kind() != kind) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return object;
}

// Runs body and turns any C++ exception into the given failure value, so that none escapes through
// the extern "C" functions; allocation failure becomes ERROR_NOT_ENOUGH_MEMORY and anything else
// ERROR_GEN_FAILURE.
template <class F>
auto Guarded(F&& body, decltype(body()) failure) -> decltype(body()) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  } catch (...) {
    SetLastError(ERROR_GEN_FAILURE);
  }
  return failure;
}

}  // namespace

extern "C" {

HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName) {
  return Guarded([&]() -> HANDLE {
    // The initializer stores both flags as exactly 0 or 1, whatever nonzero BOOL the caller
    // passed.
    return Insert(CreateObject(SlotKind::Event, ObjectKind::Event, lpName, [&](Slot& s) {
      s.manualReset = bManualReset ? 1 : 0;
      s.signaled = bInitialState ? 1 : 0;
    }));
  }, nullptr);
}

HANDLE WINAPI OpenEventW(DWORD, BOOL, LPCWSTR lpName) {
  return Guarded([&]() -> HANDLE { return Insert(OpenObject(SlotKind::Event, ObjectKind::Event, lpName)); },
                 nullptr);
}

// Operation 0 sets, 1 resets and any other value pulses; every branch runs under the segment's
// table lock and then wakes the segment's waiters so they re-check their slots.
static BOOL ChangeEvent(HANDLE hEvent, int operation) {
  return Guarded([&]() -> BOOL {
    auto object = Lookup(hEvent, ObjectKind::Event);
    if (!object) return FALSE;
    TableLock lock(object->segment());
    Slot& s = object->slot();
    switch (operation) {
      case 0:
        s.signaled = 1;
        break;
      case 1:
        s.signaled = 0;
        break;
      default:
        // A pulse frees the threads that wait right now: all of them for a manual-reset
        // event, one for an auto-reset event, and leaves the event reset.
        if (s.manualReset) {
          // The counter is the only lasting trace of a manual-reset pulse, because signaled is
          // cleared again in the same locked step.
          ++s.pulseCount;
          s.signaled = 0;
        } else {
          // With no thread counted as waiting, an auto-reset pulse changes nothing and the event
          // ends up reset.
          s.signaled = s.waiters ? 1 : 0;
        }
        break;
    }
    // The wake also follows a reset, which no waiter can use, but it keeps every change on one
    // path.
    object->segment().Wake();
    return TRUE;
  }, FALSE);
}

// These operation codes must match the cases in ChangeEvent's switch.
BOOL WINAPI SetEvent(HANDLE hEvent) { return ChangeEvent(hEvent, 0); }
BOOL WINAPI ResetEvent(HANDLE hEvent) { return ChangeEvent(hEvent, 1); }
BOOL WINAPI PulseEvent(HANDLE hEvent) { return ChangeEvent(hEvent, 2); }

HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL bInitialOwner, LPCWSTR lpName) {
  return Guarded([&]() -> HANDLE {
    // Ownership is recorded as the process id, the process start value and the thread id;
    // ReleaseMutex compares only the pid and tid.
    const auto self = winlayer::kernel::Self();
    const auto tid = winlayer::kernel::CurrentTid();
    // Initial ownership goes only to the creator; opening an existing mutex ignores it.
    return Insert(CreateObject(SlotKind::Mutex, ObjectKind::Mutex, lpName, [&](Slot& s) {
      if (bInitialOwner) {
        s.ownerPid = self.pid;
        s.ownerTid = tid;
        s.ownerStart = self.start;
        s.recursion = 1;
      }
    }));
  }, nullptr);
}

HANDLE WINAPI OpenMutexW(DWORD, BOOL, LPCWSTR lpName) {
  return Guarded([&]() -> HANDLE { return Insert(OpenObject(SlotKind::Mutex, ObjectKind::Mutex, lpName)); },
                 nullptr);
}

BOOL WINAPI ReleaseMutex(HANDLE hMutex) {
  return Guarded([&]() -> BOOL {
    auto object = Lookup(hMutex, ObjectKind::Mutex);
    if (!object) return FALSE;
    const auto self = winlayer::kernel::Self();
    TableLock lock(object->segment());
    Slot& s = object->slot();
    // A recursion count of 0 means the mutex is unowned, so releasing a free mutex also fails with
    // ERROR_NOT_OWNER.
    if (s.ownerPid != self.pid || s.ownerTid != winlayer::kernel::CurrentTid() || s.recursion == 0) {
      SetLastError(ERROR_NOT_OWNER);
      return FALSE;
    }
    // Releases must match acquisitions one for one: at recursion 2 the first release leaves 1 and
    // keeps the owner, and only the last one clears the owner and wakes waiters.
    if (--s.recursion == 0) {
      s.ownerPid = 0;
      s.ownerTid = 0;
      s.ownerStart = 0;
      object->segment().Wake();
    }
    return TRUE;
  }, FALSE);
}

HANDLE WINAPI CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG lInitialCount, LONG lMaximumCount, LPCWSTR lpName) {
  // Checked before any object exists: the maximum must be positive and 0 <= initial <= maximum, so
  // (initial 5, maximum 3) fails.
  if (lMaximumCount <= 0 || lInitialCount < 0 || lInitialCount > lMaximumCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return Guarded([&]() -> HANDLE {
    return Insert(CreateObject(SlotKind::Semaphore, ObjectKind::Semaphore, lpName, [&](Slot& s) {
      s.count = lInitialCount;
      s.maximum = lMaximumCount;
    }));
  }, nullptr);
}

HANDLE WINAPI OpenSemaphoreW(DWORD, BOOL, LPCWSTR lpName) {
  return Guarded(
      [&]() -> HANDLE { return Insert(OpenObject(SlotKind::Semaphore, ObjectKind::Semaphore, lpName)); }, nullptr);
}

BOOL WINAPI ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LPLONG lpPreviousCount) {
  return Guarded([&]() -> BOOL {
    auto object = Lookup(hSemaphore, ObjectKind::Semaphore);
    if (!object) return FALSE;
    // A bad handle is reported before a bad count, because the lookup comes first.
    if (lReleaseCount <= 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    TableLock lock(object->segment());
    Slot& s = object->slot();
    // Compared against the room left rather than by adding count and release: with maximum 10 and
    // count 8, a release of 2 succeeds, while 3 fails and leaves the count at 8.
    if (lReleaseCount > s.maximum - s.count) {
      SetLastError(ERROR_TOO_MANY_POSTS);
      return FALSE;
    }
    if (lpPreviousCount) *lpPreviousCount = s.count;
    s.count += lReleaseCount;
    object->segment().Wake();
    return TRUE;
  }, FALSE);
}

DWORD WINAPI WaitForMultipleObjectsEx(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll,
                                      DWORD dwMilliseconds, BOOL) {
  // An empty or null array, or more than MAXIMUM_WAIT_OBJECTS handles, fails before any handle is
  // looked up.
  if (nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS || !lpHandles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  return Guarded([&]() -> DWORD {
    std::vector<std::shared_ptr<SlotObject>> objects;
    objects.reserve(nCount);
    bool anyPseudo = false;
    for (DWORD i = 0; i < nCount; ++i) {
      bool pseudo = false;
      // LookupWaitable flags pseudo handles and gives no object for them; they are skipped rather
      // than waited on.
      auto object = winlayer::kernel::LookupWaitable(lpHandles[i], &pseudo);
      if (pseudo) {
        // The calling thread and process never end while they wait.
        anyPseudo = true;
        continue;
      }
      if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
      }
      // For wait-all, the same slot given twice, even through two different handles, is rejected;
      // objects are compared by segment and slot index, not by handle value.
      if (bWaitAll)
        for (const auto& other : objects)
          if (&other->segment() == &object->segment() && other->index() == object->index()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return WAIT_FAILED;
          }
      objects.push_back(std::move(object));
    }
    // With nothing real left to wait on, or a wait-all that includes a thread or process that
    // cannot end, no wait can succeed, so the call just sleeps out the timeout, or forever on
    // INFINITE.
    if (objects.empty() || (anyPseudo && bWaitAll)) {
      if (dwMilliseconds == INFINITE) {
        for (;;) Sleep(INFINITE);
      }
      Sleep(dwMilliseconds);
      return WAIT_TIMEOUT;
    }
    DWORD result = winlayer::kernel::WaitForObjects(objects, bWaitAll != FALSE, dwMilliseconds);
    // Example: handles {A, -2, B} with B signaled give WAIT_OBJECT_0 + 1 from the compacted list;
    // the loop skips index 1 and returns WAIT_OBJECT_0 + 2.
    if (anyPseudo && !bWaitAll && result != WAIT_TIMEOUT && result != WAIT_FAILED) {
      // Indices count the pseudo handles that were left out.
      DWORD base = result >= WAIT_ABANDONED_0 ? WAIT_ABANDONED_0 : WAIT_OBJECT_0;
      DWORD target = result - base;
      DWORD seen = 0;
      for (DWORD i = 0; i < nCount; ++i) {
        bool pseudo = false;
        auto value = reinterpret_cast<LONG_PTR>(lpHandles[i]);
        // Pseudo status is recomputed from the raw values -1 and -2 here instead of calling
        // LookupWaitable again.
        pseudo = value == -1 || value == -2;
        if (pseudo) continue;
        if (seen++ == target) return base + i;
      }
    }
    return result;
  }, WAIT_FAILED);
}

DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds) {
  return WaitForMultipleObjectsEx(nCount, lpHandles, bWaitAll, dwMilliseconds, FALSE);
}

// Single waits use the multiple path with one handle and wait-any, so the pseudo-handle and
// timeout rules above apply; the alertable flag is passed on, but that function does not use it.
DWORD WINAPI WaitForSingleObjectEx(HANDLE hHandle, DWORD dwMilliseconds, BOOL bAlertable) {
  return WaitForMultipleObjectsEx(1, &hHandle, FALSE, dwMilliseconds, bAlertable);
}

DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  return WaitForMultipleObjectsEx(1, &hHandle, FALSE, dwMilliseconds, FALSE);
}

}  // extern "C"
