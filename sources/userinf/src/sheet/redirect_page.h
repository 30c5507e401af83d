// The Redirect printing page of the document property sheet, and the stored list of redirect
// targets it shares with the print-time redirect options (FillRedirectPrinterLists and
// BrowseForLogFile are declared with the print-time dialogs).
#pragma once
#include <win/windows.h>

struct PropertySheetContext;
struct QuorvaneDEVMODE;

INT_PTR CALLBACK RedirectprintingDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

// Loads every control of the page from the settings.
void InitRedirectPage(HWND page, PropertySheetContext* context);
// The enabling of the page's controls for redirect on, log on, use copies and ask the user.
void EnableRedirectControls(HWND page, BOOL redirect, BOOL log, BOOL copies, BOOL askUser);
// Drops stored targets that are no longer installed and closes up the rest; with no target left
// the user is asked at print time. Per job, the Save As option defaults hold the list.
void CompactRedirectPrinterList(QuorvaneDEVMODE* devmode, BOOL perJob);
// Stores the log file field, checking it first when asked. FALSE for an empty field that must
// be filled; a refused file is told, keeps the page, and gives TRUE with nothing stored.
BOOL SaveRedirectLogFile(HWND page, PropertySheetContext* context, BOOL validate);

#include <string>
#include <vector>

namespace drvui_internal {
// The rows of a list box: the selected ones (of a single- or multi-select list), one row's text,
// and every row's text.
std::vector<int> SelectedListRows(HWND list);
std::u16string ListRowText(HWND list, int row);
std::vector<std::u16string> AllListRows(HWND list);
}  // namespace drvui_internal
