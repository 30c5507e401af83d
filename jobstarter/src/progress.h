// The progress window: which page of how many the spooler is printing, or that the job waits
// for another; shown after 3 s while the job is still in the spooler.
#pragma once

#include <string>

#include <win/windows.h>

namespace jobstarter {

inline constexpr DWORD kProgressDelayMs = 3000;
inline constexpr UINT kProgressTimer = 1;
inline constexpr UINT kProgressTickMs = 100;
inline constexpr int kProgressIcon = 102;
inline constexpr int kProgressStatusControl = 1002;
inline constexpr int kProgressBarControl = 1000;
inline constexpr int kProgressIconControl = 1003;

// What one tick learns from the spooler and the preview event.
struct ProgressSnapshot {
  bool jobPresent = false;
  DWORD pagesPrinted = 0;
  DWORD totalPages = 0;
  std::u16string statusText;
  DWORD statusCode = 0;
  DWORD jobsQueued = 0;
  bool previewRunning = false;
};

// What the window shows after the tick.
struct ProgressView {
  bool close = false;
  DWORD page = 0;
  DWORD storedTotal = 0;
  std::u16string statusLine;
  std::u16string caption;
};

// One timer tick, from the snapshot and the total stored by the ticks before.
ProgressView ProgressTick(const ProgressSnapshot& snapshot, DWORD storedTotal, std::u16string_view printer,
                          std::u16string_view title);

// TRUE when the preview event of the job exists.
BOOL IsPreviewRunning(LPCWSTR printer, DWORD jobId);
// The preview event's name: "Global\QX_PREVIEW_%d_" and the printer name with "\" made "_".
std::u16string PreviewEventName(LPCWSTR printer, DWORD jobId);

// Starts the progress thread and returns at once.
void StartProgressWindow(LPCWSTR printer, DWORD jobId);

}  // namespace jobstarter
