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
