// The forwarded-page watermark: lightening by depth, placement by position, the picture files
// it reads, and the results ApplyPageImageWatermark gives for the job's settings.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <win/layer.h>
#include <win/windows.h>
#include <winlayer/state_root_test.h>

#include <settings/settings.h>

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

TEST(LightenDib, EachDepthIsLightenedAndOtherDepthsGiveNothing) {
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
      {"32-bit is not read", Packed(1, 1, 32, {}, {0, 0, 0, 0}), 40, {}},
      {"4-bit is not read", Packed(1, 1, 4, {black, white}, {0, 0, 0, 0}), 40, {}},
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

}  // namespace
