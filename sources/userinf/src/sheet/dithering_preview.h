// The file-format pages' sample picture: the sample of the resource library rendered with the
// working record's colour depth, dithering and brightness by the product's image libraries.
#pragma once
#include <win/windows.h>

struct PropertySheetContext;

inline constexpr int kSampleBitmapId = 148;
inline constexpr int kSamplePictureControl = 1265;
inline constexpr BYTE kPreviewThreshold = 128;

// Renders the sample and sets it into the page's picture 1265; when a step yields no picture
// (an image library or one of its functions missing) the picture keeps what it showed.
void ShowDitheringPreview(HWND page, PropertySheetContext* context);

// A one-bit copy of a 24-bit packed bitmap: a pixel whose whole-number average of B, G and R
// reaches the threshold is white. The given block is freed when the copy is made; NULL, the
// block untouched, for anything but a well-formed uncompressed 24-bit bitmap or when memory
// runs out.
HGLOBAL ConvertDib24ToMonochrome(HGLOBAL dib, BYTE threshold);

// The steps of the preview, each through one function of "Rasterops.dll" or of the library
// GetImgUserDllName names, loaded from the driver folder for the call and freed again. Each
// takes over the block it is given and frees it once the function was called (also when the
// library or function is missing); NULL when the step yields no picture.
HGLOBAL ImageOpConvertBitmapToDIB(HBITMAP bitmap);
HBITMAP ImageOpConvertDIBToBitmap(HGLOBAL dib);  // the block stays the caller's
HGLOBAL ImageOpToGrayscale(HGLOBAL dib);
HGLOBAL ImageOpBrightnessContrast(HGLOBAL dib, int brightness, int contrast);
HGLOBAL ImageOpDitherFS4(HGLOBAL dib, int bits, BOOL highQuality);
HGLOBAL ImageOpDitherJJN(HGLOBAL dib, int bits, BOOL highQuality);
HGLOBAL ImageOpDitherSharp(HGLOBAL dib, int bits);
HGLOBAL ImageOpDitherSmooth(HGLOBAL dib, int bits);
HGLOBAL ImageOpDitherStucki(HGLOBAL dib, int bits);
HGLOBAL ImageOpDitherOrdered(HGLOBAL dib);
