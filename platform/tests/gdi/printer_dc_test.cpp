/*
 * Drives printer device contexts end to end, with a fake spooler standing in for the printer
 * services and a test driver module that logs the calls it gets and keeps the last page it sent.
 * PrinterDc::SetUp resets FakeSpooler's static state, installs its service table, loads the driver
 * module and looks up its configure, log and page exports. Each test opens a DC with CreateDCW,
 * usually prints through PrintOnePage, then checks three things: the driver's log, the spooler's
 * recorded calls, and pixels read back through PagePixel. FakeSpooler's statics are shared by
 * every test, and EventModule installs a second table that adds document events and job records to
 * the same spooler functions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <win/layer.h>
#include <win/windows.h>
#include <winlayer/state_root_test.h>

#include "gdi/printer_services.h"

namespace {

namespace fs = std::filesystem;
constexpr DWORD kSentinel = 0xdeadbeef;
// StartDoc hands out this job id, and it shows up as "StartDoc:7" in the driver log and as ":7" on
// document events.
constexpr DWORD kJobId = 7;

// A spooler of one printer, "Test Printer", whose driver is the test driver module.
struct FakeSpooler {
  // Spooler calls in the order they arrive, cleared in SetUp; the members are static so the plain
  // function pointers in kServices can reach them.
  static inline std::vector<std::string> calls;
  // The record Default hands out; SetUp resets it, and a test may change it before Open to change
  // the page.
  static inline DEVMODEW devmode{};
  // When set, StartDoc fails with ERROR_ACCESS_DENIED after recording the attempt.
  static inline bool failStartDoc = false;

  // Both the spooler's driver path and the LoadLibraryW in SetUp use this path, so the DC and the
  // test reach the same module.
  static std::string DriverModule() {
    return (fs::path(winlayer::testing::ProgramFolder()).parent_path() / "lib" / "libWlGfxTestDrv.so").string();
  }
  // Only "Test Printer" opens; any other name fails with ERROR_INVALID_PRINTER_NAME, which
  // CreateDCW then reports. The handle is a fixed non-null value that these functions never use.
  static BOOL Open(const std::u16string& name, HANDLE* printer) {
    if (name != u"Test Printer") {
      SetLastError(ERROR_INVALID_PRINTER_NAME);
      return FALSE;
    }
    calls.push_back("open");
    *printer = reinterpret_cast<HANDLE>(0x4711);
    return TRUE;
  }
  static BOOL Close(HANDLE) {
    calls.push_back("close");
    return TRUE;
  }
  static BOOL DriverPath(HANDLE, std::u16string& path) {
    path = winlayer::PathFromHost(DriverModule());
    return TRUE;
  }
  static BOOL Port(HANDLE, std::u16string& port) {
    port = u"TESTPORT:";
    return TRUE;
  }
  // Copies the current devmode byte for byte, so changes a test makes before Open reach the
  // driver.
  static BOOL Default(HANDLE, const std::u16string&, std::vector<BYTE>& out) {
    const BYTE* p = reinterpret_cast<const BYTE*>(&devmode);
    out.assign(p, p + sizeof devmode);
    return TRUE;
  }
  // The name is recorded before the failure check, so a refused StartDoc still shows up in calls.
  static DWORD StartDoc(HANDLE, LPCWSTR name, LPCWSTR, LPCWSTR) {
    calls.push_back("startdoc:" + winlayer::ToUtf8(name));
    if (failStartDoc) {
      SetLastError(ERROR_ACCESS_DENIED);
      return 0;
    }
    return kJobId;
  }
  static BOOL StartPage(HANDLE) {
    calls.push_back("startpage");
    return TRUE;
  }
  static BOOL EndPage(HANDLE) {
    calls.push_back("endpage");
    return TRUE;
  }
  static BOOL EndDoc(HANDLE) {
    calls.push_back("enddoc");
    return TRUE;
  }
  static BOOL Abort(HANDLE) {
    calls.push_back("abort");
    return TRUE;
  }
  // Aggregate initialisation is positional, so these functions must follow PrinterServices' field
  // order.
  static constexpr winlayer::gdi::PrinterServices kServices{Open, Close, DriverPath, Port, Default,
                                                            StartDoc, StartPage, EndPage, EndDoc, Abort};
};

using Configure = void (*)(FLONG, BOOL, BOOL);
using LogFn = const char* (*)();
using PageFn = const BYTE* (*)(SIZEL*, LONG*, ULONG*);

// Each test gets a fresh fake spooler and the test driver set up for it; the driver module is
// held loaded so that its log survives between device contexts.
class PrinterDc : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    FakeSpooler::calls.clear();
    FakeSpooler::failStartDoc = false;
    DEVMODEW& dm = FakeSpooler::devmode;
    dm = {};
    dm.dmSpecVersion = DM_SPECVERSION;
    dm.dmSize = sizeof(DEVMODEW);
    dm.dmPaperWidth = 500;  // 50 mm
    dm.dmPaperLength = 300;
    dm.dmPrintQuality = 254;  // 10 pixels a millimetre: a 500 x 300 page
    dm.dmColor = DMCOLOR_COLOR;
    // The services must be in place before Open, since CreateDCW opens the printer and fetches the
    // driver through them.
    winlayer::gdi::SetPrinterServices(&FakeSpooler::kServices);
    module_ = LoadLibraryW(winlayer::PathFromHost(FakeSpooler::DriverModule()).c_str());
    ASSERT_NE(module_, nullptr);
    // GetProcAddress returns a generic function pointer, which is cast through void (*)() to each
    // export's own type.
    configure_ = reinterpret_cast<Configure>(reinterpret_cast<void (*)()>(GetProcAddress(module_, "WlTestDriverConfigure")));
    log_ = reinterpret_cast<LogFn>(reinterpret_cast<void (*)()>(GetProcAddress(module_, "WlTestDriverLog")));
    page_ = reinterpret_cast<PageFn>(reinterpret_cast<void (*)()>(GetProcAddress(module_, "WlTestDriverPage")));
    ASSERT_TRUE(configure_ && log_ && page_);
    // By default the driver takes blits, stretches, text, copies and lines itself; Hooks(0) leaves
    // all drawing to the engine.
    Hooks(HOOK_BITBLT | HOOK_STRETCHBLT | HOOK_TEXTOUT | HOOK_COPYBITS | HOOK_LINETO);
  }
  void TearDown() override {
    // The DC is deleted first, because deleting it calls into the driver (the Disable* entries in
    // the log) and the spooler ("close"), so both must still be present.
    if (hdc_) DeleteDC(hdc_);
    winlayer::gdi::SetPrinterServices(nullptr);
    if (module_) FreeLibrary(module_);
    StateRootTest::TearDown();
  }
  // The arguments are the hook mask, whether the driver's SendPage fails, and whether the driver
  // asks for halftoning.
  void Hooks(FLONG hooks, bool failSendPage = false, bool halftone = true) { configure_(hooks, failSendPage, halftone); }
  std::string Log() const { return log_(); }
  // The DC is kept in hdc_ so TearDown deletes it; a test that expects failure resets hdc_ itself.
  HDC Open(const DEVMODEW* dm = nullptr) {
    hdc_ = CreateDCW(u"WINSPOOL", u"Test Printer", nullptr, dm);
    return hdc_;
  }
  // The last page the driver sent, as colours (0x00RRGGBB for 24-bit, 0/1 for 1-bit).
  ULONG PagePixel(LONG x, LONG y) const {
    SIZEL size{};
    LONG delta = 0;
    ULONG bytes = 0;
    const BYTE* bits = page_(&size, &delta, &bytes);
    EXPECT_GT(bytes, 0u);
    // Outside the page, or with no page sent, the result is 0xDEAD and nothing is read.
    if (!bytes || x < 0 || y < 0 || x >= size.cx || y >= size.cy) return 0xDEAD;
    const LONG stride = delta < 0 ? -delta : delta;
    // A negative delta means bottom-up rows: with cy 300, y 0 is memory row 299.
    const BYTE* row = bits + static_cast<std::ptrdiff_t>(delta < 0 ? size.cy - 1 - y : y) * stride;
    // A buffer of exactly stride × cy bytes with at least 3 bytes per pixel counts as 24-bit BGR;
    // anything else as 1-bit, most significant bit first, where x 10 is bit 5 of byte 1.
    if (bytes == static_cast<ULONG>(stride * size.cy) && stride >= size.cx * 3) {
      const BYTE* p = row + 3 * x;
      return (static_cast<ULONG>(p[2]) << 16) | (p[1] << 8) | p[0];
    }
    return (row[x >> 3] >> (7 - (x & 7))) & 1;
  }
  bool PrintOnePage(const std::function<void(HDC)>& draw) {
    DOCINFOW di{sizeof di, u"Doc", nullptr, nullptr, 0};
    // The short-circuit means nothing is drawn if either call fails, and EndDoc is skipped when
    // EndPage fails.
    if (StartDocW(hdc_, &di) <= 0 || StartPage(hdc_) <= 0) return false;
    draw(hdc_);
    return EndPage(hdc_) > 0 && EndDoc(hdc_) > 0;
  }

  HMODULE module_ = nullptr;
  Configure configure_ = nullptr;
  LogFn log_ = nullptr;
  PageFn page_ = nullptr;
  HDC hdc_ = nullptr;
};

TEST_F(PrinterDc, DrivesTheDriverInTheEnginesOrder) {
  ASSERT_NE(Open(), nullptr);
  EXPECT_EQ(Log(), "EnableDriver;EnablePDEV;CompletePDEV;EnableSurface;");
  ASSERT_TRUE(PrintOnePage([](HDC dc) {
    TextOutW(dc, 10, 10, u"Hi", 2);
    PatBlt(dc, 0, 0, 5, 5, BLACKNESS);
    // Drawing that misses the page never reaches the driver.
    EXPECT_TRUE(PatBlt(dc, -100, -100, 10, 10, BLACKNESS));
    EXPECT_TRUE(TextOutW(dc, 10, 5000, u"Off", 3));
  }));
  // The driver sees just one BitBlt and one TextOut, for the drawing that lies on the page;
  // EndDoc:0 marks a normal end.
  EXPECT_EQ(Log(),
            "EnableDriver;EnablePDEV;CompletePDEV;EnableSurface;StartDoc:7;StartPage;TextOut:Hi;BitBlt;SendPage;"
            "EndDoc:0;");
  ASSERT_TRUE(DeleteDC(hdc_));
  hdc_ = nullptr;
  EXPECT_EQ(Log(),
            "EnableDriver;EnablePDEV;CompletePDEV;EnableSurface;StartDoc:7;StartPage;TextOut:Hi;BitBlt;SendPage;"
            "EndDoc:0;DisableSurface;DisablePDEV;DisableDriver;");
  // The printer is closed only when the DC is deleted, not at EndDoc.
  const std::vector<std::string> spooler{"open", "startdoc:Doc", "startpage", "endpage", "enddoc", "close"};
  EXPECT_EQ(FakeSpooler::calls, spooler);
}

TEST_F(PrinterDc, DrawingThatIsNotHookedIsDoneByTheEngine) {
  // With no hooks the log holds no drawing calls, and every pixel on the page comes from the
  // engine.
  Hooks(0);
  ASSERT_NE(Open(), nullptr);
  ASSERT_TRUE(PrintOnePage([](HDC dc) {
    // A transparent background leaves only glyph pixels black, so the ink count below measures
    // text rather than its background box.
    SetBkMode(dc, TRANSPARENT);
    TextOutW(dc, 10, 10, u"Hi", 2);
    PatBlt(dc, 400, 200, 20, 20, BLACKNESS);
  }));
  const std::string log = Log();
  EXPECT_EQ(log.find("TextOut"), std::string::npos);
  EXPECT_EQ(log.find("BitBlt"), std::string::npos);
  // PatBlt covers x 400..419, so 410 is inside and 399 just left of it.
  EXPECT_EQ(PagePixel(410, 210), 0u);
  EXPECT_EQ(PagePixel(399, 210), 0xFFFFFFu);
  int ink = 0;
  for (LONG y = 10; y < 60; ++y)
    for (LONG x = 10; x < 60; ++x) ink += PagePixel(x, y) == 0;
  EXPECT_GT(ink, 50);
}

TEST_F(PrinterDc, AFailedPageAbortsTheDocument) {
  // The driver's SendPage fails, so EndPage must abort the whole document.
  Hooks(0, /*failSendPage=*/true);
  ASSERT_NE(Open(), nullptr);
  DOCINFOW di{sizeof di, u"Doc", nullptr, nullptr, 0};
  ASSERT_EQ(StartDocW(hdc_, &di), static_cast<int>(kJobId));
  ASSERT_GT(StartPage(hdc_), 0);
  SetLastError(kSentinel);
  EXPECT_EQ(EndPage(hdc_), SP_ERROR);
  EXPECT_EQ(GetLastError(), ERROR_PRINT_CANCELLED);
  EXPECT_NE(Log().find("SendPage;EndDoc:1;"), std::string::npos);  // ED_ABORTDOC
  EXPECT_EQ(FakeSpooler::calls.back(), "abort");
  // After the abort no document is open, so page and document calls fail until the next StartDoc.
  EXPECT_EQ(StartPage(hdc_), SP_ERROR);
  EXPECT_EQ(EndDoc(hdc_), SP_ERROR);
  // The DC can print again afterwards.
  Hooks(0);
  // Hooks(0) just above also cleared failSendPage, so this page goes through.
  ASSERT_TRUE(PrintOnePage([](HDC) {}));
}

TEST_F(PrinterDc, DocumentAndPageCallsOutOfOrderFail) {
  ASSERT_NE(Open(), nullptr);
  SetLastError(kSentinel);
  // A page cannot start before a document does.
  EXPECT_EQ(StartPage(hdc_), SP_ERROR);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_STATE);
  EXPECT_EQ(EndDoc(hdc_), SP_ERROR);
  EXPECT_EQ(AbortDoc(hdc_), SP_ERROR);
  FakeSpooler::failStartDoc = true;
  DOCINFOW di{sizeof di, u"Doc", nullptr, nullptr, 0};
  SetLastError(kSentinel);
  EXPECT_EQ(StartDocW(hdc_, &di), SP_ERROR);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // When the spooler refuses StartDoc, the driver is never told.
  EXPECT_EQ(Log().find("StartDoc"), std::string::npos);
  FakeSpooler::failStartDoc = false;
  ASSERT_GT(StartDocW(hdc_, &di), 0);
  // A second StartDoc while a document is open fails; AbortDoc then ends the first with flag 1.
  EXPECT_EQ(StartDocW(hdc_, &di), SP_ERROR);
  EXPECT_EQ(AbortDoc(hdc_), 1);
  EXPECT_NE(Log().find("EndDoc:1;"), std::string::npos);
}

TEST_F(PrinterDc, SettingsThatMakeAPageTooLargeAreRefused) {
  struct Case {
    // Width and length go into dmPaperWidth and dmPaperLength in tenths of a millimetre, and dpi
    // into dmPrintQuality: 32000 means 3200 mm, about 126 inches, or some four million pixels a
    // side at 32000 dpi.
    SHORT width, length, dpi;
    DWORD error;
  } cases[] = {
      {32000, 32000, 32000, ERROR_NOT_ENOUGH_MEMORY},  // a bitmap of terabytes
      {-500, 300, 254, ERROR_INVALID_PARAMETER},       // negative paper
      {0, 300, 254, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    DEVMODEW dm = FakeSpooler::devmode;
    dm.dmPaperWidth = c.width;
    dm.dmPaperLength = c.length;
    dm.dmPrintQuality = c.dpi;
    SetLastError(kSentinel);
    EXPECT_EQ(Open(&dm), nullptr) << c.width << "x" << c.length << "@" << c.dpi;
    EXPECT_EQ(GetLastError(), c.error);
    hdc_ = nullptr;
  }
  // Everything was released: the printer was closed each time.
  EXPECT_EQ(std::count(FakeSpooler::calls.begin(), FakeSpooler::calls.end(), "open"),
            std::count(FakeSpooler::calls.begin(), FakeSpooler::calls.end(), "close"));
  DEVMODEW tiny{};
  // dmSize 10 is too short to hold even the record's fixed fields.
  tiny.dmSize = 10;
  SetLastError(kSentinel);
  EXPECT_EQ(Open(&tiny), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  hdc_ = nullptr;
  SetLastError(kSentinel);
  EXPECT_EQ(CreateDCW(u"WINSPOOL", u"No Such Printer", nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
}

TEST_F(PrinterDc, DeviceCapsComeFromTheDriversRecords) {
  ASSERT_NE(Open(), nullptr);
  EXPECT_EQ(GetDeviceCaps(hdc_, TECHNOLOGY), DT_RASPRINTER);
  // 50 mm of paper at 10 pixels a millimetre gives 500 pixels, and 30 mm gives 300.
  EXPECT_EQ(GetDeviceCaps(hdc_, HORZRES), 500);
  EXPECT_EQ(GetDeviceCaps(hdc_, VERTRES), 300);
  EXPECT_EQ(GetDeviceCaps(hdc_, HORZSIZE), 50);  // micrometres in the record, millimetres here
  EXPECT_EQ(GetDeviceCaps(hdc_, VERTSIZE), 30);
  EXPECT_EQ(GetDeviceCaps(hdc_, LOGPIXELSX), 254);
  EXPECT_EQ(GetDeviceCaps(hdc_, BITSPIXEL), 24);
  // At 24 bits a pixel the colour count is reported as -1.
  EXPECT_EQ(GetDeviceCaps(hdc_, NUMCOLORS), -1);
  EXPECT_EQ(GetDeviceCaps(hdc_, PHYSICALWIDTH), 500);
  EXPECT_NE(GetDeviceCaps(hdc_, RASTERCAPS) & RC_STRETCHDIB, 0);
  SetLastError(kSentinel);
  EXPECT_EQ(GetDeviceCaps(nullptr, HORZRES), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(PrinterDc, ShapesPicturesAndLinesLandWhereTheyWereDrawn) {
  // Only stretches go to the driver, which logs them; the engine draws everything else.
  Hooks(HOOK_STRETCHBLT);
  ASSERT_NE(Open(), nullptr);
  ASSERT_TRUE(PrintOnePage([](HDC dc) {
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    HPEN blue = CreatePen(PS_SOLID, 3, RGB(0, 0, 255));
    HGDIOBJ oldBrush = SelectObject(dc, red);
    HGDIOBJ oldPen = SelectObject(dc, blue);
    EXPECT_EQ(oldBrush, GetStockObject(WHITE_BRUSH));
    EXPECT_EQ(oldPen, GetStockObject(BLACK_PEN));
    // Rectangle leaves out its right and bottom edges, and the 3-pixel blue pen frames the red
    // fill.
    EXPECT_TRUE(Rectangle(dc, 10, 10, 60, 40));
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    EXPECT_TRUE(DeleteObject(red));
    EXPECT_TRUE(DeleteObject(blue));
    RECT r{100, 10, 120, 20};
    EXPECT_EQ(FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))), 1);
    EXPECT_TRUE(MoveToEx(dc, 200, 50, nullptr));
    EXPECT_TRUE(LineTo(dc, 300, 50));
    // A 2 x 2 bottom-up picture scaled to 100 x 100: its first row in memory is the bottom.
    struct {
      BITMAPINFOHEADER h;
      BYTE bits[2][8];
    } dib{};
    // A positive biHeight of 2 makes the picture bottom-up.
    dib.h = {sizeof(BITMAPINFOHEADER), 2, 2, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    // Pixels are stored blue, green, red; each row holds 6 bytes of pixels padded to 8, a multiple
    // of 4.
    const BYTE bottom[8] = {0, 255, 0, 255, 255, 255, 0, 0};  // green, white
    const BYTE top[8] = {0, 0, 255, 0, 0, 0, 0, 0};           // red, black
    std::memcpy(dib.bits[0], bottom, 8);
    std::memcpy(dib.bits[1], top, 8);
    // StretchDIBits returns the number of scan lines it used, here both.
    EXPECT_EQ(StretchDIBits(dc, 300, 150, 100, 100, 0, 0, 2, 2, dib.bits, reinterpret_cast<BITMAPINFO*>(&dib),
                            DIB_RGB_COLORS, SRCCOPY),
              2);
  }));
  EXPECT_EQ(PagePixel(11, 11), 0x0000FFu);  // the pen's frame
  EXPECT_EQ(PagePixel(30, 25), 0xFF0000u);  // the brush inside
  EXPECT_EQ(PagePixel(60, 25), 0xFFFFFFu);  // right edge is outside
  EXPECT_EQ(PagePixel(110, 15), 0u);
  EXPECT_EQ(PagePixel(120, 15), 0xFFFFFFu);
  // The line is drawn with the stock black pen restored above.
  EXPECT_EQ(PagePixel(250, 50), 0u);
  EXPECT_EQ(PagePixel(300, 50), 0xFFFFFFu);  // the end point is not drawn
  // The picture covers 300..399 by 150..249, so its top half (y 150..199) holds red then black and
  // its bottom half green then white.
  EXPECT_EQ(PagePixel(320, 170), 0xFF0000u);
  EXPECT_EQ(PagePixel(380, 170), 0x000000u);
  EXPECT_EQ(PagePixel(320, 230), 0x00FF00u);
  EXPECT_EQ(PagePixel(380, 230), 0xFFFFFFu);
  EXPECT_NE(Log().find("StretchBlt"), std::string::npos);
}

TEST_F(PrinterDc, GreyFillsAreHalftonedOnOneBitPagesWhenTheDriverAsks) {
  // A monochrome record gives a 1-bit page, where PagePixel returns 1 for white.
  FakeSpooler::devmode.dmColor = DMCOLOR_MONOCHROME;
  for (bool halftone : {true, false}) {
    Hooks(0, false, halftone);
    ASSERT_NE(Open(), nullptr);
    ASSERT_TRUE(PrintOnePage([](HDC dc) {
      HBRUSH grey = CreateSolidBrush(RGB(128, 128, 128));
      RECT r{0, 0, 64, 64};
      FillRect(dc, &r, grey);
      DeleteObject(grey);
    }));
    int white = 0;
    for (LONG y = 0; y < 64; ++y)
      for (LONG x = 0; x < 64; ++x) white += static_cast<int>(PagePixel(x, y));
    // The fill covers 64 × 64 = 4096 pixels: halftoning leaves about half white (2048 ± 128), and
    // without it the grey becomes one solid colour, so all 0 or all 4096.
    if (halftone)
      EXPECT_NEAR(white, 2048, 128);
    else
      EXPECT_TRUE(white == 0 || white == 4096) << white;
    // Each pass opens a fresh DC so the driver's halftone setting applies from the start.
    DeleteDC(hdc_);
    hdc_ = nullptr;
  }
}

TEST_F(PrinterDc, TextMetricsAndExtentsAreThoseOfTheChosenFont) {
  ASSERT_NE(Open(), nullptr);
  LOGFONTW lf{};
  lf.lfHeight = -42;  // 12 points at 254 dpi
  const std::u16string face = u"Times New Roman";
  // The copy adds no terminator; the zeroed LOGFONTW supplies it.
  face.copy(lf.lfFaceName, face.size());
  HFONT font = CreateFontIndirectW(&lf);
  ASSERT_NE(font, nullptr);
  HGDIOBJ old = SelectObject(hdc_, font);
  ASSERT_NE(old, nullptr);
  TEXTMETRICW tm{};
  ASSERT_TRUE(GetTextMetricsW(hdc_, &tm));
  EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
  EXPECT_GE(tm.tmHeight, 42);
  EXPECT_LE(tm.tmHeight, 52);
  // A negative lfHeight asks for a 42-pixel character height, so whatever the cell adds beyond 42
  // is internal leading.
  EXPECT_EQ(tm.tmInternalLeading, tm.tmHeight - 42);
  EXPECT_EQ(tm.tmWeight, FW_NORMAL);
  EXPECT_NE(tm.tmPitchAndFamily & TMPF_TRUETYPE, 0);
  SIZE wide{}, narrow{}, none{};
  ASSERT_TRUE(GetTextExtentPoint32W(hdc_, u"WWW", 3, &wide));
  ASSERT_TRUE(GetTextExtentPoint32W(hdc_, u"iii", 3, &narrow));
  ASSERT_TRUE(GetTextExtentPoint32W(hdc_, u"", 0, &none));
  // In a proportional font, W is more than twice as wide as i.
  EXPECT_GT(wide.cx, 2 * narrow.cx);
  EXPECT_EQ(wide.cy, tm.tmHeight);
  EXPECT_EQ(none.cx, 0);
  WCHAR name[LF_FACESIZE] = {};
  EXPECT_GT(GetTextFaceW(hdc_, LF_FACESIZE, name), 0);
  EXPECT_EQ(std::u16string(name), u"Times New Roman");

  // The text lands inside the box its extent promises, from the reference point down.
  SetTextColor(hdc_, RGB(0, 0, 0));
  SIZE hello{};
  ASSERT_TRUE(GetTextExtentPoint32W(hdc_, u"Hello", 5, &hello));
  ASSERT_TRUE(PrintOnePage([&](HDC dc) { TextOutW(dc, 100, 100, u"Hello", 5); }));
  int inside = 0, outside = 0;
  // The scan reaches 20 pixels past the extent box on every side; any black pixel outside the box
  // counts as a failure.
  for (LONG y = 80; y < 170; ++y)
    for (LONG x = 80; x < 100 + hello.cx + 20; ++x) {
      if (PagePixel(x, y) != 0) continue;
      const bool in = x >= 100 && x < 100 + hello.cx && y >= 100 && y < 100 + hello.cy;
      (in ? inside : outside)++;
    }
  EXPECT_GT(inside, 200);
  EXPECT_EQ(outside, 0);
  SelectObject(hdc_, old);
  EXPECT_TRUE(DeleteObject(font));
  SetLastError(kSentinel);
  // A second delete of the same handle fails.
  EXPECT_FALSE(DeleteObject(font));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(PrinterDc, BadArgumentsAreRefused) {
  ASSERT_NE(Open(), nullptr);
  SetLastError(kSentinel);
  EXPECT_FALSE(PatBlt(hdc_, 0, 0, 5, 5, SRCCOPY));  // reads a source
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  BITMAPINFO bmi{};
  // A 0x7FFFFFFF square at 24 bits would need a buffer far too large, so the call fails with
  // ERROR_NOT_ENOUGH_MEMORY.
  bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), 0x7FFFFFFF, 0x7FFFFFFF, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  BYTE bits[4] = {};
  SetLastError(kSentinel);
  EXPECT_EQ(StretchDIBits(hdc_, 0, 0, 10, 10, 0, 0, 10, 10, bits, &bmi, DIB_RGB_COLORS, SRCCOPY), 0);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  bmi.bmiHeader.biWidth = 2;
  bmi.bmiHeader.biHeight = 2;
  bmi.bmiHeader.biBitCount = 7;
  SetLastError(kSentinel);
  EXPECT_EQ(StretchDIBits(hdc_, 0, 0, 10, 10, 0, 0, 2, 2, bits, &bmi, DIB_RGB_COLORS, SRCCOPY), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  SetLastError(kSentinel);
  EXPECT_EQ(SelectObject(hdc_, reinterpret_cast<HGDIOBJ>(0x1234)), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  SetLastError(kSentinel);
  // A null string with a non-zero count is refused.
  EXPECT_FALSE(TextOutW(hdc_, 0, 0, nullptr, 3));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(GetObjectType(hdc_), OBJ_DC);
  EXPECT_EQ(GetObjectType(GetStockObject(BLACK_PEN)), OBJ_PEN);
  EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_PEN)));  // stock objects stay
  EXPECT_EQ(GetObjectType(GetStockObject(BLACK_PEN)), OBJ_PEN);
}

}  // namespace

namespace {

// A UI module that answers every DC with a record of its own (paper 80 mm wide) and records
// the events it hears; the spooler's jobs get the record the DC carries.
struct EventModule {
  // Each entry is an event code, followed by ":answer" or ":other" for the record a post event
  // saw, or ":" and the job id.
  static inline std::vector<std::string> events;
  static inline DEVMODEW answer{};
  static inline SHORT jobPaperWidth = 0;
  // On the two pre events the module hands back its own record through output; the matching post
  // events then check whether input points at that record. ESCAPE is answered as unsupported and
  // every other event as a success.
  static int Event(HANDLE, HDC, int event, ULONG, PVOID input, ULONG, PVOID output) {
    std::string entry = std::to_string(event);
    if (event == DOCUMENTEVENT_CREATEDCPRE || event == DOCUMENTEVENT_RESETDCPRE) {
      *static_cast<PDEVMODEW*>(output) = &answer;
    } else if (event == DOCUMENTEVENT_CREATEDCPOST || event == DOCUMENTEVENT_RESETDCPOST) {
      entry += input && *static_cast<PDEVMODEW*>(input) == &answer ? ":answer" : ":other";
    } else if (event == DOCUMENTEVENT_STARTDOCPOST || event == DOCUMENTEVENT_ABORTDOC) {
      entry += ":" + std::to_string(*static_cast<LONG*>(input));
    }
    events.push_back(entry);
    return event == DOCUMENTEVENT_ESCAPE ? DOCUMENTEVENT_UNSUPPORTED : DOCUMENTEVENT_SUCCESS;
  }
  // Records the paper width of the record attached to the job.
  static BOOL JobDevMode(HANDLE, const DEVMODEW* devmode) {
    jobPaperWidth = devmode->dmPaperWidth;
    return TRUE;
  }
  // The table reuses FakeSpooler's functions and fills the two trailing slots with Event and
  // JobDevMode.
  static constexpr winlayer::gdi::PrinterServices kServices{
      FakeSpooler::Open,    FakeSpooler::Close,   FakeSpooler::DriverPath, FakeSpooler::Port,
      FakeSpooler::Default, FakeSpooler::StartDoc, FakeSpooler::StartPage, FakeSpooler::EndPage,
      FakeSpooler::EndDoc,  FakeSpooler::Abort,   Event,                   JobDevMode};
};

TEST_F(PrinterDc, TheUiModuleChoosesTheRecordAndHearsTheDocumentsEvents) {
  EventModule::events.clear();
  EventModule::answer = FakeSpooler::devmode;
  EventModule::answer.dmPaperWidth = 800;
  winlayer::gdi::SetPrinterServices(&EventModule::kServices);
  DEVMODEW application = FakeSpooler::devmode;
  ASSERT_NE(Open(&application), nullptr);
  // The module's 800 tenths of a millimetre is 80 mm, which at 10 pixels a millimetre gives 800
  // pixels, overriding the application's 500.
  EXPECT_EQ(GetDeviceCaps(hdc_, HORZRES), 800) << "the driver renders with the module's record";
  EXPECT_EQ(EventModule::jobPaperWidth, 800) << "and the job carries it";
  DOCINFOW doc{sizeof doc, u"Doc", nullptr, nullptr, 0};
  ASSERT_GT(StartDocW(hdc_, &doc), 0);
  // Because the module calls the escape unsupported, ExtEscape returns 0.
  EXPECT_EQ(ExtEscape(hdc_, 4097, 0, nullptr, 0, nullptr), 0);
  ASSERT_GT(AbortDoc(hdc_), 0);
  EventModule::answer.dmPaperWidth = 600;
  EXPECT_EQ(ResetDCW(hdc_, &application), hdc_);
  EXPECT_EQ(GetDeviceCaps(hdc_, HORZRES), 600);
  EXPECT_EQ(EventModule::jobPaperWidth, 600);
  // Under the public DOCUMENTEVENT codes this reads as create pre and post, start document and its
  // post with job 7, the escape, the abort with job 7, then reset pre and post.
  const std::vector<std::string> expected{"1", "2:answer", "5", "13:7", "11", "9:7", "3", "4:answer"};
  EXPECT_EQ(EventModule::events, expected);
  // Between the pages of a document the record changes; inside a page it cannot.
  ASSERT_GT(StartDocW(hdc_, &doc), 0);
  EventModule::answer.dmPaperWidth = 700;
  EXPECT_EQ(ResetDCW(hdc_, &application), hdc_);
  EXPECT_EQ(GetDeviceCaps(hdc_, HORZRES), 700);
  ASSERT_GT(StartPage(hdc_), 0);
  SetLastError(0xdeadbeef);
  // Inside a page ResetDCW fails with ERROR_INVALID_PRINTER_STATE and leaves the page open for
  // EndPage.
  EXPECT_EQ(ResetDCW(hdc_, &application), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_STATE);
  EXPECT_GT(EndPage(hdc_), 0);
  EXPECT_GT(EndDoc(hdc_), 0);
}

}  // namespace
