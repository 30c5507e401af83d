// Events, mutexes, semaphores, waits and threads within one process.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include <win/windows.h>
#include <winlayer/state_root_test.h>

namespace {

// Replaced by calls that set the last error or fill an out-parameter; a value left unchanged fails
// the following check.
constexpr DWORD kSentinel = 0xdeadbeef;

class KernelTest : public winlayer::testing::StateRootTest {};

// Runs a function on a layer thread and gives its handle.
template <class F>
HANDLE Spawn(F* function) {
  // Only the callable's address goes to the thread, so the callable must outlive the thread. Each
  // caller waits on the thread before leaving scope. A lambda with no captures converts to a
  // thread procedure, and the callable's return value becomes the thread's exit code.
  return CreateThread(nullptr, 0, [](LPVOID p) -> DWORD { return (*static_cast<F*>(p))(); }, function, 0, nullptr);
}

TEST_F(KernelTest, NamedEventCreateOpenAndErrors) {
  SetLastError(kSentinel);
  HANDLE created = CreateEventW(nullptr, TRUE, FALSE, u"Local\\kn-event");
  ASSERT_NE(created, nullptr);
  // A fresh create clears the last error, replacing the sentinel with ERROR_SUCCESS.
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);

  // "Global\" and "Local\" are one namespace; a second create opens the same object.
  HANDLE again = CreateEventW(nullptr, FALSE, TRUE, u"Global\\kn-event");
  // The create flags here (auto reset, initially signaled) are ignored because the object already
  // exists; the creator's manual-reset, unsignaled event is what is returned.
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(WaitForSingleObject(again, 0), WAIT_TIMEOUT);  // the creator's state, not ours
  ASSERT_TRUE(SetEvent(created));
  EXPECT_EQ(WaitForSingleObject(again, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(again, 0), WAIT_OBJECT_0);  // manual reset stays set

  // A name with no prefix reaches the same object. EVENT_MODIFY_STATE is what ResetEvent needs.
  HANDLE opened = OpenEventW(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, u"kn-event");
  ASSERT_NE(opened, nullptr);
  ASSERT_TRUE(ResetEvent(opened));
  EXPECT_EQ(WaitForSingleObject(created, 0), WAIT_TIMEOUT);

  SetLastError(kSentinel);
  EXPECT_EQ(OpenEventW(EVENT_ALL_ACCESS, FALSE, u"kn-missing"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  // A name taken by an object of another kind.
  SetLastError(kSentinel);
  // Even an open attempt by a mutex create fails when an event has the name.
  EXPECT_EQ(CreateMutexW(nullptr, FALSE, u"kn-event"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  // Names the namespace cannot hold.
  const std::u16string tooLong(MAX_PATH + 1, u'n');
  // MAX_PATH + 1 characters is over the limit. A prefix other than "Global\" or "Local\" gives
  // ERROR_PATH_NOT_FOUND.
  SetLastError(kSentinel);
  EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, tooLong.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
  SetLastError(kSentinel);
  EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, u"Session\\kn-event"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

  // The object goes with its last handle.
  CloseHandle(created);
  // After all three handles are closed, the name no longer resolves.
  CloseHandle(again);
  CloseHandle(opened);
  SetLastError(kSentinel);
  EXPECT_EQ(OpenEventW(EVENT_ALL_ACCESS, FALSE, u"kn-event"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(KernelTest, AutoResetEventWakesOneWaitAndPulse) {
  HANDLE e = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);  // consumed

  // A pulse without waiters leaves the event reset.
  ASSERT_TRUE(PulseEvent(e));
  // No waiter was there to free, and the event stays reset.
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);

  // A pulse frees a thread that waits.
  std::atomic<bool> waiting{false};
  // The flag is raised just before waiting, so pulses start only when the waiter is close to
  // blocking.
  auto waiter = [&]() -> DWORD {
    waiting = true;
    return WaitForSingleObject(e, INFINITE);
  };
  HANDLE t = Spawn(&waiter);
  ASSERT_NE(t, nullptr);
  // Pulse until the waiter has been freed: a pulse before it waits is lost by design.
  while (WaitForSingleObject(t, 0) == WAIT_TIMEOUT) {
    // Pulses that arrive too early are simply lost, so retrying every millisecond is harmless.
    if (waiting) PulseEvent(e);
    Sleep(1);
  }
  DWORD code = kSentinel;
  ASSERT_TRUE(GetExitCodeThread(t, &code));
  // The thread's exit code is the result of its wait.
  EXPECT_EQ(code, WAIT_OBJECT_0);
  // The pulse released the waiter and left nothing set for the next wait.
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
  CloseHandle(t);
  CloseHandle(e);
}

TEST_F(KernelTest, ManualResetPulseFreesEveryWaiter) {
  HANDLE e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<int> waiting{0};
  auto waiter = [&]() -> DWORD {
    ++waiting;
    return WaitForSingleObject(e, INFINITE);
  };
  HANDLE threads[] = {Spawn(&waiter), Spawn(&waiter)};
  while (WaitForMultipleObjects(2, threads, TRUE, 0) == WAIT_TIMEOUT) {
    // Pulses begin only after both waiters have counted themselves in. One pulse can free any
    // waiters that are already blocked, and the loop repeats until both threads have exited.
    if (waiting == 2) PulseEvent(e);
    Sleep(1);
  }
  for (HANDLE t : threads) {
    DWORD code = kSentinel;
    GetExitCodeThread(t, &code);
    EXPECT_EQ(code, WAIT_OBJECT_0);
    CloseHandle(t);
  }
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);  // left reset
  CloseHandle(e);
}

TEST_F(KernelTest, MutexOwnershipIsRecursivePerThread) {
  HANDLE m = CreateMutexW(nullptr, TRUE, u"kn-mutex");
  ASSERT_NE(m, nullptr);
  // The owner's entry count becomes 2: one from the create and one from this wait.
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);  // second entry of the owner

  // The codes record what the other thread saw. 1000 + r means it took and released the mutex. A
  // bare WAIT_TIMEOUT means it failed to take the mutex and ReleaseMutex refused with
  // ERROR_NOT_OWNER. 2000 + r is anything else. For example, a free mutex gives 1000 +
  // WAIT_OBJECT_0.
  auto tryTake = [&]() -> DWORD {
    DWORD r = WaitForSingleObject(m, 0);
    SetLastError(kSentinel);
    if (ReleaseMutex(m)) return 1000 + r;
    return r == WAIT_TIMEOUT && GetLastError() == ERROR_NOT_OWNER ? r : 2000 + r;
  };
  auto runAndCode = [](HANDLE t) {
    WaitForSingleObject(t, INFINITE);
    DWORD code = kSentinel;
    GetExitCodeThread(t, &code);
    CloseHandle(t);
    return code;
  };
  EXPECT_EQ(runAndCode(Spawn(&tryTake)), WAIT_TIMEOUT);
  ASSERT_TRUE(ReleaseMutex(m));
  EXPECT_EQ(runAndCode(Spawn(&tryTake)), WAIT_TIMEOUT);  // still held once
  ASSERT_TRUE(ReleaseMutex(m));
  // Both entries are released now, so the thread acquires the mutex and releases it before
  // exiting, and it is not left abandoned.
  EXPECT_EQ(runAndCode(Spawn(&tryTake)), 1000 + WAIT_OBJECT_0);

  SetLastError(kSentinel);
  // Ownership was given up completely, so this thread no longer owns it.
  EXPECT_FALSE(ReleaseMutex(m));
  EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);

  // Opening an existing mutex never grants initial ownership.
  HANDLE other = CreateMutexW(nullptr, TRUE, u"Local\\kn-mutex");
  // The create succeeds and reports the existing object, but no ownership comes with it.
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(ReleaseMutex(other));
  CloseHandle(other);
  CloseHandle(m);
}

TEST_F(KernelTest, MutexOfEndedThreadIsAbandoned) {
  HANDLE m = CreateMutexW(nullptr, FALSE, nullptr);
  auto takeAndLeave = [&]() -> DWORD { return WaitForSingleObject(m, INFINITE); };
  HANDLE t = Spawn(&takeAndLeave);
  ASSERT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
  // The thread ended while holding the mutex. This wait still takes ownership, but reports
  // WAIT_ABANDONED.
  EXPECT_EQ(WaitForSingleObject(m, INFINITE), WAIT_ABANDONED);
  // The next owner finds it in order again.
  ASSERT_TRUE(ReleaseMutex(m));
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
  ASSERT_TRUE(ReleaseMutex(m));
  CloseHandle(t);

  // A thread the layer did not start is found gone too; the index tells which object.
  std::thread([&] { WaitForSingleObject(m, INFINITE); }).join();
  // The event is never set, so only the mutex at index 1 can end the wait, and it reports the
  // abandonment with that offset.
  HANDLE e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE both[] = {e, m};
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, INFINITE), WAIT_ABANDONED_0 + 1);
  ASSERT_TRUE(ReleaseMutex(m));
  CloseHandle(e);
  CloseHandle(m);
}

TEST_F(KernelTest, SemaphoreCountsAndLimits) {
  // The count starts at 1 with a maximum of 2.
  HANDLE s = CreateSemaphoreW(nullptr, 1, 2, u"kn-sem");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);
  LONG previous = -1;
  // The count goes from 0 to 2, and previous receives 0. One more post would make 3, which is over
  // the maximum.
  ASSERT_TRUE(ReleaseSemaphore(s, 2, &previous));
  EXPECT_EQ(previous, 0);
  SetLastError(kSentinel);
  EXPECT_FALSE(ReleaseSemaphore(s, 1, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
  SetLastError(kSentinel);
  // An initial count above the maximum is refused.
  EXPECT_EQ(CreateSemaphoreW(nullptr, 3, 2, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  CloseHandle(s);
}

TEST_F(KernelTest, WaitForMultipleAnyAndAll) {
  HANDLE a = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE b = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  HANDLE m = CreateMutexW(nullptr, FALSE, nullptr);
  HANDLE set[] = {a, b, m};

  // Any: the lowest ready index wins; an auto-reset event is consumed only when chosen.
  EXPECT_EQ(WaitForMultipleObjects(2, set, FALSE, 0), WAIT_OBJECT_0 + 1);
  // Only b was ready, and choosing it reset it, so nothing is left; a was never consumed.
  EXPECT_EQ(WaitForMultipleObjects(2, set, FALSE, 0), WAIT_TIMEOUT);

  // All: nothing is taken until everything is ready.
  SetEvent(b);
  // The mutex and b are ready but a is not, so nothing is taken and the wait times out.
  EXPECT_EQ(WaitForMultipleObjects(3, set, TRUE, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);  // b was not consumed by the failed wait
  SetEvent(a);
  SetEvent(b);
  // Once all three are ready, the wait takes all of them together. Both auto-reset events reset,
  // and this thread now owns the mutex.
  EXPECT_EQ(WaitForMultipleObjects(3, set, TRUE, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_TIMEOUT);
  // After the release the mutex is free again, and a and b are both reset for the next wait.
  EXPECT_TRUE(ReleaseMutex(m));  // the wait took the mutex

  // A wait that only a timeout can end.
  EXPECT_EQ(WaitForMultipleObjects(2, set, TRUE, 30), WAIT_TIMEOUT);

  // Bad arguments.
  HANDLE twice[] = {a, a};
  // A handle that appears twice is refused before any waiting. So is a count of 0, and so is an
  // unknown handle, even with a valid handle before it in wait-any mode.
  SetLastError(kSentinel);
  EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  SetLastError(kSentinel);
  EXPECT_EQ(WaitForMultipleObjects(0, set, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  HANDLE bogus[] = {a, reinterpret_cast<HANDLE>(0x7ffff0)};
  SetLastError(kSentinel);
  EXPECT_EQ(WaitForMultipleObjects(2, bogus, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  for (HANDLE h : set) CloseHandle(h);
}

TEST_F(KernelTest, ThreadHandlesWaitAndExitCodes) {
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // The thread holds on the go event so it is still running when it is checked. The lambda goes to
  // CreateThread directly, without Spawn, so the thread id can be collected.
  auto body = [&]() -> DWORD {
    WaitForSingleObject(go, INFINITE);
    return 42;
  };
  DWORD tid = 0;
  HANDLE t = CreateThread(nullptr, 0, [](LPVOID p) -> DWORD { return (*static_cast<decltype(body)*>(p))(); },
                          &body, 0, &tid);
  ASSERT_NE(t, nullptr);
  EXPECT_NE(tid, 0u);
  EXPECT_NE(tid, GetCurrentThreadId());
  EXPECT_EQ(GetThreadId(t), tid);
  DWORD code = kSentinel;
  ASSERT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  // go is not set yet, so the thread cannot have finished.
  EXPECT_EQ(WaitForSingleObject(t, 20), WAIT_TIMEOUT);
  SetEvent(go);
  EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 42u);
  EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_OBJECT_0);  // stays signaled

  // ExitThread ends the thread with its code; a suspended thread runs only when resumed.
  HANDLE exiting = CreateThread(nullptr, 0, [](LPVOID) -> DWORD { ExitThread(7); }, nullptr, CREATE_SUSPENDED, nullptr);
  ASSERT_NE(exiting, nullptr);
  // Created suspended, the thread cannot have run ExitThread during these 20 ms.
  EXPECT_EQ(WaitForSingleObject(exiting, 20), WAIT_TIMEOUT);
  // ResumeThread returns the suspend count from before the call, so 1 here.
  EXPECT_EQ(ResumeThread(exiting), 1u);
  EXPECT_EQ(WaitForSingleObject(exiting, INFINITE), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeThread(exiting, &code));
  EXPECT_EQ(code, 7u);

  // Pseudo handles.
  ASSERT_TRUE(GetExitCodeThread(GetCurrentThread(), &code));
  // The current-thread pseudo handle reports STILL_ACTIVE, and waiting on it cannot succeed while
  // this thread runs.
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(GetCurrentThread(), 0), WAIT_TIMEOUT);
  CloseHandle(exiting);
  CloseHandle(t);
  CloseHandle(go);
}

TEST_F(KernelTest, CriticalSectionIsRecursiveAndExclusive) {
  CRITICAL_SECTION cs;
  InitializeCriticalSectionAndSpinCount(&cs, 4000);
  EnterCriticalSection(&cs);
  // The owner enters again, making the count 2, while another thread's try fails. Both Leave calls
  // are needed before the section is free for the counting threads.
  EXPECT_TRUE(TryEnterCriticalSection(&cs));
  auto tryOther = [&]() -> DWORD { return TryEnterCriticalSection(&cs); };
  HANDLE t = Spawn(&tryOther);
  WaitForSingleObject(t, INFINITE);
  DWORD code = kSentinel;
  GetExitCodeThread(t, &code);
  EXPECT_EQ(code, static_cast<DWORD>(FALSE));
  CloseHandle(t);
  LeaveCriticalSection(&cs);
  LeaveCriticalSection(&cs);

  // Four threads count under the lock; lost updates would show.
  long counter = 0;
  // Each pass enters twice to exercise recursion under contention. Four threads times 20000 passes
  // must total exactly 80000.
  auto count = [&]() -> DWORD {
    for (int i = 0; i < 20000; ++i) {
      EnterCriticalSection(&cs);
      EnterCriticalSection(&cs);
      ++counter;
      LeaveCriticalSection(&cs);
      LeaveCriticalSection(&cs);
    }
    return 0;
  };
  HANDLE threads[4];
  for (HANDLE& h : threads) h = Spawn(&count);
  EXPECT_EQ(WaitForMultipleObjects(4, threads, TRUE, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(counter, 80000);
  for (HANDLE h : threads) CloseHandle(h);
  DeleteCriticalSection(&cs);
}

TEST_F(KernelTest, ThreadLocalStorage) {
  DWORD index = TlsAlloc();
  ASSERT_NE(index, TLS_OUT_OF_INDEXES);
  int mine = 1;
  int theirs = 2;
  ASSERT_TRUE(TlsSetValue(index, &mine));
  auto other = [&]() -> DWORD {
    // A slot this thread never set reads as NULL, even though the main thread stored &mine in it.
    if (TlsGetValue(index) != nullptr) return 1;
    TlsSetValue(index, &theirs);
    return TlsGetValue(index) == &theirs ? 0 : 2;
  };
  HANDLE t = Spawn(&other);
  WaitForSingleObject(t, INFINITE);
  DWORD code = kSentinel;
  GetExitCodeThread(t, &code);
  EXPECT_EQ(code, 0u);
  CloseHandle(t);
  SetLastError(kSentinel);
  // Each thread keeps its own value. A successful TlsGetValue clears the last error, since a NULL
  // return alone cannot tell a stored NULL from a failure.
  EXPECT_EQ(TlsGetValue(index), &mine);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);

  // A freed index reads as NULL when it is handed out again.
  ASSERT_TRUE(TlsFree(index));
  // The test depends on the freed index being handed out again, and on the value being reset to
  // NULL.
  DWORD again = TlsAlloc();
  ASSERT_EQ(again, index);
  EXPECT_EQ(TlsGetValue(again), nullptr);
  EXPECT_TRUE(TlsFree(again));
  SetLastError(kSentinel);
  // Freeing the same index a second time is refused.
  EXPECT_FALSE(TlsFree(again));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(KernelTime, CountersMoveForward) {
  LARGE_INTEGER f{}, a{}, b{};
  ASSERT_TRUE(QueryPerformanceFrequency(&f));
  EXPECT_GT(f.QuadPart, 0);
  ASSERT_TRUE(QueryPerformanceCounter(&a));
  ULONGLONG t0 = GetTickCount64();
  Sleep(5);
  ASSERT_TRUE(QueryPerformanceCounter(&b));
  // The counter must strictly increase over the 5 ms sleep, and the tick count must not go
  // backward.
  EXPECT_GT(b.QuadPart, a.QuadPart);
  EXPECT_GE(GetTickCount64(), t0);
  // A zero-length alertable sleep with no queued APC returns 0, not WAIT_IO_COMPLETION.
  EXPECT_EQ(SleepEx(0, TRUE), 0u);
}

TEST(KernelInterlocked, ResultsFollowWindows) {
  LONG v = 5;
  // Increment and Decrement return the new value. Exchange, CompareExchange and ExchangeAdd return
  // the old one.
  EXPECT_EQ(InterlockedIncrement(&v), 6);
  EXPECT_EQ(InterlockedDecrement(&v), 5);
  EXPECT_EQ(InterlockedExchange(&v, 9), 5);
  // The third argument is the comparand. v is 9, not 8, so the stored value stays 9 and the old
  // value 9 is returned.
  EXPECT_EQ(InterlockedCompareExchange(&v, 1, 8), 9);  // no match: unchanged
  EXPECT_EQ(v, 9);
  EXPECT_EQ(InterlockedCompareExchange(&v, 1, 9), 9);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(InterlockedExchangeAdd(&v, 3), 1);
  EXPECT_EQ(v, 4);
}

}  // namespace
