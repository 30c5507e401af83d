// Helpers shared by the document events and the job hand-off.
#pragma once
#include <win/windows.h>

#include <memory>
#include <string>

struct QuorvaneDEVMODE;

namespace drvui_internal {

inline constexpr int kMessageChars = 512;

// A record with the sizes of this driver's whole record (only then may its private part be read).
bool IsFullRecord(const DEVMODEW* devmode);
// A whole record that IsOwnDevMode accepts for the printer.
bool IsOwnRecord(const DEVMODEW* devmode, LPCWSTR printerName);
std::u16string PrinterNameOf(HANDLE printer);
// An integer of the data file's "Default Settings"; `found` tells whether the file was found.
int DataFileInt(HANDLE printer, LPCWSTR key, int fallback, bool* found);
// A message box with text and caption from the resource library; nothing without one.
void ShowResourceWarning(HMODULE resources, UINT textId, UINT captionId, UINT flags);
// The job's level-2 information: a size probe, an allocation, the call; NULL unless both calls
// report the same size.
std::unique_ptr<BYTE[]> ReadJob(HANDLE printer, DWORD job);
// The job's record into `work`: its own whole record, else (missing or foreign) the printer's.
bool JobRecord(HANDLE printer, const BYTE* information, QuorvaneDEVMODE* work);
// Starts the post-print program hidden as the printing user: the calling thread's token as a
// primary token, the user's environment block, the desktop "winsta0\default". FALSE when the
// thread has no token or the start fails (the caller then starts it plainly).
BOOL StartAsPrintingUser(LPWSTR commandLine, LPCWSTR folder, LPSTARTUPINFOW startup, LPPROCESS_INFORMATION process);
// DOCUMENTEVENT_STARTDOCPOST.
void HandOffJob(HANDLE printer, DWORD job);

}  // namespace drvui_internal
