// The print command's own parts: pictures come out as bottom-up 24-bit bitmaps whatever file
// they came from, pictures far larger than the page are shrunk while they are read, damaged
// picture files are refused with a reason, and text is laid out on pages within the margins.
#include <gtest/gtest.h>

#include <win/windows.h>
#include <win/wingdi.h>

// The layer already names INT32; the JPEG library would name it again unless told.
#define XMD_H
#include <jpeglib.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "images.h"
#include "layout.h"

namespace {

using namespace qvprint;
namespace fs = std::filesystem;

class PictureFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("qvprint-test-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Write(const std::string& name, const std::vector<BYTE>& bytes) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                bytes.size());
    return path;
  }
  fs::path dir_;
};

// A 3 x 2 picture: top row red, green, blue; bottom row black, white, grey.
const BYTE kRgb[2][3][3] = {{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}},
                            {{0, 0, 0}, {255, 255, 255}, {128, 128, 128}}};

void ExpectPicture(const Picture& p) {
  ASSERT_EQ(p.width, 3);
  ASSERT_EQ(p.height, 2);
  ASSERT_EQ(p.bits.size(), 24u);  // rows of 9 bytes padded to 12
  for (int top = 0; top < 2; ++top) {
    const BYTE* row = p.bits.data() + 12 * (1 - top);
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(row[3 * x + 2], kRgb[top][x][0]) << top << "," << x;
      EXPECT_EQ(row[3 * x + 1], kRgb[top][x][1]) << top << "," << x;
      EXPECT_EQ(row[3 * x + 0], kRgb[top][x][2]) << top << "," << x;
    }
  }
}

std::vector<BYTE> Png() {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = 3;
  image.height = 2;
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, kRgb, 0, nullptr);
  std::vector<BYTE> out(size);
  EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, kRgb, 0, nullptr));
  out.resize(size);
  return out;
}

std::vector<BYTE> Bmp(bool topDown, LONG width = 3, LONG height = 2) {
  std::vector<BYTE> out(54, 0);
  out[0] = 'B';
  out[1] = 'M';
  const DWORD offset = 54;
  std::memcpy(&out[10], &offset, 4);
  BITMAPINFOHEADER info{};
  info.biSize = 40;
  info.biWidth = width;
  info.biHeight = topDown ? -height : height;
  info.biPlanes = 1;
  info.biBitCount = 24;
  std::memcpy(&out[14], &info, 40);
  for (int r = 0; r < 2; ++r) {
    const int top = topDown ? r : 1 - r;
    for (int x = 0; x < 3; ++x) {
      out.push_back(kRgb[top][x][2]);
      out.push_back(kRgb[top][x][1]);
      out.push_back(kRgb[top][x][0]);
    }
    out.insert(out.end(), 3, 0);
  }
  return out;
}

TEST_F(PictureFiles, PngAndBmpOfEitherRowOrderGiveTheSameBitmap) {
  for (auto [name, bytes] : {std::pair{"a.png", Png()}, std::pair{"b.bmp", Bmp(false)},
                             std::pair{"c.bmp", Bmp(true)}}) {
    Picture p;
    std::string error;
    ASSERT_TRUE(LoadPicture(Write(name, bytes), &p, &error)) << name << ": " << error;
    ExpectPicture(p);
  }
}

TEST_F(PictureFiles, DamagedPicturesAreRefusedWithTheirReason) {
  std::vector<BYTE> png = Png();
  png.resize(png.size() / 2);
  std::vector<BYTE> bmp = Bmp(false);
  bmp.resize(bmp.size() - 4);
  const std::pair<std::vector<BYTE>, const char*> cases[] = {
      {png, "damaged PNG"},
      {bmp, "pixels are cut off"},
      {Bmp(false, 100000, 100000), "too large"},
      {Bmp(false, 0, 2), "no pixels"},
      {{0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10}, "damaged JPEG"},
      {{'h', 'e', 'l', 'l', 'o'}, "not a PNG, JPEG or BMP"},
  };
  int n = 0;
  for (const auto& [bytes, reason] : cases) {
    Picture p;
    std::string error;
    EXPECT_FALSE(LoadPicture(Write("bad" + std::to_string(n++) + ".png", bytes), &p, &error));
    EXPECT_NE(error.find(reason), std::string::npos) << error;
  }
}

// A smooth picture: red across, green down, blue along the diagonal.
void GradientRow(int y, int width, int height, std::vector<BYTE>* rgb) {
  rgb->resize(static_cast<size_t>(width) * 3);
  for (int x = 0; x < width; ++x) {
    (*rgb)[3 * x] = static_cast<BYTE>(x * 255 / (width - 1));
    (*rgb)[3 * x + 1] = static_cast<BYTE>(y * 255 / (height - 1));
    (*rgb)[3 * x + 2] = static_cast<BYTE>((x + y) * 255 / (width + height - 2));
  }
}

// Large picture files are written a row at a time, so that the test itself stays small.
void WriteGradientPng(const std::string& path, int width, int height, bool interlaced) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 1);
  png_write_info(png, info);
  const int passes = interlaced ? png_set_interlace_handling(png) : 1;
  std::vector<BYTE> row;
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 0; y < height; ++y) {
      GradientRow(y, width, height, &row);
      png_write_row(png, row.data());
    }
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

void WriteGradientJpeg(const std::string& path, int width, int height) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, f);
  info.image_width = width;
  info.image_height = height;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 95, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<BYTE> row;
  for (int y = 0; y < height; ++y) {
    GradientRow(y, width, height, &row);
    BYTE* rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::fclose(f);
}

void WriteGradientBmp(const std::string& path, int width, int height) {
  std::ofstream out(path, std::ios::binary);
  const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) / 4 * 4;
  std::vector<BYTE> head(54, 0);
  head[0] = 'B';
  head[1] = 'M';
  const DWORD offset = 54;
  std::memcpy(&head[10], &offset, 4);
  BITMAPINFOHEADER info{};
  info.biSize = 40;
  info.biWidth = width;
  info.biHeight = height;
  info.biPlanes = 1;
  info.biBitCount = 24;
  std::memcpy(&head[14], &info, 40);
  out.write(reinterpret_cast<const char*>(head.data()), head.size());
  std::vector<BYTE> rgb, stored(stride, 0);
  for (int r = 0; r < height; ++r) {
    GradientRow(height - 1 - r, width, height, &rgb);
    for (int x = 0; x < width; ++x) {
      stored[3 * x] = rgb[3 * x + 2], stored[3 * x + 1] = rgb[3 * x + 1], stored[3 * x + 2] = rgb[3 * x];
    }
    out.write(reinterpret_cast<const char*>(stored.data()), stride);
  }
}

// The picture as the print command lays it on a page: stretched to w x h pixels.
std::vector<BYTE> OnPage(const Picture& p, LONG w, LONG h) {
  BITMAPINFO page{};
  page.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  page.bmiHeader.biWidth = w;
  page.bmiHeader.biHeight = h;
  page.bmiHeader.biPlanes = 1;
  page.bmiHeader.biBitCount = 24;
  VOID* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateDIBSection(dc, &page, DIB_RGB_COLORS, &bits, nullptr, 0);
  EXPECT_NE(bitmap, nullptr);
  if (!bitmap) return {};
  HGDIOBJ old = SelectObject(dc, bitmap);
  // Each page pixel one picture pixel, none combined: the shrinking is what is compared.
  SetStretchBltMode(dc, COLORONCOLOR);
  BITMAPINFO info{};
  info.bmiHeader = p.Header();
  EXPECT_GT(StretchDIBits(dc, 0, 0, w, h, 0, 0, p.width, p.height, p.bits.data(), &info,
                          DIB_RGB_COLORS, SRCCOPY), 0);
  const size_t size = static_cast<size_t>((w * 3 + 3) / 4 * 4) * h;
  std::vector<BYTE> out(static_cast<const BYTE*>(bits), static_cast<const BYTE*>(bits) + size);
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return out;
}

// A picture larger than the box is read at the size it takes in the box, and the page it makes is
// the page the whole picture makes, up to rounding and the JPEG decoder's own shrinking.
TEST_F(PictureFiles, PicturesFarLargerThanThePageAreShrunkAsTheyAreReadToTheSamePage) {
  constexpr int kWidth = 1203, kHeight = 901;
  const PictureBound bound{200, 200};
  WriteGradientPng((dir_ / "big.png").string(), kWidth, kHeight, false);
  WriteGradientPng((dir_ / "interlaced.png").string(), kWidth, kHeight, true);
  WriteGradientJpeg((dir_ / "big.jpg").string(), kWidth, kHeight);
  WriteGradientBmp((dir_ / "big.bmp").string(), kWidth, kHeight);
  struct Case {
    const char* name;
    int tolerance;
  };
  const Case cases[] = {{"big.png", 4}, {"interlaced.png", 4}, {"big.bmp", 4}, {"big.jpg", 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir_ / c.name).string();
    Picture whole, shrunk;
    std::string error;
    ASSERT_TRUE(LoadPicture(path, &whole, &error)) << error;
    ASSERT_TRUE(LoadPicture(path, &shrunk, &error, bound)) << error;
    EXPECT_EQ(whole.width, kWidth);
    // The box the whole picture is fitted to, which the shrunk one fills pixel for pixel.
    const RECT box = FitPicture(whole.width, whole.height, bound.width, bound.height, 0);
    const LONG w = box.right - box.left, h = box.bottom - box.top;
    EXPECT_EQ(shrunk.width, 200);
    EXPECT_EQ(shrunk.height, 149);
    const RECT again = FitPicture(shrunk.width, shrunk.height, bound.width, bound.height, 0);
    EXPECT_EQ(again.right - again.left, w);
    EXPECT_EQ(again.bottom - again.top, h);
    const std::vector<BYTE> expected = OnPage(whole, w, h);
    const std::vector<BYTE> page = OnPage(shrunk, w, h);
    ASSERT_EQ(page.size(), expected.size());
    int worst = 0;
    for (size_t i = 0; i < page.size(); ++i) worst = std::max(worst, std::abs(page[i] - expected[i]));
    EXPECT_LE(worst, c.tolerance);
  }
  // A picture within the box stays as it is.
  Picture small;
  std::string error;
  ASSERT_TRUE(LoadPicture(Write("a.png", Png()), &small, &error, bound)) << error;
  ExpectPicture(small);
}

// Memory follows the page, not the picture: reading a 6000 x 6000 picture (108 MB of pixels) for
// a box of 600 x 600 raises the reader's peak by a small part of that, in a process of its own.
TEST_F(PictureFiles, ShrinkingAPictureHoldsLittleMoreThanThePageNeeds) {
  constexpr int kSide = 6000;
  const std::string png = (dir_ / "huge.png").string(), bmp = (dir_ / "huge.bmp").string();
  WriteGradientPng(png, kSide, kSide, false);
  WriteGradientBmp(bmp, kSide, kSide);
  for (const std::string& path : {png, bmp}) {
    SCOPED_TRACE(path);
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(report[0]);
      rusage before{}, after{};
      getrusage(RUSAGE_SELF, &before);
      Picture p;
      std::string error;
      const bool ok = LoadPicture(path, &p, &error, PictureBound{600, 600});
      getrusage(RUSAGE_SELF, &after);
      const long figures[3] = {ok ? 1 : 0, p.width, after.ru_maxrss - before.ru_maxrss};
      (void)!write(report[1], figures, sizeof(figures));
      _exit(0);
    }
    close(report[1]);
    long figures[3] = {};
    const ssize_t got = read(report[0], figures, sizeof(figures));
    close(report[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof(figures)));
    EXPECT_EQ(figures[0], 1);
    EXPECT_EQ(figures[1], 600);
    EXPECT_LT(figures[2], 32 * 1024) << "kilobytes the peak grew by while reading";
  }
}

TEST(TextLayout, LinesWrapAtBlanksAndPagesBreakAtTheBottomOrAFormFeed) {
  // Ten pixels a character; room for 20 characters and 3 lines a page.
  const PageFrame frame{300, 50, 50, 10, 10};
  auto measure = [](std::u16string_view s) { return static_cast<LONG>(10 * s.size()); };
  const auto pages =
      LayOutText(u"one two three four five six\n\tx\nthird\nfourth\fnew page", frame, measure);
  ASSERT_EQ(pages.size(), 3u);
  ASSERT_EQ(pages[0].size(), 3u);
  EXPECT_EQ(pages[0][0].text, u"one two three four");
  EXPECT_EQ(pages[0][1].text, u"five six");
  EXPECT_EQ(pages[0][2].text, u"        x");
  EXPECT_EQ(pages[0][2].y, 30);
  EXPECT_EQ(pages[0][0].x, 50);
  ASSERT_EQ(pages[1].size(), 2u);
  EXPECT_EQ(pages[1][0].text, u"third");
  EXPECT_EQ(pages[1][0].y, 10);
  EXPECT_EQ(pages[2][0].text, u"new page");

  // A word longer than the line is cut where the line ends.
  const auto cut = LayOutText(std::u16string(45, u'w'), frame, measure);
  ASSERT_EQ(cut[0].size(), 3u);
  EXPECT_EQ(cut[0][0].text.size(), 20u);
  EXPECT_EQ(cut[0][2].text.size(), 5u);
  EXPECT_EQ(LayOutText(u"", frame, measure).size(), 1u);
}

// A file of one very long line: the characters measured grow with the line, not with its square.
TEST(TextLayout, ALongSingleLineIsMeasuredInProportionToItsLength) {
  const PageFrame frame{1020, 1000, 10, 10, 10};  // 100 characters a line
  std::size_t measured = 0;
  auto measure = [&](std::u16string_view s) {
    measured += s.size();
    return static_cast<LONG>(10 * s.size());
  };
  std::u16string line;
  for (int i = 0; line.size() < 500000; ++i) line += u"word" + std::u16string(1, u'a' + i % 26) + u' ';
  const auto pages = LayOutText(line, frame, measure);
  std::size_t lines = 0;
  for (const auto& page : pages) {
    for (const auto& l : page) {
      EXPECT_LE(l.text.size(), 100u);
      ++lines;
    }
  }
  EXPECT_GE(lines, line.size() / 100);
  EXPECT_LT(measured, 40 * line.size()) << "each piece costs a few measures of its own length";
}

TEST(TextLayout, PicturesKeepTheirShapeInsideTheMargins) {
  const RECT wide = FitPicture(400, 100, 1000, 2000, 100);
  EXPECT_EQ(wide.right - wide.left, 800);
  EXPECT_EQ(wide.bottom - wide.top, 200);
  EXPECT_EQ(wide.left, 100);
  const RECT tall = FitPicture(100, 1000, 1000, 2000, 100);
  EXPECT_EQ(tall.bottom - tall.top, 1800);
  EXPECT_EQ(tall.right - tall.left, 180);
  EXPECT_EQ(tall.left, 410);
}

}  // namespace
