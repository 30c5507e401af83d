// A white memory canvas for drawing tests, and filling a rectangle on it.
#pragma once
#include <cstddef>
#include <vector>

#include <win/windows.h>

namespace gdi_testing {

// A 32-bit top-down memory canvas, white.
struct Canvas {
  LONG width, height;
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  DWORD* bits = nullptr;
  // Builds a top-down 32-bit DIB section (negative biHeight puts row 0 at the top) selected into a
  // memory DC, and whitens it, so bits[y * width + x] is pixel (x, y).
  Canvas(LONG w, LONG h) : width(w), height(h) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    dc = CreateCompatibleDC(nullptr);
    void* p = nullptr;
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &p, nullptr, 0);
    bits = static_cast<DWORD*>(p);
    old = SelectObject(dc, bitmap);
    PatBlt(dc, 0, 0, w, h, WHITENESS);
  }
  // The previous bitmap is put back before the DIB section is deleted, because a bitmap still
  // selected into a DC cannot be deleted.
  ~Canvas() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  // The top byte of each 32-bit pixel is masked off, so only the 0xRRGGBB colour is compared.
  DWORD At(LONG x, LONG y) const { return bits[y * width + x] & 0xFFFFFF; }
  // Dark only when all three channels are below 128: 0x7F7F7F counts, 0x807F7F does not.
  bool Dark(LONG x, LONG y) const {
    const DWORD v = At(x, y);
    return (v & 0xFF) < 128 && ((v >> 8) & 0xFF) < 128 && ((v >> 16) & 0xFF) < 128;
  }
  // One flag per pixel in row-major order, so two canvases of equal size compare with ==.
  std::vector<bool> Ink() const {
    std::vector<bool> ink(static_cast<std::size_t>(width * height));
    for (LONG y = 0; y < height; ++y)
      for (LONG x = 0; x < width; ++x) ink[static_cast<std::size_t>(y * width + x)] = Dark(x, y);
    return ink;
  }
};

inline void Fill(HDC dc, RECT r, COLORREF color) {
  HBRUSH brush = CreateSolidBrush(color);
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

}  // namespace gdi_testing
