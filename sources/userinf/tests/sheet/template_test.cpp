// File-name templates: the grammar's codes, parsing and rebuilding, samples, and the Bates
// number text.
#include <gtest/gtest.h>

#include <string>

#include <win/windows.h>
#include <winlayer/state_root_test.h>

#include "sheet/bates_formats.h"
#include "sheet/file_name_template.h"

namespace {

struct ValidateCase {
  const char16_t* text;
  int code;
  const char* why;
};

class ValidateTable : public ::testing::TestWithParam<ValidateCase> {};

// Each case passes only when Validate returns exactly its code, which is 0 for an accepted
// template and otherwise the code of the first check the text fails; the case's reason is printed
// on failure.
TEST_P(ValidateTable, GivesTheFirstFailingCheck) {
  const ValidateCase& c = GetParam();
  EXPECT_EQ(FileNameTemplate::Validate(c.text), c.code) << c.why;
}

// These strings sit at namespace scope because each ValidateCase keeps only the c_str() pointer,
// which must stay valid for as long as the parameterised tests run.
const std::u16string kLong260(260, u'a');
const std::u16string kLongSeparator = u"<<DOCNAME>>" + std::u16string(65, u's') + u"<<NONE>>.pdf";
// A 64-character separator is accepted while kLongSeparator, one character longer, fails with 137,
// so together they pin the separator limit.
const std::u16string kSeparator64 = u"<<DOCNAME>>" + std::u16string(64, u's') + u"<<NONE>>.pdf";

INSTANTIATE_TEST_SUITE_P(
    Codes, ValidateTable,
    ::testing::Values(
        ValidateCase{u"<<DOCNAME>><<NONE>>.<<ORIGINAL>>", 0, "the default template"},
        ValidateCase{u"ab<<DATE>>_<<COUNTER>>.<<ORIGINAL>>", 0, "prefix, date, separator, counter"},
        ValidateCase{u"<<DOCNAME>><<NONE>>.", 0, "an empty extension"},
        ValidateCase{u"<<DOCNAME>><<PAGENUM>>.tif", 0, "a literal extension"},
        ValidateCase{u"x<<NONE>><<NONE>>.pdf", 0, "both NONE behind a prefix"},
        ValidateCase{kSeparator64.c_str(), 0, "a separator of 64 characters"},
        ValidateCase{kLong260.c_str(), 120, "260 characters"},
        ValidateCase{u"<<A>>.pd", 121, "8 characters"},
        ValidateCase{u"<<DATE>>x<<TIME<<x>>.pdf", 126, "a << inside an open token"},
        ValidateCase{u"<<DOCNAME>><NONE>>.pdf", 126, "a single <"},
        ValidateCase{u"<<DOCNAME>><<NONE>.pdf", 126, "a single >"},
        ValidateCase{u"<<DOCNAME>>.<<ORIGINAL>>", 124, "one token before the last ."},
        ValidateCase{u"<<DOCNAME>><<NONE>><<DATE>>.pdf", 125, "three tokens before the last ."},
        ValidateCase{u"<<DOCNAME>>abcdef", 123, "one token and no ."},
        ValidateCase{u"<<DOCNAME>><<NONE>>.<<DATE>><<TIME>>", 122, "four tokens"},
        ValidateCase{u"<<DOCNAME>><<NONE>>", 127, "two tokens and no ."},
        ValidateCase{u"<<DOCNAME>><<NONE>>.abcde", 128, "a literal extension of 5"},
        ValidateCase{u"<<DOCNAME>><<NONE>>.<<DATE>>", 128, "another token as the extension"},
        ValidateCase{u"<<DOCNAME>><<NONE>>.a*b", 129, "an invalid character in the extension"},
        ValidateCase{u"<<DOCNAME>><<NONE>>x.y>>.a.b", 126, "a >> without an open token"},
        ValidateCase{u"abcde<<DOCNAME>><<NONE>>.pdf", 131, "a prefix of 5"},
        ValidateCase{u"a|b<<DOCNAME>><<NONE>>.pdf", 132, "an invalid character in the prefix"},
        ValidateCase{u"<<>><<NONE>>.pdf", 133, "an empty first token"},
        ValidateCase{u"<<ORIGINAL>><<NONE>>.pdf", 134, "ORIGINAL is not a first token"},
        ValidateCase{u"<<DOCNAME>><<>>.pdf", 135, "an empty second token"},
        ValidateCase{u"<<DOCNAME>><<NOPE>>.pdf", 136, "an unknown second token"},
        ValidateCase{kLongSeparator.c_str(), 137, "a separator of 65"},
        ValidateCase{u"<<DOCNAME>>a:b<<NONE>>.pdf", 138, "an invalid character in the separator"},
        ValidateCase{u"<<NONE>><<NONE>>.pdf", 139, "both tokens NONE without prefix or separator"}));

// Parsing splits the text into prefix, first token, separator, second token and extension. With
// <<ORIGINAL>> the extension comes from SetOriginalExtension and customExtension stays 0. A
// literal extension such as tif sets it to 1. Rebuilding from the parts must give back the same
// text.
TEST(FileNameTemplate, ParsesAndRebuildsItsParts) {
  FileNameTemplate t;
  t.SetOriginalExtension(u"pdf");
  t.SetTemplate(u"ab<<DATE>>_<<COUNTER>>.<<ORIGINAL>>");
  t.ParseTemplate();
  EXPECT_EQ(std::u16string(t.prefix), u"ab");
  EXPECT_EQ(t.firstToken, FileNameTemplate::kDate);
  EXPECT_EQ(std::u16string(t.separator), u"_");
  EXPECT_EQ(t.secondToken, FileNameTemplate::kCounter);
  EXPECT_EQ(t.customExtension, 0);
  EXPECT_EQ(std::u16string(t.extension), u"pdf");
  WCHAR rebuilt[260] = {};
  t.RebuildTemplate(rebuilt, 260);
  EXPECT_EQ(std::u16string(rebuilt), u"ab<<DATE>>_<<COUNTER>>.<<ORIGINAL>>");

  t.SetTemplate(u"<<DOCNAME>><<PAGENUM>>.tif");
  t.ParseTemplate();
  EXPECT_EQ(t.customExtension, 1);
  EXPECT_EQ(std::u16string(t.extension), u"tif");
}

// A template that fails validation is replaced by the default template. SetDefaultTemplate changes
// that fallback, and empty text falls back too, so the first token becomes kUserName.
TEST(FileNameTemplate, AnInvalidTemplateFallsBack) {
  FileNameTemplate t;
  t.SetTemplate(u"<<NOPE>>");
  t.ParseTemplate();
  EXPECT_EQ(std::u16string(t.templateText), u"<<DOCNAME>><<NONE>>.<<ORIGINAL>>");
  t.SetDefaultTemplate(u"<<USERNAME>><<NONE>>.<<ORIGINAL>>");
  t.SetTemplate(u"");
  t.ParseTemplate();
  EXPECT_EQ(t.firstToken, FileNameTemplate::kUserName);
}

// Default construction seeds prefix "AAA" and counter 1, while kZeroFilled leaves both zero.
// SetCounter keeps only seven digits, so 12345678 becomes 2345678, matching the seven-digit
// counter in the samples.
TEST(FileNameTemplate, ConstructionAndTheContextsZeroFill) {
  FileNameTemplate built;
  EXPECT_EQ(std::u16string(built.prefix), u"AAA");
  EXPECT_EQ(built.counter, 1u);
  FileNameTemplate zero{FileNameTemplate::kZeroFilled};
  EXPECT_EQ(zero.prefix[0], 0);
  EXPECT_EQ(zero.counter, 0u);
  built.SetCounter(12345678);
  EXPECT_EQ(built.counter, 2345678u);
}

// The source and target are the same buffer, so the replacement works in place. The return value
// is the number of characters replaced. With FALSE the dot is kept and two are replaced; with TRUE
// the remaining dot is the one replacement.
TEST(FileNameTemplate, ReplacesInvalidCharactersInPlace) {
  WCHAR text[32] = u"a/b:c.d";
  EXPECT_EQ(FileNameTemplate::ReplaceInvalidCharacters(text, text, 32, FALSE), 2);
  EXPECT_EQ(std::u16string(text), u"a-b-c.d");
  EXPECT_EQ(FileNameTemplate::ReplaceInvalidCharacters(text, text, 32, TRUE), 1);
  EXPECT_EQ(std::u16string(text), u"a-b-c-d");
}

class SampleTest : public winlayer::testing::StateRootTest {};

// Parses and then builds the sample into a 1024-character buffer, returning a copy so that each
// call starts from a fresh buffer.
std::u16string Sample(FileNameTemplate& t, const char16_t* text) {
  t.SetTemplate(text);
  t.ParseTemplate();
  WCHAR out[1024] = {};
  t.BuildSampleFileName(out, 1024);
  return out;
}

// Formats today with the user's short-date pattern and turns / and : into -, so the expected name
// follows the machine's locale rather than a fixed date.
std::u16string Today() {
  WCHAR format[65] = {};
  WCHAR date[65] = {};
  GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, format, 65);
  GetDateFormatW(LOCALE_USER_DEFAULT, 0, nullptr, format, date, 65);
  std::u16string d(date);
  for (auto& c : d)
    if (c == u'/' || c == u':') c = u'-';
  return d;
}

// The sample document name is "DocumentName". An empty extension drops the dot as well, a zero
// counter prints as 0000000, and the page number is padded to four digits.
TEST_F(SampleTest, SamplesOfTheTokens) {
  FileNameTemplate t{FileNameTemplate::kZeroFilled};
  t.SetOriginalExtension(u"pdf");
  t.SetPageNumber(1);
  EXPECT_EQ(Sample(t, u"<<DOCNAME>><<NONE>>.<<ORIGINAL>>"), u"DocumentName.pdf");
  EXPECT_EQ(Sample(t, u"<<DOCNAME>><<NONE>>."), u"DocumentName");
  t.SetCounter(0);
  const std::u16string dated = Sample(t, u"ab<<DATE>>_<<COUNTER>>.<<ORIGINAL>>");
  EXPECT_EQ(dated, u"ab" + Today() + u"_0000000.pdf");
  EXPECT_EQ(dated.find(u'/'), std::u16string::npos);
  // The page number shows from page 2 on, or on page 1 with the data file's switch.
  EXPECT_EQ(Sample(t, u"<<DOCNAME>><<PAGENUM>>.pdf"), u"DocumentName.pdf");
  t.pageNumberOnFirstPage = 1;
  EXPECT_EQ(Sample(t, u"<<DOCNAME>><<PAGENUM>>.pdf"), u"DocumentName0001.pdf");
  // Without Bates text the sample shows the number 1. Once SetBatesText is called, that text is
  // used as given.
  EXPECT_EQ(Sample(t, u"<<BATES>><<NONE>>.pdf"), u"1.pdf");
  t.SetBatesText(u"000042");
  EXPECT_EQ(Sample(t, u"<<BATES>><<NONE>>.pdf"), u"000042.pdf");
}

struct BatesCase {
  int length;
  char16_t padding;
  int startWith;
  int resetAtEvery;
  int resetNumber;
  int increasePerDocument;
  int page;
  int document;
  const char16_t* expected;
};

// Traced examples: start 10 on page 3 gives 12, which is padded with x to length 4 as xx12. With
// per-document numbering off, document 3 also adds two, giving 12. With it on, the number stays
// 10. Resetting at every printing prints ResetNumber, here 500. A length of 0 or a padding
// character of 0 means no padding, and digits longer than the length are not cut.
TEST(FormatBatesNumber, Table) {
  const BatesCase cases[] = {
      {6, u'0', 42, 0, 1, 0, 1, 1, u"000042"},
      {0, u'0', 42, 0, 1, 0, 1, 1, u"42"},
      {6, 0, 42, 0, 1, 0, 1, 1, u"42"},         // no padding character, no padding
      {2, u'0', 1234, 0, 1, 0, 1, 1, u"1234"},  // digits longer than the length
      {4, u'x', 10, 0, 1, 0, 3, 1, u"xx12"},    // page 3
      {0, 0, 10, 0, 1, 0, 1, 3, u"12"},         // document 3 adds when not per document
      {0, 0, 10, 0, 1, 1, 1, 3, u"10"},         // one number per document
      {0, 0, 10, 1, 500, 0, 1, 1, u"500"},      // reset at every printing
  };
  for (const BatesCase& c : cases) {
    // A fresh default format for each case keeps settings from one row out of the next. Only the
    // fields under test are overwritten.
    BatesFormat f = MakeDefaultBatesFormat(u"x");
    f.NumberLength = static_cast<BYTE>(c.length);
    f.PaddingCharacter = c.padding;
    f.StartWith = c.startWith;
    f.ResetAtEveryPrinting = c.resetAtEvery;
    f.ResetNumber = c.resetNumber;
    f.IncreaseOnEachDocument = c.increasePerDocument;
    WCHAR out[64] = {};
    FormatBatesNumber(&f, c.page, c.document, out, 64);
    EXPECT_EQ(std::u16string(out), c.expected) << c.startWith << " page " << c.page;
  }
}

}  // namespace
