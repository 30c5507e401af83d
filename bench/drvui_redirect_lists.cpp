// Filling the redirect lists on a machine with 200 printers: the stored targets are closed up
// against the installed printers, and both lists of the Redirect printing page are refilled.
// Measured with the printer installed by the install tool and 200 printers of a plain driver
// beside it, a tenth of them stored as targets.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <drvui/print_dialogs.h>
#include <settings/settings.h>
#include <win/windows.h>
#include <win/winspool.h>

#include "installed_printer.h"
#include "sheet/redirect_page.h"

namespace {

constexpr int kPrinters = 200;
constexpr int kTargets = 20;
constexpr int kAvailableList = 1226, kTargetList = 1228;

qvbench::SheetPage g_setup;

std::u16string PrinterName(int i) { return u"Office printer " + winlayer::FromUtf8(std::to_string(i)); }

bool AddPlainPrinters() {
  auto place = [](const std::u16string& path) {
    const std::string host = winlayer::HostPath(path);
    std::filesystem::create_directories(std::filesystem::path(host).parent_path());
    std::ofstream(host, std::ios::binary) << "module";
    return path;
  };
  std::u16string data = place(u"C:\\install\\PLAIN.INI"), module = place(u"C:\\install\\plain.dll");
  std::u16string driverName = u"Plain Driver";
  DRIVER_INFO_2W driver{};
  driver.cVersion = 3;
  driver.pName = driverName.data();
  driver.pDriverPath = module.data();
  driver.pDataFile = data.data();
  driver.pConfigFile = module.data();
  if (!AddPrinterDriverW(nullptr, 2, reinterpret_cast<LPBYTE>(&driver))) return false;
  std::u16string port = u"FILE:", monitor = SPOOLER_LOCAL_PORT_MONITOR, processor = u"winprint", type = u"RAW";
  PORT_INFO_1W portInfo{port.data()};
  AddPortExW(nullptr, 1, reinterpret_cast<LPBYTE>(&portInfo), monitor.data());
  for (int i = 0; i < kPrinters; ++i) {
    std::u16string name = PrinterName(i);
    PRINTER_INFO_2W info{};
    info.pPrinterName = name.data();
    info.pPortName = port.data();
    info.pDriverName = driverName.data();
    info.pPrintProcessor = processor.data();
    info.pDatatype = type.data();
    HANDLE printer = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
    if (!printer) return false;
    ClosePrinter(printer);
  }
  return true;
}

// The plain printers beside ours, and every tenth of them a target, the user's default printer
// among them.
bool AddPrintersAndTargets(QuorvaneDEVMODE* dm) {
  if (!AddPlainPrinters()) return false;
  DEVMODE_SetRedirectPrintingEnabled(dm);
  REG_SetRedirectPromptTheUser(dm, FALSE);
  for (int j = 0; j < kTargets; ++j)
    REG_SetRedirectPrinter(dm, j == 0 ? u"<<DEFAULT>>" : PrinterName(j * (kPrinters / kTargets)).c_str(), j);
  REG_SetRedirectPrinterCount(dm, kTargets);
  return true;
}

qvbench::SheetPage& Prepare() {
  if (!g_setup.page)
    g_setup = qvbench::OpenSheetPage("redirect", u"REDIRECT_PRINTING", RedirectprintingDlgProc, AddPrintersAndTargets);
  return g_setup;
}

void BM_FillRedirectPrinterLists(benchmark::State& state) {
  qvbench::SheetPage& s = Prepare();
  for (auto _ : state) FillRedirectPrinterLists(s.page, s.context->WorkingDevMode, FALSE);
  const auto shown = SendDlgItemMessageW(s.page, kAvailableList, LB_GETCOUNT, 0, 0) +
                     SendDlgItemMessageW(s.page, kTargetList, LB_GETCOUNT, 0, 0);
  // Every installed printer but the page's own, and the user's default printer.
  if (shown != kPrinters + 1) state.SkipWithError("the lists do not show every printer");
  state.counters["printers"] = kPrinters;
}
BENCHMARK(BM_FillRedirectPrinterLists)->Unit(benchmark::kMillisecond);

// Closing up the stored targets alone: one enumeration of the printers and the stored list
// read and rewritten.
void BM_CompactRedirectPrinterList(benchmark::State& state) {
  qvbench::SheetPage& s = Prepare();
  for (auto _ : state) CompactRedirectPrinterList(s.context->WorkingDevMode, FALSE);
}
BENCHMARK(BM_CompactRedirectPrinterList)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
