// The small information icon of the option dialogs, loaded at the size they show it.
#pragma once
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

}  // namespace drvui
