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
// picture larger than the box is brought down to the size it takes in the box while it is read,
// never held whole, so that memory follows the page and not the file. Zero: no bound.
struct PictureBound {
  LONG width = 0;
  LONG height = 0;
};

// The size a picture of this size is read at: the size it takes in the box when it is larger,
// else its own.
SIZE ReadSize(LONG width, LONG height, PictureBound bound);

// Reads a PNG, JPEG or BMP file, told apart by its first bytes. FALSE with a message for a file
// that cannot be read, is not one of the three or is damaged.
bool LoadPicture(const std::string& path, Picture* picture, std::string* error,
                 PictureBound bound = {});

// Why a path given to print cannot be read as a file ("NAME is a folder, not a file"); empty
// for a file or a pipe.
std::string NotAFile(const std::string& path);

bool IsPictureFile(const std::string& path);

}  // namespace qvprint
