// The post-print, e-mail, SharePoint, FTP and uploader settings of a printer, one getter
// REG_Get<Name> and one setter REG_Set<Name> per value, with the common rules of
// registry_settings.h. Further getter shapes of these sections:
// - T0 texts refuse a NULL buffer before reading (no size query through a NULL buffer);
// - S+ switches store the row's default into *value (FALSE, nothing stored, for a NULL record
//   or pointer), then TRUE for "yes" in any letter case or FALSE for any other stored text, and
//   return TRUE only when the value was read;
// - Nr numbers are returned, the row's default when missing, unreadable or for a NULL record;
// - FTP connection numbers (N+) store 0, then the stored number, and return TRUE only when read.
// Passwords are kept in the stored-password encoding (at most 129 characters) or, for the SMTP
// password, in the hexadecimal text form (at most 162 characters of 0x10 to 0xFF); their getters
// return the password as entered, and a buffer too small for all of it gives FALSE with *size
// the bytes needed, never a shortened password.
#pragma once

#include <win/windows.h>

struct QuorvaneDEVMODE;

// ---- Texts ----
BOOL REG_GetPostPrintFtpSendingProgram(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size);
BOOL REG_SetPostPrintFtpSendingProgram(const QuorvaneDEVMODE* devmode, LPCWSTR text);
BOOL REG_GetPostPrintHttpUtility(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size);
BOOL REG_SetPostPrintHttpUtility(const QuorvaneDEVMODE* devmode, LPCWSTR text);
BOOL REG_GetPostPrintDatabaseUtility(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size);
BOOL REG_SetPostPrintDatabaseUtility(const QuorvaneDEVMODE* devmode, LPCWSTR text);
BOOL REG_GetPostPrintMFilesUtility(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size);
BOOL REG_SetPostPrintMFilesUtility(const QuorvaneDEVMODE* devmode, LPCWSTR text);
BOOL REG_GetEmailSmtpServer(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size);
BOOL REG_SetEmailSmtpServer(const QuorvaneDEVMODE* devmode, LPCWSTR text);
BOOL REG_GetEmailSmtpPort(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size);
BOOL REG_SetEmailSmtpPort(const QuorvaneDEVMODE* devmode, LPCWSTR text);
BOOL REG_GetEmailSmtpSenderEmail(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size);
BOOL REG_SetEmailSmtpSenderEmail(const QuorvaneDEVMODE* devmode, LPCWSTR text);
BOOL REG_GetEmailSmtpUserName(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size);
BOOL REG_SetEmailSmtpUserName(const QuorvaneDEVMODE* devmode, LPCWSTR text);
BOOL REG_GetEmailSender(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size);
BOOL REG_SetEmailSender(const QuorvaneDEVMODE* devmode, LPCWSTR text);
BOOL REG_GetEmailTo(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size);
BOOL REG_SetEmailTo(const QuorvaneDEVMODE* devmode, LPCWSTR text);
BOOL REG_GetEmailCc(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size);
BOOL REG_SetEmailCc(const QuorvaneDEVMODE* devmode, LPCWSTR text);
BOOL REG_GetEmailBcc(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size);
BOOL REG_SetEmailBcc(const QuorvaneDEVMODE* devmode, LPCWSTR text);
BOOL REG_GetEmailSubject(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size);
BOOL REG_SetEmailSubject(const QuorvaneDEVMODE* devmode, LPCWSTR text);
BOOL REG_GetEmailBody(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size);
BOOL REG_SetEmailBody(const QuorvaneDEVMODE* devmode, LPCWSTR text);
BOOL REG_GetEmailLoggingDirectory(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size);
BOOL REG_SetEmailLoggingDirectory(const QuorvaneDEVMODE* devmode, LPCWSTR text);
BOOL REG_GetEmailAuditLoggingDirectory(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size);
BOOL REG_SetEmailAuditLoggingDirectory(const QuorvaneDEVMODE* devmode, LPCWSTR text);
BOOL REG_GetSharePointServer(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size);
BOOL REG_SetSharePointServer(const QuorvaneDEVMODE* devmode, LPCWSTR text);
BOOL REG_GetSharePointDirectory(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size);
BOOL REG_SetSharePointDirectory(const QuorvaneDEVMODE* devmode, LPCWSTR text);
BOOL REG_GetSharePointUser(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size);
BOOL REG_SetSharePointUser(const QuorvaneDEVMODE* devmode, LPCWSTR text);
BOOL REG_GetSharePointLogfile(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size);
BOOL REG_SetSharePointLogfile(const QuorvaneDEVMODE* devmode, LPCWSTR text);

// ---- Texts without a size query (T0) ----
BOOL REG_GetPostPrintPreviewWindowOverlay(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size);
BOOL REG_SetPostPrintPreviewWindowOverlay(const QuorvaneDEVMODE* devmode, LPCWSTR text);
BOOL REG_GetPostPrintEmailSendingProgram32Bit(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size);
BOOL REG_SetPostPrintEmailSendingProgram32Bit(const QuorvaneDEVMODE* devmode, LPCWSTR text);
BOOL REG_GetPostPrintEmailSendingProgram64Bit(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size);
BOOL REG_SetPostPrintEmailSendingProgram64Bit(const QuorvaneDEVMODE* devmode, LPCWSTR text);
BOOL REG_GetPostPrintSharePointUtility(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size);
BOOL REG_SetPostPrintSharePointUtility(const QuorvaneDEVMODE* devmode, LPCWSTR text);

// ---- Switches ----
BOOL REG_GetPostPrintOpenOutputFolder(const QuorvaneDEVMODE* devmode);
BOOL REG_SetPostPrintOpenOutputFolder(const QuorvaneDEVMODE* devmode, BOOL flag);
BOOL REG_GetPostPrintSendInEmail(const QuorvaneDEVMODE* devmode);
BOOL REG_SetPostPrintSendInEmail(const QuorvaneDEVMODE* devmode, BOOL flag);
BOOL REG_GetPostPrintViewInDefaultViewer(const QuorvaneDEVMODE* devmode);
BOOL REG_SetPostPrintViewInDefaultViewer(const QuorvaneDEVMODE* devmode, BOOL flag);
BOOL REG_GetPostPrintOpenLeafscope(const QuorvaneDEVMODE* devmode);
BOOL REG_SetPostPrintOpenLeafscope(const QuorvaneDEVMODE* devmode, BOOL flag);
BOOL REG_GetPostPrintPreviewWindow(const QuorvaneDEVMODE* devmode);
BOOL REG_SetPostPrintPreviewWindow(const QuorvaneDEVMODE* devmode, BOOL flag);
BOOL REG_GetPostPrintPreviewWindowOverlayFirstPageOnly(const QuorvaneDEVMODE* devmode);
BOOL REG_SetPostPrintPreviewWindowOverlayFirstPageOnly(const QuorvaneDEVMODE* devmode, BOOL flag);
BOOL REG_GetEmailSmtpEnableSsl(const QuorvaneDEVMODE* devmode);
BOOL REG_SetEmailSmtpEnableSsl(const QuorvaneDEVMODE* devmode, BOOL flag);
BOOL REG_GetEmailSendSilently(const QuorvaneDEVMODE* devmode);
BOOL REG_SetEmailSendSilently(const QuorvaneDEVMODE* devmode, BOOL flag);
BOOL REG_GetEmailAskForAddress(const QuorvaneDEVMODE* devmode);
BOOL REG_SetEmailAskForAddress(const QuorvaneDEVMODE* devmode, BOOL flag);
BOOL REG_GetEmailLoggingEnabled(const QuorvaneDEVMODE* devmode);
BOOL REG_SetEmailLoggingEnabled(const QuorvaneDEVMODE* devmode, BOOL flag);
BOOL REG_GetEmailAuditLoggingEnabled(const QuorvaneDEVMODE* devmode);
BOOL REG_SetEmailAuditLoggingEnabled(const QuorvaneDEVMODE* devmode, BOOL flag);
BOOL REG_GetEmailDisableAboutBoxLinks(const QuorvaneDEVMODE* devmode);
BOOL REG_SetEmailDisableAboutBoxLinks(const QuorvaneDEVMODE* devmode, BOOL flag);
BOOL REG_GetEmailDisableEmailSettings(const QuorvaneDEVMODE* devmode);
BOOL REG_SetEmailDisableEmailSettings(const QuorvaneDEVMODE* devmode, BOOL flag);
BOOL REG_GetEmailDisplayEmailSentSuccessfullyMessage(const QuorvaneDEVMODE* devmode);
BOOL REG_SetEmailDisplayEmailSentSuccessfullyMessage(const QuorvaneDEVMODE* devmode, BOOL flag);
BOOL REG_GetEmailDeleteFilesAfterSending(const QuorvaneDEVMODE* devmode);
BOOL REG_SetEmailDeleteFilesAfterSending(const QuorvaneDEVMODE* devmode, BOOL flag);
BOOL REG_GetEmailContentBasedEmail(const QuorvaneDEVMODE* devmode);
BOOL REG_SetEmailContentBasedEmail(const QuorvaneDEVMODE* devmode, BOOL flag);
BOOL REG_GetEmailSimpleContentBasedEmail(const QuorvaneDEVMODE* devmode);
BOOL REG_SetEmailSimpleContentBasedEmail(const QuorvaneDEVMODE* devmode, BOOL flag);
BOOL REG_GetEmailMultipageContentBasedEmail(const QuorvaneDEVMODE* devmode);
BOOL REG_SetEmailMultipageContentBasedEmail(const QuorvaneDEVMODE* devmode, BOOL flag);
BOOL REG_GetSharePointUpload(const QuorvaneDEVMODE* devmode);
BOOL REG_SetSharePointUpload(const QuorvaneDEVMODE* devmode, BOOL flag);
BOOL REG_GetSharePointSilent(const QuorvaneDEVMODE* devmode);
BOOL REG_SetSharePointSilent(const QuorvaneDEVMODE* devmode, BOOL flag);
BOOL REG_GetSharePointHttps(const QuorvaneDEVMODE* devmode);
BOOL REG_SetSharePointHttps(const QuorvaneDEVMODE* devmode, BOOL flag);
BOOL REG_GetSharePointDelete(const QuorvaneDEVMODE* devmode);
BOOL REG_SetSharePointDelete(const QuorvaneDEVMODE* devmode, BOOL flag);

// ---- Switches into an out-parameter (S+) ----
BOOL REG_GetPostPrintFtpUpload(const QuorvaneDEVMODE* devmode, BOOL* value);
BOOL REG_SetPostPrintFtpUpload(const QuorvaneDEVMODE* devmode, BOOL flag);
BOOL REG_GetPostPrintHttpUpload(const QuorvaneDEVMODE* devmode, BOOL* value);
BOOL REG_SetPostPrintHttpUpload(const QuorvaneDEVMODE* devmode, BOOL flag);
BOOL REG_GetPostPrintDatabaseUpload(const QuorvaneDEVMODE* devmode, BOOL* value);
BOOL REG_SetPostPrintDatabaseUpload(const QuorvaneDEVMODE* devmode, BOOL flag);
BOOL REG_GetPostPrintMFilesUpload(const QuorvaneDEVMODE* devmode, BOOL* value);
BOOL REG_SetPostPrintMFilesUpload(const QuorvaneDEVMODE* devmode, BOOL flag);

// ---- Numbers returned (Nr) ----
int REG_GetFtpSelectedConnection(const QuorvaneDEVMODE* devmode);
BOOL REG_SetFtpSelectedConnection(const QuorvaneDEVMODE* devmode, int value);

// ---- Stored passwords ----
BOOL REG_GetSharePointPass(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size);
BOOL REG_SetSharePointPass(const QuorvaneDEVMODE* devmode, LPCWSTR password);

// ---- E-mail values beyond their kind ----
// "Sender Client": TRUE only for the text "1"; the setter writes "0" or "1" and refuses others.
BOOL REG_GetEmailSenderClient(const QuorvaneDEVMODE* devmode);
BOOL REG_SetEmailSenderClient(const QuorvaneDEVMODE* devmode, int value);
// "Display Error Message": on unless it holds "No" in any letter case.
BOOL REG_GetEmailDisplayErrorMessage(const QuorvaneDEVMODE* devmode);
BOOL REG_SetEmailDisplayErrorMessage(const QuorvaneDEVMODE* devmode, BOOL flag);
// "SMTP Password", in the hexadecimal text form.
BOOL REG_GetEmailSmtpPassword(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size);
BOOL REG_SetEmailSmtpPassword(const QuorvaneDEVMODE* devmode, LPCWSTR password);
// "Postwell Data" (REG_BINARY), the outside e-mail sender's own block, written unchanged.
BOOL REG_SetEmailPostwellData(const QuorvaneDEVMODE* devmode, const BYTE* data, DWORD size);

// ---- One FTP connection: the sub key of "FTP Settings" named by its number ----
// A number that names no key reads as missing; a setter creates the key.
BOOL REG_GetFtpConnectionName(const QuorvaneDEVMODE* devmode, int connection, LPWSTR buffer, DWORD* size);
BOOL REG_SetFtpConnectionName(const QuorvaneDEVMODE* devmode, int connection, LPCWSTR text);
BOOL REG_GetFtpServerAddress(const QuorvaneDEVMODE* devmode, int connection, LPWSTR buffer, DWORD* size);
BOOL REG_SetFtpServerAddress(const QuorvaneDEVMODE* devmode, int connection, LPCWSTR text);
BOOL REG_GetFtpLoginName(const QuorvaneDEVMODE* devmode, int connection, LPWSTR buffer, DWORD* size);
BOOL REG_SetFtpLoginName(const QuorvaneDEVMODE* devmode, int connection, LPCWSTR text);
BOOL REG_GetFtpRemoteDirectory(const QuorvaneDEVMODE* devmode, int connection, LPWSTR buffer, DWORD* size);
BOOL REG_SetFtpRemoteDirectory(const QuorvaneDEVMODE* devmode, int connection, LPCWSTR text);
BOOL REG_GetFtpProxyServerAddress(const QuorvaneDEVMODE* devmode, int connection, LPWSTR buffer, DWORD* size);
BOOL REG_SetFtpProxyServerAddress(const QuorvaneDEVMODE* devmode, int connection, LPCWSTR text);
BOOL REG_GetFtpProxyUserName(const QuorvaneDEVMODE* devmode, int connection, LPWSTR buffer, DWORD* size);
BOOL REG_SetFtpProxyUserName(const QuorvaneDEVMODE* devmode, int connection, LPCWSTR text);
BOOL REG_GetFtpProxyDomain(const QuorvaneDEVMODE* devmode, int connection, LPWSTR buffer, DWORD* size);
BOOL REG_SetFtpProxyDomain(const QuorvaneDEVMODE* devmode, int connection, LPCWSTR text);
BOOL REG_GetFtpLogfile(const QuorvaneDEVMODE* devmode, int connection, LPWSTR buffer, DWORD* size);
BOOL REG_SetFtpLogfile(const QuorvaneDEVMODE* devmode, int connection, LPCWSTR text);
BOOL REG_GetFtpSecurityMode(const QuorvaneDEVMODE* devmode, int connection, int* value);
BOOL REG_SetFtpSecurityMode(const QuorvaneDEVMODE* devmode, int connection, int value);
BOOL REG_GetFtpPort(const QuorvaneDEVMODE* devmode, int connection, int* value);
BOOL REG_SetFtpPort(const QuorvaneDEVMODE* devmode, int connection, int value);
BOOL REG_GetFtpProxyPort(const QuorvaneDEVMODE* devmode, int connection, int* value);
BOOL REG_SetFtpProxyPort(const QuorvaneDEVMODE* devmode, int connection, int value);
BOOL REG_GetFtpProxyType(const QuorvaneDEVMODE* devmode, int connection, int* value);
BOOL REG_SetFtpProxyType(const QuorvaneDEVMODE* devmode, int connection, int value);
BOOL REG_GetFtpProxyAuthentication(const QuorvaneDEVMODE* devmode, int connection, int* value);
BOOL REG_SetFtpProxyAuthentication(const QuorvaneDEVMODE* devmode, int connection, int value);
BOOL REG_GetFtpTrustedCertificate(const QuorvaneDEVMODE* devmode, int connection, int* value);
BOOL REG_SetFtpTrustedCertificate(const QuorvaneDEVMODE* devmode, int connection, int value);
BOOL REG_GetFtpTransferMethod(const QuorvaneDEVMODE* devmode, int connection, int* value);
BOOL REG_SetFtpTransferMethod(const QuorvaneDEVMODE* devmode, int connection, int value);
BOOL REG_GetFtpActionOnExistingFiles(const QuorvaneDEVMODE* devmode, int connection, int* value);
BOOL REG_SetFtpActionOnExistingFiles(const QuorvaneDEVMODE* devmode, int connection, int value);
BOOL REG_GetFtpIsPassive(const QuorvaneDEVMODE* devmode, int connection, BOOL* value);
BOOL REG_SetFtpIsPassive(const QuorvaneDEVMODE* devmode, int connection, BOOL flag);
BOOL REG_GetFtpLogging(const QuorvaneDEVMODE* devmode, int connection, BOOL* value);
BOOL REG_SetFtpLogging(const QuorvaneDEVMODE* devmode, int connection, BOOL flag);
BOOL REG_GetFtpShowSuccess(const QuorvaneDEVMODE* devmode, int connection, BOOL* value);
BOOL REG_SetFtpShowSuccess(const QuorvaneDEVMODE* devmode, int connection, BOOL flag);
BOOL REG_GetFtpShowError(const QuorvaneDEVMODE* devmode, int connection, BOOL* value);
BOOL REG_SetFtpShowError(const QuorvaneDEVMODE* devmode, int connection, BOOL flag);
BOOL REG_GetFtpUploadDocument(const QuorvaneDEVMODE* devmode, int connection, BOOL* value);
BOOL REG_SetFtpUploadDocument(const QuorvaneDEVMODE* devmode, int connection, BOOL flag);
BOOL REG_GetFtpUploadText(const QuorvaneDEVMODE* devmode, int connection, BOOL* value);
BOOL REG_SetFtpUploadText(const QuorvaneDEVMODE* devmode, int connection, BOOL flag);
BOOL REG_GetFtpUploadOcr(const QuorvaneDEVMODE* devmode, int connection, BOOL* value);
BOOL REG_SetFtpUploadOcr(const QuorvaneDEVMODE* devmode, int connection, BOOL flag);
BOOL REG_GetFtpPassword(const QuorvaneDEVMODE* devmode, int connection, LPWSTR buffer, DWORD* size);
BOOL REG_SetFtpPassword(const QuorvaneDEVMODE* devmode, int connection, LPCWSTR password);
BOOL REG_GetFtpProxyUserPassword(const QuorvaneDEVMODE* devmode, int connection, LPWSTR buffer, DWORD* size);
BOOL REG_SetFtpProxyUserPassword(const QuorvaneDEVMODE* devmode, int connection, LPCWSTR password);
// Any text value of a connection, by name.
BOOL REG_GetFtpConnectionValue(const QuorvaneDEVMODE* devmode, int connection,
                               LPCWSTR valueName, LPWSTR buffer, DWORD* size);
BOOL REG_SetFtpConnectionValue(const QuorvaneDEVMODE* devmode, int connection,
                               LPCWSTR valueName, LPCWSTR text);

// ---- The FTP connection list ----
// The number of connections (sub keys of "FTP Settings"); 0 when there are none.
int REG_GetFtpConnectionCount(const QuorvaneDEVMODE* devmode);
// The number of the connection at that position of the registry's enumeration; 0 past the end.
int REG_GetFtpConnectionId(const QuorvaneDEVMODE* devmode, int position);
// The first connection, in enumeration order, whose name equals `name` in any letter case; 0
// when none does.
int REG_FindFtpConnection(const QuorvaneDEVMODE* devmode, LPCWSTR name);
// Creates a connection at the lowest free number with that name; its number, 0 on failure.
int REG_AddFtpConnection(const QuorvaneDEVMODE* devmode, LPCWSTR name);
// Deletes the connection with its values; TRUE when deleted.
BOOL REG_DeleteFtpConnection(const QuorvaneDEVMODE* devmode, int connection);

// ---- The outside uploaders' own sections ----
// "Silent Mode" / "Silent": TRUE only for the text "true" in any letter case.
BOOL REG_GetHttpSilentMode(const QuorvaneDEVMODE* devmode);
BOOL REG_GetDatabaseSilent(const QuorvaneDEVMODE* devmode);
BOOL REG_GetMFilesSilent(const QuorvaneDEVMODE* devmode);
// "TempDevmode": the whole record, through which the uploaders' configuration programs see and
// change the document settings. The getters read the stored bytes over the record given (FALSE,
// nothing changed, when missing or not exactly a record's size).
BOOL REG_SetDatabaseTempDevmode(const QuorvaneDEVMODE* devmode);
BOOL REG_GetDatabaseTempDevmode(QuorvaneDEVMODE* devmode);
BOOL REG_DeleteDatabaseTempDevmode(const QuorvaneDEVMODE* devmode);
BOOL REG_SetMFilesTempDevmode(const QuorvaneDEVMODE* devmode);
BOOL REG_GetMFilesTempDevmode(QuorvaneDEVMODE* devmode);
BOOL REG_DeleteMFilesTempDevmode(const QuorvaneDEVMODE* devmode);

// ---- Export to INI text ----
// The sink of the settings serialiser and its callbacks: each callback forwards one value to
// the writer and returns the writer's result. A NULL text makes the writer remove the key.
class SettingsWriter;
using SettingsWriteTextCallback = int (*)(LPCWSTR section, LPCWSTR key, LPCWSTR text,
                                          SettingsWriter* writer);
using SettingsWriteNumberCallback = int (*)(LPCWSTR section, LPCWSTR key, int value,
                                            SettingsWriter* writer);
// Writes connection `connection` as the INI section "FTP Connection <sectionNumber>": texts of
// at most 511 characters (longer or missing ones as the empty text), numbers and switches as
// numbers (0 when missing, "FTP Upload Document" 1), and the passwords only in their encoded
// keys ("FTP Password" and "FTP Proxy User Password" are written empty). TRUE.
BOOL ExportFtpConnection(const QuorvaneDEVMODE* devmode, SettingsWriter* writer, int connection,
                         int sectionNumber, SettingsWriteTextCallback writeText,
                         SettingsWriteNumberCallback writeNumber);
// Hands a registry text of the record's printer (at most 2047 bytes) to writeText as (INI
// section, INI key, text); a missing or longer value is handed over as no text. The callback's
// result, FALSE without a callback.
BOOL ExportRegistryString(const QuorvaneDEVMODE* devmode, LPCWSTR base, LPCWSTR section,
                          LPCWSTR valueName, SettingsWriter* writer, LPCWSTR iniSection,
                          LPCWSTR iniKey, SettingsWriteTextCallback writeText);
// The import's side: the INI key (its text up to 2046 characters) of `file` becomes the registry
// text of the record's printer; a key missing from the file deletes the registry value, so that
// the next export gives the same file. TRUE when the registry holds what the file says.
BOOL ImportRegistryString(const QuorvaneDEVMODE* devmode, LPCWSTR base, LPCWSTR section,
                          LPCWSTR valueName, LPCWSTR file, LPCWSTR iniSection, LPCWSTR iniKey);
// The same for a REG_DWORD: the key's number, or 0 when the file does not hold the key.
BOOL ImportRegistryDword(const QuorvaneDEVMODE* devmode, LPCWSTR base, LPCWSTR section,
                         LPCWSTR valueName, LPCWSTR file, LPCWSTR iniSection, LPCWSTR iniKey);
// The same for a REG_DWORD, handed to writeNumber when present.
BOOL ExportRegistryDword(const QuorvaneDEVMODE* devmode, LPCWSTR base, LPCWSTR section,
                         LPCWSTR valueName, SettingsWriter* writer, LPCWSTR iniSection,
                         LPCWSTR iniKey, SettingsWriteTextCallback writeText,
                         SettingsWriteNumberCallback writeNumber);
