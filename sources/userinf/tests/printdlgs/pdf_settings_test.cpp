// The PDF and PDF/A settings sheets: what each mode writes and where, the security page's
// checks and enabling, the range checks of the number edits, and pictures of every page.
#include <string>
#include <vector>

#include <settings/output_settings.h>
#include <settings/registry_settings.h>
#include <settings/settings.h>

#include "page_fixture.h"
#include "sheet/pdf_sheet.h"

namespace printdlgs_test {
namespace {

using winlayer::ui::Script;

constexpr int kTitle = 1183, kKeywords = 1189;
// The security page's three radio buttons choose no encryption, passwords asked at print time, or
// passwords given here; kLevel is its list of encryption levels.
constexpr int kNoEncryption = 1309, kAskPasswords = 1308, kGivenPasswords = 1312, kLevel = 1219;
constexpr int kUser = 1192, kUserConfirm = 1194, kOwner = 1197, kOwnerConfirm = 1199;
// Ids repeat between groups, as 1309 for kNoEncryption and kMagnification or 1310 for kAtPage and
// kRate; each constant is used only on the page template it belongs to, so the ids never meet in
// one dialog.
constexpr int kColour = 1206, kQuality = 1212, kMagnification = 1309, kAtPage = 1310, kZoom = 1311;
constexpr int kResample = 1249, kRate = 1310;

// Each test either drives a whole sheet through a scripted UI and reads what OK stored, or opens
// one page as a modeless dialog on pageRecord_ and sends it the notifications a property sheet
// would.
class PdfSheetTest : public PageFixture {
 protected:
  // The settings below are written after the base setup and the page install, through the devmode
  // Dm() takes from the fixture's context.
  void SetUp() override {
    PageFixture::SetUp();
    InstallPage(u"Sheets PDF");
    // Files are overwritten, so that encryption is open to choose.
    DEVMODE_SetExistingFilesMode(Dm(), 1);
    // The printer's first use seeded its settings; the tests start from none, so that what a
    // sheet writes shows.
    for (const char16_t* section : {u"\\Pdf Settings", u"\\PdfA Settings"})
      RegDeleteTreeW(HKEY_CURRENT_USER, (std::u16string(kMakerKey) + u"\\" + printerName_ + section).c_str());
  }
  // Every read and write in these tests goes through this working devmode, so the pages and the
  // checks see the same settings.
  QuorvaneDEVMODE* Dm() { return context_->WorkingDevMode; }
  // Builds the record the page procedure reaches through the PROPSHEETPAGE's lParam, as a property
  // sheet would pass it; perJob sets its first field to 1, which the tests show sends the page's
  // writes to the Save As options instead of the printer's section.
  void OpenPdfPage(LPCWSTR name, DLGPROC procedure, bool perJob = false) {
    pageRecord_ = {perJob ? 1u : 0u, Dm(), resources_, printer_};
    PROPSHEETPAGEW sheetPage{};
    sheetPage.dwSize = sizeof(sheetPage);
    sheetPage.lParam = reinterpret_cast<LPARAM>(&pageRecord_);
    // The sheet page itself is the creation parameter, so the procedure finds the record one step
    // further in; owner_ owns the modeless page.
    page_ = CreateDialogParamW(resources_, name, owner_, procedure, reinterpret_cast<LPARAM>(&sheetPage));
    ASSERT_NE(page_, nullptr);
  }
  // A value as the registry holds it under the printer's section; "<missing>" when absent.
  std::u16string Raw(const char16_t* section, const char16_t* value) {
    // The size given leaves out one WCHAR, so the buffer keeps its terminator even when the value
    // fills it: 600 WCHARs are 1200 bytes, and 1198 are offered.
    WCHAR text[600] = {};
    DWORD size = sizeof(text) - sizeof(WCHAR);
    // The section text holds %s, which the reader fills from the devmode under kMakerKey; a value
    // that cannot be read comes back as "<missing>" so an absent value and an empty one differ.
    return ReadSettingString(Dm(), kMakerKey, section, value, text, &size) ? text : u"<missing>";
  }
  // The two sections are read apart, which lets the PDF/A test show that each sheet leaves the
  // other's values alone.
  std::u16string Pdf(const char16_t* value) { return Raw(u"%s\\Pdf Settings", value); }
  std::u16string PdfA(const char16_t* value) { return Raw(u"%s\\PdfA Settings", value); }
  // An absent option comes back as -1, so the tests compare with -1 only to mean that nothing was
  // stored.
  int SaveAsInt(int number) {
    int value = -1;
    return REG_GetSaveAsDefaultInt(Dm(), number, &value) ? value : -1;
  }
  // Same buffer rule as Raw: one WCHAR is kept for the terminator, and "<missing>" marks an option
  // that is not stored.
  std::u16string SaveAsText(int number) {
    WCHAR text[600] = {};
    DWORD size = sizeof(text) - sizeof(WCHAR);
    return REG_GetSaveAsDefaultText(Dm(), number, text, &size) ? text : u"<missing>";
  }
  // Leaves the page with the script's answers to its message boxes; the record afterwards.
  std::vector<std::string> Leave(bool* stays, int boxes = 0) {
    // One IDOK is queued for each message box expected, before the notification, since the boxes
    // appear while PSN_KILLACTIVE is handled.
    Script script;
    for (int i = 0; i < boxes; ++i) script.Answer(IDOK);
    Drive(script);
    *stays = Notify(PSN_KILLACTIVE) != FALSE;
    return Record();
  }
  int MessageCount(const std::vector<std::string>& lines) {
    int n = 0;
    // rfind at position 0 only looks at the start, so this is a prefix test, and the bool adds as
    // 0 or 1: the lines {"messagebox …", "click 1"} count 1.
    for (const auto& l : lines) n += l.rfind("messagebox ", 0) == 0;
    return n;
  }
  // Finds the entry by its item data, not by its position: ChooseValue(kColour, 205) selects
  // whichever entry carries 205. A value that no entry carries adds a failure and selects nothing.
  void ChooseValue(int id, int value) {
    for (int i = 0; i < SendDlgItemMessageW(page_, id, CB_GETCOUNT, 0, 0); ++i)
      if (SendDlgItemMessageW(page_, id, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == value) return Choose(id, i);
    ADD_FAILURE() << "no entry " << value << " in " << id;
  }
  // CheckDlgButton alone sends no command to the page, so the command follows, as a real click
  // would deliver it.
  void Click(int id, bool checked) {
    CheckDlgButton(page_, id, checked ? BST_CHECKED : BST_UNCHECKED);
    Command(id);
  }
  // The id is turned into a string so it compares directly with std::to_string of the expected
  // control id.
  std::string Focused() { return std::to_string(GetDlgCtrlID(GetFocus())); }

  // Kept as a member so it stays alive for as long as the page it was handed to is open.
  PdfPageRecord pageRecord_{};
};

// Printer mode: OK writes what the opened pages show under "Pdf Settings"; the pages never
// opened write nothing, and neither the Save As options nor "PdfA Settings" change.
TEST_F(PdfSheetTest, PrinterModeWritesTheOpenedPagesOnly) {
  // The Open page is never opened in this run, so this value must still read 150 afterwards.
  REG_SetPdfOpenZoom(Dm(), 150);
  // Only the Description and Advanced tabs are visited, so only their values are expected under
  // "Pdf Settings" below.
  Drive(Script()
            .Expect(u"PDF Settings")
            .Type(kTitle, u"Quarterly report")
            .Choose(IDD_PROPSHEET_TAB, u"Advanced")
            .Check(kResample)
            .Check(1250)
            .Click(IDOK));
  // FALSE selects printer mode; the call returns TRUE when the sheet ends with OK.
  EXPECT_TRUE(ShowPdfSettingsSheet(resources_, owner_, Dm(), printer_, FALSE, 36));
  const auto record = winlayer::ui::TakeRecord();
  // Checking failed makes sure every scripted step ran before the stored values are trusted.
  EXPECT_FALSE(record.failed);
  EXPECT_EQ(Pdf(u"Document Title"), u"Quarterly report");
  // Keywords are stored empty rather than missing: the opened page writes its untouched fields
  // too.
  EXPECT_EQ(Pdf(u"Document Keywords"), u"");
  EXPECT_EQ(Pdf(u"Resampling Method"), u"1");
  // No rate was typed; 100 is the value the Advanced page showed, and it is written because
  // resampling was checked on.
  EXPECT_EQ(Pdf(u"Resampling Rate"), u"100");
  EXPECT_EQ(Pdf(u"Linearized"), u"1");
  EXPECT_EQ(Pdf(u"URL Parsing"), u"0");
  // Values of the Security, Compression, Fonts and Open pages stay absent because those pages were
  // never created.
  for (const char16_t* untouched : {u"Document Encryption", u"Document User Password", u"JPEG Quality",
                                    u"Embed all fonts", u"Open Page Layout"})
    EXPECT_EQ(Pdf(untouched), u"<missing>") << Narrow(untouched);
  EXPECT_EQ(Pdf(u"Open Zoom"), u"150");
  EXPECT_EQ(Raw(u"%s\\Pdf Settings\\Force Embed Fonts", u"Font count"), u"<missing>");
  EXPECT_EQ(PdfA(u"Document Title"), u"<missing>");
  // Printer mode leaves the Save As options alone; -1 from SaveAsInt means the option is absent.
  EXPECT_EQ(SaveAsText(2), u"<missing>");
  EXPECT_EQ(SaveAsInt(60), -1);

  // Cancel writes nothing.
  Drive(Script().Expect(u"PDF Settings").Type(kTitle, u" again").Click(IDCANCEL));
  // Cancel makes the call return FALSE, and the title typed this time is not stored.
  EXPECT_FALSE(ShowPdfSettingsSheet(resources_, owner_, Dm(), printer_, FALSE, 36));
  EXPECT_EQ(Pdf(u"Document Title"), u"Quarterly report");
  // Without an owner or a record nothing is shown.
  EXPECT_FALSE(ShowPdfSettingsSheet(resources_, nullptr, Dm(), printer_, FALSE, 36));
  // Without a devmode the PDF/A sheet returns FALSE as well.
  EXPECT_FALSE(ShowPdfASettingsSheet(resources_, owner_, nullptr, printer_, FALSE));
}

// Per job: the pages show the printer's values where no option is stored, and OK stores every
// value only as a Save As option; the passwords go through the store's encoding.
TEST_F(PdfSheetTest, PerJobLandsOnlyInTheSaveAsOptions) {
  // These printer values exist before the per-job sheet opens; with no option stored, the pages
  // show them and OK copies them into the options.
  REG_SetPdfDocumentTitle(Dm(), u"Printer title");
  REG_SetPdfDocumentSecurityFlag(Dm(), 5);
  Drive(Script()
            .Expect(u"PDF Settings")
            .Choose(IDD_PROPSHEET_TAB, u"Security")
            .Check(kGivenPasswords)
            .Type(kUser, u"reader")
            .Type(kUserConfirm, u"reader")
            .Type(kOwner, u"Owner&Co")
            .Type(kOwnerConfirm, u"Owner&Co")
            .Click(IDOK));
  // TRUE selects per-job mode.
  EXPECT_TRUE(ShowPdfSettingsSheet(resources_, owner_, Dm(), printer_, TRUE, 36));
  EXPECT_FALSE(winlayer::ui::TakeRecord().failed);
  EXPECT_EQ(SaveAsText(2), u"Printer title");
  EXPECT_EQ(SaveAsInt(14), 4);  // the level shown while encryption was off
  EXPECT_EQ(SaveAsInt(107), 0);
  // The 5 read back is the printer's security flag set above, carried into the options as the page
  // showed it.
  EXPECT_EQ(SaveAsInt(15), 5);
  EXPECT_EQ(SaveAsText(6), u"reader");
  EXPECT_EQ(SaveAsText(7), u"Owner&Co");
  // The registry holds neither password as typed.
  const std::u16string section = u"%s\\Save As Option Settings\\Default Settings";
  // Each stored form is searched for both typed words, so neither password shows as typed in
  // either value.
  for (const char16_t* name : {u"PDF: Security - User Password", u"PDF: Security - Owner Password"}) {
    const std::u16string stored = Raw(section.c_str(), name);
    EXPECT_NE(stored, u"<missing>");
    EXPECT_EQ(stored.find(u"reader"), std::u16string::npos);
    EXPECT_EQ(stored.find(u"Owner"), std::u16string::npos);
  }
  // Per job, nothing is written to the printer's security values; the printer's title and flag
  // keep what was set before.
  for (const char16_t* printerValue : {u"Document Encryption", u"Document User Password",
                                       u"Document Owner Password", u"Prompt User for Password"})
    EXPECT_EQ(Pdf(printerValue), u"<missing>") << Narrow(printerValue);
  EXPECT_EQ(Pdf(u"Document Title"), u"Printer title");
  EXPECT_EQ(Pdf(u"Document Security Flag"), u"5");

  // A stored option wins over the printer's value.
  REG_SetPdfDocumentTitle(Dm(), u"Changed printer title");
  OpenPdfPage(u"PDF_SETTINGS_DESCRIPTION", PdfDescriptionDlgProc, true);
  EXPECT_EQ(ItemText(page_, kTitle), u"Printer title");
  // The stored passwords come back as typed.
  DestroyWindow(page_);
  OpenPdfPage(u"PDF_SETTINGS_SECURITY", PdfSecurityDlgProc, true);
  // The option's encoded form decodes back to the typed text, ampersand included.
  EXPECT_EQ(ItemText(page_, kOwner), u"Owner&Co");
  EXPECT_EQ(IsDlgButtonChecked(page_, kGivenPasswords), BST_CHECKED);
}

TEST_F(PdfSheetTest, PrinterModePasswordsAreStoredScrambled) {
  // A stored encryption of 2 both checks the given-passwords button and selects index 1 of the
  // level list.
  REG_SetPdfDocumentEncryption(Dm(), 2);
  OpenPdfPage(u"PDF_SETTINGS_SECURITY", PdfSecurityDlgProc);
  EXPECT_EQ(IsDlgButtonChecked(page_, kGivenPasswords), BST_CHECKED);
  EXPECT_EQ(SendDlgItemMessageW(page_, kLevel, CB_GETCURSEL, 0, 0), 1);
  SetDlgItemTextW(page_, kUser, u"secret");
  SetDlgItemTextW(page_, kUserConfirm, u"secret");
  // Printer mode: applying writes straight to "Pdf Settings".
  Notify(PSN_APPLY);
  const std::u16string stored = Pdf(u"Document User Password");
  EXPECT_NE(stored, u"secret");
  // The stored form keeps the length: six characters typed, six stored, but not the same
  // characters.
  EXPECT_EQ(stored.size(), 6u);
  WCHAR back[40] = {};
  DWORD size = sizeof(back);
  // The getter undoes the scrambling and returns the text that was typed.
  ASSERT_TRUE(REG_GetPdfDocumentUserPassword(Dm(), back, &size));
  EXPECT_EQ(std::u16string(back), u"secret");
  EXPECT_EQ(Pdf(u"Document Encryption"), u"2");
}

// The order of the checks when the security page is left, and what each refusal shows.
TEST_F(PdfSheetTest, SecurityChecksRunInOrder) {
  // Encryption is on, so the page opens with the password edits in use; each case then sets the
  // radios itself.
  REG_SetPdfDocumentEncryption(Dm(), 1);
  // 32 characters pass and 33 give message 846, so a password may hold at most 32 characters.
  const std::u16string long33(33, u'x'), long32(32, u'y');
  struct Case {
    const char* what;
    int radio;
    std::u16string user, userConfirm, owner, ownerConfirm;
    std::vector<UINT> messages;
    int focus;  // 0: the page may be left
  };
  // Mismatched user passwords are reported before the owner's; an empty pair passes when an owner
  // password is given; with both too long, two messages show and the focus lands on the owner
  // edit.
  const Case cases[] = {
      {"user passwords differ", kGivenPasswords, u"a", u"b", u"c", u"d", {184}, kUser},
      {"owner passwords differ", kGivenPasswords, u"a", u"a", u"c", u"d", {184}, kOwner},
      {"no password given", kGivenPasswords, u"", u"", u"", u"", {185}, kUser},
      {"asked at print time", kAskPasswords, u"", u"", u"", u"", {}, 0},
      {"only an owner password", kGivenPasswords, u"", u"", u"o", u"o", {}, 0},
      {"both too long", kGivenPasswords, long33, long33, long33, long33, {846, 846}, kOwner},
      {"user too long", kGivenPasswords, long33, long33, u"o", u"o", {846}, kUser},
      {"32 characters", kGivenPasswords, long32, long32, long32, long32, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpenPdfPage(u"PDF_SETTINGS_SECURITY", PdfSecurityDlgProc);
    // The radios are set without a command, so the controls are enabled here directly; a radio
    // click would also empty the edits and run the conflict checks.
    for (int id : {kNoEncryption, kAskPasswords, kGivenPasswords}) CheckDlgButton(page_, id, id == c.radio);
    EnablePdfSecurityControls(page_);
    SetDlgItemTextW(page_, kUser, c.user.c_str());
    SetDlgItemTextW(page_, kUserConfirm, c.userConfirm.c_str());
    SetDlgItemTextW(page_, kOwner, c.owner.c_str());
    SetDlgItemTextW(page_, kOwnerConfirm, c.ownerConfirm.c_str());
    bool stays = false;
    // One box is answered for each message the case expects.
    const auto lines = Leave(&stays, static_cast<int>(c.messages.size()));
    EXPECT_EQ(stays, c.focus != 0);
    EXPECT_EQ(MessageCount(lines), static_cast<int>(c.messages.size()));
    for (UINT id : c.messages) EXPECT_TRUE(ShowsMessage(lines, id)) << id;
    if (c.focus) {
      EXPECT_EQ(Focused(), std::to_string(c.focus));
    }
    // page_ is reset so the next case starts with no window.
    DestroyWindow(page_);
    page_ = nullptr;
  }
}

// A password where the sheet keeps it must come back as typed: per job the stored-password form
// carries only characters up to U+00FF, for the printer the PDF form cannot hold the character
// of its key. Such a password keeps the user on the page with a message, and nothing is kept.
TEST_F(PdfSheetTest, APasswordTheStoreRefusesKeepsTheUserOnThePage) {
  REG_SetPdfDocumentEncryption(Dm(), 1);
  // A one-character string made of the key's character; the printer's stored form cannot hold it.
  const std::u16string key(1, static_cast<char16_t>(GetPdfPasswordKey()));
  struct Case {
    const char* what;
    bool perJob;
    std::u16string user, owner;
    int focus;  // 0: the page may be left
  };
  // U+20AC lies above U+00FF, so the per-job form refuses it, while printer mode accepts it (focus
  // 0); printer mode refuses only the key character, in either password.
  const Case cases[] = {
      {"per job, the user password", true, u"p\u20ACss", u"owner", kUser},
      {"per job, the owner password", true, u"user", u"p\u20ACss", kOwner},
      {"printer, the user password", false, u"a" + key, u"owner", kUser},
      {"printer, the owner password", false, u"user", key, kOwner},
      {"printer, a character above U+00FF", false, u"p\u20ACss", u"owner", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpenPdfPage(u"PDF_SETTINGS_SECURITY", PdfSecurityDlgProc, c.perJob);
    // Only the given-passwords radio is checked, so both passwords are checked on leaving.
    for (int id : {kNoEncryption, kAskPasswords, kGivenPasswords}) CheckDlgButton(page_, id, id == kGivenPasswords);
    EnablePdfSecurityControls(page_);
    SetDlgItemTextW(page_, kUser, c.user.c_str());
    SetDlgItemTextW(page_, kUserConfirm, c.user.c_str());
    SetDlgItemTextW(page_, kOwner, c.owner.c_str());
    SetDlgItemTextW(page_, kOwnerConfirm, c.owner.c_str());
    bool stays = false;
    const auto lines = Leave(&stays, c.focus ? 1 : 0);
    EXPECT_EQ(stays, c.focus != 0);
    // Message 2001 shows exactly when the password is refused.
    EXPECT_EQ(ShowsMessage(lines, 2001), c.focus != 0);
    if (c.focus) {
      EXPECT_EQ(Focused(), std::to_string(c.focus));
    }
    DestroyWindow(page_);
    page_ = nullptr;
  }
}

TEST_F(PdfSheetTest, SecurityEnablingFollowsTheChoice) {
  OpenPdfPage(u"PDF_SETTINGS_SECURITY", PdfSecurityDlgProc);
  // Off at first: the level shows its fourth entry, and nothing else can be used.
  EXPECT_EQ(IsDlgButtonChecked(page_, kNoEncryption), BST_CHECKED);
  // Index 3 is selected while encryption is off.
  EXPECT_EQ(SendDlgItemMessageW(page_, kLevel, CB_GETCURSEL, 0, 0), 3);
  struct Case {
    int radio;
    bool level, passwords;
  };
  // The cases run on one page in this order, so each click moves from the previous case's choice.
  for (const Case& c : {Case{kGivenPasswords, true, true}, Case{kAskPasswords, true, false},
                        Case{kNoEncryption, false, false}}) {
    // Text is typed before each click, so whether the click empties the edit shows.
    SetDlgItemTextW(page_, kUser, u"typed");
    Click(c.radio, true);
    // Either encrypting radio reads as 4 and no encryption as 0.
    EXPECT_EQ(GetSelectedPdfEncryption(page_), c.level ? 4 : 0);
    EXPECT_EQ(Enabled(kLevel), c.level) << c.radio;
    // The first id group follows the level list; the second follows the password choice only.
    for (int id : {1215, 1216, 1217, 1218}) EXPECT_EQ(Enabled(id), c.level) << c.radio << " " << id;
    for (int id : {1191, 1192, 1193, 1194, 1196, 1197, 1198, 1199}) EXPECT_EQ(Enabled(id), c.passwords) << c.radio << " " << id;
    // Choosing to ask, or no encryption, empties the password edits.
    EXPECT_EQ(ItemText(page_, kUser), c.radio == kGivenPasswords ? u"typed" : u"");
  }
}

// Encryption cannot go with a cover page, nor with merging into existing files without the
// merge window: the choice falls back to none.
TEST_F(PdfSheetTest, EncryptionConflictsFallBackToNone) {
  struct Case {
    bool coverPage;
    DWORD existingFiles;
    UINT message;
  };
  // Cover page on gives message 860, existing-files mode 0 gives 852, and with neither the choice
  // stays.
  for (const Case& c : {Case{true, 1, 860}, Case{false, 0, 852}, Case{false, 1, 0}}) {
    // Both values are set in every case, so one case's setting does not carry into the next.
    REG_SetCoverPageEnableCoverPage(Dm(), c.coverPage ? 1 : 0);
    DEVMODE_SetExistingFilesMode(Dm(), c.existingFiles);
    OpenPdfPage(u"PDF_SETTINGS_SECURITY", PdfSecurityDlgProc);
    // An answer is scripted only when a message box is expected.
    const auto lines = Press(kAskPasswords, c.message ? Script().Answer(IDOK) : Script());
    if (c.message) {
      EXPECT_TRUE(ShowsMessage(lines, c.message)) << c.message;
    }
    EXPECT_EQ(MessageCount(lines), c.message ? 1 : 0);
    // The choice falls back to 0 exactly when a message was shown.
    EXPECT_EQ(GetSelectedPdfEncryption(page_) == 0, c.message != 0) << c.message;
    DestroyWindow(page_);
    page_ = nullptr;
  }
}

// Switching encryption off on OK empties both passwords and keeps the other security values.
TEST_F(PdfSheetTest, EncryptionOffEmptiesThePasswordsOnly) {
  // Encryption 3 opens the page on the ask-at-print-time radio; the other security values are
  // stored first so their survival shows.
  REG_SetPdfDocumentEncryption(Dm(), 3);
  REG_SetPdfPromptUserForPassword(Dm(), 1);
  REG_SetPdfDocumentSecurityFlag(Dm(), 9);
  REG_SetPdfDocumentUserPassword(Dm(), u"old");
  OpenPdfPage(u"PDF_SETTINGS_SECURITY", PdfSecurityDlgProc);
  EXPECT_EQ(IsDlgButtonChecked(page_, kAskPasswords), BST_CHECKED);
  // Choosing no encryption also empties the password edits, as the enabling test shows.
  Click(kNoEncryption, true);
  Notify(PSN_APPLY);
  EXPECT_EQ(Pdf(u"Document Encryption"), u"0");
  EXPECT_EQ(Pdf(u"Document User Password"), u"");
  EXPECT_EQ(Pdf(u"Document Owner Password"), u"");
  EXPECT_EQ(Pdf(u"Prompt User for Password"), u"1");
  EXPECT_EQ(Pdf(u"Document Security Flag"), u"9");
}

// The number edits' checks when the page is left: each text and the message it gives.
TEST_F(PdfSheetTest, NumberEditsAreCheckedWhenThePageIsLeft) {
  struct Case {
    LPCWSTR page;
    DLGPROC procedure;
    int edit;
    const char16_t* text;
    UINT message;  // 0: accepted
  };
  // Each edit has an empty case and two out-of-range cases with their own messages: quality 1–100,
  // page 1–999999, zoom 1–6400, PDF rate 1–200; the PDF/A pages share the zoom bound.
  const Case cases[] = {
      {u"PDF_SETTINGS_COMPRESSION", PdfCompressionDlgProc, kQuality, u"", 192},
      {u"PDF_SETTINGS_COMPRESSION", PdfCompressionDlgProc, kQuality, u"0", 183},
      {u"PDF_SETTINGS_COMPRESSION", PdfCompressionDlgProc, kQuality, u"101", 183},
      {u"PDF_SETTINGS_COMPRESSION", PdfCompressionDlgProc, kQuality, u"1", 0},
      {u"PDF_SETTINGS_COMPRESSION", PdfCompressionDlgProc, kQuality, u"100", 0},
      {u"PDF_SETTINGS_OPEN", PdfOpenDlgProc, kAtPage, u"", 338},
      {u"PDF_SETTINGS_OPEN", PdfOpenDlgProc, kAtPage, u"0", 339},
      {u"PDF_SETTINGS_OPEN", PdfOpenDlgProc, kAtPage, u"1000000", 339},
      {u"PDF_SETTINGS_OPEN", PdfOpenDlgProc, kAtPage, u"999999", 0},
      {u"PDF_SETTINGS_OPEN", PdfOpenDlgProc, kZoom, u"", 336},
      {u"PDF_SETTINGS_OPEN", PdfOpenDlgProc, kZoom, u"0", 337},
      {u"PDF_SETTINGS_OPEN", PdfOpenDlgProc, kZoom, u"6401", 337},
      {u"PDF_SETTINGS_OPEN", PdfOpenDlgProc, kZoom, u"6400", 0},
      {u"PDFA_SETTINGS_OPEN", PdfaOpenDlgProc, kZoom, u"6401", 337},
      {u"PDF_SETTINGS_ADVANCED", PdfAdvancedDlgProc, kRate, u"", 382},
      {u"PDF_SETTINGS_ADVANCED", PdfAdvancedDlgProc, kRate, u"0", 383},
      {u"PDF_SETTINGS_ADVANCED", PdfAdvancedDlgProc, kRate, u"201", 383},
      {u"PDF_SETTINGS_ADVANCED", PdfAdvancedDlgProc, kRate, u"200", 0},
      {u"PDFA_SETTINGS_ADVANCED", PdfaAdvancedDlgProc, kRate, u"1", 0},
  };
  // The edits are checked only while in use: JPEG colour compression, the zoom magnification,
  // resampling on.
  REG_SetPdfColorImageCompression(Dm(), 207);
  REG_SetPdfOpenMagnification(Dm(), 4);
  // The PDF/A pages read "PdfA Settings", so they need their own magnification and resampling
  // values to put their edits in use.
  REG_SetPdfaOpenMagnification(Dm(), 4);
  REG_SetPdfResamplingMethod(Dm(), 2);
  REG_SetPdfaResamplingMethod(Dm(), 1);
  for (const Case& c : cases) {
    // The trace names page, edit and text, e.g. PDF_SETTINGS_OPEN 1311 "6401".
    SCOPED_TRACE(Narrow(c.page) + " " + std::to_string(c.edit) + " \"" + Narrow(c.text) + "\"");
    OpenPdfPage(c.page, c.procedure);
    // Makes sure the settings above put the edit in use; an edit out of use is not checked at all,
    // as the next test shows.
    ASSERT_TRUE(Enabled(c.edit));
    SetDlgItemTextW(page_, c.edit, c.text);
    bool stays = false;
    const auto lines = Leave(&stays, c.message ? 1 : 0);
    EXPECT_EQ(stays, c.message != 0);
    EXPECT_EQ(MessageCount(lines), c.message ? 1 : 0);
    if (c.message) {
      EXPECT_TRUE(ShowsMessage(lines, c.message));
      // Each refusal box carries the title "Input Error".
      EXPECT_NE(lines.end(), std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
                  return l.find("\"Input Error\"") != std::string::npos;
                }));
      // The focus goes back to the edit that failed its check.
      EXPECT_EQ(Focused(), std::to_string(c.edit));
    }
    DestroyWindow(page_);
    page_ = nullptr;
  }
}

// Edits out of use are neither checked nor, for the rate and quality, written.
TEST_F(PdfSheetTest, EditsOutOfUseAreNotChecked) {
  OpenPdfPage(u"PDF_SETTINGS_COMPRESSION", PdfCompressionDlgProc);
  // Entry 205 puts the quality edit out of use, so its empty text passes.
  ChooseValue(kColour, 205);
  EXPECT_FALSE(Enabled(kQuality));
  SetDlgItemTextW(page_, kQuality, u"");
  bool stays = true;
  EXPECT_EQ(MessageCount(Leave(&stays)), 0);
  EXPECT_FALSE(stays);
  Notify(PSN_APPLY);
  EXPECT_EQ(Pdf(u"Color Image Compression"), u"205");
  // The quality is not written while its edit is out of use.
  EXPECT_EQ(Pdf(u"JPEG Quality"), u"<missing>");
  ChooseValue(kColour, 207);
  EXPECT_TRUE(Enabled(kQuality));
  DestroyWindow(page_);

  // Resampling is off by default here (method 0), so the rate edit and 1307 are disabled.
  OpenPdfPage(u"PDF_SETTINGS_ADVANCED", PdfAdvancedDlgProc);
  EXPECT_FALSE(Enabled(kRate));
  EXPECT_FALSE(Enabled(1307));
  SetDlgItemTextW(page_, kRate, u"0");
  EXPECT_EQ(MessageCount(Leave(&stays)), 0);
  Notify(PSN_APPLY);
  // Method 0 is written, but the rate of 0 is neither checked nor stored.
  EXPECT_EQ(Pdf(u"Resampling Method"), u"0");
  EXPECT_EQ(Pdf(u"Resampling Rate"), u"<missing>");
  Click(kResample, true);
  EXPECT_TRUE(Enabled(kRate));
  DestroyWindow(page_);

  // The zoom is out of use but still written with the page number.
  OpenPdfPage(u"PDF_SETTINGS_OPEN", PdfOpenDlgProc);
  // With magnification 0 the zoom edit is out of use, yet 9999, above the 6400 bound, is stored
  // without a check.
  EXPECT_FALSE(Enabled(kZoom));
  SetDlgItemTextW(page_, kZoom, u"9999");
  SetDlgItemTextW(page_, kAtPage, u"12");
  EXPECT_EQ(MessageCount(Leave(&stays)), 0);
  Notify(PSN_APPLY);
  EXPECT_EQ(Pdf(u"Open Zoom"), u"9999");
  EXPECT_EQ(Pdf(u"Open At Page"), u"12");
  EXPECT_EQ(Pdf(u"Open Magnification"), u"0");
  ChooseValue(kMagnification, 4);
  EXPECT_TRUE(Enabled(kZoom));
}

// The PDF/A sheet edits "PdfA Settings" alone, with lists that lack the automatic entries.
TEST_F(PdfSheetTest, PdfASettingsAreIndependent) {
  // 104 is a compression value the PDF/A list lacks; the PDF zoom of 300 must survive the PDF/A
  // sheet.
  REG_SetPdfaStreamCompression(Dm(), 104);
  REG_SetPdfOpenZoom(Dm(), 300);
  // The magnification entry is chosen by its text, the string of message 335.
  Drive(Script()
            .Expect(u"PDF/A Settings")
            .Choose(IDD_PROPSHEET_TAB, u"Open")
            .Choose(kMagnification, Wide(Message(335)))
            .Click(IDOK));
  EXPECT_TRUE(ShowPdfASettingsSheet(resources_, owner_, Dm(), printer_, FALSE));
  EXPECT_FALSE(winlayer::ui::TakeRecord().failed);
  EXPECT_EQ(PdfA(u"Open Magnification"), u"4");
  // 100 is the zoom the PDF/A Open page showed, and it is written beside the magnification.
  EXPECT_EQ(PdfA(u"Open Zoom"), u"100");
  EXPECT_EQ(Pdf(u"Open Zoom"), u"300");
  EXPECT_EQ(Pdf(u"Open Magnification"), u"<missing>");

  OpenPdfPage(u"PDFA_SETTINGS_COMPRESSION", PdfaCompressionDlgProc);
  // No entry is selected because none carries 104; the PDF/A list holds only two entries.
  EXPECT_EQ(SendDlgItemMessageW(page_, 1203, CB_GETCURSEL, 0, 0), CB_ERR);  // 104 is no PDF/A entry
  EXPECT_EQ(SendDlgItemMessageW(page_, 1203, CB_GETCOUNT, 0, 0), 2);
  DestroyWindow(page_);
  OpenPdfPage(u"PDFA_SETTINGS_ADVANCED", PdfaAdvancedDlgProc);
  Click(kResample, true);
  Notify(PSN_APPLY);
  EXPECT_EQ(PdfA(u"Resampling Method"), u"1");
  // The PDF/A Advanced page stores no linearization value.
  EXPECT_EQ(PdfA(u"Linearized"), u"<missing>");
  EXPECT_EQ(Pdf(u"Resampling Method"), u"<missing>");
}

// The lists show their entries in order with their values.
TEST_F(PdfSheetTest, ChoiceListsHoldTheirEntries) {
  // Each case pairs a sheet kind and page with its template and procedure, so PdfPageLists gives
  // the lists that page must hold.
  struct PageCase {
    PdfSheetKind kind;
    PdfListPage page;
    LPCWSTR name;
    DLGPROC procedure;
  };
  for (const PageCase& p : {PageCase{PdfSheetKind::Pdf, PdfListPage::Compression, u"PDF_SETTINGS_COMPRESSION", PdfCompressionDlgProc},
                            PageCase{PdfSheetKind::PdfA, PdfListPage::Compression, u"PDFA_SETTINGS_COMPRESSION", PdfaCompressionDlgProc},
                            PageCase{PdfSheetKind::Pdf, PdfListPage::Open, u"PDF_SETTINGS_OPEN", PdfOpenDlgProc},
                            PageCase{PdfSheetKind::Pdf, PdfListPage::Security, u"PDF_SETTINGS_SECURITY", PdfSecurityDlgProc},
                            PageCase{PdfSheetKind::Pdf, PdfListPage::Advanced, u"PDF_SETTINGS_ADVANCED", PdfAdvancedDlgProc}}) {
    OpenPdfPage(p.name, p.procedure);
    for (const PdfChoiceList& list : PdfPageLists(p.kind, p.page)) {
      // The count is asserted first, so the loop never reads past the entries the list holds.
      ASSERT_EQ(SendDlgItemMessageW(page_, list.control, CB_GETCOUNT, 0, 0), list.count) << Narrow(p.name);
      for (int i = 0; i < list.count; ++i) {
        WCHAR text[80] = {};
        SendDlgItemMessageW(page_, list.control, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        // The text is compared with the string of the entry's message id, and the item data with
        // the entry's value.
        EXPECT_EQ(Narrow(text), Message(list.entries[i].textId));
        EXPECT_EQ(SendDlgItemMessageW(page_, list.control, CB_GETITEMDATA, static_cast<WPARAM>(i), 0), list.entries[i].value);
      }
    }
    DestroyWindow(page_);
    page_ = nullptr;
  }
}

TEST_F(PdfSheetTest, APageThatCannotBeMadeIsReported) {
  // A resource library without the sheet's templates.
  HMODULE other = LoadLibraryExW(u"Drvui.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(other, nullptr);
  // One box is expected, answered with IDOK.
  Drive(Script().Answer(IDOK));
  EXPECT_FALSE(ShowPdfASettingsSheet(other, owner_, Dm(), printer_, FALSE));
  const auto lines = Record();
  EXPECT_EQ(MessageCount(lines), 1);
  // The message title reads "PDF Settings" even though the PDF/A sheet was asked for.
  EXPECT_NE(std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("\"PDF Settings\"") != std::string::npos; }),
            lines.end());
  FreeLibrary(other);
}

TEST_F(PdfSheetTest, PicturesOfThePages) {
  // These values put encryption, JPEG quality and resampling in use, so the pictures show those
  // controls enabled.
  REG_SetPdfDocumentEncryption(Dm(), 2);
  REG_SetPdfColorImageCompression(Dm(), 207);
  REG_SetPdfResamplingMethod(Dm(), 1);
  const struct {
    LPCWSTR name;
    DLGPROC procedure;
    const char* file;
  } pages[] = {
      {u"PDF_SETTINGS_DESCRIPTION", PdfDescriptionDlgProc, "pdf_description.png"},
      {u"PDF_SETTINGS_SECURITY", PdfSecurityDlgProc, "pdf_security.png"},
      {u"PDF_SETTINGS_COMPRESSION", PdfCompressionDlgProc, "pdf_compression.png"},
      {u"PDF_SETTINGS_OPEN", PdfOpenDlgProc, "pdf_open.png"},
      {u"PDF_SETTINGS_ADVANCED", PdfAdvancedDlgProc, "pdf_advanced.png"},
      {u"PDFA_SETTINGS_DESCRIPTION", PdfaDescriptionDlgProc, "pdfa_description.png"},
      {u"PDFA_SETTINGS_COMPRESSION", PdfaCompressionDlgProc, "pdfa_compression.png"},
      {u"PDFA_SETTINGS_OPEN", PdfaOpenDlgProc, "pdfa_open.png"},
      {u"PDFA_SETTINGS_ADVANCED", PdfaAdvancedDlgProc, "pdfa_advanced.png"},
  };
  for (const auto& p : pages) {
    OpenPdfPage(p.name, p.procedure);
    SavePicture(p.file);
    // Reading the PNG back with a nonzero width shows that a picture file was actually written.
    EXPECT_GT(ReadPng(PicturePath(p.file)).width, 0) << p.file;
    DestroyWindow(page_);
    page_ = nullptr;
  }
}

}  // namespace
}  // namespace printdlgs_test
