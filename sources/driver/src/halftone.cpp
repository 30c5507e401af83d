#include "halftone.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

BYTE g_ditherPatterns[65][8];

namespace {

constexpr BYTE kBayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},   {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38},  {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},   {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21},
};

// Error rows keep this many spare entries on each side, so kernels reach two pixels past either
// end of a row without a test.
constexpr size_t kSpare = 2;

bool IsPaletteFormat(ULONG format) { return format == BMF_4BPP || format == BMF_8BPP; }

size_t BytesPerPixel(ULONG format) { return format == BMF_32BPP ? 4 : 3; }

// Reads one scaled source row as grey values through a per-pixel function of its three colour
// bytes. Columns and rows outside the source take the fill the format gives them.
class RowReader {
 public:
  RowReader(const HalftoneSource& s, const HalftoneRegion& r) : s_(s), r_(r) {
    columns_.resize(static_cast<size_t>(r.width));
    for (LONG j = 0; j < r.width; ++j) {
      const LONG x = ScaledIndex(r.srcX, r.srcWidth, r.width, j);
      columns_[static_cast<size_t>(j)] = (x >= 0 && x < s.width) ? x : -1;
    }
  }

  // Fills grey[0..width) for destination row i; `table` maps a palette index to grey (palette
  // sources), `direct` maps three bytes (direct sources), `fill` is the grey of white. Outside
  // the source a palette source reads index 0 and a direct source white.
  template <class Direct>
  void Read(LONG i, const BYTE* table, BYTE fill, Direct direct, BYTE* grey) const {
    const LONG y = ScaledIndex(r_.srcY, r_.srcHeight, r_.height, i);
    const LONG w = r_.width;
    if (y < 0 || y >= s_.height) {
      std::memset(grey, IsPaletteFormat(s_.format) ? table[0] : fill, static_cast<size_t>(w));
      return;
    }
    const BYTE* row = s_.scan0 + static_cast<std::ptrdiff_t>(y) * s_.delta;
    const LONG* col = columns_.data();
    switch (s_.format) {
      case BMF_4BPP:
        for (LONG j = 0; j < w; ++j) {
          const LONG x = col[j];
          const BYTE idx = x < 0 ? 0 : ((x & 1) ? row[x >> 1] & 0xF : row[x >> 1] >> 4);
          grey[j] = table[idx];
        }
        break;
      case BMF_8BPP:
        for (LONG j = 0; j < w; ++j) {
          const LONG x = col[j];
          grey[j] = table[x < 0 ? 0 : row[x]];
        }
        break;
      default: {
        const size_t bpp = BytesPerPixel(s_.format);
        for (LONG j = 0; j < w; ++j) {
          const LONG x = col[j];
          if (x < 0) {
            grey[j] = fill;
          } else {
            const BYTE* p = row + static_cast<size_t>(x) * bpp;
            grey[j] = direct(p[0], p[1], p[2]);
          }
        }
      }
    }
  }

 private:
  const HalftoneSource& s_;
  const HalftoneRegion& r_;
  std::vector<LONG> columns_;
};

BYTE OrderedGrey(BYTE b0, BYTE b1, BYTE b2, bool bgr) {
  if (bgr) std::swap(b0, b2);
  return static_cast<BYTE>((151 * b1 + 77 * b0 + 28 * b2) >> 8);
}

BYTE DiffusionGrey(int p0, int p1, int p2, int brightness) {
  const int g = (30 * p0 + 59 * p1 + 11 * p2) / 100 + brightness - 100;
  return static_cast<BYTE>(std::clamp(g, 0, 255));
}

ULONG PaletteEntry(const HalftoneSource& s, ULONG index) {
  return s.palette[std::min(index, s.paletteCount - 1)];
}

// The ordered pattern as one threshold per cell: column c of row r is white from grey t[r][c]
// up (256: never). False when some cell of the table is not of that form, as a table whose
// levels do not each add bits to the one below would be; the pattern lookup then stays.
bool OrderedThresholds(uint16_t t[8][8]) {
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) {
      const BYTE bit = static_cast<BYTE>(0x80u >> c);
      uint16_t from = 256;
      for (unsigned g = 0; g < 256; ++g) {
        const bool white = (g_ditherPatterns[(g + 1) >> 2][r] & bit) != 0;
        if (white && from == 256) from = static_cast<uint16_t>(g);
        if (!white && from != 256) return false;
      }
      t[r][c] = from;
    }
  }
  return true;
}

// Grey of one direct-colour pixel, times 256: the three byte weights add up to 256.
struct GreyWeights {
  unsigned w0, w1, w2;
  unsigned operator()(const BYTE* q) const { return w0 * q[0] + w1 * q[1] + w2 * q[2]; }
};

// One result byte from eight pixels: bit 7 - k white when pixel k reaches its threshold.
template <size_t Bpp>
BYTE OrderedByte(const BYTE* p, GreyWeights grey, const uint16_t* thr) {
  // One byte per pixel, pixel k in byte k; the multiply gathers bit 0 of byte k into bit 7 - k
  // of the top byte (the partial sums never carry: each lands on a bit of its own).
  uint64_t v = 0;
  for (unsigned k = 0; k < 8; ++k)
    v |= static_cast<uint64_t>((grey(p + k * Bpp) >> 8) >= thr[k]) << (8 * k);
  return static_cast<BYTE>((v * 0x8040201008040201ULL) >> 56);
}

#if defined(__x86_64__) || defined(__i386__)
// How sixteen pixels of Bpp bytes, read as Bpp blocks of 16 bytes, are sorted into one register
// per colour byte: mask[c][j][l] is where lane l of colour byte c finds its byte in block j
// (0x80: not there). Each half of a register holds its eight pixels in reverse, so that the
// sign-bit mask of a comparison comes out in the page's bit order (column 0 in bit 0x80).
template <size_t Bpp>
struct ShuffleTable {
  alignas(16) BYTE mask[3][Bpp][16];
  constexpr ShuffleTable() : mask{} {
    for (size_t c = 0; c < 3; ++c)
      for (size_t j = 0; j < Bpp; ++j)
        for (size_t l = 0; l < 16; ++l) {
          const size_t pixel = l < 8 ? 7 - l : 23 - l;
          const size_t at = pixel * Bpp + c;
          mask[c][j][l] = at / 16 == j ? static_cast<BYTE>(at % 16) : 0x80;
        }
  }
};

// Sixteen pixels a step with byte shuffles. Returns the whole 16-pixel groups done.
template <size_t Bpp>
__attribute__((target("ssse3"))) size_t OrderedGroupsSsse3(const BYTE* p, size_t groups,
                                                            GreyWeights grey,
                                                            const uint16_t* thr, BYTE* out) {
  static constexpr ShuffleTable<Bpp> kTable;
  alignas(16) BYTE lanes[16];
  for (size_t l = 0; l < 16; ++l) lanes[l] = static_cast<BYTE>(thr[7 - (l & 7)]);
  const __m128i threshold = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes));
  const __m128i weight[3] = {_mm_set1_epi16(static_cast<short>(grey.w0)),
                             _mm_set1_epi16(static_cast<short>(grey.w1)),
                             _mm_set1_epi16(static_cast<short>(grey.w2))};
  const __m128i zero = _mm_setzero_si128();
  for (size_t g = 0; g < groups; ++g, p += 16 * Bpp, out += 2) {
    __m128i block[Bpp];
    for (size_t j = 0; j < Bpp; ++j)
      block[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * j));
    __m128i lo = zero, hi = zero;
    for (size_t c = 0; c < 3; ++c) {
      __m128i plane = zero;
      for (size_t j = 0; j < Bpp; ++j)
        plane = _mm_or_si128(plane, _mm_shuffle_epi8(block[j], _mm_load_si128(
                                        reinterpret_cast<const __m128i*>(kTable.mask[c][j]))));
      // At most 256 x 255 a pixel: the sums fit in 16 bits.
      lo = _mm_add_epi16(lo, _mm_mullo_epi16(_mm_unpacklo_epi8(plane, zero), weight[c]));
      hi = _mm_add_epi16(hi, _mm_mullo_epi16(_mm_unpackhi_epi8(plane, zero), weight[c]));
    }
    const __m128i level = _mm_packus_epi16(_mm_srli_epi16(lo, 8), _mm_srli_epi16(hi, 8));
    const __m128i white = _mm_cmpeq_epi8(_mm_max_epu8(level, threshold), level);
    const unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(white));
    out[0] = static_cast<BYTE>(bits);
    out[1] = static_cast<BYTE>(bits >> 8);
  }
  return groups;
}

// The same two groups at a time in the two halves of the wide registers, where the processor
// has them: the shuffles and the packing work within each half, so each half is the 16-pixel
// step above. Returns the whole 32-pixel groups done.
template <size_t Bpp>
__attribute__((target("avx2"))) size_t OrderedGroupsAvx2(const BYTE* p, size_t groups,
                                                          GreyWeights grey, const uint16_t* thr,
                                                          BYTE* out) {
  static constexpr ShuffleTable<Bpp> kTable;
  alignas(16) BYTE lanes[16];
  for (size_t l = 0; l < 16; ++l) lanes[l] = static_cast<BYTE>(thr[7 - (l & 7)]);
  const __m256i threshold =
      _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(lanes)));
  const __m256i weight[3] = {_mm256_set1_epi16(static_cast<short>(grey.w0)),
                             _mm256_set1_epi16(static_cast<short>(grey.w1)),
                             _mm256_set1_epi16(static_cast<short>(grey.w2))};
  __m256i mask[3][Bpp];
  for (size_t c = 0; c < 3; ++c)
    for (size_t j = 0; j < Bpp; ++j)
      mask[c][j] = _mm256_broadcastsi128_si256(
          _mm_load_si128(reinterpret_cast<const __m128i*>(kTable.mask[c][j])));
  const __m256i zero = _mm256_setzero_si256();
  for (size_t g = 0; g < groups; ++g, p += 32 * Bpp, out += 4) {
    __m256i block[Bpp];
    for (size_t j = 0; j < Bpp; ++j)
      block[j] = _mm256_inserti128_si256(
          _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * j))),
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * Bpp + 16 * j)), 1);
    __m256i lo = zero, hi = zero;
    for (size_t c = 0; c < 3; ++c) {
      __m256i plane = zero;
      for (size_t j = 0; j < Bpp; ++j)
        plane = _mm256_or_si256(plane, _mm256_shuffle_epi8(block[j], mask[c][j]));
      lo = _mm256_add_epi16(lo, _mm256_mullo_epi16(_mm256_unpacklo_epi8(plane, zero), weight[c]));
      hi = _mm256_add_epi16(hi, _mm256_mullo_epi16(_mm256_unpackhi_epi8(plane, zero), weight[c]));
    }
    const __m256i level =
        _mm256_packus_epi16(_mm256_srli_epi16(lo, 8), _mm256_srli_epi16(hi, 8));
    const __m256i white = _mm256_cmpeq_epi8(_mm256_max_epu8(level, threshold), level);
    const auto bits = static_cast<uint32_t>(_mm256_movemask_epi8(white));
    std::memcpy(out, &bits, 4);  // bytes in pixel order: the mask's low byte is pixels 0-7
  }
  return groups;
}

bool HaveSsse3() {
  static const bool have = __builtin_cpu_supports("ssse3");
  return have;
}

bool HaveAvx2() {
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
}
#endif

// The last byte of a row that holds `pixels` (1..7) of the region: the rest of it white, or
// as the target held it.
BYTE MergeLastByte(BYTE held, BYTE made, LONG pixels, bool keep) {
  if (!keep) return made;
  const BYTE mine = static_cast<BYTE>(0xFF00u >> pixels);
  return static_cast<BYTE>((held & ~mine) | (made & mine));
}

// The unscaled direct-colour region inside the source: each pixel's grey is compared with its
// cell's threshold, which gives the bits of the pattern lookup without the scaled reader.
template <size_t Bpp>
void RunOrderedDirect(const HalftoneSource& s, const HalftoneRegion& r, const HalftoneTarget& t,
                      const uint16_t thresholds[8][8]) {
  const GreyWeights grey{s.bgr ? 28u : 77u, 151u, s.bgr ? 77u : 28u};
  const size_t whole = static_cast<size_t>(r.width) / 8;
  const LONG rest = r.width % 8;
#if defined(__x86_64__) || defined(__i386__)
  // The byte registers hold thresholds up to 255 only.
  bool shuffles = HaveSsse3();
  for (const auto& row : std::span(thresholds, 8))
    for (uint16_t v : row) shuffles = shuffles && v <= 255;
  const bool wide = HaveAvx2();
#endif
  // The rows are taken in the order they lie in memory: the processor reads ahead a picture
  // that is walked upwards at well under half the speed (bottom-up bitmaps are the common case).
  const bool upwards = s.delta < 0;
  for (LONG step = 0; step < r.height; ++step) {
    const LONG i = upwards ? r.height - 1 - step : step;
    const BYTE* p = s.scan0 + static_cast<std::ptrdiff_t>(r.srcY + i) * s.delta +
                    static_cast<size_t>(r.srcX) * Bpp;
    BYTE* out = t.scan0 + static_cast<std::ptrdiff_t>(i) * t.stride;
    const uint16_t* thr = thresholds[(i + t.patternY) & 7];
    size_t b = 0;
#if defined(__x86_64__) || defined(__i386__)
    if (shuffles && wide) b = 4 * OrderedGroupsAvx2<Bpp>(p, whole / 4, grey, thr, out);
    if (shuffles)
      b += 2 * OrderedGroupsSsse3<Bpp>(p + b * 8 * Bpp, (whole - b) / 2, grey, thr, out + b);
#endif
    for (p += b * 8 * Bpp; b < whole; ++b, p += 8 * Bpp) out[b] = OrderedByte<Bpp>(p, grey, thr);
    if (rest != 0) {
      // Bits past the region's last pixel stay white, as the pattern lookup leaves them.
      BYTE v = 0xFF;
      for (LONG k = 0; k < rest; ++k)
        if ((grey(p + static_cast<size_t>(k) * Bpp) >> 8) < thr[k])
          v &= static_cast<BYTE>(~(0x80u >> k));
      out[whole] = MergeLastByte(out[whole], v, rest, t.keepPastEnd);
    }
  }
}

// The region reads its source without scaling and without reaching past it.
bool Unscaled(const HalftoneSource& s, const HalftoneRegion& r) {
  return r.srcWidth == r.width && r.srcHeight == r.height &&
         static_cast<long long>(r.srcX) + r.width <= s.width &&
         static_cast<long long>(r.srcY) + r.height <= s.height;
}

void RunOrdered(const HalftoneSource& s, const HalftoneRegion& r, const HalftoneTarget& t,
                bool general) {
  uint16_t thresholds[8][8];
  if (!general && !IsPaletteFormat(s.format) && Unscaled(s, r) && OrderedThresholds(thresholds)) {
    if (t.patternX != 0) {
      // Pixel k of each byte takes column k + patternX of the pattern.
      for (auto& row : thresholds) {
        uint16_t turned[8];
        for (int k = 0; k < 8; ++k) turned[k] = row[(k + t.patternX) & 7];
        std::copy(std::begin(turned), std::end(turned), row);
      }
    }
    if (s.format == BMF_32BPP) {
      RunOrderedDirect<4>(s, r, t, thresholds);
    } else {
      RunOrderedDirect<3>(s, r, t, thresholds);
    }
    return;
  }
  BYTE table[256];
  if (IsPaletteFormat(s.format)) {
    for (ULONG i = 0; i < 256; ++i) {
      const ULONG e = PaletteEntry(s, i);
      // A palette entry is not in the translation's byte order: it is read as stored.
      table[i] = OrderedGrey(static_cast<BYTE>(e), static_cast<BYTE>(e >> 8),
                             static_cast<BYTE>(e >> 16), false);
    }
  }
  const bool bgr = s.bgr;
  const auto direct = [bgr](BYTE b0, BYTE b1, BYTE b2) { return OrderedGrey(b0, b1, b2, bgr); };
  RowReader reader(s, r);
  std::vector<BYTE> grey(static_cast<size_t>(r.width));
  const size_t bytes = static_cast<size_t>(r.width + 7) / 8;
  // Rows in the order the source holds them in memory, as in the shortcut.
  const bool upwards = s.delta < 0;
  for (LONG step = 0; step < r.height; ++step) {
    const LONG i = upwards ? r.height - 1 - step : step;
    reader.Read(i, table, 0xFF, direct, grey.data());
    BYTE* out = t.scan0 + static_cast<std::ptrdiff_t>(i) * t.stride;
    const BYTE* pattern = &g_ditherPatterns[0][(i + t.patternY) & 7];
    const unsigned turn = static_cast<unsigned>(t.patternX);
    for (size_t b = 0; b < bytes; ++b) {
      const LONG x0 = static_cast<LONG>(b * 8);
      const LONG n = std::min<LONG>(8, r.width - x0);
      BYTE v = 0xFF;
      for (LONG k = 0; k < n; ++k) {
        const unsigned level = (grey[static_cast<size_t>(x0 + k)] + 1u) >> 2;
        // Column k + patternX of the pattern row, moved to bit 0x80 >> k.
        const unsigned cells = pattern[level * 8];
        const BYTE turned = static_cast<BYTE>((cells << turn) | (cells >> ((8 - turn) & 7)));
        // Level 64 is white: its pattern row is all ones, so the AND leaves the bit set.
        v &= static_cast<BYTE>(turned | ~(0x80u >> k));
      }
      out[b] = n < 8 ? MergeLastByte(out[b], v, n, t.keepPastEnd) : v;
    }
  }
}

struct Kernel {
  int divisor;
  int same[2];   // x+1, x+2
  int below[5];  // x-2 .. x+2
  int after[5];  // x-2 .. x+2, all 0 when the kernel reaches one row down
  bool twoRows;
};

constexpr Kernel kFloydSteinberg{16, {7, 0}, {0, 3, 5, 1, 0}, {0, 0, 0, 0, 0}, false};
constexpr Kernel kJarvis{48, {7, 5}, {3, 5, 7, 5, 3}, {1, 3, 5, 3, 1}, true};
constexpr Kernel kStucki{42, {8, 4}, {2, 4, 8, 4, 2}, {1, 2, 4, 2, 1}, true};

inline void Add(int16_t& cell, int share) { cell = static_cast<int16_t>(cell + share); }

// One row of an error-diffusion kernel. The weights are template constants so that each share
// is a multiply and a division by a constant.
template <int D, int S1, int S2, int B0, int B1, int B2, int B3, int B4, int A0, int A1, int A2,
          int A3, int A4>
void DiffuseRow(int16_t* cur, int16_t* below, int16_t* after, LONG w, BYTE* out) {
  BYTE acc = 0;
  for (LONG x = 0; x < w; ++x) {
    const int v = cur[x];
    int e;
    if (v > 128) {
      acc |= static_cast<BYTE>(0x80u >> (x & 7));
      e = v - 255;
    } else {
      e = v;
    }
    if ((x & 7) == 7) {
      out[x >> 3] = acc;
      acc = 0;
    }
    if (e == 0) continue;
    if constexpr (S1 != 0) Add(cur[x + 1], e * S1 / D);
    if constexpr (S2 != 0) Add(cur[x + 2], e * S2 / D);
    if constexpr (B0 != 0) Add(below[x - 2], e * B0 / D);
    if constexpr (B1 != 0) Add(below[x - 1], e * B1 / D);
    if constexpr (B2 != 0) Add(below[x], e * B2 / D);
    if constexpr (B3 != 0) Add(below[x + 1], e * B3 / D);
    if constexpr (B4 != 0) Add(below[x + 2], e * B4 / D);
    if constexpr (A0 != 0) Add(after[x - 2], e * A0 / D);
    if constexpr (A1 != 0) Add(after[x - 1], e * A1 / D);
    if constexpr (A2 != 0) Add(after[x], e * A2 / D);
    if constexpr (A3 != 0) Add(after[x + 1], e * A3 / D);
    if constexpr (A4 != 0) Add(after[x + 2], e * A4 / D);
  }
  if (w & 7) out[w >> 3] = acc;
}

using RowFunction = void (*)(int16_t*, int16_t*, int16_t*, LONG, BYTE*);

template <const Kernel& K>
constexpr RowFunction RowOf() {
  return &DiffuseRow<K.divisor, K.same[0], K.same[1], K.below[0], K.below[1], K.below[2],
                     K.below[3], K.below[4], K.after[0], K.after[1], K.after[2], K.after[3],
                     K.after[4]>;
}

// The block kernel over the carried row r0 and the current row r1.
void BlockRow(int16_t* r0, int16_t* r1, LONG w, bool halvedCarry, BYTE* out) {
  int c = 0, d = 0;
  BYTE acc = 0;
  for (LONG x = 0; x < w; ++x) {
    int16_t* cells[4] = {&r0[x], &r0[x + 1], &r1[x], &r1[x + 1]};
    int a[4] = {*cells[0], *cells[1], *cells[2], *cells[3]};
    int s = static_cast<int16_t>(a[0] + a[1] + a[2] + a[3] + d + c);
    if (s < 0) {
      d = s;
      s = 0;
    } else {
      d = 0;
    }
    const int q = s / 255, rem = s % 255;
    // Order: the largest (first of equals), the larger of the two middle cells (the later of
    // equals), the other, the smallest (last of equals).
    int first = 0, last = 3;
    for (int k = 1; k < 4; ++k)
      if (a[k] > a[first]) first = k;
    for (int k = 2; k >= 0; --k)
      if (a[k] < a[last]) last = k;
    if (first == last) last = first == 3 ? 2 : 3;  // cannot happen for distinct picks; kept safe
    int mid[2], m = 0;
    for (int k = 0; k < 4; ++k)
      if (k != first && k != last) mid[m++] = k;
    if (!(a[mid[0]] > a[mid[1]])) std::swap(mid[0], mid[1]);
    const int order[4] = {first, mid[0], mid[1], last};
    int value[4];
    for (int k = 0; k < 4; ++k) value[order[k]] = k < q ? 255 : (k == q ? rem : 0);
    int t;
    if (value[0] == 255) {
      acc |= static_cast<BYTE>(0x80u >> (x & 7));
      t = 0;
    } else {
      t = value[0];
    }
    for (int k = 0; k < 4; ++k) *cells[k] = static_cast<int16_t>(value[k]);
    c = halvedCarry ? t / 2 : t;
    if ((x & 7) == 7) {
      out[x >> 3] = acc;
      acc = 0;
    }
  }
  if (w & 7) out[w >> 3] = acc;
}

bool RunDiffusion(HalftoneMethod method, const HalftoneSource& s, const HalftoneRegion& r,
                  DWORD brightness, ErrorRows* rows, const HalftoneTarget& t) {
  const size_t n = PlaneLength(s.format, r.width);
  if (!rows || !rows->current || !rows->next || rows->entries < n) return false;
  const bool block = method == HalftoneMethod::Smooth || method == HalftoneMethod::Sharp;
  const bool twoRows = method == HalftoneMethod::JarvisJudiceNinke ||
                       method == HalftoneMethod::Stucki;
  const bool loadNext = twoRows || block;
  const int bright = static_cast<int>(std::min<DWORD>(brightness, 100000));

  const size_t span = n + 2 * kSpare;
  std::vector<int16_t> work(3 * span, 0);
  int16_t* cur = work.data() + kSpare;
  int16_t* below = cur + span;
  int16_t* after = below + span;
  std::memcpy(cur, rows->current, n * sizeof(int16_t));
  if (loadNext) std::memcpy(below, rows->next, n * sizeof(int16_t));

  BYTE table[256];
  if (IsPaletteFormat(s.format)) {
    for (ULONG i = 0; i < 256; ++i) {
      const ULONG e = PaletteEntry(s, i);
      table[i] = DiffusionGrey(e & 0xFF, (e >> 8) & 0xFF, (e >> 16) & 0xFF, bright);
    }
  }
  const auto direct = [bright](BYTE b0, BYTE b1, BYTE b2) {
    return DiffusionGrey(b2, b1, b0, bright);
  };
  const BYTE fill = DiffusionGrey(255, 255, 255, bright);

  RowFunction row = nullptr;
  switch (method) {
    case HalftoneMethod::FloydSteinberg: row = RowOf<kFloydSteinberg>(); break;
    case HalftoneMethod::JarvisJudiceNinke: row = RowOf<kJarvis>(); break;
    case HalftoneMethod::Stucki: row = RowOf<kStucki>(); break;
    default: break;
  }

  RowReader reader(s, r);
  std::vector<BYTE> grey(static_cast<size_t>(r.width));
  for (LONG i = 0; i < r.height; ++i) {
    reader.Read(i, table, fill, direct, grey.data());
    int16_t* into = block ? below : cur;
    for (LONG x = 0; x < r.width; ++x) Add(into[x], grey[static_cast<size_t>(x)]);
    BYTE* out = t.scan0 + static_cast<std::ptrdiff_t>(i) * t.stride;
    if (block) {
      BlockRow(cur, below, r.width, method == HalftoneMethod::Sharp, out);
    } else {
      row(cur, below, after, r.width, out);
    }
    // The rows move up one; the row that comes into use at the bottom starts at 0.
    int16_t* freed = cur;
    cur = below;
    if (twoRows) {
      below = after;
      after = freed;
      std::fill(after - kSpare, after - kSpare + span, 0);
    } else {
      below = freed;
      std::fill(below - kSpare, below - kSpare + span, 0);
    }
  }
  std::memcpy(rows->current, cur, n * sizeof(int16_t));
  if (loadNext) std::memcpy(rows->next, below, n * sizeof(int16_t));
  return true;
}

}  // namespace

void InitDitherPatterns() {
  std::memset(g_ditherPatterns, 0, sizeof g_ditherPatterns);
  for (int k = 0; k < 64; ++k) {
    const int row = [k] {
      for (int rr = 0; rr < 8; ++rr)
        for (int cc = 0; cc < 8; ++cc)
          if (kBayer[rr][cc] == k) return rr * 8 + cc;
      return 0;
    }();
    for (int level = k + 1; level <= 64; ++level)
      g_ditherPatterns[level][row / 8] |= static_cast<BYTE>(0x80u >> (row % 8));
  }
}

size_t PlaneLength(ULONG format, LONG width) {
  const size_t w = static_cast<size_t>(width);
  if (format == BMF_4BPP) return (w * 4 + 31) / 32 * 8;
  return (w * 8 + 31) / 32 * 4;
}

bool HalftoneImage(HalftoneMethod method, const HalftoneSource& source,
                   const HalftoneRegion& region, DWORD brightness, ErrorRows* rows,
                   const HalftoneTarget& target, HalftonePath path) {
  if (!source.scan0 || !target.scan0) return false;
  if (source.format != BMF_4BPP && source.format != BMF_8BPP && source.format != BMF_24BPP &&
      source.format != BMF_32BPP)
    return false;
  if (IsPaletteFormat(source.format) && (!source.palette || source.paletteCount == 0))
    return false;
  if (source.width <= 0 || source.height <= 0) return false;
  if (region.width <= 0 || region.height <= 0 || region.srcWidth <= 0 || region.srcHeight <= 0)
    return false;
  if (region.srcX < 0 || region.srcY < 0 || region.srcX >= source.width ||
      region.srcY >= source.height)
    return false;
  const bool phased = target.patternX != 0 || target.patternY != 0 || target.keepPastEnd;
  if (target.patternX < 0 || target.patternX > 7 || target.patternY < 0 || target.patternY > 7)
    return false;
  if (method == HalftoneMethod::Ordered) {
    RunOrdered(source, region, target, path == HalftonePath::General);
    return true;
  }
  if (phased || region.width > kMaxDiffusionWidth) return false;
  return RunDiffusion(method, source, region, brightness, rows, target);
}
