// Paper-size conversions and the range check that every correction runs.
#include "devmode/range_check.h"

#include <algorithm>

#include <settings/output_settings.h>

#include "devmode/record_access.h"

#include <settings/printer_key.h>
#include <win/windows.h>

namespace devmode {
namespace {

// Paper sizes come from data files and the registry: a product too large for a LONG is pinned
// to the range (and then repaired by the size checks) instead of being converted undefined.
LONG TruncateToLong(double value) {
  constexpr double kMax = 2147483647.0;
  constexpr double kMin = -2147483648.0;
  // A NaN fails the comparison and gives 0, and anything below the range gives the minimum. For
  // example, -3e9 becomes -2147483648, and 3e9 becomes 2147483647 on the next line.
  if (!(value >= kMin)) return value != value ? 0 : static_cast<LONG>(kMin);
  if (value > kMax) return static_cast<LONG>(kMax);
  return static_cast<LONG>(value);
}

constexpr int kDpiMin = 50;
constexpr int kDpiMax = 3000;
constexpr SHORT kDpiFallback = 300;
constexpr SHORT kPaperSizeUser = 256;
constexpr DWORD kFieldPaperSize = 0x2;
constexpr LONG kEffectiveSideMax = 327660;  // 32766 at scale 1000
constexpr LONG kDefaultWidth = 2159;
constexpr LONG kDefaultLength = 2794;
constexpr DWORD kPelsMax = 65535;
constexpr DWORD kDefaultPelsWidth = 2550;
constexpr DWORD kDefaultPelsHeight = 3300;
// A PDF printer may keep only these file formats. Any other format falls back to 20.
constexpr DWORD kPdfFormats[] = {20, 35, 36, 38, 40, 41};
constexpr DWORD kPdfFormatFallback = 20;
constexpr DWORD kLossRatioMax = 100;
constexpr DWORD kLossRatioFallback = 75;
constexpr DWORD kFaxHeaderMax = 100;
constexpr DWORD kBrightnessMax = 199;
constexpr DWORD kBrightnessNeutral = 100;
constexpr DWORD kDitheringMax = 9;
constexpr DWORD kDitheringFallback = 8;
constexpr DWORD kLaunchFlagsMax = 0x0FFFFFFF;
constexpr DWORD kLaunchFlagsFallback = 10;
// Fifteen order positions are checked. Each holds a code from 0 to 16, and 0 marks an empty
// position.
constexpr DWORD kOrderPositionsChecked = 15;
constexpr DWORD kOrderCodeMax = 16;
constexpr DWORD kFileGenerationMethods = 10;
constexpr WORD kPdfFilters[] = {0x20, 0x200, 0x400, 0x800, 0x1000};
constexpr WORD kPdfFilterFallback = 0x200;

LONG PixelsFromTenthsMm(LONG tenthsMm, int dpi) {
  // Adding 0.5 rounds half up. 2159 tenths of a millimetre at 300 dpi gives 2550.0, rounding to
  // 2550, and 2794 gives 3300, which match the pels defaults below.
  return TruncateToLong(static_cast<double>(tenthsMm) * dpi / 254.0 + 0.5);
}

// A reset is needed when any code exceeds 16, a nonzero code repeats, or a zero comes before a
// nonzero code. Trailing zeros are allowed, so {3,1,0,...,0} is kept while {1,2,0,3,0,...} is
// reset.
bool OrderNeedsReset(const QuorvaneDEVMODE* dm) {
  DWORD order[kOrderPositionsChecked];
  for (DWORD i = 0; i < kOrderPositionsChecked; ++i) {
    order[i] = DEVMODE_GetStartApplicationParameterOrder(dm, i);
  }
  for (DWORD code : order) {
    if (code > kOrderCodeMax) return true;
  }
  for (DWORD i = 0; i < kOrderPositionsChecked; ++i) {
    for (DWORD j = i + 1; j < kOrderPositionsChecked; ++j) {
      if (order[i] != 0 && order[i] == order[j]) return true;
    }
  }
  for (DWORD i = 0; i + 1 < kOrderPositionsChecked; ++i) {
    if (order[i] == 0 && order[i + 1] != 0) return true;
  }
  return false;
}

void FixPaper(QuorvaneDEVMODE* dm, std::span<const PaperListEntry> papers, int x, int y) {
  if (papers.empty()) return;
  const SHORT size = Load<SHORT>(dm, kOffPaperSize);
  const PaperListEntry* found = nullptr;
  if (size == kPaperSizeUser) {
    // The user size matches only when the first list entry carries the user code. No other entry
    // is searched.
    if (papers.front().code == static_cast<DWORD>(kPaperSizeUser)) found = &papers.front();
  } else {
    auto it = std::find_if(papers.begin(), papers.end(), [&](const PaperListEntry& p) {
      // Going through WORD makes a negative stored size compare as its unsigned value; for
      // example, -1 compares as 65535.
      return p.code == static_cast<DWORD>(static_cast<WORD>(size));
    });
    if (it != papers.end()) found = &*it;
  }
  if (found) {
    // Pixels use the getter resolutions passed in. The tenths-of-millimetre sizes use the stored
    // resolutions, which the caller has already brought into 50 to 3000.
    const SIZE pixels = PaperSizeToPixels(found->width, found->height, found->unit, x, y, dm);
    DEVMODE_SetPageWidthInPixels(dm, static_cast<DWORD>(pixels.cx));
    DEVMODE_SetPageHeightInPixels(dm, static_cast<DWORD>(pixels.cy));
    const SIZE tenths =
        PaperSizeToTenthsMm(found->width, found->height, found->unit,
                            Load<SHORT>(dm, kOffPrintQuality), Load<SHORT>(dm, kOffYResolution));
    DEVMODE_SetPaperWidth(dm, tenths.cx);
    DEVMODE_SetPaperLength(dm, tenths.cy);
  } else {
    // A size not in the list becomes the user size. Its pixels are then derived from the record's
    // own scaled width and length.
    DEVMODE_SetPaperSize(dm, kPaperSizeUser);
    DEVMODE_SetPageWidthInPixels(
        dm, static_cast<DWORD>(PixelsFromTenthsMm(DEVMODE_GetScaledPaperWidth(dm), x)));
    DEVMODE_SetPageHeightInPixels(
        dm, static_cast<DWORD>(PixelsFromTenthsMm(DEVMODE_GetScaledPaperLength(dm), y)));
  }
}

}  // namespace

void CheckDevModeRanges(QuorvaneDEVMODE* dm, std::span<const PaperListEntry> papers,
                        DWORD printerKind, bool separateY) {
  if (!dm) return;
  // 1. Resolutions as the getters map them, then the stored values into range.
  const int x = DEVMODE_GetXDPI(dm);
  // These are read before the stored values are clamped, so the getters' mapping drives the pixel
  // math. Without separateY, the X value serves both directions.
  const int y = separateY ? DEVMODE_GetYDPI(dm) : x;
  for (std::size_t offset : {kOffPrintQuality, kOffYResolution}) {
    const SHORT stored = Load<SHORT>(dm, offset);
    // For example, a stored 0 or 4800 becomes 300.
    if (stored < kDpiMin || stored > kDpiMax) Store<SHORT>(dm, offset, kDpiFallback);
  }
  // The paper-size field bit is set whether or not the size changes, before the paper is matched.
  Store<DWORD>(dm, kOffFields, Load<DWORD>(dm, kOffFields) | kFieldPaperSize);

  // 3. The record's paper from the list.
  FixPaper(dm, papers, x, y);

  // 4. Effective sizes.
  const LONG width = DEVMODE_GetScaledPaperWidth(dm);
  // This check runs after FixPaper, so a list paper outside 1 to 327660 is also replaced by 2159
  // and its pixel width recalculated.
  if (width < 1 || width > kEffectiveSideMax) {
    DEVMODE_SetPaperWidth(dm, kDefaultWidth);
    DEVMODE_SetPageWidthInPixels(
        dm, static_cast<DWORD>(PixelsFromTenthsMm(DEVMODE_GetScaledPaperWidth(dm), x)));
  }
  const LONG length = DEVMODE_GetScaledPaperLength(dm);
  if (length < 1 || length > kEffectiveSideMax) {
    DEVMODE_SetPaperLength(dm, kDefaultLength);
    DEVMODE_SetPageHeightInPixels(
        dm, static_cast<DWORD>(PixelsFromTenthsMm(DEVMODE_GetScaledPaperLength(dm), y)));
  }

  // 5. Public sizes and orientation.
  const DWORD pelsWidth = Load<DWORD>(dm, kOffPelsWidth);
  // Only the public pels fields are checked here. A value outside 1 to 65535 takes the letter-size
  // default at 300 dpi.
  if (pelsWidth < 1 || pelsWidth > kPelsMax) Store<DWORD>(dm, kOffPelsWidth, kDefaultPelsWidth);
  const DWORD pelsHeight = Load<DWORD>(dm, kOffPelsHeight);
  if (pelsHeight < 1 || pelsHeight > kPelsMax) {
    Store<DWORD>(dm, kOffPelsHeight, kDefaultPelsHeight);
  }
  const SHORT orientation = DEVMODE_GetOrientation(dm);
  if (orientation != DMORIENT_PORTRAIT && orientation != DMORIENT_LANDSCAPE) {
    DEVMODE_SetOrientation(dm, DMORIENT_PORTRAIT);
  }

  // 6. Formats of the printer kind.
  if (printerKind & kDriverTypePdfPrinter) {
    // Only the PDF printer kind restricts the file format.
    const DWORD format = dm->FileFormat;
    if (std::find(std::begin(kPdfFormats), std::end(kPdfFormats), format) ==
        std::end(kPdfFormats)) {
      dm->FileFormat = kPdfFormatFallback;
    }
  }

  // 7. Ranges.
  if (dm->LossRatio > kLossRatioMax) dm->LossRatio = kLossRatioFallback;
  if (dm->FaxHeader > kFaxHeaderMax) dm->FaxHeader = 0;
  // Zero is treated as invalid as well, and 100 is the neutral brightness.
  if (dm->Brightness == 0 || dm->Brightness > kBrightnessMax) dm->Brightness = kBrightnessNeutral;
  if (dm->Dithering > kDitheringMax) dm->Dithering = kDitheringFallback;
  if (dm->LaunchFlags > kLaunchFlagsMax) dm->LaunchFlags = kLaunchFlagsFallback;

  // 8. Parameter order: a broken order starts over as 1, 2, ..., 15.
  if (OrderNeedsReset(dm)) {
    for (DWORD i = 0; i < kOrderPositionsChecked; ++i) {
      // Position i receives code i + 1, giving 1, 2, ..., 15 with no gaps or repeats.
      DEVMODE_SetStartApplicationParameterOrder(dm, i, i + 1);
    }
  }

  // 9. File-name generation method.
  if (dm->FileGenerationMethod >= kFileGenerationMethods) dm->FileGenerationMethod = 0;

  // 10. Fax formats and the append bit.
  const DWORD format = dm->FileFormat;
  // Only codes 21 to 23 get the fax defaults here; code 30 does not.
  if (format >= 21 && format <= 23) ApplyFaxFormatDefaults(format, dm);
  if (DEVMODE_IsFaxOutputEnabled(dm)) DEVMODE_SetRotatePaperEnabled(dm);
  // The order of these steps matters. The fax defaults may set the append bit, then any
  // non-multipage format clears it, and 42, 44 and 46 force it on. Codes 21 to 23 are multipage,
  // so their bit survives.
  if (!IsMultipageFormat(format)) DEVMODE_ClearAppendImageEnabled(dm);
  if (format == 42 || format == 44 || format == 46) DEVMODE_SetAppendImageEnabled(dm);

  // 11. Image-PDF filter.
  const WORD filter = dm->PDFFlags;
  // The filter must match one value exactly. A combination such as 0x220 is replaced by 0x200.
  if (std::find(std::begin(kPdfFilters), std::end(kPdfFilters), filter) == std::end(kPdfFilters)) {
    dm->PDFFlags = kPdfFilterFallback;
  }
}

#if defined(SETTINGS_VARIANT_DRVGFX)
bool KeepsSeparateYResolution(HANDLE hPrinter, const QuorvaneDEVMODE* dm) {
  const DWORD format = DEVMODE_GetFileFormat(dm);
  if (!IsSeparateYResolutionFormat(format)) return false;
  WCHAR dataFile[MAX_PATH] = {};
  WCHAR driverName[MAX_PATH] = {};
  // The printer's data file can allow separate resolutions through its "Allow Anisotropic DPI"
  // entry. Otherwise only fax output with save-as off and a fax mode other than 3 keeps them.
  if (hPrinter && GetDataFile(hPrinter, dataFile, driverName) &&
      GetPrivateProfileIntW(u"Default Settings", u"Allow Anisotropic DPI", 0, dataFile) != 0) {
    return true;
  }
  return DEVMODE_IsFaxOutputEnabled(dm) && !DEVMODE_IsSaveAsOptionEnabled(dm) &&
         DEVMODE_GetFaxOutputMode(dm) != 3;
}
#endif

}  // namespace devmode

using namespace devmode;

SIZE PaperSizeToTenthsMm(LONG width, LONG height, DWORD unit, int xDpi, int yDpi) {
  // A zero X resolution yields {0,0}, and a zero Y resolution borrows X. For example, 850
  // hundredths of an inch becomes 2159; 2550 pixels at 300 dpi also becomes 2159, and never less
  // than 1.
  if (xDpi == 0) return {0, 0};
  if (yDpi == 0) yDpi = xDpi;
  switch (unit) {
    case kPaperUnitHundredthsInch:
      return {TruncateToLong(width * 2.54 + 0.5), TruncateToLong(height * 2.54 + 0.5)};
    case kPaperUnitPixels:
      return {std::max<LONG>(1, TruncateToLong(width * 254.0 / xDpi + 0.5)),
              std::max<LONG>(1, TruncateToLong(height * 254.0 / yDpi + 0.5))};
    default:
      return {width, height};
  }
}

SIZE PaperSizeToPixels(LONG width, LONG height, DWORD unit, int xDpi, int yDpi,
                       const QuorvaneDEVMODE* pDevMode) {
  // In landscape the two resolutions trade places, unless fax output is on.
  if (DEVMODE_GetOrientation(pDevMode) == DMORIENT_LANDSCAPE &&
      !DEVMODE_IsFaxOutputEnabled(pDevMode)) {
    std::swap(xDpi, yDpi);
  }
  switch (unit) {
    case kPaperUnitHundredthsInch:
      // For example, 850 hundredths of an inch at 300 dpi gives 2550 pixels.
      return {TruncateToLong(static_cast<double>(width) * xDpi / 100.0 + 0.5),
              TruncateToLong(static_cast<double>(height) * yDpi / 100.0 + 0.5)};
    case kPaperUnitTenthsMm:
      return {TruncateToLong(xDpi / 254.0 * width + 0.5),
              TruncateToLong(yDpi / 254.0 * height + 0.5)};
    default:
      return {width, height};
  }
}

void VerifyDevModeRange(HANDLE hPrinter, QuorvaneDEVMODE* pDevMode, BOOL bReloadPapers,
                        DWORD printerKind) {
  if (!pDevMode) return;
  // Checked by the current layout only: an older record is taken over first.
  UpgradeDevModeLayout(pDevMode);
  const std::vector<PaperListEntry> papers =
      CopyPaperListForRangeCheck(hPrinter, pDevMode, bReloadPapers);
#if defined(SETTINGS_VARIANT_DRVGFX)
  // The graphics module sizes the page as its device reports it: one resolution for both
  // directions unless the page may keep a Y resolution of its own. It applies no session id.
  CheckDevModeRanges(pDevMode, papers, printerKind, KeepsSeparateYResolution(hPrinter, pDevMode));
#else
  CheckDevModeRanges(pDevMode, papers, printerKind);
  // The session id is applied after the range check, so the check does not alter it.
  ApplyWindowsSessionID(pDevMode);
#endif
}

void VerifyDevModeForPrinterKind(HANDLE hPrinter, QuorvaneDEVMODE* pDevMode,
                                 BOOL bReloadPapers) {
#if defined(SETTINGS_VARIANT_DRVGFX)
  // The printer kind is fixed by the build variant rather than by the printer handle.
  constexpr DWORD kKind = kPrinterKindDrvgfx;
#else
  constexpr DWORD kKind = kPrinterKindDrvui;
#endif
  VerifyDevModeRange(hPrinter, pDevMode, bReloadPapers, kKind);
}
