// The fixed cost of one print job, stage by stage: a blank one-bit page at 300 dpi printed
// through the installed printer, so that what is measured is what every job pays whatever it
// draws. "settings" is the application's own reading of the printer's settings for the DC
// (LoadDevMode, as the print command does); "createdc" is CreateDCW (the UI module choosing
// the record, the graphics plug-in enabling its surface); "startdoc" is StartDocW (the job
// added to the spooler, the document-start hand-off, the port monitor started); "page" is
// StartPage to EndDoc and DeleteDC; "port" is what follows until the job has left the queue
// (the monitor starting, writing the PDF and ending). Each is in milliseconds per job; the
// benchmark's own time is the whole job.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include <win/layer.h>
#include <win/windows.h>

#include <settings/lifecycle.h>
#include <settings/settings.h>

#include "installed_printer.h"
#include "job_wait.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

void MonoSettings(HANDLE printer, QuorvaneDEVMODE& dm) {
  constexpr int kDpi = 300;
  dm = QuorvaneDEVMODE{};
  LoadDevMode(printer, &dm, FALSE);
  DEVMODE_SetXDPI(&dm, kDpi);
  DEVMODE_SetYDPI(&dm, kDpi);
  DEVMODE_SetColorModeFormat(&dm, 0);
  DEVMODE_SetDithering(&dm, 0);
  dm.dmPublic.dmColor = DMCOLOR_MONOCHROME;
  DEVMODE_SetPageWidthInPixels(&dm, static_cast<DWORD>(DEVMODE_GetScaledPaperWidth(&dm) * kDpi / 254.0 + 0.5));
  DEVMODE_SetPageHeightInPixels(&dm, static_cast<DWORD>(DEVMODE_GetScaledPaperLength(&dm) * kDpi / 254.0 + 0.5));
  dm.dmPublic.dmBitsPerPel = 1;
  dm.dmPublic.dmPelsWidth = DEVMODE_GetPageWidthInPixels(&dm);
  dm.dmPublic.dmPelsHeight = DEVMODE_GetPageHeightInPixels(&dm);
}

void BM_BlankMonoJob(benchmark::State& state) {
  if (!qvbench::InstallPrinter("jobstages")) return state.SkipWithError("the install tool failed");
  std::u16string name = qvbench::kPrinter;
  HANDLE printer = nullptr;
  if (!OpenPrinterW(name.data(), &printer, nullptr)) return state.SkipWithError("OpenPrinterW failed");
  double settings = 0, createDc = 0, startDoc = 0, page = 0, port = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    QuorvaneDEVMODE dm;
    MonoSettings(printer, dm);
    const auto t0 = Clock::now();
    HDC dc = CreateDCW(u"WINSPOOL", name.c_str(), nullptr, &dm.dmPublic);
    if (!dc) {
      state.SkipWithError("CreateDCW failed");
      break;
    }
    const auto t1 = Clock::now();
    DOCINFOW doc{sizeof(DOCINFOW), u"stages", nullptr, nullptr, 0};
    const int job = StartDocW(dc, &doc);
    const auto t2 = Clock::now();
    if (job <= 0) {
      DeleteDC(dc);
      state.SkipWithError("StartDocW failed");
      break;
    }
    StartPage(dc);
    EndPage(dc);
    EndDoc(dc);
    DeleteDC(dc);
    const auto t3 = Clock::now();
    qvbench::WaitUntilJobLeaves(printer, static_cast<DWORD>(job));
    const auto t4 = Clock::now();
    settings += Ms(start, t0);
    createDc += Ms(t0, t1);
    startDoc += Ms(t1, t2);
    page += Ms(t2, t3);
    port += Ms(t3, t4);
  }
  ClosePrinter(printer);
  const double n = static_cast<double>(state.iterations());
  if (n == 0) return;
  state.counters["settings_ms"] = settings / n;
  state.counters["createdc_ms"] = createDc / n;
  state.counters["startdoc_ms"] = startDoc / n;
  state.counters["page_ms"] = page / n;
  state.counters["port_ms"] = port / n;
}
BENCHMARK(BM_BlankMonoJob)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
