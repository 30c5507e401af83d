// Layer-private: thread notifications of the loaded modules, for the area that starts and ends
// threads. Windows tells every module it initialised about each thread that starts or ends
// after the module came in; the thread functions call these on the new thread itself.
#pragma once

namespace winlayer {

// DllMain(DLL_THREAD_ATTACH) of every module this layer attached, on the calling thread.
void NotifyThreadAttach();
// DllMain(DLL_THREAD_DETACH) of the same modules, on the calling (ending) thread.
void NotifyThreadDetach();

}  // namespace winlayer
