// Declarations of the memory area of the platform layer: global, local and heap memory.
// Blocks and handles belong to the process (one copy of the layer per process), so they pass
// freely between the modules of a process; every function checks its handle against a table
// of live blocks and never touches memory in front of a pointer it does not know.
#pragma once

#include <win/base.h>

inline constexpr UINT GMEM_FIXED = 0x0000;
inline constexpr UINT GMEM_MOVEABLE = 0x0002;
inline constexpr UINT GMEM_NOCOMPACT = 0x0010;
inline constexpr UINT GMEM_NODISCARD = 0x0020;
inline constexpr UINT GMEM_ZEROINIT = 0x0040;
inline constexpr UINT GMEM_MODIFY = 0x0080;
inline constexpr UINT GMEM_DISCARDABLE = 0x0100;
inline constexpr UINT GMEM_NOT_BANKED = 0x1000;
inline constexpr UINT GMEM_SHARE = 0x2000;
inline constexpr UINT GMEM_DDESHARE = 0x2000;
inline constexpr UINT GMEM_NOTIFY = 0x4000;
inline constexpr UINT GMEM_LOWER = GMEM_NOT_BANKED;
inline constexpr UINT GMEM_VALID_FLAGS = 0x7F72;
inline constexpr UINT GMEM_INVALID_HANDLE = 0x8000;
inline constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
inline constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;
// Flags that GlobalFlags reports.
inline constexpr UINT GMEM_DISCARDED = 0x4000;
inline constexpr UINT GMEM_LOCKCOUNT = 0x00FF;

inline constexpr UINT LMEM_FIXED = 0x0000;
inline constexpr UINT LMEM_MOVEABLE = 0x0002;
inline constexpr UINT LMEM_NOCOMPACT = 0x0010;
inline constexpr UINT LMEM_NODISCARD = 0x0020;
inline constexpr UINT LMEM_ZEROINIT = 0x0040;
inline constexpr UINT LMEM_MODIFY = 0x0080;
inline constexpr UINT LMEM_DISCARDABLE = 0x0F00;
inline constexpr UINT LMEM_VALID_FLAGS = 0x0F72;
inline constexpr UINT LMEM_INVALID_HANDLE = 0x8000;
inline constexpr UINT LHND = LMEM_MOVEABLE | LMEM_ZEROINIT;
inline constexpr UINT LPTR = LMEM_FIXED | LMEM_ZEROINIT;
inline constexpr UINT NONZEROLHND = LMEM_MOVEABLE;
inline constexpr UINT NONZEROLPTR = LMEM_FIXED;
inline constexpr UINT LMEM_DISCARDED = 0x4000;
inline constexpr UINT LMEM_LOCKCOUNT = 0x00FF;

inline constexpr DWORD HEAP_NO_SERIALIZE = 0x00000001;
inline constexpr DWORD HEAP_GROWABLE = 0x00000002;
inline constexpr DWORD HEAP_GENERATE_EXCEPTIONS = 0x00000004;
inline constexpr DWORD HEAP_ZERO_MEMORY = 0x00000008;
inline constexpr DWORD HEAP_REALLOC_IN_PLACE_ONLY = 0x00000010;
inline constexpr DWORD HEAP_CREATE_ENABLE_EXECUTE = 0x00040000;

extern "C" {
HGLOBAL WINAPI GlobalAlloc(UINT uFlags, SIZE_T dwBytes);
HGLOBAL WINAPI GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags);
HGLOBAL WINAPI GlobalFree(HGLOBAL hMem);
LPVOID WINAPI GlobalLock(HGLOBAL hMem);
BOOL WINAPI GlobalUnlock(HGLOBAL hMem);
SIZE_T WINAPI GlobalSize(HGLOBAL hMem);
HGLOBAL WINAPI GlobalHandle(LPCVOID pMem);
UINT WINAPI GlobalFlags(HGLOBAL hMem);

HLOCAL WINAPI LocalAlloc(UINT uFlags, SIZE_T uBytes);
HLOCAL WINAPI LocalReAlloc(HLOCAL hMem, SIZE_T uBytes, UINT uFlags);
HLOCAL WINAPI LocalFree(HLOCAL hMem);
LPVOID WINAPI LocalLock(HLOCAL hMem);
BOOL WINAPI LocalUnlock(HLOCAL hMem);
SIZE_T WINAPI LocalSize(HLOCAL hMem);
HLOCAL WINAPI LocalHandle(LPCVOID pMem);
UINT WINAPI LocalFlags(HLOCAL hMem);

HANDLE WINAPI GetProcessHeap();
HANDLE WINAPI HeapCreate(DWORD flOptions, SIZE_T dwInitialSize, SIZE_T dwMaximumSize);
BOOL WINAPI HeapDestroy(HANDLE hHeap);
LPVOID WINAPI HeapAlloc(HANDLE hHeap, DWORD dwFlags, SIZE_T dwBytes);
LPVOID WINAPI HeapReAlloc(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem, SIZE_T dwBytes);
BOOL WINAPI HeapFree(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem);
SIZE_T WINAPI HeapSize(HANDLE hHeap, DWORD dwFlags, LPCVOID lpMem);
}
