// Spooler functions not built yet: each fails with ERROR_CALL_NOT_IMPLEMENTED.
#include <win/windows.h>

extern "C" {
// Every stub here fails the way its Windows counterpart does for its return type: BOOL functions
// give FALSE, and the last error is set to ERROR_CALL_NOT_IMPLEMENTED so GetLastError tells the
// caller why. No output parameter is written, so caller buffers and counters keep whatever they
// held before the call.
BOOL WINAPI AddMonitorW(LPWSTR pName, DWORD Level, LPBYTE pMonitors) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return FALSE;
}
BOOL WINAPI DeleteMonitorW(LPWSTR pName, LPWSTR pEnvironment, LPWSTR pMonitorName) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return FALSE;
}
BOOL WINAPI AddPortExW(LPWSTR pName, DWORD Level, LPBYTE pBuffer, LPWSTR pMonitorName) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return FALSE;
}
BOOL WINAPI DeletePortW(LPWSTR pName, HWND hWnd, LPWSTR pPortName) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return FALSE;
}
// pcbNeeded and pcReturned are left untouched, so a caller that first measures with a null buffer
// reads back its own earlier value rather than a size. The same holds for the other Get and Enum
// functions below.
BOOL WINAPI EnumPortsW(LPWSTR pName, DWORD Level, LPBYTE pPorts, DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return FALSE;
}
BOOL WINAPI AddPrinterDriverW(LPWSTR pName, DWORD Level, LPBYTE pDriverInfo) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return FALSE;
}
BOOL WINAPI AddPrinterDriverExW(LPWSTR pName, DWORD Level, LPBYTE pDriverInfo, DWORD dwFileCopyFlags) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return FALSE;
}
BOOL WINAPI DeletePrinterDriverW(LPWSTR pName, LPWSTR pEnvironment, LPWSTR pDriverName) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return FALSE;
}
BOOL WINAPI GetPrinterDriverW(HANDLE hPrinter, LPWSTR pEnvironment, DWORD Level, LPBYTE pDriverInfo, DWORD cbBuf, LPDWORD pcbNeeded) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return FALSE;
}
BOOL WINAPI GetPrinterDriverDirectoryW(LPWSTR pName, LPWSTR pEnvironment, DWORD Level, LPBYTE pDriverDirectory, DWORD cbBuf, LPDWORD pcbNeeded) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return FALSE;
}
// AddPrinterW answers with a handle, so nullptr rather than FALSE is its failure value.
HANDLE WINAPI AddPrinterW(LPWSTR pName, DWORD Level, LPBYTE pPrinter) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return nullptr;
}
BOOL WINAPI DeletePrinter(HANDLE hPrinter) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return FALSE;
}
// phPrinter is not written, so a caller must test the BOOL result rather than the handle variable,
// which keeps its earlier value.
BOOL WINAPI OpenPrinterW(LPWSTR pPrinterName, LPHANDLE phPrinter, LPPRINTER_DEFAULTSW pDefault) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return FALSE;
}
// This fails for any handle value, since no handle record is looked up or removed.
BOOL WINAPI ClosePrinter(HANDLE hPrinter) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return FALSE;
}
BOOL WINAPI GetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD cbBuf, LPDWORD pcbNeeded) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return FALSE;
}
BOOL WINAPI SetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD Command) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return FALSE;
}
BOOL WINAPI EnumPrintersW(DWORD Flags, LPWSTR Name, DWORD Level, LPBYTE pPrinterEnum, DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return FALSE;
}
// pcchBuffer is not updated, so a caller asking for the needed length gets no count back.
BOOL WINAPI GetDefaultPrinterW(LPWSTR pszBuffer, LPDWORD pcchBuffer) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return FALSE;
}
BOOL WINAPI SetDefaultPrinterW(LPCWSTR pszPrinter) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return FALSE;
}
// The printer data functions return their status code directly, as the Windows API defines them,
// and do not set the last error. A caller must compare the returned DWORD with ERROR_SUCCESS.
DWORD WINAPI GetPrinterDataW(HANDLE hPrinter, LPWSTR pValueName, LPDWORD pType, LPBYTE pData, DWORD nSize, LPDWORD pcbNeeded) { return ERROR_CALL_NOT_IMPLEMENTED; }
DWORD WINAPI SetPrinterDataW(HANDLE hPrinter, LPWSTR pValueName, DWORD Type, LPBYTE pData, DWORD cbData) { return ERROR_CALL_NOT_IMPLEMENTED; }
DWORD WINAPI GetPrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName, LPDWORD pType, LPBYTE pData, DWORD nSize, LPDWORD pcbNeeded) { return ERROR_CALL_NOT_IMPLEMENTED; }
DWORD WINAPI SetPrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName, DWORD Type, LPBYTE pData, DWORD cbData) { return ERROR_CALL_NOT_IMPLEMENTED; }
DWORD WINAPI DeletePrinterDataW(HANDLE hPrinter, LPWSTR pValueName) { return ERROR_CALL_NOT_IMPLEMENTED; }
// DocumentPropertiesW and DeviceCapabilitiesW signal failure with -1, since zero and positive
// values are meaningful answers for them.
LONG WINAPI DocumentPropertiesW(HWND hWnd, HANDLE hPrinter, LPWSTR pDeviceName, PDEVMODEW pDevModeOutput, PDEVMODEW pDevModeInput, DWORD fMode) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return -1;
}
int WINAPI DeviceCapabilitiesW(LPCWSTR pDevice, LPCWSTR pPort, WORD fwCapability, LPWSTR pOutput, const DEVMODEW* pDevMode) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return -1;
}
// StartDocPrinterW returns a job identifier, and zero is the failure value callers test for.
DWORD WINAPI StartDocPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pDocInfo) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return 0;
}
BOOL WINAPI StartPagePrinter(HANDLE hPrinter) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return FALSE;
}
BOOL WINAPI WritePrinter(HANDLE hPrinter, LPVOID pBuf, DWORD cbBuf, LPDWORD pcWritten) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return FALSE;
}
BOOL WINAPI EndPagePrinter(HANDLE hPrinter) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return FALSE;
}
BOOL WINAPI EndDocPrinter(HANDLE hPrinter) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return FALSE;
}
BOOL WINAPI AbortPrinter(HANDLE hPrinter) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return FALSE;
}
// pNoBytesRead is left as the caller set it, so a read loop must stop on the FALSE result, not on
// a zero count.
BOOL WINAPI ReadPrinter(HANDLE hPrinter, LPVOID pBuf, DWORD cbBuf, LPDWORD pNoBytesRead) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return FALSE;
}
// The job functions fail without looking at hPrinter or JobId, so the failure says nothing about
// whether that handle or job exists.
BOOL WINAPI GetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD cbBuf, LPDWORD pcbNeeded) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return FALSE;
}
BOOL WINAPI SetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD Command) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return FALSE;
}
BOOL WINAPI EnumJobsW(HANDLE hPrinter, DWORD FirstJob, DWORD NoJobs, DWORD Level, LPBYTE pJob, DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return FALSE;
}
}
