// The family and full names of a TrueType file, read from its name table. The file comes from
// the Fonts folder and may be damaged: every count, offset and length is checked against the
// image before it is used.
#include <cstdint>
#include <string>

#include "sheet/pdf_sheet.h"

namespace {

// The sfnt header: version (4), table count (2), search fields (6); then 16-byte entries.
constexpr std::uint64_t kDirectoryStart = 12;
constexpr std::uint64_t kDirectoryEntry = 16;
// The name table's header: format (2), record count (2), storage offset (2); 12-byte records.
constexpr std::uint64_t kNameHeader = 6;
constexpr std::uint64_t kNameRecord = 12;
constexpr WORD kFamilyNameId = 1;
constexpr WORD kFullNameId = 4;
constexpr DWORD kNameTag = 0x6E616D65;  // "name"
// Only the names of language 0 are taken.
constexpr WORD kLanguage = 0;

// [offset, offset + length) lies inside a block of `size` bytes.
bool Inside(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
  return offset <= size && length <= size - offset;
}

// One name into its buffer: two-byte text for an encoding id with bit 0 set, else bytes of the
// ANSI code page; at most kTrueTypeNameChars - 1 characters, terminated.
void CopyName(const BYTE* text, WORD length, WORD encoding, LPWSTR out) {
  constexpr int kMax = kTrueTypeNameChars - 1;
  int n = 0;
  if (encoding & 1) {
    for (WORD i = 0; i + 1 < length && n < kMax; i += 2) {
      const WCHAR c = static_cast<WCHAR>(ReadBigEndian16(text + i));
      if (!c) break;
      out[n++] = c;
    }
    // A surrogate cut off by the bound would stand alone.
    if (n > 0 && out[n - 1] >= 0xD800 && out[n - 1] <= 0xDBFF) --n;
  } else {
    const int bytes = length < kMax ? length : kMax;
    int end = 0;
    while (end < bytes && text[end]) ++end;
    n = end ? MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<LPCSTR>(text), end, out, kMax) : 0;
    if (n < 0) n = 0;
  }
  out[n] = 0;
}

}  // namespace

WORD ReadBigEndian16(const BYTE* p) { return static_cast<WORD>((p[0] << 8) | p[1]); }

DWORD ReadBigEndian32(const BYTE* p) {
  return (static_cast<DWORD>(p[0]) << 24) | (static_cast<DWORD>(p[1]) << 16) | (static_cast<DWORD>(p[2]) << 8) | p[3];
}

BOOL ReadTrueTypeNames(const BYTE* image, DWORD size, LPWSTR fullName, LPWSTR family) {
  if (!image || !fullName || !family) return FALSE;
  fullName[0] = family[0] = 0;
  if (!Inside(0, kDirectoryStart, size)) return FALSE;
  const std::uint64_t tables = ReadBigEndian16(image + 4);
  if (!Inside(kDirectoryStart, tables * kDirectoryEntry, size)) return FALSE;
  const BYTE* name = nullptr;
  std::uint64_t nameLength = 0;
  for (std::uint64_t t = 0; t < tables && !name; ++t) {
    const BYTE* entry = image + kDirectoryStart + t * kDirectoryEntry;
    if (ReadBigEndian32(entry) != kNameTag) continue;
    const std::uint64_t offset = ReadBigEndian32(entry + 8), length = ReadBigEndian32(entry + 12);
    if (!Inside(offset, length, size)) return FALSE;
    name = image + offset;
    nameLength = length;
  }
  if (!name || nameLength < kNameHeader) return FALSE;
  const std::uint64_t records = ReadBigEndian16(name + 2), storage = ReadBigEndian16(name + 4);
  if (!Inside(kNameHeader, records * kNameRecord, nameLength) || storage > nameLength) return FALSE;
  bool haveFamily = false, haveFull = false;
  for (std::uint64_t r = 0; r < records; ++r) {
    const BYTE* record = name + kNameHeader + r * kNameRecord;
    const WORD encoding = ReadBigEndian16(record + 2), language = ReadBigEndian16(record + 4),
               id = ReadBigEndian16(record + 6), length = ReadBigEndian16(record + 8),
               offset = ReadBigEndian16(record + 10);
    if (language != kLanguage || (id != kFamilyNameId && id != kFullNameId)) continue;
    // A string outside the table is skipped; the other records may still be good.
    if (!Inside(storage + offset, length, nameLength)) continue;
    const BYTE* text = name + storage + offset;
    if (id == kFamilyNameId) {
      CopyName(text, length, encoding, family);
      haveFamily = true;
    } else {
      CopyName(text, length, encoding, fullName);
      haveFull = true;
    }
    if (haveFamily && haveFull) return TRUE;
  }
  return FALSE;
}
