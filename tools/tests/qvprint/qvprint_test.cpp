// The print command's own parts: pictures come out as bottom-up 24-bit bitmaps whatever file
// they came from, damaged picture files are refused with a reason, and text is laid out on
// pages within the margins.
#include <gtest/gtest.h>

#include <png.h>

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
