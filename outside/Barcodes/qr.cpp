// Barcodeqr: QR symbols.
//
//   int pdrel_GetQRSize(value, length, moduleSize, quietZone, ecLevel, int* err)
//       the side of the square symbol in pixels, 0 on failure.
//   HGLOBAL pdrel_WriteQR(bitmap, value, length, moduleSize, 0, 0, orientation, quietZone,
//                         ecLevel, int* err)
//       a copy of the 24-bit bitmap with the symbol in its top-left corner, null on failure.
//
// The value is taken byte for byte. Module size 1-255 pixels, quiet zone 0-255 pixels on every
// side, error correction 0-3 (L, M, Q, H), orientation 0-3 quarter turns counter-clockwise.
#include <zint.h>

#include "symbol.h"

namespace {

using namespace barcodes;

int Make(const char* value, int length, int moduleSize, int quietZone, int ecLevel, Drawing& d) {
  if (moduleSize < 1 || moduleSize > 255 || quietZone < 0 || quietZone > 255 || ecLevel < 0 || ecLevel > 3)
    return kBadArgument;
  Matrix m;
  const int e = Encode({.symbology = BARCODE_QRCODE, .option1 = ecLevel + 1},
                       reinterpret_cast<const unsigned char*>(value), length, kTooLong2D, m);
  if (e != kOk) return e;
  d = DrawMatrix(m, moduleSize, moduleSize, quietZone);
  return d.width > kMaxSide || d.height > kMaxSide ? kBadArgument : kOk;
}

}  // namespace

BARCODE_EXPORT int pdrel_GetQRSize(const char* value, int length, int moduleSize, int quietZone, int ecLevel,
                                   int* err) {
  if (!err) return 0;
  Drawing d;
  *err = Make(value, length, moduleSize, quietZone, ecLevel, d);
  return *err == kOk ? static_cast<int>(d.width) : 0;
}

BARCODE_EXPORT HGLOBAL pdrel_WriteQR(HGLOBAL bitmap, const char* value, int length, int moduleSize, int, int,
                                     int orientation, int quietZone, int ecLevel, int* err) {
  if (!err) return nullptr;
  if (orientation < 0 || orientation > 3) {
    *err = kBadArgument;
    return nullptr;
  }
  Drawing d;
  *err = Make(value, length, moduleSize, quietZone, ecLevel, d);
  return *err == kOk ? Paint(bitmap, d, CounterClockwiseTurns(orientation), err) : nullptr;
}
