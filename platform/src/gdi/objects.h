// Layer-private: the surfaces behind a DC and a bitmap, for GDI calls that read pixels.
#pragma once

#include <memory>

#include <win/windows.h>

namespace winlayer::gdi {

// The surface a DC draws on, with the DC's logical (0, 0) on it; null for a handle that is no
// DC or a DC without a surface.
SURFOBJ* SurfaceOfDC(HDC hdc, POINT& origin);
// The surface of a bitmap object, kept alive by the result; null for a handle that is no bitmap.
std::shared_ptr<const void> SurfaceOfBitmap(HBITMAP bitmap, SURFOBJ*& pso);

}  // namespace winlayer::gdi
