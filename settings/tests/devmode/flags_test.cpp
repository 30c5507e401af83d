// Every bit accessor against the record's layout: word, bit, NULL answer, and that nothing else
// of the record changes.
#include <gtest/gtest.h>

#include <vector>

#include "devmode_test_util.h"

namespace {

using namespace devmode_test;

using IsFn = BOOL (*)(const QuorvaneDEVMODE*);
using SetFn = void (*)(QuorvaneDEVMODE*);

// One row per bit accessor: the byte offset and width of the little-endian word that holds the
// bit, the mask, what the tester must return for a NULL record, and whether a set bit is reported
// as the mask. A null set or clear pointer makes the setter test skip that half of the row.
struct FlagCase {
  const char* name;
  IsFn is;
  SetFn set;    // null when the bit has no setter
  SetFn clear;  // null when the bit has no clearer
  std::size_t offset;
  int width;
  DWORD bit;
  // The expected answer for NULL differs from row to row. It is 1 for most of the kMode rows and 0
  // for the top four kMode bits, for most barcode bits and for the directory bits.
  BOOL nullAnswer;
  // When this is true, a tester for bit 0x8 returns 8, not 1. Callers therefore have to compare
  // the result with zero, never with TRUE.
  bool answersBitValue;  // the test answers the bit itself instead of 1
};

// Byte offsets of the flag words, counted from the start of the record as Raw and PutRaw count
// them, with the public DEVMODEW part included.
constexpr std::size_t kMode = 220, kLaunch = 776, kWatermark = 6012, kAnnotation = 6624,
                      kBarcode = 6811, kDirectory = 6859;

// Builds a row whose accessors all follow the Is/Set/Clear naming, with answersBitValue false.
// Rows with a missing setter or clearer, a bit-valued answer or an unnamed offset are written out
// in full instead.
#define ROW(name, word, width, bit, nul) \
  {#name, DEVMODE_Is##name, DEVMODE_Set##name, DEVMODE_Clear##name, word, width, bit, nul, false}

// AppendImageEnabled and MultipageImageEnabled test the same bit 0x20 at kMode, so setting one
// makes the other read as set. The last three rows use raw offsets 6807 and 6799 (4-byte words)
// and 6864 (one byte), and none of them has a setter here.
const std::vector<FlagCase> kFlags = {
    ROW(InternetTiffFormatEnabled, kMode, 4, 0x4, 1),
    {"PageNumberingEnabled", DEVMODE_IsPageNumberingEnabled, DEVMODE_SetPageNumberingEnabled,
     DEVMODE_ClearPageNumberingEnabled, kMode, 4, 0x8, 1, true},
    ROW(ReverseBitOrderEnabled, kMode, 4, 0x10, 1),
    {"AppendImageEnabled", DEVMODE_IsAppendImageEnabled, DEVMODE_SetAppendImageEnabled,
     DEVMODE_ClearAppendImageEnabled, kMode, 4, 0x20, 1, true},
    {"MultipageImageEnabled", DEVMODE_IsMultipageImageEnabled, nullptr, nullptr, kMode, 4, 0x20,
     1, false},
    ROW(WriteTextEnabled, kMode, 4, 0x40, 1),
    ROW(EasternCharSupportEnabled, kMode, 4, 0x80, 1),
    ROW(MailMergeEnabled, kMode, 4, 0x100, 1),
    ROW(OutputFileDisabled, kMode, 4, 0x400, 1),
    ROW(GroupFileDisabled, kMode, 4, 0x800, 1),
    ROW(MessagingInterfaceEnabled, kMode, 4, 0x2000, 1),
    ROW(TiffDllEnabled, kMode, 4, 0x4000, 1),
    ROW(JpegDllEnabled, kMode, 4, 0x8000, 1),
    ROW(FaxOutputEnabled, kMode, 4, 0x10000, 1),
    ROW(RotatePaperEnabled, kMode, 4, 0x40000, 1),
    ROW(DeleteGroupFileEnabled, kMode, 4, 0x80000, 1),
    ROW(KeepExistingFilesEnabled, kMode, 4, 0x100000, 1),
    ROW(CustomExtensionEnabled, kMode, 4, 0x400000, 1),
    {"ForcePrinterDPIEnabled", DEVMODE_IsForcePrinterDPIEnabled, nullptr,
     DEVMODE_ClearForcePrinterDPIEnabled, kMode, 4, 0x1000000, 1, false},
    ROW(RedirectPrintingEnabled, kMode, 4, 0x2000000, 1),
    ROW(MemoryImageEnabled, kMode, 4, 0x4000000, 1),
    ROW(BatesNumberingEnabled, kMode, 4, 0x8000000, 1),
    ROW(PrintPagesInvertedEnabled, kMode, 4, 0x10000000, 0),
    ROW(FlipPagesHorizontallyEnabled, kMode, 4, 0x20000000, 0),
    ROW(FlipPagesVerticallyEnabled, kMode, 4, 0x40000000, 0),
    ROW(SaveAsOptionEnabled, kMode, 4, 0x80000000, 0),

    ROW(StartApplicationEnabled, kLaunch, 4, 0x1, 1),
    ROW(StartBeforePrint, kLaunch, 4, 0x2, 1),
    ROW(PassParametersEnabled, kLaunch, 4, 0x4, 1),
    ROW(StartNormal, kLaunch, 4, 0x8, 1),
    ROW(StartMinimized, kLaunch, 4, 0x10, 1),
    ROW(StartHidden, kLaunch, 4, 0x20, 1),
    ROW(StartApplicationMode2, kLaunch, 4, 0x80, 1),
    ROW(CustomParameterInRegistry, kLaunch, 4, 0x100, 1),

    ROW(ImageWatermarkEnabled, kWatermark, 4, 0x1, 1),
    ROW(WatermarkFirstPageOnlyEnabled, kWatermark, 4, 0x2, 1),
    ROW(UniqueWatermarkOnFirstPageEnabled, kWatermark, 4, 0x400, 0),
    ROW(ImageStampEnabled, kWatermark, 4, 0x80000, 1),

    ROW(AnnotationEnabled, kAnnotation, 4, 0x1, 1),
    ROW(AnnotationTextEnabled, kAnnotation, 4, 0x2, 1),
    ROW(AnnotationDateEnabled, kAnnotation, 4, 0x4, 1),
    ROW(AnnotationDateMMDDYYYY, kAnnotation, 4, 0x8, 1),
    ROW(AnnotationDateMDYY, kAnnotation, 4, 0x10, 1),
    ROW(AnnotationDateDDMMYYYY, kAnnotation, 4, 0x20, 1),
    ROW(AnnotationDateDDMonYYYY, kAnnotation, 4, 0x40, 1),
    ROW(AnnotationDateYYYYMMDD, kAnnotation, 4, 0x80, 1),
    ROW(AnnotationDateJulian, kAnnotation, 4, 0x100, 1),
    ROW(AnnotationTimeEnabled, kAnnotation, 4, 0x200, 1),
    ROW(AnnotationTime12Hour, kAnnotation, 4, 0x400, 1),
    ROW(AnnotationTime24Hour, kAnnotation, 4, 0x800, 1),
    ROW(AnnotationMinutesEnabled, kAnnotation, 4, 0x1000, 1),
    ROW(AnnotationSecondsEnabled, kAnnotation, 4, 0x2000, 1),
    ROW(AnnotationTimeZoneEnabled, kAnnotation, 4, 0x4000, 1),
    ROW(AnnotationBackgroundTransparent, kAnnotation, 4, 0x8000, 1),
    ROW(AnnotationBackgroundOpaque, kAnnotation, 4, 0x10000, 1),
    ROW(AnnotationPositionTopLeft, kAnnotation, 4, 0x20000, 1),
    ROW(AnnotationPositionTopRight, kAnnotation, 4, 0x40000, 1),
    ROW(AnnotationPositionCenter, kAnnotation, 4, 0x80000, 1),
    ROW(AnnotationPositionBottomLeft, kAnnotation, 4, 0x100000, 1),
    ROW(AnnotationPositionBottomRight, kAnnotation, 4, 0x200000, 1),
    ROW(AnnotationUnitsMillimeters, kAnnotation, 4, 0x400000, 1),
    ROW(AnnotationUnitsInches, kAnnotation, 4, 0x800000, 1),
    ROW(AnnotationUnitsPixels, kAnnotation, 4, 0x1000000, 1),
    {"AnnotationBit25", DEVMODE_IsAnnotationBit25, nullptr, nullptr, kAnnotation, 4, 0x2000000, 0,
     false},

    ROW(BarcodeEnabled, kBarcode, 4, 0x1, 0),
    ROW(BarcodeFirstPageOnlyEnabled, kBarcode, 4, 0x2, 0),
    ROW(BarcodeTransparencyEnabled, kBarcode, 4, 0x4, 0),
    ROW(Barcode1DWriteTextEnabled, kBarcode, 4, 0x8, 1),
    ROW(BarcodeDmAppendEnabled, kBarcode, 4, 0x10, 0),
    ROW(BarcodeP417TruncatedEnabled, kBarcode, 4, 0x20, 0),
    ROW(BarcodeInsertPageEnabled, kBarcode, 4, 0x40, 0),
    ROW(Barcode1DHeightEnabled, kBarcode, 4, 0x80, 1),

    ROW(ReadDirectoryFromIniFileEnabled, kDirectory, 2, 0x1, 0),
    ROW(MergeWindowEnabled, kDirectory, 2, 0x2, 0),
    {"OutputDirectoryFromClientEnabled", DEVMODE_IsOutputDirectoryFromClientEnabled, nullptr,
     nullptr, 6807, 4, 0x4, 0, true},
    {"NUpBorderEnabled", DEVMODE_IsNUpBorderEnabled, nullptr, nullptr, 6864, 1, 0x2, 0, false},
    {"ManagedPrinter", DEVMODE_IsManagedPrinter, nullptr, nullptr, 6799, 4, 0x20, 0, false},
};
#undef ROW

// Builds a mask of `width` bytes. Width 4 is handled on its own because shifting a 32-bit 1u by 32
// is undefined. For width 2 the result is (1 << 16) - 1 = 0xFFFF.
DWORD AllOnes(int width) { return width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1; }

// The setters and clearers only have to survive NULL. The test fails for them only if they crash
// or write through the null pointer.
TEST(DevModeFlags, NullRecordAnswersFixedValueAndSettersDoNothing) {
  for (const FlagCase& c : kFlags) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.is(nullptr), c.nullAnswer);
    if (c.set) c.set(nullptr);
    if (c.clear) c.clear(nullptr);
  }
}

// The word is first filled with every bit except this row's, and the tester must answer 0, so a
// tester that looks at a neighbouring bit or at the whole word fails. For the 2-byte kDirectory
// word and bit 0x1, the test writes 0xFFFE and then 0x0001.
TEST(DevModeFlags, TestReadsOnlyItsOwnBit) {
  for (const FlagCase& c : kFlags) {
    SCOPED_TRACE(c.name);
    auto dm = NewRecord();
    PutRaw(dm.get(), c.offset, c.width, AllOnes(c.width) & ~c.bit);
    EXPECT_EQ(c.is(dm.get()), 0);
    PutRaw(dm.get(), c.offset, c.width, c.bit);
    EXPECT_EQ(c.is(dm.get()), c.answersBitValue ? static_cast<BOOL>(c.bit) : 1);
  }
}

// Each half starts from a fresh record. Any byte that changes outside the row's word is caught,
// either by comparing the whole record with a copy or by scanning it byte by byte.
TEST(DevModeFlags, SetterAndClearerChangeOnlyTheirBit) {
  for (const FlagCase& c : kFlags) {
    SCOPED_TRACE(c.name);
    if (c.set) {
      auto dm = NewRecord();
      auto before = *dm;
      c.set(dm.get());
      // Expecting exactly the mask also requires this word to be zero in a fresh record.
      EXPECT_EQ(Raw(dm.get(), c.offset, c.width), c.bit);
      // Writing zero back undoes the setter's only allowed change. After that, the record must
      // match the copy taken before the call.
      PutRaw(dm.get(), c.offset, c.width, 0);
      EXPECT_EQ(std::memcmp(dm.get(), &before, sizeof before), 0);
    }
    if (c.clear) {
      auto dm = NewRecord();
      // The whole record, public header included, is filled with 0xFF. A bit cleared anywhere else
      // then shows up as a byte other than 0xFF.
      std::memset(dm.get(), 0xFF, sizeof(QuorvaneDEVMODE));
      c.clear(dm.get());
      EXPECT_EQ(Raw(dm.get(), c.offset, c.width), AllOnes(c.width) & ~c.bit);
      // Putting the cleared bit back makes every byte 0xFF again if the clearer touched nothing
      // else. ASSERT stops at the first stray byte and reports its index.
      PutRaw(dm.get(), c.offset, c.width, AllOnes(c.width));
      for (std::size_t i = 0; i < sizeof(QuorvaneDEVMODE); ++i) {
        ASSERT_EQ(Bytes(dm.get())[i], 0xFF) << "byte " << i;
      }
    }
  }
}

// Describes setters that take a BOOL and set the bit on any nonzero value and clear it on zero, in
// place of a separate Set and Clear pair.
struct TwoWayCase {
  const char* name;
  std::size_t offset;
  int width;
  DWORD bit;
  void (*set)(QuorvaneDEVMODE*, BOOL);
};

// DEVMODE_SetNUpBorderEnabled returns a BOOL, which the end of the test checks, so it needs this
// wrapper to fit the void setter type.
void SetNUpBorder(QuorvaneDEVMODE* dm, BOOL on) { DEVMODE_SetNUpBorderEnabled(dm, on); }

TEST(DevModeFlags, TwoWaySettersSetOnNonZeroAndClearOnZero) {
  const TwoWayCase cases[] = {
      {"OutputDirectoryFromClient", 6807, 4, 0x4, DEVMODE_SetOutputDirectoryFromClientEnabled},
      {"AnnotationBit25", kAnnotation, 4, 0x2000000, DEVMODE_SetAnnotationBit25},
      {"NUpBorder", 6864, 1, 0x2, SetNUpBorder},
  };
  for (const TwoWayCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto dm = NewRecord();
    PutRaw(dm.get(), c.offset, c.width, AllOnes(c.width) & ~c.bit);
    // Passing 7 instead of TRUE checks that any nonzero value turns the bit on. Because the word
    // held every other bit beforehand, all ones afterwards proves that only this bit changed.
    c.set(dm.get(), 7);
    EXPECT_EQ(Raw(dm.get(), c.offset, c.width), AllOnes(c.width));
    c.set(dm.get(), FALSE);
    EXPECT_EQ(Raw(dm.get(), c.offset, c.width), AllOnes(c.width) & ~c.bit);
    // NULL must be ignored, with no crash.
    c.set(nullptr, TRUE);
  }
  auto dm = NewRecord();
  // The N-up setter reports whether it had a record to write: TRUE here, FALSE for NULL.
  EXPECT_EQ(DEVMODE_SetNUpBorderEnabled(dm.get(), TRUE), TRUE);
  EXPECT_EQ(DEVMODE_SetNUpBorderEnabled(nullptr, TRUE), FALSE);
}

// The answer is TRUE when bit 0x40 of the kLaunch word is clear, FALSE when it is set, and TRUE
// for NULL. Writing ~0x40u shows that every other bit is ignored.
TEST(DevModeFlags, StartApplicationHandedOverIsTheInverseOfBit40) {
  EXPECT_EQ(DEVMODE_IsStartApplicationHandedOver(nullptr), TRUE);
  auto dm = NewRecord();
  PutRaw(dm.get(), kLaunch, 4, ~0x40u);
  EXPECT_EQ(DEVMODE_IsStartApplicationHandedOver(dm.get()), TRUE);
  PutRaw(dm.get(), kLaunch, 4, 0x40);
  EXPECT_EQ(DEVMODE_IsStartApplicationHandedOver(dm.get()), FALSE);
}

}  // namespace
