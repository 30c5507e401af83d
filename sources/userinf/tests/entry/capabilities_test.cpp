// DrvDeviceCapabilities and DevQueryPrintEx on a printer installed in the spooler: the forced
// paper and resolution, fax resolutions, paper sizes by unit, and the caller's record left alone.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <drvui/drvui.h>
#include <settings/devmode.h>
#include <settings/lifecycle.h>
#include <settings/paper_list.h>
#include <settings/registry_settings.h>
#include <win/layer.h>
#include <win/winspool.h>
#include <winlayer/state_root_test.h>

#include "../installed_printer.h"

namespace {



class CapabilitiesTest : public winlayer::testing::StateRootTest {
 protected:
  // Cached paper lists are freed here before the printer is installed and again in TearDown after
  // it closes, so each test starts and ends with none held.
  void SetUp() override {
    StateRootTest::SetUp();
    FreeCachedPaperLists();
    printer_ = qvtest::InstallTestPrinter(name_);
    ASSERT_NE(printer_, nullptr);
    record_ = std::make_unique<QuorvaneDEVMODE>();
    ASSERT_TRUE(LoadPrinterDevMode(printer_, record_.get(), FALSE));
  }
  void TearDown() override {
    if (printer_) ClosePrinter(printer_);
    FreeCachedPaperLists();
    StateRootTest::TearDown();
  }
  // Every query goes through the installed printer's handle and name; when dm is left null, no
  // caller record is passed to DrvDeviceCapabilities.
  DWORD Ask(WORD capability, void* out, PDEVMODEW dm = nullptr) {
    return DrvDeviceCapabilities(printer_, name_.data(), capability, out, dm);
  }

  std::u16string name_ = u"Caps PDF";
  HANDLE printer_ = nullptr;
  std::unique_ptr<QuorvaneDEVMODE> record_;
};

TEST_F(CapabilitiesTest, FixedAnswers) {
  const struct {
    WORD capability;
    DWORD answer;
  } cases[] = {{DC_FIELDS, 0x4AD0F}, {DC_SIZE, 220},         {DC_EXTRA, 6659},      {DC_VERSION, 0x401},
               {DC_DRIVER, 1763},    {DC_TRUETYPE, 2},       {DC_ORIENTATION, 90},  {DC_COPIES, 9999},
               {DC_BINADJUST, 0},    {DC_FILEDEPENDENCIES, 0}, {DC_MEDIATYPES, 0}};
  for (const auto& c : cases) {
    SetLastError(0xdeadbeef);
    EXPECT_EQ(Ask(c.capability, nullptr), c.answer) << c.capability;
  }
  POINT extent{};
  // The maximum extent is given in tenths of a millimetre: 8636 is 34 inches (34 × 254) and 11176
  // is 44 inches (44 × 254).
  EXPECT_EQ(Ask(DC_MAXEXTENT, &extent), 1u);
  EXPECT_EQ(extent.x, 8636);
  EXPECT_EQ(extent.y, 11176);
  WCHAR bin[CCHBINNAME + 1];
  // The '#' fill means the string comparison only passes if the call wrote the terminator inside
  // the buffer.
  std::fill(std::begin(bin), std::end(bin), u'#');
  EXPECT_EQ(Ask(DC_BINNAMES, bin), 1u);
  EXPECT_EQ(std::u16string(bin), u"Tray");
}

TEST_F(CapabilitiesTest, PaperSizesInTenthsOfAMillimetre) {
  const DWORD n = Ask(DC_PAPERS, nullptr);
  ASSERT_GT(n, 0u);
  std::vector<WORD> codes(n);
  std::vector<POINT> sizes(n);
  // Each query is made twice, first with a null buffer to get the count and then with buffers of
  // that size; both answers must agree.
  ASSERT_EQ(Ask(DC_PAPERS, codes.data()), n);
  ASSERT_EQ(Ask(DC_PAPERSIZE, sizes.data()), n);
  // Letter is stored as 850 x 1100 hundredths of an inch.
  ASSERT_EQ(codes[0], 1);
  // Paper code 1 is DMPAPER_LETTER. The conversion multiplies hundredths of an inch by 2.54: 850
  // gives 2159 and 1100 gives 2794.
  EXPECT_EQ(sizes[0].x, 2159);
  EXPECT_EQ(sizes[0].y, 2794);
}

TEST_F(CapabilitiesTest, ForcedPaperAndResolution) {
  // With forced paper enabled, the stored code, name and DPI replace the normal lists: one paper
  // and one resolution pair are answered.
  ASSERT_TRUE(REG_SetPageForcePaperEnabled(record_.get(), 1));
  ASSERT_TRUE(REG_SetPageForcePaperSize(record_.get(), 9));
  ASSERT_TRUE(REG_SetPageForcePaperXDpi(record_.get(), 300));
  ASSERT_TRUE(REG_SetPageForcePaperYDpi(record_.get(), 600));
  const std::u16string longName = u"A forced paper with a name that is far longer than its slot of sixty-four";
  ASSERT_TRUE(REG_SetPageForcePaperName(record_.get(), longName.c_str()));
  WORD code = 0;
  EXPECT_EQ(Ask(DC_PAPERS, &code), 1u);
  EXPECT_EQ(code, 9);
  WCHAR names[2 * CCHPAPERNAME];
  std::fill(std::begin(names), std::end(names), u'#');
  EXPECT_EQ(Ask(DC_PAPERNAMES, names), 1u);
  // The 64-character slot holds 63 characters and the terminator. The '#' left just past it shows
  // that only one slot of the two-slot buffer was written.
  EXPECT_EQ(std::u16string(names), longName.substr(0, 63));
  EXPECT_EQ(names[CCHPAPERNAME], u'#');
  LONG pair[4] = {-9, -9, -9, -9};
  // The -9 sentinels show that one x/y pair of 300 and 600 is written, and nothing after it.
  EXPECT_EQ(Ask(DC_ENUMRESOLUTIONS, pair), 1u);
  EXPECT_EQ(pair[0], 300);
  EXPECT_EQ(pair[1], 600);
  EXPECT_EQ(pair[2], -9);
}

TEST_F(CapabilitiesTest, TheCallersRecordIsReadNeverChanged) {
  // A record with a resolution out of range: the answers come from its corrected copy.
  auto caller = std::make_unique<QuorvaneDEVMODE>(*record_);
  caller->dmPublic.dmPrintQuality = 30000;
  caller->dmPublic.dmYResolution = 30000;
  const QuorvaneDEVMODE before = *caller;
  EXPECT_EQ(Ask(DC_SIZE, nullptr, reinterpret_cast<PDEVMODEW>(caller.get())), 220u);
  // Seven resolutions are counted even with the caller's bad values, because the count comes from
  // the corrected copy.
  EXPECT_EQ(Ask(DC_ENUMRESOLUTIONS, nullptr, reinterpret_cast<PDEVMODEW>(caller.get())), 7u);
  EXPECT_EQ(0, std::memcmp(&before, caller.get(), sizeof(before)));
}

TEST_F(CapabilitiesTest, PrintQuery) {
  std::vector<WCHAR> text(64, u'#');
  DEVQUERYPRINT_INFO q{};
  q.cbSize = sizeof(q);
  q.Level = 1;
  q.hPrinter = printer_;
  q.pszErrorStr = text.data();
  q.cchErrorStr = static_cast<DWORD>(text.size());
  // With no job record the query passes and writes no error text.
  EXPECT_TRUE(DevQueryPrintEx(&q));  // no job record
  auto job = std::make_unique<QuorvaneDEVMODE>(*record_);
  q.pDevMode = reinterpret_cast<PDEVMODEW>(job.get());
  job->dmPublic.dmFields = DM_ORIENTATION | DM_PAPERSIZE;
  EXPECT_TRUE(DevQueryPrintEx(&q));
  EXPECT_EQ(q.cchNeeded, 0u);
  EXPECT_EQ(text[0], u'#');

  const struct {
    DWORD fields;
    SHORT quality;
    SHORT y;
    const char16_t* expected;
  } cases[] = {{DM_ORIENTATION | DM_COLOR, 300, 300, u"Invalid DEVMODE parameters."},
               {DM_PRINTQUALITY, 601, 300, u"Invalid Resolution!"},
               {DM_PRINTQUALITY, -4, 300, u"Invalid Resolution!"},
               {DM_YRESOLUTION, 300, 601, u"Invalid Resolution!"}};
  for (const auto& c : cases) {
    job->dmPublic.dmFields = c.fields;
    job->dmPublic.dmPrintQuality = c.quality;
    job->dmPublic.dmYResolution = c.y;
    // A rejected record still returns TRUE. The message is copied into the buffer, and cchNeeded
    // is its length without the terminator, as the checks show.
    EXPECT_TRUE(DevQueryPrintEx(&q));
    EXPECT_EQ(std::u16string(text.data()), c.expected);
    EXPECT_EQ(q.cchNeeded, std::u16string_view(c.expected).size());
  }
  DEVMODEW foreign{};
  foreign.dmSize = sizeof(foreign);
  q.pDevMode = &foreign;
  q.cchErrorStr = 5;  // too small: nothing copied, the length still told
  std::fill(text.begin(), text.end(), u'#');
  EXPECT_TRUE(DevQueryPrintEx(&q));
  EXPECT_EQ(text[0], u'#');
  EXPECT_EQ(q.cchNeeded, std::u16string_view(u"Unknown DEVMODE structure!").size());
  q.Level = 2;
  // Only level 1 is answered; level 2 makes the call fail.
  EXPECT_FALSE(DevQueryPrintEx(&q));
}

}  // namespace
