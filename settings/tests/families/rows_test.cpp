// The post-print, e-mail, SharePoint, FTP, stamp, OCR, text output, troubleshooting and cover
// page settings: every accessor of each kind walked as a table from the same rows that generate
// them (defaults on a fresh printer, round trips, the limits and ranges at their edges).
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include <settings/output_settings.h>
#include <settings/upload_settings.h>
#include <winlayer/state_root_test.h>

#include "../registry_probe.h"
#include "../accessor_cases.h"
#include "../test_record.h"
#include "accessors/family.h"
#include "accessors/family_shapes.h"
#include "accessors/output_rows.h"
#include "accessors/upload_rows.h"
#include "store/store_internal.h"

namespace {

using namespace qvtest;
using qvsettings::kAnyValue;
using qvsettings::SwitchRule;
using enum qvsettings::SwitchRule;

// Runs the output and upload settings accessors from row tables. Each kind of setting has a case
// struct that holds its name, getter, setter, registry section, value name, default and range, and
// the row lists from the accessor headers expand into arrays of those structs. Each test gets a
// fresh state root and a TestRecord for the printer "Rows PDF" and calls the accessors through
// that record. It then checks what landed under HKEY_CURRENT_USER with Stored or ReadStored, or
// plants raw values with PutText and PutDword before reading. Table tests treat every row alike,
// while the named tests pin single settings whose storage or parsing departs from their kind.
struct SwitchOutCase {
  const char* name;
  BOOL (*get)(const QuorvaneDEVMODE*, BOOL*);
  BOOL (*set)(const QuorvaneDEVMODE*, BOOL);
  const WCHAR* section;
  const WCHAR* value;
  // Whether a set of 2 stores Yes (YesForNonZero) or No; a set of 1 stores Yes under either rule.
  SwitchRule rule;
  // What the getter writes to its out parameter when the value is missing, while it still returns
  // FALSE.
  BOOL defaultValue;
};
// Row for a number getter that returns the value itself, so a missing value or a null record can
// only show up as the default; lowest and highest bound what the setter accepts.
struct ReturnedCase {
  const char* name;
  int (*get)(const QuorvaneDEVMODE*);
  BOOL (*set)(const QuorvaneDEVMODE*, int);
  const WCHAR* section;
  const WCHAR* value;
  int defaultValue;
  // Setter bounds compared as unsigned; a highest of kAnyValue means no upper bound, and Refused
  // then adds no high probes.
  DWORD lowest;
  DWORD highest;
};
// Numbers into an int: REG_SZ decimal text (N) or REG_DWORD (D*).
struct IntCase {
  const char* name;
  BOOL (*get)(const QuorvaneDEVMODE*, int*);
  BOOL (*set)(const QuorvaneDEVMODE*, int);
  const WCHAR* section;
  const WCHAR* value;
  int defaultValue;
  DWORD lowest;
  DWORD highest;
  // REG_SZ for rows from NUMBER_CASE and REG_DWORD for rows from DWORD_OUT_CASE;
  // NumbersKeepTheirRange compares the stored type with it.
  DWORD storedType;
};

// Each macro turns one row of a settings list into a case initializer: the name is stringized for
// failure messages and pasted into the REG_Get and REG_Set pair, so a row compiles only when both
// accessors exist.
#define SWITCH_OUT_CASE(N, S, V, R, D) {#N, &REG_Get##N, &REG_Set##N, S, V, R, D},
#define RETURNED_CASE(N, S, V, D, LO, HI) {#N, &REG_Get##N, &REG_Set##N, S, V, D, LO, HI},
#define NUMBER_CASE(N, S, V, D, LO, HI) {#N, &REG_Get##N, &REG_Set##N, S, V, D, LO, HI, REG_SZ},
#define DWORD_OUT_CASE(N, S, V, D, LO, HI) \
  {#N, &REG_Get##N, &REG_Set##N, S, V, D, LO, HI, REG_DWORD},

// Every text setting of both families; the TEXT0 rows are here and again in kTexts0, so they also
// get the common round-trip checks.
const TextCase kTexts[] = {QV_UPLOAD_TEXT_SETTINGS(TEXT_CASE) QV_UPLOAD_TEXT0_SETTINGS(TEXT_CASE)
                               QV_OUTPUT_TEXT_SETTINGS(TEXT_CASE)};
// Text getters with no size query: given a NULL buffer they return FALSE and report no size.
const TextCase kTexts0[] = {QV_UPLOAD_TEXT0_SETTINGS(TEXT_CASE)};
const SwitchCase kSwitches[] = {QV_UPLOAD_SWITCH_SETTINGS(SWITCH_CASE)
                                    QV_OUTPUT_SWITCH_SETTINGS(SWITCH_CASE)};
const SwitchOutCase kSwitchOuts[] = {QV_UPLOAD_SWITCH_OUT_SETTINGS(SWITCH_OUT_CASE)};
const ReturnedCase kReturned[] = {QV_UPLOAD_RETURNED_NUMBER_SETTINGS(RETURNED_CASE)
                                      QV_OUTPUT_RETURNED_NUMBER_SETTINGS(RETURNED_CASE)};
// Decimal-text and DWORD number rows share IntCase and differ only in the storedType their macro
// appends.
const IntCase kInts[] = {QV_OUTPUT_NUMBER_SETTINGS(NUMBER_CASE)
                             QV_OUTPUT_DWORD_OUT_SETTINGS(DWORD_OUT_CASE)};
const DwordCase kDwords[] = {QV_OUTPUT_DWORD_SETTINGS(DWORD_CASE)};

// The printer's root key; the fresh-printer test checks that it is still absent after every read.
const std::u16string kPrinter = kMaker + u"\\Rows PDF";

std::u16string SectionPath(const WCHAR* section) {
  // The section is passed through FormatOne with the printer name and placed under kMaker, giving
  // the key that setters of that section write to.
  return kMaker + u"\\" + qvsettings::FormatOne(section, u"Rows PDF");
}

// The values just inside and just outside a setter's unsigned range.
std::vector<std::int64_t> Refused(DWORD lowest, DWORD highest) {
  // For lowest 1 and highest 3 this yields 0, 4 and -1; for lowest 0 and highest kAnyValue it
  // yields nothing, because below zero would wrap and no upper bound exists.
  std::vector<std::int64_t> refused;
  if (lowest > 0) refused.push_back(std::int64_t(lowest) - 1);
  if (highest != kAnyValue) {
    refused.push_back(std::int64_t(highest) + 1);
    refused.push_back(-1);  // above every range taken as unsigned
  }
  return refused;
}

class RowsTest : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    // The base class sets up the state root first, and the settings library's process state is
    // reset after it so no test sees another test's state.
    StateRootTest::SetUp();
    qvsettings::ResetProcessStateForTesting();
  }
  std::optional<StoredValue> Stored(const WCHAR* section, const WCHAR* value) {
    // Reads the raw type and data from the section's key under the current user; the optional is
    // empty when the value is absent.
    return ReadStored(HKEY_CURRENT_USER, SectionPath(section), value);
  }
  // The record for printer "Rows PDF" that every accessor is given; it converts to a
  // QuorvaneDEVMODE pointer.
  TestRecord record_{u"Rows PDF"};
};

TEST_F(RowsTest, FreshPrinterGivesEveryDefault) {
  for (const auto& c : kTexts) {
    // With nothing stored, every text getter returns FALSE even though the buffer has room.
    WCHAR buffer[8] = {};
    DWORD size = sizeof buffer;
    EXPECT_FALSE(c.get(record_, buffer, &size)) << c.name;
  }
  for (const auto& c : kSwitches) EXPECT_FALSE(c.get(record_)) << c.name;
  for (const auto& c : kSwitchOuts) {
    // 7 is neither TRUE nor FALSE, so it shows whether the getter wrote anything: with the record
    // it writes the row's default despite returning FALSE, and with a null record it leaves the
    // value alone.
    BOOL value = 7;
    EXPECT_FALSE(c.get(record_, &value)) << c.name;  // not found
    EXPECT_EQ(value, c.defaultValue) << c.name;
    value = 7;
    EXPECT_FALSE(c.get(nullptr, &value)) << c.name;
    EXPECT_EQ(value, 7) << c.name;
    // A null out pointer is refused rather than written through.
    EXPECT_FALSE(c.get(record_, nullptr)) << c.name;
  }
  for (const auto& c : kReturned) {
    // These getters have no failure result, so a null record also reads as the default.
    EXPECT_EQ(c.get(record_), c.defaultValue) << c.name;
    EXPECT_EQ(c.get(nullptr), c.defaultValue) << c.name;
  }
  for (const auto& c : kInts) {
    // Unlike the switch getters, int getters report success with the default when the value is
    // missing, and also with a null record.
    int value = 12345;
    EXPECT_TRUE(c.get(record_, &value)) << c.name;
    EXPECT_EQ(value, c.defaultValue) << c.name;
    value = 12345;
    EXPECT_TRUE(c.get(nullptr, &value)) << c.name;
    EXPECT_EQ(value, c.defaultValue) << c.name;
  }
  for (const auto& c : kDwords) {
    // DWORD getters behave like the returned numbers: the default on a missing value or a null
    // record.
    EXPECT_EQ(c.get(record_), c.defaultValue) << c.name;
    EXPECT_EQ(c.get(nullptr), c.defaultValue) << c.name;
  }
  // Nothing was created by reading.
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kPrinter));
}

TEST_F(RowsTest, DefaultsNamedForTheirSettings) {
  // Spot checks of a few defaults by value, such as 62 rows and 80 columns of text output; the
  // results of the pointer getters are not checked.
  int value = 0;
  REG_GetTextStampPosition(record_, &value);
  EXPECT_EQ(value, 2);
  REG_GetOcrAreaUnit(record_, &value);
  EXPECT_EQ(value, 1);
  REG_GetHeaderOffsetUnits(record_, &value);
  EXPECT_EQ(value, 2);
  EXPECT_EQ(REG_GetTextOutputCharacterRows(record_), 62u);
  EXPECT_EQ(REG_GetTextOutputCharacterColumns(record_), 80u);
  EXPECT_EQ(REG_GetTextOutputLineBreaks(record_), 1u);
  EXPECT_EQ(REG_GetTextOutputAddSpace(record_), 2u);
  EXPECT_EQ(REG_GetCoverPageShowCoverPageFiller(record_), 1);
  EXPECT_EQ(REG_GetCoverPageEnableCoverPage(record_), 0);
  EXPECT_EQ(REG_GetFtpSelectedConnection(record_), 0);
}

TEST_F(RowsTest, TextsRoundTripUpToTheirLimit) {
  for (const auto& c : kTexts) {
    // A null text and a null record are both refused.
    EXPECT_FALSE(c.set(record_, nullptr)) << c.name;
    EXPECT_FALSE(c.set(nullptr, u"x")) << c.name;
    // A row with limit 0 has no limit and is tried with 1000 characters; otherwise the text is
    // exactly limit characters, the longest it accepts.
    const std::u16string longest(c.limit ? c.limit : 1000, u'a');
    ASSERT_TRUE(c.set(record_, longest.c_str())) << c.name;
    auto stored = Stored(c.section, c.value);
    ASSERT_TRUE(stored) << c.name;
    EXPECT_EQ(stored->type, REG_SZ) << c.name;
    EXPECT_EQ(stored->Text(), longest) << c.name;  // no terminator stored
    if (c.limit) {
      const std::u16string over(c.limit + 1, u'b');
      // One character over the limit fails and leaves the earlier text stored.
      EXPECT_FALSE(c.set(record_, over.c_str())) << c.name;
      EXPECT_EQ(Stored(c.section, c.value)->Text(), longest) << c.name;
    }
    ASSERT_TRUE(c.set(record_, u"C:\\Out")) << c.name;
    WCHAR buffer[7] = {};
    DWORD size = sizeof buffer;  // exactly the text and its terminator
    ASSERT_TRUE(c.get(record_, buffer, &size)) << c.name;
    EXPECT_EQ(std::u16string(buffer), u"C:\\Out") << c.name;
    // On success the size is set to the bytes of the text without its terminator: six characters
    // make 12.
    EXPECT_EQ(size, 12u) << c.name;
    size = sizeof buffer - 2;  // one character short
    EXPECT_FALSE(c.get(record_, buffer, &size)) << c.name;
    // On failure the size becomes the bytes needed including the terminator, 14, so a caller can
    // retry with it.
    EXPECT_EQ(size, 14u) << c.name;
  }
}

TEST_F(RowsTest, TextsWithoutSizeQueryRefuseANullBuffer) {
  for (const auto& c : kTexts0) {
    ASSERT_TRUE(c.set(record_, u"overlay.pdf")) << c.name;
    DWORD size = 0;
    // With a NULL buffer and size 0 these getters fail and write no size back.
    EXPECT_FALSE(c.get(record_, nullptr, &size)) << c.name;
    EXPECT_EQ(size, 0u) << c.name;  // no size reported
  }
  // A text getter with a query gives the size through a NULL buffer.
  ASSERT_TRUE(REG_SetBarcodeValue(record_, u"12345"));
  DWORD size = 0;
  // Five digits take 10 bytes plus 2 for the terminator; the query fails but reports that 12.
  EXPECT_FALSE(REG_GetBarcodeValue(record_, nullptr, &size));
  EXPECT_EQ(size, 12u);
}

TEST_F(RowsTest, SwitchesWriteYesByTheirRule) {
  for (const auto& c : kSwitches) {
    EXPECT_FALSE(c.set(nullptr, 1)) << c.name;
    // Setting 1 stores the text Yes under either rule.
    ASSERT_TRUE(c.set(record_, 1)) << c.name;
    EXPECT_EQ(Stored(c.section, c.value)->Text(), u"Yes") << c.name;
    EXPECT_TRUE(c.get(record_)) << c.name;
    ASSERT_TRUE(c.set(record_, 2)) << c.name;
    // Only YesForNonZero turns 2 into Yes; the other rule stores No for it and reads back FALSE.
    const bool yes = c.rule == YesForNonZero;
    EXPECT_EQ(Stored(c.section, c.value)->Text(), yes ? u"Yes" : u"No") << c.name;
    EXPECT_EQ(c.get(record_), yes ? TRUE : FALSE) << c.name;
    // Reading matches Yes without regard to case, so YES counts, while true is not Yes and reads
    // as FALSE.
    ASSERT_TRUE(PutText(HKEY_CURRENT_USER, SectionPath(c.section), c.value, u"YES"));
    EXPECT_TRUE(c.get(record_)) << c.name;
    ASSERT_TRUE(PutText(HKEY_CURRENT_USER, SectionPath(c.section), c.value, u"true"));
    EXPECT_FALSE(c.get(record_)) << c.name;
  }
  for (const auto& c : kSwitchOuts) {
    // The out-parameter switches follow the same rule and report success once a value exists.
    ASSERT_TRUE(c.set(record_, 1)) << c.name;
    BOOL value = FALSE;
    EXPECT_TRUE(c.get(record_, &value)) << c.name;
    EXPECT_TRUE(value) << c.name;
    ASSERT_TRUE(c.set(record_, 2)) << c.name;
    EXPECT_TRUE(c.get(record_, &value)) << c.name;
    EXPECT_EQ(value, c.rule == YesForNonZero ? TRUE : FALSE) << c.name;
  }
}

TEST_F(RowsTest, NumbersKeepTheirRange) {
  for (const auto& c : kReturned) {
    EXPECT_FALSE(c.set(nullptr, 0)) << c.name;
    // Each row is tried at its lowest, its highest and 123456789; the last is skipped where, taken
    // as unsigned, it exceeds the row's highest.
    for (int v : {static_cast<int>(c.lowest), static_cast<int>(c.highest), 123456789}) {
      if (static_cast<DWORD>(v) > c.highest) continue;
      ASSERT_TRUE(c.set(record_, v)) << c.name;
      // Returned numbers are written as decimal text.
      EXPECT_EQ(Stored(c.section, c.value)->type, REG_SZ) << c.name;
      EXPECT_EQ(c.get(record_), v) << c.name;
    }
    // Text with no digits in place of a number.
    ASSERT_TRUE(PutText(HKEY_CURRENT_USER, SectionPath(c.section), c.value, u"abc"));
    EXPECT_EQ(c.get(record_), 0) << c.name;  // no digits: 0, not the default
  }
  for (const auto& c : kInts) {
    EXPECT_FALSE(c.set(nullptr, static_cast<int>(c.lowest))) << c.name;
    const int highest = static_cast<int>(c.highest);
    // Both ends of the range are accepted, and the highest stays stored for the refusal checks.
    ASSERT_TRUE(c.set(record_, static_cast<int>(c.lowest))) << c.name;
    ASSERT_TRUE(c.set(record_, highest)) << c.name;
    auto stored = Stored(c.section, c.value);
    ASSERT_TRUE(stored) << c.name;
    EXPECT_EQ(stored->type, c.storedType) << c.name;
    int value = 0;
    EXPECT_TRUE(c.get(record_, &value)) << c.name;
    EXPECT_EQ(value, highest) << c.name;
    // Each refused value must fail and leave the highest stored; for lowest 1 and highest 3 that
    // is 0, 4 and -1 in turn.
    for (std::int64_t r : Refused(c.lowest, c.highest)) {
      EXPECT_FALSE(c.set(record_, static_cast<int>(r))) << c.name << " " << r;
      c.get(record_, &value);
      EXPECT_EQ(value, highest) << c.name << " left unchanged by " << r;
    }
  }
  for (const auto& c : kDwords) {
    // DWORD rows cast the refused values back to DWORD, so -1 arrives as the largest DWORD.
    ASSERT_TRUE(c.set(record_, c.highest)) << c.name;
    EXPECT_EQ(Stored(c.section, c.value)->type, static_cast<DWORD>(REG_DWORD)) << c.name;
    EXPECT_EQ(c.get(record_), c.highest) << c.name;
    for (std::int64_t r : Refused(c.lowest, c.highest)) {
      EXPECT_FALSE(c.set(record_, static_cast<DWORD>(r))) << c.name << " " << r;
      EXPECT_EQ(c.get(record_), c.highest) << c.name;
    }
  }
}

TEST_F(RowsTest, NamedRangeCases) {
  struct Case {
    BOOL (*set)(const QuorvaneDEVMODE*, int);
    int value;
    BOOL accepted;
  } cases[] = {
      {&REG_SetTextStampPosition, 5, FALSE}, {&REG_SetTextStampPosition, 4, TRUE},
      {&REG_SetHeaderPosition, 3, FALSE},    {&REG_SetFooterBackgroundMode, 2, FALSE},
      {&REG_SetOcrAreaUnit, 0, FALSE},       {&REG_SetOcrAreaUnit, 3, TRUE},
      {&REG_SetOcrFormat, 2, FALSE},         {&REG_SetEmailSenderClient, 2, FALSE},
      {&REG_SetEmailSenderClient, -1, FALSE}, {&REG_SetEmailSenderClient, 1, TRUE},
      {&REG_SetOcrEnabled, -7, TRUE},        {&REG_SetTextStampOffsetUnits, 3, FALSE},
  };
  // Ranges of single settings: text stamp position takes 4 but not 5, OCR area unit 3 but not 0,
  // e-mail sender client 1 but not 2 or -1, and the OCR switch takes -7 like any other value.
  for (const auto& c : cases) EXPECT_EQ(c.set(record_, c.value), c.accepted) << c.value;
}

// ---- Values beyond their kind ----

TEST_F(RowsTest, VisibilityIsClampedOnBothSides) {
  // A missing visibility reads as 100.
  int value = 0;
  EXPECT_TRUE(REG_GetTextStampVisibility(record_, &value));
  EXPECT_EQ(value, 100);
  const struct {
    int written;
    DWORD stored;
  } writes[] = {{250, 100}, {-5, 0}, {40, 40}};
  // Writes clamp into 0..100 before storing: 250 becomes 100, -5 becomes 0, and 40 is stored
  // unchanged.
  for (const auto& w : writes) {
    ASSERT_TRUE(REG_SetTextStampVisibility(record_, w.written));
    EXPECT_EQ(Stored(QV_SEC_TEXTSTAMP, u"Visibility")->Dword(), w.stored) << w.written;
  }
  const struct {
    DWORD stored;
    int read;
  } reads[] = {{250, 100}, {static_cast<DWORD>(-5), 0}, {70, 70}};
  // Reads clamp too and take the DWORD as signed: a stored 250 reads as 100 and the bit pattern of
  // -5 reads as 0.
  for (const auto& r : reads) {
    ASSERT_TRUE(PutDword(HKEY_CURRENT_USER, SectionPath(QV_SEC_TEXTSTAMP), u"Visibility",
                         r.stored));
    REG_GetTextStampVisibility(record_, &value);
    EXPECT_EQ(value, r.read);
  }
}

TEST_F(RowsTest, NoPageHeadersIsStoredInverted) {
  EXPECT_FALSE(REG_GetTextOutputNoPageHeaders(record_));
  // Setting 1 stores No and setting 0 stores Yes; the getter inverts again, so callers read back
  // the flag they set.
  ASSERT_TRUE(REG_SetTextOutputNoPageHeaders(record_, 1));
  EXPECT_EQ(Stored(QV_SEC_TEXTOUTPUT, u"No Page Headers")->Text(), u"No");
  EXPECT_TRUE(REG_GetTextOutputNoPageHeaders(record_));
  ASSERT_TRUE(REG_SetTextOutputNoPageHeaders(record_, 0));
  EXPECT_EQ(Stored(QV_SEC_TEXTOUTPUT, u"No Page Headers")->Text(), u"Yes");
  EXPECT_FALSE(REG_GetTextOutputNoPageHeaders(record_));
}

TEST_F(RowsTest, OcrLanguagesAreJoinedWithPlus) {
  // Semicolons and commas, with the spaces around them, become plus signs.
  ASSERT_TRUE(REG_SetOcrLanguages(record_, u"eng ; deu,fra"));
  EXPECT_EQ(Stored(QV_SEC_OCR, u"Languages")->Text(), u"eng+deu+fra");
  ASSERT_TRUE(REG_SetOcrLanguages(record_, u"English, German;French"));
  EXPECT_EQ(Stored(QV_SEC_OCR, u"Languages")->Text(), u"English+German+French");
  // The limit is 259 characters, so 260 is refused.
  EXPECT_FALSE(REG_SetOcrLanguages(record_, std::u16string(260, u'e').c_str()));
  EXPECT_TRUE(REG_SetOcrLanguages(record_, std::u16string(259, u'e').c_str()));
}

TEST_F(RowsTest, EmailSwitchesBeyondYesAndNo) {
  EXPECT_TRUE(REG_GetEmailDisplayErrorMessage(record_));  // on when missing
  const struct {
    const char16_t* stored;
    BOOL shown;
  } errors[] = {{u"Yes", TRUE}, {u"maybe", TRUE}, {u"no", FALSE}, {u"NO", FALSE}};
  // The message is shown for any stored text except no in any case, so maybe still shows it.
  for (const auto& e : errors) {
    ASSERT_TRUE(PutText(HKEY_CURRENT_USER, SectionPath(QV_SEC_EMAIL), u"Display Error Message",
                        e.stored));
    EXPECT_EQ(REG_GetEmailDisplayErrorMessage(record_), e.shown);
  }
  EXPECT_FALSE(REG_GetEmailSenderClient(record_));
  const struct {
    const char16_t* stored;
    BOOL smtp;
  } clients[] = {{u"1", TRUE}, {u"0", FALSE}, {u"2", FALSE}, {u"01", FALSE}};
  // Only the exact text 1 reads as TRUE and 01 does not, so the value is matched as text, not
  // parsed as a number.
  for (const auto& c : clients) {
    ASSERT_TRUE(PutText(HKEY_CURRENT_USER, SectionPath(QV_SEC_EMAIL), u"Sender Client",
                        c.stored));
    EXPECT_EQ(REG_GetEmailSenderClient(record_), c.smtp) << static_cast<int>(c.smtp);
  }
  // The setter writes 1 as that text.
  ASSERT_TRUE(REG_SetEmailSenderClient(record_, 1));
  EXPECT_EQ(Stored(QV_SEC_EMAIL, u"Sender Client")->Text(), u"1");
}

TEST_F(RowsTest, UploadersSilentOnlyForTrue) {
  const std::u16string http = kPrinter + u"\\HTTP Uploader Utility";
  // A missing silent mode is off; true in any case turns it on, and yes does not.
  EXPECT_FALSE(REG_GetHttpSilentMode(record_));
  ASSERT_TRUE(PutText(HKEY_CURRENT_USER, http, u"Silent Mode", u"TRUE"));
  EXPECT_TRUE(REG_GetHttpSilentMode(record_));
  ASSERT_TRUE(PutText(HKEY_CURRENT_USER, http, u"Silent Mode", u"yes"));
  EXPECT_FALSE(REG_GetHttpSilentMode(record_));
  // Another uploader keeps its switch under the value name Silent in its own key, with the same
  // rule.
  ASSERT_TRUE(PutText(HKEY_CURRENT_USER, kPrinter + u"\\Upload to M-Files", u"Silent", u"true"));
  EXPECT_TRUE(REG_GetMFilesSilent(record_));
  EXPECT_FALSE(REG_GetDatabaseSilent(record_));
}

TEST_F(RowsTest, TempDevmodeCarriesTheWholeRecord) {
  QuorvaneDEVMODE* r = record_;
  // A recognisable SessionID shows whether the whole record was written and then read back over
  // it.
  r->SessionID = 4242;
  ASSERT_TRUE(REG_SetDatabaseTempDevmode(r));
  auto stored = ReadStored(HKEY_CURRENT_USER, kPrinter + u"\\Upload to Database Settings",
                           u"TempDevmode");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->type, static_cast<DWORD>(REG_BINARY));
  // The value is the raw record: REG_BINARY of exactly the record's size.
  EXPECT_EQ(stored->data.size(), sizeof(QuorvaneDEVMODE));
  r->SessionID = 1;
  ASSERT_TRUE(REG_GetDatabaseTempDevmode(r));
  EXPECT_EQ(r->SessionID, 4242u);
  // Delete succeeds only while the value exists; afterwards delete and get both fail.
  EXPECT_TRUE(REG_DeleteDatabaseTempDevmode(r));
  EXPECT_FALSE(REG_DeleteDatabaseTempDevmode(r));
  EXPECT_FALSE(REG_GetDatabaseTempDevmode(r));
  // A value longer than a record is not read over it.
  std::vector<BYTE> longer(sizeof(QuorvaneDEVMODE) + 1, 0xAB);
  ASSERT_TRUE(PutValue(HKEY_CURRENT_USER, kPrinter + u"\\Upload to M-Files", u"TempDevmode",
                       REG_BINARY, longer.data(), static_cast<DWORD>(longer.size())));
  // A value one byte too long is refused and the record keeps 4242.
  EXPECT_FALSE(REG_GetMFilesTempDevmode(r));
  EXPECT_EQ(r->SessionID, 4242u);
  // Nor one shorter: it would leave the rest of the record as it was.
  std::vector<BYTE> shorter(100, 0xAB);
  ASSERT_TRUE(PutValue(HKEY_CURRENT_USER, kPrinter + u"\\Upload to M-Files", u"TempDevmode",
                       REG_BINARY, shorter.data(), static_cast<DWORD>(shorter.size())));
  // A 100-byte value is refused the same way, with the record untouched.
  EXPECT_FALSE(REG_GetMFilesTempDevmode(r));
  EXPECT_EQ(r->SessionID, 4242u);
}

TEST_F(RowsTest, FontsRoundTripAndStopAtTheFirstMissingMember) {
  // Members are set non-zero where they can be so the round trip proves each is stored; the rest
  // stay zero from value-initialisation, which the memcmp below relies on.
  LOGFONTW font{};
  font.lfHeight = -16;
  font.lfWidth = 7;
  font.lfEscapement = 900;
  font.lfOrientation = 900;
  font.lfWeight = 700;
  font.lfItalic = 1;
  font.lfCharSet = 238;
  font.lfPitchAndFamily = 0x22;
  std::u16string face = u"Liberation Sans";
  std::copy(face.begin(), face.end(), font.lfFaceName);
  ASSERT_TRUE(REG_SetFooterFont(record_, font));
  // Each member is its own value in the section: weight and height as DWORDs, the height's -16
  // kept as its two's-complement DWORD, and the face name as text.
  EXPECT_EQ(Stored(QV_SEC_FOOTER, u"Footer Font Weight")->Dword(), 700u);
  EXPECT_EQ(Stored(QV_SEC_FOOTER, u"Footer Font Height")->Dword(), static_cast<DWORD>(-16));
  EXPECT_EQ(Stored(QV_SEC_FOOTER, u"Footer Font Facename")->Text(), face);
  LOGFONTW back{};
  ASSERT_TRUE(REG_GetFooterFont(record_, &back));
  EXPECT_EQ(std::memcmp(&back, &font, sizeof font), 0);

  ASSERT_TRUE(REG_SetTextStampFont(record_, font));
  // The text stamp section stores the same members under other value names, such as Font Charset.
  EXPECT_EQ(Stored(QV_SEC_TEXTSTAMP, u"Font Charset")->Dword(), 238u);

  ASSERT_TRUE(REG_SetHeaderFont(record_, font));
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, SectionPath(QV_SEC_HEADER).c_str(), 0, KEY_ALL_ACCESS,
                          &key),
            ERROR_SUCCESS);
  // Removing the weight leaves a gap partway through the header font's members.
  ASSERT_EQ(RegDeleteValueW(key, u"Header Font Weight"), ERROR_SUCCESS);
  RegCloseKey(key);
  // The read fails; members read before the weight come back, while the weight, italic and face
  // name are zero even though back still held the footer font.
  EXPECT_FALSE(REG_GetHeaderFont(record_, &back));
  EXPECT_EQ(back.lfHeight, -16);
  EXPECT_EQ(back.lfOrientation, 900);
  EXPECT_EQ(back.lfWeight, 0);
  EXPECT_EQ(back.lfItalic, 0);
  EXPECT_EQ(back.lfFaceName[0], 0);
  // A null destination is refused.
  EXPECT_FALSE(REG_GetHeaderFont(record_, nullptr));
}

TEST_F(RowsTest, UiTabsShowOnlyForOne) {
  // Tab numbers map to value names; 11 has none and gives an empty string.
  EXPECT_EQ(std::u16string(UiTabSwitchName(3)), u"Display Watermark Tab");
  EXPECT_EQ(std::u16string(UiTabSwitchName(50)), u"Display Custom Tab");
  EXPECT_EQ(std::u16string(UiTabSwitchName(11)), u"");
  EXPECT_TRUE(REG_IsUiTabVisible(record_, 3));  // neither registry nor data file says
  // Without a record a switch keeps the default of a missing value.
  EXPECT_TRUE(REG_IsUiTabVisible(nullptr, 3));
  EXPECT_TRUE(REG_IsUiTabShown(nullptr, 3));
  EXPECT_TRUE(REG_IsUiSwitchOn(nullptr, u"Display FTP"));
  // A null switch name is FALSE even when a record is given.
  EXPECT_FALSE(REG_IsUiSwitchOn(record_, nullptr));
  const std::u16string tabs = kPrinter + u"\\UI Tabs Settings";
  const struct {
    DWORD stored;
    BOOL shown;
  } cases[] = {{0, FALSE}, {2, FALSE}, {1, TRUE}};
  // Only a stored 1 shows the tab; 0 and 2 both hide it, and the visible and shown queries agree.
  for (const auto& c : cases) {
    ASSERT_TRUE(PutDword(HKEY_CURRENT_USER, tabs, u"Display Watermark Tab", c.stored));
    EXPECT_EQ(REG_IsUiTabVisible(record_, 3), c.shown) << c.stored;
    EXPECT_EQ(REG_IsUiTabShown(record_, 3), c.shown) << c.stored;
  }
  ASSERT_TRUE(PutDword(HKEY_CURRENT_USER, tabs, u"Display FTP", 0));
  // Switches are looked up by value name in the same key; Display Email, not written here, keeps
  // the default TRUE.
  EXPECT_FALSE(REG_IsUiSwitchOn(record_, u"Display FTP"));
  EXPECT_TRUE(REG_IsUiSwitchOn(record_, u"Display Email"));
}

TEST_F(RowsTest, JobCoverPageGoesToTheJobsHandOverKey) {
  // The form name may have up to 259 characters; 260 is refused.
  EXPECT_FALSE(REG_SetJobDefaultCoverPage(record_, 31, std::u16string(260, u'f').c_str()));
  const std::u16string form(259, u'f');
  ASSERT_TRUE(REG_SetJobDefaultCoverPage(record_, 31, form.c_str()));
  // The job number 31 becomes a sub key of the printer that holds the form under Default Cover
  // Page.
  auto stored = ReadStored(HKEY_CURRENT_USER, kPrinter + u"\\31", u"Default Cover Page");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->Text(), form);
  // A null form is refused.
  EXPECT_FALSE(REG_SetJobDefaultCoverPage(record_, 31, nullptr));
}

TEST_F(RowsTest, PrinterIntValues) {
  // Named integers at the printer's root: a missing one reads 0, and the setter stores decimal
  // text.
  EXPECT_EQ(REG_GetPrinterIntValue(record_, u"Do not show restart warning"), 0);
  ASSERT_TRUE(REG_SetPrinterIntValue(record_, u"Do not show restart warning", 1));
  EXPECT_EQ(ReadStored(HKEY_CURRENT_USER, kPrinter, u"Do not show restart warning")->Text(), u"1");
  EXPECT_EQ(REG_GetPrinterIntValue(record_, u"Do not show restart warning"), 1);
  // A null record also reads 0.
  EXPECT_EQ(REG_GetPrinterIntValue(nullptr, u"Do not show restart warning"), 0);
}

TEST_F(RowsTest, AnsiToWide) {
  WCHAR wide[8] = {};
  // On success the call returns the destination buffer; the test expects byte E9 to become U+00E9.
  EXPECT_EQ(AnsiToWide("Caf\xE9", wide, 8), wide);
  EXPECT_EQ(std::u16string(wide), u"Caf\u00E9");
  // Eight characters plus the terminator need nine slots, one more than the 8 given, so the call
  // returns nullptr.
  EXPECT_EQ(AnsiToWide("too long", wide, 8), nullptr);  // nine with the terminator
  // A null source or a null destination gives nullptr.
  EXPECT_EQ(AnsiToWide(nullptr, wide, 8), nullptr);
  EXPECT_EQ(AnsiToWide("x", nullptr, 8), nullptr);
}

}  // namespace
