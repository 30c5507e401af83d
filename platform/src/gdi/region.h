// Layer-private: regions as sets of rectangles that do not overlap, in bands from top to bottom.
// The same form serves region objects (CreateRectRgn and kin), a DC's clip and the shapes the
// rasteriser fills under a rotating transform (the spans of a polygon).
#pragma once

#include <span>
#include <vector>

#include <win/windows.h>

namespace winlayer::gdi {

class Region {
 public:
  Region() = default;
  explicit Region(const RECTL& r);
  // The pixels inside `limit` whose centres lie inside the polygon (even-odd rule).
  static Region FromPolygon(std::span<const double> xy /* x0, y0, x1, y1, ... */, const RECTL& limit);

  const std::vector<RECTL>& rects() const { return rects_; }
  bool empty() const { return rects_.empty(); }
  RECTL Bounds() const;
  // NULLREGION, SIMPLEREGION or COMPLEXREGION.
  int Complexity() const;
  void Offset(LONG dx, LONG dy);
  bool Contains(LONG x, LONG y) const;

  // RGN_AND, RGN_OR, RGN_XOR or RGN_DIFF of a and b; RGN_COPY gives a.
  static Region Combine(const Region& a, const Region& b, int mode);

 private:
  std::vector<RECTL> rects_;  // sorted by band (top), then left; bands as tall as they can be
};

}  // namespace winlayer::gdi
