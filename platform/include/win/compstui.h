// Declarations of the common property sheet UI ("compstui.dll"): a caller's page creation
// callback (PFNPROPSHEETUI) is asked for its pages with PROPSHEETUI_REASON_INIT, adds them and
// further callbacks through ComPropSheet (pfnComPropSheet with a CPSFUNC_* code), gives the
// sheet's title with PROPSHEETUI_REASON_GET_INFO_HEADER, and hears PROPSHEETUI_REASON_DESTROY
// when the sheet ends, the callbacks added last first. The spooler shows a driver's document and
// device sheets this way.
#pragma once

#include <win/prsht.h>

using PFNCOMPROPSHEET = LONG_PTR(CALLBACK*)(HANDLE hComPropSheet, UINT Function, LPARAM lParam1, LPARAM lParam2);

struct PROPSHEETUI_INFO {
  WORD cbSize;
  WORD Version;
  WORD Flags;
  WORD Reason;
  HANDLE hComPropSheet;
  PFNCOMPROPSHEET pfnComPropSheet;
  LPARAM lParamInit;
  ULONG_PTR UserData;
  ULONG_PTR Result;
};
using PPROPSHEETUI_INFO = PROPSHEETUI_INFO*;
using PFNPROPSHEETUI = LONG(CALLBACK*)(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam);

struct PROPSHEETUI_INFO_HEADER {
  WORD cbSize;
  WORD Flags;
  LPWSTR pTitle;  // a text, or a string id of hInst
  HWND hWndParent;
  HINSTANCE hInst;
  union {
    HICON hIcon;
    ULONG_PTR IconID;
  };
};
using PPROPSHEETUI_INFO_HEADER = PROPSHEETUI_INFO_HEADER*;

struct SETRESULT_INFO {
  WORD cbSize;
  WORD wReserved;
  HANDLE hSetResult;
  LRESULT Result;
};
using PSETRESULT_INFO = SETRESULT_INFO*;

inline constexpr WORD PROPSHEETUI_INFO_VERSION = 0x0100;
inline constexpr WORD PSUIINFO_UNICODE = 0x0001;

inline constexpr WORD PROPSHEETUI_REASON_INIT = 0;
inline constexpr WORD PROPSHEETUI_REASON_GET_INFO_HEADER = 1;
inline constexpr WORD PROPSHEETUI_REASON_DESTROY = 2;
inline constexpr WORD PROPSHEETUI_REASON_SET_RESULT = 3;
inline constexpr WORD PROPSHEETUI_REASON_GET_ICON = 4;

inline constexpr WORD PSUIHDRF_OBSOLETE = 0x0001;
inline constexpr WORD PSUIHDRF_NOAPPLYNOW = 0x0002;
inline constexpr WORD PSUIHDRF_PROPTITLE = 0x0004;
inline constexpr WORD PSUIHDRF_USEHICON = 0x0008;
inline constexpr WORD PSUIHDRF_DEFTITLE = 0x0010;
inline constexpr WORD PSUIHDRF_EXACT_PTITLE = 0x0020;

inline constexpr UINT CPSFUNC_ADD_HPROPSHEETPAGE = 0;
inline constexpr UINT CPSFUNC_ADD_PROPSHEETPAGEW = 1;
inline constexpr UINT CPSFUNC_ADD_PCOMPROPSHEETUIW = 3;
inline constexpr UINT CPSFUNC_ADD_PFNPROPSHEETUIW = 5;
inline constexpr UINT CPSFUNC_DELETE_HCOMPROPSHEET = 6;
inline constexpr UINT CPSFUNC_SET_HSTARTPAGE = 7;
inline constexpr UINT CPSFUNC_GET_PAGECOUNT = 8;
inline constexpr UINT CPSFUNC_SET_RESULT = 9;

// Results of CommonPropertySheetUIW.
inline constexpr LONG CPSUI_CANCEL = 0;
inline constexpr LONG CPSUI_OK = 1;
inline constexpr LONG CPSUI_RESTARTWINDOWS = 2;
inline constexpr LONG CPSUI_REBOOTSYSTEM = 3;
inline constexpr LONG ERR_CPSUI_GETLASTERROR = -1;
inline constexpr LONG ERR_CPSUI_INVALID_LPARAM = -4;
inline constexpr LONG ERR_CPSUI_NO_PROPSHEETPAGE = -8;
inline constexpr LONG ERR_CPSUI_TOO_MANY_PROPSHEETPAGES = -9;
inline constexpr LONG ERR_CPSUI_CREATEPROPPAGE_FAILED = -10;
inline constexpr LONG ERR_CPSUI_FUNCTION_NOT_IMPLEMENTED = -9999;

extern "C" {
LONG WINAPI CommonPropertySheetUIW(HWND hWndOwner, PFNPROPSHEETUI pfnPropSheetUI, LPARAM lParam, LPDWORD pResult);
// A value kept for a page's dialog window, for the page's own procedure.
ULONG_PTR WINAPI GetCPSUIUserData(HWND hDlg);
BOOL WINAPI SetCPSUIUserData(HWND hDlg, ULONG_PTR CPSUIUserData);
}
