// The General page on its own, in a window of the test, over a sheet context for an installed
// printer: what it shows, what it writes, and what it refuses when the user leaves it.
#include <cstring>
#include <string>
#include <vector>

#include <settings/lifecycle.h>
#include <settings/settings.h>
#include <win/commctrl.h>
#include <win/commdlg.h>
#include <win/prsht.h>

#include "page_fixture.h"
#include "sheet/general_page.h"

namespace printdlgs_test {
namespace {

using winlayer::ui::Script;

class GeneralPageTest : public PageFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    InstallPage(u"General PDF");
  }
  void Open() { PageFixture::Open(u"GENERIC_DIALOG_PDF", GenericDlgProc); }
  int FindItem(int id, const std::u16string& text) {
    const auto rows = ListRows(page_, id, true);
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i] == text) return static_cast<int>(i);
    return -1;
  }
  int CustomIndex() {
    const int count = static_cast<int>(SendDlgItemMessageW(page_, 1011, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i)
      if (SendDlgItemMessageW(page_, 1011, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == static_cast<LRESULT>(0xFFFFFFFF))
        return i;
    return -1;
  }
};

TEST_F(GeneralPageTest, CustomResolutionIsClampedWhenLeavingThePage) {
  Open();
  const int custom = CustomIndex();
  ASSERT_GE(custom, 0);
  Choose(1011, custom);
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page_, 1000)));
  const struct {
    const char16_t* typed;
    int kept;
  } cases[] = {{u"4000", 3000}, {u"20", 50}, {u"", 50}};
  for (const auto& c : cases) {
    SetDlgItemTextW(page_, 1001, u"300");
    SetDlgItemTextW(page_, 1000, c.typed);
    Drive(Script().Answer(IDOK));
    EXPECT_EQ(Notify(PSN_KILLACTIVE), TRUE) << Narrow(c.typed);  // the page stays
    const auto record = winlayer::ui::TakeRecord();
    EXPECT_TRUE(ShowsMessage(record.lines, 73)) << Narrow(c.typed);
    EXPECT_EQ(DEVMODE_GetXDPI(context_->WorkingDevMode), c.kept) << Narrow(c.typed);
    EXPECT_EQ(GetDlgItemInt(page_, 1000, nullptr, FALSE), static_cast<UINT>(c.kept)) << Narrow(c.typed);
  }
  // Different numbers ask first; No keeps the page, Yes lets it go.
  SetDlgItemTextW(page_, 1000, u"300");
  SetDlgItemTextW(page_, 1001, u"600");
  Drive(Script().Answer(IDNO));
  EXPECT_EQ(Notify(PSN_KILLACTIVE), TRUE);
  EXPECT_TRUE(ShowsMessage(winlayer::ui::TakeRecord().lines, 778));
  Drive(Script().Answer(IDYES));
  EXPECT_EQ(Notify(PSN_KILLACTIVE), FALSE);
  EXPECT_EQ(DEVMODE_GetXDPI(context_->WorkingDevMode), 300);
  EXPECT_EQ(DEVMODE_GetYDPI(context_->WorkingDevMode), 600);
}

TEST_F(GeneralPageTest, RotationAndLandscape) {
  REG_SetPageRotation(context_->WorkingDevMode, 1);
  Open();
  WCHAR shown[32] = {};
  GetDlgItemTextW(page_, 1307, shown, 32);
  EXPECT_EQ(std::u16string(shown), u"270\u00B0");
  Choose(1307, FindItem(1307, u"90\u00B0"));
  int rotation = -1;
  ASSERT_TRUE(REG_GetPageRotation(context_->WorkingDevMode, &rotation));
  EXPECT_EQ(rotation, 3);

  CheckRadioButton(page_, 108, 109, 109);
  Command(109, BN_CLICKED);
  EXPECT_EQ(DEVMODE_GetOrientation(context_->WorkingDevMode), DMORIENT_LANDSCAPE);
  // Rotated paper in landscape shows the sizes crosswise.
  CheckRadioButton(page_, 115, 117, 116);
  Command(116, BN_CLICKED);
  const UINT width = GetDlgItemInt(page_, 110, nullptr, FALSE), height = GetDlgItemInt(page_, 111, nullptr, FALSE);
  CheckDlgButton(page_, 1010, BST_CHECKED);
  Command(1010, BN_CLICKED);
  EXPECT_EQ(GetDlgItemInt(page_, 110, nullptr, FALSE), height);
  EXPECT_EQ(GetDlgItemInt(page_, 111, nullptr, FALSE), width);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page_, 1307)));  // rotated paper takes no page rotation
}

TEST_F(GeneralPageTest, SelectedPagesAreCheckedAndARefusedValueIsReported) {
  Open();
  CheckRadioButton(page_, 1308, 1309, 1309);
  Command(1309, BN_CLICKED);
  EXPECT_EQ(REG_GetPagePrintSelectedPagesOnly(context_->WorkingDevMode), 1u);
  EXPECT_EQ(SendDlgItemMessageW(page_, 1310, EM_GETLIMITTEXT, 0, 0), 259);

  SetDlgItemTextW(page_, 1310, u"1-3,5");
  Drive(Script());
  EXPECT_EQ(Notify(PSN_KILLACTIVE), FALSE);
  WCHAR stored[1024] = {};
  DWORD size = sizeof(stored);
  ASSERT_TRUE(REG_GetPageSelectedPages(context_->WorkingDevMode, stored, &size));
  EXPECT_EQ(std::u16string(stored), u"1-3,5");

  // Not a page selection, and a valid one longer than the store keeps: both stay on the page.
  std::u16string longSelection;
  while (longSelection.size() < 300) longSelection += u"1,";
  longSelection += u"2";
  for (const std::u16string& text : {std::u16string(u"1-x"), longSelection}) {
    SetDlgItemTextW(page_, 1310, text.c_str());
    Drive(Script().Answer(IDOK));
    EXPECT_EQ(Notify(PSN_KILLACTIVE), TRUE) << text.size();
    EXPECT_TRUE(ShowsMessage(winlayer::ui::TakeRecord().lines, 803)) << text.size();
    size = sizeof(stored);
    ASSERT_TRUE(REG_GetPageSelectedPages(context_->WorkingDevMode, stored, &size));
    EXPECT_EQ(std::u16string(stored), u"1-3,5");
  }
}

TEST_F(GeneralPageTest, FaxHeaderTakesDigitsOnly) {
  Open();
  SetDlgItemTextW(page_, 112, u"42");
  EXPECT_EQ(DEVMODE_GetFaxHeader(context_->WorkingDevMode), 42u);
  Drive(Script().Answer(IDOK));
  SetDlgItemTextW(page_, 112, u"4x");
  EXPECT_EQ(DEVMODE_GetFaxHeader(context_->WorkingDevMode), 42u);
  WCHAR shown[8] = {};
  GetDlgItemTextW(page_, 112, shown, 8);
  EXPECT_EQ(std::u16string(shown), u"42");
}

// Restore defaults asks first: No keeps the user's settings, Yes brings the data file's back
// into the record and onto the page.
TEST_F(GeneralPageTest, RestoreDefaultsAsksAndRefillsThePage) {
  Open();
  CheckRadioButton(page_, 108, 109, 109);
  Command(109, BN_CLICKED);
  CheckRadioButton(page_, 1308, 1309, 1309);
  Command(1309, BN_CLICKED);
  SetDlgItemTextW(page_, 1310, u"2-4");
  ASSERT_EQ(DEVMODE_GetOrientation(context_->WorkingDevMode), DMORIENT_LANDSCAPE);

  Drive(Script().Answer(IDNO));
  Command(1133, BN_CLICKED);
  auto record = winlayer::ui::TakeRecord();
  EXPECT_FALSE(record.failed);
  EXPECT_EQ(DEVMODE_GetOrientation(context_->WorkingDevMode), DMORIENT_LANDSCAPE);
  EXPECT_EQ(REG_GetPagePrintSelectedPagesOnly(context_->WorkingDevMode), 1u);

  Drive(Script().Answer(IDYES));
  Command(1133, BN_CLICKED);
  record = winlayer::ui::TakeRecord();
  EXPECT_FALSE(record.failed);
  EXPECT_EQ(winlayer::ui::StepsLeft(), 0u);
  EXPECT_EQ(DEVMODE_GetOrientation(context_->WorkingDevMode), DMORIENT_PORTRAIT);
  EXPECT_EQ(REG_GetPagePrintSelectedPagesOnly(context_->WorkingDevMode), 0u);
  EXPECT_EQ(IsDlgButtonChecked(page_, 108), BST_CHECKED);
  EXPECT_EQ(IsDlgButtonChecked(page_, 1308), BST_CHECKED);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page_, 1310)));
  WCHAR pages[64] = {};
  GetDlgItemTextW(page_, 1310, pages, 64);
  EXPECT_EQ(std::u16string(pages), u"");
}

// Turning the preview on is refused while documents are merged into one file, and while the
// cover page filler runs before printing; otherwise the overlay button comes with it.
TEST_F(GeneralPageTest, PreviewToggleRefusals) {
  const struct {
    const char* why;
    DWORD existingFiles;
    bool coverFillerFirst;
    UINT refusal;  // 0: taken
  } cases[] = {
      {"documents merged into one file", 0, false, 878},
      {"cover page filler before printing", 1, true, 879},
      {"nothing in the way", 1, false, 0},
  };
  Open();
  for (const auto& c : cases) {
    DEVMODE_SetExistingFilesMode(context_->WorkingDevMode, c.existingFiles);
    for (auto set : {REG_SetCoverPageEnableCoverPage, REG_SetCoverPageShowCoverPageFiller,
                     REG_SetCoverPageStartBeforePrinting})
      set(context_->WorkingDevMode, c.coverFillerFirst ? 1 : 0);
    REG_SetPostPrintPreviewWindow(context_->WorkingDevMode, FALSE);
    CheckDlgButton(page_, 1787, BST_CHECKED);
    Drive(c.refusal ? Script().Answer(IDOK) : Script());
    Command(1787, BN_CLICKED);
    const auto record = winlayer::ui::TakeRecord();
    EXPECT_FALSE(record.failed) << c.why;
    if (c.refusal) {
      EXPECT_TRUE(ShowsMessage(record.lines, c.refusal)) << c.why;
      EXPECT_EQ(IsDlgButtonChecked(page_, 1787), BST_UNCHECKED) << c.why;
      EXPECT_FALSE(REG_GetPostPrintPreviewWindow(context_->WorkingDevMode)) << c.why;
    } else {
      EXPECT_TRUE(REG_GetPostPrintPreviewWindow(context_->WorkingDevMode)) << c.why;
      EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page_, 1788))) << c.why;
    }
  }
  // Off again: the overlay button goes with it.
  CheckDlgButton(page_, 1787, BST_UNCHECKED);
  Command(1787, BN_CLICKED);
  EXPECT_FALSE(REG_GetPostPrintPreviewWindow(context_->WorkingDevMode));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page_, 1788)));
}

// The overlay dialog refuses a file that does not exist and keeps the stored overlay; a file
// chosen with the browse button is stored with its first-page switch.
TEST_F(GeneralPageTest, PreviewOverlayDialog) {
  const std::u16string overlay = qvtest::PlaceFile(u"C:\\overlays\\letterhead.png", "picture");
  REG_SetPostPrintPreviewWindowOverlay(context_->WorkingDevMode, u"");
  Drive(Script()
            .Expect(u"PREVIEWOVERLAY")
            .Type(1786, u"C:\\overlays\\missing.png")
            .Click(IDOK)
            .Answer(IDOK)
            .Click(IDCANCEL));
  EXPECT_FALSE(ShowPreviewOverlayDialog(resources_, context_->WorkingDevMode, nullptr));
  auto record = winlayer::ui::TakeRecord();
  EXPECT_FALSE(record.failed);
  EXPECT_TRUE(ShowsMessage(record.lines, 873));
  WCHAR stored[300] = {};
  DWORD size = sizeof stored;
  ASSERT_TRUE(REG_GetPostPrintPreviewWindowOverlay(context_->WorkingDevMode, stored, &size));
  EXPECT_EQ(std::u16string(stored), u"");

  Drive(Script()
            .Expect(u"PREVIEWOVERLAY")
            .Click(1132)
            .Expect(u"GetOpenFileName")
            .Pick(u"C:\\overlays")
            .Choose(lst1, u"letterhead.png")
            .Click(IDOK)
            .Check(1249)
            .Click(IDOK));
  EXPECT_TRUE(ShowPreviewOverlayDialog(resources_, context_->WorkingDevMode, nullptr));
  record = winlayer::ui::TakeRecord();
  EXPECT_FALSE(record.failed) << ::testing::PrintToString(record.lines);
  size = sizeof stored;
  ASSERT_TRUE(REG_GetPostPrintPreviewWindowOverlay(context_->WorkingDevMode, stored, &size));
  EXPECT_TRUE(lstrcmpiW(stored, overlay.c_str()) == 0) << Narrow(stored);
  EXPECT_TRUE(REG_GetPostPrintPreviewWindowOverlayFirstPageOnly(context_->WorkingDevMode));
}

// The page's help icon goes with the page: one icon a sheet opened would be one lost.
TEST_F(GeneralPageTest, TheHelpIconGoesWithThePage) {
  Open();
  const auto icon = reinterpret_cast<HICON>(SendDlgItemMessageW(page_, 1260, STM_GETICON, 0, 0));
  ASSERT_NE(icon, nullptr);
  DestroyWindow(page_);
  page_ = nullptr;
  EXPECT_FALSE(DestroyIcon(icon)) << "the page left its help icon behind";
}

// On a read-only sheet, showing the page again enables nothing, and what its controls send
// changes nothing.
TEST_F(GeneralPageTest, AReadOnlyPageStaysDisabledAndWritesNothing) {
  context_->ReadOnly = 1;
  QuorvaneDEVMODE* dm = context_->WorkingDevMode;
  int rotation = -1, forcePaper = -1;
  const auto read = [&] {
    rotation = -1;
    REG_GetPageRotation(dm, &rotation);
    forcePaper = REG_GetPageForcePaperEnabled(dm) ? 1 : 0;
  };
  read();
  const int rotationBefore = rotation, forcePaperBefore = forcePaper;
  const QuorvaneDEVMODE before = *dm;
  Open();
  Notify(PSN_SETACTIVE);
  for (HWND c = GetWindow(page_, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    EXPECT_FALSE(IsWindowEnabled(c)) << GetDlgCtrlID(c);
  SendDlgItemMessageW(page_, 1307, CB_SETCURSEL, 1, 0);
  Command(1307, CBN_SELCHANGE);
  CheckDlgButton(page_, 1249, IsDlgButtonChecked(page_, 1249) ? BST_UNCHECKED : BST_CHECKED);
  Command(1249);
  CheckDlgButton(page_, 109, BST_CHECKED);
  Command(109);
  read();
  EXPECT_EQ(rotation, rotationBefore);
  EXPECT_EQ(forcePaper, forcePaperBefore);
  EXPECT_EQ(std::memcmp(dm, &before, sizeof before), 0);
}

TEST_F(GeneralPageTest, PictureOfThePage) {
  Open();
  EXPECT_TRUE(winlayer::ui::SaveWindowAsPng(page_, Wide(PicturePath("general_page.png"))));
  EXPECT_GT(ReadPng(PicturePath("general_page.png")).width, 0);
}

}  // namespace
}  // namespace printdlgs_test
