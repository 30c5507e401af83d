// Text checks of typed page ranges and numbers, and the version comparison.
#include <gtest/gtest.h>

#include <string>

#include <drvui/utilities.h>

namespace {

TEST(Utilities, PageRanges) {
  const struct {
    const char16_t* text;
    BOOL valid;
    const char16_t* stripped;
  } cases[] = {
      {u"1-3,5", TRUE, u"1-3,5"},   {u" 1 - 3 ,\t5 ", TRUE, u"1-3,5"}, {u"5-1", TRUE, u"5-1"},
      {u"9999", TRUE, u"9999"},     {u"10000", FALSE, u"10000"},       {u"0", FALSE, u"0"},
      {u"1-3-5", FALSE, u"1-3-5"},  {u",,2,", FALSE, u",,2,"},         {u"", FALSE, u""},
      {u",", FALSE, u","},          {u"1a", FALSE, u"1a"},             {u"-", FALSE, u"-"},
      // One "-" a range, two ends to every range, no empty part between commas.
      {u"1--2", FALSE, u"1--2"},    {u"1-,2", FALSE, u"1-,2"},         {u"1,,2", FALSE, u"1,,2"},
      {u"-3", FALSE, u"-3"},        {u"2,", FALSE, u"2,"},             {u"1 ,\t2 - 4", TRUE, u"1,2-4"},
  };
  for (const auto& c : cases) {
    std::u16string text = c.text;
    EXPECT_EQ(ValidatePageRangeText(text.data()), c.valid) << std::string(text.begin(), text.end());
    EXPECT_EQ(std::u16string(text.c_str()), c.stripped);
  }
}

TEST(Utilities, IntegerTexts) {
  EXPECT_TRUE(IsIntegerText(u"-12"));
  EXPECT_TRUE(IsIntegerText(u"0"));
  EXPECT_FALSE(IsIntegerText(u"1-2"));
  EXPECT_FALSE(IsIntegerText(u""));
  EXPECT_FALSE(IsIntegerText(nullptr));
  EXPECT_FALSE(IsIntegerText(u"1 "));
}

TEST(Utilities, VersionsCompareUnsignedParts) {
  EXPECT_TRUE(IsVersionAtLeast(13, 9, 7, 1998, 13, 9, 7, 1998));
  EXPECT_TRUE(IsVersionAtLeast(13, 9, 7, 1998, 14, 0, 0, 0));
  EXPECT_FALSE(IsVersionAtLeast(13, 9, 7, 1998, 13, 9, 7, 1997));
  EXPECT_FALSE(IsVersionAtLeast(13, 9, 7, 1998, 12, 99, 99, 99));
  // A part with the top bit set is a large number, not a negative one.
  EXPECT_TRUE(IsVersionAtLeast(13, 9, 7, 1998, 13, 0x80000000u, 0, 0));
}

}  // namespace
