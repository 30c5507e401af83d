// World transforms, clipping and fonts private to the process on drawing DCs: what a transform
// does to fills, pictures and text, what the clip keeps, and which face a private font gives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <win/layer.h>
#include <win/windows.h>
#include <winlayer/test_fonts.h>

#include "canvas.h"

namespace {

using gdi_testing::Canvas;
using gdi_testing::Fill;

// This needs GM_ADVANCED. Mirroring in x maps x to width minus x, so with width 20, x=0 goes to 20
// and x=5 goes to 15.
void Mirror(HDC dc, bool x, bool y, LONG width, LONG height) {
  ASSERT_NE(SetGraphicsMode(dc, GM_ADVANCED), 0);
  const XFORM m{x ? -1.0f : 1.0f, 0, 0, y ? -1.0f : 1.0f, x ? static_cast<FLOAT>(width) : 0,
                y ? static_cast<FLOAT>(height) : 0};
  ASSERT_TRUE(SetWorldTransform(dc, &m));
}

// Text in a face at 40 pixels, black on white.
std::vector<bool> TextInk(const char16_t* face, bool mirrorX = false, bool mirrorY = false) {
  // The ink is read back as a row-major 240 by 70 vector, indexed y*240+x by the mirror test.
  Canvas c(240, 70);
  if (mirrorX || mirrorY) Mirror(c.dc, mirrorX, mirrorY, c.width, c.height);
  LOGFONTW lf{};
  lf.lfHeight = -40;
  // The name is copied with its terminator, so face must fit lfFaceName's 32 units.
  std::memcpy(lf.lfFaceName, face, (std::char_traits<char16_t>::length(face) + 1) * sizeof(char16_t));
  HFONT font = CreateFontIndirectW(&lf);
  HGDIOBJ previous = SelectObject(c.dc, font);
  SetBkMode(c.dc, TRANSPARENT);
  TextOutW(c.dc, 10, 10, u"Rafgy", 5);
  SelectObject(c.dc, previous);
  DeleteObject(font);
  return c.Ink();
}

std::size_t Count(const std::vector<bool>& v) { return static_cast<std::size_t>(std::count(v.begin(), v.end(), true)); }

TEST(WorldTransform, ModesAndTransformsAreCheckedAsGdiChecksThem) {
  Canvas c(8, 8);
  const XFORM scale{2, 0, 0, 2, 0, 0};
  SetLastError(0xdeadbeef);
  // SetWorldTransform is refused until the DC is in GM_ADVANCED. SetGraphicsMode returns the
  // previous mode, or 0 for an unknown mode such as 7.
  EXPECT_FALSE(SetWorldTransform(c.dc, &scale)) << "needs the advanced mode";
  EXPECT_EQ(GetGraphicsMode(c.dc), static_cast<int>(GM_COMPATIBLE));
  EXPECT_EQ(SetGraphicsMode(c.dc, GM_ADVANCED), static_cast<int>(GM_COMPATIBLE));
  EXPECT_EQ(SetGraphicsMode(c.dc, 7), 0);
  struct Case {
    XFORM x;
    DWORD error;
  } refused[] = {
      {{0, 0, 0, 0, 0, 0}, ERROR_INVALID_PARAMETER},  // singular
      {{1, 0, 0, 0, 0, 0}, ERROR_INVALID_PARAMETER},
      {{1, 0, 0, 1, std::numeric_limits<float>::infinity(), 0}, ERROR_INVALID_PARAMETER},
  };
  // Each matrix is refused with ERROR_INVALID_PARAMETER: one with all zeros, one with eM22 zero,
  // and one with an infinite offset.
  for (const Case& k : refused) {
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(SetWorldTransform(c.dc, &k.x));
    EXPECT_EQ(GetLastError(), k.error);
  }
  ASSERT_TRUE(SetWorldTransform(c.dc, &scale));
  // The DC cannot go back to compatible mode while the transform is not the identity. It can only
  // after MWT_IDENTITY, which then returns GM_ADVANCED.
  EXPECT_EQ(SetGraphicsMode(c.dc, GM_COMPATIBLE), 0) << "not while transformed";
  const XFORM move{1, 0, 0, 1, 5, 0};
  XFORM got{};
  // Left-multiplying applies the move first, so its 5 is scaled by 2 and eDx becomes 10.
  // Right-multiplying adds the next move after the scale, giving 15.
  ASSERT_TRUE(ModifyWorldTransform(c.dc, &move, MWT_LEFTMULTIPLY));  // move, then scale
  ASSERT_TRUE(GetWorldTransform(c.dc, &got));
  EXPECT_FLOAT_EQ(got.eM11, 2);
  EXPECT_FLOAT_EQ(got.eDx, 10);
  ASSERT_TRUE(ModifyWorldTransform(c.dc, &move, MWT_RIGHTMULTIPLY));  // then move again
  ASSERT_TRUE(GetWorldTransform(c.dc, &got));
  EXPECT_FLOAT_EQ(got.eDx, 15);
  EXPECT_FALSE(ModifyWorldTransform(c.dc, &move, 9));
  ASSERT_TRUE(ModifyWorldTransform(c.dc, nullptr, MWT_IDENTITY));
  EXPECT_EQ(SetGraphicsMode(c.dc, GM_COMPATIBLE), static_cast<int>(GM_ADVANCED));
}

TEST(WorldTransform, FillsPicturesAndCopiesAreScaledAndMirrored) {
  {
    Canvas c(20, 10);
    // The rectangle x 0..5 maps to 15..20, so columns 15 to 19 are inked and column 14 is not.
    Mirror(c.dc, true, false, 20, 10);
    Fill(c.dc, {0, 0, 5, 10}, RGB(0, 0, 0));
    EXPECT_FALSE(c.Dark(14, 5));
    EXPECT_TRUE(c.Dark(15, 5));
    EXPECT_TRUE(c.Dark(19, 9));
    EXPECT_FALSE(c.Dark(4, 5));
  }
  {
    Canvas c(20, 10);
    ASSERT_NE(SetGraphicsMode(c.dc, GM_ADVANCED), 0);
    // x'=2x+1 and y'=2y, so {1,1,3,3} covers x 3..6 and y 2..5. That is why (3,2) and (6,5) are
    // dark and (2,2) and (7,6) are not.
    const XFORM twice{2, 0, 0, 2, 1, 0};
    ASSERT_TRUE(SetWorldTransform(c.dc, &twice));
    Fill(c.dc, {1, 1, 3, 3}, RGB(0, 0, 0));
    EXPECT_FALSE(c.Dark(2, 2));
    EXPECT_TRUE(c.Dark(3, 2));
    EXPECT_TRUE(c.Dark(6, 5));
    EXPECT_FALSE(c.Dark(7, 6));
  }
  // A picture red | blue drawn mirrored lands blue | red, by StretchDIBits and by BitBlt.
  const DWORD pixels[2] = {0x00FF0000, 0x000000FF};
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = 2;
  info.bmiHeader.biHeight = -1;
  info.bmiHeader.biPlanes = 1;
  // biHeight -1 makes the one-row DIB top-down. As 32-bit DWORDs, the pixels read 0x00RRGGBB,
  // first red and then blue.
  info.bmiHeader.biBitCount = 32;
  for (bool blit : {false, true}) {
    SCOPED_TRACE(blit ? "BitBlt" : "StretchDIBits");
    Canvas c(2, 1);
    Canvas source(2, 1);
    StretchDIBits(source.dc, 0, 0, 2, 1, 0, 0, 2, 1, pixels, &info, DIB_RGB_COLORS, SRCCOPY);
    Mirror(c.dc, true, false, 2, 1);
    if (blit)
      ASSERT_TRUE(BitBlt(c.dc, 0, 0, 2, 1, source.dc, 0, 0, SRCCOPY));
    else
      ASSERT_NE(StretchDIBits(c.dc, 0, 0, 2, 1, 0, 0, 2, 1, pixels, &info, DIB_RGB_COLORS, SRCCOPY), 0);
    // Mirrored, the blue source pixel lands in column 0 and the red one in column 1, for both the
    // StretchDIBits and the BitBlt path.
    EXPECT_EQ(c.At(0, 0), 0x0000FFu);
    EXPECT_EQ(c.At(1, 0), 0xFF0000u);
  }
}

TEST(WorldTransform, MirroredTextIsTheTextMirrored) {
  const std::vector<bool> plain = TextInk(u"Liberation Serif");
  ASSERT_GT(Count(plain), 200u);
  struct Case {
    bool x, y;
  } cases[] = {{true, false}, {false, true}, {true, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.x ? "x" : "") + (k.y ? "y" : ""));
    const std::vector<bool> mirrored = TextInk(u"Liberation Serif", k.x, k.y);
    // Each pixel against its mirror image; rounding at the glyphs' edges may differ.
    std::size_t differ = 0;
    const LONG w = 240, h = 70;
    for (LONG y = 0; y < h; ++y)
      for (LONG x = 0; x < w; ++x) {
        // Mirrored in x, pixel (10, y) of the plain text is compared with (229, y). Fewer than a
        // twentieth of the inked pixels may differ.
        const LONG mx = k.x ? w - 1 - x : x, my = k.y ? h - 1 - y : y;
        differ += plain[static_cast<std::size_t>(y * w + x)] != mirrored[static_cast<std::size_t>(my * w + mx)];
      }
    EXPECT_LT(differ, Count(plain) / 20) << "of " << Count(plain) << " inked pixels";
  }
}

TEST(ClipRect, DrawingStaysInsideTheIntersectedRectangleUntilTheClipIsRemoved) {
  Canvas c(10, 10);
  // Right and bottom edges are exclusive, so (4,4) is inside the clip and (5,5) is outside.
  EXPECT_EQ(IntersectClipRect(c.dc, 2, 2, 5, 5), SIMPLEREGION);
  Fill(c.dc, {0, 0, 10, 10}, RGB(0, 0, 0));
  EXPECT_TRUE(c.Dark(2, 2));
  EXPECT_TRUE(c.Dark(4, 4));
  EXPECT_FALSE(c.Dark(5, 5));
  EXPECT_FALSE(c.Dark(1, 3));
  // The second rectangle is disjoint from the first, so the clip becomes empty and the red fill
  // leaves (3,3) black.
  EXPECT_EQ(IntersectClipRect(c.dc, 6, 6, 8, 8), NULLREGION);
  Fill(c.dc, {0, 0, 10, 10}, RGB(255, 0, 0));
  EXPECT_EQ(c.At(3, 3), 0u);
  EXPECT_EQ(SelectClipRgn(c.dc, nullptr), SIMPLEREGION);
  Fill(c.dc, {0, 0, 10, 10}, RGB(255, 0, 0));
  EXPECT_EQ(c.At(9, 9), 0xFF0000u);
  SetLastError(0xdeadbeef);
  // A value that is no region handle fails with ERROR_INVALID_HANDLE.
  EXPECT_EQ(SelectClipRgn(c.dc, reinterpret_cast<HRGN>(0x1234)), RGN_ERROR);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(ClipRect, RecordedTransformAndClipPlayBack) {
  // The frame is in hundredths of a millimetre, so the picture is 20 by 10 mm. w is 20 mm in the
  // reference device's pixels; at 96 dpi it would be 75.
  const RECT frame{0, 0, 2000, 1000};
  HDC rec = CreateEnhMetaFileW(nullptr, nullptr, &frame, nullptr);
  ASSERT_NE(rec, nullptr);
  const int dpi = GetDeviceCaps(rec, LOGPIXELSX);
  const LONG w = static_cast<LONG>(20.0 / 25.4 * dpi);
  Mirror(rec, true, false, w, 0);
  // The fill covers the left quarter and top half. Mirrored about w, it covers the right quarter,
  // which playback scales to about x 30..39 of the 40 by 20 canvas.
  Fill(rec, {0, 0, w / 4, w / 2}, RGB(0, 0, 0));
  HENHMETAFILE emf = CloseEnhMetaFile(rec);
  ASSERT_NE(emf, nullptr);
  std::vector<DWORD> types;
  EnumEnhMetaFile(
      nullptr, emf,
      [](HDC, HANDLETABLE*, const ENHMETARECORD* r, int, LPARAM p) {
        reinterpret_cast<std::vector<DWORD>*>(p)->push_back(r->iType);
        return 1;
      },
      &types, nullptr);
  EXPECT_NE(std::find(types.begin(), types.end(), EMR_SETWORLDTRANSFORM), types.end());
  Canvas c(40, 20);
  const RECT all{0, 0, 40, 20};
  ASSERT_TRUE(PlayEnhMetaFile(c.dc, emf, &all));
  EXPECT_TRUE(c.Dark(38, 2)) << "the fill lands at the right, mirrored";
  EXPECT_FALSE(c.Dark(2, 2));
  DeleteEnhMetaFile(emf);
}

TEST(PrivateFont, AMemoryFontIsFoundByItsNameAheadOfTheSystemsUntilRemoved) {
  std::vector<unsigned char> font = winlayer::testing::RenamedFont();
  ASSERT_FALSE(font.empty());
  // Before install, the family name gives different ink from Liberation Serif. While the memory
  // font is added, it gives exactly Liberation Serif's ink; after removal it gives the earlier ink
  // again.
  const std::vector<bool> before = TextInk(winlayer::testing::kRenamedFontFamily);
  const std::vector<bool> serif = TextInk(u"Liberation Serif");
  ASSERT_NE(before, serif) << "the system has no face of that name";
  DWORD count = 0xdeadbeef;
  HANDLE h = AddFontMemResourceEx(font.data(), static_cast<DWORD>(font.size()), nullptr, &count);
  ASSERT_NE(h, nullptr);
  // count reports the single face the data holds.
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(TextInk(winlayer::testing::kRenamedFontFamily), serif);
  EXPECT_TRUE(RemoveFontMemResourceEx(h));
  EXPECT_EQ(TextInk(winlayer::testing::kRenamedFontFamily), before);
  SetLastError(0xdeadbeef);
  // A handle already removed fails with ERROR_INVALID_HANDLE.
  EXPECT_FALSE(RemoveFontMemResourceEx(h));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(PrivateFont, BadArgumentsAndBytesInstallNothing) {
  std::vector<unsigned char> font = winlayer::testing::RenamedFont();
  std::vector<unsigned char> junk(4096, 0x5A);
  int reserved = 0;
  DWORD count = 0;
  struct Case {
    const char* what;
    void* data;
    DWORD size;
    void* reserved;
    DWORD* count;
  } cases[] = {
      {"no data", nullptr, 100, nullptr, &count},
      {"no size", font.data(), 0, nullptr, &count},
      {"reserved set", font.data(), static_cast<DWORD>(font.size()), &reserved, &count},
      {"no count", font.data(), static_cast<DWORD>(font.size()), nullptr, nullptr},
      {"not a font", junk.data(), static_cast<DWORD>(junk.size()), nullptr, &count},
      {"cut short", font.data(), 200, nullptr, &count},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Each case must return null: missing data or size, a reserved pointer set, no count, bytes
    // that are no font, or a font cut to 200 bytes.
    EXPECT_EQ(AddFontMemResourceEx(k.data, k.size, k.reserved, k.count), nullptr);
  }
}

TEST(PrivateFont, AFileIsAddedPrivatelyAndRemovedWithItsFlags) {
  const std::vector<unsigned char> font = winlayer::testing::RenamedFont();
  ASSERT_FALSE(font.empty());
  const std::string host = std::string(std::getenv("WINLAYER_ROOT")) + "/renamed.ttf";
  {
    std::ofstream out(host, std::ios::binary);
    out.write(reinterpret_cast<const char*>(font.data()), static_cast<std::streamsize>(font.size()));
  }
  const std::u16string path = winlayer::PathFromHost(host);
  const std::vector<bool> serif = TextInk(u"Liberation Serif");
  // Without FR_PRIVATE nothing is added, and a path that names no file adds 0 fonts.
  EXPECT_EQ(AddFontResourceExW(path.c_str(), 0, nullptr), 0) << "fonts for every process are not installed";
  EXPECT_EQ(AddFontResourceExW((path + u"x").c_str(), FR_PRIVATE, nullptr), 0);
  ASSERT_EQ(AddFontResourceExW(path.c_str(), FR_PRIVATE, nullptr), 1);
  EXPECT_EQ(TextInk(winlayer::testing::kRenamedFontFamily), serif);
  // Removal must use the same flags as the add, so FR_NOT_ENUM makes it fail. A second removal
  // fails because the font is gone.
  EXPECT_FALSE(RemoveFontResourceExW(path.c_str(), FR_PRIVATE | FR_NOT_ENUM, nullptr)) << "other flags";
  EXPECT_TRUE(RemoveFontResourceExW(path.c_str(), FR_PRIVATE, nullptr));
  EXPECT_FALSE(RemoveFontResourceExW(path.c_str(), FR_PRIVATE, nullptr));
  EXPECT_NE(TextInk(winlayer::testing::kRenamedFontFamily), serif);
}

}  // namespace
