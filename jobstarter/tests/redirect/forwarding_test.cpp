// Redirect printing through real processes: the page keys and EMFs as the port monitor writes
// them, Jobstarter forwarding them to two plain raster printers, whose ports write each printed
// page as a PNG. The pictures are checked for where the page and each copy's overlay land, in
// the order the copies are printed, and the redirect log for its lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <win/layer.h>
#include <win/windows.h>
#include <winlayer/state_root_test.h>
#include <winlayer/test_fonts.h>

#include <settings/settings.h>

#include "fonts.h"
#include "handover.h"
#include "raster_testing.h"
#include "nup.h"
#include "page_metafile.h"
#include "picture_files.h"
#include "redirect.h"

namespace {

// A6, as the raster printer's data file numbers it.
constexpr SHORT kPaperA6 = 70;

using namespace qvraster::testing;

constexpr const char16_t* kPrinter = u"Office Printer";
constexpr DWORD kP = 34;
const std::string kPrinterA = "Raster A";
const std::string kPrinterB = "Raster B";

// The forwarded pages: A6 at 300 dpi, each with a black square of its own.
constexpr LONG kPageWidth = 1240;
constexpr LONG kPageHeight = 1748;
constexpr LONG kSquare = 120;
POINT SquareOf(int page) { return {100 + 160 * (page - 1), 200}; }
// Each copy's overlay: a smaller mark of its own, lower on the page (fractions of the page).
constexpr double kMarkY = 0.8;
double MarkX(int copy) { return 0.2 + 0.2 * copy; }
constexpr double kMarkSize = 0.05;

std::u16string U16(const std::string& s) { return winlayer::FromUtf8(s); }

void SetText(const std::u16string& path, const char16_t* name, const std::u16string& value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
  RegCloseKey(key);
}
void SetDword(const std::u16string& path, const char16_t* name, DWORD value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
  RegCloseKey(key);
}
void SetBinary(const std::u16string& path, const char16_t* name, const void* data, DWORD size) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(key, name, 0, REG_BINARY, static_cast<const BYTE*>(data), size);
  RegCloseKey(key);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Bits(HENHMETAFILE emf) {
  std::string out(GetEnhMetaFileBits(emf, 0, nullptr), '\0');
  GetEnhMetaFileBits(emf, static_cast<UINT>(out.size()), reinterpret_cast<BYTE*>(out.data()));
  DeleteEnhMetaFile(emf);
  return out;
}

// A forwarded page: A6 at 300 dpi, white with the given black rectangles (page pixels from the
// top-left corner), recorded as the port monitor records the pages it hands over.
std::string MonitorPage(const std::vector<RECT>& black) {
  const LONG stride = (kPageWidth * 3 + 3) / 4 * 4;
  BITMAPINFOHEADER info{sizeof(BITMAPINFOHEADER), kPageWidth, kPageHeight, 1, 24, BI_RGB, 0, 11811, 11811, 0, 0};
  const std::size_t bytes = sizeof info + static_cast<std::size_t>(stride) * kPageHeight;
  HGLOBAL dib = GlobalAlloc(GMEM_MOVEABLE, bytes);
  auto* p = static_cast<BYTE*>(GlobalLock(dib));
  std::memcpy(p, &info, sizeof info);
  BYTE* rows = p + sizeof info;
  std::memset(rows, 0xFF, bytes - sizeof info);
  for (const RECT& r : black)
    for (LONG y = r.top; y < r.bottom; ++y)
      std::memset(rows + static_cast<std::size_t>(kPageHeight - 1 - y) * stride + r.left * 3, 0,
                  static_cast<std::size_t>(r.right - r.left) * 3);
  GlobalUnlock(dib);
  std::string emf = qvportmon::PageMetafile(dib);
  GlobalFree(dib);
  return emf;
}

// Page `page`'s own black square.
std::string PageEmf(int page) {
  const POINT at = SquareOf(page);
  return MonitorPage({RECT{at.x, at.y, at.x + kSquare, at.y + kSquare}});
}

// An overlay drawn with GDI calls over the page's frame.
std::string OverlayEmf(int copy) {
  const RECT frame{0, 0, 10500, 14800};  // A6 in hundredths of a millimetre
  HDC dc = CreateEnhMetaFileW(nullptr, nullptr, &frame, nullptr);
  const int dpi = GetDeviceCaps(dc, LOGPIXELSX);
  const double w = 105.0 / 25.4 * dpi, h = 148.0 / 25.4 * dpi;
  const RECT mark{static_cast<LONG>(MarkX(copy) * w), static_cast<LONG>(kMarkY * h),
                  static_cast<LONG>((MarkX(copy) + kMarkSize) * w), static_cast<LONG>((kMarkY + kMarkSize) * h)};
  HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
  FillRect(dc, &mark, black);
  DeleteObject(black);
  return Bits(CloseEnhMetaFile(dc));
}

// Where a forwarded page lands in the printed picture (pixels of the whole paper).
struct Placement {
  double x, y, width, height;
};

class Forwarding : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    ASSERT_EQ(InstallRasterPrinter(kPrinterA), 0u);
    ASSERT_EQ(InstallRasterPrinter(kPrinterB), 0u);
  }

  static std::u16string Settings() {
    return u"SOFTWARE\\Quorvane Software LLC\\" + std::u16string(kPrinter) + u"\\Redirect Printing Settings";
  }
  std::string LogFile() const { return Root() + "/redirect.log"; }

  // What WriteJob writes besides the pages.
  bool overlays_ = true;
  bool underlays_ = false;
  std::u16string logSetting_ = u"Yes";

  // The job's image watermark: the picture at `file` (a host path), unchanged, at stored position
  // `position`; the codec libraries by their bare names.
  static void SetWatermark(QuorvaneDEVMODE& dm, const std::string& file, DWORD position) {
    DEVMODE_SetImageWatermarkEnabled(&dm);
    DEVMODE_SetWatermarkFilePortrait(&dm, winlayer::PathFromHost(file).c_str());
    DEVMODE_SetWatermarkBrightnessPortrait(&dm, 0);
    DEVMODE_SetWatermarkPosition(&dm, position, TRUE);
    const std::u16string jpeg = u"Jfifops.dll", tiff = u"Tagops.dll";
    std::copy(jpeg.begin(), jpeg.end(), dm.JPEGDLLName);
    std::copy(tiff.begin(), tiff.end(), dm.TIFFDLLName);
  }

  // Runs the job written last with "Print as Bitmap" as given; the last picture printed on
  // printer A, its `run`th job.
  Picture PrintOnA(DWORD printAsBitmap, int run, int pages = 1) {
    SetDword(jobstarter::ForwardingKeyPath(kPrinter, kP, 0), u"Print as Bitmap", printAsBitmap);
    RunJobstarter();
    EXPECT_TRUE(WaitForLogLines(kPrinterA, " end " + std::to_string(pages) + " pages", run)) << RasterLog(kPrinterA);
    const auto jobs = Pictures(kPrinterA);
    if (jobs.empty()) return {};
    return ReadPng(jobs.rbegin()->second.back());
  }

  // The keys and files of a whole job, as the port monitor leaves them once it is done.
  void WriteJob(DWORD copies, DWORD collate, DWORD scaling, int pages, const std::vector<std::string>& printers,
                int pagesPerSheet = 0, const std::function<std::string(int)>& pageEmf = PageEmf,
                const std::function<void(QuorvaneDEVMODE&)>& adjust = nullptr) {
    SetDword(Settings(), u"Printer count", static_cast<DWORD>(printers.size()));
    for (std::size_t i = 0; i < printers.size(); ++i)
      SetText(Settings(), (u"Printer " + jobstarter::Decimal(static_cast<DWORD>(i + 1))).c_str(), U16(printers[i]));
    SetDword(Settings(), u"Redirect Printing Scaling Mode", scaling);
    SetText(Settings(), u"Enable Redirect Printing Log", logSetting_);
    SetText(Settings(), u"Redirect Printing Log File", winlayer::PathFromHost(LogFile()));

    QuorvaneDEVMODE dm{};
    dm.dmPublic.dmSize = sizeof(DEVMODEW);
    dm.dmPublic.dmDriverExtra = static_cast<WORD>(sizeof(QuorvaneDEVMODE) - sizeof(DEVMODEW));
    dm.dmPublic.dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_PRINTQUALITY;
    dm.dmPublic.dmOrientation = DMORIENT_PORTRAIT;
    dm.dmPublic.dmPaperSize = kPaperA6;
    dm.dmPublic.dmPaperWidth = 1050;
    dm.dmPublic.dmPaperLength = 1480;
    dm.dmPublic.dmPrintQuality = dm.dmPublic.dmYResolution = 300;
    DEVMODE_SetNUpPagesPerSheet(&dm, static_cast<DWORD>(pagesPerSheet));
    if (adjust) adjust(dm);
    for (int page = 1; page <= pages; ++page) {
      const std::u16string key = jobstarter::ForwardingKeyPath(kPrinter, kP, static_cast<DWORD>(page));
      const std::string file = Root() + "/page" + std::to_string(page) + ".emf";
      const std::string emf = pageEmf(page);
      WriteFile(file, emf);
      SetText(key, u"Forwarding", winlayer::PathFromHost(file));
      SetDword(key, u"Size", static_cast<DWORD>(emf.size()));
      if (underlays_) {
        // Drawn nowhere: a black block over the whole page would hide everything.
        const std::string under = Root() + "/under" + std::to_string(page) + ".emf";
        WriteFile(under, MonitorPage({RECT{0, 0, kPageWidth, kPageHeight}}));
        SetText(key, u"Forwarding Under", winlayer::PathFromHost(under));
      }
      for (DWORD k = 0; k < copies && overlays_; ++k) {
        const std::string overlay = Root() + "/over" + std::to_string(page) + "_" + std::to_string(k) + ".emf";
        WriteFile(overlay, OverlayEmf(static_cast<int>(k)));
        SetText(key, (u"Forwarding Above " + jobstarter::Decimal(k)).c_str(), winlayer::PathFromHost(overlay));
      }
      SetDword(key, u"DevModeSize", sizeof dm);
      SetBinary(key, u"DevMode", &dm, sizeof dm);
      SetText(key, u"Ready", u"YES");
    }
    const std::u16string control = jobstarter::ForwardingKeyPath(kPrinter, kP, 0);
    SetText(control, u"DOCUMENT NAME", u"Forwarded report");
    SetText(control, u"REDIRECT INFO REGISTRY PATH", std::u16string(kPrinter) + u"\\Redirect Printing Settings");
    SetDword(control, u"Number of copies", copies);
    SetDword(control, u"Collate", collate);
    SetDword(control, u"PAGENUMBER", static_cast<DWORD>(pages));
    SetText(control, u"Ready", u"YES");
    const std::u16string post = jobstarter::HandoverKeyPath(kPrinter, u"PostPrint_TMP", kP);
    SetText(post, u"Job Status", u"Job Finished");
  }

  // Runs Jobstarter for the job to its end, its clock a hundred times faster.
  void RunJobstarter() {
    std::u16string env;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      if (entry.rfind(winlayer::kTimeScaleVariable, 0) == 0) continue;
      env += U16(entry) + u'\0';
    }
    env += U16(std::string(winlayer::kTimeScaleVariable) + "=100") + u'\0';
    env += u'\0';
    std::u16string line = u"\"" + U16(winlayer::testing::ProgramFolder() + "/Jobstarter") + u"\" 12,34,0," + kPrinter;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT, env.data(),
                               nullptr, &si, &pi));
    CloseHandle(pi.hThread);
    ASSERT_EQ(WaitForSingleObject(pi.hProcess, 200000), WAIT_OBJECT_0);
    CloseHandle(pi.hProcess);
  }

  std::string RedirectLog() const {
    std::ifstream in(LogFile());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // The printer's pictures by job, in the order printed.
  static std::map<int, std::vector<std::string>> Pictures(const std::string& printer) {
    std::map<int, std::vector<std::string>> out;
    for (const auto& entry : std::filesystem::directory_iterator(RasterFolder(printer))) {
      const std::string name = entry.path().filename().string();
      if (name.size() != 15 || name.substr(11) != ".png") continue;
      out[std::stoi(name.substr(0, 6))].push_back(entry.path().string());
    }
    for (auto& [job, files] : out) std::sort(files.begin(), files.end());
    return out;
  }

  // The picture holds page `page` at `at`, with copy `copy`'s overlay mark and no other's.
  static void ExpectPage(const std::string& file, int page, int copy, int copies, const Placement& at) {
    SCOPED_TRACE(file + ": page " + std::to_string(page) + ", copy " + std::to_string(copy));
    const Picture p = ReadPng(file);
    ASSERT_EQ(p.width, kPageWidth);
    ASSERT_EQ(p.height, kPageHeight);
    auto where = [&](double fx, double fy) {
      return POINT{static_cast<LONG>(at.x + fx * at.width), static_cast<LONG>(at.y + fy * at.height)};
    };
    for (int other = 1; other <= 7; ++other) {
      const POINT s = SquareOf(other);
      const POINT c = where((s.x + kSquare / 2.0) / kPageWidth, (s.y + kSquare / 2.0) / kPageHeight);
      EXPECT_EQ(p.Dark(c.x, c.y), other == page) << "square of page " << other;
    }
    // The square's corners, a few pixels in and out: the page is placed and scaled as it should be.
    const POINT s = SquareOf(page);
    const POINT in = where((s.x + 4.0) / kPageWidth, (s.y + 4.0) / kPageHeight);
    const POINT out = where((s.x - 4.0) / kPageWidth, (s.y - 4.0) / kPageHeight);
    const POINT inEnd = where((s.x + kSquare - 4.0) / kPageWidth, (s.y + kSquare - 4.0) / kPageHeight);
    const POINT outEnd = where((s.x + kSquare + 4.0) / kPageWidth, (s.y + kSquare + 4.0) / kPageHeight);
    EXPECT_TRUE(p.Dark(in.x, in.y));
    EXPECT_FALSE(p.Dark(out.x, out.y));
    EXPECT_TRUE(p.Dark(inEnd.x, inEnd.y));
    EXPECT_FALSE(p.Dark(outEnd.x, outEnd.y));
    for (int k = 0; k < copies; ++k) {
      const POINT m = where(MarkX(k) + kMarkSize / 2, kMarkY + kMarkSize / 2);
      EXPECT_EQ(p.Dark(m.x, m.y), k == copy) << "overlay of copy " << k;
    }
  }
};

// A6 pages on the printer's A6 paper with 4.2 mm margins: in the printable area (scaling 0) the
// page is shrunk to its width, keeping its aspect; on the whole paper (scaling 1) it fits as it is.
const Placement kPrintable{50, 50, 1140, 1607};
const Placement kWholePaper{0, 0, 1240, 1748};

TEST_F(Forwarding, ThreeCopiesCollatedGoToEachPrinterAsThreeDocumentsEachCopyWithItsOverlay) {
  WriteJob(3, 1, 0, 3, {kPrinterA, kPrinterB});
  RunJobstarter();
  for (const std::string& printer : {kPrinterA, kPrinterB}) {
    SCOPED_TRACE(printer);
    ASSERT_TRUE(WaitForLogLines(printer, " end 3 pages", 3)) << RasterLog(printer);
    const auto jobs = Pictures(printer);
    ASSERT_EQ(jobs.size(), 3u);
    int copy = 0;
    for (const auto& [job, files] : jobs) {
      ASSERT_EQ(files.size(), 3u);
      for (int page = 1; page <= 3; ++page) ExpectPage(files[page - 1], page, copy, 3, kPrintable);
      ++copy;
    }
    // Each page's settings reach the printer before it is printed.
    EXPECT_EQ(CountLines(RasterLog(printer), "reset paper=70 1050x1480 orientation=1 dpi=300x300"), 9) << RasterLog(printer);
  }
  const std::string log = RedirectLog();
  const std::regex stamp(R"(^\[\d\d/\d\d/\d{4} \d\d:\d\d:\d\d\] )");
  std::istringstream lines(log);
  std::vector<std::string> texts;
  for (std::string line; std::getline(lines, line);) {
    ASSERT_TRUE(std::regex_search(line, stamp)) << line;
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.back(), '\r');
    texts.push_back(line.substr(22, line.size() - 23));
  }
  const std::vector<std::string> expected{
      "Redirect printing started.", "Document Name = Forwarded report", "Redirect Printers Count = 2",
      "Number of copies = 3",       "Collate = 1",                      "Scaling mode = 0",
      "Print as Bitmap = 0",        "Redirect Printer Names:",          "\tRaster A",
      "\tRaster B",                 "Printing page: 1",                 "Printing page: 2",
      "Printing page: 3",           "Printing successfully finished (copy: 0).",
      "Printing successfully finished (copy: 1).", "Printing successfully finished (copy: 2).",
      "Printing successfully finished (copy: 0).", "Printing successfully finished (copy: 1).",
      "Printing successfully finished (copy: 2).", "Redirect printing finished.",
      "---------------------------"};
  EXPECT_EQ(texts, expected) << log;
  // The pages' keys and files are gone.
  EXPECT_FALSE(std::filesystem::exists(Root() + "/page1.emf"));
  EXPECT_FALSE(std::filesystem::exists(Root() + "/over3_2.emf"));
}

TEST_F(Forwarding, ThreeCopiesNotCollatedPrintEachPageThreeTimesInOneDocumentOnTheWholePaper) {
  WriteJob(3, 0, 1, 3, {kPrinterA, kPrinterB});
  RunJobstarter();
  for (const std::string& printer : {kPrinterA, kPrinterB}) {
    SCOPED_TRACE(printer);
    ASSERT_TRUE(WaitForLogLines(printer, " end 9 pages", 1)) << RasterLog(printer);
    const auto jobs = Pictures(printer);
    ASSERT_EQ(jobs.size(), 1u);
    const auto& files = jobs.begin()->second;
    ASSERT_EQ(files.size(), 9u);
    for (int i = 0; i < 9; ++i) ExpectPage(files[i], i / 3 + 1, i % 3, 3, kWholePaper);
  }
}

// Failures of one copy or printer are logged and leave the others printing.
TEST_F(Forwarding, InjectedFailuresAreLoggedAndTheOtherCopiesAndPrintersGoOn) {
  InjectFailure(U16(kPrinterA), u"EndDoc", 1);     // copy 0's end of document
  InjectFailure(U16(kPrinterB), u"StartPage", 2);  // copy 1's first page
  WriteJob(3, 1, 0, 3, {kPrinterA, kPrinterB, "Missing Printer", "office printer"});
  RunJobstarter();
  const std::string log = RedirectLog();
  EXPECT_NE(log.find("Cannot access the printer: Error 1801"), std::string::npos) << log;
  EXPECT_NE(log.find("\toffice printer\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\tCannot redirect the print job to the same printer."), std::string::npos) << log;
  EXPECT_NE(log.find("Error at StartPage (copy: 1). Error: "), std::string::npos) << log;
  EXPECT_NE(log.find("Error at EndDoc (copy: 0) "), std::string::npos) << log;
  // Printer A: copy 0 failed at its end, copies 1 and 2 still ended; printer B: copy 1 failed.
  EXPECT_EQ(CountLines(log, "Printing successfully finished (copy: 1)."), 1) << log;
  EXPECT_EQ(CountLines(log, "Printing successfully finished (copy: 2)."), 2) << log;
  EXPECT_EQ(CountLines(log, "Printing successfully finished (copy: 0)."), 1) << log;
  EXPECT_NE(log.find("Redirect printing finished."), std::string::npos) << log;
  ASSERT_TRUE(WaitForLogLines(kPrinterA, " end 3 pages", 2)) << RasterLog(kPrinterA);
  ASSERT_TRUE(WaitForLogLines(kPrinterB, " end 3 pages", 2)) << RasterLog(kPrinterB);
  const auto b = Pictures(kPrinterB);
  ASSERT_EQ(b.size(), 2u);
  for (const auto& [job, files] : b) EXPECT_EQ(files.size(), 3u);
}

// A four-page sheet on the raster printer's A6 paper at 300 dpi: printable 1140 x 1648 from
// (50, 50), a 100-pixel margin, 50 pixels between the cells and `frame` pixels of frame around
// each. A6 pages (their frame on the reference grid) are wider than a cell's shape, so each
// takes its cell's width and is centred down it.
struct FourUpSheet {
  double pageW, pageH;   // the page on the reference grid
  double w, h, offsetY;  // its drawing size in the cell and its offset down the cell
  double frame;
  explicit FourUpSheet(int frameWidth) : frame(frameWidth) {
    HDC screen = CreateCompatibleDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    DeleteDC(screen);
    pageW = std::round(105.0 * dpi / 25.4);
    pageH = std::round(148.0 * dpi / 25.4);
    const double cellW = (1140 - 200 - 50 - 4 * frame) / 2.0, cellH = (1648 - 200 - 50 - 4 * frame) / 2.0;
    w = std::floor(cellW);
    h = std::floor(cellW * pageH / pageW);
    offsetY = std::floor((cellH - cellW * pageH / pageW) / 2);
  }
  double Left(int column) const { return 50 + 100 + (2 * column + 1) * frame + column * (w + 50); }
  double Top(int row) const { return 50 + 100 + (2 * row + 1) * (frame + offsetY) + row * (h + 50); }
};

// Four pages a sheet, seven pages: two sheets on each printer, the pages in a 2 x 2 grid in a
// 100-pixel margin with 50 pixels between the cells, each page fitted to its cell and centred
// across it; the second sheet's fourth cell stays empty.
TEST_F(Forwarding, FourPagesASheetWithSevenPagesGiveTwoSheetsOnEachPrinter) {
  WriteJob(1, 0, 0, 7, {kPrinterA, kPrinterB}, 4);
  RunJobstarter();
  const FourUpSheet sheetGeometry(0);
  const double w = sheetGeometry.w, h = sheetGeometry.h;
  for (const std::string& printer : {kPrinterA, kPrinterB}) {
    SCOPED_TRACE(printer);
    ASSERT_TRUE(WaitForLogLines(printer, " end 2 pages", 1)) << RasterLog(printer);
    const auto jobs = Pictures(printer);
    ASSERT_EQ(jobs.size(), 1u);
    const auto& files = jobs.begin()->second;
    ASSERT_EQ(files.size(), 2u);
    for (int sheet = 0; sheet < 2; ++sheet) {
      const Picture p = ReadPng(files[sheet]);
      ASSERT_EQ(p.width, kPageWidth);
      for (int cell = 0; cell < 4; ++cell) {
        const int page = sheet * 4 + cell + 1;
        const int column = cell % 2, row = cell / 2;
        const double left = sheetGeometry.Left(column), top = sheetGeometry.Top(row);
        for (int other = 1; other <= 7; ++other) {
          const POINT sq = SquareOf(other);
          const int x = static_cast<int>(left + (sq.x + kSquare / 2.0) / kPageWidth * w);
          const int y = static_cast<int>(top + (sq.y + kSquare / 2.0) / kPageHeight * h);
          EXPECT_EQ(p.Dark(x, y), other == page) << "sheet " << sheet + 1 << ", cell " << cell << ", page " << other;
        }
      }
    }
  }
  EXPECT_EQ(CountLines(RedirectLog(), "Printing page: "), 7);
  for (int page = 1; page <= 7; ++page)
    EXPECT_FALSE(std::filesystem::exists(Root() + "/page" + std::to_string(page) + ".emf")) << page;
}

// A flip mirrors the page within its area: on the whole paper (scaling 1) the mirror's axis is
// the paper's middle, so the page stays on the paper; in the printable area, that area's middle.
TEST_F(Forwarding, FlippedPagesAreMirroredWithinTheirArea) {
  struct Case {
    DWORD scaling;
    bool x, y;
    double cx, cy;  // where page 1's square lands (pixels of the paper)
  } cases[] = {
      {1, true, false, 1240 - 160, 260},
      {1, false, true, 160, 1748 - 260},
      {0, true, true, 50 + 1140 - 160 * 1140.0 / 1240, 50 + 1648 - 260 * 1607.0 / 1748},
  };
  int run = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE("scaling " + std::to_string(k.scaling) + (k.x ? " x" : "") + (k.y ? " y" : ""));
    WriteJob(1, 0, k.scaling, 1, {kPrinterA}, 0, PageEmf, [&](QuorvaneDEVMODE& dm) {
      if (k.x) DEVMODE_SetFlipPagesHorizontallyEnabled(&dm);
      if (k.y) DEVMODE_SetFlipPagesVerticallyEnabled(&dm);
    });
    RunJobstarter();
    ASSERT_TRUE(WaitForLogLines(kPrinterA, " end 1 pages", ++run)) << RasterLog(kPrinterA);
    const auto jobs = Pictures(kPrinterA);
    ASSERT_FALSE(jobs.empty());
    const Picture p = ReadPng(jobs.rbegin()->second.back());
    const int x = static_cast<int>(k.cx), y = static_cast<int>(k.cy);
    EXPECT_TRUE(p.Dark(x, y));
    EXPECT_TRUE(p.Dark(x - 50, y - 50));
    EXPECT_TRUE(p.Dark(x + 50, y + 50));
    EXPECT_FALSE(p.Dark(x - 70, y - 70));
    EXPECT_FALSE(p.Dark(x + 70, y + 70));
    EXPECT_FALSE(p.Dark(160, 260)) << "not where it stands unflipped";
  }
}

// An inverted page is printed negative (its bitmap XORed onto the white paper); a page printed
// as a bitmap over the job's watermark lets the watermark show through its white (AND).
TEST_F(Forwarding, InvertedPagesAreNegativeAndBitmapPagesShowTheWatermarkThroughTheirWhite) {
  // The watermark: a dark grey 200 x 100 picture, at the area's top left (stored position 272).
  const std::string bmp = Root() + "/mark.bmp";
  WriteFile(bmp, redirect_testing::BmpFile(200, 100, redirect_testing::BmpForm::kInfo,
                                           redirect_testing::Solid(60, 60, 60)));
  struct Case {
    const char* what;
    bool inverted, bitmap;
  } cases[] = {{"inverted", true, false}, {"as a bitmap over the watermark", false, true}};
  int run = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    WriteJob(1, 0, 1, 1, {kPrinterA}, 0, PageEmf, [&](QuorvaneDEVMODE& dm) {
      if (k.inverted) DEVMODE_SetPrintPagesInvertedEnabled(&dm);
      if (k.bitmap) {
        DEVMODE_SetImageWatermarkEnabled(&dm);
        DEVMODE_SetWatermarkFilePortrait(&dm, winlayer::PathFromHost(bmp).c_str());
        DEVMODE_SetWatermarkBrightnessPortrait(&dm, 0);
        DEVMODE_SetWatermarkPosition(&dm, 272, TRUE);
      }
    });
    SetDword(jobstarter::ForwardingKeyPath(kPrinter, kP, 0), u"Print as Bitmap", k.bitmap ? 1 : 0);
    RunJobstarter();
    ASSERT_TRUE(WaitForLogLines(kPrinterA, " end 1 pages", ++run)) << RasterLog(kPrinterA);
    const auto jobs = Pictures(kPrinterA);
    ASSERT_FALSE(jobs.empty());
    const Picture p = ReadPng(jobs.rbegin()->second.back());
    if (k.inverted) {
      EXPECT_FALSE(p.Dark(160, 260)) << "the black square turns white";
      EXPECT_TRUE(p.Dark(600, 100)) << "the white page turns black";
    } else {
      EXPECT_TRUE(p.Dark(150, 50)) << "the watermark shows through the page's white";
      EXPECT_FALSE(p.Dark(250, 50)) << "beside the watermark the page is white";
      EXPECT_TRUE(p.Dark(160, 260)) << "the page's own square";
      EXPECT_NE(RedirectLog().find("Watermark added successfully (copy: 0)."), std::string::npos) << RedirectLog();
    }
  }
}

// The smallest rectangle (inclusive) holding the pixels of a picture that `is` picks, and their
// number; left > right when there are none.
struct InkBox {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  long count = 0;
};
InkBox BoxOf(const Picture& p, bool (*is)(const unsigned char*), RECT within = {0, 0, 1 << 30, 1 << 30}) {
  InkBox b;
  for (int y = std::max<int>(0, within.top); y < std::min<int>(p.height, within.bottom); ++y)
    for (int x = std::max<int>(0, within.left); x < std::min<int>(p.width, within.right); ++x) {
      if (!is(&p.rgb[(static_cast<std::size_t>(y) * p.width + x) * 3])) continue;
      b.left = std::min(b.left, x);
      b.top = std::min(b.top, y);
      b.right = std::max(b.right, x);
      b.bottom = std::max(b.bottom, y);
      ++b.count;
    }
  return b;
}
bool Red(const unsigned char* c) { return c[0] > 200 && c[1] < 80 && c[2] < 80; }
bool Blue(const unsigned char* c) { return c[0] < 80 && c[1] < 80 && c[2] > 200; }
bool Black(const unsigned char* c) { return c[0] < 60 && c[1] < 60 && c[2] < 60; }

void ExpectBox(const InkBox& b, int left, int top, int right, int bottom, int slack) {
  EXPECT_NEAR(b.left, left, slack);
  EXPECT_NEAR(b.top, top, slack);
  EXPECT_NEAR(b.right, right, slack);
  EXPECT_NEAR(b.bottom, bottom, slack);
}

// A 480 x 320 picture placed at the page's centre shows there at its own size under the page,
// printed as a metafile or as a bitmap, whether a bitmap, a PNG or a JPEG file holds it: the
// page's blank leaves it visible, the page's ink (a black bar across it) covers it.
TEST_F(Forwarding, ACentredPictureShowsAtItsPlaceAndSizeUnderThePage) {
  using namespace redirect_testing;
  const std::string bmp = Root() + "/mark.bmp", png = Root() + "/mark.png", jpeg = Root() + "/mark.jpeg";
  WriteFile(bmp, BmpFile(480, 320, BmpForm::kInfo, Solid(255, 0, 0)));
  ASSERT_TRUE(WritePng(png, 480, 320, Solid(255, 0, 0)));
  ASSERT_TRUE(WriteJpeg(winlayer::PathFromHost(jpeg), 480, 320, Solid(255, 0, 0)));
  // The bar: page rows 840 to 880, across the page.
  const std::string page = MonitorPage({RECT{0, 840, kPageWidth, 880}});
  struct Case {
    const char* what;
    const std::string& file;
    DWORD bitmap;
  } cases[] = {{"bitmap file, as a metafile", bmp, 0},
               {"bitmap file, as a bitmap", bmp, 1},
               {"PNG through the TIFF codec", png, 0},
               {"\".jpeg\" through the TIFF codec, as a bitmap", jpeg, 1}};
  int run = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    WriteJob(1, 0, 0, 1, {kPrinterA}, 0, [&](int) { return page; },
             [&](QuorvaneDEVMODE& dm) { SetWatermark(dm, k.file, 4); });
    const Picture p = PrintOnA(k.bitmap, ++run);
    ASSERT_EQ(p.width, kPageWidth);
    // The page fills the printable area's width (1140 x 1607 from (50, 50)); the picture is
    // centred there: (1140 - 480) / 2 and (1607 - 320) / 2 from its corner.
    const InkBox red = BoxOf(p, Red);
    ExpectBox(red, 50 + 330, 50 + 643, 50 + 330 + 479, 50 + 643 + 319, k.file == jpeg ? 1 : 0);
    // The bar covers rows 822 to 858 of it.
    const int barTop = 50 + 840 * 1607 / 1748 + 1, barBottom = 50 + 880 * 1607 / 1748 - 1;
    EXPECT_NEAR(red.count, 480L * (320 - (barBottom - barTop + 1)), 480L * 3);
    EXPECT_TRUE(Black(&p.rgb[(static_cast<std::size_t>(840) * p.width + 620) * 3])) << "the page's ink covers it";
    EXPECT_NE(RedirectLog().find("Watermark added successfully (copy: 0)."), std::string::npos) << RedirectLog();
  }
}

// An 8 x 8 picture tiles the whole paper from its corner (scaling 1: the whole letter sheet,
// 2550 x 3300 pixels, some 130,000 tiles): every pixel shows its tile's pixel.
TEST_F(Forwarding, ATinyPictureTilesTheWholePage) {
  using namespace redirect_testing;
  overlays_ = false;
  const std::string tile = Root() + "/tile.bmp";
  WriteFile(tile, BmpFile(8, 8, BmpForm::kInfo, [](LONG x, LONG y) {
              return x == 0 && y == 0 ? RGBQUAD{255, 0, 0, 0} : RGBQUAD{0, 0, 255, 0};
            }));
  int run = 0;
  for (DWORD bitmap : {0u, 1u}) {
    SCOPED_TRACE(bitmap ? "as a bitmap" : "as a metafile");
    WriteJob(1, 0, 1, 1, {kPrinterA}, 0, [](int) { return MonitorPage({}); }, [&](QuorvaneDEVMODE& dm) {
      dm.dmPublic.dmPaperSize = DMPAPER_LETTER;
      dm.dmPublic.dmPaperWidth = 2159;
      dm.dmPublic.dmPaperLength = 2794;
      SetWatermark(dm, tile, 8);
    });
    const Picture p = PrintOnA(bitmap, ++run);
    ASSERT_EQ(p.width, 2550);
    ASSERT_EQ(p.height, 3300);
    long wrong = 0;
    int firstX = -1, firstY = -1;
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) {
        const unsigned char* c = &p.rgb[(static_cast<std::size_t>(y) * p.width + x) * 3];
        if ((x % 8 == 0 && y % 8 == 0) ? Blue(c) : Red(c)) continue;
        if (wrong++ == 0) firstX = x, firstY = y;
      }
    EXPECT_EQ(wrong, 0) << "first at " << firstX << "," << firstY;
  }
}

// On a sheet of four pages the picture is drawn in each page's own coordinates and shrinks with
// the page into its cell: 200 x 100 page pixels centred on the page become 200 and 100 times the
// cell's scale, centred on the cell's page.
TEST_F(Forwarding, OnAFourPageSheetThePictureShrinksWithEachPage) {
  using namespace redirect_testing;
  const std::string mark = Root() + "/mark.bmp";
  WriteFile(mark, BmpFile(200, 100, BmpForm::kInfo, Solid(0, 0, 255)));
  const FourUpSheet g(0);
  const double pageW = g.pageW, pageH = g.pageH, w = g.w, h = g.h;
  const double sx = w / pageW, sy = h / pageH;
  const double x0 = std::floor((pageW - 200) / 2), y0 = std::floor((pageH - 100) / 2);
  int run = 0;
  for (DWORD bitmap : {0u, 1u}) {
    SCOPED_TRACE(bitmap ? "as a bitmap" : "as a metafile");
    WriteJob(1, 0, 0, 4, {kPrinterA}, 4, PageEmf, [&](QuorvaneDEVMODE& dm) { SetWatermark(dm, mark, 4); });
    const Picture p = PrintOnA(bitmap, ++run);
    ASSERT_EQ(p.width, kPageWidth);
    for (int cell = 0; cell < 4; ++cell) {
      SCOPED_TRACE(cell);
      const int column = cell % 2, row = cell / 2;
      const double left = g.Left(column), top = g.Top(row);
      const InkBox blue = BoxOf(p, Blue, RECT{static_cast<LONG>(left), static_cast<LONG>(top),
                                              static_cast<LONG>(left + w), static_cast<LONG>(top + h)});
      ExpectBox(blue, static_cast<int>(left + x0 * sx), static_cast<int>(top + y0 * sy),
                static_cast<int>(left + (x0 + 200) * sx) - 1, static_cast<int>(top + (y0 + 100) * sy) - 1, 2);
    }
  }
}

// With the frame on, two collated copies and pages flipped horizontally: each copy is a document
// of its own with one sheet; every cell has its 5-pixel black frame just outside it, its page
// mirrored within the cell and the copy's own overlay mark, mirrored with it.
TEST_F(Forwarding, FramedSheetsOfFlippedPagesAreCollatedWithEachCopysOverlay) {
  WriteJob(2, 1, 0, 4, {kPrinterA}, 4, PageEmf, [](QuorvaneDEVMODE& dm) {
    DEVMODE_SetNUpBorderEnabled(&dm, TRUE);
    DEVMODE_SetFlipPagesHorizontallyEnabled(&dm);
  });
  RunJobstarter();
  ASSERT_TRUE(WaitForLogLines(kPrinterA, " end 1 pages", 2)) << RasterLog(kPrinterA);
  const auto jobs = Pictures(kPrinterA);
  ASSERT_EQ(jobs.size(), 2u);
  // Cells shrink by the frame on both sides.
  const FourUpSheet g(5);
  const double w = g.w, h = g.h;
  int copy = 0;
  for (const auto& [job, files] : jobs) {
    SCOPED_TRACE("copy " + std::to_string(copy));
    ASSERT_EQ(files.size(), 1u);
    const Picture p = ReadPng(files[0]);
    for (int cell = 0; cell < 4; ++cell) {
      SCOPED_TRACE(cell);
      const int page = cell + 1, column = cell % 2, row = cell / 2;
      const double left = g.Left(column), top = g.Top(row);
      const int midY = static_cast<int>(top + h / 2);
      EXPECT_TRUE(p.Dark(static_cast<int>(left) - 3, midY)) << "frame";
      EXPECT_FALSE(p.Dark(static_cast<int>(left) - 8, midY)) << "outside the frame";
      EXPECT_TRUE(p.Dark(static_cast<int>(left + w) + 2, midY)) << "frame";
      // A point at fraction (fx, fy) of the page lands at (1 - fx) across the cell.
      auto at = [&](double fx, double fy) {
        return std::pair<int, int>{static_cast<int>(left + (1 - fx) * w), static_cast<int>(top + fy * h)};
      };
      for (int other = 1; other <= 4; ++other) {
        const POINT s = SquareOf(other);
        const auto [x, y] = at((s.x + kSquare / 2.0) / kPageWidth, (s.y + kSquare / 2.0) / kPageHeight);
        EXPECT_EQ(p.Dark(x, y), other == page) << "square of page " << other;
      }
      for (int k = 0; k < 2; ++k) {
        const auto [x, y] = at(MarkX(k) + kMarkSize / 2, kMarkY + kMarkSize / 2);
        EXPECT_EQ(p.Dark(x, y), k == copy) << "overlay of copy " << k;
      }
    }
    ++copy;
  }
}

// A page's underlay is not drawn, and goes with the page's other files once it is printed.
TEST_F(Forwarding, UnderlaysAreNotDrawnAndAreDeletedWithThePage) {
  underlays_ = true;
  WriteJob(1, 0, 1, 1, {kPrinterA});
  ASSERT_TRUE(std::filesystem::exists(Root() + "/under1.emf"));
  RunJobstarter();
  ASSERT_TRUE(WaitForLogLines(kPrinterA, " end 1 pages", 1)) << RasterLog(kPrinterA);
  ExpectPage(Pictures(kPrinterA).rbegin()->second.back(), 1, 0, 1, kWholePaper);
  EXPECT_FALSE(std::filesystem::exists(Root() + "/under1.emf"));
}

// An aborted forwarding deletes every file the pages' keys name: each page, its underlay and
// every copy's overlay (twelve for three pages of two copies), and the keys.
TEST_F(Forwarding, AnAbortRemovesEveryFileThePagesName) {
  underlays_ = true;
  WriteJob(2, 0, 0, 3, {kPrinterA});
  std::vector<std::string> files;
  for (int page = 1; page <= 3; ++page) {
    files.push_back(Root() + "/page" + std::to_string(page) + ".emf");
    files.push_back(Root() + "/under" + std::to_string(page) + ".emf");
    for (int k = 0; k < 2; ++k) files.push_back(Root() + "/over" + std::to_string(page) + "_" + std::to_string(k) + ".emf");
  }
  for (const auto& f : files) ASSERT_TRUE(std::filesystem::exists(f)) << f;
  jobstarter::AbortForwarding(kPrinter, kP);
  for (const auto& f : files) EXPECT_FALSE(std::filesystem::exists(f)) << f;
  for (DWORD page = 0; page <= 3; ++page) {
    HKEY key = nullptr;
    EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, jobstarter::ForwardingKeyPath(kPrinter, kP, page).c_str(), 0,
                            KEY_QUERY_VALUE, &key),
              ERROR_SUCCESS)
        << page;
  }
}

// "no" in any case switches the log off: nothing is written, the pages still print.
TEST_F(Forwarding, TheLogSwitchedOffWritesNothing) {
  logSetting_ = u"NO";
  WriteJob(1, 0, 1, 2, {kPrinterA});
  RunJobstarter();
  ASSERT_TRUE(WaitForLogLines(kPrinterA, " end 2 pages", 1)) << RasterLog(kPrinterA);
  EXPECT_FALSE(std::filesystem::exists(LogFile()));
}

// The engine-font comment of a page: the font file behind the record's head.
std::vector<BYTE> EngineFontComment(const std::vector<unsigned char>& font) {
  std::vector<DWORD> head{0, jobstarter::kFontCommentSignature, jobstarter::EMRI_ENGINE_FONT, 0, 0, 1,
                          static_cast<DWORD>(font.size()), 0};
  head[3] = static_cast<DWORD>((head.size() - 4) * 4 + font.size());
  std::vector<BYTE> out(head.size() * 4);
  std::memcpy(out.data(), head.data(), out.size());
  out.insert(out.end(), font.begin(), font.end());
  return out;
}

// A page of text in the private face, as the recording process draws it.
std::string TextPageEmf(bool withFont, const std::vector<unsigned char>& font) {
  const RECT frame{0, 0, 10500, 14800};
  HDC dc = CreateEnhMetaFileW(nullptr, nullptr, &frame, nullptr);
  if (withFont) {
    const std::vector<BYTE> comment = EngineFontComment(font);
    GdiComment(dc, static_cast<UINT>(comment.size()), comment.data());
  }
  LOGFONTW lf{};
  lf.lfHeight = -48;
  const std::u16string face = winlayer::testing::kRenamedFontFamily;
  face.copy(lf.lfFaceName, face.size());
  HFONT f = CreateFontIndirectW(&lf);
  HGDIOBJ old = SelectObject(dc, f);
  SetBkMode(dc, TRANSPARENT);
  TextOutW(dc, 30, 60, u"Rafgy Hamburg", 13);
  TextOutW(dc, 30, 140, u"Quixotic jewel", 14);
  SelectObject(dc, old);
  DeleteObject(f);
  return Bits(CloseEnhMetaFile(dc));
}

// The page played here, in the recording process, onto the printer's whole A6 page at 300 dpi.
std::vector<bool> PlayedHere(const std::string& bytes) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = kPageWidth;
  info.bmiHeader.biHeight = -kPageHeight;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  HDC dc = CreateCompatibleDC(nullptr);
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(dc, bitmap);
  PatBlt(dc, 0, 0, kPageWidth, kPageHeight, WHITENESS);
  HENHMETAFILE emf = SetEnhMetaFileBits(static_cast<UINT>(bytes.size()), reinterpret_cast<const BYTE*>(bytes.data()));
  const RECT all{0, 0, kPageWidth - 1, kPageHeight - 1};
  EXPECT_TRUE(PlayEnhMetaFile(dc, emf, &all));
  DeleteEnhMetaFile(emf);
  std::vector<bool> ink(static_cast<std::size_t>(kPageWidth * kPageHeight));
  const auto* px = static_cast<const DWORD*>(bits);
  for (std::size_t i = 0; i < ink.size(); ++i) ink[i] = (px[i] & 0xFF) < 128;
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return ink;
}

// Text in a font the page carries is drawn by the redirect printer with that font's glyphs,
// as the recording process drew it; without the font's comment the printer has no such face.
TEST_F(Forwarding, APagesEmbeddedFontDrawsItsTextOnTheRedirectPrinter) {
  const std::vector<unsigned char> font = winlayer::testing::RenamedFont();
  ASSERT_FALSE(font.empty());
  DWORD count = 0;
  HANDLE installed = AddFontMemResourceEx(const_cast<unsigned char*>(font.data()), static_cast<DWORD>(font.size()),
                                          nullptr, &count);
  ASSERT_NE(installed, nullptr);
  int run = 0;
  for (bool withFont : {true, false}) {
    SCOPED_TRACE(withFont ? "with the font's comment" : "without it");
    const std::string page = TextPageEmf(withFont, font);
    const std::vector<bool> reference = PlayedHere(page);
    const auto ink = static_cast<std::size_t>(std::count(reference.begin(), reference.end(), true));
    ASSERT_GT(ink, 2000u);
    WriteJob(1, 0, 1, 1, {kPrinterA}, 0, [&](int) { return page; });
    RunJobstarter();
    ASSERT_TRUE(WaitForLogLines(kPrinterA, " end 1 pages", ++run)) << RasterLog(kPrinterA);
    const auto jobs = Pictures(kPrinterA);
    ASSERT_FALSE(jobs.empty());
    const Picture printed = ReadPng(jobs.rbegin()->second.back());
    ASSERT_EQ(printed.width, kPageWidth);
    ASSERT_EQ(printed.height, kPageHeight);
    // The text, above where the copy's overlay mark goes.
    std::size_t differ = 0;
    const LONG textRows = static_cast<LONG>(kMarkY * kPageHeight) - 10;
    for (LONG y = 0; y < textRows; ++y)
      for (LONG x = 0; x < kPageWidth; ++x)
        differ += printed.Dark(x, y) != reference[static_cast<std::size_t>(y * kPageWidth + x)];
    if (withFont)
      EXPECT_LT(differ, ink / 50) << "of " << ink << " inked pixels";
    else
      EXPECT_GT(differ, ink / 5) << "of " << ink << " inked pixels";
  }
  RemoveFontMemResourceEx(installed);
}

// A forwarded file's EMF: behind the optional prefix, its length within what was read, and
// every record whole; damage gives no metafile.
TEST(ForwardedFile, TheMetafileIsBuiltOnlyFromWholeUndamagedData) {
  const std::string emf = OverlayEmf(0);
  std::vector<BYTE> plain(emf.begin(), emf.end());
  std::vector<BYTE> prefixed(24, 0);
  const DWORD magic = jobstarter::kForwardedPrefixMagic;
  std::memcpy(prefixed.data(), &magic, sizeof magic);
  prefixed.insert(prefixed.end(), plain.begin(), plain.end());
  struct Case {
    const char* what;
    std::vector<BYTE> bytes;
    bool builds;
  };
  std::vector<Case> cases{{"plain", plain, true}, {"behind the prefix", prefixed, true}};
  auto damaged = [&](const char* what, auto change) {
    std::vector<BYTE> b = plain;
    change(b);
    cases.push_back({what, b, false});
  };
  damaged("cut short", [](std::vector<BYTE>& b) { b.resize(b.size() - 20); });
  damaged("header shorter than itself", [](std::vector<BYTE>& b) { b.resize(40); });
  damaged("nBytes beyond the data", [](std::vector<BYTE>& b) {
    const DWORD n = static_cast<DWORD>(b.size()) + 4;
    std::memcpy(b.data() + offsetof(ENHMETAHEADER, nBytes), &n, 4);
  });
  damaged("a record of size 4", [](std::vector<BYTE>& b) {
    ENHMETAHEADER h;
    std::memcpy(&h, b.data(), sizeof h);
    const DWORD four = 4;
    std::memcpy(b.data() + h.nSize + 4, &four, 4);
  });
  damaged("a record running past the end", [](std::vector<BYTE>& b) {
    ENHMETAHEADER h;
    std::memcpy(&h, b.data(), sizeof h);
    const DWORD big = 0x10000;
    std::memcpy(b.data() + h.nSize + 4, &big, 4);
  });
  damaged("not a header", [](std::vector<BYTE>& b) { b[0] = 7; });
  for (const Case& c : cases) {
    HENHMETAFILE built = jobstarter::CreateMetafileFromBuffer(c.bytes);
    EXPECT_EQ(built != nullptr, c.builds) << c.what;
    if (built) DeleteEnhMetaFile(built);
  }
}

TEST(PagePlacement, PagesShrinkToTheAreaKeepingTheirAspectAndAreNeverEnlarged) {
  struct Case {
    LONG areaW, areaH, pageW, pageH;
    jobstarter::PagePlacement want;
  } cases[] = {
      {1140, 1648, 1240, 1748, {-7, -9, 1140, 1607}},  // wider than the area: fitted to its width
      {1140, 1648, 1000, 2000, {-7, -9, 824, 1648}},   // taller: fitted to its height
      {2000, 2000, 1240, 1748, {-7, -9, 1240, 1748}},  // smaller: its own size
      {1140, 1648, 0, 1748, {-7, -9, 0, 0}},           // no page size: nothing to draw, no division
      {0, 1648, 1240, 1748, {-7, -9, 0, 0}},
  };
  for (const Case& c : cases) {
    const auto got = jobstarter::PlacePage(-7, -9, c.areaW, c.areaH, c.pageW, c.pageH);
    EXPECT_EQ(got.x, c.want.x);
    EXPECT_EQ(got.y, c.want.y);
    EXPECT_EQ(got.width, c.want.width) << c.pageW << "x" << c.pageH;
    EXPECT_EQ(got.height, c.want.height) << c.pageW << "x" << c.pageH;
  }
}

TEST(NupComposer, GridsOrderAndCellsFollowThePagesPerSheet) {
  struct Case {
    int n;
    LONG x, y;
    int columns, rows;
    bool rotated, on;
  } cases[] = {
      {1, 2000, 1000, 1, 1, false, false},   // one page a sheet is N-up off
      {2, 2000, 1000, 2, 1, true, true},     // side by side on a landscape sheet
      {2, 1000, 2000, 1, 2, true, true},     // one above the other on a portrait sheet
      {4, 1000, 2000, 2, 2, false, true},    {6, 2000, 1000, 3, 2, true, true},
      {6, 1000, 2000, 2, 3, true, true},     {9, 1000, 2000, 3, 3, false, true},
      {10, 2000, 1000, 5, 2, true, true},    {12, 1000, 2000, 3, 4, true, true},
      {16, 1000, 2000, 4, 4, false, true},   {17, 1000, 2000, 1, 1, false, false},  // beyond 16: off
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    // Straight into the record: a page's settings come from outside, not through the setter.
    QuorvaneDEVMODE dm{};
    dm.NUpPagesPerSheet = static_cast<BYTE>(c.n);
    jobstarter::NupComposer composer;
    composer.Configure(&dm);
    EXPECT_EQ(composer.PagesPerSheet() > 0, c.on);
    int columns = 0, rows = 0;
    composer.GetGrid(c.x, c.y, &columns, &rows);
    EXPECT_EQ(columns, c.columns);
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(composer.IsRotated() != FALSE, c.rotated);
  }
  // Six a sheet, column first, landscape: down the first column, then the next.
  QuorvaneDEVMODE dm{};
  DEVMODE_SetNUpPagesPerSheet(&dm, 6);
  DEVMODE_SetNUpPageOrder(&dm, 1);
  jobstarter::NupComposer composer;
  composer.Configure(&dm);
  const std::pair<int, int> order[] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}};
  for (int i = 0; i < 6; ++i) {
    int column = -1, row = -1;
    composer.GetCellPosition(3000, 2000, i, &column, &row);
    EXPECT_EQ(std::make_pair(column, row), order[i]) << i;
  }
  // Blocks added to the sheet are its own copies, freed with the sheet.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 16);
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(composer.AddMemoryBlock(block));
  GlobalFree(block);
  EXPECT_FALSE(composer.AddMemoryBlock(nullptr));
  EXPECT_EQ(composer.MemoryBlockCount(), 1u);
  composer.Clear();
  EXPECT_EQ(composer.MemoryBlockCount(), 0u);
  // A sheet too small for its cells, or a page without a size: nothing is placed, nothing divided.
  LONG w = 1, h = 1, ox = 1, oy = 1;
  composer.GetCellSize(200, 200, 100, 100, &w, &h, &ox, &oy);
  EXPECT_EQ(w + h + ox + oy, 0);
  composer.GetCellSize(3000, 2000, 0, 100, &w, &h, &ox, &oy);
  EXPECT_EQ(w + h + ox + oy, 0);
  const RECT empty = composer.GetPageRect(3000, 2000, 100, 0, 0, nullptr);
  EXPECT_EQ(empty.right - empty.left, 0);
}

// The driver file of a printer named; nothing for a printer that does not exist or a buffer too
// small for the name.
TEST_F(Forwarding, APrintersDriverFileIsFoundByItsName) {
  WCHAR path[260] = {};
  ASSERT_TRUE(jobstarter::GetPrinterDriverFileName(U16(kPrinterA).c_str(), path, 260));
  EXPECT_NE(winlayer::ToUtf8(path).find("QvRaster"), std::string::npos) << winlayer::ToUtf8(path);
  EXPECT_FALSE(jobstarter::GetPrinterDriverFileName(u"Missing Printer", path, 260));
  WCHAR small[4] = {};
  EXPECT_FALSE(jobstarter::GetPrinterDriverFileName(U16(kPrinterA).c_str(), small, 4));
  EXPECT_FALSE(jobstarter::GetPrinterDriverFileName(nullptr, path, 260));
}

// A landscape page reaches a printer set to the same paper in portrait: the printer keeps its
// paper's length and width and only turns. The form with the ANSI printer name does the same.
TEST_F(Forwarding, APrinterOnThePagesPaperInTheOtherOrientationOnlyTurns) {
  std::u16string name = U16(kPrinterA);
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(name.data(), &printer, nullptr));
  const LONG size = DocumentPropertiesW(nullptr, printer, name.data(), nullptr, nullptr, 0);
  ASSERT_GE(size, static_cast<LONG>(sizeof(DEVMODEW)));
  std::vector<BYTE> buffer(static_cast<std::size_t>(size));
  auto* dm = reinterpret_cast<DEVMODEW*>(buffer.data());
  ASSERT_EQ(DocumentPropertiesW(nullptr, printer, name.data(), dm, nullptr, DM_OUT_BUFFER), IDOK);
  dm->dmOrientation = DMORIENT_PORTRAIT;
  dm->dmPaperSize = kPaperA6;
  dm->dmPaperWidth = 1050;
  dm->dmPaperLength = 1480;
  dm->dmPrintQuality = dm->dmYResolution = 300;
  dm->dmFields |= DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH | DM_PRINTQUALITY | DM_YRESOLUTION;
  PRINTER_INFO_9W mine{dm};
  ASSERT_TRUE(SetPrinterW(printer, 9, reinterpret_cast<LPBYTE>(&mine), 0));
  QuorvaneDEVMODE page{};
  page.dmPublic.dmSize = sizeof(DEVMODEW);
  page.dmPublic.dmOrientation = DMORIENT_LANDSCAPE;
  page.dmPublic.dmPaperSize = kPaperA6;
  page.dmPublic.dmPaperWidth = 1050;
  page.dmPublic.dmPaperLength = 1480;
  page.dmPublic.dmPrintQuality = page.dmPublic.dmYResolution = 300;
  for (bool ansi : {false, true}) {
    SCOPED_TRACE(ansi ? "ANSI name" : "wide name");
    HDC dc = CreateDCW(u"WINSPOOL", name.c_str(), nullptr, nullptr);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, PHYSICALWIDTH), 1240);
    const DWORD result = ansi ? jobstarter::ChangePhysicalPrinterSettings(dc, kPrinterA.c_str(), printer, &page)
                              : jobstarter::ChangePhysicalPrinterSettings(dc, name.c_str(), printer, &page);
    EXPECT_EQ(result, 0u);
    // Landscape A6: had the paper's length and width been exchanged as well, it would stand.
    EXPECT_EQ(GetDeviceCaps(dc, PHYSICALWIDTH), 1748);
    EXPECT_EQ(GetDeviceCaps(dc, PHYSICALHEIGHT), 1240);
    DeleteDC(dc);
  }
  ClosePrinter(printer);
}

TEST(LogFileName, ReferencesToTheEnvironmentAreExpandedAndUnknownOnesStay) {
  SetEnvironmentVariableW(u"QV_LOG_DIR", u"C:\\Temp");
  SetEnvironmentVariableW(u"QV_UNSET", nullptr);
  struct Case {
    const char16_t* in;
    const char16_t* out;
  } cases[] = {
      {u"<<QV_LOG_DIR>>\\r.log", u"C:\\Temp\\r.log"},
      {u"%QV_LOG_DIR%\\r.log", u"C:\\Temp\\r.log"},
      {u"<<QV_UNSET>>\\r.log", u"<<QV_UNSET>>\\r.log"},
      {u"%QV_UNSET%\\r.log", u"%QV_UNSET%\\r.log"},
      {u"x\\<<QV_LOG_DIR", u"x\\C:\\Temp"},
      {u"50% done", u"50% done"},
  };
  for (const Case& c : cases) EXPECT_EQ(jobstarter::ExpandLogFileName(c.in), c.out) << winlayer::ToUtf8(c.in);
}

}  // namespace
