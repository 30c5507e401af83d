// The forwarded page's metafile, played over a picture already on the target: what the page
// leaves blank shows the picture, its ink covers it in the ink's own colour.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <win/windows.h>

#include "page_metafile.h"

namespace {

constexpr LONG kW = 40, kH = 20;
constexpr DWORD kUnder = 0x00FF00;  // green, the colour drawn before the page

// A packed page of kW x kH, bottom-up, white with a block of `ink` at x 10..19, and
// one black pixel at (30, 5). 24 bits, or 1 bit with the palette black, white.
HGLOBAL Page(bool mono, COLORREF ink) {
  const WORD bits = mono ? 1 : 24;
  const std::size_t stride = (static_cast<std::size_t>(kW) * bits + 31) / 32 * 4;
  const std::size_t colours = mono ? 2 : 0;
  // 96 dpi, the reference grid's own: the record maps the page pixel for pixel.
  BITMAPINFOHEADER h{sizeof h, kW, kH, 1, bits, BI_RGB, 0, 3780, 3780, static_cast<DWORD>(colours), 0};
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, sizeof h + colours * 4 + stride * kH);
  auto* p = static_cast<BYTE*>(GlobalLock(block));
  std::memcpy(p, &h, sizeof h);
  const RGBQUAD palette[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
  if (mono) std::memcpy(p + sizeof h, palette, sizeof palette);
  BYTE* rows = p + sizeof h + colours * 4;
  std::memset(rows, 0xFF, stride * kH);
  auto set = [&](LONG x, LONG yTop, COLORREF c) {
    BYTE* row = rows + stride * static_cast<std::size_t>(kH - 1 - yTop);
    if (mono) {
      if (c == RGB(0, 0, 0)) row[x >> 3] &= static_cast<BYTE>(~(0x80 >> (x & 7)));
    } else {
      row[3 * x] = GetBValue(c), row[3 * x + 1] = GetGValue(c), row[3 * x + 2] = GetRValue(c);
    }
  };
  for (LONG y = 0; y < kH; ++y)
    for (LONG x = 10; x < 20; ++x) set(x, y, ink);
  set(30, 5, RGB(0, 0, 0));
  GlobalUnlock(block);
  return block;
}

// The page's metafile played onto a kW x kH target filled with kUnder; the target's pixels as
// 0xRRGGBB, top row first.
std::vector<DWORD> PlayedOverGreen(const std::string& emf) {
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), kW, -kH, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  HDC dc = CreateCompatibleDC(nullptr);
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(dc, bitmap);
  auto* px = static_cast<DWORD*>(bits);
  for (LONG i = 0; i < kW * kH; ++i) px[i] = kUnder;
  HENHMETAFILE page = SetEnhMetaFileBits(static_cast<UINT>(emf.size()), reinterpret_cast<const BYTE*>(emf.data()));
  const RECT all{0, 0, kW, kH};
  EXPECT_TRUE(PlayEnhMetaFile(dc, page, &all));
  DeleteEnhMetaFile(page);
  std::vector<DWORD> out(px, px + kW * kH);
  for (DWORD& v : out) v &= 0xFFFFFF;
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return out;
}

TEST(PageMetafile, TheBlankLeavesWhatLiesUnderThePageAndTheInkCoversIt) {
  struct Case {
    const char* what;
    bool mono;
    COLORREF ink;
    DWORD shown;  // the block's colour on the target
  } cases[] = {
      {"24 bits, black ink", false, RGB(0, 0, 0), 0x000000},
      {"24 bits, blue ink", false, RGB(0, 0, 255), 0x0000FF},
      {"24 bits, grey ink", false, RGB(128, 128, 128), 0x808080},
      {"1 bit", true, RGB(0, 0, 0), 0x000000},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    HGLOBAL dib = Page(k.mono, k.ink);
    const std::string emf = qvportmon::PageMetafile(dib);
    GlobalFree(dib);
    ASSERT_FALSE(emf.empty());
    const std::vector<DWORD> target = PlayedOverGreen(emf);
    int wrong = 0;
    for (LONG y = 0; y < kH; ++y)
      for (LONG x = 0; x < kW; ++x) {
        const DWORD want = x >= 10 && x < 20 ? k.shown : x == 30 && y == 5 ? 0x000000 : kUnder;
        if (target[static_cast<std::size_t>(y * kW + x)] != want && wrong++ < 5)
          ADD_FAILURE() << x << "," << y << ": " << std::hex << target[static_cast<std::size_t>(y * kW + x)];
      }
    EXPECT_EQ(wrong, 0);
  }
  // A damaged bitmap gives no metafile.
  HGLOBAL dib = Page(false, RGB(0, 0, 0));
  auto* h = static_cast<BITMAPINFOHEADER*>(GlobalLock(dib));
  h->biHeight = 5000;
  GlobalUnlock(dib);
  EXPECT_TRUE(qvportmon::PageMetafile(dib).empty());
  GlobalFree(dib);
}

}  // namespace
