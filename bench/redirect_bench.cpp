// Redirect printing to the plain raster printer: pages per second for an A4 page at 300 dpi as
// the port monitor hands it over (its bitmap in a metafile), printed by Jobstarter's own page
// printing from the page key to the printer's PNG on disk; and, on that printer's device
// context, playing the page's metafile against drawing its bitmap directly with StretchDIBits.
//
// The raster printer is installed with qvprinter, found beside this program, in a state root of
// its own.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <win/layer.h>
#include <win/windows.h>

#include <settings/settings.h>

#include "fonts.h"
#include "forwarded_page.h"
#include "handover.h"
#include "redirect.h"

namespace {

using qvbench::kHeight;
using qvbench::kWidth;

constexpr const char16_t* kOwnPrinter = u"Bench PDF";
constexpr const char16_t* kRaster = u"Bench Raster";
constexpr DWORD kP = 7;
constexpr DWORD kPagesPerDocument = 4;
constexpr SHORT kPaperA4 = 9;

std::string ProgramFolder() {
  WCHAR path[4096];
  const DWORD n = GetModuleFileNameW(nullptr, path, 4096);
  std::u16string folder(path, n);
  return winlayer::ToUtf8(folder.substr(0, folder.find_last_of(u"/\\")));
}

std::string RasterLog() {
  std::ifstream in(winlayer::HostPath(u"C:\\QvRaster\\" + std::u16string(kRaster) + u"\\raster.log"));
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Documents the port has written whole: every page printed.
int EndedDocuments() {
  const std::string log = RasterLog();
  const std::string whole = " end " + std::to_string(kPagesPerDocument) + " pages";
  int n = 0;
  for (std::size_t at = log.find(whole); at != std::string::npos; at = log.find(whole, at + 1)) ++n;
  return n;
}

void SetValue(HKEY key, const char16_t* name, DWORD type, const void* data, DWORD size) {
  RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size);
}

// The raster printer, installed once, and the page keys of a job whose every page is the A4
// page, as the port monitor writes them.
struct Setup {
  bool ready = false;
  std::string error;
};

Setup& Prepare() {
  static Setup setup = [] {
    Setup s;
    const std::string root =
        (std::filesystem::temp_directory_path() / ("qv-bench-redirect-" + std::to_string(GetCurrentProcessId())))
            .string();
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    setenv("WINLAYER_ROOT", root.c_str(), 1);
    winlayer::SetStateRoot(root);
    std::u16string line = winlayer::FromUtf8("\"" + ProgramFolder() + "/qvprinter\" install --raster --name \"" +
                                             winlayer::ToUtf8(kRaster) + "\"");
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
      s.error = "qvprinter cannot be started";
      return s;
    }
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    if (code != 0) {
      s.error = "qvprinter install --raster failed";
      return s;
    }
    const std::vector<BYTE> emf = qvbench::PageMetafile(qvbench::Page());
    const std::u16string file = u"C:\\page.emf";
    std::ofstream(winlayer::HostPath(file), std::ios::binary)
        .write(reinterpret_cast<const char*>(emf.data()), static_cast<std::streamsize>(emf.size()));
    auto dm = std::make_unique<QuorvaneDEVMODE>();
    dm->dmPublic.dmSize = sizeof(DEVMODEW);
    dm->dmPublic.dmDriverExtra = static_cast<WORD>(sizeof(QuorvaneDEVMODE) - sizeof(DEVMODEW));
    dm->dmPublic.dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_PRINTQUALITY;
    dm->dmPublic.dmOrientation = DMORIENT_PORTRAIT;
    dm->dmPublic.dmPaperSize = kPaperA4;
    dm->dmPublic.dmPaperWidth = 2100;
    dm->dmPublic.dmPaperLength = 2970;
    dm->dmPublic.dmPrintQuality = dm->dmPublic.dmYResolution = 300;
    for (DWORD page = 1; page <= kPagesPerDocument; ++page) {
      HKEY key = nullptr;
      if (RegCreateKeyExW(HKEY_CURRENT_USER, jobstarter::ForwardingKeyPath(kOwnPrinter, kP, page).c_str(), 0, nullptr,
                          0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS) {
        s.error = "the page keys cannot be written";
        return s;
      }
      SetValue(key, u"Forwarding", REG_SZ, file.c_str(), static_cast<DWORD>((file.size() + 1) * 2));
      const DWORD size = static_cast<DWORD>(emf.size()), dmSize = sizeof(QuorvaneDEVMODE);
      SetValue(key, u"Size", REG_DWORD, &size, 4);
      SetValue(key, u"DevModeSize", REG_DWORD, &dmSize, 4);
      SetValue(key, u"DevMode", REG_BINARY, dm.get(), dmSize);
      SetValue(key, u"Ready", REG_SZ, u"YES", 8);
      RegCloseKey(key);
    }
    s.ready = true;
    return s;
  }();
  return setup;
}

// Whole documents of A4 pages through Jobstarter's page printing, until the printer's port has
// written them.
void BM_RedirectPagesToRasterPrinter(benchmark::State& state) {
  Setup& s = Prepare();
  if (!s.ready) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  jobstarter::CFontResource fonts;
  int ended = EndedDocuments();
  for (auto _ : state) {
    jobstarter::RedirectTarget target;
    target.p = kP;
    target.fonts = &fonts;
    if (!jobstarter::DoStartDocument(kRaster, u"Bench", 1, &target, 0)) {
      state.SkipWithError("the raster printer's document does not start");
      return;
    }
    target.started = 1;  // as the poll loop marks it
    for (DWORD page = 1; page <= kPagesPerDocument; ++page)
      jobstarter::DoPrintPage(kRaster, u"Bench", page, &target, kOwnPrinter, 1, 0, 0, 0);
    jobstarter::EndRedirectDocument(&target, 1);
    ++ended;
    int waited = 0;
    while (EndedDocuments() < ended && waited < 60000) waited += (Sleep(2), 2);
    if (waited >= 60000) {
      state.SkipWithError("the raster printer did not print every page");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * kPagesPerDocument);
  state.counters["pages/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kPagesPerDocument), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RedirectPagesToRasterPrinter)->Unit(benchmark::kMillisecond)->UseRealTime();

// One page on the raster printer's device context (not printed: the document is aborted), drawn
// by playing the metafile or by stretching the bitmap directly.
template <bool kPlay>
void BM_PageOnRasterPrinterDc(benchmark::State& state) {
  Setup& s = Prepare();
  if (!s.ready) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  HDC dc = CreateDCW(u"WINSPOOL", kRaster, nullptr, nullptr);
  DOCINFOW doc{};
  doc.cbSize = sizeof doc;
  doc.lpszDocName = u"Bench";
  if (!dc || StartDocW(dc, &doc) <= 0) {
    state.SkipWithError("the raster printer's document does not start");
    if (dc) DeleteDC(dc);
    return;
  }
  const qvbench::Page page;
  const std::vector<BYTE> bytes = qvbench::PageMetafile(page);
  HENHMETAFILE emf = SetEnhMetaFileBits(static_cast<UINT>(bytes.size()), bytes.data());
  const int width = GetDeviceCaps(dc, HORZRES), height = GetDeviceCaps(dc, VERTRES);
  const RECT all{0, 0, width - 1, height - 1};
  StartPage(dc);
  for (auto _ : state) {
    const bool drawn = kPlay ? PlayEnhMetaFile(dc, emf, &all) != FALSE
                             : StretchDIBits(dc, 0, 0, width, height, 0, 0, kWidth, kHeight, page.bits.data(),
                                             &page.info, DIB_RGB_COLORS, SRCCOPY) != 0;
    if (!drawn) {
      state.SkipWithError("the page was not drawn");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  AbortDoc(dc);
  DeleteEnhMetaFile(emf);
  DeleteDC(dc);
}
BENCHMARK_TEMPLATE(BM_PageOnRasterPrinterDc, true)->Name("BM_PlayEnhMetaFileOnRasterPrinter")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_PageOnRasterPrinterDc, false)->Name("BM_StretchDIBitsOnRasterPrinter")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
