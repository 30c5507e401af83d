// The Save As dialog's rules without a window: which boxes a format allows, how cover page,
// separate pages and encryption exclude one another, the chosen file's extension and checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <drvui/saveas.h>
#include <drvui/services.h>

namespace {

// Each UTF-16 unit is cast to a single char, so only ASCII text comes through unchanged; it is
// used only to label failing cases.
std::string Narrow(std::u16string_view text) { return std::string(text.begin(), text.end()); }

// Each row gives the record that ApplyFormatRules receives (format code, changed, leafscope, the
// record's encryption and depth) and the prior tick of separate pages, then checks every box the
// rules touch. In the first two rows only leafscope differs, and with it set, separate pages is
// disabled.
TEST(SaveAsFormatRules, ByFormat) {
  const struct {
    DWORD format;
    bool changed;
    bool leafscope;
    bool encryption;  // the record's
    DWORD depth;      // the record's
    // With changed set, a separate pages box that was ticked comes out unticked (first row). With
    // changed clear, the tick is kept as it was (Image PDF row).
    bool separatePagesWasChecked;
    // expected
    bool sepEnabled, sepChecked, appendEnabled, watermarksEnabled, encEnabled, encChecked;
    // An empty list disables the depth list, and the record's depth is then kept as selectedDepth
    // (the EMF row keeps 2).
    std::vector<DWORD> depths;
    DWORD selected;
    bool options;
  } cases[] = {
      // Layered PDF: everything on offer, the record's encryption and depth kept.
      {36, true, false, true, 1, true, true, false, true, true, true, true, {0, 2, 1, 3}, 1, true},
      // The TIFF viewer opens whole files only, so pages cannot be split for it.
      {36, true, true, false, 3, false, false, false, true, true, true, false, {0, 2, 1, 3}, 3, true},
      // Image PDF: no encryption box; the dialog's start leaves separate pages as it was.
      {20, false, false, true, 2, true, true, true, true, true, false, false, {0, 2, 1, 3}, 2, true},
      // PDF/A carries no encryption either.
      {38, true, false, true, 3, false, true, false, true, true, false, false, {0, 2, 1, 3}, 3, true},
      // EMF: no watermark, no encryption, no depth, no options.
      {18, true, false, true, 2, false, false, true, false, false, false, false, {}, 2, false},
      // XML is multipage but never split; it cannot be appended to.
      {39, true, false, false, 3, true, false, false, false, true, false, false, {}, 3, true},
      // A fax TIFF is one bit per pixel: the depth follows, and the TIFF options apply.
      {7, true, false, false, 3, false, true, false, true, true, false, false, {0}, 0, true},
      // JPEG has no one-bit form: 24 bits is taken before the first allowed depth.
      {16, true, false, false, 0, false, false, true, false, true, false, false, {2, 1, 3}, 3, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    SaveAsControls controls;
    // Append and both watermarks start ticked, so each expectation shows whether the rules cleared
    // a tick or kept it.
    controls.separatePages.checked = c.separatePagesWasChecked;
    controls.append.checked = true;
    controls.textWatermark.checked = true;
    controls.imageWatermark.checked = true;
    ApplyFormatRules(controls, {c.format, c.changed, c.leafscope, c.encryption, c.depth});
    EXPECT_EQ(controls.separatePages.enabled, c.sepEnabled);
    EXPECT_EQ(controls.separatePages.checked, c.sepChecked);
    EXPECT_EQ(controls.append.enabled, c.appendEnabled);
    // Append started ticked, so checked must equal enabled: the tick is cleared exactly where
    // append is disabled.
    EXPECT_EQ(controls.append.checked, c.appendEnabled);  // kept only where allowed
    // The two options buttons start unticked and stay so. All four controls are enabled or
    // disabled together, following the watermark column.
    for (const SaveAsControl* box : {&controls.textWatermark, &controls.imageWatermark, &controls.textStampOptions,
                                     &controls.watermarkOptions}) {
      EXPECT_EQ(box->enabled, c.watermarksEnabled);
      EXPECT_EQ(box->checked, c.watermarksEnabled && (box == &controls.textWatermark || box == &controls.imageWatermark));
    }
    EXPECT_EQ(controls.encryption.enabled, c.encEnabled);
    EXPECT_EQ(controls.encryption.checked, c.encChecked);
    EXPECT_EQ(controls.depths, c.depths);
    EXPECT_EQ(controls.depthListEnabled, !c.depths.empty());
    EXPECT_EQ(controls.selectedDepth, c.selected);
    EXPECT_EQ(controls.options.enabled, c.options);
  }
}

// A mask of four bits gives four items in the order 0, 2, 1, 3, not in depth order. Their string
// ids rise in list order from 243 to 246, and a zero mask gives no items.
TEST(SaveAsFormatRules, DepthItemsFollowTheListOrderAndStrings) {
  const std::vector<DepthItem> items = ColourDepthItems(0xF);
  ASSERT_EQ(items.size(), 4u);
  const DepthItem expected[] = {{0, 243}, {2, 244}, {1, 245}, {3, 246}};
  for (std::size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].depth, expected[i].depth);
    EXPECT_EQ(items[i].stringId, expected[i].stringId);
  }
  EXPECT_TRUE(ColourDepthItems(0).empty());
  // The TIFF options sheet is about one-bit compression only.
  EXPECT_TRUE(FormatHasOptions(7, 0));
  EXPECT_FALSE(FormatHasOptions(3, 3));
}

// Every format code at every colour mode sets at most one flag, the one of its own options.
TEST(SaveAsFormatRules, ClassifyFormatOptionsOverEveryFormat) {
  // The enumerators after kNone are in the same order as the flags array below, so flag i belongs
  // to kind i + 1.
  enum Kind { kNone, kPdf36, kHtml37, kXml39, kTiff, kJpeg, kImagePdf, kPdfA, kPdf40 };
  auto kindOf = [](DWORD format) {
    switch (format) {
      case 36: return kPdf36;
      case 37: return kHtml37;
      case 39: return kXml39;
      case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 21: case 22: case 23: case 30:
      case 42: case 43: case 44: case 45: case 46: case 47: return kTiff;
      case 16: case 17: case 28: case 33: return kJpeg;
      case 20: case 35: return kImagePdf;
      case 38: return kPdfA;
      case 40: case 41: return kPdf40;
      default: return kNone;
    }
  };
  // Format codes 0 to 48 at the four modes 0 to 3 give 196 combinations, each checked on its own.
  for (DWORD format = 0; format <= 48; ++format) {
    for (DWORD mode = 0; mode <= 3; ++mode) {
      SCOPED_TRACE("format " + std::to_string(format) + " mode " + std::to_string(mode));
      FormatOptionFlags f{};
      // Filling every flag with 7, which is neither TRUE nor FALSE, makes any flag that
      // ClassifyFormatOptions leaves unwritten fail the check below. This relies on
      // FormatOptionFlags holding nothing but BOOL members.
      std::fill_n(reinterpret_cast<BOOL*>(&f), sizeof f / sizeof(BOOL), 7);  // every flag is written
      // The TIFF family counts only at mode 0; at modes 1 to 3 those codes expect no flag and a
      // FALSE result.
      const Kind kind = kindOf(format) == kTiff && mode != 0 ? kNone : kindOf(format);
      EXPECT_EQ(ClassifyFormatOptions(format, mode, &f), kind != kNone ? TRUE : FALSE);
      const BOOL flags[] = {f.pdf36, f.html37, f.xml39, f.tiff, f.jpeg, f.imagePdf, f.pdfA, f.pdf40};
      for (int i = 0; i < 8; ++i) EXPECT_EQ(flags[i], kind == i + 1 ? TRUE : FALSE) << "flag " << i;
    }
  }
  // A null flags pointer is accepted: the result alone is reported. Code 49 is outside every kind,
  // and code 37 is true even at mode 3.
  EXPECT_FALSE(ClassifyFormatOptions(49, 0, nullptr));
  EXPECT_TRUE(ClassifyFormatOptions(37, 3, nullptr));
}

// The enabled and checked pairs of the three boxes that exclude one another, as E and C suffixes.
struct Boxes {
  bool sepE, sepC, encE, encC, covE, covC;
};
// Only these three controls are overwritten; every other control keeps its default state.
void Put(SaveAsControls& c, const Boxes& b) {
  c.separatePages = {b.sepE, b.sepC};
  c.encryption = {b.encE, b.encC};
  c.coverPage = {b.covE, b.covC};
}

// A ticked cover page disables and clears separate pages and encryption. A ticked separate pages
// or encryption box disables the cover page. With offered false, the cover page is disabled and
// its tick cleared, even when it was ticked.
TEST(SaveAsCoverPageRules, ExcludeOneAnother) {
  const struct {
    const char* what;
    DWORD format;
    bool offered;
    Boxes before, after;
  } cases[] = {
      {"cover page ticked", 36, true, {true, true, true, true, true, true}, {false, false, false, false, true, true}},
      {"separate pages ticked", 36, true, {true, true, false, false, true, false},
       {true, true, true, false, false, false}},
      {"separate pages, no PDF options", 38, true, {true, true, true, true, true, false},
       {true, true, false, false, false, false}},
      {"encryption ticked", 36, true, {false, false, true, true, true, false}, {true, false, true, true, false, false}},
      {"nothing ticked, forms found", 36, true, {false, false, false, false, false, false},
       {true, false, true, false, true, false}},
      {"nothing ticked, no forms", 36, false, {true, false, true, false, true, false},
       {true, false, true, false, false, false}},
      {"nothing ticked, single-page format", 16, false, {true, false, true, false, false, false},
       {false, true, false, false, false, false}},
      {"cover page ticked, no forms", 40, false, {true, true, true, true, true, true},
       {false, false, false, false, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SaveAsControls controls;
    Put(controls, c.before);
    // The third argument is false in every row. Format 38 leaves encryption off even beside
    // separate pages, and format 16 forces separate pages ticked but disabled.
    ApplyCoverPageRules(controls, c.format, false, c.offered);
    EXPECT_EQ(controls.separatePages.enabled, c.after.sepE);
    EXPECT_EQ(controls.separatePages.checked, c.after.sepC);
    EXPECT_EQ(controls.encryption.enabled, c.after.encE);
    EXPECT_EQ(controls.encryption.checked, c.after.encC);
    EXPECT_EQ(controls.coverPage.enabled, c.after.covE);
    EXPECT_EQ(controls.coverPage.checked, c.after.covC);
  }
}

// The extension is added unless the name already ends in it, compared without regard to case. Any
// other extension stays and gets the new one after it, for example "Report.doc" becomes
// "Report.doc.pdf". A trailing dot is not doubled, and a dot in a folder name is not an extension.
// With upper set, an existing ".pdf" is also rewritten as ".PDF".
TEST(SaveAsChosenFile, ExtensionOfTheSelectedFormat) {
  const struct {
    const char16_t* typed;
    BOOL upper;
    const char16_t* saved;
  } cases[] = {
      {u"C:\\Out\\Report", FALSE, u"C:\\Out\\Report.pdf"},
      {u"C:\\Out\\Report", TRUE, u"C:\\Out\\Report.PDF"},
      {u"C:\\Out\\Report.doc", FALSE, u"C:\\Out\\Report.doc.pdf"},
      {u"C:\\Out\\Report.PdF", FALSE, u"C:\\Out\\Report.PdF"},
      {u"C:\\Out\\Report.pdf", TRUE, u"C:\\Out\\Report.PDF"},
      {u"C:\\Out\\Report.", FALSE, u"C:\\Out\\Report.pdf"},
      {u"C:\\Out\\Report.longer", FALSE, u"C:\\Out\\Report.longer.pdf"},
      {u"C:\\My.Folder\\Report", FALSE, u"C:\\My.Folder\\Report.pdf"},
  };
  for (const auto& c : cases) EXPECT_EQ(FixChosenExtension(c.typed, u"pdf", c.upper), c.saved) << Narrow(c.typed);
}

// The folder prefix has 7 units, so 248 'a's plus ".pdf" make 259 units, which pass, while one
// more 'a' makes 260, which is too long. Device names match without regard to case, without an
// extension and with a trailing space ("nul .pdf"), but COM0 and CONSOLE are ordinary names.
TEST(SaveAsChosenFile, NamesThatCannotBeFiles) {
  const std::u16string folder = u"C:\\Out\\";
  const struct {
    std::u16string name;
    FileNameProblem problem;
  } cases[] = {
      {folder + u"Report.pdf", FileNameProblem::kNone},
      {folder + std::u16string(259 - folder.size() - 4, u'a') + u".pdf", FileNameProblem::kNone},
      {folder + std::u16string(260 - folder.size() - 4, u'a') + u".pdf", FileNameProblem::kTooLong},
      {std::u16string(600, u'x'), FileNameProblem::kTooLong},
      {folder + u"Re?port.pdf", FileNameProblem::kInvalidCharacters},
      {folder + u"a<b>.pdf", FileNameProblem::kInvalidCharacters},
      {folder + u"a|b.pdf", FileNameProblem::kInvalidCharacters},
      {u"C:\\Out:x\\Report.pdf", FileNameProblem::kInvalidCharacters},
      {folder + u"tab\tname.pdf", FileNameProblem::kInvalidCharacters},
      {folder + u"CON.pdf", FileNameProblem::kDeviceName},
      {folder + u"con", FileNameProblem::kDeviceName},
      {folder + u"Lpt1.pdf", FileNameProblem::kDeviceName},
      {folder + u"nul .pdf", FileNameProblem::kDeviceName},
      {folder + u"COM0.pdf", FileNameProblem::kNone},
      {folder + u"CONSOLE.pdf", FileNameProblem::kNone},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckChosenFileName(c.name), c.problem) << Narrow(c.name);
}

// Filter 0x800 is kept only at depth 0, 0x1000 only at depth 3, and 0x400 only at depths 1 and 2;
// elsewhere these give 0x200. The other filters shown pass through unchanged at the depth tested.
TEST(SaveAsChosenFile, CompressionFollowsTheDepth) {
  const struct {
    DWORD filter, depth, written;
  } cases[] = {
      {0x800, 3, 0x200}, {0x800, 0, 0x800}, {0x1000, 3, 0x1000}, {0x1000, 1, 0x200}, {0x400, 1, 0x400},
      {0x400, 2, 0x400}, {0x400, 0, 0x200}, {0x20, 0, 0x20},     {0x100, 3, 0x100},  {0x7, 3, 0x7},
  };
  for (const auto& c : cases) EXPECT_EQ(CompressionForDepth(c.filter, c.depth), c.written) << c.filter << "/" << c.depth;
}

}  // namespace
