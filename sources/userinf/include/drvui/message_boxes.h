// Message boxes whose texts come from the resource library, and the checks of output folders
// and files that report what is wrong in one.
#pragma once
#include <win/windows.h>

struct QuorvaneDEVMODE;

// Texts and captions are loaded into buffers of this many characters.
inline constexpr int kMessageTextChars = 512;

// The box's result; 0, and no box, when the text or the caption cannot be loaded.
int ShowResourceMessageBox(HMODULE resources, HWND owner, UINT textId, UINT captionId, UINT flags);
// The same with the record's resource library; 0 without it.
int ShowDevModeMessageBox(const QuorvaneDEVMODE* devmode, HWND owner, UINT textId, UINT captionId, UINT flags);
// The same with the printer's global record; 0 when it cannot be read.
int ShowPrinterMessageBox(LPCWSTR printerName, HWND owner, UINT textId, UINT captionId, UINT flags);

// Expands the folder path; asks before creating a missing folder (with its parents) and checks
// that a file can be created in it: TRUE only when that test file was made. Every refusal is shown as a warning under the caption, the
// text first and the reason after it; FALSE then.
BOOL ValidateOutputFolder(LPCWSTR path, const QuorvaneDEVMODE* devmode, HWND owner, HMODULE resources,
                          UINT textId, UINT captionId);
// The same for a file path: it needs a folder and a name with an extension, an existing file
// must be writable, and its folder passes ValidateOutputFolder.
BOOL ValidateOutputFile(LPCWSTR path, const QuorvaneDEVMODE* devmode, HWND owner, HMODULE resources,
                        UINT textId, UINT captionId);
