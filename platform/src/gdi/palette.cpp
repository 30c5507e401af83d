// Logical palettes on a true-colour screen: palettes are kept and read back, but no device
// here has a system palette, so nothing is ever mapped into one.
#include <algorithm>
#include <mutex>
#include <unordered_map>

#include <win/windows.h>

#include "gdi/palette_objects.h"

namespace winlayer::gdi {

std::vector<PALETTEENTRY> DefaultPaletteEntries() {
  return {{0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},     {128, 128, 0, 0},   {0, 0, 128, 0},
          {128, 0, 128, 0},   {0, 128, 128, 0},   {192, 192, 192, 0}, {192, 220, 192, 0}, {166, 202, 240, 0},
          {255, 251, 240, 0}, {160, 160, 164, 0}, {128, 128, 128, 0}, {255, 0, 0, 0},     {0, 255, 0, 0},
          {255, 255, 0, 0},   {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0},   {255, 255, 255, 0}};
}

namespace {

bool IsDC(HDC hdc) {
  if (!hdc) return false;
  const DWORD type = GetObjectType(reinterpret_cast<HGDIOBJ>(hdc));
  return type == OBJ_DC || type == OBJ_MEMDC;
}

// The palette each DC has selected; a DC not listed has DEFAULT_PALETTE. Handles are never
// reused, so an entry of a deleted DC only waits here.
struct Selections {
  std::mutex mutex;
  std::unordered_map<HDC, HPALETTE> palettes;
};
Selections& Selected() {
  static Selections selections;
  return selections;
}

}  // namespace
}  // namespace winlayer::gdi

using namespace winlayer::gdi;

extern "C" {

HPALETTE WINAPI CreatePalette(const LOGPALETTE* plpal) {
  if (!plpal || plpal->palVersion != 0x300 || plpal->palNumEntries == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  try {
    std::vector<PALETTEENTRY> entries(plpal->palPalEntry, plpal->palPalEntry + plpal->palNumEntries);
    return NewPaletteObject(std::move(entries));
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

UINT WINAPI GetPaletteEntries(HPALETTE hpal, UINT iStart, UINT nEntries, LPPALETTEENTRY pPalEntries) {
  const auto entries = FindPaletteEntries(reinterpret_cast<HGDIOBJ>(hpal));
  if (!entries) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  const std::size_t count = entries->size();
  if (!pPalEntries) return static_cast<UINT>(count);
  if (iStart >= count) return 0;
  const std::size_t n = std::min<std::size_t>(nEntries, count - iStart);
  std::copy_n(entries->begin() + iStart, n, pPalEntries);
  return static_cast<UINT>(n);
}

UINT WINAPI GetSystemPaletteEntries(HDC hdc, UINT iStart, UINT cEntries, LPPALETTEENTRY pPalEntries) {
  // No device here has a palette (RASTERCAPS never holds RC_PALETTE).
  if (hdc && !IsDC(hdc)) SetLastError(ERROR_INVALID_HANDLE);
  return 0;
}

HPALETTE WINAPI SelectPalette(HDC hdc, HPALETTE hPal, BOOL bForceBkgd) {
  if (!IsDC(hdc) || !FindPaletteEntries(reinterpret_cast<HGDIOBJ>(hPal))) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  Selections& s = Selected();
  std::lock_guard lock(s.mutex);
  const auto it = s.palettes.find(hdc);
  const HPALETTE old =
      it != s.palettes.end() ? it->second : reinterpret_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE));
  s.palettes[hdc] = hPal;
  return old;
}

UINT WINAPI RealizePalette(HDC hdc) {
  if (!IsDC(hdc)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return static_cast<UINT>(GDI_ERROR);
  }
  return 0;  // a true-colour device has no settable palette
}

}  // extern "C"
