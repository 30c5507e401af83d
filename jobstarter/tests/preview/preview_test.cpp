// The page preview: the page view's layout, zoom and scrolling as pure functions, the pipe
// messages the dialog acts on, the image buttons, and the dialog driven by a script while a
// client sends it pages through the real pipe.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <win/layer.h>
#include <win/uidriver.h>
#include <win/windows.h>
#include <winlayer/state_root_test.h>

#include "image.h"
#include "image_button.h"
#include "page_view.h"
#include "pipe_reader.h"
#include "pipe_server.h"
#include "preview.h"

namespace {

using namespace jobstarter;
using Bytes = std::vector<BYTE>;

// A packed 24-bit DIB of one colour, with its resolution in pixels per metre.
Bytes Dib(LONG width, LONG height, LONG pelsPerMeter = 0, WORD bits = 24, DWORD colour = 0x00FFFFFF) {
  BITMAPINFOHEADER h{};
  h.biSize = sizeof h;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = bits;
  h.biCompression = BI_RGB;
  h.biXPelsPerMeter = h.biYPelsPerMeter = pelsPerMeter;
  const std::size_t stride = (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
  Bytes out(sizeof h + stride * static_cast<std::size_t>(height));
  std::memcpy(out.data(), &h, sizeof h);
  for (LONG y = 0; y < height; ++y)
    for (LONG x = 0; x < width; ++x) std::memcpy(&out[sizeof h + y * stride + x * (bits / 8)], &colour, bits / 8);
  return out;
}

HGLOBAL Block(const Bytes& bytes) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
  GlobalUnlock(block);
  return block;
}

HGLOBAL Record(std::uint32_t type, std::uint32_t format = 0, std::u16string_view first = {},
               std::u16string_view second = {}, std::uint32_t overlayFlag = 0, std::uint32_t overlayMode = 0) {
  PipeMessage m{};
  m.type = type;
  m.outputFormat = format;
  m.overlayFlag = overlayFlag;
  m.overlayMode = overlayMode;
  std::memcpy(m.unread, u"C:\\unread.pdf", 28);  // the field Jobstarter never reads
  if (!first.empty()) std::memcpy(m.outputFile1, first.data(), first.size() * 2);
  if (!second.empty()) std::memcpy(m.outputFile2, second.data(), second.size() * 2);
  return Block(Bytes(reinterpret_cast<BYTE*>(&m), reinterpret_cast<BYTE*>(&m) + sizeof m));
}

std::vector<RECT> Rects(std::initializer_list<RECT> r) { return r; }

bool Same(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(PageView, Layout) {
  struct Case {
    int line;
    std::vector<SIZE> sizes;
    int perRow;
    SIZE client;
    std::vector<RECT> rects;
    int width, height;
  } cases[] = {
      // One column: every page centred, the rows a gap apart.
      {__LINE__, {{816, 1056}, {408, 528}}, 1, {1000, 700}, Rects({{92, 10, 908, 1066}, {296, 1086, 704, 1614}}), 1000,
       1624},
      // Two columns face each other across the centre line, a gap apart.
      {__LINE__, {{816, 1056}, {816, 1056}}, 2, {1000, 700}, Rects({{10, 10, 826, 1066}, {846, 10, 1662, 1066}}), 1672,
       1076},
      // A single page of two columns is centred.
      {__LINE__, {{816, 1056}}, 2, {1000, 700}, Rects({{92, 10, 908, 1066}}), 1000, 1076},
      // Flowing rows: the page that does not fit goes to the next row; rows are centred.
      {__LINE__, {{400, 500}, {400, 500}, {400, 500}}, 0, {900, 600},
       Rects({{40, 10, 440, 510}, {460, 10, 860, 510}, {250, 530, 650, 1030}}), 900, 1040},
      // A page wider than the window keeps its own row.
      {__LINE__, {{1200, 500}, {300, 300}}, 0, {900, 600}, Rects({{10, 10, 1210, 510}, {300, 530, 600, 830}}), 1220,
       840},
      // A page without a size takes the default one.
      {__LINE__, {{0, 0}}, 1, {1000, 700}, Rects({{92, 10, 908, 1066}}), 1000, 1076},
      // No pages: the content is the client area.
      {__LINE__, {}, 1, {1000, 700}, Rects({}), 1000, 700},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const PageLayout l = LayOutPages(c.sizes, {816, 1056}, 1.0, c.perRow, kPageGap, c.client);
    ASSERT_EQ(l.rects.size(), c.rects.size());
    for (std::size_t i = 0; i < c.rects.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_TRUE(Same(l.rects[i], c.rects[i])) << l.rects[i].left << "," << l.rects[i].top << ","
                                                << l.rects[i].right << "," << l.rects[i].bottom;
    }
    EXPECT_EQ(l.contentWidth, c.width);
    EXPECT_EQ(l.contentHeight, c.height);
  }
}

TEST(PageView, SizesAndZoom) {
  // 300 dpi given as pixels per metre, or assumed; zero sides give nothing to divide by.
  SIZE s = SizeAtZoom1(2550, 3300, 11811, 11811, 96, 96);
  EXPECT_EQ(s.cx, 816);
  EXPECT_EQ(s.cy, 1056);
  s = SizeAtZoom1(2550, 3300, 0, 11811, 300, 300);
  EXPECT_EQ(s.cx, 816);
  s = SizeAtZoom1(2550, 3300, 0, 0, 0, 0);
  EXPECT_EQ(s.cx, 2550);
  s = SizeAtZoom1(0, 3300, 11811, 11811, 300, 300);
  EXPECT_EQ(s.cx, 0);
  EXPECT_EQ(s.cy, 0);
  const PageLayout half = LayOutPages({{816, 1056}}, {816, 1056}, ZoomForStep(8), 1, kPageGap, {100, 100});
  EXPECT_EQ(half.rects[0].right - half.rects[0].left, 408);
  EXPECT_EQ(half.rects[0].bottom - half.rects[0].top, 528);

  struct Step {
    int step;
    double zoom;
  } steps[] = {{-5, 0.10}, {0, 0.10}, {17, 0.95}, {18, 1.0}, {19, 1.1}, {28, 2.0}, {29, 2.2},
               {33, 3.0},  {34, 3.5}, {35, 4.0},  {36, 5.0}, {99, 5.0}};
  for (const Step& z : steps) EXPECT_DOUBLE_EQ(ZoomForStep(z.step), z.zoom) << z.step;
}

TEST(PageView, Scrolling) {
  struct Case {
    int line;
    UINT code;
    int pos, track, expected;
  } cases[] = {
      {__LINE__, SB_LINEUP, 100, 0, 90},         {__LINE__, SB_LINEDOWN, 100, 0, 110},
      {__LINE__, SB_PAGEUP, 500, 0, 200},        {__LINE__, SB_PAGEDOWN, 500, 0, 800},
      {__LINE__, SB_THUMBTRACK, 100, 321, 321},  {__LINE__, SB_THUMBPOSITION, 100, 322, 322},
      {__LINE__, SB_TOP, 100, 0, 0},             {__LINE__, SB_BOTTOM, 100, 0, 3000},
      {__LINE__, SB_ENDSCROLL, 100, 999, 100},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ScrollPositionFor(c.code, c.pos, c.track, 600, 0, 3000), c.expected) << c.line;
  // Never past the end, never before the start; content that fits does not scroll.
  EXPECT_EQ(ClampScroll(2900, 3000, 600), 2400);
  EXPECT_EQ(ClampScroll(-5, 3000, 600), 0);
  EXPECT_EQ(ClampScroll(50, 500, 600), 0);

  const std::vector<RECT> pages = {{10, 10, 90, 110}, {10, 130, 90, 230}, {10, 250, 90, 350}};
  int first = -1, last = -1;
  EXPECT_EQ(VisibleRange(pages, 0, 100, &first, &last), 1);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last, 0);
  EXPECT_EQ(VisibleRange(pages, 120, 200, &first, &last), 2);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(last, 2);
  EXPECT_EQ(HitTest(pages, 10, 130), 1);  // edges count
  EXPECT_EQ(HitTest(pages, 50, 120), -1);
  int out = 0;
  EXPECT_FALSE(MapLinear(5, 10, 10, 0, 100, &out));  // an empty page divides by nothing
}

// A view without a window: pages as global bitmaps, anchored zoom and scrolling.
class PageViewTest : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    view_.Create(nullptr, 0, 2550, 3300, 300, 300, 1, 0);
    view_.SetClientSize(800, 600);
  }
  void TearDown() override {
    for (HGLOBAL b : blocks_) GlobalFree(b);
    StateRootTest::TearDown();
  }
  void AddPages(int n, LONG width, LONG height) {
    for (int i = 0; i < n; ++i) {
      blocks_.push_back(Block(Dib(width, height, 11811)));
      view_.AddPage(blocks_.back());
    }
  }
  PageLayoutView view_;
  std::vector<HGLOBAL> blocks_;
};

TEST_F(PageViewTest, AnchoredZoomKeepsTheSpotUnderTheCorner) {
  view_.SetClientSize(100, 100);
  AddPages(3, 255, 330);  // 82 x 106 at 100 %
  view_.SetZoom(4.0);
  view_.ScrollTo(150, 700);
  int x = 0, y = 0;
  const int page = view_.HitTest(0, 0);
  ASSERT_GE(page, 0);
  ASSERT_TRUE(view_.ViewPointToPagePixel(page, &x, &y));
  for (double zoom : {2.0, 5.0, 3.0}) {
    view_.SetZoom(zoom);
    int ax = 0, ay = 0;
    ASSERT_TRUE(view_.PagePixelToViewPoint(page, &(ax = x), &(ay = y)));
    EXPECT_LE(std::abs(ax), 2) << zoom;
    EXPECT_LE(std::abs(ay), 2) << zoom;
  }
}

TEST_F(PageViewTest, GoToPageAndClampedScroll) {
  AddPages(4, 255, 330);
  view_.SetZoom(4.0);
  EXPECT_EQ(view_.PageCount(), 4);
  ASSERT_TRUE(view_.GoToPage(2));
  EXPECT_EQ(view_.ScrollPosition().y, view_.PageRects()[2].top - kPageGap / 2);
  EXPECT_FALSE(view_.GoToPage(4));
  view_.ScrollBy(0, 1000000);
  EXPECT_EQ(view_.ScrollPosition().y, view_.ContentSize().cy - 600);
  EXPECT_GT(view_.ContentSize().cy, 600);
  view_.OnScroll(SB_VERT, SB_TOP);
  EXPECT_EQ(view_.ScrollPosition().y, 0);
  view_.OnScroll(SB_VERT, SB_LINEDOWN);
  EXPECT_EQ(view_.ScrollPosition().y, kScrollLine);
  int first = 0, last = 0;
  view_.ScrollTo(0, view_.PageRects()[1].top);
  view_.VisibleRange(&first, &last);
  EXPECT_EQ(first, 1);
  // A page shown at no size never divides: its pixels cannot be mapped.
  blocks_.push_back(Block(Dib(3, 3, 11811)));  // 1 x 1 at 100 %, nothing at 10 %
  view_.AddPage(blocks_.back());
  view_.SetZoom(0.1);
  EXPECT_EQ(view_.PageRects()[4].right, view_.PageRects()[4].left);
  int x = 0, y = 0;
  EXPECT_FALSE(view_.ViewPointToPagePixel(4, &x, &y));
  EXPECT_FALSE(view_.ViewPointToPagePixel(9, &x, &y));
}

// The dialog's part of each pipe message, without a dialog.
class PreviewMessages : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    session_ = MakePreviewSession(u"Office Printer (2)", u"\\\\.\\pipe\\p7", u"Abort7", 7, u"");
  }
  std::unique_ptr<PreviewSession> session_;
};

TEST_F(PreviewMessages, EventNames) {
  EXPECT_EQ(std::u16string(session_->previewEventName), u"Global\\QX_PREVIEW_7_Office_Printer__2_");
  EXPECT_EQ(std::u16string(session_->cancelEventName), u"Global\\QX_PREVIEW_CANCEL_7_Office_Printer__2_");
  HANDLE e = OpenEventW(SYNCHRONIZE, FALSE, session_->previewEventName);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(WaitForSingleObject(e, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  CloseHandle(e);
}

TEST_F(PreviewMessages, Dispatch) {
  struct Case {
    int line;
    std::uint32_t type, format;
    std::u16string first, second;
    std::vector<std::u16string> listed;
    std::vector<std::u16string> folders;
    DWORD endOfDocument, cancelled;
  } cases[] = {
      {__LINE__, 3, 0, u"C:\\out\\a.pdf", u"C:\\out\\b.txt", {u"C:\\out\\a.pdf", u"C:\\out\\b.txt"}, {}, 0, 0},
      {__LINE__, 3, 26, u"C:\\out\\a.pdf", {}, {u"C:\\out\\a.pdf", u"C:\\out\\a.GIF", u"C:\\out\\a.HTM"}, {}, 0, 0},
      {__LINE__, 3, 35, u"C:\\out\\x", {}, {u"C:\\out\\x", u"C:\\out\\x.PDF", u"C:\\out\\x.XML"}, {}, 0, 0},
      {__LINE__, 3, 37, u"C:\\o.d\\a.htm", {}, {u"C:\\o.d\\a.htm", u"C:\\o.d\\a.css"}, {u"C:\\o.d\\a_items"}, 0, 0},
      {__LINE__, 3, 39, u"C:\\o\\a.htm", {}, {u"C:\\o\\a.htm"}, {u"C:\\o\\a_items"}, 0, 0},
      {__LINE__, 3, 26, {}, {}, {}, {}, 0, 0},  // no main output: no companions
      {__LINE__, 4, 0, {}, {}, {}, {}, 1, 0},
      {__LINE__, 5, 0, {}, {}, {}, {}, 1, 1},
      {__LINE__, 1, 0, u"C:\\ignored.pdf", {}, {}, {}, 0, 0},
      {__LINE__, 1970, 0, {}, {}, {}, {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto s = MakePreviewSession(u"P", u"pipe", u"abort", 3, u"");
    HandlePreviewMessage(*s, Record(c.type, c.format, c.first, c.second), 0);
    EXPECT_EQ(s->deleteList, c.listed);
    EXPECT_EQ(s->foldersToRemove, c.folders);
    EXPECT_EQ(s->endOfDocument, c.endOfDocument);
    EXPECT_EQ(s->cancelled, c.cancelled);
  }
}

TEST_F(PreviewMessages, PagesOverlaysAndUnusedPayloads) {
  PreviewSession& s = *session_;
  HandlePreviewMessage(s, Record(8), reinterpret_cast<LPARAM>(Block(Dib(2550, 3300, 11811))));
  HandlePreviewMessage(s, Record(8), reinterpret_cast<LPARAM>(Block(Dib(85, 110))));
  EXPECT_EQ(s.pane.view.PageCount(), 2);
  ASSERT_NE(s.pane.view.Page(0), nullptr);
  EXPECT_EQ(s.pane.view.Page(0)->width, 816);
  // An overlay replaced by the next is freed (the sanitizer's leak check sees the rest).
  HandlePreviewMessage(s, Record(8, 0, {}, {}, 1, 0), reinterpret_cast<LPARAM>(Block(Dib(10, 10))));
  const HGLOBAL first = s.pane.view.Overlay();
  HandlePreviewMessage(s, Record(8, 0, {}, {}, 1, 1), reinterpret_cast<LPARAM>(Block(Dib(12, 12))));
  EXPECT_NE(s.pane.view.Overlay(), first);
  EXPECT_EQ(s.pane.owned.size(), 3u);
  EXPECT_EQ(s.pane.view.PageCount(), 2);
  // OCR text and text are not shown: their payloads are freed; a server error carries a code.
  HandlePreviewMessage(s, Record(9), reinterpret_cast<LPARAM>(Block(Bytes(10, 'a'))));
  HandlePreviewMessage(s, Record(10), reinterpret_cast<LPARAM>(Block(Bytes(10, 'b'))));
  HandlePreviewMessage(s, Record(6), 2);
  EXPECT_EQ(s.pane.owned.size(), 3u);
}

// A cancel deletes what the job had left under its announced names when it was cancelled, the
// companions and the folder's files with it. What another job put there after the cancel stays:
// a file moved over a name, a file written anew into one, a new file in the folder (and the
// folder with it). Files nobody announced stay in any case.
TEST_F(PreviewMessages, CancelDeletesOnlyWhatTheJobLeft) {
  const std::u16string dir = u"C:\\out";
  const auto put = [&](const char16_t* name, const char* bytes) {
    HANDLE h = CreateFileW((dir + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, bytes, static_cast<DWORD>(std::strlen(bytes)), &n, nullptr));
    CloseHandle(h);
  };
  const auto exists = [&](const char16_t* name) {
    return GetFileAttributesW((dir + name).c_str()) != INVALID_FILE_ATTRIBUTES;
  };
  struct Case {
    int line;
    bool anotherJob;  // writes under the names after the cancel
    std::vector<const char16_t*> left, gone;
  } cases[] = {
      {__LINE__, false, {u"\\keep.pdf"},
       {u"\\doc.htm", u"\\doc.css", u"\\doc_items\\1.png", u"\\doc_items\\2.png", u"\\doc_items"}},
      {__LINE__, true, {u"\\keep.pdf", u"\\doc.htm", u"\\doc.css", u"\\doc_items\\3.png", u"\\doc_items"},
       {u"\\doc_items\\1.png", u"\\doc_items\\2.png"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    CreateDirectoryW(dir.c_str(), nullptr);
    CreateDirectoryW((dir + u"\\doc_items").c_str(), nullptr);
    for (const char16_t* f : {u"\\doc.htm", u"\\doc.css", u"\\doc_items\\1.png", u"\\doc_items\\2.png", u"\\keep.pdf"})
      put(f, "cancelled job");
    auto session = MakePreviewSession(u"P", u"pipe", u"abort", 3, u"");
    HandlePreviewMessage(*session, Record(3, 37, dir + u"\\doc.htm"), 0);
    DeleteAnnouncedFiles(*session);  // not cancelled: everything stays
    EXPECT_TRUE(exists(u"\\doc.htm"));
    CancelPreview(*session);
    if (c.anotherJob) {
      put(u"\\new.htm", "another job");
      ASSERT_TRUE(MoveFileExW((dir + u"\\new.htm").c_str(), (dir + u"\\doc.htm").c_str(), MOVEFILE_REPLACE_EXISTING));
      // Written into the same file, a moment later than the cancelled job wrote it.
      HANDLE h = CreateFileW((dir + u"\\doc.css").c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, 0, nullptr);
      ASSERT_NE(h, INVALID_HANDLE_VALUE);
      FILETIME written{};
      ASSERT_TRUE(GetFileTime(h, nullptr, nullptr, &written));
      ULARGE_INTEGER later{{written.dwLowDateTime, written.dwHighDateTime}};
      later.QuadPart += 10'000'000;
      written = {later.LowPart, later.HighPart};
      ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &written));
      CloseHandle(h);
      put(u"\\doc_items\\3.png", "another job");
    }
    DeleteAnnouncedFiles(*session);
    for (const char16_t* f : c.left) EXPECT_TRUE(exists(f)) << winlayer::ToUtf8(f);
    for (const char16_t* f : c.gone) EXPECT_FALSE(exists(f)) << winlayer::ToUtf8(f);
    std::filesystem::remove_all(winlayer::HostPath(dir.c_str()));
  }
}

TEST_F(PreviewMessages, WaitForPreviewEndReturnsAtOnceWhenAccepted) {
  // The job is not in any spooler: an accepted preview does not wait for it, a cancelled one
  // waits only for the port monitor's acknowledgement, which comes at once here.
  const ULONGLONG start = GetTickCount64();
  WaitForPreviewEnd(session_.get());
  session_->cancelled = 1;
  session_->abortEvent = CreateEventW(nullptr, TRUE, TRUE, session_->abortEventName);
  session_->cancelEvent = CreateEventW(nullptr, TRUE, TRUE, session_->cancelEventName);
  WaitForPreviewEnd(session_.get());
  EXPECT_LT(GetTickCount64() - start, kPreviewCancelAckMs);
}

// ---- image buttons ----

std::u16string Picture(const char* name) {
  std::filesystem::create_directories(QV_PICTURE_DIR);
  return winlayer::FromUtf8(std::string(QV_PICTURE_DIR) + "/" + name);
}

// A parent window that tells what each owner-drawn button asked of it.
struct DrawRequests {
  static inline std::vector<DRAWITEMSTRUCT> seen;
  static inline CImageButton* button = nullptr;
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_DRAWITEM) {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      seen.push_back(*item);
      if (button) button->DrawItem(item);
      return TRUE;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
};

class ImageButtonTest : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    WNDCLASSW wc{};
    wc.lpfnWndProc = DrawRequests::Proc;
    wc.lpszClassName = u"ButtonParent";
    RegisterClassW(&wc);
    parent_ = CreateWindowExW(0, u"ButtonParent", u"", WS_POPUP | WS_VISIBLE, 0, 0, 100, 60, nullptr, nullptr,
                              nullptr, nullptr);
    button_ = CreateWindowExW(0, u"Button", u"Zoom In", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, 10, 10, 20, 20,
                              parent_, reinterpret_cast<HMENU>(1007), nullptr, nullptr);
    DrawRequests::seen.clear();
  }
  void TearDown() override {
    DrawRequests::button = nullptr;
    DestroyWindow(parent_);
    UnregisterClassW(u"ButtonParent", nullptr);
    StateRootTest::TearDown();
  }
  // The button painted (the parent hears what to draw), then drawn as the parent drew it into a
  // picture of our own: the colour at a point of it.
  COLORREF Paint(POINT at) {
    EXPECT_TRUE(winlayer::ui::SaveWindowAsPng(button_, Picture("button.png")));
    if (DrawRequests::seen.empty()) return CLR_INVALID;
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 32, -32, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bm = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bm);
    DRAWITEMSTRUCT item = DrawRequests::seen.back();
    item.hDC = dc;
    DrawRequests::button->DrawItem(&item);
    const BYTE* p = static_cast<const BYTE*>(bits) + (at.y * 32 + at.x) * 4;
    const COLORREF c = RGB(p[2], p[1], p[0]);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bm);
    return c;
  }
  HWND parent_ = nullptr;
  HWND button_ = nullptr;
};

TEST_F(ImageButtonTest, PicturesByState) {
  CImageButton button;
  DrawRequests::button = &button;
  ASSERT_TRUE(button.SubclassDlgItem(1007, parent_));
  // No disabled picture: a disabled button shows its current one on the disabled colour.
  ASSERT_TRUE(button.SetImages(GetModuleHandleW(nullptr), 104, 107, 105, 0, TRUE));
  RECT r{};
  GetClientRect(button_, &r);
  EXPECT_EQ(r.right, 32);  // resized to the normal picture
  EXPECT_EQ(r.bottom, 32);
  EXPECT_FALSE(GetClassLongPtrW(button_, GCL_STYLE) & CS_DBLCLKS);

  struct Case {
    int line;
    bool pushed, disabled;
    UINT state;
  } cases[] = {{__LINE__, false, false, 0},
               {__LINE__, true, false, ODS_SELECTED},
               {__LINE__, false, true, ODS_DISABLED}};
  COLORREF centre[3] = {};
  for (std::size_t i = 0; i < 3; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.line);
    SendMessageW(button_, BM_SETSTATE, c.pushed, 0);
    EnableWindow(button_, !c.disabled);
    DrawRequests::seen.clear();
    centre[i] = Paint({16, 16});
    ASSERT_FALSE(DrawRequests::seen.empty());
    EXPECT_EQ(DrawRequests::seen.back().CtlType, ODT_BUTTON);
    EXPECT_EQ(DrawRequests::seen.back().CtlID, 1007u);
    EXPECT_EQ(DrawRequests::seen.back().itemState & (ODS_SELECTED | ODS_DISABLED), c.state);
    // Transparent corners show the button face.
    EXPECT_EQ(Paint({0, 0}), GetSysColor(COLOR_BTNFACE));
  }
  EXPECT_NE(centre[0], centre[1]);  // the pressed picture
  EXPECT_EQ(centre[0], centre[2]);  // disabled without its own picture: the normal one

  // The mouse over the button: the hover picture until it leaves.
  EnableWindow(button_, TRUE);
  SendMessageW(button_, BM_SETSTATE, FALSE, 0);
  SendMessageW(button_, WM_MOUSEMOVE, 0, MAKELONG(5, 5));
  EXPECT_TRUE(button.Hovering());
  DrawRequests::seen.clear();
  EXPECT_NE(Paint({16, 16}), centre[0]);
  SendMessageW(button_, WM_MOUSELEAVE, 0, 0);
  EXPECT_FALSE(button.Hovering());
  EXPECT_EQ(Paint({16, 16}), centre[0]);
}

TEST(Image, LoadsOnlyPng) {
  CImage image;
  EXPECT_FALSE(image.Load(Bytes{'n', 'o', 't', ' ', 'p', 'n', 'g'}));
  EXPECT_TRUE(image.IsNull());
  EXPECT_FALSE(image.LoadFromResource(GetModuleHandleW(nullptr), 9999));
  ASSERT_TRUE(image.LoadFromResource(GetModuleHandleW(nullptr), 104));
  EXPECT_EQ(image.GetWidth(), 32);
  EXPECT_EQ(image.GetBPP(), 32);
  // Premultiplied: no colour above its alpha.
  image.Premultiply();
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const DWORD p = image.Pixel(x, y);
      const BYTE a = static_cast<BYTE>(p >> 24);
      for (int c = 0; c < 3; ++c) ASSERT_LE(static_cast<BYTE>(p >> (8 * c)), a);
    }
}

// ---- the dialog ----


// The port monitor's side of the pipe: pages as type-8 messages, one connection each.
void SendPages(const char16_t* pipe, int pages, bool overlay) {
  auto send = [&](HGLOBAL record, const Bytes& payload) {
    HANDLE h = INVALID_HANDLE_VALUE;
    for (int i = 0; i < 500 && h == INVALID_HANDLE_VALUE; ++i) {
      h = CreateFileW(pipe, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      if (h == INVALID_HANDLE_VALUE && !WaitNamedPipeW(pipe, 100)) Sleep(10);
    }
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD mode = PIPE_READMODE_MESSAGE, n = 0;
    SetNamedPipeHandleState(h, &mode, nullptr, nullptr);
    WriteFile(h, GlobalLock(record), sizeof(PipeMessage), &n, nullptr);
    GlobalUnlock(record);
    GlobalFree(record);
    const auto length = static_cast<std::uint32_t>(payload.size());
    WriteFile(h, &length, sizeof length, &n, nullptr);
    WriteFile(h, payload.data(), length, &n, nullptr);
    CloseHandle(h);
  };
  // Pages of a letter at 100 dpi, each a shade darker.
  for (int i = 0; i < pages; ++i)
    send(Record(8), Dib(850, 1100, 3937, 24, 0x00F0F0F0 - static_cast<DWORD>(i) * 0x00202020));
  if (overlay) send(Record(8, 0, {}, {}, 1, 0), Dib(425, 100, 3937, 24, 0x000000FF));
}

class PreviewDialogTest : public winlayer::testing::StateRootTest {};

TEST_F(PreviewDialogTest, PagesZoomAndAccept) {
  auto session = MakePreviewSession(u"Office Printer", u"\\\\.\\pipe\\QxPreview 9", u"QxAbort 9", 9, u"");
  std::thread client(SendPages, session->pipeName, 3, true);
  using winlayer::ui::Script;
  Script script;
  script.Expect(u"IDD_PREVIEW_DIALOG")
      .Wait(kPreviewPageLabel, u"Page 1 / 3")
      .Save(Picture("preview_1_pages.png"))
      .Click(kPreviewNextPage)
      .Click(kPreviewNextPage)
      .Wait(kPreviewPageLabel, u"Page 3 / 3")
      .Click(kPreviewZoomOut)
      .Wait(kPreviewZoomLabel, u"Zoom: 95%")
      .Drag(kPreviewZoomTrack, 8)
      .Wait(kPreviewZoomLabel, u"Zoom: 50%")
      .Save(Picture("preview_2_zoom_50.png"))
      .Wheel(kPreviewView, 120, u"ctrl")
      .Wait(kPreviewZoomLabel, u"Zoom: 55%")
      .Drag(kPreviewZoomTrack, 0)
      .Wait(kPreviewZoomLabel, u"Zoom: 10%")
      .Save(Picture("preview_3_zoom_10.png"))
      .Drag(kPreviewZoomTrack, 18)
      .Wheel(kPreviewView, -120)
      .Wait(kPreviewPageLabel, u"Page 1 / 3")
      .Scroll(kPreviewView, 300)
      .Wait(kPreviewPageLabel, u"Page 3 / 3")
      .Save(Picture("preview_4_scrolled.png"))
      .Drag(kPreviewView, 0)
      .Wait(kPreviewPageLabel, u"Page 1 / 3")
      .Hover(kPreviewNextPage)
      .Save(Picture("preview_5_hover.png"))
      .Click(IDOK);
  winlayer::ui::Run(script);
  const INT_PTR result = DialogBoxParamW(GetModuleHandleW(nullptr), u"IDD_PREVIEW_DIALOG", nullptr, PreviewDlgProc,
                                         reinterpret_cast<LPARAM>(session.get()));
  client.join();
  const winlayer::ui::Record record = winlayer::ui::TakeRecord();
  winlayer::ui::Stop();
  std::string lines;
  for (const auto& l : record.lines) lines += l + "\n";
  EXPECT_FALSE(record.failed) << lines;
  EXPECT_EQ(result, 1);
  EXPECT_EQ(session->cancelled, 0u);
  EXPECT_EQ(session->pane.view.PageCount(), 3);
  EXPECT_NE(session->pane.view.Overlay(), nullptr);
  // Zoom steps stop at the ends: at 10 % Zoom Out was greyed.
  EXPECT_NE(lines.find("step drag 1004 0"), std::string::npos);
  EndWaitPrnPipe(session->pipeName);
}

TEST_F(PreviewDialogTest, CloseBoxCancels) {
  auto session = MakePreviewSession(u"Office Printer", u"\\\\.\\pipe\\QxPreview 10", u"QxAbort 10", 10, u"");
  winlayer::ui::Script script;
  script.Expect(u"IDD_PREVIEW_DIALOG").Wait(kPreviewPageLabel, u"Page 0 / 0").Wait(kPreviewZoomLabel, u"Zoom: 100%").Close();
  winlayer::ui::Run(script);
  const INT_PTR result = DialogBoxParamW(GetModuleHandleW(nullptr), u"IDD_PREVIEW_DIALOG", nullptr, PreviewDlgProc,
                                         reinterpret_cast<LPARAM>(session.get()));
  const winlayer::ui::Record record = winlayer::ui::TakeRecord();
  winlayer::ui::Stop();
  EXPECT_FALSE(record.failed);
  EXPECT_EQ(result, 2);
  // Pages that come after the dialog closed are refused and freed by the reader.
  SendPages(session->pipeName, 2, false);
  EndWaitPrnPipe(session->pipeName);
}

}  // namespace
