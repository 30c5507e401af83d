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

// The box, in device pixels, that a picture is fitted into on the page (keeping its shape). A
// picture that could cover it several times over is shrunk by a whole factor while it is read,
// never below what the box shows, so that memory follows the page and not the file. Zero: no bound.
struct PictureBound {
  LONG width = 0;
  LONG height = 0;
};

// The whole factor by which a picture of this size can shrink and still cover the box it is
// fitted to inside the bound; 1 when it cannot shrink.
unsigned long long ReductionFactor(unsigned long long width, unsigned long long height,
                                   PictureBound bound);

// Reads a PNG, JPEG or BMP file, told apart by its first bytes. FALSE with a message for a file
// that cannot be read, is not one of the three or is damaged.
bool LoadPicture(const std::string& path, Picture* picture, std::string* error,
                 PictureBound bound = {});

bool IsPictureFile(const std::string& path);

}  // namespace qvprint
