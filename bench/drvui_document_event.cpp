// What the UI module's document events cost an application: the record of a new DC when the
// application brings a foreign one, and the hand-off at each document start without dialogs.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <win/layer.h>
#include <win/windows.h>

#include "installed_printer.h"

namespace {

using qvbench::kPrinter;

bool Install() { return qvbench::InstallPrinter("docevent"); }

struct Module {
  HMODULE ui = LoadLibraryW(u"Drvui.dll");
  PFN_DrvDocumentEvent event =
      ui ? reinterpret_cast<PFN_DrvDocumentEvent>(reinterpret_cast<void*>(GetProcAddress(ui, "DrvDocumentEvent")))
         : nullptr;
  ~Module() {
    if (ui) FreeLibrary(ui);
  }
};

void BM_CreateDcPreForeignRecord(benchmark::State& state) {
  if (!Install()) return state.SkipWithError("the install tool failed");
  Module module;
  std::u16string name = kPrinter;
  HANDLE printer = nullptr;
  if (!module.event || !OpenPrinterW(name.data(), &printer, nullptr)) return state.SkipWithError("no UI module or printer");
  DEVMODEW foreign{};
  foreign.dmSpecVersion = 0x0401;
  foreign.dmSize = sizeof(DEVMODEW);
  foreign.dmFields = DM_ORIENTATION | DM_PAPERSIZE;
  foreign.dmOrientation = DMORIENT_LANDSCAPE;
  foreign.dmPaperSize = DMPAPER_A4;
  std::u16string port = u"QVPORT:";
  for (auto _ : state) {
    DOCEVENT_CREATEDCPRE pre{nullptr, port.data(), &foreign, FALSE};
    PDEVMODEW answer = nullptr;
    module.event(printer, nullptr, DOCUMENTEVENT_CREATEDCPRE, sizeof pre, &pre, sizeof answer, &answer);
    module.event(printer, nullptr, DOCUMENTEVENT_CREATEDCPOST, sizeof answer, &answer, 0, nullptr);
    benchmark::DoNotOptimize(answer);
  }
  ClosePrinter(printer);
}

void BM_StartDocPostWithoutDialogs(benchmark::State& state) {
  if (!Install()) return state.SkipWithError("the install tool failed");
  Module module;
  std::u16string name = kPrinter;
  HANDLE printer = nullptr;
  if (!module.event || !OpenPrinterW(name.data(), &printer, nullptr)) return state.SkipWithError("no UI module or printer");
  std::u16string document = u"Bench", output = u"C:\\bench\\out.bin";
  for (auto _ : state) {
    state.PauseTiming();
    DOC_INFO_1W doc{document.data(), output.data(), nullptr};
    LONG job = static_cast<LONG>(StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&doc)));
    state.ResumeTiming();
    module.event(printer, nullptr, DOCUMENTEVENT_STARTDOCPOST, sizeof job, &job, 0, nullptr);
    state.PauseTiming();
    AbortPrinter(printer);
    state.ResumeTiming();
  }
  ClosePrinter(printer);
}

BENCHMARK(BM_CreateDcPreForeignRecord);
BENCHMARK(BM_StartDocPostWithoutDialogs);

}  // namespace

BENCHMARK_MAIN();
