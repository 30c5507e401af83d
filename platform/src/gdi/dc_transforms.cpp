// World transforms, clipping, and saving and restoring a DC's state.
#include "gdi/dc_internal.h"

using namespace winlayer::gdi;
using namespace winlayer::ddi;

extern "C" {

// ---- World transforms and clipping -----------------------------------------------------------

namespace {

// Returns the product a×b for row-vector points, so a point goes through a first and then b. For
// example, a translating by 5 in x (eM11=eM22=1, eDx=5) and b scaling by 2 give eM11=eM22=2 and
// eDx=5*2=10, so (0,0) lands on (10,0).
XFORM Combine(const XFORM& a, const XFORM& b) {  // a, then b
  return {a.eM11 * b.eM11 + a.eM12 * b.eM21, a.eM11 * b.eM12 + a.eM12 * b.eM22,
          a.eM21 * b.eM11 + a.eM22 * b.eM21, a.eM21 * b.eM12 + a.eM22 * b.eM22,
          a.eDx * b.eM11 + a.eDy * b.eM21 + b.eDx, a.eDx * b.eM12 + a.eDy * b.eM22 + b.eDy};
}

// A transform the DC can take: finite and invertible.
bool Acceptable(const DeviceContext&, const XFORM& x) {
  // A NaN or infinite value in any of the six fields is rejected with ERROR_INVALID_PARAMETER.
  for (float v : {x.eM11, x.eM12, x.eM21, x.eM22, x.eDx, x.eDy})
    if (!std::isfinite(v)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
  // The determinant is taken in double so that products of large floats do not overflow. Zero
  // means the matrix has no inverse, so device points could not be mapped back to logical ones.
  // For example, {2,4,1,2} gives 2*2-4*1=0 and is refused.
  if (static_cast<double>(x.eM11) * x.eM22 - static_cast<double>(x.eM12) * x.eM21 == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

// With no recorder there is nothing to write, and the call succeeds. An exception from Add becomes
// ERROR_NOT_ENOUGH_MEMORY. Callers run this before changing the DC, so a failed write leaves their
// state as it was.
bool RecordOrFail(DeviceContext& dc, DWORD type, std::span<const BYTE> body) {
  if (!dc.recorder) return true;
  try {
    dc.recorder->Add(type, body);
    return true;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
}

}  // namespace

int WINAPI SetGraphicsMode(HDC hdc, int iMode) {
  ContextPtr dc = FindContext(hdc);
  if (!dc) return 0;
  // Only the two defined modes are accepted; any other value fails with 0, which is not a valid
  // old mode.
  if (iMode != static_cast<int>(GM_COMPATIBLE) && iMode != static_cast<int>(GM_ADVANCED)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Back to the compatible mode only once the transform is the identity again.
  if (iMode == static_cast<int>(GM_COMPATIBLE) && dc->Transformed()) return 0;
  // The previous mode is returned so the caller can put it back.
  const int old = dc->graphicsMode;
  dc->graphicsMode = iMode;
  return old;
}

int WINAPI GetGraphicsMode(HDC hdc) {
  ContextPtr dc = FindContext(hdc);
  return dc ? dc->graphicsMode : 0;
}

BOOL WINAPI SetWorldTransform(HDC hdc, const XFORM* lpxf) {
  ContextPtr dc = FindContext(hdc);
  if (!dc) return FALSE;
  // A world transform may be set only in the advanced mode.
  if (!lpxf || dc->graphicsMode != static_cast<int>(GM_ADVANCED)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Checks come first, then the record, then the assignment, so any failure leaves the world
  // transform untouched.
  if (!Acceptable(*dc, *lpxf)) return FALSE;
  if (!RecordOrFail(*dc, EMR_SETWORLDTRANSFORM, emf::Body().Put(*lpxf).span())) return FALSE;
  dc->world = *lpxf;
  return TRUE;
}

BOOL WINAPI GetWorldTransform(HDC hdc, LPXFORM lpxf) {
  ContextPtr dc = FindContext(hdc);
  if (!dc) return FALSE;
  if (!lpxf) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *lpxf = dc->world;
  return TRUE;
}

BOOL WINAPI ModifyWorldTransform(HDC hdc, const XFORM* lpxf, DWORD mode) {
  ContextPtr dc = FindContext(hdc);
  if (!dc) return FALSE;
  // Any mode other than MWT_IDENTITY needs a matrix. Any mode value outside the three known ones
  // is refused.
  if (dc->graphicsMode != static_cast<int>(GM_ADVANCED) || (mode != MWT_IDENTITY && !lpxf) ||
      (mode != MWT_IDENTITY && mode != MWT_LEFTMULTIPLY && mode != MWT_RIGHTMULTIPLY)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The identity stands in for a null lpxf, which the check above permits only for MWT_IDENTITY.
  const XFORM identity{1, 0, 0, 1, 0, 0};
  const XFORM given = lpxf ? *lpxf : identity;
  XFORM next = identity;
  // Left-multiply applies the given matrix before the current one, and right-multiply applies it
  // after. With world = scale 2 and given = translate x by 5, left gives eDx 10 and right gives
  // eDx 5.
  if (mode == MWT_LEFTMULTIPLY)
    next = Combine(given, dc->world);
  else if (mode == MWT_RIGHTMULTIPLY)
    next = Combine(dc->world, given);
  if (!Acceptable(*dc, next)) return FALSE;
  // The record holds the given matrix and the mode, not the product, so playback repeats the same
  // operation.
  if (!RecordOrFail(*dc, EMR_MODIFYWORLDTRANSFORM, emf::Body().Put(given).Put(mode).span())) return FALSE;
  dc->world = next;
  return TRUE;
}

int WINAPI IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
  ContextPtr dc = FindContext(hdc);
  if (!dc) return RGN_ERROR;
  // The record is written before the region work below.
  if (!RecordOrFail(*dc, EMR_INTERSECTCLIPRECT, emf::Body().Put(RECTL{left, top, right, bottom}).span()))
    return RGN_ERROR;
  try {
    // The rectangle is in logical units (turned with the transform); the clip is kept in
    // surface pixels.
    Region r;
    // Under rotation or shear the logical rectangle maps to a quadrilateral. Its corners go to
    // device points in drawing order, and the polygon is turned into a region.
    if (dc->Rotated()) {
      const auto [x0, y0] = dc->DevPoint(left, top);
      const auto [x1, y1] = dc->DevPoint(right, top);
      const auto [x2, y2] = dc->DevPoint(right, bottom);
      const auto [x3, y3] = dc->DevPoint(left, bottom);
      const double xy[] = {x0, y0, x1, y1, x2, y2, x3, y3};
      // Only pixels the DC can reach matter; the limit keeps a far rectangle's rows few.
      const RECTL surface = SurfaceBounds(dc->pso), device = dc->DefaultClipBox();
      r = Region::FromPolygon(xy, RECTL{std::min(surface.left, device.left), std::min(surface.top, device.top),
                                        std::max(surface.right, device.right), std::max(surface.bottom, device.bottom)});
    } else {
      // Axis-aligned mapping keeps a rectangle, but a negative scale can swap edges. For example,
      // DevX giving 100 and 90 is put in order by Ordered as 90..100.
      r = Region(Ordered(RECTL{dc->DevX(left), dc->DevY(top), dc->DevX(right), dc->DevY(bottom)}));
    }
    // With no clip yet, the mapped rectangle alone becomes the clip.
    if (dc->clip) r = Region::Combine(r, *dc->clip, RGN_AND);
    dc->clip = std::move(r);
    return dc->clip->Complexity();
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return RGN_ERROR;
  }
}

HRGN WINAPI CreateRectRgn(int x1, int y1, int x2, int y2) {
  // The coordinates reach Region unchanged; no DC mapping applies to a region object.
  return static_cast<HRGN>(NewObject({OBJ_REGION, false, RegionData{Region(RECTL{x1, y1, x2, y2})}}));
}

HRGN WINAPI CreateRectRgnIndirect(const RECT* lprect) {
  if (!lprect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreateRectRgn(lprect->left, lprect->top, lprect->right, lprect->bottom);
}

int WINAPI CombineRgn(HRGN hrgnDst, HRGN hrgnSrc1, HRGN hrgnSrc2, int iMode) {
  // The check relies on RGN_AND through RGN_COPY being consecutive values.
  if (iMode < RGN_AND || iMode > RGN_COPY) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return RGN_ERROR;
  }
  ObjectPtr dst = FindObject(hrgnDst), a = FindObject(hrgnSrc1);
  // RGN_COPY ignores the second source, so its handle is neither looked up nor checked.
  ObjectPtr b = iMode == RGN_COPY ? nullptr : FindObject(hrgnSrc2);
  const auto isRegion = [](const ObjectPtr& o) { return o && o->type == OBJ_REGION; };
  if (!isRegion(dst) || !isRegion(a) || (iMode != RGN_COPY && !isRegion(b))) {
    SetLastError(ERROR_INVALID_HANDLE);
    return RGN_ERROR;
  }
  try {
    // For a copy, an empty region fills the unused second operand.
    Region result = Region::Combine(std::get<RegionData>(a->data).region,
                                    b ? std::get<RegionData>(b->data).region : Region(), iMode);
    // The destination is replaced only after the result exists. So the destination may also be a
    // source, and an exception leaves it as it was.
    Region& target = std::get<RegionData>(dst->data).region;
    target = std::move(result);
    return target.Complexity();
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return RGN_ERROR;
  }
}

int WINAPI ExtSelectClipRgn(HDC hdc, HRGN hrgn, int mode) {
  ContextPtr dc = FindContext(hdc);
  if (!dc) return RGN_ERROR;
  // A null region is allowed only with RGN_COPY, where it removes the clip.
  if (mode < RGN_AND || mode > RGN_COPY || (!hrgn && mode != RGN_COPY)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return RGN_ERROR;
  }
  ObjectPtr object = hrgn ? FindObject(hrgn) : nullptr;
  if (hrgn && (!object || object->type != OBJ_REGION)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return RGN_ERROR;
  }
  try {
    if (dc->recorder) {
      // EMR_EXTSELECTCLIPRGN: the region's data (a header and its rectangles), none for NULL.
      emf::Body data;
      if (object) {
        const Region& region = std::get<RegionData>(object->data).region;
        const RECTL bounds = region.Bounds();
        constexpr DWORD kRegionHeader = 32, kRectangles = 1;
        const DWORD count = static_cast<DWORD>(region.rects().size());
        // The region data is a 32-byte header (its size, type 1, rectangle count, count*16 bytes,
        // bounds) followed by the rectangles. For two rectangles that is 64 bytes, and the record
        // body is 72 bytes.
        data.Put(kRegionHeader).Put(kRectangles).Put(count).Put(count * DWORD{16}).Put(bounds);
        for (const RECTL& r : region.rects()) data.Put(r);
      }
      emf::Body b;
      // The body holds the data size, the mode, then the data. With no region the size is 0.
      b.Put(static_cast<DWORD>(data.size())).Put(static_cast<DWORD>(mode)).PutBytes(data.span());
      dc->recorder->Add(EMR_EXTSELECTCLIPRGN, b.span());
    }
    if (!object) {
      dc->clip.reset();
      return SIMPLEREGION;
    }
    // The region is in device units; the clip in surface pixels.
    Region given = std::get<RegionData>(object->data).region;
    // The region's device units are moved by the physical offset into surface pixels.
    given.Offset(dc->gdi.ptlPhysOffset.x, dc->gdi.ptlPhysOffset.y);
    // With no clip, the DC's default clip box stands for the current clip.
    const Region current = dc->clip ? *dc->clip : Region(dc->DefaultClipBox());
    // A copy combines the region with itself, so it is taken as it is. Other modes combine the
    // current clip with the region; RGN_DIFF, for example, removes the region from the current
    // clip.
    dc->clip = Region::Combine(mode == RGN_COPY ? given : current, given, mode);
    const std::optional<Region> effective = dc->EffectiveClip();
    // The result reports the effective clip, which can differ from the stored one. With none, it
    // is SIMPLEREGION.
    return effective ? effective->Complexity() : SIMPLEREGION;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return RGN_ERROR;
  }
}

int WINAPI SelectClipRgn(HDC hdc, HRGN hrgn) { return ExtSelectClipRgn(hdc, hrgn, RGN_COPY); }

int WINAPI GetClipBox(HDC hdc, LPRECT lprect) {
  ContextPtr dc = FindContext(hdc);
  if (!dc) return RGN_ERROR;
  if (!lprect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return RGN_ERROR;
  }
  try {
    const std::optional<Region> clip = dc->EffectiveClip();
    // Intersecting with the default clip box keeps the reported box inside the DC's own area.
    const Region area = clip ? Region::Combine(*clip, Region(dc->DefaultClipBox()), RGN_AND) : Region(dc->DefaultClipBox());
    if (area.empty()) {
      *lprect = RECT{0, 0, 0, 0};
      return NULLREGION;
    }
    // The device box in logical units: the bounds of its corners taken back.
    const RECTL box = area.Bounds();
    double l = 0, t = 0, r = 0, b = 0;
    bool first = true;
    for (const auto& [px, py] : {std::pair<double, double>{double(box.left), double(box.top)},
                                 {double(box.right), double(box.top)},
                                 {double(box.right), double(box.bottom)},
                                 {double(box.left), double(box.bottom)}}) {
      const auto [lx, ly] = dc->LogicalPoint(px, py);
      l = first ? lx : std::min(l, lx);
      t = first ? ly : std::min(t, ly);
      r = first ? lx : std::max(r, lx);
      b = first ? ly : std::max(b, ly);
      first = false;
    }
    *lprect = RECT{DeviceContext::ClampCoord(l), DeviceContext::ClampCoord(t), DeviceContext::ClampCoord(r),
                   DeviceContext::ClampCoord(b)};
    return area.Complexity();
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return RGN_ERROR;
  }
}

int WINAPI SaveDC(HDC hdc) {
  ContextPtr dc = FindContext(hdc);
  if (!dc) return 0;
  // Levels a DC may stack: far beyond any nesting of drawing code, short of exhausting memory.
  constexpr std::size_t kMaxSaveLevels = 4096;
  // At the limit the save fails with ERROR_NOT_ENOUGH_MEMORY before anything is recorded.
  if (dc->saved.size() >= kMaxSaveLevels) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  if (!RecordOrFail(*dc, EMR_SAVEDC, {})) return 0;
  try {
    // The selected objects are held through their shared pointers, so the saved objects stay alive
    // while saved.
    dc->saved.push_back(SavedState{dc->pen, dc->brush, dc->font, dc->textColor, dc->bkColor, dc->bkMode,
                                   dc->textAlign, dc->rop2, dc->stretchMode, dc->pos, dc->brushOrg,
                                   dc->graphicsMode, dc->world, dc->clip, dc->meta});
    // The new depth is the level RestoreDC accepts, counting from 1.
    return static_cast<int>(dc->saved.size());
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
}

BOOL WINAPI RestoreDC(HDC hdc, int nSavedDC) {
  ContextPtr dc = FindContext(hdc);
  if (!dc) return FALSE;
  const std::int64_t levels = static_cast<std::int64_t>(dc->saved.size());
  // A level as SaveDC gave it, or a count back from the newest.
  const std::int64_t level = nSavedDC > 0 ? nSavedDC : levels + nSavedDC + 1;
  if (nSavedDC == 0 || level < 1 || level > levels) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The metafile stores the level relative to the newest, which is always negative. Level 3 of 3
  // gives -1, and level 1 gives -3.
  const LONG relative = static_cast<LONG>(level - levels - 1);
  if (!RecordOrFail(*dc, EMR_RESTOREDC, emf::Body().Put(relative).span())) return FALSE;
  // The state is moved out before the resize drops that level and every newer one.
  SavedState state = std::move(dc->saved[static_cast<std::size_t>(level - 1)]);
  dc->saved.resize(static_cast<std::size_t>(level - 1));
  // A metafile records the objects as they are selected again.
  if (dc->recorder) {
    try {
      // A failure while recording the selections is ignored, so the restore itself still
      // completes.
      for (const ObjectPtr& object : {state.pen, state.brush, state.font})
        if (object) RecordSelect(*dc, *object);
    } catch (...) {
    }
  }
  dc->pen = std::move(state.pen);
  dc->brush = std::move(state.brush);
  dc->font = std::move(state.font);
  dc->textColor = state.textColor;
  dc->bkColor = state.bkColor;
  dc->bkMode = state.bkMode;
  dc->textAlign = state.textAlign;
  dc->rop2 = state.rop2;
  dc->stretchMode = state.stretchMode;
  dc->pos = state.pos;
  dc->brushOrg = state.brushOrg;
  dc->graphicsMode = state.graphicsMode;
  dc->world = state.world;
  dc->clip = std::move(state.clip);
  dc->meta = std::move(state.meta);
  return TRUE;
}

}  // extern "C"
