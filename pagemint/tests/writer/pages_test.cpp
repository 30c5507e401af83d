// Whole documents of every page kind, to a file and to memory, checked by qpdf and rendered
// back by pdftoppm.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <winlayer/state_root_test.h>
#include <win/layer.h>

#include "pagemint.h"
#include "support.h"

namespace {

using pmtest::DibShape;

// One page format to test: the bitmap depth, the compression code passed to the writer, and the
// largest per-channel difference allowed after rendering.
struct PageKind {
  const char* name;
  int bits;
  DWORD compression;
  int tolerance;  // per channel; 0 for lossless kinds
  bool whiteFirst = false;  // 1 bit: palette entry 0 is white
};

// The kinds named Jpeg (codes 7 and 4096) are the only ones with a tolerance, 12; the last two
// repeat 1-bit kinds with palette entry 0 white, so the writer must follow the palette instead of
// treating index 0 as black.
const PageKind kKinds[] = {
    {"Bits1None", 1, 0, 0},       {"Bits1Flate", 1, 4, 0},       {"Bits1Ccitt", 1, 6, 0},
    {"Bits1CcittFlag", 1, 2048, 0}, {"Bits8Palette", 8, 0, 0},   {"Bits8RunLength", 8, 5, 0},
    {"Bits8Flate", 8, 512, 0},    {"Bits8Jpeg", 8, 7, 12},       {"Bits24None", 24, 32, 0},
    {"Bits24Flate", 24, 4, 0},    {"Bits24Jpeg", 24, 4096, 12},
    {"Bits1WhiteFirstCcitt", 1, 6, 0, true}, {"Bits1WhiteFirstNone", 1, 0, 0, true},
};

// gtest calls this PrintTo to show the kind's name in failure messages instead of raw bytes.
void PrintTo(const PageKind& k, std::ostream* os) { *os << k.name; }

// A picture that tells rows, columns and colours apart: stripes, a diagonal, a border.
DibShape Picture(int bits) {
  DibShape s;
  s.bits = bits;
  s.width = 37;  // not a multiple of 8 or 4: row padding matters
  s.height = 23;
  if (bits == 1) {
    // Set pixels lie on the diagonal, in column 0, in row 2, and wherever x + y is a multiple of
    // 5.
    s.pixel = [](int x, int y) -> std::uint32_t { return (x == y || x == 0 || y == 2 || (x + y) % 5 == 0) ? 1 : 0; };
  } else if (bits == 8) {
    // RGBQUAD holds blue, green, red: entry i is red i, green 255 - i, blue 7i wrapped to a byte,
    // so a swap of red and blue shows.
    for (int i = 0; i < 256; ++i)
      s.palette.push_back(RGBQUAD{static_cast<BYTE>(i * 7), static_cast<BYTE>(255 - i), static_cast<BYTE>(i), 0});
    // Index (x / 4 + 3y) mod 256: pixel (8, 2) gets 2 + 6 = 8.
    s.pixel = [](int x, int y) -> std::uint32_t { return static_cast<std::uint32_t>((x / 4 + y * 3) % 256); };
  } else {
    // Packed as 0xRRGGBB: red 6x (at most 216 for x = 36), green 11y (at most 242 for y = 22),
    // blue 200 left of column 18 and 20 from there on.
    s.pixel = [](int x, int y) -> std::uint32_t {
      return (static_cast<std::uint32_t>(x * 6) << 16) | (static_cast<std::uint32_t>(y * 11) << 8) |
             static_cast<std::uint32_t>(x < 18 ? 200 : 20);
    };
  }
  return s;
}

// JPEG pages are compared on smooth pictures: block artefacts on hard edges are not faults.
DibShape SmoothPicture(int bits) {
  DibShape s = Picture(bits);
  if (bits == 8) {
    s.palette.clear();
    for (int i = 0; i < 256; ++i)
      s.palette.push_back(RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(i / 2), static_cast<BYTE>(255 - i), 0});
    // Index 3x + 2y reaches at most 3 * 36 + 2 * 22 = 152 and neighbours differ by small steps,
    // which JPEG keeps within the tolerance.
    s.pixel = [](int x, int y) -> std::uint32_t { return static_cast<std::uint32_t>(x * 3 + y * 2); };
  } else {
    s.pixel = [](int x, int y) -> std::uint32_t {
      // Red 5x (at most 180), green 8y (at most 176), blue fixed at 128: no hard edges.
      return (static_cast<std::uint32_t>(x * 5) << 16) | (static_cast<std::uint32_t>(y * 8) << 8) | 128u;
    };
  }
  return s;
}

class PageKinds : public winlayer::testing::StateRootTest,
                  public ::testing::WithParamInterface<PageKind> {
 protected:
  // Checks with qpdf and CheckStructure, renders the first page, then compares each pixel's three
  // channels with the bitmap colour and reports the worst difference and where it was.
  void ExpectRendersAs(const std::string& path, const DibShape& shape, int tolerance) {
    std::string report;
    EXPECT_TRUE(pmtest::QpdfClean(path, &report)) << report;
    EXPECT_EQ(pmtest::CheckStructure(pmtest::ReadHostFile(path)), "");
    pmtest::Raster r;
    ASSERT_TRUE(pmtest::RenderFirstPage(path, r));
    ASSERT_EQ(r.width, shape.width);
    ASSERT_EQ(r.height, shape.height);
    int worst = 0, wx = 0, wy = 0;
    for (int y = 0; y < shape.height; ++y) {
      for (int x = 0; x < shape.width; ++x) {
        std::uint32_t want = pmtest::DibColor(shape, x, y);
        const std::uint8_t* got = &r.rgb[3 * (static_cast<size_t>(y) * r.width + x)];
        for (int c = 0; c < 3; ++c) {
          // The shift 16 - 8c picks red, green, blue for c = 0, 1, 2, the same order as the
          // rendered bytes.
          int d = std::abs(static_cast<int>((want >> (16 - 8 * c)) & 0xFF) - got[c]);
          if (d > worst) worst = d, wx = x, wy = y;
        }
      }
    }
    EXPECT_LE(worst, tolerance) << "at " << wx << "," << wy;
  }

  DibShape ShapeFor(const PageKind& k) {
    // A nonzero tolerance marks a JPEG kind, which gets the smooth picture.
    DibShape s = k.tolerance ? SmoothPicture(k.bits) : Picture(k.bits);
    // Pixel values stay the same, so with white first every rendered colour is the opposite of the
    // default 1-bit palette.
    if (k.whiteFirst) s.palette = {{255, 255, 255, 0}, {0, 0, 0, 0}};
    return s;
  }
};

TEST_P(PageKinds, FileIsCleanAndRendersAsTheBitmap) {
  const PageKind& k = GetParam();
  DibShape shape = ShapeFor(k);
  HGLOBAL dib = pmtest::MakeDib(shape);
  std::string path = Root() + "/page.pdf";
  std::u16string wpath = winlayer::FromUtf8(path);
  PDFHANDLE h = 0;
  ASSERT_EQ(pdf_Init_PDF(&h), 0u);
  ASSERT_EQ(pdf_CreatePDFW(h, wpath.c_str()), 0u);
  // Codes 7 and 4096 go to Jfifops.dll; all others use Tagops.dll.
  const char16_t* codec = k.compression == 7 || k.compression == 4096 ? u"Jfifops.dll" : u"Tagops.dll";
  ASSERT_EQ(pdf_SaveDIBAsColorPDFPageW(h, dib, codec, k.compression, 90), 0u);
  EXPECT_EQ(pdf_GetNumberOfPages(h), 1u);
  ASSERT_EQ(pdf_FinishPDF(h), 0u);
  EXPECT_EQ(pdf_Release_PDF(h), 0u);
  GlobalFree(dib);
  ExpectRendersAs(path, shape, k.tolerance);
}

TEST_P(PageKinds, MemoryDocumentIsCleanAndRendersAsTheBitmap) {
  const PageKind& k = GetParam();
  DibShape shape = ShapeFor(k);
  HGLOBAL dib = pmtest::MakeDib(shape);
  BYTE* document = nullptr;
  DWORD size = 64;  // initial capacity: the document grows past it
  const char16_t* codec = k.compression == 7 || k.compression == 4096 ? u"Jfifops.dll" : u"Tagops.dll";
  // size goes in as the starting capacity and comes back as the length of the finished document.
  ASSERT_EQ(pdf_SaveDIBToPDFInMemory(&document, &size, dib, codec, k.compression, 90), 0u);
  ASSERT_NE(document, nullptr);
  std::string path = Root() + "/memory.pdf";
  // The buffer is written to a file because qpdf and pdftoppm read paths.
  pmtest::WriteHostFile(path, std::vector<std::uint8_t>(document, document + size));
  EXPECT_EQ(pdf_FreePDFInMemory(document), 0u);
  GlobalFree(dib);
  ExpectRendersAs(path, shape, k.tolerance);
}

INSTANTIATE_TEST_SUITE_P(Writer, PageKinds, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
