// Layer-private: thread notifications of the loaded modules, for the area that starts and ends
// threads. Windows tells every module it initialised about each thread that starts or ends
// after the module came in; the thread functions call these on the new thread itself.
#pragma once

#include <optional>
#include <string>

#include <win/types.h>

namespace winlayer {

// DllMain(DLL_THREAD_ATTACH) of every module this layer attached, on the calling thread.
void NotifyThreadAttach();
// DllMain(DLL_THREAD_DETACH) of the same modules, on the calling (ending) thread.
void NotifyThreadDetach();

// The host path of a loaded module's file (null: the program); nullopt for an unknown handle.
std::optional<std::string> ModuleFilePath(HMODULE module);

}  // namespace winlayer
