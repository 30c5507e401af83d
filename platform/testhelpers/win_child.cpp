// Child process for the window tests: shows top-level windows that another process reads.
//   win_child PREFIX
// makes a visible window of class "WinChildMain" titled "Child main", a visible window it owns
// ("Child tool") and a hidden one ("Child hidden"), then sets the event PREFIX-ready. When
// PREFIX-retitle is set it renames the main window "Child main 2", hides the tool window and
// sets PREFIX-ready again; PREFIX-quit ends it. Messages are handled all the while.
// Exit code 10 and above: a call failed.
#include <string>

#include <win/layer.h>
#include <win/windows.h>

namespace {

LRESULT CALLBACK MainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 20;
  const std::u16string prefix = winlayer::FromUtf8(argv[1]);
  HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, (prefix + u"-ready").c_str());
  HANDLE retitle = OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, (prefix + u"-retitle").c_str());
  HANDLE quit = OpenEventW(SYNCHRONIZE, FALSE, (prefix + u"-quit").c_str());
  if (!ready || !retitle || !quit) return 10;
  WNDCLASSW wc{};
  wc.lpfnWndProc = MainProc;
  wc.lpszClassName = u"WinChildMain";
  if (!RegisterClassW(&wc)) return 11;
  HWND main = CreateWindowExW(0, u"WinChildMain", u"Child main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200,
                              100, nullptr, nullptr, nullptr, nullptr);
  HWND tool = CreateWindowExW(0, u"WinChildMain", u"Child tool", WS_POPUP | WS_VISIBLE, 20, 20, 50, 50, main,
                              nullptr, nullptr, nullptr);
  HWND hidden = CreateWindowExW(0, u"Static", u"Child hidden", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                nullptr);
  if (!main || !tool || !hidden) return 12;
  SetEvent(ready);
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    if (WaitForSingleObject(quit, 0) == WAIT_OBJECT_0) break;
    if (WaitForSingleObject(retitle, 20) == WAIT_OBJECT_0) {
      ResetEvent(retitle);
      SetWindowTextW(main, u"Child main 2");
      ShowWindow(tool, SW_HIDE);
      SetEvent(ready);
    }
  }
  DestroyWindow(main);
  DestroyWindow(hidden);
  return 0;
}
