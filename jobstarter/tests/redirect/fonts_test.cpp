// Font records of forwarded pages: which records install which font files, and that damaged
// records (their sizes against the comment holding them) install nothing and harm nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <win/windows.h>
#include <winlayer/test_fonts.h>

#include "fonts.h"

namespace {

using jobstarter::CFontResource;
using winlayer::testing::RenamedInk;

// Packs each value into four bytes in the machine's byte order, so {1, 2} becomes eight bytes, the
// way the font records lay out their words.
std::vector<BYTE> Dwords(std::initializer_list<DWORD> values) {
  std::vector<BYTE> out(values.size() * 4);
  std::memcpy(out.data(), std::data(values), out.size());
  return out;
}
void Append(std::vector<BYTE>& to, const std::vector<BYTE>& bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }

// An engine-font record of these files (its size field as given, or right when 0).
std::vector<BYTE> EngineRecord(const std::vector<std::vector<BYTE>>& files, DWORD sizeField = 0, DWORD countField = 0) {
  // One size word per file, in the files' order, ahead of any file data.
  std::vector<BYTE> sizes;
  std::size_t total = 0;
  for (const auto& f : files) {
    Append(sizes, Dwords({static_cast<DWORD>(f.size())}));
    total += f.size();
  }
  // An odd file count gets four zero bytes so that file data starts on an 8-byte boundary: one
  // file gives 16 + 4 + 4 = 24, two give 16 + 8 = 24, three give 16 + 12 + 4 = 32.
  const std::size_t padding = files.size() % 2 ? 4 : 0;
  // The default size is the record's whole length less its first two words: one 1000-byte file
  // gives 8 + 4 + 4 + 1000 = 1016 for a 1024-byte record.
  const DWORD size = sizeField ? sizeField : static_cast<DWORD>(8 + sizes.size() + padding + total);
  std::vector<BYTE> r = Dwords({jobstarter::EMRI_ENGINE_FONT, size, 0,
                                countField ? countField : static_cast<DWORD>(files.size())});
  Append(r, sizes);
  r.resize(r.size() + padding, 0);
  for (const auto& f : files) Append(r, f);
  return r;
}

// A page whose only record is a GDI comment with these bytes.
HENHMETAFILE PageWithComment(const std::vector<BYTE>& data) {
  const RECT frame{0, 0, 1000, 1000};
  // Null file name records to memory; the frame is 10 x 10 mm in hundredths of a millimetre, and
  // the caller owns the returned handle.
  HDC dc = CreateEnhMetaFileW(nullptr, nullptr, &frame, nullptr);
  GdiComment(dc, static_cast<UINT>(data.size()), data.data());
  return CloseEnhMetaFile(dc);
}

std::vector<BYTE> FontComment(const std::vector<BYTE>& record) {
  // The leading 0 and the signature are the two words whose change the damaged-record cases show
  // installs nothing.
  std::vector<BYTE> out = Dwords({0, jobstarter::kFontCommentSignature});
  Append(out, record);
  return out;
}

std::size_t Installed(const std::vector<BYTE>& comment) {
  // The collector is local, so the count is read before it goes out of scope; the page is deleted
  // once its fonts are collected.
  CFontResource fonts;
  HENHMETAFILE page = PageWithComment(comment);
  EXPECT_NE(page, nullptr);
  jobstarter::CollectPageFonts(page, &fonts);
  DeleteEnhMetaFile(page);
  return fonts.EngineFontCount();
}

class FontRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    // An ASSERT failing here ends the test before any case runs, so no case sees an empty font.
    const std::vector<unsigned char> f = winlayer::testing::RenamedFont();
    ASSERT_FALSE(f.empty());
    font.assign(f.begin(), f.end());
  }
  std::vector<BYTE> font;
  // Bytes of 0x77 are no font, so these files take space in a record without adding to the count.
  std::vector<BYTE> Junk(std::size_t n) const { return std::vector<BYTE>(n, 0x77); }
};

TEST_F(FontRecords, EngineFontFilesAreFoundBehindTheirSizesAndPadding) {
  struct Case {
    const char* what;
    std::vector<std::vector<BYTE>> files;
    std::size_t installed;
  } cases[] = {
      {"one file", {font}, 1},
      {"two files: data from offset 24", {font, Junk(200)}, 1},
      {"three files: data from offset 32", {Junk(100), font, Junk(300)}, 1},
      {"the same font twice", {font, font}, 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Junk files before and after the font move its data, so a count of 1 shows the font was found
    // through the size list and padding; the same font twice counts 2.
    EXPECT_EQ(Installed(FontComment(EngineRecord(k.files))), k.installed);
  }
}

TEST_F(FontRecords, DamagedRecordsAndOtherCommentsInstallNothing) {
  const std::vector<BYTE> good = EngineRecord({font});
  std::vector<BYTE> longFile = EngineRecord({font});
  // Bytes 16 to 19 hold the first file's size, just after the four-word head; 8 more than the file
  // makes it run past the record's end.
  std::memcpy(longFile.data() + 16, std::vector<DWORD>{static_cast<DWORD>(font.size() + 8)}.data(), 4);
  std::vector<BYTE> notFont = good;
  // Byte 0 is the low byte of the record id, so the record is no longer an engine-font record.
  notFont[0] = 5;
  struct Case {
    const char* what;
    std::vector<BYTE> comment;
  } cases[] = {
      {"record size under 8", FontComment(EngineRecord({font}, 4))},
      {"record longer than its comment", FontComment(EngineRecord({font}, static_cast<DWORD>(good.size())))},
      {"more files than the record holds", FontComment(EngineRecord({font}, 0, 0x40000000))},
      {"no files", FontComment(EngineRecord({}, 8, 0))},
      {"a file past the record's end", FontComment(longFile)},
      {"another record id", FontComment(notFont)},
      {"no signature", [&] {
         std::vector<BYTE> c = FontComment(good);
         // Byte 4 is the first byte of the signature word.
         c[4] = 'X';
         return c;
       }()},
      {"a first word other than 0", [&] {
         std::vector<BYTE> c = FontComment(good);
         c[0] = 1;
         return c;
       }()},
      {"comment too short for a record", Dwords({0, jobstarter::kFontCommentSignature, 2})},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(Installed(k.comment), 0u);
  }
}

TEST_F(FontRecords, ClearRemovesEveryFontAndSubsetRecordsNeedTheMerger) {
  CFontResource fonts;
  const std::vector<BYTE> engine = EngineRecord({font});
  fonts.AddFontRecord(engine);
  // The same record twice gives two fonts; nothing merges duplicates.
  fonts.AddFontRecord(engine);
  EXPECT_EQ(fonts.EngineFontCount(), 2u);
  // Without the font-package library, subset and delta records change nothing.
  if (!fonts.HasMerger()) {
    // Size 72 keeps the length-less-eight rule: the record is cut to 16 + 64 = 80 bytes below.
    std::vector<BYTE> subset = Dwords({jobstarter::EMRI_SUBSET_FONT, 8 + 64, 1, 2});
    Append(subset, font);
    subset.resize(16 + 64);
    fonts.AddFontRecord(subset);
    EXPECT_EQ(fonts.SubsetFontCount(), 0u);
  }
  // A delta whose key has no subset is passed over, merger or not.
  std::vector<BYTE> delta = Dwords({jobstarter::EMRI_DELTA_FONT, 8 + 16, 9, 9, 0, 0, 0, 0});
  fonts.AddFontRecord(delta);
  EXPECT_EQ(fonts.SubsetFontCount(), 0u);
  fonts.Clear();
  EXPECT_EQ(fonts.EngineFontCount(), 0u);
}

// A subset or delta record: id, size, the font's key, the package.
std::vector<BYTE> PackageRecord(DWORD id, DWORD key, const std::vector<unsigned char>& package) {
  // The size counts the key words and the package, 8 + package bytes; the key is written into both
  // key words.
  std::vector<BYTE> r = Dwords({id, static_cast<DWORD>(8 + package.size()), key, key});
  r.insert(r.end(), package.begin(), package.end());
  return r;
}

TEST_F(FontRecords, ASubsetRecordAndItsDeltasInstallOneFontBuiltFromBoth) {
  const std::vector<bool> wholeHello = RenamedInk(font, u"Hello");
  const std::vector<bool> before = RenamedInk(u"Hello");
  ASSERT_NE(before, wholeHello) << "no face of that name before the records";
  CFontResource fonts;
  ASSERT_TRUE(fonts.HasMerger()) << "fontsub.dll and its MergeFontPackage";
  // The subset under key 7 holds only "Hel", so "Hello" cannot yet match the whole font's
  // rendering.
  fonts.AddFontRecord(PackageRecord(jobstarter::EMRI_SUBSET_FONT, 7, winlayer::testing::RenamedFontPackage(u"Hel", 1)));
  ASSERT_EQ(fonts.SubsetFontCount(), 1u);
  EXPECT_NE(RenamedInk(u"Hello"), wholeHello) << "the subset has no 'o'";
  // A delta with the same key 7 is merged into that subset instead of adding a font, so the count
  // stays 1 and the rendering matches the whole font.
  fonts.AddFontRecord(PackageRecord(jobstarter::EMRI_DELTA_FONT, 7, winlayer::testing::RenamedFontPackage(u"o", 2)));
  EXPECT_EQ(fonts.SubsetFontCount(), 1u);
  EXPECT_EQ(RenamedInk(u"Hello"), wholeHello);
  // A damaged delta keeps the font as it was; a subset whose package the merger refuses adds
  // nothing.
  std::vector<unsigned char> damaged = winlayer::testing::RenamedFontPackage(u"W", 2);
  // A third of a package stands for a damaged one.
  damaged.resize(damaged.size() / 3);
  fonts.AddFontRecord(PackageRecord(jobstarter::EMRI_DELTA_FONT, 7, damaged));
  EXPECT_EQ(RenamedInk(u"Hello"), wholeHello);
  // Key 8 has no subset yet, so this damaged record is a new subset and is refused.
  fonts.AddFontRecord(PackageRecord(jobstarter::EMRI_SUBSET_FONT, 8, damaged));
  EXPECT_EQ(fonts.SubsetFontCount(), 1u);
  fonts.Clear();
  EXPECT_EQ(fonts.SubsetFontCount(), 0u);
  EXPECT_EQ(RenamedInk(u"Hello"), before) << "removed with the rest";
}

}  // namespace

namespace {

// Both playing callbacks draw a page's records on the enumeration's device context, whether or
// not the page carries a font comment, and go on over every record.
TEST(PlayCallbacks, EveryDrawingRecordIsPlayed) {
  for (auto proc : {&jobstarter::PlayRecordProc, &jobstarter::PlayNonFontRecordProc}) {
    const RECT frame{0, 0, 2000, 1000};
    HDC recorder = CreateEnhMetaFileW(nullptr, nullptr, &frame, nullptr);
    // After the signature, 99 and 0 form a record that is no known font record, so only drawing is
    // left to play.
    const std::vector<BYTE> comment = Dwords({0, jobstarter::kFontCommentSignature, 99, 0});
    GdiComment(recorder, static_cast<UINT>(comment.size()), comment.data());
    HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
    const RECT block{10, 10, 30, 20};
    FillRect(recorder, &block, black);
    DeleteObject(black);
    HENHMETAFILE emf = CloseEnhMetaFile(recorder);
    ASSERT_NE(emf, nullptr);

    BITMAPINFO info{};
    // Negative height makes the bitmap top-down, so pixel (x, y) is px[y * 100 + x].
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 100, -50, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    HDC dc = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bitmap);
    PatBlt(dc, 0, 0, 100, 50, WHITENESS);
    // The frame (20 x 10 mm) at about its size on the reference grid.
    const RECT all{0, 0, 75, 37};
    EXPECT_TRUE(EnumEnhMetaFile(dc, emf, proc, nullptr, &all));
    const auto* px = static_cast<const DWORD*>(bits);
    // Masking with 0xFFFFFF drops the top byte, which carries no colour; (20, 15) is inside the 20
    // x 10 block.
    EXPECT_EQ(px[15 * 100 + 20] & 0xFFFFFF, 0u) << "the block";
    // (80, 40) lies outside the 75 x 37 area the page is played into, so it stays white.
    EXPECT_EQ(px[40 * 100 + 80] & 0xFFFFFF, 0xFFFFFFu) << "beside it";
    // With no records and no objects, the callback still returns 1, which keeps the enumeration
    // going.
    EXPECT_EQ(proc(nullptr, nullptr, nullptr, 0, 0), 1) << "nothing to play goes on";
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    DeleteEnhMetaFile(emf);
  }
}

}  // namespace
