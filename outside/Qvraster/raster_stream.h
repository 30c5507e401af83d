// The byte stream between the plain raster printer's graphics module and its port: records of a
// four-byte tag, a 32-bit payload length and the payload, all little-endian.
#pragma once

#include <cstdint>

#include <win/windows.h>

namespace qvraster {

inline constexpr DWORD kTagDocument = 0x31445251;  // "QRD1": job id, then the document name (UTF-16)
inline constexpr DWORD kTagSettings = 0x31535251;  // "QRS1": Settings
inline constexpr DWORD kTagPage = 0x31505251;      // "QRP1": width, height, then rows top-down (BGR)
inline constexpr DWORD kTagEnd = 0x31455251;       // "QRE1": no payload

#pragma pack(push, 1)
struct RecordHeader {
  DWORD tag;
  DWORD length;
};
struct Settings {
  DWORD reset;  // 0: the document's first settings; 1: after ResetDCW
  LONG paperSize;
  LONG paperWidth;   // tenths of a millimetre, as printed (after orientation)
  LONG paperLength;
  LONG orientation;
  LONG dpiX;
  LONG dpiY;
};
struct PageHeader {
  LONG width;
  LONG height;
};
#pragma pack(pop)
static_assert(sizeof(RecordHeader) == 8);
static_assert(sizeof(Settings) == 28);
static_assert(sizeof(PageHeader) == 8);

// A page larger than this on either side is damage, not a page (A3 at 1200 dpi fits).
inline constexpr LONG kMaxPageSide = 20000;
// Document names are cut to this many characters.
inline constexpr DWORD kMaxNameChars = 1024;

}  // namespace qvraster
