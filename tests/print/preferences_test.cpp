// A new user sets the printer up with the shipped tools alone, in real processes on a fresh state
// root: qvprinter installs it, qvsheet shows its preferences under a UI-driver script and keeps
// what was accepted, and qvprint prints with it. The e-mail and the FTP upload set up in the sheet
// reach real servers on the loopback.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include <win/layer.h>
#include <win/windows.h>
#include <winlayer/state_root_test.h>

#include "loopback_server.h"
#include "processes.h"

extern char** environ;

namespace {

using namespace print_testing;
namespace fs = std::filesystem;

constexpr const char* kPrinter = "Quorvane PDF";

class NewUser : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    ASSERT_EQ(Run({Bin("qvprinter"), "install"}), 0) << said_;
  }

  // Runs a program of the build; its exit code, with what it wrote in said_.
  int Run(const std::vector<std::string>& args) {
    const std::string log = Root() + "/run.log";
    const int code = Wait(Spawn(args, log));
    said_ = ReadAll(log);
    return code;
  }

  // The preferences under a script (written to a file first), as the user keeps them.
  int Sheet(const std::string& script, const std::vector<std::string>& options = {}) {
    const std::string file = Root() + "/user.script";
    std::ofstream(file) << script;
    std::vector<std::string> args{Bin("qvsheet"), "--script", file, "--out", Root() + "/pictures"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(kPrinter);
    return Run(args);
  }

  // Prints a page with the tools/ command; the PDF it names (empty when none).
  std::string Print() {
    const std::string text = Root() + "/letter.txt";
    std::ofstream(text) << "Dear reader,\nthis page was printed.\n";
    EXPECT_EQ(Run({Bin("qvprint"), "--dpi", "100", text}), 0) << said_;
    const std::size_t at = said_.find("PDF: ");
    if (at == std::string::npos) return {};
    return said_.substr(at + 5, said_.find('\n', at) - at - 5);
  }

  // A loopback server of that kind (its folder under the state root) and the Filename Generation
  // page's steps to send to it, which follow the new printer's output folder (a new printer has
  // none yet: the page asks for one); gives the PDF the print then made, read whole, with its
  // path in `pdf`.
  std::string SendThroughTheSheet(const std::string& steps, std::string& pdf) {
    fs::create_directories(winlayer::HostPath(u"C:\\Sent"));
    EXPECT_EQ(Sheet("choose 12320 Filename Generation\ntype 132 C:\\Sent\n" + steps), 0) << said_;
    pdf = Print();
    EXPECT_FALSE(pdf.empty()) << said_;
    const std::string printed = ReadAll(pdf);
    EXPECT_EQ(printed.compare(0, 5, "%PDF-"), 0);
    return printed;
  }

  std::string said_;
};

// A4, landscape, one bit a pixel, the output folder C:\Reports and names of "Memo" and the
// counter, then OK.
constexpr const char* kPreferences = R"(choose 113 A4
check 109
choose 12320 File Format
check 1030
choose 12320 Filename Generation
type 132 C:\Reports
choose 1032 File name template
click 1303/1262
expect BASICFILEGENDLG
type 1146 Memo
choose 1004 Counter
click 1
click 1
)";

TEST_F(NewUser, PreferencesKeptByTheSheetMakeTheNextPrint) {
  fs::create_directories(winlayer::HostPath(u"C:\\Reports"));
  ASSERT_EQ(Sheet(kPreferences), 0) << said_;
  // Every page and dialog is pictured under its own title.
  EXPECT_TRUE(fs::exists(Root() + "/pictures")) << said_;
  for (const auto& picture : fs::directory_iterator(Root() + "/pictures"))
    EXPECT_EQ(picture.path().filename().string().find("-dialog.png"), std::string::npos) << picture.path();

  const std::string pdf = Print();
  ASSERT_FALSE(pdf.empty()) << said_;
  EXPECT_EQ(fs::path(pdf).parent_path(), fs::path(winlayer::HostPath(u"C:\\Reports")));
  EXPECT_TRUE(std::regex_match(fs::path(pdf).filename().string(), std::regex("Memo[0-9_]+\\.pdf")))
      << fs::path(pdf).filename();
  ASSERT_EQ(Run({"/usr/bin/pdfinfo", pdf}), 0) << said_;
  // A4 across: 297 x 210 mm.
  EXPECT_TRUE(std::regex_search(said_, std::regex("Page size: +84[12](\\.[0-9]+)? x 595(\\.[0-9]+)? pts")))
      << said_;
  ASSERT_EQ(Run({"/usr/bin/pdfimages", "-list", pdf}), 0) << said_;
  // The page's picture: one colour component of one bit.
  EXPECT_TRUE(std::regex_search(said_, std::regex("\\n +1 +0 +[a-z]+ +[0-9]+ +[0-9]+ +[a-z]+ +1 +1 ")))
      << said_;
}

TEST_F(NewUser, ASheetNotAcceptedWholeKeepsNothing) {
  fs::create_directories(winlayer::HostPath(u"C:\\Reports"));
  const struct {
    const char* what;
    std::string script;
    std::vector<std::string> options;
    int exitCode;
  } cases[] = {
      {"a step on a control the page does not have", "choose 113 A4\nclick 4242\nclick 1\n", {}, 1},
      {"a message box the script does not answer",
       // The restore-defaults question of the General page, then nothing.
       "choose 113 A4\nclick 1133\n",
       {},
       1},
      {"steps left over once the sheet closed", "choose 113 A4\nclick 1\ncheck 109\n", {}, 1},
      {"only viewed", kPreferences, {"--view"}, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Sheet(c.script, c.options), c.exitCode) << c.what << "\n" << said_;
    const std::string pdf = Print();
    ASSERT_FALSE(pdf.empty()) << c.what << "\n" << said_;
    EXPECT_NE(fs::path(pdf).parent_path(), fs::path(winlayer::HostPath(u"C:\\Reports"))) << c.what;
    ASSERT_EQ(Run({"/usr/bin/pdfinfo", pdf}), 0) << said_;
    // Still the printer's letter paper upright.
    EXPECT_TRUE(std::regex_search(said_, std::regex("Page size: +612(\\.[0-9]+)? x 792(\\.[0-9]+)? pts")))
        << c.what << "\n" << said_;
  }
  EXPECT_EQ(Run({Bin("qvsheet"), "--script"}), 2);
  EXPECT_EQ(Run({Bin("qvsheet"), "--bogus", kPrinter}), 2);
  EXPECT_EQ(Run({Bin("qvsheet")}), 2);
}

TEST_F(NewUser, EmailSetUpInTheSheetMailsThePrint) {
  const std::string mail = Root() + "/mail";
  fs::create_directories(mail);
  loopback::Server smtp({"smtp", mail, "mailer", "Mail-pw1"});
  ASSERT_NE(smtp.port(), 0);
  const std::string steps = R"(check 1233
click 1262
expect EMAILSETTINGS_DIALOG
check 1268
click 1675
expect IDD_SMTP_SETTINGS
type 1270 127.0.0.1
tab
type 1271 )" + std::to_string(smtp.port()) + R"(
type 1242 printer@example.test
type 1241 mailer
type 1276 Mail-pw1
type 1277 Mail-pw1
click 1
check 1308
type 1283 office@example.test
type 1187 Printed
click 1
click 1
)";
  std::string pdf;
  const std::string printed = SendThroughTheSheet(steps, pdf);
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(Eventually([&] { return fs::exists(mail + "/1.eml"); })) << "no mail arrived";
  EXPECT_EQ(ReadAll(mail + "/1.env"), "from printer@example.test\nto office@example.test\n");
  const std::string eml = ReadAll(mail + "/1.eml");
  const std::size_t headersEnd = eml.find("\r\n\r\n");
  const std::string headers = eml.substr(0, headersEnd);
  EXPECT_NE(headers.find("Subject: Printed"), std::string::npos) << headers;
  EXPECT_TRUE(std::regex_search(headers, std::regex("(^|\\r\\n)Date: [A-Z][a-z]{2}, [0-9]{2} [A-Z][a-z]{2} [0-9]{4} "
                                                    "[0-9]{2}:[0-9]{2}:[0-9]{2} \\+0000\\r?(\\n|$)")))
      << headers;
  EXPECT_TRUE(std::regex_search(headers, std::regex("(^|\\r\\n)Message-ID: <[^<>@ ]+@example\\.test>")))
      << headers;
  const std::size_t named = eml.find("filename=\"" + fs::path(pdf).filename().string() + "\"");
  ASSERT_NE(named, std::string::npos) << eml.substr(0, 1200);
  const std::size_t start = eml.find("\r\n\r\n", named);
  const std::size_t end = eml.find("\r\n--", start);
  EXPECT_EQ(DecodeBase64(std::string_view(eml).substr(start + 4, end - start - 4)), printed);
}

TEST_F(NewUser, FtpSetUpInTheSheetUploadsThePrint) {
  const std::string served = Root() + "/ftp";
  fs::create_directories(served);
  loopback::Server ftp({"ftp", served, "uploader", "Ftp-pw1"});
  ASSERT_NE(ftp.port(), 0);
  const std::string steps = R"(check 1059
click 1136
expect FTP_CONNECTION_LIST_DIALOG
click 4
expect FTP_CONNECTION_SETTINGS_DIALOG
type 1310 Loopback
type 1312 127.0.0.1
tab
type 1314 )" + std::to_string(ftp.port()) + R"(
type 1315 uploader
type 1316 Ftp-pw1
type 1317 Ftp-pw1
type 1318 printed
check 1249
click 1
click 1
click 1
)";
  std::string pdf;
  const std::string printed = SendThroughTheSheet(steps, pdf);
  ASSERT_FALSE(HasFailure());
  const std::string uploaded = served + "/printed/" + fs::path(pdf).filename().string();
  // The server writes the file as it arrives: done when it holds every byte.
  ASSERT_TRUE(Eventually([&] { return fs::exists(uploaded) && fs::file_size(uploaded) >= printed.size(); }))
      << "nothing uploaded as " << uploaded;
  EXPECT_EQ(ReadAll(uploaded), printed);
}

}  // namespace
