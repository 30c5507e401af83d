// Layer-private: device contexts that draw on an engine surface without a driver (windows).
#pragma once

#include <span>

#include <win/windows.h>

namespace winlayer::gdi {

// A DC over `pso` (which must outlive it) whose logical (0, 0) is `origin` on the surface.
// DeleteDC frees it; the surface stays.
HDC CreateSurfaceDC(SURFOBJ* pso, POINT origin);
// From now on the DC draws only inside these surface rectangles (a window's visible part).
void SetSurfaceDCVisible(HDC hdc, std::span<const RECT> rects);

}  // namespace winlayer::gdi
