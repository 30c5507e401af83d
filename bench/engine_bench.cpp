// The graphics engine on printer pages: A4 at 300 and 600 dpi, 1-bit and 24-bit.
//   bench_engine_bench --benchmark_filter=TextOut
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <win/windows.h>

#include "ddi/engine.h"
#include "ddi/font.h"

namespace {

using namespace winlayer::ddi;

// A4 is 210 x 297 mm; scaling by dpi over 25.4 mm per inch and truncating in the cast gives 2480 x
// 3507 pixels at 300 dpi and 4960 x 7015 at 600.
SIZEL A4(int dpi) { return {static_cast<LONG>(210 * dpi / 25.4), static_cast<LONG>(297 * dpi / 25.4)}; }

// Owns one engine bitmap: the constructor creates it and locks its surface object, the destructor
// deletes it, and so() hands the surface to the drawing calls.
class Page {
 public:
  Page(SIZEL size, ULONG format) {
    hsurf_ = reinterpret_cast<HSURF>(EngCreateBitmap(size, 0, format, 0, nullptr));
    so_ = EngLockSurface(hsurf_);
  }
  ~Page() { EngDeleteSurface(hsurf_); }
  SURFOBJ* so() const { return so_; }

 private:
  HSURF hsurf_;
  SURFOBJ* so_;
};

// A photograph-like 24-bit picture: smooth gradients.
void Paint(SURFOBJ* so) {
  // Each pixel packs x mod 256, y mod 256 and (x + y) mod 256 into its three bytes, so the pattern
  // repeats every 256 pixels; pixel (300, 10) gets 44 | 10 << 8 | 54 << 16.
  for (LONG y = 0; y < so->sizlBitmap.cy; ++y)
    for (LONG x = 0; x < so->sizlBitmap.cx; ++x)
      PutPixel(so, x, y, static_cast<ULONG>((x & 0xFF) | ((y & 0xFF) << 8) | (((x + y) & 0xFF) << 16)));
}

void BM_BitBltCopy(benchmark::State& state) {
  const int dpi = static_cast<int>(state.range(0));
  // A second argument of 1 picks a 1-bit page; any other value, here 24, picks 24-bit.
  const ULONG format = state.range(1) == 1 ? BMF_1BPP : BMF_24BPP;
  const SIZEL size = A4(dpi);
  // The picture is always 24-bit and page-sized, so the copy is one to one and only the
  // destination format varies.
  Page page(size, format), picture(size, BMF_24BPP);
  Paint(picture.so());
  auto xlate = CreateXlate(DefaultPalette(BMF_24BPP), DefaultPalette(format));
  RECTL r{0, 0, size.cx, size.cy};
  POINTL origin{0, 0};
  // 0xCCCC is SRCCOPY in both bytes of the four-operand raster operation, so the source is copied
  // whatever the mask, and no brush is needed.
  for (auto _ : state)
    benchmark::DoNotOptimize(EngBitBlt(page.so(), picture.so(), nullptr, nullptr, &xlate->xo, &r, &origin, nullptr,
                                       nullptr, nullptr, 0xCCCC));
  DestroyXlate(std::move(xlate));
  // kIsRate divides the iteration count by elapsed time, and one iteration draws one page, so this
  // reads as pages per second.
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
// ArgsProduct gives four cases: 300 and 600 dpi, each at 1 and 24 bits.
BENCHMARK(BM_BitBltCopy)->ArgsProduct({{300, 600}, {1, 24}})->Unit(benchmark::kMillisecond);

void BM_BitBltFill(benchmark::State& state) {
  const int dpi = static_cast<int>(state.range(0));
  const ULONG format = state.range(1) == 1 ? BMF_1BPP : BMF_24BPP;
  const SIZEL size = A4(dpi);
  Page page(size, format);
  auto brush = CreateBrush(RGB(128, 128, 128), page.so(), true);  // halftoned on 1-bit pages
  RECTL r{0, 0, size.cx, size.cy};
  // 0xF0F0 is PATCOPY: the page takes the brush pattern and no source is read, hence the null
  // source, translation and origin.
  for (auto _ : state)
    benchmark::DoNotOptimize(
        EngBitBlt(page.so(), nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, &brush->bo, nullptr, 0xF0F0));
  DestroyBrush(std::move(brush));
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BitBltFill)->ArgsProduct({{300, 600}, {1, 24}})->Unit(benchmark::kMillisecond);

// A 1024 x 768 picture stretched over the whole page width.
void BM_StretchBlt(benchmark::State& state) {
  const int dpi = static_cast<int>(state.range(0));
  const ULONG format = state.range(1) == 1 ? BMF_1BPP : BMF_24BPP;
  const SIZEL size = A4(dpi);
  Page page(size, format), picture({1024, 768}, BMF_24BPP);
  Paint(picture.so());
  auto xlate = CreateXlate(DefaultPalette(BMF_24BPP), DefaultPalette(format));
  // The destination keeps the picture's 4:3 shape across the full width: 2480 x 1860 at 300 dpi,
  // 4960 x 3720 at 600.
  RECTL src{0, 0, 1024, 768}, dst{0, 0, size.cx, size.cx * 768 / 1024};
  for (auto _ : state)
    benchmark::DoNotOptimize(EngStretchBlt(page.so(), picture.so(), nullptr, nullptr, &xlate->xo, nullptr, nullptr,
                                           &dst, &src, nullptr, COLORONCOLOR));
  DestroyXlate(std::move(xlate));
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StretchBlt)->ArgsProduct({{300, 600}, {1, 24}})->Unit(benchmark::kMillisecond);

// A page of text: 60 lines of 80 characters in 10-point Arial, glyphs cached after the first.
void BM_TextOut(benchmark::State& state) {
  const int dpi = static_cast<int>(state.range(0));
  const ULONG format = state.range(1) == 1 ? BMF_1BPP : BMF_24BPP;
  const SIZEL size = A4(dpi);
  Page page(size, format);
  FontRequest request;
  request.face = u"Arial";
  // Ten points is 10/72 inch: -10 * 300 / 72 truncates to -41 pixels at 300 dpi, -83 at 600.
  request.height = -10 * dpi / 72;
  request.resolution = {dpi, dpi};
  auto font = RealizeFont(request);
  if (!font) {
    state.SkipWithError("no font");
    return;
  }
  const std::u16string line = u"The quick brown fox jumps over the lazy dog; 0123456789 ABCDEFGHIJKLMNOPQRSTUVW";
  // Layout runs once, outside the timed loop; the loop below indexes glyphs and advances by
  // character position, so the run must hold one of each per character of the line.
  const TextRun run = LayoutText(*font, line);
  std::vector<GLYPHPOS> pos(line.size());
  // Solid colour index 0 with no realized brush.
  BRUSHOBJ black{0, nullptr, 0};
  const LONG lineHeight = font->ascent + font->descent;
  for (auto _ : state) {
    // Sixty lines make one page per iteration; each starts half an inch in and lies one
    // ascent-plus-descent below the last.
    for (int i = 0; i < 60; ++i) {
      LONG x = dpi / 2;
      const LONG baseline = dpi / 2 + font->ascent + i * lineHeight;
      for (std::size_t k = 0; k < line.size(); ++k) {
        pos[k] = {run.glyphs[k], nullptr, {x, baseline}};
        x += run.advances[k];
      }
      // The background rectangle spans from the left margin to the pen position after the last
      // glyph, and from the top of the ascent to the bottom of the descent.
      STROBJ so{};
      so.cGlyphs = static_cast<ULONG>(line.size());
      so.pgp = pos.data();
      so.pwszOrg = const_cast<char16_t*>(line.data());
      so.rclBkGround = {dpi / 2, baseline - font->ascent, x, baseline + font->descent};
      // 0x0D0D puts R2_COPYPEN in both mix bytes, so glyph pixels take the brush colour; with no
      // opaque rectangle the background is left as it was.
      benchmark::DoNotOptimize(
          EngTextOut(page.so(), &so, &font->fo, nullptr, nullptr, nullptr, &black, nullptr, nullptr, 0x0D0D));
    }
  }
  DestroyFont(std::move(font));
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TextOut)->ArgsProduct({{300, 600}, {1, 24}})->Unit(benchmark::kMillisecond);

}  // namespace

// BENCHMARK_MAIN supplies main, which reads flags such as --benchmark_filter.
BENCHMARK_MAIN();
