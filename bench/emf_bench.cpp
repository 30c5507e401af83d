// A forwarded page: an A4 page bitmap at 300 dpi drawn onto a page-sized bitmap, directly with
// StretchDIBits and by playing the metafile that holds it; and making that metafile from bytes.
#include <benchmark/benchmark.h>

#include <vector>

#include <win/windows.h>

namespace {

constexpr LONG kWidth = 2480;   // A4 at 300 dpi
constexpr LONG kHeight = 3508;

struct Page {
  BITMAPINFO info{};
  std::vector<BYTE> bits;
  Page() {
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), kWidth, kHeight, 1, 24, BI_RGB, 0, 11811, 11811, 0, 0};
    const LONG stride = (kWidth * 3 + 3) / 4 * 4;
    bits.assign(static_cast<std::size_t>(stride) * kHeight, 0xFF);
    // Text-like dark bands on white.
    for (LONG y = 300; y < kHeight - 300; y += 60)
      for (LONG x = 250; x < kWidth - 250; ++x)
        for (int c = 0; c < 3; ++c) bits[static_cast<std::size_t>(y) * stride + x * 3 + c] = 0x20;
  }
};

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

std::vector<BYTE> PageMetafile(const Page& page) {
  const LONG w = kWidth * 96 / 300, h = kHeight * 96 / 300;
  const RECT frame{0, 0, w * 2540 / 96, h * 2540 / 96};
  HDC dc = CreateEnhMetaFileW(nullptr, nullptr, &frame, nullptr);
  StretchDIBits(dc, 0, 0, w, h, 0, 0, kWidth, kHeight, page.bits.data(), &page.info, DIB_RGB_COLORS, SRCCOPY);
  HENHMETAFILE emf = CloseEnhMetaFile(dc);
  std::vector<BYTE> bytes(GetEnhMetaFileBits(emf, 0, nullptr));
  GetEnhMetaFileBits(emf, static_cast<UINT>(bytes.size()), bytes.data());
  DeleteEnhMetaFile(emf);
  return bytes;
}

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
