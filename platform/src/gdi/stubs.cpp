// Placeholders until the engine lands: every call fails with ERROR_CALL_NOT_IMPLEMENTED.
#include <win/windows.h>


extern "C" {
// Gives no DC: null, with ERROR_CALL_NOT_IMPLEMENTED as the last error.
HDC WINAPI CreateDCW(LPCWSTR pwszDriver, LPCWSTR pwszDevice, LPCWSTR pszPort, const DEVMODEW* pdm) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return nullptr;
}
BOOL WINAPI DeleteDC(HDC hdc) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return 0;
}
// Returns 0 for every index, so a caller sees no capability bits, RC_PALETTE in RASTERCAPS
// included.
int WINAPI GetDeviceCaps(HDC hdc, int index) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return 0;
}
// A print job identifier is positive, so 0 tells the caller that no job started.
int WINAPI StartDocW(HDC hdc, const DOCINFOW* lpdi) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return 0;
}
int WINAPI EndDoc(HDC hdc) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return 0;
}
int WINAPI AbortDoc(HDC hdc) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return 0;
}
int WINAPI StartPage(HDC hdc) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return 0;
}
int WINAPI EndPage(HDC hdc) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return 0;
}
HFONT WINAPI CreateFontIndirectW(const LOGFONTW* lplf) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return nullptr;
}
HBRUSH WINAPI CreateSolidBrush(COLORREF color) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return nullptr;
}
HPEN WINAPI CreatePen(int iStyle, int cWidth, COLORREF color) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return nullptr;
}
// Null for every index, so SelectPalette in the palette code returns null as the old palette of a
// DC it has no entry for.
HGDIOBJ WINAPI GetStockObject(int i) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return nullptr;
}
HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return nullptr;
}
BOOL WINAPI DeleteObject(HGDIOBJ ho) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return 0;
}
// Returns 0 for every handle, so IsDC in the palette code finds no DC. SelectPalette and
// RealizePalette then replace this last error with ERROR_INVALID_HANDLE.
DWORD WINAPI GetObjectType(HGDIOBJ h) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return 0;
}
COLORREF WINAPI SetTextColor(HDC hdc, COLORREF color) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return 0;
}
// 0 is also RGB(0, 0, 0), so only the last error tells this result apart from black text.
COLORREF WINAPI GetTextColor(HDC hdc) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return 0;
}
COLORREF WINAPI SetBkColor(HDC hdc, COLORREF color) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return 0;
}
// As with GetTextColor, 0 matches black, and the last error is the only sign of failure.
COLORREF WINAPI GetBkColor(HDC hdc) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return 0;
}
int WINAPI SetBkMode(HDC hdc, int mode) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return 0;
}
// 0 is neither OPAQUE nor TRANSPARENT.
int WINAPI GetBkMode(HDC hdc) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return 0;
}
UINT WINAPI SetTextAlign(HDC hdc, UINT align) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return 0;
}
// 0 equals TA_LEFT | TA_TOP | TA_NOUPDATECP, so only the last error shows that nothing was read.
UINT WINAPI GetTextAlign(HDC hdc) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return 0;
}
int WINAPI SetROP2(HDC hdc, int rop2) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return 0;
}
int WINAPI GetROP2(HDC hdc) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return 0;
}
int WINAPI SetStretchBltMode(HDC hdc, int mode) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return 0;
}
int WINAPI GetStretchBltMode(HDC hdc) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return 0;
}
BOOL WINAPI TextOutW(HDC hdc, int x, int y, LPCWSTR lpString, int c) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return 0;
}
BOOL WINAPI ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* lprect, LPCWSTR lpString, UINT c, const INT* lpDx) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return 0;
}
// *psizl is left unwritten; a caller must check for FALSE before reading it.
BOOL WINAPI GetTextExtentPoint32W(HDC hdc, LPCWSTR lpString, int c, LPSIZE psizl) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return 0;
}
// *lptm is left unwritten.
BOOL WINAPI GetTextMetricsW(HDC hdc, LPTEXTMETRICW lptm) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return 0;
}
// 0 characters are copied, and lpName is untouched.
int WINAPI GetTextFaceW(HDC hdc, int c, LPWSTR lpName) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return 0;
}
BOOL WINAPI PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return 0;
}
BOOL WINAPI Rectangle(HDC hdc, int left, int top, int right, int bottom) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return 0;
}
int WINAPI FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return 0;
}
// The old position is not written to lppt.
BOOL WINAPI MoveToEx(HDC hdc, int x, int y, LPPOINT lppt) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return 0;
}
BOOL WINAPI LineTo(HDC hdc, int x, int y) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return 0;
}
// 0 scan lines are drawn.
int WINAPI StretchDIBits(HDC hdc, int xDest, int yDest, int DestWidth, int DestHeight, int xSrc, int ySrc, int SrcWidth, int SrcHeight, const VOID* lpBits, const BITMAPINFO* lpbmi, UINT iUsage, DWORD rop) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return 0;
}
}
