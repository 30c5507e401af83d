// Tooltips: tools (a window, or a rectangle of one) with their texts, an optional title and
// icon, and the tip that shows when the mouse rests on a tool for the initial delay, or at once
// on TTM_POPUP. With TTF_SUBCLASS the tooltip watches the tool window's mouse messages itself
// (a subclass); the rest come from the mouse as the layer moves it. Without TTS_ALWAYSTIP a
// tip shows only while the tool's top-level window is the active one. Each tip shown is a line
// of the UI driver's record.
#include <algorithm>
#include <cstddef>
#include <mutex>

#include <win/commctrl.h>
#include <win/layer.h>
#include <win/wingdi.h>

#include "user/driver.h"
#include "user/internal.h"

namespace winlayer::user {
namespace {

// Windows' defaults: the double-click time for the initial delay, ten times that before the
// tip goes, a fifth of it between tips.
constexpr UINT kDefaultInitial = 500;
// The title is cut to this many characters.
constexpr UINT kMaxTitle = 99;  // a title longer than 100 characters with its terminator is cut
// The single timer that hides a shown tip after the autopop time.
constexpr UINT_PTR kPopTimer = 1;
constexpr COLORREF kInfoBack = RGB(255, 255, 225);
constexpr COLORREF kInfoText = RGB(0, 0, 0);
constexpr COLORREF kFrame = RGB(100, 100, 100);
constexpr int kMargin = 6;

// One tool, keyed by hwnd and id. With TTF_IDISHWND the id is the tool window's handle and rect
// goes unused.
struct Tool {
  HWND hwnd = nullptr;
  UINT_PTR id = 0;
  UINT flags = 0;
  RECT rect{};
  HINSTANCE hinst = nullptr;
  std::u16string text;
  LPARAM param = 0;
};

struct TipState {
  std::vector<Tool> tools;
  bool active = true;
  std::u16string title;
  WPARAM icon = TTI_NONE;
  int maxWidth = -1;
  UINT initial = kDefaultInitial, autopop = 10 * kDefaultInitial, reshow = kDefaultInitial / 5;
  // An index into tools, -1 for none. Anything that shifts the tools must hide the tip first.
  int shown = -1;  // the tool whose tip is shown
};

// The tooltip's state lives in its window's control slot and is made on first use. It is null only
// for a window that Find does not know.
std::shared_ptr<TipState> StateOf(HWND hwnd) {
  auto w = Find(hwnd);
  if (!w) return nullptr;
  if (!w->control) w->control = std::make_shared<TipState>();
  return std::static_pointer_cast<TipState>(w->control);
}

// The window whose mouse messages belong to a tool.
HWND ToolWindow(const Tool& t) { return (t.flags & TTF_IDISHWND) ? reinterpret_cast<HWND>(t.id) : t.hwnd; }

// An IDISHWND tool covers its whole window in screen coordinates. A rectangle tool is tested in
// the client coordinates of t.hwnd.
bool ToolContains(const Tool& t, POINT screen) {
  RECT r{};
  if (t.flags & TTF_IDISHWND) {
    if (!GetWindowRect(reinterpret_cast<HWND>(t.id), &r)) return false;
    return PtInRect(&r, screen);
  }
  POINT p = screen;
  if (!ScreenToClient(t.hwnd, &p)) return false;
  return PtInRect(&t.rect, p);
}

// The smallest TOOLINFOW a caller may pass: the first form, without lParam.
constexpr UINT kToolInfoV1 = offsetof(TOOLINFOW, lParam);

std::u16string TextOf(const TOOLINFOW& ti) {
  // Null or -1 (LPSTR_TEXTCALLBACKW) keeps no text, so such a tool never shows a tip.
  if (!ti.lpszText || reinterpret_cast<LONG_PTR>(ti.lpszText) == -1) return {};
  if (IS_INTRESOURCE(ti.lpszText)) {
    // A string id of the tool's module.
    WCHAR buffer[1024] = {};
    // Without a module the id cannot be loaded and the text stays empty. A failed load returns 0
    // or less, which also gives an empty text.
    const int n = ti.hinst ? LoadStringW(ti.hinst, static_cast<UINT>(reinterpret_cast<UINT_PTR>(ti.lpszText)), buffer, 1024) : 0;
    return std::u16string(buffer, static_cast<std::size_t>(std::max(n, 0)));
  }
  return ti.lpszText;
}

// Two fonts, regular and bold (for the title), made once for the whole process and never deleted.
HFONT TipFont(bool bold) {
  static HFONT fonts[2] = {};
  static std::once_flag once;
  std::call_once(once, [] {
    for (int i = 0; i < 2; ++i) {
      LOGFONTW lf{};
      lf.lfHeight = -11;
      lf.lfWeight = i ? FW_BOLD : FW_NORMAL;
      const char16_t face[] = u"MS Shell Dlg";
      std::copy(std::begin(face), std::end(face), lf.lfFaceName);
      fonts[i] = CreateFontIndirectW(&lf);
    }
  });
  return fonts[bold ? 1 : 0];
}

UINT TextFormat(const TipState& st, HWND tip) {
  UINT format = DT_LEFT | DT_NOPREFIX;
  if (st.maxWidth >= 0) format |= DT_WORDBREAK;
  else format |= DT_SINGLELINE;
  // Without TTS_NOPREFIX an "&" is read as a prefix, as DrawText does by default.
  if (!(GetWindowLongW(tip, GWL_STYLE) & TTS_NOPREFIX)) format &= ~DT_NOPREFIX;
  return format;
}

// The tip's size for its title and text, the text wrapped at the maximum width.
SIZE Measure(HWND tip, const TipState& st, const Tool& t) {
  SIZE size{0, 0};
  HDC hdc = GetDC(tip);
  if (!hdc) return size;
  // A maximum width of -1 means a single line, measured against a very wide limit. A width of 0
  // still gives each line at least one pixel.
  const LONG wrap = st.maxWidth >= 0 ? std::max(st.maxWidth, 1) : 10000;
  if (!st.title.empty()) {
    SelectObject(hdc, TipFont(true));
    RECT r{0, 0, wrap, 0};
    DrawTextW(hdc, st.title.c_str(), static_cast<int>(st.title.size()), &r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    size.cx = r.right;
    // The 4-pixel gap under the title is the same one Paint leaves.
    size.cy = r.bottom + 4;
  }
  SelectObject(hdc, TipFont(false));
  RECT r{0, 0, wrap, 0};
  DrawTextW(hdc, t.text.c_str(), static_cast<int>(t.text.size()), &r, DT_CALCRECT | TextFormat(st, tip));
  size.cx = std::max(size.cx, r.right);
  size.cy += r.bottom;
  ReleaseDC(tip, hdc);
  size.cx += 2 * kMargin;
  size.cy += 2 * kMargin;
  return size;
}

void Hide(HWND tip, TipState& st) {
  if (st.shown < 0) return;
  st.shown = -1;
  KillTimer(tip, kPopTimer);
  ShowWindow(tip, SW_HIDE);
}

int ToolIdForRecord(const Tool& t) {
  return (t.flags & TTF_IDISHWND) ? GetDlgCtrlID(reinterpret_cast<HWND>(t.id)) : static_cast<int>(t.id);
}

// Every check below returns without showing anything. A tip that was already shown is not hidden
// first.
void Show(HWND tip, TipState& st, int index) {
  if (index < 0 || index >= static_cast<int>(st.tools.size()) || !st.active) return;
  // A copy, so later calls that reach the tooltip again cannot change the tool under it.
  const Tool t = st.tools[static_cast<std::size_t>(index)];
  // A title alone shows nothing: a tip needs its text.
  if (t.text.empty()) return;
  const HWND toolWindow = ToolWindow(t);
  if (!IsWindow(toolWindow) || !IsWindowVisible(toolWindow)) return;
  // GA_ROOT gives the tool's top-level window, which must be the active one unless TTS_ALWAYSTIP
  // is set.
  if (!(GetWindowLongW(tip, GWL_STYLE) & TTS_ALWAYSTIP) && GetActiveWindow() != GetAncestor(toolWindow, GA_ROOT))
    return;
  const SIZE size = Measure(tip, st, t);
  RECT tool{};
  GetWindowRect(toolWindow, &tool);
  // A rectangle tool's rect is in t.hwnd's client coordinates and is mapped to the screen as two
  // points.
  if (!(t.flags & TTF_IDISHWND)) {
    tool = t.rect;
    MapWindowPoints(t.hwnd, nullptr, reinterpret_cast<POINT*>(&tool), 2);
  }
  POINT at{};
  const bool balloon = GetWindowLongW(tip, GWL_STYLE) & TTS_BALLOON;
  if (balloon || (t.flags & TTF_CENTERTIP)) {
    // A balloon starts 16 pixels left of the tool's centre; a centred tip is centred under the
    // tool. Both sit on the tool's bottom edge.
    at = {(tool.left + tool.right) / 2 - (balloon ? 16 : size.cx / 2), tool.bottom};
  } else {
    GetCursorPos(&at);
    at.y += 20;
  }
  // The tip stays on the screen.
  at.x = std::clamp<LONG>(at.x, 0, std::max<LONG>(0, GetSystemMetrics(SM_CXSCREEN) - size.cx));
  // Clamping against max(0, ...) puts a tip wider or taller than the screen at 0.
  at.y = std::clamp<LONG>(at.y, 0, std::max<LONG>(0, GetSystemMetrics(SM_CYSCREEN) - size.cy));
  SetWindowPos(tip, HWND_TOPMOST, at.x, at.y, size.cx, size.cy, SWP_NOACTIVATE);
  st.shown = index;
  ShowWindow(tip, SW_SHOWNA);
  InvalidateRect(tip, nullptr, TRUE);
  // Restarting the timer on each show gives every tip the full autopop time.
  SetTimer(tip, kPopTimer, st.autopop, nullptr);
  // The record line is "tooltip " or "balloon " and the tool's id (a control id for IDISHWND),
  // then the quoted title if any, then the quoted text.
  std::string line = std::string(balloon ? "balloon " : "tooltip ") + std::to_string(ToolIdForRecord(t));
  if (!st.title.empty()) line += " " + ui::detail::QuoteText(st.title);
  ui::detail::Remark(line + " " + ui::detail::QuoteText(t.text));
}

int ToolAt(const TipState& st, HWND window, POINT screen) {
  for (std::size_t i = 0; i < st.tools.size(); ++i)
    if (ToolWindow(st.tools[i]) == window && ToolContains(st.tools[i], screen)) return static_cast<int>(i);
  return -1;
}

// The tool window's mouse, seen by the tooltip that subclassed it (the subclass id is the
// tooltip's handle): resting on a tool shows its tip, leaving or clicking hides it.
LRESULT CALLBACK ToolSubclass(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR) {
  const HWND tip = reinterpret_cast<HWND>(id);
  // The tooltip may already be gone while the subclass remains; its messages then just pass on.
  auto st = IsWindow(tip) ? StateOf(tip) : nullptr;
  if (st) {
    POINT pos{};
    GetCursorPos(&pos);
    switch (msg) {
      case WM_MOUSEMOVE:
        // Hover tracking is asked for only over a tool and only while no tip is shown. The hover
        // time is the initial delay, after which WM_MOUSEHOVER arrives.
        if (st->active && ToolAt(*st, hwnd, pos) >= 0 && st->shown < 0) {
          TRACKMOUSEEVENT tme{sizeof tme, TME_HOVER | TME_LEAVE, hwnd, st->initial};
          TrackMouseEvent(&tme);
        }
        break;
      case WM_MOUSEHOVER:
        if (int i = ToolAt(*st, hwnd, pos); i >= 0) Show(tip, *st, i);
        break;
      case WM_MOUSELEAVE:
      case WM_LBUTTONDOWN:
        // Only a tip belonging to this window is hidden; a tip for another window's tool stays.
        if (st->shown >= 0 && ToolWindow(st->tools[static_cast<std::size_t>(st->shown)]) == hwnd) Hide(tip, *st);
        break;
    }
  }
  // Every message, handled or not, continues down the window's subclass chain.
  return DefSubclassProc(hwnd, msg, wParam, lParam);
}

void Paint(HWND tip, const TipState& st) {
  PAINTSTRUCT ps{};
  HDC hdc = BeginPaint(tip, &ps);
  if (!hdc) return;
  RECT rc{};
  GetClientRect(tip, &rc);
  HBRUSH back = CreateSolidBrush(kInfoBack);
  FillRect(hdc, &rc, back);
  DeleteObject(back);
  HBRUSH frame = CreateSolidBrush(kFrame);
  for (const RECT& edge : {RECT{rc.left, rc.top, rc.right, rc.top + 1}, RECT{rc.left, rc.bottom - 1, rc.right, rc.bottom},
                           RECT{rc.left, rc.top, rc.left + 1, rc.bottom}, RECT{rc.right - 1, rc.top, rc.right, rc.bottom}})
    FillRect(hdc, &edge, frame);
  DeleteObject(frame);
  // The bounds check guards against a shown index left pointing past the end of tools.
  if (st.shown >= 0 && st.shown < static_cast<int>(st.tools.size())) {
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, kInfoText);
    RECT r{rc.left + kMargin, rc.top + kMargin, rc.right - kMargin, rc.bottom - kMargin};
    if (!st.title.empty()) {
      SelectObject(hdc, TipFont(true));
      RECT t = r;
      const int h = DrawTextW(hdc, st.title.c_str(), static_cast<int>(st.title.size()), &t, DT_SINGLELINE | DT_NOPREFIX);
      // The body text starts below the title's height plus the same 4 pixels that Measure counts.
      r.top += h + 4;
    }
    SelectObject(hdc, TipFont(false));
    const std::u16string& text = st.tools[static_cast<std::size_t>(st.shown)].text;
    DrawTextW(hdc, text.c_str(), static_cast<int>(text.size()), &r, TextFormat(st, tip));
  }
  EndPaint(tip, &ps);
}

// Called after the tool is erased. The subclass stays while any remaining subclassing tool uses
// the same window.
void Unsubclass(HWND tip, const TipState& st, HWND window) {
  for (const Tool& t : st.tools)
    if (ToolWindow(t) == window && (t.flags & TTF_SUBCLASS)) return;  // another tool still needs it
  RemoveWindowSubclass(window, ToolSubclass, reinterpret_cast<UINT_PTR>(tip));
}

}  // namespace

LRESULT CALLBACK TooltipProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto st = StateOf(hwnd);
  if (!st) return 0;
  auto* ti = reinterpret_cast<TOOLINFOW*>(lParam);
  // Matches on hwnd and uId, the same key TTM_ADDTOOLW uses to replace an existing tool.
  const auto find = [&]() -> Tool* {
    if (!ti || ti->cbSize < kToolInfoV1) return nullptr;
    for (Tool& t : st->tools)
      if (t.hwnd == ti->hwnd && t.id == ti->uId) return &t;
    return nullptr;
  };
  switch (msg) {
    case TTM_ADDTOOLW: {
      if (!ti || ti->cbSize < kToolInfoV1) return FALSE;
      Tool t;
      t.hwnd = ti->hwnd;
      t.id = ti->uId;
      t.flags = ti->uFlags;
      t.rect = ti->rect;
      t.hinst = ti->hinst;
      t.text = TextOf(*ti);
      // lParam is read only when the caller's structure is larger than the first form.
      if (ti->cbSize > kToolInfoV1) t.param = ti->lParam;
      const HWND window = ToolWindow(t);
      if ((t.flags & TTF_IDISHWND) && !IsWindow(window)) return FALSE;
      // Adding an existing hwnd and id replaces that tool. Subclassing the same window again only
      // updates the subclass data.
      std::erase_if(st->tools, [&](const Tool& o) { return o.hwnd == t.hwnd && o.id == t.id; });
      st->tools.push_back(std::move(t));
      // If the subclass cannot be set, the tool just added is taken out again and the add fails.
      if ((ti->uFlags & TTF_SUBCLASS) && !SetWindowSubclass(window, ToolSubclass, reinterpret_cast<UINT_PTR>(hwnd), 0)) {
        st->tools.pop_back();
        return FALSE;
      }
      return TRUE;
    }
    case TTM_DELTOOLW:
      if (Tool* t = find()) {
        const HWND window = ToolWindow(*t);
        const bool subclassed = t->flags & TTF_SUBCLASS;
        Hide(hwnd, *st);
        // Hide comes before the erase because the erase shifts the indices that shown refers to.
        st->tools.erase(st->tools.begin() + (t - st->tools.data()));
        if (subclassed) Unsubclass(hwnd, *st, window);
      }
      return 0;
    case TTM_GETTOOLINFOW: {
      const Tool* t = find();
      if (!t) return FALSE;
      ti->uFlags = t->flags;
      ti->rect = t->rect;
      ti->hinst = t->hinst;
      // Copies at most kTooltipTextBuffer - 1 characters plus a terminator into the caller's
      // buffer.
      if (ti->lpszText && !IS_INTRESOURCE(ti->lpszText) && reinterpret_cast<LONG_PTR>(ti->lpszText) != -1) {
        const std::size_t n = std::min<std::size_t>(t->text.size(), kTooltipTextBuffer - 1);
        std::copy_n(t->text.data(), n, ti->lpszText);
        ti->lpszText[n] = 0;
      }
      if (ti->cbSize > kToolInfoV1) ti->lParam = t->param;
      return TRUE;
    }
    case TTM_SETTOOLINFOW:
      if (Tool* t = find()) {
        // TTF_SUBCLASS keeps its value from the add, because only add and delete set or remove the
        // subclass.
        t->flags = (t->flags & TTF_SUBCLASS) | (ti->uFlags & ~TTF_SUBCLASS);
        t->rect = ti->rect;
        t->hinst = ti->hinst;
        t->text = TextOf(*ti);
        if (ti->cbSize > kToolInfoV1) t->param = ti->lParam;
        InvalidateRect(hwnd, nullptr, TRUE);
      }
      return 0;
    case TTM_UPDATETIPTEXTW:
      if (Tool* t = find()) {
        // With no module given, the tool keeps the one it already has.
        if (ti->hinst) t->hinst = ti->hinst;
        t->text = TextOf(*ti);
        InvalidateRect(hwnd, nullptr, TRUE);
      }
      return 0;
    case TTM_GETTOOLCOUNT:
      return static_cast<LRESULT>(st->tools.size());
    case TTM_ACTIVATE:
      st->active = wParam != 0;
      if (!st->active) Hide(hwnd, *st);
      return 0;
    case TTM_SETTITLEW: {
      const auto* title = reinterpret_cast<LPCWSTR>(lParam);
      if (!title) return FALSE;
      std::u16string text(title);
      if (text.size() > kMaxTitle) text.resize(kMaxTitle);
      st->title = std::move(text);
      st->icon = wParam;
      return TRUE;
    }
    case TTM_SETMAXTIPWIDTH: {
      const int old = st->maxWidth;
      // Returns the previous width; -1 puts back single-line tips.
      st->maxWidth = static_cast<int>(lParam);
      return old;
    }
    case TTM_GETMAXTIPWIDTH:
      return st->maxWidth;
    case TTM_SETDELAYTIME: {
      // A negative time puts the default back.
      const int ms = static_cast<short>(LOWORD(lParam));
      const UINT v = ms < 0 ? kDefaultInitial : static_cast<UINT>(ms);
      switch (wParam) {
        case TTDT_AUTOMATIC:
          st->initial = v;
          // For TTDT_AUTOMATIC, 300 gives an initial delay of 300, autopop of 3000 and reshow of
          // 60. A negative value gives 500, 5000 and 100.
          st->autopop = (ms < 0 ? kDefaultInitial : v) * 10;
          st->reshow = (ms < 0 ? kDefaultInitial : v) / 5;
          break;
        case TTDT_INITIAL: st->initial = v; break;
        case TTDT_AUTOPOP: st->autopop = ms < 0 ? 10 * kDefaultInitial : v; break;
        case TTDT_RESHOW: st->reshow = ms < 0 ? kDefaultInitial / 5 : v; break;
      }
      return 0;
    }
    case TTM_GETDELAYTIME:
      switch (wParam) {
        case TTDT_INITIAL:
        case TTDT_AUTOMATIC: return st->initial;
        case TTDT_AUTOPOP: return st->autopop;
        case TTDT_RESHOW: return st->reshow;
      }
      return 0;
    case TTM_POPUP: {
      // The tool under the last mouse position, or the tooltip's only tool.
      POINT pos{};
      GetCursorPos(&pos);
      int index = -1;
      for (std::size_t i = 0; i < st->tools.size() && index < 0; ++i)
        if (ToolContains(st->tools[i], pos)) index = static_cast<int>(i);
      // If the mouse is on no tool, a tooltip with exactly one tool still shows that tool's tip.
      if (index < 0 && st->tools.size() == 1) index = 0;
      Show(hwnd, *st, index);
      return 0;
    }
    case TTM_POP:
      Hide(hwnd, *st);
      return 0;
    case WM_TIMER:
      if (wParam == kPopTimer) Hide(hwnd, *st);
      return 0;
    case WM_PAINT:
      Paint(hwnd, *st);
      return 0;
    case WM_ERASEBKGND:
      // Returning 1 claims the background as erased, since Paint fills the whole client area
      // itself.
      return 1;
    case WM_DESTROY: {
      // The windows are collected before the tools are cleared. A window listed twice is removed
      // once; the second removal finds nothing and returns FALSE.
      std::vector<HWND> windows;
      for (const Tool& t : st->tools)
        if (t.flags & TTF_SUBCLASS) windows.push_back(ToolWindow(t));
      st->tools.clear();
      for (HWND w : windows) RemoveWindowSubclass(w, ToolSubclass, reinterpret_cast<UINT_PTR>(hwnd));
      return 0;
    }
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace winlayer::user
