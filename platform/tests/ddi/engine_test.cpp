#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include <unistd.h>

#include <win/layer.h>
#include <win/windows.h>
#include <winlayer/state_root_test.h>

#include "ddi/engine.h"
#include "ddi/font.h"

namespace {

using winlayer::ddi::GetPixel;
using winlayer::ddi::PutPixel;

constexpr DWORD kSentinel = 0xdeadbeef;

// An engine bitmap that deletes itself.
class Bitmap {
 public:
  Bitmap(LONG cx, LONG cy, ULONG format, FLONG fl = 0) {
    hsurf_ = reinterpret_cast<HSURF>(EngCreateBitmap({cx, cy}, 0, format, fl, nullptr));
    so_ = hsurf_ ? EngLockSurface(hsurf_) : nullptr;
  }
  ~Bitmap() {
    if (so_) EngUnlockSurface(so_);
    if (hsurf_) EngDeleteSurface(hsurf_);
  }
  SURFOBJ* so() const { return so_; }
  HSURF hsurf() const { return hsurf_; }
  void Fill(ULONG v) const {
    for (LONG y = 0; y < so_->sizlBitmap.cy; ++y)
      for (LONG x = 0; x < so_->sizlBitmap.cx; ++x) PutPixel(so_, x, y, v);
  }
  ULONG At(LONG x, LONG y) const { return GetPixel(so_, x, y); }

 private:
  HSURF hsurf_ = nullptr;
  SURFOBJ* so_ = nullptr;
};

// The truth table of a rop3, read as its definition: bit (P*4 + S*2 + D) is the result.
ULONG Expected(ULONG rop3, ULONG p, ULONG s, ULONG d) { return (rop3 >> ((p << 2) | (s << 1) | d)) & 1; }

struct RopCase {
  const char* name;
  DWORD rop;
};

class RasterOperations : public ::testing::TestWithParam<RopCase> {};

// Every combination of pattern, source and destination bit, on 1-bit and 24-bit surfaces,
// with a clip that keeps half of the target: inside the clip the result follows the rop's
// truth table, outside nothing changes.
TEST_P(RasterOperations, FollowTheTruthTableInsideTheClipOnly) {
  const ULONG rop3 = (GetParam().rop >> 16) & 0xFF;
  for (ULONG format : {BMF_1BPP, BMF_24BPP}) {
    SCOPED_TRACE(format);
    const ULONG one = format == BMF_1BPP ? 1 : 0xFFFFFF;
    Bitmap dst(8, 2, format), src(8, 2, format);
    // Columns 0..7 hold every (S, D) pair twice; row 0 uses P = 0, row 1 P = 1 via two fills.
    for (LONG y = 0; y < 2; ++y)
      for (LONG x = 0; x < 8; ++x) {
        PutPixel(src.so(), x, y, ((x >> 1) & 1) ? one : 0);
        PutPixel(dst.so(), x, y, (x & 1) ? one : 0);
      }
    for (ULONG p = 0; p < 2; ++p) {
      RECTL clipRect{0, static_cast<LONG>(p), 4, static_cast<LONG>(p) + 1};
      auto clip = winlayer::ddi::CreateClip(&clipRect);
      BRUSHOBJ brush{p ? one : 0, nullptr, 0};
      RECTL trg{0, static_cast<LONG>(p), 8, static_cast<LONG>(p) + 1};
      POINTL srcPt{0, static_cast<LONG>(p)}, brushPt{0, 0};
      ASSERT_TRUE(EngBitBlt(dst.so(), src.so(), nullptr, &clip->co, nullptr, &trg, &srcPt, nullptr, &brush, &brushPt,
                            (rop3 << 8) | rop3));
      winlayer::ddi::DestroyClip(std::move(clip));
      for (LONG x = 0; x < 8; ++x) {
        const ULONG s = (x >> 1) & 1, d = x & 1;
        const ULONG want = x < 4 ? Expected(rop3, p, s, d) : d;
        EXPECT_EQ(dst.At(x, static_cast<LONG>(p)), want ? one : 0) << "x=" << x << " p=" << p;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Engine, RasterOperations,
                         ::testing::Values(RopCase{"SRCCOPY", SRCCOPY}, RopCase{"SRCPAINT", SRCPAINT},
                                           RopCase{"SRCAND", SRCAND}, RopCase{"SRCINVERT", SRCINVERT},
                                           RopCase{"SRCERASE", SRCERASE}, RopCase{"NOTSRCCOPY", NOTSRCCOPY},
                                           RopCase{"NOTSRCERASE", NOTSRCERASE}, RopCase{"MERGECOPY", MERGECOPY},
                                           RopCase{"MERGEPAINT", MERGEPAINT}, RopCase{"PATCOPY", PATCOPY},
                                           RopCase{"PATPAINT", PATPAINT}, RopCase{"PATINVERT", PATINVERT},
                                           RopCase{"DSTINVERT", DSTINVERT}, RopCase{"BLACKNESS", BLACKNESS},
                                           RopCase{"WHITENESS", WHITENESS}, RopCase{"DPSxx", 0x00960000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EngBitBlt, OverlappingCopiesWithinOneSurfaceReadBeforeWriting) {
  for (ULONG format : {BMF_1BPP, BMF_8BPP, BMF_24BPP}) {
    SCOPED_TRACE(format);
    const ULONG mask = format == BMF_1BPP ? 1 : 0xFF;
    for (LONG shift : {-3, 3}) {
      Bitmap b(16, 16, format);
      for (LONG y = 0; y < 16; ++y)
        for (LONG x = 0; x < 16; ++x) PutPixel(b.so(), x, y, static_cast<ULONG>(x * 7 + y * 13) & mask);
      RECTL trg{4, 4 + shift, 12, 12 + shift};
      POINTL src{4 + shift, 4};
      ASSERT_TRUE(EngCopyBits(b.so(), b.so(), nullptr, nullptr, &trg, &src));
      for (LONG y = trg.top; y < trg.bottom; ++y)
        for (LONG x = trg.left; x < trg.right; ++x) {
          const LONG sx = x - trg.left + src.x, sy = y - trg.top + src.y;
          ASSERT_EQ(b.At(x, y), static_cast<ULONG>(sx * 7 + sy * 13) & mask) << x << "," << y;
        }
    }
  }
}

// One-bit copies at every pair of bit offsets, through a driver's black-and-white table.
TEST(EngBitBlt, OneBitCopiesKeepEveryPixelAtAnyBitOffset) {
  Bitmap src(100, 2, BMF_1BPP);
  for (LONG x = 0; x < 100; ++x) {
    PutPixel(src.so(), x, 0, (x * 37 + 11) % 7 < 3);
    PutPixel(src.so(), x, 1, (x * 13 + 5) % 5 < 2);
  }
  ULONG table[2] = {0x000000, 0xFFFFFF};
  XLATEOBJ blackWhite{};
  blackWhite.flXlate = XO_TABLE;
  blackWhite.cEntries = 2;
  blackWhite.pulXlate = table;
  for (LONG dx = 0; dx < 8; ++dx)
    for (LONG sx = 0; sx < 8; ++sx) {
      Bitmap dst(100, 2, BMF_1BPP);
      dst.Fill(1);
      RECTL r{dx, 0, dx + 70, 2};
      POINTL p{sx, 0};
      ASSERT_TRUE(EngBitBlt(dst.so(), src.so(), nullptr, nullptr, &blackWhite, &r, &p, nullptr, nullptr, nullptr, 0xCCCC));
      for (LONG y = 0; y < 2; ++y)
        for (LONG x = 0; x < 100; ++x) {
          const ULONG want = (x >= dx && x < dx + 70) ? src.At(x - dx + sx, y) : 1;
          ASSERT_EQ(dst.At(x, y), want) << "dx=" << dx << " sx=" << sx << " x=" << x << " y=" << y;
        }
    }
}

TEST(EngBitBlt, RefusesMissingSourceOrBrushForOperationsThatReadThem) {
  Bitmap dst(4, 4, BMF_24BPP);
  RECTL r{0, 0, 4, 4};
  SetLastError(kSentinel);
  EXPECT_FALSE(EngBitBlt(dst.so(), nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, nullptr, nullptr, 0xCCCC));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  SetLastError(kSentinel);
  EXPECT_FALSE(EngBitBlt(dst.so(), nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, nullptr, nullptr, 0xF0F0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // A target rectangle that leaves the surface is cut to it.
  BRUSHOBJ brush{0x123456, nullptr, 0};
  RECTL wide{-100, -100, 100, 100};
  EXPECT_TRUE(EngBitBlt(dst.so(), nullptr, nullptr, nullptr, nullptr, &wide, nullptr, nullptr, &brush, nullptr, 0xF0F0));
  EXPECT_EQ(dst.At(3, 3), 0x123456u);
}

TEST(EngCreateBitmap, ChecksSizesBeforeAllocating) {
  struct Case {
    SIZEL size;
    ULONG format;
    LONG width;
    DWORD error;
  } cases[] = {
      {{0, 10}, BMF_1BPP, 0, ERROR_INVALID_PARAMETER},
      {{10, -1}, BMF_24BPP, 0, ERROR_INVALID_PARAMETER},
      {{10, 10}, 99, 0, ERROR_INVALID_PARAMETER},
      {{10, 10}, BMF_24BPP, 29, ERROR_INVALID_PARAMETER},  // a scan line shorter than the pixels
      {{1 << 20, 1 << 20}, BMF_24BPP, 0, ERROR_NOT_ENOUGH_MEMORY},
      {{0x7FFFFFFF, 0x7FFFFFFF}, BMF_32BPP, 0, ERROR_INVALID_PARAMETER},
      {{60000, 60000}, BMF_32BPP, 0, ERROR_NOT_ENOUGH_MEMORY},
  };
  for (const Case& c : cases) {
    SetLastError(kSentinel);
    EXPECT_EQ(EngCreateBitmap(c.size, c.width, c.format, 0, nullptr), nullptr) << c.size.cx << "x" << c.size.cy;
    EXPECT_EQ(GetLastError(), c.error);
  }
}

TEST(EngCreateBitmap, LaysScanLinesOutBottomUpUnlessAskedOtherwise) {
  Bitmap up(10, 3, BMF_24BPP), down(10, 3, BMF_24BPP, BMF_TOPDOWN);
  ASSERT_NE(up.so(), nullptr);
  EXPECT_EQ(up.so()->lDelta, -32);
  EXPECT_EQ(up.so()->cjBits, 96u);
  EXPECT_EQ(up.so()->pvScan0, static_cast<BYTE*>(up.so()->pvBits) + 64);
  EXPECT_EQ(up.so()->iType, STYPE_BITMAP);
  EXPECT_EQ(down.so()->lDelta, 32);
  EXPECT_EQ(down.so()->pvScan0, down.so()->pvBits);
  SetLastError(kSentinel);
  EXPECT_EQ(EngLockSurface(reinterpret_cast<HSURF>(0x5)), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// Page-sized bitmaps take over the memory of the last one deleted: a bitmap asked zeroed must be
// zeroed all the same, and two live bitmaps of that size never share memory.
TEST(EngCreateBitmap, PageSizedBitmapsAfterADeletedOneStartZeroedAndApart) {
  constexpr LONG kWidth = 2480, kHeight = 1200;  // about 9 MB at 24 bits, past the large-block size
  const std::size_t bytes = static_cast<std::size_t>((kWidth * 3 + 3) / 4 * 4) * kHeight;
  ASSERT_GE(bytes, winlayer::memory::kLargeBlockBytes);
  const void* first = nullptr;
  {
    Bitmap page(kWidth, kHeight, BMF_24BPP, BMF_NOZEROINIT);
    ASSERT_NE(page.so(), nullptr);
    std::memset(page.so()->pvBits, 0xA5, page.so()->cjBits);
    first = page.so()->pvBits;
  }
  Bitmap zeroed(kWidth, kHeight, BMF_24BPP);
  Bitmap other(kWidth, kHeight, BMF_24BPP, BMF_NOZEROINIT);
  ASSERT_NE(zeroed.so(), nullptr);
  ASSERT_NE(other.so(), nullptr);
  EXPECT_EQ(zeroed.so()->pvBits, first);  // the kept memory, not fresh memory
  EXPECT_NE(other.so()->pvBits, zeroed.so()->pvBits);
  const auto* bits = static_cast<const BYTE*>(zeroed.so()->pvBits);
  EXPECT_EQ(std::count(bits, bits + zeroed.so()->cjBits, 0), static_cast<std::ptrdiff_t>(zeroed.so()->cjBits));
}

TEST(EngStretchBlt, SamplesNearestMirrorsAndKeepsBlackWhenShrinkingBlackOnWhite) {
  Bitmap src(2, 2, BMF_24BPP), dst(4, 4, BMF_24BPP);
  PutPixel(src.so(), 0, 0, 0x0000FF);
  PutPixel(src.so(), 1, 0, 0x00FF00);
  PutPixel(src.so(), 0, 1, 0xFF0000);
  PutPixel(src.so(), 1, 1, 0xFFFFFF);
  RECTL s{0, 0, 2, 2}, d{0, 0, 4, 4};
  ASSERT_TRUE(EngStretchBlt(dst.so(), src.so(), nullptr, nullptr, nullptr, nullptr, nullptr, &d, &s, nullptr, COLORONCOLOR));
  EXPECT_EQ(dst.At(0, 0), 0x0000FFu);
  EXPECT_EQ(dst.At(1, 1), 0x0000FFu);
  EXPECT_EQ(dst.At(3, 0), 0x00FF00u);
  EXPECT_EQ(dst.At(0, 3), 0xFF0000u);
  EXPECT_EQ(dst.At(3, 3), 0xFFFFFFu);
  RECTL mirrored{4, 0, 0, 4};  // right to left
  ASSERT_TRUE(EngStretchBlt(dst.so(), src.so(), nullptr, nullptr, nullptr, nullptr, nullptr, &mirrored, &s, nullptr, COLORONCOLOR));
  EXPECT_EQ(dst.At(0, 0), 0x00FF00u);
  EXPECT_EQ(dst.At(3, 0), 0x0000FFu);

  // A one-pixel black line in a white 1-bit picture shrunk 8:1 survives BLACKONWHITE and is
  // dropped by COLORONCOLOR when it falls between samples.
  Bitmap line(16, 16, BMF_1BPP), small(2, 2, BMF_1BPP);
  line.Fill(1);
  for (LONG x = 0; x < 16; ++x) PutPixel(line.so(), x, 1, 0);
  RECTL big{0, 0, 16, 16}, two{0, 0, 2, 2};
  ASSERT_TRUE(EngStretchBlt(small.so(), line.so(), nullptr, nullptr, nullptr, nullptr, nullptr, &two, &big, nullptr, BLACKONWHITE));
  EXPECT_EQ(small.At(0, 0), 0u);
  EXPECT_EQ(small.At(1, 1), 1u);
  ASSERT_TRUE(EngStretchBlt(small.so(), line.so(), nullptr, nullptr, nullptr, nullptr, nullptr, &two, &big, nullptr, COLORONCOLOR));
  EXPECT_EQ(small.At(0, 0), 1u);
}

TEST(Palettes, TranslateIndexedAndRgbSourcesToTheDestination) {
  ULONG entries[3] = {0x0000FF /* red */, 0x00FF00, 0x202020};
  HPALETTE indexed = EngCreatePalette(PAL_INDEXED, 3, entries, 0, 0, 0);
  HPALETTE bgr = EngCreatePalette(PAL_BGR, 0, nullptr, 0, 0, 0);
  ASSERT_NE(indexed, nullptr);
  ASSERT_NE(bgr, nullptr);
  auto x = winlayer::ddi::CreateXlate(winlayer::ddi::LookupPalette(indexed), winlayer::ddi::LookupPalette(bgr));
  EXPECT_EQ(x->xo.flXlate & XO_TABLE, XO_TABLE);
  EXPECT_EQ(XLATEOBJ_iXlate(&x->xo, 0), 0xFF0000u);  // red in a BGR pixel is the high byte
  EXPECT_EQ(XLATEOBJ_iXlate(&x->xo, 1), 0x00FF00u);
  ULONG got[8] = {};
  EXPECT_EQ(XLATEOBJ_cGetPalette(&x->xo, XO_SRCPALETTE, 8, got), 3u);
  EXPECT_EQ(got[0], 0x0000FFu);
  EXPECT_EQ(XLATEOBJ_cGetPalette(&x->xo, XO_DESTPALETTE, 8, got), 0u);
  winlayer::ddi::DestroyXlate(std::move(x));

  // Colour to a two-entry device: dark colours to black, light ones to white.
  auto mono = winlayer::ddi::CreateXlate(winlayer::ddi::LookupPalette(bgr), winlayer::ddi::DefaultPalette(BMF_1BPP));
  EXPECT_EQ(XLATEOBJ_iXlate(&mono->xo, 0x101010), 0u);
  EXPECT_EQ(XLATEOBJ_iXlate(&mono->xo, 0x0000C0), 0u);  // saturated blue is dark
  EXPECT_EQ(XLATEOBJ_iXlate(&mono->xo, 0xF0F0F0), 1u);
  EXPECT_EQ(XLATEOBJ_iXlate(&mono->xo, 0xFFFF00), 1u);  // yellow is light
  winlayer::ddi::DestroyXlate(std::move(mono));

  // A table a driver builds itself is read through its public fields.
  ULONG table[2] = {0x000000, 0xFFFFFF};
  XLATEOBJ own{};
  own.flXlate = XO_TABLE;
  own.cEntries = 2;
  own.pulXlate = table;
  EXPECT_EQ(XLATEOBJ_iXlate(&own, 1), 0xFFFFFFu);
  EXPECT_EQ(XLATEOBJ_iXlate(&own, 7), 0xFFFFFFu);  // past the table: its last entry
  EXPECT_EQ(XLATEOBJ_cGetPalette(&own, XO_SRCPALETTE, 2, table), 0u);

  EXPECT_TRUE(EngDeletePalette(indexed));
  EXPECT_TRUE(EngDeletePalette(bgr));
  SetLastError(kSentinel);
  EXPECT_FALSE(EngDeletePalette(bgr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  SetLastError(kSentinel);
  EXPECT_EQ(EngCreatePalette(PAL_INDEXED, 0, nullptr, 0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(EngCreatePalette(PAL_INDEXED, 257, entries, 0, 0, 0), nullptr);
  EXPECT_EQ(EngCreatePalette(PAL_BITFIELDS, 0, nullptr, 0xF800, 0, 0x1F), nullptr);
}

TEST(Palettes, EightBitSourceCopiedToOneBitPageThroughItsTranslation) {
  Bitmap src(4, 1, BMF_8BPP), dst(4, 1, BMF_1BPP);
  for (LONG x = 0; x < 4; ++x) PutPixel(src.so(), x, 0, static_cast<ULONG>(x * 85));  // grey ramp
  auto x = winlayer::ddi::CreateXlate(winlayer::ddi::DefaultPalette(BMF_8BPP), winlayer::ddi::DefaultPalette(BMF_1BPP));
  RECTL r{0, 0, 4, 1};
  POINTL p{0, 0};
  ASSERT_TRUE(EngCopyBits(dst.so(), src.so(), nullptr, &x->xo, &r, &p));
  EXPECT_EQ(dst.At(0, 0), 0u);
  EXPECT_EQ(dst.At(1, 0), 0u);
  EXPECT_EQ(dst.At(2, 0), 1u);
  EXPECT_EQ(dst.At(3, 0), 1u);
  winlayer::ddi::DestroyXlate(std::move(x));
}

TEST(Brushes, GreysOnTwoColourSurfacesAreHalftonedAndSolidColoursAreNot) {
  Bitmap page(64, 64, BMF_1BPP);
  for (COLORREF grey : {RGB(128, 128, 128), RGB(64, 64, 64)}) {
    page.Fill(1);
    auto brush = winlayer::ddi::CreateBrush(grey, page.so(), true);
    EXPECT_EQ(brush->bo.iSolidColor, 0xFFFFFFFFu);
    RECTL r{0, 0, 64, 64};
    ASSERT_TRUE(EngBitBlt(page.so(), nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, &brush->bo, nullptr, 0xF0F0));
    int white = 0;
    for (LONG y = 0; y < 64; ++y)
      for (LONG x = 0; x < 64; ++x) white += static_cast<int>(page.At(x, y));
    const int expected = 64 * 64 * GetRValue(grey) / 255;
    EXPECT_NEAR(white, expected, 64 * 64 / 32) << "grey " << GetRValue(grey);
    // The pattern stays aligned to the brush origin wherever the fill starts.
    RECTL part{3, 5, 30, 9};
    page.Fill(0);
    ASSERT_TRUE(EngBitBlt(page.so(), nullptr, nullptr, nullptr, nullptr, &part, nullptr, nullptr, &brush->bo, nullptr, 0xF0F0));
    winlayer::ddi::BrushReader reader(&brush->bo, nullptr);
    for (LONG y = 5; y < 9; ++y)
      for (LONG x = 3; x < 30; ++x) ASSERT_EQ(page.At(x, y), reader.At(x, y)) << x << "," << y;
    winlayer::ddi::DestroyBrush(std::move(brush));
  }
  auto black = winlayer::ddi::CreateBrush(RGB(0, 0, 0), page.so(), true);
  EXPECT_EQ(black->bo.iSolidColor, 0u);
  EXPECT_EQ(BRUSHOBJ_ulGetBrushColor(&black->bo), RGB(0, 0, 0));
  winlayer::ddi::DestroyBrush(std::move(black));
}

TEST(Clipping, EnumeratesTheRectangleOfARectangularClip) {
  RECTL r{5, 6, 7, 8};
  auto clip = winlayer::ddi::CreateClip(&r);
  EXPECT_EQ(clip->co.iDComplexity, DC_RECT);
  EXPECT_EQ(CLIPOBJ_cEnumStart(&clip->co, FALSE, CT_RECTANGLES, CD_ANY, 0), 1u);
  struct {
    ULONG c;
    RECTL rects[4];
  } out{};
  EXPECT_FALSE(CLIPOBJ_bEnum(&clip->co, sizeof out, reinterpret_cast<ULONG*>(&out)));
  ASSERT_EQ(out.c, 1u);
  EXPECT_EQ(out.rects[0].left, 5);
  EXPECT_EQ(out.rects[0].bottom, 8);
  winlayer::ddi::DestroyClip(std::move(clip));
}

TEST(EngLineTo, DrawsUpToButNotIncludingTheEndPointInsideTheClip) {
  Bitmap b(10, 3, BMF_24BPP);
  b.Fill(0xFFFFFF);
  BRUSHOBJ pen{0x000000, nullptr, 0};
  RECTL clipRect{0, 0, 6, 3};
  auto clip = winlayer::ddi::CreateClip(&clipRect);
  RECTL bounds{0, 1, 9, 2};
  ASSERT_TRUE(EngLineTo(b.so(), &clip->co, &pen, 1, 1, 8, 1, &bounds, R2_COPYPEN | (R2_COPYPEN << 8)));
  winlayer::ddi::DestroyClip(std::move(clip));
  EXPECT_EQ(b.At(0, 1), 0xFFFFFFu);
  EXPECT_EQ(b.At(1, 1), 0u);
  EXPECT_EQ(b.At(5, 1), 0u);
  EXPECT_EQ(b.At(6, 1), 0xFFFFFFu);  // clipped
  ASSERT_TRUE(EngLineTo(b.so(), nullptr, &pen, 2, 0, 2, 2, &bounds, R2_NOT | (R2_NOT << 8)));
  EXPECT_EQ(b.At(2, 0), 0u);           // white inverted
  EXPECT_EQ(b.At(2, 1), 0xFFFFFFu);    // black inverted
  EXPECT_EQ(b.At(2, 2), 0xFFFFFFu);    // the end point is left out
}

class EngineText : public ::testing::Test {
 protected:
  void SetUp() override {
    winlayer::ddi::FontRequest request;
    request.face = u"Arial";
    request.height = -50;  // 12 points at 300 dpi
    request.resolution = {300, 300};
    font_ = winlayer::ddi::RealizeFont(request);
    ASSERT_NE(font_, nullptr);
  }
  void TearDown() override { winlayer::ddi::DestroyFont(std::move(font_)); }
  std::unique_ptr<winlayer::ddi::Font> font_;
};

TEST_F(EngineText, FontRecordsDescribeTheFaceAndItsScale) {
  IFIMETRICS* ifi = FONTOBJ_pifi(&font_->fo);
  ASSERT_NE(ifi, nullptr);
  const auto* family = reinterpret_cast<const char16_t*>(reinterpret_cast<const BYTE*>(ifi) + ifi->dpwszFamilyName);
  EXPECT_EQ(std::u16string(family), u"Arial");  // the stand-in keeps the name asked for
  EXPECT_EQ(ifi->fsSelection & (FM_SEL_BOLD | FM_SEL_ITALIC), 0);
  XFORML xf{};
  EXPECT_EQ(XFORMOBJ_iGetXform(FONTOBJ_pxoGetXform(&font_->fo), &xf), GX_SCALE);
  const double points = std::sqrt(xf.eM21 * xf.eM21 + xf.eM22 * xf.eM22) * ifi->fwdUnitsPerEm * 72 /
                        font_->fo.sizLogResPpi.cy;
  EXPECT_EQ(static_cast<int>(points + 0.5), 12);
  EXPECT_GT(font_->ascent, 40);
  EXPECT_LT(font_->ascent, 50);
  EXPECT_GT(font_->descent, 5);
  XFORMOBJ foreign{};
  EXPECT_EQ(XFORMOBJ_iGetXform(&foreign, &xf), DDI_ERROR);
  EXPECT_EQ(FONTOBJ_pifi(nullptr), nullptr);
}

TEST_F(EngineText, GlyphsAreDrawnInsideTheirBoxAndTheClip) {
  Bitmap page(400, 100, BMF_1BPP);
  page.Fill(1);
  const std::u16string text = u"Hello";
  winlayer::ddi::TextRun run = winlayer::ddi::LayoutText(*font_, text);
  ASSERT_GT(run.width, 80);
  std::vector<GLYPHPOS> pos(text.size());
  LONG x = 10;
  const LONG baseline = 60;
  for (std::size_t i = 0; i < text.size(); ++i) {
    pos[i].hg = run.glyphs[i];
    pos[i].ptl = {x, baseline};
    x += run.advances[i];
  }
  STROBJ so{};
  so.cGlyphs = static_cast<ULONG>(text.size());
  so.pgp = pos.data();
  so.pwszOrg = const_cast<char16_t*>(text.data());
  so.rclBkGround = {10, baseline - font_->ascent, x, baseline + font_->descent};
  BRUSHOBJ black{0, nullptr, 0};
  RECTL clipRect{0, 0, 40, 100};  // keeps "H" and part of "e"
  auto clip = winlayer::ddi::CreateClip(&clipRect);
  ASSERT_TRUE(EngTextOut(page.so(), &so, &font_->fo, &clip->co, nullptr, nullptr, &black, nullptr, nullptr, 0x0D0D));
  winlayer::ddi::DestroyClip(std::move(clip));
  int inside = 0, outside = 0;
  for (LONG y = 0; y < 100; ++y)
    for (LONG px = 0; px < 400; ++px) {
      if (page.At(px, y)) continue;
      const bool inBox = px >= so.rclBkGround.left && px < 40 && y >= so.rclBkGround.top && y < so.rclBkGround.bottom;
      (inBox ? inside : outside)++;
    }
  EXPECT_GT(inside, 100);  // the stems of the H alone
  EXPECT_EQ(outside, 0);
}

// Ordinary text (a solid colour, R2_COPYPEN) on a page of one or 24 bits a pixel takes a
// shortcut; the pen's inverse drawn with R2_NOTCOPYPEN takes the general path to the same
// pixels. Both surfaces start as noise, so a pixel set, cleared or left alone wrongly shows:
// glyphs at every bit phase, a clip away from column 0, text running off the page's edges,
// bottom-up and top-down pages, and black, white and a colour.
TEST_F(EngineText, CopiedTextMatchesTheGeneralPath) {
  const std::u16string text = u"Wg|fi%";
  winlayer::ddi::TextRun run = winlayer::ddi::LayoutText(*font_, text);
  struct Case {
    ULONG format;
    FLONG flags;
    LONG x, y;      // the first glyph's origin
    RECTL clip;
    ULONG colour;
  } cases[] = {
      {BMF_1BPP, 0, 10, 60, {0, 0, 300, 100}, 0},
      {BMF_1BPP, BMF_TOPDOWN, 13, 55, {5, 20, 123, 71}, 1},
      {BMF_1BPP, 0, -7, 30, {0, 0, 300, 100}, 0},       // off the left and the top
      {BMF_1BPP, BMF_TOPDOWN, 201, 95, {0, 0, 300, 100}, 0},  // off the right and the bottom
      {BMF_24BPP, 0, 11, 60, {0, 0, 300, 100}, 0},
      {BMF_24BPP, BMF_TOPDOWN, 14, 50, {3, 25, 117, 66}, 0x2040A0},
      {BMF_24BPP, 0, -9, 28, {0, 0, 300, 100}, 0xFFFFFF},
      {BMF_24BPP, BMF_TOPDOWN, 199, 97, {0, 0, 300, 100}, 0x102030},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "format " << c.format << " at " << c.x << "," << c.y);
    const ULONG mask = c.format == BMF_1BPP ? 1 : 0xFFFFFF;
    std::vector<GLYPHPOS> pos(text.size());
    LONG x = c.x;
    for (std::size_t i = 0; i < text.size(); ++i) {
      pos[i].hg = run.glyphs[i];
      pos[i].ptl = {x, c.y};
      x += run.advances[i];
    }
    STROBJ so{};
    so.cGlyphs = static_cast<ULONG>(text.size());
    so.pgp = pos.data();
    so.pwszOrg = const_cast<char16_t*>(text.data());
    auto draw = [&](MIX mix, ULONG colour) {
      auto page = std::make_unique<Bitmap>(250, 100, c.format, c.flags);
      uint32_t seed = 77;
      for (LONG y = 0; y < 100; ++y)
        for (LONG px = 0; px < 250; ++px) PutPixel(page->so(), px, y, (seed = seed * 1103515245u + 12345u) >> 8);
      BRUSHOBJ brush{colour, nullptr, 0};
      RECTL clipRect = c.clip;
      auto clip = winlayer::ddi::CreateClip(&clipRect);
      EXPECT_TRUE(EngTextOut(page->so(), &so, &font_->fo, &clip->co, nullptr, nullptr, &brush, nullptr, nullptr, mix));
      winlayer::ddi::DestroyClip(std::move(clip));
      return page;
    };
    const auto copied = draw(0x0D0D, c.colour);
    const auto general = draw(0x0404, ~c.colour & mask);
    int differ = 0, inked = 0;
    for (LONG y = 0; y < 100; ++y)
      for (LONG px = 0; px < 250; ++px) {
        differ += copied->At(px, y) != general->At(px, y);
        inked += copied->At(px, y) == c.colour;
      }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(inked, 0);
  }
}

TEST(SaveSurfaceAsPng, WritesAPngFileOfTheSurface) {
  Bitmap b(7, 5, BMF_1BPP);
  b.Fill(1);
  const auto path = std::filesystem::temp_directory_path() / ("engine_png_" + std::to_string(::getpid()) + ".png");
  ASSERT_TRUE(winlayer::SaveSurfaceAsPng(b.so(), winlayer::PathFromHost(path.string())));
  std::ifstream in(path, std::ios::binary);
  char sig[8] = {};
  in.read(sig, 8);
  EXPECT_EQ(std::string(sig + 1, 3), "PNG");
  std::filesystem::remove(path);
  EXPECT_FALSE(winlayer::SaveSurfaceAsPng(nullptr, u"/tmp/x.png"));
}

}  // namespace
