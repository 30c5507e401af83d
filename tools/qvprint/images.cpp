#include "images.h"

#include "layout.h"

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

// Brings a picture given a row at a time, top-down, to a size no larger than its own: each pixel
// kept is the mean of the pixels it stands for (the source rows and columns are shared out among
// the kept ones as evenly as whole pixels allow). Only one row of sums is held besides the
// result.
class RowScaler {
 public:
  RowScaler(Picture* out, LONG width, LONG height, SIZE size)
      : out_(out), width_(width), height_(height) {
    Allocate(out, size.cx, size.cy);
    columnEnd_.resize(static_cast<size_t>(size.cx));
    for (LONG ox = 0; ox < size.cx; ++ox) columnEnd_[ox] = Start(ox + 1, size.cx, width);
    sums_.assign(static_cast<size_t>(size.cx) * 3, 0);
    row_.resize(sums_.size());
  }

  // The first of the `total` source pixels that kept pixel `kept` of `count` stands for.
  static LONG Start(LONG kept, LONG count, LONG total) {
    return static_cast<LONG>((static_cast<long long>(kept) * total + count - 1) / count);
  }

  // The next row of the picture as red-green-blue triplets.
  void Add(const BYTE* rgb) {
    if (out_->width == width_ && out_->height == height_) {
      PutRowRgb(out_, y_++, rgb);
      return;
    }
    LONG x = 0;
    for (size_t ox = 0; ox < columnEnd_.size(); ++ox) {
      unsigned long long r = 0, g = 0, b = 0;
      for (; x < columnEnd_[ox]; ++x) r += rgb[3 * x], g += rgb[3 * x + 1], b += rgb[3 * x + 2];
      sums_[3 * ox] += r, sums_[3 * ox + 1] += g, sums_[3 * ox + 2] += b;
    }
    ++y_;
    ++rowsInBand_;
    if (y_ == Start(outY_ + 1, out_->height, height_)) Flush();
  }

 private:
  void Flush() {
    LONG x = 0;
    for (size_t ox = 0; ox < columnEnd_.size(); ++ox) {
      const unsigned long long n = static_cast<unsigned long long>(columnEnd_[ox] - x) * rowsInBand_;
      x = columnEnd_[ox];
      for (int c = 0; c < 3; ++c) row_[3 * ox + c] = static_cast<BYTE>((sums_[3 * ox + c] + n / 2) / n);
    }
    PutRowRgb(out_, outY_++, row_.data());
    std::fill(sums_.begin(), sums_.end(), 0);
    rowsInBand_ = 0;
  }

  Picture* out_;
  LONG width_, height_;
  LONG y_ = 0, outY_ = 0, rowsInBand_ = 0;
  std::vector<LONG> columnEnd_;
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

void ReadPngBytes(png_structp png, png_bytep out, size_t length) {
  if (std::fread(out, 1, length, static_cast<std::FILE*>(png_get_io_ptr(png))) != length) {
    png_error(png, "the file is cut short");
  }
}

void OnPngError(png_structp png, png_const_charp message) {
  *static_cast<std::string*>(png_get_error_ptr(png)) = message;
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// Read from the file a row (of an interlaced file: a row of one pass) at a time, so that neither
// the file nor the whole picture is ever held. A picture larger than the box is averaged down as
// its rows come; an interlaced one keeps the first pixel of the pixels each kept one stands for,
// met in whichever pass carries it.
bool LoadPng(std::FILE* file, PictureBound bound, Picture* picture, std::string* error) {
  std::string message;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &message, OnPngError, OnPngWarning);
  if (!png) {
    *error = "not enough memory for the PNG reader";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  // Everything with a destructor lives outside the jump, so that a failure frees it normally.
  std::vector<BYTE> rgba, rgb;
  std::optional<RowScaler> scaler;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    *error = "damaged PNG file: " + message;
    picture->bits.clear();
    return false;
  }
  if (!info) png_error(png, "not enough memory");
  png_set_read_fn(png, file, ReadPngBytes);
  png_read_info(png, info);
  const png_uint_32 fileWidth = png_get_image_width(png, info);
  const png_uint_32 fileHeight = png_get_image_height(png, info);
  if (!SizeAcceptable(fileWidth, fileHeight, error)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  const LONG width = static_cast<LONG>(fileWidth), height = static_cast<LONG>(fileHeight);
  const int colorType = png_get_color_type(png, info);
  png_set_scale_16(png);
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (!(colorType & PNG_COLOR_MASK_COLOR)) {
    png_set_expand_gray_1_2_4_to_8(png);
    png_set_gray_to_rgb(png);
  }
  // Only a picture with transparent parts is read with its alpha, to be laid on white.
  const bool alpha = png_get_valid(png, info, PNG_INFO_tRNS) || (colorType & PNG_COLOR_MASK_ALPHA);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != static_cast<size_t>(width) * (alpha ? 4 : 3)) {
    png_error(png, "unexpected pixel layout");
  }
  if (alpha) rgba.resize(static_cast<size_t>(width) * 4);
  rgb.resize(static_cast<size_t>(width) * 3);
  // The next row (of the pass) as red-green-blue, `count` pixels of it.
  auto readRow = [&](LONG count) {
    if (!alpha) return png_read_row(png, rgb.data(), nullptr);
    png_read_row(png, rgba.data(), nullptr);
    OnWhite(rgba.data(), rgb.data(), count);
  };
  const SIZE size = ReadSize(width, height, bound);
  if (png_get_interlace_type(png, info) != PNG_INTERLACE_ADAM7) {
    scaler.emplace(picture, width, height, size);
    for (LONG y = 0; y < height; ++y) {
      readRow(width);
      scaler->Add(rgb.data());
    }
  } else {
    Allocate(picture, size.cx, size.cy);
    const DWORD stride = RowBytes(picture->width);
    // Where source pixel `at` of `total` goes among `count` kept ones; -1 when it is not the
    // first of those it shares its kept pixel with.
    auto keptAs = [](LONG at, LONG count, LONG total) -> LONG {
      const auto kept = static_cast<LONG>(static_cast<long long>(at) * count / total);
      return RowScaler::Start(kept, count, total) == at ? kept : -1;
    };
    for (int pass = 0; pass < 7; ++pass) {
      const LONG columns = static_cast<LONG>(PNG_PASS_COLS(fileWidth, pass));
      const LONG rows = static_cast<LONG>(PNG_PASS_ROWS(fileHeight, pass));
      if (columns == 0 || rows == 0) continue;  // the reader skips empty passes too
      for (LONG r = 0; r < rows; ++r) {
        readRow(columns);
        const LONG y = keptAs(static_cast<LONG>(PNG_ROW_FROM_PASS_ROW(r, pass)), size.cy, height);
        if (y < 0) continue;
        BYTE* out = picture->bits.data() + static_cast<size_t>(stride) * (picture->height - 1 - y);
        for (LONG c = 0; c < columns; ++c) {
          const LONG x = keptAs(static_cast<LONG>(PNG_COL_FROM_PASS_COL(c, pass)), size.cx, width);
          if (x < 0) continue;
          BYTE* px = out + 3 * static_cast<size_t>(x);
          px[0] = rgb[3 * c + 2], px[1] = rgb[3 * c + 1], px[2] = rgb[3 * c];
        }
      }
    }
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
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

bool LoadJpeg(std::FILE* file, PictureBound bound, Picture* picture, std::string* error) {
  jpeg_decompress_struct info{};
  JpegError handler{};
  info.err = jpeg_std_error(&handler.manager);
  handler.manager.error_exit = OnJpegError;
  handler.manager.emit_message = OnJpegMessage;
  // The row buffer lives outside the jump so that a failure frees it normally.
  std::vector<BYTE> row;
  std::optional<RowScaler> scaler;
  if (setjmp(handler.jump)) {
    jpeg_destroy_decompress(&info);
    *error = std::string("damaged JPEG file: ") + handler.message;
    picture->bits.clear();
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, file);
  jpeg_read_header(&info, TRUE);
  if (!SizeAcceptable(info.image_width, info.image_height, error)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  const SIZE size = ReadSize(static_cast<LONG>(info.image_width), static_cast<LONG>(info.image_height), bound);
  info.out_color_space = JCS_RGB;
  // The decoder shrinks by a half, a quarter or an eighth at little cost, as far as the size to
  // read at allows; what is left is averaged down row by row.
  info.scale_num = 1;
  for (unsigned denominator : {8u, 4u, 2u, 1u}) {
    info.scale_denom = denominator;
    jpeg_calc_output_dimensions(&info);
    if (info.output_width >= static_cast<JDIMENSION>(size.cx) &&
        info.output_height >= static_cast<JDIMENSION>(size.cy)) {
      break;
    }
  }
  jpeg_start_decompress(&info);
  scaler.emplace(picture, static_cast<LONG>(info.output_width), static_cast<LONG>(info.output_height), size);
  row.resize(static_cast<size_t>(info.output_width) * 3);
  while (info.output_scanline < info.output_height) {
    BYTE* rows[1] = {row.data()};
    jpeg_read_scanlines(&info, rows, 1);
    scaler->Add(row.data());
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
  RowScaler scaler(picture, info.biWidth, static_cast<LONG>(height),
                   ReadSize(info.biWidth, static_cast<LONG>(height), bound));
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
    scaler.Add(rgb.data());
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

SIZE ReadSize(LONG width, LONG height, PictureBound bound) {
  if (bound.width <= 0 || bound.height <= 0 || (width <= bound.width && height <= bound.height)) {
    return SIZE{width, height};
  }
  const RECT box = FitPicture(width, height, bound.width, bound.height, 0);
  return SIZE{box.right - box.left, box.bottom - box.top};
}

std::string NotAFile(const std::string& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (std::filesystem::is_directory(status)) return path + " is a folder, not a file";
  // A device could be read without end (or wait for ever); a pipe is the user's own choice.
  if (std::filesystem::is_character_file(status) || std::filesystem::is_block_file(status) ||
      std::filesystem::is_socket(status)) {
    return path + " is a device, not a file";
  }
  return "";
}

bool LoadPicture(const std::string& path, Picture* picture, std::string* error, PictureBound bound) {
  error->clear();
  if (!(*error = NotAFile(path)).empty()) return false;
  std::error_code ec;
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
    // Read from the file as the decoder asks, never held whole: a picture file can be larger
    // than the page many times over.
    in.close();
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) {
      *error = "cannot open " + path;
      return false;
    }
    ok = magic[0] == 0xFF ? LoadJpeg(file.get(), bound, picture, error) : LoadPng(file.get(), bound, picture, error);
  } else {
    *error = "not a PNG, JPEG or BMP file";
  }
  if (!ok) *error = path + ": " + *error;
  return ok;
}

}  // namespace qvprint
