// What an application pays per DeviceCapabilitiesW question about the system's printer, and what
// of that is the UI module's own DrvDeviceCapabilities.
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

bool Install() { return qvbench::InstallPrinter("drvui"); }

void DeviceCapabilities(benchmark::State& state, WORD capability) {
  if (!Install()) return state.SkipWithError("the install tool failed");
  const int n = DeviceCapabilitiesW(kPrinter.c_str(), nullptr, capability, nullptr, nullptr);
  if (n <= 0) return state.SkipWithError("no answer");
  std::vector<BYTE> out(static_cast<std::size_t>(n) * 256);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        DeviceCapabilitiesW(kPrinter.c_str(), nullptr, capability, reinterpret_cast<LPWSTR>(out.data()), nullptr));
  }
}

void BM_DeviceCapabilitiesW_Papers(benchmark::State& state) { DeviceCapabilities(state, DC_PAPERS); }
void BM_DeviceCapabilitiesW_Resolutions(benchmark::State& state) { DeviceCapabilities(state, DC_ENUMRESOLUTIONS); }

void BM_DrvDeviceCapabilities(benchmark::State& state) {
  if (!Install()) return state.SkipWithError("the install tool failed");
  HMODULE ui = LoadLibraryW(u"Drvui.dll");
  auto caps = ui ? reinterpret_cast<PFN_DrvDeviceCapabilities>(reinterpret_cast<void*>(GetProcAddress(ui, "DrvDeviceCapabilities")))
                 : nullptr;
  std::u16string name = kPrinter;
  HANDLE printer = nullptr;
  if (!caps || !OpenPrinterW(name.data(), &printer, nullptr)) return state.SkipWithError("no UI module or printer");
  const WORD capability = static_cast<WORD>(state.range(0));
  std::vector<BYTE> out(64 * 1024);
  for (auto _ : state) benchmark::DoNotOptimize(caps(printer, name.data(), capability, out.data(), nullptr));
  ClosePrinter(printer);
  FreeLibrary(ui);
}

BENCHMARK(BM_DeviceCapabilitiesW_Papers);
BENCHMARK(BM_DeviceCapabilitiesW_Resolutions);
BENCHMARK(BM_DrvDeviceCapabilities)->Arg(DC_PAPERS)->Arg(DC_ENUMRESOLUTIONS);

}  // namespace

BENCHMARK_MAIN();
