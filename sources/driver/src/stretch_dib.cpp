#include "stretch_dib.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "halftone.h"

namespace {

constexpr LONG kLongMin = std::numeric_limits<LONG>::min();
constexpr LONG kLongMax = std::numeric_limits<LONG>::max();

// How a format fills what lies outside the source: the pixels of columns and rows past the
// bitmap, and each row's padding.
struct Fill {
  BYTE outside;
  BYTE padding;
};

// The source as the routines read it: rows addressed top first whatever the header's order.
struct SourceRows {
  const BYTE* bits;
  LONG width;
  LONG height;
  ULONGLONG stride;
  bool bottomUp;

  const BYTE* Row(LONG y) const {
    const ULONGLONG index = bottomUp ? static_cast<ULONGLONG>(height - 1 - y)
                                     : static_cast<ULONGLONG>(y);
    return bits + index * stride;
  }
};

// Header checks every routine makes before it reads a byte of the source. The bits themselves
// are the caller's: they must hold the image the header describes.
bool ReadSource(const BITMAPINFOHEADER* header, const BYTE* bits, WORD bitCount,
                SourceRows* rows) {
  if (!header || !bits) return false;
  if (header->biSize == sizeof(BITMAPCOREHEADER) || header->biSize < sizeof(BITMAPINFOHEADER))
    return false;
  if (header->biBitCount != bitCount || header->biCompression != BI_RGB) return false;
  if (bitCount < 32 && DibColorCount(header) > (1u << bitCount)) return false;
  if (header->biWidth <= 0 || header->biHeight == 0 || header->biHeight == kLongMin)
    return false;
  const LONG height = header->biHeight < 0 ? -header->biHeight : header->biHeight;
  const ULONGLONG stride = DibRowBytes(header->biWidth, bitCount);
  if (stride * static_cast<ULONGLONG>(height) > kMaxDibImageBytes) return false;
  *rows = SourceRows{bits, header->biWidth, height, stride, header->biHeight > 0};
  return true;
}

void PutNibble(BYTE* row, LONG j, BYTE value) {
  BYTE& b = row[j >> 1];
  b = (j & 1) ? static_cast<BYTE>((b & 0xF0) | value) : static_cast<BYTE>((b & 0x0F) | value << 4);
}

BYTE GetNibble(const BYTE* row, LONG x) {
  return (x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4;
}

// One copy in the making: its checked geometry and how each of its rows is filled.
class Stretcher {
 public:
  Stretcher(const SourceRows& source, WORD bitCount, Fill fill)
      : s_(source), bitCount_(bitCount), fill_(fill) {}

  BITMAPINFOHEADER* Run(LONG x, LONG y, LONG width, LONG height, LONG targetWidth,
                        LONG targetHeight) {
    if (x < 0 || y < 0 || x >= s_.width || y >= s_.height) return nullptr;
    if (width <= 0 || height <= 0 || width > kMaxStretchSide || height > kMaxStretchSide)
      return nullptr;
    // Rounding may reach one column or row past the rectangle; its index must still be a LONG.
    if (static_cast<long long>(x) + width >= kLongMax ||
        static_cast<long long>(y) + height >= kLongMax)
      return nullptr;
    if (targetWidth == 0 || targetHeight == 0 || targetWidth < -kMaxStretchSide ||
        targetWidth > kMaxStretchSide || targetHeight < -kMaxStretchSide ||
        targetHeight > kMaxStretchSide)
      return nullptr;
    const LONG w = targetWidth < 0 ? -targetWidth : targetWidth;
    const LONG h = targetHeight < 0 ? -targetHeight : targetHeight;
    const ULONGLONG stride = DibRowBytes(w, bitCount_);
    if (stride * static_cast<ULONGLONG>(h) > kMaxDibImageBytes) return nullptr;
    stride_ = static_cast<size_t>(stride);
    x_ = x;
    w_ = w;

    // Equal widths copy rows whole; a 4-bit row then passes through a line one byte longer
    // than the copy's, where it is shifted into place. Other widths map every column.
    std::unique_ptr<BYTE[]> line;
    std::unique_ptr<LONG[]> columns;
    if (width == w) {
      if (bitCount_ == 4) {
        line.reset(new (std::nothrow) BYTE[stride_ + 1]);
        if (!line) return nullptr;
      }
    } else {
      columns.reset(new (std::nothrow) LONG[static_cast<size_t>(w)]);
      if (!columns) return nullptr;
      for (LONG j = 0; j < w; ++j) {
        const LONG sx = ScaledIndex(x, width, w, j);
        columns[static_cast<size_t>(j)] = sx < s_.width ? sx : -1;
      }
    }
    line_ = line.get();
    columns_ = columns.get();

    auto* dib = static_cast<BITMAPINFOHEADER*>(
        DrvHeapAlloc(sizeof(BITMAPINFOHEADER) + stride_ * static_cast<size_t>(h)));
    if (!dib) return nullptr;
    dib->biSize = sizeof(BITMAPINFOHEADER);
    dib->biWidth = w;
    dib->biHeight = h;
    dib->biPlanes = 1;
    dib->biBitCount = bitCount_;
    dib->biCompression = BI_RGB;
    dib->biSizeImage = static_cast<DWORD>(stride_ * static_cast<size_t>(h));
    BYTE* bits = StretchedDibBits(dib);

    const BYTE* previous = nullptr;
    LONG previousY = -1;
    for (LONG i = 0; i < h; ++i) {
      BYTE* row = bits + static_cast<size_t>(h - 1 - i) * stride_;
      const LONG sy = ScaledIndex(y, height, h, i);
      if (previous && sy == previousY) {
        std::memcpy(row, previous, stride_);
      } else if (sy >= s_.height) {
        FillPixels(row, 0);
      } else {
        CopyRow(s_.Row(sy), row);
      }
      previous = row;
      previousY = sy;
    }
    return dib;
  }

 private:
  size_t PixelBytes() const { return bitCount_ / 8u; }

  // Pixels from `from` to the row's end take the outside fill, then the padding its own.
  void FillPixels(BYTE* row, LONG from) const {
    if (bitCount_ == 4) {
      for (LONG j = from; j < w_; ++j) PutNibble(row, j, fill_.outside);
      if (w_ & 1) PutNibble(row, w_, fill_.padding);
      const size_t pixels = static_cast<size_t>(w_ + 1) / 2;
      std::memset(row + pixels, fill_.padding << 4 | fill_.padding, stride_ - pixels);
      return;
    }
    const size_t pixels = static_cast<size_t>(w_) * PixelBytes();
    const size_t start = static_cast<size_t>(from) * PixelBytes();
    if (start < pixels) std::memset(row + start, fill_.outside, pixels - start);
    std::memset(row + pixels, fill_.padding, stride_ - pixels);
  }

  void CopyRow(const BYTE* source, BYTE* row) const {
    if (!columns_) {
      // Equal widths: the part of the rectangle inside the bitmap is copied as it stands.
      const LONG inside = std::min<LONG>(w_, s_.width - x_);
      if (bitCount_ == 4) {
        const size_t count = static_cast<size_t>((x_ & 1) + inside + 1) / 2;
        std::memcpy(line_, source + (x_ >> 1), count);
        if (x_ & 1) ShiftLineLeft(4, line_, count);
        std::memcpy(row, line_, static_cast<size_t>(inside + 1) / 2);
      } else {
        std::memcpy(row, source + static_cast<size_t>(x_) * PixelBytes(),
                    static_cast<size_t>(inside) * PixelBytes());
      }
      FillPixels(row, inside);
      return;
    }
    switch (bitCount_) {
      case 4:
        for (LONG j = 0; j < w_; ++j) {
          const LONG sx = columns_[j];
          PutNibble(row, j, sx < 0 ? fill_.outside : GetNibble(source, sx));
        }
        break;
      case 8:
        for (LONG j = 0; j < w_; ++j) {
          const LONG sx = columns_[j];
          row[j] = sx < 0 ? fill_.outside : source[sx];
        }
        break;
      case 24: MapPixels<3>(source, row); break;
      default: MapPixels<4>(source, row); break;
    }
    FillPixels(row, w_);
  }

  // A pixel size known at compile time makes each copy a plain load and store.
  template <size_t N>
  void MapPixels(const BYTE* source, BYTE* row) const {
    for (LONG j = 0; j < w_; ++j) {
      const LONG sx = columns_[j];
      BYTE* to = row + static_cast<size_t>(j) * N;
      if (sx < 0) {
        std::memset(to, fill_.outside, N);
      } else {
        std::memcpy(to, source + static_cast<size_t>(sx) * N, N);
      }
    }
  }

  const SourceRows& s_;
  WORD bitCount_;
  Fill fill_;
  size_t stride_ = 0;
  LONG x_ = 0;
  LONG w_ = 0;
  BYTE* line_ = nullptr;
  const LONG* columns_ = nullptr;
};

BITMAPINFOHEADER* Stretch(const BITMAPINFOHEADER* header, const BYTE* bits, WORD bitCount,
                          Fill fill, LONG x, LONG y, LONG width, LONG height, LONG targetWidth,
                          LONG targetHeight) {
  SourceRows rows{};
  if (!ReadSource(header, bits, bitCount, &rows)) return nullptr;
  return Stretcher(rows, bitCount, fill).Run(x, y, width, height, targetWidth, targetHeight);
}

}  // namespace

DWORD DibColorCount(const BITMAPINFOHEADER* header) {
  if (!header) return 0;
  WORD bitCount;
  if (header->biSize == sizeof(BITMAPCOREHEADER)) {
    bitCount = reinterpret_cast<const BITMAPCOREHEADER*>(header)->bcBitCount;
  } else {
    if (header->biClrUsed != 0) return header->biClrUsed;
    bitCount = header->biBitCount;
  }
  switch (bitCount) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
  }
}

bool ShiftLineLeft(unsigned bits, BYTE* row, size_t length) {
  if (bits >= 8) return false;
  if (bits == 0 || length == 0 || !row) return true;
  for (size_t i = 0; i + 1 < length; ++i)
    row[i] = static_cast<BYTE>(row[i] << bits | row[i + 1] >> (8 - bits));
  row[length - 1] = static_cast<BYTE>(row[length - 1] << bits);
  return true;
}

BITMAPINFOHEADER* StretchDibFrom4Bpp(const BITMAPINFOHEADER* header, const BYTE* bits, LONG x,
                                     LONG y, LONG width, LONG height, LONG targetWidth,
                                     LONG targetHeight) {
  return Stretch(header, bits, 4, Fill{0, 0}, x, y, width, height, targetWidth, targetHeight);
}

BITMAPINFOHEADER* StretchDibFrom8Bpp(const BITMAPINFOHEADER* header, const BYTE* bits, LONG x,
                                     LONG y, LONG width, LONG height, LONG targetWidth,
                                     LONG targetHeight, const ULONG* palette) {
  if (!palette) return nullptr;
  // Padding takes the palette's largest entry, the first of equals. The count is checked
  // against the bit count before any entry is read.
  const DWORD count = DibColorCount(header);
  if (count == 0 || count > 256) return nullptr;
  BYTE largest = 0;
  for (DWORD i = 1; i < count; ++i)
    if (palette[i] > palette[largest]) largest = static_cast<BYTE>(i);
  return Stretch(header, bits, 8, Fill{0, largest}, x, y, width, height, targetWidth,
                 targetHeight);
}

BITMAPINFOHEADER* StretchDibFrom24Bpp(const BITMAPINFOHEADER* header, const BYTE* bits, LONG x,
                                      LONG y, LONG width, LONG height, LONG targetWidth,
                                      LONG targetHeight) {
  return Stretch(header, bits, 24, Fill{0xFF, 0xFF}, x, y, width, height, targetWidth,
                 targetHeight);
}

BITMAPINFOHEADER* StretchDibFrom32Bpp(const BITMAPINFOHEADER* header, const BYTE* bits, LONG x,
                                      LONG y, LONG width, LONG height, LONG targetWidth,
                                      LONG targetHeight) {
  return Stretch(header, bits, 32, Fill{0xFF, 0xFF}, x, y, width, height, targetWidth,
                 targetHeight);
}
