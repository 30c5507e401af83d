// Turning and shearing transforms on drawing DCs, text at an angle, regions and the clip they
// make, and clip and transform records in metafiles: each picture against the one computed
// from the transform, with a pixel of slack at edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <win/windows.h>

#include "canvas.h"
#include "gdi/region.h"

namespace {

using gdi_testing::Canvas;
using gdi_testing::Fill;

XFORM Turn(double degrees, double scale, double dx, double dy) {
  const double r = degrees * 3.14159265358979323846 / 180.0;
  // Counter-clockwise as the page shows it (y down).
  return {static_cast<FLOAT>(scale * std::cos(r)), static_cast<FLOAT>(-scale * std::sin(r)),
          static_cast<FLOAT>(scale * std::sin(r)), static_cast<FLOAT>(scale * std::cos(r)), static_cast<FLOAT>(dx),
          static_cast<FLOAT>(dy)};
}

// The logical point a pixel centre comes from.
std::pair<double, double> Back(const XFORM& m, double x, double y) {
  const double det = double(m.eM11) * m.eM22 - double(m.eM12) * m.eM21;
  const double u = x - m.eDx, v = y - m.eDy;
  return {(u * m.eM22 - v * m.eM21) / det, (v * m.eM11 - u * m.eM12) / det};
}

// Compares the canvas with an expectation per logical point: pixels whose centre lies more
// than `slack` logical units inside or outside every edge must match; the count of the rest
// that differ is returned through `edgeMisses`.
struct Compare {
  int clearMisses = 0, edgeMisses = 0, inked = 0;
};
Compare Against(const Canvas& c, const XFORM& m, const std::function<int(double, double)>& expected /* 1 dark, 0 light, -1 edge */) {
  Compare out;
  for (LONG y = 0; y < c.height; ++y)
    for (LONG x = 0; x < c.width; ++x) {
      const auto [u, v] = Back(m, x + 0.5, y + 0.5);
      const int want = expected(u, v);
      const bool dark = c.Dark(x, y);
      out.inked += dark;
      if (want < 0)
        continue;
      if ((want == 1) != dark) ++out.clearMisses;
    }
  return out;
}

// Inside a box with a margin: 1 well inside, 0 well outside, -1 near an edge.
int InBox(double u, double v, double l, double t, double r, double b, double margin) {
  if (u > l + margin && u < r - margin && v > t + margin && v < b - margin) return 1;
  if (u < l - margin || u > r + margin || v < t - margin || v > b + margin) return 0;
  return -1;
}

TEST(TurnedDrawing, FillsCoverTheTurnedShape) {
  struct Case {
    const char* name;
    XFORM m;
  } cases[] = {
      {"30 degrees", Turn(30, 1, 60, 60)},
      {"90 degrees", Turn(90, 1, 60, 60)},
      {"200 degrees, twice as large", Turn(200, 2, 60, 60)},
      {"sheared", {1, 0, 0.5f, 1, 40, 40}},
      {"turned and mirrored", {0, 1, 1, 0, 60, 30}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    for (int how = 0; how < 3; ++how) {
      SCOPED_TRACE(how == 0 ? "FillRect" : how == 1 ? "PatBlt" : "Rectangle without a pen");
      Canvas c(120, 120);
      ASSERT_NE(SetGraphicsMode(c.dc, GM_ADVANCED), 0);
      ASSERT_TRUE(SetWorldTransform(c.dc, &k.m));
      if (how == 0) {
        Fill(c.dc, {-20, -10, 20, 10}, RGB(0, 0, 0));
      } else if (how == 1) {
        SelectObject(c.dc, GetStockObject(BLACK_BRUSH));
        ASSERT_TRUE(PatBlt(c.dc, -20, -10, 40, 20, PATCOPY));
      } else {
        SelectObject(c.dc, GetStockObject(BLACK_BRUSH));
        SelectObject(c.dc, GetStockObject(NULL_PEN));
        ASSERT_TRUE(Rectangle(c.dc, -20, -10, 20, 10));
      }
      const double margin = 1.0 / std::sqrt(std::fabs(double(k.m.eM11) * k.m.eM22 - double(k.m.eM12) * k.m.eM21));
      const Compare got = Against(c, k.m, [&](double u, double v) { return InBox(u, v, -20, -10, 20, 10, margin); });
      EXPECT_EQ(got.clearMisses, 0);
      EXPECT_GT(got.inked, 700);
    }
  }
}

TEST(TurnedDrawing, RectangleHasItsPenFrameInsideAndItsBrushWithin) {
  Canvas c(120, 120);
  const XFORM m = Turn(45, 1, 60, 60);
  ASSERT_NE(SetGraphicsMode(c.dc, GM_ADVANCED), 0);
  ASSERT_TRUE(SetWorldTransform(c.dc, &m));
  HPEN pen = CreatePen(PS_SOLID, 6, RGB(0, 0, 0));
  HBRUSH brush = CreateSolidBrush(RGB(255, 0, 0));
  HGDIOBJ oldPen = SelectObject(c.dc, pen);
  HGDIOBJ oldBrush = SelectObject(c.dc, brush);
  ASSERT_TRUE(Rectangle(c.dc, -30, -30, 30, 30));
  SelectObject(c.dc, oldPen);
  SelectObject(c.dc, oldBrush);
  DeleteObject(pen);
  DeleteObject(brush);
  int misses = 0;
  for (LONG y = 0; y < c.height; ++y)
    for (LONG x = 0; x < c.width; ++x) {
      const auto [u, v] = Back(m, x + 0.5, y + 0.5);
      const int outer = InBox(u, v, -30, -30, 30, 30, 1), inner = InBox(u, v, -24, -24, 24, 24, 1);
      if (outer < 0 || inner < 0) continue;
      const DWORD want = outer == 0 ? 0xFFFFFF : inner == 1 ? 0xFF0000 : 0x000000;
      misses += c.At(x, y) != want;
    }
  EXPECT_EQ(misses, 0);
}

TEST(TurnedDrawing, LinesRunAlongTheTurnedSegment) {
  Canvas c(100, 100);
  const XFORM m = Turn(30, 2, 10, 80);
  ASSERT_NE(SetGraphicsMode(c.dc, GM_ADVANCED), 0);
  ASSERT_TRUE(SetWorldTransform(c.dc, &m));
  HPEN pen = CreatePen(PS_SOLID, 2, RGB(0, 0, 0));
  HGDIOBJ old = SelectObject(c.dc, pen);
  ASSERT_TRUE(MoveToEx(c.dc, 0, 0, nullptr));
  ASSERT_TRUE(LineTo(c.dc, 40, 0));
  POINT at{};
  MoveToEx(c.dc, 0, 0, &at);
  EXPECT_EQ(at.x, 40) << "the current position stays logical";
  SelectObject(c.dc, old);
  DeleteObject(pen);
  // The segment runs from (10, 80) to (10 + 80 cos 30, 80 - 80 sin 30), 4 pixels wide.
  int inkOff = 0, gapsOn = 0;
  for (LONG y = 0; y < c.height; ++y)
    for (LONG x = 0; x < c.width; ++x) {
      const auto [u, v] = Back(m, x + 0.5, y + 0.5);
      const bool near = u > 1 && u < 39 && std::fabs(v) < 0.5;
      const bool far = u < -3 || u > 43 || std::fabs(v) > 3;
      if (near && !c.Dark(x, y)) ++gapsOn;
      if (far && c.Dark(x, y)) ++inkOff;
    }
  EXPECT_EQ(gapsOn, 0);
  EXPECT_EQ(inkOff, 0);
}

TEST(TurnedDrawing, PicturesAreReadThroughTheTransformByStretchDIBitsAndBitBlt) {
  // A 2 x 2 picture: red, green on the top row; blue, black below.
  const DWORD pixels[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00000000};
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = 2;
  info.bmiHeader.biHeight = -2;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  const DWORD colours[2][2] = {{0xFF0000, 0x00FF00}, {0x0000FF, 0x000000}};
  for (const XFORM& m : {Turn(90, 1, 50, 70), Turn(33, 1.5, 50, 20), XFORM{1, 0.4f, 0, 1, 20, 10}}) {
    for (bool blit : {false, true}) {
      SCOPED_TRACE(blit ? "BitBlt" : "StretchDIBits");
      Canvas c(100, 100);
      Canvas source(40, 40);
      ASSERT_NE(SetGraphicsMode(c.dc, GM_ADVANCED), 0);
      ASSERT_TRUE(SetWorldTransform(c.dc, &m));
      if (blit) {
        ASSERT_NE(StretchDIBits(source.dc, 0, 0, 40, 40, 0, 0, 2, 2, pixels, &info, DIB_RGB_COLORS, SRCCOPY), 0);
        ASSERT_TRUE(BitBlt(c.dc, 0, 0, 40, 40, source.dc, 0, 0, SRCCOPY));
      } else {
        ASSERT_EQ(StretchDIBits(c.dc, 0, 0, 40, 40, 0, 0, 2, 2, pixels, &info, DIB_RGB_COLORS, SRCCOPY), 2);
      }
      int misses = 0, checked = 0;
      for (LONG y = 0; y < c.height; ++y)
        for (LONG x = 0; x < c.width; ++x) {
          const auto [u, v] = Back(m, x + 0.5, y + 0.5);
          const bool nearEdge = std::fabs(u) < 1.5 || std::fabs(u - 20) < 1.5 || std::fabs(u - 40) < 1.5 ||
                                std::fabs(v) < 1.5 || std::fabs(v - 20) < 1.5 || std::fabs(v - 40) < 1.5;
          if (nearEdge) continue;
          const bool inside = u > 0 && u < 40 && v > 0 && v < 40;
          const DWORD want = inside ? colours[v < 20 ? 0 : 1][u < 20 ? 0 : 1] : 0xFFFFFF;
          ++checked;
          misses += c.At(x, y) != want;
        }
      EXPECT_EQ(misses, 0);
      EXPECT_GT(checked, 5000);
    }
  }
}

// Ink of "Hello" at (60, 60), baseline-aligned, in a font of 24 pixels.
std::vector<bool> TextInk(int mode, LONG escapement, LONG orientation, const XFORM* world, int* width = nullptr) {
  Canvas c(120, 120);
  if (mode == static_cast<int>(GM_ADVANCED)) { EXPECT_NE(SetGraphicsMode(c.dc, GM_ADVANCED), 0); }
  if (world) { EXPECT_TRUE(SetWorldTransform(c.dc, world)); }
  LOGFONTW lf{};
  lf.lfHeight = -24;
  lf.lfEscapement = escapement;
  lf.lfOrientation = orientation;
  std::memcpy(lf.lfFaceName, u"Liberation Sans", sizeof u"Liberation Sans");
  HFONT font = CreateFontIndirectW(&lf);
  HGDIOBJ old = SelectObject(c.dc, font);
  SetBkMode(c.dc, TRANSPARENT);
  SetTextAlign(c.dc, TA_BASELINE | TA_LEFT);
  EXPECT_TRUE(TextOutW(c.dc, world ? 0 : 60, world ? 0 : 60, u"Hello", 5));
  if (width) {
    SIZE size{};
    EXPECT_TRUE(GetTextExtentPoint32W(c.dc, u"Hello", 5, &size));
    *width = size.cx;
  }
  SelectObject(c.dc, old);
  DeleteObject(font);
  std::vector<bool> ink(120 * 120);
  for (LONG y = 0; y < 120; ++y)
    for (LONG x = 0; x < 120; ++x) ink[y * 120 + x] = c.Dark(x, y);
  return ink;
}

std::size_t Count(const std::vector<bool>& v) { return static_cast<std::size_t>(std::count(v.begin(), v.end(), true)); }

// Inked pixels of either picture with no ink of the other within two pixels, `plain` turned by a
// quarter about (60, 60), counter-clockwise: mono glyphs of a turned outline may sit a pixel
// off the unturned ones.
std::size_t QuarterTurnMisses(const std::vector<bool>& plain, const std::vector<bool>& turned) {
  const auto near = [](const std::vector<bool>& ink, LONG x, LONG y) {
    for (LONG dy = -2; dy <= 2; ++dy)
      for (LONG dx = -2; dx <= 2; ++dx) {
        const LONG px = x + dx, py = y + dy;
        if (px >= 0 && py >= 0 && px < 120 && py < 120 && ink[py * 120 + px]) return true;
      }
    return false;
  };
  std::size_t misses = 0;
  for (LONG y = 0; y < 120; ++y)
    for (LONG x = 0; x < 120; ++x) {
      // (dx, dy) from the reference point goes to (dy, -dx).
      const LONG dx = x - 60, dy = y - 60;
      if (plain[y * 120 + x] && !near(turned, 60 + dy, 60 - dx)) ++misses;
      // And back: (dx, dy) came from (-dy, dx).
      if (turned[y * 120 + x] && !near(plain, 60 - dy, 60 + dx)) ++misses;
    }
  return misses;
}

TEST(AngledText, EscapementTurnsTheRunAndAdvancedTransformsTurnItTheSameWay) {
  int plainWidth = 0, turnedWidth = 0;
  const std::vector<bool> plain = TextInk(GM_COMPATIBLE, 0, 0, nullptr, &plainWidth);
  ASSERT_GT(Count(plain), 150u);
  const XFORM quarter = Turn(90, 1, 60, 60);
  struct Case {
    const char* name;
    int mode;
    LONG escapement, orientation;
    const XFORM* world;
  } cases[] = {
      {"escapement 900, compatible mode (glyphs follow the baseline)", GM_COMPATIBLE, 900, 0, nullptr},
      {"escapement and orientation 900, advanced mode", GM_ADVANCED, 900, 900, nullptr},
      {"a turning world transform", GM_ADVANCED, 0, 0, &quarter},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::vector<bool> turned = TextInk(k.mode, k.escapement, k.orientation, k.world, &turnedWidth);
    EXPECT_LT(QuarterTurnMisses(plain, turned), Count(plain) / 20) << "of " << Count(plain) << " inked pixels";
    EXPECT_NEAR(turnedWidth, plainWidth, 3) << "the extent is measured along the baseline";
  }
  // In the advanced mode the glyphs keep their orientation while the baseline turns: the run
  // climbs, but each letter stands upright, so the ink differs from the turned run.
  const std::vector<bool> upright = TextInk(GM_ADVANCED, 900, 0, nullptr);
  EXPECT_GT(QuarterTurnMisses(plain, upright), Count(plain) / 2);
  LONG top = 120, bottom = 0;
  for (LONG y = 0; y < 120; ++y)
    for (LONG x = 0; x < 120; ++x)
      if (upright[y * 120 + x]) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  EXPECT_GT(bottom - top, plainWidth - 10) << "the letters climb the page";
}

TEST(AngledText, OpaqueBackgroundAndUnderlineFollowTheBaseline) {
  Canvas c(120, 120);
  LOGFONTW lf{};
  lf.lfHeight = -20;
  lf.lfEscapement = 450;
  lf.lfUnderline = TRUE;
  std::memcpy(lf.lfFaceName, u"Liberation Sans", sizeof u"Liberation Sans");
  HFONT font = CreateFontIndirectW(&lf);
  HGDIOBJ old = SelectObject(c.dc, font);
  SetBkMode(c.dc, OPAQUE);
  SetBkColor(c.dc, RGB(0, 0, 255));
  SetTextAlign(c.dc, TA_TOP | TA_LEFT | TA_UPDATECP);
  MoveToEx(c.dc, 20, 100, nullptr);
  ASSERT_TRUE(TextOutW(c.dc, 0, 0, u"WWW", 3));
  SIZE size{};
  ASSERT_TRUE(GetTextExtentPoint32W(c.dc, u"WWW", 3, &size));
  POINT pos{};
  MoveToEx(c.dc, 0, 0, &pos);
  SelectObject(c.dc, old);
  DeleteObject(font);
  // The current position moved along the 45 degree baseline by the run's width.
  EXPECT_NEAR(pos.x, 20 + size.cx * std::cos(3.14159265 / 4), 2);
  EXPECT_NEAR(pos.y, 100 - size.cx * std::sin(3.14159265 / 4), 2);
  // The background is a turned box: blue just below the start of the baseline's cell, never at
  // the box's unturned corner far right of the start.
  int blue = 0;
  for (LONG y = 0; y < 120; ++y)
    for (LONG x = 0; x < 120; ++x) blue += c.At(x, y) == 0x0000FF;
  EXPECT_GT(blue, 300);
  EXPECT_EQ(c.At(20 + size.cx - 2, 100 + 2), 0xFFFFFFu);
}

TEST(Regions, CombineGivesEachModesPixelsAndKind) {
  using winlayer::gdi::Region;
  const Region a(RECTL{0, 0, 10, 10}), b(RECTL{5, 5, 15, 15});
  struct Case {
    int mode;
    int kind;
    int area;
    RECTL bounds;
  } cases[] = {
      {RGN_AND, SIMPLEREGION, 25, {5, 5, 10, 10}},   {RGN_OR, COMPLEXREGION, 175, {0, 0, 15, 15}},
      {RGN_XOR, COMPLEXREGION, 150, {0, 0, 15, 15}}, {RGN_DIFF, COMPLEXREGION, 75, {0, 0, 10, 10}},
      {RGN_COPY, SIMPLEREGION, 100, {0, 0, 10, 10}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.mode);
    const Region r = Region::Combine(a, b, k.mode);
    EXPECT_EQ(r.Complexity(), k.kind);
    int area = 0;
    for (const RECTL& q : r.rects()) area += (q.right - q.left) * (q.bottom - q.top);
    EXPECT_EQ(area, k.area);
    const RECTL got = r.Bounds();
    EXPECT_EQ(got.left, k.bounds.left);
    EXPECT_EQ(got.top, k.bounds.top);
    EXPECT_EQ(got.right, k.bounds.right);
    EXPECT_EQ(got.bottom, k.bounds.bottom);
    // Every pixel by the mode's own rule.
    for (LONG y = -1; y < 16; ++y)
      for (LONG x = -1; x < 16; ++x) {
        const bool ia = a.Contains(x, y), ib = b.Contains(x, y);
        const bool want = k.mode == RGN_AND ? ia && ib : k.mode == RGN_OR ? ia || ib : k.mode == RGN_XOR ? ia != ib
                        : k.mode == RGN_DIFF ? ia && !ib : ia;
        ASSERT_EQ(r.Contains(x, y), want) << x << "," << y;
      }
  }
  EXPECT_EQ(Region::Combine(a, Region(RECTL{20, 20, 30, 30}), RGN_AND).Complexity(), NULLREGION);
  // Two halves side by side join into one rectangle again.
  EXPECT_EQ(Region::Combine(Region(RECTL{0, 0, 5, 10}), Region(RECTL{5, 0, 10, 10}), RGN_OR).Complexity(), SIMPLEREGION);
}

TEST(Regions, ObjectsAreCheckedAndCombinedThroughTheirHandles) {
  HRGN a = CreateRectRgn(0, 0, 10, 10);
  const RECT r{15, 15, 5, 5};  // reversed corners are put in order
  HRGN b = CreateRectRgnIndirect(&r);
  HRGN out = CreateRectRgn(0, 0, 0, 0);
  ASSERT_TRUE(a && b && out);
  EXPECT_EQ(GetObjectType(a), OBJ_REGION);
  EXPECT_EQ(CombineRgn(out, a, b, RGN_XOR), COMPLEXREGION);
  EXPECT_EQ(CombineRgn(out, a, nullptr, RGN_COPY), SIMPLEREGION);
  EXPECT_EQ(CombineRgn(out, a, b, RGN_AND), SIMPLEREGION);
  SetLastError(0xdeadbeef);
  EXPECT_EQ(CombineRgn(out, a, b, 9), RGN_ERROR);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  SetLastError(0xdeadbeef);
  EXPECT_EQ(CombineRgn(out, a, reinterpret_cast<HRGN>(GetStockObject(BLACK_PEN)), RGN_OR), RGN_ERROR);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  SetLastError(0xdeadbeef);
  EXPECT_EQ(CreateRectRgnIndirect(nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(DeleteObject(b));
  SetLastError(0xdeadbeef);
  EXPECT_EQ(CombineRgn(out, a, b, RGN_OR), RGN_ERROR) << "a deleted region is no region";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  DeleteObject(a);
  DeleteObject(out);
}

TEST(Regions, SelectedRegionsClipInDeviceUnitsAndSaveDCKeepsTheClip) {
  Canvas c(40, 40);
  HRGN a = CreateRectRgn(0, 0, 20, 20);
  HRGN b = CreateRectRgn(10, 10, 30, 30);
  HRGN both = CreateRectRgn(0, 0, 0, 0);
  ASSERT_EQ(CombineRgn(both, a, b, RGN_XOR), COMPLEXREGION);
  // Under a doubling transform the region still counts device pixels.
  ASSERT_NE(SetGraphicsMode(c.dc, GM_ADVANCED), 0);
  const XFORM twice{2, 0, 0, 2, 0, 0};
  ASSERT_TRUE(SetWorldTransform(c.dc, &twice));
  EXPECT_EQ(SelectClipRgn(c.dc, both), COMPLEXREGION);
  DeleteObject(both);  // the DC keeps its own copy
  RECT box{};
  EXPECT_EQ(GetClipBox(c.dc, &box), COMPLEXREGION);
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.right, 15) << "the box is logical";
  EXPECT_EQ(box.bottom, 15);
  EXPECT_EQ(SaveDC(c.dc), 1);
  EXPECT_EQ(ExtSelectClipRgn(c.dc, a, RGN_AND), COMPLEXREGION) << "the part of a outside b, an L shape";
  EXPECT_EQ(GetClipBox(c.dc, &box), COMPLEXREGION);
  Fill(c.dc, {0, 0, 20, 20}, RGB(255, 0, 0));
  EXPECT_EQ(c.At(5, 5), 0xFF0000u);
  EXPECT_EQ(c.At(15, 15), 0xFFFFFFu);
  EXPECT_EQ(c.At(25, 25), 0xFFFFFFu);
  EXPECT_TRUE(RestoreDC(c.dc, -1));
  Fill(c.dc, {0, 0, 20, 20}, RGB(0, 0, 0));
  EXPECT_EQ(c.At(25, 25), 0u) << "the XOR clip is back";
  EXPECT_EQ(c.At(15, 15), 0xFFFFFFu);
  XFORM got{};
  ASSERT_TRUE(GetWorldTransform(c.dc, &got));
  EXPECT_FLOAT_EQ(got.eM11, 2);
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(RestoreDC(c.dc, -1)) << "nothing is saved any more";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(RestoreDC(c.dc, 0));
  SetLastError(0xdeadbeef);
  EXPECT_EQ(ExtSelectClipRgn(c.dc, nullptr, RGN_AND), RGN_ERROR);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(ExtSelectClipRgn(c.dc, nullptr, RGN_COPY), SIMPLEREGION);
  EXPECT_EQ(GetClipBox(c.dc, &box), SIMPLEREGION);
  EXPECT_EQ(box.right, 20) << "the whole surface, in logical units";
  // A region as an object selected into the DC is the clip too.
  EXPECT_EQ(SelectObject(c.dc, b), reinterpret_cast<HGDIOBJ>(static_cast<std::intptr_t>(SIMPLEREGION)));
  EXPECT_EQ(IntersectClipRect(c.dc, 0, 0, 5, 5), NULLREGION) << "(0,0)-(10,10) misses (10,10)-(30,30)";
  EXPECT_EQ(GetClipBox(c.dc, &box), NULLREGION);
  DeleteObject(a);
  DeleteObject(b);
}

TEST(Regions, IntersectClipRectUnderATurnClipsToTheTurnedRectangle) {
  Canvas c(100, 100);
  const XFORM m = Turn(45, 1, 50, 50);
  ASSERT_NE(SetGraphicsMode(c.dc, GM_ADVANCED), 0);
  ASSERT_TRUE(SetWorldTransform(c.dc, &m));
  EXPECT_EQ(IntersectClipRect(c.dc, -20, -20, 20, 20), COMPLEXREGION);
  ASSERT_TRUE(ModifyWorldTransform(c.dc, nullptr, MWT_IDENTITY));
  Fill(c.dc, {0, 0, 100, 100}, RGB(0, 0, 0));
  const Compare got = Against(c, m, [](double u, double v) { return InBox(u, v, -20, -20, 20, 20, 1); });
  EXPECT_EQ(got.clearMisses, 0);
}

// Text turned far off the page (as a damaged metafile can ask) makes bands of polygons far
// outside any surface: they give no rows, and their rows stay within what a LONG holds.
TEST(Regions, PolygonsFarOutsideTheLimitGiveNothing) {
  const RECTL limit{0, 0, 100, 100};
  const std::vector<std::vector<double>> cases = {
      {0, 1.6e17, 10, 1.6e17, 10, 1.7e17},
      {0, -1.6e17, 10, -1.6e17, 10, -1.7e17},
  };
  for (const auto& polygon : cases) EXPECT_TRUE(winlayer::gdi::Region::FromPolygon(polygon, limit).empty());
  const std::vector<double> across = {-1e18, 10, 1e18, 10, 1e18, 12, -1e18, 12};
  const winlayer::gdi::Region band = winlayer::gdi::Region::FromPolygon(across, limit);
  ASSERT_FALSE(band.empty());
  const RECTL bounds = band.Bounds();
  EXPECT_EQ(bounds.left, 0);
  EXPECT_EQ(bounds.right, 100);
  EXPECT_EQ(bounds.top, 10);
  EXPECT_EQ(bounds.bottom, 12);
}

std::vector<DWORD> RecordTypes(HENHMETAFILE emf) {
  std::vector<DWORD> types;
  EnumEnhMetaFile(
      nullptr, emf,
      [](HDC, HANDLETABLE*, const ENHMETARECORD* r, int, LPARAM p) {
        reinterpret_cast<std::vector<DWORD>*>(p)->push_back(r->iType);
        return 1;
      },
      &types, nullptr);
  return types;
}

// A metafile of 100 x 100 reference pixels: in a saved state, a clip to the left half and a
// square turned by 45 degrees about the centre; then, restored, a red fill clipped to a
// region in the top right corner.
HENHMETAFILE ClippedTurnedMetafile() {
  HDC probe = CreateEnhMetaFileW(nullptr, nullptr, nullptr, nullptr);
  const int dpi = GetDeviceCaps(probe, LOGPIXELSX);
  DeleteEnhMetaFile(CloseEnhMetaFile(probe));
  const LONG hundredths = static_cast<LONG>(std::lround(100 * 2540.0 / dpi));
  const RECT frame{0, 0, hundredths, hundredths};
  HDC rec = CreateEnhMetaFileW(nullptr, nullptr, &frame, nullptr);
  EXPECT_EQ(SaveDC(rec), 1);
  EXPECT_NE(IntersectClipRect(rec, 0, 0, 50, 100), RGN_ERROR);
  SetGraphicsMode(rec, GM_ADVANCED);
  const XFORM m = Turn(45, 1, 50, 50);
  EXPECT_TRUE(SetWorldTransform(rec, &m));
  Fill(rec, {-30, -30, 30, 30}, RGB(0, 0, 0));
  EXPECT_TRUE(RestoreDC(rec, -1));
  HRGN corner = CreateRectRgn(80, 0, 100, 20);
  EXPECT_NE(SelectClipRgn(rec, corner), RGN_ERROR);
  DeleteObject(corner);
  Fill(rec, {0, 0, 100, 100}, RGB(255, 0, 0));
  EXPECT_NE(SelectClipRgn(rec, nullptr), RGN_ERROR);
  return CloseEnhMetaFile(rec);
}

TEST(MetafileClip, ClipAndTurnRecordsRoundTrip) {
  HENHMETAFILE emf = ClippedTurnedMetafile();
  ASSERT_NE(emf, nullptr);
  const std::vector<DWORD> types = RecordTypes(emf);
  for (DWORD type : {EMR_SAVEDC, EMR_INTERSECTCLIPRECT, EMR_SETWORLDTRANSFORM, EMR_RESTOREDC, EMR_EXTSELECTCLIPRGN})
    EXPECT_NE(std::find(types.begin(), types.end(), type), types.end()) << type;
  // Bytes out and in again play the same.
  const UINT size = GetEnhMetaFileBits(emf, 0, nullptr);
  std::vector<BYTE> bytes(size);
  ASSERT_EQ(GetEnhMetaFileBits(emf, size, bytes.data()), size);
  HENHMETAFILE copy = SetEnhMetaFileBits(size, bytes.data());
  ASSERT_NE(copy, nullptr);
  for (HENHMETAFILE played : {emf, copy}) {
    Canvas c(100, 100);
    const RECT all{0, 0, 100, 100};
    ASSERT_TRUE(PlayEnhMetaFile(c.dc, played, &all));
    EXPECT_TRUE(c.Dark(30, 50)) << "the turned square, left half";
    EXPECT_TRUE(c.Dark(45, 15));
    EXPECT_FALSE(c.Dark(70, 50)) << "the right half is clipped away";
    EXPECT_FALSE(c.Dark(10, 10)) << "outside the turned square";
    EXPECT_EQ(c.At(90, 10), 0xFF0000u) << "the region's corner";
    EXPECT_EQ(c.At(90, 50), 0xFFFFFFu);
    // The playback leaves the DC's clip as it found it.
    Fill(c.dc, {0, 0, 100, 100}, RGB(0, 0, 255));
    EXPECT_EQ(c.At(70, 50), 0x0000FFu);
  }
  {
    // A clip the target has before the playback bounds everything the metafile draws.
    Canvas c(100, 100);
    ASSERT_EQ(IntersectClipRect(c.dc, 0, 0, 40, 100), SIMPLEREGION);
    const RECT all{0, 0, 100, 100};
    ASSERT_TRUE(PlayEnhMetaFile(c.dc, emf, &all));
    EXPECT_TRUE(c.Dark(30, 50));
    EXPECT_FALSE(c.Dark(45, 15));
    EXPECT_EQ(c.At(90, 10), 0xFFFFFFu);
    RECT box{};
    EXPECT_EQ(GetClipBox(c.dc, &box), SIMPLEREGION);
    EXPECT_EQ(box.right, 40);
  }
  {
    // Played into a mirrored, halved target the turn and the clips follow the mapping.
    Canvas c(50, 50);
    const RECT mirrored{50, 0, 0, 50};
    ASSERT_TRUE(PlayEnhMetaFile(c.dc, emf, &mirrored));
    EXPECT_TRUE(c.Dark(50 - 15, 25));
    EXPECT_FALSE(c.Dark(50 - 35, 25));
    EXPECT_EQ(c.At(50 - 45, 5), 0xFF0000u);
  }
  DeleteEnhMetaFile(copy);
  DeleteEnhMetaFile(emf);
}

TEST(MetafileClip, DamagedClipRecordsAreRefusedAndTheRestPlays) {
  HENHMETAFILE emf = ClippedTurnedMetafile();
  const UINT size = GetEnhMetaFileBits(emf, 0, nullptr);
  std::vector<BYTE> bytes(size);
  GetEnhMetaFileBits(emf, size, bytes.data());
  DeleteEnhMetaFile(emf);
  // Find the region record and damage its rectangle count.
  std::size_t at = 0;
  for (std::size_t p = 0; p + 8 <= bytes.size();) {
    DWORD type = 0, length = 0;
    std::memcpy(&type, &bytes[p], 4);
    std::memcpy(&length, &bytes[p + 4], 4);
    if (type == EMR_EXTSELECTCLIPRGN && length > 16) {
      at = p;
      break;
    }
    p += length;
  }
  ASSERT_NE(at, 0u);
  const DWORD huge = 0x10000000;
  std::memcpy(&bytes[at + 16 + 8], &huge, 4);
  HENHMETAFILE damaged = SetEnhMetaFileBits(size, bytes.data());
  ASSERT_NE(damaged, nullptr);
  Canvas c(100, 100);
  const RECT all{0, 0, 100, 100};
  SetLastError(0);
  EXPECT_FALSE(PlayEnhMetaFile(c.dc, damaged, &all));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  EXPECT_EQ(c.At(90, 50), 0xFF0000u) << "the records after it play, without the refused clip";
  DeleteEnhMetaFile(damaged);
}

}  // namespace

// A pen's width is logical: played three times larger, a 4-unit pen draws 12 pixels wide,
// whether it was made before the metafile turned and drawn after, made under the turn and drawn
// once it ended, or made and drawn without any turn.
TEST(MetafilePen, APenIsScaledOnceWhateverTheTurnWhenItWasMade) {
  HDC probe = CreateEnhMetaFileW(nullptr, nullptr, nullptr, nullptr);
  const int dpi = GetDeviceCaps(probe, LOGPIXELSX);
  DeleteEnhMetaFile(CloseEnhMetaFile(probe));
  const LONG hundredths = static_cast<LONG>(std::lround(100 * 2540.0 / dpi));
  const RECT frame{0, 0, hundredths, hundredths};
  const XFORM turn = Turn(90, 1, 50, 50);
  struct Case {
    const char* what;
    bool turnedWhenMade, turnedWhenDrawn;
  } cases[] = {{"made unturned, drawn turned", false, true},
               {"made turned, drawn unturned", true, false},
               {"made and drawn turned", true, true},
               {"never turned", false, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    HDC rec = CreateEnhMetaFileW(nullptr, nullptr, &frame, nullptr);
    SetGraphicsMode(rec, GM_ADVANCED);
    if (k.turnedWhenMade) {
      ASSERT_TRUE(SetWorldTransform(rec, &turn));
    }
    HPEN pen = CreatePen(PS_SOLID, 4, RGB(0, 0, 0));
    SelectObject(rec, pen);
    if (k.turnedWhenDrawn) {
      ASSERT_TRUE(SetWorldTransform(rec, &turn));
    } else {
      ASSERT_TRUE(ModifyWorldTransform(rec, nullptr, MWT_IDENTITY));
    }
    // Through the middle, 60 units long, either way.
    const POINT from = k.turnedWhenDrawn ? POINT{-30, 0} : POINT{20, 50};
    MoveToEx(rec, from.x, from.y, nullptr);
    LineTo(rec, from.x + 60, from.y);
    SelectObject(rec, GetStockObject(BLACK_PEN));
    DeleteObject(pen);
    HENHMETAFILE emf = CloseEnhMetaFile(rec);
    Canvas c(300, 300);
    const RECT all{0, 0, 300, 300};
    ASSERT_TRUE(PlayEnhMetaFile(c.dc, emf, &all));
    DeleteEnhMetaFile(emf);
    // Across the line at the canvas's middle: 12 pixels of ink, give or take a pixel.
    int across = 0;
    for (LONG i = 0; i < 300; ++i) across += k.turnedWhenDrawn ? c.Dark(i, 150) : c.Dark(150, i);
    EXPECT_NEAR(across, 12, 1);
  }
}
