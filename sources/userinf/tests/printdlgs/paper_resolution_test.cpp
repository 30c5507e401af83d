// The General page's arithmetic (paper sizes per unit, a paper record's size in the working
// record, the custom resolution's limits), the printer's resolution list, and the checks of the
// paper and resolution forms and their editors, driven as a user would.
#include <string>
#include <vector>

#include <drvui/services.h>
#include <settings/lifecycle.h>
#include <settings/paper_list.h>
#include <settings/settings.h>

#include "../installed_printer.h"
#include "fixture.h"
#include "sheet_fixture.h"
#include "sheet/general_page.h"

namespace printdlgs_test {
namespace {

using winlayer::ui::Script;

std::unique_ptr<QuorvaneDEVMODE> Record(int dpiX, int dpiY, SHORT orientation) {
  auto dm = std::make_unique<QuorvaneDEVMODE>();
  dm->dmPublic.dmScale = 100;
  DEVMODE_SetXDPI(dm.get(), dpiX);
  DEVMODE_SetYDPI(dm.get(), dpiY);
  DEVMODE_SetOrientation(dm.get(), orientation);
  return dm;
}

TEST(GeneralPageArithmetic, PaperDimensionsPerUnit) {
  struct Case {
    const char* what;
    int dpiX, dpiY;
    LONG tenthsW, tenthsL;   // the paper in tenths of a millimetre
    DWORD pixelsW, pixelsH;  // the page in pixels
    BOOL pixelPaper;
    bool rotated;
    SHORT orientation;
    int button;
    LONG width, height;
  } cases[] = {
      {"A4 in hundredths of an inch", 600, 600, 2100, 2970, 4961, 7016, FALSE, false, 1, 115, 827, 1169},
      {"A4 in tenths of a millimetre", 600, 600, 2100, 2970, 4961, 7016, FALSE, false, 1, 116, 2100, 2970},
      {"A4 in pixels", 600, 600, 2100, 2970, 4961, 7016, FALSE, false, 1, 117, 4961, 7016},
      {"no unit button", 600, 600, 2100, 2970, 4961, 7016, FALSE, false, 1, 0, 0, 0},
      {"pixel paper at 200 x 100 dpi in inches", 200, 100, 0, 0, 1000, 500, TRUE, false, 1, 115, 500, 500},
      {"pixel paper at 200 x 100 dpi in millimetres", 200, 100, 0, 0, 1000, 500, TRUE, false, 1, 116, 1270, 1270},
      {"a one-pixel paper is never 0 wide", 600, 600, 0, 0, 1, 1, TRUE, false, 1, 115, 1, 1},
      {"rotated landscape swaps", 600, 600, 2100, 2970, 4961, 7016, FALSE, true, 2, 116, 2970, 2100},
      {"rotated portrait keeps", 600, 600, 2100, 2970, 4961, 7016, FALSE, true, 1, 116, 2100, 2970},
      {"landscape without rotation keeps", 600, 600, 2100, 2970, 4961, 7016, FALSE, false, 2, 116, 2100, 2970},
  };
  for (const auto& c : cases) {
    auto dm = Record(c.dpiX, c.dpiY, c.orientation);
    DEVMODE_SetPaperWidth(dm.get(), c.tenthsW);
    DEVMODE_SetPaperLength(dm.get(), c.tenthsL);
    DEVMODE_SetPageWidthInPixels(dm.get(), c.pixelsW);
    DEVMODE_SetPageHeightInPixels(dm.get(), c.pixelsH);
    if (c.rotated) DEVMODE_SetRotatePaperEnabled(dm.get());
    LONG width = -1, height = -1;
    ComputeShownPaperDimensions(dm.get(), c.pixelPaper, c.button, &width, &height);
    EXPECT_EQ(width, c.width) << c.what;
    EXPECT_EQ(height, c.height) << c.what;
  }
}

TEST(GeneralPageArithmetic, APaperRecordSetsTheRecordsSizes) {
  struct Case {
    const char* what;
    DWORD unit;
    LONG w, h;
    int dpiX, dpiY;
    SHORT orientation;
    LONG tenthsW, tenthsL;
    DWORD pixelsW, pixelsH;
  } cases[] = {
      {"Letter in hundredths of an inch", kPaperUnitHundredthsInch, 850, 1100, 300, 300, 1, 2159, 2794, 2550, 3300},
      {"A4 in tenths of a millimetre", kPaperUnitTenthsMm, 2100, 2970, 300, 300, 1, 2100, 2970, 2480, 3508},
      {"landscape takes the resolutions crosswise", kPaperUnitTenthsMm, 2100, 2970, 200, 100, 2, 2100, 2970, 827,
       2339},
      {"pixels at 200 x 100 dpi", kPaperUnitPixels, 1000, 500, 200, 100, 1, 1270, 1270, 1000, 500},
      {"a unit the page does not know", 7, 1000, 500, 300, 300, 1, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    auto dm = Record(c.dpiX, c.dpiY, c.orientation);
    PaperRecord paper{};
    paper.sPhysSize.x = c.w;
    paper.sPhysSize.y = c.h;
    paper.nUnits = c.unit;
    ApplyPaperRecordToDevMode(dm.get(), paper);
    EXPECT_EQ(DEVMODE_GetPaperWidth(dm.get()), c.tenthsW) << c.what;
    EXPECT_EQ(DEVMODE_GetPaperLength(dm.get()), c.tenthsL) << c.what;
    EXPECT_EQ(DEVMODE_GetPageWidthInPixels(dm.get()), c.pixelsW) << c.what;
    EXPECT_EQ(DEVMODE_GetPageHeightInPixels(dm.get()), c.pixelsH) << c.what;
  }
}

TEST(GeneralPageArithmetic, CustomDpiClampsToItsRange) {
  const struct {
    UINT typed, kept;
  } cases[] = {{0, 50}, {20, 50}, {49, 50}, {50, 50}, {600, 600}, {3000, 3000}, {3001, 3000}, {4000, 3000}};
  for (const auto& c : cases) EXPECT_EQ(ClampCustomDpi(c.typed), c.kept) << c.typed;
}

TEST(PaperForm, DimensionChecks) {
  const struct {
    LONG value;
    DWORD unit;
    LONG dpi;
    UINT message;
  } cases[] = {
      {3, kPaperUnitHundredthsInch, 300, 72},    // 0.03 inch is below the 0.04 minimum
      {4, kPaperUnitHundredthsInch, 300, 0},     {129000, kPaperUnitHundredthsInch, 300, 0},
      {129001, kPaperUnitHundredthsInch, 300, 72},
      {9, kPaperUnitTenthsMm, 300, 72},          {10, kPaperUnitTenthsMm, 300, 0},
      {327660, kPaperUnitTenthsMm, 300, 0},      {327661, kPaperUnitTenthsMm, 300, 72},
      {0, kPaperUnitTenthsMm, 300, 72},
      {9, kPaperUnitPixels, 300, 237},           {10, kPaperUnitPixels, 300, 0},
      {200000, kPaperUnitPixels, 600, 0},        {200001, kPaperUnitPixels, 600, 238},
      {150000, kPaperUnitPixels, 100, 238},      // 150000 x 254 / 100 is beyond 327660 tenths
      {129000, kPaperUnitPixels, 100, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CheckPaperDimension(c.value, c.unit, c.dpi), c.message) << c.value << " unit " << c.unit;
}

TEST(PaperForm, DecimalFilter) {
  const struct {
    const char16_t* text;
    WCHAR typed;
    WCHAR separator;
    BOOL accepted;
  } cases[] = {
      {u"12", u'3', u'.', TRUE},      {u"12", u'a', u'.', FALSE},     {u"12", u'.', u'.', TRUE},
      {u"12,5", u',', u',', FALSE},   // a second separator
      {u"12", u'.', u',', FALSE},     // not this locale's separator
      {u"12345", u'6', u'.', FALSE},  // without a separator the text stops at 5 characters
      {u"12345", u'.', u'.', FALSE},  {u"1234", u'.', u'.', TRUE},    {u"123.45", u'6', u'.', FALSE},
      {u"12.45", u'6', u'.', TRUE},   {u"12345", u'\b', u'.', TRUE},  // editing keys always pass
  };
  for (const auto& c : cases)
    EXPECT_EQ(DecimalFilterAccepts(c.text, c.typed, c.separator), c.accepted)
        << Narrow(c.text) << " + " << static_cast<char>(c.typed);
}

// ---- With an installed printer ----

using SheetListsTest = SheetFixture;

TEST_F(SheetListsTest, ResolutionFormChecks) {
  Install(qvtest::ShippedDataFile());
  const struct {
    const char16_t *name, *x, *y;
    UINT message;  // 0: accepted
    int focus;
  } cases[] = {
      {u"", u"300", u"300", 836, 1077},        {u"Mine", u"49", u"300", 837, 1757},
      {u"Mine", u"300", u"3001", 837, 1758},   {u"Mine", u"", u"300", 837, 1757},
      {u"Mine", u"3o0", u"300", 837, 1757},    {u"Mine", u"50", u"3000", 0, 0},
  };
  for (const auto& c : cases) {
    ResolutionRecord entry{};
    entry.Code = 12;
    ResolutionFormRecord form{resources_, record_.get(), &entry};
    Script script = Script().Expect(u"IDD_RESOLUTION");
    if (*c.name) script.Type(1077, c.name);
    if (*c.x) script.Type(1757, c.x);
    if (*c.y) script.Type(1758, c.y);
    script.Click(IDOK);
    if (c.message) script.Answer(IDOK).Click(IDCANCEL);
    Drive(script);
    const INT_PTR result = DialogBoxParamW(resources_, u"IDD_RESOLUTION", nullptr, ResolutionDlgProc,
                                           reinterpret_cast<LPARAM>(&form));
    const auto record = winlayer::ui::TakeRecord();
    EXPECT_FALSE(record.failed) << Narrow(c.x);
    if (c.message) {
      EXPECT_EQ(result, IDCANCEL);
      EXPECT_TRUE(ShowsMessage(record.lines, c.message)) << Narrow(c.name) << " " << Narrow(c.x) << " " << Narrow(c.y);
      EXPECT_EQ(entry.Custom, 0u);
    } else {
      EXPECT_EQ(result, IDOK);
      EXPECT_EQ(std::u16string(entry.Name), c.name);
      EXPECT_EQ(entry.DpiX, 50);
      EXPECT_EQ(entry.DpiY, 3000);
      EXPECT_EQ(entry.Visible, 1u);
      EXPECT_EQ(entry.Custom, 1u);
      EXPECT_EQ(entry.Code, 12);  // the code stays
    }
  }
}

TEST_F(SheetListsTest, ResolutionEditorAddsSavesAndRefusesAnEmptyChoice) {
  Install(WithoutResolutions());
  // Built-in entries cannot be changed; a new one is added and saved with the list.
  Drive(Script()
            .Expect(u"EDITRESOLUTIONLIST")
            .Click(1070)
            .Expect(u"IDD_RESOLUTION")
            .Type(1077, u"Proof")
            .Type(1757, u"720")
            .Type(1758, u"720")
            .Click(IDOK)
            .Click(IDOK));
  EXPECT_TRUE(ShowResolutionListEditor(resources_, record_.get(), nullptr, printer_));
  EXPECT_FALSE(winlayer::ui::TakeRecord().failed);
  ResolutionList stored;
  ASSERT_TRUE(REG_GetResolutions(record_.get(), &stored));
  ASSERT_EQ(stored.size(), 8u);
  EXPECT_EQ(std::u16string(stored[7].Name), u"Proof");
  EXPECT_EQ(stored[7].Custom, 1u);

  // Unticking every entry ("check all" off) is refused with 838; Cancel keeps the stored list.
  Drive(Script().Expect(u"EDITRESOLUTIONLIST").Check(1233).Check(1233, false).Click(IDOK).Answer(IDOK).Click(IDCANCEL));
  EXPECT_FALSE(ShowResolutionListEditor(resources_, record_.get(), nullptr, printer_));
  const auto record = winlayer::ui::TakeRecord();
  EXPECT_FALSE(record.failed);
  EXPECT_TRUE(ShowsMessage(record.lines, 838));
  stored.clear();
  ASSERT_TRUE(REG_GetResolutions(record_.get(), &stored));
  EXPECT_EQ(stored.size(), 8u);
}

TEST_F(SheetListsTest, PaperFormChecks) {
  Install(qvtest::ShippedDataFile());
  DEVMODE_SetXDPI(record_.get(), 50);
  DEVMODE_SetYDPI(record_.get(), 50);
  const struct {
    const char16_t *name, *width, *height;
    int unit;
    UINT message;  // 0: accepted
    LONG w, h;
  } cases[] = {
      {u"  \t ", u"10", u"10", 1081, 240, 0, 0},
      {u"Card", u"", u"10", 1081, 242, 0, 0},
      {u"Card", u"10", u"", 1081, 241, 0, 0},
      {u"Card", u"0.03", u"5", 1080, 72, 0, 0},
      // The filter keeps a number to 5 digits: 70000 pixels at 50 dpi is beyond 327660 tenths.
      {u"Card", u"70000", u"100", 1084, 238, 0, 0},
      {u"Card", u"9", u"100", 1084, 237, 0, 0},
      {u" Card ", u"100", u"150", 1081, 0, 1000, 1500},
      {u"Card", u"4.25", u"5.5", 1080, 0, 425, 550},
      {u"Card", u"1200", u"800", 1084, 0, 1200, 800},
  };
  for (const auto& c : cases) {
    PaperRecord paper{};
    PaperFormRecord form{resources_, record_.get(), &paper};
    Script script = Script().Expect(u"IDD_PAPER");
    if (*c.name) script.Type(1077, c.name);
    if (*c.width) script.Type(1078, c.width);
    if (*c.height) script.Type(1079, c.height);
    script.Check(c.unit).Click(IDOK);
    if (c.message) script.Answer(IDOK).Click(IDCANCEL);
    Drive(script);
    const INT_PTR result =
        DialogBoxParamW(resources_, u"IDD_PAPER", nullptr, AddPaperDlgProc, reinterpret_cast<LPARAM>(&form));
    const auto record = winlayer::ui::TakeRecord();
    EXPECT_FALSE(record.failed) << Narrow(c.width);
    if (c.message) {
      EXPECT_EQ(result, IDCANCEL) << Narrow(c.width);
      EXPECT_TRUE(ShowsMessage(record.lines, c.message)) << Narrow(c.width) << " wanted " << c.message;
      continue;
    }
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(std::u16string(paper.Title), u"Card");
    EXPECT_EQ(paper.sPhysSize.x, c.w);
    EXPECT_EQ(paper.sPhysSize.y, c.h);
    EXPECT_EQ(paper.nUnits, c.unit == 1080 ? 0u : c.unit == 1081 ? 1u : 2u);
    EXPECT_EQ(paper.AdvancedPaperSize, 1u);
    EXPECT_EQ(paper.Available, 1u);
  }
}

TEST_F(SheetListsTest, PaperFormReadsAndShowsTheUsersDecimalComma) {
  Install(qvtest::ShippedDataFile());
  HKEY international = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Control Panel\\International", 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                            &international, nullptr),
            ERROR_SUCCESS);
  const std::u16string comma = u",";
  ASSERT_EQ(RegSetValueExW(international, u"sDecimal", 0, REG_SZ, reinterpret_cast<const BYTE*>(comma.c_str()),
                           static_cast<DWORD>((comma.size() + 1) * sizeof(WCHAR))),
            ERROR_SUCCESS);
  RegCloseKey(international);
  const struct {
    const char16_t *width, *height;
    int unit;
    LONG w, h;
  } cases[] = {
      {u"4,25", u"5,5", 1080, 425, 550},
      {u"101,5", u"150", 1081, 1015, 1500},
  };
  for (const auto& c : cases) {
    PaperRecord paper{};
    PaperFormRecord form{resources_, record_.get(), &paper};
    Drive(Script()
              .Expect(u"IDD_PAPER")
              .Type(1077, u"Card")
              .Type(1078, c.width)
              .Type(1079, c.height)
              .Check(c.unit)
              .Click(IDOK));
    EXPECT_EQ(DialogBoxParamW(resources_, u"IDD_PAPER", nullptr, AddPaperDlgProc, reinterpret_cast<LPARAM>(&form)), IDOK)
        << Narrow(c.width);
    EXPECT_FALSE(winlayer::ui::TakeRecord().failed);
    EXPECT_EQ(paper.sPhysSize.x, c.w) << Narrow(c.width);
    EXPECT_EQ(paper.sPhysSize.y, c.h) << Narrow(c.height);
  }
  // A stored size is shown with the comma too.
  PaperRecord paper{};
  std::u16string(u"Card").copy(paper.Title, 4);
  paper.sPhysSize.x = 1015;
  paper.sPhysSize.y = 1500;
  paper.nUnits = kPaperUnitTenthsMm;
  PaperFormRecord paperForm{resources_, record_.get(), &paper};
  HWND shown = CreateDialogParamW(resources_, u"IDD_PAPER", nullptr, EditPaperDlgProc, reinterpret_cast<LPARAM>(&paperForm));
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(ItemText(shown, 1078), u"101,5");
  EXPECT_EQ(ItemText(shown, 1079), u"150,0");
  DestroyWindow(shown);
}

TEST_F(SheetListsTest, PapersEditorCodesTitlesAndRefusals) {
  Install(qvtest::ShippedDataFile());
  PaperEditorRecord editor{resources_, printer_, record_.get()};
  const auto add = [](Script& s, const char16_t* name) {
    s.Click(1070).Expect(u"IDD_PAPER").Type(1077, name).Type(1078, u"100").Type(1079, u"150").Check(1081).Click(IDOK);
  };
  Script script = Script().Expect(u"EDITPAPERLIST");
  add(script, u"Card A");
  add(script, u"Card B");
  add(script, u"card a");  // the same title in other letters
  script.Answer(IDOK).Click(IDOK);
  Drive(script);
  EXPECT_EQ(DialogBoxParamW(resources_, u"EDITPAPERLIST", nullptr, EditPapersDlgProc, reinterpret_cast<LPARAM>(&editor)),
            IDOK);
  auto record = winlayer::ui::TakeRecord();
  EXPECT_FALSE(record.failed);
  EXPECT_TRUE(ShowsMessage(record.lines, 239));
  std::vector<PaperRecord> papers = CopyCachedPaperList(printer_, record_.get(), TRUE);
  std::vector<std::pair<std::u16string, DWORD>> mine;
  for (const auto& p : papers)
    if (p.AdvancedPaperSize) mine.emplace_back(p.Title, p.WindowsPaperCode);
  DWORD highest = 0;
  for (const auto& p : papers)
    if (!p.AdvancedPaperSize) highest = std::max(highest, p.WindowsPaperCode);
  const DWORD first = std::max<DWORD>(highest + 1, kCustomPaperCodeBase);
  ASSERT_EQ(mine.size(), 2u);
  EXPECT_EQ(mine[0], std::make_pair(std::u16string(u"Card A"), first));
  EXPECT_EQ(mine[1], std::make_pair(std::u16string(u"Card B"), first + 1));

  // Unticking every paper is refused with 269, and Cancel keeps the stored list.
  Drive(Script()
            .Expect(u"EDITPAPERLIST")
            .Check(1233)
            .Check(1233, false)
            .Click(IDOK)
            .Answer(IDOK)
            .Click(IDCANCEL));
  EXPECT_EQ(DialogBoxParamW(resources_, u"EDITPAPERLIST", nullptr, EditPapersDlgProc, reinterpret_cast<LPARAM>(&editor)),
            IDCANCEL);
  record = winlayer::ui::TakeRecord();
  EXPECT_FALSE(record.failed) << [&] {
    std::string all;
    for (const auto& l : record.lines) all += l + "\n";
    return all;
  }();
  EXPECT_TRUE(ShowsMessage(record.lines, 269));
  EXPECT_EQ(CopyCachedPaperList(printer_, record_.get(), TRUE).size(), papers.size());
}

TEST_F(SheetListsTest, PicturesOfTheDialogs) {
  Install(qvtest::ShippedDataFile());
  PaperEditorRecord editor{resources_, printer_, record_.get()};
  PaperRecord paper{};
  std::u16string title = u"Card";
  std::copy(title.begin(), title.end(), paper.Title);
  paper.sPhysSize.x = 1000;
  paper.sPhysSize.y = 1500;
  paper.nUnits = kPaperUnitTenthsMm;
  PaperFormRecord paperForm{resources_, record_.get(), &paper};
  ResolutionList list;
  BuildResolutionList(resources_, record_.get(), printer_, &list);
  ResolutionListDialogRecord resolutions{resources_, record_.get(), &list};
  ResolutionFormRecord resolutionForm{resources_, record_.get(), &list[0]};
  const struct {
    const char16_t* name;
    DLGPROC procedure;
    LPARAM parameter;
    const char* picture;
  } dialogs[] = {
      {u"EDITPAPERLIST", EditPapersDlgProc, reinterpret_cast<LPARAM>(&editor), "papers_editor.png"},
      {u"IDD_PAPER", EditPaperDlgProc, reinterpret_cast<LPARAM>(&paperForm), "paper_form.png"},
      {u"EDITRESOLUTIONLIST", ResolutionListDlgProc, reinterpret_cast<LPARAM>(&resolutions), "resolution_editor.png"},
      {u"IDD_RESOLUTION", ResolutionDlgProc, reinterpret_cast<LPARAM>(&resolutionForm), "resolution_form.png"},
  };
  for (const auto& d : dialogs) {
    HWND dialog = CreateDialogParamW(resources_, d.name, nullptr, d.procedure, d.parameter);
    ASSERT_NE(dialog, nullptr) << Narrow(d.name);
    if (d.procedure == EditPapersDlgProc || d.procedure == ResolutionListDlgProc) {
      // Row 0 is selected and is not the user's: it can be hidden, not changed or deleted.
      EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, 1071))) << Narrow(d.name);
      EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, 1072))) << Narrow(d.name);
    }
    EXPECT_TRUE(winlayer::ui::SaveWindowAsPng(dialog, Wide(PicturePath(d.picture)))) << d.picture;
    DestroyWindow(dialog);
  }
  // The change form shows the record in its own unit.
  HWND form = CreateDialogParamW(resources_, u"IDD_PAPER", nullptr, EditPaperDlgProc, reinterpret_cast<LPARAM>(&paperForm));
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(ItemText(form, 1077), u"Card");
  EXPECT_EQ(IsDlgButtonChecked(form, 1081), static_cast<UINT>(BST_CHECKED));
  DestroyWindow(form);
}

}  // namespace
}  // namespace printdlgs_test
