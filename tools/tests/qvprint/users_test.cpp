// The print command for the users of one machine: the administrator installs the printer,
// every other user prints to it without a default printer of their own, with the printer's
// defaults until they keep settings of their own, and is told which printers there are when
// there is no one PDF printer to print to.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <win/layer.h>
#include <win/windows.h>
#include <winlayer/state_root_test.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string out;  // standard output and standard error together
};

// Runs a program (no shell) as a user of the machine (empty: the test's own user).
Outcome ExecuteAs(const std::string& user, const std::vector<std::string>& args) {
  Outcome run;
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "WINLAYER_USER=", 14) != 0) env.emplace_back(*e);
  if (!user.empty()) env.push_back("WINLAYER_USER=" + user);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (spawned == 0) {
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof(buffer))) > 0;) run.out.append(buffer, static_cast<size_t>(n));
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  close(fds[0]);
  return run;
}

std::string Bin(const char* program) { return winlayer::testing::ProgramFolder() + "/" + program; }

// The test process acts as a user for a while, as another logon of the machine would.
class ActAs {
 public:
  explicit ActAs(const char* user) { setenv("WINLAYER_USER", user, 1); }
  ~ActAs() { unsetenv("WINLAYER_USER"); }
  ActAs(const ActAs&) = delete;
  ActAs& operator=(const ActAs&) = delete;
};

class PrinterUsers : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    unsetenv("WINLAYER_USER");
    text_ = Root() + "/note.txt";
    std::ofstream(text_) << "A note\n";
  }
  void TearDown() override {
    unsetenv("WINLAYER_USER");
    StateRootTest::TearDown();
  }

  // A user's print of the note, cheap pages; the PDF it names, or the reason it names none.
  std::string Print(const std::string& user) const {
    const Outcome print = ExecuteAs(user, {Bin("qvprint"), "--mono", "--dpi", "72", text_});
    const size_t at = print.out.find("PDF: ");
    if (print.status != 0 || at == std::string::npos) return "failed: " + print.out;
    const std::string pdf = print.out.substr(at + 5);
    return pdf.substr(0, pdf.find('\n'));
  }

  // "landscape" or "portrait" from the PDF's first page.
  static std::string Orientation(const std::string& pdf) {
    const Outcome info = ExecuteAs("", {"/usr/bin/pdfinfo", pdf});
    const size_t at = info.out.find("Page size:");
    if (info.status != 0 || at == std::string::npos) return "unreadable: " + info.out;
    double width = 0, height = 0;
    if (std::sscanf(info.out.c_str() + at, "Page size: %lf x %lf", &width, &height) != 2) return "unreadable";
    return width > height ? "landscape" : "portrait";
  }

  // The printer's default record (level 8), as bytes.
  static std::vector<BYTE> DefaultRecord(HANDLE printer) {
    DWORD needed = 0;
    GetPrinterW(printer, 8, nullptr, 0, &needed);
    std::vector<BYTE> buffer(needed);
    if (!needed || !GetPrinterW(printer, 8, buffer.data(), needed, &needed)) return {};
    const DEVMODEW* dm = reinterpret_cast<const PRINTER_INFO_8W*>(buffer.data())->pDevMode;
    if (!dm) return {};
    const auto* bytes = reinterpret_cast<const BYTE*>(dm);
    return std::vector<BYTE>(bytes, bytes + dm->dmSize + dm->dmDriverExtra);
  }

  // Whether the user of the process keeps a record of their own for the printer (level 9).
  static bool HasOwnRecord(const char* printerName) {
    std::u16string name = winlayer::FromUtf8(printerName);
    HANDLE printer = nullptr;
    if (!OpenPrinterW(name.data(), &printer, nullptr)) return false;
    DWORD needed = 0;
    GetPrinterW(printer, 9, nullptr, 0, &needed);
    std::vector<BYTE> buffer(needed);
    const bool own = needed && GetPrinterW(printer, 9, buffer.data(), needed, &needed) &&
                     reinterpret_cast<const PRINTER_INFO_9W*>(buffer.data())->pDevMode != nullptr;
    ClosePrinter(printer);
    return own;
  }

  std::string text_;
};

TEST_F(PrinterUsers, OtherUsersPrintToTheOnlyPdfPrinterWithItsDefaultsUntilTheyKeepTheirOwn) {
  const Outcome install = ExecuteAs("", {Bin("qvprinter"), "install"});
  ASSERT_EQ(install.status, 0) << install.out;

  // No default printer of bob's own: his print goes to the only PDF printer, with its defaults,
  // and leaves him no record of his own that would hide later changes of them.
  const std::string first = Print("bob");
  ASSERT_TRUE(fs::exists(first)) << first;
  EXPECT_EQ(Orientation(first), "portrait");
  {
    ActAs bob("bob");
    EXPECT_FALSE(HasOwnRecord("Quorvane PDF"));
  }

  // The administrator turns the printer's defaults to landscape.
  {
    std::u16string name = u"Quorvane PDF";
    PRINTER_DEFAULTSW full{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE printer = nullptr;
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer, &full)) << GetLastError();
    std::vector<BYTE> record = DefaultRecord(printer);
    ASSERT_FALSE(record.empty());
    reinterpret_cast<DEVMODEW*>(record.data())->dmOrientation = DMORIENT_LANDSCAPE;
    PRINTER_INFO_8W eight{reinterpret_cast<LPDEVMODEW>(record.data())};
    ASSERT_TRUE(SetPrinterW(printer, 8, reinterpret_cast<LPBYTE>(&eight), 0)) << GetLastError();
    ClosePrinter(printer);
  }
  // Bob after his first print, and carol before hers, print with the new defaults.
  for (const char* user : {"bob", "carol"}) {
    SCOPED_TRACE(user);
    const std::string pdf = Print(user);
    ASSERT_TRUE(fs::exists(pdf)) << pdf;
    EXPECT_EQ(Orientation(pdf), "landscape");
  }

  // A standard user's own settings are theirs alone: carol keeps portrait, bob still prints
  // with the defaults.
  {
    ActAs carol("carol");
    std::u16string name = u"Quorvane PDF";
    HANDLE printer = nullptr;
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer, nullptr));
    std::vector<BYTE> record = DefaultRecord(printer);
    ASSERT_FALSE(record.empty());
    reinterpret_cast<DEVMODEW*>(record.data())->dmOrientation = DMORIENT_PORTRAIT;
    PRINTER_INFO_9W own{reinterpret_cast<LPDEVMODEW>(record.data())};
    EXPECT_TRUE(SetPrinterW(printer, 9, reinterpret_cast<LPBYTE>(&own), 0)) << GetLastError();
    ClosePrinter(printer);
  }
  const std::string carols = Print("carol");
  ASSERT_TRUE(fs::exists(carols)) << carols;
  EXPECT_EQ(Orientation(carols), "portrait");
  const std::string bobs = Print("bob");
  ASSERT_TRUE(fs::exists(bobs)) << bobs;
  EXPECT_EQ(Orientation(bobs), "landscape");
}

// Without a default printer and without one PDF printer to take, the user is told what there is.
TEST_F(PrinterUsers, WithoutOnePdfPrinterTheUserIsToldWhichPrintersThereAre) {
  struct Step {
    std::vector<std::string> install;  // what the administrator adds before the print
    std::string message;
  };
  const Step steps[] = {
      {{}, "qvprint: no printer given and no printer installed; install one with \"qvprinter install\"\n"},
      {{"install", "--raster"},
       "qvprint: no printer given and no PDF printer installed; the printers there are (\"Quorvane Raster\") "
       "make no PDF: print to one with --printer NAME, or install the PDF printer with \"qvprinter install\"\n"},
      {{"install"}, ""},  // the only PDF printer: printed to
      {{"install", "--name", "Second PDF"},
       "qvprint: no printer given and no default printer; the PDF printers are \"Quorvane PDF\", \"Second PDF\": "
       "choose one with --printer NAME\n"},
  };
  for (const Step& step : steps) {
    if (!step.install.empty()) {
      std::vector<std::string> args{Bin("qvprinter")};
      args.insert(args.end(), step.install.begin(), step.install.end());
      const Outcome installed = ExecuteAs("", args);
      ASSERT_EQ(installed.status, 0) << installed.out;
    }
    SCOPED_TRACE(step.message);
    const Outcome print = ExecuteAs("dave", {Bin("qvprint"), "--mono", "--dpi", "72", text_});
    if (step.message.empty()) {
      EXPECT_EQ(print.status, 0) << print.out;
      EXPECT_NE(print.out.find("PDF: "), std::string::npos) << print.out;
    } else {
      EXPECT_EQ(print.status, 1);
      EXPECT_EQ(print.out, step.message);
    }
  }
}

}  // namespace
