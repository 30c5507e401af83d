/*
 * Helpers that the sheet's dialogs share for edit fields and for one-column check-box list views.
 * A list is set up once by InitCheckListView and then rebuilt by FillCheckListView. Each row
 * stores its index in the caller's array, and RowData and SelectedRowData return that index rather
 * than the row number. The LVN_ITEMCHANGED tests tell the caller whether a notice changed a row's
 * check mark or its selection.
 */
#include "sheet/sheet_controls.h"

#include <algorithm>

#include <drvui/utilities.h>

namespace drvui_internal {

std::u16string ControlText(HWND dialog, int id, int chars) {
  // One extra character for the terminator that GetDlgItemTextW writes.
  std::u16string text(static_cast<std::size_t>(chars) + 1, u'\0');
  const int n = GetDlgItemTextW(dialog, id, text.data(), chars + 1);
  // Trims the buffer to the characters actually copied; a failed read gives an empty string.
  text.resize(static_cast<std::size_t>(std::max(n, 0)));
  return text;
}

std::u16string KeepIntegerText(HWND dialog, int id, WCHAR* accepted, std::size_t acceptedChars) {
  if (!accepted || acceptedChars == 0) return {};
  // Reads no more than `accepted` can hold with its terminator.
  const std::u16string text = ControlText(dialog, id, static_cast<int>(acceptedChars) - 1);
  if (!text.empty() && !IsIntegerText(text.c_str())) {
    DWORD caret = 0;
    // The selection start stands for the caret; it is read before the text is replaced, which
    // moves it.
    SendDlgItemMessageW(dialog, id, EM_GETSEL, reinterpret_cast<WPARAM>(&caret), 0);
    SetDlgItemTextW(dialog, id, accepted);  // its EN_CHANGE finds the accepted text
    // Puts the caret just before where the rejected character was typed; e.g. a caret at 3 becomes
    // 2, and at 0 it stays 0.
    const DWORD back = caret > 0 ? caret - 1 : 0;
    SendDlgItemMessageW(dialog, id, EM_SETSEL, back, static_cast<LPARAM>(back));
    return accepted;
  }
  // An empty text is accepted too and clears the buffer.
  const std::size_t n = std::min(text.size(), acceptedChars - 1);
  std::copy_n(text.c_str(), n, accepted);
  accepted[n] = 0;
  return text;
}

INT_PTR CloseDialog(HWND dialog, INT_PTR result) {
  EndDialog(dialog, result);
  return TRUE;
}

void Wipe(void* data, std::size_t bytes) {
  // Volatile stores keep the zeroing from being removed as dead writes.
  auto* p = static_cast<volatile unsigned char*>(data);
  while (bytes--) *p++ = 0;
}
void Wipe(std::u16string& text) { Wipe(text.data(), text.size() * sizeof(char16_t)); }

void InitCheckListView(HWND list, int columnWidth) {
  LVCOLUMNW column{};
  column.mask = LVCF_WIDTH;
  column.cx = columnWidth;
  SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
  // The first argument is the mask of styles to change and the second their new values, so only
  // these two styles are switched on.
  SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT,
               LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
}

void FillCheckListView(HWND dialog, int listId, int userOnlyId, int checkAllId, const std::vector<CheckListRow>& rows,
                       int select) {
  HWND list = GetDlgItem(dialog, listId);
  SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
  const bool userOnly = IsDlgButtonChecked(dialog, userOnlyId) == BST_CHECKED;
  int inserted = 0;
  bool allChecked = true;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (userOnly && !rows[i].userDefined) continue;
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = inserted;
    item.pszText = const_cast<LPWSTR>(rows[i].text);
    // The index in `rows`, not the row number, so a filtered view still maps back to the caller's
    // entries.
    item.lParam = static_cast<LPARAM>(i);
    const int at = static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    // A row that fails to insert is skipped and does not count towards `inserted` or the check-all
    // state.
    if (at < 0) continue;
    ListView_SetCheckState(list, at, rows[i].checked);
    allChecked = allChecked && rows[i].checked;
    ++inserted;
  }
  // With no rows shown, the selection and the check-all box are left as they were.
  if (inserted > 0) {
    SelectRow(list, std::clamp(select, 0, inserted - 1));
    CheckDlgButton(dialog, checkAllId, allChecked ? BST_CHECKED : BST_UNCHECKED);
  }
}

void CheckAllRows(HWND list, BOOL checked) {
  const int rows = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  for (int row = 0; row < rows; ++row) ListView_SetCheckState(list, row, checked);
}

int SelectedRow(HWND list) {
  // Starting from -1 searches from the first row, so this finds the first selected row.
  return static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

LPARAM RowData(HWND list, int row) {
  LVITEMW item{};
  item.mask = LVIF_PARAM;
  item.iItem = row;
  // Fails for a row number past the end.
  if (!SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return -1;
  return item.lParam;
}

LPARAM SelectedRowData(HWND list) {
  const int row = SelectedRow(list);
  return row >= 0 ? RowData(list, row) : -1;
}

void SelectRow(HWND list, int row) {
  LVITEMW item{};
  item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  item.state = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  SendMessageW(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
}

bool CheckChanged(const NMLISTVIEW& change) {
  // The check box lives in the state-image bits, so a change there means it was ticked or cleared.
  return (change.uChanged & LVIF_STATE) && ((change.uNewState ^ change.uOldState) & LVIS_STATEIMAGEMASK);
}

bool SelectionChanged(const NMLISTVIEW& change) {
  return (change.uChanged & LVIF_STATE) && ((change.uNewState ^ change.uOldState) & LVIS_SELECTED);
}

}  // namespace drvui_internal
