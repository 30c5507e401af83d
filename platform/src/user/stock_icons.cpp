// The system's own icons, drawn through our GDI: the four a message box shows look as Windows
// shows them (a red disc with a white cross, a blue disc with a white "?" or "i", a yellow
// triangle with a black "!"), so that a picture of a box tells a warning from an error.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <win/user.h>
#include <win/wingdi.h>

#include "user/images.h"

namespace winlayer::user {
namespace {

// Shapes are drawn this many times larger and averaged down, which smooths their edges; the
// canvas stays under kMaxCanvas on a side, so a large icon is drawn at its own size.
constexpr int kSupersample = 4;
constexpr int kMaxCanvas = 512;

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kErrorFill = RGB(232, 17, 35);
constexpr COLORREF kErrorRim = RGB(164, 0, 15);
constexpr COLORREF kBlueFill = RGB(0, 120, 215);
constexpr COLORREF kBlueRim = RGB(0, 80, 150);
constexpr COLORREF kWarningFill = RGB(255, 204, 0);
constexpr COLORREF kWarningRim = RGB(190, 140, 0);

// A square canvas of 32-bit pixels with a mask of what the shapes cover: the icon is opaque
// there and clear elsewhere.
class Canvas {
 public:
  explicit Canvas(int side) : side_(side), mask_(static_cast<size_t>(side) * side, 0) {
    BITMAPINFO bmi{};
    bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), side, -side, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = dc_ ? CreateDIBSection(dc_, &bmi, DIB_RGB_COLORS, &bits_, nullptr, 0) : nullptr;
    if (bitmap_) old_ = SelectObject(dc_, bitmap_);
  }
  ~Canvas() {
    if (old_) SelectObject(dc_, old_);
    if (bitmap_) DeleteObject(bitmap_);
    if (dc_) DeleteDC(dc_);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  bool ok() const { return bits_ != nullptr; }
  int side() const { return side_; }
  HDC dc() const { return dc_; }
  // A length given as a share of the side, in pixels of the canvas.
  double at(double share) const { return share * side_; }

  // Fills row y from x0 to x1 (exclusive); a shape's own rows mark the mask.
  void Span(int y, double x0, double x1, COLORREF color, bool shape) {
    const int from = std::clamp(static_cast<int>(std::lround(x0)), 0, side_);
    const int to = std::clamp(static_cast<int>(std::lround(x1)), 0, side_);
    if (y < 0 || y >= side_ || from >= to) return;
    const RECT r{from, y, to, y + 1};
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc_, &r, brush);
    DeleteObject(brush);
    if (shape) std::fill_n(mask_.begin() + static_cast<std::ptrdiff_t>(y) * side_ + from, to - from, 1);
  }
  void Disc(double cx, double cy, double radius, COLORREF color, bool shape) {
    for (int y = static_cast<int>(cy - radius); y <= static_cast<int>(cy + radius) + 1; ++y) {
      const double dy = y + 0.5 - cy;
      if (std::abs(dy) >= radius) continue;
      const double half = std::sqrt(radius * radius - dy * dy);
      Span(y, cx - half, cx + half, color, shape);
    }
  }
  void Box(double left, double top, double right, double bottom, COLORREF color) {
    for (int y = static_cast<int>(std::lround(top)); y < static_cast<int>(std::lround(bottom)); ++y)
      Span(y, left, right, color, false);
  }

  // Each pixel of the picture is the average of a square of the canvas, its colour weighted by
  // how much of the square the shapes cover.
  Picture Reduce(int size) const {
    Picture p;
    p.icon = true;
    p.width = p.height = size;
    p.bgra.assign(static_cast<size_t>(size) * size, 0);
    const int k = side_ / size;
    const auto* bits = static_cast<const std::uint32_t*>(bits_);
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) {
        std::uint32_t covered = 0, sum[3] = {0, 0, 0};
        for (int sy = y * k; sy < (y + 1) * k; ++sy)
          for (int sx = x * k; sx < (x + 1) * k; ++sx) {
            const size_t i = static_cast<size_t>(sy) * side_ + sx;
            if (!mask_[i]) continue;
            ++covered;
            for (int c = 0; c < 3; ++c) sum[c] += (bits[i] >> (8 * c)) & 0xFF;
          }
        if (!covered) continue;
        const std::uint32_t alpha = (covered * 255 + k * k / 2) / (k * k);
        std::uint32_t pixel = alpha << 24;
        for (int c = 0; c < 3; ++c) pixel |= ((sum[c] + covered / 2) / covered) << (8 * c);
        p.bgra[static_cast<size_t>(y) * size + x] = pixel;
      }
    return p;
  }

 private:
  int side_;
  std::vector<std::uint8_t> mask_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  void* bits_ = nullptr;
};

// A disc with a darker rim, the body of the error, question and information icons.
void RimmedDisc(Canvas& c, COLORREF fill, COLORREF rim) {
  const double centre = c.at(0.5);
  c.Disc(centre, centre, c.at(0.47), rim, true);
  c.Disc(centre, centre, c.at(0.47) - c.at(0.04), fill, true);
}

void DrawError(Canvas& c) {
  RimmedDisc(c, kErrorFill, kErrorRim);
  // Two strokes at 45 degrees; a row of a stroke is its thickness times the square root of 2.
  const double centre = c.at(0.5), reach = c.at(0.2), half = c.at(0.06) * std::sqrt(2.0);
  for (int y = static_cast<int>(centre - reach); y < static_cast<int>(centre + reach); ++y) {
    const double dy = y + 0.5 - centre;
    c.Span(y, centre + dy - half, centre + dy + half, kWhite, false);
    c.Span(y, centre - dy - half, centre - dy + half, kWhite, false);
  }
}

void DrawInformation(Canvas& c) {
  RimmedDisc(c, kBlueFill, kBlueRim);
  c.Disc(c.at(0.5), c.at(0.29), c.at(0.075), kWhite, false);
  c.Box(c.at(0.435), c.at(0.42), c.at(0.565), c.at(0.78), kWhite);
}

void DrawQuestion(Canvas& c) {
  RimmedDisc(c, kBlueFill, kBlueRim);
  LOGFONTW lf{};
  lf.lfHeight = -static_cast<LONG>(std::lround(c.at(0.8)));
  lf.lfWeight = FW_BOLD;
  const char16_t face[] = u"Arial";
  std::copy(std::begin(face), std::end(face), lf.lfFaceName);
  HFONT font = CreateFontIndirectW(&lf);
  if (!font) return;
  HGDIOBJ old = SelectObject(c.dc(), font);
  SetBkMode(c.dc(), TRANSPARENT);
  SetTextColor(c.dc(), kWhite);
  SIZE extent{};
  if (GetTextExtentPoint32W(c.dc(), u"?", 1, &extent))
    TextOutW(c.dc(), (c.side() - extent.cx) / 2, (c.side() - extent.cy) / 2, u"?", 1);
  SelectObject(c.dc(), old);
  DeleteObject(font);
}

void DrawWarning(Canvas& c) {
  // An upright triangle; the fill is the same triangle moved in by the rim's width on every side.
  const double top = c.at(0.05), bottom = c.at(0.93), centre = c.at(0.5), base = c.at(0.48), rim = c.at(0.04);
  const double slope = base / (bottom - top);
  const double inset = rim * std::sqrt(1 + slope * slope);
  for (int y = static_cast<int>(top); y < static_cast<int>(std::ceil(bottom)); ++y) {
    const double half = (y + 0.5 - top) * slope;
    if (half <= 0) continue;
    c.Span(y, centre - half, centre + half, kWarningRim, true);
    if (y + 0.5 < bottom - rim && half > inset)
      c.Span(y, centre - half + inset, centre + half - inset, kWarningFill, true);
  }
  c.Box(c.at(0.445), c.at(0.33), c.at(0.555), c.at(0.66), kBlack);
  c.Disc(centre, c.at(0.765), c.at(0.06), kBlack, false);
}

}  // namespace

Picture StockIcon(WORD id, int size) {
  void (*draw)(Canvas&) = nullptr;
  switch (id) {
    case 32513: draw = DrawError; break;        // IDI_HAND, IDI_ERROR
    case 32514: draw = DrawQuestion; break;     // IDI_QUESTION
    case 32515: draw = DrawWarning; break;      // IDI_EXCLAMATION, IDI_WARNING
    case 32516: draw = DrawInformation; break;  // IDI_ASTERISK, IDI_INFORMATION
  }
  if (draw && size > 0) {
    const int k = std::clamp(kMaxCanvas / size, 1, kSupersample);
    Canvas canvas(size * k);
    if (canvas.ok()) {
      PatBlt(canvas.dc(), 0, 0, canvas.side(), canvas.side(), WHITENESS);
      draw(canvas);
      return canvas.Reduce(size);
    }
  }
  // Every other system icon (IDI_APPLICATION and its kind) is a plain square.
  Picture p;
  p.icon = true;
  p.width = p.height = size;
  p.bgra.assign(static_cast<size_t>(size) * size, 0xFF808080u);
  return p;
}

}  // namespace winlayer::user
