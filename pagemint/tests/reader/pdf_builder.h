// Small PDF documents built in tests, with correct offsets, for the reader's fixtures.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "reader/document.h"

namespace testpdf {

inline std::string Deflate(const std::string& in) {
  uLongf n = compressBound(static_cast<uLong>(in.size()));
  std::string out(n, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(in.data()),
           static_cast<uLong>(in.size()));
  out.resize(n);
  return out;
}

// Objects are added in order; Finish writes a classic table and trailer.
class Builder {
 public:
  explicit Builder(std::string header = "%PDF-1.7\n") : doc_(std::move(header)) {}
  std::string& bytes() { return doc_; }

  void Object(int number, const std::string& body) {
    offsets_[number] = doc_.size();
    doc_ += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
  }
  void Stream(int number, const std::string& dict, const std::string& data) {
    Object(number, "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" +
                       data + "\nendstream");
  }
  // A classic section for every object added since the last section.
  std::size_t Xref(const std::string& trailerExtra, int rootObject = 1) {
    const std::size_t at = doc_.size();
    int size = offsets_.empty() ? 1 : offsets_.rbegin()->first + 1;
    doc_ += "xref\n0 " + std::to_string(size) + "\n";
    doc_ += "0000000000 65535 f \n";
    for (int i = 1; i < size; ++i) {
      char line[32];
      auto it = offsets_.find(i);
      if (it == offsets_.end())
        std::snprintf(line, sizeof line, "0000000000 00000 f \n");
      else
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", it->second);
      doc_ += line;
    }
    doc_ += "trailer\n<< /Size " + std::to_string(size) + " /Root " + std::to_string(rootObject) +
            " 0 R " + trailerExtra + " >>\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
    return at;
  }
  std::size_t Offset(int number) const { return offsets_.at(number); }
  // Names an object whose bytes are added later (its row is patched by the caller).
  void Reserve(int number) { offsets_[number] = 0; }

  // A cross-reference stream (object number `self`, rows of /W [1 4 2], no filter) for every
  // object added so far; compressed maps object number -> (object stream, index).
  std::size_t XrefStream(int self, const std::string& extra,
                         const std::map<int, std::pair<int, int>>& compressed = {},
                         bool withEndobj = true) {
    const std::size_t at = doc_.size();
    offsets_[self] = at;
    int size = offsets_.rbegin()->first + 1;
    for (auto& c : compressed) size = std::max(size, c.first + 1);
    std::string rows;
    auto row = [&](int type, std::uint32_t a, int b) {
      rows.push_back(static_cast<char>(type));
      for (int k = 3; k >= 0; --k) rows.push_back(static_cast<char>((a >> (8 * k)) & 0xff));
      rows.push_back(static_cast<char>((b >> 8) & 0xff));
      rows.push_back(static_cast<char>(b & 0xff));
    };
    for (int i = 0; i < size; ++i) {
      auto c = compressed.find(i);
      auto o = offsets_.find(i);
      if (c != compressed.end()) row(2, static_cast<std::uint32_t>(c->second.first), c->second.second);
      else if (i != 0 && o != offsets_.end()) row(1, static_cast<std::uint32_t>(o->second), 0);
      else row(0, 0, i == 0 ? 65535 : 0);
    }
    doc_ += std::to_string(self) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(size) +
            " /W [1 4 2] /Root 1 0 R " + extra + " /Length " + std::to_string(rows.size()) +
            " >>\nstream\n" + rows + "\nendstream\n" + (withEndobj ? "endobj\n" : "");
    doc_ += "startxref\n" + std::to_string(at) + "\n%%EOF\n";
    return at;
  }

 private:
  std::string doc_;
  std::map<int, std::size_t> offsets_;
};

// A one-page document around one image XObject (object 5), as the library's writer lays it out.
inline std::string OnePage(const std::string& imageDict, const std::string& imageData,
                           const std::string& content = "q 612 0 0 792 0 0 cm /Im5 Do Q\n",
                           const std::string& extraObjects = "") {
  Builder b;
  b.Object(1, "<< /Type /Catalog /Pages 3 0 R /Outlines 2 0 R >>");
  b.Object(2, "<< /Type /Outlines /Count 0 >>");
  b.Object(3, "<< /Type /Pages /Count 1 /Kids [ 7 0 R ] >>");
  b.Object(4, "[/PDF /ImageB ]");
  b.Stream(5, "/Type /XObject /Subtype /Image " + imageDict, imageData);
  b.Object(7, "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /Resources << /XObject << "
              "/Im5 5 0 R >> /ProcSet 4 0 R >> /Contents 8 0 R >>");
  b.Stream(8, "", content);
  (void)extraObjects;
  b.Xref("");
  return b.bytes();
}

// Services for tests: no codecs, code pages as Latin-1.
class TestServices : public pmreader::ReaderServices {
 public:
  bool DecodeJpeg(const std::vector<std::uint8_t>&, std::vector<std::uint8_t>&,
                  std::uint32_t& error) override {
    error = 21;
    return false;
  }
  bool DecodeCcitt(const std::vector<std::uint8_t>&, std::uint32_t, std::uint32_t,
                   std::vector<std::uint8_t>&, std::uint32_t& error) override {
    error = 19;
    return false;
  }
  std::u16string ToWide(const std::string& bytes, std::uint32_t) override {
    return std::u16string(bytes.begin(), bytes.end());
  }
};

// A document in memory that counts the bytes the reader takes from it.
class CountingSource : public pmreader::ByteSource {
 public:
  explicit CountingSource(std::string bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t Size() override { return bytes_.size(); }
  std::size_t ReadAt(std::uint64_t offset, std::uint8_t* buf, std::size_t n) override {
    if (offset >= bytes_.size()) return 0;
    const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, bytes_.size() - offset));
    std::memcpy(buf, bytes_.data() + offset, k);
    read += k;
    return k;
  }
  std::uint64_t read = 0;

 private:
  std::string bytes_;
};

inline std::unique_ptr<pmreader::ByteSource> Source(const std::string& s) {
  return std::make_unique<pmreader::OwnedSource>(s);
}

}  // namespace testpdf
