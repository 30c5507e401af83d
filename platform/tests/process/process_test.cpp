// Starting processes: the command-line rules, what the child receives, and process handles.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <win/layer.h>
#include <win/windows.h>
#include <winlayer/state_root_test.h>

namespace {

constexpr DWORD kPatience = 20000;
constexpr DWORD kSentinel = 0xdeadbeef;

std::vector<std::u16string> Split(const std::u16string& line) {
  int count = -1;
  LPWSTR* argv = CommandLineToArgvW(line.c_str(), &count);
  std::vector<std::u16string> out;
  if (!argv) return out;
  for (int i = 0; i < count; ++i) out.emplace_back(argv[i]);
  LocalFree(argv);
  return out;
}

struct SplitCase {
  const char16_t* line;  // after the program name
  std::vector<std::u16string> args;
};

// Every case is checked twice: by CommandLineToArgvW here and by a real child's argv.
const SplitCase kCases[] = {
    {u"a b  c", {u"a", u"b", u"c"}},
    {u"\"a b\" c", {u"a b", u"c"}},
    {u"a\tb", {u"a", u"b"}},
    {uR"(a\b c\\d)", {uR"(a\b)", uR"(c\\d)"}},
    {uR"("a\\" b)", {uR"(a\)", u"b"}},
    {uR"(a\"b)", {u"a\"b"}},
    {uR"(a\\\"b)", {uR"(a\"b)"}},
    {uR"("a""b")", {u"a\"b"}},
    {uR"(a"b c"d)", {u"ab cd"}},
    {uR"("" x)", {u"", u"x"}},
    {uR"(C:\Program Files\x "C:\dir\\" y)", {uR"(C:\Program)", uR"(Files\x)", uR"(C:\dir\)", u"y"}},
    {u"\u00fc\u20ac \"\u65e5\u672c \u8a9e\"", {u"\u00fc\u20ac", u"\u65e5\u672c \u8a9e"}},
    // Shell characters are plain text: nothing here may run.
    {u"; | $(touch kn-pwned) `touch kn-pwned2` && echo > kn-out",
     {u";", u"|", u"$(touch", u"kn-pwned)", u"`touch", u"kn-pwned2`", u"&&", u"echo", u">", u"kn-out"}},
    {uR"x("$(touch kn-pwned)" "a;b|c" "`id`" '$HOME')x", {u"$(touch kn-pwned)", u"a;b|c", u"`id`", u"'$HOME'"}},
};

TEST(CommandLine, SplitsByWindowsRules) {
  for (const auto& c : kCases) {
    std::vector<std::u16string> expected{u"prog"};
    expected.insert(expected.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(Split(u"prog " + std::u16string(c.line)), expected) << winlayer::ToUtf8(c.line);
  }
  // The program name keeps its backslashes and ends at the closing quote.
  EXPECT_EQ(Split(uR"("C:\my dir\x.exe" a)"), (std::vector<std::u16string>{uR"(C:\my dir\x.exe)", u"a"}));
  EXPECT_EQ(Split(uR"(C:\dir\x.exe)"), (std::vector<std::u16string>{uR"(C:\dir\x.exe)"}));

  // Leading blanks give an empty program name; trailing blanks are ignored.
  EXPECT_EQ(Split(u"  a b "), (std::vector<std::u16string>{u"", u"a", u"b"}));
  EXPECT_EQ(Split(u" "), (std::vector<std::u16string>{u""}));

  // An empty command line stands for the running program.
  auto self = Split(u"");
  ASSERT_EQ(self.size(), 1u);
  EXPECT_NE(self[0].find(u"platform_process_tests"), std::u16string::npos);

  SetLastError(kSentinel);
  EXPECT_EQ(CommandLineToArgvW(u"a b", nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(CommandLine, OwnCommandLineIsRebuiltFromArgv) {
  // This program was not started by the layer: its command line comes from its argv.
  auto args = Split(GetCommandLineW());
  ASSERT_FALSE(args.empty());
  EXPECT_NE(args[0].find(u"platform_process_tests"), std::u16string::npos);
}

class ProcessTest : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    work_ = Root() + "/work";
    std::filesystem::create_directories(work_);
    out_ = Root() + "/args.out";
    setenv("PROC_ARGS_OUT", out_.c_str(), 1);
    helper_ = winlayer::FromUtf8(winlayer::testing::ProgramFolder() + "/proc_args");
  }
  void TearDown() override {
    unsetenv("PROC_ARGS_OUT");
    StateRootTest::TearDown();
  }

  // Starts a program, waits for it and gives its exit code.
  DWORD Run(const std::u16string& application, std::u16string line, const std::u16string& folder = {},
            void* environment = nullptr, DWORD flags = 0) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = 0;  // hidden
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(application.empty() ? nullptr : application.c_str(), line.data(), nullptr, nullptr, TRUE,
                        flags, environment, folder.empty() ? nullptr : folder.c_str(), &si, &pi)) {
      ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
      return kSentinel;
    }
    EXPECT_NE(pi.dwProcessId, 0u);
    EXPECT_EQ(GetProcessId(pi.hProcess), pi.dwProcessId);
    EXPECT_EQ(WaitForInputIdle(pi.hProcess, INFINITE), 0u);
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, kPatience), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(pi.hThread, 0), WAIT_OBJECT_0);
    DWORD code = kSentinel;
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
  }

  // The records proc_args wrote: its arguments, then "--", command line, folder, mark.
  std::vector<std::string> Records() const {
    std::ifstream in(out_, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> records;
    std::size_t start = 0;
    for (std::size_t end; (end = data.find('\0', start)) != std::string::npos; start = end + 1)
      records.push_back(data.substr(start, end - start));
    return records;
  }
  std::vector<std::string> Arguments() const {
    auto r = Records();
    auto dash = std::find(r.begin(), r.end(), "--");
    return {r.begin(), dash};
  }
  std::string After(int n) const {
    auto r = Records();
    auto dash = std::find(r.begin(), r.end(), "--");
    return dash + n < r.end() ? *(dash + n) : "<missing>";
  }

  std::string work_;
  std::string out_;
  std::u16string helper_;
};

TEST_F(ProcessTest, ChildReceivesArgumentsAsWindowsSplitsThem) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(winlayer::ToUtf8(c.line));
    std::u16string line = u"\"" + helper_ + u"\" " + c.line;
    EXPECT_EQ(Run({}, line, winlayer::FromUtf8(work_)), c.args.size() + 1);
    std::vector<std::string> expected{winlayer::ToUtf8(helper_)};
    for (const auto& a : c.args) expected.push_back(winlayer::ToUtf8(a));
    EXPECT_EQ(Arguments(), expected);
    EXPECT_EQ(After(1), winlayer::ToUtf8(line));  // GetCommandLineW: exactly what was passed
  }
  // Nothing a shell would have run did run.
  EXPECT_TRUE(std::filesystem::is_empty(work_));
}

TEST_F(ProcessTest, OutsideProgramGetsShellCharactersAsPlainArguments) {
  // touch, found on PATH as "touch.exe" would be on Windows, makes one file per argument.
  EXPECT_EQ(Run({}, uR"x(touch.exe "a;b" c|d "$(touch kn-pwned)" `id` "x y" 'q')x", winlayer::FromUtf8(work_)), 0u);
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(work_)) names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"a;b", "c|d", "$(touch kn-pwned)", "`id`", "x y", "'q'"}));
}

TEST_F(ProcessTest, ApplicationNameFolderAndEnvironment) {
  // The application name picks the program; the command line stays the child's own.
  EXPECT_EQ(Run(helper_ + u".exe", u"whatever-name one"), 2u);
  EXPECT_EQ(Arguments(), (std::vector<std::string>{"whatever-name", "one"}));
  EXPECT_EQ(After(1), "whatever-name one");

  // The folder, as a Windows path of the state root's drive.
  std::filesystem::create_directories(Root() + "/drive/c/kn folder");
  EXPECT_EQ(Run({}, u"\"" + helper_ + u"\"", u"C:\\kn folder"), 1u);
  EXPECT_EQ(After(2), std::filesystem::canonical(Root() + "/drive/c/kn folder").string());

  // A Unicode environment block replaces the environment.
  std::u16string block = u"PROC_ARGS_MARK=\u00e9t\u00e9";
  block += u'\0';
  block += u"PROC_ARGS_OUT=" + winlayer::FromUtf8(out_);
  block += u'\0';
  block += u'\0';
  EXPECT_EQ(Run({}, u"\"" + helper_ + u"\"", {}, block.data(), CREATE_UNICODE_ENVIRONMENT), 1u);
  EXPECT_EQ(After(3), "\xc3\xa9t\xc3\xa9");
  std::string ansi = std::string("PROC_ARGS_MARK=plain") + '\0' + "PROC_ARGS_OUT=" + out_ + '\0' + '\0';
  EXPECT_EQ(Run({}, u"\"" + helper_ + u"\"", {}, ansi.data()), 1u);
  EXPECT_EQ(After(3), "plain");
}

TEST_F(ProcessTest, StartFailures) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  struct Failure {
    const char16_t* application;
    const char16_t* line;
    const char16_t* folder;
    DWORD error;
  };
  const std::u16string helperLine = u"\"" + helper_ + u"\"";
  const Failure failures[] = {
      {nullptr, u"kn-no-such-program arg", nullptr, ERROR_FILE_NOT_FOUND},
      {u"/kn/no/such/program", u"x", nullptr, ERROR_FILE_NOT_FOUND},
      {nullptr, helperLine.c_str(), u"C:\\kn-no-such-folder", ERROR_DIRECTORY},
      {nullptr, nullptr, nullptr, ERROR_INVALID_PARAMETER},
  };
  for (const auto& f : failures) {
    std::u16string line = f.line ? f.line : u"";
    SetLastError(kSentinel);
    EXPECT_FALSE(CreateProcessW(f.application, f.line ? line.data() : nullptr, nullptr, nullptr, FALSE, 0, nullptr,
                                f.folder, &si, &pi));
    EXPECT_EQ(GetLastError(), f.error) << winlayer::ToUtf8(line);
  }
}

TEST_F(ProcessTest, TerminateOpenAndExitCodes) {
  std::u16string line = u"\"" + winlayer::FromUtf8(winlayer::testing::ProgramFolder()) + u"/kn_child\" wait-event kn-proc 60000";
  HANDLE e = CreateEventW(nullptr, TRUE, FALSE, u"kn-proc");
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi));
  DWORD code = kSentinel;
  ASSERT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  ASSERT_TRUE(GetExitCodeThread(pi.hThread, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 20), WAIT_TIMEOUT);

  HANDLE opened = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pi.dwProcessId);
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(GetProcessId(opened), pi.dwProcessId);
  ASSERT_TRUE(TerminateProcess(opened, 77));
  EXPECT_EQ(WaitForSingleObject(opened, kPatience), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, kPatience), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, 77u);
  ASSERT_TRUE(GetExitCodeProcess(opened, &code));
  EXPECT_EQ(code, 77u);
  SetLastError(kSentinel);
  EXPECT_FALSE(TerminateProcess(pi.hProcess, 1));  // already ended
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

  SetLastError(kSentinel);
  EXPECT_EQ(OpenProcess(SYNCHRONIZE, FALSE, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(GetProcessId(GetCurrentProcess()), GetCurrentProcessId());
  ASSERT_TRUE(GetExitCodeProcess(GetCurrentProcess(), &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  BOOL inJob = TRUE;
  ASSERT_TRUE(IsProcessInJob(GetCurrentProcess(), nullptr, &inJob));
  EXPECT_FALSE(inJob);
  DWORD session = 0;
  ASSERT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &session));
  EXPECT_NE(session, 0u);  // never the services' session
  for (HANDLE h : {opened, pi.hProcess, pi.hThread, e}) CloseHandle(h);
}

TEST_F(ProcessTest, ExitProcessCodeReachesWaitersWhole) {
  // The host keeps 8 bits of an exit status; the parent and anyone who opened the process by
  // its id see all 32 that ExitProcess was given.
  const DWORD codes[] = {0, 9, (530u << 16) | 9, (421u << 16) | 9, 0x100, 0xFFFFFFFEu};
  for (DWORD want : codes) {
    SCOPED_TRACE(want);
    std::u16string line = u"\"" + winlayer::FromUtf8(winlayer::testing::ProgramFolder()) + u"/kn_child\" exit-code " +
                          winlayer::FromUtf8(std::to_string(want));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    HANDLE opened = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, pi.dwProcessId);
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, kPatience), WAIT_OBJECT_0);
    DWORD code = kSentinel;
    ASSERT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    EXPECT_EQ(code, want);
    if (opened) {  // the child may have ended before it could be opened
      code = kSentinel;
      ASSERT_TRUE(GetExitCodeProcess(opened, &code));
      EXPECT_EQ(code, want);
      CloseHandle(opened);
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
}

}  // namespace
