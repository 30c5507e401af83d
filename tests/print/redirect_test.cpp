// Redirect printing through the whole chain in real processes: the tools/ print command prints
// to the installed printer, whose settings redirect every page to two plain raster printers. The
// port monitor hands each page over as a metafile of its bitmap (with the copies' overlays a
// test asks for), Jobstarter, started by the printer's UI module, prints them on both printers,
// and the raster printers' pictures must show the page bitmaps of the PDF where they belong, in
// the order of the copies, each copy with its own overlay.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <pagemint.h>
#include <settings/lifecycle.h>
#include <settings/settings.h>
#include <win/layer.h>
#include <win/windows.h>
#include <winlayer/state_root_test.h>

#include "picture_files.h"
#include "raster_testing.h"
#include "processes.h"

extern char** environ;

namespace {

using namespace print_testing;

namespace fs = std::filesystem;
using namespace qvraster::testing;

constexpr const char16_t* kPrinter = u"Quorvane PDF";
const std::string kRasterA = "Raster A";
const std::string kRasterB = "Raster B";
constexpr int kCopies = 3;
constexpr const char* kOverlaysVariable = "QVPORTMON_FORWARD_OVERLAYS";
constexpr const char* kPrefixVariable = "QVPORTMON_FORWARD_PREFIX";

// A5 on the raster printer at its 300 dpi: the whole paper, and the page fitted into the area
// inside its 4.2 mm margins (1648 x 2380 from (50, 50)), keeping its aspect: the width decides.
constexpr int kPaperWidth = 1748;
constexpr int kPaperHeight = 2480;
constexpr double kLeft = 50, kTop = 50, kWidth = 1648, kHeight = 2338;

// Each copy's overlay: a black square of its own near the page's foot (fractions of the page),
// below every line of text.
constexpr double kMarkY = 0.86, kMarkSize = 0.05;
double MarkX(int copy) { return 0.2 + 0.2 * copy; }

// A grey picture, top row first.
struct Grey {
  int width = 0, height = 0;
  std::vector<int> pixels;
  int At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 255;
    return pixels[static_cast<std::size_t>(y) * width + x];
  }
};

Grey FromPng(const Picture& p) {
  Grey g{p.width, p.height, {}};
  g.pixels.resize(static_cast<std::size_t>(p.width) * p.height);
  for (std::size_t i = 0; i < g.pixels.size(); ++i) g.pixels[i] = (p.rgb[3 * i] + p.rgb[3 * i + 1] + p.rgb[3 * i + 2]) / 3;
  return g;
}

// A page bitmap as the PDF carries it (one bit or 24 bits a pixel).
Grey FromDib(HGLOBAL dib) {
  Grey g;
  const auto* bytes = static_cast<const BYTE*>(GlobalLock(dib));
  if (!bytes) return g;
  BITMAPINFOHEADER info;
  std::memcpy(&info, bytes, sizeof info);
  g.width = info.biWidth;
  g.height = std::abs(info.biHeight);
  const int bits = info.biBitCount;
  const DWORD colours = bits == 1 ? (info.biClrUsed ? info.biClrUsed : 2) : 0;
  const BYTE* palette = bytes + info.biSize;
  const BYTE* data = palette + 4 * colours;
  const std::size_t stride = (static_cast<std::size_t>(g.width) * bits + 31) / 32 * 4;
  g.pixels.resize(static_cast<std::size_t>(g.width) * g.height);
  for (int y = 0; y < g.height; ++y) {
    const BYTE* row = data + stride * (info.biHeight > 0 ? g.height - 1 - y : y);
    for (int x = 0; x < g.width; ++x) {
      const BYTE* p = bits == 1 ? palette + 4 * ((row[x / 8] >> (7 - x % 8)) & 1) : row + 3 * x;
      g.pixels[static_cast<std::size_t>(y) * g.width + x] = (p[0] + p[1] + p[2]) / 3;
    }
  }
  GlobalUnlock(dib);
  return g;
}

// How far a printed picture is from a page bitmap stretched over the page's place: the mean
// grey difference of 24-pixel cells, leaving out the band of the overlays, so that a pixel or two
// of rounding between the two stretches does not count.
double Distance(const Grey& printed, const Grey& page) {
  constexpr int kCell = 24;
  double total = 0;
  int cells = 0;
  for (int cy = 0; cy + kCell <= kHeight; cy += kCell) {
    const double fy = (cy + kCell / 2.0) / kHeight;
    if (fy > kMarkY - 0.02 && fy < kMarkY + kMarkSize + 0.02) continue;
    for (int cx = 0; cx + kCell <= kWidth; cx += kCell) {
      long got = 0, want = 0;
      for (int y = cy; y < cy + kCell; ++y)
        for (int x = cx; x < cx + kCell; ++x) {
          got += printed.At(static_cast<int>(kLeft) + x, static_cast<int>(kTop) + y);
          want += page.At(static_cast<int>(x * page.width / kWidth), static_cast<int>(y * page.height / kHeight));
        }
      total += std::abs(got - want) / double(kCell * kCell);
      ++cells;
    }
  }
  return total / cells;
}

// A page against its own bitmap stays well under the first; against another page, whose lines
// differ by a few, well over the second.
constexpr double kSamePage = 1.0, kOtherPage = 1.8;

bool DarkSpot(const Grey& g, double fx, double fy) {
  const int x = static_cast<int>(kLeft + fx * kWidth), y = static_cast<int>(kTop + fy * kHeight);
  long sum = 0;
  for (int yy = y - 5; yy <= y + 5; ++yy)
    for (int xx = x - 5; xx <= x + 5; ++xx) sum += g.At(xx, yy);
  return sum / 121 < 96;
}

class RedirectPrint : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    ASSERT_EQ(Wait(Spawn({Bin("qvprinter"), "install"}, Root() + "/install.log")), 0) << ReadAll(Root() + "/install.log");
    ASSERT_EQ(InstallRasterPrinter(kRasterA), 0u);
    ASSERT_EQ(InstallRasterPrinter(kRasterB), 0u);
    std::u16string name = kPrinter;
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer_, nullptr));
    ASSERT_TRUE(LoadPrinterDevMode(printer_, record_.get(), FALSE));
    QuorvaneDEVMODE* dm = record_.get();
    ASSERT_TRUE(REG_SetPostPrintOpenOutputFolder(dm, FALSE));
    ASSERT_TRUE(REG_SetPostPrintViewInDefaultViewer(dm, FALSE));
    DEVMODE_SetRedirectPrintingEnabled(dm);
    ASSERT_TRUE(REG_SetRedirectPromptTheUser(dm, FALSE));
    ASSERT_TRUE(REG_SetRedirectPrinterCount(dm, 2));
    ASSERT_TRUE(REG_SetRedirectPrinter(dm, winlayer::FromUtf8(kRasterA).c_str(), 0));
    ASSERT_TRUE(REG_SetRedirectPrinter(dm, winlayer::FromUtf8(kRasterB).c_str(), 1));
    ASSERT_TRUE(REG_SetRedirectPrintingScalingMode(dm, 0));
    ASSERT_TRUE(REG_SetRedirectEnableRedirectPrintingLog(dm, TRUE));
    ASSERT_TRUE(REG_SetRedirectPrintingLogFile(dm, winlayer::PathFromHost(LogFile()).c_str()));
  }
  void TearDown() override {
    unsetenv(kOverlaysVariable);
    unsetenv(kPrefixVariable);
    if (printer_) ClosePrinter(printer_);
    StateRootTest::TearDown();
  }

  std::string LogFile() const { return Root() + "/redirect.log"; }

  // Each copy's overlay as a metafile over the A5 page, handed to the port monitor.
  void AskForOverlays() {
    std::string list;
    for (int k = 0; k < kCopies; ++k) {
      const RECT frame{0, 0, 14800, 21000};
      HDC dc = CreateEnhMetaFileW(nullptr, nullptr, &frame, nullptr);
      const double dpi = GetDeviceCaps(dc, LOGPIXELSX), w = 148.0 / 25.4 * dpi, h = 210.0 / 25.4 * dpi;
      const RECT mark{static_cast<LONG>(MarkX(k) * w), static_cast<LONG>(kMarkY * h),
                      static_cast<LONG>((MarkX(k) + kMarkSize) * w), static_cast<LONG>((kMarkY + kMarkSize) * h)};
      HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
      FillRect(dc, &mark, black);
      DeleteObject(black);
      const std::string file = Root() + "/above" + std::to_string(k) + ".emf";
      HENHMETAFILE emf = CloseEnhMetaFile(dc);
      std::string bytes(GetEnhMetaFileBits(emf, 0, nullptr), '\0');
      GetEnhMetaFileBits(emf, static_cast<UINT>(bytes.size()), reinterpret_cast<BYTE*>(bytes.data()));
      DeleteEnhMetaFile(emf);
      std::ofstream(file, std::ios::binary) << bytes;
      if (k) list += ";";
      list += winlayer::ToUtf8(winlayer::PathFromHost(file));
    }
    setenv(kOverlaysVariable, list.c_str(), 1);
  }

  // Saves the settings, prints the pages (each a different number of lines) with the tools/
  // command and gives the page bitmaps of the PDF it made.
  std::vector<Grey> Print(int pages) {
    SaveDevMode(printer_, record_.get(), TRUE, TRUE);
    document_ = Root() + "/pages.txt";
    {
      std::ofstream out(document_);
      for (int page = 1; page <= pages; ++page) {
        for (int line = 0; line < 3 + 4 * (page - 1) % 13; ++line) out << "Page " << page << " line " << line << "\n";
        if (page < pages) out << "\f";
      }
    }
    const std::string said = Root() + "/print.log";
    EXPECT_EQ(Wait(Spawn({Bin("qvprint"), "--printer", "Quorvane PDF", "--mono", "--dpi", "100", "--paper", "a5",
                          "--size", "20", document_},
                         said)),
              0)
        << ReadAll(said);
    const std::string out = ReadAll(said);
    const std::size_t at = out.find("PDF: ");
    std::vector<Grey> bitmaps;
    if (at == std::string::npos) {
      ADD_FAILURE() << out;
      return bitmaps;
    }
    const std::u16string pdf = winlayer::FromUtf8(out.substr(at + 5, out.find('\n', at) - at - 5));
    EXPECT_EQ(GetNumberOfPagesInPDFFileW(pdf.c_str()), pages);
    for (int page = 0; page < pages; ++page) {
      HGLOBAL dib = pdf_LoadPDFIntoDIBW(pdf.c_str(), static_cast<DWORD>(page));
      if (!dib) {
        ADD_FAILURE() << "no bitmap of page " << page + 1;
        continue;
      }
      bitmaps.push_back(FromDib(dib));
      GlobalFree(dib);
    }
    return bitmaps;
  }

  // The printer's pictures by job, in the order printed.
  static std::map<int, std::vector<std::string>> Pictures(const std::string& printer) {
    std::map<int, std::vector<std::string>> out;
    for (const auto& entry : fs::directory_iterator(RasterFolder(printer))) {
      const std::string name = entry.path().filename().string();
      if (name.size() != 15 || name.substr(11) != ".png") continue;
      out[std::stoi(name.substr(0, 6))].push_back(entry.path().string());
    }
    for (auto& [job, files] : out) std::sort(files.begin(), files.end());
    return out;
  }

  // The redirect log's texts, each line checked for its time stamp and CR LF; waits a bounded
  // while for Jobstarter to finish.
  std::vector<std::string> LogTexts() {
    for (int i = 0; i < 6000 && ReadAll(LogFile()).find("---------------------------") == std::string::npos; ++i)
      Sleep(10);
    const std::string log = ReadAll(LogFile());
    const std::regex stamp(R"(^\[\d\d/\d\d/\d{4} \d\d:\d\d:\d\d\] .*\r$)");
    std::istringstream lines(log);
    std::vector<std::string> texts;
    for (std::string line; std::getline(lines, line);) {
      EXPECT_TRUE(std::regex_match(line, stamp)) << line;
      if (line.size() > 23) texts.push_back(line.substr(22, line.size() - 23));
    }
    return texts;
  }

  // The picture is page `page` (from 1) of the bitmaps, placed as it should be, with the overlay
  // of copy `copy` and no other's.
  static void ExpectPage(const std::string& file, const std::vector<Grey>& bitmaps, int page, int copy) {
    SCOPED_TRACE(file + ": page " + std::to_string(page) + ", copy " + std::to_string(copy));
    const Grey printed = FromPng(ReadPng(file));
    ASSERT_EQ(printed.width, kPaperWidth);
    ASSERT_EQ(printed.height, kPaperHeight);
    for (std::size_t other = 0; other < bitmaps.size(); ++other) {
      const double d = Distance(printed, bitmaps[other]);
      if (static_cast<int>(other) + 1 == page)
        EXPECT_LT(d, kSamePage) << "against its own page";
      else
        EXPECT_GT(d, kOtherPage) << "against page " << other + 1;
    }
    for (int k = 0; k < kCopies; ++k)
      EXPECT_EQ(DarkSpot(printed, MarkX(k) + kMarkSize / 2, kMarkY + kMarkSize / 2), k == copy) << "overlay " << k;
    // Nothing outside the page's place.
    long margin = 0;
    for (int y = 0; y < kPaperHeight; ++y)
      for (int x = 0; x < 40; ++x) margin += printed.At(x, y) < 128;
    EXPECT_EQ(margin, 0);
  }

  std::vector<std::string> Expected(int copies, int collate, int pages, int endings) const {
    std::vector<std::string> lines{"Redirect printing started.",
                                   // The print command names the document by its file's name.
                                   "Document Name = " + fs::path(document_).filename().string(),
                                   "Redirect Printers Count = 2",
                                   "Number of copies = " + std::to_string(copies),
                                   "Collate = " + std::to_string(collate),
                                   "Scaling mode = 0",
                                   "Print as Bitmap = 0",
                                   "Redirect Printer Names:",
                                   "\t" + kRasterA,
                                   "\t" + kRasterB};
    for (int page = 1; page <= pages; ++page) lines.push_back("Printing page: " + std::to_string(page));
    for (int printer = 0; printer < 2; ++printer)
      for (int copy = 0; copy < endings; ++copy)
        lines.push_back("Printing successfully finished (copy: " + std::to_string(copy) + ").");
    lines.push_back("Redirect printing finished.");
    lines.push_back("---------------------------");
    return lines;
  }

  HANDLE printer_ = nullptr;
  std::unique_ptr<QuorvaneDEVMODE> record_ = std::make_unique<QuorvaneDEVMODE>();
  std::string document_;
};

// Collated, each printer prints the document once per copy; not collated, each page three times
// in a row in one document. Every copy carries its own overlay.
TEST_F(RedirectPrint, ThreePagesThreeCopiesCollatedAndNotReachBothRasterPrinters) {
  AskForOverlays();
  ASSERT_TRUE(REG_SetRedirectUseNumberOfCopies(record_.get(), TRUE));
  ASSERT_TRUE(REG_SetRedirectNumberOfCopies(record_.get(), kCopies));
  int jobsBefore = 0;
  for (int collate : {1, 0}) {
    SCOPED_TRACE(collate ? "collated" : "not collated");
    fs::remove(LogFile());
    ASSERT_TRUE(REG_SetRedirectCollatePages(record_.get(), collate));
    const std::vector<Grey> bitmaps = Print(3);
    ASSERT_EQ(bitmaps.size(), 3u);
    EXPECT_EQ(LogTexts(), Expected(kCopies, collate, 3, collate ? kCopies : 1));
    const int jobs = collate ? kCopies : 1;
    for (const std::string& printer : {kRasterA, kRasterB}) {
      SCOPED_TRACE(printer);
      ASSERT_TRUE(WaitForLogLines(printer, collate ? " end 3 pages" : " end 9 pages", jobs)) << RasterLog(printer);
      auto all = Pictures(printer);
      ASSERT_EQ(static_cast<int>(all.size()), jobsBefore + jobs);
      std::vector<std::vector<std::string>> mine;
      for (auto it = std::next(all.begin(), jobsBefore); it != all.end(); ++it) mine.push_back(it->second);
      for (int job = 0; job < jobs; ++job) {
        ASSERT_EQ(mine[job].size(), collate ? 3u : 9u);
        for (std::size_t i = 0; i < mine[job].size(); ++i) {
          if (collate)
            ExpectPage(mine[job][i], bitmaps, static_cast<int>(i) + 1, job);
          else
            ExpectPage(mine[job][i], bitmaps, static_cast<int>(i) / 3 + 1, static_cast<int>(i) % 3);
        }
      }
    }
    jobsBefore += jobs;
  }
}

// The port monitor writes each page behind the 24-byte prefix here, which the reader skips.
TEST_F(RedirectPrint, FourPagesASheetWithSevenPagesGiveTwoSheetsOnEachPrinter) {
  setenv(kPrefixVariable, "1", 1);
  DEVMODE_SetNUpPagesPerSheet(record_.get(), 4);
  ASSERT_TRUE(REG_SetRedirectCollatePages(record_.get(), FALSE));
  ASSERT_EQ(Print(7).size(), 7u);
  EXPECT_EQ(LogTexts(), Expected(1, 0, 7, 1));
  for (const std::string& printer : {kRasterA, kRasterB}) {
    SCOPED_TRACE(printer);
    ASSERT_TRUE(WaitForLogLines(printer, " end 2 pages", 1)) << RasterLog(printer);
    const auto jobs = Pictures(printer);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs.begin()->second.size(), 2u);
  }
}

// The job's image watermark, a red 480 x 320 picture centred on the page, shows at its place and
// at its own size on both raster printers: the pages as the port monitor hands them over cover
// only what their text inks. A bitmap file is read directly; PNG and JPEG files through the
// codec libraries that the installed printer's own settings name, found in its driver folder
// with nothing set by hand.
TEST_F(RedirectPrint, AWatermarkShowsUnderThePagesAtItsPlaceAndSize) {
  using namespace redirect_testing;
  constexpr LONG w = 480, h = 320;
  const std::string bmp = Root() + "/mark.bmp", png = Root() + "/mark.png", jpg = Root() + "/mark.jpg";
  std::ofstream(bmp, std::ios::binary) << BmpFile(w, h, BmpForm::kInfo, Solid(255, 0, 0));
  ASSERT_TRUE(WritePng(png, w, h, Solid(255, 0, 0)));
  ASSERT_TRUE(WriteJpeg(winlayer::PathFromHost(jpg), w, h, Solid(255, 0, 0)));
  ASSERT_EQ(unsetenv(WINLAYER_DLL_PATH_VARIABLE), 0);
  QuorvaneDEVMODE* dm = record_.get();
  DEVMODE_SetImageWatermarkEnabled(dm);
  DEVMODE_SetWatermarkBrightnessPortrait(dm, 0);
  DEVMODE_SetWatermarkPosition(dm, 4, TRUE);  // centred
  int run = 0;
  for (const std::string& mark : {bmp, png, jpg}) {
    SCOPED_TRACE(mark);
    ++run;
    DEVMODE_SetWatermarkFilePortrait(dm, winlayer::PathFromHost(mark).c_str());
    ASSERT_EQ(Print(1).size(), 1u);
    for (const std::string& printer : {kRasterA, kRasterB}) {
      SCOPED_TRACE(printer);
      ASSERT_TRUE(WaitForLogLines(printer, " end 1 pages", run)) << RasterLog(printer);
      const Picture p = ReadPng(Pictures(printer).rbegin()->second.at(0));
      ASSERT_EQ(p.width, kPaperWidth);
      int left = p.width, top = p.height, right = -1, bottom = -1;
      for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
          const unsigned char* c = &p.rgb[(static_cast<std::size_t>(y) * p.width + x) * 3];
          if (c[0] < 200 || c[1] > 80 || c[2] > 80) continue;
          left = std::min(left, x), top = std::min(top, y), right = std::max(right, x), bottom = std::max(bottom, y);
        }
      // Centred in the page's place, 1648 x 2338 from (50, 50).
      const int wantLeft = static_cast<int>(kLeft) + (static_cast<int>(kWidth) - w) / 2;
      const int wantTop = static_cast<int>(kTop) + (static_cast<int>(kHeight) - h) / 2;
      EXPECT_EQ(left, wantLeft);
      EXPECT_EQ(top, wantTop);
      EXPECT_EQ(right, wantLeft + w - 1);
      EXPECT_EQ(bottom, wantTop + h - 1);
    }
  }
  const std::string log = ReadAll(LogFile());
  std::size_t added = 0;
  for (std::size_t at = 0; (at = log.find("Watermark added successfully (copy: 0).", at)) != std::string::npos; ++at)
    ++added;
  EXPECT_EQ(added, 6u) << "each picture on both printers: " << log;
}

}  // namespace
