// The bitmap library's exports: a device bitmap as a packed bitmap in moveable global memory
// and back, and a packed bitmap turned grey. Every call appends a line to the log that
// QV_RASTEROPS_LOG names: the function, its arguments and what it answered.
#include <cstring>
#include <string>
#include <vector>

#include <win/windows.h>

#include "leptonica_bridge.h"
#include "packed_dib.h"

#define QX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr const char* kLogVariable = "QV_RASTEROPS_LOG";

std::string Handle(const void* h) { return h ? "handle" : "none"; }

HGLOBAL BitmapToDib(HBITMAP bitmap) {
  BITMAP bm{};
  if (!bitmap || GetObjectW(bitmap, sizeof bm, &bm) < static_cast<int>(sizeof bm) || bm.bmWidth <= 0 ||
      bm.bmHeight <= 0 || bm.bmWidth > imageops::kMaxSide || bm.bmHeight > imageops::kMaxSide) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // One-bit bitmaps stay one bit; everything else comes out as true colour.
  const int bits = bm.bmBitsPixel == 1 ? 1 : 24;
  const std::size_t colours = bits == 1 ? 2 : 0;
  const std::size_t stride = ((static_cast<std::size_t>(bm.bmWidth) * bits + 31) / 32) * 4;
  const std::size_t headerBytes = sizeof(BITMAPINFOHEADER) + colours * sizeof(RGBQUAD);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, headerBytes + stride * bm.bmHeight);
  if (!block) return nullptr;
  auto* p = static_cast<BYTE*>(GlobalLock(block));
  auto* info = reinterpret_cast<BITMAPINFO*>(p);
  info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info->bmiHeader.biWidth = bm.bmWidth;
  info->bmiHeader.biHeight = bm.bmHeight;
  info->bmiHeader.biPlanes = 1;
  info->bmiHeader.biBitCount = static_cast<WORD>(bits);
  info->bmiHeader.biCompression = BI_RGB;
  info->bmiHeader.biSizeImage = static_cast<DWORD>(stride * bm.bmHeight);
  info->bmiHeader.biClrUsed = static_cast<DWORD>(colours);
  HDC dc = CreateCompatibleDC(nullptr);
  const int lines = dc ? GetDIBits(dc, bitmap, 0, static_cast<UINT>(bm.bmHeight), p + headerBytes, info, DIB_RGB_COLORS)
                       : 0;
  if (dc) DeleteDC(dc);
  // GetDIBits may rewrite the header's counts; the block's layout is the one built above.
  info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info->bmiHeader.biClrUsed = static_cast<DWORD>(colours);
  GlobalUnlock(block);
  if (lines != bm.bmHeight) {
    GlobalFree(block);
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  return block;
}

HBITMAP DibToBitmap(HGLOBAL dib) {
  const BYTE* p = dib ? static_cast<const BYTE*>(GlobalLock(dib)) : nullptr;
  if (!p) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  const auto layout = imageops::CheckDib(p, GlobalSize(dib));
  HBITMAP bitmap = nullptr;
  if (!layout) {
    SetLastError(ERROR_INVALID_DATA);
  } else {
    // The header handed to the section is our own, built from checked values only.
    std::vector<BYTE> info(sizeof(BITMAPINFOHEADER) + layout->colours * sizeof(RGBQUAD));
    BITMAPINFOHEADER h{};
    h.biSize = sizeof h;
    h.biWidth = layout->width;
    h.biHeight = layout->topDown ? -layout->height : layout->height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(layout->bits);
    h.biCompression = BI_RGB;
    h.biXPelsPerMeter = layout->xPelsPerMeter;
    h.biYPelsPerMeter = layout->yPelsPerMeter;
    h.biClrUsed = layout->colours;
    std::memcpy(info.data(), &h, sizeof h);
    std::memcpy(info.data() + sizeof h, p + layout->headerSize, layout->colours * sizeof(RGBQUAD));
    void* bits = nullptr;
    bitmap = CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(info.data()), DIB_RGB_COLORS, &bits,
                              nullptr, 0);
    if (bitmap && bits) std::memcpy(bits, p + layout->bitsOffset, layout->stride * layout->height);
  }
  GlobalUnlock(dib);
  return bitmap;
}

HGLOBAL ToGrey(HGLOBAL dib) {
  auto image = imageops::ReadDib(dib);
  if (!image) return nullptr;
  auto out = imageops::LeptonicaGrey(*image);
  return out ? imageops::WriteDib(*out) : nullptr;
}

}  // namespace

// The bitmap's rows as a packed bitmap: one bit for a one-bit bitmap, else 24 bits. The
// palette argument is accepted for its place in the call; the layer's screen is true colour,
// so it selects nothing.
QX_EXPORT HGLOBAL WINAPI ConvertBitmapToDIB(HBITMAP bitmap, HPALETTE palette) {
  HGLOBAL out = nullptr;
  try {
    out = BitmapToDib(bitmap);
  } catch (...) {
    out = nullptr;
  }
  imageops::LogCall(kLogVariable, "ConvertBitmapToDIB " + Handle(bitmap) + " " + Handle(palette) + " -> " +
                                      imageops::Describe(out));
  return out;
}

// A DIB section with the packed bitmap's rows; the block stays the caller's.
QX_EXPORT HBITMAP WINAPI ConvertDIBToBitmap(HGLOBAL dib) {
  HBITMAP out = nullptr;
  const std::string in = imageops::Describe(dib);
  try {
    out = DibToBitmap(dib);
  } catch (...) {
    out = nullptr;
  }
  imageops::LogCall(kLogVariable, "ConvertDIBToBitmap " + in + " -> " + Handle(out));
  return out;
}

// A new 8-bit grey bitmap (luminance); the block given stays the caller's. Both further
// arguments are reserved and must be 0.
QX_EXPORT HGLOBAL WINAPI ConvColorDIBtoGrayscale(HGLOBAL dib, int method, int reserved) {
  HGLOBAL out = nullptr;
  const std::string in = imageops::Describe(dib);
  if (method != 0 || reserved != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
  } else {
    try {
      out = ToGrey(dib);
    } catch (...) {
      out = nullptr;
    }
  }
  imageops::LogCall(kLogVariable, "ConvColorDIBtoGrayscale " + in + " " + std::to_string(method) + " " +
                                      std::to_string(reserved) + " -> " + imageops::Describe(out));
  return out;
}
