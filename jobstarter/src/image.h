// Pictures of the preview's buttons: PNG resources as 32-bit bitmaps with an alpha channel.
#pragma once

#include <cstddef>
#include <span>

#include <win/windows.h>

namespace jobstarter {

// A picture is refused beyond this side: the buttons' pictures are 32 x 32.
inline constexpr UINT kMaxImageSide = 4096;
// A PNG of pictures that size, even uncompressed, stays below this.
inline constexpr DWORD kMaxImageFileBytes = 80u * 1024 * 1024;

class CImage {
 public:
  CImage() = default;
  ~CImage();
  CImage(const CImage&) = delete;
  CImage& operator=(const CImage&) = delete;

  // Decodes PNG bytes into a top-down 32-bit DIB section; false for anything that is not one.
  bool Load(std::span<const BYTE> png);
  // The PNG resource `id` of type "PNG" of the module, copied into a movable global block
  // first, as a stream of it would be read.
  bool LoadFromResource(HINSTANCE module, UINT id);
  // A PNG file; anything else, or a file larger than kMaxImageFileBytes, is refused.
  bool LoadFromFile(LPCWSTR path);
  bool IsNull() const { return bitmap_ == nullptr; }
  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }
  int GetBPP() const { return bitmap_ ? 32 : 0; }
  bool HasAlpha() const { return hasAlpha_; }
  // Each colour becomes (colour x alpha + 127) / 255, as AlphaBlend with per-pixel alpha wants.
  void Premultiply();
  // The picture at its own size: blended over what is there, or copied.
  BOOL AlphaBlend(HDC dc, int x, int y, BYTE constantAlpha = 255) const;
  BOOL BitBlt(HDC dc, int x, int y) const;
  // Pixel (x, y) as stored: blue, green, red, alpha.
  DWORD Pixel(int x, int y) const;

 private:
  void Release();
  HBITMAP bitmap_ = nullptr;
  BYTE* bits_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  bool hasAlpha_ = false;
};

}  // namespace jobstarter
