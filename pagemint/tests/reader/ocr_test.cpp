// The OCR word layer: hOCR parsing, and the engine stand-in through the library's loader.
#include <gtest/gtest.h>

#include <cstring>

#include <win/windows.h>

#include "image_compare.h"
#include "reader/ocr.h"

using namespace pmreader;

// Checks ParseHocr against hOCR text, and the OCR engine's load and recognise calls. ParseHocr
// fills a HocrDocument with words (text, box, font size, page) and with each page's width, height
// and resolution; it returns 1 when it accepts the text and 0 when it refuses it. OcrLoad and
// OcrRecognise report failures through a DWORD error code. A successful OcrRecognise returns hOCR
// text that the caller frees with delete[], and OcrRelease and GlobalFree then free the engine and
// the bitmap.
TEST(Hocr, WordsBoxesFontSizesAndPages) {
  // The text opens with a byte-order mark, puts a tag inside a word and uses an entity, so the
  // parser must skip the mark, drop the inner tags and turn &amp; into &.
  const WCHAR* text =
      u"\xFEFF<div class='ocr_page' id='page_1' title='image \"x\"; bbox 0 0 1700 2200; ppageno 0; scan_res 200 200'>"
      u"<span class='ocr_line' title='bbox 10 20 300 60'>"
      u"<span class='ocrx_word' title='bbox 10 20 120 60; x_wconf 95; x_fsize 12'>Hel<b>lo</b></span> "
      u"<span class='ocrx_word' title='bbox 130 20 300 60'>W&amp;rld\u00e9</span>"
      u"</span></div>"
      u"<div class='ocr_page' title='bbox 0 0 100 50; ppageno 1'></div>";
  HocrDocument doc;
  // The second page div holds no words, so both words belong to page 0 and only one of the two
  // page entries gets words.
  ASSERT_EQ(ParseHocr(doc, text), 1);
  ASSERT_EQ(doc.words.size(), 2u);
  EXPECT_EQ(doc.words[0].text, u"Hello");
  EXPECT_EQ(doc.words[0].x0, 10);
  EXPECT_EQ(doc.words[0].y1, 60);
  EXPECT_EQ(doc.words[0].fontSize, 12);
  EXPECT_EQ(doc.words[1].text, u"W&rld\u00e9");
  // The second word states no x_fsize; 10 is the size the test expects for such a word.
  EXPECT_EQ(doc.words[1].fontSize, 10);
  EXPECT_EQ(doc.words[1].page, 0);
  EXPECT_EQ(doc.pageWidth[0], 1700);
  EXPECT_EQ(doc.pageHeight[0], 2200);
  EXPECT_EQ(doc.resolution[0], 200);
  // Width comes from the second page's own bbox, 100 - 0 = 100, while that page states no
  // scan_res.
  EXPECT_EQ(doc.pageWidth[1], 100);
  EXPECT_EQ(doc.resolution[1], 200);  // carried over from the page before
}

TEST(Hocr, MalformedTextIsRefused) {
  HocrDocument doc;
  // An unclosed span inside the page div makes the whole text refused, as do a null pointer and
  // 1000 nested elements.
  EXPECT_EQ(ParseHocr(doc, u"<div class='ocr_page'><span></div>"), 0);
  EXPECT_EQ(ParseHocr(doc, nullptr), 0);
  std::u16string deep;
  for (int i = 0; i < 1000; ++i) deep += u"<a>";
  for (int i = 0; i < 1000; ++i) deep += u"</a>";
  EXPECT_EQ(ParseHocr(doc, deep.c_str()), 0);
}

TEST(Hocr, PageBoxesAtTheEndsOfTheNumberRange) {
  // The engine's numbers are clamped to 32 bits; a box from one end to the other has the
  // largest width, not an overflowed one.
  HocrDocument doc;
  // Each coordinate clamps to a 32-bit bound, and so does the difference: x1 - x0 = 2147483647 -
  // (-2147483648) saturates to 0x7fffffff, and y1 - y0 saturates to INT_MIN.
  ASSERT_EQ(ParseHocr(doc, u"<div class='ocr_page' title='bbox -9999999999 9999999999 9999999999 -9999999999; ppageno 0'></div>"), 1);
  EXPECT_EQ(doc.pageWidth[0], 0x7fffffff);
  EXPECT_EQ(doc.pageHeight[0], -0x7fffffff - 1);
}

TEST(OcrEngineTest, LoadFailuresAndNullBitmap) {
  OcrEngine engine;
  DWORD error = 0;
  // The null bitmap is reported with the null-pointer code, not a load code, even though the
  // library named here is the one the last test loads.
  EXPECT_EQ(OcrRecognise(engine, nullptr, u"QxOCR.dll", nullptr, &error), nullptr);
  EXPECT_EQ(error, kErrOcrNullPointer);
  EXPECT_FALSE(OcrLoad(engine, u"NoSuchOcr.dll", &error));
  EXPECT_EQ(error, kErrOcrLoad);
  // A library without the two functions.
  EXPECT_FALSE(OcrLoad(engine, u"platform.dll", &error));
  EXPECT_EQ(error, kErrOcrFunctions);
  // After a failed OcrLoad the engine keeps no module handle.
  EXPECT_EQ(engine.module, nullptr);
}

TEST(OcrEngineTest, RecognisesABitmapThroughTheStandIn) {
  const std::string bmp = testpdf::ReadAll(testpdf::DataDir() / "hello.bmp");
  ASSERT_GT(bmp.size(), 14u);
  // A BMP file begins with a 14-byte file header; the remainder is the DIB, copied into movable
  // global memory for the engine.
  HGLOBAL dib = GlobalAlloc(GMEM_MOVEABLE, bmp.size() - 14);
  ASSERT_NE(dib, nullptr);
  std::memcpy(GlobalLock(dib), bmp.data() + 14, bmp.size() - 14);
  GlobalUnlock(dib);
  OcrEngine engine;
  DWORD error = 0;
  WCHAR* hocr = OcrRecognise(engine, dib, u"QxOCR.dll", u"eng", &error);
  ASSERT_NE(hocr, nullptr) << error;
  HocrDocument doc;
  EXPECT_EQ(ParseHocr(doc, hocr), 1);
  // Everything is freed before the word checks, so an ASSERT below that fails leaks nothing.
  delete[] hocr;
  OcrRelease(engine);
  GlobalFree(dib);
  ASSERT_EQ(doc.words.size(), 2u);
  EXPECT_EQ(doc.words[0].text, u"Hello");
  EXPECT_EQ(doc.words[1].text, u"Pagemint");
  // The first word's right edge lies left of the second's left edge, so the words come in reading
  // order.
  EXPECT_LT(doc.words[0].x1, doc.words[1].x0);
  EXPECT_EQ(doc.pageWidth[0], 640);
}
