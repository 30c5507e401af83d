// The document class: the skeleton it writes, its limits and the error codes of its members.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include <winlayer/state_root_test.h>
#include <win/layer.h>

#include "pagemint.h"
#include "pagemint_class.h"
#include "support.h"

namespace {

// A document object in memory, with its finished bytes at hand.
class Document : public winlayer::testing::StateRootTest {
 protected:
  // Each test gets a fresh CCreatePDF after the base fixture has set up its state root, so
  // LastError, BytePosition, CurrentObjectNr and the page counters start from their initial
  // values.
  void SetUp() override {
    StateRootTest::SetUp();
    pdf = std::make_unique<CCreatePDF>();
  }
  void TearDown() override {
    // ClosePDFFile runs even after tests that finished their document or never created one, so
    // every test relies on it being callable in any state. It runs before reset, while the object
    // still exists.
    pdf->ClosePDFFile();
    pdf.reset();
    // Blocks from Dib, and blocks a test pushes itself, are freed only here, after the document
    // object is gone, so no page call ever sees a freed handle.
    for (HGLOBAL h : bitmaps) GlobalFree(h);
    StateRootTest::TearDown();
  }
  // Each block is recorded for TearDown to free, so the returned handle stays valid for the whole
  // test and can be passed to several page calls.
  HGLOBAL Dib(const pmtest::DibShape& shape) {
    bitmaps.push_back(pmtest::MakeDib(shape));
    return bitmaps.back();
  }
  // The buffer from FinishPDFInMemory is copied into the string and released at once with
  // pdf_FreePDFInMemory. The returned text is then the only copy, and a failed finish is reported
  // with its LastError.
  std::string Finish() {
    BYTE* data = nullptr;
    DWORD size = 0;
    EXPECT_TRUE(pdf->FinishPDFInMemory(&data, &size)) << pdf->LastError;
    std::string text(reinterpret_cast<char*>(data), size);
    pdf_FreePDFInMemory(data);
    return text;
  }
  // Writes the text to a file and asks qpdf about it.
  void ExpectClean(const std::string& text, const char* name = "doc.pdf") {
    // The name lets one test write several files under its own state root.
    std::string path = Root() + "/" + name;
    pmtest::WriteHostFile(path, std::vector<std::uint8_t>(text.begin(), text.end()));
    std::string report;
    EXPECT_TRUE(pmtest::QpdfClean(path, &report)) << report;
    // An empty result from CheckStructure counts as a sound structure. The same bytes qpdf just
    // checked are checked again.
    EXPECT_EQ(pmtest::CheckStructure(std::vector<std::uint8_t>(text.begin(), text.end())), "");
  }

  std::unique_ptr<CCreatePDF> pdf;
  std::vector<HGLOBAL> bitmaps;
};

// A document without a page is one readers reject: finishing it fails, and what was made
// for it goes.
TEST_F(Document, NewDocumentWithoutPagesIsNotFinished) {
  // Creating succeeds and leaves LastError at 0, so the 40 below comes from finishing alone.
  ASSERT_TRUE(pdf->CreatePDFInMemory(nullptr, 0));
  EXPECT_EQ(pdf->LastError, 0u);
  // Both outputs start as junk (1 and 7), so the test sees that a failed finish clears them rather
  // than leaving them untouched.
  BYTE* data = reinterpret_cast<BYTE*>(1);
  DWORD size = 7;
  EXPECT_FALSE(pdf->FinishPDFInMemory(&data, &size));
  EXPECT_EQ(pdf->LastError, 40u);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0u);

  // On a file: the file created for it is removed; the error is the refused page's.
  const std::string path = Root() + "/empty.pdf";
  CCreatePDF file;
  ASSERT_TRUE(file.CreatePDF(path.c_str()));
  // Per the cases table further down, an 8-bit bitmap with code 6 is refused with 15.
  EXPECT_FALSE(file.SaveDIBAsColorPDFPageW(Dib({.bits = 8}), u"Tagops.dll", 6, 0));
  EXPECT_EQ(file.LastError, 15u);
  // Finishing still fails, but LastError stays 15 rather than turning into the 40 the in-memory
  // document got. A code already recorded wins.
  EXPECT_FALSE(file.FinishPDF());
  EXPECT_EQ(file.LastError, 15u);
  EXPECT_FALSE(std::filesystem::exists(path));
}

// A 10×3 1-bit page. Its image stream is 6 bytes: 10 pixels round up to 2 bytes a row, times 3
// rows. Object 9's 100 is the content stream: 45 bytes for the first cm line, 47 for the second
// with its double space, and 8 for "/Im5 Do\n". The image is object 5, hence the name Im5.
TEST_F(Document, OnePageLayout) {
  ASSERT_TRUE(pdf->CreatePDFInMemory(nullptr, 0));
  ASSERT_TRUE(pdf->SaveDIBAsColorPDFPageW(Dib({.bits = 1, .width = 10, .height = 3}), u"", 0, 0));
  std::string text = Finish();
  const char* expected[] = {
      "4 0 obj\n[/PDF /ImageB ] \nendobj\n",
      "5 0 obj\n<<\n/Type /XObject\n/Subtype /Image\n/Width 10\n/Height 3\n/BitsPerComponent 1\n"
      "/Decode [0 1]\n/ColorSpace /DeviceGray\n/Length 6 0 R \n/ImageMask false\n>>\nstream\n",
      "\nendstream\nendobj\n6 0 obj\n6\nendobj\n",
      "7 0 obj\n<<\n/Type /Page\n/Parent 3 0 R\n/MediaBox [0 0 10 3]\n/Resources <<\n"
      "/XObject << /Im5 5 0 R >> \n/ProcSet 4 0 R\n>>\n/Contents 8 0 R\n>>\nendobj\n",
      "8 0 obj\n<< /Length 9 0 R >>\nstream\n1.0000 0.0000 0.0000 1.0000 0.0000 0.0000 cm\n"
      "10.0000 0.0000 0.0000  3.0000 0.0000 0.0000 cm\n/Im5 Do\nendstream\nendobj\n9 0 obj\n100\n",
      "3 0 obj\n<<\n/Type /Pages\n/Count 1\n/Kids [ \n7 0 R \n]\n>>\nendobj\n10 0 obj\n",
      "xref\n0 11\n0000000000 65535 f \n0000000016 00000 n \n",
  };
  // Each piece is searched for anywhere, so only each object's exact text is checked, not the
  // order between pieces. A missing piece is printed.
  for (const char* piece : expected) EXPECT_NE(text.find(piece), std::string::npos) << piece;
  ExpectClean(text);
}

// Each cross-reference entry is 20 bytes: 10 digits, a space, 5 digits, a space, "n" and CR LF.
// Object 1 starts at 18 instead of 16 because the two header lines each gain a CR.
TEST_F(Document, CrLfLineEndsEverywhereAndTwentyByteEntries) {
  pdf->SetChar13(1);
  ASSERT_TRUE(pdf->CreatePDFInMemory(nullptr, 0));
  ASSERT_TRUE(pdf->SaveDIBAsColorPDFPageW(Dib({.bits = 8}), u"", 5, 0));
  std::string text = Finish();
  EXPECT_EQ(text.find("1 0 obj\r\n"), 18u);
  EXPECT_NE(text.find("\r\n0000000018 00000 n\r\n"), std::string::npos);
  for (size_t i = 0; i < text.size(); ++i) {
    // Outside stream data every LF follows a CR.
    size_t s = text.find("stream\r\n", i);
    size_t lf = text.find('\n', i);
    if (lf == std::string::npos) break;
    // A stream starting before the next LF is skipped. After the ++i, the scan resumes just past
    // the 9 characters of "endstream", on its CR.
    if (s != std::string::npos && s < lf) {
      i = text.find("endstream", s) + 8;
      continue;
    }
    // Guarantees lf - 1 is a valid index.
    ASSERT_GT(lf, 0u);
    EXPECT_EQ(text[lf - 1], '\r') << "at " << lf;
    i = lf;
  }
  ExpectClean(text);
}

// Texts are written as hex UTF-16BE after an FEFF mark: "Ab" becomes FEFF00410062, and é and 中
// become 00E9 and 4E2D. The empty author leaves out the /Author key altogether.
TEST_F(Document, InformationTextsGoIntoTheInformationObject) {
  ASSERT_TRUE(pdf->SetTitleW(u"Ab"));
  ASSERT_TRUE(pdf->SetAuthorW(u""));
  ASSERT_TRUE(pdf->SetSubjectA("S"));
  ASSERT_TRUE(pdf->SetKeywordsW(u"\u00e9\u4e2d"));
  ASSERT_TRUE(pdf->CreatePDFInMemory(nullptr, 0));
  ASSERT_TRUE(pdf->SaveDIBAsColorPDFPageW(Dib({.bits = 24}), u"", 4, 0));
  std::string text = Finish();
  EXPECT_NE(text.find("/Title <FEFF00410062>\n"), std::string::npos);
  EXPECT_EQ(text.find("/Author"), std::string::npos);
  // SetSubjectA's narrow "S" comes out as the same UTF-16 form, 0053.
  EXPECT_NE(text.find("/Subject <FEFF0053>\n"), std::string::npos);
  EXPECT_NE(text.find("/Keywords <FEFF00E94E2D>\n"), std::string::npos);
  EXPECT_EQ(text.find("1 0 obj"), text.rfind("1 0 obj"));  // written once: nothing changed
  ExpectClean(text);
}

// Texts set after the document was created still reach it: the information object is
// written again when the document is finished, and the cross-reference table names that one.
TEST_F(Document, InformationSetAfterCreationReachesTheFile) {
  // This title is replaced after creation by "Later", encoded FEFF004C0061007400650072.
  ASSERT_TRUE(pdf->SetTitleW(u"Ab"));
  ASSERT_TRUE(pdf->CreatePDFInMemory(nullptr, 0));
  ASSERT_TRUE(pdf->SetTitleW(u"Later"));
  ASSERT_TRUE(pdf->SetAuthorW(u"Me"));
  ASSERT_TRUE(pdf->SaveDIBAsColorPDFPageW(Dib({.bits = 24}), u"", 4, 0));
  std::string text = Finish();
  const std::size_t second = text.rfind("1 0 obj\n");
  // Two different "1 0 obj" offsets prove the information object was written twice.
  ASSERT_NE(second, text.find("1 0 obj\n"));
  EXPECT_NE(text.find("/Title <FEFF004C0061007400650072>\n", second), std::string::npos);
  EXPECT_NE(text.find("/Author <FEFF004D0065>\n", second), std::string::npos);
  char entry[32];
  // This builds the cross-reference entry for the second copy, with its offset zero-padded to 10
  // digits. Finding it shows the table points at the rewritten object.
  std::snprintf(entry, sizeof entry, "%.10zu 00000 n ", second);
  EXPECT_NE(text.find(entry), std::string::npos);
  ExpectClean(text);
}

// Parentheses and backslashes in the title are escaped with a backslash, while "me" goes through
// unchanged. ClosePDFFileInMemory is used because this document has no pages to finish.
TEST_F(Document, CreatorTitleGivenToTheHeaderIsEscaped) {
  ASSERT_TRUE(pdf->CreatePDFFileInMemory(nullptr, 0));
  ASSERT_TRUE(pdf->WritePDFHeader("a (b) \\c", "me"));
  BYTE* data = nullptr;
  DWORD size = 0;
  pdf->ClosePDFFileInMemory(&data, &size);
  std::string text(reinterpret_cast<char*>(data), size);
  pdf_FreePDFInMemory(data);
  EXPECT_NE(text.find("/Creator (me)\n/Title (a \\(b\\) \\\\c)\n"), std::string::npos);
}

TEST_F(Document, InformationGettersAndSetters) {
  DWORD size = 0;
  // With no buffer, an empty title still needs 1 unit, the terminator.
  EXPECT_TRUE(pdf->GetTitleW(nullptr, &size));
  EXPECT_EQ(size, 1u);
  ASSERT_TRUE(pdf->SetTitleA("Ab"));
  char narrow[3];
  size = 2;
  // Size 2 cannot hold "Ab" plus its terminator. The call fails with 35 and sets size to the 3
  // needed, so the retry at once succeeds.
  EXPECT_FALSE(pdf->GetTitleA(narrow, &size));
  EXPECT_EQ(pdf->LastError, 35u);
  EXPECT_EQ(size, 3u);
  EXPECT_TRUE(pdf->GetTitleA(narrow, &size));
  EXPECT_STREQ(narrow, "Ab");
  // A null size pointer is refused with 7, as is a null text below.
  EXPECT_FALSE(pdf->GetSubjectW(nullptr, nullptr));
  EXPECT_EQ(pdf->LastError, 7u);
  EXPECT_FALSE(pdf->SetKeywordsW(nullptr));
  EXPECT_EQ(pdf->LastError, 7u);

  // The handle API returns error codes directly instead of storing them in LastError.
  PDFHANDLE h = 0;
  ASSERT_EQ(pdf_Init_PDF(&h), 0u);
  EXPECT_EQ(pdf_SetAuthorA(h, nullptr), 7u);
  EXPECT_EQ(pdf_GetAuthorW(h, nullptr, nullptr), 7u);
  ASSERT_EQ(pdf_SetAuthorA(h, "caf\xe9"), 0u);  // ANSI code page
  WCHAR wide[8];
  size = 4;
  // Four units cannot hold the four characters plus a terminator, so the call gives 35. On
  // success, size comes back as 5, counting the terminator.
  EXPECT_EQ(pdf_GetAuthorW(h, wide, &size), 35u);
  size = 8;
  ASSERT_EQ(pdf_GetAuthorW(h, wide, &size), 0u);
  EXPECT_EQ(std::u16string(wide), u"caf\u00e9");
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(pdf_Release_PDF(h), 0u);
}

TEST_F(Document, ObjectsAndBytes) {
  ASSERT_TRUE(pdf->CreatePDFFileInMemory(nullptr, 0));
  // The return is a byte count. An empty string writes nothing and gives 8, and null gives 7. With
  // the same TRUE flag, "x" gives 1, but "y" gives 2 once SetChar13(1) is set.
  EXPECT_EQ(pdf->WriteToPDFFile("", TRUE), 0u);
  EXPECT_EQ(pdf->LastError, 8u);
  EXPECT_EQ(pdf->WriteToPDFFile(nullptr, TRUE), 0u);
  EXPECT_EQ(pdf->LastError, 7u);
  EXPECT_EQ(pdf->WriteToPDFFile("x", TRUE), 1u);
  pdf->SetChar13(1);
  EXPECT_EQ(pdf->WriteToPDFFile("y", TRUE), 2u);
  EXPECT_EQ(pdf->BytePosition, 5u);

  EXPECT_EQ(pdf->ObjectStart(7, TRUE, TRUE), 7u);
  DWORD position = pdf->BytePosition;
  // Starting object 7 a second time is refused with 11 and writes nothing, as the unchanged
  // BytePosition shows.
  EXPECT_EQ(pdf->ObjectStart(7, TRUE, TRUE), 0u);
  EXPECT_EQ(pdf->LastError, 11u);
  EXPECT_EQ(pdf->BytePosition, position);
  EXPECT_EQ(pdf->ObjectStartNewGen(8, FALSE, TRUE, TRUE), 0u);
  EXPECT_EQ(pdf->LastError, 11u);
  // kObjectTableRows itself is one past the table and is refused with 12.
  EXPECT_EQ(pdf->ObjectStart(kObjectTableRows, FALSE, TRUE), 0u);
  EXPECT_EQ(pdf->LastError, 12u);

  // With no bytes between the two marks, writing the length object fails with 14.
  pdf->MarkStreamBegining();
  pdf->MarkStreamEnd();
  EXPECT_EQ(pdf->WriteStreamLengthObject(), 0u);
  EXPECT_EQ(pdf->LastError, 14u);
  SIZE page{10, 10};
  // A page object that cannot be made gives 13 and does not count as a page.
  EXPECT_EQ(pdf->CreatePageObject(3, 5, 4, 5, "Im4", page), 0u);
  EXPECT_EQ(pdf->LastError, 13u);
  EXPECT_EQ(pdf->GetNumberOfPages(), 0u);
  EXPECT_NE(pdf->CreateFontObject(), 0u);

  // A zero-size block is refused with 14, the same code as the empty stream above.
  HGLOBAL empty = GlobalAlloc(GMEM_MOVEABLE, 0);
  EXPECT_EQ(pdf->WriteDataStreamObject(empty, 0), 0u);
  EXPECT_EQ(pdf->LastError, 14u);
  GlobalFree(empty);

  _CCITT_FILTER_PARAMS params;
  // A -1 in the second argument is refused with 16.
  EXPECT_FALSE(pdf->SetCCITTFilterParams(&params, -1, 1, -1, 0, 0, 0, 1, 0));
  EXPECT_EQ(pdf->LastError, 16u);
  EXPECT_FALSE(pdf->SetCCITTFilterParams(nullptr, 1, 1, -1, 0, 0, 0, 1, 0));
  EXPECT_EQ(pdf->LastError, 7u);
}

// No document was created, so every write fails with 2.
TEST_F(Document, WritingWithoutAnOutput) {
  EXPECT_EQ(pdf->WriteToPDFFile("x", FALSE), 0u);
  EXPECT_EQ(pdf->LastError, 2u);
  // LastError is cleared between calls so each expectation sees only its own call's code.
  pdf->LastError = 0;
  EXPECT_EQ(pdf->ObjectStart(TRUE, TRUE), 0u);
  EXPECT_EQ(pdf->LastError, 2u);
  pdf->LastError = 0;
  EXPECT_EQ(pdf->WriteEolToPDFFile(), 0);
  EXPECT_EQ(pdf->LastError, 2u);
}

TEST_F(Document, PageErrorsBeforeAnythingIsWritten) {
  struct Case {
    const char* what;
    pmtest::DibShape shape;
    DWORD compression;
    DWORD error;
  } cases[] = {
      {"width 0", {.bits = 24, .width = 0}, 4, 4},
      {"negative height", {.bits = 24, .height = -3}, 4, 4},
      {"4 bits", {.bits = 4}, 4, 5},
      {"32 bits", {.bits = 32}, 4, 5},
      {"negative resolution", {.bits = 24, .pelsPerMeter = -100}, 4, 9},
      {"JPEG for 1 bit", {.bits = 1}, 7, 15},
      {"CCITT for 8 bits", {.bits = 8}, 6, 15},
      {"CCITT flag for 24 bits", {.bits = 24}, 2048, 15},
      {"run length for 24 bits", {.bits = 24}, 5, 5},
      {"hex", {.bits = 24}, 1, 15},
      {"ascii85", {.bits = 24}, 2, 15},
      {"LZW", {.bits = 24}, 3, 15},
      {"not specified", {.bits = 24}, 16, 15},
      {"two flags", {.bits = 24}, 512 | 2048, 15},
      {"palette beyond 8 bits", {.bits = 8, .colorsUsed = 300}, 4, 4},
  };
  // All cases share one document, and each refused page must leave BytePosition and
  // CurrentObjectNr as they were.
  ASSERT_TRUE(pdf->CreatePDFInMemory(nullptr, 0));
  for (const Case& c : cases) {
    DWORD position = pdf->BytePosition;
    DWORD objects = pdf->CurrentObjectNr;
    EXPECT_FALSE(pdf->SaveDIBAsColorPDFPageW(Dib(c.shape), u"Tagops.dll", c.compression, 0))
        << c.what;
    EXPECT_EQ(pdf->LastError, c.error) << c.what;
    EXPECT_EQ(pdf->BytePosition, position) << c.what;
    EXPECT_EQ(pdf->CurrentObjectNr, objects) << c.what;
  }
  EXPECT_EQ(pdf->GetNumberOfPages(), 0u);
  BYTE* data = nullptr;
  DWORD size = 0;
  EXPECT_FALSE(pdf->FinishPDFInMemory(&data, &size));
  // Finishing keeps the code of the last case, "palette beyond 8 bits".
  EXPECT_EQ(pdf->LastError, 4u);  // the last refused page's
}

TEST_F(Document, BitmapsThatAreNotWhatTheyClaim) {
  ASSERT_TRUE(pdf->CreatePDFInMemory(nullptr, 0));
  // Rows beyond the block.
  HGLOBAL small = Dib({.bits = 24, .width = 4, .height = 4});
  // The block holds only the 40-byte header copied from the small bitmap, while the header claims
  // 100000 rows.
  HGLOBAL big = GlobalAlloc(GMEM_MOVEABLE, 40);
  void* p = GlobalLock(big);
  void* q = GlobalLock(small);
  std::memcpy(p, q, 40);
  reinterpret_cast<BITMAPINFOHEADER*>(p)->biHeight = 100000;
  GlobalUnlock(small);
  GlobalUnlock(big);
  bitmaps.push_back(big);
  EXPECT_FALSE(pdf->SaveDIBAsColorPDFPageW(big, u"", 4, 0));
  EXPECT_EQ(pdf->LastError, 4u);
  // Shorter than a header.
  HGLOBAL tiny = GlobalAlloc(GMEM_MOVEABLE, 8);
  bitmaps.push_back(tiny);
  EXPECT_FALSE(pdf->SaveDIBAsColorPDFPageW(tiny, u"", 4, 0));
  EXPECT_EQ(pdf->LastError, 4u);
  // Not a global block at all.
  EXPECT_FALSE(pdf->SaveDIBAsColorPDFPageW(reinterpret_cast<HGLOBAL>(0x5151), u"", 4, 0));
  EXPECT_EQ(pdf->LastError, 10u);
  EXPECT_EQ(pdf->GetNumberOfPages(), 0u);
  BYTE* data = nullptr;
  DWORD size = 0;
  EXPECT_FALSE(pdf->FinishPDFInMemory(&data, &size));
  // Finishing reports the last refused page's 10, not 40.
  EXPECT_EQ(pdf->LastError, 10u);
}

TEST_F(Document, ResolutionAndPageSize) {
  HGLOBAL noResolution = Dib({.bits = 1, .width = 816, .height = 1056, .pelsPerMeter = 0});
  SIZE dpi = pdf->GetDIBDPI(noResolution);
  // A resolution of 0 falls back to 96 dpi.
  EXPECT_EQ(dpi.cx, 96);
  EXPECT_EQ(dpi.cy, 96);
  // A page of 816×1056 pixels at 96 dpi is 816·72/96 = 612 by 1056·72/96 = 792 points.
  SIZE page = pdf->CalculatePageSizeFromPixelsAndDPI(816, 1056, 96, 96);
  EXPECT_EQ(page.cx, 612);
  EXPECT_EQ(page.cy, 792);
  // 11811 pixels per metre × 0.0254 ≈ 299.99, which is reported as 300.
  EXPECT_EQ(pdf->GetDIBDPI(Dib({.pelsPerMeter = 11811})).cx, 300);
  EXPECT_EQ(pdf->GetDIBDPI(nullptr).cx, 0);

  // A 1-pixel-wide bitmap at 300 dpi comes out 0 points wide: no page, no error.
  ASSERT_TRUE(pdf->CreatePDFInMemory(nullptr, 0));
  // 1·72/300 = 0.24 points, which comes out as 0. The call still succeeds and leaves LastError at
  // 0, so finishing later sets 40.
  EXPECT_TRUE(pdf->SaveDIBAsColorPDFPageW(Dib({.bits = 24, .width = 1, .pelsPerMeter = 11811}),
                                          u"", 4, 0));
  EXPECT_EQ(pdf->GetNumberOfPages(), 0u);
  BYTE* data = nullptr;
  DWORD size = 0;
  EXPECT_FALSE(pdf->FinishPDFInMemory(&data, &size));
  EXPECT_EQ(pdf->LastError, 40u);
}

TEST_F(Document, PaletteStreamOfAFullPalette) {
  ASSERT_TRUE(pdf->CreatePDFInMemory(nullptr, 0));
  ASSERT_TRUE(pdf->SaveDIBAsColorPDFPageW(Dib({.bits = 8}), u"", 0, 0));
  std::string text = Finish();
  // The default 8-bit palette has 256 entries, so the highest index is 255. Its RGB stream in
  // object 7 is 256 × 3 = 768 bytes, and its length sits in object 8.
  EXPECT_NE(text.find("/ColorSpace [/Indexed /DeviceRGB 255 7 0 R ]\n"), std::string::npos);
  EXPECT_NE(text.find("8 0 obj\n768\nendobj\n"), std::string::npos);
  // Indexed images get ImageI in the ProcSet where the gray page above got ImageB.
  EXPECT_NE(text.find("4 0 obj\n[/PDF /ImageI] \nendobj\n"), std::string::npos);
  ExpectClean(text);
}

TEST_F(Document, PageLimit) {
  ASSERT_TRUE(pdf->CreatePDFInMemory(nullptr, 0));
  // Setting both counters skips adding kMaxPages - 1 real pages.
  pdf->NumberOfPages = pdf->CurrentPageNumber = kMaxPages - 1;
  HGLOBAL dib = Dib({.bits = 1});
  EXPECT_TRUE(pdf->SaveDIBAsColorPDFPageW(dib, u"", 0, 0));
  EXPECT_EQ(pdf->GetNumberOfPages(), kMaxPages);
  DWORD position = pdf->BytePosition;
  // The page past kMaxPages is refused with 12 and writes nothing.
  EXPECT_FALSE(pdf->SaveDIBAsColorPDFPageW(dib, u"", 0, 0));
  EXPECT_EQ(pdf->LastError, 12u);
  EXPECT_EQ(pdf->BytePosition, position);
}

TEST_F(Document, FullObjectTableRefusesThePageAndStillFinishes) {
  ASSERT_TRUE(pdf->CreatePDFInMemory(nullptr, 0));
  HGLOBAL dib = Dib({.bits = 1});
  // Only the numbers that finishing needs remain after one more 1-bit page.
  pdf->CurrentObjectNr = kObjectTableRows - 1 - 2 - 6;
  EXPECT_TRUE(pdf->SaveDIBAsColorPDFPageW(dib, u"", 0, 0));
  DWORD position = pdf->BytePosition;
  EXPECT_FALSE(pdf->SaveDIBAsColorPDFPageW(dib, u"", 0, 0));
  EXPECT_EQ(pdf->LastError, 12u);
  EXPECT_EQ(pdf->BytePosition, position);
  EXPECT_EQ(pdf->GetNumberOfPages(), 1u);
  // After the refused page, the document still finishes and passes both checks.
  ExpectClean(Finish());
}

TEST_F(Document, CompressionTests) {
  struct Case {
    DWORD code;
    int test;  // index of the test that answers TRUE, -1 for none
  } cases[] = {{0, 0}, {32, 0}, {1, 1}, {64, 1}, {4, 4}, {512, 4}, {6, 6}, {2048, 6},
               {7, 7}, {4096, 7}, {16, 8}, {9, -1}};
  using Test = BOOL (CCreatePDF::*)(DWORD);
  Test tests[] = {&CCreatePDF::IsCompession_NO_COMPRESSION, &CCreatePDF::IsCompession_ASCII_HEX_DECODE,
                  &CCreatePDF::IsCompession_ASCII_85_DECODE, &CCreatePDF::IsCompession_LZW_DECODE,
                  &CCreatePDF::IsCompession_FLAT_DECODE, &CCreatePDF::IsCompession_RUNLENGTH_DECODE,
                  &CCreatePDF::IsCompession_CCITT_FAX_DECODE, &CCreatePDF::IsCompession_DCT_JPEG_DECODE,
                  &CCreatePDF::IsCompession_NOT_SPECIFIED};
  for (const Case& c : cases) {
    for (int t = 0; t < 9; ++t) {
      // The member pointer is called on *pdf, and its BOOL is compared only as true or false. So
      // each code in the table must answer exactly the one test listed, or none for 9. No code
      // here selects indexes 2, 3 or 5.
      EXPECT_EQ(((*pdf).*tests[t])(c.code) != 0, t == c.test) << c.code << " test " << t;
    }
  }
}

}  // namespace

namespace {

// Bitmap headers from outside are not trusted: any header over any block size either makes a
// page or is refused with a code, and the document stays sound.
TEST_F(Document, ArbitraryBitmapHeadersNeverBreakTheDocument) {
  ASSERT_TRUE(pdf->CreatePDFInMemory(nullptr, 0));
  // A fixed seed gives the same 400 headers on every run, so a failure can be repeated.
  std::uint32_t seed = 2024;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  const LONG sizes[] = {0, 1, 3, 8, 33, -1, -5, 0x7FFFFFFF, static_cast<LONG>(0x80000000u), 70000};
  const WORD depths[] = {0, 1, 4, 8, 16, 24, 32};
  const DWORD used[] = {0, 1, 2, 255, 256, 257, 0xFFFFFFFF};
  const DWORD codes[] = {0, 4, 5, 6, 7, 32, 512, 1024, 2048, 4096, 99};
  for (int i = 0; i < 400; ++i) {
    // The block is at least 40 bytes, so the header always fits; the rest, up to 639 bytes, is
    // pixel and palette room.
    SIZE_T blockSize = 40 + next() % 600;
    // Zero-filling leaves every field not set below, and all pixel bytes, at 0.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, blockSize);
    auto* h = static_cast<BITMAPINFOHEADER*>(GlobalLock(block));
    h->biSize = 40;
    h->biWidth = sizes[next() % 10];
    h->biHeight = sizes[next() % 10];
    h->biBitCount = depths[next() % 7];
    h->biClrUsed = used[next() % 7];
    h->biXPelsPerMeter = static_cast<LONG>(next() % 5000) - 100;
    h->biYPelsPerMeter = static_cast<LONG>(next() % 5000) - 100;
    GlobalUnlock(block);
    bitmaps.push_back(block);
    DWORD code = codes[next() % 11];
    // Codes 7 and 4096 are the two that answer the DCT JPEG test in CompressionTests, so they get
    // the other library name.
    const char16_t* codec = code == 7 || code == 4096 ? u"Jfifops.dll" : u"Tagops.dll";
    BOOL ok = pdf->SaveDIBAsColorPDFPageW(block, codec, code, 75);
    // LastError is never cleared in this loop, so this also requires a success to leave LastError
    // at 0 even after an earlier failure.
    EXPECT_EQ(ok != 0, pdf->LastError == 0) << i;
  }
  ExpectClean(Finish());
}

}  // namespace
