// The font embedding services of "t2embed.dll": what a font's licence lets a document carry.
// Programs load the module by name and look the function up.
#pragma once

#include <win/windows.h>

// TTGetEmbeddingType's answers, the least restrictive licence the font grants.
inline constexpr ULONG EMBED_PREVIEWPRINT = 1;
inline constexpr ULONG EMBED_EDITABLE = 2;
inline constexpr ULONG EMBED_INSTALLABLE = 3;
inline constexpr ULONG EMBED_NOEMBEDDING = 4;

// The licence bits of a font's OS/2 table (fsType).
inline constexpr USHORT LICENSE_INSTALLABLE = 0x0000;
inline constexpr USHORT LICENSE_NOEMBEDDING = 0x0002;
inline constexpr USHORT LICENSE_PREVIEWPRINT = 0x0004;
inline constexpr USHORT LICENSE_EDITABLE = 0x0008;

// Results of the embedding functions.
inline constexpr LONG E_NONE = 0x0000;
inline constexpr LONG E_HDCINVALID = 0x0006;
inline constexpr LONG E_NOTATRUETYPEFONT = 0x000A;
inline constexpr LONG E_ERRORACCESSINGFONTDATA = 0x000C;

// The licence of the font selected into the device context. E_NONE with the answer in
// *pulEmbedType; E_HDCINVALID for a handle that is no device context, E_NOTATRUETYPEFONT when
// the font has no OS/2 table, E_ERRORACCESSINGFONTDATA when its table is too short to hold the
// licence or there is nowhere to put the answer.
using PFN_TTGetEmbeddingType = LONG(WINAPI*)(HDC hDC, ULONG* pulEmbedType);
extern "C" LONG WINAPI TTGetEmbeddingType(HDC hDC, ULONG* pulEmbedType);
