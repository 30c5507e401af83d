// The whole print chain against Pagemint alone and against Ghostscript: pages per second from
// the application's drawing calls to the PDF on disk, for a page of text and for a full-page
// picture, at 300 and 600 dpi, in colour and in black and white (one bit a pixel), with the share
// of each stage and the ratios to Pagemint writing the same page bitmap by itself and to
// Ghostscript's image-PDF devices making a PDF of the same page at the same resolution.
//
// Stages: "app" is the application's document (device context, drawing, the engine and the
// graphics plug-in rendering the page, the record stream written to the spooler, EndDoc);
// "port" is what follows until the job has left the queue (the port monitor reading the
// stream and writing the PDF), waited for as the print command waits: woken by the spooler's
// change notification, so that the waiting takes no processor time from the monitor. "pagemint" is one call of pdf_SaveDIBToPDFW with the page
// bitmap taken back out of the chain's PDF, with the same compression; "pagemint_process" is
// the same page written by a program of its own (bench_pagemint_writer --convert, from a bitmap
// file), so that it pays a process's start as a one-page job does. "gs" is one run of
// Ghostscript (pdfimage24 for colour, pdfimage8 for black and white) from the page as a document
// of its own: the same lines of text as PostScript, or the picture as a PDF; without gs on the
// machine that comparison is left out with a message.
//
// Every timing is the median of its runs (five one-page jobs, three six-page jobs, five runs of
// Pagemint each way, three of Ghostscript), so that one run slowed by the machine does not move
// a ratio; the shares of "app" and "port" are of all one-page jobs together.
//
// "port_cpu_ms_per_page" is the port monitor's processor time for a page within a longer job,
// from the ended child processes' usage.
//
// The printer is installed in a state root of its own with qvprinter, found beside this program.
#include <benchmark/benchmark.h>

#include <win/windows.h>
#include <win/layer.h>

#include <settings/lifecycle.h>
#include <settings/settings.h>

#include "job_wait.h"
#include "pagemint.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The middle of a set of timings (the mean of the two middle ones for an even count): one run
// slowed by the machine moves it less than a mean.
double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

std::string ProgramFolder() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return ".";
  path[n] = 0;
  return fs::path(path).parent_path().string();
}

int Spawn(const std::vector<std::string>& args, bool quiet = false) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (quiet) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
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

// The printer's settings for this user with the resolution and colour mode of the case, as the
// print command sets them.
HDC CreatePrinterDC(const Chain& chain, HANDLE printer, int dpi, bool colour) {
  QuorvaneDEVMODE dm{};
  LoadDevMode(printer, &dm, FALSE);
  DEVMODE_SetXDPI(&dm, dpi);
  DEVMODE_SetYDPI(&dm, dpi);
  DEVMODE_SetColorModeFormat(&dm, colour ? 3 : 0);
  DEVMODE_SetDithering(&dm, colour ? 8 : 0);
  dm.dmPublic.dmColor = colour ? DMCOLOR_COLOR : DMCOLOR_MONOCHROME;
  DEVMODE_SetPageWidthInPixels(&dm, static_cast<DWORD>(DEVMODE_GetScaledPaperWidth(&dm) * dpi / 254.0 + 0.5));
  DEVMODE_SetPageHeightInPixels(&dm, static_cast<DWORD>(DEVMODE_GetScaledPaperLength(&dm) * dpi / 254.0 + 0.5));
  dm.dmPublic.dmBitsPerPel = colour ? 24 : 1;
  dm.dmPublic.dmPelsWidth = DEVMODE_GetPageWidthInPixels(&dm);
  dm.dmPublic.dmPelsHeight = DEVMODE_GetPageHeightInPixels(&dm);
  return CreateDCW(u"WINSPOOL", chain.printer.c_str(), nullptr, &dm.dmPublic);
}

const char16_t kLine[] = u"The quick brown fox jumps over the lazy dog 0123456789.";

// The text page's lines: 10 point Courier New from three quarters of an inch, down to an inch
// above the bottom; calls back with each line's top in pixels.
template <typename F>
void ForEachLine(int dpi, int height, F&& line) {
  const int size = 10 * dpi / 72;
  for (int y = dpi * 3 / 4; y < height - dpi; y += size * 6 / 5) line(y);
}

bool HaveGhostscript() {
  static const bool have = Spawn({"gs", "--version"}, true) == 0;
  return have;
}

// The same page as a document of its own for Ghostscript: the text page as PostScript (Courier
// is Ghostscript's face for Courier New), the picture as a PDF of the picture alone.
std::string GhostscriptInput(const Chain& chain, bool picture, int dpi, int w, int h) {
  if (picture) {
    const std::string path = chain.root + "/gs-picture-" + std::to_string(dpi) + ".pdf";
    if (fs::exists(path)) return path;
    BITMAPINFO info;
    const std::vector<BYTE> bits = Picture(w, h, &info);
    info.bmiHeader.biXPelsPerMeter = info.bmiHeader.biYPelsPerMeter = static_cast<LONG>(dpi / 0.0254 + 0.5);
    HGLOBAL dib = GlobalAlloc(GMEM_FIXED, sizeof(BITMAPINFOHEADER) + bits.size());
    if (!dib) return "";
    BYTE* p = static_cast<BYTE*>(GlobalLock(dib));
    std::memcpy(p, &info.bmiHeader, sizeof(BITMAPINFOHEADER));
    std::memcpy(p + sizeof(BITMAPINFOHEADER), bits.data(), bits.size());
    GlobalUnlock(dib);
    const DWORD rc = pdf_SaveDIBToPDFW(winlayer::PathFromHost(path).c_str(), dib, nullptr, 0x200, 75);
    GlobalFree(dib);
    return rc == 0 ? path : "";
  }
  const std::string path = chain.root + "/gs-text-" + std::to_string(dpi) + ".ps";
  std::ofstream ps(path);
  const double pt = 72.0 / dpi;
  ps << "%!PS\n/Courier findfont 10 scalefont setfont\n";
  std::string line;
  for (const char16_t* c = kLine; *c; ++c) line += static_cast<char>(*c);
  ForEachLine(dpi, h, [&](int y) {
    // PostScript places the baseline; the application placed the top of the line.
    ps << dpi * 3 / 4 * pt << ' ' << (h - y) * pt - 8 << " moveto (" << line << ") show\n";
  });
  ps << "showpage\n";
  return ps ? path : "";
}

// Seconds Ghostscript takes for one page, as a whole process from the document to the PDF.
double GhostscriptSeconds(const Chain& chain, const std::string& input, bool colour, int dpi, int w, int h) {
  constexpr int kRounds = 3;
  const std::string out = chain.root + "/gs.pdf";
  const std::vector<std::string> args = {
      "gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER",
      std::string("-sDEVICE=") + (colour ? "pdfimage24" : "pdfimage8"), "-r" + std::to_string(dpi),
      "-dFIXEDMEDIA", "-dDEVICEWIDTHPOINTS=" + std::to_string(w * 72.0 / dpi),
      "-dDEVICEHEIGHTPOINTS=" + std::to_string(h * 72.0 / dpi), "-sOutputFile=" + out, input};
  std::vector<double> rounds;
  for (int i = 0; i < kRounds; ++i) {
    fs::remove(out);
    const auto t0 = Clock::now();
    if (Spawn(args, true) != 0) return 0;
    rounds.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return Median(rounds);
}

// Seconds Pagemint takes for the page as a whole process, from a bitmap file to the PDF (the
// writer benchmark's --convert, with the compression the chain's PDF was written with).
double PagemintProcessSeconds(const Chain& chain, HGLOBAL dib) {
  const SIZE_T size = GlobalSize(dib);
  const auto* packed = static_cast<const BYTE*>(GlobalLock(dib));
  if (!packed || size < sizeof(BITMAPINFOHEADER)) {
    if (packed) GlobalUnlock(dib);
    return 0;
  }
  BITMAPINFOHEADER header;
  std::memcpy(&header, packed, sizeof header);
  const DWORD colours = header.biClrUsed ? header.biClrUsed : header.biBitCount <= 8 ? 1u << header.biBitCount : 0;
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;
  file.bfSize = static_cast<DWORD>(sizeof file + size);
  file.bfOffBits = static_cast<DWORD>(sizeof file + header.biSize + colours * 4);
  const std::string bmp = chain.root + "/page.bmp";
  {
    std::ofstream out(bmp, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&file), sizeof file);
    out.write(reinterpret_cast<const char*>(packed), static_cast<std::streamsize>(size));
  }
  GlobalUnlock(dib);
  constexpr int kRounds = 5;
  const std::string out = chain.root + "/alone-process.pdf";
  std::vector<double> rounds;
  for (int i = 0; i < kRounds; ++i) {
    fs::remove(out);
    const auto t0 = Clock::now();
    if (Spawn({ProgramFolder() + "/bench_pagemint_writer", "--convert", bmp, out, std::to_string(0x200)}, true) != 0)
      return 0;
    rounds.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return Median(rounds);
}

// Processor seconds of the ended children of this process: the port monitors the spooler
// started for this process's jobs (each is reaped before its job leaves the queue).
double ChildCpuSeconds() {
  rusage use{};
  getrusage(RUSAGE_CHILDREN, &use);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(use.ru_utime) + seconds(use.ru_stime);
}

// One job of `pages` copies of the case's page, from CreateDCW to the job leaving the queue;
// adds the application's and the port's seconds, and the seconds of the drawing calls alone.
// False when the device context cannot be made.
bool PrintJob(const Chain& chain, HANDLE printer, int dpi, bool colour, const std::vector<BYTE>& bits,
              const BITMAPINFO& info, int w, int h, int pages, double* app, double* port,
              double* draw) {
  const auto t0 = Clock::now();
  HDC dc = CreatePrinterDC(chain, printer, dpi, colour);
  if (!dc) return false;
  DOCINFOW doc{sizeof(DOCINFOW), u"bench", nullptr, nullptr, 0};
  const int job = StartDocW(dc, &doc);
  for (int page = 0; page < pages; ++page) {
    StartPage(dc);
    const auto drawStart = Clock::now();
    if (!bits.empty()) {
      StretchDIBits(dc, 0, 0, w, h, 0, 0, w, h, bits.data(), &info, DIB_RGB_COLORS, SRCCOPY);
    } else {
      LOGFONTW font{};
      font.lfHeight = -(10 * dpi / 72);
      for (const char16_t* f = u"Courier New"; *f; ++f) font.lfFaceName[f - u"Courier New"] = *f;
      HGDIOBJ old = SelectObject(dc, CreateFontIndirectW(&font));
      ForEachLine(dpi, h, [&](int y) {
        TextOutW(dc, dpi * 3 / 4, y, kLine, static_cast<int>(std::size(kLine) - 1));
      });
      DeleteObject(SelectObject(dc, old));
    }
    *draw += std::chrono::duration<double>(Clock::now() - drawStart).count();
    EndPage(dc);
  }
  EndDoc(dc);
  DeleteDC(dc);
  const auto t1 = Clock::now();
  qvbench::WaitUntilJobLeaves(printer, static_cast<DWORD>(job));
  const auto t2 = Clock::now();
  *app += std::chrono::duration<double>(t1 - t0).count();
  *port += std::chrono::duration<double>(t2 - t1).count();
  return true;
}

void BM_Chain(benchmark::State& state, bool picture, int dpi, bool colour) {
  Chain& chain = SetUpChain();
  if (!chain.ready) {
    state.SkipWithError(chain.error.c_str());
    return;
  }
  HANDLE printer = nullptr;
  OpenPrinterW(chain.printer.data(), &printer, nullptr);
  double app = 0, port = 0, draw = 0;
  int w = 0, h = 0;
  {
    // The page's size, and the picture made before the clock runs.
    HDC dc = CreatePrinterDC(chain, printer, dpi, colour);
    if (dc) w = GetDeviceCaps(dc, HORZRES), h = GetDeviceCaps(dc, VERTRES), DeleteDC(dc);
  }
  BITMAPINFO info{};
  const std::vector<BYTE> bits = picture && w > 0 ? Picture(w, h, &info) : std::vector<BYTE>();
  std::u16string pdf;
  const double cpuBefore = ChildCpuSeconds();
  std::vector<double> jobTimes;  // each one-page job, whole
  for (auto _ : state) {
    const double before = app + port;
    if (!PrintJob(chain, printer, dpi, colour, bits, info, w, h, 1, &app, &port, &draw)) {
      state.SkipWithError("CreateDCW failed");
      break;
    }
    jobTimes.push_back(app + port - before);
  }
  // A page within a longer job: what a job of kPages pages costs beyond a one-page job, per
  // page, so that the job's own start and end (the device context, the port monitor's start,
  // the hand-over) are left out and the application and the monitor work side by side.
  constexpr int kPages = 6;
  double longApp = 0, longPort = 0;
  const int longJobs = static_cast<int>(state.iterations()) > 0 ? 3 : 0;
  const double cpuShort = ChildCpuSeconds() - cpuBefore;
  std::vector<double> longJobTimes;
  for (int i = 0; i < longJobs; ++i) {
    const double before = longApp + longPort;
    PrintJob(chain, printer, dpi, colour, bits, info, w, h, kPages, &longApp, &longPort, &draw);
    longJobTimes.push_back(longApp + longPort - before);
  }
  const double cpuLong = ChildCpuSeconds() - cpuBefore - cpuShort;
  ClosePrinter(printer);
  pdf = NewestPdf();

  // Pagemint alone on the page bitmap the chain made, in this process and as a program of its own.
  double alone = 0, aloneProcess = 0;
  HGLOBAL dib = pdf.empty() ? nullptr : pdf_LoadPDFIntoDIBW(pdf.c_str(), 0);
  if (dib) {
    const std::u16string out = winlayer::PathFromHost(chain.root + "/alone.pdf");
    constexpr int kRounds = 5;
    // A fresh one-page file each round, as the chain writes: saving to an existing file appends
    // a page to it, and each round would cost more than the one before.
    std::vector<double> rounds;
    for (int i = 0; i < kRounds; ++i) {
      DeleteFileW(out.c_str());
      const auto t0 = Clock::now();
      pdf_SaveDIBToPDFW(out.c_str(), dib, nullptr, 0x200, 75);
      rounds.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    alone = Median(rounds);
    aloneProcess = PagemintProcessSeconds(chain, dib);
    GlobalFree(dib);
  }
  const double iterations = static_cast<double>(state.iterations());
  const double chainPerPage = Median(jobTimes);
  state.counters["pages_per_s"] = chainPerPage > 0 ? 1.0 / chainPerPage : 0;
  state.counters["app_share"] = app / (app + port);
  state.counters["port_share"] = port / (app + port);
  // The drawing calls of a page (the engine and the graphics plug-in rendering it), over every
  // page printed, without the page's start, its hand-over to the spooler or the job's own costs.
  const double pagesDrawn = iterations + static_cast<double>(longJobs) * kPages;
  if (pagesDrawn > 0) state.counters["draw_ms"] = draw / pagesDrawn * 1000;
  const double pageInJob = longJobs > 0 ? (Median(longJobTimes) - chainPerPage) / (kPages - 1) : 0;
  if (pageInJob > 0) state.counters["page_in_job_ms"] = pageInJob * 1000;
  // The port monitor's own processor time for a page within a job, apart from its start and
  // end: unlike the elapsed figures it does not move with the application's side or the load.
  if (longJobs > 0) {
    const double portCpu = (cpuLong / longJobs - cpuShort / iterations) / (kPages - 1);
    if (portCpu > 0) state.counters["port_cpu_ms_per_page"] = portCpu * 1000;
  }
  // The application's part of it alone: what the drawing, the engine and the graphics plug-in
  // cost a page once the job has started.
  const double appInJob = longJobs > 0 ? (longApp / longJobs - app / iterations) / (kPages - 1) : 0;
  if (appInJob > 0) state.counters["page_in_job_app_ms"] = appInJob * 1000;
  if (alone > 0) {
    state.counters["pagemint_alone_pages_per_s"] = 1.0 / alone;
    state.counters["chain_to_pagemint"] = chainPerPage / alone;
    if (pageInJob > 0) state.counters["page_in_job_to_pagemint"] = pageInJob / alone;
  }
  // A one-page job against Pagemint as a program of its own: both then pay a process's start.
  if (aloneProcess > 0) {
    state.counters["pagemint_process_ms"] = aloneProcess * 1000;
    state.counters["chain_to_pagemint_process"] = chainPerPage / aloneProcess;
  }
  if (!HaveGhostscript()) {
    state.SetLabel("no Ghostscript (gs) on this machine: its comparison is left out");
    return;
  }
  const std::string input = w > 0 ? GhostscriptInput(chain, picture, dpi, w, h) : "";
  const double gs = input.empty() ? 0 : GhostscriptSeconds(chain, input, colour, dpi, w, h);
  if (gs > 0) {
    state.counters["gs_pages_per_s"] = 1.0 / gs;
    state.counters["chain_to_gs"] = chainPerPage / gs;
  } else {
    state.SetLabel("Ghostscript failed on the page");
  }
}

#define CHAIN_CASE(name, picture, dpi, colour) \
  BENCHMARK_CAPTURE(BM_Chain, name, picture, dpi, colour)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)

CHAIN_CASE(Text_300_Colour, false, 300, true);
CHAIN_CASE(Text_300_Mono, false, 300, false);
CHAIN_CASE(Text_600_Colour, false, 600, true);
CHAIN_CASE(Text_600_Mono, false, 600, false);
CHAIN_CASE(Photo_300_Colour, true, 300, true);
CHAIN_CASE(Photo_300_Mono, true, 300, false);
CHAIN_CASE(Photo_600_Colour, true, 600, true);
CHAIN_CASE(Photo_600_Mono, true, 600, false);

}  // namespace

BENCHMARK_MAIN();
