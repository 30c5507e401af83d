// Layout of a packed bitmap as GlobalDib and the bitmap utilities read it, checked against the
// block it lies in.
#pragma once

#include <cstddef>
#include <string>

#include <win/windows.h>

namespace pagemint::dibutil {

inline constexpr DWORD kCoreHeaderSize = 12;
// The information header and its later, longer forms.
inline constexpr DWORD kInfoHeaderSizes[] = {40, 52, 56, 108, 124};
// A colour table never holds more entries than an 8-bit bitmap can index.
inline constexpr DWORD kMaxColors = 256;

struct Layout {
  std::size_t headerBytes = 0;
  LONG width = 0;
  LONG height = 0;  // rows, always positive
  bool topDown = false;
  WORD bits = 0;
  DWORD colors = 0;            // entries of the colour table
  std::size_t paletteBytes = 0;
  std::size_t masksBytes = 0;  // colour masks behind a 40-byte header
  std::size_t pixelOffset = 0;
  std::size_t stride = 0;
  std::size_t rowBytes = 0;    // stride x height
  LONG xPelsPerMeter = 0;
  LONG yPelsPerMeter = 0;
};

// Reads the header at `p` (`size` bytes available) and checks that the header, the colour
// masks and table lie inside, and with `rows` the rows too. "" when it holds together, else
// what is wrong.
std::string ReadLayout(const BYTE* p, std::size_t size, bool rows, Layout& layout);

inline std::size_t StrideOf(LONG width, WORD bits) {
  return (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
}

// Pixel values of any depth, x counted from the left of the row.
DWORD GetPixelValue(const BYTE* row, LONG x, WORD bits);
void SetPixelValue(BYTE* row, LONG x, WORD bits, DWORD value);

}  // namespace pagemint::dibutil
