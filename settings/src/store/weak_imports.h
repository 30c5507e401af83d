// Functions of other parts of the driver that the settings store calls only when the deliverable
// has them: a weak reference is null in a build without the function.
#pragma once

#include <win/windows.h>

// Started once per printer and process inside an app package; the hand-off part of the driver
// provides it, and a build without that part starts nothing.
void StartJobstarterForPackage(LPCWSTR registryName) __attribute__((weak));

struct QuorvaneDEVMODE;

// The process helper of the hand-off part, exported by Drvui with C linkage; a build without it
// skips the step.
extern "C" BOOL IsUserAdmin() __attribute__((weak));
// The partial INI import that applies a profile's registry settings.
BOOL ApplyIniSettings(LPCWSTR file, QuorvaneDEVMODE* devmode, DWORD printerKind) __attribute__((weak));
