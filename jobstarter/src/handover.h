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
BOOL Forwarding_ReadCopies(LPCWSTR printer, DWORD p, DWORD* out);
BOOL Forwarding_PageKeyExists(LPCWSTR printer, DWORD p, DWORD page);

void PostPrint_DeleteKey(LPCWSTR printer, DWORD p);
void PostPrint_DeleteJobStatus(LPCWSTR printer, DWORD p);
void FormFiller_DeleteKey(LPCWSTR printer, DWORD p);
void Forwarding_DeleteKey(LPCWSTR printer, DWORD p, DWORD page);
void Database_DeleteKey(LPCWSTR printer, DWORD p);
void MFiles_DeleteKey(LPCWSTR printer, DWORD p);
void Leafscope_DeleteKey(LPCWSTR printer, DWORD p);
void Http_DeleteKey(LPCWSTR printer, DWORD p);
void Preview_DeleteKey(LPCWSTR printer, DWORD p);
// The job's "Save As Option Settings" sub key, named by the spooler job id.
void SaveAsOptions_DeleteJobKey(LPCWSTR printer, DWORD jobId);

}  // namespace jobstarter
