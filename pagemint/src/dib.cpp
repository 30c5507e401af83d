#include "dib.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace pagemint {
namespace {

template <class T>
T ReadLE(const BYTE* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// A row of 24-bit pixels in red, green, blue order, in one pass over the row: copying it and
// then swapping in place would go over every byte twice.
void CopySwappingRedBlueScalar(const BYTE* __restrict in, BYTE* __restrict out, std::size_t bytes) {
  for (std::size_t i = 0; i + 2 < bytes; i += 3) {
    out[i] = in[i + 2];
    out[i + 1] = in[i + 1];
    out[i + 2] = in[i];
  }
}

#if defined(__x86_64__) || defined(__i386__)
// The same five pixels at a time with one byte shuffle: a colour page is a hundred megabytes
// of rows, and byte by byte the swap costs more than a tenth of what compressing them does.
__attribute__((target("ssse3"))) void CopySwappingRedBlueSsse3(const BYTE* __restrict in, BYTE* __restrict out,
                                                               std::size_t bytes) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
  std::size_t i = 0;
  // Each step stores 16 bytes for 15: the 16th is the next pixel's first, stored again by the
  // next step or by the tail, and never past the row.
  for (; i + 16 <= bytes; i += 15) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_shuffle_epi8(v, order));
  }
  CopySwappingRedBlueScalar(in + i, out + i, bytes - i);
}

bool HaveSsse3() {
  static const bool have = __builtin_cpu_supports("ssse3");
  return have;
}
#endif

void CopySwappingRedBlue(const BYTE* __restrict in, BYTE* __restrict out, std::size_t bytes) {
#if defined(__x86_64__) || defined(__i386__)
  if (HaveSsse3()) return CopySwappingRedBlueSsse3(in, out, bytes);
#endif
  CopySwappingRedBlueScalar(in, out, bytes);
}

}  // namespace

DWORD ParseDib(const BYTE* block, std::size_t blockSize, DibLayout& l) {
  if (!block || blockSize < kDibHeaderSize) return 4;
  LONG width = ReadLE<LONG>(block + 4);
  LONG height = ReadLE<LONG>(block + 8);
  WORD bits = ReadLE<WORD>(block + 14);
  if (width <= 0 || height <= 0) return 4;
  if (bits != 1 && bits != 8 && bits != 24) return 5;
  l.width = static_cast<DWORD>(width);
  l.height = static_cast<DWORD>(height);
  l.bitsPerPixel = bits;
  l.colorsUsed = ReadLE<DWORD>(block + 32);
  l.xPelsPerMeter = ReadLE<LONG>(block + 24);
  l.yPelsPerMeter = ReadLE<LONG>(block + 28);
  // A palette with more entries than the depth can index describes no valid bitmap.
  if (bits <= 8 && l.colorsUsed > (1u << bits)) return 4;
  std::uint64_t w = l.width;
  std::uint64_t offset;
  if (l.colorsUsed != 0) {
    offset = kDibHeaderSize + 4ull * l.colorsUsed;
  } else {
    offset = bits == 1 ? kDibHeaderSize + 8 : bits == 8 ? kDibHeaderSize + 1024 : kDibHeaderSize;
  }
  std::uint64_t stride, rowBytes;
  if (bits == 1) {
    stride = (w + 31) / 32 * 4;
    rowBytes = (w + 7) / 8;
  } else if (bits == 8) {
    stride = (w + 3) & ~3ull;
    rowBytes = w;
  } else {
    stride = (3 * w + 3) & ~3ull;
    rowBytes = 3 * w;
  }
  std::uint64_t end = offset + stride * static_cast<std::uint64_t>(l.height);
  if (end > blockSize) return 4;
  l.pixelOffset = static_cast<std::size_t>(offset);
  l.stride = static_cast<std::size_t>(stride);
  l.rowBytes = static_cast<std::size_t>(rowBytes);
  return 0;
}

void CopyRowsTopFirst(const BYTE* block, const DibLayout& l, BYTE* out) {
  CopyRowsTopFirst(block, l, 0, l.height, out);
}

void CopyRowsTopFirst(const BYTE* block, const DibLayout& l, std::size_t first,
                      std::size_t count, BYTE* out) {
  for (std::size_t top = first; top < first + count; ++top) {
    if (l.bitsPerPixel == 24) {
      CopySwappingRedBlue(DibRow(block, l, top), out, l.rowBytes);
    } else {
      std::memcpy(out, DibRow(block, l, top), l.rowBytes);
    }
    out += l.rowBytes;
  }
}

std::size_t RleEncodeLine(const BYTE* row, std::size_t n, BYTE* out) {
  std::size_t written = 0;
  std::size_t i = 0;
  while (i < n) {
    std::size_t run = 1;
    while (i + run < n && run < 128 && row[i + run] == row[i]) ++run;
    out[written++] = static_cast<BYTE>((1 - static_cast<int>(run)) & 0xFF);
    out[written++] = row[i];
    i += run;
  }
  return written;
}

int JpegComponents(const BYTE* data, std::size_t size) {
  JpegFrame frame;
  return ReadJpegFrame(data, size, frame) ? frame.components : 0;
}

bool ReadJpegFrame(const BYTE* data, std::size_t size, JpegFrame& frame) {
  if (!data || size < 4 || data[0] != 0xFF || data[1] != 0xD8) return false;
  std::size_t i = 2;
  while (i + 4 <= size) {
    if (data[i] != 0xFF) return false;
    BYTE marker = data[i + 1];
    if (marker == 0xFF) {  // fill byte
      ++i;
      continue;
    }
    if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
      i += 2;
      continue;
    }
    std::size_t length = (static_cast<std::size_t>(data[i + 2]) << 8) | data[i + 3];
    if (length < 2) return false;
    // Frame headers: SOF0 to SOF15 but DHT (C4), JPG (C8) and DAC (CC).
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      if (length < 8 || i + 2 + length > size) return false;
      frame.height = (static_cast<DWORD>(data[i + 5]) << 8) | data[i + 6];
      frame.width = (static_cast<DWORD>(data[i + 7]) << 8) | data[i + 8];
      frame.components = data[i + 9];
      return true;
    }
    if (marker == 0xDA || marker == 0xD9) return false;  // scan before any frame header
    i += 2 + length;
  }
  return false;
}

}  // namespace pagemint
