#include "images.h"

// The layer already names INT32; the JPEG library would name it again unless told.
#define XMD_H
#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace qvprint {
namespace {

constexpr unsigned char kPngMagic[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

DWORD RowBytes(LONG width) { return (static_cast<DWORD>(width) * 24 + 31) / 32 * 4; }

bool SizeAcceptable(unsigned long long width, unsigned long long height, std::string* error) {
  if (width == 0 || height == 0) {
    *error = "the picture has no pixels";
    return false;
  }
  if (width > 0x7FFF'FFFF || height > 0x7FFF'FFFF || width * height > kMaxPicturePixels) {
    *error = "the picture is too large (" + std::to_string(width) + " x " +
             std::to_string(height) + " pixels)";
    return false;
  }
  return true;
}

void Allocate(Picture* p, LONG width, LONG height) {
  p->width = width;
  p->height = height;
  p->bits.assign(static_cast<size_t>(RowBytes(width)) * height, 0xFF);
}

// Stores one row given top-down as red-green-blue triplets.
void PutRowRgb(Picture* p, LONG topRow, const BYTE* rgb) {
  BYTE* out = p->bits.data() + static_cast<size_t>(RowBytes(p->width)) * (p->height - 1 - topRow);
  for (LONG x = 0; x < p->width; ++x) {
    out[3 * x + 0] = rgb[3 * x + 2];
    out[3 * x + 1] = rgb[3 * x + 1];
    out[3 * x + 2] = rgb[3 * x + 0];
  }
}

bool LoadPng(const std::vector<BYTE>& file, Picture* picture, std::string* error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) {
    *error = std::string("damaged PNG file: ") + image.message;
    return false;
  }
  if (!SizeAcceptable(image.width, image.height, error)) {
    png_image_free(&image);
    return false;
  }
  // Transparent parts are laid on white paper.
  image.format = PNG_FORMAT_RGB;
  const png_color white{255, 255, 255};
  std::vector<BYTE> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, &white, rgb.data(), 0, nullptr)) {
    *error = std::string("damaged PNG file: ") + image.message;
    png_image_free(&image);
    return false;
  }
  Allocate(picture, static_cast<LONG>(image.width), static_cast<LONG>(image.height));
  for (LONG y = 0; y < picture->height; ++y) {
    PutRowRgb(picture, y, rgb.data() + static_cast<size_t>(y) * 3 * image.width);
  }
  return true;
}

struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// Warnings (a file cut short is one) are remembered: such a file counts as damaged.
void OnJpegMessage(j_common_ptr info, int level) {
  if (level < 0) {
    auto* e = reinterpret_cast<JpegError*>(info->err);
    info->err->format_message(info, e->message);
    ++info->err->num_warnings;
  }
}

void OnJpegError(j_common_ptr info) {
  auto* e = reinterpret_cast<JpegError*>(info->err);
  info->err->format_message(info, e->message);
  std::longjmp(e->jump, 1);
}

bool LoadJpeg(const std::vector<BYTE>& file, Picture* picture, std::string* error) {
  jpeg_decompress_struct info{};
  JpegError handler{};
  info.err = jpeg_std_error(&handler.manager);
  handler.manager.error_exit = OnJpegError;
  handler.manager.emit_message = OnJpegMessage;
  // The row buffer lives outside the jump so that a failure frees it normally.
  std::vector<BYTE> row;
  if (setjmp(handler.jump)) {
    jpeg_destroy_decompress(&info);
    *error = std::string("damaged JPEG file: ") + handler.message;
    picture->bits.clear();
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  if (!SizeAcceptable(info.output_width, info.output_height, error)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  Allocate(picture, static_cast<LONG>(info.output_width), static_cast<LONG>(info.output_height));
  row.resize(static_cast<size_t>(info.output_width) * 3);
  while (info.output_scanline < info.output_height) {
    const LONG y = static_cast<LONG>(info.output_scanline);
    BYTE* rows[1] = {row.data()};
    jpeg_read_scanlines(&info, rows, 1);
    PutRowRgb(picture, y, row.data());
  }
  jpeg_finish_decompress(&info);
  const bool damaged = handler.manager.num_warnings > 0;
  jpeg_destroy_decompress(&info);
  if (damaged) {
    *error = std::string("damaged JPEG file: ") + handler.message;
    return false;
  }
  return true;
}

template <typename T>
bool ReadAt(const std::vector<BYTE>& file, size_t offset, T* value) {
  if (offset > file.size() || file.size() - offset < sizeof(T)) return false;
  std::memcpy(value, file.data() + offset, sizeof(T));
  return true;
}

// Uncompressed BMP files of 8, 24 or 32 bits per pixel, either row order.
bool LoadBmp(const std::vector<BYTE>& file, Picture* picture, std::string* error) {
  DWORD dataOffset = 0;
  BITMAPINFOHEADER info{};
  if (!ReadAt(file, 10, &dataOffset) || !ReadAt(file, 14, &info) || info.biSize < 40) {
    *error = "damaged BMP file: no bitmap header";
    return false;
  }
  const bool topDown = info.biHeight < 0;
  const long long height = topDown ? -static_cast<long long>(info.biHeight) : info.biHeight;
  if (!SizeAcceptable(info.biWidth < 0 ? 0 : info.biWidth, height, error)) return false;
  const WORD bits = info.biBitCount;
  if (info.biPlanes != 1 || (bits != 8 && bits != 24 && bits != 32) ||
      !(info.biCompression == BI_RGB || (bits == 32 && info.biCompression == 3))) {
    *error = "unsupported BMP file: only uncompressed 8, 24 and 32 bits per pixel";
    return false;
  }
  const size_t stride = (static_cast<size_t>(info.biWidth) * bits + 31) / 32 * 4;
  if (dataOffset > file.size() || (file.size() - dataOffset) / stride < static_cast<size_t>(height)) {
    *error = "damaged BMP file: the pixels are cut off";
    return false;
  }
  std::vector<RGBQUAD> palette;
  if (bits == 8) {
    const DWORD colours = info.biClrUsed ? info.biClrUsed : 256;
    if (colours > 256) {
      *error = "damaged BMP file: colour table";
      return false;
    }
    palette.resize(256, RGBQUAD{0, 0, 0, 0});
    for (DWORD i = 0; i < colours; ++i) {
      if (!ReadAt(file, 14 + info.biSize + 4 * i, &palette[i])) {
        *error = "damaged BMP file: colour table";
        return false;
      }
    }
  }
  Allocate(picture, info.biWidth, static_cast<LONG>(height));
  std::vector<BYTE> rgb(static_cast<size_t>(info.biWidth) * 3);
  for (long long r = 0; r < height; ++r) {
    const long long top = topDown ? r : height - 1 - r;
    const BYTE* in = file.data() + dataOffset + stride * static_cast<size_t>(r);
    for (LONG x = 0; x < info.biWidth; ++x) {
      BYTE b, g, red;
      if (bits == 8) {
        const RGBQUAD& q = palette[in[x]];
        b = q.rgbBlue, g = q.rgbGreen, red = q.rgbRed;
      } else {
        const BYTE* px = in + x * (bits / 8);
        b = px[0], g = px[1], red = px[2];
      }
      rgb[3 * x] = red, rgb[3 * x + 1] = g, rgb[3 * x + 2] = b;
    }
    PutRowRgb(picture, static_cast<LONG>(top), rgb.data());
  }
  return true;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

BITMAPINFOHEADER Picture::Header() const {
  BITMAPINFOHEADER h{};
  h.biSize = sizeof(h);
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = 24;
  h.biCompression = BI_RGB;
  h.biSizeImage = static_cast<DWORD>(bits.size());
  return h;
}

bool IsPictureFile(const std::string& path) {
  const std::string lower = Lower(path);
  for (const char* ext : {".png", ".jpg", ".jpeg", ".bmp"}) {
    const std::string e(ext);
    if (lower.size() >= e.size() && lower.compare(lower.size() - e.size(), e.size(), e) == 0) {
      return true;
    }
  }
  return false;
}

bool LoadPicture(const std::string& path, Picture* picture, std::string* error) {
  error->clear();
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    *error = path + " is a folder, not a file";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot open " + path;
    return false;
  }
  const std::vector<BYTE> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  bool ok = false;
  if (file.size() >= 8 && std::memcmp(file.data(), kPngMagic, 8) == 0) {
    ok = LoadPng(file, picture, error);
  } else if (file.size() >= 3 && file[0] == 0xFF && file[1] == 0xD8 && file[2] == 0xFF) {
    ok = LoadJpeg(file, picture, error);
  } else if (file.size() >= 2 && file[0] == 'B' && file[1] == 'M') {
    ok = LoadBmp(file, picture, error);
  } else {
    *error = "not a PNG, JPEG or BMP file";
  }
  if (!ok) *error = path + ": " + *error;
  return ok;
}

}  // namespace qvprint
