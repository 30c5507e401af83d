// The Profile manager page driven as a user drives it: its list and description, the Add,
// Delete and Export dialogs, the import, the configuration INI, and the failures it reports.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <drvui/profiles.h>
#include <settings/lifecycle.h>
#include <settings/settings.h>
#include <win/shlobj.h>

#include "page_fixture.h"
#include "sheet/profile_manager_page.h"

namespace printdlgs_test {
namespace {

using winlayer::ui::Script;

constexpr int kList = 1087, kDescription = 1096, kAdd = 1088, kDelete = 1089, kExport = 1090, kImport = 1091,
              kCreateIni = 1092;

class ProfileManagerTest : public PageFixture {
 protected:
  void SetUp() override {
    PageFixture::SetUp();
    InstallPage(u"Profiles PDF");
  }
  void OpenPage() { Open(u"PROFILE_MANAGER", ProfileManagerDlgProc); }
  std::u16string Description() const { return ItemText(page_, kDescription); }
  std::vector<std::u16string> Listed() const { return ListRows(page_, kList, true); }
  Script AddProfile(const std::u16string& name, const std::u16string& description = u"") {
    return Script().Expect(u"IDD_ADD_PROFILE").Type(1092, name).Type(1096, description).Click(IDOK);
  }
  static std::string HostText(const std::u16string& path) {
    std::ifstream in(winlayer::HostPath(path), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  std::u16string ProfilesFolder() const {
    WCHAR folder[260] = {};
    SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder);
    return std::u16string(folder) + u"\\" + printerName_ + u"\\Profiles";
  }
};

TEST_F(ProfileManagerTest, APrinterWithoutProfilesShowsOnlyTheNoProfileEntry) {
  SetLastSelectedProfile(printerName_.c_str(), u"Gone");
  OpenPage();
  EXPECT_EQ(Listed(), std::vector<std::u16string>{Wide(Message(172))});
  EXPECT_EQ(SendDlgItemMessageW(page_, kList, CB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(Narrow(Description()), Message(467));
  EXPECT_FALSE(Enabled(kDelete));
  EXPECT_FALSE(Enabled(kExport));
  EXPECT_TRUE(Enabled(kAdd));
  SavePicture("profile_manager_page.png");
}

TEST_F(ProfileManagerTest, AddWritesTheCurrentSettingsAndRefusesEmptyAndUsedNames) {
  OpenPage();
  DEVMODE_SetFileNamePrefix(context_->WorkingDevMode, u"OFC");
  Press(kAdd, AddProfile(u"  Office\t", u"Front desk"));
  EXPECT_EQ(Listed(), (std::vector<std::u16string>{Wide(Message(172)), u"Office"}));
  EXPECT_TRUE(Enabled(kDelete));
  EXPECT_TRUE(Enabled(kExport));
  ProfileHeader header{};
  ASSERT_TRUE(GetProfileData(printerName_.c_str(), u"Office", &header));
  EXPECT_EQ(std::u16string(header.Description), u"Front desk");
  EXPECT_EQ(DWORD{header.ProfileVersion}, 3u);
  EXPECT_EQ(DWORD{header.ProfileType}, 13550u);

  // Blank and used names keep the dialog open with their message.
  auto lines = Press(kAdd, Script()
                               .Expect(u"IDD_ADD_PROFILE")
                               .Type(1092, u" \t ")
                               .Click(IDOK)
                               .Answer(IDOK)
                               .Type(1092, u"office")
                               .Click(IDOK)
                               .Answer(IDOK)
                               .Click(IDCANCEL));
  EXPECT_TRUE(ShowsMessage(lines, 155));
  EXPECT_TRUE(ShowsMessage(lines, 156));
  EXPECT_EQ(Listed().size(), 2u);

  // The edit allows 49 characters; the name keeps the first 48 of them.
  std::u16string longName;
  for (int i = 0; i < 49; ++i) longName.push_back(static_cast<char16_t>(u'a' + i % 26));
  Press(kAdd, AddProfile(longName + u"xyz"));
  EXPECT_TRUE(CheckIfProfileExist(printerName_.c_str(), longName.substr(0, 48).c_str()));
  EXPECT_FALSE(CheckIfProfileExist(printerName_.c_str(), longName.c_str()));
}

// A profile added in a sheet that is then cancelled goes with the rest of the sheet's changes,
// its file too; one added before an Apply was kept by it.
TEST_F(ProfileManagerTest, CancelRemovesTheProfilesAddedSinceTheLastApply) {
  OpenPage();
  Press(kAdd, AddProfile(u"Applied"));
  OnApply(nullptr, context_.get(), FALSE);
  Press(kAdd, AddProfile(u"Cancelled"));
  WCHAR file[260] = {};
  ASSERT_TRUE(GetProfileFileName(file, printerName_.c_str(), u"Cancelled"));
  ASSERT_TRUE(std::filesystem::exists(winlayer::HostPath(file)));
  OnCancel(context_.get());
  EXPECT_FALSE(CheckIfProfileExist(printerName_.c_str(), u"Cancelled"));
  EXPECT_FALSE(std::filesystem::exists(winlayer::HostPath(file)));
  EXPECT_TRUE(CheckIfProfileExist(printerName_.c_str(), u"Applied"));
}

TEST_F(ProfileManagerTest, ChoosingAProfileAppliesItAndMarksTheSheetChanged) {
  DEVMODE_SetFileNamePrefix(context_->WorkingDevMode, u"PRF");
  ASSERT_TRUE(CreateProfile(printerName_.c_str(), u"Office", u"Front desk", context_->WorkingDevMode));
  DEVMODE_SetFileNamePrefix(context_->WorkingDevMode, u"ZZZ");
  SetLastSelectedProfile(printerName_.c_str(), u"OFFICE");
  OpenPage();
  // The remembered name is found ignoring case; the first description carries the prefix.
  EXPECT_EQ(SendDlgItemMessageW(page_, kList, CB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(Narrow(Description()), Message(466) + "\r\nFront desk");
  EXPECT_EQ(std::u16string(DEVMODE_GetFileNamePrefix(context_->WorkingDevMode)), u"ZZZ") << "showing applies nothing";

  Choose(kList, 0);
  EXPECT_EQ(Narrow(std::u16string(context_->SelectedProfile)), Message(172));
  EXPECT_EQ(context_->ReloadPaperList, 0u);
  EXPECT_EQ(context_->SettingsChanged, 0u);
  Choose(kList, 1);
  EXPECT_EQ(std::u16string(context_->SelectedProfile), u"Office");
  EXPECT_EQ(std::u16string(DEVMODE_GetFileNamePrefix(context_->WorkingDevMode)), u"PRF");
  EXPECT_EQ(context_->ReloadPaperList, 1u);
  EXPECT_EQ(context_->SettingsChanged, 1u);
  EXPECT_EQ(Description(), u"Front desk");

  // Apply remembers the choice; restore defaults forgets it.
  context_->Mode = DM_USER_DEFAULT;
  Notify(PSN_APPLY);
  WCHAR remembered[260] = {};
  DWORD size = sizeof(remembered);
  ASSERT_TRUE(GetLastSelectedProfile(printerName_.c_str(), remembered, &size));
  EXPECT_EQ(std::u16string(remembered), u"Office");
  context_->ShowRestoreDefaults = 1;
  Press(kRestoreDefaultsButton, Script().Answer(IDYES));
  EXPECT_EQ(context_->SelectedProfile[0], 0);
  EXPECT_EQ(SendDlgItemMessageW(page_, kList, CB_GETCURSEL, 0, 0), 0);
}

TEST_F(ProfileManagerTest, DeleteRemovesTheChosenProfileAndWithNoneSaysSo) {
  for (const char16_t* name : {u"A", u"B"})
    ASSERT_TRUE(CreateProfile(printerName_.c_str(), name, u"", context_->WorkingDevMode));
  OpenPage();
  Press(kDelete, Script().Expect(u"IDD_DELETE_PROFILE").Choose(1087, u"B").Click(IDOK));
  EXPECT_EQ(Listed(), (std::vector<std::u16string>{Wide(Message(172)), u"A"}));
  EXPECT_FALSE(CheckIfProfileExist(printerName_.c_str(), u"B"));
  Press(kDelete, Script().Expect(u"IDD_DELETE_PROFILE").Click(IDOK));
  EXPECT_FALSE(Enabled(kDelete));
  const auto lines = Press(kDelete, Script().Answer(IDOK));
  EXPECT_TRUE(ShowsMessage(lines, 157));
}

TEST_F(ProfileManagerTest, AnExportedProfileImportedForASecondPrinterGivesItTheSameSettings) {
  ASSERT_TRUE(CreateProfile(printerName_.c_str(), u"Old", u"", context_->WorkingDevMode));
  OpenPage();
  DEVMODE_SetFileNamePrefix(context_->WorkingDevMode, u"EXP");
  ASSERT_TRUE(REG_SetFileGenRemoveTextFromDocumentName(context_->WorkingDevMode, u"Draft"));
  std::filesystem::create_directories(winlayer::HostPath(u"C:\\out"));

  // A new profile under a used name is refused as Add refuses it, and "Old" stays as it was.
  ProfileHeader before{};
  ASSERT_TRUE(GetProfileData(printerName_.c_str(), u"Old", &before));
  const std::string oldText = HostText(before.Filename);
  auto lines = Press(kExport, Script()
                                  .Expect(u"IDD_EXPORT_PROFILE")
                                  .Type(1092, u"Old")
                                  .Click(IDOK)
                                  .Answer(IDOK)
                                  .Click(IDCANCEL));
  EXPECT_TRUE(ShowsMessage(lines, 156));
  EXPECT_EQ(HostText(before.Filename), oldText);

  Press(kExport, Script()
                     .Expect(u"IDD_EXPORT_PROFILE")
                     .Type(1092, u"Office")
                     .Type(1096, u"shared")
                     .Click(IDOK)
                     .Expect(u"GetSaveFileName")
                     .Type(1148, u"C:\\out\\office.qpf")
                     .Click(IDOK));
  EXPECT_EQ(Listed(), (std::vector<std::u16string>{Wide(Message(172)), u"Office", u"Old"}));  // the store's order
  ASSERT_TRUE(std::filesystem::exists(winlayer::HostPath(u"C:\\out\\office.qpf")));

  // The second printer imports it through its own page and applies it.
  DestroyWindow(page_);
  page_ = nullptr;
  ClosePrinter(printer_);
  printer_ = nullptr;
  context_.reset();
  InstallPage(u"Second PDF");
  OpenPage();
  Press(kImport, Script().Expect(u"GetOpenFileName").Type(1148, u"C:\\out\\office.qpf").Click(IDOK));
  EXPECT_EQ(Listed(), (std::vector<std::u16string>{Wide(Message(172)), u"Office"}));
  Choose(kList, 1);
  EXPECT_EQ(std::u16string(DEVMODE_GetFileNamePrefix(context_->WorkingDevMode)), u"EXP");
  WCHAR removed[64] = {};
  DWORD size = sizeof(removed);
  ASSERT_TRUE(REG_GetFileGenRemoveTextFromDocumentName(context_->WorkingDevMode, removed, &size));
  EXPECT_EQ(std::u16string(removed), u"Draft");
}

TEST_F(ProfileManagerTest, FailedWritesAreReportedAndLeaveTheListAsItWas) {
  OpenPage();
  // A file where the profile folder belongs: nothing can be written into it.
  qvtest::PlaceFile(ProfilesFolder(), "in the way");
  auto lines = Press(kAdd, AddProfile(u"Office").Answer(IDOK).Click(IDCANCEL));
  EXPECT_TRUE(ShowsMessage(lines, 960));
  EXPECT_EQ(Listed().size(), 1u);
  EXPECT_FALSE(CheckIfProfileExist(printerName_.c_str(), u"Office"));
  std::filesystem::remove(winlayer::HostPath(ProfilesFolder()));

  // An export whose target folder is missing.
  Press(kAdd, AddProfile(u"Office"));
  lines = Press(kExport, Script()
                             .Expect(u"IDD_EXPORT_PROFILE")
                             .Check(1308)
                             .Click(IDOK)
                             .Expect(u"GetSaveFileName")
                             .Type(1148, u"C:\\nowhere\\office.qpf")
                             .Click(IDOK)
                             .Answer(IDOK));
  EXPECT_TRUE(ShowsMessage(lines, 962));
}

TEST_F(ProfileManagerTest, TheConfigurationIniIsTheDataFileWithTheCurrentSettings) {
  OpenPage();
  DEVMODE_SetFileNamePrefix(context_->WorkingDevMode, u"INI");
  std::filesystem::create_directories(winlayer::HostPath(u"C:\\out"));
  Press(kCreateIni, Script().Expect(u"GetSaveFileName").Type(1148, u"C:\\out\\config").Click(IDOK));
  const std::string written = HostText(u"C:\\out\\config.ini");
  EXPECT_NE(written.find("Paper Size Definitions"), std::string::npos) << "the data file's own sections";
  EXPECT_NE(written.find("INI"), std::string::npos);

  // A copy that fails says why, with the code and the system's text for it.
  const auto lines =
      Press(kCreateIni, Script().Expect(u"GetSaveFileName").Type(1148, u"C:\\nowhere\\config.ini").Click(IDOK).Answer(IDOK));
  bool told = false;
  for (const auto& line : lines)
    told = told || (line.rfind("messagebox ", 0) == 0 && line.find("(error 3): ") != std::string::npos &&
                    line.find(Message(777)) != std::string::npos);
  EXPECT_TRUE(told);
}

TEST_F(ProfileManagerTest, AReadOnlySheetDisablesEveryControl) {
  ASSERT_TRUE(CreateProfile(printerName_.c_str(), u"A", u"", context_->WorkingDevMode));
  context_->ReadOnly = 1;
  OpenPage();
  for (int id : {kList, kAdd, kDelete, kExport, kImport, kCreateIni}) EXPECT_FALSE(Enabled(id)) << id;
  Notify(PSN_SETACTIVE);
  for (int id : {kDelete, kExport}) EXPECT_FALSE(Enabled(id)) << id;
}

}  // namespace
}  // namespace printdlgs_test
