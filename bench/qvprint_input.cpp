// The print command on long single lines: laying out one line of 400 KB and of 5 MB with a
// printer-sized font (the time must grow with the line, not with its square), and the whole
// command printing a 5 MB single-line file through the installed printer at 72 dpi in black and
// white, as a process of its own.
//
// The printer is installed in a state root of its own with qvprinter, found beside this program.
#include <benchmark/benchmark.h>

#include <win/windows.h>
#include <win/wingdi.h>
#include <win/layer.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "installed_printer.h"
#include "layout.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Words of varying length separated by single blanks, with no line end.
std::string SingleLine(size_t bytes) {
  std::string line;
  for (int i = 0; line.size() < bytes; ++i) line += "word" + std::to_string(i % 997) + " ";
  line.resize(bytes);
  return line;
}

// Courier New 10 points at 300 dpi on a memory device context, measured as the print command
// measures, on a letter page's printable width.
void BM_WrapSingleLine(benchmark::State& state) {
  const std::string narrow = SingleLine(static_cast<size_t>(state.range(0)));
  const std::u16string line(narrow.begin(), narrow.end());
  HDC dc = CreateCompatibleDC(nullptr);
  LOGFONTW font{};
  font.lfHeight = -42;
  lstrcpynW(font.lfFaceName, u"Courier New", LF_FACESIZE);
  HFONT hfont = CreateFontIndirectW(&font);
  HGDIOBJ old = SelectObject(dc, hfont);
  const qvprint::PageFrame frame{2550, 3300, 225, 225, 46};
  size_t pages = 0;
  for (auto _ : state) {
    const auto laid = qvprint::LayOutText(line, frame, [&](std::u16string_view run) {
      SIZE size{};
      GetTextExtentPoint32W(dc, run.data(), static_cast<int>(run.size()), &size);
      return size.cx;
    });
    pages = laid.size();
    benchmark::DoNotOptimize(laid.data());
  }
  SelectObject(dc, old);
  DeleteObject(hfont);
  DeleteDC(dc);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
  state.counters["pages"] = static_cast<double>(pages);
}
BENCHMARK(BM_WrapSingleLine)->Arg(400'000)->Arg(5'000'000)->Unit(benchmark::kMillisecond);

// The whole command on a 5 MB file of one line: reading, checking, wrapping, printing every page
// and waiting for the PDF.
void BM_PrintSingleLineFile(benchmark::State& state) {
  const std::string root = (fs::temp_directory_path() / ("qv-bench-qvprint-" + std::to_string(getpid()))).string();
  fs::create_directories(root);
  setenv("WINLAYER_ROOT", root.c_str(), 1);
  if (qvbench::Run({qvbench::ProgramFolder() + "/qvprinter", "install"}) != 0) {
    state.SkipWithError("qvprinter install failed");
    fs::remove_all(root);
    return;
  }
  const std::string file = root + "/one line.txt";
  std::ofstream(file, std::ios::binary) << SingleLine(5'000'000);
  for (auto _ : state) {
    if (qvbench::Run({qvbench::ProgramFolder() + "/qvprint", "--mono", "--dpi", "72", file}) != 0) {
      state.SkipWithError("qvprint failed");
      break;
    }
  }
  fs::remove_all(root);
}
BENCHMARK(BM_PrintSingleLineFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
