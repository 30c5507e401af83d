// Other processes' top-level windows, with real processes (the win_child helper): listed by
// EnumWindows, readable (title, class, process and thread, visibility, owner), shown, hidden and
// brought to the foreground, never sent to or otherwise changed; gone with their process;
// damaged or stale published entries are passed over.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <win/layer.h>
#include <win/windows.h>
#include <winlayer/state_root_test.h>

namespace {

constexpr DWORD kPatience = 20000;

struct Seen {
  HWND hwnd;
  DWORD tid;
  bool visible;
  HWND owner;
  std::string cls;
  std::string title;
};

std::string Text(HWND h) {
  WCHAR buffer[64] = {};
  GetWindowTextW(h, buffer, 64);
  return winlayer::ToUtf8(buffer);
}

// The windows EnumWindows lists for a process, in its order.
std::vector<Seen> WindowsOf(DWORD pid) {
  struct Ask {
    DWORD pid;
    std::vector<Seen> seen;
  } ask{pid, {}};
  EnumWindows(
      [](HWND h, LPARAM p) -> BOOL {
        auto& a = *reinterpret_cast<Ask*>(p);
        DWORD owner = 0;
        DWORD tid = GetWindowThreadProcessId(h, &owner);
        if (owner != a.pid) return TRUE;
        WCHAR cls[64] = {};
        GetClassNameW(h, cls, 64);
        a.seen.push_back({h, tid, IsWindowVisible(h) != FALSE, GetWindow(h, GW_OWNER), winlayer::ToUtf8(cls), Text(h)});
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&ask));
  return ask.seen;
}

// How a program finds another process's main window: the first one listed that has no owner
// and is visible.
HWND MainWindowOf(DWORD pid) {
  for (auto& s : WindowsOf(pid))
    if (!s.owner && s.visible) return s.hwnd;
  return nullptr;
}

const Seen* Titled(const std::vector<Seen>& seen, const std::string& title) {
  for (auto& s : seen)
    if (s.title == title) return &s;
  return nullptr;
}

class DesktopTest : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    ready_ = CreateEventW(nullptr, FALSE, FALSE, u"win-child-ready");
    retitle_ = CreateEventW(nullptr, TRUE, FALSE, u"win-child-retitle");
    quit_ = CreateEventW(nullptr, TRUE, FALSE, u"win-child-quit");
    ASSERT_TRUE(ready_ && retitle_ && quit_);
  }
  void TearDown() override {
    SetEvent(quit_);
    if (child_) {
      WaitForSingleObject(child_, kPatience);
      CloseHandle(child_);
    }
    for (HANDLE h : {ready_, retitle_, quit_}) CloseHandle(h);
    StateRootTest::TearDown();
  }
  // Starts the child and waits until its windows stand; false when it could not.
  bool StartChild() {
    std::u16string line = u"\"" + winlayer::FromUtf8(winlayer::testing::ProgramFolder()) + u"/win_child\" win-child";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
    CloseHandle(pi.hThread);
    child_ = pi.hProcess;
    pid_ = pi.dwProcessId;
    return WaitForSingleObject(ready_, kPatience) == WAIT_OBJECT_0;
  }
  HANDLE ready_ = nullptr, retitle_ = nullptr, quit_ = nullptr, child_ = nullptr;
  DWORD pid_ = 0;
};

TEST_F(DesktopTest, AnotherProcessesWindowsAreListedAndRead) {
  ASSERT_TRUE(StartChild());
  HWND mine = CreateWindowExW(0, u"Static", u"Mine", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                              nullptr);
  ASSERT_NE(mine, nullptr);
  auto own = WindowsOf(GetCurrentProcessId());
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(own[0].hwnd, mine);

  auto seen = WindowsOf(pid_);
  ASSERT_EQ(seen.size(), 3u);
  const Seen* main = Titled(seen, "Child main");
  const Seen* tool = Titled(seen, "Child tool");
  const Seen* hidden = Titled(seen, "Child hidden");
  ASSERT_TRUE(main && tool && hidden);
  EXPECT_EQ(main->cls, "WinChildMain");
  EXPECT_EQ(hidden->cls, "Static");
  EXPECT_TRUE(main->visible);
  EXPECT_TRUE(tool->visible);
  EXPECT_FALSE(hidden->visible);
  EXPECT_EQ(main->owner, nullptr);
  EXPECT_EQ(tool->owner, main->hwnd);
  EXPECT_NE(main->tid, 0u);
  EXPECT_NE(main->tid, GetCurrentThreadId());
  EXPECT_NE(main->hwnd, mine);
  EXPECT_TRUE(IsWindow(main->hwnd));
  EXPECT_EQ(GetWindowTextLengthW(main->hwnd), 10);
  EXPECT_EQ(MainWindowOf(pid_), main->hwnd);

  // The child changes its windows; a reader sees it at once.
  SetEvent(retitle_);
  ASSERT_EQ(WaitForSingleObject(ready_, kPatience), WAIT_OBJECT_0);
  EXPECT_EQ(Text(main->hwnd), "Child main 2");
  EXPECT_FALSE(IsWindowVisible(tool->hwnd));
  EXPECT_EQ(MainWindowOf(pid_), main->hwnd);

  // An orderly end takes its windows along.
  SetEvent(quit_);
  ASSERT_EQ(WaitForSingleObject(child_, kPatience), WAIT_OBJECT_0);
  EXPECT_FALSE(IsWindow(main->hwnd));
  EXPECT_TRUE(WindowsOf(pid_).empty());
  DestroyWindow(mine);
}

TEST_F(DesktopTest, AnotherProcessesWindowsCannotBeSentToOrChanged) {
  ASSERT_TRUE(StartChild());
  HWND main = MainWindowOf(pid_);
  ASSERT_NE(main, nullptr);
  struct Case {
    const char* name;
    BOOL (*call)(HWND);
  };
  Case cases[] = {
      {"SendMessageW", [](HWND h) -> BOOL { return SendMessageW(h, WM_CLOSE, 0, 0) != 0; }},
      {"SendMessageTimeoutW",
       [](HWND h) -> BOOL { return SendMessageTimeoutW(h, WM_NULL, 0, 0, SMTO_NORMAL, 1000, nullptr) != 0; }},
      {"PostMessageW", [](HWND h) { return PostMessageW(h, WM_CLOSE, 0, 0); }},
      {"SetWindowTextW", [](HWND h) { return SetWindowTextW(h, u"Renamed"); }},
      {"EnableWindow", [](HWND h) { return EnableWindow(h, FALSE); }},
      {"SetWindowPos", [](HWND h) { return SetWindowPos(h, nullptr, 0, 0, 5, 5, SWP_NOZORDER); }},
      {"SetWindowLongPtrW", [](HWND h) -> BOOL { return SetWindowLongPtrW(h, GWL_STYLE, 0) != 0; }},
      {"DestroyWindow", [](HWND h) { return DestroyWindow(h); }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(c.call(main));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }
  EXPECT_EQ(Text(main), "Child main");
  EXPECT_TRUE(IsWindowVisible(main));

  // Killed, the child leaves its entry behind; the next reader drops it.
  ASSERT_TRUE(TerminateProcess(child_, 1));
  ASSERT_EQ(WaitForSingleObject(child_, kPatience), WAIT_OBJECT_0);
  EXPECT_FALSE(IsWindow(main));
  EXPECT_TRUE(WindowsOf(pid_).empty());
  EXPECT_FALSE(std::filesystem::exists(Root() + "/desktop/" + std::to_string(pid_)));
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(PostMessageW(main, WM_CLOSE, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(DesktopTest, AnotherProcessesWindowsAreShownHiddenAndBroughtToTheForeground) {
  ASSERT_TRUE(StartChild());
  auto seen = WindowsOf(pid_);
  const Seen* main = Titled(seen, "Child main");
  const Seen* hidden = Titled(seen, "Child hidden");
  ASSERT_TRUE(main && hidden);
  // Each answers with the window's visibility before, as its own process saw it.
  SetLastError(0xdeadbeef);
  EXPECT_TRUE(ShowWindow(main->hwnd, SW_HIDE));
  EXPECT_FALSE(IsWindowVisible(main->hwnd));
  EXPECT_FALSE(ShowWindow(main->hwnd, SW_SHOWNORMAL));
  EXPECT_TRUE(IsWindowVisible(main->hwnd));
  EXPECT_EQ(MainWindowOf(pid_), main->hwnd);
  EXPECT_FALSE(ShowWindow(hidden->hwnd, SW_SHOW));
  EXPECT_TRUE(IsWindowVisible(hidden->hwnd));

  // The foreground is the machine's: the child's window, until this process takes it back.
  HWND mine = CreateWindowExW(0, u"Static", u"Mine", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                              nullptr);
  ASSERT_NE(mine, nullptr);
  EXPECT_TRUE(SetForegroundWindow(main->hwnd));
  EXPECT_EQ(GetForegroundWindow(), main->hwnd);
  EXPECT_TRUE(SetForegroundWindow(mine));
  EXPECT_EQ(GetForegroundWindow(), mine);
  EXPECT_TRUE(SetForegroundWindow(main->hwnd));

  // Gone with its process: neither can be asked of it any more, and the foreground it held
  // is no longer named.
  SetEvent(quit_);
  ASSERT_EQ(WaitForSingleObject(child_, kPatience), WAIT_OBJECT_0);
  EXPECT_NE(GetForegroundWindow(), main->hwnd);
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(ShowWindow(main->hwnd, SW_SHOW));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(SetForegroundWindow(main->hwnd));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  DestroyWindow(mine);
}

// The start time of a running process, as the published entries name it.
std::string StartTimeOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(in, stat);
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 22; ++i) fields >> field;
  return field;
}

TEST_F(DesktopTest, DamagedAndStaleEntriesArePassedOver) {
  // Entries in the name of a process that runs (this test's parent), each damaged in one way.
  pid_t parent = getppid();
  std::string head = "winlayer-windows 1\t" + std::to_string(parent) + "\t" + StartTimeOf(parent) + "\n";
  struct Case {
    const char* name;
    std::string text;
    bool removed;  // a stale entry goes; a damaged one of a live process stays for its owner
  };
  Case cases[] = {
      {"another format", "winlayer-windows 2" + head.substr(18), false},
      {"missing field", head + "65552\t1\t1\t0\tClass\n", false},
      {"handle not a number", head + "x\t1\t1\t0\tClass\tTitle\n", false},
      {"broken escape", head + "65552\t1\t1\t0\tClass\tTitle\\q\n", false},
      {"class too long", head + "65552\t1\t1\t0\t" + std::string(300, 'c') + "\tTitle\n", false},
      {"process started at another time",
       "winlayer-windows 1\t" + std::to_string(parent) + "\t1\n65552\t1\t1\t0\tClass\tTitle\n", true},
  };
  std::filesystem::create_directories(Root() + "/desktop");
  std::string file = Root() + "/desktop/" + std::to_string(parent);
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(file, std::ios::trunc) << c.text;
    EXPECT_TRUE(WindowsOf(static_cast<DWORD>(parent)).empty());
    EXPECT_EQ(std::filesystem::exists(file), !c.removed);
  }
  // The same entry undamaged is read.
  std::ofstream(file, std::ios::trunc) << head << "65552\t1\t1\t0\tClass\tTab\\there\n";
  auto seen = WindowsOf(static_cast<DWORD>(parent));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].title, "Tab\there");
  std::filesystem::remove(file);
}

}  // namespace
