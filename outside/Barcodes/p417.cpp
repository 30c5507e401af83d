// Barcodep417: PDF417 symbols.
//
//   int pdrel_GetPDF417Size(0, value, length, truncated, columns, rows, ecLevel, columnWidth,
//                           columnHeight, 0, 0, orientation, quietZone, int* width,
//                           int* height, int* err)
//       TRUE with the symbol's width and height in pixels less one each.
//   HGLOBAL pdrel_WritePDF417Barcode(bitmap, value, length, truncated, columns, rows, ecLevel,
//                                    columnWidth, columnHeight, 0, 0, orientation, quietZone,
//                                    int* err)
//
// Columns 0 (chosen) or 1-30, rows 0 (chosen) or 3-90, error correction 0-8 or 9 (chosen);
// columnWidth is the module width and columnHeight the row height in pixels (1-255); quiet
// zone 0-255 pixels; orientation 0-3 quarter turns counter-clockwise; truncated drops the right row
// indicators and the long stop pattern.
#include <zint.h>

#include "symbol.h"

namespace {

using namespace barcodes;

constexpr int kAutomaticLevel = 9;

int Make(const char* value, int length, int truncated, int columns, int rows, int ecLevel, int columnWidth,
         int columnHeight, int orientation, int quietZone, Drawing& d) {
  if (columns < 0 || columns > 30 || (rows != 0 && (rows < 3 || rows > 90)) || ecLevel < 0 ||
      ecLevel > kAutomaticLevel || columnWidth < 1 || columnWidth > 255 || columnHeight < 1 ||
      columnHeight > 255 || orientation < 0 || orientation > 3 || quietZone < 0 || quietZone > 255)
    return kBadArgument;
  Matrix m;
  const int e = Encode({.symbology = truncated ? BARCODE_PDF417COMP : BARCODE_PDF417,
                        .option1 = ecLevel == kAutomaticLevel ? -1 : ecLevel,
                        .option2 = columns,
                        .option3 = rows},
                       reinterpret_cast<const unsigned char*>(value), length, kTooLong2D, m);
  if (e != kOk) return e;
  d = DrawMatrix(m, columnWidth, columnHeight, quietZone);
  return d.width > kMaxSide || d.height > kMaxSide ? kBadArgument : kOk;
}

}  // namespace

BARCODE_EXPORT BOOL pdrel_GetPDF417Size(int, const char* value, int length, int truncated, int columns, int rows,
                                        int ecLevel, int columnWidth, int columnHeight, int, int, int orientation,
                                        int quietZone, int* width, int* height, int* err) {
  if (!err) return FALSE;
  if (!width || !height) {
    *err = kBadArgument;
    return FALSE;
  }
  Drawing d;
  *err = Make(value, length, truncated, columns, rows, ecLevel, columnWidth, columnHeight, orientation, quietZone, d);
  if (*err != kOk) return FALSE;
  std::int64_t w = 0, h = 0;
  RotatedSize(d, CounterClockwiseTurns(orientation), w, h);
  *width = static_cast<int>(w - 1);
  *height = static_cast<int>(h - 1);
  return TRUE;
}

BARCODE_EXPORT HGLOBAL pdrel_WritePDF417Barcode(HGLOBAL bitmap, const char* value, int length, int truncated,
                                                int columns, int rows, int ecLevel, int columnWidth,
                                                int columnHeight, int, int, int orientation, int quietZone,
                                                int* err) {
  if (!err) return nullptr;
  Drawing d;
  *err = Make(value, length, truncated, columns, rows, ecLevel, columnWidth, columnHeight, orientation, quietZone, d);
  return *err == kOk ? Paint(bitmap, d, CounterClockwiseTurns(orientation), err) : nullptr;
}
