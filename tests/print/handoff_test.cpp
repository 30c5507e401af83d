// The job hand-off in real processes: the installed printer's UI module, loaded by the spooler
// inside each printing application, starts the post-print program for every document.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <settings/devmode.h>
#include <settings/lifecycle.h>
#include <settings/output_settings.h>
#include <settings/upload_settings.h>
#include <win/layer.h>
#include <win/windows.h>
#include <winlayer/state_root_test.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

class HandOff : public winlayer::testing::StateRootTest {
 protected:
  std::string Bin(const char* program) const { return winlayer::testing::ProgramFolder() + "/" + program; }
  // Starts a program with its output going to a file; the pid, or -1.
  pid_t Spawn(const std::vector<std::string>& args, const std::string& output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }
  int Wait(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

// Two applications print at once: each document gets its own post-print id, and the recorded
// starts carry the job, that id, the progress flag 0 and the printer's registry name.
TEST_F(HandOff, TwoPrintProcessesAtOnceGetDistinctPostPrintIds) {
  const std::string root = Root();
  ASSERT_EQ(Wait(Spawn({Bin("qvprinter"), "install"}, root + "/install.log")), 0);
  const std::u16string program = u"C:\\Program Files\\Post Print\\qvrecorder";
  const std::string host = winlayer::HostPath(program);
  fs::create_directories(fs::path(host).parent_path());
  fs::copy_file(Bin("qvrecorder"), host, fs::copy_options::overwrite_existing);
  const std::string log = root + "/recorder.log";
  setenv("QV_RECORDER_LOG", log.c_str(), 1);
  {
    std::u16string name = u"Quorvane PDF";
    HANDLE printer = nullptr;
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer, nullptr));
    auto record = std::make_unique<QuorvaneDEVMODE>();
    ASSERT_TRUE(LoadPrinterDevMode(printer, record.get(), FALSE));
    ASSERT_TRUE(REG_SetAppStarterExeName(record.get(), program.c_str()));
    ASSERT_TRUE(REG_SetPostPrintOpenOutputFolder(record.get(), TRUE));
    ClosePrinter(printer);
  }
  const std::string text = root + "/page.txt";
  std::ofstream(text) << "One page\n";
  const pid_t first = Spawn({Bin("qvprint"), text}, root + "/print1.log");
  const pid_t second = Spawn({Bin("qvprint"), text}, root + "/print2.log");
  ASSERT_GT(first, 0);
  ASSERT_GT(second, 0);
  EXPECT_EQ(Wait(first), 0);
  EXPECT_EQ(Wait(second), 0);

  std::vector<std::string> lines;
  for (int i = 0; i < 1000 && lines.size() < 2; ++i) {
    lines.clear();
    std::ifstream in(log);
    for (std::string l; std::getline(in, l);)
      if (l.rfind("cmdline=", 0) == 0) lines.push_back(l.substr(8));
    if (lines.size() < 2) Sleep(10);
  }
  ASSERT_EQ(lines.size(), 2u);
  std::set<std::string> ids;
  for (const std::string& line : lines) {
    const std::string prefix = "\"" + winlayer::ToUtf8(program) + "\" ";
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
    unsigned job = 0, postPrint = 0, progress = 9;
    char rest[300] = {};
    ASSERT_EQ(std::sscanf(line.c_str() + prefix.size(), "%u,%u,%u,%299[^\n]", &job, &postPrint, &progress, rest), 4)
        << line;
    EXPECT_GT(postPrint, 0u);
    EXPECT_EQ(progress, 0u);
    EXPECT_STREQ(rest, "Quorvane PDF");
    ids.insert(std::to_string(postPrint));
  }
  EXPECT_EQ(ids.size(), 2u) << "each document its own post-print id";
}

// The application aborts its document after the first page: the post-print side, started for
// "Open output folder", finds the job marked aborted, and no PDF is written.
TEST_F(HandOff, AnAbortedDocumentIsMarkedForThePostPrintSide) {
  const std::string root = Root();
  ASSERT_EQ(Wait(Spawn({Bin("qvprinter"), "install"}, root + "/install.log")), 0);
  const std::u16string program = u"C:\\Program Files\\Post Print\\qvrecorder";
  const std::string host = winlayer::HostPath(program);
  fs::create_directories(fs::path(host).parent_path());
  fs::copy_file(Bin("qvrecorder"), host, fs::copy_options::overwrite_existing);
  const std::string log = root + "/recorder.log";
  setenv("QV_RECORDER_LOG", log.c_str(), 1);
  {
    std::u16string name = u"Quorvane PDF";
    HANDLE printer = nullptr;
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer, nullptr));
    auto record = std::make_unique<QuorvaneDEVMODE>();
    ASSERT_TRUE(LoadPrinterDevMode(printer, record.get(), FALSE));
    ASSERT_TRUE(REG_SetAppStarterExeName(record.get(), program.c_str()));
    ASSERT_TRUE(REG_SetPostPrintOpenOutputFolder(record.get(), TRUE));
    ClosePrinter(printer);
  }
  const std::string text = root + "/pages.txt";
  {
    std::ofstream out(text);
    for (int i = 0; i < 150; ++i) out << "Line " << i << "\n";  // more than one page
  }
  const std::string output = root + "/print.log";
  ASSERT_EQ(Wait(Spawn({Bin("qvprint"), "--abort-after", "1", text}, output)), 0);
  std::ifstream printed(output);
  const std::string said((std::istreambuf_iterator<char>(printed)), std::istreambuf_iterator<char>());
  EXPECT_NE(said.find("Aborted after 1 page(s)"), std::string::npos) << said;

  std::string line;
  for (int i = 0; i < 1000 && line.empty(); ++i) {
    std::ifstream in(log);
    for (std::string l; std::getline(in, l);)
      if (l.rfind("cmdline=", 0) == 0) line = l;
    if (line.empty()) Sleep(10);
  }
  const size_t blank = line.rfind("\" ");
  ASSERT_NE(blank, std::string::npos) << line;
  unsigned job = 0, postPrint = 0;
  ASSERT_EQ(std::sscanf(line.c_str() + blank + 2, "%u,%u,", &job, &postPrint), 2) << line;
  const std::u16string key = u"SOFTWARE\\Quorvane Software LLC\\Quorvane PDF\\PostPrint_TMP\\" +
                             winlayer::FromUtf8(std::to_string(postPrint));
  const auto read = [&](LPCWSTR value) {
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return std::u16string(u"<no key>");
    WCHAR data[64] = {};
    DWORD size = sizeof data - 2, type = 0;
    const LONG rc = RegQueryValueExW(h, value, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(h);
    return rc == ERROR_SUCCESS ? std::u16string(data, size / 2).c_str() : std::u16string(u"<missing>");
  };
  EXPECT_EQ(winlayer::ToUtf8(read(u"Ready")), "Abort");
  EXPECT_EQ(winlayer::ToUtf8(read(u"Job Status")), "Aborted");
}

}  // namespace
