// Opening documents, the page list, document information and page images, with the bounds
// that damaged or hostile documents meet.
#include <gtest/gtest.h>

#include <cstring>

#include "pdf_builder.h"
#include "reader/document.h"

using namespace pmreader;
using namespace testpdf;

namespace {

struct Opened {
  TestServices services;
  PdfDocument doc;
  int result = 0;
  explicit Opened(const std::string& bytes) { result = doc.Open(Source(bytes), &services); }
};

std::vector<std::uint8_t> Row(const std::vector<std::uint8_t>& dib, int memRow) {
  DibInfo info;
  EXPECT_TRUE(ReadDibInfo(dib.data(), dib.size(), info));
  const std::uint8_t* p = dib.data() + info.bitsOffset + static_cast<std::size_t>(memRow) * info.stride;
  return std::vector<std::uint8_t>(p, p + info.stride);
}

}  // namespace

TEST(Document, OpensAClassicTableAndReadsA1BitImage) {
  // 10 x 2 pixels: rows 0xFF 0xC0 and 0x00 0x00.
  std::string data("\xFF\xC0\x00\x00", 4);
  Opened o(OnePage("/Width 10 /Height 2 /BitsPerComponent 1 /Decode [0 1] /ColorSpace /DeviceGray",
                   data));
  ASSERT_EQ(o.result, 1) << o.doc.lastError;
  EXPECT_EQ(o.doc.NumberOfPages, 1u);
  EXPECT_EQ(o.doc.CatalogObjectNr, 1u);
  EXPECT_EQ(o.doc.PagesRootObjectNr, 3u);
  EXPECT_EQ(o.doc.OutlinesObjectNr, 2u);
  ASSERT_EQ(o.doc.pages.size(), 1u);
  EXPECT_EQ(o.doc.pages[0], 7u);

  std::vector<std::uint8_t> dib;
  std::uint32_t flags = 0, colour = 0;
  ASSERT_TRUE(o.doc.LoadImageAndInfo(0, dib, &flags, &colour));
  EXPECT_EQ(flags, kFlagNone);
  EXPECT_EQ(colour, 1u);
  DibInfo info;
  ASSERT_TRUE(ReadDibInfo(dib.data(), dib.size(), info));
  EXPECT_EQ(info.width, 10);
  EXPECT_EQ(info.height, 2);
  EXPECT_EQ(info.bits, 1);
  EXPECT_EQ(info.stride, 4u);
  // The first stream row is the top row: the last row in memory.
  EXPECT_EQ(Row(dib, 1)[0], 0xFF);
  EXPECT_EQ(Row(dib, 1)[1], 0xC0);
  EXPECT_EQ(Row(dib, 0)[0], 0x00);
  // Entry 0 black.
  EXPECT_EQ(dib[40], 0);
  EXPECT_EQ(dib[44], 255);
  // 10 pixels on 612 points: 10 * 2834 / 612.
  EXPECT_EQ(info.xppm, static_cast<std::int32_t>(10.0f * 2834.0f / 612.0f));

  EXPECT_FALSE(o.doc.LoadImageAndInfo(1, dib, nullptr, nullptr));
  EXPECT_EQ(o.doc.lastError, kErrPageNumber);
  EXPECT_FALSE(o.doc.LoadImageAndInfo(0xffffffffu, dib, nullptr, nullptr));
  EXPECT_EQ(o.doc.lastError, kErrPageNumber);
}

TEST(Document, FlateRgbImageFlippedByTheContentMatrix) {
  // 2 x 2 RGB: top row red, blue; bottom row green, white.
  std::string plain("\xFF\x00\x00\x00\x00\xFF\x00\xFF\x00\xFF\xFF\xFF", 12);
  const std::string dict = "/Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter /FlateDecode";
  {
    Opened o(OnePage(dict, Deflate(plain)));
    ASSERT_EQ(o.result, 1);
    std::vector<std::uint8_t> dib;
    ASSERT_TRUE(o.doc.LoadImageAndInfo(0, dib, nullptr, nullptr));
    auto top = Row(dib, 1);
    EXPECT_EQ((std::vector<std::uint8_t>(top.begin(), top.begin() + 6)),
              (std::vector<std::uint8_t>{0, 0, 255, 255, 0, 0}));  // blue-green-red order
  }
  {
    Opened o(OnePage(dict, Deflate(plain), "q 612 0 0 -792 0 792 cm /Im5 Do Q\n"));
    ASSERT_EQ(o.result, 1);
    std::vector<std::uint8_t> dib;
    ASSERT_TRUE(o.doc.LoadImageAndInfo(0, dib, nullptr, nullptr));
    auto first = Row(dib, 0);
    EXPECT_EQ(first[2], 255);  // the first stream row is now the first memory row
    DibInfo info;
    ASSERT_TRUE(ReadDibInfo(dib.data(), dib.size(), info));
    EXPECT_EQ(info.height, 2);
  }
}

TEST(Document, FlateWithPngPredictorAndGreyImage) {
  // 3 x 2 grey, PNG Up filter on both rows.
  std::string rows("\x02\x10\x20\x30\x02\x01\x01\x01", 8);
  Opened o(OnePage("/Width 3 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceGray /Filter /FlateDecode "
                   "/DecodeParms << /Predictor 15 /Columns 3 /Colors 1 >>",
                   Deflate(rows)));
  ASSERT_EQ(o.result, 1);
  std::vector<std::uint8_t> dib;
  std::uint32_t colour = 0;
  ASSERT_TRUE(o.doc.LoadImageAndInfo(0, dib, nullptr, &colour));
  EXPECT_EQ(colour, 2u);
  auto top = Row(dib, 1), bottom = Row(dib, 0);
  EXPECT_EQ((std::vector<std::uint8_t>(top.begin(), top.begin() + 3)), (std::vector<std::uint8_t>{0x10, 0x20, 0x30}));
  EXPECT_EQ((std::vector<std::uint8_t>(bottom.begin(), bottom.begin() + 3)), (std::vector<std::uint8_t>{0x11, 0x21, 0x31}));
}

TEST(Document, RunLengthIndexedImage) {
  Builder b;
  b.Object(1, "<< /Type /Catalog /Pages 3 0 R >>");
  b.Object(3, "<< /Type /Pages /Count 1 /Kids [ 7 0 R ] >>");
  std::string pal("\x00\x00\x00\xFF\x00\x00", 6);
  b.Stream(6, "", pal);
  std::string rle("\x02\x00\x01\x00\xFE\x01\x80", 7);  // 0 1 0 then 1 x3
  b.Stream(5, "/Type /XObject /Subtype /Image /Width 6 /Height 1 /BitsPerComponent 8 "
              "/ColorSpace [/Indexed /DeviceRGB 1 6 0 R] /Filter /RunLengthDecode", rle);
  b.Object(7, "<< /Type /Page /Parent 3 0 R /Resources << /XObject << /Im5 5 0 R >> >> >>");
  b.Xref("");
  Opened o(b.bytes());
  ASSERT_EQ(o.result, 1) << o.doc.lastError;
  std::vector<std::uint8_t> dib;
  std::uint32_t flags = 0;
  ASSERT_TRUE(o.doc.LoadImageAndInfo(0, dib, &flags, nullptr));
  EXPECT_EQ(flags, kFlagRunLength);
  auto row = Row(dib, 0);
  EXPECT_EQ((std::vector<std::uint8_t>(row.begin(), row.begin() + 6)), (std::vector<std::uint8_t>{0, 1, 0, 1, 1, 1}));
  // Palette entry 1 is red, stored blue-green-red.
  EXPECT_EQ(dib[44 + 2], 255);
  EXPECT_EQ(dib[44 + 0], 0);
  // Entries beyond hival stay zero.
  EXPECT_EQ(dib[40 + 4 * 2 + 2], 0);
}

TEST(Document, IncrementalUpdateKeepsTheNewestOffsetAndReadsInfo) {
  Builder b;
  b.Object(1, "<< /Type /Catalog /Pages 3 0 R >>");
  b.Object(3, "<< /Type /Pages /Count 0 /Kids [ ] >>");
  b.Object(9, "<< /Title (Old) >>");
  std::size_t first = b.Xref("/Info 9 0 R");
  b.Object(9, "<< /Title <FEFF00410062> /Author (Me) >>");
  b.Xref("/Info 9 0 R /Prev " + std::to_string(first));
  Opened o(b.bytes());
  ASSERT_EQ(o.result, 1) << o.doc.lastError;
  EXPECT_EQ(o.doc.table[9].offset, b.Offset(9));
  ASSERT_TRUE(o.doc.Title);
  EXPECT_EQ(*o.doc.Title, u"Ab");
  ASSERT_TRUE(o.doc.Author);
  EXPECT_EQ(*o.doc.Author, u"Me");
  EXPECT_EQ(o.doc.NumberOfPages, 0u);
}

TEST(Document, HeadersAndTails) {
  struct Case {
    const char* what;
    std::string bytes;
    std::uint32_t error;
  } cases[] = {
      {"fewer than 8 bytes", "%PDF-1", kErrNotPdf},
      {"PDF 2.0 header", "%PDF-2.0\n" + std::string(100, ' '), kErrVersion},
      {"a blank before the header", " %PDF-1.4\n" + std::string(100, ' '), kErrVersion},
      {"short file with a good header", "%PDF-1.4\n1 0 obj\n", kErrNotPdf},
      {"no startxref", "%PDF-1.4\n" + std::string(100, 'x'), kErrNotPdf},
  };
  for (const auto& c : cases) {
    Opened o(c.bytes);
    EXPECT_EQ(o.result, 0) << c.what;
    EXPECT_EQ(o.doc.lastError, c.error) << c.what;
  }
}

TEST(Document, DamagedCrossReferencesAreRebuiltAndMissingObjectsFailWithACode) {
  std::string good = OnePage("/Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceRGB", "abc");
  std::size_t sx = good.rfind("startxref\n");
  ASSERT_NE(sx, std::string::npos);
  std::size_t xrefAt = std::stoul(good.substr(sx + 10));

  struct Case {
    const char* what;
    std::string bytes;
  };
  std::vector<Case> cases, recovered;
  // /Prev naming its own section ends the chain; /Prev naming an older section that points
  // back (a cycle of two) is refused.
  {
    std::string doc = good;
    doc.insert(doc.find("/Root"), "/Prev " + std::to_string(xrefAt) + " ");
    // fix startxref (the insert moved nothing before xref)
    Opened o(doc);
    EXPECT_EQ(o.result, 1) << "self /Prev ends the chain";
  }
  {
    // Two sections that name each other.
    Builder b;
    b.Object(1, "<< /Type /Catalog /Pages 3 0 R >>");
    b.Object(3, "<< /Type /Pages /Count 0 /Kids [ ] >>");
    std::size_t a = b.bytes().size() + 200;  // forward guess of the second section
    std::size_t first = b.Xref("/Prev " + std::to_string(a));
    std::string doc = b.bytes();
    std::size_t second = doc.size();
    std::string sec = "xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 4 /Root 1 0 R /Prev " +
                      std::to_string(first) + " >>\nstartxref\n" + std::to_string(second) + "\n%%EOF\n";
    // Point the first section at the second.
    std::string firstPrev = "/Prev " + std::to_string(a);
    std::string fixed = "/Prev " + std::to_string(second);
    fixed.resize(firstPrev.size(), ' ');
    doc.replace(doc.find(firstPrev), firstPrev.size(), fixed);
    recovered.push_back({"/Prev cycle of two sections", doc + sec});
  }
  {
    std::string doc = good;
    doc.replace(doc.find("/Root 1 0 R"), 11, "/Root 1 0 X");
    doc.replace(doc.find("/Root"), 5, "/Ruut");
    recovered.push_back({"trailer without /Root", doc});
  }
  {
    std::string doc = good;
    doc.replace(doc.find("/Pages 3 0 R"), 12, "/Pagez 3 0 R");
    cases.push_back({"catalog without /Pages", doc});
  }
  {
    std::string doc = good;
    doc.replace(doc.find("/Count 1"), 8, "/Cnt 1  ");
    cases.push_back({"pages root without /Count", doc});
  }
  {
    std::string doc = good;
    doc.replace(sx + 10, std::to_string(xrefAt).size(), std::string(std::to_string(xrefAt).size(), '9'));
    recovered.push_back({"startxref beyond the file", doc});
  }
  // The objects are all there: the scan finds them, and the page reads.
  for (const auto& c : recovered) {
    Opened o(c.bytes);
    ASSERT_EQ(o.result, 1) << c.what << " " << o.doc.lastError;
    EXPECT_TRUE(o.doc.Rebuilt()) << c.what;
    std::vector<std::uint8_t> dib;
    if (o.doc.NumberOfPages > 0) {
      EXPECT_TRUE(o.doc.LoadImageAndInfo(0, dib, nullptr, nullptr)) << c.what << " " << o.doc.lastError;
    }
  }
  // What the page tree needs is missing: refused with a reading error, never error 1.
  for (const auto& c : cases) {
    Opened o(c.bytes);
    EXPECT_EQ(o.result, 0) << c.what;
    EXPECT_EQ(o.doc.lastError, kErrReadingFile) << c.what;
  }
}

TEST(Document, ObjectNumbersBeyondTheTableAreNotStored) {
  Builder b;
  b.Object(1, "<< /Type /Catalog /Pages 3 0 R >>");
  b.Object(3, "<< /Type /Pages /Count 1 /Kids [ 95000 0 R ] >>");
  std::string doc = b.bytes();
  std::size_t big = doc.size();
  doc += "95000 0 obj\n<< /Type /Page >>\nendobj\n";
  std::size_t at = doc.size();
  char line[64];
  std::snprintf(line, sizeof line, "%010zu 00000 n \n", big);
  doc += "xref\n0 4\n0000000000 65535 f \n" + std::string(line) + "0000000000 00000 f \n";
  std::snprintf(line, sizeof line, "%010zu 00000 n \n", b.Offset(3));
  doc += line;
  // The row for object 1 must still be found: put it in a second subsection.
  std::snprintf(line, sizeof line, "%010zu 00000 n \n", b.Offset(1));
  doc += "1 1\n" + std::string(line);
  doc += "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
  Opened o(doc);
  ASSERT_EQ(o.result, 1) << o.doc.lastError;
  std::vector<std::uint8_t> dib;
  EXPECT_FALSE(o.doc.LoadImageAndInfo(0, dib, nullptr, nullptr));
  EXPECT_NE(o.doc.lastError, 0u);
}

TEST(Document, KidsCyclesAndDepthEnd) {
  Builder b;
  b.Object(1, "<< /Type /Catalog /Pages 3 0 R >>");
  b.Object(3, "<< /Type /Pages /Count 2 /Kids [ 4 0 R 7 0 R ] >>");
  b.Object(4, "<< /Type /Pages /Count 1 /Kids [ 3 0 R 4 0 R 8 0 R ] >>");  // back to the root and itself
  b.Object(7, "<< /Type /Page /Parent 3 0 R >>");
  b.Object(8, "<< /Type /Page /Parent 4 0 R >>");
  b.Xref("");
  Opened o(b.bytes());
  ASSERT_EQ(o.result, 1) << o.doc.lastError;
  EXPECT_EQ(o.doc.pages, (std::vector<std::uint32_t>{8, 7}));
}

TEST(Document, ImageSizeBoundIsCheckedBeforeAllocation) {
  Opened o(OnePage("/Width 200000 /Height 200000 /BitsPerComponent 8 /ColorSpace /DeviceRGB", "abc"));
  ASSERT_EQ(o.result, 1);
  std::vector<std::uint8_t> dib;
  EXPECT_FALSE(o.doc.LoadImageAndInfo(0, dib, nullptr, nullptr));
  EXPECT_EQ(o.doc.lastError, kErrInvalidImageSize);

  // A Flate bomb behind a small image: more data than the rows hold is refused.
  Opened bomb(OnePage("/Width 4 /Height 4 /BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter /FlateDecode",
                      Deflate(std::string(1 << 20, 'x'))));
  ASSERT_EQ(bomb.result, 1);
  EXPECT_FALSE(bomb.doc.LoadImageAndInfo(0, dib, nullptr, nullptr));
  EXPECT_EQ(bomb.doc.lastError, kErrDecompression);

  // JPEG data whose frame header (what the codec sizes its bitmap by) is far larger than the
  // dictionary says: refused before the codec is asked.
  const std::string sof("\xFF\xD8\xFF\xC0\x00\x11\x08\xFF\xFF\xFF\xFF\x03"
                        "\x01\x11\x00\x02\x11\x01\x03\x11\x01\xFF\xD9", 23);
  Opened jpeg(OnePage("/Width 4 /Height 4 /BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter /DCTDecode", sof));
  ASSERT_EQ(jpeg.result, 1);
  EXPECT_FALSE(jpeg.doc.LoadImageAndInfo(0, dib, nullptr, nullptr));
  EXPECT_EQ(jpeg.doc.lastError, kErrInvalidImageSize);
}

TEST(Document, UnsupportedFiltersAndMissingKeys) {
  struct Case {
    const char* what;
    std::string dict;
    std::uint32_t error;
  } cases[] = {
      {"JPEG 2000", "/Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter /JPXDecode", kErrCompression},
      {"LZW data that are not LZW", "/Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter /LZWDecode", kErrDecompression},
      {"ASCII85 data giving no row", "/Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter /ASCII85Decode", kErrDecompression},
      {"no colour space", "/Width 1 /Height 1 /BitsPerComponent 8", kErrCompression},
      {"separation colour space", "/Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace [/Separation /Spot /DeviceGray 0 0 R]", kErrCompression},
      {"decode range that is no inversion", "/Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray /Decode [0 0.5]", kErrCompression},
      {"16 bits per component", "/Width 1 /Height 1 /BitsPerComponent 16 /ColorSpace /DeviceGray", kErrCompression},
      {"no width", "/Height 1 /BitsPerComponent 8 /ColorSpace /DeviceRGB", kErrReadingFile},
      {"JPEG without codec", "/Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter /DCTDecode", 21},
  };
  for (const auto& c : cases) {
    Opened o(OnePage(c.dict, "abc"));
    ASSERT_EQ(o.result, 1) << c.what;
    std::vector<std::uint8_t> dib;
    EXPECT_FALSE(o.doc.LoadImageAndInfo(0, dib, nullptr, nullptr)) << c.what;
    EXPECT_EQ(o.doc.lastError, c.error) << c.what;
  }
}

TEST(Document, ContentStreamMatrix) {
  EXPECT_EQ(PdfDocument::ParseContentStream("q 612 0 0 -792 0 792 cm /Im0 Do Q"), 1);
  EXPECT_EQ(PdfDocument::ParseContentStream("q 612 0 0 792 0 0 cm /Im0 Do Q"), 0);
  EXPECT_EQ(PdfDocument::ParseContentStream("q 612 0 0 -792 0 792 cm Q"), 0);
  EXPECT_EQ(PdfDocument::ParseContentStream("Q Q 1 cm cm /Im0 Do"), 0);  // nothing to pop
}

TEST(Document, KidsNamingOneLargeObjectManyTimesReadItOnce) {
  // 300 kids that all name one page object followed by 1 MiB before the next object: the
  // page list holds the page 300 times, and the object is not read again for each.
  Builder b;
  b.Object(1, "<< /Type /Catalog /Pages 3 0 R >>");
  std::string kids;
  for (int i = 0; i < 300; ++i) kids += "7 0 R ";
  b.Object(3, "<< /Type /Pages /Count 300 /Kids [ " + kids + "] >>");
  b.Object(7, "<< /Type /Page /Parent 3 0 R >>\n" + std::string(1 << 20, ' '));
  b.Xref("");
  const std::size_t size = b.bytes().size();
  auto source = std::make_unique<CountingSource>(b.bytes());
  CountingSource* counter = source.get();
  TestServices services;
  PdfDocument doc;
  ASSERT_EQ(doc.Open(std::move(source), &services), 1) << doc.lastError;
  EXPECT_EQ(doc.pages, std::vector<std::uint32_t>(300, 7));
  EXPECT_LT(counter->read, 4 * size);
}

// Damaged files, one kind of damage per case: offsets shifted by an edit of the bytes are the
// most common. Where a scan of the file finds every object the page needs, the page reads to
// the same picture; what is missing is refused with the code of its cause.
TEST(Document, OffsetsShiftedByEditsAreFoundByScanning) {
  // 2 x 1 RGB: red, blue.
  const std::string plain("\xFF\x00\x00\x00\x00\xFF", 6);
  const std::string good = OnePage("/Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter /FlateDecode",
                                   Deflate(plain));
  std::vector<std::uint8_t> expected;
  {
    Opened o(good);
    ASSERT_EQ(o.result, 1);
    ASSERT_TRUE(o.doc.LoadImageAndInfo(0, expected, nullptr, nullptr));
    EXPECT_FALSE(o.doc.Rebuilt());
  }
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::vector<Case> cases;
  {
    std::string d = good;
    d.insert(9, "% a line added by an editor\n");
    cases.push_back({"line inserted after the header: every offset and startxref shifted", d});
  }
  {
    std::string d = good;
    d.erase(d.find("/Outlines 2 0 R"), 16);
    cases.push_back({"bytes removed from the catalog: every later offset short", d});
  }
  {
    std::string d = good;
    d.insert(d.find("/Type /XObject"), "/Name /Im5 ");
    cases.push_back({"the image dictionary lengthened: the objects after it shifted", d});
  }
  {
    std::string d = good;
    // Line ends rewritten as CR LF by a transfer in text mode, outside the stream data.
    std::string out;
    const std::size_t s = d.find("stream\n"), e = d.find("endstream");
    for (std::size_t i = 0; i < d.size(); ++i) {
      if (d[i] == '\n' && (i < s || i >= e)) out += "\r\n";
      else out += d[i];
    }
    cases.push_back({"line ends rewritten as CR LF", out});
  }
  for (const auto& c : cases) {
    Opened o(c.bytes);
    ASSERT_EQ(o.result, 1) << c.what << " " << o.doc.lastError;
    std::vector<std::uint8_t> dib;
    ASSERT_TRUE(o.doc.LoadImageAndInfo(0, dib, nullptr, nullptr)) << c.what << " " << o.doc.lastError;
    EXPECT_TRUE(o.doc.Rebuilt()) << c.what;
    EXPECT_EQ(dib, expected) << c.what;
  }

  // An incremental update replaced the image; with every offset shifted, the newest
  // definition in the file is still the one read, never the one it replaced.
  {
    Builder b;
    b.Object(1, "<< /Type /Catalog /Pages 3 0 R >>");
    b.Object(3, "<< /Type /Pages /Count 1 /Kids [ 7 0 R ] >>");
    b.Stream(5, "/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray", std::string("\x10", 1));
    b.Object(7, "<< /Type /Page /Parent 3 0 R /Resources << /XObject << /Im5 5 0 R >> >> >>");
    const std::size_t first = b.Xref("");
    b.Stream(5, "/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray", std::string("\xE0", 1));
    b.Xref("/Prev " + std::to_string(first));
    std::string d = b.bytes();
    d.insert(9, "%%\n");
    Opened o(d);
    ASSERT_EQ(o.result, 1) << o.doc.lastError;
    std::vector<std::uint8_t> dib;
    ASSERT_TRUE(o.doc.LoadImageAndInfo(0, dib, nullptr, nullptr)) << o.doc.lastError;
    EXPECT_TRUE(o.doc.Rebuilt());
    DibInfo info;
    ASSERT_TRUE(ReadDibInfo(dib.data(), dib.size(), info));
    EXPECT_EQ(dib[info.bitsOffset], 0xE0);
  }

  // Shifted, and the image object cut away: no picture, and the code says why.
  {
    std::string d = good;
    d.insert(9, "%%\n");
    const std::size_t from = d.find("5 0 obj"), to = d.find("endobj", from) + 7;
    d.erase(from, to - from);
    Opened o(d);
    ASSERT_EQ(o.result, 1) << o.doc.lastError;
    std::vector<std::uint8_t> dib;
    EXPECT_FALSE(o.doc.LoadImageAndInfo(0, dib, nullptr, nullptr));
    EXPECT_EQ(o.doc.lastError, kErrReadingFile);
  }
  // A file cut short before its page object: the tree still counts the page, whose image
  // is refused as unreadable, never with error 1.
  {
    Opened o(good.substr(0, good.find("7 0 obj")));
    ASSERT_EQ(o.result, 1) << o.doc.lastError;
    std::vector<std::uint8_t> dib;
    EXPECT_FALSE(o.doc.LoadImageAndInfo(0, dib, nullptr, nullptr));
    EXPECT_EQ(o.doc.lastError, kErrReadingFile);
  }
}
