// A forwarded page: an A4 page bitmap at 300 dpi drawn onto a page-sized bitmap, directly with
// StretchDIBits and by playing the metafile that holds it; and making that metafile from bytes.
#include <benchmark/benchmark.h>

#include <vector>

#include <win/windows.h>

#include "forwarded_page.h"

namespace {

using qvbench::kHeight;
using qvbench::kWidth;
using qvbench::Page;
using qvbench::PageMetafile;

struct Target {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  Target() {
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), kWidth, -kHeight, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    dc = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    old = SelectObject(dc, bitmap);
  }
  ~Target() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
};

void BM_StretchDIBitsPage(benchmark::State& state) {
  const Page page;
  Target target;
  for (auto _ : state)
    benchmark::DoNotOptimize(StretchDIBits(target.dc, 0, 0, kWidth, kHeight, 0, 0, kWidth, kHeight, page.bits.data(),
                                           &page.info, DIB_RGB_COLORS, SRCCOPY));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StretchDIBitsPage)->Unit(benchmark::kMillisecond);

void BM_PlayEnhMetaFilePage(benchmark::State& state) {
  const Page page;
  const std::vector<BYTE> bytes = PageMetafile(page);
  HENHMETAFILE emf = SetEnhMetaFileBits(static_cast<UINT>(bytes.size()), bytes.data());
  Target target;
  const RECT all{0, 0, kWidth, kHeight};
  for (auto _ : state) benchmark::DoNotOptimize(PlayEnhMetaFile(target.dc, emf, &all));
  state.SetItemsProcessed(state.iterations());
  DeleteEnhMetaFile(emf);
}
BENCHMARK(BM_PlayEnhMetaFilePage)->Unit(benchmark::kMillisecond);

void BM_SetEnhMetaFileBitsPage(benchmark::State& state) {
  const std::vector<BYTE> bytes = PageMetafile(Page());
  for (auto _ : state) {
    HENHMETAFILE emf = SetEnhMetaFileBits(static_cast<UINT>(bytes.size()), bytes.data());
    benchmark::DoNotOptimize(emf);
    DeleteEnhMetaFile(emf);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_SetEnhMetaFileBitsPage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
