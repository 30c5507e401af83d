// Text on a DC: laying out runs, straight or along a turned baseline, and drawing them.
#include "gdi/dc_internal.h"

namespace winlayer::gdi {

// Lays out a straight run in device pixels. The glyphs come from LayoutText, their advances are
// replaced when the caller gives some, and the pen starts at the aligned reference point. Each
// glyph's position is the pen before its own advance is added.
TextLayout LayOut(DeviceContext& dc, Font& font, LONG x, LONG y, std::u16string_view text, const INT* dx, bool pdy) {
  TextLayout t;
  t.run = LayoutText(font, text);
  // Advances given by the caller are logical; the world transform scales and mirrors them.
  if (dx) {
    t.run.width = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      // With ETO_PDY the caller's array holds x,y pairs, so glyph i's x advance is at 2*i. Each
      // advance is scaled by eM11 and clamped. Example: dx[i] = 10 with eM11 = 1.5 gives an
      // advance of 15.
      t.run.advances[i] = DeviceContext::ClampCoord(dx[pdy ? 2 * i : i] * static_cast<double>(dc.world.eM11));
      t.run.width += t.run.advances[i];
    }
  }
  // A mirrored font's advances run leftwards (negative) and its glyphs hang above the baseline.
  const LONG up = dc.world.eM22 < 0 ? -1 : 1;
  // The TA_CENTER mask covers the left, right and centre bits, and the TA_BASELINE mask covers the
  // top, bottom and baseline bits. Each compare below therefore tests one exact alignment.
  const UINT horizontal = dc.textAlign & TA_CENTER;
  const UINT vertical = dc.textAlign & TA_BASELINE;
  t.startX = dc.DevX(x);
  if (horizontal == TA_RIGHT)
    t.startX -= t.run.width;
  else if (horizontal == TA_CENTER)
    t.startX -= t.run.width / 2;
  // The default is top alignment: y marks the top of the cell, so the baseline sits one ascent
  // lower. Example: y = 100 and ascent 12 give 112, or 88 when eM22 is negative.
  t.baseline = dc.DevY(y) + up * font.ascent;
  if (vertical == TA_BASELINE)
    t.baseline = dc.DevY(y);
  else if (vertical == TA_BOTTOM)
    t.baseline = dc.DevY(y) - up * font.descent;
  t.positions.resize(text.size());
  LONG pen = t.startX;
  LONG penY = t.baseline;
  // A glyph with no image (HGLYPH_INVALID, or GetGlyph returning null) still gets a position and
  // still moves the pen by its advance.
  for (std::size_t i = 0; i < text.size(); ++i) {
    GLYPHPOS& gp = t.positions[i];
    gp.hg = t.run.glyphs[i];
    const GlyphImage* g = gp.hg == HGLYPH_INVALID ? nullptr : GetGlyph(font, gp.hg);
    gp.pgdf = g ? const_cast<GLYPHDEF*>(&g->def) : nullptr;
    gp.ptl = {pen, penY};
    pen += t.run.advances[i];
    // The y advance of pair i moves the glyphs after glyph i, never glyph i itself.
    if (dx && pdy) penY += DeviceContext::ClampCoord(dx[2 * i + 1] * static_cast<double>(dc.world.eM22));
  }
  t.endX = pen;
  // The box is built from the start baseline and the run width. Ordered swaps the edges when up is
  // -1, so top stays above bottom.
  t.box = Ordered(RECTL{t.startX, t.baseline - up * font.ascent, t.startX + t.run.width, t.baseline + up * font.descent});
  return t;
}

namespace {

// The system font has no LOGFONT of its own and takes the driver's default font from DEVINFO
// instead.
const LOGFONTW& LogFontOf(const DeviceContext& dc) {
  const auto& data = std::get<FontData>(dc.font->data);
  return data.systemFont ? dc.devinfo.lfDefaultFont : data.lf;
}

}  // namespace

// Lays out a turned run in a (u, v) frame: u runs along the baseline and v across it, both in
// logical units. t.frame turns frame offsets into device offsets, so every step and shift here
// stays logical until Apply.
AngledLayout LayOutAngled(DeviceContext& dc, Font& font, LONG x, LONG y, std::u16string_view text, const INT* dx,
                          bool pdy) {
  AngledLayout t;
  t.run = LayoutText(font, text);
  const TextAngles angles = AnglesOf(dc, LogFontOf(dc));
  t.frame = Turned(dc.world, angles.baseline);
  const Linear glyphs = Turned(dc.world, angles.glyphs);
  // Device pixels a logical unit along the glyph's own x axis spans.
  const double along = std::hypot(glyphs.xx, glyphs.yx);
  const double scale = dc.realizedScale;
  // The ascent and descent are in device pixels of the realized font; dividing by realizedScale
  // brings them into logical units.
  t.ascent = font.ascent / scale;
  t.descent = font.descent / scale;
  std::vector<std::pair<double, double>> steps(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (dx) {
      // Caller advances are used as they are, because the frame applies the world transform.
      // Without ETO_PDY the baseline never drops.
      steps[i] = {dx[pdy ? 2 * i : i], pdy ? dx[2 * i + 1] : 0};
    } else if (t.run.glyphs[i] != HGLYPH_INVALID) {
      const GlyphImage* g = GetGlyph(font, t.run.glyphs[i]);
      steps[i] = {g && along > 0 ? std::hypot(g->advanceX, g->advanceY) / along : 0.0, 0.0};
    }
    t.width += steps[i].first;
    t.drop += steps[i].second;
  }
  t.lengths.reserve(steps.size());
  for (const auto& st : steps) t.lengths.push_back(st.first);
  double shiftU = 0, shiftV = 0;
  const UINT horizontal = dc.textAlign & TA_CENTER;
  const UINT vertical = dc.textAlign & TA_BASELINE;
  // Right alignment moves back the whole width and drop, so the run ends at the reference point;
  // centre alignment moves back half of each.
  if (horizontal == TA_RIGHT) {
    shiftU = -t.width;
    shiftV = -t.drop;
  } else if (horizontal == TA_CENTER) {
    shiftU = -t.width / 2;
    shiftV = -t.drop / 2;
  }
  // Top alignment puts the baseline one ascent across from the reference point; baseline alignment
  // leaves v at 0.
  if (vertical == TA_TOP)
    shiftV += t.ascent;
  else if (vertical == TA_BOTTOM)
    shiftV -= t.descent;
  const auto [rx, ry] = dc.DevPoint(x, y);
  const auto [sx, sy] = t.frame.Apply(shiftU, shiftV);
  t.origin = {rx + sx, ry + sy};
  t.positions.resize(text.size());
  double u = 0, v = 0;
  bool any = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    GLYPHPOS& gp = t.positions[i];
    gp.hg = t.run.glyphs[i];
    const GlyphImage* g = gp.hg == HGLYPH_INVALID ? nullptr : GetGlyph(font, gp.hg);
    gp.pgdf = g ? const_cast<GLYPHDEF*>(&g->def) : nullptr;
    const auto [px, py] = t.frame.Apply(u, v);
    // Each position is the origin plus the turned (u, v) offset, clamped to device coordinates.
    gp.ptl = {DeviceContext::ClampCoord(t.origin.first + px), DeviceContext::ClampCoord(t.origin.second + py)};
    if (g && g->def.pgb) {
      const GLYPHBITS* gb = g->def.pgb;
      const RECTL box{gp.ptl.x + gb->ptlOrigin.x, gp.ptl.y + gb->ptlOrigin.y,
                      gp.ptl.x + gb->ptlOrigin.x + gb->sizlBitmap.cx, gp.ptl.y + gb->ptlOrigin.y + gb->sizlBitmap.cy};
      // t.ink is the union of every glyph bitmap's device box. `any` marks the first box, which
      // replaces the starting value instead of joining it.
      t.ink = any ? RECTL{std::min(t.ink.left, box.left), std::min(t.ink.top, box.top), std::max(t.ink.right, box.right),
                          std::max(t.ink.bottom, box.bottom)}
                  : box;
      any = true;
    }
    u += steps[i].first;
    v += steps[i].second;
  }
  return t;
}

namespace {

// Draws in a fixed order: background (the opaque rectangle, or else the cell band when bkMode is
// OPAQUE), then glyphs, then underline and strikeout bands, then the current-position update. Each
// fill's result is ANDed into ok.
BOOL DrawAngledText(DeviceContext& dc, Font& font, LONG x, LONG y, UINT options, const RECT* lprect,
                    std::u16string_view text, const INT* lpDx) {
  AngledLayout t = LayOutAngled(dc, font, x, y, text, lpDx, (options & ETO_PDY) != 0);
  std::optional<Region> clipShape;
  if ((options & ETO_CLIPPED) && lprect)
    clipShape = TurnedRect(dc, lprect->left, lprect->top, lprect->right, lprect->bottom);
  // Only the band fills go through the ETO_CLIPPED shape; the opaque rectangle is that shape
  // already.
  const auto clipped = [&](Region r) { return clipShape ? Region::Combine(r, *clipShape, RGN_AND) : r; };
  BOOL ok = TRUE;
  if ((options & ETO_OPAQUE) && lprect)
    ok &= FillShape(dc, TurnedRect(dc, lprect->left, lprect->top, lprect->right, lprect->bottom), dc.bkColor, 0xF0, false);
  else if (dc.bkMode == OPAQUE && !text.empty())
    ok &= FillShape(dc, clipped(t.Band(dc, -t.ascent, t.descent)), dc.bkColor, 0xF0, false);
  // The driver or engine text call is skipped when no glyph ink meets the surface.
  if (!text.empty() && !IsEmpty(Intersect(t.ink, SurfaceBounds(dc.pso)))) {
    std::u16string chars(text);
    STROBJ so{};
    so.cGlyphs = static_cast<ULONG>(chars.size());
    so.flAccel = lpDx ? 0 : SO_FLAG_DEFAULT_PLACEMENT;
    so.rclBkGround = t.ink;
    so.pgp = t.positions.data();
    so.pwszOrg = chars.data();
    CallClip clip(dc, t.ink, nullptr, clipShape ? &*clipShape : nullptr);
    CallBrush fore(dc.textColor, dc.pso, false);
    CallBrush back(dc.bkColor, dc.pso, false);
    POINTL origin{dc.gdi.ptlPhysOffset.x, dc.gdi.ptlPhysOffset.y};
    // The MIX carries rop2 in both its foreground and its background byte.
    const MIX mix = static_cast<MIX>(dc.rop2 | (dc.rop2 << 8));
    if (dc.Hooked(HOOK_TEXTOUT, INDEX_DrvTextOut))
      ok &= dc.Fn<PFN_DrvTextOut>(INDEX_DrvTextOut)(dc.pso, &so, &font.fo, clip.get(), nullptr, nullptr, fore.get(),
                                                     back.get(), &origin, mix);
    else
      ok &= EngTextOut(dc.pso, &so, &font.fo, clip.get(), nullptr, nullptr, fore.get(), back.get(), &origin, mix);
  }
  const double scale = dc.realizedScale;
  const ULONG penRop = Rop3FromMix(static_cast<ULONG>(dc.rop2));
  if (font.request.underline && !text.empty()) {
    // The underline band starts underlinePosition below the baseline. The strikeout band starts
    // strikeoutPosition above it, hence the negation.
    const double top = font.underlinePosition / scale;
    ok &= FillShape(dc, clipped(t.Band(dc, top, top + font.underlineThickness / scale)), dc.textColor, penRop, false);
  }
  if (font.request.strikeout && !text.empty()) {
    const double top = -font.strikeoutPosition / scale;
    ok &= FillShape(dc, clipped(t.Band(dc, top, top + font.strikeoutThickness / scale)), dc.textColor, penRop, false);
  }
  // The current position moves only when every step succeeded. The device end point is mapped back
  // through LogicalPoint.
  if (ok && (dc.textAlign & TA_UPDATECP)) {
    // The current position moves to the end of the run along the baseline.
    const auto [ex, ey] = t.frame.Apply(t.width, t.drop);
    const auto [rx, ry] = dc.DevPoint(x, y);
    const auto [lx, ly] = dc.LogicalPoint(rx + ex, ry + ey);
    dc.pos = {DeviceContext::ClampCoord(lx), DeviceContext::ClampCoord(ly)};
  }
  return ok;
}

// A width in device pixels in the DC's logical units.
LONG LogicalWidth(const DeviceContext& dc, LONG device) {
  // With eM11 = 0 the device value is returned as it is. Example: 200 pixels with eM11 = 2 give
  // 100; a negative eM11 gives a negative width.
  return dc.world.eM11 != 0 ? DeviceContext::ClampCoord(device / static_cast<double>(dc.world.eM11)) : device;
}

}  // namespace

}  // namespace winlayer::gdi

using namespace winlayer::gdi;
using namespace winlayer::ddi;

extern "C" {

BOOL WINAPI ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* lprect, LPCWSTR lpString, UINT c,
                        const INT* lpDx) {
  ContextPtr dc = FindContext(hdc);
  if (!dc) return FALSE;
  if (c > 0 && !lpString) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // One call draws at most this many characters: more is not a line of text on any page.
  constexpr UINT kMaxTextRun = 1u << 20;
  // Glyph-index strings are refused before any path is chosen.
  if (c > kMaxTextRun || (options & ETO_GLYPH_INDEX)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  try {
    // A recording DC takes the logical arguments as they are, with TA_UPDATECP already resolved;
    // nothing is laid out or drawn.
    if (dc->recorder) {
      if (dc->textAlign & TA_UPDATECP) {
        x = dc->pos.x;
        y = dc->pos.y;
      }
      return RecordText(*dc, x, y, options, lprect, std::u16string_view(lpString ? lpString : u"", c), lpDx);
    }
    Font* font = DcFont(*dc);
    if (!font) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return FALSE;
    }
    if (dc->realizedAngled) {
      if (dc->textAlign & TA_UPDATECP) {
        x = dc->pos.x;
        y = dc->pos.y;
      }
      return DrawAngledText(*dc, *font, x, y, options, lprect, std::u16string_view(lpString ? lpString : u"", c), lpDx);
    }
    RECTL rect{};
    if (lprect) rect = Ordered(RECTL{dc->DevX(lprect->left), dc->DevY(lprect->top), dc->DevX(lprect->right),
                                     dc->DevY(lprect->bottom)});
    // An empty string only fills the opaque rectangle. The current position is neither read nor
    // moved.
    if (c == 0) {
      if ((options & ETO_OPAQUE) && lprect) return FillDevice(*dc, rect, dc->bkColor, 0xF0, false);
      return TRUE;
    }
    if (dc->textAlign & TA_UPDATECP) {
      x = dc->pos.x;
      y = dc->pos.y;
    }
    std::u16string text(lpString, c);
    TextLayout t = LayOut(*dc, *font, x, y, text, lpDx, (options & ETO_PDY) != 0);

    STROBJ so{};
    so.cGlyphs = c;
    so.flAccel = SO_HORIZONTAL | (lpDx ? 0 : SO_FLAG_DEFAULT_PLACEMENT);
    so.rclBkGround = t.box;
    so.pgp = t.positions.data();
    so.pwszOrg = text.data();

    // Two entries at most are filled. The zeroed entry after them ends the array, as the prclExtra
    // list of DrvTextOut requires.
    RECTL extra[3]{};
    int n = 0;
    const LONG up = dc->world.eM22 < 0 ? -1 : 1;
    if (font->request.underline) {
      // The underline lies below the baseline and the strikeout above it, both mirrored by up.
      const LONG top = t.baseline + up * font->underlinePosition;
      extra[n++] = Ordered(RECTL{t.startX, top, t.endX, top + up * font->underlineThickness});
    }
    if (font->request.strikeout) {
      const LONG top = t.baseline - up * font->strikeoutPosition;
      extra[n++] = Ordered(RECTL{t.startX, top, t.endX, top + up * font->strikeoutThickness});
    }

    RECTL opaque{};
    bool haveOpaque = false;
    if ((options & ETO_OPAQUE) && lprect) {
      opaque = rect;
      haveOpaque = true;
    } else if (dc->bkMode == OPAQUE) {
      opaque = t.box;
      haveOpaque = true;
    }
    // The area drawn takes in the opaque rectangle and then grows by a character width and a cell
    // height. CallClip below is bounded by this area.
    RECTL drawn = t.box;
    if (haveOpaque) drawn = {std::min(drawn.left, opaque.left), std::min(drawn.top, opaque.top),
                             std::max(drawn.right, opaque.right), std::max(drawn.bottom, opaque.bottom)};
    // Glyph images can reach past the background box (italics, accents): the clip then comes
    // from the surface.
    drawn = {drawn.left - font->maxCharWidth, drawn.top - font->ascent, drawn.right + font->maxCharWidth,
             drawn.bottom + font->descent};
    // With ETO_CLIPPED, only the part of the clip rectangle on the surface can be visible.
    const RECTL visible = Intersect(drawn, (options & ETO_CLIPPED) && lprect ? Intersect(rect, SurfaceBounds(dc->pso))
                                                                             : SurfaceBounds(dc->pso));
    // Text entirely off the surface still succeeds and still moves the current position.
    if (IsEmpty(visible)) {
      if (dc->textAlign & TA_UPDATECP) dc->pos.x = x + LogicalWidth(*dc, t.run.width);
      return TRUE;
    }
    CallClip clip(*dc, drawn, (options & ETO_CLIPPED) && lprect ? &rect : nullptr);
    CallBrush fore(dc->textColor, dc->pso, false);
    CallBrush back(dc->bkColor, dc->pso, false);
    POINTL origin{dc->gdi.ptlPhysOffset.x, dc->gdi.ptlPhysOffset.y};
    const MIX mix = static_cast<MIX>(dc->rop2 | (dc->rop2 << 8));
    BOOL ok;
    if (dc->Hooked(HOOK_TEXTOUT, INDEX_DrvTextOut))
      ok = dc->Fn<PFN_DrvTextOut>(INDEX_DrvTextOut)(dc->pso, &so, &font->fo, clip.get(), n ? extra : nullptr,
                                                     haveOpaque ? &opaque : nullptr, fore.get(), back.get(), &origin,
                                                     mix);
    else
      ok = EngTextOut(dc->pso, &so, &font->fo, clip.get(), n ? extra : nullptr, haveOpaque ? &opaque : nullptr,
                      fore.get(), back.get(), &origin, mix);
    // Only x moves, by the run's width in logical units; y stays where it was.
    if (ok && (dc->textAlign & TA_UPDATECP)) dc->pos.x = x + LogicalWidth(*dc, t.run.width);
    return ok;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

BOOL WINAPI TextOutW(HDC hdc, int x, int y, LPCWSTR lpString, int c) {
  // A negative count is refused here because the cast to UINT would turn it into a huge run.
  if (c < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return ExtTextOutW(hdc, x, y, 0, nullptr, lpString, static_cast<UINT>(c), nullptr);
}

BOOL WINAPI GetTextExtentPoint32W(HDC hdc, LPCWSTR lpString, int c, LPSIZE psizl) {
  ContextPtr dc = FindContext(hdc);
  if (!dc) return FALSE;
  if (c < 0 || !psizl || (c > 0 && !lpString)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  try {
    Font* font = DcFont(*dc);
    if (!font) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return FALSE;
    }
    const std::u16string_view text(lpString, static_cast<std::size_t>(c));
    // The angled layout is taken at the origin; only its width along the baseline is used, made
    // positive.
    if (dc->realizedAngled) {
      // A turned run is measured along its baseline, in logical units.
      const AngledLayout t = LayOutAngled(*dc, *font, 0, 0, text, nullptr, false);
      psizl->cx = DeviceContext::ClampCoord(std::fabs(t.width));
      psizl->cy = DeviceContext::ClampCoord((font->ascent + font->descent) / dc->realizedScale);
      return TRUE;
    }
    const TextRun run = LayoutText(*font, text);
    // Both sizes go back through the world scale and are made positive, so mirrored transforms
    // still report positive extents. With eM22 = 0 the device height is returned.
    psizl->cx = std::abs(LogicalWidth(*dc, run.width));
    psizl->cy = dc->world.eM22 != 0 ? std::abs(DeviceContext::ClampCoord((font->ascent + font->descent) / static_cast<double>(dc->world.eM22)))
                                    : font->ascent + font->descent;
    return TRUE;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

}  // extern "C"
