// System menus as data: each window that asks gets its own copy of the standard entries, and
// only their states are kept; nothing draws them.
#include "user/sysmenu.h"

#include <array>
#include <map>
#include <mutex>

namespace {

constexpr std::array<UINT, 6> kEntries = {SC_RESTORE, SC_MOVE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, SC_CLOSE};
// Menu handles of this kind start here, apart from any other handle of the layer.
constexpr std::uintptr_t kFirstMenu = 0x5E000;

struct Menu {
  HWND window = nullptr;
  std::array<UINT, kEntries.size()> states{};
};

struct Menus {
  std::mutex lock;
  std::map<HWND, HMENU> byWindow;
  std::map<HMENU, Menu> byHandle;
  std::uintptr_t next = kFirstMenu;
};

Menus& All() {
  static auto* menus = new Menus;
  return *menus;
}

}  // namespace

namespace winlayer::user {

bool SystemCloseEnabled(HWND hwnd) {
  auto& m = All();
  std::lock_guard guard(m.lock);
  auto it = m.byWindow.find(hwnd);
  if (it == m.byWindow.end()) return true;
  return m.byHandle[it->second].states.back() == MF_ENABLED;
}

}  // namespace winlayer::user

extern "C" {

HMENU WINAPI GetSystemMenu(HWND hWnd, BOOL bRevert) {
  if (!IsWindow(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  auto& m = All();
  std::lock_guard guard(m.lock);
  auto it = m.byWindow.find(hWnd);
  if (bRevert) {
    if (it != m.byWindow.end()) m.byHandle[it->second].states.fill(MF_ENABLED);
    return nullptr;
  }
  if (!(static_cast<DWORD>(GetWindowLongW(hWnd, GWL_STYLE)) & WS_SYSMENU)) return nullptr;
  if (it != m.byWindow.end()) return it->second;
  // A handle left by a window that is gone is taken over by the new one.
  for (auto stale = m.byWindow.begin(); stale != m.byWindow.end();) {
    if (!IsWindow(stale->first)) {
      m.byHandle.erase(stale->second);
      stale = m.byWindow.erase(stale);
    } else {
      ++stale;
    }
  }
  auto handle = reinterpret_cast<HMENU>(m.next++);
  m.byWindow[hWnd] = handle;
  m.byHandle[handle].window = hWnd;
  return handle;
}

BOOL WINAPI EnableMenuItem(HMENU hMenu, UINT uIDEnableItem, UINT uEnable) {
  auto& m = All();
  std::lock_guard guard(m.lock);
  auto it = m.byHandle.find(hMenu);
  if (it == m.byHandle.end()) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return -1;
  }
  std::size_t index = kEntries.size();
  if (uEnable & MF_BYPOSITION) {
    index = uIDEnableItem;
  } else {
    for (std::size_t i = 0; i < kEntries.size(); ++i)
      if (kEntries[i] == uIDEnableItem) index = i;
  }
  if (index >= kEntries.size()) return -1;
  const UINT previous = it->second.states[index];
  it->second.states[index] = uEnable & (MF_GRAYED | MF_DISABLED);
  return static_cast<BOOL>(previous);
}

}  // extern "C"
