// The printer's private document-settings record and its accessors.
//
// The record crosses processes, files and peers byte by byte (spooler, port records, pipe
// messages, queue headers), so its layout is fixed: byte-packed, little-endian, 6879 bytes.
// Code outside the settings store reads and writes the private members only through the
// DEVMODE_ accessors below; every accessor accepts a NULL record.
#pragma once

#include <cstddef>

#include <win/types.h>

// The size of the whole record: 220 public bytes plus 6659 driver bytes, as the asserts after the
// struct check. A member added later must take its bytes from Reserved to keep this total.
inline constexpr DWORD kDevModeTotalSize = 6879;
inline constexpr WORD kDevModeSpecVersion = 0x401;
// The current layout version, above both thresholds below (1456 and 1470), so a record at this
// version holds FormattingStyle and sixteen order positions.
inline constexpr WORD kDevModeDriverVersion = 1763;
inline constexpr WORD kDevModePublicSize = 220;
// The bytes after the public part: 6879 - 220 = 6659.
inline constexpr WORD kDevModeDriverExtra = 6659;

// Records older than these versions keep two members elsewhere (see UpgradeDevModeLayout).
inline constexpr WORD kDevModeVersionFormattingStyle = 1456;
// Ordered 1456 < 1470 < 1763. A record at version 1460 already has FormattingStyle but still only
// nine order positions, while one at 1400 needs both conversions in UpgradeDevModeLayout.
inline constexpr WORD kDevModeVersionSixteenParameters = 1470;

// The printer-kind word written into DriverType: 0x4 PDF printer, 0x80, and 0x4000 for a record
// written by Drvui. Drvgfx writes the word without 0x4000.
inline constexpr DWORD kDriverTypePdfPrinter = 0x4;
// Not part of either printer-kind word below: 0x84 and 0x4084 both have bit 0x20 clear.
inline constexpr DWORD kDriverTypeManaged = 0x20;
// The one bit that tells the two printer-kind words below apart.
inline constexpr DWORD kDriverTypeWrittenByDrvui = 0x4000;
// 0x4084 = 0x4000 | 0x80 | 0x4: the written-by bit, 0x80 and the PDF printer bit.
inline constexpr DWORD kPrinterKindDrvui = 0x4084;
// 0x84 = 0x80 | 0x4; it differs from kPrinterKindDrvui only by 0x4000.
inline constexpr DWORD kPrinterKindDrvgfx = 0x84;

// 22 characters plus the terminator, which use 23 of the 29 characters that CompanySignature
// holds.
inline constexpr char16_t kCompanySignature[] = u"Quorvane Software, LLC";

#pragma pack(push, 1)
// The public DEVMODEW comes first, then the private members with no padding, so each offset is the
// sum of the sizes before it, and the asserts below pin every one. A text member holds one
// character less than its array, which is the limit the text setters enforce.
struct QuorvaneDEVMODE {
  // 220 bytes, so the private members start at offset 220.
  DEVMODEW dmPublic;
  // The bit word behind the QuorvMode accessors. In records older than version 1456, its bit 0x200
  // also carries advanced text.
  DWORD QuorvMode;
  // The record's output format code, whose extension GetDefaultExtension answers.
  DWORD FileFormat;
  DWORD ColorModeFormat;
  DWORD FaxHeader;
  DWORD LossRatio;
  DWORD Dithering;
  DWORD Brightness;
  DWORD PageWidthInPixels;
  DWORD PageHeightInPixels;
  // 260 characters, 520 bytes. Under the text-setter rule a path of up to 259 characters fits with
  // its terminator, and a 260-character path is refused whole.
  WCHAR ApplicationPath[260];
  // The bit word behind the start-application accessors; bit 0x40 clear reads as handed over.
  DWORD LaunchFlags;
  DWORD FileGenerationMethod;
  // The same 260-character capacity as ApplicationPath.
  WCHAR OutputDirectory[260];
  WCHAR ImageFileName[260];
  // Eight characters and a terminator: a 9-character prefix is refused whole by
  // DEVMODE_SetFileNamePrefix.
  WCHAR FileNamePrefix[9];
  // Four characters and a terminator, so "tiff" fits but a five-letter extension does not.
  WCHAR FileExtension[5];
  WCHAR InterfaceName[260];
  WCHAR INIFileName[260];
  WCHAR TIFFDLLName[260];
  WCHAR JPEGDLLName[260];
  WCHAR ResourceDLLName[260];
  DWORD SessionID;
  DWORD UserFlags;
  // 128 characters, 256 bytes.
  WCHAR UserSid[128];
  WCHAR CompanySignature[29];
  // 20 characters and a terminator.
  WCHAR UserName[21];
  // 15 characters and a terminator, the length limit of a NetBIOS computer name.
  WCHAR ComputerName[16];
  WCHAR UserDomain[16];
  // 46 characters, the value INET6_ADDRSTRLEN has in the sockets headers: room for the longest
  // textual IPv6 address with its terminator, and a dotted IPv4 address fits as well.
  WCHAR IpAddress[46];
  WCHAR WatermarkFilePortrait[260];
  WCHAR WatermarkFileLandscape[260];
  DWORD WatermarkFlags;
  // Landscape comes before portrait here, the reverse of the watermark file pair above, so reach
  // each member through its own accessor rather than by position.
  WORD WatermarkBrightnessLandscape;
  WORD WatermarkBrightnessPortrait;
  // 128 characters. DEVMODE_SetAnnotationText zeroes the field and copies at most 127, so a longer
  // text is stored cut rather than refused.
  WCHAR AnnotationText[128];
  WCHAR AnnotationSeparator[128];
  // LOGFONTW is 92 bytes: five LONGs (20), eight BYTEs (8) and a 32-character face name (64).
  LOGFONTW AnnotationFont;
  // The bit word behind the annotation accessors: enable bits plus the groups for date format,
  // time format, background, position and units.
  DWORD AnnotationFlags;
  LONG AnnotationXOffset;
  LONG AnnotationYOffset;
  LONG AnnotationRotation;
  COLORREF AnnotationColor;
  // Both physical offsets have setters in every build but getters only in the graphics variant.
  LONG PhysicalOffsetX;
  LONG PhysicalOffsetY;
  WORD PDFFlags;
  // Positions 0 to 7; positions 8 to 15 are StartApplicationParameterOrderHigh. Records older
  // than version 1470 hold nine WORD positions here, the ninth over SelectedBatesFormat and the
  // first byte of CustomStartApplicationParameter.
  WORD StartApplicationParameterOrder[8];
  // Offset 6670. In a record older than 1470 this byte is the low byte of the ninth order WORD,
  // which spans 6670 and 6671 in little-endian order, so before the upgrade it holds part of a
  // position code, not a Bates choice.
  BYTE SelectedBatesFormat;
  // At an odd offset: read it only through DEVMODE_GetCustomStartApplicationParameter, which
  // copies it out.
  WCHAR CustomStartApplicationParameter[64];
  // 6671 + 128 = 6799 is odd, and so is the offset of every multi-byte member from here to
  // Barcode1DHeight at 6861. Access these members by name, because a DWORD* or WORD* pointing at
  // one would be misaligned.
  DWORD DriverType;
  DWORD dwPrinterID;
  DWORD ClientFlags;
  // The bit word behind the barcode accessors.
  DWORD BarcodeFlags;
  // Barcode settings take one byte each, except the two LONG offsets and the WORD chain id and 1D
  // height.
  BYTE BarcodeType;
  BYTE Barcode1DSubtype;
  BYTE BarcodeAlign;
  BYTE BarcodeVerticalAlign;
  // Signed, so a barcode offset may be negative.
  LONG BarcodeXOffset;
  LONG BarcodeYOffset;
  BYTE BarcodeOrientation;
  BYTE BarcodeUnit;
  BYTE BarcodeValueSource;
  BYTE Barcode1DMinimalBarWidth;
  BYTE Barcode1DMinimalSpaceWidth;
  BYTE Barcode1DRatio;
  BYTE Barcode1DQuietZone;
  BYTE BarcodeQrEcLevel;
  BYTE BarcodeQrModuleSize;
  BYTE BarcodeQrQuietZone;
  BYTE BarcodeDmModuleSize;
  BYTE BarcodeDmQuietZone;
  BYTE BarcodeDmAppendIndex;
  BYTE BarcodeDmAppendTotal;
  // A WORD at the odd offset 6841.
  WORD BarcodeDmAppendChainId;
  BYTE BarcodeP417EcLevel;
  BYTE BarcodeP417Columns;
  BYTE BarcodeP417Rows;
  BYTE BarcodeP417ColumnWidth;
  BYTE BarcodeP417ColumnHeight;
  BYTE BarcodeP417QuietZone;
  // From version 1456 the advanced-text choice lives here (value 1); UpgradeDevModeLayout moves it
  // out of QuorvMode bit 0x200 for older records.
  BYTE FormattingStyle;
  BYTE Encoding;
  // Order positions 8 to 15, one byte each, since codes 0 to 16 fit in a byte. Together with the
  // eight WORDs at 6654 they make sixteen positions.
  BYTE StartApplicationParameterOrderHigh[8];
  // A WORD at the odd offset 6859.
  WORD DirectoryFlags;
  WORD Barcode1DHeight;
  // One byte; its setter takes a DWORD and answers FALSE for a value it refuses.
  BYTE NUpPagesPerSheet;
  BYTE NUpFlags;
  // 14 spare bytes from 6865 to the end of the record.
  BYTE Reserved[14];
};
#pragma pack(pop)
using PQuorvaneDEVMODE = QuorvaneDEVMODE*;

// Every member at the offset other programs read it from.
#define QV_DEVMODE_AT(member, offset, bytes)                                                       \
  static_assert(offsetof(QuorvaneDEVMODE, member) == (offset) &&                                   \
                sizeof(QuorvaneDEVMODE::member) == (bytes))
// Each line asserts both offset and byte size. WCHAR arrays count two bytes per character, so
// ApplicationPath[260] takes 520 bytes and the next member starts at 256 + 520 = 776.
QV_DEVMODE_AT(dmPublic, 0, 220);
QV_DEVMODE_AT(QuorvMode, 220, 4);
QV_DEVMODE_AT(FileFormat, 224, 4);
QV_DEVMODE_AT(ColorModeFormat, 228, 4);
QV_DEVMODE_AT(FaxHeader, 232, 4);
QV_DEVMODE_AT(LossRatio, 236, 4);
QV_DEVMODE_AT(Dithering, 240, 4);
QV_DEVMODE_AT(Brightness, 244, 4);
QV_DEVMODE_AT(PageWidthInPixels, 248, 4);
QV_DEVMODE_AT(PageHeightInPixels, 252, 4);
QV_DEVMODE_AT(ApplicationPath, 256, 520);
QV_DEVMODE_AT(LaunchFlags, 776, 4);
QV_DEVMODE_AT(FileGenerationMethod, 780, 4);
QV_DEVMODE_AT(OutputDirectory, 784, 520);
QV_DEVMODE_AT(ImageFileName, 1304, 520);
QV_DEVMODE_AT(FileNamePrefix, 1824, 18);
QV_DEVMODE_AT(FileExtension, 1842, 10);
QV_DEVMODE_AT(InterfaceName, 1852, 520);
QV_DEVMODE_AT(INIFileName, 2372, 520);
QV_DEVMODE_AT(TIFFDLLName, 2892, 520);
QV_DEVMODE_AT(JPEGDLLName, 3412, 520);
QV_DEVMODE_AT(ResourceDLLName, 3932, 520);
QV_DEVMODE_AT(SessionID, 4452, 4);
QV_DEVMODE_AT(UserFlags, 4456, 4);
QV_DEVMODE_AT(UserSid, 4460, 256);
QV_DEVMODE_AT(CompanySignature, 4716, 58);
QV_DEVMODE_AT(UserName, 4774, 42);
QV_DEVMODE_AT(ComputerName, 4816, 32);
QV_DEVMODE_AT(UserDomain, 4848, 32);
QV_DEVMODE_AT(IpAddress, 4880, 92);
QV_DEVMODE_AT(WatermarkFilePortrait, 4972, 520);
QV_DEVMODE_AT(WatermarkFileLandscape, 5492, 520);
QV_DEVMODE_AT(WatermarkFlags, 6012, 4);
QV_DEVMODE_AT(WatermarkBrightnessLandscape, 6016, 2);
QV_DEVMODE_AT(WatermarkBrightnessPortrait, 6018, 2);
QV_DEVMODE_AT(AnnotationText, 6020, 256);
QV_DEVMODE_AT(AnnotationSeparator, 6276, 256);
QV_DEVMODE_AT(AnnotationFont, 6532, 92);
QV_DEVMODE_AT(AnnotationFlags, 6624, 4);
QV_DEVMODE_AT(AnnotationXOffset, 6628, 4);
QV_DEVMODE_AT(AnnotationYOffset, 6632, 4);
QV_DEVMODE_AT(AnnotationRotation, 6636, 4);
QV_DEVMODE_AT(AnnotationColor, 6640, 4);
QV_DEVMODE_AT(PhysicalOffsetX, 6644, 4);
QV_DEVMODE_AT(PhysicalOffsetY, 6648, 4);
QV_DEVMODE_AT(PDFFlags, 6652, 2);
QV_DEVMODE_AT(StartApplicationParameterOrder, 6654, 16);
QV_DEVMODE_AT(SelectedBatesFormat, 6670, 1);
// 64 characters starting at the odd offset 6671; 6671 + 128 = 6799 is where DriverType starts.
QV_DEVMODE_AT(CustomStartApplicationParameter, 6671, 128);
QV_DEVMODE_AT(DriverType, 6799, 4);
QV_DEVMODE_AT(dwPrinterID, 6803, 4);
QV_DEVMODE_AT(ClientFlags, 6807, 4);
QV_DEVMODE_AT(BarcodeFlags, 6811, 4);
QV_DEVMODE_AT(BarcodeType, 6815, 1);
QV_DEVMODE_AT(Barcode1DSubtype, 6816, 1);
QV_DEVMODE_AT(BarcodeAlign, 6817, 1);
QV_DEVMODE_AT(BarcodeVerticalAlign, 6818, 1);
QV_DEVMODE_AT(BarcodeXOffset, 6819, 4);
QV_DEVMODE_AT(BarcodeYOffset, 6823, 4);
QV_DEVMODE_AT(BarcodeOrientation, 6827, 1);
QV_DEVMODE_AT(BarcodeUnit, 6828, 1);
QV_DEVMODE_AT(BarcodeValueSource, 6829, 1);
QV_DEVMODE_AT(Barcode1DMinimalBarWidth, 6830, 1);
QV_DEVMODE_AT(Barcode1DMinimalSpaceWidth, 6831, 1);
QV_DEVMODE_AT(Barcode1DRatio, 6832, 1);
QV_DEVMODE_AT(Barcode1DQuietZone, 6833, 1);
QV_DEVMODE_AT(BarcodeQrEcLevel, 6834, 1);
QV_DEVMODE_AT(BarcodeQrModuleSize, 6835, 1);
QV_DEVMODE_AT(BarcodeQrQuietZone, 6836, 1);
QV_DEVMODE_AT(BarcodeDmModuleSize, 6837, 1);
QV_DEVMODE_AT(BarcodeDmQuietZone, 6838, 1);
QV_DEVMODE_AT(BarcodeDmAppendIndex, 6839, 1);
QV_DEVMODE_AT(BarcodeDmAppendTotal, 6840, 1);
QV_DEVMODE_AT(BarcodeDmAppendChainId, 6841, 2);
QV_DEVMODE_AT(BarcodeP417EcLevel, 6843, 1);
QV_DEVMODE_AT(BarcodeP417Columns, 6844, 1);
QV_DEVMODE_AT(BarcodeP417Rows, 6845, 1);
QV_DEVMODE_AT(BarcodeP417ColumnWidth, 6846, 1);
QV_DEVMODE_AT(BarcodeP417ColumnHeight, 6847, 1);
QV_DEVMODE_AT(BarcodeP417QuietZone, 6848, 1);
QV_DEVMODE_AT(FormattingStyle, 6849, 1);
QV_DEVMODE_AT(Encoding, 6850, 1);
QV_DEVMODE_AT(StartApplicationParameterOrderHigh, 6851, 8);
QV_DEVMODE_AT(DirectoryFlags, 6859, 2);
QV_DEVMODE_AT(Barcode1DHeight, 6861, 2);
QV_DEVMODE_AT(NUpPagesPerSheet, 6863, 1);
QV_DEVMODE_AT(NUpFlags, 6864, 1);
// 6865 + 14 = 6879, the total checked next.
QV_DEVMODE_AT(Reserved, 6865, 14);
#undef QV_DEVMODE_AT
// Checks the total size, that the two parts add up to it, and an alignment of 1, so a record may
// start at any byte address, such as inside a message or file buffer.
static_assert(sizeof(QuorvaneDEVMODE) == kDevModeTotalSize);
static_assert(kDevModePublicSize + kDevModeDriverExtra == kDevModeTotalSize);
static_assert(alignof(QuorvaneDEVMODE) == 1);

// ---------------------------------------------------------------------------------------------
// Identity, versions, diagnostics

// Whether a record is the driver's own: name (first 30 characters, letter case ignored, not
// compared when either name is a network name "\\..."), then dmSpecVersion, dmSize, dmDriverExtra.
BOOL IsOwnDevMode(const QuorvaneDEVMODE* pDevMode, LPCWSTR pDeviceName);

// Takes a record of an older driver version over into the current layout and writes the current
// version: the members that moved are converted, nothing is read from the old places afterwards.
// Every writer of the version word goes through here. FALSE for a NULL record.
BOOL UpgradeDevModeLayout(QuorvaneDEVMODE* pDevMode);

// Advanced text: FormattingStyle 1 from version 1456, QuorvMode bit 0x200 before.
BOOL IsAdvancedTextEnabled(const QuorvaneDEVMODE* pDevMode);

// Reads the record through a const pointer. The second dump takes a plain DEVMODEW, which has only
// the public part.
void DumpDevmode(const QuorvaneDEVMODE* pDevMode);
void DumpWindowsDevmode(const DEVMODEW* pDevMode);

// ---------------------------------------------------------------------------------------------
// Bit accessors. A test answers 0 or 1 (three answer their bit's own value), and for a NULL
// record a fixed value; a setter or clearer changes only its bit and ignores NULL.

// QuorvMode
BOOL DEVMODE_IsInternetTiffFormatEnabled(const QuorvaneDEVMODE* pDevMode);
// The QuorvMode accessors. Each set or clear touches one bit and leaves the others as they were.
void DEVMODE_SetInternetTiffFormatEnabled(QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearInternetTiffFormatEnabled(QuorvaneDEVMODE* pDevMode);
// The answer is the bit itself, 0x8, so test it for nonzero: comparing it with TRUE (1) fails even
// when the bit is set.
BOOL DEVMODE_IsPageNumberingEnabled(const QuorvaneDEVMODE* pDevMode);  // 0x8 when set
void DEVMODE_SetPageNumberingEnabled(QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearPageNumberingEnabled(QuorvaneDEVMODE* pDevMode);
BOOL DEVMODE_IsReverseBitOrderEnabled(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetReverseBitOrderEnabled(QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearReverseBitOrderEnabled(QuorvaneDEVMODE* pDevMode);
// Like page numbering, this answers the bit value 0x20 when set, so compare it with 0, never with
// TRUE.
BOOL DEVMODE_IsAppendImageEnabled(const QuorvaneDEVMODE* pDevMode);  // 0x20 when set
void DEVMODE_SetAppendImageEnabled(QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearAppendImageEnabled(QuorvaneDEVMODE* pDevMode);
// Use this test where the answer is compared with TRUE or stored as a flag, since the other test
// of the same bit answers 0x20.
BOOL DEVMODE_IsMultipageImageEnabled(const QuorvaneDEVMODE* pDevMode);  // the append bit, 0 or 1
BOOL DEVMODE_IsWriteTextEnabled(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetWriteTextEnabled(QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearWriteTextEnabled(QuorvaneDEVMODE* pDevMode);
BOOL DEVMODE_IsEasternCharSupportEnabled(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetEasternCharSupportEnabled(QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearEasternCharSupportEnabled(QuorvaneDEVMODE* pDevMode);
BOOL DEVMODE_IsMailMergeEnabled(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetMailMergeEnabled(QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearMailMergeEnabled(QuorvaneDEVMODE* pDevMode);
BOOL DEVMODE_IsOutputFileDisabled(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetOutputFileDisabled(QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearOutputFileDisabled(QuorvaneDEVMODE* pDevMode);
BOOL DEVMODE_IsGroupFileDisabled(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetGroupFileDisabled(QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearGroupFileDisabled(QuorvaneDEVMODE* pDevMode);
BOOL DEVMODE_IsMessagingInterfaceEnabled(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetMessagingInterfaceEnabled(QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearMessagingInterfaceEnabled(QuorvaneDEVMODE* pDevMode);
BOOL DEVMODE_IsTiffDllEnabled(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetTiffDllEnabled(QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearTiffDllEnabled(QuorvaneDEVMODE* pDevMode);
BOOL DEVMODE_IsJpegDllEnabled(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetJpegDllEnabled(QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearJpegDllEnabled(QuorvaneDEVMODE* pDevMode);
BOOL DEVMODE_IsFaxOutputEnabled(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetFaxOutputEnabled(QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearFaxOutputEnabled(QuorvaneDEVMODE* pDevMode);
BOOL DEVMODE_IsRotatePaperEnabled(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetRotatePaperEnabled(QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearRotatePaperEnabled(QuorvaneDEVMODE* pDevMode);
BOOL DEVMODE_IsDeleteGroupFileEnabled(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetDeleteGroupFileEnabled(QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearDeleteGroupFileEnabled(QuorvaneDEVMODE* pDevMode);
BOOL DEVMODE_IsKeepExistingFilesEnabled(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetKeepExistingFilesEnabled(QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearKeepExistingFilesEnabled(QuorvaneDEVMODE* pDevMode);
BOOL DEVMODE_IsCustomExtensionEnabled(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetCustomExtensionEnabled(QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearCustomExtensionEnabled(QuorvaneDEVMODE* pDevMode);
BOOL DEVMODE_IsForcePrinterDPIEnabled(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearForcePrinterDPIEnabled(QuorvaneDEVMODE* pDevMode);
BOOL DEVMODE_IsRedirectPrintingEnabled(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetRedirectPrintingEnabled(QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearRedirectPrintingEnabled(QuorvaneDEVMODE* pDevMode);
BOOL DEVMODE_IsMemoryImageEnabled(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetMemoryImageEnabled(QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearMemoryImageEnabled(QuorvaneDEVMODE* pDevMode);
BOOL DEVMODE_IsBatesNumberingEnabled(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetBatesNumberingEnabled(QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearBatesNumberingEnabled(QuorvaneDEVMODE* pDevMode);
BOOL DEVMODE_IsPrintPagesInvertedEnabled(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetPrintPagesInvertedEnabled(QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearPrintPagesInvertedEnabled(QuorvaneDEVMODE* pDevMode);
BOOL DEVMODE_IsFlipPagesHorizontallyEnabled(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetFlipPagesHorizontallyEnabled(QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearFlipPagesHorizontallyEnabled(QuorvaneDEVMODE* pDevMode);
BOOL DEVMODE_IsFlipPagesVerticallyEnabled(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetFlipPagesVerticallyEnabled(QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearFlipPagesVerticallyEnabled(QuorvaneDEVMODE* pDevMode);
BOOL DEVMODE_IsSaveAsOptionEnabled(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetSaveAsOptionEnabled(QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearSaveAsOptionEnabled(QuorvaneDEVMODE* pDevMode);

// LaunchFlags
BOOL DEVMODE_IsStartApplicationEnabled(const QuorvaneDEVMODE* pDevMode);
// The LaunchFlags accessors.
void DEVMODE_SetStartApplicationEnabled(QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearStartApplicationEnabled(QuorvaneDEVMODE* pDevMode);
BOOL DEVMODE_IsStartBeforePrint(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetStartBeforePrint(QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearStartBeforePrint(QuorvaneDEVMODE* pDevMode);
BOOL DEVMODE_IsPassParametersEnabled(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetPassParametersEnabled(QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearPassParametersEnabled(QuorvaneDEVMODE* pDevMode);
BOOL DEVMODE_IsStartNormal(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetStartNormal(QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearStartNormal(QuorvaneDEVMODE* pDevMode);
BOOL DEVMODE_IsStartMinimized(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetStartMinimized(QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearStartMinimized(QuorvaneDEVMODE* pDevMode);
BOOL DEVMODE_IsStartHidden(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetStartHidden(QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearStartHidden(QuorvaneDEVMODE* pDevMode);
BOOL DEVMODE_IsStartApplicationMode2(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetStartApplicationMode2(QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearStartApplicationMode2(QuorvaneDEVMODE* pDevMode);
BOOL DEVMODE_IsCustomParameterInRegistry(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetCustomParameterInRegistry(QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearCustomParameterInRegistry(QuorvaneDEVMODE* pDevMode);
// TRUE while LaunchFlags bit 0x40 is clear.
BOOL DEVMODE_IsStartApplicationHandedOver(const QuorvaneDEVMODE* pDevMode);

// WatermarkFlags
BOOL DEVMODE_IsImageWatermarkEnabled(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetImageWatermarkEnabled(QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearImageWatermarkEnabled(QuorvaneDEVMODE* pDevMode);
BOOL DEVMODE_IsWatermarkFirstPageOnlyEnabled(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetWatermarkFirstPageOnlyEnabled(QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearWatermarkFirstPageOnlyEnabled(QuorvaneDEVMODE* pDevMode);
BOOL DEVMODE_IsUniqueWatermarkOnFirstPageEnabled(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetUniqueWatermarkOnFirstPageEnabled(QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearUniqueWatermarkOnFirstPageEnabled(QuorvaneDEVMODE* pDevMode);
BOOL DEVMODE_IsImageStampEnabled(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetImageStampEnabled(QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearImageStampEnabled(QuorvaneDEVMODE* pDevMode);

// AnnotationFlags
BOOL DEVMODE_IsAnnotationEnabled(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetAnnotationEnabled(QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearAnnotationEnabled(QuorvaneDEVMODE* pDevMode);
BOOL DEVMODE_IsAnnotationTextEnabled(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetAnnotationTextEnabled(QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearAnnotationTextEnabled(QuorvaneDEVMODE* pDevMode);
BOOL DEVMODE_IsAnnotationDateEnabled(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetAnnotationDateEnabled(QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearAnnotationDateEnabled(QuorvaneDEVMODE* pDevMode);
BOOL DEVMODE_IsAnnotationDateMMDDYYYY(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetAnnotationDateMMDDYYYY(QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearAnnotationDateMMDDYYYY(QuorvaneDEVMODE* pDevMode);
BOOL DEVMODE_IsAnnotationDateMDYY(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetAnnotationDateMDYY(QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearAnnotationDateMDYY(QuorvaneDEVMODE* pDevMode);
BOOL DEVMODE_IsAnnotationDateYYYYMMDD(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetAnnotationDateYYYYMMDD(QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearAnnotationDateYYYYMMDD(QuorvaneDEVMODE* pDevMode);
BOOL DEVMODE_IsAnnotationDateDDMMYYYY(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetAnnotationDateDDMMYYYY(QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearAnnotationDateDDMMYYYY(QuorvaneDEVMODE* pDevMode);
BOOL DEVMODE_IsAnnotationDateDDMonYYYY(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetAnnotationDateDDMonYYYY(QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearAnnotationDateDDMonYYYY(QuorvaneDEVMODE* pDevMode);
BOOL DEVMODE_IsAnnotationDateJulian(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetAnnotationDateJulian(QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearAnnotationDateJulian(QuorvaneDEVMODE* pDevMode);
BOOL DEVMODE_IsAnnotationTimeEnabled(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetAnnotationTimeEnabled(QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearAnnotationTimeEnabled(QuorvaneDEVMODE* pDevMode);
BOOL DEVMODE_IsAnnotationTime12Hour(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetAnnotationTime12Hour(QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearAnnotationTime12Hour(QuorvaneDEVMODE* pDevMode);
BOOL DEVMODE_IsAnnotationTime24Hour(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetAnnotationTime24Hour(QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearAnnotationTime24Hour(QuorvaneDEVMODE* pDevMode);
BOOL DEVMODE_IsAnnotationMinutesEnabled(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetAnnotationMinutesEnabled(QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearAnnotationMinutesEnabled(QuorvaneDEVMODE* pDevMode);
BOOL DEVMODE_IsAnnotationSecondsEnabled(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetAnnotationSecondsEnabled(QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearAnnotationSecondsEnabled(QuorvaneDEVMODE* pDevMode);
BOOL DEVMODE_IsAnnotationTimeZoneEnabled(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetAnnotationTimeZoneEnabled(QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearAnnotationTimeZoneEnabled(QuorvaneDEVMODE* pDevMode);
BOOL DEVMODE_IsAnnotationBackgroundTransparent(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetAnnotationBackgroundTransparent(QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearAnnotationBackgroundTransparent(QuorvaneDEVMODE* pDevMode);
BOOL DEVMODE_IsAnnotationBackgroundOpaque(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetAnnotationBackgroundOpaque(QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearAnnotationBackgroundOpaque(QuorvaneDEVMODE* pDevMode);
BOOL DEVMODE_IsAnnotationPositionTopLeft(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetAnnotationPositionTopLeft(QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearAnnotationPositionTopLeft(QuorvaneDEVMODE* pDevMode);
BOOL DEVMODE_IsAnnotationPositionTopRight(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetAnnotationPositionTopRight(QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearAnnotationPositionTopRight(QuorvaneDEVMODE* pDevMode);
BOOL DEVMODE_IsAnnotationPositionCenter(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetAnnotationPositionCenter(QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearAnnotationPositionCenter(QuorvaneDEVMODE* pDevMode);
BOOL DEVMODE_IsAnnotationPositionBottomLeft(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetAnnotationPositionBottomLeft(QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearAnnotationPositionBottomLeft(QuorvaneDEVMODE* pDevMode);
BOOL DEVMODE_IsAnnotationPositionBottomRight(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetAnnotationPositionBottomRight(QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearAnnotationPositionBottomRight(QuorvaneDEVMODE* pDevMode);
BOOL DEVMODE_IsAnnotationUnitsMillimeters(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetAnnotationUnitsMillimeters(QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearAnnotationUnitsMillimeters(QuorvaneDEVMODE* pDevMode);
BOOL DEVMODE_IsAnnotationUnitsInches(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetAnnotationUnitsInches(QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearAnnotationUnitsInches(QuorvaneDEVMODE* pDevMode);
BOOL DEVMODE_IsAnnotationUnitsPixels(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetAnnotationUnitsPixels(QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearAnnotationUnitsPixels(QuorvaneDEVMODE* pDevMode);
BOOL DEVMODE_IsAnnotationBit25(const QuorvaneDEVMODE* pDevMode);
// One setter serves both states of this bit, which it takes as bEnable, instead of a set and clear
// pair.
void DEVMODE_SetAnnotationBit25(QuorvaneDEVMODE* pDevMode, BOOL bEnable);

// BarcodeFlags
BOOL DEVMODE_IsBarcodeEnabled(const QuorvaneDEVMODE* pDevMode);
// The BarcodeFlags accessors.
void DEVMODE_SetBarcodeEnabled(QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearBarcodeEnabled(QuorvaneDEVMODE* pDevMode);
BOOL DEVMODE_IsBarcodeFirstPageOnlyEnabled(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetBarcodeFirstPageOnlyEnabled(QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearBarcodeFirstPageOnlyEnabled(QuorvaneDEVMODE* pDevMode);
BOOL DEVMODE_IsBarcodeTransparencyEnabled(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetBarcodeTransparencyEnabled(QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearBarcodeTransparencyEnabled(QuorvaneDEVMODE* pDevMode);
BOOL DEVMODE_IsBarcode1DWriteTextEnabled(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetBarcode1DWriteTextEnabled(QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearBarcode1DWriteTextEnabled(QuorvaneDEVMODE* pDevMode);
BOOL DEVMODE_IsBarcodeDmAppendEnabled(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetBarcodeDmAppendEnabled(QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearBarcodeDmAppendEnabled(QuorvaneDEVMODE* pDevMode);
BOOL DEVMODE_IsBarcodeP417TruncatedEnabled(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetBarcodeP417TruncatedEnabled(QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearBarcodeP417TruncatedEnabled(QuorvaneDEVMODE* pDevMode);
BOOL DEVMODE_IsBarcodeInsertPageEnabled(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetBarcodeInsertPageEnabled(QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearBarcodeInsertPageEnabled(QuorvaneDEVMODE* pDevMode);
BOOL DEVMODE_IsBarcode1DHeightEnabled(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetBarcode1DHeightEnabled(QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearBarcode1DHeightEnabled(QuorvaneDEVMODE* pDevMode);

// DirectoryFlags, ClientFlags, N-up flags, DriverType
BOOL DEVMODE_IsReadDirectoryFromIniFileEnabled(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetReadDirectoryFromIniFileEnabled(QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearReadDirectoryFromIniFileEnabled(QuorvaneDEVMODE* pDevMode);
BOOL DEVMODE_IsMergeWindowEnabled(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetMergeWindowEnabled(QuorvaneDEVMODE* pDevMode);
void DEVMODE_ClearMergeWindowEnabled(QuorvaneDEVMODE* pDevMode);
// The third test that answers its bit value: 0x4 when set, so compare it with 0.
BOOL DEVMODE_IsOutputDirectoryFromClientEnabled(const QuorvaneDEVMODE* pDevMode);  // 0x4 when set
void DEVMODE_SetOutputDirectoryFromClientEnabled(QuorvaneDEVMODE* pDevMode, BOOL bEnable);
BOOL DEVMODE_IsNUpBorderEnabled(const QuorvaneDEVMODE* pDevMode);
// Unlike the other bit setters, which answer nothing, this one answers a BOOL.
BOOL DEVMODE_SetNUpBorderEnabled(QuorvaneDEVMODE* pDevMode, BOOL bEnable);
BOOL DEVMODE_IsManagedPrinter(const QuorvaneDEVMODE* pDevMode);

// ---------------------------------------------------------------------------------------------
// Value accessors. A getter maps the member by its read rule and answers a fixed value for a
// NULL record; a setter applies its rule and ignores NULL; BOOL setters answer FALSE for NULL
// and for a refused value, which leaves the member unchanged.

DWORD DEVMODE_GetFileFormat(const QuorvaneDEVMODE* pDevMode);
// The format code that GetDefaultExtension reads from the record.
void DEVMODE_SetFileFormat(QuorvaneDEVMODE* pDevMode, DWORD format);
DWORD DEVMODE_GetColorModeFormat(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetColorModeFormat(QuorvaneDEVMODE* pDevMode, DWORD mode);
DWORD DEVMODE_GetBitsPerPixel(const QuorvaneDEVMODE* pDevMode);
int DEVMODE_GetXDPI(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetXDPI(QuorvaneDEVMODE* pDevMode, int dpi);
int DEVMODE_GetYDPI(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetYDPI(QuorvaneDEVMODE* pDevMode, int dpi);
SHORT DEVMODE_GetPaperSize(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetPaperSize(QuorvaneDEVMODE* pDevMode, SHORT paperSize);
SHORT DEVMODE_GetOrientation(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetOrientation(QuorvaneDEVMODE* pDevMode, SHORT orientation);
SHORT DEVMODE_GetPaperWidth(const QuorvaneDEVMODE* pDevMode);
SHORT DEVMODE_GetPaperLength(const QuorvaneDEVMODE* pDevMode);
// Effective sizes in tenths of a millimetre: stored value x dmScale / 100.
LONG DEVMODE_GetScaledPaperWidth(const QuorvaneDEVMODE* pDevMode);
// For both scaled getters: a stored 2100 tenths (210 mm) at dmScale 50 gives 2100 × 50 / 100 =
// 1050, and at dmScale 100 the value is unchanged.
LONG DEVMODE_GetScaledPaperLength(const QuorvaneDEVMODE* pDevMode);
// The setters take LONG tenths of a millimetre, while the plain getters above answer SHORT, which
// stops at 32767 tenths (3276.7 mm).
void DEVMODE_SetPaperWidth(QuorvaneDEVMODE* pDevMode, LONG tenthsMm);
void DEVMODE_SetPaperLength(QuorvaneDEVMODE* pDevMode, LONG tenthsMm);
DWORD DEVMODE_GetPageWidthInPixels(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetPageWidthInPixels(QuorvaneDEVMODE* pDevMode, DWORD pixels);
DWORD DEVMODE_GetPageHeightInPixels(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetPageHeightInPixels(QuorvaneDEVMODE* pDevMode, DWORD pixels);
DWORD DEVMODE_GetFaxHeader(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetFaxHeader(QuorvaneDEVMODE* pDevMode, DWORD value);
DWORD DEVMODE_GetLossRatio(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetLossRatio(QuorvaneDEVMODE* pDevMode, DWORD value);
DWORD DEVMODE_GetDithering(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetDithering(QuorvaneDEVMODE* pDevMode, DWORD value);
DWORD DEVMODE_GetBrightness(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetBrightness(QuorvaneDEVMODE* pDevMode, DWORD value);
DWORD DEVMODE_GetFileGenerationMethod(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetFileGenerationMethod(QuorvaneDEVMODE* pDevMode, DWORD method);
// 0 keep and merge, 1 overwrite, 2 neither.
DWORD DEVMODE_GetExistingFilesMode(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetExistingFilesMode(QuorvaneDEVMODE* pDevMode, DWORD mode);
DWORD DEVMODE_GetFaxOutputMode(const QuorvaneDEVMODE* pDevMode);
// Answers BOOL, unlike the neighbouring value setters: a refused mode leaves the record unchanged.
BOOL DEVMODE_SetFaxOutputMode(QuorvaneDEVMODE* pDevMode, DWORD mode);

// Texts. A getter answers the text inside the record (a field that fills its capacity without a
// terminator, as a damaged record from outside may hold, is cut to capacity - 1 in place first);
// for a NULL record it answers an empty constant text or NULL as listed. A setter copies a text
// that fits its field with the terminator and answers FALSE, changing nothing, for a longer
// text, a NULL text or a NULL record.
LPCWSTR DEVMODE_GetApplicationPath(QuorvaneDEVMODE* pDevMode);  // "" for NULL
// A 259-character path is stored with its terminator; a 260-character one answers FALSE and the
// old path stays. The getters take a non-const record because an unterminated field is cut in
// place.
BOOL DEVMODE_SetApplicationPath(QuorvaneDEVMODE* pDevMode, LPCWSTR text);
LPCWSTR DEVMODE_GetOutputDirectory(QuorvaneDEVMODE* pDevMode);  // "" for NULL
BOOL DEVMODE_SetOutputDirectory(QuorvaneDEVMODE* pDevMode, LPCWSTR text);
// Unlike the two getters above, this one answers NULL for a NULL record, so a caller must test the
// result before using the text.
LPCWSTR DEVMODE_GetImageFileName(QuorvaneDEVMODE* pDevMode);  // NULL for NULL
BOOL DEVMODE_SetImageFileName(QuorvaneDEVMODE* pDevMode, LPCWSTR text);
LPCWSTR DEVMODE_GetIniFileName(QuorvaneDEVMODE* pDevMode);  // "" for NULL
BOOL DEVMODE_SetIniFileName(QuorvaneDEVMODE* pDevMode, LPCWSTR text);
LPCWSTR DEVMODE_GetWatermarkFilePortrait(QuorvaneDEVMODE* pDevMode);  // NULL for NULL
BOOL DEVMODE_SetWatermarkFilePortrait(QuorvaneDEVMODE* pDevMode, LPCWSTR text);
LPCWSTR DEVMODE_GetWatermarkFileLandscape(QuorvaneDEVMODE* pDevMode);  // NULL for NULL
BOOL DEVMODE_SetWatermarkFileLandscape(QuorvaneDEVMODE* pDevMode, LPCWSTR text);
LPCWSTR DEVMODE_GetFileNamePrefix(QuorvaneDEVMODE* pDevMode);  // "" for NULL
// At most 8 characters are accepted.
BOOL DEVMODE_SetFileNamePrefix(QuorvaneDEVMODE* pDevMode, LPCWSTR text);
LPCWSTR DEVMODE_GetFileExtension(QuorvaneDEVMODE* pDevMode);  // NULL for NULL
// At most 4 characters are accepted.
BOOL DEVMODE_SetFileExtension(QuorvaneDEVMODE* pDevMode, LPCWSTR text);
LPCWSTR DEVMODE_GetTiffDllName(QuorvaneDEVMODE* pDevMode);      // "" for NULL
LPCWSTR DEVMODE_GetJpegDllName(QuorvaneDEVMODE* pDevMode);      // "" for NULL
LPCWSTR DEVMODE_GetResourceDLLName(QuorvaneDEVMODE* pDevMode);  // NULL for NULL
LPCWSTR DEVMODE_GetAnnotationText(QuorvaneDEVMODE* pDevMode);       // NULL for NULL
LPCWSTR DEVMODE_GetAnnotationSeparator(QuorvaneDEVMODE* pDevMode);  // NULL for NULL
// The annotation texts are cut instead: the field is zeroed and at most 127 characters copied.
BOOL DEVMODE_SetAnnotationText(QuorvaneDEVMODE* pDevMode, LPCWSTR text);
// A 200-character text keeps characters 0 to 126 with a terminator at 127; the clearing leaves the
// rest of the field zero.
BOOL DEVMODE_SetAnnotationSeparator(QuorvaneDEVMODE* pDevMode, LPCWSTR text);
// Copies the parameter (empty for a NULL record) into the caller's buffer, always terminated.
// TRUE when the whole text fitted; FALSE when it was cut or the buffer is NULL or empty.
BOOL DEVMODE_GetCustomStartApplicationParameter(const QuorvaneDEVMODE* pDevMode, LPWSTR buffer,
                                                DWORD cchBuffer);
// For the getter above: a stored 10-character parameter comes back whole with cchBuffer 11 and
// TRUE, but with cchBuffer 10 it comes back as 9 characters, a terminator and FALSE. The setter is
// bound by the 64-character field under the text rule, so it takes 63 characters plus the
// terminator.
BOOL DEVMODE_SetCustomStartApplicationParameter(QuorvaneDEVMODE* pDevMode, LPCWSTR text);

WORD DEVMODE_GetWatermarkBrightnessPortrait(const QuorvaneDEVMODE* pDevMode);
// WORD values, the size of the two brightness members.
void DEVMODE_SetWatermarkBrightnessPortrait(QuorvaneDEVMODE* pDevMode, WORD value);
WORD DEVMODE_GetWatermarkBrightnessLandscape(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetWatermarkBrightnessLandscape(QuorvaneDEVMODE* pDevMode, WORD value);
DWORD DEVMODE_GetWatermarkPosition(const QuorvaneDEVMODE* pDevMode, BOOL bPortrait);
// One orientation per call, chosen by bPortrait; it answers FALSE for a NULL record or a refused
// code.
BOOL DEVMODE_SetWatermarkPosition(QuorvaneDEVMODE* pDevMode, DWORD code, BOOL bPortrait);
// List index 0 to 11 of the dialogs and INI files <-> position code.
DWORD WatermarkPositionFromIndex(int index);
// Maps a position code back to its list index 0 to 11, the inverse of WatermarkPositionFromIndex.
int WatermarkPositionToIndex(DWORD code);

LONG DEVMODE_GetAnnotationXOffset(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetAnnotationXOffset(QuorvaneDEVMODE* pDevMode, LONG value);
LONG DEVMODE_GetAnnotationYOffset(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetAnnotationYOffset(QuorvaneDEVMODE* pDevMode, LONG value);
COLORREF DEVMODE_GetAnnotationColor(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetAnnotationColor(QuorvaneDEVMODE* pDevMode, COLORREF color);
LONG DEVMODE_GetAnnotationRotation(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetAnnotationRotation(QuorvaneDEVMODE* pDevMode, LONG degrees);
// The output LOGFONTW comes first and the record second, the reverse of the other getters'
// argument order.
void DEVMODE_GetAnnotationFont(LOGFONTW* pFont, const QuorvaneDEVMODE* pDevMode);
// The 92-byte font is passed by value.
void DEVMODE_SetAnnotationFont(QuorvaneDEVMODE* pDevMode, LOGFONTW font);

// Composite annotation values, each one of a group of AnnotationFlags bits.
DWORD DEVMODE_GetAnnotationDateFormat(const QuorvaneDEVMODE* pDevMode);
// Each composite value names one bit of its group. The bit accessors above declare six date
// formats, two time formats, two backgrounds, five positions and three units.
BOOL DEVMODE_SetAnnotationDateFormat(QuorvaneDEVMODE* pDevMode, DWORD format);
DWORD DEVMODE_GetAnnotationTimeFormat(const QuorvaneDEVMODE* pDevMode);
BOOL DEVMODE_SetAnnotationTimeFormat(QuorvaneDEVMODE* pDevMode, DWORD format);
DWORD DEVMODE_GetAnnotationBackground(const QuorvaneDEVMODE* pDevMode);
BOOL DEVMODE_SetAnnotationBackground(QuorvaneDEVMODE* pDevMode, DWORD background);
DWORD DEVMODE_GetAnnotationPosition(const QuorvaneDEVMODE* pDevMode);
BOOL DEVMODE_SetAnnotationPosition(QuorvaneDEVMODE* pDevMode, DWORD position);
DWORD DEVMODE_GetAnnotationUnits(const QuorvaneDEVMODE* pDevMode);
BOOL DEVMODE_SetAnnotationUnits(QuorvaneDEVMODE* pDevMode, DWORD units);

void DEVMODE_SetPhysicalOffsetX(QuorvaneDEVMODE* pDevMode, LONG pixels);
// Declared in every build; the matching getters exist only in the graphics variant below.
void DEVMODE_SetPhysicalOffsetY(QuorvaneDEVMODE* pDevMode, LONG pixels);
#if defined(SETTINGS_VARIANT_DRVGFX)
// The graphics module's own: it places the page on the device by these offsets, and keeps the
// Y resolution apart from X only for the formats that can carry two resolutions.
LONG DEVMODE_GetPhysicalOffsetX(const QuorvaneDEVMODE* pDevMode);  // 0 for NULL
LONG DEVMODE_GetPhysicalOffsetY(const QuorvaneDEVMODE* pDevMode);  // 0 for NULL
BOOL IsSeparateYResolutionFormat(DWORD format);  // 0 for the formats 36 to 41
#endif
WORD DEVMODE_GetPdfFlags(const QuorvaneDEVMODE* pDevMode);
// A WORD, the size of PDFFlags.
void DEVMODE_SetPdfFlags(QuorvaneDEVMODE* pDevMode, WORD flags);
// Read and written by the record's version: 16 positions (codes 0 to 16) from 1470, else 9
// positions (codes 0 to 8).
DWORD DEVMODE_GetStartApplicationParameterOrder(const QuorvaneDEVMODE* pDevMode, DWORD position);
// Position 3 is StartApplicationParameterOrder[3] at 6654 + 6 = 6660, and position 10 is
// StartApplicationParameterOrderHigh[2] at 6851 + 2 = 6853. In a record older than 1470, position
// 8 is the ninth WORD at 6670, lying over SelectedBatesFormat.
void DEVMODE_SetStartApplicationParameterOrder(QuorvaneDEVMODE* pDevMode, DWORD position,
                                               DWORD code);
BYTE DEVMODE_GetSelectedBatesFormat(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetSelectedBatesFormat(QuorvaneDEVMODE* pDevMode, BYTE index);

BYTE DEVMODE_GetBarcodeType(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetBarcodeType(QuorvaneDEVMODE* pDevMode, BYTE value);
BYTE DEVMODE_GetBarcodeAlign(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetBarcodeAlign(QuorvaneDEVMODE* pDevMode, BYTE value);
BYTE DEVMODE_GetBarcodeVerticalAlign(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetBarcodeVerticalAlign(QuorvaneDEVMODE* pDevMode, BYTE value);
LONG DEVMODE_GetBarcodeXOffset(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetBarcodeXOffset(QuorvaneDEVMODE* pDevMode, LONG value);
LONG DEVMODE_GetBarcodeYOffset(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetBarcodeYOffset(QuorvaneDEVMODE* pDevMode, LONG value);
BYTE DEVMODE_GetBarcodeOrientation(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetBarcodeOrientation(QuorvaneDEVMODE* pDevMode, BYTE value);
BYTE DEVMODE_GetBarcodeUnit(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetBarcodeUnit(QuorvaneDEVMODE* pDevMode, BYTE value);
BYTE DEVMODE_GetBarcodeValueSource(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetBarcodeValueSource(QuorvaneDEVMODE* pDevMode, BYTE value);
BYTE DEVMODE_GetBarcode1DSubtype(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetBarcode1DSubtype(QuorvaneDEVMODE* pDevMode, BYTE value);
BYTE DEVMODE_GetBarcode1DMinimalBarWidth(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetBarcode1DMinimalBarWidth(QuorvaneDEVMODE* pDevMode, BYTE value);
BYTE DEVMODE_GetBarcode1DMinimalSpaceWidth(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetBarcode1DMinimalSpaceWidth(QuorvaneDEVMODE* pDevMode, BYTE value);
BYTE DEVMODE_GetBarcode1DRatio(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetBarcode1DRatio(QuorvaneDEVMODE* pDevMode, BYTE value);
BYTE DEVMODE_GetBarcode1DQuietZone(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetBarcode1DQuietZone(QuorvaneDEVMODE* pDevMode, BYTE value);
WORD DEVMODE_GetBarcode1DHeight(const QuorvaneDEVMODE* pDevMode);
// A WORD, matching the member at 6861.
void DEVMODE_SetBarcode1DHeight(QuorvaneDEVMODE* pDevMode, WORD value);
BYTE DEVMODE_GetBarcodeQrEcLevel(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetBarcodeQrEcLevel(QuorvaneDEVMODE* pDevMode, BYTE value);
BYTE DEVMODE_GetBarcodeQrModuleSize(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetBarcodeQrModuleSize(QuorvaneDEVMODE* pDevMode, BYTE value);
BYTE DEVMODE_GetBarcodeQrQuietZone(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetBarcodeQrQuietZone(QuorvaneDEVMODE* pDevMode, BYTE value);
BYTE DEVMODE_GetBarcodeDmModuleSize(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetBarcodeDmModuleSize(QuorvaneDEVMODE* pDevMode, BYTE value);
BYTE DEVMODE_GetBarcodeDmQuietZone(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetBarcodeDmQuietZone(QuorvaneDEVMODE* pDevMode, BYTE value);
BYTE DEVMODE_GetBarcodeDmAppendIndex(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetBarcodeDmAppendIndex(QuorvaneDEVMODE* pDevMode, BYTE value);
BYTE DEVMODE_GetBarcodeDmAppendTotal(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetBarcodeDmAppendTotal(QuorvaneDEVMODE* pDevMode, BYTE value);
WORD DEVMODE_GetBarcodeDmAppendChainId(const QuorvaneDEVMODE* pDevMode);
// A WORD, matching the member at 6841.
void DEVMODE_SetBarcodeDmAppendChainId(QuorvaneDEVMODE* pDevMode, WORD value);
BYTE DEVMODE_GetBarcodeP417EcLevel(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetBarcodeP417EcLevel(QuorvaneDEVMODE* pDevMode, BYTE value);
BYTE DEVMODE_GetBarcodeP417Columns(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetBarcodeP417Columns(QuorvaneDEVMODE* pDevMode, BYTE value);
BYTE DEVMODE_GetBarcodeP417Rows(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetBarcodeP417Rows(QuorvaneDEVMODE* pDevMode, BYTE value);
BYTE DEVMODE_GetBarcodeP417ColumnWidth(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetBarcodeP417ColumnWidth(QuorvaneDEVMODE* pDevMode, BYTE value);
BYTE DEVMODE_GetBarcodeP417ColumnHeight(const QuorvaneDEVMODE* pDevMode);
void DEVMODE_SetBarcodeP417ColumnHeight(QuorvaneDEVMODE* pDevMode, BYTE value);
BYTE DEVMODE_GetBarcodeP417QuietZone(const QuorvaneDEVMODE* pDevMode);

BYTE DEVMODE_GetTextOutputFormattingStyle(const QuorvaneDEVMODE* pDevMode);
// The member is one byte while the setter takes a DWORD and answers FALSE for a value it refuses.
// For a record older than 1456 the advanced-text choice is not here but in QuorvMode.
BOOL DEVMODE_SetTextOutputFormattingStyle(QuorvaneDEVMODE* pDevMode, DWORD style);
BYTE DEVMODE_GetTextOutputEncoding(const QuorvaneDEVMODE* pDevMode);
BOOL DEVMODE_SetTextOutputEncoding(QuorvaneDEVMODE* pDevMode, DWORD encoding);
BYTE DEVMODE_GetNUpPagesPerSheet(const QuorvaneDEVMODE* pDevMode);
// The member is one byte, so the getter answers BYTE while the setter takes a DWORD and may refuse
// it.
BOOL DEVMODE_SetNUpPagesPerSheet(QuorvaneDEVMODE* pDevMode, DWORD pages);
DWORD DEVMODE_GetNUpPageOrder(const QuorvaneDEVMODE* pDevMode);
BOOL DEVMODE_SetNUpPageOrder(QuorvaneDEVMODE* pDevMode, DWORD order);

// ---------------------------------------------------------------------------------------------
// Output formats

// Extension of the record's format without the dot; "tmp" for a code outside the table.
LPCWSTR GetDefaultExtension(const QuorvaneDEVMODE* pDevMode);
// These predicates judge a format code alone, without a record.
BOOL IsMultipageFormat(DWORD format);
BOOL CanSavePagesSeparately(DWORD format);
BOOL IsAppendableFormat(DWORD format);
BOOL IsCoverPageFormat(DWORD format);
BOOL IsPdfCoverPageFormat(DWORD format);
BOOL IsTiffCoverPageFormat(DWORD format);
BOOL IsLeafscopeFormat(DWORD format);
BOOL IsPdfOptionFormat(DWORD format);
// Takes a cover-page file name along with the format.
BOOL IsCoverPageCompatibleWithFormat(DWORD format, LPCWSTR coverPageFile);
// Format first and record second, the reverse of the DEVMODE_ setters' order.
void ApplyFaxFormatDefaults(DWORD format, QuorvaneDEVMODE* pDevMode);

// ---------------------------------------------------------------------------------------------
// Paper sizes and the range check

// Paper-list units.
inline constexpr DWORD kPaperUnitHundredthsInch = 0;
// Codes for the unit argument of the two conversions below.
inline constexpr DWORD kPaperUnitTenthsMm = 1;
inline constexpr DWORD kPaperUnitPixels = 2;

// An inch is 100 hundredths or 254 tenths of a millimetre, so a width of 100 in
// kPaperUnitHundredthsInch and one of 300 in kPaperUnitPixels at xDpi 300 both stand for 254
// tenths.
SIZE PaperSizeToTenthsMm(LONG width, LONG height, DWORD unit, int xDpi, int yDpi);
// Takes the record as well as both resolutions.
SIZE PaperSizeToPixels(LONG width, LONG height, DWORD unit, int xDpi, int yDpi,
                       const QuorvaneDEVMODE* pDevMode);

// The range check every correction runs; printerKind is the DriverType word of the printer.
void VerifyDevModeRange(HANDLE hPrinter, QuorvaneDEVMODE* pDevMode, BOOL bReloadPapers,
                        DWORD printerKind);
// The range check with this build's printer kind.
void VerifyDevModeForPrinterKind(HANDLE hPrinter, QuorvaneDEVMODE* pDevMode, BOOL bReloadPapers);
