// The Barcode page over the real writer libraries in the driver folder: its lists, presets and
// switches, the preview (read back by zbarimg from the page's own picture) with its warning
// colours and leave-page checks, the advanced dialogs and the regular-expression dialog.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <settings/output_settings.h>
#include <settings/settings.h>
#include <winlayer/program_output.h>

#include "page_fixture.h"
#include "sheet/barcode_page.h"
#include "sheet/barcode_writer.h"

namespace printdlgs_test {
namespace {

using winlayer::ui::Script;

constexpr int kOn = 1318, kType = 1320, kValue = 1321, kValueFile = 1322, kRegExp = 1350, kUnit = 1323,
              kPosition = 1314, kXOffset = 1324, kYOffset = 1325, kSizeLabel = 1326, kPreset = 1316,
              kFirstPageOnly = 1319, kInsertPage = 1327, kPreview = 1345, kSourceFile = 1309;

// ---- The rules, as tables ----

TEST(BarcodeRules, PreviewFrameKeepsThePaperShapeAndAPaperOfNoSizeIsEmpty) {
  struct Case {
    double w, l;
    BarcodePreviewFrame frame;
  };
  const Case cases[] = {
      {2100, 2970, {160, 226, 160.0 / 2100}},  // A4: not taller than 1.4375, so 160 wide
      {2159, 3556, {140, 230, 230.0 / 3556}},  // legal: taller, so 230 high
      {2970, 2100, {160, 113, 160.0 / 2970}},  // landscape
      {1000, 1437.5, {160, 230, 0.16}},        // exactly at the ratio
      {0, 2970, {160, 230, 0}},
      {2100, 0, {160, 230, 0}},
  };
  for (const Case& c : cases) {
    const BarcodePreviewFrame f = ComputeBarcodePreviewFrame(c.w, c.l);
    EXPECT_EQ(f.width, c.frame.width) << c.w << "x" << c.l;
    EXPECT_EQ(f.height, c.frame.height) << c.w << "x" << c.l;
    EXPECT_DOUBLE_EQ(f.scale, c.frame.scale) << c.w << "x" << c.l;
  }
  EXPECT_EQ(ScaleIntoBarcodePreview(300, 300, 0.1), 25);  // one inch is 254 tenths of a millimetre
  EXPECT_EQ(ScaleIntoBarcodePreview(300, 0, 0.1), 0);
  EXPECT_EQ(ScaleIntoBarcodePreview(300, 300, 0), 0);
}

TEST(BarcodeRules, StateFlagsFollowEachPreview) {
  struct Case {
    const char* what;
    DWORD before[4];
    BarcodePreviewOutcome outcome;
    DWORD after[4];
    BOOL repaint;
  };
  const Case cases[] = {
      {"fits", {0, 0, 0, 0}, {true, 10, 10, 100, 100, 1000, 1000}, {0, 0, 0, 0}, FALSE},
      {"over the right edge", {0, 0, 0, 0}, {true, 901, 10, 100, 100, 1000, 1000}, {0, 1, 0, 0}, TRUE},
      {"above the top", {0, 0, 0, 0}, {true, 0, -1, 100, 100, 1000, 1000}, {0, 0, 1, 0}, TRUE},
      {"edge fixed", {0, 1, 1, 0}, {true, 0, 0, 100, 100, 1000, 1000}, {0, 0, 0, 0}, TRUE},
      {"exactly as wide", {0, 0, 0, 0}, {true, 0, 0, 1000, 10, 1000, 1000}, {0, 0, 0, 0}, FALSE},
      {"refused value", {0, 1, 1, 0}, {false, 0, 0, 0, 0, 1000, 1000}, {1, 0, 0, 0}, TRUE},
      {"too large", {0, 0, 0, 0}, {false, 0, 0, 1001, 10, 1000, 1000}, {0, 0, 0, 1}, TRUE},
      {"refused stays refused", {1, 0, 0, 0}, {false, 0, 0, 1001, 10, 1000, 1000}, {1, 0, 0, 0}, FALSE},
      {"value fixed", {1, 0, 0, 1}, {true, 0, 0, 10, 10, 1000, 1000}, {0, 0, 0, 0}, TRUE},
  };
  for (const Case& c : cases) {
    DWORD state[4] = {c.before[0], c.before[1], c.before[2], c.before[3]};
    EXPECT_EQ(UpdateBarcodeState(state, c.outcome), c.repaint) << c.what;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(state[i], c.after[i]) << c.what << " flag " << i;
  }
}

TEST(BarcodeRules, SizeTextOffsetsPositionsAndHeights) {
  EXPECT_EQ(FormatBarcodeSize(0, 116, 116, 300, 300), u"116 x 116 pixels");
  EXPECT_EQ(FormatBarcodeSize(1, 300, 160, 300, 600), u"25.4 x 6.8 mm");
  EXPECT_EQ(FormatBarcodeSize(2, 300, 150, 300, 600), u"1.00 x 0.25 inches");
  EXPECT_EQ(FormatBarcodeSize(3, 300, 150, 300, 600), u"");
  EXPECT_EQ(FormatBarcodeSize(1, 300, 150, 0, 600), u"");

  struct Offset {
    const char16_t* text;
    LONG value;
  };
  for (const Offset& o : {Offset{u"", 0}, Offset{u"-", 0}, Offset{u"50", 50}, Offset{u"-120", -120},
                          Offset{u"+7", 7}, Offset{u"12ab3", 12}, Offset{u"x5", 0}, Offset{u"999999999", 999999999}})
    EXPECT_EQ(ParseBarcodeOffset(o.text), o.value) << std::string(o.text, o.text + std::char_traits<char16_t>::length(o.text));

  // Entries 0-3 are the corners; a centred pair shows entry 0.
  const BYTE pairs[][3] = {{0, 0, 0}, {2, 0, 1}, {0, 2, 2}, {2, 2, 3}, {1, 1, 0}, {1, 2, 0}, {2, 1, 0}};
  for (const auto& p : pairs) EXPECT_EQ(BarcodePositionEntry(p[0], p[1]), p[2]) << int(p[0]) << "," << int(p[1]);
  for (int entry = 0; entry < 4; ++entry) {
    BYTE align = 9, vertical = 9;
    BarcodePositionOfEntry(entry, &align, &vertical);
    EXPECT_EQ(BarcodePositionEntry(align, vertical), entry);
  }
  // Orientation lists of the 2-D dialogs exchange 1 and 3.
  EXPECT_EQ(BarcodeOrientationIndex(0), 0);
  EXPECT_EQ(BarcodeOrientationIndex(1), 3);
  EXPECT_EQ(BarcodeOrientationIndex(2), 2);
  EXPECT_EQ(BarcodeOrientationIndex(3), 1);
  EXPECT_EQ(MinimumBarcode1DHeight(4, true), 30);
  EXPECT_EQ(MinimumBarcode1DHeight(4, false), 14);
  EXPECT_EQ(MinimumBarcode1DHeight(0, false), 8) << "the quiet zone is taken as at least 1";
  EXPECT_EQ(MinimumBarcode1DHeight(500, true), 99 * 4 + 14);
}

TEST(BarcodeRules, TypeRowsAndPresets) {
  EXPECT_EQ(FindBarcodeTypeRow(0, 7), 0) << "the subtype counts only for 1-D";
  EXPECT_EQ(FindBarcodeTypeRow(2, 0), 2);
  EXPECT_EQ(FindBarcodeTypeRow(3, 2), 3);
  EXPECT_EQ(FindBarcodeTypeRow(3, 9), 14);
  EXPECT_EQ(FindBarcodeTypeRow(3, 12), -1);
  EXPECT_EQ(FindBarcodeTypeRow(4, 0), -1);
  for (int row = 0; row < kBarcodeTypeRows; ++row) EXPECT_EQ(GetBarcodeTypeRow(row).textId, 292u + row);

  QuorvaneDEVMODE dm{};
  struct Preset {
    BYTE type;
    int entry;
  };
  for (const Preset p : {Preset{0, 0}, Preset{0, 1}, Preset{0, 2}, Preset{1, 1}, Preset{2, 2}, Preset{3, 0},
                         Preset{3, 2}}) {
    dm = {};
    DEVMODE_SetBarcodeType(&dm, p.type);
    DEVMODE_SetBarcode1DHeightEnabled(&dm);
    EXPECT_EQ(FindBarcodeSizePreset(&dm), 3) << int(p.type);
    ApplyBarcodeSizePreset(&dm, p.entry);
    EXPECT_EQ(FindBarcodeSizePreset(&dm), p.entry) << int(p.type);
  }
  // The stored values of QR entry 1, and a near miss that is no preset.
  dm = {};
  DEVMODE_SetBarcodeQrModuleSize(&dm, 12);
  DEVMODE_SetBarcodeQrQuietZone(&dm, 12);
  EXPECT_EQ(FindBarcodeSizePreset(&dm), 1);
  DEVMODE_SetBarcodeQrQuietZone(&dm, 8);
  EXPECT_EQ(FindBarcodeSizePreset(&dm), 3);
  // A 1-D preset switches the own bar height off; with it on no 1-D entry matches.
  dm = {};
  DEVMODE_SetBarcodeType(&dm, 3);
  DEVMODE_SetBarcode1DHeightEnabled(&dm);
  ApplyBarcodeSizePreset(&dm, 1);
  EXPECT_FALSE(DEVMODE_IsBarcode1DHeightEnabled(&dm));
  EXPECT_EQ(DEVMODE_GetBarcode1DQuietZone(&dm), 6);
  DEVMODE_SetBarcode1DHeightEnabled(&dm);
  EXPECT_EQ(FindBarcodeSizePreset(&dm), 3);
}

// ---- The page ----

class BarcodePageTest : public PageFixture {
 protected:
  void SetUp() override {
    PageFixture::SetUp();
    InstallPage(u"Barcode PDF");
    WCHAR folder[MAX_PATH] = {};
    DWORD needed = 0;
    ASSERT_TRUE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(folder), sizeof folder, &needed));
    const std::string host = winlayer::HostPath(std::u16string(folder) + u"\\3");
    std::filesystem::create_directories(host);
    for (const char* name : {"Barcodeqr", "Barcodedm", "Barcodep417", "Barcode1d", "QxRegExp"})
      std::filesystem::copy_file(std::string(QV_LIBRARY_DIR) + "/lib" + name + ".so", host + "/lib" + name + ".so",
                                 std::filesystem::copy_options::overwrite_existing);
    QuorvaneDEVMODE* dm = Dm();
    DEVMODE_SetBarcodeEnabled(dm);
    DEVMODE_SetBarcodeType(dm, 0);
    DEVMODE_SetBarcodeValueSource(dm, 0);
    DEVMODE_SetBarcodeUnit(dm, 0);
    DEVMODE_SetBarcodeQrModuleSize(dm, 16);
    DEVMODE_SetBarcodeQrQuietZone(dm, 16);
    DEVMODE_SetBarcode1DMinimalBarWidth(dm, 2);
    DEVMODE_SetBarcode1DMinimalSpaceWidth(dm, 2);
    DEVMODE_SetBarcode1DRatio(dm, 4);
    DEVMODE_SetBarcode1DQuietZone(dm, 4);
    DEVMODE_SetBarcodeAlign(dm, 0);
    DEVMODE_SetBarcodeVerticalAlign(dm, 0);
    DEVMODE_ClearBarcodeFirstPageOnlyEnabled(dm);
    DEVMODE_ClearBarcodeInsertPageEnabled(dm);
    DEVMODE_SetBarcodeXOffset(dm, 0);
    DEVMODE_SetBarcodeYOffset(dm, 0);
    DEVMODE_SetXDPI(dm, 300);
    DEVMODE_SetYDPI(dm, 300);
    ASSERT_TRUE(REG_SetBarcodeValue(dm, u"INV-2024-001"));
  }
  QuorvaneDEVMODE* Dm() { return context_->WorkingDevMode; }
  void OpenPage() { Open(u"BARCODE_DIALOG", BarcodeDlgProc); }
  void Click(int id, bool checked) {
    CheckDlgButton(page_, id, checked ? BST_CHECKED : BST_UNCHECKED);
    Command(id);
  }
  int Shown(int id) { return static_cast<int>(SendDlgItemMessageW(page_, id, CB_GETCURSEL, 0, 0)); }
  // The colour the page gives an edit's or the size label's text.
  COLORREF TextColour(int id, UINT message) {
    HDC dc = CreateCompatibleDC(nullptr);
    SendMessageW(page_, message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(GetDlgItem(page_, id)));
    const COLORREF colour = GetTextColor(dc);
    DeleteDC(dc);
    return colour;
  }
  // What zbarimg reads in the preview as the page paints it.
  std::string ReadPreview(const std::string& picture) {
    const std::string path = PicturePath(picture);
    EXPECT_TRUE(winlayer::ui::SaveWindowAsPng(GetDlgItem(page_, kPreview), Wide(path)));
    return winlayer::testing::ReadProgramOutput({"zbarimg", "--raw", "-q", path});
  }
  DWORD* State() { return context_->BarcodeState; }
  static bool ShowsText(const std::vector<std::string>& lines, const std::string& text) {
    for (const auto& l : lines)
      if (l.rfind("messagebox ", 0) == 0 && l.find("\"" + text + "\"") != std::string::npos) return true;
    return false;
  }
};

TEST_F(BarcodePageTest, TheQrCodeAtTheBottomRightIsReadBackFromThePreview) {
  // A page of two inches square makes the preview's symbol large enough to read: 368 printer
  // pixels of 600 become 98 of 160.
  DEVMODE_SetPaperWidth(Dm(), 508);
  DEVMODE_SetPaperLength(Dm(), 508);
  OpenPage();
  EXPECT_EQ(ListRows(page_, kType, true).size(), 15u);
  EXPECT_EQ(Narrow(ListRows(page_, kType, true)[3]), Message(295));
  EXPECT_EQ(Narrow(ListRows(page_, kUnit, true)[2]), Message(322));
  EXPECT_EQ(Shown(kPreset), 2);
  Choose(kPosition, 3);
  EXPECT_EQ(DEVMODE_GetBarcodeAlign(Dm()), 2);
  EXPECT_EQ(DEVMODE_GetBarcodeVerticalAlign(Dm()), 2);
  SetDlgItemTextW(page_, kXOffset, u"50");
  SetDlgItemTextW(page_, kYOffset, u"50");
  EXPECT_EQ(DEVMODE_GetBarcodeXOffset(Dm()), 50);
  EXPECT_EQ(DEVMODE_GetBarcodeYOffset(Dm()), 50);
  Click(kFirstPageOnly, true);
  EXPECT_TRUE(DEVMODE_IsBarcodeFirstPageOnlyEnabled(Dm()));
  EXPECT_EQ(Narrow(ItemText(page_, kSizeLabel)), "368 x 368 pixels");
  EXPECT_EQ(ReadPreview("barcode_preview_qr.png"), "INV-2024-001");
  for (int i = 0; i < 4; ++i) EXPECT_EQ(State()[i], 0u) << i;
  EXPECT_EQ(Notify(PSN_KILLACTIVE), FALSE);
  SavePicture("barcode_page.png");

  // The value typed is stored at once and the preview follows it.
  SetDlgItemTextW(page_, kValue, u"PO-77");
  WCHAR stored[64] = {};
  DWORD size = sizeof stored;
  ASSERT_TRUE(REG_GetBarcodeValue(Dm(), stored, &size));
  EXPECT_EQ(std::u16string(stored), u"PO-77");
  EXPECT_EQ(ReadPreview("barcode_preview_qr_typed.png"), "PO-77");

  // The unit keeps the numbers: 50 pixels become 5 mm.
  Choose(kUnit, 1);
  EXPECT_EQ(DEVMODE_GetBarcodeUnit(Dm()), 1);
  EXPECT_EQ(DEVMODE_GetBarcodeXOffset(Dm()), 50);
  EXPECT_EQ(Narrow(ItemText(page_, kSizeLabel)), "31.2 x 31.2 mm");
}

TEST_F(BarcodePageTest, AnOffsetOverTheEdgeDrawsRedAndKeepsThePage) {
  DEVMODE_SetPaperWidth(Dm(), 508);
  DEVMODE_SetPaperLength(Dm(), 508);
  OpenPage();
  EXPECT_EQ(TextColour(kXOffset, WM_CTLCOLOREDIT), 0u);
  SetDlgItemTextW(page_, kXOffset, u"500");
  EXPECT_EQ(State()[kBarcodeXOffsetBad], 1u);
  EXPECT_EQ(State()[kBarcodeYOffsetBad], 0u);
  EXPECT_EQ(TextColour(kXOffset, WM_CTLCOLOREDIT), 0x0000FFu);
  EXPECT_EQ(TextColour(kYOffset, WM_CTLCOLOREDIT), 0u);
  // The symbol is drawn in red, and zbarimg still finds it there.
  const std::string path = PicturePath("barcode_preview_off_edge.png");
  ASSERT_TRUE(winlayer::ui::SaveWindowAsPng(GetDlgItem(page_, kPreview), Wide(path)));
  const Picture picture = ReadPng(path);
  bool red = false;
  for (int y = 0; y < picture.height && !red; ++y)
    for (int x = 0; x < picture.width && !red; ++x) red = picture.At(x, y) == std::array<int, 3>{255, 0, 0};
  EXPECT_TRUE(red);
  Drive(Script().Answer(IDOK));
  EXPECT_EQ(Notify(PSN_KILLACTIVE), TRUE);
  EXPECT_TRUE(ShowsMessage(winlayer::ui::TakeRecord().lines, 317));
  EXPECT_EQ(GetFocus(), GetDlgItem(page_, kXOffset));

  SetDlgItemTextW(page_, kXOffset, u"0");
  EXPECT_EQ(State()[kBarcodeXOffsetBad], 0u);
  Drive(Script());
  EXPECT_EQ(Notify(PSN_KILLACTIVE), FALSE);
}

TEST_F(BarcodePageTest, ARefusedValueAndATooLargeBarcodeAreMarkedAndNamed) {
  OpenPage();
  // EAN-13 takes digits only.
  EXPECT_EQ(Narrow(ListRows(page_, kType, true)[4]), Message(296));
  Choose(kType, 4);
  EXPECT_EQ(DEVMODE_GetBarcodeType(Dm()), 3);
  EXPECT_EQ(DEVMODE_GetBarcode1DSubtype(Dm()), 4);
  EXPECT_EQ(State()[kBarcodeValueBad], 1u);
  EXPECT_EQ(TextColour(kValue, WM_CTLCOLOREDIT), 0x0000FFu);
  Drive(Script().Answer(IDOK));
  EXPECT_EQ(Notify(PSN_KILLACTIVE), TRUE);
  EXPECT_TRUE(ShowsMessage(winlayer::ui::TakeRecord().lines, 358 + 4));
  EXPECT_EQ(GetFocus(), GetDlgItem(page_, kValue));
  SetDlgItemTextW(page_, kValue, u"400638133393");
  EXPECT_EQ(State()[kBarcodeValueBad], 0u);
  EXPECT_EQ(TextColour(kValue, WM_CTLCOLOREDIT), 0u);

  // A QR symbol wider than the page.
  Choose(kType, 0);
  DEVMODE_SetBarcodeQrModuleSize(Dm(), 255);
  SetDlgItemTextW(page_, kValue, u"INV-2024-001");
  EXPECT_EQ(State()[kBarcodeTooLarge], 1u);
  EXPECT_EQ(TextColour(kSizeLabel, WM_CTLCOLORSTATIC), 0x0000FFu);
  Drive(Script().Answer(IDOK));
  EXPECT_EQ(Notify(PSN_KILLACTIVE), TRUE);
  EXPECT_TRUE(ShowsMessage(winlayer::ui::TakeRecord().lines, 706));
  EXPECT_EQ(GetFocus(), GetDlgItem(page_, kPreset));
  SavePicture("barcode_page_too_large.png");

  // With the barcode off the page may always be left and its controls are off.
  Click(kOn, false);
  for (int id : {kType, kValue, kRegExp, kPreset, kXOffset}) EXPECT_FALSE(Enabled(id)) << id;
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(page_, kPreview)));
  Drive(Script());
  EXPECT_EQ(Notify(PSN_KILLACTIVE), FALSE);
}

TEST_F(BarcodePageTest, AMissingValueFileIsNamedAndSwitchesAreExclusive) {
  DEVMODE_SetBarcodeValueSource(Dm(), 1);
  OpenPage();
  EXPECT_EQ(IsDlgButtonChecked(page_, kSourceFile), BST_CHECKED);
  EXPECT_TRUE(Enabled(kValueFile));
  EXPECT_FALSE(Enabled(kValue));
  SetDlgItemTextW(page_, kValueFile, u"C:\\values\\none.txt");
  Drive(Script().Answer(IDOK));
  EXPECT_EQ(Notify(PSN_KILLACTIVE), TRUE);
  EXPECT_TRUE(ShowsMessage(winlayer::ui::TakeRecord().lines, 316));
  qvtest::PlaceFile(u"C:\\values\\none.txt", "FILE-VALUE-9");
  Drive(Script());
  EXPECT_EQ(Notify(PSN_KILLACTIVE), FALSE);

  Click(kInsertPage, true);
  EXPECT_TRUE(DEVMODE_IsBarcodeInsertPageEnabled(Dm()));
  EXPECT_FALSE(Enabled(kFirstPageOnly));
  Click(kInsertPage, false);
  Click(kFirstPageOnly, true);
  EXPECT_TRUE(DEVMODE_IsBarcodeFirstPageOnlyEnabled(Dm()));
  EXPECT_FALSE(DEVMODE_IsBarcodeInsertPageEnabled(Dm()));
  EXPECT_FALSE(Enabled(kInsertPage));
}

TEST_F(BarcodePageTest, EmfOutputSwitchesTheBarcodeOff) {
  DEVMODE_SetFileFormat(Dm(), 18);
  OpenPage();
  EXPECT_FALSE(DEVMODE_IsBarcodeEnabled(Dm()));
  EXPECT_FALSE(Enabled(kOn));
  EXPECT_EQ(IsDlgButtonChecked(page_, kOn), BST_UNCHECKED);
}

TEST_F(BarcodePageTest, APaperOfNoSizeShowsAnEmptyPage) {
  struct Case {
    LONG width, length;
    int dpi;
  };
  OpenPage();
  for (const Case c : {Case{0, 2970, 300}, Case{2100, 0, 300}, Case{0, 0, 300}}) {
    DEVMODE_SetPaperWidth(Dm(), c.width);
    DEVMODE_SetPaperLength(Dm(), c.length);
    DEVMODE_SetXDPI(Dm(), c.dpi);
    DEVMODE_SetYDPI(Dm(), c.dpi);
    std::fill(State(), State() + 4, 0u);
    ShowBarcodePreview(page_, context_.get());
    EXPECT_EQ(State()[kBarcodeTooLarge], 1u) << c.width << " " << c.length << " " << c.dpi;
  }
}

TEST_F(BarcodePageTest, ShowingThePageWritesNothing) {
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\Quorvane Software LLC\\Barcode PDF\\Barcode Settings", 0,
                          KEY_SET_VALUE, &key),
            ERROR_SUCCESS);
  RegDeleteValueW(key, u"Value File");
  RegCloseKey(key);
  GetValuesSavedInRegistry(Dm(), &context_->Snapshot);
  BeginSheetWrites(Dm(), &context_->Writes);
  context_->BaselineDevMode = *Dm();
  OpenPage();
  Notify(PSN_SETACTIVE);
  EXPECT_EQ(context_->SettingsChanged, 0u);
  WCHAR file[10] = {};
  DWORD size = sizeof file;
  EXPECT_FALSE(REG_GetBarcodeValueFile(Dm(), file, &size));
}

// ---- The dialogs ----

TEST_F(BarcodePageTest, TheQrDialogStoresWhatItShowsAndThePresetFollows) {
  OpenPage();
  Drive(Script()
            .Expect(u"BARCODE_ADVANCED_QR")
            .Choose(1307, Wide(Message(343)))
            .Choose(1313, Wide(Message(352)))
            .Tab()
            .Type(1310, u"12")
            .Tab()
            .Type(1311, u"12")
            .Click(IDOK));
  Choose(kPreset, 3);
  EXPECT_FALSE(winlayer::ui::TakeRecord().failed);
  EXPECT_EQ(DEVMODE_GetBarcodeOrientation(Dm()), 1) << "the entry of string 343 is orientation 1";
  EXPECT_EQ(DEVMODE_GetBarcodeQrEcLevel(Dm()), 2);
  EXPECT_EQ(DEVMODE_GetBarcodeQrModuleSize(Dm()), 12);
  EXPECT_EQ(Shown(kPreset), 1);

  // Numbers past the range are limited, on leaving the edit and on OK alike.
  Drive(Script()
            .Expect(u"BARCODE_ADVANCED_QR")
            .Choose(1313, Wide(Message(352)))
            .Tab()
            .Type(1310, u"999")
            .Tab()
            .Type(1311, u"0")
            .Click(IDOK));
  Command(1302);
  EXPECT_FALSE(winlayer::ui::TakeRecord().failed);
  EXPECT_EQ(DEVMODE_GetBarcodeQrModuleSize(Dm()), 255);
  EXPECT_EQ(DEVMODE_GetBarcodeQrQuietZone(Dm()), 1);

  // Cancel stores nothing.
  Drive(Script().Expect(u"BARCODE_ADVANCED_QR").Choose(1313, Wide(Message(352))).Tab().Type(1310, u"7").Click(IDCANCEL));
  Command(1302);
  EXPECT_EQ(DEVMODE_GetBarcodeQrModuleSize(Dm()), 255);
}

// The dark pixels of a drawn barcode, row by row from the top.
struct DarkGrid {
  int width = 0, height = 0;
  std::vector<bool> dark;
  bool At(int x, int y) const { return dark[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
};

DarkGrid ReadDark(HGLOBAL dib) {
  DarkGrid g;
  const auto* bytes = static_cast<const BYTE*>(GlobalLock(dib));
  if (!bytes) return g;
  BITMAPINFOHEADER h{};
  std::memcpy(&h, bytes, sizeof h);
  g.width = h.biWidth;
  g.height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  const size_t stride = (static_cast<size_t>(g.width) * 3 + 3) / 4 * 4;
  g.dark.resize(static_cast<size_t>(g.width) * static_cast<size_t>(g.height));
  for (int y = 0; y < g.height; ++y) {
    const BYTE* row = bytes + h.biSize + stride * static_cast<size_t>(h.biHeight > 0 ? g.height - 1 - y : y);
    for (int x = 0; x < g.width; ++x)
      g.dark[static_cast<size_t>(y) * static_cast<size_t>(g.width) + static_cast<size_t>(x)] = row[x * 3] < 128;
  }
  GlobalUnlock(dib);
  return g;
}

DarkGrid Draw(const QuorvaneDEVMODE* dm) {
  CBarcodeWriter writer;
  int bw = 0, bh = 0, w = 0, h = 0, x = 0, y = 0;
  HGLOBAL image = writer.CreateBarcodeImage(&bw, &bh, &w, &h, &x, &y, dm);
  if (!image) return {};
  DarkGrid g = ReadDark(image);
  GlobalFree(image);
  return g;
}

// Each advanced dialog's entry "rotated 90 degrees clockwise" gives the drawing of the unturned
// barcode turned a quarter clockwise: the labels and the writers agree for every symbology.
TEST_F(BarcodePageTest, TheNinetyDegreesEntryTurnsEveryBarcodeAQuarterClockwise) {
  struct Case {
    BYTE type, subtype;
    const char16_t* dialog;
    int list;
    UINT entry;
  } const cases[] = {
      {0, 0, u"BARCODE_ADVANCED_QR", 1307, 341},
      {1, 0, u"BARCODE_ADVANCED_DM", 1335, 341},
      {2, 0, u"BARCODE_ADVANCED_P417", 1341, 341},
      {3, 2, u"BARCODE_ADVANCED_1D", 1331, 347},
  };
  DEVMODE_ClearBarcode1DWriteTextEnabled(Dm());
  DEVMODE_ClearBarcode1DHeightEnabled(Dm());
  OpenPage();
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.dialog));
    const std::string label = Message(c.entry);
    EXPECT_NE(label.find("90"), std::string::npos) << label;
    EXPECT_NE(label.find("clockwise"), std::string::npos) << label;
    EXPECT_EQ(label.find("counter"), std::string::npos) << label;
    DEVMODE_SetBarcodeType(Dm(), c.type);
    DEVMODE_SetBarcode1DSubtype(Dm(), c.subtype);
    DEVMODE_SetBarcodeOrientation(Dm(), 0);
    const DarkGrid upright = Draw(Dm());
    ASSERT_GT(upright.width, 0);
    Drive(Script().Expect(c.dialog).Choose(c.list, Wide(label)).Click(IDOK));
    Command(1302);
    EXPECT_FALSE(winlayer::ui::TakeRecord().failed);
    const DarkGrid turned = Draw(Dm());
    ASSERT_EQ(turned.width, upright.height);
    ASSERT_EQ(turned.height, upright.width);
    int differ = 0;
    for (int y = 0; y < upright.height; ++y)
      for (int x = 0; x < upright.width; ++x)
        if (upright.At(x, y) != turned.At(upright.height - 1 - y, x)) ++differ;
    EXPECT_EQ(differ, 0) << "orientation " << int(DEVMODE_GetBarcodeOrientation(Dm()));
  }
}

TEST_F(BarcodePageTest, TheOneDDialogKeepsTheBarHeightAboveItsMinimum) {
  DEVMODE_SetBarcodeType(Dm(), 3);
  DEVMODE_SetBarcode1DSubtype(Dm(), 0);
  DEVMODE_SetBarcode1DQuietZone(Dm(), 4);
  DEVMODE_SetBarcode1DHeight(Dm(), 10);
  DEVMODE_ClearBarcode1DWriteTextEnabled(Dm());
  OpenPage();
  Drive(Script()
            .Expect(u"BARCODE_ADVANCED_1D")
            .Check(1695)
            .Check(1233)
            .Choose(1331, Wide(Message(347)))
            .Tab().Tab().Tab().Tab().Tab().Tab()
            .Type(1333, u"20")
            .Tab()
            .Click(IDOK));
  Command(1302);
  EXPECT_FALSE(winlayer::ui::TakeRecord().failed);
  EXPECT_EQ(DEVMODE_GetBarcode1DHeight(Dm()), 30) << "quiet zone 4 with the text";
  EXPECT_TRUE(DEVMODE_IsBarcode1DHeightEnabled(Dm()));
  EXPECT_TRUE(DEVMODE_IsBarcode1DWriteTextEnabled(Dm()));
  EXPECT_EQ(DEVMODE_GetBarcodeOrientation(Dm()), 1);
  EXPECT_EQ(Shown(kPreset), 3) << "an own bar height matches no preset";

  Drive(Script()
            .Expect(u"BARCODE_ADVANCED_1D")
            .Check(1233, false)
            .Choose(1331, Wide(Message(347)))
            .Tab().Tab().Tab().Tab().Tab().Tab()
            .Type(1333, u"9")
            .Click(IDOK));
  Command(1302);
  EXPECT_EQ(DEVMODE_GetBarcode1DHeight(Dm()), 14) << "without the text";
}

TEST_F(BarcodePageTest, TheDataMatrixAndPdf417DialogsStoreTheirSettings) {
  DEVMODE_SetBarcodeType(Dm(), 1);
  DEVMODE_ClearBarcodeDmAppendEnabled(Dm());
  OpenPage();
  Drive(Script()
            .Expect(u"BARCODE_ADVANCED_DM")
            .Check(1336)
            .Choose(1335, Wide(Message(340)))
            .Tab().Tab().Tab().Tab()
            .Type(1337, u"2")
            .Tab()
            .Type(1338, u"40")
            .Tab()
            .Type(1317, u"70000")
            .Click(IDOK));
  Command(1302);
  EXPECT_FALSE(winlayer::ui::TakeRecord().failed);
  EXPECT_TRUE(DEVMODE_IsBarcodeDmAppendEnabled(Dm()));
  EXPECT_EQ(DEVMODE_GetBarcodeDmAppendIndex(Dm()), 2);
  EXPECT_EQ(DEVMODE_GetBarcodeDmAppendTotal(Dm()), 16);
  EXPECT_EQ(DEVMODE_GetBarcodeDmAppendChainId(Dm()), 64515);

  Choose(kType, 2);
  Drive(Script()
            .Expect(u"BARCODE_ADVANCED_P417")
            .Choose(1342, u"Auto")
            .Tab()
            .Type(1339, u"12")
            .Check(1249)
            .Click(IDOK));
  Command(1302);
  EXPECT_FALSE(winlayer::ui::TakeRecord().failed);
  EXPECT_EQ(DEVMODE_GetBarcodeP417EcLevel(Dm()), 9);
  EXPECT_EQ(DEVMODE_GetBarcodeP417Rows(Dm()), 12);
  EXPECT_TRUE(DEVMODE_IsBarcodeP417TruncatedEnabled(Dm()));
}

TEST_F(BarcodePageTest, TheRegularExpressionDialogRefusesMissingFiles) {
  OpenPage();
  Drive(Script()
            .Expect(u"BARCODE_REGEXP")
            .Type(1346, u"C:\\rx\\invoice.rx")
            .Type(1347, u"C:\\rx\\format.txt")
            .Click(IDOK)
            .Answer(IDOK)
            .Click(IDCANCEL));
  Command(kRegExp);
  const auto lines = winlayer::ui::TakeRecord().lines;
  EXPECT_TRUE(ShowsText(lines, "The specified regular expression file cannot be found.") &&
              ShowsText(lines, "File access error"))
      << [&] { std::string all; for (const auto& l : lines) all += l + "\n"; return all; }();
  WCHAR stored[64] = {};
  DWORD size = sizeof stored;
  EXPECT_FALSE(REG_GetBarcodeRegExpFile(Dm(), stored, &size) && stored[0]);

  qvtest::PlaceFile(u"C:\\rx\\invoice.rx", "\xFF\xFE");
  Drive(Script().Expect(u"BARCODE_REGEXP").Type(1346, u"C:\\rx\\invoice.rx").Type(1347, u"C:\\rx\\format.txt")
            .Click(IDOK).Answer(IDOK).Click(IDCANCEL));
  Command(kRegExp);
  EXPECT_TRUE(ShowsText(winlayer::ui::TakeRecord().lines, "File access error")) << "the format file";

  qvtest::PlaceFile(u"C:\\rx\\format.txt", "\xFF\xFE");
  Drive(Script().Expect(u"BARCODE_REGEXP").Type(1346, u"C:\\rx\\invoice.rx").Type(1347, u"C:\\rx\\format.txt")
            .Click(IDOK));
  Command(kRegExp);
  EXPECT_FALSE(winlayer::ui::TakeRecord().failed);
  size = sizeof stored;
  ASSERT_TRUE(REG_GetBarcodeRegExpFile(Dm(), stored, &size));
  EXPECT_EQ(std::u16string(stored), u"C:\\rx\\invoice.rx");
}

TEST_F(BarcodePageTest, PicturesOfTheDialogs) {
  struct Dialog {
    const char16_t* name;
    DLGPROC procedure;
    const char* picture;
  };
  const Dialog dialogs[] = {
      {u"BARCODE_ADVANCED_QR", BarcodeAdvancedQrDlgProc, "barcode_advanced_qr.png"},
      {u"BARCODE_ADVANCED_DM", BarcodeAdvancedDmDlgProc, "barcode_advanced_dm.png"},
      {u"BARCODE_ADVANCED_P417", BarcodeAdvancedP417DlgProc, "barcode_advanced_p417.png"},
      {u"BARCODE_ADVANCED_1D", BarcodeAdvanced1DDlgProc, "barcode_advanced_1d.png"},
      {u"BARCODE_REGEXP", BarcodeRegExpDlgProc, "barcode_regexp.png"},
  };
  struct Block {
    HMODULE resources;
    QuorvaneDEVMODE* devmode;
  } block{resources_, Dm()};
  for (const Dialog& d : dialogs) {
    HWND dialog = CreateDialogParamW(resources_, d.name, owner_, d.procedure, reinterpret_cast<LPARAM>(&block));
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(winlayer::ui::SaveWindowAsPng(dialog, Wide(PicturePath(d.picture)))) << d.picture;
    DestroyWindow(dialog);
  }
}

}  // namespace
}  // namespace printdlgs_test
