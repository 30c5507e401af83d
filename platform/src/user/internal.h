// Layer-private: the window manager's objects, shared by windows, dialogs, controls and the UI
// driver. One lock guards the tables and every queue; window procedures always run without it,
// on the thread that owns the window.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include <win/user.h>

struct _PSP;

namespace winlayer::user {

using Clock = std::chrono::steady_clock;

std::mutex& Lock();

struct Class {
  std::u16string name;
  ATOM atom = 0;
  UINT style = 0;
  WNDPROC proc = nullptr;
  int wndExtra = 0;
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;
  HICON iconSmall = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  bool system = false;
};

struct Queue;

// What a dialog keeps beyond a window.
struct DialogData {
  DLGPROC proc = nullptr;
  LRESULT msgResult = 0;
  LONG_PTR user = 0;
  bool ended = false;
  INT_PTR result = 0;
  int baseX = 6, baseY = 13;  // dialog base units of the template's font
  HFONT font = nullptr;
  std::u16string templateName;  // as the record names it
  UINT defaultId = IDOK;
  // A message box: its type and text, so that the UI driver answers it as one.
  bool messageBox = false;
  UINT messageType = 0;
  std::u16string messageText;
};

struct Window {
  std::uint32_t value = 0;
  std::shared_ptr<Class> cls;
  WNDPROC proc = nullptr;
  DWORD style = 0;
  DWORD exStyle = 0;
  LONG_PTR id = 0;
  HWND parent = nullptr;
  HWND owner = nullptr;
  std::vector<HWND> children;  // in z-order, the first on top (and first in tab order)
  std::u16string text;
  RECT rect{};  // window rectangle, in the parent's client coordinates (screen for top-level)
  HINSTANCE instance = nullptr;
  LONG_PTR userData = 0;
  std::vector<BYTE> extra;
  DWORD tid = 0;
  std::shared_ptr<Queue> queue;
  bool destroying = false;
  std::map<std::u16string, HANDLE> props;
  std::unique_ptr<DialogData> dialog;
  std::shared_ptr<void> control;  // the control's own state, touched only by its procedure
  HFONT font = nullptr;             // a control's WM_SETFONT
  SCROLLINFO scroll[2]{};           // the window's own bars, SB_HORZ and SB_VERT
  HICON icons[2]{};                 // WM_SETICON: ICON_SMALL and ICON_BIG

  HWND handle() const { return reinterpret_cast<HWND>(static_cast<UINT_PTR>(value)); }
};

struct Sent {
  HWND hwnd = nullptr;
  UINT msg = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  LRESULT result = 0;
  bool done = false;
  bool failed = false;  // the window or its thread went away before answering
  std::shared_ptr<Queue> sender;
  std::function<LRESULT()> task;  // run in place of the procedure (a request of another process)
};

struct Timer {
  HWND hwnd = nullptr;
  UINT_PTR id = 0;
  UINT elapse = 0;
  TIMERPROC proc = nullptr;
  Clock::time_point due;
};

struct Queue {
  DWORD tid = 0;
  bool alive = true;
  std::deque<MSG> posted;
  std::deque<std::shared_ptr<Sent>> sent;
  std::condition_variable changed;
  bool quit = false;
  int quitCode = 0;
  std::vector<Timer> timers;
  Clock::time_point lastLook = Clock::now();  // the thread last asked for messages
  bool waiting = false;                        // the thread waits for messages or a reply
  int inSend = 0;                              // nesting of sent messages being handled
  HWND focus = nullptr;
  HWND active = nullptr;
};

// The calling thread's queue, made on first use.
std::shared_ptr<Queue> CurrentQueue();

// A live window by handle; null for a closed or made-up one.
std::shared_ptr<Window> Find(HWND hwnd);
// The same, under the lock already held.
std::shared_ptr<Window> FindLocked(HWND hwnd);

// Calls the window's procedure on this thread (no lock held).
LRESULT Call(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Registers a class of the layer (controls, dialogs) for every thread.
void RegisterSystemClass(const std::u16string& name, WNDPROC proc, UINT style = 0);
void EnsureSystemClasses();

// Children of a window in z-order, copied under the lock.
std::vector<HWND> ChildrenOf(HWND hwnd);

// Sends a notification to the control's parent: WM_COMMAND with the control's id and code.
void NotifyParent(HWND control, UINT code);
// The control procedures of the layer's classes.
LRESULT CALLBACK ButtonProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK EditProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK StaticProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ListBoxProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ComboBoxProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ScrollBarProc(HWND, UINT, WPARAM, LPARAM);
void RegisterCommonControls();
LRESULT CALLBACK TooltipProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK DialogClassProc(HWND, UINT, WPARAM, LPARAM);

// The UI driver's watch on messages: every WM_COMMAND and WM_NOTIFY from a control to its parent.
void WatchMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Dialogs from template bytes of a known size, named for the UI driver's record: a modeless
// dialog (a child one when the template says WS_CHILD, as the common dialogs' child templates
// do), its style changed as the caller asks (a property sheet makes its pages children), null
// when the template is damaged or a control cannot be made; and the modal loop of
// DialogBoxIndirectParamW, run to its end with the UI driver (-1 when it cannot be made).
HWND CreateDialogFrom(HINSTANCE instance, std::span<const BYTE> bytes, HWND owner, DLGPROC proc, LPARAM param,
                      const std::u16string& name, DWORD styleRemove = 0, DWORD styleAdd = 0);
INT_PTR RunModalDialog(HINSTANCE instance, std::span<const BYTE> bytes, HWND owner, DLGPROC proc, LPARAM param,
                       const std::u16string& name);
INT_PTR ModalDialog(HINSTANCE instance, std::span<const BYTE> bytes, HWND owner, DLGPROC proc, LPARAM param,
                    const std::u16string& name);
// A control of a dialog by id, also inside the dialog's child dialogs (a common dialog's frame
// holds the caller's child template; a property sheet its pages, the page shown first).
HWND FindDialogControl(HWND dialog, int id);

// The registered message by which the UI driver's "pick" step chooses a folder in a dialog
// that browses folders (lParam: the path); such a dialog answers TRUE when it took it.
inline constexpr const char16_t* kPickFolderMessage = u"WinLayer.PickFolder";

// A tab control's strip of tabs, and the margin inside its border around the display area.
inline constexpr int kTabStripHeight = 18;
inline constexpr int kTabBorder = 2;

// A page made by CreatePropertySheetPageW and not yet destroyed.
bool IsPropertySheetPage(_PSP* page);

// The dialog data that the dialog code prepared for the window this thread creates next.
std::unique_ptr<DialogData> TakePendingDialog();

// The driver's "choose" and "spin" on the common controls (tab, list view, up-down); false
// with `why` (or empty: not such a control).
bool ChooseCommonItem(HWND control, const std::u16string& item, std::string& why);
bool SpinControl(HWND control, int delta, std::string& why);
// The driver's other list-view steps: tick or untick an item's check box, double-click
// (activate) an item, click a column's header; false with `why` (or empty: not a list view).
enum class ListAction { Tick, Untick, Activate, Column };
bool ActOnListItem(HWND control, const std::u16string& item, ListAction action, std::string& why);

// Lower-case class name of a window ("button", "edit", ...), for the driver and the dialogs.
std::u16string ClassNameOf(HWND hwnd);

// What DefWindowProcW does with WM_PAINT and WM_ERASEBKGND: the classic look of the layer's
// controls, the dialog face for the rest.
LRESULT DefaultPaint(HWND hwnd);
LRESULT DefaultErase(HWND hwnd, HDC hdc);
// The room a window's own scroll bars take right of and below its client area (the layer's
// controls keep theirs inside).
SIZE ScrollBarSpaceOf(HWND hwnd);
// Draws a window's own scroll bars where they are now, when it has any and is shown.
void RedrawScrollBars(HWND hwnd);
// What DefWindowProcW does with WM_NCPAINT: the classic frame, caption, borders and the
// window's own scroll bars.
LRESULT DefaultNcPaint(HWND hwnd);
// The window of the thread `tid` that is visible, has something to paint and is `wanted`
// (parents before children); the window lock is held. And the painting state of a window that
// is going away.
bool NextPaintLocked(DWORD tid, const std::function<bool(HWND)>& wanted, HWND& out);
void ForgetPaint(HWND hwnd);
// A window and its visible descendants need painting (it was shown).
void InvalidateTree(HWND hwnd);

// Top-level windows of this process, the topmost first.
std::vector<HWND> TopLevelWindows();
// A handle value never handed out before (for a window, or an alias of another process's).
std::uint32_t ReserveHandleValue();

// Other processes' top-level windows (see desktop.cpp). PublishWindows rewrites this process's
// entry after a top-level window came, went, showed, hid or took another title (call it
// without the lock). ForeignWindows: aliases of the others' windows, in no particular order.
// MissingWindowError: the last error for a handle that names no window of this process
// (ERROR_ACCESS_DENIED for another process's window, which is only read).
struct ForeignInfo {
  DWORD pid = 0;
  DWORD tid = 0;
  bool visible = false;
  HWND owner = nullptr;
  std::u16string cls;
  std::u16string title;
};
void PublishWindows();
std::vector<HWND> ForeignWindows();
bool IsForeignWindow(HWND hwnd);
bool ForeignWindowInfo(HWND hwnd, ForeignInfo& info);
DWORD MissingWindowError(HWND hwnd);
// Runs the task on the thread of a window of this process, as a sent message would be, and
// waits for it at most timeoutMs; false (with the last error) when it could not run.
bool RunOnWindowThread(HWND hwnd, std::function<LRESULT()> task, UINT timeoutMs, LRESULT& result);
// ShowWindow and SetForegroundWindow on another process's top-level window: the request goes
// to that process, which carries it out on the window's thread. False, with the last error,
// when the window is not another process's or the request could not be carried out.
bool ForeignShowWindow(HWND hwnd, int command, BOOL& wasVisible);
bool ForeignSetForegroundWindow(HWND hwnd);
// The machine's foreground window as last set by SetForegroundWindow in any process: the
// window of this process or an alias of another's; NULL when it is gone or was never set.
void RecordForegroundWindow(HWND hwnd);
HWND RecordedForegroundWindow();

// The UI driver's keyboard and mouse: a key held down or let go (GetKeyState sees it), and the
// mouse moved to a point of the screen (as SetCursorPos). HoverPending: a window of this thread
// waits for WM_MOUSEHOVER.
void SetKeyDown(int virtualKey, bool down);
void MoveMouse(POINT screen);
bool HoverPending();
// The UI driver's thumb drag on a window's own bar: the track position GetScrollInfo gives
// while the thumb moves (the owner moves the thumb itself, as on Windows).
void SetScrollTrack(HWND hwnd, int bar, int trackPos);

}  // namespace winlayer::user
