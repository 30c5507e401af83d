// The driver heap: every block a device allocates hangs on its heap's list, so the whole device
// can be let go in one sweep however its drawing calls ended.
#pragma once

#include <win/windows.h>

// A heap handle points at the list head: one pointer-sized cell holding the first block.
using DRVHEAP = void**;

DRVHEAP CreateDrvHeap();
// Frees every block still on the list, then the head; NULL is ignored.
void DestroyDrvHeap(DRVHEAP heap);
// A zero-filled block on no list; its user frees it with DrvHeapFree.
void* DrvHeapAlloc(SIZE_T size);
// A zero-filled block linked at the front of the heap's list.
void* DrvHeapAllocLinked(SIZE_T size, DRVHEAP heap);
// Unlinks a linked block and frees it; NULL is ignored.
void DrvHeapFree(void* block);

// The process-wide count of live blocks, for traces.
LONG DrvHeapLiveBlocks();
