/*
 * Builds packed device-independent bitmaps (40-byte information header, optional palette, rows
 * bottom-up padded to 4 bytes) from raw, deflated or run-length image stream data, and reads such
 * headers back. StartDib checks the colour type and palette, then NewDib checks the size bound and
 * allocates a zero-filled block with its header. After that the palette is filled, and CopyRows or
 * DecriptRLEData writes the pixel rows, swapping the three bytes of each 24-bit pixel. ReadDibInfo
 * parses the header again for the run-length decoder and SetDibResolution. Failures are reported
 * through the error out-parameter, and most paths clear the block once it has been allocated.
 */
#include "reader/dib.h"

#include <algorithm>
#include <cstring>

#include "reader/inflate.h"
#include "reader/limits.h"

namespace pmreader {

namespace {

// Stores v little-endian, the byte order of every header field written here.
void Put32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}
// p[3] is widened to unsigned before the shift by 24, because the promoted int would otherwise
// overflow for bytes of 128 and above.
std::uint32_t Get32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Only 1-bit and 8-bit bitmaps carry a palette (2 or 256 RGBQUAD entries); 24-bit bitmaps carry
// none, so their pixels start right after the header.
std::size_t PaletteEntries(int bits) { return bits == 1 ? 2 : bits == 8 ? 256 : 0; }

// Copies stream rows into the bitmap: the first stream row becomes the top picture row
// (the last row in memory) unless flipped.
void CopyRows(const std::uint8_t* src, std::size_t srcLen, std::uint32_t width,
              std::uint32_t height, int bits, bool firstRowAtBottom, std::vector<std::uint8_t>& dib) {
  // Stream rows are packed while bitmap rows are padded to 4 bytes: width 10 at 24 bits gives
  // srcRow 30 and stride 32.
  const std::size_t srcRow = static_cast<std::size_t>(SourceRowBytes(width, bits));
  const std::size_t stride = DibStride(width, bits);
  const std::size_t offBits = kDibHeaderSize + PaletteEntries(bits) * 4;
  for (std::uint32_t r = 0; r < height; ++r) {
    const std::size_t from = static_cast<std::size_t>(r) * srcRow;
    // A short stream ends the copy here, and the rows not reached stay zero from NewDib.
    if (from >= srcLen) break;
    // The last row reached may be partial; only the bytes that exist are copied.
    const std::size_t n = std::min(srcRow, srcLen - from);
    // Unflipped, stream row 0 goes to memory row height-1, the top of a bottom-up bitmap.
    const std::uint32_t memRow = firstRowAtBottom ? r : height - 1 - r;
    std::uint8_t* dst = dib.data() + offBits + static_cast<std::size_t>(memRow) * stride;
    std::memcpy(dst, src + from, n);
    // Stream pixels are R,G,B and bitmap pixels B,G,R; only whole 3-byte pixels inside n are
    // swapped.
    if (bits == 24)
      for (std::size_t x = 0; x + 2 < n; x += 3) std::swap(dst[x], dst[x + 2]);
  }
}

// Copies at most 1024 bytes (256 entries of 4 bytes); a shorter palette leaves the remaining
// entries zero.
void CopyPalette(std::vector<std::uint8_t>& dib, const std::vector<std::uint8_t>& palette) {
  std::memcpy(dib.data() + kDibHeaderSize, palette.data(), std::min<std::size_t>(palette.size(), 1024));
}

// Common start of the three creators: validates type and palette, allocates, and copies the
// palette for type 2.
bool StartDib(std::uint32_t width, std::uint32_t height, int type,
              const std::vector<std::uint8_t>* palette, std::vector<std::uint8_t>& dib,
              std::uint32_t& error) {
  // An unknown colour type is reported as kErrDecompression.
  const int bits = BitsForColourType(type);
  if (bits == 0) {
    error = kErrDecompression;
    return false;
  }
  // Type 2 needs a palette; without one nothing is allocated.
  if (type == kColour8 && !palette) {
    error = kErrInvalidPalette;
    return false;
  }
  if (!NewDib(width, height, bits, dib, error)) return false;
  if (type == kColour8) CopyPalette(dib, *palette);
  return true;
}

}  // namespace

// Maps colour types 1, 2 and 4 to 1, 8 and 24 bits; any other value gives 0, which callers treat
// as an error.
int BitsForColourType(int type) {
  return type == kColour1 ? 1 : type == kColour8 ? 8 : type == kColour24 ? 24 : 0;
}

// Bits per row rounded up to whole 32-bit words, in 64 bits so width*bits cannot wrap: width 10 at
// 1 bit gives (10+31)/32 = 1 word, 4 bytes.
std::uint32_t DibStride(std::uint32_t width, int bits) {
  return static_cast<std::uint32_t>(((static_cast<std::uint64_t>(width) * bits + 31) / 32) * 4);
}

// One-bit rows pack 8 pixels per byte rounded up (width 10 gives 2 bytes); 8 and 24 bits give
// width times 1 or 3.
std::uint64_t SourceRowBytes(std::uint32_t width, int bits) {
  return bits == 1 ? (static_cast<std::uint64_t>(width) + 7) / 8
                   : static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(bits / 8);
}

// Everything is computed in 64 bits, so a large width times height is compared against the bound
// rather than wrapping first.
bool DibWithinBound(std::uint32_t width, std::uint32_t height, int bits) {
  const std::uint64_t stride = ((static_cast<std::uint64_t>(width) * bits + 31) / 32) * 4;
  const std::uint64_t total =
      kDibHeaderSize + PaletteEntries(bits) * 4 + stride * static_cast<std::uint64_t>(height);
  return width != 0 && height != 0 && width <= kMaxImageDimension &&
         height <= kMaxImageDimension && stride * height <= kMaxBitmapBytes &&
         total <= kMaxBitmapBytes;
}

// The block is cleared first, so any failed call leaves dib empty.
bool NewDib(std::uint32_t width, std::uint32_t height, int bits, std::vector<std::uint8_t>& dib,
            std::uint32_t& error) {
  dib.clear();
  // Width x height x depth against the bound before anything is allocated.
  if (!DibWithinBound(width, height, bits)) {
    error = kErrInvalidImageSize;
    return false;
  }
  const std::uint64_t stride = ((static_cast<std::uint64_t>(width) * bits + 31) / 32) * 4;
  const std::uint64_t total =
      kDibHeaderSize + PaletteEntries(bits) * 4 + stride * static_cast<std::uint64_t>(height);
  try {
    // assign can throw std::bad_alloc for a large total; that is reported as kErrMemory instead of
    // escaping.
    dib.assign(static_cast<std::size_t>(total), 0);
  } catch (...) {
    error = kErrMemory;
    return false;
  }
  std::uint8_t* h = dib.data();
  // BITMAPINFOHEADER layout: size 40, width, a positive height (rows stored bottom-up), one plane,
  // bit count, compression 0 and image size. The resolution and colours-used fields stay zero, so
  // ReadDibInfo counts 1 << bits palette entries.
  Put32(h + 0, 40);
  Put32(h + 4, width);
  Put32(h + 8, height);
  h[12] = 1;
  h[14] = static_cast<std::uint8_t>(bits);
  Put32(h + 16, 0);
  Put32(h + 20, static_cast<std::uint32_t>(stride * height));
  return true;
}

// Each 4-byte entry, reserved byte included, is set to all 0 (black) or all 255 (white); dib must
// already hold a header and two palette entries.
void SetTwoColourPalette(std::vector<std::uint8_t>& dib, bool blackFirst) {
  std::uint8_t* p = dib.data() + kDibHeaderSize;
  std::memset(p, blackFirst ? 0 : 255, 4);
  std::memset(p + 4, blackFirst ? 255 : 0, 4);
}

// A negative height stores the first stream row at the bottom of the bitmap; its magnitude is the
// row count.
bool CreateDIBFromUncompressedData(std::vector<std::uint8_t> data, std::uint32_t width,
                                   std::int32_t height, int type,
                                   const std::vector<std::uint8_t>* palette,
                                   const DecodeFlags& flags, std::vector<std::uint8_t>& dib,
                                   std::uint32_t& error) {
  if (data.empty()) {
    error = kErrDecompression;
    return false;
  }
  // Unsigned negation gives the magnitude for every int32 value, INT32_MIN included (2147483648),
  // which DibWithinBound then judges.
  const std::uint32_t h = height < 0 ? 0u - static_cast<std::uint32_t>(height)
                                     : static_cast<std::uint32_t>(height);
  if (!StartDib(width, h, type, palette, dib, error)) return false;
  // With the defaults BlackIs1 0 and DecodeNormal 1 the test is true and entry 0 is black;
  // BlackIs1 1 with DecodeNormal 1 puts white first.
  if (type == kColour1) SetTwoColourPalette(dib, (flags.BlackIs1 == 0) == (flags.DecodeNormal != 0));
  CopyRows(data.data(), data.size(), width, h, BitsForColourType(type), height < 0, dib);
  return true;
}

// Inflates data, undoes PNG predictors when predictor is 10 or more, then copies rows as
// CreateDIBFromUncompressedData does.
bool CreateDIBFromFLATEData(const std::vector<std::uint8_t>& data, std::uint32_t width,
                            std::int32_t height, int type,
                            const std::vector<std::uint8_t>* palette, const DecodeFlags& flags,
                            const ImagePredictor& predictor, std::vector<std::uint8_t>& dib,
                            std::uint32_t& error) {
  if (data.empty()) {
    error = kErrDecompression;
    return false;
  }
  const std::uint32_t h = height < 0 ? 0u - static_cast<std::uint32_t>(height)
                                     : static_cast<std::uint32_t>(height);
  if (!StartDib(width, h, type, palette, dib, error)) return false;
  const int bits = BitsForColourType(type);
  const bool png = predictor.predictor >= 10;
  // Without predictors no more than stride*h bytes can be used, because each stream row is no
  // longer than a bitmap row.
  std::uint64_t limit = static_cast<std::uint64_t>(DibStride(width, bits)) * h;
  std::uint64_t pngRow = 0;
  if (png) {
    // Rejects predictor parameters outside 1 to 4 colours and 1 to 16 bits per component, and
    // non-positive columns, before they enter the row size.
    if (predictor.columns <= 0 || predictor.colors <= 0 || predictor.bitsPerComponent <= 0 ||
        predictor.colors > 4 || predictor.bitsPerComponent > 16) {
      error = kErrDecompression;
      dib.clear();
      return false;
    }
    // Colors 3, BitsPerComponent 8 and Columns 100 give pngRow (3*8*100+7)/8 = 300 bytes.
    pngRow = (static_cast<std::uint64_t>(predictor.colors) * predictor.bitsPerComponent *
                  static_cast<std::uint64_t>(predictor.columns) + 7) / 8;
    // Each predicted row carries one leading filter byte, so 300-byte rows allow 301*h bytes.
    limit = (pngRow + 1) * h;
  }
  if (limit > kMaxDecodedStreamBytes) {
    error = kErrInvalidImageSize;
    dib.clear();
    return false;
  }
  std::vector<std::uint8_t> plain;
  // Only TooLarge fails; any other result goes on with whatever inflated bytes plain holds.
  if (InflatePrefix(data.data(), data.size(), static_cast<std::size_t>(limit), plain) ==
      PrefixResult::TooLarge) {
    error = kErrDecompression;
    dib.clear();
    return false;
  }
  if (png) {
    // Whole rows only; the rows that are there are decoded.
    plain.resize(static_cast<std::size_t>(plain.size() / (pngRow + 1) * (pngRow + 1)));
    if (!plain.empty() && !DecodePngRows(plain.data(), plain.size(), predictor.colors,
                                         predictor.bitsPerComponent, predictor.columns)) {
      error = kErrDecompression;
      dib.clear();
      return false;
    }
    // The three decoded rows keep 300 bytes each, 900 in all, the row size CopyRows reads for this
    // data.
    plain.resize(static_cast<std::size_t>(plain.size() / (pngRow + 1) * pngRow));
  }
  if (type == kColour1) SetTwoColourPalette(dib, (flags.BlackIs1 == 0) == (flags.DecodeNormal != 0));
  // Rows beyond the inflated data stay zero.
  CopyRows(plain.data(), plain.size(), width, h, bits, height < 0, dib);
  return true;
}

// Decodes RunLengthDecode data into the pixel area of a bitmap already built, filling rows from
// the top of the picture.
bool DecriptRLEData(const std::uint8_t* data, std::size_t length, std::vector<std::uint8_t>& dib) {
  DibInfo info;
  // The block's own header gives the geometry, so dib must come from NewDib or an equal layout.
  if (!data || length == 0 || !ReadDibInfo(dib.data(), dib.size(), info)) return false;
  // Rows are counted from the top of a bottom-up bitmap; a top-down header (negative height)
  // would count them from beyond the block.
  if (info.height <= 0) return false;
  const std::uint32_t width = static_cast<std::uint32_t>(info.width);
  const std::uint32_t height = static_cast<std::uint32_t>(info.height);
  // Decoded bytes fill the packed row length; the padding up to info.stride is skipped.
  const std::size_t rowLen = static_cast<std::size_t>(SourceRowBytes(width, info.bits));
  std::uint8_t* bits = dib.data() + info.bitsOffset;
  std::uint32_t row = 0;
  std::size_t col = 0;
  // Writes one byte and advances the column, moving to the next row when a row is full; it returns
  // false once every row is filled, which stops decoding.
  auto put = [&](std::uint8_t b) {
    if (row >= height) return false;
    bits[static_cast<std::size_t>(height - 1 - row) * info.stride + col] = b;
    if (++col == rowLen) {
      col = 0;
      ++row;
    }
    return row < height;
  };
  std::size_t i = 0;
  // A zero row length writes nothing.
  bool more = rowLen > 0;
  while (more && i < length) {
    const std::uint8_t L = data[i++];
    // 128 is the end-of-data marker.
    if (L == 128) break;
    if (L < 128) {
      // L below 128 copies the next L+1 bytes literally: L 2 copies three bytes.
      for (unsigned k = 0; k <= L && i < length && more; ++k) more = put(data[i++]);
    } else {
      if (i >= length) break;
      const std::uint8_t b = data[i++];
      // L above 128 repeats the next byte 257-L times: L 253 gives four copies.
      for (unsigned k = 0; k < 257u - L && more; ++k) more = put(b);
    }
  }
  // Run-length data is in stream order R,G,B; each row's whole pixels are turned to B,G,R like
  // CopyRows does.
  if (info.bits == 24) {
    for (std::uint32_t r = 0; r < height; ++r) {
      std::uint8_t* p = bits + static_cast<std::size_t>(r) * info.stride;
      for (std::size_t x = 0; x + 2 < rowLen; x += 3) std::swap(p[x], p[x + 2]);
    }
  }
  return true;
}

// Unlike the other creators, height is unsigned here and rows are never flipped; a 1-bit image
// always gets black as entry 0.
bool CreateDIBFromRLEData(const std::vector<std::uint8_t>& data, std::uint32_t width,
                          std::uint32_t height, int type,
                          const std::vector<std::uint8_t>* palette, std::vector<std::uint8_t>& dib,
                          std::uint32_t& error) {
  if (data.empty()) {
    error = kErrDecompression;
    return false;
  }
  if (!StartDib(width, height, type, palette, dib, error)) return false;
  if (type == kColour1) SetTwoColourPalette(dib, true);
  if (!DecriptRLEData(data.data(), data.size(), dib)) {
    error = kErrDecompression;
    dib.clear();
    return false;
  }
  return true;
}

// Sets the header's pixels-per-metre fields from pixel size over page size in points; a zero page
// size or unreadable header changes nothing.
void SetDibResolution(std::vector<std::uint8_t>& dib, std::uint32_t pageWidth,
                      std::uint32_t pageHeight) {
  DibInfo info;
  if (pageWidth == 0 || pageHeight == 0 || !ReadDibInfo(dib.data(), dib.size(), info)) return;
  const float w = static_cast<float>(static_cast<std::uint32_t>(info.width));
  const float h = static_cast<float>(static_cast<std::uint32_t>(std::abs(info.height)));
  // 612 pixels across a 612-point page gives 612*2834/612 = 2834 per metre.
  const float x = w * 2834.0f / static_cast<float>(pageWidth);
  const float y = h * 2834.0f / static_cast<float>(pageHeight);
  // Values beyond the int32 range are clamped to 0x7fffffff before the float is converted.
  Put32(dib.data() + 24, x >= 2147483647.0f ? 0x7fffffffu : static_cast<std::uint32_t>(x));
  Put32(dib.data() + 28, y >= 2147483647.0f ? 0x7fffffffu : static_cast<std::uint32_t>(y));
}

// Parses the header of a packed bitmap and checks that the header, palette and every row fit
// inside size bytes.
bool ReadDibInfo(const std::uint8_t* dib, std::size_t size, DibInfo& info) {
  if (!dib || size < kDibHeaderSize) return false;
  const std::uint32_t headerSize = Get32(dib);
  // Headers longer than 40 bytes are accepted when they fit; the palette then follows the longer
  // header.
  if (headerSize < 40 || headerSize > size) return false;
  info.width = static_cast<std::int32_t>(Get32(dib + 4));
  info.height = static_cast<std::int32_t>(Get32(dib + 8));
  info.bits = static_cast<std::uint16_t>(dib[14] | (dib[15] << 8));
  std::uint32_t used = Get32(dib + 32);
  // A colours-used field of 0 means the full 1 << bits palette for 8 bits or fewer, and none above
  // 8.
  info.colours = used ? used : (info.bits <= 8 ? (1u << info.bits) : 0u);
  info.xppm = static_cast<std::int32_t>(Get32(dib + 24));
  info.yppm = static_cast<std::int32_t>(Get32(dib + 28));
  // A negative height means a top-down bitmap; INT32_MIN is refused because std::abs of it is not
  // representable.
  if (info.width <= 0 || info.height == 0 || info.height == INT32_MIN || info.colours > 256)
    return false;
  // The stride in full: a row wider than 32 bits can count is no row of this block.
  const std::uint64_t stride =
      ((static_cast<std::uint64_t>(info.width) * info.bits + 31) / 32) * 4;
  if (stride > 0xffffffffull) return false;
  info.stride = static_cast<std::uint32_t>(stride);
  // Palette entries are 4 bytes each, counted from the end of the header.
  info.bitsOffset = headerSize + static_cast<std::size_t>(info.colours) * 4;
  const std::uint64_t need = info.bitsOffset + stride * static_cast<std::uint64_t>(std::abs(info.height));
  // The rows cover abs(height) strides after the palette, all within size.
  return need <= size;
}

}  // namespace pmreader
