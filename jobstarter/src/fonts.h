// Fonts that travel inside forwarded pages: installed in this process before a page is played,
// so that its text is drawn with the application's own glyphs, and removed when forwarding ends.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <span>
#include <vector>

#include <win/windows.h>

namespace jobstarter {

// The comment that carries a font record: two DWORDs, 0 and "FNOT", then the record.
inline constexpr DWORD kFontCommentSignature = 0x544F4E46;
inline constexpr DWORD EMRI_ENGINE_FONT = 2;
inline constexpr DWORD EMRI_SUBSET_FONT = 7;
inline constexpr DWORD EMRI_DELTA_FONT = 8;

// The font-package merger's memory functions and its own signature.
using CFP_ALLOCPROC = void* (*)(std::size_t);
using CFP_REALLOCPROC = void* (*)(void*, std::size_t);
using CFP_FREEPROC = void (*)(void*);
using MergeFontPackageProc = ULONG (*)(const BYTE* mergeFont, ULONG mergeFontSize, const BYTE* package,
                                       ULONG packageSize, BYTE** destination, ULONG* destinationSize,
                                       ULONG* bytesWritten, USHORT mode, CFP_ALLOCPROC allocate,
                                       CFP_REALLOCPROC reallocate, CFP_FREEPROC release, void* reserved);

class CFontResource {
 public:
  CFontResource();
  ~CFontResource();
  CFontResource(const CFontResource&) = delete;
  CFontResource& operator=(const CFontResource&) = delete;

  // One font record (from its id to its end, as the comment holding it bounds it). A record
  // whose sizes do not fit the comment installs nothing.
  void AddFontRecord(std::span<const BYTE> record);
  void Clear();

  std::size_t EngineFontCount() const { return engineFonts_.size(); }
  std::size_t SubsetFontCount() const { return subsetFonts_.size(); }
  bool HasMerger() const { return merger_ != nullptr; }

 private:
  struct Entry {
    BYTE* buffer = nullptr;
    ULONG bufferSize = 0;
    ULONG bytesWritten = 0;
    HANDLE font = nullptr;
  };
  using FontKey = std::array<BYTE, 8>;
  void AddEngineFonts(std::span<const BYTE> record);
  void AddSubsetFont(const FontKey& key, std::span<const BYTE> package);
  void AddDeltaFont(const FontKey& key, std::span<const BYTE> package);

  HMODULE library_ = nullptr;
  MergeFontPackageProc merger_ = nullptr;
  std::vector<HANDLE> engineFonts_;
  std::map<FontKey, Entry> subsetFonts_;
};

// The font-comment handler: an EnumEnhMetaFile callback whose data is the CFontResource.
int CALLBACK FontCommentProc(HDC dc, HANDLETABLE* table, const ENHMETARECORD* record, int handles, LPARAM data);
// Enumeration callbacks that play each record on the enumeration's device context: every
// record, or every record but the font comments.
int CALLBACK PlayRecordProc(HDC dc, HANDLETABLE* table, const ENHMETARECORD* record, int handles, LPARAM data);
int CALLBACK PlayNonFontRecordProc(HDC dc, HANDLETABLE* table, const ENHMETARECORD* record, int handles, LPARAM data);
// Enumerates a page's records (without a device context) into the fonts.
void CollectPageFonts(HENHMETAFILE emf, CFontResource* fonts);

}  // namespace jobstarter
