// The image button's other ways of being given its pictures and colours: three pictures without
// a disabled one, one picture file for three states, and the colour setters.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <png.h>

#include <win/layer.h>
#include <win/windows.h>
#include <winlayer/state_root_test.h>

#include "image_button.h"

namespace {

using jobstarter::CImageButton;

constexpr int kSide = 32;
// The preview's zoom-in pictures among the program's resources.
constexpr UINT kNormal = 104, kPressed = 105, kHover = 107;

class ImageButtonFormsTest : public winlayer::testing::StateRootTest {
 protected:
  // The button drawn for a state as its parent would have it drawn, on a bitmap of our own: the
  // colour at a point of it.
  static COLORREF Draw(CImageButton& button, UINT state, POINT at) {
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), kSide, -kSide, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_BUTTON;
    item.itemAction = ODA_DRAWENTIRE;
    item.itemState = state;
    item.hDC = dc;
    item.rcItem = {0, 0, kSide, kSide};
    button.DrawItem(&item);
    const BYTE* p = static_cast<const BYTE*>(bits) + (at.y * kSide + at.x) * 4;
    const COLORREF c = RGB(p[2], p[1], p[0]);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
    return c;
  }
  // A PNG file of one colour with the alpha given, straight (not premultiplied) as PNG keeps it.
  std::u16string PngFile(const char* name, BYTE red, BYTE green, BYTE blue, BYTE alpha) {
    std::vector<BYTE> pixels;
    for (int i = 0; i < kSide * kSide; ++i) pixels.insert(pixels.end(), {red, green, blue, alpha});
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = kSide;
    image.height = kSide;
    image.format = PNG_FORMAT_RGBA;
    const std::string path = Root() + "/" + name;
    EXPECT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr));
    return winlayer::FromUtf8(path);
  }
  static bool Near(COLORREF a, COLORREF b) {
    return std::abs(GetRValue(a) - GetRValue(b)) <= 1 && std::abs(GetGValue(a) - GetGValue(b)) <= 1 &&
           std::abs(GetBValue(a) - GetBValue(b)) <= 1;
  }
};

TEST_F(ImageButtonFormsTest, ThreePicturesLeaveTheDisabledStateItsCurrentPictureOnItsColour) {
  CImageButton button;
  ASSERT_TRUE(button.SetImages(GetModuleHandleW(nullptr), kNormal, kHover, kPressed, FALSE));
  const COLORREF normal = RGB(10, 20, 30), hover = RGB(40, 50, 60), pressed = RGB(70, 80, 90),
                 disabled = RGB(200, 0, 0);
  button.SetColours(normal, hover, pressed, disabled);
  // The corners are clear: they show the state's colour.
  EXPECT_EQ(Draw(button, 0, {0, 0}), normal);
  EXPECT_EQ(Draw(button, ODS_SELECTED, {0, 0}), pressed);
  EXPECT_EQ(Draw(button, ODS_DISABLED, {0, 0}), disabled);
  EXPECT_EQ(Draw(button, ODS_DISABLED, {16, 16}), Draw(button, 0, {16, 16}));
  EXPECT_NE(Draw(button, ODS_SELECTED, {16, 16}), Draw(button, 0, {16, 16}));
  // Three colours: the disabled state takes the normal one.
  button.SetColours(normal, hover, pressed);
  EXPECT_EQ(Draw(button, ODS_DISABLED, {0, 0}), normal);
  EXPECT_EQ(Draw(button, ODS_SELECTED, {0, 0}), pressed);
  // A picture that is not there: FALSE, though the others show.
  const COLORREF centre = Draw(button, 0, {16, 16});
  EXPECT_FALSE(button.SetImages(GetModuleHandleW(nullptr), kNormal, 9999, kPressed, FALSE));
  EXPECT_EQ(Draw(button, 0, {16, 16}), centre);
}

// One file fills the normal, hover and pressed states; its colour is premultiplied once, not
// once for each state it fills.
TEST_F(ImageButtonFormsTest, OnePictureFileServesThreeStatesPremultipliedOnce) {
  CImageButton button;
  ASSERT_TRUE(button.SetImages(PngFile("half.png", 255, 0, 0, 128).c_str()));
  button.SetColours(RGB(0, 0, 0), RGB(0, 0, 0), RGB(0, 0, 0), RGB(0, 0, 255));
  // Half-clear red over black: 255 x 128 / 255.
  EXPECT_TRUE(Near(Draw(button, 0, {16, 16}), RGB(128, 0, 0))) << std::hex << Draw(button, 0, {16, 16});
  EXPECT_TRUE(Near(Draw(button, ODS_SELECTED, {16, 16}), RGB(128, 0, 0)));
  // No disabled picture: the same one, over the disabled colour.
  EXPECT_TRUE(Near(Draw(button, ODS_DISABLED, {16, 16}), RGB(128, 0, 127)));

  std::ofstream(Root() + "/notes.png") << "not a picture";
  for (const std::u16string& path : {winlayer::FromUtf8(Root() + "/notes.png"),
                                     winlayer::FromUtf8(Root() + "/missing.png"), std::u16string()}) {
    EXPECT_FALSE(button.SetImages(path.c_str())) << winlayer::ToUtf8(path);
    EXPECT_EQ(Draw(button, 0, {16, 16}), RGB(0, 0, 0)) << "the old pictures are gone";
  }
  EXPECT_FALSE(button.SetImages(static_cast<LPCWSTR>(nullptr)));
}

}  // namespace
