/*
 * Encodes a value with zint into a grid of dark and light modules, turns that grid into dark pixel
 * boxes, and paints the boxes into a copy of a caller's 24-bit bitmap. Encode fills a Matrix,
 * DrawMatrix (or a library's own layout) builds a Drawing from it, and Paint turns the boxes by
 * whole quarter turns while it blackens them. zint's return codes become the shared error numbers
 * through FromZint. The caller's bitmap is only read; the result is a new block from GlobalAlloc.
 */
#include "symbol.h"

#include <cstring>
#include <memory>

#include <zint.h>

namespace barcodes {
namespace {

// zint packs each row's modules eight to a byte, lowest bit first.
bool ModuleSet(const zint_symbol& s, int row, int column) {
  // Column 10, for example, is bit 2 (10 & 7) of byte 1 (10 >> 3) of its row.
  return ((s.encoded_data[row][column >> 3] >> (column & 7)) & 1) != 0;
}

// Only codes at or above ZINT_ERROR arrive here; any code not listed becomes kFailed.
int FromZint(int rc, int tooLong) {
  switch (rc) {
    case ZINT_ERROR_TOO_LONG: return tooLong;
    case ZINT_ERROR_INVALID_DATA:
    case ZINT_ERROR_INVALID_CHECK:
    case ZINT_ERROR_USES_ECI:
    case ZINT_ERROR_NONCOMPLIANT: return kBadValue;
    case ZINT_ERROR_INVALID_OPTION: return kBadArgument;
    default: return kFailed;
  }
}

// Paint accepts only a BITMAPINFOHEADER of exactly this size, and a 24-bit bitmap has no palette,
// so its pixels start right after these bytes.
constexpr DWORD kHeaderSize = 40;

}  // namespace

int Encode(const EncodeOptions& o, const unsigned char* data, int length, int tooLong, Matrix& out) {
  if (!data || length <= 0) return kBadValue;
  std::unique_ptr<zint_symbol, decltype(&ZBarcode_Delete)> s(ZBarcode_Create(), ZBarcode_Delete);
  if (!s) return kFailed;
  s->symbology = o.symbology;
  s->option_1 = o.option1;
  s->option_2 = o.option2;
  s->option_3 = o.option3;
  s->input_mode = DATA_MODE;
  if (o.appendCount) {
    s->structapp.count = o.appendCount;
    s->structapp.index = o.appendIndex;
    std::strncpy(s->structapp.id, o.appendId.c_str(), sizeof s->structapp.id - 1);
  }
  const int rc = ZBarcode_Encode(s.get(), data, length);
  // Warnings, below ZINT_ERROR, still give a symbol and are accepted.
  if (rc >= ZINT_ERROR) return FromZint(rc, tooLong);
  // Sizes outside these bounds are treated as an encoder failure.
  if (s->rows <= 0 || s->width <= 0 || s->rows > 200 || s->width > 144 * 8) return kFailed;
  out.rows = s->rows;
  out.columns = s->width;
  out.dark.assign(static_cast<std::size_t>(s->rows), std::vector<bool>(static_cast<std::size_t>(s->width)));
  out.rowHeights.assign(static_cast<std::size_t>(s->rows), 0.0);
  for (int r = 0; r < s->rows; ++r) {
    for (int c = 0; c < s->width; ++c) out.dark[r][c] = ModuleSet(*s, r, c);
    // Zero or negative heights are stored as 0, which makes a caller share the bar height out
    // equally.
    out.rowHeights[r] = s->row_height[r] > 0 ? s->row_height[r] : 0.0;
  }
  // strnlen keeps the copy inside zint's text buffer even without a terminator.
  out.text.assign(reinterpret_cast<const char*>(s->text), strnlen(reinterpret_cast<const char*>(s->text), sizeof s->text));
  return kOk;
}

Drawing DrawMatrix(const Matrix& m, int moduleWidth, int rowHeight, int quietZone) {
  Drawing d;
  // In 64 bits the product cannot overflow: 144 columns of 255 pixels plus 2 × 255 of quiet zone
  // gives 37230.
  d.width = 2 * std::int64_t{quietZone} + std::int64_t{m.columns} * moduleWidth;
  d.height = 2 * std::int64_t{quietZone} + std::int64_t{m.rows} * rowHeight;
  // Oversized drawings come back with no boxes; every caller rejects them by comparing against
  // kMaxSide.
  if (d.width > kMaxSide || d.height > kMaxSide) return d;
  for (int r = 0; r < m.rows; ++r) {
    const std::int64_t y0 = quietZone + std::int64_t{r} * rowHeight;
    for (int c = 0; c < m.columns;) {
      if (!m.dark[r][c]) { ++c; continue; }
      int end = c;
      while (end < m.columns && m.dark[r][end]) ++end;  // one box per run of dark modules
      d.boxes.push_back({quietZone + std::int64_t{c} * moduleWidth, y0, quietZone + std::int64_t{end} * moduleWidth,
                         y0 + rowHeight});
      c = end;
    }
  }
  return d;
}

void RotatedSize(const Drawing& d, int quarterTurns, std::int64_t& width, std::int64_t& height) {
  const bool across = quarterTurns == 1 || quarterTurns == 3;
  width = across ? d.height : d.width;
  height = across ? d.width : d.height;
}

HGLOBAL Paint(HGLOBAL white, const Drawing& d, int quarterTurns, int* err) {
  auto fail = [&](int e) -> HGLOBAL {
    *err = e;
    return nullptr;
  };
  if (!white) return fail(kBadArgument);
  const SIZE_T size = GlobalSize(white);
  if (size < kHeaderSize) return fail(kBadArgument);
  BITMAPINFOHEADER h;
  {
    const void* p = GlobalLock(white);
    if (!p) return fail(kBadArgument);
    std::memcpy(&h, p, sizeof h);
    GlobalUnlock(white);
  }
  // INT32_MIN is refused because its negation below would not fit in 32 bits.
  if (h.biSize != kHeaderSize || h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN || h.biPlanes != 1 ||
      h.biBitCount != 24 || h.biCompression != BI_RGB)
    return fail(kBadArgument);
  const std::int64_t bw = h.biWidth;
  const std::int64_t bh = h.biHeight > 0 ? h.biHeight : -std::int64_t{h.biHeight};
  // Rows are padded to 4 bytes: a width of 5 pixels is 15 bytes, so the stride is 16.
  const std::int64_t stride = (bw * 3 + 3) / 4 * 4;
  if (kHeaderSize + static_cast<std::uint64_t>(stride * bh) > size) return fail(kBadArgument);
  std::int64_t w = 0, ht = 0;
  RotatedSize(d, quarterTurns, w, ht);
  // Once the turned symbol fits inside the bitmap, every box stays within its rows, which keeps
  // the memset below in range.
  if (w > bw || ht > bh) return fail(kBadArgument);

  HGLOBAL out = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!out) return fail(kFailed);
  auto* dst = static_cast<BYTE*>(GlobalLock(out));
  const void* src = GlobalLock(white);
  if (!dst || !src) {
    if (src) GlobalUnlock(white);
    if (dst) GlobalUnlock(out);
    GlobalFree(out);
    return fail(kFailed);
  }
  // The whole block, header included, is copied, so the result keeps the caller's format.
  std::memcpy(dst, src, size);
  GlobalUnlock(white);
  BYTE* pixels = dst + kHeaderSize;
  const bool bottomUp = h.biHeight > 0;
  for (const Box& b : d.boxes) {
    std::int64_t x0 = b.x0, x1 = b.x1, y0 = b.y0, y1 = b.y1;
    switch (quarterTurns) {
      // A quarter turn clockwise sends (x, y) to (height - y, x): with a height of 10, a box
      // spanning y from 2 to 4 spans x from 6 to 8.
      case 1: x0 = d.height - b.y1; x1 = d.height - b.y0; y0 = b.x0; y1 = b.x1; break;
      case 2: x0 = d.width - b.x1; x1 = d.width - b.x0; y0 = d.height - b.y1; y1 = d.height - b.y0; break;
      case 3: x0 = b.y0; x1 = b.y1; y0 = d.width - b.x1; y1 = d.width - b.x0; break;
      default: break;
    }
    for (std::int64_t y = y0; y < y1; ++y) {
      // Bottom-up bitmaps store the bottom row first.
      BYTE* row = pixels + (bottomUp ? bh - 1 - y : y) * stride;
      std::memset(row + x0 * 3, 0, static_cast<std::size_t>((x1 - x0) * 3));
    }
  }
  GlobalUnlock(out);
  *err = kOk;
  return out;
}

}  // namespace barcodes
