// Passing the right to set the foreground window to another process. Windows of this layer are
// per process and headless, so there is no foreground to take from another process: the call
// checks what Windows checks and grants nothing further.
#include <errno.h>
#include <signal.h>

#include <win/windows.h>

#include "security/security_internal.h"

extern "C" BOOL WINAPI AllowSetForegroundWindow(DWORD dwProcessId) {
  // Processes of the services' session have no desktop to bring a window to the front on.
  if (winlayer::security::ProcessSession() == 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (dwProcessId == ASFW_ANY) return TRUE;
  const auto pid = static_cast<pid_t>(dwProcessId);
  if (pid <= 0 || static_cast<DWORD>(pid) != dwProcessId || (kill(pid, 0) != 0 && errno == ESRCH)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}
