// Memory DCs, compatible bitmaps, DIB sections and BitBlt: the engine draws into bits the caller
// reads, in the row order and colours the caller asked for.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <win/windows.h>

namespace {

struct Dib {
  BITMAPINFOHEADER header{};
  RGBQUAD colors[256]{};
};

Dib Header(LONG width, LONG height, WORD bits) {
  Dib d;
  d.header.biSize = sizeof(BITMAPINFOHEADER);
  d.header.biWidth = width;
  d.header.biHeight = height;
  d.header.biPlanes = 1;
  d.header.biBitCount = bits;
  d.header.biCompression = BI_RGB;
  return d;
}

// A memory DC with a DIB section selected; the bits stay the test's to read.
struct Canvas {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  BYTE* bits = nullptr;
  Canvas(const Dib& d) {
    dc = CreateCompatibleDC(nullptr);
    void* p = nullptr;
    bitmap = CreateDIBSection(dc, reinterpret_cast<const BITMAPINFO*>(&d), DIB_RGB_COLORS, &p, nullptr, 0);
    bits = static_cast<BYTE*>(p);
    old = SelectObject(dc, bitmap);
  }
  ~Canvas() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
};

void Fill(HDC dc, RECT r, COLORREF color) {
  HBRUSH brush = CreateSolidBrush(color);
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

// The pixel at (x, y) of a 32-bit DIB as 0x00RRGGBB, whatever its row order.
DWORD Pixel32(const Canvas& c, LONG width, LONG height, LONG x, LONG y) {
  LONG row = height > 0 ? height - 1 - y : y;
  DWORD v;
  std::memcpy(&v, c.bits + (static_cast<size_t>(row) * width + x) * 4, 4);
  return v & 0x00FFFFFF;
}

TEST(MemoryDcTest, DrawingLandsInTheDibSectionsRows) {
  for (LONG height : {3, -3}) {
    SCOPED_TRACE(height > 0 ? "bottom-up" : "top-down");
    Canvas c(Header(4, height, 32));
    ASSERT_NE(c.bitmap, nullptr);
    ASSERT_NE(c.bits, nullptr);
    EXPECT_EQ(GetDeviceCaps(c.dc, BITSPIXEL), 32);
    Fill(c.dc, {0, 0, 1, 1}, RGB(255, 0, 0));
    Fill(c.dc, {3, 2, 4, 3}, RGB(0, 0, 255));
    EXPECT_EQ(Pixel32(c, 4, height, 0, 0), 0xFF0000u);
    EXPECT_EQ(Pixel32(c, 4, height, 3, 2), 0x0000FFu);
    EXPECT_EQ(Pixel32(c, 4, height, 1, 1), 0u);
    // The first row in memory is the bottom one for a bottom-up DIB.
    DWORD first;
    std::memcpy(&first, c.bits, 4);
    EXPECT_EQ(first & 0xFFFFFF, height > 0 ? 0u : 0xFF0000u);
  }
}

// A metafile or a caller can name any coordinates and pen widths: what crosses the surface is
// drawn exactly, and what lies beyond it costs nothing.
TEST(MemoryDcTest, FarLinesAndPensWiderThanTheSurfaceDrawWhatCrossesIt) {
  Canvas c(Header(16, -16, 32));
  ASSERT_NE(c.bits, nullptr);
  HPEN thin = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
  HGDIOBJ old = SelectObject(c.dc, thin);
  MoveToEx(c.dc, -2000000000, -2000000000, nullptr);
  EXPECT_TRUE(LineTo(c.dc, 2000000000, 2000000000));
  for (LONG i = 0; i < 16; ++i) EXPECT_EQ(Pixel32(c, 16, -16, i, i), 0xFF0000u) << i;
  EXPECT_EQ(Pixel32(c, 16, -16, 15, 0), 0u);
  EXPECT_EQ(Pixel32(c, 16, -16, 0, 15), 0u);

  HPEN wide = CreatePen(PS_SOLID, 2000000000, RGB(0, 0, 255));
  SelectObject(c.dc, wide);
  MoveToEx(c.dc, 0, 0, nullptr);
  EXPECT_TRUE(LineTo(c.dc, 15, 9));
  int covered = 0;
  for (LONG y = 0; y < 16; ++y)
    for (LONG x = 0; x < 15; ++x) covered += Pixel32(c, 16, -16, x, y) == 0x0000FFu;
  EXPECT_EQ(covered, 15 * 16);  // every column the line spans, the end point's left out
  SelectObject(c.dc, old);
  DeleteObject(thin);
  DeleteObject(wide);
}

TEST(MemoryDcTest, CompatibleBitmapsTakeTheDcsFormat) {
  HDC mem = CreateCompatibleDC(nullptr);
  ASSERT_NE(mem, nullptr);
  EXPECT_EQ(GetObjectType(mem), OBJ_MEMDC);
  // A fresh memory DC holds a monochrome bitmap, so what it makes is monochrome too.
  EXPECT_EQ(GetDeviceCaps(mem, BITSPIXEL), 1);
  HBITMAP mono = CreateCompatibleBitmap(mem, 8, 8);
  ASSERT_NE(mono, nullptr);
  HGDIOBJ first = SelectObject(mem, mono);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(GetDeviceCaps(mem, BITSPIXEL), 1);
  SelectObject(mem, first);
  DeleteObject(mono);
  Canvas colour(Header(2, 2, 32));
  HBITMAP made = CreateCompatibleBitmap(colour.dc, 5, 5);
  ASSERT_NE(made, nullptr);
  SelectObject(mem, made);
  EXPECT_EQ(GetDeviceCaps(mem, BITSPIXEL), 32);
  // One bitmap, one DC: another memory DC cannot take it meanwhile.
  HDC other = CreateCompatibleDC(mem);
  SetLastError(0xdeadbeef);
  EXPECT_EQ(SelectObject(other, made), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  DeleteDC(mem);
  EXPECT_NE(SelectObject(other, made), nullptr);  // free again once its DC is gone
  DeleteDC(other);
  DeleteObject(made);
}

TEST(MemoryDcTest, BitBltTranslatesColoursAndKeepsToTheSource) {
  // An 8-bit source with a two-colour table, onto a 32-bit target.
  Dib source = Header(2, -2, 8);
  source.header.biClrUsed = 2;
  source.colors[1] = {0x10, 0x20, 0x30, 0};  // blue, green, red
  Canvas src(source);
  ASSERT_NE(src.bits, nullptr);
  src.bits[0] = 1;  // (0, 0)
  src.bits[5] = 1;  // (1, 1); rows are four bytes apart
  struct Case {
    const char* name;
    int x1, y1;
    DWORD rop;
    DWORD at00, at11, at22;  // target pixels (0,0), (1,1), (2,2) after the copy onto grey
  };
  const Case cases[] = {
      {"copy", 0, 0, SRCCOPY, 0x302010, 0x302010, 0x808080},
      {"inverted copy", 0, 0, NOTSRCCOPY, 0xCFDFEF, 0xCFDFEF, 0x808080},
      {"and", 0, 0, SRCAND, 0x000000, 0x000000, 0x808080},
      // Only the existing part of the source moves: (1,1) lands at (0,0), nothing past it.
      {"source off the edge", 1, 1, SRCCOPY, 0x302010, 0x808080, 0x808080},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas dst(Header(3, -3, 32));
    Fill(dst.dc, {0, 0, 3, 3}, RGB(0x80, 0x80, 0x80));
    ASSERT_TRUE(BitBlt(dst.dc, 0, 0, 3, 3, src.dc, c.x1, c.y1, c.rop));
    EXPECT_EQ(Pixel32(dst, 3, -3, 0, 0), c.at00);
    EXPECT_EQ(Pixel32(dst, 3, -3, 1, 1), c.at11);
    EXPECT_EQ(Pixel32(dst, 3, -3, 2, 2), c.at22);
  }
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(BitBlt(src.dc, 0, 0, 1, 1, nullptr, 0, 0, SRCCOPY));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(MemoryDcTest, DibSectionHeadersThatDescribeNoBitmapAreRefused) {
  struct Case {
    const char* name;
    LONG width, height;
    WORD planes, bits;
    DWORD error;
  };
  const Case cases[] = {
      {"no width", 0, 4, 1, 32, ERROR_INVALID_PARAMETER},
      {"no height", 4, 0, 1, 32, ERROR_INVALID_PARAMETER},
      {"two planes", 4, 4, 2, 32, ERROR_INVALID_PARAMETER},
      {"seven bits", 4, 4, 1, 7, ERROR_INVALID_PARAMETER},
      {"too large", 1 << 20, 1 << 20, 1, 32, ERROR_NOT_ENOUGH_MEMORY},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Dib d = Header(c.width, c.height, c.bits);
    d.header.biPlanes = c.planes;
    void* bits = reinterpret_cast<void*>(1);
    SetLastError(0xdeadbeef);
    EXPECT_EQ(CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(&d), DIB_RGB_COLORS, &bits, nullptr, 0),
              nullptr);
    EXPECT_EQ(bits, nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
}

}  // namespace

namespace {

TEST(GetObjectTest, ReportsEachObjectKindsRecordAndItsSize) {
  LOGFONTW lf{};
  lf.lfHeight = -11;
  lf.lfWeight = FW_BOLD;
  std::memcpy(lf.lfFaceName, u"MS Shell Dlg", sizeof(u"MS Shell Dlg"));
  HFONT font = CreateFontIndirectW(&lf);
  LOGFONTW got{};
  EXPECT_EQ(GetObjectW(font, 0, nullptr), static_cast<int>(sizeof(LOGFONTW)));
  EXPECT_EQ(GetObjectW(font, sizeof got, &got), static_cast<int>(sizeof got));
  EXPECT_EQ(std::memcmp(&got, &lf, sizeof lf), 0);
  // A short buffer takes what fits of a logical record.
  LOGFONTW part{};
  EXPECT_EQ(GetObjectW(font, sizeof(LONG), &part), static_cast<int>(sizeof(LONG)));
  EXPECT_EQ(part.lfHeight, -11);
  EXPECT_EQ(part.lfWeight, 0);
  DeleteObject(font);

  HPEN pen = CreatePen(PS_DASH, 3, RGB(1, 2, 3));
  LOGPEN lp{};
  EXPECT_EQ(GetObjectW(pen, sizeof lp, &lp), static_cast<int>(sizeof lp));
  EXPECT_EQ(lp.lopnStyle, static_cast<UINT>(PS_DASH));
  EXPECT_EQ(lp.lopnWidth.x, 3);
  EXPECT_EQ(lp.lopnColor, RGB(1, 2, 3));
  DeleteObject(pen);
  LOGBRUSH lb{};
  EXPECT_EQ(GetObjectW(GetStockObject(NULL_BRUSH), sizeof lb, &lb), static_cast<int>(sizeof lb));
  EXPECT_EQ(lb.lbStyle, BS_NULL);

  SetLastError(0xdeadbeef);
  EXPECT_EQ(GetObjectW(reinterpret_cast<HANDLE>(0x1234), sizeof lb, &lb), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(GetObjectTest, BitmapsGiveBitmapAndDibSectionsTheirHeaderAndBits) {
  HDC dc = CreateCompatibleDC(nullptr);
  // A compatible bitmap of a memory DC with its first bitmap is monochrome; rows are WORD-aligned.
  HBITMAP mono = CreateCompatibleBitmap(dc, 17, 5);
  BITMAP bm{};
  EXPECT_EQ(GetObjectW(mono, 0, nullptr), static_cast<int>(sizeof(BITMAP)));
  EXPECT_EQ(GetObjectW(mono, sizeof bm, &bm), static_cast<int>(sizeof bm));
  EXPECT_EQ(bm.bmWidth, 17);
  EXPECT_EQ(bm.bmHeight, 5);
  EXPECT_EQ(bm.bmBitsPixel, 1);
  EXPECT_EQ(bm.bmWidthBytes, 4);
  EXPECT_EQ(bm.bmBits, nullptr);
  DeleteObject(mono);

  Dib d = Header(3, -2, 24);
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(dc, reinterpret_cast<const BITMAPINFO*>(&d), DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(dib, nullptr);
  DIBSECTION ds{};
  EXPECT_EQ(GetObjectW(dib, sizeof ds, &ds), static_cast<int>(sizeof ds));
  EXPECT_EQ(ds.dsBm.bmBits, bits);
  EXPECT_EQ(ds.dsBm.bmWidthBytes, 12);  // DWORD-aligned rows
  EXPECT_EQ(ds.dsBm.bmBitsPixel, 24);
  EXPECT_EQ(ds.dsBmih.biHeight, -2);  // the row order the caller asked for
  EXPECT_EQ(ds.dsBmih.biSizeImage, 24u);
  // A BITMAP-sized buffer gets the BITMAP part; a smaller one nothing.
  BITMAP only{};
  EXPECT_EQ(GetObjectW(dib, sizeof only, &only), static_cast<int>(sizeof only));
  EXPECT_EQ(only.bmBits, bits);
  SetLastError(0xdeadbeef);
  EXPECT_EQ(GetObjectW(dib, sizeof(BITMAP) - 1, &only), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  DeleteObject(dib);
  DeleteDC(dc);
}

// A 32-bit top-down canvas of one colour, with the alpha byte of every pixel set.
struct Canvas32 : Canvas {
  LONG w, h;
  Canvas32(LONG width, LONG height, DWORD bgra) : Canvas(Header(width, -height, 32)), w(width), h(height) {
    for (LONG i = 0; i < w * h; ++i) std::memcpy(bits + 4 * i, &bgra, 4);
  }
  DWORD At(LONG x, LONG y) const {
    DWORD v;
    std::memcpy(&v, bits + (static_cast<size_t>(y) * w + x) * 4, 4);
    return v;
  }
};

TEST(AlphaBlendTest, BlendsConstantAndPremultipliedAlphaOverTheDestination) {
  struct Case {
    const char* what;
    DWORD source;  // 0xAARRGGBB
    BYTE constant;
    BYTE format;
    DWORD want;  // destination 0x00RRGGBB after blending over white
  };
  const Case cases[] = {
      {"opaque source copies", 0x00FF0000, 255, AC_SRC_OVER, 0xFF0000},
      {"constant half", 0x00000000, 128, AC_SRC_OVER, 0x7F7F7F},
      {"constant zero changes nothing", 0x00000000, 0, AC_SRC_OVER, 0xFFFFFF},
      {"per-pixel transparent", 0x00000000, 255, AC_SRC_ALPHA, 0xFFFFFF},
      {"per-pixel half, premultiplied red", 0x80800000, 255, AC_SRC_ALPHA, 0xFF7F7F},
      {"per-pixel opaque", 0xFF0000FF, 255, AC_SRC_ALPHA, 0x0000FF},
      {"per-pixel half at constant half", 0x80800000, 128, AC_SRC_ALPHA, 0xFFBFBF},
  };
  for (const Case& c : cases) {
    Canvas32 dst(4, 4, 0xFFFFFFFF);
    Canvas32 src(2, 2, c.source);
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, c.constant, c.format};
    ASSERT_TRUE(AlphaBlend(dst.dc, 1, 1, 2, 2, src.dc, 0, 0, 2, 2, blend)) << c.what;
    EXPECT_EQ(dst.At(1, 1) & 0xFFFFFF, c.want) << c.what;
    EXPECT_EQ(dst.At(2, 2) & 0xFFFFFF, c.want) << c.what;
    EXPECT_EQ(dst.At(0, 0) & 0xFFFFFF, 0xFFFFFFu) << c.what;  // outside the target
    EXPECT_EQ(dst.At(3, 3) & 0xFFFFFF, 0xFFFFFFu) << c.what;
  }
}

TEST(AlphaBlendTest, StretchesTheSourceAndRefusesWhatItCannotBlend) {
  Canvas32 dst(8, 2, 0xFF000000);
  Canvas32 src(2, 1, 0xFF00FF00);
  std::memcpy(src.bits, "\xFF\x00\x00\xFF", 4);  // left pixel blue, right green
  const BLENDFUNCTION opaque{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  ASSERT_TRUE(AlphaBlend(dst.dc, 0, 0, 8, 2, src.dc, 0, 0, 2, 1, opaque));
  EXPECT_EQ(dst.At(0, 0) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(dst.At(3, 1) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(dst.At(4, 0) & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(dst.At(7, 1) & 0xFFFFFF, 0x00FF00u);

  Canvas rgb(Header(2, 2, 24));
  const struct {
    const char* what;
    HDC source;
    int x, w;
    BLENDFUNCTION blend;
  } refused[] = {
      {"source past its bitmap", src.dc, 1, 2, opaque},
      {"negative width", src.dc, 0, -1, opaque},
      {"per-pixel alpha of a 24-bit source", rgb.dc, 0, 1, opaque},
      {"an operation other than source-over", src.dc, 0, 1, BLENDFUNCTION{1, 0, 255, 0}},
  };
  for (const auto& r : refused) {
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(AlphaBlend(dst.dc, 0, 0, 2, 1, r.source, r.x, 0, r.w, 1, r.blend)) << r.what;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << r.what;
  }
}

}  // namespace

namespace {

// What a DC has selected, and where its brush origin lies.
TEST(MemoryDcTest, CurrentObjectsAndTheBrushOrigin) {
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_NE(dc, nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, 8, 8);
  HGDIOBJ initial = SelectObject(dc, bitmap);
  EXPECT_EQ(GetCurrentObject(dc, OBJ_BITMAP), bitmap);
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), brush);
  EXPECT_EQ(GetObjectType(GetCurrentObject(dc, OBJ_PEN)), OBJ_PEN);
  SetLastError(0xdeadbeef);
  EXPECT_EQ(GetCurrentObject(dc, 99), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(GetCurrentObject(nullptr, OBJ_BRUSH), nullptr);
  POINT old{-1, -1};
  EXPECT_TRUE(SetBrushOrgEx(dc, 3, 4, &old));
  EXPECT_EQ(old.x, 0);
  EXPECT_EQ(old.y, 0);
  EXPECT_TRUE(SetBrushOrgEx(dc, 0, 0, &old));
  EXPECT_EQ(old.x, 3);
  EXPECT_EQ(old.y, 4);
  EXPECT_FALSE(SetBrushOrgEx(nullptr, 0, 0, nullptr));
  SelectObject(dc, oldBrush);
  SelectObject(dc, initial);
  DeleteObject(brush);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

}  // namespace
