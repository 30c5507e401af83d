// Thread priorities as the threads of this process report them. The layer keeps the value a
// thread was given; the host scheduler is left alone, as raising a priority there needs rights
// that the programs do not have.
#include <map>
#include <mutex>

#include <win/windows.h>

#include "base/handles.h"

namespace {

std::mutex& Lock() {
  static auto* m = new std::mutex;
  return *m;
}
std::map<DWORD, int>& Priorities() {
  static auto* m = new std::map<DWORD, int>;
  return *m;
}

bool Valid(int priority) {
  return (priority >= THREAD_PRIORITY_LOWEST && priority <= THREAD_PRIORITY_HIGHEST) ||
         priority == THREAD_PRIORITY_IDLE || priority == THREAD_PRIORITY_TIME_CRITICAL;
}

}  // namespace

extern "C" {

BOOL WINAPI SetThreadPriority(HANDLE hThread, int nPriority) {
  const DWORD id = GetThreadId(hThread);
  if (id == 0) return FALSE;
  if (!Valid(nPriority)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard guard(Lock());
  if (nPriority == THREAD_PRIORITY_NORMAL)
    Priorities().erase(id);
  else
    Priorities()[id] = nPriority;
  return TRUE;
}

int WINAPI GetThreadPriority(HANDLE hThread) {
  const DWORD id = GetThreadId(hThread);
  if (id == 0) return THREAD_PRIORITY_ERROR_RETURN;
  std::lock_guard guard(Lock());
  auto it = Priorities().find(id);
  return it == Priorities().end() ? THREAD_PRIORITY_NORMAL : it->second;
}

}  // extern "C"
