// Halftoning kernels against a plain reference written from the method descriptions, pixel by
// pixel with ordinary integer arrays, and the grey level each method keeps on a ramp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "halftone.h"

namespace {

struct Image {
  LONG width, height;
  std::vector<BYTE> bytes;  // 24-bit, top row first, rows padded to 4 bytes
  LONG stride() const { return (width * 3 + 3) / 4 * 4; }
};

Image NoiseImage(LONG w, LONG h, uint32_t seed) {
  Image img{w, h, {}};
  img.bytes.resize(static_cast<size_t>(img.stride() * h));
  for (BYTE& b : img.bytes) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<BYTE>(seed >> 16);
  }
  return img;
}

HalftoneSource SourceOf(const Image& img) {
  HalftoneSource s;
  s.scan0 = img.bytes.data();
  s.delta = img.stride();
  s.width = img.width;
  s.height = img.height;
  s.format = BMF_24BPP;
  s.bgr = true;
  return s;
}

// Reference: the grey the diffusion methods see for a 24-bit pixel.
int RefGrey(const BYTE* p, int brightness) {
  int g = (30 * p[2] + 59 * p[1] + 11 * p[0]) / 100 + brightness - 100;
  return g < 0 ? 0 : (g > 255 ? 255 : g);
}

using Bits = std::vector<std::vector<int>>;  // 1 white, 0 black

Bits RefOrdered(const Image& img, LONG sx, LONG sy, LONG sw, LONG sh, LONG w, LONG h) {
  static const int bayer[8][8] = {
      {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
      {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
      {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
      {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};
  Bits out(static_cast<size_t>(h), std::vector<int>(static_cast<size_t>(w)));
  for (LONG i = 0; i < h; ++i) {
    const LONG y = sy + static_cast<LONG>((2LL * i * sh + h) / (2LL * h));
    for (LONG j = 0; j < w; ++j) {
      const LONG x = sx + static_cast<LONG>((2LL * j * sw + w) / (2LL * w));
      int grey = 255;
      if (x < img.width && y < img.height) {
        const BYTE* p = &img.bytes[static_cast<size_t>(y * img.stride() + x * 3)];
        grey = (151 * p[1] + 77 * p[2] + 28 * p[0]) >> 8;  // bytes are blue, green, red
      }
      const int level = (grey + 1) >> 2;
      out[i][j] = bayer[i % 8][j % 8] < level ? 1 : 0;
    }
  }
  return out;
}

struct RefKernel {
  int div;
  int same[2];
  int below[5];
  int after[5];
};

// Error diffusion with rows of plain ints; the incoming error rows are all `start`.
Bits RefDiffuse(const Image& img, const RefKernel& k, bool loadNext, int start, int brightness) {
  const LONG w = img.width, h = img.height;
  const LONG n = (w * 8 + 31) / 32 * 4;
  auto row = [&](int v) { return std::vector<int>(static_cast<size_t>(n + 4), v); };
  std::vector<int> cur = row(0), nxt = row(0), aft = row(0);
  for (LONG x = 0; x < n; ++x) {
    cur[x + 2] = start;
    if (loadNext) nxt[x + 2] = start;
  }
  Bits out(static_cast<size_t>(h), std::vector<int>(static_cast<size_t>(w)));
  for (LONG y = 0; y < h; ++y) {
    for (LONG x = 0; x < w; ++x)
      cur[x + 2] += RefGrey(&img.bytes[static_cast<size_t>(y * img.stride() + x * 3)], brightness);
    for (LONG x = 0; x < w; ++x) {
      const int v = cur[x + 2];
      const int e = v > 128 ? v - 255 : v;
      out[y][x] = v > 128;
      for (int d = 1; d <= 2; ++d) cur[x + 2 + d] += e * k.same[d - 1] / k.div;
      for (int d = -2; d <= 2; ++d) {
        nxt[x + 2 + d] += e * k.below[d + 2] / k.div;
        aft[x + 2 + d] += e * k.after[d + 2] / k.div;
      }
    }
    cur = nxt;
    nxt = aft;
    aft = row(0);
  }
  return out;
}

Bits RefBlock(const Image& img, bool halved, int start, int brightness) {
  const LONG w = img.width, h = img.height;
  const LONG n = (w * 8 + 31) / 32 * 4;
  std::vector<int> r0(static_cast<size_t>(n + 4), 0), r1(static_cast<size_t>(n + 4), 0);
  for (LONG x = 0; x < n; ++x) r0[x] = r1[x] = start;
  Bits out(static_cast<size_t>(h), std::vector<int>(static_cast<size_t>(w)));
  for (LONG y = 0; y < h; ++y) {
    for (LONG x = 0; x < w; ++x)
      r1[x] += RefGrey(&img.bytes[static_cast<size_t>(y * img.stride() + x * 3)], brightness);
    int c = 0, d = 0;
    for (LONG x = 0; x < w; ++x) {
      int* cell[4] = {&r0[x], &r0[x + 1], &r1[x], &r1[x + 1]};
      int s = static_cast<int16_t>(*cell[0] + *cell[1] + *cell[2] + *cell[3] + d + c);
      if (s < 0) { d = s; s = 0; } else { d = 0; }
      // Stable selection: rank each cell by (value, tie rule) by comparing every pair.
      int order[4] = {0, 1, 2, 3};
      std::stable_sort(order, order + 4, [&](int a, int b) { return *cell[a] > *cell[b]; });
      // The stable sort puts the first of equal values first everywhere; the middle pair and
      // the last place take the later of equals instead.
      const int top = order[0];
      int rest[3] = {order[1], order[2], order[3]};
      int last = rest[0];
      for (int q : rest) if (*cell[q] < *cell[last] || (*cell[q] == *cell[last] && q > last)) last = q;
      int mid[2], m = 0;
      for (int q : rest) if (q != last) mid[m++] = q;
      if (*cell[mid[0]] < *cell[mid[1]] || (*cell[mid[0]] == *cell[mid[1]] && mid[0] < mid[1]))
        std::swap(mid[0], mid[1]);
      const int seq[4] = {top, mid[0], mid[1], last};
      const int q = s / 255, r = s % 255;
      for (int k = 0; k < 4; ++k) *cell[seq[k]] = k < q ? 255 : (k == q ? r : 0);
      const int a0 = *cell[0];
      out[y][x] = a0 == 255;
      const int t = a0 == 255 ? 0 : a0;
      c = halved ? t / 2 : t;
    }
    r0 = r1;
    std::fill(r1.begin(), r1.end(), 0);
  }
  return out;
}

Bits Halftoned(HalftoneMethod method, const Image& img, const HalftoneRegion& region, int start,
         DWORD brightness) {
  const LONG stride = (region.width + 31) / 32 * 4;
  std::vector<BYTE> bits(static_cast<size_t>(stride * region.height), 0xAA);
  std::vector<int16_t> current(4096, static_cast<int16_t>(start)), next(4096, static_cast<int16_t>(start));
  ErrorRows rows{current.data(), next.data(), current.size()};
  EXPECT_TRUE(HalftoneImage(method, SourceOf(img), region, brightness, &rows,
                            HalftoneTarget{bits.data(), stride}));
  Bits out(static_cast<size_t>(region.height), std::vector<int>(static_cast<size_t>(region.width)));
  for (LONG y = 0; y < region.height; ++y)
    for (LONG x = 0; x < region.width; ++x)
      out[y][x] = (bits[static_cast<size_t>(y * stride + x / 8)] >> (7 - x % 8)) & 1;
  return out;
}

HalftoneRegion Whole(const Image& img) {
  return {0, 0, img.width, img.height, img.width, img.height};
}

class HalftoneTest : public ::testing::Test {
 protected:
  void SetUp() override { InitDitherPatterns(); }
};

TEST_F(HalftoneTest, PatternTableHasLevelCellsSet) {
  for (int level = 0; level <= 64; ++level) {
    int ones = 0;
    for (BYTE b : g_ditherPatterns[level]) ones += __builtin_popcount(b);
    EXPECT_EQ(ones, level) << level;
  }
  EXPECT_EQ(g_ditherPatterns[1][0], 0x80);  // Bayer index 0 is row 0, column 0
  EXPECT_EQ(g_ditherPatterns[2][4], 0x08);  // index 1 is row 4, column 4
}

TEST_F(HalftoneTest, EachMethodMatchesReference) {
  const Image img = NoiseImage(13, 9, 7);
  constexpr RefKernel fs{16, {7, 0}, {0, 3, 5, 1, 0}, {0, 0, 0, 0, 0}};
  constexpr RefKernel jjn{48, {7, 5}, {3, 5, 7, 5, 3}, {1, 3, 5, 3, 1}};
  constexpr RefKernel stucki{42, {8, 4}, {2, 4, 8, 4, 2}, {1, 2, 4, 2, 1}};
  for (DWORD brightness : {100u, 150u, 40u}) {
    SCOPED_TRACE(brightness);
    const int b = static_cast<int>(brightness);
    EXPECT_EQ(Halftoned(HalftoneMethod::Ordered, img, Whole(img), -1, brightness),
              RefOrdered(img, 0, 0, 13, 9, 13, 9));
    EXPECT_EQ(Halftoned(HalftoneMethod::FloydSteinberg, img, Whole(img), -1, brightness),
              RefDiffuse(img, fs, false, -1, b));
    EXPECT_EQ(Halftoned(HalftoneMethod::JarvisJudiceNinke, img, Whole(img), -1, brightness),
              RefDiffuse(img, jjn, true, -1, b));
    EXPECT_EQ(Halftoned(HalftoneMethod::Stucki, img, Whole(img), -1, brightness),
              RefDiffuse(img, stucki, true, -1, b));
    EXPECT_EQ(Halftoned(HalftoneMethod::Smooth, img, Whole(img), -1, brightness),
              RefBlock(img, false, -1, b));
    EXPECT_EQ(Halftoned(HalftoneMethod::Sharp, img, Whole(img), -1, brightness),
              RefBlock(img, true, -1, b));
  }
}

TEST_F(HalftoneTest, NearestNeighbourScalingEnlargesAndShrinks) {
  const Image img = NoiseImage(9, 7, 3);
  struct Case { HalftoneRegion r; } cases[] = {
      {{2, 1, 5, 4, 17, 11}},  // enlarged
      {{0, 0, 9, 7, 4, 3}},    // shrunk
      {{6, 4, 5, 5, 10, 10}},  // the rectangle runs past the bitmap: white there
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Halftoned(HalftoneMethod::Ordered, img, c.r, 0, 100),
              RefOrdered(img, c.r.srcX, c.r.srcY, c.r.srcWidth, c.r.srcHeight, c.r.width,
                         c.r.height));
  }
}

TEST_F(HalftoneTest, FloydSteinbergFirstPixelAfterPageStart) {
  // Grey 128 plus the -1 of the fresh error row is 127: black, passing 55 to the right.
  Image img{2, 1, std::vector<BYTE>(8, 0)};
  const BYTE g = 128;  // 30+59+11 = 100: an even grey keeps its value
  for (int x = 0; x < 2; ++x) img.bytes[x * 3] = img.bytes[x * 3 + 1] = img.bytes[x * 3 + 2] = g;
  const Bits out = Halftoned(HalftoneMethod::FloydSteinberg, img, Whole(img), -1, 100);
  EXPECT_EQ(out[0][0], 0);
  EXPECT_EQ(out[0][1], 1);  // 127 + 55 = 182
}

TEST_F(HalftoneTest, ErrorRowsCarryIntoTheNextCall) {
  const Image img = NoiseImage(16, 6, 11);
  const Image top{16, 3, {img.bytes.begin(), img.bytes.begin() + 3 * img.stride()}};
  const Image bottom{16, 3, {img.bytes.begin() + 3 * img.stride(), img.bytes.end()}};
  // Only the row being processed and the one below travel between calls, so the methods that
  // reach two rows down lose a little at the seam; these three carry everything.
  for (HalftoneMethod m : {HalftoneMethod::FloydSteinberg, HalftoneMethod::Smooth,
                           HalftoneMethod::Sharp}) {
    std::vector<int16_t> cur(64, -1), nxt(64, -1);
    ErrorRows rows{cur.data(), nxt.data(), cur.size()};
    std::vector<BYTE> whole(6 * 4), halves(6 * 4);
    ASSERT_TRUE(HalftoneImage(m, SourceOf(img), Whole(img), 100, &rows, {whole.data(), 4}));
    std::fill(cur.begin(), cur.end(), -1);
    std::fill(nxt.begin(), nxt.end(), -1);
    ASSERT_TRUE(HalftoneImage(m, SourceOf(top), Whole(top), 100, &rows, {halves.data(), 4}));
    ASSERT_TRUE(HalftoneImage(m, SourceOf(bottom), Whole(bottom), 100, &rows,
                              {halves.data() + 12, 4}));
    EXPECT_EQ(whole, halves) << static_cast<int>(m);
  }
}

TEST_F(HalftoneTest, GreyRampKeepsItsMeanLevel) {
  Image img{256, 64, {}};
  img.bytes.resize(static_cast<size_t>(img.stride() * img.height));
  for (LONG y = 0; y < img.height; ++y)
    for (LONG x = 0; x < 256; ++x)
      for (int c = 0; c < 3; ++c) img.bytes[static_cast<size_t>(y * img.stride() + x * 3 + c)] = static_cast<BYTE>(x);
  for (HalftoneMethod m : {HalftoneMethod::Ordered, HalftoneMethod::FloydSteinberg,
                           HalftoneMethod::JarvisJudiceNinke, HalftoneMethod::Stucki,
                           HalftoneMethod::Smooth, HalftoneMethod::Sharp}) {
    const Bits out = Halftoned(m, img, Whole(img), 0, 100);
    double white = 0;
    for (const auto& row : out)
      for (int v : row) white += v;
    const double mean = white / (256.0 * 64.0);
    // The sharp block method drops half of what a pixel keeps by design, so it runs darker.
    const double tolerance = m == HalftoneMethod::Sharp ? 0.05 : 0.02;
    EXPECT_NEAR(mean, 127.5 / 255.0, tolerance) << static_cast<int>(m);
  }
}

TEST_F(HalftoneTest, RefusesWhatCannotBeHalftoned) {
  const Image img = NoiseImage(8, 8, 1);
  std::vector<BYTE> bits(64);
  std::vector<int16_t> cur(8), nxt(8);
  ErrorRows rows{cur.data(), nxt.data(), cur.size()};
  const HalftoneTarget t{bits.data(), 4};
  EXPECT_FALSE(HalftoneImage(HalftoneMethod::Ordered, SourceOf(img), {8, 0, 1, 1, 1, 1}, 100, &rows, t));
  EXPECT_FALSE(HalftoneImage(HalftoneMethod::Ordered, SourceOf(img), {0, 0, 0, 1, 1, 1}, 100, &rows, t));
  // Error rows shorter than the row need are refused, not overrun.
  const HalftoneRegion wide{0, 0, 8, 8, 40, 1};
  EXPECT_FALSE(HalftoneImage(HalftoneMethod::FloydSteinberg, SourceOf(img), wide, 100, &rows, t));
  HalftoneSource pal = SourceOf(img);
  pal.format = BMF_8BPP;
  EXPECT_FALSE(HalftoneImage(HalftoneMethod::Ordered, pal, Whole(img), 100, &rows, t));
}

}  // namespace
