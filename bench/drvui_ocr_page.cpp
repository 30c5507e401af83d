// Showing the OCR page asks the printer's OCR engine for its languages every time: the engine
// is loaded, asked and freed, and the page filled and its area preview drawn. Measured on a
// printer installed by the install tool, which brings the engine and names it in the data file.
#include <benchmark/benchmark.h>

#include <settings/settings.h>
#include <win/prsht.h>
#include <win/windows.h>

#include "installed_printer.h"
#include "sheet/ocr_page.h"

namespace {

qvbench::SheetPage g_setup;

qvbench::SheetPage& Prepare() {
  if (!g_setup.page)
    g_setup = qvbench::OpenSheetPage("ocr", u"OCR_DIALOG", OCRDlgProc, [](QuorvaneDEVMODE* dm) {
      REG_SetOcrEnabled(dm, 1);
      REG_SetOcrSelectArea(dm, 1);
      return true;
    });
  return g_setup;
}

void BM_ShowOcrPage(benchmark::State& state) {
  qvbench::SheetPage& s = Prepare();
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
  qvbench::SheetPage& s = Prepare();
  for (auto _ : state) benchmark::DoNotOptimize(QueryOcrLanguages(s.context->WorkingDevMode));
}
BENCHMARK(BM_QueryOcrLanguages)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
