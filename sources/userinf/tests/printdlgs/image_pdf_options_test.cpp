// The image-PDF options: the compressions each colour depth offers, the quality scroll bar and
// edit, and where OK stores the choice (the record, or the Save As defaults of a job).
#include <string>
#include <vector>

#include <drvui/image_pdf_options.h>
#include <settings/devmode.h>
#include <settings/saveas_options.h>

#include "fixture.h"

namespace printdlgs_test {
namespace {

using winlayer::ui::Script;

class ImagePdfOptionsTest : public DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    owner_ = CreateWindowExW(0, u"Static", u"Owner", WS_POPUP, 0, 0, 800, 600, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(owner_, nullptr);
  }
  void TearDown() override {
    if (dialog_) DestroyWindow(dialog_);
    if (owner_) DestroyWindow(owner_);
    DialogFixture::TearDown();
  }
  // The dialog without its modal loop, so that its controls can be read.
  void Open(DWORD colourMode, BOOL perJob = FALSE) {
    record_options_.perJob = perJob;
    record_options_.devmode = record_.get();
    record_options_.resources = resources_;
    record_options_.colourMode = colourMode;
    dialog_ = CreateDialogParamW(resources_, u"IMAGEPDFOPTIONS", owner_, ImagePdfOptionsDlgProc,
                                 reinterpret_cast<LPARAM>(&record_options_));
    ASSERT_NE(dialog_, nullptr);
  }
  std::vector<LRESULT> OfferedCodes() const {
    std::vector<LRESULT> codes;
    for (int i = 0; i < SendDlgItemMessageW(dialog_, 1066, CB_GETCOUNT, 0, 0); ++i)
      codes.push_back(SendDlgItemMessageW(dialog_, 1066, CB_GETITEMDATA, static_cast<WPARAM>(i), 0));
    return codes;
  }
  LRESULT SelectedCode() const {
    const LRESULT at = SendDlgItemMessageW(dialog_, 1066, CB_GETCURSEL, 0, 0);
    return at < 0 ? -1 : SendDlgItemMessageW(dialog_, 1066, CB_GETITEMDATA, static_cast<WPARAM>(at), 0);
  }
  bool QualityEnabled() const {
    return IsWindowEnabled(GetDlgItem(dialog_, 1008)) && IsWindowEnabled(GetDlgItem(dialog_, 1009)) &&
           IsWindowEnabled(GetDlgItem(dialog_, 1018));
  }
  void Command(int id, UINT code = BN_CLICKED) {
    SendMessageW(dialog_, WM_COMMAND, MAKELONG(static_cast<WORD>(id), static_cast<WORD>(code)), reinterpret_cast<LPARAM>(GetDlgItem(dialog_, id)));
  }

  HWND owner_ = nullptr;
  HWND dialog_ = nullptr;
  ImagePdfOptionsRecord record_options_;
};

TEST_F(ImagePdfOptionsTest, EachColourDepthOffersItsCompressions) {
  struct Case {
    DWORD mode;
    std::vector<LRESULT> offered;
  };
  for (const Case& c : {Case{0, {32, 512, 2048}}, Case{1, {32, 512, 1024}}, Case{2, {32, 512, 1024}},
                        Case{3, {32, 512, 4096}}}) {
    SCOPED_TRACE(c.mode);
    DEVMODE_SetPdfFlags(record_.get(), 4096);
    Open(c.mode);
    EXPECT_EQ(OfferedCodes(), c.offered);
    // A code the depth does not offer falls back to the default; JPEG alone has a quality.
    EXPECT_EQ(SelectedCode(), c.mode == 3 ? 4096 : 512);
    EXPECT_EQ(QualityEnabled(), c.mode == 3);
    EXPECT_EQ(ListRows(dialog_, 1066, true).front(), u"No compression");
    DestroyWindow(dialog_);
    dialog_ = nullptr;
  }
}

TEST_F(ImagePdfOptionsTest, ChangingTheCompressionEnablesTheQuality) {
  DEVMODE_SetPdfFlags(record_.get(), 512);
  Open(3);
  EXPECT_FALSE(QualityEnabled());
  SendDlgItemMessageW(dialog_, 1066, CB_SETCURSEL, 2, 0);
  Command(1066, CBN_SELCHANGE);
  EXPECT_TRUE(QualityEnabled());
  Command(IDOK);
  EXPECT_EQ(DEVMODE_GetPdfFlags(record_.get()), 4096);
}

TEST_F(ImagePdfOptionsTest, QualityScrollsWithinOneToAHundred) {
  struct Case {
    int from;
    UINT code;
    int position;
    int expected;
  };
  const Case cases[] = {
      {50, SB_LINELEFT, 0, 49},  {1, SB_LINELEFT, 0, 1},       {50, SB_LINERIGHT, 0, 51}, {100, SB_LINERIGHT, 0, 100},
      {50, SB_PAGELEFT, 0, 40},  {10, SB_PAGELEFT, 0, 1},      {11, SB_PAGELEFT, 0, 1},   {50, SB_PAGERIGHT, 0, 60},
      {90, SB_PAGERIGHT, 0, 100}, {89, SB_PAGERIGHT, 0, 99},   {50, SB_THUMBTRACK, 77, 77},
      {50, SB_THUMBPOSITION, 3, 3}, {50, SB_ENDSCROLL, 0, 50},
  };
  DEVMODE_SetPdfFlags(record_.get(), 4096);
  Open(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " code " + std::to_string(c.code));
    SetDlgItemInt(dialog_, 1009, static_cast<UINT>(c.from), FALSE);
    Command(1009, EN_KILLFOCUS);
    SendMessageW(dialog_, WM_HSCROLL, MAKELONG(static_cast<WORD>(c.code), static_cast<WORD>(c.position)), reinterpret_cast<LPARAM>(GetDlgItem(dialog_, 1018)));
    EXPECT_EQ(GetDlgItemInt(dialog_, 1009, nullptr, FALSE), static_cast<UINT>(c.expected));
    EXPECT_EQ(SendDlgItemMessageW(dialog_, 1018, SBM_GETPOS, 0, 0), c.expected);
  }
}

TEST_F(ImagePdfOptionsTest, TheStoredQualityIsAlwaysWithinItsRange) {
  struct Case {
    DWORD stored;
    const char16_t* typed;  // nullptr: left as shown
    DWORD expected;
  };
  for (const Case& c : {Case{0, nullptr, 1}, Case{250, nullptr, 100}, Case{40, u"0", 1}, Case{40, u"", 40},
                        Case{40, u"100", 100}, Case{40, u"7", 7}}) {
    SCOPED_TRACE(c.stored);
    DEVMODE_SetLossRatio(record_.get(), c.stored);
    DEVMODE_SetPdfFlags(record_.get(), 4096);
    Open(3);
    if (c.typed) SetDlgItemTextW(dialog_, 1009, c.typed);
    Command(IDOK);
    EXPECT_EQ(DEVMODE_GetLossRatio(record_.get()), c.expected);
    DestroyWindow(dialog_);
    dialog_ = nullptr;
  }
}

TEST_F(ImagePdfOptionsTest, AJobsChoiceGoesToTheSaveAsDefaultsAndCancelKeepsEverything) {
  DEVMODE_SetLossRatio(record_.get(), 75);
  DEVMODE_SetPdfFlags(record_.get(), 512);
  REG_SetSaveAsDefaultInt(record_.get(), kSaveAsOptionImageQuality, 60);

  Drive(Script().Expect(u"IMAGEPDFOPTIONS").Choose(1066, u"JPEG").Scroll(1018, 3).Click(IDOK));
  EXPECT_EQ(ShowImagePdfOptions(resources_, owner_, record_.get(), 3, TRUE), IDOK);
  EXPECT_FALSE(winlayer::ui::TakeRecord().failed);
  EXPECT_EQ(DefaultInt(kSaveAsOptionImageQuality), 63);
  EXPECT_EQ(DefaultInt(kSaveAsOptionImageCompression), 4096);
  EXPECT_EQ(DEVMODE_GetLossRatio(record_.get()), 75u);
  EXPECT_EQ(DEVMODE_GetPdfFlags(record_.get()), 512);

  Drive(Script().Expect(u"IMAGEPDFOPTIONS").Choose(1066, u"Flate").Click(IDCANCEL));
  EXPECT_EQ(ShowImagePdfOptions(resources_, owner_, record_.get(), 3, TRUE), IDCANCEL);
  EXPECT_EQ(DefaultInt(kSaveAsOptionImageCompression), 4096);

  // In printer mode the record takes it.
  Drive(Script().Expect(u"IMAGEPDFOPTIONS").Choose(1066, u"CCITT Group 4").Click(IDOK));
  EXPECT_EQ(ShowImagePdfOptions(resources_, owner_, record_.get(), 0, FALSE), IDOK);
  EXPECT_EQ(DEVMODE_GetPdfFlags(record_.get()), 2048);
  EXPECT_EQ(DEVMODE_GetLossRatio(record_.get()), 75u);

  EXPECT_EQ(ShowImagePdfOptions(resources_, owner_, nullptr, 3, TRUE), 0);
}

TEST_F(ImagePdfOptionsTest, PictureOfTheDialog) {
  DEVMODE_SetPdfFlags(record_.get(), 4096);
  DEVMODE_SetLossRatio(record_.get(), 80);
  Open(3);
  ASSERT_TRUE(winlayer::ui::SaveWindowAsPng(dialog_, Wide(PicturePath("image_pdf_options.png"))));
  EXPECT_GT(ReadPng(PicturePath("image_pdf_options.png")).width, 0);
}

}  // namespace
}  // namespace printdlgs_test
