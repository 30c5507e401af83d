// Halftoning of colour and grey images to the 1-bit page: the ordered pattern, the three
// error-diffusion kernels and the two block methods, with nearest-neighbour scaling of a source
// rectangle. The kernels work on plain memory so that the device, the tests and the benchmark
// run the same code.
#pragma once

#include <win/windows.h>
#include <win/winddi.h>

#include <cstdint>
#include <vector>

enum class HalftoneMethod { Ordered, FloydSteinberg, JarvisJudiceNinke, Stucki, Smooth, Sharp };

// Level L (0..64) of the ordered pattern: row r is one byte, column 0 in bit 0x80, a set bit
// white. Built once by InitDitherPatterns.
extern BYTE g_ditherPatterns[65][8];
void InitDitherPatterns();

// The widest row the error-diffusion and block methods take: their error rows are 16-bit counts.
inline constexpr LONG kMaxDiffusionWidth = 32767;

// Source row (or column) of destination index i when `src` pixels are scaled to `dst`:
// i x src / dst rounded half up, from `origin`. Sides up to kMaxStretchSide keep the product
// inside 64 bits.
inline LONG ScaledIndex(LONG origin, LONG src, LONG dst, LONG i) {
  const long long num = 4LL * dst + 8LL * src * i;
  return origin + static_cast<LONG>(num / (8LL * dst));
}
inline constexpr LONG kMaxStretchSide = 1 << 28;

// A source image as the engine holds it, read top row first.
struct HalftoneSource {
  const BYTE* scan0 = nullptr;  // top scan line
  LONG delta = 0;               // bytes from one scan line to the one below
  LONG width = 0;
  LONG height = 0;
  ULONG format = 0;             // BMF_4BPP, BMF_8BPP, BMF_24BPP or BMF_32BPP
  const ULONG* palette = nullptr;
  ULONG paletteCount = 0;
  bool bgr = false;             // the translation says the bytes are in blue-green-red order
};

// What is halftoned: a rectangle of the source scaled to width x height (nearest neighbour,
// rounded half up). Parts of the rectangle outside the source read as white for direct-colour
// sources and as index 0 for palette sources, as the scaled copies of stretch_dib.h hold them.
struct HalftoneRegion {
  LONG srcX = 0;
  LONG srcY = 0;
  LONG srcWidth = 0;
  LONG srcHeight = 0;
  LONG width = 0;
  LONG height = 0;
};

// A 1-bit result: scan lines top first, `stride` bytes apart (may be negative), bit 1 white.
// The region's first pixel lands on bit 0x80 of scan0.
struct HalftoneTarget {
  BYTE* scan0 = nullptr;
  LONG stride = 0;
  // Ordered method only: the cell of the 8 x 8 pattern (column, row; 0..7) that the region's
  // first pixel takes, so that a part of an image halftoned straight onto a page gets the bits
  // the whole image would have given there.
  LONG patternX = 0;
  LONG patternY = 0;
  // Ordered method only: the bits after the region's last pixel in its last byte of each row
  // keep what the target held (a page), instead of being set white (a bitmap of its own).
  bool keepPastEnd = false;
};

// The error rows carried from one call to the next on a page: `current` for the row about to be
// processed, `next` for the row below it. Each holds at least `entries` values.
struct ErrorRows {
  int16_t* current = nullptr;
  int16_t* next = nullptr;
  size_t entries = 0;
};

// Number of error-row entries a region of `width` pixels needs (the source row rounded up the
// way the scan lines of its format are).
size_t PlaneLength(ULONG format, LONG width);

// Whether a method may take the shortcut it has for its common case (the ordered method's
// unscaled direct-colour region) or must read every region through the general, scaling path;
// both give the same bits, and the tests hold one against the other.
enum class HalftonePath { Fastest, General };

// Halftones the region into the target. Brightness (1..199, 100 neutral) applies to every method
// but the ordered one. False when the region cannot be halftoned (bad sizes, a row too wide for
// the error rows, error rows too short, no palette for a palette source, a pattern cell outside
// 0..7, or a pattern cell or kept bits asked of a method other than the ordered one).
bool HalftoneImage(HalftoneMethod method, const HalftoneSource& source,
                   const HalftoneRegion& region, DWORD brightness, ErrorRows* rows,
                   const HalftoneTarget& target, HalftonePath path = HalftonePath::Fastest);
