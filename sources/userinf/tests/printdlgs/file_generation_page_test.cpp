// The File generation page: which panel and controls each naming method gives with output in
// memory or not and an appendable format or not; the registry-path roots and the fixed-name
// check; the e-mail check; the Bates switch of the Basic file generation dialog; and the
// utility runs with real processes (the stand-in rewriting, shortening or deleting the handed
// record, the command line, the sheet disabled until the utility ends, its window raised).
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <settings/settings.h>

#include "page_fixture.h"
#include "sheet/file_generation_page.h"

namespace printdlgs_test {
namespace {

using winlayer::ui::Script;

constexpr int kOutputDir = 132, kBrowse = 1132, kMethodCombo = 1032, kKeepMerge = 1040, kOverwrite = 1255,
              kMFilesButton = 1265, kPath = 1036, kBasicDialog = 1262, kFirstToken = 1004;
// The Basic file generation dialog's prefix, INI switch and INI file.
constexpr int kTemplatePrefix = 1146, kTemplateFromIni = 1249, kTemplateIniFile = 1310;
constexpr DWORD kPatienceMs = 30000;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class FileGenerationPageTest : public PageFixture {
 protected:
  void SetUp() override {
    PageFixture::SetUp();
    InstallPage(u"Naming PDF");
    log_ = Root() + "/utility.log";
    setenv("QV_UTILITY_LOG", log_.c_str(), 1);
  }
  void TearDown() override {
    for (const char* name : {"QV_UTILITY_LOG", "QV_UTILITY_SECTION", "QV_UTILITY_TEMPDEVMODE", "QV_UTILITY_WINDOW",
                             "QV_UTILITY_READY", "QV_UTILITY_QUIT"})
      unsetenv(name);
    PageFixture::TearDown();
  }
  QuorvaneDEVMODE* Dm() { return context_->WorkingDevMode; }
  void OpenPage() { Open(u"FILEGENERATION_DIALOG", FileGenerationDlgProc); }
  HWND PanelWindow(int index) const { return context_->FileGenerationState[index]; }
  int VisiblePanel() const {
    int shown = -1;
    for (int i = 0; i < kFileGenerationPanels; ++i)
      if (GetWindowLongW(PanelWindow(i), GWL_STYLE) & WS_VISIBLE) {
        EXPECT_EQ(shown, -1) << "two panels shown";
        shown = i;
      }
    return shown;
  }
  static std::u16string Utility() { return Wide(winlayer::testing::ProgramFolder() + "/QxUploadUtility"); }
  std::u16string RegistryName() {
    WCHAR name[260] = {};
    EXPECT_TRUE(GetRegistryNameByPrinterID(Dm(), name, sizeof name));
    return name;
  }
  bool TempDevmodeStored(const char16_t* section) {
    const std::u16string key = u"SOFTWARE\\Quorvane Software LLC\\" + RegistryName() + u"\\" + section;
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
    const bool stored = RegQueryValueExW(handle, u"TempDevmode", nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(handle);
    return stored;
  }
  std::string log_;
};

// ---- Naming methods ----

TEST_F(FileGenerationPageTest, EachMethodShowsItsPanelAndEnablesByMemoryAndAppendableFormat) {
  // PDF can take more pages; a bitmap file cannot.
  constexpr DWORD kAppendable = 36, kSingle = 0;
  ASSERT_TRUE(IsAppendableFormat(kAppendable));
  ASSERT_FALSE(IsAppendableFormat(kSingle));
  OpenPage();
  for (int i = 0; i < kFileGenerationPanels; ++i) ASSERT_NE(PanelWindow(i), nullptr) << i;
  const int panelOf[kFileGenerationMethods] = {0, 1, 1, 1, 1, 1, 3, 2, 1, 4};
  for (DWORD method = 0; method < kFileGenerationMethods; ++method)
    for (bool memory : {false, true})
      for (bool appendable : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "method " << method << " memory " << memory << " appendable " << appendable);
        DEVMODE_SetFileFormat(Dm(), appendable ? kAppendable : kSingle);
        memory ? DEVMODE_SetMemoryImageEnabled(Dm()) : DEVMODE_ClearMemoryImageEnabled(Dm());
        DEVMODE_ClearReadDirectoryFromIniFileEnabled(Dm());
        DEVMODE_SetExistingFilesMode(Dm(), 1);
        DEVMODE_SetFileGenerationMethod(Dm(), method);
        for (int id : {kKeepMerge, kOverwrite, kOutputDir, kBrowse}) EnableWindow(GetDlgItem(page_, id), FALSE);
        ShowFilenameOptions(page_, context_->FileGenerationState, kFileGenerationPanels);

        EXPECT_EQ(VisiblePanel(), panelOf[method]);
        const bool nameOnly = method <= 2;
        // Keeping and merging needs a format that takes more pages, written to a file.
        EXPECT_EQ(Enabled(kKeepMerge), !nameOnly && appendable && !memory);
        EXPECT_EQ(Enabled(kOverwrite), !nameOnly && !memory);
        EXPECT_EQ(Enabled(kOutputDir), !memory && method != 8);
        EXPECT_EQ(Enabled(kBrowse), !memory && method != 8);
        EXPECT_EQ(DEVMODE_GetExistingFilesMode(Dm()), nameOnly ? 2u : 1u);
        if (method == 7 || method == 8 || memory) { EXPECT_FALSE(DEVMODE_IsMergeWindowEnabled(Dm())); }
      }
  // A template that reads its folder from an INI file leaves the page's folder unused.
  DEVMODE_ClearMemoryImageEnabled(Dm());
  DEVMODE_SetFileGenerationMethod(Dm(), 7);
  DEVMODE_SetReadDirectoryFromIniFileEnabled(Dm());
  ShowFilenameOptions(page_, context_->FileGenerationState, kFileGenerationPanels);
  EXPECT_FALSE(Enabled(kOutputDir));
  SavePicture("file_generation_page_custom.png");
}

TEST_F(FileGenerationPageTest, RegistryPathRootsAreTakenOnlyAtTheStart) {
  struct Case {
    const char16_t* text;
    HKEY root;
    const char16_t* path;
  } const cases[] = {
      {u"HKEY_USERS\\.DEFAULT\\Software", HKEY_USERS, u".DEFAULT\\Software"},
      {u"HKEY_USERS", HKEY_USERS, u""},
      {u"hkey_local_machine\\SOFTWARE", HKEY_LOCAL_MACHINE, u"SOFTWARE"},
      {u"HKEY_CLASSES_ROOT\\.pdf", HKEY_CLASSES_ROOT, u".pdf"},
      {u"HKEY_CURRENT_USER\\SOFTWARE", HKEY_CURRENT_USER, u"SOFTWARE"},
      {u"HKEY_CURRENT_CONFIG\\System", HKEY_CURRENT_CONFIG, u"System"},
      {u"HKEY_DYN_DATA\\Stats", HKEY_DYN_DATA, u"Stats"},
      {u"HKEY_USERSX\\Software", HKEY_CURRENT_USER, u"HKEY_USERSX\\Software"},
      {u"SOFTWARE\\HKEY_USERS\\Names", HKEY_CURRENT_USER, u"SOFTWARE\\HKEY_USERS\\Names"},
      {u"", HKEY_CURRENT_USER, u""},
  };
  for (const Case& c : cases) {
    const NamingRegistryPath split = SplitNamingRegistryPath(c.text);
    EXPECT_EQ(split.root, c.root) << Narrow(c.text);
    EXPECT_EQ(std::u16string(split.path), c.path) << Narrow(c.text);
  }

  // Through the panel, on leaving the page: what cannot be opened is refused with its message.
  OpenPage();
  HKEY made = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_USERS, u".DEFAULT\\Naming", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &made, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(made);
  HWND panel = PanelWindow(kPanelIniRegistry);
  struct Leave {
    DWORD method;
    const char16_t* text;
    UINT refusal;  // 0: accepted
  } const leaves[] = {
      {1, u"HKEY_USERS\\.DEFAULT\\Naming", 0},
      {1, u"HKEY_USERS", 0},
      {1, u"HKEY_USERS\\.DEFAULT\\Missing", 129},
      {4, u"SOFTWARE\\Quorvane Software LLC", 0},
      {3, u"report.pdf", 0},
      {3, u"c:report.pdf", 537},
      {3, u"re\"port.pdf", 0},
      {3, u"", 130},
      {2, u"C:\\missing.ini", 83},
  };
  for (const Leave& l : leaves) {
    SCOPED_TRACE(Narrow(l.text));
    DEVMODE_SetFileGenerationMethod(Dm(), l.method);
    SetDlgItemTextW(panel, kPath, l.text);
    Drive(l.refusal ? Script().Answer(IDOK) : Script());
    EXPECT_EQ(SetRegPathOrIniFile(panel, context_.get(), TRUE), l.refusal == 0 ? TRUE : FALSE);
    const auto lines = winlayer::ui::TakeRecord().lines;
    EXPECT_EQ(Shows(lines, "messagebox "), l.refusal != 0);
    // The refusal of a fixed name quotes characters the record escapes; the others are plain.
    if (l.refusal && l.refusal != 537) { EXPECT_TRUE(ShowsMessage(lines, l.refusal)); }
    // What was typed is stored whether or not it passed.
    if (l.method == 3) { EXPECT_EQ(std::u16string(DEVMODE_GetImageFileName(Dm())), l.text); }
  }
}

TEST_F(FileGenerationPageTest, ChoosingAMethodThatSavesElsewhereEndsThePerJobChoice) {
  DEVMODE_SetSaveAsOptionEnabled(Dm());
  DEVMODE_SetFileGenerationMethod(Dm(), 6);
  OpenPage();
  Drive(Script().Answer(IDOK));
  SendDlgItemMessageW(page_, kMethodCombo, CB_SETCURSEL, 8, 0);
  Command(kMethodCombo, CBN_SELCHANGE);
  EXPECT_TRUE(ShowsMessage(winlayer::ui::TakeRecord().lines, 732));
  EXPECT_EQ(DEVMODE_GetFileGenerationMethod(Dm()), 8u);
  EXPECT_FALSE(DEVMODE_IsSaveAsOptionEnabled(Dm()));
  EXPECT_EQ(VisiblePanel(), kPanelIniRegistry);
}

// ---- E-mail settings ----

TEST_F(FileGenerationPageTest, EmailCheckRewritesABigPortAndAsksForAnAddressOnlyWhenSendingSilently) {
  REG_SetEmailSenderClient(Dm(), 1);
  REG_SetEmailSmtpServer(Dm(), u"mail.example.com");
  REG_SetEmailSmtpPort(Dm(), u"70000");
  REG_SetEmailSmtpSenderEmail(Dm(), u"printer@example.com");
  REG_SetEmailSmtpUserName(Dm(), u"printer");
  REG_SetEmailSmtpPassword(Dm(), u"secret");
  REG_SetEmailAskForAddress(Dm(), FALSE);
  REG_SetEmailSendSilently(Dm(), FALSE);
  Drive(Script());
  EXPECT_TRUE(ValidateEmailSettings(resources_, owner_, Dm()));
  WCHAR port[16] = {};
  DWORD size = sizeof port;
  ASSERT_TRUE(REG_GetEmailSmtpPort(Dm(), port, &size));
  EXPECT_EQ(std::u16string(port), u"65535");

  REG_SetEmailSendSilently(Dm(), TRUE);
  Drive(Script().Answer(IDOK));
  EXPECT_FALSE(ValidateEmailSettings(resources_, owner_, Dm()));
  EXPECT_TRUE(ShowsMessage(winlayer::ui::TakeRecord().lines, 263));
  REG_SetEmailTo(Dm(), u"someone@example.com");
  Drive(Script());
  EXPECT_TRUE(ValidateEmailSettings(resources_, owner_, Dm()));
  REG_SetEmailCc(Dm(), u"not an address");
  Drive(Script().Answer(IDOK));
  EXPECT_FALSE(ValidateEmailSettings(resources_, owner_, Dm()));
  EXPECT_TRUE(ShowsMessage(winlayer::ui::TakeRecord().lines, 261));
}

// ---- The Basic file generation dialog ----

TEST_F(FileGenerationPageTest, BatesInTheTemplateSwitchesBatesNumberingOnOnlyWithOk) {
  DEVMODE_ClearBatesNumberingEnabled(Dm());
  DEVMODE_SetFileGenerationMethod(Dm(), 7);
  DEVMODE_SetImageFileName(Dm(), u"<<DOCNAME>>_<<COUNTER>>.<<ORIGINAL>>");
  OpenPage();
  const std::u16string bates = [&] {
    WCHAR text[64] = {};
    LoadStringW(resources_, 716, text, 64);
    return std::u16string(text);
  }();
  // Cancelled: nothing of the job's settings changes.
  HWND panel = PanelWindow(kPanelCustom);
  Drive(Script().Expect(u"BASICFILEGENDLG").Choose(kFirstToken, bates).Click(IDCANCEL));
  SendMessageW(panel, WM_COMMAND, MAKEWPARAM(kBasicDialog, BN_CLICKED), 0);
  EXPECT_FALSE(winlayer::ui::TakeRecord().failed);
  EXPECT_FALSE(DEVMODE_IsBatesNumberingEnabled(Dm()));
  EXPECT_EQ(std::u16string(DEVMODE_GetImageFileName(Dm())), u"<<DOCNAME>>_<<COUNTER>>.<<ORIGINAL>>");

  Drive(Script()
            .Expect(u"BASICFILEGENDLG")
            .Choose(kFirstToken, bates)
            .Save(Wide(PicturePath("basic_file_generation_dialog.png")))
            .Click(IDOK)
            .Answer(IDOK));
  SendMessageW(panel, WM_COMMAND, MAKEWPARAM(kBasicDialog, BN_CLICKED), 0);
  const auto record = winlayer::ui::TakeRecord();
  EXPECT_FALSE(record.failed) << ::testing::PrintToString(record.lines);
  EXPECT_TRUE(ShowsMessage(record.lines, 736));
  EXPECT_TRUE(DEVMODE_IsBatesNumberingEnabled(Dm()));
  EXPECT_EQ(std::u16string(DEVMODE_GetImageFileName(Dm())), u"<<BATES>>_<<COUNTER>>.<<ORIGINAL>>");
  EXPECT_EQ(std::u16string(context_->ImageFileName), u"<<BATES>>_<<COUNTER>>.<<ORIGINAL>>");
}

// OK turns Bates numbering on, with its message, before the INI file is checked and before
// the warnings about characters; a dialog kept open by either and then cancelled was not
// taken, so the switch is as it was before the dialog.
TEST_F(FileGenerationPageTest, TheBatesSwitchComesFirstOnOkAndGoesBackWhenTheDialogIsCancelled) {
  DEVMODE_SetFileGenerationMethod(Dm(), 7);
  DEVMODE_SetImageFileName(Dm(), u"<<DOCNAME>>_<<COUNTER>>.<<ORIGINAL>>");
  OpenPage();
  WCHAR bates[64] = {};
  LoadStringW(resources_, 716, bates, 64);
  const auto position = [&](const std::vector<std::string>& lines, UINT id) {
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (lines[i].rfind("messagebox ", 0) == 0 && lines[i].find("\"" + Message(id) + "\"") != std::string::npos)
        return static_cast<int>(i);
    return -1;
  };
  HWND panel = PanelWindow(kPanelCustom);
  const auto run = [&](Script script) {
    Drive(std::move(script));
    SendMessageW(panel, WM_COMMAND, MAKEWPARAM(kBasicDialog, BN_CLICKED), 0);
    auto record = winlayer::ui::TakeRecord();
    EXPECT_FALSE(record.failed) << ::testing::PrintToString(record.lines);
    return record.lines;
  };
  struct Case {
    const char* why;
    bool batesBefore;
  };
  for (const Case& c : {Case{"Bates numbering off before", false}, Case{"Bates numbering on before", true}}) {
    SCOPED_TRACE(c.why);
    c.batesBefore ? DEVMODE_SetBatesNumberingEnabled(Dm()) : DEVMODE_ClearBatesNumberingEnabled(Dm());
    // A prefix that a file name cannot hold: message 736 first, then the name warning 286,
    // whose Cancel keeps the dialog; the dialog is then cancelled.
    auto lines = run(Script()
                         .Expect(u"BASICFILEGENDLG")
                         .Choose(kFirstToken, bates)
                         .Check(kTemplateFromIni, false)
                         .Type(kTemplatePrefix, u"a*")
                         .Click(IDOK)
                         .Answer(IDOK)
                         .Answer(IDCANCEL)
                         .Click(IDCANCEL));
    ASSERT_GE(position(lines, 736), 0);
    EXPECT_LT(position(lines, 736), position(lines, 286));
    EXPECT_EQ(DEVMODE_IsBatesNumberingEnabled(Dm()) != FALSE, c.batesBefore);
    EXPECT_EQ(std::u16string(DEVMODE_GetImageFileName(Dm())), u"<<DOCNAME>>_<<COUNTER>>.<<ORIGINAL>>");

    // An INI file that cannot be read keeps the dialog without a word, after message 736.
    lines = run(Script()
                    .Expect(u"BASICFILEGENDLG")
                    .Choose(kFirstToken, bates)
                    .Type(kTemplatePrefix, u"a")
                    .Check(kTemplateFromIni)
                    .Type(kTemplateIniFile, u"C:\\missing.ini")
                    .Click(IDOK)
                    .Answer(IDOK)
                    .Click(IDCANCEL));
    EXPECT_GE(position(lines, 736), 0);
    EXPECT_EQ(DEVMODE_IsBatesNumberingEnabled(Dm()) != FALSE, c.batesBefore);
  }

  // Accepted after the warning: the switch is on and the template taken.
  DEVMODE_ClearBatesNumberingEnabled(Dm());
  const auto lines = run(Script()
                             .Expect(u"BASICFILEGENDLG")
                             .Choose(kFirstToken, bates)
                             .Check(kTemplateFromIni, false)
                             .Type(kTemplatePrefix, u"a*")
                             .Click(IDOK)
                             .Answer(IDOK)
                             .Answer(IDOK));
  ASSERT_GE(position(lines, 736), 0);
  EXPECT_LT(position(lines, 736), position(lines, 286));
  EXPECT_TRUE(DEVMODE_IsBatesNumberingEnabled(Dm()));
  EXPECT_NE(std::u16string(DEVMODE_GetImageFileName(Dm())).find(u"<<BATES>>"), std::u16string::npos);
}

// ---- Troubleshooting ----

TEST_F(FileGenerationPageTest, TheDebugLogNeedsAFolder) {
  REG_SetTroubleshootingDebugLoggingEnable(Dm(), 0);
  REG_SetTroubleshootingDebugLoggingDirectory(Dm(), u"");
  ASSERT_TRUE(CreateDirectoryW(u"C:\\logs", nullptr));
  OpenPage();
  const std::string picture = PicturePath("troubleshooting_dialog.png");
  Drive(Script()
            .Expect(u"TROUBLESHOOTING_DIALOG")
            .Check(kOverwrite)
            .Click(IDOK)
            .Answer(IDOK)
            .Type(1291, u"C:\\logs")
            .Save(Wide(picture))
            .Click(IDOK));
  Command(1135);
  const auto record = winlayer::ui::TakeRecord();
  EXPECT_FALSE(record.failed) << ::testing::PrintToString(record.lines);
  EXPECT_TRUE(ShowsMessage(record.lines, 443));
  EXPECT_EQ(REG_GetTroubleshootingDebugLoggingEnable(Dm()), 1);
  WCHAR folder[260] = {};
  DWORD size = sizeof folder;
  ASSERT_TRUE(REG_GetTroubleshootingDebugLoggingDirectory(Dm(), folder, &size));
  EXPECT_EQ(std::u16string(folder), u"C:\\logs");
}

// ---- The utility runs, with real processes ----

TEST_F(FileGenerationPageTest, TheDatabaseUtilitysRecordIsTakenOnlyWhenWhole) {
  OpenPage();
  REG_SetPostPrintDatabaseUtility(Dm(), Utility().c_str());
  setenv("QV_UTILITY_SECTION", "Upload to Database Settings", 1);
  struct Case {
    const char* action;
    bool taken;
  } const cases[] = {{"copies=7", true}, {"short", false}, {"delete", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    Dm()->dmPublic.dmCopies = 2;
    const QuorvaneDEVMODE before = *Dm();
    setenv("QV_UTILITY_TEMPDEVMODE", c.action, 1);
    RunDatabaseUtility(resources_, page_, Dm());
    EXPECT_FALSE(TempDevmodeStored(u"Upload to Database Settings"));
    EXPECT_TRUE(IsWindowEnabled(owner_));
    if (!c.taken) {
      EXPECT_EQ(std::memcmp(&before, Dm(), sizeof before), 0);
      continue;
    }
    EXPECT_EQ(Dm()->dmPublic.dmCopies, 7) << ReadFile(log_);
  }
  const std::string log = ReadFile(log_);
  EXPECT_NE(log.find("cmdline=\"" + Narrow(Utility()) + "\" \"" + Narrow(RegistryName()) + "\"\n"), std::string::npos)
      << log;
}

TEST_F(FileGenerationPageTest, TheMFilesButtonRunsItsUtilityOverTheOpenSheet) {
  REG_SetPostPrintMFilesUpload(Dm(), TRUE);
  REG_SetPostPrintMFilesUtility(Dm(), Utility().c_str());
  OpenPage();
  setenv("QV_UTILITY_SECTION", "Upload to M-Files", 1);
  setenv("QV_UTILITY_TEMPDEVMODE", "copies=5", 1);
  EnableWindow(GetDlgItem(page_, kMFilesButton), TRUE);
  Command(kMFilesButton);
  EXPECT_EQ(Dm()->dmPublic.dmCopies, 5);
  EXPECT_FALSE(TempDevmodeStored(u"Upload to M-Files"));
  // A missing utility: nothing runs and nothing is left behind.
  const auto logged = ReadFile(log_).size();
  REG_SetPostPrintMFilesUtility(Dm(), u"");
  Command(kMFilesButton);
  REG_SetPostPrintMFilesUtility(Dm(), u"C:\\nowhere\\utility.exe");
  Command(kMFilesButton);
  EXPECT_EQ(ReadFile(log_).size(), logged);
  EXPECT_FALSE(TempDevmodeStored(u"Upload to M-Files"));
  EXPECT_TRUE(IsWindowEnabled(owner_));
}

// The utility's main window, found as the sheet finds it; NULL when it has none.
HWND UtilityWindow() {
  struct Found {
    HWND window = nullptr;
  } found;
  EnumWindows(
      [](HWND window, LPARAM p) -> BOOL {
        WCHAR name[64] = {};
        GetClassNameW(window, name, 64);
        if (std::u16string(name) != u"QxUploadUtility" || !IsWindowVisible(window)) return TRUE;
        reinterpret_cast<Found*>(p)->window = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found.window;
}

TEST_F(FileGenerationPageTest, TheHttpRunKeepsTheSheetDisabledAndRaisesTheUtilitysWindow) {
  OpenPage();
  ShowWindow(owner_, SW_SHOWNORMAL);
  REG_SetPostPrintHttpUtility(Dm(), Utility().c_str());
  HANDLE ready = CreateEventW(nullptr, FALSE, FALSE, u"utility-ready");
  HANDLE quit = CreateEventW(nullptr, TRUE, FALSE, u"utility-quit");
  ASSERT_TRUE(ready && quit);
  setenv("QV_UTILITY_READY", "utility-ready", 1);
  setenv("QV_UTILITY_QUIT", "utility-quit", 1);

  std::atomic<bool> disabledWhileRunning{false}, raised{false};
  HWND sheet = owner_;
  std::thread watcher([&] {
    if (WaitForSingleObject(ready, kPatienceMs) != WAIT_OBJECT_0) {
      SetEvent(quit);
      return;
    }
    disabledWhileRunning = !IsWindowEnabled(sheet);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
    while (std::chrono::steady_clock::now() < until) {
      // Each message the sheet handles raises the utility's window.
      PostMessageW(sheet, WM_NULL, 0, 0);
      HWND utility = UtilityWindow();
      if (utility && GetForegroundWindow() == utility) {
        raised = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    SetEvent(quit);
  });
  RunHttpUtility(resources_, page_, Dm());
  watcher.join();
  EXPECT_TRUE(disabledWhileRunning);
  EXPECT_TRUE(raised);
  EXPECT_TRUE(IsWindowEnabled(owner_));
  // The sheet is in front again once the utility has ended.
  EXPECT_EQ(GetForegroundWindow(), owner_);
  const std::string log = ReadFile(log_);
  EXPECT_NE(log.find("cmdline=\"" + Narrow(Utility()) + "\" \"" + Narrow(RegistryName()) + "\"\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("arg=" + Narrow(RegistryName()) + "\n"), std::string::npos) << log;
  CloseHandle(ready);
  CloseHandle(quit);
}

TEST_F(FileGenerationPageTest, AUtilityWithoutAWindowKeepsTheSheetDisabledAndAnsweringUntilItEnds) {
  OpenPage();
  ShowWindow(owner_, SW_SHOWNORMAL);
  SetForegroundWindow(owner_);
  REG_SetPostPrintHttpUtility(Dm(), Utility().c_str());
  HANDLE ready = CreateEventW(nullptr, FALSE, FALSE, u"windowless-ready");
  HANDLE quit = CreateEventW(nullptr, TRUE, FALSE, u"windowless-quit");
  ASSERT_TRUE(ready && quit);
  setenv("QV_UTILITY_WINDOW", "0", 1);
  setenv("QV_UTILITY_READY", "windowless-ready", 1);
  setenv("QV_UTILITY_QUIT", "windowless-quit", 1);

  std::atomic<bool> disabledWhileRunning{false}, answered{false}, nothingRaised{false};
  HWND sheet = owner_;
  std::thread watcher([&] {
    if (WaitForSingleObject(ready, kPatienceMs) == WAIT_OBJECT_0) {
      disabledWhileRunning = !IsWindowEnabled(sheet);
      // A message sent from another thread is answered only by a sheet thread that pumps.
      DWORD_PTR result = 0;
      answered = SendMessageTimeoutW(sheet, WM_NULL, 0, 0, SMTO_NORMAL, kPatienceMs, &result) != 0;
      nothingRaised = UtilityWindow() == nullptr && GetForegroundWindow() == sheet;
    }
    SetEvent(quit);
  });
  RunHttpUtility(resources_, page_, Dm());
  watcher.join();
  EXPECT_TRUE(disabledWhileRunning);
  EXPECT_TRUE(answered);
  EXPECT_TRUE(nothingRaised);
  EXPECT_TRUE(IsWindowEnabled(owner_));
  EXPECT_EQ(GetForegroundWindow(), owner_);
  EXPECT_NE(ReadFile(log_).find("end\n"), std::string::npos) << ReadFile(log_);
  CloseHandle(ready);
  CloseHandle(quit);
}

}  // namespace
}  // namespace printdlgs_test
