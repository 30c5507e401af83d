// Declarations of the shell's folder browser and its item id lists. An id list of the layer
// holds one item, the folder's path; it comes from CoTaskMemAlloc and goes with ILFree or
// CoTaskMemFree.
#pragma once

#include <win/user.h>

#pragma pack(push, 1)
struct SHITEMID {
  USHORT cb;  // size of the item, this count included
  BYTE abID[1];
};
struct ITEMIDLIST {
  SHITEMID mkid;
};
#pragma pack(pop)
using LPITEMIDLIST = ITEMIDLIST*;
using LPCITEMIDLIST = const ITEMIDLIST*;
using PIDLIST_ABSOLUTE = ITEMIDLIST*;
using PCIDLIST_ABSOLUTE = const ITEMIDLIST*;

using BFFCALLBACK = int(CALLBACK*)(HWND hwnd, UINT uMsg, LPARAM lParam, LPARAM lpData);

struct BROWSEINFOW {
  HWND hwndOwner;
  PCIDLIST_ABSOLUTE pidlRoot;
  LPWSTR pszDisplayName;  // MAX_PATH characters
  LPCWSTR lpszTitle;
  UINT ulFlags;
  BFFCALLBACK lpfn;
  LPARAM lParam;
  int iImage;
};
using LPBROWSEINFOW = BROWSEINFOW*;

inline constexpr UINT BIF_RETURNONLYFSDIRS = 0x00000001;
inline constexpr UINT BIF_DONTGOBELOWDOMAIN = 0x00000002;
inline constexpr UINT BIF_STATUSTEXT = 0x00000004;
inline constexpr UINT BIF_RETURNFSANCESTORS = 0x00000008;
inline constexpr UINT BIF_EDITBOX = 0x00000010;
inline constexpr UINT BIF_VALIDATE = 0x00000020;
inline constexpr UINT BIF_NEWDIALOGSTYLE = 0x00000040;
inline constexpr UINT BIF_USENEWUI = BIF_NEWDIALOGSTYLE | BIF_EDITBOX;
inline constexpr UINT BIF_NONEWFOLDERBUTTON = 0x00000200;

// Callback messages.
inline constexpr UINT BFFM_INITIALIZED = 1;
inline constexpr UINT BFFM_SELCHANGED = 2;
inline constexpr UINT BFFM_VALIDATEFAILEDW = 4;
// Messages the callback sends to the browser.
inline constexpr UINT BFFM_ENABLEOK = WM_USER + 101;
inline constexpr UINT BFFM_SETSELECTIONW = WM_USER + 103;
inline constexpr UINT BFFM_SETSTATUSTEXTW = WM_USER + 104;
inline constexpr UINT BFFM_SETOKTEXT = WM_USER + 105;

// Control ids of the browser.
inline constexpr int IDC_BROWSE_TREE = 0x3741;
inline constexpr int IDC_BROWSE_TITLE = 0x3742;
inline constexpr int IDC_BROWSE_STATUS = 0x3743;
inline constexpr int IDC_BROWSE_EDIT = 0x3744;

extern "C" {
PIDLIST_ABSOLUTE WINAPI SHBrowseForFolderW(LPBROWSEINFOW lpbi);
// The folder's path into a MAX_PATH buffer; FALSE (and an empty buffer) for an id list that is
// not a folder of the file system or whose path does not fit.
BOOL WINAPI SHGetPathFromIDListW(PCIDLIST_ABSOLUTE pidl, LPWSTR pszPath);
void WINAPI ILFree(PIDLIST_ABSOLUTE pidl);
LPVOID WINAPI CoTaskMemAlloc(SIZE_T cb);
void WINAPI CoTaskMemFree(LPVOID pv);
}
