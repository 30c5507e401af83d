// Cross-reference data of one opened document: where each object's text lies. Classic tables
// are read by the document (document.h); this holds the start offset, the reading of
// cross-reference streams, and the rebuild by scanning the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "reader/inflate.h"
#include "reader/source.h"

namespace pmreader {

class ReaderContext;

// One row of the object table: byte offset (or, for type 2, the object stream's number),
// generation (or index in the object stream) and type (0 free, 1 in use, 2 compressed).
struct XrefRow {
  std::uint32_t offset = 0;
  std::uint32_t generation = 0;
  std::uint32_t type = 0;
};

struct XrefStreamEntry {
  std::uint32_t type = 0, second = 0, third = 0;
};

struct ObjectLocation {
  std::uint32_t offset = 0;
  std::uint32_t end = 0;  // where the next object starts; 0 when none is known
};

using ObjectKey = std::pair<std::uint32_t, std::uint32_t>;  // number, generation or index

struct OffsetRow {
  std::uint32_t offset = 0;
  ObjectLocation* location = nullptr;
};

struct IndexRange {
  std::uint32_t first = 0, count = 0;
};

// Reads from offset through the first "endobj" (NUL bytes count as blanks while searching,
// the bytes themselves are kept). False when the document ends first, or when the object
// would be longer than maxBytes.
bool ReadObjectThroughEndobj(ByteSource& src, std::uint64_t offset,
                             std::vector<std::uint8_t>& text,
                             std::uint64_t maxBytes = UINT64_MAX);

class CXRef {
 public:
  explicit CXRef(ReaderContext* owner) : owner_(owner) {}
  virtual ~CXRef() = default;
  CXRef(const CXRef&) = delete;
  CXRef& operator=(const CXRef&) = delete;

  void SetFile(ByteSource* file) { file_ = file; }
  ByteSource* file() const { return file_; }

  bool FindStartXref();
  bool IsClassicXref();
  bool FindXrefKeyword(std::uint32_t& offset, bool backwards);

  static bool IsObjectText(const std::uint8_t* text, std::size_t length);
  void RebuildXrefByScanning();
  void LinkObjectEnds();

  std::vector<XrefRow>& entries() { return entries_; }
  std::map<ObjectKey, ObjectLocation>& objectMap() { return map_; }
  std::vector<OffsetRow>& offsetList() { return offsets_; }
  std::uint32_t StartXrefOffset() const { return startXref_; }
  void SetStartXrefOffset(std::uint32_t v) { startXref_ = v; }
  const std::optional<std::pair<std::uint32_t, std::uint32_t>>& root() const { return root_; }
  const std::optional<std::pair<std::uint32_t, std::uint32_t>>& info() const { return info_; }

 protected:
  // Grows the entry vector to n rows, never beyond the object table.
  void GrowEntries(std::size_t n);
  bool ReadAt(std::uint64_t offset, std::uint8_t* buf, std::size_t n);

  ReaderContext* owner_;
  ByteSource* file_ = nullptr;
  std::vector<XrefRow> entries_;
  std::uint32_t startXref_ = 0;
  std::map<ObjectKey, ObjectLocation> map_;
  std::vector<OffsetRow> offsets_;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> root_;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> info_;
};

class CXRefStm final : public CXRef {
 public:
  explicit CXRefStm(ReaderContext* owner) : CXRef(owner), parms_(owner) {}

  // Reads the newest stream and every older one reached through /Prev (cycles and overlong
  // chains end the read with false), then links the object ends.
  bool ReadAllStreams();

  bool LoadXrefStreamObject(bool newest);
  bool ReadTrailerId(std::vector<std::uint8_t>& first, std::vector<std::uint8_t>& second,
                     bool& present);
  bool ReadRootAndInfo();
  bool ReadStreamDictionary();
  bool DecodeXrefStream();
  bool StoreXrefStreamEntries();

  std::uint32_t& previousOffset() { return prev_; }
  const std::vector<std::uint8_t>& objectText() const { return text_; }
  const std::vector<XrefStreamEntry>& rows() const { return rows_; }
  const std::uint32_t* widths() const { return w_; }
  std::uint32_t size() const { return size_; }

 private:
  std::vector<std::string> filters_;
  std::uint32_t w_[3] = {0, 0, 0};
  std::vector<IndexRange> ranges_;
  std::vector<XrefStreamEntry> rows_;
  std::uint32_t length_ = 0;
  std::vector<std::uint8_t> raw_;
  std::vector<std::uint8_t> decoded_;
  std::uint32_t prev_ = 0;
  std::vector<std::uint8_t> text_;
  // Text of the sections read so far, against the document's bound.
  std::uint64_t textBytes_ = 0;
  CDecodeParms parms_;
  std::uint32_t size_ = 0;
};

// Sequential reader of the whole document for the rebuild, with a window that keeps the
// bytes before the current position so that an object header can be read backwards.
class CXrefParser {
 public:
  explicit CXrefParser(ByteSource* file);
  virtual ~CXrefParser() = default;
  // The byte at offset, or a blank when it cannot be read. Offsets must not move back more
  // than kLookBehind bytes behind the furthest offset asked for.
  std::uint8_t GetByte(std::uint64_t offset);
  std::uint64_t size() const { return size_; }
  static constexpr std::size_t kLookBehind = 2000;

 private:
  ByteSource* file_;
  std::uint64_t size_;
  std::vector<std::uint8_t> window_;
  std::uint64_t windowStart_ = 0;
};

}  // namespace pmreader
