// Pictures of surfaces as PNG files, so that pages and windows can be looked at.
#include <csetjmp>
#include <cstdio>
#include <memory>

#include <png.h>

#include <win/layer.h>

#include "ddi/engine.h"
#include "module/late_libraries.h"

namespace winlayer {

namespace {

// libpng reports a failure by a long jump back to the setjmp here; what lives across it was made
// before the jump point, so returning from the jump releases it.
bool WriteRows(png_structp png, png_infop info, FILE* file, const SURFOBJ* pso) {
  using namespace winlayer::ddi;
  const PalettePtr palette = SurfacePalette(pso);
  const LONG width = pso->sizlBitmap.cx, height = pso->sizlBitmap.cy;
  std::vector<png_byte> row(static_cast<std::size_t>(width) * 3);
  const late::PngApi& api = late::Png();
  if (setjmp(*api.png_set_longjmp_fn(png, longjmp, sizeof(jmp_buf))) != 0) return false;
  api.png_init_io(png, file);
  api.png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                   PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  api.png_write_info(png, info);
  for (LONG y = 0; y < height; ++y) {
    for (LONG x = 0; x < width; ++x) {
      const Rgb c = palette->ToRgb(GetPixel(pso, x, y));
      row[3 * x] = c.r;
      row[3 * x + 1] = c.g;
      row[3 * x + 2] = c.b;
    }
    api.png_write_row(png, row.data());
  }
  api.png_write_end(png, info);
  return true;
}

}  // namespace

bool SaveSurfaceAsPng(const SURFOBJ* pso, std::u16string_view path) {
  using namespace winlayer::ddi;
  if (!Drawable(pso)) return false;
  const std::string host = HostPath(path);
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(host.c_str(), "wb"), &std::fclose);
  if (!file) return false;
  const late::PngApi& api = late::Png();
  png_structp png = api.png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = api.png_create_info_struct(png);
  const bool ok = info && WriteRows(png, info, file.get(), pso);
  api.png_destroy_write_struct(&png, info ? &info : nullptr);
  return ok && std::fflush(file.get()) == 0;
}

}  // namespace winlayer
