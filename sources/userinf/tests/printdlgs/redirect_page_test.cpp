// The Redirect printing page: the stored targets closed up when printers are gone, the two lists,
// the moves between them, the enabling rules, copies, and the checks when the page is left.
#include <filesystem>
#include <string>
#include <vector>

#include <settings/registry_settings.h>
#include <settings/settings.h>
#include <winlayer/program_output.h>

#include "page_fixture.h"
#include "sheet/redirect_page.h"

namespace printdlgs_test {
namespace {

using winlayer::ui::Script;

constexpr int kRedirectOn = 1225, kAvailable = 1226, kAdd = 1227, kTargets = 1228, kRemove = 1229, kAskUser = 1785,
              kScaleFit = 1309, kLogOn = 1249, kLogFile = 1256, kLogBrowse = 1257, kUseCopies = 1666, kCopies = 1667,
              kCopiesSpin = 1668, kCollate = 1669, kPrintAsBitmap = 1670;
constexpr const char16_t* kUserDefault = u"Use the user default printer";

class RedirectPageTest : public PageFixture {
 protected:
  void SetUp() override {
    PageFixture::SetUp();
    InstallPage(u"Redirect PDF");
    InstallPrinters({u"Laser Two", u"Inkjet One", u"Plotter"});
  }
  QuorvaneDEVMODE* Dm() { return context_->WorkingDevMode; }
  void OpenPage() { Open(u"REDIRECT_PRINTING", RedirectprintingDlgProc); }
  void Store(const std::vector<std::u16string>& targets) {
    for (size_t i = 0; i < targets.size(); ++i) REG_SetRedirectPrinter(Dm(), targets[i].c_str(), static_cast<int>(i));
    REG_SetRedirectPrinterCount(Dm(), static_cast<int>(targets.size()));
    // The sheet's snapshot is taken before its pages show.
    GetValuesSavedInRegistry(Dm(), &context_->Snapshot);
    BeginSheetWrites(Dm(), &context_->Writes);
  }
  std::vector<std::u16string> Stored() {
    int count = 0;
    REG_GetRedirectPrinterCount(Dm(), &count);
    std::vector<std::u16string> names;
    for (int i = 0; i < count; ++i) {
      WCHAR name[260] = {};
      DWORD size = sizeof(name);
      names.emplace_back(REG_GetRedirectPrinter(Dm(), name, &size, i) ? name : u"<missing>");
    }
    return names;
  }
  void Select(int list, const std::u16string& text) {
    const LRESULT row = SendDlgItemMessageW(page_, list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                            reinterpret_cast<LPARAM>(text.c_str()));
    ASSERT_NE(row, LB_ERR) << Narrow(text);
    SendDlgItemMessageW(page_, list, LB_SETSEL, TRUE, row);
    Command(list, LBN_SELCHANGE);
  }
  void Click(int id, bool checked) {
    CheckDlgButton(page_, id, checked ? BST_CHECKED : BST_UNCHECKED);
    Command(id);
  }
};

TEST_F(RedirectPageTest, PrintersGoneAreDroppedOnShowingAndComeBackAfterCancel) {
  REG_SetRedirectPromptTheUser(Dm(), FALSE);
  Store({u"Plotter", u"Gone Printer", u"<<DEFAULT>>", u"inkjet one"});
  OpenPage();
  EXPECT_EQ(Stored(), (std::vector<std::u16string>{u"Plotter", u"<<DEFAULT>>", u"inkjet one"}));
  EXPECT_EQ(ListRows(page_, kTargets), (std::vector<std::u16string>{u"Plotter", kUserDefault, u"inkjet one"}));
  // The printer itself is never offered, nor a printer already chosen.
  EXPECT_EQ(ListRows(page_, kAvailable), (std::vector<std::u16string>{u"Laser Two"}));
  EXPECT_FALSE(REG_GetRedirectPromptTheUser(Dm()));
  EXPECT_EQ(context_->SettingsChanged, 1u);
  SavePicture("redirect_page.png");

  Notify(PSN_QUERYCANCEL);
  EXPECT_EQ(Stored(), (std::vector<std::u16string>{u"Plotter", u"Gone Printer", u"<<DEFAULT>>", u"inkjet one"}));
}

TEST_F(RedirectPageTest, WithNoTargetLeftTheUserIsAsked) {
  DEVMODE_SetRedirectPrintingEnabled(Dm());
  REG_SetRedirectPromptTheUser(Dm(), FALSE);
  Store({u"Gone Printer"});
  OpenPage();
  EXPECT_TRUE(Stored().empty());
  EXPECT_TRUE(REG_GetRedirectPromptTheUser(Dm()));
  EXPECT_EQ(IsDlgButtonChecked(page_, kAskUser), BST_CHECKED);
  // Offered first and chosen in advance: the user's default printer, then the others in the
  // reverse of the spooler's order.
  const auto available = ListRows(page_, kAvailable);
  ASSERT_EQ(available.size(), 4u);
  EXPECT_EQ(available[0], kUserDefault);
  EXPECT_GT(SendDlgItemMessageW(page_, kAvailable, LB_GETSEL, 0, 0), 0);
  Notify(PSN_QUERYCANCEL);
  EXPECT_EQ(Stored(), std::vector<std::u16string>{u"Gone Printer"});
  EXPECT_FALSE(REG_GetRedirectPromptTheUser(Dm()));
}

// Printers deleted by another process (the install tool, as a user removes a printer) while
// the sheet is closed: each opening shows only the targets still installed, and Cancel keeps the
// stored list as it was.
TEST_F(RedirectPageTest, TargetsDeletedByAnotherProcessAreDroppedUntilCancel) {
  DEVMODE_SetRedirectPrintingEnabled(Dm());
  REG_SetRedirectPromptTheUser(Dm(), FALSE);
  const std::vector<std::u16string> stored{u"Plotter", u"Laser Two"};
  Store(stored);
  const auto reopen = [&] {
    if (page_) DestroyWindow(page_);
    page_ = nullptr;
    GetValuesSavedInRegistry(Dm(), &context_->Snapshot);
    BeginSheetWrites(Dm(), &context_->Writes);
    OpenPage();
  };
  const auto removeInAnotherProcess = [&](const char* printer) {
    const std::string said = winlayer::testing::ReadProgramOutput(
        {winlayer::testing::ProgramFolder() + "/qvprinter", "uninstall", "--name", printer});
    EXPECT_EQ(said, std::string("removed printer \"") + printer + "\"");
  };
  reopen();
  EXPECT_EQ(ListRows(page_, kTargets), stored);
  Notify(PSN_QUERYCANCEL);

  removeInAnotherProcess("Plotter");
  reopen();
  EXPECT_EQ(ListRows(page_, kTargets), std::vector<std::u16string>{u"Laser Two"});
  EXPECT_EQ(Stored(), std::vector<std::u16string>{u"Laser Two"});
  EXPECT_FALSE(REG_GetRedirectPromptTheUser(Dm()));
  Notify(PSN_QUERYCANCEL);
  EXPECT_EQ(Stored(), stored);

  removeInAnotherProcess("Laser Two");
  reopen();
  EXPECT_TRUE(ListRows(page_, kTargets).empty());
  EXPECT_TRUE(Stored().empty());
  EXPECT_TRUE(REG_GetRedirectPromptTheUser(Dm()));
  EXPECT_EQ(IsDlgButtonChecked(page_, kAskUser), BST_CHECKED);
  EXPECT_EQ(ListRows(page_, kAvailable), (std::vector<std::u16string>{kUserDefault, u"Inkjet One"}));
  Notify(PSN_QUERYCANCEL);
  EXPECT_EQ(Stored(), stored);
  EXPECT_FALSE(REG_GetRedirectPromptTheUser(Dm()));
}

TEST_F(RedirectPageTest, MovesRewriteTheStoredListInItsOrder) {
  DEVMODE_SetRedirectPrintingEnabled(Dm());
  REG_SetRedirectPromptTheUser(Dm(), FALSE);
  Store({u"Plotter"});
  OpenPage();
  EXPECT_FALSE(Enabled(kAdd));
  Select(kAvailable, u"Laser Two");
  EXPECT_TRUE(Enabled(kAdd));
  Command(kAdd);
  EXPECT_FALSE(Enabled(kAdd));
  // The user's default printer was chosen in advance, so it moved too.
  EXPECT_EQ(Stored(), (std::vector<std::u16string>{u"Plotter", u"<<DEFAULT>>", u"Laser Two"}));

  Select(kTargets, u"Plotter");
  Select(kTargets, kUserDefault);
  EXPECT_TRUE(Enabled(kRemove));
  Command(kRemove);
  EXPECT_EQ(Stored(), std::vector<std::u16string>{u"Laser Two"});
  EXPECT_EQ(ListRows(page_, kAvailable).front(), kUserDefault) << "back at the top";
  Select(kTargets, u"Laser Two");
  Command(kRemove);
  EXPECT_TRUE(Stored().empty());
  int count = -1;
  ASSERT_TRUE(REG_GetRedirectPrinterCount(Dm(), &count));
  EXPECT_EQ(count, 0);
}

struct EnableCase {
  BOOL redirect, log, copies, ask;
  bool lists, options, logFile, copiesEdit;
};

TEST_F(RedirectPageTest, EnablingRules) {
  OpenPage();
  const EnableCase cases[] = {
      {FALSE, TRUE, TRUE, FALSE, false, false, false, false}, {TRUE, FALSE, FALSE, FALSE, true, true, false, false},
      {TRUE, TRUE, FALSE, FALSE, true, true, true, false},    {TRUE, FALSE, TRUE, FALSE, true, true, false, true},
      {TRUE, TRUE, TRUE, TRUE, false, true, true, true},
  };
  for (const EnableCase& c : cases) {
    const std::string why = std::to_string(c.redirect) + std::to_string(c.log) + std::to_string(c.copies) +
                            std::to_string(c.ask);
    EnableRedirectControls(page_, c.redirect, c.log, c.copies, c.ask);
    for (int id : {kAvailable, kTargets, 1230, 1231}) EXPECT_EQ(Enabled(id), c.lists) << why << " " << id;
    for (int id : {kAskUser, 1308, kScaleFit, 1258, kLogOn, kUseCopies, kPrintAsBitmap})
      EXPECT_EQ(Enabled(id), c.options) << why << " " << id;
    for (int id : {kLogFile, 1259, kLogBrowse}) EXPECT_EQ(Enabled(id), c.logFile) << why << " " << id;
    for (int id : {kCopies, kCopiesSpin, kCollate}) EXPECT_EQ(Enabled(id), c.copiesEdit) << why << " " << id;
    EXPECT_EQ(Enabled(kAdd), c.redirect && !c.ask) << why;
    if (!c.redirect) { EXPECT_EQ(SendDlgItemMessageW(page_, kAvailable, LB_GETSELCOUNT, 0, 0), 0) << why; }
  }
}

TEST_F(RedirectPageTest, CopiesShowWithinTheirRangeAndOnlyKeptNumbersAreStored) {
  const struct {
    int stored;
    const char16_t* shown;
  } cases[] = {{0, u"1"}, {5, u"5"}, {1500, u"999"}};
  for (const auto& c : cases) {
    WriteSettingDword(Dm(), kMakerKey, u"%s\\Redirect Printing Settings", u"Number of copies", static_cast<DWORD>(c.stored));
    OpenPage();
    EXPECT_EQ(ItemText(page_, kCopies), c.shown) << c.stored;
    DestroyWindow(page_);
    page_ = nullptr;
  }
  OpenPage();
  SetDlgItemTextW(page_, kCopies, u"42");
  int copies = 0;
  ASSERT_TRUE(REG_GetRedirectNumberOfCopies(Dm(), &copies));
  EXPECT_EQ(copies, 42);
  SetDlgItemTextW(page_, kCopies, u"0");
  ASSERT_TRUE(REG_GetRedirectNumberOfCopies(Dm(), &copies));
  EXPECT_EQ(copies, 42);
  SendDlgItemMessageW(page_, kCollate, CB_SETCURSEL, 1, 0);
  Command(kCollate, CBN_SELCHANGE);
  EXPECT_FALSE(REG_GetRedirectCollatePages(Dm()));
  Click(kScaleFit, true);
  int scaling = 0;
  ASSERT_TRUE(REG_GetRedirectPrintingScalingMode(Dm(), &scaling));
  EXPECT_EQ(scaling, 1);
}

TEST_F(RedirectPageTest, LeavingNeedsATargetOrTheQuestionAndAUsableLog) {
  REG_SetRedirectPromptTheUser(Dm(), FALSE);
  Store({u"Plotter"});
  OpenPage();
  Click(kRedirectOn, true);
  EXPECT_TRUE(DEVMODE_IsRedirectPrintingEnabled(Dm()));
  Select(kTargets, u"Plotter");
  Command(kRemove);
  Drive(Script().Answer(IDOK));
  EXPECT_EQ(Notify(PSN_KILLACTIVE), TRUE);
  EXPECT_TRUE(ShowsMessage(winlayer::ui::TakeRecord().lines, 197));

  Click(kAskUser, true);
  EXPECT_TRUE(REG_GetRedirectPromptTheUser(Dm()));
  EXPECT_FALSE(Enabled(kAvailable));
  Click(kLogOn, true);
  SetDlgItemTextW(page_, kLogFile, u"");
  Drive(Script().Answer(IDOK));
  EXPECT_EQ(Notify(PSN_KILLACTIVE), TRUE);
  EXPECT_TRUE(ShowsMessage(winlayer::ui::TakeRecord().lines, 231));

  SetDlgItemTextW(page_, kLogFile, u"C:\\logs\\re|direct.log");
  Drive(Script().Answer(IDOK));
  EXPECT_EQ(Notify(PSN_KILLACTIVE), TRUE) << "a refused file keeps the page";

  std::filesystem::create_directories(winlayer::HostPath(u"C:\\logs"));
  SetDlgItemTextW(page_, kLogFile, u"C:\\logs\\redirect.log");
  Drive(Script());
  EXPECT_EQ(Notify(PSN_KILLACTIVE), FALSE);
  WCHAR log[260] = {};
  DWORD size = sizeof(log);
  ASSERT_TRUE(REG_GetRedirectPrintingLogFile(Dm(), log, &size));
  EXPECT_EQ(std::u16string(log), u"C:\\logs\\redirect.log");
}

TEST_F(RedirectPageTest, AReadOnlySheetDisablesEveryControl) {
  DEVMODE_SetRedirectPrintingEnabled(Dm());
  REG_SetRedirectPromptTheUser(Dm(), FALSE);
  context_->ReadOnly = 1;
  OpenPage();
  Notify(PSN_SETACTIVE);
  for (int id : {kRedirectOn, kAvailable, kTargets, kAdd, kAskUser, kLogOn, kUseCopies, kPrintAsBitmap})
    EXPECT_FALSE(Enabled(id)) << id;
}

}  // namespace
}  // namespace printdlgs_test
