// The standard controls as data: buttons, edits, statics, list boxes, combo boxes and scroll
// bars keep their text, check state, items, selection and limits, and tell their parent what
// a user did with Windows' notifications. Changes made by the program notify only where
// Windows does (a one-line edit's WM_SETTEXT sends EN_CHANGE; BM_SETCHECK, LB_SETCURSEL and
// CB_SETCURSEL send nothing).
#include <algorithm>

#include <win/layer.h>
#include <win/user.h>
#include <win/wingdi.h>

#include "user/internal.h"

namespace winlayer::user {
namespace {

// The edit limit before EM_LIMITTEXT, and the one that EM_LIMITTEXT 0 sets.
constexpr UINT kDefaultEditLimit = 32767;
constexpr UINT kMaxEditLimit = 0x7FFFFFFE;

// Makes the control's state on the first message that reaches its procedure and keeps it in the
// window's control slot. Later calls cast it back without checking, so each window's procedure
// must always ask for the same State type. When hwnd names no window it returns null, and every
// procedure below then answers 0.
template <class State>
std::shared_ptr<State> StateOf(HWND hwnd) {
  auto w = Find(hwnd);
  if (!w) return nullptr;
  if (!w->control) w->control = std::make_shared<State>();
  return std::static_pointer_cast<State>(w->control);
}

DWORD StyleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)); }

// The copy is taken under Lock(), so the returned string stays valid after the lock is released,
// even if another thread stores new text.
std::u16string TextOf(HWND hwnd) {
  auto w = Find(hwnd);
  if (!w) return {};
  std::lock_guard lock(Lock());
  return w->text;
}

void StoreText(HWND hwnd, std::u16string text) {
  auto w = Find(hwnd);
  if (!w) return;
  std::lock_guard lock(Lock());
  w->text = std::move(text);
}

// ---- buttons ----

struct ButtonState {
  // Holds BST_UNCHECKED, BST_CHECKED or BST_INDETERMINATE. BM_CLICK on an auto 3-state button
  // steps through these three in that order.
  UINT check = BST_UNCHECKED;
  // Set only by BM_SETSTATE and only reported, as BST_PUSHED in BM_GETSTATE; clicking does not
  // touch it.
  bool pushed = false;
  // Kept, not owned: BM_SETIMAGE hands the previous handle back to the caller.
  HANDLE image = nullptr;
};

bool IsRadio(DWORD style) {
  DWORD t = style & BS_TYPEMASK;
  return t == BS_RADIOBUTTON || t == BS_AUTORADIOBUTTON;
}

// Unchecks the other auto radio buttons of the button's group.
void ClearGroup(HWND button) {
  HWND parent = GetParent(button);
  if (!parent) return;
  auto siblings = ChildrenOf(parent);
  auto it = std::find(siblings.begin(), siblings.end(), button);
  if (it == siblings.end()) return;
  // The group runs from the nearest WS_GROUP at or before the button to the next WS_GROUP.
  auto start = it;
  while (start != siblings.begin() && !(StyleOf(*start) & WS_GROUP)) --start;
  // Walks forward from the group's start and stops at the next sibling with WS_GROUP. Example:
  // siblings A(WS_GROUP), B, C (the button), D(WS_GROUP): start moves back from C to A, the loop
  // visits A, B and C, and it breaks at D. With no WS_GROUP before the button, start stops at the
  // first sibling.
  for (auto p = start; p != siblings.end(); ++p) {
    if (p != start && (StyleOf(*p) & WS_GROUP)) break;
    // Only auto radio buttons of the button class are cleared. Each one gets BM_SETCHECK through
    // its own procedure, which sends no BN_CLICKED.
    if (*p != button && (StyleOf(*p) & BS_TYPEMASK) == BS_AUTORADIOBUTTON && ClassNameOf(*p) == u"button")
      SendMessageW(*p, BM_SETCHECK, BST_UNCHECKED, 0);
  }
}

}  // namespace

LRESULT CALLBACK ButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto st = StateOf<ButtonState>(hwnd);
  if (!st) return 0;
  DWORD style = StyleOf(hwnd);
  DWORD type = style & BS_TYPEMASK;
  switch (msg) {
    case BM_GETCHECK:
      return st->check;
    case BM_SETCHECK:
      // Push buttons and group boxes ignore BM_SETCHECK but still return 0. Indeterminate is kept
      // only by 3-state types; any other nonzero wParam means checked. Example: wParam
      // BST_INDETERMINATE on a plain check box stores BST_CHECKED.
      if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || IsRadio(style) || type == BS_3STATE ||
          type == BS_AUTO3STATE)
        st->check = wParam == BST_INDETERMINATE && (type == BS_3STATE || type == BS_AUTO3STATE)
                        ? BST_INDETERMINATE
                        : (wParam ? BST_CHECKED : BST_UNCHECKED);
      return 0;
    case BM_GETSTATE:
      return st->check | (st->pushed ? BST_PUSHED : 0) | (GetFocus() == hwnd ? BST_FOCUS : 0);
    case BM_SETSTATE:
      st->pushed = wParam != 0;
      return 0;
    case BM_SETSTYLE:
      // Replaces only the low 16 style bits and keeps the high window-style bits. Example: style
      // 0x50010000 with wParam 1 becomes 0x50010001. lParam is not read.
      SetWindowLongW(hwnd, GWL_STYLE, static_cast<LONG>((style & ~0xFFFFu) | (wParam & 0xFFFF)));
      return 0;
    case BM_SETIMAGE: {
      HANDLE old = st->image;
      st->image = reinterpret_cast<HANDLE>(lParam);
      return reinterpret_cast<LRESULT>(old);
    }
    case BM_GETIMAGE:
      return reinterpret_cast<LRESULT>(st->image);
    case BM_CLICK:
      // The style was read on entry, so a disabled button neither changes state nor sends
      // BN_CLICKED. This also covers the space key, which comes back here through BM_CLICK.
      if (style & WS_DISABLED) return 0;
      switch (type) {
        case BS_AUTOCHECKBOX:
          st->check = st->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
          break;
        case BS_AUTO3STATE:
          // Steps 0→1→2→0. From indeterminate, (2 + 1) % 3 gives 0, which is unchecked.
          st->check = (st->check + 1) % 3;
          break;
        case BS_AUTORADIOBUTTON:
          // The button is checked before its group is cleared, and ClearGroup skips the button
          // itself.
          st->check = BST_CHECKED;
          ClearGroup(hwnd);
          break;
        default:
          break;
      }
      // Sent for every enabled button, including push buttons and manual check boxes, whose state
      // stays as it was.
      NotifyParent(hwnd, BN_CLICKED);
      return 0;
    case WM_GETDLGCODE:
      if (type == BS_GROUPBOX) return DLGC_STATIC;
      if (IsRadio(style)) return DLGC_BUTTON | DLGC_RADIOBUTTON;
      if (type == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
      if (type == BS_PUSHBUTTON) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
      return DLGC_BUTTON;
    case WM_SETFOCUS:
      // Focus notifications reach the parent only with BS_NOTIFY; edits and combo boxes send
      // theirs without a style bit.
      if (style & BS_NOTIFY) NotifyParent(hwnd, BN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      if (style & BS_NOTIFY) NotifyParent(hwnd, BN_KILLFOCUS);
      return 0;
    case WM_CHAR:
      if (wParam == VK_SPACE) return ButtonProc(hwnd, BM_CLICK, 0, 0);
      return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

namespace {

// ---- edits ----

struct EditState {
  // Counted in UTF-16 units and applied only when text is replaced as if typed. WM_SETTEXT can
  // store longer text.
  UINT limit = kDefaultEditLimit;
  // EM_SETSEL orders the two ends, but ReplaceSelection still takes their min and max and clamps
  // both to the text length.
  DWORD selStart = 0;
  DWORD selEnd = 0;
  // Set by every replacement that changes the text. Cleared by WM_SETTEXT and set or cleared by
  // EM_SETMODIFY.
  bool modified = false;
  // 0 means none. The character is only stored and reported; the text itself is kept as typed.
  WCHAR passwordChar = 0;
};

void EditChanged(HWND hwnd) {
  // EN_UPDATE always goes out before EN_CHANGE.
  NotifyParent(hwnd, EN_UPDATE);
  NotifyParent(hwnd, EN_CHANGE);
}

// Replaces the selection as typing or EM_REPLACESEL does; false when the limit refused all of it.
bool ReplaceSelection(HWND hwnd, EditState& st, std::u16string insert) {
  std::u16string text = TextOf(hwnd);
  DWORD a = std::min<DWORD>(std::min(st.selStart, st.selEnd), static_cast<DWORD>(text.size()));
  DWORD b = std::min<DWORD>(std::max(st.selStart, st.selEnd), static_cast<DWORD>(text.size()));
  // Room is the limit minus the text that survives the removed selection. Example: limit 10, text
  // of 8 units, selection 2..5: 5 units remain, so room is 5, and a 7-unit insert is cut to 5.
  // When the surviving text already exceeds the limit, room is 0.
  size_t room = st.limit > text.size() - (b - a) ? st.limit - (text.size() - (b - a)) : 0;
  bool cut = insert.size() > room;
  if (cut) insert.resize(room);
  // With nothing to insert and nothing selected, the text, selection and modified flag are left
  // alone and no notification is sent.
  if (!insert.empty() || a != b) {
    text.replace(a, b - a, insert);
    st.selStart = st.selEnd = a + static_cast<DWORD>(insert.size());
    st.modified = true;
    StoreText(hwnd, std::move(text));
    EditChanged(hwnd);
  }
  // EN_MAXTEXT follows EN_UPDATE and EN_CHANGE whenever the limit shortened the insert.
  if (cut) NotifyParent(hwnd, EN_MAXTEXT);
  // False only when the limit cut the whole insert away.
  return !cut || !insert.empty();
}

}  // namespace

LRESULT CALLBACK EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto st = StateOf<EditState>(hwnd);
  if (!st) return 0;
  DWORD style = StyleOf(hwnd);
  switch (msg) {
    case WM_NCCREATE:
      // A password edit starts with '*'. EM_SETPASSWORDCHAR can replace it later.
      if (style & ES_PASSWORD) st->passwordChar = u'*';
      return DefWindowProcW(hwnd, msg, wParam, lParam);
    case WM_SETTEXT: {
      // The limit binds typing only; a program may set any text.
      DefWindowProcW(hwnd, msg, wParam, lParam);
      st->selStart = st->selEnd = 0;
      st->modified = false;
      // Only single-line edits notify on WM_SETTEXT. The selection and modified flag are reset
      // either way, and TRUE is returned whatever DefWindowProcW answered.
      if (!(style & ES_MULTILINE)) EditChanged(hwnd);
      return TRUE;
    }
    case WM_CHAR: {
      WCHAR ch = static_cast<WCHAR>(wParam);
      if (style & ES_READONLY) return 0;
      if (ch == VK_BACK) {
        std::u16string text = TextOf(hwnd);
        // With a bare caret after position 0, the selection is widened one unit to the left so the
        // replacement deletes that unit. Example: "abc" with caret 3 becomes "ab" with caret 2. A
        // non-empty selection is deleted as it stands. At position 0 nothing happens.
        if (st->selStart == st->selEnd && st->selStart > 0 && st->selStart <= text.size()) --st->selStart;
        ReplaceSelection(hwnd, *st, u"");
        return 0;
      }
      // Control characters, tab among them, are dropped. A carriage return is the exception in a
      // multiline edit; it is stored as '\n' below.
      if (ch < 0x20 && !(ch == u'\r' && (style & ES_MULTILINE))) return 0;
      // A number edit beeps and refuses anything but '0'..'9'. Backspace was handled above, so it
      // still works.
      if ((style & ES_NUMBER) && (ch < u'0' || ch > u'9')) {
        MessageBeep(0);
        return 0;
      }
      std::u16string one(1, ch == u'\r' ? u'\n' : ch);
      if (style & ES_UPPERCASE) one = ToUpper(one);
      if (style & ES_LOWERCASE) one = ToLower(one);
      ReplaceSelection(hwnd, *st, one);
      return 0;
    }
    case EM_REPLACESEL:
      // A null lParam is ignored. wParam is not read. The inserted text obeys the limit just as
      // typing does.
      if (lParam) ReplaceSelection(hwnd, *st, reinterpret_cast<LPCWSTR>(lParam));
      return 0;
    case EM_LIMITTEXT:
      // 0 sets the largest limit, and larger values are capped at it. Text already longer than the
      // new limit is kept.
      st->limit = wParam == 0 ? kMaxEditLimit : static_cast<UINT>(std::min<WPARAM>(wParam, kMaxEditLimit));
      return 0;
    case EM_GETLIMITTEXT:
      return st->limit;
    case EM_SETSEL: {
      auto size = static_cast<LONG>(TextOf(hwnd).size());
      LONG a = static_cast<LONG>(wParam), b = static_cast<LONG>(lParam);
      // A start of -1 drops the selection and leaves the caret at its end.
      if (a == -1) {
        st->selStart = st->selEnd;
        return 0;
      }
      // An end that is negative or past the text means the text's end, so (0, -1) selects
      // everything. Example: text "hello" with (4, 1) gives selStart 1 and selEnd 4.
      if (b < 0 || b > size) b = size;
      a = std::clamp<LONG>(a, 0, size);
      st->selStart = static_cast<DWORD>(std::min(a, b));
      st->selEnd = static_cast<DWORD>(std::max(a, b));
      return 0;
    }
    case EM_GETSEL:
      // The out pointers receive the full positions. The packed return caps each end at 0xFFFF so
      // it fits a WORD.
      if (wParam) *reinterpret_cast<DWORD*>(wParam) = st->selStart;
      if (lParam) *reinterpret_cast<DWORD*>(lParam) = st->selEnd;
      return MAKELONG(static_cast<WORD>(std::min<DWORD>(st->selStart, 0xFFFF)),
                      static_cast<WORD>(std::min<DWORD>(st->selEnd, 0xFFFF)));
    case EM_GETMODIFY:
      return st->modified;
    case EM_SETMODIFY:
      st->modified = wParam != 0;
      return 0;
    case EM_SETPASSWORDCHAR:
      st->passwordChar = static_cast<WCHAR>(wParam);
      // Uses the style read on entry. Character 0 also removes ES_PASSWORD.
      SetWindowLongW(hwnd, GWL_STYLE, static_cast<LONG>(wParam ? style | ES_PASSWORD : style & ~ES_PASSWORD));
      return 0;
    case EM_GETPASSWORDCHAR:
      return st->passwordChar;
    case EM_SETREADONLY:
      SetWindowLongW(hwnd, GWL_STYLE, static_cast<LONG>(wParam ? style | ES_READONLY : style & ~ES_READONLY));
      return TRUE;
    case EM_GETLINECOUNT: {
      auto text = TextOf(hwnd);
      // Lines are newline count plus one, so empty text has 1 line and "a\nb\n" has 3.
      return 1 + std::count(text.begin(), text.end(), u'\n');
    }
    case WM_SETFOCUS:
      NotifyParent(hwnd, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      NotifyParent(hwnd, EN_KILLFOCUS);
      return 0;
    case WM_GETDLGCODE:
      // Only multiline edits also ask for all keys.
      return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS | ((style & ES_MULTILINE) ? DLGC_WANTALLKEYS : 0);
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

namespace {
struct StaticState {
  // Not owned: STM_SETIMAGE and STM_SETICON return the previous handle to the caller.
  HANDLE image = nullptr;
};
}  // namespace

LRESULT CALLBACK StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto st = StateOf<StaticState>(hwnd);
  if (!st) return 0;
  DWORD type = StyleOf(hwnd) & SS_TYPEMASK;
  switch (msg) {
    case WM_NCCREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
      // Only icon and bitmap statics treat their creation text as a resource name. They return
      // TRUE without passing WM_NCCREATE on to DefWindowProcW.
      if ((type == SS_ICON || type == SS_BITMAP) && cs && cs->lpszName) {
        // The text names the picture in the module that made the control.
        LPCWSTR name = cs->lpszName;
        // A name whose first unit is 0xFFFF carries an ordinal in its next unit, which becomes an
        // integer resource id.
        if (!IS_INTRESOURCE(name) && name[0] == 0xFFFF) name = MAKEINTRESOURCEW(name[1]);
        // An empty name loads nothing. A failed load also leaves image null.
        if (!IS_INTRESOURCE(name) && !*name) name = nullptr;
        if (name) {
          st->image = type == SS_ICON ? LoadImageW(cs->hInstance, name, IMAGE_ICON, 0, 0, LR_DEFAULTSIZE)
                                      : LoadImageW(cs->hInstance, name, IMAGE_BITMAP, 0, 0, 0);
        }
        return TRUE;
      }
      return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    case STM_SETICON:
    case STM_SETIMAGE: {
      HANDLE old = st->image;
      // STM_SETICON carries the handle in wParam and STM_SETIMAGE in lParam. The image type in
      // STM_SETIMAGE's wParam is not checked.
      st->image = reinterpret_cast<HANDLE>(msg == STM_SETICON ? static_cast<LPARAM>(wParam) : lParam);
      // A bitmap static sizes itself to its bitmap unless told to keep its own size.
      BITMAP bm{};
      // The static resizes only when GetObjectW fills a whole BITMAP. A null handle, or a handle
      // that yields no full BITMAP, leaves the size alone.
      if (type == SS_BITMAP && !(StyleOf(hwnd) & (SS_REALSIZECONTROL | SS_CENTERIMAGE)) && st->image &&
          GetObjectW(st->image, sizeof bm, &bm) == sizeof bm)
        SetWindowPos(hwnd, nullptr, 0, 0, bm.bmWidth, bm.bmHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETICON:
    case STM_GETIMAGE:
      return reinterpret_cast<LRESULT>(st->image);
    case WM_GETDLGCODE:
      return DLGC_STATIC;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

namespace {

// ---- list boxes and combo boxes share one item list ----

struct Item {
  std::u16string text;
  // In a list without strings, the value passed to ADDSTRING or INSERTSTRING lands here and text
  // stays empty.
  LPARAM data = 0;
  // Read and written only by list box messages. Combo boxes track just current.
  bool selected = false;
};

struct ListState {
  std::vector<Item> items;
  // -1 when nothing is current. Inserts and deletes shift it so it keeps naming the same item.
  int current = -1;
  // Only stored and reported; nothing here lays items out by it.
  UINT itemHeight = 16;
  UINT limit = 0;  // combo's edit limit, 0 for none
  bool editSelected = false;  // a combo's whole edit text is selected: typing replaces it
};

bool HasStrings(DWORD style, bool combo) {
  DWORD ownerDraw = combo ? (style & (CBS_OWNERDRAWFIXED | 0x20)) : (style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE));
  DWORD hasStrings = combo ? CBS_HASSTRINGS : LBS_HASSTRINGS;
  // A list keeps strings unless it is owner-drawn without the has-strings style.
  return !ownerDraw || (style & hasStrings);
}

int Insert(ListState& st, int index, LPARAM value, bool strings, bool sorted) {
  Item item;
  if (strings) item.text = value ? reinterpret_cast<LPCWSTR>(value) : u"";
  else item.data = value;
  // -1, or an index past the end, appends.
  if (index == -1 || index > static_cast<int>(st.items.size())) index = static_cast<int>(st.items.size());
  // A sorted list with strings ignores the index and places the item after the last one that
  // compares less or equal without case. Equal items therefore keep their insertion order.
  // Example: "apple", "Cherry" plus "banana" gives index 1.
  if (sorted && strings) {
    index = 0;
    while (index < static_cast<int>(st.items.size()) && CompareNoCase(st.items[index].text, item.text) <= 0) ++index;
  }
  // Reached by a negative index other than -1 in an unsorted list, which inserts nothing.
  if (index < 0) return -1;
  st.items.insert(st.items.begin() + index, std::move(item));
  if (st.current >= index) ++st.current;
  return index;
}

int FindItem(const ListState& st, int after, LPCWSTR text, bool exact) {
  if (!text) return -1;
  std::u16string_view want(text);
  int n = static_cast<int>(st.items.size());
  for (int k = 1; k <= n; ++k) {
    // The search starts just after `after`, wraps around and tests each item once. An `after` out
    // of range starts at item 0. Example: n 4 with after 2 tests 3, 0, 1, 2. A prefix match
    // ignores case, as does an exact one.
    int i = (after < 0 || after >= n ? -1 + k : (after + k) % n);
    if (i < 0 || i >= n) continue;
    std::u16string_view have = st.items[i].text;
    if (exact ? EqualNoCase(have, want)
              : (have.size() >= want.size() && EqualNoCase(have.substr(0, want.size()), want)))
      return i;
  }
  return -1;
}

// WPARAM is unsigned, so -1 becomes huge and fails.
bool Valid(const ListState& st, WPARAM index) { return index < st.items.size(); }

// Messages the list box and the combo box's list both answer; `handled` false for others.
LRESULT ListMessage(HWND hwnd, ListState& st, UINT msg, WPARAM wParam, LPARAM lParam, bool combo, bool& handled) {
  DWORD style = StyleOf(hwnd);
  bool strings = HasStrings(style, combo);
  bool sorted = combo ? (style & CBS_SORT) != 0 : (style & LBS_SORT) != 0;
  const int err = -1;
  handled = true;
  switch (msg) {
    case LB_ADDSTRING:
    case CB_ADDSTRING:
      return Insert(st, -1, lParam, strings, sorted);
    case LB_INSERTSTRING:
    case CB_INSERTSTRING:
      // -1 appends. Any other index past the end fails rather than appending. An insert by index
      // ignores sorting.
      if (static_cast<int>(wParam) != -1 && wParam > st.items.size()) return err;
      return Insert(st, static_cast<int>(wParam), lParam, strings, false);
    case LB_DELETESTRING:
    case CB_DELETESTRING:
      if (!Valid(st, wParam)) return err;
      st.items.erase(st.items.begin() + static_cast<long>(wParam));
      // Deleting the current item leaves nothing current. Deleting one before it moves current
      // down by one. The return is the remaining count.
      if (st.current == static_cast<int>(wParam)) st.current = -1;
      else if (st.current > static_cast<int>(wParam)) --st.current;
      return static_cast<LRESULT>(st.items.size());
    case LB_RESETCONTENT:
    case CB_RESETCONTENT:
      st.items.clear();
      st.current = -1;
      return 0;
    case LB_GETCOUNT:
    case CB_GETCOUNT:
      return static_cast<LRESULT>(st.items.size());
    case LB_GETTEXT:
    case CB_GETLBTEXT:
      if (!Valid(st, wParam) || !lParam) return err;
      if (!strings) {
        *reinterpret_cast<LPARAM*>(lParam) = st.items[wParam].data;
        return sizeof(LPARAM);
      }
      // The buffer must hold the text plus a terminating 0. GETTEXTLEN gives the text length
      // without it.
      std::copy(st.items[wParam].text.begin(), st.items[wParam].text.end(), reinterpret_cast<LPWSTR>(lParam));
      reinterpret_cast<LPWSTR>(lParam)[st.items[wParam].text.size()] = 0;
      return static_cast<LRESULT>(st.items[wParam].text.size());
    case LB_GETTEXTLEN:
    case CB_GETLBTEXTLEN:
      if (!Valid(st, wParam)) return err;
      return strings ? static_cast<LRESULT>(st.items[wParam].text.size()) : sizeof(LPARAM);
    case LB_GETITEMDATA:
    case CB_GETITEMDATA:
      return Valid(st, wParam) ? st.items[wParam].data : err;
    case LB_SETITEMDATA:
    case CB_SETITEMDATA:
      if (!Valid(st, wParam)) return err;
      st.items[wParam].data = lParam;
      return 0;
    case LB_FINDSTRING:
    case CB_FINDSTRING:
      return FindItem(st, static_cast<int>(wParam), reinterpret_cast<LPCWSTR>(lParam), false);
    case LB_FINDSTRINGEXACT:
    case CB_FINDSTRINGEXACT:
      return FindItem(st, static_cast<int>(wParam), reinterpret_cast<LPCWSTR>(lParam), true);
    case LB_GETCURSEL:
    case CB_GETCURSEL:
      return st.current;
    case LB_SETITEMHEIGHT:
      // Only the low word of lParam is kept.
      st.itemHeight = static_cast<UINT>(LOWORD(lParam));
      return 0;
    case LB_GETITEMHEIGHT:
      return st.itemHeight;
  }
  handled = false;
  return 0;
}

bool MultiSelect(DWORD style) { return (style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0; }

}  // namespace

LRESULT CALLBACK ListBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto st = StateOf<ListState>(hwnd);
  if (!st) return 0;
  bool handled = false;
  LRESULT r = ListMessage(hwnd, *st, msg, wParam, lParam, false, handled);
  if (handled) return r;
  DWORD style = StyleOf(hwnd);
  switch (msg) {
    case LB_SETCURSEL:
      // A multi-select list refuses LB_SETCURSEL and keeps its selection.
      if (MultiSelect(style)) return LB_ERR;
      // Every item is deselected first, so an invalid index, -1 included, leaves nothing selected
      // and nothing current.
      for (auto& it : st->items) it.selected = false;
      if (!Valid(*st, wParam)) {
        st->current = -1;
        return LB_ERR;
      }
      st->current = static_cast<int>(wParam);
      st->items[wParam].selected = true;
      return st->current;
    case LB_SETSEL: {
      if (!MultiSelect(style)) return LB_ERR;
      auto index = static_cast<int>(lParam);
      if (index == -1) {
        // Index -1 selects or deselects every item and leaves current alone.
        for (auto& it : st->items) it.selected = wParam != 0;
        return LB_OKAY;
      }
      if (!Valid(*st, static_cast<WPARAM>(index))) return LB_ERR;
      st->items[index].selected = wParam != 0;
      // Selecting or deselecting one item also moves current to it.
      st->current = index;
      return LB_OKAY;
    }
    case LB_GETSEL:
      return Valid(*st, wParam) ? (st->items[wParam].selected ? 1 : 0) : LB_ERR;
    case LB_GETSELCOUNT:
      if (!MultiSelect(style)) return LB_ERR;
      return std::count_if(st->items.begin(), st->items.end(), [](const Item& i) { return i.selected; });
    case LB_GETSELITEMS: {
      if (!MultiSelect(style)) return LB_ERR;
      auto* out = reinterpret_cast<int*>(lParam);
      int n = 0;
      // Writes at most wParam indices, in ascending order. A null buffer yields 0.
      for (size_t i = 0; i < st->items.size() && out && static_cast<WPARAM>(n) < wParam; ++i)
        if (st->items[i].selected) out[n++] = static_cast<int>(i);
      return n;
    }
    case WM_SETFOCUS:
      if (style & LBS_NOTIFY) NotifyParent(hwnd, LBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      if (style & LBS_NOTIFY) NotifyParent(hwnd, LBN_KILLFOCUS);
      return 0;
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK ComboBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto st = StateOf<ListState>(hwnd);
  if (!st) return 0;
  bool handled = false;
  LRESULT r = ListMessage(hwnd, *st, msg, wParam, lParam, true, handled);
  if (handled) {
    // The edit text is emptied after a reset, and after any deletion that leaves nothing current.
    // That includes deleting some item while nothing was current, which also clears typed text.
    if ((msg == CB_RESETCONTENT) || (msg == CB_DELETESTRING && st->current == -1)) StoreText(hwnd, u"");
    return r;
  }
  DWORD style = StyleOf(hwnd);
  bool dropList = (style & 0x3) == CBS_DROPDOWNLIST;
  switch (msg) {
    // Neither branch notifies the parent. An invalid index, -1 included, empties both the
    // selection and the edit text.
    case CB_SETCURSEL:
      if (!Valid(*st, wParam)) {
        st->current = -1;
        StoreText(hwnd, u"");
        return CB_ERR;
      }
      st->current = static_cast<int>(wParam);
      StoreText(hwnd, st->items[wParam].text);
      return st->current;
    case CB_SELECTSTRING: {
      int i = FindItem(*st, static_cast<int>(wParam), reinterpret_cast<LPCWSTR>(lParam), false);
      if (i < 0) return CB_ERR;
      st->current = i;
      StoreText(hwnd, st->items[i].text);
      return i;
    }
    case CB_LIMITTEXT:
      // 0 means no limit. The limit is checked only when a character is typed, not on WM_SETTEXT.
      st->limit = static_cast<UINT>(wParam);
      return TRUE;
    case WM_SETTEXT: {
      LPCWSTR text = reinterpret_cast<LPCWSTR>(lParam);
      // A drop-down list takes only text equal to an item, ignoring case, and then stores the
      // item's own text. Example: with items "Red" and "Green", "green" makes item 1 current with
      // text "Green". With no match it returns CB_ERR and changes nothing.
      if (dropList) {
        int i = FindItem(*st, -1, text ? text : u"", true);
        if (i < 0) return CB_ERR;
        st->current = i;
        StoreText(hwnd, st->items[i].text);
        return TRUE;
      }
      StoreText(hwnd, text ? text : u"");
      // Other combo boxes store any text. An exact match becomes current, and anything else leaves
      // -1.
      st->current = FindItem(*st, -1, text ? text : u"", true);
      return TRUE;
    }
    case WM_CHAR: {
      if (dropList) return 0;
      WCHAR ch = static_cast<WCHAR>(wParam);
      std::u16string text = TextOf(hwnd);
      // While the whole text is selected, a backspace or printable character first empties it. A
      // backspace ends there, with both edit notifications.
      if (st->editSelected && (ch == VK_BACK || ch >= 0x20)) {
        text.clear();
        st->editSelected = false;
        if (ch == VK_BACK) {
          StoreText(hwnd, text);
          NotifyParent(hwnd, CBN_EDITUPDATE);
          NotifyParent(hwnd, CBN_EDITCHANGE);
          return 0;
        }
      }
      // This edit has no caret position: a backspace removes the last unit and a character is
      // appended at the end.
      if (ch == VK_BACK) {
        if (text.empty()) return 0;
        text.pop_back();
      } else {
        if (ch < 0x20) return 0;
        if (st->limit && text.size() >= st->limit) {
          MessageBeep(0);
          return 0;
        }
        text.push_back(ch);
      }
      StoreText(hwnd, text);
      // Typing always leaves no item current, even when the new text equals an item.
      st->current = -1;
      NotifyParent(hwnd, CBN_EDITUPDATE);
      NotifyParent(hwnd, CBN_EDITCHANGE);
      return 0;
    }
    case CB_SETEDITSEL:
      if (dropList) return CB_ERR;
      // Only the select-all form, start 0 and end -1, marks the text selected. Any other range
      // clears the mark.
      st->editSelected = LOWORD(lParam) == 0 && static_cast<SHORT>(HIWORD(lParam)) == -1;
      return TRUE;
    case WM_SETFOCUS:
      // As on Windows, a combo box's edit text is selected when the box takes the focus.
      if (!dropList) st->editSelected = !TextOf(hwnd).empty();
      NotifyParent(hwnd, CBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      NotifyParent(hwnd, CBN_KILLFOCUS);
      return 0;
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS | DLGC_WANTCHARS | (dropList ? 0 : DLGC_HASSETSEL);
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

namespace {
struct ScrollState {
  // Starts with range 0..100 and position 0.
  int min = 0, max = 100, pos = 0;
};
}  // namespace

LRESULT CALLBACK ScrollBarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto st = StateOf<ScrollState>(hwnd);
  if (!st) return 0;
  switch (msg) {
    case SBM_SETRANGE:
      st->min = static_cast<int>(wParam);
      st->max = static_cast<int>(lParam);
      // A reversed range is allowed, and the position is pulled into it. Example: min 10, max 0
      // and pos 20 give pos 10.
      st->pos = std::clamp(st->pos, std::min(st->min, st->max), std::max(st->min, st->max));
      return 0;
    case SBM_GETRANGE:
      if (wParam) *reinterpret_cast<int*>(wParam) = st->min;
      if (lParam) *reinterpret_cast<int*>(lParam) = st->max;
      return 0;
    case SBM_SETPOS: {
      int old = st->pos;
      // Returns the previous position. Example: range 0..100 at 30, setting 150 stores 100 and
      // returns 30. lParam is not read.
      st->pos = std::clamp(static_cast<int>(wParam), std::min(st->min, st->max), std::max(st->min, st->max));
      return old;
    }
    case SBM_GETPOS:
      return st->pos;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace winlayer::user
