// The exports of Drvui that the spooler and applications (through the spooler) call, and the
// helpers of its printer removal.
#pragma once
#include <win/windows.h>

#include <vector>

struct QuorvaneDEVMODE;

extern "C" {
BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved);
BOOL WINAPI DrvUpgradePrinter(DWORD level, LPBYTE information);
BOOL WINAPI GetVersionNumber(LPWSTR buffer, DWORD* size);
BOOL WINAPI DrvPrinterEvent(LPWSTR printerName, int event, DWORD flags, LPARAM lParam);
BOOL WINAPI DrvDriverEvent(DWORD event, DWORD level, LPBYTE driverInfo, LPARAM lParam);
DWORD WINAPI DrvDeviceCapabilities(HANDLE printer, PWSTR deviceName, WORD capability, PVOID output,
                                   PDEVMODEW devmode);
BOOL WINAPI DrvConvertDevMode(LPWSTR printerName, PDEVMODEW input, PDEVMODEW output, PLONG needed,
                              DWORD mode);
BOOL WINAPI DevQueryPrintEx(PDEVQUERYPRINT_INFO query);
// Whether the calling user is an administrator of the machine.
BOOL IsUserAdmin();
// The device property sheet: one page, "DLG_SETUP" of the resource library.
LONG WINAPI DrvDevicePropertySheets(PPROPSHEETUI_INFO info, LPARAM lParam);
INT_PTR CALLBACK SetupDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL WINAPI PrinterProperties(HWND owner, HANDLE printer);
}

// This module's handle (the program's own when the code is built into one).
HMODULE GetDrvuiModule();

// The device page's parameter: whether the printer is managed, whether it is a connection,
// and then the connection's server.
struct DevicePageData {
  DWORD managedPrinter;
  DWORD networkConnection;
  WCHAR serverName[260];
  BYTE reserved[528 - 8 - 260 * sizeof(WCHAR)];
};
static_assert(sizeof(DevicePageData) == 528);

// This thread's zero-filled block of kThreadStateSize bytes; NULL only when it cannot be had.
inline constexpr DWORD kThreadStateSize = 240;
// The block's last member: the property pages' image list, destroyed with the block.
inline constexpr DWORD kThreadStateImageListOffset = kThreadStateSize - sizeof(void*);
// The PDF font page's list of known fonts: its head and tail, before the image list.
inline constexpr DWORD kThreadStateKnownFontsOffset = kThreadStateImageListOffset - 2 * sizeof(void*);
// The sheet pages' filling flag (a DWORD at the start): commands are ignored while it is set.
inline constexpr DWORD kThreadStateFillingOffset = 0;
void* GetThreadState();

// ---- Printer removal, for every user profile, the logged-on users and the built-in accounts ----
BOOL DeleteRegTreeFromAllUsers(LPCWSTR keyPath);
BOOL DeleteRegKeyFromAllUsers(LPCWSTR keyPath);
BOOL DeleteRegValueFromAllUsers(LPCWSTR keyPath, LPCWSTR valueName);
BOOL DeletePrinterIDFromAllUsers(LPCWSTR printerName);
BOOL DeleteDriverRegistryEntries(HKEY root, LPCWSTR prefix, LPCWSTR driverName);
// Enables the backup and restore privileges of the process for its lifetime, then puts them
// back as it found them.
class Privilege {
 public:
  Privilege();
  ~Privilege();
  Privilege(const Privilege&) = delete;
  Privilege& operator=(const Privilege&) = delete;

 private:
  HANDLE token_ = nullptr;
  std::vector<BYTE> saved_;
};
BOOL Hive(LPCWSTR hiveName, LPCWSTR file, BOOL load);
DWORD GetNumberOfRegProfiles();
void DeletePrinterIDEntries(HKEY root, LPCWSTR keyPath, LPCWSTR printerName);
BOOL ReadPrinterIDName(HKEY root, LPCWSTR idKeyPath, LPWSTR buffer, DWORD bytes);
BOOL DeleteRegistryValue(HKEY root, LPCWSTR keyPath, LPCWSTR valueName);
