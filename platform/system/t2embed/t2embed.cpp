// t2embed.dll of the layer: a font's embedding licence, read from the fsType field of the
// OS/2 table of the font that the device context holds.
#include <win/t2embapi.h>

#include <array>

namespace {

// 'OS/2' with its first letter in the low byte, as GetFontData takes tags.
constexpr DWORD kOs2Tag = 0x322F534F;
// fsType lies after the table's version (2 bytes), xAvgCharWidth, usWeightClass and
// usWidthClass (2 each).
constexpr DWORD kFsTypeOffset = 8;

}  // namespace

extern "C" LONG WINAPI TTGetEmbeddingType(HDC hDC, ULONG* pulEmbedType) {
  if (!hDC || !GetObjectType(hDC)) return E_HDCINVALID;
  if (!pulEmbedType) return E_ERRORACCESSINGFONTDATA;
  const DWORD size = GetFontData(hDC, kOs2Tag, 0, nullptr, 0);
  if (size == static_cast<DWORD>(GDI_ERROR)) return E_NOTATRUETYPEFONT;
  std::array<BYTE, 2> bits{};
  if (size < kFsTypeOffset + bits.size() ||
      GetFontData(hDC, kOs2Tag, kFsTypeOffset, bits.data(), static_cast<DWORD>(bits.size())) != bits.size())
    return E_ERRORACCESSINGFONTDATA;
  const USHORT fsType = static_cast<USHORT>((bits[0] << 8) | bits[1]);
  // A font may grant several licences; the answer is the least restrictive of them.
  if ((fsType & (LICENSE_NOEMBEDDING | LICENSE_PREVIEWPRINT | LICENSE_EDITABLE)) == 0)
    *pulEmbedType = EMBED_INSTALLABLE;
  else if (fsType & LICENSE_EDITABLE)
    *pulEmbedType = EMBED_EDITABLE;
  else if (fsType & LICENSE_PREVIEWPRINT)
    *pulEmbedType = EMBED_PREVIEWPRINT;
  else
    *pulEmbedType = EMBED_NOEMBEDDING;
  return E_NONE;
}
