// Barcodedm: DataMatrix symbols (square ones only).
//
//   int pdrel_GetDataMatrixSize(0, value, length, moduleSize, 0, 0, orientation, quietZone,
//                               const StructuredAppendInfo* append, int* err)
//       the side of the symbol in pixels less one, 0 on failure.
//   HGLOBAL pdrel_WriteDataMatrix(bitmap, value, length, moduleSize, 0, 0, orientation,
//                                 quietZone, append, int* err)
//
// The length counts the value's terminator, which is not encoded. Module size 1-255 pixels,
// quiet zone 0-255 pixels, orientation 0-3 quarter turns counter-clockwise; structured append (null for
// none) takes 2-16 symbols, an index from 1 to the total and a chain id 0-64515.
#include <cstdint>
#include <cstdio>

#include <zint.h>

#include "symbol.h"

namespace {

using namespace barcodes;

#pragma pack(push, 1)
struct StructuredAppendInfo {
  std::uint8_t total;
  std::uint8_t index;
  std::uint8_t padding[2];
  std::int32_t chainId;
};
#pragma pack(pop)
static_assert(sizeof(StructuredAppendInfo) == 8);

constexpr int kMaxAppendTotal = 16;
constexpr int kMaxChainId = 254 * 254 - 1;  // two file-id bytes of 1-254 each

int Make(const char* value, int length, int moduleSize, int orientation, int quietZone,
         const StructuredAppendInfo* append, Drawing& d) {
  if (moduleSize < 1 || moduleSize > 255 || quietZone < 0 || quietZone > 255 || orientation < 0 || orientation > 3)
    return kBadArgument;
  EncodeOptions o{.symbology = BARCODE_DATAMATRIX, .option3 = DM_SQUARE};
  if (append) {
    if (append->total < 2 || append->total > kMaxAppendTotal || append->index < 1 || append->index > append->total ||
        append->chainId < 0 || append->chainId > kMaxChainId)
      return kBadArgument;
    char id[16];
    std::snprintf(id, sizeof id, "%03d%03d", append->chainId / 254 + 1, append->chainId % 254 + 1);
    o.appendCount = append->total;
    o.appendIndex = append->index;
    o.appendId = id;
  }
  if (length < 1) return kBadValue;
  Matrix m;
  const int e = Encode(o, reinterpret_cast<const unsigned char*>(value), length - 1, kTooLong2D, m);
  if (e != kOk) return e;
  d = DrawMatrix(m, moduleSize, moduleSize, quietZone);
  return d.width > kMaxSide || d.height > kMaxSide ? kBadArgument : kOk;
}

}  // namespace

BARCODE_EXPORT int pdrel_GetDataMatrixSize(int, const char* value, int length, int moduleSize, int, int,
                                           int orientation, int quietZone, const StructuredAppendInfo* append,
                                           int* err) {
  if (!err) return 0;
  Drawing d;
  *err = Make(value, length, moduleSize, orientation, quietZone, append, d);
  return *err == kOk ? static_cast<int>(d.width - 1) : 0;
}

BARCODE_EXPORT HGLOBAL pdrel_WriteDataMatrix(HGLOBAL bitmap, const char* value, int length, int moduleSize, int,
                                             int, int orientation, int quietZone,
                                             const StructuredAppendInfo* append, int* err) {
  if (!err) return nullptr;
  Drawing d;
  *err = Make(value, length, moduleSize, orientation, quietZone, append, d);
  return *err == kOk ? Paint(bitmap, d, CounterClockwiseTurns(orientation), err) : nullptr;
}
