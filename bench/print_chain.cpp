// The whole print chain against Pagemint alone: pages per second from the application's
// drawing calls to the PDF on disk, for a page of text and for a full-page picture, with the
// share of each stage and the ratio to Pagemint writing the same page bitmap by itself.
//
// Stages: "app" is the application's document (device context, drawing, the engine and the
// graphics plug-in rendering the page, the record stream written to the spooler, EndDoc);
// "port" is what follows until the job has left the queue (the port monitor reading the
// stream and writing the PDF). "pagemint" is one call of pdf_SaveDIBToPDFW with the page
// bitmap taken back out of the chain's PDF, with the same compression.
//
// The printer is installed in a state root of its own with qvprinter, found beside this program.
#include <benchmark/benchmark.h>

#include <win/windows.h>
#include <win/layer.h>

#include "pagemint.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string ProgramFolder() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return ".";
  path[n] = 0;
  return fs::path(path).parent_path().string();
}

int Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Chain {
  bool ready = false;
  std::string error;
  std::u16string printer;
  std::string root;
};

Chain& SetUpChain() {
  static Chain chain = [] {
    Chain c;
    c.root = (fs::temp_directory_path() / ("qv-bench-chain-" + std::to_string(getpid()))).string();
    fs::create_directories(c.root);
    setenv("WINLAYER_ROOT", c.root.c_str(), 1);
    winlayer::SetStateRoot(c.root);
    if (Spawn({ProgramFolder() + "/qvprinter", "install"}) != 0) {
      c.error = "qvprinter install failed";
      return c;
    }
    WCHAR name[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    if (!GetDefaultPrinterW(name, &size)) {
      c.error = "no default printer after installing";
      return c;
    }
    c.printer = name;
    c.ready = true;
    return c;
  }();
  return chain;
}

// A 24-bit picture filling the printable area: smooth shading with detail.
std::vector<BYTE> Picture(int width, int height, BITMAPINFO* info) {
  const size_t stride = (static_cast<size_t>(width) * 24 + 31) / 32 * 4;
  std::vector<BYTE> bits(stride * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      BYTE* p = bits.data() + stride * y + 3 * x;
      p[0] = static_cast<BYTE>(x * 255 / width);
      p[1] = static_cast<BYTE>(y * 255 / height);
      p[2] = static_cast<BYTE>(((x / 7) ^ (y / 5)) & 0xFF);
    }
  }
  *info = BITMAPINFO{};
  info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info->bmiHeader.biWidth = width;
  info->bmiHeader.biHeight = height;
  info->bmiHeader.biPlanes = 1;
  info->bmiHeader.biBitCount = 24;
  return bits;
}

bool JobQueued(HANDLE printer, DWORD job) {
  DWORD needed = 0;
  return GetJobW(printer, job, 1, nullptr, 0, &needed) || GetLastError() == ERROR_INSUFFICIENT_BUFFER;
}

// The newest PDF of the output folder (the printer's default: the user's temporary folder).
std::u16string NewestPdf() {
  WCHAR temp[MAX_PATH] = {};
  const DWORD n = GetTempPathW(MAX_PATH, temp);
  std::u16string folder(temp, n < MAX_PATH ? n : 0);
  WIN32_FIND_DATAW found{};
  HANDLE find = FindFirstFileW((folder + u"*.pdf").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return u"";
  std::u16string best;
  FILETIME bestTime{};
  do {
    if (CompareFileTime(&found.ftLastWriteTime, &bestTime) >= 0) {
      bestTime = found.ftLastWriteTime;
      best = folder + found.cFileName;
    }
  } while (FindNextFileW(find, &found));
  FindClose(find);
  return best;
}

void BM_Chain(benchmark::State& state, bool picture) {
  Chain& chain = SetUpChain();
  if (!chain.ready) {
    state.SkipWithError(chain.error.c_str());
    return;
  }
  HANDLE printer = nullptr;
  OpenPrinterW(chain.printer.data(), &printer, nullptr);
  double app = 0, port = 0;
  std::u16string pdf;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    HDC dc = CreateDCW(u"WINSPOOL", chain.printer.c_str(), nullptr, nullptr);
    if (!dc) {
      state.SkipWithError("CreateDCW failed");
      break;
    }
    const int w = GetDeviceCaps(dc, HORZRES), h = GetDeviceCaps(dc, VERTRES);
    const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    DOCINFOW doc{sizeof(DOCINFOW), u"bench", nullptr, nullptr, 0};
    const int job = StartDocW(dc, &doc);
    StartPage(dc);
    if (picture) {
      BITMAPINFO info;
      static std::vector<BYTE> bits = Picture(w, h, &info);
      static BITMAPINFO keep = info;
      StretchDIBits(dc, 0, 0, w, h, 0, 0, w, h, bits.data(), &keep, DIB_RGB_COLORS, SRCCOPY);
    } else {
      LOGFONTW font{};
      font.lfHeight = -(10 * dpi / 72);
      for (const char16_t* f = u"Courier New"; *f; ++f) font.lfFaceName[f - u"Courier New"] = *f;
      HGDIOBJ old = SelectObject(dc, CreateFontIndirectW(&font));
      const std::u16string line = u"The quick brown fox jumps over the lazy dog 0123456789.";
      for (int y = dpi * 3 / 4, i = 0; y < h - dpi; y += font.lfHeight * -6 / 5, ++i) {
        TextOutW(dc, dpi * 3 / 4, y, line.c_str(), static_cast<int>(line.size()));
      }
      DeleteObject(SelectObject(dc, old));
    }
    EndPage(dc);
    EndDoc(dc);
    DeleteDC(dc);
    const auto t1 = Clock::now();
    while (JobQueued(printer, static_cast<DWORD>(job))) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto t2 = Clock::now();
    app += std::chrono::duration<double>(t1 - t0).count();
    port += std::chrono::duration<double>(t2 - t1).count();
  }
  ClosePrinter(printer);
  pdf = NewestPdf();

  // Pagemint alone on the page bitmap the chain made.
  double alone = 0;
  HGLOBAL dib = pdf.empty() ? nullptr : pdf_LoadPDFIntoDIBW(pdf.c_str(), 0);
  if (dib) {
    const std::u16string out = winlayer::PathFromHost(chain.root + "/alone.pdf");
    constexpr int kRounds = 3;
    // A fresh one-page file each round, as the chain writes: saving to an existing file appends
    // a page to it, and each round would cost more than the one before.
    for (int i = 0; i < kRounds; ++i) {
      DeleteFileW(out.c_str());
      const auto t0 = Clock::now();
      pdf_SaveDIBToPDFW(out.c_str(), dib, nullptr, 0x200, 75);
      alone += std::chrono::duration<double>(Clock::now() - t0).count();
    }
    alone /= kRounds;
    GlobalFree(dib);
  }
  const double iterations = static_cast<double>(state.iterations());
  const double chainPerPage = (app + port) / iterations;
  state.counters["pages_per_s"] = iterations / (app + port);
  state.counters["app_share"] = app / (app + port);
  state.counters["port_share"] = port / (app + port);
  if (alone > 0) {
    state.counters["pagemint_alone_pages_per_s"] = 1.0 / alone;
    state.counters["chain_to_pagemint"] = chainPerPage / alone;
  }
}

BENCHMARK_CAPTURE(BM_Chain, TextPage, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Chain, FullPagePicture, true)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
