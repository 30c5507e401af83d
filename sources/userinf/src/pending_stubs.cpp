// TEMPORARY: stand-ins for print-time functions whose real definitions come from other
// branches (process starts, Save As, option dialogs, token start). Each one is deleted as soon
// as the real one is merged. None reports a success it did not have.
#include <drvui/print_time.h>

#include "document_event_internal.h"

BOOL StartProcessOutsideJob(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                            LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                            LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                            LPPROCESS_INFORMATION processInformation) {
  return CreateProcessW(applicationName, commandLine, processAttributes, threadAttributes, inheritHandles,
                        creationFlags, environment, currentDirectory, startupInfo, processInformation);
}

BOOL StartProcessWithTokenOutsideJob(HANDLE, DWORD, LPCWSTR, LPWSTR, DWORD, LPVOID, LPCWSTR, LPSTARTUPINFOW,
                                     LPPROCESS_INFORMATION, DWORD* lastError) {
  if (lastError) *lastError = ERROR_CALL_NOT_IMPLEMENTED;
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return FALSE;
}

DWORD GetWindowsSessionID() {
  DWORD session = 0;
  ProcessIdToSessionId(GetCurrentProcessId(), &session);
  return session;
}

BOOL IsServiceSession() { return FALSE; }

int ShowSaveAsDialog(HANDLE, QuorvaneDEVMODE*, DWORD, LPCWSTR, HMODULE) { return 0; }

BOOL CheckCoverPageForms(const QuorvaneDEVMODE*, BOOL) { return FALSE; }

BOOL ShowPdfPasswordPrompt(HMODULE, QuorvaneDEVMODE*, HWND, BOOL, DWORD, BOOL) { return FALSE; }

BOOL SelectRedirectPrinters(HMODULE, HWND, QuorvaneDEVMODE*, std::vector<std::u16string>*) { return FALSE; }

int ShowFormListDialog(HMODULE, HWND, QuorvaneDEVMODE*, BOOL, BOOL, LPWSTR) { return 0; }

namespace drvui_internal {

BOOL StartAsPrintingUser(LPWSTR, LPCWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return FALSE;
}

}  // namespace drvui_internal
