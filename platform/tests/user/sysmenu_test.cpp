// System menus: one copy per window, entry states, and the close box that a greyed Close refuses.
#include <gtest/gtest.h>

#include <win/windows.h>
#include <winlayer/state_root_test.h>

#include "user/sysmenu.h"

namespace {

class SystemMenuTest : public winlayer::testing::StateRootTest {};

TEST_F(SystemMenuTest, EntriesAndCloseBox) {
  // plain lacks WS_SYSMENU, so it gets no system menu; framed has one.
  HWND plain = CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  HWND framed =
      CreateWindowExW(0, u"STATIC", u"", WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(framed, nullptr);
  EXPECT_EQ(GetSystemMenu(plain, FALSE), nullptr);
  HMENU menu = GetSystemMenu(framed, FALSE);
  ASSERT_NE(menu, nullptr);
  // A second call returns the same handle, since each window keeps a single copy.
  EXPECT_EQ(GetSystemMenu(framed, FALSE), menu);
  EXPECT_TRUE(winlayer::user::SystemCloseEnabled(framed));

  // Rows act in order on one menu, so previous is the state the row before left. An item not in
  // the menu, by command or past the last position, answers -1.
  struct Case {
    int line;
    UINT item, flags;
    BOOL previous;
  } cases[] = {
      {__LINE__, SC_CLOSE, MF_BYCOMMAND | MF_GRAYED, MF_ENABLED},
      {__LINE__, SC_CLOSE, MF_BYCOMMAND | MF_GRAYED, MF_GRAYED},
      {__LINE__, SC_MOVE, MF_BYCOMMAND | MF_DISABLED, MF_ENABLED},
      {__LINE__, 1, MF_BYPOSITION | MF_ENABLED, MF_DISABLED},  // Move is second
      {__LINE__, 0x1234, MF_BYCOMMAND | MF_GRAYED, -1},
      {__LINE__, 6, MF_BYPOSITION | MF_GRAYED, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(EnableMenuItem(menu, c.item, c.flags), c.previous);
  }
  // Close was greyed by the first rows, so the close box is now refused.
  EXPECT_FALSE(winlayer::user::SystemCloseEnabled(framed));
  SetLastError(0xdeadbeef);
  EXPECT_EQ(EnableMenuItem(reinterpret_cast<HMENU>(0x77), SC_CLOSE, MF_GRAYED), -1);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_MENU_HANDLE);

  // Reverting gives the standard entries back.
  EXPECT_EQ(GetSystemMenu(framed, TRUE), nullptr);
  EXPECT_TRUE(winlayer::user::SystemCloseEnabled(framed));
  DestroyWindow(plain);
  DestroyWindow(framed);
}

}  // namespace
