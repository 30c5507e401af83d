// The help icon of the print-time dialogs: loaded at the size they show it, the hand cursor
// over it, and the dialog's help topic on a click.
#pragma once
#include <drvui/services.h>
#include <win/windows.h>

namespace drvui {

inline constexpr const WCHAR* kHelpIconProperty = u"QvHelpIcon";

// Puts icon 146 of the resource library, 24 x 24, into the static 1260.
inline void SetHelpIcon(HWND dialog, HMODULE resources) {
  constexpr int kHelpIcon = 1260, kHelpIconId = 146, kHelpIconSize = 24;
  HANDLE icon = LoadImageW(resources, MAKEINTRESOURCEW(kHelpIconId), IMAGE_ICON, kHelpIconSize, kHelpIconSize,
                           LR_DEFAULTCOLOR);
  if (!icon) return;
  SendDlgItemMessageW(dialog, kHelpIcon, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
  SetPropW(dialog, kHelpIconProperty, icon);
}

// Frees the icon that SetHelpIcon loaded, when the dialog goes.
inline void DropHelpIcon(HWND dialog) {
  if (HANDLE icon = RemovePropW(dialog, kHelpIconProperty)) DestroyIcon(static_cast<HICON>(icon));
}

// The pointer (client coordinates of `dialog` in lParam) over the shown help icon 1260.
inline bool OverHelpIcon(HWND dialog, LPARAM lParam) {
  HWND icon = GetDlgItem(dialog, 1260);
  if (!icon || !IsWindowVisible(icon)) return false;
  RECT r{};
  GetWindowRect(icon, &r);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<LPPOINT>(&r), 2);
  const POINT p{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// The mouse over the dialog: the hand cursor while over the help icon, its topic on a click.
// True when the message was the icon's.
inline bool HelpIconMouse(HWND dialog, UINT message, LPARAM lParam, HANDLE printer, int topic) {
  if ((message != WM_MOUSEMOVE && message != WM_LBUTTONDOWN) || !OverHelpIcon(dialog, lParam)) return false;
  if (message == WM_MOUSEMOVE)
    SetCursor(LoadCursorW(nullptr, IDC_HAND));
  else
    ShowHelpTopic(printer, topic);
  return true;
}

}  // namespace drvui
