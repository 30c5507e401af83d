/*
 * Lays out, scrolls, zooms and paints a set of page pictures in a window, and offers the view
 * through an opaque handle. Free functions do the arithmetic: sizes at zoom 1, page rectangles in
 * content coordinates, scroll clamping, the visible range, hit tests and linear mapping.
 * PageLayoutView keeps the page records, their rectangles, the scroll position and an off-screen
 * buffer. Any change to sizes, count, zoom or client runs Layout, which refreshes rectangles and
 * scroll bars and marks the buffer stale; Paint redraws the buffer only when it is stale, then
 * copies it out. Each PageView_ function runs one view method and turns a null handle or an
 * exception into a fixed result.
 */
#include "page_view.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "pipe_reader.h"

namespace jobstarter {
namespace {

// Ascending zoom factors with 1.0 at step 18: 0.05 apart below 1, coarser above 2.
constexpr double kZoomTable[kZoomSteps] = {
    0.10, 0.15, 0.20, 0.25, 0.30, 0.35, 0.40, 0.45, 0.50, 0.55, 0.60, 0.65, 0.70, 0.75, 0.80, 0.85, 0.90, 0.95, 1.0,
    1.1,  1.2,  1.3,  1.4,  1.5,  1.6,  1.7,  1.8,  1.9,  2.0,  2.2,  2.4,  2.6,  2.8,  3.0,  3.5,  4.0,  5.0};

// Nearest integer, halves away from zero.
int Round(double v) { return static_cast<int>(std::lround(v)); }

// A locked packed bitmap: its header and bits, unlocked when done.
class LockedDib {
 public:
  // The block stays locked from construction to destruction. header() is null unless the block is
  // a packed bitmap whose bits could be found, and width() and height() read the header, so
  // callers check header() first.
  explicit LockedDib(HGLOBAL block) : block_(block) {
    if (!block_) return;
    const SIZE_T size = GlobalSize(block_);
    auto* data = static_cast<const BYTE*>(GlobalLock(block_));
    if (!data) return;
    locked_ = true;
    // A block that locks but is no packed bitmap stays locked until the destructor, and reports no
    // header.
    if (!IsPackedDib({data, size})) return;
    header_ = reinterpret_cast<const BITMAPINFOHEADER*>(data);
    bits_ = PackedDibBits(header_, size);
  }
  ~LockedDib() {
    if (locked_) GlobalUnlock(block_);
  }
  LockedDib(const LockedDib&) = delete;
  LockedDib& operator=(const LockedDib&) = delete;
  const BITMAPINFOHEADER* header() const { return bits_ ? header_ : nullptr; }
  const BITMAPINFO* info() const { return reinterpret_cast<const BITMAPINFO*>(header_); }
  const BYTE* bits() const { return bits_; }
  LONG width() const { return header_->biWidth; }
  // Top-down bitmaps store a negative height.
  LONG height() const { return header_->biHeight < 0 ? -header_->biHeight : header_->biHeight; }

 private:
  HGLOBAL block_;
  bool locked_ = false;
  const BITMAPINFOHEADER* header_ = nullptr;
  const BYTE* bits_ = nullptr;
};

// The fields SetScrollInfo takes, apart from cbSize, decide whether a bar changed.
bool SameBar(const SCROLLINFO& a, const SCROLLINFO& b) {
  return a.fMask == b.fMask && a.nMin == b.nMin && a.nMax == b.nMax && a.nPage == b.nPage && a.nPos == b.nPos &&
         a.nTrackPos == b.nTrackPos;
}

}  // namespace

// Steps outside the table take its first or last factor.
double ZoomForStep(int step) { return kZoomTable[std::clamp(step, 0, kZoomSteps - 1)]; }

// Screen pixels of a picture at zoom 1. With a resolution, pixels over pixels per metre give
// metres, over 0.0254 give inches, and times kScreenDpi give screen pixels: 2480 pixels at 11811
// per metre are 8.27 inches. Without one, the default dpi scales instead, e.g. kScreenDpi * 2480 /
// 300, computed in 64 bits so the product cannot overflow.
SIZE SizeAtZoom1(LONG width, LONG height, LONG pelsPerMeterX, LONG pelsPerMeterY, int defaultDpiX, int defaultDpiY) {
  if (width <= 0 || height <= 0) return {0, 0};
  if (pelsPerMeterX > 0 && pelsPerMeterY > 0)
    return {Round(width / static_cast<double>(pelsPerMeterX) / 0.0254 * kScreenDpi),
            Round(height / static_cast<double>(pelsPerMeterY) / 0.0254 * kScreenDpi)};
  // A resolution of nothing would divide by zero: the screen's stands in.
  const int dx = defaultDpiX > 0 ? defaultDpiX : kScreenDpi;
  const int dy = defaultDpiY > 0 ? defaultDpiY : kScreenDpi;
  return {static_cast<LONG>(static_cast<long long>(kScreenDpi) * width / dx),
          static_cast<LONG>(static_cast<long long>(kScreenDpi) * height / dy)};
}

// Page rectangles in content coordinates; pages without a size use defaultSize. pagesPerRow <= 0
// flows pages into rows as wide as the client, while a positive count fixes the columns. In both
// modes the content is never smaller than the client.
PageLayout LayOutPages(const std::vector<SIZE>& sizes, SIZE defaultSize, double zoom, int pagesPerRow, int gap,
                       SIZE client) {
  PageLayout out;
  const int n = static_cast<int>(sizes.size());
  out.rects.resize(sizes.size());
  const int half = gap / 2;
  auto zoom1 = [&](int i) {
    const SIZE s = sizes[static_cast<std::size_t>(i)];
    return s.cx > 0 && s.cy > 0 ? s : defaultSize;
  };
  auto zoomed = [&](int i) {
    const SIZE s = zoom1(i);
    return SIZE{Round(s.cx * zoom), Round(s.cy * zoom)};
  };
  if (pagesPerRow <= 0) {
    int x = 0, rowHeight = 0, total = 0, widest = 0, rowStart = 0;
    // Centres the finished row in the client and adds its height; a row wider than the client
    // stays at the left.
    auto closeRow = [&](int end) {
      const int shift = (client.cx - x) / 2;
      if (shift > 0)
        for (int j = rowStart; j < end; ++j) OffsetRect(&out.rects[static_cast<std::size_t>(j)], shift, 0);
      total += rowHeight;
      widest = std::max(widest, x);
      x = 0;
      rowHeight = 0;
      rowStart = end;
    };
    for (int i = 0; i < n; ++i) {
      const SIZE s = zoomed(i);
      // A page that would cross the right edge starts a new row, but a row always takes its first
      // page, even one wider than the client.
      if (i > rowStart && gap + s.cx + x > client.cx) closeRow(i);
      // Each page owns its size plus one gap, half of it on every side.
      out.rects[static_cast<std::size_t>(i)] = {x + half, total + half, x + half + s.cx, total + half + s.cy};
      x += s.cx + gap;
      rowHeight = std::max<int>(rowHeight, s.cy + gap);
    }
    // The last row is closed here; with no pages the content is just the client.
    if (n > 0) closeRow(n);
    out.contentWidth = std::max<int>(widest, client.cx);
    out.contentHeight = std::max<int>(total, client.cy);
    return out;
  }
  const int c = pagesPerRow;
  // One row more than the full rows need; an empty trailing row places nothing.
  const int rows = n / c + 1;
  int widest = 0;
  long long heights = 0;
  for (int r = 0; r < rows; ++r) {
    int tallest = 0;
    for (int i = r * c; i < std::min(n, r * c + c); ++i) {
      widest = std::max<int>(widest, zoom1(i).cx);
      tallest = std::max<int>(tallest, zoom1(i).cy);
    }
    heights += tallest;
  }
  const int usedRows = (n + c - 1) / c;
  // Heights are summed at zoom 1 and scaled once, plus one gap for each row in use.
  out.contentHeight = std::max<int>(gap * usedRows + Round(static_cast<double>(heights) * zoom), client.cy);
  // Every column is as wide as the widest page, and there are never more columns than pages.
  out.contentWidth = std::max<int>((gap + Round(widest * zoom)) * std::min(c, n), client.cx);
  int y = half;
  for (int r = 0; r < rows; ++r) {
    const int first = r * c, end = std::min(n, r * c + c);
    int rowWidth = 0, rowHeight = 0;
    for (int i = first; i < end; ++i) {
      const SIZE s = zoomed(i);
      rowWidth += s.cx + gap;
      rowHeight = std::max<int>(rowHeight, s.cy);
    }
    int x = 0;
    // An empty row places nothing. For two columns, the first page ends half a gap left of the
    // centre line, so the second starts half a gap right of it; a lone last page stays on the
    // left.
    if (first < end) {
      // Two columns face each other across the centre line.
      if (c == 2 && n > 1)
        x = out.contentWidth / 2 - half - zoomed(first).cx;
      else
        x = (gap + out.contentWidth - rowWidth) / 2;
    }
    for (int i = first; i < end; ++i) {
      const SIZE s = zoomed(i);
      out.rects[static_cast<std::size_t>(i)] = {x, y, x + s.cx, y + s.cy};
      x += s.cx + gap;
    }
    // Rows step down by their tallest zoomed page plus a gap.
    y += gap + rowHeight;
  }
  return out;
}

// The range is 0 to content minus client; content no larger than the client pins the position at
// 0.
int ClampScroll(int pos, int content, int client) { return std::clamp(pos, 0, std::max(0, content - client)); }

// The position a scroll bar code asks for, left unclamped for the caller; a page step moves half
// the client.
int ScrollPositionFor(UINT code, int pos, int trackPos, int client, int minimum, int maximum) {
  switch (code) {
    case SB_LINEUP: return pos - kScrollLine;
    case SB_LINEDOWN: return pos + kScrollLine;
    case SB_PAGEUP: return pos - client / 2;
    case SB_PAGEDOWN: return pos + client / 2;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: return trackPos;
    case SB_TOP: return minimum;
    case SB_BOTTOM: return maximum;
    default: return pos;
  }
}

// Rectangles are taken to run top to bottom. first is the first page whose bottom reaches scrollY;
// last is the page before the first one starting below the window, and never comes before first.
// The count is last - first + 1.
int VisibleRange(const std::vector<RECT>& rects, int scrollY, int clientHeight, int* first, int* last) {
  const int n = static_cast<int>(rects.size());
  int f = 0;
  for (int i = 0; i < n; ++i)
    if (rects[static_cast<std::size_t>(i)].bottom >= scrollY) {
      f = i;
      break;
    }
  int l = n > 0 ? n - 1 : 0;
  for (int i = f; i < n; ++i)
    if (rects[static_cast<std::size_t>(i)].top > scrollY + clientHeight) {
      l = std::max(f, i - 1);
      break;
    }
  if (first) *first = f;
  if (last) *last = l;
  return l - f + 1;
}

// Edges count as inside, and the first match wins; -1 means no page holds the point.
int HitTest(const std::vector<RECT>& rects, int x, int y) {
  for (std::size_t i = 0; i < rects.size(); ++i) {
    const RECT& r = rects[i];
    if (x >= r.left && x <= r.right && y >= r.top && y <= r.bottom) return static_cast<int>(i);
  }
  return -1;
}

// False when the source range is empty; values outside the range extrapolate. Example: 150 mapped
// from 100..300 onto 0..1000 gives 250.
bool MapLinear(double v, int from0, int from1, int to0, int to1, int* out) {
  if (from1 == from0) return false;
  *out = Round((v - from0) / (from1 - from0) * (to1 - to0) + to0);
  return true;
}

// The bits follow the header, after three 4-byte masks for BI_BITFIELDS with a plain info header,
// then a colour table of 4 bytes per entry. Up to 8 bits per pixel, an unset biClrUsed means
// 2^bitcount entries, so an 8-bit picture's bits start 40 + 1024 bytes in.
const BYTE* PackedDibBits(const BITMAPINFOHEADER* h, SIZE_T blockSize) {
  if (!h || !IsPackedDib({reinterpret_cast<const BYTE*>(h), blockSize})) return nullptr;
  std::uint64_t table = 0;
  if (h->biCompression == BI_BITFIELDS && h->biSize == sizeof(BITMAPINFOHEADER)) table = 12;
  if (h->biBitCount <= 8)
    table += 4ull * (h->biClrUsed ? h->biClrUsed : (1u << h->biBitCount));
  else
    table += 4ull * h->biClrUsed;
  return reinterpret_cast<const BYTE*>(h) + h->biSize + table;
}

// ---- the view ----

void PageLayoutView::Create(HWND window, int pageCount, int defaultPixelsX, int defaultPixelsY, int defaultDpiX,
                            int defaultDpiY, int pagesPerRow, UINT userValue) {
  // Destroy drops any earlier buffer, so Create can run again on the same view.
  Destroy();
  window_ = window;
  userValue_ = userValue;
  dpiX_ = dpiY_ = kScreenDpi;
  background_ = kViewBackground;
  frame_ = kViewFrame;
  gap_ = kPageGap;
  scrollX_ = scrollY_ = 0;
  // -1 is never a scroll position, so the first Paint always lays out.
  drawnX_ = -1;
  drawnY_ = 0;
  defaultPixelsX_ = defaultPixelsX;
  defaultPixelsY_ = defaultPixelsY;
  defaultDpiX_ = defaultDpiX;
  defaultDpiY_ = defaultDpiY;
  // The on-screen default page size, used for pages with no size of their own.
  const SIZE d = SizeAtZoom1(defaultPixelsX, defaultPixelsY, 0, 0, defaultDpiX, defaultDpiY);
  defaultWidth_ = d.cx;
  defaultHeight_ = d.cy;
  pageCount_ = std::max(0, pageCount);
  pagesPerRow_ = pagesPerRow;
  zoom_ = 1.0;
  rects_.clear();
  pages_.clear();
  // A zeroed cache matches no real bar, so the first UpdateScrollBars sets both bars.
  std::memset(barCache_, 0, sizeof barCache_);
  Layout();
}

// The page records stay in place; only the buffer and the window link go.
void PageLayoutView::Destroy() {
  ReleaseBuffer();
  window_ = nullptr;
}

// Null for pages that are counted but have not yet been given a record.
const ViewPage* PageLayoutView::Page(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= pages_.size()) return nullptr;
  return &pages_[static_cast<std::size_t>(index)];
}

// Reads the pixel and zoom-1 sizes from the page's bitmap; returns false, leaving the page
// unchanged, when the bitmap cannot be read.
bool PageLayoutView::TakeSizesOf(ViewPage& page) const {
  LockedDib dib(page.bitmap);
  if (!dib.header()) return false;
  page.pixelsX = dib.width();
  page.pixelsY = dib.height();
  const SIZE s = SizeAtZoom1(dib.width(), dib.height(), dib.header()->biXPelsPerMeter, dib.header()->biYPelsPerMeter,
                             defaultDpiX_, defaultDpiY_);
  page.width = s.cx;
  page.height = s.cy;
  return true;
}

// Grows the records to cover the range but leaves pageCount_ alone, so pages past the count are
// held without being laid out. A handle equal to the one already held is skipped, and layout runs
// only when some handle changed.
BOOL PageLayoutView::SetPageBitmaps(int first, int count, const HGLOBAL* bitmaps) {
  if (first < 0 || count <= 0 || !bitmaps) return FALSE;
  const std::size_t end = static_cast<std::size_t>(first) + static_cast<std::size_t>(count);
  if (pages_.size() < end) pages_.resize(end);
  bool changed = false;
  for (int k = 0; k < count; ++k) {
    ViewPage& page = pages_[static_cast<std::size_t>(first + k)];
    if (page.bitmap == bitmaps[k]) continue;
    page.bitmap = bitmaps[k];
    changed = true;
    // A bitmap that cannot be read keeps the sizes the page had.
    TakeSizesOf(page);
  }
  if (changed) Layout();
  return TRUE;
}

// Records are copied in, and any sizes they lack come from their bitmaps. Layout and a repaint
// follow every call.
BOOL PageLayoutView::SetPageRecords(int first, int count, const ViewPage* records) {
  if (first < 0 || count <= 0 || !records) return FALSE;
  const std::size_t end = static_cast<std::size_t>(first) + static_cast<std::size_t>(count);
  if (pages_.size() < end) pages_.resize(end);
  for (int k = 0; k < count; ++k) {
    ViewPage page = records[k];
    if (page.width <= 0 || page.height <= 0 || page.pixelsX <= 0 || page.pixelsY <= 0) TakeSizesOf(page);
    pages_[static_cast<std::size_t>(first + k)] = page;
  }
  Layout();
  if (window_) InvalidateRect(window_, nullptr, FALSE);
  return TRUE;
}

// The count rises and layout runs first, so the new page has a rectangle at once. SetPageBitmaps
// lays out again only if the bitmap differs from the slot's.
void PageLayoutView::AddPage(HGLOBAL bitmap) {
  ++pageCount_;
  Layout();
  bufferValid_ = false;
  if (window_) InvalidateRect(window_, nullptr, FALSE);
  SetPageBitmaps(pageCount_ - 1, 1, &bitmap);
}

// Negative counts become 0.
void PageLayoutView::SetPageCount(int n) {
  pageCount_ = std::max(0, n);
  Layout();
  bufferValid_ = false;
  if (window_) InvalidateRect(window_, nullptr, FALSE);
}

// Mode 0 puts the overlay on every page; any other mode puts it only on page 0.
void PageLayoutView::SetOverlay(HGLOBAL bitmap, UINT mode) {
  overlay_ = bitmap;
  overlayMode_ = mode;
  // Sized as a page of that bitmap would be; nothing when it cannot be read.
  ViewPage sizes;
  sizes.bitmap = bitmap;
  TakeSizesOf(sizes);
  overlayPixelsX_ = sizes.pixelsX;
  overlayPixelsY_ = sizes.pixelsY;
  overlayWidth_ = sizes.width;
  overlayHeight_ = sizes.height;
  bufferValid_ = false;
  if (window_) InvalidateRect(window_, nullptr, FALSE);
}

// The bitmap's own size wins when the bitmap can be read, then the stored pixel size; an index
// with no record gets the default.
SIZE PageLayoutView::PixelSize(int index) const {
  const ViewPage* page = Page(index);
  if (!page) return {defaultPixelsX_, defaultPixelsY_};
  LockedDib dib(page->bitmap);
  if (dib.header()) return {dib.width(), dib.height()};
  return {page->pixelsX, page->pixelsY};
}

void PageLayoutView::Layout() {
  // Without a window the client stays as it was last set.
  if (window_) GetClientRect(window_, &client_);
  std::vector<SIZE> sizes(static_cast<std::size_t>(pageCount_), SIZE{0, 0});
  for (int i = 0; i < pageCount_; ++i)
    if (const ViewPage* p = Page(i)) sizes[static_cast<std::size_t>(i)] = {p->width, p->height};
  const SIZE client{client_.right - client_.left, client_.bottom - client_.top};
  PageLayout layout = LayOutPages(sizes, {defaultWidth_, defaultHeight_}, zoom_, pagesPerRow_, gap_, client);
  rects_ = std::move(layout.rects);
  contentWidth_ = layout.contentWidth;
  contentHeight_ = layout.contentHeight;
  UpdateScrollBars();
}

// nMax is the content size and nPage the client plus one, so the bar's highest position, nMax -
// nPage + 1, equals content - client, the same limit ClampScroll keeps. SIF_DISABLENOSCROLL leaves
// an unneeded bar shown but disabled.
void PageLayoutView::UpdateScrollBars() {
  const int cw = client_.right - client_.left, ch = client_.bottom - client_.top;
  scrollX_ = ClampScroll(scrollX_, contentWidth_, cw);
  scrollY_ = ClampScroll(scrollY_, contentHeight_, ch);
  const UINT mask = SIF_ALL | SIF_DISABLENOSCROLL;
  SCROLLINFO horz{sizeof(SCROLLINFO), mask, 0, contentWidth_, static_cast<UINT>(cw + 1), scrollX_, scrollX_};
  SCROLLINFO vert{sizeof(SCROLLINFO), mask, 0, contentHeight_, static_cast<UINT>(ch + 1), scrollY_, scrollY_};
  // The cache skips SetScrollInfo when neither bar changed. The vertical bar is set without a
  // redraw, and the horizontal one redraws.
  if (!SameBar(vert, barCache_[SB_VERT]) || !SameBar(horz, barCache_[SB_HORZ])) {
    barCache_[SB_VERT] = vert;
    barCache_[SB_HORZ] = horz;
    if (window_) {
      ShowScrollBar(window_, SB_BOTH, TRUE);
      SetScrollInfo(window_, SB_VERT, &vert, FALSE);
      SetScrollInfo(window_, SB_HORZ, &horz, TRUE);
    }
  }
  bufferValid_ = false;
}

void PageLayoutView::SetZoom(double zoom) {
  // Zero, negative and NaN zooms are ignored.
  if (!(zoom > 0)) return;
  // The page under the top-left corner, else the first one below or right of it.
  int anchor = HitTest(0, 0);
  if (anchor < 0) {
    for (std::size_t i = 0; i < rects_.size(); ++i) {
      const RECT& r = rects_[i];
      if (r.top >= scrollY_ || (r.bottom >= scrollY_ && r.left >= scrollX_)) {
        anchor = static_cast<int>(i);
        break;
      }
    }
  }
  int px = 0, py = 0;
  // For a page found by the search, the corner lies outside the page, and the mapping extrapolates
  // to pixels beyond its edges.
  const bool anchored = anchor >= 0 && ViewPointToPagePixel(anchor, &px, &py);
  zoom_ = zoom;
  Layout();
  // The page pixel that was under the client's corner is brought back there. Example: after
  // relayout that pixel sits at view point (30, -40), so ScrollBy(30, -40) returns it to the
  // corner.
  if (anchored && PagePixelToViewPoint(anchor, &px, &py)) ScrollBy(px, py);
  bufferValid_ = false;
  if (window_) InvalidateRect(window_, nullptr, FALSE);
}

// Puts the page's top-left corner, with half a gap of margin, at the client's corner as far as the
// clamp allows; FALSE for an index without a rectangle.
BOOL PageLayoutView::GoToPage(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= rects_.size()) return FALSE;
  const RECT& r = rects_[static_cast<std::size_t>(index)];
  ScrollTo(r.left - gap_ / 2, r.top - gap_ / 2);
  return TRUE;
}

void PageLayoutView::ScrollBy(int dx, int dy) { ScrollTo(scrollX_ + dx, scrollY_ + dy); }

void PageLayoutView::ScrollTo(int x, int y) {
  const int cw = client_.right - client_.left, ch = client_.bottom - client_.top;
  scrollX_ = ClampScroll(x, contentWidth_, cw);
  scrollY_ = ClampScroll(y, contentHeight_, ch);
  // The cache follows the position, so the next UpdateScrollBars sees no change from scrolling
  // alone.
  barCache_[SB_HORZ].nPos = barCache_[SB_HORZ].nTrackPos = scrollX_;
  barCache_[SB_VERT].nPos = barCache_[SB_VERT].nTrackPos = scrollY_;
  if (window_) {
    SCROLLINFO pos{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, scrollX_, 0};
    SetScrollInfo(window_, SB_HORZ, &pos, TRUE);
    pos.nPos = scrollY_;
    SetScrollInfo(window_, SB_VERT, &pos, TRUE);
    InvalidateRect(window_, nullptr, FALSE);
  }
  bufferValid_ = false;
}

int PageLayoutView::VisibleRange(int* first, int* last) const {
  return jobstarter::VisibleRange(rects_, scrollY_, client_.bottom - client_.top, first, last);
}

// Takes client coordinates; the scroll offset turns them into content coordinates.
int PageLayoutView::HitTest(int x, int y) const { return jobstarter::HitTest(rects_, x + scrollX_, y + scrollY_); }

// x and y go in as a client point and come out as a page pixel; on FALSE they are left as they
// were.
BOOL PageLayoutView::ViewPointToPagePixel(int index, int* x, int* y) const {
  if (!x || !y || index < 0 || index >= pageCount_ || static_cast<std::size_t>(index) >= rects_.size()) return FALSE;
  const RECT& r = rects_[static_cast<std::size_t>(index)];
  const SIZE pixels = PixelSize(index);
  int px = 0, py = 0;
  // An empty page or rectangle has no pixel to map to.
  if (pixels.cx <= 0 || pixels.cy <= 0 || !MapLinear(*x + scrollX_, r.left, r.right, 0, pixels.cx, &px) ||
      !MapLinear(*y + scrollY_, r.top, r.bottom, 0, pixels.cy, &py))
    return FALSE;
  *x = px;
  *y = py;
  return TRUE;
}

// The inverse mapping: a page pixel goes in and a client point comes out; an empty page or
// rectangle gives FALSE.
BOOL PageLayoutView::PagePixelToViewPoint(int index, int* x, int* y) const {
  if (!x || !y || index < 0 || index >= pageCount_ || static_cast<std::size_t>(index) >= rects_.size()) return FALSE;
  const RECT& r = rects_[static_cast<std::size_t>(index)];
  const SIZE pixels = PixelSize(index);
  int vx = 0, vy = 0;
  if (!MapLinear(*x, 0, pixels.cx, r.left, r.right, &vx) || !MapLinear(*y, 0, pixels.cy, r.top, r.bottom, &vy))
    return FALSE;
  *x = vx - scrollX_;
  *y = vy - scrollY_;
  return TRUE;
}

void PageLayoutView::OnScroll(int bar, UINT code) {
  const bool horizontal = bar == SB_HORZ;
  const int client = horizontal ? client_.right - client_.left : client_.bottom - client_.top;
  const int content = horizontal ? contentWidth_ : contentHeight_;
  // Thumb codes use the track position the bar reports; without a window the current position
  // stands in.
  int trackPos = horizontal ? scrollX_ : scrollY_;
  if (window_) {
    SCROLLINFO si{sizeof(SCROLLINFO), SIF_TRACKPOS, 0, 0, 0, 0, 0};
    if (GetScrollInfo(window_, bar, &si)) trackPos = si.nTrackPos;
  }
  const int pos = horizontal ? scrollX_ : scrollY_;
  // SB_BOTTOM asks for the full content size, and the clamp brings it down to content - client.
  const int wanted = ClampScroll(ScrollPositionFor(code, pos, trackPos, client, 0, content), content, client);
  (horizontal ? scrollX_ : scrollY_) = wanted;
  bufferValid_ = false;
  if (window_) InvalidateRect(window_, nullptr, FALSE);
}

// The original bitmap goes back into the DC before deletion, because a bitmap still selected into
// a DC cannot be deleted.
void PageLayoutView::ReleaseBuffer() {
  if (bufferDc_) {
    if (bufferOld_) SelectObject(bufferDc_, bufferOld_);
    DeleteDC(bufferDc_);
  }
  if (buffer_) DeleteObject(buffer_);
  bufferDc_ = nullptr;
  buffer_ = nullptr;
  bufferOld_ = nullptr;
  bufferTarget_ = nullptr;
  bufferSize_ = {};
  bufferValid_ = false;
}

namespace {

// A picture over a page: `shown` of it, from its top-left corner, stretched into `dest`. A
// 32-bit picture is blended by its own alpha; any other, or one whose blend fails, is ANDed
// with what is there.
void DrawOverPage(HDC dc, const LockedDib& picture, const RECT& dest, SIZE shown) {
  const int destW = dest.right - dest.left, destH = dest.bottom - dest.top;
  if (destW <= 0 || destH <= 0 || shown.cx <= 0 || shown.cy <= 0) return;
  bool drawn = false;
  // A 32-bit picture is copied into a DIB section for AlphaBlend, which with AC_SRC_ALPHA treats
  // the colours as premultiplied by alpha.
  if (picture.header()->biBitCount == 32) {
    BITMAPINFO info{};
    info.bmiHeader = *picture.header();
    // The header becomes a plain BI_RGB one with no colour count, whatever masks or table the
    // source had.
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biCompression = BI_RGB;
    info.bmiHeader.biClrUsed = 0;
    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (section && bits) {
      // 32-bit rows need no padding, so width * 4 * height bytes cover the whole image.
      std::memcpy(bits, picture.bits(),
                  static_cast<std::size_t>(picture.width()) * 4 * static_cast<std::size_t>(picture.height()));
      HDC source = CreateCompatibleDC(dc);
      HGDIOBJ old = SelectObject(source, section);
      BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
      drawn = AlphaBlend(dc, dest.left, dest.top, destW, destH, source, 0, 0, shown.cx, shown.cy, blend) != FALSE;
      SelectObject(source, old);
      DeleteDC(source);
    }
    if (section) DeleteObject(section);
  }
  if (!drawn) {
    // Bottom-up pictures count source rows from the bottom.
    const int srcY = picture.header()->biHeight > 0 ? picture.height() - shown.cy : 0;
    // Example: a bottom-up picture 1000 rows high that shows 300 rows reads source rows 700 to 999
    // from the bottom, which are the top 300 rows of the image.
    StretchDIBits(dc, dest.left, dest.top, destW, destH, 0, srcY, shown.cx, shown.cy, picture.bits(), picture.info(),
                  DIB_RGB_COLORS, SRCAND);
  }
}

}  // namespace

// Draws the bitmap, then metafiles A, B and C over it, then the page's own overlay, then the
// view's overlay. Returns false when the bitmap, a metafile or the page's own overlay fails, and
// true otherwise, including for a page with no record.
bool PageLayoutView::DrawPage(HDC dc, int index, const RECT& r) {
  const ViewPage* page = Page(index);
  if (!page) return true;  // a page still to come shows its frame only
  if (page->bitmap) {
    LockedDib dib(page->bitmap);
    if (!dib.header()) return false;
    if (StretchDIBits(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, 0, 0, dib.width(), dib.height(),
                      dib.bits(), dib.info(), DIB_RGB_COLORS, SRCCOPY) == 0)
      return false;
  }
  for (HENHMETAFILE metafile : {page->metafileA, page->metafileB, page->metafileC})
    if (metafile && !PlayEnhMetaFile(dc, metafile, &r)) return false;
  if (page->overlay) {
    LockedDib own(page->overlay);
    if (!own.header()) return false;
    DrawOverPage(dc, own, r, {own.width(), own.height()});
  }
  // The view's overlay scales by the page's zoom-1 size, so a page without sizes gets no overlay.
  if (!overlay_ || page->width <= 0 || page->height <= 0 || page->pixelsX <= 0 || page->pixelsY <= 0) return true;
  if (overlayMode_ != 0 && index != 0) return true;
  LockedDib over(overlay_);
  if (!over.header()) return true;
  // The overlay scales with the page, from its top-left corner, and stays within it.
  const int w = static_cast<int>(static_cast<long long>(r.right - r.left) * overlayWidth_ / page->width);
  const int h = static_cast<int>(static_cast<long long>(r.bottom - r.top) * overlayHeight_ / page->height);
  if (w <= 0 || h <= 0) return true;
  // What lies beyond the page is cut off, with the matching part of the picture.
  const int shownW = std::min<int>(w, r.right - r.left), shownH = std::min<int>(h, r.bottom - r.top);
  const int srcW = static_cast<int>(static_cast<long long>(over.width()) * shownW / w);
  const int srcH = static_cast<int>(static_cast<long long>(over.height()) * shownH / h);
  DrawOverPage(dc, over, {r.left, r.top, r.left + shownW, r.top + shownH}, {srcW, srcH});
  return true;
}

// Prepares dc so the caller can draw in the page's own pixels: the world transform maps 0..cx,
// 0..cy onto the page's rectangle in client coordinates, and the clip keeps drawing inside it.
// Returns the SaveDC level for EndPageDrawing, or 0 with the DC restored.
int PageLayoutView::BeginPageDrawing(HDC dc, int index) const {
  if (!dc || index < 0 || index >= pageCount_ || static_cast<std::size_t>(index) >= rects_.size()) return 0;
  const SIZE pixels = PixelSize(index);
  if (pixels.cx <= 0 || pixels.cy <= 0) return 0;
  RECT r = rects_[static_cast<std::size_t>(index)];
  OffsetRect(&r, -scrollX_, -scrollY_);
  const int saved = SaveDC(dc);
  if (saved == 0) return 0;
  XFORM toView{};
  toView.eM11 = static_cast<FLOAT>(r.right - r.left) / static_cast<FLOAT>(pixels.cx);
  toView.eM22 = static_cast<FLOAT>(r.bottom - r.top) / static_cast<FLOAT>(pixels.cy);
  toView.eDx = static_cast<FLOAT>(r.left);
  toView.eDy = static_cast<FLOAT>(r.top);
  if (!SetGraphicsMode(dc, GM_ADVANCED) || !SetWorldTransform(dc, &toView) ||
      IntersectClipRect(dc, 0, 0, pixels.cx, pixels.cy) == RGN_ERROR) {
    RestoreDC(dc, saved);
    return 0;
  }
  return saved;
}

// Restores everything BeginPageDrawing changed.
BOOL PageLayoutView::EndPageDrawing(HDC dc, int saved) const {
  if (!dc || saved <= 0) return FALSE;
  return RestoreDC(dc, saved);
}

bool PageLayoutView::RedrawBuffer(HDC target) {
  RECT area = client_;
  // A memory DC target sizes the buffer from its selected bitmap; any other target uses the client
  // rectangle.
  if (HBITMAP selected = static_cast<HBITMAP>(GetCurrentObject(target, OBJ_BITMAP))) {
    BITMAP bm{};
    if (GetObjectW(selected, sizeof bm, &bm)) area = {0, 0, bm.bmWidth, bm.bmHeight};
  }
  const SIZE size{std::max<LONG>(1, area.right - area.left), std::max<LONG>(1, area.bottom - area.top)};
  // The buffer is rebuilt when the size or the target DC changes.
  if (!bufferDc_ || size.cx != bufferSize_.cx || size.cy != bufferSize_.cy || target != bufferTarget_) {
    ReleaseBuffer();
    bufferDc_ = CreateCompatibleDC(target);
    buffer_ = CreateCompatibleBitmap(target, size.cx, size.cy);
    if (!bufferDc_ || !buffer_) {
      ReleaseBuffer();
      return false;
    }
    bufferOld_ = SelectObject(bufferDc_, buffer_);
    bufferSize_ = size;
    bufferTarget_ = target;
  }
  SetStretchBltMode(bufferDc_, HALFTONE);
  // The brush origin is reset after choosing HALFTONE, as that mode requires.
  SetBrushOrgEx(bufferDc_, 0, 0, nullptr);
  HPEN pen = CreatePen(PS_SOLID, 1, frame_);
  HBRUSH brush = CreateSolidBrush(background_);
  HGDIOBJ oldPen = SelectObject(bufferDc_, pen);
  HGDIOBJ oldBrush = SelectObject(bufferDc_, brush);
  const RECT all{0, 0, size.cx, size.cy};
  // The background covers the whole buffer first; each page then gets a 1-pixel frame, filled with
  // the same brush, before its picture is drawn.
  FillRect(bufferDc_, &all, brush);
  // pagesDrawn_ counts the pages drawn without failure in this redraw.
  pagesDrawn_ = 0;
  int first = 0, last = -1;
  if (!rects_.empty()) VisibleRange(&first, &last);
  for (int i = first; i <= last && static_cast<std::size_t>(i) < rects_.size(); ++i) {
    RECT r = rects_[static_cast<std::size_t>(i)];
    OffsetRect(&r, -scrollX_, -scrollY_);
    // Pages lying entirely off the buffer to either side are skipped.
    if (r.right <= all.left || r.left >= all.right || r.bottom <= all.top || r.top >= all.bottom) continue;
    Rectangle(bufferDc_, r.left - 1, r.top - 1, r.right + 1, r.bottom + 1);
    if (DrawPage(bufferDc_, i, r)) ++pagesDrawn_;
  }
  SelectObject(bufferDc_, oldPen);
  SelectObject(bufferDc_, oldBrush);
  DeleteObject(pen);
  DeleteObject(brush);
  bufferValid_ = true;
  return true;
}

void PageLayoutView::Paint(HDC target) {
  RECT client = client_;
  if (window_) GetClientRect(window_, &client);
  // A scroll position or client size that differs from the last paint triggers a relayout, which
  // also marks the buffer stale.
  if (scrollX_ != drawnX_ || scrollY_ != drawnY_ || std::memcmp(&client, &drawnClient_, sizeof client) != 0) {
    Layout();
    drawnX_ = scrollX_;
    drawnY_ = scrollY_;
    drawnClient_ = client_;
  }
  if (!bufferValid_) {
    if (!RedrawBuffer(target)) return;
  } else {
    // A buffer copied as it stands draws no pages.
    pagesDrawn_ = 0;
  }
  BitBlt(target, 0, 0, bufferSize_.cx, bufferSize_.cy, bufferDc_, 0, 0, SRCCOPY);
}

// ---- the view behind a handle ----

struct PageViewHandle {
  PageLayoutView view;
};

namespace {

// Runs `body` on the handle's view; `none` for a null handle or an exception.
template <class R, class F>
R OnView(HPAGEVIEW handle, R none, F body) {
  if (!handle) return none;
  try {
    return body(handle->view);
  } catch (...) {
    return none;
  }
}

// The same for an operation that gives nothing back: TRUE once it has run.
template <class F>
BOOL RunOnView(HPAGEVIEW handle, F body) {
  return OnView(handle, FALSE, [&](PageLayoutView& v) {
    body(v);
    return TRUE;
  });
}

}  // namespace

// The handle passes to the caller only after Create succeeds; any exception gives null.
HPAGEVIEW PageView_Create(HWND window, int pageCount, int defaultPixelsX, int defaultPixelsY, int defaultDpiX,
                          int defaultDpiY, int pagesPerRow, UINT userValue) {
  try {
    auto handle = std::make_unique<PageViewHandle>();
    handle->view.Create(window, pageCount, defaultPixelsX, defaultPixelsY, defaultDpiX, defaultDpiY, pagesPerRow,
                        userValue);
    return handle.release();
  } catch (...) {
    return nullptr;
  }
}

// A null handle gives FALSE; otherwise the view is torn down and the handle freed, so the handle
// must not be used again.
BOOL PageView_Destroy(HPAGEVIEW view) {
  if (!view) return FALSE;
  view->view.Destroy();
  delete view;
  return TRUE;
}

BOOL PageView_SetPageBitmaps(HPAGEVIEW view, int first, int count, const HGLOBAL* bitmaps) {
  return OnView(view, FALSE, [&](PageLayoutView& v) { return v.SetPageBitmaps(first, count, bitmaps); });
}

BOOL PageView_SetPageRecords(HPAGEVIEW view, int first, int count, const ViewPage* records) {
  return OnView(view, FALSE, [&](PageLayoutView& v) { return v.SetPageRecords(first, count, records); });
}

BOOL PageView_AddPage(HPAGEVIEW view, HGLOBAL bitmap) {
  return RunOnView(view, [&](PageLayoutView& v) { v.AddPage(bitmap); });
}

BOOL PageView_SetPageCount(HPAGEVIEW view, int n) {
  return RunOnView(view, [&](PageLayoutView& v) { v.SetPageCount(n); });
}

int PageView_GetPageCount(HPAGEVIEW view) {
  return OnView(view, 0, [](PageLayoutView& v) { return v.PageCount(); });
}

BOOL PageView_SetOverlay(HPAGEVIEW view, HGLOBAL bitmap, UINT mode) {
  return RunOnView(view, [&](PageLayoutView& v) { v.SetOverlay(bitmap, mode); });
}

BOOL PageView_SetZoom(HPAGEVIEW view, double zoom) {
  return RunOnView(view, [&](PageLayoutView& v) { v.SetZoom(zoom); });
}

double PageView_GetZoom(HPAGEVIEW view) {
  // Without a view the zoom reads as 1.0.
  return OnView(view, 1.0, [](PageLayoutView& v) { return v.Zoom(); });
}

BOOL PageView_GoToPage(HPAGEVIEW view, int index) {
  return OnView(view, FALSE, [&](PageLayoutView& v) { return v.GoToPage(index); });
}

BOOL PageView_ScrollBy(HPAGEVIEW view, int dx, int dy) {
  return RunOnView(view, [&](PageLayoutView& v) { v.ScrollBy(dx, dy); });
}

BOOL PageView_ScrollTo(HPAGEVIEW view, int x, int y) {
  return RunOnView(view, [&](PageLayoutView& v) { v.ScrollTo(x, y); });
}

int PageView_GetVisibleRange(HPAGEVIEW view, int* first, int* last) {
  return OnView(view, 0, [&](PageLayoutView& v) { return v.VisibleRange(first, last); });
}

int PageView_HitTest(HPAGEVIEW view, int x, int y) {
  return OnView(view, -1, [&](PageLayoutView& v) { return v.HitTest(x, y); });
}

BOOL PageView_ViewPointToPagePixel(HPAGEVIEW view, int index, int* x, int* y) {
  return OnView(view, FALSE, [&](PageLayoutView& v) { return v.ViewPointToPagePixel(index, x, y); });
}

BOOL PageView_PagePixelToViewPoint(HPAGEVIEW view, int index, int* x, int* y) {
  return OnView(view, FALSE, [&](PageLayoutView& v) { return v.PagePixelToViewPoint(index, x, y); });
}

BOOL PageView_Paint(HPAGEVIEW view, HDC target) {
  return OnView(view, FALSE, [&](PageLayoutView& v) {
    // A null DC paints nothing and gives FALSE.
    if (!target) return FALSE;
    v.Paint(target);
    return TRUE;
  });
}

int PageView_BeginPageDrawing(HPAGEVIEW view, HDC dc, int index) {
  return OnView(view, 0, [&](PageLayoutView& v) { return v.BeginPageDrawing(dc, index); });
}

BOOL PageView_EndPageDrawing(HPAGEVIEW view, HDC dc, int saved) {
  return OnView(view, FALSE, [&](PageLayoutView& v) { return v.EndPageDrawing(dc, saved); });
}

BOOL PageView_SetClientSize(HPAGEVIEW view, int width, int height) {
  return RunOnView(view, [&](PageLayoutView& v) {
    // Layout follows so that the rectangles and scroll bars take up the new size.
    v.SetClientSize(width, height);
    v.Layout();
  });
}

}  // namespace jobstarter
