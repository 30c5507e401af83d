// Layer-private: the surfaces behind a DC and a bitmap, for GDI calls that read pixels.
#pragma once

#include <memory>
#include <span>

#include <win/windows.h>

namespace winlayer::gdi {

// The surface a DC draws on, with the DC's logical (0, 0) on it; null for a handle that is no
// DC or a DC without a surface.
SURFOBJ* SurfaceOfDC(HDC hdc, POINT& origin);
// The surface of a bitmap object, kept alive by the result; null for a handle that is no bitmap.
std::shared_ptr<const void> SurfaceOfBitmap(HBITMAP bitmap, SURFOBJ*& pso);

// The DC's clip (with any earlier meta region) becomes its meta region, which later clips stay
// inside; the clip itself is cleared. A metafile's playback runs inside the clip it found.
bool FixMetaRegion(HDC hdc);
// Combines the DC's clip with rectangles in device units (ExtSelectClipRgn without a region
// object); false for a handle that is no DC.
bool ClipToDeviceRects(HDC hdc, std::span<const RECTL> rects, int mode);

}  // namespace winlayer::gdi
