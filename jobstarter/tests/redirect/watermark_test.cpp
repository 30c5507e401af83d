// The forwarded-page watermark: lightening by depth, placement by position, the picture files
// it reads, and the results ApplyPageImageWatermark gives for the job's settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include <win/layer.h>
#include <win/windows.h>
#include <winlayer/state_root_test.h>

#include <settings/saveas_options.h>
#include <settings/settings.h>

#include "picture_files.h"
#include "watermark.h"

namespace {

using namespace jobstarter;

// A packed bitmap in global memory: header, colours, bottom-up rows.
HGLOBAL Packed(LONG width, LONG height, WORD bits, std::vector<RGBQUAD> colors, std::vector<BYTE> rows) {
  BITMAPINFOHEADER h{};
  h.biSize = sizeof h;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = bits;
  h.biClrUsed = static_cast<DWORD>(colors.size());
  const std::size_t size = sizeof h + colors.size() * 4 + rows.size();
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
  auto* p = static_cast<BYTE*>(GlobalLock(block));
  std::memcpy(p, &h, sizeof h);
  if (!colors.empty()) std::memcpy(p + sizeof h, colors.data(), colors.size() * 4);
  std::memcpy(p + sizeof h + colors.size() * 4, rows.data(), rows.size());
  GlobalUnlock(block);
  return block;
}

// The first pixel of a 24-bit packed bitmap as (red, green, blue).
std::vector<int> FirstPixel(HGLOBAL dib) {
  const auto* p = static_cast<const BYTE*>(GlobalLock(dib));
  const BYTE* px = p + sizeof(BITMAPINFOHEADER);
  std::vector<int> out{px[2], px[1], px[0]};
  GlobalUnlock(dib);
  return out;
}

TEST(LightenDib, EachDepthIsLightenedFromItsColours) {
  const RGBQUAD black{0, 0, 0, 0}, white{255, 255, 255, 0}, red{0, 0, 255, 0}, grey{100, 100, 100, 0};
  struct Case {
    const char* what;
    HGLOBAL source;
    int brightness;
    std::vector<int> rgb;  // empty: no bitmap
  } cases[] = {
      {"1-bit black at 40 turns grey", Packed(1, 1, 1, {black, white}, {0x00, 0, 0, 0}), 40, {102, 102, 102}},
      {"1-bit white stays white", Packed(1, 1, 1, {black, white}, {0x80, 0, 0, 0}), 40, {255, 255, 255}},
      {"1-bit red keeps its channels", Packed(1, 1, 1, {black, red}, {0x80, 0, 0, 0}), 40, {255, 0, 0}},
      {"8-bit from its palette", Packed(1, 1, 8, {grey}, {0, 0, 0, 0}), 40, {202, 202, 202}},
      {"24-bit capped at 255", Packed(1, 1, 24, {}, {250, 20, 10, 0}), 40, {112, 122, 255}},
      {"brightness 0 keeps the picture", Packed(1, 1, 24, {}, {1, 2, 3, 0}), 0, {3, 2, 1}},
      {"32-bit", Packed(1, 1, 32, {}, {10, 20, 30, 0}), 40, {132, 122, 112}},
      {"16-bit, five bits a colour", Packed(1, 1, 16, {}, {0x1F, 0x7C, 0, 0}), 0, {255, 0, 255}},
      {"4-bit from its palette", Packed(2, 1, 4, {black, white}, {0x01, 0, 0, 0}), 40, {102, 102, 102}},
      {"2-bit is no depth a bitmap has", Packed(1, 1, 2, {black, white}, {0, 0, 0, 0}), 40, {}},
      {"rows beyond the block", Packed(4, 100, 24, {}, {0, 0, 0, 0}), 40, {}},
  };
  for (Case& k : cases) {
    SCOPED_TRACE(k.what);
    HGLOBAL out = LightenDib(k.source, k.brightness);
    if (k.rgb.empty()) {
      EXPECT_EQ(out, nullptr);
    } else {
      ASSERT_NE(out, nullptr);
      EXPECT_EQ(FirstPixel(out), k.rgb);
      GlobalFree(out);
    }
    GlobalFree(k.source);
  }
}

TEST(Watermark, PositionCodesSelectTheirPlacements) {
  const std::pair<DWORD, int> table[] = {{1, 1},  {2, 2},   {8, 4},   {16, 5},  {32, 6},  {64, 7}, {128, 8},
                                         {320, 9}, {576, 10}, {272, 11}, {528, 12}, {4, 3},  {0, 3}, {999, 3}};
  for (const auto& [stored, placement] : table) EXPECT_EQ(PlacementOfPosition(stored), placement) << stored;
}

// A 100 x 60 white canvas; the picture a 20 x 10 black block with a white top-left pixel.
struct Canvas {
  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ old;
  DWORD* bits = nullptr;
  Canvas() {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = 100;
    info.bmiHeader.biHeight = -60;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    dc = CreateCompatibleDC(nullptr);
    void* p = nullptr;
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &p, nullptr, 0);
    bits = static_cast<DWORD*>(p);
    old = SelectObject(dc, bitmap);
    PatBlt(dc, 0, 0, 100, 60, WHITENESS);
  }
  ~Canvas() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  bool Dark(int x, int y) const { return (bits[y * 100 + x] & 0xFF) < 128; }
};

HGLOBAL Block20x10() {
  std::vector<BYTE> rows(10 * 60, 0);
  // Bottom-up: the top row is the last; its first pixel white.
  rows[9 * 60] = rows[9 * 60 + 1] = rows[9 * 60 + 2] = 255;
  return Packed(20, 10, 24, {}, rows);
}

TEST(Watermark, PicturesArePlacedInTheAreaByTheirPlacement) {
  struct Case {
    int placement;
    int left, top, right, bottom;  // the block's inked rectangle, inclusive
  } cases[] = {
      {11, 0, 0, 19, 9},    // left, top
      {12, 80, 0, 99, 9},   // right, top
      {3, 40, 25, 59, 34},  // centred
      {5, 40, 50, 59, 59},  // bottom, centred across
      {1, 0, 0, 99, 59},    // stretched
      {8, 0, 0, 99, 49},    // the area's width, at the top
      {6, 0, 10, 99, 59},   // the area's width, at the bottom
  };
  HGLOBAL dib = Block20x10();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.placement);
    Canvas c;
    DrawDibAtPosition(c.dc, dib, FALSE, k.placement, 0, 0, 100, 60);
    EXPECT_TRUE(c.Dark(k.right, k.bottom));
    EXPECT_TRUE(c.Dark(k.left + 8, k.top + 8));  // past the white corner, however scaled
    if (k.left > 0) {
      EXPECT_FALSE(c.Dark(k.left - 1, k.bottom));
    }
    if (k.bottom < 59) {
      EXPECT_FALSE(c.Dark(k.right, k.bottom + 1));
    }
    if (k.top > 0) {
      EXPECT_FALSE(c.Dark(k.left + 3, k.top - 1));
    }
  }
  {
    Canvas c;
    DrawDibAtPosition(c.dc, dib, FALSE, 4, 0, 0, 100, 60);  // tiled: each tile's white corner
    EXPECT_FALSE(c.Dark(20, 10));
    EXPECT_FALSE(c.Dark(80, 50));
    EXPECT_TRUE(c.Dark(99, 59));
  }
  {
    Canvas c;
    DrawDibAtPosition(c.dc, dib, FALSE, 13, 0, 0, 100, 60);
    EXPECT_FALSE(c.Dark(50, 30)) << "an unknown placement draws nothing";
  }
  GlobalFree(dib);
}

class WatermarkFiles : public winlayer::testing::StateRootTest {
 protected:
  std::u16string WriteBmp(const std::string& name, std::size_t cut = 0) {
    BITMAPINFOHEADER h{};
    h.biSize = sizeof h;
    h.biWidth = 20;
    h.biHeight = 10;
    h.biPlanes = 1;
    h.biBitCount = 24;
    std::vector<BYTE> rows(10 * 60, 0);
    // The 14-byte file header: "BM", the file's size, 0, the offset of the rows.
    const DWORD offBits = 14 + sizeof h, fileSize = static_cast<DWORD>(offBits + rows.size()), zero = 0;
    std::string bytes = "BM";
    for (DWORD v : {fileSize, zero, offBits}) bytes.append(reinterpret_cast<const char*>(&v), 4);
    bytes.append(reinterpret_cast<const char*>(&h), sizeof h);
    bytes.append(reinterpret_cast<const char*>(rows.data()), rows.size());
    bytes.resize(bytes.size() - cut);
    const std::string host = Root() + "/" + name;
    std::ofstream(host, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return winlayer::PathFromHost(host);
  }
};

TEST_F(WatermarkFiles, BitmapFilesAreReadOnlyWhole) {
  const std::u16string whole = WriteBmp("mark.bmp");
  HGLOBAL dib = LoadImageAsDib(whole.c_str(), nullptr);
  ASSERT_NE(dib, nullptr);
  EXPECT_EQ(GlobalSize(dib), sizeof(BITMAPINFOHEADER) + 600u);
  GlobalFree(dib);
  const std::u16string upper = WriteBmp("MARK2.BMP");
  dib = LoadImageAsDib(upper.c_str(), nullptr);
  EXPECT_NE(dib, nullptr);
  GlobalFree(dib);
  EXPECT_EQ(LoadImageAsDib(WriteBmp("short.bmp", 30).c_str(), nullptr), nullptr) << "rows cut short";
  EXPECT_EQ(LoadImageAsDib(u"C:\\none.bmp", nullptr), nullptr);
}

// A bitmap file: the 14-byte file header, then `packed` (header, colours, rows).
std::string BmpBytes(const std::string& packed, DWORD offBits = 0) {
  std::string b = "BM";
  const DWORD size = static_cast<DWORD>(14 + packed.size()), zero = 0;
  for (DWORD v : {size, zero, offBits ? offBits : 14 + 40}) b.append(reinterpret_cast<const char*>(&v), 4);
  return b + packed;
}

// An info header (40 bytes) and `rows` bytes of zero after it.
std::string InfoHeader(LONG width, LONG height, WORD planes, WORD bits, DWORD compression = BI_RGB,
                       std::size_t rows = 0, DWORD colors = 0) {
  BITMAPINFOHEADER h{};
  h.biSize = sizeof h;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = planes;
  h.biBitCount = bits;
  h.biCompression = compression;
  h.biClrUsed = colors;
  return std::string(reinterpret_cast<const char*>(&h), sizeof h) + std::string(rows, '\0');
}

std::string FromBase64(const std::string& text) {
  static const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned value = 0;
  int bits = 0;
  for (char c : text) {
    const std::size_t d = digits.find(c);
    if (d == std::string::npos) break;
    value = value << 6 | static_cast<unsigned>(d);
    if ((bits += 6) >= 8) out.push_back(static_cast<char>((value >> (bits -= 8)) & 0xFF));
  }
  return out;
}

// One small file per kind of damage a watermark bitmap can carry: each is refused, none reads
// past its bytes or overflows (the sanitizer build checks that).
TEST_F(WatermarkFiles, DamagedBitmapFilesAreRefused) {
  // Sides within the limit of the largest page whose product is beyond it: 9921 x 7017 pixels.
  const std::size_t bigStride = (9921 + 31) / 32 * 4;
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"core header whose planes and bit count, both 0xF9F9, overflow a signed product",
       FromBase64("Qk1KAAAAAAAAAD4AAAAMAAAAAGBg+fn5+fkq")},
      {"info header, 1 x 1, planes and bit count 0xF9F9", BmpBytes(InfoHeader(1, 1, 0xF9F9, 0xF9F9, BI_RGB, 64))},
      {"no planes", BmpBytes(InfoHeader(1, 1, 0, 24, BI_RGB, 4))},
      {"2 bits a pixel", BmpBytes(InfoHeader(1, 1, 1, 2, BI_RGB, 64))},
      {"run-length compressed", BmpBytes(InfoHeader(1, 1, 1, 8, BI_RLE8, 1100))},
      {"bit fields at 24 bits", BmpBytes(InfoHeader(1, 1, 1, 24, BI_BITFIELDS, 64))},
      {"width 0", BmpBytes(InfoHeader(0, 1, 1, 24, BI_RGB, 4))},
      {"negative width", BmpBytes(InfoHeader(-1, 1, 1, 24, BI_RGB, 4))},
      {"height 0", BmpBytes(InfoHeader(1, 0, 1, 24, BI_RGB, 4))},
      {"the most negative height", BmpBytes(InfoHeader(1, INT32_MIN, 1, 24, BI_RGB, 4))},
      {"wider than the largest page", BmpBytes(InfoHeader(9922, 1, 1, 1, BI_RGB, 8 + 1244))},
      {"taller than the largest page, top-down", BmpBytes(InfoHeader(1, -9922, 1, 1, BI_RGB, 8 + 4 * 9922))},
      {"more pixels than the largest page", BmpBytes(InfoHeader(9921, 7017, 1, 1, BI_RGB, 8 + bigStride * 7017))},
      {"header longer than the file", BmpBytes(InfoHeader(1, 1, 1, 24).replace(0, 1, 1, '\x7F'))},
      {"colours cut short", BmpBytes(InfoHeader(1, 1, 1, 8, BI_RGB, 12, 256))},
      {"no rows", BmpBytes(InfoHeader(2, 2, 1, 24))},
      {"not a bitmap file", "PK" + BmpBytes(InfoHeader(1, 1, 1, 24, BI_RGB, 4)).substr(2)},
      {"a file header alone", BmpBytes("")},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    const std::string host = Root() + "/damaged.bmp";
    std::ofstream(host, std::ios::binary).write(k.bytes.data(), static_cast<std::streamsize>(k.bytes.size()));
    HGLOBAL dib = LoadImageAsDib(winlayer::PathFromHost(host).c_str(), nullptr);
    EXPECT_EQ(dib, nullptr);
    if (dib) GlobalFree(dib);
  }
  // The largest picture a page shows still loads: 7016 x 9921, one bit a pixel.
  const std::string largest = BmpBytes(InfoHeader(7016, 9921, 1, 1, BI_RGB, 8 + (7016 + 31) / 32 * 4 * 9921, 2), 14 + 48);
  std::ofstream(Root() + "/largest.bmp", std::ios::binary)
      .write(largest.data(), static_cast<std::streamsize>(largest.size()));
  HGLOBAL dib = LoadImageAsDib(winlayer::PathFromHost(Root() + "/largest.bmp").c_str(), nullptr);
  EXPECT_NE(dib, nullptr);
  if (dib) GlobalFree(dib);
}

// A picture taller than the area, centred: only its middle rows are handed to the drawing, the
// right ones whichever way the block's rows run.
TEST(Watermark, APartOfAPictureIsDrawnFromItsOwnRows) {
  for (const bool topDown : {false, true}) {
    SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
    // 20 x 100, 24 bits, black only in the rows 45 to 54 counted from the top.
    std::vector<BYTE> rows(100 * 60, 255);
    for (int y = 45; y < 55; ++y) {
      const int blockRow = topDown ? y : 99 - y;
      std::fill_n(rows.begin() + blockRow * 60, 60, BYTE{0});
    }
    HGLOBAL dib = Packed(20, topDown ? -100 : 100, 24, {}, rows);
    Canvas c;
    DrawDibAtPosition(c.dc, dib, FALSE, 3, 0, 0, 100, 60);  // rows 20 to 79 show, at 0 to 59
    for (int y = 0; y < 60; ++y) EXPECT_EQ(c.Dark(50, y), y >= 25 && y < 35) << y;
    GlobalFree(dib);
  }
}

// A codec named by the printer's driver folder is found there under the host's library name, so
// that the whole path is loaded and not the bare name, which only the library search path knows.
TEST_F(WatermarkFiles, CodecsInTheDriverFolderAreFoundUnderTheirLibraryNames) {
  WCHAR directory[260] = {};
  DWORD needed = 0;
  ASSERT_TRUE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(directory), sizeof directory,
                                         &needed));
  const std::u16string versionFolder = std::u16string(directory) + u"\\3";
  std::filesystem::create_directories(winlayer::HostPath(versionFolder));
  std::ofstream(winlayer::HostPath(versionFolder + u"\\libPictureCodec.so")) << "library";
  const std::u16string whole = versionFolder + u"\\PictureCodec.dll";
  WCHAR path[260] = {};
  for (const std::u16string& name : {std::u16string(u"PictureCodec.dll"), whole, std::u16string(u"C:\\Elsewhere\\PictureCodec.dll")}) {
    SCOPED_TRACE(winlayer::ToUtf8(name));
    ASSERT_EQ(GetCorrectDllName(name.c_str(), path), 1);
    EXPECT_EQ(std::u16string(path), whole);
  }
  ASSERT_EQ(GetCorrectDllName(u"OtherCodec.dll", path), 1);
  EXPECT_EQ(std::u16string(path), u"OtherCodec.dll") << "a library the folder does not hold: its bare name";
}

TEST_F(WatermarkFiles, CodecsAreNeverTakenFromTheCurrentFolderByARelativeName) {
  WCHAR path[260] = {};
  ASSERT_EQ(GetCorrectDllName(u"Jfifops.dll", path), 1);
  EXPECT_EQ(std::u16string(path), u"Jfifops.dll") << "the bare name, for the library search path";
  ASSERT_EQ(GetCorrectDllName(u"C:\\Codecs\\Tagops.dll", path), 1);
  EXPECT_EQ(std::u16string(path), u"Tagops.dll");
  const std::u16string whole = WriteBmp("Codec.dll");
  ASSERT_EQ(GetCorrectDllName(whole.c_str(), path), 1);
  EXPECT_EQ(std::u16string(path), whole) << "a whole path that opens is used as it is";
}

TEST_F(WatermarkFiles, ResultsFollowTheJobsSettingsAndTheRecordsSize) {
  auto dm = std::make_unique<QuorvaneDEVMODE>();
  dm->dmPublic.dmSize = sizeof(DEVMODEW);
  dm->dmPublic.dmOrientation = DMORIENT_PORTRAIT;
  Canvas c;
  EXPECT_EQ(ApplyPageImageWatermark(c.dc, dm.get(), kDevModeTotalSize - 1, 1, 0, 0, 100, 60, 7), 0);
  EXPECT_EQ(ApplyPageImageWatermark(nullptr, dm.get(), kDevModeTotalSize, 1, 0, 0, 100, 60, 7), 0);
  EXPECT_EQ(ApplyPageImageWatermark(c.dc, dm.get(), kDevModeTotalSize, 1, 0, 0, 100, 60, 7), 2) << "not enabled";
  DEVMODE_SetImageWatermarkEnabled(dm.get());
  DEVMODE_SetWatermarkFilePortrait(dm.get(), WriteBmp("page.bmp").c_str());
  DEVMODE_SetWatermarkBrightnessPortrait(dm.get(), 0);
  DEVMODE_SetWatermarkPosition(dm.get(), 272, TRUE);
  EXPECT_EQ(ApplyPageImageWatermark(c.dc, dm.get(), kDevModeTotalSize, 2, 0, 0, 100, 60, 7), 1);
  EXPECT_TRUE(c.Dark(5, 5)) << "stored position 272: left, top";
  EXPECT_FALSE(c.Dark(50, 30));
  DEVMODE_SetWatermarkFirstPageOnlyEnabled(dm.get());
  EXPECT_EQ(ApplyPageImageWatermark(c.dc, dm.get(), kDevModeTotalSize, 1, 0, 0, 100, 60, 7), 1);
  EXPECT_EQ(ApplyPageImageWatermark(c.dc, dm.get(), kDevModeTotalSize, 2, 0, 0, 100, 60, 7), 2);
  DEVMODE_SetWatermarkFilePortrait(dm.get(), u"C:\\missing.bmp");
  EXPECT_EQ(ApplyPageImageWatermark(c.dc, dm.get(), kDevModeTotalSize, 1, 0, 0, 100, 60, 7), 2) << "no picture";
}

// A baseline TIFF of 3 x 2 RGB pixels, uncompressed, one strip: red, green, blue over white,
// black, grey.
std::string TinyTiff() {
  const BYTE pixels[18] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 128, 128, 128};
  std::string b = "II";
  const auto u16 = [&](unsigned v) { b.push_back(char(v & 0xFF)); b.push_back(char(v >> 8)); };
  const auto u32 = [&](unsigned v) { u16(v & 0xFFFF); u16(v >> 16); };
  u16(42);
  u32(8);
  struct Entry { unsigned tag, type, count, value; };
  // Offsets: the directory at 8 (2 + 10 x 12 + 4 bytes), then the bits-per-sample triple, then
  // the pixels.
  const unsigned ifdEnd = 8 + 2 + 10 * 12 + 4, bitsAt = ifdEnd, pixelsAt = bitsAt + 6;
  const Entry entries[] = {{256, 3, 1, 3},       {257, 3, 1, 2},          {258, 3, 3, bitsAt}, {259, 3, 1, 1},
                           {262, 3, 1, 2},       {273, 4, 1, pixelsAt},   {277, 3, 1, 3},      {278, 3, 1, 2},
                           {279, 4, 1, 18},      {284, 3, 1, 1}};
  u16(10);
  for (const Entry& e : entries) {
    u16(e.tag);
    u16(e.type);
    u32(e.count);
    u32(e.value);
  }
  u32(0);
  u16(8), u16(8), u16(8);
  b.append(reinterpret_cast<const char*>(pixels), sizeof pixels);
  return b;
}

// A pixel of a packed bottom-up 24-bit bitmap, as 0xRRGGBB, counted from the top.
DWORD PixelOf(HGLOBAL dib, LONG x, LONG yFromTop) {
  const auto* p = static_cast<const BYTE*>(GlobalLock(dib));
  BITMAPINFOHEADER h;
  std::memcpy(&h, p, sizeof h);
  const std::size_t stride = (static_cast<std::size_t>(h.biWidth) * 24 + 31) / 32 * 4;
  const BYTE* px = p + h.biSize + stride * static_cast<std::size_t>(h.biHeight - 1 - yFromTop) + 3 * x;
  const DWORD v = (DWORD{px[2]} << 16) | (DWORD{px[1]} << 8) | px[0];
  GlobalUnlock(dib);
  return v;
}

TEST_F(WatermarkFiles, CodecExportsLoadTheirPicturesByAnsiNameAndRefuseWhatTheyCannotRead) {
  auto dm = std::make_unique<QuorvaneDEVMODE>();
  const std::u16string jpeg = u"Jfifops.dll", tiff = u"Tagops.dll";
  std::copy(jpeg.begin(), jpeg.end(), dm->JPEGDLLName);
  std::copy(tiff.begin(), tiff.end(), dm->TIFFDLLName);
  // A TIFF through "LoadTiffIntoDIB": its pixels, top row first, in a bottom-up 24-bit bitmap.
  const std::string tiffBytes = TinyTiff();
  std::ofstream(Root() + "/mark.tif", std::ios::binary).write(tiffBytes.data(), static_cast<std::streamsize>(tiffBytes.size()));
  const std::u16string tiffPath = winlayer::PathFromHost(Root() + "/mark.tif");
  HGLOBAL dib = LoadImageAsDib(tiffPath.c_str(), dm.get());
  ASSERT_NE(dib, nullptr);
  {
    const auto* h = static_cast<const BITMAPINFOHEADER*>(GlobalLock(dib));
    EXPECT_EQ(h->biWidth, 3);
    EXPECT_EQ(h->biHeight, 2);
    EXPECT_EQ(h->biBitCount, 24);
    GlobalUnlock(dib);
  }
  const DWORD expected[2][3] = {{0xFF0000, 0x00FF00, 0x0000FF}, {0xFFFFFF, 0x000000, 0x808080}};
  for (LONG y = 0; y < 2; ++y)
    for (LONG x = 0; x < 3; ++x) EXPECT_EQ(PixelOf(dib, x, y), expected[y][x]) << x << "," << y;
  // The same picture saved as JPEG by the codec and read back through "LoadJPEGIntoDIB".
  HMODULE jfifops = LoadLibraryW(u"Jfifops.dll");
  ASSERT_NE(jfifops, nullptr);
  using SaveFn = int(WINAPI*)(LPCWSTR, HGLOBAL, void*);
  using LoadFn = HGLOBAL(WINAPI*)(LPCSTR);
  auto save = reinterpret_cast<SaveFn>(reinterpret_cast<void*>(GetProcAddress(jfifops, "SaveDIBInJPEGFileExW")));
  auto loadJpeg = reinterpret_cast<LoadFn>(reinterpret_cast<void*>(GetProcAddress(jfifops, "LoadJPEGIntoDIB")));
  ASSERT_TRUE(save && loadJpeg);
  const std::u16string jpegPath = winlayer::PathFromHost(Root() + "/mark.JPG");
  ASSERT_EQ(save(jpegPath.c_str(), dib, nullptr), 0);
  GlobalFree(dib);
  dib = LoadImageAsDib(jpegPath.c_str(), dm.get());
  ASSERT_NE(dib, nullptr);
  // Lossy, and chroma is shared between neighbours: the white and black pixels stay near.
  const DWORD white = PixelOf(dib, 0, 1), black = PixelOf(dib, 1, 1);
  EXPECT_GT((white >> 16) + ((white >> 8) & 0xFF) + (white & 0xFF), 3u * 170);
  EXPECT_LT((black >> 16) + ((black >> 8) & 0xFF) + (black & 0xFF), 3u * 110);
  GlobalFree(dib);
  // Names the codecs cannot open or read, and damaged files, give nothing.
  std::string ansi(jpegPath.begin(), jpegPath.end());
  HGLOBAL direct = loadJpeg(ansi.c_str());
  EXPECT_NE(direct, nullptr) << "the export itself, with the ANSI name";
  if (direct) GlobalFree(direct);
  EXPECT_EQ(loadJpeg(nullptr), nullptr);
  EXPECT_EQ(loadJpeg("C:\\no such picture.jpg"), nullptr);
  FreeLibrary(jfifops);
  std::ofstream(Root() + "/junk.jpg", std::ios::binary) << "not a picture";
  std::ofstream(Root() + "/junk.tif", std::ios::binary) << "II*\0 damaged";
  std::ofstream(Root() + "/short.tif", std::ios::binary).write(tiffBytes.data(), static_cast<std::streamsize>(tiffBytes.size() - 10));
  {
    // A PNG whose text chunk after the pixels claims 2 GB: the image library would set that much
    // aside and clear it before it found the file short.
    ASSERT_TRUE(redirect_testing::WritePng(Root() + "/long-chunk.png", 3, 2, redirect_testing::Solid(0, 0, 0)));
    std::ifstream in(Root() + "/long-chunk.png", std::ios::binary);
    std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    png.resize(png.size() - 12);  // without its end chunk
    png += std::string("\x77\x00\x00\x00tEXtComment\0abc", 19);
    std::ofstream(Root() + "/long-chunk.png", std::ios::binary) << png;
  }
  for (const char* name : {"/junk.jpg", "/junk.tif", "/short.tif", "/missing.tif", "/long-chunk.png"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(LoadImageAsDib(winlayer::PathFromHost(Root() + name).c_str(), dm.get()), nullptr);
  }
  HMODULE tagops = LoadLibraryW(u"Tagops.dll");
  ASSERT_NE(tagops, nullptr);
  using LoadTiffFn = HGLOBAL(WINAPI*)(LPCSTR, int, int);
  auto loadTiff = reinterpret_cast<LoadTiffFn>(reinterpret_cast<void*>(GetProcAddress(tagops, "LoadTiffIntoDIB")));
  ASSERT_NE(loadTiff, nullptr);
  EXPECT_EQ(loadTiff(nullptr, 0, 0), nullptr);
  FreeLibrary(tagops);
}

}  // namespace

namespace {

// The red rectangle (inclusive) a canvas shows, and whether its top-left pixel is white.
struct Drawn {
  int left = 1000, top = 1000, right = -1, bottom = -1;
};
Drawn RedOn(const Canvas& c) {
  Drawn d;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 100; ++x) {
      const DWORD v = c.bits[y * 100 + x];
      if (((v >> 16) & 0xFF) < 200 || ((v >> 8) & 0xFF) > 80 || (v & 0xFF) > 80) continue;
      d.left = std::min(d.left, x), d.top = std::min(d.top, y);
      d.right = std::max(d.right, x), d.bottom = std::max(d.bottom, y);
    }
  return d;
}

// A 20 x 10 red picture whose top-left pixel is white: the picture's own orientation shows.
RGBQUAD RedWithWhiteCorner(LONG x, LONG y) {
  return x == 0 && y == 0 ? RGBQUAD{255, 255, 255, 0} : RGBQUAD{0, 0, 255, 0};
}

class PictureForms : public WatermarkFiles {
 protected:
  std::unique_ptr<QuorvaneDEVMODE> Record(const std::u16string& picture, DWORD position) {
    auto dm = std::make_unique<QuorvaneDEVMODE>();
    dm->dmPublic.dmSize = sizeof(DEVMODEW);
    dm->dmPublic.dmOrientation = DMORIENT_PORTRAIT;
    const std::u16string jpeg = u"Jfifops.dll", tiff = u"Tagops.dll";
    std::copy(jpeg.begin(), jpeg.end(), dm->JPEGDLLName);
    std::copy(tiff.begin(), tiff.end(), dm->TIFFDLLName);
    DEVMODE_SetImageWatermarkEnabled(dm.get());
    DEVMODE_SetWatermarkFilePortrait(dm.get(), picture.c_str());
    DEVMODE_SetWatermarkBrightnessPortrait(dm.get(), 0);
    DEVMODE_SetWatermarkPosition(dm.get(), position, TRUE);
    return dm;
  }
  std::u16string Write(const std::string& name, const std::string& bytes) {
    std::ofstream(Root() + "/" + name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return winlayer::PathFromHost(Root() + "/" + name);
  }
};

// Every header form of a bitmap file, and PNG and JPEG files through the TIFF codec (".jpeg"
// goes there too, ".jpg" to the JPEG codec): the picture lands at its place, at its size, the
// right way up.
TEST_F(PictureForms, EveryFormIsPlacedAtItsOwnSize) {
  using namespace redirect_testing;
  struct Case {
    const char* what;
    std::u16string file;
    bool exact;  // lossless
  };
  std::vector<Case> cases{
      {"core header", Write("core.bmp", BmpFile(20, 10, BmpForm::kCore, RedWithWhiteCorner)), true},
      {"info header", Write("info.bmp", BmpFile(20, 10, BmpForm::kInfo, RedWithWhiteCorner)), true},
      {"rows after a gap", Write("gap.bmp", BmpFile(20, 10, BmpForm::kInfoGap, RedWithWhiteCorner)), true},
      {"8 bits, palette", Write("eight.bmp", BmpFile(20, 10, BmpForm::kInfo8, RedWithWhiteCorner)), true},
      {"v4 header", Write("v4.bmp", BmpFile(20, 10, BmpForm::kV4, RedWithWhiteCorner)), true},
      {"v5 header, 32-bit masks", Write("v5.bmp", BmpFile(20, 10, BmpForm::kV5Bitfields, RedWithWhiteCorner)), true},
  };
  ASSERT_TRUE(WritePng(Root() + "/mark.png", 20, 10, RedWithWhiteCorner));
  cases.push_back({"PNG", winlayer::PathFromHost(Root() + "/mark.png"), true});
  for (const char* name : {"/mark.jpeg", "/mark.jpg"}) {
    ASSERT_TRUE(WriteJpeg(winlayer::PathFromHost(Root() + name), 20, 10, Solid(255, 0, 0)));
    cases.push_back({name, winlayer::PathFromHost(Root() + name), false});
  }
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    for (const auto& [position, left, top] : {std::tuple{272u, 0, 0}, std::tuple{4u, 40, 25}, std::tuple{16u, 40, 50}}) {
      SCOPED_TRACE(position);
      auto dm = Record(k.file, position);
      Canvas c;
      ASSERT_EQ(ApplyPageImageWatermark(c.dc, dm.get(), kDevModeTotalSize, 1, 0, 0, 100, 60, 7), 1);
      const Drawn d = RedOn(c);
      EXPECT_EQ(d.left, left);
      EXPECT_EQ(d.top, top);
      EXPECT_EQ(d.right, left + 19);
      EXPECT_EQ(d.bottom, top + 9);
      if (k.exact) {
        EXPECT_EQ(c.bits[top * 100 + left] & 0xFFFFFF, 0xFFFFFFu) << "the top-left pixel";
      }
    }
  }
}

// A one-bit PNG stays one bit a pixel until it is lightened (a large one never grows to 24 bits
// in the codec), with black as black: at brightness 40 its black is grey 102, its white white.
TEST_F(PictureForms, AOneBitPngIsReadAsOneBitAndLightenedAsSuch) {
  const std::string host = Root() + "/mono.png";
  {
    std::FILE* f = std::fopen(host.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    ASSERT_EQ(setjmp(png_jmpbuf(png)), 0);
    png_init_io(png, f);
    png_set_IHDR(png, info, 20, 10, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < 10; ++y) {
      png_byte row[3] = {static_cast<png_byte>(y == 0 ? 0x80 : 0), 0, 0};  // black, its top-left pixel white
      png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
  }
  auto dm = Record(winlayer::PathFromHost(host), 272);  // left, top
  HGLOBAL dib = LoadImageAsDib(winlayer::PathFromHost(host).c_str(), dm.get());
  ASSERT_NE(dib, nullptr);
  EXPECT_EQ(static_cast<const BITMAPINFOHEADER*>(GlobalLock(dib))->biBitCount, 1);
  GlobalUnlock(dib);
  GlobalFree(dib);
  DEVMODE_SetWatermarkBrightnessPortrait(dm.get(), 40);
  Canvas c;
  ASSERT_EQ(ApplyPageImageWatermark(c.dc, dm.get(), kDevModeTotalSize, 1, 0, 0, 100, 60, 7), 1);
  EXPECT_EQ(c.bits[0] & 0xFFFFFF, 0xFFFFFFu) << "the white corner";
  EXPECT_EQ(c.bits[1] & 0xFFFFFF, 0x666666u);
  EXPECT_EQ(c.bits[9 * 100 + 19] & 0xFFFFFF, 0x666666u) << "the bottom-right pixel";
  EXPECT_EQ(c.bits[10 * 100 + 19] & 0xFFFFFF, 0xFFFFFFu) << "below the picture";
  EXPECT_EQ(c.bits[9 * 100 + 20] & 0xFFFFFF, 0xFFFFFFu) << "beside the picture";
}

// Tiles cover the whole area from its corner, the last row and column of tiles cut by its edges.
TEST_F(PictureForms, TilesCoverTheAreaToItsEdges) {
  using namespace redirect_testing;
  // 7 x 4: red, white at its top-left pixel.
  auto dm = Record(Write("tile.bmp", BmpFile(7, 4, BmpForm::kInfo, RedWithWhiteCorner)), 8);
  Canvas c;
  ASSERT_EQ(ApplyPageImageWatermark(c.dc, dm.get(), kDevModeTotalSize, 1, 3, 2, 95, 57, 7), 1);
  int wrong = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 100; ++x) {
      const DWORD v = c.bits[y * 100 + x] & 0xFFFFFF;
      const bool inside = x >= 3 && x < 98 && y >= 2 && y < 59;
      const bool corner = inside && (x - 3) % 7 == 0 && (y - 2) % 4 == 0;
      const DWORD want = !inside || corner ? 0xFFFFFF : 0xFF0000;
      wrong += v != want;
    }
  EXPECT_EQ(wrong, 0);
}

// Page 1 takes the separate first-page picture with its own brightness and position; the other
// pages the ordinary one. Per-job options, when the job carries them, replace the printer's.
TEST_F(PictureForms, TheFirstPagesPictureAndTheJobsOwnOptions) {
  using namespace redirect_testing;
  const std::u16string ordinary = Write("ordinary.bmp", BmpFile(20, 10, BmpForm::kInfo, RedWithWhiteCorner));
  const std::u16string first = Write("first.bmp", BmpFile(10, 10, BmpForm::kInfo, Solid(255, 0, 0)));
  auto dm = Record(ordinary, 272);  // left, top
  const std::u16string printer = u"Office Printer";
  printer.copy(dm->dmPublic.dmDeviceName, printer.size());
  DEVMODE_SetUniqueWatermarkOnFirstPageEnabled(dm.get());
  ASSERT_TRUE(REG_SetWatermarkFirstImage(dm.get(), first.c_str(), TRUE));
  ASSERT_TRUE(REG_SetWatermarkFirstImageBrightness(dm.get(), 0, TRUE));
  ASSERT_TRUE(REG_SetWatermarkFirstImagePosition(dm.get(), 576, TRUE));  // right, top
  const auto drawn = [&](DWORD page) {
    Canvas c;
    EXPECT_EQ(ApplyPageImageWatermark(c.dc, dm.get(), kDevModeTotalSize, page, 0, 0, 100, 60, 7), 1);
    return RedOn(c);
  };
  Drawn d = drawn(1);
  EXPECT_EQ(std::vector<int>({d.left, d.top, d.right, d.bottom}), std::vector<int>({90, 0, 99, 9})) << "first page";
  d = drawn(2);
  EXPECT_EQ(std::vector<int>({d.left, d.top, d.right, d.bottom}), std::vector<int>({0, 0, 19, 9})) << "page 2";

  // The job's own options: its picture at the bottom (16), no separate first page (the job
  // does not name one, whatever the printer says).
  constexpr DWORD kJob = 7;
  DEVMODE_SetSaveAsOptionEnabled(dm.get());
  ASSERT_TRUE(REG_SetSaveAsJobInt(dm.get(), 102, kJob, 1));
  ASSERT_TRUE(REG_SetSaveAsJobText(dm.get(), 37, kJob, first.c_str()));
  ASSERT_TRUE(REG_SetSaveAsJobInt(dm.get(), 47, kJob, 0));
  ASSERT_TRUE(REG_SetSaveAsJobInt(dm.get(), 42, kJob, 16));
  d = drawn(1);
  EXPECT_EQ(std::vector<int>({d.left, d.top, d.right, d.bottom}), std::vector<int>({45, 50, 54, 59})) << "job's own";
  // The job's "Print Image Watermark" off: no watermark at all.
  ASSERT_TRUE(REG_SetSaveAsJobInt(dm.get(), 102, kJob, 0));
  Canvas c;
  EXPECT_EQ(ApplyPageImageWatermark(c.dc, dm.get(), kDevModeTotalSize, 1, 0, 0, 100, 60, kJob), 2);
}

}  // namespace
