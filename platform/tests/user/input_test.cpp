// The mouse: which window is under the cursor, WM_MOUSEMOVE to it, TrackMouseEvent's leave and
// hover notifications, the hover settings, and the UI driver's "move", "hover" and "tab back".
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <win/uidriver.h>
#include <win/windows.h>

#include "user/builder.h"

namespace {

using winlayer::ui::Script;

// One mouse message a control heard: its control id, the message and its lParam; the defaulted ==
// lets whole sequences be compared.
struct Heard {
  int id;
  UINT msg;
  LPARAM lParam;
  bool operator==(const Heard&) const = default;
};

// Filled by Listening, cleared in each SetUp.
std::vector<Heard> g_heard;
DWORD g_trackOnMove = 0;  // what a control asks TrackMouseEvent for on its first move
// The Button procedure saved when A is subclassed; Listening passes every message on to it, and
// HoverDialog overwrites it with the old procedure of the control it subclasses.
WNDPROC g_buttonProc = nullptr;

// Subclass procedure of buttons A and B: logs WM_MOUSEMOVE, WM_MOUSEHOVER and WM_MOUSELEAVE, and
// while g_trackOnMove is set asks TrackMouseEvent for those flags on every move, then hands the
// message to g_buttonProc.
LRESULT CALLBACK Listening(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_MOUSEMOVE || msg == WM_MOUSEHOVER || msg == WM_MOUSELEAVE) {
    g_heard.push_back({GetDlgCtrlID(hwnd), msg, lParam});
    if (msg == WM_MOUSEMOVE && g_trackOnMove) {
      TRACKMOUSEEVENT tme{sizeof tme, g_trackOnMove, hwnd, HOVER_DEFAULT};
      EXPECT_TRUE(TrackMouseEvent(&tme));
    }
  }
  return CallWindowProcW(g_buttonProc, hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK Plain(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Pumps this thread's messages until `done` holds or a generous bound passes.
template <typename F>
bool PumpUntil(F done) {
  // Five seconds bounds a wait for a message that never comes; done() is checked once more after
  // the loop for the result.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done() && std::chrono::steady_clock::now() < until) {
    MSG msg;
    // One message per turn, so done() is checked between messages; with the queue empty it sleeps
    // 1 ms.
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
      DispatchMessageW(&msg);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}
// Drains only what is already queued; messages that come later, such as a hover after its timer,
// need PumpUntil.
void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

// Packs a client position as mouse messages do, x in the low word and y in the high word.
LPARAM At(int x, int y) { return static_cast<LPARAM>(MAKELONG(x, y)); }

constexpr int kA = 10, kB = 11, kGroup = 12, kInGroup = 13, kLabel = 14, kOff = 15;

// A frameless window at (100, 100), 300 x 200, with buttons A and B, a group box holding a
// button, a plain static and a disabled button.
class MouseTest : public ::testing::Test {
 protected:
  // Registers the frame class, creates the frame and its six children, then subclasses A and B
  // with Listening.
  void SetUp() override {
    WNDCLASSW wc{};
    wc.lpfnWndProc = Plain;
    wc.lpszClassName = u"MouseTestFrame";
    RegisterClassW(&wc);
    frame_ = CreateWindowExW(0, u"MouseTestFrame", u"Frame", WS_POPUP | WS_VISIBLE, 100, 100, 300, 200, nullptr,
                             nullptr, nullptr, nullptr);
    ASSERT_NE(frame_, nullptr);
    auto child = [&](const char16_t* cls, int id, DWORD style, int x, int y, int w, int h) {
      return CreateWindowExW(0, cls, u"", WS_CHILD | WS_VISIBLE | style, x, y, w, h, frame_,
                             reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr, nullptr);
    };
    a_ = child(u"Button", kA, BS_PUSHBUTTON, 10, 10, 80, 30);
    b_ = child(u"Button", kB, BS_PUSHBUTTON, 100, 10, 80, 30);
    child(u"Button", kGroup, BS_GROUPBOX, 10, 60, 200, 100);
    child(u"Button", kInGroup, BS_PUSHBUTTON, 20, 80, 50, 20);
    child(u"Static", kLabel, SS_LEFT, 220, 10, 50, 20);
    child(u"Button", kOff, BS_PUSHBUTTON | WS_DISABLED, 220, 60, 50, 20);
    // A's old procedure is kept for forwarding; B's is not, and its messages go to the same saved
    // one, both being Button windows.
    g_buttonProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(a_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Listening)));
    SetWindowLongPtrW(b_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Listening));
    g_heard.clear();
    g_trackOnMove = 0;
  }
  void TearDown() override {
    DestroyWindow(frame_);
    UnregisterClassW(u"MouseTestFrame", nullptr);
    // Puts the hover time back to 400, the value HoverComesOnceAfterTheHoverTime expects to read
    // first.
    SystemParametersInfoW(SPI_SETMOUSEHOVERTIME, 400, nullptr, 0);
    // (0, 0) is off the frame, so the next test starts with the cursor over none of its windows.
    SetCursorPos(0, 0);
    winlayer::ui::Stop();
    winlayer::ui::TakeRecord();
  }
  HWND frame_ = nullptr, a_ = nullptr, b_ = nullptr;
};

TEST_F(MouseTest, WindowFromPointFindsTheDeepestWindowThatTakesTheMouse) {
  struct Case {
    const char* name;
    POINT at;
    int id;  // -1: the frame; 0: no window
  };
  // Screen points minus the frame's origin (100, 100) give client positions: (125, 185) is (25,
  // 85), inside the grouped button at (20, 80) sized 50 x 20; (115, 250) is (15, 150), inside the
  // group box but no other child, so the frame takes it; (325, 165) is on the disabled button, and
  // the frame takes it too.
  Case cases[] = {{"button A", {115, 115}, kA},
                  {"button in a group box", {125, 185}, kInGroup},
                  {"group box lets it through", {115, 250}, -1},
                  {"plain static lets it through", {325, 115}, -1},
                  {"disabled button gives it to the parent", {325, 165}, -1},
                  {"outside every window", {50, 50}, 0}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    HWND h = WindowFromPoint(c.at);
    if (c.id == 0) EXPECT_EQ(h, nullptr);
    else if (c.id == -1) EXPECT_EQ(h, frame_);
    else EXPECT_EQ(GetDlgCtrlID(h), c.id);
  }
  // A hidden frame and its children are not found.
  ShowWindow(frame_, SW_HIDE);
  EXPECT_EQ(WindowFromPoint(POINT{115, 115}), nullptr);
}

TEST_F(MouseTest, LeaveComesWhenTheMouseGoesElsewhere) {
  // A asks for leave tracking on its move, so the query finds A tracked for leave.
  g_trackOnMove = TME_LEAVE;
  SetCursorPos(115, 115);
  Pump();
  TRACKMOUSEEVENT query{sizeof query, TME_QUERY, nullptr, 0};
  ASSERT_TRUE(TrackMouseEvent(&query));
  EXPECT_EQ(query.dwFlags, TME_LEAVE);
  EXPECT_EQ(query.hwndTrack, a_);
  // From here moves ask for nothing, so B is entered untracked and leaving it brings no message.
  g_trackOnMove = 0;
  SetCursorPos(205, 115);  // onto B
  Pump();
  SetCursorPos(20, 20);  // off every window: nothing more
  Pump();
  // (115, 115) is (5, 5) in A, at (10, 10) in the frame at (100, 100); (205, 115) is (5, 5) in B,
  // at (100, 10). A's leave comes before B's move.
  EXPECT_EQ(g_heard, (std::vector<Heard>{{kA, WM_MOUSEMOVE, At(5, 5)}, {kA, WM_MOUSELEAVE, 0}, {kB, WM_MOUSEMOVE, At(5, 5)}}));
  query.dwFlags = TME_QUERY;
  ASSERT_TRUE(TrackMouseEvent(&query));
  // The leave message ended A's tracking, so nothing is tracked.
  EXPECT_EQ(query.dwFlags, 0u);
  EXPECT_EQ(query.hwndTrack, nullptr);

  // Asked for away from the window: the leave comes at once; a hover alone is ignored.
  g_heard.clear();
  // The cursor is at (20, 20), off B, so B's leave is sent at once; the hover asked of A, also
  // away from the cursor, is dropped.
  TRACKMOUSEEVENT leave{sizeof leave, TME_LEAVE | TME_HOVER, b_, HOVER_DEFAULT};
  ASSERT_TRUE(TrackMouseEvent(&leave));
  TRACKMOUSEEVENT hover{sizeof hover, TME_HOVER, a_, 10};
  ASSERT_TRUE(TrackMouseEvent(&hover));
  Pump();
  EXPECT_EQ(g_heard, (std::vector<Heard>{{kB, WM_MOUSELEAVE, 0}}));
  query.dwFlags = TME_QUERY;
  TrackMouseEvent(&query);
  // Neither request stays active.
  EXPECT_EQ(query.dwFlags, 0u);
}

TEST_F(MouseTest, HoverComesOnceAfterTheHoverTime) {
  UINT time = 0;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETMOUSEHOVERTIME, 0, &time, 0));
  // 400 is the hover time this test expects to start from; TearDown restores it.
  EXPECT_EQ(time, 400u);
  ASSERT_TRUE(SystemParametersInfoW(SPI_SETMOUSEHOVERTIME, 15, nullptr, 0));
  // (130, 120) is (20, 10) inside A, the position the hover's lParam must carry.
  SetCursorPos(130, 120);
  Pump();
  TRACKMOUSEEVENT tme{sizeof tme, TME_HOVER | TME_LEAVE, a_, HOVER_DEFAULT};
  ASSERT_TRUE(TrackMouseEvent(&tme));
  TRACKMOUSEEVENT query{sizeof query, TME_QUERY, nullptr, 0};
  TrackMouseEvent(&query);
  EXPECT_EQ(query.dwFlags, TME_HOVER | TME_LEAVE);
  EXPECT_EQ(query.dwHoverTime, 15u);  // the real time, not HOVER_DEFAULT
  // Waits until the hover arrives after the 15 ms hover time.
  ASSERT_TRUE(PumpUntil([] { return !g_heard.empty() && g_heard.back().msg == WM_MOUSEHOVER; }));
  EXPECT_EQ(g_heard.back().lParam, At(20, 10));
  // Hover tracking ended with its message; leave tracking stays.
  query.dwFlags = TME_QUERY;
  TrackMouseEvent(&query);
  EXPECT_EQ(query.dwFlags, TME_LEAVE);

  // A cancelled hover never comes: a longer timer of the window ends the wait.
  g_heard.clear();
  TRACKMOUSEEVENT again{sizeof again, TME_HOVER, a_, 10};
  ASSERT_TRUE(TrackMouseEvent(&again));
  TRACKMOUSEEVENT cancel{sizeof cancel, TME_CANCEL | TME_HOVER, a_, 0};
  ASSERT_TRUE(TrackMouseEvent(&cancel));
  bool fired = false;
  // A thread timer of 60 ms, well past the 10 ms the cancelled hover asked for; the wait ends when
  // it is seen.
  UINT_PTR sentinel = SetTimer(nullptr, 0, 60, nullptr);
  PumpUntil([&] {
    MSG msg;
    // PM_NOREMOVE leaves the timer message queued; the Pump below removes it.
    if (PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_NOREMOVE) && msg.wParam == sentinel) fired = true;
    return fired;
  });
  KillTimer(nullptr, sentinel);
  Pump();
  EXPECT_TRUE(g_heard.empty());
}

// A window owned by another thread; that thread waits on done, so its window still exists while
// the cases run.
TEST_F(MouseTest, BadRequestsAreRefused) {
  HWND other = nullptr;
  std::thread owner;
  HANDLE made = CreateEventW(nullptr, TRUE, FALSE, nullptr), done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  owner = std::thread([&] {
    other = CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    SetEvent(made);
    WaitForSingleObject(done, INFINITE);
  });
  WaitForSingleObject(made, INFINITE);
  struct Case {
    const char* name;
    TRACKMOUSEEVENT tme;
    DWORD error;
  };
  Case cases[] = {{"size", {sizeof(TRACKMOUSEEVENT) - 1, TME_LEAVE, a_, 0}, ERROR_INVALID_PARAMETER},
                  {"no window", {sizeof(TRACKMOUSEEVENT), TME_LEAVE, reinterpret_cast<HWND>(0x7777), 0},
                   ERROR_INVALID_WINDOW_HANDLE},
                  {"another thread's window", {sizeof(TRACKMOUSEEVENT), TME_LEAVE, other, 0}, ERROR_ACCESS_DENIED},
                  {"non-client", {sizeof(TRACKMOUSEEVENT), TME_LEAVE | TME_NONCLIENT, a_, 0}, ERROR_INVALID_PARAMETER},
                  {"unknown flag", {sizeof(TRACKMOUSEEVENT), 0x100, a_, 0}, ERROR_INVALID_FLAGS}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(TrackMouseEvent(&c.tme));
    EXPECT_EQ(GetLastError(), c.error);
  }
  SetEvent(done);
  owner.join();
  CloseHandle(made);
  CloseHandle(done);
  SetLastError(0xdeadbeef);
  // A null buffer for the hover time is refused.
  EXPECT_FALSE(SystemParametersInfoW(SPI_GETMOUSEHOVERTIME, 0, nullptr, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // An unknown action is refused too.
  EXPECT_FALSE(SystemParametersInfoW(0x9999, 0, nullptr, 0));
}

// An image-button-like control: tracks hover and leave on its first move after each leave.
struct Hovering {
  // heard holds "enter", "hover" and "leave" in order; tracking is true from a successful
  // TrackMouseEvent to the leave, so each entry asks once.
  std::vector<std::string> heard;
  bool tracking = false;
};
// Set by the test around its dialog; HoverButton writes through it.
Hovering* g_hovering = nullptr;

// On the first move while not tracking asks for hover and leave at the system hover time and logs
// "enter"; logs "hover" and "leave" as they come, the leave clearing the flag; every message then
// goes on to g_buttonProc.
LRESULT CALLBACK HoverButton(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_MOUSEMOVE && !g_hovering->tracking) {
    TRACKMOUSEEVENT tme{sizeof tme, TME_HOVER | TME_LEAVE, hwnd, HOVER_DEFAULT};
    g_hovering->tracking = TrackMouseEvent(&tme) != FALSE;
    g_hovering->heard.push_back("enter");
  } else if (msg == WM_MOUSEHOVER) {
    g_hovering->heard.push_back("hover");
  } else if (msg == WM_MOUSELEAVE) {
    g_hovering->tracking = false;
    g_hovering->heard.push_back("leave");
  }
  return CallWindowProcW(g_buttonProc, hwnd, msg, wParam, lParam);
}

// Subclasses control 100 with HoverButton when the dialog starts, saving its old procedure in
// g_buttonProc; ends the dialog on Cancel.
INT_PTR CALLBACK HoverDialog(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
  if (msg == WM_INITDIALOG) {
    g_buttonProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(GetDlgItem(dlg, 100), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(HoverButton)));
    return TRUE;
  }
  if (msg == WM_COMMAND && LOWORD(wParam) == IDCANCEL) EndDialog(dlg, IDCANCEL);
  return FALSE;
}

TEST_F(MouseTest, DriverMovesAndRestsTheMouse) {
  using winlayer::user::Kind;
  winlayer::user::TemplateWriter t(WS_POPUP | WS_CAPTION | DS_MODALFRAME, 0, 0, 0, 120, 60, u"Pictures");
  t.Add(Kind::Button, 100, u"Next", BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 5, 5, 40, 14);
  t.Add(Kind::Button, 101, u"Zoom", BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 50, 5, 40, 14);
  t.Add(Kind::Button, IDCANCEL, u"Close", BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 5, 30, 40, 14);
  // Long enough that a move step never lasts it, short enough for a quick test.
  SystemParametersInfoW(SPI_SETMOUSEHOVERTIME, 300, nullptr, 0);
  Hovering hovering;
  g_hovering = &hovering;
  // Hover(100) gives enter and hover; each Move to 101 gives a leave, each Move to 100 an enter
  // with no hover, and the last Hover(100) gives enter and hover.
  winlayer::ui::Run(Script().Hover(100).Move(101).Move(100).Move(101).Hover(100).Click(IDCANCEL));
  auto* bytes = reinterpret_cast<const DLGTEMPLATE*>(t.Bytes().data());
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, bytes, nullptr, HoverDialog, 0), IDCANCEL);
  g_hovering = nullptr;
  // The picture changes once per entry, and hover comes only while the mouse rests.
  EXPECT_EQ(hovering.heard,
            (std::vector<std::string>{"enter", "hover", "leave", "enter", "leave", "enter", "hover"}));
  auto record = winlayer::ui::TakeRecord();
  EXPECT_FALSE(record.failed);
  ASSERT_GE(record.lines.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(record.lines.begin() + 1, record.lines.begin() + 6),
            (std::vector<std::string>{"step hover 100", "step move 101", "step move 100", "step move 101",
                                      "step hover 100"}));
}

// "tab back" is a tab with number 1, plain "tab" number 0; move and hover take a control id.
// Refused: a tab with another word, hover with no control, and move with a control that is no
// number.
TEST(MouseScript, ParsesTheMouseAndShiftTabSteps) {
  std::string error;
  auto script = Script::Parse("tab back\ntab\nmove 5\nhover 6\n", error);
  ASSERT_TRUE(script) << error;
  ASSERT_EQ(script->steps.size(), 4u);
  EXPECT_EQ(script->steps[0].number, 1);
  EXPECT_EQ(script->steps[1].number, 0);
  EXPECT_EQ(script->steps[2].verb, "move");
  EXPECT_EQ(script->steps[3].control, 6);
  for (const char* bad : {"tab forward\n", "hover\n", "move x\n"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(Script::Parse(bad, error));
  }
}

}  // namespace
