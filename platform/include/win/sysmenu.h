// A window's system menu: its standard entries and their states. A greyed or disabled Close
// entry also refuses the close box.
#pragma once

#include <win/base.h>

inline constexpr UINT MF_BYCOMMAND = 0x00000000;
inline constexpr UINT MF_BYPOSITION = 0x00000400;
inline constexpr UINT MF_ENABLED = 0x00000000;
inline constexpr UINT MF_GRAYED = 0x00000001;
inline constexpr UINT MF_DISABLED = 0x00000002;

inline constexpr UINT SC_SIZE = 0xF000;
inline constexpr UINT SC_MOVE = 0xF010;
inline constexpr UINT SC_MINIMIZE = 0xF020;
inline constexpr UINT SC_MAXIMIZE = 0xF030;
inline constexpr UINT SC_CLOSE = 0xF060;
inline constexpr UINT SC_RESTORE = 0xF120;

extern "C" {
// The window's copy of the system menu (NULL for a window without WS_SYSMENU); bRevert resets
// it to the standard entries and returns NULL.
HMENU WINAPI GetSystemMenu(HWND hWnd, BOOL bRevert);
// The entry's previous state (MF_ENABLED, MF_GRAYED, MF_DISABLED), or -1 when there is none.
BOOL WINAPI EnableMenuItem(HMENU hMenu, UINT uIDEnableItem, UINT uEnable);
}
