// Windows, classes, queues, cross-thread sends, timers, the CBT hook and windows that die with
// their thread.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <win/windows.h>

namespace {

// Preloaded into the last error, and into result variables, before a call, so a later check of the
// error or result shows that the call under test stored it rather than leaving an older value.
constexpr DWORD kSentinel = 0xdeadbeef;
// Private codes from the WM_APP range, each answered by RecordingProc: kPing with wParam + 1,
// kSendBack through a nested send, kBlock after a sleep.
constexpr UINT kPing = WM_APP + 1;
constexpr UINT kSendBack = WM_APP + 2;
constexpr UINT kBlock = WM_APP + 3;

// The codes RecordingProc has handled on the calling thread. Being thread_local, a window owned by
// a worker thread records into that thread's own list, and SetUp clears only the test thread's
// list.
std::vector<UINT>& Seen() {
  static thread_local std::vector<UINT> seen;
  return seen;
}

// Records each message before acting on it, so codes passed on to DefWindowProcW are recorded too.
// For kPing the answer is wParam + 1, so 41 comes back as 42.
LRESULT CALLBACK RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Seen().push_back(msg);
  if (msg == kPing) return static_cast<LRESULT>(wParam + 1);
  // lParam is taken as a window handle, and this procedure blocks until that window answers. If
  // the target's thread is itself waiting in a send to this window, each thread must handle
  // incoming sends while it waits, or neither returns. With wParam 10 the target answers 11 and
  // this procedure answers 111.
  if (msg == kSendBack) return SendMessageW(reinterpret_cast<HWND>(lParam), kPing, wParam, 0) + 100;
  if (msg == kBlock) {
    // Holds the sender for wParam milliseconds inside the procedure, then answers 7.
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(wParam)));
    return 7;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Registers a class whose windows use proc and reserve extra bytes per window, and answers the
// atom, or 0 on failure. Unregistering first, with the result ignored because the class may not
// exist yet, lets each SetUp register the same name again with new settings.
ATOM Register(LPCWSTR name, WNDPROC proc = RecordingProc, int extra = 0) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = proc;
  wc.lpszClassName = name;
  wc.cbWndExtra = extra;
  UnregisterClassW(name, nullptr);
  return RegisterClassExW(&wc);
}

// Creates a window at x 10, y 20 that is 300 wide and 200 high. For a child these coordinates are
// relative to the parent's client area, which the child test checks.
HWND Make(LPCWSTR cls = u"QvTestWindow", HWND parent = nullptr, DWORD style = WS_OVERLAPPEDWINDOW) {
  return CreateWindowExW(0, cls, u"title", style, 10, 20, 300, 200, parent, nullptr, nullptr, nullptr);
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // 16 extra bytes hold two 8-byte slots, at indexes 0 and 8; the creation test relies on index
    // 9 running past them.
    ASSERT_NE(Register(u"QvTestWindow", RecordingProc, 16), 0);
    // Cleared after registration so that the creation test finds WM_NCCREATE as entry 0, with
    // nothing left over from windows of earlier tests on this thread.
    Seen().clear();
  }
};

TEST_F(WindowTest, CreationSendsItsMessagesInOrderAndDataSlotsAreChecked) {
  HWND w = Make();
  ASSERT_NE(w, nullptr);
  // The first two recorded messages must be WM_NCCREATE and then WM_CREATE; other messages from
  // creation may follow them.
  ASSERT_GE(Seen().size(), 2u);
  EXPECT_EQ(Seen()[0], WM_NCCREATE);
  EXPECT_EQ(Seen()[1], WM_CREATE);
  WCHAR text[16];
  // The count answered excludes the terminator: 5 for the title.
  EXPECT_EQ(GetWindowTextW(w, text, 16), 5);
  EXPECT_EQ(std::u16string(text), u"title");
  EXPECT_EQ(GetWindowTextW(w, text, 3), 2);  // truncated and terminated
  EXPECT_EQ(std::u16string(text), u"ti");

  SetLastError(kSentinel);
  // SetWindowLongPtrW answers the slot's previous value, so 0 here shows that the extra bytes
  // start zeroed.
  EXPECT_EQ(SetWindowLongPtrW(w, 8, 0x1234), 0);
  EXPECT_EQ(GetWindowLongPtrW(w, 8), 0x1234);
  SetLastError(kSentinel);
  EXPECT_EQ(GetWindowLongPtrW(w, 9), 0);  // 9 + 8 bytes pass the 16 extra bytes
  EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);
  // The user-data slot is apart from the class's extra bytes, and it also starts at 0.
  EXPECT_EQ(SetWindowLongPtrW(w, GWLP_USERDATA, 77), 0);
  EXPECT_EQ(GetWindowLongPtrW(w, GWLP_USERDATA), 77);

  RECT client;
  ASSERT_TRUE(GetClientRect(w, &client));
  // The client size, grown by AdjustWindowRectEx for the same style and no menu, must give back
  // the 300 by 200 outer size that Make passed. This shows that the frame is reckoned the same way
  // in both directions.
  RECT frame{0, 0, client.right, client.bottom};
  AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
  EXPECT_EQ(frame.right - frame.left, 300);
  EXPECT_EQ(frame.bottom - frame.top, 200);
  // The test expects the layer's screen at a fixed 1920 by 1080.
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1080);

  EXPECT_TRUE(DestroyWindow(w));
  // WM_DESTROY must be second to last and WM_NCDESTROY last among the recorded messages.
  EXPECT_EQ(Seen()[Seen().size() - 2], WM_DESTROY);
  EXPECT_EQ(Seen().back(), WM_NCDESTROY);
  EXPECT_FALSE(IsWindow(w));
}

// Answers kPing itself with 1000 and passes every other message to the procedure saved in the
// window's "old" property. That property must therefore be set before any other message reaches
// the window.
LRESULT CALLBACK Subclass(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == kPing) return 1000;
  auto old = reinterpret_cast<WNDPROC>(GetPropW(hwnd, u"old"));
  return CallWindowProcW(old, hwnd, msg, wParam, lParam);
}

TEST_F(WindowTest, SubclassingChainsToTheOldProcedure) {
  HWND w = Make();
  auto old = SetWindowLongPtrW(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Subclass));
  EXPECT_EQ(old, reinterpret_cast<LONG_PTR>(RecordingProc));
  // Saved right after the swap and before SetWindowTextW, which sends the first message that
  // Subclass forwards.
  SetPropW(w, u"old", reinterpret_cast<HANDLE>(old));
  // Answered by Subclass; RecordingProc would have answered 2.
  EXPECT_EQ(SendMessageW(w, kPing, 1, 0), 1000);
  EXPECT_TRUE(SetWindowTextW(w, u"new"));  // passes through to the old procedure
  // The text reached the default handling through the chain, so the length is that of "new".
  EXPECT_EQ(GetWindowTextLengthW(w), 3);
  DestroyWindow(w);
}

TEST_F(WindowTest, ClosedWindowsRefusePostsAndTheirHandlesAreNotReused) {
  HWND first = Make();
  // Queued before the window is destroyed; the PeekMessageW below checks that it was dropped along
  // with the window.
  ASSERT_TRUE(PostMessageW(first, kPing, 0, 0));
  DestroyWindow(first);
  SetLastError(kSentinel);
  // Once the window is destroyed, posts to its handle are refused at once.
  EXPECT_FALSE(PostMessageW(first, kPing, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  // The message queued before the close went with the window.
  MSG msg;
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, kPing, kPing, PM_REMOVE));
  // A hundred creations after the destruction must each get a new handle, so a stale handle never
  // reaches a new window.
  for (int i = 0; i < 100; ++i) {
    HWND again = Make();
    EXPECT_NE(again, first);
    DestroyWindow(again);
  }
  SetLastError(kSentinel);
  // A send to the dead handle answers 0 and sets the same error as the post.
  EXPECT_EQ(SendMessageW(first, kPing, 1, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(WindowTest, PostedMessagesAndQuitComeThroughTheLoop) {
  HWND w = Make();
  // Both posts and the quit are queued before the loop starts. GetMessageW answers 0 for WM_QUIT,
  // so the loop ends without recording the quit in got.
  PostMessageW(w, kPing, 1, 0);
  PostMessageW(w, kPing, 2, 0);
  PostQuitMessage(5);
  MSG msg;
  std::vector<WPARAM> got;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    got.push_back(msg.wParam);
    DispatchMessageW(&msg);
  }
  // msg keeps the WM_QUIT retrieved last, with PostQuitMessage's code 5 in wParam. got shows that
  // the two posts came out in order, before the quit that was posted after them.
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 5u);
  EXPECT_EQ(got, (std::vector<WPARAM>{1, 2}));
  DestroyWindow(w);
}

TEST_F(WindowTest, TwoThreadsSendingToEachOtherAtOnceBothFinish) {
  // Each thread owns a window and sends to the other's window a message whose procedure sends
  // back to the first: both wait in a send, and each must answer the other while it waits.
  std::atomic<HWND> other{nullptr};
  // Set by the test thread only after it has seen the worker's window, so both threads start their
  // sends at about the same time.
  std::atomic<bool> ready{false};
  // Written by the worker and read only after join.
  std::atomic<LRESULT> theirs{0};
  HWND mine = Make();
  std::thread t([&] {
    HWND w = Make();
    other = w;
    while (!ready) std::this_thread::yield();
    // The test thread's RecordingProc receives kSendBack with wParam 20 and sends kPing to w. This
    // thread answers that with 21 while still blocked here, so the result is 21 + 100 = 121.
    theirs = SendMessageW(mine, kSendBack, 20, reinterpret_cast<LPARAM>(w));
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    // Destroyed by the thread that created it.
    DestroyWindow(w);
  });
  while (!other) std::this_thread::yield();
  ready = true;
  // The worker's procedure receives wParam 10 and sends kPing back to mine. The test thread
  // answers that with 11 while blocked in this call, so the result is 11 + 100 = 111.
  LRESULT ours = SendMessageW(other, kSendBack, 10, reinterpret_cast<LPARAM>(mine));
  t.join();
  EXPECT_EQ(ours, 111);
  EXPECT_EQ(theirs.load(), 121);
  DestroyWindow(mine);
}

TEST_F(WindowTest, MsgWaitEndsOnTheObjectOnInputOrAtItsTimeOut) {
  // An auto-reset event that starts unset, so each wait it satisfies also resets it.
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  HWND mine = Make();

  // Nothing comes: the time-out.
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 30, QS_ALLINPUT), WAIT_TIMEOUT);
  // With no objects, a null array and a zero time-out, the call looks only at input and answers
  // WAIT_TIMEOUT at once.
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_ALLINPUT), WAIT_TIMEOUT);

  // The object, set by another thread; a message sent meanwhile is handled inside the wait.
  std::thread setter([&] {
    // This send completes only if the test thread handles it during its wait, and the event is set
    // only after the send completes. A wait that did not handle sent messages would therefore
    // never return.
    EXPECT_EQ(SendMessageW(mine, kPing, 41, 0), 42);
    SetEvent(event);
  });
  // Ends when SetEvent runs. Satisfying the wait resets the auto-reset event, so the event plays
  // no part in the waits that follow.
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, INFINITE, QS_ALLINPUT), WAIT_OBJECT_0);
  setter.join();

  // A message posted from another thread: the wait ends with one past the objects; a kind
  // left out of the mask does not end it.
  std::thread poster([&] { PostMessageW(mine, kPing, 1, 0); });
  // With one object, WAIT_OBJECT_0 + 1 means that input ended the wait. The event was already
  // reset, so only the posted kPing can end it.
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, INFINITE, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
  poster.join();
  // The kPing is still queued, because waiting removes nothing, but the mask asks only for timers,
  // so this wait runs its full 20 ms.
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 20, QS_TIMER), WAIT_TIMEOUT);
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);

  SetLastError(kSentinel);
  // A nonzero count with a null array fails at once.
  EXPECT_EQ(MsgWaitForMultipleObjects(1, nullptr, FALSE, 0, QS_ALLINPUT), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // A value that no call in this test returned as a handle, so the wait cannot resolve it to an
  // object.
  HANDLE bogus = reinterpret_cast<HANDLE>(0x7654);
  SetLastError(kSentinel);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &bogus, FALSE, 0, QS_ALLINPUT), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  DestroyWindow(mine);
  CloseHandle(event);
}

TEST_F(WindowTest, ASendToAStuckThreadTimesOut) {
  // Published by the worker once its window exists. The worker then sleeps in steps without
  // handling messages until release is set.
  std::atomic<HWND> stuck{nullptr};
  std::atomic<bool> release{false};
  std::thread t([&] {
    stuck = Make();
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    DestroyWindow(stuck);
  });
  while (!stuck) std::this_thread::yield();
  DWORD_PTR result = kSentinel;
  SetLastError(kSentinel);
  // 50 ms pass without the worker handling the send, so the call answers 0, sets ERROR_TIMEOUT and
  // zeroes the result that held kSentinel.
  EXPECT_EQ(SendMessageTimeoutW(stuck, kPing, 1, 0, SMTO_NORMAL, 50, &result), 0);
  EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
  EXPECT_EQ(result, 0u);
  // Lets the worker drain its queue and destroy its window on its own thread before the join.
  release = true;
  t.join();
}

TEST_F(WindowTest, ASendToAWindowWhoseThreadEndsReturnsAndItsWindowsAreGone) {
  std::atomic<HWND> w{nullptr};
  std::atomic<bool> go{false};
  std::thread t([&] {
    w = Make();
    while (!go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Ends without answering or destroying its window.
  });
  while (!w) std::this_thread::yield();
  // The send waits on another thread so that the test thread stays free to end the owner. Its
  // 60-second time-out is far longer than the test, so a return shows that the send ended because
  // the owner thread ended.
  std::thread sender([&] {
    DWORD_PTR result = kSentinel;
    SetLastError(kSentinel);
    EXPECT_EQ(SendMessageTimeoutW(w, kPing, 1, 0, SMTO_NORMAL, 60000, &result), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  });
  // Gives the sender time to enter its wait before the owner is told to end.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  go = true;
  t.join();
  sender.join();
  // The owner ended without calling DestroyWindow, yet its window is gone and posts to it fail.
  EXPECT_FALSE(IsWindow(w));
  EXPECT_FALSE(PostMessageW(w, kPing, 0, 0));
}

TEST_F(WindowTest, TimersArriveThroughTheQueueUntilKilled) {
  HWND w = Make();
  // A 10 ms timer with id 42 on the window; the test expects 1 back.
  ASSERT_EQ(SetTimer(w, 42, 10, nullptr), 1u);
  MSG msg;
  int ticks = 0;
  // Other messages taken in this loop are neither dispatched nor counted. The loop stops after two
  // WM_TIMER messages carrying the window and the id.
  while (ticks < 2 && GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (msg.message == WM_TIMER) {
      EXPECT_EQ(msg.hwnd, w);
      EXPECT_EQ(msg.wParam, 42u);
      ++ticks;
    }
  }
  EXPECT_TRUE(KillTimer(w, 42));
  SetLastError(kSentinel);
  // A second kill of the same id fails.
  EXPECT_FALSE(KillTimer(w, 42));
  // Killing the timer also leaves no WM_TIMER waiting in the queue.
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
  DestroyWindow(w);
}

// Global because CbtHook needs the handle in order to pass codes on with CallNextHookEx.
HHOOK g_hook;
// Every code the hook saw, in order; the test clears it before installing the hook.
std::vector<int> g_hookCodes;
// Records each CBT code. It refuses the creation of a window titled "refused" by answering 1
// without calling the next hook, and passes everything else on.
LRESULT CALLBACK CbtHook(int code, WPARAM wParam, LPARAM lParam) {
  g_hookCodes.push_back(code);
  if (code == HCBT_CREATEWND) {
    auto* cbt = reinterpret_cast<CBT_CREATEWNDW*>(lParam);
    // lpszName is checked first, because a window may be created with no title.
    if (cbt->lpcs->lpszName && std::u16string(cbt->lpcs->lpszName) == u"refused") return 1;
  }
  return CallNextHookEx(g_hook, code, wParam, lParam);
}

TEST_F(WindowTest, CbtHookSeesCreationFocusAndDestructionAndCanRefuse) {
  g_hookCodes.clear();
  // Installed for the current thread only, with no module, so only this thread's windows reach
  // CbtHook.
  g_hook = SetWindowsHookExW(WH_CBT, CbtHook, nullptr, GetCurrentThreadId());
  ASSERT_NE(g_hook, nullptr);
  HWND w = Make();
  SetFocus(w);
  DestroyWindow(w);
  SetLastError(kSentinel);
  // The hook refuses this creation, so CreateWindowExW answers null. The HCBT_CREATEWND the hook
  // saw becomes the fourth code, and no destroy code follows it.
  EXPECT_EQ(CreateWindowExW(0, u"QvTestWindow", u"refused", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr),
            nullptr);
  EXPECT_TRUE(UnhookWindowsHookEx(g_hook));
  // A handle that was already unhooked is refused.
  EXPECT_FALSE(UnhookWindowsHookEx(g_hook));
  // Exactly these four codes in this order. Any further CBT code raised by creating, focusing or
  // destroying w would break the comparison.
  EXPECT_EQ(g_hookCodes, (std::vector<int>{HCBT_CREATEWND, HCBT_SETFOCUS, HCBT_DESTROYWND, HCBT_CREATEWND}));
}

TEST_F(WindowTest, ChildrenMoveWithTheirParentAndDieWithIt) {
  HWND parent = Make();
  // Make's coordinates 10 and 20 now count from the parent's client area.
  HWND child = Make(u"QvTestWindow", parent, WS_CHILD | WS_VISIBLE);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(GetParent(child), parent);
  EXPECT_TRUE(IsChild(parent, child));
  RECT r;
  GetWindowRect(child, &r);
  POINT origin{0, 0};
  // The screen position of the parent's client origin; the child's window rectangle must start 10
  // and 20 past it.
  ClientToScreen(parent, &origin);
  EXPECT_EQ(r.left, origin.x + 10);
  EXPECT_EQ(r.top, origin.y + 20);
  SetLastError(kSentinel);
  // WS_CHILD without a parent is refused.
  EXPECT_EQ(CreateWindowExW(0, u"QvTestWindow", u"", WS_CHILD, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), ERROR_TLW_WITH_WSCHILD);
  DestroyWindow(parent);
  // Destroying the parent destroyed the child too.
  EXPECT_FALSE(IsWindow(child));
}

}  // namespace

namespace {

// A window's own scroll bars, as numbered cases: each call's result, last error and what the
// bar then holds.
TEST_F(WindowTest, ScrollInfoKeepsThePositionWithinTheRange) {
  // Uses RecordingProc with no extra bytes. The window is WS_POPUP with no scroll styles, so no
  // bar exists until SetScrollInfo.
  Register(u"Scrolled");
  HWND w = CreateWindowExW(0, u"Scrolled", u"", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  SCROLLINFO get{sizeof get, SIF_ALL, 0, 0, 0, 0, 0};
  SetLastError(kSentinel);
  EXPECT_FALSE(GetScrollInfo(w, SB_VERT, &get));  // no bar yet
  EXPECT_EQ(GetLastError(), ERROR_NO_SCROLLBARS);

  // One row per SetScrollInfo call: the source line for SCOPED_TRACE, the bar and what to set, the
  // expected return value (the new position), and what GetScrollInfo and the style bits must show
  // afterwards.
  struct Case {
    int line;
    int bar;
    SCROLLINFO set;
    int result;
    int pos, track;
    UINT page;
    bool shown;
  } cases[] = {
      {__LINE__, SB_VERT, {sizeof(SCROLLINFO), SIF_ALL, 0, 1000, 101, 500, 0}, 500, 500, 500, 101, true},
      // The last page starts at max - page + 1.
      {__LINE__, SB_VERT, {sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, 5000, 0}, 900, 900, 900, 101, true},
      {__LINE__, SB_VERT, {sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, -7, 0}, 0, 0, 0, 101, true},
      // A page larger than the range is cut to it, and the bar that is not needed goes...
      {__LINE__, SB_HORZ, {sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE, 0, 199, 500, 0, 0}, 0, 0, 0, 200, false},
      // ... unless it is to stay, disabled.
      {__LINE__, SB_HORZ, {sizeof(SCROLLINFO), SIF_ALL | SIF_DISABLENOSCROLL, 0, 199, 201, 0, 0}, 0, 0, 0, 200, true},
  };
  // Rows run in order on one window, each building on the state the last one left. With range 0 to
  // 1000 and page 101, the position can reach 1000 - 101 + 1 = 900, so 5000 becomes 900 and -7
  // becomes 0. On the horizontal bar, a page of 500 over range 0 to 199 (200 units) is cut to 200;
  // the page then covers the whole range, so the bar is hidden unless SIF_DISABLENOSCROLL is
  // given.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(SetScrollInfo(w, c.bar, &c.set, TRUE), c.result);
    // Filled with values that no row expects, so any field GetScrollInfo failed to write would
    // show.
    SCROLLINFO got{sizeof got, SIF_ALL, -1, -1, 0xdead, -1, -1};
    ASSERT_TRUE(GetScrollInfo(w, c.bar, &got));
    EXPECT_EQ(got.nPos, c.pos);
    EXPECT_EQ(got.nTrackPos, c.track);
    EXPECT_EQ(got.nPage, c.page);
    const DWORD style = static_cast<DWORD>(GetWindowLongW(w, GWL_STYLE));
    // The style bit tells whether the bar is shown: WS_VSCROLL for SB_VERT, WS_HSCROLL for
    // SB_HORZ.
    EXPECT_EQ((style & (c.bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL)) != 0, c.shown);
  }
  SetLastError(kSentinel);
  // A cbSize one byte short is refused.
  SCROLLINFO bad{sizeof(SCROLLINFO) - 1, SIF_ALL, 0, 0, 0, 0, 0};
  EXPECT_EQ(SetScrollInfo(w, SB_VERT, &bad, TRUE), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // SB_BOTH acts on both bars at once: FALSE clears both style bits and TRUE sets both.
  EXPECT_TRUE(ShowScrollBar(w, SB_BOTH, FALSE));
  EXPECT_EQ(GetWindowLongW(w, GWL_STYLE) & (WS_VSCROLL | WS_HSCROLL), 0);
  EXPECT_TRUE(ShowScrollBar(w, SB_BOTH, TRUE));
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(w, GWL_STYLE)) & (WS_VSCROLL | WS_HSCROLL), WS_VSCROLL | WS_HSCROLL);
  SetLastError(kSentinel);
  // 7 is none of the bar codes.
  EXPECT_FALSE(ShowScrollBar(w, 7, TRUE));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  DestroyWindow(w);
}

TEST_F(WindowTest, ClassStyleIconsAndTheWheel) {
  // Both windows below belong to this one class and share its class data.
  Register(u"Styled");
  HWND a = CreateWindowExW(0, u"Styled", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  HWND b = CreateWindowExW(0, u"Styled", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  // The class style belongs to the class: changed through one window, every window sees it.
  const ULONG_PTR before = GetClassLongPtrW(a, GCL_STYLE);
  // SetClassLongPtrW answers the old style, and the new bit is then read back through the other
  // window, b.
  EXPECT_EQ(SetClassLongPtrW(a, GCL_STYLE, static_cast<LONG_PTR>(before | CS_DBLCLKS)), before);
  EXPECT_EQ(GetClassLongPtrW(b, GCL_STYLE), before | CS_DBLCLKS);
  SetLastError(kSentinel);
  // An index that no class member uses fails.
  EXPECT_EQ(GetClassLongPtrW(a, -999), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);
  SetLastError(kSentinel);
  // A null window handle fails.
  EXPECT_EQ(GetClassLongPtrW(nullptr, GCL_STYLE), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  // Two icons, each answered with the one it replaced.
  const auto small = reinterpret_cast<LPARAM>(LoadIconW(nullptr, IDI_APPLICATION));
  const auto big = reinterpret_cast<LPARAM>(LoadIconW(nullptr, IDI_WARNING));
  // WM_SETICON answers the icon it replaced in that slot, or 0 when none was set.
  EXPECT_EQ(SendMessageW(a, WM_SETICON, ICON_SMALL, small), 0);
  EXPECT_EQ(SendMessageW(a, WM_SETICON, ICON_BIG, big), 0);
  EXPECT_EQ(SendMessageW(a, WM_GETICON, ICON_SMALL, 0), small);
  // Putting the small icon into the big slot answers the big icon it replaces.
  EXPECT_EQ(SendMessageW(a, WM_SETICON, ICON_BIG, small), big);
  // The wheel's turn and keys travel in wParam.
  const WPARAM w = MAKEWPARAM(MK_CONTROL, static_cast<WORD>(static_cast<short>(-WHEEL_DELTA)));
  EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(w), -WHEEL_DELTA);
  EXPECT_EQ(GET_KEYSTATE_WPARAM(w), MK_CONTROL);
  DestroyWindow(a);
  DestroyWindow(b);
}

}  // namespace
