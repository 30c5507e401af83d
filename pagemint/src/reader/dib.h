// Packed device-independent bitmaps built from image stream data: 40-byte information header,
// palette, rows bottom-up padded to 4 bytes. The blocks are plain bytes here; the library
// hands them out in global memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pmreader {

inline constexpr std::size_t kDibHeaderSize = 40;

// Reader error codes of the library's table used by the decoders.
inline constexpr std::uint32_t kErrInvalidHandle = 2;
inline constexpr std::uint32_t kErrInvalidImageSize = 4;
inline constexpr std::uint32_t kErrMemory = 10;
inline constexpr std::uint32_t kErrDecompression = 27;
inline constexpr std::uint32_t kErrInvalidPalette = 28;

// Colour types: 1 one bit, 2 eight bits with a palette, 4 twenty-four bits.
inline constexpr int kColour1 = 1, kColour8 = 2, kColour24 = 4;

int BitsForColourType(int type);
std::uint32_t DibStride(std::uint32_t width, int bits);
// Bytes of one image row in the stream.
std::uint64_t SourceRowBytes(std::uint32_t width, int bits);

// Whether a bitmap of these sizes stays within the size bound (width x height x depth with
// header and palette); false for a width or height of 0.
bool DibWithinBound(std::uint32_t width, std::uint32_t height, int bits);

// A zero-filled bitmap with its header; false (error kErrInvalidImageSize) when width or
// height is 0 or the bitmap would pass the size bound.
bool NewDib(std::uint32_t width, std::uint32_t height, int bits, std::vector<std::uint8_t>& dib,
            std::uint32_t& error);

// The two-entry palette: entry 0 black when blackFirst.
void SetTwoColourPalette(std::vector<std::uint8_t>& dib, bool blackFirst);

struct DecodeFlags {
  int BlackIs1 = 0;
  int DecodeNormal = 1;
};

// Stream rows (first row = top of the picture) into a bitmap; a negative height stores the
// first stream row at the bottom. palette: RGBQUAD entries for type 2.
bool CreateDIBFromUncompressedData(std::vector<std::uint8_t> data, std::uint32_t width,
                                   std::int32_t height, int type,
                                   const std::vector<std::uint8_t>* palette,
                                   const DecodeFlags& flags, std::vector<std::uint8_t>& dib,
                                   std::uint32_t& error);
// As above after inflation; rows beyond the inflated data stay zero. predictorColumns > 0
// undoes PNG predictors (Colors and BitsPerComponent from the image) after inflation.
struct ImagePredictor {
  int predictor = 1;
  int colors = 1;
  int bitsPerComponent = 8;
  int columns = 0;
};
bool CreateDIBFromFLATEData(const std::vector<std::uint8_t>& data, std::uint32_t width,
                            std::int32_t height, int type,
                            const std::vector<std::uint8_t>* palette, const DecodeFlags& flags,
                            const ImagePredictor& predictor, std::vector<std::uint8_t>& dib,
                            std::uint32_t& error);
bool CreateDIBFromRLEData(const std::vector<std::uint8_t>& data, std::uint32_t width,
                          std::uint32_t height, int type,
                          const std::vector<std::uint8_t>* palette, std::vector<std::uint8_t>& dib,
                          std::uint32_t& error);
// RunLengthDecode into an existing bitmap (rows from the top).
bool DecriptRLEData(const std::uint8_t* data, std::size_t length, std::vector<std::uint8_t>& dib);

// Resolution from the page size in points.
void SetDibResolution(std::vector<std::uint8_t>& dib, std::uint32_t pageWidth,
                      std::uint32_t pageHeight);

// Header fields of a packed bitmap (false when the block is too small to hold one).
struct DibInfo {
  std::int32_t width = 0, height = 0;
  std::uint16_t bits = 0;
  std::uint32_t colours = 0;  // palette entries
  std::size_t bitsOffset = 0;
  std::uint32_t stride = 0;
  std::int32_t xppm = 0, yppm = 0;
};
bool ReadDibInfo(const std::uint8_t* dib, std::size_t size, DibInfo& info);

}  // namespace pmreader
