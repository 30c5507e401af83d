// The per-job key, the printer-level hand-over values and the post-print id counter.
#include <settings/job_handover.h>

#include <settings/devmode.h>
#include <settings/passwords.h>
#include <settings/printer_key.h>
#include <win/layer.h>

#include "accessors/family.h"
#include "store/store_internal.h"

using namespace qvsettings;

namespace {

constexpr DWORD kMaxJobTextChars = 259;
// A document start that cannot get the counter's lock in this long gives up its post-print work
// rather than risk an id that another document holds.
constexpr DWORD kPostPrintIdLockTimeoutMs = 30000;

// "%s\<job>": the accessor's own "%s" becomes the printer.
std::u16string JobSection(DWORD job) { return u"%s\\" + FormatDecimal(job); }

// Rejects a null devmode before touching the registry, and Guarded is given FALSE as its fallback
// result, so the caller only ever sees TRUE or FALSE.
BOOL WriteJobDword(const QuorvaneDEVMODE* devmode, DWORD job, const WCHAR* value, DWORD data) {
  if (!devmode) return FALSE;
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    // JobSection turns the job number into the section, so job 42 writes into "%s\42" and the
    // accessor puts the printer in place of the "%s".
    return WriteSettingDword(devmode, kMakerKey, JobSection(job).c_str(), value, data);
  });
}

BOOL WriteJobPassword(const QuorvaneDEVMODE* devmode, DWORD job, const WCHAR* value,
                      LPCWSTR password) {
  // A null password is refused here, so SetPdfPassword is only reached with real text to store.
  if (!devmode || !password) return FALSE;
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    // The row keeps only section.c_str(), so the string is held in a named local that lives until
    // the password call has returned.
    const std::u16string section = JobSection(job);
    const PasswordRow row{"JobPassword", section.c_str(), value};
    return SetPdfPassword(devmode, row, password);
  });
}

BOOL ReadJobPassword(const QuorvaneDEVMODE* devmode, DWORD job, const WCHAR* value, LPWSTR buffer,
                     DWORD* size) {
  // Only size is checked; buffer is handed on as given, so a size query with a null buffer still
  // reaches GetPdfPassword.
  if (!devmode || !size) return FALSE;
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    const std::u16string section = JobSection(job);
    const PasswordRow row{"JobPassword", section.c_str(), value};
    return GetPdfPassword(devmode, row, buffer, size);
  });
}

// Returns nullopt when the read fails, so callers can tell an absent value from a stored zero.
std::optional<DWORD> ReadJobDword(const QuorvaneDEVMODE* devmode, DWORD job, const WCHAR* value) {
  DWORD data = 0;
  if (!ReadSettingDword(devmode, kMakerKey, JobSection(job).c_str(), value, &data))
    return std::nullopt;
  return data;
}

std::u16string PostPrintKeyPath(LPCWSTR registryName, DWORD postPrintId) {
  // For registry name "P" and id 7 this gives "P\PostPrint_TMP\7", which is created below
  // kMakerKey in HKEY_CURRENT_USER.
  return std::u16string(registryName) + u"\\PostPrint_TMP\\" + FormatDecimal(postPrintId);
}

void WritePostPrintText(LPCWSTR registryName, DWORD postPrintId, const WCHAR* value,
                        std::u16string_view text) {
  // Every failure path, from a null name to a failed open, create or write, returns without any
  // report to the caller.
  if (!registryName) return;
  Guarded<int>(0, [&] {
    RegKey base;
    if (OpenKey(HKEY_CURRENT_USER, kMakerKey, KEY_CREATE_SUB_KEY | KEY_QUERY_VALUE, base) !=
        ERROR_SUCCESS)
      return 0;
    RegKey key;
    if (CreateKey(base.get(), PostPrintKeyPath(registryName, postPrintId), REG_OPTION_NON_VOLATILE,
                  KEY_ALL_ACCESS, key) != ERROR_SUCCESS)
      return 0;
    WriteText(key.get(), value, text);
    return 0;
  });
}

}  // namespace

BOOL REG_SetJobMessagingInterfaceId(QuorvaneDEVMODE* devmode, DWORD job, DWORD id) {
  if (!devmode) return FALSE;
  // The session id goes into the devmode record before the registry write, so the record is
  // updated even when that write fails.
  SetRecordSessionId(devmode, id);
  return WriteJobDword(devmode, job, u"Messaging Interface ID", id);
}

// The name is stored as text, capped at kMaxJobTextChars, in the same per-job section as the dword
// values.
BOOL REG_SetJobMessagingInterfaceName(const QuorvaneDEVMODE* devmode, DWORD job, LPCWSTR name) {
  if (!devmode || !name) return FALSE;
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    return SetText(devmode, JobSection(job).c_str(), u"Messaging Interface Name", name,
                   kMaxJobTextChars);
  });
}

BOOL REG_SetJobWindowsSessionId(const QuorvaneDEVMODE* devmode, DWORD job, DWORD sessionId) {
  return WriteJobDword(devmode, job, u"Windows Session ID", sessionId);
}

BOOL REG_SetJobAbortJob(const QuorvaneDEVMODE* devmode, DWORD job, BOOL abort) {
  // Any nonzero BOOL is stored as 1, so readers only ever find 0 or 1.
  return WriteJobDword(devmode, job, u"Abort Job", abort ? 1 : 0);
}

BOOL REG_GetJobAbortJob(const QuorvaneDEVMODE* devmode, DWORD job, int* value) {
  // The output is cleared first, so a missing value or a failed read reports 0 while the call
  // still returns TRUE; TRUE only means the arguments were usable.
  if (!devmode || !value) return FALSE;
  *value = 0;
  Guarded<int>(0, [&] {
    if (auto flag = ReadJobDword(devmode, job, u"Abort Job"); flag && *flag != 0) *value = 1;
    return 0;
  });
  return TRUE;
}

BOOL REG_SetJobPostPrintId(const QuorvaneDEVMODE* devmode, DWORD job, DWORD postPrintId) {
  return WriteJobDword(devmode, job, u"PostPrintID", postPrintId);
}

BOOL REG_GetJobPostPrintId(const QuorvaneDEVMODE* devmode, DWORD job, int* value) {
  // Unlike the other getters, only the output pointer is checked here, and devmode is passed
  // straight to ReadJobDword.
  if (!value) return FALSE;
  *value = 0;
  Guarded<int>(0, [&] {
    // The stored DWORD is copied into an int unchanged, with no 0-or-1 flattening as the flag
    // getters do.
    if (auto id = ReadJobDword(devmode, job, u"PostPrintID")) *value = static_cast<int>(*id);
    return 0;
  });
  return TRUE;
}

BOOL REG_SetJobPromptUserForPassword(const QuorvaneDEVMODE* devmode, DWORD job, BOOL prompt) {
  return WriteJobDword(devmode, job, u"Prompt User for Password", prompt ? 1 : 0);
}

BOOL REG_GetJobPromptUserForPassword(const QuorvaneDEVMODE* devmode, DWORD job, int* value) {
  if (!devmode || !value) return FALSE;
  *value = 0;
  Guarded<int>(0, [&] {
    // As with Abort Job, any nonzero stored value reads back as 1.
    if (auto flag = ReadJobDword(devmode, job, u"Prompt User for Password"); flag && *flag != 0)
      *value = 1;
    return 0;
  });
  return TRUE;
}

BOOL REG_SetJobPasswordPromptResult(const QuorvaneDEVMODE* devmode, DWORD job, BOOL result) {
  return WriteJobDword(devmode, job, u"Password Prompt Result", result ? 1 : 0);
}

// The user and owner passwords go into separate values of the same per-job "JobPassword" row.
BOOL REG_SetJobDocumentUserPassword(const QuorvaneDEVMODE* devmode, DWORD job, LPCWSTR password) {
  return WriteJobPassword(devmode, job, u"Document User Password", password);
}

BOOL REG_SetJobDocumentOwnerPassword(const QuorvaneDEVMODE* devmode, DWORD job,
                                     LPCWSTR password) {
  return WriteJobPassword(devmode, job, u"Document Owner Password", password);
}

BOOL REG_GetJobPasswordPromptResult(const QuorvaneDEVMODE* devmode, DWORD job, int* value) {
  if (!devmode || !value) return FALSE;
  *value = 0;
  Guarded<int>(0, [&] {
    if (auto flag = ReadJobDword(devmode, job, u"Password Prompt Result"); flag && *flag != 0) *value = 1;
    return 0;
  });
  return TRUE;
}

BOOL REG_GetJobDocumentUserPassword(const QuorvaneDEVMODE* devmode, DWORD job, LPWSTR buffer, DWORD* size) {
  return ReadJobPassword(devmode, job, u"Document User Password", buffer, size);
}

BOOL REG_GetJobDocumentOwnerPassword(const QuorvaneDEVMODE* devmode, DWORD job, LPWSTR buffer, DWORD* size) {
  return ReadJobPassword(devmode, job, u"Document Owner Password", buffer, size);
}

BOOL REG_SetJobSettingsNotApplied(const QuorvaneDEVMODE* devmode, DWORD job, LPCWSTR lines) {
  if (!devmode || !lines) return FALSE;
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    // The text is capped at kMaxSettingsNotAppliedChars rather than the shorter job text cap.
    return SetText(devmode, JobSection(job).c_str(), u"Settings Not Applied", lines, kMaxSettingsNotAppliedChars);
  });
}

BOOL REG_GetJobSettingsNotApplied(const QuorvaneDEVMODE* devmode, DWORD job, LPWSTR buffer, DWORD* size) {
  if (!devmode || !size) return FALSE;
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    return GetText(devmode, JobSection(job).c_str(), u"Settings Not Applied", buffer, size);
  });
}

BOOL REG_SetJobOutputFilename(const QuorvaneDEVMODE* devmode, DWORD job, LPCWSTR path) {
  if (!devmode || !path) return FALSE;
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    // MAX_PATH - 1 allows 259 characters, so the path plus its terminator fits a MAX_PATH buffer.
    return SetText(devmode, JobSection(job).c_str(), u"Output Filename", path, MAX_PATH - 1);
  });
}

BOOL REG_GetJobOutputFilename(const QuorvaneDEVMODE* devmode, DWORD job, LPWSTR buffer, DWORD* size) {
  if (!devmode || !size) return FALSE;
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    return GetText(devmode, JobSection(job).c_str(), u"Output Filename", buffer, size);
  });
}

void DeleteJobHandoverKey(LPCWSTR registryName, DWORD job) {
  if (!registryName) return;
  Guarded<int>(0, [&] {
    // The key deleted is kMakerKey\<registryName>\<job> below HKEY_CURRENT_USER.
    const std::u16string path =
        JoinKey(kMakerKey, std::u16string(registryName) + u"\\" + FormatDecimal(job));
    // A plain deletion: a key that holds sub keys stays.
    RegDeleteKeyW(HKEY_CURRENT_USER, path.c_str());
    return 0;
  });
}

void WriteLastJobId(LPCWSTR registryName, DWORD job) {
  if (!registryName) return;
  Guarded<int>(0, [&] {
    // This value lives under a fixed vendor key below HKEY_CURRENT_USER\SOFTWARE, not under
    // kMakerKey, and a failed open or create drops the write without notice.
    RegKey software;
    if (OpenKey(HKEY_CURRENT_USER, u"SOFTWARE", KEY_CREATE_SUB_KEY | KEY_QUERY_VALUE, software) !=
        ERROR_SUCCESS)
      return 0;
    RegKey key;
    if (CreateKey(software.get(), u"Quorvane Software LLC\\" + std::u16string(registryName),
                  REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, key) != ERROR_SUCCESS)
      return 0;
    WriteDword(key.get(), u"LastJobID", job);
    return 0;
  });
}

void WriteAbortJobToRegistry(LPCWSTR registryName, DWORD postPrintId) {
  // Marks the post-print key's "Ready" value as "Abort", through the same key path as the job
  // status.
  WritePostPrintText(registryName, postPrintId, u"Ready", u"Abort");
}

void WritePortMonitorFinishedTheJobToRegistry(LPCWSTR registryName, DWORD postPrintId,
                                              BOOL aborted) {
  // The status text is either "Aborted" or "Job Finished", chosen by the aborted flag.
  WritePostPrintText(registryName, postPrintId, u"Job Status",
                     aborted ? u"Aborted" : u"Job Finished");
}

BOOL REG_GetLastDocNumber(const QuorvaneDEVMODE* devmode, int* value) {
  if (!value) return FALSE;
  *value = 0;
  Guarded<int>(0, [&] {
    DWORD number = 0;
    // The "%s" section is the printer's own key; a null devmode or an absent value leaves 0 and
    // still returns TRUE.
    if (devmode && ReadSettingDword(devmode, kMakerKey, u"%s", u"LastDocNumber", &number))
      *value = static_cast<int>(number);
    return 0;
  });
  return TRUE;
}

BOOL AllocatePostPrintId(const QuorvaneDEVMODE* devmode, UINT* postPrintId) {
  if (!postPrintId) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *postPrintId = 0;
  if (!devmode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    // The named mutex is shared across processes by its name, and it starts unowned, so ownership
    // comes only from the wait below.
    HANDLE mutex = CreateMutexW(nullptr, FALSE, kPostPrintIdMutexName);
    if (!mutex) return FALSE;
    // Close is declared before Release, so Release runs first at scope exit and the mutex is
    // released before its handle is closed.
    struct Close {
      HANDLE h;
      ~Close() { CloseHandle(h); }
    } close{mutex};
    // An abandoned lock is taken over: its holder either wrote its id or did not, and the
    // counter in the registry says which.
    const DWORD wait = WaitForSingleObject(mutex, kPostPrintIdLockTimeoutMs);
    if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) {
      // On WAIT_FAILED the error code already set by the wait is passed through unchanged.
      SetLastError(wait == WAIT_TIMEOUT ? ERROR_TIMEOUT : GetLastError());
      return FALSE;
    }
    struct Release {
      HANDLE h;
      ~Release() { ReleaseMutex(h); }
    } release{mutex};

    DWORD current = 0;
    DWORD user = 0;
    // Both the user and the 32-bit machine view are read, and the larger one is used, so the new
    // id exceeds what either holds. For example, user 5 and machine 9 give 10, and neither present
    // gives 1.
    if (ReadSettingDwordEx(HKEY_CURRENT_USER, devmode, kMakerKey, u"%s", u"LastPostPrintID",
                           &user, 0))
      current = user;
    DWORD machine = 0;
    if (ReadSettingDwordEx(HKEY_LOCAL_MACHINE, devmode, kMakerKey, u"%s", u"LastPostPrintID",
                           &machine, KEY_WOW64_32KEY) &&
        machine > current)
      current = machine;
    const DWORD next = current + 1;  // wraps at 2^32 as the counter always has
    // The write happens while the lock is still held, so no other document can read the old
    // counter and be handed the same id.
    if (!WriteSettingDwordPackageAware(devmode, kMakerKey, u"%s", u"LastPostPrintID", next)) {
      // When the write fails the id is not handed out and the output stays 0.
      SetLastError(ERROR_WRITE_FAULT);
      return FALSE;
    }
    *postPrintId = next;
    return TRUE;
  });
}

BOOL REG_SetEnvVar(const QuorvaneDEVMODE* devmode, LPCWSTR name, LPCWSTR value) {
  // An empty name is refused, but an empty value is allowed and stored as such under the printer's
  // "EnvVars" sub key.
  if (!devmode || !name || !*name || !value) return FALSE;
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    return WriteSettingString(devmode, kMakerKey, u"%s\\EnvVars", name, value);
  });
}
