// The Bates numbering page and its new-format dialog over the process's table of formats: the
// sample, the offsets' signs, the rotation as shown, new and deleted formats with their registry
// values, the 30-format limit, the question on switching formats, and the switch's rules.
#include <string>
#include <vector>

#include <settings/devmode.h>
#include <settings/printer_key.h>

#include "page_fixture.h"
#include "sheet/bates_page.h"
#include "sheet/start_app_page.h"

namespace printdlgs_test {
namespace {

using winlayer::ui::Script;

// Control identifiers of the Bates page, read with ItemText and Enabled, typed into with
// SetDlgItemTextW and clicked with Command; the position radios run from 1152 to 1156, with
// kTopRight as one of them.
constexpr int kOn = 1144, kFormats = 1141, kNew = 1143, kDelete = 1072, kPrefix = 1146, kStartWith = 1147,
              kSample = 1151, kTopRight = 1153, kXOffset = 1157, kYOffset = 1158, kRotation = 1159, kRed = 1161,
              kNumberLength = 1237, kPadding = 1238;

// ---- The rules ----

TEST(BatesRules, TheSamplePadsTheFirstNumber) {
  // One sample case. When reset is set, the sample counts from resetNumber instead of startWith:
  // in the "reset number" case, 7 padded to length 3 with '*' gives "**7".
  struct Case {
    const char* what;
    int usePrefix, startWith, reset, resetNumber;
    BYTE length;
    WCHAR padding;
    const char16_t* sample;
  };
  // Traced: "padded" puts the default prefix "Case number " before 42 padded with '0' to 6 digits,
  // giving 000042. A zero padding character leaves the number bare. A length shorter than the
  // digits never cuts them, so 12345 with length 3 stays 12345.
  const Case cases[] = {
      {"padded", 1, 42, 0, 1, 6, u'0', u"Case number 000042"},
      {"no prefix", 0, 42, 0, 1, 6, u'0', u"000042"},
      {"no padding character", 1, 42, 0, 1, 6, 0, u"Case number 42"},
      {"shorter than the number", 1, 12345, 0, 1, 3, u'0', u"Case number 12345"},
      {"reset number", 1, 42, 1, 7, 3, u'*', u"Case number **7"},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh default format, so any field the case does not set keeps its
    // default value, the prefix included.
    BatesFormat f = MakeDefaultBatesFormat(u"Case");
    f.UsePrefix = c.usePrefix;
    f.StartWith = c.startWith;
    f.ResetAtEveryPrinting = c.reset;
    f.ResetNumber = c.resetNumber;
    f.NumberLength = c.length;
    f.PaddingCharacter = c.padding;
    EXPECT_EQ(BuildBatesSample(f), c.sample) << c.what;
  }
  // Length 255 would make a sample longer than the label can show. The result is cut to
  // kBatesSampleChars - 1 characters, which leaves one slot of the buffer for the terminator.
  BatesFormat wide = MakeDefaultBatesFormat(u"Wide");
  wide.NumberLength = 255;
  wide.PaddingCharacter = u'0';
  EXPECT_EQ(BuildBatesSample(wide).size(), kBatesSampleChars - 1) << "the label holds 55 characters";
}

// ForceBatesOffsetSigns keeps each offset's size and sets only its sign from the position.
// BatesRotationFromShown turns the angle the user sees into the stored angle.
TEST(BatesRules, OffsetsTakeTheSignOfTheirPositionAndRotationIsStoredMirrored) {
  struct Case {
    int position, x, y, forcedX, forcedY;
  };
  // Read from the table: position 0 makes X positive and Y negative, 1 makes both negative, 2
  // makes X negative and Y positive, 3 makes both positive, and 4 makes X negative and Y positive.
  // An offset that already has the right sign stays as it is.
  const Case cases[] = {
      {0, -5, 7, 5, -7},  {0, 5, -7, 5, -7},  {1, 5, 7, -5, -7},  {2, -5, 7, -5, 7},
      {3, -5, -7, 5, 7},  {4, 5, -7, -5, 7},  {4, -5, 7, -5, 7},
  };
  for (const Case& c : cases) {
    BatesFormat f = MakeDefaultBatesFormat(u"F");
    f.Position = c.position;
    f.XOffset = c.x;
    f.YOffset = c.y;
    ForceBatesOffsetSigns(&f);
    EXPECT_EQ(f.XOffset, c.forcedX) << c.position;
    EXPECT_EQ(f.YOffset, c.forcedY) << c.position;
  }
  // Stored = (360 - shown mod 360) mod 360, once the angle is brought into 0..359. So 450 becomes
  // 90 and then 270, -30 becomes 330 and then 30, and 999 becomes 279 and then 81.
  const int rotations[][2] = {{450, 270}, {-30, 30}, {0, 0}, {360, 0}, {90, 270}, {999, 81}};
  for (const auto& r : rotations) EXPECT_EQ(BatesRotationFromShown(r[0]), r[1]) << r[0];
  // Applying the map to a stored angle gives back the shown one: 270 maps to 90, so the map is its
  // own inverse.
  EXPECT_EQ(BatesRotationFromShown(270), 90) << "shown from stored is the same map";
}

// ---- The page ----

class BatesPageTest : public PageFixture {
 protected:
  // Before each test opens the page, the working devmode gets numbering turned on and format 0
  // selected, so every test starts on the first format.
  void SetUp() override {
    PageFixture::SetUp();
    InstallPage(u"Bates PDF");
    DEVMODE_SetBatesNumberingEnabled(Dm());
    DEVMODE_SetSelectedBatesFormat(Dm(), 0);
    context_->ShowRestoreDefaults = 1;  // the sheet shows Apply
  }
  QuorvaneDEVMODE* Dm() { return context_->WorkingDevMode; }
  void OpenPage() { Open(u"BATES_DIALOG", BatesDlgProc); }
  // Reads the format at the devmode's selected index from the process's table. If the lookup
  // fails, the test fails and an all-zero format is returned.
  BatesFormat Selected() {
    BatesFormat f{};
    EXPECT_TRUE(GetBatesFormat(DEVMODE_GetSelectedBatesFormat(Dm()), &f));
    return f;
  }
  // A value of the printer's BatesNumbering key (or of a format's sub key); "<missing>" without it.
  std::u16string Stored(const std::u16string& sub, const char16_t* value) {
    std::u16string key = u"SOFTWARE\\Quorvane Software LLC\\Bates PDF\\BatesNumbering";
    if (!sub.empty()) key += u"\\" + sub;
    HKEY k = nullptr;
    // A key that cannot be opened, a failed read and a value that is not REG_SZ all give the
    // "<missing>" marker.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) return u"<missing>";
    WCHAR text[80] = {};
    // The size is given in bytes and leaves one WCHAR free. Because the array starts zeroed, the
    // text stays terminated even when the value fills the buffer.
    DWORD size = sizeof text - sizeof(WCHAR), type = 0;
    const LONG status = RegQueryValueExW(k, value, nullptr, &type, reinterpret_cast<LPBYTE>(text), &size);
    RegCloseKey(k);
    return status == ERROR_SUCCESS && type == REG_SZ ? std::u16string(text) : u"<missing>";
  }
  void AddFormatNamed(const char16_t* name) {
    // The script is queued before Command(kNew), so the modal name dialog that the command opens
    // is driven by it. The three tabs reach edit 1169, where the name is typed.
    Drive(Script().Expect(u"IDD_NEWBATES").Tab().Tab().Tab().Type(1169, name).Click(IDOK));
    Command(kNew);
    EXPECT_FALSE(winlayer::ui::TakeRecord().failed) << Narrow(name);
  }
};

// Sub keys are numbered from 1 while the selected index counts from 0. The fallback default format
// counts as changed until the first apply writes it as sub key "1".
TEST_F(BatesPageTest, ANewPrinterShowsTheDefaultFormatWhichTheFirstApplyWrites) {
  OpenPage();
  EXPECT_EQ(ListRows(page_, kFormats, true), std::vector<std::u16string>{u"Default Bates Format"});
  EXPECT_EQ(ItemText(page_, kPrefix), u"Case number ");
  EXPECT_EQ(ItemText(page_, kStartWith), u"1");
  EXPECT_EQ(ItemText(page_, kSample), u"Case number 1");
  EXPECT_EQ(ItemText(page_, kRed), u"63");
  EXPECT_FALSE(Enabled(kDelete)) << "one format only";
  EXPECT_FALSE(Enabled(kSample));
  EXPECT_TRUE(IsBatesChanged(page_, context_.get())) << "the fallback has no stored copy";
  EXPECT_NE(Stored(u"", u"Number of Formats"), u"1");
  Notify(PSN_APPLY);
  EXPECT_EQ(Stored(u"", u"Number of Formats"), u"1");
  EXPECT_EQ(Stored(u"1", u"Name"), u"Default Bates Format");
  EXPECT_FALSE(IsBatesChanged(page_, context_.get()));
}

// Adding a format selects it and writes the count at once, with no apply. The new format sits at
// index 1 and sub key "2".
TEST_F(BatesPageTest, ANewFormatCaseIsPaddedAndStored) {
  OpenPage();
  Notify(PSN_APPLY);
  AddFormatNamed(u"Case");
  EXPECT_EQ(ListRows(page_, kFormats, true).size(), 2u);
  EXPECT_EQ(DEVMODE_GetSelectedBatesFormat(Dm()), 1);
  EXPECT_EQ(ItemText(page_, kFormats), u"Case");
  EXPECT_EQ(Stored(u"", u"Number of Formats"), u"2");
  EXPECT_EQ(Stored(u"2", u"Name"), u"Case");
  EXPECT_TRUE(Enabled(kDelete));

  // Each edit rebuilds the sample live: 42 padded to 6 with '0' after the default prefix. The
  // registry only changes on the following PSN_APPLY.
  SetDlgItemTextW(page_, kNumberLength, u"6");
  SetDlgItemTextW(page_, kPadding, u"0");
  SetDlgItemTextW(page_, kStartWith, u"42");
  EXPECT_EQ(ItemText(page_, kSample), u"Case number 000042");
  EXPECT_TRUE(IsBatesChanged(page_, context_.get()));
  Notify(PSN_APPLY);
  EXPECT_EQ(Stored(u"2", u"Bates Number Length"), u"6");
  EXPECT_EQ(Stored(u"2", u"Bates Padding Character"), u"0");
  EXPECT_EQ(Stored(u"2", u"Start with"), u"42");
  EXPECT_EQ(Stored(u"2", u"Prefix"), u"Case number ");
  SavePicture("bates_page.png");

  // The name dialog refuses an empty name, a leading space and a name already there.
  Drive(Script()
            .Expect(u"IDD_NEWBATES")
            .Tab().Tab().Tab().Type(1169, u"\b")
            .Click(IDOK)
            .Answer(IDOK)
            .Type(1169, u" x")
            .Click(IDOK)
            .Answer(IDOK)
            .Tab().Tab().Tab().Type(1169, u"CASE")
            .Click(IDOK)
            .Answer(IDOK)
            .Click(IDCANCEL));
  // The queued script empties the name, then types a leading space, then types "CASE". Each is
  // refused with a message that is answered, and Cancel then leaves the count at 2. The "CASE"
  // refusal shows that a name matching "Case" in another letter case counts as already there.
  Command(kNew);
  const auto lines = winlayer::ui::TakeRecord().lines;
  EXPECT_TRUE(ShowsMessage(lines, 163));
  EXPECT_TRUE(ShowsMessage(lines, 248));
  EXPECT_EQ(GetBatesFormatCount(), 2);
}

TEST_F(BatesPageTest, TheTableHoldsThirtyFormats) {
  OpenPage();
  for (int i = GetBatesFormatCount(); i < kMaxBatesFormats; ++i)
    ASSERT_TRUE(AddBatesFormat((u"F" + std::u16string(1, static_cast<char16_t>(u'A' + i))).c_str()));
  // At the limit, New shows a message instead of the name dialog. The script holds only the answer
  // to that message.
  Drive(Script().Answer(IDOK));
  Command(kNew);
  const auto record = winlayer::ui::TakeRecord();
  EXPECT_TRUE(ShowsMessage(record.lines, 264));
  EXPECT_FALSE(record.failed) << "no name dialog";
  EXPECT_EQ(GetBatesFormatCount(), kMaxBatesFormats);
}

TEST_F(BatesPageTest, SwitchingFormatsAsksToKeepChangesAndNoRestoresThem) {
  OpenPage();
  Notify(PSN_APPLY);
  AddFormatNamed(u"Second");
  SetDlgItemTextW(page_, kPrefix, u"Changed ");
  // Answering No drops the unsaved prefix edit. Format 1 keeps the default prefix, and the
  // selection still moves to index 0.
  Drive(Script().Answer(IDNO));
  Choose(kFormats, 0);
  EXPECT_TRUE(Shows(winlayer::ui::TakeRecord().lines, "messagebox"));
  BatesFormat second{};
  ASSERT_TRUE(GetBatesFormat(1, &second));
  EXPECT_EQ(std::u16string(second.Prefix), u"Case number ");
  EXPECT_EQ(DEVMODE_GetSelectedBatesFormat(Dm()), 0);

  SetDlgItemTextW(page_, kPrefix, u"Kept ");
  // Answering Yes stores the edit of format 0 under sub key "1" before the switch to index 1.
  Drive(Script().Answer(IDYES));
  Choose(kFormats, 1);
  EXPECT_EQ(Stored(u"1", u"Prefix"), u"Kept ");
}

TEST_F(BatesPageTest, PositionSignsRotationAndColourChecks) {
  OpenPage();
  SetDlgItemTextW(page_, kXOffset, u"12");
  SetDlgItemTextW(page_, kYOffset, u"-8");
  // Choosing top right makes both offsets negative, as for position 1 in the rules test: 12
  // becomes -12 and -8 stays -8. The edit is refilled with the new sign.
  CheckRadioButton(page_, 1152, 1156, kTopRight);
  Command(kTopRight);
  EXPECT_EQ(Selected().XOffset, -12);
  EXPECT_EQ(Selected().YOffset, -8);
  EXPECT_EQ(ItemText(page_, kXOffset), u"-12");

  // A rotation is stored mirrored as soon as it is typed: 450 is stored as 270, and -30 is stored
  // as 30.
  SetDlgItemTextW(page_, kRotation, u"450");
  EXPECT_EQ(Selected().Rotation, 270);
  SetDlgItemTextW(page_, kRotation, u"-30");
  EXPECT_EQ(Selected().Rotation, 30);
  Command(1148);  // shown again with its edits filled
  // The stored 30 is shown again through the same map, as 330.
  EXPECT_EQ(ItemText(page_, kRotation), u"330");
  // A text that is no number goes back to the last one accepted.
  SetDlgItemTextW(page_, kXOffset, u"1x");
  EXPECT_EQ(ItemText(page_, kXOffset), u"-12");

  Drive(Script().Answer(IDOK));
  // A red value of 300 is refused with a message. Both the edit and the stored red channel go to
  // 0.
  SetDlgItemTextW(page_, kRed, u"300");
  EXPECT_TRUE(ShowsMessage(winlayer::ui::TakeRecord().lines, 168));
  EXPECT_EQ(ItemText(page_, kRed), u"0");
  EXPECT_EQ(GetRValue(Selected().Color), 0);
}

TEST_F(BatesPageTest, DeletingAFormatAppliesAtOnceButTheDefaultStays) {
  OpenPage();
  Notify(PSN_APPLY);
  Drive(Script().Answer(IDOK));
  // With a single format, the delete is refused with a message even when a click reaches the
  // command.
  Command(kDelete);  // disabled for a single format, but a click that reaches it is refused too
  EXPECT_TRUE(ShowsMessage(winlayer::ui::TakeRecord().lines, 267));
  AddFormatNamed(u"Gone");
  // With two formats, answering Yes deletes at once. The registry count drops to 1 without another
  // PSN_APPLY, and the selection falls back to index 0.
  Drive(Script().Answer(IDYES));
  Command(kDelete);
  EXPECT_TRUE(ShowsMessage(winlayer::ui::TakeRecord().lines, 266));
  EXPECT_EQ(GetBatesFormatCount(), 1);
  EXPECT_EQ(Stored(u"", u"Number of Formats"), u"1");
  EXPECT_EQ(DEVMODE_GetSelectedBatesFormat(Dm()), 0);
  EXPECT_EQ(context_->Applied, 1u);
}

TEST_F(BatesPageTest, TheSwitchFollowsEmfAndWarnsOfTheTemplate) {
  DEVMODE_SetFileGenerationMethod(Dm(), 7);
  // The image file name holds a Bates token. Parameters 12 and 13 of the started program are put
  // on either side of parameter 1.
  DEVMODE_SetImageFileName(Dm(), u"<<BATES>><<NONE>>.<<ORIGINAL>>");
  // The started program takes the first and last Bates numbers around the file name.
  DEVMODE_SetStartApplicationParameterOrder(Dm(), 0, 12);
  DEVMODE_SetStartApplicationParameterOrder(Dm(), 1, 1);
  DEVMODE_SetStartApplicationParameterOrder(Dm(), 2, 13);
  OpenPage();
  Drive(Script().Answer(IDOK));
  CheckDlgButton(page_, kOn, BST_UNCHECKED);
  // Turning numbering off shows a warning. It removes parameters 12 and 13 from the program's
  // order, moves parameter 1 to slot 0, and disables the format controls.
  Command(kOn);
  EXPECT_TRUE(ShowsMessage(winlayer::ui::TakeRecord().lines, 738));
  EXPECT_FALSE(DEVMODE_IsBatesNumberingEnabled(Dm()));
  EXPECT_EQ(DEVMODE_GetStartApplicationParameterOrder(Dm(), 0), 1u);
  EXPECT_TRUE(IsApplicationParameterUnused(Dm(), 12));
  EXPECT_TRUE(IsApplicationParameterUnused(Dm(), 13));
  EXPECT_FALSE(Enabled(kFormats));
  EXPECT_FALSE(Enabled(kPrefix));

  DEVMODE_SetBatesNumberingEnabled(Dm());
  // With file format 18, activating the page turns numbering off again, even though it was just
  // turned on, and disables the switch itself.
  DEVMODE_SetFileFormat(Dm(), 18);
  Notify(PSN_SETACTIVE);
  EXPECT_FALSE(DEVMODE_IsBatesNumberingEnabled(Dm()));
  EXPECT_FALSE(Enabled(kOn));
}

TEST_F(BatesPageTest, PictureOfTheNameDialog) {
  WCHAR name[kBatesNameChars] = {};
  // The record gives the dialog its resources and a buffer of kBatesNameChars characters. The
  // dialog opens with a default name in edit 1169.
  NewBatesRecord record{resources_, name};
  HWND dialog = CreateDialogParamW(resources_, u"IDD_NEWBATES", owner_, NewBatesDlgProc, reinterpret_cast<LPARAM>(&record));
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(ItemText(dialog, 1169), u"New Bates Format");
  EXPECT_TRUE(winlayer::ui::SaveWindowAsPng(dialog, Wide(PicturePath("bates_new_format.png"))));
  DestroyWindow(dialog);
}

}  // namespace
}  // namespace printdlgs_test
