// Showing the OCR page asks the printer's OCR engine for its languages every time: the engine
// is loaded, asked and freed, and the page filled and its area preview drawn. Measured on a
// printer installed by the install tool, which brings the engine and names it in the data file.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include <settings/lifecycle.h>
#include <settings/settings.h>
#include <win/prsht.h>
#include <win/windows.h>

#include "installed_printer.h"
#include "sheet/ocr_page.h"
#include "sheet/property_sheet.h"

namespace {

struct Setup {
  std::unique_ptr<PropertySheetContext> context;
  HANDLE printer = nullptr;
  HWND owner = nullptr;
  HWND page = nullptr;
};
Setup g_setup;

Setup& Prepare() {
  if (g_setup.page) return g_setup;
  if (!qvbench::InstallPrinter("ocr")) std::abort();
  std::u16string name = qvbench::kPrinter;
  if (!OpenPrinterW(name.data(), &g_setup.printer, nullptr)) std::abort();
  HMODULE resources = LoadLibraryExW(u"Uipack.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!resources) std::abort();
  auto& context = g_setup.context = std::make_unique<PropertySheetContext>();
  context->WorkingDevMode = &context->WorkingDevModeStorage;
  if (!LoadPrinterDevMode(g_setup.printer, context->WorkingDevMode, FALSE)) std::abort();
  context->SavedDevMode = context->WorkingDevModeStorage;
  context->Printer = g_setup.printer;
  context->ResourceLibrary = resources;
  std::copy(name.begin(), name.end(), context->PrinterName);
  GetValuesSavedInRegistry(context->WorkingDevMode, &context->Snapshot);
  REG_SetOcrEnabled(context->WorkingDevMode, 1);
  REG_SetOcrSelectArea(context->WorkingDevMode, 1);
  g_setup.owner = CreateWindowExW(0, u"Static", u"Sheet", WS_POPUP, 0, 0, 800, 600, nullptr, nullptr, nullptr, nullptr);
  PROPSHEETPAGEW record{};
  record.dwSize = sizeof record;
  record.lParam = reinterpret_cast<LPARAM>(context.get());
  g_setup.page = CreateDialogParamW(resources, u"OCR_DIALOG", g_setup.owner, OCRDlgProc, reinterpret_cast<LPARAM>(&record));
  if (!g_setup.page) std::abort();
  return g_setup;
}

void BM_ShowOcrPage(benchmark::State& state) {
  Setup& s = Prepare();
  for (auto _ : state) {
    PSHNOTIFY notify{};
    notify.hdr.hwndFrom = s.owner;
    notify.hdr.code = PSN_SETACTIVE;
    SendMessageW(s.page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&notify));
  }
  if (SendDlgItemMessageW(s.page, 1307, CB_GETCOUNT, 0, 0) < 2) state.SkipWithError("the engine offered no languages");
}
BENCHMARK(BM_ShowOcrPage)->Unit(benchmark::kMillisecond);

void BM_QueryOcrLanguages(benchmark::State& state) {
  Setup& s = Prepare();
  for (auto _ : state) benchmark::DoNotOptimize(QueryOcrLanguages(s.context->WorkingDevMode));
}
BENCHMARK(BM_QueryOcrLanguages)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
