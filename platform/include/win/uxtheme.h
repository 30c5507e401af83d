// Declarations of the theme library ("UxTheme.dll"). The layer paints the classic look; a
// dialog's tab texture is kept as a setting of the window and answered back.
#pragma once

#include <win/user.h>

inline constexpr DWORD ETDT_DISABLE = 0x00000001;
inline constexpr DWORD ETDT_ENABLE = 0x00000002;
inline constexpr DWORD ETDT_USETABTEXTURE = 0x00000004;
inline constexpr DWORD ETDT_ENABLETAB = ETDT_ENABLE | ETDT_USETABTEXTURE;

extern "C" {
// S_OK; E_HANDLE for a window that does not exist, E_INVALIDARG for flags that contradict.
HRESULT WINAPI EnableThemeDialogTexture(HWND hwnd, DWORD dwFlags);
BOOL WINAPI IsThemeDialogTextureEnabled(HWND hwnd);
}
