// The General page of the document property sheet with its dialogs (pages per sheet, preview
// overlay), the papers editor with its paper form, and the resolution list editor with its
// resolution form. The page procedure GenericDlgProc is declared with the page table.
#pragma once
#include <settings/paper_list.h>
#include <win/shlobj.h>
#include <win/windows.h>

struct PropertySheetContext;
struct QuorvaneDEVMODE;

// ---- Resolutions ----

// Whether the data file's "UI Resolutions" leaves the resolution of that name shown; TRUE for a
// missing name or data file.
BOOL IsResolutionShown(LPCWSTR name, LPCWSTR dataFile);
// Appends the seven built-in resolutions: names from the resource library's strings 65-71, or
// the English texts without it; each visible unless the data file hides it; none user-defined.
void BuildDefaultResolutionList(HMODULE resources, LPCWSTR dataFile, ResolutionList* list);
// "EDITRESOLUTIONLIST" over the printer's list; TRUE when the user pressed OK and the list was
// written to the registry.
BOOL ShowResolutionListEditor(HMODULE resources, QuorvaneDEVMODE* devmode, HWND owner, HANDLE printer);

// The parameter blocks of the two resolution dialogs.
struct ResolutionListDialogRecord {
  HMODULE resources;
  QuorvaneDEVMODE* devmode;
  ResolutionList* list;
};
struct ResolutionFormRecord {
  HMODULE resources;
  QuorvaneDEVMODE* devmode;
  ResolutionRecord* record;   // read at opening, written on OK
};
INT_PTR CALLBACK ResolutionListDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ResolutionDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// ---- Papers ----

// The parameter block of "EDITPAPERLIST" (and of the paper form, with the record it edits).
struct PaperEditorRecord {
  HMODULE resources;
  HANDLE printer;
  QuorvaneDEVMODE* devmode;
};
struct PaperFormRecord {
  HMODULE resources;
  QuorvaneDEVMODE* devmode;   // its resolutions check a size in pixels
  PaperRecord* paper;         // read at opening (change), written on OK
};
INT_PTR CALLBACK EditPapersDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK AddPaperDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK EditPaperDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The edit's text (20 characters) as a decimal number, times 10 with the millimetre button
// checked or 100 with the inch button, rounded halves up; 0 for no number.
LONG ReadDimensionEdit(HWND window, int edit, int millimetreButton, int inchButton);
// Unit 0 shows value / 100 with two decimals, unit 1 value / 10 with one, unit 2 the value.
void ShowDimensionEdit(HWND window, int edit, LONG value, DWORD unit);
// The decimal filter of the paper form's size edits: whether a typed character goes on to the
// edit holding `text`.
BOOL DecimalFilterAccepts(LPCWSTR text, WCHAR typed, WCHAR separator);
LRESULT CALLBACK DecimalEditSubclassProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                         DWORD_PTR data);

// What the paper form finds wrong with a value read in a unit (0 inches, 1 millimetres, 2
// pixels): 0 when it is right, else the message's string id (72, 237 or 238). `dpi` is the
// working record's X or Y resolution, for pixels.
UINT CheckPaperDimension(LONG value, DWORD unit, LONG dpi);

// ---- The General page ----

// The paper's width and height as the page shows them for the unit button (115 hundredths of an
// inch, 116 tenths of a millimetre, 117 pixels, another: 0 x 0), swapped for rotated paper or fax
// output in landscape.
void ComputeShownPaperDimensions(const QuorvaneDEVMODE* devmode, BOOL pixelPaper, int unitButton, LONG* width,
                                 LONG* height);
// The selected paper record's size into the record: paper width and length in tenths of a
// millimetre, then the page size in pixels at the record's resolution.
void ApplyPaperRecordToDevMode(QuorvaneDEVMODE* devmode, const PaperRecord& paper);
// The custom resolution a page-leaving check keeps: the number itself when it is 50 to 3000,
// else 3000 for larger numbers and 50 for smaller ones (no number counts as 0).
UINT ClampCustomDpi(UINT value);
// "N-up" pages per sheet of the dialog's list index and back (2 -> 1, 4 -> 2, ... 16 -> 6).
int NUpPagesForIndex(int index);
int NUpIndexForPages(int pages);

BOOL ShowNUpDialog(HMODULE resources, QuorvaneDEVMODE* devmode, HWND owner);
BOOL ShowPreviewOverlayDialog(HMODULE resources, QuorvaneDEVMODE* devmode, HWND owner);
INT_PTR CALLBACK NUpDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK PreviewOverlayDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// ---- Folders and files the pages choose ----

// The folder dialog, starting at the path; the chosen folder's path replaces it. The chosen
// item, or NULL when none was chosen (the caller frees it with CoTaskMemFree).
LPITEMIDLIST BrowseForFolder(HWND owner, LPWSTR path);
// Enables the debug log's folder controls 1293, 1291 and 1292 of the window.
void EnableDebugLoggingControls(HWND window, BOOL enable);
