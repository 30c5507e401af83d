// The file-format page renders its sample on every scroll step of the brightness bar and every
// change of method: one ShowDitheringPreview per step, through the image libraries in the driver
// folder. Measured per method at one bit (the deepest pipeline) with brightness 130.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <settings/devmode.h>
#include <win/layer.h>
#include <win/windows.h>

#include "sheet/dithering_preview.h"
#include "sheet/property_sheet.h"

namespace {

struct Setup {
  std::unique_ptr<PropertySheetContext> context;
  HWND owner = nullptr;
  HWND page = nullptr;
};
Setup g_setup;

INT_PTR CALLBACK PlainPage(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

Setup& Prepare() {
  if (g_setup.page) return g_setup;
  char pattern[] = "/tmp/winlayer-bench-XXXXXX";
  if (!mkdtemp(pattern)) std::abort();
  winlayer::SetStateRoot(pattern);
  WCHAR folder[260] = {};
  DWORD needed = 0;
  if (!GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(folder), sizeof folder, &needed))
    std::abort();
  const std::string host = winlayer::HostPath(std::u16string(folder) + u"\\3");
  std::filesystem::create_directories(host);
  for (const char* file : {"libRasterops.so", "libQxImgUser.so"})
    std::filesystem::copy_file(std::string(QV_LIBRARY_DIR) + "/" + file, host + "/" + file,
                               std::filesystem::copy_options::overwrite_existing);
  HMODULE resources = LoadLibraryExW(u"Uipack.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!resources) std::abort();
  g_setup.context = std::make_unique<PropertySheetContext>();
  g_setup.context->WorkingDevMode = &g_setup.context->WorkingDevModeStorage;
  g_setup.context->ResourceLibrary = resources;
  g_setup.owner = CreateWindowExW(0, u"Static", u"Sheet", WS_POPUP, 0, 0, 800, 600, nullptr, nullptr, nullptr, nullptr);
  g_setup.page = CreateDialogParamW(resources, u"FILEFORMAT_PDF_DIALOG", g_setup.owner, PlainPage, 0);
  if (!g_setup.page) std::abort();
  return g_setup;
}

void BM_ShowDitheringPreview(benchmark::State& state) {
  Setup& s = Prepare();
  QuorvaneDEVMODE* dm = s.context->WorkingDevMode;
  DEVMODE_SetColorModeFormat(dm, 0);
  DEVMODE_SetBrightness(dm, 130);
  DEVMODE_SetDithering(dm, static_cast<DWORD>(state.range(0)));
  for (auto _ : state) ShowDitheringPreview(s.page, s.context.get());
}
BENCHMARK(BM_ShowDitheringPreview)->DenseRange(0, 9)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
