// A window's own scroll bars (WS_HSCROLL, WS_VSCROLL): their range, page, position and track
// position as data, drawn in the window's non-client area; the owner scrolls its content itself
// on WM_HSCROLL and WM_VSCROLL.
#include <algorithm>
#include <mutex>

#include "user/internal.h"

namespace winlayer::user {
namespace {

constexpr DWORD StyleOfBar(int bar) { return bar == SB_HORZ ? WS_HSCROLL : WS_VSCROLL; }

// The highest position the thumb can reach: the last page starts there.
int MaxPos(const SCROLLINFO& si) {
  const long long span = static_cast<long long>(si.nMax) - si.nMin + 1;
  if (si.nPage == 0) return si.nMax;
  return span > si.nPage ? static_cast<int>(si.nMax - static_cast<long long>(si.nPage) + 1) : si.nMin;
}

// Takes what `in` sets of one bar; the window lock is held. The position that results.
int Store(Window& w, int bar, const SCROLLINFO& in) {
  SCROLLINFO& si = w.scroll[bar];
  si.cbSize = sizeof(SCROLLINFO);
  if (in.fMask & SIF_RANGE) {
    si.nMin = in.nMin;
    si.nMax = std::max(in.nMin, in.nMax);
  }
  if (in.fMask & SIF_PAGE) si.nPage = in.nPage;
  // The page is never larger than the range.
  const long long span = static_cast<long long>(si.nMax) - si.nMin + 1;
  if (si.nPage > span) si.nPage = static_cast<UINT>(span);
  if (in.fMask & SIF_POS) si.nPos = in.nPos;
  si.nPos = std::clamp(si.nPos, si.nMin, std::max(si.nMin, MaxPos(si)));
  si.nTrackPos = si.nPos;
  if (in.fMask & (SIF_RANGE | SIF_PAGE)) {
    // A bar that is not needed goes, unless it is to be shown disabled instead.
    const bool needed = si.nPage == 0 ? si.nMax > si.nMin : span > si.nPage;
    if (needed || (in.fMask & SIF_DISABLENOSCROLL))
      w.style |= StyleOfBar(bar);
    else
      w.style &= ~StyleOfBar(bar);
  }
  return si.nPos;
}

}  // namespace

void SetScrollTrack(HWND hwnd, int bar, int trackPos) {
  auto w = Find(hwnd);
  if (!w || (bar != SB_HORZ && bar != SB_VERT)) return;
  std::lock_guard lock(Lock());
  SCROLLINFO& si = w->scroll[bar];
  si.nTrackPos = std::clamp(trackPos, si.nMin, std::max(si.nMin, MaxPos(si)));
}

}  // namespace winlayer::user

using namespace winlayer::user;

extern "C" {

int WINAPI SetScrollInfo(HWND hwnd, int nBar, LPCSCROLLINFO lpsi, BOOL redraw) {
  auto w = Find(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (!lpsi || lpsi->cbSize != sizeof(SCROLLINFO) || (nBar != SB_HORZ && nBar != SB_VERT)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int pos = 0;
  {
    std::lock_guard lock(Lock());
    pos = Store(*w, nBar, *lpsi);
  }
  if (redraw) RedrawScrollBars(hwnd);
  return pos;
}

BOOL WINAPI GetScrollInfo(HWND hwnd, int nBar, LPSCROLLINFO lpsi) {
  auto w = Find(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (!lpsi || lpsi->cbSize != sizeof(SCROLLINFO) || (nBar != SB_HORZ && nBar != SB_VERT) ||
      !(lpsi->fMask & SIF_ALL)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard lock(Lock());
  const SCROLLINFO& si = w->scroll[nBar];
  if (!si.cbSize && !(w->style & StyleOfBar(nBar))) {
    SetLastError(ERROR_NO_SCROLLBARS);
    return FALSE;
  }
  if (lpsi->fMask & SIF_RANGE) {
    lpsi->nMin = si.nMin;
    lpsi->nMax = si.nMax;
  }
  if (lpsi->fMask & SIF_PAGE) lpsi->nPage = si.nPage;
  if (lpsi->fMask & SIF_POS) lpsi->nPos = si.nPos;
  if (lpsi->fMask & SIF_TRACKPOS) lpsi->nTrackPos = si.nTrackPos;
  return TRUE;
}

BOOL WINAPI ShowScrollBar(HWND hWnd, int wBar, BOOL bShow) {
  auto w = Find(hWnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  DWORD bits = 0;
  if (wBar == SB_HORZ) bits = WS_HSCROLL;
  else if (wBar == SB_VERT) bits = WS_VSCROLL;
  else if (wBar == SB_BOTH) bits = WS_HSCROLL | WS_VSCROLL;
  else {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  bool changed = false;
  {
    std::lock_guard lock(Lock());
    const DWORD before = w->style;
    if (bShow)
      w->style |= bits;
    else
      w->style &= ~bits;
    changed = before != w->style;
  }
  // The client area grew or shrank: the window is drawn again, frame and bars first.
  if (changed) InvalidateRect(hWnd, nullptr, TRUE);
  return TRUE;
}

}  // extern "C"
