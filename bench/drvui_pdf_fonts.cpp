// The PDF font page reads every installed typeface and the names of every TrueType file of the
// Fonts folder when it opens: measured whole (open and close the page with this machine's
// fonts), and the name reader alone per megabyte of font files.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <settings/devmode.h>
#include <win/layer.h>
#include <win/windows.h>

#include "sheet/pdf_sheet.h"

namespace {

struct Setup {
  std::unique_ptr<QuorvaneDEVMODE> devmode;
  HMODULE resources = nullptr;
  HWND owner = nullptr;
};

Setup& Prepare() {
  static Setup setup = [] {
    char pattern[] = "/tmp/winlayer-bench-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    winlayer::SetStateRoot(pattern);
    Setup s;
    s.resources = LoadLibraryExW(u"Uipack.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!s.resources) std::abort();
    s.devmode = std::make_unique<QuorvaneDEVMODE>();
    const std::u16string name = u"Bench PDF";
    std::copy(name.begin(), name.end(), s.devmode->dmPublic.dmDeviceName);
    s.owner = CreateWindowExW(0, u"Static", u"Sheet", WS_POPUP, 0, 0, 800, 600, nullptr, nullptr, nullptr, nullptr);
    return s;
  }();
  return setup;
}

void BM_OpenFontsPage(benchmark::State& state) {
  Setup& s = Prepare();
  PdfFontsPageRecord record{0, s.devmode.get(), s.resources, 36, nullptr};
  PROPSHEETPAGEW sheetPage{};
  sheetPage.dwSize = sizeof(sheetPage);
  sheetPage.lParam = reinterpret_cast<LPARAM>(&record);
  for (auto _ : state) {
    HWND page = CreateDialogParamW(s.resources, u"PDF_SETTINGS_FONTS", s.owner, PdfFontsDlgProc,
                                   reinterpret_cast<LPARAM>(&sheetPage));
    if (!page) std::abort();
    DestroyWindow(page);
    FreeKnownFonts();
  }
}
BENCHMARK(BM_OpenFontsPage)->Unit(benchmark::kMillisecond);

void BM_ReadTrueTypeNames(benchmark::State& state) {
  Prepare();
  WCHAR windows[MAX_PATH] = {};
  GetWindowsDirectoryW(windows, MAX_PATH);
  const std::u16string folder = std::u16string(windows) + u"\\Fonts\\";
  std::vector<std::vector<BYTE>> files;
  WIN32_FIND_DATAW entry{};
  HANDLE find = FindFirstFileW((folder + u"*.ttf").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) std::abort();
  std::size_t bytes = 0;
  do {
    std::ifstream in(winlayer::HostPath(folder + entry.cFileName), std::ios::binary);
    files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    bytes += files.back().size();
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  WCHAR full[kTrueTypeNameChars], family[kTrueTypeNameChars];
  for (auto _ : state)
    for (const auto& file : files)
      benchmark::DoNotOptimize(ReadTrueTypeNames(file.data(), static_cast<DWORD>(file.size()), full, family));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
  state.counters["files"] = static_cast<double>(files.size());
}
BENCHMARK(BM_ReadTrueTypeNames)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
