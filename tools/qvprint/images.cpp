#include "images.h"

// The layer already names INT32; the JPEG library would name it again unless told.
#define XMD_H
#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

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

// Shrinks a picture given a row at a time, top-down, by a whole factor: each pixel kept is the
// mean of the factor x factor pixels it stands for (fewer at the right and bottom edges). Only
// one row of sums is held besides the shrunk picture.
class RowReducer {
 public:
  RowReducer(Picture* out, LONG width, LONG height, unsigned long long factor)
      : out_(out), width_(width), height_(height), k_(static_cast<LONG>(factor)) {
    Allocate(out, static_cast<LONG>((width + factor - 1) / factor),
             static_cast<LONG>((height + factor - 1) / factor));
    sums_.assign(static_cast<size_t>(out->width) * 3, 0);
    row_.resize(sums_.size());
  }

  // The next row of the picture as red-green-blue triplets.
  void Add(const BYTE* rgb) {
    if (k_ == 1) {
      PutRowRgb(out_, y_++, rgb);
      return;
    }
    LONG x = 0;
    for (LONG ox = 0; ox < out_->width; ++ox) {
      const LONG end = std::min(width_, x + k_);
      unsigned long long r = 0, g = 0, b = 0;
      for (; x < end; ++x) r += rgb[3 * x], g += rgb[3 * x + 1], b += rgb[3 * x + 2];
      sums_[3 * ox] += r, sums_[3 * ox + 1] += g, sums_[3 * ox + 2] += b;
    }
    ++y_;
    if (++rowsInBand_ == k_ || y_ == height_) Flush();
  }

 private:
  void Flush() {
    for (LONG ox = 0; ox < out_->width; ++ox) {
      const unsigned long long n =
          static_cast<unsigned long long>(std::min(k_, width_ - ox * k_)) * rowsInBand_;
      for (int c = 0; c < 3; ++c) row_[3 * ox + c] = static_cast<BYTE>((sums_[3 * ox + c] + n / 2) / n);
    }
    PutRowRgb(out_, outY_++, row_.data());
    std::fill(sums_.begin(), sums_.end(), 0);
    rowsInBand_ = 0;
  }

  Picture* out_;
  LONG width_, height_, k_;
  LONG y_ = 0, outY_ = 0, rowsInBand_ = 0;
  std::vector<unsigned long long> sums_;
  std::vector<BYTE> row_;
};

// Red-green-blue-alpha laid on white paper.
void OnWhite(const BYTE* rgba, BYTE* rgb, LONG count) {
  for (LONG i = 0; i < count; ++i) {
    const unsigned a = rgba[4 * i + 3];
    for (int c = 0; c < 3; ++c) {
      rgb[3 * i + c] = static_cast<BYTE>((rgba[4 * i + c] * a + 255 * (255 - a) + 127) / 255);
    }
  }
}

struct PngSource {
  const std::vector<BYTE>* file;
  size_t offset;
};

void ReadPngBytes(png_structp png, png_bytep out, size_t length) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (source->file->size() - source->offset < length) png_error(png, "the file is cut short");
  std::memcpy(out, source->file->data() + source->offset, length);
  source->offset += length;
}

void OnPngError(png_structp png, png_const_charp message) {
  *static_cast<std::string*>(png_get_error_ptr(png)) = message;
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// A picture to be shrunk is read a row (of an interlaced file: a row of one pass) at a time, so
// that the whole picture is never held. Interlaced files keep one pixel of each block, met in
// whichever pass carries it; the others the mean of the block.
bool LoadPngReduced(const std::vector<BYTE>& file, unsigned long long factor, Picture* picture,
                    std::string* error) {
  std::string message;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &message, OnPngError, OnPngWarning);
  if (!png) {
    *error = "not enough memory for the PNG reader";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  PngSource source{&file, 0};
  // Everything with a destructor lives outside the jump, so that a failure frees it normally.
  std::vector<BYTE> rgba, rgb;
  std::optional<RowReducer> reducer;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    *error = "damaged PNG file: " + message;
    picture->bits.clear();
    return false;
  }
  if (!info) png_error(png, "not enough memory");
  png_set_read_fn(png, &source, ReadPngBytes);
  png_read_info(png, info);
  const LONG width = static_cast<LONG>(png_get_image_width(png, info));
  const LONG height = static_cast<LONG>(png_get_image_height(png, info));
  const int colorType = png_get_color_type(png, info);
  png_set_scale_16(png);
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (!(colorType & PNG_COLOR_MASK_COLOR)) {
    png_set_expand_gray_1_2_4_to_8(png);
    png_set_gray_to_rgb(png);
  }
  if (png_get_valid(png, info, PNG_INFO_tRNS)) {
    png_set_tRNS_to_alpha(png);
  } else if (!(colorType & PNG_COLOR_MASK_ALPHA)) {
    png_set_add_alpha(png, 0xFFFF, PNG_FILLER_AFTER);
  }
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != static_cast<size_t>(width) * 4) png_error(png, "unexpected pixel layout");
  rgba.resize(static_cast<size_t>(width) * 4);
  rgb.resize(static_cast<size_t>(width) * 3);
  if (png_get_interlace_type(png, info) != PNG_INTERLACE_ADAM7) {
    reducer.emplace(picture, width, height, factor);
    for (LONG y = 0; y < height; ++y) {
      png_read_row(png, rgba.data(), nullptr);
      OnWhite(rgba.data(), rgb.data(), width);
      reducer->Add(rgb.data());
    }
  } else {
    Allocate(picture, static_cast<LONG>((width + factor - 1) / factor),
             static_cast<LONG>((height + factor - 1) / factor));
    const DWORD stride = RowBytes(picture->width);
    for (int pass = 0; pass < 7; ++pass) {
      const LONG columns = static_cast<LONG>(PNG_PASS_COLS(width, pass));
      const LONG rows = static_cast<LONG>(PNG_PASS_ROWS(height, pass));
      if (columns == 0 || rows == 0) continue;  // the reader skips empty passes too
      for (LONG r = 0; r < rows; ++r) {
        png_read_row(png, rgba.data(), nullptr);
        const unsigned long long y = PNG_ROW_FROM_PASS_ROW(r, pass);
        if (y % factor != 0) continue;
        OnWhite(rgba.data(), rgb.data(), columns);
        BYTE* out = picture->bits.data() +
                    static_cast<size_t>(stride) * (picture->height - 1 - static_cast<LONG>(y / factor));
        for (LONG c = 0; c < columns; ++c) {
          const unsigned long long x = PNG_COL_FROM_PASS_COL(c, pass);
          if (x % factor != 0) continue;
          BYTE* px = out + 3 * (x / factor);
          px[0] = rgb[3 * c + 2], px[1] = rgb[3 * c + 1], px[2] = rgb[3 * c];
        }
      }
    }
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

bool LoadPng(const std::vector<BYTE>& file, PictureBound bound, Picture* picture, std::string* error) {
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
  const unsigned long long factor = ReductionFactor(image.width, image.height, bound);
  if (factor > 1) {
    png_image_free(&image);
    return LoadPngReduced(file, factor, picture, error);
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

bool LoadJpeg(const std::vector<BYTE>& file, PictureBound bound, Picture* picture, std::string* error) {
  jpeg_decompress_struct info{};
  JpegError handler{};
  info.err = jpeg_std_error(&handler.manager);
  handler.manager.error_exit = OnJpegError;
  handler.manager.emit_message = OnJpegMessage;
  // The row buffer lives outside the jump so that a failure frees it normally.
  std::vector<BYTE> row;
  std::optional<RowReducer> reducer;
  if (setjmp(handler.jump)) {
    jpeg_destroy_decompress(&info);
    *error = std::string("damaged JPEG file: ") + handler.message;
    picture->bits.clear();
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&info, TRUE);
  if (!SizeAcceptable(info.image_width, info.image_height, error)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  // The decoder shrinks by up to eight at little cost; what is left is shrunk row by row.
  info.scale_num = 1;
  info.scale_denom = static_cast<unsigned>(
      std::min<unsigned long long>(8, ReductionFactor(info.image_width, info.image_height, bound)));
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  reducer.emplace(picture, static_cast<LONG>(info.output_width), static_cast<LONG>(info.output_height),
                  ReductionFactor(info.output_width, info.output_height, bound));
  row.resize(static_cast<size_t>(info.output_width) * 3);
  while (info.output_scanline < info.output_height) {
    BYTE* rows[1] = {row.data()};
    jpeg_read_scanlines(&info, rows, 1);
    reducer->Add(row.data());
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
bool ReadAt(std::istream& in, std::streamoff offset, T* value) {
  in.clear();
  in.seekg(offset);
  return static_cast<bool>(in.read(reinterpret_cast<char*>(value), sizeof(T)));
}

// Uncompressed BMP files of 8, 24 or 32 bits per pixel, either row order. The file is read a row
// at a time, top row first, so that a picture to be shrunk is never held whole.
bool LoadBmp(std::istream& in, unsigned long long fileSize, PictureBound bound, Picture* picture,
             std::string* error) {
  DWORD dataOffset = 0;
  BITMAPINFOHEADER info{};
  if (!ReadAt(in, 10, &dataOffset) || !ReadAt(in, 14, &info) || info.biSize < 40) {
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
  if (dataOffset > fileSize || (fileSize - dataOffset) / stride < static_cast<size_t>(height)) {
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
      if (!ReadAt(in, 14 + static_cast<std::streamoff>(info.biSize) + 4 * i, &palette[i])) {
        *error = "damaged BMP file: colour table";
        return false;
      }
    }
  }
  RowReducer reducer(picture, info.biWidth, static_cast<LONG>(height),
                     ReductionFactor(static_cast<unsigned long long>(info.biWidth),
                                     static_cast<unsigned long long>(height), bound));
  std::vector<BYTE> stored(stride);
  std::vector<BYTE> rgb(static_cast<size_t>(info.biWidth) * 3);
  for (long long top = 0; top < height; ++top) {
    const long long r = topDown ? top : height - 1 - top;
    in.clear();
    in.seekg(static_cast<std::streamoff>(dataOffset + stride * static_cast<size_t>(r)));
    if (!in.read(reinterpret_cast<char*>(stored.data()), static_cast<std::streamsize>(stride))) {
      *error = "damaged BMP file: the pixels are cut off";
      picture->bits.clear();
      return false;
    }
    const BYTE* row = stored.data();
    for (LONG x = 0; x < info.biWidth; ++x) {
      BYTE b, g, red;
      if (bits == 8) {
        const RGBQUAD& q = palette[row[x]];
        b = q.rgbBlue, g = q.rgbGreen, red = q.rgbRed;
      } else {
        const BYTE* px = row + x * (bits / 8);
        b = px[0], g = px[1], red = px[2];
      }
      rgb[3 * x] = red, rgb[3 * x + 1] = g, rgb[3 * x + 2] = b;
    }
    reducer.Add(rgb.data());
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

unsigned long long ReductionFactor(unsigned long long width, unsigned long long height,
                                   PictureBound bound) {
  if (bound.width <= 0 || bound.height <= 0) return 1;
  // The side that meets the bound first sets the scale; it must still cover the bound.
  const unsigned long long factor = std::max(width / static_cast<unsigned long long>(bound.width),
                                             height / static_cast<unsigned long long>(bound.height));
  return std::max(1ull, factor);
}

bool LoadPicture(const std::string& path, Picture* picture, std::string* error, PictureBound bound) {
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
  BYTE magic[8] = {};
  in.read(reinterpret_cast<char*>(magic), sizeof(magic));
  const auto got = static_cast<size_t>(in.gcount());
  bool ok = false;
  if (got >= 2 && magic[0] == 'B' && magic[1] == 'M') {
    // Its pixels are stored as they are: read from the file as they are needed.
    ok = LoadBmp(in, std::filesystem::file_size(path, ec), bound, picture, error);
  } else if ((got >= 8 && std::memcmp(magic, kPngMagic, 8) == 0) ||
             (got >= 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF)) {
    in.clear();
    in.seekg(0);
    const std::vector<BYTE> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ok = magic[0] == 0xFF ? LoadJpeg(file, bound, picture, error) : LoadPng(file, bound, picture, error);
  } else {
    *error = "not a PNG, JPEG or BMP file";
  }
  if (!ok) *error = path + ": " + *error;
  return ok;
}

}  // namespace qvprint
