// The mouse cursor: the system's shared cursors by id, and the one cursor the pointer shows.
// Nothing is drawn; a window that sets a cursor for the pointer over it can be asked which.
#include <win/user.h>

#include <atomic>
#include <map>
#include <mutex>

namespace {

constexpr int kCursorSize = 32;

std::atomic<HCURSOR> g_current{nullptr};

bool IsSystemCursor(WORD id) {
  switch (id) {
    case 32512:  // IDC_ARROW
    case 32513:  // IDC_IBEAM
    case 32514:  // IDC_WAIT
    case 32515:  // IDC_CROSS
    case 32516:  // IDC_UPARROW
    case 32642:  // IDC_SIZENWSE
    case 32643:  // IDC_SIZENESW
    case 32644:  // IDC_SIZEWE
    case 32645:  // IDC_SIZENS
    case 32646:  // IDC_SIZEALL
    case 32648:  // IDC_NO
    case 32649:  // IDC_HAND
    case 32650:  // IDC_APPSTARTING
    case 32651:  // IDC_HELP
      return true;
  }
  return false;
}

}  // namespace

extern "C" {

HCURSOR WINAPI LoadCursorW(HINSTANCE hInstance, LPCWSTR lpCursorName) {
  if (!lpCursorName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (hInstance)
    return static_cast<HCURSOR>(LoadImageW(hInstance, lpCursorName, IMAGE_CURSOR, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
  const auto id = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(lpCursorName));
  if (!IS_INTRESOURCE(lpCursorName) || !IsSystemCursor(id)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  // A system cursor is shared: every load gives the same handle, and it is never destroyed.
  static std::mutex lock;
  static auto* loaded = new std::map<WORD, HCURSOR>;
  std::lock_guard guard(lock);
  HCURSOR& cursor = (*loaded)[id];
  if (!cursor)
    cursor = static_cast<HCURSOR>(LoadImageW(nullptr, lpCursorName, IMAGE_CURSOR, kCursorSize, kCursorSize, 0));
  return cursor;
}

HCURSOR WINAPI SetCursor(HCURSOR hCursor) { return g_current.exchange(hCursor); }

HCURSOR WINAPI GetCursor() { return g_current.load(); }

}  // extern "C"
