// Value accessors: where each member is read and written, the NULL answers, and the read and
// write rules as tables of cases.
#include <gtest/gtest.h>

#include <vector>

#include "devmode_test_util.h"

namespace {

using namespace devmode_test;

using Getter = long long (*)(const QuorvaneDEVMODE*);
using Setter = void (*)(QuorvaneDEVMODE*, long long);

// G and S turn accessors of different value types into one long long signature so a single table
// can hold them. S casts to the setter's own type T first, so S<BYTE, ...> receives the value
// already cut to a byte.
template <auto Fn>
long long G(const QuorvaneDEVMODE* dm) {
  return static_cast<long long>(Fn(dm));
}
template <class T, auto Fn>
void S(QuorvaneDEVMODE* dm, long long v) {
  Fn(dm, static_cast<T>(v));
}

// One numeric member: its byte offset, its width of 1, 2 or 4 bytes, and the getter's answer for a
// null record.
struct ScalarCase {
  const char* name;
  Getter get;  // null when the member has no getter
  Setter set;  // null when the member has no setter
  std::size_t offset;
  int width;
  long long nullAnswer;
};

// Members read and written as stored.
const std::vector<ScalarCase> kScalars = {
    {"PaperSize", G<DEVMODE_GetPaperSize>, S<SHORT, DEVMODE_SetPaperSize>, 78, 2, 1},
    {"Orientation", G<DEVMODE_GetOrientation>, S<SHORT, DEVMODE_SetOrientation>, 76, 2, 1},
    {"PaperWidth", G<DEVMODE_GetPaperWidth>, nullptr, 82, 2, 1},
    {"PaperLength", G<DEVMODE_GetPaperLength>, nullptr, 80, 2, 1},
    {"PageWidthInPixels", G<DEVMODE_GetPageWidthInPixels>, S<DWORD, DEVMODE_SetPageWidthInPixels>, 248, 4, 1728},
    {"PageHeightInPixels", G<DEVMODE_GetPageHeightInPixels>, S<DWORD, DEVMODE_SetPageHeightInPixels>, 252, 4, 2200},
    {"FaxHeader", G<DEVMODE_GetFaxHeader>, S<DWORD, DEVMODE_SetFaxHeader>, 232, 4, 0},
    {"Dithering", G<DEVMODE_GetDithering>, S<DWORD, DEVMODE_SetDithering>, 240, 4, 0},
    {"AnnotationXOffset", G<DEVMODE_GetAnnotationXOffset>, S<LONG, DEVMODE_SetAnnotationXOffset>, 6628, 4, 0},
    {"AnnotationYOffset", G<DEVMODE_GetAnnotationYOffset>, S<LONG, DEVMODE_SetAnnotationYOffset>, 6632, 4, 0},
    {"AnnotationColor", G<DEVMODE_GetAnnotationColor>, S<COLORREF, DEVMODE_SetAnnotationColor>, 6640, 4, 0},
    {"PhysicalOffsetX", nullptr, S<LONG, DEVMODE_SetPhysicalOffsetX>, 6644, 4, 0},
    {"PhysicalOffsetY", nullptr, S<LONG, DEVMODE_SetPhysicalOffsetY>, 6648, 4, 0},
    {"PdfFlags", G<DEVMODE_GetPdfFlags>, S<WORD, DEVMODE_SetPdfFlags>, 6652, 2, 0},
    {"SelectedBatesFormat", G<DEVMODE_GetSelectedBatesFormat>, S<BYTE, DEVMODE_SetSelectedBatesFormat>, 6670, 1, 0},
    {"BarcodeType", G<DEVMODE_GetBarcodeType>, S<BYTE, DEVMODE_SetBarcodeType>, 6815, 1, 0},
    {"Barcode1DSubtype", G<DEVMODE_GetBarcode1DSubtype>, S<BYTE, DEVMODE_SetBarcode1DSubtype>, 6816, 1, 2},
    {"BarcodeAlign", G<DEVMODE_GetBarcodeAlign>, S<BYTE, DEVMODE_SetBarcodeAlign>, 6817, 1, 0},
    {"BarcodeVerticalAlign", G<DEVMODE_GetBarcodeVerticalAlign>, S<BYTE, DEVMODE_SetBarcodeVerticalAlign>, 6818, 1, 0},
    {"BarcodeXOffset", G<DEVMODE_GetBarcodeXOffset>, S<LONG, DEVMODE_SetBarcodeXOffset>, 6819, 4, 0},
    {"BarcodeYOffset", G<DEVMODE_GetBarcodeYOffset>, S<LONG, DEVMODE_SetBarcodeYOffset>, 6823, 4, 0},
    {"BarcodeOrientation", G<DEVMODE_GetBarcodeOrientation>, S<BYTE, DEVMODE_SetBarcodeOrientation>, 6827, 1, 0},
    {"BarcodeUnit", G<DEVMODE_GetBarcodeUnit>, S<BYTE, DEVMODE_SetBarcodeUnit>, 6828, 1, 0},
    {"BarcodeValueSource", G<DEVMODE_GetBarcodeValueSource>, S<BYTE, DEVMODE_SetBarcodeValueSource>, 6829, 1, 0},
    {"Barcode1DMinimalBarWidth", G<DEVMODE_GetBarcode1DMinimalBarWidth>, S<BYTE, DEVMODE_SetBarcode1DMinimalBarWidth>, 6830, 1, 4},
    {"Barcode1DMinimalSpaceWidth", G<DEVMODE_GetBarcode1DMinimalSpaceWidth>, S<BYTE, DEVMODE_SetBarcode1DMinimalSpaceWidth>, 6831, 1, 4},
    {"Barcode1DRatio", G<DEVMODE_GetBarcode1DRatio>, S<BYTE, DEVMODE_SetBarcode1DRatio>, 6832, 1, 4},
    {"Barcode1DQuietZone", G<DEVMODE_GetBarcode1DQuietZone>, S<BYTE, DEVMODE_SetBarcode1DQuietZone>, 6833, 1, 4},
    {"BarcodeQrEcLevel", G<DEVMODE_GetBarcodeQrEcLevel>, S<BYTE, DEVMODE_SetBarcodeQrEcLevel>, 6834, 1, 2},
    {"BarcodeQrModuleSize", G<DEVMODE_GetBarcodeQrModuleSize>, S<BYTE, DEVMODE_SetBarcodeQrModuleSize>, 6835, 1, 8},
    {"BarcodeQrQuietZone", G<DEVMODE_GetBarcodeQrQuietZone>, S<BYTE, DEVMODE_SetBarcodeQrQuietZone>, 6836, 1, 8},
    {"BarcodeDmModuleSize", G<DEVMODE_GetBarcodeDmModuleSize>, S<BYTE, DEVMODE_SetBarcodeDmModuleSize>, 6837, 1, 10},
    {"BarcodeDmQuietZone", G<DEVMODE_GetBarcodeDmQuietZone>, S<BYTE, DEVMODE_SetBarcodeDmQuietZone>, 6838, 1, 1},
    {"BarcodeDmAppendIndex", G<DEVMODE_GetBarcodeDmAppendIndex>, S<BYTE, DEVMODE_SetBarcodeDmAppendIndex>, 6839, 1, 1},
    {"BarcodeDmAppendTotal", G<DEVMODE_GetBarcodeDmAppendTotal>, S<BYTE, DEVMODE_SetBarcodeDmAppendTotal>, 6840, 1, 2},
    {"BarcodeDmAppendChainId", G<DEVMODE_GetBarcodeDmAppendChainId>, S<WORD, DEVMODE_SetBarcodeDmAppendChainId>, 6841, 2, 0},
    {"BarcodeP417EcLevel", G<DEVMODE_GetBarcodeP417EcLevel>, S<BYTE, DEVMODE_SetBarcodeP417EcLevel>, 6843, 1, 9},
    {"BarcodeP417Columns", G<DEVMODE_GetBarcodeP417Columns>, S<BYTE, DEVMODE_SetBarcodeP417Columns>, 6844, 1, 0},
    {"BarcodeP417Rows", G<DEVMODE_GetBarcodeP417Rows>, S<BYTE, DEVMODE_SetBarcodeP417Rows>, 6845, 1, 0},
    {"BarcodeP417ColumnWidth", G<DEVMODE_GetBarcodeP417ColumnWidth>, S<BYTE, DEVMODE_SetBarcodeP417ColumnWidth>, 6846, 1, 4},
    {"BarcodeP417ColumnHeight", G<DEVMODE_GetBarcodeP417ColumnHeight>, S<BYTE, DEVMODE_SetBarcodeP417ColumnHeight>, 6847, 1, 48},
    {"BarcodeP417QuietZone", G<DEVMODE_GetBarcodeP417QuietZone>, nullptr, 6848, 1, 1},
    {"Barcode1DHeight", G<DEVMODE_GetBarcode1DHeight>, S<WORD, DEVMODE_SetBarcode1DHeight>, 6861, 2, 0},
    {"TextOutputFormattingStyle", G<DEVMODE_GetTextOutputFormattingStyle>, nullptr, 6849, 1, 2},
    {"TextOutputEncoding", G<DEVMODE_GetTextOutputEncoding>, nullptr, 6850, 1, 0},
    {"NUpPagesPerSheet", G<DEVMODE_GetNUpPagesPerSheet>, nullptr, 6863, 1, 0},
};

// Two different non-zero values per width, each fitting that width, so a setter's write cannot be
// mistaken for the getter's earlier value, and wider writes of them would change neighbouring
// bytes.
long long Pattern(int width, bool second) {
  switch (width) {
    case 1: return second ? 0x21 : 0x5A;
    case 2: return second ? 0x2132 : 0x5A6B;
    default: return second ? 0x21324354 : 0x5A6B7C8D;
  }
}

// Getters on a null record answer the table's fixed value. Setters have no result to check, so the
// call must simply return without a record.
TEST(DevModeValues, NullRecordAnswersFixedValues) {
  for (const ScalarCase& c : kScalars) {
    SCOPED_TRACE(c.name);
    if (c.get) {
      EXPECT_EQ(c.get(nullptr), c.nullAnswer);
    }
    if (c.set) c.set(nullptr, 1);
  }
}

TEST(DevModeValues, EachMemberIsReadAndWrittenAtItsOffsetOnly) {
  for (const ScalarCase& c : kScalars) {
    SCOPED_TRACE(c.name);
    auto dm = NewRecord();
    if (c.get) {
      // A raw value written straight at the offset must come back unchanged through the getter,
      // showing both the place and the width it reads.
      PutRaw(dm.get(), c.offset, c.width, static_cast<DWORD>(Pattern(c.width, false)));
      EXPECT_EQ(c.get(dm.get()), Pattern(c.width, false));
      // Clearing the member again makes the snapshot below hold zero there.
      PutRaw(dm.get(), c.offset, c.width, 0);
    }
    if (c.set) {
      // After the setter's value is checked and cleared, the record must equal this snapshot byte
      // for byte, proving the setter wrote only its own width at its own offset.
      const QuorvaneDEVMODE before = *dm;
      c.set(dm.get(), Pattern(c.width, true));
      EXPECT_EQ(Raw(dm.get(), c.offset, c.width), static_cast<DWORD>(Pattern(c.width, true)));
      PutRaw(dm.get(), c.offset, c.width, 0);
      EXPECT_EQ(std::memcmp(dm.get(), &before, sizeof before), 0);
    }
  }
}

// Read rules: the raw member value and what the getter answers.
struct ReadCase {
  const char* name;
  Getter get;
  std::size_t offset;
  int width;
  // The raw value as stored, and what the getter must answer for it.
  DWORD raw;
  long long expected;
};

// Getters clamp or replace stored values. ColorModeFormat above 3 reads 3. LossRatio 0 reads 1 and
// above 100 reads 100. Brightness 200 reads 199. FileGenerationMethod 10 reads 0. Watermark
// brightness above 100 reads 40.
TEST(DevModeValues, ReadRules) {
  // XDPI lives at 90, dmPrintQuality. The negative DMRES codes -1 to -4 read 100, 200, 300 and
  // 600; -5 and -6 read 204. Below 50, above 3000 or -7 reads 300. YDPI at 96 maps -5 to 98 and -6
  // to 196. NUpPageOrder reads only bit 0x1.
  const ReadCase cases[] = {
      {"FileFormat 49", G<DEVMODE_GetFileFormat>, 224, 4, 49, 49},
      {"ColorModeFormat 2", G<DEVMODE_GetColorModeFormat>, 228, 4, 2, 2},
      {"ColorModeFormat above 3", G<DEVMODE_GetColorModeFormat>, 228, 4, 7, 3},
      {"LossRatio 0", G<DEVMODE_GetLossRatio>, 236, 4, 0, 1},
      {"LossRatio 55", G<DEVMODE_GetLossRatio>, 236, 4, 55, 55},
      {"LossRatio 101", G<DEVMODE_GetLossRatio>, 236, 4, 101, 100},
      {"Brightness 0", G<DEVMODE_GetBrightness>, 244, 4, 0, 0},
      {"Brightness 199", G<DEVMODE_GetBrightness>, 244, 4, 199, 199},
      {"Brightness 200", G<DEVMODE_GetBrightness>, 244, 4, 200, 199},
      {"FileGenerationMethod 9", G<DEVMODE_GetFileGenerationMethod>, 780, 4, 9, 9},
      {"FileGenerationMethod 10", G<DEVMODE_GetFileGenerationMethod>, 780, 4, 10, 0},
      {"WatermarkBrightnessPortrait 100", G<DEVMODE_GetWatermarkBrightnessPortrait>, 6018, 2, 100, 100},
      {"WatermarkBrightnessPortrait 101", G<DEVMODE_GetWatermarkBrightnessPortrait>, 6018, 2, 101, 40},
      {"WatermarkBrightnessLandscape 0", G<DEVMODE_GetWatermarkBrightnessLandscape>, 6016, 2, 0, 0},
      {"WatermarkBrightnessLandscape 101", G<DEVMODE_GetWatermarkBrightnessLandscape>, 6016, 2, 101, 40},
      {"AnnotationRotation -180", G<DEVMODE_GetAnnotationRotation>, 6636, 4, static_cast<DWORD>(-180), -180},
      {"XDPI -1", G<DEVMODE_GetXDPI>, 90, 2, 0xFFFF, 100},
      {"XDPI -2", G<DEVMODE_GetXDPI>, 90, 2, 0xFFFE, 200},
      {"XDPI -3", G<DEVMODE_GetXDPI>, 90, 2, 0xFFFD, 300},
      {"XDPI -4", G<DEVMODE_GetXDPI>, 90, 2, 0xFFFC, 600},
      {"XDPI -5", G<DEVMODE_GetXDPI>, 90, 2, 0xFFFB, 204},
      {"XDPI -6", G<DEVMODE_GetXDPI>, 90, 2, 0xFFFA, 204},
      {"XDPI -7", G<DEVMODE_GetXDPI>, 90, 2, 0xFFF9, 300},
      {"XDPI 0", G<DEVMODE_GetXDPI>, 90, 2, 0, 300},
      {"XDPI 49", G<DEVMODE_GetXDPI>, 90, 2, 49, 300},
      {"XDPI 50", G<DEVMODE_GetXDPI>, 90, 2, 50, 50},
      {"XDPI 3000", G<DEVMODE_GetXDPI>, 90, 2, 3000, 3000},
      {"XDPI 3001", G<DEVMODE_GetXDPI>, 90, 2, 3001, 300},
      {"YDPI -5", G<DEVMODE_GetYDPI>, 96, 2, 0xFFFB, 98},
      {"YDPI -6", G<DEVMODE_GetYDPI>, 96, 2, 0xFFFA, 196},
      {"YDPI -4", G<DEVMODE_GetYDPI>, 96, 2, 0xFFFC, 600},
      {"YDPI 0", G<DEVMODE_GetYDPI>, 96, 2, 0, 300},
      {"YDPI 1200", G<DEVMODE_GetYDPI>, 96, 2, 1200, 1200},
      {"NUpPageOrder bit", G<DEVMODE_GetNUpPageOrder>, 6864, 1, 0xFF, 1},
      {"NUpPageOrder other bits", G<DEVMODE_GetNUpPageOrder>, 6864, 1, 0xFE, 0},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh record per case keeps one raw value from leaking into the next.
    auto dm = NewRecord();
    PutRaw(dm.get(), c.offset, c.width, c.raw);
    EXPECT_EQ(c.get(dm.get()), c.expected);
  }
}

// Write rules: a setter's input and the raw member afterwards (kKept: left as it was).
struct WriteCase {
  const char* name;
  Setter set;
  std::size_t offset;
  int width;
  // The value handed to the setter, and the raw member afterwards.
  long long input;
  DWORD expected;
};
// Written before each call: any case expecting 7 shows a refused write that left the member alone.
constexpr DWORD kKept = 7;

// FileFormat above 49 is stored as 19 and ColorModeFormat 9 as 3. LossRatio is clamped only above
// 100, so 0 is stored as 0 even though reading answers 1. Brightness and Dithering are stored
// unchecked. Watermark brightness above 100 is refused. Rotation 181 becomes -179 and 360 becomes
// 0, -360 stays, and anything beyond ±360 is refused.
TEST(DevModeValues, WriteRules) {
  // The resolution setters store the mapped value, not the code: XDPI -5 is stored as 204 and -1
  // as 100, 0 or 3001 as 300, while 72 is kept. YDPI -5 is stored as 98 and -6 as 196.
  const WriteCase cases[] = {
      {"FileFormat 49", S<DWORD, DEVMODE_SetFileFormat>, 224, 4, 49, 49},
      {"FileFormat 50", S<DWORD, DEVMODE_SetFileFormat>, 224, 4, 50, 19},
      {"FileFormat huge", S<DWORD, DEVMODE_SetFileFormat>, 224, 4, 0xFFFFFFFF, 19},
      {"ColorModeFormat 9", S<DWORD, DEVMODE_SetColorModeFormat>, 228, 4, 9, 3},
      {"LossRatio 101", S<DWORD, DEVMODE_SetLossRatio>, 236, 4, 101, 100},
      {"LossRatio 0", S<DWORD, DEVMODE_SetLossRatio>, 236, 4, 0, 0},
      {"Brightness unchecked", S<DWORD, DEVMODE_SetBrightness>, 244, 4, 500, 500},
      {"Dithering unchecked", S<DWORD, DEVMODE_SetDithering>, 240, 4, 77, 77},
      {"FileGenerationMethod 9", S<DWORD, DEVMODE_SetFileGenerationMethod>, 780, 4, 9, 9},
      {"FileGenerationMethod 10", S<DWORD, DEVMODE_SetFileGenerationMethod>, 780, 4, 10, 0},
      {"WatermarkBrightnessPortrait 100", S<WORD, DEVMODE_SetWatermarkBrightnessPortrait>, 6018, 2, 100, 100},
      {"WatermarkBrightnessPortrait 101", S<WORD, DEVMODE_SetWatermarkBrightnessPortrait>, 6018, 2, 101, kKept},
      {"WatermarkBrightnessLandscape 0", S<WORD, DEVMODE_SetWatermarkBrightnessLandscape>, 6016, 2, 0, 0},
      {"WatermarkBrightnessLandscape 101", S<WORD, DEVMODE_SetWatermarkBrightnessLandscape>, 6016, 2, 101, kKept},
      {"AnnotationRotation 180", S<LONG, DEVMODE_SetAnnotationRotation>, 6636, 4, 180, 180},
      {"AnnotationRotation 181", S<LONG, DEVMODE_SetAnnotationRotation>, 6636, 4, 181, static_cast<DWORD>(-179)},
      {"AnnotationRotation 360", S<LONG, DEVMODE_SetAnnotationRotation>, 6636, 4, 360, 0},
      {"AnnotationRotation -360", S<LONG, DEVMODE_SetAnnotationRotation>, 6636, 4, -360, static_cast<DWORD>(-360)},
      {"AnnotationRotation 361", S<LONG, DEVMODE_SetAnnotationRotation>, 6636, 4, 361, kKept},
      {"AnnotationRotation -361", S<LONG, DEVMODE_SetAnnotationRotation>, 6636, 4, -361, kKept},
      {"XDPI -5", S<int, DEVMODE_SetXDPI>, 90, 2, -5, 204},
      {"XDPI -1", S<int, DEVMODE_SetXDPI>, 90, 2, -1, 100},
      {"XDPI 0", S<int, DEVMODE_SetXDPI>, 90, 2, 0, 300},
      {"XDPI 3001", S<int, DEVMODE_SetXDPI>, 90, 2, 3001, 300},
      {"XDPI 72", S<int, DEVMODE_SetXDPI>, 90, 2, 72, 72},
      {"YDPI -5", S<int, DEVMODE_SetYDPI>, 96, 2, -5, 98},
      {"YDPI -6", S<int, DEVMODE_SetYDPI>, 96, 2, -6, 196},
      {"YDPI 0", S<int, DEVMODE_SetYDPI>, 96, 2, 0, 300},
      {"YDPI 3001", S<int, DEVMODE_SetYDPI>, 96, 2, 3001, 300},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto dm = NewRecord();
    PutRaw(dm.get(), c.offset, c.width, kKept);
    c.set(dm.get(), c.input);
    EXPECT_EQ(Raw(dm.get(), c.offset, c.width), c.expected);
  }
}

// Setting the color mode also writes dmBitsPerPel at 168: 1 for mode 0, 24 for every other mode.
// GetBitsPerPixel answers 1, 8, 8 and 24 for modes 0 to 3. Mode 8 is stored as 3, so it reads 24.
TEST(DevModeValues, ColorModeDecidesBitsPerPel) {
  struct Case {
    DWORD mode;
    DWORD bitsPerPelStored;
    DWORD bitsPerPixel;
  } const cases[] = {{0, 1, 1}, {1, 24, 8}, {2, 24, 8}, {3, 24, 24}, {8, 24, 24}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    auto dm = NewRecord();
    DEVMODE_SetColorModeFormat(dm.get(), c.mode);
    EXPECT_EQ(Raw(dm.get(), 168, 4), c.bitsPerPelStored);
    EXPECT_EQ(DEVMODE_GetBitsPerPixel(dm.get()), c.bitsPerPixel);
  }
  auto dm = NewRecord();
  PutRaw(dm.get(), 228, 4, 9);  // out of range as stored: one bit per pixel
  EXPECT_EQ(DEVMODE_GetBitsPerPixel(dm.get()), 1u);
  // A null record answers one bit per pixel.
  EXPECT_EQ(DEVMODE_GetBitsPerPixel(nullptr), 1u);
}

// Uses two bits of the mode flags at 220: 0x100000 for value 0, 0x20000 for value 1, neither for
// 2, and values above 2 such as 5 act as 2. Starting from 0x120001 shows that the unrelated bit
// 0x1 survives.
TEST(DevModeValues, ExistingFilesModeKeepsOneValueInTwoBits) {
  struct Case {
    DWORD set;
    DWORD bits;
    DWORD read;
  } const cases[] = {{0, 0x100000, 0}, {1, 0x20000, 1}, {2, 0, 2}, {5, 0, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    auto dm = NewRecord();
    PutRaw(dm.get(), 220, 4, 0x120001);
    DEVMODE_SetExistingFilesMode(dm.get(), c.set);
    EXPECT_EQ(Raw(dm.get(), 220, 4), 0x1u | c.bits);
    EXPECT_EQ(DEVMODE_GetExistingFilesMode(dm.get()), c.read);
  }
  auto dm = NewRecord();
  PutRaw(dm.get(), 220, 4, 0x120000);  // both bits: keep and merge wins
  EXPECT_EQ(DEVMODE_GetExistingFilesMode(dm.get()), 0u);
  // A null record answers 2.
  EXPECT_EQ(DEVMODE_GetExistingFilesMode(nullptr), 2u);
}

// Uses four bits at 220, 0x2, 0x800000, 0x1000 and 0x1, for values 1 to 4, and none for 0. An
// unknown 9 is treated as 1. The preset holds all four plus 0x40, which must survive every write.
TEST(DevModeValues, FaxOutputModeKeepsOneValueInFourBits) {
  struct Case {
    DWORD set;
    DWORD bits;
    DWORD read;
  } const cases[] = {{0, 0, 0},        {1, 0x2, 1}, {2, 0x800000, 2},
                     {3, 0x1000, 3},   {4, 0x1, 4}, {9, 0x2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    auto dm = NewRecord();
    PutRaw(dm.get(), 220, 4, 0x801003 | 0x40);
    EXPECT_EQ(DEVMODE_SetFaxOutputMode(dm.get(), c.set), TRUE);
    EXPECT_EQ(Raw(dm.get(), 220, 4), 0x40u | c.bits);
    EXPECT_EQ(DEVMODE_GetFaxOutputMode(dm.get()), c.read);
  }
  auto dm = NewRecord();
  PutRaw(dm.get(), 220, 4, 0x801003);  // several bits: the first in reading order
  EXPECT_EQ(DEVMODE_GetFaxOutputMode(dm.get()), 1u);
  // A null record reads 0 and refuses writes.
  EXPECT_EQ(DEVMODE_GetFaxOutputMode(nullptr), 0u);
  EXPECT_EQ(DEVMODE_SetFaxOutputMode(nullptr, 1), FALSE);
}

// bits[v] is the flag set for value v; noneSet is the getter's answer when no bit of the group is
// set.
struct CompositeCase {
  const char* name;
  DWORD (*get)(const QuorvaneDEVMODE*);
  BOOL (*set)(QuorvaneDEVMODE*, DWORD);
  std::vector<DWORD> bits;  // in value order
  DWORD noneSet;
  DWORD nullAnswer;
};

// The annotation flags live at 6624. A setter clears its whole group and sets bits[value], and
// starting from all ones proves every other bit survives. An out-of-range value clears the group
// yet returns TRUE, and the getter then answers noneSet, so position 5 reads 2.
TEST(DevModeValues, AnnotationCompositesSetOneBitOfTheirGroup) {
  const CompositeCase cases[] = {
      {"date", DEVMODE_GetAnnotationDateFormat, DEVMODE_SetAnnotationDateFormat,
       {0x8, 0x10, 0x80, 0x20, 0x40, 0x100}, 0, 0},
      {"time", DEVMODE_GetAnnotationTimeFormat, DEVMODE_SetAnnotationTimeFormat, {0x400, 0x800}, 0, 0},
      {"background", DEVMODE_GetAnnotationBackground, DEVMODE_SetAnnotationBackground,
       {0x8000, 0x10000}, 0, 1},
      {"position", DEVMODE_GetAnnotationPosition, DEVMODE_SetAnnotationPosition,
       {0x20000, 0x40000, 0x80000, 0x100000, 0x200000}, 2, 0},
      {"units", DEVMODE_GetAnnotationUnits, DEVMODE_SetAnnotationUnits,
       {0x400000, 0x800000, 0x1000000}, 2, 0},
  };
  for (const CompositeCase& c : cases) {
    SCOPED_TRACE(c.name);
    DWORD group = 0;
    // The union of the group's bits, the mask the setter clears.
    for (DWORD b : c.bits) group |= b;
    EXPECT_EQ(c.get(nullptr), c.nullAnswer);
    EXPECT_EQ(c.set(nullptr, 0), FALSE);
    for (DWORD value = 0; value < c.bits.size(); ++value) {
      auto dm = NewRecord();
      PutRaw(dm.get(), 6624, 4, 0xFFFFFFFF);
      EXPECT_EQ(c.set(dm.get(), value), TRUE);
      // For time value 1 this is every bit except 0x400.
      EXPECT_EQ(Raw(dm.get(), 6624, 4), (0xFFFFFFFF & ~group) | c.bits[value]);
      EXPECT_EQ(c.get(dm.get()), value);
    }
    auto dm = NewRecord();
    PutRaw(dm.get(), 6624, 4, 0xFFFFFFFF);
    // The first value past the list, 2 for time, which has no bit of its own.
    EXPECT_EQ(c.set(dm.get(), static_cast<DWORD>(c.bits.size())), TRUE);  // out of range
    EXPECT_EQ(Raw(dm.get(), 6624, 4), 0xFFFFFFFF & ~group);
    EXPECT_EQ(c.get(dm.get()), c.noneSet);
  }
}

// Getters test bits in a fixed order that is not value order, so a mixture answers the first bit
// tested.
TEST(DevModeValues, AnnotationGettersTestBitsInTheirOrder) {
  auto dm = NewRecord();
  PutRaw(dm.get(), 6624, 4, 0x80 | 0x20);  // date formats 2 and 3: 0x80 is tested first
  EXPECT_EQ(DEVMODE_GetAnnotationDateFormat(dm.get()), 2u);
  PutRaw(dm.get(), 6624, 4, 0x8000);  // background: only the opaque bit is tested
  EXPECT_EQ(DEVMODE_GetAnnotationBackground(dm.get()), 0u);
  // Units test 0x800000, value 1, before 0x1000000, value 2.
  PutRaw(dm.get(), 6624, 4, 0x1000000 | 0x800000);
  EXPECT_EQ(DEVMODE_GetAnnotationUnits(dm.get()), 1u);
}

// The watermark flags at 6012 give each position code one portrait and one landscape bit. Codes
// 256 and 512 only come combined with 16 or 64: 272 = 256 + 16 sets portrait 0x100000 | 0x800 and
// landscape 0x200000 | 0x1000. Setting one orientation replaces only that orientation's bits.
TEST(DevModeValues, WatermarkPositionsPerOrientation) {
  struct Case {
    DWORD code;
    DWORD portrait;
    DWORD landscape;
  } const cases[] = {
      {1, 0x4, 0x40},           {2, 0x8, 0x80},           {4, 0x10, 0x100},
      {8, 0x20, 0x200},         {16, 0x800, 0x1000},      {32, 0x2000, 0x4000},
      {64, 0x8000, 0x10000},    {128, 0x20000, 0x40000},  {272, 0x100800, 0x201000},
      {320, 0x108000, 0x210000}, {528, 0x400800, 0x801000}, {576, 0x408000, 0x810000},
  };
  // Bits outside both position groups that every write must keep.
  constexpr DWORD kOther = 0x1 | 0x2 | 0x400 | 0x80000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    auto dm = NewRecord();
    // Presetting landscape to code 4 shows that the portrait write leaves it standing.
    PutRaw(dm.get(), 6012, 4, kOther | 0x100);  // landscape position 4
    EXPECT_EQ(DEVMODE_SetWatermarkPosition(dm.get(), c.code, TRUE), TRUE);
    EXPECT_EQ(Raw(dm.get(), 6012, 4), kOther | 0x100 | c.portrait);
    EXPECT_EQ(DEVMODE_GetWatermarkPosition(dm.get(), TRUE), c.code);
    EXPECT_EQ(DEVMODE_GetWatermarkPosition(dm.get(), FALSE), 4u);
    EXPECT_EQ(DEVMODE_SetWatermarkPosition(dm.get(), c.code, FALSE), TRUE);
    EXPECT_EQ(Raw(dm.get(), 6012, 4), kOther | c.portrait | c.landscape);
    EXPECT_EQ(DEVMODE_GetWatermarkPosition(dm.get(), FALSE), c.code);
  }
}

// 0x110 is code 4 in both orientations. The unknown code 5 is refused without a change, a pattern
// matching no code reads as 4, and a null record reads 0 and refuses writes.
TEST(DevModeValues, WatermarkPositionRefusalsAndFallbacks) {
  auto dm = NewRecord();
  PutRaw(dm.get(), 6012, 4, 0x110);
  EXPECT_EQ(DEVMODE_GetWatermarkPosition(dm.get(), TRUE), 4u);
  EXPECT_EQ(DEVMODE_GetWatermarkPosition(dm.get(), FALSE), 4u);
  EXPECT_EQ(DEVMODE_SetWatermarkPosition(dm.get(), 5, TRUE), FALSE);
  EXPECT_EQ(Raw(dm.get(), 6012, 4), 0x110u);
  PutRaw(dm.get(), 6012, 4, 0x52A83C);  // every portrait bit: no such position
  EXPECT_EQ(DEVMODE_GetWatermarkPosition(dm.get(), TRUE), 4u);
  EXPECT_EQ(DEVMODE_GetWatermarkPosition(nullptr, TRUE), 0u);
  EXPECT_EQ(DEVMODE_SetWatermarkPosition(nullptr, 4, TRUE), FALSE);
}

TEST(DevModeValues, WatermarkPositionListIndexes) {
  // List order puts the single codes first, then 320, 576, 272 and 528.
  const DWORD codes[] = {1, 2, 4, 8, 16, 32, 64, 128, 320, 576, 272, 528};
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(WatermarkPositionFromIndex(i), codes[i]);
    EXPECT_EQ(WatermarkPositionToIndex(codes[i]), i);
  }
  // Indexes outside 0 to 11 answer code 4, and the unknown code 5 maps to index 2, the index of 4,
  // so both directions fall back to the same entry.
  EXPECT_EQ(WatermarkPositionFromIndex(-1), 4u);
  EXPECT_EQ(WatermarkPositionFromIndex(12), 4u);
  EXPECT_EQ(WatermarkPositionToIndex(5), 2);
}

// Width sits at 82, length at 80 and dmScale at 84. A value above 32766 switches the scale to 1000
// and stores both sides divided by 10: width 40000 becomes 4000 and length 2794 becomes 279. Scale
// 1000 stays while the other side is still large, so width 2100 is stored as 210. Setting a plain
// length 2970 while the width is 2000 at scale 1000 returns to scale 100 and width 20000.
TEST(DevModeValues, PaperSidesKeepScaleAndEffectiveSize) {
  struct Case {
    const char* name;
    SHORT width, length, scale;  // before
    bool setWidth;
    LONG value;
    SHORT widthAfter, lengthAfter, scaleAfter;
  } const cases[] = {
      {"width plain", 2159, 2794, 100, true, 2100, 2100, 2794, 100},
      {"width large", 2159, 2794, 100, true, 40000, 4000, 279, 1000},
      {"width 32766 stays plain", 2159, 2794, 100, true, 32766, 32766, 2794, 100},
      {"width 32767 goes large", 2159, 2794, 100, true, 32767, 3276, 279, 1000},
      {"large length keeps scale 1000", 4000, 4000, 1000, true, 2100, 210, 4000, 1000},
      {"back to plain rescales width", 2000, 279, 1000, false, 2970, 20000, 2970, 100},
      {"length large", 2159, 2794, 100, false, 50000, 215, 5000, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto dm = NewRecord();
    PutRaw(dm.get(), 82, 2, static_cast<WORD>(c.width));
    PutRaw(dm.get(), 80, 2, static_cast<WORD>(c.length));
    PutRaw(dm.get(), 84, 2, static_cast<WORD>(c.scale));
    if (c.setWidth) {
      DEVMODE_SetPaperWidth(dm.get(), c.value);
    } else {
      DEVMODE_SetPaperLength(dm.get(), c.value);
    }
    EXPECT_EQ(DEVMODE_GetPaperWidth(dm.get()), c.widthAfter);
    EXPECT_EQ(DEVMODE_GetPaperLength(dm.get()), c.lengthAfter);
    EXPECT_EQ(Raw(dm.get(), 84, 2), static_cast<DWORD>(c.scaleAfter));
  }
  auto dm = NewRecord();
  PutRaw(dm.get(), 84, 2, 100);
  DEVMODE_SetPaperWidth(dm.get(), 40000);
  // The scaled getter answers the size before division: 4000 stored at scale 1000 gives 40000.
  EXPECT_EQ(DEVMODE_GetScaledPaperWidth(dm.get()), 40000);
  // Null records answer 1 for both scaled sides, and the setter just returns.
  EXPECT_EQ(DEVMODE_GetScaledPaperWidth(nullptr), 1);
  EXPECT_EQ(DEVMODE_GetScaledPaperLength(nullptr), 1);
  DEVMODE_SetPaperWidth(nullptr, 1);
}

// Version 1470 keeps positions 0 to 7 as two bytes from 6654 and positions 8 to 15 as single bytes
// from 6851, with codes up to 16. Version 1469 has positions 0 to 8 only, the ninth as two bytes
// at 6670, and accepts codes up to 8.
TEST(DevModeValues, ParameterOrderFollowsTheRecordVersion) {
  auto current = NewRecord(1470);
  for (DWORD i = 0; i < 16; ++i) DEVMODE_SetStartApplicationParameterOrder(current.get(), i, i + 1);
  for (DWORD i = 0; i < 8; ++i) EXPECT_EQ(Raw(current.get(), 6654 + 2 * i, 2), i + 1);
  for (DWORD i = 0; i < 8; ++i) EXPECT_EQ(Raw(current.get(), 6851 + i, 1), i + 9);
  // The Bates byte between the two runs is not touched.
  EXPECT_EQ(Raw(current.get(), 6670, 1), 0u);  // Bates format untouched
  EXPECT_EQ(DEVMODE_GetStartApplicationParameterOrder(current.get(), 8), 9u);
  EXPECT_EQ(DEVMODE_GetStartApplicationParameterOrder(current.get(), 15), 16u);
  // Position 16 does not exist and reads 0.
  EXPECT_EQ(DEVMODE_GetStartApplicationParameterOrder(current.get(), 16), 0u);
  DEVMODE_SetStartApplicationParameterOrder(current.get(), 0, 17);   // code too large
  DEVMODE_SetStartApplicationParameterOrder(current.get(), 16, 1);   // no such position
  // Neither refused write changed position 0.
  EXPECT_EQ(DEVMODE_GetStartApplicationParameterOrder(current.get(), 0), 1u);

  auto old = NewRecord(1469);
  PutRaw(old.get(), 6670, 2, 7);
  // A 3 in the current slot shows that old records never read it.
  PutRaw(old.get(), 6851, 1, 3);
  EXPECT_EQ(DEVMODE_GetStartApplicationParameterOrder(old.get(), 8), 7u);
  // Position 9 does not exist for old records and reads 0 despite that 3.
  EXPECT_EQ(DEVMODE_GetStartApplicationParameterOrder(old.get(), 9), 0u);
  DEVMODE_SetStartApplicationParameterOrder(old.get(), 8, 9);  // code too large for old records
  EXPECT_EQ(Raw(old.get(), 6670, 2), 7u);
  DEVMODE_SetStartApplicationParameterOrder(old.get(), 9, 1);  // no such position
  DEVMODE_SetStartApplicationParameterOrder(old.get(), 8, 8);
  EXPECT_EQ(Raw(old.get(), 6670, 2), 8u);
  // The old-layout write went to 6670 only.
  EXPECT_EQ(Raw(old.get(), 6851, 1), 3u);

  EXPECT_EQ(DEVMODE_GetStartApplicationParameterOrder(nullptr, 0), 0u);
  DEVMODE_SetStartApplicationParameterOrder(nullptr, 0, 1);
}

// A refused value returns FALSE and leaves the 0xEE preset. Values such as 256 and 0x103 are
// refused rather than cut to a byte, although cut to 3 they would pass.
TEST(DevModeValues, RefusingSettersLeaveTheMemberUnchanged) {
  struct Case {
    const char* name;
    BOOL (*set)(QuorvaneDEVMODE*, DWORD);
    std::size_t offset;
    std::vector<DWORD> accepted;
    std::vector<DWORD> refused;
  } const cases[] = {
      {"FormattingStyle", DEVMODE_SetTextOutputFormattingStyle, 6849, {0, 1, 2, 3}, {4, 255, 256}},
      {"Encoding", DEVMODE_SetTextOutputEncoding, 6850, {0, 3}, {4, 0x103}},
      {"NUpPagesPerSheet", DEVMODE_SetNUpPagesPerSheet, 6863, {0, 1, 2, 4, 6, 8, 9, 16},
       {3, 5, 7, 10, 11, 12, 13, 14, 15, 17, 0x102}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.set(nullptr, 0), FALSE);
    for (DWORD v : c.accepted) {
      auto dm = NewRecord();
      PutRaw(dm.get(), c.offset, 1, 0xEE);
      EXPECT_EQ(c.set(dm.get(), v), TRUE) << v;
      EXPECT_EQ(Raw(dm.get(), c.offset, 1), v);
    }
    for (DWORD v : c.refused) {
      auto dm = NewRecord();
      PutRaw(dm.get(), c.offset, 1, 0xEE);
      EXPECT_EQ(c.set(dm.get(), v), FALSE) << v;
      EXPECT_EQ(Raw(dm.get(), c.offset, 1), 0xEEu);
    }
  }
}

// Bit 0x1 at 6864 is the page order and bit 0x2 must survive; 2 is refused.
TEST(DevModeValues, NUpPageOrderKeepsTheBorderBit) {
  auto dm = NewRecord();
  PutRaw(dm.get(), 6864, 1, 0x2);
  EXPECT_EQ(DEVMODE_SetNUpPageOrder(dm.get(), 1), TRUE);
  EXPECT_EQ(Raw(dm.get(), 6864, 1), 0x3u);
  EXPECT_EQ(DEVMODE_SetNUpPageOrder(dm.get(), 2), FALSE);
  EXPECT_EQ(Raw(dm.get(), 6864, 1), 0x3u);
  EXPECT_EQ(DEVMODE_SetNUpPageOrder(dm.get(), 0), TRUE);
  EXPECT_EQ(Raw(dm.get(), 6864, 1), 0x2u);
  EXPECT_EQ(DEVMODE_SetNUpPageOrder(nullptr, 0), FALSE);
  EXPECT_EQ(DEVMODE_GetNUpPageOrder(nullptr), 0u);
}

// The LOGFONTW is stored whole at 6532 and read back whole. Reading from a null record zeroes the
// output, and a null output or null record is ignored.
TEST(DevModeValues, AnnotationFontIsCopiedWhole) {
  LOGFONTW font{};
  font.lfHeight = -24;
  font.lfWeight = 700;
  font.lfItalic = 1;
  std::memcpy(font.lfFaceName, u"Liberation Sans", sizeof(u"Liberation Sans"));
  auto dm = NewRecord();
  DEVMODE_SetAnnotationFont(dm.get(), font);
  EXPECT_EQ(std::memcmp(Bytes(dm.get()) + 6532, &font, sizeof font), 0);
  LOGFONTW out;
  // 0xCC fill makes any byte the getter skipped show in the compare.
  std::memset(&out, 0xCC, sizeof out);
  DEVMODE_GetAnnotationFont(&out, dm.get());
  EXPECT_EQ(std::memcmp(&out, &font, sizeof font), 0);
  DEVMODE_GetAnnotationFont(&out, nullptr);
  // The null-record read must leave an all-zero LOGFONTW.
  const LOGFONTW zero{};
  EXPECT_EQ(std::memcmp(&out, &zero, sizeof zero), 0);
  DEVMODE_GetAnnotationFont(nullptr, dm.get());
  DEVMODE_SetAnnotationFont(nullptr, font);
}

}  // namespace
