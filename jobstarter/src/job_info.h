// Jobstarter's one query of a job in the spooler, with the outputs each caller asks for.
#pragma once

#include <string>
#include <vector>

#include <win/windows.h>

namespace jobstarter {

// What QueryJobInfo fills; a null member is not asked for.
struct JobInfoOutputs {
  DWORD* pagesPrinted = nullptr;
  DWORD* totalPages = nullptr;
  std::u16string* documentName = nullptr;
  WCHAR* statusText = nullptr;  // a buffer of statusTextChars, always terminated
  DWORD statusTextChars = 0;
  DWORD* statusCode = nullptr;
  std::u16string* userName = nullptr;
  std::u16string* machineName = nullptr;
  SYSTEMTIME* submitted = nullptr;  // as the spooler keeps it (UTC)
  std::vector<BYTE>* devMode = nullptr;  // dmSize + dmDriverExtra bytes, at most 6879
  DWORD* jobsQueued = nullptr;
};

// Non-zero while the spooler still has the job.
BOOL QueryJobInfo(LPCWSTR printer, DWORD jobId, const JobInfoOutputs& outputs = {});

}  // namespace jobstarter
