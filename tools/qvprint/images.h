// Picture files for printing: PNG and JPEG through their libraries, BMP read here. Every
// picture comes out as a 24-bit bottom-up device-independent bitmap, ready for StretchDIBits.
#pragma once

#include <win/types.h>

#include <string>
#include <vector>

namespace qvprint {

struct Picture {
  LONG width = 0;
  LONG height = 0;
  // Rows of ((width * 24 + 31) / 32) * 4 bytes, blue-green-red, the bottom row first.
  std::vector<BYTE> bits;
  BITMAPINFOHEADER Header() const;
};

// A picture larger than this many pixels is refused: it could not be held, nor printed sensibly.
inline constexpr unsigned long long kMaxPicturePixels = 200'000'000ull;

// Reads a PNG, JPEG or BMP file, told apart by its first bytes. FALSE with a message for a file
// that cannot be read, is not one of the three or is damaged.
bool LoadPicture(const std::string& path, Picture* picture, std::string* error);

bool IsPictureFile(const std::string& path);

}  // namespace qvprint
