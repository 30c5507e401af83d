/*
 * Collects forwarded metafile pages into N-up sheets and prints each sheet on the redirect
 * targets' device contexts, with every page scaled into one cell of a grid. NupComposer keeps the
 * current sheet's pages, underlays, per-copy overlays and copied memory blocks. AddPage empties
 * them when currentIndex_ starts a new sheet, so SetCurrentPageIndex must run before AddPage.
 * Configure takes the count, border and order from the first page's settings. AddPageToSheet loads
 * one page's metafiles into the shared composer; PrintNupSheet places each held page through
 * GetGrid, GetCellSize, GetCellPosition and GetPageRect, then maps it in with PageToCellTransform.
 */
#include "nup.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include <settings/settings.h>

#include "handover.h"
#include "watermark.h"

namespace jobstarter {
namespace {

// Columns and rows of the grid for one pages-per-sheet count.
struct Grid {
  int columns;
  int rows;
  bool rotated;  // the sheet turns against the pages
};

// A count that does not fill a grid takes the next one up: 3 pages use 2 x 2 with one cell empty,
// and 7 use 4 x 2. The counts 0, 1 and anything above 16 give a single cell. The non-square grids
// are the rotated ones.
Grid GridOf(int n) {
  switch (n) {
    case 2: return {2, 1, true};
    case 3:
    case 4: return {2, 2, false};
    case 5:
    case 6: return {3, 2, true};
    case 7:
    case 8: return {4, 2, true};
    case 9: return {3, 3, false};
    case 10: return {5, 2, true};
    case 11:
    case 12: return {4, 3, true};
    case 13:
    case 14:
    case 15:
    case 16: return {4, 4, false};
    default: return {1, 1, false};
  }
}

int Error() { return static_cast<int>(GetLastError()); }

// Slots of pages that failed to load hold null and are skipped.
void Delete(HENHMETAFILE emf) {
  if (emf) DeleteEnhMetaFile(emf);
}

}  // namespace

// Scales page pixels by the cell's size over the page's and moves the origin to the cell's corner;
// a flip negates the scale and starts from the far edge. Example: a cell from x 100 to 300 and a
// page 1000 wide give sx 0.2, so page x 500 lands at 200; flipped, page x 0 lands at 300 and x
// 1000 at 100.
XFORM PageToCellTransform(const RECT& cell, SIZE page, bool flipX, bool flipY) {
  XFORM x{1, 0, 0, 1, 0, 0};
  // An empty page gets the identity rather than a division by zero.
  if (page.cx <= 0 || page.cy <= 0) return x;
  const FLOAT sx = static_cast<FLOAT>(cell.right - cell.left) / static_cast<FLOAT>(page.cx);
  const FLOAT sy = static_cast<FLOAT>(cell.bottom - cell.top) / static_cast<FLOAT>(page.cy);
  x.eM11 = flipX ? -sx : sx;
  x.eM22 = flipY ? -sy : sy;
  x.eDx = static_cast<FLOAT>(flipX ? cell.right : cell.left);
  x.eDy = static_cast<FLOAT>(flipY ? cell.bottom : cell.top);
  return x;
}

NupComposer::~NupComposer() { Clear(); }

// The copy belongs to the composer until Clear. The source is unlocked whether or not the copy
// worked, and a failed push_back frees the copy again.
BOOL NupComposer::AddMemoryBlock(HGLOBAL block) {
  const SIZE_T size = block ? GlobalSize(block) : 0;
  if (!size) return FALSE;
  const void* from = GlobalLock(block);
  if (!from) return FALSE;
  HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, size);
  void* to = copy ? GlobalLock(copy) : nullptr;
  if (to) {
    std::memcpy(to, from, size);
    GlobalUnlock(copy);
  }
  GlobalUnlock(block);
  if (!to) {
    if (copy) GlobalFree(copy);
    return FALSE;
  }
  try {
    blocks_.push_back(copy);
  } catch (...) {
    GlobalFree(copy);
    return FALSE;
  }
  return TRUE;
}

void NupComposer::Configure(const QuorvaneDEVMODE* firstPage) {
  const int n = firstPage ? DEVMODE_GetNUpPagesPerSheet(firstPage) : 0;
  // 0 means N-up off everywhere below: GetGrid gives one cell and AddPage never empties the sheet.
  pagesPerSheet_ = n <= 1 || n > kMaxPagesPerSheet ? 0 : n;
  // The frame is the border pen's width in device units, 5 with the border on.
  frame_ = firstPage && DEVMODE_IsNUpBorderEnabled(firstPage) ? 5 : 0;
  margin_ = 100;
  gap_ = 50;
  // Order 1 fills the grid column by column.
  columnFirst_ = firstPage && DEVMODE_GetNUpPageOrder(firstPage) == 1;
}

// The sheet is emptied on its first slot. With 4 per sheet, indices 0, 4 and 8 start afresh, and
// each page sits at its index modulo 4.
void NupComposer::AddPage(HENHMETAFILE page, std::vector<HENHMETAFILE> overlays, HENHMETAFILE underlay) {
  if (pagesPerSheet_ > 0 && currentIndex_ % pagesPerSheet_ == 0) Clear();
  pages_.push_back(page);
  underlays_.push_back(underlay);
  overlays_.push_back(std::move(overlays));
}

// The destructor also runs this; it frees every copied block and deletes every held metafile.
void NupComposer::Clear() {
  for (HGLOBAL block : blocks_) GlobalFree(block);
  blocks_.clear();
  for (HENHMETAFILE e : pages_) Delete(e);
  for (HENHMETAFILE e : underlays_) Delete(e);
  for (const auto& list : overlays_)
    for (HENHMETAFILE e : list) Delete(e);
  pages_.clear();
  underlays_.clear();
  overlays_.clear();
}

BOOL NupComposer::IsSheetComplete() const {
  // With 4 per sheet the sheet is complete at indices 3, 7, 11 and so on. It is complete at any
  // index once SetFinal has run, and always when N-up is off.
  return final_ || pagesPerSheet_ < 2 || (currentIndex_ % pagesPerSheet_) + 1 == pagesPerSheet_;
}

BOOL NupComposer::IsRotated() const { return GridOf(pagesPerSheet_).rotated; }

// Rotated grids are stored wide; on a portrait sheet (x < y) they swap, so 2-up there becomes 1
// column by 2 rows.
void NupComposer::GetGrid(LONG x, LONG y, int* columns, int* rows) const {
  const Grid g = GridOf(pagesPerSheet_);
  *columns = g.columns;
  *rows = g.rows;
  if (g.rotated && x < y) std::swap(*columns, *rows);
}

void NupComposer::GetCellSize(LONG x, LONG y, LONG pageWidth, LONG pageHeight, LONG* width, LONG* height,
                              LONG* offsetX, LONG* offsetY) const {
  *width = *height = *offsetX = *offsetY = 0;
  int c = 1, r = 1;
  GetGrid(x, y, &c, &r);
  // Printable width less both margins, the gaps between columns and a frame on either side of each
  // cell, shared by the columns. Example: x 4800 with 2 columns and frame 5 gives (4800 - 200 - 50
  // - 20) / 2 = 2265.
  const float v = static_cast<float>(x - 2 * margin_ - (c - 1) * gap_ - 2 * c * frame_) / c;
  const float t = static_cast<float>(y - 2 * margin_ - (r - 1) * gap_ - 2 * r * frame_) / r;
  // An empty cell or page is never divided by.
  if (v <= 0 || t <= 0 || pageWidth <= 0 || pageHeight <= 0) return;
  float w, h, ox = 0, oy = 0;
  // A page wider in proportion than the cell fills its width and is centred vertically; otherwise
  // it fills the height and is centred sideways. Example: a cell of 2265 x 3000 and a page of 1000
  // x 1000 give w = h = 2265 and oy = 367.
  if (static_cast<float>(pageWidth) / pageHeight > v / t) {
    w = v;
    h = v * pageHeight / pageWidth;
    oy = std::max(0.0f, (t - h) / 2);
  } else {
    h = t;
    w = t * pageWidth / pageHeight;
    ox = std::max(0.0f, (v - w) / 2);
  }
  *width = static_cast<LONG>(w);
  *height = static_cast<LONG>(h);
  *offsetX = static_cast<LONG>(ox);
  *offsetY = static_cast<LONG>(oy);
}

void NupComposer::GetCellPosition(LONG x, LONG y, int index, int* column, int* row) const {
  int c = 1, r = 1;
  GetGrid(x, y, &c, &r);
  // The index is reduced to its slot on the sheet. With 4 per sheet in 2 x 2, index 5 is slot 1:
  // column 1, row 0 when filling row-first; column 0, row 1 when filling column-first.
  const int i = pagesPerSheet_ > 0 ? index % pagesPerSheet_ : 0;
  if (columnFirst_) {
    *column = i / r;
    *row = i % r;
  } else {
    *column = i % c;
    *row = i / c;
  }
}

// Each cell to the left spans frame, offset, width, offset, frame and a gap, and the page's own
// cell adds one frame and offset before it. Column 1 therefore starts at margin + 3 * (frame + ox)
// + w + gap.
RECT NupComposer::GetPageRect(LONG x, LONG y, LONG pageWidth, LONG pageHeight, int index, BOOL* rotated) const {
  LONG w = 0, h = 0, ox = 0, oy = 0;
  GetCellSize(x, y, pageWidth, pageHeight, &w, &h, &ox, &oy);
  int column = 0, row = 0;
  GetCellPosition(x, y, index, &column, &row);
  // Written before the empty check, so it is set even when nothing fits.
  if (rotated) *rotated = IsRotated();
  if (w <= 0 || h <= 0) return RECT{0, 0, 0, 0};
  const LONG left = margin_ + (2 * column + 1) * (frame_ + ox) + column * (w + gap_);
  const LONG top = margin_ + (2 * row + 1) * (frame_ + oy) + row * (h + gap_);
  return RECT{left, top, left + w, top + h};
}

std::vector<HENHMETAFILE> NupComposer::GetOverlays(int index) const {
  const std::size_t i = pagesPerSheet_ > 0 ? static_cast<std::size_t>(index % pagesPerSheet_) : 0;
  return i < overlays_.size() ? overlays_[i] : std::vector<HENHMETAFILE>();
}

// The EMF frame is in hundredths of a millimetre, and the reference device's pixels per millimetre
// turn it into pixels. Example: 4960 pixels over 210000 micrometres is 23.62 per mm, so a frame of
// 21000 (210 mm) becomes 4960 pixels.
SIZE ForwardedPageSize(HENHMETAFILE emf) {
  ENHMETAHEADER h{};
  if (!emf || GetEnhMetaFileHeader(emf, sizeof h, &h) != sizeof h) return {0, 0};
  // Pixels per millimetre of the reference device; a header without its size gives no page.
  if (h.szlMicrometers.cx <= 0 || h.szlMicrometers.cy <= 0 || h.szlDevice.cx <= 0 || h.szlDevice.cy <= 0)
    return {0, 0};
  const float perMmX = h.szlDevice.cx / (h.szlMicrometers.cx / 1000.0f);
  const float perMmY = h.szlDevice.cy / (h.szlMicrometers.cy / 1000.0f);
  const float widthMm = (h.rclFrame.right - h.rclFrame.left) / 100.0f;
  const float heightMm = (h.rclFrame.bottom - h.rclFrame.top) / 100.0f;
  return {static_cast<LONG>(std::lround(widthMm * perMmX)), static_cast<LONG>(std::lround(heightMm * perMmY))};
}

void AddPageToSheet(LPCWSTR, DWORD page, RedirectTarget* first, LPCWSTR ownPrinter, DWORD copies, DWORD,
                    DWORD collate, DWORD) {
  if (!first || !first->composer) return;
  // At least one copy, so the overlay list always has an entry for copy 0.
  copies = std::max<DWORD>(copies, 1);
  PageKey key;
  const int r = ReadPageKey(ownPrinter, first->p, page, copies, key);
  // Only a result of 1 goes on; 2 waits a second before returning, and any other value returns at
  // once.
  if (r != 1) {
    if (r == 2) Sleep(1000);
    return;
  }
  // A page that cannot be loaded keeps its place on the sheet; its cell stays empty.
  HENHMETAFILE emf = LoadForwardedMetafile(key.file, key.size);
  // Collated sheets collect their fonts as each copy prints them.
  if (emf && !collate) CollectPageFonts(emf, first->fonts);
  HENHMETAFILE underlay = key.underlay[0] ? LoadForwardedMetafile(key.underlay, 0) : nullptr;
  // One overlay slot per copy, indexed by copy number when the sheet prints.
  std::vector<HENHMETAFILE> overlays(copies, nullptr);
  for (DWORD k = 0; k < copies; ++k)
    if (key.overlays[k][0]) overlays[k] = LoadForwardedMetafile(key.overlays[k].data(), 0);
  first->composer->AddPage(emf, std::move(overlays), underlay);
}

// page is the number of the sheet's last page, and the key of the sheet's first page supplies the
// settings. Example: with 4 held, page 8 reads the key of page 5. Always returns 0.
int PrintNupSheet(LPCWSTR printerName, LPCWSTR, DWORD page, RedirectTarget* target, LPCWSTR ownPrinter,
                  DWORD copies, DWORD, DWORD collate, DWORD printAsBitmap) {
  if (!target || !target->started || !target->composer) return 0;
  NupComposer& sheet = *target->composer;
  copies = std::max<DWORD>(copies, 1);
  const int held = sheet.PagesHeld();
  // With nothing held, or a page number below the held count, there is nothing to print.
  if (held == 0 || page < static_cast<DWORD>(held)) return 0;
  PageKey key;
  const int r = ReadPageKey(ownPrinter, target->p, page - static_cast<DWORD>(held) + 1, copies, key);
  if (r != 1) {
    if (r == 2) Sleep(1000);
    return 0;
  }
  // The first page's settings, the sheet turned against the pages where the grid asks for it.
  QuorvaneDEVMODE settings{};
  const bool haveSettings = key.Settings() != nullptr;
  if (haveSettings) {
    std::memcpy(&settings, key.Settings(), sizeof settings);
    // Rotated grids turn the orientation, so HORZRES and VERTRES below follow the turned sheet.
    if (sheet.IsRotated())
      settings.dmPublic.dmOrientation =
          settings.dmPublic.dmOrientation == DMORIENT_LANDSCAPE ? DMORIENT_PORTRAIT : DMORIENT_LANDSCAPE;
  }
  const BOOL inverted = haveSettings ? DEVMODE_IsPrintPagesInvertedEnabled(&settings) : FALSE;
  const BOOL watermarkOn = haveSettings ? WatermarkOn(settings, target->jobId) : FALSE;
  const bool flipX = haveSettings && DEVMODE_IsFlipPagesHorizontallyEnabled(&settings);
  const bool flipY = haveSettings && DEVMODE_IsFlipPagesVerticallyEnabled(&settings);
  const DWORD firstPage = page - static_cast<DWORD>(held) + 1;
  // Collated, one pass prints each copy on its own DC; uncollated, the first DC prints the sheet
  // once per copy. Either way copy = i + k runs up to copies - 1 and picks that copy's overlay.
  const DWORD contexts = collate ? copies : 1;
  const DWORD repeats = collate ? 1 : copies;
  const int frame = sheet.FrameWidth();
  for (DWORD k = 0; k < repeats; ++k) {
    for (DWORD i = 0; i < contexts && i < target->dcs.size(); ++i) {
      HDC dc = target->dcs[i];
      const int copy = static_cast<int>(i + k);
      if (haveSettings) ChangePhysicalPrinterSettings(dc, printerName, target->printer, &settings);
      if (StartPage(dc) <= 0) {
        WriteRedirectLog(u"Error at StartPage (copy: %d). Error: %d", static_cast<int>(i), Error());
        continue;
      }
      // The printable area in device pixels drives the grid.
      const LONG x = GetDeviceCaps(dc, HORZRES);
      const LONG y = GetDeviceCaps(dc, VERTRES);
      for (int m = 0; m < held; ++m) {
        HENHMETAFILE emf = sheet.Page(m);
        if (!emf) continue;
        // Collated copies collect their fonts here, the counterpart of the skip in AddPageToSheet.
        if (collate) CollectPageFonts(emf, target->fonts);
        const SIZE size = ForwardedPageSize(emf);
        const RECT rect = sheet.GetPageRect(x, y, size.cx, size.cy, m, nullptr);
        // A page of no size, or a sheet too small for the grid, gives an empty rectangle.
        if (rect.right <= rect.left || rect.bottom <= rect.top) continue;
        if (frame > 0) {
          // PS_INSIDEFRAME keeps the stroke inside the grown rectangle, so the border fills the
          // band around the cell without covering the page.
          HPEN pen = CreatePen(PS_INSIDEFRAME, frame, RGB(0, 0, 0));
          HGDIOBJ previous = SelectObject(dc, pen);
          Rectangle(dc, rect.left - frame, rect.top - frame, rect.right + frame, rect.bottom + frame);
          SelectObject(dc, previous);
          DeleteObject(pen);
        }
        // The watermark, the page and its overlay are drawn in the page's own coordinates, which
        // the world transform maps onto the cell's rectangle (mirrored there when the pages are
        // flipped); the clip keeps them inside it.
        IntersectClipRect(dc, rect.left, rect.top, rect.right, rect.bottom);
        SetGraphicsMode(dc, GM_ADVANCED);
        const XFORM toCell = PageToCellTransform(rect, size, flipX, flipY);
        SetWorldTransform(dc, &toCell);
        LogWatermark(ApplyPageImageWatermark(dc, haveSettings ? &settings : nullptr, key.devModeSize,
                                             firstPage + static_cast<DWORD>(m), 0, 0, size.cx, size.cy,
                                             target->jobId),
                     copy);
        // The whole page in its own pixels; the world transform does the scaling.
        const RECT whole{0, 0, size.cx, size.cy};
        if (!PrintPageMetafile(dc, emf, whole, printAsBitmap, watermarkOn, inverted))
          WriteRedirectLog(u"Error sending data to the printer (copy: %d). Error: %d", copy, Error());
        const std::vector<HENHMETAFILE> overlays = sheet.GetOverlays(m);
        if (static_cast<std::size_t>(copy) < overlays.size() && overlays[static_cast<std::size_t>(copy)] &&
            !PlayEnhMetaFile(dc, overlays[static_cast<std::size_t>(copy)], &whole))
          WriteRedirectLog(u"Error sending data to the printer [2] (copy: %d). Error: %d", copy, Error());
        // The identity must come first, because the graphics mode cannot return to compatible
        // while a world transform is set. Clearing the clip then lets the next cell start
        // unclipped.
        ModifyWorldTransform(dc, nullptr, MWT_IDENTITY);
        SetGraphicsMode(dc, GM_COMPATIBLE);
        SelectClipRgn(dc, nullptr);
      }
      if (EndPage(dc) <= 0) WriteRedirectLog(u"Error at EndPage (copy: %d), Error: %d", copy, Error());
    }
  }
  return 0;
}

}  // namespace jobstarter
