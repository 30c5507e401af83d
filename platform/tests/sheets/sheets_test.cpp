// Property sheets and the common property sheet UI, driven by scripts of the UI driver: pages
// made when first shown, the order of the PSN_* notifications, the Apply button, and the
// reasons a page creation callback hears.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <win/layer.h>
#include <win/uidriver.h>
#include <win/windows.h>

namespace {

using winlayer::ui::Script;

constexpr int kName = 1001;  // General: typing sends PSM_CHANGED
constexpr int kKeep = 1002;  // General: a click sends PSM_UNCHANGED

// What the pages of one sheet heard, and how they answer.
struct Book {
  std::vector<std::string> events;
  std::string refuseLeave;    // this page refuses PSN_KILLACTIVE
  int refuseCancel = 0;       // so many PSN_QUERYCANCEL are refused
  std::string invalidApply;   // this page answers PSN_APPLY with PSNRET_INVALID
  DWORD initSize = 0;     // of the page record the first page's WM_INITDIALOG carried
  LPARAM initParam = 0;
  RECT tab{}, ok{}, cancel{};  // where the sheet placed its tab and buttons, in screen terms
};

std::string TitleOf(HWND page) {
  WCHAR title[64] = {};
  GetWindowTextW(page, title, 64);
  return winlayer::ToUtf8(title);
}

INT_PTR CALLBACK PageProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* book = reinterpret_cast<Book*>(GetWindowLongPtrW(page, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG: {
      auto* psp = reinterpret_cast<const PROPSHEETPAGEW*>(lParam);
      book = reinterpret_cast<Book*>(psp->lParam);
      SetWindowLongPtrW(page, DWLP_USER, psp->lParam);
      if (!book->initSize) {
        book->initSize = psp->dwSize;
        book->initParam = psp->lParam;
      }
      book->events.push_back(TitleOf(page) + ":init");
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == kName && HIWORD(wParam) == EN_CHANGE) PropSheet_Changed(GetParent(page), page);
      if (LOWORD(wParam) == kKeep && HIWORD(wParam) == BN_CLICKED) PropSheet_UnChanged(GetParent(page), page);
      return TRUE;
    case WM_NOTIFY: {
      auto* n = reinterpret_cast<const PSHNOTIFY*>(lParam);
      std::string title = TitleOf(page);
      LRESULT answer = 0;
      switch (n->hdr.code) {
        case PSN_SETACTIVE:
          book->events.push_back(title + ":setactive");
          GetWindowRect(GetDlgItem(GetParent(page), IDD_PROPSHEET_TAB), &book->tab);
          GetWindowRect(GetDlgItem(GetParent(page), IDOK), &book->ok);
          GetWindowRect(GetDlgItem(GetParent(page), IDCANCEL), &book->cancel);
          break;
        case PSN_KILLACTIVE:
          book->events.push_back(title + ":killactive");
          answer = title == book->refuseLeave;
          break;
        case PSN_APPLY:
          book->events.push_back(title + (n->lParam ? ":apply ok" : ":apply now"));
          if (title == book->invalidApply) answer = PSNRET_INVALID;
          break;
        case PSN_QUERYCANCEL:
          book->events.push_back(title + ":querycancel");
          if (book->refuseCancel > 0) answer = book->refuseCancel-- > 0;
          break;
        case PSN_RESET: book->events.push_back(title + (n->lParam ? ":reset close" : ":reset")); break;
        default: return FALSE;
      }
      EXPECT_EQ(n->hdr.hwndFrom, GetParent(page));
      SetWindowLongPtrW(page, DWLP_MSGRESULT, answer);
      return TRUE;
    }
  }
  return FALSE;
}

PROPSHEETPAGEW Page(const char16_t* name, Book& book) {
  PROPSHEETPAGEW psp{};
  psp.dwSize = sizeof psp;
  psp.hInstance = GetModuleHandleW(nullptr);
  psp.pszTemplate = name;
  psp.pfnDlgProc = PageProc;
  psp.lParam = reinterpret_cast<LPARAM>(&book);
  return psp;
}

// The general page run by a procedure of the test's own, with a tab title when one is given.
PROPSHEETPAGEW GeneralPage(DLGPROC proc, LPARAM lParam, const std::u16string* title = nullptr) {
  PROPSHEETPAGEW psp{};
  psp.dwSize = sizeof psp;
  psp.dwFlags = title ? PSP_USETITLE : 0;
  psp.hInstance = GetModuleHandleW(nullptr);
  psp.pszTemplate = u"PAGE_GENERAL";
  psp.pszTitle = title ? title->c_str() : nullptr;
  psp.pfnDlgProc = proc;
  psp.lParam = lParam;
  return psp;
}

class SheetTest : public ::testing::Test {
 protected:
  void TearDown() override {
    winlayer::ui::Stop();
    winlayer::ui::TakeRecord();
  }

  INT_PTR Show(Book& book, DWORD flags = PSH_PROPTITLE) {
    PROPSHEETPAGEW pages[] = {Page(u"PAGE_GENERAL", book), Page(u"PAGE_OUTPUT", book), Page(u"PAGE_EXTRA", book)};
    PROPSHEETHEADERW header{};
    header.dwSize = sizeof header;
    header.dwFlags = PSH_PROPSHEETPAGE | flags;
    header.hInstance = GetModuleHandleW(nullptr);
    header.pszCaption = u"Printer";
    header.nPages = 3;
    header.ppsp = pages;
    return PropertySheetW(&header);
  }
};

using Events = std::vector<std::string>;

// OK and Apply reach only the pages the user opened; a page that was never shown is never made.
TEST_F(SheetTest, ApplyAndOkReachOnlyThePagesThatWereShown) {
  Book book;
  winlayer::ui::Run(Script()
                        .Expect(u"Printer Properties")
                        .Type(kName, u"abc")
                        .Choose(IDD_PROPSHEET_TAB, u"Output")
                        .Type(1101, u"x")
                        .Click(IDD_PROPSHEET_APPLY)
                        .Click(IDOK));
  EXPECT_EQ(Show(book), 1);
  auto record = winlayer::ui::TakeRecord();
  EXPECT_FALSE(record.failed);
  EXPECT_EQ(book.events, (Events{"General:init", "General:setactive", "General:killactive", "Output:init",
                                 "Output:setactive", "Output:killactive", "General:apply now", "Output:apply now",
                                 "Output:killactive", "General:apply ok", "Output:apply ok"}));
  // The page procedure's WM_INITDIALOG carries the sheet's copy of the page record.
  EXPECT_EQ(book.initSize, sizeof(PROPSHEETPAGEW));
  EXPECT_EQ(book.initParam, reinterpret_cast<LPARAM>(&book));
}

// The buttons are laid out under the tab while the sheet is still hidden, not left at its corner.
TEST_F(SheetTest, ButtonsSitUnderTheTabInARow) {
  for (DWORD flags : {DWORD{PSH_PROPTITLE}, DWORD{PSH_PROPTITLE | PSH_NOAPPLYNOW}}) {
    Book book;
    winlayer::ui::Run(Script().Expect(u"Printer Properties").Click(IDOK));
    EXPECT_EQ(Show(book, flags), 1);
    EXPECT_GE(book.ok.top, book.tab.bottom) << flags;
    EXPECT_EQ(book.ok.top, book.cancel.top) << flags;
    EXPECT_GT(book.cancel.left, book.ok.right) << flags;
    EXPECT_LE(book.cancel.right, book.tab.right + 20) << flags;
  }
}

// Apply is enabled by PSM_CHANGED and disabled by PSM_UNCHANGED and by an apply; a click on a
// disabled Apply cannot be done, so the script fails and the sheet is cancelled.
TEST_F(SheetTest, ApplyFollowsTheChangedState) {
  struct Case {
    const char* name;
    Script script;
    bool failed;
    size_t applies;
  };
  Case cases[] = {
      {"nothing changed", Script().Click(IDD_PROPSHEET_APPLY), true, 0},
      {"changed", Script().Type(kName, u"a").Click(IDD_PROPSHEET_APPLY).Click(IDOK), false, 2},
      {"applied once", Script().Type(kName, u"a").Click(IDD_PROPSHEET_APPLY).Click(IDD_PROPSHEET_APPLY), true, 1},
      {"changed back", Script().Type(kName, u"a").Click(kKeep).Click(IDD_PROPSHEET_APPLY), true, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Book book;
    winlayer::ui::Run(c.script);
    Show(book);
    EXPECT_EQ(winlayer::ui::TakeRecord().failed, c.failed);
    EXPECT_EQ(std::count_if(book.events.begin(), book.events.end(),
                            [](const std::string& e) { return e.find(":apply") != std::string::npos; }),
              static_cast<long>(c.applies));
  }
}

// Cancel asks the active page first (it may keep the sheet open), then every created page
// hears PSN_RESET; nothing was saved.
TEST_F(SheetTest, CancelAsksTheActivePageThenResetsEveryCreatedPage) {
  Book book;
  book.refuseCancel = 1;
  winlayer::ui::Run(Script().Choose(IDD_PROPSHEET_TAB, u"Output").Click(IDCANCEL).Click(IDCANCEL));
  EXPECT_EQ(Show(book), 0);
  EXPECT_FALSE(winlayer::ui::TakeRecord().failed);
  EXPECT_EQ(book.events, (Events{"General:init", "General:setactive", "General:killactive", "Output:init",
                                 "Output:setactive", "Output:querycancel", "Output:querycancel", "General:reset",
                                 "Output:reset"}));
}

// A page whose entries do not hold keeps the user: it refuses to be left and stops OK.
TEST_F(SheetTest, APageThatRefusesToBeLeftKeepsTheUserThere) {
  Book book;
  book.refuseLeave = "General";
  winlayer::ui::Run(Script().Choose(IDD_PROPSHEET_TAB, u"Output").Click(IDOK).Click(IDCANCEL));
  EXPECT_EQ(Show(book), 0);
  EXPECT_FALSE(winlayer::ui::TakeRecord().failed);
  EXPECT_EQ(book.events, (Events{"General:init", "General:setactive", "General:killactive", "General:killactive",
                                 "General:querycancel", "General:reset"}));
}

// A page that answers PSN_APPLY with PSNRET_INVALID is brought to the front and the sheet stays.
TEST_F(SheetTest, AnInvalidApplyBringsItsPageToTheFront) {
  Book book;
  book.invalidApply = "Output";
  winlayer::ui::Run(
      Script().Choose(IDD_PROPSHEET_TAB, u"Output").Choose(IDD_PROPSHEET_TAB, u"General").Click(IDOK).Click(IDCANCEL));
  EXPECT_EQ(Show(book), 0);
  EXPECT_FALSE(winlayer::ui::TakeRecord().failed);
  EXPECT_EQ(book.events, (Events{"General:init", "General:setactive", "General:killactive", "Output:init",
                                 "Output:setactive", "Output:killactive", "General:setactive", "General:killactive",
                                 "General:apply ok", "Output:apply ok", "Output:setactive", "Output:querycancel",
                                 "General:reset", "Output:reset"}));
}

// Pages put in and taken out while the sheet is open: the tabs follow, the page shown stays
// shown (or gives way to its neighbour when it is the one removed), a removed page is destroyed
// with its window and release callback, and only pages still in the sheet hear OK.
struct Changes {
  Book book;
  HPROPSHEETPAGE extra = nullptr;
  HPROPSHEETPAGE second = nullptr;
  std::vector<std::string> calls;  // the Extra page's callback reasons
};
Changes* g_changes = nullptr;

UINT CALLBACK ExtraCallback(HWND, UINT msg, PROPSHEETPAGEW*) {
  g_changes->calls.push_back(msg == PSPCB_ADDREF ? "addref" : msg == PSPCB_CREATE ? "create" : "release");
  return 1;
}

std::vector<std::string> Tabs(HWND sheet) {
  HWND tab = PropSheet_GetTabControl(sheet);
  std::vector<std::string> out;
  for (LRESULT i = 0, n = SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0); i < n; ++i) {
    WCHAR text[32] = {};
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = text;
    item.cchTextMax = 32;
    SendMessageW(tab, TCM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    out.push_back(winlayer::ToUtf8(text) + (SendMessageW(tab, TCM_GETCURSEL, 0, 0) == i ? "*" : ""));
  }
  return out;
}

int CALLBACK ChangePages(HWND sheet, UINT msg, LPARAM) {
  if (msg != PSCB_INITIALIZED) return 0;
  auto& c = *g_changes;
  HWND general = PropSheet_GetCurrentPageHwnd(sheet);
  EXPECT_TRUE(PropSheet_InsertPage(sheet, 0, c.extra));
  EXPECT_EQ(Tabs(sheet), (std::vector<std::string>{"Extra", "General*", "Output"}));
  EXPECT_EQ(PropSheet_GetCurrentPageHwnd(sheet), general);
  EXPECT_FALSE(PropSheet_InsertPage(sheet, 2, c.extra));  // already there
  EXPECT_FALSE(PropSheet_InsertPage(sheet, reinterpret_cast<WPARAM>(&c), c.second));  // no such page to follow
  // The page shown goes: the next one takes its place.
  PropSheet_RemovePage(sheet, 1, nullptr);
  EXPECT_FALSE(IsWindow(general));
  EXPECT_EQ(Tabs(sheet), (std::vector<std::string>{"Extra", "Output*"}));
  // The handle wins over the index; the last page shown gives way to the one before it.
  auto output = reinterpret_cast<HPROPSHEETPAGE>(SendMessageW(sheet, PSM_INDEXTOPAGE, 1, 0));
  PropSheet_RemovePage(sheet, 0, output);
  EXPECT_EQ(Tabs(sheet), (std::vector<std::string>{"Extra*"}));
  // After a page handle, and at an index past the end.
  EXPECT_TRUE(PropSheet_InsertPage(sheet, reinterpret_cast<WPARAM>(c.extra), c.second));
  PROPSHEETPAGEW general2 = Page(u"PAGE_GENERAL", c.book);
  EXPECT_TRUE(PropSheet_InsertPage(sheet, 40, CreatePropertySheetPageW(&general2)));
  EXPECT_EQ(Tabs(sheet), (std::vector<std::string>{"Extra*", "Output", "General"}));
  return 0;
}

TEST_F(SheetTest, PagesInsertedAndRemovedWhileOpen) {
  Changes c;
  g_changes = &c;
  PROPSHEETPAGEW pages[] = {Page(u"PAGE_GENERAL", c.book), Page(u"PAGE_OUTPUT", c.book)};
  PROPSHEETPAGEW extra = Page(u"PAGE_EXTRA", c.book);
  extra.dwFlags = PSP_USECALLBACK;
  extra.pfnCallback = ExtraCallback;
  c.extra = CreatePropertySheetPageW(&extra);
  PROPSHEETPAGEW second = Page(u"PAGE_OUTPUT", c.book);
  c.second = CreatePropertySheetPageW(&second);
  ASSERT_TRUE(c.extra && c.second);
  PROPSHEETHEADERW header{};
  header.dwSize = sizeof header;
  header.dwFlags = PSH_PROPSHEETPAGE | PSH_USECALLBACK;
  header.hInstance = GetModuleHandleW(nullptr);
  header.pszCaption = u"Printer";
  header.nPages = 2;
  header.ppsp = pages;
  header.pfnCallback = ChangePages;
  winlayer::ui::Run(Script().Choose(IDD_PROPSHEET_TAB, u"General").Click(IDOK));
  EXPECT_EQ(PropertySheetW(&header), 1);
  EXPECT_FALSE(winlayer::ui::TakeRecord().failed);
  EXPECT_EQ(c.book.events, (Events{"General:init", "General:setactive", "Output:init", "Output:setactive",
                                   "Extra:init", "Extra:setactive", "Extra:killactive", "General:init", "General:setactive",
                                   "General:killactive", "Extra:apply ok", "General:apply ok"}));
  // Extra was made when it came to the front and released once, with the sheet.
  EXPECT_EQ(c.calls, (std::vector<std::string>{"addref", "create", "release"}));
  EXPECT_FALSE(DestroyPropertySheetPage(c.second));  // the sheet destroyed it
  g_changes = nullptr;
}

// Tab and Shift+Tab walk into the shown page's controls and out to the sheet's own; a hidden
// page's controls are passed over.
std::vector<int>* g_focus = nullptr;

LRESULT CALLBACK FocusHook(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_SETFOCUS && wParam) g_focus->push_back(GetDlgCtrlID(reinterpret_cast<HWND>(wParam)));
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST_F(SheetTest, TabWalksThroughTheShownPage) {
  Book book;
  std::vector<int> focus;
  g_focus = &focus;
  HHOOK hook = SetWindowsHookExW(WH_CBT, FocusHook, nullptr, GetCurrentThreadId());
  ASSERT_NE(hook, nullptr);
  winlayer::ui::Run(Script()
                        .Tab()
                        .Tab()
                        .Tab()
                        .Tab()
                        .Tab(true)
                        .Tab(true)
                        .Tab(true)
                        .Choose(IDD_PROPSHEET_TAB, u"Output")
                        .Tab(true)
                        .Tab(true)
                        .Tab()
                        .Click(IDCANCEL));
  Show(book);
  UnhookWindowsHookEx(hook);
  g_focus = nullptr;
  EXPECT_FALSE(winlayer::ui::TakeRecord().failed);
  // The order is the page's controls, the tab control, then the sheet's buttons (Apply is
  // disabled, Help hidden), round. A page takes the focus to its first control when it is made.
  EXPECT_EQ(focus, (std::vector<int>{kName,                                            // General made
                                     kKeep, IDD_PROPSHEET_TAB, IDOK, IDCANCEL,         // four tabs
                                     IDOK, IDD_PROPSHEET_TAB, kKeep,                   // three back
                                     IDD_PROPSHEET_TAB,                                // the tab clicked
                                     1101,                                             // Output made
                                     IDCANCEL, IDOK,                                   // two back, round
                                     IDCANCEL}));                                      // one tab
}

// What the pages of a sheet with many tabs saw of its tab control, in screen terms.
struct Rows {
  int shown = 0;  // pages shown so far
  int rows = 0;
  RECT control{}, page{}, strip{};  // strip: what all the tabs cover
  std::vector<RECT> tabs;
  int selected = -1;
  bool tabHadFocus = false;  // when the click on a tab asked the first page to be left
};

INT_PTR CALLBACK RowsProc(HWND page, UINT msg, WPARAM, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    SetWindowLongPtrW(page, DWLP_USER, reinterpret_cast<const PROPSHEETPAGEW*>(lParam)->lParam);
    return TRUE;
  }
  if (msg != WM_NOTIFY) return FALSE;
  auto* seen = reinterpret_cast<Rows*>(GetWindowLongPtrW(page, DWLP_USER));
  HWND sheet = GetParent(page);
  HWND tab = GetDlgItem(sheet, IDD_PROPSHEET_TAB);
  if (reinterpret_cast<const NMHDR*>(lParam)->code == PSN_KILLACTIVE) {
    if (seen->shown == 1) seen->tabHadFocus = GetFocus() == tab;  // not OK's at the end
    SetWindowLongPtrW(page, DWLP_MSGRESULT, FALSE);
    return TRUE;
  }
  if (reinterpret_cast<const NMHDR*>(lParam)->code != PSN_SETACTIVE) return FALSE;
  seen->rows = static_cast<int>(SendMessageW(tab, TCM_GETROWCOUNT, 0, 0));
  seen->selected = static_cast<int>(SendMessageW(tab, TCM_GETCURSEL, 0, 0));
  GetWindowRect(tab, &seen->control);
  GetWindowRect(page, &seen->page);
  seen->tabs.clear();
  seen->strip = {};
  for (LRESULT i = 0, n = SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0); i < n; ++i) {
    RECT rc{};
    EXPECT_TRUE(SendMessageW(tab, TCM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&rc)));
    MapWindowPoints(tab, nullptr, reinterpret_cast<POINT*>(&rc), 2);
    seen->tabs.push_back(rc);
    if (i == 0) seen->strip = rc;
    seen->strip = {std::min(seen->strip.left, rc.left), std::min(seen->strip.top, rc.top),
                   std::max(seen->strip.right, rc.right), std::max(seen->strip.bottom, rc.bottom)};
  }
  // The first page shown clicks the last tab with the mouse; the page that brings ends the sheet.
  if (seen->shown++ == 0) {
    RECT last{};
    SendMessageW(tab, TCM_GETITEMRECT, static_cast<WPARAM>(seen->tabs.size() - 1), reinterpret_cast<LPARAM>(&last));
    PostMessageW(tab, WM_LBUTTONDOWN, MK_LBUTTON, static_cast<LPARAM>(MAKELONG((last.left + last.right) / 2, (last.top + last.bottom) / 2)));
  } else {
    PropSheet_PressButton(sheet, PSBTN_OK);
  }
  SetWindowLongPtrW(page, DWLP_MSGRESULT, 0);
  return TRUE;
}

// Tabs wider than the pages wrap onto rows inside the control, every one can be clicked, and the
// pages sit below all the rows.
TEST_F(SheetTest, ManyTabsWrapOntoRowsThatCanAllBeClicked) {
  Rows seen;
  std::vector<std::u16string> titles;
  for (int i = 1; i <= 13; ++i) titles.push_back(u"Settings page " + winlayer::FromUtf8(std::to_string(i)));
  std::vector<PROPSHEETPAGEW> pages;
  for (auto& title : titles) pages.push_back(GeneralPage(RowsProc, reinterpret_cast<LPARAM>(&seen), &title));
  PROPSHEETHEADERW header{};
  header.dwSize = sizeof header;
  header.dwFlags = PSH_PROPSHEETPAGE;
  header.pszCaption = u"Printer";
  header.nPages = static_cast<UINT>(pages.size());
  header.ppsp = pages.data();
  EXPECT_EQ(PropertySheetW(&header), 1);
  ASSERT_EQ(seen.shown, 2);
  EXPECT_EQ(seen.selected, 12);
  EXPECT_TRUE(seen.tabHadFocus);  // the click took the focus to the tab control
  EXPECT_GT(seen.rows, 1);
  ASSERT_EQ(seen.tabs.size(), 13u);
  for (const RECT& rc : seen.tabs) {
    EXPECT_GE(rc.left, seen.control.left);
    EXPECT_GE(rc.top, seen.control.top);
    EXPECT_LE(rc.right, seen.control.right);
    EXPECT_LE(rc.bottom, seen.control.bottom);
  }
  // The selected tab's row is the one next to the page.
  EXPECT_EQ(seen.tabs[12].bottom, seen.strip.bottom);
  EXPECT_GE(seen.page.top, seen.strip.bottom);
  EXPECT_EQ(seen.strip.bottom - seen.strip.top, seen.rows * (seen.tabs[0].bottom - seen.tabs[0].top));
}

// Pages added or removed while the sheet is open lay it out again: a page whose tab opens a new
// row moves the page area below every row, into the tab control's display area, and taking it
// out moves the page area back; the page shown stays shown throughout.
struct Regrow {
  bool insertFirst = false;  // PSM_INSERTPAGE at the front rather than PSM_ADDPAGE at the end
  int rowsBefore = 0, rowsGrown = 0, rowsAfter = 0;
  RECT before{}, grown{}, after{};  // the page shown, in screen terms
  RECT strip{};                     // what all the tabs cover with the new row
  RECT display{};                   // the tab control's display area then
  bool stayedShown = true;
};
constexpr UINT kRegrowNow = WM_APP + 1;

INT_PTR CALLBACK PlainPageProc(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG; }

bool ShownAsCurrent(HWND sheet, HWND page) {
  return PropSheet_GetCurrentPageHwnd(sheet) == page && (GetWindowLongW(page, GWL_STYLE) & WS_VISIBLE);
}

INT_PTR CALLBACK RegrowProc(HWND page, UINT msg, WPARAM, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    SetWindowLongPtrW(page, DWLP_USER, reinterpret_cast<const PROPSHEETPAGEW*>(lParam)->lParam);
    return TRUE;
  }
  auto* r = reinterpret_cast<Regrow*>(GetWindowLongPtrW(page, DWLP_USER));
  if (msg == WM_NOTIFY && reinterpret_cast<const NMHDR*>(lParam)->code == PSN_SETACTIVE) {
    // The page is not the current one until PSN_SETACTIVE returns.
    PostMessageW(page, kRegrowNow, 0, 0);
    SetWindowLongPtrW(page, DWLP_MSGRESULT, 0);
    return TRUE;
  }
  if (msg != kRegrowNow) return FALSE;
  HWND sheet = GetParent(page);
  HWND tab = PropSheet_GetTabControl(sheet);
  auto rows = [tab] { return static_cast<int>(SendMessageW(tab, TCM_GETROWCOUNT, 0, 0)); };
  r->rowsBefore = rows();
  GetWindowRect(page, &r->before);
  std::vector<HPROPSHEETPAGE> added;
  for (int i = 0; i < 30 && rows() == r->rowsBefore; ++i) {
    const std::u16string title = u"Added page " + winlayer::FromUtf8(std::to_string(i));
    const PROPSHEETPAGEW psp = GeneralPage(PlainPageProc, 0, &title);
    HPROPSHEETPAGE added1 = CreatePropertySheetPageW(&psp);
    EXPECT_TRUE(r->insertFirst ? PropSheet_InsertPage(sheet, 0, added1) : PropSheet_AddPage(sheet, added1));
    added.push_back(added1);
  }
  r->rowsGrown = rows();
  GetWindowRect(page, &r->grown);
  for (LRESULT i = 0, n = SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0); i < n; ++i) {
    RECT rc{};
    SendMessageW(tab, TCM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&rc));
    MapWindowPoints(tab, nullptr, reinterpret_cast<POINT*>(&rc), 2);
    if (i == 0) r->strip = rc;
    r->strip = {std::min(r->strip.left, rc.left), std::min(r->strip.top, rc.top), std::max(r->strip.right, rc.right),
                std::max(r->strip.bottom, rc.bottom)};
  }
  GetWindowRect(tab, &r->display);
  SendMessageW(tab, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&r->display));
  r->stayedShown = ShownAsCurrent(sheet, page);
  for (HPROPSHEETPAGE p : added) PropSheet_RemovePage(sheet, 0, p);
  r->rowsAfter = rows();
  GetWindowRect(page, &r->after);
  r->stayedShown = r->stayedShown && ShownAsCurrent(sheet, page);
  PropSheet_PressButton(sheet, PSBTN_OK);
  return TRUE;
}

TEST_F(SheetTest, PagesAddedOrRemovedWhileOpenMoveThePageAreaWithTheRows) {
  for (bool insertFirst : {false, true}) {
    SCOPED_TRACE(insertFirst ? "PSM_INSERTPAGE at the front" : "PSM_ADDPAGE");
    Regrow r;
    r.insertFirst = insertFirst;
    PROPSHEETPAGEW psp = GeneralPage(RegrowProc, reinterpret_cast<LPARAM>(&r));
    PROPSHEETHEADERW header{};
    header.dwSize = sizeof header;
    header.dwFlags = PSH_PROPSHEETPAGE;
    header.pszCaption = u"Printer";
    header.nPages = 1;
    header.ppsp = &psp;
    EXPECT_EQ(PropertySheetW(&header), 1);
    ASSERT_EQ(r.rowsBefore, 1);
    ASSERT_EQ(r.rowsGrown, 2);
    EXPECT_EQ(r.rowsAfter, 1);
    EXPECT_GE(r.grown.top, r.strip.bottom);
    EXPECT_GT(r.grown.top, r.before.top);
    EXPECT_GE(r.grown.left, r.display.left);
    EXPECT_GE(r.grown.top, r.display.top);
    EXPECT_LE(r.grown.right, r.display.right);
    EXPECT_LE(r.grown.bottom, r.display.bottom);
    EXPECT_EQ(r.after.top, r.before.top);
    EXPECT_EQ(r.after.left, r.before.left);
    EXPECT_EQ(r.after.bottom - r.after.top, r.before.bottom - r.before.top);
    EXPECT_TRUE(r.stayedShown);
  }
}

TEST_F(SheetTest, BadPagesAndSheetsAreRefused) {
  Book book;
  static const WORD damaged[] = {2, 0xFFFF, 0, 0};  // an extended template of an unknown version
  struct Case {
    const char* name;
    PROPSHEETPAGEW psp;
    DWORD error;
  };
  PROPSHEETPAGEW small = Page(u"PAGE_GENERAL", book);
  small.dwSize = PROPSHEETPAGEW_V1_SIZE - 1;
  PROPSHEETPAGEW missing = Page(u"NO_SUCH_PAGE", book);
  PROPSHEETPAGEW broken = Page(u"", book);
  broken.dwFlags = PSP_DLGINDIRECT;
  broken.pResource = reinterpret_cast<LPCDLGTEMPLATEW>(damaged);
  Case cases[] = {{"record too small", small, ERROR_INVALID_PARAMETER},
                  {"no such template", missing, ERROR_RESOURCE_NAME_NOT_FOUND},
                  {"damaged template", broken, ERROR_INVALID_DATA}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetLastError(0xdeadbeef);
    EXPECT_EQ(CreatePropertySheetPageW(&c.psp), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(DestroyPropertySheetPage(reinterpret_cast<HPROPSHEETPAGE>(&book)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  SetLastError(0xdeadbeef);
  EXPECT_EQ(Show(book, PSH_WIZARD), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));
  EXPECT_TRUE(book.events.empty());
}

// ---- the common property sheet UI ----

struct Ui {
  Book book;
  std::vector<std::string> reasons;
  HPROPSHEETPAGE output = nullptr;
  bool childFails = false;
};

std::string ReasonName(WORD reason) {
  switch (reason) {
    case PROPSHEETUI_REASON_INIT: return "init";
    case PROPSHEETUI_REASON_GET_INFO_HEADER: return "header";
    case PROPSHEETUI_REASON_DESTROY: return "destroy";
    case PROPSHEETUI_REASON_SET_RESULT: return "result";
  }
  return "other";
}

// The child: one page, and the result OK from its DESTROY when a page was applied, as a
// driver reports it.
LONG CALLBACK ChildUi(PPROPSHEETUI_INFO info, LPARAM lParam) {
  auto* ui = reinterpret_cast<Ui*>(info->lParamInit);
  ui->reasons.push_back("child " + ReasonName(info->Reason));
  switch (info->Reason) {
    case PROPSHEETUI_REASON_INIT: {
      if (ui->childFails) return -1;
      PROPSHEETPAGEW psp = Page(u"PAGE_EXTRA", ui->book);
      return info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_PROPSHEETPAGEW, reinterpret_cast<LPARAM>(&psp), 0)
                 ? 1
                 : -1;
    }
    case PROPSHEETUI_REASON_SET_RESULT:
      info->Result = static_cast<ULONG_PTR>(reinterpret_cast<PSETRESULT_INFO>(lParam)->Result);
      return 1;
    case PROPSHEETUI_REASON_DESTROY: {
      bool applied = std::find(ui->book.events.begin(), ui->book.events.end(), "General:apply ok") != ui->book.events.end();
      if (applied) info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_SET_RESULT, 0, CPSUI_OK);
      return 1;
    }
  }
  return 1;
}

// The root: General by record, Output by handle, then the child's callback.
LONG CALLBACK RootUi(PPROPSHEETUI_INFO info, LPARAM lParam) {
  auto* ui = reinterpret_cast<Ui*>(info->lParamInit);
  ui->reasons.push_back("root " + ReasonName(info->Reason));
  switch (info->Reason) {
    case PROPSHEETUI_REASON_INIT: {
      PROPSHEETPAGEW general = Page(u"PAGE_GENERAL", ui->book);
      PROPSHEETPAGEW output = Page(u"PAGE_OUTPUT", ui->book);
      ui->output = CreatePropertySheetPageW(&output);
      if (!info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_PROPSHEETPAGEW, reinterpret_cast<LPARAM>(&general), 0) ||
          !info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_HPROPSHEETPAGE, reinterpret_cast<LPARAM>(ui->output), 0))
        return -1;
      bool child = info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_PFNPROPSHEETUIW,
                                         reinterpret_cast<LPARAM>(ChildUi), reinterpret_cast<LPARAM>(ui)) != 0;
      ui->reasons.push_back(std::string("pages ") +
                            std::to_string(info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_GET_PAGECOUNT, 0, 0)) +
                            (child ? " with child" : " without child"));
      return 1;
    }
    case PROPSHEETUI_REASON_GET_INFO_HEADER: {
      auto* header = reinterpret_cast<PPROPSHEETUI_INFO_HEADER>(lParam);
      EXPECT_EQ(header->Flags, PSUIHDRF_PROPTITLE);
      header->Flags = PSUIHDRF_NOAPPLYNOW | PSUIHDRF_PROPTITLE;
      header->pTitle = const_cast<LPWSTR>(u"Printer");
      return 1;
    }
    case PROPSHEETUI_REASON_SET_RESULT:
      info->Result = static_cast<ULONG_PTR>(reinterpret_cast<PSETRESULT_INFO>(lParam)->Result);
      return 1;
  }
  return 1;
}

TEST_F(SheetTest, CommonSheetOfThreePagesAppliesOnlyWhatWasSeen) {
  Ui ui;
  // No Apply button: the header asked for none.
  winlayer::ui::Run(Script()
                        .Expect(u"Printer Properties")
                        .Choose(IDD_PROPSHEET_TAB, u"Output")
                        .Click(IDOK));
  DWORD result = 0xdeadbeef;
  EXPECT_EQ(CommonPropertySheetUIW(nullptr, RootUi, reinterpret_cast<LPARAM>(&ui), &result), CPSUI_OK);
  EXPECT_FALSE(winlayer::ui::TakeRecord().failed);
  EXPECT_EQ(result, static_cast<DWORD>(CPSUI_OK));
  EXPECT_EQ(ui.book.events, (Events{"General:init", "General:setactive", "General:killactive", "Output:init",
                                    "Output:setactive", "Output:killactive", "General:apply ok", "Output:apply ok"}));
  // The child is destroyed first; its result climbs to the root.
  EXPECT_EQ(ui.reasons, (Events{"root init", "child init", "pages 3 with child", "root header", "child destroy",
                                "child result", "root result", "root destroy"}));
}

TEST_F(SheetTest, CommonSheetCancelAsksThenResets) {
  Ui ui;
  winlayer::ui::Run(Script().Choose(IDD_PROPSHEET_TAB, u"Extra").Click(IDCANCEL));
  DWORD result = 0xdeadbeef;
  EXPECT_EQ(CommonPropertySheetUIW(nullptr, RootUi, reinterpret_cast<LPARAM>(&ui), &result), CPSUI_OK);
  EXPECT_FALSE(winlayer::ui::TakeRecord().failed);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(ui.book.events, (Events{"General:init", "General:setactive", "General:killactive", "Extra:init",
                                    "Extra:setactive", "Extra:querycancel", "General:reset", "Extra:reset"}));
  EXPECT_EQ(ui.reasons, (Events{"root init", "child init", "pages 3 with child", "root header", "child destroy",
                                "root destroy"}));
}

// A child whose INIT fails is gone with its pages; the sheet shows the rest.
TEST_F(SheetTest, CommonSheetDropsAFailedChild) {
  Ui ui;
  ui.childFails = true;
  winlayer::ui::Run(Script().Choose(IDD_PROPSHEET_TAB, u"Extra"));
  DWORD result = 0xdeadbeef;
  EXPECT_EQ(CommonPropertySheetUIW(nullptr, RootUi, reinterpret_cast<LPARAM>(&ui), &result), CPSUI_OK);
  auto record = winlayer::ui::TakeRecord();
  EXPECT_TRUE(record.failed);  // there is no Extra tab to choose
  EXPECT_EQ(ui.reasons, (Events{"root init", "child init", "pages 2 without child", "root header", "root destroy"}));
}

TEST_F(SheetTest, CommonSheetWithoutPagesShowsNothing) {
  struct Case {
    const char* name;
    PFNPROPSHEETUI pfn;
    LONG result;
  };
  Case cases[] = {
      {"init fails", [](PPROPSHEETUI_INFO, LPARAM) -> LONG { return -1; }, CPSUI_CANCEL},
      {"no pages", [](PPROPSHEETUI_INFO, LPARAM) -> LONG { return 1; }, CPSUI_CANCEL},
      {"no callback", nullptr, ERR_CPSUI_GETLASTERROR},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    winlayer::ui::Run(Script());
    EXPECT_EQ(CommonPropertySheetUIW(nullptr, c.pfn, 0, nullptr), c.result);
    auto record = winlayer::ui::TakeRecord();
    EXPECT_TRUE(record.lines.empty());
  }
}

}  // namespace
