// Halftoning an A4 page at 600 dpi (4960 x 7016, 24-bit) to one bit per pixel, single thread:
// each of the driver's methods, a plain pass that only reads every source pixel and writes
// every result pixel (the floor any method pays), and ImageMagick's ordered and
// Floyd-Steinberg dithering of the same page (convert, one thread; its time includes reading
// the page file and writing the result, which a command-line tool cannot avoid); and a quarter
// of the page enlarged to the whole, scaled while read or copied first.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "halftone.h"
#include "stretch_dib.h"

extern char** environ;

namespace {

constexpr LONG kWidth = 4960, kHeight = 7016;

struct Page {
  std::vector<BYTE> rgb;  // 24-bit, blue-green-red, top row first
  LONG stride = (kWidth * 3 + 3) / 4 * 4;
  Page() {
    rgb.resize(static_cast<size_t>(stride) * kHeight);
    // A photograph-like page: smooth gradients with some texture.
    uint32_t seed = 1;
    for (LONG y = 0; y < kHeight; ++y) {
      BYTE* row = &rgb[static_cast<size_t>(y) * stride];
      for (LONG x = 0; x < kWidth; ++x) {
        seed = seed * 1664525u + 1013904223u;
        const int noise = static_cast<int>(seed >> 28) - 8;
        row[3 * x] = static_cast<BYTE>((x * 255 / kWidth + noise) & 0xFF);
        row[3 * x + 1] = static_cast<BYTE>((y * 255 / kHeight + noise) & 0xFF);
        row[3 * x + 2] = static_cast<BYTE>(((x + y) * 255 / (kWidth + kHeight)) & 0xFF);
      }
    }
  }
};

const Page& ThePage() {
  static const Page page;
  return page;
}

void SetRate(benchmark::State& state) {
  state.counters["MP/s"] = benchmark::Counter(static_cast<double>(kWidth) * kHeight / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Method(benchmark::State& state) {
  InitDitherPatterns();
  const Page& page = ThePage();
  const auto method = static_cast<HalftoneMethod>(state.range(0));
  HalftoneSource src;
  src.scan0 = page.rgb.data();
  src.delta = page.stride;
  src.width = kWidth;
  src.height = kHeight;
  src.format = BMF_24BPP;
  src.bgr = true;
  const HalftoneRegion region{0, 0, kWidth, kHeight, kWidth, kHeight};
  const LONG stride = (kWidth + 31) / 32 * 4;
  std::vector<BYTE> out(static_cast<size_t>(stride) * kHeight);
  const size_t n = PlaneLength(BMF_24BPP, kWidth);
  std::vector<int16_t> current(n, -1), next(n, -1);
  for (auto _ : state) {
    ErrorRows rows{current.data(), next.data(), n};
    if (!HalftoneImage(method, src, region, 100, &rows, {out.data(), stride}))
      state.SkipWithError("halftoning failed");
    benchmark::DoNotOptimize(out.data());
  }
  SetRate(state);
}
BENCHMARK(BM_Method)
    ->ArgName("method")
    ->DenseRange(0, 5)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
// 0 ordered, 1 Floyd-Steinberg, 2 Jarvis-Judice-Ninke, 3 Stucki, 4 smooth block, 5 sharp block

// A quarter-size picture enlarged to the whole page with the ordered method: 0 scales while
// reading, 1 first makes the scaled copy the device halftones from (the copy's time included).
void BM_ScaledPage(benchmark::State& state) {
  InitDitherPatterns();
  const Page& page = ThePage();
  constexpr LONG kPartWidth = kWidth / 4, kPartHeight = kHeight / 4;
  const bool copyFirst = state.range(0) != 0;
  BITMAPINFOHEADER header{sizeof header, kWidth, -kHeight, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  HalftoneSource src;
  src.scan0 = page.rgb.data();
  src.delta = page.stride;
  src.width = kWidth;
  src.height = kHeight;
  src.format = BMF_24BPP;
  src.bgr = true;
  const LONG stride = (kWidth + 31) / 32 * 4;
  std::vector<BYTE> out(static_cast<size_t>(stride) * kHeight);
  for (auto _ : state) {
    bool done;
    if (copyFirst) {
      DibCopy copy(StretchDibFrom24Bpp(&header, page.rgb.data(), 0, 0, kPartWidth, kPartHeight,
                                       kWidth, kHeight));
      HalftoneSource scaled = src;
      const LONG copyStride = static_cast<LONG>(DibRowBytes(kWidth, 24));
      scaled.scan0 = copy ? StretchedDibBits(copy.get()) + static_cast<size_t>(copyStride) *
                                                               (kHeight - 1)
                          : nullptr;
      scaled.delta = -copyStride;
      done = copy && HalftoneImage(HalftoneMethod::Ordered, scaled,
                                   {0, 0, kWidth, kHeight, kWidth, kHeight}, 100, nullptr,
                                   {out.data(), stride});
    } else {
      done = HalftoneImage(HalftoneMethod::Ordered, src,
                           {0, 0, kPartWidth, kPartHeight, kWidth, kHeight}, 100, nullptr,
                           {out.data(), stride});
    }
    if (!done) state.SkipWithError("halftoning failed");
    benchmark::DoNotOptimize(out.data());
  }
  SetRate(state);
}
BENCHMARK(BM_ScaledPage)
    ->ArgName("copy")
    ->DenseRange(0, 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Reads every source pixel and writes every result pixel, with nothing in between but a
// threshold.
void BM_PlainPass(benchmark::State& state) {
  const Page& page = ThePage();
  const LONG stride = (kWidth + 31) / 32 * 4;
  std::vector<BYTE> out(static_cast<size_t>(stride) * kHeight);
  for (auto _ : state) {
    for (LONG y = 0; y < kHeight; ++y) {
      const BYTE* row = &page.rgb[static_cast<size_t>(y) * page.stride];
      BYTE* o = &out[static_cast<size_t>(y) * stride];
      BYTE acc = 0;
      for (LONG x = 0; x < kWidth; ++x) {
        acc = static_cast<BYTE>((acc << 1) | (row[3 * x + 1] > 127));
        if ((x & 7) == 7) o[x >> 3] = acc;
      }
    }
    benchmark::DoNotOptimize(out.data());
  }
  SetRate(state);
}
BENCHMARK(BM_PlainPass)->Unit(benchmark::kMillisecond)->Iterations(3);

std::string PageFile() {
  static const std::string path = [] {
    const std::string p = (std::filesystem::temp_directory_path() /
                           ("halftone_bench_" + std::to_string(getpid()) + ".ppm")).string();
    const Page& page = ThePage();
    std::ofstream f(p, std::ios::binary);
    f << "P6\n" << kWidth << " " << kHeight << "\n255\n";
    std::vector<char> row(static_cast<size_t>(kWidth) * 3);
    for (LONG y = 0; y < kHeight; ++y) {
      const BYTE* s = &page.rgb[static_cast<size_t>(y) * page.stride];
      for (LONG x = 0; x < kWidth; ++x) {
        row[3 * x] = static_cast<char>(s[3 * x + 2]);
        row[3 * x + 1] = static_cast<char>(s[3 * x + 1]);
        row[3 * x + 2] = static_cast<char>(s[3 * x]);
      }
      f.write(row.data(), static_cast<std::streamsize>(row.size()));
    }
    return p;
  }();
  return path;
}

int Spawn(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_ImageMagick(benchmark::State& state) {
  const std::string convert =
      std::filesystem::exists("/usr/bin/convert") ? "/usr/bin/convert" : "convert";
  const std::string in = PageFile();
  const std::string out = in + ".pbm";
  std::vector<std::string> args = {convert, "-limit", "thread", "1", in, "-colorspace", "Gray"};
  if (state.range(0) == 0) {
    args.insert(args.end(), {"-ordered-dither", "o8x8", "-monochrome"});
  } else {
    args.insert(args.end(), {"-dither", "FloydSteinberg", "-monochrome"});
  }
  args.push_back(out);
  for (auto _ : state) {
    if (Spawn(args) != 0) {
      state.SkipWithError("convert failed (imagemagick missing?)");
      break;
    }
  }
  std::remove(out.c_str());
  SetRate(state);
}
BENCHMARK(BM_ImageMagick)
    ->ArgName("floyd")
    ->DenseRange(0, 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::remove(PageFile().c_str());
  return 0;
}
