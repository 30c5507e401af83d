// Layer-private: enhanced metafiles. The recorder behind a metafile DC, the checked walk over a
// metafile's records, and the player the public playback calls share.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include <win/windows.h>

namespace winlayer::gdi::emf {

// The size of the header record's fixed part in each of its three documented forms.
inline constexpr std::size_t kHeaderBase = 88;
inline constexpr std::size_t kHeaderExt1 = 100;
inline constexpr std::size_t kHeaderExt2 = 108;
inline constexpr std::size_t kRecordHead = 8;
// A metafile is held in memory whole; beyond this it is refused (no page of any printer
// needs more, and the bytes come from files others wrote).
inline constexpr std::size_t kMaxMetafileBytes = 1u << 30;
// The handle table a metafile asks for is allocated on playback: its count is a 16-bit field.
inline constexpr std::size_t kMaxHandles = 0xFFFF;

// Reads fixed-width values of a record at byte offsets; every read is checked against the
// record's size, so a record that lies about its contents is found, not overrun.
class RecordReader {
 public:
  explicit RecordReader(std::span<const BYTE> bytes) : bytes_(bytes) {}
  template <class T>
  bool Get(std::size_t offset, T& out) const {
    if (offset > bytes_.size() || bytes_.size() - offset < sizeof(T)) return false;
    std::memcpy(&out, bytes_.data() + offset, sizeof(T));
    return true;
  }
  // A span of `count` bytes at `offset`, or nothing when it does not lie inside the record.
  std::optional<std::span<const BYTE>> Bytes(std::size_t offset, std::size_t count) const {
    if (offset > bytes_.size() || bytes_.size() - offset < count) return std::nullopt;
    return bytes_.subspan(offset, count);
  }
  std::size_t size() const { return bytes_.size(); }
  std::span<const BYTE> bytes() const { return bytes_; }

 private:
  std::span<const BYTE> bytes_;
};

// Checks a metafile's header and the chain of its records: each record at least 8 bytes, a
// multiple of 4 and inside nBytes, nBytes inside the bytes given, the chain ending in EMR_EOF.
// The metafile's own length (nBytes) on success.
std::optional<std::size_t> Validate(std::span<const BYTE> bytes);

// The records of a valid metafile, in order, up to and including EMR_EOF.
std::vector<std::span<const BYTE>> Records(std::span<const BYTE> metafile);

// An enhanced metafile: its validated bytes.
struct Metafile {
  std::vector<BYTE> bytes;
};
std::shared_ptr<const Metafile> FindMetafile(HENHMETAFILE h);
HENHMETAFILE NewMetafile(std::vector<BYTE> bytes);

// What a metafile DC has recorded so far; dc.cpp turns each drawing call into one or more
// records here.
class Recorder {
 public:
  Recorder(SIZEL devicePixels, SIZEL deviceMicrometres, std::optional<RECTL> frame, std::u16string description,
           std::u16string fileName);

  // A record: its type, then the body that follows the type and size fields (padded to 4).
  void Add(DWORD type, std::span<const BYTE> body);
  // Grows the picture's bounds by a drawing's rectangle in reference-device pixels.
  void Bound(RECTL r);
  // The record index of a GDI object, making the object's creation record the first time.
  // Stock objects are referred to by their stock number.
  DWORD ObjectIndex(HGDIOBJ handle, int stockNumber, DWORD createType, std::span<const BYTE> logical);
  // The finished metafile: header, the records, EMR_EOF.
  std::vector<BYTE> Finish() const;
  const std::u16string& fileName() const { return fileName_; }

 private:
  SIZEL device_;
  SIZEL micrometres_;
  std::optional<RECTL> frame_;
  std::u16string description_;
  std::u16string fileName_;
  std::vector<BYTE> records_;
  DWORD count_ = 0;
  std::optional<RECTL> bounds_;
  std::unordered_map<std::uintptr_t, DWORD> objects_;
  DWORD nextIndex_ = 1;  // index 0 is the metafile's own
};

// Appends fixed-width values in the byte order the records use (the machine's, little-endian).
class Body {
 public:
  template <class T>
  Body& Put(const T& v) {
    const auto* p = reinterpret_cast<const BYTE*>(&v);
    bytes_.insert(bytes_.end(), p, p + sizeof(T));
    return *this;
  }
  Body& PutBytes(std::span<const BYTE> b) {
    bytes_.insert(bytes_.end(), b.begin(), b.end());
    return *this;
  }
  Body& Pad() {
    while (bytes_.size() % 4) bytes_.push_back(0);
    return *this;
  }
  std::size_t size() const { return bytes_.size(); }
  std::span<const BYTE> span() const { return bytes_; }

 private:
  std::vector<BYTE> bytes_;
};

}  // namespace winlayer::gdi::emf
