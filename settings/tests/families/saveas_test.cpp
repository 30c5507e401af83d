// The numbered Save As options: their names, the remembered defaults and a job's copy, the
// per-job override of the printer's settings, and what a job's key may hold.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include <settings/devmode.h>
#include <settings/output_settings.h>
#include <settings/passwords.h>
#include <settings/registry_settings.h>
#include <settings/saveas_options.h>
#include <winlayer/state_root_test.h>

#include "../registry_probe.h"
#include "../test_record.h"

namespace {

using namespace qvtest;

// Tests the numbered Save As options: name tables map option numbers to value names, defaults go
// to a Default Settings sub key and each job's copy to a sub key named by its id, and the GetJob
// helpers prefer the job's value only while the record's Save As option flag is set. Checks read
// the raw registry with ReadStored or plant values with PutDword. Further tests cover password
// encoding, deleting defaults and job keys, and reading jobs from a per-SID mirror path.
const std::u16string kPrinter = kMaker + u"\\SaveAs PDF";
const std::u16string kOptions = kPrinter + u"\\Save As Option Settings";
const std::u16string kDefaults = kOptions + u"\\Default Settings";
constexpr DWORD kJob = 41;
// Spells out the key for kJob by hand, so it must change together with kJob.
const std::u16string kJobKey = kOptions + u"\\41";

class SaveAsTest : public winlayer::testing::StateRootTest {
 protected:
  // The record passed to every accessor, for the printer whose key is kPrinter.
  TestRecord record_{u"SaveAs PDF"};
};

TEST(SaveAsNames, TablesAreCompleteAndDistinct) {
  std::set<std::u16string> names;
  // Every number below the count must have a name; a null stops the test here.
  for (int i = 0; i < kSaveAsIntOptionCount; ++i) {
    ASSERT_NE(SaveAsOptionIntName(i), nullptr) << i;
    names.insert(SaveAsOptionIntName(i));
  }
  for (int i = 0; i < kSaveAsTextOptionCount; ++i) {
    ASSERT_NE(SaveAsOptionTextName(i), nullptr) << i;
    names.insert(SaveAsOptionTextName(i));
  }
  // Both families share one key: no name may stand for two options.
  EXPECT_EQ(names.size(), std::size_t(kSaveAsIntOptionCount + kSaveAsTextOptionCount));
  // Spot checks: int 0 is File Format and 108 is Add Cover Page, and text 13 is the pattern
  // Printer %d that the indexed setters fill.
  const struct {
    LPCWSTR (*name)(int);
    int number;
    const char16_t* expected;
  } cases[] = {
      {&SaveAsOptionIntName, 0, u"File Format"},
      {&SaveAsOptionIntName, 40, u"Printer count"},
      {&SaveAsOptionIntName, 72, u"Force Save As Dialog"},
      {&SaveAsOptionIntName, 108, u"Add Cover Page"},
      {&SaveAsOptionTextName, 0, u"Output Path"},
      {&SaveAsOptionTextName, 13, u"Printer %d"},
      {&SaveAsOptionTextName, 58, u"Redirect Printing Prompt the User"},
  };
  for (const auto& c : cases) EXPECT_EQ(std::u16string(c.name(c.number)), c.expected);
  // One past each table, 109 and 59, and negative numbers give null.
  EXPECT_EQ(SaveAsOptionIntName(109), nullptr);
  EXPECT_EQ(SaveAsOptionIntName(-1), nullptr);
  EXPECT_EQ(SaveAsOptionTextName(59), nullptr);
}

TEST_F(SaveAsTest, DefaultsAndJobOptionsLiveWhereTheirReadersLook) {
  // Defaults and job values go to different keys; int 97 is Number of copies and text 1 is
  // Filename, as the table below checks.
  ASSERT_TRUE(REG_SetSaveAsDefaultInt(record_, 0, 36));
  ASSERT_TRUE(REG_SetSaveAsDefaultText(record_, 0, u"C:\\Out"));
  ASSERT_TRUE(REG_SetSaveAsJobInt(record_, 97, kJob, 3));
  ASSERT_TRUE(REG_SetSaveAsJobText(record_, 1, kJob, u"report.pdf"));
  const struct {
    std::u16string path;
    const char16_t* value;
    DWORD type;
  } stored[] = {{kDefaults, u"File Format", REG_DWORD},
                {kDefaults, u"Output Path", REG_SZ},
                {kJobKey, u"Number of copies", REG_DWORD},
                {kJobKey, u"Filename", REG_SZ}};
  for (const auto& s : stored) {
    auto found = ReadStored(HKEY_CURRENT_USER, s.path, s.value);
    // Only the first four characters of the name are narrowed into the failure message.
    ASSERT_TRUE(found) << std::string(s.value, s.value + 4);
    EXPECT_EQ(found->type, s.type);
  }
  EXPECT_EQ(ReadStored(HKEY_CURRENT_USER, kJobKey, u"Filename")->Text(), u"report.pdf");

  int value = 0;
  EXPECT_TRUE(REG_GetSaveAsDefaultInt(record_, 0, &value));
  EXPECT_EQ(value, 36);
  EXPECT_TRUE(REG_GetSaveAsJobInt(record_, 97, kJob, &value));
  EXPECT_EQ(value, 3);
  WCHAR text[16] = {};
  DWORD size = sizeof text;
  ASSERT_TRUE(REG_GetSaveAsJobText(record_, 1, kJob, text, &size));
  EXPECT_EQ(std::u16string(text), u"report.pdf");
  size = 10;  // too small: the size needed
  EXPECT_FALSE(REG_GetSaveAsJobText(record_, 1, kJob, text, &size));
  // report.pdf is 10 characters, so 22 bytes with the terminator.
  EXPECT_EQ(size, 22u);
  size = sizeof text;
  ASSERT_TRUE(REG_GetSaveAsDefaultText(record_, 0, text, &size));
  EXPECT_EQ(std::u16string(text), u"C:\\Out");
  // Another job's key holds nothing of this one.
  value = -9;
  // Reading under job 42 fails and leaves the sentinel -9 untouched.
  EXPECT_FALSE(REG_GetSaveAsJobInt(record_, 97, kJob + 1, &value));
  EXPECT_EQ(value, -9);
}

TEST_F(SaveAsTest, NumbersWithoutANameTouchNothing) {
  int value = 5;
  WCHAR text[8] = {u'k', 0};
  DWORD size = sizeof text;
  // Numbers outside both tables are refused by every accessor.
  for (int number : {-1, 109, 1000}) {
    EXPECT_FALSE(REG_SetSaveAsDefaultInt(record_, number, 1)) << number;
    EXPECT_FALSE(REG_SetSaveAsJobInt(record_, number, kJob, 1)) << number;
    EXPECT_FALSE(REG_GetSaveAsDefaultInt(record_, number, &value)) << number;
    EXPECT_FALSE(REG_GetSaveAsJobInt(record_, number, kJob, &value)) << number;
  }
  for (int number : {-1, 59}) {
    EXPECT_FALSE(REG_SetSaveAsDefaultText(record_, number, u"x")) << number;
    EXPECT_FALSE(REG_SetSaveAsJobTextIndexed(record_, number, kJob, u"x", 1)) << number;
    EXPECT_FALSE(REG_GetSaveAsDefaultText(record_, number, text, &size)) << number;
  }
  // The sentinels 5 and k and the size all survive the refused calls.
  EXPECT_EQ(value, 5);
  EXPECT_EQ(text[0], u'k');
  EXPECT_EQ(size, sizeof text);
  // None of the refused calls created the printer's key.
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kPrinter));
}

TEST_F(SaveAsTest, IndexedNamesTakeTheIndexAsGiven) {
  // The index fills the %d of the name as given: option 13 with index 2 becomes Printer 2, and
  // option 8 with index 0 ends in _0.
  ASSERT_TRUE(REG_SetSaveAsDefaultTextIndexed(record_, 13, u"Office Laser", 2));
  ASSERT_TRUE(REG_SetSaveAsDefaultTextIndexed(record_, 8, u"Arial", 0));
  ASSERT_TRUE(REG_SetSaveAsJobTextIndexed(record_, 13, kJob, u"Plotter", 1));
  EXPECT_EQ(ReadStored(HKEY_CURRENT_USER, kDefaults, u"Printer 2")->Text(), u"Office Laser");
  EXPECT_EQ(ReadStored(HKEY_CURRENT_USER, kDefaults, u"PDF: Fonts - Force Embed Font_0")->Text(),
            u"Arial");
  EXPECT_EQ(ReadStored(HKEY_CURRENT_USER, kJobKey, u"Printer 1")->Text(), u"Plotter");
  WCHAR text[32] = {};
  DWORD size = sizeof text;
  ASSERT_TRUE(REG_GetSaveAsDefaultTextIndexed(record_, 13, text, &size, 2));
  EXPECT_EQ(std::u16string(text), u"Office Laser");
  size = sizeof text;
  // Index 3 was never written, so the read fails.
  EXPECT_FALSE(REG_GetSaveAsDefaultTextIndexed(record_, 13, text, &size, 3));
}

TEST_F(SaveAsTest, PdfPasswordsAreNeverStoredInClear) {
  const std::u16string user = u"user-p\u00E4ss";
  // Remembered defaults and a job's copy keep the same encoded form.
  ASSERT_TRUE(REG_SetSaveAsDefaultText(record_, kSaveAsTextUserPassword, user.c_str()));
  ASSERT_TRUE(REG_SetSaveAsJobText(record_, kSaveAsTextOwnerPassword, kJob, u"owner"));
  ASSERT_TRUE(REG_SetSaveAsJobText(record_, kSaveAsTextUserPassword, kJob, user.c_str()));
  for (const auto& [path, name, clear] :
       {std::tuple{kDefaults, u"PDF: Security - User Password", user},
        std::tuple{kJobKey, u"PDF: Security - Owner Password", std::u16string(u"owner")},
        std::tuple{kJobKey, u"PDF: Security - User Password", user}}) {
    auto stored = ReadStored(HKEY_CURRENT_USER, path, name);
    ASSERT_TRUE(stored);
    // The stored text differs from the password and is twice its length, two stored characters for
    // each clear one, and DecodeStoredPassword recovers it.
    EXPECT_NE(stored->Text(), clear);
    EXPECT_EQ(stored->Text().size(), clear.size() * 2);
    WCHAR decoded[32] = {};
    ASSERT_TRUE(DecodeStoredPassword(stored->Text().c_str(), decoded, sizeof decoded));
    EXPECT_EQ(std::u16string(decoded), clear);
  }
  WCHAR back[10] = {};  // the password and its terminator
  DWORD size = sizeof back;
  // Getters decode before copying, so the caller gets clear text: nine characters and the
  // terminator fill all 20 bytes of back.
  ASSERT_TRUE(REG_GetSaveAsJobText(record_, kSaveAsTextUserPassword, kJob, back, &size));
  EXPECT_EQ(std::u16string(back), user);
  size = sizeof back;
  ASSERT_TRUE(REG_GetSaveAsDefaultText(record_, kSaveAsTextUserPassword, back, &size));
  EXPECT_EQ(std::u16string(back), user);
  // A buffer one character short is an error, never a shortened password.
  size = sizeof back - 2;
  EXPECT_FALSE(REG_GetSaveAsJobText(record_, kSaveAsTextUserPassword, kJob, back, &size));
  // On failure the size reported is the 20 bytes needed, equal to sizeof back.
  EXPECT_EQ(size, sizeof back);
  // What the encoding cannot carry back is refused, the stored password kept.
  EXPECT_FALSE(REG_SetSaveAsJobText(record_, kSaveAsTextUserPassword, kJob, u"\u20AC"));
  size = sizeof back;
  ASSERT_TRUE(REG_GetSaveAsJobText(record_, kSaveAsTextUserPassword, kJob, back, &size));
  EXPECT_EQ(std::u16string(back), user);
}

TEST_F(SaveAsTest, DeletingTheDefaults) {
  // Deleting fails while there is no Default Settings key yet.
  EXPECT_FALSE(REG_DeleteSaveAsDefaultSettings(record_));
  ASSERT_TRUE(REG_SetSaveAsDefaultInt(record_, 103, 1));
  ASSERT_TRUE(REG_SetSaveAsJobInt(record_, 0, kJob, 20));
  // The first delete removes the key and the second fails; the job key under the same parent
  // survives.
  EXPECT_TRUE(REG_DeleteSaveAsDefaultSettings(record_));
  EXPECT_FALSE(REG_DeleteSaveAsDefaultSettings(record_));
  int value = 77;
  EXPECT_FALSE(REG_GetSaveAsDefaultInt(record_, 103, &value));
  EXPECT_EQ(value, 77);
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, kJobKey));  // jobs keep their own copies
}

// ---- The per-job override ----

struct OverrideCase {
  const char* name;
  std::function<void(QuorvaneDEVMODE*)> setPrinter;  // the printer's own setting
  std::function<BOOL(QuorvaneDEVMODE*)> setJob;      // the job's option, which differs
  std::function<long long(QuorvaneDEVMODE*)> get;    // the effective value
  // The values get must return with only the printer's setting and with the job's option; each row
  // picks two that differ.
  long long printer;
  long long job;
};

// One row for each overridable option; each job setter targets kJob, and the prompt row stores the
// text No where the others store 0.
std::vector<OverrideCase> Overrides() {
  return {
      {"file format", [](auto* r) { DEVMODE_SetFileFormat(r, 20); },
       [](auto* r) { return REG_SetSaveAsJobInt(r, kSaveAsIntFileFormat, kJob, 36); },
       [](auto* r) { return static_cast<long long>(GetJobFileFormat(r, kJob)); }, 20, 36},
      {"ocr", [](auto* r) { REG_SetOcrEnabled(r, 1); },
       [](auto* r) { return REG_SetSaveAsJobInt(r, kSaveAsIntEnableOcr, kJob, 0); },
       [](auto* r) { return static_cast<long long>(GetJobOcrEnabled(r, kJob)); }, 1, 0},
      {"redirect", [](auto* r) { DEVMODE_SetRedirectPrintingEnabled(r); },
       [](auto* r) { return REG_SetSaveAsJobInt(r, kSaveAsIntRedirectPrinting, kJob, 0); },
       [](auto* r) { return static_cast<long long>(GetJobRedirectPrinting(r, kJob) != 0); }, 1,
       0},
      {"printer count", [](auto* r) { REG_SetRedirectPrinterCount(r, 3); },
       [](auto* r) { return REG_SetSaveAsJobInt(r, kSaveAsIntPrinterCount, kJob, 0); },
       [](auto* r) { return static_cast<long long>(GetJobRedirectPrinterCount(r, kJob)); }, 3, 0},
      {"cover page", [](auto* r) { REG_SetCoverPageEnableCoverPage(r, 1); },
       [](auto* r) { return REG_SetSaveAsJobInt(r, kSaveAsIntAddCoverPage, kJob, 0); },
       [](auto* r) { return static_cast<long long>(GetJobAddCoverPage(r, kJob)); }, 1, 0},
      {"prompt", [](auto* r) { REG_SetRedirectPromptTheUser(r, 1); },
       [](auto* r) {
         return REG_SetSaveAsJobText(r, kSaveAsTextRedirectPromptTheUser, kJob, u"No");
       },
       [](auto* r) { return static_cast<long long>(GetJobRedirectPromptTheUser(r, kJob)); }, 1,
       0},
  };
}

TEST_F(SaveAsTest, JobOptionsOverrideOnlyWhileTheFlagIsSet) {
  QuorvaneDEVMODE* r = record_;
  // Three phases per row: flag on with no job value, flag on with one, then flag cleared with the
  // job value still stored.
  for (const auto& c : Overrides()) {
    c.setPrinter(r);
    DEVMODE_SetSaveAsOptionEnabled(r);
    EXPECT_EQ(c.get(r), c.printer) << c.name << ": flag on, no job value";
    ASSERT_TRUE(c.setJob(r)) << c.name;
    EXPECT_EQ(c.get(r), c.job) << c.name << ": flag on, job value (0 wins too)";
    DEVMODE_ClearSaveAsOptionEnabled(r);
    EXPECT_EQ(c.get(r), c.printer) << c.name << ": flag off";
  }
}

TEST_F(SaveAsTest, EffectiveValuesWithNothingStored) {
  QuorvaneDEVMODE* r = record_;
  DEVMODE_SetSaveAsOptionEnabled(r);
  // With the flag on and nothing stored for the job or the printer, every effective value is 0 or
  // FALSE.
  EXPECT_EQ(GetJobRedirectPrinterCount(r, kJob), 0);
  EXPECT_EQ(GetJobAddCoverPage(r, kJob), 0);
  EXPECT_EQ(GetJobOcrEnabled(r, kJob), 0);
  EXPECT_FALSE(GetJobRedirectPromptTheUser(r, kJob));
}

TEST_F(SaveAsTest, PromptTheUserIsYesInAnyCase) {
  QuorvaneDEVMODE* r = record_;
  DEVMODE_SetSaveAsOptionEnabled(r);
  const struct {
    const char16_t* stored;
    BOOL prompt;
  } cases[] = {{u"yes", TRUE}, {u"YES", TRUE}, {u"No", FALSE}, {u"maybe", FALSE}};
  for (const auto& c : cases) {
    // Only yes in any case prompts the user; maybe reads as FALSE.
    ASSERT_TRUE(REG_SetSaveAsJobText(r, kSaveAsTextRedirectPromptTheUser, kJob, c.stored));
    EXPECT_EQ(GetJobRedirectPromptTheUser(r, kJob), c.prompt);
  }
}

TEST_F(SaveAsTest, AJobIdUsedAgainStartsFromNothing) {
  QuorvaneDEVMODE* r = record_;
  DEVMODE_SetFileFormat(r, 20);
  DEVMODE_SetSaveAsOptionEnabled(r);
  // An earlier job with this id left its choices behind, one of them in a sub key.
  ASSERT_TRUE(REG_SetSaveAsJobInt(r, kSaveAsIntFileFormat, kJob, 36));
  ASSERT_TRUE(REG_SetSaveAsJobInt(r, kSaveAsIntAddCoverPage, kJob, 1));
  ASSERT_TRUE(REG_SetSaveAsJobText(r, kSaveAsTextUserPassword, kJob, u"old"));
  ASSERT_TRUE(CreateKeyWith(HKEY_CURRENT_USER, kJobKey + u"\\Leftover", 0));
  ASSERT_TRUE(REG_SetSaveAsJobInt(r, kSaveAsIntFileFormat, kJob + 1, 36));

  // The whole job key is deleted with its sub key, and the effective values fall back to the
  // printer's file format 20 and cover page 0.
  EXPECT_TRUE(REG_DeleteSaveAsJobOptions(r, kJob));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kJobKey));
  EXPECT_EQ(GetJobFileFormat(r, kJob), 20u);
  EXPECT_EQ(GetJobAddCoverPage(r, kJob), 0);
  WCHAR text[8] = {};
  DWORD size = sizeof text;
  EXPECT_FALSE(REG_GetSaveAsJobText(r, kSaveAsTextUserPassword, kJob, text, &size));
  // The new job's options are its own; the other job keeps its key.
  ASSERT_TRUE(REG_SetSaveAsJobInt(r, kSaveAsIntForceSaveAsDialog, kJob, 1));
  int value = 0;
  EXPECT_FALSE(REG_GetSaveAsJobInt(r, kSaveAsIntAddCoverPage, kJob, &value));
  EXPECT_EQ(GetJobFileFormat(r, kJob + 1), 36u);
  // Deleting a job that has no key still succeeds, while a null record fails.
  EXPECT_TRUE(REG_DeleteSaveAsJobOptions(r, 999));  // nothing there is nothing left
  EXPECT_FALSE(REG_DeleteSaveAsJobOptions(nullptr, kJob));
}

TEST_F(SaveAsTest, ProtectedModeJobsAreReadFromTheMirror) {
  QuorvaneDEVMODE* r = record_;
  const std::u16string sid = u"S-1-5-21-1000";
  // Bit 0x1 of ClientFlags together with the SID sends job reads to the mirror path built from
  // that SID, as the checks below show.
  std::copy(sid.begin(), sid.end(), r->UserSid);
  r->ClientFlags |= 0x1;
  const std::u16string mirror =
      u"Software\\Microsoft\\Internet Explorer\\InternetRegistry\\REGISTRY\\USER\\" + sid +
      u"\\SOFTWARE\\Quorvane Software LLC\\SaveAs PDF\\Save As Option Settings";
  // The mirror holds 38 for job 41, while the printer's own key will hold 36.
  ASSERT_TRUE(PutDword(HKEY_CURRENT_USER, mirror + u"\\41", u"File Format", 38));
  // The writers always address the printer's own key.
  ASSERT_TRUE(REG_SetSaveAsJobInt(r, kSaveAsIntFileFormat, kJob, 36));
  EXPECT_EQ(ReadStored(HKEY_CURRENT_USER, kJobKey, u"File Format")->Dword(), 36u);
  int value = 0;
  // The reader returns the mirror's 38, and so does the effective file format once the flag is
  // set.
  ASSERT_TRUE(REG_GetSaveAsJobInt(r, kSaveAsIntFileFormat, kJob, &value));
  EXPECT_EQ(value, 38);
  DEVMODE_SetSaveAsOptionEnabled(r);
  EXPECT_EQ(GetJobFileFormat(r, kJob), 38u);

  ASSERT_TRUE(PutDword(HKEY_CURRENT_USER, mirror + u"\\Default Settings", u"File Format", 1));
  // Deleting the defaults removes the mirror's Default Settings key.
  EXPECT_TRUE(REG_DeleteSaveAsDefaultSettings(r));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, mirror + u"\\Default Settings"));
}

TEST_F(SaveAsTest, AProtectedModeSidThatNamesNoUserFindsNothing) {
  QuorvaneDEVMODE* r = record_;
  r->ClientFlags |= 0x1;
  DEVMODE_SetFileFormat(r, 20);
  DEVMODE_SetSaveAsOptionEnabled(r);
  // A "SID" that walks to another key of the user.
  const std::u16string sid = u"S-1\\Elsewhere";
  std::copy(sid.begin(), sid.end(), r->UserSid);
  const std::u16string elsewhere =
      u"Software\\Microsoft\\Internet Explorer\\InternetRegistry\\REGISTRY\\USER\\" + sid +
      u"\\SOFTWARE\\Quorvane Software LLC\\SaveAs PDF\\Save As Option Settings";
  ASSERT_TRUE(PutDword(HKEY_CURRENT_USER, elsewhere + u"\\41", u"File Format", 38));
  int value = 0;
  // The reader does not follow this SID: the job read fails and the effective file format falls
  // back to the printer's 20.
  EXPECT_FALSE(REG_GetSaveAsJobInt(r, kSaveAsIntFileFormat, kJob, &value));
  EXPECT_EQ(GetJobFileFormat(r, kJob), 20u);
  ASSERT_TRUE(PutDword(HKEY_CURRENT_USER, elsewhere + u"\\Default Settings", u"File Format", 1));
  // Delete also fails and leaves the planted Default Settings key in place.
  EXPECT_FALSE(REG_DeleteSaveAsDefaultSettings(r));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, elsewhere + u"\\Default Settings"));
  // No SID at all finds nothing either.
  std::fill(std::begin(r->UserSid), std::end(r->UserSid), u'\0');
  EXPECT_FALSE(REG_GetSaveAsJobInt(r, kSaveAsIntFileFormat, kJob, &value));
}

}  // namespace
