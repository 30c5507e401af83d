// The graphics engine's device-driver interface: the records a graphics driver and the engine
// exchange, the indexes of the driver's functions, and the engine's services (Eng* and the
// *OBJ_* helpers) that a driver calls. The engine is a software rasteriser over 1-, 8-, 24- and
// 32-bit surfaces.
//
// These records never leave the process, so pointer fields keep their native size, with one
// exception: GDIINFO keeps the size the driver interface names (304 bytes), so its three
// halftone-pattern fields are 32-bit cells. The engine supports no user-defined halftone
// patterns and never reads them.
#pragma once

#include <win/types.h>
#include <win/wingdi.h>

// ---- Scalar types and handles -------------------------------------------------------------

using FLONG = ULONG;
using FSHORT = USHORT;
using MIX = ULONG;
using ROP4 = ULONG;
using HGLYPH = ULONG;
using FIX = LONG;        // 28.4 fixed point
using FLOATL = FLOAT;    // user-mode drivers see real floats
using FWORD = SHORT;     // font design units
using PTRDIFF = LONG;    // byte offset within a record
using IDENT = ULONG;
using PFN = LONG_PTR (*)();

inline constexpr HGLYPH HGLYPH_INVALID = 0xFFFFFFFF;

struct HSURF__;
using HSURF = HSURF__*;
struct DHSURF__;
using DHSURF = DHSURF__*;
struct DHPDEV__;
using DHPDEV = DHPDEV__*;
struct HDEV__;
using HDEV = HDEV__*;

// ---- Driver enable records ---------------------------------------------------------------

struct DRVFN {
  ULONG iFunc;
  PFN pfn;
};
using PDRVFN = DRVFN*;

struct DRVENABLEDATA {
  ULONG iDriverVersion;
  ULONG c;
  DRVFN* pdrvfn;
};
using PDRVENABLEDATA = DRVENABLEDATA*;

// Versions of the driver interface (iEngineVersion / iDriverVersion).
inline constexpr ULONG DDI_DRIVER_VERSION_NT4 = 0x00020000;
inline constexpr ULONG DDI_DRIVER_VERSION_SP3 = 0x00020003;
inline constexpr ULONG DDI_DRIVER_VERSION_NT5 = 0x00030000;
inline constexpr ULONG DDI_DRIVER_VERSION_NT5_01 = 0x00030100;
// The version this engine announces to DrvEnableDriver.
inline constexpr ULONG ENGINE_DDI_VERSION = DDI_DRIVER_VERSION_NT5_01;

// Indexes of the driver functions in DRVFN::iFunc.
inline constexpr ULONG INDEX_DrvEnablePDEV = 0;
inline constexpr ULONG INDEX_DrvCompletePDEV = 1;
inline constexpr ULONG INDEX_DrvDisablePDEV = 2;
inline constexpr ULONG INDEX_DrvEnableSurface = 3;
inline constexpr ULONG INDEX_DrvDisableSurface = 4;
inline constexpr ULONG INDEX_DrvAssertMode = 5;
inline constexpr ULONG INDEX_DrvOffset = 6;
inline constexpr ULONG INDEX_DrvResetPDEV = 7;
inline constexpr ULONG INDEX_DrvDisableDriver = 8;
inline constexpr ULONG INDEX_DrvCreateDeviceBitmap = 10;
inline constexpr ULONG INDEX_DrvDeleteDeviceBitmap = 11;
inline constexpr ULONG INDEX_DrvRealizeBrush = 12;
inline constexpr ULONG INDEX_DrvDitherColor = 13;
inline constexpr ULONG INDEX_DrvStrokePath = 14;
inline constexpr ULONG INDEX_DrvFillPath = 15;
inline constexpr ULONG INDEX_DrvStrokeAndFillPath = 16;
inline constexpr ULONG INDEX_DrvPaint = 17;
inline constexpr ULONG INDEX_DrvBitBlt = 18;
inline constexpr ULONG INDEX_DrvCopyBits = 19;
inline constexpr ULONG INDEX_DrvStretchBlt = 20;
inline constexpr ULONG INDEX_DrvSetPalette = 22;
inline constexpr ULONG INDEX_DrvTextOut = 23;
inline constexpr ULONG INDEX_DrvEscape = 24;
inline constexpr ULONG INDEX_DrvDrawEscape = 25;
inline constexpr ULONG INDEX_DrvQueryFont = 26;
inline constexpr ULONG INDEX_DrvQueryFontTree = 27;
inline constexpr ULONG INDEX_DrvQueryFontData = 28;
inline constexpr ULONG INDEX_DrvSetPointerShape = 29;
inline constexpr ULONG INDEX_DrvMovePointer = 30;
inline constexpr ULONG INDEX_DrvLineTo = 31;
inline constexpr ULONG INDEX_DrvSendPage = 32;
inline constexpr ULONG INDEX_DrvStartPage = 33;
inline constexpr ULONG INDEX_DrvEndDoc = 34;
inline constexpr ULONG INDEX_DrvStartDoc = 35;
inline constexpr ULONG INDEX_DrvGetGlyphMode = 37;
inline constexpr ULONG INDEX_DrvSynchronize = 38;
inline constexpr ULONG INDEX_DrvSaveScreenBits = 40;
inline constexpr ULONG INDEX_DrvGetModes = 41;
inline constexpr ULONG INDEX_DrvFree = 42;
inline constexpr ULONG INDEX_DrvDestroyFont = 43;
inline constexpr ULONG INDEX_DrvQueryFontCaps = 44;
inline constexpr ULONG INDEX_DrvLoadFontFile = 45;
inline constexpr ULONG INDEX_DrvUnloadFontFile = 46;
inline constexpr ULONG INDEX_DrvFontManagement = 47;
inline constexpr ULONG INDEX_DrvQueryTrueTypeTable = 48;
inline constexpr ULONG INDEX_DrvQueryTrueTypeOutline = 49;
inline constexpr ULONG INDEX_DrvGetTrueTypeFile = 50;
inline constexpr ULONG INDEX_DrvQueryFontFile = 51;
inline constexpr ULONG INDEX_DrvMovePanning = 52;
inline constexpr ULONG INDEX_DrvQueryAdvanceWidths = 53;
inline constexpr ULONG INDEX_DrvSetPixelFormat = 54;
inline constexpr ULONG INDEX_DrvDescribePixelFormat = 55;
inline constexpr ULONG INDEX_DrvSwapBuffers = 56;
inline constexpr ULONG INDEX_DrvStartBanding = 57;
inline constexpr ULONG INDEX_DrvNextBand = 58;
inline constexpr ULONG INDEX_DrvQuerySpoolType = 62;
inline constexpr ULONG INDEX_DrvGradientFill = 68;
inline constexpr ULONG INDEX_DrvStretchBltROP = 69;
inline constexpr ULONG INDEX_DrvPlgBlt = 70;
inline constexpr ULONG INDEX_DrvAlphaBlend = 71;
inline constexpr ULONG INDEX_DrvTransparentBlt = 74;
inline constexpr ULONG INDEX_LAST = 89;

// ---- Device capabilities -----------------------------------------------------------------

struct CIECHROMA {
  LONG x;
  LONG y;
  LONG Y;
};
static_assert(sizeof(CIECHROMA) == 12);

struct COLORINFO {
  CIECHROMA Red;
  CIECHROMA Green;
  CIECHROMA Blue;
  CIECHROMA Cyan;
  CIECHROMA Magenta;
  CIECHROMA Yellow;
  CIECHROMA AlignmentWhite;
  LONG RedGamma;
  LONG GreenGamma;
  LONG BlueGamma;
  LONG MagentaInCyanDye;
  LONG YellowInCyanDye;
  LONG CyanInMagentaDye;
  LONG YellowInMagentaDye;
  LONG CyanInYellowDye;
  LONG MagentaInYellowDye;
};
using PCOLORINFO = COLORINFO*;
static_assert(sizeof(COLORINFO) == 120);

struct GDIINFO {
  ULONG ulVersion;
  ULONG ulTechnology;
  ULONG ulHorzSize;  // millimetres, or micrometres when negative
  ULONG ulVertSize;
  ULONG ulHorzRes;
  ULONG ulVertRes;
  ULONG cBitsPixel;
  ULONG cPlanes;
  ULONG ulNumColors;
  ULONG flRaster;
  ULONG ulLogPixelsX;
  ULONG ulLogPixelsY;
  ULONG flTextCaps;
  ULONG ulDACRed;
  ULONG ulDACGreen;
  ULONG ulDACBlue;
  ULONG ulAspectX;
  ULONG ulAspectY;
  ULONG ulAspectXY;
  LONG xStyleStep;
  LONG yStyleStep;
  LONG denStyleStep;
  POINTL ptlPhysOffset;
  SIZEL szlPhysSize;
  ULONG ulNumPalReg;
  COLORINFO ciDevice;
  ULONG ulDevicePelsDPI;
  ULONG ulPrimaryOrder;
  ULONG ulHTPatternSize;
  ULONG ulHTOutputFormat;
  ULONG flHTFlags;
  ULONG ulVRefresh;
  ULONG ulBltAlignment;
  ULONG ulPanningHorzRes;
  ULONG ulPanningVertRes;
  ULONG xPanningAlignment;
  ULONG yPanningAlignment;
  ULONG cxHTPat;
  ULONG cyHTPat;
  ULONG pHTPatA;  // 32-bit cells: user halftone patterns are not supported (see top)
  ULONG pHTPatB;
  ULONG pHTPatC;
  ULONG flShadeBlend;
  ULONG ulPhysicalPixelCharacteristics;
  ULONG ulPhysicalPixelGamma;
};
using PGDIINFO = GDIINFO*;
static_assert(sizeof(GDIINFO) == 304);
static_assert(offsetof(GDIINFO, ptlPhysOffset) == 88);
static_assert(offsetof(GDIINFO, ciDevice) == 108);
static_assert(offsetof(GDIINFO, ulDevicePelsDPI) == 228);

inline constexpr ULONG GDI_DRIVER_VERSION = 0x4000;

inline constexpr ULONG PRIMARY_ORDER_ABC = 0;
inline constexpr ULONG PRIMARY_ORDER_ACB = 1;
inline constexpr ULONG PRIMARY_ORDER_BAC = 2;
inline constexpr ULONG PRIMARY_ORDER_BCA = 3;
inline constexpr ULONG PRIMARY_ORDER_CBA = 4;
inline constexpr ULONG PRIMARY_ORDER_CAB = 5;

inline constexpr ULONG HT_PATSIZE_2x2 = 0;
inline constexpr ULONG HT_PATSIZE_DEFAULT = 17;
inline constexpr ULONG HT_PATSIZE_USER = 18;

inline constexpr ULONG HT_FORMAT_1BPP = 0;
inline constexpr ULONG HT_FORMAT_4BPP = 2;
inline constexpr ULONG HT_FORMAT_4BPP_IRGB = 3;
inline constexpr ULONG HT_FORMAT_8BPP = 4;
inline constexpr ULONG HT_FORMAT_16BPP = 5;
inline constexpr ULONG HT_FORMAT_24BPP = 6;
inline constexpr ULONG HT_FORMAT_32BPP = 7;

inline constexpr ULONG HT_FLAG_SQUARE_DEVICE_PEL = 0x00000001;
inline constexpr ULONG HT_FLAG_HAS_BLACK_DYE = 0x00000002;
inline constexpr ULONG HT_FLAG_ADDITIVE_PRIMS = 0x00000004;
inline constexpr ULONG HT_FLAG_OUTPUT_CMY = 0x00000100;

// Graphics capabilities (DEVINFO::flGraphicsCaps).
inline constexpr FLONG GCAPS_BEZIERS = 0x00000001;
inline constexpr FLONG GCAPS_GEOMETRICWIDE = 0x00000002;
inline constexpr FLONG GCAPS_ALTERNATEFILL = 0x00000004;
inline constexpr FLONG GCAPS_WINDINGFILL = 0x00000008;
inline constexpr FLONG GCAPS_HALFTONE = 0x00000010;
inline constexpr FLONG GCAPS_COLOR_DITHER = 0x00000020;
inline constexpr FLONG GCAPS_HORIZSTRIKE = 0x00000040;
inline constexpr FLONG GCAPS_VERTSTRIKE = 0x00000080;
inline constexpr FLONG GCAPS_OPAQUERECT = 0x00000100;
inline constexpr FLONG GCAPS_VECTORFONT = 0x00000200;
inline constexpr FLONG GCAPS_MONO_DITHER = 0x00000400;
inline constexpr FLONG GCAPS_ASYNCCHANGE = 0x00000800;
inline constexpr FLONG GCAPS_ASYNCMOVE = 0x00001000;
inline constexpr FLONG GCAPS_DONTJOURNAL = 0x00002000;
inline constexpr FLONG GCAPS_ARBRUSHOPAQUE = 0x00008000;
inline constexpr FLONG GCAPS_PANNING = 0x00010000;
inline constexpr FLONG GCAPS_HIGHRESTEXT = 0x00040000;
inline constexpr FLONG GCAPS_PALMANAGED = 0x00080000;
inline constexpr FLONG GCAPS_DITHERONREALIZE = 0x00200000;
inline constexpr FLONG GCAPS_FORCEDITHER = 0x00800000;
inline constexpr FLONG GCAPS_GRAY16 = 0x01000000;
inline constexpr FLONG GCAPS_ICM = 0x02000000;
inline constexpr FLONG GCAPS_CMYKCOLOR = 0x04000000;
inline constexpr FLONG GCAPS_ARBRUSHTEXT = 0x10000000;
inline constexpr FLONG GCAPS_FONT_RASTERIZER = 0x40000000;

struct DEVINFO {
  FLONG flGraphicsCaps;
  LOGFONTW lfDefaultFont;
  LOGFONTW lfAnsiVarFont;
  LOGFONTW lfAnsiFixFont;
  ULONG cFonts;
  ULONG iDitherFormat;
  USHORT cxDither;
  USHORT cyDither;
  HPALETTE hpalDefault;
  FLONG flGraphicsCaps2;
};
using PDEVINFO = DEVINFO*;

// Answers of DrvDitherColor.
inline constexpr ULONG DCR_SOLID = 0;
inline constexpr ULONG DCR_DRIVER = 1;
inline constexpr ULONG DCR_HALFTONE = 2;
inline constexpr ULONG DM_DEFAULT = 0x00000001;
inline constexpr ULONG DM_MONOCHROME = 0x00000002;

// DrvEndDoc flags and DrvQueryDriverInfo modes.
inline constexpr FLONG ED_ABORTDOC = 0x00000001;
inline constexpr DWORD DRVQUERY_USERMODE = 0x00000001;

// Standard patterns a driver may offer (the cPat argument of DrvEnablePDEV).
inline constexpr ULONG HS_DDI_MAX = 6;

// ---- Surfaces ----------------------------------------------------------------------------

// Bitmap formats.
inline constexpr ULONG BMF_1BPP = 1;
inline constexpr ULONG BMF_4BPP = 2;
inline constexpr ULONG BMF_8BPP = 3;
inline constexpr ULONG BMF_16BPP = 4;
inline constexpr ULONG BMF_24BPP = 5;
inline constexpr ULONG BMF_32BPP = 6;
inline constexpr ULONG BMF_4RLE = 7;
inline constexpr ULONG BMF_8RLE = 8;
inline constexpr ULONG BMF_JPEG = 9;
inline constexpr ULONG BMF_PNG = 10;

// EngCreateBitmap flags (and SURFOBJ::fjBitmap).
inline constexpr FLONG BMF_TOPDOWN = 0x0001;
inline constexpr FLONG BMF_NOZEROINIT = 0x0002;
inline constexpr FLONG BMF_DONTCACHE = 0x0004;
inline constexpr FLONG BMF_USERMEM = 0x0008;
inline constexpr FLONG BMF_KMSECTION = 0x0010;
inline constexpr FLONG BMF_NOTSYSMEM = 0x0020;
inline constexpr FLONG BMF_WINDOW_BLT = 0x0040;

// Surface types (SURFOBJ::iType).
inline constexpr USHORT STYPE_BITMAP = 0;
inline constexpr USHORT STYPE_DEVICE = 1;
inline constexpr USHORT STYPE_DEVBITMAP = 3;

struct SURFOBJ {
  DHSURF dhsurf;
  HSURF hsurf;
  DHPDEV dhpdev;  // the driver's PDEV once the surface is associated with a device
  HDEV hdev;
  SIZEL sizlBitmap;
  ULONG cjBits;
  PVOID pvBits;   // lowest address of the bits
  PVOID pvScan0;  // first (top) scan line
  LONG lDelta;    // bytes from one scan line to the next; negative for bottom-up bitmaps
  ULONG iUniq;
  ULONG iBitmapFormat;
  USHORT iType;
  USHORT fjBitmap;
};
using PSURFOBJ = SURFOBJ*;

// Drawing calls a driver hooks (EngAssociateSurface).
inline constexpr FLONG HOOK_BITBLT = 0x00000001;
inline constexpr FLONG HOOK_STRETCHBLT = 0x00000002;
inline constexpr FLONG HOOK_PLGBLT = 0x00000004;
inline constexpr FLONG HOOK_TEXTOUT = 0x00000008;
inline constexpr FLONG HOOK_PAINT = 0x00000010;
inline constexpr FLONG HOOK_STROKEPATH = 0x00000020;
inline constexpr FLONG HOOK_FILLPATH = 0x00000040;
inline constexpr FLONG HOOK_STROKEANDFILLPATH = 0x00000080;
inline constexpr FLONG HOOK_LINETO = 0x00000100;
inline constexpr FLONG HOOK_COPYBITS = 0x00000400;
inline constexpr FLONG HOOK_MOVEPANNING = 0x00000800;
inline constexpr FLONG HOOK_SYNCHRONIZE = 0x00001000;
inline constexpr FLONG HOOK_STRETCHBLTROP = 0x00002000;
inline constexpr FLONG HOOK_SYNCHRONIZEACCESS = 0x00004000;
inline constexpr FLONG HOOK_TRANSPARENTBLT = 0x00008000;
inline constexpr FLONG HOOK_ALPHABLEND = 0x00010000;
inline constexpr FLONG HOOK_GRADIENTFILL = 0x00020000;
inline constexpr FLONG HOOK_FLAGS = 0x0003B5FF;

// ---- Clipping ----------------------------------------------------------------------------

struct CLIPOBJ {
  ULONG iUniq;
  RECTL rclBounds;
  BYTE iDComplexity;
  BYTE iFComplexity;
  BYTE iMode;
  BYTE fjOptions;
};
using PCLIPOBJ = CLIPOBJ*;

inline constexpr BYTE DC_TRIVIAL = 0;
inline constexpr BYTE DC_RECT = 1;
inline constexpr BYTE DC_COMPLEX = 3;
inline constexpr BYTE FC_RECT = 1;
inline constexpr BYTE FC_RECT4 = 2;
inline constexpr BYTE FC_COMPLEX = 3;
inline constexpr BYTE TC_RECTANGLES = 0;
inline constexpr BYTE TC_PATHOBJ = 2;
inline constexpr BYTE OC_BANK_CLIP = 1;

// CLIPOBJ_cEnumStart.
inline constexpr ULONG CT_RECTANGLES = 0;
inline constexpr ULONG CD_RIGHTDOWN = 0;
inline constexpr ULONG CD_LEFTDOWN = 1;
inline constexpr ULONG CD_RIGHTUP = 2;
inline constexpr ULONG CD_LEFTUP = 3;
inline constexpr ULONG CD_ANY = 4;

struct ENUMRECTS {
  ULONG c;
  RECTL arcl[1];
};

// ---- Brushes, palettes and colour translation ---------------------------------------------

struct BRUSHOBJ {
  ULONG iSolidColor;  // colour index in the destination's format, or 0xFFFFFFFF for a pattern
  PVOID pvRbrush;
  FLONG flColorType;
};
using PBRUSHOBJ = BRUSHOBJ*;

inline constexpr FLONG BR_DEVICE_ICM = 0x01;
inline constexpr FLONG BR_HOST_ICM = 0x02;
inline constexpr FLONG BR_CMYKCOLOR = 0x04;
inline constexpr FLONG BR_ORIGCOLOR = 0x08;

struct PALOBJ {
  ULONG ulReserved;
};
using PPALOBJ = PALOBJ*;

// Palette modes (EngCreatePalette).
inline constexpr ULONG PAL_INDEXED = 0x00000001;
inline constexpr ULONG PAL_BITFIELDS = 0x00000002;
inline constexpr ULONG PAL_RGB = 0x00000004;
inline constexpr ULONG PAL_BGR = 0x00000008;
inline constexpr ULONG PAL_CMYK = 0x00000010;

struct XLATEOBJ {
  ULONG iUniq;
  FLONG flXlate;
  USHORT iSrcType;  // PAL_* of the source palette
  USHORT iDstType;  // PAL_* of the destination palette
  ULONG cEntries;   // entries of pulXlate (XO_TABLE)
  ULONG* pulXlate;
};
using PXLATEOBJ = XLATEOBJ*;

inline constexpr FLONG XO_TRIVIAL = 0x00000001;
inline constexpr FLONG XO_TABLE = 0x00000002;
inline constexpr FLONG XO_TO_MONO = 0x00000004;
inline constexpr FLONG XO_FROM_CMYK = 0x00000008;
inline constexpr FLONG XO_DEVICE_ICM = 0x00000010;
inline constexpr FLONG XO_HOST_ICM = 0x00000020;

// XLATEOBJ_cGetPalette.
inline constexpr ULONG XO_SRCPALETTE = 1;
inline constexpr ULONG XO_DESTPALETTE = 2;
inline constexpr ULONG XO_DESTDCPALETTE = 3;
inline constexpr ULONG XO_SRCBITFIELDS = 4;
inline constexpr ULONG XO_DESTBITFIELDS = 5;

// ---- Fonts and text ------------------------------------------------------------------------

struct POINTQF {
  LARGE_INTEGER x;
  LARGE_INTEGER y;
};

struct POINTFIX {
  FIX x;
  FIX y;
};

struct RECTFX {
  FIX xLeft;
  FIX yTop;
  FIX xRight;
  FIX yBottom;
};

// One glyph as a 1-bit image: rows of ((cx + 7) / 8) bytes, most significant bit leftmost,
// top row first; ptlOrigin is the image's top left relative to the glyph's origin.
struct GLYPHBITS {
  POINTL ptlOrigin;
  SIZEL sizlBitmap;
  BYTE aj[1];
};

struct PATHOBJ {
  FLONG fl;
  ULONG cCurves;
};
using PPATHOBJ = PATHOBJ*;

union GLYPHDEF {
  GLYPHBITS* pgb;
  PATHOBJ* ppo;
};

struct GLYPHPOS {
  HGLYPH hg;
  GLYPHDEF* pgdf;
  POINTL ptl;  // the glyph's origin on the surface
};
using PGLYPHPOS = GLYPHPOS*;

struct GLYPHDATA {
  GLYPHDEF gdf;
  HGLYPH hg;
  FIX fxD;  // advance width
  FIX fxA;
  FIX fxAB;
  FIX fxInkTop;
  FIX fxInkBottom;
  RECTL rclInk;
  POINTQF ptqD;
};

struct STROBJ {
  ULONG cGlyphs;
  FLONG flAccel;
  ULONG ulCharInc;
  RECTL rclBkGround;
  GLYPHPOS* pgp;
  LPWSTR pwszOrg;
};
using PSTROBJ = STROBJ*;

inline constexpr FLONG SO_FLAG_DEFAULT_PLACEMENT = 0x00000001;
inline constexpr FLONG SO_HORIZONTAL = 0x00000002;
inline constexpr FLONG SO_VERTICAL = 0x00000004;
inline constexpr FLONG SO_REVERSED = 0x00000008;
inline constexpr FLONG SO_ZERO_BEARINGS = 0x00000010;
inline constexpr FLONG SO_CHAR_INC_EQUAL_BM_BASE = 0x00000020;
inline constexpr FLONG SO_MAXEXT_EQUAL_BM_SIDE = 0x00000040;

struct FONTOBJ {
  ULONG iUniq;
  ULONG iFace;
  ULONG cxMax;
  FLONG flFontType;
  ULONG_PTR iTTUniq;
  ULONG_PTR iFile;
  SIZE sizLogResPpi;  // the device's resolution in dots per inch
  ULONG ulStyleSize;
  PVOID pvConsumer;
  PVOID pvProducer;
};
using PFONTOBJ = FONTOBJ*;

inline constexpr FLONG FO_TYPE_RASTER = 0x00000001;
inline constexpr FLONG FO_TYPE_DEVICE = 0x00000002;
inline constexpr FLONG FO_TYPE_TRUETYPE = 0x00000004;
inline constexpr FLONG FO_TYPE_OPENTYPE = 0x00000008;
inline constexpr FLONG FO_SIM_BOLD = 0x00002000;
inline constexpr FLONG FO_SIM_ITALIC = 0x00004000;
inline constexpr FLONG FO_EM_HEIGHT = 0x00008000;
inline constexpr FLONG FO_GRAY16 = 0x00010000;
inline constexpr FLONG FO_NOGRAY16 = 0x00020000;
inline constexpr FLONG FO_NOHINTS = 0x00040000;
inline constexpr FLONG FO_NO_CHOICE = 0x00080000;

// FONTOBJ_cGetGlyphs modes.
inline constexpr ULONG FO_HGLYPHS = 0;
inline constexpr ULONG FO_GLYPHBITS = 1;
inline constexpr ULONG FO_PATHOBJ = 2;

#pragma pack(push, 1)
struct PANOSE {
  BYTE bFamilyType;
  BYTE bSerifStyle;
  BYTE bWeight;
  BYTE bProportion;
  BYTE bContrast;
  BYTE bStrokeVariation;
  BYTE bArmStyle;
  BYTE bLetterform;
  BYTE bMidline;
  BYTE bXHeight;
};
#pragma pack(pop)
static_assert(sizeof(PANOSE) == 10);

// Metrics of a font face. The names follow the record: dpwszFamilyName etc. are byte offsets
// from the start of the record to zero-terminated UTF-16 strings.
struct IFIMETRICS {
  ULONG cjThis;
  ULONG cjIfiExtra;
  PTRDIFF dpwszFamilyName;
  PTRDIFF dpwszStyleName;
  PTRDIFF dpwszFaceName;
  PTRDIFF dpwszUniqueName;
  PTRDIFF dpFontSim;
  LONG lEmbedId;
  LONG lItalicAngle;
  LONG lCharBias;
  PTRDIFF dpCharSets;
  BYTE jWinCharSet;
  BYTE jWinPitchAndFamily;
  USHORT usWinWeight;
  ULONG flInfo;
  USHORT fsSelection;
  USHORT fsType;
  FWORD fwdUnitsPerEm;
  FWORD fwdLowestPPEm;
  FWORD fwdWinAscender;
  FWORD fwdWinDescender;
  FWORD fwdMacAscender;
  FWORD fwdMacDescender;
  FWORD fwdMacLineGap;
  FWORD fwdTypoAscender;
  FWORD fwdTypoDescender;
  FWORD fwdTypoLineGap;
  FWORD fwdAveCharWidth;
  FWORD fwdMaxCharInc;
  FWORD fwdCapHeight;
  FWORD fwdXHeight;
  FWORD fwdSubscriptXSize;
  FWORD fwdSubscriptYSize;
  FWORD fwdSubscriptXOffset;
  FWORD fwdSubscriptYOffset;
  FWORD fwdSuperscriptXSize;
  FWORD fwdSuperscriptYSize;
  FWORD fwdSuperscriptXOffset;
  FWORD fwdSuperscriptYOffset;
  FWORD fwdUnderscoreSize;
  FWORD fwdUnderscorePosition;
  FWORD fwdStrikeoutSize;
  FWORD fwdStrikeoutPosition;
  BYTE chFirstChar;
  BYTE chLastChar;
  BYTE chDefaultChar;
  BYTE chBreakChar;
  WCHAR wcFirstChar;
  WCHAR wcLastChar;
  WCHAR wcDefaultChar;
  WCHAR wcBreakChar;
  POINTL ptlBaseline;
  POINTL ptlAspect;
  POINTL ptlCaret;
  RECTL rclFontBox;
  BYTE achVendId[4];
  ULONG cKerningPairs;
  ULONG ulPanoseCulture;
  PANOSE panose;
};
using PIFIMETRICS = IFIMETRICS*;

// IFIMETRICS::fsSelection.
inline constexpr USHORT FM_SEL_ITALIC = 0x0001;
inline constexpr USHORT FM_SEL_UNDERSCORE = 0x0002;
inline constexpr USHORT FM_SEL_NEGATIVE = 0x0004;
inline constexpr USHORT FM_SEL_OUTLINED = 0x0008;
inline constexpr USHORT FM_SEL_STRIKEOUT = 0x0010;
inline constexpr USHORT FM_SEL_BOLD = 0x0020;
inline constexpr USHORT FM_SEL_REGULAR = 0x0040;

// IFIMETRICS::flInfo (the ones this engine reports).
inline constexpr ULONG FM_INFO_TECH_TRUETYPE = 0x00000001;
inline constexpr ULONG FM_INFO_ARB_XFORMS = 0x00000010;
inline constexpr ULONG FM_INFO_1BPP = 0x00000020;
inline constexpr ULONG FM_INFO_RETURNS_BITMAPS = 0x00008000;
inline constexpr ULONG FM_INFO_RIGHT_HANDED = 0x00040000;
inline constexpr ULONG FM_INFO_OPTICALLY_FIXED_PITCH = 0x00000200;

// ---- Transforms --------------------------------------------------------------------------

struct XFORMOBJ {
  ULONG ulReserved;
};
using PXFORMOBJ = XFORMOBJ*;

struct XFORML {
  FLOATL eM11;
  FLOATL eM12;
  FLOATL eM21;
  FLOATL eM22;
  FLOATL eDx;
  FLOATL eDy;
};
using PXFORML = XFORML*;

// XFORMOBJ_iGetXform results.
inline constexpr ULONG GX_IDENTITY = 0;
inline constexpr ULONG GX_OFFSET = 1;
inline constexpr ULONG GX_SCALE = 2;
inline constexpr ULONG GX_GENERAL = 3;
inline constexpr ULONG DDI_ERROR = 0xFFFFFFFF;

// ---- Lines -------------------------------------------------------------------------------

union FLOAT_LONG {
  FLOATL e;
  LONG l;
};

struct LINEATTRS {
  FLONG fl;
  ULONG iJoin;
  ULONG iEndCap;
  FLOAT_LONG elWidth;
  FLOATL eMiterLimit;
  ULONG cstyle;
  FLOAT_LONG* pstyle;
  FLOAT_LONG elStyleState;
};
using PLINEATTRS = LINEATTRS*;

inline constexpr FLONG LA_GEOMETRIC = 0x00000001;
inline constexpr FLONG LA_ALTERNATE = 0x00000002;
inline constexpr FLONG LA_STARTGAP = 0x00000004;
inline constexpr FLONG LA_STYLED = 0x00000008;

// ---- Raster operations and mixes ------------------------------------------------------------

// A ROP4 holds the foreground rop3 in its low byte and the background rop3 (used where the
// mask is 0) in the next byte; without a mask both bytes are the same.
constexpr ROP4 MAKEROP4(DWORD fore, DWORD back) { return ((back << 8) & 0xFF000000u) | fore; }

// ---- Memory ------------------------------------------------------------------------------

inline constexpr ULONG FL_ZERO_MEMORY = 0x00000001;
inline constexpr ULONG FL_NONPAGED_MEMORY = 0x00000002;

// ---- The driver's functions, as the engine calls them ---------------------------------------

extern "C" {
BOOL APIENTRY DrvEnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded);
VOID APIENTRY DrvDisableDriver();
BOOL APIENTRY DrvQueryDriverInfo(DWORD dwMode, PVOID pBuffer, DWORD cbBuf, PDWORD pcbNeeded);
}

using PFN_DrvEnableDriver = BOOL(APIENTRY*)(ULONG, ULONG, DRVENABLEDATA*);
using PFN_DrvDisableDriver = VOID(APIENTRY*)();
using PFN_DrvQueryDriverInfo = BOOL(APIENTRY*)(DWORD, PVOID, DWORD, PDWORD);
using PFN_DrvEnablePDEV = DHPDEV(APIENTRY*)(DEVMODEW* pdm, LPWSTR pwszLogAddress, ULONG cPat,
                                             HSURF* phsurfPatterns, ULONG cjCaps, ULONG* pdevcaps,
                                             ULONG cjDevInfo, DEVINFO* pdi, HDEV hdev,
                                             LPWSTR pwszDeviceName, HANDLE hDriver);
using PFN_DrvCompletePDEV = VOID(APIENTRY*)(DHPDEV dhpdev, HDEV hdev);
using PFN_DrvDisablePDEV = VOID(APIENTRY*)(DHPDEV dhpdev);
using PFN_DrvEnableSurface = HSURF(APIENTRY*)(DHPDEV dhpdev);
using PFN_DrvDisableSurface = VOID(APIENTRY*)(DHPDEV dhpdev);
using PFN_DrvResetPDEV = BOOL(APIENTRY*)(DHPDEV dhpdevOld, DHPDEV dhpdevNew);
using PFN_DrvStartDoc = BOOL(APIENTRY*)(SURFOBJ* pso, LPWSTR pwszDocName, DWORD dwJobId);
using PFN_DrvEndDoc = BOOL(APIENTRY*)(SURFOBJ* pso, FLONG fl);
using PFN_DrvStartPage = BOOL(APIENTRY*)(SURFOBJ* pso);
using PFN_DrvSendPage = BOOL(APIENTRY*)(SURFOBJ* pso);
using PFN_DrvDitherColor = ULONG(APIENTRY*)(DHPDEV dhpdev, ULONG iMode, ULONG rgb, ULONG* pul);
using PFN_DrvBitBlt = BOOL(APIENTRY*)(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask,
                                       CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
                                       POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo,
                                       POINTL* pptlBrush, ROP4 rop4);
using PFN_DrvCopyBits = BOOL(APIENTRY*)(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco,
                                         XLATEOBJ* pxlo, RECTL* prclDest, POINTL* pptlSrc);
using PFN_DrvStretchBlt = BOOL(APIENTRY*)(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask,
                                           CLIPOBJ* pco, XLATEOBJ* pxlo, COLORADJUSTMENT* pca,
                                           POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc,
                                           POINTL* pptlMask, ULONG iMode);
using PFN_DrvTextOut = BOOL(APIENTRY*)(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco,
                                        RECTL* prclExtra, RECTL* prclOpaque, BRUSHOBJ* pboFore,
                                        BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix);
using PFN_DrvLineTo = BOOL(APIENTRY*)(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1,
                                       LONG x2, LONG y2, RECTL* prclBounds, MIX mix);

// The blend of an alpha blend, as the application gave it to AlphaBlend.
struct BLENDOBJ {
  BLENDFUNCTION BlendFunction;
};
using PFN_DrvAlphaBlend = BOOL(APIENTRY*)(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo,
                                           RECTL* prclDest, RECTL* prclSrc, BLENDOBJ* pBlendObj);

// ---- Engine services ---------------------------------------------------------------------

extern "C" {
// Palettes. PAL_INDEXED takes cColors entries (0x00RRGGBB); PAL_BITFIELDS takes the three
// masks; PAL_RGB and PAL_BGR take nothing. NULL and the last error on failure.
HPALETTE APIENTRY EngCreatePalette(ULONG iMode, ULONG cColors, ULONG* pulColors, FLONG flRed,
                                   FLONG flGreen, FLONG flBlue);
BOOL APIENTRY EngDeletePalette(HPALETTE hpal);

// Surfaces. lWidth is the scan-line length in bytes (0: the engine chooses, 4-byte aligned);
// without BMF_TOPDOWN the scan lines lie bottom-up in memory. Sizes are checked before any
// allocation: a bitmap too large for memory fails with ERROR_NOT_ENOUGH_MEMORY.
HBITMAP APIENTRY EngCreateBitmap(SIZEL sizl, LONG lWidth, ULONG iFormat, FLONG fl, PVOID pvBits);
HSURF APIENTRY EngCreateDeviceSurface(DHSURF dhsurf, SIZEL sizl, ULONG iFormatCompat);
BOOL APIENTRY EngAssociateSurface(HSURF hsurf, HDEV hdev, FLONG flHooks);
BOOL APIENTRY EngDeleteSurface(HSURF hsurf);
SURFOBJ* APIENTRY EngLockSurface(HSURF hsurf);
VOID APIENTRY EngUnlockSurface(SURFOBJ* pso);
BOOL APIENTRY EngEraseSurface(SURFOBJ* pso, RECTL* prcl, ULONG iColor);

// Drawing.
BOOL APIENTRY EngBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                        XLATEOBJ* pxlo, RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask,
                        BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4);
BOOL APIENTRY EngCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo,
                          RECTL* prclDest, POINTL* pptlSrc);
BOOL APIENTRY EngStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                            XLATEOBJ* pxlo, COLORADJUSTMENT* pca, POINTL* pptlHTOrg,
                            RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask, ULONG iMode);
BOOL APIENTRY EngTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco,
                         RECTL* prclExtra, RECTL* prclOpaque, BRUSHOBJ* pboFore,
                         BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix);
BOOL APIENTRY EngLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2,
                        LONG y2, RECTL* prclBounds, MIX mix);
// Blends the source rectangle over the destination (stretched when the sizes differ): each
// colour becomes src * SCA / 255 + dst * (255 - a) / 255, where a is SCA, or with AC_SRC_ALPHA
// the source pixel's own alpha (premultiplied, 32 bits per pixel) times SCA / 255.
BOOL APIENTRY EngAlphaBlend(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo,
                            RECTL* prclDest, RECTL* prclSrc, BLENDOBJ* pBlendObj);

// Colour translation.
ULONG APIENTRY XLATEOBJ_cGetPalette(XLATEOBJ* pxlo, ULONG iPal, ULONG cPal, ULONG* pPal);
ULONG APIENTRY XLATEOBJ_iXlate(XLATEOBJ* pxlo, ULONG iColor);
ULONG* APIENTRY XLATEOBJ_piVector(XLATEOBJ* pxlo);
ULONG APIENTRY PALOBJ_cGetColors(PALOBJ* ppalo, ULONG iStart, ULONG cColors, ULONG* pulColors);

// Brushes.
PVOID APIENTRY BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* pbo, ULONG cj);
PVOID APIENTRY BRUSHOBJ_pvGetRbrush(BRUSHOBJ* pbo);
ULONG APIENTRY BRUSHOBJ_ulGetBrushColor(BRUSHOBJ* pbo);

// Clipping.
ULONG APIENTRY CLIPOBJ_cEnumStart(CLIPOBJ* pco, BOOL bAll, ULONG iType, ULONG iDirection,
                                  ULONG cLimit);
BOOL APIENTRY CLIPOBJ_bEnum(CLIPOBJ* pco, ULONG cj, ULONG* pul);

// Fonts and strings.
IFIMETRICS* APIENTRY FONTOBJ_pifi(FONTOBJ* pfo);
XFORMOBJ* APIENTRY FONTOBJ_pxoGetXform(FONTOBJ* pfo);
ULONG APIENTRY FONTOBJ_cGetGlyphs(FONTOBJ* pfo, ULONG iMode, ULONG cGlyph, HGLYPH* phg,
                                  PVOID* ppvGlyph);
ULONG APIENTRY XFORMOBJ_iGetXform(XFORMOBJ* pxo, XFORML* pxform);
VOID APIENTRY STROBJ_vEnumStart(STROBJ* pstro);
BOOL APIENTRY STROBJ_bEnum(STROBJ* pstro, ULONG* pc, GLYPHPOS** ppgpos);

// Memory for drivers.
PVOID APIENTRY EngAllocMem(ULONG Flags, ULONG MemSize, ULONG Tag);
VOID APIENTRY EngFreeMem(PVOID Mem);
}

// ---- Services of the layer without a Windows counterpart ------------------------------------

#include <string_view>

namespace winlayer {
// Writes a surface to a PNG file (a Windows or host path), 8-bit RGB, its pixels read through
// the surface's palette. False when the surface cannot be read or the file not written.
bool SaveSurfaceAsPng(const SURFOBJ* pso, std::u16string_view path);
}  // namespace winlayer
