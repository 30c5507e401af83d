// The image encoders and the codec libraries behind them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <zlib.h>

#include <winlayer/state_root_test.h>
#include <win/layer.h>

#include "dib.h"
#include "pagemint.h"
#include "pagemint_class.h"
#include "support.h"
#include "virtual_file.h"
#include "../reader/image_compare.h"

namespace {

std::vector<BYTE> Bytes(HGLOBAL block, DWORD size) {
  auto* p = static_cast<BYTE*>(GlobalLock(block));
  std::vector<BYTE> out(p, p + size);
  GlobalUnlock(block);
  return out;
}

class Encoders : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    pdf = std::make_unique<CCreatePDF>();
  }
  void TearDown() override {
    for (HGLOBAL h : blocks) GlobalFree(h);
    pdf.reset();
    StateRootTest::TearDown();
  }
  HGLOBAL Keep(HGLOBAL h) {
    if (h && h != INVALID_HANDLE_VALUE) blocks.push_back(h);
    return h;
  }
  HGLOBAL Dib(const pmtest::DibShape& shape) { return Keep(pmtest::MakeDib(shape)); }
  std::vector<std::string> TempFiles() {
    WCHAR folder[MAX_PATH];
    DWORD n = GetTempPathW(MAX_PATH, folder);
    std::vector<std::string> names;
    std::string host = winlayer::HostPath(std::u16string(folder, n));
    if (!std::filesystem::exists(host)) return names;
    for (const auto& e : std::filesystem::directory_iterator(host)) names.push_back(e.path().filename());
    return names;
  }

  std::unique_ptr<CCreatePDF> pdf;
  std::vector<HGLOBAL> blocks;
};

TEST_F(Encoders, RunLengthLines) {
  struct Case {
    std::vector<BYTE> row;
    std::vector<BYTE> encoded;
  } cases[] = {
      {{7, 7, 7, 7, 7}, {252, 7}},
      {{1, 2, 1, 2}, {0, 1, 0, 2, 0, 1, 0, 2}},
      {{9}, {0, 9}},
      {std::vector<BYTE>(128, 3), {129, 3}},
      {std::vector<BYTE>(130, 4), {129, 4, 255, 4}},
  };
  for (const Case& c : cases) {
    std::vector<BYTE> out(2 * c.row.size() + 1);
    DWORD length = 0;
    ASSERT_TRUE(pdf->RLEEncriptLine(c.row.data(), static_cast<DWORD>(c.row.size()), out.data(), &length));
    out.resize(length);
    EXPECT_EQ(out, c.encoded);
  }
}

TEST_F(Encoders, RunLengthImageEndsWithTheEndOfDataByte) {
  HGLOBAL dib = Dib({.bits = 8, .width = 3, .height = 2, .pixel = [](int x, int y) -> std::uint32_t { return y ? 5 : static_cast<std::uint32_t>(x); }});
  DWORD size = 0;
  HGLOBAL out = Keep(pdf->ConvertDIB2RLEPDFImage(dib, &size, 5));
  ASSERT_NE(out, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Bytes(out, size), (std::vector<BYTE>{0, 0, 0, 1, 0, 2, 254, 5, 128}));
}

TEST_F(Encoders, UncompressedRowsTopFirstInRedGreenBlue) {
  HGLOBAL dib = Dib({.bits = 24, .width = 2, .height = 2,
                     .pixel = [](int x, int y) -> std::uint32_t { return y == 0 && x == 0 ? 0x030201 : 0x0A0B0C; }});
  DWORD size = 0;
  HGLOBAL out = Keep(pdf->ConvertDIB2UncompressedPDFImage(dib, &size));
  ASSERT_NE(out, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Bytes(out, size), (std::vector<BYTE>{3, 2, 1, 10, 11, 12, 10, 11, 12, 10, 11, 12}));
}

// A pixel value that varies like a scan: a gradient with a little noise, a hash of the
// position so that any pixel can be asked for alone.
std::uint32_t ScanLike(int x, int y, int bits) {
  std::uint32_t n = static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u;
  n = (n ^ (n >> 13)) * 0x5bd1e995u;
  const int noise = static_cast<int>((n >> 24) % 9) - 4;
  auto c = [&](int v) { return static_cast<std::uint32_t>(std::clamp(v + noise, 0, 255)); };
  if (bits == 1) return ((y / 9) % 3 && (n >> 20) % 3) ? 0u : 1u;  // text-like rows of black on white
  if (bits == 8) return c((x / 3 + y / 5) % 256);
  return c(x % 256) << 16 | c(y % 256) << 8 | c(((x / 64 + y / 64) % 2) * 120 + 60);
}

std::vector<BYTE> Inflate(const std::vector<BYTE>& z, std::size_t expected) {
  std::vector<BYTE> out(expected + 1);  // one more: a longer result shows
  uLongf n = static_cast<uLongf>(out.size());
  EXPECT_EQ(uncompress(out.data(), &n, z.data(), static_cast<uLong>(z.size())), Z_OK);
  out.resize(n);
  return out;
}

std::vector<BYTE> CompressWithZlib(const std::vector<BYTE>& raw, int level) {
  uLongf n = compressBound(static_cast<uLong>(raw.size()));
  std::vector<BYTE> out(n);
  EXPECT_EQ(compress2(out.data(), &n, raw.data(), static_cast<uLong>(raw.size()), level), Z_OK);
  out.resize(n);
  return out;
}

// The Flate stream holds exactly the rows the uncompressed encoder gives, whatever the
// level, the size of the image and however it is cut into bands; the PDF around it is
// clean and another extractor finds the same pixels in it.
TEST_F(Encoders, FlateStreamHoldsTheUncompressedRows) {
  struct Case {
    const char* what;
    int bits, width, height;
    bool noise = false;  // incompressible: the compressor stores the rows as they are
  } cases[] = {
      {"1 bit, width not a multiple of 8", 1, 37, 5},
      {"8 bits, width not a multiple of 4", 8, 13, 7},
      {"24 bits, width not a multiple of 4", 24, 7, 3},
      {"24 bits, one row", 24, 1001, 1},
      {"8 bits, one column", 8, 1, 50},
      {"8 bits in several bands", 8, 2501, 1300},
      {"24 bits A4 at 600 dpi in bands", 24, 4962, 7014},
      {"24 bits of noise in bands", 24, 1500, 800, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int bits = c.bits;
    pmtest::DibShape shape{.bits = bits, .width = c.width, .height = c.height,
                           .pixel = [bits](int x, int y) { return ScanLike(x, y, bits); }};
    if (c.noise) {
      shape.pixel = [](int x, int y) {
        std::uint32_t n = static_cast<std::uint32_t>(x) * 2654435761u + static_cast<std::uint32_t>(y) * 40503u;
        n ^= n >> 15;
        n *= 0x2c1b3c6du;
        return (n ^ (n >> 12)) & 0xFFFFFFu;
      };
    }
    HGLOBAL dib = pmtest::MakeDib(shape);
    DWORD rawSize = 0;
    HGLOBAL rawBlock = pdf->ConvertDIB2UncompressedPDFImage(dib, &rawSize);
    ASSERT_NE(rawBlock, INVALID_HANDLE_VALUE);
    const std::vector<BYTE> raw = Bytes(rawBlock, rawSize);
    GlobalFree(rawBlock);
    const bool large = raw.size() > (4u << 20);
    for (DWORD quality : large ? std::vector<DWORD>{12} : std::vector<DWORD>{0, 1, 2, 6, 9, 12}) {
      DWORD size = 0;
      HGLOBAL out = pdf->ConvertDIB2PDFImageW(dib, &size, 4, nullptr, quality);
      ASSERT_NE(out, INVALID_HANDLE_VALUE) << quality;
      const std::vector<BYTE> z = Bytes(out, size);
      GlobalFree(out);
      ASSERT_GE(z.size(), 2u);
      EXPECT_EQ(z[0], 0x78) << quality;  // deflate, 32 KiB window, no preset dictionary
      EXPECT_EQ((z[0] * 256 + z[1]) % 31, 0) << quality;
      EXPECT_TRUE(Inflate(z, raw.size()) == raw) << quality;
    }

    const std::string path = Root() + "/flate.pdf";
    std::filesystem::remove(path);
    ASSERT_EQ(pdf_SaveDIBToPDFW(winlayer::FromUtf8(path).c_str(), dib, u"", 4, 12), 0u);
    GlobalFree(dib);
    std::string report;
    EXPECT_TRUE(pmtest::QpdfClean(path, &report)) << report;
    if (!testpdf::HavePdfImages()) continue;
    const testpdf::Picture theirs = testpdf::PdfImagesPicture(path, 1, Root() + "/images");
    std::filesystem::remove_all(Root() + "/images");
    testpdf::Picture ours;
    ours.width = c.width;
    ours.height = c.height;
    if (bits == 24) ours.rgb = raw;  // the rows are the picture, top row first, in RGB
    for (int y = 0; bits != 24 && y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        const std::uint32_t rgb = pmtest::DibColor(shape, x, y);
        ours.rgb.insert(ours.rgb.end(), {static_cast<std::uint8_t>(rgb >> 16),
                                         static_cast<std::uint8_t>(rgb >> 8),
                                         static_cast<std::uint8_t>(rgb)});
      }
    EXPECT_TRUE(theirs == ours) << theirs.width << "x" << theirs.height;
  }
}

// The banded Flate stream against the rows it was made of, for band cuts that fall anywhere
// in an image: a last band of a few rows, bands that end exactly at the image's end, rows
// larger than a band, odd widths. The images come one after another, large before small, so
// that the buffers kept from one image for the next hold another image's bytes; the stream
// is the same bytes on one worker as on many.
TEST(FlateBands, StreamHoldsTheRowsWhateverTheCutsAndTheWorkers) {
  struct Case {
    const char* what;
    int bits, width, height, level;
  } cases[] = {
      {"1 bit, A4 at 300 dpi, odd width: a short last band", 1, 2481, 3508, 1},
      {"24 bits, odd width, ten bands and a part", 24, 2481, 1300, 1},
      {"1 bit, rows of 1 KiB: bands end exactly at the image's end", 1, 8192, 3072, 6},
      {"24 bits, each row larger than a band", 24, 400001, 3, 1},
      {"8 bits, a band and one row", 8, 1024, 1025, 9},
      {"1 bit, A4 at 300 dpi again, another level", 1, 2481, 3508, 6},
      {"24 bits, one small band: the whole image at once", 24, 17, 9, 1},
      {"24 bits, five pixels a row", 24, 5, 300, 1},
      {"24 bits, six pixels a row", 24, 6, 300, 1},
  };
  std::uint32_t seed = 7;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t stride = (static_cast<std::size_t>(c.width) * c.bits + 31) / 32 * 4;
    const std::size_t palette = c.bits == 1 ? 8 : c.bits == 8 ? 1024 : 0;
    std::vector<BYTE> block(pagemint::kDibHeaderSize + palette + stride * static_cast<std::size_t>(c.height));
    BITMAPINFOHEADER header{};
    header.biSize = 40;
    header.biWidth = c.width;
    header.biHeight = c.height;
    header.biPlanes = 1;
    header.biBitCount = static_cast<WORD>(c.bits);
    std::memcpy(block.data(), &header, sizeof(header));
    // Halftone-like: runs the compressor matches, broken by noise it cannot.
    for (std::size_t i = pagemint::kDibHeaderSize + palette; i < block.size(); ++i) {
      seed = seed * 1103515245u + 12345u;
      block[i] = (seed >> 28) < 11 ? static_cast<BYTE>(i / 7) : static_cast<BYTE>(seed >> 16);
    }
    pagemint::DibLayout layout;
    ASSERT_EQ(pagemint::ParseDib(block.data(), block.size(), layout), 0u);
    // The rows as the stream holds them: top row first, no padding, 24-bit pixels in red,
    // green, blue order.
    std::vector<BYTE> rows;
    for (int y = c.height - 1; y >= 0; --y) {
      const BYTE* row = block.data() + pagemint::kDibHeaderSize + palette + stride * static_cast<std::size_t>(y);
      for (std::size_t x = 0; x < layout.rowBytes; ++x)
        rows.push_back(c.bits == 24 ? row[x - x % 3 + 2 - x % 3] : row[x]);
    }

    std::vector<BYTE> first;
    for (unsigned threads : {1u, 3u, 8u}) {
      std::vector<BYTE> z;
      ASSERT_TRUE(pagemint::DeflateRows(block.data(), layout, c.level, z, threads)) << threads;
      EXPECT_TRUE(Inflate(z, rows.size()) == rows) << threads << " workers";
      if (first.empty()) first = z;
      EXPECT_TRUE(z == first) << threads << " workers against one";
    }
  }
}

// Depths the Flate encoder does not take are refused as before, with 5.
TEST_F(Encoders, FlateRefusesAFourBitBitmap) {
  HGLOBAL dib = Dib({.bits = 4, .width = 9, .height = 3, .palette = std::vector<RGBQUAD>(16), .colorsUsed = 16,
                     .pixel = [](int x, int) { return static_cast<std::uint32_t>(x % 16); }});
  DWORD size = 0;
  EXPECT_EQ(pdf->ConvertDIB2PDFImageW(dib, &size, 4, nullptr, 6), INVALID_HANDLE_VALUE);
  EXPECT_EQ(pdf->LastError, 5u);
}

// At every level the stream is about as small as zlib's own at that level, on pages like
// the ones printed: text on white in 1 bit, smooth shading with sensor noise in 8 and 24.
TEST_F(Encoders, FlateSizeStaysCloseToZlibsAtEachLevel) {
  struct Case {
    const char* what;
    int bits, width, height;
    double fastLevels;  // allowed ratio at levels 1 to 3
  } cases[] = {
      {"24-bit A4 page at 100 dpi, in bands", 24, 827, 1169, 1.03},
      // On noisy gray shading zlib's fast levels (1 to 3) find more than any of libdeflate's
      // levels short of its slow near-optimal ones, which would cost more time than zlib.
      {"8-bit A4 page at 100 dpi", 8, 827, 1169, 1.12},
      {"1-bit A4 page at 200 dpi", 1, 1654, 2338, 1.03},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int bits = c.bits, w = c.width, h = c.height;
    std::uint32_t seed = 12345;  // pixels are asked for in order: the noise is a sequence
    auto noise = [&seed] { return static_cast<int>(((seed = seed * 1103515245u + 12345u) >> 16) % 9) - 4; };
    auto channel = [](int v) { return static_cast<std::uint32_t>(std::clamp(v, 0, 255)); };
    HGLOBAL dib = Dib({.bits = bits, .width = w, .height = h, .pixel = [&](int x, int y) -> std::uint32_t {
      if (bits == 1) return ((y % 50) > 12 && (y % 50) < 37 && (x / 20) % 4 != 3 && noise() > -2) ? 0u : 1u;
      const int n = noise();
      if (bits == 8) return channel((x + y) * 255 / (w + h) + n);
      return channel(x * 255 / w + n) << 16 | channel(y * 255 / h + n) << 8 |
             channel(((x / 64 + y / 64) % 2) * 120 + 60 + n);
    }});
    DWORD rawSize = 0;
    HGLOBAL rawBlock = Keep(pdf->ConvertDIB2UncompressedPDFImage(dib, &rawSize));
    ASSERT_NE(rawBlock, INVALID_HANDLE_VALUE);
    const std::vector<BYTE> raw = Bytes(rawBlock, rawSize);
    for (int level = 0; level <= 9; ++level) {
      DWORD size = 0;
      HGLOBAL out = Keep(pdf->ConvertDIB2PDFImageW(dib, &size, 4, nullptr, static_cast<DWORD>(level)));
      ASSERT_NE(out, INVALID_HANDLE_VALUE);
      const std::size_t zlibSize = CompressWithZlib(raw, level).size();
      const double allowed = level >= 1 && level <= 3 ? c.fastLevels : 1.03;
      EXPECT_LE(static_cast<double>(size), allowed * static_cast<double>(zlibSize))
          << "level " << level << ": " << size << " against zlib's " << zlibSize;
    }
  }
}

TEST_F(Encoders, UnknownCompressionCodes) {
  HGLOBAL dib = Dib({.bits = 24});
  for (DWORD code : {1u, 2u, 3u, 16u, 8u, 512u | 2048u}) {
    DWORD size = 0;
    pdf->LastError = 0;
    EXPECT_EQ(pdf->ConvertDIB2PDFImageW(dib, &size, code, u"", 0), INVALID_HANDLE_VALUE);
    EXPECT_EQ(pdf->LastError, 15u) << code;
  }
}

TEST_F(Encoders, DepthsEachEncoderRefuses) {
  DWORD size = 0;
  EXPECT_EQ(pdf->ConvertDIB2CcittPDFImageW(Dib({.bits = 8}), &size, u"Tagops.dll"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(pdf->LastError, 5u);
  EXPECT_EQ(pdf->ConvertDIB2DctJpegPDFImageW(Dib({.bits = 1}), &size, u"Jfifops.dll", 80, 7), INVALID_HANDLE_VALUE);
  EXPECT_EQ(pdf->LastError, 5u);
  EXPECT_EQ(pdf->ConvertDIB2RLEPDFImage(Dib({.bits = 1}), &size, 5), INVALID_HANDLE_VALUE);
  EXPECT_EQ(pdf->LastError, 5u);
  pdf->LastError = 0;
  EXPECT_EQ(pdf->ConvertDIB2UncompressedPDFImage(nullptr, &size), INVALID_HANDLE_VALUE);
  EXPECT_EQ(pdf->LastError, 0u);  // a null bitmap stores no code
}

TEST_F(Encoders, MissingCodecLibraries) {
  DWORD size = 0;
  HGLOBAL mono = Dib({.bits = 1});
  HGLOBAL color = Dib({.bits = 24});
  struct Case {
    const char16_t* library;
    bool ccitt;
    DWORD error;
  } cases[] = {
      {u"NoSuchCodec.dll", true, 19},  {nullptr, true, 19},        {u"", true, 19},
      {u"Jfifops.dll", true, 19},      {u"NoSuchCodec.dll", false, 21},
      {nullptr, false, 21},            {u"Tagops.dll", false, 21}, {u"JfifopsNone.dll", false, 21},
  };
  for (const Case& c : cases) {
    pdf->LastError = 0;
    HGLOBAL out = c.ccitt ? pdf->ConvertDIB2CcittPDFImageW(mono, &size, c.library)
                          : pdf->ConvertDIB2DctJpegPDFImageW(color, &size, c.library, 75, 7);
    EXPECT_EQ(out, INVALID_HANDLE_VALUE);
    EXPECT_EQ(pdf->LastError, c.error) << (c.library ? winlayer::ToUtf8(c.library) : "null");
  }
}

TEST_F(Encoders, CodecsWithoutTheirMemoryFormGoThroughATemporaryFile) {
  HGLOBAL mono = Dib({.bits = 1, .width = 40, .height = 9, .pixel = [](int x, int y) -> std::uint32_t { return (x ^ y) & 1; }});
  HGLOBAL color = Dib({.bits = 24, .width = 20, .height = 9, .pixel = [](int x, int) -> std::uint32_t { return x * 0x0A0B0C; }});
  DWORD memorySize = 0, fileSize = 0;
  HGLOBAL inMemory = Keep(pdf->ConvertDIB2CcittPDFImageW(mono, &memorySize, u"Tagops.dll"));
  HGLOBAL viaFile = Keep(pdf->ConvertDIB2CcittPDFImageW(mono, &fileSize, u"TagopsNoOpen.dll"));
  ASSERT_NE(inMemory, INVALID_HANDLE_VALUE);
  ASSERT_NE(viaFile, INVALID_HANDLE_VALUE) << pdf->LastError;
  EXPECT_EQ(Bytes(inMemory, memorySize), Bytes(viaFile, fileSize));

  HGLOBAL jpegMemory = Keep(pdf->ConvertDIB2DctJpegPDFImageW(color, &memorySize, u"Jfifops.dll", 80, 7));
  HGLOBAL jpegFile = Keep(pdf->ConvertDIB2DctJpegPDFImageW(color, &fileSize, u"JfifopsFileOnly.dll", 80, 7));
  ASSERT_NE(jpegMemory, INVALID_HANDLE_VALUE);
  ASSERT_NE(jpegFile, INVALID_HANDLE_VALUE) << pdf->LastError;
  EXPECT_EQ(Bytes(jpegMemory, memorySize), Bytes(jpegFile, fileSize));
  EXPECT_TRUE(TempFiles().empty());
}

TEST_F(Encoders, TemporaryFileFormsNeedTheirFunction) {
  DWORD size = 0;
  EXPECT_EQ(pdf->ConvertDIB2CcittPDFImageFileW(Dib({.bits = 1}), &size, u"Jfifops.dll"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(pdf->LastError, 19u);
  EXPECT_EQ(pdf->ConvertDIB2DctJpegPDFImageFileW(Dib({.bits = 8}), &size, u"Tagops.dll", 75, 7), INVALID_HANDLE_VALUE);
  EXPECT_EQ(pdf->LastError, 21u);
}

TEST_F(Encoders, PagesWithAMissingCodecAddNothing) {
  ASSERT_TRUE(pdf->CreatePDFInMemory(nullptr, 0));
  DWORD position = pdf->BytePosition;
  EXPECT_FALSE(pdf->SaveDIBAsPDFPageW(Dib({.bits = 1}), u"NoSuchCodec.dll"));
  EXPECT_EQ(pdf->LastError, 19u);
  EXPECT_FALSE(pdf->SaveDIBAsColorPDFPage(Dib({.bits = 24}), nullptr, 7, 75));
  EXPECT_EQ(pdf->LastError, 21u);
  EXPECT_EQ(pdf->BytePosition, position);
  EXPECT_EQ(pdf->GetNumberOfPages(), 0u);
  pdf->ClosePDFFile();
}

TEST_F(Encoders, PaletteExtraction) {
  DWORD size = 0;
  HGLOBAL dib = Dib({.bits = 8, .palette = {{1, 2, 3, 0}, {4, 5, 6, 0}}, .colorsUsed = 2});
  HGLOBAL rgb = Keep(pdf->ExtractPaletteFromDIB(dib, &size));
  ASSERT_NE(rgb, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Bytes(rgb, size), (std::vector<BYTE>{3, 2, 1, 6, 5, 4}));
  DWORD black = 7;
  EXPECT_TRUE(pdf->CheckDIBPaletteOrder(Dib({.bits = 1}), &black));
  EXPECT_EQ(black, 1u);
  EXPECT_TRUE(pdf->CheckDIBPaletteOrder(Dib({.bits = 1, .palette = {{255, 255, 255, 0}, {0, 0, 0, 0}}}), &black));
  EXPECT_EQ(black, 0u);
  EXPECT_FALSE(pdf->CheckDIBPaletteOrder(nullptr, &black));
  EXPECT_EQ(pdf->LastError, 2u);
}

TEST(VirtualFileMemory, ReadWriteSeekAndOwnership) {
  VirtualFile* f = VirtualFile::CreateInMemory(2);
  ASSERT_NE(f, kNoFile);
  DWORD n = 0;
  EXPECT_TRUE(VirtualFile::Write(f, "hello", 5, &n));
  EXPECT_EQ(VirtualFile::Seek(f, 0, nullptr, 2), 5u);
  EXPECT_EQ(VirtualFile::Seek(f, 1, nullptr, 0), 1u);
  char buffer[8] = {};
  EXPECT_TRUE(VirtualFile::Read(f, buffer, 8, &n));
  EXPECT_EQ(n, 4u);
  EXPECT_STREQ(buffer, "ello");
  EXPECT_FALSE(VirtualFile::Read(f, buffer, 8, &n));  // at the end: nothing to read
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(VirtualFile::Seek(f, 3, nullptr, 1), 8u);
  SetLastError(0);
  EXPECT_FALSE(VirtualFile::Read(f, buffer, 8, &n));
  EXPECT_EQ(GetLastError(), 38u);
  // Writing past the end leaves zeros in the gap.
  EXPECT_TRUE(VirtualFile::Write(f, "!", 1, &n));
  EXPECT_EQ(VirtualFile::GetSize(f, nullptr), 9u);
  BYTE* data = nullptr;
  DWORD size = 0;
  VirtualFile::CloseAndDetach(f, &data, &size);
  ASSERT_EQ(size, 9u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), std::string("hello\0\0\0!", 9));

  BYTE* owned = data;
  VirtualFile* borrowed = VirtualFile::OpenInMemory(owned, size, TRUE);
  SetLastError(0);
  EXPECT_FALSE(VirtualFile::Write(borrowed, "x", 1, &n));
  EXPECT_EQ(GetLastError(), 6009u);
  VirtualFile::CloseAndDetach(borrowed, &data, &size);  // never hands out a borrowed block
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0u);
  pdf_FreePDFInMemory(owned);

  SetLastError(0);
  EXPECT_EQ(VirtualFile::OpenInMemory(nullptr, 1, FALSE), kNoFile);
  EXPECT_EQ(GetLastError(), 1168u);
  SetLastError(0);
  EXPECT_FALSE(VirtualFile::Write(nullptr, "x", 1, &n));
  EXPECT_EQ(GetLastError(), 6u);
  SetLastError(0);
  EXPECT_EQ(VirtualFile::GetSize(kNoFile, nullptr), 0xFFFFFFFFu);
  EXPECT_EQ(GetLastError(), 6u);
}

}  // namespace

namespace {

// Points the temporary folder of this process elsewhere for one test. The layer keeps its
// environment in the host's, so the host's variable is put back as it was.
class TempFolder {
 public:
  explicit TempFolder(const std::u16string& value) {
    const char* old = std::getenv("TMP");
    had_ = old != nullptr;
    if (had_) old_ = old;
    SetEnvironmentVariableW(u"TMP", value.c_str());
  }
  ~TempFolder() {
    if (had_) {
      setenv("TMP", old_.c_str(), 1);
    } else {
      unsetenv("TMP");
    }
  }

 private:
  bool had_ = false;
  std::string old_;
};

TEST_F(Encoders, TemporaryFolderAndFileFailures) {
  HGLOBAL mono = Dib({.bits = 1});
  HGLOBAL color = Dib({.bits = 24});
  DWORD size = 0;
  {
    TempFolder tooLong(winlayer::FromUtf8(Root() + "/" + std::string(300, 'd')));
    EXPECT_EQ(pdf->ConvertDIB2CcittPDFImageW(mono, &size, u"TagopsNoOpen.dll"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(pdf->LastError, 17u);
    EXPECT_EQ(pdf->ConvertDIB2DctJpegPDFImageFileW(color, &size, u"Jfifops.dll", 75, 7), INVALID_HANDLE_VALUE);
    EXPECT_EQ(pdf->LastError, 17u);
  }
  {
    // A file where the folder should be: no temporary file can be made in it.
    pmtest::WriteHostFile(Root() + "/plainfile", {'x'});
    TempFolder notAFolder(winlayer::FromUtf8(Root() + "/plainfile"));
    EXPECT_EQ(pdf->ConvertDIB2CcittPDFImageFileW(mono, &size, u"Tagops.dll"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(pdf->LastError, 18u);
    EXPECT_EQ(pdf->ConvertDIB2DctJpegPDFImageW(color, &size, u"JfifopsFileOnly.dll", 75, 7), INVALID_HANDLE_VALUE);
    EXPECT_EQ(pdf->LastError, 18u);
  }
}

TEST_F(Encoders, CodecFailureIsAnEncodingError) {
  // The JPEG codec takes uncompressed bitmaps only.
  HGLOBAL dib = Dib({.bits = 24});
  auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(dib));
  header->biCompression = BI_BITFIELDS;
  GlobalUnlock(dib);
  DWORD size = 0;
  EXPECT_EQ(pdf->ConvertDIB2DctJpegPDFImageW(dib, &size, u"Jfifops.dll", 75, 7), INVALID_HANDLE_VALUE);
  EXPECT_EQ(pdf->LastError, 20u);
}

}  // namespace
