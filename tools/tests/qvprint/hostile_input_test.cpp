// The print command run as a user runs it, on input that is not what it expects: each case gets
// its exit status and a message that says what is wrong, a long single line prints whole, and a
// picture file far larger than the page is printed without holding the file or the picture.
#include <gtest/gtest.h>

#include <png.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <winlayer/state_root_test.h>

#include "run_program.h"

namespace {

namespace fs = std::filesystem;
using namespace qvprint_testing;

class HostileInput : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    work_ = fs::path(Root()) / "work";
    fs::create_directories(work_);
    const Outcome install = Execute({Bin("qvprinter"), "install"});
    ASSERT_EQ(install.status, 0) << install.out;
  }
  static std::string Bin(const char* program) { return winlayer::testing::ProgramFolder() + "/" + program; }
  std::string Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(work_ / name, std::ios::binary) << bytes;
    return (work_ / name).string();
  }
  // qvprint at 72 dpi in black and white (cheap pages), with more arguments.
  Outcome Print(std::vector<std::string> args) const {
    args.insert(args.begin(), {Bin("qvprint"), "--mono", "--dpi", "72"});
    return Execute(args);
  }
  fs::path work_;
};

TEST_F(HostileInput, EachCaseGetsItsExitStatusAndMessage) {
  fs::create_directories(work_ / "a folder");
  fs::create_directories(work_ / "folder.png");
  const std::string nul = Write("nul.txt", std::string("text\0with a NUL\n", 16));
  const std::string latin1 = Write("latin1.txt", "caf\xE9 au lait\n");
  std::string png = "\x89PNG\r\n\x1A\n";
  png += std::string("\0\0\0\x0DIHDR\0\0\0\x10", 12);  // cut off inside its header
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {{(work_ / "a folder").string()}, 1, "a folder is a folder, not a file"},
      {{(work_ / "folder.png").string()}, 1, "folder.png is a folder, not a file"},
      {{"/dev/zero"}, 1, "/dev/zero is a device, not a file"},
      {{(work_ / "missing.txt").string()}, 1, "cannot open " + (work_ / "missing.txt").string()},
      {{nul}, 1, "nul.txt holds NUL bytes; give --print-anyway to print it as it is"},
      {{latin1}, 1, "latin1.txt is not UTF-8 text; give --print-anyway to print it as it is"},
      // An over-long form of "/", half of a surrogate pair, a sequence cut off at the end.
      {{Write("overlong.txt", "a\xC0\xAF" "b\n")}, 1, "overlong.txt is not UTF-8 text"},
      {{Write("surrogate.txt", "a\xED\xA0\x80" "b\n")}, 1, "surrogate.txt is not UTF-8 text"},
      {{Write("cut.txt", "euro \xE2\x82")}, 1, "cut.txt is not UTF-8 text"},
      {{Write("words.png", "hello")}, 1, "words.png: not a PNG, JPEG or BMP file"},
      {{Write("cut.png", png)}, 1, "cut.png: damaged PNG file: the file is cut short"},
      // A bad file stops the command before anything is printed, wherever it stands.
      {{Write("good.txt", "fine\n"), nul}, 1, "nul.txt holds NUL bytes"},
      {{"--print-anyway", nul}, 0, "PDF: "},
      {{"--print-anyway", latin1}, 0, "PDF: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const Outcome run = Print(c.args);
    EXPECT_EQ(run.status, c.status) << run.out;
    EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
    if (c.status != 0) {
      EXPECT_EQ(run.out.rfind("qvprint: ", 0), 0u) << run.out;
      EXPECT_EQ(run.out.find("Printed"), std::string::npos) << "nothing is printed: " << run.out;
    }
  }
  // The way past the refusal is in the usage.
  EXPECT_NE(Execute({Bin("qvprint"), "--help"}).out.find("\n  --print-anyway "), std::string::npos);
}

// One line of 250 KB with no line end: it comes out whole, wrapped at blanks across pages, and a
// word longer than a line is cut where the line ends.
TEST_F(HostileInput, ALongSingleLinePrintsWhole) {
  std::string line;
  for (int i = 0; line.size() < 250'000; ++i) {
    line += "word" + std::to_string(i) + (i % 1000 == 999 ? std::string(300, 'x') : "") + " ";
  }
  line.pop_back();
  const Outcome run = Print({"--text", "plain", Write("one line.txt", line)});
  ASSERT_EQ(run.status, 0) << run.out;
  const std::string pdf = NamedPdf(run);
  ASSERT_TRUE(fs::exists(pdf)) << run.out;
  std::ifstream in(fs::path(pdf).replace_extension(".txt"), std::ios::binary);
  std::string printed, expected;
  size_t lines = 0;
  for (std::string l; std::getline(in, l); ++lines) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    printed += l;
  }
  // The blanks where lines were broken are not printed, and the text file marks where each page
  // ends; every other character is printed, in order.
  for (char c : line)
    if (c != ' ') expected += c;
  std::erase_if(printed, [](char c) { return c == ' ' || c == '\f'; });
  EXPECT_GT(lines, line.size() / 200);
  EXPECT_TRUE(printed == expected) << "printed " << printed.size() << " of " << expected.size() << " characters";
}

// A 14000 x 14000 picture of noise (a 588 MB file, 588 MB of pixels) printed on a 300 dpi colour
// page (26 MB): the picture is brought to the page's size as it is read from the file, so the
// print command's peak memory stays near the page, not the file.
TEST_F(HostileInput, APictureFarLargerThanThePageIsPrintedWithinMemoryNearThePage) {
  constexpr int kSide = 14000;
  const std::string path = (work_ / "noise.png").string();
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, kSide, kSide, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Stored, not compressed: noise does not compress, and the file is as large as its pixels.
    png_set_compression_level(png, 0);
    png_set_filter(png, 0, PNG_FILTER_NONE);
    png_write_info(png, info);
    std::mt19937 random(35);
    std::vector<png_byte> rows(3 * kSide * 16);
    for (auto& b : rows) b = static_cast<png_byte>(random());
    for (int y = 0; y < kSide; ++y) png_write_row(png, rows.data() + 3 * kSide * (y % 16));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    ASSERT_EQ(std::fclose(f), 0);
  }
  ASSERT_GT(fs::file_size(path), 3ull * kSide * kSide);
  const Outcome run = Execute({Bin("qvprint"), "--colour", "--dpi", "300", "--paper", "a4", path});
  fs::remove(path);
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(fs::exists(NamedPdf(run))) << run.out;
  EXPECT_LT(run.peakKilobytes, 400 * 1024) << "peak resident kilobytes of the print command";
}

}  // namespace
