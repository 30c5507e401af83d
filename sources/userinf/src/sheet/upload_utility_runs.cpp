// The modal runs of the HTTP, database and M-Files utilities from the File generation page: the
// utility gets the printer's registry name; the database and M-Files utilities also see the
// working record through "TempDevmode" and may hand back a changed one.
#include <string>

#include <settings/job_handover.h>
#include <settings/lifecycle.h>
#include <settings/printer_key.h>
#include <settings/settings.h>

#include "sheet/file_generation_page.h"
#include "sheet/property_sheet.h"

namespace {

constexpr DWORD kUtilityPathBytes = 520;
constexpr DWORD kRegistryNameBytes = 520;
constexpr DWORD kCommandLineChars = 1024;
constexpr DWORD kWaitStepMs = 100;

using PathGetter = BOOL (*)(const QuorvaneDEVMODE*, LPWSTR, DWORD*);
struct Utility {
  PathGetter path;
  BOOL (*writeRecord)(const QuorvaneDEVMODE*);
  BOOL (*readRecord)(QuorvaneDEVMODE*);
  BOOL (*deleteRecord)(const QuorvaneDEVMODE*);
};
constexpr Utility kHttp{REG_GetPostPrintHttpUtility, nullptr, nullptr, nullptr};
constexpr Utility kDatabase{REG_GetPostPrintDatabaseUtility, REG_SetDatabaseTempDevmode, REG_GetDatabaseTempDevmode,
                            REG_DeleteDatabaseTempDevmode};
constexpr Utility kMFiles{REG_GetPostPrintMFilesUtility, REG_SetMFilesTempDevmode, REG_GetMFilesTempDevmode,
                          REG_DeleteMFilesTempDevmode};

// The record the utility left, taken only when it is a whole record of this printer, and
// repaired as any record from outside is before it becomes the sheet's.
void TakeBackRecord(const Utility& utility, HWND page, QuorvaneDEVMODE* devmode) {
  // The stored value is found through the printer the record names, so the read starts from
  // the working record.
  alignas(8) QuorvaneDEVMODE handed = *devmode;
  if (!utility.readRecord(&handed)) return;
  PropertySheetContext* context = GetPageContext(page);
  LPCWSTR printerName = context ? context->PrinterName : devmode->dmPublic.dmDeviceName;
  if (!IsOwnDevMode(&handed, printerName)) return;
  DoCorrectDevMode(context ? context->Printer : nullptr, &handed, FALSE);
  *devmode = handed;
}

void Run(const Utility& utility, HWND page, QuorvaneDEVMODE* devmode) {
  if (!devmode) return;
  WCHAR path[kUtilityPathBytes / sizeof(WCHAR)] = {};
  DWORD size = sizeof path - sizeof(WCHAR);
  if (!utility.path(devmode, path, &size) || !path[0]) return;
  WCHAR expanded[kSettingsPathChars] = {};
  if (!ExpandPathWithRecordedEnvVars(devmode, path, expanded)) return;
  WCHAR registryName[kRegistryNameBytes / sizeof(WCHAR)] = {};
  if (!GetRegistryNameByPrinterID(devmode, registryName, kRegistryNameBytes)) registryName[0] = 0;
  WCHAR commandLine[kCommandLineChars] = {};
  wsprintfW(commandLine, u"\"%s\" \"%s\"", expanded, registryName);

  if (utility.writeRecord) utility.writeRecord(devmode);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  const BOOL started =
      CreateProcessW(expanded, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process);
  if (!started || !process.hProcess) {
    if (process.hThread) CloseHandle(process.hThread);
    if (utility.deleteRecord) utility.deleteRecord(devmode);
    return;
  }
  AllowSetForegroundWindow(process.dwProcessId);
  HWND sheet = page ? GetParent(page) : nullptr;
  if (sheet) EnableWindow(sheet, FALSE);
  while (WaitForSingleObject(process.hProcess, kWaitStepMs) == WAIT_TIMEOUT)
    PumpMessagesAndRaiseWindow(process.dwProcessId);
  if (sheet) {
    EnableWindow(sheet, TRUE);
    SetForegroundWindow(sheet);
  }
  DWORD exitCode = 0;
  const BOOL ended = GetExitCodeProcess(process.hProcess, &exitCode);
  // The handles are the run's own whatever the utility did.
  if (process.hThread) CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (!utility.readRecord) return;
  if (ended) TakeBackRecord(utility, page, devmode);
  utility.deleteRecord(devmode);
}

BOOL CALLBACK FindMainWindow(HWND window, LPARAM lParam) {
  auto* wanted = reinterpret_cast<std::pair<DWORD, HWND>*>(lParam);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != wanted->first || GetWindow(window, GW_OWNER) || !IsWindowVisible(window)) return TRUE;
  wanted->second = window;
  return FALSE;
}

}  // namespace

void RunHttpUtility(HMODULE, HWND page, QuorvaneDEVMODE* devmode) { Run(kHttp, page, devmode); }
void RunDatabaseUtility(HMODULE, HWND page, QuorvaneDEVMODE* devmode) { Run(kDatabase, page, devmode); }
void RunMFilesUtility(HMODULE, HWND page, QuorvaneDEVMODE* devmode) { Run(kMFiles, page, devmode); }

HWND FindProcessMainWindow(DWORD processId) {
  std::pair<DWORD, HWND> wanted{processId, nullptr};
  EnumWindows(FindMainWindow, reinterpret_cast<LPARAM>(&wanted));
  return wanted.second;
}

void PumpMessagesAndRaiseWindow(DWORD processId) {
  MSG message{};
  while (PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE)) {
    if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) break;
    if (message.message == WM_QUIT) {
      // The quit belongs to the loop around the sheet: it is left for that loop.
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
    if (HWND utility = FindProcessMainWindow(processId)) {
      ShowWindow(utility, SW_SHOWNORMAL);
      SetForegroundWindow(utility);
    }
  }
}
