// The numbered Save As options: 59 text options (REG_SZ) and 109 integer options (REG_DWORD),
// kept once per printer and user as remembered defaults (the key "Default Settings" of the
// printer's "Save As Option Settings") and once per job (its sub key named by the job id), and the
// effective per-job values with which a job's options override the printer's settings while the
// job's record carries the per-job flag (DEVMODE_IsSaveAsOptionEnabled).
//
// Every accessor takes the job's record first (it names the printer). A number without a name
// reads nothing and writes nothing (FALSE). Text getters follow the store's text getters: size
// in bytes in and out, FALSE when absent, and when the buffer is NULL or too small for the whole
// text and its terminator, with *size then the bytes needed. Integer getters leave the caller's
// variable as it was when the option is absent.
//
// The PDF passwords (text options 6 and 7) are kept in the stored-password encoding in the
// defaults and in a job's key alike; callers exchange them as entered. A password the encoding
// cannot carry back unchanged (a character above 0xFF) is refused.
#pragma once

#include <win/windows.h>

struct QuorvaneDEVMODE;

inline constexpr int kSaveAsIntOptionCount = 109;
inline constexpr int kSaveAsTextOptionCount = 59;

// The options that the store itself reads by number.
enum SaveAsIntOption : int {
  kSaveAsIntFileFormat = 0,
  kSaveAsIntCancelWasPressed = 5,
  kSaveAsIntRedirectPrinting = 36,
  kSaveAsIntPrinterCount = 40,
  kSaveAsIntEnableOcr = 71,
  kSaveAsIntForceSaveAsDialog = 72,
  kSaveAsIntAddCoverPage = 108,
};
enum SaveAsTextOption : int {
  kSaveAsTextOutputPath = 0,
  kSaveAsTextFilename = 1,
  kSaveAsTextUserPassword = 6,
  kSaveAsTextOwnerPassword = 7,
  kSaveAsTextRedirectPrinter = 13,
  kSaveAsTextRedirectPromptTheUser = 58,
};

// The value name of an option, NULL for a number without one. Names of text options 8, 9, 11,
// 12 and 13 hold a "%d" that the indexed accessors fill with the index.
LPCWSTR SaveAsOptionIntName(int number);
LPCWSTR SaveAsOptionTextName(int number);

// ---- Remembered defaults ----
BOOL REG_GetSaveAsDefaultText(const QuorvaneDEVMODE* devmode, int number, LPWSTR buffer,
                              DWORD* size);
BOOL REG_GetSaveAsDefaultTextIndexed(const QuorvaneDEVMODE* devmode, int number, LPWSTR buffer,
                                     DWORD* size, int index);
BOOL REG_SetSaveAsDefaultText(const QuorvaneDEVMODE* devmode, int number, LPCWSTR text);
BOOL REG_SetSaveAsDefaultTextIndexed(const QuorvaneDEVMODE* devmode, int number, LPCWSTR text,
                                     int index);
BOOL REG_GetSaveAsDefaultInt(const QuorvaneDEVMODE* devmode, int number, int* value);
BOOL REG_SetSaveAsDefaultInt(const QuorvaneDEVMODE* devmode, int number, int value);
// Deletes "Default Settings"; TRUE when it was deleted.
BOOL REG_DeleteSaveAsDefaultSettings(const QuorvaneDEVMODE* devmode);

// ---- One job's options ----
// The readers look in the protected-mode mirror of the printer key when the record says the job
// came from a protected-mode process (ClientFlags bit 0x1); the writers always write the
// printer's own key.
BOOL REG_GetSaveAsJobText(const QuorvaneDEVMODE* devmode, int number, DWORD jobId, LPWSTR buffer,
                          DWORD* size);
BOOL REG_SetSaveAsJobText(const QuorvaneDEVMODE* devmode, int number, DWORD jobId, LPCWSTR text);
BOOL REG_SetSaveAsJobTextIndexed(const QuorvaneDEVMODE* devmode, int number, DWORD jobId,
                                 LPCWSTR text, int index);
BOOL REG_GetSaveAsJobInt(const QuorvaneDEVMODE* devmode, int number, DWORD jobId, int* value);
BOOL REG_SetSaveAsJobInt(const QuorvaneDEVMODE* devmode, int number, DWORD jobId, int value);
// Removes whatever a job's key holds, with its sub keys. Spooler job ids come round again, and
// a key left by an earlier job must never be taken for the new job's choices: the hand-off calls
// this before anything is written for a job, so that the job's options replace the old set
// rather than merge with it; the post-print program calls it when it has finished with the job.
// TRUE when no key of that job remains.
BOOL REG_DeleteSaveAsJobOptions(const QuorvaneDEVMODE* devmode, DWORD jobId);

// ---- Effective per-job values ----
// With the per-job flag set and the job's option present, the job's value (also when it is 0);
// otherwise the printer's setting.
DWORD GetJobFileFormat(const QuorvaneDEVMODE* devmode, DWORD jobId);
int GetJobOcrEnabled(const QuorvaneDEVMODE* devmode, DWORD jobId);
BOOL GetJobRedirectPrinting(const QuorvaneDEVMODE* devmode, DWORD jobId);
int GetJobRedirectPrinterCount(const QuorvaneDEVMODE* devmode, DWORD jobId);
int GetJobAddCoverPage(const QuorvaneDEVMODE* devmode, DWORD jobId);
BOOL GetJobRedirectPromptTheUser(const QuorvaneDEVMODE* devmode, DWORD jobId);
