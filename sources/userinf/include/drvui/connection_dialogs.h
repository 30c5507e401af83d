// The dialogs that say where a job's output goes after printing: e-mail with its SMTP server,
// SharePoint, and the FTP connections. The e-mail and SharePoint dialogs work on the printer's
// settings or, from the print-time Save As options, on the remembered Save As defaults.
#pragma once
#include <win/windows.h>

struct QuorvaneDEVMODE;

// The e-mail dialog's parameters, and the SMTP sub-dialog's (on a copy). The password is held
// in clear only here, in memory.
struct EmailSettingsRecord {
  HMODULE resources;
  HANDLE printer;
  DWORD perJob;  // 1: the Save As option defaults
  QuorvaneDEVMODE* devmode;
  WCHAR smtpServer[128];
  WCHAR smtpPort[6];
  WCHAR smtpSenderEmail[65];
  WCHAR smtpUserName[65];
  WCHAR smtpPassword[65];
  DWORD useSsl;
};

struct SharePointRecord {
  BOOL perJob;
  QuorvaneDEVMODE* devmode;
  HMODULE resources;
};

// The SharePoint dialog's result when the user chose to keep settings without credentials; the
// callers switch the upload off on it.
inline constexpr INT_PTR kSharePointWithoutCredentials = 5;

// The event the e-mail sender sets when it has finished a test message.
inline constexpr const WCHAR* kEmailSenderFinishEvent = u"Global\\FleetdeskEmailSenderFinish";

INT_PTR CALLBACK EmailSettingsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK SmtpSettingsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK SharePointDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Runs "IDD_SMTP_SETTINGS" on a copy of the record; the copy replaces the record only when the
// dialog ends with 1. The dialog's result.
INT_PTR ShowSmtpSettingsDialog(EmailSettingsRecord* record, HWND owner);

// Not empty, and holding both "." and "@".
BOOL IsValidEmailAddress(LPCWSTR text);
// Every ";"-separated part passes IsValidEmailAddress; FALSE for an empty text or part.
BOOL IsValidEmailAddressList(LPCWSTR text);

void EnableSmtpSettingsButton(HWND dialog, BOOL enable);
void EnableEmailMessageControls(HWND dialog, BOOL enable);
void EnableAuditLogControls(HWND dialog, BOOL enable);

// "EMAILSETTINGS_DIALOG" for the printer (fromSaveAs 0) or the Save As defaults (1); nothing
// without an owner or record.
void ShowEmailSettingsDialog(HMODULE resources, HWND owner, HANDLE printer, QuorvaneDEVMODE* devmode, BOOL fromSaveAs);
// "SHAREPOINT_DIALOG"; the dialog's result, 0 without an owner or record.
INT_PTR ShowSharePointDialog(HMODULE resources, HWND owner, QuorvaneDEVMODE* devmode, BOOL fromSaveAs);
// "FTP_CONNECTION_LIST_DIALOG"; nothing without an owner or record.
void ShowFtpConnectionListDialog(HMODULE resources, HWND owner, QuorvaneDEVMODE* devmode, HANDLE printer);
