// The names of the PDFs in real processes: qvprinter installs the printer with its shipped data,
// qvsheet keeps each user's preferences, qvprint prints. A print never replaces a file that is
// already there unless the user chose to overwrite: not one planted before the first print of a
// fresh install, not another user's PDF in a folder they share.
#include <gtest/gtest.h>

#include <settings/devmode.h>
#include <settings/lifecycle.h>
#include <settings/output_settings.h>
#include <settings/settings.h>
#include <win/layer.h>
#include <win/windows.h>
#include <winlayer/state_root_test.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "processes.h"

extern char** environ;

namespace {

using namespace print_testing;
namespace fs = std::filesystem;

constexpr const char* kPrinter = "Quorvane PDF";

struct Ran {
  int code = -1;
  std::string said;
};

// Runs a program of the build as `user` (the layer's user; empty: the test's own), with its
// output in `log`.
Ran RunAs(const std::string& user, const std::vector<std::string>& args, const std::string& log) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("WINLAYER_USER=", 0) != 0) env.emplace_back(*e);
  if (!user.empty()) env.push_back("WINLAYER_USER=" + user);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  Ran ran;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) ran.code = Wait(pid);
  posix_spawn_file_actions_destroy(&actions);
  ran.said = ReadAll(log);
  return ran;
}

std::string PdfOf(const Ran& print) {
  const std::size_t at = print.said.find("PDF: ");
  if (at == std::string::npos) return "";
  return print.said.substr(at + 5, print.said.find('\n', at) - at - 5);
}

class OutputNames : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    const Ran install = RunAs("", {Bin("qvprinter"), "install"}, Root() + "/install.log");
    ASSERT_EQ(install.code, 0) << install.said;
    document_ = Root() + "/page.txt";
    std::ofstream(document_) << "A page\n";
  }
  std::string document_;
};

TEST_F(OutputNames, APlantedFileWithTheFirstPrintsNameIsKept) {
  WCHAR temp[MAX_PATH] = {};
  const DWORD n = GetTempPathW(MAX_PATH, temp);
  ASSERT_GT(n, 0u);
  const fs::path folder = winlayer::HostPath(std::u16string(temp, n));
  fs::create_directories(folder);
  const fs::path planted = folder / "AAA0000001.pdf";
  std::ofstream(planted) << "the user's own file";

  const Ran print = RunAs("", {Bin("qvprint"), "--mono", "--dpi", "72", document_}, Root() + "/print.log");
  ASSERT_EQ(print.code, 0) << print.said;
  const fs::path pdf = PdfOf(print);
  EXPECT_EQ(pdf, folder / "AAA0000002.pdf") << print.said;
  EXPECT_EQ(ReadAll(planted.string()), "the user's own file");
  EXPECT_EQ(ReadAll(pdf.string()).compare(0, 5, "%PDF-"), 0);
}

// Two users keep the same folder and the same counted name in their preferences, each with a
// counter of their own, and print sixteen jobs each at once: every job has a PDF of its own.
TEST_F(OutputNames, TwoUsersPrintingAtOnceIntoOneFolderKeepEveryPdf) {
  constexpr int kPrintsEach = 16;
  const std::string users[] = {"alice", "bob"};
  fs::create_directories(winlayer::HostPath(u"C:\\Shared"));
  const std::string script = Root() + "/shared.script";
  std::ofstream(script) << "choose 12320 Filename Generation\n"
                           "type 132 C:\\Shared\n"
                           "choose 1032 File name template\n"
                           "click 1303/1262\n"
                           "expect BASICFILEGENDLG\n"
                           "type 1146 Memo\n"
                           "choose 1004 Counter\n"
                           "click 1\n"
                           "click 1\n";
  for (const std::string& user : users) {
    const Ran sheet = RunAs(user, {Bin("qvsheet"), "--script", script, "--out", Root() + "/pictures", kPrinter},
                            Root() + "/sheet-" + user + ".log");
    ASSERT_EQ(sheet.code, 0) << user << ": " << sheet.said;
  }
  std::vector<Ran> prints(2 * kPrintsEach);
  std::vector<std::thread> threads;
  for (int i = 0; i < 2 * kPrintsEach; ++i) {
    threads.emplace_back([&, i] {
      const std::string& user = users[i % 2];
      prints[i] = RunAs(user, {Bin("qvprint"), "--printer", kPrinter, "--mono", "--dpi", "72", document_},
                        Root() + "/print-" + std::to_string(i) + ".log");
    });
  }
  for (std::thread& t : threads) t.join();
  std::set<std::string> named;
  for (int i = 0; i < 2 * kPrintsEach; ++i) {
    SCOPED_TRACE("print " + std::to_string(i) + " of " + users[i % 2]);
    ASSERT_EQ(prints[i].code, 0) << prints[i].said;
    const std::string pdf = PdfOf(prints[i]);
    EXPECT_EQ(fs::path(pdf).parent_path(), fs::path(winlayer::HostPath(u"C:\\Shared"))) << prints[i].said;
    EXPECT_TRUE(std::regex_match(fs::path(pdf).filename().string(), std::regex("Memo[0-9_]+\\.pdf"))) << pdf;
    named.insert(pdf);
  }
  EXPECT_EQ(named.size(), static_cast<std::size_t>(2 * kPrintsEach)) << "two prints named one file";
  std::size_t pdfs = 0;
  for (const auto& entry : fs::directory_iterator(winlayer::HostPath(u"C:\\Shared"))) {
    EXPECT_EQ(entry.path().extension(), ".pdf") << entry.path();
    pdfs += ReadAll(entry.path().string()).compare(0, 5, "%PDF-") == 0;
  }
  EXPECT_EQ(pdfs, static_cast<std::size_t>(2 * kPrintsEach));
}

// Prints into an output folder on a small file system until it is full, with each encryption
// level and with none: every print either ends well with a PDF that qpdf checks whole (opened
// with its password), or fails and leaves nothing in the folder. The folder is a tmpfs mounted
// in a mount namespace of its own, so the test needs the right to make one (it is skipped
// otherwise).
TEST_F(OutputNames, PrintsIntoAFullFolderAreWholeOrLeaveNothing) {
  constexpr const char* kPassword = "Full-Disk 1";
  HANDLE printer = nullptr;
  std::u16string name = winlayer::FromUtf8(kPrinter);
  ASSERT_TRUE(OpenPrinterW(name.data(), &printer, nullptr));
  auto record = std::make_unique<QuorvaneDEVMODE>();
  ASSERT_TRUE(LoadPrinterDevMode(printer, record.get(), FALSE));
  ASSERT_TRUE(REG_SetPostPrintOpenOutputFolder(record.get(), FALSE));
  ASSERT_TRUE(REG_SetPostPrintViewInDefaultViewer(record.get(), FALSE));
  ASSERT_TRUE(REG_SetPdfDocumentUserPassword(record.get(), winlayer::FromUtf8(kPassword).c_str()));
  ASSERT_TRUE(REG_SetPdfDocumentOwnerPassword(record.get(), u"Owner-Full 2"));
  WCHAR temp[MAX_PATH] = {};
  const DWORD n = GetTempPathW(MAX_PATH, temp);
  ASSERT_GT(n, 0u);
  const std::string folder = winlayer::HostPath(std::u16string(temp, n));
  fs::create_directories(folder);
  const std::string picture = std::string(QV_SOURCE_DIR) + "/tools/sample/picture.png";
  // Up to 8 prints, until two have failed; each line says how one ended.
  const char* script =
      "mount -t tmpfs -o size=\"$1\" tmpfs \"$0\" || exit 77; pw=\"$2\"; shift 2; fails=0; i=0; "
      "while [ $fails -lt 2 ] && [ $i -lt 8 ]; do i=$((i+1)); "
      "  before=$(ls -A \"$0\"); out=$(\"$@\" 2>&1); rc=$?; "
      "  if [ $rc -eq 0 ]; then pdf=$(printf '%s\\n' \"$out\" | sed -n 's/^PDF: //p'); "
      "    if qpdf --check --password=\"$pw\" \"$pdf\" >/dev/null 2>&1; then echo \"print $i: whole\"; "
      "    else echo \"print $i: BROKEN [$pdf] $out\"; fi; "
      "  else fails=$((fails+1)); after=$(ls -A \"$0\"); "
      "    if [ \"$after\" = \"$before\" ]; then echo \"print $i: failed, nothing left\"; "
      "    else echo \"print $i: LEFT [$after] $out\"; fi; fi; "
      "done";
  for (int level = 0; level <= 4; ++level) {
    SCOPED_TRACE("encryption level " + std::to_string(level));
    ASSERT_TRUE(REG_SetPdfDocumentEncryption(record.get(), level));
    SaveDevMode(printer, record.get(), TRUE, TRUE);
    const Ran run = RunAs("", {"/usr/bin/unshare", "-m", "--", "/bin/sh", "-c", script, folder, "40k", kPassword,
                               Bin("qvprint"), "--colour", "--dpi", "150", picture},
                          Root() + "/full.log");
    if (run.code == 77 || run.said.find("unshare:") != std::string::npos) GTEST_SKIP() << run.said;
    ASSERT_EQ(run.code, 0) << run.said;
    int whole = 0, failed = 0;
    std::istringstream lines(run.said);
    for (std::string line; std::getline(lines, line);) {
      if (line.find(": whole") != std::string::npos) ++whole;
      else if (line.find(": failed, nothing left") != std::string::npos) ++failed;
      else ADD_FAILURE() << line;
    }
    EXPECT_GT(whole, 0) << run.said;
    EXPECT_EQ(failed, 2) << run.said;
  }
  ClosePrinter(printer);
}

}  // namespace
