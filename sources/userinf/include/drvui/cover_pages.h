// Cover pages and their forms: the form list in its three uses (chosen at print time, chosen as
// the default, kept up), the form-name dialog, the display names of Forms.ini, and the cover-page
// dialog of the Start application page.
#pragma once
#include <string>
#include <vector>

#include <win/windows.h>

struct QuorvaneDEVMODE;

inline constexpr DWORD kFormPathChars = 260;

// "SELECTFORM" outside list mode, "SELECTDEFAULTFORM" (both flags) or "EDITFORMLIST" (list mode
// alone). The path buffer of 260 characters, when given, is the
// selection going in and the chosen form coming out. TRUE when a path was returned: the dialog
// ended with OK, or it was in list mode.
BOOL ShowFormList(HMODULE resources, HWND owner, QuorvaneDEVMODE* devmode, BOOL selectByDoubleClick, BOOL listMode,
                  LPWSTR path);

// The form's name from Forms.ini in its folder, else its file name without extension; FALSE
// only without a path or buffer.
BOOL GetFormDisplayName(LPCWSTR path, LPWSTR out, DWORD size);
// Gives the form a name in Forms.ini, adding a section for a form not listed yet.
BOOL SetFormDisplayName(LPCWSTR path, LPCWSTR name);
// "EDITFORM" over the name buffer (260 characters); TRUE when it ended with OK and a new name.
BOOL EditFormName(HMODULE resources, HWND owner, LPWSTR name);

// "COVERPAGE_FILLER_DIALOG"; TRUE when it ended with OK, FALSE without owner or record.
BOOL ShowCoverPageFillerDialog(HMODULE resources, HWND owner, QuorvaneDEVMODE* devmode, HANDLE printer);

// One form of the list: its display name and path, its picture (one of six, in turn) and
// whether it is a common form (1) or the user's own (0).
struct FormItem {
  std::u16string name;
  std::u16string path;
  HBITMAP bitmap = nullptr;
  int kind = 0;
};
// The forms of the list, as FillFormList shows them: the PDF forms ("Show PDF Cover Pages" on)
// or the TIFF forms, of the common folder and then of the user folder, each in name order. The
// pictures are not loaded.
std::vector<FormItem> ListForms(const QuorvaneDEVMODE* devmode, const std::u16string& commonFolder,
                                const std::u16string& userFolder);
// The two forms folders, the stored ones or the defaults, each ending in "\" and expanded;
// empty when a folder cannot be expanded.
void GetFormsFolders(const QuorvaneDEVMODE* devmode, std::u16string* commonFolder, std::u16string* userFolder);

// The record of a form list dialog (FormListDlgProc's lParam); the fonts and brush are the
// caller's to make and delete, and may be NULL.
struct FormListState {
  HMODULE resources = nullptr;
  QuorvaneDEVMODE* devmode = nullptr;
  BOOL selectByDoubleClick = FALSE;
  BOOL listMode = FALSE;
  WCHAR path[kFormPathChars] = {};  // the selection going in, the chosen form coming out
  std::u16string commonFolder;
  std::u16string userFolder;
  HFONT titleFont = nullptr;
  HFONT linkFont = nullptr;
  HFONT boldFont = nullptr;
  HBRUSH brush = nullptr;
  std::vector<FormItem> items;  // the list's entries carry their index here plus one
};

// The record of the cover-page dialog (CoverPageFillerDlgProc's lParam), fonts and brush as above.
struct CoverPageDialogState {
  HMODULE resources = nullptr;
  QuorvaneDEVMODE* devmode = nullptr;
  HANDLE printer = nullptr;
  WCHAR path[kFormPathChars] = {};  // the default cover page
  BOOL usePdfViewer = FALSE;
  HFONT bold = nullptr;
  HFONT italic = nullptr;
  HFONT underlined = nullptr;
  HBRUSH brush = nullptr;
};

INT_PTR CALLBACK FormListDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK EditFormDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK CoverPageFillerDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
