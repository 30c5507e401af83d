// Loading a printer's record for an existing printer and user, with the range check that every
// correction runs, per call: what each document start and each capabilities query pays.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <settings/devmode.h>
#include <settings/lifecycle.h>
#include <win/layer.h>
#include <win/windows.h>
#include <win/winspool.h>

namespace {

constexpr const WCHAR* kPrinter = u"Bench PDF";

std::u16string PlaceFile(const std::u16string& windowsPath, const std::string& content) {
  const std::string host = winlayer::HostPath(windowsPath);
  std::filesystem::create_directories(std::filesystem::path(host).parent_path());
  std::ofstream(host, std::ios::binary) << content;
  return windowsPath;
}

// A state root of its own with the printer installed and its record loaded once (the user's
// settings seeded), so that every measured load is one of an existing printer.
HANDLE SetUpPrinter(const std::string& root) {
  winlayer::SetStateRoot(root);
  winlayer::SetUserAdministrator(winlayer::CurrentUserName(), true);  // to set up the printer
  std::ifstream shipped(std::string(QV_SOURCE_DIR) + "/tools/data/QUORVANE.INI", std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(shipped)), std::istreambuf_iterator<char>());
  std::u16string dataFile = PlaceFile(u"C:\\bench\\QUORVANE.INI", data);
  std::u16string module = PlaceFile(u"C:\\bench\\Drvgfx.dll", "module");
  std::u16string config = PlaceFile(u"C:\\bench\\Drvui.dll", "module");
  std::u16string driverName = u"Bench Driver";
  DRIVER_INFO_2W driver{};
  driver.cVersion = 3;
  driver.pName = driverName.data();
  driver.pDriverPath = module.data();
  driver.pDataFile = dataFile.data();
  driver.pConfigFile = config.data();
  AddPrinterDriverW(nullptr, 2, reinterpret_cast<LPBYTE>(&driver));
  // A local file port, as a fresh machine has.
  std::u16string filePort = u"FILE:", localMonitor = SPOOLER_LOCAL_PORT_MONITOR;
  PORT_INFO_1W portInfo{filePort.data()};
  AddPortExW(nullptr, 1, reinterpret_cast<LPBYTE>(&portInfo), localMonitor.data());
  std::u16string printerName = kPrinter, port = u"FILE:", processor = u"winprint", datatype = u"RAW";
  PRINTER_INFO_2W info{};
  info.pPrinterName = printerName.data();
  info.pPortName = port.data();
  info.pDriverName = driverName.data();
  info.pPrintProcessor = processor.data();
  info.pDatatype = datatype.data();
  HANDLE added = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
  if (added) ClosePrinter(added);
  HANDLE printer = nullptr;
  if (!OpenPrinterW(printerName.data(), &printer, nullptr)) return nullptr;
  auto record = std::make_unique<QuorvaneDEVMODE>();
  LoadDevMode(printer, record.get(), FALSE);
  return printer;
}

void BM_LoadDevModeWithRangeCheck(benchmark::State& state) {
  char pattern[] = "/tmp/qv-bench-devmode-XXXXXX";
  const char* made = mkdtemp(pattern);
  if (!made) {
    state.SkipWithError("no state root");
    return;
  }
  const std::string root = made;
  HANDLE printer = SetUpPrinter(root);
  if (!printer) {
    std::filesystem::remove_all(root);
    state.SkipWithError("the printer could not be installed");
    return;
  }
  auto record = std::make_unique<QuorvaneDEVMODE>();
  for (auto _ : state) {
    LoadDevMode(printer, record.get(), FALSE);
    VerifyDevModeForPrinterKind(printer, record.get(), FALSE);
    benchmark::DoNotOptimize(record->dmPublic.dmPaperSize);
  }
  ClosePrinter(printer);
  winlayer::SetStateRoot("");
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_LoadDevModeWithRangeCheck)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
