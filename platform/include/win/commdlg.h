// Declarations of the common dialogs: Open and Save As (explorer style, with a caller's hook
// and child template), font and colour choosers, and their extended errors. The dialogs are
// headless like every window of the layer: the UI driver plays the user.
#pragma once

#include <cstddef>

#include <win/user.h>

using LPOFNHOOKPROC = UINT_PTR(CALLBACK*)(HWND, UINT, WPARAM, LPARAM);
using LPCFHOOKPROC = UINT_PTR(CALLBACK*)(HWND, UINT, WPARAM, LPARAM);
using LPCCHOOKPROC = UINT_PTR(CALLBACK*)(HWND, UINT, WPARAM, LPARAM);

struct OPENFILENAMEW {
  DWORD lStructSize;
  HWND hwndOwner;
  HINSTANCE hInstance;
  LPCWSTR lpstrFilter;
  LPWSTR lpstrCustomFilter;
  DWORD nMaxCustFilter;
  DWORD nFilterIndex;
  LPWSTR lpstrFile;
  DWORD nMaxFile;
  LPWSTR lpstrFileTitle;
  DWORD nMaxFileTitle;
  LPCWSTR lpstrInitialDir;
  LPCWSTR lpstrTitle;
  DWORD Flags;
  WORD nFileOffset;
  WORD nFileExtension;
  LPCWSTR lpstrDefExt;
  LPARAM lCustData;
  LPOFNHOOKPROC lpfnHook;
  LPCWSTR lpTemplateName;
  void* pvReserved;
  DWORD dwReserved;
  DWORD FlagsEx;
};
using LPOPENFILENAMEW = OPENFILENAMEW*;
// The size of the record before the reserved members were added; callers may pass either.
inline constexpr DWORD OPENFILENAME_SIZE_VERSION_400W = offsetof(OPENFILENAMEW, pvReserved);

struct OFNOTIFYW {
  NMHDR hdr;
  LPOPENFILENAMEW lpOFN;
  LPWSTR pszFile;
};
using LPOFNOTIFYW = OFNOTIFYW*;

inline constexpr DWORD OFN_READONLY = 0x00000001;
inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
inline constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
inline constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
inline constexpr DWORD OFN_SHOWHELP = 0x00000010;
inline constexpr DWORD OFN_ENABLEHOOK = 0x00000020;
inline constexpr DWORD OFN_ENABLETEMPLATE = 0x00000040;
inline constexpr DWORD OFN_ENABLETEMPLATEHANDLE = 0x00000080;
inline constexpr DWORD OFN_NOVALIDATE = 0x00000100;
inline constexpr DWORD OFN_ALLOWMULTISELECT = 0x00000200;
inline constexpr DWORD OFN_EXTENSIONDIFFERENT = 0x00000400;
inline constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
inline constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
inline constexpr DWORD OFN_CREATEPROMPT = 0x00002000;
inline constexpr DWORD OFN_SHAREAWARE = 0x00004000;
inline constexpr DWORD OFN_NOREADONLYRETURN = 0x00008000;
inline constexpr DWORD OFN_NOTESTFILECREATE = 0x00010000;
inline constexpr DWORD OFN_NONETWORKBUTTON = 0x00020000;
inline constexpr DWORD OFN_NOLONGNAMES = 0x00040000;
inline constexpr DWORD OFN_EXPLORER = 0x00080000;
inline constexpr DWORD OFN_NODEREFERENCELINKS = 0x00100000;
inline constexpr DWORD OFN_LONGNAMES = 0x00200000;
inline constexpr DWORD OFN_ENABLEINCLUDENOTIFY = 0x00400000;
inline constexpr DWORD OFN_ENABLESIZING = 0x00800000;
inline constexpr DWORD OFN_DONTADDTORECENT = 0x02000000;
inline constexpr DWORD OFN_FORCESHOWHIDDEN = 0x10000000;

// Notifications to an explorer-style hook (WM_NOTIFY with OFNOTIFYW).
inline constexpr UINT CDN_FIRST = static_cast<UINT>(-601);
inline constexpr UINT CDN_INITDONE = CDN_FIRST - 0;
inline constexpr UINT CDN_SELCHANGE = CDN_FIRST - 1;
inline constexpr UINT CDN_FOLDERCHANGE = CDN_FIRST - 2;
inline constexpr UINT CDN_SHAREVIOLATION = CDN_FIRST - 3;
inline constexpr UINT CDN_HELP = CDN_FIRST - 4;
inline constexpr UINT CDN_FILEOK = CDN_FIRST - 5;
inline constexpr UINT CDN_TYPECHANGE = CDN_FIRST - 6;
inline constexpr UINT CDN_INCLUDEITEM = CDN_FIRST - 7;

// Messages a hook sends to the explorer frame (its parent).
inline constexpr UINT CDM_FIRST = WM_USER + 100;
inline constexpr UINT CDM_GETSPEC = CDM_FIRST + 0;
inline constexpr UINT CDM_GETFILEPATH = CDM_FIRST + 1;
inline constexpr UINT CDM_GETFOLDERPATH = CDM_FIRST + 2;
inline constexpr UINT CDM_GETFOLDERIDLIST = CDM_FIRST + 3;
inline constexpr UINT CDM_SETCONTROLTEXT = CDM_FIRST + 4;
inline constexpr UINT CDM_HIDECONTROL = CDM_FIRST + 5;
inline constexpr UINT CDM_SETDEFEXT = CDM_FIRST + 6;

// Control ids of the standard dialogs.
inline constexpr int chx1 = 0x0410;
inline constexpr int chx2 = 0x0411;
inline constexpr int pshHelp = 0x040E;
inline constexpr int psh3 = 0x0402;
inline constexpr int stc1 = 0x0440;
inline constexpr int stc2 = 0x0441;
inline constexpr int stc3 = 0x0442;
inline constexpr int stc4 = 0x0443;
inline constexpr int stc32 = 0x045F;
inline constexpr int lst1 = 0x0460;
inline constexpr int cmb1 = 0x0470;
inline constexpr int cmb2 = 0x0471;
inline constexpr int cmb3 = 0x0472;
inline constexpr int cmb4 = 0x0473;
inline constexpr int cmb13 = 0x047C;
inline constexpr int edt1 = 0x0480;
inline constexpr int COLOR_RED = 0x02C2;
inline constexpr int COLOR_GREEN = 0x02C3;
inline constexpr int COLOR_BLUE = 0x02C4;

// Extended errors (CommDlgExtendedError).
inline constexpr DWORD CDERR_DIALOGFAILURE = 0xFFFF;
inline constexpr DWORD CDERR_STRUCTSIZE = 0x0001;
inline constexpr DWORD CDERR_INITIALIZATION = 0x0002;
inline constexpr DWORD CDERR_NOTEMPLATE = 0x0003;
inline constexpr DWORD CDERR_NOHINSTANCE = 0x0004;
inline constexpr DWORD CDERR_LOADSTRFAILURE = 0x0005;
inline constexpr DWORD CDERR_FINDRESFAILURE = 0x0006;
inline constexpr DWORD CDERR_LOADRESFAILURE = 0x0007;
inline constexpr DWORD CDERR_LOCKRESFAILURE = 0x0008;
inline constexpr DWORD CDERR_MEMALLOCFAILURE = 0x0009;
inline constexpr DWORD CDERR_NOHOOK = 0x000B;
inline constexpr DWORD FNERR_SUBCLASSFAILURE = 0x3001;
inline constexpr DWORD FNERR_INVALIDFILENAME = 0x3002;
inline constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;
inline constexpr DWORD CFERR_NOFONTS = 0x2001;
inline constexpr DWORD CFERR_MAXLESSTHANMIN = 0x2002;

// ---- fonts ----
struct CHOOSEFONTW {
  DWORD lStructSize;
  HWND hwndOwner;
  HDC hDC;
  LPLOGFONTW lpLogFont;
  INT iPointSize;  // tenths of a point
  DWORD Flags;
  COLORREF rgbColors;
  LPARAM lCustData;
  LPCFHOOKPROC lpfnHook;
  LPCWSTR lpTemplateName;
  HINSTANCE hInstance;
  LPWSTR lpszStyle;
  WORD nFontType;
  WORD reservedAlignment;
  INT nSizeMin;
  INT nSizeMax;
};
using LPCHOOSEFONTW = CHOOSEFONTW*;

inline constexpr DWORD CF_SCREENFONTS = 0x00000001;
inline constexpr DWORD CF_PRINTERFONTS = 0x00000002;
inline constexpr DWORD CF_BOTH = CF_SCREENFONTS | CF_PRINTERFONTS;
inline constexpr DWORD CF_SHOWHELP = 0x00000004;
inline constexpr DWORD CF_ENABLEHOOK = 0x00000008;
inline constexpr DWORD CF_ENABLETEMPLATE = 0x00000010;
inline constexpr DWORD CF_ENABLETEMPLATEHANDLE = 0x00000020;
inline constexpr DWORD CF_INITTOLOGFONTSTRUCT = 0x00000040;
inline constexpr DWORD CF_USESTYLE = 0x00000080;
inline constexpr DWORD CF_EFFECTS = 0x00000100;
inline constexpr DWORD CF_APPLY = 0x00000200;
inline constexpr DWORD CF_LIMITSIZE = 0x00002000;
inline constexpr DWORD CF_NOSCRIPTSEL = 0x00800000;
inline constexpr DWORD CF_FORCEFONTEXIST = 0x00010000;
inline constexpr DWORD CF_TTONLY = 0x00040000;
inline constexpr WORD BOLD_FONTTYPE = 0x0100;
inline constexpr WORD ITALIC_FONTTYPE = 0x0200;
inline constexpr WORD REGULAR_FONTTYPE = 0x0400;
inline constexpr WORD SCREEN_FONTTYPE = 0x2000;

// ---- colours ----
struct CHOOSECOLORW {
  DWORD lStructSize;
  HWND hwndOwner;
  HWND hInstance;
  COLORREF rgbResult;
  COLORREF* lpCustColors;
  DWORD Flags;
  LPARAM lCustData;
  LPCCHOOKPROC lpfnHook;
  LPCWSTR lpTemplateName;
};
using LPCHOOSECOLORW = CHOOSECOLORW*;

inline constexpr DWORD CC_RGBINIT = 0x00000001;
inline constexpr DWORD CC_FULLOPEN = 0x00000002;
inline constexpr DWORD CC_PREVENTFULLOPEN = 0x00000004;
inline constexpr DWORD CC_SHOWHELP = 0x00000008;
inline constexpr DWORD CC_ENABLEHOOK = 0x00000010;
inline constexpr DWORD CC_ANYCOLOR = 0x00000100;
inline constexpr DWORD CC_SOLIDCOLOR = 0x00000080;

extern "C" {
BOOL WINAPI GetOpenFileNameW(LPOPENFILENAMEW lpofn);
BOOL WINAPI GetSaveFileNameW(LPOPENFILENAMEW lpofn);
BOOL WINAPI ChooseFontW(LPCHOOSEFONTW lpcf);
BOOL WINAPI ChooseColorW(LPCHOOSECOLORW lpcc);
// The error of the calling thread's last common dialog: 0 after a success or a cancel.
DWORD WINAPI CommDlgExtendedError();
}
