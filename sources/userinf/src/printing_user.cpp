// Starting the post-print program as the user who prints: the calling thread carries that user's
// token while the application prints, and the program gets the user's own environment and
// desktop rather than those of the printing process.
#include <drvui/print_time.h>

#include "document_event_internal.h"

namespace drvui_internal {

namespace {

// GENERIC_ALL with the rights to set the session id and the default, and to query, duplicate
// and assign the token as a primary one.
constexpr DWORD kPrimaryTokenAccess = 0x1000018B;

}  // namespace

BOOL StartAsPrintingUser(LPWSTR commandLine, LPCWSTR folder, LPSTARTUPINFOW startup,
                         LPPROCESS_INFORMATION process) {
  HANDLE thread = nullptr;
  if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY | TOKEN_IMPERSONATE | TOKEN_DUPLICATE, TRUE,
                       &thread))
    return FALSE;
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof attributes;
  attributes.bInheritHandle = FALSE;
  HANDLE primary = nullptr;
  if (!DuplicateTokenEx(thread, kPrimaryTokenAccess, &attributes, SecurityImpersonation, TokenPrimary,
                        &primary)) {
    CloseHandle(thread);
    return FALSE;
  }
  LPVOID environment = nullptr;
  if (!CreateEnvironmentBlock(&environment, primary, FALSE)) environment = nullptr;
  STARTUPINFOW info = *startup;
  WCHAR desktop[] = u"winsta0\\default";
  info.lpDesktop = desktop;
  DWORD error = 0;
  const BOOL started =
      StartProcessWithTokenOutsideJob(primary, LOGON_WITH_PROFILE, nullptr, commandLine, CREATE_UNICODE_ENVIRONMENT,
                                      environment, folder, &info, process, &error);
  if (environment) DestroyEnvironmentBlock(environment);
  CloseHandle(primary);
  CloseHandle(thread);
  if (!started) SetLastError(error);
  return started;
}

}  // namespace drvui_internal
