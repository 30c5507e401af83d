// An owner-drawn multi-select list without strings, driven by a script: items are chosen by
// their place, the selection toggles per choice, and the owner draws the chosen ones selected.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <win/uidriver.h>
#include <win/windows.h>

#include "user/builder.h"

namespace {

using winlayer::ui::Script;
// The list's control id in the template and in every message the procedures send.
constexpr int kList = 100;

// Handed over as the dialog's init parameter and kept in DWLP_USER.
struct ListLog {
  std::vector<int> chosen;        // LB_GETSELITEMS at OK
  // A later draw of an item overwrites the earlier one, so this holds each item's last drawn
  // state.
  std::map<UINT, bool> drawn;     // item -> drawn selected
  UINT measuredFor = 0;
};

// log is null until WM_INITDIALOG stores it, so WM_MEASUREITEM checks it first; WM_DRAWITEM relies
// on it already being set.
INT_PTR CALLBACK ListProc(HWND dlg, UINT msg, WPARAM, LPARAM lParam) {
  auto* log = reinterpret_cast<ListLog*>(GetWindowLongPtrW(dlg, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(dlg, DWLP_USER, lParam);
      for (LPARAM data : {11, 22, 33, 44}) SendDlgItemMessageW(dlg, kList, LB_ADDSTRING, 0, data);
      return TRUE;
    case WM_MEASUREITEM: {
      auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
      if (log) log->measuredFor = mis->CtlID;
      mis->itemHeight = 20;
      return TRUE;
    }
    case WM_DRAWITEM: {
      auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
      log->drawn[dis->itemID] = (dis->itemState & ODS_SELECTED) != 0;
      EXPECT_EQ(dis->itemData, static_cast<ULONG_PTR>(11 * (dis->itemID + 1)));
      return TRUE;
    }
  }
  return FALSE;
}

INT_PTR CALLBACK OkProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COMMAND && LOWORD(wParam) == IDOK) {
    auto* log = reinterpret_cast<ListLog*>(GetWindowLongPtrW(dlg, DWLP_USER));
    int items[8];
    auto n = SendDlgItemMessageW(dlg, kList, LB_GETSELITEMS, 8, reinterpret_cast<LPARAM>(items));
    log->chosen.assign(items, items + std::max<LRESULT>(0, n));
    const std::string picture = ::testing::TempDir() + "ownerdrawn.png";
    // Taking the picture makes the list draw its items, which fills log.drawn.
    winlayer::ui::SaveWindowAsPng(dlg, std::u16string(picture.begin(), picture.end()));  // the owner draws
    EndDialog(dlg, IDOK);
    return TRUE;
  }
  // Every other message goes to ListProc, with the same log.
  return ListProc(dlg, msg, wParam, lParam);
}

TEST(OwnerDrawnList, AScriptChoosesItemsByPlaceAndTheOwnerDrawsThemSelected) {
  using winlayer::user::Kind;
  winlayer::user::TemplateWriter t(WS_POPUP | WS_CAPTION | DS_MODALFRAME, 0, 0, 0, 120, 120, u"Printers");
  t.Add(Kind::ListBox, kList, u"",
        LBS_OWNERDRAWFIXED | LBS_MULTIPLESEL | LBS_NOTIFY | WS_BORDER | WS_TABSTOP | WS_VISIBLE, 5, 5, 110, 90);
  t.Add(Kind::Button, IDOK, u"OK", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 65, 100, 50, 14);
  ListLog log;
  // Each choice toggles an item: #0 on, #2 on, #3 on then off, leaving {0, 2}.
  winlayer::ui::Run(Script().Choose(kList, u"#0").Choose(kList, u"#2").Choose(kList, u"#3").Choose(kList, u"#3")
                        .Click(IDOK));
  auto* bytes = reinterpret_cast<const DLGTEMPLATE*>(t.Bytes().data());
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, bytes, nullptr, OkProc, reinterpret_cast<LPARAM>(&log)), IDOK);
  EXPECT_EQ(log.chosen, (std::vector<int>{0, 2}));
  EXPECT_EQ(log.measuredFor, static_cast<UINT>(kList));
  EXPECT_EQ(log.drawn, (std::map<UINT, bool>{{0, true}, {1, false}, {2, true}, {3, false}}));
  auto record = winlayer::ui::TakeRecord();
  EXPECT_FALSE(record.failed);
  // Choosing past the end is refused.
  winlayer::ui::Run(Script().Choose(kList, u"#4"));
  // Choosing item 4 of 4 fails the script, and the dialog ends with IDCANCEL instead of IDOK.
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, bytes, nullptr, OkProc, reinterpret_cast<LPARAM>(&log)), IDCANCEL);
  EXPECT_TRUE(winlayer::ui::TakeRecord().failed);
  winlayer::ui::Stop();
}

}  // namespace
