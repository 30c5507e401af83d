// What a document leaves under the printer's settings key for the port monitor and the
// post-print program: the per-job key, the last job id, the post-print id counter, the abort
// marks, the recorded environment variables; and the expanders of path and document-name macros.
#pragma once

#include <win/windows.h>

struct QuorvaneDEVMODE;

// ---- The per-job key "<printer>\<job id>" (package-aware) ----
// FALSE for a NULL record and as each row says; otherwise the result of the registry write.

// Stores the id into the record's session id first, then writes "Messaging Interface ID".
BOOL REG_SetJobMessagingInterfaceId(QuorvaneDEVMODE* devmode, DWORD job, DWORD id);
// At most 259 characters.
BOOL REG_SetJobMessagingInterfaceName(const QuorvaneDEVMODE* devmode, DWORD job, LPCWSTR name);
BOOL REG_SetJobWindowsSessionId(const QuorvaneDEVMODE* devmode, DWORD job, DWORD sessionId);
BOOL REG_SetJobAbortJob(const QuorvaneDEVMODE* devmode, DWORD job, BOOL abort);
// *value := 0, then 1 when "Abort Job" is set (the port monitor sets it for a job the user
// cancelled in the preview); TRUE (FALSE only for a NULL pointer).
BOOL REG_GetJobAbortJob(const QuorvaneDEVMODE* devmode, DWORD job, int* value);
BOOL REG_SetJobPostPrintId(const QuorvaneDEVMODE* devmode, DWORD job, DWORD postPrintId);
// *value := 0, then the stored id when there is one; TRUE (FALSE only for a NULL pointer).
BOOL REG_GetJobPostPrintId(const QuorvaneDEVMODE* devmode, DWORD job, int* value);
BOOL REG_SetJobPromptUserForPassword(const QuorvaneDEVMODE* devmode, DWORD job, BOOL prompt);
BOOL REG_GetJobPromptUserForPassword(const QuorvaneDEVMODE* devmode, DWORD job, int* value);
BOOL REG_SetJobPasswordPromptResult(const QuorvaneDEVMODE* devmode, DWORD job, BOOL result);
// At most 32 characters, stored in the PDF password form.
BOOL REG_SetJobDocumentUserPassword(const QuorvaneDEVMODE* devmode, DWORD job, LPCWSTR password);
BOOL REG_SetJobDocumentOwnerPassword(const QuorvaneDEVMODE* devmode, DWORD job, LPCWSTR password);
// What the port monitor reads back: the prompt's outcome (*value := 0, then 1 when stored
// non-zero; FALSE only for a NULL record or pointer) and the passwords, decoded, by the text
// getter's rules (FALSE when missing; *size in bytes).
BOOL REG_GetJobPasswordPromptResult(const QuorvaneDEVMODE* devmode, DWORD job, int* value);
BOOL REG_GetJobDocumentUserPassword(const QuorvaneDEVMODE* devmode, DWORD job, LPWSTR buffer, DWORD* size);
BOOL REG_GetJobDocumentOwnerPassword(const QuorvaneDEVMODE* devmode, DWORD job, LPWSTR buffer, DWORD* size);
// "Output Filename": the file the port monitor wrote for the job, so that whoever printed it names
// that file and never guesses from the output folder; empty while the job has none. At most
// MAX_PATH - 1 characters. The getter follows the text rules of the other accessors (FALSE when
// missing; *size in bytes).
BOOL REG_SetJobOutputFilename(const QuorvaneDEVMODE* devmode, DWORD job, LPCWSTR path);
BOOL REG_GetJobOutputFilename(const QuorvaneDEVMODE* devmode, DWORD job, LPWSTR buffer, DWORD* size);
// "Settings Not Applied": the port monitor's lines naming each setting of the job that it did not
// apply to the output, separated by line feeds; empty when it applied them all. Whoever printed
// the job shows them beside the file. At most kMaxSettingsNotAppliedChars characters.
inline constexpr DWORD kMaxSettingsNotAppliedChars = 4095;
BOOL REG_SetJobSettingsNotApplied(const QuorvaneDEVMODE* devmode, DWORD job, LPCWSTR lines);
BOOL REG_GetJobSettingsNotApplied(const QuorvaneDEVMODE* devmode, DWORD job, LPWSTR buffer, DWORD* size);
// Deletes the job's key when it has no sub keys (not package-aware).
void DeleteJobHandoverKey(LPCWSTR registryName, DWORD job);

// ---- Printer-level values (silent: a failed write leaves the value unwritten) ----

void WriteLastJobId(LPCWSTR registryName, DWORD job);
// "<printer>\PostPrint_TMP\<post-print id>": "Ready" = "Abort".
void WriteAbortJobToRegistry(LPCWSTR registryName, DWORD postPrintId);
// The same key: "Job Status" = "Aborted" (aborted non-zero) or "Job Finished".
void WritePortMonitorFinishedTheJobToRegistry(LPCWSTR registryName, DWORD postPrintId,
                                              BOOL aborted);
// "LastDocNumber" of the printer key; *value := 0 first. Always TRUE for a value pointer.
BOOL REG_GetLastDocNumber(const QuorvaneDEVMODE* devmode, int* value);

// The name of the session-wide mutex under which post-print ids are taken.
inline constexpr const WCHAR* kPostPrintIdMutexName =
    u"Local\\QXPostPrintID{6F1C0E52-2B7D-4C1E-9A37-4E0B8D1F5C21}";

// Takes the next post-print id of the printer: one more than the larger of "LastPostPrintID"
// under HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE, written back before the lock is let go, so that
// two documents started at once never share an id. FALSE with *postPrintId 0 and the last error
// set when the lock or the counter cannot be had or the new value cannot be written: an id that
// was not recorded would be handed out again.
BOOL AllocatePostPrintId(const QuorvaneDEVMODE* devmode, UINT* postPrintId);

// ---- Recorded environment variables "<printer>\EnvVars" (package-aware) ----

BOOL REG_SetEnvVar(const QuorvaneDEVMODE* devmode, LPCWSTR name, LPCWSTR value);

// ---- Expanders; buffers are kSettingsPathChars characters ----

// Results of ExpandOutputPath and RecordPathEnvVars.
inline constexpr int kPathExpanded = 1;
inline constexpr int kPathEmpty = 0;
inline constexpr int kPathVariableMissing = -1;
inline constexpr int kPathVariableUnreadable = -2;
inline constexpr int kPathBracketsBroken = -3;
inline constexpr int kPathForbiddenCharacter = -4;
inline constexpr int kPathNotAbsolute = -5;  // relative, or not in its normalised form
inline constexpr int kPathTooLong = -6;      // the expansion does not fit the path buffer

// Expands <<NAME>> (the variable must exist) and then %NAME% (kept when unknown), recording each
// variable used when a record is given, and checks that the result is an absolute, normalised
// path without forbidden characters. The output holds the expansion for 1 and the check codes
// -3 to -5, and is empty for the other codes.
int ExpandOutputPath(const QuorvaneDEVMODE* devmode, LPCWSTR path, LPWSTR output);
// Records the variables a path uses (every <<NAME>> must exist); 1, 0 for no path, or the codes
// -1 to -3 of ExpandOutputPath.
int RecordPathEnvVars(const QuorvaneDEVMODE* devmode, LPCWSTR path);
// Expands from the recorded values first, then from the user's environment; 0 when a <<NAME>>
// could not be resolved (it stays in the output unchanged) or the expansion does not fit.
BOOL ExpandPathWithRecordedEnvVars(const QuorvaneDEVMODE* devmode, LPCWSTR path, LPWSTR output);
// A sample of an annotation or header text with its <<TOKEN>>s replaced; capacity in characters.
void ExpandDocumentNameMacros(const QuorvaneDEVMODE* devmode, LPCWSTR text, LPWSTR output,
                              DWORD capacity);
