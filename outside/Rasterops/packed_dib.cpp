/*
 * Reads and writes packed bitmaps held in moveable global memory, converting them to and from the
 * Image type. CheckDib validates a header against the block size and yields a DibLayout; ReadDib
 * locks the block through Locked, runs CheckDib, then expands each pixel into RGB or grey bytes.
 * WriteDib and WriteIndexedDib allocate a zero-filled block with NewBlock, write a 40-byte header
 * with PutHeader and fill the rows bottom-up. Describe and LogCall produce and append the call-log
 * lines the exported functions write.
 */
#include "packed_dib.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace imageops {
namespace {

std::uint32_t Get32(const std::uint8_t* p) {
  // Little-endian read; the top byte is widened to 32 bits before it is shifted by 24 so it cannot
  // land in an int's sign bit.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// The information header forms a caller may hand in: the basic one and the two later ones,
// which only add fields after the first 40 bytes.
bool KnownHeaderSize(std::uint32_t size) { return size == 40 || size == 108 || size == 124; }

std::size_t Stride(int width, int bits) {
  // Rows are padded to whole 4-byte words: width 10 at 24 bits gives (240 + 31) / 32 * 4 = 32
  // bytes, and at 1 bit (10 + 31) / 32 * 4 = 4 bytes.
  return ((static_cast<std::size_t>(width) * static_cast<std::size_t>(bits) + 31) / 32) * 4;
}

// A global block locked for reading, unlocked on every path.
class Locked {
 public:
  explicit Locked(HGLOBAL block) : block_(block), bytes_(static_cast<const std::uint8_t*>(GlobalLock(block))) {
    // The size is read only once the lock succeeded; a failed lock leaves bytes() null and size()
    // zero.
    if (bytes_) size_ = GlobalSize(block);
  }
  ~Locked() {
    if (bytes_) GlobalUnlock(block_);
  }
  // Copying is forbidden so the block is unlocked exactly once.
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
  const std::uint8_t* bytes() const { return bytes_; }
  std::size_t size() const { return size_; }

 private:
  HGLOBAL block_;
  const std::uint8_t* bytes_;
  std::size_t size_ = 0;
};

HGLOBAL NewBlock(std::size_t size, std::uint8_t*& out) {
  // Zero-filled so row padding starts clear and 1-bit rows, which are built by OR-ing bits in,
  // start white; the block is returned locked and the caller must unlock it.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  if (!block) return nullptr;
  out = static_cast<std::uint8_t*>(GlobalLock(block));
  if (!out) {
    GlobalFree(block);
    return nullptr;
  }
  return block;
}

void PutHeader(std::uint8_t* p, int width, int height, int bits, std::uint32_t colours, std::size_t imageSize,
               LONG xppm, LONG yppm) {
  BITMAPINFOHEADER h{};
  // Always writes the 40-byte form, whatever header size the input used.
  h.biSize = sizeof(BITMAPINFOHEADER);
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = static_cast<WORD>(bits);
  h.biCompression = BI_RGB;
  h.biSizeImage = static_cast<DWORD>(imageSize);
  h.biXPelsPerMeter = xppm;
  h.biYPelsPerMeter = yppm;
  h.biClrUsed = colours;
  std::memcpy(p, &h, sizeof h);
}

}  // namespace

std::optional<DibLayout> CheckDib(const std::uint8_t* p, std::size_t size) {
  if (!p || size < 40) return std::nullopt;
  const std::uint32_t headerSize = Get32(p);
  // Only fields inside the first 40 bytes are read, which the 108- and 124-byte forms share.
  if (!KnownHeaderSize(headerSize) || headerSize > size) return std::nullopt;
  const std::int32_t width = static_cast<std::int32_t>(Get32(p + 4));
  const std::int32_t height = static_cast<std::int32_t>(Get32(p + 8));
  const int planes = Get16(p + 12);
  const int bits = Get16(p + 14);
  const std::uint32_t compression = Get32(p + 16);
  const std::uint32_t used = Get32(p + 32);
  if (planes != 1 || compression != BI_RGB) return std::nullopt;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return std::nullopt;
  // The row count is computed in 64 bits, so negating the most negative height cannot overflow.
  const std::int64_t rows = height < 0 ? -static_cast<std::int64_t>(height) : height;
  if (width <= 0 || width > kMaxSide || rows == 0 || rows > kMaxSide || width * rows > kMaxPixels)
    return std::nullopt;
  // Indexed rows need a colour table; true-colour ones may carry an optimisation table that is
  // skipped. Neither may claim more than 256 entries.
  const std::uint32_t colours = bits <= 8 ? (used ? used : 1u << bits) : used;
  // Example: 4 bits with no count gives 16 entries; 8 bits claiming 300 entries, or 1 bit claiming
  // 3, is refused.
  if (colours > 256 || (bits <= 8 && colours > (1u << bits))) return std::nullopt;
  DibLayout d;
  d.width = width;
  d.height = static_cast<int>(rows);
  d.topDown = height < 0;
  d.bits = bits;
  d.colours = colours;
  d.headerSize = headerSize;
  // width is at least 1 here, so stride is never zero and the division below is defined.
  d.stride = Stride(width, bits);
  d.bitsOffset = headerSize + static_cast<std::size_t>(colours) * 4;
  d.xPelsPerMeter = static_cast<LONG>(Get32(p + 24));
  d.yPelsPerMeter = static_cast<LONG>(Get32(p + 28));
  // Dividing the remaining bytes by the stride, rather than multiplying stride by rows, avoids
  // overflow; e.g. a 4-bit bitmap's rows start at 40 + 16 * 4 = 104.
  if (d.bitsOffset > size || (size - d.bitsOffset) / d.stride < static_cast<std::size_t>(rows)) return std::nullopt;
  return d;
}

std::optional<Image> ReadDib(HGLOBAL dib) {
  if (!dib) {
    SetLastError(ERROR_INVALID_HANDLE);
    return std::nullopt;
  }
  Locked block(dib);
  if (!block.bytes()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return std::nullopt;
  }
  const auto layout = CheckDib(block.bytes(), block.size());
  if (!layout) {
    SetLastError(ERROR_INVALID_DATA);
    return std::nullopt;
  }
  const DibLayout& d = *layout;
  const std::uint8_t* palette = block.bytes() + d.headerSize;
  // A grey colour table keeps the picture grey, so grey in gives grey out.
  bool greyTable = d.bits <= 8;
  for (std::uint32_t i = 0; greyTable && i < d.colours; ++i)
    greyTable = palette[4 * i] == palette[4 * i + 1] && palette[4 * i + 1] == palette[4 * i + 2];
  Image image;
  image.width = d.width;
  image.height = d.height;
  image.grey = greyTable;
  image.xPelsPerMeter = d.xPelsPerMeter;
  image.yPelsPerMeter = d.yPelsPerMeter;
  image.pixels.resize(static_cast<std::size_t>(d.width) * d.height * (greyTable ? 1 : 3));
  for (int y = 0; y < d.height; ++y) {
    // Stored rows run bottom-up unless topDown; with 3 rows, output row 0 is stored row 2.
    const std::size_t stored = d.topDown ? y : d.height - 1 - y;
    const std::uint8_t* row = block.bytes() + d.bitsOffset + stored * d.stride;
    std::uint8_t* out = image.Row(y);
    for (int x = 0; x < d.width; ++x) {
      std::uint8_t r, g, b;
      if (d.bits >= 24) {
        // 32-bit pixels step four bytes and the fourth byte is ignored.
        const std::uint8_t* px = row + static_cast<std::size_t>(x) * (d.bits / 8);
        b = px[0];
        g = px[1];
        r = px[2];
      } else {
        unsigned index;
        // Four-bit rows hold the left pixel in the high nibble, so even x shifts by 4.
        if (d.bits == 8) index = row[x];
        else if (d.bits == 4) index = (row[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F;
        else index = (row[x / 8] >> (7 - x % 8)) & 1;
        // An index past a short colour table names no colour: black.
        if (index < d.colours) {
          b = palette[4 * index];
          g = palette[4 * index + 1];
          r = palette[4 * index + 2];
        } else {
          r = g = b = 0;
        }
      }
      if (greyTable) {
        // With a grey table the three channels are equal, so red alone is the level.
        out[x] = r;
      } else {
        out[3 * x] = r;
        out[3 * x + 1] = g;
        out[3 * x + 2] = b;
      }
    }
  }
  return image;
}

HGLOBAL WriteDib(const Image& image) {
  // A grey picture becomes 8-bit indexed with a 256-entry ramp, so each stored index equals its
  // grey level.
  if (image.grey) {
    std::vector<RGBQUAD> ramp(256);
    for (int i = 0; i < 256; ++i) ramp[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
    return WriteIndexedDib(image.width, image.height, 8, ramp, image.pixels, image.xPelsPerMeter,
                           image.yPelsPerMeter);
  }
  const std::size_t stride = Stride(image.width, 24);
  const std::size_t imageSize = stride * image.height;
  std::uint8_t* p = nullptr;
  HGLOBAL block = NewBlock(40 + imageSize, p);
  if (!block) return nullptr;
  PutHeader(p, image.width, image.height, 24, 0, imageSize, image.xPelsPerMeter, image.yPelsPerMeter);
  for (int y = 0; y < image.height; ++y) {
    // Rows are stored bottom-up and each pixel's bytes go in blue, green, red order.
    std::uint8_t* row = p + 40 + static_cast<std::size_t>(image.height - 1 - y) * stride;
    const std::uint8_t* in = image.Row(y);
    for (int x = 0; x < image.width; ++x) {
      row[3 * x] = in[3 * x + 2];
      row[3 * x + 1] = in[3 * x + 1];
      row[3 * x + 2] = in[3 * x];
    }
  }
  // Unlocked before it is handed out; the caller owns the block from here.
  GlobalUnlock(block);
  return block;
}

HGLOBAL WriteIndexedDib(int width, int height, int bits, const std::vector<RGBQUAD>& palette,
                        const std::vector<std::uint8_t>& indices, LONG xppm, LONG yppm) {
  // Only 1- and 8-bit output is built; indices must be one byte per pixel, and the palette may be
  // shorter than 2^bits.
  if ((bits != 1 && bits != 8) || palette.size() > (1u << bits) ||
      indices.size() != static_cast<std::size_t>(width) * height)
    return nullptr;
  const std::size_t stride = Stride(width, bits);
  const std::size_t imageSize = stride * height;
  const std::size_t offset = 40 + palette.size() * 4;
  std::uint8_t* p = nullptr;
  HGLOBAL block = NewBlock(offset + imageSize, p);
  if (!block) return nullptr;
  PutHeader(p, width, height, bits, static_cast<std::uint32_t>(palette.size()), imageSize, xppm, yppm);
  // The colour table follows the 40-byte header directly, matching the offset used for the rows.
  std::memcpy(p + 40, palette.data(), palette.size() * 4);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = p + offset + static_cast<std::size_t>(height - 1 - y) * stride;
    const std::uint8_t* in = indices.data() + static_cast<std::size_t>(y) * width;
    if (bits == 8) {
      std::memcpy(row, in, static_cast<std::size_t>(width));
    } else {
      // Any non-zero index sets the bit, high bit first: x = 9 sets 0x40 in byte 1.
      for (int x = 0; x < width; ++x)
        if (in[x]) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    }
  }
  GlobalUnlock(block);
  return block;
}

std::string Describe(HGLOBAL dib) {
  if (!dib) return "none";
  Locked block(dib);
  // A block that cannot be locked or fails CheckDib both describe as "bad".
  const auto d = block.bytes() ? CheckDib(block.bytes(), block.size()) : std::nullopt;
  if (!d) return "bad";
  return std::to_string(d->width) + "x" + std::to_string(d->height) + "x" + std::to_string(d->bits);
}

void LogCall(const char* variable, const std::string& line) {
  const char* path = std::getenv(variable);
  // An unset or empty variable turns logging off.
  if (!path || !*path) return;
  // One line per call, written whole, so that two libraries may share one log.
  static std::mutex lock;
  // The mutex is static, so every call in the process shares it; the file is opened and closed on
  // each line.
  std::lock_guard<std::mutex> guard(lock);
  if (std::FILE* f = std::fopen(path, "a")) {
    const std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
}

}  // namespace imageops
