// The Profile manager page of the document property sheet with its Add, Delete and Export
// dialogs, over the profile functions the module exports.
#pragma once
#include <win/windows.h>

struct PropertySheetContext;

INT_PTR CALLBACK ProfileManagerDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
// The dialogs' lParam is the sheet's context.
INT_PTR CALLBACK AddProfileDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK DeleteProfileDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ExportProfileDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Imports the common profiles and refills the list: entry 0 "no profile", then every visible
// profile; selects the context's SelectedProfile (case ignored), else entry 0.
void FillProfiles(HWND page, PropertySheetContext* context);
// The selected entry's text into the buffer (260 characters); always TRUE.
BOOL GetProfileFromCombo(HWND page, LPWSTR buffer);
// The description of the selected profile, after the "Description:" line with the prefix flag;
// FALSE (the text a blank) when the profile's header cannot be read.
BOOL ShowProfileDetails(HWND page, PropertySheetContext* context, BOOL prefix);
// Applies the named profile to the working record; the sheet learns of the change only when it
// succeeded.
BOOL SetValuesFromProfile(HWND page, PropertySheetContext* context, LPCWSTR name);
