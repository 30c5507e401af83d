// Small valid documents, one per way a producer may state an image's colour space, decode
// array, filters or place on the page: each is checked by qpdf, then read to the pixels that
// pdfimages extracts, or refused with its code.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "image_compare.h"
#include "pdf_builder.h"
#include "reader/document.h"
#include "reader/filters.h"
#include "reader/lexer.h"
#include "reader/pdfvalue.h"
#include "reader/reader_state.h"

using namespace pmreader;
using namespace testpdf;

namespace {

// Builds one small one-page document for each Case with Make, writes it to a temporary folder,
// checks it with qpdf when qpdf is installed, opens it with PdfDocument and reads page 0. Hex,
// Ascii85, Lzw and RunLength encode data for the filters under test, and Rgb, Gray, Indices and
// Cmyk make the 6 x 4 pictures. Each Case is either refused with its code, checked against the
// plain CMYK conversion, checked against a stated picture, or checked against what pdfimages
// extracts. The remaining tests call the filter decoders and the value parser directly.
std::string Hex(const std::string& bytes) {
  static const char* d = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  // The closing '>' ends the hex data; callers add the opening '<' themselves. For example, the
  // byte 0x1F gives "1F>".
  return out + ">";
}

// Each group of four bytes is read as a big-endian number and written as five base-85 digits
// starting from '!'. The 'z' shorthand is never used, and no "<~" prefix is written.
std::string Ascii85(const std::string& bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    std::uint32_t v = 0;
    const std::size_t n = std::min<std::size_t>(4, bytes.size() - i);
    // A short final group is padded with zero bytes before conversion.
    for (std::size_t k = 0; k < 4; ++k) v = v * 256 + (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0);
    char group[5];
    for (int k = 4; k >= 0; --k) {
      group[k] = static_cast<char>('!' + v % 85);
      v /= 85;
    }
    // A final group of n bytes keeps only n + 1 digits, so 2 leftover bytes give 3 characters.
    // This is why the padding is not decoded back.
    out.append(group, n + 1);
  }
  return out + "~>";
}

// LZW of short data: a clear code, one literal code per byte (9 bits while the table is
// small), the end-of-data code.
std::string Lzw(const std::string& bytes) {
  std::string out;
  std::uint32_t acc = 0;
  int have = 0;
  auto put = [&](unsigned code) {
    // Only the low `have` bits of acc are still unwritten. Older bits shift off the top of the
    // 32-bit value, which does no harm, since at most 8 + 9 bits are ever pending.
    acc = (acc << 9) | code;
    have += 9;
    while (have >= 8) {
      out.push_back(static_cast<char>((acc >> (have - 8)) & 0xff));
      have -= 8;
    }
  };
  // 256 is the clear code and 257 the end-of-data code. For the 24 bytes of Gray(), the decoder's
  // table stays far below the size where codes widen past 9 bits, under either /EarlyChange
  // setting.
  put(256);
  for (unsigned char c : bytes) put(c);
  put(257);
  // The last partial byte is padded with zero bits on the right.
  if (have > 0) out.push_back(static_cast<char>((acc << (8 - have)) & 0xff));
  return out;
}

// Each run is a length byte n - 1 (0 to 127) followed by n literal bytes, and 0x80 ends the data.
// The 72 bytes of Rgb() become the byte 71, the 72 bytes, then 0x80.
std::string RunLength(const std::string& bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 128) {
    const std::size_t n = std::min<std::size_t>(128, bytes.size() - i);
    out.push_back(static_cast<char>(n - 1));
    out += bytes.substr(i, n);
  }
  return out + "\x80";
}

// 6 x 4 test pictures.
std::string Rgb() {
  std::string s;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) s += {static_cast<char>(x * 40), static_cast<char>(y * 60), static_cast<char>(200 - x * 30)};
  return s;
}
std::string Gray() {
  std::string s;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) s.push_back(static_cast<char>(x * 40 + y * 7));
  return s;
}
std::string Indices(int bits) {
  // 6 pixels a row at `bits` bits each, values cycling below 4.
  std::string s;
  for (int y = 0; y < 4; ++y) {
    std::uint32_t acc = 0;
    int have = 0;
    for (int x = 0; x < 6; ++x) {
      // 1-bit samples alternate 0 and 1. Wider samples cycle 0 to 3, so they stay within a palette
      // whose highest index is 3.
      acc = (acc << bits) | static_cast<std::uint32_t>((x + y) % (bits == 1 ? 2 : 4));
      have += bits;
      while (have >= 8) {
        s.push_back(static_cast<char>((acc >> (have - 8)) & 0xff));
        have -= 8;
      }
    }
    // Each row ends on a byte boundary. At 1 bit a row is 6 bits padded to one byte; at 4 bits it
    // is exactly 3 bytes.
    if (have) s.push_back(static_cast<char>((acc << (8 - have)) & 0xff));
  }
  return s;
}
std::string Cmyk() {
  std::string s;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x)
      s += {static_cast<char>(x * 40), static_cast<char>(y * 50), static_cast<char>(100), static_cast<char>(x * y * 10)};
  return s;
}

// The JPEG data of a fixture made by img2pdf (64 x 48, three components).
std::string Jpeg() {
  const std::string pdf = ReadAll(DataDir() / "img2pdf_jpeg.pdf");
  const std::size_t soi = pdf.find("\xFF\xD8\xFF");
  const std::size_t eoi = pdf.find("\xFF\xD9", soi);
  // The data runs from the first start-of-image marker to the first end-of-image marker after it.
  // If either is missing, an empty string is returned.
  return soi == std::string::npos || eoi == std::string::npos ? std::string() : pdf.substr(soi, eoi + 2 - soi);
}

// 12 bytes are four RGB entries, matching the highest index 3 used with it.
const std::string kPalette("\xFF\x00\x00\x00\x80\x00\x00\x00\xFF\xF0\xF0\x20", 12);

// By default, the page's resources name the image /Im5, and the content scales it to fill the 6 x
// 4 MediaBox.
struct Layout {
  std::string imageDict;   // without /Length
  std::string data;
  std::string pageExtra;   // inside the page dictionary
  std::string pagesExtra;  // inside the /Pages node
  std::string resources = "<< /XObject << /Im5 5 0 R >> >>";
  std::string content = "q 6 0 0 4 0 0 cm /Im5 Do Q\n";
  std::vector<std::pair<int, std::string>> objects;  // further objects (number, body)
  std::vector<std::pair<int, std::pair<std::string, std::string>>> streams;  // number, dict, data
};

// Object numbers are fixed: 1 catalog, 3 page tree, 5 image, 7 page, 8 content. Further objects
// and streams must use other numbers, such as 9.
std::string Make(const Layout& l) {
  Builder b;
  b.Object(1, "<< /Type /Catalog /Pages 3 0 R >>");
  b.Object(3, "<< /Type /Pages /Count 1 /Kids [ 7 0 R ] " + l.pagesExtra + " >>");
  b.Stream(5, "/Type /XObject /Subtype /Image " + l.imageDict, l.data);
  b.Object(7, "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 6 4] " +
                  (l.resources.empty() ? std::string() : "/Resources " + l.resources) + " /Contents 8 0 R " +
                  l.pageExtra + " >>");
  b.Stream(8, "", l.content);
  for (const auto& [n, body] : l.objects) b.Object(n, body);
  for (const auto& [n, s] : l.streams) b.Stream(n, s.first, s.second);
  b.Xref("");
  return b.bytes();
}

// Pixels as RGB triples, top row first, from 1-bit indices and two colours.
std::string TwoColours(const std::string& zero, const std::string& one) {
  const std::string bits = Indices(1);
  std::string out;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) out += ((static_cast<unsigned char>(bits[y]) >> (7 - x)) & 1) ? one : zero;
  return out;
}
std::string GrayTriples() {
  std::string out;
  // Each grey value is repeated as red, green and blue.
  for (char g : Gray()) out += std::string(3, g);
  return out;
}

struct Case {
  const char* what;
  Layout layout;
  std::uint32_t refusal = 0;  // 0: read to pdfimages' pixels
  bool cmyk = false;          // compared with the plain conversion instead
  // Where pdfimages shows something else than the page (calibrated spaces it converts,
  // 1-bit data it writes as they stand): the picture expected, RGB triples top row first.
  std::string expected;
};

std::vector<Case> Cases() {
  // Shared by the 8-bit 6 x 4 cases; the DCT cases state 64 x 48 instead.
  const std::string rgb = "/Width 6 /Height 4 /BitsPerComponent 8 ";
  std::vector<Case> c;
  // The fields are filled in order: what, then layout (imageDict, data, pageExtra, pagesExtra,
  // resources, content, objects, streams), then refusal, cmyk and expected.
  c.push_back({"DeviceRGB by reference", {rgb + "/ColorSpace 9 0 R", Rgb(), "", "", "<< /XObject << /Im5 5 0 R >> >>",
                                          "q 6 0 0 4 0 0 cm /Im5 Do Q\n", {{9, "/DeviceRGB"}}}});
  c.push_back({"CalRGB", {rgb + "/ColorSpace [/CalRGB << /WhitePoint [1 1 1] >>]", Rgb()}, 0, false, Rgb()});
  c.push_back({"ICCBased with /N 3", {rgb + "/ColorSpace [/ICCBased 9 0 R]", Rgb(), "", "", "<< /XObject << /Im5 5 0 R >> >>",
                                      "q 6 0 0 4 0 0 cm /Im5 Do Q\n", {}, {{9, {"/N 3 /Alternate /DeviceRGB", "profile"}}}}});
  c.push_back({"DeviceGray", {rgb + "/ColorSpace /DeviceGray", Gray()}});
  c.push_back({"CalGray", {rgb + "/ColorSpace [/CalGray << /WhitePoint [1 1 1] >>]", Gray()}, 0, false, GrayTriples()});
  c.push_back({"ICCBased with /N 1", {rgb + "/ColorSpace [/ICCBased 9 0 R]", Gray(), "", "", "<< /XObject << /Im5 5 0 R >> >>",
                                      "q 6 0 0 4 0 0 cm /Im5 Do Q\n", {}, {{9, {"/N 1", "profile"}}}}});
  // /CS /CS0 names no built-in space, so it must be looked up in the page's /ColorSpace resources.
  c.push_back({"inline image with a colour space named in the resources", {rgb, "", "", "",
                                                       "<< /ColorSpace << /CS0 [/Indexed /DeviceRGB 3 <" + Hex(kPalette) + "] >> >>",
                                                       "q 6 0 0 4 0 0 cm BI /W 6 /H 4 /BPC 8 /CS /CS0 ID " + Indices(8) + " EI Q\n"}});
  // With resources empty, only the /Pages node carries /Resources.
  c.push_back({"resources inherited from the page tree", {rgb + "/ColorSpace /DeviceGray", Gray(), "",
                                                          "/Resources << /XObject << /Im5 5 0 R >> >>", ""}});
  // The form is listed first but never drawn; the picture read must still be Im5.
  c.push_back({"form listed before the image", {rgb + "/ColorSpace /DeviceRGB", Rgb(), "", "",
                                                "<< /XObject << /Fm0 9 0 R /Im5 5 0 R >> >>", "q 6 0 0 4 0 0 cm /Im5 Do Q\n", {},
                                                {{9, {"/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "0 0 1 1 re f"}}}}});
  // The image is reached only through the form's own resources, under another name, Im1.
  c.push_back({"image drawn inside a form", {rgb + "/ColorSpace /DeviceRGB", Rgb(), "", "",
                                             "<< /XObject << /Fm0 9 0 R >> >>", "/Fm0 Do\n", {},
                                             {{9, {"/Type /XObject /Subtype /Form /BBox [0 0 6 4] /Resources << /XObject << /Im1 5 0 R >> >>",
                                                   "q 6 0 0 4 0 0 cm /Im1 Do Q"}}}}});
  c.push_back({"Indexed palette as a stream", {rgb + "/ColorSpace [/Indexed /DeviceRGB 3 9 0 R]", Indices(8), "", "",
                                               "<< /XObject << /Im5 5 0 R >> >>", "q 6 0 0 4 0 0 cm /Im5 Do Q\n", {},
                                               {{9, {"", kPalette}}}}});
  c.push_back({"Indexed palette as a hexadecimal string", {rgb + "/ColorSpace [/Indexed /DeviceRGB 3 <" + Hex(kPalette) + "]", Indices(8)}});
  c.push_back({"Indexed palette as a literal string", {rgb + "/ColorSpace [/Indexed /DeviceRGB 3 (\\377\\000\\000\\000\\200\\000\\000\\000\\377\\360\\360\\040)]", Indices(8)}});
  // pdfimages writes 1-bit data as it stands, so the expected picture is built from the two
  // palette entries instead.
  c.push_back({"1-bit image with a colour palette", {"/Width 6 /Height 4 /BitsPerComponent 1 /ColorSpace [/Indexed /DeviceRGB 1 <FF0000000080>]", Indices(1)},
               0, false, TwoColours(std::string("\xFF\x00\x00", 3), std::string("\x00\x00\x80", 3))});
  c.push_back({"4-bit Indexed", {"/Width 6 /Height 4 /BitsPerComponent 4 /ColorSpace [/Indexed /DeviceRGB 3 <" + Hex(kPalette) + "]", Indices(4)}});
  c.push_back({"2-bit grey", {"/Width 6 /Height 4 /BitsPerComponent 2 /ColorSpace /DeviceGray", Indices(2)}});
  c.push_back({"Indexed over DeviceGray", {rgb + "/ColorSpace [/Indexed /DeviceGray 3 <00408010>]", Indices(8)}});
  // cmyk set: checked against the conversion formula below, not against pdfimages.
  c.push_back({"DeviceCMYK", {rgb + "/ColorSpace /DeviceCMYK", Cmyk()}, 0, true});
  c.push_back({"ICCBased with /N 4, Flate", {rgb + "/ColorSpace [/ICCBased 9 0 R] /Filter /FlateDecode", Deflate(Cmyk()), "", "",
                                             "<< /XObject << /Im5 5 0 R >> >>", "q 6 0 0 4 0 0 cm /Im5 Do Q\n", {},
                                             {{9, {"/N 4", "profile"}}}}, 0, true});
  // Decode [1 0] reverses the samples, so 0 is read as white.
  c.push_back({"Decode [1 0] on grey", {rgb + "/ColorSpace /DeviceGray /Decode [1 0]", Gray()}});
  c.push_back({"Decode [1 0] on a 1-bit image", {"/Width 6 /Height 4 /BitsPerComponent 1 /ColorSpace /DeviceGray /Decode [1 0]", Indices(1)}});
  // A mask paints where its samples are 0, in black unless the page says otherwise.
  c.push_back({"image mask", {"/Width 6 /Height 4 /ImageMask true", Indices(1)}, 0, false,
               TwoColours(std::string(3, '\0'), std::string(3, '\xFF'))});
  // Filters are undone in the order listed, so the data is the hex form of the Flate data.
  c.push_back({"ASCIIHex then Flate", {rgb + "/ColorSpace /DeviceRGB /Filter [/ASCIIHexDecode /FlateDecode]", Hex(Deflate(Rgb()))}});
  c.push_back({"ASCII85 then Flate", {rgb + "/ColorSpace /DeviceRGB /Filter [/ASCII85Decode /FlateDecode]", Ascii85(Deflate(Rgb()))}});
  c.push_back({"ASCII85 alone", {rgb + "/ColorSpace /DeviceGray /Filter /ASCII85Decode", Ascii85(Gray())}});
  c.push_back({"LZW", {rgb + "/ColorSpace /DeviceGray /Filter /LZWDecode", Lzw(Gray())}});
  c.push_back({"LZW with /EarlyChange 0", {rgb + "/ColorSpace /DeviceGray /Filter /LZWDecode /DecodeParms << /EarlyChange 0 >>", Lzw(Gray())}});
  c.push_back({"RunLength", {rgb + "/ColorSpace /DeviceRGB /Filter /RunLengthDecode", RunLength(Rgb())}});
  c.push_back({"ASCII85 then DCT", {"/Width 64 /Height 48 /BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter [/ASCII85Decode /DCTDecode]",
                                     Ascii85(Jpeg())}});
  // A three-component JPEG declared as DeviceCMYK is refused with kErrCompression.
  c.push_back({"DCT in DeviceCMYK", {"/Width 64 /Height 48 /BitsPerComponent 8 /ColorSpace /DeviceCMYK /Filter /DCTDecode", Jpeg()},
               kErrCompression});
  // /CS /G is the short inline-image name for DeviceGray.
  c.push_back({"inline image", {rgb, "", "", "", "<< >>",
                                "q 6 0 0 4 0 0 cm BI /W 6 /H 4 /BPC 8 /CS /G ID " + Gray() + " EI Q\n"}});
  // Refused cases are never decoded, so "xx" is enough data for them.
  c.push_back({"CCITT Group 3 (the codec reads Group 4 only)", {"/Width 6 /Height 4 /BitsPerComponent 1 /ColorSpace /DeviceGray /Filter /CCITTFaxDecode /DecodeParms << /K 0 /Columns 6 >>", "xx"}, kErrCompression});
  c.push_back({"DeviceN", {rgb + "/ColorSpace [/DeviceN [/A /B] /DeviceCMYK 9 0 R]", "xx", "", "", "<< /XObject << /Im5 5 0 R >> >>",
                           "q 6 0 0 4 0 0 cm /Im5 Do Q\n", {{9, "<< /FunctionType 2 /Domain [0 1] /N 1 >>"}}}, kErrCompression});
  return c;
}

}  // namespace

TEST(ImageValues, ReadToPdfImagesPixelsOrRefusedWithTheirCode) {
  if (!HavePdfImages()) GTEST_SKIP() << "pdfimages (poppler-utils) is not installed";
  // qpdf is optional; without it the documents are not checked but are still read.
  const bool qpdf = std::system("qpdf --version >/dev/null 2>&1") == 0;
  const auto dir = std::filesystem::temp_directory_path() / ("pm_values_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  int n = 0;
  for (const Case& c : Cases()) {
    // Every failure below is labelled with the case's description.
    SCOPED_TRACE(c.what);
    const std::string bytes = Make(c.layout);
    const auto file = dir / ("case" + std::to_string(n++) + ".pdf");
    {
      std::ofstream out(file, std::ios::binary);
      out << bytes;
    }
    if (qpdf) {
      EXPECT_EQ(std::system(("qpdf --check '" + file.string() + "' >/dev/null 2>&1").c_str()), 0);
    }
    auto services = pmreader::MakeLibraryServices();
    PdfDocument doc;
    // Every case must open; refusals are expected only from LoadImageAndInfo.
    ASSERT_EQ(doc.Open(Source(bytes), services.get()), 1) << doc.lastError;
    std::vector<std::uint8_t> dib;
    const bool read = doc.LoadImageAndInfo(0, dib, nullptr, nullptr);
    if (c.refusal) {
      EXPECT_FALSE(read);
      EXPECT_EQ(doc.lastError, c.refusal);
      continue;
    }
    ASSERT_TRUE(read) << doc.lastError;
    const Picture mine = FromDib(dib.data(), dib.size());
    if (c.cmyk) {
      // Red = 255 - min(255, cyan + black), and so on.
      const std::string s = Cmyk();
      ASSERT_EQ(mine.rgb.size(), 6u * 4u * 3u);
      // For example, cyan 200 with black 150 gives 255 - min(255, 350) = 0 for red.
      for (std::size_t i = 0; i < 24; ++i)
        for (int k = 0; k < 3; ++k)
          EXPECT_EQ(mine.rgb[3 * i + k],
                    255 - std::min(255, static_cast<unsigned char>(s[4 * i + k]) + static_cast<unsigned char>(s[4 * i + 3])))
              << "pixel " << i;
      continue;
    }
    if (!c.expected.empty()) {
      EXPECT_EQ(std::string(mine.rgb.begin(), mine.rgb.end()), c.expected);
      continue;
    }
    const Picture theirs = PdfImagesPicture(file, 1, dir / ("img" + std::to_string(n)));
    ASSERT_GT(theirs.width, 0);
    EXPECT_EQ(mine.width, theirs.width);
    EXPECT_EQ(mine.height, theirs.height);
    EXPECT_TRUE(mine.rgb == theirs.rgb);
  }
  std::filesystem::remove_all(dir);
}

TEST(ImageValues, FilterDecoders) {
  std::vector<std::uint8_t> out;
  auto run = [&](FilterResult (*f)(const std::uint8_t*, std::size_t, std::vector<std::uint8_t>&, std::size_t),
                 const std::string& in, std::size_t limit = 1024) {
    // limit bounds the decoded output; going past it is reported as TooLarge.
    return f(reinterpret_cast<const std::uint8_t*>(in.data()), in.size(), out, limit);
  };
  // Whitespace is skipped and either letter case is accepted. The odd final digit 6 is padded to
  // 0x60, which is '`'.
  EXPECT_EQ(run(AsciiHexDecode, "48 65 6c6C 6>"), FilterResult::Ok);
  EXPECT_EQ(std::string(out.begin(), out.end()), "Hell`");
  // G is not a hex digit, so the data is reported as damaged.
  EXPECT_EQ(run(AsciiHexDecode, "4G>"), FilterResult::Damaged);
  EXPECT_EQ(run(Ascii85Decode, "<~87cURDZ~>"), FilterResult::Ok);
  EXPECT_EQ(std::string(out.begin(), out.end()), "Hello");
  // z stands for four zero bytes.
  EXPECT_EQ(run(Ascii85Decode, "z~>"), FilterResult::Ok);
  EXPECT_EQ(out, std::vector<std::uint8_t>(4, 0));
  EXPECT_EQ(run(Ascii85Decode, "s8W-\"~>"), FilterResult::Damaged);  // beyond 32 bits
  // Four z groups decode to 16 bytes, more than the limit of 8.
  EXPECT_EQ(run(Ascii85Decode, "zzzz~>", 8), FilterResult::TooLarge);
  // Length byte 2 copies the next 3 bytes. 0xFE (254) repeats the next byte 257 - 254 = 3 times,
  // and 0x80 ends the data.
  EXPECT_EQ(run(RunLengthDecode, std::string("\x02" "abc" "\xFE" "x" "\x80", 7)), FilterResult::Ok);
  EXPECT_EQ(std::string(out.begin(), out.end()), "abcxxx");
  // LZW: the classic example from the format's description.
  const std::string lzw("\x80\x0B\x60\x50\x22\x0C\x0C\x85\x01", 9);
  EXPECT_EQ(LzwDecode(reinterpret_cast<const std::uint8_t*>(lzw.data()), lzw.size(), out, 1024, true), FilterResult::Ok);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{45, 45, 45, 45, 45, 65, 45, 45, 45, 66}));
  const std::string bad("\x80\x4B\x00", 3);  // clear, then code 300: beyond the table
  EXPECT_EQ(LzwDecode(reinterpret_cast<const std::uint8_t*>(bad.data()), bad.size(), out, 1024, true), FilterResult::Damaged);
}

TEST(ImageValues, ParsedValues) {
  // The text covers a reference inside an array, an escaped parenthesis, a hex string with a
  // space, a #41 escape in a name, a negative real, null, and stream data after CR LF.
  const std::string text = "12 0 obj << /A [1 2 0 R (x\\)y) <41 42>] /B << /C /N#41me >> /D -3.5 /E null >>\nstream\r\nDATA";
  std::uint32_t number = 0;
  PdfValue v;
  std::size_t data = 0;
  // data receives the offset just past "stream\r\n", where the stream bytes begin.
  ASSERT_TRUE(ParseIndirectObject(Bytes(text), text.size(), number, v, data));
  EXPECT_EQ(number, 12u);
  ASSERT_NE(v.Get("A"), nullptr);
  const auto& a = v.Get("A")->items;
  ASSERT_EQ(a.size(), 4u);
  EXPECT_TRUE(a[0].Is(PdfValue::Kind::Int));
  EXPECT_TRUE(a[1].Is(PdfValue::Kind::Ref));
  EXPECT_EQ(a[1].number, 2u);
  EXPECT_EQ(a[2].text, "x)y");
  EXPECT_EQ(a[3].text, "AB");
  // The #41 escape decodes to 'A', so /N#41me is the name NAme.
  EXPECT_TRUE(v.Get("B")->Get("C")->IsName("NAme"));
  double d = 0;
  EXPECT_TRUE(v.Get("D")->AsNumber(d));
  EXPECT_EQ(d, -3.5);
  EXPECT_EQ(text.substr(data), "DATA");
  // A key inside a nested dictionary is not the outer one's.
  EXPECT_EQ(v.Get("C"), nullptr);
  // Nesting beyond the bound and values cut short are refused.
  std::string deep(200, '[');
  std::size_t pos = 0;
  EXPECT_FALSE(ParseValue(Bytes(deep), deep.size(), pos, v));
  // A literal string still open at the end of the input is refused.
  const std::string cut = "<< /A (open";
  pos = 0;
  EXPECT_FALSE(ParseValue(Bytes(cut), cut.size(), pos, v));
}
