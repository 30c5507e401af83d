// The DPI windows report. The layer paints at 96 dots per inch; a test sets another DPI in
// $WINLAYER_DPI to see how code lays itself out for it.
#include <cerrno>
#include <cstdlib>

#include <win/layer.h>
#include <win/user.h>

namespace {

constexpr UINT kDefaultDpi = 96;
constexpr long kLargestDpi = 480;  // 500 percent, the largest scale Windows offers

UINT CurrentDpi() {
  const char* text = std::getenv(winlayer::kDpiVariable);
  if (!text || !*text) return kDefaultDpi;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || value < static_cast<long>(kDefaultDpi) || value > kLargestDpi) return kDefaultDpi;
  return static_cast<UINT>(value);
}

}  // namespace

extern "C" {

UINT WINAPI GetDpiForWindow(HWND hwnd) {
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return CurrentDpi();
}

UINT WINAPI GetDpiForSystem() { return CurrentDpi(); }

}  // extern "C"
