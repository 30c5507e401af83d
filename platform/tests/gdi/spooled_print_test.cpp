// A printer DC on a printer of the real spooler: the graphics driver is loaded from the
// printer's driver directory, and the bytes it writes with WritePrinter reach the port's
// monitor process.
#include <filesystem>

#include "../spooler/spooler_fixture.h"

namespace {

namespace fs = std::filesystem;

class SpooledPrint : public spooler_test::SpoolerTest {
 protected:
  void SetUp() override {
    SpoolerTest::SetUp();
    // The test driver, installed under the name the engine loads it by.
    const fs::path built = fs::path(winlayer::testing::ProgramFolder()).parent_path() / "lib" / "libWlGfxTestDrv.so";
    fs::copy_file(built, fs::path(driverDir_) / "libWlGfxTestDrv.so", fs::copy_options::overwrite_existing);
    std::u16string name = u"Gfx Driver", gfx = u"WlGfxTestDrv.dll", ini = u"TEST.INI", ui = u"TestUi.dll";
    DRIVER_INFO_2W di{SPOOLER_DRIVER_VERSION, name.data(), nullptr, gfx.data(), ini.data(), ui.data()};
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 2, reinterpret_cast<LPBYTE>(&di))) << GetLastError();
    std::u16string printer = u"Gfx Printer", port = u"REC:";
    PRINTER_INFO_2W info{};
    info.pPrinterName = printer.data();
    info.pPortName = port.data();
    info.pDriverName = name.data();
    gfxPrinter_ = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
    ASSERT_NE(gfxPrinter_, nullptr) << GetLastError();
  }
  void TearDown() override {
    if (gfxPrinter_) ClosePrinter(gfxPrinter_);
    SpoolerTest::TearDown();
  }
  HANDLE gfxPrinter_ = nullptr;
};

TEST_F(SpooledPrint, PagesTheDriverWritesReachThePortMonitor) {
  DEVMODEW dm{};
  dm.dmSpecVersion = DM_SPECVERSION;
  dm.dmSize = sizeof dm;
  dm.dmPaperWidth = 254;  // 1 inch at 100 dpi: a 100 x 50 page
  dm.dmPaperLength = 127;
  dm.dmPrintQuality = 100;
  dm.dmColor = DMCOLOR_MONOCHROME;
  HDC dc = CreateDCW(u"WINSPOOL", u"Gfx Printer", nullptr, &dm);
  ASSERT_NE(dc, nullptr) << GetLastError();
  HMODULE driver = GetModuleHandleW(u"WlGfxTestDrv.dll");
  ASSERT_NE(driver, nullptr);
  auto writePages = reinterpret_cast<void (*)(BOOL)>(
      reinterpret_cast<void (*)()>(GetProcAddress(driver, "WlTestDriverWritePages")));
  ASSERT_NE(writePages, nullptr);
  writePages(TRUE);

  DOCINFOW di{sizeof di, u"Spooled", nullptr, nullptr, 0};
  const int job = StartDocW(dc, &di);
  ASSERT_GT(job, 0) << GetLastError();
  ASSERT_GT(StartPage(dc), 0);
  EXPECT_TRUE(PatBlt(dc, 0, 0, 32, 50, BLACKNESS));  // the left 32 pixels black
  ASSERT_GT(EndPage(dc), 0);
  ASSERT_GT(EndDoc(dc), 0);
  EXPECT_TRUE(DeleteDC(dc));

  ASSERT_EQ(Verdict(static_cast<DWORD>(job)), "out");
  const std::vector<BYTE> bytes = Recorded(static_cast<DWORD>(job));
  // 50 rows of 16 bytes (100 pixels padded to 128 bits): four black bytes, then white.
  ASSERT_EQ(bytes.size(), 50u * 16u);
  for (std::size_t row = 0; row < 50; ++row) {
    EXPECT_EQ(bytes[row * 16], 0x00);
    EXPECT_EQ(bytes[row * 16 + 3], 0x00);
    EXPECT_EQ(bytes[row * 16 + 4], 0xFF);
  }
}

}  // namespace
