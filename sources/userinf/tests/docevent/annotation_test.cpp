// Annotation macros filled when an application creates a device context of the printer: the
// text each case leaves in the record and the variables it records for the port side.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include <drvui/annotation.h>
#include <drvui/print_time.h>
#include <settings/devmode.h>
#include <settings/lifecycle.h>
#include <settings/paper_list.h>
#include <settings/printer_key.h>
#include <win/layer.h>
#include <win/module.h>
#include <win/winspool.h>
#include <winlayer/state_root_test.h>

#include "../installed_printer.h"

namespace {

// What Recorded returns when there is no value; a case expecting it means the variable must not be
// recorded.
constexpr const char16_t* kMissing = u"<missing>";

// The buffer holds one element more than is copied into it and is zero-filled, so a text that
// fills the field still ends.
std::u16string AnnotationOf(const QuorvaneDEVMODE* record) {
  WCHAR text[129] = {};
  std::memcpy(text, record->AnnotationText, sizeof record->AnnotationText);
  return text;
}

// Clears the whole field first, then copies at most 128 characters, so a longer text is cut and a
// shorter one is zero-terminated.
void SetAnnotation(QuorvaneDEVMODE* record, const std::u16string& text) {
  std::memset(record->AnnotationText, 0, sizeof record->AnnotationText);
  std::memcpy(record->AnnotationText, text.data(), std::min<std::size_t>(text.size(), 128) * sizeof(WCHAR));
}

class AnnotationTest : public winlayer::testing::StateRootTest {
 protected:
  // The record must be loaded before its registry name can be had, since that name comes from the
  // record's printer id.
  void SetUp() override {
    StateRootTest::SetUp();
    FreeCachedPaperLists();
    printer_ = qvtest::InstallTestPrinter(name_);
    ASSERT_NE(printer_, nullptr);
    record_ = std::make_unique<QuorvaneDEVMODE>();
    ASSERT_TRUE(LoadPrinterDevMode(printer_, record_.get(), FALSE));
    ASSERT_TRUE(GetRegistryNameByPrinterID(record_.get(), registryName_, kSettingsPathChars));
    // Parsing acts only with annotation switched on; the test for the off case clears it itself.
    DEVMODE_SetAnnotationEnabled(record_.get());
    // A fixed address for this machine, from the layer's hosts file.
    const std::string hosts = winlayer::HostPath(winlayer::UserFolder(winlayer::UserFolderId::System) + u"\\drivers\\etc\\hosts");
    std::filesystem::create_directories(std::filesystem::path(hosts).parent_path());
    std::ofstream(hosts) << "10.9.8.7 " << winlayer::ToUtf8(winlayer::ComputerName()) << "\n";
    // The process's own variables, put back afterwards (the test framework reads TEMP).
    const std::u16string big(120, u'b');
    // A null value removes the variable, so QV_MISSING is absent; each old value is saved before
    // it is changed.
    for (const auto& [name, value] : std::map<std::string, const char16_t*>{
             {"USERNAME", u"alice"}, {"USERDOMAIN", u"CORP"}, {"COMPUTERNAME", u"PC7"}, {"TEMP", u"C:\\Temp"},
             {"QV_EMPTY", u""}, {"QV_BIG", big.c_str()}, {"QV_MISSING", nullptr}}) {
      const char* old = std::getenv(name.c_str());
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      SetEnvironmentVariableW(winlayer::FromUtf8(name).c_str(), value);
    }
  }
  void TearDown() override {
    // Puts back each saved variable, and removes those that were not set before the test.
    for (const auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
    // Set only by the test that hides wsock32.dll; removed so that later tests see every module.
    unsetenv(WINLAYER_HIDDEN_MODULES_VARIABLE);
    if (printer_) ClosePrinter(printer_);
    FreeCachedPaperLists();
    StateRootTest::TearDown();
  }
  // A value under the printer's "EnvVars"; kMissing when there is none.
  std::u16string Recorded(LPCWSTR name) {
    const std::u16string key = std::u16string(kMakerKey) + u"\\" + registryName_ + u"\\EnvVars";
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return kMissing;
    // Asks for one element fewer than the buffer holds, so the last one stays zero and the value
    // always ends.
    std::vector<WCHAR> data(600, 0);
    DWORD size = static_cast<DWORD>((data.size() - 1) * sizeof(WCHAR)), type = 0;
    const LSTATUS status = RegQueryValueExW(h, name, nullptr, &type, reinterpret_cast<LPBYTE>(data.data()), &size);
    RegCloseKey(h);
    return status == ERROR_SUCCESS ? std::u16string(data.data()) : kMissing;
  }
  // Deletes EnvVars so that each case sees only what its own parse recorded.
  void ClearRecorded() {
    const std::u16string key = std::u16string(kMakerKey) + u"\\" + registryName_ + u"\\EnvVars";
    RegDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
  }

  std::u16string name_ = u"Annotation PDF";
  WCHAR registryName_[kSettingsPathChars] = {};
  HANDLE printer_ = nullptr;
  std::unique_ptr<QuorvaneDEVMODE> record_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(AnnotationTest, MacrosAndTheVariablesTheyRecord) {
  // 120 characters: 10 before it plus 120 is 130, past 127, so it is left out; 7 before it plus
  // 120 is 127, which just fits.
  const std::u16string big(120, u'b');
  const struct {
    const char* what;
    std::u16string text;
    std::u16string expected;
    std::map<std::u16string, std::u16string> recorded;  // kMissing: must not be recorded
  } cases[] = {
      {"user name, and a document macro kept for the port side", u"Printed by <<USERNAME>> on <<docname>>",
       u"Printed by alice on <<docname>>", {{u"USERNAME", u"alice"}}},
      {"domain and computer are their variables", u"<<DomainName>>\\<<COMPUTERNAME>>", u"CORP\\PC7",
       {{u"USERDOMAIN", u"CORP"}, {u"COMPUTERNAME", u"PC7"}, {u"DomainName", kMissing}}},
      {"a missing variable stays; any other is read", u"<<QV_MISSING>> in <<TEMP>>", u"<<QV_MISSING>> in C:\\Temp",
       {{u"TEMP", u"C:\\Temp"}, {u"QV_MISSING", kMissing}}},
      {"an unclosed macro runs to the end", u"by <<USERNAME", u"by alice", {{u"USERNAME", u"alice"}}},
      {"an unclosed missing one stays as written", u"x <<QV_MISSING", u"x <<QV_MISSING", {}},
      {"the address, and the port side's macros", u"<<IPADDRESS>> <<PageNum>>/<<PRINTERNAME>>",
       u"10.9.8.7 <<PageNum>>/<<PRINTERNAME>>", {{u"IPADDRESS", kMissing}}},
      {"an empty variable is a value, but not recorded", u"[<<QV_EMPTY>>]", u"[]", {{u"QV_EMPTY", kMissing}}},
      {"an empty name is not a variable", u"a<<>>b", u"a<<>>b", {}},
      {"a value past 127 characters is left out, what follows still fits", u"abcdefghij<<QV_BIG>>xyz",
       u"abcdefghijxyz", {{u"QV_BIG", big}}},
      {"a value that just fits", std::u16string(7, u'a') + u"<<QV_BIG>>", std::u16string(7, u'a') + big, {}},
      {"no macros", u"Confidential", u"Confidential", {}},
  };
  // Every case reuses the same record; SetAnnotation replaces the text and ClearRecorded the
  // recorded variables before each parse.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ClearRecorded();
    SetAnnotation(record_.get(), c.text);
    ParseAnnotationText(record_.get());
    EXPECT_EQ(AnnotationOf(record_.get()), c.expected);
    for (const auto& [name, value] : c.recorded) EXPECT_EQ(Recorded(name.c_str()), value) << winlayer::ToUtf8(name);
  }
}

TEST_F(AnnotationTest, NothingChangesWhenAnnotationIsOffOrTheAddressCannotBeHad) {
  DEVMODE_ClearAnnotationEnabled(record_.get());
  SetAnnotation(record_.get(), u"<<USERNAME>>");
  ParseAnnotationText(record_.get());
  EXPECT_EQ(AnnotationOf(record_.get()), u"<<USERNAME>>");
  EXPECT_EQ(Recorded(u"USERNAME"), kMissing);
  // A null record is passed only to show that it does not crash.
  ParseAnnotationText(nullptr);

  DEVMODE_SetAnnotationEnabled(record_.get());
  // With wsock32.dll hidden the address cannot be looked up, so IPADDRESS stays as written while
  // USERNAME is still filled.
  setenv(WINLAYER_HIDDEN_MODULES_VARIABLE, "wsock32.dll", 1);
  SetAnnotation(record_.get(), u"at <<IPADDRESS>> by <<USERNAME>>");
  ParseAnnotationText(record_.get());
  EXPECT_EQ(AnnotationOf(record_.get()), u"at <<IPADDRESS>> by alice");
}

// Creating a device context fills the macros in the record the context gets.
TEST_F(AnnotationTest, CreatingADeviceContextFillsTheMacros) {
  SetAnnotation(record_.get(), u"<<USERNAME>> <<DOCNAME>>");
  std::u16string device = u"FILE:";
  // Passes the driver's own record, so the answer is expected to be that same record, filled in
  // place.
  DOCEVENT_CREATEDCPRE pre{nullptr, device.data(), &record_->dmPublic, FALSE};
  PDEVMODEW answer = nullptr;
  ASSERT_EQ(DrvDocumentEvent(printer_, nullptr, DOCUMENTEVENT_CREATEDCPRE, sizeof pre, &pre, sizeof answer, &answer),
            DOCUMENTEVENT_SUCCESS);
  ASSERT_EQ(answer, &record_->dmPublic);
  EXPECT_EQ(AnnotationOf(record_.get()), u"alice <<DOCNAME>>");
  EXPECT_EQ(Recorded(u"USERNAME"), u"alice");
}

}  // namespace
