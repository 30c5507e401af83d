// The file-format pages' sample: the image libraries' calls for every colour mode and method
// (read from their call logs), the threshold conversion done in the driver, what a missing
// library leaves, and a picture of the sample for each method.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <settings/devmode.h>

#include "fixture.h"
#include "sheet/dithering_preview.h"
#include "sheet/property_sheet.h"

namespace printdlgs_test {
namespace {

// Answers TRUE only to WM_INITDIALOG and leaves every other message to default handling, so the
// page template gets its controls without any of the page's own logic, and the picture is touched
// only by ShowDitheringPreview.
INT_PTR CALLBACK PlainPage(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

// The bitmap descriptions the libraries' logs write, as width x height x bits per pixel: the
// 24-bit sample, its 8-bit result and its 1-bit result.
constexpr const char* kSample = "96x96x24";
constexpr const char* kGrey = "96x96x8";
constexpr const char* kMono = "96x96x1";

class DitheringPreviewTest : public DialogFixture {
 protected:
  // Copies both image libraries into the "3" folder under the printer driver directory, sends both
  // libraries' logs to one file in the test root, and gives the context a working record that
  // points at its own storage. It then opens the PDF file-format page under a popup owner.
  void SetUp() override {
    DialogFixture::SetUp();
    // The image libraries where the driver's files are installed.
    WCHAR folder[260] = {};
    DWORD needed = 0;
    ASSERT_TRUE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(folder), sizeof folder, &needed));
    const std::string host = winlayer::HostPath(std::u16string(folder) + u"\\3");
    std::filesystem::create_directories(host);
    for (const char* file : {"libRasterops.so", "libQxImgUser.so"})
      std::filesystem::copy_file(std::string(QV_LIBRARY_DIR) + "/" + file, host + "/" + file,
                                 std::filesystem::copy_options::overwrite_existing);
    // One log for both libraries keeps their calls in the order they were made, so a single read
    // gives the whole pipeline.
    log_ = Root() + "/imageops.log";
    setenv("QV_RASTEROPS_LOG", log_.c_str(), 1);
    setenv("QV_QXIMGUSER_LOG", log_.c_str(), 1);
    context_ = std::make_unique<PropertySheetContext>();
    // Set writes through WorkingDevMode, so it must point at real storage before any test runs.
    context_->WorkingDevMode = &context_->WorkingDevModeStorage;
    context_->ResourceLibrary = resources_;
    owner_ = CreateWindowExW(0, u"Static", u"Sheet", WS_POPUP, 0, 0, 800, 600, nullptr, nullptr, nullptr, nullptr);
    page_ = CreateDialogParamW(resources_, u"FILEFORMAT_PDF_DIALOG", owner_, PlainPage, 0);
    ASSERT_NE(page_, nullptr);
  }
  void TearDown() override {
    // A static control does not free an image set on it, so the bitmap still shown at the end is
    // deleted here before the page goes.
    if (HGDIOBJ shown = Shown()) DeleteObject(shown);
    if (page_) DestroyWindow(page_);
    if (owner_) DestroyWindow(owner_);
    unsetenv("QV_RASTEROPS_LOG");
    unsetenv("QV_QXIMGUSER_LOG");
    // AMissingLibraryLeavesThePictureAsItWas sets this variable; clearing it keeps the hidden
    // libraries from carrying into later tests.
    unsetenv("WINLAYER_HIDDEN_MODULES");
    DialogFixture::TearDown();
  }

  void Set(DWORD mode, DWORD dithering, DWORD brightness) {
    DEVMODE_SetColorModeFormat(context_->WorkingDevMode, mode);
    DEVMODE_SetDithering(context_->WorkingDevMode, dithering);
    DEVMODE_SetBrightness(context_->WorkingDevMode, brightness);
  }
  // Removing the log first means the lines read back are only this render's calls; if no library
  // call is logged, the vector is empty.
  std::vector<std::string> Render() {
    std::filesystem::remove(log_);
    ShowDitheringPreview(page_, context_.get());
    std::ifstream in(log_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  HGDIOBJ Shown() const {
    return page_ ? reinterpret_cast<HGDIOBJ>(SendDlgItemMessageW(page_, kSamplePictureControl, STM_GETIMAGE, IMAGE_BITMAP, 0))
                 : nullptr;
  }
  // Returns 0 when the control holds no bitmap or GetObjectW fails; otherwise 1, 8 or 24 tells
  // which depth the pipeline ended at.
  int ShownBits() const {
    BITMAP bm{};
    return Shown() && GetObjectW(Shown(), sizeof bm, &bm) ? bm.bmBitsPixel : 0;
  }

  std::unique_ptr<PropertySheetContext> context_;
  HWND owner_ = nullptr;
  HWND page_ = nullptr;
  std::string log_;
};

// For example, Call("DitherOrdered", "96x96x8", "0", "96x96x1") gives "DitherOrdered 96x96x8 0 ->
// 96x96x1".
std::string Call(const std::string& name, const std::string& in, const std::string& arguments, const std::string& out) {
  return name + " " + in + " " + arguments + " -> " + out;
}

// The calls between loading the sample and handing the result to the picture.
std::vector<std::string> Expected(DWORD mode, DWORD dithering, DWORD brightness) {
  std::vector<std::string> calls{Call("ConvertBitmapToDIB", "handle", "none", kSample)};
  // Brightness 100 is the middle. At 130 the change is 30 and the contrast is min(60, 100) = 60,
  // giving arguments "30 60 0". At 20 the change is -80 and the contrast is min(160, 100) = 100.
  // Mode 3 and method 0 get no brightness step.
  const int change = static_cast<int>(brightness) - 100;
  if (change != 0 && dithering != 0 && mode != 3)
    calls.push_back(Call("ColorBrightnessContrast", kSample,
                         std::to_string(change) + " " + std::to_string(std::min(2 * std::abs(change), 100)) + " 0",
                         kSample));
  std::string last = kSample;
  if (mode == 0) {
    // Indexed by method. The text after '/' is the call's arguments. Methods 6 and 7 have empty
    // entries because they are handled just below.
    const char* oneBit[10] = {"DitherFS4Ex/1 0", "DitherFS4Ex/1 0", "DitherJJNEx/1 0", "DitherSmooth/1",
                              "DitherSharp/1",   "DitherStucki/1",  "",                "",
                              "DitherFS4Ex/1 1", "DitherJJNEx/1 1"};
    if (dithering == 7) {
      calls.push_back(Call("ConvColorDIBtoGrayscale", kSample, "0 0", kGrey));
      calls.push_back(Call("DitherOrdered", kGrey, "0", kMono));
    } else if (dithering != 6) {
      const std::string step = oneBit[dithering];
      // For "DitherJJNEx/1 1" the name is DitherJJNEx and the arguments are "1 1".
      calls.push_back(Call(step.substr(0, step.find('/')), kSample, step.substr(step.find('/') + 1), kMono));
    }
    last = kMono;
  } else if (mode == 1 || mode == 2) {
    // Modes 1 and 2 dither to 8 bits, with FS4Ex as the default for methods not named here. Mode 1
    // then converts that result to grey. Mode 3 adds no step, so the last input stays 24-bit.
    std::string step = "DitherFS4Ex/8 0";
    if (dithering == 2) step = "DitherJJNEx/8 0";
    if (dithering == 5) step = "DitherStucki/8";
    if (dithering == 8) step = "DitherFS4Ex/8 1";
    if (dithering == 9) step = "DitherJJNEx/8 1";
    calls.push_back(Call(step.substr(0, step.find('/')), kSample, step.substr(step.find('/') + 1), kGrey));
    if (mode == 1) calls.push_back(Call("ConvColorDIBtoGrayscale", kGrey, "0 0", kGrey));
    last = kGrey;
  }
  // The final call turns the last DIB back into a bitmap handle for the picture control.
  calls.push_back("ConvertDIBToBitmap " + last + " -> handle");
  return calls;
}

TEST_F(DitheringPreviewTest, EachColourModeAndMethodRunsItsPipeline) {
  // Four modes, ten methods and two brightness values make 80 renders. Each is checked for both
  // its logged calls and the depth of the bitmap shown.
  for (DWORD mode = 0; mode <= 3; ++mode) {
    for (DWORD dithering = 0; dithering <= 9; ++dithering) {
      for (DWORD brightness : {100u, 130u}) {
        SCOPED_TRACE("mode " + std::to_string(mode) + " dithering " + std::to_string(dithering) + " brightness " +
                     std::to_string(brightness));
        Set(mode, dithering, brightness);
        EXPECT_EQ(Render(), Expected(mode, dithering, brightness));
        EXPECT_EQ(ShownBits(), mode == 0 ? 1 : mode == 3 ? 24 : 8);
      }
    }
  }
  // Far from the middle the contrast stops at its limit.
  Set(0, 5, 20);
  EXPECT_EQ(Render(), Expected(0, 5, 20));
  // This is a second render. Index 1 is the step right after ConvertBitmapToDIB.
  EXPECT_EQ(Render()[1], "ColorBrightnessContrast 96x96x24 -80 100 0 -> 96x96x24");
}

TEST_F(DitheringPreviewTest, AMissingLibraryLeavesThePictureAsItWas) {
  Set(0, 1, 100);
  Render();
  const HGDIOBJ before = Shown();
  ASSERT_NE(before, nullptr);
  // Each library is hidden on its own, since setenv overwrites the previous name. After each
  // render the control must still hold the handle from the full render.
  for (const char* hidden : {"QxImgUser.dll", "Rasterops.dll"}) {
    SCOPED_TRACE(hidden);
    setenv("WINLAYER_HIDDEN_MODULES", hidden, 1);
    Render();
    EXPECT_EQ(Shown(), before);
  }
  // True colour needs only the bitmap library.
  setenv("WINLAYER_HIDDEN_MODULES", "QxImgUser.dll", 1);
  Set(3, 1, 100);
  // The expected list for mode 3 has only the two conversions, so it can finish while the other
  // library is hidden.
  EXPECT_EQ(Render(), Expected(3, 1, 100));
  EXPECT_NE(Shown(), before);
  EXPECT_EQ(ShownBits(), 24);
}

// A 24-bit packed bitmap whose pixel averages alternate around 128.
HGLOBAL Striped(int width, int height, std::vector<bool>& white) {
  // Rows of 3 bytes per pixel are rounded up to 4 bytes. Width 9 gives 27 bytes, so (216 + 31) /
  // 32 * 4 = 28. The block is a 40-byte header with no colour table, followed by the rows.
  const std::size_t stride = ((static_cast<std::size_t>(width) * 24 + 31) / 32) * 4;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 40 + stride * height);
  auto* p = static_cast<BYTE*>(GlobalLock(block));
  BITMAPINFOHEADER h{};
  h.biSize = 40;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = 24;
  // Unequal resolutions let the test see that each one is copied to its own field.
  h.biXPelsPerMeter = 11811;
  h.biYPelsPerMeter = 5906;
  std::memcpy(p, &h, sizeof h);
  white.clear();
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      BYTE* px = p + 40 + y * stride + x * 3;
      // Two pixels in every five come out white. The white vector records them row by row, in
      // memory order, as the expected bits.
      const bool on = (x * 7 + y * 3) % 5 < 2;
      // 127 + 128 + 129 = 384 gives 128; 127 + 127 + 128 = 382 gives 127.
      px[0] = 127;
      px[1] = on ? 128 : 127;
      px[2] = on ? 129 : 128;
      white.push_back(on);
    }
    // The padding of the source row must not count.
    for (std::size_t pad = static_cast<std::size_t>(width) * 3; pad < stride; ++pad) p[40 + y * stride + pad] = 0xFF;
  }
  GlobalUnlock(block);
  return block;
}

TEST_F(DitheringPreviewTest, ThresholdConversionGivesExactBitsForOddWidths) {
  // These widths fall on both sides of the 8-bit and 32-bit boundaries of a 1-bit row.
  for (int width : {1, 7, 9, 31, 33, 95}) {
    SCOPED_TRACE(width);
    std::vector<bool> white;
    HGLOBAL in = Striped(width, 3, white);
    HGLOBAL out = ConvertDib24ToMonochrome(in, kPreviewThreshold);
    ASSERT_NE(out, nullptr);
    const auto* p = static_cast<const BYTE*>(GlobalLock(out));
    // One bit per pixel, rounded up to 4 bytes: width 33 gives (33 + 31) / 32 * 4 = 8. The block
    // holds the header, an 8-byte two-entry palette, then three rows.
    const std::size_t stride = ((static_cast<std::size_t>(width) + 31) / 32) * 4;
    ASSERT_EQ(GlobalSize(out), 40 + 8 + stride * 3);
    BITMAPINFOHEADER h{};
    std::memcpy(&h, p, sizeof h);
    EXPECT_EQ(h.biWidth, width);
    EXPECT_EQ(h.biHeight, 3);
    EXPECT_EQ(h.biBitCount, 1);
    EXPECT_EQ(h.biSizeImage, stride * 3);
    EXPECT_EQ(h.biClrUsed, 2u);
    EXPECT_EQ(h.biXPelsPerMeter, 11811);
    EXPECT_EQ(h.biYPelsPerMeter, 5906);
    // Black comes first and white second, so a set bit means a white pixel.
    const BYTE palette[8] = {0, 0, 0, 0, 255, 255, 255, 0};
    EXPECT_EQ(std::memcmp(p + 40, palette, 8), 0);
    for (int y = 0; y < 3; ++y) {
      const BYTE* row = p + 48 + y * stride;
      // The whole stored row is checked, padding included. Padding bits must be 0, even though the
      // source padding was 0xFF.
      for (std::size_t x = 0; x < stride * 8; ++x) {
        const bool bit = (row[x / 8] >> (7 - x % 8)) & 1;
        const bool expected = x < static_cast<std::size_t>(width) && white[y * width + x];
        ASSERT_EQ(bit, expected) << "row " << y << " pixel " << x;
      }
    }
    GlobalUnlock(out);
    GlobalFree(out);
  }
}

TEST_F(DitheringPreviewTest, ThresholdConversionRefusesAllButAWholeTwentyFourBitBitmap) {
  std::vector<bool> white;
  struct Case {
    const char* what;
    std::size_t offset;
    std::uint32_t value;
    int bytes;
  };
  // Offsets into BITMAPINFOHEADER: 0 is biSize, 4 biWidth, 8 biHeight, 12 biPlanes, 14 biBitCount,
  // 16 biCompression, 32 biClrUsed. Each case spoils one field of an otherwise valid 9 x 3 block.
  for (const Case& c : {Case{"eight bits", 14, 8, 2}, Case{"two planes", 12, 2, 2}, Case{"compressed", 16, 1, 4},
                        Case{"more rows than the block", 8, 4, 4}, Case{"no width", 4, 0, 4},
                        Case{"a colour table past the block", 32, 255, 4}, Case{"short header", 0, 12, 4}}) {
    SCOPED_TRACE(c.what);
    HGLOBAL in = Striped(9, 3, white);
    auto* p = static_cast<BYTE*>(GlobalLock(in));
    std::memcpy(p + c.offset, &c.value, c.bytes);
    // The snapshot lets the test prove the refused block is neither freed nor written.
    std::vector<BYTE> before(p, p + GlobalSize(in));
    GlobalUnlock(in);
    EXPECT_EQ(ConvertDib24ToMonochrome(in, 128), nullptr);
    // The block is still the caller's, as it was.
    p = static_cast<BYTE*>(GlobalLock(in));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::vector<BYTE>(p, p + GlobalSize(in)), before);
    GlobalUnlock(in);
    GlobalFree(in);
  }
  EXPECT_EQ(ConvertDib24ToMonochrome(nullptr, 128), nullptr);
}

// Every method is rendered in one-bit mode and its picture saved. Reading each PNG back checks
// that an image with a width was written.
TEST_F(DitheringPreviewTest, PictureOfTheSampleForEachMethod) {
  for (DWORD dithering = 0; dithering <= 9; ++dithering) {
    Set(0, dithering, 100);
    Render();
    const HWND picture = GetDlgItem(page_, kSamplePictureControl);
    const std::string path = PicturePath("dithering_sample_" + std::to_string(dithering) + ".png");
    ASSERT_TRUE(winlayer::ui::SaveWindowAsPng(picture, Wide(path)));
    const Picture png = ReadPng(path);
    EXPECT_GT(png.width, 0);
  }
  EXPECT_TRUE(winlayer::ui::SaveWindowAsPng(page_, Wide(PicturePath("file_format_page_sample.png"))));
}

}  // namespace
}  // namespace printdlgs_test
