// What the print command says against what the printer did, in real processes: an output folder
// that is missing or refused sends the print to a Save As in the user's documents with the
// document's name, never into the folder the command runs in; the document is named by its
// file's name; and a --script whose steps fail, are left over or cannot be read is reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <settings/devmode.h>
#include <settings/lifecycle.h>
#include <settings/settings.h>
#include <win/layer.h>
#include <win/windows.h>
#include <winlayer/state_root_test.h>

#include "run_program.h"

namespace {

namespace fs = std::filesystem;
using namespace qvprint_testing;

constexpr const char16_t* kPrinter = u"Quorvane PDF";

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::vector<std::string> Listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class PrintOutcome : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    scratch_ = fs::path(Root()) / "scratch";
    fs::create_directories(scratch_ / "deep" / "er");
    document_ = (scratch_ / "deep" / "er" / "page.txt").string();
    std::ofstream(document_) << "One page\n";
    const Outcome install = Execute({Bin("qvprinter"), "install"});
    ASSERT_EQ(install.status, 0) << install.out;
    std::u16string name = kPrinter;
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer_, nullptr));
    ASSERT_TRUE(LoadPrinterDevMode(printer_, record_.get(), FALSE));
    ASSERT_TRUE(REG_SetPostPrintOpenOutputFolder(record_.get(), FALSE));
    ASSERT_TRUE(REG_SetPostPrintViewInDefaultViewer(record_.get(), FALSE));
  }
  void TearDown() override {
    if (printer_) ClosePrinter(printer_);
    StateRootTest::TearDown();
  }
  static std::string Bin(const char* program) { return winlayer::testing::ProgramFolder() + "/" + program; }
  // The user's output folder and naming method, kept as the user's own settings.
  void Settings(const char16_t* folder, DWORD method) {
    ASSERT_TRUE(DEVMODE_SetOutputDirectory(record_.get(), folder));
    DEVMODE_SetFileGenerationMethod(record_.get(), method);
    SaveDevMode(printer_, record_.get(), TRUE, TRUE);
  }
  // qvprint on the page from the scratch folder, as a user who runs it there.
  Outcome Print(std::vector<std::string> extra = {}) const {
    std::vector<std::string> args = {Bin("qvprint"), "--mono", "--dpi", "72"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back("deep/er/page.txt");
    return Execute(args, scratch_.string());
  }
  std::string Script(const std::string& name, const std::string& steps) const {
    const std::string path = Root() + "/" + name;
    std::ofstream(path) << steps;
    return path;
  }
  static fs::path Documents() { return winlayer::HostPath(winlayer::UserFolder(winlayer::UserFolderId::Documents)); }

  HANDLE printer_ = nullptr;
  std::unique_ptr<QuorvaneDEVMODE> record_ = std::make_unique<QuorvaneDEVMODE>();
  fs::path scratch_;
  std::string document_;
};

// Without a script the print takes every default answer: one message that says what is wrong
// with the folder, then the Save As proposes the document's name in the user's documents, and
// the PDF is written there, whatever the naming method (a unique name or a counter cannot be
// made in a folder that is not there). Nothing is made in the folder the command runs in, and
// the refused folder is not made either.
TEST_F(PrintOutcome, ARefusedOutputFolderSendsThePrintToTheUsersDocuments) {
  fs::create_directories(winlayer::HostPath(u"C:\\Taken"));
  std::ofstream(winlayer::HostPath(u"C:\\Taken\\Plain")) << "a file where the folder should be";
  const struct {
    const char16_t* folder;
    DWORD method;
    const char* message;
  } cases[] = {
      {u"C:\\Gone\\Output", 0, "The output folder C:\\\\Gone\\\\Output does not exist."},
      {u"C:\\Gone\\Output", 6, "The output folder C:\\\\Gone\\\\Output does not exist."},
      {u"C:\\Taken\\Plain", 0, "The output folder cannot be written to."},
  };
  const std::vector<std::string> before = Listing(scratch_);
  for (const auto& c : cases) {
    SCOPED_TRACE(winlayer::ToUtf8(c.folder) + " method " + std::to_string(c.method));
    Settings(c.folder, c.method);
    const Outcome run = Print();
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(Count(run.out, "uidriver: messagebox"), 1u) << run.out;
    EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
    EXPECT_EQ(fs::path(NamedPdf(run)), Documents() / "page.pdf") << run.out;
    EXPECT_TRUE(fs::exists(Documents() / "page.pdf"));
    EXPECT_EQ(Listing(scratch_), before);
    fs::remove(Documents() / "page.pdf");
  }
  EXPECT_FALSE(fs::exists(winlayer::HostPath(u"C:\\Gone")));
}

// The document's name is its file's name, as an editor names what it prints: the PDF's title
// holds no host folder.
TEST_F(PrintOutcome, TheDocumentIsNamedByItsFileName) {
  fs::create_directories(winlayer::HostPath(u"C:\\Out"));
  Settings(u"C:\\Out", 6);
  const Outcome run = Print();
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(fs::path(NamedPdf(run)).filename(), "page txt.pdf") << run.out;
  // "page.txt" as the PDF's text string: UTF-16 with its byte-order mark, in hexadecimal.
  const std::string pdf = ReadAll(NamedPdf(run));
  EXPECT_NE(pdf.find("/Title <FEFF0070006100670065002E007400780074>"), std::string::npos);
}

// The PDF named is the one the monitor wrote, up to the longest output name it keeps for the
// job (259 characters, the document's name shortened to fit): a name near that length is no less
// written than a shorter one.
TEST_F(PrintOutcome, TheLongestOutputNameIsReportedAsWritten) {
  for (const size_t length : {258u, 259u}) {
    // "C:\" + folder + "\page txt.pdf" (the document's name by method 6).
    const std::u16string folder = u"C:\\" + std::u16string(length - 3 - 13, u'f');
    fs::create_directories(winlayer::HostPath(folder));
    Settings(folder.c_str(), 6);
    const Outcome run = Print();
    EXPECT_EQ(run.status, 0) << run.out;
    const fs::path named = NamedPdf(run);
    EXPECT_EQ(named.parent_path(), fs::path(winlayer::HostPath(folder))) << run.out;
    EXPECT_TRUE(named.filename().string().starts_with("pa")) << run.out;
    EXPECT_EQ(named.extension(), ".pdf") << run.out;
    EXPECT_TRUE(fs::exists(named)) << run.out;
  }
}

// A script that cannot be read or leaves steps unused, or a step that fails in the print's
// dialogs, gives exit 1 and says so; a script that does not parse gives 2. A failed step is
// named with its reason; a script that runs out is a failure, not the user's cancel (3).
TEST_F(PrintOutcome, ScriptProblemsAreReported) {
  fs::create_directories(winlayer::HostPath(u"C:\\Out"));
  fs::create_directories(fs::path(Root()) / "a folder");
  const struct {
    const char16_t* folder;  // the output folder: a missing one brings a message and the Save As
    std::string script;
    int status;
    std::string message;
  } cases[] = {
      {u"C:\\Out", Root() + "/missing.script", 1, "the script " + Root() + "/missing.script cannot be read"},
      {u"C:\\Out", Root() + "/a folder", 1, "the script cannot be read: " + Root() + "/a folder is a folder"},
      {u"C:\\Out", Script("unknown.script", "click 1\nfrobnicate 2\n"), 2, "unknown.script: line 2: "},
      {u"C:\\Out", Script("left.script", "click 1\n"), 1, "qvprint: 1 step(s) of the script were not used"},
      {u"C:\\Gone", Script("fails.script", "answer IDOK\nexpect GetSaveFileName\nclick 4242\n"), 1,
       "qvprint: the script failed: step \"click 4242\": "},
      {u"C:\\Gone", Script("short.script", "answer IDOK\n"), 1,
       "qvprint: the script failed: script ran out in dialog GetSaveFileName"},
      // In sections, each program's steps are its own, and their failures come through the
      // record that the programs share.
      {u"C:\\Gone", Script("sections.script", "program qvprint\nanswer IDOK\nexpect GetSaveFileName\nclick 4242\n"), 1,
       "qvprint: the script failed in qvprint: step \"click 4242\": "},
      {u"C:\\Gone", Script("good.script", "program qvprint\nanswer IDOK\nexpect GetSaveFileName\nclick 1\n"), 0,
       "PDF: " + (Documents() / "page.pdf").string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    Settings(c.folder, 0);
    const Outcome run = Print({"--script", c.script});
    EXPECT_EQ(run.status, c.status) << run.out;
    EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
    fs::remove(Documents() / "page.pdf");
  }
  // The print with steps left over was made all the same, and says where.
  Settings(u"C:\\Out", 0);
  const Outcome left = Print({"--script", Root() + "/left.script"});
  EXPECT_EQ(left.status, 1);
  EXPECT_TRUE(fs::exists(NamedPdf(left))) << left.out;
}

}  // namespace
