// Functions of other parts of the driver that the settings store calls only when the deliverable
// has them: a weak reference is null in a build without the function.
#pragma once

#include <win/windows.h>

// Started once per printer and process inside an app package; the hand-off part of the driver
// provides it, and a build without that part starts nothing.
void StartJobstarterForPackage(LPCWSTR registryName) __attribute__((weak));

struct QuorvaneDEVMODE;

// Parts of the store that other areas provide (the Save As options, the post-print switches and
// the messaging session id) and the process helpers of the hand-off part; until a build has
// them, the step that calls them is left out.
BOOL REG_DeleteSaveAsDefaultSettings(const QuorvaneDEVMODE* devmode) __attribute__((weak));
BOOL ApplyWindowsSessionID(QuorvaneDEVMODE* devmode) __attribute__((weak));
BOOL REG_SetPostPrintViewInDefaultViewer(const QuorvaneDEVMODE* devmode, BOOL flag)
    __attribute__((weak));
BOOL REG_SetPostPrintOpenOutputFolder(const QuorvaneDEVMODE* devmode, BOOL flag)
    __attribute__((weak));
BOOL REG_SetPostPrintSendInEmail(const QuorvaneDEVMODE* devmode, BOOL flag) __attribute__((weak));
BOOL IsUserAdmin() __attribute__((weak));
// The partial INI import that applies a profile's registry settings.
BOOL ApplyIniSettings(LPCWSTR file, QuorvaneDEVMODE* devmode, DWORD printerKind) __attribute__((weak));
