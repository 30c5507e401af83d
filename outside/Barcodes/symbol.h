// The drawing core shared by the four barcode writer libraries: zint encodes the value, and the
// modules are painted here, in whole printer pixels, into a copy of the caller's white bitmap.
//
// Every library answers through a 32-bit error number: 0 success, and
//   -1  the value holds data the symbology cannot encode (or is empty);
//   -2  an argument is unusable (option out of range, no bitmap, bitmap too small, size overflow);
//   -3  the value is too long for a two-dimensional symbol;
//   -4  the value is too long or of the wrong length for a one-dimensional symbol;
//   -5  the encoder or the memory failed.
// Sizes that the libraries report are the last pixel index (size - 1), except the QR side.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <win/windows.h>

namespace barcodes {

enum Error : int {
  kOk = 0,
  kBadValue = -1,
  kBadArgument = -2,
  kTooLong2D = -3,
  kTooLong1D = -4,
  kFailed = -5,
};

// No side of a drawn symbol may pass this: it keeps every size and allocation in range.
constexpr std::int64_t kMaxSide = 32767;

// The encoded symbol: rows of modules, each row with its own height in rows of the symbol's
// grid (one for matrix symbols).
struct Matrix {
  int rows = 0;
  int columns = 0;
  std::vector<std::vector<bool>> dark;
  // zint's height of each row relative to the others; 0 where it fixes none. A one-dimensional
  // symbol of several rows (Postnet's tall and short bars) shares its bar height out by these.
  std::vector<double> rowHeights;
  std::string text;  // human-readable text of one-dimensional symbols, UTF-8
};

struct EncodeOptions {
  int symbology = 0;
  int option1 = 0;
  int option2 = 0;
  int option3 = 0;
  int appendIndex = 0;  // structured append, 0 for none
  int appendCount = 0;
  std::string appendId;
};

// Encodes bytes with zint; tooLong is the library's number for a value too long.
int Encode(const EncodeOptions& options, const unsigned char* data, int length, int tooLong, Matrix& out);

// A filled rectangle in the symbol's own (unrotated, top-down) pixel space.
struct Box {
  std::int64_t x0, y0, x1, y1;
};

// The symbol's drawing: its unrotated size and its dark boxes.
struct Drawing {
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::vector<Box> boxes;
};

// The two-dimensional symbols count their orientation against the clock: orientation 1 is
// a quarter turn counter-clockwise, three quarter turns clockwise.
constexpr int CounterClockwiseTurns(int orientation) { return (4 - orientation) % 4; }

// Quarter turns clockwise: 0 none, 1 a quarter, 2 a half, 3 three quarters.
void RotatedSize(const Drawing& d, int quarterTurns, std::int64_t& width, std::int64_t& height);

// A copy of the white bitmap with the drawing painted black into its top-left corner, turned
// by the given quarter turns; null with *err set when the bitmap is unusable or too small.
HGLOBAL Paint(HGLOBAL white, const Drawing& d, int quarterTurns, int* err);

// The drawing of a matrix with modules of moduleWidth x rowHeight pixels and a quiet zone of
// quietZone pixels on every side.
Drawing DrawMatrix(const Matrix& m, int moduleWidth, int rowHeight, int quietZone);

}  // namespace barcodes

#define BARCODE_EXPORT extern "C" __attribute__((visibility("default")))
