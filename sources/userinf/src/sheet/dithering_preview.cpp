// The dithering sample of the file-format pages. The image work belongs to the product's image
// libraries, which are loaded by their full path in the driver folder for each operation: a
// bare name would let the library search order pick up a file of the same name elsewhere.
#include "sheet/dithering_preview.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <drvui/utilities.h>
#include <settings/devmode.h>

#include "sheet/property_sheet.h"

namespace {

// Size of the driver folder buffer in WCHARs; a candidate library path of this many characters or
// more is skipped.
constexpr DWORD kPathChars = 260;
constexpr const WCHAR* kRasteropsName = u"Rasterops.dll";
// The stored brightness that means no change: the preview applies brightness minus this, so 130
// gives +30 and 70 gives -30.
constexpr DWORD kBrightnessUnchanged = 100;
// With the stored value capped here, the change runs from -100 at 0 up to +99 at 199.
constexpr DWORD kBrightnessMax = 199;
// The contrast passed along is twice the size of the brightness change, capped here: a change of
// 30 gives 60, a change of -80 gives 160 and so 100.
constexpr int kContrastMax = 100;
// The largest bitmap the threshold conversion takes: a page at print resolution fits.
constexpr std::int64_t kMaxSide = 32768;
// 2^27 = 134,217,728 pixels, well below the 2^30 that two sides of kMaxSide would allow, so the
// area is bounded on its own.
constexpr std::int64_t kMaxPixels = std::int64_t{1} << 27;
// The 40-byte header the threshold conversion writes; a larger input header is accepted and
// skipped.
constexpr std::size_t kInfoHeaderSize = sizeof(BITMAPINFOHEADER);
// Upper bound on the input's colours-used count; that table, four bytes an entry, lies between the
// header and the pixels.
constexpr std::uint32_t kMaxTrueColourTable = 256;

// Colour modes and dithering codes of the record.
constexpr DWORD kOneBit = 0;
// Modes 1 and 2 go through the same eight-bit dithering switch; mode 1 is turned grey afterwards.
constexpr DWORD kEightBitGrey = 1;
constexpr DWORD kEightBitColour = 2;
// True colour gets neither the brightness step nor any dithering: the sample is shown as loaded.
constexpr DWORD kTrueColour = 3;

using BitmapToDibFn = HGLOBAL(WINAPI*)(HBITMAP, HPALETTE);
using DibToBitmapFn = HBITMAP(WINAPI*)(HGLOBAL);
using GreyFn = HGLOBAL(WINAPI*)(HGLOBAL, int, int);
using BrightnessContrastFn = HGLOBAL(WINAPI*)(HGLOBAL, int, int, int);
using DitherExFn = HGLOBAL(WINAPI*)(HGLOBAL, int, BOOL);
using DitherFn = HGLOBAL(WINAPI*)(HGLOBAL, int);

// One of the image libraries, loaded from the driver folder for one call and freed again.
class DriverLibrary {
 public:
  // Asks for the driver folder (level 1, buffer size in bytes) and tries its "3" subfolder before
  // the folder itself; when the folder call fails or neither path loads, module_ stays null and
  // every Find returns null.
  explicit DriverLibrary(LPCWSTR name) {
    WCHAR folder[kPathChars] = {};
    DWORD needed = 0;
    if (!GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(folder), sizeof(folder), &needed))
      return;
    const std::u16string dir(folder);
    for (const std::u16string& path : {dir + u"\\3\\" + name, dir + u"\\" + name}) {
      if (path.size() >= kPathChars) continue;
      module_ = LoadLibraryW(path.c_str());
      if (module_) return;
    }
  }
  ~DriverLibrary() {
    if (module_) FreeLibrary(module_);
  }
  DriverLibrary(const DriverLibrary&) = delete;
  DriverLibrary& operator=(const DriverLibrary&) = delete;

  template <typename F>
  F Find(const char* function) const {
    // The export's address is cast through void* to the requested signature, so the caller must
    // name the signature the export really has.
    return module_ ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module_, function))) : nullptr;
  }

 private:
  HMODULE module_ = nullptr;
};

// Calls one function of a library on the block and frees the block afterwards.
template <typename F, typename... Args>
HGLOBAL Step(LPCWSTR library, const char* function, HGLOBAL dib, Args... args) {
  // A null block, such as the output of a failed earlier step, passes through without loading
  // anything, so a chain of steps ends in null.
  if (!dib) return nullptr;
  HGLOBAL out = nullptr;
  {
    // The library lives only for this inner scope and is released before the input block is freed.
    DriverLibrary lib(library);
    if (F f = lib.Find<F>(function)) out = f(dib, args...);
  }
  // The input is freed whether or not the function was found or returned anything, so the caller
  // must not touch it after the call.
  GlobalFree(dib);
  return out;
}

std::uint32_t Get32(const BYTE* p) {
  // Little-endian read; the top byte is widened first so the shift by 24 stays in unsigned range.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t Get16(const BYTE* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

HGLOBAL Monochrome(const BYTE* p, std::size_t size, BYTE threshold) {
  if (size < kInfoHeaderSize) return nullptr;
  // Offsets of BITMAPINFOHEADER: 4 width, 8 height, 12 planes, 14 bit count, 16 compression, 24
  // and 28 resolution, 32 colours used.
  const std::uint32_t headerSize = Get32(p);
  const std::int32_t width = static_cast<std::int32_t>(Get32(p + 4));
  const std::int32_t height = static_cast<std::int32_t>(Get32(p + 8));
  const std::uint32_t used = Get32(p + 32);
  if (headerSize < kInfoHeaderSize || headerSize > size || Get16(p + 12) != 1 || Get16(p + 14) != 24 ||
      Get32(p + 16) != BI_RGB || used > kMaxTrueColourTable)
    return nullptr;
  // A negative height marks a top-down bitmap; the row count is its magnitude, taken in 64 bits so
  // the most negative height cannot overflow.
  const std::int64_t rows = height < 0 ? -static_cast<std::int64_t>(height) : height;
  // width is widened to 64 bits against rows, so the area product cannot overflow.
  if (width <= 0 || width > kMaxSide || rows == 0 || rows > kMaxSide || width * rows > kMaxPixels) return nullptr;
  // Input rows are padded to four bytes: width 5 needs 15 bytes and takes (120 + 31) / 32 * 4 =
  // 16.
  const std::size_t inStride = ((static_cast<std::size_t>(width) * 24 + 31) / 32) * 4;
  const std::size_t inOffset = headerSize + static_cast<std::size_t>(used) * 4;
  // Dividing the remaining bytes by the stride instead of multiplying stride by rows keeps this
  // length check free of overflow; a block too short for all rows is refused.
  if (inOffset > size || (size - inOffset) / inStride < static_cast<std::size_t>(rows)) return nullptr;

  // One bit per pixel, padded to four bytes: width 5 takes 4 bytes, width 33 takes 8.
  const std::size_t outStride = ((static_cast<std::size_t>(width) + 31) / 32) * 4;
  const std::size_t imageSize = outStride * static_cast<std::size_t>(rows);
  const std::size_t outOffset = kInfoHeaderSize + 2 * sizeof(RGBQUAD);
  // The zero fill matters: the loop only sets white bits, so black pixels and row padding rely on
  // the zeros.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, outOffset + imageSize);
  if (!block) return nullptr;
  BYTE* out = static_cast<BYTE*>(GlobalLock(block));
  if (!out) {
    GlobalFree(block);
    return nullptr;
  }
  BITMAPINFOHEADER h{};
  h.biSize = kInfoHeaderSize;
  h.biWidth = width;
  // The sign of the height is kept and rows are copied in stored order, so a top-down input stays
  // top-down.
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = 1;
  h.biCompression = BI_RGB;
  h.biSizeImage = static_cast<DWORD>(imageSize);
  h.biXPelsPerMeter = static_cast<LONG>(Get32(p + 24));
  h.biYPelsPerMeter = static_cast<LONG>(Get32(p + 28));
  h.biClrUsed = 2;
  h.biClrImportant = 0;
  std::memcpy(out, &h, sizeof h);
  // Index 0 black, index 1 white, matching the bits the loop sets.
  const RGBQUAD palette[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
  std::memcpy(out + kInfoHeaderSize, palette, sizeof palette);
  for (std::int64_t y = 0; y < rows; ++y) {
    const BYTE* in = p + inOffset + static_cast<std::size_t>(y) * inStride;
    BYTE* row = out + outOffset + static_cast<std::size_t>(y) * outStride;
    for (std::int32_t x = 0; x < width; ++x) {
      const BYTE* px = in + static_cast<std::size_t>(x) * 3;
      // Integer mean of the blue, green and red bytes: 200, 100 and 90 give 130, white at
      // threshold 128; a mean of 127 or less stays black.
      const BYTE average = static_cast<BYTE>((px[0] + px[1] + px[2]) / 3);
      // Leftmost pixel in the high bit: x = 10 sets 0x20 in byte 1.
      if (average >= threshold) row[x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
    }
  }
  GlobalUnlock(block);
  return block;
}

}  // namespace

HGLOBAL ConvertDib24ToMonochrome(HGLOBAL dib, BYTE threshold) {
  if (!dib) return nullptr;
  const BYTE* p = static_cast<const BYTE*>(GlobalLock(dib));
  if (!p) return nullptr;
  // The size of the locked block bounds every read the conversion makes.
  HGLOBAL out = Monochrome(p, GlobalSize(dib), threshold);
  GlobalUnlock(dib);
  // The input is freed only when the copy exists; on null the caller still owns it, unlike after
  // the library steps.
  if (out) GlobalFree(dib);
  return out;
}

HGLOBAL ImageOpConvertBitmapToDIB(HBITMAP bitmap) {
  if (!bitmap) return nullptr;
  DriverLibrary lib(kRasteropsName);
  auto f = lib.Find<BitmapToDibFn>("ConvertBitmapToDIB");
  // The palette argument is null; the bitmap stays the caller's.
  return f ? f(bitmap, nullptr) : nullptr;
}

HBITMAP ImageOpConvertDIBToBitmap(HGLOBAL dib) {
  if (!dib) return nullptr;
  DriverLibrary lib(kRasteropsName);
  auto f = lib.Find<DibToBitmapFn>("ConvertDIBToBitmap");
  return f ? f(dib) : nullptr;
}

// The two extra arguments are passed as zero.
HGLOBAL ImageOpToGrayscale(HGLOBAL dib) { return Step<GreyFn>(kRasteropsName, "ConvColorDIBtoGrayscale", dib, 0, 0); }

HGLOBAL ImageOpBrightnessContrast(HGLOBAL dib, int brightness, int contrast) {
  return Step<BrightnessContrastFn>(GetImgUserDllName(), "ColorBrightnessContrast", dib, brightness, contrast, 0);
}

HGLOBAL ImageOpDitherFS4(HGLOBAL dib, int bits, BOOL highQuality) {
  return Step<DitherExFn>(GetImgUserDllName(), "DitherFS4Ex", dib, bits, highQuality);
}

HGLOBAL ImageOpDitherJJN(HGLOBAL dib, int bits, BOOL highQuality) {
  return Step<DitherExFn>(GetImgUserDllName(), "DitherJJNEx", dib, bits, highQuality);
}

HGLOBAL ImageOpDitherSharp(HGLOBAL dib, int bits) { return Step<DitherFn>(GetImgUserDllName(), "DitherSharp", dib, bits); }

HGLOBAL ImageOpDitherSmooth(HGLOBAL dib, int bits) {
  return Step<DitherFn>(GetImgUserDllName(), "DitherSmooth", dib, bits);
}

HGLOBAL ImageOpDitherStucki(HGLOBAL dib, int bits) {
  return Step<DitherFn>(GetImgUserDllName(), "DitherStucki", dib, bits);
}

HGLOBAL ImageOpDitherOrdered(HGLOBAL dib) {
  // The image is turned grey first; that step frees the original block, and the ordered dither
  // gets 0 for its bits argument.
  return Step<DitherFn>(GetImgUserDllName(), "DitherOrdered", ImageOpToGrayscale(dib), 0);
}

void ShowDitheringPreview(HWND page, PropertySheetContext* context) {
  // Without a page, context, resource library or working record nothing is drawn and the picture
  // keeps its image.
  if (!page || !context || !context->ResourceLibrary || !context->WorkingDevMode) return;
  auto sample = static_cast<HBITMAP>(
      LoadImageW(context->ResourceLibrary, MAKEINTRESOURCEW(kSampleBitmapId), IMAGE_BITMAP, 0, 0, 0));
  if (!sample) return;
  HGLOBAL dib = ImageOpConvertBitmapToDIB(sample);
  // If no block can be made from the sample, the sample is released and the picture is left as it
  // was.
  if (!dib) {
    DeleteObject(sample);
    return;
  }
  const QuorvaneDEVMODE* dm = context->WorkingDevMode;
  // A stored brightness past the scale shows as its top, as the page's scroll bar does.
  const int brightness = static_cast<int>(std::min(DEVMODE_GetBrightness(dm), kBrightnessMax));
  const DWORD mode = DEVMODE_GetColorModeFormat(dm);
  const DWORD dithering = DEVMODE_GetDithering(dm);
  const int change = brightness - static_cast<int>(kBrightnessUnchanged);

  // Brightness runs only for a nonzero change, a nonzero dithering code and a mode other than true
  // colour; the step frees the block it replaces.
  if (change != 0 && dithering != 0 && mode != kTrueColour)
    dib = ImageOpBrightnessContrast(dib, change, std::min(2 * std::abs(change), kContrastMax));

  // Each branch replaces dib with the step's output; a failed step leaves null, which later steps
  // pass on and the display step skips.
  if (mode == kOneBit) {
    switch (dithering) {
      case 2: dib = ImageOpDitherJJN(dib, 1, FALSE); break;
      case 3: dib = ImageOpDitherSmooth(dib, 1); break;
      case 4: dib = ImageOpDitherSharp(dib, 1); break;
      case 5: dib = ImageOpDitherStucki(dib, 1); break;
      // Code 6 uses the local threshold conversion, which leaves the input with the caller on
      // failure; the input is then freed here so no block is left behind and the picture keeps its
      // old image.
      case 6:
        if (HGLOBAL mono = dib ? ConvertDib24ToMonochrome(dib, kPreviewThreshold) : nullptr) {
          dib = mono;
        } else if (dib) {
          GlobalFree(dib);
          dib = nullptr;
        }
        break;
      case 7: dib = ImageOpDitherOrdered(dib); break;
      case 8: dib = ImageOpDitherFS4(dib, 1, TRUE); break;
      case 9: dib = ImageOpDitherJJN(dib, 1, TRUE); break;
      // Codes 0 and 1 and any unlisted code fall to the standard FS4 dither at one bit.
      default: dib = ImageOpDitherFS4(dib, 1, FALSE); break;
    }
  } else if (mode == kEightBitGrey || mode == kEightBitColour) {
    switch (dithering) {
      case 2: dib = ImageOpDitherJJN(dib, 8, FALSE); break;
      case 5: dib = ImageOpDitherStucki(dib, 8); break;
      case 8: dib = ImageOpDitherFS4(dib, 8, TRUE); break;
      case 9: dib = ImageOpDitherJJN(dib, 8, TRUE); break;
      // In the eight-bit modes codes 3, 4, 6 and 7 have no step of their own and also take the
      // standard FS4 dither.
      default: dib = ImageOpDitherFS4(dib, 8, FALSE); break;
    }
    // Grey mode dithers first, then the grayscale step replaces the result.
    if (mode == kEightBitGrey) dib = ImageOpToGrayscale(dib);
  }

  // The conversion leaves dib with this function; a null dib skips the display, so the old picture
  // stays.
  if (HBITMAP shown = dib ? ImageOpConvertDIBToBitmap(dib) : nullptr) {
    // The picture it replaces was ours from an earlier call: without this, every scroll step
    // would leave a bitmap behind.
    auto previous = reinterpret_cast<HGDIOBJ>(SendDlgItemMessageW(page, kSamplePictureControl, STM_SETIMAGE, IMAGE_BITMAP,
                                                                  reinterpret_cast<LPARAM>(shown)));
    // STM_SETIMAGE returns the previous image; when the control hands back the handle just set, it
    // is still in use and is not deleted.
    if (previous && previous != shown) DeleteObject(previous);
  }
  DeleteObject(sample);
  // The last block is freed here because the bitmap conversion does not take it over.
  if (dib) GlobalFree(dib);
}
