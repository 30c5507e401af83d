// The server end of the preview pipe: a thread that owns the pipe and one reader thread at a
// time that turns each connection's message into a window message for the preview.
#pragma once

#include <string>

#include <win/windows.h>

#include "pipe_reader.h"

namespace jobstarter {

// How long a connected client may keep the reader waiting for the rest of what it started to
// send; then it is dropped, so that the next client is served.
inline constexpr DWORD kPipeStallMs = 10000;
// A second server for the same pipe waits this long for the first to end.
inline constexpr DWORD kPipeServerEndWaitMs = 10000;
// Time-out of a DEVMODE exchange with an older driver's record, and the default otherwise.
inline constexpr DWORD kOldDevModeTimeoutMs = 2000;
inline constexpr DWORD kDefaultDevModeTimeoutMs = 10000;
inline constexpr WORD kTimeoutSettingDriverVersion = 0x5A1;

// Starts the server of the pipe, posting to the window with the message number. 1 when the
// server thread runs, else 0.
BOOL WaitForPrnPipe(LPCWSTR pipeName, HWND window, UINT message);
// The same with the server thread at the priority; its handle is closed, not kept.
BOOL WaitForPrnPipeWithPriority(LPCWSTR pipeName, HWND window, UINT message, int priority);
// The window takes no more of the server's messages: posts to it fail from now on and the reader
// frees what it meant to hand over. Called by the window's thread before it empties its queue.
void ClosePipeWindow(HWND window);
// Sets the stop event of the pipe's server.
BOOL EndWaitPrnPipe(LPCWSTR pipeName);
// Sets the priority of the kept server thread; 0 when there is none.
BOOL SetPipeServerPriority(int priority);
// Diagnostic texts of the server go to a sink that discards them.
void PipeTrace(int level, const char* format, ...);

// The names of the server's stop event ("PipeRead %s") and done event ("PipeRead %s_2"): the
// pipe name with every "\" made "X".
std::u16string PipeStopEventName(LPCWSTR pipeName);
std::u16string PipeDoneEventName(LPCWSTR pipeName);

// The time-out of a window's answer to the DEVMODE of a type-7 exchange.
DWORD DevModeExchangeTimeout(const BYTE* devMode);

// The stop handshake: connects as a client, sends a type-1970 record and waits up to 60000 ms
// for the reader thread to end.
void StopPipeReader(LPCWSTR pipeName, HANDLE readerThread);

}  // namespace jobstarter
