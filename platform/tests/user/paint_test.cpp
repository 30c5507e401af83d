// Windows paint through the engine: a dialog with every control kind gives the checked-in
// picture pixel for pixel, and a password never shows in a picture.
#include <gtest/gtest.h>

#include <png.h>

#include <fstream>
#include <string>
#include <vector>

#include <win/uidriver.h>
#include <win/windows.h>

namespace {

struct Image {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  bool operator==(const Image&) const = default;
};

Image ReadPng(const std::string& path) {
  Image out;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
  image.format = PNG_FORMAT_RGB;
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) return {};
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  return out;
}

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

INT_PTR CALLBACK FillProc(HWND dlg, UINT msg, WPARAM, LPARAM) {
  if (msg != WM_INITDIALOG) return FALSE;
  SetDlgItemTextW(dlg, 100, u"Ann Smith");
  SetDlgItemTextW(dlg, 101, u"42");
  CheckDlgButton(dlg, 102, BST_CHECKED);
  CheckRadioButton(dlg, 103, 104, 104);
  for (LPCWSTR s : {u"pear", u"apple", u"fig"}) SendDlgItemMessageW(dlg, 106, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  SendDlgItemMessageW(dlg, 106, LB_SETCURSEL, 1, 0);
  for (LPCWSTR s : {u"one", u"two", u"three"}) {
    SendDlgItemMessageW(dlg, 107, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    SendDlgItemMessageW(dlg, 108, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  }
  SendDlgItemMessageW(dlg, 108, CB_SETCURSEL, 2, 0);
  SetDlgItemTextW(dlg, 109, u"typed");
  SendDlgItemMessageW(dlg, 110, SBM_SETRANGE, 0, 10);
  SendDlgItemMessageW(dlg, 110, SBM_SETPOS, 3, TRUE);
  SendDlgItemMessageW(dlg, 112, PBM_SETPOS, 60, 0);
  SendDlgItemMessageW(dlg, 113, TBM_SETPOS, TRUE, 25);
  SendDlgItemMessageW(dlg, 115, UDM_SETRANGE32, 1, 100);
  SendDlgItemMessageW(dlg, 115, UDM_SETPOS32, 0, 5);
  HWND tabs = GetDlgItem(dlg, 116);
  for (const char16_t* t : {u"General", u"Fonts"}) {
    TCITEMW item{TCIF_TEXT, 0, 0, const_cast<LPWSTR>(t), 0, -1, 0};
    SendMessageW(tabs, TCM_INSERTITEMW, 9, reinterpret_cast<LPARAM>(&item));
  }
  HWND list = GetDlgItem(dlg, 117);
  SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES, LVS_EX_CHECKBOXES);
  for (const char16_t* t : {u"Arial", u"Courier"}) {
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = 99;
    item.pszText = const_cast<LPWSTR>(t);
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  }
  return TRUE;
}

TEST(Painting, EveryControlKindGivesTheCheckedInPicture) {
  HWND dlg = CreateDialogParamW(nullptr, u"ALLCONTROLS", nullptr, FillProc, 0);
  ASSERT_NE(dlg, nullptr);
  const std::string out = ::testing::TempDir() + "allcontrols.png";
  ASSERT_TRUE(winlayer::ui::SaveWindowAsPng(dlg, Wide(out)));
  const Image got = ReadPng(out);
  ASSERT_GT(got.width, 0);
  const Image want = ReadPng(std::string(USER_TEST_DATA) + "/allcontrols.png");
  EXPECT_TRUE(got == want) << "the picture differs from the checked-in one; it is at " << out;
  // A child alone is its own rectangle of the same picture.
  const std::string child = ::testing::TempDir() + "ok.png";
  ASSERT_TRUE(winlayer::ui::SaveWindowAsPng(GetDlgItem(dlg, IDOK), Wide(child)));
  RECT rc{};
  GetClientRect(GetDlgItem(dlg, IDOK), &rc);
  const Image ok = ReadPng(child);
  EXPECT_EQ(ok.width, rc.right);
  EXPECT_EQ(ok.height, rc.bottom);
  DestroyWindow(dlg);
}

TEST(Painting, PasswordTextStaysMaskedInPictures) {
  const auto picture = [](const char16_t* text, const char* name) {
    HWND edit = CreateWindowExW(0, u"EDIT", text, WS_POPUP | WS_VISIBLE | ES_PASSWORD, 0, 0, 120, 22, nullptr,
                                nullptr, nullptr, nullptr);
    const std::string path = ::testing::TempDir() + name;
    EXPECT_TRUE(winlayer::ui::SaveWindowAsPng(edit, Wide(path)));
    DestroyWindow(edit);
    return ReadPng(path);
  };
  const Image secret = picture(u"secret", "secret.png");
  ASSERT_GT(secret.width, 0);
  EXPECT_TRUE(secret == picture(u"abcdef", "other.png"));   // same length, same marks
  EXPECT_FALSE(secret == picture(u"abc", "shorter.png"));  // but the marks are there
}

TEST(Painting, DrawTextMeasuresAndBreaksWords) {
  HWND w = CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
  HDC hdc = GetDC(w);
  ASSERT_NE(hdc, nullptr);
  RECT one{0, 0, 1000, 0};
  const int h = DrawTextW(hdc, u"alpha beta gamma", -1, &one, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_GT(h, 0);
  RECT narrow{0, 0, one.right / 2, 0};
  EXPECT_GE(DrawTextW(hdc, u"alpha beta gamma", -1, &narrow, DT_CALCRECT | DT_WORDBREAK), 2 * h);
  RECT prefixed{0, 0, 1000, 0}, plain{0, 0, 1000, 0};
  DrawTextW(hdc, u"&Save", -1, &prefixed, DT_CALCRECT | DT_SINGLELINE);
  DrawTextW(hdc, u"Save", -1, &plain, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_EQ(prefixed.right, plain.right);
  ReleaseDC(w, hdc);
  DestroyWindow(w);
}

}  // namespace
