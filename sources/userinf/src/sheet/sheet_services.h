// Help balloons of the pages and dialogs, and the small services the sheet's pages and dialogs
// share: the suppressible message, string message boxes, the about box, the .NET Framework
// tests and the printer's folders. The ones the print-time code shares are in drvui/services.h.
#pragma once
#include <drvui/services.h>
#include <win/windows.h>

struct PropertySheetContext;
struct QuorvaneDEVMODE;

// ---- Help balloons ----

// The balloons of a page: CreateControlTooltips for the template with the context's printer,
// resource library and working record, "ALL" rows included.
void CreatePageTooltips(LPCWSTR templateName, HWND page, PropertySheetContext* context);
void CreateControlTooltips(LPCWSTR templateName, HWND window, HANDLE printer, HMODULE resources,
                           const QuorvaneDEVMODE* devmode, BOOL matchAll);
// Every page and balloon-bearing dialog passes each message here first: a click on a "?" icon
// pops its balloon.
void ForwardCommandToBalloon(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// TRUE when the balloon of the control now shows the string.
BOOL SetBalloonText(HMODULE resources, int controlId, HWND window, UINT stringId);

// One row of the balloon table, as a test reads it.
struct ControlHelpRow {
  const char16_t* templateName;
  int controlId;
  UINT titleId;
  UINT textId;
  DWORD conditions;   // kBalloonIf... flags, all of which must hold
};
inline constexpr DWORD kBalloonIfShared = 1;
inline constexpr DWORD kBalloonIfNetwork = 2;
inline constexpr DWORD kBalloonIfElevated = 4;
inline constexpr DWORD kBalloonIfAdmin = 8;
inline constexpr int kControlHelpRows = 114;
const ControlHelpRow& GetControlHelpRow(int index);
// The balloon window a row holds now, and its owner; NULL when it holds none.
HWND GetControlHelpBalloon(int index, HWND* owner);

BOOL IsProcessElevated();

// ---- Messages and the about box ----

// The dialog "MESSAGE_DIALOG" unless the printer value is already non-zero; ticking its box
// sets the value so the message never shows again.
void ShowSuppressibleMessage(HMODULE resources, QuorvaneDEVMODE* devmode, HWND owner, UINT textId, UINT captionId,
                             LPCWSTR valueName);
int ShowStringMessageBox(HMODULE resources, HWND owner, UINT textId, UINT captionId, UINT style);
INT_PTR CALLBACK MessageDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// "ABOUTDLG" of the resource library; lParam is kept in the window's user data.
INT_PTR CALLBACK AboutDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// ---- Passwords the settings store refuses ----

// The message for a password that holds a character its stored form cannot carry back; the
// dialog keeps the user at the field.
inline constexpr UINT kPasswordNotStorableText = 2001;
// Whether the store takes the password in its stored-password form (the FTP, SharePoint and
// per-job passwords).
bool IsStorablePassword(LPCWSTR password);
// Whether the store takes it as the SMTP password (its hexadecimal form).
bool IsStorableSmtpPassword(LPCWSTR password);

// ---- .NET Framework 4 ----

BOOL IsNetFrameworkKeyPresent(LPCWSTR version);
BOOL IsNetFramework4KeyPresent();
BOOL IsNetFramework4Installed();

// ---- Folders ----

BOOL GetPrinterDocumentsFolder(LPWSTR output, DWORD outputChars, const QuorvaneDEVMODE* devmode);
// The common application-data folder + "\Quorvane Software LLC\" + name + "\" (+ sub + "\"),
// made level by level; with openToAll its users may create files in it.
BOOL GetCommonAppDataFolder(LPCWSTR subFolder, LPWSTR output, DWORD outputChars, LPCWSTR name, BOOL openToAll);
BOOL GetPrinterCommonAppDataFolder(LPCWSTR subFolder, LPWSTR output, DWORD outputChars,
                                   const QuorvaneDEVMODE* devmode, BOOL openToAll);
