// Child process for the kernel object tests: acts on named objects as its arguments say.
//   kn_child set-event NAME              set the event
//   kn_child wait-event NAME MS          wait for the event; exit 0 signaled, 1 timed out
//   kn_child hold-mutex MUTEX READY      own the mutex, set the event READY, wait to be killed
//   kn_child own-mutex-and-exit MUTEX    own the mutex and end without releasing it
//   kn_child open-event-and-exit NAME    open the event and end without closing it
//   kn_child check-map NAME TEXT         exit 0 when the mapping starts with TEXT, then write
//                                        "child:" + TEXT at offset 4096
//   kn_child echo PING PONG COUNT        COUNT times: wait for PING, set PONG
//   kn_child exit-code CODE              end through ExitProcess with the 32-bit CODE
//   kn_child try-open PATH ACCESS SHARE  open the file for ACCESS sharing SHARE (numbers);
//                                        exit 0 opened, 1 refused with ERROR_SHARING_VIOLATION
//   kn_child hold-file PATH ACCESS SHARE READY
//                                        open the file so, set the event READY, wait to be killed
// Exit code 10 and above: the call named by the mode failed.
#include <cstdlib>
#include <cstring>
#include <string>

#include <win/layer.h>
#include <win/windows.h>

namespace {

std::u16string Wide(const char* text) { return winlayer::FromUtf8(text); }

int Run(int argc, char** argv) {
  if (argc < 3) return 20;
  const std::string mode = argv[1];
  const std::u16string name = Wide(argv[2]);
  if (mode == "exit-code") ExitProcess(static_cast<UINT>(std::strtoul(argv[2], nullptr, 0)));
  if (mode == "set-event") {
    HANDLE e = OpenEventW(EVENT_MODIFY_STATE, FALSE, name.c_str());
    if (!e) return 10;
    return SetEvent(e) ? 0 : 11;
  }
  if (mode == "wait-event" && argc >= 4) {
    HANDLE e = OpenEventW(SYNCHRONIZE, FALSE, name.c_str());
    if (!e) return 10;
    DWORD r = WaitForSingleObject(e, static_cast<DWORD>(std::strtoul(argv[3], nullptr, 10)));
    return r == WAIT_OBJECT_0 ? 0 : r == WAIT_TIMEOUT ? 1 : 11;
  }
  if (mode == "hold-mutex" && argc >= 4) {
    HANDLE m = CreateMutexW(nullptr, FALSE, name.c_str());
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, Wide(argv[3]).c_str());
    if (!m || !ready) return 10;
    if (WaitForSingleObject(m, INFINITE) != WAIT_OBJECT_0) return 11;
    SetEvent(ready);
    Sleep(INFINITE);
  }
  if (mode == "own-mutex-and-exit") {
    HANDLE m = OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
    if (!m) return 10;
    return WaitForSingleObject(m, INFINITE) == WAIT_OBJECT_0 ? 0 : 11;
  }
  if (mode == "open-event-and-exit") {
    return OpenEventW(SYNCHRONIZE, FALSE, name.c_str()) ? 0 : 10;
  }
  if (mode == "check-map" && argc >= 4) {
    HANDLE map = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, name.c_str());
    if (!map) return 10;
    auto* view = static_cast<char*>(MapViewOfFile(map, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (!view) return 11;
    const bool same = std::strncmp(view, argv[3], std::strlen(argv[3])) == 0;
    std::string reply = std::string("child:") + argv[3];
    std::memcpy(view + 4096, reply.c_str(), reply.size() + 1);
    UnmapViewOfFile(view);
    CloseHandle(map);
    return same ? 0 : 1;
  }
  if ((mode == "try-open" && argc >= 5) || (mode == "hold-file" && argc >= 6)) {
    const DWORD access = static_cast<DWORD>(std::strtoul(argv[3], nullptr, 0));
    const DWORD share = static_cast<DWORD>(std::strtoul(argv[4], nullptr, 0));
    SetLastError(0);
    HANDLE file = CreateFileW(name.c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION ? 1 : 11;
    if (mode == "try-open") return CloseHandle(file) ? 0 : 12;
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, Wide(argv[5]).c_str());
    if (!ready) return 10;
    SetEvent(ready);
    Sleep(INFINITE);
  }
  if (mode == "echo" && argc >= 5) {
    HANDLE ping = OpenEventW(SYNCHRONIZE, FALSE, name.c_str());
    HANDLE pong = OpenEventW(EVENT_MODIFY_STATE, FALSE, Wide(argv[3]).c_str());
    if (!ping || !pong) return 10;
    for (long n = std::strtol(argv[4], nullptr, 10); n > 0; --n) {
      if (WaitForSingleObject(ping, INFINITE) != WAIT_OBJECT_0) return 11;
      SetEvent(pong);
    }
    return 0;
  }
  return 20;
}

}  // namespace

int main(int argc, char** argv) { return Run(argc, argv); }
