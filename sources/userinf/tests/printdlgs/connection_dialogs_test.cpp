// The e-mail, SMTP and SharePoint dialogs and the FTP connection dialogs: what OK stores for the
// printer and per job, the checks and their messages, the SMTP test send through the real e-mail
// sender to a real SMTP server, and the FTP test through the real FTP sending program.
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <drvui/connection_dialogs.h>
#include <settings/passwords.h>
#include <settings/registry_settings.h>
#include <settings/saveas_options.h>
#include <settings/upload_settings.h>
#include <win/commctrl.h>

#include "fixture.h"
#include "loopback_server.h"
#include "sheet/ftp_connections.h"

namespace printdlgs_test {
namespace {

using winlayer::ui::Script;

// Credentials for the loopback servers. The SMTP password holds a double quote and a backslash,
// both characters that need escaping inside quoted text.
constexpr const char* kSmtpUser = "qvuser";
constexpr const char* kSmtpPassword = "S3cret-\"pw\\";
constexpr const char16_t* kFtpPassword = u"S3cret-pw";

// Returns the whole file as raw bytes, or an empty string if the file cannot be opened.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Waits for a file another process writes; false when it has not come after a minute.
bool WaitForFile(const std::string& path, const std::string& holding = "") {
  // 600 tries 100 ms apart make one minute. With an empty holding string, find returns 0, so the
  // file only needs to exist.
  for (int i = 0; i < 600; ++i) {
    if (std::filesystem::exists(path) && ReadFile(path).find(holding) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// Binds to port 0 on loopback, reads back the port the system chose, and closes the socket. The
// result is a port that nothing in this test listens on.
int ClosedPort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  bind(s, reinterpret_cast<sockaddr*>(&address), size);
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
  close(s);
  return ntohs(address.sin_port);
}

// The getter gets a 2048-character buffer. Its size is passed in bytes, one WCHAR short, so the
// zeroed last slot keeps the text terminated. A getter that fails gives "<missing>".
std::u16string Get(BOOL (*getter)(const QuorvaneDEVMODE*, LPWSTR, DWORD*), const QuorvaneDEVMODE* dm) {
  WCHAR buffer[2048] = {};
  DWORD size = sizeof(buffer) - sizeof(WCHAR);
  return getter(dm, buffer, &size) ? std::u16string(buffer) : u"<missing>";
}

class ConnectionDialogs : public DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    // A hidden popup that owns every dialog the tests open.
    owner_ = CreateWindowExW(0, u"Static", u"Owner", WS_POPUP, 0, 0, 800, 600, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(owner_, nullptr);
  }
  void TearDown() override {
    // SmtpTest sets these variables for its child processes. They are cleared here so that no
    // later test inherits the sender's script or record file.
    unsetenv(winlayer::ui::kScriptVariable);
    unsetenv(winlayer::ui::kRecordVariable);
    if (owner_) DestroyWindow(owner_);
    DialogFixture::TearDown();
  }
  // Runs the dialogs under the script; the record, checked for a script that was followed.
  std::vector<std::string> Run(Script script, const std::function<void()>& show) {
    // show opens the dialogs that the script drives. The test fails unless the record reports no
    // failure and every scripted step was used. The joined lines are only the failure text.
    winlayer::ui::Run(std::move(script));
    show();
    const size_t left = winlayer::ui::StepsLeft();
    winlayer::ui::Stop();
    const winlayer::ui::Record record = winlayer::ui::TakeRecord();
    std::string all;
    for (const auto& l : record.lines) all += l + "\n";
    EXPECT_FALSE(record.failed) << all;
    EXPECT_EQ(left, 0u) << all;
    return record.lines;
  }
  static bool Has(const std::vector<std::string>& lines, const std::string& part) {
    for (const auto& l : lines)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  // The raw text of a value under the printer's key.
  std::u16string Raw(const char16_t* section, const char16_t* value) const {
    WCHAR buffer[512] = {};
    DWORD size = sizeof(buffer) - sizeof(WCHAR);
    // Reads the stored text without decoding, so a test can check that a password is not kept as
    // typed.
    if (!ReadSettingString(record_.get(), kMakerKey, section, value, buffer, &size)) return u"<missing>";
    return buffer;
  }

  HWND owner_ = nullptr;
};

// ---- Addresses ----

TEST(EmailAddresses, NeedAnAtAndADotAndNoEmptyPart) {
  struct Case {
    const char16_t* text;
    bool address;
    bool list;
  } cases[] = {
      {u"me@example.org", true, true},     {u"a.b@c", true, true},        {u"me@example", false, false},
      {u"me.example.org", false, false},   {u"", false, false},           {u"a@b.c;d@e.f", true, true},
      {u"a@b.c;", true, false},            {u";a@b.c", true, false},      {u"a@b.c;;d@e.f", true, false},
      {u"a@b.c;nobody", true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsValidEmailAddress(c.text) != FALSE, c.address) << Narrow(c.text);
    EXPECT_EQ(IsValidEmailAddressList(c.text) != FALSE, c.list) << Narrow(c.text);
  }
  EXPECT_FALSE(IsValidEmailAddress(nullptr));
  EXPECT_FALSE(IsValidEmailAddressList(nullptr));
}

// ---- E-mail and SMTP ----

TEST_F(ConnectionDialogs, EmailOkWithMissingSmtpDataOpensTheSmtpDialogThenStoresForThePrinter) {
  QuorvaneDEVMODE* dm = record_.get();
  REG_SetEmailSenderClient(dm, 0);
  REG_SetEmailTo(dm, u"old@example.org");
  const std::u16string password = winlayer::FromUtf8(kSmtpPassword);
  // First run: OK with no SMTP server answers the message and opens the SMTP dialog. After its OK,
  // the e-mail dialog refuses the Cc list because of "nobody", and Cancel ends the run.
  const auto lines = Run(Script()
                             .Expect(u"EMAILSETTINGS_DIALOG")
                             .Check(1268)
                             .Check(1309)
                             .Type(1285, u"cc@example.org;nobody")
                             .Click(IDOK)
                             // The SMTP data come first: the server is missing.
                             .Answer(IDOK)
                             .Expect(u"IDD_SMTP_SETTINGS")
                             .Type(1270, u"smtp.example.org")
                             .Type(1271, u"70000")
                             .Type(1242, u"me@example.org")
                             .Type(1241, u"me")
                             .Type(1276, password)
                             .Type(1277, password)
                             .Check(1249)
                             .Click(IDOK)
                             // Then the recipient lists: the Cc list has a bad part.
                             .Click(IDOK)
                             .Answer(IDOK)
                             .Click(IDCANCEL),
                         [&] { ShowEmailSettingsDialog(resources_, owner_, nullptr, dm, FALSE); });
  EXPECT_TRUE(Has(lines, "\"Enter the SMTP server.\"")) << lines.size();
  EXPECT_TRUE(Has(lines, "\"An email address is not valid.\""));
  // Cancel stored nothing.
  EXPECT_FALSE(REG_GetEmailSenderClient(dm));
  EXPECT_EQ(Get(REG_GetEmailSmtpServer, dm), u"<missing>");
  EXPECT_FALSE(Has(lines, kSmtpPassword));

  // With a valid Cc stored, button 1675 opens the SMTP dialog directly, and OK in both dialogs
  // stores everything.
  REG_SetEmailCc(dm, u"cc@example.org");
  Run(Script()
          .Expect(u"EMAILSETTINGS_DIALOG")
          .Check(1268)
          .Click(1675)
          .Expect(u"IDD_SMTP_SETTINGS")
          .Type(1270, u"smtp.example.org")
          .Type(1271, u"70000")
          .Type(1242, u"me@example.org")
          .Type(1241, u"me")
          .Type(1276, password)
          .Type(1277, password)
          .Check(1249)
          .Click(IDOK)
          .Check(1309)
          .Click(IDOK),
      [&] { ShowEmailSettingsDialog(resources_, owner_, nullptr, dm, FALSE); });
  EXPECT_TRUE(REG_GetEmailSenderClient(dm));
  EXPECT_EQ(Get(REG_GetEmailSmtpServer, dm), u"smtp.example.org");
  // The typed port 70000 is stored as 65535, the highest port number.
  EXPECT_EQ(Get(REG_GetEmailSmtpPort, dm), u"65535");
  EXPECT_EQ(Get(REG_GetEmailSmtpSenderEmail, dm), u"me@example.org");
  EXPECT_EQ(Get(REG_GetEmailSmtpUserName, dm), u"me");
  EXPECT_EQ(Get(REG_GetEmailSmtpPassword, dm), password);
  // The stored password value does not contain the typed text, while the getter returns it
  // decoded.
  const std::u16string raw = Raw(u"%s\\Post Print Settings\\Email Settings", u"SMTP Password");
  EXPECT_EQ(raw.find(password), std::u16string::npos);
  EXPECT_TRUE(REG_GetEmailSmtpEnableSsl(dm));
  EXPECT_TRUE(REG_GetEmailAskForAddress(dm));
  EXPECT_FALSE(REG_GetEmailSendSilently(dm));
  EXPECT_EQ(Get(REG_GetEmailCc, dm), u"cc@example.org");
  // The To address was not typed in this run, so its old value stays.
  EXPECT_EQ(Get(REG_GetEmailTo, dm), u"old@example.org");
  // Nothing per job was written.
  EXPECT_EQ(DefaultText(16), u"<missing>");
}

TEST_F(ConnectionDialogs, EmailPerJobLandsInTheSaveAsDefaultsOnly) {
  QuorvaneDEVMODE* dm = record_.get();
  REG_SetEmailSmtpServer(dm, u"printer.example.org");
  REG_SetEmailSmtpPort(dm, u"25");
  REG_SetEmailSmtpSenderEmail(dm, u"printer@example.org");
  REG_SetEmailSmtpUserName(dm, u"printer");
  REG_SetEmailSmtpPassword(dm, u"printer-pw");
  REG_SetEmailSenderClient(dm, 1);
  REG_SetEmailSendSilently(dm, TRUE);
  REG_SetEmailSubject(dm, u"Printer subject");
  // Per job, the dialog writes only to the save-as defaults. Each value not typed there comes from
  // the printer's settings: server, port, subject and password.
  Run(Script()
          .Expect(u"EMAILSETTINGS_DIALOG")
          .Type(1283, u"to@example.org")
          .Check(1666)
          .Click(IDOK),
      [&] { ShowEmailSettingsDialog(resources_, owner_, nullptr, dm, TRUE); });
  // The job's values, read with the printer's behind them.
  EXPECT_EQ(DefaultText(30), u"1");
  EXPECT_EQ(DefaultText(16), u"printer.example.org");
  EXPECT_EQ(DefaultText(17), u"25");
  EXPECT_EQ(DefaultText(21), u"Yes");
  EXPECT_EQ(DefaultText(23), u"to@example.org");
  EXPECT_EQ(DefaultText(26), u"Printer subject");
  EXPECT_EQ(DefaultText(53), u"Yes");
  // The per-job password is kept as the hex text that EncodeHexText makes from the printer's
  // password.
  WCHAR hex[64] = {};
  ASSERT_TRUE(EncodeHexText(u"printer-pw", hex, 64));
  EXPECT_EQ(DefaultText(19), hex);
  // The printer's values stay.
  EXPECT_EQ(Get(REG_GetEmailSmtpServer, dm), u"printer.example.org");
  EXPECT_EQ(Get(REG_GetEmailSmtpPassword, dm), u"printer-pw");
  EXPECT_EQ(Get(REG_GetEmailSubject, dm), u"Printer subject");
  EXPECT_FALSE(REG_GetEmailContentBasedEmail(dm));
}

TEST_F(ConnectionDialogs, EmailRadiosAndContentSwitchesEnableTheirControls) {
  EmailSettingsRecord record{};
  record.resources = resources_;
  record.devmode = record_.get();
  HWND dialog = CreateDialogParamW(resources_, u"EMAILSETTINGS_DIALOG", owner_, EmailSettingsDlgProc,
                                   reinterpret_cast<LPARAM>(&record));
  ASSERT_NE(dialog, nullptr);
  // Checks a radio in group 1308-1312 and sends the BN_CLICKED the dialog would receive from a
  // user's click.
  const auto click = [&](int id) {
    CheckRadioButton(dialog, 1308, 1312, id);
    SendMessageW(dialog, WM_COMMAND, MAKELONG(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
  };
  const auto on = [&](int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; };
  click(1308);
  EXPECT_TRUE(on(1283));
  EXPECT_FALSE(on(1249));
  EXPECT_FALSE(on(1233));
  click(1309);
  EXPECT_TRUE(on(1283));
  EXPECT_TRUE(on(1249));
  click(1312);
  EXPECT_FALSE(on(1280));
  EXPECT_FALSE(on(1289));
  EXPECT_TRUE(on(1233));
  // The one-mail switch needs a content-based kind, and is cleared without one.
  EXPECT_FALSE(on(1668));
  // Control 1668 is enabled only while 1667 is checked. Unchecking 1667 also unchecks 1668.
  CheckDlgButton(dialog, 1667, BST_CHECKED);
  // The handler is reached with no control handle in lParam, so it goes by the control identifier
  // alone.
  SendMessageW(dialog, WM_COMMAND, MAKELONG(1667, BN_CLICKED), 0);
  EXPECT_TRUE(on(1668));
  CheckDlgButton(dialog, 1668, BST_CHECKED);
  CheckDlgButton(dialog, 1667, BST_UNCHECKED);
  SendMessageW(dialog, WM_COMMAND, MAKELONG(1667, BN_CLICKED), 0);
  EXPECT_FALSE(on(1668));
  EXPECT_EQ(IsDlgButtonChecked(dialog, 1668), static_cast<UINT>(BST_UNCHECKED));
  EXPECT_TRUE(winlayer::ui::SaveWindowAsPng(dialog, Wide(PicturePath("email_settings.png"))));
  DestroyWindow(dialog);

  // The same record also drives the SMTP dialog, opened here only for its picture.
  HWND smtp = CreateDialogParamW(resources_, u"IDD_SMTP_SETTINGS", owner_, SmtpSettingsDlgProc,
                                 reinterpret_cast<LPARAM>(&record));
  ASSERT_NE(smtp, nullptr);
  EXPECT_TRUE(winlayer::ui::SaveWindowAsPng(smtp, Wide(PicturePath("smtp_settings.png"))));
  DestroyWindow(smtp);
}

// The SMTP test through the real e-mail sender and a real SMTP server.
class SmtpTest : public ConnectionDialogs {
 protected:
  void SetUp() override {
    ConnectionDialogs::SetUp();
    // The loopback SMTP server writes each received mail into served_. The sender program writes
    // its message box lines to senderRecord_.
    served_ = Root() + "/mail";
    std::filesystem::create_directories(served_);
    senderRecord_ = Root() + "/sender.record";
    const std::string script = Root() + "/sender.script";
    // The sender runs as its own process. These overwriting setenv calls give it a script that
    // answers its message box with OK and a record file, both of which it reads from its
    // environment.
    std::ofstream(script) << "answer IDOK\n";
    // The sender's own message box is answered by its script and written to its record.
    setenv(winlayer::ui::kScriptVariable, script.c_str(), 1);
    setenv(winlayer::ui::kRecordVariable, senderRecord_.c_str(), 1);
    // The SMTP record is reset in each test, so one test's typed values never reach the next.
    record_smtp_ = {};
    record_smtp_.resources = resources_;
    record_smtp_.devmode = record_.get();
  }
  void UseSender(const std::u16string& program) {
    // The e-mail sending program named here is the one the SMTP dialog's Test button starts.
    ASSERT_TRUE(REG_SetPostPrintEmailSendingProgram32Bit(record_.get(), program.c_str()));
  }
  std::u16string Sender() const { return Wide(winlayer::testing::ProgramFolder() + "/QxSendEmail"); }
  // Fills the SMTP dialog, presses Test and then OK; the dialog's result.
  std::vector<std::string> TestThenOk(int port, const std::string& password, INT_PTR& result) {
    const std::u16string pw = winlayer::FromUtf8(password);
    return Run(Script()
                   .Expect(u"IDD_SMTP_SETTINGS")
                   .Type(1270, u"127.0.0.1")
                   .Type(1271, Wide(std::to_string(port)))
                   .Type(1242, u"me@example.org")
                   .Type(1241, Wide(kSmtpUser))
                   .Type(1276, pw)
                   .Type(1277, pw)
                   .Click(1262)
                   .Click(IDOK),
               [&] { result = ShowSmtpSettingsDialog(&record_smtp_, owner_); });
  }
  // No file under the state root holds the password in clear, in UTF-8 or UTF-16.
  void ExpectPasswordNowhere(const std::string& password) {
    const std::u16string wide = winlayer::FromUtf8(password);
    // The UTF-16 form is the password's char16_t units read as bytes in memory order, which is
    // what a file written from wide text holds.
    const std::string utf16(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
    // Every regular file under the state root is searched, the sender's record and the received
    // mail among them.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Root())) {
      if (!entry.is_regular_file()) continue;
      const std::string content = ReadFile(entry.path().string());
      EXPECT_EQ(content.find(password), std::string::npos) << entry.path();
      EXPECT_EQ(content.find(utf16), std::string::npos) << entry.path();
    }
  }

  std::string served_;
  std::string senderRecord_;
  EmailSettingsRecord record_smtp_;
};

TEST_F(SmtpTest, TheTestMailArrivesAndThePasswordIsShownNowhere) {
  // The server accepts only kSmtpUser with kSmtpPassword and saves each mail as a numbered .eml
  // file with a matching .env envelope.
  loopback::Server smtp({"smtp", served_, kSmtpUser, kSmtpPassword});
  ASSERT_NE(smtp.port(), 0);
  UseSender(Sender());
  INT_PTR result = 0;
  const auto lines = TestThenOk(smtp.port(), kSmtpPassword, result);
  EXPECT_EQ(result, IDOK);
  ASSERT_TRUE(WaitForFile(served_ + "/1.eml")) << ReadFile(senderRecord_);
  const std::string mail = ReadFile(served_ + "/1.eml");
  EXPECT_NE(mail.find("Subject: Test e-mail"), std::string::npos) << mail;
  // The test mail goes to the sender address typed in 1242.
  EXPECT_NE(ReadFile(served_ + "/1.env").find("to me@example.org"), std::string::npos);
  // The sender writes its result line after the mail has arrived, so that line is waited for
  // separately.
  ASSERT_TRUE(WaitForFile(senderRecord_, "was sent"));
  // The button came back with its text, and OK took the tested values.
  EXPECT_EQ(std::u16string(record_smtp_.smtpPassword), winlayer::FromUtf8(kSmtpPassword));
  EXPECT_EQ(std::u16string(record_smtp_.smtpPort), Wide(std::to_string(smtp.port())));
  for (const auto& l : lines) EXPECT_EQ(l.find(kSmtpPassword), std::string::npos) << l;
  ExpectPasswordNowhere(kSmtpPassword);
}

TEST_F(SmtpTest, ARefusedLoginShowsItsMessageAndTheDialogComesBack) {
  loopback::Server smtp({"smtp", served_, kSmtpUser, kSmtpPassword});
  ASSERT_NE(smtp.port(), 0);
  UseSender(Sender());
  INT_PTR result = 0;
  // With the wrong password the server refuses the login. The dialog still comes back and takes
  // OK, so the result is IDOK and no mail file is written.
  TestThenOk(smtp.port(), "wrong-pw", result);
  EXPECT_EQ(result, IDOK);
  // The sender may still be writing the rest of its line when the start of it is seen.
  ASSERT_TRUE(WaitForFile(senderRecord_, "(server reply 535)")) << ReadFile(senderRecord_);
  EXPECT_NE(ReadFile(senderRecord_).find("could not be sent"), std::string::npos) << ReadFile(senderRecord_);
  EXPECT_FALSE(std::filesystem::exists(served_ + "/1.eml"));
  ExpectPasswordNowhere("wrong-pw");
}

TEST_F(SmtpTest, ASenderThatEndsWithoutTheEventStillGivesTheDialogBack) {
  // A program that exits at once and never sets the event.
  UseSender(u"/bin/true");
  INT_PTR result = 0;
  TestThenOk(ClosedPort(), kSmtpPassword, result);
  EXPECT_EQ(result, IDOK);
}

TEST_F(SmtpTest, AnEventThatCannotBeMadeStartsNothingAndSaysSo) {
  loopback::Server smtp({"smtp", served_, kSmtpUser, kSmtpPassword});
  ASSERT_NE(smtp.port(), 0);
  UseSender(Sender());
  // Another kind of object holds the name.
  HANDLE squatter = CreateMutexW(nullptr, FALSE, kEmailSenderFinishEvent);
  ASSERT_NE(squatter, nullptr);
  const std::u16string pw = winlayer::FromUtf8(kSmtpPassword);
  INT_PTR result = 0;
  const auto lines = Run(Script()
                             .Expect(u"IDD_SMTP_SETTINGS")
                             .Type(1270, u"127.0.0.1")
                             .Type(1271, Wide(std::to_string(smtp.port())))
                             .Type(1242, u"me@example.org")
                             .Type(1241, Wide(kSmtpUser))
                             .Type(1276, pw)
                             .Type(1277, pw)
                             .Click(1262)
                             .Answer(IDOK)
                             .Click(IDCANCEL),
                         [&] { result = ShowSmtpSettingsDialog(&record_smtp_, owner_); });
  // The mutex is held for the whole dialog run and only released afterwards.
  CloseHandle(squatter);
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_TRUE(Has(lines, "the event that reports its end cannot be created"));
  // No sender record file exists, which shows that the sender process was never started.
  EXPECT_FALSE(std::filesystem::exists(senderRecord_));
  EXPECT_FALSE(std::filesystem::exists(served_ + "/1.eml"));
}

TEST_F(ConnectionDialogs, SmtpChecksInTheirOrder) {
  EmailSettingsRecord record{};
  record.resources = resources_;
  record.devmode = record_.get();
  lstrcpynW(record.smtpServer, u"kept.example.org", 128);
  // Passwords that differ only in letter case differ; an invalid sender is refused on OK.
  const auto lines = Run(Script()
                             .Expect(u"IDD_SMTP_SETTINGS")
                             .Type(1271, u"25")
                             .Type(1242, u"not-an-address")
                             .Type(1241, u"me")
                             .Type(1276, u"Secret")
                             .Type(1277, u"secret")
                             .Click(IDOK)
                             .Answer(IDOK)
                             .Type(1242, u"@example.org")
                             .Click(IDOK)
                             .Answer(IDOK)
                             .Click(IDCANCEL),
                         [&] { EXPECT_EQ(ShowSmtpSettingsDialog(&record, owner_), IDCANCEL); });
  EXPECT_TRUE(Has(lines, "\"An email address is not valid.\""));
  EXPECT_TRUE(Has(lines, "\"The SMTP passwords are not equal.\""));
  // Cancel keeps the caller's record.
  EXPECT_EQ(std::u16string(record.smtpServer), u"kept.example.org");
  EXPECT_EQ(record.smtpPort[0], u'\0');
}

// ---- SharePoint ----

TEST_F(ConnectionDialogs, SharePointStoresServerAndFolderInTheirForms) {
  QuorvaneDEVMODE* dm = record_.get();
  const std::u16string log = u"C:\\logs\\sp.log";
  // The log file's folder exists on the host before OK is pressed.
  std::filesystem::create_directories(winlayer::HostPath(u"C:\\logs"));
  struct Case {
    const char16_t* server;
    const char16_t* directory;
    const char16_t* storedServer;
    const char16_t* storedDirectory;
  } cases[] = {
      {u"hTTp://intranet.example.org/", u"\\Shared\\Reports\\", u"intranet.example.org", u"Shared/Reports"},
      {u"https://secure.example.org\\", u"/Docs/", u"https://secure.example.org", u"Docs"},
      {u"plain.example.org", u"A\\B", u"plain.example.org", u"A/B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.server));
    // Every value is emptied before each case, so one case's stored values cannot hide another
    // case's result.
    REG_SetSharePointServer(dm, u"");
    REG_SetSharePointDirectory(dm, u"");
    REG_SetSharePointUser(dm, u"");
    REG_SetSharePointPass(dm, u"");
    REG_SetSharePointLogfile(dm, u"");
    INT_PTR result = 0;
    Run(Script()
            .Expect(u"SHAREPOINT_DIALOG")
            .Type(1250, c.server)
            .Type(1037, c.directory)
            .Type(1038, u"alice")
            .Type(1039, u"Pw-1")
            .Type(1041, u"Pw-1")
            .Type(1040, log)
            .Check(1249)
            .Click(IDOK),
        [&] { result = ShowSharePointDialog(resources_, owner_, dm, FALSE); });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(Get(REG_GetSharePointServer, dm), c.storedServer);
    EXPECT_EQ(Get(REG_GetSharePointDirectory, dm), c.storedDirectory);
    EXPECT_EQ(Get(REG_GetSharePointPass, dm), u"Pw-1");
    EXPECT_TRUE(REG_GetSharePointHttps(dm));
  }
  // The stored SharePoint password does not contain the typed text.
  EXPECT_EQ(Raw(u"%s\\Post Print Settings\\SharePoint Settings", u"SharePoint Pass").find(u"Pw-1"),
            std::u16string::npos);
}

TEST_F(ConnectionDialogs, SharePointChecksAndMissingCredentialsPerJob) {
  QuorvaneDEVMODE* dm = record_.get();
  REG_SetSharePointServer(dm, u"printer.example.org");
  REG_SetSharePointLogfile(dm, u"C:\\logs\\sp.log");
  std::filesystem::create_directories(winlayer::HostPath(u"C:\\logs"));
  INT_PTR result = 0;
  const auto lines = Run(Script()
                             .Expect(u"SHAREPOINT_DIALOG")
                             // Passwords that differ in case only are refused.
                             .Type(1039, u"Secret")
                             .Type(1041, u"secret")
                             .Click(IDOK)
                             .Answer(IDOK)
                             // Equal now, but no user: kept only when the user says so.
                             .Type(1041, u"\b\b\b\b\b\bSecret")
                             .Type(1037, u"Folder")
                             .Click(IDOK)
                             .Answer(IDNO)
                             .Click(IDOK)
                             .Answer(IDYES),
                         [&] { result = ShowSharePointDialog(resources_, owner_, dm, TRUE); });
  EXPECT_TRUE(Has(lines, "\"The passwords are not equal.\""));
  EXPECT_TRUE(Has(lines, "Keep these settings anyway?"));
  EXPECT_EQ(result, kSharePointWithoutCredentials);
  // The per-job server comes from the printer's settings. The folder is the typed one, the user
  // name is empty, and the password is stored in the form EncodeStoredPassword gives.
  EXPECT_EQ(DefaultText(31), u"printer.example.org");
  EXPECT_EQ(DefaultText(32), u"Folder");
  EXPECT_EQ(DefaultText(33), u"");
  WCHAR encoded[64] = {};
  ASSERT_TRUE(EncodeStoredPassword(u"Secret", encoded, 64));
  EXPECT_EQ(DefaultText(34), encoded);
  EXPECT_EQ(DefaultText(36), u"No");
  // The printer's values stay.
  EXPECT_EQ(Get(REG_GetSharePointDirectory, dm), u"<missing>");
  EXPECT_EQ(Get(REG_GetSharePointPass, dm), u"<missing>");

  SharePointRecord record{FALSE, dm, resources_};
  HWND dialog = CreateDialogParamW(resources_, u"SHAREPOINT_DIALOG", owner_, SharePointDlgProc,
                                   reinterpret_cast<LPARAM>(&record));
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(winlayer::ui::SaveWindowAsPng(dialog, Wide(PicturePath("sharepoint.png"))));
  DestroyWindow(dialog);
}

// ---- FTP ----

class FtpDialogs : public ConnectionDialogs {
 protected:
  int AddConnection(const char16_t* name, int action = 0) {
    // A number of 0 means the store could not add the name. Every other field is then filled and
    // saved under the returned number.
    const int number = REG_AddFtpConnection(record_.get(), name);
    EXPECT_NE(number, 0);
    FtpConnection c{};
    lstrcpynW(c.connectionName, name, 129);
    lstrcpynW(c.serverAddress, u"127.0.0.1", 129);
    lstrcpynW(c.loginName, u"qvuser", 129);
    lstrcpynW(c.password, kFtpPassword, 65);
    lstrcpynW(c.remoteDirectory, u"/upload", 261);
    c.port = 21;
    c.isPassive = TRUE;
    c.uploadDocument = TRUE;
    c.actionOnExistingFiles = action;
    SaveFtpConnection(&c, record_.get(), number);
    return number;
  }
  FtpConnection Load(int number) {
    FtpConnection c{};
    LoadFtpConnection(&c, record_.get(), number);
    return c;
  }
  // The connection's dialog with one click on Test, its answer taken, then cancelled.
  std::vector<std::string> TestOnce(int number) {
    return Run(Script().Expect(u"FTP_CONNECTION_SETTINGS_DIALOG").Click(1633).Answer(IDOK).Click(IDCANCEL), [&] {
      // EditFtpConnection takes the number by pointer, so a local copy is passed.
      int n = number;
      EditFtpConnection(resources_, owner_, record_.get(), nullptr, &n);
    });
  }
};

TEST_F(FtpDialogs, ANewConnectionIsListedSelectedAndSavedWithItsDefaults) {
  QuorvaneDEVMODE* dm = record_.get();
  const int office = AddConnection(u"Office");
  // Button 4 of the list opens a new connection. "OFFICE" is refused because "Office" exists, and
  // Insert then appends " 2". The passwords "Secret" and "secrex" are refused, "SECRET" is
  // accepted, and the first field's text is what gets stored. The last OK closes the list.
  const auto lines = Run(Script()
                             .Expect(u"FTP_CONNECTION_LIST_DIALOG")
                             .Click(4)
                             .Expect(u"FTP_CONNECTION_SETTINGS_DIALOG")
                             // A name taken in any letter case is refused.
                             .Type(1310, u"OFFICE")
                             .Type(1312, u"ftp.example.org")
                             .Click(IDOK)
                             .Answer(IDOK)
                             .Insert(1310, u" 2")
                             // Passwords that differ in a letter differ; in letter case only
                             // they match, and the password is kept as typed.
                             .Type(1316, u"Secret")
                             .Type(1317, u"secrex")
                             .Click(IDOK)
                             .Answer(IDOK)
                             .Type(1317, u"SECRET")
                             .Click(IDOK)
                             .Click(IDOK),
                         [&] { ShowFtpConnectionListDialog(resources_, owner_, dm, nullptr); });
  EXPECT_TRUE(Has(lines, "\"A connection of this name exists already.\""));
  EXPECT_TRUE(Has(lines, "\"The passwords are not equal.\""));
  // The new connection gets its own number and is selected. The defaults checked below are what
  // the dialog stores when the user does not type them.
  const int created = REG_FindFtpConnection(dm, u"OFFICE 2");
  ASSERT_NE(created, 0);
  EXPECT_NE(created, office);
  EXPECT_EQ(REG_GetFtpSelectedConnection(dm), created);
  const FtpConnection c = Load(created);
  EXPECT_EQ(c.securityMode, 0);
  EXPECT_EQ(c.port, 21);
  EXPECT_EQ(std::u16string(c.remoteDirectory), u"/");
  EXPECT_EQ(std::u16string(c.password), u"Secret");
  EXPECT_TRUE(c.uploadDocument);
  EXPECT_FALSE(c.uploadText || c.uploadOcr || c.logging || c.showSuccess || c.showError || c.isPassive);
  EXPECT_EQ(c.actionOnExistingFiles, 0);
}

TEST_F(FtpDialogs, TabChecksAndDefaultPorts) {
  QuorvaneDEVMODE* dm = record_.get();
  const int number = AddConnection(u"Tabs");
  // Leaving the connection tab with ":x" as the remote folder is refused with a message. Cancel
  // then returns IDCANCEL.
  const auto lines = Run(Script()
                             .Expect(u"FTP_CONNECTION_SETTINGS_DIALOG")
                             .Choose(1307, u"SFTP")
                             // A remote folder with ":" is refused when the tab is left.
                             .Type(1318, u":x")
                             .Choose(1632, u"Proxy")
                             .Answer(IDOK)
                             .Click(IDCANCEL),
                         [&] {
                           int n = number;
                           EXPECT_EQ(EditFtpConnection(resources_, owner_, dm, nullptr, &n), IDCANCEL);
                         });
  EXPECT_TRUE(Has(lines, "\"The remote folder is not valid.\""));

  // Modeless, to read the controls: security mode 3, proxy type 4 with NTLM, then none.
  FtpConnection working = Load(number);
  working.proxyType = 4;
  working.proxyAuthentication = 1;
  working.proxyPort = 0;
  FtpConnectionDialogRecord record{};
  record.resources = resources_;
  record.devmode = dm;
  record.number = number;
  record.connection = &working;
  HWND dialog = CreateDialogParamW(resources_, u"FTP_CONNECTION_SETTINGS_DIALOG", owner_, FtpConnectionDlgProc,
                                   reinterpret_cast<LPARAM>(&record));
  ASSERT_NE(dialog, nullptr);
  HWND tab = record.tabs[kFtpConnectionTab];
  HWND proxyTab = record.tabs[kFtpProxyTab];
  const auto select = [](HWND window, int id, int index) {
    // Sets the combo box selection and sends the CBN_SELCHANGE that a user's choice would send.
    SendDlgItemMessageW(window, id, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    SendMessageW(window, WM_COMMAND, MAKELONG(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(GetDlgItem(window, id)));
  };
  const auto on = [](HWND window, int id) { return IsWindowEnabled(GetDlgItem(window, id)) != FALSE; };
  struct Mode {
    int mode;
    UINT port;
    bool passive;
    bool trusted;
  } modes[] = {{3, 22, false, false}, {1, 990, true, true}, {2, 990, true, true}, {0, 21, true, false}};
  for (const auto& m : modes) {
    select(tab, 1307, m.mode);
    EXPECT_EQ(GetDlgItemInt(tab, 1314, nullptr, FALSE), m.port) << m.mode;
    EXPECT_EQ(on(tab, 1249), m.passive) << m.mode;
    EXPECT_EQ(on(tab, 1233), m.trusted) << m.mode;
  }
  EXPECT_TRUE(on(proxyTab, 1641));
  struct Proxy {
    int type;
    UINT port;
    bool fields, authentication;
  } proxies[] = {{1, 1080, true, false}, {3, 1080, true, false}, {4, 8080, true, true}, {0, 8080, false, false}};
  for (const auto& p : proxies) {
    select(proxyTab, 1635, p.type);
    EXPECT_EQ(GetDlgItemInt(proxyTab, 1637, nullptr, FALSE), p.port) << p.type;
    EXPECT_EQ(on(proxyTab, 1636), p.fields) << p.type;
    EXPECT_EQ(on(proxyTab, 1640), p.fields) << p.type;
    EXPECT_EQ(on(proxyTab, 1308), p.authentication) << p.type;
    EXPECT_EQ(on(proxyTab, 1641), p.authentication) << p.type;
  }
  // With no proxy, its fields are not checked; a proxy without a server is.
  EXPECT_TRUE(ReadFtpProxyTab(&record));
  DestroyWindow(dialog);
}

TEST_F(FtpDialogs, TheProxyPasswordConfirmationIgnoresLetterCase) {
  QuorvaneDEVMODE* dm = record_.get();
  const int number = AddConnection(u"Proxied");
  // SOCKS4 is stored as proxy type 1. "Gate" against "gatf" is refused, "gATE" is accepted, and
  // the password is kept as first typed.
  const auto lines = Run(Script()
                             .Expect(u"FTP_CONNECTION_SETTINGS_DIALOG")
                             .Choose(1632, u"Proxy")
                             .Choose(1635, u"SOCKS4")
                             .Type(1636, u"proxy.example.org")
                             .Type(1639, u"Gate")
                             .Type(1640, u"gatf")
                             .Click(IDOK)
                             .Answer(IDOK)
                             .Type(1640, u"\b\b\b\bgATE")
                             .Click(IDOK),
                         [&] {
                           int n = number;
                           EXPECT_EQ(EditFtpConnection(resources_, owner_, dm, nullptr, &n), IDOK);
                         });
  EXPECT_TRUE(Has(lines, "\"The passwords are not equal.\""));
  const FtpConnection c = Load(number);
  EXPECT_EQ(c.proxyType, 1);
  EXPECT_EQ(std::u16string(c.proxyUserPassword), u"Gate");
}

TEST_F(FtpDialogs, AConnectionEditedAndCancelledStaysSelected) {
  QuorvaneDEVMODE* dm = record_.get();
  const int first = AddConnection(u"First");
  AddConnection(u"Second");
  REG_SetFtpSelectedConnection(dm, first);
  // Choosing "Second" and then cancelling its edit still leaves it selected, because OK on the
  // list stores the list's current choice.
  Run(Script()
          .Expect(u"FTP_CONNECTION_LIST_DIALOG")
          .Choose(1634, u"Second")
          .Click(5)
          .Expect(u"FTP_CONNECTION_SETTINGS_DIALOG")
          .Click(IDCANCEL)
          .Click(IDOK),
      [&] { ShowFtpConnectionListDialog(resources_, owner_, dm, nullptr); });
  EXPECT_EQ(REG_GetFtpSelectedConnection(dm), REG_FindFtpConnection(dm, u"Second"));
}

TEST_F(FtpDialogs, StoredActionsTwoAndFourShowAndSaveAsZero) {
  QuorvaneDEVMODE* dm = record_.get();
  // Stored actions 2 and 4 come back as 0 once the dialog is passed with OK, while action 3 is
  // kept.
  for (int action : {2, 4, 3}) {
    const int number = AddConnection((u"Action " + Wide(std::to_string(action))).c_str(), action);
    Run(Script()
            .Expect(u"FTP_CONNECTION_SETTINGS_DIALOG")
            .Choose(1632, u"Upload")
            .Click(IDOK),
        [&] {
          int n = number;
          EXPECT_EQ(EditFtpConnection(resources_, owner_, dm, nullptr, &n), IDOK);
        });
    EXPECT_EQ(Load(number).actionOnExistingFiles, action == 3 ? 3 : 0) << action;
  }
}

TEST_F(FtpDialogs, DeletingTheSelectedConnectionSelectsTheFirstAtOnce) {
  QuorvaneDEVMODE* dm = record_.get();
  const int first = AddConnection(u"First");
  const int second = AddConnection(u"Second");
  REG_SetFtpSelectedConnection(dm, second);
  // Button 1262 of the list deletes the selected connection once Yes is answered. The deletion and
  // the move of the selection to the first connection are already stored, even though the list is
  // cancelled afterwards.
  Run(Script()
          .Expect(u"FTP_CONNECTION_LIST_DIALOG")
          .Click(1262)
          .Answer(IDYES)
          .Click(IDCANCEL),
      [&] { ShowFtpConnectionListDialog(resources_, owner_, dm, nullptr); });
  EXPECT_EQ(REG_FindFtpConnection(dm, u"Second"), 0);
  EXPECT_EQ(REG_GetFtpSelectedConnection(dm), first);
}

TEST_F(FtpDialogs, AConnectionTheStoreCannotAddIsReportedNotSavedAsZero) {
  // A record that names no printer: the store has nowhere to put the connection.
  auto nameless = std::make_unique<QuorvaneDEVMODE>();
  const auto lines = Run(Script()
                             .Expect(u"FTP_CONNECTION_SETTINGS_DIALOG")
                             .Type(1310, u"Nowhere")
                             .Type(1312, u"ftp.example.org")
                             .Click(IDOK)
                             .Answer(IDOK),
                         [&] {
                           int n = 0;
                           EXPECT_EQ(EditFtpConnection(resources_, owner_, nameless.get(), nullptr, &n), 0);
                           EXPECT_EQ(n, 0);
                         });
  EXPECT_TRUE(Has(lines, "cannot be added"));
  EXPECT_EQ(REG_GetFtpConnectionCount(nameless.get()), 0);
}

TEST_F(FtpDialogs, TheTestShowsWhatTheRealServersAnswered) {
  QuorvaneDEVMODE* dm = record_.get();
  const std::string served = Root() + "/ftp";
  std::filesystem::create_directories(served + "/upload");
  // One server accepts the connection's user and password. The other answers every connection with
  // code 421.
  loopback::Server ftp({"ftp", served, "qvuser", winlayer::ToUtf8(kFtpPassword)});
  ASSERT_NE(ftp.port(), 0);
  loopback::Server refusing({"ftp421"});
  ASSERT_NE(refusing.port(), 0);
  ASSERT_TRUE(REG_SetPostPrintFtpSendingProgram(
      dm, Wide(winlayer::testing::ProgramFolder() + "/QxUploadToFTP").c_str()));
  const int number = AddConnection(u"Loopback");
  struct Case {
    const char* what;
    int port;
    const char16_t* password;
    const char* shown;
  } cases[] = {
      {"good login", ftp.port(), kFtpPassword, "\"The connection works.\""},
      {"wrong password", ftp.port(), u"wrong-pw", "\"The user name or the password is wrong.\""},
      {"server answers 421", refusing.port(), kFtpPassword, "\"The server answered with code 421.\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case rewrites the stored port and password before its single test, so the cases do not
    // depend on each other.
    FtpConnection stored = Load(number);
    stored.port = c.port;
    lstrcpynW(stored.password, c.password, 65);
    SaveFtpConnection(&stored, dm, number);
    const auto lines = TestOnce(number);
    EXPECT_TRUE(Has(lines, c.shown));
    HKEY folder = nullptr;
    // After each test, neither the test's own working key nor any other sub key remains under the
    // temporary key. RegEnumKeyExW failing at index 0 means that there are no sub keys.
    EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\Quorvane Software LLC\\Dialogs PDF\\QXFTP_TMP\\Test1", 0,
                            KEY_READ, &folder),
              ERROR_SUCCESS);
    HKEY tmp = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\Quorvane Software LLC\\Dialogs PDF\\QXFTP_TMP", 0,
                      KEY_ENUMERATE_SUB_KEYS, &tmp) == ERROR_SUCCESS) {
      WCHAR name[256] = {};
      DWORD chars = 256;
      EXPECT_NE(RegEnumKeyExW(tmp, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
      RegCloseKey(tmp);
    }
  }
}

// A minute of the layer's time passes in a fraction of a second here. The process reads the
// scale once, so it is set before anything of the layer runs.
class FtpSilentServer : public FtpDialogs {
 protected:
  void SetUp() override {
    // Set before the base SetUp, so the scale is in place before the layer reads it.
    setenv(winlayer::kTimeScaleVariable, "200", 1);
    FtpDialogs::SetUp();
  }
  void TearDown() override {
    FtpDialogs::TearDown();
    unsetenv(winlayer::kTimeScaleVariable);
  }
};

TEST_F(FtpSilentServer, IsShownAsTimedOut) {
  QuorvaneDEVMODE* dm = record_.get();
  // The silent server never answers, so the sending program runs past the scaled minute. The
  // test's working key is removed in this case too.
  loopback::Server silent({"silent"});
  ASSERT_NE(silent.port(), 0);
  ASSERT_TRUE(REG_SetPostPrintFtpSendingProgram(
      dm, Wide(winlayer::testing::ProgramFolder() + "/QxUploadToFTP").c_str()));
  const int number = AddConnection(u"Silent");
  FtpConnection stored = Load(number);
  stored.port = silent.port();
  SaveFtpConnection(&stored, dm, number);
  const auto lines = TestOnce(number);
  EXPECT_TRUE(Has(lines, "\"The FTP sending program did not finish within a minute.\""));
  HKEY tmp = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\Quorvane Software LLC\\Dialogs PDF\\QXFTP_TMP", 0,
                    KEY_ENUMERATE_SUB_KEYS, &tmp) == ERROR_SUCCESS) {
    WCHAR name[256] = {};
    DWORD chars = 256;
    EXPECT_NE(RegEnumKeyExW(tmp, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    RegCloseKey(tmp);
  }
}

// A password the store cannot keep as typed (a character above U+00FF) is refused in each
// password field with a message, and the user stays in the dialog; what was stored stays.
TEST_F(FtpDialogs, APasswordTheStoreRefusesKeepsTheUserInTheDialog) {
  QuorvaneDEVMODE* dm = record_.get();
  // U+20AC lies above U+00FF.
  const std::u16string refused = u"p\u20ACss";
  const int number = AddConnection(u"Office");
  std::filesystem::create_directories(winlayer::HostPath(u"C:\\logs"));
  EmailSettingsRecord smtp{};
  smtp.resources = resources_;
  smtp.devmode = dm;
  lstrcpynW(smtp.smtpServer, u"mail.example.org", 128);
  struct Case {
    const char* what;
    const char16_t* dialog;
    std::vector<std::pair<int, std::u16string>> chosen;  // before typing
    std::vector<std::pair<int, std::u16string>> typed;   // the password fields last
    std::function<INT_PTR()> show;
    std::function<void()> expectUnchanged;
  };
  const auto ftp = [&](int n) {
    // The number is captured by value, so each case's callable keeps its own; 0 opens a new
    // connection.
    return [&, n] {
      int in = n;
      return static_cast<INT_PTR>(EditFtpConnection(resources_, owner_, dm, nullptr, &in));
    };
  };
  const auto sharePoint = [&](BOOL perJob) {
    return [&, perJob] { return ShowSharePointDialog(resources_, owner_, dm, perJob); };
  };
  const auto sharePointUnchanged = [&] {
    EXPECT_EQ(Get(REG_GetSharePointPass, dm), u"<missing>");
    EXPECT_EQ(Get(REG_GetSharePointServer, dm), u"<missing>");
  };
  const std::vector<std::pair<int, std::u16string>> sharePointFields = {
      {1250, u"sp.example.org"}, {1037, u"Docs"}, {1038, u"alice"}, {1040, u"C:\\logs\\sp.log"},
      {1039, refused},           {1041, refused}};
  const Case cases[] = {
      {"FTP password of a new connection", u"FTP_CONNECTION_SETTINGS_DIALOG", {},
       {{1310, u"New"}, {1312, u"ftp.example.org"}, {1316, refused}, {1317, refused}}, ftp(0),
       [&] { EXPECT_EQ(REG_GetFtpConnectionCount(dm), 1); }},
      {"FTP proxy password", u"FTP_CONNECTION_SETTINGS_DIALOG", {{1632, u"Proxy"}, {1635, u"#1"}},
       {{1636, u"proxy.example.org"}, {1639, refused}, {1640, refused}}, ftp(number),
       [&] { EXPECT_EQ(std::u16string(Load(number).proxyUserPassword), u""); }},
      {"SMTP password", u"IDD_SMTP_SETTINGS", {},
       {{1271, u"25"}, {1242, u"me@example.org"}, {1241, u"me"}, {1276, refused}, {1277, refused}},
       [&] { return ShowSmtpSettingsDialog(&smtp, owner_); }, [&] { EXPECT_EQ(smtp.smtpPassword[0], u'\0'); }},
      {"SharePoint password", u"SHAREPOINT_DIALOG", {}, sharePointFields, sharePoint(FALSE), sharePointUnchanged},
      {"SharePoint password per job", u"SHAREPOINT_DIALOG", {}, sharePointFields, sharePoint(TRUE),
       sharePointUnchanged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Script script;
    script.Expect(c.dialog);
    for (const auto& [id, item] : c.chosen) script.Choose(id, item);
    for (const auto& [id, text] : c.typed) script.Type(id, text);
    // The refusal, and the user is still in the dialog to cancel it.
    script.Click(IDOK).Answer(IDOK).Click(IDCANCEL);
    const auto lines = Run(std::move(script), [&] { EXPECT_EQ(c.show(), IDCANCEL); });
    int refusals = 0;
    // Exactly one refusal line per case shows that OK was refused once and the user was back in
    // the dialog for Cancel.
    for (const auto& l : lines) refusals += l.find("cannot be stored") != std::string::npos;
    EXPECT_EQ(refusals, 1);
    c.expectUnchanged();
  }
}

// The second click comes once the first test's key is there, while its program runs.
struct SecondClick {
  // The timer callback keeps no state of its own, so this flag records whether the click was sent.
  // The test resets it before the run.
  static inline bool sent = false;
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    if (sent) return;
    HKEY tests = nullptr;
    // The test's working key under this path exists only while the sending program runs, so its
    // first sub key is the signal to click.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\Quorvane Software LLC\\Dialogs PDF\\QXFTP_TMP", 0,
                      KEY_ENUMERATE_SUB_KEYS, &tests) != ERROR_SUCCESS)
      return;
    WCHAR name[64] = {};
    DWORD chars = 64;
    const bool running = RegEnumKeyExW(tests, 0, name, &chars, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(tests);
    if (!running) return;
    sent = true;
    // The click goes to the first window of this thread that has a Test button. Returning FALSE
    // stops the walk after that one click.
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM) -> BOOL {
          HWND test = GetDlgItem(window, 1633);
          if (!test) return TRUE;
          SendMessageW(test, BM_CLICK, 0, 0);
          return FALSE;
        },
        0);
  }
};
// The dialog's messages are handled while the FTP sending program runs; a second click on
// Test then starts nothing, and the one test shows its own result.
TEST_F(FtpDialogs, ASecondTestClickWhileATestRunsStartsNothing) {
  QuorvaneDEVMODE* dm = record_.get();
  const std::string served = Root() + "/ftp";
  std::filesystem::create_directories(served + "/upload");
  loopback::Server ftp({"ftp", served, "qvuser", winlayer::ToUtf8(kFtpPassword)});
  ASSERT_NE(ftp.port(), 0);
  ASSERT_TRUE(REG_SetPostPrintFtpSendingProgram(
      dm, Wide(winlayer::testing::ProgramFolder() + "/QxUploadToFTP").c_str()));
  const int number = AddConnection(u"Loopback");
  FtpConnection stored = Load(number);
  stored.port = ftp.port();
  SaveFtpConnection(&stored, dm, number);
  SecondClick::sent = false;
  // A thread timer with no window only fires while this thread dispatches messages. That happens
  // only inside the dialog's message loop, which keeps running during the test.
  const UINT_PTR timer = SetTimer(nullptr, 0, 1, SecondClick::Tick);
  const auto lines = TestOnce(number);
  KillTimer(nullptr, timer);
  EXPECT_TRUE(SecondClick::sent);
  int boxes = 0;
  // The rfind at position 0 is a starts-with test. Exactly one message box means the second click
  // started no second test.
  for (const auto& l : lines) boxes += l.rfind("messagebox ", 0) == 0;
  EXPECT_EQ(boxes, 1);
  EXPECT_TRUE(Has(lines, "\"The connection works.\""));
}

TEST_F(FtpDialogs, PicturesOfTheListAndEveryTab) {
  QuorvaneDEVMODE* dm = record_.get();
  AddConnection(u"Office");
  AddConnection(u"Archive");
  FtpConnectionListRecord listRecord{resources_, dm, nullptr};
  HWND list = CreateDialogParamW(resources_, u"FTP_CONNECTION_LIST_DIALOG", owner_, FtpConnectionListDlgProc,
                                 reinterpret_cast<LPARAM>(&listRecord));
  ASSERT_NE(list, nullptr);
  // The list shows connections in the order they were added.
  EXPECT_EQ(ListRows(list, 1634), (std::vector<std::u16string>{u"Office", u"Archive"}));
  EXPECT_TRUE(winlayer::ui::SaveWindowAsPng(list, Wide(PicturePath("ftp_connection_list.png"))));
  DestroyWindow(list);

  FtpConnection working = Load(REG_FindFtpConnection(dm, u"Office"));
  FtpConnectionDialogRecord record{};
  record.resources = resources_;
  record.devmode = dm;
  record.connection = &working;
  HWND dialog = CreateDialogParamW(resources_, u"FTP_CONNECTION_SETTINGS_DIALOG", owner_, FtpConnectionDlgProc,
                                   reinterpret_cast<LPARAM>(&record));
  ASSERT_NE(dialog, nullptr);
  // Every tab lies inside the tab control's display area.
  RECT display{};
  GetWindowRect(GetDlgItem(dialog, 1632), &display);
  // With FALSE, TCM_ADJUSTRECT turns the tab control's window rectangle into its display area.
  // Each tab page must share that area's left, top and right edges.
  SendDlgItemMessageW(dialog, 1632, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&display));
  const char* names[kFtpTabCount] = {"ftp_tab_connection.png", "ftp_tab_proxy.png", "ftp_tab_upload.png",
                                     "ftp_tab_advanced.png"};
  for (int i = 0; i < kFtpTabCount; ++i) {
    ASSERT_NE(record.tabs[i], nullptr) << i;
    RECT placed{};
    GetWindowRect(record.tabs[i], &placed);
    EXPECT_EQ(placed.left, display.left) << i;
    EXPECT_EQ(placed.top, display.top) << i;
    EXPECT_EQ(placed.right, display.right) << i;
    // Only the tab being pictured is shown, and the tab control is switched to it so that its
    // header matches.
    for (int j = 0; j < kFtpTabCount; ++j) ShowWindow(record.tabs[j], i == j ? SW_SHOW : SW_HIDE);
    SendDlgItemMessageW(dialog, 1632, TCM_SETCURSEL, static_cast<WPARAM>(i), 0);
    EXPECT_TRUE(winlayer::ui::SaveWindowAsPng(dialog, Wide(PicturePath(names[i])))) << i;
  }
  DestroyWindow(dialog);
}

}  // namespace
}  // namespace printdlgs_test
