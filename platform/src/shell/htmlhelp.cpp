// Help requests are recorded rather than shown; a request that would open the viewer gets a
// hidden window of the calling thread as the viewer's handle, so callers that check it go on.
#include <string>

#include <win/htmlhelp.h>
#include <win/layer.h>

#include "user/driver.h"

namespace {

constexpr size_t kMaxText = 32767;

std::string Quoted(LPCWSTR text) {
  std::u16string s;
  for (size_t i = 0; text && i < kMaxText && text[i]; ++i) s.push_back(text[i]);
  return "\"" + winlayer::ToUtf8(s) + "\"";
}

thread_local HWND t_viewer = nullptr;

HWND Viewer() {
  if (t_viewer && IsWindow(t_viewer)) return t_viewer;
  t_viewer = CreateWindowExW(0, u"Static", u"Help", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  return t_viewer;
}

}  // namespace

extern "C" HWND WINAPI HtmlHelpW(HWND, LPCWSTR pszFile, UINT uCommand, DWORD_PTR dwData) {
  try {
    std::string line;
    switch (uCommand) {
      case HH_DISPLAY_TOPIC:
        line = "help HH_DISPLAY_TOPIC " + Quoted(pszFile) +
               (dwData ? " " + Quoted(reinterpret_cast<LPCWSTR>(dwData)) : std::string());
        break;
      case HH_DISPLAY_TOC:
        line = "help HH_DISPLAY_TOC " + Quoted(pszFile);
        break;
      case HH_HELP_CONTEXT:
        line = "help HH_HELP_CONTEXT " + Quoted(pszFile) + " " + std::to_string(static_cast<DWORD>(dwData));
        break;
      case HH_CLOSE_ALL:
        winlayer::ui::detail::Remark("help HH_CLOSE_ALL");
        if (t_viewer && IsWindow(t_viewer)) DestroyWindow(t_viewer);
        t_viewer = nullptr;
        return nullptr;
      default:
        line = "help " + std::to_string(uCommand) + " " + Quoted(pszFile);
        break;
    }
    if (!pszFile) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    winlayer::ui::detail::Remark(line);
    return Viewer();
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}
