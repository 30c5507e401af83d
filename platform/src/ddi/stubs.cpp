// Placeholders until the engine lands: every call fails with ERROR_CALL_NOT_IMPLEMENTED.
#include <win/windows.h>


extern "C" {
// Each stub here sets ERROR_CALL_NOT_IMPLEMENTED and returns its call's failure value: null for
// handles and pointers, and 0 for BOOL results and counts.
HPALETTE APIENTRY EngCreatePalette(ULONG iMode, ULONG cColors, ULONG* pulColors, FLONG flRed, FLONG flGreen, FLONG flBlue) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return nullptr;
}
// Returns 0, which is FALSE, so callers that check for success take their failure path.
BOOL APIENTRY EngDeletePalette(HPALETTE hpal) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return 0;
}
HBITMAP APIENTRY EngCreateBitmap(SIZEL sizl, LONG lWidth, ULONG iFormat, FLONG fl, PVOID pvBits) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return nullptr;
}
HSURF APIENTRY EngCreateDeviceSurface(DHSURF dhsurf, SIZEL sizl, ULONG iFormatCompat) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return nullptr;
}
BOOL APIENTRY EngAssociateSurface(HSURF hsurf, HDEV hdev, FLONG flHooks) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return 0;
}
BOOL APIENTRY EngDeleteSurface(HSURF hsurf) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return 0;
}
// Returns no SURFOBJ, so callers must check for null before they touch the surface.
SURFOBJ* APIENTRY EngLockSurface(HSURF hsurf) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return nullptr;
}
// Even this void call sets the last error, though it has no return value to signal failure.
VOID APIENTRY EngUnlockSurface(SURFOBJ* pso) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  
}
BOOL APIENTRY EngEraseSurface(SURFOBJ* pso, RECTL* prcl, ULONG iColor) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return 0;
}
// Like the other drawing entry points here, it writes no pixels and returns FALSE.
BOOL APIENTRY EngBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return 0;
}
BOOL APIENTRY EngCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest, POINTL* pptlSrc) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return 0;
}
BOOL APIENTRY EngStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask, ULONG iMode) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return 0;
}
BOOL APIENTRY EngTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque, BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return 0;
}
BOOL APIENTRY EngLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2, RECTL* prclBounds, MIX mix) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return 0;
}
// Returns 0, so the palette query reads as empty.
ULONG APIENTRY XLATEOBJ_cGetPalette(XLATEOBJ* pxlo, ULONG iPal, ULONG cPal, ULONG* pPal) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return 0;
}
// Returns 0 instead of passing iColor through the way a trivial translation in Translate would.
ULONG APIENTRY XLATEOBJ_iXlate(XLATEOBJ* pxlo, ULONG iColor) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return 0;
}
ULONG* APIENTRY XLATEOBJ_piVector(XLATEOBJ* pxlo) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return nullptr;
}
ULONG APIENTRY PALOBJ_cGetColors(PALOBJ* ppalo, ULONG iStart, ULONG cColors, ULONG* pulColors) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return 0;
}
PVOID APIENTRY BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* pbo, ULONG cj) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return 0;
}
PVOID APIENTRY BRUSHOBJ_pvGetRbrush(BRUSHOBJ* pbo) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return 0;
}
// Returns 0, which cannot be told apart from black by value alone; only GetLastError shows the
// failure.
ULONG APIENTRY BRUSHOBJ_ulGetBrushColor(BRUSHOBJ* pbo) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return 0;
}
// Reports 0 rectangles rather than the 0xFFFFFFFF that the engine version returns for an unknown
// clip.
ULONG APIENTRY CLIPOBJ_cEnumStart(CLIPOBJ* pco, BOOL bAll, ULONG iType, ULONG iDirection, ULONG cLimit) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return 0;
}
// FALSE means no more rectangles, so an enumeration loop ends at once, and pul is not written.
BOOL APIENTRY CLIPOBJ_bEnum(CLIPOBJ* pco, ULONG cj, ULONG* pul) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return 0;
}
IFIMETRICS* APIENTRY FONTOBJ_pifi(FONTOBJ* pfo) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return nullptr;
}
XFORMOBJ* APIENTRY FONTOBJ_pxoGetXform(FONTOBJ* pfo) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return nullptr;
}
ULONG APIENTRY FONTOBJ_cGetGlyphs(FONTOBJ* pfo, ULONG iMode, ULONG cGlyph, HGLYPH* phg, PVOID* ppvGlyph) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return 0;
}
ULONG APIENTRY XFORMOBJ_iGetXform(XFORMOBJ* pxo, XFORML* pxform) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return 0;
}
// Only sets the last error; nothing is enumerated.
VOID APIENTRY STROBJ_vEnumStart(STROBJ* pstro) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  
}
BOOL APIENTRY STROBJ_bEnum(STROBJ* pstro, ULONG* pc, GLYPHPOS** ppgpos) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return 0;
}
// Returns null for every size, so each allocation request fails.
PVOID APIENTRY EngAllocMem(ULONG Flags, ULONG MemSize, ULONG Tag) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return 0;
}
// Sets the last error and does not release Mem.
VOID APIENTRY EngFreeMem(PVOID Mem) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  
}
}
