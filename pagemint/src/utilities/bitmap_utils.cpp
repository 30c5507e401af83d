// Free helpers over bitmaps, colour tables and logical palettes, and the UTF-8 conversion.
#include <algorithm>
#include <cstring>
#include <vector>

#include "pagemint_utilities.h"
#include "utilities/dib_layout.h"

namespace pagemint {

namespace {

using dibutil::Layout;

// Rounds a depth up to one that the helpers below support: 0 or 1 gives 1, 2 gives 4, 5 to 8 give
// 8, and anything larger, such as 16 or 32, gives 24.
WORD RoundDepth(unsigned bits) { return bits <= 1 ? 1 : bits <= 4 ? 4 : bits <= 8 ? 8 : 24; }

// A block locked and checked as a packed bitmap for the length of a scope.
class LockedDib {
 public:
  // A null block, a failed lock, or a non-empty result from ReadLayout leaves get() null, and a
  // rejected block is unlocked at once, so callers must test get() before trusting layout().
  explicit LockedDib(HGLOBAL block) : block_(block) {
    if (!block) return;
    p_ = static_cast<BYTE*>(GlobalLock(block));
    if (p_ && !dibutil::ReadLayout(p_, GlobalSize(block), true, layout_).empty()) {
      GlobalUnlock(block_);
      p_ = nullptr;
    }
  }
  ~LockedDib() {
    if (p_) GlobalUnlock(block_);
  }
  LockedDib(const LockedDib&) = delete;
  LockedDib& operator=(const LockedDib&) = delete;
  BYTE* get() const { return p_; }
  const Layout& layout() const { return layout_; }

  // The colour table as RGBQUADs, whichever header the bitmap has.
  std::vector<RGBQUAD> Colors() const {
    // A layout with zero colours yields an empty vector, which CreateDibPalette and DibToBitmap
    // treat as having no table.
    std::vector<RGBQUAD> out(layout_.colors);
    const BYTE* table = p_ + layout_.headerBytes + layout_.masksBytes;
    const bool core = layout_.headerBytes == dibutil::kCoreHeaderSize;
    for (DWORD i = 0; i < layout_.colors; ++i) {
      // A core header stores 3-byte entries and the others 4-byte ones; both start with blue,
      // green, red, and the fourth byte of the result is always 0.
      const BYTE* q = table + i * (core ? 3 : 4);
      out[i] = RGBQUAD{q[0], q[1], q[2], 0};
    }
    return out;
  }

 private:
  HGLOBAL block_;
  BYTE* p_ = nullptr;
  Layout layout_;
};

HPALETTE PaletteOf(const std::vector<PALETTEENTRY>& entries) {
  // palNumEntries is a WORD, so more than 0xFFFF entries cannot be described, and an empty palette
  // is refused as well.
  if (entries.empty() || entries.size() > 0xFFFF) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::vector<BYTE> bytes(sizeof(LOGPALETTE) + entries.size() * sizeof(PALETTEENTRY));
  auto* lp = reinterpret_cast<LOGPALETTE*>(bytes.data());
  lp->palVersion = 0x300;
  lp->palNumEntries = static_cast<WORD>(entries.size());
  std::memcpy(lp->palPalEntry, entries.data(), entries.size() * sizeof(PALETTEENTRY));
  return CreatePalette(lp);
}

}  // namespace

void InitBitmapInfoHeader(BITMAPINFOHEADER& h, LONG width, LONG height, WORD bitsPerPixel) {
  h = BITMAPINFOHEADER{};
  h.biSize = sizeof(BITMAPINFOHEADER);
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = RoundDepth(bitsPerPixel);
  h.biCompression = BI_RGB;
  // A negative height marks a top-down bitmap, so the row count is its magnitude: a height of -5
  // gives 5 rows.
  const std::uint64_t rows = height < 0 ? -static_cast<std::int64_t>(height) : height;
  const std::uint64_t size = width > 0 ? dibutil::StrideOf(width, h.biBitCount) * rows : 0;
  // A width of zero or less, or a size that does not fit a DWORD, leaves biSizeImage at 0.
  h.biSizeImage = size > 0xFFFFFFFFu ? 0 : static_cast<DWORD>(size);
}

UINT DefaultColorTable(WORD bitsPerPixel, RGBQUAD* table) {
  if (!table) return 0;
  if (bitsPerPixel == 1) {
    table[0] = RGBQUAD{0, 0, 0, 0};
    table[1] = RGBQUAD{255, 255, 255, 0};
    return 2;
  }
  if (bitsPerPixel == 4) {
    // The sixteen standard colours as {red, green, blue}.
    static constexpr BYTE kColors[16][3] = {
        {0, 0, 0},     {128, 0, 0},   {0, 128, 0},   {128, 128, 0}, {0, 0, 128},   {128, 0, 128},
        {0, 128, 128}, {192, 192, 192}, {128, 128, 128}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0},
        {0, 0, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
    // RGBQUAD stores blue first, so each {red, green, blue} row is written in reverse.
    for (UINT i = 0; i < 16; ++i) table[i] = RGBQUAD{kColors[i][2], kColors[i][1], kColors[i][0], 0};
    return 16;
  }
  if (bitsPerPixel == 8) {
    // Blue steps by 85 over i % 4, green by 36 over (i / 4) % 8, and red by 36 over i / 32. For i
    // = 37 this gives blue 85, green 36 and red 36.
    for (UINT i = 0; i < 256; ++i)
      table[i] = RGBQUAD{static_cast<BYTE>((i % 4) * 85), static_cast<BYTE>(((i / 4) % 8) * 36),
                         static_cast<BYTE>((i / 32) * 36), 0};
    return 256;
  }
  // Other depths leave the table untouched and report no entries.
  return 0;
}

HGLOBAL DuplicateGlobalBlock(HGLOBAL block) {
  if (!block) return nullptr;
  const std::size_t size = GlobalSize(block);
  const BYTE* from = static_cast<const BYTE*>(GlobalLock(block));
  if (!from) return nullptr;
  // A zero-sized source still gets a 1-byte copy, so a valid block is returned; memcpy then copies
  // nothing.
  HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, size ? size : 1);
  if (BYTE* to = copy ? static_cast<BYTE*>(GlobalLock(copy)) : nullptr) {
    std::memcpy(to, from, size);
    GlobalUnlock(copy);
  } else if (copy) {
    GlobalFree(copy);
    copy = nullptr;
  }
  // The source is unlocked on every path that reaches here, whether or not the copy succeeded.
  GlobalUnlock(block);
  return copy;
}

bool MakeIdentityColorTable(HGLOBAL dib) {
  LockedDib d(dib);
  const Layout& l = d.layout();
  if (!d.get() || l.bits > 8 || l.headerBytes == dibutil::kCoreHeaderSize) return false;
  // Each entry becomes a 2-byte little-endian palette index equal to its position; i = 5 writes 05
  // 00. Core-header bitmaps and depths above 8 are refused.
  BYTE* table = d.get() + l.headerBytes;
  for (DWORD i = 0; i < l.colors; ++i) {
    table[2 * i] = static_cast<BYTE>(i);
    table[2 * i + 1] = static_cast<BYTE>(i >> 8);
  }
  return true;
}

HPALETTE CreateDibPalette(HGLOBAL dib) {
  LockedDib d(dib);
  if (!d.get()) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  std::vector<PALETTEENTRY> entries;
  std::vector<RGBQUAD> colors = d.Colors();
  // A bitmap without a colour table, such as a 24-bit one, gets the 256-entry default table from
  // DefaultColorTable.
  if (colors.empty()) {
    colors.resize(256);
    DefaultColorTable(8, colors.data());
  }
  for (const RGBQUAD& q : colors) entries.push_back(PALETTEENTRY{q.rgbRed, q.rgbGreen, q.rgbBlue, 0});
  return PaletteOf(entries);
}

// Index 0 is white and index 1 is black.
HPALETTE CreateTwoColorPalette() { return PaletteOf({{255, 255, 255, 0}, {0, 0, 0, 0}}); }

HPALETTE CreateSystemPalette(HDC hdc) {
  // Without a caller's DC, a memory DC compatible with the screen is made and deleted before
  // returning.
  HDC screen = hdc ? nullptr : CreateCompatibleDC(nullptr);
  HDC dc = hdc ? hdc : screen;
  HPALETTE palette = nullptr;
  const int size = dc ? GetDeviceCaps(dc, SIZEPALETTE) : 0;
  if (dc && (GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE) && size > 0) {
    std::vector<PALETTEENTRY> entries(static_cast<std::size_t>(size));
    const UINT got = GetSystemPaletteEntries(dc, 0, static_cast<UINT>(size), entries.data());
    // Only the entries the device actually returned go into the palette.
    entries.resize(got);
    palette = got ? PaletteOf(entries) : nullptr;
  }
  if (screen) DeleteDC(screen);
  // Every failure, including a non-palette device, reports ERROR_NOT_SUPPORTED.
  if (!palette) SetLastError(ERROR_NOT_SUPPORTED);
  return palette;
}

UINT PaletteToColorTable(HPALETTE palette, RGBQUAD* table, UINT count) {
  if (!palette || !table || count == 0) return 0;
  // At most 256 entries are read, whatever count allows, and the return value tells how many were
  // written.
  std::vector<PALETTEENTRY> entries(std::min<UINT>(count, 256));
  const UINT got = GetPaletteEntries(palette, 0, static_cast<UINT>(entries.size()), entries.data());
  for (UINT i = 0; i < got; ++i) table[i] = RGBQUAD{entries[i].peBlue, entries[i].peGreen, entries[i].peRed, 0};
  return got;
}

HGLOBAL BitmapToDib(HBITMAP bitmap) {
  BITMAP bm{};
  if (!bitmap || GetObjectW(bitmap, sizeof bm, &bm) != static_cast<int>(sizeof bm) || bm.bmWidth <= 0 ||
      bm.bmHeight <= 0 || bm.bmWidth > kMaxDibSide || bm.bmHeight > kMaxDibSide) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Planes times bits per pixel is rounded by RoundDepth, so a 16- or 32-bit source becomes a
  // 24-bit DIB with no colour table.
  const WORD bits = RoundDepth(static_cast<unsigned>(bm.bmPlanes) * bm.bmBitsPixel);
  // Room for the largest table, 256 entries, is reserved whatever the depth.
  std::vector<BYTE> info(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
  auto* bmi = reinterpret_cast<BITMAPINFO*>(info.data());
  InitBitmapInfoHeader(bmi->bmiHeader, bm.bmWidth, bm.bmHeight, bits);
  const UINT colors = bits <= 8 ? 1u << bits : 0;
  auto* table = reinterpret_cast<RGBQUAD*>(info.data() + sizeof(BITMAPINFOHEADER));
  if (colors) {
    // The screen's system palette where it has one; a true-colour screen has none.
    HDC screen = CreateCompatibleDC(nullptr);
    std::vector<PALETTEENTRY> system(colors);
    const UINT got = screen ? GetSystemPaletteEntries(screen, 0, colors, system.data()) : 0;
    if (screen) DeleteDC(screen);
    if (got == colors)
      for (UINT i = 0; i < colors; ++i) table[i] = RGBQUAD{system[i].peBlue, system[i].peGreen, system[i].peRed, 0};
    else
      DefaultColorTable(bits, table);
  }

  HDC from = CreateCompatibleDC(nullptr), to = CreateCompatibleDC(nullptr);
  void* pixels = nullptr;
  HBITMAP section = to ? CreateDIBSection(to, bmi, DIB_RGB_COLORS, &pixels, nullptr, 0) : nullptr;
  HGLOBAL dib = nullptr;
  HGDIOBJ oldFrom = from ? SelectObject(from, bitmap) : nullptr;
  HGDIOBJ oldTo = section ? SelectObject(to, section) : nullptr;
  // BitBlt into the DIB section converts the device bitmap to the chosen format; the DIB is built
  // only if both selections and the copy succeed.
  if (oldFrom && oldTo && BitBlt(to, 0, 0, bm.bmWidth, bm.bmHeight, from, 0, 0, SRCCOPY)) {
    const std::size_t head = sizeof(BITMAPINFOHEADER) + colors * sizeof(RGBQUAD);
    // biSizeImage was computed by InitBitmapInfoHeader from the stride and row count.
    const std::size_t rows = bmi->bmiHeader.biSizeImage;
    dib = GlobalAlloc(GMEM_MOVEABLE, head + rows);
    if (BYTE* p = dib ? static_cast<BYTE*>(GlobalLock(dib)) : nullptr) {
      std::memcpy(p, info.data(), head);
      std::memcpy(p + head, pixels, rows);
      GlobalUnlock(dib);
    } else if (dib) {
      GlobalFree(dib);
      dib = nullptr;
    }
  }
  // The original objects are selected back before the section and DCs are deleted.
  if (oldFrom) SelectObject(from, oldFrom);
  if (oldTo) SelectObject(to, oldTo);
  if (section) DeleteObject(section);
  if (from) DeleteDC(from);
  if (to) DeleteDC(to);
  return dib;
}

HBITMAP DibToBitmap(HGLOBAL dib) {
  LockedDib d(dib);
  if (!d.get()) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  const Layout& l = d.layout();
  // The section gets a 40-byte header (and the colour masks, or the colour table as RGBQUADs)
  // whichever header the bitmap came with.
  std::vector<BYTE> info(sizeof(BITMAPINFOHEADER) + 12 + l.colors * sizeof(RGBQUAD));
  auto* bmi = reinterpret_cast<BITMAPINFO*>(info.data());
  InitBitmapInfoHeader(bmi->bmiHeader, l.width, l.topDown ? -l.height : l.height, l.bits);
  // InitBitmapInfoHeader would round the depth, so the bitmap's own depth is restored here.
  bmi->bmiHeader.biBitCount = l.bits;
  bmi->bmiHeader.biSizeImage = static_cast<DWORD>(l.rowBytes);
  // A core header has no compression or resolution fields, so those keep the BI_RGB and zero
  // defaults.
  if (l.headerBytes != dibutil::kCoreHeaderSize) {
    BITMAPINFOHEADER given;
    std::memcpy(&given, d.get(), sizeof given);
    bmi->bmiHeader.biCompression = given.biCompression;
    bmi->bmiHeader.biClrUsed = given.biClrUsed;
    bmi->bmiHeader.biXPelsPerMeter = given.biXPelsPerMeter;
    bmi->bmiHeader.biYPelsPerMeter = given.biYPelsPerMeter;
  }
  BYTE* after = info.data() + sizeof(BITMAPINFOHEADER);
  if (bmi->bmiHeader.biCompression == BI_BITFIELDS) {
    // With BI_BITFIELDS the three masks are copied from offset 40, into the 12 bytes reserved
    // after the header.
    std::memcpy(after, d.get() + 40, 12);  // behind a 40-byte header or inside a longer one
  } else {
    const std::vector<RGBQUAD> colors = d.Colors();
    if (!colors.empty()) std::memcpy(after, colors.data(), colors.size() * sizeof(RGBQUAD));
  }
  void* pixels = nullptr;
  HBITMAP section = CreateDIBSection(nullptr, bmi, DIB_RGB_COLORS, &pixels, nullptr, 0);
  // The pixel bytes are copied only when the section and its memory were both created; otherwise
  // the section, possibly null, is returned as is.
  if (section && pixels) std::memcpy(pixels, d.get() + l.pixelOffset, l.rowBytes);
  return section;
}

std::unique_ptr<char[]> Utf16ToUtf8(LPCWSTR text) {
  if (!text) return nullptr;
  // A length of -1 makes the count include the terminating NUL, so the buffer returned is
  // NUL-terminated.
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return nullptr;
  std::unique_ptr<char[]> out(new (std::nothrow) char[static_cast<std::size_t>(size)]());
  if (!out) return nullptr;
  // If the second conversion writes a different count than the first predicted, null is returned.
  if (WideCharToMultiByte(CP_UTF8, 0, text, -1, out.get(), size, nullptr, nullptr) != size) return nullptr;
  return out;
}

}  // namespace pagemint
