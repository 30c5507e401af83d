// Tooltips (their messages, a tip shown on hover and on TTM_POPUP, each in the record), window
// subclass chains, the list view's finding, scrolling and columns, and the UI driver's list,
// scroll-bar and path steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <win/uidriver.h>
#include <win/windows.h>

namespace {

using winlayer::ui::Script;

constexpr DWORD kSentinel = 0xdeadbeef;

// Looks for a whole, exact line.
bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Creates a tooltip owned by owner with one tool. TTF_IDISHWND makes uId the tool's window handle,
// and TTF_SUBCLASS lets the tooltip watch that window's mouse messages itself. Returns null if
// creation or adding fails, and destroys the tooltip in the second case.
HWND MakeTip(HWND owner, HWND tool, DWORD style, const char16_t* text) {
  HWND tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | style, CW_USEDEFAULT, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr, nullptr, nullptr);
  if (!tip) return nullptr;
  TOOLINFOW ti{};
  ti.cbSize = sizeof ti;
  ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  ti.hwnd = owner;
  ti.uId = reinterpret_cast<UINT_PTR>(tool);
  ti.lpszText = const_cast<LPWSTR>(text);
  if (!SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti))) {
    DestroyWindow(tip);
    return nullptr;
  }
  return tip;
}

// Holds what TipsProc saw, for the test to check after the dialog ends. alwaysTip is read at
// WM_INITDIALOG to pick the tooltip's style.
struct TipsSeen {
  bool alwaysTip = true;
  int scrolled = 0;
  int ended = 0;
  std::vector<int> listCodes;
  std::u16string panelText;
  HWND tip = nullptr;
};

INT_PTR CALLBACK TipsProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  // DWLP_USER holds the TipsSeen pointer from WM_INITDIALOG on; until then it reads null.
  auto* seen = reinterpret_cast<TipsSeen*>(GetWindowLongPtrW(dlg, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG: {
      SetWindowLongPtrW(dlg, DWLP_USER, lParam);
      seen = reinterpret_cast<TipsSeen*>(lParam);
      seen->tip = MakeTip(dlg, GetDlgItem(dlg, 100), seen->alwaysTip ? TTS_ALWAYSTIP | TTS_BALLOON : TTS_BALLOON,
                          u"Type a name here");
      SendMessageW(seen->tip, TTM_SETTITLEW, TTI_INFO, reinterpret_cast<LPARAM>(u"Name"));
      SendMessageW(seen->tip, TTM_SETMAXTIPWIDTH, 0, 300);
      SendMessageW(seen->tip, TTM_SETDELAYTIME, TTDT_INITIAL, 40);
      HWND list = GetDlgItem(dlg, 120);
      SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES, LVS_EX_CHECKBOXES);
      LVCOLUMNW col{};
      col.mask = LVCF_TEXT | LVCF_WIDTH;
      col.cx = 80;
      col.pszText = const_cast<LPWSTR>(u"Printer");
      SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&col));
      for (const char16_t* t : {u"Alpha", u"Beta", u"Gamma", u"Delta"}) {
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        // Index 99 is past the end, so each item is appended, giving Alpha 0, Beta 1, Gamma 2 and
        // Delta 3.
        item.iItem = 99;
        item.pszText = const_cast<LPWSTR>(t);
        SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
      }
      // The panel: a dialog inside the static, with an edit of the same id as the outer one.
      EXPECT_NE(CreateDialogParamW(nullptr, u"PANEL", GetDlgItem(dlg, 140), nullptr, 0), nullptr);
      return TRUE;
    }
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lParam);
      // Only list 120's codes are kept, in the order they arrive.
      if (header->idFrom == 120) seen->listCodes.push_back(static_cast<int>(header->code));
      return FALSE;
    }
    case WM_VSCROLL:
      // Counts line-down and end-scroll requests from scroll bar 130; Scroll(130, 3) should give 3
      // and 1.
      if (reinterpret_cast<HWND>(lParam) == GetDlgItem(dlg, 130) && LOWORD(wParam) == SB_LINEDOWN) ++seen->scrolled;
      if (reinterpret_cast<HWND>(lParam) == GetDlgItem(dlg, 130) && LOWORD(wParam) == SB_ENDSCROLL) ++seen->ended;
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        // The panel is the first child of static 140; its edit 100 is read here, before the dialog
        // ends.
        HWND panel = GetWindow(GetDlgItem(dlg, 140), GW_CHILD);
        WCHAR text[64] = {};
        GetDlgItemTextW(panel, 100, text, 64);
        seen->panelText = text;
        EndDialog(dlg, LOWORD(wParam));
      }
      return TRUE;
  }
  return FALSE;
}

TEST(Tooltips, MessagesKeepWhatTheyAreGiven) {
  HWND owner = CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  HWND tool = CreateWindowExW(0, u"Button", u"?", WS_CHILD | WS_VISIBLE, 0, 0, 20, 20, owner, nullptr, nullptr, nullptr);
  const std::u16string longText(120, u'x');
  // 120 characters, more than the tool record gives back.
  HWND tip = MakeTip(owner, tool, TTS_ALWAYSTIP, longText.c_str());
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 1);

  // A title: none refused, a long one cut to 99 characters.
  EXPECT_EQ(SendMessageW(tip, TTM_SETTITLEW, TTI_INFO, 0), FALSE);
  const std::u16string longTitle(150, u't');
  EXPECT_EQ(SendMessageW(tip, TTM_SETTITLEW, TTI_INFO, reinterpret_cast<LPARAM>(longTitle.c_str())), TRUE);

  // The maximum width answers the old one; -1 until set.
  EXPECT_EQ(SendMessageW(tip, TTM_SETMAXTIPWIDTH, 0, 300), -1);
  EXPECT_EQ(SendMessageW(tip, TTM_GETMAXTIPWIDTH, 0, 0), 300);

  // Delays, each alone and all from one automatic value; a negative one is the default.
  struct {
    WPARAM which;
    int ms;
    LRESULT initial, autopop, reshow;
  } const delays[] = {
      {TTDT_INITIAL, 400, 400, 5000, 100},  {TTDT_AUTOPOP, 30000, 400, 30000, 100},
      {TTDT_RESHOW, 50, 400, 30000, 50},    {TTDT_AUTOMATIC, 200, 200, 2000, 40},
      {TTDT_AUTOMATIC, -1, 500, 5000, 100},
  };
  for (const auto& d : delays) {
    // The delay goes in the low word, where -1 becomes 0xFFFF; the last row expects that to
    // restore 500, 5000 and 100.
    SendMessageW(tip, TTM_SETDELAYTIME, d.which, MAKELONG(static_cast<WORD>(d.ms), 0));
    EXPECT_EQ(SendMessageW(tip, TTM_GETDELAYTIME, TTDT_INITIAL, 0), d.initial) << d.which << " " << d.ms;
    EXPECT_EQ(SendMessageW(tip, TTM_GETDELAYTIME, TTDT_AUTOPOP, 0), d.autopop) << d.which << " " << d.ms;
    EXPECT_EQ(SendMessageW(tip, TTM_GETDELAYTIME, TTDT_RESHOW, 0), d.reshow) << d.which << " " << d.ms;
  }

  // The tool's record back: flags, and at most 79 characters of text with a terminator.
  TOOLINFOW ti{};
  ti.cbSize = sizeof ti;
  ti.hwnd = owner;
  ti.uId = reinterpret_cast<UINT_PTR>(tool);
  WCHAR buffer[200];
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  ti.lpszText = buffer;
  ASSERT_EQ(SendMessageW(tip, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&ti)), TRUE);
  EXPECT_EQ(ti.uFlags, TTF_IDISHWND | TTF_SUBCLASS);
  // The 120 characters come back as kTooltipTextBuffer - 1 and a terminator; the '#' just past it
  // shows nothing more was written.
  EXPECT_EQ(std::u16string(buffer), std::u16string(kTooltipTextBuffer - 1, u'x'));
  EXPECT_EQ(buffer[kTooltipTextBuffer], u'#');
  ti.uId = 12345;
  // Tools are found by hwnd and uId, and 12345 matches none.
  EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&ti)), FALSE);
  ti.uId = reinterpret_cast<UINT_PTR>(tool);
  ti.lpszText = const_cast<LPWSTR>(u"new text");
  SendMessageW(tip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
  ti.lpszText = buffer;
  ASSERT_EQ(SendMessageW(tip, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&ti)), TRUE);
  EXPECT_EQ(std::u16string(buffer), u"new text");

  // A record too small for the first form, and a window tool that does not exist, are refused.
  TOOLINFOW bad = ti;
  // A cbSize of 8 is too small to hold the record.
  bad.cbSize = 8;
  EXPECT_EQ(SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&bad)), FALSE);
  bad.cbSize = sizeof bad;
  bad.uFlags = TTF_IDISHWND;
  // With TTF_IDISHWND, uId must be a window, and 0x7777 is none; the count stays 1.
  bad.uId = 0x7777;
  EXPECT_EQ(SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&bad)), FALSE);
  EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 1);
  SendMessageW(tip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
  EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 0);
  DestroyWindow(tip);
  DestroyWindow(owner);
}

TEST(Tooltips, ABalloonShowsOnHoverAndOnPopupAndTheRecordListsIt) {
  TipsSeen seen;
  // Queued before the dialog, the script runs inside its modal loop: it hovers over control 100,
  // then clicks OK.
  winlayer::ui::Run(Script().Hover(100).Click(IDOK));
  ASSERT_EQ(DialogBoxParamW(nullptr, u"TIPS", nullptr, TipsProc, reinterpret_cast<LPARAM>(&seen)), IDOK);
  auto lines = winlayer::ui::TakeRecord().lines;
  // A record line gives the kind, the tool's control, the title and the text.
  EXPECT_TRUE(Has(lines, "balloon 100 \"Name\" \"Type a name here\"")) << ::testing::PrintToString(lines);

  // TTM_POPUP shows the tooltip's one tool at once, as a click on a help icon does.
  HWND dlg = CreateDialogParamW(nullptr, u"TIPS", nullptr, TipsProc, reinterpret_cast<LPARAM>(&seen));
  ASSERT_NE(dlg, nullptr);
  ShowWindow(dlg, SW_SHOW);
  // Drops the lines so far, so the next record holds only the popup.
  winlayer::ui::TakeRecord();
  SendMessageW(seen.tip, TTM_POPUP, 0, 0);
  EXPECT_TRUE(IsWindowVisible(seen.tip));
  EXPECT_EQ(winlayer::ui::TakeRecord().lines, std::vector<std::string>{"balloon 100 \"Name\" \"Type a name here\""});
  SendMessageW(seen.tip, TTM_POP, 0, 0);
  EXPECT_FALSE(IsWindowVisible(seen.tip));
  // A deactivated tooltip shows nothing.
  SendMessageW(seen.tip, TTM_ACTIVATE, FALSE, 0);
  SendMessageW(seen.tip, TTM_POPUP, 0, 0);
  EXPECT_FALSE(IsWindowVisible(seen.tip));
  DestroyWindow(dlg);

  // Without TTS_ALWAYSTIP a tip waits for its window to be the active one.
  TipsSeen inactive;
  inactive.alwaysTip = false;
  dlg = CreateDialogParamW(nullptr, u"TIPS", nullptr, TipsProc, reinterpret_cast<LPARAM>(&inactive));
  ASSERT_NE(dlg, nullptr);
  // SW_SHOWNA shows the dialog without activating it, so another window can be active when the
  // popup is tried.
  ShowWindow(dlg, SW_SHOWNA);
  HWND other = CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  SetActiveWindow(other);
  SendMessageW(inactive.tip, TTM_POPUP, 0, 0);
  EXPECT_FALSE(IsWindowVisible(inactive.tip));
  SetActiveWindow(dlg);
  SendMessageW(inactive.tip, TTM_POPUP, 0, 0);
  EXPECT_TRUE(IsWindowVisible(inactive.tip));
  DestroyWindow(other);
  DestroyWindow(dlg);
  // Stops the driver and empties the record, so later tests start clear.
  winlayer::ui::Stop();
  winlayer::ui::TakeRecord();
}

// ---- subclass chains ----

std::vector<std::string> g_calls;

// The class's own procedure, last in the chain: it records "own" and answers WM_USER with 7.
LRESULT CALLBACK Own(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_USER) g_calls.push_back("own");
  return msg == WM_USER ? 7 : DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Records its id and data. Id 3 answers 99 and never calls DefSubclassProc, so nothing below it
// runs.
LRESULT CALLBACK Layer(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR data) {
  if (msg == WM_USER) g_calls.push_back("layer " + std::to_string(id) + " " + std::to_string(data));
  if (msg == WM_USER && id == 3) return 99;  // answers without passing the message on
  return DefSubclassProc(hwnd, msg, wParam, lParam);
}

TEST(Subclass, TheNewestRunsFirstAndPassesDownToTheWindowsOwnProcedure) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = Own;
  wc.lpszClassName = u"SubclassTest";
  ASSERT_NE(RegisterClassExW(&wc), 0);
  HWND hwnd = CreateWindowExW(0, u"SubclassTest", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);
  ASSERT_TRUE(SetWindowSubclass(hwnd, Layer, 1, 10));
  ASSERT_TRUE(SetWindowSubclass(hwnd, Layer, 2, 20));
  // Setting id 1 again replaces its data with 11 but keeps its place, so the order below stays 2,
  // then 1.
  ASSERT_TRUE(SetWindowSubclass(hwnd, Layer, 1, 11));  // the same one again takes the new data
  g_calls.clear();
  EXPECT_EQ(SendMessageW(hwnd, WM_USER, 0, 0), 7);
  // The parentheses keep the braced list's commas from splitting the macro's arguments.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"layer 2 20", "layer 1 11", "own"}));
  DWORD_PTR data = kSentinel;
  EXPECT_TRUE(GetWindowSubclass(hwnd, Layer, 2, &data));
  EXPECT_EQ(data, 20u);
  // A failed lookup also sets data to 0, overwriting the 20.
  EXPECT_FALSE(GetWindowSubclass(hwnd, Layer, 9, &data));
  EXPECT_EQ(data, 0u);

  ASSERT_TRUE(SetWindowSubclass(hwnd, Layer, 3, 30));
  g_calls.clear();
  // Id 3, the newest, runs first and ends the chain.
  EXPECT_EQ(SendMessageW(hwnd, WM_USER, 0, 0), 99);
  EXPECT_EQ(g_calls, std::vector<std::string>{"layer 3 30"});

  EXPECT_TRUE(RemoveWindowSubclass(hwnd, Layer, 3));
  // A second removal of the same id finds nothing.
  EXPECT_FALSE(RemoveWindowSubclass(hwnd, Layer, 3));
  EXPECT_TRUE(RemoveWindowSubclass(hwnd, Layer, 2));
  EXPECT_TRUE(RemoveWindowSubclass(hwnd, Layer, 1));
  // The last one gone, the window has its own procedure back.
  EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_WNDPROC)), &Own);
  // A null procedure is refused.
  EXPECT_FALSE(SetWindowSubclass(hwnd, nullptr, 1, 0));
  ASSERT_TRUE(SetWindowSubclass(hwnd, Layer, 4, 40));
  DestroyWindow(hwnd);  // the chain goes with its window
  // Destroying the window removed its chain, so nothing is found.
  EXPECT_FALSE(GetWindowSubclass(hwnd, Layer, 4, &data));
  UnregisterClassW(u"SubclassTest", nullptr);
}

// ---- list views ----

TEST(ListViews, FindScrollAndColumns) {
  // The TIPS dialog, made modeless; its WM_INITDIALOG fills list 120.
  TipsSeen seen;
  HWND dlg = CreateDialogParamW(nullptr, u"TIPS", nullptr, TipsProc, reinterpret_cast<LPARAM>(&seen));
  ASSERT_NE(dlg, nullptr);
  HWND list = GetDlgItem(dlg, 120);
  LVITEMW item{};
  item.mask = LVIF_PARAM;
  item.iItem = 2;
  item.lParam = 0x55;
  // Gives Gamma the data 0x55 for the LVFI_PARAM rows.
  SendMessageW(list, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
  struct {
    const char* what;
    UINT flags;
    const char16_t* text;
    LPARAM param;
    int start;
    LRESULT found;
  } const finds[] = {
      {"whole text, any case", LVFI_STRING, u"beta", 0, -1, 1},
      {"after the start only", LVFI_STRING, u"Alpha", 0, 0, -1},
      {"around with wrap", LVFI_STRING | LVFI_WRAP, u"Alpha", 0, 0, 0},
      {"a beginning", LVFI_PARTIAL | LVFI_STRING, u"Ga", 0, -1, 2},
      {"a beginning is not the whole", LVFI_STRING, u"Ga", 0, -1, -1},
      {"by data", LVFI_PARAM, nullptr, 0x55, -1, 2},
      {"no such data", LVFI_PARAM, nullptr, 0x56, -1, -1},
  };
  // A start of -1 searches from the first item. A start of 0 searches from item 1 on, so Alpha at
  // 0 is found only with LVFI_WRAP. "beta" finds Beta, so case is ignored; LVFI_PARTIAL matches a
  // beginning.
  for (const auto& f : finds) {
    // Fields in order: flags, psz, lParam, pt and vkDirection.
    LVFINDINFOW find{f.flags, f.text, f.param, {}, 0};
    EXPECT_EQ(SendMessageW(list, LVM_FINDITEMW, static_cast<WPARAM>(f.start), reinterpret_cast<LPARAM>(&find)), f.found)
        << f.what;
  }
  // A null find record gives -1.
  EXPECT_EQ(SendMessageW(list, LVM_FINDITEMW, static_cast<WPARAM>(-1), 0), -1);

  // The list shows fewer rows than it has: making the last visible scrolls it.
  const LRESULT page = SendMessageW(list, LVM_GETCOUNTPERPAGE, 0, 0);
  ASSERT_GE(page, 1);
  ASSERT_LT(page, 4);
  EXPECT_EQ(SendMessageW(list, LVM_GETTOPINDEX, 0, 0), 0);
  EXPECT_TRUE(SendMessageW(list, LVM_ENSUREVISIBLE, 3, FALSE));
  // With a page of 2, bringing item 3 into view puts the top at 4 - 2 = 2, showing items 2 and 3.
  EXPECT_EQ(SendMessageW(list, LVM_GETTOPINDEX, 0, 0), 4 - page);
  EXPECT_TRUE(SendMessageW(list, LVM_ENSUREVISIBLE, 0, FALSE));
  EXPECT_EQ(SendMessageW(list, LVM_GETTOPINDEX, 0, 0), 0);
  // Index 4 is past the last of the four items.
  EXPECT_FALSE(SendMessageW(list, LVM_ENSUREVISIBLE, 4, FALSE));

  // Columns keep their fields; a text is read back into a buffer of its size.
  LVCOLUMNW col{};
  WCHAR text[4];
  col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
  col.pszText = text;
  // A limit of 4 returns "Printer" as "Pri" and a terminator.
  col.cchTextMax = 4;
  ASSERT_TRUE(SendMessageW(list, LVM_GETCOLUMNW, 0, reinterpret_cast<LPARAM>(&col)));
  EXPECT_EQ(std::u16string(text), u"Pri");
  EXPECT_EQ(col.cx, 80);
  EXPECT_EQ(col.fmt, LVCFMT_LEFT);
  // Only column 0 exists.
  EXPECT_FALSE(SendMessageW(list, LVM_GETCOLUMNW, 1, reinterpret_cast<LPARAM>(&col)));
  EXPECT_TRUE(SendMessageW(list, LVM_SETCOLUMNWIDTH, 0, MAKELONG(120, 0)));
  EXPECT_EQ(SendMessageW(list, LVM_GETCOLUMNWIDTH, 0, 0), 120);
  DestroyWindow(dlg);
}

TEST(ListViews, DriverTicksActivatesScrollsAndReachesAPanelByPath) {
  TipsSeen seen;
  // Inside({140}) applies to the step before it, so Type reaches edit 100 inside the panel, as the
  // "step type 140/100" line shows. Tick(..., false) unticks.
  winlayer::ui::Run(Script()
                        .Tick(120, u"Gamma")
                        .Activate(120, u"Beta")
                        .Column(120, u"Printer")
                        .Scroll(130, 3)
                        .Type(100, u"panel")
                        .Inside({140})
                        .Tick(120, u"Gamma", false)
                        .Click(IDOK));
  ASSERT_EQ(DialogBoxParamW(nullptr, u"TIPS", nullptr, TipsProc, reinterpret_cast<LPARAM>(&seen)), IDOK);
  auto record = winlayer::ui::TakeRecord();
  EXPECT_FALSE(record.failed);
  // The text reached the panel's edit, not the outer edit of the same id.
  EXPECT_EQ(seen.panelText, u"panel");
  EXPECT_EQ(seen.scrolled, 3);
  // Three SB_LINEDOWN, then a single SB_ENDSCROLL.
  EXPECT_EQ(seen.ended, 1);
  // Each tick or untick gives changing, changed and click. Activating first selects Beta with the
  // same three, then sends a double-click and an activate. The column step gives a column click.
  const std::vector<int> want = {
      static_cast<int>(LVN_ITEMCHANGING), static_cast<int>(LVN_ITEMCHANGED), static_cast<int>(NM_CLICK),  // tick
      static_cast<int>(LVN_ITEMCHANGING), static_cast<int>(LVN_ITEMCHANGED), static_cast<int>(NM_CLICK),  // select
      static_cast<int>(NM_DBLCLK), static_cast<int>(LVN_ITEMACTIVATE),                                   // activate
      static_cast<int>(LVN_COLUMNCLICK),
      static_cast<int>(LVN_ITEMCHANGING), static_cast<int>(LVN_ITEMCHANGED), static_cast<int>(NM_CLICK),  // untick
  };
  EXPECT_EQ(seen.listCodes, want);
  for (const char* line : {"step tick 120 \"Gamma\"", "notify 120 NM_CLICK", "step activate 120 \"Beta\"",
                           "notify 120 NM_DBLCLK", "notify 120 LVN_ITEMACTIVATE", "step column 120 \"Printer\"",
                           "notify 120 LVN_COLUMNCLICK", "step scroll 130 3", "step type 140/100 \"panel\""})
    EXPECT_TRUE(Has(record.lines, line)) << line;

  // Steps the list view cannot do fail the script.
  winlayer::ui::Run(Script().Tick(120, u"Omega"));
  EXPECT_EQ(DialogBoxParamW(nullptr, u"TIPS", nullptr, TipsProc, reinterpret_cast<LPARAM>(&seen)), IDCANCEL);
  EXPECT_TRUE(winlayer::ui::TakeRecord().failed);
  winlayer::ui::Stop();
}

TEST(ListViews, ScriptFileFormOfTheNewSteps) {
  std::string error;
  // One step per line: the verb, the control and then the text or number. A control written
  // 1100/1005 has path {1100} and control 1005.
  auto script = Script::Parse("tick 120 Gamma\nuntick 120 Gamma\nactivate 106 fig\ncolumn 120 Printer\n"
                              "scroll 130 -2\nclick 1100/1005\n",
                              error);
  ASSERT_TRUE(script) << error;
  ASSERT_EQ(script->steps.size(), 6u);
  EXPECT_EQ(script->steps[0].verb, "tick");
  EXPECT_EQ(script->steps[1].verb, "untick");
  EXPECT_EQ(script->steps[2].text, u"fig");
  EXPECT_EQ(script->steps[4].number, -2);
  EXPECT_EQ(script->steps[5].control, 1005);
  EXPECT_EQ(script->steps[5].path, std::vector<int>{1100});
  // Rejected: tick with no text, scroll with no number, and paths with an empty part after or
  // before the slash.
  for (const char* bad : {"tick 120\n", "scroll 130\n", "click 1100/\n", "click /5\n"})
    EXPECT_FALSE(Script::Parse(bad, error)) << bad;
}

}  // namespace
