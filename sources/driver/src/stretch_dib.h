// Nearest-neighbour copies of a rectangle of a device-independent bitmap at a new size: what the
// halftoning methods read when a target rectangle asks for the source to be scaled.
#pragma once

#include <win/windows.h>

#include <cstddef>
#include <memory>

#include "heap.h"

// The most image bytes a header may describe, source or copy: the size fits the header's
// 32-bit image-size field and a 32-bit process.
inline constexpr ULONGLONG kMaxDibImageBytes = 0x7FFFFFFF;

// Palette entries of a header: a core header's from its bit count; an info header's from its
// colours-used field when that is not 0; else 2, 16 or 256 for 1, 4 or 8 bits, 0 otherwise.
// The count is reported as the header gives it; readers refuse one beyond the bit count.
DWORD DibColorCount(const BITMAPINFOHEADER* header);

// Shifts `length` bytes left by `bits` (below 8) across byte borders; zeros come in at the end.
// False, with the row untouched, for a shift of 8 or more.
bool ShiftLineLeft(unsigned bits, BYTE* row, size_t length);

// Copy the rectangle (x, y, width, height) of the source, given by its header and its bits
// (bottom row first for a positive height, top row first for a negative one, rows padded to
// 4 bytes), to a new bottom-up bitmap of |targetWidth| x |targetHeight|: a BITMAPINFOHEADER
// followed directly by the bits, in one DrvHeapAlloc block freed with DrvHeapFree. The copy's
// pixels index the source's palette, which stays with the caller. Destination column j takes
// source column x + j x width / |targetWidth| rounded half up, rows alike; what lies outside
// the source bitmap, and each row's padding, is index 0 (4 bits), index 0 with the padding at
// the palette's largest entry (8 bits), or bytes 0xFF (24 and 32 bits). NULL when the header is
// not an uncompressed info header of the routine's bit count, has more colours than its bits
// give, describes more than kMaxDibImageBytes, or the rectangle is empty, does not start inside
// the bitmap, or its copy would be too large; and when memory runs out.
BITMAPINFOHEADER* StretchDibFrom4Bpp(const BITMAPINFOHEADER* header, const BYTE* bits, LONG x,
                                     LONG y, LONG width, LONG height, LONG targetWidth,
                                     LONG targetHeight);
// `palette` holds the DibColorCount(header) entries of the source, as 0x00RRGGBB words.
BITMAPINFOHEADER* StretchDibFrom8Bpp(const BITMAPINFOHEADER* header, const BYTE* bits, LONG x,
                                     LONG y, LONG width, LONG height, LONG targetWidth,
                                     LONG targetHeight, const ULONG* palette);
BITMAPINFOHEADER* StretchDibFrom24Bpp(const BITMAPINFOHEADER* header, const BYTE* bits, LONG x,
                                      LONG y, LONG width, LONG height, LONG targetWidth,
                                      LONG targetHeight);
BITMAPINFOHEADER* StretchDibFrom32Bpp(const BITMAPINFOHEADER* header, const BYTE* bits, LONG x,
                                      LONG y, LONG width, LONG height, LONG targetWidth,
                                      LONG targetHeight);

// The bits of a copy made by the routines above: right after its header, bottom row first.
inline BYTE* StretchedDibBits(BITMAPINFOHEADER* dib) {
  return reinterpret_cast<BYTE*>(dib) + dib->biSize;
}

// Bytes of one row of `width` pixels of `bitCount` bits, padded to 4 bytes.
inline ULONGLONG DibRowBytes(LONG width, WORD bitCount) {
  return (static_cast<ULONGLONG>(width) * bitCount + 31) / 32 * 4;
}

struct DibCopyDeleter {
  void operator()(BITMAPINFOHEADER* dib) const { DrvHeapFree(dib); }
};
using DibCopy = std::unique_ptr<BITMAPINFOHEADER, DibCopyDeleter>;
