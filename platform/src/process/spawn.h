// The one way the process area starts a program, shared by CreateProcessW, the start for a
// token's user and the management service's start.
#pragma once

#include <optional>
#include <string>

#include <win/windows.h>

namespace winlayer::process {

struct SpawnRequest {
  const WCHAR* applicationName = nullptr;
  const WCHAR* commandLine = nullptr;
  DWORD flags = 0;
  const void* environment = nullptr;
  const WCHAR* currentDirectory = nullptr;
  int showWindow = -1;                   // STARTF_USESHOWWINDOW's mode, or -1
  std::optional<std::u16string> desktop;  // STARTUPINFOW's lpDesktop
  std::optional<std::u16string> user;    // runs as this user rather than as the caller's
  std::optional<DWORD> session;
  bool outsideJob = false;   // joins none of the caller's jobs
  bool detached = false;     // not the caller's child: nobody here reaps it
  bool searchCallerFolder = true;  // a bare program name is looked for beside the caller too
};

// Starts the program; on failure sets the last error and returns FALSE.
BOOL Spawn(const SpawnRequest& request, LPPROCESS_INFORMATION info);

// Appends a line to the start log under the state root: how a program was started for
// another user or by the management service.
void LogStart(std::string_view kind, DWORD processId, std::u16string_view user, std::u16string_view commandLine);

// The job the calling process belongs to ("" for none), and membership as machine state.
std::string CurrentJob();
std::string JobOfProcess(std::int32_t pid, std::uint64_t start);
void RecordJobMember(std::int32_t pid, std::uint64_t start, const std::string& job);
inline constexpr const char* kJobVariable = "WINLAYER_JOB";

}  // namespace winlayer::process
