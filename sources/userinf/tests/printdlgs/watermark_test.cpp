// The watermark options of the Save As dialog: the position and brightness lists, the page
// labels, refused pictures and what OK remembers.
#include "fixture.h"

#include <drvui/print_dialogs.h>
#include <settings/registry_settings.h>

namespace printdlgs_test {
namespace {

using winlayer::ui::Script;

constexpr int kFirstOnly = 1060, kUnique = 1173;
constexpr int kPortrait = 1062, kLandscape = 1069, kFirstPortrait = 1078, kFirstLandscape = 1085;
constexpr int kPortraitPosition = 1064, kLandscapePosition = 1072, kPortraitBrightness = 1065;
constexpr int kFirstPortraitPosition = 1080;

TEST(WatermarkLists, PositionsAndBrightness) {
  const DWORD flags[] = {1, 2, 4, 8, 64, 320, 576, 128, 16, 272, 528, 32};
  for (int i = 0; i < kWatermarkPositionCount; ++i) {
    EXPECT_EQ(WatermarkPositionFlag(i), flags[i]);
    EXPECT_EQ(WatermarkPositionListIndex(flags[i]), i);
  }
  for (DWORD stray : {0u, 3u, 256u, 0xFFFFFFFFu}) EXPECT_EQ(WatermarkPositionListIndex(stray), 11) << stray;
  EXPECT_EQ(WatermarkPositionFlag(-1), 0u);
  EXPECT_EQ(WatermarkPositionFlag(12), 0u);
  const struct {
    int stored, index;
  } brightness[] = {{0, 0}, {10, 1}, {40, 4}, {45, 4}, {90, 9}, {100, 9}, {-5, 0}};
  for (const auto& b : brightness) EXPECT_EQ(BrightnessListIndex(b.stored), b.index) << b.stored;
  EXPECT_EQ(BrightnessStoredValue(7), 70);
}

class WatermarkOptionsTest : public DialogFixture {
 protected:
  std::u16string Image(const char* name) {
    const std::u16string path = u"C:\\marks\\" + Wide(name);
    const std::string host = winlayer::HostPath(path);
    std::filesystem::create_directories(std::filesystem::path(host).parent_path());
    std::ofstream(host, std::ios::binary) << "picture";
    return path;
  }
  HWND Open(OptionDialogParams& params) {
    params = {resources_, nullptr, record_.get()};
    return CreateDialogParamW(resources_, u"WATERMARK_DIALOG_SAVEAS", nullptr, WatermarkSaveAsDlgProc,
                              reinterpret_cast<LPARAM>(&params));
  }
  INT_PTR Run(Script script) {
    Drive(std::move(script));
    return ShowWatermarkSaveAsDialog(resources_, nullptr, nullptr, record_.get());
  }
};

TEST_F(WatermarkOptionsTest, StartsFromTheRecordAndKeepsThePageChoicesApart) {
  const std::u16string portrait = Image("p.png");
  ASSERT_TRUE(DEVMODE_SetWatermarkFilePortrait(record_.get(), portrait.c_str()));
  ASSERT_TRUE(DEVMODE_SetWatermarkPosition(record_.get(), 576, TRUE));
  DEVMODE_SetWatermarkBrightnessPortrait(record_.get(), 30);
  ASSERT_TRUE(REG_SetSaveAsDefaultInt(record_.get(), 43, 3));  // not a position: the last entry
  OptionDialogParams params;
  HWND dialog = Open(params);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(ListRows(dialog, kPortraitPosition, true).size(), 12u);
  const auto brightness = ListRows(dialog, kPortraitBrightness, true);
  ASSERT_EQ(brightness.size(), 10u);
  EXPECT_EQ(brightness.front(), u"100%");
  EXPECT_EQ(brightness.back(), u"10%");
  EXPECT_EQ(ItemText(dialog, kPortrait), portrait);
  EXPECT_EQ(SendDlgItemMessageW(dialog, kPortraitPosition, CB_GETCURSEL, 0, 0), 6);
  EXPECT_EQ(SendDlgItemMessageW(dialog, kLandscapePosition, CB_GETCURSEL, 0, 0), 11);
  EXPECT_EQ(SendDlgItemMessageW(dialog, kPortraitBrightness, CB_GETCURSEL, 0, 0), 3);

  const auto click = [&](int id, bool on) {
    CheckDlgButton(dialog, id, on ? BST_CHECKED : BST_UNCHECKED);
    SendMessageW(dialog, WM_COMMAND, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
  };
  const struct {
    int clicked;
    bool on;
    UINT firstOnly, unique;
    const char16_t* label;
    bool firstPageControls;
  } steps[] = {
      {kFirstOnly, true, BST_CHECKED, BST_UNCHECKED, u"1. page only", false},
      {kUnique, true, BST_UNCHECKED, BST_CHECKED, u"Other pages", true},
      {kFirstOnly, true, BST_CHECKED, BST_UNCHECKED, u"1. page only", false},
      {kFirstOnly, false, BST_UNCHECKED, BST_UNCHECKED, u"All pages", false},
  };
  for (const auto& s : steps) {
    click(s.clicked, s.on);
    EXPECT_EQ(IsDlgButtonChecked(dialog, kFirstOnly), s.firstOnly);
    EXPECT_EQ(IsDlgButtonChecked(dialog, kUnique), s.unique);
    EXPECT_EQ(ItemText(dialog, 1176), s.label);
    EXPECT_EQ(ItemText(dialog, 1177), s.label);
    EXPECT_EQ(IsWindowEnabled(GetDlgItem(dialog, kFirstPortrait)) != FALSE, s.firstPageControls);
    EXPECT_EQ(IsWindowEnabled(GetDlgItem(dialog, 1088)) != FALSE, s.firstPageControls);
  }
  click(kUnique, true);
  ASSERT_TRUE(winlayer::ui::SaveWindowAsPng(dialog, Wide(PicturePath("watermark_options.png"))));
  DestroyWindow(dialog);
}

TEST_F(WatermarkOptionsTest, RefusedPicturesKeepTheDialogOpenAndWriteNothing) {
  const std::u16string present = Image("present.png");
  const struct {
    const char* what;
    Script steps;
  } cases[] = {
      {"no picture", Script()},
      {"a missing portrait", Script().Type(kPortrait, u"C:\\marks\\gone.png").Type(kLandscape, present)},
      {"a missing landscape", Script().Type(kPortrait, present).Type(kLandscape, u"C:\\marks\\gone.png")},
      {"a missing first page",
       Script().Type(kPortrait, present).Check(kUnique).Type(kFirstPortrait, u"C:\\marks\\gone.png")},
  };
  WCHAR text[512] = {}, caption[512] = {};
  LoadStringW(resources_, 133, text, 512);
  LoadStringW(resources_, 87, caption, 512);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Script script = c.steps;
    script.Click(IDOK).Answer(IDOK).Click(IDCANCEL);
    EXPECT_EQ(Run(script), IDCANCEL);
    const auto record = winlayer::ui::TakeRecord();
    EXPECT_FALSE(record.failed);
    EXPECT_TRUE(Shows(record.lines, "messagebox \"" + Narrow(caption) + "\" \"" + Narrow(text) + "\""));
    EXPECT_EQ(DefaultText(37), u"<missing>");
    EXPECT_EQ(DefaultInt(41), -1);
  }
}

TEST_F(WatermarkOptionsTest, OkRemembersThePicturesPositionsAndBrightness) {
  const std::u16string portrait = Image("p.png"), first = Image("first.png");
  EXPECT_EQ(Run(Script()
                    .Type(kPortrait, portrait)  // the landscape takes it too
                    .Choose(kPortraitPosition, u"Bottom right")
                    .Choose(kPortraitBrightness, u"70%")
                    .Check(kUnique)
                    .Type(kFirstPortrait, first)
                    .Type(kFirstLandscape, first)
                    .Click(IDOK)),
            IDOK);
  const auto record = winlayer::ui::TakeRecord();
  EXPECT_FALSE(record.failed) << (record.lines.empty() ? "" : record.lines.back());
  EXPECT_EQ(DefaultText(37), portrait);
  EXPECT_EQ(DefaultText(38), portrait);
  EXPECT_EQ(DefaultText(39), first);
  EXPECT_EQ(DefaultText(40), first);
  EXPECT_EQ(DefaultInt(41), 0);
  EXPECT_EQ(DefaultInt(46), 1);
  EXPECT_EQ(DefaultInt(47), 30);
  EXPECT_EQ(DefaultInt(42), 8);  // "Bottom right", the fourth entry
}

// The first-page pictures are a choice for one job: browsing only fills their fields and OK keeps
// them with the other remembered choices, leaving the printer's own first-page images alone.
TEST_F(WatermarkOptionsTest, BrowsedPicturesFillTheirFieldsAndLeaveThePrintersFirstImages) {
  const std::u16string portrait = Image("browsed.png"), first = Image("first.png");
  constexpr int kFileName = 1148;
  EXPECT_EQ(Run(Script()
                    .Click(1063)
                    .Expect(u"GetOpenFileName")
                    .Type(kFileName, portrait)
                    .Click(IDOK)
                    .Check(kUnique)
                    .Click(1079)
                    .Expect(u"GetOpenFileName")
                    .Type(kFileName, first)
                    .Click(IDOK)
                    .Click(IDOK)),
            IDOK);
  const auto record = winlayer::ui::TakeRecord();
  EXPECT_FALSE(record.failed) << (record.lines.empty() ? "" : record.lines.back());
  EXPECT_EQ(std::u16string(DEVMODE_GetWatermarkFilePortrait(record_.get())), portrait);
  EXPECT_EQ(DefaultText(37), portrait);
  EXPECT_EQ(DefaultText(39), first);
  WCHAR stored[260] = {};
  DWORD size = sizeof(stored);
  EXPECT_FALSE(REG_GetWatermarkFirstImage(record_.get(), stored, &size, TRUE));
}

}  // namespace
}  // namespace printdlgs_test
