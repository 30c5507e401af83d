// The plain raster printer through real processes: qvprinter installs it, the spooler answers its
// document settings from the data file, its port writes each page as a PNG and logs the
// document, every settings change and every page; chosen calls fail when a test asks.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "raster_testing.h"

namespace {

// A6, as the raster printer's data file numbers it.
constexpr SHORT kPaperA6 = 70;

using namespace qvraster::testing;

const std::string kName = "Raster A";
const std::u16string kName16 = u"Raster A";

class RasterPrinter : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    ASSERT_EQ(InstallRasterPrinter(kName), 0u);
  }

  // The printer's record for a paper and resolution, as the spooler validates it.
  static DEVMODEW Settings(SHORT paper, SHORT dpi, SHORT orientation = DMORIENT_PORTRAIT) {
    std::u16string name = kName16;
    HANDLE printer = nullptr;
    EXPECT_TRUE(OpenPrinterW(name.data(), &printer, nullptr));
    DEVMODEW in{};
    EXPECT_EQ(DocumentPropertiesW(nullptr, printer, name.data(), nullptr, nullptr, 0), LONG{sizeof(DEVMODEW)});
    EXPECT_EQ(DocumentPropertiesW(nullptr, printer, name.data(), &in, nullptr, DM_OUT_BUFFER), IDOK);
    in.dmFields = DM_PAPERSIZE | DM_PRINTQUALITY | DM_ORIENTATION;
    in.dmPaperSize = paper;
    in.dmPrintQuality = dpi;
    in.dmOrientation = orientation;
    DEVMODEW out{};
    EXPECT_EQ(DocumentPropertiesW(nullptr, printer, name.data(), &out, &in, DM_IN_BUFFER | DM_OUT_BUFFER), IDOK);
    ClosePrinter(printer);
    return out;
  }
};

TEST_F(RasterPrinter, TheSpoolerAnswersTheDocumentSettingsFromTheDataFile) {
  std::u16string name = kName16;
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(name.data(), &printer, nullptr));
  DEVMODEW first{};
  ASSERT_EQ(DocumentPropertiesW(nullptr, printer, name.data(), &first, nullptr, DM_OUT_BUFFER), IDOK);
  ClosePrinter(printer);
  EXPECT_EQ(first.dmPaperSize, DMPAPER_LETTER) << "the data file's first paper";
  EXPECT_EQ(first.dmPaperWidth, 2159);
  EXPECT_EQ(first.dmPrintQuality, 300);

  struct Case {
    SHORT paper, dpi;
    SHORT wantPaper, wantWidth, wantLength, wantDpi;
  };
  const Case cases[] = {
      {DMPAPER_A4, 600, DMPAPER_A4, 2100, 2970, 600},
      {kPaperA6, 300, kPaperA6, 1050, 1480, 300},
      {kPaperA6, 500, kPaperA6, 1050, 1480, 600},     // the nearest resolution
      {DMPAPER_LEGAL, 300, DMPAPER_LETTER, 2159, 2794, 300},  // a paper it has not: the current one
  };
  for (const Case& c : cases) {
    const DEVMODEW dm = Settings(c.paper, c.dpi);
    EXPECT_EQ(dm.dmPaperSize, c.wantPaper) << c.paper;
    EXPECT_EQ(dm.dmPaperWidth, c.wantWidth) << c.paper;
    EXPECT_EQ(dm.dmPaperLength, c.wantLength) << c.paper;
    EXPECT_EQ(dm.dmPrintQuality, c.wantDpi) << c.paper;
    EXPECT_EQ(dm.dmYResolution, c.wantDpi) << c.paper;
  }
}

TEST_F(RasterPrinter, EachPageIsAPngOfThePaperAndTheLogTellsTheDocumentPagesAndResets) {
  const DEVMODEW a6 = Settings(kPaperA6, 300);
  HDC dc = CreateDCW(u"WINSPOOL", kName16.c_str(), nullptr, &a6);
  ASSERT_NE(dc, nullptr);
  // A6 at 300 dpi with 4.2 mm margins: 1240 x 1748 pixels, printable from (50, 50).
  EXPECT_EQ(GetDeviceCaps(dc, PHYSICALWIDTH), 1240);
  EXPECT_EQ(GetDeviceCaps(dc, PHYSICALHEIGHT), 1748);
  EXPECT_EQ(GetDeviceCaps(dc, PHYSICALOFFSETX), 50);
  EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 1140);
  DOCINFOW doc{sizeof doc, u"Two pages", nullptr, nullptr, 0};
  const int job = StartDocW(dc, &doc);
  ASSERT_GT(job, 0);
  ASSERT_GT(StartPage(dc), 0);
  HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
  RECT box{0, 0, 100, 100};
  FillRect(dc, &box, black);
  ASSERT_GT(EndPage(dc), 0);
  // Landscape between the pages.
  const DEVMODEW landscape = Settings(kPaperA6, 300, DMORIENT_LANDSCAPE);
  ASSERT_EQ(ResetDCW(dc, &landscape), dc);
  EXPECT_EQ(GetDeviceCaps(dc, PHYSICALWIDTH), 1748);
  ASSERT_GT(StartPage(dc), 0);
  FillRect(dc, &box, black);
  ASSERT_GT(EndPage(dc), 0);
  ASSERT_GT(EndDoc(dc), 0);
  DeleteDC(dc);
  DeleteObject(black);

  ASSERT_TRUE(WaitForLogLines(kName, " end 2 pages", 1)) << RasterLog(kName);
  const std::string log = RasterLog(kName);
  const std::string j = "job " + std::to_string(job) + " ";
  EXPECT_NE(log.find(j + "document \"Two pages\"\n" + j + "settings paper=70 1050x1480 orientation=1 dpi=300x300\n" +
                     j + "page 1 1240x1748"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(j + "reset paper=70 1480x1050 orientation=2 dpi=300x300\n" + j + "page 2 1748x1240"),
            std::string::npos)
      << log;
  char first[64];
  std::snprintf(first, sizeof first, "/%06d-0001.png", job);
  const Picture page = ReadPng(RasterFolder(kName) + first);
  ASSERT_EQ(page.width, 1240);
  ASSERT_EQ(page.height, 1748);
  // Logical (0, 0) is the printable area's corner: the box starts at the margin.
  EXPECT_TRUE(page.Dark(50, 50));
  EXPECT_TRUE(page.Dark(149, 149));
  EXPECT_FALSE(page.Dark(49, 49));
  EXPECT_FALSE(page.Dark(150, 150));
}

// Each call named fails at its chosen count with ERROR_NOT_READY from the module or the layer;
// the printer works again for the next document.
TEST_F(RasterPrinter, AChosenCallFails) {
  const DEVMODEW a6 = Settings(kPaperA6, 300);
  const char16_t* calls[] = {u"OpenPrinterW", u"CreateDCW", u"StartDocW", u"StartPage", u"EndPage", u"EndDoc"};
  for (const char16_t* call : calls) {
    SCOPED_TRACE(winlayer::ToUtf8(call));
    // Only the call named is counted: the plan of the one before goes.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Winlayer\\Injected Failures");
    InjectFailure(kName16, call, 1);
    std::u16string name = kName16;
    HANDLE printer = nullptr;
    const BOOL opened = OpenPrinterW(name.data(), &printer, nullptr);
    if (std::u16string(call) == u"OpenPrinterW") {
      EXPECT_FALSE(opened);
      EXPECT_EQ(GetLastError(), DWORD{ERROR_NOT_READY});
      continue;
    }
    ASSERT_TRUE(opened);
    ClosePrinter(printer);
    HDC dc = CreateDCW(u"WINSPOOL", kName16.c_str(), nullptr, &a6);
    if (std::u16string(call) == u"CreateDCW") {
      EXPECT_EQ(dc, nullptr);
      EXPECT_EQ(GetLastError(), DWORD{ERROR_NOT_READY});
      continue;
    }
    ASSERT_NE(dc, nullptr);
    DOCINFOW doc{sizeof doc, u"Failing", nullptr, nullptr, 0};
    const int started = StartDocW(dc, &doc);
    const bool startPage = started > 0 && StartPage(dc) > 0;
    const bool endPage = startPage && EndPage(dc) > 0;
    const bool endDoc = endPage && EndDoc(dc) > 0;
    const std::u16string c = call;
    EXPECT_EQ(started > 0, c != u"StartDocW");
    EXPECT_EQ(startPage, c != u"StartDocW" && c != u"StartPage");
    EXPECT_EQ(endPage, c == u"EndDoc");
    EXPECT_FALSE(endDoc);
    DeleteDC(dc);
  }
  // The second call of each goes through.
  HDC dc = CreateDCW(u"WINSPOOL", kName16.c_str(), nullptr, &a6);
  ASSERT_NE(dc, nullptr);
  DOCINFOW doc{sizeof doc, u"Works", nullptr, nullptr, 0};
  EXPECT_GT(StartDocW(dc, &doc), 0);
  EXPECT_GT(StartPage(dc), 0);
  EXPECT_GT(EndPage(dc), 0);
  EXPECT_GT(EndDoc(dc), 0);
  DeleteDC(dc);
}

}  // namespace
