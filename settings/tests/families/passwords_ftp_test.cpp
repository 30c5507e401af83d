// Passwords of the post-print sections and the FTP connection list: every stored password is
// kept encoded, comes back whole or not at all, and no encoding writes past its buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>

#include <settings/devmode.h>
#include <settings/output_settings.h>
#include <settings/passwords.h>
#include <settings/registry_settings.h>
#include <settings/upload_settings.h>
#include <winlayer/state_root_test.h>

#include "../registry_probe.h"
#include "../test_record.h"
#include "accessors/family.h"
#include "accessors/upload_rows.h"
#include "store/store_internal.h"

namespace {

using namespace qvtest;

// Every key sits under the printer named by the test record. Each post-print section has its own
// subkey, and FTP connections are numbered subkeys below kFtp.
const std::u16string kPrinter = kMaker + u"\\Pw PDF";
const std::u16string kFtp = kPrinter + u"\\Post Print Settings\\FTP Settings";
const std::u16string kEmail = kPrinter + u"\\Post Print Settings\\Email Settings";
const std::u16string kSharePoint = kPrinter + u"\\Post Print Settings\\SharePoint Settings";

class PasswordTest : public winlayer::testing::StateRootTest {
 protected:
  // The base setup runs first, then process state is reset, so each test starts with no process
  // state left from the one before.
  void SetUp() override {
    StateRootTest::SetUp();
    qvsettings::ResetProcessStateForTesting();
  }
  // Passed wherever a QuorvaneDEVMODE pointer is expected. Its printer name matches kPrinter, so
  // the accessors write under the keys above.
  TestRecord record_{u"Pw PDF"};
};

// Every stored password of the post-print sections, reached through its own accessors.
struct PasswordCase {
  const char* name;
  // std::function is used so the FTP rows can bind connection 2 in a lambda, while the SharePoint
  // row uses its accessors directly.
  std::function<BOOL(const QuorvaneDEVMODE*, LPCWSTR)> set;
  std::function<BOOL(const QuorvaneDEVMODE*, LPWSTR, DWORD*)> get;
  // Key that holds the stored password; value is the registry value name within it.
  std::u16string path;
  const WCHAR* value;
};

std::vector<PasswordCase> StoredPasswords() {
  return {
      {"SharePoint", &REG_SetSharePointPass, &REG_GetSharePointPass, kSharePoint,
       u"SharePoint Pass"},
      {"FTP", [](auto* d, LPCWSTR p) { return REG_SetFtpPassword(d, 2, p); },
       [](auto* d, LPWSTR b, DWORD* s) { return REG_GetFtpPassword(d, 2, b, s); }, kFtp + u"\\2",
       u"Password"},
      {"FTP proxy", [](auto* d, LPCWSTR p) { return REG_SetFtpProxyUserPassword(d, 2, p); },
       [](auto* d, LPWSTR b, DWORD* s) { return REG_GetFtpProxyUserPassword(d, 2, b, s); },
       kFtp + u"\\2", u"Proxy User Password"},
  };
}

TEST_F(PasswordTest, StoredPasswordsAreEncodedAndComeBackWhole) {
  for (const auto& c : StoredPasswords()) {
    // Seven characters, including é (0xE9), which the one-byte encoding keeps.
    const std::u16string password = u"s3cr\u00E9t!";
    ASSERT_TRUE(c.set(record_, password.c_str())) << c.name;
    auto stored = ReadStored(HKEY_CURRENT_USER, c.path, c.value);
    ASSERT_TRUE(stored) << c.name;
    EXPECT_EQ(stored->type, static_cast<DWORD>(REG_SZ)) << c.name;
    // Stored as two digits per character, with no trace of the clear text.
    EXPECT_EQ(stored->Text().size(), password.size() * 2) << c.name;
    EXPECT_EQ(stored->Text().find(u"s3cr"), std::u16string::npos) << c.name;
    WCHAR decoded[64] = {};
    ASSERT_TRUE(DecodeStoredPasswordWithKey(stored->Text().c_str(), decoded,
                                                        sizeof decoded, GetStoredPasswordKey()));
    EXPECT_EQ(std::u16string(decoded), password) << c.name;

    // Exactly the password and its terminator; one character less is an error, not a cut.
    WCHAR buffer[8] = {};
    // Sizes are in bytes: 8 characters make 16 bytes.
    DWORD size = sizeof buffer;
    ASSERT_TRUE(c.get(record_, buffer, &size)) << c.name;
    EXPECT_EQ(std::u16string(buffer), password) << c.name;
    // On success, size reports 14: the password's bytes without the terminator.
    EXPECT_EQ(size, 14u) << c.name;
    // 14 bytes leave no room for the terminator. The read must fail and report the 16 bytes needed
    // rather than return a cut password; the 'x' fill shows nothing partial counts as success.
    size = sizeof buffer - 2;
    std::fill(std::begin(buffer), std::end(buffer), u'x');
    EXPECT_FALSE(c.get(record_, buffer, &size)) << c.name;
    EXPECT_EQ(size, 16u) << c.name;  // the bytes needed
    size = 0;
    // A null buffer with size 0 acts as a size query and still returns FALSE.
    EXPECT_FALSE(c.get(record_, nullptr, &size)) << c.name;
    EXPECT_EQ(size, 16u) << c.name;
  }
}

TEST_F(PasswordTest, StoredPasswordLimitsAndRefusals) {
  for (const auto& c : StoredPasswords()) {
    // 129 characters is the longest password accepted and gives 258 digits; 130 characters is
    // refused.
    const std::u16string longest(129, u'p');
    ASSERT_TRUE(c.set(record_, longest.c_str())) << c.name;
    EXPECT_EQ(ReadStored(HKEY_CURRENT_USER, c.path, c.value)->Text().size(), 258u) << c.name;
    // Saved so the check after the refusals can prove none of them changed the stored value.
    const std::u16string before = ReadStored(HKEY_CURRENT_USER, c.path, c.value)->Text();
    EXPECT_FALSE(c.set(record_, std::u16string(130, u'p').c_str())) << c.name;
    // A character the one-byte encoding would lose is refused, not stored changed.
    EXPECT_FALSE(c.set(record_, u"pass\u20AC")) << c.name;
    EXPECT_FALSE(c.set(record_, nullptr)) << c.name;
    // A null record is refused, just like a null password.
    EXPECT_FALSE(c.set(nullptr, u"p")) << c.name;
    EXPECT_EQ(ReadStored(HKEY_CURRENT_USER, c.path, c.value)->Text(), before) << c.name;
    // An empty password is stored as the empty text and reads back empty.
    ASSERT_TRUE(c.set(record_, u"")) << c.name;
    // Filled with 'x' so that buffer[0] being 0 proves the getter wrote the empty text.
    WCHAR buffer[4] = {u'x', u'x', u'x', u'x'};
    DWORD size = sizeof buffer;
    ASSERT_TRUE(c.get(record_, buffer, &size)) << c.name;
    EXPECT_EQ(buffer[0], 0) << c.name;
  }
}

TEST_F(PasswordTest, StoredTextThatIsNoEncodingReadsAsMissing) {
  const struct {
    const char16_t* stored;
  } cases[] = {{u"zz"}, {u"0a"}, {u"12 4"}};
  for (const auto& c : cases) {
    ASSERT_TRUE(PutText(HKEY_CURRENT_USER, kSharePoint, u"SharePoint Pass", c.stored));
    WCHAR buffer[16] = {};
    DWORD size = sizeof buffer;
    EXPECT_FALSE(REG_GetSharePointPass(record_, buffer, &size));
  }
  // More than the getter reads is missing, whatever the caller's buffer.
  ASSERT_TRUE(PutText(HKEY_CURRENT_USER, kSharePoint, u"SharePoint Pass",
                      std::u16string(262, u'A')));
  // 262 digits is more than the 258 that the longest accepted password produces. The getter treats
  // it as missing even with an 800-byte buffer.
  std::vector<WCHAR> big(400);
  DWORD size = static_cast<DWORD>(big.size() * 2);
  EXPECT_FALSE(REG_GetSharePointPass(record_, big.data(), &size));
}

TEST_F(PasswordTest, SmtpPasswordInHexTextForm) {
  // The SMTP password uses the hex text form, not the stored-password encoding, so "abc" is stored
  // as "162636".
  ASSERT_TRUE(REG_SetEmailSmtpPassword(record_, u"abc"));
  EXPECT_EQ(ReadStored(HKEY_CURRENT_USER, kEmail, u"SMTP Password")->Text(), u"162636");
  WCHAR buffer[4] = {};
  // 8 bytes fit three characters and the terminator exactly.
  DWORD size = sizeof buffer;
  ASSERT_TRUE(REG_GetEmailSmtpPassword(record_, buffer, &size));
  EXPECT_EQ(std::u16string(buffer), u"abc");
  size = sizeof buffer - 2;
  EXPECT_FALSE(REG_GetEmailSmtpPassword(record_, buffer, &size));  // never "ab" as success
  // With 6 bytes the read fails and reports the 8 bytes needed.
  EXPECT_EQ(size, 8u);

  // 162 characters of 0xFF is the longest accepted. Each becomes "FF", giving 324 digits.
  const std::u16string longest(162, u'\u00FF');
  ASSERT_TRUE(REG_SetEmailSmtpPassword(record_, longest.c_str()));
  EXPECT_EQ(ReadStored(HKEY_CURRENT_USER, kEmail, u"SMTP Password")->Text(),
            std::u16string(324, u'F'));
  // 163 characters, or 326 bytes, leave room for 162 characters plus the terminator.
  std::vector<WCHAR> back(163);
  size = static_cast<DWORD>(back.size() * 2);
  ASSERT_TRUE(REG_GetEmailSmtpPassword(record_, back.data(), &size));
  EXPECT_EQ(std::u16string(back.data()), longest);
  // Refused, the stored password kept: too long, or characters whose hexadecimal form has
  // other than two digits (they would not read back, and wider ones would overrun the digits).
  for (const std::u16string& refused :
       {std::u16string(163, u'a'), std::u16string(u"tab\tin"), std::u16string(u"\u20AC"),
        std::u16string(u"\uFFFF\uFFFF")}) {
    EXPECT_FALSE(REG_SetEmailSmtpPassword(record_, refused.c_str()));
  }
  // Still 324 digits, so none of the refused writes replaced the stored password.
  EXPECT_EQ(ReadStored(HKEY_CURRENT_USER, kEmail, u"SMTP Password")->Text().size(), 324u);
}

// ---- The FTP connection list ----

TEST_F(PasswordTest, ConnectionsAreAddedAtTheLowestFreeNumber) {
  // Connections are numbered from 1; Add returns 0 on failure.
  EXPECT_EQ(REG_GetFtpConnectionCount(record_), 0);
  EXPECT_EQ(REG_AddFtpConnection(record_, u"First"), 1);
  EXPECT_EQ(REG_AddFtpConnection(record_, u"Second"), 2);
  // Setting a value on connection 4 creates its key, so 4 counts as taken. Add then fills 3 and
  // skips to 5.
  ASSERT_TRUE(REG_SetFtpConnectionName(record_, 4, u"Fourth"));  // a setter creates the key
  EXPECT_EQ(REG_AddFtpConnection(record_, u"Third"), 3);
  EXPECT_EQ(REG_AddFtpConnection(record_, u"Fifth"), 5);
  EXPECT_TRUE(REG_DeleteFtpConnection(record_, 2));
  // Deleting a connection that no longer exists fails.
  EXPECT_FALSE(REG_DeleteFtpConnection(record_, 2));
  // Freed number 2 is again the lowest free number.
  EXPECT_EQ(REG_AddFtpConnection(record_, u"Again"), 2);
  EXPECT_EQ(REG_GetFtpConnectionCount(record_), 5);
  EXPECT_EQ(REG_AddFtpConnection(record_, nullptr), 0);
  EXPECT_EQ(REG_AddFtpConnection(nullptr, u"x"), 0);

  std::vector<int> ids;
  // Ids are read by index from 0 to count-1. No order is promised, hence the sort; an index past
  // the end gives 0.
  for (int i = 0; i < REG_GetFtpConnectionCount(record_); ++i)
    ids.push_back(REG_GetFtpConnectionId(record_, i));
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(REG_GetFtpConnectionId(record_, 5), 0);
}

TEST_F(PasswordTest, ConnectionsAreFoundByNameInAnyCase) {
  ASSERT_EQ(REG_AddFtpConnection(record_, u"Archive"), 1);
  ASSERT_EQ(REG_AddFtpConnection(record_, u"Upload Server"), 2);
  // Names are compared without regard to case. 0 means no match, including for a null name.
  EXPECT_EQ(REG_FindFtpConnection(record_, u"UPLOAD server"), 2);
  EXPECT_EQ(REG_FindFtpConnection(record_, u"archive"), 1);
  EXPECT_EQ(REG_FindFtpConnection(record_, u"missing"), 0);
  EXPECT_EQ(REG_FindFtpConnection(record_, nullptr), 0);
  // A name longer than the read buffer compares as empty.
  ASSERT_TRUE(REG_SetFtpConnectionName(record_, 1, std::u16string(300, u'n').c_str()));
  EXPECT_EQ(REG_FindFtpConnection(record_, std::u16string(300, u'n').c_str()), 0);
}

TEST_F(PasswordTest, ConnectionValues) {
  const int n = REG_AddFtpConnection(record_, u"Values");
  ASSERT_EQ(n, 1);
  int number = 99;
  // A missing number reads as 0 and returns FALSE; a missing Upload Document reads as on, still
  // returning FALSE.
  EXPECT_FALSE(REG_GetFtpPort(record_, n, &number));  // missing: 0 and FALSE
  EXPECT_EQ(number, 0);
  BOOL flag = FALSE;
  EXPECT_FALSE(REG_GetFtpUploadDocument(record_, n, &flag));  // missing: on, FALSE
  EXPECT_TRUE(flag);
  // Stored "no" reads as off and counts as present, so the getter returns TRUE.
  ASSERT_TRUE(PutText(HKEY_CURRENT_USER, kFtp + u"\\1", u"Upload Document", u"no"));
  EXPECT_TRUE(REG_GetFtpUploadDocument(record_, n, &flag));
  EXPECT_FALSE(flag);

  ASSERT_TRUE(REG_SetFtpPort(record_, n, 2121));
  EXPECT_EQ(ReadStored(HKEY_CURRENT_USER, kFtp + u"\\1", u"Port")->Text(), u"2121");
  EXPECT_TRUE(REG_GetFtpPort(record_, n, &number));
  EXPECT_EQ(number, 2121);
  // These are the two switch rules: Is Passive writes "Yes" only for 1, while Upload OCR writes
  // "Yes" for any non-zero value.
  ASSERT_TRUE(REG_SetFtpIsPassive(record_, n, 2));  // only 1 writes "Yes"
  EXPECT_EQ(ReadStored(HKEY_CURRENT_USER, kFtp + u"\\1", u"Is Passive")->Text(), u"No");
  ASSERT_TRUE(REG_SetFtpUploadOcr(record_, n, 2));  // any non-zero writes "Yes"
  EXPECT_EQ(ReadStored(HKEY_CURRENT_USER, kFtp + u"\\1", u"Upload OCR")->Text(), u"Yes");
  ASSERT_TRUE(REG_SetFtpServerAddress(record_, n, u"ftp.example.test"));
  WCHAR text[32] = {};
  DWORD size = sizeof text;
  // The generic getter reads any named value of a connection.
  ASSERT_TRUE(REG_GetFtpConnectionValue(record_, n, u"Server Address", text, &size));
  EXPECT_EQ(std::u16string(text), u"ftp.example.test");
  // A number that names no connection reads as missing everywhere.
  size = sizeof text;
  // Connection 7 was never created, so it reads as missing, as does any read through a null
  // record.
  EXPECT_FALSE(REG_GetFtpServerAddress(record_, 7, text, &size));
  EXPECT_FALSE(REG_GetFtpPort(nullptr, n, &number));

  // The selected connection is 0 until set, and deleting that connection does not clear it.
  EXPECT_EQ(REG_GetFtpSelectedConnection(record_), 0);
  ASSERT_TRUE(REG_SetFtpSelectedConnection(record_, n));
  EXPECT_TRUE(REG_DeleteFtpConnection(record_, n));
  EXPECT_EQ(REG_GetFtpSelectedConnection(record_), n);  // left naming no connection
  // Deleting a connection removes its whole numbered key.
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kFtp + u"\\1"));
}

// Every value of a connection, walked from the rows that generate its accessors.
struct FtpTextCase {
  const char* name;
  BOOL (*get)(const QuorvaneDEVMODE*, int, LPWSTR, DWORD*);
  BOOL (*set)(const QuorvaneDEVMODE*, int, LPCWSTR);
  const WCHAR* value;
};
struct FtpNumberCase {
  const char* name;
  BOOL (*get)(const QuorvaneDEVMODE*, int, int*);
  BOOL (*set)(const QuorvaneDEVMODE*, int, int);
  const WCHAR* value;
};
struct FtpSwitchCase {
  const char* name;
  BOOL (*get)(const QuorvaneDEVMODE*, int, BOOL*);
  BOOL (*set)(const QuorvaneDEVMODE*, int, BOOL);
  const WCHAR* value;
  // Decides whether a set value writes "Yes" for 1 only or for any non-zero value.
  qvsettings::SwitchRule rule;
  // The value the getter reports when the stored value is missing.
  BOOL defaultValue;
};
using enum qvsettings::SwitchRule;
// Each macro turns one row of the QV_FTP_*_VALUES lists into a case. It gives the name as a string
// and the REG_Get/REG_Set pointers built by token pasting, so every listed row is tested here
// without being named again.
#define FTP_TEXT_CASE(N, V) {#N, &REG_Get##N, &REG_Set##N, V},
#define FTP_NUMBER_CASE(N, V) {#N, &REG_Get##N, &REG_Set##N, V},
#define FTP_SWITCH_CASE(N, V, R, D) {#N, &REG_Get##N, &REG_Set##N, V, R, D},
const FtpTextCase kFtpTexts[] = {QV_FTP_TEXT_VALUES(FTP_TEXT_CASE)};
const FtpNumberCase kFtpNumbers[] = {QV_FTP_NUMBER_VALUES(FTP_NUMBER_CASE)};
const FtpSwitchCase kFtpSwitches[] = {QV_FTP_SWITCH_VALUES(FTP_SWITCH_CASE)};

TEST_F(PasswordTest, EveryConnectionValueRoundTripsInItsOwnKey) {
  // Connection 6 is never added, yet its setters create the key.
  const std::u16string key = kFtp + u"\\6";
  for (const auto& c : kFtpTexts) {
    WCHAR text[600] = {};
    DWORD size = sizeof text;
    EXPECT_FALSE(c.get(record_, 6, text, &size)) << c.name;
    // 550 characters are written and read back whole into a 1200-byte buffer.
    const std::u16string long_text(550, u't');  // texts have no limit
    ASSERT_TRUE(c.set(record_, 6, long_text.c_str())) << c.name;
    EXPECT_EQ(ReadStored(HKEY_CURRENT_USER, key, c.value)->Text(), long_text) << c.name;
    size = sizeof text;
    ASSERT_TRUE(c.get(record_, 6, text, &size)) << c.name;
    EXPECT_EQ(std::u16string(text), long_text) << c.name;
    EXPECT_FALSE(c.set(record_, 6, nullptr)) << c.name;
    // Number 0 names no connection and is refused; the last check of the test shows no "\0" key
    // appeared.
    EXPECT_FALSE(c.set(record_, 0, u"x")) << c.name;  // 0 names no connection
  }
  for (const auto& c : kFtpNumbers) {
    int value = 5;
    EXPECT_FALSE(c.get(record_, 6, &value)) << c.name;
    EXPECT_EQ(value, 0) << c.name;
    // Numbers are stored as decimal text, negative ones included.
    ASSERT_TRUE(c.set(record_, 6, -42)) << c.name;  // any value
    EXPECT_EQ(ReadStored(HKEY_CURRENT_USER, key, c.value)->Text(), u"-42") << c.name;
    EXPECT_TRUE(c.get(record_, 6, &value)) << c.name;
    EXPECT_EQ(value, -42) << c.name;
    EXPECT_FALSE(c.get(record_, 6, nullptr)) << c.name;
  }
  for (const auto& c : kFtpSwitches) {
    // 7 is neither TRUE nor FALSE, so the reported default is clearly visible.
    BOOL value = 7;
    EXPECT_FALSE(c.get(record_, 6, &value)) << c.name;
    EXPECT_EQ(value, c.defaultValue) << c.name;
    // 2 is non-zero but not 1, which tells the two rules apart: only YesForNonZero writes "Yes".
    ASSERT_TRUE(c.set(record_, 6, 2)) << c.name;
    const bool yes = c.rule == YesForNonZero;
    EXPECT_EQ(ReadStored(HKEY_CURRENT_USER, key, c.value)->Text(), yes ? u"Yes" : u"No") << c.name;
    EXPECT_TRUE(c.get(record_, 6, &value)) << c.name;
    EXPECT_EQ(value, yes ? TRUE : FALSE) << c.name;
  }
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kFtp + u"\\0"));
}

// ---- Export to INI text ----

// A writer that keeps what it was handed, in order; a NULL text is kept as "<removed>".
std::vector<std::pair<std::u16string, std::u16string>>* g_written = nullptr;
// The callbacks are plain function pointers, and the SettingsWriter pointer is null here. Results
// therefore reach the test through g_written, which must be set before an export and reset after
// it.
int CollectText(LPCWSTR section, LPCWSTR key, LPCWSTR text, SettingsWriter*) {
  g_written->emplace_back(std::u16string(section) + u"/" + key, text ? text : u"<removed>");
  return 1;
}
// Numbers are recorded as the same decimal text the store writes, so text and number entries
// compare alike.
int CollectNumber(LPCWSTR section, LPCWSTR key, int value, SettingsWriter*) {
  g_written->emplace_back(std::u16string(section) + u"/" + key,
                          qvsettings::FormatDecimal(value));
  return 1;
}

TEST_F(PasswordTest, ConnectionExportNeverHoldsAPasswordInClear) {
  std::vector<std::pair<std::u16string, std::u16string>> written;
  g_written = &written;
  const int n = REG_AddFtpConnection(record_, u"Export");
  ASSERT_TRUE(REG_SetFtpPassword(record_, n, u"ftp-secret"));
  ASSERT_TRUE(REG_SetFtpLoginName(record_, n, std::u16string(600, u'l').c_str()));
  ASSERT_TRUE(REG_SetFtpPort(record_, n, 21));
  ASSERT_TRUE(REG_SetFtpLogging(record_, n, 1));
  // Connection 1 is exported under section number 3; the section name comes from that argument,
  // not from the connection's own number.
  ASSERT_TRUE(ExportFtpConnection(record_, nullptr, n, 3, &CollectText, &CollectNumber));
  // 27 entries in a fixed order, from the connection name to the log file; the map only serves
  // lookup by key.
  ASSERT_EQ(written.size(), 27u);
  std::map<std::u16string, std::u16string> keys(written.begin(), written.end());
  EXPECT_EQ(written.front().first, u"FTP Connection 3/FTP Connection Name");
  EXPECT_EQ(written.back().first, u"FTP Connection 3/FTP Logfile");
  EXPECT_EQ(keys[u"FTP Connection 3/FTP Connection Name"], u"Export");
  // A login name longer than 511 characters is exported as empty text.
  EXPECT_EQ(keys[u"FTP Connection 3/FTP Login Name"], u"");  // longer than 511 characters
  EXPECT_EQ(keys[u"FTP Connection 3/FTP Port"], u"21");
  EXPECT_EQ(keys[u"FTP Connection 3/FTP Logging"], u"1");
  EXPECT_EQ(keys[u"FTP Connection 3/FTP Upload Document"], u"1");  // on when missing
  EXPECT_EQ(keys[u"FTP Connection 3/FTP Upload Text"], u"0");
  // The clear-text password key is written empty. The encoded key gets the stored encoding
  // unchanged, and a missing proxy password is written as empty.
  EXPECT_EQ(keys[u"FTP Connection 3/FTP Password"], u"");
  EXPECT_EQ(keys[u"FTP Connection 3/FTP Encoded Password"],
            ReadStored(HKEY_CURRENT_USER, kFtp + u"\\1", u"Password")->Text());
  EXPECT_EQ(keys[u"FTP Connection 3/FTP Proxy User Encoded Password"], u"");
  // No exported entry may contain the clear password.
  for (const auto& [key, text] : written) EXPECT_EQ(text.find(u"ftp-secret"), std::u16string::npos);

  written.clear();
  ASSERT_TRUE(PutDword(HKEY_CURRENT_USER, kPrinter + u"\\Upload to M-Files", u"Port", 8080));
  ASSERT_TRUE(PutText(HKEY_CURRENT_USER, kPrinter + u"\\Upload to M-Files", u"Vault", u"Main"));
  // The "%s" in the key pattern is filled so the key read is the one under kPrinter. The DWORD
  // goes through the number callback and comes out as "8080".
  EXPECT_TRUE(ExportRegistryDword(record_, kMaker.c_str(), u"%s\\Upload to M-Files", u"Port",
                                  nullptr, u"M-Files", u"Port", &CollectText, &CollectNumber));
  EXPECT_TRUE(ExportRegistryString(record_, kMaker.c_str(), u"%s\\Upload to M-Files", u"Vault",
                                   nullptr, u"M-Files", u"Vault", &CollectText));
  // A missing value is exported as a null text ("<removed>") and still reports success.
  EXPECT_TRUE(ExportRegistryString(record_, kMaker.c_str(), u"%s\\Upload to M-Files", u"None",
                                   nullptr, u"M-Files", u"None", &CollectText));
  ASSERT_TRUE(PutText(HKEY_CURRENT_USER, kPrinter + u"\\Upload to M-Files", u"Long",
                      std::u16string(1024, u'x')));
  // 1024 characters take 2048 bytes before the terminator, more than 2047, so this value is also
  // exported as null.
  EXPECT_TRUE(ExportRegistryString(record_, kMaker.c_str(), u"%s\\Upload to M-Files", u"Long",
                                   nullptr, u"M-Files", u"Long", &CollectText));
  ASSERT_EQ(written.size(), 4u);
  EXPECT_EQ(written[0].second, u"8080");
  EXPECT_EQ(written[1].second, u"Main");
  EXPECT_EQ(written[2].second, u"<removed>");
  EXPECT_EQ(written[3].second, u"<removed>");  // longer than 2047 bytes
  g_written = nullptr;
}

// ---- The messaging id follows the Windows session ----

TEST_F(PasswordTest, WindowsSessionIdOnlyWhenAskedFor) {
  QuorvaneDEVMODE* r = record_;
  // While messaging is not set to follow the Windows session, 77 stays and no settings key is
  // created.
  r->SessionID = 77;
  EXPECT_TRUE(ApplyWindowsSessionID(r));
  EXPECT_EQ(r->SessionID, 77u);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kPrinter + u"\\Messaging Interface Settings"));

  // Once asked for, the id comes from the current process's session and is also stored as a
  // REG_DWORD.
  ASSERT_TRUE(REG_SetMessagingUseWindowsSessionId(r, 1));
  DWORD session = 0;
  ASSERT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &session));
  EXPECT_TRUE(ApplyWindowsSessionID(r));
  EXPECT_EQ(r->SessionID, session);
  auto stored = ReadStored(HKEY_CURRENT_USER, kPrinter + u"\\Messaging Interface Settings",
                           u"Messaging Interface ID");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(stored->Dword(), session);
  // A null record is refused.
  EXPECT_FALSE(ApplyWindowsSessionID(nullptr));
}

TEST_F(PasswordTest, RangeCheckAppliesTheWindowsSessionId) {
  QuorvaneDEVMODE* r = record_;
  ASSERT_TRUE(REG_SetMessagingUseWindowsSessionId(r, 1));
  r->SessionID = 0xFFFF;
  // The range check applies the Windows session id too, replacing 0xFFFF.
  VerifyDevModeRange(nullptr, r, FALSE, kPrinterKindDrvui);
  DWORD session = 0;
  ASSERT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &session));
  EXPECT_EQ(r->SessionID, session);
}

}  // namespace
