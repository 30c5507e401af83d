// Fresh records from the data file or the built-in defaults, the seeding of the registry
// settings from the driver's data file, the correction of a record and its small helpers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <settings/devmode.h>
#include <settings/lifecycle.h>
#include <settings/paper_list.h>
#include <settings/passwords.h>
#include <settings/printer_key.h>
#include <settings/registry_settings.h>
#include <win/layer.h>
#include <winlayer/state_root_test.h>

#include "../registry_probe.h"
#include "../test_record.h"
#include "lifecycle/lifecycle_internal.h"
#include "store/store_internal.h"

#ifndef QV_SOURCE_DIR
#error "the tests read the driver's data file of the source tree"
#endif

namespace {

using namespace qvtest;

std::u16string WriteIni(const std::string& name, const std::string& text) {
  const std::u16string path = u"C:\\data\\" + winlayer::FromUtf8(name);
  const std::string host = winlayer::HostPath(path);
  std::filesystem::create_directories(std::filesystem::path(host).parent_path());
  std::ofstream(host, std::ios::binary) << text;
  return path;
}

// The driver's data file as shipped, copied into the test's state root.
std::u16string ShippedDataFile() {
  const std::u16string path = u"C:\\data\\QUORVANE.INI";
  const std::string host = winlayer::HostPath(path);
  std::filesystem::create_directories(std::filesystem::path(host).parent_path());
  std::filesystem::copy_file(std::string(QV_SOURCE_DIR) + "/tools/data/QUORVANE.INI", host,
                             std::filesystem::copy_options::overwrite_existing);
  return path;
}

class DefaultsTest : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    qvsettings::ResetProcessStateForTesting();
    FreeCachedPaperLists();
  }
  void TearDown() override {
    FreeCachedPaperLists();
    StateRootTest::TearDown();
  }
};

TEST_F(DefaultsTest, WithoutADataFileTheBuiltInDefaultsMakeAWholeRecord) {
  TestRecord record(u"Built In", 4321);
  std::memset(&record.get()->QuorvMode, 0x5A, 64);  // left-overs that must go
  ASSERT_TRUE(DefaultEnvironment(nullptr, record));
  QuorvaneDEVMODE* dm = record;
  EXPECT_TRUE(IsOwnDevMode(dm, u"Built In"));
  EXPECT_EQ(+dm->dwPrinterID, 4321u);
  EXPECT_EQ(+dm->dmPublic.dmDriverVersion, kDevModeDriverVersion);
  EXPECT_EQ(+dm->FileFormat, 40u);
  EXPECT_EQ(std::u16string(DEVMODE_GetFileExtension(dm)), u"pdf");
  EXPECT_EQ(+dm->QuorvMode, 0xE022u);
  EXPECT_EQ(+dm->dmPublic.dmPrintQuality, 300);
  EXPECT_EQ(+dm->dmPublic.dmPaperSize, 1);
  EXPECT_EQ(+dm->dmPublic.dmBitsPerPel, 24u);
  EXPECT_EQ(+dm->DriverType, kPrinterKindDrvui);
  EXPECT_EQ(std::u16string(dm->CompanySignature), kCompanySignature);
  EXPECT_EQ(std::u16string(dm->InterfaceName), u"Pagemint_NT_DriverMessage");
  EXPECT_EQ(+dm->LaunchFlags & 0xBF, 0x0Au);
  EXPECT_EQ(ReadStored(HKEY_CURRENT_USER, kMaker + u"\\Built In\\Resolutions", u"Number of Resolutions")->Dword(), 0u);
  EXPECT_FALSE(DefaultEnvironment(nullptr, nullptr));
}

TEST_F(DefaultsTest, ColourAndTextRowsOfTheDataFile) {
  const struct {
    const char* bits;
    int monochrome;
    DWORD bitsPerPel;
    DWORD colourMode;
    SHORT dmColor;
  } cases[] = {
      {"8gray", 1, 8, 1, 1}, {"8GRAY", 0, 8, 1, 2}, {"8", 1, 8, 2, 2},
      {"1", 0, 1, 0, 1},     {"24", 0, 24, 3, 2},   {"32bit", 0, 24, 3, 2},
  };
  for (const auto& c : cases) {
    const std::u16string ini = WriteIni(
        "colour.ini", std::string("[Default Settings]\r\nBitsPerPixel=") + c.bits + "\r\nMonochrome Mode=" +
                          std::to_string(c.monochrome) +
                          "\r\nFileExtension=abcde\r\nFileNamePrefix=123456789\r\nLaunchFlags=130\r\n"
                          "StartApplicationParameterOrder=1A3Z\r\nEnable Merge Window=1\r\nFlags=2147483648\r\n");
    TestRecord record(u"Colour");
    ASSERT_TRUE(qvsettings::BuildDefaultRecord(nullptr, ini.c_str(), record));
    QuorvaneDEVMODE* dm = record;
    EXPECT_EQ(+dm->dmPublic.dmBitsPerPel, c.bitsPerPel) << c.bits;
    EXPECT_EQ(+dm->ColorModeFormat, c.colourMode) << c.bits;
    EXPECT_EQ(+dm->dmPublic.dmColor, c.dmColor) << c.bits;
    // Cut to the record's fields; the start mode of LaunchFlags 130 survives without its key.
    EXPECT_EQ(std::u16string(DEVMODE_GetFileExtension(dm)), u"abcd");
    EXPECT_EQ(std::u16string(DEVMODE_GetFileNamePrefix(dm)), u"12345678");
    EXPECT_TRUE(DEVMODE_IsStartApplicationMode2(dm));
    EXPECT_EQ(DEVMODE_GetStartApplicationParameterOrder(dm, 0), 1u);
    EXPECT_EQ(DEVMODE_GetStartApplicationParameterOrder(dm, 1), 10u);
    EXPECT_EQ(DEVMODE_GetStartApplicationParameterOrder(dm, 2), 3u);
    // "Z" is 35, which the setter refuses: that position stays empty.
    EXPECT_EQ(DEVMODE_GetStartApplicationParameterOrder(dm, 3), 0u);
    EXPECT_TRUE(DEVMODE_IsMergeWindowEnabled(dm));
    EXPECT_TRUE(DEVMODE_IsAppendImageEnabled(dm));
    EXPECT_FALSE(DEVMODE_IsSaveAsOptionEnabled(dm));
  }
}

TEST_F(DefaultsTest, ForcePrinterDpiMovesToTheRegistry) {
  const std::u16string ini = WriteIni("dpi.ini", "[Default Settings]\r\nForce Printer DPI=1\r\nFlags=16777216\r\n");
  TestRecord record(u"Dpi");
  ASSERT_TRUE(qvsettings::BuildDefaultRecord(nullptr, ini.c_str(), record));
  EXPECT_FALSE(DEVMODE_IsForcePrinterDPIEnabled(record));
  EXPECT_EQ(REG_GetPageForceDpiEnabled(record), 1u);
}

TEST_F(DefaultsTest, TheShippedDataFileSeedsTheSettingsAndThePaperList) {
  const std::u16string dataFile = ShippedDataFile();
  TestRecord record(u"Shipped", 77);
  ASSERT_TRUE(qvsettings::BuildDefaultRecord(nullptr, dataFile.c_str(), record));
  QuorvaneDEVMODE* dm = record;
  EXPECT_EQ(+dm->FileFormat, 40u);
  EXPECT_EQ(+dm->AnnotationFlags & ~0x1FFu, 0x108F408u & ~0x1FFu);
  DWORD count = 0;
  PaperRecord* papers = BuildPaperListFromRegistryOnly(&count, record);
  ASSERT_NE(papers, nullptr);
  EXPECT_EQ(count, 11u);
  EXPECT_EQ(std::u16string(papers[5].Title), u"A4");
  EXPECT_EQ(papers[5].WindowsPaperCode, 9u);
  FreePaperList(papers);
  // Letter of the list gives the page its size.
  EXPECT_EQ(DEVMODE_GetPageWidthInPixels(dm), 2550u);
  int value = 0;
  ASSERT_TRUE(REG_GetPdfStreamCompression(record, &value));
  EXPECT_EQ(value, 105);
  EXPECT_TRUE(REG_GetRedirectCollatePages(record));
  EXPECT_EQ(REG_GetPageAntialiasing(record), 4u);
  EXPECT_EQ(REG_GetPageStartNewFileAfterPage(record), 1u);
  WCHAR name[64] = {};
  DWORD size = sizeof name;
  ASSERT_TRUE(REG_GetMessagingInterfaceName(record, name, &size));
  EXPECT_EQ(std::u16string(name), u"Pagemint_NT_DriverMessage");
  ResolutionList resolutions;
  ASSERT_TRUE(ReadResolutionsFromDataFile(dataFile.c_str(), &resolutions));
  EXPECT_EQ(resolutions.size(), 7u);
}

TEST_F(DefaultsTest, APasswordInClearIsMovedToItsEncodedKey) {
  const std::u16string ini = WriteIni("pw.ini",
                                      "[PDF Settings]\r\nDocument User Password=open sesame\r\n"
                                      "Document User Password Encoded=\r\n");
  TestRecord record(u"Pw");
  ASSERT_TRUE(LoadIniDefaults(ini.c_str(), FALSE, record));
  WCHAR buffer[64] = {};
  DWORD size = sizeof buffer;
  ASSERT_TRUE(REG_GetPdfDocumentUserPassword(record, buffer, &size));
  EXPECT_EQ(std::u16string(buffer), u"open sesame");
  WCHAR plain[64] = {};
  GetPrivateProfileStringW(u"PDF Settings", u"Document User Password", u"?", plain, 64, ini.c_str());
  EXPECT_EQ(std::u16string(plain), u"");
  // A second seeding reads the encoded key.
  ASSERT_TRUE(REG_SetPdfDocumentUserPassword(record, u""));
  ASSERT_TRUE(LoadIniDefaults(ini.c_str(), FALSE, record));
  size = sizeof buffer;
  ASSERT_TRUE(REG_GetPdfDocumentUserPassword(record, buffer, &size));
  EXPECT_EQ(std::u16string(buffer), u"open sesame");
}

TEST_F(DefaultsTest, RedirectListSkipsThePrinterItselfAndRenumbers) {
  const std::u16string ini = WriteIni("redirect.ini",
                                      "[Redirect Printing]\r\nNumber of printers=3\r\nPrinter1=Office\r\n"
                                      "Printer2=self printer\r\nPrinter3=Lab\r\n");
  TestRecord record(u"Self Printer");
  ASSERT_TRUE(LoadIniDefaults(ini.c_str(), FALSE, record));
  int count = 0;
  ASSERT_TRUE(REG_GetRedirectPrinterCount(record, &count));
  EXPECT_EQ(count, 2);
  WCHAR name[64] = {};
  DWORD size = sizeof name;
  ASSERT_TRUE(REG_GetRedirectPrinter(record, name, &size, 1));
  EXPECT_EQ(std::u16string(name), u"Lab");
}

// ---- Correction ----

QuorvaneDEVMODE* Fresh(TestRecord& record) {
  EXPECT_TRUE(DefaultEnvironment(nullptr, record));
  return record;
}

TEST_F(DefaultsTest, CorrectionResolutions) {
  const struct {
    SHORT quality, y;
    bool fax;
    DWORD faxMode;
    int x2, y2;
  } cases[] = {
      {-1, 0, false, 0, 204, 98}, {-2, 0, false, 0, 204, 196}, {-4, 0, false, 0, 600, 600},
      {-3, 0, false, 0, 300, 300}, {3001, 3001, false, 0, 300, 300}, {200, 0, false, 0, 200, 200},
      {200, 20, false, 0, 200, 300}, {300, 300, true, 1, 200, 200}, {300, 300, true, 4, 600, 600},
  };
  for (const auto& c : cases) {
    TestRecord record(u"Correct");
    QuorvaneDEVMODE* dm = Fresh(record);
    dm->dmPublic.dmPrintQuality = c.quality;
    dm->dmPublic.dmYResolution = c.y;
    if (c.fax) {
      DEVMODE_SetFaxOutputEnabled(dm);
      DEVMODE_SetFaxOutputMode(dm, c.faxMode);
    }
    DoCorrectDevMode(nullptr, dm, FALSE);
    EXPECT_EQ(DEVMODE_GetXDPI(dm), c.x2) << c.quality << "," << c.y;
    EXPECT_EQ(DEVMODE_GetYDPI(dm), c.y2) << c.quality << "," << c.y;
  }
}

TEST_F(DefaultsTest, CorrectionOfOutputInMemory) {
  TestRecord pdf(u"Memory");
  QuorvaneDEVMODE* dm = Fresh(pdf);
  DEVMODE_SetMemoryImageEnabled(dm);
  dm->FileFormat = 20;
  DoCorrectDevMode(nullptr, dm, FALSE);
  EXPECT_FALSE(DEVMODE_IsMemoryImageEnabled(dm));
  dm->FileFormat = 36;
  DEVMODE_SetMemoryImageEnabled(dm);
  DEVMODE_SetSaveAsOptionEnabled(dm);
  DoCorrectDevMode(nullptr, dm, FALSE);
  EXPECT_TRUE(DEVMODE_IsMemoryImageEnabled(dm));
  EXPECT_FALSE(DEVMODE_IsSaveAsOptionEnabled(dm));
}

TEST_F(DefaultsTest, MergeAndCopyPublicFields) {
  TestRecord source(u"Src");
  Fresh(source);
  source.get()->dmPublic.dmPaperSize = 9;
  TestRecord destination(u"Dst");
  Fresh(destination);
  ASSERT_TRUE(CopyPublicDevModeFields(source, destination));
  EXPECT_EQ(+destination.get()->dmPublic.dmPaperSize, 9);
  ASSERT_TRUE(MergeEnvironment(destination, source));
  EXPECT_EQ(std::u16string(destination.get()->dmPublic.dmDeviceName), u"Src");
  TestRecord foreign(u"Foreign");
  Fresh(foreign);
  foreign.get()->dmPublic.dmDriverExtra = 100;
  foreign.get()->dmPublic.dmPaperSize = 5;
  EXPECT_FALSE(MergeEnvironment(destination, foreign));
  EXPECT_EQ(+destination.get()->dmPublic.dmPaperSize, 9);
}

TEST_F(DefaultsTest, EffectiveResolution) {
  TestRecord record(u"Effective");
  QuorvaneDEVMODE* dm = Fresh(record);
  dm->QuorvMode |= 0x1000000;
  dm->UserFlags = (150u << 16) | 120u;
  SHORT x = 0, y = 0;
  GetEffectiveDPI(dm, &x, &y);
  EXPECT_EQ(x, 120);
  EXPECT_EQ(y, 150);
  ASSERT_TRUE(REG_SetPageForceDpiEnabled(dm, 1));
  ASSERT_TRUE(REG_SetPageForcePaperXDpi(dm, 400));
  ASSERT_TRUE(REG_SetPageForcePaperYDpi(dm, 500));
  GetEffectiveDPI(dm, &x, &y);
  EXPECT_EQ(x, 400);
  EXPECT_EQ(y, 500);
}

// ---- Profiles ----

TEST_F(DefaultsTest, AProfileChangesOnlyWhatItHolds) {
  TestRecord record(u"Profiled");
  QuorvaneDEVMODE* dm = Fresh(record);
  dm->FileFormat = 35;
  dm->dmPublic.dmPaperSize = 9;
  DEVMODE_SetFileNamePrefix(dm, u"KEEP");
  DEVMODE_SetBarcodeEnabled(dm);
  DEVMODE_SetBarcodeTransparencyEnabled(dm);
  DEVMODE_SetStartApplicationParameterOrder(dm, 7, 9);
  const DWORD launch = dm->LaunchFlags;
  const std::u16string profile = WriteIni("profile.qpf",
                                          "[Profile]\r\nDriver major version=14\r\nDriver minor version=55\r\n"
                                          "[Default Settings]\r\nFile Format=36\r\nPrint Pages Inverted=1\r\n"
                                          "Flags=512\r\n");
  ApplyProfileFileToDevMode(nullptr, profile.c_str(), dm);
  EXPECT_EQ(+dm->FileFormat, 36u);
  EXPECT_EQ(+dm->dmPublic.dmPaperSize, 9);
  EXPECT_EQ(std::u16string(DEVMODE_GetFileNamePrefix(dm)), u"KEEP");
  EXPECT_EQ(+dm->LaunchFlags, launch);
  EXPECT_EQ(DEVMODE_GetStartApplicationParameterOrder(dm, 7), 9u);
  // Never page inversion into this printer kind.
  EXPECT_FALSE(DEVMODE_IsPrintPagesInvertedEnabled(dm));
  // Barcode on stays on; its switches the profile lacks are cleared.
  EXPECT_TRUE(DEVMODE_IsBarcodeEnabled(dm));
  EXPECT_FALSE(DEVMODE_IsBarcodeTransparencyEnabled(dm));
  // Written by 14.55 with the old advanced-text bit: text output with formatting style 1.
  EXPECT_TRUE(DEVMODE_IsWriteTextEnabled(dm));
  EXPECT_EQ(DEVMODE_GetTextOutputFormattingStyle(dm), 1);
}

}  // namespace
