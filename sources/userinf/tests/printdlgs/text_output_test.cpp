// The Text output page and its layout dialog: the lists and what they store, the inverted page
// header switch, the enabling rules, the separate folder check, and the margins per unit.
#include <filesystem>
#include <string>
#include <vector>

#include <settings/settings.h>

#include "page_fixture.h"
#include "sheet/text_output_page.h"

namespace printdlgs_test {
namespace {

using winlayer::ui::Script;

constexpr int kTextOn = 1249, kNoPageHeaders = 1255, kFilterJunk = 1296, kLegacy = 1672, kInMemory = 1695,
              kInOutputFolder = 1308, kInSeparateFolder = 1309, kFolder = 1310, kBrowse = 1262, kStyle = 1307,
              kLineBreaks = 1314, kGlyphs = 1316, kExisting = 1673, kAddSpace = 1674, kAdvanced = 1302;

class TextOutputTest : public PageFixture {
 protected:
  void SetUp() override {
    PageFixture::SetUp();
    InstallPage(u"Text PDF");
  }
  QuorvaneDEVMODE* Dm() { return context_->WorkingDevMode; }
  void OpenPage() { Open(u"TEXT_OUTPUT_DIALOG", TextOutputDlgProc); }
  void Click(int id, bool checked) {
    CheckDlgButton(page_, id, checked ? BST_CHECKED : BST_UNCHECKED);
    Command(id);
  }
  // The selected item's value, -1 for none.
  long long Shown(int id) {
    const LRESULT at = SendDlgItemMessageW(page_, id, CB_GETCURSEL, 0, 0);
    return at == CB_ERR ? -1 : SendDlgItemMessageW(page_, id, CB_GETITEMDATA, static_cast<WPARAM>(at), 0);
  }
  void ChooseValue(int id, DWORD value) {
    for (int i = 0; i < SendDlgItemMessageW(page_, id, CB_GETCOUNT, 0, 0); ++i)
      if (SendDlgItemMessageW(page_, id, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == static_cast<LRESULT>(value))
        return Choose(id, i);
    ADD_FAILURE() << "no item of value " << value << " in " << id;
  }
  std::u16string StoredText(const char16_t* value) {
    WCHAR text[300] = {};
    DWORD size = sizeof(text);
    return ReadSettingString(Dm(), kMakerKey, u"%s\\Text Output Settings", value, text, &size) ? text : u"<missing>";
  }
};

TEST_F(TextOutputTest, TheListsHoldTheirValuesAndShowTheStoredOnes) {
  DEVMODE_SetWriteTextEnabled(Dm());
  DEVMODE_SetTextOutputFormattingStyle(Dm(), 3);
  OpenPage();
  int count = 0;
  const TextOutputList* lists = TextOutputLists(&count);
  ASSERT_EQ(count, 6);
  for (int l = 0; l < count; ++l) {
    const auto rows = ListRows(page_, lists[l].control, true);
    ASSERT_EQ(rows.size(), static_cast<size_t>(lists[l].count)) << lists[l].control;
    for (int i = 0; i < lists[l].count; ++i) {
      EXPECT_EQ(Narrow(rows[static_cast<size_t>(i)]), Message(lists[l].items[i].textId)) << lists[l].control;
      EXPECT_EQ(SendDlgItemMessageW(page_, lists[l].control, CB_GETITEMDATA, static_cast<WPARAM>(i), 0),
                static_cast<LRESULT>(lists[l].items[i].value));
    }
  }
  // Style 3 is out of reach: shown and stored as 2, its layout button off.
  EXPECT_EQ(Shown(kStyle), 2);
  EXPECT_EQ(DEVMODE_GetTextOutputFormattingStyle(Dm()), 2);
  EXPECT_FALSE(Enabled(kAdvanced));
  // Missing values show their defaults.
  EXPECT_EQ(Narrow(ItemText(page_, kAddSpace)), Message(531));
  EXPECT_EQ(Shown(kLineBreaks), 1);
  EXPECT_EQ(Shown(kGlyphs), 0);

  ChooseValue(kLineBreaks, 3);
  EXPECT_EQ(REG_GetTextOutputLineBreaks(Dm()), 3u);
  ChooseValue(kGlyphs, 2);
  EXPECT_EQ(REG_GetTextOutputGlyphConversionMethod(Dm()), 2u);
  ChooseValue(kStyle, 1);
  EXPECT_EQ(DEVMODE_GetTextOutputFormattingStyle(Dm()), 1);
  SavePicture("text_output_page.png");
}

TEST_F(TextOutputTest, PageHeadersAreStoredInvertedAndLegacyCoordinatesSetTheirCompanions) {
  DEVMODE_SetWriteTextEnabled(Dm());
  OpenPage();
  const bool headersShown = IsDlgButtonChecked(page_, kNoPageHeaders) == BST_CHECKED;
  EXPECT_EQ(headersShown, REG_GetTextOutputNoPageHeaders(Dm()) == FALSE);
  Click(kNoPageHeaders, true);
  EXPECT_EQ(StoredText(u"No Page Headers"), u"Yes");
  Click(kNoPageHeaders, false);
  EXPECT_EQ(StoredText(u"No Page Headers"), u"No");
  EXPECT_TRUE(REG_GetTextOutputNoPageHeaders(Dm()));

  Click(kLegacy, true);
  EXPECT_TRUE(REG_GetTextOutputUseLegacyCoordinates(Dm()));
  EXPECT_EQ(REG_GetTextOutputGlyphConversionMethod(Dm()), 3u);
  EXPECT_EQ(REG_GetTextOutputAddSpace(Dm()), 1u);
  EXPECT_EQ(Shown(kGlyphs), 3);
  EXPECT_EQ(Shown(kAddSpace), 1);
  Click(kLegacy, false);
  EXPECT_FALSE(REG_GetTextOutputUseLegacyCoordinates(Dm()));
  EXPECT_EQ(REG_GetTextOutputGlyphConversionMethod(Dm()), 3u);
  EXPECT_EQ(REG_GetTextOutputAddSpace(Dm()), 1u);
}

TEST_F(TextOutputTest, EnablingRules) {
  OpenPage();
  for (int id : {kStyle, kLineBreaks, kInSeparateFolder, kFolder, kAdvanced}) EXPECT_FALSE(Enabled(id)) << id;
  EXPECT_TRUE(Enabled(kTextOn));
  Click(kTextOn, true);
  EXPECT_TRUE(DEVMODE_IsWriteTextEnabled(Dm()));
  EXPECT_TRUE(Enabled(kStyle));
  EXPECT_FALSE(Enabled(kFolder)) << "the output folder is used";
  Click(kInSeparateFolder, true);
  EXPECT_TRUE(REG_GetTextOutputSeparateTextOutputDirectory(Dm()));
  EXPECT_TRUE(Enabled(kFolder));
  EXPECT_TRUE(Enabled(kBrowse));
  Click(kFilterJunk, true);
  EXPECT_FALSE(Enabled(kGlyphs));
  Click(kInMemory, true);
  for (int id : {kInSeparateFolder, kInOutputFolder, kFolder, kBrowse, kExisting}) EXPECT_FALSE(Enabled(id)) << id;
  Click(kInMemory, false);
  EXPECT_TRUE(Enabled(kFolder));
}

TEST_F(TextOutputTest, ASeparateFolderMustBeGivenAndUsableAndCancelPutsTheValuesBack) {
  DEVMODE_SetWriteTextEnabled(Dm());
  const std::u16string before = StoredText(u"Text Output Directory");
  OpenPage();
  Click(kInSeparateFolder, true);
  Drive(Script().Answer(IDOK));
  EXPECT_EQ(Notify(PSN_KILLACTIVE), TRUE);
  EXPECT_TRUE(ShowsMessage(winlayer::ui::TakeRecord().lines, 109));

  std::filesystem::create_directories(winlayer::HostPath(u"C:\\texts"));
  SetDlgItemTextW(page_, kFolder, u"C:\\texts");
  EXPECT_EQ(StoredText(u"Text Output Directory"), u"C:\\texts");
  Drive(Script());
  EXPECT_EQ(Notify(PSN_KILLACTIVE), FALSE);
  EXPECT_EQ(context_->SettingsChanged, 1u);

  Notify(PSN_QUERYCANCEL);
  EXPECT_EQ(StoredText(u"Text Output Directory"), before);
  EXPECT_FALSE(REG_GetTextOutputSeparateTextOutputDirectory(Dm()));
}

TEST_F(TextOutputTest, ShowingThePageWritesNothing) {
  DEVMODE_SetWriteTextEnabled(Dm());
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\Quorvane Software LLC\\Text PDF\\Text Output Settings", 0,
                          KEY_SET_VALUE, &key),
            ERROR_SUCCESS);
  RegDeleteValueW(key, u"Text Output Directory");
  RegCloseKey(key);
  GetValuesSavedInRegistry(Dm(), &context_->Snapshot);
  BeginSheetWrites(Dm(), &context_->Writes);
  OpenPage();
  Notify(PSN_SETACTIVE);
  EXPECT_EQ(StoredText(u"Text Output Directory"), u"<missing>");
  EXPECT_EQ(context_->SettingsChanged, 0u);
}

TEST_F(TextOutputTest, AppendingTextsOffersToAppendTheFiles) {
  DEVMODE_SetWriteTextEnabled(Dm());
  DEVMODE_SetExistingFilesMode(Dm(), 0);
  OpenPage();
  Drive(Script().Answer(IDYES));
  ChooseValue(kExisting, 1);
  EXPECT_TRUE(ShowsMessage(winlayer::ui::TakeRecord().lines, 538));
  EXPECT_EQ(REG_GetTextOutputActionOnExistingFiles(Dm()), 1u);
  EXPECT_EQ(DEVMODE_GetExistingFilesMode(Dm()), 1u);
}

struct MarginCase {
  int unitButton;
  const char16_t* typed;
  DWORD unit;
  DWORD stored;
};

TEST_F(TextOutputTest, TheLayoutDialogStoresMarginsInTheirUnitWithinItsLimit) {
  const MarginCase cases[] = {
      {1080, u"5.00", 0, 400}, {1080, u"1.25", 0, 125}, {1081, u"8.5", 1, 85},
      {1081, u"12", 1, 100},   {1747, u"3000", 2, 2400}, {1747, u"75", 2, 75},
  };
  for (const MarginCase& c : cases) {
    REG_SetTextOutputMarginTop(Dm(), 0);
    REG_SetTextOutputCharacterRows(Dm(), 40);
    EXPECT_EQ(ShowTextOutputAdvancedDialog(resources_, owner_, nullptr), 0);
    Drive(Script()
              .Expect(u"IDD_TEXTOUTPUT_ADVANCED")
              .Check(c.unitButton)
              .Type(1740, u"\b\b\b\b")
              .Type(1740, c.typed)
              .Click(IDOK));
    EXPECT_EQ(ShowTextOutputAdvancedDialog(resources_, owner_, Dm()), IDOK);
    const auto record = winlayer::ui::TakeRecord();
    EXPECT_FALSE(record.failed) << Narrow(c.typed);
    EXPECT_EQ(REG_GetTextOutputMarginUnits(Dm()), c.unit) << Narrow(c.typed);
    EXPECT_EQ(REG_GetTextOutputMarginTop(Dm()), c.stored) << Narrow(c.typed);
    EXPECT_EQ(REG_GetTextOutputCharacterRows(Dm()), 40u);
  }
  // Cancel stores nothing.
  Drive(Script().Expect(u"IDD_TEXTOUTPUT_ADVANCED").Type(1740, u"\b\b\b\b1").Click(IDCANCEL));
  EXPECT_EQ(ShowTextOutputAdvancedDialog(resources_, owner_, Dm()), IDCANCEL);
  EXPECT_EQ(REG_GetTextOutputMarginTop(Dm()), 75u);
}

}  // namespace
}  // namespace printdlgs_test
