// The Text output page of the document property sheet and its layout dialog (margins and the
// character grid).
#pragma once
#include <win/windows.h>

struct PropertySheetContext;
struct QuorvaneDEVMODE;

INT_PTR CALLBACK TextOutputDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK TextOutputAdvancedDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Empties and fills the six lists, then shows the settings.
void InitTextOutputPage(HWND page, PropertySheetContext* context);
// Shows the settings and applies the enabling rules; a stored formatting style 3 becomes 2.
void ShowTextOutputSettings(HWND page, PropertySheetContext* context);
// With a separate text folder, that folder must be given and usable; FALSE keeps the page.
BOOL ValidateTextOutputPage(HWND page, PropertySheetContext* context);
// "IDD_TEXTOUTPUT_ADVANCED" over the record; nothing without an owner or a record.
INT_PTR ShowTextOutputAdvancedDialog(HMODULE resources, HWND owner, QuorvaneDEVMODE* devmode);
int ClampInt(int value, int low, int high);

// The values of one list of the page in list order, with the string id of each item.
struct TextOutputListItem {
  DWORD value;
  UINT textId;
};
struct TextOutputList {
  int control;
  const TextOutputListItem* items;
  int count;
};
// The six lists: formatting style, encoding, line breaks, glyph conversion, action on existing
// files, added space.
const TextOutputList* TextOutputLists(int* count);
