// Bates formats in the registry: the round trip of every field, and what damaged storage reads as.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include <settings/devmode.h>
#include <settings/printer_key.h>
#include <win/windows.h>
#include <winlayer/state_root_test.h>

#include "sheet/bates_formats.h"
#include "sheet/property_sheet.h"

namespace {

class BatesStorage : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    context_ = std::make_unique<PropertySheetContext>();
    context_->WorkingDevMode = &context_->WorkingDevModeStorage;
    const std::u16string name = u"Bates PDF";
    std::copy(name.begin(), name.end(), context_->WorkingDevModeStorage.dmPublic.dmDeviceName);
  }
  // Writes a value of stored format index the way another program (or damage) would.
  void Put(int index, const char16_t* value, const char16_t* text) {
    std::u16string key = u"Bates PDF\\BatesNumbering";
    if (index > 0) key += u"\\" + std::u16string(1, static_cast<char16_t>(u'0' + index));
    ASSERT_TRUE(WriteRegistryString(key.c_str(), text, value));
  }
  std::unique_ptr<PropertySheetContext> context_;
};

TEST_F(BatesStorage, EveryFieldSurvivesTheRoundTrip) {
  BatesFormat f = MakeDefaultBatesFormat(u"Court");
  f.UsePrefix = 0;
  std::memset(f.Prefix, 0, sizeof f.Prefix);  // the whole record is compared, past the terminator too
  lstrcpynW(f.Prefix, u"Exhibit ", 30);
  f.StartWith = 42;
  f.Transparent = 1;
  f.Position = 4;
  f.XOffset = -12;
  f.YOffset = 30;
  f.OffsetUnit = 2;
  f.Rotation = 270;
  f.Color = RGB(1, 2, 3);
  f.Font.lfHeight = -20;
  f.Font.lfWeight = 700;
  f.Font.lfItalic = 1;
  f.Font.lfUnderline = 1;
  f.Font.lfStrikeOut = 1;
  f.Font.lfCharSet = 0;
  f.Font.lfPitchAndFamily = 0x31;
  std::memset(f.Font.lfFaceName, 0, sizeof f.Font.lfFaceName);
  lstrcpynW(f.Font.lfFaceName, u"Liberation Serif", LF_FACESIZE);
  f.NumberLength = 6;
  f.PaddingCharacter = u'0';
  f.ResetAtEveryPrinting = 1;
  f.ResetNumber = 7;
  f.IncreaseOnEachDocument = 1;

  ASSERT_FALSE(LoadAllBatesFormats(context_.get()));  // nothing stored: the default stands in
  ASSERT_EQ(GetBatesFormatCount(), 1);
  ASSERT_TRUE(AddBatesFormat(u"Court"));
  ASSERT_TRUE(SetBatesFormat(1, &f));
  SaveAllBatesFormats(context_.get());

  EXPECT_EQ(LoadNumberOfBatesFormatsFromRegistry(context_.get()), 2);
  BatesFormat back{};
  ASSERT_TRUE(LoadBatesFormatFromRegistry(context_.get(), 2, &back));
  EXPECT_EQ(std::memcmp(&back, &f, sizeof f), 0);
  ASSERT_TRUE(LoadAllBatesFormats(context_.get()));
  DEVMODE_SetSelectedBatesFormat(context_->WorkingDevMode, 1);
  EXPECT_FALSE(IsBatesChanged(nullptr, context_.get()));
  BatesFormat edited = f;
  edited.StartWith = 43;
  SetBatesFormat(1, &edited);
  EXPECT_TRUE(IsBatesChanged(nullptr, context_.get()));
  RevertSelectedBatesFormat(context_.get());
  EXPECT_FALSE(IsBatesChanged(nullptr, context_.get()));
  EXPECT_FALSE(LoadBatesFormatFromRegistry(context_.get(), 3, &back));
  EXPECT_FALSE(LoadBatesFormatFromRegistry(context_.get(), 0, &back));
}

TEST_F(BatesStorage, AFreshPrinterHasTheDefaultFormatUnstored) {
  EXPECT_FALSE(LoadAllBatesFormats(context_.get()));
  ASSERT_EQ(GetBatesFormatCount(), 1);
  BatesFormat f{};
  ASSERT_TRUE(GetBatesFormat(0, &f));
  const BatesFormat expected = MakeDefaultBatesFormat(u"Default Bates Format");
  EXPECT_EQ(std::memcmp(&f, &expected, sizeof f), 0);
  EXPECT_EQ(std::u16string(f.Prefix), u"Case number ");
  EXPECT_EQ(f.Color, RGB(63, 64, 63));
  // It has no stored copy, so the first Apply writes it.
  EXPECT_TRUE(IsBatesChanged(nullptr, context_.get()));
}

TEST_F(BatesStorage, AMissingPaddingCharacterReadsAsNone) {
  AddBatesFormat(u"unused");
  LoadAllBatesFormats(context_.get());
  SaveAllBatesFormats(context_.get());
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\Quorvane Software LLC\\Bates PDF\\BatesNumbering\\1", 0,
                          KEY_SET_VALUE, &key),
            ERROR_SUCCESS);
  RegDeleteValueW(key, u"Bates Padding Character");
  RegCloseKey(key);
  BatesFormat f{};
  ASSERT_TRUE(LoadBatesFormatFromRegistry(context_.get(), 1, &f));
  EXPECT_EQ(f.PaddingCharacter, 0);
}

TEST_F(BatesStorage, ADamagedFormatFallsBackAloneInItsPlace) {
  LoadAllBatesFormats(context_.get());
  AddBatesFormat(u"Second");
  AddBatesFormat(u"Third");
  BatesFormat third{};
  GetBatesFormat(2, &third);
  third.StartWith = 99;
  SetBatesFormat(2, &third);
  SaveAllBatesFormats(context_.get());
  Put(2, u"Prefix", std::u16string(40, u'p').c_str());  // longer than its 30 characters

  EXPECT_FALSE(LoadAllBatesFormats(context_.get()));
  ASSERT_EQ(GetBatesFormatCount(), 3);
  BatesFormat f{};
  GetBatesFormat(1, &f);
  const BatesFormat expected = MakeDefaultBatesFormat(u"Second");
  EXPECT_EQ(std::memcmp(&f, &expected, sizeof f), 0) << "the damaged one takes the defaults under its name";
  GetBatesFormat(2, &f);
  EXPECT_EQ(f.StartWith, 99) << "the formats after it keep their values";
  DEVMODE_SetSelectedBatesFormat(context_->WorkingDevMode, 1);
  EXPECT_TRUE(IsBatesChanged(nullptr, context_.get()));
}

TEST_F(BatesStorage, ACountAboveThirtyReadsTheFirstThirty) {
  LoadAllBatesFormats(context_.get());
  for (int i = 1; i < kMaxBatesFormats; ++i) ASSERT_TRUE(AddBatesFormat(u"More"));
  EXPECT_FALSE(AddBatesFormat(u"One too many"));
  SaveAllBatesFormats(context_.get());
  Put(0, u"Number of Formats", u"45");
  EXPECT_TRUE(LoadAllBatesFormats(context_.get()));
  EXPECT_EQ(GetBatesFormatCount(), kMaxBatesFormats);
}

}  // namespace
