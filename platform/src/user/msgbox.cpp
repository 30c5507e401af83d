// Message boxes as real dialogs from a template made in memory: the icon, the text and the
// buttons of the MB_* type under Windows' ids, so that a WH_CBT hook (HCBT_ACTIVATE) finds
// and renames the buttons, on whatever thread shows the box. The UI driver answers it.
#include <algorithm>
#include <string>
#include <vector>

#include <win/layer.h>
#include <win/user.h>

#include "user/builder.h"
#include "user/internal.h"

namespace winlayer::user {
namespace {

// Layout in dialog units. The text is measured with an average character width of the
// dialog font (3.5 units), which keeps the layout the same on every machine.
constexpr int kMargin = 10;
constexpr int kIconSize = 21;
constexpr int kButtonWidth = 50;
constexpr int kButtonHeight = 14;
constexpr int kButtonGap = 4;
constexpr int kLineHeight = 8;
constexpr int kMaxTextWidth = 250;
constexpr int kCharWidthTimesTwo = 7;
constexpr WORD kTextId = 0xFFFF;
constexpr WORD kIconId = 20;

// A button of the box: the id that EndDialog returns when it is clicked, and its caption, in which
// & marks the mnemonic.
struct Button {
  int id;
  const char16_t* text;
};

// The buttons, left to right, for the button kind in the type's low bits; MB_OK, and any kind not
// listed, gets OK alone.
std::vector<Button> ButtonsOf(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {{IDOK, u"OK"}, {IDCANCEL, u"Cancel"}};
    case MB_ABORTRETRYIGNORE: return {{IDABORT, u"&Abort"}, {IDRETRY, u"&Retry"}, {IDIGNORE, u"&Ignore"}};
    case MB_YESNOCANCEL: return {{IDYES, u"&Yes"}, {IDNO, u"&No"}, {IDCANCEL, u"Cancel"}};
    case MB_YESNO: return {{IDYES, u"&Yes"}, {IDNO, u"&No"}};
    case MB_RETRYCANCEL: return {{IDRETRY, u"&Retry"}, {IDCANCEL, u"Cancel"}};
    case MB_CANCELTRYCONTINUE: return {{IDCANCEL, u"Cancel"}, {IDTRYAGAIN, u"&Try Again"}, {IDCONTINUE, u"&Continue"}};
  }
  return {{IDOK, u"OK"}};
}

// The system icon resource id for the icon bits of the type; 0 when none of the four is set, and
// then the box has no icon.
WORD IconOf(UINT type) {
  switch (type & 0xF0) {
    case MB_ICONHAND: return 32513;         // IDI_HAND
    case MB_ICONQUESTION: return 32514;     // IDI_QUESTION
    case MB_ICONEXCLAMATION: return 32515;  // IDI_EXCLAMATION
    case MB_ICONASTERISK: return 32516;     // IDI_ASTERISK
  }
  return 0;
}

// Everything the dialog procedure needs. It lives on MessageBoxW's stack and is reached through a
// window property, which stays valid because the modal loop ends before MessageBoxW returns.
struct Box {
  std::u16string text;
  UINT type = 0;
  std::vector<Button> buttons;
  size_t defaultIndex = 0;
  HICON icon = nullptr;
};

// Width of the longest line and the number of lines once long lines wrap, in dialog units.
void Measure(const std::u16string& text, int& width, int& lines) {
  width = 0;
  lines = 0;
  size_t start = 0;
  while (true) {
    size_t end = text.find(u'\n', start);
    size_t length = (end == std::u16string::npos ? text.size() : end) - start;
    // A CR LF line ending leaves its \r at the end of the line, and the \r takes no width.
    if (length && text[start + length - 1] == u'\r') --length;
    // Each character is 3.5 units wide. A 40-character line is 140 units and one line. A
    // 100-character line gives 350, is capped at 250 wide and counts (350 + 249) / 250 = 2 lines.
    // The 100000 cap keeps the product within int, and an empty text still counts one line.
    int w = static_cast<int>(std::min<size_t>(length, 100000)) * kCharWidthTimesTwo / 2;
    width = std::max(width, std::min(w, kMaxTextWidth));
    lines += std::max(1, (w + kMaxTextWidth - 1) / kMaxTextWidth);
    if (end == std::u16string::npos) break;
    start = end + 1;
  }
}

std::vector<BYTE> BoxTemplate(const Box& box, const std::u16string& caption) {
  int textWidth = 0, lines = 0;
  Measure(box.text, textWidth, lines);
  // With an icon, the text starts after it and a second margin: 10 + 21 + 10 = 41.
  int textX = kMargin + (box.icon ? kIconSize + kMargin : 0);
  int textHeight = lines * kLineHeight;
  int top = kMargin;
  int contentHeight = std::max(textHeight, box.icon ? kIconSize : 0);
  int count = static_cast<int>(box.buttons.size());
  // Three buttons take 3 * 50 + 2 * 4 = 158 units.
  int buttonsWidth = count * kButtonWidth + (count - 1) * kButtonGap;
  // The title is measured like the text and capped at 200 characters, so a long title widens the
  // box, to at most 200 * 3.5 + 40 = 740 units.
  int captionWidth = static_cast<int>(std::min<size_t>(caption.size(), 200)) * kCharWidthTimesTwo / 2 + 40;
  int width = std::max({textX + textWidth + kMargin, buttonsWidth + 2 * kMargin, captionWidth});
  int buttonsY = top + contentHeight + kMargin;
  int height = buttonsY + kButtonHeight + kMargin - 3;
  // MB_SYSTEMMODAL and MB_TOPMOST both make the box topmost.
  DWORD exStyle = (box.type & (MB_SYSTEMMODAL | MB_TOPMOST)) ? WS_EX_TOPMOST : 0;
  TemplateWriter t(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER, exStyle, 0, 0,
                   static_cast<short>(width), static_cast<short>(height), caption);
  if (box.icon)
    t.Add(Kind::Static, kIconId, u"", SS_ICON | WS_VISIBLE, kMargin, top, kIconSize, kIconSize);
  // The text is centred against the icon when the icon is taller; when the text is taller, the
  // icon stays at the top.
  int textY = top + (contentHeight - textHeight) / 2;
  t.Add(Kind::Static, kTextId, box.text, SS_LEFT | SS_NOPREFIX | WS_GROUP | WS_VISIBLE, static_cast<short>(textX),
        static_cast<short>(textY), static_cast<short>(textWidth), static_cast<short>(textHeight));
  // The row of buttons is centred in the box.
  int x = (width - buttonsWidth) / 2;
  for (size_t i = 0; i < box.buttons.size(); ++i) {
    // Only the default button gets BS_DEFPUSHBUTTON, and the first button starts a tab group.
    DWORD style = (i == box.defaultIndex ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | WS_TABSTOP | WS_VISIBLE |
                  (i == 0 ? WS_GROUP : 0);
    t.Add(Kind::Button, static_cast<WORD>(box.buttons[i].id), box.buttons[i].text, style, static_cast<short>(x),
          static_cast<short>(buttonsY), kButtonWidth, kButtonHeight);
    x += kButtonWidth + kButtonGap;
  }
  return t.Bytes();
}

INT_PTR CALLBACK BoxProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG: {
      auto* box = reinterpret_cast<Box*>(lParam);
      // The box pointer is kept as a property because only WM_INITDIALOG carries lParam.
      SetPropW(dlg, u"WinLayer.MessageBox", box);
      // Marking the dialog data lets the UI driver answer this dialog as a message box.
      if (auto w = Find(dlg); w && w->dialog) {
        w->dialog->messageBox = true;
        w->dialog->messageType = box->type;
        w->dialog->messageText = box->text;
      }
      if (box->icon) SendDlgItemMessageW(dlg, kIconId, STM_SETICON, reinterpret_cast<WPARAM>(box->icon), 0);
      // Focus goes to the default button, and FALSE tells the dialog code not to set the focus
      // again.
      SetFocus(GetDlgItem(dlg, box->buttons[box->defaultIndex].id));
      return FALSE;
    }
    case WM_COMMAND: {
      auto* box = static_cast<Box*>(GetPropW(dlg, u"WinLayer.MessageBox"));
      if (!box || HIWORD(wParam) != BN_CLICKED) return FALSE;
      int id = LOWORD(wParam);
      // Only the box's own buttons end it; any other command is swallowed.
      bool own = std::any_of(box->buttons.begin(), box->buttons.end(), [id](const Button& b) { return b.id == id; });
      // Escape and the close box end a box with a single button, and one with Cancel.
      if (!own && id == IDCANCEL && box->buttons.size() == 1) {
        // A single-button box answers with its one button's id, so MB_OK gives IDOK.
        id = box->buttons.front().id;
        own = true;
      }
      if (own) EndDialog(dlg, id);
      return TRUE;
    }
    case WM_DESTROY:
      RemovePropW(dlg, u"WinLayer.MessageBox");
      return FALSE;
  }
  return FALSE;
}

}  // namespace
}  // namespace winlayer::user

extern "C" int WINAPI MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
  using namespace winlayer::user;
  try {
    Box box;
    box.text = lpText ? lpText : u"";
    box.type = uType;
    box.buttons = ButtonsOf(uType);
    // The MB_DEFMASK bits give the index, so MB_DEFBUTTON2 gives 1. An index past the buttons
    // falls back to the first: MB_DEFBUTTON3 on MB_YESNO makes Yes the default.
    size_t def = (uType & MB_DEFMASK) >> 8;
    box.defaultIndex = def < box.buttons.size() ? def : 0;
    if (WORD icon = IconOf(uType)) box.icon = LoadIconW(nullptr, MAKEINTRESOURCEW(icon));
    std::u16string caption = lpCaption ? lpCaption : u"Error";
    auto bytes = BoxTemplate(box, caption);
    // Runs the modal loop to its end while the box is on this stack; -1 means the dialog could not
    // be made.
    INT_PTR r = ModalDialog(nullptr, bytes, hWnd, BoxProc, reinterpret_cast<LPARAM>(&box), u"MessageBox");
    // The icon was loaded for this box alone and is destroyed with it.
    if (box.icon) DestroyIcon(box.icon);
    // A box that could not be shown answers 0.
    return r == -1 ? 0 : static_cast<int>(r);
  } catch (...) {
    // Any exception, such as a failed allocation for the template, is reported as lack of memory.
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
}
