// Turning an object number into the object's text, whether it stands in the file or inside an
// object stream, and looking up values of dictionaries that may follow references.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "reader/inflate.h"
#include "reader/source.h"
#include "reader/xref.h"

namespace pmreader {

// The text of an object: text from the C heap (freed by the owner of this record), always
// followed by a NUL; size as each producer defines it; valid 1 when a text was found.
struct ObjectText {
  std::uint8_t* text = nullptr;
  std::uint32_t size = 0;
  std::uint32_t valid = 0;
};

// Owns an ObjectText's block.
struct ObjectTextHolder {
  ObjectText t;
  explicit ObjectTextHolder(ObjectText v) : t(v) {}
  ~ObjectTextHolder() { std::free(t.text); }
  ObjectTextHolder(const ObjectTextHolder&) = delete;
  ObjectTextHolder& operator=(const ObjectTextHolder&) = delete;
};

enum class ValueKind : std::uint32_t {
  String = 1,
  Name = 2,
  Array = 4,
  Integer = 8,
  Boolean = 16,
  Dictionary = 32,
  Reference = 1024,
};

class ObjectStreamReader {
 public:
  ObjectStreamReader(ByteSource* file, ReaderContext* owner, std::uint32_t streamOffset);
  ObjectText GetMemberText(std::uint32_t objectNumber) const;
  std::uint32_t streamOffset() const { return streamOffset_; }
  const std::map<std::uint32_t, std::uint32_t>& memberIndex() const { return index_; }

 private:
  bool ReadObjectStreamText();
  bool ReadObjectStreamKeys();
  bool DecodeObjectStream();
  bool IndexObjectStream();

  ReaderContext* owner_;
  ByteSource* file_;
  std::uint32_t streamOffset_;
  std::vector<std::uint8_t> text_;  // with a terminating NUL
  std::vector<std::string> filters_;
  std::int32_t N_ = 0, First_ = 0, Length_ = 0;
  std::vector<std::uint8_t> decoded_;
  std::unique_ptr<CDecodeParms> parms_;
  std::map<std::uint32_t, std::uint32_t> index_;
};

class ObjectStreamCache {
 public:
  ObjectText GetMember(ByteSource* file, ReaderContext* owner, std::uint32_t streamOffset,
                       std::uint32_t objectNumber);
  void AddReader(ByteSource* file, ReaderContext* owner, std::uint32_t streamOffset);
  void DropOldest();
  bool IsFull() const { return readers_.size() == kObjectStreamCacheSize; }
  std::size_t count() const { return readers_.size(); }
  // Number of readers created so far (for tests of the eviction order).
  std::size_t created() const { return created_; }

 private:
  std::list<std::unique_ptr<ObjectStreamReader>> readers_;
  std::size_t created_ = 0;
};

// The reader's context: the cross-reference object, the object-stream cache and the file.
class ReaderContext {
 public:
  std::unique_ptr<CXRefStm> xref;
  std::unique_ptr<ObjectStreamCache> cache;
  ByteSource* file = nullptr;
  std::uint32_t UsesXrefStream = 0;
  std::uint32_t rebuilds = 0;
  // Bytes of object streams decoded so far (or spent on failed decodes), against the
  // document's budget.
  std::uint64_t objectStreamBytes = 0;

  ObjectText LoadObjectText(std::uint32_t number, std::uint32_t generation);
  // Looks up key in text[0, length) (length counts the terminator). The result block comes
  // from the C heap (free) and holds what the kind says.
  int GetDictionaryValue(const std::uint8_t* text, std::size_t length, const char* key,
                         void** result, std::uint32_t* size, ValueKind kind);
  // Convenience forms.
  bool GetInteger(const std::uint8_t* text, std::size_t length, const char* key,
                  std::int32_t& value);
  bool GetBoolean(const std::uint8_t* text, std::size_t length, const char* key,
                  std::int32_t& value);
  bool GetBytes(const std::uint8_t* text, std::size_t length, const char* key, ValueKind kind,
                std::string& value);

 private:
  int ResolveValue(const std::uint8_t* start, std::size_t n, std::string& result,
                   std::uint32_t depth);
};

}  // namespace pmreader
