// Bit accessors: one table of flags (word, bit, NULL answer), one line per public name.
#include <settings/devmode.h>

#include "devmode/record_access.h"

using namespace devmode;

namespace {

// Builds a flag on the QuorvMode word from its offset in the record, the width 4, the mask and the
// NULL answer; every QuorvMode flag below is made here, so changing the offset moves all of them
// at once.
constexpr Flag Mode(DWORD bit, BOOL nullValue) {
  return {offsetof(QuorvaneDEVMODE, QuorvMode), 4, bit, nullValue};
}
// LaunchFlags counterpart; every launch flag below carries TRUE as its NULL answer.
constexpr Flag Launch(DWORD bit, BOOL nullValue) {
  return {offsetof(QuorvaneDEVMODE, LaunchFlags), 4, bit, nullValue};
}
// WatermarkFlags counterpart; the NULL answer is chosen per flag and is FALSE only for the unique
// first-page watermark.
constexpr Flag Watermark(DWORD bit, BOOL nullValue) {
  return {offsetof(QuorvaneDEVMODE, WatermarkFlags), 4, bit, nullValue};
}
// AnnotationFlags counterpart; only the unnamed bit 25 has FALSE as its NULL answer.
constexpr Flag Annotation(DWORD bit, BOOL nullValue) {
  return {offsetof(QuorvaneDEVMODE, AnnotationFlags), 4, bit, nullValue};
}
// BarcodeFlags counterpart; here most flags carry FALSE as their NULL answer, TRUE only for 1D
// write text and 1D height.
constexpr Flag Barcode(DWORD bit, BOOL nullValue) {
  return {offsetof(QuorvaneDEVMODE, BarcodeFlags), 4, bit, nullValue};
}
// DirectoryFlags get width 2 instead of 4 and a fixed FALSE NULL answer, so this helper takes no
// second argument.
constexpr Flag Directory(DWORD bit) {
  return {offsetof(QuorvaneDEVMODE, DirectoryFlags), 2, bit, FALSE};
}

// QuorvMode
constexpr Flag kInternetTiffFormat = Mode(0x4, TRUE);
// Bits 0x1, 0x2, 0x200, 0x1000, 0x20000, 0x200000 and 0x800000 of QuorvMode have no name in this
// table; a new flag with a mask already listed reads and writes the same bit as that name, as the
// append-image and multipage getters already do.
constexpr Flag kPageNumbering = Mode(0x8, TRUE);
constexpr Flag kReverseBitOrder = Mode(0x10, TRUE);
constexpr Flag kAppendImage = Mode(0x20, TRUE);
constexpr Flag kWriteText = Mode(0x40, TRUE);
constexpr Flag kEasternCharSupport = Mode(0x80, TRUE);
constexpr Flag kMailMerge = Mode(0x100, TRUE);
// 0x400 and 0x800 sit next to each other, with the unnamed 0x200 and 0x1000 on either side.
constexpr Flag kOutputFileDisabled = Mode(0x400, TRUE);
constexpr Flag kGroupFileDisabled = Mode(0x800, TRUE);
constexpr Flag kMessagingInterface = Mode(0x2000, TRUE);
constexpr Flag kTiffDll = Mode(0x4000, TRUE);
constexpr Flag kJpegDll = Mode(0x8000, TRUE);
constexpr Flag kFaxOutput = Mode(0x10000, TRUE);
constexpr Flag kRotatePaper = Mode(0x40000, TRUE);
constexpr Flag kDeleteGroupFile = Mode(0x80000, TRUE);
constexpr Flag kKeepExistingFiles = Mode(0x100000, TRUE);
constexpr Flag kCustomExtension = Mode(0x400000, TRUE);
constexpr Flag kForcePrinterDPI = Mode(0x1000000, TRUE);
constexpr Flag kRedirectPrinting = Mode(0x2000000, TRUE);
constexpr Flag kMemoryImage = Mode(0x4000000, TRUE);
constexpr Flag kBatesNumbering = Mode(0x8000000, TRUE);
// From here to the top bit the NULL answer turns to FALSE, while every QuorvMode flag above
// carries TRUE.
constexpr Flag kPrintPagesInverted = Mode(0x10000000, FALSE);
constexpr Flag kFlipPagesHorizontally = Mode(0x20000000, FALSE);
constexpr Flag kFlipPagesVertically = Mode(0x40000000, FALSE);
// 0x80000000 is the top bit of the 32-bit word; Mode takes the mask as a DWORD, so it passes in as
// an unsigned value.
constexpr Flag kSaveAsOption = Mode(0x80000000, FALSE);

// LaunchFlags
constexpr Flag kStartApplication = Launch(0x1, TRUE);
constexpr Flag kStartBeforePrint = Launch(0x2, TRUE);
constexpr Flag kPassParameters = Launch(0x4, TRUE);
// Start normal, minimized and hidden are three separate bits; nothing in this file clears the
// other two when one is raised, since each function names only its own flag.
constexpr Flag kStartNormal = Launch(0x8, TRUE);
constexpr Flag kStartMinimized = Launch(0x10, TRUE);
constexpr Flag kStartHidden = Launch(0x20, TRUE);
// kNotHandedOver has no Is, Set or Clear of its own in this file; it is read only inverted,
// through DEVMODE_IsStartApplicationHandedOver.
constexpr Flag kNotHandedOver = Launch(0x40, TRUE);
constexpr Flag kStartApplicationMode2 = Launch(0x80, TRUE);
constexpr Flag kCustomParameterInRegistry = Launch(0x100, TRUE);

// WatermarkFlags
constexpr Flag kImageWatermark = Watermark(0x1, TRUE);
constexpr Flag kWatermarkFirstPageOnly = Watermark(0x2, TRUE);
constexpr Flag kUniqueWatermarkOnFirstPage = Watermark(0x400, FALSE);
// 0x80000 sits far from the other watermark masks; the bits between 0x4 and 0x40000, apart from
// 0x400, are not named here.
constexpr Flag kImageStamp = Watermark(0x80000, TRUE);

// AnnotationFlags
constexpr Flag kAnnotation = Annotation(0x1, TRUE);
constexpr Flag kAnnotationText = Annotation(0x2, TRUE);
constexpr Flag kAnnotationDate = Annotation(0x4, TRUE);
// The six date formats take 0x8 to 0x100, doubling from one to the next; this file keeps no rule
// that only one is set, so a caller choosing a format clears the others itself.
constexpr Flag kDateMMDDYYYY = Annotation(0x8, TRUE);
constexpr Flag kDateMDYY = Annotation(0x10, TRUE);
constexpr Flag kDateDDMMYYYY = Annotation(0x20, TRUE);
constexpr Flag kDateDDMonYYYY = Annotation(0x40, TRUE);
constexpr Flag kDateYYYYMMDD = Annotation(0x80, TRUE);
constexpr Flag kDateJulian = Annotation(0x100, TRUE);
constexpr Flag kAnnotationTime = Annotation(0x200, TRUE);
// 12-hour and 24-hour are separate bits too, both with TRUE as their NULL answer.
constexpr Flag kTime12Hour = Annotation(0x400, TRUE);
constexpr Flag kTime24Hour = Annotation(0x800, TRUE);
constexpr Flag kMinutes = Annotation(0x1000, TRUE);
constexpr Flag kSeconds = Annotation(0x2000, TRUE);
constexpr Flag kTimeZone = Annotation(0x4000, TRUE);
// Transparent and opaque background are two bits rather than one switch, so both or neither may be
// set.
constexpr Flag kBackgroundTransparent = Annotation(0x8000, TRUE);
constexpr Flag kBackgroundOpaque = Annotation(0x10000, TRUE);
// The five positions take 0x20000 to 0x200000, one bit each, with no accessor that tells which one
// is chosen.
constexpr Flag kPositionTopLeft = Annotation(0x20000, TRUE);
constexpr Flag kPositionTopRight = Annotation(0x40000, TRUE);
constexpr Flag kPositionCenter = Annotation(0x80000, TRUE);
constexpr Flag kPositionBottomLeft = Annotation(0x100000, TRUE);
constexpr Flag kPositionBottomRight = Annotation(0x200000, TRUE);
// Units follow the same pattern as positions, one bit per choice at 0x400000, 0x800000 and
// 0x1000000.
constexpr Flag kUnitsMillimeters = Annotation(0x400000, TRUE);
constexpr Flag kUnitsInches = Annotation(0x800000, TRUE);
constexpr Flag kUnitsPixels = Annotation(0x1000000, TRUE);
// 0x2000000 has no name beyond its bit; it is the only annotation flag with a FALSE NULL answer
// and is written through one setter that takes on or off.
constexpr Flag kAnnotationBit25 = Annotation(0x2000000, FALSE);

// BarcodeFlags
constexpr Flag kBarcode = Barcode(0x1, FALSE);
// Barcode first page only carries FALSE as its NULL answer, unlike the watermark first-page flag,
// which carries TRUE.
constexpr Flag kBarcodeFirstPageOnly = Barcode(0x2, FALSE);
constexpr Flag kBarcodeTransparency = Barcode(0x4, FALSE);
constexpr Flag kBarcode1DWriteText = Barcode(0x8, TRUE);
constexpr Flag kBarcodeDmAppend = Barcode(0x10, FALSE);
constexpr Flag kBarcodeP417Truncated = Barcode(0x20, FALSE);
constexpr Flag kBarcodeInsertPage = Barcode(0x40, FALSE);
// 0x80 ends the barcode masks; the bits of BarcodeFlags above it are not named here.
constexpr Flag kBarcode1DHeight = Barcode(0x80, TRUE);

// DirectoryFlags, ClientFlags, N-up flags, DriverType
constexpr Flag kReadDirectoryFromIniFile = Directory(0x1);
constexpr Flag kMergeWindow = Directory(0x2);
// Built inline: ClientFlags has just this one flag here, with width 4, mask 0x4 and a FALSE NULL
// answer.
constexpr Flag kOutputDirectoryFromClient{offsetof(QuorvaneDEVMODE, ClientFlags), 4, 0x4, FALSE};
// NUpFlags gets width 1, the narrowest in the table, and mask 0x2.
constexpr Flag kNUpBorder{offsetof(QuorvaneDEVMODE, NUpFlags), 1, 0x2, FALSE};
// The mask is the constant kDriverTypeManaged applied to the DriverType word, so the managed test
// depends on that constant's bits being set there, like any other flag.
constexpr Flag kManagedPrinter{offsetof(QuorvaneDEVMODE, DriverType), 4, kDriverTypeManaged,
                               FALSE};

}  // namespace

// clang-format off
BOOL DEVMODE_IsInternetTiffFormatEnabled(const QuorvaneDEVMODE* dm) { return Test(dm, kInternetTiffFormat); }
// Each flag gets an Is that passes it with its NULL answer to Test, a Set that raises its bit and
// a Clear that lowers it, all on the record pointer dm.
void DEVMODE_SetInternetTiffFormatEnabled(QuorvaneDEVMODE* dm) { Raise(dm, kInternetTiffFormat); }
void DEVMODE_ClearInternetTiffFormatEnabled(QuorvaneDEVMODE* dm) { Lower(dm, kInternetTiffFormat); }
// Page numbering is read through TestBitValue rather than Test, as are append image and the client
// output directory; its Set and Clear are the usual Raise and Lower.
BOOL DEVMODE_IsPageNumberingEnabled(const QuorvaneDEVMODE* dm) { return TestBitValue(dm, kPageNumbering); }
void DEVMODE_SetPageNumberingEnabled(QuorvaneDEVMODE* dm) { Raise(dm, kPageNumbering); }
void DEVMODE_ClearPageNumberingEnabled(QuorvaneDEVMODE* dm) { Lower(dm, kPageNumbering); }
BOOL DEVMODE_IsReverseBitOrderEnabled(const QuorvaneDEVMODE* dm) { return Test(dm, kReverseBitOrder); }
void DEVMODE_SetReverseBitOrderEnabled(QuorvaneDEVMODE* dm) { Raise(dm, kReverseBitOrder); }
void DEVMODE_ClearReverseBitOrderEnabled(QuorvaneDEVMODE* dm) { Lower(dm, kReverseBitOrder); }
// Reads kAppendImage through TestBitValue, while DEVMODE_IsMultipageImageEnabled reads the very
// same bit through Test, so raising or clearing append image changes both.
BOOL DEVMODE_IsAppendImageEnabled(const QuorvaneDEVMODE* dm) { return TestBitValue(dm, kAppendImage); }
void DEVMODE_SetAppendImageEnabled(QuorvaneDEVMODE* dm) { Raise(dm, kAppendImage); }
void DEVMODE_ClearAppendImageEnabled(QuorvaneDEVMODE* dm) { Lower(dm, kAppendImage); }
// No Set or Clear exists under the multipage name; the append-image setters change this bit.
BOOL DEVMODE_IsMultipageImageEnabled(const QuorvaneDEVMODE* dm) { return Test(dm, kAppendImage); }
BOOL DEVMODE_IsWriteTextEnabled(const QuorvaneDEVMODE* dm) { return Test(dm, kWriteText); }
void DEVMODE_SetWriteTextEnabled(QuorvaneDEVMODE* dm) { Raise(dm, kWriteText); }
void DEVMODE_ClearWriteTextEnabled(QuorvaneDEVMODE* dm) { Lower(dm, kWriteText); }
BOOL DEVMODE_IsEasternCharSupportEnabled(const QuorvaneDEVMODE* dm) { return Test(dm, kEasternCharSupport); }
void DEVMODE_SetEasternCharSupportEnabled(QuorvaneDEVMODE* dm) { Raise(dm, kEasternCharSupport); }
void DEVMODE_ClearEasternCharSupportEnabled(QuorvaneDEVMODE* dm) { Lower(dm, kEasternCharSupport); }
BOOL DEVMODE_IsMailMergeEnabled(const QuorvaneDEVMODE* dm) { return Test(dm, kMailMerge); }
void DEVMODE_SetMailMergeEnabled(QuorvaneDEVMODE* dm) { Raise(dm, kMailMerge); }
void DEVMODE_ClearMailMergeEnabled(QuorvaneDEVMODE* dm) { Lower(dm, kMailMerge); }
BOOL DEVMODE_IsOutputFileDisabled(const QuorvaneDEVMODE* dm) { return Test(dm, kOutputFileDisabled); }
void DEVMODE_SetOutputFileDisabled(QuorvaneDEVMODE* dm) { Raise(dm, kOutputFileDisabled); }
void DEVMODE_ClearOutputFileDisabled(QuorvaneDEVMODE* dm) { Lower(dm, kOutputFileDisabled); }
// Group file disabled uses 0x800 and carries TRUE as its NULL answer, like the other QuorvMode
// flags up to 0x8000000.
BOOL DEVMODE_IsGroupFileDisabled(const QuorvaneDEVMODE* dm) { return Test(dm, kGroupFileDisabled); }
void DEVMODE_SetGroupFileDisabled(QuorvaneDEVMODE* dm) { Raise(dm, kGroupFileDisabled); }
void DEVMODE_ClearGroupFileDisabled(QuorvaneDEVMODE* dm) { Lower(dm, kGroupFileDisabled); }
BOOL DEVMODE_IsMessagingInterfaceEnabled(const QuorvaneDEVMODE* dm) { return Test(dm, kMessagingInterface); }
void DEVMODE_SetMessagingInterfaceEnabled(QuorvaneDEVMODE* dm) { Raise(dm, kMessagingInterface); }
void DEVMODE_ClearMessagingInterfaceEnabled(QuorvaneDEVMODE* dm) { Lower(dm, kMessagingInterface); }
BOOL DEVMODE_IsTiffDllEnabled(const QuorvaneDEVMODE* dm) { return Test(dm, kTiffDll); }
void DEVMODE_SetTiffDllEnabled(QuorvaneDEVMODE* dm) { Raise(dm, kTiffDll); }
void DEVMODE_ClearTiffDllEnabled(QuorvaneDEVMODE* dm) { Lower(dm, kTiffDll); }
BOOL DEVMODE_IsJpegDllEnabled(const QuorvaneDEVMODE* dm) { return Test(dm, kJpegDll); }
void DEVMODE_SetJpegDllEnabled(QuorvaneDEVMODE* dm) { Raise(dm, kJpegDll); }
void DEVMODE_ClearJpegDllEnabled(QuorvaneDEVMODE* dm) { Lower(dm, kJpegDll); }
BOOL DEVMODE_IsFaxOutputEnabled(const QuorvaneDEVMODE* dm) { return Test(dm, kFaxOutput); }
void DEVMODE_SetFaxOutputEnabled(QuorvaneDEVMODE* dm) { Raise(dm, kFaxOutput); }
void DEVMODE_ClearFaxOutputEnabled(QuorvaneDEVMODE* dm) { Lower(dm, kFaxOutput); }
BOOL DEVMODE_IsRotatePaperEnabled(const QuorvaneDEVMODE* dm) { return Test(dm, kRotatePaper); }
void DEVMODE_SetRotatePaperEnabled(QuorvaneDEVMODE* dm) { Raise(dm, kRotatePaper); }
void DEVMODE_ClearRotatePaperEnabled(QuorvaneDEVMODE* dm) { Lower(dm, kRotatePaper); }
BOOL DEVMODE_IsDeleteGroupFileEnabled(const QuorvaneDEVMODE* dm) { return Test(dm, kDeleteGroupFile); }
void DEVMODE_SetDeleteGroupFileEnabled(QuorvaneDEVMODE* dm) { Raise(dm, kDeleteGroupFile); }
void DEVMODE_ClearDeleteGroupFileEnabled(QuorvaneDEVMODE* dm) { Lower(dm, kDeleteGroupFile); }
BOOL DEVMODE_IsKeepExistingFilesEnabled(const QuorvaneDEVMODE* dm) { return Test(dm, kKeepExistingFiles); }
void DEVMODE_SetKeepExistingFilesEnabled(QuorvaneDEVMODE* dm) { Raise(dm, kKeepExistingFiles); }
void DEVMODE_ClearKeepExistingFilesEnabled(QuorvaneDEVMODE* dm) { Lower(dm, kKeepExistingFiles); }
BOOL DEVMODE_IsCustomExtensionEnabled(const QuorvaneDEVMODE* dm) { return Test(dm, kCustomExtension); }
void DEVMODE_SetCustomExtensionEnabled(QuorvaneDEVMODE* dm) { Raise(dm, kCustomExtension); }
void DEVMODE_ClearCustomExtensionEnabled(QuorvaneDEVMODE* dm) { Lower(dm, kCustomExtension); }
// Force printer DPI has only Is and Clear in this file; nothing here raises its bit.
BOOL DEVMODE_IsForcePrinterDPIEnabled(const QuorvaneDEVMODE* dm) { return Test(dm, kForcePrinterDPI); }
void DEVMODE_ClearForcePrinterDPIEnabled(QuorvaneDEVMODE* dm) { Lower(dm, kForcePrinterDPI); }
BOOL DEVMODE_IsRedirectPrintingEnabled(const QuorvaneDEVMODE* dm) { return Test(dm, kRedirectPrinting); }
void DEVMODE_SetRedirectPrintingEnabled(QuorvaneDEVMODE* dm) { Raise(dm, kRedirectPrinting); }
void DEVMODE_ClearRedirectPrintingEnabled(QuorvaneDEVMODE* dm) { Lower(dm, kRedirectPrinting); }
BOOL DEVMODE_IsMemoryImageEnabled(const QuorvaneDEVMODE* dm) { return Test(dm, kMemoryImage); }
void DEVMODE_SetMemoryImageEnabled(QuorvaneDEVMODE* dm) { Raise(dm, kMemoryImage); }
void DEVMODE_ClearMemoryImageEnabled(QuorvaneDEVMODE* dm) { Lower(dm, kMemoryImage); }
BOOL DEVMODE_IsBatesNumberingEnabled(const QuorvaneDEVMODE* dm) { return Test(dm, kBatesNumbering); }
void DEVMODE_SetBatesNumberingEnabled(QuorvaneDEVMODE* dm) { Raise(dm, kBatesNumbering); }
void DEVMODE_ClearBatesNumberingEnabled(QuorvaneDEVMODE* dm) { Lower(dm, kBatesNumbering); }
// The three page transforms and save-as carry FALSE as their NULL answer, unlike the QuorvMode
// flags above them.
BOOL DEVMODE_IsPrintPagesInvertedEnabled(const QuorvaneDEVMODE* dm) { return Test(dm, kPrintPagesInverted); }
void DEVMODE_SetPrintPagesInvertedEnabled(QuorvaneDEVMODE* dm) { Raise(dm, kPrintPagesInverted); }
void DEVMODE_ClearPrintPagesInvertedEnabled(QuorvaneDEVMODE* dm) { Lower(dm, kPrintPagesInverted); }
BOOL DEVMODE_IsFlipPagesHorizontallyEnabled(const QuorvaneDEVMODE* dm) { return Test(dm, kFlipPagesHorizontally); }
void DEVMODE_SetFlipPagesHorizontallyEnabled(QuorvaneDEVMODE* dm) { Raise(dm, kFlipPagesHorizontally); }
void DEVMODE_ClearFlipPagesHorizontallyEnabled(QuorvaneDEVMODE* dm) { Lower(dm, kFlipPagesHorizontally); }
BOOL DEVMODE_IsFlipPagesVerticallyEnabled(const QuorvaneDEVMODE* dm) { return Test(dm, kFlipPagesVertically); }
void DEVMODE_SetFlipPagesVerticallyEnabled(QuorvaneDEVMODE* dm) { Raise(dm, kFlipPagesVertically); }
void DEVMODE_ClearFlipPagesVerticallyEnabled(QuorvaneDEVMODE* dm) { Lower(dm, kFlipPagesVertically); }
BOOL DEVMODE_IsSaveAsOptionEnabled(const QuorvaneDEVMODE* dm) { return Test(dm, kSaveAsOption); }
void DEVMODE_SetSaveAsOptionEnabled(QuorvaneDEVMODE* dm) { Raise(dm, kSaveAsOption); }
void DEVMODE_ClearSaveAsOptionEnabled(QuorvaneDEVMODE* dm) { Lower(dm, kSaveAsOption); }

// The launch group follows the same Is, Set, Clear pattern, with every flag carrying TRUE as its
// NULL answer.
BOOL DEVMODE_IsStartApplicationEnabled(const QuorvaneDEVMODE* dm) { return Test(dm, kStartApplication); }
void DEVMODE_SetStartApplicationEnabled(QuorvaneDEVMODE* dm) { Raise(dm, kStartApplication); }
void DEVMODE_ClearStartApplicationEnabled(QuorvaneDEVMODE* dm) { Lower(dm, kStartApplication); }
BOOL DEVMODE_IsStartBeforePrint(const QuorvaneDEVMODE* dm) { return Test(dm, kStartBeforePrint); }
void DEVMODE_SetStartBeforePrint(QuorvaneDEVMODE* dm) { Raise(dm, kStartBeforePrint); }
void DEVMODE_ClearStartBeforePrint(QuorvaneDEVMODE* dm) { Lower(dm, kStartBeforePrint); }
BOOL DEVMODE_IsPassParametersEnabled(const QuorvaneDEVMODE* dm) { return Test(dm, kPassParameters); }
void DEVMODE_SetPassParametersEnabled(QuorvaneDEVMODE* dm) { Raise(dm, kPassParameters); }
void DEVMODE_ClearPassParametersEnabled(QuorvaneDEVMODE* dm) { Lower(dm, kPassParameters); }
// The three start modes have Is names without Enabled; they are still single bits, and each
// function touches only its own flag.
BOOL DEVMODE_IsStartNormal(const QuorvaneDEVMODE* dm) { return Test(dm, kStartNormal); }
void DEVMODE_SetStartNormal(QuorvaneDEVMODE* dm) { Raise(dm, kStartNormal); }
void DEVMODE_ClearStartNormal(QuorvaneDEVMODE* dm) { Lower(dm, kStartNormal); }
BOOL DEVMODE_IsStartMinimized(const QuorvaneDEVMODE* dm) { return Test(dm, kStartMinimized); }
void DEVMODE_SetStartMinimized(QuorvaneDEVMODE* dm) { Raise(dm, kStartMinimized); }
void DEVMODE_ClearStartMinimized(QuorvaneDEVMODE* dm) { Lower(dm, kStartMinimized); }
BOOL DEVMODE_IsStartHidden(const QuorvaneDEVMODE* dm) { return Test(dm, kStartHidden); }
void DEVMODE_SetStartHidden(QuorvaneDEVMODE* dm) { Raise(dm, kStartHidden); }
void DEVMODE_ClearStartHidden(QuorvaneDEVMODE* dm) { Lower(dm, kStartHidden); }
// Mode 2 of start application is bit 0x80, separate from kStartApplication at 0x1, and nothing
// here stops both being set.
BOOL DEVMODE_IsStartApplicationMode2(const QuorvaneDEVMODE* dm) { return Test(dm, kStartApplicationMode2); }
void DEVMODE_SetStartApplicationMode2(QuorvaneDEVMODE* dm) { Raise(dm, kStartApplicationMode2); }
void DEVMODE_ClearStartApplicationMode2(QuorvaneDEVMODE* dm) { Lower(dm, kStartApplicationMode2); }
BOOL DEVMODE_IsCustomParameterInRegistry(const QuorvaneDEVMODE* dm) { return Test(dm, kCustomParameterInRegistry); }
void DEVMODE_SetCustomParameterInRegistry(QuorvaneDEVMODE* dm) { Raise(dm, kCustomParameterInRegistry); }
void DEVMODE_ClearCustomParameterInRegistry(QuorvaneDEVMODE* dm) { Lower(dm, kCustomParameterInRegistry); }
// Inverts the stored bit, so a set 0x40 reads FALSE and a clear one TRUE; with a NULL record the
// NULL answer is returned as is, not inverted, so NULL gives TRUE.
BOOL DEVMODE_IsStartApplicationHandedOver(const QuorvaneDEVMODE* dm) { return dm ? !IsBitSet(dm, kNotHandedOver) : kNotHandedOver.nullValue; }

BOOL DEVMODE_IsImageWatermarkEnabled(const QuorvaneDEVMODE* dm) { return Test(dm, kImageWatermark); }
void DEVMODE_SetImageWatermarkEnabled(QuorvaneDEVMODE* dm) { Raise(dm, kImageWatermark); }
void DEVMODE_ClearImageWatermarkEnabled(QuorvaneDEVMODE* dm) { Lower(dm, kImageWatermark); }
BOOL DEVMODE_IsWatermarkFirstPageOnlyEnabled(const QuorvaneDEVMODE* dm) { return Test(dm, kWatermarkFirstPageOnly); }
void DEVMODE_SetWatermarkFirstPageOnlyEnabled(QuorvaneDEVMODE* dm) { Raise(dm, kWatermarkFirstPageOnly); }
void DEVMODE_ClearWatermarkFirstPageOnlyEnabled(QuorvaneDEVMODE* dm) { Lower(dm, kWatermarkFirstPageOnly); }
// Unique watermark on the first page is a different bit from first page only, 0x400 against 0x2,
// so both may be set at once.
BOOL DEVMODE_IsUniqueWatermarkOnFirstPageEnabled(const QuorvaneDEVMODE* dm) { return Test(dm, kUniqueWatermarkOnFirstPage); }
void DEVMODE_SetUniqueWatermarkOnFirstPageEnabled(QuorvaneDEVMODE* dm) { Raise(dm, kUniqueWatermarkOnFirstPage); }
void DEVMODE_ClearUniqueWatermarkOnFirstPageEnabled(QuorvaneDEVMODE* dm) { Lower(dm, kUniqueWatermarkOnFirstPage); }
BOOL DEVMODE_IsImageStampEnabled(const QuorvaneDEVMODE* dm) { return Test(dm, kImageStamp); }
void DEVMODE_SetImageStampEnabled(QuorvaneDEVMODE* dm) { Raise(dm, kImageStamp); }
void DEVMODE_ClearImageStampEnabled(QuorvaneDEVMODE* dm) { Lower(dm, kImageStamp); }

// The annotation master bit and its parts are separate flags; this file does not tie the parts to
// the master bit.
BOOL DEVMODE_IsAnnotationEnabled(const QuorvaneDEVMODE* dm) { return Test(dm, kAnnotation); }
void DEVMODE_SetAnnotationEnabled(QuorvaneDEVMODE* dm) { Raise(dm, kAnnotation); }
void DEVMODE_ClearAnnotationEnabled(QuorvaneDEVMODE* dm) { Lower(dm, kAnnotation); }
BOOL DEVMODE_IsAnnotationTextEnabled(const QuorvaneDEVMODE* dm) { return Test(dm, kAnnotationText); }
void DEVMODE_SetAnnotationTextEnabled(QuorvaneDEVMODE* dm) { Raise(dm, kAnnotationText); }
void DEVMODE_ClearAnnotationTextEnabled(QuorvaneDEVMODE* dm) { Lower(dm, kAnnotationText); }
BOOL DEVMODE_IsAnnotationDateEnabled(const QuorvaneDEVMODE* dm) { return Test(dm, kAnnotationDate); }
void DEVMODE_SetAnnotationDateEnabled(QuorvaneDEVMODE* dm) { Raise(dm, kAnnotationDate); }
void DEVMODE_ClearAnnotationDateEnabled(QuorvaneDEVMODE* dm) { Lower(dm, kAnnotationDate); }
// The date accessors run in a different order from the table: YYYYMMDD comes before DDMMYYYY here,
// though its mask is higher.
BOOL DEVMODE_IsAnnotationDateMMDDYYYY(const QuorvaneDEVMODE* dm) { return Test(dm, kDateMMDDYYYY); }
void DEVMODE_SetAnnotationDateMMDDYYYY(QuorvaneDEVMODE* dm) { Raise(dm, kDateMMDDYYYY); }
void DEVMODE_ClearAnnotationDateMMDDYYYY(QuorvaneDEVMODE* dm) { Lower(dm, kDateMMDDYYYY); }
BOOL DEVMODE_IsAnnotationDateMDYY(const QuorvaneDEVMODE* dm) { return Test(dm, kDateMDYY); }
void DEVMODE_SetAnnotationDateMDYY(QuorvaneDEVMODE* dm) { Raise(dm, kDateMDYY); }
void DEVMODE_ClearAnnotationDateMDYY(QuorvaneDEVMODE* dm) { Lower(dm, kDateMDYY); }
BOOL DEVMODE_IsAnnotationDateYYYYMMDD(const QuorvaneDEVMODE* dm) { return Test(dm, kDateYYYYMMDD); }
void DEVMODE_SetAnnotationDateYYYYMMDD(QuorvaneDEVMODE* dm) { Raise(dm, kDateYYYYMMDD); }
void DEVMODE_ClearAnnotationDateYYYYMMDD(QuorvaneDEVMODE* dm) { Lower(dm, kDateYYYYMMDD); }
BOOL DEVMODE_IsAnnotationDateDDMMYYYY(const QuorvaneDEVMODE* dm) { return Test(dm, kDateDDMMYYYY); }
void DEVMODE_SetAnnotationDateDDMMYYYY(QuorvaneDEVMODE* dm) { Raise(dm, kDateDDMMYYYY); }
void DEVMODE_ClearAnnotationDateDDMMYYYY(QuorvaneDEVMODE* dm) { Lower(dm, kDateDDMMYYYY); }
BOOL DEVMODE_IsAnnotationDateDDMonYYYY(const QuorvaneDEVMODE* dm) { return Test(dm, kDateDDMonYYYY); }
void DEVMODE_SetAnnotationDateDDMonYYYY(QuorvaneDEVMODE* dm) { Raise(dm, kDateDDMonYYYY); }
void DEVMODE_ClearAnnotationDateDDMonYYYY(QuorvaneDEVMODE* dm) { Lower(dm, kDateDDMonYYYY); }
// Julian is the last date format at 0x100; the time flags start at 0x200.
BOOL DEVMODE_IsAnnotationDateJulian(const QuorvaneDEVMODE* dm) { return Test(dm, kDateJulian); }
void DEVMODE_SetAnnotationDateJulian(QuorvaneDEVMODE* dm) { Raise(dm, kDateJulian); }
void DEVMODE_ClearAnnotationDateJulian(QuorvaneDEVMODE* dm) { Lower(dm, kDateJulian); }
BOOL DEVMODE_IsAnnotationTimeEnabled(const QuorvaneDEVMODE* dm) { return Test(dm, kAnnotationTime); }
void DEVMODE_SetAnnotationTimeEnabled(QuorvaneDEVMODE* dm) { Raise(dm, kAnnotationTime); }
void DEVMODE_ClearAnnotationTimeEnabled(QuorvaneDEVMODE* dm) { Lower(dm, kAnnotationTime); }
// Nothing here clears 24-hour when 12-hour is raised, or the reverse.
BOOL DEVMODE_IsAnnotationTime12Hour(const QuorvaneDEVMODE* dm) { return Test(dm, kTime12Hour); }
void DEVMODE_SetAnnotationTime12Hour(QuorvaneDEVMODE* dm) { Raise(dm, kTime12Hour); }
void DEVMODE_ClearAnnotationTime12Hour(QuorvaneDEVMODE* dm) { Lower(dm, kTime12Hour); }
BOOL DEVMODE_IsAnnotationTime24Hour(const QuorvaneDEVMODE* dm) { return Test(dm, kTime24Hour); }
void DEVMODE_SetAnnotationTime24Hour(QuorvaneDEVMODE* dm) { Raise(dm, kTime24Hour); }
void DEVMODE_ClearAnnotationTime24Hour(QuorvaneDEVMODE* dm) { Lower(dm, kTime24Hour); }
BOOL DEVMODE_IsAnnotationMinutesEnabled(const QuorvaneDEVMODE* dm) { return Test(dm, kMinutes); }
void DEVMODE_SetAnnotationMinutesEnabled(QuorvaneDEVMODE* dm) { Raise(dm, kMinutes); }
void DEVMODE_ClearAnnotationMinutesEnabled(QuorvaneDEVMODE* dm) { Lower(dm, kMinutes); }
BOOL DEVMODE_IsAnnotationSecondsEnabled(const QuorvaneDEVMODE* dm) { return Test(dm, kSeconds); }
void DEVMODE_SetAnnotationSecondsEnabled(QuorvaneDEVMODE* dm) { Raise(dm, kSeconds); }
void DEVMODE_ClearAnnotationSecondsEnabled(QuorvaneDEVMODE* dm) { Lower(dm, kSeconds); }
BOOL DEVMODE_IsAnnotationTimeZoneEnabled(const QuorvaneDEVMODE* dm) { return Test(dm, kTimeZone); }
void DEVMODE_SetAnnotationTimeZoneEnabled(QuorvaneDEVMODE* dm) { Raise(dm, kTimeZone); }
void DEVMODE_ClearAnnotationTimeZoneEnabled(QuorvaneDEVMODE* dm) { Lower(dm, kTimeZone); }
// The background, position and units accessors follow the same one-bit pattern, each with TRUE as
// its NULL answer.
BOOL DEVMODE_IsAnnotationBackgroundTransparent(const QuorvaneDEVMODE* dm) { return Test(dm, kBackgroundTransparent); }
void DEVMODE_SetAnnotationBackgroundTransparent(QuorvaneDEVMODE* dm) { Raise(dm, kBackgroundTransparent); }
void DEVMODE_ClearAnnotationBackgroundTransparent(QuorvaneDEVMODE* dm) { Lower(dm, kBackgroundTransparent); }
BOOL DEVMODE_IsAnnotationBackgroundOpaque(const QuorvaneDEVMODE* dm) { return Test(dm, kBackgroundOpaque); }
void DEVMODE_SetAnnotationBackgroundOpaque(QuorvaneDEVMODE* dm) { Raise(dm, kBackgroundOpaque); }
void DEVMODE_ClearAnnotationBackgroundOpaque(QuorvaneDEVMODE* dm) { Lower(dm, kBackgroundOpaque); }
BOOL DEVMODE_IsAnnotationPositionTopLeft(const QuorvaneDEVMODE* dm) { return Test(dm, kPositionTopLeft); }
void DEVMODE_SetAnnotationPositionTopLeft(QuorvaneDEVMODE* dm) { Raise(dm, kPositionTopLeft); }
void DEVMODE_ClearAnnotationPositionTopLeft(QuorvaneDEVMODE* dm) { Lower(dm, kPositionTopLeft); }
BOOL DEVMODE_IsAnnotationPositionTopRight(const QuorvaneDEVMODE* dm) { return Test(dm, kPositionTopRight); }
void DEVMODE_SetAnnotationPositionTopRight(QuorvaneDEVMODE* dm) { Raise(dm, kPositionTopRight); }
void DEVMODE_ClearAnnotationPositionTopRight(QuorvaneDEVMODE* dm) { Lower(dm, kPositionTopRight); }
BOOL DEVMODE_IsAnnotationPositionCenter(const QuorvaneDEVMODE* dm) { return Test(dm, kPositionCenter); }
void DEVMODE_SetAnnotationPositionCenter(QuorvaneDEVMODE* dm) { Raise(dm, kPositionCenter); }
void DEVMODE_ClearAnnotationPositionCenter(QuorvaneDEVMODE* dm) { Lower(dm, kPositionCenter); }
BOOL DEVMODE_IsAnnotationPositionBottomLeft(const QuorvaneDEVMODE* dm) { return Test(dm, kPositionBottomLeft); }
void DEVMODE_SetAnnotationPositionBottomLeft(QuorvaneDEVMODE* dm) { Raise(dm, kPositionBottomLeft); }
void DEVMODE_ClearAnnotationPositionBottomLeft(QuorvaneDEVMODE* dm) { Lower(dm, kPositionBottomLeft); }
BOOL DEVMODE_IsAnnotationPositionBottomRight(const QuorvaneDEVMODE* dm) { return Test(dm, kPositionBottomRight); }
void DEVMODE_SetAnnotationPositionBottomRight(QuorvaneDEVMODE* dm) { Raise(dm, kPositionBottomRight); }
void DEVMODE_ClearAnnotationPositionBottomRight(QuorvaneDEVMODE* dm) { Lower(dm, kPositionBottomRight); }
// The unit bits are read one at a time; no accessor here reports which unit is chosen.
BOOL DEVMODE_IsAnnotationUnitsMillimeters(const QuorvaneDEVMODE* dm) { return Test(dm, kUnitsMillimeters); }
void DEVMODE_SetAnnotationUnitsMillimeters(QuorvaneDEVMODE* dm) { Raise(dm, kUnitsMillimeters); }
void DEVMODE_ClearAnnotationUnitsMillimeters(QuorvaneDEVMODE* dm) { Lower(dm, kUnitsMillimeters); }
BOOL DEVMODE_IsAnnotationUnitsInches(const QuorvaneDEVMODE* dm) { return Test(dm, kUnitsInches); }
void DEVMODE_SetAnnotationUnitsInches(QuorvaneDEVMODE* dm) { Raise(dm, kUnitsInches); }
void DEVMODE_ClearAnnotationUnitsInches(QuorvaneDEVMODE* dm) { Lower(dm, kUnitsInches); }
BOOL DEVMODE_IsAnnotationUnitsPixels(const QuorvaneDEVMODE* dm) { return Test(dm, kUnitsPixels); }
void DEVMODE_SetAnnotationUnitsPixels(QuorvaneDEVMODE* dm) { Raise(dm, kUnitsPixels); }
void DEVMODE_ClearAnnotationUnitsPixels(QuorvaneDEVMODE* dm) { Lower(dm, kUnitsPixels); }
BOOL DEVMODE_IsAnnotationBit25(const QuorvaneDEVMODE* dm) { return Test(dm, kAnnotationBit25); }
// Unlike the flags above, bit 25 has no Clear: its setter hands Put the test on != FALSE, so any
// nonzero BOOL, 2 or -1 as well as TRUE, counts as on.
void DEVMODE_SetAnnotationBit25(QuorvaneDEVMODE* dm, BOOL on) { Put(dm, kAnnotationBit25, on != FALSE); }

BOOL DEVMODE_IsBarcodeEnabled(const QuorvaneDEVMODE* dm) { return Test(dm, kBarcode); }
void DEVMODE_SetBarcodeEnabled(QuorvaneDEVMODE* dm) { Raise(dm, kBarcode); }
void DEVMODE_ClearBarcodeEnabled(QuorvaneDEVMODE* dm) { Lower(dm, kBarcode); }
BOOL DEVMODE_IsBarcodeFirstPageOnlyEnabled(const QuorvaneDEVMODE* dm) { return Test(dm, kBarcodeFirstPageOnly); }
void DEVMODE_SetBarcodeFirstPageOnlyEnabled(QuorvaneDEVMODE* dm) { Raise(dm, kBarcodeFirstPageOnly); }
void DEVMODE_ClearBarcodeFirstPageOnlyEnabled(QuorvaneDEVMODE* dm) { Lower(dm, kBarcodeFirstPageOnly); }
BOOL DEVMODE_IsBarcodeTransparencyEnabled(const QuorvaneDEVMODE* dm) { return Test(dm, kBarcodeTransparency); }
void DEVMODE_SetBarcodeTransparencyEnabled(QuorvaneDEVMODE* dm) { Raise(dm, kBarcodeTransparency); }
void DEVMODE_ClearBarcodeTransparencyEnabled(QuorvaneDEVMODE* dm) { Lower(dm, kBarcodeTransparency); }
BOOL DEVMODE_IsBarcode1DWriteTextEnabled(const QuorvaneDEVMODE* dm) { return Test(dm, kBarcode1DWriteText); }
void DEVMODE_SetBarcode1DWriteTextEnabled(QuorvaneDEVMODE* dm) { Raise(dm, kBarcode1DWriteText); }
void DEVMODE_ClearBarcode1DWriteTextEnabled(QuorvaneDEVMODE* dm) { Lower(dm, kBarcode1DWriteText); }
// DmAppend, P417Truncated and InsertPage, at 0x10, 0x20 and 0x40, all carry FALSE as their NULL
// answer.
BOOL DEVMODE_IsBarcodeDmAppendEnabled(const QuorvaneDEVMODE* dm) { return Test(dm, kBarcodeDmAppend); }
void DEVMODE_SetBarcodeDmAppendEnabled(QuorvaneDEVMODE* dm) { Raise(dm, kBarcodeDmAppend); }
void DEVMODE_ClearBarcodeDmAppendEnabled(QuorvaneDEVMODE* dm) { Lower(dm, kBarcodeDmAppend); }
BOOL DEVMODE_IsBarcodeP417TruncatedEnabled(const QuorvaneDEVMODE* dm) { return Test(dm, kBarcodeP417Truncated); }
void DEVMODE_SetBarcodeP417TruncatedEnabled(QuorvaneDEVMODE* dm) { Raise(dm, kBarcodeP417Truncated); }
void DEVMODE_ClearBarcodeP417TruncatedEnabled(QuorvaneDEVMODE* dm) { Lower(dm, kBarcodeP417Truncated); }
BOOL DEVMODE_IsBarcodeInsertPageEnabled(const QuorvaneDEVMODE* dm) { return Test(dm, kBarcodeInsertPage); }
void DEVMODE_SetBarcodeInsertPageEnabled(QuorvaneDEVMODE* dm) { Raise(dm, kBarcodeInsertPage); }
void DEVMODE_ClearBarcodeInsertPageEnabled(QuorvaneDEVMODE* dm) { Lower(dm, kBarcodeInsertPage); }
// 1D height at 0x80 carries TRUE as its NULL answer, like 1D write text at 0x8.
BOOL DEVMODE_IsBarcode1DHeightEnabled(const QuorvaneDEVMODE* dm) { return Test(dm, kBarcode1DHeight); }
void DEVMODE_SetBarcode1DHeightEnabled(QuorvaneDEVMODE* dm) { Raise(dm, kBarcode1DHeight); }
void DEVMODE_ClearBarcode1DHeightEnabled(QuorvaneDEVMODE* dm) { Lower(dm, kBarcode1DHeight); }

BOOL DEVMODE_IsReadDirectoryFromIniFileEnabled(const QuorvaneDEVMODE* dm) { return Test(dm, kReadDirectoryFromIniFile); }
void DEVMODE_SetReadDirectoryFromIniFileEnabled(QuorvaneDEVMODE* dm) { Raise(dm, kReadDirectoryFromIniFile); }
void DEVMODE_ClearReadDirectoryFromIniFileEnabled(QuorvaneDEVMODE* dm) { Lower(dm, kReadDirectoryFromIniFile); }
BOOL DEVMODE_IsMergeWindowEnabled(const QuorvaneDEVMODE* dm) { return Test(dm, kMergeWindow); }
void DEVMODE_SetMergeWindowEnabled(QuorvaneDEVMODE* dm) { Raise(dm, kMergeWindow); }
void DEVMODE_ClearMergeWindowEnabled(QuorvaneDEVMODE* dm) { Lower(dm, kMergeWindow); }
// Read through TestBitValue like page numbering, and written only through a setter that takes on
// or off.
BOOL DEVMODE_IsOutputDirectoryFromClientEnabled(const QuorvaneDEVMODE* dm) { return TestBitValue(dm, kOutputDirectoryFromClient); }
// on != FALSE turns any nonzero BOOL into true before Put.
void DEVMODE_SetOutputDirectoryFromClientEnabled(QuorvaneDEVMODE* dm, BOOL on) { Put(dm, kOutputDirectoryFromClient, on != FALSE); }
// NUp border is read from the one-byte NUpFlags word; its setter below returns a BOOL, unlike the
// other setters in this file.
BOOL DEVMODE_IsNUpBorderEnabled(const QuorvaneDEVMODE* dm) { return Test(dm, kNUpBorder); }
// Read only: no setter for the managed bit exists here; it tests kDriverTypeManaged against
// DriverType like any other flag.
BOOL DEVMODE_IsManagedPrinter(const QuorvaneDEVMODE* dm) { return Test(dm, kManagedPrinter); }
// clang-format on

BOOL DEVMODE_SetNUpBorderEnabled(QuorvaneDEVMODE* dm, BOOL on) {
  // The only setter in this file that reports back: FALSE for a NULL record with nothing written,
  // TRUE once Put has run.
  if (!dm) return FALSE;
  // on != FALSE maps any nonzero BOOL to true, so 2 and 1 both mean on.
  Put(dm, kNUpBorder, on != FALSE);
  return TRUE;
}
