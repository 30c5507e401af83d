// The editor of the printer's resolution list: which entries the General page offers, and the
// user's own entries.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <drvui/message_boxes.h>
#include <drvui/services.h>
#include <drvui/utilities.h>
#include <settings/devmode.h>
#include <settings/printer_key.h>
#include <win/commctrl.h>

#include "sheet/general_page.h"
#include "sheet/sheet_controls.h"
#include "sheet/sheet_services.h"

using namespace drvui_internal;

namespace {

// The form reads a name into this many characters.
constexpr int kDefaultNameChars = 256;
constexpr int kMinDpi = 50, kMaxDpi = 3000;

constexpr int kListView = 1754, kUserDefinedOnly = 1755, kCheckAll = 1233;
constexpr int kAdd = 1070, kChange = 1071, kDelete = 1072;
constexpr int kName = 1077, kDpiX = 1757, kDpiY = 1758;
constexpr int kListColumnWidth = 250;

constexpr UINT kMsgNoSelection = 834, kMsgCaption = 835, kMsgNoName = 836, kMsgBadDpi = 837, kMsgNoneVisible = 838;

// Copies at most kResolutionNameChars - 1 characters and always writes a terminator, so a longer
// name is cut short rather than overrunning the record's Name buffer.
void CopyName(WCHAR* to, std::u16string_view text) {
  const std::size_t n = std::min<std::size_t>(text.size(), kResolutionNameChars - 1);
  std::memcpy(to, text.data(), n * sizeof(WCHAR));
  to[n] = 0;
}

// The control's text as an unsigned number in 50..3000, or -1.
int ReadDpi(HWND dialog, int id) {
  // Reads up to 32 characters, so digits typed past that are not seen here.
  const std::u16string text = ControlText(dialog, id, 32);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](WCHAR c) { return c >= u'0' && c <= u'9'; }))
    return -1;
  // Five digits at most fit an int without overflow in the loop below; e.g. "123456" is rejected
  // here before any arithmetic.
  if (text.size() > 5) return -1;
  int value = 0;
  // Leading zeros are accepted: "0300" gives 300, while "30000" gives 30000 and fails the range
  // test below.
  for (WCHAR c : text) value = value * 10 + (c - u'0');
  return value >= kMinDpi && value <= kMaxDpi ? value : -1;
}

// The editor's state: its parameter block and whether the list view is being refilled (the
// check boxes then follow the list, not the other way round).
struct ResolutionEditorState {
  // Not owned: it points at the caller's record, which outlives the modal dialog.
  ResolutionListDialogRecord* record;
  // Inserting rows and setting their check marks raise LVN_ITEMCHANGED; while this is set, those
  // notices are not written back into the entries' Visible flags.
  bool filling = false;
};

ResolutionEditorState* EditorState(HWND dialog) {
  // Null before WM_INITDIALOG has stored the state and after WM_DESTROY has cleared it.
  return reinterpret_cast<ResolutionEditorState*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

// Change and Delete are enabled only when the selected row maps to a user-defined entry; no
// selection, a stale index or a built-in entry disables both.
void EnableResolutionButtons(HWND dialog, ResolutionEditorState* state) {
  const LPARAM index = SelectedRowData(GetDlgItem(dialog, kListView));
  const auto& entries = *state->record->list;
  // The row's data is an index into the full list, not a row number, so this holds while the
  // user-defined-only filter hides rows.
  const bool userDefined =
      index >= 0 && static_cast<std::size_t>(index) < entries.size() && entries[static_cast<std::size_t>(index)].Custom;
  EnableWindow(GetDlgItem(dialog, kChange), userDefined);
  EnableWindow(GetDlgItem(dialog, kDelete), userDefined);
}

// Rebuilds the rows from the whole list each time, so the view always matches the entries,
// including after an add or delete; `row` is clamped by FillCheckListView.
void FillResolutionListView(HWND dialog, ResolutionEditorState* state, int row) {
  std::vector<CheckListRow> rows;
  for (const ResolutionRecord& entry : *state->record->list)
    rows.push_back({entry.Name, entry.Visible != 0, entry.Custom != 0});
  // Cleared again before EnableResolutionButtons so that later user clicks update the entries.
  state->filling = true;
  FillCheckListView(dialog, kListView, kUserDefinedOnly, kCheckAll, rows, row);
  state->filling = false;
  EnableResolutionButtons(dialog, state);
}

// Runs the resolution form over a record; TRUE on OK.
BOOL RunResolutionForm(HWND owner, ResolutionListDialogRecord* record, ResolutionRecord* entry) {
  // The form edits `entry` in place and writes to it only when its OK checks pass.
  ResolutionFormRecord form{record->resources, record->devmode, entry};
  return DialogBoxParamW(record->resources, u"IDD_RESOLUTION", owner, ResolutionDlgProc,
                         reinterpret_cast<LPARAM>(&form)) == IDOK;
}

int Message(HMODULE resources, HWND owner, UINT text, UINT style) {
  return ShowStringMessageBox(resources, owner, text, kMsgCaption, style);
}

}  // namespace

// Shows the editor over a list built for this devmode and printer; the list is written back only
// when the user leaves with OK, and the result is that write's result.
BOOL ShowResolutionListEditor(HMODULE resources, QuorvaneDEVMODE* devmode, HWND owner, HANDLE printer) {
  if (!devmode) return FALSE;
  ResolutionList list;
  BuildResolutionList(resources, devmode, printer, &list);
  ResolutionListDialogRecord record{resources, devmode, &list};
  if (DialogBoxParamW(resources, u"EDITRESOLUTIONLIST", owner, ResolutionListDlgProc,
                      reinterpret_cast<LPARAM>(&record)) != IDOK)
    return FALSE;
  // The dialog has edited `list` in place, so this stores the user's visibility and custom
  // entries.
  return REG_SetResolutions(devmode, &list);
}

// Procedure of the list editor; its heap state is created on WM_INITDIALOG and freed on
// WM_DESTROY.
INT_PTR CALLBACK ResolutionListDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* record = reinterpret_cast<ResolutionListDialogRecord*>(lParam);
    // Without a list there is nothing to edit, so the dialog ends as if cancelled and no state is
    // allocated.
    if (!record || !record->list) {
      return CloseDialog(dialog, IDCANCEL);
    }
    auto* state = new ResolutionEditorState{record};
    SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(state));
    CenterDialog(dialog);
    HWND list = GetDlgItem(dialog, kListView);
    InitCheckListView(list, kListColumnWidth);
    // Selects the first row shown.
    FillResolutionListView(dialog, state, 0);
    return TRUE;
  }
  // Messages that arrive before WM_INITDIALOG or after WM_DESTROY find no state and are left to
  // the default handling.
  ResolutionEditorState* state = EditorState(dialog);
  if (!state) return FALSE;
  ResolutionList& entries = *state->record->list;
  HWND list = GetDlgItem(dialog, kListView);
  switch (message) {
    case WM_DESTROY:
      // Cleared before the delete so a late message cannot reach freed state.
      SetWindowLongPtrW(dialog, DWLP_USER, 0);
      delete state;
      return FALSE;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (!header || header->idFrom != kListView) return FALSE;
      if (header->code == NM_CLICK) {
        EnableResolutionButtons(dialog, state);
      } else if (header->code == LVN_ITEMCHANGED && !state->filling) {
        const auto* change = reinterpret_cast<const NMLISTVIEW*>(lParam);
        if (CheckChanged(*change)) {
          const LPARAM index = change->lParam;
          if (index >= 0 && static_cast<std::size_t>(index) < entries.size())
            entries[static_cast<std::size_t>(index)].Visible = (change->uNewState & LVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(2) ? 1 : 0;
        }
        if (SelectionChanged(*change))
          EnableResolutionButtons(dialog, state);
      }
      return FALSE;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kCheckAll: {
          const BOOL checked = IsDlgButtonChecked(dialog, kCheckAll) == BST_CHECKED;
          CheckAllRows(list, checked);
          // Also covers entries hidden by the user-defined-only filter, which CheckAllRows cannot
          // reach.
          for (auto& entry : entries) entry.Visible = checked ? 1 : 0;
          return TRUE;
        }
        case kUserDefinedOnly:
          // Refilling applies the new state of the filter box and selects the first row shown.
          FillResolutionListView(dialog, state, 0);
          return TRUE;
        case kAdd: {
          ResolutionRecord entry{};
          entry.Visible = 1;
          entry.Custom = 1;
          if (RunResolutionForm(dialog, state->record, &entry)) {
            entries.push_back(entry);
            // The item count before the refill is where the new, last row lands; e.g. with 7 rows
            // shown the new entry becomes row 7, and the clamp keeps it in range.
            FillResolutionListView(dialog, state, static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)));
          }
          return TRUE;
        }
        case kChange:
        case kDelete: {
          const int row = SelectedRow(list);
          // A row with no readable data gives -1 and falls into the no-selection message.
          const LPARAM index = row >= 0 ? RowData(list, row) : -1;
          if (index < 0 || static_cast<std::size_t>(index) >= entries.size()) {
            Message(state->record->resources, dialog, kMsgNoSelection, MB_ICONINFORMATION);
            return TRUE;
          }
          auto& entry = entries[static_cast<std::size_t>(index)];
          // The buttons are disabled for built-in entries; an activation must not reach them either.
          if (!entry.Custom) return TRUE;
          if (LOWORD(wParam) == kChange) {
            // The form works on a copy, so Cancel leaves the entry as it was; OK also sets it
            // visible again.
            ResolutionRecord copy = entry;
            if (RunResolutionForm(dialog, state->record, &copy)) {
              entry = copy;
              FillResolutionListView(dialog, state, row);
            }
          } else {
            // Later entries shift down one index; the refill rebuilds every row's data, and
            // reselecting the same row number lands on the next entry.
            entries.erase(entries.begin() + index);
            FillResolutionListView(dialog, state, row);
          }
          return TRUE;
        }
        case IDOK:
          // OK is refused while every entry is hidden, so at least one resolution stays on offer.
          if (std::none_of(entries.begin(), entries.end(), [](const ResolutionRecord& r) { return r.Visible != 0; })) {
            Message(state->record->resources, dialog, kMsgNoneVisible, MB_ICONINFORMATION);
            return TRUE;
          }
          return CloseDialog(dialog, IDOK);
        case IDCANCEL:
          return CloseDialog(dialog, IDCANCEL);
      }
      return FALSE;
  }
  return FALSE;
}

INT_PTR CALLBACK ResolutionDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // The form has no heap state: its record lives on RunResolutionForm's stack for the whole modal
  // loop.
  if (message == WM_INITDIALOG) {
    auto* form = reinterpret_cast<ResolutionFormRecord*>(lParam);
    if (!form || !form->record) {
      return CloseDialog(dialog, IDCANCEL);
    }
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    CenterDialog(dialog);
    // Holds typed names to what CopyName keeps, so the stored name is not cut short silently.
    SendDlgItemMessageW(dialog, kName, EM_LIMITTEXT, kResolutionNameChars - 1, 0);
    SetDlgItemTextW(dialog, kName, form->record->Name);
    // A zero DPI, as in a new entry, leaves the field empty rather than showing 0.
    if (form->record->DpiX != 0) SetDlgItemInt(dialog, kDpiX, static_cast<UINT>(form->record->DpiX), FALSE);
    if (form->record->DpiY != 0) SetDlgItemInt(dialog, kDpiY, static_cast<UINT>(form->record->DpiY), FALSE);
    return TRUE;
  }
  // Only commands are handled after initialisation; all other messages go to the default handling.
  auto* form = reinterpret_cast<ResolutionFormRecord*>(GetWindowLongPtrW(dialog, DWLP_USER));
  if (!form || message != WM_COMMAND) return FALSE;
  switch (LOWORD(wParam)) {
    case IDOK: {
      // Checks run name, then X, then Y; the first failure shows its message, focuses that field
      // and keeps the form open.
      const std::u16string name = ControlText(dialog, kName, kDefaultNameChars);
      if (name.empty()) {
        Message(form->resources, dialog, kMsgNoName, MB_ICONINFORMATION);
        SetFocus(GetDlgItem(dialog, kName));
        return TRUE;
      }
      const int x = ReadDpi(dialog, kDpiX);
      if (x < 0) {
        Message(form->resources, dialog, kMsgBadDpi, MB_ICONINFORMATION);
        SetFocus(GetDlgItem(dialog, kDpiX));
        return TRUE;
      }
      const int y = ReadDpi(dialog, kDpiY);
      if (y < 0) {
        Message(form->resources, dialog, kMsgBadDpi, MB_ICONINFORMATION);
        SetFocus(GetDlgItem(dialog, kDpiY));
        return TRUE;
      }
      // Reached only when all three checks passed, so the record is written all at once or not at
      // all.
      CopyName(form->record->Name, name);
      form->record->DpiX = x;
      form->record->DpiY = y;
      // Every entry saved through the form is a shown, user-defined entry, whatever its flags were
      // before.
      form->record->Visible = 1;
      form->record->Custom = 1;
      return CloseDialog(dialog, IDOK);
    }
    case IDCANCEL:
      return CloseDialog(dialog, IDCANCEL);
  }
  return FALSE;
}
