// A dialog with every control kind, driven by a script: lists, combo boxes, radio groups,
// numbers, spins, tabs and list views, with their notifications in order; and the common
// controls' own rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <win/uidriver.h>
#include <win/windows.h>

namespace {

using winlayer::ui::Script;

// What AllProc reads and writes through DWLP_USER: refuseTabs makes it veto TCN_SELCHANGING, spin
// comes from WM_VSCROLL, and name, chosen and tab are filled on IDOK or IDCANCEL, so their
// starting values stay only if neither arrives.
struct Seen {
  std::vector<std::string> events;
  bool refuseTabs = false;
  std::u16string name;
  int spin = 0;
  int chosen = -1;
  int tab = -1;
};

// Finds its Seen through DWLP_USER, which WM_INITDIALOG stores from the lParam given to
// CreateDialogParamW or DialogBoxParamW; it then fills the list, combo, spin, tab and list view
// controls the tests drive.
INT_PTR CALLBACK AllProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* seen = reinterpret_cast<Seen*>(GetWindowLongPtrW(dlg, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG: {
      SetWindowLongPtrW(dlg, DWLP_USER, lParam);
      // The tests expect these back in sorted order, apple, fig, pear, so "fig" sits at index 1.
      for (LPCWSTR s : {u"pear", u"apple", u"fig"}) SendDlgItemMessageW(dlg, 106, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
      for (LPCWSTR s : {u"one", u"two", u"three"}) {
        SendDlgItemMessageW(dlg, 107, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
        SendDlgItemMessageW(dlg, 108, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
      }
      // The combo starts on "one", so choosing "three" is a real change and brings CBN_SELCHANGE.
      SendDlgItemMessageW(dlg, 108, CB_SETCURSEL, 0, 0);
      // The range 1 to 100 with position 5: two spin steps reach 7, the value the first test
      // expects in seen.spin.
      SendDlgItemMessageW(dlg, 115, UDM_SETRANGE32, 1, 100);
      SendDlgItemMessageW(dlg, 115, UDM_SETPOS32, 0, 5);
      HWND tabs = GetDlgItem(dlg, 116);
      for (const char16_t* t : {u"General", u"Fonts"}) {
        // The fields in order are mask, state, state mask, text, text length, image (-1 for none)
        // and lParam; only the text is used under TCIF_TEXT.
        TCITEMW item{TCIF_TEXT, 0, 0, const_cast<LPWSTR>(t), 0, -1, 0};
        // The index 9 lies past the end, so each tab is appended: "General" at 0 and "Fonts" at 1,
        // which the tab tests depend on.
        SendMessageW(tabs, TCM_INSERTITEMW, 9, reinterpret_cast<LPARAM>(&item));
      }
      HWND list = GetDlgItem(dlg, 117);
      // Check boxes must be turned on here for ListView_GetCheckState and ListView_SetCheckState
      // to work later.
      SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES, LVS_EX_CHECKBOXES);
      for (const char16_t* t : {u"Arial", u"Courier"}) {
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        // As with the tabs, an index past the end appends, so "Arial" is item 0 and "Courier" item
        // 1.
        item.iItem = 99;
        item.pszText = const_cast<LPWSTR>(t);
        SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
      }
      return TRUE;
    }
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lParam);
      if (header->code == TCN_SELCHANGING && seen->refuseTabs) {
        // A dialog procedure's return value only says the message was handled; the TRUE that
        // refuses the tab change has to go into DWLP_MSGRESULT.
        SetWindowLongPtrW(dlg, DWLP_MSGRESULT, TRUE);
        return TRUE;
      }
      return FALSE;
    }
    case WM_VSCROLL:
      // The high word holds the spin position; the short cast keeps a negative position negative
      // instead of reading it as 65535 or so.
      seen->spin = static_cast<short>(HIWORD(wParam));
      return TRUE;
    case WM_COMMAND:
      // The controls are read before EndDialog, while they still exist, so the test can check them
      // after the modal call returns.
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        WCHAR text[64];
        GetDlgItemTextW(dlg, 101, text, 64);
        seen->name = text;
        seen->chosen = static_cast<int>(SendDlgItemMessageW(dlg, 106, LB_GETCURSEL, 0, 0));
        seen->tab = static_cast<int>(SendDlgItemMessageW(dlg, 116, TCM_GETCURSEL, 0, 0));
        EndDialog(dlg, LOWORD(wParam));
      }
      return TRUE;
  }
  return FALSE;
}

// Keeps the lines that do not contain part; the lines are copied, and the input stays unchanged.
std::vector<std::string> Without(const std::vector<std::string>& lines, const char* part) {
  std::vector<std::string> out;
  for (const auto& l : lines)
    if (l.find(part) == std::string::npos) out.push_back(l);
  return out;
}

TEST(Controls, EveryKindTakesItsStepWithItsNotifications) {
  // The script is handed over before DialogBoxParamW, because that call blocks until the script's
  // Click(IDOK) ends the dialog.
  winlayer::ui::Run(Script()
                        .Expect(u"ALLCONTROLS")
                        .Type(101, u"4a2")
                        .Choose(106, u"fig")
                        .Choose(108, u"three")
                        .Check(104)
                        .Spin(115, 2)
                        .Choose(116, u"Fonts")
                        .Choose(117, u"Courier")
                        .Click(IDOK));
  Seen seen;
  EXPECT_EQ(DialogBoxParamW(nullptr, u"ALLCONTROLS", nullptr, AllProc, reinterpret_cast<LPARAM>(&seen)), IDOK);
  auto record = winlayer::ui::TakeRecord();
  EXPECT_FALSE(record.failed);
  // "4a2" gives two EN_CHANGE, not three, because the 'a' is refused.
  EXPECT_EQ(seen.name, u"42");  // a number edit refuses the letter
  EXPECT_EQ(seen.chosen, 1);    // sorted: apple, fig, pear
  EXPECT_EQ(seen.tab, 1);
  EXPECT_EQ(seen.spin, 7);
  // Focus notifications aside, each step and what it told the dialog, in order.
  auto lines = Without(Without(record.lines, "FOCUS"), "EN_UPDATE");
  // Spinning by 2 is two single steps, each a UDN_DELTAPOS from 115 followed by an EN_CHANGE from
  // its buddy edit 114.
  std::vector<std::string> want = {
      "dialog ALLCONTROLS \"All controls\"",
      "step type 101 \"4a2\"",
      "notify 101 EN_CHANGE",
      "notify 101 EN_CHANGE",
      "step choose 106 \"fig\"",
      "notify 106 LBN_SELCHANGE",
      "step choose 108 \"three\"",
      "notify 108 CBN_SELENDOK",
      "notify 108 CBN_SELCHANGE",
      "step check 104",
      "notify 104 BN_CLICKED",
      "step spin 115 2",
      "notify 115 UDN_DELTAPOS",
      "notify 114 EN_CHANGE",
      "notify 115 UDN_DELTAPOS",
      "notify 114 EN_CHANGE",
      "step choose 116 \"Fonts\"",
      "notify 116 TCN_SELCHANGING",
      "notify 116 TCN_SELCHANGE",
      "step choose 117 \"Courier\"",
      "notify 117 LVN_ITEMCHANGING",
      "notify 117 LVN_ITEMCHANGED",
      "notify 117 NM_CLICK",
      "step click 1",
      "notify 1 BN_CLICKED",
      "end ALLCONTROLS 1",
  };
  EXPECT_EQ(lines, want);
}

TEST(Controls, ARefusedTabChangeKeepsThePage) {
  Seen seen;
  seen.refuseTabs = true;
  winlayer::ui::Run(Script().Choose(116, u"Fonts").Click(IDCANCEL));
  EXPECT_EQ(DialogBoxParamW(nullptr, u"ALLCONTROLS", nullptr, AllProc, reinterpret_cast<LPARAM>(&seen)), IDCANCEL);
  // The veto keeps "General", index 0, and TCN_SELCHANGE is never sent.
  EXPECT_EQ(seen.tab, 0);
  auto lines = winlayer::ui::TakeRecord().lines;
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "notify 116 TCN_SELCHANGE"), 0);
  winlayer::ui::Stop();
}

// A click on a tab takes the focus to the tab control, before the page changes, unless the
// control is TCS_FOCUSNEVER.
TEST(Controls, AClickOnATabTakesTheFocus) {
  struct Case {
    const char* name;
    DWORD style;
    bool takesFocus;
  };
  for (const Case& c : {Case{"plain", 0, true}, Case{"TCS_FOCUSONBUTTONDOWN", TCS_FOCUSONBUTTONDOWN, true},
                        Case{"TCS_FOCUSNEVER", TCS_FOCUSNEVER, false}}) {
    SCOPED_TRACE(c.name);
    Seen seen;
    HWND dlg = CreateDialogParamW(nullptr, u"ALLCONTROLS", nullptr, AllProc, reinterpret_cast<LPARAM>(&seen));
    ASSERT_NE(dlg, nullptr);
    HWND tabs = GetDlgItem(dlg, 116);
    HWND edit = GetDlgItem(dlg, 101);
    // The style is ORed in after creation, so each case starts from the same resource dialog.
    SetWindowLongW(tabs, GWL_STYLE, GetWindowLongW(tabs, GWL_STYLE) | static_cast<LONG>(c.style));
    SetFocus(edit);
    ASSERT_EQ(GetFocus(), edit);
    RECT second{};
    ASSERT_TRUE(SendMessageW(tabs, TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&second)));
    // The click lands in the middle of tab 1's rectangle, given in the tab control's client
    // coordinates; it is sent directly rather than through the mouse.
    SendMessageW(tabs, WM_LBUTTONDOWN, MK_LBUTTON,
                 static_cast<LPARAM>(MAKELONG((second.left + second.right) / 2, (second.top + second.bottom) / 2)));
    EXPECT_EQ(SendMessageW(tabs, TCM_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(GetFocus(), c.takesFocus ? tabs : edit);
    DestroyWindow(dlg);
  }
}

TEST(Controls, ProgramChangesOfCommonControls) {
  // No Seen is passed, so WM_INITDIALOG stores 0; the real pointer is set two lines down, before
  // any message that reads it.
  HWND dlg = CreateDialogParamW(nullptr, u"ALLCONTROLS", nullptr, AllProc, 0);
  ASSERT_NE(dlg, nullptr);
  Seen seen;
  SetWindowLongPtrW(dlg, DWLP_USER, reinterpret_cast<LONG_PTR>(&seen));
  HWND progress = GetDlgItem(dlg, 112);
  SendMessageW(progress, PBM_SETRANGE32, 0, 50);
  SendMessageW(progress, PBM_SETSTEP, 20, 0);
  for (int i = 0; i < 3; ++i) SendMessageW(progress, PBM_STEPIT, 0, 0);
  // Three steps of 20 make 20, 40 and 60; 60 is past the maximum of 50, so the position starts
  // over at 10.
  EXPECT_EQ(SendMessageW(progress, PBM_GETPOS, 0, 0), 10);  // 60 starts over past 50
  // PBM_SETPOS answers with the old position, 10, and holds 99 to the maximum, 50.
  EXPECT_EQ(SendMessageW(progress, PBM_SETPOS, 99, 0), 10);
  EXPECT_EQ(SendMessageW(progress, PBM_GETPOS, 0, 0), 50);

  HWND list = GetDlgItem(dlg, 117);
  EXPECT_FALSE(ListView_GetCheckState(list, 0));
  EXPECT_TRUE(ListView_SetCheckState(list, 0, TRUE));
  EXPECT_TRUE(ListView_GetCheckState(list, 0));
  // Checking an item does not select it, so no selected item is found.
  EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), -1);

  HWND tabs = GetDlgItem(dlg, 116);
  // TCM_SETCURSEL answers with the previous selection, 0; index 5 is past the two tabs and answers
  // -1.
  EXPECT_EQ(SendMessageW(tabs, TCM_SETCURSEL, 1, 0), 0);
  EXPECT_EQ(SendMessageW(tabs, TCM_SETCURSEL, 5, 0), -1);
  // The display area lies inside the window below the tabs, and going back gives the window.
  RECT window{10, 20, 210, 170};
  RECT area = window;
  // FALSE turns a window rectangle into its display area; TRUE turns it back, which must give the
  // window rectangle exactly.
  SendMessageW(tabs, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
  EXPECT_GT(area.left, window.left);
  EXPECT_GT(area.top, window.top + 10);
  EXPECT_LT(area.right, window.right);
  EXPECT_LT(area.bottom, window.bottom);
  SendMessageW(tabs, TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&area));
  EXPECT_EQ(area.left, window.left);
  EXPECT_EQ(area.top, window.top);
  EXPECT_EQ(area.right, window.right);
  EXPECT_EQ(area.bottom, window.bottom);

  HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR32, 1, 1);
  HICON icon = LoadIconW(nullptr, MAKEINTRESOURCEW(1));
  EXPECT_EQ(ImageList_AddIcon(images, icon), 0);
  DestroyIcon(icon);  // the list keeps its own copy
  EXPECT_EQ(ImageList_GetImageCount(images), 1);
  // The list view had no small image list before, so the old one returned is null.
  EXPECT_EQ(SendMessageW(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images)), 0);
  EXPECT_TRUE(ImageList_Destroy(images));

  HWND tip = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP, 0, 0, 0, 0, dlg, nullptr, nullptr, nullptr);
  // With TTF_IDISHWND, uId holds the list view's window handle rather than a number of the owner's
  // choosing.
  TOOLINFOW ti{sizeof ti, TTF_IDISHWND, dlg, reinterpret_cast<UINT_PTR>(list), {}, nullptr,
               const_cast<LPWSTR>(u"Fonts to embed"), 0, nullptr};
  EXPECT_TRUE(SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)));
  EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 1);
  DestroyWindow(dlg);
  // The tooltip has the dialog as its owner, so destroying the dialog destroys it too.
  EXPECT_FALSE(IsWindow(tip));  // owned by the dialog
}

}  // namespace

namespace {

// A child brought to the top comes first among its siblings, where GW_CHILD finds it.
TEST(Controls, BringWindowToTopPutsAChildFirstAmongItsSiblings) {
  HWND parent = CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(parent, nullptr);
  HWND children[3] = {};
  for (HWND& child : children) {
    child = CreateWindowExW(0, u"STATIC", u"", WS_CHILD, 0, 0, 10, 10, parent, nullptr, nullptr, nullptr);
    ASSERT_NE(child, nullptr);
  }
  // The order 2, 0, 1 brings each child to the top from a different place among its siblings.
  for (HWND child : {children[2], children[0], children[1]}) {
    RECT before{};
    GetWindowRect(child, &before);
    EXPECT_TRUE(BringWindowToTop(child));
    EXPECT_EQ(GetWindow(parent, GW_CHILD), child);
    RECT after{};
    GetWindowRect(child, &after);
    EXPECT_EQ(std::make_pair(before.left, before.top), std::make_pair(after.left, after.top)) << "not moved";
    EXPECT_EQ(std::make_pair(before.right, before.bottom), std::make_pair(after.right, after.bottom)) << "not sized";
  }
  SetLastError(0xdeadbeef);
  // A handle that names no window fails with ERROR_INVALID_WINDOW_HANDLE and does not change the
  // sibling order.
  EXPECT_FALSE(BringWindowToTop(reinterpret_cast<HWND>(0x7777)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  DestroyWindow(parent);
}

}  // namespace
