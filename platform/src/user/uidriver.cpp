// The UI driver: scripted users for tests, a fixed non-interactive answer for tools, and the
// record of what was shown and done.
#include <win/uidriver.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include <win/commctrl.h>
#include <win/layer.h>

#include "user/driver.h"
#include "user/internal.h"
#include "user/sysmenu.h"

namespace winlayer::ui {
namespace {

// Process-wide driver state behind one mutex. Every helper below that says "the lock is held"
// expects its caller to own `lock`, and the public entry points take it.
struct Driver {
  std::mutex lock;
  bool scripted = false;      // a script drives; otherwise the tool's fixed answer
  // Set only when the script came from the file named by kScriptVariable. RecordFile writes to
  // disk only in that case, so a script given to Run keeps its record in memory.
  bool fromEnvironment = false;
  // Makes ReadEnvironment act at most once per process. Run sets it too, so a script file named
  // later in the environment cannot replace a script given in code.
  bool environmentRead = false;
  // A script in sections: this program's name as the script spells it, which marks its lines;
  // the record file is shared with the other programs and only appended to.
  std::string program;
  // The process script's remaining steps, consumed from the front by BeginDialog, NextStep and
  // AnswerMessageBox.
  std::deque<Step> steps;
  Record record;
  int dialogs = 0;  // modal dialogs in progress: notifications are recorded meanwhile
  // Threads with a script of their own; every other thread follows the process's script.
  struct ThreadScript {
    std::deque<Step> steps;
    std::string label;  // marks the thread's lines in the record
  };
  // Keyed by thread id. Entries stay, even when their steps run out, until Stop clears them all.
  std::map<DWORD, ThreadScript> threads;
};

// The Driver is allocated once and is not destroyed by static destruction, so dialogs shown late
// in process exit still find it.
Driver& D() {
  static auto* driver = new Driver;
  return *driver;
}

// Converts to UTF-8 and puts a backslash before each quote and backslash, and writes newlines as
// \n. For example, say "hi" becomes "say \"hi\"" with the outer quotes added.
std::string Quote(std::u16string_view text) {
  std::string out = "\"";
  for (char c : ToUtf8(text)) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

// The calling thread's own script, or null; the lock is held.
Driver::ThreadScript* Own(Driver& d) {
  // A thread has its own script only after RunOnThisThread has run on it.
  auto it = d.threads.find(GetCurrentThreadId());
  return it == d.threads.end() ? nullptr : &it->second;
}
// The steps the calling thread's dialogs follow, and whether a script drives them.
std::deque<Step>& StepsOf(Driver& d) {
  Driver::ThreadScript* own = Own(d);
  return own ? own->steps : d.steps;
}
// A thread with its own entry counts as scripted even when its steps are used up, so its next
// dialog fails rather than getting a tool's answer.
bool Scripted(Driver& d) { return d.scripted || Own(d); }

// Null unless the variable names a non-empty path and the script itself came from the environment.
const char* RecordFile(const Driver& d) {
  const char* path = std::getenv(kRecordVariable);
  return path && *path && d.fromEnvironment ? path : nullptr;
}

// One line at the end of a record file that other processes write too: a single write, so
// that their lines never mix.
void AppendLine(const char* path, const std::string& line) {
  // O_APPEND puts each write at the file's current end. A file that cannot be opened loses only
  // the disk copy; the in-memory record still has the line.
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::string text = line + '\n';
  [[maybe_unused]] const ssize_t n = ::write(fd, text.data(), text.size());
  ::close(fd);
}

// Appends a line; the lock is held. The record file, when named, is rewritten whole, or
// appended to when the programs share it.
void Note(Driver& d, const std::string& line) {
  // Prefixes go program first, then the thread label: a thread labelled worker in program setup
  // records "setup: worker: step click 5".
  const Driver::ThreadScript* own = Own(d);
  std::string full = own ? own->label + ": " + line : line;
  if (!d.program.empty()) full = d.program + ": " + full;
  d.record.lines.push_back(full);
  const char* path = RecordFile(d);
  if (!path) return;
  // A sectioned script sets `program`. Several programs then share one file, so only this line is
  // appended.
  if (!d.program.empty()) {
    AppendLine(path, full);
    return;
  }
  // Without sections the file is rewritten from the whole in-memory record, with a FAILED trailer
  // once failed, so it always mirrors the record.
  std::ofstream out(path, std::ios::trunc);
  for (const auto& l : d.record.lines) out << l << '\n';
  if (d.record.failed) out << "FAILED\n";
}

// In rewrite mode Note has already written the FAILED trailer. In shared mode the file is only
// appended to, so a separate "program: FAILED" line marks this program's failure.
void Fail(Driver& d, const std::string& why) {
  d.record.failed = true;
  Note(d, "fail: " + why);
  if (const char* path = RecordFile(d); path && !d.program.empty()) AppendLine(path, d.program + ": FAILED");
}

// The running program's file name as scripts name it: without its folder or ".exe".
std::u16string ProgramName() {
  // GetModuleFileNameW returns MAX_PATH when it truncates, so a truncated path yields an empty
  // name. The extension stays; comparisons with script names go through SameProgram.
  WCHAR path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::u16string name(path, n < MAX_PATH ? n : 0);
  if (const auto slash = name.find_last_of(u"\\/"); slash != std::u16string::npos) name.erase(0, slash + 1);
  return name;
}

// Drops a trailing ".exe" on both sides and compares without case: "Setup.EXE" matches "setup". A
// name that is only ".exe" is kept whole.
bool SameProgram(std::u16string_view a, std::u16string_view b) {
  const auto bare = [](std::u16string_view name) {
    if (name.size() > 4 && EqualNoCase(name.substr(name.size() - 4), u".exe")) name.remove_suffix(4);
    return name;
  };
  return EqualNoCase(bare(a), bare(b));
}

// Reads the script file once, on the first dialog. A script already set by Run wins. A missing or
// unparsable file still turns scripting on, so the failure is recorded and every dialog after it
// fails instead of taking a tool's default.
void ReadEnvironment(Driver& d) {
  if (d.environmentRead) return;
  d.environmentRead = true;
  const char* path = std::getenv(kScriptVariable);
  if (!path || !*path || d.scripted) return;
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  std::string error;
  auto script = in ? Script::Parse(text.str(), error) : std::nullopt;
  d.scripted = true;
  d.fromEnvironment = true;
  if (!script) {
    Fail(d, "script " + std::string(path) + ": " + (in ? error : "cannot be read"));
    return;
  }
  // A matching section's spelling becomes the prefix. When sections exist but none matches, the
  // module name is the prefix, and StepsOf returns no steps, so the first dialog fails with
  // "script ran out".
  const std::u16string program = ProgramName();
  for (const Script::Section& section : script->sections)
    if (SameProgram(section.program, program)) d.program = ToUtf8(section.program);
  if (!script->sections.empty() && d.program.empty()) d.program = ToUtf8(program);
  const std::vector<Step> steps = script->StepsOf(program);
  d.steps.assign(steps.begin(), steps.end());
}

// Names a WM_COMMAND notification code for the sending control's class. Classes are compared
// exactly. Null for codes not listed here, and the caller then records the number.
const char* CodeName(const std::u16string& cls, UINT code) {
  if (cls == u"edit") {
    switch (code) {
      case EN_SETFOCUS: return "EN_SETFOCUS";
      case EN_KILLFOCUS: return "EN_KILLFOCUS";
      case EN_CHANGE: return "EN_CHANGE";
      case EN_UPDATE: return "EN_UPDATE";
      case EN_MAXTEXT: return "EN_MAXTEXT";
    }
  } else if (cls == u"button") {
    switch (code) {
      case BN_CLICKED: return "BN_CLICKED";
      case BN_SETFOCUS: return "BN_SETFOCUS";
      case BN_KILLFOCUS: return "BN_KILLFOCUS";
    }
  } else if (cls == u"listbox") {
    switch (code) {
      case LBN_SELCHANGE: return "LBN_SELCHANGE";
      case LBN_DBLCLK: return "LBN_DBLCLK";
      case LBN_SETFOCUS: return "LBN_SETFOCUS";
      case LBN_KILLFOCUS: return "LBN_KILLFOCUS";
    }
  } else if (cls == u"combobox") {
    switch (code) {
      case CBN_SELCHANGE: return "CBN_SELCHANGE";
      case CBN_SETFOCUS: return "CBN_SETFOCUS";
      case CBN_KILLFOCUS: return "CBN_KILLFOCUS";
      case CBN_EDITCHANGE: return "CBN_EDITCHANGE";
      case CBN_EDITUPDATE: return "CBN_EDITUPDATE";
      case CBN_SELENDOK: return "CBN_SELENDOK";
    }
  } else if (cls == u"static") {
    if (code == STN_CLICKED) return "STN_CLICKED";
  }
  return nullptr;
}

// Names known WM_NOTIFY codes; any other code is recorded as its signed decimal value.
std::string NotifyName(int code) {
  switch (code) {
    case -2: return "NM_CLICK";
    case -3: return "NM_DBLCLK";
    case -108: return "LVN_COLUMNCLICK";
    case -114: return "LVN_ITEMACTIVATE";
    case -101: return "LVN_ITEMCHANGED";
    case -100: return "LVN_ITEMCHANGING";
    case -551: return "TCN_SELCHANGE";
    case -552: return "TCN_SELCHANGING";
    case -722: return "UDN_DELTAPOS";
    case -601: return "CDN_INITDONE";
    case -602: return "CDN_SELCHANGE";
    case -603: return "CDN_FOLDERCHANGE";
    case -605: return "CDN_HELP";
    case -606: return "CDN_FILEOK";
    case -607: return "CDN_TYPECHANGE";
    case -200: return "PSN_SETACTIVE";
    case -201: return "PSN_KILLACTIVE";
    case -202: return "PSN_APPLY";
    case -203: return "PSN_RESET";
    case -205: return "PSN_HELP";
    case -209: return "PSN_QUERYCANCEL";
  }
  return std::to_string(code);
}

// Describe uses this to keep the typed text of a password edit out of the record.
bool IsPassword(HWND h) {
  return user::ClassNameOf(h) == u"edit" && (GetWindowLongW(h, GWL_STYLE) & ES_PASSWORD);
}

struct AnswerName {
  const char* name;
  int id;
};
// Shared by Parse and AnswerText, so a script's answer names and the record's names are the same
// words.
constexpr AnswerName kAnswers[] = {{"IDOK", IDOK},       {"IDCANCEL", IDCANCEL},     {"IDABORT", IDABORT},
                                   {"IDRETRY", IDRETRY}, {"IDIGNORE", IDIGNORE},     {"IDYES", IDYES},
                                   {"IDNO", IDNO},       {"IDTRYAGAIN", IDTRYAGAIN}, {"IDCONTINUE", IDCONTINUE}};

std::string AnswerText(int id) {
  for (auto& a : kAnswers)
    if (a.id == id) return a.name;
  return std::to_string(id);
}

// The buttons of a message box type, the default first when it exists.
std::vector<int> Buttons(UINT type) {
  // MB_OK and any type not listed here give just IDOK.
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    case MB_CANCELTRYCONTINUE: return {IDCANCEL, IDTRYAGAIN, IDCONTINUE};
  }
  return {IDOK};
}

// Accepts an optional sign and decimal digits only, with no spaces. The 11-character cap keeps `v`
// well inside long long. Magnitudes above 0x7FFFFFFF are rejected, so "-2147483647" parses but
// "-2147483648" does not; "+12" gives 12, and "-" alone fails.
bool ParseInt(std::string_view text, int& out) {
  if (text.empty() || text.size() > 11) return false;
  size_t i = 0;
  bool negative = false;
  if (text[0] == '-' || text[0] == '+') {
    negative = text[0] == '-';
    i = 1;
  }
  if (i == text.size()) return false;
  long long v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  if (v > 0x7FFFFFFF) return false;
  out = static_cast<int>(negative ? -v : v);
  return true;
}

// The item of a list or combo box that a "choose" step names: the item with that text, else,
// for "#n", the item at position n counted from 0 (lists whose owner draws items without
// strings, or a file type by its place); -1 for none.
int ItemOf(HWND control, UINT findMessage, UINT countMessage, const std::u16string& text) {
  // A start index of -1 searches the whole list. An exact text match wins, so an item literally
  // titled "#2" is found by its text before "#2" is read as a position.
  auto i = static_cast<int>(SendMessageW(control, findMessage, static_cast<WPARAM>(-1),
                                         reinterpret_cast<LPARAM>(text.c_str())));
  if (i >= 0) return i;
  int index = -1;
  // "#2" gives index 2 when the control has more than 2 items. "#", "#x" and "#-1" give -1.
  if (text.size() < 2 || text[0] != u'#' || !ParseInt(ToUtf8(text.substr(1)), index) || index < 0) return -1;
  return index < SendMessageW(control, countMessage, 0, 0) ? index : -1;
}

// The mouse comes to rest over the middle of the control. For a hover the user keeps it there
// until the windows of this thread that wait for WM_MOUSEHOVER have it (a bound keeps a
// window that never hears it from holding the script).
constexpr auto kLongestHover = std::chrono::seconds(10);

// After the move, the thread's queued messages are dispatched so the control handles them. For a
// move, one drain is enough. For a hover, the loop sleeps in WaitMessage and drains again until no
// hover is pending or kLongestHover passes.
void MoveMouseOver(HWND dlg, HWND control, bool rest) {
  RECT r{};
  GetWindowRect(control, &r);
  user::MoveMouse(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
  auto until = std::chrono::steady_clock::now() + kLongestHover;
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        // Removing WM_QUIT here would hide it from the modal loop, so it is posted again.
        PostQuitMessage(static_cast<int>(msg.wParam));  // for the modal loop to see
        return;
      }
      if (!IsDialogMessageW(dlg, &msg)) DispatchMessageW(&msg);
    }
    if (!rest || !user::HoverPending() || std::chrono::steady_clock::now() >= until) return;
    WaitMessage();
  }
}

// The first window under `root` (at any depth, nearer ones first) with the id.
HWND FindDescendant(HWND root, int id) {
  std::vector<HWND> level = user::ChildrenOf(root);
  for (int depth = 0; depth < 16 && !level.empty(); ++depth) {
    std::vector<HWND> next;
    for (HWND h : level) {
      if (GetDlgCtrlID(h) == id) return h;
      for (HWND c : user::ChildrenOf(h)) next.push_back(c);
    }
    level = std::move(next);
  }
  return nullptr;
}

// The control a step names: by its id in the dialog (or a page of it), or by its path.
HWND ControlOf(HWND dlg, const Step& step) {
  // With a path, the first id is looked up as a dialog control, and each later id below the one
  // before. Path {100, 200} with control 5 finds 100 in the dialog, then 200 under it, then 5
  // under that.
  if (step.path.empty()) return user::FindDialogControl(dlg, step.control);
  HWND at = user::FindDialogControl(dlg, step.path.front());
  for (std::size_t i = 1; at && i < step.path.size(); ++i) at = FindDescendant(at, step.path[i]);
  return at ? FindDescendant(at, step.control) : nullptr;
}

// Path {100, 200} with control 5 gives "100/200/5", the form Parse accepts.
std::string ControlName(const Step& step) {
  std::string name;
  for (int id : step.path) name += std::to_string(id) + "/";
  return name + std::to_string(step.control);
}

// Presses a scroll bar's arrow `delta` times (a negative delta the other arrow); the owner
// moves the thumb, as Windows leaves it to the program.
bool Scroll(HWND control, int delta, std::string& why) {
  const DWORD style = static_cast<DWORD>(GetWindowLongW(control, GWL_STYLE));
  HWND target = control;
  LPARAM from = 0;
  bool vertical;
  if (user::ClassNameOf(control) == u"scrollbar") {
    target = GetParent(control);
    from = reinterpret_cast<LPARAM>(control);
    vertical = (style & SBS_VERT) != 0;
  } else if (style & (WS_VSCROLL | WS_HSCROLL)) {
    vertical = (style & WS_VSCROLL) != 0;
  } else {
    why = "control " + std::to_string(GetDlgCtrlID(control)) + " has no scroll bar";
    return false;
  }
  const UINT msg = vertical ? WM_VSCROLL : WM_HSCROLL;
  const WPARAM code = delta > 0 ? SB_LINEDOWN : SB_LINEUP;
  // Stops early if a handler destroys the control.
  for (int i = 0; i < std::abs(delta) && IsWindow(control) && target; ++i) SendMessageW(target, msg, code, from);
  if (IsWindow(control) && target) SendMessageW(target, msg, SB_ENDSCROLL, from);
  return true;
}

// Drags the thumb of a track bar or a scroll bar to `pos`, one position at a time, as a
// mouse drags it: the owner hears every track position, then where the thumb was let go.
bool DragThumb(HWND control, int pos, std::string& why) {
  const std::u16string cls = user::ClassNameOf(control);
  const DWORD style = static_cast<DWORD>(GetWindowLongW(control, GWL_STYLE));
  if (cls == u"msctls_trackbar32") {
    HWND parent = GetParent(control);
    const UINT msg = (style & TBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
    const int lo = static_cast<int>(SendMessageW(control, TBM_GETRANGEMIN, 0, 0));
    const int hi = static_cast<int>(SendMessageW(control, TBM_GETRANGEMAX, 0, 0));
    // If the range is inverted, max(lo, hi) is lo, so the target becomes lo. For range 0..10, pos
    // 15 and current position 3, the loop sends TB_THUMBTRACK for 4 through 10, seven messages. A
    // thumb already at the target gets one message.
    const int target = std::clamp(pos, lo, std::max(lo, hi));
    const auto from = reinterpret_cast<LPARAM>(control);
    for (int at = static_cast<int>(SendMessageW(control, TBM_GETPOS, 0, 0)); IsWindow(control);) {
      if (at != target) at += at < target ? 1 : -1;
      SendMessageW(control, TBM_SETPOS, TRUE, at);
      // The position travels in the high word as 16 bits, as a real track bar's does.
      SendMessageW(parent, msg, MAKEWPARAM(TB_THUMBTRACK, static_cast<WORD>(at)), from);
      if (at == target) break;
    }
    if (IsWindow(control)) SendMessageW(parent, msg, MAKEWPARAM(TB_THUMBPOSITION, static_cast<WORD>(target)), from);
    if (IsWindow(control)) SendMessageW(parent, msg, MAKEWPARAM(TB_ENDTRACK, 0), from);
    return true;
  }
  // Only a window's own scroll bars take this path. A control of the scrollbar class falls through
  // to the failure below.
  if (cls != u"scrollbar" && (style & (WS_VSCROLL | WS_HSCROLL))) {
    const int bar = (style & WS_VSCROLL) ? SB_VERT : SB_HORZ;
    const UINT msg = bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL;
    SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
    if (!GetScrollInfo(control, bar, &si)) {
      why = "control " + std::to_string(GetDlgCtrlID(control)) + " has no scroll range";
      return false;
    }
    // The track position is read back after setting it, so the messages carry the value the bar
    // holds. Only one track message is sent here, not one per position as for track bars.
    user::SetScrollTrack(control, bar, pos);
    GetScrollInfo(control, bar, &si);
    const WORD track = static_cast<WORD>(si.nTrackPos);
    SendMessageW(control, msg, MAKEWPARAM(SB_THUMBTRACK, track), 0);
    if (IsWindow(control)) SendMessageW(control, msg, MAKEWPARAM(SB_THUMBPOSITION, track), 0);
    if (IsWindow(control)) SendMessageW(control, msg, MAKEWPARAM(SB_ENDSCROLL, 0), 0);
    return true;
  }
  why = "control " + std::to_string(GetDlgCtrlID(control)) + " has no thumb to drag";
  return false;
}

// The user watches the control until it shows the text; the dialog goes on meanwhile. A text
// that never comes fails the step after kLongestWait.
constexpr auto kLongestWait = std::chrono::seconds(60);

// True when the window is gone, is not a dialog, or its dialog has been ended.
bool DialogEnded(HWND dlg) {
  auto w = user::Find(dlg);
  return !w || !w->dialog || w->dialog->ended;
}

// Lets the dialog's thread handle what came; false with `why` when the program quits.
bool Pump(HWND dlg, std::string& why) {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      why = "the program quit";
      return false;
    }
    if (!IsDialogMessageW(dlg, &msg)) DispatchMessageW(&msg);
  }
  // Posted messages wake the wait; what another thread changes is seen within the tick.
  MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  return true;
}

// Only the first 511 characters the control reports are compared with `text`. The message pump
// keeps running between checks, so the dialog's own work can change the control.
bool WaitForText(HWND dlg, HWND control, const std::u16string& text, std::string& why) {
  const auto until = std::chrono::steady_clock::now() + kLongestWait;
  for (;;) {
    WCHAR shown[512] = {};
    if (!IsWindow(control)) {
      why = "the control went away";
      return false;
    }
    GetWindowTextW(control, shown, 512);
    if (text == shown) return true;
    // A dialog that closed itself will show nothing more.
    if (DialogEnded(dlg) || std::chrono::steady_clock::now() >= until) {
      why = "control " + std::to_string(GetDlgCtrlID(control)) + " shows " + Quote(shown) + ", not " + Quote(text) +
            (DialogEnded(dlg) ? ", and the dialog ended" : "");
      return false;
    }
    if (!Pump(dlg, why)) return false;
  }
}

// The user leaves the dialog to close itself.
bool WaitForEnd(HWND dlg, std::string& why) {
  const auto until = std::chrono::steady_clock::now() + kLongestWait;
  while (!DialogEnded(dlg)) {
    if (std::chrono::steady_clock::now() >= until) {
      why = "the dialog did not end by itself";
      return false;
    }
    if (!Pump(dlg, why)) return false;
  }
  return true;
}

// Does one step inside the dialog; false with `why` when the user could not do it.
bool Perform(HWND dlg, const Step& step, std::string& why) {
  if (step.verb == "tab") {
    // "tab back" holds Shift down while Tab is pressed.
    if (step.number) user::SetKeyDown(VK_SHIFT, true);
    // A synthetic key-down is passed straight to IsDialogMessageW, so the dialog manager moves
    // focus as for a real Tab. No key-up is sent.
    MSG msg{GetFocus() ? GetFocus() : dlg, WM_KEYDOWN, VK_TAB, 0, 0, {}};
    IsDialogMessageW(dlg, &msg);
    if (step.number) user::SetKeyDown(VK_SHIFT, false);
    return true;
  }
  if (step.verb == "close") {
    // Refuses as a user would when the system menu's Close is disabled.
    if (!user::SystemCloseEnabled(dlg)) {
      why = "the close box is greyed";
      return false;
    }
    SendMessageW(dlg, WM_CLOSE, 0, 0);
    return true;
  }
  if (step.verb == "wait end") return WaitForEnd(dlg, why);
  if (step.verb == "save") {
    if (SaveWindowAsPng(dlg, step.text)) return true;
    why = "the dialog cannot be saved as " + Quote(step.text);
    return false;
  }
  if (step.verb == "pick") {
    // The folder path goes to the dialog as lParam; a nonzero reply means the dialog took it.
    UINT pick = RegisterWindowMessageW(user::kPickFolderMessage);
    if (SendMessageW(dlg, pick, 0, reinterpret_cast<LPARAM>(step.text.c_str()))) return true;
    why = "folder " + Quote(step.text) + " cannot be picked here";
    return false;
  }
  HWND control = ControlOf(dlg, step);
  if (!control) {
    why = "no control " + ControlName(step);
    return false;
  }
  if (!IsWindowVisible(control) || !IsWindowEnabled(control)) {
    why = "control " + std::to_string(step.control) + " is hidden or disabled";
    return false;
  }
  std::u16string cls = user::ClassNameOf(control);
  DWORD style = static_cast<DWORD>(GetWindowLongW(control, GWL_STYLE));
  if (step.verb == "move" || step.verb == "hover") {
    MoveMouseOver(dlg, control, step.verb == "hover");
    return true;
  }
  if (step.verb == "type" || step.verb == "insert") {
    if (cls != u"edit" && cls != u"combobox") {
      why = "control " + std::to_string(step.control) + " takes no typing";
      return false;
    }
    // Focus comes first, so the control gets its focus change before any character, as with a real
    // user.
    SetFocus(control);
    if (step.verb == "type") {
      // A user who types a field's value selects what it holds first, so the text replaces it;
      // typing nothing over the selection is deleting it.
      if (cls == u"edit")
        SendMessageW(control, EM_SETSEL, 0, -1);
      else
        SendMessageW(control, CB_SETEDITSEL, 0, static_cast<LPARAM>(MAKELONG(0, 0xFFFF)));
      // Deleting the full selection with Backspace is how "type" with empty text clears a field.
      // "insert" skips the selection and types at the caret.
      if (step.text.empty() && IsWindow(control)) SendMessageW(control, WM_CHAR, VK_BACK, 1);
    }
    for (char16_t ch : step.text) {
      if (!IsWindow(control)) break;
      // One WM_CHAR per UTF-16 unit, so the control reacts to each character. Typing stops if a
      // handler destroys the control.
      SendMessageW(control, WM_CHAR, ch, 1);
    }
    return true;
  }
  if (step.verb == "click" || step.verb == "check" || step.verb == "uncheck") {
    if (cls == u"static" && step.verb == "click" && (style & SS_NOTIFY)) {
      user::NotifyParent(control, STN_CLICKED);
      return true;
    }
    if (cls == u"static" && step.verb == "click") {
      // A static that does not notify lets the mouse through: its window below sees the
      // pointer move over it and the button go down and up there.
      HWND below = GetParent(control);
      RECT r{};
      GetWindowRect(control, &r);
      POINT at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
      ScreenToClient(below, &at);
      // Client coordinates go into the low and high 16 bits as mouse messages carry them. Negative
      // values keep their two's-complement words.
      const LPARAM where = static_cast<LPARAM>(static_cast<DWORD>(static_cast<WORD>(at.x)) |
                                               static_cast<DWORD>(static_cast<WORD>(at.y)) << 16);
      SendMessageW(below, WM_MOUSEMOVE, 0, where);
      if (IsWindow(below)) SendMessageW(below, WM_LBUTTONDOWN, MK_LBUTTON, where);
      if (IsWindow(below)) SendMessageW(below, WM_LBUTTONUP, 0, where);
      return true;
    }
    if (cls != u"button") {
      why = "control " + std::to_string(step.control) + " is not a button";
      return false;
    }
    // A box already in the wanted state gets no click, so its parent hears no BN_CLICKED.
    if (step.verb != "click") {
      UINT want = step.verb == "check" ? BST_CHECKED : BST_UNCHECKED;
      if (SendMessageW(control, BM_GETCHECK, 0, 0) == want) return true;
    }
    if (style & WS_TABSTOP) SetFocus(control);
    SendMessageW(control, BM_CLICK, 0, 0);
    // The state is read again after the click. A button whose click leads to another state, such
    // as a third one, fails the step.
    if (step.verb != "click" && IsWindow(control)) {
      UINT want = step.verb == "check" ? BST_CHECKED : BST_UNCHECKED;
      if (SendMessageW(control, BM_GETCHECK, 0, 0) != want) {
        why = "control " + std::to_string(step.control) + " did not take the check";
        return false;
      }
    }
    return true;
  }
  if (step.verb == "choose") {
    if (cls == u"listbox") {
      int i = ItemOf(control, LB_FINDSTRINGEXACT, LB_GETCOUNT, step.text);
      if (i < 0) {
        why = "no item " + Quote(step.text) + " in control " + std::to_string(step.control);
        return false;
      }
      SetFocus(control);
      // In a multiple-selection list a choose toggles the item, so choosing a selected item
      // deselects it.
      if (style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) {
        LRESULT on = SendMessageW(control, LB_GETSEL, static_cast<WPARAM>(i), 0);
        SendMessageW(control, LB_SETSEL, on ? FALSE : TRUE, i);
      } else {
        SendMessageW(control, LB_SETCURSEL, static_cast<WPARAM>(i), 0);
      }
      // The parent hears LBN_SELCHANGE only when the list has LBS_NOTIFY.
      if (style & LBS_NOTIFY) user::NotifyParent(control, LBN_SELCHANGE);
      return true;
    }
    if (cls == u"combobox") {
      int i = ItemOf(control, CB_FINDSTRINGEXACT, CB_GETCOUNT, step.text);
      if (i < 0) {
        why = "no item " + Quote(step.text) + " in control " + std::to_string(step.control);
        return false;
      }
      SetFocus(control);
      SendMessageW(control, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
      // CBN_SELENDOK and then CBN_SELCHANGE, in that order.
      user::NotifyParent(control, CBN_SELENDOK);
      user::NotifyParent(control, CBN_SELCHANGE);
      return true;
    }
    // Other classes go to ChooseCommonItem, which may fill `why` itself. The generic reason is
    // used only when it did not.
    if (user::ChooseCommonItem(control, step.text, why)) return true;
    if (why.empty()) why = "control " + std::to_string(step.control) + " has no items to choose";
    return false;
  }
  if (step.verb == "scroll") return Scroll(control, step.number, why);
  if (step.verb == "drag") return DragThumb(control, step.number, why);
  if (step.verb == "wheel") {
    // The wheel turns with the mouse over the control, the keys of the step held meanwhile.
    RECT r{};
    GetWindowRect(control, &r);
    const POINT at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    user::MoveMouse(at);
    // Only the exact words "ctrl" or "shift" hold a key, and Parse rejects any other word.
    const bool ctrl = step.text == u"ctrl", shift = step.text == u"shift";
    if (ctrl) user::SetKeyDown(VK_CONTROL, true);
    if (shift) user::SetKeyDown(VK_SHIFT, true);
    const WORD keys = static_cast<WORD>((ctrl ? MK_CONTROL : 0) | (shift ? MK_SHIFT : 0));
    // The delta goes in the high word as a signed 16-bit value, the held keys in the low word, and
    // the screen point in lParam.
    SendMessageW(control, WM_MOUSEWHEEL, MAKEWPARAM(keys, static_cast<WORD>(static_cast<short>(step.number))),
                 static_cast<LPARAM>(MAKELONG(static_cast<WORD>(at.x), static_cast<WORD>(at.y))));
    if (ctrl) user::SetKeyDown(VK_CONTROL, false);
    if (shift) user::SetKeyDown(VK_SHIFT, false);
    return true;
  }
  if (step.verb == "wait") return WaitForText(dlg, control, step.text, why);
  // A list box activation selects the item and then, with LBS_NOTIFY, sends LBN_SELCHANGE followed
  // by LBN_DBLCLK, as a double-click does.
  if (step.verb == "activate" && cls == u"listbox") {
    const int i = ItemOf(control, LB_FINDSTRINGEXACT, LB_GETCOUNT, step.text);
    if (i < 0) {
      why = "no item " + Quote(step.text) + " in control " + ControlName(step);
      return false;
    }
    SetFocus(control);
    SendMessageW(control, LB_SETCURSEL, static_cast<WPARAM>(i), 0);
    if (style & LBS_NOTIFY) user::NotifyParent(control, LBN_SELCHANGE);
    if ((style & LBS_NOTIFY) && IsWindow(control)) user::NotifyParent(control, LBN_DBLCLK);
    return true;
  }
  // Any other "activate" falls through to here, with the list-view actions that ActOnListItem
  // handles.
  if (step.verb == "tick" || step.verb == "untick" || step.verb == "activate" || step.verb == "column") {
    const auto action = step.verb == "tick"       ? user::ListAction::Tick
                        : step.verb == "untick"   ? user::ListAction::Untick
                        : step.verb == "activate" ? user::ListAction::Activate
                                                  : user::ListAction::Column;
    SetFocus(control);
    if (user::ActOnListItem(control, step.text, action, why)) return true;
    if (why.empty()) why = "control " + ControlName(step) + " is not a list view";
    return false;
  }
  if (step.verb == "spin") {
    if (user::SpinControl(control, step.number, why)) return true;
    if (why.empty()) why = "control " + std::to_string(step.control) + " does not spin";
    return false;
  }
  // Verbs handled outside dialogs, such as "expect" and "answer", reach here only through a script
  // that misplaces them.
  why = "step " + step.verb + " cannot be done in a dialog";
  return false;
}

// Builds the record line for a step in the script's own syntax, for example "step type 100/5
// \"name\"" or "step tab back".
std::string Describe(const Step& step, HWND dlg) {
  std::string line = "step " + step.verb;
  if (step.verb == "tab") return step.number ? line + " back" : line;
  if (step.verb == "close" || step.verb == "wait end") return line;
  if (step.verb == "answer") return line + " " + AnswerText(step.number);
  if (step.verb == "expect" || step.verb == "pick" || step.verb == "save") return line + " " + Quote(step.text);
  line += " " + ControlName(step);
  if (step.verb == "type" || step.verb == "insert") {
    // The control is resolved only to test whether it is a password edit. If it cannot be found,
    // the text is recorded as typed.
    HWND control = ControlOf(dlg, step);
    // A password never reaches the record.
    line += " " + (control && IsPassword(control) ? Quote(std::u16string(step.text.size(), u'*')) : Quote(step.text));
  } else if (step.verb == "choose" || step.verb == "tick" || step.verb == "untick" || step.verb == "activate" ||
             step.verb == "column") {
    line += " " + Quote(step.text);
  } else if (step.verb == "spin" || step.verb == "scroll" || step.verb == "drag") {
    line += " " + std::to_string(step.number);
  } else if (step.verb == "wheel") {
    line += " " + std::to_string(step.number) + (step.text.empty() ? "" : " " + ToUtf8(step.text));
  } else if (step.verb == "wait") {
    line += " " + Quote(step.text);
  }
  return line;
}

}  // namespace

// Each builder appends one Step and returns the script, so calls chain, as in
// Expect(u"login").Type(10, u"me").Click(IDOK).
Script& Script::Expect(std::u16string_view dialog) {
  steps.push_back({"expect", 0, 0, std::u16string(dialog)});
  return *this;
}
Script& Script::Type(int control, std::u16string_view text) {
  steps.push_back({"type", control, 0, std::u16string(text)});
  return *this;
}
Script& Script::Insert(int control, std::u16string_view text) {
  steps.push_back({"insert", control, 0, std::u16string(text)});
  return *this;
}
Script& Script::Click(int control) {
  steps.push_back({"click", control, 0, {}});
  return *this;
}
Script& Script::Check(int control, bool checked) {
  steps.push_back({checked ? "check" : "uncheck", control, 0, {}});
  return *this;
}
Script& Script::Choose(int control, std::u16string_view item) {
  steps.push_back({"choose", control, 0, std::u16string(item)});
  return *this;
}
Script& Script::Tab(bool back) {
  steps.push_back({"tab", 0, back ? 1 : 0, {}});
  return *this;
}
Script& Script::Move(int control) {
  steps.push_back({"move", control, 0, {}});
  return *this;
}
Script& Script::Hover(int control) {
  steps.push_back({"hover", control, 0, {}});
  return *this;
}
Script& Script::Spin(int control, int delta) {
  steps.push_back({"spin", control, delta, {}});
  return *this;
}
Script& Script::Scroll(int control, int delta) {
  steps.push_back({"scroll", control, delta, {}, {}});
  return *this;
}
Script& Script::Drag(int control, int pos) {
  steps.push_back({"drag", control, pos, {}, {}});
  return *this;
}
Script& Script::Wheel(int control, int delta, std::u16string_view keys) {
  steps.push_back({"wheel", control, delta, std::u16string(keys), {}});
  return *this;
}
Script& Script::Wait(int control, std::u16string_view text) {
  steps.push_back({"wait", control, 0, std::u16string(text), {}});
  return *this;
}
Script& Script::WaitEnd() {
  steps.push_back({"wait end", 0, 0, {}, {}});
  return *this;
}
Script& Script::Tick(int control, std::u16string_view item, bool ticked) {
  steps.push_back({ticked ? "tick" : "untick", control, 0, std::u16string(item), {}});
  return *this;
}
Script& Script::Activate(int control, std::u16string_view item) {
  steps.push_back({"activate", control, 0, std::u16string(item), {}});
  return *this;
}
Script& Script::Column(int control, std::u16string_view title) {
  steps.push_back({"column", control, 0, std::u16string(title), {}});
  return *this;
}
// Applies to the step added last. On an empty script the path is dropped. Click(5).Inside({100})
// means control 5 inside control 100.
Script& Script::Inside(std::vector<int> path) {
  if (!steps.empty()) steps.back().path = std::move(path);
  return *this;
}
// The dialog result id goes in the step's number, which AnswerMessageBox matches against the box's
// buttons.
Script& Script::Answer(int result) {
  steps.push_back({"answer", 0, result, {}});
  return *this;
}
Script& Script::Close() {
  steps.push_back({"close", 0, 0, {}});
  return *this;
}
Script& Script::Save(std::u16string_view file) {
  steps.push_back({"save", 0, 0, std::u16string(file)});
  return *this;
}
Script& Script::Pick(std::u16string_view folder) {
  steps.push_back({"pick", 0, 0, std::u16string(folder)});
  return *this;
}

// Reads one step per line. A trailing CR is dropped, and leading spaces or tabs are skipped. Blank
// lines and lines starting with '#' are ignored. The first error returns nullopt with "line N:
// why" in `error`.
std::optional<Script> Script::Parse(std::string_view text, std::string& error) {
  Script script;
  int lineNo = 0;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line[first] == '#') continue;
    line = line.substr(first);
    // Splits at the next single space, so two spaces in a row give an empty word. Text arguments
    // take the rest of the line as it stands, spaces included.
    auto word = [&line]() {
      size_t sp = line.find(' ');
      std::string_view w = line.substr(0, sp);
      line = sp == std::string_view::npos ? std::string_view() : line.substr(sp + 1);
      return w;
    };
    std::string verb(word());
    auto bad = [&](const std::string& why) {
      error = "line " + std::to_string(lineNo) + ": " + why;
      return std::nullopt;
    };
    // A program line opens a section. It must come before any step, and a name matching an earlier
    // section under SameProgram is rejected.
    if (verb == "program") {
      if (line.empty()) return bad("program needs a program's name");
      if (!script.steps.empty()) return bad("steps before the first program line belong to no program");
      const std::u16string name = FromUtf8(line);
      for (const Section& section : script.sections)
        if (SameProgram(section.program, name)) return bad("program " + std::string(line) + " twice");
      script.sections.push_back({name, {}});
      continue;
    }
    // The step is appended to the flat list, or, once a program line has been seen, to the latest
    // section.
    Step step;
    step.verb = verb;
    if (verb == "close") {
    } else if (verb == "wait" && line == "end") {
      step.verb = "wait end";
    } else if (verb == "tab") {
      // Only "tab" or "tab back" are accepted; the number 1 means back.
      std::string_view back = word();
      if (!back.empty() && back != "back") return bad("tab takes only \"back\"");
      step.number = back.empty() ? 0 : 1;
    } else if (verb == "expect" || verb == "pick" || verb == "save") {
      if (line.empty()) return bad(verb + " needs " + (verb == "expect" ? "a dialog" : verb == "pick" ? "a folder" : "a file"));
      step.text = FromUtf8(line);
    } else if (verb == "answer") {
      // An answer is one of the kAnswers names or a plain integer.
      std::string_view a = word();
      bool known = false;
      for (auto& n : kAnswers)
        if (a == n.name) {
          step.number = n.id;
          known = true;
        }
      if (!known && !ParseInt(a, step.number)) return bad("unknown answer");
    } else if (verb == "type" || verb == "insert" || verb == "click" || verb == "check" || verb == "uncheck" ||
               verb == "choose" || verb == "spin" || verb == "move" || verb == "hover" || verb == "scroll" ||
               verb == "tick" || verb == "untick" || verb == "activate" || verb == "column" || verb == "drag" ||
               verb == "wheel" || verb == "wait") {
      // The control: an id, or a path of ids joined by '/'.
      std::string_view ids = word();
      // "100/200/5 hello" gives path {100, 200}, control 5 and the rest "hello". At most 16 ids
      // are allowed before the last one.
      for (std::size_t slash; (slash = ids.find('/')) != std::string_view::npos; ids.remove_prefix(slash + 1)) {
        int id = 0;
        if (!ParseInt(ids.substr(0, slash), id) || step.path.size() >= 16) return bad(verb + " needs a control id");
        step.path.push_back(id);
      }
      if (!ParseInt(ids, step.control)) return bad(verb + " needs a control id");
      // "type 5" with nothing after it leaves the text empty, which clears the field when
      // performed.
      if (verb == "type" || verb == "insert" || verb == "choose" || verb == "tick" || verb == "untick" ||
          verb == "activate" || verb == "column")
        step.text = FromUtf8(line);
      if ((verb == "tick" || verb == "untick" || verb == "activate" || verb == "column") && step.text.empty())
        return bad(verb + " needs an item");
      // The number is the next word. For a wheel step, the rest of the line after it names the
      // held key.
      if ((verb == "spin" || verb == "scroll" || verb == "drag" || verb == "wheel") && !ParseInt(word(), step.number))
        return bad(verb + " needs a whole number");
      if (verb == "wheel") {
        step.text = FromUtf8(line);
        if (!step.text.empty() && step.text != u"ctrl" && step.text != u"shift")
          return bad("wheel takes only \"ctrl\" or \"shift\"");
      }
      if (verb == "wait") {
        step.text = FromUtf8(line);
        if (step.text.empty()) return bad("wait needs a text");
      }
    } else {
      return bad("unknown step " + verb);
    }
    (script.sections.empty() ? script.steps : script.sections.back().steps).push_back(std::move(step));
  }
  return script;
}

// Without sections every program gets the flat steps. With sections, a program that has none gets
// no steps.
std::vector<Step> Script::StepsOf(std::u16string_view program) const {
  if (sections.empty()) return steps;
  for (const Section& section : sections)
    if (SameProgram(section.program, program)) return section.steps;
  return {};
}

// Replaces the process script and clears the record. Reading the environment is turned off for the
// rest of the process, and the record is kept in memory only. Thread scripts are left as they are.
void Run(Script script) {
  auto& d = D();
  std::lock_guard lock(d.lock);
  d.scripted = true;
  d.fromEnvironment = false;
  d.environmentRead = true;
  d.program.clear();
  d.steps.assign(script.steps.begin(), script.steps.end());
  d.record = Record{};
}

// Returns to the tool's fixed answers and drops all thread scripts. The record is kept for
// TakeRecord, and the environment is not read again.
void Stop() {
  auto& d = D();
  std::lock_guard lock(d.lock);
  d.scripted = false;
  d.steps.clear();
  d.threads.clear();
}

// Replaces any script this thread had. The entry lasts until Stop.
void RunOnThisThread(Script script, std::string label) {
  auto& d = D();
  std::lock_guard lock(d.lock);
  Driver::ThreadScript& own = d.threads[GetCurrentThreadId()];
  own.steps.assign(script.steps.begin(), script.steps.end());
  own.label = std::move(label);
}

// The failed flag is reset together with the lines.
Record TakeRecord() {
  auto& d = D();
  std::lock_guard lock(d.lock);
  Record r = std::move(d.record);
  d.record = Record{};
  return r;
}

// Counts the process steps and every thread's steps. Zero means each script was used up.
size_t StepsLeft() {
  auto& d = D();
  std::lock_guard lock(d.lock);
  size_t left = d.steps.size();
  for (const auto& [thread, own] : d.threads) left += own.steps.size();
  return left;
}

namespace detail {
namespace {

// The message box data of a dialog, or null for another dialog.
const user::DialogData* MessageBoxOf(HWND dialog) {
  // Only dialogs marked as message boxes count, so other dialogs take the step path in NextStep.
  auto w = user::Find(dialog);
  return w && w->dialog && w->dialog->messageBox ? w->dialog.get() : nullptr;
}

// The caption is read into 256 characters, so longer captions are cut in the record.
std::string Shown(const user::DialogData& box, HWND dialog) {
  WCHAR caption[256] = {};
  GetWindowTextW(dialog, caption, 256);
  return "messagebox " + Quote(caption) + " " + Quote(box.messageText);
}

// Presses a button of a message box as the user does; the box ends with its id.
void PressButton(HWND dialog, int id) {
  SendMessageW(dialog, WM_COMMAND, MAKELONG(static_cast<WORD>(id), BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
  auto w = user::Find(dialog);
  if (w && w->dialog && !w->dialog->ended) ::EndDialog(dialog, id);
}

// The user's answer to a message box: a scripted one, or the default button for a tool.
void AnswerMessageBox(Driver& d, std::unique_lock<std::mutex>& lock, HWND dialog, const user::DialogData& box) {
  std::vector<int> buttons;
  for (int id : Buttons(box.messageType))
    if (GetDlgItem(dialog, id)) buttons.push_back(id);
  if (buttons.empty()) buttons.push_back(IDOK);
  LRESULT defId = SendMessageW(dialog, DM_GETDEFID, 0, 0);
  int def = HIWORD(defId) == DC_HASDEFID ? LOWORD(defId) : buttons.front();
  std::string shown = Shown(box, dialog);
  int answer = def;
  std::deque<Step>& steps = StepsOf(d);
  if (!Scripted(d)) {
    std::fprintf(stderr, "uidriver: %s answered %s\n", shown.c_str(), AnswerText(def).c_str());
    Note(d, shown + " -> " + AnswerText(def));
  } else if (steps.empty() || steps.front().verb != "answer") {
    // Giving up presses the first button present among IDCANCEL, IDNO and IDOK, or else the first
    // button. MB_ABORTRETRYIGNORE has none of them, so it gets IDABORT.
    Fail(d, steps.empty() ? "script ran out at a message box" : "step " + steps.front().verb + " at a message box");
    answer = buttons.front();
    for (int give : {IDCANCEL, IDNO, IDOK})
      if (std::find(buttons.begin(), buttons.end(), give) != buttons.end()) {
        answer = give;
        break;
      }
  } else {
    int wanted = steps.front().number;
    steps.pop_front();
    // The step is used up either way. A button the box lacks fails the script, and the default is
    // pressed.
    if (std::find(buttons.begin(), buttons.end(), wanted) == buttons.end()) {
      Fail(d, "the message box has no button " + AnswerText(wanted));
    } else {
      Note(d, "step answer " + AnswerText(wanted));
      answer = wanted;
    }
  }
  // std::mutex is not recursive, and the press runs the dialog's procedure, which may call back
  // into this driver, so the lock is released first.
  lock.unlock();
  PressButton(dialog, answer);
}

}  // namespace

// Runs when a dialog or message box is shown. The lock is dropped while window text is read, since
// that sends messages to the dialog. It returns false only when an "expect" step names another
// dialog.
bool BeginDialog(HWND dialog, const std::u16string& name) {
  auto& d = D();
  std::unique_lock lock(d.lock);
  ReadEnvironment(d);
  lock.unlock();
  const user::DialogData* box = MessageBoxOf(dialog);
  WCHAR caption[256] = {};
  GetWindowTextW(dialog, caption, 256);
  std::string shown = box ? Shown(*box, dialog) : std::string();
  lock.lock();
  if (box) {
    // A tool's record gets the box and its answer on one line, when it is answered.
    if (Scripted(d)) Note(d, shown);
    return true;
  }
  // Message boxes are not counted, and EndDialog skips them too, so the count stays balanced and
  // notifications are watched only inside ordinary dialogs.
  ++d.dialogs;
  Note(d, "dialog " + ToUtf8(name) + " " + Quote(caption));
  std::deque<Step>& steps = StepsOf(d);
  // An "expect" step is optional: without one at the front, the dialog is accepted unchecked.
  if (!Scripted(d) || steps.empty() || steps.front().verb != "expect") return true;
  Step expect = steps.front();
  steps.pop_front();
  // Matches the dialog's name without case, or its caption exactly.
  if (EqualNoCase(expect.text, name) || expect.text == caption) return true;
  Fail(d, "expected dialog " + ToUtf8(expect.text) + ", shown " + ToUtf8(name));
  return false;
}

// Performs at most one scripted step per call. A step that fails, or a script that runs out,
// cancels the dialog.
void NextStep(HWND dialog, const std::u16string& name) {
  auto& d = D();
  std::unique_lock lock(d.lock);
  if (const user::DialogData* box = MessageBoxOf(dialog)) {
    AnswerMessageBox(d, lock, dialog, *box);
    return;
  }
  if (!Scripted(d)) {
    lock.unlock();
    // A tool's answer: the default button with the values the dialog proposes.
    LRESULT def = SendMessageW(dialog, DM_GETDEFID, 0, 0);
    int id = HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK;
    std::fprintf(stderr, "uidriver: dialog %s answered with its default button %d\n", ToUtf8(name).c_str(), id);
    lock.lock();
    Note(d, "answer default " + std::to_string(id));
    lock.unlock();
    HWND button = GetDlgItem(dialog, id);
    SendMessageW(dialog, WM_COMMAND, MAKELONG(static_cast<WORD>(id), BN_CLICKED), reinterpret_cast<LPARAM>(button));
    auto w = user::Find(dialog);
    // A dialog that refuses its default answer is cancelled, so that a tool never hangs.
    if (w && w->dialog && !w->dialog->ended) {
      SendMessageW(dialog, WM_COMMAND, MAKELONG(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
      w = user::Find(dialog);
      if (w && w->dialog && !w->dialog->ended) ::EndDialog(dialog, IDCANCEL);
    }
    return;
  }
  std::string failure;
  std::deque<Step>& steps = StepsOf(d);
  // An "expect" or "answer" at the front belongs to another dialog or box, so reaching it here is
  // a failure.
  if (steps.empty() || steps.front().verb == "expect" || steps.front().verb == "answer") {
    failure = steps.empty() ? "script ran out in dialog " + ToUtf8(name)
                            : "step " + steps.front().verb + " while dialog " + ToUtf8(name) + " is shown";
  } else {
    Step step = steps.front();
    steps.pop_front();
    // Describe and Perform send messages that run dialog code, so the lock is not held across
    // them.
    lock.unlock();
    std::string line = Describe(step, dialog);
    lock.lock();
    Note(d, line);
    lock.unlock();
    std::string why;
    bool done = Perform(dialog, step, why);
    lock.lock();
    // On success the remaining steps wait for the next call.
    if (done) return;
    failure = why;
  }
  Fail(d, failure);
  lock.unlock();
  // The user gives up: Cancel, and the dialog ends whatever its procedure says.
  SendMessageW(dialog, WM_COMMAND, MAKELONG(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
  auto w = user::Find(dialog);
  if (w && w->dialog && !w->dialog->ended) ::EndDialog(dialog, IDCANCEL);
}

// Message boxes are neither counted nor recorded here. The count never goes below zero.
void EndDialog(HWND dialog, const std::u16string& name, INT_PTR result) {
  bool box = MessageBoxOf(dialog) != nullptr;
  auto& d = D();
  std::lock_guard lock(d.lock);
  if (box) return;
  if (d.dialogs > 0) --d.dialogs;
  Note(d, "end " + ToUtf8(name) + " " + std::to_string(result));
}

// Gives other files the record's quoting.
std::string QuoteText(std::u16string_view text) { return Quote(text); }

// Adds a free line to the record with the same program and thread prefixes as every other line.
void Remark(const std::string& line) {
  auto& d = D();
  std::lock_guard lock(d.lock);
  Note(d, line);
}

}  // namespace detail
}  // namespace winlayer::ui

namespace winlayer::user {

// Records WM_COMMAND and WM_NOTIFY from controls only while an ordinary dialog is open, as lines
// such as "notify 12 BN_CLICKED". The lock is dropped while the sender is examined and taken again
// to append.
void WatchMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto& d = ui::D();
  {
    std::lock_guard lock(d.lock);
    if (d.dialogs == 0) return;
  }
  // A message box's own buttons are its answer, recorded as such.
  if (ui::detail::MessageBoxOf(hwnd)) return;
  std::string line;
  // A zero lParam means a menu or accelerator command with no control, and it is not recorded.
  if (msg == WM_COMMAND && lParam) {
    HWND from = reinterpret_cast<HWND>(lParam);
    std::u16string cls = ClassNameOf(from);
    const char* name = ui::CodeName(cls, HIWORD(wParam));
    line = "notify " + std::to_string(LOWORD(wParam)) + " " + (name ? name : std::to_string(HIWORD(wParam)));
  } else if (msg == WM_NOTIFY && lParam) {
    auto* header = reinterpret_cast<const NMHDR*>(lParam);
    // idFrom is printed as its unsigned value; the code is named by NotifyName.
    line = "notify " + std::to_string(header->idFrom) + " " + ui::NotifyName(static_cast<int>(header->code));
  } else {
    return;
  }
  std::lock_guard lock(d.lock);
  ui::Note(d, line);
}

}  // namespace winlayer::user
