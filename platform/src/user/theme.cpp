// The theme library's dialog texture. The layer paints the classic look whatever is asked; the
// setting is kept with the window so that a caller reads back what it set.
#include <win/uxtheme.h>

#include <win/layer.h>

namespace {
constexpr const char16_t* kTextureProp = u"WinlayerTabTexture";
}

extern "C" {

HRESULT WINAPI EnableThemeDialogTexture(HWND hwnd, DWORD dwFlags) {
  if (!IsWindow(hwnd)) return E_HANDLE;
  if ((dwFlags & ETDT_DISABLE) && (dwFlags & ETDT_ENABLE)) return E_INVALIDARG;
  if (dwFlags & ETDT_DISABLE) {
    RemovePropW(hwnd, kTextureProp);
  } else if ((dwFlags & ETDT_ENABLE) && (dwFlags & ETDT_USETABTEXTURE)) {
    SetPropW(hwnd, kTextureProp, reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(1)));
  }
  return S_OK;
}

BOOL WINAPI IsThemeDialogTextureEnabled(HWND hwnd) { return GetPropW(hwnd, kTextureProp) != nullptr; }

}  // extern "C"
