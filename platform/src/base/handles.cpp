#include "base/handles.h"

#include <mutex>
#include <unordered_map>

#include <win/base.h>

namespace winlayer {
namespace {

struct HandleTable {
  std::mutex lock;
  std::unordered_map<UINT_PTR, std::shared_ptr<KernelObject>> objects;
  UINT_PTR next = 4;
};

HandleTable& Table() {
  static auto* table = new HandleTable;  // outlives every static destructor that closes handles
  return *table;
}

}  // namespace

HANDLE InsertHandle(std::shared_ptr<KernelObject> object) {
  auto& t = Table();
  std::lock_guard guard(t.lock);
  // Handle values are multiples of four as on Windows, kept below 2^31 so that they survive
  // a 32-bit field; values wrap and skip live entries.
  for (;;) {
    UINT_PTR value = t.next;
    t.next = t.next >= 0x7FFFFFF0 ? 4 : t.next + 4;
    if (!t.objects.contains(value)) {
      t.objects.emplace(value, std::move(object));
      return reinterpret_cast<HANDLE>(value);
    }
  }
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
  auto& t = Table();
  std::lock_guard guard(t.lock);
  auto it = t.objects.find(reinterpret_cast<UINT_PTR>(handle));
  return it == t.objects.end() ? nullptr : it->second;
}

bool RemoveHandle(HANDLE handle) {
  std::shared_ptr<KernelObject> doomed;  // destroyed outside the lock
  auto& t = Table();
  std::lock_guard guard(t.lock);
  auto it = t.objects.find(reinterpret_cast<UINT_PTR>(handle));
  if (it == t.objects.end()) return false;
  doomed = std::move(it->second);
  t.objects.erase(it);
  return true;
}

}  // namespace winlayer

namespace {
thread_local DWORD g_lastError = 0;
}

extern "C" DWORD WINAPI GetLastError() { return g_lastError; }
extern "C" void WINAPI SetLastError(DWORD dwErrCode) { g_lastError = dwErrCode; }

extern "C" BOOL WINAPI CloseHandle(HANDLE hObject) {
  if (!winlayer::RemoveHandle(hObject)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

extern "C" BOOL WINAPI DuplicateHandle(HANDLE hSourceProcessHandle, HANDLE hSourceHandle,
                                       HANDLE hTargetProcessHandle, LPHANDLE lpTargetHandle,
                                       DWORD dwDesiredAccess, BOOL bInheritHandle,
                                       DWORD dwOptions) {
  // Only duplication within this process is supported: both process handles must be the
  // current-process pseudo handle.
  const HANDLE self = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));
  if (hSourceProcessHandle != self || hTargetProcessHandle != self || !lpTargetHandle) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto object = winlayer::LookupHandle(hSourceHandle);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *lpTargetHandle = winlayer::InsertHandle(object);
  if (dwOptions & DUPLICATE_CLOSE_SOURCE) winlayer::RemoveHandle(hSourceHandle);
  return TRUE;
}
