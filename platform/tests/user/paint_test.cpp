// Windows paint through the engine: a dialog with every control kind gives the checked-in
// picture pixel for pixel, and a password never shows in a picture.
#include <gtest/gtest.h>

#include <png.h>

#include <fstream>
#include <string>
#include <vector>

#include <win/uidriver.h>
#include <win/windows.h>

namespace {

struct Image {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  bool operator==(const Image&) const = default;
};

Image ReadPng(const std::string& path) {
  Image out;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
  image.format = PNG_FORMAT_RGB;
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) return {};
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  return out;
}

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

INT_PTR CALLBACK FillProc(HWND dlg, UINT msg, WPARAM, LPARAM) {
  if (msg != WM_INITDIALOG) return FALSE;
  SetDlgItemTextW(dlg, 100, u"Ann Smith");
  SetDlgItemTextW(dlg, 101, u"42");
  CheckDlgButton(dlg, 102, BST_CHECKED);
  CheckRadioButton(dlg, 103, 104, 104);
  for (LPCWSTR s : {u"pear", u"apple", u"fig"}) SendDlgItemMessageW(dlg, 106, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  SendDlgItemMessageW(dlg, 106, LB_SETCURSEL, 1, 0);
  for (LPCWSTR s : {u"one", u"two", u"three"}) {
    SendDlgItemMessageW(dlg, 107, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    SendDlgItemMessageW(dlg, 108, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  }
  SendDlgItemMessageW(dlg, 108, CB_SETCURSEL, 2, 0);
  SetDlgItemTextW(dlg, 109, u"typed");
  SendDlgItemMessageW(dlg, 110, SBM_SETRANGE, 0, 10);
  SendDlgItemMessageW(dlg, 110, SBM_SETPOS, 3, TRUE);
  SendDlgItemMessageW(dlg, 112, PBM_SETPOS, 60, 0);
  SendDlgItemMessageW(dlg, 113, TBM_SETPOS, TRUE, 25);
  SendDlgItemMessageW(dlg, 115, UDM_SETRANGE32, 1, 100);
  SendDlgItemMessageW(dlg, 115, UDM_SETPOS32, 0, 5);
  HWND tabs = GetDlgItem(dlg, 116);
  for (const char16_t* t : {u"General", u"Fonts"}) {
    TCITEMW item{TCIF_TEXT, 0, 0, const_cast<LPWSTR>(t), 0, -1, 0};
    SendMessageW(tabs, TCM_INSERTITEMW, 9, reinterpret_cast<LPARAM>(&item));
  }
  HWND list = GetDlgItem(dlg, 117);
  SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES, LVS_EX_CHECKBOXES);
  for (const char16_t* t : {u"Arial", u"Courier"}) {
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = 99;
    item.pszText = const_cast<LPWSTR>(t);
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  }
  return TRUE;
}

TEST(Painting, EveryControlKindGivesTheCheckedInPicture) {
  HWND dlg = CreateDialogParamW(nullptr, u"ALLCONTROLS", nullptr, FillProc, 0);
  ASSERT_NE(dlg, nullptr);
  const std::string out = ::testing::TempDir() + "allcontrols.png";
  ASSERT_TRUE(winlayer::ui::SaveWindowAsPng(dlg, Wide(out)));
  const Image got = ReadPng(out);
  ASSERT_GT(got.width, 0);
  const Image want = ReadPng(std::string(USER_TEST_DATA) + "/allcontrols.png");
  EXPECT_TRUE(got == want) << "the picture differs from the checked-in one; it is at " << out;
  // A child alone is its own rectangle of the same picture.
  const std::string child = ::testing::TempDir() + "ok.png";
  ASSERT_TRUE(winlayer::ui::SaveWindowAsPng(GetDlgItem(dlg, IDOK), Wide(child)));
  RECT rc{};
  GetClientRect(GetDlgItem(dlg, IDOK), &rc);
  const Image ok = ReadPng(child);
  EXPECT_EQ(ok.width, rc.right);
  EXPECT_EQ(ok.height, rc.bottom);
  DestroyWindow(dlg);
}

TEST(Painting, PasswordTextStaysMaskedInPictures) {
  const auto picture = [](const char16_t* text, const char* name) {
    HWND edit = CreateWindowExW(0, u"EDIT", text, WS_POPUP | WS_VISIBLE | ES_PASSWORD, 0, 0, 120, 22, nullptr,
                                nullptr, nullptr, nullptr);
    const std::string path = ::testing::TempDir() + name;
    EXPECT_TRUE(winlayer::ui::SaveWindowAsPng(edit, Wide(path)));
    DestroyWindow(edit);
    return ReadPng(path);
  };
  const Image secret = picture(u"secret", "secret.png");
  ASSERT_GT(secret.width, 0);
  EXPECT_TRUE(secret == picture(u"abcdef", "other.png"));   // same length, same marks
  EXPECT_FALSE(secret == picture(u"abc", "shorter.png"));  // but the marks are there
}

TEST(Painting, DrawTextMeasuresAndBreaksWords) {
  HWND w = CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
  HDC hdc = GetDC(w);
  ASSERT_NE(hdc, nullptr);
  RECT one{0, 0, 1000, 0};
  const int h = DrawTextW(hdc, u"alpha beta gamma", -1, &one, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_GT(h, 0);
  RECT narrow{0, 0, one.right / 2, 0};
  EXPECT_GE(DrawTextW(hdc, u"alpha beta gamma", -1, &narrow, DT_CALCRECT | DT_WORDBREAK), 2 * h);
  RECT prefixed{0, 0, 1000, 0}, plain{0, 0, 1000, 0};
  DrawTextW(hdc, u"&Save", -1, &prefixed, DT_CALCRECT | DT_SINGLELINE);
  DrawTextW(hdc, u"Save", -1, &plain, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_EQ(prefixed.right, plain.right);
  // A carriage return, a line feed or the pair ends a line unless the text is one line; the
  // break itself takes no room.
  RECT word{0, 0, 1000, 0};
  DrawTextW(hdc, u"gamma", -1, &word, DT_CALCRECT | DT_SINGLELINE);
  const struct {
    const char16_t* text;
    UINT format;
    int lines;
  } breaks[] = {
      {u"alpha\r\ngamma", DT_WORDBREAK, 2}, {u"alpha\rgamma", DT_WORDBREAK, 2}, {u"alpha\ngamma", DT_WORDBREAK, 2},
      {u"alpha\r\n\r\ngamma", DT_WORDBREAK, 3}, {u"alpha\r\ngamma", 0, 2}, {u"alpha\r\ngamma", DT_SINGLELINE, 1},
  };
  for (const auto& c : breaks) {
    SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
    RECT box{0, 0, 1000, 0};
    EXPECT_EQ(DrawTextW(hdc, c.text, -1, &box, DT_CALCRECT | c.format), c.lines * h);
    if (c.lines > 1) {
      EXPECT_EQ(box.right, word.right);
    }
  }
  ReleaseDC(w, hdc);
  DestroyWindow(w);
}

// A closed drop-down combo box covers its field only: below it, a parent that clips its
// children shows its own face, not an unpainted hole the height of the list.
TEST(Painting, ClosedComboBoxLeavesItsListAreaToTheParent) {
  HWND parent = CreateWindowExW(0, u"#32770", u"", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 200, 200, nullptr,
                                nullptr, nullptr, nullptr);
  ASSERT_NE(parent, nullptr);
  HWND combo = CreateWindowExW(0, u"COMBOBOX", u"", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 10, 10, 150, 150, parent,
                               nullptr, nullptr, nullptr);
  ASSERT_NE(combo, nullptr);
  const std::string path = ::testing::TempDir() + "combo.png";
  ASSERT_TRUE(winlayer::ui::SaveWindowAsPng(parent, Wide(path)));
  const Image picture = ReadPng(path);
  ASSERT_EQ(picture.width, 200);
  const auto pixel = [&](int x, int y) {
    const unsigned char* p = &picture.rgb[3 * (static_cast<size_t>(y) * picture.width + x)];
    return RGB(p[0], p[1], p[2]);
  };
  EXPECT_EQ(pixel(80, 120), pixel(5, 5));  // the face under the closed list, as beside the combo
  EXPECT_EQ(pixel(5, 5), GetSysColor(COLOR_BTNFACE));
  DestroyWindow(parent);
}

}  // namespace

namespace {

LOGFONTW FontOf(HWND hwnd) {
  LOGFONTW lf{};
  const auto font = reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0));
  EXPECT_NE(font, nullptr);
  EXPECT_EQ(GetObjectW(font, sizeof lf, &lf), static_cast<int>(sizeof lf));
  return lf;
}

TEST(Painting, TemplateFontsReachTheControlsAndSetTheDialogUnits) {
  HWND small = CreateDialogParamW(nullptr, u"PLAIN", nullptr, nullptr, 0);
  HWND big = CreateDialogParamW(nullptr, u"BIGFONT", nullptr, nullptr, 0);
  ASSERT_NE(small, nullptr);
  ASSERT_NE(big, nullptr);
  // The template's face, size (points at 96 DPI), weight and italic; the dialog's controls
  // get the dialog's own font.
  const LOGFONTW smallFont = FontOf(small), bigFont = FontOf(big);
  EXPECT_EQ(std::u16string(smallFont.lfFaceName), u"MS Shell Dlg");
  EXPECT_EQ(smallFont.lfHeight, -11);
  EXPECT_EQ(bigFont.lfHeight, -16);
  EXPECT_EQ(bigFont.lfWeight, 700);
  EXPECT_TRUE(bigFont.lfItalic);
  EXPECT_EQ(SendDlgItemMessageW(big, 10, WM_GETFONT, 0, 0), SendMessageW(big, WM_GETFONT, 0, 0));

  // 8-point "MS Shell Dlg" lays out in 6 x 13 base units, as on Windows; the larger font
  // in units of its own cell height.
  RECT units{0, 0, 4, 8};
  MapDialogRect(small, &units);
  EXPECT_EQ(units.right, 6);
  EXPECT_EQ(units.bottom, 13);
  HWND bigEdit = GetDlgItem(big, 10);
  HDC dc = GetDC(bigEdit);
  TEXTMETRICW tm{};
  ASSERT_TRUE(GetTextMetricsW(dc, &tm));  // a control's DC paints with its font
  ReleaseDC(bigEdit, dc);
  RECT bigUnits{0, 0, 4, 8};
  MapDialogRect(big, &bigUnits);
  EXPECT_EQ(bigUnits.bottom, tm.tmHeight);
  EXPECT_GT(bigUnits.right, 6);
  RECT a{}, b{};
  GetWindowRect(GetDlgItem(small, 10), &a);
  GetWindowRect(bigEdit, &b);
  EXPECT_GT(b.right - b.left, a.right - a.left);  // same dialog units, larger font

  // A control takes a font of its own, and says so.
  HWND edit = GetDlgItem(small, 10);
  const auto other = reinterpret_cast<HFONT>(SendMessageW(big, WM_GETFONT, 0, 0));
  SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(other), FALSE);
  EXPECT_EQ(SendMessageW(edit, WM_GETFONT, 0, 0), reinterpret_cast<LRESULT>(other));
  DestroyWindow(small);
  DestroyWindow(big);
}

// The point size is a template's word; the largest one still gives a font no taller than the
// screen, made at once.
TEST(Painting, AHugeTemplatePointSizeIsHeldToTheScreen) {
  std::vector<WORD> words(9, 0);  // DLGTEMPLATE: style, extended style, no items, position, size
  const DWORD style = DS_SETFONT | WS_POPUP;
  words[0] = LOWORD(style);
  words[1] = HIWORD(style);
  words[7] = 100;
  words[8] = 50;
  words.insert(words.end(), {0, 0, 0, 0xFFFF});  // no menu, class or title; 65535 points
  for (char16_t c : std::u16string_view(u"MS Shell Dlg")) words.push_back(c);
  words.push_back(0);
  HWND dlg = CreateDialogIndirectParamW(nullptr, reinterpret_cast<const DLGTEMPLATE*>(words.data()), nullptr,
                                        nullptr, 0);
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(FontOf(dlg).lfHeight, -1080);
  DestroyWindow(dlg);
}

// A 32-bit top-down copy of a top-level window's picture as it stands, read through its DC.
struct Snapshot {
  std::vector<DWORD> pixels;
  int width = 0;
  explicit Snapshot(HWND top) {
    RECT r{};
    GetWindowRect(top, &r);
    width = r.right - r.left;
    const int height = r.bottom - r.top;
    BITMAPINFO bmi{};
    bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    HDC mem = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(mem, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, dib);
    HDC window = GetWindowDC(top);
    BitBlt(mem, 0, 0, width, height, window, 0, 0, SRCCOPY);
    ReleaseDC(top, window);
    const auto* p = static_cast<const DWORD*>(bits);
    pixels.assign(p, p + static_cast<size_t>(width) * height);
    SelectObject(mem, old);
    DeleteObject(dib);
    DeleteDC(mem);
  }
  COLORREF At(int x, int y) const {
    const DWORD v = pixels[static_cast<size_t>(y) * width + x];
    return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
  }
};

void FillWhole(HWND hwnd, HDC dc, COLORREF color) {
  RECT everywhere{-1000, -1000, 1000, 1000};
  HBRUSH brush = CreateSolidBrush(color);
  FillRect(dc, &everywhere, brush);
  DeleteObject(brush);
  ReleaseDC(hwnd, dc);
}

TEST(Painting, WindowDcsDrawOnlyOnTheirWindowsVisiblePart) {
  constexpr COLORREF kRed = RGB(255, 0, 0), kBlue = RGB(0, 0, 255), kWhite = RGB(255, 255, 255);
  for (const bool clipSiblings : {true, false}) {
    HWND top = CreateWindowExW(0, u"STATIC", u"", WS_POPUP | WS_CLIPCHILDREN, 0, 0, 100, 100, nullptr, nullptr,
                               nullptr, nullptr);
    const DWORD childStyle = WS_CHILD | WS_VISIBLE | (clipSiblings ? WS_CLIPSIBLINGS : 0);
    HWND lower = CreateWindowExW(0, u"STATIC", u"", childStyle, 10, 10, 50, 50, top, nullptr, nullptr, nullptr);
    HWND upper = CreateWindowExW(0, u"STATIC", u"", childStyle, 40, 40, 50, 50, top, nullptr, nullptr, nullptr);
    SetWindowPos(upper, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    FillWhole(top, GetWindowDC(top), kWhite);
    FillWhole(upper, GetDC(upper), kBlue);
    FillWhole(lower, GetDC(lower), kRed);
    // WS_CLIPCHILDREN keeps the parent's client drawing off its children.
    FillWhole(top, GetDC(top), kWhite);
    const Snapshot s(top);
    EXPECT_EQ(s.At(5, 5), kWhite);
    EXPECT_EQ(s.At(20, 20), kRed);                              // the lower child's own part
    EXPECT_EQ(s.At(45, 45), clipSiblings ? kBlue : kRed);       // under the upper child
    EXPECT_EQ(s.At(80, 80), kBlue);
    EXPECT_EQ(s.At(95, 20), kWhite);                            // never past the child itself
    DestroyWindow(top);
  }
}

TEST(Painting, WindowScrollBarsSitBesideTheClientAreaWithTheThumbAtThePosition) {
  constexpr COLORREF kWhite = RGB(255, 255, 255), kFace = RGB(212, 208, 200), kTrack = RGB(230, 228, 224);
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"BarOwner";
  RegisterClassW(&wc);
  HWND w = CreateWindowExW(0, u"BarOwner", u"", WS_POPUP | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL, 0, 0, 200, 120,
                           nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  // The bars are SM_CXVSCROLL wide and SM_CYHSCROLL high, outside the client area.
  RECT client{};
  ASSERT_TRUE(GetClientRect(w, &client));
  EXPECT_EQ(client.right, 200 - GetSystemMetrics(SM_CXVSCROLL));
  EXPECT_EQ(client.bottom, 120 - GetSystemMetrics(SM_CYHSCROLL));
  FillWhole(w, GetDC(w), kWhite);
  // A thousand lines, a hundred to the page: a short thumb travelling the track between the arrows
  // (the track runs from 17 to 86 down the 103-pixel bar; the thumb is 8 long).
  const SCROLLINFO vert{sizeof(SCROLLINFO), SIF_ALL, 0, 999, 100, 0, 0};
  const SCROLLINFO horz{sizeof(SCROLLINFO), SIF_ALL | SIF_DISABLENOSCROLL, 0, 99, 200, 0, 0};
  SetScrollInfo(w, SB_VERT, &vert, TRUE);
  SetScrollInfo(w, SB_HORZ, &horz, TRUE);
  {
    const Snapshot s(w);
    EXPECT_EQ(s.At(182, 50), kWhite);   // the client area is left alone
    EXPECT_EQ(s.At(191, 6), RGB(0, 0, 0));  // the up arrow's tip
    EXPECT_EQ(s.At(191, 21), kFace);    // the thumb at the top of its track
    EXPECT_EQ(s.At(191, 60), kTrack);
    // The horizontal range fits its page: the bar stays, greyed, with no thumb.
    EXPECT_EQ(s.At(6, 111), RGB(128, 128, 128));
    EXPECT_EQ(s.At(90, 111), kTrack);
    EXPECT_EQ(s.At(195, 115), kFace);  // the corner between the bars
  }
  // Redrawn at once when asked; the last page starts at 900, which puts the thumb at 78.
  const SCROLLINFO end{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, 5000, 0};
  SetScrollInfo(w, SB_VERT, &end, TRUE);
  {
    const Snapshot s(w);
    EXPECT_EQ(s.At(191, 21), kTrack);
    EXPECT_EQ(s.At(191, 82), kFace);
  }
  // Not asked: the bar shows the old position until the window's frame is drawn again.
  const SCROLLINFO middle{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, 450, 0};
  SetScrollInfo(w, SB_VERT, &middle, FALSE);
  EXPECT_EQ(Snapshot(w).At(191, 82), kFace);
  InvalidateRect(w, nullptr, TRUE);
  UpdateWindow(w);
  {
    const Snapshot s(w);
    EXPECT_EQ(s.At(191, 82), kTrack);
    EXPECT_EQ(s.At(191, 50), kFace);  // 17 + 61 * 450 / 900 = 47, eight long
  }
  DestroyWindow(w);
}

// Records what the message loop hands a window, and validates in WM_PAINT when asked to.
struct PaintLog {
  std::vector<UINT> messages;
  bool validate = true;
};
PaintLog* g_log = nullptr;

LRESULT CALLBACK LoggingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_PAINT || msg == WM_ERASEBKGND || msg == WM_USER) g_log->messages.push_back(msg);
  if (msg == WM_PAINT) {
    if (g_log->validate) {
      PAINTSTRUCT ps{};
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
    }
    return 0;
  }
  if (msg == WM_ERASEBKGND) return 1;
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Dispatches what the loop has now; the windows each message went to, in order.
std::vector<std::pair<HWND, UINT>> Pump() {
  std::vector<std::pair<HWND, UINT>> seen;
  MSG msg;
  for (int guard = 0; guard < 10 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++guard) {
    seen.emplace_back(msg.hwnd, msg.message);
    DispatchMessageW(&msg);
  }
  return seen;
}

TEST(Painting, TheLoopSendsWmPaintAfterPostedMessagesUntilBeginPaintValidates) {
  PaintLog log;
  g_log = &log;
  WNDCLASSW wc{};
  wc.lpfnWndProc = LoggingProc;
  wc.lpszClassName = u"PaintLogger";
  RegisterClassW(&wc);
  HWND top = CreateWindowExW(0, u"PaintLogger", u"", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
  HWND child = CreateWindowExW(0, u"PaintLogger", u"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, top, nullptr, nullptr,
                               nullptr);
  Pump();
  EXPECT_TRUE(Pump().empty());  // hidden: nothing to paint
  PostMessageW(top, WM_USER, 0, 0);
  ShowWindow(top, SW_SHOW);
  using Seen = std::vector<std::pair<HWND, UINT>>;
  // Posted first, then the parent's paint before its child's; each paint erases first.
  EXPECT_EQ(Pump(), (Seen{{top, WM_USER}, {top, WM_PAINT}, {child, WM_PAINT}}));
  EXPECT_EQ(log.messages, (std::vector<UINT>{WM_USER, WM_PAINT, WM_ERASEBKGND, WM_PAINT, WM_ERASEBKGND}));
  EXPECT_TRUE(Pump().empty());

  InvalidateRect(child, nullptr, TRUE);
  EXPECT_EQ(Pump(), (Seen{{child, WM_PAINT}}));
  // A procedure that does not validate keeps getting WM_PAINT, as on Windows.
  log.validate = false;
  InvalidateRect(top, nullptr, TRUE);
  MSG msg;
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_PAINT));
    DispatchMessageW(&msg);
  }
  log.validate = true;
  Pump();
  EXPECT_TRUE(Pump().empty());
  DestroyWindow(top);
  g_log = nullptr;
}

}  // namespace
