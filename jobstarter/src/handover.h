// The hand-over keys that the port monitor writes for one job under
// HKCU\SOFTWARE\Quorvane Software LLC\<printer>\<kind>\<P>, as Jobstarter reads and deletes them.
#pragma once

#include <string>

#include <win/windows.h>

namespace jobstarter {

inline constexpr DWORD kNameChars = 260;
inline constexpr DWORD kCommandLineChars = 12288;
inline constexpr DWORD kFormFillerCommandLineChars = 8192;
// A page DEVMODE is the product's whole record; anything much larger is not one.
inline constexpr DWORD kMinPageDevModeSize = 6879;
inline constexpr DWORD kMaxPageDevModeSize = 64 * 1024;
inline constexpr DWORD kMaxCopies = 999;

std::u16string Decimal(DWORD value);

// Full path below HKEY_CURRENT_USER of a key of this job.
std::u16string HandoverKeyPath(LPCWSTR printer, const char16_t* kind, DWORD p);
std::u16string ForwardingKeyPath(LPCWSTR printer, DWORD p, DWORD page);

int PostPrint_CheckReady(LPCWSTR printer, DWORD p);
int FormFiller_CheckReady(LPCWSTR printer, DWORD p);
int StartApp_ReadRegistryKey(LPCWSTR printer, DWORD p, LPWSTR commandLine, DWORD commandLineChars, LPWSTR program,
                             DWORD programChars, DWORD* flags, LPWSTR eventName, DWORD eventNameChars);
int FormFiller_ReadRegistryKey(LPCWSTR printer, DWORD p, LPWSTR commandLine, DWORD commandLineBytes, LPWSTR program,
                               DWORD programBytes, DWORD* flags);
int PostPrint_ReadJobStatus(LPCWSTR printer, DWORD p);
BOOL PostPrint_ReadDword(LPCWSTR printer, DWORD p, LPCWSTR name, DWORD* out);
int Forwarding_ReadControlKey(LPCWSTR printer, DWORD p, DWORD* pageCount, LPWSTR documentName, LPWSTR outputFolder,
                              LPWSTR redirectSettingsPath);
// 1 printable, 2 "Abort", 0 not ready. The DEVMODE block (when one came) is the caller's to free.
int Forwarding_ReadPageKey(LPCWSTR printer, DWORD p, DWORD page, LPWSTR file, DWORD fileChars, DWORD* size,
                           BYTE** devMode, DWORD* devModeSize, LPWSTR underlay, DWORD underlayChars,
                           LPWSTR* overlays, DWORD overlayChars, DWORD copies);
// The preview key: the "Flags" value when "Ready" is "YES" and "Pipe Name", "Abort Event Name"
// and "Flags" are there, else 0; a missing "Overlay" leaves that buffer empty.
int Preview_ReadRegistryKey(LPCWSTR printer, DWORD p, LPWSTR pipeName, DWORD pipeNameChars, LPWSTR abortEventName,
                            DWORD abortEventNameChars, LPWSTR overlay, DWORD overlayChars);
// Uploader and viewer keys: the "Flags" value when "Ready" is "YES" and "Flags" can be read, else 0.
int Database_CheckReady(LPCWSTR printer, DWORD p);
int Ftp_CheckReady(LPCWSTR printer, DWORD p);
int Http_CheckReady(LPCWSTR printer, DWORD p);
int MFiles_CheckReady(LPCWSTR printer, DWORD p);
int SharePoint_CheckReady(LPCWSTR printer, DWORD p);
int Leafscope_CheckReady(LPCWSTR printer, DWORD p);

// A text value of a key of this job, read whole into `bytes` (in: the buffer's size; out: the
// bytes read, terminator included); FALSE when missing, not text or too long.
BOOL Handover_ReadValue(const char16_t* kind, DWORD p, LPCWSTR printer, LPCWSTR name, LPWSTR buffer, DWORD* bytes);
inline BOOL PostPrint_ReadValue(LPCWSTR printer, DWORD p, LPCWSTR name, LPWSTR buffer, DWORD* bytes) {
  return Handover_ReadValue(u"PostPrint_TMP", p, printer, name, buffer, bytes);
}
inline BOOL Database_ReadValue(DWORD p, LPCWSTR printer, LPCWSTR name, LPWSTR buffer, DWORD* bytes) {
  return Handover_ReadValue(u"DB_TMP", p, printer, name, buffer, bytes);
}
inline BOOL Ftp_ReadValue(DWORD p, LPCWSTR printer, LPCWSTR name, LPWSTR buffer, DWORD* bytes) {
  return Handover_ReadValue(u"QXFTP_TMP", p, printer, name, buffer, bytes);
}
inline BOOL Http_ReadValue(DWORD p, LPCWSTR printer, LPCWSTR name, LPWSTR buffer, DWORD* bytes) {
  return Handover_ReadValue(u"HTTP_TMP", p, printer, name, buffer, bytes);
}
inline BOOL MFiles_ReadValue(DWORD p, LPCWSTR printer, LPCWSTR name, LPWSTR buffer, DWORD* bytes) {
  return Handover_ReadValue(u"MFiles_TMP", p, printer, name, buffer, bytes);
}
inline BOOL Email_ReadValue(DWORD p, LPCWSTR printer, LPCWSTR name, LPWSTR buffer, DWORD* bytes) {
  return printer && Handover_ReadValue(u"Email_TMP", p, printer, name, buffer, bytes);
}
inline BOOL SharePoint_ReadValue(DWORD p, LPCWSTR printer, LPCWSTR name, LPWSTR buffer, DWORD* bytes) {
  return Handover_ReadValue(u"SharePoint_TMP", p, printer, name, buffer, bytes);
}
inline BOOL Leafscope_ReadValue(DWORD p, LPCWSTR printer, LPCWSTR name, LPWSTR buffer, DWORD* bytes) {
  return Handover_ReadValue(u"Leafscope_TMP", p, printer, name, buffer, bytes);
}
// The value readers of the uploader and viewer keys share this form.
using HandoverValueReader = BOOL (*)(DWORD p, LPCWSTR printer, LPCWSTR name, LPWSTR buffer, DWORD* bytes);

BOOL Forwarding_ReadCopies(LPCWSTR printer, DWORD p, DWORD* out);
// 0 or 1 into `out`; TRUE when read, and when the control key is missing (output untouched).
BOOL Forwarding_ReadCollate(LPCWSTR printer, DWORD p, DWORD* out);
BOOL Forwarding_ReadPrintAsBitmap(LPCWSTR printer, DWORD p, DWORD* out);
// The page's "Forwarding" file into `buffer` (kNameChars).
BOOL Forwarding_ReadPageFile(LPCWSTR printer, DWORD p, DWORD page, LPWSTR buffer);

// The redirect-settings key (a path below HKEY_CURRENT_USER, as the control key names it).
inline constexpr DWORD kMaxRedirectPrinters = 256;
int RedirectPrinting_ReadPrinterCount(LPCWSTR settingsPath);
DWORD RedirectPrinting_ReadScalingMode(LPCWSTR settingsPath);
// "Printer <index + 1>"; "<<DEFAULT>>" and "Use the user default printer" give the user's default
// printer (empty when there is none). `size` in bytes, in and out.
BOOL RedirectPrinting_ReadPrinterName(LPCWSTR settingsPath, int index, LPWSTR buffer, DWORD* size);
BOOL Forwarding_PageKeyExists(LPCWSTR printer, DWORD p, DWORD page);
// The lowest page from `first` to `last` that has a key, 0 when none has: one look at the keys
// there are, however far apart the two pages lie.
DWORD Forwarding_NextPageKey(LPCWSTR printer, DWORD p, DWORD first, DWORD last);

void PostPrint_DeleteKey(LPCWSTR printer, DWORD p);
void PostPrint_DeleteJobStatus(LPCWSTR printer, DWORD p);
void FormFiller_DeleteKey(LPCWSTR printer, DWORD p);
void Forwarding_DeleteKey(LPCWSTR printer, DWORD p, DWORD page);
// Deletes the EMF files the page key `keyName` ("<P>_<page>") names: the page, its underlay and
// each copy's overlay. The key stays.
void Forwarding_DeletePageFiles(LPCWSTR printer, const std::u16string& keyName);
void Database_DeleteKey(LPCWSTR printer, DWORD p);
void MFiles_DeleteKey(LPCWSTR printer, DWORD p);
void Leafscope_DeleteKey(LPCWSTR printer, DWORD p);
void Http_DeleteKey(LPCWSTR printer, DWORD p);
void Preview_DeleteKey(LPCWSTR printer, DWORD p);
void Ftp_DeleteKey(LPCWSTR printer, DWORD p);
void SharePoint_DeleteKey(LPCWSTR printer, DWORD p);
void Email_DeleteKey(LPCWSTR printer, DWORD p);
void Ftp_DeleteProgramValue(LPCWSTR printer, DWORD p);
void SharePoint_DeleteProgramValue(LPCWSTR printer, DWORD p);
// The job's "Save As Option Settings" sub key, named by the spooler job id.
void SaveAsOptions_DeleteJobKey(LPCWSTR printer, DWORD jobId);

}  // namespace jobstarter
