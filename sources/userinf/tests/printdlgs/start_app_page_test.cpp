// The Start application page and the cover-page dialog: the rules for passing parameters, the
// start modes and what they remove, moving parameters, the custom parameter, the path check when
// the page is left, the viewing switches, the cover-page switch and its refusals, and the dialog.
#include <filesystem>
#include <string>
#include <vector>

#include <drvui/cover_pages.h>
#include <settings/settings.h>

#include "page_fixture.h"
#include "sheet/start_app_page.h"

namespace printdlgs_test {
namespace {

using winlayer::ui::Script;

// Control identifiers of the Start application page template. Click, Command and Enabled reach the
// page's controls through them.
constexpr int kStartOn = 1047, kPath = 1048, kBefore = 1041, kAfter = 1042, kMode2 = 1043, kPassParameters = 1052,
              kPassed = 1130, kNotPassed = 1131, kUp = 1138, kDown = 1139, kAdd = 1262, kAddAll = 1263,
              kRemove = 1264, kRemoveAll = 1265, kCustom = 1171, kOpenFolder = 1233, kViewer = 1255,
              kCoverPage = 1235, kCoverPageDialog = 1302;

// Registry key the framework check looks at. The cover-page test deletes its parent so the check
// fails, and InstallNetFramework4 creates it again.
constexpr const char16_t* kNetFramework4 = u"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full";

class StartAppPageTest : public PageFixture {
 protected:
  // Clears each of the first 16 order positions to 0, so every test starts with no parameter
  // passed, whatever the installed record held.
  void SetUp() override {
    PageFixture::SetUp();
    InstallPage(u"Start PDF");
    for (DWORD p = 0; p < 16; ++p) DEVMODE_SetStartApplicationParameterOrder(Dm(), p, 0);
  }
  // The page's working record. Every DEVMODE_ and REG_ call in these tests reads or writes this
  // same copy, which the page also uses.
  QuorvaneDEVMODE* Dm() { return context_->WorkingDevMode; }
  void OpenPage() { Open(u"STARTAPP_DIALOG", StartAppDlgProc); }
  // CheckDlgButton alone sends no WM_COMMAND, so the command follows it, as a real click would
  // both change the box and notify the page.
  void Click(int id, bool checked) {
    CheckDlgButton(page_, id, checked ? BST_CHECKED : BST_UNCHECKED);
    Command(id);
  }
  // Positions past the given codes are set to 0, the value Order skips, so earlier contents cannot
  // linger at the end.
  void SetOrder(const std::vector<DWORD>& codes) {
    for (DWORD p = 0; p < kStartAppParameterPositions; ++p)
      DEVMODE_SetStartApplicationParameterOrder(Dm(), p, p < codes.size() ? codes[p] : 0);
  }
  // Reads the positions in order and keeps only non-zero codes, so a gap anywhere does not show in
  // the result. The removal test reads position 14 directly for this reason.
  std::vector<DWORD> Order() {
    std::vector<DWORD> codes;
    for (DWORD p = 0; p < kStartAppParameterPositions; ++p)
      if (DWORD c = DEVMODE_GetStartApplicationParameterOrder(Dm(), p)) codes.push_back(c);
    return codes;
  }
  // Each row's item data holds the parameter code, so the lists are compared by code, not by
  // display text.
  std::vector<DWORD> Listed(int list) {
    std::vector<DWORD> codes;
    for (int i = 0; i < SendDlgItemMessageW(page_, list, LB_GETCOUNT, 0, 0); ++i)
      codes.push_back(static_cast<DWORD>(SendDlgItemMessageW(page_, list, LB_GETITEMDATA, static_cast<WPARAM>(i), 0)));
    return codes;
  }
  // LB_SETCURSEL raises no LBN_SELCHANGE, so the page is told of the selection by hand. The move
  // and add buttons act on the selection it last heard of.
  void Select(int list, int index) {
    SendDlgItemMessageW(page_, list, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
    Command(list, LBN_SELCHANGE);
  }
  // Creates the key under HKEY_LOCAL_MACHINE and writes its Release value as a DWORD, which lets
  // the page's framework check pass.
  static void InstallNetFramework4() {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kNetFramework4, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const DWORD release = 528040;
    RegSetValueExW(key, u"Release", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&release), sizeof release);
    RegCloseKey(key);
  }
  // Loads a format string from the resources and fills its placeholder with the parameter name.
  // The result is the exact text the page's refusal message should show.
  std::string Formatted(UINT id, const char16_t* name) const {
    WCHAR format[512] = {};
    LoadStringW(resources_, id, format, 512);
    WCHAR text[1024] = {};
    wsprintfW(text, format, name);
    return Narrow(text);
  }
  // Returns true only for a message-box line holding the text between quotes, so the text must
  // match a whole title or body, not part of one.
  static bool ShowsText(const std::vector<std::string>& lines, const std::string& text) {
    for (const auto& l : lines)
      if (l.rfind("messagebox ", 0) == 0 && l.find("\"" + text + "\"") != std::string::npos) return true;
    return false;
  }
  static int MessageCount(const std::vector<std::string>& lines) {
    int n = 0;
    for (const auto& l : lines) n += l.rfind("messagebox ", 0) == 0 ? 1 : 0;
    return n;
  }
};

// Each case sets five conditions and expects one refusal string, where 0 means allowed. The table
// also fixes the order of the checks. "document name in mode 2" has before-printing set too, yet
// gets 541, so the mode check comes first. "last Bates before printing" gets 540 rather than 710,
// and "database index before printing" gets 540 rather than 807, so the before-printing check runs
// ahead of the Bates and upload checks.
TEST_F(StartAppPageTest, TheParameterRulesRefuseInTheirOrder) {
  struct Case {
    const char* what;
    bool mode2, before, bates, groupDisabled, database;
    DWORD code;
    UINT refusal;
  } const cases[] = {
      {"document name in mode 2", true, true, true, false, true, 1, 541},
      {"group file in mode 2", true, true, true, true, true, 2, 541},
      {"output file name in mode 2", true, true, true, false, true, 8, 541},
      {"document name before printing", false, true, true, false, true, 1, 0},
      {"pages before printing", false, true, true, false, true, 4, 540},
      {"pages in mode 2", true, true, true, false, true, 4, 540},
      {"pages after printing", false, false, true, false, true, 4, 0},
      {"last Bates before printing", false, true, false, false, true, 13, 540},
      {"last Bates without Bates", false, false, false, false, true, 13, 710},
      {"first Bates without Bates", false, true, false, false, true, 12, 710},
      {"first Bates with Bates", false, false, true, false, true, 12, 0},
      {"group file disabled", false, false, true, true, true, 2, 711},
      {"database index before printing", false, true, true, false, false, 15, 540},
      {"database index without the upload", false, false, true, false, false, 15, 807},
      {"database index with the upload", false, false, true, false, true, 15, 0},
      {"custom parameter in mode 2", true, true, false, true, false, 7, 0},
  };
  for (const Case& c : cases) {
    c.mode2 ? DEVMODE_SetStartApplicationMode2(Dm()) : DEVMODE_ClearStartApplicationMode2(Dm());
    c.before ? DEVMODE_SetStartBeforePrint(Dm()) : DEVMODE_ClearStartBeforePrint(Dm());
    c.bates ? DEVMODE_SetBatesNumberingEnabled(Dm()) : DEVMODE_ClearBatesNumberingEnabled(Dm());
    c.groupDisabled ? DEVMODE_SetGroupFileDisabled(Dm()) : DEVMODE_ClearGroupFileDisabled(Dm());
    REG_SetPostPrintDatabaseUpload(Dm(), c.database ? TRUE : FALSE);
    EXPECT_EQ(ApplicationParameterRefusal(Dm(), c.code), c.refusal) << c.what;
    // The order is emptied each time, so the check below sees only what this case's call added.
    SetOrder({});
    // With a null window and null resources, the call just reports whether the code was added.
    // That result must agree with a refusal of 0.
    EXPECT_EQ(EnableApplicationParameter(nullptr, nullptr, Dm(), c.code), c.refusal == 0 ? TRUE : FALSE) << c.what;
    EXPECT_EQ(Order(), c.refusal == 0 ? std::vector<DWORD>{c.code} : std::vector<DWORD>{}) << c.what;
  }
  // A code already listed is not added twice; codes outside the table never.
  SetOrder({7});
  EXPECT_TRUE(EnableApplicationParameter(nullptr, nullptr, Dm(), 7));
  EXPECT_FALSE(EnableApplicationParameter(nullptr, nullptr, Dm(), 16));
  EXPECT_EQ(Order(), (std::vector<DWORD>{7}));
  EXPECT_EQ(std::u16string(StartAppParameterName(15)), u"Database Index");
  EXPECT_EQ(StartAppParameterName(16), nullptr);
}

TEST_F(StartAppPageTest, RemovingClosesTheGapAtEveryOccurrence) {
  // Removing 3 takes out all three of its occurrences among the five codes. The rest close up in
  // order, leaving {7, 9}, with 0 at position 14 where nothing may remain.
  SetOrder({3, 7, 3, 9, 3});
  EXPECT_TRUE(DisableApplicationParameter(Dm(), 3));
  EXPECT_EQ(Order(), (std::vector<DWORD>{7, 9}));
  EXPECT_EQ(DEVMODE_GetStartApplicationParameterOrder(Dm(), 14), 0u);
  // The unused check answers for the whole order: 3 is gone everywhere, while 9 is still in it.
  EXPECT_TRUE(IsApplicationParameterUnused(Dm(), 3));
  EXPECT_FALSE(IsApplicationParameterUnused(Dm(), 9));
}

TEST_F(StartAppPageTest, ModeTwoRemovesWhatItCannotPassAndAddAllSaysWhy) {
  DEVMODE_SetStartApplicationEnabled(Dm());
  DEVMODE_SetPassParametersEnabled(Dm());
  DEVMODE_SetBatesNumberingEnabled(Dm());
  REG_SetPostPrintDatabaseUpload(Dm(), TRUE);
  SetOrder({1, 2, 3, 4, 8, 13, 7});
  OpenPage();
  EXPECT_EQ(Listed(kPassed), (std::vector<DWORD>{1, 2, 3, 4, 8, 13, 7}));
  // Switching mode 2 on also sets start before printing and drops every passed code it cannot
  // allow. Codes 1, 2 and 8 go for the mode, and 4 and 13 for starting before printing, leaving 3
  // and 7.
  Click(kMode2, true);
  EXPECT_TRUE(DEVMODE_IsStartApplicationMode2(Dm()));
  EXPECT_TRUE(DEVMODE_IsStartBeforePrint(Dm()));
  EXPECT_EQ(Order(), (std::vector<DWORD>{3, 7}));
  EXPECT_EQ(Listed(kPassed), (std::vector<DWORD>{3, 7}));

  // Six answers, one for each refusal message that Add All raises.
  Drive(Script().Answer(IDOK).Answer(IDOK).Answer(IDOK).Answer(IDOK).Answer(IDOK).Answer(IDOK));
  // Add All tries every code not yet passed in ascending order. Allowed codes are appended after 3
  // and 7: 5, 6, 9, 10, 11, 12 and 14, with 12 allowed because Bates numbering is on. Refused
  // codes stay in the not-passed list.
  Command(kAddAll);
  const auto record = winlayer::ui::TakeRecord();
  EXPECT_FALSE(record.failed) << ::testing::PrintToString(record.lines);
  // Refused: 1, 2, 8 (the mode), 4, 13, 15 (before printing).
  EXPECT_EQ(MessageCount(record.lines), 6);
  EXPECT_TRUE(ShowsText(record.lines, Formatted(541, u"Document Name")));
  EXPECT_TRUE(ShowsText(record.lines, Formatted(540, u"Database Index")));
  EXPECT_EQ(Order(), (std::vector<DWORD>{3, 7, 5, 6, 9, 10, 11, 12, 14}));
  EXPECT_EQ(Listed(kNotPassed), (std::vector<DWORD>{1, 2, 4, 8, 13, 15}));
  EXPECT_EQ(context_->SettingsChanged, 1u);

  // Choosing before printing clears mode 2, and choosing after printing clears before printing.
  Click(kBefore, true);
  EXPECT_FALSE(DEVMODE_IsStartApplicationMode2(Dm()));
  Click(kAfter, true);
  EXPECT_FALSE(DEVMODE_IsStartBeforePrint(Dm()));
  Command(kRemoveAll);
  EXPECT_EQ(Order(), std::vector<DWORD>{});
}

TEST_F(StartAppPageTest, ParametersMoveAddAndRemoveBySelection) {
  DEVMODE_SetStartApplicationEnabled(Dm());
  DEVMODE_SetPassParametersEnabled(Dm());
  DEVMODE_ClearBatesNumberingEnabled(Dm());
  SetOrder({1, 12, 8, 3});
  OpenPage();
  // Opening the page already removed 12, because Bates numbering is off.
  EXPECT_EQ(Order(), (std::vector<DWORD>{1, 8, 3})) << "Bates numbers go with Bates numbering";
  // Up on the first row and Down on the last leave the order unchanged.
  Select(kPassed, 0);
  Command(kUp);
  EXPECT_EQ(Order(), (std::vector<DWORD>{1, 8, 3}));
  Select(kPassed, 2);
  Command(kDown);
  EXPECT_EQ(Order(), (std::vector<DWORD>{1, 8, 3}));
  // Up on row 2 swaps it with row 1, so {1, 8, 3} becomes {1, 3, 8}. The selection follows the
  // moved code to row 1, so the next Down moves the same code back.
  Command(kUp);
  EXPECT_EQ(Order(), (std::vector<DWORD>{1, 3, 8}));
  EXPECT_EQ(SendDlgItemMessageW(page_, kPassed, LB_GETCURSEL, 0, 0), 1);
  Command(kDown);
  EXPECT_EQ(Order(), (std::vector<DWORD>{1, 8, 3}));

  // A selection index of -1 clears the selection, leaving Add nothing to act on.
  SendDlgItemMessageW(page_, kNotPassed, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
  Command(kAdd);
  EXPECT_EQ(Order(), (std::vector<DWORD>{1, 8, 3})) << "nothing selected, nothing added";
  EXPECT_FALSE(Enabled(kCustom));
  const auto notPassed = Listed(kNotPassed);
  // The row of code 7 is looked up, because the not-passed list's row order is not fixed here.
  const auto custom = std::find(notPassed.begin(), notPassed.end(), 7u) - notPassed.begin();
  Select(kNotPassed, static_cast<int>(custom));
  Command(kAdd);
  EXPECT_EQ(Order(), (std::vector<DWORD>{1, 8, 3, 7}));
  // The custom edit is enabled only while code 7 is passed.
  EXPECT_TRUE(Enabled(kCustom));
  Select(kPassed, 0);
  Command(kRemove);
  EXPECT_EQ(Order(), (std::vector<DWORD>{8, 3, 7}));

  // The custom parameter: what is typed is stored; a stored one longer than the edit is cut.
  SetDlgItemTextW(page_, kCustom, u"--mode fast");
  WCHAR text[9000] = {};
  // The size is given in bytes: 18000 for 9000 characters.
  DWORD size = sizeof(text);
  ASSERT_TRUE(GetStartAppCustomParameter(Dm(), text, &size));
  EXPECT_EQ(std::u16string(text), u"--mode fast");
  // Longer than the page takes, written by another program.
  const std::u16string longer(9000, u'x');
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\Quorvane Software LLC\\Start PDF\\Start Application", 0,
                          KEY_SET_VALUE, &key),
            ERROR_SUCCESS);
  // The value is 9000 characters plus the terminator, so (9000 + 1) × 2 = 18002 bytes.
  RegSetValueExW(key, u"Custom Parameter", 0, REG_SZ, reinterpret_cast<const BYTE*>(longer.c_str()),
                 static_cast<DWORD>((longer.size() + 1) * sizeof(WCHAR)));
  RegCloseKey(key);
  // Marks the record so the custom parameter is read from the registry value just written.
  DEVMODE_SetCustomParameterInRegistry(Dm());
  Notify(PSN_SETACTIVE);
  // Reactivating the page reloads the edit, and the 9000 characters are cut to the edit's 8192.
  EXPECT_EQ(GetWindowTextLengthW(GetDlgItem(page_, kCustom)), 8192);

  // Turning passing off disables all nine parameter controls.
  Click(kPassParameters, false);
  for (int id : {kPassed, kNotPassed, kUp, kDown, kAdd, kAddAll, kRemove, kRemoveAll, kCustom})
    EXPECT_FALSE(Enabled(id)) << id;
}

TEST_F(StartAppPageTest, APathIsCheckedWhenThePageIsLeft) {
  DEVMODE_SetStartApplicationEnabled(Dm());
  OpenPage();
  // The edit stores its text into the record as typed, before any expansion.
  SetDlgItemTextW(page_, kPath, u"<<NO_SUCH_VARIABLE>>\\app.exe");
  EXPECT_EQ(std::u16string(DEVMODE_GetApplicationPath(Dm())), u"<<NO_SUCH_VARIABLE>>\\app.exe");
  Drive(Script().Answer(IDOK));
  // Returning TRUE to PSN_KILLACTIVE keeps the page active. The message box joins string 461 with
  // reason 228, the same reason the log-path check uses for an unknown variable.
  EXPECT_EQ(Notify(PSN_KILLACTIVE), TRUE);
  auto lines = winlayer::ui::TakeRecord().lines;
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.front().find(Message(461)), std::string::npos) << lines.front();
  EXPECT_NE(lines.front().find(Message(228)), std::string::npos) << lines.front();

  // A missing program is stored when the user says so.
  SetDlgItemTextW(page_, kPath, u"C:\\tools\\missing.exe");
  // A path to a missing file raises a question. No keeps the page active; Yes accepts the path and
  // copies it into StartAppText.
  Drive(Script().Answer(IDNO));
  EXPECT_EQ(Notify(PSN_KILLACTIVE), TRUE);
  EXPECT_TRUE(ShowsMessage(winlayer::ui::TakeRecord().lines, 21));
  Drive(Script().Answer(IDYES));
  EXPECT_EQ(Notify(PSN_KILLACTIVE), FALSE);
  EXPECT_EQ(std::u16string(context_->StartAppText), u"C:\\tools\\missing.exe");
  // The path last accepted passes again without a look at the disk.
  Drive(Script());
  EXPECT_EQ(Notify(PSN_KILLACTIVE), FALSE);
  EXPECT_FALSE(winlayer::ui::TakeRecord().failed);

  qvtest::PlaceFile(u"C:\\tools\\app.exe", "program");
  SetDlgItemTextW(page_, kPath, u"C:\\tools\\app.exe");
  Drive(Script());
  EXPECT_EQ(Notify(PSN_KILLACTIVE), FALSE);
  EXPECT_FALSE(winlayer::ui::TakeRecord().failed);
  // Clearing the path is refused like an unusable path, and the page stays active.
  SetDlgItemTextW(page_, kPath, u"");
  Drive(Script().Answer(IDOK));
  EXPECT_EQ(Notify(PSN_KILLACTIVE), TRUE);
  // An empty path expands to nothing.
  EXPECT_TRUE(ShowsMessage(winlayer::ui::TakeRecord().lines, 465));
}

TEST_F(StartAppPageTest, TheCoverPageSwitchRefusesInItsOrder) {
  // A machine without the .NET Framework 4, which a fresh one has.
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\NET Framework Setup");
  DEVMODE_SetFileFormat(Dm(), 36);
  // Each case makes one more condition pass than the case before, so the expected string shows
  // which check runs next. Multipage is checked first (863), then the existing-files mode (859
  // with 0), then encryption (861 with 1), then the framework (797).
  struct Case {
    const char* what;
    bool multipage;
    DWORD existing;
    int encryption;
    bool netFramework;
    UINT refusal;
  } const cases[] = {
      {"separate files", false, 2, 1, false, 863},
      {"keep and merge", true, 0, 1, false, 859},
      {"encrypted", true, 2, 1, false, 861},
      {"no framework", true, 2, 0, false, 797},
  };
  OpenPage();
  for (const Case& c : cases) {
    c.multipage ? DEVMODE_SetAppendImageEnabled(Dm()) : DEVMODE_ClearAppendImageEnabled(Dm());
    DEVMODE_SetExistingFilesMode(Dm(), c.existing);
    REG_SetPdfDocumentEncryption(Dm(), c.encryption);
    // One answer for the one message expected. A second message would find no answer and fail the
    // script.
    Drive(Script().Answer(IDOK));
    Click(kCoverPage, true);
    const auto lines = winlayer::ui::TakeRecord().lines;
    EXPECT_TRUE(ShowsMessage(lines, c.refusal)) << c.what << ::testing::PrintToString(lines);
    EXPECT_EQ(MessageCount(lines), 1) << c.what;
    // After a refusal, the switch is unticked again and nothing is stored.
    EXPECT_EQ(REG_GetCoverPageEnableCoverPage(Dm()), 0) << c.what;
    EXPECT_EQ(IsDlgButtonChecked(page_, kCoverPage), BST_UNCHECKED) << c.what;
  }
  // With the preview window the filler cannot come before printing, whatever else holds.
  REG_SetPostPrintPreviewWindow(Dm(), TRUE);
  REG_SetCoverPageStartBeforePrinting(Dm(), 1);
  Drive(Script().Answer(IDOK));
  Click(kCoverPage, true);
  EXPECT_TRUE(ShowsMessage(winlayer::ui::TakeRecord().lines, 881));
  // The preview window is switched off again, so the checks below get past it.
  REG_SetPostPrintPreviewWindow(Dm(), FALSE);

  // All checks pass, but no default cover page: the dialog opens, and Cancel there leaves it off.
  InstallNetFramework4();
  REG_SetCoverPageDefaultCoverPage(Dm(), u"");
  Drive(Script().Answer(IDOK).Expect(u"COVERPAGE_FILLER_DIALOG").Click(IDCANCEL));
  Click(kCoverPage, true);
  auto record = winlayer::ui::TakeRecord();
  EXPECT_FALSE(record.failed) << ::testing::PrintToString(record.lines);
  EXPECT_TRUE(ShowsMessage(record.lines, 784));
  EXPECT_EQ(REG_GetCoverPageEnableCoverPage(Dm()), 0);

  // A usable default cover page: on without a word.
  qvtest::PlaceFile(u"C:\\forms\\Memo.pdf", "form");
  REG_SetCoverPageDefaultCoverPage(Dm(), u"C:\\forms\\Memo.pdf");
  // An empty script: any message or dialog would fail the record.
  Drive(Script());
  Click(kCoverPage, true);
  EXPECT_FALSE(winlayer::ui::TakeRecord().failed);
  EXPECT_EQ(REG_GetCoverPageEnableCoverPage(Dm()), 1);
  // The dialog button follows the switch and is enabled only while the cover page is on.
  EXPECT_TRUE(Enabled(kCoverPageDialog));
  Click(kCoverPage, false);
  EXPECT_EQ(REG_GetCoverPageEnableCoverPage(Dm()), 0);
  EXPECT_FALSE(Enabled(kCoverPageDialog));
}

TEST_F(StartAppPageTest, ViewingSwitchesNeedAFileAndThePageIsPictured) {
  DEVMODE_SetStartApplicationEnabled(Dm());
  DEVMODE_SetPassParametersEnabled(Dm());
  DEVMODE_SetStartMinimized(Dm());
  SetOrder({1, 8, 7});
  OpenPage();
  // Both viewing switches write the record as soon as they are clicked.
  Click(kOpenFolder, true);
  EXPECT_TRUE(REG_GetPostPrintOpenOutputFolder(Dm()));
  Click(kViewer, true);
  EXPECT_TRUE(REG_GetPostPrintViewInDefaultViewer(Dm()));
  SavePicture("start_app_page.png");
  // With no output file, reactivating the page disables the folder switch and shows the viewer
  // switch unticked, yet the stored viewer value is left as it was.
  DEVMODE_SetOutputFileDisabled(Dm());
  Notify(PSN_SETACTIVE);
  EXPECT_FALSE(Enabled(kOpenFolder));
  EXPECT_EQ(IsDlgButtonChecked(page_, kViewer), BST_UNCHECKED);
  EXPECT_TRUE(REG_GetPostPrintViewInDefaultViewer(Dm())) << "showing the page writes nothing";

  // Turning start off disables the page's other start controls.
  Click(kStartOn, false);
  EXPECT_FALSE(DEVMODE_IsStartApplicationEnabled(Dm()));
  for (int id : {kPath, kBefore, kAfter, kMode2, kPassParameters, kPassed}) EXPECT_FALSE(Enabled(id)) << id;
}

TEST_F(StartAppPageTest, TheCoverPageDialogStoresItsChoiceAndProposesTheBlankForm) {
  DEVMODE_SetFileFormat(Dm(), 36);
  qvtest::PlaceFile(u"C:\\forms\\common\\Fax Cover - Blank.pdf", "form");
  REG_SetCoverPageCommonFormsDirectory(Dm(), u"C:\\forms\\common");
  REG_SetCoverPageUserFormsDirectory(Dm(), u"C:\\forms\\user");
  // The stored default is a TIFF. With format 36 set above, the dialog proposes the blank PDF form
  // from the common forms folder instead.
  REG_SetCoverPageDefaultCoverPage(Dm(), u"C:\\forms\\common\\Old.tif");
  REG_SetCoverPageEnableCoverPage(Dm(), 1);
  REG_SetCoverPageEnableDefaultCoverPage(Dm(), 1);

  // The state carries the resources, record and printer into the dialog, and the chosen path out
  // of it.
  CoverPageDialogState state;
  state.resources = resources_;
  state.devmode = Dm();
  state.printer = printer_;
  HWND dialog = CreateDialogParamW(resources_, u"COVERPAGE_FILLER_DIALOG", owner_, CoverPageFillerDlgProc,
                                   reinterpret_cast<LPARAM>(&state));
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(std::u16string(state.path), u"C:\\forms\\common\\Fax Cover - Blank.pdf") << "a TIFF does not fit PDF";
  // The form is shown by its file name, without folder or extension.
  EXPECT_EQ(Narrow(ItemText(dialog, 1768)), "Fax Cover - Blank");
  EXPECT_EQ(Narrow(ItemText(dialog, 1771)), Message(178));
  EXPECT_EQ(IsDlgButtonChecked(dialog, 1233), BST_CHECKED);
  EXPECT_EQ(IsDlgButtonChecked(dialog, 1309), BST_CHECKED) << "a PDF is filled in after printing";
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, 1308)));
  EXPECT_TRUE(winlayer::ui::SaveWindowAsPng(dialog, Wide(PicturePath("cover_page_dialog.png"))));
  DestroyWindow(dialog);

  // OK stores the choice; with neither box ticked the cover page is off.
  Drive(Script().Expect(u"COVERPAGE_FILLER_DIALOG").Check(1249).Check(1310).Click(IDOK));
  EXPECT_TRUE(ShowCoverPageFillerDialog(resources_, owner_, Dm(), printer_));
  EXPECT_FALSE(winlayer::ui::TakeRecord().failed);
  WCHAR stored[260] = {};
  DWORD size = sizeof(stored);
  ASSERT_TRUE(REG_GetCoverPageDefaultCoverPage(Dm(), stored, &size));
  EXPECT_EQ(std::u16string(stored), u"C:\\forms\\common\\Fax Cover - Blank.pdf");
  EXPECT_EQ(REG_GetCoverPageEnableDefaultCoverPage(Dm()), 0);
  EXPECT_EQ(REG_GetCoverPageShowCoverPageFiller(Dm()), 0);
  EXPECT_EQ(REG_GetCoverPageShowPdfCoverPages(Dm()), 1);
  EXPECT_EQ(REG_GetCoverPageEnableCoverPage(Dm()), 1);

  // Unticking 1249 alone and confirming turns the cover page off.
  Drive(Script().Expect(u"COVERPAGE_FILLER_DIALOG").Check(1249, false).Click(IDOK));
  EXPECT_TRUE(ShowCoverPageFillerDialog(resources_, owner_, Dm(), printer_));
  EXPECT_EQ(REG_GetCoverPageEnableCoverPage(Dm()), 0);
  // Without an owner window the call returns FALSE, and no script is queued for a dialog.
  EXPECT_FALSE(ShowCoverPageFillerDialog(resources_, nullptr, Dm(), printer_));
}

// Finds the page's row in the sheet's table by its procedure. The row must exist with the
// STARTAPP_DIALOG template, tab 2 and help topic 6.
TEST_F(StartAppPageTest, ThePageIsTheSheetsRowForTabTwo) {
  bool found = false;
  for (const PageTableRow& row : PageTable())
    if (row.procedure == StartAppDlgProc) {
      found = true;
      EXPECT_EQ(std::u16string(row.dialogTemplate), u"STARTAPP_DIALOG");
      EXPECT_EQ(row.tabId, 2);
      EXPECT_EQ(row.helpTopic, 6);
    }
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace printdlgs_test
