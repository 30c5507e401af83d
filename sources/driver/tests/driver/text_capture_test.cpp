// The text record's text: the formatting prefix, the remap of fonts embedded under temporary
// names, and family names read only inside their metrics record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "text_capture.h"

namespace {

TEST(TextCapture, PrefixCarriesBoxSizeStyleAndFamily) {
  struct Case {
    RECTL box;
    USHORT selection;
    BYTE style;
    const char16_t* text;
    const char16_t* expected;
  } cases[] = {
      {{100, 200, 300, 250}, 0, 1, u"Hello", u"[[100,200,300,250][12][,,][Arial]]Hello"},
      {{100, 200, 300, 250}, FM_SEL_BOLD | FM_SEL_ITALIC | FM_SEL_UNDERSCORE, 1, u"x",
       u"[[100,200,300,250][12][B,I,U][Arial]]x"},
      {{-5, 10, 0, 20}, FM_SEL_ITALIC, 1, u"", u"[[-5,10,0,20][12][,I,][Arial]]"},
      {{1, 2, 3, 4}, FM_SEL_BOLD, 2, u"plain", u"plain"},
      {{1, 2, 3, 4}, 0, 0, u"plain", u"plain"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BuildTextRecordText(c.box, 12, c.selection, u"Arial", c.text, c.style), c.expected);
  }
}

TEST(TextCapture, TemporaryFontNamesRemapTheText) {
  const char16_t units[] = {u'a', u' ', 0x01, u'b'};
  STROBJ str{};
  str.cGlyphs = 4;
  str.pwszOrg = const_cast<LPWSTR>(units);
  EXPECT_EQ(GetTextString(&str, u"ABC.tmp"), std::u16string(u"~ \x1F~"));
  for (const char16_t* family : {u".tmp", u"X.tmp.old", u"X.tmp.tmp", u"Arial"}) {
    EXPECT_EQ(GetTextString(&str, family), std::u16string(units, 4)) << "not remapped";
  }
  const char16_t withZero[] = {u'h', u'i', 0, u'x'};
  str.pwszOrg = const_cast<LPWSTR>(withZero);
  EXPECT_EQ(GetTextString(&str, u"Arial"), u"hi");
  str.pwszOrg = nullptr;
  EXPECT_EQ(GetTextString(&str, u"Arial"), u"");
}

TEST(TextCapture, FamilyNameIsReadInsideItsRecord) {
  // A record whose family name runs to its end without a terminator, and a long name.
  const std::u16string longName(5000, u'F');
  std::vector<BYTE> record(sizeof(IFIMETRICS) + 2 * longName.size());
  IFIMETRICS ifi{};
  ifi.cjThis = static_cast<ULONG>(record.size());
  ifi.dpwszFamilyName = sizeof(IFIMETRICS);
  std::memcpy(record.data(), &ifi, sizeof ifi);
  std::memcpy(record.data() + sizeof ifi, longName.data(), 2 * longName.size());
  EXPECT_EQ(FontFamilyName(reinterpret_cast<const IFIMETRICS*>(record.data())), longName);
  // The whole name goes into the prefix, however long.
  const std::u16string text =
      BuildTextRecordText(RECTL{0, 0, 1, 1}, 9, 0, longName, u"t", 1);
  EXPECT_EQ(text, u"[[0,0,1,1][9][,,][" + longName + u"]]t");
  EXPECT_EQ(FontFamilyName(nullptr), u"");
}

}  // namespace
