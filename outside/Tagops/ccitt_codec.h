// CCITT Group 4 (T.6) coding of 1-bit rows through libtiff, with no Windows types, so that
// libtiff's headers and the platform's stay in separate translation units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace tagops {

// Rows are packed 1-bit rows, most significant bit first, where 1 is black.
// nextRow(buffer, index) fills one row of at least (width + 7) / 8 bytes; false stops.
bool EncodeGroup4(int width, int height, const std::function<bool(std::uint8_t*, int)>& nextRow,
                  std::vector<std::uint8_t>& out);

enum class DecodeResult { Ok, ShortData, Failed };

// Decodes raw Group 4 data of `height` rows; gotRow(row, index) receives each decoded row of
// (width + 7) / 8 bytes and answers false to stop (Failed).
DecodeResult DecodeGroup4(const std::uint8_t* data, std::size_t size, int width, int height,
                          const std::function<bool(const std::uint8_t*, int)>& gotRow);

}  // namespace tagops
