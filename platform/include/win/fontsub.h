// The font package services of "fontsub.dll": turning a subset font package into a working
// font and merging delta packages into it. Programs load the module by name and look the
// function up.
//
// A package is a TrueType font whose glyph tables (glyf, loca, hmtx) hold only some glyphs,
// in the order a 'dttf' table lists their ids in the font the package was cut from:
//   offset 0  Fixed  version 0x00010000
//          4  ULONG  the parent font's checksum (its head table's checkSumAdjustment)
//          8  USHORT the parent's glyph count
//         10  USHORT the highest glyph id listed
//         12  USHORT format: 1 a subset package, 2 a delta package
//         14  USHORT flags, 0
//         16  USHORT n, the glyphs the package holds
//         18  n x USHORT their ids in the parent, ascending
// All other tables (cmap, hhea, OS/2, ...) are the parent's, so character codes and
// composite glyphs keep the parent's glyph ids. A working font has the parent's glyph count,
// with empty outlines for glyphs no package brought yet, and keeps its 'dttf' table.
#pragma once

#include <cstddef>

#include <win/windows.h>

// MergeFontPackage modes. The first (a plain copy of a simple working font) is not built.
inline constexpr USHORT TTFMFP_SUBSET = 0;
inline constexpr USHORT TTFMFP_SUBSET1 = 1;
inline constexpr USHORT TTFMFP_DELTA = 2;

// Results; 0 (NO_ERROR) on success.
inline constexpr ULONG ERR_GENERIC = 1000;
inline constexpr ULONG ERR_MEM = 1005;
inline constexpr ULONG ERR_FORMAT = 1006;
inline constexpr ULONG ERR_INVALID_MERGE_CHECKSUMS = 1011;
inline constexpr ULONG ERR_INVALID_DELTA_FORMAT = 1013;
inline constexpr ULONG ERR_INVALID_GLYF = 1061;
inline constexpr ULONG ERR_INVALID_HEAD = 1062;
inline constexpr ULONG ERR_INVALID_HMTX = 1064;
inline constexpr ULONG ERR_INVALID_LOCA = 1065;
inline constexpr ULONG ERR_INVALID_MAXP = 1066;

using CFP_ALLOCPROC = void* (*)(std::size_t);
using CFP_REALLOCPROC = void* (*)(void*, std::size_t);
using CFP_FREEPROC = void (*)(void*);

// TTFMFP_SUBSET1: the working font of a subset package (puchMergeFontBuffer unused).
// TTFMFP_DELTA: the working font puchMergeFontBuffer with the glyphs of a delta package of
// the same parent added. On success 0, and *ppuchDestBuffer a buffer from lpfnAllocate that
// the caller frees, *pulDestBufferSize its size and *pulBytesWritten the bytes of the font.
using PFN_MergeFontPackage = ULONG (*)(const unsigned char* puchMergeFontBuffer, ULONG ulMergeFontBufferSize,
                                       const unsigned char* puchFontPackageBuffer, ULONG ulFontPackageBufferSize,
                                       unsigned char** ppuchDestBuffer, ULONG* pulDestBufferSize,
                                       ULONG* pulBytesWritten, USHORT usMode, CFP_ALLOCPROC lpfnAllocate,
                                       CFP_REALLOCPROC lpfnReAllocate, CFP_FREEPROC lpfnFree, void* lpvReserved);
extern "C" ULONG WINAPI MergeFontPackage(const unsigned char* puchMergeFontBuffer, ULONG ulMergeFontBufferSize,
                                         const unsigned char* puchFontPackageBuffer, ULONG ulFontPackageBufferSize,
                                         unsigned char** ppuchDestBuffer, ULONG* pulDestBufferSize,
                                         ULONG* pulBytesWritten, USHORT usMode, CFP_ALLOCPROC lpfnAllocate,
                                         CFP_REALLOCPROC lpfnReAllocate, CFP_FREEPROC lpfnFree, void* lpvReserved);
