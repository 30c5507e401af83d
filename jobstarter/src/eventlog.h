// Entries of the Windows event log for jobs whose post-print programs could not be started.
#pragma once

#include <cstdarg>

#include <win/windows.h>

namespace jobstarter {

// Event ids of the message table the printer's event source names (the printer's Drvui).
inline constexpr DWORD kEventText = 1;
inline constexpr DWORD kEventJobFinished = 100;
inline constexpr DWORD kEventJobAborted = 101;
inline constexpr DWORD kEventJobError = 102;
inline constexpr DWORD kFormattedTextChars = 2048;

// One writer per report: RegisterSource, the reports, DeregisterSource.
class qxEventLogger {
 public:
  qxEventLogger() = default;
  // Does not deregister: DeregisterSource comes first.
  virtual ~qxEventLogger() = default;
  qxEventLogger(const qxEventLogger&) = delete;
  qxEventLogger& operator=(const qxEventLogger&) = delete;

  virtual BOOL Report(WORD type, LPCWSTR text);
  // Printer, document, user, date and time submitted, date and time printed (or aborted),
  // computer, IP address, host name; the error reports add the error text.
  virtual BOOL ReportJobFinished(LPCWSTR printer, LPCWSTR document, LPCWSTR user, LPCWSTR submittedDate,
                                 LPCWSTR submittedTime, LPCWSTR date, LPCWSTR time, LPCWSTR computer,
                                 LPCWSTR address, LPCWSTR host);
  virtual BOOL ReportJobAborted(LPCWSTR printer, LPCWSTR document, LPCWSTR user, LPCWSTR submittedDate,
                                LPCWSTR submittedTime, LPCWSTR date, LPCWSTR time, LPCWSTR computer,
                                LPCWSTR address, LPCWSTR host);
  virtual BOOL ReportJobError(LPCWSTR printer, LPCWSTR document, LPCWSTR user, LPCWSTR submittedDate,
                              LPCWSTR submittedTime, LPCWSTR date, LPCWSTR time, LPCWSTR computer, LPCWSTR address,
                              LPCWSTR host, LPCWSTR error);
  virtual BOOL ReportJobWarning(LPCWSTR printer, LPCWSTR document, LPCWSTR user, LPCWSTR submittedDate,
                                LPCWSTR submittedTime, LPCWSTR date, LPCWSTR time, LPCWSTR computer,
                                LPCWSTR address, LPCWSTR host, LPCWSTR error);
  virtual BOOL ReportFormatted(WORD type, LPCWSTR format, ...);
  virtual BOOL RegisterSource(LPCWSTR source);
  virtual BOOL DeregisterSource();

 private:
  BOOL ReportStrings(WORD type, DWORD id, LPCWSTR const* strings, WORD count);
  HANDLE log_ = nullptr;
};

// Reports a failed start of the job's programs as an error event of the printer's source, with
// the job's identity from the job context; nothing when the data file's "Event Logging Level" is
// 0. Always 1.
int ReportErrorEvent(LPCWSTR printer, DWORD jobId, LPCWSTR text);

}  // namespace jobstarter
