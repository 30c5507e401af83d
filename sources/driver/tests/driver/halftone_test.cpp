// Halftoning kernels against a plain reference written from the method descriptions, pixel by
// pixel with ordinary integer arrays, and the grey level each method keeps on a ramp; the
// scaled copies the device halftones from, against the kernels' own scaling.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <tuple>
#include <vector>

#include "halftone.h"
#include "stretch_dib.h"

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
  // A pattern cell is one of the 8 x 8; it and kept bits are the ordered method's alone.
  for (auto [x, y, keep, method] : {std::tuple{8L, 0L, false, HalftoneMethod::Ordered},
                                    std::tuple{0L, -1L, false, HalftoneMethod::Ordered},
                                    std::tuple{1L, 0L, false, HalftoneMethod::FloydSteinberg},
                                    std::tuple{0L, 0L, true, HalftoneMethod::Stucki}}) {
    HalftoneTarget placed = t;
    placed.patternX = x;
    placed.patternY = y;
    placed.keepPastEnd = keep;
    EXPECT_FALSE(HalftoneImage(method, SourceOf(img), Whole(img), 100, &rows, placed))
        << x << "," << y << (keep ? " keeping" : "");
  }
}

// A source as a bitmap header describes it: noise bits, bottom-up for a positive height.
struct Dib {
  BITMAPINFOHEADER header{};
  std::vector<BYTE> bits;
  std::vector<ULONG> palette;
  LONG stride() const { return static_cast<LONG>(DibRowBytes(header.biWidth, header.biBitCount)); }
  LONG rows() const { return header.biHeight < 0 ? -header.biHeight : header.biHeight; }
};

Dib NoiseDib(WORD bitCount, LONG width, LONG height, DWORD colours, uint32_t seed) {
  Dib d;
  d.header.biSize = sizeof d.header;
  d.header.biWidth = width;
  d.header.biHeight = height;
  d.header.biPlanes = 1;
  d.header.biBitCount = bitCount;
  d.header.biClrUsed = colours;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  d.bits.resize(static_cast<size_t>(d.stride() * d.rows()));
  for (BYTE& b : d.bits) b = static_cast<BYTE>(next() >> 16);
  // Indexes past a short palette stay in the bits: the kernels read them as its last entry.
  for (DWORD i = 0; i < colours; ++i) d.palette.push_back(next() >> 8);
  return d;
}

ULONG FormatOf(WORD bitCount) {
  switch (bitCount) {
    case 4: return BMF_4BPP;
    case 8: return BMF_8BPP;
    case 24: return BMF_24BPP;
    default: return BMF_32BPP;
  }
}

// The kernels' view of bits laid out as a header says: top row first either way.
HalftoneSource SourceOfDib(const BITMAPINFOHEADER& h, const BYTE* bits, const Dib& d) {
  HalftoneSource s;
  const LONG stride = static_cast<LONG>(DibRowBytes(h.biWidth, h.biBitCount));
  const LONG rows = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  s.scan0 = h.biHeight < 0 ? bits : bits + static_cast<size_t>(stride) * (rows - 1);
  s.delta = h.biHeight < 0 ? stride : -stride;
  s.width = h.biWidth;
  s.height = rows;
  s.format = FormatOf(h.biBitCount);
  s.palette = d.palette.empty() ? nullptr : d.palette.data();
  s.paletteCount = static_cast<ULONG>(d.palette.size());
  s.bgr = true;
  return s;
}

BITMAPINFOHEADER* StretchOf(const Dib& d, LONG x, LONG y, LONG w, LONG h, LONG tw, LONG th) {
  const BYTE* bits = d.bits.data();
  switch (d.header.biBitCount) {
    case 4: return StretchDibFrom4Bpp(&d.header, bits, x, y, w, h, tw, th);
    case 8: return StretchDibFrom8Bpp(&d.header, bits, x, y, w, h, tw, th, d.palette.data());
    case 24: return StretchDibFrom24Bpp(&d.header, bits, x, y, w, h, tw, th);
    default: return StretchDibFrom32Bpp(&d.header, bits, x, y, w, h, tw, th);
  }
}

// A halftoning result: its bits and the error rows it left.
struct Outcome {
  std::vector<BYTE> bits;
  std::vector<int16_t> current, next;
  bool operator==(const Outcome&) const = default;
};

Outcome HalftoneOf(HalftoneMethod method, const HalftoneSource& s, const HalftoneRegion& r) {
  Outcome o;
  const LONG stride = (r.width + 31) / 32 * 4;
  o.bits.assign(static_cast<size_t>(stride * r.height), 0xAA);
  o.current.assign(256, -1);
  o.next.assign(256, 3);
  ErrorRows rows{o.current.data(), o.next.data(), o.current.size()};
  EXPECT_TRUE(HalftoneImage(method, s, r, 120, &rows, {o.bits.data(), stride}));
  return o;
}

constexpr HalftoneMethod kMethods[] = {
    HalftoneMethod::Ordered, HalftoneMethod::FloydSteinberg, HalftoneMethod::JarvisJudiceNinke,
    HalftoneMethod::Stucki, HalftoneMethod::Smooth, HalftoneMethod::Sharp};

// The device halftones a scaled rectangle from a copy made first; the kernels can also scale as
// they read. Both give the same pixels and leave the same error rows, for every format, row
// order, odd width and 4-bit start, enlarging and shrinking, and rectangles that run past the
// bitmap.
TEST_F(HalftoneTest, AScaledCopyHalftonesAsScalingWhileReading) {
  struct Case {
    WORD bitCount;
    LONG width, height;  // height < 0: top-down
    DWORD colours;
    LONG x, y, w, h, tw, th;
  } cases[] = {
      {4, 13, 9, 16, 3, 1, 7, 5, 7, 5},        // 1:1 from an odd pixel: the row is shifted
      {4, 13, -9, 16, 2, 0, 9, 9, 23, 17},     // enlarged, past the bottom
      {4, 11, 7, 16, 5, 2, 9, 4, 9, 3},        // equal widths past the right edge
      {8, 13, -9, 200, 1, 1, 11, 7, 5, 3},     // shrunk; indexes past a short palette
      {8, 7, 5, 256, 4, 3, 6, 6, 15, 13},      // enlarged past the right edge and the bottom
      {24, 13, 9, 0, 0, 0, 13, 9, 29, 19},     // enlarged whole
      {24, 13, -9, 0, 6, 4, 10, 5, 10, 5},     // equal widths past the right edge
      {32, 11, -7, 0, 2, 1, 9, 6, 4, 3},       // shrunk
      {32, 9, 5, 0, 3, 2, 8, 8, -17, -11},     // a mirrored target: its size is what counts
  };
  uint32_t seed = 5;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.bitCount << " bits " << c.width << "x" << c.height
                                      << " from " << c.x << "," << c.y);
    const Dib d = NoiseDib(c.bitCount, c.width, c.height, c.colours, ++seed);
    const LONG tw = c.tw < 0 ? -c.tw : c.tw, th = c.th < 0 ? -c.th : c.th;
    DibCopy copy(StretchOf(d, c.x, c.y, c.w, c.h, c.tw, c.th));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->biWidth, tw);
    EXPECT_EQ(copy->biHeight, th);  // bottom-up
    const HalftoneSource scaled = SourceOfDib(*copy, StretchedDibBits(copy.get()), d);
    for (HalftoneMethod m : kMethods) {
      EXPECT_EQ(HalftoneOf(m, scaled, {0, 0, tw, th, tw, th}),
                HalftoneOf(m, SourceOfDib(d.header, d.bits.data(), d), {c.x, c.y, c.w, c.h, tw, th}))
          << static_cast<int>(m);
    }
  }
}

// The ordered method's shortcut for an unscaled direct-colour region gives the bits of the
// pattern lookup: every width around the 8- and 16-pixel steps, regions away from column 0 and
// row 0 (the pattern's row follows the region, not the source), both byte orders and row
// orders, a target whose rows go upwards, and regions that end at or run past the bitmap's
// edge or are scaled (those take the general path both ways). The ramp puts every grey level
// on every cell of the pattern.
TEST_F(HalftoneTest, OrderedShortcutMatchesThePatternLookup) {
  struct Case {
    WORD bitCount;
    LONG width, height;  // height < 0: top-down
    bool ramp, bgr;
    LONG x, y, w, h, tw, th;
    bool upwards;  // the target's rows go from its last line up
  } cases[] = {
      {24, 1, 1, false, true, 0, 0, 1, 1, 1, 1, false},
      {24, 40, -11, false, true, 0, 0, 7, 11, 7, 11, false},
      {24, 40, 11, false, true, 1, 0, 8, 9, 8, 9, false},
      {24, 40, -11, false, false, 3, 2, 9, 9, 9, 9, false},
      {24, 40, 11, false, true, 5, 3, 15, 8, 15, 8, true},
      {24, 40, -11, false, true, 0, 1, 16, 10, 16, 10, false},
      {24, 40, 11, false, false, 7, 5, 17, 6, 17, 6, false},
      {24, 40, -11, false, true, 9, 0, 31, 11, 31, 11, false},
      {24, 40, 11, false, true, 0, 2, 33, 9, 33, 9, true},
      {24, 40, -11, false, true, 7, 7, 33, 4, 33, 4, false},   // ends at the right and bottom
      {24, 40, 11, false, true, 10, 6, 33, 7, 33, 7, false},   // runs past both: general both ways
      {24, 40, -11, false, true, 2, 1, 20, 8, 37, 19, false},  // scaled: general both ways
      {24, 2053, 16, true, true, 0, 0, 2053, 16, 2053, 16, false},
      {24, 2053, -16, true, false, 3, 5, 2047, 11, 2047, 11, false},
      {32, 40, 11, false, true, 0, 0, 40, 11, 40, 11, false},
      {32, 40, -11, false, false, 3, 2, 29, 9, 29, 9, true},
      {32, 2053, 16, true, true, 1, 3, 2049, 13, 2049, 13, false},
  };
  uint32_t seed = 21;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.bitCount << " bits " << c.width << "x" << c.height
                                      << " region " << c.x << "," << c.y << " " << c.tw << "x"
                                      << c.th);
    Dib d = NoiseDib(c.bitCount, c.width, c.height, 0, ++seed);
    if (c.ramp) {
      // Equal colour bytes: the pixel's grey is its byte. Each pattern cell meets every level.
      const size_t bytes = c.bitCount / 8u;
      for (LONG y = 0; y < d.rows(); ++y)
        for (LONG x = 0; x < c.width; ++x)
          for (size_t k = 0; k < bytes; ++k)
            d.bits[static_cast<size_t>(y) * d.stride() + x * bytes + k] =
                static_cast<BYTE>((x / 8 + 17 * y) & 0xFF);
    }
    HalftoneSource s = SourceOfDib(d.header, d.bits.data(), d);
    s.bgr = c.bgr;
    const HalftoneRegion r{c.x, c.y, c.w, c.h, c.tw, c.th};
    const LONG stride = (c.tw + 31) / 32 * 4;
    // A region of a larger picture halftoned onto a page: the pattern starts at another cell
    // and the page's bits after the region are kept.
    struct Placement {
      LONG patternX, patternY;
      bool keep;
    };
    for (const Placement& at : {Placement{0, 0, false}, Placement{3, 5, true},
                                Placement{7, 1, true}, Placement{4, 0, false}}) {
      SCOPED_TRACE(::testing::Message() << "pattern cell " << at.patternX << "," << at.patternY
                                        << (at.keep ? " keeping" : ""));
      auto run = [&](HalftonePath path) {
        std::vector<BYTE> bits(static_cast<size_t>(stride * c.th), 0xAA);
        HalftoneTarget t{c.upwards ? bits.data() + static_cast<size_t>(stride) * (c.th - 1)
                                   : bits.data(),
                         c.upwards ? -stride : stride};
        t.patternX = at.patternX;
        t.patternY = at.patternY;
        t.keepPastEnd = at.keep;
        EXPECT_TRUE(HalftoneImage(HalftoneMethod::Ordered, s, r, 100, nullptr, t, path));
        return bits;
      };
      EXPECT_EQ(run(HalftonePath::Fastest), run(HalftonePath::General));
    }
  }
}

// Rows of a palette source beyond the bitmap are index 0, as columns are, not white.
TEST_F(HalftoneTest, PastThePaletteBitmapIsIndexZero) {
  Dib d = NoiseDib(8, 4, 2, 2, 1);
  d.palette = {0x000000, 0xFFFFFF};
  std::fill(d.bits.begin(), d.bits.end(), 1);
  DibCopy copy(StretchDibFrom8Bpp(&d.header, d.bits.data(), 0, 0, 8, 4, 8, 4, d.palette.data()));
  ASSERT_TRUE(copy);
  const Outcome o = HalftoneOf(HalftoneMethod::Ordered,
                        SourceOfDib(*copy, StretchedDibBits(copy.get()), d), {0, 0, 8, 4, 8, 4});
  // Two white rows of four pixels, black beside and below them.
  EXPECT_EQ(o.bits, (std::vector<BYTE>{0xF0, 0xAA, 0xAA, 0xAA, 0xF0, 0xAA, 0xAA, 0xAA,
                                       0x00, 0xAA, 0xAA, 0xAA, 0x00, 0xAA, 0xAA, 0xAA}));
}

TEST_F(HalftoneTest, ACopyIsBottomUpWithItsFormatsPadding) {
  // 8 bits: a row of five from the second column, one past the edge; entries 2 and 5 are the
  // largest, so the padding is 2.
  Dib d = NoiseDib(8, 5, 2, 6, 9);
  d.palette = {0x10, 0x20, 0xFFFFFF, 0x30, 0x40, 0xFFFFFF};
  d.bits = {10, 11, 12, 13, 14, 0, 0, 0,   // bottom row
            20, 21, 22, 23, 24, 0, 0, 0};  // top row
  DibCopy copy(StretchDibFrom8Bpp(&d.header, d.bits.data(), 1, 0, 5, 2, 5, 2, d.palette.data()));
  ASSERT_TRUE(copy);
  const BYTE* bits = StretchedDibBits(copy.get());
  EXPECT_EQ(std::vector<BYTE>(bits, bits + 16),
            (std::vector<BYTE>{11, 12, 13, 14, 0, 2, 2, 2, 21, 22, 23, 24, 0, 2, 2, 2}));

  // 24 bits, top-down, halved: two pixels of three bytes and two bytes of 0xFF padding.
  Dib rgb = NoiseDib(24, 4, -1, 0, 3);
  rgb.bits = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  DibCopy half(StretchDibFrom24Bpp(&rgb.header, rgb.bits.data(), 0, 0, 4, 1, 2, 1));
  ASSERT_TRUE(half);
  const BYTE* hb = StretchedDibBits(half.get());
  EXPECT_EQ(std::vector<BYTE>(hb, hb + 8), (std::vector<BYTE>{1, 2, 3, 7, 8, 9, 0xFF, 0xFF}));
}

TEST(StretchDib, ColourCountsAndLineShifts) {
  struct Count {
    bool core;
    WORD bitCount;
    DWORD used;
    DWORD expected;
  } counts[] = {
      {true, 1, 0, 2},     {true, 4, 0, 16},    {true, 8, 0, 256},    {true, 24, 0, 0},
      {false, 1, 0, 2},    {false, 4, 0, 16},   {false, 8, 0, 256},   {false, 24, 0, 0},
      {false, 32, 0, 0},   {false, 8, 17, 17},  {false, 24, 5, 5},    {false, 8, 300, 300},
  };
  for (const Count& c : counts) {
    BITMAPINFOHEADER h{};
    if (c.core) {
      BITMAPCOREHEADER core{sizeof(BITMAPCOREHEADER), 4, 4, 1, c.bitCount};
      std::memcpy(&h, &core, sizeof core);
      h.biClrUsed = 99;  // past a core header: not read
    } else {
      h = BITMAPINFOHEADER{sizeof h, 4, 4, 1, c.bitCount, BI_RGB, 0, 0, 0, c.used, 0};
    }
    EXPECT_EQ(DibColorCount(&h), c.expected) << c.core << " " << c.bitCount << " " << c.used;
  }
  EXPECT_EQ(DibColorCount(nullptr), 0u);

  struct Shift {
    unsigned bits;
    std::vector<BYTE> row, expected;
    bool ok;
  } shifts[] = {
      {4, {0xAB, 0xCD, 0xEF}, {0xBC, 0xDE, 0xF0}, true},
      {1, {0x81, 0x80}, {0x03, 0x00}, true},
      {7, {0x01, 0xFE}, {0xFF, 0x00}, true},
      {0, {0x12}, {0x12}, true},
      {8, {0x12, 0x34}, {0x12, 0x34}, false},
  };
  for (Shift& s : shifts) {
    EXPECT_EQ(ShiftLineLeft(s.bits, s.row.data(), s.row.size()), s.ok) << s.bits;
    EXPECT_EQ(s.row, s.expected) << s.bits;
  }
}

// Headers and rectangles from outside are refused before a byte of the source is read; the
// source here is 16 bytes, so any read past it shows under the sanitizer.
TEST(StretchDib, RefusesWhatItCannotCopy) {
  const std::vector<BYTE> bits(16, 7);
  const std::vector<ULONG> palette(256, 0);
  auto header = [](auto change) {
    BITMAPINFOHEADER h{sizeof h, 4, 4, 1, 8, BI_RGB, 0, 0, 0, 0, 0};
    change(h);
    return h;
  };
  auto same = [](BITMAPINFOHEADER&) {};
  struct Case {
    const char* what;
    BITMAPINFOHEADER h;
    LONG x, y, w, hgt, tw, th;
  } cases[] = {
      {"core header", header([](auto& h) { h.biSize = sizeof(BITMAPCOREHEADER); }), 0, 0, 4, 4, 4, 4},
      {"short header", header([](auto& h) { h.biSize = 20; }), 0, 0, 4, 4, 4, 4},
      {"other bit count", header([](auto& h) { h.biBitCount = 24; }), 0, 0, 4, 4, 4, 4},
      {"compressed", header([](auto& h) { h.biCompression = BI_RLE8; }), 0, 0, 4, 4, 4, 4},
      {"257 colours", header([](auto& h) { h.biClrUsed = 257; }), 0, 0, 4, 4, 4, 4},
      {"no width", header([](auto& h) { h.biWidth = 0; }), 0, 0, 4, 4, 4, 4},
      {"negative width", header([](auto& h) { h.biWidth = -4; }), 0, 0, 4, 4, 4, 4},
      {"no height", header([](auto& h) { h.biHeight = 0; }), 0, 0, 4, 4, 4, 4},
      {"lowest height", header([](auto& h) { h.biHeight = INT32_MIN; }), 0, 0, 4, 4, 4, 4},
      {"image too large",
       header([](auto& h) { h.biWidth = h.biHeight = 0x7FFFFFFF; }), 0, 0, 4, 4, 4, 4},
      {"x past the bitmap", header(same), 4, 0, 1, 1, 1, 1},
      {"y before the bitmap", header(same), 0, -1, 1, 1, 1, 1},
      {"no source width", header(same), 0, 0, 0, 4, 4, 4},
      {"negative source height", header(same), 0, 0, 4, -2, 4, 4},
      {"no target width", header(same), 0, 0, 4, 4, 0, 4},
      {"no target height", header(same), 0, 0, 4, 4, 4, 0},
      {"copy too large", header(same), 0, 0, 4, 4, 0x10000, 0x10000},
      {"target side too long", header(same), 0, 0, 4, 4, 0x7FFFFFFF, 1},
      {"lowest target width", header(same), 0, 0, 4, 4, INT32_MIN, 1},
      {"source side too long", header(same), 0, 0, 0x7FFFFFFF, 1, 1, 1},
      {"rectangle past the last index",
       header([](auto& h) { h.biWidth = 0x7FFFFFF0; h.biHeight = 1; }), 0x7FFFFFEF, 0, 100, 1, 4, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StretchDibFrom8Bpp(&c.h, bits.data(), c.x, c.y, c.w, c.hgt, c.tw, c.th,
                                 palette.data()),
              nullptr)
        << c.what;
  }
  const BITMAPINFOHEADER ok = header(same);
  BITMAPINFOHEADER four = ok;
  four.biBitCount = 4;
  four.biClrUsed = 17;
  EXPECT_EQ(StretchDibFrom4Bpp(&four, bits.data(), 0, 0, 4, 4, 4, 4), nullptr) << "17 colours";
  EXPECT_EQ(StretchDibFrom8Bpp(nullptr, bits.data(), 0, 0, 4, 4, 4, 4, palette.data()), nullptr);
  EXPECT_EQ(StretchDibFrom8Bpp(&ok, nullptr, 0, 0, 4, 4, 4, 4, palette.data()), nullptr);
  EXPECT_EQ(StretchDibFrom8Bpp(&ok, bits.data(), 0, 0, 4, 4, 4, 4, nullptr), nullptr);
  DibCopy fine(StretchDibFrom8Bpp(&ok, bits.data(), 0, 0, 4, 4, 4, 4, palette.data()));
  EXPECT_TRUE(fine);
}

}  // namespace
