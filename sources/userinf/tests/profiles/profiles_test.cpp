// Printer profiles through the exports of the built Drvui module, as the printer preferences
// and outside callers reach them: create, list, apply, export, import, delete; shared profiles
// of the common directory; and files that must be refused with nothing changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <settings/devmode.h>
#include <settings/lifecycle.h>
#include <settings/profiles.h>
#include <settings/registry_settings.h>
#include <win/layer.h>
#include <win/uidriver.h>
#include <win/windows.h>
#include <win/winspool.h>
#include <winlayer/state_root_test.h>

#include "../installed_printer.h"

namespace {

using winlayer::ui::Script;

// Entry points looked up by name in the loaded module during SetUp, so the tests reach the same
// exports that outside callers use.
struct Exports {
  BOOL(WINAPI* ReadCommonProfiles)(LPCWSTR);
  int(WINAPI* GetNumberOfProfiles)(LPCWSTR);
  BOOL(WINAPI* GetProfileName)(LPCWSTR, int, LPWSTR);
  BOOL(WINAPI* CheckIfProfileExist)(LPCWSTR, LPCWSTR);
  BOOL(WINAPI* GetProfileData)(LPCWSTR, LPCWSTR, ProfileHeader*);
  BOOL(WINAPI* WriteProfileData)(LPCWSTR, LPCWSTR, ProfileHeader*, LPCWSTR);
  BOOL(WINAPI* CreateProfile)(LPCWSTR, LPCWSTR, LPCWSTR, QuorvaneDEVMODE*);
  BOOL(WINAPI* CreateProfileFile)(LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, QuorvaneDEVMODE*);
  BOOL(WINAPI* DeleteProfile)(LPCWSTR, LPCWSTR);
  BOOL(WINAPI* ApplyProfile)(LPCWSTR, HANDLE, LPCWSTR, QuorvaneDEVMODE*);
  BOOL(WINAPI* ApplyProfileFile)(LPCWSTR, HANDLE, LPCWSTR, QuorvaneDEVMODE*);
  BOOL(WINAPI* ExportProfileData)(LPCWSTR, LPCWSTR, LPCWSTR);
  BOOL(WINAPI* ImportProfileData)(LPCWSTR, LPWSTR, LPCWSTR);
};

// Reads raw bytes; a missing file gives an empty string.
std::string ReadHost(const std::u16string& path) {
  std::ifstream in(winlayer::HostPath(path), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A profile file's text (UTF-16LE after its byte-order mark) and back.
std::u16string ProfileText(const std::u16string& path) {
  // Skips the first two bytes (the byte-order mark) without checking them, and drops a trailing
  // odd byte. Each pair is little-endian: bytes 41 00 give u'A'.
  const std::string bytes = ReadHost(path);
  std::u16string text;
  for (size_t i = 2; i + 1 < bytes.size(); i += 2)
    text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                         static_cast<unsigned char>(bytes[i + 1]) << 8));
  return text;
}

// Writes the FF FE mark, then each unit low byte first: u'A' becomes 41 00.
std::string Utf16File(const std::u16string& text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

// The text with the value of the first "key=" line replaced.
std::u16string WithValue(std::u16string text, const std::u16string& key, const std::u16string& value) {
  // Searching for "\nkey=" makes the key match a whole key at a line start: "Name" does not match
  // a "FileNamePrefix=" line. A key on the very first line is not found.
  size_t at = text.find(u"\n" + key + u"=");
  if (at == std::u16string::npos) {
    // A key that is absent gets a new line right after the [Default Settings] header line.
    at = text.find(u"[Default Settings]");
    return text.insert(text.find(u'\n', at) + 1, key + u"=" + value + u"\r\n");
  }
  // at points at the '\n', so the value starts after it, the key and the '='. For key "Name" found
  // at 10, start is 10+4+2 = 16.
  const size_t start = at + key.size() + 2;
  // The value runs up to the next CR or LF, and only that span is replaced.
  const size_t end = text.find_first_of(u"\r\n", start);
  return text.replace(start, end - start, value);
}

// Gives an empty string when the lookup fails, so ends_with checks and file reads on it fail.
std::u16string RegistryFile(const std::u16string& printer, const std::u16string& profile) {
  WCHAR file[260] = {};
  return GetProfileFileName(file, printer.c_str(), profile.c_str()) ? std::u16string(file) : std::u16string();
}

std::u16string RemoveText(const QuorvaneDEVMODE* dm) {
  WCHAR text[600] = {};
  DWORD size = sizeof(text);
  return REG_GetFileGenRemoveTextFromDocumentName(dm, text, &size) ? std::u16string(text) : u"<none>";
}

class ProfilesTest : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    std::string data = qvtest::ShippedDataFile();
    const size_t section = data.find("[Default Settings]");
    ASSERT_NE(section, std::string::npos);
    // Adds a common profile directory to the shipped settings before installing, so the printer
    // scans C:\common for shared profiles.
    data.insert(data.find('\n', section) + 1, "Common Profile Directory=C:\\common\r\n");
    printer_ = qvtest::InstallTestPrinter(name_, data);
    ASSERT_NE(printer_, nullptr);
    module_ = LoadLibraryW(u"Drvui.dll");
    ASSERT_NE(module_, nullptr);
    // Casts through a plain function pointer to the slot's own type. An ASSERT failure returns
    // from the lambda only; the failure is recorded and binding goes on.
    auto bind = [&](auto& slot, const char* name) {
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(
          reinterpret_cast<void (*)()>(GetProcAddress(module_, name)));
      ASSERT_NE(slot, nullptr) << name;
    };
    bind(x_.ReadCommonProfiles, "ReadCommonProfiles");
    bind(x_.GetNumberOfProfiles, "GetNumberOfProfiles");
    bind(x_.GetProfileName, "GetProfileName");
    bind(x_.CheckIfProfileExist, "CheckIfProfileExist");
    bind(x_.GetProfileData, "GetProfileData");
    bind(x_.WriteProfileData, "WriteProfileData");
    bind(x_.CreateProfile, "CreateProfile");
    bind(x_.CreateProfileFile, "CreateProfileFile");
    bind(x_.DeleteProfile, "DeleteProfile");
    bind(x_.ApplyProfile, "ApplyProfile");
    bind(x_.ApplyProfileFile, "ApplyProfileFile");
    bind(x_.ExportProfileData, "ExportProfileData");
    bind(x_.ImportProfileData, "ImportProfileData");
    dm_ = std::make_unique<QuorvaneDEVMODE>();
    // The printer's record that the tests change and then compare.
    ASSERT_TRUE(LoadDevMode(printer_, dm_.get(), FALSE));
    // Created empty, so shared profiles appear only where a test writes them.
    std::filesystem::create_directories(winlayer::HostPath(u"C:\\common"));
  }
  void TearDown() override {
    // Stops any UI script and discards its record, so a script left over from one test cannot
    // answer the next test's dialogs.
    winlayer::ui::Stop();
    winlayer::ui::TakeRecord();
    if (module_) FreeLibrary(module_);
    if (printer_) ClosePrinter(printer_);
    StateRootTest::TearDown();
  }

  LPCWSTR P() const { return name_.c_str(); }
  // Lists names through the count and the index. It also checks that the index equal to the count
  // is refused, so the count and the names agree.
  std::vector<std::u16string> Listed() {
    std::vector<std::u16string> names;
    const int count = x_.GetNumberOfProfiles(P());
    for (int i = 0; i < count; ++i) {
      WCHAR name[260] = {};
      EXPECT_TRUE(x_.GetProfileName(P(), i, name));
      names.emplace_back(name);
    }
    WCHAR beyond[260] = {};
    EXPECT_FALSE(x_.GetProfileName(P(), count, beyond));
    return names;
  }
  // A profile file made from the current record, as a starting point for changed copies.
  std::u16string BaseProfileText(const std::u16string& name = u"Base") {
    // Overwritten on each call. The description is empty and the content comes from the current
    // record.
    const std::u16string path = u"C:\\work\\base.qpf";
    std::filesystem::create_directories(winlayer::HostPath(u"C:\\work"));
    EXPECT_TRUE(x_.CreateProfileFile(P(), path.c_str(), name.c_str(), u"", dm_.get()));
    return ProfileText(path);
  }
  std::u16string Place(const std::u16string& path, const std::string& bytes) { return qvtest::PlaceFile(path, bytes); }
  // Counts the files in the user's AppData\<printer>\Profiles folder. A missing folder sets ec and
  // gives 0.
  size_t OwnFiles() {
    WCHAR folder[260] = {};
    SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder);
    const std::string host = winlayer::HostPath(std::u16string(folder) + u"\\" + name_ + u"\\Profiles");
    std::error_code ec;
    size_t count = 0;
    for (auto it = std::filesystem::directory_iterator(host, ec); !ec && it != std::filesystem::directory_iterator(); ++it)
      ++count;
    return count;
  }

  std::u16string name_ = u"Profiles PDF";
  HANDLE printer_ = nullptr;
  HMODULE module_ = nullptr;
  Exports x_{};
  std::unique_ptr<QuorvaneDEVMODE> dm_;
};

TEST_F(ProfilesTest, CreateListApplyAndDeleteAnOwnProfile) {
  DEVMODE_SetFileNamePrefix(dm_.get(), u"PRF");
  // Sets values that the later ApplyProfile must bring back after they are changed.
  ASSERT_TRUE(REG_SetFileGenRemoveTextFromDocumentName(dm_.get(), u"Draft"));
  // The description holds a newline and a backslash, to check how it is stored.
  ASSERT_TRUE(x_.CreateProfile(P(), u"Office", u"first line\nback\\slash", dm_.get()));
  EXPECT_FALSE(x_.CreateProfile(P(), u"Office", u"again", dm_.get())) << "a name that exists is refused";
  EXPECT_EQ(Listed(), std::vector<std::u16string>{u"Office"});
  EXPECT_TRUE(x_.CheckIfProfileExist(P(), u"Office"));
  EXPECT_FALSE(x_.CheckIfProfileExist(P(), u"Home"));

  const std::u16string file = RegistryFile(name_, u"Office");
  // The first profile gets file number 0.
  EXPECT_TRUE(file.ends_with(u"\\" + name_ + u"\\Profiles\\Profile0.qpf")) << winlayer::ToUtf8(file);
  const std::u16string text = ProfileText(file);
  // [Profile] is the first section in the file.
  EXPECT_EQ(text.find(u"[Profile]"), text.find(u'['));
  // Stored escaped: the newline becomes \n and the backslash becomes \\. GetProfileData gives the
  // original text back.
  EXPECT_NE(text.find(u"Description=first line\\nback\\\\slash\r\n"), std::u16string::npos);

  ProfileHeader header{};
  ASSERT_TRUE(x_.GetProfileData(P(), u"Office", &header));
  EXPECT_EQ(std::u16string(header.Name), u"Office");
  EXPECT_EQ(std::u16string(header.Description), u"first line\nback\\slash");
  EXPECT_EQ(std::u16string(header.Filename), file);
  EXPECT_EQ(DWORD{header.ProfileVersion}, 3u);
  EXPECT_EQ(DWORD{header.DriverMajorVersion}, 17u);
  EXPECT_EQ(DWORD{header.DriverMinorVersion}, 63u);
  EXPECT_EQ(DWORD{header.DriverRevision}, 3143u);
  // The driver type in the header is copied from the record.
  EXPECT_EQ(DWORD{header.DriverType}, DWORD{dm_->DriverType});
  EXPECT_EQ(DWORD{header.ProfileType}, 13550u);
  EXPECT_NE(WORD{header.Modified.wYear}, 0);

  // Changes both values, so the apply can be seen to restore the profile's values.
  DEVMODE_SetFileNamePrefix(dm_.get(), u"ZZZ");
  ASSERT_TRUE(REG_SetFileGenRemoveTextFromDocumentName(dm_.get(), u"Final"));
  ASSERT_TRUE(x_.ApplyProfile(P(), printer_, u"Office", dm_.get()));
  EXPECT_EQ(std::u16string(DEVMODE_GetFileNamePrefix(dm_.get())), u"PRF");
  EXPECT_EQ(RemoveText(dm_.get()), u"Draft");

  EXPECT_TRUE(x_.DeleteProfile(P(), u"Office"));
  EXPECT_FALSE(std::filesystem::exists(winlayer::HostPath(file)));
  EXPECT_FALSE(x_.CheckIfProfileExist(P(), u"Office"));
  EXPECT_EQ(x_.GetNumberOfProfiles(P()), 0);
  // Once the profile is deleted, applying it fails.
  EXPECT_FALSE(x_.ApplyProfile(P(), printer_, u"Office", dm_.get()));
}

TEST_F(ProfilesTest, NewProfilesTakeTheFirstFreeFileNumberAndRewritesKeepTheirFile) {
  for (const char16_t* name : {u"A", u"B", u"C"}) ASSERT_TRUE(x_.CreateProfile(P(), name, u"", dm_.get()));
  ASSERT_TRUE(x_.DeleteProfile(P(), u"B"));
  ASSERT_TRUE(x_.CreateProfile(P(), u"D", u"", dm_.get()));
  // After B (Profile1) is deleted, D reuses number 1 instead of taking 3.
  EXPECT_TRUE(RegistryFile(name_, u"D").ends_with(u"Profile1.qpf"));

  // The header's record is a handle of the module's own table.
  using HandleOf = DWORD (*)(QuorvaneDEVMODE*);
  // Looked up by its mangled C++ name; it turns the record into the handle that the header's
  // DevMode field must hold.
  auto handleOf = reinterpret_cast<HandleOf>(
      reinterpret_cast<void (*)()>(GetProcAddress(module_, "_Z20ProfileDevModeHandleP15QuorvaneDEVMODE")));
  ASSERT_NE(handleOf, nullptr);
  ProfileHeader header{};
  ASSERT_TRUE(BuildProfileHeader(&header, u"A", u"rewritten", dm_.get()));
  header.DevMode = handleOf(dm_.get());
  // A null file writes into the profile's existing file, so A stays in Profile0.
  ASSERT_TRUE(x_.WriteProfileData(P(), u"A", &header, nullptr));
  EXPECT_TRUE(std::u16string(header.Filename).ends_with(u"Profile0.qpf"));
  ProfileHeader read{};
  ASSERT_TRUE(x_.GetProfileData(P(), u"A", &read));
  EXPECT_EQ(std::u16string(read.Description), u"rewritten");
  // Still 3 files (A, C and D); the rewrite made no new file.
  EXPECT_EQ(OwnFiles(), 3u);
}

TEST_F(ProfilesTest, ExportThenImportCopiesUnderAFreeName) {
  ASSERT_TRUE(x_.CreateProfile(P(), u"X", u"exported", dm_.get()));
  std::filesystem::create_directories(winlayer::HostPath(u"C:\\out"));
  // The export adds ".qpf" when it is missing: "C:\out\x" becomes x.qpf.
  ASSERT_TRUE(x_.ExportProfileData(P(), u"X", u"C:\\out\\x"));
  const std::u16string exported = u"C:\\out\\x.qpf";
  EXPECT_EQ(ReadHost(exported), ReadHost(RegistryFile(name_, u"X")));

  WCHAR name[260] = {};
  // Each import takes the first free " (n)" suffix: X is taken, so the first gets "X (2)" and the
  // next "X (3)".
  ASSERT_TRUE(x_.ImportProfileData(P(), name, exported.c_str()));
  EXPECT_EQ(std::u16string(name), u"X (2)");
  ASSERT_TRUE(x_.ImportProfileData(P(), name, exported.c_str()));
  EXPECT_EQ(std::u16string(name), u"X (3)");
  const std::u16string copy = RegistryFile(name_, u"X (3)");
  EXPECT_NE(copy, exported);
  EXPECT_EQ(ReadHost(copy), ReadHost(exported)) << "the copy keeps the name it had inside";
  // Imported copies are own profiles, not shared ones.
  EXPECT_EQ(IsSharedProfile(P(), u"X (3)"), 0u);
  EXPECT_TRUE(x_.ApplyProfile(P(), printer_, u"X (3)", dm_.get()));

  // The name that no longer fits with its number is cut, not refused.
  const std::u16string longName(49, u'L');
  ASSERT_TRUE(x_.CreateProfile(P(), longName.c_str(), u"", dm_.get()));
  ASSERT_TRUE(x_.ExportProfileData(P(), longName.c_str(), u"C:\\out\\long.qpf"));
  ASSERT_TRUE(x_.ImportProfileData(P(), name, u"C:\\out\\long.qpf"));
  // 49 + 4 for " (2)" is 53, which exceeds the 49-character limit (50 is refused), so the name is
  // cut to 45 + 4 = 49.
  EXPECT_EQ(std::u16string(name), std::u16string(45, u'L') + u" (2)");
}

TEST_F(ProfilesTest, ExportAndImportAskForTheFileWithoutOne) {
  ASSERT_TRUE(x_.CreateProfile(P(), u"A:B", u"", dm_.get()));
  // Scripts the save dialog to be accepted with OK.
  winlayer::ui::Run(Script().Expect(u"GetSaveFileName").Click(IDOK));
  ASSERT_TRUE(x_.ExportProfileData(P(), u"A:B", nullptr));
  auto record = winlayer::ui::TakeRecord();
  EXPECT_FALSE(record.failed) << (record.lines.empty() ? "" : record.lines.back());
  WCHAR documents[260] = {};
  SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents);
  // The proposed file is in Documents\<printer>, with ':' replaced by '_' and the .qpf extension
  // added.
  const std::u16string proposed = std::u16string(documents) + u"\\" + name_ + u"\\A_B.qpf";
  EXPECT_EQ(ReadHost(proposed), ReadHost(RegistryFile(name_, u"A:B")));

  // Cancelling copies nothing and is not a failure.
  std::filesystem::remove(winlayer::HostPath(proposed));
  winlayer::ui::Run(Script().Expect(u"GetSaveFileName").Click(IDCANCEL));
  EXPECT_TRUE(x_.ExportProfileData(P(), u"A:B", nullptr));
  EXPECT_FALSE(std::filesystem::exists(winlayer::HostPath(proposed)));

  std::filesystem::create_directories(winlayer::HostPath(u"C:\\out"));
  ASSERT_TRUE(x_.ExportProfileData(P(), u"A:B", u"C:\\out\\shared.qpf"));
  // Types the exported path into the open dialog, then accepts it.
  winlayer::ui::Run(Script().Expect(u"GetOpenFileName").Type(1148, u"C:\\out\\shared.qpf").Click(IDOK));
  WCHAR name[260] = {};
  ASSERT_TRUE(x_.ImportProfileData(P(), name, nullptr));
  EXPECT_EQ(std::u16string(name), u"A:B (2)");
  winlayer::ui::Run(Script().Expect(u"GetOpenFileName").Click(IDCANCEL));
  // Cancelling the open dialog is a failure, unlike cancelling the export.
  EXPECT_FALSE(x_.ImportProfileData(P(), name, nullptr));
  record = winlayer::ui::TakeRecord();
  EXPECT_FALSE(record.failed) << (record.lines.empty() ? "" : record.lines.back());
}

TEST_F(ProfilesTest, SharedProfilesAreHiddenNotDeletedAndReturnWhenImported) {
  const std::u16string shared = u"C:\\common\\team.qpf";
  // Written straight into the common directory, with no registration.
  ASSERT_TRUE(x_.CreateProfileFile(P(), shared.c_str(), u"Team", u"shared", dm_.get()));
  // A shared file whose name would make a nested key, or leave the profiles key, is passed over.
  std::u16string text = ProfileText(shared);
  // Both copies are written with names that must not be listed.
  Place(u"C:\\common\\nested.qpf", Utf16File(WithValue(text, u"Name", u"..\\..\\Run")));
  Place(u"C:\\common\\dots.qpf", Utf16File(WithValue(text, u"Name", u"..")));

  EXPECT_EQ(Listed(), std::vector<std::u16string>{u"Team"});
  EXPECT_EQ(IsSharedProfile(P(), u"Team"), 1u);
  HKEY key = nullptr;
  // The traversal name created no key outside the profiles key.
  EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\Quorvane Software LLC\\Run", 0, KEY_READ, &key),
            ERROR_SUCCESS);

  EXPECT_FALSE(x_.DeleteProfile(P(), u"Team")) << "a shared profile is only hidden";
  EXPECT_TRUE(std::filesystem::exists(winlayer::HostPath(shared)));
  EXPECT_EQ(x_.GetNumberOfProfiles(P()), 0);
  // The hidden profile is still known by name even though the count is 0.
  EXPECT_TRUE(x_.CheckIfProfileExist(P(), u"Team"));

  WCHAR name[260] = u"untouched";
  // Importing the shared file shows it again, leaves the name buffer as it was, and makes no own
  // copy.
  ASSERT_TRUE(x_.ImportProfileData(P(), name, shared.c_str()));
  EXPECT_EQ(std::u16string(name), u"untouched");
  EXPECT_EQ(Listed(), std::vector<std::u16string>{u"Team"});
  EXPECT_EQ(OwnFiles(), 0u) << "no copy is made of the shared file";

  // Saving under a shared profile's name writes an own file; the shared one stays as it was.
  const std::string sharedBytes = ReadHost(shared);
  ProfileHeader own{};
  ASSERT_TRUE(BuildProfileHeader(&own, u"Team", u"mine", dm_.get()));
  const std::u16string mine = Place(u"C:\\work\\mine.qpf", Utf16File(WithValue(text, u"Description", u"mine")));
  // The header's fields come from BuildProfileHeader, and the given file supplies the written
  // content.
  ASSERT_TRUE(x_.WriteProfileData(P(), u"Team", &own, mine.c_str()));
  EXPECT_EQ(ReadHost(shared), sharedBytes);
  EXPECT_EQ(OwnFiles(), 1u);
  EXPECT_EQ(IsSharedProfile(P(), u"Team"), 0u);
  // ... until the next scan, where the shared profile takes its name over again.
  EXPECT_EQ(Listed(), std::vector<std::u16string>{u"Team"});
  EXPECT_EQ(IsSharedProfile(P(), u"Team"), 1u);

  // Given another name inside, the old entry goes at the next scan and the new name comes.
  Place(shared, Utf16File(WithValue(text, u"Name", u"Team 2")));
  EXPECT_EQ(Listed(), std::vector<std::u16string>{u"Team 2"});
  EXPECT_FALSE(x_.CheckIfProfileExist(P(), u"Team"));
  // Gone from the folder, gone from the list.
  std::filesystem::remove(winlayer::HostPath(shared));
  // No Listed() call is needed; the count alone already reflects the removal.
  EXPECT_EQ(x_.GetNumberOfProfiles(P()), 0);
  EXPECT_FALSE(x_.CheckIfProfileExist(P(), u"Team 2"));
}

TEST_F(ProfilesTest, AProfileDoesNotChooseTheProgramStartedAfterEachJob) {
  DEVMODE_SetApplicationPath(dm_.get(), u"C:\\mine\\viewer.exe");
  // The record keeps its own program path, with start turned off; the file then tries to change
  // all of these.
  DEVMODE_ClearStartApplicationEnabled(dm_.get());
  // Captured to check that the file's LaunchFlags are not applied.
  const DWORD launch = dm_->LaunchFlags;
  std::u16string text = BaseProfileText();
  text = WithValue(text, u"ApplicationPath", u"C:\\elsewhere\\run.exe");
  text = WithValue(text, u"Enable Start Application", u"1");
  text = WithValue(text, u"LaunchFlags", u"1");
  text = WithValue(text, u"CustomStartApplicationParameter", u"--wipe");
  text = WithValue(text, u"FileNamePrefix", u"NEW");
  const std::u16string file = Place(u"C:\\work\\starter.qpf", Utf16File(text));

  ASSERT_TRUE(x_.ApplyProfileFile(P(), printer_, file.c_str(), dm_.get()));
  EXPECT_EQ(std::u16string(DEVMODE_GetFileNamePrefix(dm_.get())), u"NEW") << "the rest of the file applies";
  EXPECT_EQ(std::u16string(DEVMODE_GetApplicationPath(dm_.get())), u"C:\\mine\\viewer.exe");
  EXPECT_FALSE(DEVMODE_IsStartApplicationEnabled(dm_.get()));
  EXPECT_EQ(DWORD{dm_->LaunchFlags}, launch);
  WCHAR parameter[64] = {};
  DWORD size = sizeof(parameter);
  ASSERT_TRUE(GetStartAppCustomParameter(dm_.get(), parameter, &size));
  // The file's custom parameter is not applied; it stays empty.
  EXPECT_EQ(std::u16string(parameter), u"");
}

// Each file is refused by the import (with the warning) and by ApplyProfileFile where marked,
// and nothing changes: no profile, no file, the record and the registry settings as they were.
TEST_F(ProfilesTest, HostileFilesAreRefusedWithNothingChanged) {
  // A value a refused apply must leave untouched.
  ASSERT_TRUE(REG_SetFileGenRemoveTextFromDocumentName(dm_.get(), u"Keep"));
  const std::u16string base = BaseProfileText();
  const std::string baseBytes = Utf16File(base);
  std::string binary(4096, '\0');
  // A fixed pattern taken from the index, so the same non-text bytes come on every run.
  for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>((i * 7919) >> 3);
  struct Row {
    const char* what;
    std::string bytes;  // empty: no file at all
    bool applyRefused;
  };
  const std::vector<Row> rows = {
      {"missing file", "", true},
      {"empty file", "\xFF\xFE", true},
      {"truncated in the middle of a line", baseBytes.substr(0, baseBytes.find("D\0r\0i\0v\0e\0r\0 \0t", 0, 16) + 6), true},
      {"truncated at an odd byte", baseBytes.substr(0, baseBytes.size() / 2 + 1), true},
      {"binary", binary, true},
      {"another program's INI", Utf16File(u"\r\n[Window]\r\nLeft=10\r\n"), true},
      {"huge printer count", Utf16File(WithValue(base, u"Number of printers", u"4000000000")), true},
      {"huge block size", Utf16File(WithValue(base, u"Postwell Data Size", u"2147483647")), true},
      {"over-long value", Utf16File(WithValue(base, u"ApplicationPath", std::u16string(300000, u'a'))), true},
      {"over-long name", Utf16File(WithValue(base, u"Name", std::u16string(50, u'n'))), false},
      {"name with a path", Utf16File(WithValue(base, u"Name", u"..\\..\\Windows")), false},
      {"name of dots", Utf16File(WithValue(base, u"Name", u"..")), false},
      {"name with a control character", Utf16File(WithValue(base, u"Name", u"a\x01" u"b")), true},
      {"over-long description", Utf16File(WithValue(base, u"Description", std::u16string(1001, u'd'))), false},
      {"no profile numbers", Utf16File(WithValue(base, u"Driver type", u"0")), false},
  };
  // A byte snapshot of the whole record, compared after each refused apply.
  std::vector<BYTE> before(sizeof(QuorvaneDEVMODE));
  std::memcpy(before.data(), dm_.get(), before.size());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::u16string path = u"C:\\work\\hostile.qpf";
    std::filesystem::remove(winlayer::HostPath(path));
    // An empty row leaves no file at all; this is the "missing file" row.
    if (!row.bytes.empty()) Place(path, row.bytes);
    // Answers the warning box with OK.
    winlayer::ui::Run(Script().Answer(IDOK));
    WCHAR name[260] = {};
    EXPECT_FALSE(x_.ImportProfileData(P(), name, path.c_str()));
    const auto record = winlayer::ui::TakeRecord();
    EXPECT_FALSE(record.failed) << (record.lines.empty() ? "" : record.lines.back());
    // The import's warning box, titled "Import Profile", must have been shown.
    EXPECT_TRUE(std::any_of(record.lines.begin(), record.lines.end(), [](const std::string& line) {
      return line.starts_with("messagebox \"Import Profile\"");
    })) << ::testing::PrintToString(record.lines);
    winlayer::ui::Stop();
    EXPECT_EQ(x_.GetNumberOfProfiles(P()), 0);
    EXPECT_EQ(OwnFiles(), 0u);
    ProfileHeader header{};
    ASSERT_TRUE(BuildProfileHeader(&header, u"Direct", u"", dm_.get()));
    // Writing a profile from the same file is refused too, and registers nothing.
    EXPECT_FALSE(x_.WriteProfileData(P(), u"Direct", &header, path.c_str()));
    EXPECT_FALSE(x_.CheckIfProfileExist(P(), u"Direct"));
    // Rows marked false are checked only through the import and the write.
    if (row.applyRefused) {
      EXPECT_FALSE(x_.ApplyProfileFile(P(), printer_, path.c_str(), dm_.get()));
      EXPECT_EQ(std::memcmp(before.data(), dm_.get(), before.size()), 0);
      EXPECT_EQ(RemoveText(dm_.get()), u"Keep");
    }
  }
}

TEST_F(ProfilesTest, UnusableNamesAndMissingArgumentsAreRefused) {
  // Empty, with backslash or slash, dots, or a tab: all refused.
  for (const char16_t* name : {u"", u"a\\b", u"a/b", u"..", u"tab\there"}) {
    SCOPED_TRACE(winlayer::ToUtf8(name));
    EXPECT_FALSE(x_.CreateProfile(P(), name, u"", dm_.get()));
  }
  // A 50-character name and a 500-character description are refused.
  EXPECT_FALSE(x_.CreateProfile(P(), std::u16string(50, u'n').c_str(), u"", dm_.get()));
  EXPECT_FALSE(x_.CreateProfile(P(), u"ok", std::u16string(500, u'd').c_str(), dm_.get()));
  EXPECT_EQ(x_.GetNumberOfProfiles(P()), 0);

  ProfileHeader header{};
  EXPECT_FALSE(x_.CreateProfile(nullptr, u"n", u"", dm_.get()));
  EXPECT_FALSE(x_.CreateProfile(P(), u"n", u"", nullptr));
  EXPECT_EQ(x_.GetNumberOfProfiles(nullptr), 0);
  EXPECT_FALSE(x_.GetProfileName(P(), 0, nullptr));
  EXPECT_FALSE(x_.GetProfileData(P(), u"n", nullptr));
  EXPECT_FALSE(x_.WriteProfileData(P(), u"n", nullptr, nullptr));
  EXPECT_FALSE(x_.WriteProfileData(P(), u"n", &header, nullptr)) << "no record to save";
  EXPECT_FALSE(x_.ApplyProfile(P(), printer_, u"n", nullptr));
  EXPECT_FALSE(x_.ApplyProfileFile(P(), printer_, nullptr, dm_.get()));
  EXPECT_FALSE(x_.ExportProfileData(P(), nullptr, u"C:\\x.qpf"));
  EXPECT_FALSE(x_.ImportProfileData(nullptr, nullptr, u"C:\\x.qpf"));
  EXPECT_FALSE(x_.DeleteProfile(P(), nullptr));
}

// A registered profile whose file went away has no data: it is not reported as found, and
// applying it changes nothing.
TEST_F(ProfilesTest, AProfileWhoseFileIsGoneGivesNoData) {
  ASSERT_TRUE(x_.CreateProfile(P(), u"Gone", u"", dm_.get()));
  const std::u16string file = RegistryFile(name_, u"Gone");
  // The registration stays but the content is no longer a profile, so its data cannot be read.
  Place(file, "not a profile at all\n");
  ProfileHeader header{};
  EXPECT_FALSE(x_.GetProfileData(P(), u"Gone", &header));
  std::vector<BYTE> before(sizeof(QuorvaneDEVMODE));
  std::memcpy(before.data(), dm_.get(), before.size());
  EXPECT_FALSE(x_.ApplyProfile(P(), printer_, u"Gone", dm_.get()));
  EXPECT_EQ(std::memcmp(before.data(), dm_.get(), before.size()), 0);
  std::filesystem::remove(winlayer::HostPath(file));
  // A file that has gone entirely gives no data either.
  EXPECT_FALSE(x_.GetProfileData(P(), u"Gone", &header));
}

}  // namespace

namespace {

TEST(ProfileTextTest, DescriptionsEscapeAndReadBack) {
  struct Case {
    std::u16string stored;
    std::u16string read;
  };
  const Case cases[] = {
      {u"two\\nlines\\r\\\\end", u"two\nlines\r\\end"},
      {u"\\q stays q, n and r stay letters", u"q stays q, n and r stay letters"},
      {u"trailing\\", u"trailing"},
      {std::u16string(600, u'x'), std::u16string(499, u'x')},
  };
  for (const Case& c : cases) EXPECT_EQ(UnescapeProfileText(c.stored), c.read) << winlayer::ToUtf8(c.stored);
  EXPECT_EQ(EscapeProfileText(u"a\nb\r\\"), u"a\\nb\\r\\\\");
  // The cut never leaves half a pair behind.
  const std::u16string escaped = EscapeProfileText(std::u16string(999, u'x') + u"\n");
  EXPECT_EQ(escaped, std::u16string(999, u'x'));
}

}  // namespace
