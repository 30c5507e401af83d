// Window subclassing through a chain: the first subclass put on a window replaces its procedure
// with the chain's own, which calls the newest subclass first; DefSubclassProc hands a message
// to the next older one and at last to the window's original procedure. The chain goes when
// its last subclass is removed, and with the window (after WM_NCDESTROY).
#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include <win/commctrl.h>

#include "user/internal.h"

namespace winlayer::user {
namespace {

struct Entry {
  SUBCLASSPROC proc = nullptr;
  UINT_PTR id = 0;
  DWORD_PTR data = 0;
};

struct Chain {
  WNDPROC original = nullptr;
  std::vector<Entry> entries;  // oldest first
};

struct Chains {
  std::mutex lock;
  std::map<HWND, Chain> table;
};

Chains& C() {
  static auto* chains = new Chains;
  return *chains;
}

// Where each message being handled on this thread stands in its window's chain, innermost last:
// DefSubclassProc continues below the subclass that is running.
struct Frame {
  HWND hwnd;
  std::size_t next;  // entries below this index are still to be called
};
thread_local std::vector<Frame> t_frames;

LRESULT CallFrom(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, std::size_t below) {
  Entry entry;
  WNDPROC original = nullptr;
  bool found = false;
  {
    auto& c = C();
    std::lock_guard lock(c.lock);
    auto it = c.table.find(hwnd);
    if (it == c.table.end()) return 0;
    original = it->second.original;
    below = std::min(below, it->second.entries.size());
    if (below > 0) {
      entry = it->second.entries[below - 1];
      found = true;
    }
  }
  if (!found) return CallWindowProcW(original, hwnd, msg, wParam, lParam);
  t_frames.push_back({hwnd, below - 1});
  LRESULT r = entry.proc(hwnd, msg, wParam, lParam, entry.id, entry.data);
  t_frames.pop_back();
  return r;
}

LRESULT CALLBACK ChainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  LRESULT r = CallFrom(hwnd, msg, wParam, lParam, SIZE_MAX);
  if (msg == WM_NCDESTROY) {
    auto& c = C();
    std::lock_guard lock(c.lock);
    c.table.erase(hwnd);
  }
  return r;
}

bool OwnThread(HWND hwnd) {
  auto w = Find(hwnd);
  return w && w->tid == GetCurrentThreadId();
}

}  // namespace
}  // namespace winlayer::user

using namespace winlayer::user;

extern "C" {

BOOL WINAPI SetWindowSubclass(HWND hWnd, SUBCLASSPROC pfnSubclass, UINT_PTR uIdSubclass, DWORD_PTR dwRefData) {
  // Only the window's own thread may subclass it, as on Windows.
  if (!pfnSubclass || !OwnThread(hWnd)) return FALSE;
  auto& c = C();
  {
    std::lock_guard lock(c.lock);
    if (auto it = c.table.find(hWnd); it != c.table.end()) {
      auto& entries = it->second.entries;
      auto same = std::find_if(entries.begin(), entries.end(),
                               [&](const Entry& e) { return e.proc == pfnSubclass && e.id == uIdSubclass; });
      // The same procedure and id again only takes the new data.
      if (same != entries.end()) same->data = dwRefData;
      else entries.push_back({pfnSubclass, uIdSubclass, dwRefData});
      return TRUE;
    }
  }
  const auto original = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hWnd, GWLP_WNDPROC));
  std::lock_guard lock(c.lock);
  Chain& chain = c.table[hWnd];
  chain.original = original;
  chain.entries.push_back({pfnSubclass, uIdSubclass, dwRefData});
  SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ChainProc));
  return TRUE;
}

BOOL WINAPI GetWindowSubclass(HWND hWnd, SUBCLASSPROC pfnSubclass, UINT_PTR uIdSubclass, DWORD_PTR* pdwRefData) {
  auto& c = C();
  std::lock_guard lock(c.lock);
  auto it = c.table.find(hWnd);
  if (it != c.table.end())
    for (const Entry& e : it->second.entries)
      if (e.proc == pfnSubclass && e.id == uIdSubclass) {
        if (pdwRefData) *pdwRefData = e.data;
        return TRUE;
      }
  if (pdwRefData) *pdwRefData = 0;
  return FALSE;
}

BOOL WINAPI RemoveWindowSubclass(HWND hWnd, SUBCLASSPROC pfnSubclass, UINT_PTR uIdSubclass) {
  if (!OwnThread(hWnd)) return FALSE;
  WNDPROC restore = nullptr;
  {
    auto& c = C();
    std::lock_guard lock(c.lock);
    auto it = c.table.find(hWnd);
    if (it == c.table.end()) return FALSE;
    auto& entries = it->second.entries;
    auto same = std::find_if(entries.begin(), entries.end(),
                             [&](const Entry& e) { return e.proc == pfnSubclass && e.id == uIdSubclass; });
    if (same == entries.end()) return FALSE;
    const auto index = static_cast<std::size_t>(same - entries.begin());
    entries.erase(same);
    // A message still running below the removed subclass must not skip one.
    for (Frame& f : t_frames)
      if (f.hwnd == hWnd && f.next > index) --f.next;
    if (!entries.empty() || !t_frames.empty()) return TRUE;
    restore = it->second.original;
    c.table.erase(it);
  }
  // The window gets its own procedure back unless someone replaced the chain's meanwhile.
  if (reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hWnd, GWLP_WNDPROC)) == &ChainProc)
    SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(restore));
  return TRUE;
}

LRESULT WINAPI DefSubclassProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  for (auto it = t_frames.rbegin(); it != t_frames.rend(); ++it)
    if (it->hwnd == hWnd) return CallFrom(hWnd, uMsg, wParam, lParam, it->next);
  // Called outside any subclass of the window: the window's own procedure.
  return CallFrom(hWnd, uMsg, wParam, lParam, 0);
}

}  // extern "C"
