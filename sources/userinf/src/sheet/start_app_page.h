// The Start application page of the document property sheet: the program started around each
// job with its start mode, window and ordered parameters, the viewing switches after printing and
// the cover-page switch with its dialog.
#pragma once
#include <win/windows.h>

struct PropertySheetContext;
struct QuorvaneDEVMODE;

extern "C" INT_PTR CALLBACK StartAppDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

// The parameter codes 1 to 15 and the positions of the list the page uses.
inline constexpr DWORD kStartAppParameterPositions = 15;
inline constexpr DWORD kStartAppParameterCodes = 16;  // 0 (empty) to 15
// The name a code shows in the lists; "NONE" for 0, NULL outside the table.
LPCWSTR StartAppParameterName(DWORD code);

void ShowStartApplicationPage(HWND page, PropertySheetContext* context);
void ShowApplicationPath(HWND page, QuorvaneDEVMODE* devmode);
void ShowStartAppSettings(HWND page, PropertySheetContext* context, QuorvaneDEVMODE* devmode);
void EnableParameterControls(HWND page, BOOL enable, const QuorvaneDEVMODE* devmode);
void ShowParameterListOptions(HWND page, QuorvaneDEVMODE* devmode);
BOOL IsApplicationParameterUnused(const QuorvaneDEVMODE* devmode, DWORD code);
// Adds the code at the first empty position unless a rule refuses it (a message box says which);
// TRUE when the code is in the list afterwards.
BOOL EnableApplicationParameter(PropertySheetContext* context, HWND page, QuorvaneDEVMODE* devmode, DWORD code);
// The string id of the refusal of a code, 0 when it may be added. Mode 2 and before-printing are
// read from the record, Bates numbering and the group file too, the database upload from the
// registry.
UINT ApplicationParameterRefusal(const QuorvaneDEVMODE* devmode, DWORD code);
// Removes every occurrence of the code and closes the gap; TRUE.
BOOL DisableApplicationParameter(QuorvaneDEVMODE* devmode, DWORD code);
// Stores the path of 1048; with validate the path must expand and open. FALSE when a check failed.
BOOL SetApplication(HWND page, PropertySheetContext* context, BOOL validate);
void ChooseApplicationFile(HWND page, QuorvaneDEVMODE* devmode);
