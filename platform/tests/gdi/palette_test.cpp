// Logical palettes on a true-colour device: kept and read back, never realized.
#include <gtest/gtest.h>

#include <vector>

#include <win/windows.h>

namespace {

// Each failing call is preceded by SetLastError with this value, so a later GetLastError check
// shows whether the call set an error of its own.
constexpr DWORD kSentinel = 0xdeadbeef;

// LOGPALETTE is variable-length, so the record is built in a byte buffer: the header followed by
// entries.size() entries, e.g. three entries take sizeof(LOGPALETTE) + 3 * sizeof(PALETTEENTRY)
// bytes. palNumEntries is a WORD, so the count must stay below 65536.
HPALETTE MakePalette(std::vector<PALETTEENTRY> entries, WORD version = 0x300) {
  std::vector<BYTE> bytes(sizeof(LOGPALETTE) + entries.size() * sizeof(PALETTEENTRY));
  auto* lp = reinterpret_cast<LOGPALETTE*>(bytes.data());
  lp->palVersion = version;
  lp->palNumEntries = static_cast<WORD>(entries.size());
  std::copy(entries.begin(), entries.end(), lp->palPalEntry);
  return CreatePalette(lp);
}

TEST(Palette, CreateAndReadBack) {
  HPALETTE palette = MakePalette({{1, 2, 3, 0}, {4, 5, 6, PC_NOCOLLAPSE}, {7, 8, 9, 0}});
  ASSERT_NE(palette, nullptr);
  EXPECT_EQ(GetObjectType(palette), OBJ_PAL);
  WORD count = 0;
  // For a palette, GetObjectW writes only its entry count, as a WORD, and returns that WORD's 2
  // bytes.
  EXPECT_EQ(GetObjectW(palette, sizeof count, &count), 2);
  EXPECT_EQ(count, 3);
  struct Case {
    // The returned count is clipped to the entries from start on: {2, 5, 1} asks for five but the
    // three-entry palette has only index 2 left, and a start at or past 3 copies nothing.
    UINT start, wanted, got;
  } cases[] = {{0, 3, 3}, {0, 10, 3}, {1, 1, 1}, {2, 5, 1}, {3, 1, 0}, {100, 1, 0}};
  for (const Case& c : cases) {
    PALETTEENTRY out[12];
    // The 0xEE filler lets the check below see any entry written past the returned count.
    std::fill(std::begin(out), std::end(out), PALETTEENTRY{0xEE, 0xEE, 0xEE, 0xEE});
    EXPECT_EQ(GetPaletteEntries(palette, c.start, c.wanted, out), c.got) << c.start << "+" << c.wanted;
    // The reds are 1, 4 and 7, so the first copied red is 1 + 3 * start: start 2 gives 7.
    if (c.got) { EXPECT_EQ(out[0].peRed, 1 + 3 * c.start); }
    EXPECT_EQ(out[c.got].peRed, 0xEE);  // nothing past what was copied
  }
  // With a null buffer the call returns the palette's total size.
  EXPECT_EQ(GetPaletteEntries(palette, 0, 0, nullptr), 3u);
  ASSERT_TRUE(DeleteObject(palette));
  SetLastError(kSentinel);
  EXPECT_EQ(GetPaletteEntries(palette, 0, 0, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Palette, BadRecordsAreRefused) {
  // An empty palette and a version other than 0x300 are both refused.
  for (HPALETTE bad : {MakePalette({}), MakePalette({{1, 2, 3, 0}}, 0x200)}) EXPECT_EQ(bad, nullptr);
  SetLastError(kSentinel);
  EXPECT_EQ(CreatePalette(nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Palette, SelectingAndRealizingOnATrueColourDC) {
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE, 0);
  EXPECT_EQ(GetDeviceCaps(dc, SIZEPALETTE), 0);
  HPALETTE palette = MakePalette({{10, 20, 30, 0}});
  HGDIOBJ stock = GetStockObject(DEFAULT_PALETTE);
  ASSERT_NE(stock, nullptr);
  // The stock default palette holds 20 entries.
  EXPECT_EQ(GetPaletteEntries(reinterpret_cast<HPALETTE>(stock), 0, 0, nullptr), 20u);
  // SelectPalette returns the palette it replaces, which for a fresh DC is the stock one.
  EXPECT_EQ(SelectPalette(dc, palette, FALSE), reinterpret_cast<HPALETTE>(stock));
  EXPECT_EQ(RealizePalette(dc), 0u);  // nothing to map into
  EXPECT_EQ(SelectPalette(dc, reinterpret_cast<HPALETTE>(stock), FALSE), palette);
  // Palettes go in through SelectPalette only.
  SetLastError(kSentinel);
  EXPECT_EQ(SelectObject(dc, palette), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  PALETTEENTRY system[4] = {};
  EXPECT_EQ(GetSystemPaletteEntries(dc, 0, 4, system), 0u);
  EXPECT_EQ(SelectPalette(nullptr, palette, FALSE), nullptr);
  EXPECT_EQ(SelectPalette(dc, nullptr, FALSE), nullptr);
  SetLastError(kSentinel);
  EXPECT_EQ(RealizePalette(nullptr), static_cast<UINT>(GDI_ERROR));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // Deleting a stock object reports success, yet the object stays usable, as the next line shows.
  EXPECT_TRUE(DeleteObject(stock));  // a stock object stays
  EXPECT_EQ(GetPaletteEntries(reinterpret_cast<HPALETTE>(stock), 0, 0, nullptr), 20u);
  DeleteObject(palette);
  DeleteDC(dc);
}

}  // namespace
