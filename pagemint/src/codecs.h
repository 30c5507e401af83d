// The codec libraries' entry points as the encoders call them, and how they are found.
#pragma once

#include <win/windows.h>

namespace pagemint {

// Row function of the CCITT encoder: fills `row` (one bitmap row stride) with picture row
// `index` counted from the top; returns 0, or 3 when there is no such row.
using CcittRowCallback = int(WINAPI*)(BYTE* row, int index, void* context);

using TagopsOpen = void*(WINAPI*)(HGLOBAL block, DWORD mode);
using TagopsClose = void(WINAPI*)(void* stream);
using TagopsEncode = int(WINAPI*)(void* stream, int width, int height, int compression,
                                  void* context, CcittRowCallback rows);

#pragma pack(push, 1)
// The record the JPEG codec reads; its constant fields are the codec's contract.
struct JpegParameters {
  WORD width;
  WORD height;
  LONG xPelsPerMeter;
  LONG yPelsPerMeter;
  WORD quality;
  WORD constant3;
  DWORD zero16;
  DWORD constant20002;
  DWORD zero24;
  DWORD unfilled[2];
  DWORD zero36;
  DWORD zero40;
};
#pragma pack(pop)
static_assert(sizeof(JpegParameters) == 44);

using JfifSaveToMemory = HGLOBAL(WINAPI*)(HGLOBAL bitmap, JpegParameters* parameters,
                                          DWORD* error);
using JfifSaveToFile = int(WINAPI*)(LPCWSTR path, HGLOBAL bitmap, JpegParameters* parameters);

// Loads an outside library of the product: from the folder of "Pagemint.dll" (of the host
// program when no module of that name is loaded) first, then by the plain name.
HMODULE LoadBesidePagemint(LPCWSTR name);

// A codec library loaded for the length of one call.
class CodecLibrary {
 public:
  // Looks in the folder of "Pagemint.dll" first, then by the plain name.
  explicit CodecLibrary(LPCWSTR name);
  ~CodecLibrary();
  CodecLibrary(const CodecLibrary&) = delete;
  CodecLibrary& operator=(const CodecLibrary&) = delete;
  explicit operator bool() const { return module_ != nullptr; }
  template <class F>
  F Find(const char* name) const {
    if (!module_) return nullptr;
    // Through an object pointer: the entry point's real type is the contract's, not FARPROC's.
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
  }
  void Free();

 private:
  HMODULE module_ = nullptr;
};

}  // namespace pagemint
