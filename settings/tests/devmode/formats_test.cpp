// Output format rules, paper conversions and the range check.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <win/layer.h>

#include "devmode/range_check.h"
#include "devmode_test_util.h"

namespace {

using namespace devmode_test;
using devmode::CheckDevModeRanges;
using devmode::PaperListEntry;

// Expands inclusive [first, last] pairs into one set. For example, {{2, 4}, {30, 30}} gives {2, 3,
// 4, 30}, and a pair with first greater than last adds nothing.
std::set<DWORD> Codes(std::initializer_list<std::pair<DWORD, DWORD>> ranges) {
  std::set<DWORD> s;
  for (auto [first, last] : ranges) {
    for (DWORD c = first; c <= last; ++c) s.insert(c);
  }
  return s;
}

// Each rule must answer TRUE for exactly its listed codes among 0 to 59, and FALSE for the largest
// DWORD value.
TEST(DevModeFormats, RulesHoldForExactlyTheirCodes) {
  struct Case {
    const char* name;
    BOOL (*rule)(DWORD);
    std::set<DWORD> codes;
  } const cases[] = {
      {"multipage", IsMultipageFormat, Codes({{2, 10}, {20, 23}, {30, 30}, {35, 42}, {44, 44}, {46, 46}, {48, 48}})},
      {"appendable", IsAppendableFormat, Codes({{2, 10}, {20, 23}, {30, 30}, {35, 36}, {38, 38}, {40, 42}, {44, 44}, {46, 46}})},
      {"cover page", IsCoverPageFormat, Codes({{3, 10}, {21, 23}, {30, 30}, {36, 36}, {40, 42}, {44, 44}, {46, 46}})},
      {"pdf cover page", IsPdfCoverPageFormat, Codes({{36, 36}, {40, 41}})},
      {"tiff cover page", IsTiffCoverPageFormat, Codes({{3, 10}, {21, 23}, {30, 30}})},
      {"viewer", IsLeafscopeFormat, Codes({{3, 10}, {36, 36}, {38, 38}, {40, 47}})},
      {"pdf option", IsPdfOptionFormat, Codes({{35, 36}, {40, 41}})},
  };
  for (const Case& c : cases) {
    for (DWORD code = 0; code < 60; ++code) {
      EXPECT_EQ(c.rule(code), c.codes.count(code) ? TRUE : FALSE) << c.name << " " << code;
    }
    EXPECT_EQ(c.rule(0xFFFFFFFF), FALSE) << c.name;
  }
  // Only codes 39, 42, 44 and 46 refuse separate pages. Every other code, including ones that no
  // rule lists, such as 0, answers TRUE.
  for (DWORD code = 0; code < 60; ++code) {
    const bool alwaysMultipage = code == 39 || code == 42 || code == 44 || code == 46;
    EXPECT_EQ(CanSavePagesSeparately(code), alwaysMultipage ? FALSE : TRUE) << code;
  }
}

// GetDefaultExtension reads the format code at offset 224. Ranges are checked only at their ends,
// for example 3 and 10 both give "tif". Unlisted codes such as 49 and 1000 fall back to "tmp".
// Building a u16string from the result needs a zero-terminated string.
TEST(DevModeFormats, DefaultExtensionOfTheRecordsFormat) {
  const std::pair<DWORD, std::u16string> cases[] = {
      {0, u"bmp"},  {1, u"pcx"},  {2, u"dcx"},  {3, u"tif"},  {10, u"tif"}, {11, u"cg4"},
      {12, u"raw"}, {15, u"raw"}, {16, u"jpg"}, {17, u"jpg"}, {18, u"emf"}, {19, u"ica"},
      {20, u"pdf"}, {21, u"tif"}, {23, u"tif"}, {24, u"png"}, {25, u"gif"}, {26, u"htm"},
      {29, u"htm"}, {30, u"tif"}, {31, u"gif"}, {32, u"png"}, {33, u"jpg"}, {34, u"bmp"},
      {35, u"pdf"}, {36, u"pdf"}, {37, u"htm"}, {38, u"pdf"}, {39, u"xml"}, {40, u"pdf"},
      {41, u"pdf"}, {42, u"tif"}, {47, u"tif"}, {48, u"mca"}, {49, u"tmp"}, {1000, u"tmp"},
  };
  for (const auto& [code, ext] : cases) {
    auto dm = NewRecord();
    PutRaw(dm.get(), 224, 4, code);
    EXPECT_EQ(std::u16string(GetDefaultExtension(dm.get())), ext) << code;
  }
  EXPECT_EQ(std::u16string(GetDefaultExtension(nullptr)), u"tif");  // NULL reads as format 4
}

// A name whose first ".pdf" ends the name counts as a PDF cover page and suits format 40 but not
// format 3, while any other name suits 3 but not 40. So "a.pdf.pdf" fails for format 40, because
// its first ".pdf" is not at the end, and "x.pdfx" fails for format 36. NULL and the empty name
// are rejected for format 40.
TEST(DevModeFormats, CoverPageCompatibility) {
  struct Case {
    DWORD format;
    const char16_t* file;
    BOOL compatible;
  } const cases[] = {
      {40, u"cover.pdf", TRUE},         {3, u"cover.pdf", FALSE},
      {3, u"cover.tif", TRUE},          {40, u"cover.tif", FALSE},
      {3, u"cover.PDF", TRUE},          {40, u"cover.PDF", FALSE},  // ".pdf" is case exact
      {3, u"a.pdf.pdf", TRUE},          {40, u"a.pdf.pdf", FALSE},  // first ".pdf" decides
      {36, u"x.pdfx", FALSE},           {40, nullptr, FALSE},
      {40, u"", FALSE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsCoverPageCompatibleWithFormat(c.format, c.file), c.compatible)
        << c.format << " " << (c.file ? winlayer::ToUtf8(c.file) : "null");
  }
}

// For fax formats with fax output (0x10000) off, the mode word becomes exactly 0x40000 | 0x20
// (rotate paper and append image in the flags table), with 0x800000 dropped and 204 x 196 dpi.
// With fax output on, only 0x20 is added and the 600 dpi stays.
TEST(DevModeFormats, FaxFormatDefaults) {
  for (DWORD format : {21u, 22u, 23u, 30u}) {
    SCOPED_TRACE(format);
    auto dm = NewRecord();
    PutRaw(dm.get(), 220, 4, 0x800000);  // fax output off, fax mode 2
    ApplyFaxFormatDefaults(format, dm.get());
    EXPECT_EQ(Raw(dm.get(), 220, 4), 0x40000u | 0x20u);
    EXPECT_EQ(DEVMODE_GetXDPI(dm.get()), 204);
    EXPECT_EQ(DEVMODE_GetYDPI(dm.get()), 196);

    auto on = NewRecord();
    PutRaw(on.get(), 220, 4, 0x10000 | 0x800000);
    PutRaw(on.get(), 90, 2, 600);
    ApplyFaxFormatDefaults(format, on.get());
    EXPECT_EQ(Raw(on.get(), 220, 4), 0x10000u | 0x800000u | 0x20u);
    EXPECT_EQ(DEVMODE_GetXDPI(on.get()), 600);
  }
  // Format 20 is not a fax format, so the mode word stays 0. NULL must be ignored.
  auto dm = NewRecord();
  ApplyFaxFormatDefaults(20, dm.get());
  EXPECT_EQ(Raw(dm.get(), 220, 4), 0u);
  ApplyFaxFormatDefaults(21, nullptr);
}

// Hundredths of an inch are scaled by 254/100, so 850 gives 2159. Pixels are scaled by 254/dpi and
// rounded, so 2480 at 300 dpi gives 2099.7, which rounds to 2100. A pixel result is never below 1,
// and a zero Y dpi borrows X. A zero X dpi gives 0 x 0 in every unit.
TEST(DevModePaper, ToTenthsOfAMillimetre) {
  struct Case {
    LONG w, h;
    DWORD unit;
    int x, y;
    LONG tw, th;
  } const cases[] = {
      {850, 1100, 0, 300, 300, 2159, 2794},   // hundredths of an inch
      {2100, 2970, 1, 300, 300, 2100, 2970},  // already tenths of a millimetre
      {2100, 2970, 7, 300, 300, 2100, 2970},  // unknown unit: unchanged
      {2480, 3508, 2, 300, 300, 2100, 2970},  // pixels
      {1, 1, 2, 3000, 3000, 1, 1},            // pixels: at least 1
      {600, 300, 2, 600, 0, 254, 127},        // zero Y dpi takes X
      {850, 1100, 0, 0, 300, 0, 0},           // zero X dpi
      {2000000000, 1, 0, 300, 300, 2147483647, 3},  // damaged entry: pinned, not undefined
      {2000000000, 1, 2, 1, 1, 2147483647, 254},
  };
  for (const Case& c : cases) {
    const SIZE s = PaperSizeToTenthsMm(c.w, c.h, c.unit, c.x, c.y);
    EXPECT_EQ(s.cx, c.tw) << c.w << "x" << c.h << " unit " << c.unit;
    EXPECT_EQ(s.cy, c.th) << c.w << "x" << c.h << " unit " << c.unit;
  }
}

// The resolutions are X 300 and Y 200. In portrait, 850/100 x 300 = 2550 and 1100/100 x 200 =
// 2200. In landscape without bit 0x10000, X and Y swap: 850 x 200 / 100 = 1700 and 1100 x 300 /
// 100 = 3300. In tenths of a millimetre, 2540 / 254 x 300 = 3000. Pixels pass through unchanged.
TEST(DevModePaper, ToPixelsExchangesResolutionsForLandscapeWithoutFax) {
  struct Case {
    SHORT orientation;
    DWORD mode;
    LONG w, h;
    DWORD unit;
    LONG pw, ph;
  } const cases[] = {
      {1, 0, 850, 1100, 0, 2550, 2200},       // portrait: X for width, Y for height
      {2, 0, 850, 1100, 0, 1700, 3300},       // landscape: exchanged
      {2, 0x10000, 850, 1100, 0, 2550, 2200}, // landscape with fax output: not exchanged
      {1, 0, 2540, 254, 1, 3000, 200},        // tenths of a millimetre
      {1, 0, 123, 456, 2, 123, 456},          // pixels
  };
  for (const Case& c : cases) {
    auto dm = NewRecord();
    // Orientation at byte 76 and the mode word at 220 are the only record members these cases set.
    PutRaw(dm.get(), 76, 2, static_cast<WORD>(c.orientation));
    PutRaw(dm.get(), 220, 4, c.mode);
    const SIZE s = PaperSizeToPixels(c.w, c.h, c.unit, 300, 200, dm.get());
    EXPECT_EQ(s.cx, c.pw) << c.orientation << " " << c.unit;
    EXPECT_EQ(s.cy, c.ph) << c.orientation << " " << c.unit;
  }
}

// A record that passes the range check unchanged apart from what each case changes.
std::unique_ptr<QuorvaneDEVMODE> SaneRecord() {
  // Each value is one the range check accepts, so a case can push a single member out of range and
  // see only that member repaired.
  auto dm = NewRecord();
  PutRaw(dm.get(), 72, 4, 0x4EF0F);
  PutRaw(dm.get(), 76, 2, 1);      // portrait
  PutRaw(dm.get(), 78, 2, 1);      // letter
  // 2794 at offset 80 and 2159 at offset 82 are what later tests read as the scaled length and
  // width.
  PutRaw(dm.get(), 80, 2, 2794);
  PutRaw(dm.get(), 82, 2, 2159);
  PutRaw(dm.get(), 84, 2, 100);
  PutRaw(dm.get(), 90, 2, 300);
  PutRaw(dm.get(), 96, 2, 300);
  // These pixel values match the paper at 300 dpi: 2159 / 254 x 300 = 2550 and 2794 / 254 x 300 =
  // 3300. They are repeated at offsets 248 and 252.
  PutRaw(dm.get(), 172, 4, 2550);
  PutRaw(dm.get(), 176, 4, 3300);
  PutRaw(dm.get(), 224, 4, 40);    // PDF
  PutRaw(dm.get(), 236, 4, 100);
  PutRaw(dm.get(), 240, 4, 8);
  PutRaw(dm.get(), 244, 4, 100);
  PutRaw(dm.get(), 248, 4, 2550);
  PutRaw(dm.get(), 252, 4, 3300);
  PutRaw(dm.get(), 776, 4, 10);
  PutRaw(dm.get(), 6652, 2, 0x200);
  // Positions 0 to 14 get codes 1 to 15, a distinct order with no zero gaps, which the check
  // accepts.
  for (DWORD i = 0; i < 15; ++i) DEVMODE_SetStartApplicationParameterOrder(dm.get(), i, i + 1);
  return dm;
}

// The empty paper list leaves the paper untouched. All three entry points must accept NULL records
// without a crash.
TEST(DevModeRangeCheck, SaneRecordPassesUnchanged) {
  auto dm = SaneRecord();
  const QuorvaneDEVMODE before = *dm;
  CheckDevModeRanges(dm.get(), {}, kPrinterKindDrvui);
  EXPECT_EQ(std::memcmp(dm.get(), &before, sizeof before), 0);
  CheckDevModeRanges(nullptr, {}, kPrinterKindDrvui);
  VerifyDevModeRange(nullptr, nullptr, FALSE, kPrinterKindDrvui);
  VerifyDevModeForPrinterKind(nullptr, nullptr, TRUE);
}

// One member out of range, and what the check leaves in it.
struct RangeCase {
  const char* name;
  std::size_t offset;
  int width;
  DWORD raw;
  DWORD expected;
  DWORD kind;
};

// Each case sets one member outside its range and checks what remains. The bounds follow from the
// pairs: loss ratio over 100 becomes 75, fax header over 100 becomes 0, brightness outside 1 to
// 199 becomes 100, and dithering over 9 becomes 8. Launch flags at 0x10000000 or above become 10,
// and print quality read as signed -5 becomes 300. Formats 24 and 99 become 20 only for the two
// listed printer kinds, not for kind 0x80.
TEST(DevModeRangeCheck, MembersOutOfRangeAreRepaired) {
  const RangeCase cases[] = {
      {"format 24 on the PDF printer", 224, 4, 24, 20, kPrinterKindDrvui},
      {"format 38 kept", 224, 4, 38, 38, kPrinterKindDrvui},
      {"format 35 kept", 224, 4, 35, 35, kPrinterKindDrvgfx},
      {"format 99 on the PDF printer", 224, 4, 99, 20, kPrinterKindDrvgfx},
      {"format 24 kept without the PDF bit", 224, 4, 24, 24, 0x80},
      {"loss ratio 101", 236, 4, 101, 75, kPrinterKindDrvui},
      {"loss ratio 100 kept", 236, 4, 100, 100, kPrinterKindDrvui},
      {"fax header 101", 232, 4, 101, 0, kPrinterKindDrvui},
      {"fax header 100 kept", 232, 4, 100, 100, kPrinterKindDrvui},
      {"brightness 0", 244, 4, 0, 100, kPrinterKindDrvui},
      {"brightness 200", 244, 4, 200, 100, kPrinterKindDrvui},
      {"brightness 199 kept", 244, 4, 199, 199, kPrinterKindDrvui},
      {"dithering 10", 240, 4, 10, 8, kPrinterKindDrvui},
      {"dithering 9 kept", 240, 4, 9, 9, kPrinterKindDrvui},
      {"launch flags too large", 776, 4, 0x10000000, 10, kPrinterKindDrvui},
      {"launch flags 0x0FFFFFFF kept", 776, 4, 0x0FFFFFFF, 0x0FFFFFFF, kPrinterKindDrvui},
      {"generation method 10", 780, 4, 10, 0, kPrinterKindDrvui},
      {"pdf filter 0x100", 6652, 2, 0x100, 0x200, kPrinterKindDrvui},
      {"pdf filter 0x1000 kept", 6652, 2, 0x1000, 0x1000, kPrinterKindDrvui},
      {"orientation 3", 76, 2, 3, 1, kPrinterKindDrvui},
      {"orientation 2 kept", 76, 2, 2, 2, kPrinterKindDrvui},
      {"pels width 0", 172, 4, 0, 2550, kPrinterKindDrvui},
      {"pels height 65536", 176, 4, 65536, 3300, kPrinterKindDrvui},
      {"print quality -5", 90, 2, 0xFFFB, 300, kPrinterKindDrvui},
      {"y resolution 3001", 96, 2, 3001, 300, kPrinterKindDrvui},
      {"fields get the paper-size bit", 72, 4, 0, 0x2, kPrinterKindDrvui},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto dm = SaneRecord();
    PutRaw(dm.get(), c.offset, c.width, c.raw);
    CheckDevModeRanges(dm.get(), {}, c.kind);
    EXPECT_EQ(Raw(dm.get(), c.offset, c.width), c.expected);
  }
}

// Width 0 and length -5 are out of range and take the defaults 2159 x 2794. The pixels are then
// recomputed at X dpi 200 (offset 90) and Y dpi 300 (offset 96).
TEST(DevModeRangeCheck, EffectiveSizesOutOfRangeGetTheDefaultsAndTheirPixels) {
  auto dm = SaneRecord();
  PutRaw(dm.get(), 82, 2, 0);
  PutRaw(dm.get(), 80, 2, static_cast<WORD>(-5));
  PutRaw(dm.get(), 90, 2, 200);
  CheckDevModeRanges(dm.get(), {}, kPrinterKindDrvui);
  EXPECT_EQ(DEVMODE_GetScaledPaperWidth(dm.get()), 2159);
  EXPECT_EQ(DEVMODE_GetScaledPaperLength(dm.get()), 2794);
  EXPECT_EQ(DEVMODE_GetPageWidthInPixels(dm.get()), 1700u);   // 2159 / 254 x 200
  EXPECT_EQ(DEVMODE_GetPageHeightInPixels(dm.get()), 3300u);  // 2794 / 254 x 300
}

// The check keeps an order of distinct nonzero codes up to 16 with no code after a zero, and the
// values may skip, as 8 follows 6 here. Otherwise positions 0 to 14 are reset to 1 to 15.
TEST(DevModeRangeCheck, ParameterOrder) {
  struct Case {
    const char* name;
    std::vector<DWORD> order;  // positions from 0, the rest 0
    bool reset;
  } const cases[] = {
      {"gap-free and distinct", {1, 2, 3, 4, 5, 6, 8}, false},
      {"all empty", {}, false},
      {"zero then a code", {1, 0, 3}, true},
      {"code above 16", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 17}, true},
      {"duplicate", {1, 2, 2}, true},
      {"16 is a code", {16}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto dm = SaneRecord();
    // Positions 0 to 7 are two-byte slots from 6654, and positions 8 to 15 are single bytes from
    // 6851. All sixteen are cleared first because SaneRecord filled 0 to 14.
    for (DWORD i = 0; i < 16; ++i) PutRaw(dm.get(), i < 8 ? 6654 + 2 * i : 6851 + i - 8, i < 8 ? 2 : 1, 0);
    for (DWORD i = 0; i < c.order.size(); ++i) {
      PutRaw(dm.get(), i < 8 ? 6654 + 2 * i : 6851 + i - 8, i < 8 ? 2 : 1, c.order[i]);
    }
    PutRaw(dm.get(), 6858, 1, 200);  // position 15: never checked, never reset
    CheckDevModeRanges(dm.get(), {}, kPrinterKindDrvui);
    for (DWORD i = 0; i < 15; ++i) {
      const DWORD expected = c.reset ? i + 1 : (i < c.order.size() ? c.order[i] : 0);
      EXPECT_EQ(DEVMODE_GetStartApplicationParameterOrder(dm.get(), i), expected) << i;
    }
    EXPECT_EQ(Raw(dm.get(), 6858, 1), 200u);
  }
}

// Kind 0 disables the printer-kind format rewrite, so only the append bit 0x20 reacts to the
// format. It is cleared for non-multipage formats, kept but not forced for multipage ones, and set
// for 42, 44 and 46, which CanSavePagesSeparately refuses. Format 21 applies the fax defaults, and
// fax output with format 24 adds rotate paper 0x40000.
TEST(DevModeRangeCheck, AppendBitFollowsTheFormat) {
  struct Case {
    DWORD format;
    DWORD modeBefore;
    DWORD modeAfter;
  } const cases[] = {
      {24, 0x20, 0},                  // not multipage: cleared
      {40, 0x20, 0x20},               // multipage: kept
      {40, 0, 0},                     // multipage: not forced
      {42, 0, 0x20},                  // always multipage: set
      {44, 0, 0x20},
      {46, 0, 0x20},
      {21, 0x800000, 0x40000 | 0x20}, // fax format, fax output off: fax defaults
      {24, 0x10000, 0x10000 | 0x40000}, // fax output on: rotate
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    auto dm = SaneRecord();
    PutRaw(dm.get(), 224, 4, c.format);
    PutRaw(dm.get(), 220, 4, c.modeBefore);
    CheckDevModeRanges(dm.get(), {}, 0);  // no printer-kind format rule
    EXPECT_EQ(Raw(dm.get(), 220, 4), c.modeAfter);
  }
}

// Paper 9 is found and its entry, already in tenths of a millimetre, becomes the size. The pixels
// at 300 dpi are 2100 x 300 / 254 = 2480.3, rounded to 2480, and 2970 x 300 / 254 = 3507.9,
// rounded to 3508.
TEST(DevModeRangeCheck, PaperFoundInTheListSetsSizesAndPixels) {
  const std::vector<PaperListEntry> papers = {
      {1, 850, 1100, kPaperUnitHundredthsInch},
      {9, 2100, 2970, kPaperUnitTenthsMm},
  };
  auto dm = SaneRecord();
  PutRaw(dm.get(), 78, 2, 9);
  CheckDevModeRanges(dm.get(), papers, kPrinterKindDrvui);
  EXPECT_EQ(DEVMODE_GetPaperSize(dm.get()), 9);
  EXPECT_EQ(DEVMODE_GetScaledPaperWidth(dm.get()), 2100);
  EXPECT_EQ(DEVMODE_GetScaledPaperLength(dm.get()), 2970);
  EXPECT_EQ(DEVMODE_GetPageWidthInPixels(dm.get()), 2480u);
  EXPECT_EQ(DEVMODE_GetPageHeightInPixels(dm.get()), 3508u);
}

// The entry's width overflows on conversion and its length is negative, so both sizes fall back to
// the letter defaults.
TEST(DevModeRangeCheck, DamagedPaperEntryEndsWithTheDefaultSize) {
  const std::vector<PaperListEntry> papers = {{9, 2000000000, -2000000000, kPaperUnitHundredthsInch}};
  auto dm = SaneRecord();
  PutRaw(dm.get(), 78, 2, 9);
  CheckDevModeRanges(dm.get(), papers, kPrinterKindDrvui);
  EXPECT_EQ(DEVMODE_GetScaledPaperWidth(dm.get()), 2159);
  EXPECT_EQ(DEVMODE_GetScaledPaperLength(dm.get()), 2794);
}

// In landscape, 850/100 x Y dpi 200 gives 1700 and 1100/100 x X dpi 300 gives 3300. The stored
// sizes keep portrait order, converted from inches to 2159 x 2794.
TEST(DevModeRangeCheck, LandscapePaperInInchesUsesExchangedResolutions) {
  const std::vector<PaperListEntry> papers = {{1, 850, 1100, kPaperUnitHundredthsInch}};
  auto dm = SaneRecord();
  PutRaw(dm.get(), 76, 2, 2);
  PutRaw(dm.get(), 90, 2, 300);
  PutRaw(dm.get(), 96, 2, 200);
  CheckDevModeRanges(dm.get(), papers, kPrinterKindDrvui);
  EXPECT_EQ(DEVMODE_GetPageWidthInPixels(dm.get()), 1700u);   // width x Y dpi
  EXPECT_EQ(DEVMODE_GetPageHeightInPixels(dm.get()), 3300u);  // height x X dpi
  EXPECT_EQ(DEVMODE_GetScaledPaperWidth(dm.get()), 2159);
  EXPECT_EQ(DEVMODE_GetScaledPaperLength(dm.get()), 2794);
}

// Paper 9 is missing from the list, so the code becomes 256 and the record's own 2100 x 2970 is
// kept. The pixels are 2100 x 200 / 254 = 1653.5, rounded to 1654, and 2970 x 300 / 254 = 3507.9,
// rounded to 3508.
TEST(DevModeRangeCheck, PaperMissingFromTheListBecomesUserSized) {
  const std::vector<PaperListEntry> papers = {{1, 850, 1100, kPaperUnitHundredthsInch}};
  auto dm = SaneRecord();
  PutRaw(dm.get(), 78, 2, 9);
  PutRaw(dm.get(), 82, 2, 2100);
  PutRaw(dm.get(), 80, 2, 2970);
  PutRaw(dm.get(), 90, 2, 200);
  CheckDevModeRanges(dm.get(), papers, kPrinterKindDrvui);
  EXPECT_EQ(DEVMODE_GetPaperSize(dm.get()), 256);
  EXPECT_EQ(DEVMODE_GetPageWidthInPixels(dm.get()), 1654u);   // 2100 / 254 x 200
  EXPECT_EQ(DEVMODE_GetPageHeightInPixels(dm.get()), 3508u);  // 2970 / 254 x 300
  EXPECT_EQ(DEVMODE_GetScaledPaperWidth(dm.get()), 2100);
}

// One record goes through both calls. Code 256 matches only the first entry, so the later entry is
// ignored and the own width 2159 stays, while the head entry's 1000 x 2000 (unit 1) is taken.
TEST(DevModeRangeCheck, UserSizeIsFoundOnlyAtTheHeadOfTheList) {
  auto dm = SaneRecord();
  PutRaw(dm.get(), 78, 2, 256);
  const std::vector<PaperListEntry> later = {{1, 850, 1100, 0}, {256, 1000, 2000, 1}};
  CheckDevModeRanges(dm.get(), later, kPrinterKindDrvui);
  EXPECT_EQ(DEVMODE_GetScaledPaperWidth(dm.get()), 2159);  // not found: own size kept

  const std::vector<PaperListEntry> head = {{256, 1000, 2000, 1}, {1, 850, 1100, 0}};
  CheckDevModeRanges(dm.get(), head, kPrinterKindDrvui);
  EXPECT_EQ(DEVMODE_GetScaledPaperWidth(dm.get()), 1000);
  EXPECT_EQ(DEVMODE_GetScaledPaperLength(dm.get()), 2000);
}

// The first argument is NULL, so the paper code 9 and the pixel width 1234 come through unchanged.
TEST(DevModeRangeCheck, WithoutAPaperListPaperAndPixelsStay) {
  auto dm = SaneRecord();
  PutRaw(dm.get(), 78, 2, 9);
  PutRaw(dm.get(), 248, 4, 1234);
  VerifyDevModeForPrinterKind(nullptr, dm.get(), TRUE);
  EXPECT_EQ(DEVMODE_GetPaperSize(dm.get()), 9);
  EXPECT_EQ(DEVMODE_GetPageWidthInPixels(dm.get()), 1234u);
}

// Byte 66 is the public dmDriverVersion field, and its older value 1469 must be raised to 1763.
// The order 1 to 8 followed by zeros is a valid order, so it survives the check rather than being
// reset to 1 to 15.
TEST(DevModeRangeCheck, OlderRecordIsTakenOverBeforeItIsChecked) {
  auto dm = SaneRecord();
  PutRaw(dm.get(), 66, 2, 1469);
  for (DWORD i = 0; i < 9; ++i) PutRaw(dm.get(), 6654 + 2 * i, 2, i == 8 ? 0 : i + 1);
  std::memset(Bytes(dm.get()) + 6851, 0, 8);
  PutRaw(dm.get(), 6670, 2, 0);
  VerifyDevModeRange(nullptr, dm.get(), FALSE, kPrinterKindDrvui);
  EXPECT_EQ(Raw(dm.get(), 66, 2), 1763u);
  for (DWORD i = 0; i < 8; ++i) EXPECT_EQ(DEVMODE_GetStartApplicationParameterOrder(dm.get(), i), i + 1);
  EXPECT_EQ(DEVMODE_GetStartApplicationParameterOrder(dm.get(), 8), 0u);
}

}  // namespace
