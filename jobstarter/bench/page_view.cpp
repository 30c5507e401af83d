// The preview's paint: after scrolling a hundred pages the view draws its back buffer anew from
// the page bitmaps; with nothing changed a repaint only copies the buffer to the window.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include <win/layer.h>
#include <win/windows.h>

#include "page_view.h"

namespace {

constexpr int kPages = 101;
constexpr LONG kPageWidth = 425, kPageHeight = 550;  // a letter page at 50 dpi
constexpr LONG kPelsPerMeter = 1969;
constexpr int kClientWidth = 800, kClientHeight = 600;

HGLOBAL PageBitmap(BYTE shade) {
  BITMAPINFOHEADER h{};
  h.biSize = sizeof h;
  h.biWidth = kPageWidth;
  h.biHeight = kPageHeight;
  h.biPlanes = 1;
  h.biBitCount = 24;
  h.biCompression = BI_RGB;
  h.biXPelsPerMeter = h.biYPelsPerMeter = kPelsPerMeter;
  const std::size_t stride = (static_cast<std::size_t>(kPageWidth) * 3 + 3) / 4 * 4;
  const std::size_t size = sizeof h + stride * kPageHeight;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!block) return nullptr;
  auto* bytes = static_cast<BYTE*>(GlobalLock(block));
  std::memcpy(bytes, &h, sizeof h);
  // Text-like rows: dark lines on white.
  for (LONG y = 0; y < kPageHeight; ++y)
    std::memset(bytes + sizeof h + y * stride, (y / 6) % 3 == 0 ? shade : 0xFF, stride);
  GlobalUnlock(block);
  return block;
}

struct Fixture {
  Fixture() {
    root = (std::filesystem::temp_directory_path() / "jobstarter-bench-XXXXXX").string();
    if (!mkdtemp(root.data())) std::abort();
    winlayer::SetStateRoot(root);
    view.Create(nullptr, 0, kPageWidth, kPageHeight, 50, 50, 1, 0);
    view.SetClientSize(kClientWidth, kClientHeight);
    for (int i = 0; i < kPages; ++i) {
      pages.push_back(PageBitmap(static_cast<BYTE>(i % 128)));
      view.AddPage(pages.back());
    }
    BITMAPINFO bmi{};
    bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), kClientWidth, -kClientHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    target = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    surface = CreateDIBSection(target, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    old = SelectObject(target, surface);
  }
  ~Fixture() {
    view.Destroy();
    SelectObject(target, old);
    DeleteObject(surface);
    DeleteDC(target);
    for (HGLOBAL p : pages) GlobalFree(p);
    winlayer::SetStateRoot("");
    std::filesystem::remove_all(root);
  }
  std::string root;
  jobstarter::PageLayoutView view;
  std::vector<HGLOBAL> pages;
  HDC target = nullptr;
  HBITMAP surface = nullptr;
  HGDIOBJ old = nullptr;
};

void BM_PaintAfterScrollingAHundredPages(benchmark::State& state) {
  Fixture f;
  int at = 0;
  for (auto _ : state) {
    at = at == 0 ? kPages - 1 : 0;
    f.view.GoToPage(at);
    f.view.Paint(f.target);
  }
  if (f.view.PagesDrawn() == 0) state.SkipWithError("the scrolled paint drew no page");
}
BENCHMARK(BM_PaintAfterScrollingAHundredPages);

void BM_RepaintFromTheBackBuffer(benchmark::State& state) {
  Fixture f;
  f.view.GoToPage(kPages / 2);
  f.view.Paint(f.target);
  for (auto _ : state) f.view.Paint(f.target);
  if (f.view.PagesDrawn() != 0) state.SkipWithError("the repaint drew the pages again");
}
BENCHMARK(BM_RepaintFromTheBackBuffer);

}  // namespace

BENCHMARK_MAIN();
