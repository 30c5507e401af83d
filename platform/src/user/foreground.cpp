// Foreground rights across processes. The layer has one desktop without a foreground lock, so
// granting the right only checks that the process is there, as Windows does first.
#include <signal.h>

#include <cerrno>

#include <win/user.h>

extern "C" BOOL WINAPI AllowSetForegroundWindow(DWORD dwProcessId) {
  if (dwProcessId == ASFW_ANY) return TRUE;
  const pid_t pid = static_cast<pid_t>(dwProcessId);
  if (dwProcessId == 0 || pid <= 0 || (kill(pid, 0) != 0 && errno != EPERM)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}
