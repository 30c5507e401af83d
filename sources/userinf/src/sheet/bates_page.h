// The Bates numbering page of the document property sheet and its new-format dialog, over the
// process's table of Bates formats; and the pure rules of the page (the sample, the offsets'
// signs, the rotation as shown), which tests read directly.
#pragma once
#include <string>

#include <win/windows.h>

#include "sheet/bates_formats.h"

struct PropertySheetContext;

INT_PTR CALLBACK BatesDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
// IDD_NEWBATES; its parameter is a NewBatesRecord.
INT_PTR CALLBACK NewBatesDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
struct NewBatesRecord {
  HMODULE resources;
  WCHAR* name;  // kBatesNameChars characters
};

void FillBatesFormatList(HWND page, PropertySheetContext* context);
void ShowBatesPage(HWND page, PropertySheetContext* context);
void EnableBatesControls(HWND page, BOOL enable);
void UpdateBatesDeleteButton(HWND page, PropertySheetContext* context);
void ShowBatesOptions(HWND page, PropertySheetContext* context, int index, BOOL fill);
// The item data of the selection of 1141; -1 without one.
int GetSelectedBatesFormatIndex(HWND page);
// Removes the format selected in 1141 from the table; nothing without a selection.
void DeleteSelectedBatesFormat(HWND page);

// ---- The rules ----

inline constexpr DWORD kBatesSampleChars = 55;
// The prefix when used, the padding up to NumberLength, then the first number.
std::u16string BuildBatesSample(const BatesFormat& format);
// Left positions keep XOffset >= 0, right ones <= 0; top positions keep YOffset <= 0, bottom
// ones >= 0; the centre changes nothing. TRUE when an offset was negated.
BOOL ForceBatesOffsetSigns(BatesFormat* format);
// The offset typed for the position, negated when its sign contradicts it.
int BatesOffsetForPosition(int position, bool horizontal, int typed);
// Rotation is stored as (360 - shown) mod 360; both directions are the same map.
int BatesRotationFromShown(int shown);
