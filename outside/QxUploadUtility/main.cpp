// QxUploadUtility "<registry name>"
// Started by the property sheet to set up an upload. What it does is chosen by its environment:
//   QV_UTILITY_LOG         appends "cmdline=", "arg=" lines, then "activated" each time its window
//                          becomes the active one, then "end"
//   QV_UTILITY_SECTION     the sub key of the printer key that holds "TempDevmode"
//   QV_UTILITY_TEMPDEVMODE "copies=<n>" rewrites the handed record with that many copies,
//                          "delete" removes the value, "short" writes 100 bytes in its place
//   QV_UTILITY_WINDOW      "0": no window at all
//   QV_UTILITY_READY       an event set once the window stands (or the record was handled)
//   QV_UTILITY_QUIT        an event to wait for before ending (without it, it ends at once)
// Exit codes: 0 done, 1 usage, 2 the handed record was not there or not whole.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <win/layer.h>
#include <win/windows.h>

namespace {

constexpr DWORD kRecordBytes = 6879;
constexpr DWORD kShortBytes = 100;
constexpr DWORD kQuitPatienceMs = 60000;
constexpr const char16_t* kMakerKey = u"SOFTWARE\\Quorvane Software LLC\\";

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

void Log(const std::string& line) {
  const std::string file = Env("QV_UTILITY_LOG");
  if (file.empty()) return;
  if (FILE* f = std::fopen(file.c_str(), "a")) {
    std::fputs((line + "\n").c_str(), f);
    std::fclose(f);
  }
}

// Handles the record the sheet handed over; false when it was asked to change one that is not
// there whole.
bool HandleRecord(const std::u16string& registryName) {
  const std::string action = Env("QV_UTILITY_TEMPDEVMODE");
  const std::string section = Env("QV_UTILITY_SECTION");
  if (action.empty() || section.empty()) return true;
  const std::u16string keyPath = kMakerKey + registryName + u"\\" + winlayer::FromUtf8(section);
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, keyPath.c_str(), 0, KEY_READ | KEY_SET_VALUE, &key) != ERROR_SUCCESS) return false;
  bool done = true;
  if (action == "delete") {
    done = RegDeleteValueW(key, u"TempDevmode") == ERROR_SUCCESS;
  } else if (action == "short") {
    std::vector<BYTE> bytes(kShortBytes, 0x5A);
    done = RegSetValueExW(key, u"TempDevmode", 0, REG_BINARY, bytes.data(), kShortBytes) == ERROR_SUCCESS;
  } else if (action.rfind("copies=", 0) == 0) {
    std::vector<BYTE> record(kRecordBytes, 0);
    DWORD type = 0, size = kRecordBytes;
    done = RegQueryValueExW(key, u"TempDevmode", nullptr, &type, record.data(), &size) == ERROR_SUCCESS &&
           type == REG_BINARY && size == kRecordBytes;
    if (done) {
      auto* copies = reinterpret_cast<DEVMODEW*>(record.data());
      copies->dmCopies = static_cast<SHORT>(std::strtol(action.c_str() + 7, nullptr, 10));
      done = RegSetValueExW(key, u"TempDevmode", 0, REG_BINARY, record.data(), kRecordBytes) == ERROR_SUCCESS;
    }
  }
  RegCloseKey(key);
  return done;
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_ACTIVATE && LOWORD(wParam) != WA_INACTIVE) Log("activated");
  return DefWindowProcW(window, message, wParam, lParam);
}

void Signal(const std::string& name) {
  if (name.empty()) return;
  if (HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, winlayer::FromUtf8(name).c_str())) {
    SetEvent(event);
    CloseHandle(event);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Log("cmdline=" + winlayer::ToUtf8(GetCommandLineW()));
  for (int i = 1; i < argc; ++i) Log("arg=" + std::string(argv[i]));
  if (argc != 2) {
    Log("end");
    return 1;
  }
  const bool handled = HandleRecord(winlayer::FromUtf8(argv[1]));
  HWND window = nullptr;
  if (Env("QV_UTILITY_WINDOW") != "0") {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.lpszClassName = u"QxUploadUtility";
    RegisterClassW(&windowClass);
    window = CreateWindowExW(0, u"QxUploadUtility", u"Upload settings", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr,
                             nullptr, nullptr, nullptr);
    if (window) ShowWindow(window, SW_SHOWNORMAL);
  }
  Signal(Env("QV_UTILITY_READY"));
  const std::string quitName = Env("QV_UTILITY_QUIT");
  if (!quitName.empty()) {
    HANDLE quit = OpenEventW(SYNCHRONIZE, FALSE, winlayer::FromUtf8(quitName).c_str());
    const ULONGLONG start = GetTickCount64();
    // Its window answers what other processes ask of it while it waits.
    while (quit && GetTickCount64() - start < kQuitPatienceMs) {
      const DWORD woke = MsgWaitForMultipleObjects(1, &quit, FALSE, kQuitPatienceMs, QS_ALLINPUT);
      if (woke != WAIT_OBJECT_0 + 1) break;
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    }
    if (quit) CloseHandle(quit);
  }
  if (window) DestroyWindow(window);
  Log("end");
  return handled ? 0 : 2;
}
