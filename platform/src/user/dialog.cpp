// Dialogs from templates: creation in dialog units, the dialog procedure and its defaults,
// keyboard navigation, modal loops that ask the UI driver, and message boxes.
#include <algorithm>
#include <cstdio>

#include <win/kernel.h>
#include <win/layer.h>
#include <win/module.h>
#include <win/user.h>

#include "user/driver.h"
#include "user/fonts.h"
#include "user/internal.h"
#include "user/template.h"

namespace winlayer::user {

// Builds dialog windows from parsed templates, scaling dialog units by the template font's base
// units, and gives them default behaviour through DefDlgProcW. CreateDialogFrom parks the new
// DialogData in this thread-local slot; the window being created takes it through
// TakePendingDialog before its first message. Creation then makes each control, sends
// WM_INITDIALOG and shows the dialog. RunModalDialog disables the owner and pumps messages through
// IsDialogMessageW until EndDialog sets the dialog's ended flag, handing control to the UI driver
// whenever the queue is empty. The exported entry points read templates from resources or caller
// memory, turn exceptions into errors, and add control-id helpers and keyboard navigation.
thread_local std::unique_ptr<DialogData> t_pendingDialog;

// Handed to the window being created on this thread, before its first message.
std::unique_ptr<DialogData> TakePendingDialog() { return std::move(t_pendingDialog); }

namespace {

// Control parents inside control parents deeper than this are not searched for tab stops (a
// window tree is the program's own, but a cycle made through SetParent must not hang the walk).
constexpr int kMaxControlParentDepth = 16;

// Null both for a missing window and for a window that is not a dialog, so callers use it to tell
// the two kinds of window apart.
DialogData* DataOf(const std::shared_ptr<Window>& w) { return w ? w->dialog.get() : nullptr; }

bool Usable(HWND h) {
  DWORD style = static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE));
  return (style & WS_VISIBLE) && !(style & WS_DISABLED);
}

UINT DialogCode(HWND h) { return static_cast<UINT>(SendMessageW(h, WM_GETDLGCODE, 0, 0)); }

// Asks the dialog through DM_GETDEFID, so a procedure that answers that message is honoured. For
// example, MAKELONG(5, DC_HASDEFID) gives control 5; any answer without DC_HASDEFID falls back to
// IDOK.
HWND DefaultButton(HWND dlg) {
  LRESULT def = SendMessageW(dlg, DM_GETDEFID, 0, 0);
  int id = HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK;
  return GetDlgItem(dlg, id);
}

// A disabled button is not pressed, but a missing one still sends WM_COMMAND with a null lParam,
// so IDOK or IDCANCEL reach the procedure even without a button.
void Press(HWND dlg, int id) {
  HWND button = GetDlgItem(dlg, id);
  if (button && !IsWindowEnabled(button)) return;
  SendMessageW(dlg, WM_COMMAND, MAKELONG(static_cast<WORD>(id), BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

// Label passed to the UI driver and kept in templateName. For example, an integer resource 101
// becomes "#101" and a null name becomes "(indirect)".
std::u16string NameOf(LPCWSTR name) {
  if (!name) return u"(indirect)";
  if (IS_INTRESOURCE(name)) return u"#" + FromUtf8(std::to_string(reinterpret_cast<UINT_PTR>(name)));
  return name;
}

}  // namespace

// Horizontal dialog units are quarters of the base width and vertical units are eighths of the
// base height. For example, with base 8x16 a 200x100 template is 400x200 pixels.
SIZE TemplatePixelSize(const DialogTemplate& t) {
  const SIZE base = FontBaseUnits(TemplateFont(t));
  return {MulDiv(t.cx, base.cx, 4), MulDiv(t.cy, base.cy, 8)};
}

// The order matters: parse, park the data, create the hidden frame, make the controls, send
// WM_INITDIALOG, then show. If the template fails to parse, it returns null with
// ERROR_INVALID_DATA.
HWND CreateDialogFrom(HINSTANCE instance, std::span<const BYTE> bytes, HWND owner, DLGPROC proc, LPARAM param,
                      const std::u16string& name, DWORD styleRemove, DWORD styleAdd) {
  std::string why;
  auto t = ParseDialogTemplate(bytes, why);
  if (!t) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  EnsureSystemClasses();
  auto data = std::make_unique<DialogData>();
  data->proc = proc;
  data->templateName = name;
  const HFONT font = TemplateFont(*t);
  const SIZE base = FontBaseUnits(font);
  data->baseX = base.cx;
  data->baseY = base.cy;
  data->defaultId = 0;
  for (const auto& item : t->items) {
    // A control counts as a button when it has the ordinal class 0x80 or the text class "Button",
    // matched case-insensitively. Only the first BS_DEFPUSHBUTTON is taken, and 0 means no
    // default.
    bool button = item.className.isId ? item.className.id == 0x80 : EqualNoCase(item.className.text, u"Button");
    if (button && (item.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
      data->defaultId = item.id;
      break;
    }
  }
  int bx = data->baseX, by = data->baseY;
  auto unitsX = [bx](int v) { return MulDiv(v, bx, 4); };
  auto unitsY = [by](int v) { return MulDiv(v, by, 8); };
  // The adjusted style is written back into the template, so the later DS_NOFAILCREATE check sees
  // it too.
  t->style = (t->style & ~styleRemove) | styleAdd;
  DWORD style = t->style;
  DWORD exStyle = t->exStyle;
  if (style & DS_MODALFRAME) exStyle |= WS_EX_DLGMODALFRAME;
  // An embedded dialog loses its caption and is marked as a control parent, so GetNextDlgTabItem
  // walks into its controls.
  if (style & DS_CONTROL) {
    style &= ~(WS_CAPTION | WS_SYSMENU);
    exStyle |= WS_EX_CONTROLPARENT;
  }
  // The client area comes from the template's size in dialog units, and AdjustWindowRectEx grows
  // it to the full window size for this style.
  RECT r{0, 0, unitsX(t->cx), unitsY(t->cy)};
  AdjustWindowRectEx(&r, style, FALSE, exStyle);
  int width = r.right - r.left, height = r.bottom - r.top;
  int x = unitsX(t->x), y = unitsY(t->y);
  // DS_CENTERMOUSE is handled the same way as DS_CENTER. For example, with a 1024-pixel-wide
  // screen and a 400-pixel-wide window, x is 312.
  if (style & (DS_CENTER | DS_CENTERMOUSE)) {
    x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  } else if (owner && !(style & DS_ABSALIGN) && !(style & WS_CHILD)) {
    POINT origin{0, 0};
    ClientToScreen(owner, &origin);
    x += origin.x;
    y += origin.y;
  }
  std::u16string className = u"#32770";
  if (t->className.isId) className = PredefinedClass(t->className.id);
  else if (!t->className.text.empty()) className = t->className.text;
  // The data must be in place before CreateWindowExW so the window can take it. Resetting it
  // afterwards keeps a failed creation from leaving it for the next window made on this thread.
  t_pendingDialog = std::move(data);
  // Created without WS_VISIBLE so nothing shows before the controls exist and WM_INITDIALOG has
  // run.
  HWND dlg = CreateWindowExW(exStyle, className.c_str(), t->title.c_str(), style & ~WS_VISIBLE, x, y, width,
                             height, owner, nullptr, instance, nullptr);
  t_pendingDialog.reset();
  if (!dlg) return nullptr;
  SendMessageW(dlg, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  for (const auto& item : t->items) {
    std::u16string cls = item.className.isId ? PredefinedClass(item.className.id) : item.className.text;
    std::u16string titleStore;
    LPCWSTR title = u"";
    // An ordinal title is passed as the three-WCHAR sequence 0xFFFF, id, 0 instead of as text.
    WCHAR ordinal[3] = {0xFFFF, 0, 0};
    if (item.title.isId) {
      ordinal[1] = item.title.id;
      title = ordinal;
    } else {
      title = item.title.text.c_str();
    }
    const void* creation = item.creationData.empty() ? nullptr : item.creationData.data();
    // WS_CHILD is forced on every control, and the item id travels in the HMENU slot, which is
    // where GetDlgItem later finds it.
    HWND control = CreateWindowExW(item.exStyle | WS_EX_NOPARENTNOTIFY, cls.c_str(), title, item.style | WS_CHILD,
                                   unitsX(item.x), unitsY(item.y), unitsX(item.cx), unitsY(item.cy), dlg,
                                   reinterpret_cast<HMENU>(static_cast<UINT_PTR>(item.id)), instance,
                                   const_cast<void*>(creation));
    if (!control) {
      // Without DS_NOFAILCREATE, one failed control destroys the whole dialog. With it, the
      // control is skipped.
      if (!(t->style & DS_NOFAILCREATE)) {
        DestroyWindow(dlg);
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
      }
      continue;
    }
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
  // The first tab stop goes to WM_INITDIALOG as wParam.
  HWND first = GetNextDlgTabItem(dlg, nullptr, FALSE);
  LRESULT focus = SendMessageW(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param);
  // The procedure may destroy the dialog while handling WM_INITDIALOG.
  if (!IsWindow(dlg)) return nullptr;
  // A nonzero WM_INITDIALOG result accepts the default focus. A control reporting DLGC_HASSETSEL
  // then gets all of its text selected.
  if (focus && first && IsWindow(first)) {
    SetFocus(first);
    if (DialogCode(first) & DLGC_HASSETSEL) SendMessageW(first, EM_SETSEL, 0, -1);
  }
  if (style & WS_VISIBLE) ShowWindow(dlg, SW_SHOWNORMAL);
  return dlg;
}

// The owner is re-enabled only if this function disabled it, so an owner that was already disabled
// stays disabled. If creation fails, the function returns -1.
INT_PTR RunModalDialog(HINSTANCE instance, std::span<const BYTE> bytes, HWND owner, DLGPROC proc, LPARAM param,
                       const std::u16string& name) {
  bool ownerWasEnabled = owner && IsWindowEnabled(owner);
  if (ownerWasEnabled) EnableWindow(owner, FALSE);
  HWND dlg = CreateDialogFrom(instance, bytes, owner, proc, param, name);
  if (!dlg) {
    if (ownerWasEnabled) EnableWindow(owner, TRUE);
    return -1;
  }
  // The loop ends when EndDialog has run, and also when the window is destroyed or is no longer a
  // dialog.
  auto ended = [dlg] {
    auto w = Find(dlg);
    return !w || !w->dialog || w->dialog->ended;
  };
  // If the UI driver refuses the dialog, it ends as IDCANCEL before it is ever shown.
  if (!ui::detail::BeginDialog(dlg, name)) EndDialog(dlg, IDCANCEL);
  if (!ended()) ShowWindow(dlg, SW_SHOWNORMAL);
  bool quit = false;
  int quitCode = 0;
  while (!ended()) {
    MSG msg;
    // ended() is checked before each peek, so messages posted after EndDialog stay queued for the
    // loop outside.
    while (!ended() && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        // A quit ends the modal loop and is passed on to the loop outside.
        quit = true;
        quitCode = static_cast<int>(msg.wParam);
        EndDialog(dlg, IDCANCEL);
        break;
      }
      // IsDialogMessageW dispatches everything it accepts, so DispatchMessageW here only sees
      // messages for other windows.
      if (!IsDialogMessageW(dlg, &msg)) DispatchMessageW(&msg);
    }
    if (ended()) break;
    // Called only once the queue is empty.
    ui::detail::NextStep(dlg, name);
  }
  // IDCANCEL is used if the dialog window is already gone.
  INT_PTR result = IDCANCEL;
  if (auto w = Find(dlg); w && w->dialog) result = w->dialog->result;
  ui::detail::EndDialog(dlg, name, result);
  // The owner is re-enabled before the dialog is destroyed.
  if (ownerWasEnabled) EnableWindow(owner, TRUE);
  if (IsWindow(dlg)) DestroyWindow(dlg);
  // The WM_QUIT swallowed above is posted again, after the dialog is gone.
  if (quit) PostQuitMessage(quitCode);
  return result;
}

namespace {

// Returns an empty span with null data when the resource is missing or cannot be locked. Callers
// test data() for this.
std::span<const BYTE> TemplateResource(HINSTANCE instance, LPCWSTR name) {
  HRSRC info = FindResourceW(instance, name, RT_DIALOG);
  if (!info) return {};
  auto* data = static_cast<const BYTE*>(LockResource(LoadResource(instance, info)));
  DWORD size = SizeofResource(instance, info);
  if (!data) return {};
  return {data, size};
}

// A caller's template: within its block when it lies in global memory (as a resource template
// is read within its resource), else as far as it says, as Windows reads it.
std::span<const BYTE> CallerTemplate(LPCDLGTEMPLATEW pointer) {
  // Memory that is not a global block gets a bound of 0x7FFFFFFF, so parsing relies on the
  // template's own counts. The saved error is restored so the GlobalHandle lookup leaves no error
  // behind.
  const auto* bytes = reinterpret_cast<const BYTE*>(pointer);
  const DWORD saved = GetLastError();
  std::span<const BYTE> result(bytes, 0x7FFFFFFF);
  if (HGLOBAL block = GlobalHandle(pointer)) result = {bytes, GlobalSize(block)};
  SetLastError(saved);
  return result;
}

bool IsSpecialResult(UINT msg) {
  // These take the dialog procedure's own result rather than DWLP_MSGRESULT.
  switch (msg) {
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_INITDIALOG:
    case 0x0039:  // WM_COMPAREITEM
    case 0x002E:  // WM_VKEYTOITEM
    case 0x002F:  // WM_CHARTOITEM
    case 0x0037:  // WM_QUERYDRAGICON
      return true;
  }
  return false;
}

}  // namespace

INT_PTR ModalDialog(HINSTANCE instance, std::span<const BYTE> bytes, HWND owner, DLGPROC proc, LPARAM param,
                    const std::u16string& name) {
  return RunModalDialog(instance, bytes, owner, proc, param, name);
}

// Searches direct children first, then nested dialogs: shown ones in the first pass and hidden
// ones in the second. A control on the visible page therefore wins over a hidden page's control
// with the same id.
HWND FindDialogControl(HWND dialog, int id) {
  if (HWND direct = GetDlgItem(dialog, id)) return direct;
  // Child dialogs that are shown first: a property sheet keeps its other pages hidden.
  for (bool shownOnly : {true, false}) {
    for (HWND child : ChildrenOf(dialog)) {
      auto w = Find(child);
      if (!w || !w->dialog) continue;
      const bool shown = (GetWindowLongW(child, GWL_STYLE) & WS_VISIBLE) != 0;
      if (shownOnly != shown) continue;
      if (HWND inner = FindDialogControl(child, id)) return inner;
    }
  }
  return nullptr;
}

// The dialog class's window procedure has no behaviour of its own.
LRESULT CALLBACK DialogClassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefDlgProcW(hwnd, msg, wParam, lParam);
}

}  // namespace winlayer::user

using namespace winlayer::user;

extern "C" {

// The procedure is called first. The window is looked up again afterwards because the procedure
// may destroy it. A nonzero answer means the message was handled: special messages return the
// procedure's value and the rest return msgResult. A zero answer falls through to the defaults
// below.
LRESULT WINAPI DefDlgProcW(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam) {
  auto w = Find(hDlg);
  DialogData* d = DataOf(w);
  if (!d) return DefWindowProcW(hDlg, Msg, wParam, lParam);
  DLGPROC proc = d->proc;
  INT_PTR r = proc ? proc(hDlg, Msg, wParam, lParam) : 0;
  w = Find(hDlg);
  d = DataOf(w);
  if (!d) return r;
  if (r) return IsSpecialResult(Msg) ? r : d->msgResult;
  switch (Msg) {
    // Closing acts as a click on IDCANCEL unless that button exists and is disabled.
    case WM_CLOSE: {
      HWND cancel = GetDlgItem(hDlg, IDCANCEL);
      if (!cancel || IsWindowEnabled(cancel))
        SendMessageW(hDlg, WM_COMMAND, MAKELONG(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
      return 0;
    }
    case DM_GETDEFID:
      return d->defaultId ? MAKELONG(static_cast<WORD>(d->defaultId), DC_HASDEFID) : 0;
    // Moves the default look between buttons. For example, going from default 1 to 2 sets button 1
    // to BS_PUSHBUTTON and button 2 to BS_DEFPUSHBUTTON, but only for controls whose dialog code
    // says they are push buttons.
    case DM_SETDEFID: {
      HWND old = d->defaultId ? GetDlgItem(hDlg, static_cast<int>(d->defaultId)) : nullptr;
      d->defaultId = static_cast<UINT>(wParam);
      HWND now = GetDlgItem(hDlg, static_cast<int>(wParam));
      if (old && old != now && (DialogCode(old) & DLGC_DEFPUSHBUTTON)) SendMessageW(old, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
      if (now && (DialogCode(now) & DLGC_UNDEFPUSHBUTTON)) SendMessageW(now, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
      return TRUE;
    }
    // Only reached when the procedure returns zero for WM_SETFONT.
    case WM_SETFONT:
      d->font = reinterpret_cast<HFONT>(wParam);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(d->font);
    // These are answered with 0 here and never reach DefWindowProcW.
    case WM_INITDIALOG:
    case WM_COMMAND:
    case WM_NOTIFY:
      return 0;
  }
  return DefWindowProcW(hDlg, Msg, wParam, lParam);
}

// A null template fails with ERROR_INVALID_PARAMETER. Any exception thrown during creation is
// reported as ERROR_NOT_ENOUGH_MEMORY.
HWND WINAPI CreateDialogIndirectParamW(HINSTANCE hInstance, LPCDLGTEMPLATEW lpTemplate, HWND hWndParent,
                                       DLGPROC lpDialogFunc, LPARAM dwInitParam) {
  if (!lpTemplate) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto bytes = CallerTemplate(lpTemplate);
  try {
    return CreateDialogFrom(hInstance, bytes, hWndParent, lpDialogFunc, dwInitParam, NameOf(nullptr));
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

HWND WINAPI CreateDialogParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent,
                               DLGPROC lpDialogFunc, LPARAM dwInitParam) {
  auto bytes = TemplateResource(hInstance, lpTemplateName);
  // A missing resource returns null without setting an error here.
  if (bytes.data() == nullptr) return nullptr;
  try {
    return CreateDialogFrom(hInstance, bytes, hWndParent, lpDialogFunc, dwInitParam, NameOf(lpTemplateName));
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

// Same checks as the modeless form, but failure returns -1 instead of null.
INT_PTR WINAPI DialogBoxIndirectParamW(HINSTANCE hInstance, LPCDLGTEMPLATEW hDialogTemplate, HWND hWndParent,
                                       DLGPROC lpDialogFunc, LPARAM dwInitParam) {
  if (!hDialogTemplate) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  auto bytes = CallerTemplate(hDialogTemplate);
  try {
    return RunModalDialog(hInstance, bytes, hWndParent, lpDialogFunc, dwInitParam, NameOf(nullptr));
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return -1;
  }
}

INT_PTR WINAPI DialogBoxParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent,
                               DLGPROC lpDialogFunc, LPARAM dwInitParam) {
  auto bytes = TemplateResource(hInstance, lpTemplateName);
  if (bytes.data() == nullptr) return -1;
  try {
    return RunModalDialog(hInstance, bytes, hWndParent, lpDialogFunc, dwInitParam, NameOf(lpTemplateName));
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return -1;
  }
}

// Sets the flag that RunModalDialog polls and hides the dialog without destroying it. The posted
// WM_NULL gives a loop waiting on the queue a message to return.
BOOL WINAPI EndDialog(HWND hDlg, INT_PTR nResult) {
  auto w = Find(hDlg);
  DialogData* d = DataOf(w);
  if (!d) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  d->ended = true;
  d->result = nResult;
  // A modeless dialog is only hidden; its owner destroys it.
  ShowWindow(hDlg, SW_HIDE);
  PostMessageW(hDlg, WM_NULL, 0, 0);
  return TRUE;
}

// Flattens the dialog into one list of visible, enabled controls and steps through those with
// WS_TABSTOP, wrapping at either end.
HWND WINAPI GetNextDlgTabItem(HWND hDlg, HWND hCtl, BOOL bPrevious) {
  if (!IsWindow(hDlg)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // Every usable control in tab order; the children of a control parent (a child dialog such
  // as a property sheet page) stand in its place.
  std::vector<HWND> order;
  std::vector<bool> stop;
  auto walk = [&](auto& self, HWND parent, int depth) -> void {
    for (HWND c : ChildrenOf(parent)) {
      if (!Usable(c)) continue;
      // Beyond kMaxControlParentDepth, a control parent is listed itself instead of its children.
      if ((GetWindowLongW(c, GWL_EXSTYLE) & WS_EX_CONTROLPARENT) && depth < kMaxControlParentDepth) {
        self(self, c, depth + 1);
        continue;
      }
      order.push_back(c);
      stop.push_back((GetWindowLongW(c, GWL_STYLE) & WS_TABSTOP) != 0);
    }
  };
  walk(walk, hDlg, 0);
  size_t n = order.size();
  // With no tab stops, hCtl is returned unchanged, even if it is null.
  if (std::find(stop.begin(), stop.end(), true) == stop.end()) return hCtl;
  auto at = std::find(order.begin(), order.end(), hCtl);
  // An unknown or null hCtl gets the first tab stop, or the last one when going backwards. One is
  // known to exist, so this loop always returns.
  if (!hCtl || at == order.end()) {
    for (size_t k = 0; k < n; ++k) {
      size_t j = bPrevious ? n - 1 - k : k;
      if (stop[j]) return order[j];
    }
  }
  size_t i = static_cast<size_t>(at - order.begin());
  // The steps wrap around the list. For example, with n=4 and i=3, going forward gives j=0; with
  // i=0, going back gives j=3. The step k=n lands on hCtl itself when it is the only tab stop.
  for (size_t k = 1; k <= n; ++k) {
    size_t j = bPrevious ? (i + n - k) % n : (i + k) % n;
    if (stop[j]) return order[j];
  }
  return hCtl;
}

// Only direct children are searched. A group runs from the nearest WS_GROUP at or before hCtl up
// to the next WS_GROUP, which is not included. For example, with A(group) B C D(group) and hCtl=C,
// the group is A,B,C and "next" gives A. An hCtl that is not a child gives the first child, or
// null if there are none.
HWND WINAPI GetNextDlgGroupItem(HWND hDlg, HWND hCtl, BOOL bPrevious) {
  auto children = ChildrenOf(hDlg);
  auto it = std::find(children.begin(), children.end(), hCtl);
  if (it == children.end()) return children.empty() ? nullptr : children.front();
  auto start = it;
  while (start != children.begin() && !(GetWindowLongW(*start, GWL_STYLE) & WS_GROUP)) --start;
  auto end = it + 1;
  while (end != children.end() && !(GetWindowLongW(*end, GWL_STYLE) & WS_GROUP)) ++end;
  std::vector<HWND> group(start, end);
  auto self = std::find(group.begin(), group.end(), hCtl);
  size_t n = group.size();
  size_t i = static_cast<size_t>(self - group.begin());
  for (size_t k = 1; k < n; ++k) {
    size_t j = bPrevious ? (i + n - k) % n : (i + k) % n;
    if (Usable(group[j])) return group[j];
  }
  return hCtl;
}

// Accepts only messages for the dialog or its descendants. Every accepted message is dispatched or
// handled here and returns TRUE, so the caller must not dispatch it again.
BOOL WINAPI IsDialogMessageW(HWND hDlg, LPMSG lpMsg) {
  if (!lpMsg || !IsWindow(hDlg)) return FALSE;
  if (lpMsg->hwnd != hDlg && !IsChild(hDlg, lpMsg->hwnd)) return FALSE;
  if (lpMsg->message == WM_KEYDOWN) {
    HWND focus = GetFocus();
    UINT code = focus ? DialogCode(focus) : 0;
    // A control wanting all keys gets them without Tab, Enter or Escape handling.
    if (code & DLGC_WANTALLKEYS) {
      DispatchMessageW(lpMsg);
      return TRUE;
    }
    switch (lpMsg->wParam) {
      case VK_TAB: {
        // A control that wants Tab gets it through the dispatch at the end.
        if (code & DLGC_WANTTAB) break;
        HWND next = GetNextDlgTabItem(hDlg, focus, GetKeyState(VK_SHIFT) < 0);
        if (next) {
          SetFocus(next);
          if (DialogCode(next) & DLGC_HASSETSEL) SendMessageW(next, EM_SETSEL, 0, -1);
        }
        return TRUE;
      }
      case VK_RETURN: {
        // A focused push button is the one pressed; otherwise the default button.
        if (focus && (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) {
          Press(hDlg, GetDlgCtrlID(focus));
          return TRUE;
        }
        HWND def = DefaultButton(hDlg);
        // If no default button exists, IDOK is pressed.
        Press(hDlg, def ? GetDlgCtrlID(def) : IDOK);
        return TRUE;
      }
      case VK_ESCAPE:
        Press(hDlg, IDCANCEL);
        return TRUE;
    }
  }
  DispatchMessageW(lpMsg);
  return TRUE;
}

// Uses the same scaling as creation. A null rectangle is also reported as
// ERROR_INVALID_WINDOW_HANDLE.
BOOL WINAPI MapDialogRect(HWND hDlg, LPRECT lpRect) {
  auto w = Find(hDlg);
  DialogData* d = DataOf(w);
  if (!d || !lpRect) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  lpRect->left = MulDiv(lpRect->left, d->baseX, 4);
  lpRect->right = MulDiv(lpRect->right, d->baseX, 4);
  lpRect->top = MulDiv(lpRect->top, d->baseY, 8);
  lpRect->bottom = MulDiv(lpRect->bottom, d->baseY, 8);
  return TRUE;
}

// Fixed values, whatever font a dialog uses.
LONG WINAPI GetDialogBaseUnits() { return MAKELONG(8, 16); }

// Searches direct children only and returns the first matching id. The error code tells a missing
// control apart from an invalid dialog.
HWND WINAPI GetDlgItem(HWND hDlg, int nIDDlgItem) {
  for (HWND c : ChildrenOf(hDlg))
    if (auto w = Find(c); w && static_cast<int>(w->id) == nIDDlgItem) return c;
  SetLastError(IsWindow(hDlg) ? ERROR_CONTROL_ID_NOT_FOUND : ERROR_INVALID_WINDOW_HANDLE);
  return nullptr;
}

int WINAPI GetDlgCtrlID(HWND hWnd) {
  auto w = Find(hWnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // Top-level windows have no control id.
  return (w->style & WS_CHILD) ? static_cast<int>(w->id) : 0;
}

LRESULT WINAPI SendDlgItemMessageW(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam) {
  HWND item = GetDlgItem(hDlg, nIDDlgItem);
  return item ? SendMessageW(item, Msg, wParam, lParam) : 0;
}

BOOL WINAPI SetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPCWSTR lpString) {
  HWND item = GetDlgItem(hDlg, nIDDlgItem);
  return item ? SetWindowTextW(item, lpString) : FALSE;
}

UINT WINAPI GetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPWSTR lpString, int cchMax) {
  // The buffer is emptied first, so a missing control leaves an empty string.
  if (lpString && cchMax > 0) lpString[0] = 0;
  HWND item = GetDlgItem(hDlg, nIDDlgItem);
  return item ? static_cast<UINT>(GetWindowTextW(item, lpString, cchMax)) : 0;
}

BOOL WINAPI SetDlgItemInt(HWND hDlg, int nIDDlgItem, UINT uValue, BOOL bSigned) {
  // A signed value reinterprets the bits. For example, 0xFFFFFFFF is written as "-1".
  std::string text = bSigned ? std::to_string(static_cast<int>(uValue)) : std::to_string(uValue);
  return SetDlgItemTextW(hDlg, nIDDlgItem, winlayer::FromUtf8(text).c_str());
}

// Accepts optional spaces, an optional '-' only when signed, then digits and optional spaces.
// Anything else returns 0 with *lpTranslated FALSE.
UINT WINAPI GetDlgItemInt(HWND hDlg, int nIDDlgItem, BOOL* lpTranslated, BOOL bSigned) {
  if (lpTranslated) *lpTranslated = FALSE;
  WCHAR text[64];
  // Empty text from an existing control continues here and then fails the digit check.
  if (!GetDlgItemTextW(hDlg, nIDDlgItem, text, 64) && !GetDlgItem(hDlg, nIDDlgItem)) return 0;
  const WCHAR* p = text;
  while (*p == u' ') ++p;
  bool negative = false;
  if (bSigned && *p == u'-') {
    negative = true;
    ++p;
  }
  if (*p < u'0' || *p > u'9') return 0;
  unsigned long long value = 0;
  for (; *p >= u'0' && *p <= u'9'; ++p) {
    value = value * 10 + static_cast<unsigned>(*p - u'0');
    // The check runs after each digit, so long input stops before it can overflow. Signed input
    // allows up to 0x80000000 here.
    if (value > (bSigned ? 0x80000000ull : 0xFFFFFFFFull)) return 0;
  }
  while (*p == u' ') ++p;
  if (*p) return 0;
  // For example, "-2147483648" gives 0x80000000, while "2147483648" is rejected when signed.
  if (bSigned && !negative && value > 0x7FFFFFFF) return 0;
  if (lpTranslated) *lpTranslated = TRUE;
  return negative ? static_cast<UINT>(-static_cast<long long>(value)) : static_cast<UINT>(value);
}

// Returns TRUE whenever the control exists, whatever the button does with the message.
BOOL WINAPI CheckDlgButton(HWND hDlg, int nIDButton, UINT uCheck) {
  HWND item = GetDlgItem(hDlg, nIDButton);
  if (!item) return FALSE;
  SendMessageW(item, BM_SETCHECK, uCheck, 0);
  return TRUE;
}

UINT WINAPI IsDlgButtonChecked(HWND hDlg, int nIDButton) {
  HWND item = GetDlgItem(hDlg, nIDButton);
  return item ? static_cast<UINT>(SendMessageW(item, BM_GETCHECK, 0, 0)) : 0;
}

// Every id from first to last is visited, and missing ids are skipped. It returns FALSE if none
// were found, including when first is greater than last.
BOOL WINAPI CheckRadioButton(HWND hDlg, int nIDFirstButton, int nIDLastButton, int nIDCheckButton) {
  bool any = false;
  for (int id = nIDFirstButton; id <= nIDLastButton; ++id) {
    if (HWND item = GetDlgItem(hDlg, id)) {
      SendMessageW(item, BM_SETCHECK, id == nIDCheckButton ? BST_CHECKED : BST_UNCHECKED, 0);
      any = true;
    }
  }
  return any;
}

}  // extern "C"
