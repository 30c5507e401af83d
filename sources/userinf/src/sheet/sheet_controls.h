// Small control helpers the sheet's dialogs share: edit texts, the check-box list views of the
// paper and resolution editors, and closing a modal dialog from its procedure.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include <win/commctrl.h>
#include <win/windows.h>

namespace drvui_internal {

// The control's text, read into at most `chars` characters.
std::u16string ControlText(HWND dialog, int id, int chars);

// A number edit's answer to EN_CHANGE: a text that is empty or a whole number becomes the last
// accepted text (`accepted`, `acceptedChars` with its terminator); any other is put back to the
// accepted one with the caret one place back. The text the edit then holds.
std::u16string KeepIntegerText(HWND dialog, int id, WCHAR* accepted, std::size_t acceptedChars);

// Ends the modal dialog with `result`; TRUE, as its procedure returns for the message.
INT_PTR CloseDialog(HWND dialog, INT_PTR result);

// Buttons and controls of a dialog by id.
inline void Enable(HWND dialog, int id, bool on) { EnableWindow(GetDlgItem(dialog, id), on ? TRUE : FALSE); }
inline void Check(HWND dialog, int id, bool on) { CheckDlgButton(dialog, id, on ? BST_CHECKED : BST_UNCHECKED); }
inline bool Checked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

// Zeroes memory that held a secret, in a way the compiler keeps.
void Wipe(void* data, std::size_t bytes);
void Wipe(std::u16string& text);

// ---- List views of one column with a check box a row ----

// Gives the list its one column and turns on check boxes and full-row selection.
void InitCheckListView(HWND list, int columnWidth);
// One entry of an editor's list.
struct CheckListRow {
  LPCWSTR text;
  bool checked;
  bool userDefined;
};
// Refills the dialog's list with the rows (only the user-defined ones when the box userOnlyId is
// checked), each row carrying its index in `rows`; selects `select`, clamped to the rows shown,
// and with any row shown ticks the box checkAllId when all of them are checked, else clears it.
void FillCheckListView(HWND dialog, int listId, int userOnlyId, int checkAllId, const std::vector<CheckListRow>& rows,
                       int select);
// Checks or unchecks every row.
void CheckAllRows(HWND list, BOOL checked);
// The selected row, -1 without one.
int SelectedRow(HWND list);
// The data a row carries, -1 when there is no such row.
LPARAM RowData(HWND list, int row);
// The data the selected row carries, -1 without one.
LPARAM SelectedRowData(HWND list);
// Selects and focuses a row and scrolls it into view.
void SelectRow(HWND list, int row);
// Whether an LVN_ITEMCHANGED notice changed the row's check box, or its selection.
bool CheckChanged(const NMLISTVIEW& change);
bool SelectionChanged(const NMLISTVIEW& change);

}  // namespace drvui_internal
