// Delivery of a printed document in real processes: the tools/ print command prints to the
// installed printer whose settings send the output in e-mail or upload it to an FTP server;
// Jobstarter, started by the printer's UI module, starts the sender programs, and real servers
// on the loopback receive the PDF byte for byte.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <settings/devmode.h>
#include <settings/lifecycle.h>
#include <settings/upload_settings.h>
#include <win/layer.h>
#include <win/windows.h>
#include <winlayer/state_root_test.h>

#include "loopback_server.h"
#include "processes.h"

extern char** environ;

namespace {

using namespace print_testing;

namespace fs = std::filesystem;

constexpr const char16_t* kPrinter = u"Quorvane PDF";

class DeliveryPrint : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    ASSERT_EQ(Wait(Spawn({Bin("qvprinter"), "install"}, Root() + "/install.log")), 0) << ReadAll(Root() + "/install.log");
    // The senders need the framework this machine is said to have.
    HKEY dotnet = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &dotnet, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(dotnet);
    std::u16string name = kPrinter;
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer_, nullptr));
    ASSERT_TRUE(LoadPrinterDevMode(printer_, record_.get(), FALSE));
    // Nothing else opens the output.
    ASSERT_TRUE(REG_SetPostPrintOpenOutputFolder(record_.get(), FALSE));
    ASSERT_TRUE(REG_SetPostPrintViewInDefaultViewer(record_.get(), FALSE));
  }
  void TearDown() override {
    if (printer_) ClosePrinter(printer_);
    StateRootTest::TearDown();
  }

  std::u16string Program(const char* name) const { return winlayer::FromUtf8(Bin(name)); }

  // Whether the job keys of a kind (which hold the passwords) are all gone, waiting a bounded
  // while for the sender that removes them.
  static bool JobKeysGone(const char16_t* kind) {
    const std::u16string key = std::u16string(u"SOFTWARE\\Quorvane Software LLC\\") + kPrinter + u"\\" + kind;
    return Eventually([&] {
      HKEY tmp = nullptr;
      if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &tmp) != ERROR_SUCCESS) return true;
      DWORD subKeys = 1;
      RegQueryInfoKeyW(tmp, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr);
      RegCloseKey(tmp);
      return subKeys == 0;
    });
  }

  // Saves the settings as the printer's, prints two pages with the tools/ command and gives the
  // PDF it names, read at once (empty when it named none).
  std::string Print(std::string& pdfPath) {
    SaveDevMode(printer_, record_.get(), TRUE, TRUE);
    const std::string text = Root() + "/two.txt";
    std::ofstream(text) << "Sent page one\fSent page two\n";
    const std::string log = Root() + "/print.log";
    EXPECT_EQ(Wait(Spawn({Bin("qvprint"), "--mono", "--dpi", "100", text}, log)), 0) << ReadAll(log);
    const std::string said = ReadAll(log);
    const std::size_t at = said.find("PDF: ");
    if (at == std::string::npos) {
      ADD_FAILURE() << said;
      return {};
    }
    pdfPath = said.substr(at + 5, said.find('\n', at) - at - 5);
    return ReadAll(pdfPath);
  }

  HANDLE printer_ = nullptr;
  std::unique_ptr<QuorvaneDEVMODE> record_ = std::make_unique<QuorvaneDEVMODE>();
};

TEST_F(DeliveryPrint, SendInEmailMailsThePdfThroughTheSmtpServer) {
  const std::string mail = Root() + "/mail";
  fs::create_directories(mail);
  loopback::Server smtp({"smtp", mail, "mailer", "Mail-pw1"});
  ASSERT_NE(smtp.port(), 0);
  QuorvaneDEVMODE* dm = record_.get();
  ASSERT_TRUE(REG_SetPostPrintSendInEmail(dm, 1));
  ASSERT_TRUE(REG_SetPostPrintEmailSendingProgram32Bit(dm, Program("QxSendEmail").c_str()));
  ASSERT_TRUE(REG_SetEmailSmtpServer(dm, u"127.0.0.1"));
  ASSERT_TRUE(REG_SetEmailSmtpPort(dm, winlayer::FromUtf8(std::to_string(smtp.port())).c_str()));
  ASSERT_TRUE(REG_SetEmailSmtpUserName(dm, u"mailer"));
  ASSERT_TRUE(REG_SetEmailSmtpPassword(dm, u"Mail-pw1"));
  ASSERT_TRUE(REG_SetEmailSmtpSenderEmail(dm, u"printer@example.test"));
  ASSERT_TRUE(REG_SetEmailTo(dm, u"office@example.test"));
  ASSERT_TRUE(REG_SetEmailSubject(dm, u"Printed"));

  std::string path;
  const std::string pdf = Print(path);
  ASSERT_GT(pdf.size(), 100u);
  ASSERT_EQ(pdf.compare(0, 5, "%PDF-"), 0);
  ASSERT_TRUE(Eventually([&] { return fs::exists(mail + "/1.eml"); })) << "no mail arrived";
  EXPECT_EQ(ReadAll(mail + "/1.env"), "from printer@example.test\nto office@example.test\n");
  const std::string eml = ReadAll(mail + "/1.eml");
  EXPECT_NE(eml.find("Subject: Printed"), std::string::npos) << eml.substr(0, 400);
  const std::string name = fs::path(path).filename().string();
  const std::size_t named = eml.find("filename=\"" + name + "\"");
  ASSERT_NE(named, std::string::npos) << eml.substr(0, 1200);
  const std::size_t start = eml.find("\r\n\r\n", named);
  ASSERT_NE(start, std::string::npos);
  const std::size_t end = eml.find("\r\n--", start);
  EXPECT_EQ(DecodeBase64(std::string_view(eml).substr(start + 4, end - start - 4)), pdf);
  EXPECT_TRUE(JobKeysGone(u"Email_TMP")) << "the job's e-mail key, which holds the password, is left";
}

TEST_F(DeliveryPrint, AnFtpUploadPutsThePdfOnTheServer) {
  const std::string ftpRoot = Root() + "/ftp";
  fs::create_directories(ftpRoot);
  loopback::Server ftp({"ftp", ftpRoot, "uploader", "Ftp-pw1"});
  ASSERT_NE(ftp.port(), 0);
  QuorvaneDEVMODE* dm = record_.get();
  ASSERT_TRUE(REG_SetPostPrintFtpUpload(dm, 1));
  ASSERT_TRUE(REG_SetPostPrintFtpSendingProgram(dm, Program("QxUploadToFTP").c_str()));
  const int connection = REG_AddFtpConnection(dm, u"Loopback");
  ASSERT_GT(connection, 0);
  ASSERT_TRUE(REG_SetFtpServerAddress(dm, connection, u"127.0.0.1"));
  ASSERT_TRUE(REG_SetFtpPort(dm, connection, ftp.port()));
  ASSERT_TRUE(REG_SetFtpLoginName(dm, connection, u"uploader"));
  ASSERT_TRUE(REG_SetFtpPassword(dm, connection, u"Ftp-pw1"));
  ASSERT_TRUE(REG_SetFtpRemoteDirectory(dm, connection, u"/printed/jobs"));
  ASSERT_TRUE(REG_SetFtpIsPassive(dm, connection, TRUE));
  ASSERT_TRUE(REG_SetFtpSelectedConnection(dm, connection));

  std::string path;
  const std::string pdf = Print(path);
  ASSERT_GT(pdf.size(), 100u);
  ASSERT_EQ(pdf.compare(0, 5, "%PDF-"), 0);
  const std::string uploaded = ftpRoot + "/printed/jobs/" + fs::path(path).filename().string();
  // The server writes the file as it arrives: done when it holds every byte.
  ASSERT_TRUE(Eventually([&] { return fs::exists(uploaded) && fs::file_size(uploaded) >= pdf.size(); }))
      << "nothing uploaded as " << uploaded;
  EXPECT_EQ(ReadAll(uploaded), pdf);
  EXPECT_TRUE(JobKeysGone(u"QXFTP_TMP")) << "the job's FTP key, which holds the password, is left";
}

}  // namespace
