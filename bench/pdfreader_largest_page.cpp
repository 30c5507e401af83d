// The largest page: time and peak memory of reading one large Flate page image, Pagemint's
// reader against pdfimages on the same file. Each read runs in a process of its own, so that
// its peak resident size is its own (wait4's ru_maxrss).
// The page is letter size in 24 bits at PM_BENCH_DPI dots per inch (300 by default; 1200
// gives the 404 MB bitmap of a letter page at 1200 dpi).
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <win/windows.h>

#include "pagemint.h"

extern char** environ;

namespace {

int Dpi() {
  const char* v = std::getenv("PM_BENCH_DPI");
  const int dpi = v ? std::atoi(v) : 300;
  return dpi >= 50 && dpi <= 1200 ? dpi : 300;
}

std::string& SelfPath() {
  static std::string path;
  return path;
}

// Writes a one-page document with a letter-size 24-bit page, through the library itself.
int MakeDocument(const char* path, int dpi) {
  const int w = 17 * dpi / 2, h = 11 * dpi;
  const std::size_t stride = (static_cast<std::size_t>(w) * 3 + 3) & ~std::size_t{3};
  HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 40 + stride * h);
  auto* p = static_cast<std::uint8_t*>(GlobalLock(g));
  if (!p) return 1;
  const std::uint32_t head[] = {40, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
  std::memcpy(p, head, sizeof head);
  p[12] = 1;
  p[14] = 24;
  const std::uint32_t ppm = static_cast<std::uint32_t>(dpi * 10000 / 254);
  std::memcpy(p + 24, &ppm, 4);
  std::memcpy(p + 28, &ppm, 4);
  for (int y = 0; y < h; ++y) {
    std::uint8_t* row = p + 40 + stride * y;
    for (int x = 0; x < w; ++x) {
      row[3 * x] = static_cast<std::uint8_t>(x / 3);
      row[3 * x + 1] = static_cast<std::uint8_t>(y / 5);
      row[3 * x + 2] = static_cast<std::uint8_t>((x ^ y) & 0xf0);
    }
  }
  GlobalUnlock(g);
  PDFHANDLE pdf = 0;
  pdf_Init_PDF(&pdf);
  const bool ok = pdf_CreatePDF(pdf, path) == 0 && pdf_SaveDIBAsColorPDFPageW(pdf, g, u"", 512, 0) == 0 &&
                  pdf_FinishPDF(pdf) == 0;
  pdf_Release_PDF(pdf);
  GlobalFree(g);
  return ok ? 0 : 1;
}

bool Measure(const std::vector<std::string>& args, double& seconds, long& peakKb);

// The document is written by a process of its own, so that this one stays small and the
// processes it starts begin small too.
struct LargeDocument {
  std::filesystem::path file;
  std::size_t bitmapBytes = 0;
  LargeDocument() {
    const int dpi = Dpi();
    const std::size_t stride = (static_cast<std::size_t>(17 * dpi / 2) * 3 + 3) & ~std::size_t{3};
    bitmapBytes = 40 + stride * static_cast<std::size_t>(11 * dpi);
    file = std::filesystem::temp_directory_path() / ("pm_bench_large_" + std::to_string(getpid()) + ".pdf");
    std::filesystem::remove(file);
    double seconds = 0;
    long kb = 0;
    Measure({SelfPath(), "--make-document", file.string(), std::to_string(dpi)}, seconds, kb);
  }
  ~LargeDocument() { std::filesystem::remove(file); }
};

LargeDocument& Doc() {
  static LargeDocument d;
  return d;
}

// Runs a program; its wall time and peak resident size.
bool Measure(const std::vector<std::string>& args, double& seconds, long& peakKb) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return false;
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  peakKb = usage.ru_maxrss;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Report(benchmark::State& state, const std::vector<std::string>& args) {
  long peak = 0;
  double total = 0;
  for (auto _ : state) {
    double seconds = 0;
    long kb = 0;
    if (!Measure(args, seconds, kb)) {
      state.SkipWithError("the reading process failed");
      return;
    }
    state.SetIterationTime(seconds);
    total += seconds;
    peak = std::max(peak, kb);
  }
  state.counters["peak_MB"] = static_cast<double>(peak) / 1024.0;
  state.counters["bitmap_MB"] = static_cast<double>(Doc().bitmapBytes) / (1024.0 * 1024.0);
}

void BM_PagemintLargestPage(benchmark::State& state) {
  Report(state, {SelfPath(), "--read-page", Doc().file.string()});
}
BENCHMARK(BM_PagemintLargestPage)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_PdfImagesLargestPage(benchmark::State& state) {
  if (std::system("pdfimages -v >/dev/null 2>&1") != 0) {
    state.SkipWithError("pdfimages is not installed");
    return;
  }
  const auto out = std::filesystem::temp_directory_path() / ("pm_bench_large_out_" + std::to_string(getpid()));
  Report(state, {"pdfimages", "-f", "1", "-l", "1", Doc().file.string(), out.string()});
  for (const char* ext : {"-000.ppm", "-000.pgm", "-000.pbm"}) std::filesystem::remove(out.string() + ext);
}
BENCHMARK(BM_PdfImagesLargestPage)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--make-document") == 0) return MakeDocument(argv[2], std::atoi(argv[3]));
  if (argc == 3 && std::strcmp(argv[1], "--read-page") == 0) {
    // The reading process: one page image of the file, as an outside program reads it.
    std::u16string path(argv[2], argv[2] + std::strlen(argv[2]));
    HGLOBAL dib = pdf_LoadPDFIntoDIBW(path.c_str(), 0);
    if (!dib) return 1;
    GlobalFree(dib);
    return 0;
  }
  SelfPath() = std::filesystem::canonical("/proc/self/exe").string();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
