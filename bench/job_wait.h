// Waiting for a job to leave the spooler's queue as the print command waits: woken by the
// spooler at each change of a job, never by polling, so that the waiter takes no processor time
// from the port monitor it waits for.
#pragma once

#include <win/windows.h>

namespace qvbench {

inline bool JobQueued(HANDLE printer, DWORD job) {
  DWORD needed = 0;
  return GetJobW(printer, job, 1, nullptr, 0, &needed) || GetLastError() == ERROR_INSUFFICIENT_BUFFER;
}

// Registered before the first look, so that no change between a look and the wait is missed.
inline void WaitUntilJobLeaves(HANDLE printer, DWORD job) {
  constexpr DWORD kLookAgainMs = 100;  // only without notifications, or if one were lost
  HANDLE change = FindFirstPrinterChangeNotification(printer, PRINTER_CHANGE_JOB, 0, nullptr);
  while (JobQueued(printer, job)) {
    if (change == INVALID_HANDLE_VALUE) {
      Sleep(1);
      continue;
    }
    WaitForSingleObject(change, kLookAgainMs);
    DWORD what = 0;
    FindNextPrinterChangeNotification(change, &what, nullptr, nullptr);
  }
  if (change != INVALID_HANDLE_VALUE) FindClosePrinterChangeNotification(change);
}

}  // namespace qvbench
