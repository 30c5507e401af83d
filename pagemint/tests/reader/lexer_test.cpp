// Value parsing in byte buffers: the number scanners, key searches and value getters.
#include <gtest/gtest.h>

#include <string>

#include "reader/lexer.h"

using namespace pmreader;

namespace {
// The length counts the zero byte after the last character, so the scanners see a terminator right
// after the text.
std::size_t L(const std::string& s) { return s.size() + 1; }
}  // namespace

TEST(Lexer, NumberScannersFollowTheirByteClasses) {
  std::uint32_t a = 0, b = 0;
  std::string t = "startxref\n1234\n%%EOF";
  ASSERT_TRUE(GetValue1(Bytes(t), L(t), "startxref", a));
  EXPECT_EQ(a, 1234u);

  t = "0 12\n";
  // With a null key, the scan starts at the beginning of the buffer.
  ASSERT_TRUE(GetValue2(Bytes(t), L(t), nullptr, a, b));
  EXPECT_EQ(a, 0u);
  EXPECT_EQ(b, 12u);

  t = "/Length 12/Filter";
  ASSERT_TRUE(GetValue1(Bytes(t), L(t), "/Length", a));
  EXPECT_EQ(a, 12u);

  t = "/Size 12/Root 1 0 R";  // the '/' abandons 12
  ASSERT_TRUE(GetValue2(Bytes(t), L(t), "/Size", a, b));
  EXPECT_EQ(a, 1u);
  EXPECT_EQ(b, 0u);

  t = "/W [1 2 1]";  // the '[' blocks the first 1
  ASSERT_TRUE(ReadTwoNumbersAfterKey(Bytes(t), L(t), "/W", a, b));
  EXPECT_EQ(a, 2u);
  EXPECT_EQ(b, 1u);

  // The '.' ends the first number, so 612.5 is read as the two numbers 612 and 5.
  t = "x 612.5 y";
  ASSERT_TRUE(ReadTwoNumbersAfterKey(Bytes(t), L(t), nullptr, a, b));
  EXPECT_EQ(a, 612u);
  EXPECT_EQ(b, 5u);

  t = "/Parent 3 0 R";
  ASSERT_TRUE(GetFirstValue(Bytes(t), L(t), a, b));
  EXPECT_EQ(a, 3u);
  EXPECT_EQ(b, 0u);

  // A minus sign is not part of a number for this scanner, so the lookup fails.
  t = "/Key -5 ";
  EXPECT_FALSE(GetValue1(Bytes(t), L(t), "/Key", a));

  // A number still open at the end of the buffer is not taken.
  t = "/Count 3";
  EXPECT_FALSE(GetValue1(Bytes(t), L(t), "/Count", a));
}

TEST(Lexer, ArrayNumbers) {
  std::string t = "/MediaBox [0 0 612 792]";
  std::uint32_t a = 9, b = 9;
  // This getter takes the key without its slash and returns the first two array entries, here 0
  // and 0.
  ASSERT_TRUE(GetValueFromArray(Bytes(t), L(t), "MediaBox", a, b));
  EXPECT_EQ(a, 0u);
  EXPECT_EQ(b, 0u);
  std::int32_t box[4] = {};
  ASSERT_TRUE(GetKeyNumberValue(Bytes(t), L(t), "MediaBox", box, 4));
  EXPECT_EQ(box[2], 612);
  EXPECT_EQ(box[3], 792);

  t = "/MediaBox [0 0 612.9 792.4]";
  // Fractions are cut off: 612.9 gives 612 and 792.4 gives 792.
  ASSERT_TRUE(GetKeyNumberValue(Bytes(t), L(t), "MediaBox", box, 4));
  EXPECT_EQ(box[2], 612);
  EXPECT_EQ(box[3], 792);

  t = "/MediaBox [0 0 612]";
  std::int32_t three[4] = {-1, -1, -1, -1};
  // With three entries where four are asked for, the call fails, but the entries it did read are
  // still written.
  EXPECT_FALSE(GetKeyNumberValue(Bytes(t), L(t), "MediaBox", three, 4));
  EXPECT_EQ(three[2], 612);
}

TEST(Lexer, OverlongAndHugeNumbersAreRefused) {
  // 150 digits are refused outright. 4294967296 is one past the largest 32-bit unsigned value and
  // is refused, while 4294967295 is accepted.
  std::string t = "/Size " + std::string(150, '7') + " ";
  std::uint32_t v = 0;
  EXPECT_FALSE(GetValue1(Bytes(t), L(t), "/Size", v));
  t = "/Size 4294967296 ";
  EXPECT_FALSE(GetValue1(Bytes(t), L(t), "/Size", v));
  t = "/Size 4294967295 ";
  ASSERT_TRUE(GetValue1(Bytes(t), L(t), "/Size", v));
  EXPECT_EQ(v, 4294967295u);
}

TEST(Lexer, ValueGetters) {
  std::string t = "/Type /Page /Parent 3 0 R";
  std::string w;
  // The name comes back without its leading slash.
  ASSERT_TRUE(GetStringValue(Bytes(t), L(t), "/Type", w));
  EXPECT_EQ(w, "Page");

  t = "/Size 12 /Root 1 0 R";
  std::string kv;
  ASSERT_EQ(GetKeyWithValue(Bytes(t), L(t), "/Size", kv), Fit::Ok);
  // The text kept runs from the key to the end of its value and stops before the space that
  // precedes the next key.
  EXPECT_EQ(kv, "/Size 12");
  ASSERT_EQ(GetKeyWithValue(Bytes(t), L(t), "/Root", kv), Fit::Ok);
  EXPECT_EQ(kv, "/Root 1 0 R");
  t = "/ID [<ab> <cd>]\n>>";
  ASSERT_EQ(GetKeyWithValue(Bytes(t), L(t), "/ID", kv), Fit::Ok);
  // An array value is kept up to its closing bracket, and the newline and >> after it are left
  // out.
  EXPECT_EQ(kv, "/ID [<ab> <cd>]");
  t = "/ID [<ab> <cd>";  // unterminated
  EXPECT_EQ(GetKeyWithValue(Bytes(t), L(t), "/ID", kv), Fit::NotFound);

  bool dict = false;
  t = "/Resources << /XObject << /Im5 5 0 R >> >>";
  // A value that opens with << sets the flag. An indirect reference still returns true but clears
  // the flag.
  ASSERT_TRUE(IsDictionary(Bytes(t), L(t), "Resources", dict));
  EXPECT_TRUE(dict);
  t = "/Resources 7 0 R";
  ASSERT_TRUE(IsDictionary(Bytes(t), L(t), "Resources", dict));
  EXPECT_FALSE(dict);

  t = "/Contents 5 0 R";
  EXPECT_TRUE(IsReference(Bytes(t), L(t), "/Contents"));
  t = "/Contents [5 0 R 6 0 R]";
  // An array of references also counts as a reference, but a lone number does not.
  EXPECT_TRUE(IsReference(Bytes(t), L(t), "/Contents"));
  t = "/Contents 5";
  EXPECT_FALSE(IsReference(Bytes(t), L(t), "/Contents"));
}

TEST(Lexer, NamesHexAndDelimited) {
  std::string name;
  std::string t = "/Name#20One";
  // The #20 escape decodes to a space, and the leading slash is kept.
  ASSERT_TRUE(ExtractName(Bytes(t), t.size() + 1, name));
  EXPECT_EQ(name, "/Name One");
  std::string longName = "/" + std::string(400, 'a');
  ASSERT_TRUE(ExtractName(Bytes(longName), longName.size() + 1, name));
  // A 400-character name is cut to at most 127 characters.
  EXPECT_LE(name.size(), 127u);

  t = "<FEFF0041>";
  auto bytes = HexTextToBytes(Bytes(t), t.size());
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0xFE, 0xFF, 0x00, 0x41}));
  t = "<ABC>";
  // A trailing odd digit is dropped: <ABC> gives only the byte AB.
  EXPECT_EQ(HexTextToBytes(Bytes(t), t.size()), (std::vector<std::uint8_t>{0xAB}));

  std::string c;
  t = " [1 2 1] ";
  // The content between the brackets is returned without them, and empty brackets are refused.
  ASSERT_TRUE(ExtractDelimited(Bytes(t), t.size(), '[', c));
  EXPECT_EQ(c, "1 2 1");
  t = "[]";
  EXPECT_FALSE(ExtractDelimited(Bytes(t), t.size(), '[', c));

  const std::uint8_t hay[] = {'a', 'b', 'c'};
  const std::uint8_t longer[] = {'a', 'b', 'c', 'd'};
  // -1 means the needle is longer than the haystack and -2 means a null needle. Otherwise the
  // result is the offset, so "bc" is found at 1.
  EXPECT_EQ(FindBytes(hay, 3, longer, 4), -1);
  EXPECT_EQ(FindBytes(hay, 3, nullptr, 1), -2);
  EXPECT_EQ(FindBytes(hay, 3, longer + 1, 2), 1);
}
