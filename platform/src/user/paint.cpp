// Window painting: every top-level window owns a 32-bit engine surface, and window DCs draw on
// it through the same GDI and rasteriser as printer pages. Controls paint a plain classic look
// from their own state, read through their messages as an application would.
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>

#include <win/commctrl.h>
#include <win/layer.h>
#include <win/uidriver.h>
#include <win/winddi.h>

#include "gdi/surface_dc.h"
#include "user/images.h"
#include "user/internal.h"

namespace winlayer::user {
namespace {

// The classic palette. Every painter here draws in these colours, and GetSysColor answers with
// them too, so an application's own drawing matches the controls.
constexpr COLORREF kFace = RGB(212, 208, 200);
constexpr COLORREF kLight = RGB(255, 255, 255);
constexpr COLORREF kShadow = RGB(128, 128, 128);
constexpr COLORREF kDark = RGB(64, 64, 64);
constexpr COLORREF kWindow = RGB(255, 255, 255);
constexpr COLORREF kText = RGB(0, 0, 0);
constexpr COLORREF kGrayText = RGB(128, 128, 128);
constexpr COLORREF kSelection = RGB(10, 36, 106);

// A top-level window's drawing surface, locked while it lives. size is the window rectangle it was
// made for; when the size differs, SurfaceFor replaces the surface and what was drawn is lost.
struct TopSurface {
  HSURF hsurf = nullptr;
  SURFOBJ* pso = nullptr;
  SIZE size{};
};

// Painting state under its own mutex, apart from the window lock: the surfaces, and the windows
// marked for painting by InvalidateRect, InvalidateTree and PaintTree until BeginPaint, Validate
// or ForgetPaint clears them.
struct PaintState {
  std::mutex mutex;
  std::map<HWND, TopSurface> surfaces;  // by top-level window
  std::set<HWND> invalid;
};
// A single process-wide instance, made on first use.
PaintState& State() {
  static PaintState state;
  return state;
}

// Climbs to the parent only while the current window has WS_CHILD, so a window without that style
// is its own top.
HWND TopLevelOf(HWND hwnd) {
  HWND top = hwnd;
  for (HWND p = GetParent(top); p && (GetWindowLongW(top, GWL_STYLE) & WS_CHILD); p = GetParent(top)) top = p;
  return top;
}

// Where a window's client area (or, with `whole`, the window itself) starts on its top-level
// window's surface, which covers the top-level window's whole rectangle.
POINT OriginOf(HWND hwnd, bool whole = false) {
  RECT top{}, own{};
  GetWindowRect(TopLevelOf(hwnd), &top);
  POINT o{0, 0};
  if (whole) {
    GetWindowRect(hwnd, &own);
    o = {own.left, own.top};
  } else {
    ClientToScreen(hwnd, &o);
  }
  // Example: a top-level window at screen (100, 50) and a child whose client area is at screen
  // (130, 90) give (30, 40) on the surface.
  return {o.x - top.left, o.y - top.top};
}

// A set of rectangles that do not overlap.
using Region = std::vector<RECT>;

// Stores the overlap of two rectangles in out even when it is empty, and returns true only when it
// has area, so rectangles that merely touch do not count.
bool IntersectRect(RECT* out, const RECT* a, const RECT* b) {
  *out = {std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
          std::min(a->bottom, b->bottom)};
  return out->left < out->right && out->top < out->bottom;
}

Region Cut(const Region& region, const RECT& hole) {
  Region out;
  for (const RECT& r : region) {
    RECT i{};
    if (!IntersectRect(&i, &r, &hole)) {
      out.push_back(r);
      continue;
    }
    // What stays of r: the bands above and below the hole, and the parts beside it.
    if (r.top < i.top) out.push_back({r.left, r.top, r.right, i.top});
    if (i.bottom < r.bottom) out.push_back({r.left, i.bottom, r.right, r.bottom});
    // The side pieces span only the hole's rows, so they never overlap the bands. Cutting
    // {3,3,6,6} from {0,0,10,10} leaves {0,0,10,3}, {0,6,10,10}, {0,3,3,6} and {6,3,10,6}.
    if (r.left < i.left) out.push_back({r.left, i.top, i.left, i.bottom});
    if (i.right < r.right) out.push_back({i.right, i.top, r.right, i.bottom});
  }
  return out;
}

// Clips each piece to the area and drops the pieces that fall outside; clipping cannot make the
// pieces overlap.
Region Keep(const Region& region, const RECT& area) {
  Region out;
  for (const RECT& r : region)
    if (RECT i{}; IntersectRect(&i, &r, &area)) out.push_back(i);
  return out;
}

// A window's client area, or with whole its whole window rectangle, in the coordinates of its
// top-level surface.
RECT OnSurface(HWND hwnd, bool whole) {
  RECT r{};
  if (whole) {
    RECT w{};
    GetWindowRect(hwnd, &w);
    r = {0, 0, w.right - w.left, w.bottom - w.top};
  } else {
    GetClientRect(hwnd, &r);
  }
  const POINT o = OriginOf(hwnd, whole);
  OffsetRect(&r, o.x, o.y);
  return r;
}

// Looks only at the window's own WS_VISIBLE bit; a hidden parent is not considered.
bool Shown(HWND hwnd) { return (GetWindowLongW(hwnd, GWL_STYLE) & WS_VISIBLE) != 0; }

// A closed drop-down combo box shows its field only, one line high; the template's height is
// that of its list, which covers nothing while it is closed.
constexpr LONG kComboFieldHeight = 21;

// The low two style bits choose the combo kind, so CBS_DROPDOWN and CBS_DROPDOWNLIST count here
// and CBS_SIMPLE does not.
bool IsDropDownCombo(HWND hwnd) {
  return ClassNameOf(hwnd) == u"combobox" && (GetWindowLongW(hwnd, GWL_STYLE) & 0x3) != CBS_SIMPLE;
}

// What a child covers of its parent's surface: the whole window, but for a closed drop-down
// combo box its field only.
RECT Covered(HWND child) {
  RECT r = OnSurface(child, true);
  if (IsDropDownCombo(child)) r.bottom = std::min(r.bottom, r.top + kComboFieldHeight);
  return r;
}

// The part of the surface that a window's DC may draw on, as Windows clips it: inside every
// parent's client area; not over siblings above it where it (or an ancestor) has
// WS_CLIPSIBLINGS; and, for the client area of a WS_CLIPCHILDREN window, not over its children.
Region VisibleOf(HWND hwnd, bool whole) {
  // Starts as the whole rectangle and only shrinks as the walk climbs toward the top-level window.
  Region region{OnSurface(hwnd, whole)};
  // The walk stops at the first window without WS_CHILD, which is the window whose surface this
  // is.
  for (HWND w = hwnd; GetWindowLongW(w, GWL_STYLE) & WS_CHILD;) {
    const HWND parent = GetParent(w);
    if (!parent) break;
    region = Keep(region, OnSurface(parent, false));
    if (GetWindowLongW(w, GWL_STYLE) & WS_CLIPSIBLINGS) {
      // ChildrenOf lists the topmost child first, so the siblings met before w are the ones above
      // it.
      for (HWND sibling : ChildrenOf(parent)) {
        if (sibling == w) break;  // the rest lie below
        if (Shown(sibling)) region = Cut(region, Covered(sibling));
      }
    }
    w = parent;
  }
  // Only a client-area DC excludes the children; a DC of the whole window draws over them.
  if (!whole && (GetWindowLongW(hwnd, GWL_STYLE) & WS_CLIPCHILDREN))
    for (HWND child : ChildrenOf(hwnd))
      if (Shown(child)) region = Cut(region, Covered(child));
  return region;
}

// The surface of a top-level window at its current size, made or remade under the paint mutex. It
// is null when the window has no rectangle or the bitmap cannot be made; a zero-sized window still
// gets a 1 x 1 surface.
SURFOBJ* SurfaceFor(HWND top) {
  RECT r{};
  if (!GetWindowRect(top, &r)) return nullptr;
  const SIZE size{std::max<LONG>(1, r.right - r.left), std::max<LONG>(1, r.bottom - r.top)};
  auto& state = State();
  std::lock_guard lock(state.mutex);
  TopSurface& s = state.surfaces[top];
  // When the size is unchanged, the surface and its pixels are kept between paints.
  if (s.pso && s.size.cx == size.cx && s.size.cy == size.cy) return s.pso;
  if (s.pso) {
    EngUnlockSurface(s.pso);
    EngDeleteSurface(s.hsurf);
    s = {};
  }
  // Four bytes per pixel with rows top down, so the stride is the width times four.
  const HBITMAP bitmap = EngCreateBitmap(SIZEL{size.cx, size.cy}, size.cx * 4, BMF_32BPP, BMF_TOPDOWN, nullptr);
  // A failed bitmap leaves an empty entry, and the next call tries again.
  if (!bitmap) return nullptr;
  s.hsurf = reinterpret_cast<HSURF>(bitmap);
  s.pso = EngLockSurface(s.hsurf);
  s.size = size;
  return s.pso;
}

// ---- Drawing helpers ----------------------------------------------------------------------

void Fill(HDC hdc, RECT r, COLORREF color) {
  // Makes and deletes a brush for each fill; the rectangle is in DC coordinates.
  HBRUSH brush = CreateSolidBrush(color);
  FillRect(hdc, &r, brush);
  DeleteObject(brush);
}

// A classic 3D edge: two one-pixel rings, raised or sunken.
void Edge(HDC hdc, RECT r, bool sunken, bool twoRings = true) {
  // The top and left sides stop a pixel short, so the bottom and right sides own the far corners.
  const auto ring = [&](RECT q, COLORREF topLeft, COLORREF bottomRight) {
    Fill(hdc, {q.left, q.top, q.right - 1, q.top + 1}, topLeft);
    Fill(hdc, {q.left, q.top, q.left + 1, q.bottom - 1}, topLeft);
    Fill(hdc, {q.left, q.bottom - 1, q.right, q.bottom}, bottomRight);
    Fill(hdc, {q.right - 1, q.top, q.right, q.bottom}, bottomRight);
  };
  // Sunken is shadow over light on the outer ring and dark over face on the inner ring; raised
  // reverses each ring.
  if (sunken) {
    ring(r, kShadow, kLight);
    if (twoRings) ring({r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, kDark, kFace);
  } else {
    ring(r, kLight, kDark);
    if (twoRings) ring({r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, kFace, kShadow);
  }
}

// The default dialog font, made once, shared by every DC that selects it, and never deleted.
HFONT ShellFont() {
  static HFONT font = [] {
    LOGFONTW lf{};
    lf.lfHeight = -11;  // 8 points at 96 dots per inch
    lf.lfWeight = FW_NORMAL;
    const char16_t face[] = u"MS Shell Dlg";
    std::copy(std::begin(face), std::end(face), lf.lfFaceName);
    return CreateFontIndirectW(&lf);
  }();
  return font;
}

// Sized from the length, then cut to what GetWindowTextW actually copied, so a text that shrank
// between the two calls still comes out right.
std::u16string TextOf(HWND hwnd) {
  const int n = GetWindowTextLengthW(hwnd);
  std::u16string text(static_cast<std::size_t>(n) + 1, u'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), n + 1)));
  return text;
}

void Text(HDC hdc, const std::u16string& text, RECT r, UINT format, COLORREF color) {
  SetTextColor(hdc, color);
  SetBkMode(hdc, TRANSPARENT);
  DrawTextW(hdc, text.c_str(), static_cast<int>(text.size()), &r, format);
}

// Reads an item's text with a length message and a text message; a negative length, as for a
// missing item, gives an empty string.
std::u16string ItemText(HWND hwnd, UINT lenMsg, UINT textMsg, int i) {
  const LRESULT n = SendMessageW(hwnd, lenMsg, static_cast<WPARAM>(i), 0);
  if (n < 0) return {};
  std::u16string s(static_cast<std::size_t>(n) + 1, u'\0');
  SendMessageW(hwnd, textMsg, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(s.data()));
  s.resize(static_cast<std::size_t>(n));
  return s;
}

// Seven one-pixel columns, each three pixels tall. Their tops run 5, 6, 7, then 6, 5, 4, 3 below
// the box top: a short stroke down, then a longer one up.
void CheckMark(HDC hdc, RECT box) {
  for (int k = 0; k < 7; ++k) {
    const int x = box.left + 3 + k;
    const int y = box.top + (k < 3 ? 5 + k : 9 - k) ;
    Fill(hdc, {x, y, x + 1, y + 3}, kText);
  }
}

// Draws a GDI bitmap (any bitmap object, selected somewhere or not) at (x, y), at its own size
// or stretched to w x h; false for a handle that is no bitmap.
bool DrawBitmap(HDC hdc, int x, int y, int w, int h, HBITMAP bitmap) {
  // Draws only a GDI bitmap whose width and height are both positive.
  BITMAP bm{};
  if (GetObjectType(bitmap) != OBJ_BITMAP || !GetObjectW(bitmap, sizeof bm, &bm) || bm.bmWidth <= 0 ||
      bm.bmHeight <= 0)
    return false;
  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi.bmiHeader.biWidth = bm.bmWidth;
  // A negative height asks GetDIBits for the rows top down, the order StretchDIBits is then given
  // them in.
  bmi.bmiHeader.biHeight = -bm.bmHeight;
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  bmi.bmiHeader.biCompression = BI_RGB;
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(bm.bmWidth) * static_cast<std::size_t>(bm.bmHeight));
  // If fewer rows are copied than the bitmap has, the read failed and nothing is drawn.
  if (GetDIBits(hdc, bitmap, 0, static_cast<UINT>(bm.bmHeight), pixels.data(), &bmi, DIB_RGB_COLORS) != bm.bmHeight)
    return false;
  // A zero or negative w or h keeps the bitmap's own size on that axis.
  return StretchDIBits(hdc, x, y, w > 0 ? w : bm.bmWidth, h > 0 ? h : bm.bmHeight, 0, 0, bm.bmWidth, bm.bmHeight,
                       pixels.data(), &bmi, DIB_RGB_COLORS, SRCCOPY) != 0;
}

// The brush a parent gives for a control's background (WM_CTLCOLOR...), with the DC's text
// colour set to the control's default first; null when the parent gives none.
HBRUSH ParentBrush(HWND hwnd, HDC hdc, UINT message, COLORREF text) {
  // The default colour is set first, so a parent that only answers a brush keeps it, while a
  // parent that sets its own colour wins; callers read the result back with GetTextColor.
  SetTextColor(hdc, text);
  return reinterpret_cast<HBRUSH>(
      SendMessageW(GetParent(hwnd), message, reinterpret_cast<WPARAM>(hdc), reinterpret_cast<LPARAM>(hwnd)));
}

// A four-row triangle centred in r. Down runs 7, 5, 3, 1 pixels wide, starting one row above the
// centre; up runs 1 to 7; left and right do the same in columns.
void Arrow(HDC hdc, RECT r, int dir /* 0 up 1 down 2 left 3 right */, COLORREF color) {
  const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  for (int k = 0; k < 4; ++k) {
    switch (dir) {
      case 0: Fill(hdc, {cx - k, cy - 2 + k, cx + k + 1, cy - 1 + k}, color); break;
      case 1: Fill(hdc, {cx - 3 + k, cy - 1 + k, cx + 4 - k, cy + k}, color); break;
      case 2: Fill(hdc, {cx - 2 + k, cy - k, cx - 1 + k, cy + k + 1}, color); break;
      default: Fill(hdc, {cx - 1 + k, cy - 3 + k, cx + k, cy + 4 - k}, color); break;
    }
  }
}

// The classic radio button: a 12-pixel circle in two sunken rings, lit from the top left,
// with a dot when checked. Drawn in runs of one colour per row.
void RadioCircle(HDC hdc, RECT box, bool enabled, bool checked) {
  // The centre c is 5.5, and each pixel's distance from it picks a band. Up to half a pixel inside
  // the radius is the outer ring, the next pixel in is the inner ring, then comes the well, and
  // within 2 of the centre the dot.
  constexpr int kSize = 12;
  const double c = (kSize - 1) / 2.0;
  for (int y = 0; y < kSize; ++y) {
    int runStart = 0;
    COLORREF runColor = CLR_INVALID;
    const auto flush = [&](int end) {
      if (runColor != CLR_INVALID) Fill(hdc, {box.left + runStart, box.top + y, box.left + end, box.top + y + 1}, runColor);
    };
    // x runs one past the last pixel so that the final run of each row is always flushed.
    for (int x = 0; x <= kSize; ++x) {
      COLORREF color = CLR_INVALID;
      if (x < kSize) {
        const double dx = x - c, dy = y - c;
        const double d = std::sqrt(dx * dx + dy * dy);
        // Pixels whose offsets sum below zero lie toward the top left and take each ring's darker
        // colour.
        const bool upperLeft = dx + dy < 0;
        // Pixels outside the circle stay unpainted, so the button face shows at the corners.
        if (d > c + 0.5) color = CLR_INVALID;
        else if (d > c - 0.5) color = upperLeft ? kShadow : kLight;
        else if (d > c - 1.5) color = upperLeft ? kDark : kFace;
        else if (checked && d < 2.0) color = enabled ? kText : kShadow;
        else color = enabled ? kWindow : kFace;
      }
      // A run ends where the colour changes; an unpainted run is skipped by flush.
      if (color != runColor || x == kSize) {
        flush(x);
        runStart = x;
        runColor = color;
      }
    }
  }
}

// ---- Window frames -----------------------------------------------------------------------

constexpr COLORREF kCaption = RGB(10, 36, 106);
constexpr COLORREF kCaptionEnd = RGB(166, 202, 240);
constexpr int kCaptionHeight = 23;  // as GetSystemMetrics(SM_CYCAPTION) says

// The bold form of the shell font, used for the caption and made once.
HFONT CaptionFont() {
  static HFONT font = [] {
    LOGFONTW lf{};
    lf.lfHeight = -11;
    lf.lfWeight = FW_BOLD;
    const char16_t face[] = u"MS Shell Dlg";
    std::copy(std::begin(face), std::end(face), lf.lfFaceName);
    return CreateFontIndirectW(&lf);
  }();
  return font;
}

// The classic non-client area: the frame's rings, a caption with its title and close box, a
// border or a sunken client edge, inside the window's own rectangle.
void PaintFrame(HWND hwnd, HDC hdc) {
  RECT wr{};
  GetWindowRect(hwnd, &wr);
  // r starts as the whole window at (0, 0), which is the window DC's origin, and moves inward as
  // each ring is drawn.
  RECT r{0, 0, wr.right - wr.left, wr.bottom - wr.top};
  const DWORD style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
  const DWORD exStyle = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_EXSTYLE));
  const auto inset = [&](int n) { r = {r.left + n, r.top + n, r.right - n, r.bottom - n}; };
  const auto ring = [&](COLORREF color) {
    Fill(hdc, {r.left, r.top, r.right, r.top + 1}, color);
    Fill(hdc, {r.left, r.bottom - 1, r.right, r.bottom}, color);
    Fill(hdc, {r.left, r.top, r.left + 1, r.bottom}, color);
    Fill(hdc, {r.right - 1, r.top, r.right, r.bottom}, color);
    inset(1);
  };
  const bool child = style & WS_CHILD;
  // A sizing or dialog frame: the raised edge takes two pixels, then one ring of face follows for
  // a dialog frame, or two rings for a thick frame.
  if ((style & WS_THICKFRAME) || (style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME)) {
    // Two raised rings, then the face up to the frame's width.
    Edge(hdc, r, false);
    inset(2);
    for (int k = (style & WS_THICKFRAME) ? 2 : 1; k > 0; --k) ring(kFace);
  } else if (style & WS_BORDER) {
    // A plain border is one ring: grey for a child, dark for a top-level window.
    ring(child ? kShadow : kDark);
  }
  // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME, so both must be set for a caption.
  if ((style & WS_CAPTION) == WS_CAPTION) {
    const RECT bar{r.left, r.top, r.right, r.top + kCaptionHeight - 1};
    // The caption's gradient, in strips.
    const int width = std::max<int>(1, bar.right - bar.left);
    for (int x = 0; x < width; x += 4) {
      // Each strip's colour changes linearly across the bar: on a 400-pixel bar, the strip at 200
      // has red 10 + 156 * 200 / 400 = 88.
      const auto blend = [&](int a, int b) { return a + (b - a) * x / width; };
      Fill(hdc, {bar.left + x, bar.top, std::min<LONG>(bar.left + x + 4, bar.right), bar.bottom},
           RGB(blend(GetRValue(kCaption), GetRValue(kCaptionEnd)), blend(GetGValue(kCaption), GetGValue(kCaptionEnd)),
               blend(GetBValue(kCaption), GetBValue(kCaptionEnd))));
    }
    // The caption bar is one pixel shorter than the caption height, and this face line fills that
    // pixel.
    Fill(hdc, {r.left, bar.bottom, r.right, bar.bottom + 1}, kFace);
    RECT text{bar.left + 4, bar.top, bar.right - 4, bar.bottom};
    if (style & WS_SYSMENU) {
      // The close box: a raised button with its cross.
      const RECT box{bar.right - 18, bar.top + 3, bar.right - 2, bar.bottom - 3};
      Fill(hdc, box, kFace);
      Edge(hdc, box, false);
      const int cx = (box.left + box.right) / 2 - 1, cy = (box.top + box.bottom) / 2;
      // Two diagonals of 2-pixel dashes, one falling and one rising, cross at the box's centre.
      for (int k = -3; k <= 3; ++k) {
        Fill(hdc, {cx + k, cy + k, cx + k + 2, cy + k + 1}, kText);
        Fill(hdc, {cx + k, cy - k, cx + k + 2, cy - k + 1}, kText);
      }
      // The title stops short of the close box and ends in an ellipsis when it does not fit.
      text.right = box.left - 2;
    }
    HGDIOBJ old = SelectObject(hdc, CaptionFont());
    Text(hdc, TextOf(hwnd), text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS, kLight);
    SelectObject(hdc, old);
    // What remains below the caption is where the client edge is drawn.
    r.top = bar.bottom + 1;
  }
  if (exStyle & WS_EX_CLIENTEDGE) Edge(hdc, r, true);
}

// Whether BeginPaint must send WM_NCPAINT: true for a border or frame style, or for the window's
// own scroll bars, which are drawn in that area too.
bool HasFrame(HWND hwnd) {
  const DWORD style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
  const DWORD exStyle = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_EXSTYLE));
  if (const SIZE bars = ScrollBarSpaceOf(hwnd); bars.cx || bars.cy) return true;
  return (style & (WS_BORDER | WS_DLGFRAME | WS_THICKFRAME)) || (exStyle & (WS_EX_DLGMODALFRAME | WS_EX_CLIENTEDGE));
}

// ---- Controls ------------------------------------------------------------------------------

void PaintButton(HWND hwnd, HDC hdc, RECT rc, DWORD style) {
  const DWORD kind = style & BS_TYPEMASK;
  const bool enabled = !(style & WS_DISABLED);
  const COLORREF color = enabled ? kText : kGrayText;
  // BM_GETSTATE's pushed and focus bits become the item's selected and focus states.
  if (kind == BS_OWNERDRAW) {
    // The parent draws the whole face, told the button's state.
    DRAWITEMSTRUCT dis{};
    dis.CtlType = ODT_BUTTON;
    dis.CtlID = static_cast<UINT>(GetDlgCtrlID(hwnd));
    dis.itemAction = ODA_DRAWENTIRE;
    const LRESULT state = SendMessageW(hwnd, BM_GETSTATE, 0, 0);
    dis.itemState = ((state & BST_PUSHED) ? ODS_SELECTED : 0) | (enabled ? 0 : ODS_DISABLED) |
                    ((state & BST_FOCUS) ? ODS_FOCUS : 0);
    dis.hwndItem = hwnd;
    dis.hDC = hdc;
    dis.rcItem = rc;
    SendMessageW(GetParent(hwnd), WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
    return;
  }
  const std::u16string text = TextOf(hwnd);
  if (kind == BS_GROUPBOX) {
    SIZE ext{};
    GetTextExtentPoint32W(hdc, text.c_str(), static_cast<int>(text.size()), &ext);
    // The frame's top line runs through the middle of the title's height.
    const int y = ext.cy / 2;
    Edge(hdc, {rc.left, rc.top + y, rc.right, rc.bottom}, true, false);
    // The second ring of an etched frame.
    if (!text.empty()) {
      // Face colour behind the title, two pixels past it on each side, breaks the frame line where
      // the title sits.
      Fill(hdc, {rc.left + 6, rc.top, rc.left + 10 + ext.cx, rc.top + ext.cy}, kFace);
      Text(hdc, text, {rc.left + 8, rc.top, rc.right, rc.top + ext.cy}, DT_SINGLELINE, color);
    }
    return;
  }
  const bool check = kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX || kind == BS_3STATE || kind == BS_AUTO3STATE;
  const bool radio = kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON;
  if (check || radio) {
    const int box = 13;
    // A 13-pixel box centred vertically; a client area 20 pixels high puts it 3 pixels down.
    const RECT b{rc.left, rc.top + (rc.bottom - rc.top - box) / 2, rc.left + box, rc.top + (rc.bottom - rc.top - box) / 2 + box};
    const LRESULT state = SendMessageW(hwnd, BM_GETCHECK, 0, 0);
    if (radio) {
      // Only BST_CHECKED shows the dot; the circle draws an indeterminate state as unchecked.
      RadioCircle(hdc, b, enabled, state == BST_CHECKED);
    } else {
      Fill(hdc, b, enabled ? kWindow : kFace);
      Edge(hdc, b, true);
    }
    if (radio) {
    } else if (state == BST_CHECKED) {
      CheckMark(hdc, b);
    } else if (state == BST_INDETERMINATE) {
      // The indeterminate state is a grey square three pixels inside the box.
      Fill(hdc, {b.left + 3, b.top + 3, b.right - 3, b.bottom - 3}, kShadow);
    }
    // The label starts 4 pixels right of the box and keeps & prefixes as mnemonics.
    Text(hdc, text, {b.right + 4, rc.top, rc.right, rc.bottom}, DT_SINGLELINE | DT_VCENTER, color);
    return;
  }
  Fill(hdc, rc, kFace);
  if (style & (BS_BITMAP | BS_ICON)) {
    // A picture button shows its picture in the middle of its face instead of its text.
    const HANDLE image = reinterpret_cast<HANDLE>(
        SendMessageW(hwnd, BM_GETIMAGE, (style & BS_BITMAP) ? IMAGE_BITMAP : IMAGE_ICON, 0));
    BITMAP bm{};
    SIZE size{};
    // A GDI bitmap that the picture table does not know is drawn as a bitmap; any other handle
    // goes through DrawIconEx once ImageSize gives its size.
    if ((style & BS_BITMAP) && !FindPicture(image) && GetObjectType(image) == OBJ_BITMAP &&
        GetObjectW(image, sizeof bm, &bm)) {
      // The client rectangle starts at (0, 0), so its right and bottom are its width and height,
      // and halving the spare room centres the picture.
      DrawBitmap(hdc, (rc.right - bm.bmWidth) / 2, (rc.bottom - bm.bmHeight) / 2, 0, 0, static_cast<HBITMAP>(image));
    } else if (image && winlayer::ui::ImageSize(image, size)) {
      DrawIconEx(hdc, (rc.right - size.cx) / 2, (rc.bottom - size.cy) / 2, static_cast<HICON>(image), 0, 0, 0,
                 nullptr, DI_NORMAL);
    }
    Edge(hdc, rc, false);
    return;
  }
  // The default button has a black outer ring, with the raised edge one pixel inside it.
  if (kind == BS_DEFPUSHBUTTON) {
    Edge(hdc, rc, true, false);
    Fill(hdc, {rc.left, rc.top, rc.right, rc.top + 1}, kText);
    Fill(hdc, {rc.left, rc.bottom - 1, rc.right, rc.bottom}, kText);
    Fill(hdc, {rc.left, rc.top, rc.left + 1, rc.bottom}, kText);
    Fill(hdc, {rc.right - 1, rc.top, rc.right, rc.bottom}, kText);
    Edge(hdc, {rc.left + 1, rc.top + 1, rc.right - 1, rc.bottom - 1}, false);
  } else {
    Edge(hdc, rc, false);
  }
  Text(hdc, text, rc, DT_SINGLELINE | DT_CENTER | DT_VCENTER, color);
}

void PaintEdit(HWND hwnd, HDC hdc, RECT rc, DWORD style) {
  // Read-only and disabled edits both take the face colour, and both ask the parent with
  // WM_CTLCOLORSTATIC.
  const bool grey = style & (WS_DISABLED | ES_READONLY);
  Fill(hdc, rc, grey ? kFace : kWindow);
  // The parent may colour the edit: WM_CTLCOLOREDIT, or WM_CTLCOLORSTATIC for one that is
  // read-only or disabled, as Windows asks.
  if (HBRUSH brush = ParentBrush(hwnd, hdc, grey ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT,
                                 (style & WS_DISABLED) ? kGrayText : kText))
    FillRect(hdc, &rc, brush);
  // The parent's handler may have changed the text colour, so the text uses whatever colour the DC
  // now holds.
  const COLORREF textColor = GetTextColor(hdc);
  Edge(hdc, rc, true);
  std::u16string text = TextOf(hwnd);
  // A password never reaches a picture: only as many marks as it has characters.
  if (style & ES_PASSWORD) text.assign(text.size(), u'*');
  const UINT align = (style & ES_CENTER) ? DT_CENTER : (style & ES_RIGHT) ? DT_RIGHT : DT_LEFT;
  // A multi-line edit wraps at spaces from the top; a single-line edit is one line, centred
  // vertically.
  const UINT lines = (style & ES_MULTILINE) ? DT_WORDBREAK : DT_SINGLELINE | DT_VCENTER;
  // The text sits 3 pixels in from the sides and 2 from the top and bottom, inside the sunken
  // edge.
  Text(hdc, text, {rc.left + 3, rc.top + 2, rc.right - 3, rc.bottom - 2}, align | lines | DT_NOPREFIX, textColor);
}

void PaintStatic(HWND hwnd, HDC hdc, RECT rc, DWORD style) {
  const DWORD kind = style & SS_TYPEMASK;
  // Images go to the control's top left corner. A handle the picture table knows is drawn as an
  // icon; any other handle is tried as a GDI bitmap.
  if (kind == SS_ICON || kind == SS_BITMAP) {
    const auto image = reinterpret_cast<HICON>(
        SendMessageW(hwnd, STM_GETIMAGE, kind == SS_ICON ? IMAGE_ICON : IMAGE_BITMAP, 0));
    // SS_REALSIZECONTROL fits the picture to the control; otherwise it keeps its own size.
    const bool fit = style & SS_REALSIZECONTROL;
    if (FindPicture(image))
      DrawIconEx(hdc, 0, 0, image, fit ? rc.right : 0, fit ? rc.bottom : 0, 0, nullptr, DI_NORMAL);
    else if (image)
      DrawBitmap(hdc, 0, 0, fit ? rc.right : 0, fit ? rc.bottom : 0, reinterpret_cast<HBITMAP>(image));
    return;
  }
  const UINT align = kind == SS_CENTER ? DT_CENTER : kind == SS_RIGHT ? DT_RIGHT : DT_LEFT;
  // As on Windows, the parent may colour a text static: WM_CTLCOLORSTATIC sets the DC's text
  // colour and answers the background brush.
  SetTextColor(hdc, (style & WS_DISABLED) ? kGrayText : kText);
  const auto brush = reinterpret_cast<HBRUSH>(SendMessageW(GetParent(hwnd), WM_CTLCOLORSTATIC,
                                                           reinterpret_cast<WPARAM>(hdc),
                                                           reinterpret_cast<LPARAM>(hwnd)));
  // Without a brush, whatever the erase drew stays underneath the text.
  if (brush) FillRect(hdc, &rc, brush);
  // Text always wraps at spaces; with SS_NOPREFIX, & is shown as it stands.
  Text(hdc, TextOf(hwnd), rc, align | DT_WORDBREAK | ((style & SS_NOPREFIX) ? DT_NOPREFIX : 0),
       GetTextColor(hdc));
}

// An item of a list: selection colours, or the owner's own drawing.
void ListItem(HWND hwnd, HDC hdc, RECT r, int i, const std::u16string& text, bool selected, bool ownerDraw,
              UINT ctlType, COLORREF textColor = kText) {
  // The parent draws the item, given its index, its selection and the item data from
  // LB_GETITEMDATA.
  if (ownerDraw) {
    DRAWITEMSTRUCT dis{};
    dis.CtlType = ctlType;
    dis.CtlID = static_cast<UINT>(GetDlgCtrlID(hwnd));
    dis.itemID = static_cast<UINT>(i);
    dis.itemAction = ODA_DRAWENTIRE;
    dis.itemState = selected ? ODS_SELECTED : 0;
    dis.hwndItem = hwnd;
    dis.hDC = hdc;
    dis.rcItem = r;
    dis.itemData = static_cast<ULONG_PTR>(SendMessageW(hwnd, LB_GETITEMDATA, static_cast<WPARAM>(i), 0));
    SendMessageW(GetParent(hwnd), WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
    return;
  }
  // A selected item takes the selection colour with light text; other items use the given colour,
  // which may be the one the parent set.
  if (selected) Fill(hdc, r, kSelection);
  Text(hdc, text, {r.left + 2, r.top, r.right, r.bottom}, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX,
       selected ? kLight : textColor);
}

// One height for every row: 13 pixels, or for an owner-drawn list the parent's answer to
// WM_MEASUREITEM, asked with 13 to start from. An answer of 0 falls back to 13.
int ItemHeight(HWND hwnd, bool ownerDraw) {
  if (!ownerDraw) return 13;
  MEASUREITEMSTRUCT mis{};
  mis.CtlType = ODT_LISTBOX;
  mis.CtlID = static_cast<UINT>(GetDlgCtrlID(hwnd));
  mis.itemHeight = 13;
  SendMessageW(GetParent(hwnd), WM_MEASUREITEM, mis.CtlID, reinterpret_cast<LPARAM>(&mis));
  return mis.itemHeight > 0 ? static_cast<int>(mis.itemHeight) : 13;
}

void PaintListBox(HWND hwnd, HDC hdc, RECT rc, DWORD style) {
  Fill(hdc, rc, kWindow);
  // The parent's brush, if any, replaces the white, and the text colour the parent leaves in the
  // DC is used for the items.
  if (HBRUSH brush = ParentBrush(hwnd, hdc, WM_CTLCOLORLISTBOX, kText)) FillRect(hdc, &rc, brush);
  const COLORREF textColor = GetTextColor(hdc);
  Edge(hdc, rc, true);
  const bool ownerDraw = style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE);
  const int h = ItemHeight(hwnd, ownerDraw);
  const int count = static_cast<int>(SendMessageW(hwnd, LB_GETCOUNT, 0, 0));
  const int top = static_cast<int>(SendMessageW(hwnd, LB_GETTOPINDEX, 0, 0));
  const bool multi = style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL);
  const int cur = static_cast<int>(SendMessageW(hwnd, LB_GETCURSEL, 0, 0));
  // Leaves room for the 16-pixel bar drawn below, inside the edge's 2 pixels.
  const int right = (style & WS_VSCROLL) ? rc.right - 18 : rc.right - 2;
  // Rows start at the top index, 2 pixels inside the edge, and stop once a row would start past
  // the bottom edge; the last row is cut to fit.
  for (int i = std::max(0, top), y = rc.top + 2; i < count && y < rc.bottom - 2; ++i, y += h) {
    // A multiple-selection list asks each row for its own state; a single-selection list compares
    // the row with the current selection.
    const bool selected = multi ? SendMessageW(hwnd, LB_GETSEL, static_cast<WPARAM>(i), 0) > 0 : i == cur;
    ListItem(hwnd, hdc, {rc.left + 2, y, right, std::min<LONG>(y + h, rc.bottom - 2)}, i,
             ownerDraw ? u"" : ItemText(hwnd, LB_GETTEXTLEN, LB_GETTEXT, i), selected, ownerDraw, ODT_LISTBOX,
             textColor);
  }
  // The bar shows only its arrows on a light track and has no thumb.
  if (style & WS_VSCROLL) {
    const RECT bar{right, rc.top + 2, rc.right - 2, rc.bottom - 2};
    Fill(hdc, bar, RGB(230, 228, 224));
    const RECT up{bar.left, bar.top, bar.right, bar.top + 16}, down{bar.left, bar.bottom - 16, bar.right, bar.bottom};
    Fill(hdc, up, kFace), Edge(hdc, up, false), Arrow(hdc, up, 0, kText);
    Fill(hdc, down, kFace), Edge(hdc, down, false), Arrow(hdc, down, 1, kText);
  }
}

void PaintComboBox(HWND hwnd, HDC hdc, RECT rc, DWORD style) {
  // The closed combo box: a field and its drop button, one line high.
  const RECT field{rc.left, rc.top, rc.right, rc.top + std::min<LONG>(kComboFieldHeight, rc.bottom - rc.top)};
  Fill(hdc, field, kWindow);
  Edge(hdc, field, true);
  const int cur = static_cast<int>(SendMessageW(hwnd, CB_GETCURSEL, 0, 0));
  // A drop-down list shows its selected item's text, or nothing when no item is selected; the
  // other kinds show the window's text.
  const bool list = (style & 0x3) == CBS_DROPDOWNLIST;
  std::u16string text = list ? (cur >= 0 ? ItemText(hwnd, CB_GETLBTEXTLEN, CB_GETLBTEXT, cur) : u"") : TextOf(hwnd);
  // The 16-pixel drop button sits 2 pixels inside the field's right, top and bottom edges.
  const RECT button{field.right - 18, field.top + 2, field.right - 2, field.bottom - 2};
  Text(hdc, text, {field.left + 4, field.top + 2, button.left, field.bottom - 2},
       DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX, kText);
  Fill(hdc, button, kFace);
  Edge(hdc, button, false);
  Arrow(hdc, button, 1, kText);
}

// One classic scroll bar in `rc`: two arrow buttons and the track between them, with the thumb
// where the position puts it, as long as the page is of the range. A bar that cannot scroll
// (its range fits in its page, or it is disabled) greys its arrows and has no thumb.
void DrawBar(HDC hdc, RECT rc, bool vert, const SCROLLINFO& si, bool enabled) {
  Fill(hdc, rc, RGB(230, 228, 224));
  const int len = vert ? rc.bottom - rc.top : rc.right - rc.left;
  const int thick = vert ? rc.right - rc.left : rc.bottom - rc.top;
  // Each arrow is as long as the bar is thick but never more than half the bar's length, so a
  // short bar is all arrows.
  const int arrow = std::min(thick, len / 2);
  const long long range = static_cast<long long>(si.nMax) - si.nMin + 1;
  // With no page, the bar scrolls when the range has more than one position; with a page, when the
  // range is larger than the page.
  const bool scrolls = enabled && (si.nPage == 0 ? si.nMax > si.nMin : range > si.nPage);
  RECT a = rc, b = rc;
  if (vert) a.bottom = a.top + arrow, b.top = b.bottom - arrow;
  else a.right = a.left + arrow, b.left = b.right - arrow;
  for (const auto& [box, dir] : {std::pair{a, vert ? 0 : 2}, std::pair{b, vert ? 1 : 3}}) {
    Fill(hdc, box, kFace), Edge(hdc, box, false);
    if (scrolls) {
      Arrow(hdc, box, dir, kText);
    } else {
      // Greyed, etched out of the face.
      Arrow(hdc, {box.left + 1, box.top + 1, box.right + 1, box.bottom + 1}, dir, kLight);
      Arrow(hdc, box, dir, kShadow);
    }
  }
  const int track = len - 2 * arrow;
  // No thumb is drawn on a bar that cannot scroll or whose track is 8 pixels or less.
  if (!scrolls || track <= 8 || range <= 0) return;
  // The thumb is the page's share of the track, at least 8 pixels; with no page it is square.
  // Example: a track of 168 with a page of 10 in a range of 100 gives 16.
  const int thumb = std::clamp(si.nPage ? static_cast<int>(track * static_cast<long long>(si.nPage) / range) : thick, 8, track);
  // The thumb's travel covers the positions from nMin to the last page's start.
  const long long span = std::max<long long>(1, range - std::max<long long>(1, si.nPage));
  const long long from = std::clamp<long long>(static_cast<long long>(si.nPos) - si.nMin, 0, span);
  // Continuing the example: nMin 0, nPos 45 and a span of 100 - 10 = 90 put the thumb at arrow +
  // (168 - 16) * 45 / 90 = arrow + 76.
  const int at = arrow + static_cast<int>((track - thumb) * from / span);
  RECT t = rc;
  if (vert) t.top = rc.top + at, t.bottom = t.top + thumb;
  else t.left = rc.left + at, t.right = t.left + thumb;
  Fill(hdc, t, kFace), Edge(hdc, t, false);
}

void PaintScrollBar(HWND hwnd, HDC hdc, RECT rc, DWORD style) {
  // Starts from a range of 0 to 100 and no page, so the thumb is square and only SBM_GETPOS places
  // it.
  SCROLLINFO si{sizeof si, SIF_ALL, 0, 100, 0, 0, 0};
  SendMessageW(hwnd, SBM_GETRANGE, reinterpret_cast<WPARAM>(&si.nMin), reinterpret_cast<LPARAM>(&si.nMax));
  si.nPos = static_cast<int>(SendMessageW(hwnd, SBM_GETPOS, 0, 0));
  DrawBar(hdc, rc, (style & SBS_VERT) != 0, si, true);
}

// A window's own scroll bars (WS_VSCROLL, WS_HSCROLL), in its non-client area right of and below
// the client area, drawn on a DC of the whole window; with both, the corner between them is face.
void PaintWindowScrollBars(HWND hwnd, HDC hdc) {
  const SIZE bars = ScrollBarSpaceOf(hwnd);
  if (!bars.cx && !bars.cy) return;
  RECT client{};
  GetClientRect(hwnd, &client);
  const POINT inner = OriginOf(hwnd), outer = OriginOf(hwnd, true);
  // Moves the client rectangle into window coordinates, using the client origin's offset from the
  // window origin on the surface.
  OffsetRect(&client, inner.x - outer.x, inner.y - outer.y);
  const bool enabled = !(GetWindowLongW(hwnd, GWL_STYLE) & WS_DISABLED);
  const auto info = [&](int bar) {
    SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
    // A failed query draws an empty bar, which has greyed arrows and no thumb.
    if (!GetScrollInfo(hwnd, bar, &si)) si = SCROLLINFO{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
    return si;
  };
  if (bars.cx) DrawBar(hdc, {client.right, client.top, client.right + bars.cx, client.bottom}, true, info(SB_VERT), enabled);
  if (bars.cy) DrawBar(hdc, {client.left, client.bottom, client.right, client.bottom + bars.cy}, false, info(SB_HORZ), enabled);
  // With both bars, this fills the corner below the vertical bar and right of the horizontal bar.
  if (bars.cx && bars.cy) Fill(hdc, {client.right, client.bottom, client.right + bars.cx, client.bottom + bars.cy}, kFace);
}

void PaintProgress(HWND hwnd, HDC hdc, RECT rc) {
  Fill(hdc, rc, kFace);
  Edge(hdc, rc, true, false);
  // wParam TRUE asks for the low end of the range, FALSE for the high end.
  const int lo = static_cast<int>(SendMessageW(hwnd, PBM_GETRANGE, TRUE, 0));
  const int hi = static_cast<int>(SendMessageW(hwnd, PBM_GETRANGE, FALSE, 0));
  const int pos = static_cast<int>(SendMessageW(hwnd, PBM_GETPOS, 0, 0));
  // An empty or reversed range draws no bar.
  if (hi <= lo) return;
  const int inner = rc.right - rc.left - 4;
  // The filled width is the position's share of the inside. With 100 pixels inside, a range of 0
  // to 200 and position 50, it is 25; positions outside the range clamp to empty or full.
  const int fill = static_cast<int>(static_cast<long long>(inner) * std::clamp(pos - lo, 0, hi - lo) / (hi - lo));
  Fill(hdc, {rc.left + 2, rc.top + 2, rc.left + 2 + fill, rc.bottom - 2}, kSelection);
}

void PaintTrackBar(HWND hwnd, HDC hdc, RECT rc) {
  Fill(hdc, rc, kFace);
  const int lo = static_cast<int>(SendMessageW(hwnd, TBM_GETRANGEMIN, 0, 0));
  const int hi = static_cast<int>(SendMessageW(hwnd, TBM_GETRANGEMAX, 0, 0));
  const int pos = static_cast<int>(SendMessageW(hwnd, TBM_GETPOS, 0, 0));
  const int cy = (rc.top + rc.bottom) / 2;
  // A 4-pixel channel across the middle, 8 pixels in from each side.
  const RECT channel{rc.left + 8, cy - 2, rc.right - 8, cy + 2};
  Edge(hdc, channel, true);
  const int width = channel.right - channel.left;
  // The same proportion as a progress bar: a channel 100 wide, a range of 0 to 10 and position 3
  // put the thumb's centre 30 pixels in. An empty range keeps the thumb at the left.
  const int x = channel.left + (hi > lo ? static_cast<int>(static_cast<long long>(width) * std::clamp(pos - lo, 0, hi - lo) / (hi - lo)) : 0);
  // The thumb is 11 pixels wide around that point and spans the height less a pixel at the top and
  // bottom.
  const RECT thumb{x - 5, rc.top + 1, x + 6, rc.bottom - 1};
  Fill(hdc, thumb, kFace);
  Edge(hdc, thumb, false);
}

void PaintUpDown(HDC hdc, RECT rc, DWORD style) {
  const bool horz = style & UDS_HORZ;
  RECT a = rc, b = rc;
  // UDS_HORZ splits the control into left and right buttons; otherwise it splits into an upper and
  // a lower button.
  if (horz) a.right = b.left = (rc.left + rc.right) / 2;
  else a.bottom = b.top = (rc.top + rc.bottom) / 2;
  Fill(hdc, a, kFace), Edge(hdc, a, false), Arrow(hdc, a, horz ? 2 : 0, kText);
  Fill(hdc, b, kFace), Edge(hdc, b, false), Arrow(hdc, b, horz ? 3 : 1, kText);
}

void PaintTab(HWND hwnd, HDC hdc, RECT rc) {
  Fill(hdc, rc, kFace);
  const int count = static_cast<int>(SendMessageW(hwnd, TCM_GETITEMCOUNT, 0, 0));
  const int cur = static_cast<int>(SendMessageW(hwnd, TCM_GETCURSEL, 0, 0));
  const int rows = static_cast<int>(SendMessageW(hwnd, TCM_GETROWCOUNT, 0, 0));
  // Each row of tabs is kTabStripHeight tall, and the panel's raised edge starts below all the
  // rows.
  const int tabH = kTabStripHeight * rows;
  Edge(hdc, {rc.left, rc.top + tabH, rc.right, rc.bottom}, false);
  for (int i = 0; i < count; ++i) {
    char16_t buffer[128] = {};
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = buffer;
    // Titles longer than 127 characters are cut.
    item.cchTextMax = 127;
    SendMessageW(hwnd, TCM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    RECT t{};
    SendMessageW(hwnd, TCM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&t));
    // A tab that starts at or beyond the control's right edge is not drawn.
    if (t.left >= rc.right) continue;
    const bool sel = i == cur;
    // Unselected tabs sit 2 pixels lower. The selected tab reaches a pixel further down, over the
    // panel's top edge, so it looks joined to the panel.
    if (!sel) t.top += 2;
    else t.bottom += 1;
    Fill(hdc, t, kFace);
    // Light top and left sides and a dark right side, with no bottom line.
    Fill(hdc, {t.left, t.top, t.right - 1, t.top + 1}, kLight);
    Fill(hdc, {t.left, t.top, t.left + 1, t.bottom}, kLight);
    Fill(hdc, {t.right - 1, t.top + 1, t.right, t.bottom}, kDark);
    Text(hdc, buffer, t, DT_SINGLELINE | DT_CENTER | DT_VCENTER, kText);
  }
}

void PaintListView(HWND hwnd, HDC hdc, RECT rc) {
  Fill(hdc, rc, kWindow);
  Edge(hdc, rc, true);
  const DWORD style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
  // LVS_EX_CHECKBOXES adds a check box before each item's first column.
  const bool checks = SendMessageW(hwnd, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0) & LVS_EX_CHECKBOXES;
  const int count = static_cast<int>(SendMessageW(hwnd, LVM_GETITEMCOUNT, 0, 0));
  const int top = static_cast<int>(SendMessageW(hwnd, LVM_GETTOPINDEX, 0, 0));
  // Report view: the columns' titles in a header, and each item's sub items in their columns.
  std::vector<int> widths;
  // The low two style bits are the view; only the report view has columns and a header.
  const bool report = (style & 0x3) == LVS_REPORT;
  int y = rc.top + 2;
  if (report) {
    // Columns are read until LVM_GETCOLUMNW fails, which marks the end of the columns.
    for (int c = 0;; ++c) {
      char16_t title[260] = {};
      LVCOLUMNW col{};
      col.mask = LVCF_TEXT | LVCF_WIDTH;
      col.pszText = title;
      col.cchTextMax = 259;
      if (!SendMessageW(hwnd, LVM_GETCOLUMNW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&col))) break;
      widths.push_back(col.cx);
      if (style & LVS_NOCOLUMNHEADER) continue;
      int left = rc.left + 2;
      // A column starts where the widths of the columns before it end.
      for (int k = 0; k < c; ++k) left += widths[static_cast<std::size_t>(k)];
      const RECT head{left, y, std::min<LONG>(left + col.cx, rc.right - 2), y + 18};
      // A header that would start past the right edge is skipped.
      if (head.left >= head.right) continue;
      Fill(hdc, head, kFace);
      Edge(hdc, head, false, false);
      Text(hdc, title, {head.left + 4, head.top, head.right - 2, head.bottom}, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX,
           kText);
    }
    // The rows start below the 18-pixel header when there is one.
    if (!widths.empty() && !(style & LVS_NOCOLUMNHEADER)) y += 18;
  }
  // Rows are 16 pixels high and are drawn from the top index down to the bottom edge.
  const int h = 16;
  for (int i = std::max(0, top); i < count && y < rc.bottom - 2; ++i, y += h) {
    const UINT state = static_cast<UINT>(SendMessageW(hwnd, LVM_GETITEMSTATE, static_cast<WPARAM>(i),
                                                      LVIS_SELECTED | LVIS_STATEIMAGEMASK));
    const bool selected = state & LVIS_SELECTED;
    int x = rc.left + 4;
    if (checks) {
      const RECT b{x, y + 1, x + 13, y + 14};
      Fill(hdc, b, kWindow);
      Edge(hdc, b, true);
      // The state image index is held in the LVIS_STATEIMAGEMASK bits, 12 bits up; index 2 is
      // drawn checked and any other index unchecked.
      if (((state & LVIS_STATEIMAGEMASK) >> 12) == 2) CheckMark(hdc, b);
      x = b.right + 3;
    }
    // Outside the report view there is a single column across the whole width.
    const std::size_t columns = std::max<std::size_t>(widths.size(), 1);
    int left = rc.left + 2;
    for (std::size_t c = 0; c < columns; ++c) {
      char16_t buffer[260] = {};
      LVITEMW item{};
      item.iSubItem = static_cast<int>(c);
      item.pszText = buffer;
      item.cchTextMax = 259;
      SendMessageW(hwnd, LVM_GETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
      const int right = widths.empty() ? rc.right - 2 : std::min<int>(left + widths[c], rc.right - 2);
      // The first column starts after the check box, if there is one; the other columns start at
      // their own left edge.
      const RECT r{c == 0 ? x : left, y, right, std::min<LONG>(y + h, rc.bottom - 2)};
      if (r.left < r.right) {
        // Only the first column shows the selection.
        if (selected && c == 0) Fill(hdc, r, kSelection);
        Text(hdc, buffer, {r.left + 2, r.top, r.right, r.bottom}, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX,
             selected && c == 0 ? kLight : kText);
      }
      if (!widths.empty()) left += widths[c];
    }
  }
}

// Picks the painter by lower-case class name; a class not in the list gets nothing drawn.
void PaintControl(HWND hwnd, HDC hdc) {
  RECT rc{};
  GetClientRect(hwnd, &rc);
  const DWORD style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
  const std::u16string cls = ClassNameOf(hwnd);
  if (cls == u"button") PaintButton(hwnd, hdc, rc, style);
  else if (cls == u"edit") PaintEdit(hwnd, hdc, rc, style);
  else if (cls == u"static") PaintStatic(hwnd, hdc, rc, style);
  else if (cls == u"listbox") PaintListBox(hwnd, hdc, rc, style);
  else if (cls == u"combobox") PaintComboBox(hwnd, hdc, rc, style);
  else if (cls == u"scrollbar") PaintScrollBar(hwnd, hdc, rc, style);
  else if (cls == u"msctls_progress32") PaintProgress(hwnd, hdc, rc);
  else if (cls == u"msctls_trackbar32") PaintTrackBar(hwnd, hdc, rc);
  else if (cls == u"msctls_updown32") PaintUpDown(hdc, rc, style);
  else if (cls == u"systabcontrol32") PaintTab(hwnd, hdc, rc);
  else if (cls == u"syslistview32") PaintListView(hwnd, hdc, rc);
}

// Clears the window's mark, whether or not BeginPaint already did.
void Validate(HWND hwnd) {
  std::lock_guard lock(State().mutex);
  State().invalid.erase(hwnd);
}

// Paints a window and its shown descendants at once, as when taking a picture. Each window is
// marked so that BeginPaint sends WM_NCPAINT and WM_ERASEBKGND, and then receives WM_PAINT
// synchronously.
void PaintTree(HWND hwnd) {
  {
    std::lock_guard lock(State().mutex);
    State().invalid.insert(hwnd);
  }
  SendMessageW(hwnd, WM_PAINT, 0, 0);
  // A procedure that does not validate is painted again by its own loop, not by a picture.
  Validate(hwnd);
  const std::vector<HWND> children = ChildrenOf(hwnd);
  // Bottom of the z-order first, so that the top child ends up on top.
  for (auto it = children.rbegin(); it != children.rend(); ++it)
    if (Shown(*it)) PaintTree(*it);
}

}  // namespace

LRESULT DefaultErase(HWND hwnd, HDC hdc) {
  // With no DC nothing is erased, and 0 tells BeginPaint to set fErase.
  if (!hdc) return 0;
  RECT rc{};
  GetClientRect(hwnd, &rc);
  const std::u16string cls = ClassNameOf(hwnd);
  // Controls that cover their rectangle paint it themselves; a closed combo box covers only
  // its field, and must not wipe the controls below its drop-down area.
  if (cls == u"edit" || cls == u"listbox" || cls == u"combobox" || cls == u"syslistview32") return 1;
  // A group box frames the controls inside it and must not wipe them.
  if (cls == u"button" && (GetWindowLongW(hwnd, GWL_STYLE) & BS_TYPEMASK) == BS_GROUPBOX) return 1;
  // Everything else, dialogs and text statics included, is wiped with the face colour; 1 tells
  // BeginPaint the background was erased.
  Fill(hdc, rc, kFace);
  return 1;
}

LRESULT DefaultNcPaint(HWND hwnd) {
  // The frame is drawn first and the bars inside it second, both on the whole-window DC.
  if (HDC hdc = GetWindowDC(hwnd)) {
    PaintFrame(hwnd, hdc);
    PaintWindowScrollBars(hwnd, hdc);
    ReleaseDC(hwnd, hdc);
  }
  return 0;
}

void RedrawScrollBars(HWND hwnd) {
  // A window not on the screen shows nothing; its bars are drawn with its frame when it is.
  for (HWND w = hwnd; w; w = (GetWindowLongW(w, GWL_STYLE) & WS_CHILD) ? GetParent(w) : nullptr)
    if (!Shown(w)) return;
  if (HDC hdc = GetWindowDC(hwnd)) {
    PaintWindowScrollBars(hwnd, hdc);
    ReleaseDC(hwnd, hdc);
  }
}

bool NextPaintLocked(DWORD tid, const std::function<bool(HWND)>& wanted, HWND& out) {
  // Takes a snapshot of the marks. The paint mutex is held only for the copy, so it nests briefly
  // inside the window lock the caller holds.
  std::vector<HWND> invalid;
  {
    std::lock_guard lock(State().mutex);
    // The set is ordered, so the copy is sorted and binary_search can be used on it.
    invalid.assign(State().invalid.begin(), State().invalid.end());
  }
  const auto shownAndMine = [&](HWND h) {
    // Every window from h up to its top-level window must be visible and belong to tid; a window
    // that cannot be found ends the walk with false.
    for (auto w = FindLocked(h); w; w = (w->style & WS_CHILD) ? FindLocked(w->parent) : nullptr) {
      if (!(w->style & WS_VISIBLE) || w->tid != tid) return false;
      if (!(w->style & WS_CHILD)) return true;
    }
    return false;
  };
  const auto invalidAncestor = [&](HWND h) {
    // True when some ancestor is itself marked, shown and of this thread; that ancestor is picked
    // first.
    for (auto w = FindLocked(h); w && (w->style & WS_CHILD) && w->parent; w = FindLocked(w->parent))
      if (std::binary_search(invalid.begin(), invalid.end(), w->parent) && shownAndMine(w->parent)) return true;
    return false;
  };
  // Parents before their children, so that a parent's background never covers a painted child.
  for (HWND h : invalid) {
    // wanted runs only on windows that passed the first test, so the caller's filter sees only
    // shown windows of this thread.
    if (shownAndMine(h) && wanted(h) && !invalidAncestor(h)) {
      out = h;
      return true;
    }
  }
  // There is nothing left to paint for this thread, or nothing the caller wants.
  return false;
}

void InvalidateTree(HWND hwnd) {
  // Walks breadth first through shown children, so a hidden child's whole subtree stays unmarked.
  std::vector<HWND> windows{hwnd};
  for (std::size_t i = 0; i < windows.size(); ++i)
    for (HWND child : ChildrenOf(windows[i]))
      if (Shown(child)) windows.push_back(child);
  // The children are gathered before the paint mutex is taken, so ChildrenOf's window lock is
  // never taken while the paint mutex is held here.
  std::lock_guard lock(State().mutex);
  State().invalid.insert(windows.begin(), windows.end());
}

void ForgetPaint(HWND hwnd) {
  auto& state = State();
  std::lock_guard lock(state.mutex);
  state.invalid.erase(hwnd);
  // Only a top-level window has a surface, and its memory is freed with it.
  if (auto it = state.surfaces.find(hwnd); it != state.surfaces.end()) {
    if (it->second.pso) EngUnlockSurface(it->second.pso);
    if (it->second.hsurf) EngDeleteSurface(it->second.hsurf);
    state.surfaces.erase(it);
  }
}

// BeginPaint sends the frame and erase messages; then a layer control draws itself from its state,
// and any other class draws nothing.
LRESULT DefaultPaint(HWND hwnd) {
  PAINTSTRUCT ps{};
  HDC hdc = BeginPaint(hwnd, &ps);
  if (!hdc) return 0;
  PaintControl(hwnd, hdc);
  EndPaint(hwnd, &ps);
  return 0;
}

}  // namespace winlayer::user

namespace winlayer::ui {

bool SaveWindowAsPng(HWND hwnd, std::u16string_view path) {
  using namespace winlayer::user;
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  // Repaints the window's tree onto its surface first, so the picture shows the current state.
  PaintTree(hwnd);
  const HWND top = TopLevelOf(hwnd);
  SURFOBJ* pso = SurfaceFor(top);
  if (!pso) return false;
  // A top-level window is saved whole, frame included.
  if (top == hwnd) return SaveSurfaceAsPng(pso, path);
  // A child: its own rectangle of the top-level picture.
  RECT rc{};
  GetClientRect(hwnd, &rc);
  const POINT o = OriginOf(hwnd);
  // A child saves only its client area, at least 1 x 1.
  const LONG w = std::max<LONG>(1, rc.right), h = std::max<LONG>(1, rc.bottom);
  const HBITMAP part = EngCreateBitmap(SIZEL{w, h}, w * 4, BMF_32BPP, BMF_TOPDOWN, nullptr);
  if (!part) return false;
  SURFOBJ* dst = EngLockSurface(reinterpret_cast<HSURF>(part));
  RECTL trg{0, 0, w, h};
  POINTL src{o.x, o.y};
  // Copies the part from the child's client origin on the surface and then saves it; a failure at
  // any step makes the result false.
  bool ok = dst && EngCopyBits(dst, pso, nullptr, nullptr, &trg, &src) && SaveSurfaceAsPng(dst, path);
  if (dst) EngUnlockSurface(dst);
  EngDeleteSurface(reinterpret_cast<HSURF>(part));
  return ok;
}

}  // namespace winlayer::ui

using namespace winlayer::user;

extern "C" {

HDC WINAPI GetDC(HWND hWnd) {
  if (!hWnd) {
    // The screen: a DC over the whole desktop's surface, at the screen's size.
    static SURFOBJ* screen = [] {
      const SIZEL size{GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
      const HBITMAP bitmap = EngCreateBitmap(size, size.cx * 4, BMF_32BPP, BMF_TOPDOWN, nullptr);
      return bitmap ? EngLockSurface(reinterpret_cast<HSURF>(bitmap)) : nullptr;
    }();
    if (!screen) return nullptr;
    HDC hdc = winlayer::gdi::CreateSurfaceDC(screen, POINT{0, 0});
    if (hdc) SelectObject(hdc, ShellFont());
    return hdc;
  }
  if (!IsWindow(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  SURFOBJ* pso = SurfaceFor(TopLevelOf(hWnd));
  if (!pso) return nullptr;
  // The DC's origin is the client area's top left on the top-level surface, and the DC draws only
  // where VisibleOf says the window shows.
  HDC hdc = winlayer::gdi::CreateSurfaceDC(pso, OriginOf(hWnd));
  if (hdc) {
    const Region visible = VisibleOf(hWnd, false);
    winlayer::gdi::SetSurfaceDCVisible(hdc, visible);
    // Selects the control's WM_SETFONT font, or the shell font when the control has none.
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(hWnd, WM_GETFONT, 0, 0));
    SelectObject(hdc, font ? font : ShellFont());
  }
  return hdc;
}

HDC WINAPI GetWindowDC(HWND hWnd) {
  if (!hWnd || !IsWindow(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  SURFOBJ* pso = SurfaceFor(TopLevelOf(hWnd));
  if (!pso) return nullptr;
  // The whole-window DC has its origin at the window's top left, is clipped to the whole window
  // rather than the client area, and has no font selected.
  HDC hdc = winlayer::gdi::CreateSurfaceDC(pso, OriginOf(hWnd, true));
  if (hdc) winlayer::gdi::SetSurfaceDCVisible(hdc, VisibleOf(hWnd, true));
  return hdc;
}

// Every DC here is made by CreateSurfaceDC, so releasing one deletes it; the window argument is
// not checked.
int WINAPI ReleaseDC(HWND, HDC hDC) { return DeleteDC(hDC) ? 1 : 0; }

HDC WINAPI BeginPaint(HWND hWnd, PAINTSTRUCT* lpPaint) {
  if (!lpPaint) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  *lpPaint = {};
  // The paint DC is an ordinary client DC, clipped the same way.
  HDC hdc = GetDC(hWnd);
  if (!hdc) return nullptr;
  // BeginPaint validates the window; its frame is drawn (WM_NCPAINT) and its background erased
  // first (WM_ERASEBKGND), and fErase tells the procedure when that was left to it.
  bool invalid;
  {
    std::lock_guard lock(State().mutex);
    // Taking the mark clears it, so a second BeginPaint without a new invalidation sends neither
    // message.
    invalid = State().invalid.erase(hWnd) != 0;
  }
  if (invalid && HasFrame(hWnd)) SendMessageW(hWnd, WM_NCPAINT, 1, 0);
  lpPaint->hdc = hdc;
  // fErase is TRUE when the erase handler answered 0.
  lpPaint->fErase = invalid && !SendMessageW(hWnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0);
  // The paint rectangle is the whole client area, since invalidation keeps no rectangles.
  GetClientRect(hWnd, &lpPaint->rcPaint);
  return hdc;
}

BOOL WINAPI EndPaint(HWND, const PAINTSTRUCT* lpPaint) {
  // Deletes the DC from BeginPaint; the window is not touched, and the answer is always TRUE.
  if (lpPaint && lpPaint->hdc) DeleteDC(lpPaint->hdc);
  return TRUE;
}

// The rectangle and the erase flag are ignored and the whole window is marked; a null window marks
// nothing and still succeeds.
BOOL WINAPI InvalidateRect(HWND hWnd, const RECT*, BOOL) {
  if (!hWnd) return TRUE;
  if (!IsWindow(hWnd)) return FALSE;
  std::lock_guard lock(State().mutex);
  State().invalid.insert(hWnd);
  return TRUE;
}

BOOL WINAPI UpdateWindow(HWND hWnd) {
  if (!IsWindow(hWnd)) return FALSE;
  bool pending;
  {
    std::lock_guard lock(State().mutex);
    pending = State().invalid.count(hWnd) != 0;
  }
  // Sent rather than posted, so the procedure paints before UpdateWindow returns; an unmarked
  // window gets no message.
  if (pending) SendMessageW(hWnd, WM_PAINT, 0, 0);
  return TRUE;
}

// Any index not listed gets the face colour; COLOR_BTNSHADOW and COLOR_GRAYTEXT share the shadow
// grey.
DWORD WINAPI GetSysColor(int nIndex) {
  switch (nIndex) {
    case COLOR_WINDOW: return kWindow;
    case COLOR_WINDOWTEXT:
    case COLOR_BTNTEXT: return kText;
    case COLOR_HIGHLIGHT: return kSelection;
    case COLOR_HIGHLIGHTTEXT: return kLight;
    case COLOR_BTNSHADOW:
    case COLOR_GRAYTEXT: return kShadow;
    default: return kFace;
  }
}

HBRUSH WINAPI GetSysColorBrush(int nIndex) {
  static std::mutex mutex;
  static std::map<COLORREF, HBRUSH> brushes;
  const COLORREF color = GetSysColor(nIndex);
  std::lock_guard lock(mutex);
  // Brushes are cached by colour, so indexes with the same colour get the same brush; the brushes
  // are kept for the life of the process.
  HBRUSH& brush = brushes[color];
  if (!brush) brush = CreateSolidBrush(color);
  return brush;
}

int WINAPI DrawTextW(HDC hdc, LPCWSTR lpchText, int cchText, LPRECT lprc, UINT format) {
  if (!lpchText || !lprc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // A negative count means the text runs to its terminator.
  std::u16string text = cchText < 0 ? std::u16string(lpchText) : std::u16string(lpchText, static_cast<std::size_t>(cchText));
  if (!(format & DT_NOPREFIX)) {
    std::u16string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
      // Prefix handling: an & is dropped and the character after it kept, so "&Save && Exit" draws
      // "Save & Exit"; a lone & at the end is dropped.
      if (text[i] == u'&' && i + 1 < text.size()) ++i;
      else if (text[i] == u'&') continue;
      plain += text[i];
    }
    text = std::move(plain);
  }
  const auto width = [&](const std::u16string& s) {
    SIZE e{};
    GetTextExtentPoint32W(hdc, s.c_str(), static_cast<int>(s.size()), &e);
    return e.cx;
  };
  TEXTMETRICW tm{};
  GetTextMetricsW(hdc, &tm);
  // A font that reports no height falls back to 13 pixels a line.
  const LONG lineH = tm.tmHeight > 0 ? tm.tmHeight : 13;
  const LONG boxW = lprc->right - lprc->left;
  // Without DT_SINGLELINE a carriage return, a line feed or the pair of them ends a line;
  // DT_WORDBREAK also wraps the words that pass the rectangle's width.
  std::vector<std::u16string> paragraphs;
  if (format & DT_SINGLELINE) {
    paragraphs.push_back(text);
  } else {
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
      if (i < text.size() && text[i] != u'\r' && text[i] != u'\n') continue;
      paragraphs.push_back(text.substr(start, i - start));
      // A CR LF pair counts as one break, and two line feeds in a row give an empty line between
      // them.
      if (i + 1 < text.size() && text[i] == u'\r' && text[i + 1] == u'\n') ++i;
      start = i + 1;
    }
  }
  std::vector<std::u16string> lines;
  for (const std::u16string& paragraph : paragraphs) {
    if (!(format & DT_WORDBREAK) || (format & DT_SINGLELINE)) {
      lines.push_back(paragraph);
      continue;
    }
    std::u16string line;
    std::size_t i = 0;
    // Greedy wrapping at single spaces: a word moves to a new line only when joining it would pass
    // the width, so a word wider than the box keeps a line of its own and overflows it.
    while (i < paragraph.size()) {
      std::size_t j = i;
      while (j < paragraph.size() && paragraph[j] != u' ') ++j;
      const std::u16string word = paragraph.substr(i, j - i);
      const std::u16string joined = line.empty() ? word : line + u" " + word;
      if (!line.empty() && width(joined) > boxW) {
        lines.push_back(line);
        line = word;
      } else {
        line = joined;
      }
      // The space after a word is consumed, so a trailing space adds nothing.
      i = j < paragraph.size() ? j + 1 : j;
    }
    lines.push_back(line);
  }
  if (format & DT_END_ELLIPSIS) {
    for (auto& l : lines) {
      if (width(l) <= boxW) continue;
      while (!l.empty() && width(l + u"...") > boxW) l.pop_back();
      l += u"...";
    }
  }
  const LONG total = lineH * static_cast<LONG>(lines.size());
  // DT_CALCRECT measures without drawing: right becomes left plus the widest line, and bottom
  // becomes top plus the height of every line.
  if (format & DT_CALCRECT) {
    LONG widest = 0;
    for (const auto& l : lines) widest = std::max(widest, width(l));
    lprc->right = lprc->left + widest;
    lprc->bottom = lprc->top + total;
    return total;
  }
  LONG y = lprc->top;
  // Vertical centring and bottom alignment apply only to a single line; other text starts at the
  // top.
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER) y = lprc->top + (lprc->bottom - lprc->top - lineH) / 2;
    else if (format & DT_BOTTOM) y = lprc->bottom - lineH;
  }
  // Left and top alignment matches the computed x and y; the caller's alignment is restored
  // afterwards.
  const UINT oldAlign = SetTextAlign(hdc, TA_LEFT | TA_TOP);
  for (const auto& l : lines) {
    const LONG w = width(l);
    const LONG x = (format & DT_CENTER) ? lprc->left + (boxW - w) / 2 : (format & DT_RIGHT) ? lprc->right - w : lprc->left;
    // Each line is clipped to the rectangle.
    ExtTextOutW(hdc, x, y, ETO_CLIPPED, lprc, l.c_str(), static_cast<UINT>(l.size()), nullptr);
    y += lineH;
  }
  SetTextAlign(hdc, oldAlign);
  // The answer is the height of the text in pixels, whether or not all of it fit.
  return total;
}

// Draws a picture the layer knows. The step, the brush and the flags are ignored, and a handle
// that is not in the picture table fails.
BOOL WINAPI DrawIconEx(HDC hdc, int xLeft, int yTop, HICON hIcon, int cxWidth, int cyWidth, UINT, HBRUSH, UINT) {
  auto picture = FindPicture(hIcon);
  if (!hdc || !picture) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A zero width or height keeps the picture's own size on that axis; any other size is scaled.
  const int w = cxWidth > 0 ? cxWidth : picture->width, h = cyWidth > 0 ? cyWidth : picture->height;
  const Picture scaled = (w == picture->width && h == picture->height) ? *picture : Scale(*picture, w, h);
  // The icon's alpha blends over the dialog face; the DC gives no read-back of what lies below.
  std::vector<std::uint32_t> bits(scaled.bgra.size());
  for (std::size_t i = 0; i < bits.size(); ++i) {
    const std::uint32_t p = scaled.bgra[i];
    const std::uint32_t a = p >> 24;
    const auto mix = [&](int shift, std::uint32_t under) {
      // Straight alpha blended over the face colour, with rounding: a black pixel of alpha 128
      // over red 212 gives (212 * 127 + 127) / 255 = 106.
      return ((((p >> shift) & 0xFF) * a + under * (255 - a) + 127) / 255) << shift;
    };
    // Red goes to bits 16 up and blue to the low byte, as a 32-bit DIB stores them; the alpha byte
    // is left 0.
    bits[i] = mix(16, GetRValue(kFace)) | mix(8, GetGValue(kFace)) | mix(0, GetBValue(kFace));
  }
  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi.bmiHeader.biWidth = scaled.width;
  bmi.bmiHeader.biHeight = -scaled.height;
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  bmi.bmiHeader.biCompression = BI_RGB;
  // Success when any rows were drawn.
  return StretchDIBits(hdc, xLeft, yTop, w, h, 0, 0, scaled.width, scaled.height, bits.data(), &bmi, DIB_RGB_COLORS,
                       SRCCOPY) > 0;
}

}  // extern "C"
