// The setting accessors: each family's defaults, ranges and refusals as tables over every
// accessor, and the settings whose rules go beyond their kind.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include <settings/devmode.h>
#include <settings/passwords.h>
#include <settings/registry_settings.h>
#include <winlayer/state_root_test.h>

#include "../registry_probe.h"
#include "../accessor_cases.h"
#include "../test_record.h"
#include "accessors/family.h"
#include "accessors/setting_rows.h"
#include "store/store_internal.h"

namespace {

using namespace qvtest;
using qvsettings::kAnyValue;
using qvsettings::kNonNegative;
using qvsettings::SwitchRule;
using enum qvsettings::SwitchRule;

// Every accessor of a kind, reached through its own named functions.
struct NumberCase {
  const char* name;
  BOOL (*get)(const QuorvaneDEVMODE*, int*);
  BOOL (*set)(const QuorvaneDEVMODE*, int);
  const WCHAR* section;
  const WCHAR* value;
  int defaultValue;
  DWORD lowest;
  DWORD highest;
};
struct DwordOutCase {
  const char* name;
  BOOL (*get)(const QuorvaneDEVMODE*, int*);
  BOOL (*set)(const QuorvaneDEVMODE*, int);
  const WCHAR* section;
  const WCHAR* value;
  int defaultValue;
  DWORD lowest;
  DWORD highest;
};

#define NUMBER_CASE(N, S, V, D, LO, HI) {#N, &REG_Get##N, &REG_Set##N, S, V, D, LO, HI},
#define DWORD_OUT_CASE(N, S, V, D, LO, HI) {#N, &REG_Get##N, &REG_Set##N, S, V, D, LO, HI},

const TextCase kTexts[] = {QV_TEXT_SETTINGS(TEXT_CASE)};
const NumberCase kNumbers[] = {QV_NUMBER_SETTINGS(NUMBER_CASE)};
const SwitchCase kSwitches[] = {QV_SWITCH_SETTINGS(SWITCH_CASE)};
const DwordCase kDwords[] = {QV_DWORD_SETTINGS(DWORD_CASE)};
const DwordOutCase kDwordOuts[] = {QV_DWORD_OUT_SETTINGS(DWORD_OUT_CASE)};

const std::u16string kPrinterKey = kMaker + u"\\Acc PDF";

std::u16string SectionPath(const WCHAR* section) {
  return kMaker + u"\\" + qvsettings::FormatOne(section, u"Acc PDF");
}

class AccessorTest : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    qvsettings::ResetProcessStateForTesting();
  }
  std::optional<StoredValue> Stored(const WCHAR* section, const WCHAR* value) {
    return ReadStored(HKEY_CURRENT_USER, SectionPath(section), value);
  }
  TestRecord record_{u"Acc PDF"};
};

// ---- Numbers ----

TEST_F(AccessorTest, NumbersGiveTheirDefaultsWhenMissing) {
  for (const auto& c : kNumbers) {
    int value = 12345;
    EXPECT_TRUE(c.get(record_, &value)) << c.name;
    EXPECT_EQ(value, c.defaultValue) << c.name;
    value = 12345;
    EXPECT_TRUE(c.get(nullptr, &value)) << c.name;
    EXPECT_EQ(value, c.defaultValue) << c.name;
    EXPECT_FALSE(c.set(nullptr, c.defaultValue)) << c.name;
  }
}

TEST_F(AccessorTest, NumbersAcceptTheirRangeAndRefuseBeyondIt) {
  for (const auto& c : kNumbers) {
    const int lowest = static_cast<int>(c.lowest);
    const int highest = static_cast<int>(c.highest);
    ASSERT_TRUE(c.set(record_, lowest)) << c.name;
    ASSERT_TRUE(c.set(record_, highest)) << c.name;
    auto stored = Stored(c.section, c.value);
    ASSERT_TRUE(stored) << c.name;
    EXPECT_EQ(stored->type, REG_SZ) << c.name;
    EXPECT_EQ(stored->Text(), qvsettings::FormatDecimal(highest)) << c.name;
    int value = 0;
    c.get(record_, &value);
    EXPECT_EQ(value, highest) << c.name;

    std::vector<std::int64_t> refused;
    if (c.lowest > 0) refused.push_back(std::int64_t(c.lowest) - 1);
    if (c.highest != kAnyValue) refused.push_back(std::int64_t(c.highest) + 1);
    if (c.highest != kAnyValue) refused.push_back(-1);  // unsigned: above every range
    for (std::int64_t r : refused) {
      EXPECT_FALSE(c.set(record_, static_cast<int>(r))) << c.name << " " << r;
      c.get(record_, &value);
      EXPECT_EQ(value, highest) << c.name << " left unchanged by " << r;
    }
  }
}

TEST_F(AccessorTest, EveryNumberTextWrittenReadsBack) {
  // Values whose texts are longer than 8 characters used to read back as the default.
  for (const auto& c : kNumbers) {
    if (c.highest != kAnyValue) continue;
    for (int v : {123456789, -12345678, INT_MIN, INT_MAX}) {
      ASSERT_TRUE(c.set(record_, v)) << c.name;
      int value = 0;
      c.get(record_, &value);
      EXPECT_EQ(value, v) << c.name;
    }
  }
}

TEST_F(AccessorTest, NumberTextsAsStoredByOthers) {
  const NumberCase& c = kNumbers[0];  // "Rotation", default 0
  struct Case {
    std::u16string text;
    int value;
  } cases[] = {{u"abc", 0}, {u" 2", 2}, {u"3rd", 3}, {u"-1", -1}, {u"", 0}};
  for (const auto& tc : cases) {
    ASSERT_TRUE(PutText(HKEY_CURRENT_USER, SectionPath(c.section), c.value, tc.text));
    int value = 99;
    c.get(record_, &value);
    EXPECT_EQ(value, tc.value);
  }
  int value = 0;
  ASSERT_TRUE(REG_SetPdfStreamCompression(record_, 0));
  ASSERT_TRUE(PutText(HKEY_CURRENT_USER, SectionPath(QV_SEC_PDF), u"Stream Compression",
                      u"123456789012"));  // longer than any number text
  REG_GetPdfStreamCompression(record_, &value);
  EXPECT_EQ(value, 105);
  ASSERT_TRUE(PutDword(HKEY_CURRENT_USER, SectionPath(QV_SEC_PDF), u"Stream Compression", 3));
  REG_GetPdfStreamCompression(record_, &value);
  EXPECT_NE(value, 3);  // a DWORD is read as the raw bytes of a text, never as a number
  EXPECT_FALSE(REG_GetPdfStreamCompression(record_, nullptr));
}

TEST_F(AccessorTest, NamedRangeCases) {
  struct Case {
    BOOL (*set)(const QuorvaneDEVMODE*, int);
    int value;
    BOOL accepted;
  } cases[] = {
      {&REG_SetPdfJpegQuality, 0, FALSE},          {&REG_SetPdfJpegQuality, 101, FALSE},
      {&REG_SetPdfJpegQuality, 1, TRUE},           {&REG_SetPdfJpegQuality, 100, TRUE},
      {&REG_SetPdfResamplingRate, 0, FALSE},       {&REG_SetPdfResamplingRate, 201, FALSE},
      {&REG_SetPdfColorImageCompression, 208, FALSE}, {&REG_SetPdfColorImageCompression, 207, TRUE},
      {&REG_SetPdfMonoImageCompression, 308, TRUE}, {&REG_SetPdfMonoImageCompression, 309, FALSE},
      {&REG_SetPdfStreamCompression, 107, FALSE},  {&REG_SetPageRotation, 4, FALSE},
      {&REG_SetPageRotation, -1, FALSE},           {&REG_SetPageRotation, 3, TRUE},
      {&REG_SetPdfForceEmbedFontCount, -1, FALSE}, {&REG_SetPdfForceEmbedFontCount, 0, TRUE},
      {&REG_SetPdfaOpenPageLayout, 7, FALSE},      {&REG_SetHtmlCssSettings, -5, TRUE},
  };
  for (const auto& c : cases) EXPECT_EQ(c.set(record_, c.value), c.accepted) << c.value;
  EXPECT_EQ(Stored(QV_SEC_PAGE, u"Rotation")->Text(), u"3");
  EXPECT_EQ(Stored(QV_SEC_PDF_FORCE, u"Font count")->Text(), u"0");
}

// ---- Texts ----

TEST_F(AccessorTest, TextsRefuseBeyondTheirLimitsAndStoreNoTerminator) {
  for (const auto& c : kTexts) {
    DWORD size = 100;
    WCHAR buffer[50];
    EXPECT_FALSE(c.get(record_, buffer, &size)) << c.name;  // missing
    EXPECT_FALSE(c.set(record_, nullptr)) << c.name;
    EXPECT_FALSE(c.set(nullptr, u"x")) << c.name;
    const std::size_t longest = c.limit ? c.limit : 9000;
    std::u16string text(longest, u'q');
    ASSERT_TRUE(c.set(record_, text.c_str())) << c.name;
    auto stored = Stored(c.section, c.value);
    ASSERT_TRUE(stored) << c.name;
    EXPECT_EQ(stored->type, REG_SZ);
    EXPECT_EQ(stored->data.size(), (longest + 1) * 2) << c.name;  // with the terminator the registry adds
    if (c.limit) {
      std::u16string over(c.limit + 1, u'r');
      EXPECT_FALSE(c.set(record_, over.c_str())) << c.name;
      EXPECT_EQ(Stored(c.section, c.value)->data.size(), (longest + 1) * 2) << c.name;
    }
  }
}

TEST_F(AccessorTest, TextGetterAlwaysTerminates) {
  ASSERT_TRUE(REG_SetPageSelectedPages(record_, u"1-4"));  // 6 bytes stored
  struct Case {
    bool withBuffer;
    DWORD size;
    BOOL result;
    DWORD sizeAfter;
  } cases[] = {
      {false, 0, FALSE, 8},  // size query: text and terminator
      {true, 6, FALSE, 8},   // the text alone would fill the buffer: no room to terminate
      {true, 7, FALSE, 8},
      {false, 8, FALSE, 8},
      {true, 8, TRUE, 6},    // bytes of the text read
  };
  for (const auto& c : cases) {
    WCHAR buffer[8];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    DWORD size = c.size;
    EXPECT_EQ(REG_GetPageSelectedPages(record_, c.withBuffer ? buffer : nullptr, &size), c.result);
    EXPECT_EQ(size, c.sizeAfter);
    if (c.result) {
      EXPECT_EQ(std::u16string(buffer), u"1-4");
    }
    EXPECT_EQ(buffer[4], u'#');  // nothing beyond the given size
  }
  DWORD size = 8;
  EXPECT_FALSE(REG_GetPageSelectedPages(nullptr, nullptr, &size));
  EXPECT_FALSE(REG_GetPageSelectedPages(record_, nullptr, nullptr));
}

TEST_F(AccessorTest, NamedTextLimits) {
  EXPECT_TRUE(REG_SetPdfDocumentTitle(record_, std::u16string(255, u't').c_str()));
  EXPECT_FALSE(REG_SetPdfDocumentTitle(record_, std::u16string(256, u't').c_str()));
  EXPECT_TRUE(REG_SetPdfDocumentKeywords(record_, std::u16string(515, u'k').c_str()));
  EXPECT_FALSE(REG_SetPdfDocumentKeywords(record_, std::u16string(516, u'k').c_str()));
  EXPECT_TRUE(REG_SetFileGenIniFileName(record_, std::u16string(259, u'i').c_str()));
  EXPECT_FALSE(REG_SetFileGenIniFileName(record_, std::u16string(260, u'i').c_str()));
  EXPECT_TRUE(REG_SetStartAppCustomParameter(record_, std::u16string(8192, u'p').c_str()));
  EXPECT_FALSE(REG_SetStartAppCustomParameter(record_, std::u16string(8193, u'p').c_str()));
}

// ---- Switches ----

TEST_F(AccessorTest, SwitchesWriteYesOrNoByTheirRule) {
  for (const auto& c : kSwitches) {
    EXPECT_FALSE(c.get(record_)) << c.name;  // missing
    for (BOOL flag : {0, 1, 2, -1}) {
      ASSERT_TRUE(c.set(record_, flag)) << c.name;
      bool yes = c.rule == YesForOne ? flag == 1 : flag != 0;
      EXPECT_EQ(Stored(c.section, c.value)->Text(), yes ? u"Yes" : u"No") << c.name << flag;
      EXPECT_EQ(c.get(record_), yes ? TRUE : FALSE) << c.name << flag;
    }
    EXPECT_FALSE(c.set(nullptr, 1));
    EXPECT_FALSE(c.get(nullptr));
  }
}

TEST_F(AccessorTest, SwitchesReadYesInAnyCaseOnly) {
  const SwitchCase& c = kSwitches[0];
  struct Case {
    std::u16string text;
    BOOL on;
  } cases[] = {{u"YES", TRUE}, {u"yes", TRUE}, {u"yEs", TRUE}, {u"Y", FALSE},
               {u"1", FALSE},  {u"true", FALSE}, {u"yes ", FALSE}, {u"No", FALSE}};
  for (const auto& tc : cases) {
    PutText(HKEY_CURRENT_USER, SectionPath(c.section), c.value, tc.text);
    EXPECT_EQ(c.get(record_), tc.on);
  }
}

// ---- DWORDs ----

TEST_F(AccessorTest, DwordsDefaultsRangesAndBooleans) {
  for (const auto& c : kDwords) {
    EXPECT_EQ(c.get(record_), c.defaultValue) << c.name;
    EXPECT_EQ(c.get(nullptr), c.defaultValue) << c.name;
    EXPECT_FALSE(c.set(nullptr, 0)) << c.name;
    if (c.boolean) {
      ASSERT_TRUE(c.set(record_, 7)) << c.name;
      EXPECT_EQ(Stored(c.section, c.value)->Dword(), 1u) << c.name;
      PutDword(HKEY_CURRENT_USER, SectionPath(c.section), c.value, 9);
      EXPECT_EQ(c.get(record_), 1u) << c.name;
      continue;
    }
    ASSERT_TRUE(c.set(record_, c.highest)) << c.name;
    auto stored = Stored(c.section, c.value);
    EXPECT_EQ(stored->type, REG_DWORD) << c.name;
    EXPECT_EQ(stored->Dword(), c.highest) << c.name;
    EXPECT_EQ(c.get(record_), c.highest) << c.name;
    if (c.highest != kAnyValue) {
      EXPECT_FALSE(c.set(record_, c.highest + 1)) << c.name;
      EXPECT_EQ(c.get(record_), c.highest) << c.name;
    }
  }
  // A text where a DWORD belongs reads as missing.
  PutText(HKEY_CURRENT_USER, SectionPath(QV_SEC_PAGE), u"Antialiasing", u"2");
  EXPECT_EQ(REG_GetPageAntialiasing(record_), 4u);
}

TEST_F(AccessorTest, DwordOutParametersOfRedirectPrinting) {
  for (const auto& c : kDwordOuts) {
    int value = -77;
    EXPECT_TRUE(c.get(record_, &value)) << c.name;
    EXPECT_EQ(value, c.defaultValue) << c.name;
    ASSERT_TRUE(c.set(record_, static_cast<int>(c.highest))) << c.name;
    EXPECT_EQ(Stored(c.section, c.value)->type, REG_DWORD);
    c.get(record_, &value);
    EXPECT_EQ(value, static_cast<int>(c.highest)) << c.name;
    EXPECT_FALSE(c.set(record_, -1)) << c.name;
    if (c.highest != kNonNegative) {
      EXPECT_FALSE(c.set(record_, static_cast<int>(c.highest) + 1)) << c.name;
    }
    if (c.lowest > 0) {
      EXPECT_FALSE(c.set(record_, static_cast<int>(c.lowest) - 1)) << c.name;
    }
  }
  EXPECT_TRUE(REG_SetRedirectNumberOfCopies(record_, 999));
  EXPECT_FALSE(REG_SetRedirectNumberOfCopies(record_, 0));
  EXPECT_FALSE(REG_SetRedirectNumberOfCopies(record_, 1000));
  EXPECT_TRUE(REG_SetRedirectPrinterCount(record_, 0));
}

// ---- Lists and the redirect printer list ----

TEST_F(AccessorTest, ListEntriesAreNamedByIndexPlusOne) {
  ASSERT_TRUE(REG_SetPdfForceEmbedFont(record_, u"Arial", 0));
  EXPECT_EQ(Stored(QV_SEC_PDF_FORCE, u"Font 1")->Text(), u"Arial");
  EXPECT_FALSE(REG_SetPdfForceEmbedFont(record_, u"Arial", -1));
  EXPECT_FALSE(REG_SetHtmlForbidEmbedFont(record_, nullptr, 0));
  ASSERT_TRUE(REG_SetHtmlForbidEmbedFont(record_, u"Symbol", 9));
  WCHAR buffer[16];
  DWORD size = sizeof buffer;
  ASSERT_TRUE(REG_GetHtmlForbidEmbedFont(record_, buffer, &size, 9));
  EXPECT_EQ(std::u16string(buffer), u"Symbol");
  size = sizeof buffer;
  EXPECT_FALSE(REG_GetPdfForbidEmbedFont(record_, buffer, &size, 0));
  size = sizeof buffer;
  EXPECT_FALSE(REG_GetPdfForceEmbedFont(record_, buffer, &size, INT_MAX));  // any index asked
}

TEST_F(AccessorTest, RedirectPrinterDefaultEntry) {
  ASSERT_TRUE(REG_SetRedirectPrinter(record_, u"use the USER default printer", 0));
  EXPECT_EQ(Stored(QV_SEC_REDIRECT, u"Printer 1")->Text(), u"<<DEFAULT>>");
  ASSERT_TRUE(REG_SetRedirectPrinter(record_, u"\\\\srv\\Laser", 1));
  EXPECT_EQ(Stored(QV_SEC_REDIRECT, u"Printer 2")->Text(), u"\\\\srv\\Laser");
  WCHAR buffer[32];
  DWORD size = sizeof buffer;
  ASSERT_TRUE(REG_GetRedirectPrinter(record_, buffer, &size, 0));
  EXPECT_EQ(std::u16string(buffer), u"<<DEFAULT>>");
  EXPECT_FALSE(REG_SetRedirectPrinter(record_, u"x", -1));
  EXPECT_FALSE(REG_SetRedirectPrinter(record_, nullptr, 0));
}

// ---- PDF passwords ----

TEST_F(AccessorTest, PdfPasswordsRoundTripAndRefuseWhatTheFormCannotCarry) {
  const std::u16string thirtyTwo = u"0123456789abcdefghijklmnopqrst\u00E9\u4E2D";
  ASSERT_EQ(thirtyTwo.size(), 32u);
  ASSERT_TRUE(REG_SetPdfDocumentUserPassword(record_, thirtyTwo.c_str()));
  auto stored = Stored(QV_SEC_PDF, u"Document User Password");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->Text().size(), 32u);
  EXPECT_NE(stored->Text(), thirtyTwo);
  WCHAR buffer[40];
  DWORD size = sizeof buffer;
  ASSERT_TRUE(REG_GetPdfDocumentUserPassword(record_, buffer, &size));
  EXPECT_EQ(std::u16string(buffer), thirtyTwo);

  EXPECT_FALSE(REG_SetPdfDocumentUserPassword(record_, (thirtyTwo + u"x").c_str()));
  EXPECT_FALSE(REG_SetPdfDocumentOwnerPassword(record_, nullptr));
  const WCHAR withKey[] = {u'a', static_cast<WCHAR>(kDefaultPdfPasswordKey), u'b', 0};
  EXPECT_FALSE(REG_SetPdfDocumentOwnerPassword(record_, withKey));
  EXPECT_FALSE(Stored(QV_SEC_PDF, u"Document Owner Password"));

  ASSERT_TRUE(REG_SetPdfDocumentOwnerPassword(record_, u""));
  EXPECT_EQ(Stored(QV_SEC_PDF, u"Document Owner Password")->data.size(), 0u);
}

TEST_F(AccessorTest, PasswordKeysAreMachineSettings) {
  EXPECT_EQ(GetPdfPasswordKey(), kDefaultPdfPasswordKey);
  EXPECT_EQ(GetStoredPasswordKey(), kDefaultStoredPasswordKey);
  ASSERT_TRUE(PutDword(HKEY_LOCAL_MACHINE, kMaker, u"PDF Password Key", 0x21));
  ASSERT_TRUE(PutDword(HKEY_LOCAL_MACHINE, kMaker, u"Stored Password Key", 0x300));
  EXPECT_EQ(GetPdfPasswordKey(), 0x21);
  EXPECT_EQ(GetStoredPasswordKey(), kDefaultStoredPasswordKey);  // not a byte: built-in key
  PutDword(HKEY_LOCAL_MACHINE, kMaker, u"Stored Password Key", 0);
  EXPECT_EQ(GetStoredPasswordKey(), kDefaultStoredPasswordKey);  // 0 would be the clear text

  ASSERT_TRUE(REG_SetPdfDocumentUserPassword(record_, u"abc"));
  const std::u16string expected{u'a' ^ 0x21, u'b' ^ 0x21, u'c' ^ 0x21};
  EXPECT_EQ(Stored(QV_SEC_PDF, u"Document User Password")->Text(), expected);
  EXPECT_FALSE(REG_SetPdfDocumentUserPassword(record_, u"a!"));  // '!' is the key now

  WCHAR encoded[16] = {};
  ASSERT_TRUE(EncodeStoredPassword(u"pw", encoded, 16));
  WCHAR decoded[8];
  ASSERT_TRUE(DecodeStoredPassword(encoded, decoded, sizeof decoded));
  EXPECT_EQ(std::u16string(decoded), u"pw");
}

// ---- Messaging ----

TEST_F(AccessorTest, MessagingInterfaceIdGoesToTheRecordAndTheRegistry) {
  int id = -1;
  ASSERT_TRUE(REG_GetMessagingInterfaceId(record_, &id));
  EXPECT_EQ(id, 0);
  EXPECT_FALSE(REG_GetMessagingInterfaceId(nullptr, &id));
  EXPECT_FALSE(REG_GetMessagingInterfaceId(record_, nullptr));
  ASSERT_TRUE(REG_SetMessagingInterfaceId(record_, 42));
  EXPECT_EQ(record_.SessionId(), 42u);
  EXPECT_EQ(Stored(QV_SEC_MESSAGING, u"Messaging Interface ID")->Dword(), 42u);
  REG_GetMessagingInterfaceId(record_, &id);
  EXPECT_EQ(id, 42);
  EXPECT_FALSE(REG_SetMessagingInterfaceId(nullptr, 1));
}

// ---- Page ----

TEST_F(AccessorTest, TrimAndCropFourAtOnce) {
  int l = 9, r = 9, t = 9, b = 9;
  ASSERT_TRUE(REG_GetPageTrimWhitespace(record_, &l, &r, &t, &b));
  EXPECT_EQ(l + r + t + b, 0);
  ASSERT_TRUE(REG_SetPageTrimWhitespace(record_, 5, 0, 1, -3));
  EXPECT_EQ(Stored(QV_SEC_PAGE, u"Trim Whitespace Left")->Dword(), 1u);
  ASSERT_TRUE(REG_GetPageTrimWhitespace(record_, &l, nullptr, &t, &b));
  EXPECT_EQ(l, 1);
  EXPECT_EQ(t, 1);
  EXPECT_EQ(b, 1);
  EXPECT_FALSE(REG_GetPageTrimWhitespace(nullptr, &l, &r, &t, &b));
  EXPECT_FALSE(REG_SetPageTrimWhitespace(nullptr, 1, 1, 1, 1));

  ASSERT_TRUE(REG_SetPageCropMargins(record_, 10, 20, 30, 40));
  EXPECT_EQ(Stored(QV_SEC_PAGE, u"Crop Bottom")->Dword(), 40u);
  ASSERT_TRUE(REG_GetPageCropMargins(record_, &l, &r, &t, &b));
  EXPECT_EQ(l, 10);
  EXPECT_EQ(r, 20);
  EXPECT_EQ(t, 30);
  EXPECT_EQ(b, 40);
}

// ---- Watermark ----

TEST_F(AccessorTest, WatermarkBrightnessAndPosition) {
  for (BOOL portrait : {TRUE, FALSE}) {
    EXPECT_EQ(REG_GetWatermarkFirstImageBrightness(record_, portrait), 40u);
    EXPECT_EQ(REG_GetWatermarkFirstImageBrightness(nullptr, portrait), 0u);
    EXPECT_EQ(REG_GetWatermarkFirstImagePosition(record_, portrait), 4u);
    EXPECT_EQ(REG_GetWatermarkFirstImagePosition(nullptr, portrait), 0u);
  }
  PutDword(HKEY_CURRENT_USER, SectionPath(QV_SEC_WATERMARK), u"First Image Portrait Brightness", 150);
  EXPECT_EQ(REG_GetWatermarkFirstImageBrightness(record_, TRUE), 40u);
  PutDword(HKEY_CURRENT_USER, SectionPath(QV_SEC_WATERMARK), u"First Image Portrait Position", 3);
  EXPECT_EQ(REG_GetWatermarkFirstImagePosition(record_, TRUE), 4u);

  EXPECT_FALSE(REG_SetWatermarkFirstImageBrightness(record_, 101, FALSE));
  EXPECT_TRUE(REG_SetWatermarkFirstImageBrightness(record_, 100, FALSE));
  EXPECT_EQ(REG_GetWatermarkFirstImageBrightness(record_, FALSE), 100u);
  EXPECT_EQ(REG_GetWatermarkFirstImageBrightness(record_, TRUE), 40u);
  for (DWORD code : {1u, 2u, 4u, 8u, 16u, 32u, 64u, 128u, 272u, 320u, 528u, 576u}) {
    EXPECT_TRUE(REG_SetWatermarkFirstImagePosition(record_, code, FALSE)) << code;
    EXPECT_EQ(REG_GetWatermarkFirstImagePosition(record_, FALSE), code);
  }
  for (DWORD code : {0u, 3u, 256u, 577u}) {
    EXPECT_FALSE(REG_SetWatermarkFirstImagePosition(record_, code, FALSE)) << code;
  }
  EXPECT_EQ(Stored(QV_SEC_WATERMARK, u"First Image Landscape Position")->Dword(), 576u);
}

TEST_F(AccessorTest, WatermarkDirectoryAndFirstImage) {
  DWORD size = 0;
  EXPECT_TRUE(REG_GetWatermarkDirectory(record_, nullptr, &size));
  EXPECT_EQ(size, 520u);
  WCHAR buffer[300];
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  size = sizeof buffer;
  // No registry value and no data file: an empty text.
  EXPECT_TRUE(REG_GetWatermarkDirectory(record_, buffer, &size));
  EXPECT_EQ(buffer[0], 0);
  ASSERT_TRUE(REG_SetWatermarkDirectory(record_, u"C:\\Marks"));
  size = sizeof buffer;
  EXPECT_TRUE(REG_GetWatermarkDirectory(record_, buffer, &size));
  EXPECT_EQ(std::u16string(buffer), u"C:\\Marks");
  EXPECT_FALSE(REG_SetWatermarkDirectory(record_, std::u16string(260, u'd').c_str()));

  ASSERT_TRUE(REG_SetWatermarkFirstImage(record_, u"p.bmp", TRUE));
  ASSERT_TRUE(REG_SetWatermarkFirstImage(record_, u"land.bmp", FALSE));
  size = 10;  // "p.bmp" and its terminator need 12
  EXPECT_FALSE(REG_GetWatermarkFirstImage(record_, buffer, &size, TRUE));
  EXPECT_EQ(size, 12u);
  EXPECT_TRUE(REG_GetWatermarkFirstImage(record_, buffer, &size, TRUE));
  EXPECT_EQ(std::u16string(buffer), u"p.bmp");
  size = sizeof buffer;
  EXPECT_TRUE(REG_GetWatermarkFirstImage(record_, buffer, &size, FALSE));
  EXPECT_EQ(std::u16string(buffer), u"land.bmp");
  ASSERT_TRUE(REG_SetWatermarkFirstImage(record_, std::u16string(260, u'w').c_str(), TRUE));
  size = sizeof buffer;
  EXPECT_FALSE(REG_GetWatermarkFirstImage(record_, buffer, &size, TRUE));  // beyond a path
}

// ---- Filename generation, printer key, Bates ----

TEST_F(AccessorTest, UseOutputDirectoryFromClientIsMachineWide) {
  EXPECT_EQ(REG_GetFileGenUseOutputDirectoryFromClient(record_), 0u);
  ASSERT_TRUE(REG_SetFileGenUseOutputDirectoryFromClient(record_, 5));
  auto stored = ReadStored(HKEY_USERS,
                           u".DEFAULT\\SOFTWARE\\Quorvane Software LLC\\Acc PDF\\Filename "
                           u"Generation Settings",
                           u"Use Output Directory from Client");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->type, REG_DWORD);
  EXPECT_EQ(stored->Dword(), 1u);
  EXPECT_EQ(REG_GetFileGenUseOutputDirectoryFromClient(record_), 1u);
  EXPECT_EQ(REG_GetFileGenUseOutputDirectoryFromClient(nullptr), 0u);
}

TEST_F(AccessorTest, DriverNameUnderThePrinterKey) {
  ASSERT_TRUE(REG_SetDriverName(record_, u"Quorvane Driver"));
  EXPECT_EQ(ReadStored(HKEY_CURRENT_USER, kPrinterKey, u"Driver name")->Text(), u"Quorvane Driver");
  EXPECT_FALSE(REG_SetDriverName(record_, std::u16string(260, u'n').c_str()));
  EXPECT_FALSE(REG_SetDriverName(nullptr, u"x"));
}

TEST_F(AccessorTest, BatesNumberingValues) {
  PutText(HKEY_CURRENT_USER, kPrinterKey + u"\\BatesNumbering", u"Number of Formats", u"2");
  PutText(HKEY_CURRENT_USER, kPrinterKey + u"\\BatesNumbering\\1", u"Prefix", u"ABC-");
  WCHAR buffer[8];
  DWORD size = 8;
  ASSERT_TRUE(REG_GetBatesNumberingValue(record_, 5, u"number of formats", buffer, &size));
  EXPECT_EQ(std::u16string(buffer), u"2");
  size = 8;
  ASSERT_TRUE(REG_GetBatesNumberingValue(record_, 1, u"Prefix", buffer, &size));
  EXPECT_EQ(std::u16string(buffer), u"ABC-");
  size = 4;  // characters: "ABC-" needs 5 with its terminator
  EXPECT_FALSE(REG_GetBatesNumberingValue(record_, 1, u"Prefix", buffer, &size));
  EXPECT_EQ(size, 5u);
  size = 8;
  EXPECT_FALSE(REG_GetBatesNumberingValue(record_, 0, u"Prefix", buffer, &size));
  EXPECT_FALSE(REG_GetBatesNumberingValue(record_, -1, u"Prefix", buffer, &size));
  EXPECT_FALSE(REG_GetBatesNumberingValue(record_, 1, u"", buffer, &size));
  PutText(HKEY_CURRENT_USER, kPrinterKey + u"\\BatesNumbering\\1", u"Big",
          std::u16string(1024, u'b'));
  std::vector<WCHAR> big(2000);
  size = 2000;
  EXPECT_FALSE(REG_GetBatesNumberingValue(record_, 1, u"Big", big.data(), &size));
}

// ---- Settings kept partly in the record ----

TEST_F(AccessorTest, ForcedPaperOverridesTheRecord) {
  QuorvaneDEVMODE* r = record_;
  DEVMODE_SetPaperSize(r, 9);
  DEVMODE_SetXDPI(r, 200);
  DEVMODE_SetYDPI(r, 200);
  r->QuorvMode |= 0x1000000;  // the record's own forced resolution

  // Nothing forced: nothing changes.
  ASSERT_TRUE(ApplyForcedPageSettings(r));
  EXPECT_EQ(DEVMODE_GetPaperSize(r), 9);
  EXPECT_TRUE(DEVMODE_IsForcePrinterDPIEnabled(r));

  // Only the resolution forced: only the two resolutions change.
  ASSERT_TRUE(REG_SetPageForceDpiEnabled(r, 1));
  ASSERT_TRUE(REG_SetPageForcePaperXDpi(r, 600));
  ASSERT_TRUE(ApplyForcedPageSettings(r));
  EXPECT_EQ(DEVMODE_GetXDPI(r), 600);
  EXPECT_EQ(DEVMODE_GetYDPI(r), 300);  // "Force Paper Y DPI" at its default
  EXPECT_EQ(DEVMODE_GetPaperSize(r), 9);
  EXPECT_FALSE(DEVMODE_IsForcePrinterDPIEnabled(r));

  // The paper forced: the defaults describe US Letter at 300 dpi.
  ASSERT_TRUE(REG_SetPageForcePaperEnabled(r, 1));
  ASSERT_TRUE(ApplyForcedPageSettings(r));
  EXPECT_EQ(DEVMODE_GetPaperSize(r), 1);
  EXPECT_EQ(DEVMODE_GetScaledPaperWidth(r), 2159);
  EXPECT_EQ(DEVMODE_GetScaledPaperLength(r), 2794);
  EXPECT_EQ(DEVMODE_GetPageWidthInPixels(r), 2550u);
  EXPECT_EQ(DEVMODE_GetPageHeightInPixels(r), 3300u);
  EXPECT_FALSE(ApplyForcedPageSettings(nullptr));
}

TEST_F(AccessorTest, ClientOutputFolderSwitchFromRecordOrRegistry) {
  QuorvaneDEVMODE* r = record_;
  SetUseOutputDirectoryFromClient(r, TRUE, TRUE);  // the record only
  EXPECT_TRUE(GetUseOutputDirectoryFromClient(r, TRUE));
  EXPECT_FALSE(GetUseOutputDirectoryFromClient(r, FALSE));
  SetUseOutputDirectoryFromClient(r, TRUE, FALSE);
  EXPECT_TRUE(GetUseOutputDirectoryFromClient(r, FALSE));
  SetUseOutputDirectoryFromClient(r, FALSE, TRUE);
  EXPECT_FALSE(GetUseOutputDirectoryFromClient(r, TRUE));
  EXPECT_TRUE(GetUseOutputDirectoryFromClient(r, FALSE));
}

TEST_F(AccessorTest, CustomParameterLivesWhereItsLengthSays) {
  QuorvaneDEVMODE* r = record_;
  const std::u16string short63(63, u's');
  const std::u16string long64(64, u'l');
  WCHAR buffer[128];
  DWORD size = sizeof buffer;

  ASSERT_TRUE(SetStartAppCustomParameter(r, long64.c_str()));
  EXPECT_TRUE(DEVMODE_IsCustomParameterInRegistry(r));
  EXPECT_EQ(Stored(QV_SEC_STARTAPP, u"Custom Parameter")->Text(), long64);
  WCHAR inRecord[64];
  DEVMODE_GetCustomStartApplicationParameter(r, inRecord, 64);
  EXPECT_EQ(inRecord[0], 0);
  ASSERT_TRUE(GetStartAppCustomParameter(r, buffer, &size));
  EXPECT_EQ(std::u16string(buffer), long64);

  ASSERT_TRUE(SetStartAppCustomParameter(r, short63.c_str()));
  EXPECT_FALSE(DEVMODE_IsCustomParameterInRegistry(r));
  EXPECT_EQ(Stored(QV_SEC_STARTAPP, u"Custom Parameter")->data.size(), 0u);
  size = 128;  // 63 characters and the terminator need exactly 128 bytes
  ASSERT_TRUE(GetStartAppCustomParameter(r, buffer, &size));
  EXPECT_EQ(std::u16string(buffer), short63);
  size = 127;
  EXPECT_FALSE(GetStartAppCustomParameter(r, buffer, &size));
  EXPECT_EQ(size, 128u);

  // Too long for the registry: the record has already changed, the result says the write failed.
  EXPECT_FALSE(SetStartAppCustomParameter(r, std::u16string(8193, u'x').c_str()));
  EXPECT_TRUE(DEVMODE_IsCustomParameterInRegistry(r));
  EXPECT_FALSE(SetStartAppCustomParameter(nullptr, u"x"));
  EXPECT_FALSE(GetStartAppCustomParameter(r, buffer, nullptr));
}

}  // namespace
