// The pieces of the document events and the job hand-off that callers and tests use apart from
// DrvDocumentEvent itself.
#pragma once
#include <win/windows.h>

#include <string>

struct QuorvaneDEVMODE;

// The command line that starts the post-print program for a job, built whole whatever its
// length: program, blank, "<job>,<post-print id>,<progress flag>,<registry name>". The program
// is `programName` when it holds a backslash, else "<systemFolder>\<programName>"; it is quoted
// when it holds a blank.
std::u16string JobstarterCommandLine(LPCWSTR systemFolder, LPCWSTR programName, DWORD jobId, DWORD postPrintId,
                                     int progressFlag, LPCWSTR registryName);

// What decides whether the post-print program is started for a document.
struct JobstarterStartInputs {
  BOOL startApplicationHandedOver;  // start application on and handed over
  BOOL ocrOpensOutput;              // the job's OCR on and its "Open Output"
  int saveAsResult;                 // ShowSaveAsDialog's answer, 0 when it was not shown
  BOOL postPrintActions;            // open folder, viewer, TIFF viewer, redirect, e-mail, SharePoint
  BOOL upload;                      // FTP, HTTP, database or M-Files upload
  BOOL merge;
  BOOL preview;
  BOOL coverPage;                   // the job adds a cover page
  BOOL perJobOptions;               // the per-job flag
};
// The first reason, tested in order, as its letter 'a' to 'i'; 0 when there is none.
char JobstarterStartReason(const JobstarterStartInputs& inputs);

// Records the environment variables that the job's configured paths use.
BOOL RecordOutputPathEnvVars(QuorvaneDEVMODE* devmode);

// Whether the process runs in a browser's protected mode ("ieframe.dll" answers).
BOOL IsProtectedModeProcess();
// The SID of the protected-mode user's writable key, into a buffer of 128 characters.
BOOL GetProtectedModeUserSid(LPWSTR buffer);
