// GlobalDib and the bitmap helpers against small fixture bitmaps of every depth, and the
// damaged headers that must be refused before a pixel is read.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <win/layer.h>
#include <win/windows.h>
#include <winlayer/state_root_test.h>

#include "pagemint_utilities.h"

namespace {

using pagemint::DibError;
using pagemint::GlobalDib;

// Every fixture bitmap is 5 pixels wide and 3 high; Expected, PixelAt loops and the rotation
// checks all rely on these two sizes.
constexpr LONG kW = 5, kH = 3;

// Fixture bitmaps are read from the directory named by the PM_UTILITY_DATA build macro.
std::string DataPath(const std::string& name) { return std::string(PM_UTILITY_DATA) + "/" + name; }
std::u16string Wide(const std::string& s) { return winlayer::FromUtf8(s); }

// Reads the whole file in binary mode into a vector of bytes, so a damaged copy can be made from
// it.
std::vector<BYTE> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

// The value make_bitmaps.py put at (x, y), y from the top.
DWORD Expected(WORD bits, LONG x, LONG y) {
  // Pixels are numbered row by row from the top-left corner: (x=2, y=1) gives n = 2 + 5 * 1 = 7.
  const DWORD n = static_cast<DWORD>(x + kW * y);
  // Indexed depths wrap the number to the table size: n = 7 gives 1 on 1 bit (7 % 2) and 7 on 4 or
  // 8 bits.
  if (bits <= 8) return n % (1u << bits);
  // Only the low 15 bits are kept for 16-bit pixels, so the top bit of each value is always zero.
  if (bits == 16) return (n * 0x0421) & 0x7FFF;
  if (bits == 24) return (n * 0x010203) & 0xFFFFFF;
  // 32-bit values use the full product; the unsigned multiplication wraps past 0xFFFFFFFF rather
  // than failing.
  return n * 0x01020304;
}

// Read straight from the rows, apart from the class: (x, y) with y from the top.
DWORD PixelAt(const GlobalDib& dib, LONG x, LONG y, bool topDown = false) {
  // Rows are stored bottom-up unless topDown is set, so a y counted from the top maps to row
  // Height-1-y: with height 3, y=0 reads the last stored row. Stride is the padded byte length of
  // one row.
  const BYTE* row = dib.Bits() + static_cast<std::size_t>(topDown ? y : dib.Height() - 1 - y) * dib.Stride();
  const WORD bits = dib.BitsPerPixel();
  switch (bits) {
    // The leftmost pixel sits in the high bit: x=9 reads byte 1 shifted right by 6.
    case 1: return (row[x / 8] >> (7 - x % 8)) & 1;
    // On 4 bits, even x is the high nibble and odd x the low nibble of byte x/2.
    case 4: return (x & 1) ? row[x / 2] & 0xF : row[x / 2] >> 4;
    case 8: return row[x];
    // Multi-byte pixels are assembled little-endian, lowest byte first.
    case 16: return row[2 * x] | (row[2 * x + 1] << 8);
    case 24: return row[3 * x] | (row[3 * x + 1] << 8) | (row[3 * x + 2] << 16);
    default: {
      // memcpy avoids an unaligned 4-byte read; 32 bits and any depth not named above end up here.
      DWORD v;
      std::memcpy(&v, row + 4 * x, 4);
      return v;
    }
  }
}

// One expected reading of a fixture file: its depth, colour count, palette bytes and total header
// bytes.
struct Fixture {
  const char* file;
  WORD bits;
  DWORD colors;
  DWORD paletteSize;
  std::size_t headerSize;  // header, masks and colour table
};
// Header sizes are the header plus table: 40 + 8 for two 4-byte entries, 40 + 64 for 16, 40 + 1024
// for 256, and 40 alone above 8 bits. core4.bmp uses 3-byte entries, 16 * 3 = 48, so its 60 leaves
// a 12-byte header.
const Fixture kFixtures[] = {
    {"bits1.bmp", 1, 2, 8, 48},       {"bits4.bmp", 4, 16, 64, 104},  {"bits8.bmp", 8, 256, 1024, 1064},
    {"bits16.bmp", 16, 0, 0, 40},     {"bits24.bmp", 24, 0, 0, 40},   {"bits32.bmp", 32, 0, 0, 40},
    {"core4.bmp", 4, 16, 48, 60},     {"gap8.bmp", 8, 256, 1024, 1064},
};

// Root() of the base fixture gives the directory where damaged copies are written.
class GlobalDibTest : public winlayer::testing::StateRootTest {
 protected:
  // Writes the bytes under Root() and returns the path; a second write with the same name replaces
  // the file.
  std::string Write(const std::string& name, const std::vector<BYTE>& bytes) {
    const std::string path = Root() + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
  }
};

TEST_F(GlobalDibTest, FixturesReadWithTheirDepthColoursAndPixels) {
  for (const Fixture& f : kFixtures) {
    SCOPED_TRACE(f.file);
    GlobalDib dib(Wide(DataPath(f.file)).c_str());
    ASSERT_TRUE(dib.IsValid()) << dib.Error();
    EXPECT_EQ(dib.Width(), kW);
    EXPECT_EQ(dib.Height(), kH);
    EXPECT_EQ(dib.BitsPerPixel(), f.bits);
    EXPECT_EQ(dib.ColorCount(), f.colors);
    EXPECT_EQ(dib.PaletteSize(), f.paletteSize);
    EXPECT_EQ(dib.HeaderSize(), f.headerSize);
    // core4.bmp is left out of the resolution check because its 12-byte header leaves no room for
    // the resolution fields.
    if (std::string(f.file) != "core4.bmp") {
      EXPECT_EQ(dib.XDpi(), 96);  // 3780 pixels per metre
      EXPECT_EQ(dib.YDpi(), 72);  // 2835
    }
    for (LONG y = 0; y < kH; ++y)
      for (LONG x = 0; x < kW; ++x) EXPECT_EQ(PixelAt(dib, x, y), Expected(f.bits, x, y)) << x << "," << y;
  }
}

TEST_F(GlobalDibTest, FlipAndRotateMoveEveryPixel) {
  for (const Fixture& f : kFixtures) {
    SCOPED_TRACE(f.file);
    GlobalDib dib(Wide(DataPath(f.file)).c_str());
    // Flip reverses the row order: flipped (x, y) must hold the original (x, kH-1-y).
    GlobalDib flipped(dib.Flip());
    ASSERT_TRUE(flipped.IsValid()) << flipped.Error();
    EXPECT_EQ(flipped.ColorCount(), f.colors);
    for (LONG y = 0; y < kH; ++y)
      for (LONG x = 0; x < kW; ++x) EXPECT_EQ(PixelAt(flipped, x, y), Expected(f.bits, x, kH - 1 - y));

    // One clockwise turn swaps width and height and also swaps the two resolutions.
    GlobalDib turned(dib.Rotate());
    ASSERT_TRUE(turned.IsValid()) << turned.Error();
    ASSERT_EQ(turned.Width(), kH);
    ASSERT_EQ(turned.Height(), kW);
    EXPECT_EQ(turned.XDpi(), dib.YDpi());
    EXPECT_EQ(turned.YDpi(), dib.XDpi());
    // Clockwise: the old bottom-left pixel is the new top-left one.
    for (LONG y = 0; y < kW; ++y)
      for (LONG x = 0; x < kH; ++x) EXPECT_EQ(PixelAt(turned, x, y), Expected(f.bits, y, kH - 1 - x));
    // Four turns give the bitmap back.
    GlobalDib twice(turned.Rotate());
    // Three more turns complete a full circle, whose bytes must match the original's rows
    // including padding.
    GlobalDib thrice(twice.Rotate());
    GlobalDib four(thrice.Rotate());
    ASSERT_TRUE(four.IsValid());
    // Compares Stride * kH bytes; this works only because four turns bring back the original width
    // and so the same stride.
    EXPECT_EQ(std::memcmp(four.Bits(), dib.Bits(), dib.Stride() * kH), 0);
  }
}

TEST_F(GlobalDibTest, CopyPixelAtEveryDepth) {
  for (const Fixture& f : kFixtures) {
    SCOPED_TRACE(f.file);
    const GlobalDib from(Wide(DataPath(f.file)).c_str());
    // The copy constructor gives a separate global block, so writing pixels to the copy leaves the
    // source untouched.
    GlobalDib to(from);
    ASSERT_TRUE(to.IsValid());
    EXPECT_NE(to.Handle(), from.Handle());
    // Every pixel of the last row taken from the first row read backwards.
    for (LONG x = 0; x < kW; ++x) ASSERT_TRUE(to.CopyPixel(from, kW - 1 - x, 0, x, kH - 1));
    for (LONG x = 0; x < kW; ++x) {
      EXPECT_EQ(PixelAt(to, x, kH - 1), Expected(f.bits, kW - 1 - x, 0));
      EXPECT_EQ(PixelAt(to, x, 1), Expected(f.bits, x, 1));  // neighbours untouched
    }
    // Coordinates equal to the width or height, or below zero, are refused on either side.
    EXPECT_FALSE(to.CopyPixel(from, kW, 0, 0, 0));
    EXPECT_FALSE(to.CopyPixel(from, 0, 0, 0, kH));
    EXPECT_FALSE(to.CopyPixel(from, -1, 0, 0, 0));
  }
  const GlobalDib one(Wide(DataPath("bits1.bmp")).c_str());
  GlobalDib eight(Wide(DataPath("bits8.bmp")).c_str());
  // Copying between bitmaps of different depth (1 bit into 8 bits) is refused.
  EXPECT_FALSE(eight.CopyPixel(one, 0, 0, 0, 0));
}

// The cases show what is accepted: a resolution from 50 to 9999 dpi, widths and heights above
// zero, and depths 1, 8 or 24.
TEST_F(GlobalDibTest, BlankBitmaps) {
  struct Case {
    LONG width, height, xDpi, yDpi;
    WORD bits;
    bool made;
  } cases[] = {{10, 4, 300, 200, 24, true}, {10, 4, 50, 9999, 1, true}, {1, 1, 96, 96, 8, true},
               {0, 4, 300, 300, 24, false}, {10, 0, 300, 300, 24, false}, {10, 4, 49, 300, 24, false},
               {10, 4, 300, 10000, 24, false}, {10, 4, 300, 300, 4, false}, {10, 4, 300, 300, 32, false},
               {-3, 4, 300, 300, 8, false}};
  for (const Case& c : cases) {
    GlobalDib dib(c.width, c.height, c.xDpi, c.yDpi, c.bits);
    EXPECT_EQ(dib.IsValid(), c.made) << c.width << "x" << c.height << " " << c.xDpi << "/" << c.yDpi << " " << c.bits;
    if (!dib.IsValid()) {
      EXPECT_FALSE(dib.Error().empty());
      continue;
    }
    const auto* h = static_cast<const BITMAPINFOHEADER*>(GlobalLock(dib.Handle()));
    // Resolution is stored as pixels per metre, rounded: 300 dpi gives 300 * 39.37 + 0.5 =
    // 11811.5, kept as 11811.
    EXPECT_EQ(h->biXPelsPerMeter, static_cast<LONG>(c.xDpi * 39.37 + 0.5));
    EXPECT_EQ(h->biYPelsPerMeter, static_cast<LONG>(c.yDpi * 39.37 + 0.5));
    GlobalUnlock(dib.Handle());
    EXPECT_EQ(dib.XDpi(), c.xDpi);
    EXPECT_EQ(dib.YDpi(), c.yDpi);
  }
  // The sixth argument fills the bitmap white; a 1-bit bitmap's two-entry table lies in the 8
  // bytes just before its rows.
  GlobalDib mono(8, 2, 100, 100, 1, true);
  const auto* table = reinterpret_cast<const RGBQUAD*>(mono.Bits() - 8);
  EXPECT_EQ(table[0].rgbRed + table[0].rgbGreen + table[0].rgbBlue, 0);
  EXPECT_EQ(table[1].rgbRed + table[1].rgbGreen + table[1].rgbBlue, 3 * 255);
  EXPECT_EQ(PixelAt(mono, 7, 1), 1u);  // white
  // Without that flag a 24-bit bitmap starts out black.
  GlobalDib black(3, 2, 100, 100, 24);
  EXPECT_EQ(PixelAt(black, 2, 1), 0u);
}

TEST_F(GlobalDibTest, ContentBoundsOfDarkAndLightPixels) {
  // ContentBounds reports the smallest rectangle of pixels darker than the threshold, with right
  // and bottom inclusive: marks at (3,2) and (15,7) give 3, 2, 15, 7.
  GlobalDib page(20, 10, 100, 100, 24, true);
  RECT r{};
  EXPECT_FALSE(page.ContentBounds(128, false, r));  // all white
  // Paints all three colour bytes of the pixel at (x, y), with y counted from the top.
  const auto paint = [&](LONG x, LONG y, BYTE v) {
    BYTE* px = page.Bits() + static_cast<std::size_t>(page.Height() - 1 - y) * page.Stride() + 3 * x;
    px[0] = px[1] = px[2] = v;
  };
  paint(3, 2, 0);
  paint(15, 7, 100);
  paint(9, 5, 200);  // light grey: not below the threshold
  ASSERT_TRUE(page.ContentBounds(128, false, r));
  EXPECT_EQ(r.left, 3);
  EXPECT_EQ(r.top, 2);
  EXPECT_EQ(r.right, 15);
  EXPECT_EQ(r.bottom, 7);
  // With the last argument true the search looks for light pixels on a dark page instead: one
  // bright pixel gives a one-pixel rectangle.
  GlobalDib night(20, 10, 100, 100, 24);
  BYTE* star = night.Bits() + static_cast<std::size_t>(night.Height() - 1 - 4) * night.Stride() + 3 * 11;
  star[0] = star[1] = star[2] = 250;
  ASSERT_TRUE(night.ContentBounds(128, true, r));
  EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}), (std::vector<LONG>{11, 4, 11, 4}));
  GlobalDib eight(Wide(DataPath("bits8.bmp")).c_str());
  EXPECT_FALSE(eight.ContentBounds(128, false, r));  // 24-bit only
}

TEST_F(GlobalDibTest, DrawingReachesTheBitmapAtTheEnd) {
  GlobalDib page(16, 8, 100, 100, 24);
  // BeginDrawing hands out a device context; a second call while drawing returns the same one.
  HDC dc = page.BeginDrawing();
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(page.BeginDrawing(), dc);
  // Fills the 4 by 3 rectangle from (2,1), so (5,3) turns black and (6,3), just past it, stays
  // white.
  ASSERT_TRUE(PatBlt(dc, 2, 1, 4, 3, BLACKNESS));
  // The bitmap's own rows change only when EndDrawing copies the drawing back.
  EXPECT_EQ(PixelAt(page, 0, 0), 0u);  // not yet
  page.EndDrawing();
  EXPECT_EQ(PixelAt(page, 0, 0), 0xFFFFFFu);  // the section starts white
  EXPECT_EQ(PixelAt(page, 2, 1), 0u);
  EXPECT_EQ(PixelAt(page, 5, 3), 0u);
  EXPECT_EQ(PixelAt(page, 6, 3), 0xFFFFFFu);
  // A 1-bit bitmap gives no drawing context.
  GlobalDib mono(16, 8, 100, 100, 1);
  EXPECT_EQ(mono.BeginDrawing(), nullptr);
  // Releasing while drawing ends the drawing first.
  ASSERT_NE(page.BeginDrawing(), nullptr);
  // Release hands the global block to the caller and leaves the object invalid; a drawing still
  // open is ended first, and the test expects (2,1) to read white again in the block it gets back.
  HGLOBAL block = page.Release();
  EXPECT_FALSE(page.IsValid());
  ASSERT_NE(block, nullptr);
  GlobalDib back(block);
  EXPECT_EQ(PixelAt(back, 2, 1), 0xFFFFFFu);
}

// One damaged bitmap: what it is, and the bytes of the file.
struct Damage {
  // Short description used in failure messages.
  std::string what;
  // Edits a copy of the good file's bytes in place.
  std::function<void(std::vector<BYTE>&)> apply;
};

// Writes a value at a byte offset in the file image; the offset plus its size must lie within the
// vector.
void Put32(std::vector<BYTE>& b, std::size_t at, DWORD v) { std::memcpy(b.data() + at, &v, 4); }
void Put16(std::vector<BYTE>& b, std::size_t at, WORD v) { std::memcpy(b.data() + at, &v, 2); }

// Offsets in the file: the information header starts at 14.
constexpr std::size_t kSize = 14, kWidth = 18, kHeight = 22, kPlanes = 26, kBits = 28, kCompression = 30,
                      kUsed = 46, kOffBits = 10;

TEST_F(GlobalDibTest, DamagedHeadersAreRefused) {
  const std::vector<BYTE> good = ReadBytes(DataPath("bits8.bmp"));
  // 1102 = 14 + 40 + 1024 + 24: five one-byte pixels pad to 8 bytes per row, times 3 rows.
  ASSERT_EQ(good.size(), 1102u);
  // Builds a damage that cuts the file to n bytes; n is captured by value for later use.
  const auto truncate = [](std::size_t n) { return [n](std::vector<BYTE>& b) { b.resize(n); }; };
  // Row checks follow from the 24 bytes of rows: a width of 60000 needs 60000 bytes per row, and a
  // height of 4 needs 32 bytes.
  const Damage damages[] = {
      {"header size 0", [](auto& b) { Put32(b, kSize, 0); }},
      {"header size 13", [](auto& b) { Put32(b, kSize, 13); }},
      {"header size larger than the file", [](auto& b) { Put32(b, kSize, 124); b.resize(14 + 100); }},
      {"header size 0xFFFFFFFF", [](auto& b) { Put32(b, kSize, 0xFFFFFFFF); }},
      {"width 0", [](auto& b) { Put32(b, kWidth, 0); }},
      {"negative width", [](auto& b) { Put32(b, kWidth, static_cast<DWORD>(-5)); }},
      {"width beyond the limit", [](auto& b) { Put32(b, kWidth, 70000); }},
      {"width whose rows pass the file", [](auto& b) { Put32(b, kWidth, 60000); }},
      {"height 0", [](auto& b) { Put32(b, kHeight, 0); }},
      {"height of the smallest integer", [](auto& b) { Put32(b, kHeight, 0x80000000u); }},
      {"height whose rows pass the file", [](auto& b) { Put32(b, kHeight, 4); }},
      {"top-down height whose rows pass the file", [](auto& b) { Put32(b, kHeight, static_cast<DWORD>(-4)); }},
      {"two planes", [](auto& b) { Put16(b, kPlanes, 2); }},
      {"3 bits per pixel", [](auto& b) { Put16(b, kBits, 3); }},
      {"0 bits per pixel", [](auto& b) { Put16(b, kBits, 0); }},
      {"16 bits per pixel: rows pass the file", [](auto& b) { Put16(b, kBits, 16); Put32(b, kUsed, 256); b.resize(14 + 40 + 1024 + 20); }},
      {"run-length rows", [](auto& b) { Put32(b, kCompression, BI_RLE8); }},
      {"colour masks on 8 bits", [](auto& b) { Put32(b, kCompression, BI_BITFIELDS); }},
      {"JPEG rows", [](auto& b) { Put32(b, kCompression, BI_JPEG); }},
      {"257 colours on 8 bits", [](auto& b) { Put32(b, kUsed, 257); }},
      {"colours used 0xFFFFFFFF", [](auto& b) { Put32(b, kUsed, 0xFFFFFFFF); }},
      {"17 colours on 4 bits", [](auto& b) { Put16(b, kBits, 4); Put32(b, kUsed, 17); }},
      {"rows inside the colour table", [](auto& b) { Put32(b, kOffBits, 14 + 40 + 512); }},
      {"rows inside the header", [](auto& b) { Put32(b, kOffBits, 20); }},
      {"rows beyond the file", [](auto& b) { Put32(b, kOffBits, 5000); }},
      {"rows at the very end", [](auto& b) { Put32(b, kOffBits, static_cast<DWORD>(b.size())); }},
      {"rows starting 0xFFFFFFFF", [](auto& b) { Put32(b, kOffBits, 0xFFFFFFFF); }},
      {"no file header", [](auto& b) { b.erase(b.begin(), b.begin() + 14); }},
      {"not \"BM\"", [](auto& b) { b[1] = 'X'; }},
      {"empty file", truncate(0)},
      {"file header only", truncate(14)},
      {"cut inside the information header", truncate(14 + 20)},
      {"cut inside the colour table", truncate(14 + 40 + 100)},
      {"cut inside the rows", truncate(1102 - 1)},
  };
  // Each damage starts again from an untouched copy of the good bytes.
  for (const Damage& d : damages) {
    std::vector<BYTE> bytes = good;
    d.apply(bytes);
    const std::string path = Write("damaged.bmp", bytes);
    // Opening a file refuses damage by throwing DibError with ERROR_INVALID_DATA and a message
    // that is not empty.
    try {
      GlobalDib dib(Wide(path).c_str());
      ADD_FAILURE() << d.what << ": taken";
    } catch (const DibError& e) {
      EXPECT_EQ(e.code(), ERROR_INVALID_DATA) << d.what;
      EXPECT_STRNE(e.what(), "") << d.what;
    }
    // The same damage in a packed bitmap in memory or in a block: no bitmap either, and the
    // refused block stays the caller's.
    if (bytes.size() < 14 || bytes[0] != 'B' || bytes[1] != 'M' || d.what.rfind("rows ", 0) == 0) continue;
    // The packed form is the file without its 14-byte file header. Damages that break that header
    // or move the row offset ("rows ..."), which the packed form lacks, are skipped.
    const std::vector<BYTE> packed(bytes.begin() + 14, bytes.end());
    EXPECT_THROW(GlobalDib(packed.data(), packed.size()), DibError) << d.what;
    // GlobalAlloc is asked for at least one byte, so an empty packed image still gets a block.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, packed.size() ? packed.size() : 1);
    ASSERT_NE(block, nullptr);
    if (!packed.empty()) std::memcpy(GlobalLock(block), packed.data(), packed.size()), GlobalUnlock(block);
    {
      // The block constructor does not throw: it leaves the object invalid with an error text, and
      // the helpers refuse the same block too.
      GlobalDib taken(block);
      EXPECT_FALSE(taken.IsValid()) << d.what;
      EXPECT_FALSE(taken.Error().empty()) << d.what;
      EXPECT_FALSE(pagemint::MakeIdentityColorTable(block)) << d.what;
      EXPECT_EQ(pagemint::DibToBitmap(block), nullptr) << d.what;
    }
    // GlobalFree returns null on success, showing the refused block was still the caller's to
    // free.
    EXPECT_EQ(GlobalFree(block), nullptr) << d.what;
  }
}

TEST_F(GlobalDibTest, FileFailuresCarryTheSystemCode) {
  try {
    GlobalDib dib(Wide(Root() + "/missing.bmp").c_str());
    ADD_FAILURE() << "a missing file was read";
  } catch (const DibError& e) {
    EXPECT_EQ(e.code(), ERROR_FILE_NOT_FOUND);
  }
  // A file past the limit is refused by its size alone (a sparse file: nothing is read).
  const std::string huge = Root() + "/huge.bmp";
  // Writes one byte and then extends the file one byte past the limit, so only its size is
  // checked.
  std::ofstream(huge).put('B');
  std::filesystem::resize_file(huge, pagemint::kMaxDibFileBytes + 1);
  try {
    GlobalDib dib(Wide(huge).c_str());
    ADD_FAILURE() << "a file past the limit was read";
  } catch (const DibError& e) {
    EXPECT_EQ(e.code(), ERROR_FILE_TOO_LARGE);
  }
  // A null pointer with zero length is refused by throwing.
  EXPECT_THROW(GlobalDib(static_cast<const void*>(nullptr), 0), DibError);
}

TEST_F(GlobalDibTest, ABitmapObjectAndBack) {
  for (const char* file : {"bits24.bmp", "bits32.bmp", "bits16.bmp"}) {
    SCOPED_TRACE(file);
    GlobalDib dib(Wide(DataPath(file)).c_str());
    // Converts the DIB block into a GDI bitmap object of the same depth.
    HBITMAP bitmap = pagemint::DibToBitmap(dib.Handle());
    ASSERT_NE(bitmap, nullptr);
    BITMAP bm{};
    ASSERT_EQ(GetObjectW(bitmap, sizeof bm, &bm), static_cast<int>(sizeof bm));
    EXPECT_EQ(bm.bmBitsPixel, dib.BitsPerPixel());
    GlobalDib back(pagemint::BitmapToDib(bitmap));
    ASSERT_TRUE(back.IsValid()) << back.Error();
    EXPECT_EQ(back.BitsPerPixel(), 24);  // depths above 8 come back as 24 bits
    if (dib.BitsPerPixel() != 16) {
      for (LONG y = 0; y < kH; ++y)
        for (LONG x = 0; x < kW; ++x) EXPECT_EQ(PixelAt(back, x, y), Expected(dib.BitsPerPixel(), x, y) & 0xFFFFFF);
    }
    // A bitmap in a DC cannot be read.
    HDC dc = CreateCompatibleDC(nullptr);
    // A bitmap can be selected into only one memory DC at a time, so the second selection fails.
    HGDIOBJ old = SelectObject(dc, bitmap);
    HDC other = CreateCompatibleDC(nullptr);
    EXPECT_EQ(SelectObject(other, bitmap), nullptr);
    DeleteDC(other);
    // BitmapToDib gives null while the bitmap is selected into a DC.
    EXPECT_EQ(pagemint::BitmapToDib(bitmap), nullptr);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
  // A monochrome bitmap keeps its pixels through black and white.
  GlobalDib mono(9, 2, 100, 100, 1, true);
  mono.Bits()[0] = 0x5A;
  HBITMAP bitmap = pagemint::DibToBitmap(mono.Handle());
  GlobalDib back(pagemint::BitmapToDib(bitmap));
  ASSERT_EQ(back.BitsPerPixel(), 1);
  EXPECT_EQ(back.Bits()[0], 0x5A);
  EXPECT_EQ(back.Bits()[1] & 0x80, 0x80);
  DeleteObject(bitmap);
  // A null bitmap gives a null block.
  EXPECT_EQ(pagemint::BitmapToDib(nullptr), nullptr);
}

TEST_F(GlobalDibTest, ColourTablesAndPalettes) {
  RGBQUAD table[256] = {};
  // DefaultColorTable returns the number of entries it wrote: 256 for 8 bits, 16 for 4, 2 for 1,
  // and 0 for depths with no table.
  ASSERT_EQ(pagemint::DefaultColorTable(8, table), 256u);
  struct Entry {
    int index, red, green, blue;
  } eight[] = {{0, 0, 0, 0}, {37, 36, 36, 85}, {255, 252, 252, 255}, {130, 144, 0, 170}};
  for (const Entry& e : eight) {
    EXPECT_EQ(table[e.index].rgbRed, e.red) << e.index;
    EXPECT_EQ(table[e.index].rgbGreen, e.green) << e.index;
    EXPECT_EQ(table[e.index].rgbBlue, e.blue) << e.index;
  }
  ASSERT_EQ(pagemint::DefaultColorTable(4, table), 16u);
  EXPECT_EQ((std::vector<int>{table[9].rgbRed, table[9].rgbGreen, table[9].rgbBlue}), (std::vector<int>{255, 0, 0}));
  EXPECT_EQ(pagemint::DefaultColorTable(1, table), 2u);
  EXPECT_EQ(pagemint::DefaultColorTable(24, table), 0u);

  // A bitmap's palette holds its colour table; one without a table gets the default 256.
  GlobalDib four(Wide(DataPath("core4.bmp")).c_str());
  HPALETTE palette = pagemint::CreateDibPalette(four.Handle());
  ASSERT_NE(palette, nullptr);
  EXPECT_EQ(GetPaletteEntries(palette, 0, 0, nullptr), 16u);
  RGBQUAD back[16] = {};
  // Copies the palette's entries back into an RGBQUAD table and returns how many were copied.
  ASSERT_EQ(pagemint::PaletteToColorTable(palette, back, 16), 16u);
  EXPECT_EQ((std::vector<int>{back[5].rgbBlue, back[5].rgbGreen, back[5].rgbRed}), (std::vector<int>{85, 170, 5}));
  DeleteObject(palette);
  GlobalDib rgb(Wide(DataPath("bits24.bmp")).c_str());
  palette = pagemint::CreateDibPalette(rgb.Handle());
  EXPECT_EQ(GetPaletteEntries(palette, 0, 0, nullptr), 256u);
  DeleteObject(palette);

  // The two-colour palette puts white first and black second, the reverse of a white-filled 1-bit
  // bitmap's table.
  palette = pagemint::CreateTwoColorPalette();
  PALETTEENTRY two[2] = {};
  ASSERT_EQ(GetPaletteEntries(palette, 0, 2, two), 2u);
  EXPECT_EQ(two[0].peRed + two[0].peGreen + two[0].peBlue, 3 * 255);
  EXPECT_EQ(two[1].peRed + two[1].peGreen + two[1].peBlue, 0);
  DeleteObject(palette);

  // The error code is cleared first so the later check sees only what CreateSystemPalette set.
  SetLastError(0);
  EXPECT_EQ(pagemint::CreateSystemPalette(nullptr), nullptr);  // a true-colour screen has none
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);

  // The identity table: palette indices in 16-bit entries.
  GlobalDib indexed(Wide(DataPath("bits8.bmp")).c_str());
  // DuplicateGlobalBlock copies the whole block to a new one of the same size.
  HGLOBAL copy = pagemint::DuplicateGlobalBlock(indexed.Handle());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(GlobalSize(copy), GlobalSize(indexed.Handle()));
  ASSERT_TRUE(pagemint::MakeIdentityColorTable(copy));
  const BYTE* p = static_cast<const BYTE*>(GlobalLock(copy));
  // The identity table replaces the colour table just after the 40-byte header with 16-bit
  // indices, so entry i is i.
  for (int i : {0, 1, 200, 255}) EXPECT_EQ(p[40 + 2 * i] | (p[41 + 2 * i] << 8), i);
  GlobalUnlock(copy);
  GlobalFree(copy);
  // A 24-bit bitmap has no colour table to replace.
  EXPECT_FALSE(pagemint::MakeIdentityColorTable(rgb.Handle()));

  BITMAPINFOHEADER h{};
  // Depth 6 is rounded up to 8; the row of 5 bytes pads to 8, and the negative height still counts
  // 3 rows, giving a size of 24.
  pagemint::InitBitmapInfoHeader(h, 5, -3, 6);
  EXPECT_EQ(h.biSize, 40u);
  EXPECT_EQ(h.biBitCount, 8);  // rounded up
  EXPECT_EQ(h.biSizeImage, 24u);
  EXPECT_EQ(h.biPlanes, 1);
}

// Utf16ToUtf8 returns an owning pointer to a null-terminated buffer; empty text gives an empty
// string rather than null, and a surrogate pair becomes four bytes.
TEST(Utf8Test, ConvertsIntoANewTerminatedBuffer) {
  struct Case {
    const char16_t* text;
    std::string utf8;
  } cases[] = {{u"", ""},
               {u"abc", "abc"},
               {u"Gr\u00FC\u00DFe", "Gr\xC3\xBC\xC3\x9F" "e"},
               {u"\u20AC", "\xE2\x82\xAC"},
               {u"\U0001F600", "\xF0\x9F\x98\x80"}};
  for (const Case& c : cases) {
    const auto out = pagemint::Utf16ToUtf8(c.text);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::string(out.get()), c.utf8);
  }
  // Null input gives a null result.
  EXPECT_EQ(pagemint::Utf16ToUtf8(nullptr), nullptr);
}

}  // namespace
