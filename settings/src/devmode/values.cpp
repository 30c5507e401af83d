// Value accessors: scalar members, composite values kept in several bits, resolution codes,
// paper sizes and the start-application parameter order.
#include <algorithm>
#include <array>
#include <iterator>
#include <cstring>

#include <settings/devmode.h>

#include "devmode/record_access.h"

using namespace devmode;

namespace {

// Pairs a member's offset with what Get returns for a NULL record.
template <class T>
constexpr Field<T> At(std::size_t offset, T nullValue) {
  return {offset, nullValue};
}

// The second argument is only the NULL answer, and a real record returns its own bytes. For
// example, a NULL record reads as FileFormat 4 and a page of 1728 by 2200 pixels.
constexpr auto kFileFormat = At<DWORD>(offsetof(QuorvaneDEVMODE, FileFormat), 4);
constexpr auto kColorModeFormat = At<DWORD>(offsetof(QuorvaneDEVMODE, ColorModeFormat), 0);
constexpr auto kPageWidthInPixels = At<DWORD>(offsetof(QuorvaneDEVMODE, PageWidthInPixels), 1728);
constexpr auto kPageHeightInPixels = At<DWORD>(offsetof(QuorvaneDEVMODE, PageHeightInPixels), 2200);
constexpr auto kFaxHeader = At<DWORD>(offsetof(QuorvaneDEVMODE, FaxHeader), 0);
constexpr auto kLossRatio = At<DWORD>(offsetof(QuorvaneDEVMODE, LossRatio), 0);
constexpr auto kDithering = At<DWORD>(offsetof(QuorvaneDEVMODE, Dithering), 0);
constexpr auto kBrightness = At<DWORD>(offsetof(QuorvaneDEVMODE, Brightness), 0);
constexpr auto kFileGenerationMethod = At<DWORD>(offsetof(QuorvaneDEVMODE, FileGenerationMethod), 0);
// The existing-files bits and the fax-output bits share this word. Each setter clears only its own
// bits before setting one.
constexpr auto kQuorvMode = At<DWORD>(offsetof(QuorvaneDEVMODE, QuorvMode), 0);
constexpr auto kWatermarkFlags = At<DWORD>(offsetof(QuorvaneDEVMODE, WatermarkFlags), 0);
constexpr auto kAnnotationFlags = At<DWORD>(offsetof(QuorvaneDEVMODE, AnnotationFlags), 0);
constexpr auto kWatermarkBrightnessPortrait = At<WORD>(offsetof(QuorvaneDEVMODE, WatermarkBrightnessPortrait), 40);
constexpr auto kWatermarkBrightnessLandscape = At<WORD>(offsetof(QuorvaneDEVMODE, WatermarkBrightnessLandscape), 40);
constexpr auto kAnnotationXOffset = At<LONG>(offsetof(QuorvaneDEVMODE, AnnotationXOffset), 0);
constexpr auto kAnnotationYOffset = At<LONG>(offsetof(QuorvaneDEVMODE, AnnotationYOffset), 0);
constexpr auto kAnnotationRotation = At<LONG>(offsetof(QuorvaneDEVMODE, AnnotationRotation), 0);
constexpr auto kAnnotationColor = At<COLORREF>(offsetof(QuorvaneDEVMODE, AnnotationColor), 0);
constexpr auto kPhysicalOffsetX = At<LONG>(offsetof(QuorvaneDEVMODE, PhysicalOffsetX), 0);
constexpr auto kPhysicalOffsetY = At<LONG>(offsetof(QuorvaneDEVMODE, PhysicalOffsetY), 0);
constexpr auto kPdfFlags = At<WORD>(offsetof(QuorvaneDEVMODE, PDFFlags), 0);
constexpr auto kSelectedBatesFormat = At<BYTE>(offsetof(QuorvaneDEVMODE, SelectedBatesFormat), 0);
constexpr auto kFormattingStyle = At<BYTE>(offsetof(QuorvaneDEVMODE, FormattingStyle), 2);
constexpr auto kEncoding = At<BYTE>(offsetof(QuorvaneDEVMODE, Encoding), 0);
constexpr auto kNUpPagesPerSheet = At<BYTE>(offsetof(QuorvaneDEVMODE, NUpPagesPerSheet), 0);
constexpr auto kNUpFlags = At<BYTE>(offsetof(QuorvaneDEVMODE, NUpFlags), 0);

constexpr auto kBarcodeType = At<BYTE>(offsetof(QuorvaneDEVMODE, BarcodeType), 0);
constexpr auto kBarcodeAlign = At<BYTE>(offsetof(QuorvaneDEVMODE, BarcodeAlign), 0);
constexpr auto kBarcodeVerticalAlign = At<BYTE>(offsetof(QuorvaneDEVMODE, BarcodeVerticalAlign), 0);
constexpr auto kBarcodeXOffset = At<LONG>(offsetof(QuorvaneDEVMODE, BarcodeXOffset), 0);
constexpr auto kBarcodeYOffset = At<LONG>(offsetof(QuorvaneDEVMODE, BarcodeYOffset), 0);
constexpr auto kBarcodeOrientation = At<BYTE>(offsetof(QuorvaneDEVMODE, BarcodeOrientation), 0);
constexpr auto kBarcodeUnit = At<BYTE>(offsetof(QuorvaneDEVMODE, BarcodeUnit), 0);
constexpr auto kBarcodeValueSource = At<BYTE>(offsetof(QuorvaneDEVMODE, BarcodeValueSource), 0);
constexpr auto kBarcode1DSubtype = At<BYTE>(offsetof(QuorvaneDEVMODE, Barcode1DSubtype), 2);
constexpr auto kBarcode1DMinimalBarWidth = At<BYTE>(offsetof(QuorvaneDEVMODE, Barcode1DMinimalBarWidth), 4);
constexpr auto kBarcode1DMinimalSpaceWidth = At<BYTE>(offsetof(QuorvaneDEVMODE, Barcode1DMinimalSpaceWidth), 4);
constexpr auto kBarcode1DRatio = At<BYTE>(offsetof(QuorvaneDEVMODE, Barcode1DRatio), 4);
constexpr auto kBarcode1DQuietZone = At<BYTE>(offsetof(QuorvaneDEVMODE, Barcode1DQuietZone), 4);
constexpr auto kBarcode1DHeight = At<WORD>(offsetof(QuorvaneDEVMODE, Barcode1DHeight), 0);
constexpr auto kBarcodeQrEcLevel = At<BYTE>(offsetof(QuorvaneDEVMODE, BarcodeQrEcLevel), 2);
constexpr auto kBarcodeQrModuleSize = At<BYTE>(offsetof(QuorvaneDEVMODE, BarcodeQrModuleSize), 8);
constexpr auto kBarcodeQrQuietZone = At<BYTE>(offsetof(QuorvaneDEVMODE, BarcodeQrQuietZone), 8);
constexpr auto kBarcodeDmModuleSize = At<BYTE>(offsetof(QuorvaneDEVMODE, BarcodeDmModuleSize), 10);
constexpr auto kBarcodeDmQuietZone = At<BYTE>(offsetof(QuorvaneDEVMODE, BarcodeDmQuietZone), 1);
constexpr auto kBarcodeDmAppendIndex = At<BYTE>(offsetof(QuorvaneDEVMODE, BarcodeDmAppendIndex), 1);
constexpr auto kBarcodeDmAppendTotal = At<BYTE>(offsetof(QuorvaneDEVMODE, BarcodeDmAppendTotal), 2);
constexpr auto kBarcodeDmAppendChainId = At<WORD>(offsetof(QuorvaneDEVMODE, BarcodeDmAppendChainId), 0);
constexpr auto kBarcodeP417EcLevel = At<BYTE>(offsetof(QuorvaneDEVMODE, BarcodeP417EcLevel), 9);
constexpr auto kBarcodeP417Columns = At<BYTE>(offsetof(QuorvaneDEVMODE, BarcodeP417Columns), 0);
constexpr auto kBarcodeP417Rows = At<BYTE>(offsetof(QuorvaneDEVMODE, BarcodeP417Rows), 0);
constexpr auto kBarcodeP417ColumnWidth = At<BYTE>(offsetof(QuorvaneDEVMODE, BarcodeP417ColumnWidth), 4);
constexpr auto kBarcodeP417ColumnHeight = At<BYTE>(offsetof(QuorvaneDEVMODE, BarcodeP417ColumnHeight), 48);
constexpr auto kBarcodeP417QuietZone = At<BYTE>(offsetof(QuorvaneDEVMODE, BarcodeP417QuietZone), 1);
// The first eight parameter positions are WORDs at the low offset. In the newer layout, positions
// 8 to 15 are single bytes at the high offset.
constexpr std::size_t kParameterOrderLow = offsetof(QuorvaneDEVMODE, StartApplicationParameterOrder);
constexpr std::size_t kParameterOrderHigh = offsetof(QuorvaneDEVMODE, StartApplicationParameterOrderHigh);

// DEVMODE_SetFileFormat stores 49 as given but 50 or more as 19.
constexpr DWORD kFormatLimit = 50;       // codes from here are stored as kFormatFallback
constexpr DWORD kFormatFallback = 19;
constexpr DWORD kColorModeMax = 3;
constexpr DWORD kLossRatioMax = 100;
// Brightness is capped only when read: a stored 250 reads back as 199.
constexpr DWORD kBrightnessReadMax = 199;
// FileGenerationMethod codes run from 0 to 9; any other value reads and writes as 0.
constexpr DWORD kFileGenerationMethods = 10;
constexpr WORD kWatermarkBrightnessMax = 100;
// A stored watermark brightness above 100 reads as 40, and a setter given more than 100 is
// ignored.
constexpr WORD kWatermarkBrightnessFallback = 40;
// Rotations from -360 to 360 are accepted; those above 180 are stored one full turn lower.
constexpr LONG kRotationLimit = 360;
constexpr LONG kRotationHalfTurn = 180;
// Highest formatting style and encoding that the setters accept.
constexpr DWORD kTextOptionMax = 3;

// Existing-files handling uses two QuorvMode bits; neither bit set stands for the third mode, 2.
constexpr DWORD kModeKeepAndMerge = 0x100000;
constexpr DWORD kModeOverwrite = 0x20000;
// Fax output modes 1 to 4 as QuorvMode bits. When several are set, the lowest mode number wins on
// read.
constexpr DWORD kFaxMode1 = 0x2;
constexpr DWORD kFaxMode2 = 0x800000;
constexpr DWORD kFaxMode3 = 0x1000;
constexpr DWORD kFaxMode4 = 0x1;
constexpr BYTE kNUpPageOrderBit = 0x1;

// Resolution codes: stored negative codes and what they stand for, X and Y.
struct ResolutionCode {
  int code;
  int x;
  int y;
};
// Code -5 reads as 204 horizontally and 98 vertically; codes -1 to -4 give the same value on both
// axes.
constexpr ResolutionCode kResolutionCodes[] = {
    {-1, 100, 100}, {-2, 200, 200}, {-3, 300, 300}, {-4, 600, 600}, {-5, 204, 98}, {-6, 204, 196},
};
constexpr int kDpiMin = 50;
constexpr int kDpiMax = 3000;
// A value that is neither a code nor within 50 to 3000 reads as 300, for example 0, 40 or -7.
constexpr int kDpiFallback = 300;

// Both getters and setters map, so a setter given -6 stores 204 for X and 196 for Y rather than
// the code itself.
int MapResolution(int value, bool vertical) {
  for (const ResolutionCode& r : kResolutionCodes) {
    if (r.code == value) return vertical ? r.y : r.x;
  }
  if (value < kDpiMin || value > kDpiMax) return kDpiFallback;
  return value;
}

// Watermark position codes with their portrait and landscape bits.
struct WatermarkPosition {
  DWORD code;
  DWORD portrait;
  DWORD landscape;
};
// Each code has one portrait pattern and one landscape pattern. Codes 272, 320, 528 and 576
// combine a single-position bit, such as code 16's 0x800, with one more bit.
constexpr WatermarkPosition kWatermarkPositions[] = {
    {1, 0x4, 0x40},           {2, 0x8, 0x80},           {4, 0x10, 0x100},
    {8, 0x20, 0x200},         {16, 0x800, 0x1000},      {32, 0x2000, 0x4000},
    {64, 0x8000, 0x10000},    {128, 0x20000, 0x40000},  {272, 0x100800, 0x201000},
    {320, 0x108000, 0x210000}, {528, 0x400800, 0x801000}, {576, 0x408000, 0x810000},
};
// Each mask is the union of all patterns of its orientation, so setting one orientation's position
// never disturbs the other's.
constexpr DWORD kWatermarkPortraitMask = 0x52A83C;
constexpr DWORD kWatermarkLandscapeMask = 0xA553C0;
constexpr DWORD kWatermarkPositionFallback = 4;
// Dialog and INI list order of the position codes.
constexpr DWORD kWatermarkIndexCodes[] = {1, 2, 4, 8, 16, 32, 64, 128, 320, 576, 272, 528};
// Index 2 holds code 4, so an unknown code lands on the same position as
// kWatermarkPositionFallback.
constexpr int kWatermarkIndexFallback = 2;

// One value kept as one bit of a group of AnnotationFlags bits, in value order.
template <std::size_t N>
BOOL SetAnnotationGroup(QuorvaneDEVMODE* dm, const std::array<DWORD, N>& bits, DWORD value) {
  // A NULL record is refused. For a value past the group's end, every bit of the group is cleared
  // and none is set, which the getters read as their default; the call still returns TRUE.
  if (!dm) return FALSE;
  DWORD flags = Get(dm, kAnnotationFlags);
  for (DWORD bit : bits) flags &= ~bit;
  if (value < N) flags |= bits[value];
  Set(dm, kAnnotationFlags, flags);
  return TRUE;
}
// Date format values 0 to 5, in value order; value 2 sets 0x80, not the next bit up.
constexpr std::array<DWORD, 6> kDateFormatBits = {0x8, 0x10, 0x80, 0x20, 0x40, 0x100};
constexpr std::array<DWORD, 2> kTimeFormatBits = {0x400, 0x800};
constexpr std::array<DWORD, 2> kBackgroundBits = {0x8000, 0x10000};
constexpr std::array<DWORD, 5> kPositionBits = {0x20000, 0x40000, 0x80000, 0x100000, 0x200000};
constexpr std::array<DWORD, 3> kUnitsBits = {0x400000, 0x800000, 0x1000000};

// Start-application parameter order by the record's version.
constexpr DWORD kPositionsLow = 8;
// Newer records have 16 positions with codes up to 16; older ones have 9 positions with codes up
// to 8.
constexpr DWORD kPositionsCurrent = 16;
constexpr DWORD kCodeMaxCurrent = 16;
constexpr DWORD kPositionsOld = 9;
constexpr DWORD kCodeMaxOld = 8;

// The layout is chosen from each record's own dmDriverVersion. A record that has not gone through
// UpgradeDevModeLayout is therefore read and written in its own layout.
bool HasSixteenPositions(const QuorvaneDEVMODE* dm) {
  return DriverVersion(dm) >= kDevModeVersionSixteenParameters;
}

}  // namespace

// clang-format off
DWORD DEVMODE_GetFileFormat(const QuorvaneDEVMODE* dm) { return Get(dm, kFileFormat); }
void DEVMODE_SetFileFormat(QuorvaneDEVMODE* dm, DWORD v) { Set(dm, kFileFormat, v >= kFormatLimit ? kFormatFallback : v); }
// Reads are clamped to 3, and a NULL record reads 0.
DWORD DEVMODE_GetColorModeFormat(const QuorvaneDEVMODE* dm) { return dm ? std::min(Get(dm, kColorModeFormat), kColorModeMax) : kColorModeFormat.nullValue; }
DWORD DEVMODE_GetPageWidthInPixels(const QuorvaneDEVMODE* dm) { return Get(dm, kPageWidthInPixels); }
void DEVMODE_SetPageWidthInPixels(QuorvaneDEVMODE* dm, DWORD v) { Set(dm, kPageWidthInPixels, v); }
DWORD DEVMODE_GetPageHeightInPixels(const QuorvaneDEVMODE* dm) { return Get(dm, kPageHeightInPixels); }
void DEVMODE_SetPageHeightInPixels(QuorvaneDEVMODE* dm, DWORD v) { Set(dm, kPageHeightInPixels, v); }
DWORD DEVMODE_GetFaxHeader(const QuorvaneDEVMODE* dm) { return Get(dm, kFaxHeader); }
void DEVMODE_SetFaxHeader(QuorvaneDEVMODE* dm, DWORD v) { Set(dm, kFaxHeader, v); }
// Clamped to 100 on write.
void DEVMODE_SetLossRatio(QuorvaneDEVMODE* dm, DWORD v) { Set(dm, kLossRatio, std::min(v, kLossRatioMax)); }
DWORD DEVMODE_GetDithering(const QuorvaneDEVMODE* dm) { return Get(dm, kDithering); }
void DEVMODE_SetDithering(QuorvaneDEVMODE* dm, DWORD v) { Set(dm, kDithering, v); }
DWORD DEVMODE_GetBrightness(const QuorvaneDEVMODE* dm) { return dm ? std::min(Get(dm, kBrightness), kBrightnessReadMax) : kBrightness.nullValue; }
void DEVMODE_SetBrightness(QuorvaneDEVMODE* dm, DWORD v) { Set(dm, kBrightness, v); }
DWORD DEVMODE_GetFileGenerationMethod(const QuorvaneDEVMODE* dm) { const DWORD v = Get(dm, kFileGenerationMethod); return v < kFileGenerationMethods ? v : 0; }
void DEVMODE_SetFileGenerationMethod(QuorvaneDEVMODE* dm, DWORD v) { Set(dm, kFileGenerationMethod, v < kFileGenerationMethods ? v : 0); }

LONG DEVMODE_GetAnnotationXOffset(const QuorvaneDEVMODE* dm) { return Get(dm, kAnnotationXOffset); }
void DEVMODE_SetAnnotationXOffset(QuorvaneDEVMODE* dm, LONG v) { Set(dm, kAnnotationXOffset, v); }
LONG DEVMODE_GetAnnotationYOffset(const QuorvaneDEVMODE* dm) { return Get(dm, kAnnotationYOffset); }
void DEVMODE_SetAnnotationYOffset(QuorvaneDEVMODE* dm, LONG v) { Set(dm, kAnnotationYOffset, v); }
COLORREF DEVMODE_GetAnnotationColor(const QuorvaneDEVMODE* dm) { return Get(dm, kAnnotationColor); }
void DEVMODE_SetAnnotationColor(QuorvaneDEVMODE* dm, COLORREF v) { Set(dm, kAnnotationColor, v); }
LONG DEVMODE_GetAnnotationRotation(const QuorvaneDEVMODE* dm) { return Get(dm, kAnnotationRotation); }
void DEVMODE_SetPhysicalOffsetX(QuorvaneDEVMODE* dm, LONG v) { Set(dm, kPhysicalOffsetX, v); }
void DEVMODE_SetPhysicalOffsetY(QuorvaneDEVMODE* dm, LONG v) { Set(dm, kPhysicalOffsetY, v); }
#if defined(SETTINGS_VARIANT_DRVGFX)
LONG DEVMODE_GetPhysicalOffsetX(const QuorvaneDEVMODE* dm) { return Get(dm, kPhysicalOffsetX); }
LONG DEVMODE_GetPhysicalOffsetY(const QuorvaneDEVMODE* dm) { return Get(dm, kPhysicalOffsetY); }
// Matches the rule in range_check.h that formats 36 to 41 never keep a separate Y resolution.
BOOL IsSeparateYResolutionFormat(DWORD format) { return format >= 36 && format <= 41 ? 0 : 1; }
#endif
WORD DEVMODE_GetPdfFlags(const QuorvaneDEVMODE* dm) { return Get(dm, kPdfFlags); }
void DEVMODE_SetPdfFlags(QuorvaneDEVMODE* dm, WORD v) { Set(dm, kPdfFlags, v); }
BYTE DEVMODE_GetSelectedBatesFormat(const QuorvaneDEVMODE* dm) { return Get(dm, kSelectedBatesFormat); }
void DEVMODE_SetSelectedBatesFormat(QuorvaneDEVMODE* dm, BYTE v) { Set(dm, kSelectedBatesFormat, v); }

BYTE DEVMODE_GetBarcodeType(const QuorvaneDEVMODE* dm) { return Get(dm, kBarcodeType); }
void DEVMODE_SetBarcodeType(QuorvaneDEVMODE* dm, BYTE v) { Set(dm, kBarcodeType, v); }
BYTE DEVMODE_GetBarcodeAlign(const QuorvaneDEVMODE* dm) { return Get(dm, kBarcodeAlign); }
void DEVMODE_SetBarcodeAlign(QuorvaneDEVMODE* dm, BYTE v) { Set(dm, kBarcodeAlign, v); }
BYTE DEVMODE_GetBarcodeVerticalAlign(const QuorvaneDEVMODE* dm) { return Get(dm, kBarcodeVerticalAlign); }
void DEVMODE_SetBarcodeVerticalAlign(QuorvaneDEVMODE* dm, BYTE v) { Set(dm, kBarcodeVerticalAlign, v); }
LONG DEVMODE_GetBarcodeXOffset(const QuorvaneDEVMODE* dm) { return Get(dm, kBarcodeXOffset); }
void DEVMODE_SetBarcodeXOffset(QuorvaneDEVMODE* dm, LONG v) { Set(dm, kBarcodeXOffset, v); }
LONG DEVMODE_GetBarcodeYOffset(const QuorvaneDEVMODE* dm) { return Get(dm, kBarcodeYOffset); }
void DEVMODE_SetBarcodeYOffset(QuorvaneDEVMODE* dm, LONG v) { Set(dm, kBarcodeYOffset, v); }
BYTE DEVMODE_GetBarcodeOrientation(const QuorvaneDEVMODE* dm) { return Get(dm, kBarcodeOrientation); }
void DEVMODE_SetBarcodeOrientation(QuorvaneDEVMODE* dm, BYTE v) { Set(dm, kBarcodeOrientation, v); }
BYTE DEVMODE_GetBarcodeUnit(const QuorvaneDEVMODE* dm) { return Get(dm, kBarcodeUnit); }
void DEVMODE_SetBarcodeUnit(QuorvaneDEVMODE* dm, BYTE v) { Set(dm, kBarcodeUnit, v); }
BYTE DEVMODE_GetBarcodeValueSource(const QuorvaneDEVMODE* dm) { return Get(dm, kBarcodeValueSource); }
void DEVMODE_SetBarcodeValueSource(QuorvaneDEVMODE* dm, BYTE v) { Set(dm, kBarcodeValueSource, v); }
BYTE DEVMODE_GetBarcode1DSubtype(const QuorvaneDEVMODE* dm) { return Get(dm, kBarcode1DSubtype); }
void DEVMODE_SetBarcode1DSubtype(QuorvaneDEVMODE* dm, BYTE v) { Set(dm, kBarcode1DSubtype, v); }
BYTE DEVMODE_GetBarcode1DMinimalBarWidth(const QuorvaneDEVMODE* dm) { return Get(dm, kBarcode1DMinimalBarWidth); }
void DEVMODE_SetBarcode1DMinimalBarWidth(QuorvaneDEVMODE* dm, BYTE v) { Set(dm, kBarcode1DMinimalBarWidth, v); }
BYTE DEVMODE_GetBarcode1DMinimalSpaceWidth(const QuorvaneDEVMODE* dm) { return Get(dm, kBarcode1DMinimalSpaceWidth); }
void DEVMODE_SetBarcode1DMinimalSpaceWidth(QuorvaneDEVMODE* dm, BYTE v) { Set(dm, kBarcode1DMinimalSpaceWidth, v); }
BYTE DEVMODE_GetBarcode1DRatio(const QuorvaneDEVMODE* dm) { return Get(dm, kBarcode1DRatio); }
void DEVMODE_SetBarcode1DRatio(QuorvaneDEVMODE* dm, BYTE v) { Set(dm, kBarcode1DRatio, v); }
BYTE DEVMODE_GetBarcode1DQuietZone(const QuorvaneDEVMODE* dm) { return Get(dm, kBarcode1DQuietZone); }
void DEVMODE_SetBarcode1DQuietZone(QuorvaneDEVMODE* dm, BYTE v) { Set(dm, kBarcode1DQuietZone, v); }
WORD DEVMODE_GetBarcode1DHeight(const QuorvaneDEVMODE* dm) { return Get(dm, kBarcode1DHeight); }
void DEVMODE_SetBarcode1DHeight(QuorvaneDEVMODE* dm, WORD v) { Set(dm, kBarcode1DHeight, v); }
BYTE DEVMODE_GetBarcodeQrEcLevel(const QuorvaneDEVMODE* dm) { return Get(dm, kBarcodeQrEcLevel); }
void DEVMODE_SetBarcodeQrEcLevel(QuorvaneDEVMODE* dm, BYTE v) { Set(dm, kBarcodeQrEcLevel, v); }
BYTE DEVMODE_GetBarcodeQrModuleSize(const QuorvaneDEVMODE* dm) { return Get(dm, kBarcodeQrModuleSize); }
void DEVMODE_SetBarcodeQrModuleSize(QuorvaneDEVMODE* dm, BYTE v) { Set(dm, kBarcodeQrModuleSize, v); }
BYTE DEVMODE_GetBarcodeQrQuietZone(const QuorvaneDEVMODE* dm) { return Get(dm, kBarcodeQrQuietZone); }
void DEVMODE_SetBarcodeQrQuietZone(QuorvaneDEVMODE* dm, BYTE v) { Set(dm, kBarcodeQrQuietZone, v); }
BYTE DEVMODE_GetBarcodeDmModuleSize(const QuorvaneDEVMODE* dm) { return Get(dm, kBarcodeDmModuleSize); }
void DEVMODE_SetBarcodeDmModuleSize(QuorvaneDEVMODE* dm, BYTE v) { Set(dm, kBarcodeDmModuleSize, v); }
BYTE DEVMODE_GetBarcodeDmQuietZone(const QuorvaneDEVMODE* dm) { return Get(dm, kBarcodeDmQuietZone); }
void DEVMODE_SetBarcodeDmQuietZone(QuorvaneDEVMODE* dm, BYTE v) { Set(dm, kBarcodeDmQuietZone, v); }
BYTE DEVMODE_GetBarcodeDmAppendIndex(const QuorvaneDEVMODE* dm) { return Get(dm, kBarcodeDmAppendIndex); }
void DEVMODE_SetBarcodeDmAppendIndex(QuorvaneDEVMODE* dm, BYTE v) { Set(dm, kBarcodeDmAppendIndex, v); }
BYTE DEVMODE_GetBarcodeDmAppendTotal(const QuorvaneDEVMODE* dm) { return Get(dm, kBarcodeDmAppendTotal); }
void DEVMODE_SetBarcodeDmAppendTotal(QuorvaneDEVMODE* dm, BYTE v) { Set(dm, kBarcodeDmAppendTotal, v); }
WORD DEVMODE_GetBarcodeDmAppendChainId(const QuorvaneDEVMODE* dm) { return Get(dm, kBarcodeDmAppendChainId); }
void DEVMODE_SetBarcodeDmAppendChainId(QuorvaneDEVMODE* dm, WORD v) { Set(dm, kBarcodeDmAppendChainId, v); }
BYTE DEVMODE_GetBarcodeP417EcLevel(const QuorvaneDEVMODE* dm) { return Get(dm, kBarcodeP417EcLevel); }
void DEVMODE_SetBarcodeP417EcLevel(QuorvaneDEVMODE* dm, BYTE v) { Set(dm, kBarcodeP417EcLevel, v); }
BYTE DEVMODE_GetBarcodeP417Columns(const QuorvaneDEVMODE* dm) { return Get(dm, kBarcodeP417Columns); }
void DEVMODE_SetBarcodeP417Columns(QuorvaneDEVMODE* dm, BYTE v) { Set(dm, kBarcodeP417Columns, v); }
BYTE DEVMODE_GetBarcodeP417Rows(const QuorvaneDEVMODE* dm) { return Get(dm, kBarcodeP417Rows); }
void DEVMODE_SetBarcodeP417Rows(QuorvaneDEVMODE* dm, BYTE v) { Set(dm, kBarcodeP417Rows, v); }
BYTE DEVMODE_GetBarcodeP417ColumnWidth(const QuorvaneDEVMODE* dm) { return Get(dm, kBarcodeP417ColumnWidth); }
void DEVMODE_SetBarcodeP417ColumnWidth(QuorvaneDEVMODE* dm, BYTE v) { Set(dm, kBarcodeP417ColumnWidth, v); }
BYTE DEVMODE_GetBarcodeP417ColumnHeight(const QuorvaneDEVMODE* dm) { return Get(dm, kBarcodeP417ColumnHeight); }
void DEVMODE_SetBarcodeP417ColumnHeight(QuorvaneDEVMODE* dm, BYTE v) { Set(dm, kBarcodeP417ColumnHeight, v); }
BYTE DEVMODE_GetBarcodeP417QuietZone(const QuorvaneDEVMODE* dm) { return Get(dm, kBarcodeP417QuietZone); }

BYTE DEVMODE_GetTextOutputFormattingStyle(const QuorvaneDEVMODE* dm) { return Get(dm, kFormattingStyle); }
BYTE DEVMODE_GetTextOutputEncoding(const QuorvaneDEVMODE* dm) { return Get(dm, kEncoding); }
BYTE DEVMODE_GetNUpPagesPerSheet(const QuorvaneDEVMODE* dm) { return Get(dm, kNUpPagesPerSheet); }
// Only bit 0 of NUpFlags counts; the other bits are ignored here.
DWORD DEVMODE_GetNUpPageOrder(const QuorvaneDEVMODE* dm) { return (Get(dm, kNUpFlags) & kNUpPageOrderBit) ? 1 : 0; }
// clang-format on

void DEVMODE_SetColorModeFormat(QuorvaneDEVMODE* dm, DWORD mode) {
  if (!dm) return;
  mode = std::min(mode, kColorModeMax);
  Set(dm, kColorModeFormat, mode);
  // Runs after clamping. Mode 0 sets dmBitsPerPel to 1 and modes 1 to 3 set 24, so a mode of 7
  // stores 3 and 24.
  Store<DWORD>(dm, kOffBitsPerPel, mode == 0 ? 1 : 24);
}

// Derived from ColorModeFormat, not from dmBitsPerPel: 1 and 2 give 8, 3 gives 24, and 0 or any
// other stored value gives 1.
DWORD DEVMODE_GetBitsPerPixel(const QuorvaneDEVMODE* dm) {
  if (!dm) return 1;
  switch (Get(dm, kColorModeFormat)) {
    case 1:
    case 2: return 8;
    case 3: return 24;
    default: return 1;
  }
}

DWORD DEVMODE_GetLossRatio(const QuorvaneDEVMODE* dm) {
  if (!dm) return kLossRatio.nullValue;
  const DWORD v = Get(dm, kLossRatio);
  // A stored 0 reads as 1 and anything above 100 reads as 100; only a NULL record reads as 0.
  if (v == 0) return 1;
  return std::min(v, kLossRatioMax);
}

int DEVMODE_GetXDPI(const QuorvaneDEVMODE* dm) {
  // dmPrintQuality holds the X resolution or a negative code; a NULL record reads as 300.
  return dm ? MapResolution(Load<SHORT>(dm, kOffPrintQuality), false) : kDpiFallback;
}
int DEVMODE_GetYDPI(const QuorvaneDEVMODE* dm) {
  return dm ? MapResolution(Load<SHORT>(dm, kOffYResolution), true) : kDpiFallback;
}
void DEVMODE_SetXDPI(QuorvaneDEVMODE* dm, int dpi) {
  if (dm) Store<SHORT>(dm, kOffPrintQuality, static_cast<SHORT>(MapResolution(dpi, false)));
}
void DEVMODE_SetYDPI(QuorvaneDEVMODE* dm, int dpi) {
  if (dm) Store<SHORT>(dm, kOffYResolution, static_cast<SHORT>(MapResolution(dpi, true)));
}

SHORT DEVMODE_GetPaperSize(const QuorvaneDEVMODE* dm) {
  // A NULL record reads as 1 for paper size, orientation, width and length.
  return dm ? Load<SHORT>(dm, kOffPaperSize) : SHORT{1};
}
void DEVMODE_SetPaperSize(QuorvaneDEVMODE* dm, SHORT v) {
  if (dm) Store<SHORT>(dm, kOffPaperSize, v);
}
SHORT DEVMODE_GetOrientation(const QuorvaneDEVMODE* dm) {
  return dm ? Load<SHORT>(dm, kOffOrientation) : SHORT{1};
}
void DEVMODE_SetOrientation(QuorvaneDEVMODE* dm, SHORT v) {
  if (dm) Store<SHORT>(dm, kOffOrientation, v);
}
SHORT DEVMODE_GetPaperWidth(const QuorvaneDEVMODE* dm) {
  return dm ? Load<SHORT>(dm, kOffPaperWidth) : SHORT{1};
}
SHORT DEVMODE_GetPaperLength(const QuorvaneDEVMODE* dm) {
  return dm ? Load<SHORT>(dm, kOffPaperLength) : SHORT{1};
}
LONG DEVMODE_GetScaledPaperWidth(const QuorvaneDEVMODE* dm) {
  if (!dm) return 1;
  // Multiplies by dmScale / 100 in LONG arithmetic, so a stored 4000 at scale 1000 reads 40000
  // without overflowing a SHORT.
  return LONG{Load<SHORT>(dm, kOffPaperWidth)} * Load<SHORT>(dm, kOffScale) / 100;
}
LONG DEVMODE_GetScaledPaperLength(const QuorvaneDEVMODE* dm) {
  if (!dm) return 1;
  return LONG{Load<SHORT>(dm, kOffPaperLength)} * Load<SHORT>(dm, kOffScale) / 100;
}

namespace {

// Sides up to this size are stored as they are. A larger side forces scale 1000 and both sides are
// stored at a tenth.
constexpr LONG kPlainSideMax = 32766;   // largest side kept at scale 100
constexpr SHORT kScalePlain = 100;
constexpr SHORT kScaleLarge = 1000;

// Stores one side; the other side is rescaled to the scale the record ends with.
void SetPaperSide(QuorvaneDEVMODE* dm, LONG value, std::size_t side, std::size_t other) {
  if (!dm) return;
  // The other side's effective length is taken at the current scale before the scale changes, so
  // that side keeps its length through the switch.
  const LONG scale = Load<SHORT>(dm, kOffScale);
  const LONG otherStored = Load<SHORT>(dm, other);
  const LONG otherEffective = otherStored * scale / 100;
  // Both sides fit, so the record returns to scale 100. A length stored as 2970 at scale 1000 is
  // effectively 29700, which fits, so it is rewritten as 29700.
  if (value <= kPlainSideMax && otherEffective <= kPlainSideMax) {
    Store<SHORT>(dm, side, static_cast<SHORT>(value));
    Store<SHORT>(dm, other, static_cast<SHORT>(otherEffective));
    Store<SHORT>(dm, kOffScale, kScalePlain);
  } else {
    // Width 40005 with a length of 2970 at scale 100 stores 4000 and 297 at scale 1000. The width
    // then reads back as 40000, so the last digit is lost.
    Store<SHORT>(dm, kOffScale, kScaleLarge);
    Store<SHORT>(dm, other, static_cast<SHORT>(otherStored * scale / kScaleLarge));
    Store<SHORT>(dm, side, static_cast<SHORT>(value / 10));
  }
}

}  // namespace

// dmPaperLength and dmScale may be rewritten as well as the width.
void DEVMODE_SetPaperWidth(QuorvaneDEVMODE* dm, LONG tenthsMm) {
  SetPaperSide(dm, tenthsMm, kOffPaperWidth, kOffPaperLength);
}
void DEVMODE_SetPaperLength(QuorvaneDEVMODE* dm, LONG tenthsMm) {
  SetPaperSide(dm, tenthsMm, kOffPaperLength, kOffPaperWidth);
}

// KeepAndMerge wins when both bits are set; a NULL record reads 2.
DWORD DEVMODE_GetExistingFilesMode(const QuorvaneDEVMODE* dm) {
  if (!dm) return 2;
  const DWORD mode = Get(dm, kQuorvMode);
  if (mode & kModeKeepAndMerge) return 0;
  if (mode & kModeOverwrite) return 1;
  return 2;
}

// Both bits are cleared first; a value other than 0 or 1 leaves both clear, which reads back as 2.
void DEVMODE_SetExistingFilesMode(QuorvaneDEVMODE* dm, DWORD value) {
  if (!dm) return;
  DWORD mode = Get(dm, kQuorvMode) & ~(kModeKeepAndMerge | kModeOverwrite);
  if (value == 0) mode |= kModeKeepAndMerge;
  if (value == 1) mode |= kModeOverwrite;
  Set(dm, kQuorvMode, mode);
}

DWORD DEVMODE_GetFaxOutputMode(const QuorvaneDEVMODE* dm) {
  if (!dm) return 0;
  const DWORD mode = Get(dm, kQuorvMode);
  if (mode & kFaxMode1) return 1;
  if (mode & kFaxMode2) return 2;
  if (mode & kFaxMode3) return 3;
  if (mode & kFaxMode4) return 4;
  return 0;
}

// All four bits are cleared first, so at most one is set afterwards. Both 1 and any unknown value,
// such as 7, set mode 1.
BOOL DEVMODE_SetFaxOutputMode(QuorvaneDEVMODE* dm, DWORD value) {
  if (!dm) return FALSE;
  DWORD mode = Get(dm, kQuorvMode) & ~(kFaxMode1 | kFaxMode2 | kFaxMode3 | kFaxMode4);
  switch (value) {
    case 0: break;
    case 2: mode |= kFaxMode2; break;
    case 3: mode |= kFaxMode3; break;
    case 4: mode |= kFaxMode4; break;
    default: mode |= kFaxMode1; break;
  }
  Set(dm, kQuorvMode, mode);
  return TRUE;
}

WORD DEVMODE_GetWatermarkBrightnessPortrait(const QuorvaneDEVMODE* dm) {
  const WORD v = Get(dm, kWatermarkBrightnessPortrait);
  return v > kWatermarkBrightnessMax ? kWatermarkBrightnessFallback : v;
}
// The NULL answer 40 and any stored value up to 100 pass through; a setter value above 100 keeps
// the old one.
void DEVMODE_SetWatermarkBrightnessPortrait(QuorvaneDEVMODE* dm, WORD v) {
  if (v <= kWatermarkBrightnessMax) Set(dm, kWatermarkBrightnessPortrait, v);
}
WORD DEVMODE_GetWatermarkBrightnessLandscape(const QuorvaneDEVMODE* dm) {
  const WORD v = Get(dm, kWatermarkBrightnessLandscape);
  return v > kWatermarkBrightnessMax ? kWatermarkBrightnessFallback : v;
}
void DEVMODE_SetWatermarkBrightnessLandscape(QuorvaneDEVMODE* dm, WORD v) {
  if (v <= kWatermarkBrightnessMax) Set(dm, kWatermarkBrightnessLandscape, v);
}

// Masks to this orientation's bits and looks for a pattern equal to them exactly. No bits, or a
// mix such as 0x4 with 0x8, matches nothing and reads as 4. A NULL record reads 0.
DWORD DEVMODE_GetWatermarkPosition(const QuorvaneDEVMODE* dm, BOOL bPortrait) {
  if (!dm) return 0;
  const DWORD mask = bPortrait ? kWatermarkPortraitMask : kWatermarkLandscapeMask;
  const DWORD bits = Get(dm, kWatermarkFlags) & mask;
  for (const WatermarkPosition& p : kWatermarkPositions) {
    if ((bPortrait ? p.portrait : p.landscape) == bits) return p.code;
  }
  return kWatermarkPositionFallback;
}

// An unknown code returns FALSE and leaves the flags as they were; a known code replaces only this
// orientation's bits.
BOOL DEVMODE_SetWatermarkPosition(QuorvaneDEVMODE* dm, DWORD code, BOOL bPortrait) {
  if (!dm) return FALSE;
  for (const WatermarkPosition& p : kWatermarkPositions) {
    if (p.code != code) continue;
    const DWORD mask = bPortrait ? kWatermarkPortraitMask : kWatermarkLandscapeMask;
    const DWORD bits = bPortrait ? p.portrait : p.landscape;
    Set(dm, kWatermarkFlags, (Get(dm, kWatermarkFlags) & ~mask) | bits);
    return TRUE;
  }
  return FALSE;
}

// Index 8 gives 320 and index 10 gives 272; any out-of-range index gives 4.
DWORD WatermarkPositionFromIndex(int index) {
  if (index < 0 || index >= static_cast<int>(std::size(kWatermarkIndexCodes))) {
    return kWatermarkPositionFallback;
  }
  return kWatermarkIndexCodes[index];
}

int WatermarkPositionToIndex(DWORD code) {
  for (std::size_t i = 0; i < std::size(kWatermarkIndexCodes); ++i) {
    if (kWatermarkIndexCodes[i] == code) return static_cast<int>(i);
  }
  return kWatermarkIndexFallback;
}

void DEVMODE_SetAnnotationRotation(QuorvaneDEVMODE* dm, LONG degrees) {
  // Out-of-range rotations are ignored, not clamped. 270 is stored as -90 and 360 as 0, while -270
  // and -360 are kept as given.
  if (degrees < -kRotationLimit || degrees > kRotationLimit) return;
  if (degrees > kRotationHalfTurn) degrees -= kRotationLimit;
  Set(dm, kAnnotationRotation, degrees);
}

// A NULL record zeroes the caller's font; otherwise the whole LOGFONTW is copied out with memcpy.
void DEVMODE_GetAnnotationFont(LOGFONTW* pFont, const QuorvaneDEVMODE* dm) {
  if (!pFont) return;
  if (!dm) {
    std::memset(pFont, 0, sizeof *pFont);
    return;
  }
  *pFont = Load<LOGFONTW>(dm, offsetof(QuorvaneDEVMODE, AnnotationFont));
}

void DEVMODE_SetAnnotationFont(QuorvaneDEVMODE* dm, LOGFONTW font) {
  if (dm) Store<LOGFONTW>(dm, offsetof(QuorvaneDEVMODE, AnnotationFont), font);
}

// Checked in value order, and the first set bit wins; with no bit set it reads 0.
DWORD DEVMODE_GetAnnotationDateFormat(const QuorvaneDEVMODE* dm) {
  if (DEVMODE_IsAnnotationDateMMDDYYYY(dm)) return 0;
  if (DEVMODE_IsAnnotationDateMDYY(dm)) return 1;
  if (DEVMODE_IsAnnotationDateYYYYMMDD(dm)) return 2;
  if (DEVMODE_IsAnnotationDateDDMMYYYY(dm)) return 3;
  if (DEVMODE_IsAnnotationDateDDMonYYYY(dm)) return 4;
  if (DEVMODE_IsAnnotationDateJulian(dm)) return 5;
  return 0;
}
// A format of 6 or more clears every date bit, which reads back as 0.
BOOL DEVMODE_SetAnnotationDateFormat(QuorvaneDEVMODE* dm, DWORD format) {
  return SetAnnotationGroup(dm, kDateFormatBits, format);
}

DWORD DEVMODE_GetAnnotationTimeFormat(const QuorvaneDEVMODE* dm) {
  if (DEVMODE_IsAnnotationTime12Hour(dm)) return 0;
  if (DEVMODE_IsAnnotationTime24Hour(dm)) return 1;
  return 0;
}
BOOL DEVMODE_SetAnnotationTimeFormat(QuorvaneDEVMODE* dm, DWORD format) {
  return SetAnnotationGroup(dm, kTimeFormatBits, format);
}

DWORD DEVMODE_GetAnnotationBackground(const QuorvaneDEVMODE* dm) {
  return DEVMODE_IsAnnotationBackgroundOpaque(dm) ? 1 : 0;
}
// A value of 2 or more clears both bits, which reads back as 0 (not opaque).
BOOL DEVMODE_SetAnnotationBackground(QuorvaneDEVMODE* dm, DWORD background) {
  return SetAnnotationGroup(dm, kBackgroundBits, background);
}

// With no position bit set it reads 2, the same as value 2.
DWORD DEVMODE_GetAnnotationPosition(const QuorvaneDEVMODE* dm) {
  if (DEVMODE_IsAnnotationPositionTopLeft(dm)) return 0;
  if (DEVMODE_IsAnnotationPositionTopRight(dm)) return 1;
  if (DEVMODE_IsAnnotationPositionCenter(dm)) return 2;
  if (DEVMODE_IsAnnotationPositionBottomLeft(dm)) return 3;
  if (DEVMODE_IsAnnotationPositionBottomRight(dm)) return 4;
  return 2;
}
BOOL DEVMODE_SetAnnotationPosition(QuorvaneDEVMODE* dm, DWORD position) {
  return SetAnnotationGroup(dm, kPositionBits, position);
}

// With neither the millimetre bit nor the inch bit set it reads 2; a value of 3 or more given to
// the setter clears all three bits, which also reads 2.
DWORD DEVMODE_GetAnnotationUnits(const QuorvaneDEVMODE* dm) {
  if (DEVMODE_IsAnnotationUnitsMillimeters(dm)) return 0;
  if (DEVMODE_IsAnnotationUnitsInches(dm)) return 1;
  return 2;
}
BOOL DEVMODE_SetAnnotationUnits(QuorvaneDEVMODE* dm, DWORD units) {
  return SetAnnotationGroup(dm, kUnitsBits, units);
}

// In the newer layout, position 10 reads the byte at StartApplicationParameterOrderHigh + 2. In
// the older layout, positions 0 to 8 are read as WORDs. A NULL record or any other position reads
// 0.
DWORD DEVMODE_GetStartApplicationParameterOrder(const QuorvaneDEVMODE* dm, DWORD position) {
  if (!dm) return 0;
  if (HasSixteenPositions(dm)) {
    if (position < kPositionsLow) return Load<WORD>(dm, kParameterOrderLow + position * 2);
    if (position < kPositionsCurrent) return Load<BYTE>(dm, kParameterOrderHigh + position - 8);
    return 0;
  }
  // Older layout: nine WORD positions in a row.
  if (position < kPositionsOld) return Load<WORD>(dm, kParameterOrderLow + position * 2);
  return 0;
}

void DEVMODE_SetStartApplicationParameterOrder(QuorvaneDEVMODE* dm, DWORD position,
                                               DWORD code) {
  if (!dm) return;
  if (HasSixteenPositions(dm)) {
    // Out-of-range positions or codes are dropped silently. A code of 12 is stored in a newer
    // record but ignored in an older one, whose codes stop at 8.
    if (position >= kPositionsCurrent || code > kCodeMaxCurrent) return;
    if (position < kPositionsLow) {
      Store<WORD>(dm, kParameterOrderLow + position * 2, static_cast<WORD>(code));
    } else {
      Store<BYTE>(dm, kParameterOrderHigh + position - 8, static_cast<BYTE>(code));
    }
    return;
  }
  if (position >= kPositionsOld || code > kCodeMaxOld) return;
  Store<WORD>(dm, kParameterOrderLow + position * 2, static_cast<WORD>(code));
}

BOOL DEVMODE_SetTextOutputFormattingStyle(QuorvaneDEVMODE* dm, DWORD style) {
  // Accepts values 0 to 3; a refused value leaves the member unchanged.
  if (!dm || style > kTextOptionMax) return FALSE;
  Set(dm, kFormattingStyle, static_cast<BYTE>(style));
  return TRUE;
}

BOOL DEVMODE_SetTextOutputEncoding(QuorvaneDEVMODE* dm, DWORD encoding) {
  if (!dm || encoding > kTextOptionMax) return FALSE;
  Set(dm, kEncoding, static_cast<BYTE>(encoding));
  return TRUE;
}

BOOL DEVMODE_SetNUpPagesPerSheet(QuorvaneDEVMODE* dm, DWORD pages) {
  // Only these counts are stored; 3 or 12 returns FALSE and the count stays as it was.
  constexpr DWORD kAllowed[] = {0, 1, 2, 4, 6, 8, 9, 16};
  if (!dm) return FALSE;
  for (DWORD allowed : kAllowed) {
    if (pages == allowed) {
      Set(dm, kNUpPagesPerSheet, static_cast<BYTE>(pages));
      return TRUE;
    }
  }
  return FALSE;
}

BOOL DEVMODE_SetNUpPageOrder(QuorvaneDEVMODE* dm, DWORD order) {
  if (!dm || order > 1) return FALSE;
  // Only bit 0 changes; the other NUpFlags bits are written back as they were read.
  const BYTE flags = Get(dm, kNUpFlags);
  Set(dm, kNUpFlags,
      static_cast<BYTE>(order ? (flags | kNUpPageOrderBit) : (flags & ~kNUpPageOrderBit)));
  return TRUE;
}
