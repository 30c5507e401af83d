#include "image.h"

#include <cstring>
#include <vector>

#include <png.h>

namespace jobstarter {

CImage::~CImage() { Release(); }

void CImage::Release() {
  if (bitmap_) DeleteObject(bitmap_);
  bitmap_ = nullptr;
  bits_ = nullptr;
  width_ = height_ = 0;
  hasAlpha_ = false;
}

bool CImage::Load(std::span<const BYTE> png) {
  Release();
  if (png.empty()) return false;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return false;
  if (image.width == 0 || image.height == 0 || image.width > kMaxImageSide || image.height > kMaxImageSide) {
    png_image_free(&image);
    return false;
  }
  const bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  image.format = PNG_FORMAT_BGRA;
  std::vector<BYTE> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = static_cast<LONG>(image.width);
  info.bmiHeader.biHeight = -static_cast<LONG>(image.height);
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap || !bits) {
    if (bitmap) DeleteObject(bitmap);
    return false;
  }
  std::memcpy(bits, pixels.data(), pixels.size());
  bitmap_ = bitmap;
  bits_ = static_cast<BYTE*>(bits);
  width_ = static_cast<int>(image.width);
  height_ = static_cast<int>(image.height);
  hasAlpha_ = alpha;
  return true;
}

bool CImage::LoadFromResource(HINSTANCE module, UINT id) {
  Release();
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(static_cast<WORD>(id)), u"PNG");
  if (!found) return false;
  const DWORD size = SizeofResource(module, found);
  const void* data = LockResource(LoadResource(module, found));
  if (!data || size == 0) return false;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!block) return false;
  bool ok = false;
  if (void* copy = GlobalLock(block)) {
    std::memcpy(copy, data, size);
    ok = Load({static_cast<const BYTE*>(copy), size});
    GlobalUnlock(block);
  }
  GlobalFree(block);
  return ok;
}

bool CImage::LoadFromFile(LPCWSTR path) {
  Release();
  if (!path || !*path) return false;
  HANDLE file =
      CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::vector<BYTE> bytes;
  LARGE_INTEGER size{};
  bool ok = GetFileSizeEx(file, &size) && size.QuadPart > 0 && size.QuadPart <= kMaxImageFileBytes;
  if (ok) {
    bytes.resize(static_cast<std::size_t>(size.QuadPart));
    DWORD read = 0;
    ok = ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) && read == bytes.size();
  }
  CloseHandle(file);
  return ok && Load(bytes);
}

void CImage::Premultiply() {
  if (!bits_) return;
  const std::size_t count = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
  for (std::size_t i = 0; i < count; ++i) {
    BYTE* p = bits_ + i * 4;
    const unsigned a = p[3];
    for (int c = 0; c < 3; ++c) p[c] = static_cast<BYTE>((p[c] * a + 127) / 255);
  }
}

DWORD CImage::Pixel(int x, int y) const {
  if (!bits_ || x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  DWORD v = 0;
  std::memcpy(&v, bits_ + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)) * 4, 4);
  return v;
}

BOOL CImage::AlphaBlend(HDC dc, int x, int y, BYTE constantAlpha) const {
  if (!bitmap_) return FALSE;
  HDC source = CreateCompatibleDC(dc);
  if (!source) return FALSE;
  HGDIOBJ old = SelectObject(source, bitmap_);
  BLENDFUNCTION blend{AC_SRC_OVER, 0, constantAlpha, static_cast<BYTE>(hasAlpha_ ? AC_SRC_ALPHA : 0)};
  const BOOL ok = ::AlphaBlend(dc, x, y, width_, height_, source, 0, 0, width_, height_, blend);
  SelectObject(source, old);
  DeleteDC(source);
  return ok;
}

BOOL CImage::BitBlt(HDC dc, int x, int y) const {
  if (!bitmap_) return FALSE;
  HDC source = CreateCompatibleDC(dc);
  if (!source) return FALSE;
  HGDIOBJ old = SelectObject(source, bitmap_);
  const BOOL ok = ::BitBlt(dc, x, y, width_, height_, source, 0, 0, SRCCOPY);
  SelectObject(source, old);
  DeleteDC(source);
  return ok;
}

}  // namespace jobstarter
