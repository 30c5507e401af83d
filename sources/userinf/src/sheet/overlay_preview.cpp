// The page preview of the text overlays. The geometry is plain arithmetic on the record's
// numbers, every division guarded, so a record with no paper or resolution shows an empty page.
#include "sheet/overlay_preview.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>

namespace {

// The angle arithmetic takes pi as the printed line is placed with it.
constexpr double kPi = 3.14159;
// Paper sizes are in tenths of a millimetre, so dividing by 254 gives inches.
constexpr double kTenthsOfMmPerInch = 254;
// Font heights are scaled from this resolution to the printer's.
constexpr int kScreenDpi = 96;
// Used when no font is stored or chosen.
constexpr LONG kDefaultFontHeight = 16;
constexpr LONG kDefaultFontWeight = 400;
// Preview pixels around the page: the frame and the shadow.
constexpr int kPictureMargin = 7;
// The shadow starts 5 pixels in and reaches beyond the page's frame. It shows only as a strip
// right of and below the frame, up to the picture's edge.
constexpr int kShadowOffset = 5;
constexpr int kShadowReach = 10;

// Saturates instead of wrapping when a 64-bit result leaves the int range.
int ClampToInt(long long v) { return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX)); }

}  // namespace

int RoundOverlay(double v) {
  // Adds 0.5 then truncates: 2.5 gives 3, but -1.7 gives -1 because truncation goes toward zero.
  v += 0.5;
  // NaN gives 0; values out of range saturate.
  if (!(v > INT_MIN)) return std::isnan(v) ? 0 : INT_MIN;
  if (!(v < INT_MAX)) return INT_MAX;
  return static_cast<int>(v);
}

OverlayPageSize ComputeOverlayPageSize(int paperWidth, int paperLength, int xDpi, bool landscape) {
  if (paperWidth <= 0 || paperLength <= 0 || xDpi <= 0) return {0, 0};
  // For example, 2100 by 2970 at 300 dpi gives 2480.3 rounded to 2480, and 3507.9 rounded to 3508.
  // xDpi serves both sides.
  const int w = RoundOverlay(paperWidth / kTenthsOfMmPerInch * xDpi);
  const int h = RoundOverlay(paperLength / kTenthsOfMmPerInch * xDpi);
  return landscape ? OverlayPageSize{h, w} : OverlayPageSize{w, h};
}

OverlayPreviewFrame FitOverlayPreview(OverlayPageSize page, OverlayPreviewBox box) {
  // Scale 0 marks a page that cannot be drawn. The preview then keeps the box's size and draws no
  // text.
  if (page.width <= 0 || page.height <= 0 || box.width <= 0 || box.height <= 0) return {box.width, box.height, 0};
  const double w = page.width, h = page.height;
  // A page relatively taller than the box fills its height. For example, 2480 by 3508 in a 120 by
  // 145 box gives f = 145 / 3508 and width round(102.5) = 103.
  if (h / w > static_cast<double>(box.height) / box.width) {
    const double f = box.height / h;
    return {std::max(1, RoundOverlay(w * f)), box.height, f};
  }
  const double f = box.width / w;
  return {box.width, std::max(1, RoundOverlay(f * h)), f};
}

POINT ConvertOverlayOffset(int unit, LONG x, LONG y, int xDpi, int yDpi) {
  switch (unit) {
    case 0: {
      // Tenths of a millimetre. At 300 dpi the factor is 11811, so x = 100 gives 1181100 / 10000 =
      // 118 pixels.
      const long long perTenThousand = RoundOverlay(xDpi * 10000.0 / kTenthsOfMmPerInch);
      return {ClampToInt(perTenThousand * x / 10000), ClampToInt(perTenThousand * y / 10000)};
    }
    case 1:
      // Hundredths of an inch: 50 at 300 dpi gives 150 pixels.
      return {ClampToInt(static_cast<long long>(xDpi) * x / 100), ClampToInt(static_cast<long long>(xDpi) * y / 100)};
    default:
      if (yDpi <= 0) return {x, y};
      // Pixels. Y is rescaled by xDpi / yDpi because the page was sized with xDpi alone.
      return {x, ClampToInt(static_cast<long long>(y) * xDpi / yDpi)};
  }
}

int NormalizeOverlayAngle(LONG degrees) {
  // % keeps the sign in C++, so -90 % 360 is -90, which becomes 270.
  const int a = static_cast<int>(degrees % 360);
  return a < 0 ? a + 360 : a;
}

// How far the rotated text reaches up, left, down and right of its drawing origin, the bottom-left
// of the unrotated text. For example, at 30 degrees, w 100 and h 20 give up 67, left 10 and right
// 87.
RotatedTextBox ComputeRotatedTextBox(int w, int h, int angle) {
  const int theta = NormalizeOverlayAngle(angle);
  const double r = theta * kPi / 180, s = std::sin(r), c = std::cos(r);
  double up = 0, left = 0, down = 0, right = 0;
  if (theta < 90) {
    up = w * s + c * h;
    left = h * s;
    right = c * w;
  } else if (theta < 180) {
    up = w * s;
    left = h * s - c * w;
    down = -c * h;
  } else if (theta < 270) {
    left = -c * w;
    down = -c * h - w * s;
    right = -h * s;
  } else {
    up = c * h;
    down = -w * s;
    right = c * w - h * s;
  }
  return {RoundOverlay(up), RoundOverlay(left), RoundOverlay(down), RoundOverlay(right)};
}

POINT OverlayCornerAnchor(int position, int W, int H, const RotatedTextBox& b) {
  switch (position) {
    // Codes 0-4 put the box against the top left, the top right, the centre, the bottom left or
    // the bottom right.
    case 1: return {W - b.right, b.up};
    case 2: return {(b.left + W - b.right) / 2, (b.up + H - b.down) / 2};
    case 3: return {b.left, H - b.down};
    case 4: return {W - b.right, H - b.down};
    default: return {b.left, b.up};
  }
}

POINT HeaderFooterAnchor(int position, bool footer, int W, int H, int w, int h, double scale) {
  // One preview pixel expressed in page pixels keeps left and right text off the frame. For
  // example, a scale of 0.0413 gives 24.
  const int inset = scale > 0 ? RoundOverlay(1 / scale) : 0;
  const LONG x = position == 1 ? W / 2 - w / 2 : position == 2 ? W - inset - w : inset;
  // A footer's top edge is set so that its text, drawn top-aligned, ends at the page's bottom.
  return {x, footer ? H - h : 0};
}

COLORREF FadeOverlayColour(COLORREF colour, int visibilityIndex) {
  // Mixes the colour with white: c' = k * c + (1 - k) * 255. At index 3, black's 0 becomes
  // round(76.5) = 77.
  const double k = (10 - visibilityIndex) / 10.0;
  const auto fade = [k](int c) { return static_cast<BYTE>(std::clamp(RoundOverlay(255 * (k * c / 255 + 1 - k)), 0, 255)); };
  return RGB(fade(GetRValue(colour)), fade(GetGValue(colour)), fade(GetBValue(colour)));
}

// Sizes are in page pixels. DrawOverlayPreview first calls this with 0 by 0 for the frame alone,
// then with the measured text.
OverlayPreviewLayout LayOutOverlayPreview(const OverlayPreviewRequest& r, int textWidth, int textHeight) {
  OverlayPreviewLayout out{};
  out.page = ComputeOverlayPageSize(r.paperWidth, r.paperLength, r.xDpi, r.landscape);
  out.frame = FitOverlayPreview(out.page, r.box);
  out.drawsText = out.frame.scale > 0;
  if (!out.drawsText) return out;
  POINT anchor{};
  if (r.anchor == OverlayAnchorKind::Corners)
    anchor = OverlayCornerAnchor(r.position, out.page.width, out.page.height,
                                 ComputeRotatedTextBox(textWidth, textHeight, NormalizeOverlayAngle(r.rotation)));
  else
    anchor = HeaderFooterAnchor(r.position, r.anchor == OverlayAnchorKind::Footer, out.page.width, out.page.height,
                                textWidth, textHeight, out.frame.scale);
  const POINT offset = ConvertOverlayOffset(r.unit, r.offsetX, r.offsetY, r.xDpi, r.yDpi);
  out.origin = {ClampToInt(static_cast<long long>(anchor.x) + offset.x),
                ClampToInt(static_cast<long long>(anchor.y) + offset.y)};
  return out;
}

LOGFONTW OverlayPreviewFont(const OverlayPreviewRequest& r) {
  LOGFONTW font = r.font;
  if (font.lfHeight == 0) {
    font = LOGFONTW{};
    const char16_t arial[] = u"Arial";
    std::copy(std::begin(arial), std::end(arial), font.lfFaceName);
    font.lfWeight = kDefaultFontWeight;
    font.lfHeight = kDefaultFontHeight;
  }
  // Escapement is in tenths of a degree, so rotation is multiplied by 10.
  font.lfEscapement = font.lfOrientation = ClampToInt(static_cast<long long>(r.rotation) * 10);
  // For example, a height of -16 at 300 dpi becomes -50. Under the world transform, the text then
  // keeps its printed proportion to the page.
  font.lfHeight = ClampToInt(static_cast<long long>(font.lfHeight) * std::max(r.xDpi, 0) / kScreenDpi);
  return font;
}

HBITMAP DrawOverlayPreview(const OverlayPreviewRequest& r, OverlayPreviewLayout* layoutOut) {
  // The first pass only sizes the picture; the text is not measured yet.
  OverlayPreviewLayout layout = LayOutOverlayPreview(r, 0, 0);
  const int width = layout.frame.width, height = layout.frame.height;
  HDC screen = GetDC(nullptr);
  if (!screen) return nullptr;
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP picture = dc ? CreateCompatibleBitmap(screen, width + kPictureMargin, height + kPictureMargin) : nullptr;
  // Released once the memory DC and bitmap exist, on both the success and the failure path.
  ReleaseDC(nullptr, screen);
  if (!picture) {
    if (dc) DeleteDC(dc);
    return nullptr;
  }
  HGDIOBJ oldBitmap = SelectObject(dc, picture);
  const RECT all{0, 0, width + kPictureMargin, height + kPictureMargin};
  const RECT shadow{kShadowOffset, kShadowOffset, width + kShadowReach, height + kShadowReach};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  FillRect(dc, &shadow, static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH)));
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
  // A 1-pixel black frame around the page area; the page's pixels start at (1, 1).
  Rectangle(dc, 0, 0, width + 2, height + 2);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);

  if (layout.drawsText && !r.text.empty()) {
    // Clips to inside the frame, so text beyond the page is cut.
    IntersectClipRect(dc, 1, 1, width + 1, height + 1);
    SetGraphicsMode(dc, GM_ADVANCED);
    const auto f = static_cast<FLOAT>(layout.frame.scale);
    // Maps page pixels to preview pixels, moved by 1 for the frame.
    const XFORM scale{f, 0, 0, f, 1, 1};
    SetWorldTransform(dc, &scale);
    const LOGFONTW logFont = OverlayPreviewFont(r);
    HFONT font = CreateFontIndirectW(&logFont);
    HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
    SIZE extent{};
    // The extent is in logical units, i.e. page pixels, as LayOutOverlayPreview expects.
    GetTextExtentPoint32W(dc, r.text.c_str(), static_cast<int>(r.text.size()), &extent);
    layout = LayOutOverlayPreview(r, extent.cx, extent.cy);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, r.colour);
    // Matches the anchor arithmetic: corner origins are bottom-left, header and footer origins
    // top-left.
    SetTextAlign(dc, r.anchor == OverlayAnchorKind::Corners ? (TA_BOTTOM | TA_LEFT) : (TA_TOP | TA_LEFT));
    TextOutW(dc, layout.origin.x, layout.origin.y, r.text.c_str(), static_cast<int>(r.text.size()));
    if (oldFont) SelectObject(dc, oldFont);
    if (font) DeleteObject(font);
    ModifyWorldTransform(dc, nullptr, MWT_IDENTITY);
    SetGraphicsMode(dc, GM_COMPATIBLE);
    SelectClipRgn(dc, nullptr);
  }
  // The bitmap is deselected before the DC is deleted; the caller owns the returned bitmap.
  SelectObject(dc, oldBitmap);
  DeleteDC(dc);
  if (layoutOut) *layoutOut = layout;
  return picture;
}

void ShowOverlayPreviewPicture(HWND dialog, int control, HBITMAP picture) {
  HWND target = GetDlgItem(dialog, control);
  // Without the control the bitmap is deleted here, so the caller never has to.
  if (!target) {
    if (picture) DeleteObject(picture);
    return;
  }
  auto previous =
      reinterpret_cast<HGDIOBJ>(SendMessageW(target, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(picture)));
  // The control's previous bitmap is deleted unless it is the one just set; a null picture clears
  // the control.
  if (previous && previous != picture) DeleteObject(previous);
}
