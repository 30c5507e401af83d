// Inflation with its size bound, and PNG predictors.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <vector>

#include "reader/inflate.h"

using namespace pmreader;

namespace {
std::vector<std::uint8_t> Deflate(const std::vector<std::uint8_t>& in) {
  uLongf n = compressBound(static_cast<uLong>(in.size()));
  std::vector<std::uint8_t> out(n);
  EXPECT_EQ(compress(out.data(), &n, in.data(), static_cast<uLong>(in.size())), Z_OK);
  out.resize(n);
  return out;
}
}  // namespace

TEST(Inflate, ResultHasTheInflatedLength) {
  std::vector<std::uint8_t> plain(3000);
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(i * 7);
  auto z = Deflate(plain);
  std::vector<std::uint8_t> out;
  ASSERT_EQ(InflateToGlobal(z.data(), z.size(), out), kInflateOk);
  EXPECT_EQ(out, plain);

  ASSERT_EQ(InflateToGlobal(nullptr, 0, out), kInflateOk);
  EXPECT_TRUE(out.empty());
}

TEST(Inflate, DamagedAndTruncatedDataFail) {
  const std::vector<std::uint8_t> junk = {1, 2, 3, 4, 5, 6, 7, 8};
  std::vector<std::uint8_t> out;
  EXPECT_EQ(InflateToGlobal(junk.data(), junk.size(), out), kInflateDataError);
  std::vector<std::uint8_t> plain(10000, 'x');
  auto z = Deflate(plain);
  z.resize(z.size() / 2);
  EXPECT_NE(InflateToGlobal(z.data(), z.size(), out), kInflateOk);
}

TEST(Inflate, DecodedSizeBoundStopsABomb) {
  // 16 MiB of zeros deflate to a few KiB; with a 1 MiB bound the inflation is refused.
  std::vector<std::uint8_t> plain(16u << 20, 0);
  auto z = Deflate(plain);
  std::vector<std::uint8_t> out;
  EXPECT_EQ(InflateToGlobal(z.data(), z.size(), out, 1u << 20), kInflateNoMemory);
  EXPECT_TRUE(out.empty());
  ASSERT_EQ(InflateToGlobal(z.data(), z.size(), out, 16u << 20), kInflateOk);
  EXPECT_EQ(out.size(), plain.size());
}

// The prefix inflation used for image and content data: the one-call decoder and the
// streaming fall-back must agree on every outcome, and damaged data keep their leading bytes.
TEST(InflatePrefix, OutcomesAndKeptBytes) {
  std::vector<std::uint8_t> plain(200000);
  std::uint32_t seed = 7;
  for (auto& b : plain) b = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 24 & 0x0F);
  const auto z = Deflate(plain);
  auto badCheck = z;
  badCheck.back() ^= 1;  // every byte inflates, the Adler-32 does not match
  auto trailing = z;
  trailing.insert(trailing.end(), {'\r', '\n'});  // end of line before "endstream"
  auto cut = z;
  cut.resize(z.size() / 2);

  struct Case {
    const char* what;
    const std::vector<std::uint8_t>* data;
    std::size_t limit;
    PrefixResult result;
    std::size_t minKept, maxKept;
  };
  const Case cases[] = {
      {"fits with room", &z, plain.size() + 100, PrefixResult::Complete, plain.size(), plain.size()},
      {"fits exactly", &z, plain.size(), PrefixResult::Complete, plain.size(), plain.size()},
      {"one byte too many", &z, plain.size() - 1, PrefixResult::TooLarge, plain.size() - 1, plain.size() - 1},
      {"bytes after the stream", &trailing, plain.size(), PrefixResult::Complete, plain.size(), plain.size()},
      {"bad check value", &badCheck, plain.size(), PrefixResult::Damaged, plain.size(), plain.size()},
      {"cut short", &cut, plain.size(), PrefixResult::Damaged, plain.size() / 4, plain.size() - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> out;
    EXPECT_EQ(InflatePrefix(c.data->data(), c.data->size(), c.limit, out), c.result);
    EXPECT_GE(out.size(), c.minKept);
    EXPECT_LE(out.size(), c.maxKept);
    // What is kept begins with the true data, never with bytes of a failed attempt (damage
    // itself may decode to wrong bytes, so only the part well before it is compared).
    const auto sure = static_cast<std::ptrdiff_t>(std::min(out.size(), plain.size() / 2));
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + sure, plain.begin()));

    std::vector<std::uint8_t> buffer(c.limit, 0xEE);
    std::size_t produced = 12345;
    EXPECT_EQ(InflatePrefixInto(c.data->data(), c.data->size(), buffer.data(), buffer.size(), produced),
              c.result);
    EXPECT_EQ(produced, out.size());
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + sure, plain.begin()));
  }
  std::vector<std::uint8_t> out;
  EXPECT_EQ(InflatePrefix(nullptr, 0, 10, out), PrefixResult::Damaged);
  EXPECT_TRUE(out.empty());
}

TEST(Predictor, PngRowFilters) {
  // Columns 5, one colour, 8 bits: rows of 1 + 5 bytes.
  std::vector<std::uint8_t> data = {
      2, 1, 2, 3, 4, 5,       // Up on the first row: a copy
      1, 1, 1, 1, 1, 1,       // Sub
      4, 0, 0, 0, 0, 0,       // Paeth
  };
  ASSERT_TRUE(DecodePngRows(data.data(), data.size(), 1, 8, 5));
  const std::vector<std::uint8_t> want = {1, 2, 3, 4, 5, 1, 2, 3, 4, 5, 1, 2, 3, 4, 5};
  EXPECT_EQ(std::vector<std::uint8_t>(data.begin(), data.begin() + 15), want);

  // Paeth over a two-byte row below the row 5, 0.
  std::vector<std::uint8_t> p = {0, 5, 0, 4, 10, 0};
  ASSERT_TRUE(DecodePngRows(p.data(), p.size(), 1, 8, 2));
  EXPECT_EQ(p[2], 15);  // first byte: a = 0, b = 5, c = 0 -> b; 10 + 5
  EXPECT_EQ(p[3], 15);  // a = 15, b = 0, c = 5: p = 10 -> pa 5, pb 10, pc 5 -> a

  std::vector<std::uint8_t> average = {3, 10, 20, 3, 2, 2};  // columns 2
  ASSERT_TRUE(DecodePngRows(average.data(), average.size(), 1, 8, 2));
  EXPECT_EQ(average[0], 10);
  EXPECT_EQ(average[1], 25);  // 20 + floor(10 / 2)
  EXPECT_EQ(average[2], 7);   // 2 + floor((0 + 10) / 2)
  EXPECT_EQ(average[3], 2 + (7 + 25) / 2);
}

TEST(Predictor, RefusedInputs) {
  std::vector<std::uint8_t> bad = {5, 1, 2};
  EXPECT_FALSE(DecodePngRows(bad.data(), bad.size(), 1, 8, 2));  // filter type 5
  std::vector<std::uint8_t> shortRow = {0, 1, 2, 0, 1};
  EXPECT_FALSE(DecodePngRows(shortRow.data(), shortRow.size(), 1, 8, 2));
  std::vector<std::uint8_t> wide = {0, 1};
  EXPECT_FALSE(DecodePngRows(wide.data(), wide.size(), 1, 8, 1 << 30));

  CDecodeParms parms(nullptr);
  parms.SetPredictor(std::make_unique<CDecodeParms::CDecodeParmsPredictor>(2, 1, 1, 8));
  std::vector<std::uint8_t> d = {0, 1};
  EXPECT_EQ(parms.ApplyPredictor(d.data(), d.size()), 0);
  parms.SetPredictor(std::make_unique<CDecodeParms::CDecodeParmsPredictor>(12, 1, 1, 8));
  EXPECT_EQ(parms.ApplyPredictor(d.data(), d.size()), 1);
}
