// The driver's outer shell: the exported entry points, the table of drawing functions handed
// to the engine, and the thin functions in it that find the device and forward to it.
#include <win/windows.h>
#include <win/winddi.h>

#include <iterator>
#include <new>

#include "device.h"
#include "heap.h"
#include "trace.h"

namespace {

// Version reported to the engine in DrvEnableDriver.
constexpr ULONG kDriverVersion = 0x30000;
// Engines older than this are refused with ERROR_BAD_DRIVER_LEVEL.
constexpr ULONG kLowestEngineVersion = 0x20000;
// Smallest enableDataSize DrvEnableDriver accepts.
constexpr ULONG kEnableDataMinSize = 12;

// Turns an engine handle into the device only when it carries the live tag; IsValidDevice sets the
// last error either way.
TCDevice* DeviceOf(DHPDEV device) {
  return IsValidDevice(device) ? reinterpret_cast<TCDevice*>(device) : nullptr;
}

// Document and drawing entries find their device through the surface; a null surface fails with
// ERROR_INVALID_PARAMETER before any tag is read.
TCDevice* DeviceOf(SURFOBJ* surface) {
  if (!surface) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return DeviceOf(surface->dhpdev);
}

// The object and its heap go together: the heap is read from the object before the object is
// gone, and every block left on it goes with it.
void DestroyDevice(TCDevice* device) {
  // The destructor is called by hand because the object was built with placement new on a heap
  // block.
  DRVHEAP heap = device->Heap();
  device->~TCDevice();
  DrvHeapFree(device);
  DestroyDrvHeap(heap);
}

}  // namespace

extern "C" {

// Each device gets its own heap, and the object is built in place on a block linked to that heap.
// If Enable fails, the object and heap are destroyed, and the last error Enable left is saved
// around that so the engine sees Enable's reason, not one from the cleanup.
DHPDEV APIENTRY DrvEnablePDEV(DEVMODEW* devmode, LPWSTR logicalAddress, ULONG patternCount,
                              HSURF* patterns, ULONG capsSize, ULONG* gdiInfo,
                              ULONG devInfoSize, DEVINFO* devInfo, HDEV engineDevice,
                              LPWSTR deviceName, HANDLE printer) {
  DRVHEAP heap = CreateDrvHeap();
  void* block = heap ? DrvHeapAllocLinked(sizeof(TCDevice), heap) : nullptr;
  if (!block) {
    DestroyDrvHeap(heap);
    SetLastError(ERROR_OUTOFMEMORY);
    return nullptr;
  }
  auto* device = new (block) TCDevice(heap);
  if (!device->Enable(devmode, logicalAddress, patternCount, patterns, capsSize, gdiInfo,
                      devInfoSize, devInfo, engineDevice, deviceName, printer)) {
    const DWORD error = GetLastError();
    DestroyDevice(device);
    SetLastError(error);
    return nullptr;
  }
  return reinterpret_cast<DHPDEV>(device);
}

// An unknown handle is ignored; otherwise the engine handle is replaced.
VOID APIENTRY DrvCompletePDEV(DHPDEV dhpdev, HDEV engineDevice) {
  if (TCDevice* device = DeviceOf(dhpdev)) device->CompletePDEV(engineDevice);
}

// Ends the device and its heap together; an invalid handle is left alone.
VOID APIENTRY DrvDisablePDEV(DHPDEV dhpdev) {
  if (TCDevice* device = DeviceOf(dhpdev)) DestroyDevice(device);
}

// Null for an invalid handle or when the page bitmap cannot be made.
HSURF APIENTRY DrvEnableSurface(DHPDEV dhpdev) {
  TCDevice* device = DeviceOf(dhpdev);
  return device ? device->EnableSurface() : nullptr;
}

VOID APIENTRY DrvDisableSurface(DHPDEV dhpdev) {
  if (TCDevice* device = DeviceOf(dhpdev)) device->DisableSurface();
}

// Both devices must be valid; the new one is only looked up once the old one passes.
BOOL APIENTRY DrvResetPDEV(DHPDEV oldDevice, DHPDEV newDevice) {
  TCDevice* from = DeviceOf(oldDevice);
  TCDevice* to = from ? DeviceOf(newDevice) : nullptr;
  return to ? to->ResetPDEV(from) : FALSE;
}

// The four document entries return FALSE when the surface is null or belongs to no valid device;
// otherwise the device's result stands, including a stream stopped earlier in the document.
BOOL APIENTRY DrvStartDoc(SURFOBJ* surface, LPWSTR documentName, DWORD jobId) {
  TCDevice* device = DeviceOf(surface);
  return device ? device->StartDoc(surface, documentName, jobId) : FALSE;
}

BOOL APIENTRY DrvEndDoc(SURFOBJ* surface, FLONG flags) {
  TCDevice* device = DeviceOf(surface);
  return device ? device->EndDoc(surface, flags) : FALSE;
}

BOOL APIENTRY DrvStartPage(SURFOBJ* surface) {
  TCDevice* device = DeviceOf(surface);
  return device ? device->StartPage(surface) : FALSE;
}

BOOL APIENTRY DrvSendPage(SURFOBJ* surface) {
  TCDevice* device = DeviceOf(surface);
  return device ? device->SendPage(surface) : FALSE;
}

// Drawing on a surface that no valid device owns falls back to the engine's own routine with the
// same arguments; on the driver's own surface the device decides.
BOOL APIENTRY DrvTextOut(SURFOBJ* surface, STROBJ* str, FONTOBJ* font, CLIPOBJ* clip,
                         RECTL* extra, RECTL* opaque, BRUSHOBJ* fore, BRUSHOBJ* opaqueBrush,
                         POINTL* origin, MIX mix) {
  if (TCDevice* device = DeviceOf(surface)) {
    return device->TextOut(surface, str, font, clip, extra, opaque, fore, opaqueBrush, origin,
                           mix);
  }
  return EngTextOut(surface, str, font, clip, extra, opaque, fore, opaqueBrush, origin, mix);
}

BOOL APIENTRY DrvBitBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip,
                        XLATEOBJ* xlate, RECTL* targetRect, POINTL* sourcePoint,
                        POINTL* maskPoint, BRUSHOBJ* brush, POINTL* brushOrigin, ROP4 rop) {
  if (TCDevice* device = DeviceOf(target)) {
    return device->BitBlt(target, source, mask, clip, xlate, targetRect, sourcePoint, maskPoint,
                          brush, brushOrigin, rop);
  }
  return EngBitBlt(target, source, mask, clip, xlate, targetRect, sourcePoint, maskPoint, brush,
                   brushOrigin, rop);
}

// Same fallback as DrvTextOut: only surfaces with a valid device reach the device's stretch code.
BOOL APIENTRY DrvStretchBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip,
                            XLATEOBJ* xlate, COLORADJUSTMENT* colourAdjust,
                            POINTL* halftoneOrigin, RECTL* targetRect, RECTL* sourceRect,
                            POINTL* maskPoint, ULONG mode) {
  if (TCDevice* device = DeviceOf(target)) {
    return device->StretchBlt(target, source, mask, clip, xlate, colourAdjust, halftoneOrigin,
                              targetRect, sourceRect, maskPoint, mode);
  }
  return EngStretchBlt(target, source, mask, clip, xlate, colourAdjust, halftoneOrigin,
                       targetRect, sourceRect, maskPoint, mode);
}

// Same fallback again; CopyBits reaches the device only for a 1-bit page, the one kind that hooks
// it.
BOOL APIENTRY DrvCopyBits(SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate,
                          RECTL* targetRect, POINTL* sourcePoint) {
  if (TCDevice* device = DeviceOf(target)) {
    return device->CopyBits(target, source, clip, xlate, targetRect, sourcePoint);
  }
  return EngCopyBits(target, source, clip, xlate, targetRect, sourcePoint);
}

// The engine halftones every brush colour itself.
ULONG APIENTRY DrvDitherColor(DHPDEV, ULONG, ULONG, ULONG*) { return DCR_HALFTONE; }

}  // extern "C"

namespace {

// Read-only: the engine copies it, and nothing in it changes once the library is loaded.
const DRVFN kDriverFunctions[] = {
    {INDEX_DrvEnablePDEV, reinterpret_cast<PFN>(reinterpret_cast<void (*)()>(&DrvEnablePDEV))},
    {INDEX_DrvCompletePDEV, reinterpret_cast<PFN>(reinterpret_cast<void (*)()>(&DrvCompletePDEV))},
    {INDEX_DrvDisablePDEV, reinterpret_cast<PFN>(reinterpret_cast<void (*)()>(&DrvDisablePDEV))},
    {INDEX_DrvEnableSurface, reinterpret_cast<PFN>(reinterpret_cast<void (*)()>(&DrvEnableSurface))},
    {INDEX_DrvDisableSurface, reinterpret_cast<PFN>(reinterpret_cast<void (*)()>(&DrvDisableSurface))},
    {INDEX_DrvResetPDEV, reinterpret_cast<PFN>(reinterpret_cast<void (*)()>(&DrvResetPDEV))},
    {INDEX_DrvStartDoc, reinterpret_cast<PFN>(reinterpret_cast<void (*)()>(&DrvStartDoc))},
    {INDEX_DrvEndDoc, reinterpret_cast<PFN>(reinterpret_cast<void (*)()>(&DrvEndDoc))},
    {INDEX_DrvStartPage, reinterpret_cast<PFN>(reinterpret_cast<void (*)()>(&DrvStartPage))},
    {INDEX_DrvSendPage, reinterpret_cast<PFN>(reinterpret_cast<void (*)()>(&DrvSendPage))},
    {INDEX_DrvTextOut, reinterpret_cast<PFN>(reinterpret_cast<void (*)()>(&DrvTextOut))},
    {INDEX_DrvBitBlt, reinterpret_cast<PFN>(reinterpret_cast<void (*)()>(&DrvBitBlt))},
    {INDEX_DrvStretchBlt, reinterpret_cast<PFN>(reinterpret_cast<void (*)()>(&DrvStretchBlt))},
    {INDEX_DrvCopyBits, reinterpret_cast<PFN>(reinterpret_cast<void (*)()>(&DrvCopyBits))},
    {INDEX_DrvDitherColor, reinterpret_cast<PFN>(reinterpret_cast<void (*)()>(&DrvDitherColor))},
};
// Keeps the count at the fifteen entries listed, one for each Drv function defined above; adding
// an entry means changing this count too.
static_assert(std::size(kDriverFunctions) == 15);

}  // namespace

extern "C" {

// Refuses old engines and short or missing enable data before anything is set up; only then are
// the dither patterns initialised and the function table handed over.
BOOL APIENTRY DrvEnableDriver(ULONG engineVersion, ULONG enableDataSize,
                              DRVENABLEDATA* enableData) {
  if (engineVersion < kLowestEngineVersion) {
    SetLastError(ERROR_BAD_DRIVER_LEVEL);
    return FALSE;
  }
  if (enableDataSize < kEnableDataMinSize || !enableData) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  InitDitherPatterns();
  enableData->iDriverVersion = kDriverVersion;
  enableData->c = static_cast<ULONG>(std::size(kDriverFunctions));
  // The table stays const; the cast only fits the field's pointer type, and nothing here writes
  // through it.
  enableData->pdrvfn = const_cast<DRVFN*>(kDriverFunctions);
  return TRUE;
}

// Nothing to release: the table is static and each device frees its own heap in DrvDisablePDEV.
VOID APIENTRY DrvDisableDriver() {}

// Answers only the user-mode query. The needed size is written before the buffer is checked, so a
// caller with no buffer learns it needs one DWORD; the answer stored is 1.
BOOL APIENTRY DrvQueryDriverInfo(DWORD mode, PVOID buffer, DWORD bufferSize, PDWORD needed) {
  if (mode != DRVQUERY_USERMODE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (needed) *needed = sizeof(DWORD);
  if (!buffer || bufferSize < sizeof(DWORD)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  *static_cast<DWORD*>(buffer) = 1;
  return TRUE;
}

}  // extern "C"

// Returns TRUE for every reason with no setup; the driver's one-time work runs in DrvEnableDriver.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
