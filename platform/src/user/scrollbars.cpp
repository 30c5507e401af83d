// A window's own scroll bars (WS_HSCROLL, WS_VSCROLL): their range, page, position and track
// position as data; the owner scrolls its content itself on WM_HSCROLL and WM_VSCROLL.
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

int WINAPI SetScrollInfo(HWND hwnd, int nBar, LPCSCROLLINFO lpsi, BOOL) {
  auto w = Find(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (!lpsi || lpsi->cbSize != sizeof(SCROLLINFO) || (nBar != SB_HORZ && nBar != SB_VERT)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard lock(Lock());
  SCROLLINFO& si = w->scroll[nBar];
  si.cbSize = sizeof(SCROLLINFO);
  if (lpsi->fMask & SIF_RANGE) {
    si.nMin = lpsi->nMin;
    si.nMax = std::max(lpsi->nMin, lpsi->nMax);
  }
  if (lpsi->fMask & SIF_PAGE) si.nPage = lpsi->nPage;
  // The page is never larger than the range.
  const long long span = static_cast<long long>(si.nMax) - si.nMin + 1;
  if (si.nPage > span) si.nPage = static_cast<UINT>(span);
  if (lpsi->fMask & SIF_POS) si.nPos = lpsi->nPos;
  si.nPos = std::clamp(si.nPos, si.nMin, std::max(si.nMin, MaxPos(si)));
  si.nTrackPos = si.nPos;
  if (lpsi->fMask & (SIF_RANGE | SIF_PAGE)) {
    // A bar that is not needed goes, unless it is to be shown disabled instead.
    const bool needed = si.nPage == 0 ? si.nMax > si.nMin : span > si.nPage;
    if (needed || (lpsi->fMask & SIF_DISABLENOSCROLL))
      w->style |= StyleOfBar(nBar);
    else
      w->style &= ~StyleOfBar(nBar);
  }
  return si.nPos;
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
  std::lock_guard lock(Lock());
  if (bShow)
    w->style |= bits;
  else
    w->style &= ~bits;
  return TRUE;
}

}  // extern "C"
