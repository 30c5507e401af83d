// The common controls as data: progress bars, track bars, up-down controls, tabs, list views,
// tooltips and image lists. Program changes notify where Windows does (LVM_SETITEMSTATE sends
// LVN_ITEMCHANGING and LVN_ITEMCHANGED; TCM_SETCURSEL sends nothing); a user's choice of a tab
// asks TCN_SELCHANGING first, which can refuse it.
#include <win/commctrl.h>

#include <algorithm>
#include <map>
#include <mutex>

#include <win/layer.h>
#include <win/wingdi.h>

#include "user/images.h"
#include "user/internal.h"

namespace winlayer::user {
namespace {

// Returns the control state kept in the window record, creating a default State the first time.
// The static cast relies on each window only ever being handled by one procedure, which always
// asks for the same State. An unknown window gives null, and each procedure then returns 0.
template <class State>
std::shared_ptr<State> StateOf(HWND hwnd) {
  auto w = Find(hwnd);
  if (!w) return nullptr;
  if (!w->control) w->control = std::make_shared<State>();
  return std::static_pointer_cast<State>(w->control);
}

DWORD StyleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)); }

// Fills the header and sends WM_NOTIFY to the parent synchronously, returning the parent's answer.
// For the *ING codes a nonzero answer refuses the change; with no parent the result is 0, which
// means not refused.
LRESULT Notify(HWND control, NMHDR& header, UINT code) {
  header.hwndFrom = control;
  header.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(control));
  header.code = code;
  HWND parent = GetParent(control);
  return parent ? SendMessageW(parent, WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header)) : 0;
}

// Copies at most size-1 units and terminates the result. For example, size 4 with "Hello" gives
// "Hel" and returns 3. A null buffer or a size of 0 or less writes nothing and returns 0.
LRESULT CopyOut(const std::u16string& text, LPWSTR out, int size) {
  if (!out || size <= 0) return 0;
  size_t n = std::min<size_t>(text.size(), static_cast<size_t>(size) - 1);
  std::copy_n(text.data(), n, out);
  out[n] = 0;
  return static_cast<LRESULT>(n);
}

// ---- progress bars ----

struct Progress {
  int low = 0, high = 100, pos = 0, step = 10;
};

LRESULT CALLBACK ProgressProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto st = StateOf<Progress>(hwnd);
  if (!st) return 0;
  // Orders the two ends first, so a range set backwards still clamps, and std::clamp never gets a
  // high below its low.
  auto clamp = [&](int v) { return std::clamp(v, std::min(st->low, st->high), std::max(st->low, st->high)); };
  switch (msg) {
    case PBM_SETRANGE:
    case PBM_SETRANGE32: {
      // The previous range is packed into two 16-bit words, so this return value keeps only the
      // low half of each end of a 32-bit range.
      LRESULT old = MAKELONG(static_cast<WORD>(st->low), static_cast<WORD>(st->high));
      if (msg == PBM_SETRANGE) {
        // PBM_SETRANGE carries signed 16-bit ends in lParam; the casts to short sign-extend them.
        st->low = static_cast<short>(LOWORD(lParam));
        st->high = static_cast<short>(HIWORD(lParam));
      } else {
        st->low = static_cast<int>(wParam);
        st->high = static_cast<int>(lParam);
      }
      // A range change pulls the current position into the new range.
      st->pos = clamp(st->pos);
      return old;
    }
    case PBM_SETPOS: {
      int old = st->pos;
      st->pos = clamp(static_cast<int>(wParam));
      return old;
    }
    case PBM_DELTAPOS: {
      int old = st->pos;
      st->pos = clamp(st->pos + static_cast<int>(wParam));
      return old;
    }
    case PBM_SETSTEP: {
      int old = st->step;
      st->step = static_cast<int>(wParam);
      return old;
    }
    case PBM_STEPIT: {
      int old = st->pos;
      // Past the end, the bar starts over from the beginning.
      st->pos += st->step;
      // Wrap example: low 0, high 100, pos 95, step 10 gives 105, which becomes 0 + 5 = 5. A
      // negative step never wraps; the clamp pins it at the low end.
      if (st->pos > st->high) st->pos = st->low + (st->pos - st->high);
      st->pos = clamp(st->pos);
      return old;
    }
    case PBM_GETRANGE:
      if (lParam) *reinterpret_cast<PBRANGE*>(lParam) = PBRANGE{st->low, st->high};
      // wParam TRUE asks for the low end, FALSE for the high end. The PBRANGE is filled either way
      // when given.
      return wParam ? st->low : st->high;
    case PBM_GETPOS:
      return st->pos;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// ---- track bars ----

struct Track {
  int min = 0, max = 100, pos = 0;
};

LRESULT CALLBACK TrackProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto st = StateOf<Track>(hwnd);
  if (!st) return 0;
  switch (msg) {
    case TBM_GETPOS: return st->pos;
    case TBM_GETRANGEMIN: return st->min;
    case TBM_GETRANGEMAX: return st->max;
    case TBM_SETPOS:
      // The upper bound max(min, max) keeps std::clamp valid when max < min; such a range pins the
      // position at min.
      st->pos = std::clamp(static_cast<int>(lParam), st->min, std::max(st->min, st->max));
      return 0;
    case TBM_SETRANGE:
      // The 16-bit ends are sign-extended, and the position is re-clamped to the new range.
      st->min = static_cast<short>(LOWORD(lParam));
      st->max = static_cast<short>(HIWORD(lParam));
      st->pos = std::clamp(st->pos, st->min, std::max(st->min, st->max));
      return 0;
    case TBM_SETRANGEMIN:
      // Setting only one end does not re-clamp the position.
      st->min = static_cast<int>(lParam);
      return 0;
    case TBM_SETRANGEMAX:
      st->max = static_cast<int>(lParam);
      return 0;
    case WM_GETDLGCODE:
      // Asks the dialog manager to pass arrow keys to the track bar rather than use them for
      // moving between controls.
      return DLGC_WANTARROWS;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// ---- up-down controls ----

struct UpDown {
  int min = 100, max = 0, pos = 0;  // Windows' default range runs from 100 down to 0
  HWND buddy = nullptr;
};

// Parses the buddy's text: an optional leading '-', then digits, with commas skipped. A missing
// buddy, an empty number (such as "-" alone), any other character, or an overlong value gives ok =
// false and 0. For example, "1,234" gives 1234 and "12a" fails. The 32-unit buffer limits the text
// read to 31 units.
int BuddyNumber(const UpDown& st, bool& ok) {
  ok = false;
  if (!st.buddy || !IsWindow(st.buddy)) return 0;
  WCHAR text[32];
  GetWindowTextW(st.buddy, text, 32);
  long long v = 0;
  bool negative = false;
  const WCHAR* p = text;
  if (*p == u'-') {
    negative = true;
    ++p;
  }
  if (!*p) return 0;
  for (; *p; ++p) {
    if (*p == u',') continue;
    if (*p < u'0' || *p > u'9' || v > 0x7FFFFFFF) return 0;
    v = v * 10 + (*p - u'0');
  }
  ok = true;
  return static_cast<int>(negative ? -v : v);
}

// Only with UDS_SETBUDDYINT is the position written back as plain decimal, with no separators.
void ShowInBuddy(HWND hwnd, const UpDown& st) {
  if ((StyleOf(hwnd) & UDS_SETBUDDYINT) && st.buddy && IsWindow(st.buddy))
    SetWindowTextW(st.buddy, FromUtf8(std::to_string(st.pos)).c_str());
}

LRESULT CALLBACK UpDownProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto st = StateOf<UpDown>(hwnd);
  if (!st) return 0;
  // The range is ordered before the switch; the cases that change the range do not use lo and hi.
  int lo = std::min(st->min, st->max), hi = std::max(st->min, st->max);
  switch (msg) {
    case WM_CREATE:
      // UDS_AUTOBUDDY takes the window just before this one in the sibling order as the buddy.
      if (StyleOf(hwnd) & UDS_AUTOBUDDY) st->buddy = GetWindow(hwnd, GW_HWNDPREV);
      return 0;
    case UDM_SETRANGE:
      // In UDM_SETRANGE the low word is the maximum and the high word the minimum; UDM_GETRANGE
      // packs them the same way. The position is not re-clamped.
      st->max = static_cast<short>(LOWORD(lParam));
      st->min = static_cast<short>(HIWORD(lParam));
      return 0;
    case UDM_GETRANGE:
      return MAKELONG(static_cast<WORD>(st->max), static_cast<WORD>(st->min));
    case UDM_SETRANGE32:
      st->min = static_cast<int>(wParam);
      st->max = static_cast<int>(lParam);
      return 0;
    case UDM_GETRANGE32:
      if (wParam) *reinterpret_cast<int*>(wParam) = st->min;
      if (lParam) *reinterpret_cast<int*>(lParam) = st->max;
      return 0;
    case UDM_SETPOS:
    case UDM_SETPOS32: {
      int old = st->pos;
      // UDM_SETPOS carries a signed 16-bit position; UDM_SETPOS32 carries a full int.
      int want = msg == UDM_SETPOS ? static_cast<short>(LOWORD(lParam)) : static_cast<int>(lParam);
      st->pos = std::clamp(want, lo, hi);
      ShowInBuddy(hwnd, *st);
      return old;
    }
    case UDM_GETPOS:
    case UDM_GETPOS32: {
      // Without UDS_SETBUDDYINT the stored position is used and no error is reported. With it,
      // readable buddy text replaces the position, after clamping.
      bool ok = true;
      if (StyleOf(hwnd) & UDS_SETBUDDYINT) {
        int v = BuddyNumber(*st, ok);
        if (ok) st->pos = std::clamp(v, lo, hi);
      }
      if (msg == UDM_GETPOS32) {
        // The flag is inverted: TRUE in *lParam means the buddy text could not be read. UDM_GETPOS
        // reports the same error as a 1 in its high word.
        if (lParam) *reinterpret_cast<BOOL*>(lParam) = ok ? FALSE : TRUE;
        return st->pos;
      }
      return MAKELONG(static_cast<WORD>(st->pos), ok ? 0 : 1);
    }
    case UDM_SETBUDDY: {
      HWND old = st->buddy;
      // Changing the buddy does not rewrite its text.
      st->buddy = reinterpret_cast<HWND>(wParam);
      return reinterpret_cast<LRESULT>(old);
    }
    case UDM_GETBUDDY:
      return reinterpret_cast<LRESULT>(st->buddy);
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// One press of an arrow: UDN_DELTAPOS may refuse it; then the buddy and the parent's scroll.
void Press(HWND hwnd, UpDown& st, int delta) {
  // A readable buddy number becomes the position first, even if the parent then refuses the step.
  bool ok = false;
  if (StyleOf(hwnd) & UDS_SETBUDDYINT) {
    int v = BuddyNumber(st, ok);
    if (ok) st.pos = v;
  }
  NMUPDOWN nm{};
  nm.iPos = st.pos;
  nm.iDelta = delta;
  // A nonzero answer to UDN_DELTAPOS refuses the press, and nothing more happens.
  if (Notify(hwnd, nm.hdr, UDN_DELTAPOS)) return;
  int lo = std::min(st.min, st.max), hi = std::max(st.min, st.max);
  // The default range runs backwards: the up arrow lowers the number there.
  int step = st.min > st.max ? -nm.iDelta : nm.iDelta;
  int next = st.pos + step;
  if (next < lo || next > hi) {
    // Without UDS_WRAP the value stops at the end; with it, going past one end jumps to the other.
    // For example, 0..10 at 10 with step +1 gives 0.
    if (!(StyleOf(hwnd) & UDS_WRAP)) next = std::clamp(next, lo, hi);
    else next = next < lo ? hi : lo;
  }
  st.pos = next;
  ShowInBuddy(hwnd, st);
  // The parent hears WM_VSCROLL with SB_THUMBPOSITION and the position in the high word, cut to 16
  // bits.
  if (HWND parent = GetParent(hwnd))
    SendMessageW(parent, WM_VSCROLL, MAKELONG(SB_THUMBPOSITION, static_cast<WORD>(st.pos)), reinterpret_cast<LPARAM>(hwnd));
}

// ---- tabs ----

struct Tab {
  struct Item {
    std::u16string text;
    // -1 means no image.
    int image = -1;
    LPARAM param = 0;
  };
  std::vector<Item> items;
  // -1 means no tab is selected.
  int current = -1;
};

// Where each tab sits in the control, in client terms, and how many rows they take. A tab is as
// wide as its text and a margin; without TCS_MULTILINE all stay on one row, cut at the edge. With
// it the rows are filled in order and the row holding the selected tab is drawn last, next to the
// display area, the rows after it keeping their order above.
struct TabPlaces {
  std::vector<RECT> rects;
  int rows = 1;
};

TabPlaces PlaceTabs(HWND hwnd, const Tab& st) {
  TabPlaces out;
  RECT client{};
  GetClientRect(hwnd, &client);
  const bool multi = (StyleOf(hwnd) & TCS_MULTILINE) != 0;
  const LONG right = client.right - kTabBorder;
  std::vector<int> rowOf;
  HDC hdc = GetDC(hwnd);
  LONG x = client.left + kTabBorder;
  int row = 0;
  for (const auto& item : st.items) {
    SIZE ext{};
    GetTextExtentPoint32W(hdc, item.text.c_str(), static_cast<int>(item.text.size()), &ext);
    // Each tab is its measured text width plus a 12-pixel margin.
    const LONG w = ext.cx + 12;
    // A row breaks only when a tab would pass the right edge and is not the first on its row, so a
    // tab wider than the control gets a row to itself.
    if (multi && x + w > right && x > client.left + kTabBorder) {
      ++row;
      x = client.left + kTabBorder;
    }
    out.rects.push_back({x, 0, x + w, kTabStripHeight});
    rowOf.push_back(row);
    x += w;
  }
  ReleaseDC(hwnd, hdc);
  out.rows = row + 1;
  // With no valid selection, the last row counts as the selected one, and the formula below then
  // leaves every row in its own place.
  const int selRow = st.current >= 0 && st.current < static_cast<int>(rowOf.size()) ? rowOf[st.current] : out.rows - 1;
  for (size_t i = 0; i < out.rects.size(); ++i) {
    // Rows below the selected one move up above it, keeping their order.
    const int shown = (rowOf[i] - selRow - 1 + 2 * out.rows) % out.rows;
    out.rects[i].top = client.top + shown * kTabStripHeight;
    out.rects[i].bottom = out.rects[i].top + kTabStripHeight;
  }
  return out;
}

// A change of tab by the user: the page being left may refuse it (a page with a bad value keeps
// the user there).
void ChooseTab(HWND control, Tab& st, int index) {
  // Choosing the current tab again sends no notifications.
  if (index == st.current) return;
  NMHDR header{};
  // The same header is reused for both notifications; Notify rewrites its code each time.
  if (Notify(control, header, TCN_SELCHANGING)) return;
  st.current = index;
  Notify(control, header, TCN_SELCHANGE);
  InvalidateRect(control, nullptr, TRUE);
}

// A click on a tab: the control takes the focus first (unless TCS_FOCUSNEVER), so that a page
// refusing to be left can still put the focus back on the field it complains about.
void ClickTab(HWND control, Tab& st, int index) {
  // The control takes the focus before TCN_SELCHANGING, so a refusing page can move the focus back
  // to its own field.
  if (!(StyleOf(control) & TCS_FOCUSNEVER)) SetFocus(control);
  ChooseTab(control, st, index);
}

LRESULT CALLBACK TabProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto st = StateOf<Tab>(hwnd);
  if (!st) return 0;
  auto* item = reinterpret_cast<TCITEMW*>(lParam);
  switch (msg) {
    case TCM_INSERTITEMW: {
      if (!item) return -1;
      // The index is clamped to 0..count, so an out-of-range index appends.
      int at = std::clamp(static_cast<int>(wParam), 0, static_cast<int>(st->items.size()));
      Tab::Item it;
      if ((item->mask & TCIF_TEXT) && item->pszText) it.text = item->pszText;
      if (item->mask & TCIF_IMAGE) it.image = item->iImage;
      if (item->mask & TCIF_PARAM) it.param = item->lParam;
      st->items.insert(st->items.begin() + at, std::move(it));
      // The first tab inserted becomes current. An insert at or before the current tab moves the
      // selection with it; for example, current 2 with an insert at 1 becomes 3.
      if (st->current < 0) st->current = 0;
      else if (st->current >= at) ++st->current;
      return at;
    }
    case TCM_SETITEMW:
    case TCM_GETITEMW: {
      // wParam is unsigned, so a negative index becomes huge and is rejected.
      if (!item || wParam >= st->items.size()) return FALSE;
      auto& it = st->items[wParam];
      if (msg == TCM_SETITEMW) {
        if ((item->mask & TCIF_TEXT) && item->pszText) it.text = item->pszText;
        if (item->mask & TCIF_IMAGE) it.image = item->iImage;
        if (item->mask & TCIF_PARAM) it.param = item->lParam;
      } else {
        if (item->mask & TCIF_TEXT) CopyOut(it.text, item->pszText, item->cchTextMax);
        if (item->mask & TCIF_IMAGE) item->iImage = it.image;
        if (item->mask & TCIF_PARAM) item->lParam = it.param;
      }
      return TRUE;
    }
    case TCM_DELETEITEM:
      if (wParam >= st->items.size()) return FALSE;
      st->items.erase(st->items.begin() + static_cast<long>(wParam));
      // Deleting the selected tab leaves no selection; deleting one before it shifts the index
      // down.
      if (st->current == static_cast<int>(wParam)) st->current = -1;
      else if (st->current > static_cast<int>(wParam)) --st->current;
      return TRUE;
    case TCM_DELETEALLITEMS:
      st->items.clear();
      st->current = -1;
      return TRUE;
    case TCM_GETITEMCOUNT:
      return static_cast<LRESULT>(st->items.size());
    case TCM_GETCURSEL:
      return st->current;
    case TCM_ADJUSTRECT: {
      // wParam FALSE: the window's rectangle in, its display area out; TRUE: the reverse.
      auto* rc = reinterpret_cast<RECT*>(lParam);
      if (!rc) return 0;
      // FALSE shrinks the window rectangle to the display area: the borders come in and the top
      // drops by every tab row plus a border. TRUE grows the rectangle by the same amounts.
      const int sign = wParam ? -1 : 1;
      rc->left += sign * kTabBorder;
      rc->right -= sign * kTabBorder;
      // PlaceTabs measures every tab each time, so the row count always reflects the current text
      // and width.
      rc->top += sign * (PlaceTabs(hwnd, *st).rows * kTabStripHeight + kTabBorder);
      rc->bottom -= sign * kTabBorder;
      return 0;
    }
    case TCM_GETROWCOUNT:
      return PlaceTabs(hwnd, *st).rows;
    case TCM_GETITEMRECT: {
      auto* rc = reinterpret_cast<RECT*>(lParam);
      if (!rc || wParam >= st->items.size()) return FALSE;
      *rc = PlaceTabs(hwnd, *st).rects[wParam];
      return TRUE;
    }
    case WM_LBUTTONDOWN: {
      // The casts sign-extend the packed mouse coordinates.
      const POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
      RECT client{};
      GetClientRect(hwnd, &client);
      const auto places = PlaceTabs(hwnd, *st);
      for (size_t i = 0; i < places.rects.size(); ++i) {
        // A tab cut at the control's edge is reachable only through its part in view.
        if (at.x >= client.right || !PtInRect(&places.rects[i], at)) continue;
        ClickTab(hwnd, *st, static_cast<int>(i));
        break;
      }
      return 0;
    }
    case TCM_SETCURSEL: {
      int old = st->current;
      // Program changes of tab send no notification and do not repaint. An out-of-range index
      // returns -1 and leaves the selection as it is.
      if (wParam >= st->items.size()) return -1;
      st->current = static_cast<int>(wParam);
      return old;
    }
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// ---- list views ----

struct ListView {
  struct Item {
    // Each item starts with one empty text: texts[0] is the label and later entries are subitems.
    // FindItem and ListItemNamed read texts[0] without checking, so it must always exist.
    std::vector<std::u16string> texts{std::u16string()};
    int image = 0;
    LPARAM param = 0;
    UINT state = 0;
  };
  struct Column {
    int fmt = LVCFMT_LEFT;
    int cx = 0;
    std::u16string text;
    int subItem = 0;
  };
  std::vector<Item> items;
  std::vector<Column> columns;
  DWORD exStyle = 0;
  // One image list for each of the three kinds, indexed by LVM_SETIMAGELIST's wParam (0..2).
  HIMAGELIST images[3] = {};
  int top = 0;  // the first item in view
};

// What a list view shows: rows of 16 pixels, under a header of 18 in report view.
constexpr int kListRowHeight = 16;
constexpr int kListHeaderHeight = 18;
// Longest column title kept: longer ones are cut, as a header draws no more.
constexpr std::size_t kMaxColumnText = 259;

// Usable height is the client height minus 4, and minus the header in report view. For example,
// 200 pixels in report view gives (200-4-18)/16 = 11 rows. The result is at least 1.
int RowsPerPage(HWND hwnd) {
  RECT rc{};
  GetClientRect(hwnd, &rc);
  LONG height = rc.bottom - rc.top - 4;
  const DWORD style = StyleOf(hwnd);
  // The low two style bits hold the view type.
  if ((style & 0x3) == LVS_REPORT && !(style & LVS_NOCOLUMNHEADER)) height -= kListHeaderHeight;
  return std::max<int>(1, static_cast<int>(height / kListRowHeight));
}

// Scrolls so that the item is in view; a partly shown item counts only when `partial`.
void EnsureVisible(HWND hwnd, ListView& st, int index) {
  const int page = RowsPerPage(hwnd);
  if (index < st.top) st.top = index;
  else if (index >= st.top + page) st.top = index - page + 1;
  // The top is kept between 0 and the last item.
  st.top = std::clamp(st.top, 0, std::max(0, static_cast<int>(st.items.size()) - 1));
}

void CopyColumnIn(ListView::Column& c, const LVCOLUMNW& lv) {
  if (lv.mask & LVCF_FMT) c.fmt = lv.fmt;
  // A negative width is stored as 0.
  if (lv.mask & LVCF_WIDTH) c.cx = std::max(lv.cx, 0);
  if ((lv.mask & LVCF_TEXT) && lv.pszText) {
    c.text = lv.pszText;
    // A longer title is cut to kMaxColumnText units.
    if (c.text.size() > kMaxColumnText) c.text.resize(kMaxColumnText);
  }
  if (lv.mask & LVCF_SUBITEM) c.subItem = lv.iSubItem;
}

// An item found by LVM_FINDITEMW: by data or by text (whole, or its beginning with
// LVFI_PARTIAL or LVFI_SUBSTRING, without regard to case), after `start`, around to the
// beginning with LVFI_WRAP.
int FindItem(const ListView& st, int start, const LVFINDINFOW& find) {
  const int count = static_cast<int>(st.items.size());
  const auto matches = [&](const ListView::Item& it) {
    // LVFI_PARAM takes precedence over any text flags.
    if (find.flags & LVFI_PARAM) return it.param == find.lParam;
    if (!(find.flags & (LVFI_STRING | LVFI_PARTIAL | LVFI_SUBSTRING)) || !find.psz) return false;
    const std::u16string_view want(find.psz);
    const std::u16string& text = it.texts[0];
    // LVFI_PARTIAL and LVFI_SUBSTRING both match only the beginning of the label. Only texts[0] is
    // searched.
    if (find.flags & (LVFI_PARTIAL | LVFI_SUBSTRING))
      return text.size() >= want.size() && EqualNoCase(std::u16string_view(text).substr(0, want.size()), want);
    return EqualNoCase(text, want);
  };
  // The search starts after `start`, so -1 searches from item 0. With count 5, start 2 and
  // LVFI_WRAP, the order is 3, 4, 0, 1, 2, which includes the start item last.
  const int first = std::max(start + 1, 0);
  for (int i = first; i < count; ++i)
    if (matches(st.items[static_cast<size_t>(i)])) return i;
  if (find.flags & LVFI_WRAP)
    for (int i = 0; i < std::min(first, count); ++i)
      if (matches(st.items[static_cast<size_t>(i)])) return i;
  return -1;
}

// A notification of an item acted on by the mouse (NM_CLICK, NM_DBLCLK, LVN_ITEMACTIVATE).
void NotifyItem(HWND hwnd, const ListView& st, int index, UINT code) {
  NMITEMACTIVATE nm{};
  nm.iItem = index;
  // An index outside the list still sends the notification, with zero state and data.
  if (index >= 0 && index < static_cast<int>(st.items.size())) {
    nm.uNewState = nm.uOldState = st.items[static_cast<size_t>(index)].state;
    nm.lParam = st.items[static_cast<size_t>(index)].param;
  }
  Notify(hwnd, nm.hdr, code);
}

// Changes one item's state with the two notifications; false when LVN_ITEMCHANGING refused.
bool ChangeState(HWND hwnd, ListView& st, int index, UINT state, UINT mask) {
  auto& item = st.items[static_cast<size_t>(index)];
  UINT now = (item.state & ~mask) | (state & mask);
  // A change that leaves the state as it was succeeds without any notifications.
  if (now == item.state) return true;
  NMLISTVIEW nm{};
  nm.iItem = index;
  nm.uChanged = LVIF_STATE;
  nm.uOldState = item.state;
  nm.uNewState = now;
  nm.lParam = item.param;
  if (Notify(hwnd, nm.hdr, LVN_ITEMCHANGING)) return false;
  // The parent may have deleted items while answering LVN_ITEMCHANGING, so the index is checked
  // again and the item fetched anew rather than through the earlier reference.
  if (index >= static_cast<int>(st.items.size())) return false;
  st.items[static_cast<size_t>(index)].state = now;
  // LVN_ITEMCHANGED reuses the header and the old and new states prepared for LVN_ITEMCHANGING.
  Notify(hwnd, nm.hdr, LVN_ITEMCHANGED);
  return true;
}

bool SetState(HWND hwnd, ListView& st, int index, UINT state, UINT mask) {
  // Index -1 applies the change to every item. Each item is still tried when one refuses, but the
  // result is false if any refused.
  if (index == -1) {
    bool all = true;
    for (int i = 0; i < static_cast<int>(st.items.size()); ++i) all &= ChangeState(hwnd, st, i, state, mask);
    return all;
  }
  if (index < 0 || index >= static_cast<int>(st.items.size())) return false;
  // Under LVS_SINGLESEL, selecting one item first clears every other selection, each with its own
  // notifications, even if the final change is then refused.
  if ((mask & state & LVIS_SELECTED) && (StyleOf(hwnd) & LVS_SINGLESEL))
    for (int i = 0; i < static_cast<int>(st.items.size()); ++i)
      if (i != index && (st.items[i].state & LVIS_SELECTED)) ChangeState(hwnd, st, i, 0, LVIS_SELECTED);
  return ChangeState(hwnd, st, index, state, mask);
}

LRESULT CALLBACK ListViewProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto st = StateOf<ListView>(hwnd);
  if (!st) return 0;
  auto* lv = reinterpret_cast<LVITEMW*>(lParam);
  // The count is taken before the switch, so the cases that insert or delete see the count from
  // before their change.
  int count = static_cast<int>(st->items.size());
  switch (msg) {
    case LVM_INSERTITEMW: {
      if (!lv) return -1;
      int at = std::clamp(lv->iItem, 0, count);
      ListView::Item it;
      if ((lv->mask & LVIF_TEXT) && lv->pszText) it.texts[0] = lv->pszText;
      if (lv->mask & LVIF_IMAGE) it.image = lv->iImage;
      if (lv->mask & LVIF_PARAM) it.param = lv->lParam;
      if (lv->mask & LVIF_STATE) it.state = lv->state & lv->stateMask;
      // With check boxes on, an item that arrives with no state image gets image 1 (unchecked).
      if ((st->exStyle & LVS_EX_CHECKBOXES) && !(it.state & LVIS_STATEIMAGEMASK)) it.state |= INDEXTOSTATEIMAGEMASK(1);
      st->items.insert(st->items.begin() + at, std::move(it));
      return at;
    }
    case LVM_SETITEMW: {
      if (!lv || lv->iItem < 0 || lv->iItem >= count) return FALSE;
      auto& it = st->items[static_cast<size_t>(lv->iItem)];
      if (lv->mask & LVIF_TEXT) {
        // Subitems are limited to 0..255; the text list grows with empty strings up to the one
        // set.
        if (lv->iSubItem < 0 || lv->iSubItem > 255) return FALSE;
        if (it.texts.size() <= static_cast<size_t>(lv->iSubItem)) it.texts.resize(lv->iSubItem + 1);
        it.texts[static_cast<size_t>(lv->iSubItem)] = lv->pszText ? lv->pszText : u"";
      }
      if (lv->mask & LVIF_IMAGE) it.image = lv->iImage;
      if (lv->mask & LVIF_PARAM) it.param = lv->lParam;
      // The state change goes through SetState and its notifications, and its result is returned.
      // Any text, image or data given is already stored even if the change is refused.
      if (lv->mask & LVIF_STATE) return SetState(hwnd, *st, lv->iItem, lv->state, lv->stateMask);
      return TRUE;
    }
    case LVM_GETITEMW: {
      if (!lv || lv->iItem < 0 || lv->iItem >= count) return FALSE;
      const auto& it = st->items[static_cast<size_t>(lv->iItem)];
      if (lv->mask & LVIF_TEXT) {
        // A negative subitem reads as 0. A subitem never set reads as empty text.
        size_t sub = static_cast<size_t>(std::max(lv->iSubItem, 0));
        CopyOut(sub < it.texts.size() ? it.texts[sub] : u"", lv->pszText, lv->cchTextMax);
      }
      if (lv->mask & LVIF_IMAGE) lv->iImage = it.image;
      if (lv->mask & LVIF_PARAM) lv->lParam = it.param;
      if (lv->mask & LVIF_STATE) lv->state = it.state & lv->stateMask;
      return TRUE;
    }
    case LVM_SETITEMTEXTW: {
      if (!lv || static_cast<int>(wParam) < 0 || static_cast<int>(wParam) >= count || lv->iSubItem < 0 ||
          lv->iSubItem > 255)
        return FALSE;
      auto& it = st->items[wParam];
      if (it.texts.size() <= static_cast<size_t>(lv->iSubItem)) it.texts.resize(lv->iSubItem + 1);
      it.texts[static_cast<size_t>(lv->iSubItem)] = lv->pszText ? lv->pszText : u"";
      return TRUE;
    }
    case LVM_GETITEMTEXTW: {
      if (!lv || static_cast<int>(wParam) < 0 || static_cast<int>(wParam) >= count) return 0;
      const auto& it = st->items[wParam];
      size_t sub = static_cast<size_t>(std::max(lv->iSubItem, 0));
      // Returns the number of units copied, not counting the terminator.
      return CopyOut(sub < it.texts.size() ? it.texts[sub] : u"", lv->pszText, lv->cchTextMax);
    }
    case LVM_SETITEMSTATE:
      return lv ? SetState(hwnd, *st, static_cast<int>(wParam), lv->state, lv->stateMask) : FALSE;
    case LVM_GETITEMSTATE:
      if (static_cast<int>(wParam) < 0 || static_cast<int>(wParam) >= count) return 0;
      // lParam is the mask of state bits wanted.
      return st->items[wParam].state & static_cast<UINT>(lParam);
    case LVM_GETNEXTITEM: {
      // The search runs forward only, starting after wParam (so -1 starts at 0). With neither
      // LVNI_SELECTED nor LVNI_FOCUSED, the next item is returned.
      UINT flags = static_cast<UINT>(LOWORD(lParam));
      for (int i = static_cast<int>(wParam) + 1; i < count; ++i) {
        UINT s = st->items[static_cast<size_t>(i)].state;
        if (((flags & LVNI_SELECTED) && !(s & LVIS_SELECTED)) || ((flags & LVNI_FOCUSED) && !(s & LVIS_FOCUSED)))
          continue;
        return i;
      }
      return -1;
    }
    case LVM_GETITEMCOUNT:
      return count;
    case LVM_DELETEITEM:
      if (static_cast<int>(wParam) < 0 || static_cast<int>(wParam) >= count) return FALSE;
      st->items.erase(st->items.begin() + static_cast<long>(wParam));
      // count is the count from before the erase. For example, 5 items with top 4 leaves top 3
      // after a delete.
      if (st->top >= count - 1) st->top = std::max(0, count - 2);
      return TRUE;
    case LVM_DELETEALLITEMS:
      st->items.clear();
      st->top = 0;
      return TRUE;
    case LVM_INSERTCOLUMNW: {
      auto* col = reinterpret_cast<const LVCOLUMNW*>(lParam);
      if (!col) return -1;
      const int at = std::clamp(static_cast<int>(wParam), 0, static_cast<int>(st->columns.size()));
      ListView::Column c;
      // The subitem defaults to the insertion place; LVCF_SUBITEM in the column overrides it.
      c.subItem = at;
      CopyColumnIn(c, *col);
      st->columns.insert(st->columns.begin() + at, std::move(c));
      return at;
    }
    case LVM_SETCOLUMNW: {
      auto* col = reinterpret_cast<const LVCOLUMNW*>(lParam);
      if (!col || wParam >= st->columns.size()) return FALSE;
      CopyColumnIn(st->columns[wParam], *col);
      return TRUE;
    }
    case LVM_GETCOLUMNW: {
      auto* col = reinterpret_cast<LVCOLUMNW*>(lParam);
      if (!col || wParam >= st->columns.size()) return FALSE;
      const auto& c = st->columns[wParam];
      if (col->mask & LVCF_FMT) col->fmt = c.fmt;
      if (col->mask & LVCF_WIDTH) col->cx = c.cx;
      if (col->mask & LVCF_TEXT) CopyOut(c.text, col->pszText, col->cchTextMax);
      if (col->mask & LVCF_SUBITEM) col->iSubItem = c.subItem;
      // The order reported is simply the column's place.
      if (col->mask & LVCF_ORDER) col->iOrder = static_cast<int>(wParam);
      return TRUE;
    }
    case LVM_DELETECOLUMN:
      if (wParam >= st->columns.size()) return FALSE;
      // Item texts stay where they are; the subitem indexes are not renumbered.
      st->columns.erase(st->columns.begin() + static_cast<long>(wParam));
      return TRUE;
    case LVM_GETCOLUMNWIDTH:
      return wParam < st->columns.size() ? st->columns[wParam].cx : 0;
    case LVM_SETCOLUMNWIDTH: {
      if (wParam >= st->columns.size()) return FALSE;
      // Sign-extending lets the negative LVSCW_AUTOSIZE constants match.
      int cx = static_cast<short>(LOWORD(lParam));
      if (cx == LVSCW_AUTOSIZE || cx == LVSCW_AUTOSIZE_USEHEADER) {
        // Wide enough for the longest text of the column (and its title): 6 pixels a character.
        std::size_t longest = cx == LVSCW_AUTOSIZE_USEHEADER ? st->columns[wParam].text.size() : 0;
        for (const auto& it : st->items)
          if (wParam < it.texts.size()) longest = std::max(longest, it.texts[wParam].size());
        // For example, a longest text of 10 units gives 10*6+12 = 72 pixels. The 1000-unit cap
        // keeps the width at most 6012.
        cx = static_cast<int>(std::min<std::size_t>(longest, 1000)) * 6 + 12;
      }
      st->columns[wParam].cx = std::max(cx, 0);
      return TRUE;
    }
    case LVM_FINDITEMW: {
      auto* find = reinterpret_cast<const LVFINDINFOW*>(lParam);
      return find ? FindItem(*st, static_cast<int>(wParam), *find) : -1;
    }
    case LVM_ENSUREVISIBLE:
      if (static_cast<int>(wParam) < 0 || static_cast<int>(wParam) >= count) return FALSE;
      EnsureVisible(hwnd, *st, static_cast<int>(wParam));
      return TRUE;
    case LVM_GETTOPINDEX:
      // The top is reported within the current items, since deleting can leave it past the end.
      return std::min(st->top, std::max(count - 1, 0));
    case LVM_GETCOUNTPERPAGE:
      return RowsPerPage(hwnd);
    case LVM_GETSELECTEDCOUNT:
      // Counts items whose state has LVIS_SELECTED.
      return std::count_if(st->items.begin(), st->items.end(), [](const ListView::Item& it) { return it.state & LVIS_SELECTED; });
    case LVM_SETIMAGELIST: {
      // Only the three kinds 0..2 exist. Another index returns 0 and changes nothing.
      if (wParam > 2) return 0;
      HIMAGELIST old = st->images[wParam];
      st->images[wParam] = reinterpret_cast<HIMAGELIST>(lParam);
      return reinterpret_cast<LRESULT>(old);
    }
    case LVM_GETIMAGELIST:
      return wParam > 2 ? 0 : reinterpret_cast<LRESULT>(st->images[wParam]);
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
      DWORD old = st->exStyle;
      // A zero wParam means all bits. For example, old 0x4 with wParam 0 and lParam 0x1 becomes
      // 0x1.
      DWORD mask = wParam ? static_cast<DWORD>(wParam) : 0xFFFFFFFFu;
      st->exStyle = (st->exStyle & ~mask) | (static_cast<DWORD>(lParam) & mask);
      // Turning check boxes on gives each existing item without a state image the unchecked image
      // 1.
      if ((st->exStyle & LVS_EX_CHECKBOXES) && !(old & LVS_EX_CHECKBOXES))
        for (auto& it : st->items)
          if (!(it.state & LVIS_STATEIMAGEMASK)) it.state |= INDEXTOSTATEIMAGEMASK(1);
      return old;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE:
      return st->exStyle;
    case WM_GETDLGCODE:
      // The list view wants arrow keys and typed characters from the dialog manager.
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// ---- image lists ----

struct ImageList {
  int cx = 0, cy = 0;
  std::vector<Picture> images;
};

struct ImageLists {
  std::mutex lock;
  // Handles are keys in this table, not pointers. `next` only ever grows by 4, so this code does
  // not hand out a destroyed handle again.
  std::map<std::uintptr_t, std::unique_ptr<ImageList>> table;
  std::uintptr_t next = 0x00030004;
};

ImageLists& IL() {
  // Allocated once and never deleted, so the table can still be used while static objects are
  // being destroyed.
  static auto* lists = new ImageLists;
  return *lists;
}

// The item a driver step names: by its text, else "#n" for the item at place n from 0.
int ListItemNamed(const ListView& st, const std::u16string& text) {
  // A label match is tried first, so an item labelled "#2" wins over the item at place 2.
  for (size_t i = 0; i < st.items.size(); ++i)
    if (EqualNoCase(st.items[i].texts[0], text)) return static_cast<int>(i);
  // For example, "#3" among 5 items gives 3, while "#7", "#" alone, or "#x" give -1. The check
  // before each multiply keeps the index from overflowing int.
  if (text.size() < 2 || text[0] != u'#') return -1;
  int index = 0;
  for (size_t k = 1; k < text.size(); ++k) {
    if (text[k] < u'0' || text[k] > u'9' || index > 100000000) return -1;
    index = index * 10 + (text[k] - u'0');
  }
  return index < static_cast<int>(st.items.size()) ? index : -1;
}

// A user's click on an item: it alone is selected and has the focus, it comes into view, and
// the parent hears NM_CLICK.
void ClickItem(HWND control, ListView& st, int i) {
  EnsureVisible(control, st, i);
  // Every other item loses its selection and focus through ChangeState, each change with its
  // notifications.
  for (size_t j = 0; j < st.items.size(); ++j)
    if (static_cast<int>(j) != i && (st.items[j].state & (LVIS_SELECTED | LVIS_FOCUSED)))
      ChangeState(control, st, static_cast<int>(j), 0, LVIS_SELECTED | LVIS_FOCUSED);
  // Notification handlers may have deleted items, so the index is checked again before it is
  // selected.
  if (i < static_cast<int>(st.items.size()))
    ChangeState(control, st, i, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  // The parent may have destroyed the control while handling the state notifications.
  if (IsWindow(control)) NotifyItem(control, st, i, NM_CLICK);
}

}  // namespace

void RegisterCommonControls() {
  RegisterSystemClass(PROGRESS_CLASSW, ProgressProc);
  RegisterSystemClass(TRACKBAR_CLASSW, TrackProc);
  RegisterSystemClass(UPDOWN_CLASSW, UpDownProc);
  RegisterSystemClass(WC_TABCONTROLW, TabProc);
  RegisterSystemClass(WC_LISTVIEWW, ListViewProc);
  RegisterSystemClass(TOOLTIPS_CLASSW, TooltipProc);
}

// Returns false with `why` left empty for any other class, so the caller can tell an unsupported
// control from a missing item. A tab is matched without regard to case, and the first match wins.
// True is returned even when TCN_SELCHANGING refuses the change.
bool ChooseCommonItem(HWND control, const std::u16string& text, std::string& why) {
  std::u16string cls = ClassNameOf(control);
  if (cls == u"systabcontrol32") {
    auto st = StateOf<Tab>(control);
    for (size_t i = 0; i < st->items.size(); ++i) {
      if (!EqualNoCase(st->items[i].text, text)) continue;
      ClickTab(control, *st, static_cast<int>(i));
      return true;
    }
    why = "no tab " + ToUtf8(text);
    return false;
  }
  if (cls == u"syslistview32") {
    auto st = StateOf<ListView>(control);
    const int i = ListItemNamed(*st, text);
    if (i < 0) {
      why = "no list item " + ToUtf8(text);
      return false;
    }
    ClickItem(control, *st, i);
    return true;
  }
  return false;
}

bool ActOnListItem(HWND control, const std::u16string& text, ListAction action, std::string& why) {
  std::u16string cls = ClassNameOf(control);
  if (cls != u"syslistview32") return false;
  auto st = StateOf<ListView>(control);
  // Column: the first title that matches (without regard to case) is reported as LVN_COLUMNCLICK,
  // with iItem -1 and the column place as iSubItem. Nothing is sorted here.
  if (action == ListAction::Column) {
    for (size_t c = 0; c < st->columns.size(); ++c) {
      if (!EqualNoCase(st->columns[c].text, text)) continue;
      NMLISTVIEW nm{};
      nm.iItem = -1;
      nm.iSubItem = static_cast<int>(c);
      Notify(control, nm.hdr, LVN_COLUMNCLICK);
      return true;
    }
    why = "no column " + ToUtf8(text);
    return false;
  }
  const int i = ListItemNamed(*st, text);
  if (i < 0) {
    why = "no list item " + ToUtf8(text);
    return false;
  }
  if (action == ListAction::Activate) {
    // A double click: the first click selects, the second reports the double click, and the
    // item is activated.
    ClickItem(control, *st, i);
    // The parent may have destroyed the control while handling the click; that still counts as
    // done.
    if (!IsWindow(control)) return true;
    NotifyItem(control, *st, i, NM_DBLCLK);
    if (IsWindow(control)) NotifyItem(control, *st, i, LVN_ITEMACTIVATE);
    return true;
  }
  // Tick and untick need LVS_EX_CHECKBOXES; without it the step fails with a reason.
  if (!(st->exStyle & LVS_EX_CHECKBOXES)) {
    why = "list view " + std::to_string(GetDlgCtrlID(control)) + " has no check boxes";
    return false;
  }
  // A click on the check box changes only the check (state image 2 is checked, 1 not).
  EnsureVisible(control, *st, i);
  const UINT want = INDEXTOSTATEIMAGEMASK(action == ListAction::Tick ? 2 : 1);
  // The check changes only when it differs, through ChangeState, so the parent can refuse it.
  // NM_CLICK follows either way.
  if ((st->items[static_cast<size_t>(i)].state & LVIS_STATEIMAGEMASK) != want)
    ChangeState(control, *st, i, want, LVIS_STATEIMAGEMASK);
  if (IsWindow(control)) NotifyItem(control, *st, i, NM_CLICK);
  return true;
}

bool SpinControl(HWND control, int delta, std::string& why) {
  std::u16string cls = ClassNameOf(control);
  if (cls == u"msctls_updown32") {
    auto st = StateOf<UpDown>(control);
    // One Press for each unit of |delta|, upward when delta > 0. The loop stops if the control is
    // destroyed in between.
    for (int i = 0; i < std::abs(delta) && IsWindow(control); ++i) Press(control, *st, delta > 0 ? 1 : -1);
    return true;
  }
  if (cls == u"msctls_trackbar32") {
    auto st = StateOf<Track>(control);
    // A track bar moves directly, clamped to its range. For example, 0..100 at 95 with delta 10
    // gives 100. The parent then hears WM_VSCROLL or WM_HSCROLL, depending on TBS_VERT.
    st->pos = std::clamp(st->pos + delta, st->min, std::max(st->min, st->max));
    if (HWND parent = GetParent(control))
      SendMessageW(parent, (StyleOf(control) & TBS_VERT) ? WM_VSCROLL : WM_HSCROLL,
                   MAKELONG(TB_THUMBPOSITION, static_cast<WORD>(st->pos)), reinterpret_cast<LPARAM>(control));
    return true;
  }
  return false;
}

}  // namespace winlayer::user

using namespace winlayer::user;

extern "C" {

BOOL WINAPI InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce) {
  // The size must match exactly; the class flags are ignored, and every system class is ensured.
  if (!picce || picce->dwSize != sizeof(INITCOMMONCONTROLSEX)) return FALSE;
  EnsureSystemClasses();
  return TRUE;
}

void WINAPI InitCommonControls() { EnsureSystemClasses(); }

HIMAGELIST WINAPI ImageList_Create(int cx, int cy, UINT, int, int) {
  // Sizes run from 1 to 1024; the flags and the initial and growth counts are ignored.
  if (cx <= 0 || cy <= 0 || cx > 1024 || cy > 1024) return nullptr;
  auto& l = IL();
  std::lock_guard lock(l.lock);
  auto list = std::make_unique<ImageList>();
  list->cx = cx;
  list->cy = cy;
  // Handles go up in steps of 4 from the table's starting value.
  std::uintptr_t value = l.next;
  l.next += 4;
  l.table[value] = std::move(list);
  return reinterpret_cast<HIMAGELIST>(value);
}

BOOL WINAPI ImageList_Destroy(HIMAGELIST himl) {
  auto& l = IL();
  std::lock_guard lock(l.lock);
  return l.table.erase(reinterpret_cast<std::uintptr_t>(himl)) ? TRUE : FALSE;
}

int WINAPI ImageList_ReplaceIcon(HIMAGELIST himl, int i, HICON hicon) {
  // The icon is looked up before the table's lock is taken.
  auto picture = FindPicture(hicon);
  auto& l = IL();
  std::lock_guard lock(l.lock);
  auto it = l.table.find(reinterpret_cast<std::uintptr_t>(himl));
  if (it == l.table.end() || !picture) return -1;
  auto& list = *it->second;
  // The list keeps its own copy at its own size; the icon may be destroyed afterwards.
  Picture copy = Scale(*picture, list.cx, list.cy);
  // -1 appends and returns the new index. Any other index must name an existing image, which is
  // replaced.
  if (i == -1) {
    list.images.push_back(std::move(copy));
    return static_cast<int>(list.images.size() - 1);
  }
  if (i < 0 || i >= static_cast<int>(list.images.size())) return -1;
  list.images[static_cast<size_t>(i)] = std::move(copy);
  return i;
}

int WINAPI ImageList_GetImageCount(HIMAGELIST himl) {
  auto& l = IL();
  std::lock_guard lock(l.lock);
  auto it = l.table.find(reinterpret_cast<std::uintptr_t>(himl));
  // An unknown handle reports 0 images.
  return it == l.table.end() ? 0 : static_cast<int>(it->second->images.size());
}

BOOL WINAPI ImageList_GetIconSize(HIMAGELIST himl, int* cx, int* cy) {
  auto& l = IL();
  std::lock_guard lock(l.lock);
  auto it = l.table.find(reinterpret_cast<std::uintptr_t>(himl));
  // Both output pointers are required, and nothing is written on failure.
  if (it == l.table.end() || !cx || !cy) return FALSE;
  *cx = it->second->cx;
  *cy = it->second->cy;
  return TRUE;
}

}  // extern "C"
