// The document property sheet. Change tracking: every page asks HaveSettingsChanged after each
// keystroke, which reads a fresh snapshot of the registry values the pages write and compares it
// with the one taken at INIT; measured with every snapshot value stored (the printer list with
// ten printers). Opening: an application's DocumentPropertiesW with DM_PROMPT, through the
// spooler and the printer's UI module, until the sheet's loop has painted the General page and
// the user closes it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <settings/devmode.h>
#include <win/layer.h>
#include <win/uidriver.h>
#include <win/windows.h>

#include "sheet/property_sheet.h"
#include "../sources/userinf/tests/installed_printer.h"

namespace {

std::unique_ptr<PropertySheetContext> g_context;

PropertySheetContext* Prepare() {
  if (g_context) return g_context.get();
  char pattern[] = "/tmp/winlayer-bench-XXXXXX";
  if (!mkdtemp(pattern)) std::abort();
  winlayer::SetStateRoot(pattern);
  g_context = std::make_unique<PropertySheetContext>();
  PropertySheetContext* context = g_context.get();
  context->WorkingDevMode = &context->WorkingDevModeStorage;
  const std::u16string name = u"Bench Sheet PDF";
  std::copy(name.begin(), name.end(), context->WorkingDevModeStorage.dmPublic.dmDeviceName);
  // Every row of the table gets a value, written where the pages write it.
  for (const SnapshotValue& row : SnapshotValues()) {
    std::u16string section(row.section);
    section.replace(section.find(u"%s"), 2, name);
    const std::u16string base = row.root == HKEY_USERS ? u".DEFAULT\\SOFTWARE\\Quorvane Software LLC\\"
                                                       : u"SOFTWARE\\Quorvane Software LLC\\";
    HKEY key = nullptr;
    if (RegCreateKeyExW(row.root, (base + section).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
      std::abort();
    const std::u16string text = u"Value of " + std::u16string(row.name);
    RegSetValueExW(key, row.name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
    if (std::u16string(row.name) == u"Enable Redirect Printing Log") {
      const std::u16string count = u"10";
      RegSetValueExW(key, u"Printer count", 0, REG_SZ, reinterpret_cast<const BYTE*>(count.c_str()),
                     static_cast<DWORD>((count.size() + 1) * sizeof(WCHAR)));
      for (int i = 1; i <= 10; ++i) {
        const std::string n = "Printer " + std::to_string(i);
        const std::u16string value(n.begin(), n.end());
        RegSetValueExW(key, value.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(u"Some printer"), 26);
      }
    }
    RegCloseKey(key);
  }
  context->BaselineDevMode = context->WorkingDevModeStorage;
  if (!GetValuesSavedInRegistry(context->WorkingDevMode, &context->Snapshot)) std::abort();
  return context;
}

void BM_HaveSettingsChanged(benchmark::State& state) {
  PropertySheetContext* context = Prepare();
  for (auto _ : state)
    if (HaveSettingsChanged(nullptr, context)) state.SkipWithError("nothing changed, yet a change was seen");
  state.SetItemsProcessed(state.iterations());
  state.counters["values"] = static_cast<double>(context->Snapshot.slots.size() + context->Snapshot.printers.size() + 1);
}
BENCHMARK(BM_HaveSettingsChanged)->Unit(benchmark::kMicrosecond);

const std::u16string kSheetPrinter = u"Bench Sheet Opening";

// The printer of the opening case, in the same state root, with the built UI module in the
// driver folder and the resource library found beside the built modules.
HANDLE SheetPrinter() {
  static const HANDLE printer = []() -> HANDLE {
    Prepare();
    setenv(WINLAYER_DLL_PATH_VARIABLE, QV_LIBRARY_DIR, 1);
    if (!qvtest::PlaceUiModule()) return nullptr;
    return qvtest::InstallTestPrinter(kSheetPrinter);
  }();
  return printer;
}

void BM_OpenSheetToPaintedGeneralPage(benchmark::State& state) {
  HANDLE printer = SheetPrinter();
  if (!printer) {
    state.SkipWithError("the printer could not be installed");
    return;
  }
  std::u16string name = kSheetPrinter;
  const LONG size = DocumentPropertiesW(nullptr, printer, name.data(), nullptr, nullptr, 0);
  if (size <= 0) {
    state.SkipWithError("the printer gives no record");
    return;
  }
  std::vector<BYTE> in(static_cast<std::size_t>(size)), out(static_cast<std::size_t>(size));
  DocumentPropertiesW(nullptr, printer, name.data(), reinterpret_cast<DEVMODEW*>(in.data()), nullptr, DM_OUT_BUFFER);
  for (auto _ : state) {
    // The user's one step comes once the loop is idle: the sheet is up and painted.
    winlayer::ui::Run(winlayer::ui::Script().Click(IDCANCEL));
    const LONG result = DocumentPropertiesW(nullptr, printer, name.data(), reinterpret_cast<DEVMODEW*>(out.data()),
                                            reinterpret_cast<DEVMODEW*>(in.data()),
                                            DM_PROMPT | DM_IN_BUFFER | DM_OUT_BUFFER);
    if (result != IDCANCEL || winlayer::ui::TakeRecord().failed) {
      state.SkipWithError("the sheet did not open and close as the user asked");
      break;
    }
  }
  winlayer::ui::Stop();
}
BENCHMARK(BM_OpenSheetToPaintedGeneralPage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
