// CreateBarcodeImage per call, for each barcode type: the Barcode page's preview makes one on
// every keystroke in the value, with a writer of its own that loads the libraries afresh.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <settings/devmode.h>
#include <settings/output_settings.h>
#include <win/layer.h>
#include <win/windows.h>

#include "sheet/barcode_writer.h"

namespace {

std::unique_ptr<QuorvaneDEVMODE> g_record;

QuorvaneDEVMODE* Prepare() {
  if (g_record) return g_record.get();
  char pattern[] = "/tmp/winlayer-bench-XXXXXX";
  if (!mkdtemp(pattern)) std::abort();
  winlayer::SetStateRoot(pattern);
  WCHAR folder[MAX_PATH] = {};
  DWORD needed = 0;
  if (!GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(folder), sizeof folder, &needed))
    std::abort();
  const std::string host = winlayer::HostPath(std::u16string(folder) + u"\\3");
  std::filesystem::create_directories(host);
  for (const char* name : {"Barcodeqr", "Barcodedm", "Barcodep417", "Barcode1d", "QxRegExp"})
    std::filesystem::copy_file(std::string(QV_LIBRARY_DIR) + "/lib" + name + ".so", host + "/lib" + name + ".so",
                               std::filesystem::copy_options::overwrite_existing);
  g_record = std::make_unique<QuorvaneDEVMODE>();
  QuorvaneDEVMODE* dm = g_record.get();
  const std::u16string name = u"Bench Barcode PDF";
  std::copy(name.begin(), name.end(), dm->dmPublic.dmDeviceName);
  dm->dmPublic.dmScale = 100;
  DEVMODE_SetPaperWidth(dm, 2100);
  DEVMODE_SetPaperLength(dm, 2970);
  DEVMODE_SetXDPI(dm, 300);
  DEVMODE_SetYDPI(dm, 300);
  DEVMODE_SetBarcodeQrModuleSize(dm, 8);
  DEVMODE_SetBarcodeQrQuietZone(dm, 8);
  DEVMODE_SetBarcodeDmModuleSize(dm, 10);
  DEVMODE_SetBarcodeDmQuietZone(dm, 10);
  DEVMODE_SetBarcodeP417ColumnWidth(dm, 2);
  DEVMODE_SetBarcodeP417ColumnHeight(dm, 24);
  DEVMODE_SetBarcodeP417EcLevel(dm, 9);
  DEVMODE_SetBarcode1DSubtype(dm, 2);  // Code 128
  DEVMODE_SetBarcode1DMinimalBarWidth(dm, 4);
  DEVMODE_SetBarcode1DMinimalSpaceWidth(dm, 4);
  DEVMODE_SetBarcode1DRatio(dm, 4);
  DEVMODE_SetBarcode1DQuietZone(dm, 4);
  DEVMODE_SetBarcode1DWriteTextEnabled(dm);
  REG_SetBarcodeValue(dm, u"INV-2024-001");
  return dm;
}

void BM_CreateBarcodeImage(benchmark::State& state) {
  QuorvaneDEVMODE* dm = Prepare();
  DEVMODE_SetBarcodeType(dm, static_cast<BYTE>(state.range(0)));
  for (auto _ : state) {
    CBarcodeWriter writer;
    int bw = 0, bh = 0, w = 0, h = 0, x = 0, y = 0;
    HGLOBAL image = writer.CreateBarcodeImage(&bw, &bh, &w, &h, &x, &y, dm);
    if (!image) {
      state.SkipWithError("no barcode image");
      break;
    }
    GlobalFree(image);
  }
}
// 0 QR, 1 DataMatrix, 2 PDF417, 3 one-dimensional (Code 128).
BENCHMARK(BM_CreateBarcodeImage)->ArgName("type")->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
