// Printer change notifications: a waiter's handle is a manual-reset named event, registered as a
// file in the spooler's change folder. Whoever changes a job (any process) appends the kind of
// change to every registration file and sets its event; FindNextPrinterChangeNotification
// resets the event first and then reads what was appended since its last call, so a change that
// lands in between is never lost: its event is set again after the reset.
//
// The folder sits beside the spool folder, not in it: the spool folder holds jobs only.
#include "spooler/spooler_internal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

namespace winlayer::spooler {
namespace {

constexpr const WCHAR* kChangeDirectory = u"C:\\Windows\\system32\\spool\\CHANGES";

std::string ChangeFolder() { return HostPath(kChangeDirectory); }

std::u16string ChangeEventName(const std::string& registration) {
  return u"Global\\WinlayerSpoolChange" + FromUtf8(registration);
}

struct Registration {
  std::string name;  // "<pid>_<sequence>": the file's name and the event's
  DWORD filter = 0;
  off_t read = 0;  // how much of the file FindNext has taken in
};

std::mutex& RegistrationsLock() {
  static std::mutex m;
  return m;
}
std::map<HANDLE, Registration>& Registrations() {
  static std::map<HANDLE, Registration> r;
  return r;
}

bool ProcessGone(const std::string& registration) {
  const std::size_t cut = registration.find('_');
  if (cut == 0 || cut == std::string::npos) return true;
  pid_t pid = 0;
  for (std::size_t i = 0; i < cut; ++i) {
    if (registration[i] < '0' || registration[i] > '9' || pid > 0x7FFFFFF) return true;
    pid = pid * 10 + (registration[i] - '0');
  }
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

}  // namespace

void NotifyJobChange(DWORD change) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(ChangeFolder(), ec)) {
    const std::string name = entry.path().filename().string();
    const std::string path = entry.path().string();
    if (ProcessGone(name)) {
      ::unlink(path.c_str());  // its waiter died without closing it
      continue;
    }
    HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, ChangeEventName(name).c_str());
    if (!event) continue;  // being closed
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd >= 0) {
      (void)!::write(fd, &change, sizeof(change));
      ::close(fd);
    }
    SetEvent(event);
    CloseHandle(event);
  }
}

}  // namespace winlayer::spooler

using namespace winlayer::spooler;

extern "C" HANDLE WINAPI FindFirstPrinterChangeNotification(HANDLE hPrinter, DWORD fdwFilter, DWORD fdwOptions,
                                                             LPVOID pPrinterNotifyOptions) {
  return Guarded(INVALID_HANDLE_VALUE, [&]() -> HANDLE {
    if (!LookupPrinterHandle(hPrinter)) return INVALID_HANDLE_VALUE;
    // Only job changes are reported here, and no notification fields.
    if ((fdwFilter & PRINTER_CHANGE_JOB) == 0 || (fdwFilter & ~PRINTER_CHANGE_JOB) != 0 || fdwOptions != 0 ||
        pPrinterNotifyOptions) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_HANDLE_VALUE;
    }
    static std::atomic<unsigned> sequence{0};
    Registration r;
    r.name = std::to_string(getpid()) + "_" + std::to_string(++sequence);
    r.filter = fdwFilter;
    std::error_code ec;
    std::filesystem::create_directories(ChangeFolder(), ec);
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, ChangeEventName(r.name).c_str());
    if (!event) return INVALID_HANDLE_VALUE;
    const int fd = ::open((ChangeFolder() + "/" + r.name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
      const DWORD error = errno == ENOSPC ? ERROR_DISK_FULL : ERROR_ACCESS_DENIED;
      CloseHandle(event);
      SetLastError(error);
      return INVALID_HANDLE_VALUE;
    }
    ::close(fd);
    std::lock_guard lock(RegistrationsLock());
    Registrations()[event] = r;
    return event;
  });
}

extern "C" BOOL WINAPI FindNextPrinterChangeNotification(HANDLE hChange, PDWORD pdwChange, LPVOID pvReserved,
                                                         LPVOID* ppPrinterNotifyInfo) {
  return Guarded(FALSE, [&]() -> BOOL {
    if (ppPrinterNotifyInfo) *ppPrinterNotifyInfo = nullptr;
    std::lock_guard lock(RegistrationsLock());
    auto it = Registrations().find(hChange);
    if (it == Registrations().end()) return SetLastError(ERROR_INVALID_HANDLE), FALSE;
    // Reset before reading: a change appended after the read sets the event again.
    ResetEvent(hChange);
    DWORD changes = 0;
    const int fd = ::open((ChangeFolder() + "/" + it->second.name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      DWORD kinds[256];
      for (;;) {
        const ssize_t n = ::pread(fd, kinds, sizeof(kinds), it->second.read);
        if (n <= 0) break;
        const std::size_t whole = static_cast<std::size_t>(n) / sizeof(DWORD);
        for (std::size_t i = 0; i < whole; ++i) changes |= kinds[i];
        it->second.read += static_cast<off_t>(whole * sizeof(DWORD));
        if (whole == 0) break;
      }
      ::close(fd);
    }
    // The change word is optional: a caller that only wants to re-arm the wait passes none.
    if (pdwChange) *pdwChange = changes & it->second.filter;
    return TRUE;
  });
}

extern "C" BOOL WINAPI FindClosePrinterChangeNotification(HANDLE hChange) {
  return Guarded(FALSE, [&]() -> BOOL {
    std::lock_guard lock(RegistrationsLock());
    auto it = Registrations().find(hChange);
    if (it == Registrations().end()) return SetLastError(ERROR_INVALID_HANDLE), FALSE;
    ::unlink((ChangeFolder() + "/" + it->second.name).c_str());
    Registrations().erase(it);
    CloseHandle(hChange);
    return TRUE;
  });
}
