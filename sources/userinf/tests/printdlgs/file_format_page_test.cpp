// The File format page and its older form: the format table, the formats the data file hides,
// the colour depth each format allows, brightness scrolling, the output switches by format, the
// cover-page checks, the options button by kind, and a picture of each page.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <drvui/image_pdf_options.h>
#include <drvui/services.h>
#include <settings/settings.h>

#include "page_fixture.h"
#include "sheet/file_format_page.h"

namespace printdlgs_test {
namespace {

using winlayer::ui::Script;

// Control IDs in the page templates. kColourButtons is indexed by colour mode: 0 one bit, 1 grey,
// 2 eight-bit colour, 3 twenty-four-bit.
constexpr int kFormatList = 101, kOneBit = 1030, kGrey = 1021, kColour8 = 1007, kColour24 = 1006, kStucki = 1017,
              kBrightness = 1013, kBrightnessNumber = 1020, kEachPageAFile = 1023, kNoOutputFile = 1029,
              kInMemory = 1032, kRemoveBlank = 1235, kOptions = 1180;
constexpr int kColourButtons[] = {kOneBit, kGrey, kColour8, kColour24};

// What the options button opened, for the PDF sheets this module does not carry yet.
struct OpenedSheet {
  int calls = 0;
  // -1 lets a check tell a recorded FALSE apart from no call at all.
  BOOL perJob = -1;
  DWORD format = 0;
  HWND owner = nullptr;
};
OpenedSheet g_opened;
// Takes the place of the PDF opener in FormatOptionsDialogs. It counts calls and keeps the owner,
// perJob and format it was given.
BOOL RecordPdfSheet(HMODULE, HWND owner, QuorvaneDEVMODE*, HANDLE, BOOL perJob, DWORD format) {
  g_opened = {g_opened.calls + 1, perJob, format, owner};
  return TRUE;
}
// The PDF/A opener receives no format, so it records 38, the code the cases expect for the PDF/A
// entry.
BOOL RecordPdfASheet(HMODULE, HWND owner, QuorvaneDEVMODE*, HANDLE, BOOL perJob) {
  g_opened = {g_opened.calls + 1, perJob, 38, owner};
  return TRUE;
}

class FileFormatPageTest : public PageFixture {
 protected:
  // FormatOptionsDialogs is shared state that tests overwrite, so its openers are saved here and
  // put back in TearDown. g_opened is reset so calls from an earlier test do not count.
  void SetUp() override {
    PageFixture::SetUp();
    savedOpeners_ = FormatOptionsDialogs();
    g_opened = {};
  }
  void TearDown() override {
    FormatOptionsDialogs() = savedOpeners_;
    PageFixture::TearDown();
  }
  // The image libraries beside the driver, so that the page shows its sample.
  void PlaceImageLibraries() {
    WCHAR folder[260] = {};
    DWORD needed = 0;
    ASSERT_TRUE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(folder), sizeof folder, &needed));
    const std::string host = winlayer::HostPath(std::u16string(folder) + u"\\3");
    std::filesystem::create_directories(host);
    for (const char* file : {"libRasterops.so", "libQxImgUser.so"})
      std::filesystem::copy_file(std::string(QV_LIBRARY_DIR) + "/" + file, host + "/" + file,
                                 std::filesystem::copy_options::overwrite_existing);
  }
  QuorvaneDEVMODE* Dm() { return context_->WorkingDevMode; }
  void OpenPdfPage() { Open(u"FILEFORMAT_PDF_DIALOG", FileTypeDlgProc_PDF); }
  void OpenOlderPage() { Open(u"FILEFORMAT_DIALOG", FileTypeDlgProc); }
  // The check state is set before Command runs, so the page's handler reads the new state.
  void Click(int id, bool checked) {
    CheckDlgButton(page_, id, checked ? BST_CHECKED : BST_UNCHECKED);
    Command(id);
  }
  // Formats are found by their item data, the format code, because hidden formats shift the list
  // positions. A code that is not listed fails the test.
  void ChooseFormat(DWORD code) {
    for (int i = 0; i < SendDlgItemMessageW(page_, kFormatList, CB_GETCOUNT, 0, 0); ++i)
      if (SendDlgItemMessageW(page_, kFormatList, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == static_cast<LRESULT>(code))
        return Choose(kFormatList, i);
    ADD_FAILURE() << "format " << code << " is not listed";
  }
  std::vector<DWORD> ListedFormats() {
    std::vector<DWORD> codes;
    for (int i = 0; i < SendDlgItemMessageW(page_, kFormatList, CB_GETCOUNT, 0, 0); ++i)
      codes.push_back(static_cast<DWORD>(SendDlgItemMessageW(page_, kFormatList, CB_GETITEMDATA, static_cast<WPARAM>(i), 0)));
    return codes;
  }
  bool Checked(int id) { return IsDlgButtonChecked(page_, id) == BST_CHECKED; }
  bool Visible(int id) { return (GetWindowLongW(GetDlgItem(page_, id), GWL_STYLE) & WS_VISIBLE) != 0; }
  void Scroll(UINT code, int position = 0) {
    // The low word carries the scroll code and the high word the position. For example,
    // Scroll(SB_THUMBPOSITION, 130) sends (130 << 16) | SB_THUMBPOSITION. lParam names the
    // brightness bar as the one scrolled.
    SendMessageW(page_, WM_HSCROLL, static_cast<WPARAM>((static_cast<DWORD>(static_cast<WORD>(position)) << 16) | code),
                 reinterpret_cast<LPARAM>(GetDlgItem(page_, kBrightness)));
  }

  FormatOptionsOpeners savedOpeners_{};
};

TEST_F(FileFormatPageTest, TheFormatTableAgreesWithTheStoreAndTheResourceLibrary) {
  InstallPage(u"Formats PDF");
  auto dm = std::make_unique<QuorvaneDEVMODE>();
  // For every format code, the table's extension matches the record's default extension and its
  // name string loads. Its colour mask is non-empty and uses only the low four bits, one bit for
  // each colour mode.
  for (DWORD code = 0; code < kOutputFormatCount; ++code) {
    const OutputFormat* f = GetOutputFormat(code);
    ASSERT_NE(f, nullptr) << code;
    DEVMODE_SetFileFormat(dm.get(), code);
    EXPECT_EQ(std::u16string(f->extension), std::u16string(GetDefaultExtension(dm.get()))) << code;
    WCHAR name[100] = {};
    EXPECT_GT(LoadStringW(resources_, f->stringId, name, 100), 0) << code;
    EXPECT_NE(f->colourMask, 0u) << code;
    EXPECT_EQ(f->colourMask & ~0xFu, 0u) << code;
  }
  EXPECT_EQ(GetOutputFormat(kOutputFormatCount), nullptr);
  // Spot checks of the masks: JPEG is colour only, the G4 kinds one bit, GIF all but 24-bit.
  struct Allowed {
    DWORD format;
    bool modes[4];
  } const cases[] = {{16, {false, false, false, true}}, {7, {true, false, false, false}},
                     {25, {true, true, true, false}},   {10, {false, true, false, true}},
                     {19, {true, true, false, true}},   {36, {true, true, true, true}}};
  for (const Allowed& c : cases)
    for (DWORD mode = 0; mode < 4; ++mode)
      EXPECT_EQ(IsColourModeAllowed(c.format, mode) != FALSE, c.modes[mode]) << c.format << " mode " << mode;
  // Colour mode 4 and format 49 both lie outside the table and are refused.
  EXPECT_FALSE(IsColourModeAllowed(36, 4));
  EXPECT_FALSE(IsColourModeAllowed(49, 0));
}

TEST_F(FileFormatPageTest, TheDataFileHidesFormatsByTheirDisplayName) {
  struct Case {
    std::vector<std::u16string> hidden;
    std::vector<DWORD> listed;
  };
  // The data file hides formats by their loaded display names, not by their codes, so the keys are
  // built from the resource strings.
  const std::u16string pdfA = [&] {
    WCHAR name[100] = {};
    LoadStringW(resources_, GetOutputFormat(38)->stringId, name, 100);
    return std::u16string(name);
  }();
  const std::u16string image = [&] {
    WCHAR name[100] = {};
    LoadStringW(resources_, GetOutputFormat(20)->stringId, name, 100);
    return std::u16string(name);
  }();
  // Each case gives the names it hides and the codes expected in list order: first none hidden,
  // then 38, then 38 and 20.
  const Case cases[] = {{{}, {36, 40, 41, 38, 20, 35}}, {{pdfA}, {36, 40, 41, 20, 35}}, {{pdfA, image}, {36, 40, 41, 35}}};
  InstallPage(u"Hidden PDF");
  WCHAR dataFile[260] = {};
  ASSERT_TRUE(GetDataFile(printer_, dataFile, nullptr));
  for (const Case& c : cases) {
    // A null key deletes the whole section, so every case starts from an empty list of hidden
    // names.
    WritePrivateProfileStringW(u"UI FileFormats", nullptr, nullptr, dataFile);
    // A name set to 1 stays listed.
    WritePrivateProfileStringW(u"UI FileFormats", image.c_str(), u"1", dataFile);
    for (const auto& name : c.hidden) WritePrivateProfileStringW(u"UI FileFormats", name.c_str(), u"0", dataFile);
    // Format 38 is made current so that hiding it exercises the first-entry fallback.
    DEVMODE_SetFileFormat(Dm(), 38);
    OpenPdfPage();
    EXPECT_EQ(ListedFormats(), c.listed);
    // The current format hidden: the first entry is selected, the record keeps its format.
    if (!c.hidden.empty()) {
      EXPECT_EQ(SendDlgItemMessageW(page_, kFormatList, CB_GETCURSEL, 0, 0), 0);
      EXPECT_EQ(DEVMODE_GetFileFormat(Dm()), 38u);
    }
    EXPECT_EQ(IsFileFormatHidden(pdfA.c_str(), dataFile), c.hidden.empty() ? FALSE : TRUE);
    // The page is rebuilt for each case so that the data file is read again.
    DestroyWindow(page_);
    page_ = nullptr;
  }
  EXPECT_FALSE(IsFileFormatHidden(u"No such format", dataFile));
  EXPECT_FALSE(IsFileFormatHidden(pdfA.c_str(), nullptr));
}

TEST_F(FileFormatPageTest, AColourModeTheFormatRefusesBecomesTheBestItAllows) {
  InstallPage(u"Depth PDF");
  OpenPdfPage();
  struct Case {
    DWORD format;
    DWORD mode;
    BOOL monochrome;
    DWORD shown;
    short dmColor;
  } const cases[] = {
      {16, 0, FALSE, 3, 2},  // JPEG: 24-bit only
      {4, 3, FALSE, 0, 1},   // G3 TIFF: one bit only
      {25, 3, FALSE, 2, 2},  // GIF: eight-bit colour is the best it has
      {10, 2, FALSE, 3, 2},  // TIFF JPEG: grey or 24-bit, 24-bit first
      {36, 1, FALSE, 1, -1}, // allowed: kept as it is, nothing stored
      {36, 1, TRUE, 1, -1},
  };
  // dmColor is preset to -1 so that a call that stores nothing leaves it visible. In these cases a
  // refused mode becomes the highest mode the format allows, and dmColor becomes 1 for one bit and
  // 2 otherwise. Button 1178 stays disabled in each case.
  for (const Case& c : cases) {
    DEVMODE_SetFileFormat(Dm(), c.format);
    DEVMODE_SetColorModeFormat(Dm(), c.mode);
    Dm()->dmPublic.dmColor = -1;
    ShowColorDepth(page_, Dm(), c.monochrome);
    EXPECT_EQ(DEVMODE_GetColorModeFormat(Dm()), c.shown) << c.format;
    EXPECT_EQ(Dm()->dmPublic.dmColor, c.dmColor) << c.format;
    for (DWORD mode = 0; mode < 4; ++mode) {
      EXPECT_EQ(Checked(kColourButtons[mode]), mode == c.shown) << c.format << " mode " << mode;
      EXPECT_EQ(Enabled(kColourButtons[mode]), IsColourModeAllowed(c.format, mode) != FALSE) << c.format;
    }
    EXPECT_FALSE(Enabled(1178));
  }
  // Grey is monochrome only on a monochrome printer.
  SaveColorDepth(Dm(), 1, TRUE);
  EXPECT_EQ(Dm()->dmPublic.dmColor, 1);
  SaveColorDepth(Dm(), 1, FALSE);
  EXPECT_EQ(Dm()->dmPublic.dmColor, 2);
}

TEST_F(FileFormatPageTest, BrightnessScrollsWithinItsRange) {
  struct Case {
    DWORD from;
    UINT code;
    int position;
    DWORD to;
  } const cases[] = {
      {0, SB_LINELEFT, 0, 0},       {5, SB_LINELEFT, 0, 4},       {199, SB_LINERIGHT, 0, 199},
      {100, SB_LINERIGHT, 0, 101},  {10, SB_PAGELEFT, 0, 0},      {11, SB_PAGELEFT, 0, 1},
      {185, SB_PAGERIGHT, 0, 195},  {189, SB_PAGERIGHT, 0, 199},  {190, SB_PAGERIGHT, 0, 199},
      {50, SB_THUMBTRACK, 130, 130}, {50, SB_THUMBPOSITION, 7, 7}, {50, SB_ENDSCROLL, 0, 50},
      {50, SB_TOP, 0, 50},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ScrollBrightness(c.from, c.code, c.position), c.to) << c.from << " code " << c.code;

  // On the page, one page step from 185 stores 195 and shows it in both the number and the bar. It
  // counts one settings change, and the end-of-scroll that follows keeps 195.
  InstallPage(u"Bright PDF");
  DEVMODE_SetColorModeFormat(Dm(), 0);
  DEVMODE_SetBrightness(Dm(), 185);
  OpenPdfPage();
  EXPECT_EQ(GetDlgItemInt(page_, kBrightnessNumber, nullptr, FALSE), 185u);
  Scroll(SB_PAGERIGHT);
  EXPECT_EQ(DEVMODE_GetBrightness(Dm()), 195u);
  EXPECT_EQ(GetDlgItemInt(page_, kBrightnessNumber, nullptr, FALSE), 195u);
  EXPECT_EQ(SendDlgItemMessageW(page_, kBrightness, SBM_GETPOS, 0, 0), 195);
  EXPECT_EQ(context_->SettingsChanged, 1u);
  Scroll(SB_ENDSCROLL);
  EXPECT_EQ(DEVMODE_GetBrightness(Dm()), 195u);
}

TEST_F(FileFormatPageTest, DitheringFollowsTheColourModeAndADepthChangeKeepsACustomExtension) {
  InstallPage(u"Dither PDF");
  PlaceImageLibraries();
  DEVMODE_SetFileFormat(Dm(), 36);
  DEVMODE_SetColorModeFormat(Dm(), 3);
  // 24-bit colour leaves both the dithering methods and the brightness bar disabled.
  OpenPdfPage();
  EXPECT_FALSE(Enabled(kStucki)) << "24-bit colour is not dithered";
  EXPECT_FALSE(Enabled(kBrightness));

  // Switching to one bit turns the 2048 set just before into 512 and stores monochrome in dmColor.
  DEVMODE_SetPdfFlags(Dm(), 2048);
  Click(kOneBit, true);
  EXPECT_EQ(DEVMODE_GetColorModeFormat(Dm()), 0u);
  EXPECT_EQ(Dm()->dmPublic.dmColor, 1);
  EXPECT_EQ(DEVMODE_GetPdfFlags(Dm()), 512);
  EXPECT_TRUE(Enabled(kStucki));
  Click(kStucki, true);
  EXPECT_EQ(DEVMODE_GetDithering(Dm()), 5u);
  DEVMODE_SetBrightness(Dm(), 130);
  Scroll(SB_THUMBPOSITION, 130);
  Click(kRemoveBlank, true);
  EXPECT_EQ(REG_GetPageRemoveBlankPages(Dm()), 1u);
  SavePicture("file_format_page.png");

  Click(kGrey, true);
  EXPECT_FALSE(Enabled(kStucki)) << "grey is not dithered";

  // The same mode again changes nothing.
  DEVMODE_SetPdfFlags(Dm(), 4096);
  Click(kGrey, true);
  EXPECT_EQ(DEVMODE_GetPdfFlags(Dm()), 4096);

  // With the custom-extension switch on, a depth change keeps "doc". With it off, the next change
  // sets the extension to "pdf".
  DEVMODE_SetFileExtension(Dm(), u"doc");
  DEVMODE_SetCustomExtensionEnabled(Dm());
  Click(kColour24, true);
  EXPECT_EQ(std::u16string(DEVMODE_GetFileExtension(Dm())), u"doc");
  DEVMODE_ClearCustomExtensionEnabled(Dm());
  Click(kOneBit, true);
  EXPECT_EQ(std::u16string(DEVMODE_GetFileExtension(Dm())), u"pdf");
}

TEST_F(FileFormatPageTest, MemoryOutputFollowsTheFormatAndTheSwitchesItSetsOff) {
  InstallPage(u"Memory PDF");
  DEVMODE_SetFileFormat(Dm(), 36);
  OpenPdfPage();
  // In-memory output checks the no-output-file box and disables it. Format 38 keeps memory output;
  // format 20 clears and disables it and enables the no-output box again.
  Click(kInMemory, true);
  EXPECT_TRUE(DEVMODE_IsMemoryImageEnabled(Dm()));
  EXPECT_FALSE(Enabled(kNoOutputFile));
  EXPECT_TRUE(Checked(kNoOutputFile));
  ChooseFormat(38);
  EXPECT_TRUE(Enabled(kInMemory)) << "PDF/A keeps output in memory";
  EXPECT_TRUE(DEVMODE_IsMemoryImageEnabled(Dm()));
  ChooseFormat(20);
  EXPECT_FALSE(DEVMODE_IsMemoryImageEnabled(Dm())) << "image PDF turns it off";
  EXPECT_FALSE(Enabled(kInMemory));
  EXPECT_FALSE(Checked(kInMemory));
  EXPECT_TRUE(Enabled(kNoOutputFile));

  // No output file: nothing to view, open or send; with memory output the uploads that read
  // the pages in memory stay.
  ChooseFormat(36);
  // All seven post-print actions are turned on first, so the test can see which ones no output
  // file turns off: viewing, e-mail, FTP, HTTP and database.
  for (auto set : {REG_SetPostPrintViewInDefaultViewer, REG_SetPostPrintOpenOutputFolder, REG_SetPostPrintSendInEmail,
                   REG_SetPostPrintHttpUpload, REG_SetPostPrintMFilesUpload, REG_SetPostPrintDatabaseUpload,
                   REG_SetPostPrintFtpUpload})
    set(Dm(), TRUE);
  Click(kNoOutputFile, true);
  EXPECT_TRUE(DEVMODE_IsOutputFileDisabled(Dm()));
  BOOL on = TRUE;
  EXPECT_FALSE(REG_GetPostPrintViewInDefaultViewer(Dm()));
  EXPECT_FALSE(REG_GetPostPrintSendInEmail(Dm()));
  REG_GetPostPrintFtpUpload(Dm(), &on);
  EXPECT_FALSE(on);
  REG_GetPostPrintHttpUpload(Dm(), &on);
  EXPECT_FALSE(on) << "without memory output the HTTP upload has nothing to send";
  REG_GetPostPrintDatabaseUpload(Dm(), &on);
  EXPECT_FALSE(on);

  // Once in-memory output and write-text are on, no output file leaves the HTTP and database
  // uploads switched on.
  Click(kNoOutputFile, false);
  REG_SetPostPrintHttpUpload(Dm(), TRUE);
  REG_SetPostPrintDatabaseUpload(Dm(), TRUE);
  DEVMODE_SetWriteTextEnabled(Dm());
  Click(kInMemory, true);
  Click(kNoOutputFile, true);
  REG_GetPostPrintHttpUpload(Dm(), &on);
  EXPECT_TRUE(on);
  REG_GetPostPrintDatabaseUpload(Dm(), &on);
  EXPECT_TRUE(on);
}

TEST_F(FileFormatPageTest, ACoverPageRefusesSeparateFilesAndDropsOutWhenItsFileDoesNotFit) {
  InstallPage(u"Cover PDF");
  DEVMODE_SetFileFormat(Dm(), 36);
  // A .tif cover page is set, with output as one file. Asking for a file per page then shows
  // message 862 and leaves output as one file.
  REG_SetCoverPageEnableCoverPage(Dm(), 1);
  REG_SetCoverPageDefaultCoverPage(Dm(), u"C:\\forms\\Fax.tif");
  DEVMODE_SetAppendImageEnabled(Dm());
  OpenPdfPage();
  EXPECT_FALSE(Checked(kEachPageAFile));
  Drive(Script().Answer(IDOK));
  Click(kEachPageAFile, true);
  EXPECT_TRUE(ShowsMessage(winlayer::ui::TakeRecord().lines, 862));
  EXPECT_FALSE(Checked(kEachPageAFile));
  EXPECT_TRUE(DEVMODE_IsAppendImageEnabled(Dm()));

  Drive(Script().Answer(IDOK));
  // Choosing format 40 with the .tif cover page shows message 866 and turns the cover page off,
  // while format 40 is still stored.
  ChooseFormat(40);
  EXPECT_TRUE(ShowsMessage(winlayer::ui::TakeRecord().lines, 866));
  EXPECT_EQ(REG_GetCoverPageEnableCoverPage(Dm()), 0);
  EXPECT_EQ(DEVMODE_GetFileFormat(Dm()), 40u);

  // Without the cover page each page may have its file; a fitting cover page stays.
  Click(kEachPageAFile, true);
  EXPECT_FALSE(DEVMODE_IsAppendImageEnabled(Dm()));
  REG_SetCoverPageEnableCoverPage(Dm(), 1);
  // A .pdf cover page with format 36 shows no message and stays on.
  REG_SetCoverPageDefaultCoverPage(Dm(), u"C:\\forms\\Memo.pdf");
  Drive(Script());
  ChooseFormat(36);
  EXPECT_FALSE(winlayer::ui::TakeRecord().failed);
  EXPECT_EQ(REG_GetCoverPageEnableCoverPage(Dm()), 1);
  EXPECT_TRUE(DEVMODE_IsAppendImageEnabled(Dm())) << "a new format starts as one file";
}

TEST_F(FileFormatPageTest, TheOptionsButtonOpensTheDialogOfTheFormatsKind) {
  InstallPage(u"Options PDF");
  DEVMODE_SetFileFormat(Dm(), 36);
  // With no PDF openers, format 36 hides the options button. Format 20 still shows it, titled with
  // message 201, and opens the IMAGEPDFOPTIONS dialog.
  FormatOptionsDialogs().pdfSheet = nullptr;
  FormatOptionsDialogs().pdfASheet = nullptr;
  OpenPdfPage();
  EXPECT_FALSE(Visible(kOptions)) << "without a PDF settings sheet there is nothing to open";
  ChooseFormat(20);
  ASSERT_TRUE(Visible(kOptions));
  EXPECT_EQ(Narrow(ItemText(page_, kOptions)), Message(201));
  DEVMODE_SetLossRatio(Dm(), 40);
  Drive(Script().Expect(u"IMAGEPDFOPTIONS").Click(IDOK));
  Command(kOptions);
  EXPECT_FALSE(winlayer::ui::TakeRecord().failed);

  FormatOptionsDialogs().pdfSheet = RecordPdfSheet;
  FormatOptionsDialogs().pdfASheet = RecordPdfASheet;
  struct Case {
    DWORD format;
    DWORD opened;
  } const cases[] = {{36, 36}, {40, 40}, {41, 40}, {38, 38}};
  for (const Case& c : cases) {
    ChooseFormat(c.format);
    ASSERT_TRUE(Visible(kOptions)) << c.format;
    const int before = g_opened.calls;
    Command(kOptions);
    EXPECT_EQ(g_opened.calls, before + 1) << c.format;
    EXPECT_EQ(g_opened.format, c.opened);
    EXPECT_EQ(g_opened.perJob, FALSE);
    EXPECT_EQ(g_opened.owner, page_);
  }
  // On a printer connection the options are the server's.
  context_->NetworkConnection = 1;
  ChooseFormat(36);
  EXPECT_FALSE(Enabled(kOptions));
}

TEST_F(FileFormatPageTest, TheOlderPageFollowsTheFormatOnly) {
  InstallPage(u"Older PDF");
  DEVMODE_SetFileFormat(Dm(), 36);
  DEVMODE_SetColorModeFormat(Dm(), 3);
  DEVMODE_SetFileExtension(Dm(), u"tif");
  // The older page stores no colour mode. Choosing 38 stores it and replaces "tif" with "pdf",
  // while a custom extension survives a format change.
  OpenOlderPage();
  Click(kOneBit, true);
  EXPECT_EQ(DEVMODE_GetColorModeFormat(Dm()), 3u) << "its colour buttons store nothing";
  ChooseFormat(38);
  EXPECT_EQ(DEVMODE_GetFileFormat(Dm()), 38u);
  EXPECT_EQ(std::u16string(DEVMODE_GetFileExtension(Dm())), u"pdf");
  DEVMODE_SetFileExtension(Dm(), u"out");
  DEVMODE_SetCustomExtensionEnabled(Dm());
  ChooseFormat(36);
  EXPECT_EQ(std::u16string(DEVMODE_GetFileExtension(Dm())), u"out");
  const int before = g_opened.calls;
  // The options button of this page calls no opener, even with one installed.
  FormatOptionsDialogs().pdfSheet = RecordPdfSheet;
  Command(kOptions);
  EXPECT_EQ(g_opened.calls, before) << "its options button does nothing";
  SavePicture("file_format_older_page.png");
}

TEST_F(FileFormatPageTest, TheFilePageIsTheSecondRowOfTheSheet) {
  // Row 1 of the sheet's page table is the PDF file page, with tab ID 0 and help topic 0.
  const auto& rows = PageTable();
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(std::u16string(rows[1].dialogTemplate), u"FILEFORMAT_PDF_DIALOG");
  EXPECT_EQ(rows[1].procedure, FileTypeDlgProc_PDF);
  EXPECT_EQ(rows[1].tabId, 0);
  EXPECT_EQ(rows[1].helpTopic, 0);
}

}  // namespace
}  // namespace printdlgs_test
