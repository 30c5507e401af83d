// GlobalDib: a packed bitmap in movable global memory. Every bitmap that comes from a file, a
// buffer or a caller's block is checked whole before a pixel is touched, since its header
// decides how far every later read reaches.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "pagemint_utilities.h"
#include "utilities/dib_layout.h"

namespace pagemint {

namespace dibutil {

namespace {

DWORD Dword(const BYTE* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24); }
WORD Word(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }
LONG Long(const BYTE* p) { return static_cast<LONG>(Dword(p)); }

std::string Text(const char* what, std::uint64_t value) { return std::string(what) + " " + std::to_string(value); }

}  // namespace

std::string ReadLayout(const BYTE* p, std::size_t size, bool rows, Layout& l) {
  l = Layout{};
  if (!p || size < 4) return "the block is too small for a bitmap header";
  const DWORD headerSize = Dword(p);
  std::int64_t height = 0;
  if (headerSize == kCoreHeaderSize) {
    if (size < kCoreHeaderSize) return "the block ends inside the bitmap header";
    l.width = Word(p + 4);
    height = Word(p + 6);
    if (Word(p + 8) != 1) return Text("the bitmap has planes", Word(p + 8));
    l.bits = Word(p + 10);
    if (l.bits != 1 && l.bits != 4 && l.bits != 8 && l.bits != 24) return Text("the bitmap has bits per pixel", l.bits);
    l.colors = l.bits <= 8 ? 1u << l.bits : 0;
    l.paletteBytes = static_cast<std::size_t>(l.colors) * 3;
  } else if (std::find(std::begin(kInfoHeaderSizes), std::end(kInfoHeaderSizes), headerSize) !=
             std::end(kInfoHeaderSizes)) {
    if (size < headerSize) return "the block ends inside the bitmap header";
    l.width = Long(p + 4);
    const LONG h = Long(p + 8);
    height = h;
    if (h < 0) {
      l.topDown = true;
      height = -static_cast<std::int64_t>(h);
    }
    if (Word(p + 12) != 1) return Text("the bitmap has planes", Word(p + 12));
    l.bits = Word(p + 14);
    if (l.bits != 1 && l.bits != 4 && l.bits != 8 && l.bits != 16 && l.bits != 24 && l.bits != 32)
      return Text("the bitmap has bits per pixel", l.bits);
    const DWORD compression = Dword(p + 16);
    if (compression == BI_BITFIELDS && (l.bits == 16 || l.bits == 32)) {
      if (headerSize == 40) l.masksBytes = 12;
    } else if (compression != BI_RGB) {
      return Text("the bitmap's rows are compressed, kind", compression);
    }
    l.xPelsPerMeter = Long(p + 24);
    l.yPelsPerMeter = Long(p + 28);
    const DWORD used = Dword(p + 32);
    if (used > kMaxColors || (l.bits <= 8 && used > (1u << l.bits)))
      return Text("the bitmap's colour table has entries", used);
    l.colors = used ? used : l.bits <= 8 ? 1u << l.bits : 0;
    l.paletteBytes = static_cast<std::size_t>(l.colors) * 4;
  } else {
    return Text("the bitmap header has the unknown size", headerSize);
  }
  if (l.width <= 0 || l.width > kMaxDibSide) return Text("the bitmap has the width", static_cast<std::uint32_t>(l.width));
  if (height <= 0 || height > kMaxDibSide) return Text("the bitmap has the height", static_cast<std::uint64_t>(height));
  l.height = static_cast<LONG>(height);
  l.headerBytes = headerSize;
  l.pixelOffset = headerSize + l.masksBytes + l.paletteBytes;
  if (l.pixelOffset > size) return "the block ends inside the colour table";
  l.stride = StrideOf(l.width, l.bits);
  l.rowBytes = l.stride * static_cast<std::size_t>(l.height);  // at most 65535 x 262140 bytes
  if (rows && l.rowBytes > size - l.pixelOffset) return "the block ends inside the bitmap's rows";
  return {};
}

DWORD GetPixelValue(const BYTE* row, LONG x, WORD bits) {
  const std::size_t i = static_cast<std::size_t>(x);
  switch (bits) {
    case 1: return (row[i / 8] >> (7 - i % 8)) & 1;
    case 4: return (i & 1) ? row[i / 2] & 0xF : row[i / 2] >> 4;
    case 8: return row[i];
    case 15:
    case 16: return Word(row + 2 * i);
    case 24: return row[3 * i] | (row[3 * i + 1] << 8) | (row[3 * i + 2] << 16);
    case 32: return Dword(row + 4 * i);
    default: return 0;
  }
}

void SetPixelValue(BYTE* row, LONG x, WORD bits, DWORD v) {
  const std::size_t i = static_cast<std::size_t>(x);
  switch (bits) {
    case 1: {
      const BYTE mask = static_cast<BYTE>(0x80 >> (i % 8));
      row[i / 8] = static_cast<BYTE>((v & 1) ? row[i / 8] | mask : row[i / 8] & ~mask);
      break;
    }
    case 4:
      row[i / 2] = static_cast<BYTE>((i & 1) ? (row[i / 2] & 0xF0) | (v & 0xF) : (row[i / 2] & 0x0F) | ((v & 0xF) << 4));
      break;
    case 8: row[i] = static_cast<BYTE>(v); break;
    case 15:
    case 16:
      row[2 * i] = static_cast<BYTE>(v);
      row[2 * i + 1] = static_cast<BYTE>(v >> 8);
      break;
    case 24:
      for (int k = 0; k < 3; ++k) row[3 * i + k] = static_cast<BYTE>(v >> (8 * k));
      break;
    case 32:
      for (int k = 0; k < 4; ++k) row[4 * i + k] = static_cast<BYTE>(v >> (8 * k));
      break;
    default: break;
  }
}

}  // namespace dibutil

using dibutil::Layout;
using dibutil::ReadLayout;

DibError::~DibError() = default;

std::string CheckPackedDib(const BYTE* block, std::size_t size) {
  Layout l;
  return ReadLayout(block, size, true, l);
}

namespace {

LONG PelsPerMeter(LONG dpi) { return static_cast<LONG>(dpi * 39.37 + 0.5); }
LONG Dpi(LONG pelsPerMeter) { return static_cast<LONG>(pelsPerMeter / 39.3701 + 0.5); }

// A new movable block of `size` bytes, zero-filled; throws DibError when memory runs out.
HGLOBAL NewBlock(std::size_t size) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  if (!block) {
    const DWORD code = GetLastError();
    throw DibError(code ? code : ERROR_NOT_ENOUGH_MEMORY, "no memory for a bitmap of " + std::to_string(size) + " bytes");
  }
  return block;
}

// Locks a block for the length of a scope.
class Locked {
 public:
  explicit Locked(HGLOBAL block) : block_(block), p_(static_cast<BYTE*>(GlobalLock(block))) {}
  ~Locked() {
    if (p_) GlobalUnlock(block_);
  }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
  BYTE* get() const { return p_; }

 private:
  HGLOBAL block_;
  BYTE* p_;
};

}  // namespace

GlobalDib::GlobalDib(LONG width, LONG height, LONG xDpi, LONG yDpi, WORD bitsPerPixel, bool white) {
  if (width <= 0 || height <= 0 || width > kMaxDibSide || height > kMaxDibSide || xDpi < 50 || xDpi > 9999 ||
      yDpi < 50 || yDpi > 9999 || (bitsPerPixel != 1 && bitsPerPixel != 8 && bitsPerPixel != 24)) {
    error_ = "a new bitmap needs a size, resolutions of 50 to 9999 dpi and 1, 8 or 24 bits";
    return;
  }
  const DWORD colors = bitsPerPixel <= 8 ? 1u << bitsPerPixel : 0;
  const std::size_t rows = dibutil::StrideOf(width, bitsPerPixel) * static_cast<std::size_t>(height);
  const std::size_t size = 40 + colors * 4 + rows;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  if (!block) {
    error_ = "no memory for the bitmap";
    return;
  }
  {
    Locked p(block);
    if (!p.get()) {
      GlobalFree(block);
      error_ = "the bitmap's memory cannot be locked";
      return;
    }
    BITMAPINFOHEADER h{};
    InitBitmapInfoHeader(h, width, height, bitsPerPixel);
    h.biXPelsPerMeter = PelsPerMeter(xDpi);
    h.biYPelsPerMeter = PelsPerMeter(yDpi);
    std::memcpy(p.get(), &h, sizeof h);
    DefaultColorTable(bitsPerPixel, reinterpret_cast<RGBQUAD*>(p.get() + 40));
    if (white) std::memset(p.get() + 40 + colors * 4, 0xFF, rows);
  }
  if (!Adopt(block)) GlobalFree(block);
}

GlobalDib::GlobalDib(HGLOBAL handle) {
  if (!handle) {
    error_ = "no bitmap block";
    return;
  }
  if (!Adopt(handle)) SetLastError(ERROR_INVALID_DATA);
}

GlobalDib::GlobalDib(const void* data, std::size_t size) {
  const std::string problem = CheckPackedDib(static_cast<const BYTE*>(data), size);
  if (!problem.empty()) throw DibError(ERROR_INVALID_DATA, problem);
  HGLOBAL block = NewBlock(size);
  {
    Locked p(block);
    if (p.get()) std::memcpy(p.get(), data, size);
  }
  if (!Adopt(block)) {
    GlobalFree(block);
    throw DibError(ERROR_INVALID_DATA, error_);
  }
}

GlobalDib::GlobalDib(LPCWSTR path) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw DibError(GetLastError(), "the bitmap file cannot be opened");
  std::vector<BYTE> bytes;
  DWORD readError = 0;
  LARGE_INTEGER length{};
  if (!GetFileSizeEx(file, &length)) {
    readError = GetLastError();
  } else if (static_cast<std::uint64_t>(length.QuadPart) > kMaxDibFileBytes) {
    CloseHandle(file);
    throw DibError(ERROR_FILE_TOO_LARGE, "the bitmap file is larger than " + std::to_string(kMaxDibFileBytes) + " bytes");
  } else {
    try {
      bytes.resize(static_cast<std::size_t>(length.QuadPart));
    } catch (const std::bad_alloc&) {
      CloseHandle(file);
      throw DibError(ERROR_NOT_ENOUGH_MEMORY, "no memory to read the bitmap file");
    }
    // The file may shrink while it is read; it never gives more than its size said.
    std::size_t have = 0;
    while (have < bytes.size()) {
      DWORD got = 0;
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - have, 1u << 20));
      if (!ReadFile(file, bytes.data() + have, want, &got, nullptr)) {
        readError = GetLastError();
        break;
      }
      if (got == 0) break;
      have += got;
    }
    bytes.resize(have);
  }
  CloseHandle(file);
  if (readError) throw DibError(readError, "the bitmap file cannot be read");

  constexpr std::size_t kFileHeader = sizeof(BITMAPFILEHEADER);
  if (bytes.size() < kFileHeader || bytes[0] != 'B' || bytes[1] != 'M')
    throw DibError(ERROR_INVALID_DATA, "the file is not a bitmap file");
  Layout l;
  const std::string problem = ReadLayout(bytes.data() + kFileHeader, bytes.size() - kFileHeader, false, l);
  if (!problem.empty()) throw DibError(ERROR_INVALID_DATA, problem);
  const std::size_t offBits =
      bytes[10] | (bytes[11] << 8) | (bytes[12] << 16) | (static_cast<std::size_t>(bytes[13]) << 24);
  // The rows may stand apart from the colour table, never inside it.
  if (offBits < kFileHeader + l.pixelOffset || offBits > bytes.size())
    throw DibError(ERROR_INVALID_DATA, "the bitmap file's rows begin at " + std::to_string(offBits) +
                                           ", outside the file or inside its header");
  if (l.rowBytes > bytes.size() - offBits) throw DibError(ERROR_INVALID_DATA, "the bitmap file ends inside its rows");
  HGLOBAL block = NewBlock(l.pixelOffset + l.rowBytes);
  {
    Locked p(block);
    if (p.get()) {
      std::memcpy(p.get(), bytes.data() + kFileHeader, l.pixelOffset);
      std::memcpy(p.get() + l.pixelOffset, bytes.data() + offBits, l.rowBytes);
    }
  }
  if (!Adopt(block)) {
    GlobalFree(block);
    throw DibError(ERROR_INVALID_DATA, error_);
  }
}

GlobalDib::GlobalDib(const GlobalDib& other) : error_(other.error_) {
  if (!other.block_) return;
  HGLOBAL block = NewBlock(other.blockSize_);
  {
    Locked p(block);
    if (p.get()) std::memcpy(p.get(), other.locked_, other.blockSize_);
  }
  if (!Adopt(block)) {
    GlobalFree(block);
    throw DibError(ERROR_INVALID_DATA, error_);
  }
}

GlobalDib::~GlobalDib() {
  if (HGLOBAL block = Release()) GlobalFree(block);
}

bool GlobalDib::Adopt(HGLOBAL block) {
  const std::size_t size = GlobalSize(block);
  BYTE* p = static_cast<BYTE*>(GlobalLock(block));
  if (!p) {
    error_ = "the bitmap block cannot be locked";
    return false;
  }
  Layout l;
  const std::string problem = ReadLayout(p, size, true, l);
  if (!problem.empty()) {
    GlobalUnlock(block);
    error_ = problem;
    return false;
  }
  block_ = block;
  locked_ = p;
  blockSize_ = size;
  headerBytes_ = l.headerBytes;
  pixelOffset_ = l.pixelOffset;
  stride_ = l.stride;
  width_ = l.width;
  height_ = l.height;
  topDown_ = l.topDown;
  bits_ = l.bits;
  colors_ = l.colors;
  xDpi_ = Dpi(l.xPelsPerMeter);
  yDpi_ = Dpi(l.yPelsPerMeter);
  error_.clear();
  return true;
}

void GlobalDib::Clear() {
  block_ = nullptr;
  locked_ = nullptr;
  blockSize_ = headerBytes_ = pixelOffset_ = stride_ = 0;
  width_ = height_ = xDpi_ = yDpi_ = 0;
  bits_ = 0;
  colors_ = 0;
}

HGLOBAL GlobalDib::Release() {
  EndDrawing();
  HGLOBAL block = block_;
  if (block) GlobalUnlock(block);
  Clear();
  return block;
}

DWORD GlobalDib::ColorCount() const { return block_ ? colors_ : 0; }

DWORD GlobalDib::PaletteSize() const {
  return ColorCount() * (headerBytes_ == dibutil::kCoreHeaderSize ? 3 : 4);
}

BYTE* GlobalDib::Bits() const { return block_ ? locked_ + pixelOffset_ : nullptr; }

BYTE* GlobalDib::Row(LONG top) const {
  const LONG stored = topDown_ ? top : height_ - 1 - top;
  return locked_ + pixelOffset_ + static_cast<std::size_t>(stored) * stride_;
}

HGLOBAL GlobalDib::Flip() const {
  if (!block_) return nullptr;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, blockSize_);
  if (!block) return nullptr;
  Locked p(block);
  if (!p.get()) {
    GlobalFree(block);
    return nullptr;
  }
  std::memcpy(p.get(), locked_, blockSize_);
  BYTE* rows = p.get() + pixelOffset_;
  for (LONG y = 0; y < height_; ++y)
    std::memcpy(rows + static_cast<std::size_t>(y) * stride_,
                locked_ + pixelOffset_ + static_cast<std::size_t>(height_ - 1 - y) * stride_, stride_);
  return block;
}

HGLOBAL GlobalDib::Rotate() const {
  if (!block_) return nullptr;
  const LONG newWidth = height_, newHeight = width_;
  const std::size_t newStride = dibutil::StrideOf(newWidth, bits_);
  const std::size_t size = pixelOffset_ + newStride * static_cast<std::size_t>(newHeight);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  if (!block) return nullptr;
  Locked p(block);
  if (!p.get()) {
    GlobalFree(block);
    return nullptr;
  }
  BYTE* out = p.get();
  std::memcpy(out, locked_, pixelOffset_);
  if (headerBytes_ == dibutil::kCoreHeaderSize) {
    const WORD w = static_cast<WORD>(newWidth), h = static_cast<WORD>(newHeight);
    std::memcpy(out + 4, &w, 2);
    std::memcpy(out + 6, &h, 2);
  } else {
    BITMAPINFOHEADER h;
    std::memcpy(&h, out, sizeof h);
    h.biWidth = newWidth;
    h.biHeight = topDown_ ? -newHeight : newHeight;
    h.biSizeImage = static_cast<DWORD>(newStride * static_cast<std::size_t>(newHeight));
    std::swap(h.biXPelsPerMeter, h.biYPelsPerMeter);
    std::memcpy(out, &h, sizeof h);
  }
  // Clockwise: the new row y (from the top) is the old column y read from the bottom up.
  for (LONG y = 0; y < newHeight; ++y) {
    const std::size_t stored = topDown_ ? static_cast<std::size_t>(y) : static_cast<std::size_t>(newHeight - 1 - y);
    BYTE* row = out + pixelOffset_ + stored * newStride;
    for (LONG x = 0; x < newWidth; ++x)
      dibutil::SetPixelValue(row, x, bits_, dibutil::GetPixelValue(Row(height_ - 1 - x), y, bits_));
  }
  return block;
}

HDC GlobalDib::BeginDrawing() {
  if (drawDc_) return drawDc_;
  if (!block_ || bits_ != 24) return nullptr;
  BITMAPINFO info{};
  InitBitmapInfoHeader(info.bmiHeader, width_, topDown_ ? -height_ : height_, 24);
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return nullptr;
  void* bits = nullptr;
  HBITMAP section = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!section || !bits) {
    if (section) DeleteObject(section);
    DeleteDC(dc);
    return nullptr;
  }
  std::memset(bits, 0xFF, stride_ * static_cast<std::size_t>(height_));
  drawOld_ = SelectObject(dc, section);
  drawDc_ = dc;
  drawBitmap_ = section;
  drawBits_ = bits;
  return dc;
}

void GlobalDib::EndDrawing() {
  if (!drawDc_) return;
  std::memcpy(locked_ + pixelOffset_, drawBits_, stride_ * static_cast<std::size_t>(height_));
  SelectObject(drawDc_, drawOld_);
  DeleteDC(drawDc_);
  DeleteObject(drawBitmap_);
  drawDc_ = nullptr;
  drawBitmap_ = nullptr;
  drawOld_ = nullptr;
  drawBits_ = nullptr;
}

bool GlobalDib::ContentBounds(BYTE threshold, bool lighter, RECT& bounds) const {
  if (!block_ || bits_ != 24) return false;
  LONG left = width_, right = -1, top = height_, bottom = -1;
  for (LONG y = 0; y < height_; ++y) {
    const BYTE* row = Row(y);
    for (LONG x = 0; x < width_; ++x) {
      const BYTE* px = row + 3 * static_cast<std::size_t>(x);
      const int mean = (px[0] + px[1] + px[2]) / 3;
      if (lighter ? mean > threshold : mean < threshold) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
  }
  if (right < 0) return false;
  bounds = RECT{left, top, right, bottom};
  return true;
}

bool GlobalDib::CopyPixel(const GlobalDib& from, LONG fromX, LONG fromY, LONG toX, LONG toY) {
  if (!block_ || !from.block_ || from.bits_ != bits_) return false;
  if (fromX < 0 || fromY < 0 || fromX >= from.width_ || fromY >= from.height_ || toX < 0 || toY < 0 ||
      toX >= width_ || toY >= height_)
    return false;
  dibutil::SetPixelValue(Row(toY), toX, bits_, dibutil::GetPixelValue(from.Row(fromY), fromX, bits_));
  return true;
}

}  // namespace pagemint
