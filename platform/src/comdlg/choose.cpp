// The font and colour choosers. The font list is the Windows names the layer draws with its own
// faces and the families installed on the machine; the colour is typed
// as its red, green and blue parts. A caller's hook hears the dialog's messages first, and
// its nonzero answer stands in for the dialog's own handling, as with the older common
// dialogs.
#include <algorithm>
#include <string>

#include <win/commdlg.h>
#include <win/layer.h>
#include <win/user.h>

#include "comdlg/common.h"
#include "ddi/font.h"
#include "user/builder.h"
#include "user/internal.h"

namespace winlayer::comdlg {
namespace {

struct Face {
  std::u16string name;
  bool trueType;  // TrueType or OpenType outlines: what CF_TTONLY keeps
};
// The Windows core faces stand for the TrueType faces the layer draws them with; the shell's
// dialog name is a substitute, no font of its own.
const Face kStandIns[] = {
    {u"Arial", true}, {u"Courier New", true}, {u"MS Shell Dlg", false}, {u"Times New Roman", true}};
// Sizes listed in the size box, in points; CF_LIMITSIZE drops those outside the caller's range,
// and any typed size inside the range is still accepted.
constexpr int kSizes[] = {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};
constexpr const char16_t* kStyles[] = {u"Regular", u"Italic", u"Bold", u"Bold Italic"};
// Points and pixel heights convert at 96 per inch: 10 points is 960/72, rounded to 13 pixels, and
// 13 pixels is 936/96, rounded back to 10 points.
constexpr int kScreenDpi = 96;
constexpr int kPointsPerInch = 72;
constexpr LONG kNormal = 400;
constexpr LONG kBold = 700;
constexpr int kLargestSize = 1638;  // the largest point size the font dialog takes
// One property name holds either the CHOOSEFONTW or the CHOOSECOLORW pointer, by which dialog owns
// the window.
constexpr const char16_t* kStateProp = u"WinLayer.Chooser";

// Reads the control's whole text; a missing control gives an empty string.
std::u16string TextOf(HWND dlg, int id) {
  HWND h = GetDlgItem(dlg, id);
  int n = h ? GetWindowTextLengthW(h) : 0;
  std::u16string s(static_cast<size_t>(n) + 1, u'\0');
  if (h) GetWindowTextW(h, s.data(), n + 1);
  s.resize(static_cast<size_t>(n));
  return s;
}

// A whole number typed by the user, within [low, high]; false for anything else.
bool Number(const std::u16string& text, int low, int high, int& out) {
  // Six digits at most keep v below 1000000, so it cannot overflow; empty text, signs and spaces
  // all fail.
  if (text.empty() || text.size() > 6) return false;
  int v = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return false;
    v = v * 10 + (c - u'0');
  }
  if (v < low || v > high) return false;
  out = v;
  return true;
}

// ---- fonts ----

struct FontChooser {
  CHOOSEFONTW* cf = nullptr;
};

// A null hook answers 0, so the dialog handles the message itself.
INT_PTR CallHook(LPCFHOOKPROC hook, HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  return hook ? static_cast<INT_PTR>(hook(dlg, msg, wParam, lParam)) : 0;
}

// One entry a family; a family is TrueType when any of its files is.
std::vector<Face> ChooserFaces(bool trueTypeOnly) {
  std::vector<Face> faces(std::begin(kStandIns), std::end(kStandIns));
  const std::size_t standIns = faces.size();
  for (const ddi::InstalledFont& f : ddi::InstalledFonts()) {
    // Face names hold LF_FACESIZE - 1 characters, as the enumeration gives them.
    std::u16string name = f.family.substr(0, LF_FACESIZE - 1);
    const bool trueType = f.trueType || f.openType;
    auto same = std::find_if(faces.begin(), faces.end(), [&](const Face& x) { return EqualNoCase(x.name, name); });
    // Installed families merge by name without case; a merged family turns TrueType once any of
    // its entries is.
    if (same == faces.end()) faces.push_back({std::move(name), trueType});
    else if (same - faces.begin() >= static_cast<std::ptrdiff_t>(standIns)) same->trueType = same->trueType || trueType;
  }
  // MS Shell Dlg is marked non-TrueType, so CF_TTONLY removes it along with every non-TrueType
  // family.
  if (trueTypeOnly) std::erase_if(faces, [](const Face& x) { return !x.trueType; });
  return faces;
}

void InitFont(HWND dlg, CHOOSEFONTW& cf) {
  // The face box is sorted, so the order added here does not show.
  for (const Face& face : ChooserFaces((cf.Flags & CF_TTONLY) != 0))
    SendDlgItemMessageW(dlg, cmb1, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(face.name.c_str()));
  // Style indexes hold italic in bit 0 and bold in bit 1, matching kStyles: 0 Regular, 1 Italic, 2
  // Bold, 3 Bold Italic.
  for (auto style : kStyles) SendDlgItemMessageW(dlg, cmb2, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(style));
  for (int size : kSizes) {
    // With CF_LIMITSIZE only the listed sizes within [nSizeMin, nSizeMax] are added.
    if ((cf.Flags & CF_LIMITSIZE) && (size < cf.nSizeMin || size > cf.nSizeMax)) continue;
    SendDlgItemMessageW(dlg, cmb3, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(FromUtf8(std::to_string(size)).c_str()));
  }
  // Defaults when no LOGFONTW is given: Arial, 10 points, Regular.
  std::u16string face = u"Arial";
  int points = 10;
  int style = 0;
  if ((cf.Flags & CF_INITTOLOGFONTSTRUCT) && cf.lpLogFont) {
    const LOGFONTW& lf = *cf.lpLogFont;
    std::u16string given = BoundedText(lf.lfFaceName, LF_FACESIZE);
    if (!given.empty()) face = given;
    // Either sign of lfHeight converts the same way, e.g. -16 gives 16*72/96 = 12 points; zero
    // keeps 10.
    if (lf.lfHeight < 0) points = MulDiv(-lf.lfHeight, kPointsPerInch, kScreenDpi);
    else if (lf.lfHeight > 0) points = MulDiv(lf.lfHeight, kPointsPerInch, kScreenDpi);
    // Weight 700 or more counts as bold, anything lighter as regular.
    style = (lf.lfItalic ? 1 : 0) + (lf.lfWeight >= kBold ? 2 : 0);
    CheckDlgButton(dlg, chx1, lf.lfStrikeOut ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dlg, chx2, lf.lfUnderline ? BST_CHECKED : BST_UNCHECKED);
  }
  // A face the list does not hold (one CF_TTONLY leaves out) is not chosen for the user.
  const LRESULT at =
      SendDlgItemMessageW(dlg, cmb1, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(face.c_str()));
  SendDlgItemMessageW(dlg, cmb1, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
  SendDlgItemMessageW(dlg, cmb2, CB_SETCURSEL, static_cast<WPARAM>(style), 0);
  // The size goes into the edit part of the drop-down box, so a size that is not listed can still
  // show.
  SetDlgItemTextW(dlg, cmb3, FromUtf8(std::to_string(points)).c_str());
  // Without CF_EFFECTS both boxes are hidden and AcceptFont leaves strikeout and underline clear.
  if (!(cf.Flags & CF_EFFECTS)) {
    ShowWindow(GetDlgItem(dlg, chx1), SW_HIDE);
    ShowWindow(GetDlgItem(dlg, chx2), SW_HIDE);
  }
}

bool AcceptFont(HWND dlg, CHOOSEFONTW& cf) {
  // The accepted range is the caller's limits under CF_LIMITSIZE, otherwise 1 to kLargestSize.
  int low = (cf.Flags & CF_LIMITSIZE) ? cf.nSizeMin : 1;
  int high = (cf.Flags & CF_LIMITSIZE) ? cf.nSizeMax : kLargestSize;
  int points = 0;
  if (!Number(TextOf(dlg, cmb3), low, high, points)) {
    std::u16string text = u"Size must be between " + FromUtf8(std::to_string(low)) + u" and " +
                          FromUtf8(std::to_string(high)) + u" points.";
    MessageBoxW(dlg, text.c_str(), u"Font", MB_OK | MB_ICONWARNING);
    return false;
  }
  // The face box is a drop-down list, so its text is the selected entry, or empty when nothing is
  // chosen.
  std::u16string face = TextOf(dlg, cmb1);
  if (face.empty()) {
    MessageBoxW(dlg, u"There is no font with that name.\nChoose a font from the list of fonts.", u"Font",
                MB_OK | MB_ICONWARNING);
    return false;
  }
  // No style selection reads as -1 and is clamped to Regular.
  LRESULT style = std::max<LRESULT>(0, SendDlgItemMessageW(dlg, cmb2, CB_GETCURSEL, 0, 0));
  LOGFONTW& lf = *cf.lpLogFont;
  // The caller's LOGFONTW is rebuilt from zero, so fields not set below, such as width and
  // escapement, come back as 0.
  lf = LOGFONTW{};
  // A negative height asks for the character height: 12 points gives -(12*96/72) = -16.
  lf.lfHeight = -MulDiv(points, kScreenDpi, kPointsPerInch);
  lf.lfWeight = (style & 2) ? kBold : kNormal;
  lf.lfItalic = (style & 1) ? 1 : 0;
  if (cf.Flags & CF_EFFECTS) {
    lf.lfStrikeOut = IsDlgButtonChecked(dlg, chx1) == BST_CHECKED;
    lf.lfUnderline = IsDlgButtonChecked(dlg, chx2) == BST_CHECKED;
  }
  lf.lfCharSet = 1;  // DEFAULT_CHARSET
  // The face is cut to LF_FACESIZE - 1 units so the terminator always fits.
  size_t n = std::min<size_t>(face.size(), LF_FACESIZE - 1);
  std::copy_n(face.begin(), n, lf.lfFaceName);
  lf.lfFaceName[n] = 0;
  // iPointSize counts tenths of a point: 12 points is stored as 120.
  cf.iPointSize = points * 10;
  cf.nFontType = static_cast<WORD>(SCREEN_FONTTYPE | ((style & 2) ? BOLD_FONTTYPE : REGULAR_FONTTYPE) |
                                   ((style & 1) ? ITALIC_FONTTYPE : 0));
  return true;
}

INT_PTR CALLBACK FontProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    auto* cf = reinterpret_cast<CHOOSEFONTW*>(lParam);
    // The pointer stays on the window for later messages, which arrive without it.
    SetPropW(dlg, kStateProp, cf);
    InitFont(dlg, *cf);
    // The hook's answer to WM_INITDIALOG is returned in place of TRUE.
    if (cf->Flags & CF_ENABLEHOOK) return CallHook(cf->lpfnHook, dlg, msg, wParam, lParam);
    return TRUE;
  }
  auto* cf = static_cast<CHOOSEFONTW*>(GetPropW(dlg, kStateProp));
  // Messages before WM_INITDIALOG or after WM_DESTROY find no pointer and get default handling.
  if (!cf) return FALSE;
  // A nonzero hook answer ends handling here, so a hook can take over OK and Cancel.
  if ((cf->Flags & CF_ENABLEHOOK) && CallHook(cf->lpfnHook, dlg, msg, wParam, lParam)) return TRUE;
  if (msg == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
    // A rejected OK has already warned the user and keeps the dialog open.
    if (LOWORD(wParam) == IDOK && AcceptFont(dlg, *cf)) EndDialog(dlg, IDOK);
    if (LOWORD(wParam) == IDCANCEL) EndDialog(dlg, IDCANCEL);
    return TRUE;
  }
  // The property goes with the window, after the hook has seen WM_DESTROY.
  if (msg == WM_DESTROY) RemovePropW(dlg, kStateProp);
  return FALSE;
}

// Dialog units; the control ids are the ones InitFont, AcceptFont and FontProc address.
std::vector<BYTE> FontTemplate() {
  using user::Kind;
  constexpr DWORD kTab = WS_TABSTOP | WS_VISIBLE;
  user::TemplateWriter t(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_3DLOOK, 0, 0, 0, 264, 120, u"Font");
  t.Add(Kind::Static, stc1, u"&Font:", SS_LEFT | WS_VISIBLE, 7, 7, 98, 9);
  t.Add(Kind::ComboBox, cmb1, u"", CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL | kTab, 7, 18, 98, 76);
  t.Add(Kind::Static, stc2, u"Font st&yle:", SS_LEFT | WS_VISIBLE, 110, 7, 64, 9);
  t.Add(Kind::ComboBox, cmb2, u"", CBS_DROPDOWNLIST | WS_VSCROLL | kTab, 110, 18, 64, 76);
  t.Add(Kind::Static, stc3, u"&Size:", SS_LEFT | WS_VISIBLE, 179, 7, 30, 9);
  t.Add(Kind::ComboBox, cmb3, u"", CBS_DROPDOWN | WS_VSCROLL | kTab, 179, 18, 32, 76);
  t.Add(Kind::Button, chx1, u"Stri&keout", BS_AUTOCHECKBOX | kTab, 13, 40, 60, 10);
  t.Add(Kind::Button, chx2, u"&Underline", BS_AUTOCHECKBOX | kTab, 13, 54, 60, 10);
  t.Add(Kind::Button, IDOK, u"OK", BS_DEFPUSHBUTTON | kTab, 218, 6, 40, 14);
  t.Add(Kind::Button, IDCANCEL, u"Cancel", BS_PUSHBUTTON | kTab, 218, 23, 40, 14);
  return t.Bytes();
}

// ---- colours ----

void ShowColor(HWND dlg, COLORREF c) {
  // Each part, 0 to 255, shows in its own edit box.
  SetDlgItemInt(dlg, COLOR_RED, GetRValue(c), FALSE);
  SetDlgItemInt(dlg, COLOR_GREEN, GetGValue(c), FALSE);
  SetDlgItemInt(dlg, COLOR_BLUE, GetBValue(c), FALSE);
}

INT_PTR CALLBACK ColorProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    auto* cc = reinterpret_cast<CHOOSECOLORW*>(lParam);
    SetPropW(dlg, kStateProp, cc);
    // Three characters a box are enough for 255, and ES_NUMBER keeps out everything but digits.
    for (int id : {COLOR_RED, COLOR_GREEN, COLOR_BLUE}) SendDlgItemMessageW(dlg, id, EM_LIMITTEXT, 3, 0);
    // Without CC_RGBINIT the boxes start at black.
    ShowColor(dlg, (cc->Flags & CC_RGBINIT) ? cc->rgbResult : RGB(0, 0, 0));
    if (cc->Flags & CC_ENABLEHOOK) return CallHook(cc->lpfnHook, dlg, msg, wParam, lParam);
    return TRUE;
  }
  auto* cc = static_cast<CHOOSECOLORW*>(GetPropW(dlg, kStateProp));
  if (!cc) return FALSE;
  if ((cc->Flags & CC_ENABLEHOOK) && CallHook(cc->lpfnHook, dlg, msg, wParam, lParam)) return TRUE;
  if (msg == WM_COMMAND && HIWORD(wParam) == EN_SETFOCUS) {
    // A part taken up is selected whole, so that typing replaces it.
    SendMessageW(reinterpret_cast<HWND>(lParam), EM_SETSEL, 0, -1);
    return TRUE;
  }
  if (msg == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
    if (LOWORD(wParam) == IDOK) {
      int part[3];
      const int ids[3] = {COLOR_RED, COLOR_GREEN, COLOR_BLUE};
      for (int i = 0; i < 3; ++i) {
        // The first part that is empty or above 255 stops with a warning and leaves rgbResult as
        // it was.
        if (!Number(TextOf(dlg, ids[i]), 0, 255, part[i])) {
          MessageBoxW(dlg, u"Enter a value between 0 and 255.", u"Color", MB_OK | MB_ICONWARNING);
          return TRUE;
        }
      }
      // rgbResult changes only here, once all three parts have passed.
      cc->rgbResult = RGB(static_cast<BYTE>(part[0]), static_cast<BYTE>(part[1]), static_cast<BYTE>(part[2]));
      EndDialog(dlg, IDOK);
    }
    if (LOWORD(wParam) == IDCANCEL) EndDialog(dlg, IDCANCEL);
    return TRUE;
  }
  if (msg == WM_DESTROY) RemovePropW(dlg, kStateProp);
  return FALSE;
}

std::vector<BYTE> ColorTemplate() {
  using user::Kind;
  constexpr DWORD kTab = WS_TABSTOP | WS_VISIBLE;
  user::TemplateWriter t(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_3DLOOK, 0, 0, 0, 150, 80, u"Color");
  const struct {
    int id;
    const char16_t* label;
  } parts[] = {{COLOR_RED, u"&Red:"}, {COLOR_GREEN, u"&Green:"}, {COLOR_BLUE, u"Bl&ue:"}};
  short y = 8;
  for (auto& p : parts) {
    // Labels take id -1, that is 0xFFFF, and sit 2 units below their box's top to line up with its
    // text.
    t.Add(Kind::Static, static_cast<WORD>(-1), p.label, SS_LEFT | WS_VISIBLE, 7, static_cast<short>(y + 2), 30, 8);
    t.Add(Kind::Edit, static_cast<WORD>(p.id), u"", ES_NUMBER | WS_BORDER | kTab, 40, y, 30, 12);
    // Rows are 18 units apart, putting the boxes at y 8, 26 and 44.
    y += 18;
  }
  t.Add(Kind::Button, IDOK, u"OK", BS_DEFPUSHBUTTON | kTab, 93, 8, 50, 14);
  t.Add(Kind::Button, IDCANCEL, u"Cancel", BS_PUSHBUTTON | kTab, 93, 26, 50, 14);
  return t.Bytes();
}

}  // namespace
}  // namespace winlayer::comdlg

using namespace winlayer::comdlg;

extern "C" {

BOOL WINAPI ChooseFontW(LPCHOOSEFONTW lpcf) {
  SetExtendedError(0);
  // lpLogFont is required even without CF_INITTOLOGFONTSTRUCT, because AcceptFont writes the
  // result there.
  if (!lpcf || !lpcf->lpLogFont) {
    SetExtendedError(CDERR_INITIALIZATION);
    return FALSE;
  }
  // Checks run in this order, and the first failure sets its extended error and returns FALSE.
  if (lpcf->lStructSize != sizeof(CHOOSEFONTW)) {
    SetExtendedError(CDERR_STRUCTSIZE);
    return FALSE;
  }
  if ((lpcf->Flags & CF_ENABLEHOOK) && !lpcf->lpfnHook) {
    SetExtendedError(CDERR_NOHOOK);
    return FALSE;
  }
  // Reversed limits would reject every size, so they fail before the dialog opens.
  if ((lpcf->Flags & CF_LIMITSIZE) && lpcf->nSizeMax < lpcf->nSizeMin) {
    SetExtendedError(CFERR_MAXLESSTHANMIN);
    return FALSE;
  }
  try {
    auto bytes = FontTemplate();
    INT_PTR r = winlayer::user::ModalDialog(nullptr, bytes, lpcf->hwndOwner, FontProc, reinterpret_cast<LPARAM>(lpcf),
                                            u"ChooseFont");
    // -1 means the dialog could not run; Cancel returns FALSE with extended error 0.
    if (r == -1) SetExtendedError(CDERR_DIALOGFAILURE);
    return r == IDOK;
  } catch (...) {
    SetExtendedError(CDERR_MEMALLOCFAILURE);
    return FALSE;
  }
}

BOOL WINAPI ChooseColorW(LPCHOOSECOLORW lpcc) {
  SetExtendedError(0);
  // lpCustColors must be present, though the dialog never reads it.
  if (!lpcc || !lpcc->lpCustColors) {
    SetExtendedError(CDERR_INITIALIZATION);
    return FALSE;
  }
  if (lpcc->lStructSize != sizeof(CHOOSECOLORW)) {
    SetExtendedError(CDERR_STRUCTSIZE);
    return FALSE;
  }
  if ((lpcc->Flags & CC_ENABLEHOOK) && !lpcc->lpfnHook) {
    SetExtendedError(CDERR_NOHOOK);
    return FALSE;
  }
  try {
    auto bytes = ColorTemplate();
    INT_PTR r = winlayer::user::ModalDialog(nullptr, bytes, lpcc->hwndOwner, ColorProc, reinterpret_cast<LPARAM>(lpcc),
                                            u"ChooseColor");
    // As with the font dialog, only -1 sets an extended error; Cancel leaves 0.
    if (r == -1) SetExtendedError(CDERR_DIALOGFAILURE);
    return r == IDOK;
  } catch (...) {
    SetExtendedError(CDERR_MEMALLOCFAILURE);
    return FALSE;
  }
}

}  // extern "C"
