// Pictures of surfaces as PNG files, so that pages and windows can be looked at.
#include <cstdio>
#include <memory>

#include <png.h>

#include <win/layer.h>

#include "ddi/engine.h"

namespace winlayer {

bool SaveSurfaceAsPng(const SURFOBJ* pso, std::u16string_view path) {
  using namespace winlayer::ddi;
  if (!Drawable(pso)) return false;
  const std::string host = HostPath(path);
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(host.c_str(), "wb"), &std::fclose);
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  const PalettePtr palette = SurfacePalette(pso);
  const LONG width = pso->sizlBitmap.cx, height = pso->sizlBitmap.cy;
  std::vector<png_byte> row;
  bool ok = false;
  if (info && setjmp(png_jmpbuf(png)) == 0) {
    row.resize(static_cast<std::size_t>(width) * 3);
    png_init_io(png, file.get());
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (LONG y = 0; y < height; ++y) {
      for (LONG x = 0; x < width; ++x) {
        const Rgb c = palette->ToRgb(GetPixel(pso, x, y));
        row[3 * x] = c.r;
        row[3 * x + 1] = c.g;
        row[3 * x + 2] = c.b;
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, info);
    ok = true;
  }
  png_destroy_write_struct(&png, info ? &info : nullptr);
  return ok && std::fflush(file.get()) == 0;
}

}  // namespace winlayer
