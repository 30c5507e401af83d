// What the page view draws: the frame around each page, the metafiles and overlay of a page
// record, the view's overlay over every page or the first only, blended by its alpha or ANDed,
// and drawing in a page's own pixels. Through the handle functions, into a bitmap of our own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <win/windows.h>
#include <winlayer/state_root_test.h>

#include "page_view.h"

namespace {

using namespace jobstarter;
using Bytes = std::vector<BYTE>;

constexpr int kClientWidth = 200;
constexpr int kClientHeight = 300;
// Pages of 96 x 96 pixels at the default 96 dpi: 96 x 96 at 100 %. In one column of a 200-wide
// view they lie at x 52..148, the first from y 10, the second from y 126.
constexpr int kPagePixels = 96;
constexpr RECT kFirstPage{52, 10, 148, 106};
constexpr RECT kSecondPage{52, 126, 148, 222};

// A packed DIB whose pixels come from `colour(x, y)` (0x00RRGGBB, or 0xAARRGGBB at 32 bits),
// with row 0 at the top whichever way the rows are stored.
template <class F>
Bytes Dib(LONG width, LONG height, WORD bits, bool topDown, F colour) {
  BITMAPINFOHEADER h{};
  h.biSize = sizeof h;
  h.biWidth = width;
  h.biHeight = topDown ? -height : height;
  h.biPlanes = 1;
  h.biBitCount = bits;
  h.biCompression = BI_RGB;
  const std::size_t stride = (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
  Bytes out(sizeof h + stride * static_cast<std::size_t>(height));
  std::memcpy(out.data(), &h, sizeof h);
  for (LONG y = 0; y < height; ++y) {
    const LONG row = topDown ? y : height - 1 - y;
    for (LONG x = 0; x < width; ++x) {
      const DWORD c = colour(x, y);
      std::memcpy(&out[sizeof h + static_cast<std::size_t>(row) * stride + static_cast<std::size_t>(x) * (bits / 8)],
                  &c, bits / 8);
    }
  }
  return out;
}

Bytes Plain(LONG width, LONG height, DWORD colour) {
  return Dib(width, height, 24, false, [colour](LONG, LONG) { return colour; });
}

// One rectangle filled in a metafile whose frame is kPagePixels square in reference pixels.
HENHMETAFILE Metafile(RECT fill, COLORREF colour) {
  // The frame is in 0.01 mm of the reference device, the screen.
  HDC reference = CreateCompatibleDC(nullptr);
  const int dpiX = GetDeviceCaps(reference, LOGPIXELSX), dpiY = GetDeviceCaps(reference, LOGPIXELSY);
  DeleteDC(reference);
  EXPECT_GT(dpiX, 0);
  EXPECT_GT(dpiY, 0);
  const RECT frame{0, 0, kPagePixels * 2540 / dpiX, kPagePixels * 2540 / dpiY};
  HDC dc = CreateEnhMetaFileW(nullptr, nullptr, &frame, nullptr);
  EXPECT_NE(dc, nullptr);
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &fill, brush);
  DeleteObject(brush);
  return CloseEnhMetaFile(dc);
}

class PageViewDrawingTest : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), kClientWidth, -kClientHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    canvas_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0);
    ASSERT_NE(canvas_, nullptr);
    dc_ = CreateCompatibleDC(nullptr);
    old_ = SelectObject(dc_, canvas_);
    view_ = PageView_Create(nullptr, 0, kPagePixels, kPagePixels, 96, 96, 1, 0);
    ASSERT_NE(view_, nullptr);
    ASSERT_TRUE(PageView_SetClientSize(view_, kClientWidth, kClientHeight));
  }
  void TearDown() override {
    PageView_Destroy(view_);
    for (HGLOBAL b : blocks_) GlobalFree(b);
    for (HENHMETAFILE m : metafiles_) DeleteEnhMetaFile(m);
    SelectObject(dc_, old_);
    DeleteDC(dc_);
    DeleteObject(canvas_);
    StateRootTest::TearDown();
  }
  HGLOBAL Block(const Bytes& bytes) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
    GlobalUnlock(block);
    blocks_.push_back(block);
    return block;
  }
  HENHMETAFILE Keep(HENHMETAFILE metafile) {
    EXPECT_NE(metafile, nullptr);
    metafiles_.push_back(metafile);
    return metafile;
  }
  void AddPages(int n, DWORD first, DWORD others) {
    for (int i = 0; i < n; ++i)
      ASSERT_TRUE(PageView_AddPage(view_, Block(Plain(kPagePixels, kPagePixels, i ? others : first))));
  }
  // The view drawn anew (a changed view redraws its buffer), and a pixel of it.
  void Paint() { ASSERT_TRUE(PageView_Paint(view_, dc_)); }
  COLORREF At(int x, int y) const {
    const BYTE* p = bits_ + (static_cast<std::size_t>(y) * kClientWidth + static_cast<std::size_t>(x)) * 4;
    return RGB(p[2], p[1], p[0]);
  }
  static bool Near(COLORREF a, COLORREF b) {
    return std::abs(GetRValue(a) - GetRValue(b)) <= 2 && std::abs(GetGValue(a) - GetGValue(b)) <= 2 &&
           std::abs(GetBValue(a) - GetBValue(b)) <= 2;
  }

  HPAGEVIEW view_ = nullptr;
  HBITMAP canvas_ = nullptr;
  BYTE* bits_ = nullptr;
  HDC dc_ = nullptr;
  HGDIOBJ old_ = nullptr;
  std::vector<HGLOBAL> blocks_;
  std::vector<HENHMETAFILE> metafiles_;
};

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kGrey = RGB(0xE0, 0xE0, 0xE0);
constexpr COLORREF kRed = RGB(255, 0, 0);

TEST_F(PageViewDrawingTest, EachPageSitsInAOnePixelFrameOnTheBackground) {
  AddPages(2, 0x00FFFFFF, 0x00E0E0E0);
  Paint();
  struct Probe {
    int line;
    int x, y;
    COLORREF colour;
  } probes[] = {
      {__LINE__, kFirstPage.left, 50, kWhite},          {__LINE__, kFirstPage.right - 1, 50, kWhite},
      {__LINE__, kFirstPage.left - 1, 50, kViewFrame},  {__LINE__, kFirstPage.right, 50, kViewFrame},
      {__LINE__, 90, kFirstPage.top - 1, kViewFrame},   {__LINE__, 90, kFirstPage.bottom, kViewFrame},
      {__LINE__, kFirstPage.left - 2, 50, kViewBackground}, {__LINE__, kFirstPage.right + 1, 50, kViewBackground},
      {__LINE__, 90, kFirstPage.bottom + 1, kViewBackground}, {__LINE__, 90, kSecondPage.top - 2, kViewBackground},
      {__LINE__, 90, kSecondPage.top - 1, kViewFrame},  {__LINE__, 90, kSecondPage.top, kGrey},
      {__LINE__, 5, 5, kViewBackground},                {__LINE__, 190, 290, kViewBackground},
  };
  for (const Probe& p : probes) EXPECT_EQ(At(p.x, p.y), p.colour) << p.line;
}

TEST_F(PageViewDrawingTest, TheOverlayIsAndedOverEveryPageOrTheFirstOnlyAndScalesWithThePage) {
  AddPages(2, 0x00FFFFFF, 0x00E0E0E0);
  // A red picture of half a page: ANDed, it is red on white and dark red on grey.
  const HGLOBAL overlay = Block(Plain(kPagePixels / 2, kPagePixels / 2, 0x00FF0000));
  struct Case {
    int line;
    UINT mode;
    COLORREF second;
  } cases[] = {{__LINE__, 0, RGB(0xE0, 0, 0)}, {__LINE__, 1, kGrey}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_TRUE(PageView_SetOverlay(view_, overlay, c.mode));
    Paint();
    EXPECT_EQ(At(kFirstPage.left, kFirstPage.top), kRed);
    EXPECT_EQ(At(kFirstPage.left + 47, kFirstPage.top + 47), kRed);
    EXPECT_EQ(At(kFirstPage.left + 48, kFirstPage.top + 20), kWhite);
    EXPECT_EQ(At(kFirstPage.left + 20, kFirstPage.top + 48), kWhite);
    EXPECT_EQ(At(kSecondPage.left + 20, kSecondPage.top + 20), c.second);
    EXPECT_EQ(At(kSecondPage.left + 60, kSecondPage.top + 60), kGrey);
  }
  // At 200 % the page is 192 wide from x 10, and the overlay covers its first 96 pixels.
  ASSERT_TRUE(PageView_SetZoom(view_, 2.0));
  ASSERT_TRUE(PageView_ScrollTo(view_, 0, 0));
  Paint();
  EXPECT_EQ(At(10 + 95, 10 + 95), kRed);
  EXPECT_EQ(At(10 + 97, 10 + 20), kWhite);
  EXPECT_EQ(At(9, 10 + 20), kViewFrame);
}

TEST_F(PageViewDrawingTest, AnOverlayLargerThanThePageStopsAtItsEdge) {
  AddPages(1, 0x00FFFFFF, 0);
  ASSERT_TRUE(PageView_SetOverlay(view_, Block(Plain(150, 150, 0x00FF0000)), 0));
  Paint();
  EXPECT_EQ(At(kFirstPage.right - 1, kFirstPage.bottom - 1), kRed);
  EXPECT_EQ(At(kFirstPage.right, 50), kViewFrame);
  EXPECT_EQ(At(90, kFirstPage.bottom), kViewFrame);
  EXPECT_EQ(At(kFirstPage.right + 5, 50), kViewBackground);
}

// A 32-bit overlay is blended by its own, premultiplied, alpha: clear, opaque and half.
TEST_F(PageViewDrawingTest, AThirtyTwoBitOverlayIsBlendedByItsAlpha) {
  AddPages(1, 0x00FFFFFF, 0);
  for (bool topDown : {true, false}) {
    SCOPED_TRACE(topDown);
    const Bytes picture = Dib(kPagePixels, kPagePixels, 32, topDown, [](LONG x, LONG y) -> DWORD {
      if (y < 48) return x < 48 ? 0x00000000u : 0xFFFF0000u;
      return x < 48 ? 0x80800000u : 0xFF0000FFu;
    });
    ASSERT_TRUE(PageView_SetOverlay(view_, Block(picture), 0));
    Paint();
    EXPECT_EQ(At(kFirstPage.left + 10, kFirstPage.top + 10), kWhite);
    EXPECT_EQ(At(kFirstPage.left + 70, kFirstPage.top + 10), kRed);
    EXPECT_TRUE(Near(At(kFirstPage.left + 10, kFirstPage.top + 70), RGB(255, 127, 127)))
        << std::hex << At(kFirstPage.left + 10, kFirstPage.top + 70);
    EXPECT_EQ(At(kFirstPage.left + 70, kFirstPage.top + 70), RGB(0, 0, 255));
  }
}

// A page record: the bitmap, then metafiles A, B and C, then the page's own overlay, each over
// what came before.
TEST_F(PageViewDrawingTest, ARecordsMetafilesAndOverlayAreDrawnInTheirOrder) {
  ViewPage record;
  record.bitmap = Block(Plain(kPagePixels, kPagePixels, 0x00FFFFFF));
  record.metafileA = Keep(Metafile({0, 0, kPagePixels, kPagePixels}, RGB(0, 0, 255)));
  record.metafileB = Keep(Metafile({0, 0, kPagePixels / 2, kPagePixels}, RGB(0, 255, 0)));
  record.metafileC = Keep(Metafile({0, 0, kPagePixels / 2, kPagePixels / 2}, kRed));
  // White ANDs to what is under it; the black corner shows black.
  record.overlay = Block(Dib(kPagePixels, kPagePixels, 24, false,
                             [](LONG x, LONG y) -> DWORD { return x < 24 && y < 24 ? 0 : 0x00FFFFFF; }));
  ASSERT_TRUE(PageView_SetPageCount(view_, 1));
  ASSERT_TRUE(PageView_SetPageRecords(view_, 0, 1, &record));
  Paint();
  const auto at = [&](int x, int y) { return At(kFirstPage.left + x, kFirstPage.top + y); };
  EXPECT_EQ(at(10, 10), RGB(0, 0, 0));
  EXPECT_EQ(at(36, 36), kRed);
  EXPECT_EQ(at(24, 72), RGB(0, 255, 0));
  EXPECT_EQ(at(72, 24), RGB(0, 0, 255));
  EXPECT_EQ(at(72, 72), RGB(0, 0, 255));
  EXPECT_EQ(At(kFirstPage.left - 1, 50), kViewFrame);

  // Without a bitmap the metafiles still show, on the page's default size.
  ViewPage drawnOnly;
  drawnOnly.metafileA = record.metafileC;
  ASSERT_TRUE(PageView_SetPageRecords(view_, 0, 1, &drawnOnly));
  Paint();
  EXPECT_EQ(at(10, 10), kRed);
  EXPECT_EQ(at(72, 72), kViewBackground);
}

// Drawing between the begin and the end lands in the page's pixels; outside it, nothing.
TEST_F(PageViewDrawingTest, PageDrawingUsesThePagesPixelsAndStaysInsideIt) {
  const HGLOBAL page = Block(Plain(288, 288, 0x00FFFFFF));
  ASSERT_TRUE(PageView_SetPageCount(view_, 1));
  ASSERT_TRUE(PageView_SetPageBitmaps(view_, 0, 1, &page));
  // 288 pixels at 96 dpi: 288 at 100 %, shown at 50 % as 144 from x 28.
  ASSERT_TRUE(PageView_SetZoom(view_, 0.5));
  ASSERT_TRUE(PageView_ScrollTo(view_, 0, 0));
  const RECT visible{28, 10, 172, 154};
  Paint();
  ASSERT_EQ(At(visible.left, visible.top), kWhite);
  ASSERT_EQ(At(visible.left - 1, visible.top), kViewFrame);

  const int saved = PageView_BeginPageDrawing(view_, dc_, 0);
  ASSERT_NE(saved, 0);
  HBRUSH red = CreateSolidBrush(kRed);
  const RECT quarter{0, 0, 144, 144};
  FillRect(dc_, &quarter, red);
  const RECT beyond{-100, 200, 500, 500};  // past the page's bottom and sides
  FillRect(dc_, &beyond, red);
  ASSERT_TRUE(PageView_EndPageDrawing(view_, dc_, saved));
  EXPECT_EQ(At(visible.left, visible.top), kRed);
  EXPECT_EQ(At(visible.left + 71, visible.top + 71), kRed);
  EXPECT_EQ(At(visible.left + 73, visible.top + 20), kWhite);
  EXPECT_EQ(At(visible.left + 20, visible.top + 73), kWhite);
  EXPECT_EQ(At(visible.left + 20, visible.top + 120), kRed);
  EXPECT_EQ(At(visible.right - 1, visible.top + 120), kRed);
  EXPECT_EQ(At(visible.left - 1, visible.top + 120), kViewFrame) << "clipped to the page";
  EXPECT_EQ(At(visible.right, visible.top + 120), kViewFrame) << "clipped to the page";
  EXPECT_EQ(At(100, visible.bottom + 2), kViewBackground) << "clipped to the page";
  // After the end the DC draws as before.
  const RECT corner{0, 0, 2, 2};
  FillRect(dc_, &corner, red);
  DeleteObject(red);
  EXPECT_EQ(At(1, 1), kRed);
  EXPECT_EQ(At(3, 3), kViewBackground);

  EXPECT_EQ(PageView_BeginPageDrawing(view_, dc_, 1), 0);
  EXPECT_EQ(PageView_BeginPageDrawing(view_, nullptr, 0), 0);
  EXPECT_FALSE(PageView_EndPageDrawing(view_, dc_, 0));
}

TEST(PageViewHandleTest, ANullHandleAnswersWithoutAView) {
  int first = 7, last = 7, x = 1, y = 1;
  const HGLOBAL none = nullptr;
  EXPECT_EQ(PageView_HitTest(nullptr, 0, 0), -1);
  EXPECT_EQ(PageView_GetZoom(nullptr), 1.0);
  EXPECT_EQ(PageView_GetPageCount(nullptr), 0);
  EXPECT_EQ(PageView_GetVisibleRange(nullptr, &first, &last), 0);
  EXPECT_EQ(first, 7);
  EXPECT_FALSE(PageView_SetPageBitmaps(nullptr, 0, 1, &none));
  EXPECT_FALSE(PageView_AddPage(nullptr, nullptr));
  EXPECT_FALSE(PageView_SetZoom(nullptr, 2.0));
  EXPECT_FALSE(PageView_ViewPointToPagePixel(nullptr, 0, &x, &y));
  EXPECT_FALSE(PageView_Paint(nullptr, nullptr));
  EXPECT_EQ(PageView_BeginPageDrawing(nullptr, nullptr, 0), 0);
  EXPECT_FALSE(PageView_Destroy(nullptr));
}

}  // namespace
