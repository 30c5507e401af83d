// Strings, icons and bitmaps from a module's resources. Icon directories, icon images and
// bitmap headers are outside data: every count, size and offset is checked before use.
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include <win/layer.h>
#include <win/module.h>
#include <win/uidriver.h>
#include <win/user.h>
#include <win/wingdi.h>

#include "module/late_libraries.h"
#include "user/images.h"
#include "user/internal.h"

namespace winlayer::user {
namespace {

// Limits with their reasons.
constexpr int kMaxImageSide = 4096;  // larger than any icon or dialog bitmap we ship
constexpr WORD kMaxGroupEntries = 256;
// Picture handles are 2 more than a multiple of 4: never the value of a GDI object, whose
// handles are multiples of 4, so that a picture is never taken for a bitmap or brush.
constexpr std::uintptr_t kFirstPicture = 0x00020006;

struct Pictures {
  std::mutex lock;
  std::map<std::uintptr_t, std::shared_ptr<Picture>> table;
  std::uintptr_t next = kFirstPicture;
};

Pictures& P() {
  static auto* pictures = new Pictures;
  return *pictures;
}

template <class T>
bool Get(std::span<const BYTE> bytes, size_t offset, T& out) {
  if (offset > bytes.size() || sizeof(T) > bytes.size() - offset) return false;
  std::memcpy(&out, bytes.data() + offset, sizeof(T));
  return true;
}

std::span<const BYTE> Resource(HINSTANCE instance, LPCWSTR name, LPCWSTR type) {
  HRSRC info = FindResourceW(instance, name, type);
  if (!info) return {};
  auto* data = static_cast<const BYTE*>(LockResource(LoadResource(instance, info)));
  if (!data) return {};
  return {data, SizeofResource(instance, info)};
}

std::optional<Picture> DecodePng(std::span<const BYTE> bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!late::Png().png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
  if (image.width == 0 || image.height == 0 || image.width > kMaxImageSide || image.height > kMaxImageSide) {
    late::Png().png_image_free(&image);
    return std::nullopt;
  }
  image.format = PNG_FORMAT_BGRA;
  Picture p;
  p.width = static_cast<int>(image.width);
  p.height = static_cast<int>(image.height);
  p.bgra.resize(static_cast<size_t>(p.width) * p.height);
  if (!late::Png().png_image_finish_read(&image, nullptr, p.bgra.data(), 0, nullptr)) {
    late::Png().png_image_free(&image);
    return std::nullopt;
  }
  return p;
}

}  // namespace

Picture Scale(const Picture& in, int width, int height) {
  if (width == in.width && height == in.height) return in;
  Picture out;
  out.icon = in.icon;
  out.width = width;
  out.height = height;
  out.bgra.resize(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      out.bgra[static_cast<size_t>(y) * width + x] =
          in.bgra[static_cast<size_t>(y * in.height / height) * in.width + x * in.width / width];
  return out;
}

std::optional<Picture> DecodeDib(std::span<const BYTE> bytes, bool icon) {
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8) == 0) {
    auto p = DecodePng(bytes);
    if (p) p->icon = icon;
    return p;
  }
  DWORD headerSize, compression, colorsUsed;
  LONG width, height;
  WORD planes, bits;
  if (!Get(bytes, 0, headerSize) || headerSize < 40 || headerSize > bytes.size() || !Get(bytes, 4, width) ||
      !Get(bytes, 8, height) || !Get(bytes, 12, planes) || !Get(bytes, 14, bits) || !Get(bytes, 16, compression) ||
      !Get(bytes, 32, colorsUsed))
    return std::nullopt;
  bool bottomUp = height > 0;
  long long rows = height < 0 ? -static_cast<long long>(height) : height;
  if (icon) {
    // An icon image holds its colour rows and its mask rows: twice the height.
    if (rows % 2) return std::nullopt;
    rows /= 2;
  }
  if (width <= 0 || width > kMaxImageSide || rows <= 0 || rows > kMaxImageSide || planes != 1) return std::nullopt;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return std::nullopt;
  if (compression != 0 && !(compression == 3 && bits == 32)) return std::nullopt;
  size_t paletteCount = 0;
  if (bits <= 8) {
    size_t full = size_t{1} << bits;
    paletteCount = colorsUsed == 0 ? full : colorsUsed;
    if (paletteCount > full) return std::nullopt;
  }
  size_t offset = headerSize + (compression == 3 && headerSize == 40 ? 12 : 0) + paletteCount * 4;
  size_t stride = ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
  size_t maskStride = ((static_cast<size_t>(width) + 31) / 32) * 4;
  size_t need = stride * static_cast<size_t>(rows) + (icon ? maskStride * static_cast<size_t>(rows) : 0);
  if (offset > bytes.size() || need > bytes.size() - offset) return std::nullopt;
  const BYTE* palette = bytes.data() + headerSize;
  const BYTE* pixels = bytes.data() + offset;
  const BYTE* mask = pixels + stride * static_cast<size_t>(rows);
  Picture p;
  p.icon = icon;
  p.width = width;
  p.height = static_cast<int>(rows);
  p.bgra.resize(static_cast<size_t>(width) * static_cast<size_t>(rows));
  bool anyAlpha = false;
  for (long long y = 0; y < rows; ++y) {
    const BYTE* row = pixels + stride * static_cast<size_t>(y);
    long long outY = bottomUp ? rows - 1 - y : y;
    for (LONG x = 0; x < width; ++x) {
      std::uint32_t c = 0;
      if (bits == 32) {
        std::memcpy(&c, row + x * 4, 4);
        anyAlpha |= (c >> 24) != 0;
      } else if (bits == 24) {
        c = row[x * 3] | (row[x * 3 + 1] << 8) | (row[x * 3 + 2] << 16) | 0xFF000000u;
      } else {
        size_t bit = static_cast<size_t>(x) * bits;
        unsigned index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        if (index >= paletteCount) return std::nullopt;
        c = palette[index * 4] | (palette[index * 4 + 1] << 8) | (palette[index * 4 + 2] << 16) | 0xFF000000u;
      }
      p.bgra[static_cast<size_t>(outY) * width + x] = c;
    }
  }
  if (bits == 32 && !anyAlpha)
    for (auto& c : p.bgra) c |= 0xFF000000u;
  if (icon && !(bits == 32 && anyAlpha)) {
    // Without alpha, the mask says what is transparent.
    for (long long y = 0; y < rows; ++y) {
      const BYTE* row = mask + maskStride * static_cast<size_t>(y);
      long long outY = bottomUp ? rows - 1 - y : y;
      for (LONG x = 0; x < width; ++x)
        if ((row[x / 8] >> (7 - x % 8)) & 1) p.bgra[static_cast<size_t>(outY) * width + x] = 0;
    }
  }
  return p;
}

HANDLE AddPicture(Picture picture) {
  auto& p = P();
  std::lock_guard lock(p.lock);
  std::uintptr_t value = p.next;
  p.next += 4;
  p.table[value] = std::make_shared<Picture>(std::move(picture));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<const Picture> FindPicture(HANDLE handle) {
  auto& p = P();
  std::lock_guard lock(p.lock);
  auto it = p.table.find(reinterpret_cast<std::uintptr_t>(handle));
  return it == p.table.end() ? nullptr : it->second;
}

bool RemovePicture(HANDLE handle, bool icon) {
  auto& p = P();
  std::lock_guard lock(p.lock);
  auto it = p.table.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == p.table.end() || it->second->icon != icon) return false;
  p.table.erase(it);
  return true;
}

namespace {

// The icon of a group that suits the size best: the exact size, else the smallest larger one,
// else the largest.
// Whether an icon image of `width` fits a wanted size `cx` better than the best so far: the
// exact size, else the nearest larger one, else the largest.
bool BetterIcon(int width, int bestWidth, bool first, int cx) {
  return first || width == cx ||
         (bestWidth != cx && ((width > cx && (bestWidth < cx || width < bestWidth)) || (bestWidth < cx && width > bestWidth)));
}

std::optional<Picture> LoadGroupIcon(HINSTANCE instance, LPCWSTR name, int cx, int cy, bool cursor) {
  auto group = Resource(instance, name, cursor ? RT_GROUP_CURSOR : RT_GROUP_ICON);
  if (group.empty()) return std::nullopt;
  WORD reserved, type, count;
  if (!Get(group, 0, reserved) || !Get(group, 2, type) || !Get(group, 4, count) || count == 0 ||
      count > kMaxGroupEntries) {
    SetLastError(ERROR_INVALID_DATA);
    return std::nullopt;
  }
  int best = -1, bestWidth = 0;
  WORD bestId = 0;
  for (WORD i = 0; i < count; ++i) {
    size_t at = 6 + static_cast<size_t>(i) * 14;
    BYTE w;
    WORD id;
    if (!Get(group, at, w) || !Get(group, at + 12, id)) {
      SetLastError(ERROR_INVALID_DATA);
      return std::nullopt;
    }
    int width = w == 0 ? 256 : w;
    if (BetterIcon(width, bestWidth, best < 0, cx)) {
      best = i;
      bestWidth = width;
      bestId = id;
    }
  }
  auto image = Resource(instance, MAKEINTRESOURCEW(bestId), cursor ? RT_CURSOR : RT_ICON);
  if (cursor && image.size() >= 4) image = image.subspan(4);  // the hot spot comes first
  auto picture = DecodeDib(image, true);
  if (!picture) {
    SetLastError(ERROR_INVALID_DATA);
    return std::nullopt;
  }
  if (cx <= 0) cx = picture->width;
  if (cy <= 0) cy = picture->height;
  return Scale(*picture, cx, cy);
}

// Largest image file read: no icon or dialog bitmap comes near it.
constexpr std::uintmax_t kMaxImageFile = 64u << 20;

// The bytes of an image file, or empty with the last error set.
std::vector<BYTE> ReadImageFile(LPCWSTR path) {
  std::vector<BYTE> bytes;
  std::FILE* f = std::fopen(winlayer::HostPath(path).c_str(), "rb");
  if (!f) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return bytes;
  }
  BYTE chunk[65536];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) {
    if (bytes.size() + n > kMaxImageFile) {
      bytes.clear();
      SetLastError(ERROR_INVALID_DATA);
      break;
    }
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  std::fclose(f);
  if (bytes.empty()) SetLastError(ERROR_INVALID_DATA);
  return bytes;
}

// A .bmp file: its file header, then the DIB as a resource holds it.
std::optional<Picture> BitmapFromFile(std::span<const BYTE> bytes) {
  WORD magic = 0;
  constexpr std::size_t kFileHeader = 14;
  if (!Get(bytes, 0, magic) || magic != 0x4D42 /* "BM" */ || bytes.size() < kFileHeader) return std::nullopt;
  return DecodeDib(bytes.subspan(kFileHeader), false);
}

// A .ico or .cur file: a directory of images (16 bytes each, with the image's size and offset),
// the image nearest the wanted width taken.
std::optional<Picture> IconFromFile(std::span<const BYTE> bytes, int cx, int cy, bool cursor) {
  WORD reserved, type, count;
  if (!Get(bytes, 0, reserved) || !Get(bytes, 2, type) || !Get(bytes, 4, count) || reserved != 0 ||
      type != (cursor ? 2 : 1) || count == 0 || count > kMaxGroupEntries)
    return std::nullopt;
  int best = -1, bestWidth = 0;
  DWORD bestSize = 0, bestOffset = 0;
  for (WORD i = 0; i < count; ++i) {
    const size_t at = 6 + static_cast<size_t>(i) * 16;
    BYTE w;
    DWORD size, offset;
    if (!Get(bytes, at, w) || !Get(bytes, at + 8, size) || !Get(bytes, at + 12, offset)) return std::nullopt;
    const int width = w == 0 ? 256 : w;
    if (BetterIcon(width, bestWidth, best < 0, cx)) {
      best = i;
      bestWidth = width;
      bestSize = size;
      bestOffset = offset;
    }
  }
  if (bestOffset > bytes.size() || bestSize > bytes.size() - bestOffset) return std::nullopt;
  auto picture = DecodeDib(bytes.subspan(bestOffset, bestSize), true);
  if (!picture) return std::nullopt;
  if (cx <= 0) cx = picture->width;
  if (cy <= 0) cy = picture->height;
  return Scale(*picture, cx, cy);
}

// A bitmap picture as a GDI bitmap: a DIB section of 32 bits when asked for one, else a
// bitmap of the screen's format, as LoadImageW gives them.
HBITMAP BitmapObject(const Picture& picture, bool dibSection) {
  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi.bmiHeader.biWidth = picture.width;
  bmi.bmiHeader.biHeight = -picture.height;
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  bmi.bmiHeader.biCompression = BI_RGB;
  if (dibSection) {
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap && bits) std::memcpy(bits, picture.bgra.data(), picture.bgra.size() * 4);
    return bitmap;
  }
  HDC screen = GetDC(nullptr);
  if (!screen) return nullptr;
  HBITMAP bitmap = CreateCompatibleBitmap(screen, picture.width, picture.height);
  HDC memory = bitmap ? CreateCompatibleDC(screen) : nullptr;
  bool drawn = false;
  if (memory) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    drawn = StretchDIBits(memory, 0, 0, picture.width, picture.height, 0, 0, picture.width, picture.height,
                          picture.bgra.data(), &bmi, DIB_RGB_COLORS, SRCCOPY) != 0;
    SelectObject(memory, old);
    DeleteDC(memory);
  }
  ReleaseDC(nullptr, screen);
  if (!drawn && bitmap) {
    DeleteObject(bitmap);
    bitmap = nullptr;
  }
  return bitmap;
}

}  // namespace
}  // namespace winlayer::user

namespace winlayer::ui {
bool ImageSize(HANDLE image, SIZE& size) {
  if (auto p = user::FindPicture(image)) {
    size = SIZE{p->width, p->height};
    return true;
  }
  // A GDI bitmap (LoadImageW's bitmaps are these).
  BITMAP bm{};
  if (GetObjectType(image) != OBJ_BITMAP || GetObjectW(image, sizeof bm, &bm) != static_cast<int>(sizeof bm))
    return false;
  size = SIZE{bm.bmWidth, bm.bmHeight};
  return true;
}
}  // namespace winlayer::ui

using namespace winlayer::user;

extern "C" {

int WINAPI LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax) {
  if (!lpBuffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto block = Resource(hInstance, MAKEINTRESOURCEW(static_cast<WORD>((uID >> 4) + 1)), RT_STRING);
  // A block holds 16 counted strings; walk to ours, never past the block.
  size_t pos = 0;
  for (UINT i = 0; i < 16 && !block.empty(); ++i) {
    WORD length;
    if (!Get(block, pos, length)) break;
    pos += 2;
    if (length > (block.size() - pos) / 2) break;
    if (i == (uID & 15)) {
      if (length == 0) break;
      const BYTE* text = block.data() + pos;
      if (cchBufferMax == 0) {
        // The caller gets a read-only pointer to the text in the resource itself.
        std::memcpy(lpBuffer, &text, sizeof text);
        return length;
      }
      if (cchBufferMax < 0) break;
      int n = std::min<int>(length, cchBufferMax - 1);
      std::memcpy(lpBuffer, text, static_cast<size_t>(n) * 2);
      lpBuffer[n] = 0;
      return n;
    }
    pos += static_cast<size_t>(length) * 2;
  }
  if (cchBufferMax > 0) lpBuffer[0] = 0;
  SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return 0;
}

HANDLE WINAPI LoadImageW(HINSTANCE hInst, LPCWSTR name, UINT type, int cx, int cy, UINT fuLoad) {
  if (!name || cx < 0 || cy < 0 || cx > 4096 || cy > 4096) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  try {
    if (fuLoad & LR_LOADFROMFILE) {
      // The name is a file's path; the file is outside data, checked as a resource is.
      if (IS_INTRESOURCE(name) || (type != IMAGE_BITMAP && type != IMAGE_ICON && type != IMAGE_CURSOR)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
      }
      if ((fuLoad & LR_DEFAULTSIZE) && type != IMAGE_BITMAP) {
        if (cx == 0) cx = GetSystemMetrics(SM_CXICON);
        if (cy == 0) cy = GetSystemMetrics(SM_CYICON);
      }
      const std::vector<BYTE> bytes = ReadImageFile(name);
      if (bytes.empty()) return nullptr;
      auto picture = type == IMAGE_BITMAP ? BitmapFromFile(bytes) : IconFromFile(bytes, cx, cy, type == IMAGE_CURSOR);
      if (!picture) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
      }
      if (type == IMAGE_BITMAP) {
        if (cx && cy) *picture = winlayer::user::Scale(*picture, cx, cy);
        return BitmapObject(*picture, fuLoad & LR_CREATEDIBSECTION);
      }
      return AddPicture(std::move(*picture));
    }
    if (type == IMAGE_ICON || type == IMAGE_CURSOR) {
      int defaultSize = GetSystemMetrics(SM_CXICON);
      if ((fuLoad & LR_DEFAULTSIZE) && cx == 0) cx = defaultSize;
      if ((fuLoad & LR_DEFAULTSIZE) && cy == 0) cy = defaultSize;
      // The system's cursors share their ids with its icons (IDC_IBEAM is IDI_HAND's number).
      if (!hInst && IS_INTRESOURCE(name))
        return AddPicture(StockIcon(type == IMAGE_ICON ? LOWORD(reinterpret_cast<ULONG_PTR>(name)) : 0, cx ? cx : defaultSize));
      auto picture = LoadGroupIcon(hInst, name, cx, cy, type == IMAGE_CURSOR);
      return picture ? AddPicture(std::move(*picture)) : nullptr;
    }
    if (type == IMAGE_BITMAP) {
      auto bytes = Resource(hInst, name, RT_BITMAP);
      if (bytes.empty()) return nullptr;
      auto picture = DecodeDib(bytes, false);
      if (!picture) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
      }
      return BitmapObject(cx && cy ? winlayer::user::Scale(*picture, cx, cy) : *picture, fuLoad & LR_CREATEDIBSECTION);
    }
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return nullptr;
}

HICON WINAPI LoadIconW(HINSTANCE hInstance, LPCWSTR lpIconName) {
  return static_cast<HICON>(LoadImageW(hInstance, lpIconName, IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
}

BOOL WINAPI DestroyIcon(HICON hIcon) {
  if (!RemovePicture(hIcon, true)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

}  // extern "C"
