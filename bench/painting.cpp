// Painting through the engine: a dialog with a control of each kind painted and saved as a
// picture, the loop's WM_PAINT for a whole dialog, and alpha blending a picture over a window.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include <win/commctrl.h>
#include <win/layer.h>
#include <win/uidriver.h>
#include <win/windows.h>

#include "user/builder.h"

namespace {

using winlayer::user::Kind;

// Builds an in-memory dialog template with one control of each kind, with sizes in dialog units.
// The numeric ids 1 to 10 are the handles MakeDialog uses later: 6 is the list box, 7 the combo
// box, 4 the radio button and 9 the progress bar.
std::vector<BYTE> ControlsTemplate() {
  winlayer::user::TemplateWriter t(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0, 0, 0, 260, 150,
                                   u"Painting");
  t.Add(Kind::Static, 1, u"Name:", SS_LEFT | WS_VISIBLE, 8, 10, 40, 8);
  t.Add(Kind::Edit, 2, u"Ann Smith", WS_BORDER | WS_VISIBLE, 50, 8, 100, 12);
  t.Add(Kind::Button, 3, u"Check", BS_AUTOCHECKBOX | WS_VISIBLE, 8, 26, 80, 10);
  t.Add(Kind::Button, 4, u"Radio", BS_AUTORADIOBUTTON | WS_VISIBLE, 90, 26, 60, 10);
  t.Add(Kind::Button, 5, u"Group", BS_GROUPBOX | WS_VISIBLE, 160, 4, 90, 60);
  t.Add(Kind::ListBox, 6, u"", WS_BORDER | WS_VSCROLL | WS_VISIBLE, 8, 42, 80, 40);
  t.Add(Kind::ComboBox, 7, u"", CBS_DROPDOWNLIST | WS_VISIBLE, 96, 42, 60, 60);
  t.Add(Kind::ScrollBar, 8, u"", SBS_HORZ | WS_VISIBLE, 8, 90, 120, 10);
  // The common controls are named by their window class string, not by a Kind.
  t.Add(PROGRESS_CLASSW, 9, u"", WS_BORDER | WS_VISIBLE, 8, 104, 120, 10);
  t.Add(WC_LISTVIEWW, 10, u"", LVS_REPORT | WS_BORDER | WS_VISIBLE, 140, 70, 110, 40);
  t.Add(Kind::Button, IDOK, u"OK", BS_DEFPUSHBUTTON | WS_VISIBLE, 150, 128, 50, 14);
  t.Add(Kind::Button, IDCANCEL, u"Cancel", BS_PUSHBUTTON | WS_VISIBLE, 204, 128, 50, 14);
  return t.Bytes();
}

HWND MakeDialog() {
  // Static, so the template is built once and shared by every benchmark and iteration that makes a
  // dialog.
  static const std::vector<BYTE> bytes = ControlsTemplate();
  // A modeless dialog with no owner and no dialog procedure, so only the default dialog handling
  // paints it.
  HWND dlg = CreateDialogIndirectParamW(nullptr, reinterpret_cast<const DLGTEMPLATE*>(bytes.data()), nullptr,
                                        nullptr, 0);
  // The list box and the combo box get the same three strings so that they have rows to paint.
  for (const char16_t* s : {u"pear", u"apple", u"fig"}) {
    SendDlgItemMessageW(dlg, 6, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    SendDlgItemMessageW(dlg, 7, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  }
  // Index 1 is zero-based, so "apple" is the selected item. Neither box has a sort style, so the
  // items keep their insertion order.
  SendDlgItemMessageW(dlg, 7, CB_SETCURSEL, 1, 0);
  CheckDlgButton(dlg, 4, BST_CHECKED);
  // In the progress bar's default range of 0 to 100, a position of 40 fills it to 40 percent.
  SendDlgItemMessageW(dlg, 9, PBM_SETPOS, 40, 0);
  return dlg;
}

// Per call: every window of the dialog painted (frame, caption, controls) and the picture saved.
void BM_PaintAndSaveDialog(benchmark::State& state) {
  HWND dlg = MakeDialog();
  const std::u16string path =
      winlayer::FromUtf8((std::filesystem::temp_directory_path() / "bench_painting.png").string());
  for (auto _ : state) {
    if (!winlayer::ui::SaveWindowAsPng(dlg, path)) state.SkipWithError("the picture was not saved");
  }
  DestroyWindow(dlg);
}
BENCHMARK(BM_PaintAndSaveDialog)->Unit(benchmark::kMillisecond);

// Per call: the dialog shown, and painted by its message loop (WM_PAINT per window).
void BM_PaintThroughTheLoop(benchmark::State& state) {
  HWND dlg = MakeDialog();
  for (auto _ : state) {
    // SW_SHOWNA shows the dialog without activating it. Showing it queues paint work, and the loop
    // then drains every queued message, WM_PAINT included. Hiding it again makes the next
    // iteration repaint from scratch.
    ShowWindow(dlg, SW_SHOWNA);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    ShowWindow(dlg, SW_HIDE);
  }
  DestroyWindow(dlg);
}
BENCHMARK(BM_PaintThroughTheLoop)->Unit(benchmark::kMillisecond);

// Per call: a 256 x 256 picture with premultiplied alpha blended over a window.
void BM_AlphaBlendOverWindow(benchmark::State& state) {
  HWND w = CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 0, 300, 300, nullptr, nullptr, nullptr, nullptr);
  BITMAPINFO bmi{};
  // A negative height makes the DIB top-down. With 32 bits and BI_RGB, each pixel is one DWORD
  // laid out as 0xAARRGGBB.
  bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), 256, -256, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  HDC mem = CreateCompatibleDC(nullptr);
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(mem, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
  auto* pixels = static_cast<DWORD*>(bits);
  for (int i = 0; i < 256 * 256; ++i) {
    // Because a row is 256 pixels wide, i & 0xFF is the column, so alpha rises from 0 to 255
    // across each row. Red a/2 and blue a/3 never exceed alpha, which keeps the pixel validly
    // premultiplied. For example, at x = 255 the pixel is 0xFF7F0055.
    const DWORD a = static_cast<DWORD>(i & 0xFF);
    pixels[i] = (a << 24) | ((a / 2) << 16) | (a / 3);  // premultiplied
  }
  HGDIOBJ old = SelectObject(mem, dib);
  HDC dc = GetDC(w);
  // The per-pixel alpha (AC_SRC_ALPHA) is further scaled by a constant alpha of 200 out of 255.
  const BLENDFUNCTION blend{AC_SRC_OVER, 0, 200, AC_SRC_ALPHA};
  for (auto _ : state) benchmark::DoNotOptimize(AlphaBlend(dc, 10, 10, 256, 256, mem, 0, 0, 256, 256, blend));
  // Throughput is reported in pixels blended.
  state.SetItemsProcessed(state.iterations() * 256 * 256);
  ReleaseDC(w, dc);
  // The original bitmap is selected back in before the DIB is deleted, because a bitmap must not
  // be deleted while it is still selected into a device context.
  SelectObject(mem, old);
  DeleteObject(dib);
  DeleteDC(mem);
  DestroyWindow(w);
}
BENCHMARK(BM_AlphaBlendOverWindow);

}  // namespace

BENCHMARK_MAIN();
