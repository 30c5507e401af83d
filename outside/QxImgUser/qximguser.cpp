// The image-processing library's exports: brightness and contrast, five error-diffusion
// methods and ordered (clustered-dot) dithering of packed bitmaps in moveable global memory.
// Each answers a new block and leaves the one given to the caller. Brightness and contrast run
// on Leptonica; Leptonica's only error diffusion is a three-neighbour binary one and it has no
// ordered dithering, so the kernels that give each method its look are our own. Every call
// appends a line to the log that QV_QXIMGUSER_LOG names.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <win/windows.h>

#include "leptonica_bridge.h"
#include "packed_dib.h"

#define QX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr const char* kLogVariable = "QV_QXIMGUSER_LOG";

struct Tap {
  int dx;
  int dy;
  int weight;
};
struct Kernel {
  std::vector<Tap> taps;
  int divisor;
};

const Kernel kFloydSteinberg{{{1, 0, 7}, {-1, 1, 3}, {0, 1, 5}, {1, 1, 1}}, 16};
const Kernel kJarvisJudiceNinke{{{1, 0, 7}, {2, 0, 5}, {-2, 1, 3}, {-1, 1, 5}, {0, 1, 7}, {1, 1, 5}, {2, 1, 3},
                                 {-2, 2, 1}, {-1, 2, 3}, {0, 2, 5}, {1, 2, 3}, {2, 2, 1}},
                                48};
const Kernel kStucki{{{1, 0, 8}, {2, 0, 4}, {-2, 1, 2}, {-1, 1, 4}, {0, 1, 8}, {1, 1, 4}, {2, 1, 2}, {-2, 2, 1},
                      {-1, 2, 2}, {0, 2, 4}, {1, 2, 2}, {2, 2, 1}},
                     42};
// Sharp: only three quarters of the error travel on, which keeps edges and contrast.
const Kernel kSharp{{{1, 0, 1}, {2, 0, 1}, {-1, 1, 1}, {0, 1, 1}, {1, 1, 1}, {0, 2, 1}}, 8};
// Smooth: the error spread wide over three rows.
const Kernel kSmooth{{{1, 0, 5}, {2, 0, 3}, {-2, 1, 2}, {-1, 1, 4}, {0, 1, 5}, {1, 1, 4}, {2, 1, 2}, {-1, 2, 2},
                      {0, 2, 3}, {1, 2, 2}},
                     32};

// Eight-bit results use a 6 x 6 x 6 colour cube.
constexpr int kCubeLevels = 6;
constexpr int kCubeStep = 255 / (kCubeLevels - 1);
constexpr int kMaxRowsAhead = 2;
constexpr int kMargin = 2;

std::uint8_t Luminance(const std::uint8_t* rgb) {
  return static_cast<std::uint8_t>((rgb[0] * 299 + rgb[1] * 587 + rgb[2] * 114 + 500) / 1000);
}

// Error diffusion to one bit (black, white) or to the colour cube. High quality runs every
// other row right to left, with the kernel mirrored, so no directional texture builds up.
HGLOBAL Diffuse(const imageops::Image& image, const Kernel& kernel, int bits, bool serpentine) {
  const int channels = bits == 1 ? 1 : 3;
  const int w = image.width;
  const std::size_t rowFloats = static_cast<std::size_t>(w + 2 * kMargin) * channels;
  std::array<std::vector<float>, kMaxRowsAhead + 1> error;
  for (auto& e : error) e.assign(rowFloats, 0.0f);
  std::vector<std::uint8_t> indices(static_cast<std::size_t>(w) * image.height);
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* in = image.Row(y);
    const bool backwards = serpentine && (y % 2 == 1);
    for (int step = 0; step < w; ++step) {
      const int x = backwards ? w - 1 - step : step;
      float value[3];
      if (channels == 1) {
        value[0] = image.grey ? in[x] : Luminance(in + 3 * x);
      } else {
        for (int c = 0; c < 3; ++c) value[c] = image.grey ? in[x] : in[3 * x + c];
      }
      int level[3] = {0, 0, 0};
      for (int c = 0; c < channels; ++c) {
        const float wanted = value[c] + error[0][static_cast<std::size_t>(x + kMargin) * channels + c];
        float chosen;
        if (channels == 1) {
          level[c] = wanted >= 128.0f ? 1 : 0;
          chosen = level[c] ? 255.0f : 0.0f;
        } else {
          level[c] = std::clamp(static_cast<int>(std::lround(wanted / kCubeStep)), 0, kCubeLevels - 1);
          chosen = static_cast<float>(level[c] * kCubeStep);
        }
        const float rest = wanted - chosen;
        for (const Tap& t : kernel.taps) {
          const int tx = x + (backwards ? -t.dx : t.dx);
          if (tx < 0 || tx >= w) continue;
          error[t.dy][static_cast<std::size_t>(tx + kMargin) * channels + c] += rest * t.weight / kernel.divisor;
        }
      }
      indices[static_cast<std::size_t>(y) * w + x] =
          static_cast<std::uint8_t>(channels == 1 ? level[0] : (level[0] * kCubeLevels + level[1]) * kCubeLevels + level[2]);
    }
    std::rotate(error.begin(), error.begin() + 1, error.end());
    std::fill(error.back().begin(), error.back().end(), 0.0f);
  }
  std::vector<RGBQUAD> palette;
  if (bits == 1) {
    palette = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
  } else {
    for (int r = 0; r < kCubeLevels; ++r)
      for (int g = 0; g < kCubeLevels; ++g)
        for (int b = 0; b < kCubeLevels; ++b)
          palette.push_back(RGBQUAD{static_cast<BYTE>(b * kCubeStep), static_cast<BYTE>(g * kCubeStep),
                                    static_cast<BYTE>(r * kCubeStep), 0});
  }
  return imageops::WriteIndexedDib(w, image.height, bits, palette, indices, image.xPelsPerMeter,
                                   image.yPelsPerMeter);
}

// Order in which the cells of a 4 x 4 cell turn black as the grey darkens: a dot that grows
// from the middle outwards.
constexpr int kClusterRank[4][4] = {{12, 11, 10, 15}, {4, 0, 3, 9}, {5, 1, 2, 8}, {13, 6, 7, 14}};
constexpr int kClusterCells = 16;

HGLOBAL Ordered(const imageops::Image& image) {
  std::vector<std::uint8_t> indices(static_cast<std::size_t>(image.width) * image.height);
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* in = image.Row(y);
    for (int x = 0; x < image.width; ++x) {
      const int grey = image.grey ? in[x] : Luminance(in + 3 * x);
      // 17 levels: white stays all white, black all black.
      const int threshold = (kClusterCells - kClusterRank[y % 4][x % 4]) * 255 / (kClusterCells + 1);
      indices[static_cast<std::size_t>(y) * image.width + x] = grey > threshold ? 1 : 0;
    }
  }
  return imageops::WriteIndexedDib(image.width, image.height, 1, {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}},
                                   indices, image.xPelsPerMeter, image.yPelsPerMeter);
}

HGLOBAL BrightnessContrast(HGLOBAL dib, int brightness, int contrast) {
  auto image = imageops::ReadDib(dib);
  if (!image) return nullptr;
  const int shift = static_cast<int>(std::lround(brightness * 255.0 / 100.0));
  auto out = imageops::LeptonicaShiftAndContrast(*image, shift, static_cast<float>(contrast) / 100.0f);
  return out ? imageops::WriteDib(*out) : nullptr;
}

template <typename F>
HGLOBAL Guarded(F&& f) {
  try {
    return f();
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

HGLOBAL Dither(HGLOBAL dib, int bits, const Kernel& kernel, bool serpentine) {
  if (bits != 1 && bits != 8) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return Guarded([&]() -> HGLOBAL {
    auto image = imageops::ReadDib(dib);
    return image ? Diffuse(*image, kernel, bits, serpentine) : nullptr;
  });
}

std::string Line(const char* name, const std::string& in, std::initializer_list<int> arguments, HGLOBAL out) {
  std::string line = std::string(name) + " " + in;
  for (int a : arguments) line += " " + std::to_string(a);
  return line + " -> " + imageops::Describe(out);
}

}  // namespace

// Brightness -100..100 (0 unchanged) shifts every level; contrast 0..100 (0 unchanged)
// steepens the levels around the middle. The last argument is reserved and must be 0.
QX_EXPORT HGLOBAL WINAPI ColorBrightnessContrast(HGLOBAL dib, int brightness, int contrast, int reserved) {
  const std::string in = imageops::Describe(dib);
  HGLOBAL out = nullptr;
  if (brightness < -100 || brightness > 100 || contrast < 0 || contrast > 100 || reserved != 0)
    SetLastError(ERROR_INVALID_PARAMETER);
  else
    out = Guarded([&] { return BrightnessContrast(dib, brightness, contrast); });
  imageops::LogCall(kLogVariable, Line("ColorBrightnessContrast", in, {brightness, contrast, reserved}, out));
  return out;
}

// The error-diffusion methods: to one bit (black and white) or to eight bits (a colour cube).
QX_EXPORT HGLOBAL WINAPI DitherFS4Ex(HGLOBAL dib, int bits, BOOL highQuality) {
  const std::string in = imageops::Describe(dib);
  HGLOBAL out = Dither(dib, bits, kFloydSteinberg, highQuality != FALSE);
  imageops::LogCall(kLogVariable, Line("DitherFS4Ex", in, {bits, highQuality ? 1 : 0}, out));
  return out;
}

QX_EXPORT HGLOBAL WINAPI DitherJJNEx(HGLOBAL dib, int bits, BOOL highQuality) {
  const std::string in = imageops::Describe(dib);
  HGLOBAL out = Dither(dib, bits, kJarvisJudiceNinke, highQuality != FALSE);
  imageops::LogCall(kLogVariable, Line("DitherJJNEx", in, {bits, highQuality ? 1 : 0}, out));
  return out;
}

QX_EXPORT HGLOBAL WINAPI DitherSharp(HGLOBAL dib, int bits) {
  const std::string in = imageops::Describe(dib);
  HGLOBAL out = Dither(dib, bits, kSharp, false);
  imageops::LogCall(kLogVariable, Line("DitherSharp", in, {bits}, out));
  return out;
}

QX_EXPORT HGLOBAL WINAPI DitherSmooth(HGLOBAL dib, int bits) {
  const std::string in = imageops::Describe(dib);
  HGLOBAL out = Dither(dib, bits, kSmooth, false);
  imageops::LogCall(kLogVariable, Line("DitherSmooth", in, {bits}, out));
  return out;
}

QX_EXPORT HGLOBAL WINAPI DitherStucki(HGLOBAL dib, int bits) {
  const std::string in = imageops::Describe(dib);
  HGLOBAL out = Dither(dib, bits, kStucki, false);
  imageops::LogCall(kLogVariable, Line("DitherStucki", in, {bits}, out));
  return out;
}

// Clustered-dot ordered dithering to one bit. The second argument is reserved and must be 0.
QX_EXPORT HGLOBAL WINAPI DitherOrdered(HGLOBAL dib, int reserved) {
  const std::string in = imageops::Describe(dib);
  HGLOBAL out = nullptr;
  if (reserved != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
  } else {
    out = Guarded([&]() -> HGLOBAL {
      auto image = imageops::ReadDib(dib);
      return image ? Ordered(*image) : nullptr;
    });
  }
  imageops::LogCall(kLogVariable, Line("DitherOrdered", in, {reserved}, out));
  return out;
}
