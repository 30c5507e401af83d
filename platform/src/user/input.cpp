// The keyboard's shift state and the mouse: where the cursor is, which window it is over, and
// the hover and leave tracking of TrackMouseEvent. Nothing moves by itself; SetCursorPos and the
// UI driver move the mouse. Mouse messages are posted to the window's thread, as Windows does.
//
// Hover: the cursor must stay inside a rectangle of the hover size around where tracking (or
// the last move out of the rectangle) put it, for the hover time. A thread timer of the window's
// thread checks it, so WM_MOUSEHOVER arrives through the thread's own message loop.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>

#include <win/kernel.h>
#include <win/user.h>

#include "user/internal.h"

namespace winlayer::user {
namespace {

// What Windows starts with: the menu show delay for the hover time, and the double-click
// rectangle for the hover rectangle.
constexpr UINT kDefaultHoverTime = 400;
constexpr UINT kDefaultHoverSize = 4;

struct Tracking {
  DWORD flags = 0;      // TME_HOVER | TME_LEAVE
  DWORD hoverTime = 0;  // the actual time, never HOVER_DEFAULT
  RECT hoverRect{};
  Clock::time_point hoverStart;
  UINT_PTR timer = 0;  // the thread timer that checks the hover
  DWORD tid = 0;
};

struct Mouse {
  std::mutex lock;
  POINT pos{0, 0};
  std::map<HWND, Tracking> tracked;
  UINT hoverTime = kDefaultHoverTime;
  UINT hoverWidth = kDefaultHoverSize;
  UINT hoverHeight = kDefaultHoverSize;
};

Mouse& M() {
  static auto* mouse = new Mouse;
  return *mouse;
}

std::array<std::atomic<bool>, 256>& Keys() {
  static auto* keys = new std::array<std::atomic<bool>, 256>{};
  return *keys;
}

WPARAM KeyFlags() {
  WPARAM flags = 0;
  if (Keys()[VK_SHIFT]) flags |= MK_SHIFT;
  return flags;
}

RECT HoverRect(const Mouse& m, POINT at) {
  LONG w = static_cast<LONG>(m.hoverWidth), h = static_cast<LONG>(m.hoverHeight);
  return RECT{at.x - w / 2, at.y - h / 2, at.x - w / 2 + w, at.y - h / 2 + h};
}

LPARAM ClientPoint(HWND hwnd, POINT screen) {
  ScreenToClient(hwnd, &screen);
  return static_cast<LPARAM>(MAKELONG(static_cast<WORD>(screen.x), static_cast<WORD>(screen.y)));
}

bool Contains(HWND hwnd, POINT screen) {
  RECT r;
  return GetWindowRect(hwnd, &r) && PtInRect(&r, screen);
}

// A child that lets the mouse through to its parent: a group box, or a static that does not
// notify (the HTTRANSPARENT of their hit tests on Windows).
bool Transparent(HWND hwnd) {
  std::u16string cls = ClassNameOf(hwnd);
  DWORD style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
  if (cls == u"button") return (style & BS_TYPEMASK) == BS_GROUPBOX;
  if (cls == u"static") return !(style & SS_NOTIFY);
  return false;
}

// Every window deeper than this is taken as the one under the cursor (a bound for odd trees).
constexpr int kMaxDepth = 64;

void CALLBACK HoverTimerProc(HWND, UINT, UINT_PTR id, DWORD);

// Fires or re-arms the hover check of the calling thread's timer `id`.
void CheckHover(UINT_PTR id) {
  auto& m = M();
  HWND target = nullptr;
  POINT pos{};
  UINT rest = 0;
  {
    std::lock_guard lock(m.lock);
    auto it = std::find_if(m.tracked.begin(), m.tracked.end(),
                           [id](const auto& t) { return t.second.timer == id && t.second.tid == GetCurrentThreadId(); });
    if (it == m.tracked.end() || !(it->second.flags & TME_HOVER)) {
      if (it != m.tracked.end()) it->second.timer = 0;
      KillTimer(nullptr, id);
      return;
    }
    auto& t = it->second;
    auto due = t.hoverStart + std::chrono::milliseconds(t.hoverTime);
    auto now = Clock::now();
    if (now < due) {
      rest = static_cast<UINT>(std::chrono::ceil<std::chrono::milliseconds>(due - now).count());
    } else {
      // Hover tracking ends with its message.
      t.flags &= ~TME_HOVER;
      t.timer = 0;
      target = it->first;
      pos = m.pos;
      if (!t.flags) m.tracked.erase(it);
    }
  }
  if (rest) {
    SetTimer(nullptr, id, rest, HoverTimerProc);
    return;
  }
  KillTimer(nullptr, id);
  PostMessageW(target, WM_MOUSEHOVER, KeyFlags(), ClientPoint(target, pos));
}

void CALLBACK HoverTimerProc(HWND, UINT, UINT_PTR id, DWORD) { CheckHover(id); }

}  // namespace

void SetKeyDown(int virtualKey, bool down) {
  if (virtualKey > 0 && virtualKey < 256) Keys()[static_cast<size_t>(virtualKey)] = down;
}

void MoveMouse(POINT screen) {
  HWND under = WindowFromPoint(screen);
  auto& m = M();
  std::vector<HWND> left;
  {
    std::lock_guard lock(m.lock);
    m.pos = screen;
    for (auto it = m.tracked.begin(); it != m.tracked.end();) {
      if (it->first == under && IsWindow(under)) {
        auto& t = it->second;
        if ((t.flags & TME_HOVER) && !PtInRect(&t.hoverRect, screen)) {
          t.hoverRect = HoverRect(m, screen);
          t.hoverStart = Clock::now();
        }
        ++it;
        continue;
      }
      // Leaving ends every kind of tracking of the window; the hover timer finds nothing left.
      if (it->second.flags & TME_LEAVE) left.push_back(it->first);
      it = m.tracked.erase(it);
    }
  }
  for (HWND h : left) PostMessageW(h, WM_MOUSELEAVE, 0, 0);
  if (under && IsWindowEnabled(under)) PostMessageW(under, WM_MOUSEMOVE, KeyFlags(), ClientPoint(under, screen));
}

bool HoverPending() {
  auto& m = M();
  std::lock_guard lock(m.lock);
  DWORD tid = GetCurrentThreadId();
  return std::any_of(m.tracked.begin(), m.tracked.end(), [tid](const auto& t) {
    return t.second.tid == tid && (t.second.flags & TME_HOVER) && IsWindow(t.first);
  });
}

}  // namespace winlayer::user

using namespace winlayer::user;

extern "C" {

SHORT WINAPI GetKeyState(int nVirtKey) {
  if (nVirtKey <= 0 || nVirtKey >= 256) return 0;
  return Keys()[static_cast<size_t>(nVirtKey)] ? static_cast<SHORT>(0x8000) : 0;
}

BOOL WINAPI GetCursorPos(LPPOINT lpPoint) {
  if (!lpPoint) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto& m = M();
  std::lock_guard lock(m.lock);
  *lpPoint = m.pos;
  return TRUE;
}

BOOL WINAPI SetCursorPos(int X, int Y) {
  // The cursor stays on the screen.
  POINT p{std::clamp(X, 0, GetSystemMetrics(SM_CXSCREEN) - 1), std::clamp(Y, 0, GetSystemMetrics(SM_CYSCREEN) - 1)};
  MoveMouse(p);
  return TRUE;
}

HWND WINAPI WindowFromPoint(POINT Point) {
  HWND found = nullptr;
  for (HWND top : TopLevelWindows()) {
    if (IsWindowVisible(top) && Contains(top, Point)) {
      found = top;
      break;
    }
  }
  for (int depth = 0; found && depth < kMaxDepth; ++depth) {
    HWND deeper = nullptr;
    for (HWND child : ChildrenOf(found)) {
      DWORD style = static_cast<DWORD>(GetWindowLongW(child, GWL_STYLE));
      if (!(style & WS_VISIBLE) || !Contains(child, Point) || Transparent(child)) continue;
      // A disabled child takes no mouse input: the point stays with its parent.
      if (!(style & WS_DISABLED)) deeper = child;
      break;
    }
    if (!deeper) break;
    found = deeper;
  }
  return found;
}

BOOL WINAPI TrackMouseEvent(LPTRACKMOUSEEVENT lpEventTrack) {
  if (!lpEventTrack || lpEventTrack->cbSize != sizeof(TRACKMOUSEEVENT)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto& tme = *lpEventTrack;
  auto& m = M();
  DWORD tid = GetCurrentThreadId();
  if (tme.dwFlags & TME_QUERY) {
    // What this thread tracks now, as the request that would make it.
    std::lock_guard lock(m.lock);
    tme.dwFlags = 0;
    tme.hwndTrack = nullptr;
    tme.dwHoverTime = 0;
    for (auto& [hwnd, t] : m.tracked) {
      if (t.tid != tid || !t.flags) continue;
      tme.dwFlags = t.flags;
      tme.hwndTrack = hwnd;
      tme.dwHoverTime = t.hoverTime;
      break;
    }
    return TRUE;
  }
  if (tme.dwFlags & ~(TME_HOVER | TME_LEAVE | TME_CANCEL | TME_NONCLIENT)) {
    SetLastError(ERROR_INVALID_FLAGS);
    return FALSE;
  }
  if (tme.dwFlags & TME_NONCLIENT) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD owner = GetWindowThreadProcessId(tme.hwndTrack, nullptr);
  if (!owner || !IsWindow(tme.hwndTrack)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (owner != tid) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  DWORD kinds = tme.dwFlags & (TME_HOVER | TME_LEAVE);
  if (tme.dwFlags & TME_CANCEL) {
    std::lock_guard lock(m.lock);
    if (auto it = m.tracked.find(tme.hwndTrack); it != m.tracked.end()) {
      it->second.flags &= ~kinds;
      if (!it->second.flags) m.tracked.erase(it);
    }
    return TRUE;
  }
  POINT pos;
  GetCursorPos(&pos);
  bool over = WindowFromPoint(pos) == tme.hwndTrack;
  if ((kinds & TME_LEAVE) && !over) {
    // Not over the window: the leave comes at once and nothing more is tracked.
    {
      std::lock_guard lock(m.lock);
      m.tracked.erase(tme.hwndTrack);
    }
    PostMessageW(tme.hwndTrack, WM_MOUSELEAVE, 0, 0);
    return TRUE;
  }
  if (!over) return TRUE;  // hover alone is ignored away from the window
  UINT_PTR timer = 0;
  DWORD hoverTime = 0;
  {
    std::lock_guard lock(m.lock);
    auto& t = m.tracked[tme.hwndTrack];
    t.tid = tid;
    t.flags |= kinds;
    if (kinds & TME_HOVER) {
      // A new hover request starts the time again.
      t.hoverTime = tme.dwHoverTime == HOVER_DEFAULT ? m.hoverTime : std::max<DWORD>(tme.dwHoverTime, 1);
      t.hoverRect = HoverRect(m, pos);
      t.hoverStart = Clock::now();
      timer = t.timer;
      hoverTime = t.hoverTime;
    }
  }
  if (kinds & TME_HOVER) {
    UINT_PTR id = SetTimer(nullptr, timer, hoverTime, HoverTimerProc);
    std::lock_guard lock(m.lock);
    if (auto it = m.tracked.find(tme.hwndTrack); it != m.tracked.end()) it->second.timer = id;
  }
  return TRUE;
}

BOOL WINAPI SystemParametersInfoW(UINT uiAction, UINT uiParam, PVOID pvParam, UINT) {
  auto& m = M();
  std::lock_guard lock(m.lock);
  UINT* value = nullptr;
  switch (uiAction) {
    case SPI_GETMOUSEHOVERTIME:
    case SPI_SETMOUSEHOVERTIME: value = &m.hoverTime; break;
    case SPI_GETMOUSEHOVERWIDTH:
    case SPI_SETMOUSEHOVERWIDTH: value = &m.hoverWidth; break;
    case SPI_GETMOUSEHOVERHEIGHT:
    case SPI_SETMOUSEHOVERHEIGHT: value = &m.hoverHeight; break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
  }
  bool get = uiAction == SPI_GETMOUSEHOVERTIME || uiAction == SPI_GETMOUSEHOVERWIDTH || uiAction == SPI_GETMOUSEHOVERHEIGHT;
  if (get) {
    if (!pvParam) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    *static_cast<UINT*>(pvParam) = *value;
    return TRUE;
  }
  // A hover time below the shortest timer is taken as that, as Windows does.
  *value = uiAction == SPI_SETMOUSEHOVERTIME ? std::max(uiParam, USER_TIMER_MINIMUM) : std::max(uiParam, 1u);
  return TRUE;
}

}  // extern "C"
