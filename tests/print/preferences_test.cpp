// A new user sets the printer up with the shipped tools alone, in real processes on a fresh state
// root: qvprinter installs it, qvsheet shows its preferences under a UI-driver script and keeps
// what was accepted, and qvprint prints with it. The e-mail and the FTP upload set up in the sheet
// reach real servers on the loopback.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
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

// The README's e-mail steps on the Filename Generation page: an SMTP server on that port.
std::string EmailSteps(int port) {
  return R"(check 1233
click 1262
expect EMAILSETTINGS_DIALOG
check 1268
click 1675
expect IDD_SMTP_SETTINGS
type 1270 127.0.0.1
tab
type 1271 )" + std::to_string(port) + R"(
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
}

// The README's FTP steps: a new connection to a server on that port.
std::string FtpSteps(int port) {
  return R"(check 1059
click 1136
expect FTP_CONNECTION_LIST_DIALOG
click 4
expect FTP_CONNECTION_SETTINGS_DIALOG
type 1310 Loopback
type 1312 127.0.0.1
tab
type 1314 )" + std::to_string(port) + R"(
type 1315 uploader
type 1316 Ftp-pw1
type 1317 Ftp-pw1
type 1318 printed
check 1249
click 1
click 1
click 1
)";
}

// Every key and value below a key, by path.
using RegistryTree = std::map<std::u16string, std::pair<DWORD, std::vector<BYTE>>>;
void ReadTree(HKEY root, const std::u16string& path, RegistryTree& tree) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  tree[path];
  for (DWORD i = 0;; ++i) {
    std::vector<WCHAR> name(16384);
    DWORD chars = 16384, type = 0, size = 0;
    if (RegEnumValueW(key, i, name.data(), &chars, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
    std::vector<BYTE> data(size);
    chars = 16384;
    RegEnumValueW(key, i, name.data(), &chars, nullptr, &type, data.empty() ? nullptr : data.data(), &size);
    tree[path + u"|" + std::u16string(name.data(), chars)] = {type, data};
  }
  std::vector<std::u16string> subKeys;
  for (DWORD i = 0;; ++i) {
    WCHAR name[256] = {};
    DWORD chars = 256;
    if (RegEnumKeyExW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    subKeys.emplace_back(name, chars);
  }
  RegCloseKey(key);
  for (const auto& sub : subKeys) ReadTree(root, path.empty() ? sub : path + u"\\" + sub, tree);
}

// The user's whole registry and the machine-wide settings kept for every user.
RegistryTree UsersRegistry() {
  RegistryTree tree;
  ReadTree(HKEY_CURRENT_USER, u"SOFTWARE", tree);
  RegistryTree machine;
  ReadTree(HKEY_USERS, u".DEFAULT", machine);
  for (auto& [path, value] : machine) tree[u"HKU\\" + path] = std::move(value);
  return tree;
}

std::string Differences(const RegistryTree& before, const RegistryTree& after) {
  std::string out;
  for (const auto& [path, value] : after)
    if (!before.count(path) || before.at(path) != value) out += "written: " + winlayer::ToUtf8(path) + "\n";
  for (const auto& [path, value] : before)
    if (!after.count(path)) out += "deleted: " + winlayer::ToUtf8(path) + "\n";
  return out;
}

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
  const std::string steps = EmailSteps(smtp.port());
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
  const std::string steps = FtpSteps(ftp.port());
  std::string pdf;
  const std::string printed = SendThroughTheSheet(steps, pdf);
  ASSERT_FALSE(HasFailure());
  const std::string uploaded = served + "/printed/" + fs::path(pdf).filename().string();
  // The server writes the file as it arrives: done when it holds every byte.
  ASSERT_TRUE(Eventually([&] { return fs::exists(uploaded) && fs::file_size(uploaded) >= printed.size(); }))
      << "nothing uploaded as " << uploaded;
  EXPECT_EQ(ReadAll(uploaded), printed);
}

// A sheet whose record is not kept leaves no setting behind either: the e-mail and FTP pages
// write the registry as the sheet's OK is pressed, before qvsheet knows whether it keeps the
// record. The user's registry is then byte for byte what it was.
TEST_F(NewUser, WhatTheSheetDoesNotKeepLeavesTheRegistryAsItWas) {
  fs::create_directories(winlayer::HostPath(u"C:\\Sent"));
  const std::string folder = "choose 12320 Filename Generation\ntype 132 C:\\Sent\n";
  const struct {
    const char* what;
    std::string script;
    std::vector<std::string> options;
    int exitCode;
  } cases[] = {
      {"e-mail, only viewed", folder + EmailSteps(2525), {"--view"}, 0},
      {"e-mail, one step too many", folder + EmailSteps(2525) + "check 109\n", {}, 1},
      {"FTP, only viewed", folder + FtpSteps(2121), {"--view"}, 0},
      {"FTP, one step too many", folder + FtpSteps(2121) + "check 109\n", {}, 1},
  };
  for (const auto& c : cases) {
    const RegistryTree before = UsersRegistry();
    EXPECT_EQ(Sheet(c.script, c.options), c.exitCode) << c.what << "\n" << said_;
    EXPECT_EQ(Differences(before, UsersRegistry()), "") << c.what;
  }
  // The same e-mail steps kept: the registry holds them (the steps reach the pages).
  const RegistryTree before = UsersRegistry();
  ASSERT_EQ(Sheet(folder + EmailSteps(2525)), 0) << said_;
  EXPECT_NE(Differences(before, UsersRegistry()).find("SMTP Server"), std::string::npos);
}

// The printer's printing defaults, set by an administrator of the printer: the record every user
// without their own starts from (level 8), while the administrator's own record stays theirs.
TEST_F(NewUser, AnAdministratorSetsThePrintingDefaults) {
  ASSERT_EQ(Sheet("choose 113 A4\ncheck 109\nclick 1\n", {"--defaults"}), 0) << said_;
  EXPECT_NE(said_.find("printing defaults"), std::string::npos) << said_;
  std::u16string name = winlayer::FromUtf8(kPrinter);
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(name.data(), &printer, nullptr));
  const auto record = [&](DWORD level) {
    DWORD needed = 0;
    GetPrinterW(printer, level, nullptr, 0, &needed);
    std::vector<BYTE> buffer(needed);
    DEVMODEW dm{};
    if (needed && GetPrinterW(printer, level, buffer.data(), needed, &needed) &&
        reinterpret_cast<PRINTER_INFO_9W*>(buffer.data())->pDevMode)
      dm = *reinterpret_cast<PRINTER_INFO_9W*>(buffer.data())->pDevMode;
    return dm;
  };
  const DEVMODEW everyone = record(8);
  EXPECT_EQ(everyone.dmPaperSize, DMPAPER_A4);
  EXPECT_EQ(everyone.dmOrientation, DMORIENT_LANDSCAPE);
  EXPECT_NE(record(9).dmPaperSize, DMPAPER_A4) << "the administrator's own record is not the printer's";
  ClosePrinter(printer);
  // Not kept: the printer's defaults stay.
  EXPECT_EQ(Sheet("choose 113 Letter\nclick 2\ncheck 109\n", {"--defaults"}), 1) << said_;
  ASSERT_TRUE(OpenPrinterW(name.data(), &printer, nullptr));
  EXPECT_EQ(record(8).dmPaperSize, DMPAPER_A4);
  ClosePrinter(printer);
  EXPECT_EQ(Run({Bin("qvsheet"), "--view", "--defaults", kPrinter}), 2) << said_;
}

// The conventions of a tool: help and version on standard output with exit 0, and files only
// where the user said: no pictures without --out, a script's relative "save" under --out.
TEST_F(NewUser, HelpVersionAndPicturesOnlyWhereAsked) {
  EXPECT_EQ(Run({Bin("qvsheet"), "--help"}), 0);
  EXPECT_EQ(said_.rfind("usage: qvsheet", 0), 0u) << said_;
  EXPECT_EQ(Run({Bin("qvsheet"), "--version"}), 0);
  EXPECT_TRUE(std::regex_match(said_, std::regex("qvsheet [0-9][0-9.]*\n"))) << said_;

  const fs::path scratch = Root() + "/scratch";
  fs::create_directories(scratch);
  const fs::path home = fs::current_path();
  fs::current_path(scratch);
  const std::string script = Root() + "/view.script";
  std::ofstream(script) << "save general.png\nclick 2\n";
  const int withoutOut = Run({Bin("qvsheet"), "--view", "--script", script, kPrinter});
  const int plain = Run({Bin("qvsheet"), "--view", kPrinter});
  fs::current_path(home);
  EXPECT_EQ(withoutOut, 2) << "a relative save step needs --out";
  EXPECT_EQ(plain, 0) << said_;
  EXPECT_TRUE(fs::is_empty(scratch)) << "pictures written where the tool ran";

  const std::string out = Root() + "/pictures";
  ASSERT_EQ(Run({Bin("qvsheet"), "--view", "--script", script, "--out", out, kPrinter}), 0) << said_;
  EXPECT_TRUE(fs::exists(out + "/general.png"));
}

}  // namespace
