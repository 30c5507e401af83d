// The pure rules of the settings store: password encodings, number texts and key names.
#include <gtest/gtest.h>

#include <string>

#include <settings/passwords.h>

#include "store/printer_key_internal.h"
#include "store/store_internal.h"

namespace {

using namespace qvsettings;

// Default key for every helper below unless a test passes its own key.
constexpr BYTE kKey = kDefaultStoredPasswordKey;

// The capacity is counted in characters (128). The buffer is filled with '#' and its first
// character zeroed, so a missing terminator would show up as stray '#' characters. A refused
// encoding comes back as an empty text.
std::u16string Encode(std::u16string_view text, BYTE key = kKey) {
  std::u16string in(text);
  WCHAR out[128];
  std::fill(std::begin(out), std::end(out), u'#');
  out[0] = 0;
  EXPECT_TRUE(EncodeStoredPasswordWithKey(in.c_str(), out, 128, key));
  return out;
}

// The capacity is passed as sizeof, so it is in bytes (128 bytes for 64 WCHARs). Encode counts
// characters instead; the decode tests below use the same byte unit.
std::u16string Decode(std::u16string_view encoded, BYTE key = kKey) {
  std::u16string in(encoded);
  WCHAR out[64];
  EXPECT_TRUE(DecodeStoredPasswordWithKey(in.c_str(), out, sizeof out, key));
  return out;
}

TEST(StoredPassword, RoundTripsEveryEncodableCharacter) {
  std::u16string all;
  // Characters 1 to 0xFF cover every one-byte value except the terminator. They are cut into
  // chunks of 60, so each chunk fits Encode's 128-character buffer as 120 digits plus the
  // terminator.
  for (char16_t c = 1; c <= 0xFF; ++c) all += c;
  for (std::size_t at = 0; at < all.size(); at += 60) {
    std::u16string part = all.substr(at, 60);
    std::u16string encoded = Encode(part);
    // Each character becomes exactly two uppercase hexadecimal digits, so 60 characters give 120.
    ASSERT_EQ(encoded.size(), part.size() * 2);
    EXPECT_EQ(encoded.find_first_not_of(u"0123456789ABCDEF"), std::u16string::npos);
    EXPECT_NE(encoded, part);
    EXPECT_EQ(Decode(encoded), part);
  }
}

TEST(StoredPassword, AbcGivesSixDigitsAndKeyMatters) {
  std::u16string encoded = Encode(u"abc");
  EXPECT_EQ(encoded.size(), 6u);
  EXPECT_EQ(Decode(encoded), u"abc");
  // The same text under key 0x11 must differ, which shows the key takes part in the encoding.
  EXPECT_NE(Encode(u"abc", 0x11), encoded);
}

// Empty or null input succeeds without writing anything, not even a terminator, so "keep"
// survives.
TEST(StoredPassword, EmptyOrNullWritesNothing) {
  WCHAR out[8] = u"keep";
  EXPECT_TRUE(EncodeStoredPasswordWithKey(u"", out, 8, kKey));
  EXPECT_EQ(std::u16string(out), u"keep");
  EXPECT_TRUE(EncodeStoredPasswordWithKey(nullptr, out, 8, kKey));
  EXPECT_EQ(std::u16string(out), u"keep");
}

TEST(StoredPassword, RefusesWhatCannotDecodeToItself) {
  struct Case {
    const char16_t* text;
    DWORD capacity;
  } cases[] = {
      {u"pass\u20ACword", 64},  // a character above 0xFF would lose its high byte
      {u"\u0100", 64},
      {u"abc", 6},              // one character short of the terminator
  };
  // Besides failing, each refusal must leave the caller's buffer exactly as it was.
  for (const auto& c : cases) {
    WCHAR out[64] = u"keep";
    EXPECT_FALSE(EncodeStoredPasswordWithKey(c.text, out, c.capacity, kKey));
    EXPECT_EQ(std::u16string(out), u"keep");
  }
  // "abc" needs 6 digits plus the terminator, so 7 is the smallest capacity accepted, one more
  // than the refused case above.
  WCHAR exact[7];
  EXPECT_TRUE(EncodeStoredPasswordWithKey(u"abc", exact, 7, kKey));
}

TEST(StoredPassword, DecodingKeepsRoomForTerminatorAndRefusesForeignText) {
  std::u16string encoded = Encode(u"abcdef");
  // A buffer too small for the whole password is refused: a cut password would be a wrong one.
  WCHAR small[6];
  // "abcdef" needs 7 characters, which is 14 bytes. small holds only 12 bytes, so decoding fails
  // and the output is left as an empty string.
  EXPECT_FALSE(DecodeStoredPasswordWithKey(encoded.c_str(), small, sizeof small, kKey));
  EXPECT_EQ(small[0], 0);
  WCHAR exact[7];
  EXPECT_TRUE(DecodeStoredPasswordWithKey(encoded.c_str(), exact, sizeof exact, kKey));
  EXPECT_EQ(std::u16string(exact), u"abcdef");
  // An odd last digit is not a pair.
  EXPECT_EQ(Decode(encoded + u"A"), std::u16string(u"abcdef"));

  // These are refused: a non-hexadecimal digit, lowercase digits ("4a") and an embedded space.
  // Each refusal still leaves the output empty.
  for (const char16_t* bad : {u"0g", u"4a", u"zz", u"12 4"}) {
    WCHAR out[8] = u"keep";
    EXPECT_FALSE(DecodeStoredPasswordWithKey(bad, out, sizeof out, kKey));
    EXPECT_EQ(out[0], 0);
  }
  WCHAR out[8] = u"keep";
  // Null input decodes to an empty password and reports success.
  EXPECT_TRUE(DecodeStoredPasswordWithKey(nullptr, out, sizeof out, kKey));
  EXPECT_EQ(out[0], 0);
}

TEST(HexText, KnownTextAndRoundTrip) {
  WCHAR out[64] = {};
  ASSERT_TRUE(EncodeHexText(u"abc", out, 64));
  // 'a' is 0x61 and comes out as "16", so each character's two digits are written low digit first.
  EXPECT_EQ(std::u16string(out), u"162636");
  WCHAR back[16];
  ASSERT_TRUE(DecodeHexText(out, back, 16));
  EXPECT_EQ(std::u16string(back), u"abc");

  std::u16string all;
  // The range starts at 0x10 because lower characters have a one-digit hexadecimal form, which
  // this encoding refuses (see the tab below).
  for (char16_t c = 0x10; c <= 0xFF; ++c) all += c;
  // These are exact fits, with capacities in characters. Encoding needs two digits per character
  // plus the terminator; decoding needs one character per pair plus the terminator.
  std::u16string encoded(all.size() * 2 + 1, u'\0');
  ASSERT_TRUE(EncodeHexText(all.c_str(), encoded.data(), static_cast<DWORD>(encoded.size())));
  std::u16string decoded(all.size() + 1, u'\0');
  ASSERT_TRUE(DecodeHexText(encoded.c_str(), decoded.data(), static_cast<DWORD>(decoded.size())));
  EXPECT_EQ(std::u16string(decoded.c_str()), all);
}

TEST(HexText, AppendsAndRefusesWhatDoesNotPairBack) {
  // Encoding appends after text already in the buffer, so "AB" plus "a" gives "AB16".
  WCHAR out[16] = u"AB";
  ASSERT_TRUE(EncodeHexText(u"a", out, 16));
  EXPECT_EQ(std::u16string(out), u"AB16");
  // Refused: a tab (one digit), and 0x100 and the euro sign (more than two digits). The buffer
  // keeps "AB" even when an earlier character, such as "x", was encodable.
  for (const char16_t* bad : {u"a\tb", u"x\u0100", u"\u20AC"}) {
    WCHAR keep[16] = u"AB";
    EXPECT_FALSE(EncodeHexText(bad, keep, 16));
    EXPECT_EQ(std::u16string(keep), u"AB");
  }
  WCHAR tight[5] = u"AB";
  // The capacity includes the existing text: "AB" + "16" + terminator needs 5.
  EXPECT_FALSE(EncodeHexText(u"a", tight, 4));
  EXPECT_TRUE(EncodeHexText(u"a", tight, 5));
  WCHAR back[2];
  // "1626" decodes to "ab", which needs 3 characters with the terminator, so a capacity of 2
  // fails.
  EXPECT_FALSE(DecodeHexText(u"1626", back, 2));
}

TEST(PdfPassword, XorIsItsOwnInverseAndKeyCharacterIsRefused) {
  const BYTE key = kDefaultPdfPasswordKey;
  // The text includes characters above 0xFF; this transform keeps them, unlike the stored-password
  // encoding.
  WCHAR text[] = u"s3cret\u00E9\u4E2D";
  XorPdfPassword(text, key);
  EXPECT_NE(std::u16string(text), u"s3cret\u00E9\u4E2D");
  XorPdfPassword(text, key);
  EXPECT_EQ(std::u16string(text), u"s3cret\u00E9\u4E2D");

  // Under an XOR, a character equal to the key would become zero and end the text early, so such a
  // password is reported as not encodable.
  const WCHAR withKey[] = {u'a', static_cast<WCHAR>(key), u'b', 0};
  EXPECT_FALSE(PdfPasswordEncodable(withKey, key));
  EXPECT_TRUE(PdfPasswordEncodable(u"ordinary", key));
}

TEST(NumberText, EveryWrittenValueReadsBack) {
  // Both int32 extremes are included; "-2147483648" is the longest text, at 11 characters.
  for (std::int32_t v : {0, 1, -1, 9, 10, 105, 99999999, 100000000, 123456789, -12345678,
                         2147483647, -2147483647 - 1}) {
    std::u16string text = FormatDecimal(v);
    EXPECT_LE(text.size(), 11u);
    EXPECT_EQ(ParseDecimal(text), v) << v;
  }
}

TEST(NumberText, ParsesLikeTheStoreReadsIt) {
  struct Case {
    const char16_t* text;
    std::int32_t value;
  } cases[] = {{u"abc", 0},       {u"", 0},          {u"  42", 42},          {u"-7x", -7},
               {u"+3", 3},        {u"12ab34", 12},   {u"\t\n5", 5},          {u"-", 0},
               {u"99999999999", 2147483647},         {u"-99999999999", -2147483647 - 1}};
  // Parsing skips leading whitespace, takes one optional sign and stops at the first non-digit
  // ("12ab34" gives 12). It gives 0 when no digit follows and clamps overflow to the int32 limits.
  for (const auto& c : cases) EXPECT_EQ(ParseDecimal(c.text), c.value);
}

TEST(KeyNames, ConnectionsAndPackages) {
  // Only leading backslashes are removed; inner ones stay, and a name made only of backslashes
  // becomes empty.
  EXPECT_EQ(StripLeadingBackslashes(u"\\\\server\\Printer One"), u"server\\Printer One");
  EXPECT_EQ(StripLeadingBackslashes(u"Local"), u"Local");
  EXPECT_EQ(StripLeadingBackslashes(u"\\\\"), u"");
  // The package key name is the base, then "_Package ", then the package name.
  EXPECT_EQ(PackageKeyName(u"P", u"App_1.0_x86__abc"), u"P_Package App_1.0_x86__abc");

  EXPECT_TRUE(PackageNameCountsAsPackaged(u"Contoso.App_1.0_x86__abc"));
  EXPECT_TRUE(PackageNameCountsAsPackaged(u"Windows.Calculator_1.0"));
  EXPECT_FALSE(PackageNameCountsAsPackaged(u""));
  // An empty name does not count as packaged. Nor does a name starting with
  // windows.immersivecontrolpanel, compared without regard to case.
  EXPECT_FALSE(PackageNameCountsAsPackaged(u"windows.immersivecontrolpanel_10.0"));
  EXPECT_FALSE(PackageNameCountsAsPackaged(u"WINDOWS.ImmersiveControlPanel_10.0"));
  EXPECT_EQ(PrinterIdKeyPath(17), u"SOFTWARE\\Quorvane Software LLC\\PrinterIDs\\17");
}

TEST(KeyNames, InitTimeHasTwoDigitFields) {
  std::tm t{};
  // tm_mon 2 is March and prints as "03", and tm_year 107 gives the two-digit year "07". Every
  // field is zero-padded to two digits.
  t.tm_year = 2007 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 4;
  t.tm_hour = 5;
  t.tm_min = 6;
  t.tm_sec = 7;
  EXPECT_EQ(InitTimeText(t), u"03/04/07 05:06:07");
  // The upper values check the 24-hour clock and December (tm_mon 11 prints as "12").
  t.tm_year = 2026 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 31;
  t.tm_hour = 23;
  t.tm_min = 59;
  t.tm_sec = 58;
  EXPECT_EQ(InitTimeText(t), u"12/31/26 23:59:58");
}

}  // namespace
