// Bitmaps as GDI objects: LoadImageW's bitmaps taken by SelectObject, BitBlt, StretchBlt and
// GetDIBits; pictures of statics and buttons from any bitmap; the screen DC; the parent's
// colours of edits and list boxes; the system icons; and the DPI a test sets.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <win/layer.h>
#include <win/uidriver.h>
#include <win/windows.h>

namespace {

constexpr DWORD kSentinel = 0xdeadbeef;
constexpr std::uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF;

BITMAPINFO Info32(LONG width, LONG height) {
  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi.bmiHeader.biWidth = width;
  bmi.bmiHeader.biHeight = height;
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  bmi.bmiHeader.biCompression = BI_RGB;
  return bmi;
}

// The bitmap's pixels, top row first, without the unused byte.
std::vector<std::uint32_t> Pixels(HDC hdc, HBITMAP bitmap, LONG width, LONG height) {
  BITMAPINFO bmi = Info32(width, -height);
  std::vector<std::uint32_t> out(static_cast<std::size_t>(width * height));
  EXPECT_EQ(GetDIBits(hdc, bitmap, 0, static_cast<UINT>(height), out.data(), &bmi, DIB_RGB_COLORS), height);
  for (auto& p : out) p &= 0xFFFFFF;
  return out;
}

// The tiny bitmap of the test resources: blue blue green green over red green blue red.
const std::vector<std::uint32_t> kTiny = {kBlue, kBlue, kGreen, kGreen, kRed, kGreen, kBlue, kRed};

TEST(Bitmaps, LoadedBitmapsAreGdiBitmaps) {
  HDC screen = GetDC(nullptr);
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 32);
  for (UINT flags : {0u, LR_CREATEDIBSECTION}) {
    SCOPED_TRACE(flags);
    HBITMAP bitmap = static_cast<HBITMAP>(LoadImageW(nullptr, MAKEINTRESOURCEW(7), IMAGE_BITMAP, 0, 0, flags));
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(GetObjectType(bitmap), OBJ_BITMAP);
    BITMAP bm{};
    ASSERT_EQ(GetObjectW(bitmap, sizeof bm, &bm), static_cast<int>(sizeof bm));
    EXPECT_EQ(bm.bmWidth, 4);
    EXPECT_EQ(bm.bmHeight, 2);
    EXPECT_EQ(bm.bmBitsPixel, 32);
    DIBSECTION ds{};
    EXPECT_EQ(GetObjectW(bitmap, sizeof ds, &ds), static_cast<int>(flags ? sizeof ds : sizeof bm));
    EXPECT_EQ(Pixels(screen, bitmap, 4, 2), kTiny);

    // Selected into a memory DC it is a source for BitBlt and StretchBlt.
    HDC memory = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(memory, bitmap);
    ASSERT_NE(old, nullptr);
    HDC target = CreateCompatibleDC(screen);
    HBITMAP canvas = CreateCompatibleBitmap(screen, 8, 4);
    SelectObject(target, canvas);
    EXPECT_TRUE(BitBlt(target, 0, 0, 4, 2, memory, 0, 0, SRCCOPY));
    EXPECT_TRUE(StretchBlt(target, 0, 2, 8, 2, memory, 0, 1, 4, 1, SRCCOPY));  // the bottom row, twice as wide
    const auto got = Pixels(screen, canvas, 8, 4);
    EXPECT_EQ(std::vector<std::uint32_t>(got.begin(), got.begin() + 4), (std::vector<std::uint32_t>{kBlue, kBlue, kGreen, kGreen}));
    EXPECT_EQ(std::vector<std::uint32_t>(got.begin() + 16, got.begin() + 24),
              (std::vector<std::uint32_t>{kRed, kRed, kGreen, kGreen, kBlue, kBlue, kRed, kRed}));
    // Mirrored: a negative source width turns the row around.
    EXPECT_TRUE(StretchBlt(target, 0, 3, 4, 1, memory, 4, 1, -4, 1, SRCCOPY));
    const auto mirrored = Pixels(screen, canvas, 8, 4);
    EXPECT_EQ(std::vector<std::uint32_t>(mirrored.begin() + 24, mirrored.begin() + 28),
              (std::vector<std::uint32_t>{kRed, kBlue, kGreen, kRed}));
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteDC(target);
    EXPECT_TRUE(DeleteObject(canvas));
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_EQ(GetObjectType(bitmap), 0u);
  }
  ReleaseDC(nullptr, screen);
}

TEST(Bitmaps, GetDIBitsConformance) {
  HDC screen = GetDC(nullptr);
  HBITMAP bitmap = static_cast<HBITMAP>(LoadImageW(nullptr, MAKEINTRESOURCEW(7), IMAGE_BITMAP, 0, 0, 0));
  ASSERT_NE(bitmap, nullptr);
  // The bitmap's own header: biBitCount 0 asks for it.
  struct {
    BITMAPINFOHEADER h;
    RGBQUAD colors[256];
  } info{};
  info.h.biSize = sizeof info.h;
  ASSERT_EQ(GetDIBits(screen, bitmap, 0, 0, nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS), 1);
  EXPECT_EQ(info.h.biWidth, 4);
  EXPECT_EQ(info.h.biHeight, 2);
  EXPECT_EQ(info.h.biBitCount, 32);
  EXPECT_EQ(info.h.biSizeImage, 32u);

  // Bottom-up 24-bit rows from line 1 (counted from the bottom): the top row alone.
  info.h.biBitCount = 24;
  info.h.biHeight = 2;
  std::array<BYTE, 16> rows;
  rows.fill(0xEE);
  EXPECT_EQ(GetDIBits(screen, bitmap, 1, 5, rows.data(), reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS), 1);
  EXPECT_EQ(rows[0], 0xFF);  // blue, in blue-green-red order
  EXPECT_EQ(rows[1], 0x00);
  EXPECT_EQ(rows[6], 0x00);  // the third pixel is green
  EXPECT_EQ(rows[7], 0xFF);
  EXPECT_EQ(rows[12], 0xEE);  // nothing past the one row of 12 bytes
  // An 8-bit copy takes a colour table of its own and indexes into it.
  info.h.biBitCount = 8;
  std::array<BYTE, 8> indexed{};
  EXPECT_EQ(GetDIBits(screen, bitmap, 0, 2, indexed.data(), reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS), 2);
  const RGBQUAD c = info.colors[indexed[0]];  // bottom-left: red, as near as the table has it
  EXPECT_GT(c.rgbRed, c.rgbBlue);

  struct {
    const char* what;
    HDC hdc;
    HBITMAP bitmap;
    WORD bits;
    DWORD compression;
    DWORD error;
  } const refused[] = {
      {"no DC", nullptr, bitmap, 32, BI_RGB, ERROR_INVALID_HANDLE},
      {"no bitmap", screen, reinterpret_cast<HBITMAP>(screen), 32, BI_RGB, ERROR_INVALID_HANDLE},
      {"odd depth", screen, bitmap, 7, BI_RGB, ERROR_INVALID_PARAMETER},
      {"compressed", screen, bitmap, 8, 1 /* BI_RLE8 */, ERROR_INVALID_PARAMETER},
  };
  for (const auto& r : refused) {
    info.h.biBitCount = r.bits;
    info.h.biCompression = r.compression;
    SetLastError(kSentinel);
    EXPECT_EQ(GetDIBits(r.hdc, r.bitmap, 0, 2, rows.data(), reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS), 0)
        << r.what;
    EXPECT_EQ(GetLastError(), r.error) << r.what;
  }
  SetLastError(kSentinel);
  EXPECT_EQ(GetDIBits(screen, bitmap, 0, 2, rows.data(), nullptr, DIB_RGB_COLORS), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  DeleteObject(bitmap);
  ReleaseDC(nullptr, screen);
}

// ---- pictures and colours of controls ----

HBRUSH g_editBrush = nullptr;

INT_PTR CALLBACK PictureProc(HWND, UINT msg, WPARAM wParam, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      return TRUE;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
      // The edit and the list box get a green face with white text.
      SetTextColor(reinterpret_cast<HDC>(wParam), RGB(255, 255, 255));
      return reinterpret_cast<INT_PTR>(g_editBrush);
  }
  return FALSE;
}

std::uint32_t PixelAt(HWND control, int x, int y) {
  // The control's own picture: saved, read back through a DC of the control.
  HDC hdc = GetDC(control);
  HDC memory = CreateCompatibleDC(hdc);
  HBITMAP one = CreateCompatibleBitmap(hdc, 1, 1);
  HGDIOBJ old = SelectObject(memory, one);
  BitBlt(memory, 0, 0, 1, 1, hdc, x, y, SRCCOPY);
  SelectObject(memory, old);
  std::uint32_t pixel = 0;
  BITMAPINFO bmi = Info32(1, 1);
  GetDIBits(hdc, one, 0, 1, &pixel, &bmi, DIB_RGB_COLORS);
  DeleteObject(one);
  DeleteDC(memory);
  ReleaseDC(control, hdc);
  return pixel & 0xFFFFFF;
}

TEST(Bitmaps, StaticsAndButtonsPaintAnyBitmapAndParentsColourEdits) {
  g_editBrush = CreateSolidBrush(RGB(0, 128, 0));
  HWND dlg = CreateDialogParamW(nullptr, u"ALLCONTROLS", nullptr, PictureProc, 0);
  ASSERT_NE(dlg, nullptr);
  // A picture static and a picture button, each given a bitmap made here (a blue one).
  HWND picture = CreateWindowExW(0, u"Static", nullptr, WS_CHILD | WS_VISIBLE | SS_BITMAP, 200, 10, 16, 16, dlg,
                                 reinterpret_cast<HMENU>(300), nullptr, nullptr);
  HWND button = CreateWindowExW(0, u"Button", u"text", WS_CHILD | WS_VISIBLE | BS_BITMAP, 200, 40, 24, 24, dlg,
                                reinterpret_cast<HMENU>(301), nullptr, nullptr);
  BITMAPINFO bmi = Info32(8, 8);
  void* bits = nullptr;
  HBITMAP blue = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(blue, nullptr);
  for (int i = 0; i < 64; ++i) static_cast<std::uint32_t*>(bits)[i] = kBlue;
  EXPECT_EQ(SendMessageW(picture, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(blue)), 0);
  EXPECT_EQ(SendMessageW(button, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(blue)), 0);
  ShowWindow(dlg, SW_SHOW);
  const std::string png = ::testing::TempDir() + "pictures.png";
  ASSERT_TRUE(winlayer::ui::SaveWindowAsPng(dlg, winlayer::FromUtf8(png)));
  EXPECT_EQ(PixelAt(picture, 2, 2), kBlue);
  EXPECT_EQ(PixelAt(button, 12, 12), kBlue);  // the picture in the middle of the face
  EXPECT_EQ(PixelAt(GetDlgItem(dlg, 100), 6, 6) & 0xFFFFFF, 0x008000u);  // WM_CTLCOLOREDIT's brush
  EXPECT_EQ(PixelAt(GetDlgItem(dlg, 106), 40, 30) & 0xFFFFFF, 0x008000u);  // WM_CTLCOLORLISTBOX's
  DestroyWindow(dlg);
  DeleteObject(blue);
  DeleteObject(g_editBrush);
}

TEST(Bitmaps, SystemIconsAndTheDpiATestSets) {
  for (LPCWSTR id : {IDI_APPLICATION, IDI_ERROR, IDI_QUESTION, IDI_WARNING, IDI_INFORMATION, IDI_SHIELD}) {
    HICON icon = LoadIconW(nullptr, id);
    SIZE size{};
    ASSERT_TRUE(winlayer::ui::ImageSize(icon, size));
    EXPECT_EQ(size.cx, GetSystemMetrics(SM_CXICON));
  }
  HWND hwnd = CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  unsetenv(winlayer::kDpiVariable);
  EXPECT_EQ(GetDpiForWindow(hwnd), 96u);
  struct {
    const char* value;
    UINT dpi;
  } const table[] = {{"120", 120}, {"144", 144}, {"480", 480}, {"481", 96}, {"72", 96}, {"12x", 96}, {"", 96}};
  for (const auto& row : table) {
    setenv(winlayer::kDpiVariable, row.value, 1);
    EXPECT_EQ(GetDpiForWindow(hwnd), row.dpi) << row.value;
    EXPECT_EQ(GetDpiForSystem(), row.dpi) << row.value;
  }
  // Fetched by name from User32, as code that runs on old systems does.
  setenv(winlayer::kDpiVariable, "120", 1);
  using GetDpi = UINT(WINAPI*)(HWND);
  HMODULE user32 = LoadLibraryW(u"User32.dll");
  ASSERT_NE(user32, nullptr);
  auto fetched = reinterpret_cast<GetDpi>(reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForWindow")));
  ASSERT_NE(fetched, nullptr);
  EXPECT_EQ(fetched(hwnd), 120u);
  SetLastError(kSentinel);
  EXPECT_EQ(GetDpiForWindow(reinterpret_cast<HWND>(0x4321)), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  FreeLibrary(user32);
  unsetenv(winlayer::kDpiVariable);
  DestroyWindow(hwnd);
}

}  // namespace
