// Paper and resolution lists: seeding from a data file, reading with its corrections, saving,
// merging, the session lock, the per-printer cache the range check uses, and resolutions.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <settings/devmode.h>
#include <settings/paper_list.h>
#include <settings/printer_key.h>
#include <win/layer.h>
#include <winlayer/state_root_test.h>

#include "../registry_probe.h"
#include "../test_record.h"

namespace {

using namespace qvtest;

// Writes an ANSI INI file under the state root and gives its Windows path.
std::u16string WriteIni(const std::string& name, const std::string& text) {
  const std::u16string path = u"C:\\data\\" + winlayer::FromUtf8(name);
  const std::string host = winlayer::HostPath(path);
  std::filesystem::create_directories(std::filesystem::path(host).parent_path());
  std::ofstream(host, std::ios::binary) << text;
  return path;
}

std::u16string Title(const PaperRecord& p) { return p.Title; }

PaperRecord Paper(const char16_t* title, DWORD code, LONG w = 100, LONG h = 200,
                  DWORD unit = kPaperUnitTenthsMm) {
  PaperRecord p{};
  p.WindowsPaperCode = code;
  p.sPhysSize.x = w;
  p.sPhysSize.y = h;
  std::u16string t(title);
  std::copy(t.begin(), t.end(), p.Title);
  p.Available = 1;
  p.nUnits = unit;
  return p;
}

struct PaperList {
  PaperRecord* papers = nullptr;
  DWORD count = 0;
  ~PaperList() { FreePaperList(papers); }
};

class PaperListTest : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    FreeCachedPaperLists();
  }
  void TearDown() override {
    FreeCachedPaperLists();
    StateRootTest::TearDown();
  }
  std::u16string PaperKey(const char16_t* printer, int n) {
    return kMaker + u"\\" + printer + u"\\PapersList\\" + winlayer::FromUtf8(std::to_string(n));
  }
  void PutPaper(const char16_t* printer, int n, std::u16string_view units, DWORD w, DWORD h,
                std::optional<DWORD> code = std::nullopt) {
    const std::u16string key = PaperKey(printer, n);
    ASSERT_TRUE(PutText(HKEY_CURRENT_USER, key, u"Title", u"P" + winlayer::FromUtf8(std::to_string(n))));
    if (!units.empty()) { ASSERT_TRUE(PutText(HKEY_CURRENT_USER, key, u"Units", std::u16string(units))); }
    ASSERT_TRUE(PutDword(HKEY_CURRENT_USER, key, u"Width", w));
    ASSERT_TRUE(PutDword(HKEY_CURRENT_USER, key, u"Height", h));
    if (code) { ASSERT_TRUE(PutDword(HKEY_CURRENT_USER, key, u"WindowsPaperCode", *code)); }
  }
};

const char kTwoPapers[] =
    "[Paper Size Definitions]\r\n"
    "Number of Paper Sizes=2\r\n"
    "Paper1 Title=Letter\r\nPaper1 Available=1\r\nPaper1 Width=850\r\nPaper1 Height=1100\r\n"
    "Paper1 WindowsPaperCode=1\r\nPaper1 Units=Inches\r\n"
    "Paper2 Title=A4\r\nPaper2 Available=1\r\nPaper2 AdvancedPaperSize=1\r\nPaper2 Width=2100\r\n"
    "Paper2 Height=2970\r\nPaper2 WindowsPaperCode=9\r\n";

TEST_F(PaperListTest, FirstBuildSeedsFromTheDataFileAndLaterBuildsReadTheRegistry) {
  const std::u16string ini = WriteIni("papers.ini", kTwoPapers);
  TestRecord record(u"Seeded");
  PaperList list;
  list.papers = BuildPaperList(ini.c_str(), &list.count, record);
  ASSERT_NE(list.papers, nullptr);
  ASSERT_EQ(list.count, 2u);
  EXPECT_EQ(Title(list.papers[0]), u"Letter");
  EXPECT_EQ(list.papers[0].nUnits, kPaperUnitHundredthsInch);
  EXPECT_EQ(list.papers[0].sPhysSize.x, 850);
  EXPECT_EQ(list.papers[1].WindowsPaperCode, 9u);
  EXPECT_EQ(list.papers[1].AdvancedPaperSize, 1u);
  // "Units" missing in the file: seeded as millimetres.
  EXPECT_EQ(list.papers[1].nUnits, kPaperUnitTenthsMm);
  auto units = ReadStored(HKEY_CURRENT_USER, PaperKey(u"Seeded", 2), u"Units");
  ASSERT_TRUE(units);
  EXPECT_EQ(units->Text(), u"MM");

  // The registry list now stands: a data file without papers changes nothing.
  const std::u16string empty = WriteIni("empty.ini", "[Paper Size Definitions]\r\n");
  PaperList again;
  again.papers = BuildPaperList(empty.c_str(), &again.count, record);
  EXPECT_EQ(again.count, 2u);
}

TEST_F(PaperListTest, NothingToSeedGivesNoList) {
  const std::u16string empty = WriteIni("none.ini", "[Paper Size Definitions]\r\nNumber of Paper Sizes=0\r\n");
  TestRecord record(u"Empty");
  DWORD count = 7;
  EXPECT_EQ(BuildPaperList(empty.c_str(), &count, record), nullptr);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(BuildPaperList(nullptr, &count, record), nullptr);
  EXPECT_EQ(BuildPaperListFromRegistryOnly(&count, record), nullptr);
  EXPECT_EQ(BuildPaperList(empty.c_str(), nullptr, record), nullptr);
}

TEST_F(PaperListTest, ReadingCorrectsSizesUnitsAndCodesPerRecord) {
  ASSERT_TRUE(PutDword(HKEY_CURRENT_USER, kMaker + u"\\Fix\\PapersList", u"Count", 5));
  PutPaper(u"Fix", 1, u"MM", 5, 2970, 9);           // width below the millimetre bound
  PutPaper(u"Fix", 2, u"Inches", 4, 1100, 1);        // the inch bound is 4: kept
  PutPaper(u"Fix", 3, u"inches", 850, 200000, std::nullopt);  // height too big, no code
  PutPaper(u"Fix", 4, u"", 300, 400, 300);           // no units after an inch paper: pixels
  PutPaper(u"Fix", 5, u"Pixels", 0xFFFFFFFF, 7, 301);  // -1 is out of range unsigned; height kept
  TestRecord record(u"Fix");
  PaperList list;
  list.papers = BuildPaperListFromRegistryOnly(&list.count, record);
  ASSERT_EQ(list.count, 5u);
  const PaperRecord* p = list.papers;
  EXPECT_EQ(Title(p[0]), u"Error: Invalid paper size (P1)");
  EXPECT_EQ(p[0].sPhysSize.x, 1000);
  EXPECT_EQ(p[0].sPhysSize.y, 2970);
  EXPECT_EQ(Title(p[1]), u"P2");
  EXPECT_EQ(p[1].sPhysSize.x, 4);
  EXPECT_EQ(Title(p[2]), u"Error: Invalid paper size (P3)");
  EXPECT_EQ(p[2].sPhysSize.y, 1000);
  EXPECT_EQ(p[2].WindowsPaperCode, 278u);
  EXPECT_EQ(p[2].nUnits, kPaperUnitHundredthsInch);
  EXPECT_EQ(p[3].nUnits, kPaperUnitPixels);
  EXPECT_EQ(Title(p[4]), u"Error: Invalid paper size (P5)");
  EXPECT_EQ(p[4].sPhysSize.x, 1000);
  EXPECT_EQ(p[4].sPhysSize.y, 7);  // only one side is corrected per record
}

TEST_F(PaperListTest, AMissingRecordOrADamagedCountFailsTheWholeList) {
  ASSERT_TRUE(PutDword(HKEY_CURRENT_USER, kMaker + u"\\Gap\\PapersList", u"Count", 3));
  PutPaper(u"Gap", 1, u"MM", 100, 100, 9);
  PutPaper(u"Gap", 3, u"MM", 100, 100, 8);
  TestRecord record(u"Gap");
  DWORD count = 9;
  EXPECT_EQ(BuildPaperListFromRegistryOnly(&count, record), nullptr);
  EXPECT_EQ(count, 0u);
  ASSERT_TRUE(PutDword(HKEY_CURRENT_USER, kMaker + u"\\Gap\\PapersList", u"Count", 0xFFFFFFFF));
  EXPECT_EQ(BuildPaperListFromRegistryOnly(&count, record), nullptr);
}

TEST_F(PaperListTest, SavingLeavesHigherKeysThatReadersIgnore) {
  TestRecord record(u"Saved");
  const PaperRecord five[] = {Paper(u"a", 1), Paper(u"b", 2), Paper(u"c", 3), Paper(u"d", 4),
                              Paper(u"e", 5, 10, 10, kPaperUnitHundredthsInch)};
  ASSERT_TRUE(SavePaperList(five, 5, u"Saved"));
  ASSERT_TRUE(SavePaperList(five + 3, 2, u"Saved"));
  PaperList list;
  list.papers = BuildPaperListFromRegistryOnly(&list.count, record);
  ASSERT_EQ(list.count, 2u);
  EXPECT_EQ(Title(list.papers[0]), u"d");
  EXPECT_EQ(list.papers[1].nUnits, kPaperUnitHundredthsInch);
  EXPECT_TRUE(ReadStored(HKEY_CURRENT_USER, PaperKey(u"Saved", 5), u"Title"));
  EXPECT_FALSE(SavePaperList(nullptr, 1, u"Saved"));
  EXPECT_TRUE(SavePaperList(nullptr, 0, u"Saved"));
  EXPECT_EQ(ReadStored(HKEY_CURRENT_USER, kMaker + u"\\Saved\\PapersList", u"Count")->Dword(), 0u);
}

TEST_F(PaperListTest, MergeKeepsAAndMovesClashingCodesAboveEveryCode) {
  const PaperRecord a[] = {Paper(u"Letter", 1), Paper(u"A4", 9)};
  const PaperRecord b[] = {Paper(u"a4", 9), Paper(u"Custom", 9), Paper(u"Own", 400),
                           Paper(u"Second", 1)};
  DWORD count = 0;
  PaperRecord* merged = MergePaperLists(a, 2, b, 4, &count);
  ASSERT_NE(merged, nullptr);
  ASSERT_EQ(count, 5u);
  EXPECT_EQ(Title(merged[1]), u"A4");
  EXPECT_EQ(Title(merged[2]), u"Custom");
  EXPECT_EQ(merged[2].WindowsPaperCode, 277u);
  EXPECT_EQ(merged[3].WindowsPaperCode, 400u);  // no clash with A: kept
  EXPECT_EQ(merged[4].WindowsPaperCode, 401u);  // above every code appended so far
  FreePaperList(merged);
  EXPECT_EQ(MergePaperLists(a, 0, b, 1, &count), nullptr);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(MergePaperLists(a, 2, nullptr, 1, &count), nullptr);
}

TEST_F(PaperListTest, LockIsReentrantPerThreadAndSerialisesThreads) {
  HANDLE first = LockPaperList();
  ASSERT_NE(first, nullptr);
  HANDLE nested = LockPaperList();
  EXPECT_EQ(nested, nullptr);
  UnlockPaperList(nested);  // releases nothing
  // Another thread must wait for the first handle's release.
  std::atomic<bool> got{false};
  std::thread other([&] {
    HANDLE h = BeginPaperListAccess();
    got = true;
    EndPaperListAccess(h);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(got.load());
  UnlockPaperList(first);
  other.join();
  EXPECT_TRUE(got.load());
}

// The cache keeps one list per printer: the range check of one printer's record never uses the
// papers of another printer this process has used before.
TEST_F(PaperListTest, RangeCheckUsesThePapersOfTheRecordsOwnPrinter) {
  ASSERT_TRUE(SavePaperList(std::vector<PaperRecord>{Paper(u"Wide", 9, 4000, 2000)}.data(), 1,
                            u"First"));
  ASSERT_TRUE(SavePaperList(std::vector<PaperRecord>{Paper(u"Narrow", 9, 1000, 3000)}.data(), 1,
                            u"Second"));
  for (const char16_t* printer : {u"First", u"Second"}) {
    TestRecord record(printer);
    QuorvaneDEVMODE* dm = record;
    dm->dmPublic.dmPaperSize = 9;
    dm->dmPublic.dmScale = 100;
    dm->dmPublic.dmPrintQuality = 300;
    dm->dmPublic.dmYResolution = 300;
    dm->dmPublic.dmOrientation = 1;
    VerifyDevModeForPrinterKind(nullptr, dm, FALSE);
    EXPECT_EQ(DEVMODE_GetPaperSize(dm), 9);
    EXPECT_EQ(DEVMODE_GetScaledPaperWidth(dm),
              std::u16string(printer) == u"First" ? 4000 : 1000) << winlayer::ToUtf8(printer);
  }
}

TEST_F(PaperListTest, CachedListIsKeptUntilReloadIsAsked) {
  TestRecord record(u"Cached");
  ASSERT_TRUE(SavePaperList(std::vector<PaperRecord>{Paper(u"One", 9)}.data(), 1, u"Cached"));
  EXPECT_EQ(CopyCachedPaperList(nullptr, record, FALSE).size(), 1u);
  const PaperRecord two[] = {Paper(u"One", 9), Paper(u"Two", 8)};
  ASSERT_TRUE(SavePaperList(two, 2, u"Cached"));
  EXPECT_EQ(CopyCachedPaperList(nullptr, record, FALSE).size(), 1u);
  EXPECT_EQ(CopyCachedPaperList(nullptr, record, TRUE).size(), 2u);
}

// ---- Resolutions ----

TEST_F(PaperListTest, ResolutionsRoundTripThroughTheRegistryAndSkipBadRecords) {
  TestRecord record(u"Res");
  ResolutionList list(3);
  const struct {
    const char16_t* name;
    int x, y;
  } rows[] = {{u"Custom", -1, -1}, {u"Low", 49, 200}, {u"High", 600, 600}};
  for (int i = 0; i < 3; ++i) {
    std::u16string n(rows[i].name);
    std::copy(n.begin(), n.end(), list[i].Name);
    list[i].DpiX = rows[i].x;
    list[i].DpiY = rows[i].y;
    list[i].Visible = i != 2;
    list[i].Custom = i == 0 ? 5 : 0;
  }
  ASSERT_TRUE(SaveResolutionsToRegistry(record, &list));
  ResolutionList back;
  ASSERT_TRUE(LoadResolutionsFromRegistry(record, &back));
  ASSERT_EQ(back.size(), 2u);  // 49 dots per inch is refused
  EXPECT_EQ(std::u16string(back[0].Name), u"Custom");
  EXPECT_EQ(back[0].DpiX, -1);
  EXPECT_EQ(back[0].Custom, 1u);
  EXPECT_EQ(back[1].Visible, 0u);
  ResolutionList none;
  EXPECT_FALSE(LoadResolutionsFromRegistry(TestRecord(u"NoList"), &none));
  // The property sheet's names reach the same lists.
  ResolutionList again;
  ASSERT_TRUE(REG_GetResolutions(record, &again));
  EXPECT_EQ(again.size(), 2u);
  again.pop_back();
  ASSERT_TRUE(REG_SetResolutions(record, &again));
  ASSERT_TRUE(LoadResolutionsFromRegistry(record, &back));
  EXPECT_EQ(back.size(), 1u);
}

TEST_F(PaperListTest, ResolutionsFromIniTakeDefaultsAndSkipInvalidOnes) {
  const std::u16string ini = WriteIni(
      "res.ini",
      "[Resolutions]\r\nNumber of Resolutions=4\r\n"
      "Resolution1 Name=Plain\r\n"
      "Resolution2 Name=Fax\r\nResolution2 Code=-5\r\nResolution2 DPI X=204\r\nResolution2 DPI Y=98\r\n"
      "Resolution2 Visible=0\r\n"
      "Resolution3 DPI X=300\r\n"
      "Resolution4 Name=Huge\r\nResolution4 DPI X=3001\r\n");
  ResolutionList list;
  ASSERT_TRUE(LoadResolutionsFromIni(ini.c_str(), &list));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].DpiX, 300);
  EXPECT_EQ(list[0].Visible, 1u);
  EXPECT_EQ(list[1].Code, -5);
  EXPECT_EQ(list[1].DpiY, 98);
  EXPECT_EQ(list[1].Visible, 0u);
  const std::u16string none = WriteIni("nores.ini", "[Resolutions]\r\n");
  EXPECT_FALSE(LoadResolutionsFromIni(none.c_str(), &list));
  EXPECT_EQ(list.size(), 2u);  // untouched
  ResolutionList same;
  ASSERT_TRUE(ReadResolutionsFromDataFile(ini.c_str(), &same));
  EXPECT_EQ(same.size(), 2u);
}

TEST_F(PaperListTest, ReadIniStringMayTakeItsOwnBufferAsDefault) {
  const std::u16string ini = WriteIni("s.ini", "[S]\r\nPresent=value\r\nEmpty=\r\n");
  WCHAR buffer[32] = u"current";
  ReadIniString(buffer, 32, buffer, u"Missing", u"S", ini.c_str());
  EXPECT_EQ(std::u16string(buffer), u"current");
  ReadIniString(buffer, 32, buffer, u"Empty", u"S", ini.c_str());
  EXPECT_EQ(std::u16string(buffer), u"");
  ASSERT_TRUE(WriteIniInt(u"S", u"Number", -12, ini.c_str()));
  EXPECT_EQ(static_cast<int>(GetPrivateProfileIntW(u"S", u"Number", 0, ini.c_str())), -12);
}

}  // namespace
