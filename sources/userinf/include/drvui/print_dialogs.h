// The small dialogs of the print-time hand-off and of the Save As dialog: the PDF password
// prompt, the choice of redirect printers, and the Save As forms of the redirect and watermark
// options. The entry points that the hand-off calls are in print_time.h; these are the dialog
// procedures and the helpers they share, open to the tests.
#pragma once
#include <win/windows.h>

#include <string>
#include <vector>

struct QuorvaneDEVMODE;

// ---- Password prompt ("IDD_PDF_PASSWORD") ----
inline constexpr DWORD kPasswordEditLimit = 66;  // typing stops here; longer than any valid one
inline constexpr int kPasswordWeak = 1;
inline constexpr int kPasswordMedium = 2;
inline constexpr int kPasswordStrong = 3;
// 0 empty, 1 weak, 2 medium, 3 strong.
int RatePasswordStrength(LPCWSTR text);

// What the prompt is shown with (its DialogBoxParamW parameter).
struct PdfPasswordParams {
  HMODULE resources = nullptr;
  QuorvaneDEVMODE* devmode = nullptr;
  BOOL fromSaveAs = FALSE;
  DWORD jobId = 0;
  int strength = 0;  // of the password typed so far, for the label's colour
};
INT_PTR CALLBACK PdfPasswordDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// ---- Redirect printer choice ("SELECTPRINTER") ----
struct PrinterListItem {
  std::u16string name;
  HICON icon = nullptr;  // 48 x 48, owned by the list
  BOOL isDefault = FALSE;
};
struct SelectPrinterParams {
  HMODULE resources = nullptr;
  QuorvaneDEVMODE* devmode = nullptr;
  std::vector<std::u16string>* printers = nullptr;
  HBRUSH banner = nullptr;  // 0xD9D9D9, for the static 1738
};
INT_PTR CALLBACK SelectPrinterDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Fills the owner-drawn list 1783 with every local and connected printer but the record's own;
// the items live until the list is filled again or the dialog goes.
void FillPrinterList(HWND dialog, const QuorvaneDEVMODE* devmode);
// The item of a row of the list 1783, NULL for none.
const PrinterListItem* GetPrinterListItem(HWND dialog, int index);
// A 48 x 48 icon for the printer; the caller destroys it.
HICON GetPrinterIcon(LPCWSTR printerName);

// ---- Save As options ----
struct OptionDialogParams {
  HMODULE resources = nullptr;
  HANDLE printer = nullptr;  // for help
  QuorvaneDEVMODE* devmode = nullptr;
};
INT_PTR ShowRedirectSaveAsDialog(HMODULE resources, HWND owner, HANDLE printer, QuorvaneDEVMODE* devmode);
INT_PTR CALLBACK RedirectSaveAsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Lists 1226 (available) and 1228 (targets), after dropping stored targets that are no longer
// installed: per job the remembered Save As choice, else the printer's redirect list. The
// stored "<<DEFAULT>>" shows as "Use the user default printer", which is otherwise offered at
// the top of the available printers; the printer itself is never offered.
void FillRedirectPrinterLists(HWND dialog, QuorvaneDEVMODE* devmode, BOOL perJob);

// The open-file dialog for a log file (into the edit control), starting in the printer's common
// "Logs" folder.
void BrowseForLogFile(HWND dialog, int editId, QuorvaneDEVMODE* devmode);
// The open-file dialog for the watermark pictures, portrait (1062, 1078) or landscape (1069,
// 1085), starting in the printer's watermark folder. The regular picture is stored in the record,
// the printer's first-page picture in the registry; without a record (NULL) no folder is offered
// and only the field is filled. The Save As options' first-page picture is a choice for one job:
// BrowseFirstPageImage only fills its field.
void BrowseWatermarkFile(HWND dialog, BOOL portrait, QuorvaneDEVMODE* devmode);
void BrowseFirstWatermarkFile(HWND dialog, BOOL portrait, QuorvaneDEVMODE* devmode);
void BrowseFirstPageImage(HWND dialog, BOOL portrait, QuorvaneDEVMODE* devmode);

INT_PTR ShowWatermarkSaveAsDialog(HMODULE resources, HWND owner, HANDLE printer, QuorvaneDEVMODE* devmode);
INT_PTR CALLBACK WatermarkSaveAsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
void UpdateWatermarkPageLabels(HWND dialog);
BOOL WatermarkFileExists(const QuorvaneDEVMODE* devmode, LPCWSTR path);
void SelectWatermarkPositionItem(DWORD flag, HWND dialog, int control);
void EnableFirstImageControls(HWND dialog, BOOL enable);

// The twelve entries of the position lists, in list order, and the stored flag of each.
inline constexpr int kWatermarkPositionCount = 12;
inline constexpr int kWatermarkPositionOther = 11;  // a flag not in the list shows here
DWORD WatermarkPositionFlag(int listIndex);          // 0 for an index outside the list
int WatermarkPositionListIndex(DWORD flag);
// The brightness lists: entry i is 100 - 10 i percent and stands for the stored value 10 i.
inline constexpr int kBrightnessEntries = 10;
int BrightnessListIndex(int storedValue);  // 0 to 9
int BrightnessStoredValue(int listIndex);

