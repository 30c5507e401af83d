// N-up sheets for redirect printing: the forwarded pages collected into sheets of N pages, each
// page scaled into a cell of a grid, the sheet printed on every redirect printer.
#pragma once

#include <vector>

#include <win/windows.h>

#include "redirect.h"

struct QuorvaneDEVMODE;

namespace jobstarter {

// More pages than this on a sheet is not a grid the sheet knows: N-up is off.
inline constexpr int kMaxPagesPerSheet = 16;

class NupComposer {
 public:
  NupComposer() = default;
  ~NupComposer();
  NupComposer(const NupComposer&) = delete;
  NupComposer& operator=(const NupComposer&) = delete;

  // From page 1's settings; 1, 0 and more than kMaxPagesPerSheet are N-up off.
  void Configure(const QuorvaneDEVMODE* firstPage);
  int PagesPerSheet() const { return pagesPerSheet_; }
  void SetCurrentPageIndex(int index) { currentIndex_ = index; }
  void SetFinal() { final_ = true; }

  // Takes ownership of the metafiles (any may be null; one overlay entry per copy).
  void AddPage(HENHMETAFILE page, std::vector<HENHMETAFILE> overlays, HENHMETAFILE underlay);
  // Keeps a copy of the block with the sheet (freed when the sheet is cleared); FALSE when the
  // block cannot be read or copied.
  BOOL AddMemoryBlock(HGLOBAL block);
  std::size_t MemoryBlockCount() const { return blocks_.size(); }
  void Clear();
  BOOL IsSheetComplete() const;
  BOOL IsRotated() const;
  // Columns and rows for a sheet of printable size X by Y.
  void GetGrid(LONG x, LONG y, int* columns, int* rows) const;
  // The page's drawing size in its cell and its offset there; all zero when nothing fits.
  void GetCellSize(LONG x, LONG y, LONG pageWidth, LONG pageHeight, LONG* width, LONG* height, LONG* offsetX,
                   LONG* offsetY) const;
  void GetCellPosition(LONG x, LONG y, int index, int* column, int* row) const;
  // The page's rectangle on the sheet; empty when nothing fits.
  RECT GetPageRect(LONG x, LONG y, LONG pageWidth, LONG pageHeight, int index, BOOL* rotated) const;
  std::vector<HENHMETAFILE> GetOverlays(int index) const;

  int PagesHeld() const { return static_cast<int>(pages_.size()); }
  HENHMETAFILE Page(int i) const { return pages_[static_cast<std::size_t>(i)]; }
  int FrameWidth() const { return frame_; }

 private:
  int pagesPerSheet_ = 0;
  int currentIndex_ = 0;
  int frame_ = 0;
  int margin_ = 100;
  int gap_ = 50;
  bool columnFirst_ = false;
  bool final_ = false;
  std::vector<HGLOBAL> blocks_;
  std::vector<HENHMETAFILE> pages_;
  std::vector<HENHMETAFILE> underlays_;
  std::vector<std::vector<HENHMETAFILE>> overlays_;
};

// The world transform that maps a page of `page` pixels onto the cell's rectangle, mirrored
// within it by either flip.
XFORM PageToCellTransform(const RECT& cell, SIZE page, bool flipX, bool flipY);

// A forwarded page's size in its own pixels, from its EMF header; 0 x 0 when the header has
// no usable reference device.
SIZE ForwardedPageSize(HENHMETAFILE emf);

// Both use the composer the target shares with the others.
void AddPageToSheet(LPCWSTR documentName, DWORD page, RedirectTarget* first, LPCWSTR ownPrinter, DWORD copies,
                    DWORD scalingMode, DWORD collate, DWORD printAsBitmap);
int PrintNupSheet(LPCWSTR printerName, LPCWSTR documentName, DWORD page, RedirectTarget* target, LPCWSTR ownPrinter,
                  DWORD copies, DWORD scalingMode, DWORD collate, DWORD printAsBitmap);

}  // namespace jobstarter
