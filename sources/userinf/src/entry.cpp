// Process and thread state of the module, and its smallest spooler exports.
#include <cstring>

#include <drvui/drvui.h>
#include <settings/paper_list.h>
#include <win/commctrl.h>

namespace {

HMODULE g_module = nullptr;
CRITICAL_SECTION g_saveAsLock;
bool g_lockReady = false;
DWORD g_slot = TLS_OUT_OF_INDEXES;

void FreeThreadBlock() {
  if (g_slot == TLS_OUT_OF_INDEXES) return;
  void* block = TlsGetValue(g_slot);
  if (!block) return;
  auto* images = reinterpret_cast<HIMAGELIST*>(static_cast<BYTE*>(block) + kThreadStateImageListOffset);
  if (*images) {
    ImageList_Destroy(*images);
    *images = nullptr;
  }
  GlobalFree(block);
  TlsSetValue(g_slot, nullptr);
}

// Threads that end without a thread detach (the layer reports attach and detach of the process
// only) still give their block back.
struct ThreadBlockGuard {
  bool armed = false;
  ~ThreadBlockGuard() {
    if (armed) FreeThreadBlock();
  }
};
thread_local ThreadBlockGuard t_guard;

void AttachThread() {
  if (g_slot == TLS_OUT_OF_INDEXES) return;
  // A thread whose block cannot be had goes on without one.
  void* block = GlobalAlloc(GPTR, kThreadStateSize);
  if (!block) return;
  TlsSetValue(g_slot, block);
  t_guard.armed = true;
}

}  // namespace

void* GetThreadState() {
  if (g_slot == TLS_OUT_OF_INDEXES) {
    // Built into a program rather than loaded: the module's state starts with its first use.
    g_slot = TlsAlloc();
    if (g_slot == TLS_OUT_OF_INDEXES) return nullptr;
  }
  void* block = TlsGetValue(g_slot);
  if (!block) {
    AttachThread();
    block = TlsGetValue(g_slot);
  }
  return block;
}

HMODULE GetDrvuiModule() {
  if (g_module) return g_module;
  // Built into a program rather than loaded: the module that holds this code.
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&GetDrvuiModule), &self);
  return self;
}

extern "C" {

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      g_module = module;
      InitializeCriticalSection(&g_saveAsLock);
      g_lockReady = true;
      if (g_slot == TLS_OUT_OF_INDEXES) g_slot = TlsAlloc();
      if (g_slot == TLS_OUT_OF_INDEXES) return FALSE;
      AttachThread();
      return TRUE;
    case DLL_THREAD_ATTACH:
      AttachThread();
      return TRUE;
    case DLL_THREAD_DETACH:
      FreeThreadBlock();
      return TRUE;
    case DLL_PROCESS_DETACH:
      FreeThreadBlock();
      t_guard.armed = false;
      if (g_slot != TLS_OUT_OF_INDEXES) TlsFree(g_slot);
      g_slot = TLS_OUT_OF_INDEXES;
      if (g_lockReady) DeleteCriticalSection(&g_saveAsLock);
      g_lockReady = false;
      FreeCachedPaperLists();
      return TRUE;
    default:
      return TRUE;
  }
}

BOOL WINAPI DrvUpgradePrinter(DWORD level, LPBYTE) { return level == 1 ? TRUE : FALSE; }

BOOL WINAPI GetVersionNumber(LPWSTR buffer, DWORD* size) {
  static constexpr WCHAR kVersion[] = u"17.63";
  constexpr DWORD kChars = sizeof(kVersion) / sizeof(WCHAR);
  if (!size) return FALSE;
  if (!buffer || *size < kChars) {
    *size = kChars;
    return FALSE;
  }
  std::memcpy(buffer, kVersion, sizeof(kVersion));
  *size = kChars;
  return TRUE;
}

}  // extern "C"
