// The bytes of an opened document as the reader sees them: positional reads over a file or a
// block of memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace pmreader {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Size of the document; documents of 4 GiB or more are refused when opened.
  virtual std::uint64_t Size() = 0;
  // Reads up to n bytes at offset; the count read, 0 at or beyond the end or on failure.
  virtual std::size_t ReadAt(std::uint64_t offset, std::uint8_t* buf, std::size_t n) = 0;

  // Reads exactly n bytes; false when fewer came.
  bool ReadExact(std::uint64_t offset, std::uint8_t* buf, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
      std::size_t r = ReadAt(offset + got, buf + got, n - got);
      if (r == 0) return false;
      got += r;
    }
    return true;
  }
  // Reads up to n bytes (fewer at the end of the document) into a fresh vector.
  std::vector<std::uint8_t> ReadSome(std::uint64_t offset, std::size_t n) {
    std::vector<std::uint8_t> out;
    std::uint64_t size = Size();
    if (offset >= size) return out;
    if (n > size - offset) n = static_cast<std::size_t>(size - offset);
    out.resize(n);
    std::size_t got = 0;
    while (got < n) {
      std::size_t r = ReadAt(offset + got, out.data() + got, n - got);
      if (r == 0) break;
      got += r;
    }
    out.resize(got);
    return out;
  }
};

// A caller's block, read in place.
class MemorySource final : public ByteSource {
 public:
  MemorySource(const void* data, std::size_t size)
      : data_(static_cast<const std::uint8_t*>(data)), size_(size) {}
  std::uint64_t Size() override { return size_; }
  std::size_t ReadAt(std::uint64_t offset, std::uint8_t* buf, std::size_t n) override {
    if (offset >= size_) return 0;
    std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - offset));
    std::memcpy(buf, data_ + offset, k);
    return k;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

// A block the source owns (tests, copies).
class OwnedSource final : public ByteSource {
 public:
  explicit OwnedSource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  explicit OwnedSource(const std::string& s) : bytes_(s.begin(), s.end()) {}
  std::uint64_t Size() override { return bytes_.size(); }
  std::size_t ReadAt(std::uint64_t offset, std::uint8_t* buf, std::size_t n) override {
    if (offset >= bytes_.size()) return 0;
    std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, bytes_.size() - offset));
    std::memcpy(buf, bytes_.data() + offset, k);
    return k;
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace pmreader
