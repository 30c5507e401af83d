// fontsub.dll: a subset package made into a working font, delta packages merged into it, each
// drawn against the whole font it was cut from; and the packages it refuses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <win/fontsub.h>
#include <win/windows.h>
#include <winlayer/test_fonts.h>

namespace {

// Allocation callbacks handed to the merger: it allocates its output through them, so the output
// is freed with Release.
void* Allocate(std::size_t n) { return std::malloc(n); }
void* Reallocate(void* p, std::size_t n) { return std::realloc(p, n); }
void Release(void* p) { std::free(p); }
using winlayer::testing::RenamedInk;

class FontPackages : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadLibraryW(u"fontsub.dll");
    ASSERT_NE(module_, nullptr);
    // The entry point is looked up by name, and SetUp stops the test if it is missing.
    merge_ = reinterpret_cast<PFN_MergeFontPackage>(reinterpret_cast<void*>(GetProcAddress(module_, "MergeFontPackage")));
    ASSERT_NE(merge_, nullptr);
    // The whole font that the packages are cut from, used as the reference drawing.
    whole_ = winlayer::testing::RenamedFont();
    ASSERT_FALSE(whole_.empty());
  }
  void TearDown() override {
    if (module_) FreeLibrary(module_);
  }
  // The merger's result, or its error with an empty font.
  ULONG Merge(const std::vector<unsigned char>& working, const std::vector<unsigned char>& package, USHORT mode,
              std::vector<unsigned char>& out) {
    unsigned char* buffer = nullptr;
    // Sentinel values make any output the merger leaves unwritten visible.
    ULONG size = 0xdeadbeef, written = 0xdeadbeef;
    // An empty working font is passed as a null pointer, which is what the subset mode uses when
    // there is no prior font.
    const ULONG e = merge_(working.empty() ? nullptr : working.data(), static_cast<ULONG>(working.size()),
                           package.data(), static_cast<ULONG>(package.size()), &buffer, &size, &written, mode,
                           &Allocate, &Reallocate, &Release, nullptr);
    // Emptied first so that a failing merge leaves out empty, as the comment above promises.
    out.clear();
    if (e == 0) {
      EXPECT_NE(buffer, nullptr);
      EXPECT_LE(written, size);
      // Only the first written bytes are the font; size may be larger.
      out.assign(buffer, buffer + written);
      Release(buffer);
    }
    return e;
  }
  HMODULE module_ = nullptr;
  PFN_MergeFontPackage merge_ = nullptr;
  std::vector<unsigned char> whole_;
};

TEST_F(FontPackages, ASubsetAndItsDeltasDrawAsTheWholeFontDoes) {
  // One subset package and two deltas. The second delta repeats W, a glyph the merged font already
  // has.
  const std::vector<unsigned char> subset = winlayer::testing::RenamedFontPackage(u"Hel", 1);
  const std::vector<unsigned char> delta = winlayer::testing::RenamedFontPackage(u"o W", 2);
  const std::vector<unsigned char> second = winlayer::testing::RenamedFontPackage(u"Wrd", 2);
  ASSERT_FALSE(subset.empty());
  ASSERT_LT(subset.size(), whole_.size() / 2) << "a package carries few glyphs";
  std::vector<unsigned char> working, merged;
  ASSERT_EQ(Merge({}, subset, TTFMFP_SUBSET1, working), 0u);
  const std::vector<bool> full = RenamedInk(whole_, u"Hello");
  EXPECT_EQ(RenamedInk(working, u"Hel"), RenamedInk(whole_, u"Hel"));
  // The subset lacks 'o', so "Hello" must draw differently from the whole font.
  EXPECT_NE(RenamedInk(working, u"Hello"), full) << "no 'o' yet";
  ASSERT_EQ(Merge(working, delta, TTFMFP_DELTA, merged), 0u);
  EXPECT_EQ(RenamedInk(merged, u"Hello"), full);
  EXPECT_EQ(RenamedInk(merged, u"Hello W"), RenamedInk(whole_, u"Hello W"))
      << "the delta's other glyphs, and the subset's, stay";
  // 'r' and 'd' are still missing after the first delta.
  EXPECT_NE(RenamedInk(merged, u"Hello World"), RenamedInk(whole_, u"Hello World"));
  // A second delta, bringing a glyph the font has again, keeps what the font had.
  std::vector<unsigned char> again;
  ASSERT_EQ(Merge(merged, second, TTFMFP_DELTA, again), 0u);
  EXPECT_EQ(RenamedInk(again, u"Hello World"), RenamedInk(whole_, u"Hello World"));
}

TEST_F(FontPackages, PackagesOfAnotherKindOrParentOrDamagedAreRefused) {
  const std::vector<unsigned char> subset = winlayer::testing::RenamedFontPackage(u"Hel", 1);
  const std::vector<unsigned char> delta = winlayer::testing::RenamedFontPackage(u"o", 2);
  std::vector<unsigned char> working, out;
  ASSERT_EQ(Merge({}, subset, TTFMFP_SUBSET1, working), 0u);
  // The same working font, said to come from another parent: its 'dttf' checksum changed.
  std::vector<unsigned char> foreign = working;
  // Scans the table directory, 16-byte entries after a 12-byte offset table, for the 'dttf' tag,
  // and reads that table's big-endian offset from bytes 8..11 of its entry. It returns 0 when the
  // tag is absent.
  const std::size_t at = [&] {
    for (std::size_t i = 12; i + 16 <= foreign.size(); i += 16)
      if (std::memcmp(&foreign[i], "dttf", 4) == 0)
        return static_cast<std::size_t>((foreign[i + 8] << 24) | (foreign[i + 9] << 16) | (foreign[i + 10] << 8) |
                                        foreign[i + 11]);
    return std::size_t{0};
  }();
  ASSERT_NE(at, 0u);
  // Inverts one byte inside the 'dttf' table so the working font no longer matches the delta's
  // parent.
  foreign[at + 7] ^= 0xFF;
  // The first half of the subset package.
  std::vector<unsigned char> truncated(subset.begin(), subset.begin() + static_cast<std::ptrdiff_t>(subset.size() / 2));
  struct Case {
    const char* what;
    std::vector<unsigned char> working, package;
    USHORT mode;
    ULONG result;
  } cases[] = {
      {"a delta into a font of another parent", foreign, delta, TTFMFP_DELTA, ERR_INVALID_MERGE_CHECKSUMS},
      {"a subset package as a delta", working, subset, TTFMFP_DELTA, ERR_INVALID_DELTA_FORMAT},
      {"a delta package as a subset", {}, delta, TTFMFP_SUBSET1, ERR_INVALID_DELTA_FORMAT},
      {"a package cut short", {}, truncated, TTFMFP_SUBSET1, ERR_FORMAT},
      {"no package at all: the whole font", {}, whole_, TTFMFP_SUBSET1, ERR_FORMAT},
      {"a delta without a working font", {}, delta, TTFMFP_DELTA, ERR_GENERIC},
      {"the copy mode, which is not built", {}, subset, TTFMFP_SUBSET, ERR_GENERIC},
  };
  // Each case pairs a mode with a working font and a package, and states the error code the merger
  // must return.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(Merge(k.working, k.package, k.mode, out), k.result);
  }
  unsigned char* buffer = nullptr;
  ULONG size = 0, written = 0;
  // With null allocation callbacks the merger fails with ERR_GENERIC and leaves buffer null.
  EXPECT_EQ(merge_(nullptr, 0, subset.data(), static_cast<ULONG>(subset.size()), &buffer, &size, &written,
                   TTFMFP_SUBSET1, nullptr, nullptr, nullptr, nullptr),
            ERR_GENERIC)
      << "nothing to allocate with";
  EXPECT_EQ(buffer, nullptr);
}

}  // namespace
