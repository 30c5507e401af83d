#include "fonts.h"

#include <cstdlib>
#include <cstring>

namespace jobstarter {
namespace {

constexpr USHORT kMergeSubset1 = 1;  // a subset that deltas may later be merged into
constexpr USHORT kMergeDelta = 2;

// Bytes before the font record in a font comment: type, size, data size, 0 and "FNOT".
constexpr std::size_t kCommentHead = 20;
// Bytes of a font record before its sizes: id, size, and two DWORDs (unused, file count).
constexpr std::size_t kEngineHead = 16;
constexpr std::size_t kPackageOffset = 16;

DWORD ReadDword(std::span<const BYTE> bytes, std::size_t offset) {
  DWORD v = 0;
  std::memcpy(&v, bytes.data() + offset, sizeof v);
  return v;
}

void* Allocate(std::size_t n) { return std::malloc(n); }
void* Reallocate(void* p, std::size_t n) { return std::realloc(p, n); }
void Release(void* p) { std::free(p); }

}  // namespace

CFontResource::CFontResource() {
  library_ = LoadLibraryW(u"fontsub.dll");
  if (library_)
    merger_ = reinterpret_cast<MergeFontPackageProc>(
        reinterpret_cast<void (*)()>(GetProcAddress(library_, "MergeFontPackage")));
}

CFontResource::~CFontResource() {
  Clear();
  if (library_) FreeLibrary(library_);
}

void CFontResource::Clear() {
  for (HANDLE h : engineFonts_) RemoveFontMemResourceEx(h);
  engineFonts_.clear();
  for (auto& [key, entry] : subsetFonts_) {
    if (entry.font) RemoveFontMemResourceEx(entry.font);
    Release(entry.buffer);
  }
  subsetFonts_.clear();
}

void CFontResource::AddFontRecord(std::span<const BYTE> record) {
  // The record's own size counts from its key; under 8 there is not even a key.
  if (record.size() < 8) return;
  const DWORD id = ReadDword(record, 0);
  const DWORD size = ReadDword(record, 4);
  if (size < 8 || size > record.size() - 8) return;
  const std::span<const BYTE> whole = record.first(std::size_t{size} + 8);
  if (id == EMRI_ENGINE_FONT) {
    AddEngineFonts(whole);
    return;
  }
  if ((id != EMRI_SUBSET_FONT && id != EMRI_DELTA_FONT) || !merger_) return;
  FontKey key;
  std::memcpy(key.data(), whole.data() + 8, key.size());
  const std::span<const BYTE> package = whole.subspan(kPackageOffset);
  if (id == EMRI_SUBSET_FONT)
    AddSubsetFont(key, package);
  else
    AddDeltaFont(key, package);
}

void CFontResource::AddEngineFonts(std::span<const BYTE> record) {
  if (record.size() < kEngineHead) return;
  const DWORD count = ReadDword(record, 12);
  // The sizes, the padding to an 8-byte boundary and every file must lie inside the record;
  // a record that says otherwise is damaged and installs nothing.
  const std::size_t room = record.size() - kEngineHead;
  if (count == 0 || count > room / 4) return;
  const std::size_t dataAt = kEngineHead + std::size_t{count} * 4 + (count % 2 ? 4 : 0);
  if (dataAt > record.size()) return;
  std::size_t total = 0;
  for (DWORD i = 0; i < count; ++i) {
    const DWORD fileSize = ReadDword(record, kEngineHead + std::size_t{i} * 4);
    if (fileSize > record.size() - dataAt - total) return;
    total += fileSize;
  }
  std::size_t at = dataAt;
  for (DWORD i = 0; i < count; ++i) {
    const DWORD fileSize = ReadDword(record, kEngineHead + std::size_t{i} * 4);
    DWORD installed = 0;
    HANDLE h = fileSize ? AddFontMemResourceEx(const_cast<BYTE*>(record.data() + at), fileSize, nullptr, &installed)
                        : nullptr;
    if (h) engineFonts_.push_back(h);
    at += fileSize;
  }
}

void CFontResource::AddSubsetFont(const FontKey& key, std::span<const BYTE> package) {
  BYTE* buffer = nullptr;
  ULONG bufferSize = 0, written = 0;
  if (merger_(nullptr, 0, package.data(), static_cast<ULONG>(package.size()), &buffer, &bufferSize, &written,
              kMergeSubset1, &Allocate, &Reallocate, &Release, nullptr) != 0) {
    Release(buffer);
    return;
  }
  DWORD installed = 0;
  HANDLE font = buffer && written <= bufferSize ? AddFontMemResourceEx(buffer, written, nullptr, &installed) : nullptr;
  if (auto it = subsetFonts_.find(key); it != subsetFonts_.end()) {
    if (it->second.font) RemoveFontMemResourceEx(it->second.font);
    Release(it->second.buffer);
    subsetFonts_.erase(it);
  }
  subsetFonts_[key] = Entry{buffer, bufferSize, written, font};
}

void CFontResource::AddDeltaFont(const FontKey& key, std::span<const BYTE> package) {
  auto it = subsetFonts_.find(key);
  if (it == subsetFonts_.end()) return;
  Entry& old = it->second;
  BYTE* buffer = nullptr;
  ULONG bufferSize = 0, written = 0;
  if (merger_(old.buffer, old.bufferSize, package.data(), static_cast<ULONG>(package.size()), &buffer, &bufferSize,
              &written, kMergeDelta, &Allocate, &Reallocate, &Release, nullptr) != 0) {
    Release(buffer);
    return;
  }
  if (old.font) RemoveFontMemResourceEx(old.font);
  Release(old.buffer);
  DWORD installed = 0;
  HANDLE font = buffer && written <= bufferSize ? AddFontMemResourceEx(buffer, written, nullptr, &installed) : nullptr;
  old = Entry{buffer, bufferSize, written, font};
}

namespace {

bool IsFontComment(const ENHMETARECORD* record) {
  if (!record || record->iType != EMR_GDICOMMENT || record->nSize < kCommentHead) return false;
  const std::span<const BYTE> bytes(reinterpret_cast<const BYTE*>(record), record->nSize);
  const DWORD dataSize = ReadDword(bytes, 8);
  return dataSize >= 8 && dataSize <= bytes.size() - 12 && ReadDword(bytes, 12) == 0 &&
         ReadDword(bytes, 16) == kFontCommentSignature;
}

}  // namespace

int CALLBACK FontCommentProc(HDC, HANDLETABLE*, const ENHMETARECORD* record, int, LPARAM data) {
  auto* fonts = reinterpret_cast<CFontResource*>(data);
  // The enumeration hands over records whose size lies inside the metafile.
  if (!fonts || !IsFontComment(record)) return 1;
  const std::span<const BYTE> bytes(reinterpret_cast<const BYTE*>(record), record->nSize);
  fonts->AddFontRecord(bytes.subspan(kCommentHead, ReadDword(bytes, 8) - 8));
  return 1;
}

int CALLBACK PlayRecordProc(HDC dc, HANDLETABLE* table, const ENHMETARECORD* record, int handles, LPARAM) {
  if (dc && record && handles >= 0) PlayEnhMetaFileRecord(dc, table, record, static_cast<UINT>(handles));
  return 1;
}

int CALLBACK PlayNonFontRecordProc(HDC dc, HANDLETABLE* table, const ENHMETARECORD* record, int handles, LPARAM) {
  if (dc && record && handles >= 0 && !IsFontComment(record))
    PlayEnhMetaFileRecord(dc, table, record, static_cast<UINT>(handles));
  return 1;
}

void CollectPageFonts(HENHMETAFILE emf, CFontResource* fonts) {
  if (emf && fonts) EnumEnhMetaFile(nullptr, emf, &FontCommentProc, fonts, nullptr);
}

}  // namespace jobstarter
