/*
 * Keeps a set of pixels as rectangles that do not overlap, grouped into horizontal bands, where
 * every rectangle of a band shares its top and bottom. Combine splits both operands at every band
 * edge, so each strip between two neighbouring edges lies wholly inside or outside each operand's
 * bands. CombineSpans then splits the strip at every span edge and keeps each piece by the boolean
 * mode. FromPolygon samples pixel centres row by row and pairs edge crossings by the even-odd
 * rule. Both feed Push, which joins equal neighbouring strips back into tall bands. RectsOf
 * flattens the bands into the sorted list that rects_ requires.
 */
#include "gdi/region.h"

#include <algorithm>
#include <cmath>

namespace winlayer::gdi {
namespace {

using Spans = std::vector<std::pair<LONG, LONG>>;  // left, right; sorted, apart

// One strip [top, bottom) and the sorted, separate spans that cover it.
struct Band {
  LONG top, bottom;
  Spans xs;
};

// Starts a new band whenever the top changes. This holds only if rects_ is sorted by top and each
// band's rectangles share top and bottom, which RectsOf and the one-rectangle constructor produce.
std::vector<Band> BandsOf(const std::vector<RECTL>& rects) {
  std::vector<Band> bands;
  for (const RECTL& r : rects) {
    if (bands.empty() || bands.back().top != r.top) bands.push_back({r.top, r.bottom, {}});
    bands.back().xs.push_back({r.left, r.right});
  }
  return bands;
}

// `a` and `b` say whether a piece lies in each operand. Any other mode, RGN_COPY included, keeps
// exactly a's pieces.
bool Keeps(int mode, bool a, bool b) {
  switch (mode) {
    case RGN_AND: return a && b;
    case RGN_OR: return a || b;
    case RGN_XOR: return a != b;
    case RGN_DIFF: return a && !b;
    default: return a;
  }
}

// Between two consecutive merged edges, a piece is wholly in or out of each input, so testing its
// left end decides it. Example: a = {[0,10)} and b = {[5,15)} give edges 0, 5, 10, 15. RGN_XOR
// keeps [0,5) and [10,15); RGN_OR keeps all three pieces and joins them into [0,15).
Spans CombineSpans(const Spans* a, const Spans* b, int mode) {
  std::vector<LONG> edges;
  for (const Spans* s : {a, b})
    if (s)
      for (const auto& [l, r] : *s) {
        edges.push_back(l);
        edges.push_back(r);
      }
  std::sort(edges.begin(), edges.end());
  // Repeated edges would otherwise make pieces of zero width.
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  const auto inside = [](const Spans* s, LONG x) {
    if (!s) return false;
    // The span before the first span starting after x is the only one that can hold x, since spans
    // are sorted and apart; the right end is excluded.
    auto it = std::upper_bound(s->begin(), s->end(), x, [](LONG v, const auto& span) { return v < span.first; });
    return it != s->begin() && x < std::prev(it)->second;
  };
  Spans out;
  for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
    const LONG l = edges[i], r = edges[i + 1];
    if (!Keeps(mode, inside(a, l), inside(b, l))) continue;
    // Joining touching pieces keeps spans apart, which the lookup in `inside` and the span
    // comparison in Push rely on.
    if (!out.empty() && out.back().second == l)
      out.back().second = r;
    else
      out.push_back({l, r});
  }
  return out;
}

// Appends a band, joining it to the band above when they meet and have the same spans.
void Push(std::vector<Band>& bands, LONG top, LONG bottom, Spans xs) {
  if (xs.empty() || bottom <= top) return;
  // Example: OR of [0,10)×[0,5) and [0,10)×[5,10) yields two strips with equal spans, joined here
  // into one band, so Complexity reports SIMPLEREGION.
  if (!bands.empty() && bands.back().bottom == top && bands.back().xs == xs) {
    bands.back().bottom = bottom;
    return;
  }
  bands.push_back({top, bottom, std::move(xs)});
}

// Emits one rectangle per span, band by band and then left to right, the order rects_ requires.
std::vector<RECTL> RectsOf(const std::vector<Band>& bands) {
  std::vector<RECTL> rects;
  for (const Band& b : bands)
    for (const auto& [l, r] : b.xs) rects.push_back({l, b.top, r, b.bottom});
  return rects;
}

}  // namespace

// Reversed corners are swapped, so {10,10,0,0} becomes {0,0,10,10}; a rectangle of zero width or
// height gives the empty region.
Region::Region(const RECTL& r) {
  const RECTL o{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                std::max(r.top, r.bottom)};
  if (o.right > o.left && o.bottom > o.top) rects_.push_back(o);
}

// An empty region has the all-zero rectangle as its bounds.
RECTL Region::Bounds() const {
  if (rects_.empty()) return {0, 0, 0, 0};
  RECTL b = rects_.front();
  for (const RECTL& r : rects_)
    b = {std::min(b.left, r.left), std::min(b.top, r.top), std::max(b.right, r.right), std::max(b.bottom, r.bottom)};
  return b;
}

int Region::Complexity() const {
  return rects_.empty() ? NULLREGION : rects_.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// Shifting every rectangle by the same amount keeps the order and the band form, so nothing is
// rebuilt.
void Region::Offset(LONG dx, LONG dy) {
  for (RECTL& r : rects_) r = {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

// Right and bottom edges are outside.
bool Region::Contains(LONG x, LONG y) const {
  return std::any_of(rects_.begin(), rects_.end(),
                     [&](const RECTL& r) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; });
}

Region Region::Combine(const Region& a, const Region& b, int mode) {
  if (mode == RGN_COPY) return a;
  const std::vector<Band> ba = BandsOf(a.rects_), bb = BandsOf(b.rects_);
  std::vector<LONG> edges;
  for (const auto* list : {&ba, &bb})
    for (const Band& band : *list) {
      edges.push_back(band.top);
      edges.push_back(band.bottom);
    }
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  std::vector<Band> out;
  // Strips go from top to bottom, so each cursor only moves forward past bands that end at or
  // above the strip's top.
  std::size_t ia = 0, ib = 0;
  for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
    const LONG top = edges[i], bottom = edges[i + 1];
    while (ia < ba.size() && ba[ia].bottom <= top) ++ia;
    while (ib < bb.size() && bb[ib].bottom <= top) ++ib;
    // Every band edge is a strip edge, so a band that starts at or above the strip's top covers
    // the whole strip.
    const Spans* sa = ia < ba.size() && ba[ia].top <= top ? &ba[ia].xs : nullptr;
    const Spans* sb = ib < bb.size() && bb[ib].top <= top ? &bb[ib].xs : nullptr;
    if (!sa && !sb) continue;
    Push(out, top, bottom, CombineSpans(sa, sb, mode));
  }
  Region r;
  r.rects_ = RectsOf(out);
  return r;
}

// Returns the empty region for fewer than three points, an empty limit or any non-finite
// coordinate; a trailing odd value is ignored.
Region Region::FromPolygon(std::span<const double> xy, const RECTL& limit) {
  Region result;
  const std::size_t n = xy.size() / 2;
  if (n < 3 || limit.right <= limit.left || limit.bottom <= limit.top) return result;
  double minY = xy[1], maxY = xy[1];
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::isfinite(xy[2 * i]) || !std::isfinite(xy[2 * i + 1])) return result;
    minY = std::min(minY, xy[2 * i + 1]);
    maxY = std::max(maxY, xy[2 * i + 1]);
  }
  // Rows whose centres the polygon may cover, within the limit.
  // Far points (a turned metafile can put them anywhere) are held to the limit before they
  // become rows.
  const double top = limit.top, bottom = limit.bottom;
  const LONG first = static_cast<LONG>(std::clamp(std::floor(minY - 0.5), top, bottom));
  // Example: minY 2.3 and maxY 7.6 give rows 1 to 8 (floor 1.8, ceil 8.1). Rows whose centres miss
  // the polygon get no crossings.
  const LONG last = static_cast<LONG>(std::clamp(std::ceil(maxY + 0.5), top, bottom));
  std::vector<Band> bands;
  std::vector<double> cuts;
  for (LONG y = first; y < last; ++y) {
    const double yc = y + 0.5;
    cuts.clear();
    for (std::size_t i = 0; i < n; ++i) {
      const double x0 = xy[2 * i], y0 = xy[2 * i + 1];
      const double x1 = xy[2 * ((i + 1) % n)], y1 = xy[2 * ((i + 1) % n) + 1];
      // The half-open test counts a vertex shared by two edges once. It skips horizontal edges,
      // where y1 == y0 would divide by zero.
      if ((y0 <= yc && yc < y1) || (y1 <= yc && yc < y0)) cuts.push_back(x0 + (yc - y0) * (x1 - x0) / (y1 - y0));
    }
    std::sort(cuts.begin(), cuts.end());
    Spans xs;
    // Sorted crossings taken in pairs (first to second, third to fourth) give the even-odd rule.
    for (std::size_t i = 0; i + 1 < cuts.size(); i += 2) {
      // Pixels whose centres lie in [cut, next cut).
      const double l = std::clamp(std::ceil(cuts[i] - 0.5), double(limit.left), double(limit.right));
      // Example: crossings 2.3 and 5.5 give l = 2 and r = 5, the pixels whose centres 2.5, 3.5 and
      // 4.5 lie in [2.3, 5.5).
      const double r = std::clamp(std::ceil(cuts[i + 1] - 0.5), double(limit.left), double(limit.right));
      if (r <= l) continue;
      // Pairs that overlap or touch after rounding are merged, so the spans stay sorted and apart.
      if (!xs.empty() && xs.back().second >= static_cast<LONG>(l))
        xs.back().second = std::max(xs.back().second, static_cast<LONG>(r));
      else
        xs.push_back({static_cast<LONG>(l), static_cast<LONG>(r)});
    }
    // Each row is a band one pixel tall; Push joins equal rows, so an upright rectangle ends as a
    // single band.
    Push(bands, y, y + 1, std::move(xs));
  }
  result.rects_ = RectsOf(bands);
  return result;
}

}  // namespace winlayer::gdi
