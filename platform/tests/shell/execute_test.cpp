// ShellExecuteW: programs started themselves, folders and files by their class's command under
// HKEY_CLASSES_ROOT, and the shell's results when nothing can be started.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <win/layer.h>
#include <win/shlwapi.h>
#include <win/windows.h>
#include <winlayer/state_root_test.h>

namespace {

// Each test gets its own state root. The proc_args helper writes the arguments it was started with
// into the file named by PROC_ARGS_OUT. The docs folder holds a .qvt file, a .qvn file, a file
// with no extension and a subfolder.
class ShellExecuteTest : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    helper_ = winlayer::FromUtf8(winlayer::testing::ProgramFolder() + "/proc_args");
    out_ = Root() + "/args.out";
    // Set in this process's environment so that every helper started by the shell inherits it; the
    // 1 overwrites any earlier value.
    setenv("PROC_ARGS_OUT", out_.c_str(), 1);
    std::filesystem::create_directories(Root() + "/docs/sub");
    std::ofstream(Root() + "/docs/report.qvt") << "text";
    std::ofstream(Root() + "/docs/notes.qvn") << "text";
    std::ofstream(Root() + "/docs/plain") << "text";
  }
  void TearDown() override {
    unsetenv("PROC_ARGS_OUT");
    StateRootTest::TearDown();
  }
  // Creates the key under HKEY_CLASSES_ROOT, with any parents it needs. The default value is
  // written only when the text is non-empty, so an empty text leaves a key with no default value.
  // The size is in bytes and counts the terminator: u"print" gives (5 + 1) * 2 = 12.
  static void SetDefault(const std::u16string& path, const std::u16string& value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    if (!value.empty())
      RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>((value.size() + 1) * 2));
    RegCloseKey(key);
  }
  std::u16string Doc(const char* name) const { return winlayer::FromUtf8(Root() + "/docs/" + name); }
  // The arguments the started helper saw (its own name left out), bounded in time.
  std::vector<std::string> Started() {
    std::string data;
    // Polls up to 2000 times at 5 ms, about ten seconds, until the file ends in a NUL byte; that
    // is how the helper's output ends once all of it is written.
    for (int i = 0; i < 2000; ++i) {
      std::ifstream in(out_, std::ios::binary);
      std::stringstream s;
      s << in.rdbuf();
      data = s.str();
      if (!data.empty() && data.back() == '\0') break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::vector<std::string> args;
    // The data is split at each NUL: "prog\0x\0y z\0" gives {"prog", "x", "y z"}.
    for (std::size_t at = 0; at < data.size();) {
      const std::size_t end = data.find('\0', at);
      args.push_back(data.substr(at, end - at));
      at = end + 1;
    }
    // The file is removed so the next Started call waits for fresh output and doesn't read this
    // one again.
    std::filesystem::remove(out_);
    const auto dash = std::find(args.begin(), args.end(), "--");
    // Drops the first entry, the helper's own path, and everything from an exact "--" onwards. For
    // {"prog", "x", "y z"} this returns {"x", "y z"}.
    return std::vector<std::string>(args.begin() + (args.empty() ? 0 : 1), dash);
  }
  std::u16string helper_;
  std::string out_;
};

// ShellExecuteW returns an HINSTANCE whose value means success above 32 and an SE_ERR code
// otherwise, so it is turned into INT_PTR to compare.
INT_PTR Execute(LPCWSTR verb, const std::u16string& file, LPCWSTR parameters = nullptr) {
  return reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, verb, file.c_str(), parameters, nullptr, SW_SHOW));
}

TEST_F(ShellExecuteTest, StartsProgramsFoldersAndFilesByTheirClass) {
  SetDefault(u".qvt", u"QvText");
  // In the open command, %1 is replaced by the quoted file and %* by the caller's parameters.
  SetDefault(u"QvText\\shell\\open\\command", u"\"" + helper_ + u"\" --view \"%1\" %*");
  // This edit command has no %1, yet the edit case still expects the file after --edit, so the
  // file is added at the end of the command.
  SetDefault(u"QvText\\shell\\edit\\command", u"\"" + helper_ + u"\" --edit");
  // The class's own default verb stands in when none is asked for.
  SetDefault(u".qvn", u"QvNotes");
  SetDefault(u"QvNotes\\shell", u"print");
  SetDefault(u"QvNotes\\shell\\print\\command", u"\"" + helper_ + u"\" --print \"%1\"");
  // Folder is the class consulted for directories; without it, the sub case in the next test finds
  // no association.
  SetDefault(u"Folder\\shell\\open\\command", u"\"" + helper_ + u"\" --folder \"%1\"");

  const std::string docs = Root() + "/docs/";
  // Started directly, the helper gets the parameters split at unquoted spaces, so x "y z" gives x
  // and y z. The notes.qvn case with no verb gets print from the QvNotes\shell default.
  struct Case {
    LPCWSTR verb;
    std::u16string file;
    LPCWSTR parameters;
    std::vector<std::string> args;
  } cases[] = {
      {u"open", helper_, u"x \"y z\"", {"x", "y z"}},
      {nullptr, helper_, nullptr, {}},
      {u"open", Doc("report.qvt"), u"-p", {"--view", docs + "report.qvt", "-p"}},
      {nullptr, Doc("report.qvt"), nullptr, {"--view", docs + "report.qvt"}},
      {u"edit", Doc("report.qvt"), nullptr, {"--edit", docs + "report.qvt"}},
      {nullptr, Doc("notes.qvn"), nullptr, {"--print", docs + "notes.qvn"}},
      {u"open", Doc("sub"), nullptr, {"--folder", docs + "sub"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(winlayer::ToUtf8(c.file));
    // ASSERT ends the loop when nothing starts, so Started isn't left waiting out its full
    // timeout.
    ASSERT_GT(Execute(c.verb, c.file, c.parameters), 32);
    EXPECT_EQ(Started(), c.args);
  }
}

TEST_F(ShellExecuteTest, ResultsWhenNothingCanStart) {
  SetDefault(u".qvt", u"QvText");
  // The command key exists but has no text; this is what yields SE_ERR_ASSOCINCOMPLETE rather than
  // SE_ERR_NOASSOC.
  SetDefault(u"QvText\\shell\\open\\command", u"");
  SetDefault(u".qvn", u"QvNotes");
  SetDefault(u"QvNotes\\shell\\open\\command", u"\"" + helper_ + u"\" \"%1\"");
  // A missing file gives SE_ERR_FNF, while a missing parent folder gives SE_ERR_PNF. A name
  // containing a quote is not an existing file, so it fails with FNF and never becomes extra
  // command arguments. This test registers no Folder class, and a program started with a verb
  // other than open has no association.
  struct Case {
    const char* what;
    LPCWSTR verb;
    std::u16string file;
    INT_PTR result;
    DWORD error;
  } cases[] = {
      {"missing file", u"open", Doc("gone.qvn"), SE_ERR_FNF, ERROR_FILE_NOT_FOUND},
      {"missing folder", u"open", Doc("nowhere/gone.qvn"), SE_ERR_PNF, ERROR_PATH_NOT_FOUND},
      {"no file", u"open", u"", SE_ERR_FNF, ERROR_FILE_NOT_FOUND},
      {"quote in the name", u"open", Doc("notes.qvn\" --evil \""), SE_ERR_FNF, ERROR_FILE_NOT_FOUND},
      {"no extension and not a program", u"open", Doc("plain"), SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION},
      {"verb the class lacks", u"edit", Doc("notes.qvn"), SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION},
      {"command without text", u"open", Doc("report.qvt"), SE_ERR_ASSOCINCOMPLETE, ERROR_NO_ASSOCIATION},
      {"folder without a class", u"open", Doc("sub"), SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION},
      {"program with an unknown verb", u"print", helper_, SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION},
  };
  for (const auto& c : cases) {
    // The sentinel shows that each result's last error comes from the call itself.
    SetLastError(0xdeadbeef);
    EXPECT_EQ(Execute(c.verb, c.file), c.result) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
  // None of the failing calls may have started the helper.
  EXPECT_FALSE(std::filesystem::exists(out_));
}

// SEE_MASK_NOCLOSEPROCESS hands the started process back in hProcess, and the caller must close
// it. The test expects the child's exit code to equal the number passed after exit-code, read
// after waiting up to 20 seconds.
TEST_F(ShellExecuteTest, ExKeepsTheProcessWhenAskedAndReportsFailures) {
  const std::u16string child = winlayer::FromUtf8(winlayer::testing::ProgramFolder() + "/kn_child");
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = u"open";
  info.lpFile = child.c_str();
  info.lpParameters = u"exit-code 34734089";  // (530 << 16) | 9
  info.nShow = SW_SHOWNORMAL;
  ASSERT_TRUE(ShellExecuteExW(&info));
  EXPECT_GT(reinterpret_cast<INT_PTR>(info.hInstApp), 32);
  ASSERT_NE(info.hProcess, nullptr);
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 20000), WAIT_OBJECT_0);
  DWORD code = 0xdeadbeef;
  ASSERT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  EXPECT_EQ(code, (530u << 16) | 9);
  CloseHandle(info.hProcess);

  // Without the mask the process is not the caller's.
  info.fMask = 0;
  info.lpFile = helper_.c_str();
  info.lpParameters = u"plain";
  // hProcess is set to a non-null marker so the test can see the call clear it.
  info.hProcess = reinterpret_cast<HANDLE>(0x1234);
  ASSERT_TRUE(ShellExecuteExW(&info));
  EXPECT_EQ(info.hProcess, nullptr);
  // Here "plain" is a parameter for the helper, not the docs file of that name.
  EXPECT_EQ(Started(), (std::vector<std::string>{"plain"}));

  // A failure returns FALSE, leaves the SE_ERR code in hInstApp and the Win32 code as the last
  // error, and clears hProcess even when NOCLOSEPROCESS was asked for. A class-name mask is
  // reported as NOASSOC in hInstApp but ERROR_NOT_SUPPORTED as the last error.
  struct Case {
    const char* what;
    DWORD size;
    ULONG mask;
    std::u16string file;
    INT_PTR result;
    DWORD error;
  } cases[] = {
      {"missing file", sizeof info, SEE_MASK_NOCLOSEPROCESS, Doc("gone.qvn"), SE_ERR_FNF, ERROR_FILE_NOT_FOUND},
      {"no class for the file", sizeof info, SEE_MASK_NOCLOSEPROCESS, Doc("plain"), SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION},
      {"a class name asked for", sizeof info, 0x1 /* SEE_MASK_CLASSNAME */, helper_, SE_ERR_NOASSOC, ERROR_NOT_SUPPORTED},
  };
  for (const auto& c : cases) {
    info.cbSize = c.size;
    info.fMask = c.mask;
    info.lpFile = c.file.c_str();
    info.hProcess = reinterpret_cast<HANDLE>(0x1234);
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(ShellExecuteExW(&info)) << c.what;
    EXPECT_EQ(reinterpret_cast<INT_PTR>(info.hInstApp), c.result) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
    EXPECT_EQ(info.hProcess, nullptr) << c.what;
  }
  // A cbSize one byte short is refused with ERROR_INVALID_PARAMETER. fMask and lpFile keep the
  // last case's values. A null info fails too.
  info.cbSize = sizeof info - 1;
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(ShellExecuteExW(&info));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(ShellExecuteExW(nullptr));
  EXPECT_FALSE(std::filesystem::exists(out_));
}

}  // namespace

// AssocQueryStringW's friendly program name: the application key's name, else the program's
// file name; the sizes and results of each buffer case.
TEST_F(ShellExecuteTest, AssocQueryStringNamesTheProgramOfAFileType) {
  // The open command quotes a path that contains a space. The print command names an unquoted
  // program followed by switches. Only Viewer One.exe gets an Applications key, which holds a
  // FriendlyAppName value.
  SetDefault(u".qvt", u"QvText");
  SetDefault(u"QvText\\shell\\open\\command", u"\"C:\\Tools\\Viewer One.exe\" \"%1\"");
  SetDefault(u"QvText\\shell\\print\\command", u"C:\\Tools\\printer.exe /p \"%1\"");
  SetDefault(u"Applications\\Viewer One.exe", u"");
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"Applications\\Viewer One.exe", 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
  const std::u16string friendly = u"Viewer One";
  RegSetValueExW(key, u"FriendlyAppName", 0, REG_SZ, reinterpret_cast<const BYTE*>(friendly.c_str()),
                 static_cast<DWORD>((friendly.size() + 1) * 2));
  RegCloseKey(key);

  // "Viewer One" is 10 characters plus a terminator, so 11 is reported. printer.exe has no
  // application key, so its file name is used: 11 + 1 = 12. A buffer of 10 gets the truncated
  // "Viewer On" and E_POINTER, unless ASSOCF_NOTRUNCATE leaves it untouched. With no buffer the
  // call reports the size and returns S_FALSE. Failures leave the count at 64.
  struct Case {
    const char16_t* assoc;
    const char16_t* verb;
    DWORD given;        // characters of the buffer; 0 asks for the size with no buffer
    ASSOCF flags;
    HRESULT result;
    DWORD reported;
    const char16_t* text;  // what the buffer holds afterwards
  } const cases[] = {
      {u".qvt", nullptr, 64, ASSOCF_NONE, S_OK, 11, u"Viewer One"},
      {u".qvt", u"open", 11, ASSOCF_NONE, S_OK, 11, u"Viewer One"},
      {u".qvt", nullptr, 0, ASSOCF_NONE, S_FALSE, 11, u"#"},
      {u".qvt", nullptr, 10, ASSOCF_NONE, E_POINTER, 11, u"Viewer On"},
      {u".qvt", nullptr, 10, ASSOCF_NOTRUNCATE, E_POINTER, 11, u"#########"},
      {u".qvt", u"print", 64, ASSOCF_NONE, S_OK, 12, u"printer.exe"},
      {u"QvText", nullptr, 64, ASSOCF_NONE, S_OK, 11, u"Viewer One"},
      {u".none", nullptr, 64, ASSOCF_NONE, HRESULT_FROM_WIN32(ERROR_NO_ASSOCIATION), 64, u"#########"},
      {u".qvt", u"edit", 64, ASSOCF_NONE, HRESULT_FROM_WIN32(ERROR_NO_ASSOCIATION), 64, u"#########"},
  };
  for (const Case& c : cases) {
    WCHAR buffer[64];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    // The NUL at index 9 makes an untouched buffer read as nine '#' characters, which is the
    // expected text wherever the call writes nothing.
    buffer[63] = 0;
    buffer[9] = 0;
    // For the no-buffer case the count starts at 77, so a reported 11 proves the call wrote it.
    DWORD chars = c.given ? c.given : 77;
    const HRESULT hr = AssocQueryStringW(c.flags, ASSOCSTR_FRIENDLYAPPNAME, c.assoc, c.verb, c.given ? buffer : nullptr,
                                         &chars);
    const std::string what = winlayer::ToUtf8(c.assoc) + " " + (c.verb ? winlayer::ToUtf8(c.verb) : "-") + " " +
                             std::to_string(c.given);
    EXPECT_EQ(hr, c.result) << what;
    EXPECT_EQ(chars, c.reported) << what;
    if (c.given) { EXPECT_EQ(std::u16string(buffer), c.text) << what; }
  }
  DWORD chars = 64;
  WCHAR buffer[64] = {};
  // A null association or a null count is refused with E_INVALIDARG, and ASSOCSTR_EXECUTABLE
  // answers E_NOTIMPL.
  EXPECT_EQ(AssocQueryStringW(ASSOCF_NONE, ASSOCSTR_FRIENDLYAPPNAME, nullptr, nullptr, buffer, &chars), E_INVALIDARG);
  EXPECT_EQ(AssocQueryStringW(ASSOCF_NONE, ASSOCSTR_FRIENDLYAPPNAME, u".qvt", nullptr, buffer, nullptr), E_INVALIDARG);
  EXPECT_EQ(AssocQueryStringW(ASSOCF_NONE, ASSOCSTR_EXECUTABLE, u".qvt", nullptr, buffer, &chars), E_NOTIMPL);
}

// A URL goes to the command of its scheme's class, only when that class says it takes URLs.
TEST_F(ShellExecuteTest, AUrlOpensWithItsSchemesClass) {
  // SetDefault also creates the qvweb key itself, but without a "URL Protocol" value a URL of that
  // scheme is refused.
  SetDefault(u"qvweb\\shell\\open\\command", u"\"" + helper_ + u"\" --url \"%1\"");
  EXPECT_EQ(Execute(u"open", u"qvweb://host/page?a=1"), SE_ERR_NOASSOC) << "no \"URL Protocol\" value";
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"qvweb", 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
  // The value is an empty string, whose 2 bytes are only the terminator; its presence is what
  // counts.
  RegSetValueExW(key, u"URL Protocol", 0, REG_SZ, reinterpret_cast<const BYTE*>(u""), sizeof(char16_t));
  RegCloseKey(key);
  EXPECT_GT(Execute(u"open", u"qvweb://host/page?a=1"), 32);
  EXPECT_EQ(Started(), (std::vector<std::string>{"--url", "qvweb://host/page?a=1"}));
  // The scheme is matched without regard to case, and the URL is passed through as written.
  EXPECT_GT(Execute(nullptr, u"QVWEB:other"), 32);
  EXPECT_EQ(Started(), (std::vector<std::string>{"--url", "QVWEB:other"}));
  // An unregistered scheme, or a verb the scheme's class lacks, gives SE_ERR_NOASSOC.
  EXPECT_EQ(Execute(u"open", u"nothere://x"), SE_ERR_NOASSOC);
  EXPECT_EQ(Execute(u"print", u"qvweb://host"), SE_ERR_NOASSOC);
  // A drive letter is no scheme.
  EXPECT_EQ(Execute(u"open", u"Q:\\none.qvt"), SE_ERR_PNF);
}
