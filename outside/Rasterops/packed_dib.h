// Packed device-independent bitmaps in moveable global memory, as the image libraries take and
// hand them out: a 40-byte information header, the colour table, then the rows bottom-up, each
// padded to 4 bytes. Shared by the Rasterops and QxImgUser stand-ins, with their call logs.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <win/windows.h>

#include "image.h"

namespace imageops {

// The largest picture taken in: a sample or a page at print resolution fits, a header that
// claims more is refused before anything is allocated for it.
inline constexpr std::int64_t kMaxSide = 32768;
inline constexpr std::int64_t kMaxPixels = std::int64_t{1} << 27;

// What a packed bitmap's header says, after every field was checked against the block.
struct DibLayout {
  int width = 0;
  int height = 0;        // rows, always positive
  bool topDown = false;  // a negative header height
  int bits = 0;          // 1, 4, 8, 24 or 32
  std::uint32_t colours = 0;
  std::size_t headerSize = 0;
  std::size_t stride = 0;
  std::size_t bitsOffset = 0;
  LONG xPelsPerMeter = 0;
  LONG yPelsPerMeter = 0;
};

// The header of the block's bytes checked against its size: nullopt for anything that is not
// an uncompressed packed bitmap whose rows lie wholly inside the block.
std::optional<DibLayout> CheckDib(const std::uint8_t* bytes, std::size_t size);

// The picture a global-memory bitmap holds; nullopt (last error ERROR_INVALID_DATA or
// ERROR_INVALID_HANDLE) for a block that is not one.
std::optional<Image> ReadDib(HGLOBAL dib);

// A new moveable block: 24 bits for colour, 8 bits with a grey ramp for grey. NULL when memory
// runs out.
HGLOBAL WriteDib(const Image& image);
// A new moveable block of palette indices (8 bits, or 1 bit packed from the high bit).
HGLOBAL WriteIndexedDib(int width, int height, int bits, const std::vector<RGBQUAD>& palette,
                        const std::vector<std::uint8_t>& indices, LONG xPelsPerMeter, LONG yPelsPerMeter);

// "96x48x24" for a well-formed bitmap, "none" for NULL, "bad" for a block that is not one.
std::string Describe(HGLOBAL dib);

// Appends one line to the call log that the environment variable names, when it is set.
void LogCall(const char* variable, const std::string& line);

}  // namespace imageops
