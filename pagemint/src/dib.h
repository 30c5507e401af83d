// Layout of a packed device-independent bitmap as the page writer and the encoders read it,
// and the encoders' pure byte work (no global memory, no codec libraries).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include <win/types.h>

namespace pagemint {

inline constexpr DWORD kDibHeaderSize = 40;

struct DibLayout {
  DWORD width = 0;
  DWORD height = 0;
  DWORD bitsPerPixel = 0;
  DWORD colorsUsed = 0;
  LONG xPelsPerMeter = 0;
  LONG yPelsPerMeter = 0;
  std::size_t pixelOffset = 0;  // from the start of the block
  std::size_t stride = 0;       // bytes of one row in the bitmap, padding included
  std::size_t rowBytes = 0;     // bytes of one row in the image stream
};

// Reads the header of a bitmap of `blockSize` bytes and checks that the palette and every
// row lie inside the block. Accepts 1, 8 and 24 bits per pixel and positive sizes only.
// Returns 0 or the error code: 4 for a bad size (0, negative, or rows beyond the block),
// 5 for another depth.
DWORD ParseDib(const BYTE* block, std::size_t blockSize, DibLayout& layout);

// Row `top` counted from the top of the picture (rows are stored bottom row first).
inline const BYTE* DibRow(const BYTE* block, const DibLayout& l, std::size_t top) {
  return block + l.pixelOffset + (l.height - 1 - top) * l.stride;
}

// The rows top row first without padding; 24-bit pixels in red, green, blue order.
void CopyRowsTopFirst(const BYTE* block, const DibLayout& layout, BYTE* out);
// The same for `count` rows from row `first` (counted from the top).
void CopyRowsTopFirst(const BYTE* block, const DibLayout& layout, std::size_t first,
                      std::size_t count, BYTE* out);

// The image stream: one zlib stream of the rows of CopyRowsTopFirst at `level` (0 to 9,
// -1 the default 6), whose size at each level stays close to zlib's own. Large images are
// cut into row bands compressed on up to `threads` threads (0: as many as the machine has
// cores, at most kMaxDeflateThreads) and joined into the one stream. False when the
// compressor fails; std::bad_alloc when memory runs out.
inline constexpr unsigned kMaxDeflateThreads = 8;
bool DeflateRows(const BYTE* block, const DibLayout& layout, int level, std::vector<BYTE>& out,
                 unsigned threads = 0);
// The same stream written once into the buffer `place` gives for its size (nullptr: out of
// memory, std::bad_alloc); `written` is its size.
bool DeflateRowsInto(const BYTE* block, const DibLayout& layout, int level,
                     const std::function<BYTE*(std::size_t)>& place, std::size_t* written,
                     unsigned threads = 0);

// PDF run-length runs of equal bytes (at most 128 each), two bytes per run: (1 - length)
// mod 256 and the byte. `out` holds at least 2 * n bytes. Returns the bytes written.
std::size_t RleEncodeLine(const BYTE* row, std::size_t n, BYTE* out);

// The frame header of baseline or progressive JPEG data: the sizes and the number of colour
// components a decoder makes of it. False when the data hold no frame header.
struct JpegFrame {
  DWORD width = 0;
  DWORD height = 0;
  int components = 0;
};
bool ReadJpegFrame(const BYTE* data, std::size_t size, JpegFrame& frame);

// The number of colour components of JPEG data (its frame header), 0 when the data hold no
// frame header.
int JpegComponents(const BYTE* data, std::size_t size);

}  // namespace pagemint
