// GDI for applications: device contexts, the objects selected into them, and the drawing
// calls. A printer device context turns these calls into the driver-interface calls of the
// printer's graphics driver (see <win/winddi.h>).
#pragma once

#include <win/types.h>

// ---- Raster operations (rop3 of BitBlt, PatBlt, StretchDIBits) ------------------------------

inline constexpr DWORD SRCCOPY = 0x00CC0020;
inline constexpr DWORD SRCPAINT = 0x00EE0086;
inline constexpr DWORD SRCAND = 0x008800C6;
inline constexpr DWORD SRCINVERT = 0x00660046;
inline constexpr DWORD SRCERASE = 0x00440328;
inline constexpr DWORD NOTSRCCOPY = 0x00330008;
inline constexpr DWORD NOTSRCERASE = 0x001100A6;
inline constexpr DWORD MERGECOPY = 0x00C000CA;
inline constexpr DWORD MERGEPAINT = 0x00BB0226;
inline constexpr DWORD PATCOPY = 0x00F00021;
inline constexpr DWORD PATPAINT = 0x00FB0A09;
inline constexpr DWORD PATINVERT = 0x005A0049;
inline constexpr DWORD DSTINVERT = 0x00550009;
inline constexpr DWORD BLACKNESS = 0x00000042;
inline constexpr DWORD WHITENESS = 0x00FF0062;

// Binary raster operations of pens and text (SetROP2), the R2_ mixes of the driver interface.
inline constexpr int R2_BLACK = 1;
inline constexpr int R2_NOTMERGEPEN = 2;
inline constexpr int R2_MASKNOTPEN = 3;
inline constexpr int R2_NOTCOPYPEN = 4;
inline constexpr int R2_MASKPENNOT = 5;
inline constexpr int R2_NOT = 6;
inline constexpr int R2_XORPEN = 7;
inline constexpr int R2_NOTMASKPEN = 8;
inline constexpr int R2_MASKPEN = 9;
inline constexpr int R2_NOTXORPEN = 10;
inline constexpr int R2_NOP = 11;
inline constexpr int R2_MERGENOTPEN = 12;
inline constexpr int R2_COPYPEN = 13;
inline constexpr int R2_MERGEPENNOT = 14;
inline constexpr int R2_MERGEPEN = 15;
inline constexpr int R2_WHITE = 16;

// Stretching modes (SetStretchBltMode, and the iMode of EngStretchBlt).
inline constexpr int BLACKONWHITE = 1;
inline constexpr int WHITEONBLACK = 2;
inline constexpr int COLORONCOLOR = 3;
inline constexpr int HALFTONE = 4;
inline constexpr int STRETCH_ANDSCANS = BLACKONWHITE;
inline constexpr int STRETCH_ORSCANS = WHITEONBLACK;
inline constexpr int STRETCH_DELETESCANS = COLORONCOLOR;
inline constexpr int STRETCH_HALFTONE = HALFTONE;

// Background modes.
inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;

inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;
inline constexpr int GDI_ERROR = -1;
inline const HGDIOBJ HGDI_ERROR = reinterpret_cast<HGDIOBJ>(static_cast<LONG_PTR>(-1));

// AddFontResourceExW flags.
inline constexpr DWORD FR_PRIVATE = 0x10;
inline constexpr DWORD FR_NOT_ENUM = 0x20;

// ---- Device capabilities (GetDeviceCaps) ---------------------------------------------------

inline constexpr int DRIVERVERSION = 0;
inline constexpr int TECHNOLOGY = 2;
inline constexpr int HORZSIZE = 4;
inline constexpr int VERTSIZE = 6;
inline constexpr int HORZRES = 8;
inline constexpr int VERTRES = 10;
inline constexpr int BITSPIXEL = 12;
inline constexpr int PLANES = 14;
inline constexpr int NUMBRUSHES = 16;
inline constexpr int NUMPENS = 18;
inline constexpr int NUMMARKERS = 20;
inline constexpr int NUMFONTS = 22;
inline constexpr int NUMCOLORS = 24;
inline constexpr int PDEVICESIZE = 26;
inline constexpr int CURVECAPS = 28;
inline constexpr int LINECAPS = 30;
inline constexpr int POLYGONALCAPS = 32;
inline constexpr int TEXTCAPS = 34;
inline constexpr int CLIPCAPS = 36;
inline constexpr int RASTERCAPS = 38;
inline constexpr int ASPECTX = 40;
inline constexpr int ASPECTY = 42;
inline constexpr int ASPECTXY = 44;
inline constexpr int LOGPIXELSX = 88;
inline constexpr int LOGPIXELSY = 90;
inline constexpr int SIZEPALETTE = 104;
inline constexpr int NUMRESERVED = 106;
inline constexpr int COLORRES = 108;
inline constexpr int PHYSICALWIDTH = 110;
inline constexpr int PHYSICALHEIGHT = 111;
inline constexpr int PHYSICALOFFSETX = 112;
inline constexpr int PHYSICALOFFSETY = 113;
inline constexpr int SCALINGFACTORX = 114;
inline constexpr int SCALINGFACTORY = 115;
inline constexpr int VREFRESH = 116;
inline constexpr int DESKTOPVERTRES = 117;
inline constexpr int DESKTOPHORZRES = 118;
inline constexpr int BLTALIGNMENT = 119;
inline constexpr int SHADEBLENDCAPS = 120;
inline constexpr int COLORMGMTCAPS = 121;

// TECHNOLOGY.
inline constexpr int DT_PLOTTER = 0;
inline constexpr int DT_RASDISPLAY = 1;
inline constexpr int DT_RASPRINTER = 2;
inline constexpr int DT_RASCAMERA = 3;
inline constexpr int DT_CHARSTREAM = 4;
inline constexpr int DT_METAFILE = 5;
inline constexpr int DT_DISPFILE = 6;

// RASTERCAPS.
inline constexpr int RC_BITBLT = 0x0001;
inline constexpr int RC_BANDING = 0x0002;
inline constexpr int RC_SCALING = 0x0004;
inline constexpr int RC_BITMAP64 = 0x0008;
inline constexpr int RC_GDI20_OUTPUT = 0x0010;
inline constexpr int RC_DI_BITMAP = 0x0080;
inline constexpr int RC_PALETTE = 0x0100;
inline constexpr int RC_DIBTODEV = 0x0200;
inline constexpr int RC_BIGFONT = 0x0400;
inline constexpr int RC_STRETCHBLT = 0x0800;
inline constexpr int RC_FLOODFILL = 0x1000;
inline constexpr int RC_STRETCHDIB = 0x2000;

// TEXTCAPS (also GDIINFO::flTextCaps).
inline constexpr int TC_OP_CHARACTER = 0x00000001;
inline constexpr int TC_OP_STROKE = 0x00000002;
inline constexpr int TC_CP_STROKE = 0x00000004;
inline constexpr int TC_CR_90 = 0x00000008;
inline constexpr int TC_CR_ANY = 0x00000010;
inline constexpr int TC_SF_X_YINDEP = 0x00000020;
inline constexpr int TC_SA_DOUBLE = 0x00000040;
inline constexpr int TC_SA_INTEGER = 0x00000080;
inline constexpr int TC_SA_CONTIN = 0x00000100;
inline constexpr int TC_EA_DOUBLE = 0x00000200;
inline constexpr int TC_IA_ABLE = 0x00000400;
inline constexpr int TC_UA_ABLE = 0x00000800;
inline constexpr int TC_SO_ABLE = 0x00001000;
inline constexpr int TC_RA_ABLE = 0x00002000;
inline constexpr int TC_VA_ABLE = 0x00004000;
inline constexpr int TC_RESERVED = 0x00008000;
inline constexpr int TC_SCROLLBLT = 0x00010000;

// ---- Records -------------------------------------------------------------------------------

struct COLORADJUSTMENT {
  WORD caSize;
  WORD caFlags;
  WORD caIlluminantIndex;
  WORD caRedGamma;
  WORD caGreenGamma;
  WORD caBlueGamma;
  WORD caReferenceBlack;
  WORD caReferenceWhite;
  SHORT caContrast;
  SHORT caBrightness;
  SHORT caColorfulness;
  SHORT caRedGreenTint;
};
using PCOLORADJUSTMENT = COLORADJUSTMENT*;
static_assert(sizeof(COLORADJUSTMENT) == 24);

struct XFORM {
  FLOAT eM11;
  FLOAT eM12;
  FLOAT eM21;
  FLOAT eM22;
  FLOAT eDx;
  FLOAT eDy;
};
static_assert(sizeof(XFORM) == 24);
using LPXFORM = XFORM*;

// Region results (IntersectClipRect, SelectClipRgn, CombineRgn, GetClipBox) and region modes.
inline constexpr int RGN_ERROR = 0;
inline constexpr int NULLREGION = 1;
inline constexpr int SIMPLEREGION = 2;
inline constexpr int COMPLEXREGION = 3;
inline constexpr int RGN_AND = 1;
inline constexpr int RGN_OR = 2;
inline constexpr int RGN_XOR = 3;
inline constexpr int RGN_DIFF = 4;
inline constexpr int RGN_COPY = 5;

struct DOCINFOW {
  int cbSize;
  LPCWSTR lpszDocName;
  LPCWSTR lpszOutput;
  LPCWSTR lpszDatatype;
  DWORD fwType;
};
using LPDOCINFOW = DOCINFOW*;

inline constexpr DWORD DI_APPBANDING = 0x00000001;
inline constexpr DWORD DI_ROPS_READ_DESTINATION = 0x00000002;

// Results of the document and page calls below zero.
inline constexpr int SP_ERROR = -1;
inline constexpr int SP_APPABORT = -2;
inline constexpr int SP_USERABORT = -3;
inline constexpr int SP_OUTOFDISK = -4;
inline constexpr int SP_OUTOFMEMORY = -5;

struct TEXTMETRICW {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  WCHAR tmFirstChar;
  WCHAR tmLastChar;
  WCHAR tmDefaultChar;
  WCHAR tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
};
using PTEXTMETRICW = TEXTMETRICW*;
using LPTEXTMETRICW = TEXTMETRICW*;
static_assert(sizeof(TEXTMETRICW) == 60);

// tmPitchAndFamily bits.
inline constexpr BYTE TMPF_FIXED_PITCH = 0x01;  // set when the font is NOT fixed pitch
inline constexpr BYTE TMPF_VECTOR = 0x02;
inline constexpr BYTE TMPF_DEVICE = 0x08;
inline constexpr BYTE TMPF_TRUETYPE = 0x04;

// ---- Fonts ---------------------------------------------------------------------------------

inline constexpr LONG FW_DONTCARE = 0;
inline constexpr LONG FW_THIN = 100;
inline constexpr LONG FW_EXTRALIGHT = 200;
inline constexpr LONG FW_LIGHT = 300;
inline constexpr LONG FW_NORMAL = 400;
inline constexpr LONG FW_REGULAR = 400;
inline constexpr LONG FW_MEDIUM = 500;
inline constexpr LONG FW_SEMIBOLD = 600;
inline constexpr LONG FW_BOLD = 700;
inline constexpr LONG FW_EXTRABOLD = 800;
inline constexpr LONG FW_HEAVY = 900;

inline constexpr BYTE ANSI_CHARSET = 0;
inline constexpr BYTE DEFAULT_CHARSET = 1;
inline constexpr BYTE SYMBOL_CHARSET = 2;
inline constexpr BYTE OEM_CHARSET = 255;

inline constexpr BYTE OUT_DEFAULT_PRECIS = 0;
inline constexpr BYTE OUT_TT_PRECIS = 4;
inline constexpr BYTE OUT_TT_ONLY_PRECIS = 7;
inline constexpr BYTE CLIP_DEFAULT_PRECIS = 0;

inline constexpr BYTE DEFAULT_QUALITY = 0;
inline constexpr BYTE DRAFT_QUALITY = 1;
inline constexpr BYTE PROOF_QUALITY = 2;
inline constexpr BYTE NONANTIALIASED_QUALITY = 3;
inline constexpr BYTE ANTIALIASED_QUALITY = 4;
inline constexpr BYTE CLEARTYPE_QUALITY = 5;

inline constexpr BYTE DEFAULT_PITCH = 0;
inline constexpr BYTE FIXED_PITCH = 1;
inline constexpr BYTE VARIABLE_PITCH = 2;
inline constexpr BYTE FF_DONTCARE = 0x00;
inline constexpr BYTE FF_ROMAN = 0x10;
inline constexpr BYTE FF_SWISS = 0x20;
inline constexpr BYTE FF_MODERN = 0x30;
inline constexpr BYTE FF_SCRIPT = 0x40;
inline constexpr BYTE FF_DECORATIVE = 0x50;

// Font kinds that EnumFontsW reports.
inline constexpr DWORD RASTER_FONTTYPE = 0x0001;
inline constexpr DWORD DEVICE_FONTTYPE = 0x0002;
inline constexpr DWORD TRUETYPE_FONTTYPE = 0x0004;
inline constexpr BYTE OUT_STROKE_PRECIS = 3;
inline constexpr BYTE CLIP_STROKE_PRECIS = 2;
using FONTENUMPROCW = int(CALLBACK*)(const LOGFONTW* lplf, const TEXTMETRICW* lptm, DWORD dwType, LPARAM lpData);

// Text alignment (SetTextAlign).
inline constexpr UINT TA_NOUPDATECP = 0;
inline constexpr UINT TA_UPDATECP = 1;
inline constexpr UINT TA_LEFT = 0;
inline constexpr UINT TA_RIGHT = 2;
inline constexpr UINT TA_CENTER = 6;
inline constexpr UINT TA_TOP = 0;
inline constexpr UINT TA_BOTTOM = 8;
inline constexpr UINT TA_BASELINE = 24;

// ExtTextOutW options.
inline constexpr UINT ETO_OPAQUE = 0x0002;
inline constexpr UINT ETO_CLIPPED = 0x0004;
inline constexpr UINT ETO_GLYPH_INDEX = 0x0010;
inline constexpr UINT ETO_RTLREADING = 0x0080;
inline constexpr UINT ETO_IGNORELANGUAGE = 0x1000;
inline constexpr UINT ETO_PDY = 0x2000;

// ---- Objects -------------------------------------------------------------------------------

// Stock objects.
inline constexpr int WHITE_BRUSH = 0;
inline constexpr int LTGRAY_BRUSH = 1;
inline constexpr int GRAY_BRUSH = 2;
inline constexpr int DKGRAY_BRUSH = 3;
inline constexpr int BLACK_BRUSH = 4;
inline constexpr int NULL_BRUSH = 5;
inline constexpr int HOLLOW_BRUSH = NULL_BRUSH;
inline constexpr int WHITE_PEN = 6;
inline constexpr int BLACK_PEN = 7;
inline constexpr int NULL_PEN = 8;
inline constexpr int OEM_FIXED_FONT = 10;
inline constexpr int ANSI_FIXED_FONT = 11;
inline constexpr int ANSI_VAR_FONT = 12;
inline constexpr int SYSTEM_FONT = 13;
inline constexpr int DEVICE_DEFAULT_FONT = 14;
inline constexpr int DEFAULT_PALETTE = 15;
inline constexpr int SYSTEM_FIXED_FONT = 16;
inline constexpr int DEFAULT_GUI_FONT = 17;

// Object types (GetObjectType).
inline constexpr DWORD OBJ_PEN = 1;
inline constexpr DWORD OBJ_BRUSH = 2;
inline constexpr DWORD OBJ_DC = 3;
inline constexpr DWORD OBJ_METADC = 4;
inline constexpr DWORD OBJ_PAL = 5;
inline constexpr DWORD OBJ_FONT = 6;
inline constexpr DWORD OBJ_BITMAP = 7;
inline constexpr DWORD OBJ_REGION = 8;
inline constexpr DWORD OBJ_MEMDC = 10;
inline constexpr DWORD OBJ_ENHMETADC = 12;
inline constexpr DWORD OBJ_ENHMETAFILE = 13;

// Pen styles.
inline constexpr int PS_SOLID = 0;
inline constexpr int PS_DASH = 1;
inline constexpr int PS_DOT = 2;
inline constexpr int PS_DASHDOT = 3;
inline constexpr int PS_DASHDOTDOT = 4;
inline constexpr int PS_NULL = 5;
inline constexpr int PS_INSIDEFRAME = 6;
inline constexpr int PS_STYLE_MASK = 0x0000000F;

// What GetObjectW tells of a bitmap; a DIB section adds its header and bits.
struct BITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
};
struct DIBSECTION {
  BITMAP dsBm;
  BITMAPINFOHEADER dsBmih;
  DWORD dsBitfields[3];
  HANDLE dshSection;
  DWORD dsOffset;
};
struct LOGPEN {
  UINT lopnStyle;
  POINT lopnWidth;
  COLORREF lopnColor;
};
inline constexpr UINT BS_SOLID = 0;
inline constexpr UINT BS_NULL = 1;
inline constexpr UINT BS_HOLLOW = BS_NULL;
struct LOGBRUSH {
  UINT lbStyle;
  COLORREF lbColor;
  ULONG_PTR lbHatch;
};

// AlphaBlend: the only operation is "source over"; AC_SRC_ALPHA says the source carries
// premultiplied alpha per pixel.
inline constexpr BYTE AC_SRC_OVER = 0x00;
inline constexpr BYTE AC_SRC_ALPHA = 0x01;
struct BLENDFUNCTION {
  BYTE BlendOp;
  BYTE BlendFlags;
  BYTE SourceConstantAlpha;
  BYTE AlphaFormat;
};

// Colour tables of device-independent bitmaps.
inline constexpr UINT DIB_RGB_COLORS = 0;
inline constexpr UINT DIB_PAL_COLORS = 1;

// Logical palettes. The layer's screen is true-colour: it has no system palette, and
// realizing a palette maps nothing.
inline constexpr BYTE PC_RESERVED = 0x01;
inline constexpr BYTE PC_EXPLICIT = 0x02;
inline constexpr BYTE PC_NOCOLLAPSE = 0x04;
struct PALETTEENTRY {
  BYTE peRed;
  BYTE peGreen;
  BYTE peBlue;
  BYTE peFlags;
};
using LPPALETTEENTRY = PALETTEENTRY*;
static_assert(sizeof(PALETTEENTRY) == 4);
struct LOGPALETTE {
  WORD palVersion;  // 0x300
  WORD palNumEntries;
  PALETTEENTRY palPalEntry[1];
};
using LPLOGPALETTE = LOGPALETTE*;
static_assert(sizeof(LOGPALETTE) == 8);

// ---- Functions -----------------------------------------------------------------------------

extern "C" {
// Device contexts. For a printer, pwszDriver is "WINSPOOL" (or NULL) and pwszDevice the
// printer's name; pdm is the document's settings, or NULL for the printer's default.
HDC WINAPI CreateDCW(LPCWSTR pwszDriver, LPCWSTR pwszDevice, LPCWSTR pszPort, const DEVMODEW* pdm);
BOOL WINAPI DeleteDC(HDC hdc);
// A printer DC's record replaced between documents; the DC, or NULL with the last error.
HDC WINAPI ResetDCW(HDC hdc, const DEVMODEW* lpdm);
// 0 for an escape that is not implemented, < 0 on error.
int WINAPI ExtEscape(HDC hdc, int iEscape, int cjInput, LPCSTR lpInData, int cjOutput, LPSTR lpOutData);
int WINAPI GetDeviceCaps(HDC hdc, int index);

// Documents and pages. StartDocW returns the print job's id (> 0), else SP_ERROR.
int WINAPI StartDocW(HDC hdc, const DOCINFOW* lpdi);
int WINAPI EndDoc(HDC hdc);
int WINAPI AbortDoc(HDC hdc);
int WINAPI StartPage(HDC hdc);
int WINAPI EndPage(HDC hdc);

// Objects.
HFONT WINAPI CreateFontIndirectW(const LOGFONTW* lplf);
HBRUSH WINAPI CreateSolidBrush(COLORREF color);
HPEN WINAPI CreatePen(int iStyle, int cWidth, COLORREF color);
HGDIOBJ WINAPI GetStockObject(int i);
HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h);
BOOL WINAPI DeleteObject(HGDIOBJ ho);
DWORD WINAPI GetObjectType(HGDIOBJ h);
// A font's LOGFONTW, a pen's LOGPEN, a brush's LOGBRUSH, a bitmap's BITMAP (a DIB section's
// DIBSECTION when c has room for one). With pv NULL: the size it would write.
int WINAPI GetObjectW(HANDLE h, int c, LPVOID pv);

// Attributes.
COLORREF WINAPI SetTextColor(HDC hdc, COLORREF color);
COLORREF WINAPI GetTextColor(HDC hdc);
COLORREF WINAPI SetBkColor(HDC hdc, COLORREF color);
COLORREF WINAPI GetBkColor(HDC hdc);
int WINAPI SetBkMode(HDC hdc, int mode);
int WINAPI GetBkMode(HDC hdc);
UINT WINAPI SetTextAlign(HDC hdc, UINT align);
UINT WINAPI GetTextAlign(HDC hdc);
int WINAPI SetROP2(HDC hdc, int rop2);
int WINAPI GetROP2(HDC hdc);
int WINAPI SetStretchBltMode(HDC hdc, int mode);
int WINAPI GetStretchBltMode(HDC hdc);
// The brush origin (where halftone and pattern cells start); the previous one into lppt.
BOOL WINAPI SetBrushOrgEx(HDC hdc, int x, int y, LPPOINT lppt);
// The pen, brush, font or bitmap (OBJ_*) selected into the DC; a window DC has no bitmap.
HGDIOBJ WINAPI GetCurrentObject(HDC hdc, UINT type);

// Text.
BOOL WINAPI TextOutW(HDC hdc, int x, int y, LPCWSTR lpString, int c);
BOOL WINAPI ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* lprect, LPCWSTR lpString,
                        UINT c, const INT* lpDx);
BOOL WINAPI GetTextExtentPoint32W(HDC hdc, LPCWSTR lpString, int c, LPSIZE psizl);
BOOL WINAPI GetTextMetricsW(HDC hdc, LPTEXTMETRICW lptm);
int WINAPI GetTextFaceW(HDC hdc, int c, LPWSTR lpName);
// The installed fonts that fontconfig finds: with no face name one call per typeface (its
// regular style where it has one), with a name one call per style of that typeface. The
// records carry the face name, weight, slant, pitch and kind; no sizes (the fonts are
// scalable). The callback's last answer is the result; 0 from it stops the enumeration.
int WINAPI EnumFontsW(HDC hdc, LPCWSTR lpLogfont, FONTENUMPROCW lpProc, LPARAM lParam);
// Bytes of the selected font's file: the table tagged dwTable (its four letters in file order,
// the first in the low byte), or the whole file for 0, from dwOffset. With no buffer or
// cjBuffer 0 the size from dwOffset; else the bytes copied. GDI_ERROR when the font has no
// such table or the offset lies past it.
DWORD WINAPI GetFontData(HDC hdc, DWORD dwTable, DWORD dwOffset, PVOID pvBuffer, DWORD cjBuffer);

// Fonts for this process only. AddFontMemResourceEx: a handle, or NULL when the bytes hold no
// font; *pNumFonts the faces installed. AddFontResourceExW (fl with FR_PRIVATE): the number of
// faces installed, 0 on failure; RemoveFontResourceExW needs the flags it was added with.
HANDLE WINAPI AddFontMemResourceEx(PVOID pFileView, DWORD cjSize, PVOID pvResrved, DWORD* pNumFonts);
BOOL WINAPI RemoveFontMemResourceEx(HANDLE h);
int WINAPI AddFontResourceExW(LPCWSTR name, DWORD fl, PVOID res);
BOOL WINAPI RemoveFontResourceExW(LPCWSTR name, DWORD fl, PVOID pdv);

// World transforms (GM_ADVANCED only): any finite invertible transform. Drawing DCs draw lines,
// fills, pictures and text through it, rotated and sheared too; a metafile DC records it.
int WINAPI SetGraphicsMode(HDC hdc, int iMode);
int WINAPI GetGraphicsMode(HDC hdc);
BOOL WINAPI SetWorldTransform(HDC hdc, const XFORM* lpxf);
BOOL WINAPI GetWorldTransform(HDC hdc, LPXFORM lpxf);
BOOL WINAPI ModifyWorldTransform(HDC hdc, const XFORM* lpxf, DWORD mode);

// Regions: rectangles in device units. CombineRgn writes into an existing region and gives the
// result's kind (RGN_ERROR when a handle is no region). DeleteObject frees a region.
HRGN WINAPI CreateRectRgn(int x1, int y1, int x2, int y2);
HRGN WINAPI CreateRectRgnIndirect(const RECT* lprect);
int WINAPI CombineRgn(HRGN hrgnDst, HRGN hrgnSrc1, HRGN hrgnSrc2, int iMode);

// Clipping. IntersectClipRect takes logical units (under a rotating transform the clip is the
// rectangle's rotated shape); SelectClipRgn and ExtSelectClipRgn take a region in device units
// (a copy is kept; NULL removes the clip, with RGN_COPY only). GetClipBox gives the logical
// bounding box of what can be drawn and its kind. SaveDC/RestoreDC keep the clip, the
// transform, the selected objects and the attributes; RestoreDC takes a level from SaveDC or a
// negative count back.
int WINAPI IntersectClipRect(HDC hdc, int left, int top, int right, int bottom);
int WINAPI SelectClipRgn(HDC hdc, HRGN hrgn);
int WINAPI ExtSelectClipRgn(HDC hdc, HRGN hrgn, int mode);
int WINAPI GetClipBox(HDC hdc, LPRECT lprect);
int WINAPI SaveDC(HDC hdc);
BOOL WINAPI RestoreDC(HDC hdc, int nSavedDC);

// Drawing.
BOOL WINAPI PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop);
BOOL WINAPI Rectangle(HDC hdc, int left, int top, int right, int bottom);
int WINAPI FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr);
BOOL WINAPI MoveToEx(HDC hdc, int x, int y, LPPOINT lppt);
BOOL WINAPI LineTo(HDC hdc, int x, int y);
int WINAPI StretchDIBits(HDC hdc, int xDest, int yDest, int DestWidth, int DestHeight, int xSrc,
                         int ySrc, int SrcWidth, int SrcHeight, const VOID* lpBits,
                         const BITMAPINFO* lpbmi, UINT iUsage, DWORD rop);

// Bitmaps and memory DCs, drawn by the same engine as windows and pages. A memory DC starts with
// a one-pixel monochrome bitmap (so its compatible bitmaps are monochrome until another is
// selected); a bitmap is selected into one memory DC at a time. A DIB section's bits are the
// caller's, in the row order its header gives.
HDC WINAPI CreateCompatibleDC(HDC hdc);
HBITMAP WINAPI CreateCompatibleBitmap(HDC hdc, int cx, int cy);
HBITMAP WINAPI CreateDIBSection(HDC hdc, const BITMAPINFO* pbmi, UINT usage, VOID** ppvBits, HANDLE hSection,
                                DWORD offset);
BOOL WINAPI BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop);
// Copies a part of the source DC's surface onto the destination, stretched to the destination
// rectangle (negative sizes mirror) with the destination's stretching mode.
BOOL WINAPI StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc, int ySrc,
                       int wSrc, int hSrc, DWORD rop);
// A bitmap's rows as a device-independent bitmap of the format lpbmi asks (1, 4, 8, 16, 24 or
// 32 bits, BI_RGB; bottom-up unless biHeight < 0), from scan line `start`; the number of lines
// copied. With biBitCount 0 and no bits, only the bitmap's own header is filled in.
int WINAPI GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits, LPBITMAPINFO lpbmi, UINT usage);
BOOL WINAPI AlphaBlend(HDC hdcDest, int xoriginDest, int yoriginDest, int wDest, int hDest, HDC hdcSrc,
                       int xoriginSrc, int yoriginSrc, int wSrc, int hSrc, BLENDFUNCTION ftn);

// Palettes. CreatePalette takes 1 to 65535 entries of version 0x300. GetPaletteEntries with
// a null buffer gives the palette's entry count, else the entries copied (from iStart, at
// most nEntries); 0 on failure. GetSystemPaletteEntries gives 0: the screen and every DC here
// are true-colour. SelectPalette gives the DC's previous palette (DEFAULT_PALETTE at first);
// RealizePalette the number of entries mapped into the system palette, 0 here, or GDI_ERROR
// for a bad DC.
HPALETTE WINAPI CreatePalette(const LOGPALETTE* plpal);
UINT WINAPI GetPaletteEntries(HPALETTE hpal, UINT iStart, UINT nEntries, LPPALETTEENTRY pPalEntries);
UINT WINAPI GetSystemPaletteEntries(HDC hdc, UINT iStart, UINT cEntries, LPPALETTEENTRY pPalEntries);
HPALETTE WINAPI SelectPalette(HDC hdc, HPALETTE hPal, BOOL bForceBkgd);
UINT WINAPI RealizePalette(HDC hdc);
}

// ---- Enhanced metafiles --------------------------------------------------------------------
// Records in their documented binary forms: a metafile is its bytes, from the header record to
// the end-of-file record, as a file on disk holds it.

inline constexpr DWORD EMR_HEADER = 1;
inline constexpr DWORD EMR_SETWINDOWEXTEX = 9;
inline constexpr DWORD EMR_SETWINDOWORGEX = 10;
inline constexpr DWORD EMR_SETVIEWPORTEXTEX = 11;
inline constexpr DWORD EMR_SETVIEWPORTORGEX = 12;
inline constexpr DWORD EMR_EOF = 14;
inline constexpr DWORD EMR_SETMAPMODE = 17;
inline constexpr DWORD EMR_SETBKMODE = 18;
inline constexpr DWORD EMR_SETPOLYFILLMODE = 19;
inline constexpr DWORD EMR_SETROP2 = 20;
inline constexpr DWORD EMR_SETSTRETCHBLTMODE = 21;
inline constexpr DWORD EMR_SETTEXTALIGN = 22;
inline constexpr DWORD EMR_SETTEXTCOLOR = 24;
inline constexpr DWORD EMR_SETBKCOLOR = 25;
inline constexpr DWORD EMR_MOVETOEX = 27;
inline constexpr DWORD EMR_INTERSECTCLIPRECT = 30;
inline constexpr DWORD EMR_SAVEDC = 33;
inline constexpr DWORD EMR_RESTOREDC = 34;
inline constexpr DWORD EMR_SETWORLDTRANSFORM = 35;
inline constexpr DWORD EMR_MODIFYWORLDTRANSFORM = 36;
inline constexpr DWORD EMR_SELECTOBJECT = 37;
inline constexpr DWORD EMR_CREATEPEN = 38;
inline constexpr DWORD EMR_CREATEBRUSHINDIRECT = 39;
inline constexpr DWORD EMR_DELETEOBJECT = 40;
inline constexpr DWORD EMR_RECTANGLE = 43;
inline constexpr DWORD EMR_LINETO = 54;
inline constexpr DWORD EMR_GDICOMMENT = 70;
inline constexpr DWORD EMR_EXTSELECTCLIPRGN = 75;
inline constexpr DWORD EMR_BITBLT = 76;
inline constexpr DWORD EMR_STRETCHDIBITS = 81;
inline constexpr DWORD EMR_EXTCREATEFONTINDIRECTW = 82;
inline constexpr DWORD EMR_EXTTEXTOUTW = 84;
inline constexpr DWORD EMR_SETICMMODE = 98;

inline constexpr DWORD ENHMETA_SIGNATURE = 0x464D4520;  // " EMF"
inline constexpr DWORD ENHMETA_STOCK_OBJECT = 0x80000000;

// ModifyWorldTransform modes.
inline constexpr DWORD MWT_IDENTITY = 1;
inline constexpr DWORD MWT_LEFTMULTIPLY = 2;
inline constexpr DWORD MWT_RIGHTMULTIPLY = 3;

// Graphics modes of text records.
inline constexpr DWORD GM_COMPATIBLE = 1;
inline constexpr DWORD GM_ADVANCED = 2;

#pragma pack(push, 4)
struct ENHMETAHEADER {
  DWORD iType;
  DWORD nSize;
  RECTL rclBounds;  // device pixels of the reference device, inclusive
  RECTL rclFrame;   // hundredths of a millimetre, inclusive
  DWORD dSignature;
  DWORD nVersion;
  DWORD nBytes;
  DWORD nRecords;
  WORD nHandles;
  WORD sReserved;
  DWORD nDescription;
  DWORD offDescription;
  DWORD nPalEntries;
  SIZEL szlDevice;
  SIZEL szlMillimeters;
  DWORD cbPixelFormat;
  DWORD offPixelFormat;
  DWORD bOpenGL;
  SIZEL szlMicrometers;
};
#pragma pack(pop)
static_assert(sizeof(ENHMETAHEADER) == 108);
using LPENHMETAHEADER = ENHMETAHEADER*;

struct ENHMETARECORD {
  DWORD iType;
  DWORD nSize;
  DWORD dParm[1];
};
using LPENHMETARECORD = ENHMETARECORD*;
static_assert(sizeof(ENHMETARECORD) == 12);

struct HANDLETABLE {
  HGDIOBJ objectHandle[1];
};
using LPHANDLETABLE = HANDLETABLE*;

using ENHMFENUMPROC = int(CALLBACK*)(HDC hdc, HANDLETABLE* lpht, const ENHMETARECORD* lpmr, int nHandles,
                                     LPARAM data);

extern "C" {
// A metafile DC records what is drawn on it. hdcRef gives the reference device (NULL: the
// screen); lprc the picture's frame in hundredths of a millimetre (NULL: the drawing's bounds);
// lpFilename where CloseEnhMetaFile writes the bytes (NULL: memory only); lpDescription two
// strings ending in two terminators, or NULL.
HDC WINAPI CreateEnhMetaFileW(HDC hdcRef, LPCWSTR lpFilename, const RECT* lprc, LPCWSTR lpDescription);
HENHMETAFILE WINAPI CloseEnhMetaFile(HDC hdc);
BOOL WINAPI GdiComment(HDC hdc, UINT nSize, const BYTE* lpData);
// A metafile from its bytes; NULL with ERROR_INVALID_DATA when they are not a whole metafile.
HENHMETAFILE WINAPI SetEnhMetaFileBits(UINT nSize, const BYTE* pb);
// The metafile's size with lpData NULL; else the bytes copied (0 when nSize is too small).
UINT WINAPI GetEnhMetaFileBits(HENHMETAFILE hEMF, UINT nSize, LPBYTE lpData);
UINT WINAPI GetEnhMetaFileHeader(HENHMETAFILE hemf, UINT nSize, LPENHMETAHEADER lpEnhMetaHeader);
HENHMETAFILE WINAPI GetEnhMetaFileW(LPCWSTR lpName);
BOOL WINAPI DeleteEnhMetaFile(HENHMETAFILE hmf);
// Plays the picture so that its frame fills lprect (logical units of hdc).
BOOL WINAPI PlayEnhMetaFile(HDC hdc, HENHMETAFILE hmf, const RECT* lprect);
// Calls proc for each record; with hdc the records can be played with PlayEnhMetaFileRecord.
// FALSE when proc stops the enumeration.
BOOL WINAPI EnumEnhMetaFile(HDC hdc, HENHMETAFILE hmf, ENHMFENUMPROC proc, LPVOID param, const RECT* lpRect);
BOOL WINAPI PlayEnhMetaFileRecord(HDC hdc, LPHANDLETABLE pht, const ENHMETARECORD* pmr, UINT cht);
}
