// The spooler's sheets: DocumentPropertiesW with DM_IN_PROMPT and PrinterPropertiesW reach the
// printer's UI module through the common property sheet UI, as Windows' spooler does.
#include <filesystem>
#include <string>

#include <win/uidriver.h>

#include "../spooler/spooler_fixture.h"

namespace spooler_test {
namespace {

using winlayer::ui::Script;

// Installs a second driver whose config file is SplSheetUi.dll, backed by libSplSheetUi.so, adds a
// printer on it, and loads that same module so the tests can read and reset the log it keeps of
// its page events.
class SheetSpoolerTest : public SpoolerTest {
 protected:
  // The base SetUp runs first because it supplies driverDir_ and the printer_ used elsewhere. The
  // library is copied before AddPrinterDriverW, so the file named by ui is already in the driver
  // folder when the driver is added.
  void SetUp() override {
    SpoolerTest::SetUp();
    const auto lib =
        std::filesystem::path(winlayer::testing::ProgramFolder()).parent_path() / "lib" / "libSplSheetUi.so";
    ASSERT_TRUE(std::filesystem::exists(lib));
    std::filesystem::copy_file(lib, driverDir_ + "/libSplSheetUi.so");
    std::u16string name = u"Sheet Driver", gfx = u"TestGfx.dll", ini = u"TEST.INI", ui = u"SplSheetUi.dll";
    // The fields in order are the version, the name, a null environment, the driver file gfx, the
    // data file ini and the config file ui.
    DRIVER_INFO_2W di{SPOOLER_DRIVER_VERSION, name.data(), nullptr, gfx.data(), ini.data(), ui.data()};
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 2, reinterpret_cast<LPBYTE>(&di)));
    PRINTER_INFO_2W info{};
    info.pPrinterName = printerName_.data();
    info.pPortName = port_.data();
    info.pDriverName = name.data();
    sheetPrinter_ = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
    ASSERT_NE(sheetPrinter_, nullptr);
    // The spooler keeps the module loaded in this process; the same file gives the same module.
    BYTE driver[4096];
    DWORD needed = 0;
    // The 4096-byte buffer must hold the whole DRIVER_INFO_2W with its strings, or the assert
    // stops the test. pConfigFile is the full path of the UI module in the driver folder. The
    // reference taken here is released in TearDown.
    ASSERT_TRUE(GetPrinterDriverW(sheetPrinter_, nullptr, 2, driver, sizeof driver, &needed));
    module_ = LoadLibraryW(reinterpret_cast<DRIVER_INFO_2W*>(driver)->pConfigFile);
    ASSERT_NE(module_, nullptr);
    // Empties the module's log so that installing the driver and adding the printer leave nothing
    // in the first case's expected log.
    Clear();
  }
  void TearDown() override {
    // Ends any scripted UI still running and takes its record, so no pending step carries over
    // into the next test.
    winlayer::ui::Stop();
    winlayer::ui::TakeRecord();
    if (sheetPrinter_) ClosePrinter(sheetPrinter_);
    if (module_) FreeLibrary(module_);
    SpoolerTest::TearDown();
  }
  // Looks up the module's SheetUiLog export. If it is missing, "no log" comes back, so a
  // comparison fails instead of calling a null pointer.
  std::string Log() {
    auto log =
        reinterpret_cast<const char* (*)()>(reinterpret_cast<void (*)()>(GetProcAddress(module_, "SheetUiLog")));
    return log ? log() : "no log";
  }
  // A missing SheetUiClear export is simply skipped.
  void Clear() {
    if (auto clear = reinterpret_cast<void (*)()>(GetProcAddress(module_, "SheetUiClear"))) clear();
  }

  std::u16string printerName_ = u"Sheet Printer";
  std::u16string port_ = u"REC:";
  HANDLE sheetPrinter_ = nullptr;
  HMODULE module_ = nullptr;
};

TEST_F(SheetSpoolerTest, DocumentPropertiesWithPromptShowsTheModulesSheet) {
  // With no buffers and mode 0 the call only reports the record's size: the public DEVMODEW part
  // plus 16 bytes.
  const LONG size = DocumentPropertiesW(nullptr, sheetPrinter_, printerName_.data(), nullptr, nullptr, 0);
  ASSERT_EQ(size, static_cast<LONG>(sizeof(DEVMODEW) + 16));
  struct Case {
    const char* name;
    Script script;
    LONG result;
    short orientation;  // of the record handed back; 0: not written
    std::string log;
  };
  // In "ok", control 1002 is checked before OK, so landscape comes back and the log ends with
  // apply, destroy and "set result 1". In "cancel", the Extra tab is opened and cancelled:
  // querycancel goes to the active page and reset to both pages, with no apply or set result, so
  // the buffer stays unwritten.
  Case cases[] = {
      {"ok", Script().Expect(u"Sheet Printer Printing Preferences").Check(1002).Click(IDOK), IDOK, DMORIENT_LANDSCAPE,
       "document init 6\nGeneral:init\nGeneral:setactive\nGeneral:killactive\nGeneral:apply\n"
       "document destroy\ndocument set result 1\n"},
      {"cancel", Script().Choose(IDD_PROPSHEET_TAB, u"Extra").Click(IDCANCEL), IDCANCEL, 0,
       "document init 6\nGeneral:init\nGeneral:setactive\nGeneral:killactive\nExtra:init\nExtra:setactive\n"
       "Extra:querycancel\nGeneral:reset\nExtra:reset\ndocument destroy\n"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Clear();
    // A fresh zeroed buffer for each case is what lets an orientation of 0 mean the sheet wrote
    // nothing.
    std::vector<BYTE> out(static_cast<size_t>(size), 0);
    // The script is started before the call because DocumentPropertiesW stays in the modal sheet
    // until the script presses a button.
    winlayer::ui::Run(c.script);
    EXPECT_EQ(DocumentPropertiesW(nullptr, sheetPrinter_, printerName_.data(), reinterpret_cast<PDEVMODEW>(out.data()),
                                  nullptr, DM_IN_PROMPT | DM_OUT_BUFFER),
              c.result);
    EXPECT_FALSE(winlayer::ui::TakeRecord().failed);
    EXPECT_EQ(reinterpret_cast<DEVMODEW*>(out.data())->dmOrientation, c.orientation);
    EXPECT_EQ(Log(), c.log);
  }
}

// The device sheet opens read-only for a handle that may not change the printer.
TEST_F(SheetSpoolerTest, PrinterPropertiesShowsTheDeviceSheet) {
  // This handle is opened with null defaults, which is the handle that may not change the printer.
  HANDLE user = nullptr;
  ASSERT_TRUE(OpenPrinterW(printerName_.data(), &user, nullptr));
  winlayer::ui::Run(Script().Expect(u"Sheet Printer Properties").Click(IDOK));
  EXPECT_TRUE(PrinterPropertiesW(nullptr, user));
  EXPECT_FALSE(winlayer::ui::TakeRecord().failed);
  EXPECT_EQ(Log(), "device init 1 Sheet Printer\nExtra:init\nExtra:setactive\nExtra:killactive\nExtra:apply\n"
                   "device destroy\n");
  ClosePrinter(user);
  // The sentinel shows that the failing call sets the last error itself.
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(PrinterPropertiesW(nullptr, printer_));  // its driver has no sheet
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
}

}  // namespace
}  // namespace spooler_test
