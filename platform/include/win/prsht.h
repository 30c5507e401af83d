// Declarations of property sheets: a modal frame with a tab per page, OK, Cancel and Apply, whose
// pages are dialogs made from templates the first time they are shown. Pages hear the sheet's
// PSN_* notifications (WM_NOTIFY with a PSHNOTIFY) and answer through DWLP_MSGRESULT.
#pragma once

#include <cstddef>

#include <win/user.h>

struct _PSP;
using HPROPSHEETPAGE = _PSP*;

struct PROPSHEETPAGEW;
using LPFNPSPCALLBACKW = UINT(CALLBACK*)(HWND hwnd, UINT uMsg, PROPSHEETPAGEW* ppsp);
using PFNPROPSHEETCALLBACK = int(CALLBACK*)(HWND hwndDlg, UINT uMsg, LPARAM lParam);

struct PROPSHEETPAGEW {
  DWORD dwSize;
  DWORD dwFlags;
  HINSTANCE hInstance;
  union {
    LPCWSTR pszTemplate;
    LPCDLGTEMPLATEW pResource;
  };
  union {
    HICON hIcon;
    LPCWSTR pszIcon;
  };
  LPCWSTR pszTitle;
  DLGPROC pfnDlgProc;
  LPARAM lParam;
  LPFNPSPCALLBACKW pfnCallback;
  UINT* pcRefParent;
  LPCWSTR pszHeaderTitle;
  LPCWSTR pszHeaderSubTitle;
  HANDLE hActCtx;
  union {
    HBITMAP hbmHeader;
    LPCWSTR pszbmHeader;
  };
};
using LPPROPSHEETPAGEW = PROPSHEETPAGEW*;
using LPCPROPSHEETPAGEW = const PROPSHEETPAGEW*;
// The first form of the record; callers may give any size from it up, with data of their own
// after it, which the page's copy keeps.
inline constexpr DWORD PROPSHEETPAGEW_V1_SIZE = offsetof(PROPSHEETPAGEW, pszHeaderTitle);

struct PROPSHEETHEADERW {
  DWORD dwSize;
  DWORD dwFlags;
  HWND hwndParent;
  HINSTANCE hInstance;
  union {
    HICON hIcon;
    LPCWSTR pszIcon;
  };
  LPCWSTR pszCaption;
  UINT nPages;
  union {
    UINT nStartPage;
    LPCWSTR pStartPage;
  };
  union {
    LPCPROPSHEETPAGEW ppsp;
    HPROPSHEETPAGE* phpage;
  };
  PFNPROPSHEETCALLBACK pfnCallback;
  union {
    HBITMAP hbmWatermark;
    LPCWSTR pszbmWatermark;
  };
  HPALETTE hplWatermark;
  union {
    HBITMAP hbmHeader;
    LPCWSTR pszbmHeader;
  };
};
using LPPROPSHEETHEADERW = PROPSHEETHEADERW*;
using LPCPROPSHEETHEADERW = const PROPSHEETHEADERW*;
inline constexpr DWORD PROPSHEETHEADERW_V1_SIZE = offsetof(PROPSHEETHEADERW, hbmWatermark);

struct PSHNOTIFY {
  NMHDR hdr;
  LPARAM lParam;
};
using LPPSHNOTIFY = PSHNOTIFY*;

// Page flags.
inline constexpr DWORD PSP_DEFAULT = 0x00000000;
inline constexpr DWORD PSP_DLGINDIRECT = 0x00000001;
inline constexpr DWORD PSP_USEHICON = 0x00000002;
inline constexpr DWORD PSP_USEICONID = 0x00000004;
inline constexpr DWORD PSP_USETITLE = 0x00000008;
inline constexpr DWORD PSP_RTLREADING = 0x00000010;
inline constexpr DWORD PSP_HASHELP = 0x00000020;
inline constexpr DWORD PSP_USEREFPARENT = 0x00000040;
inline constexpr DWORD PSP_USECALLBACK = 0x00000080;
inline constexpr DWORD PSP_PREMATURE = 0x00000400;
inline constexpr DWORD PSP_HIDEHEADER = 0x00000800;
inline constexpr DWORD PSP_USEHEADERTITLE = 0x00001000;
inline constexpr DWORD PSP_USEHEADERSUBTITLE = 0x00002000;
inline constexpr UINT PSPCB_ADDREF = 0;
inline constexpr UINT PSPCB_RELEASE = 1;
inline constexpr UINT PSPCB_CREATE = 2;

// Sheet flags.
inline constexpr DWORD PSH_DEFAULT = 0x00000000;
inline constexpr DWORD PSH_PROPTITLE = 0x00000001;
inline constexpr DWORD PSH_USEHICON = 0x00000002;
inline constexpr DWORD PSH_USEICONID = 0x00000004;
inline constexpr DWORD PSH_PROPSHEETPAGE = 0x00000008;
inline constexpr DWORD PSH_WIZARDHASFINISH = 0x00000010;
inline constexpr DWORD PSH_WIZARD = 0x00000020;
inline constexpr DWORD PSH_USEPSTARTPAGE = 0x00000040;
inline constexpr DWORD PSH_NOAPPLYNOW = 0x00000080;
inline constexpr DWORD PSH_USECALLBACK = 0x00000100;
inline constexpr DWORD PSH_HASHELP = 0x00000200;
inline constexpr DWORD PSH_MODELESS = 0x00000400;
inline constexpr DWORD PSH_RTLREADING = 0x00000800;
inline constexpr DWORD PSH_NOCONTEXTHELP = 0x02000000;
inline constexpr UINT PSCB_INITIALIZED = 1;
inline constexpr UINT PSCB_PRECREATE = 2;

// The sheet's own controls.
inline constexpr int IDD_PROPSHEET_TAB = 0x3020;    // 12320, the tab control
inline constexpr int IDD_PROPSHEET_APPLY = 0x3021;  // 12321, the Apply button

// Notifications to pages.
inline constexpr UINT PSN_FIRST = static_cast<UINT>(-200);
inline constexpr UINT PSN_SETACTIVE = PSN_FIRST - 0;
inline constexpr UINT PSN_KILLACTIVE = PSN_FIRST - 1;
inline constexpr UINT PSN_APPLY = PSN_FIRST - 2;
inline constexpr UINT PSN_RESET = PSN_FIRST - 3;
inline constexpr UINT PSN_HELP = PSN_FIRST - 5;
inline constexpr UINT PSN_WIZBACK = PSN_FIRST - 6;
inline constexpr UINT PSN_WIZNEXT = PSN_FIRST - 7;
inline constexpr UINT PSN_WIZFINISH = PSN_FIRST - 8;
inline constexpr UINT PSN_QUERYCANCEL = PSN_FIRST - 9;
inline constexpr LRESULT PSNRET_NOERROR = 0;
inline constexpr LRESULT PSNRET_INVALID = 1;
inline constexpr LRESULT PSNRET_INVALID_NOCHANGEPAGE = 2;

// Messages to the sheet.
inline constexpr UINT PSM_SETCURSEL = WM_USER + 101;
inline constexpr UINT PSM_REMOVEPAGE = WM_USER + 102;
inline constexpr UINT PSM_ADDPAGE = WM_USER + 103;
inline constexpr UINT PSM_CHANGED = WM_USER + 104;
inline constexpr UINT PSM_RESTARTWINDOWS = WM_USER + 105;
inline constexpr UINT PSM_REBOOTSYSTEM = WM_USER + 106;
inline constexpr UINT PSM_CANCELTOCLOSE = WM_USER + 107;
inline constexpr UINT PSM_QUERYSIBLINGS = WM_USER + 108;
inline constexpr UINT PSM_UNCHANGED = WM_USER + 109;
inline constexpr UINT PSM_APPLY = WM_USER + 110;
inline constexpr UINT PSM_PRESSBUTTON = WM_USER + 113;
inline constexpr UINT PSM_GETTABCONTROL = WM_USER + 116;
inline constexpr UINT PSM_GETCURRENTPAGEHWND = WM_USER + 118;
inline constexpr UINT PSM_INSERTPAGE = WM_USER + 119;
inline constexpr UINT PSM_SETTITLEW = WM_USER + 120;
inline constexpr UINT PSM_HWNDTOINDEX = WM_USER + 129;
inline constexpr UINT PSM_INDEXTOHWND = WM_USER + 130;
inline constexpr UINT PSM_PAGETOINDEX = WM_USER + 131;
inline constexpr UINT PSM_INDEXTOPAGE = WM_USER + 132;
static_assert(PSM_CHANGED == 0x468 && PSM_UNCHANGED == 0x46D);
inline constexpr int PSBTN_BACK = 0;
inline constexpr int PSBTN_NEXT = 1;
inline constexpr int PSBTN_FINISH = 2;
inline constexpr int PSBTN_OK = 3;
inline constexpr int PSBTN_APPLYNOW = 4;
inline constexpr int PSBTN_CANCEL = 5;
inline constexpr int PSBTN_HELP = 6;

// PropertySheetW's results besides 1 (saved), 0 (nothing saved) and -1 (failed).
inline constexpr INT_PTR ID_PSRESTARTWINDOWS = 0x2;
inline constexpr INT_PTR ID_PSREBOOTSYSTEM = ID_PSRESTARTWINDOWS | 0x1;

extern "C" {
HPROPSHEETPAGE WINAPI CreatePropertySheetPageW(LPCPROPSHEETPAGEW constPropSheetPagePointer);
BOOL WINAPI DestroyPropertySheetPage(HPROPSHEETPAGE hPage);
// Modal sheets only: PSH_MODELESS and wizards are refused (ERROR_CALL_NOT_IMPLEMENTED).
INT_PTR WINAPI PropertySheetW(LPCPROPSHEETHEADERW lppsph);
}

inline void PropSheet_Changed(HWND sheet, HWND page) {
  SendMessageW(sheet, PSM_CHANGED, reinterpret_cast<WPARAM>(page), 0);
}
inline void PropSheet_UnChanged(HWND sheet, HWND page) {
  SendMessageW(sheet, PSM_UNCHANGED, reinterpret_cast<WPARAM>(page), 0);
}
inline BOOL PropSheet_SetCurSel(HWND sheet, HPROPSHEETPAGE page, int index) {
  return static_cast<BOOL>(SendMessageW(sheet, PSM_SETCURSEL, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(page)));
}
inline BOOL PropSheet_AddPage(HWND sheet, HPROPSHEETPAGE page) {
  return static_cast<BOOL>(SendMessageW(sheet, PSM_ADDPAGE, 0, reinterpret_cast<LPARAM>(page)));
}
// `where`: an index below MAXUSHORT, or the page handle to insert after.
inline BOOL PropSheet_InsertPage(HWND sheet, WPARAM where, HPROPSHEETPAGE page) {
  return static_cast<BOOL>(SendMessageW(sheet, PSM_INSERTPAGE, where, reinterpret_cast<LPARAM>(page)));
}
inline void PropSheet_RemovePage(HWND sheet, int index, HPROPSHEETPAGE page) {
  SendMessageW(sheet, PSM_REMOVEPAGE, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(page));
}
inline HWND PropSheet_GetCurrentPageHwnd(HWND sheet) {
  return reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
}
inline HWND PropSheet_GetTabControl(HWND sheet) {
  return reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETTABCONTROL, 0, 0));
}
inline void PropSheet_PressButton(HWND sheet, int button) {
  PostMessageW(sheet, PSM_PRESSBUTTON, static_cast<WPARAM>(button), 0);
}
