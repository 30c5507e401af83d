// Layer-private: device contexts that draw on an engine surface without a driver (windows).
#pragma once

#include <win/windows.h>

namespace winlayer::gdi {

// A DC over `pso` (which must outlive it) whose logical (0, 0) is `origin` on the surface.
// DeleteDC frees it; the surface stays.
HDC CreateSurfaceDC(SURFOBJ* pso, POINT origin);

}  // namespace winlayer::gdi
