// The about texts' layout, shared by the device page and the about dialogs.
#include <drvui/services.h>

#include <win/windows.h>

namespace {

constexpr int kBaseDpi = 96;
constexpr int kTextHeight = 13;
constexpr int kCancelWidth = 60, kCancelHeight = 23;

UINT WindowDpi(HWND window) {
  // Systems without per-window DPI lay the page out at the base DPI.
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  HMODULE user = GetModuleHandleW(u"User32.dll");
  auto query = user ? reinterpret_cast<GetDpiForWindowFn>(
                          reinterpret_cast<void*>(GetProcAddress(user, "GetDpiForWindow")))
                    : nullptr;
  const UINT dpi = query ? query(window) : 0;
  return dpi ? dpi : kBaseDpi;
}

void Place(HWND window, int id, int x, int y, int width, int height) {
  HWND control = GetDlgItem(window, id);
  if (!control) return;
  ShowWindow(control, SW_SHOW);
  SetWindowPos(control, HWND_TOPMOST, x, y, width, height, 0);
  // Above the page's other controls, whichever of them the template placed later.
  BringWindowToTop(control);
  MoveWindow(control, x, y, width, height, TRUE);
}

}  // namespace

int LayoutAboutControlsForDpi(HWND window, int x40001, int y40001, int x40000, int y40000, int x40003, int y40003,
                    int x40006, int y40006, int x40005, int y40005, int x40004, int y40004, int,
                    int y40002, int xCancel, int yCancel, int, int y40007) {
  const int dpi = static_cast<int>(WindowDpi(window));
  const auto scale = [dpi](int value) { return MulDiv(value, dpi, kBaseDpi); };
  RECT client{};
  GetClientRect(window, &client);
  const int left = client.left, top = client.top, clientWidth = client.right - client.left;
  const int height = scale(kTextHeight);
  const auto at = [&](int id, int x, int y, int width) {
    Place(window, id, left + scale(x), top + scale(y), scale(width), height);
  };
  const auto centred = [&](int id, int y, int width) {
    const int w = scale(width);
    Place(window, id, left + (clientWidth - w) / 2, top + scale(y), w, height);
  };
  at(40001, x40001, y40001, 197);
  at(40000, x40000, y40000, 197);
  at(40003, x40003, y40003, 240);
  at(40006, x40006, y40006, 40);
  at(40005, x40005, y40005, 55);
  at(40004, x40004, y40004, 300);
  centred(40002, y40002, 400);
  centred(40007, y40007, 270);
  if (xCancel >= 1 && yCancel >= 1)
    Place(window, IDCANCEL, left + scale(xCancel), top + scale(yCancel), scale(kCancelWidth), scale(kCancelHeight));
  return 1;
}
