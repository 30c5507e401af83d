#include "jpeg_codec.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace jfif {
namespace {

struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

void OnError(j_common_ptr info) {
  auto* e = reinterpret_cast<ErrorManager*>(info->err);
  std::longjmp(e->jump, 1);
}

void Quiet(j_common_ptr, int) {}

}  // namespace

bool Encode(const Image& image, int quality,
            const std::function<const std::uint8_t*(std::uint8_t*, int)>& row,
            std::vector<std::uint8_t>& out) {
  if (image.width <= 0 || image.height <= 0 || image.width > 65500 || image.height > 65500 ||
      (image.components != 1 && image.components != 3)) {
    return false;
  }
  jpeg_compress_struct c{};
  ErrorManager error{};
  c.err = jpeg_std_error(&error.base);
  error.base.error_exit = OnError;
  error.base.emit_message = Quiet;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  std::vector<std::uint8_t> line(static_cast<std::size_t>(image.width) * image.components);
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&c);
    std::free(buffer);
    return false;
  }
  jpeg_create_compress(&c);
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = static_cast<JDIMENSION>(image.width);
  c.image_height = static_cast<JDIMENSION>(image.height);
  c.input_components = image.components;
  // Bitmap rows go in as they are stored: libjpeg-turbo reads blue, green, red itself.
  c.in_color_space = image.components == 1 ? JCS_GRAYSCALE : image.bgr ? JCS_EXT_BGR : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  if (image.densityX > 0 && image.densityY > 0 && image.densityX < 65536 &&
      image.densityY < 65536) {
    c.density_unit = 2;
    c.X_density = static_cast<UINT16>(image.densityX);
    c.Y_density = static_cast<UINT16>(image.densityY);
  }
  jpeg_start_compress(&c, TRUE);
  for (int r = 0; r < image.height; ++r) {
    JSAMPROW rows[1] = {const_cast<std::uint8_t*>(row(line.data(), r))};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  out.assign(buffer, buffer + size);
  std::free(buffer);
  return true;
}

bool Decode(const std::uint8_t* data, std::size_t size, Image& image,
            std::vector<std::uint8_t>& pixels, std::uint64_t maxPixels) {
  if (!data || size == 0 || size > 0x7FFFFFFFu) return false;
  jpeg_decompress_struct d{};
  ErrorManager error{};
  d.err = jpeg_std_error(&error.base);
  error.base.error_exit = OnError;
  error.base.emit_message = Quiet;
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&d);
    return false;
  }
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, data, static_cast<unsigned long>(size));
  if (jpeg_read_header(&d, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&d);
    return false;
  }
  d.out_color_space = d.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  if (static_cast<std::uint64_t>(d.image_width) * d.image_height > maxPixels) {
    jpeg_destroy_decompress(&d);
    return false;
  }
  jpeg_start_decompress(&d);
  image.width = static_cast<int>(d.output_width);
  image.height = static_cast<int>(d.output_height);
  image.components = d.output_components;
  if (d.density_unit == 2) {
    image.densityX = d.X_density;
    image.densityY = d.Y_density;
  } else if (d.density_unit == 1) {
    image.densityX = (d.X_density * 100 + 127) / 254;
    image.densityY = (d.Y_density * 100 + 127) / 254;
  }
  std::size_t stride = static_cast<std::size_t>(image.width) * image.components;
  pixels.assign(stride * image.height, 0);
  while (d.output_scanline < d.output_height) {
    JSAMPROW rows[1] = {pixels.data() + stride * d.output_scanline};
    jpeg_read_scanlines(&d, rows, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return true;
}

}  // namespace jfif
