// Property sheets: a modal frame with a tab control (12320), OK, Cancel, Apply (12321) and Help,
// whose pages are child dialogs made from their templates the first time they are shown. The
// notifications follow Windows: leaving a page asks it with PSN_KILLACTIVE (TRUE keeps it),
// the page shown hears PSN_SETACTIVE; OK and Apply ask the active page with PSN_KILLACTIVE and
// then send PSN_APPLY to every page that was created (never to one the user did not see);
// Cancel asks the active page with PSN_QUERYCANCEL (TRUE keeps the sheet) and then sends
// PSN_RESET to every created page. Apply is enabled by PSM_CHANGED and disabled again when
// every changed page sent PSM_UNCHANGED, or after a successful apply.
#include <win/prsht.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <win/commctrl.h>
#include <win/layer.h>
#include <win/module.h>

#include "user/internal.h"
#include "user/template.h"

struct _PSP {
  // The caller's record as given (its dwSize bytes, with any data of its own after the
  // fields), zero-filled up to our own record size; page procedures get its address.
  std::vector<BYTE> record;
  std::span<const BYTE> dialogTemplate;
  std::u16string name;   // as the UI record names the template
  std::u16string title;  // the tab's text
  SIZE size{};           // client size of the page in pixels
  HWND hwnd = nullptr;   // the page's dialog, once shown

  PROPSHEETPAGEW& psp() { return *reinterpret_cast<PROPSHEETPAGEW*>(record.data()); }
};

namespace winlayer::user {
namespace {

// A record larger than this is no page record (Windows copies whatever the size says).
constexpr DWORD kMaxPageRecord = 1u << 20;

// The style a page template loses and gains when it becomes a page of a sheet.
constexpr DWORD kPageStyleRemove = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_MODALFRAME |
                                   WS_DISABLED | WS_VISIBLE | DS_CENTER | DS_CENTERMOUSE | DS_SYSMODAL;
constexpr DWORD kPageStyleAdd = WS_CHILD | DS_CONTROL | DS_3DLOOK;

// Layout of the frame, in pixels.
constexpr int kMargin = 7;
constexpr int kTabPad = 4;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kButtonGap = 6;

// PSM_INSERTPAGE's wParam below this is an index, from it up a page handle.
constexpr WPARAM kMaxUShort = 0xFFFF;

std::mutex& PagesLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::set<HPROPSHEETPAGE>& LivePages() {
  static auto* pages = new std::set<HPROPSHEETPAGE>;
  return *pages;
}
bool IsLivePage(HPROPSHEETPAGE page) {
  std::lock_guard lock(PagesLock());
  return page && LivePages().count(page) != 0;
}

std::u16string ResourceText(HINSTANCE instance, LPCWSTR text) {
  if (!text) return {};
  if (!IS_INTRESOURCE(text)) return text;
  WCHAR buffer[512] = {};
  LoadStringW(instance, static_cast<UINT>(reinterpret_cast<ULONG_PTR>(text)), buffer, 512);
  return buffer;
}

struct Sheet {
  std::vector<HPROPSHEETPAGE> pages;
  int current = -1;
  HWND hwnd = nullptr;
  HWND tab = nullptr;
  std::set<HWND> changed;
  bool saved = false;   // an apply went through
  INT_PTR restart = 0;  // ID_PSRESTARTWINDOWS or ID_PSREBOOTSYSTEM, asked for by a page
  DWORD flags = 0;
  std::u16string caption;
  int startPage = 0;
  const PROPSHEETHEADERW* header = nullptr;
  RECT pageRect{};
};

void ReleasePage(HPROPSHEETPAGE page);

Sheet* SheetOf(HWND hwnd) { return reinterpret_cast<Sheet*>(GetWindowLongPtrW(hwnd, DWLP_USER)); }

LRESULT NotifyPage(Sheet& s, HPROPSHEETPAGE page, UINT code, LPARAM lParam) {
  if (!page->hwnd || !IsWindow(page->hwnd)) return 0;
  PSHNOTIFY n{};
  n.hdr.hwndFrom = s.hwnd;
  n.hdr.idFrom = 0;
  n.hdr.code = code;
  n.lParam = lParam;
  SetWindowLongPtrW(page->hwnd, DWLP_MSGRESULT, 0);
  return SendMessageW(page->hwnd, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
}

bool EnsureCreated(Sheet& s, HPROPSHEETPAGE page) {
  if (page->hwnd && IsWindow(page->hwnd)) return true;
  PROPSHEETPAGEW& psp = page->psp();
  if ((psp.dwFlags & PSP_USECALLBACK) && psp.pfnCallback && !psp.pfnCallback(nullptr, PSPCB_CREATE, &psp))
    return false;
  // The page procedure hears WM_INITDIALOG with the page's record in lParam.
  HWND hwnd = CreateDialogFrom(psp.hInstance, page->dialogTemplate, s.hwnd, psp.pfnDlgProc,
                               reinterpret_cast<LPARAM>(&psp), page->name, kPageStyleRemove, kPageStyleAdd);
  if (!hwnd) return false;
  page->hwnd = hwnd;
  SetWindowPos(hwnd, HWND_TOP, s.pageRect.left, s.pageRect.top, s.pageRect.right - s.pageRect.left,
               s.pageRect.bottom - s.pageRect.top, SWP_NOACTIVATE);
  return true;
}

int IndexOfWindow(const Sheet& s, HWND hwnd) {
  for (size_t i = 0; i < s.pages.size(); ++i)
    if (hwnd && s.pages[i]->hwnd == hwnd) return static_cast<int>(i);
  return -1;
}

void SyncApply(Sheet& s) {
  if (HWND apply = GetDlgItem(s.hwnd, IDD_PROPSHEET_APPLY)) EnableWindow(apply, !s.changed.empty());
}

// Shows page `index`; with `leave`, the active page may refuse to be left.
bool Activate(Sheet& s, int index, bool leave) {
  if (index < 0 || index >= static_cast<int>(s.pages.size())) return false;
  if (index == s.current) return true;
  if (leave && s.current >= 0 && NotifyPage(s, s.pages[static_cast<size_t>(s.current)], PSN_KILLACTIVE, 0))
    return false;
  HPROPSHEETPAGE page = s.pages[static_cast<size_t>(index)];
  if (!EnsureCreated(s, page)) return false;
  NotifyPage(s, page, PSN_SETACTIVE, 0);
  if (s.current >= 0) {
    HWND old = s.pages[static_cast<size_t>(s.current)]->hwnd;
    if (old && IsWindow(old)) ShowWindow(old, SW_HIDE);
  }
  s.current = index;
  if (IsWindow(page->hwnd)) ShowWindow(page->hwnd, SW_SHOW);
  SendMessageW(s.tab, TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
  if (HWND help = GetDlgItem(s.hwnd, IDHELP))
    EnableWindow(help, (page->psp().dwFlags & PSP_HASHELP) != 0);
  return true;
}

// OK (`ok`) or Apply: true when every created page took its changes.
bool ApplyAll(Sheet& s, bool ok) {
  if (s.current >= 0 && NotifyPage(s, s.pages[static_cast<size_t>(s.current)], PSN_KILLACTIVE, 0)) return false;
  for (size_t i = 0; i < s.pages.size(); ++i) {
    HPROPSHEETPAGE page = s.pages[i];
    if (!page->hwnd || !IsWindow(page->hwnd)) continue;
    LRESULT r = NotifyPage(s, page, PSN_APPLY, ok ? TRUE : FALSE);
    if (r == PSNRET_INVALID) {
      Activate(s, static_cast<int>(i), false);
      return false;
    }
    if (r == PSNRET_INVALID_NOCHANGEPAGE) return false;
  }
  s.saved = true;
  s.changed.clear();
  SyncApply(s);
  return true;
}

INT_PTR Outcome(const Sheet& s) { return s.restart ? s.restart : (s.saved ? 1 : 0); }

void Cancel(Sheet& s, bool closeBox) {
  if (s.current >= 0 && NotifyPage(s, s.pages[static_cast<size_t>(s.current)], PSN_QUERYCANCEL, 0)) return;
  for (HPROPSHEETPAGE page : s.pages)
    if (page->hwnd && IsWindow(page->hwnd)) NotifyPage(s, page, PSN_RESET, closeBox ? TRUE : FALSE);
  EndDialog(s.hwnd, Outcome(s));
}

void SetTitle(Sheet& s, DWORD style, std::u16string text) {
  if (style & PSH_PROPTITLE) text += u" Properties";
  SetWindowTextW(s.hwnd, text.c_str());
}

HWND MakeButton(HWND sheet, int id, const char16_t* text, DWORD style) {
  HWND b = CreateWindowExW(0, u"Button", text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, 0, 0, kButtonWidth,
                           kButtonHeight, sheet, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr, nullptr);
  if (b) SendMessageW(b, WM_SETFONT, 0, FALSE);
  return b;
}

// Sizes the tab control to the largest page and places the pages in its display area as
// TCM_ADJUSTRECT gives it, then the buttons under it and the frame around them. The sheet is
// centred when first laid out; later layouts (pages added or removed while it is open) keep
// its place.
void Layout(Sheet& s, bool centre) {
  int w = 0, h = 0;
  for (HPROPSHEETPAGE page : s.pages) {
    w = std::max<int>(w, page->size.cx);
    h = std::max<int>(h, page->size.cy);
  }
  // The width comes first: tabs that do not fit it wrap onto more rows, which push the display
  // area down and the control's bottom with it.
  RECT tab{0, 0, w + 2 * kTabPad, h + 2 * kTabPad};
  SendMessageW(s.tab, TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&tab));
  MoveWindow(s.tab, kMargin, kMargin, tab.right - tab.left, tab.bottom - tab.top, FALSE);
  tab = {0, 0, w + 2 * kTabPad, h + 2 * kTabPad};
  SendMessageW(s.tab, TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&tab));
  OffsetRect(&tab, kMargin - tab.left, kMargin - tab.top);
  MoveWindow(s.tab, tab.left, tab.top, tab.right - tab.left, tab.bottom - tab.top, FALSE);
  RECT display = tab;
  SendMessageW(s.tab, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&display));
  s.pageRect = {display.left + kTabPad, display.top + kTabPad, display.left + kTabPad + w, display.top + kTabPad + h};
  for (HPROPSHEETPAGE page : s.pages)
    if (page->hwnd && IsWindow(page->hwnd))
      MoveWindow(page->hwnd, s.pageRect.left, s.pageRect.top, w, h, TRUE);
  std::vector<HWND> buttons;
  // The sheet itself is still hidden here, so a button's own style says whether it is shown.
  for (int id : {IDOK, IDCANCEL, IDD_PROPSHEET_APPLY, IDHELP})
    if (HWND b = GetDlgItem(s.hwnd, id); b && (GetWindowLongW(b, GWL_STYLE) & WS_VISIBLE)) buttons.push_back(b);
  int row = static_cast<int>(buttons.size()) * (kButtonWidth + kButtonGap) - kButtonGap;
  int clientW = std::max<int>(tab.right + kMargin, row + 2 * kMargin);
  int y = tab.bottom + kMargin;
  int x = clientW - kMargin - row;
  for (HWND b : buttons) {
    MoveWindow(b, x, y, kButtonWidth, kButtonHeight, FALSE);
    x += kButtonWidth + kButtonGap;
  }
  RECT frame{0, 0, clientW, y + kButtonHeight + kMargin};
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongW(s.hwnd, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongW(s.hwnd, GWL_EXSTYLE)));
  int fw = frame.right - frame.left, fh = frame.bottom - frame.top;
  SetWindowPos(s.hwnd, nullptr, (GetSystemMetrics(SM_CXSCREEN) - fw) / 2, (GetSystemMetrics(SM_CYSCREEN) - fh) / 2,
               fw, fh, SWP_NOZORDER | SWP_NOACTIVATE | (centre ? 0 : SWP_NOMOVE));
}

void InitSheet(HWND hwnd, Sheet& s) {
  s.hwnd = hwnd;
  SetWindowLongPtrW(hwnd, DWLP_USER, reinterpret_cast<LONG_PTR>(&s));
  SetTitle(s, s.flags, s.caption);
  s.tab = CreateWindowExW(0, WC_TABCONTROLW, u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPSIBLINGS | TCS_MULTILINE, 0, 0, 10, 10,
                          hwnd, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(IDD_PROPSHEET_TAB)), nullptr, nullptr);
  SendMessageW(s.tab, WM_SETFONT, 0, FALSE);
  for (size_t i = 0; i < s.pages.size(); ++i) {
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = s.pages[i]->title.data();
    SendMessageW(s.tab, TCM_INSERTITEMW, i, reinterpret_cast<LPARAM>(&item));
  }
  MakeButton(hwnd, IDOK, u"OK", BS_DEFPUSHBUTTON);
  MakeButton(hwnd, IDCANCEL, u"Cancel", BS_PUSHBUTTON);
  HWND apply = MakeButton(hwnd, IDD_PROPSHEET_APPLY, u"&Apply", BS_PUSHBUTTON | WS_DISABLED);
  if (s.flags & PSH_NOAPPLYNOW) ShowWindow(apply, SW_HIDE);
  bool help = (s.flags & PSH_HASHELP) != 0;
  for (HPROPSHEETPAGE page : s.pages) help = help || (page->psp().dwFlags & PSP_HASHELP);
  HWND helpButton = MakeButton(hwnd, IDHELP, u"Help", BS_PUSHBUTTON);
  if (!help) ShowWindow(helpButton, SW_HIDE);
  SendMessageW(hwnd, DM_SETDEFID, IDOK, 0);
  Layout(s, true);
}

// Puts a page into the list at `at` with its tab; the page shown stays shown. False for a page
// that is not a live page handle or is in the sheet already.
bool InsertPage(Sheet& s, size_t at, HPROPSHEETPAGE page) {
  if (!IsLivePage(page) || std::find(s.pages.begin(), s.pages.end(), page) != s.pages.end()) return false;
  s.pages.insert(s.pages.begin() + static_cast<std::ptrdiff_t>(at), page);
  TCITEMW item{};
  item.mask = TCIF_TEXT;
  item.pszText = page->title.data();
  SendMessageW(s.tab, TCM_INSERTITEMW, at, reinterpret_cast<LPARAM>(&item));
  if (s.current >= static_cast<int>(at)) ++s.current;
  if (s.current >= 0) SendMessageW(s.tab, TCM_SETCURSEL, static_cast<WPARAM>(s.current), 0);
  Layout(s, false);
  return true;
}

// Takes a page out of the sheet and destroys it (its window and the page itself, with its
// release callback). The page shown gives way to the next one, or the one before when it was
// the last; a removed page is not asked whether it may be left.
void RemovePage(Sheet& s, int index) {
  HPROPSHEETPAGE page = s.pages[static_cast<size_t>(index)];
  if (index == s.current) {
    int count = static_cast<int>(s.pages.size());
    bool shown = false;
    for (int i = index + 1; i < count && !shown; ++i) shown = Activate(s, i, false);
    for (int i = index - 1; i >= 0 && !shown; --i) shown = Activate(s, i, false);
    if (!shown) {
      if (page->hwnd && IsWindow(page->hwnd)) ShowWindow(page->hwnd, SW_HIDE);
      s.current = -1;
    }
  }
  s.pages.erase(s.pages.begin() + index);
  SendMessageW(s.tab, TCM_DELETEITEM, static_cast<WPARAM>(index), 0);
  if (s.current > index) --s.current;
  if (s.current >= 0) SendMessageW(s.tab, TCM_SETCURSEL, static_cast<WPARAM>(s.current), 0);
  if (page->hwnd) s.changed.erase(page->hwnd);
  SyncApply(s);
  if (IsLivePage(page)) ReleasePage(page);
  Layout(s, false);
}

INT_PTR Answer(HWND hwnd, LRESULT value) {
  SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, value);
  return TRUE;
}

int PageIndex(const Sheet& s, WPARAM index, LPARAM page) {
  if (page) {
    for (size_t i = 0; i < s.pages.size(); ++i)
      if (s.pages[i] == reinterpret_cast<HPROPSHEETPAGE>(page)) return static_cast<int>(i);
    return -1;
  }
  return index < s.pages.size() ? static_cast<int>(index) : -1;
}

INT_PTR CALLBACK SheetProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    InitSheet(hwnd, *reinterpret_cast<Sheet*>(lParam));
    return FALSE;
  }
  Sheet* s = SheetOf(hwnd);
  if (!s) return FALSE;
  switch (msg) {
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          if (ApplyAll(*s, true)) EndDialog(hwnd, Outcome(*s));
          return TRUE;
        case IDCANCEL:
          Cancel(*s, false);
          return TRUE;
        case IDD_PROPSHEET_APPLY:
          ApplyAll(*s, false);
          return TRUE;
        case IDHELP:
          if (s->current >= 0) NotifyPage(*s, s->pages[static_cast<size_t>(s->current)], PSN_HELP, 0);
          return TRUE;
      }
      return FALSE;
    case WM_CLOSE:
      Cancel(*s, true);
      return TRUE;
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lParam);
      if (!header || header->hwndFrom != s->tab) return FALSE;
      if (header->code == TCN_SELCHANGING) {
        bool refused = s->current >= 0 && NotifyPage(*s, s->pages[static_cast<size_t>(s->current)], PSN_KILLACTIVE, 0);
        return Answer(hwnd, refused ? TRUE : FALSE);
      }
      if (header->code == TCN_SELCHANGE) {
        int chosen = static_cast<int>(SendMessageW(s->tab, TCM_GETCURSEL, 0, 0));
        // A page that cannot be made leaves the tab where it was.
        if (!Activate(*s, chosen, false)) SendMessageW(s->tab, TCM_SETCURSEL, static_cast<WPARAM>(s->current), 0);
        return TRUE;
      }
      return FALSE;
    }
    case PSM_CHANGED:
    case PSM_UNCHANGED: {
      HWND page = reinterpret_cast<HWND>(wParam);
      if (!page || GetParent(page) != hwnd) return Answer(hwnd, 0);
      if (msg == PSM_CHANGED) s->changed.insert(page);
      else s->changed.erase(page);
      SyncApply(*s);
      return Answer(hwnd, 0);
    }
    case PSM_SETCURSEL:
      return Answer(hwnd, Activate(*s, PageIndex(*s, wParam, lParam), true) ? TRUE : FALSE);
    case PSM_ADDPAGE:
      return Answer(hwnd, InsertPage(*s, s->pages.size(), reinterpret_cast<HPROPSHEETPAGE>(lParam)) ? TRUE : FALSE);
    case PSM_INSERTPAGE: {
      // Below MAXUSHORT wParam is the new page's place (NULL: first); above it, the page to
      // insert after.
      size_t at = wParam;
      if (wParam >= kMaxUShort) {
        int after = PageIndex(*s, 0, static_cast<LPARAM>(wParam));
        if (after < 0) return Answer(hwnd, FALSE);
        at = static_cast<size_t>(after) + 1;
      }
      return Answer(hwnd, InsertPage(*s, std::min(at, s->pages.size()), reinterpret_cast<HPROPSHEETPAGE>(lParam)) ? TRUE : FALSE);
    }
    case PSM_REMOVEPAGE: {
      // The handle, when given, names the page; otherwise the index does.
      int index = lParam ? PageIndex(*s, 0, lParam) : PageIndex(*s, wParam, 0);
      if (index >= 0) RemovePage(*s, index);
      return Answer(hwnd, 0);
    }
    case PSM_APPLY:
      return Answer(hwnd, ApplyAll(*s, false) ? TRUE : FALSE);
    case PSM_RESTARTWINDOWS:
      s->restart = std::max<INT_PTR>(s->restart, ID_PSRESTARTWINDOWS);
      return Answer(hwnd, 0);
    case PSM_REBOOTSYSTEM:
      s->restart = ID_PSREBOOTSYSTEM;
      return Answer(hwnd, 0);
    case PSM_CANCELTOCLOSE:
      EnableWindow(GetDlgItem(hwnd, IDCANCEL), FALSE);
      SetDlgItemTextW(hwnd, IDOK, u"Close");
      return Answer(hwnd, 0);
    case PSM_QUERYSIBLINGS:
      for (HPROPSHEETPAGE page : s->pages) {
        if (!page->hwnd || !IsWindow(page->hwnd)) continue;
        if (LRESULT r = SendMessageW(page->hwnd, PSM_QUERYSIBLINGS, wParam, lParam)) return Answer(hwnd, r);
      }
      return Answer(hwnd, 0);
    case PSM_PRESSBUTTON: {
      int id = 0;
      switch (static_cast<int>(wParam)) {
        case PSBTN_OK: id = IDOK; break;
        case PSBTN_CANCEL: id = IDCANCEL; break;
        case PSBTN_APPLYNOW: id = IDD_PROPSHEET_APPLY; break;
        case PSBTN_HELP: id = IDHELP; break;
      }
      HWND button = id ? GetDlgItem(hwnd, id) : nullptr;
      if (button && IsWindowEnabled(button))
        SendMessageW(hwnd, WM_COMMAND, MAKELONG(static_cast<WORD>(id), BN_CLICKED), reinterpret_cast<LPARAM>(button));
      return Answer(hwnd, 0);
    }
    case PSM_GETTABCONTROL:
      return Answer(hwnd, reinterpret_cast<LRESULT>(s->tab));
    case PSM_GETCURRENTPAGEHWND:
      return Answer(hwnd, s->current >= 0 ? reinterpret_cast<LRESULT>(s->pages[static_cast<size_t>(s->current)]->hwnd) : 0);
    case PSM_SETTITLEW:
      SetTitle(*s, static_cast<DWORD>(wParam), ResourceText(s->header->hInstance, reinterpret_cast<LPCWSTR>(lParam)));
      return Answer(hwnd, 0);
    case PSM_HWNDTOINDEX:
      return Answer(hwnd, IndexOfWindow(*s, reinterpret_cast<HWND>(wParam)));
    case PSM_INDEXTOHWND:
      return Answer(hwnd, wParam < s->pages.size() ? reinterpret_cast<LRESULT>(s->pages[wParam]->hwnd) : 0);
    case PSM_PAGETOINDEX:
      return Answer(hwnd, PageIndex(*s, 0, lParam));
    case PSM_INDEXTOPAGE:
      return Answer(hwnd, wParam < s->pages.size() ? reinterpret_cast<LRESULT>(s->pages[wParam]) : 0);
  }
  return FALSE;
}

// The frame's procedure: the first page is made and shown as soon as the frame stands.
INT_PTR CALLBACK FrameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg != WM_INITDIALOG) return SheetProc(hwnd, msg, wParam, lParam);
  Sheet* s = reinterpret_cast<Sheet*>(lParam);
  SheetProc(hwnd, msg, wParam, lParam);
  if (!Activate(*s, s->startPage, false))
    for (int i = 0; i < static_cast<int>(s->pages.size()) && s->current < 0; ++i) Activate(*s, i, false);
  if (s->current < 0) {
    EndDialog(hwnd, -1);  // no page could be made
    return FALSE;
  }
  if ((s->flags & PSH_USECALLBACK) && s->header->pfnCallback) s->header->pfnCallback(hwnd, PSCB_INITIALIZED, 0);
  return FALSE;
}

// The frame's template: an empty captioned dialog in the shell font; InitSheet adds the rest.
std::vector<WORD> FrameTemplate() {
  std::vector<WORD> t(sizeof(DLGTEMPLATE) / 2, 0);
  DLGTEMPLATE head{};
  head.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_3DLOOK;
  head.dwExtendedStyle = WS_EX_CONTROLPARENT | WS_EX_DLGMODALFRAME;
  std::memcpy(t.data(), &head, sizeof head);
  t.push_back(0);  // no menu
  t.push_back(0);  // the dialog class
  t.push_back(0);  // no title yet
  t.push_back(8);  // points
  for (char16_t c : std::u16string_view(u"MS Shell Dlg")) t.push_back(c);
  t.push_back(0);
  return t;
}

void ReleasePage(HPROPSHEETPAGE page) {
  {
    std::lock_guard lock(PagesLock());
    LivePages().erase(page);
  }
  if (page->hwnd && IsWindow(page->hwnd)) DestroyWindow(page->hwnd);
  PROPSHEETPAGEW& psp = page->psp();
  if ((psp.dwFlags & PSP_USECALLBACK) && psp.pfnCallback) psp.pfnCallback(nullptr, PSPCB_RELEASE, &psp);
  if ((psp.dwFlags & PSP_USEREFPARENT) && psp.pcRefParent && *psp.pcRefParent) --*psp.pcRefParent;
  delete page;
}

}  // namespace

bool IsPropertySheetPage(_PSP* page) { return IsLivePage(page); }

}  // namespace winlayer::user

using namespace winlayer::user;

extern "C" {

HPROPSHEETPAGE WINAPI CreatePropertySheetPageW(LPCPROPSHEETPAGEW psp) {
  try {
    if (!psp || psp->dwSize < PROPSHEETPAGEW_V1_SIZE || psp->dwSize > kMaxPageRecord) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    auto page = std::make_unique<_PSP>();
    page->record.assign(std::max<size_t>(psp->dwSize, sizeof(PROPSHEETPAGEW)), 0);
    std::memcpy(page->record.data(), psp, psp->dwSize);
    PROPSHEETPAGEW& copy = page->psp();
    if (copy.dwFlags & PSP_DLGINDIRECT) {
      if (!copy.pResource) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
      }
      // The caller's template has no stated size: read as far as it says, as Windows does.
      page->dialogTemplate = {reinterpret_cast<const BYTE*>(copy.pResource), 0x7FFFFFFF};
      page->name = u"(indirect)";
    } else {
      HRSRC info = FindResourceW(copy.hInstance, copy.pszTemplate, RT_DIALOG);
      auto* data = info ? static_cast<const BYTE*>(LockResource(LoadResource(copy.hInstance, info))) : nullptr;
      if (!data) return nullptr;
      page->dialogTemplate = {data, SizeofResource(copy.hInstance, info)};
      page->name = IS_INTRESOURCE(copy.pszTemplate)
                       ? u"#" + winlayer::FromUtf8(std::to_string(reinterpret_cast<ULONG_PTR>(copy.pszTemplate)))
                       : std::u16string(copy.pszTemplate);
    }
    std::string why;
    auto parsed = ParseDialogTemplate(page->dialogTemplate, why);
    if (!parsed) {
      SetLastError(ERROR_INVALID_DATA);
      return nullptr;
    }
    page->size = TemplatePixelSize(*parsed);
    page->title = (copy.dwFlags & PSP_USETITLE) ? ResourceText(copy.hInstance, copy.pszTitle) : parsed->title;
    if ((copy.dwFlags & PSP_USEREFPARENT) && copy.pcRefParent) ++*copy.pcRefParent;
    if ((copy.dwFlags & PSP_USECALLBACK) && copy.pfnCallback) copy.pfnCallback(nullptr, PSPCB_ADDREF, &copy);
    HPROPSHEETPAGE handle = page.release();
    std::lock_guard lock(PagesLock());
    LivePages().insert(handle);
    return handle;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

BOOL WINAPI DestroyPropertySheetPage(HPROPSHEETPAGE hPage) {
  if (!IsLivePage(hPage)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  ReleasePage(hPage);
  return TRUE;
}

INT_PTR WINAPI PropertySheetW(LPCPROPSHEETHEADERW header) {
  if (!header || header->dwSize < PROPSHEETHEADERW_V1_SIZE || header->nPages == 0 ||
      (header->dwFlags & PSH_PROPSHEETPAGE ? !header->ppsp : !header->phpage)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  if (header->dwFlags & (PSH_MODELESS | PSH_WIZARD)) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return -1;
  }
  Sheet sheet;
  // The sheet owns its pages from here on, also those the caller made.
  auto releaseAll = [&sheet] {
    for (HPROPSHEETPAGE page : sheet.pages)
      if (IsLivePage(page)) ReleasePage(page);
    sheet.pages.clear();
  };
  try {
    if (header->dwFlags & PSH_PROPSHEETPAGE) {
      auto* at = reinterpret_cast<const BYTE*>(header->ppsp);
      for (UINT i = 0; i < header->nPages; ++i) {
        auto* psp = reinterpret_cast<LPCPROPSHEETPAGEW>(at);
        HPROPSHEETPAGE page = CreatePropertySheetPageW(psp);
        if (!page) {
          DWORD error = GetLastError();
          releaseAll();
          SetLastError(error);
          return -1;
        }
        sheet.pages.push_back(page);
        at += psp->dwSize;  // records follow one another at their own sizes
      }
    } else {
      for (UINT i = 0; i < header->nPages; ++i) {
        HPROPSHEETPAGE page = header->phpage[i];
        if (IsLivePage(page) && std::find(sheet.pages.begin(), sheet.pages.end(), page) == sheet.pages.end())
          sheet.pages.push_back(page);
      }
      if (sheet.pages.size() != header->nPages) {
        releaseAll();
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
      }
    }
    sheet.header = header;
    sheet.flags = header->dwFlags;
    sheet.caption = ResourceText(header->hInstance, header->pszCaption);
    sheet.startPage = 0;
    if (header->dwFlags & PSH_USEPSTARTPAGE) {
      std::u16string wanted = ResourceText(header->hInstance, header->pStartPage);
      for (size_t i = 0; i < sheet.pages.size(); ++i)
        if (sheet.pages[i]->title == wanted) sheet.startPage = static_cast<int>(i);
    } else if (header->nStartPage < sheet.pages.size()) {
      sheet.startPage = static_cast<int>(header->nStartPage);
    }
    std::vector<WORD> frame = FrameTemplate();
    if ((header->dwFlags & PSH_USECALLBACK) && header->pfnCallback)
      header->pfnCallback(nullptr, PSCB_PRECREATE, reinterpret_cast<LPARAM>(frame.data()));
    INT_PTR result = RunModalDialog(header->hInstance,
                                    std::span<const BYTE>(reinterpret_cast<const BYTE*>(frame.data()), frame.size() * 2),
                                    header->hwndParent, FrameProc, reinterpret_cast<LPARAM>(&sheet),
                                    u"(property sheet)");
    releaseAll();
    return result;
  } catch (...) {
    releaseAll();
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return -1;
  }
}

}  // extern "C"
