// The image libraries as the dithering preview loads them: by name, through GetProcAddress,
// with packed bitmaps in moveable global memory.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <win/windows.h>
#include <winlayer/state_root_test.h>

#include "packed_dib.h"

namespace {

using BitmapToDib = HGLOBAL(WINAPI*)(HBITMAP, HPALETTE);
using DibToBitmap = HBITMAP(WINAPI*)(HGLOBAL);
using ToGrey = HGLOBAL(WINAPI*)(HGLOBAL, int, int);
using BrightnessContrast = HGLOBAL(WINAPI*)(HGLOBAL, int, int, int);
using DitherEx = HGLOBAL(WINAPI*)(HGLOBAL, int, BOOL);
using DitherPlain = HGLOBAL(WINAPI*)(HGLOBAL, int);

class ImageLibraries : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    log_ = Root() + "/imageops.log";
    setenv("QV_RASTEROPS_LOG", log_.c_str(), 1);
    setenv("QV_QXIMGUSER_LOG", log_.c_str(), 1);
    rasterops_ = LoadLibraryW(u"Rasterops.dll");
    imguser_ = LoadLibraryW(u"QxImgUser.dll");
    ASSERT_NE(rasterops_, nullptr);
    ASSERT_NE(imguser_, nullptr);
  }
  void TearDown() override {
    for (HGLOBAL block : blocks_) GlobalFree(block);
    if (rasterops_) FreeLibrary(rasterops_);
    if (imguser_) FreeLibrary(imguser_);
    unsetenv("QV_RASTEROPS_LOG");
    unsetenv("QV_QXIMGUSER_LOG");
    StateRootTest::TearDown();
  }

  template <typename F>
  F Find(HMODULE m, const char* name) {
    auto f = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, name)));
    EXPECT_NE(f, nullptr) << name;
    return f;
  }

  HGLOBAL Keep(HGLOBAL block) {
    if (block) blocks_.push_back(block);
    return block;
  }

  HGLOBAL Flat(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    imageops::Image image;
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<std::size_t>(width) * height * 3);
    for (std::size_t i = 0; i < image.pixels.size(); i += 3) {
      image.pixels[i] = r;
      image.pixels[i + 1] = g;
      image.pixels[i + 2] = b;
    }
    return Keep(imageops::WriteDib(image));
  }

  // A block of exactly these bytes.
  HGLOBAL Raw(const std::vector<std::uint8_t>& bytes) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
    GlobalUnlock(block);
    return Keep(block);
  }

  static imageops::DibLayout Layout(HGLOBAL dib) {
    const auto* p = static_cast<const std::uint8_t*>(GlobalLock(dib));
    auto layout = imageops::CheckDib(p, GlobalSize(dib));
    GlobalUnlock(dib);
    EXPECT_TRUE(layout.has_value());
    return layout.value_or(imageops::DibLayout{});
  }

  // Share of white pixels in a one-bit result.
  static double WhiteShare(HGLOBAL dib) {
    auto image = imageops::ReadDib(dib);
    EXPECT_TRUE(image.has_value());
    if (!image) return -1;
    double white = 0;
    const std::size_t n = static_cast<std::size_t>(image->width) * image->height;
    for (std::size_t i = 0; i < n; ++i) white += image->grey ? image->pixels[i] / 255.0 : image->pixels[3 * i] / 255.0;
    return white / n;
  }

  static std::vector<std::uint8_t> Bytes(HGLOBAL dib) {
    const auto* p = static_cast<const std::uint8_t*>(GlobalLock(dib));
    std::vector<std::uint8_t> out(p, p + GlobalSize(dib));
    GlobalUnlock(dib);
    return out;
  }

  std::vector<std::string> LogLines() const {
    std::ifstream in(log_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  HMODULE rasterops_ = nullptr;
  HMODULE imguser_ = nullptr;
  std::string log_;
  std::vector<HGLOBAL> blocks_;
};

// A well-formed 3 x 2 24-bit header and rows, for the damaged variants below.
std::vector<std::uint8_t> GoodDib() {
  std::vector<std::uint8_t> bytes(40 + 2 * 12, 0x80);
  BITMAPINFOHEADER h{};
  h.biSize = 40;
  h.biWidth = 3;
  h.biHeight = 2;
  h.biPlanes = 1;
  h.biBitCount = 24;
  std::memcpy(bytes.data(), &h, sizeof h);
  return bytes;
}

template <typename T>
void Put(std::vector<std::uint8_t>& bytes, std::size_t offset, T value) {
  std::memcpy(bytes.data() + offset, &value, sizeof value);
}

TEST_F(ImageLibraries, EveryFunctionRefusesADamagedHeaderWithoutReadingPastTheBlock) {
  struct Damage {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> apply;
  };
  const Damage cases[] = {
      {"block shorter than a header", [](auto& b) { b.resize(39); }},
      {"old 12-byte core header", [](auto& b) { Put<std::uint32_t>(b, 0, 12); }},
      {"header longer than the block", [](auto& b) { Put<std::uint32_t>(b, 0, 124); }},
      {"width 0", [](auto& b) { Put<std::int32_t>(b, 4, 0); }},
      {"negative width", [](auto& b) { Put<std::int32_t>(b, 4, -3); }},
      {"height 0", [](auto& b) { Put<std::int32_t>(b, 8, 0); }},
      {"two planes", [](auto& b) { Put<std::uint16_t>(b, 12, 2); }},
      {"16 bits", [](auto& b) { Put<std::uint16_t>(b, 14, 16); }},
      {"run-length compressed", [](auto& b) { Put<std::uint32_t>(b, 16, 1); }},
      {"rows past the block", [](auto& b) { Put<std::int32_t>(b, 8, 3); }},
      {"top-down rows past the block", [](auto& b) { Put<std::int32_t>(b, 8, -3); }},
      {"colour table past the block", [](auto& b) { Put<std::uint32_t>(b, 32, 200); }},
      {"more colours than 8 bits hold", [](auto& b) { Put<std::uint16_t>(b, 14, 8); Put<std::uint32_t>(b, 32, 257); }},
      {"three colours for one bit", [](auto& b) { Put<std::uint16_t>(b, 14, 1); Put<std::uint32_t>(b, 32, 3); }},
      {"a picture too large to take", [](auto& b) { Put<std::int32_t>(b, 4, 1 << 20); Put<std::int32_t>(b, 8, 1 << 20); }},
  };
  auto grey = Find<ToGrey>(rasterops_, "ConvColorDIBtoGrayscale");
  auto toBitmap = Find<DibToBitmap>(rasterops_, "ConvertDIBToBitmap");
  auto bc = Find<BrightnessContrast>(imguser_, "ColorBrightnessContrast");
  auto fs = Find<DitherEx>(imguser_, "DitherFS4Ex");
  auto jjn = Find<DitherEx>(imguser_, "DitherJJNEx");
  auto sharp = Find<DitherPlain>(imguser_, "DitherSharp");
  auto smooth = Find<DitherPlain>(imguser_, "DitherSmooth");
  auto stucki = Find<DitherPlain>(imguser_, "DitherStucki");
  auto ordered = Find<DitherPlain>(imguser_, "DitherOrdered");
  ASSERT_TRUE(grey && toBitmap && bc && fs && jjn && sharp && smooth && stucki && ordered);
  // The good block is taken, so each refusal below is the damage's.
  HGLOBAL good = Raw(GoodDib());
  EXPECT_NE(Keep(grey(good, 0, 0)), nullptr);
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.what);
    std::vector<std::uint8_t> bytes = GoodDib();
    d.apply(bytes);
    HGLOBAL bad = Raw(bytes);
    EXPECT_EQ(grey(bad, 0, 0), nullptr);
    EXPECT_EQ(toBitmap(bad), nullptr);
    EXPECT_EQ(bc(bad, 10, 20, 0), nullptr);
    EXPECT_EQ(fs(bad, 1, FALSE), nullptr);
    EXPECT_EQ(jjn(bad, 8, TRUE), nullptr);
    EXPECT_EQ(sharp(bad, 1), nullptr);
    EXPECT_EQ(smooth(bad, 1), nullptr);
    EXPECT_EQ(stucki(bad, 8), nullptr);
    EXPECT_EQ(ordered(bad, 0), nullptr);
    // The caller's block is left as it was.
    EXPECT_EQ(Bytes(bad), bytes);
  }
  EXPECT_EQ(grey(nullptr, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(ImageLibraries, ArgumentsOutsideTheirRangesAreRefused) {
  auto grey = Find<ToGrey>(rasterops_, "ConvColorDIBtoGrayscale");
  auto bc = Find<BrightnessContrast>(imguser_, "ColorBrightnessContrast");
  auto fs = Find<DitherEx>(imguser_, "DitherFS4Ex");
  auto ordered = Find<DitherPlain>(imguser_, "DitherOrdered");
  ASSERT_TRUE(grey && bc && fs && ordered);
  HGLOBAL dib = Flat(4, 4, 10, 20, 30);
  const std::function<HGLOBAL()> calls[] = {
      [&] { return grey(dib, 1, 0); },     [&] { return grey(dib, 0, 1); },  [&] { return bc(dib, 101, 0, 0); },
      [&] { return bc(dib, -101, 0, 0); }, [&] { return bc(dib, 0, -1, 0); }, [&] { return bc(dib, 0, 101, 0); },
      [&] { return bc(dib, 0, 0, 1); },    [&] { return fs(dib, 4, FALSE); }, [&] { return fs(dib, 24, FALSE); },
      [&] { return ordered(dib, 1); },
  };
  for (std::size_t i = 0; i < std::size(calls); ++i) {
    SetLastError(0xdeadbeef);
    EXPECT_EQ(calls[i](), nullptr) << "case " << i;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << "case " << i;
  }
}

TEST_F(ImageLibraries, GreyConversionGivesAnEightBitGreyRampWithTheLuminance) {
  auto grey = Find<ToGrey>(rasterops_, "ConvColorDIBtoGrayscale");
  ASSERT_NE(grey, nullptr);
  struct Case {
    std::uint8_t r, g, b;
    int expected;
  };
  // Leptonica's luminance weights are 0.3, 0.5 and 0.2.
  for (const Case& c : {Case{255, 255, 255, 255}, Case{0, 0, 0, 0}, Case{255, 0, 0, 77}, Case{0, 255, 0, 128},
                        Case{0, 0, 255, 51}}) {
    HGLOBAL out = Keep(grey(Flat(5, 3, c.r, c.g, c.b), 0, 0));
    ASSERT_NE(out, nullptr);
    const auto layout = Layout(out);
    EXPECT_EQ(layout.bits, 8);
    EXPECT_EQ(layout.colours, 256u);
    EXPECT_EQ(layout.width, 5);
    const auto image = imageops::ReadDib(out);
    ASSERT_TRUE(image && image->grey);
    EXPECT_NEAR(image->pixels[7], c.expected, 1) << int(c.r) << "," << int(c.g) << "," << int(c.b);
  }
}

TEST_F(ImageLibraries, BrightnessShiftsAndContrastSpreadsTheLevels) {
  auto bc = Find<BrightnessContrast>(imguser_, "ColorBrightnessContrast");
  ASSERT_NE(bc, nullptr);
  auto level = [&](std::uint8_t in, int brightness, int contrast) {
    HGLOBAL out = Keep(bc(Flat(3, 3, in, in, in), brightness, contrast, 0));
    EXPECT_NE(out, nullptr);
    auto image = out ? imageops::ReadDib(out) : std::nullopt;
    EXPECT_EQ(out ? Layout(out).bits : 0, 24);
    return image ? int(image->pixels[0]) : -1;
  };
  EXPECT_EQ(level(100, 0, 0), 100);
  EXPECT_NEAR(level(100, 20, 0), 151, 1);
  EXPECT_NEAR(level(100, -20, 0), 49, 1);
  EXPECT_EQ(level(100, -100, 0), 0);
  EXPECT_EQ(level(100, 100, 0), 255);
  EXPECT_LT(level(64, 0, 60), 64);
  EXPECT_GT(level(192, 0, 60), 192);
}

TEST_F(ImageLibraries, EachDitheringMethodKeepsTheGreyLevelWithItsOwnPattern) {
  struct Method {
    const char* name;
    std::function<HGLOBAL(HGLOBAL, int)> run;
    bool moreContrast = false;  // passes on only part of the error: darks darker, lights lighter
  };
  auto fs = Find<DitherEx>(imguser_, "DitherFS4Ex");
  auto jjn = Find<DitherEx>(imguser_, "DitherJJNEx");
  auto sharp = Find<DitherPlain>(imguser_, "DitherSharp");
  auto smooth = Find<DitherPlain>(imguser_, "DitherSmooth");
  auto stucki = Find<DitherPlain>(imguser_, "DitherStucki");
  auto ordered = Find<DitherPlain>(imguser_, "DitherOrdered");
  ASSERT_TRUE(fs && jjn && sharp && smooth && stucki && ordered);
  const Method methods[] = {
      {"FS", [&](HGLOBAL d, int bits) { return fs(d, bits, FALSE); }},
      {"FS high quality", [&](HGLOBAL d, int bits) { return fs(d, bits, TRUE); }},
      {"JJN", [&](HGLOBAL d, int bits) { return jjn(d, bits, FALSE); }},
      {"JJN high quality", [&](HGLOBAL d, int bits) { return jjn(d, bits, TRUE); }},
      {"sharp", [&](HGLOBAL d, int bits) { return sharp(d, bits); }, true},
      {"smooth", [&](HGLOBAL d, int bits) { return smooth(d, bits); }},
      {"Stucki", [&](HGLOBAL d, int bits) { return stucki(d, bits); }},
      {"ordered", [&](HGLOBAL d, int) { return ordered(d, 0); }},
  };
  // A horizontal ramp: every method must follow the grey, and no two may give the same bits.
  imageops::Image ramp;
  ramp.width = 67;
  ramp.height = 40;
  ramp.grey = true;
  for (int y = 0; y < ramp.height; ++y)
    for (int x = 0; x < ramp.width; ++x) ramp.pixels.push_back(static_cast<std::uint8_t>(x * 255 / (ramp.width - 1)));
  HGLOBAL rampDib = Keep(imageops::WriteDib(ramp));
  std::set<std::vector<std::uint8_t>> patterns;
  for (const Method& m : methods) {
    SCOPED_TRACE(m.name);
    for (std::uint8_t level : {64, 128, 192}) {
      HGLOBAL out = Keep(m.run(Flat(48, 48, level, level, level), 1));
      ASSERT_NE(out, nullptr);
      EXPECT_EQ(Layout(out).bits, 1);
      const double share = WhiteShare(out);
      EXPECT_NEAR(share, level / 255.0, m.moreContrast ? 0.12 : 0.06) << int(level);
      if (m.moreContrast && level != 128) { EXPECT_GT(std::abs(share - 0.5), std::abs(level / 255.0 - 0.5)); }
    }
    HGLOBAL out = Keep(m.run(rampDib, 1));
    ASSERT_NE(out, nullptr);
    patterns.insert(Bytes(out));
    EXPECT_NEAR(WhiteShare(out), 0.5, 0.05);
  }
  EXPECT_EQ(patterns.size(), std::size(methods));
}

TEST_F(ImageLibraries, EightBitDitheringUsesAColourCubeAndKeepsTheColour) {
  auto jjn = Find<DitherEx>(imguser_, "DitherJJNEx");
  auto stucki = Find<DitherPlain>(imguser_, "DitherStucki");
  ASSERT_TRUE(jjn && stucki);
  for (HGLOBAL out : {Keep(jjn(Flat(33, 20, 200, 90, 30), 8, TRUE)), Keep(stucki(Flat(33, 20, 200, 90, 30), 8))}) {
    ASSERT_NE(out, nullptr);
    const auto layout = Layout(out);
    EXPECT_EQ(layout.bits, 8);
    EXPECT_EQ(layout.colours, 216u);
    const auto image = imageops::ReadDib(out);
    ASSERT_TRUE(image && !image->grey);
    double sum[3] = {0, 0, 0};
    const std::size_t n = static_cast<std::size_t>(image->width) * image->height;
    for (std::size_t i = 0; i < n; ++i)
      for (int c = 0; c < 3; ++c) sum[c] += image->pixels[3 * i + c];
    EXPECT_NEAR(sum[0] / n, 200, 6);
    EXPECT_NEAR(sum[1] / n, 90, 6);
    EXPECT_NEAR(sum[2] / n, 30, 6);
  }
}

TEST_F(ImageLibraries, BitmapsRoundTripThroughDeviceBitmaps) {
  auto toBitmap = Find<DibToBitmap>(rasterops_, "ConvertDIBToBitmap");
  auto toDib = Find<BitmapToDib>(rasterops_, "ConvertBitmapToDIB");
  auto fs = Find<DitherEx>(imguser_, "DitherFS4Ex");
  ASSERT_TRUE(toBitmap && toDib && fs);
  imageops::Image image;
  image.width = 7;
  image.height = 5;
  for (int i = 0; i < 7 * 5 * 3; ++i) image.pixels.push_back(static_cast<std::uint8_t>(i * 7));
  HGLOBAL colour = Keep(imageops::WriteDib(image));
  HGLOBAL mono = Keep(fs(colour, 1, FALSE));
  ASSERT_NE(mono, nullptr);
  for (HGLOBAL dib : {colour, mono}) {
    const std::vector<std::uint8_t> before = Bytes(dib);
    HBITMAP bitmap = toBitmap(dib);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(Bytes(dib), before);  // the block stays the caller's, untouched
    HGLOBAL back = Keep(toDib(bitmap, nullptr));
    DeleteObject(bitmap);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(Layout(back).bits, Layout(dib).bits);
    const auto a = imageops::ReadDib(dib);
    const auto b = imageops::ReadDib(back);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->pixels, b->pixels);
  }
  EXPECT_EQ(toDib(nullptr, nullptr), nullptr);
}

TEST_F(ImageLibraries, EachCallIsLoggedWithItsArgumentsAndResult) {
  auto bc = Find<BrightnessContrast>(imguser_, "ColorBrightnessContrast");
  auto grey = Find<ToGrey>(rasterops_, "ConvColorDIBtoGrayscale");
  auto fs = Find<DitherEx>(imguser_, "DitherFS4Ex");
  ASSERT_TRUE(bc && grey && fs);
  HGLOBAL dib = Flat(9, 4, 1, 2, 3);
  Keep(bc(dib, 30, 60, 0));
  Keep(grey(dib, 0, 0));
  Keep(fs(dib, 8, TRUE));
  Keep(fs(dib, 3, FALSE));
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"ColorBrightnessContrast 9x4x24 30 60 0 -> 9x4x24",
                                                  "ConvColorDIBtoGrayscale 9x4x24 0 0 -> 9x4x8",
                                                  "DitherFS4Ex 9x4x24 8 1 -> 9x4x8", "DitherFS4Ex 9x4x24 3 0 -> none"}));
}

}  // namespace
