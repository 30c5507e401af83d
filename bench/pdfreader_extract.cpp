// Page images per second: Pagemint's reader against pdfimages, on the same 100-page document
// written by the library (8-bit palette pages, Flate, 850 x 1100 pixels: letter at 100 dpi).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <win/windows.h>

#include "pagemint.h"

namespace {

// Both benchmarks count kPages items per iteration, so their pages per second can be compared.
constexpr int kPages = 100;

// Builds a packed DIB in global memory: a 40-byte header, then a 1024-byte palette, then the rows.
// Each row is padded to a multiple of four bytes, so 850 becomes 852, and the total is 1064 + 852
// × 1100 = 938264 bytes.
HGLOBAL MakePage(int seed) {
  const int w = 850, h = 1100;
  const std::size_t stride = (w + 3) & ~3;
  HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 40 + 1024 + stride * h);
  auto* p = static_cast<std::uint8_t*>(GlobalLock(g));
  // The header fields biSize, biWidth and biHeight sit at offsets 0, 4 and 8. The positive height
  // makes the DIB bottom-up.
  std::uint32_t v[] = {40, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
  std::memcpy(p, v, sizeof v);
  p[12] = 1;
  p[14] = 8;
  // Both resolution fields at offsets 24 and 28 use 3937 pixels per metre, which is 100 / 0.0254
  // rounded, or 100 dpi.
  const std::uint32_t ppm = 3937;
  std::memcpy(p + 24, &ppm, 4);
  std::memcpy(p + 28, &ppm, 4);
  // A grey palette: entry i has blue, green and red all equal to i. The reserved fourth byte stays
  // zero from GMEM_ZEROINIT.
  for (int i = 0; i < 256; ++i) p[40 + 4 * i] = p[41 + 4 * i] = p[42 + 4 * i] = static_cast<std::uint8_t>(i);
  std::uint8_t* rows = p + 40 + 1024;
  // A 7 × 5 block pattern is XORed with the seed so that every page differs. The row padding stays
  // zero.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      rows[y * stride + x] = static_cast<std::uint8_t>(((x / 7) ^ (y / 5) ^ seed) & 0xff);
  GlobalUnlock(g);
  return g;
}

struct Document {
  BYTE* bytes = nullptr;
  DWORD size = 0;
  std::filesystem::path file;
  Document() {
    PDFHANDLE h = 0;
    pdf_Init_PDF(&h);
    pdf_CreatePDFInMemory(h, nullptr, 1 << 20);
    for (int i = 0; i < kPages; ++i) {
      HGLOBAL page = MakePage(i);
      pdf_SaveDIBAsColorPDFPageW(h, page, u"", 512, 0);
      GlobalFree(page);
    }
    // The library owns the buffer until pdf_FreePDFInMemory is called in the destructor.
    pdf_FinishPDFInMemory(h, &bytes, &size);
    pdf_Release_PDF(h);
    // The process id in the name keeps concurrent runs from sharing a file.
    file = std::filesystem::temp_directory_path() / ("pm_bench_" + std::to_string(getpid()) + ".pdf");
    FILE* f = std::fopen(file.c_str(), "wb");
    std::fwrite(bytes, 1, size, f);
    std::fclose(f);
  }
  ~Document() {
    pdf_FreePDFInMemory(bytes);
    std::filesystem::remove(file);
  }
};

Document& Doc() {
  // Built on first use and shared by both benchmarks. Its destructor runs at exit and removes the
  // file.
  static Document d;
  return d;
}

void BM_PagemintImages(benchmark::State& state) {
  Document& d = Doc();
  for (auto _ : state) {
    PDFHANDLE h = 0;
    pdf_Init_PDF(&h);
    // A fresh handle each iteration means parsing the document is part of the measured time.
    if (pdf_OpenPDFInMemory(h, d.bytes, d.size) != 0) state.SkipWithError("open failed");
    const DWORD pages = pdf_GetNumberOfPages(h);
    for (DWORD p = 0; p < pages; ++p) {
      HGLOBAL dib = pdf_LoadImageFromPDF(h, p);
      if (!dib) state.SkipWithError("image failed");
      GlobalFree(dib);
    }
    pdf_Release_PDF(h);
  }
  state.SetItemsProcessed(state.iterations() * kPages);
}
BENCHMARK(BM_PagemintImages)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PdfImages(benchmark::State& state) {
  Document& d = Doc();
  const auto dir = std::filesystem::temp_directory_path() / ("pm_bench_out_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // The paths are single-quoted for the shell that std::system runs.
  const std::string cmd = "pdfimages '" + d.file.string() + "' '" + (dir / "img").string() + "'";
  if (std::system("pdfimages -v >/dev/null 2>&1") != 0) {
    state.SkipWithError("pdfimages is not installed");
    return;
  }
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("pdfimages failed");
  }
  state.SetItemsProcessed(state.iterations() * kPages);
  std::filesystem::remove_all(dir);
}
// pdfimages runs in a child process: only wall time counts it.
BENCHMARK(BM_PdfImages)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
