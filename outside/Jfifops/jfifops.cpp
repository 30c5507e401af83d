// Jfifops: the JPEG codec library's exports, as the PDF library calls them.
//
//   HGLOBAL SaveDIBAsJPEGToMemoryEx(HGLOBAL bitmap, JpegParameters* parameters, DWORD* error)
//       a movable block with the JPEG file's bytes; null and a non-zero *error on failure.
//   int SaveDIBInJPEGFileExW(LPCWSTR path, HGLOBAL bitmap, JpegParameters* parameters)
//       0 when the JPEG file was written at the path.
//   HGLOBAL LoadJPEGIntoDIBFromMemory(const BYTE* data, DWORD size)
//   HGLOBAL LoadJPEGIntoDIBW(LPCWSTR path)
//       a packed bitmap in movable global memory (24-bit, or 8-bit with a gray palette for
//       gray JPEG data), 0 on failure.
//
// Bitmaps of 8 and 24 bits are taken. An 8-bit bitmap is coded in the colours of its palette
// (gray when every entry is gray): JPEG has no indexed colour.
#include <cstring>
#include <vector>

#include <win/windows.h>

#include "jpeg_codec.h"

namespace {

#pragma pack(push, 1)
struct JpegParameters {
  WORD width;
  WORD height;
  LONG xPelsPerMeter;
  LONG yPelsPerMeter;
  WORD quality;
  WORD constant3;
  DWORD reserved[7];
};
#pragma pack(pop)
static_assert(sizeof(JpegParameters) == 44);

enum SaveError : DWORD { kOk = 0, kBadArgument = 1, kBadBitmap = 2, kCodecFailed = 3, kNoMemory = 4 };

constexpr int kDefaultQuality = 75;
constexpr DWORD kHeaderSize = 40;

// Codes a locked bitmap block; the header's own sizes are checked against the block.
DWORD EncodeBitmap(const BYTE* block, SIZE_T blockSize, const JpegParameters* p,
                   std::vector<std::uint8_t>& out) {
  if (blockSize < kHeaderSize) return kBadBitmap;
  BITMAPINFOHEADER h;
  std::memcpy(&h, block, sizeof h);
  if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN ||
      (h.biBitCount != 8 && h.biBitCount != 24) || h.biCompression != BI_RGB) {
    return kBadBitmap;
  }
  const bool bottomUp = h.biHeight > 0;
  const std::uint64_t width = static_cast<std::uint64_t>(h.biWidth);
  const std::uint64_t height = bottomUp ? h.biHeight : -static_cast<std::int64_t>(h.biHeight);
  DWORD entries = h.biBitCount == 8 ? (h.biClrUsed ? h.biClrUsed : 256) : h.biClrUsed;
  if (h.biBitCount == 8 && entries > 256) return kBadBitmap;
  const std::uint64_t stride = (width * h.biBitCount + 31) / 32 * 4;
  const std::uint64_t offset = kHeaderSize + 4ull * entries;
  if (offset + stride * height > blockSize) return kBadBitmap;
  const BYTE* palette = block + kHeaderSize;
  const BYTE* pixels = block + offset;

  jfif::Image image;
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.components = 3;
  if (h.biBitCount == 8) {
    bool gray = true;
    for (DWORD i = 0; i < entries && gray; ++i) {
      gray = palette[4 * i] == palette[4 * i + 1] && palette[4 * i + 1] == palette[4 * i + 2];
    }
    if (gray) image.components = 1;
  }
  if (h.biXPelsPerMeter > 0 && h.biYPelsPerMeter > 0) {
    image.densityX = (h.biXPelsPerMeter + 50) / 100;
    image.densityY = (h.biYPelsPerMeter + 50) / 100;
  }
  int quality = p && p->quality >= 1 && p->quality <= 100 ? p->quality : kDefaultQuality;
  image.bgr = h.biBitCount == 24;
  auto row = [&](std::uint8_t* out, int top) -> const std::uint8_t* {
    std::uint64_t memoryRow = bottomUp ? height - 1 - static_cast<std::uint64_t>(top)
                                       : static_cast<std::uint64_t>(top);
    const BYTE* src = pixels + memoryRow * stride;
    if (h.biBitCount == 24) return src;
    if (image.components == 1) {
      for (std::uint64_t x = 0; x < width; ++x) {
        BYTE i = src[x];
        out[x] = i < entries ? palette[4 * i] : 0;
      }
    } else {
      for (std::uint64_t x = 0; x < width; ++x) {
        BYTE i = src[x];
        const BYTE* q = i < entries ? palette + 4 * i : nullptr;
        out[3 * x] = q ? q[2] : 0;
        out[3 * x + 1] = q ? q[1] : 0;
        out[3 * x + 2] = q ? q[0] : 0;
      }
    }
    return out;
  };
  return jfif::Encode(image, quality, row, out) ? kOk : kCodecFailed;
}

DWORD EncodeHandle(HGLOBAL bitmap, const JpegParameters* p, std::vector<std::uint8_t>& out) {
  if (!bitmap) return kBadArgument;
  auto* block = static_cast<const BYTE*>(GlobalLock(bitmap));
  if (!block) return kBadArgument;
  DWORD e;
  try {
    e = EncodeBitmap(block, GlobalSize(bitmap), p, out);
  } catch (...) {
    e = kNoMemory;
  }
  GlobalUnlock(bitmap);
  return e;
}

HGLOBAL ToGlobal(const std::vector<std::uint8_t>& bytes) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  if (!block) return nullptr;
  void* p = GlobalLock(block);
  if (!p) {
    GlobalFree(block);
    return nullptr;
  }
  std::memcpy(p, bytes.data(), bytes.size());
  GlobalUnlock(block);
  return block;
}

HGLOBAL DecodeToBitmap(const BYTE* data, std::size_t size, std::uint64_t maxPixels = jfif::kMaxPixels) {
  jfif::Image image;
  std::vector<std::uint8_t> pixels;
  if (!jfif::Decode(data, size, image, pixels, maxPixels)) return nullptr;
  const int bits = image.components == 1 ? 8 : 24;
  const std::uint64_t width = static_cast<std::uint64_t>(image.width);
  const std::uint64_t stride = (width * bits + 31) / 32 * 4;
  const DWORD entries = bits == 8 ? 256 : 0;
  const std::uint64_t total = kHeaderSize + 4ull * entries + stride * image.height;
  if (total > 0x7FFFFFFFu) return nullptr;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<SIZE_T>(total));
  if (!block) return nullptr;
  auto* p = static_cast<BYTE*>(GlobalLock(block));
  if (!p) {
    GlobalFree(block);
    return nullptr;
  }
  BITMAPINFOHEADER h{};
  h.biSize = kHeaderSize;
  h.biWidth = image.width;
  h.biHeight = image.height;
  h.biPlanes = 1;
  h.biBitCount = static_cast<WORD>(bits);
  h.biCompression = BI_RGB;
  h.biSizeImage = static_cast<DWORD>(stride * image.height);
  h.biXPelsPerMeter = image.densityX * 100;
  h.biYPelsPerMeter = image.densityY * 100;
  std::memcpy(p, &h, sizeof h);
  BYTE* palette = p + kHeaderSize;
  for (DWORD i = 0; i < entries; ++i) {
    palette[4 * i] = palette[4 * i + 1] = palette[4 * i + 2] = static_cast<BYTE>(i);
  }
  BYTE* rows = palette + 4 * entries;
  const std::size_t source = width * static_cast<std::size_t>(image.components);
  for (int top = 0; top < image.height; ++top) {
    const std::uint8_t* src = pixels.data() + source * top;
    BYTE* dst = rows + stride * static_cast<std::uint64_t>(image.height - 1 - top);
    if (bits == 8) {
      std::memcpy(dst, src, source);
    } else {
      for (std::uint64_t x = 0; x < width; ++x) {
        dst[3 * x] = src[3 * x + 2];
        dst[3 * x + 1] = src[3 * x + 1];
        dst[3 * x + 2] = src[3 * x];
      }
    }
  }
  GlobalUnlock(block);
  return block;
}

// A JPEG file as a packed bitmap, or nothing.
HGLOBAL LoadFile(LPCWSTR path, std::uint64_t maxPixels) {
  if (!path) return nullptr;
  try {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    std::vector<BYTE> bytes;
    BYTE chunk[65536];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) {
      bytes.insert(bytes.end(), chunk, chunk + got);
    }
    CloseHandle(file);
    return DecodeToBitmap(bytes.data(), bytes.size(), maxPixels);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) HGLOBAL WINAPI
SaveDIBAsJPEGToMemoryEx(HGLOBAL bitmap, JpegParameters* parameters, DWORD* error) {
  DWORD e;
  HGLOBAL block = nullptr;
  try {
    std::vector<std::uint8_t> bytes;
    e = EncodeHandle(bitmap, parameters, bytes);
    if (e == kOk) {
      block = ToGlobal(bytes);
      if (!block) e = kNoMemory;
    }
  } catch (...) {
    e = kNoMemory;
  }
  if (error) *error = e;
  return block;
}

__attribute__((visibility("default"))) int WINAPI
SaveDIBInJPEGFileExW(LPCWSTR path, HGLOBAL bitmap, JpegParameters* parameters) {
  if (!path) return kBadArgument;
  try {
    std::vector<std::uint8_t> bytes;
    DWORD e = EncodeHandle(bitmap, parameters, bytes);
    if (e != kOk) return static_cast<int>(e);
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return kBadArgument;
    DWORD written = 0;
    BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == bytes.size() ? 0 : static_cast<int>(kCodecFailed);
  } catch (...) {
    return kNoMemory;
  }
}

__attribute__((visibility("default"))) HGLOBAL WINAPI LoadJPEGIntoDIBFromMemory(const BYTE* data,
                                                                               DWORD size) {
  try {
    return DecodeToBitmap(data, size);
  } catch (...) {
    return nullptr;
  }
}

__attribute__((visibility("default"))) HGLOBAL WINAPI LoadJPEGIntoDIBW(LPCWSTR path) {
  return LoadFile(path, jfif::kMaxPixels);
}

// The watermark loader's form: the file name in the ANSI code page. Pictures beyond this many
// pixels are no watermark a page can show (the TIFF codec's bound for the same use).
__attribute__((visibility("default"))) HGLOBAL WINAPI LoadJPEGIntoDIB(LPCSTR path) {
  constexpr std::uint64_t kMaxWatermarkPixels = 64ull * 1024 * 1024;
  if (!path) return nullptr;
  WCHAR wide[MAX_PATH] = {};
  if (MultiByteToWideChar(CP_ACP, 0, path, -1, wide, MAX_PATH) <= 0) return nullptr;
  return LoadFile(wide, kMaxWatermarkPixels);
}

}  // extern "C"
