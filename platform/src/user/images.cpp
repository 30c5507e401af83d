// Strings, icons and bitmaps from a module's resources.
#include <algorithm>
#include <cstring>

#include <win/module.h>
#include <win/user.h>

#include "user/internal.h"

extern "C" {

int WINAPI LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax) {
  if (!lpBuffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  HRSRC info = FindResourceW(hInstance, MAKEINTRESOURCEW(static_cast<WORD>((uID >> 4) + 1)), RT_STRING);
  if (!info) {
    if (cchBufferMax > 0) lpBuffer[0] = 0;
    return 0;
  }
  auto* block = static_cast<const BYTE*>(LockResource(LoadResource(hInstance, info)));
  DWORD size = SizeofResource(hInstance, info);
  // A block holds 16 counted strings; walk to ours, never past the block.
  DWORD pos = 0;
  for (UINT i = 0; i < 16; ++i) {
    WORD length;
    if (pos + 2 > size) break;
    std::memcpy(&length, block + pos, 2);
    pos += 2;
    if (length > (size - pos) / 2) break;
    if (i == (uID & 15)) {
      if (length == 0) break;
      const BYTE* text = block + pos;
      if (cchBufferMax == 0) {
        // The caller gets a read-only pointer to the text in the resource itself.
        *reinterpret_cast<const BYTE**>(lpBuffer) = text;
        return length;
      }
      int n = std::min<int>(length, cchBufferMax - 1);
      std::memcpy(lpBuffer, text, static_cast<size_t>(n) * 2);
      lpBuffer[n] = 0;
      return n;
    }
    pos += static_cast<DWORD>(length) * 2;
  }
  if (cchBufferMax > 0) lpBuffer[0] = 0;
  SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return 0;
}

HANDLE WINAPI LoadImageW(HINSTANCE, LPCWSTR, UINT, int, int, UINT) { return nullptr; }
HICON WINAPI LoadIconW(HINSTANCE, LPCWSTR) { return nullptr; }
BOOL WINAPI DestroyIcon(HICON) { return FALSE; }

}  // extern "C"
