// The folder browser, the font and colour choosers and help requests, driven by scripts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <win/commdlg.h>
#include <win/htmlhelp.h>
#include <win/shlobj.h>
#include <win/layer.h>
#include <win/uidriver.h>
#include <win/windows.h>
#include <winlayer/state_root_test.h>

namespace {

using winlayer::ui::Script;

// The callback's messages in the order they arrive, compared as a whole.
struct BrowseLog {
  std::vector<std::string> events;
};

// Starts in C:\jobs, and allows OK only below it.
int CALLBACK BrowseCallback(HWND hwnd, UINT msg, LPARAM lParam, LPARAM data) {
  auto* log = reinterpret_cast<BrowseLog*>(data);
  if (msg == BFFM_INITIALIZED) {
    log->events.push_back("initialized");
    // TRUE means lParam is a path string rather than an id list.
    SendMessageW(hwnd, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(u"C:\\jobs"));
  } else if (msg == BFFM_SELCHANGED) {
    WCHAR path[MAX_PATH];
    BOOL ok = SHGetPathFromIDListW(reinterpret_cast<PCIDLIST_ABSOLUTE>(lParam), path);
    log->events.push_back("selchanged " + (ok ? winlayer::ToUtf8(path) : std::string("?")));
    // The trailing backslash excludes C:\jobs itself and siblings such as C:\jobsx.
    bool below = ok && std::u16string(path).starts_with(u"C:\\jobs\\");
    SendMessageW(hwnd, BFFM_ENABLEOK, 0, below);
  }
  return 0;
}

// The faces a font chooser lists, read when it opens.
std::set<std::u16string> g_listedFaces;
// Hook for the font chooser. On WM_INITDIALOG it reads every entry of the face combo, cmb1.
UINT_PTR CALLBACK ReadFaceList(HWND dlg, UINT msg, WPARAM, LPARAM) {
  if (msg != WM_INITDIALOG) return 0;
  g_listedFaces.clear();
  const LRESULT n = SendDlgItemMessageW(dlg, cmb1, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i) {
    // One element more than a face name, zeroed, so each entry stays terminated.
    WCHAR text[LF_FACESIZE + 1] = {};
    SendDlgItemMessageW(dlg, cmb1, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    g_listedFaces.insert(text);
  }
  return 0;
}

class ChooserTest : public winlayer::testing::StateRootTest {
 protected:
  // The UI driver is stopped before the state root it may use is removed.
  void TearDown() override {
    winlayer::ui::Stop();
    StateRootTest::TearDown();
  }
};

TEST_F(ChooserTest, TheFolderBrowserFollowsItsCallbackAndThePickedFolder) {
  for (const char16_t* dir : {u"C:\\jobs", u"C:\\jobs\\march", u"C:\\jobs\\march\\week 1"})
    ASSERT_TRUE(CreateDirectoryW(dir, nullptr));
  BrowseLog log;
  // The marker shows the display name is left alone when the browser fails.
  WCHAR name[MAX_PATH] = u"unchanged";
  BROWSEINFOW bi{};
  bi.pszDisplayName = name;
  bi.lpszTitle = u"Choose the output folder";
  bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  bi.lpfn = BrowseCallback;
  bi.lParam = reinterpret_cast<LPARAM>(&log);
  // OK is off at C:\jobs itself: the click fails the script there.
  winlayer::ui::Run(Script().Expect(u"SHBrowseForFolder").Click(IDOK));
  EXPECT_EQ(SHBrowseForFolderW(&bi), nullptr);
  EXPECT_TRUE(winlayer::ui::TakeRecord().failed);
  EXPECT_EQ(std::u16string(name), u"unchanged");

  // The first run's events are dropped so the second run is checked alone.
  log.events.clear();
  // The tree choice of "march" and the pick of "week 1" each fire a selection change, the pick
  // enables OK, and the click then succeeds.
  winlayer::ui::Run(Script().Choose(IDC_BROWSE_TREE, u"march").Pick(u"C:\\jobs\\march\\week 1").Click(IDOK));
  PIDLIST_ABSOLUTE pidl = SHBrowseForFolderW(&bi);
  ASSERT_NE(pidl, nullptr);
  WCHAR path[MAX_PATH];
  ASSERT_TRUE(SHGetPathFromIDListW(pidl, path));
  EXPECT_EQ(std::u16string(path), u"C:\\jobs\\march\\week 1");
  // The display name receives only the last part of the path.
  EXPECT_EQ(std::u16string(name), u"week 1");
  ILFree(pidl);
  EXPECT_EQ(log.events, (std::vector<std::string>{"initialized", "selchanged C:\\jobs",
                                                   "selchanged C:\\jobs\\march", "selchanged C:\\jobs\\march\\week 1"}));
  auto record = winlayer::ui::TakeRecord();
  EXPECT_FALSE(record.failed);
  // In step lines, backslashes inside the quoted path are doubled.
  EXPECT_NE(std::find(record.lines.begin(), record.lines.end(), "step pick \"C:\\\\jobs\\\\march\\\\week 1\""),
            record.lines.end());
}

TEST_F(ChooserTest, IdListsThatAreNotFoldersOrDoNotFitGiveNoPath) {
  // A folder whose path is longer than MAX_PATH.
  std::u16string deep = u"C:\\";
  // Each level adds 61 characters: 3, 64, 125, 186, 247, 308. So five folders are made and the
  // final path has 307 characters once the last backslash goes.
  while (deep.size() < MAX_PATH + 10) {
    deep += std::u16string(60, u'd') + u"\\";
    ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr));
  }
  deep.pop_back();
  BROWSEINFOW bi{};
  winlayer::ui::Run(Script().Pick(deep).Click(IDOK));
  PIDLIST_ABSOLUTE pidl = SHBrowseForFolderW(&bi);
  ASSERT_NE(pidl, nullptr);
  // The '#' one past MAX_PATH shows that nothing is written past the buffer the call may fill.
  WCHAR path[MAX_PATH + 1];
  path[MAX_PATH] = u'#';
  EXPECT_FALSE(SHGetPathFromIDListW(pidl, path));
  EXPECT_EQ(path[0], 0);
  EXPECT_EQ(path[MAX_PATH], u'#');
  ILFree(pidl);
  // desktop is an empty id list, terminator only. foreign holds one 6-byte item unknown to the
  // shell, then the terminator. Neither maps to a file system path, and both clear the output.
  const BYTE desktop[2] = {0, 0};
  const BYTE foreign[8] = {6, 0, 1, 2, 3, 4, 0, 0};
  for (const BYTE* list : {desktop, foreign}) {
    path[0] = u'x';
    EXPECT_FALSE(SHGetPathFromIDListW(reinterpret_cast<PCIDLIST_ABSOLUTE>(list), path));
    EXPECT_EQ(path[0], 0);
  }
  EXPECT_FALSE(SHGetPathFromIDListW(nullptr, path));
}

TEST_F(ChooserTest, TheFontChooserFillsTheLogFontAndRefusesASizeOutOfRange) {
  LOGFONTW lf{};
  lf.lfHeight = -16;  // 12 points
  // 12 characters copy "Courier New" with its terminator.
  std::memcpy(lf.lfFaceName, u"Courier New", 12 * sizeof(WCHAR));
  CHOOSEFONTW cf{};
  cf.lStructSize = sizeof cf;
  cf.lpLogFont = &lf;
  cf.Flags = CF_INITTOLOGFONTSTRUCT | CF_EFFECTS | CF_LIMITSIZE;
  cf.nSizeMin = 6;
  cf.nSizeMax = 30;
  // 48 is outside 6 to 30, so OK first brings up the size message. The script answers it, types 14
  // and clicks OK again.
  winlayer::ui::Run(Script()
                        .Expect(u"ChooseFont")
                        .Choose(cmb2, u"Bold Italic")
                        .Check(chx2)
                        .Type(cmb3, u"48")
                        .Click(IDOK)
                        .Answer(IDOK)
                        .Type(cmb3, u"14")
                        .Click(IDOK));
  ASSERT_TRUE(ChooseFontW(&cf));
  EXPECT_EQ(std::u16string(lf.lfFaceName), u"Courier New");
  // 14 points at 96 pixels per inch is 14 * 96 / 72 = 18.67, rounded to 19. The same rule makes 12
  // points -16.
  EXPECT_EQ(lf.lfHeight, -19);
  EXPECT_EQ(lf.lfWeight, 700);
  EXPECT_EQ(lf.lfItalic, 1);
  // The check box chx2 sets underline here; strike-out stays off.
  EXPECT_EQ(lf.lfUnderline, 1);
  EXPECT_EQ(lf.lfStrikeOut, 0);
  // iPointSize is in tenths of a point.
  EXPECT_EQ(cf.iPointSize, 140);
  EXPECT_EQ(cf.nFontType, SCREEN_FONTTYPE | BOLD_FONTTYPE | ITALIC_FONTTYPE);
  auto record = winlayer::ui::TakeRecord();
  EXPECT_FALSE(record.failed);
  EXPECT_NE(std::find(record.lines.begin(), record.lines.end(),
                      "messagebox \"Font\" \"Size must be between 6 and 30 points.\""),
            record.lines.end());
  cf.nSizeMax = 5;
  // A maximum below the minimum fails before any dialog, with CFERR_MAXLESSTHANMIN.
  EXPECT_FALSE(ChooseFontW(&cf));
  EXPECT_EQ(CommDlgExtendedError(), CFERR_MAXLESSTHANMIN);
  cf.lpLogFont = nullptr;
  EXPECT_FALSE(ChooseFontW(&cf));
  // A null lpLogFont fails with CDERR_INITIALIZATION.
  EXPECT_EQ(CommDlgExtendedError(), CDERR_INITIALIZATION);
}

// With CF_TTONLY the chooser lists only faces with TrueType or OpenType outlines: the Windows
// core faces and the families that have such a file, never a family that exists only as Type 1
// nor the dialog face's substitute name. A face left out is not chosen for the user, and OK
// without a face is refused. The machine's fonts are a fontconfig setup of the test's own: one
// family of each kind. fontconfig is read once per process, and this test is its first user.
TEST_F(ChooserTest, TrueTypeOnlyListsFacesWithTrueTypeOrOpenTypeOutlines) {
  const std::filesystem::path fonts = Root() + "/fonts";
  std::filesystem::create_directories(fonts);
  // One TrueType file, one OpenType file and one Type 1 file, copied into the test's own font
  // folder.
  for (const char* file : {"/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
                           "/usr/share/fonts/opentype/urw-base35/Z003-MediumItalic.otf",
                           "/usr/share/fonts/X11/Type1/D050000L.pfb"})
    std::filesystem::copy_file(file, fonts / std::filesystem::path(file).filename());
  const std::string config = Root() + "/fonts.conf";
  // The cache is kept inside the state root, so nothing outside the test is written.
  std::ofstream(config) << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n<dir>"
                        << fonts.string() << "</dir>\n<cachedir>" << Root() << "/fontcache</cachedir>\n</fontconfig>\n";
  setenv("FONTCONFIG_FILE", config.c_str(), 1);

  LOGFONTW lf{};
  lf.lfHeight = -16;
  // The starting face is the Type 1 family, which CF_TTONLY leaves out, so the first OK fails with
  // the "no font" message.
  std::memcpy(lf.lfFaceName, u"D050000L", 9 * sizeof(WCHAR));
  CHOOSEFONTW cf{};
  cf.lStructSize = sizeof cf;
  cf.lpLogFont = &lf;
  cf.Flags = CF_SCREENFONTS | CF_TTONLY | CF_NOSCRIPTSEL | CF_INITTOLOGFONTSTRUCT | CF_ENABLEHOOK;
  cf.lpfnHook = ReadFaceList;
  winlayer::ui::Run(Script().Expect(u"ChooseFont").Click(IDOK).Answer(IDOK).Choose(cmb1, u"Z003").Click(IDOK));
  const BOOL chosen = ChooseFontW(&cf);
  // Unset before any assertion, so a failing ASSERT does not leave the variable set.
  unsetenv("FONTCONFIG_FILE");
  ASSERT_TRUE(chosen);
  auto record = winlayer::ui::TakeRecord();
  EXPECT_FALSE(record.failed);
  EXPECT_NE(std::find(record.lines.begin(), record.lines.end(),
                      "messagebox \"Font\" \"There is no font with that name.\\nChoose a font from the list of fonts.\""),
            record.lines.end());
  // Arial, Courier New and Times New Roman are the Windows core faces. The rest come from the
  // TrueType and OpenType files.
  const std::set<std::u16string> trueType = {u"Arial", u"Courier New", u"Liberation Sans", u"Times New Roman", u"Z003"};
  EXPECT_EQ(g_listedFaces, trueType);
  EXPECT_EQ(std::u16string(lf.lfFaceName), u"Z003");

  // Without it every family is offered, and the face given is chosen.
  cf.Flags &= ~CF_TTONLY;
  // The first run wrote Z003 into lf, so the Type 1 face is put back.
  std::memcpy(lf.lfFaceName, u"D050000L", 9 * sizeof(WCHAR));
  winlayer::ui::Run(Script().Click(IDOK));
  ASSERT_TRUE(ChooseFontW(&cf));
  EXPECT_EQ(std::u16string(lf.lfFaceName), u"D050000L");
  std::set<std::u16string> all = trueType;
  // Without the flag, the Type 1 family and the dialog face's substitute name appear too.
  all.insert({u"D050000L", u"MS Shell Dlg"});
  EXPECT_EQ(g_listedFaces, all);
}

TEST_F(ChooserTest, TheColorChooserTakesTypedPartsAndCancelKeepsTheColor) {
  COLORREF custom[16] = {};
  CHOOSECOLORW cc{};
  cc.lStructSize = sizeof cc;
  cc.lpCustColors = custom;
  cc.rgbResult = RGB(1, 2, 3);
  cc.Flags = CC_RGBINIT;
  // Only red and blue are typed, so green keeps its initial 2.
  winlayer::ui::Run(Script().Type(COLOR_RED, u"200").Type(COLOR_BLUE, u"17").Click(IDOK));
  ASSERT_TRUE(ChooseColorW(&cc));
  EXPECT_EQ(cc.rgbResult, RGB(200, 2, 17));
  winlayer::ui::Run(Script().Type(COLOR_GREEN, u"99").Click(IDCANCEL));
  EXPECT_FALSE(ChooseColorW(&cc));
  // Cancel returns FALSE but is not an error: the extended error is 0, and the typed green is
  // discarded.
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  EXPECT_EQ(cc.rgbResult, RGB(200, 2, 17));
  cc.lpCustColors = nullptr;
  // Without custom colors the call fails with CDERR_INITIALIZATION.
  EXPECT_FALSE(ChooseColorW(&cc));
  EXPECT_EQ(CommDlgExtendedError(), CDERR_INITIALIZATION);
}

TEST_F(ChooserTest, HelpRequestsAreRecorded) {
  // An empty script still starts recording, so the help calls below are logged.
  winlayer::ui::Run(Script());
  EXPECT_NE(HtmlHelpW(nullptr, u"C:\\help\\printer.chm", HH_DISPLAY_TOPIC,
                      reinterpret_cast<DWORD_PTR>(u"saveas.htm")),
            nullptr);
  EXPECT_NE(HtmlHelpW(nullptr, u"C:\\help\\printer.chm", HH_HELP_CONTEXT, 1204), nullptr);
  EXPECT_EQ(HtmlHelpW(nullptr, nullptr, HH_CLOSE_ALL, 0), nullptr);
  // Help lines keep single backslashes in their quoted file names, and HH_CLOSE_ALL takes no file.
  EXPECT_EQ(winlayer::ui::TakeRecord().lines,
            (std::vector<std::string>{"help HH_DISPLAY_TOPIC \"C:\\help\\printer.chm\" \"saveas.htm\"",
                                      "help HH_HELP_CONTEXT \"C:\\help\\printer.chm\" 1204", "help HH_CLOSE_ALL"}));
}

}  // namespace
