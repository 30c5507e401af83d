// The OCR page: the languages the engine offers (the real engine and a probe), what the page
// stores, the enabling rules, the area preview's geometry and colour, the checks when the page
// is left, the text-editor picker, and that a look at the page changes nothing.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <settings/settings.h>
#include <win/commdlg.h>

#include "page_fixture.h"
#include "sheet/ocr_page.h"

namespace printdlgs_test {
namespace {

using winlayer::ui::Script;

constexpr int kOcrOn = 1354, kFirstPageOnly = 1308, kAllPages = 1309, kLanguage = 1307, kFormat = 1311,
              kAreaOnly = 1249, kUnitPixels = 1312, kUnitMillimetres = 1352, kUnitInches = 1356, kAreaTop = 1310,
              kAreaLeft = 1357, kAreaWidth = 1241, kAreaHeight = 1359, kPreview = 1355, kClosingFilter = 1256,
              kOpenOutput = 1233, kEditor = 1317, kEditorBrowse = 1262, kFolder = 1318, kFolderBrowse = 1263,
              kInMemory = 1255, kEditorLabel = 1576, kFolderLabel = 1578, kInMemoryLabel = 1696;
constexpr const char16_t* kEnginePath = u"C:\\ocr\\QxOCR.dll";

class OcrPageTest : public PageFixture {
 protected:
  void SetUp() override {
    PageFixture::SetUp();
    InstallPage(u"OCR PDF");
  }
  QuorvaneDEVMODE* Dm() { return context_->WorkingDevMode; }
  void OpenPage() { Open(u"OCR_DIALOG", OCRDlgProc); }
  // The engine file at the path the printer names.
  void PlaceEngine(const std::string& builtFile) {
    const std::filesystem::path target = winlayer::HostPath(kEnginePath);
    std::filesystem::create_directories(target.parent_path());
    std::filesystem::copy_file(builtFile, target, std::filesystem::copy_options::overwrite_existing);
    ASSERT_TRUE(REG_SetOcrQxOcrDll(Dm(), kEnginePath));
  }
  void PlaceProbe() { PlaceEngine(std::string(QV_OCR_PROBE_DIR) + "/libocr_probe.so"); }
  // The picture's own visibility: the test's page is never shown itself.
  bool Showing(int id) const { return (GetWindowLongW(GetDlgItem(page_, id), GWL_STYLE) & WS_VISIBLE) != 0; }
  void Click(int id, bool checked) {
    CheckDlgButton(page_, id, checked ? BST_CHECKED : BST_UNCHECKED);
    Command(id);
  }
  void ChooseText(int id, const std::u16string& text) {
    const LRESULT at = SendDlgItemMessageW(page_, id, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                           reinterpret_cast<LPARAM>(text.c_str()));
    ASSERT_NE(at, CB_ERR) << Narrow(text);
    Choose(id, static_cast<int>(at));
  }
  std::u16string Selected(int id) {
    const LRESULT at = SendDlgItemMessageW(page_, id, CB_GETCURSEL, 0, 0);
    if (at == CB_ERR) return u"<none>";
    WCHAR text[300] = {};
    SendDlgItemMessageW(page_, id, CB_GETLBTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(text));
    return text;
  }
  std::u16string StoredText(const char16_t* value) {
    WCHAR text[300] = {};
    DWORD size = sizeof(text);
    return ReadSettingString(Dm(), kMakerKey, u"%s\\OCR", value, text, &size) ? text : u"<missing>";
  }
  // Pure red pixels in a picture of the page: the area frame when the area leaves the page.
  int RedPixels(const std::string& name) {
    SavePicture(name);
    const Picture p = ReadPng(PicturePath(name));
    int red = 0;
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x)
        if (p.At(x, y) == std::array<int, 3>{255, 0, 0}) ++red;
    return red;
  }
  // An area on a 300 dpi A4 portrait page (2480 x 3508 pixels), in pixels, with OCR on.
  void PixelArea(int left, int top, int width, int height) {
    DEVMODE_SetXDPI(Dm(), 300);
    DEVMODE_SetYDPI(Dm(), 300);
    DEVMODE_SetPaperWidth(Dm(), 2100);
    DEVMODE_SetPaperLength(Dm(), 2970);
    DEVMODE_SetOrientation(Dm(), DMORIENT_PORTRAIT);
    REG_SetOcrEnabled(Dm(), 1);
    REG_SetOcrSelectArea(Dm(), 1);
    REG_SetOcrAreaUnit(Dm(), 1);
    REG_SetOcrAreaLeft(Dm(), left);
    REG_SetOcrAreaTop(Dm(), top);
    REG_SetOcrAreaWidth(Dm(), width);
    REG_SetOcrAreaHeight(Dm(), height);
  }
};

TEST_F(OcrPageTest, TheRealEngineOffersItsInstalledLanguagesAndChoosingOneStoresItsCode) {
  PlaceEngine(std::string(QV_LIBRARY_DIR) + "/libQxOCR.so");
  WCHAR before[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, before);
  REG_SetOcrEnabled(Dm(), 1);
  REG_SetOcrLanguages(Dm(), u"eng");
  OpenPage();
  const auto rows = ListRows(page_, kLanguage, true);
  EXPECT_GT(rows.size(), 1u);
  for (const char16_t* name : {u"English", u"German", u"French"})
    EXPECT_NE(std::find(rows.begin(), rows.end(), name), rows.end()) << Narrow(name);
  EXPECT_EQ(Selected(kLanguage), u"English");
  ChooseText(kLanguage, u"German");
  EXPECT_EQ(StoredText(u"Languages"), u"deu");
  WCHAR after[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, after);
  EXPECT_EQ(std::u16string(after), std::u16string(before));

  // The engine is asked again each time the page is shown: without it the list is empty.
  std::filesystem::remove(winlayer::HostPath(kEnginePath));
  Notify(PSN_SETACTIVE);
  EXPECT_TRUE(ListRows(page_, kLanguage, true).empty());
}

TEST_F(OcrPageTest, OnlyTheTableLanguagesAreOfferedWhateverTheirCaseAndTheEngineIsAskedInItsOwnFolder) {
  PlaceProbe();
  WCHAR before[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, before);
  OpenPage();
  // The probe answers "eng,osd,DEU,xyz,Fra,chi_sim", and adds "rus" when the current directory
  // is its own folder while it is asked.
  const std::vector<std::u16string> expected{u"English", u"German", u"French", u"Chinese (Simplified)",
                                             u"Russian"};
  ASSERT_EQ(ListRows(page_, kLanguage, true), expected);
  WCHAR after[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, after);
  EXPECT_EQ(std::u16string(after), std::u16string(before)) << "the caller's folder is put back";
  for (int i = 0; i < static_cast<int>(expected.size()); ++i) {
    const auto code = reinterpret_cast<LPCWSTR>(
        SendDlgItemMessageW(page_, kLanguage, CB_GETITEMDATA, static_cast<WPARAM>(i), 0));
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code, GetOcrLanguageCode(code)) << "the table's own copy of the code";
    EXPECT_EQ(std::u16string(GetOcrLanguageName(code)), expected[static_cast<size_t>(i)]);
  }
}

struct StoredLanguageCase {
  const char16_t* stored;
  const char16_t* shown;
};

TEST_F(OcrPageTest, TheStoredLanguageIsShownUpToItsLastComma) {
  PlaceProbe();
  const StoredLanguageCase cases[] = {
      {u"eng,", u"English"},  {u"deu", u"German"},     {u"DEU", u"German"}, {u"fra,eng", u"French"},
      {u"eng+deu", u"<none>"}, {u"osd", u"<none>"},     {u"vie", u"<none>"}, {u"", u"<none>"},
  };
  OpenPage();
  for (const StoredLanguageCase& c : cases) {
    // "," is stored as "+" by the setter, so the value is written as it stands.
    ASSERT_TRUE(WriteSettingString(Dm(), kMakerKey, u"%s\\OCR", u"Languages", c.stored));
    Notify(PSN_SETACTIVE);
    EXPECT_EQ(Selected(kLanguage), c.shown) << Narrow(c.stored);
  }
}

TEST_F(OcrPageTest, TheLanguageTableLookups) {
  EXPECT_EQ(std::u16string(GetOcrLanguageName(u"chi_tra")), u"Chinese (Traditional)");
  EXPECT_EQ(std::u16string(GetOcrLanguageName(u"FRM")), u"Middle French (ca. 1400-1600)");
  EXPECT_EQ(std::u16string(GetOcrLanguageCode(u"Epo_Alt")), u"epo_alt");
  EXPECT_EQ(GetOcrLanguageName(u"osd"), nullptr);
  EXPECT_EQ(GetOcrLanguageCode(u"en"), nullptr);
  EXPECT_EQ(GetOcrLanguageCode(nullptr), nullptr);
  const OcrLanguage* table = OcrLanguageTable();
  EXPECT_EQ(std::u16string(table[0].code), u"grc");
  EXPECT_EQ(std::u16string(table[1].code), u"epo_alt");
  EXPECT_EQ(std::u16string(table[kOcrLanguageCount - 1].name), u"Vietnamese");
  for (int i = 0; i < kOcrLanguageCount; ++i)
    EXPECT_EQ(GetOcrLanguageCode(table[i].code), table[i].code) << "codes are unique: " << Narrow(table[i].code);
}

TEST_F(OcrPageTest, AnEngineThatCannotAnswerLeavesTheListEmptyAndThePageWorking) {
  struct EngineCase {
    const char* why;
    std::string file;  // empty: no file at the path
    const char16_t* path;
  };
  const EngineCase cases[] = {
      {"without its free function", std::string(QV_OCR_PROBE_DIR) + "/libocr_probe_no_free.so", kEnginePath},
      {"not a library", std::string(QV_SOURCE_DIR) + "/tools/data/QUORVANE.INI", kEnginePath},
      {"no file", "", kEnginePath},
      {"no path", "", u""},
  };
  for (const EngineCase& c : cases) {
    std::filesystem::remove(winlayer::HostPath(kEnginePath));
    if (!c.file.empty()) PlaceEngine(c.file);
    ASSERT_TRUE(REG_SetOcrQxOcrDll(Dm(), c.path));
    EXPECT_EQ(QueryOcrLanguages(Dm()), nullptr) << c.why;
    if (!page_) OpenPage();
    Notify(PSN_SETACTIVE);
    EXPECT_TRUE(ListRows(page_, kLanguage, true).empty()) << c.why;
    EXPECT_EQ(ListRows(page_, kFormat, true).size(), 2u) << c.why;
  }
  EXPECT_EQ(QueryOcrLanguages(nullptr), nullptr);
}

TEST_F(OcrPageTest, ThePageStoresEachSettingAsItChanges) {
  PlaceProbe();
  OpenPage();
  Click(kOcrOn, true);
  EXPECT_EQ(StoredText(u"Enabled"), u"1");
  Click(kFirstPageOnly, true);
  EXPECT_EQ(REG_GetOcrFirstPageOnly(Dm()), 1);
  Click(kAllPages, true);
  EXPECT_EQ(REG_GetOcrFirstPageOnly(Dm()), 0);
  EXPECT_EQ(ListRows(page_, kFormat, true), (std::vector<std::u16string>{Wide(Message(718)), Wide(Message(719))}));
  Choose(kFormat, 1);
  int value = -1;
  ASSERT_TRUE(REG_GetOcrFormat(Dm(), &value));
  EXPECT_EQ(value, 1);
  Click(kAreaOnly, true);
  EXPECT_EQ(REG_GetOcrSelectArea(Dm()), 1);
  const struct {
    int button;
    int unit;
  } units[] = {{kUnitMillimetres, 2}, {kUnitInches, 3}, {kUnitPixels, 1}};
  for (const auto& u : units) {
    Click(u.button, true);
    ASSERT_TRUE(REG_GetOcrAreaUnit(Dm(), &value));
    EXPECT_EQ(value, u.unit);
    for (int other : {kUnitPixels, kUnitMillimetres, kUnitInches})
      EXPECT_EQ(IsDlgButtonChecked(page_, other) == BST_CHECKED, other == u.button) << u.button << " " << other;
  }
  const struct {
    int edit;
    BOOL (*get)(const QuorvaneDEVMODE*, int*);
    const char16_t* typed;
    int stored;
  } edits[] = {{kAreaTop, REG_GetOcrAreaTop, u"120", 120},
               {kAreaLeft, REG_GetOcrAreaLeft, u"-15", -15},
               {kAreaWidth, REG_GetOcrAreaWidth, u"2000", 2000},
               {kAreaHeight, REG_GetOcrAreaHeight, u"x", 0}};
  for (const auto& e : edits) {
    SetDlgItemTextW(page_, e.edit, e.typed);
    ASSERT_TRUE(e.get(Dm(), &value));
    EXPECT_EQ(value, e.stored) << Narrow(e.typed);
  }
  Click(kClosingFilter, true);
  EXPECT_EQ(REG_GetOcrClosingFilter(Dm()), 1);
  Click(kOpenOutput, true);
  EXPECT_EQ(REG_GetOcrOpenOutput(Dm()), 1);
  SetDlgItemTextW(page_, kEditor, u"C:\\tools\\editor.exe");
  EXPECT_EQ(StoredText(u"Text Editor"), u"C:\\tools\\editor.exe");
  SetDlgItemTextW(page_, kFolder, u"C:\\ocr texts");
  EXPECT_EQ(StoredText(u"Output Directory"), u"C:\\ocr texts");
  Click(kInMemory, true);
  EXPECT_EQ(REG_GetOcrGenerateInMemory(Dm()), 1);
  EXPECT_EQ(context_->SettingsChanged, 1u);

  // Cancel puts every value back.
  Notify(PSN_QUERYCANCEL);
  EXPECT_EQ(REG_GetOcrEnabled(Dm()), 0);
  EXPECT_EQ(REG_GetOcrGenerateInMemory(Dm()), 0);
  EXPECT_EQ(StoredText(u"Text Editor"), u"");
  ASSERT_TRUE(REG_GetOcrAreaLeft(Dm(), &value));
  EXPECT_EQ(value, 0);
}

TEST_F(OcrPageTest, EnablingRules) {
  OpenPage();
  const int withOcr[] = {kFirstPageOnly, kAllPages,   kAreaOnly,   kUnitPixels,    kAreaTop,      kLanguage,
                         kOpenOutput,    kEditor,     kFolder,     kFolderBrowse,  kClosingFilter, kFormat,
                         kInMemory,      kEditorLabel, kFolderLabel, kInMemoryLabel};
  for (int id : withOcr) EXPECT_FALSE(Enabled(id)) << id;
  EXPECT_TRUE(Enabled(kOcrOn));
  EXPECT_FALSE(Showing(kPreview));

  Click(kOcrOn, true);
  for (int id : {kFirstPageOnly, kLanguage, kFormat, kOpenOutput, kFolder, kFolderBrowse, kInMemory, kClosingFilter})
    EXPECT_TRUE(Enabled(id)) << id;
  // The area and the editor follow their own switches.
  for (int id : {kUnitPixels, kUnitMillimetres, kUnitInches, kAreaTop, kAreaLeft, kAreaWidth, kAreaHeight})
    EXPECT_FALSE(Enabled(id)) << id;
  EXPECT_FALSE(Showing(kPreview));
  for (int id : {kEditor, kEditorBrowse, kEditorLabel}) EXPECT_FALSE(Enabled(id)) << id;
  Click(kAreaOnly, true);
  for (int id : {kUnitPixels, kAreaTop, kAreaHeight, kPreview}) EXPECT_TRUE(Enabled(id)) << id;
  EXPECT_TRUE(Showing(kPreview));
  Click(kOpenOutput, true);
  for (int id : {kEditor, kEditorBrowse, kEditorLabel}) EXPECT_TRUE(Enabled(id)) << id;

  // Text kept in memory goes to no editor and no folder, even with OCR on.
  Click(kInMemory, true);
  for (int id : {kOpenOutput, kEditor, kEditorBrowse, kFolder, kFolderBrowse, kEditorLabel, kFolderLabel,
                 kInMemoryLabel})
    EXPECT_FALSE(Enabled(id)) << id;
  EXPECT_TRUE(Enabled(kLanguage));
  Click(kInMemory, false);
  EXPECT_TRUE(Enabled(kFolder));

  Click(kOcrOn, false);
  for (int id : withOcr) EXPECT_FALSE(Enabled(id)) << id;
  EXPECT_FALSE(Showing(kPreview));
}

TEST_F(OcrPageTest, AReadOnlySheetStaysDisabledWhenTheSettingsAreShownAgain) {
  REG_SetOcrEnabled(Dm(), 1);
  context_->ReadOnly = 1;
  OpenPage();
  Notify(PSN_SETACTIVE);
  for (int id : {kOcrOn, kLanguage, kFolder, kFormat}) EXPECT_FALSE(Enabled(id)) << id;
}

struct PreviewCase {
  const char* why;
  OcrPreviewInput in;
  LONG pageWidth, pageHeight, previewWidth, previewHeight;
  RECT area, frame;
  bool offPage;
};

TEST(OcrPreviewGeometryTest, ThePageIsFittedAndTheAreaMeasuredInPagePixels) {
  // A4 is 2100 x 2970 tenths of a millimetre, Letter 2159 x 2794.
  const PreviewCase cases[] = {
      {"A4 at 300 dpi, area in pixels", {300, 300, 2100, 2970, false, false, 1, 100, 200, 1000, 500},
       2480, 3508, 103, 145, {200, 100, 1200, 600}, {8, 4, 50, 25}, false},
      {"an area exactly to the right and bottom edges", {300, 300, 2100, 2970, false, false, 1, 3008, 1480, 1000, 500},
       2480, 3508, 103, 145, {1480, 3008, 2480, 3508}, {61, 124, 103, 145}, false},
      {"one pixel past the right edge", {300, 300, 2100, 2970, false, false, 1, 0, 0, 2481, 10},
       2480, 3508, 103, 145, {0, 0, 2481, 10}, {0, 0, 103, 0}, true},
      {"one pixel past the bottom edge", {300, 300, 2100, 2970, false, false, 1, 3499, 0, 10, 10},
       2480, 3508, 103, 145, {0, 3499, 10, 3509}, {0, 145, 0, 145}, true},
      {"left of the page", {300, 300, 2100, 2970, false, false, 1, 0, -1, 10, 10},
       2480, 3508, 103, 145, {-1, 0, 9, 10}, {0, 0, 0, 0}, true},
      {"tenths of a millimetre: 25.4 mm is 300 pixels", {300, 300, 2100, 2970, false, false, 2, 254, 254, 508, 127},
       2480, 3508, 103, 145, {300, 300, 900, 450}, {12, 12, 37, 19}, false},
      {"hundredths of an inch at 200 x 100 dpi", {200, 100, 2100, 2970, false, false, 3, 100, 50, 200, 300},
       1654, 1169, 120, 85, {100, 100, 500, 400}, {7, 7, 36, 29}, false},
      {"Letter landscape: the paper turns", {200, 100, 2159, 2794, true, false, 1, 0, 0, 0, 0},
       2200, 850, 120, 46, {0, 0, 0, 0}, {0, 0, 0, 0}, false},
      {"Letter landscape fax: the resolutions turn too", {200, 100, 2159, 2794, true, true, 1, 0, 0, 0, 0},
       1100, 1700, 94, 145, {0, 0, 0, 0}, {0, 0, 0, 0}, false},
      {"no paper size", {300, 300, 0, 0, false, false, 1, 0, 0, 1, 1},
       0, 0, 120, 120, {0, 0, 1, 1}, {0, 0, 120, 120}, true},
  };
  for (const PreviewCase& c : cases) {
    const OcrPreviewGeometry g = ComputeOcrPreview(c.in);
    EXPECT_EQ(g.pageWidth, c.pageWidth) << c.why;
    EXPECT_EQ(g.pageHeight, c.pageHeight) << c.why;
    EXPECT_EQ(g.previewWidth, c.previewWidth) << c.why;
    EXPECT_EQ(g.previewHeight, c.previewHeight) << c.why;
    EXPECT_EQ(g.area.left, c.area.left) << c.why;
    EXPECT_EQ(g.area.top, c.area.top) << c.why;
    EXPECT_EQ(g.area.right, c.area.right) << c.why;
    EXPECT_EQ(g.area.bottom, c.area.bottom) << c.why;
    EXPECT_EQ(g.frame.left, c.frame.left) << c.why;
    EXPECT_EQ(g.frame.top, c.frame.top) << c.why;
    EXPECT_EQ(g.frame.right, c.frame.right) << c.why;
    EXPECT_EQ(g.frame.bottom, c.frame.bottom) << c.why;
    EXPECT_EQ(g.offPage, c.offPage) << c.why;
  }
}

TEST_F(OcrPageTest, AnAreaPastThePageIsFramedInRedAndKeepsTheUserOnThePage) {
  PixelArea(0, 0, 2480, 3508);
  OpenPage();
  EXPECT_EQ(context_->OcrState, 0u);
  EXPECT_EQ(RedPixels("ocr_page.png"), 0);
  Drive(Script());
  EXPECT_EQ(Notify(PSN_KILLACTIVE), FALSE);

  SetDlgItemTextW(page_, kAreaWidth, u"2481");
  EXPECT_EQ(context_->OcrState, 1u);
  EXPECT_GT(RedPixels("ocr_page_area_off_page.png"), 0);
  Drive(Script().Answer(IDOK));
  EXPECT_EQ(Notify(PSN_KILLACTIVE), TRUE);
  EXPECT_TRUE(ShowsMessage(winlayer::ui::TakeRecord().lines, 403));
  EXPECT_EQ(GetFocus(), GetDlgItem(page_, kAreaTop));

  // Only a chosen area is checked.
  Click(kAreaOnly, false);
  Drive(Script());
  EXPECT_EQ(Notify(PSN_KILLACTIVE), FALSE);
}

TEST_F(OcrPageTest, LeavingThePageChecksTheEditorThenTheFolderThenTheArea) {
  PixelArea(-5, 0, 10, 10);
  REG_SetOcrOpenOutput(Dm(), 1);
  REG_SetOcrTextEditor(Dm(), u"C:\\tools\\editor.exe");
  REG_SetOcrOutputDirectory(Dm(), u"relative\\texts");
  OpenPage();
  Drive(Script().Answer(IDOK));
  EXPECT_EQ(Notify(PSN_KILLACTIVE), TRUE);
  auto lines = winlayer::ui::TakeRecord().lines;
  EXPECT_TRUE(ShowsMessage(lines, 401));
  EXPECT_FALSE(ShowsMessage(lines, 403));

  qvtest::PlaceFile(u"C:\\tools\\editor.exe", "editor");
  Drive(Script().Answer(IDOK));
  EXPECT_EQ(Notify(PSN_KILLACTIVE), TRUE);
  lines = winlayer::ui::TakeRecord().lines;
  EXPECT_FALSE(ShowsMessage(lines, 401));
  EXPECT_TRUE(Shows(lines, "messagebox ")) << "the folder's refusal";
  EXPECT_FALSE(ShowsMessage(lines, 403));
  EXPECT_EQ(GetFocus(), GetDlgItem(page_, kFolder));

  std::filesystem::create_directories(winlayer::HostPath(u"C:\\texts"));
  SetDlgItemTextW(page_, kFolder, u"C:\\texts");
  Drive(Script().Answer(IDOK));
  EXPECT_EQ(Notify(PSN_KILLACTIVE), TRUE);
  EXPECT_TRUE(ShowsMessage(winlayer::ui::TakeRecord().lines, 403));

  SetDlgItemTextW(page_, kAreaLeft, u"0");
  Drive(Script());
  EXPECT_EQ(Notify(PSN_KILLACTIVE), FALSE);
  // Leaving by Cancel or with OCR off checks nothing.
  Click(kOcrOn, false);
  SetDlgItemTextW(page_, kFolder, u"relative");
  Drive(Script());
  EXPECT_EQ(Notify(PSN_KILLACTIVE), FALSE);
}

TEST_F(OcrPageTest, TheEditorPickerStoresTheChosenProgram) {
  REG_SetOcrEnabled(Dm(), 1);
  REG_SetOcrOpenOutput(Dm(), 1);
  qvtest::PlaceFile(u"C:\\tools\\editor.exe", "editor");
  qvtest::PlaceFile(u"C:\\tools\\readme.txt", "text");
  OpenPage();
  Press(kEditorBrowse, Script()
                           .Expect(u"GetOpenFileName")
                           .Pick(u"C:\\tools")
                           .Choose(lst1, u"editor.exe")
                           .Click(IDOK));
  EXPECT_TRUE(lstrcmpiW(StoredText(u"Text Editor").c_str(), u"C:\\tools\\editor.exe") == 0)
      << Narrow(StoredText(u"Text Editor"));
  EXPECT_EQ(ItemText(page_, kEditor), StoredText(u"Text Editor"));
  // Cancelling the picker keeps what was chosen.
  Press(kEditorBrowse, Script().Expect(u"GetOpenFileName").Click(IDCANCEL));
  EXPECT_EQ(ItemText(page_, kEditor), StoredText(u"Text Editor"));
}

TEST_F(OcrPageTest, ShowingThePageWritesNothing) {
  PlaceProbe();
  REG_SetOcrEnabled(Dm(), 1);
  REG_SetOcrSelectArea(Dm(), 1);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\Quorvane Software LLC\\OCR PDF\\OCR", 0, KEY_SET_VALUE, &key),
            ERROR_SUCCESS);
  for (const char16_t* value : {u"Area Top", u"Text Editor", u"Output Directory"}) RegDeleteValueW(key, value);
  RegCloseKey(key);
  GetValuesSavedInRegistry(Dm(), &context_->Snapshot);
  BeginSheetWrites(Dm(), &context_->Writes);
  OpenPage();
  Notify(PSN_SETACTIVE);
  EXPECT_EQ(StoredText(u"Text Editor"), u"<missing>");
  EXPECT_EQ(StoredText(u"Output Directory"), u"<missing>");
  DWORD top = 0;
  EXPECT_FALSE(ReadSettingDword(Dm(), kMakerKey, u"%s\\OCR", u"Area Top", &top));
  EXPECT_EQ(context_->SettingsChanged, 0u);
}

}  // namespace
}  // namespace printdlgs_test
