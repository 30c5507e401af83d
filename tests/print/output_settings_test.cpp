// What the printer's output settings make of a print, in real processes: the tools/ print command
// prints to the installed printer, the spooler runs the port monitor, and the PDF is read back
// with qpdf and pdfinfo. Encryption comes out at the level chosen, opening with the user password
// and not without; the document information is the settings'; a setting the monitor does not
// apply is named in the print's output and the event log; the passwords appear in neither.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <settings/devmode.h>
#include <settings/lifecycle.h>
#include <settings/output_settings.h>
#include <settings/saveas_options.h>
#include <settings/settings.h>
#include <win/layer.h>
#include <win/windows.h>
#include <winlayer/state_root_test.h>

#include "processes.h"
#include "raster_testing.h"

extern char** environ;

namespace {

using namespace print_testing;
using qvraster::testing::CountLines;
namespace fs = std::filesystem;

constexpr const char16_t* kPrinter = u"Quorvane PDF";
constexpr const char* kUserPassword = "Open-Sesame 7";
constexpr const char* kOwnerPassword = "Owner-Only 9";

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Ran {
  int status = -1;
  std::string out;
};

// A program of the build or of the machine, with its output and errors.
Ran Execute(const std::vector<std::string>& args, const std::string& log) {
  Ran run;
  run.status = Wait(Spawn(args, log));
  run.out = ReadAll(log);
  return run;
}

std::string Tool(const char* name) {
  for (const char* folder : {"/usr/bin/", "/bin/", "/usr/local/bin/"}) {
    if (fs::exists(std::string(folder) + name)) return std::string(folder) + name;
  }
  return name;
}

class OutputSettings : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    const Ran install = Execute({Bin("qvprinter"), "install"}, Root() + "/install.log");
    ASSERT_EQ(install.status, 0) << install.out;
    std::u16string name = kPrinter;
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer_, nullptr));
    ASSERT_TRUE(LoadPrinterDevMode(printer_, record_.get(), FALSE));
    ASSERT_TRUE(REG_SetPostPrintOpenOutputFolder(record_.get(), FALSE));
    ASSERT_TRUE(REG_SetPostPrintViewInDefaultViewer(record_.get(), FALSE));
    document_ = Root() + "/page.txt";
    std::ofstream(document_) << "A page with settings\n";
  }
  void TearDown() override {
    if (printer_) ClosePrinter(printer_);
    StateRootTest::TearDown();
  }

  // Saves the record as the printer's and prints the page; the print's exit code and output.
  Ran Print(std::vector<std::string> extra = {}) {
    SaveDevMode(printer_, record_.get(), TRUE, TRUE);
    std::vector<std::string> args = {Bin("qvprint"), "--mono", "--dpi", "72"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(document_);
    return Execute(args, Root() + "/print.log");
  }

  static std::string NamedPdf(const Ran& print) {
    const std::size_t at = print.out.find("PDF: ");
    if (at == std::string::npos) return "";
    return print.out.substr(at + 5, print.out.find('\n', at) - at - 5);
  }

  // The printer's passwords and permissions, with encryption at `level`.
  void Encrypt(int level) {
    ASSERT_TRUE(REG_SetPdfDocumentEncryption(record_.get(), level));
    ASSERT_TRUE(REG_SetPdfDocumentUserPassword(record_.get(), winlayer::FromUtf8(kUserPassword).c_str()));
    ASSERT_TRUE(REG_SetPdfDocumentOwnerPassword(record_.get(), winlayer::FromUtf8(kOwnerPassword).c_str()));
    ASSERT_TRUE(REG_SetPdfDocumentSecurityFlag(record_.get(), 0x1));  // printing only
  }

  std::string EventLog() const { return ReadAll(Root() + "/eventlog/application.log"); }

  // Files the monitor left in the output folder (the user's temporary folder).
  std::vector<std::string> OutputFolderFiles() const {
    WCHAR temp[MAX_PATH] = {};
    const DWORD n = GetTempPathW(MAX_PATH, temp);
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(winlayer::HostPath(std::u16string(temp, n)), ec))
      names.push_back(e.path().filename().string());
    return names;
  }

  HANDLE printer_ = nullptr;
  std::unique_ptr<QuorvaneDEVMODE> record_ = std::make_unique<QuorvaneDEVMODE>();
  std::string document_;
};

struct Level {
  int level;
  const char* name;
  const char* revision;  // what qpdf shows for it
  const char* method;    // the stream method qpdf names, or nothing for the RC4 revisions before 4
};

class EncryptionLevels : public OutputSettings, public ::testing::WithParamInterface<Level> {};

TEST_P(EncryptionLevels, OwnerSeesTheLevelUserOpensNoPasswordDoesNot) {
  const Level l = GetParam();
  Encrypt(l.level);
  ASSERT_TRUE(REG_SetPdfDocumentAuthor(record_.get(), u"Ada Author"));
  ASSERT_TRUE(REG_SetPdfDocumentSubject(record_.get(), u"Quarterly subject"));
  ASSERT_TRUE(REG_SetPdfDocumentKeywords(record_.get(), u"alpha, beta"));
  const Ran print = Print();
  ASSERT_EQ(print.status, 0) << print.out;
  const std::string pdf = NamedPdf(print);
  ASSERT_TRUE(fs::exists(pdf)) << print.out;

  const Ran shown = Execute({Tool("qpdf"), "--show-encryption", std::string("--password=") + kOwnerPassword, pdf},
                            Root() + "/qpdf.log");
  ASSERT_EQ(shown.status, 0) << shown.out;
  EXPECT_NE(shown.out.find(l.revision), std::string::npos) << shown.out;
  if (*l.method) {
    EXPECT_NE(shown.out.find(l.method), std::string::npos) << shown.out;
  }
  EXPECT_NE(shown.out.find("Supplied password is owner password"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("print high resolution: allowed"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("modify other: not allowed"), std::string::npos) << shown.out;

  const Ran user = Execute({Tool("qpdf"), "--check", std::string("--password=") + kUserPassword, pdf},
                           Root() + "/user.log");
  EXPECT_EQ(user.status, 0) << user.out;
  const Ran none = Execute({Tool("qpdf"), "--check", pdf}, Root() + "/none.log");
  EXPECT_EQ(none.status, 2) << none.out;
  EXPECT_NE(none.out.find("invalid password"), std::string::npos) << none.out;

  const Ran info = Execute({Tool("pdfinfo"), "-upw", kUserPassword, pdf}, Root() + "/info.log");
  ASSERT_EQ(info.status, 0) << info.out;
  EXPECT_NE(info.out.find("Author:          Ada Author"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Subject:         Quarterly subject"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Keywords:        alpha, beta"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Encrypted:       yes"), std::string::npos) << info.out;

  for (const std::string& said : {print.out, EventLog()}) {
    EXPECT_EQ(said.find(kUserPassword), std::string::npos) << said;
    EXPECT_EQ(said.find(kOwnerPassword), std::string::npos) << said;
  }
  for (const std::string& name : OutputFolderFiles())
    EXPECT_EQ(name.rfind("~qvportmon-", 0), std::string::npos) << "a temporary file is left: " << name;
}

INSTANTIATE_TEST_SUITE_P(Levels, EncryptionLevels,
                         ::testing::Values(Level{1, "Rc4_40", "R = 2", ""}, Level{2, "Rc4_128", "R = 3", ""},
                                           Level{3, "Aes128", "R = 4", "AESv2"},
                                           Level{4, "Aes256", "R = 6", "AESv3"}),
                         [](const ::testing::TestParamInfo<Level>& info) { return std::string(info.param.name); });

// Passwords asked for at print time: the ones typed into the prompt encrypt the job. Without an
// answer there is no password to encrypt with: the job fails and no file, open or not, is left.
TEST_F(OutputSettings, PasswordsFromThePromptEncryptAndNoAnswerWritesNothing) {
  Encrypt(4);
  ASSERT_TRUE(REG_SetPdfDocumentUserPassword(record_.get(), u""));
  ASSERT_TRUE(REG_SetPdfDocumentOwnerPassword(record_.get(), u""));
  ASSERT_TRUE(REG_SetPdfPromptUserForPassword(record_.get(), 1));
  const std::string script = Root() + "/password.script";
  std::ofstream(script) << "expect IDD_PDF_PASSWORD\ntype 1764 Typed-At-Print\ntype 1765 Typed-At-Print\nclick 1\n";
  const Ran asked = Print({"--script", script});
  ASSERT_EQ(asked.status, 0) << asked.out;
  const std::string pdf = NamedPdf(asked);
  const Ran user = Execute({Tool("qpdf"), "--show-encryption", "--password=Typed-At-Print", pdf}, Root() + "/q.log");
  EXPECT_EQ(user.status, 0) << user.out;
  EXPECT_NE(user.out.find("R = 6"), std::string::npos) << user.out;
  EXPECT_EQ(Execute({Tool("qpdf"), "--check", pdf}, Root() + "/none.log").status, 2);
  EXPECT_EQ(asked.out.find("Typed-At-Print"), std::string::npos) << asked.out;

  const std::string cancel = Root() + "/cancel.script";
  std::ofstream(cancel) << "expect IDD_PDF_PASSWORD\nclick 2\n";
  const std::vector<std::string> before = OutputFolderFiles();
  const Ran cancelled = Print({"--script", cancel});
  EXPECT_EQ(cancelled.status, 1) << cancelled.out;
  EXPECT_NE(cancelled.out.find("password prompt was cancelled"), std::string::npos) << cancelled.out;
  EXPECT_EQ(NamedPdf(cancelled), "") << cancelled.out;
  EXPECT_EQ(OutputFolderFiles(), before) << "nothing was written";
}

// Settings the monitor does not apply are named, each on a line of its own, in the print's
// output and in the event log; the PDF is written all the same.
TEST_F(OutputSettings, SettingsThatAreNotAppliedAreNamed) {
  DEVMODE_SetBarcodeEnabled(record_.get());
  ASSERT_TRUE(REG_SetTextStampEnable(record_.get(), 1));
  const Ran print = Print();
  ASSERT_EQ(print.status, 0) << print.out;
  EXPECT_TRUE(fs::exists(NamedPdf(print))) << print.out;
  const std::string log = EventLog();
  for (const char* line : {"Barcode is not applied", "Text stamp is not applied"}) {
    EXPECT_EQ(CountLines(print.out, std::string("qvprint: warning: ") + line), 1) << print.out;
    EXPECT_EQ(CountLines(log, line), 1) << log;
  }
  EXPECT_EQ(print.out.find("Header is not applied"), std::string::npos) << "only what is on is named";

  // With both off again, nothing is named.
  DEVMODE_ClearBarcodeEnabled(record_.get());
  ASSERT_TRUE(REG_SetTextStampEnable(record_.get(), 0));
  const Ran plain = Print();
  ASSERT_EQ(plain.status, 0) << plain.out;
  EXPECT_EQ(plain.out.find("warning"), std::string::npos) << plain.out;
}

// An output folder that is missing: the print says so once, proposes the document's name in a
// Save As dialog, and writes only where the user agreed: nothing when the dialog is left, the
// chosen folder when a folder is picked; the missing folder is never made.
TEST_F(OutputSettings, AMissingOutputFolderIsReportedAndOnlyTheChosenFolderIsWritten) {
  ASSERT_TRUE(DEVMODE_SetOutputDirectory(record_.get(), u"C:\\Gone\\Output"));
  DEVMODE_SetFileGenerationMethod(record_.get(), 6);  // named after the document
  // The Save As dialog shows the document's name (not the naming method's), whatever folder the
  // print was started in.
  const std::string left = Root() + "/left.script";
  std::ofstream(left) << "answer IDOK\nexpect GetSaveFileName\nwait 1148 page\nclose\n";
  const std::string record = Root() + "/ui.record";
  setenv("WINLAYER_UI_RECORD", record.c_str(), 1);
  const Ran cancelled = Print({"--script", left});
  EXPECT_EQ(cancelled.status, 3) << cancelled.out << ReadAll(record);
  EXPECT_EQ(CountLines(ReadAll(record), "messagebox"), 1) << ReadAll(record);
  EXPECT_FALSE(fs::exists(winlayer::HostPath(u"C:\\Gone"))) << "the missing folder is not made";

  const std::string chosen = Root() + "/chosen";
  fs::create_directories(chosen);
  const std::string pick = Root() + "/pick.script";
  std::ofstream(pick) << "answer IDOK\nexpect GetSaveFileName\nwait 1148 page\npick " << chosen << "\nclick 1\n";
  const Ran saved = Print({"--script", pick});
  unsetenv("WINLAYER_UI_RECORD");
  ASSERT_EQ(saved.status, 0) << saved.out << ReadAll(record);
  EXPECT_EQ(fs::path(NamedPdf(saved)), fs::path(chosen) / "page.pdf") << saved.out;
  EXPECT_TRUE(fs::exists(fs::path(chosen) / "page.pdf"));
  EXPECT_FALSE(fs::exists(winlayer::HostPath(u"C:\\Gone")));
}

// The plain raster printer printed straight from the print command: the command succeeds and the
// page is a picture in the printer's folder.
TEST_F(OutputSettings, TheRasterPrinterPrintsDirectly) {
  using namespace qvraster::testing;
  ASSERT_EQ(InstallRasterPrinter("Raster Direct"), 0u);
  const Ran print = Execute({Bin("qvprint"), "--printer", "Raster Direct", document_}, Root() + "/raster.log");
  EXPECT_EQ(print.status, 0) << print.out;
  std::vector<std::string> pictures;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(RasterFolder("Raster Direct"), ec))
    if (e.path().extension() == ".png") pictures.push_back(e.path().string());
  EXPECT_EQ(pictures.size(), 1u) << RasterLog("Raster Direct");

  // Removed once; a second removal finds no printer and says so.
  const std::vector<std::string> remove = {Bin("qvprinter"), "uninstall", "--raster", "--name", "Raster Direct"};
  const Ran removed = Execute(remove, Root() + "/remove.log");
  EXPECT_EQ(removed.status, 0) << removed.out;
  const Ran again = Execute(remove, Root() + "/again.log");
  EXPECT_EQ(again.status, 1) << again.out;
  EXPECT_NE(again.out.find("no printer \"Raster Direct\" is installed"), std::string::npos) << again.out;
}

}  // namespace
