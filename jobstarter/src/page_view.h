// The page view of the preview: a scrolling, zooming view of a document's pages, each a packed
// device-independent bitmap in global memory, laid out in rows or fixed columns and drawn
// through a back buffer, with an overlay picture over every page or the first only.
#pragma once

#include <vector>

#include <win/windows.h>

namespace jobstarter {

// The preview's zoom table: 37 steps, 10 % to 500 %, step 18 is 100 %.
inline constexpr int kZoomSteps = 37;
inline constexpr int kZoomDefaultStep = 18;
double ZoomForStep(int step);

inline constexpr int kScreenDpi = 96;
inline constexpr int kPageGap = 20;
inline constexpr int kScrollLine = 10;
inline constexpr COLORREF kViewBackground = RGB(230, 230, 230);
inline constexpr COLORREF kViewFrame = RGB(198, 198, 198);

// The size at 100 % (pixels at 96 dpi) of a bitmap of `pixels`, from its header's pixels per
// metre when it gives both, else from the default resolution. Zero sides give zero.
SIZE SizeAtZoom1(LONG width, LONG height, LONG pelsPerMeterX, LONG pelsPerMeterY, int defaultDpiX,
                 int defaultDpiY);

// Where the pages lie at a zoom, in content coordinates.
struct PageLayout {
  std::vector<RECT> rects;
  int contentWidth = 0;
  int contentHeight = 0;
};
// `sizes`: each page's size at 100 % (a zero side takes `defaultSize`). Pages per row 0 or less
// flow in rows as wide as the client; 1 or more are fixed columns.
PageLayout LayOutPages(const std::vector<SIZE>& sizes, SIZE defaultSize, double zoom, int pagesPerRow, int gap,
                       SIZE client);

// A scroll position kept within the content: 0 to content - client (0 when the content fits).
int ClampScroll(int pos, int content, int client);
// The position a scroll-bar code asks for (before clamping): line, page, thumb, ends.
int ScrollPositionFor(UINT code, int pos, int trackPos, int client, int minimum, int maximum);
// The first and last page that meet the band scrollY..scrollY + clientHeight; last - first + 1.
int VisibleRange(const std::vector<RECT>& rects, int scrollY, int clientHeight, int* first, int* last);
// The first page whose rectangle holds the content point (edges included), or -1.
int HitTest(const std::vector<RECT>& rects, int x, int y);
// v mapped from the range from0..from1 onto to0..to1, rounded; false for an empty source range.
bool MapLinear(double v, int from0, int from1, int to0, int to1, int* out);

// One page: its bitmap, the metafiles played over it (A, then B, then C), its own overlay
// picture, and its sizes. The view owns none of them.
struct ViewPage {
  HGLOBAL bitmap = nullptr;
  HENHMETAFILE metafileB = nullptr;
  HENHMETAFILE metafileA = nullptr;
  HENHMETAFILE metafileC = nullptr;
  HGLOBAL overlay = nullptr;
  int width = 0, height = 0;    // at 100 %
  int pixelsX = 0, pixelsY = 0;  // of the bitmap
};

class PageLayoutView {
 public:
  // The preview's view: 2550 x 3300 pixels at 300 dpi by default, one page per row.
  void Create(HWND window, int pageCount, int defaultPixelsX, int defaultPixelsY, int defaultDpiX, int defaultDpiY,
              int pagesPerRow, UINT userValue);
  void Destroy();

  // Sets the bitmaps of pages first..first+count-1 (the list grows as needed).
  BOOL SetPageBitmaps(int first, int count, const HGLOBAL* bitmaps);
  // Sets whole page records, metafiles and page overlays included. A record with a bitmap but
  // without sizes takes them from the bitmap.
  BOOL SetPageRecords(int first, int count, const ViewPage* records);
  void AddPage(HGLOBAL bitmap);
  void SetPageCount(int n);
  void SetOverlay(HGLOBAL bitmap, UINT mode);
  HGLOBAL Overlay() const { return overlay_; }
  // Anchored: the spot of the page under the view's top-left corner stays there.
  void SetZoom(double zoom);
  double Zoom() const { return zoom_; }
  BOOL GoToPage(int index);
  void ScrollBy(int dx, int dy);
  void ScrollTo(int x, int y);
  int VisibleRange(int* first, int* last) const;
  int HitTest(int x, int y) const;  // view coordinates
  BOOL ViewPointToPagePixel(int index, int* x, int* y) const;
  BOOL PagePixelToViewPoint(int index, int* x, int* y) const;
  // WM_HSCROLL (SB_HORZ) and WM_VSCROLL (SB_VERT).
  void OnScroll(int bar, UINT code);
  void Paint(HDC target);
  void Layout();
  // Until the matching end, drawing on `dc` in page `index`'s pixel coordinates lands in its
  // visible rectangle, clipped to the page. The saved state for the end, or 0 when it failed.
  int BeginPageDrawing(HDC dc, int index) const;
  BOOL EndPageDrawing(HDC dc, int saved) const;

  int PageCount() const { return pageCount_; }
  const std::vector<RECT>& PageRects() const { return rects_; }
  POINT ScrollPosition() const { return {scrollX_, scrollY_}; }
  SIZE ContentSize() const { return {contentWidth_, contentHeight_}; }
  const ViewPage* Page(int index) const;
  // Without a window, the client size that layout uses (tests, measuring).
  void SetClientSize(int width, int height) { client_ = {0, 0, width, height}; }
  // Drawing since the last paint: pages drawn into the back buffer and whether it was redrawn.
  int PagesDrawn() const { return pagesDrawn_; }

 private:
  SIZE PageSize(int index) const;  // at the current zoom
  SIZE PixelSize(int index) const;
  // The page's pixel size and size at 100 % from its bitmap; false (sizes untouched) when the
  // bitmap cannot be read.
  bool TakeSizesOf(ViewPage& page) const;
  void UpdateScrollBars();
  bool RedrawBuffer(HDC target);
  void ReleaseBuffer();
  bool DrawPage(HDC dc, int index, const RECT& r);

  HWND window_ = nullptr;
  int dpiX_ = kScreenDpi, dpiY_ = kScreenDpi;
  UINT userValue_ = 0;
  COLORREF background_ = kViewBackground;
  COLORREF frame_ = kViewFrame;
  int gap_ = kPageGap;
  RECT client_{};
  int contentWidth_ = 0, contentHeight_ = 0;
  int scrollX_ = 0, scrollY_ = 0;
  int drawnX_ = -1, drawnY_ = 0;
  RECT drawnClient_{};
  int defaultWidth_ = 0, defaultHeight_ = 0;
  int defaultPixelsX_ = 0, defaultPixelsY_ = 0;
  int defaultDpiX_ = 0, defaultDpiY_ = 0;
  int pageCount_ = 0;
  int pagesPerRow_ = 1;
  double zoom_ = 1.0;
  std::vector<RECT> rects_;
  std::vector<ViewPage> pages_;
  SCROLLINFO barCache_[2]{};
  bool bufferValid_ = false;
  SIZE bufferSize_{};
  HDC bufferTarget_ = nullptr;
  HDC bufferDc_ = nullptr;
  HBITMAP buffer_ = nullptr;
  HGDIOBJ bufferOld_ = nullptr;
  HGLOBAL overlay_ = nullptr;
  int overlayWidth_ = 0, overlayHeight_ = 0;
  int overlayPixelsX_ = 0, overlayPixelsY_ = 0;
  UINT overlayMode_ = 0;
  int pagesDrawn_ = 0;
};

// The bits of a packed bitmap: after its header and colour table. Null when the block is not one.
const BYTE* PackedDibBits(const BITMAPINFOHEADER* header, SIZE_T blockSize);

// The view behind an opaque handle, for callers that hold no C++ object. Each function takes a
// null handle (0, -1 for the hit test, 1.0 for the zoom) and lets no exception out.
struct PageViewHandle;
using HPAGEVIEW = PageViewHandle*;
HPAGEVIEW PageView_Create(HWND window, int pageCount, int defaultPixelsX, int defaultPixelsY, int defaultDpiX,
                          int defaultDpiY, int pagesPerRow, UINT userValue);
BOOL PageView_Destroy(HPAGEVIEW view);
BOOL PageView_SetPageBitmaps(HPAGEVIEW view, int first, int count, const HGLOBAL* bitmaps);
BOOL PageView_SetPageRecords(HPAGEVIEW view, int first, int count, const ViewPage* records);
BOOL PageView_AddPage(HPAGEVIEW view, HGLOBAL bitmap);
BOOL PageView_SetPageCount(HPAGEVIEW view, int n);
int PageView_GetPageCount(HPAGEVIEW view);
BOOL PageView_SetOverlay(HPAGEVIEW view, HGLOBAL bitmap, UINT mode);
BOOL PageView_SetZoom(HPAGEVIEW view, double zoom);
double PageView_GetZoom(HPAGEVIEW view);
BOOL PageView_GoToPage(HPAGEVIEW view, int index);
BOOL PageView_ScrollBy(HPAGEVIEW view, int dx, int dy);
BOOL PageView_ScrollTo(HPAGEVIEW view, int x, int y);
int PageView_GetVisibleRange(HPAGEVIEW view, int* first, int* last);
int PageView_HitTest(HPAGEVIEW view, int x, int y);
BOOL PageView_ViewPointToPagePixel(HPAGEVIEW view, int index, int* x, int* y);
BOOL PageView_PagePixelToViewPoint(HPAGEVIEW view, int index, int* x, int* y);
BOOL PageView_Paint(HPAGEVIEW view, HDC target);
int PageView_BeginPageDrawing(HPAGEVIEW view, HDC dc, int index);
BOOL PageView_EndPageDrawing(HPAGEVIEW view, HDC dc, int saved);
// Without a window, the client size that layout uses.
BOOL PageView_SetClientSize(HPAGEVIEW view, int width, int height);

}  // namespace jobstarter
