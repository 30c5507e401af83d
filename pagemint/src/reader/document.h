// An opened PDF document: its object table from classic cross-reference tables or
// cross-reference streams, its catalog, page list and document information, and the reading
// of page images. The library's class holds one of these while a document is open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "reader/dib.h"
#include "reader/objects.h"
#include "reader/pdfvalue.h"
#include "reader/source.h"
#include "reader/xref.h"

namespace pmreader {

// Error codes of the library's table that the reader raises.
inline constexpr std::uint32_t kErrSystem = 1;
inline constexpr std::uint32_t kErrParameter = 22;
inline constexpr std::uint32_t kErrOpenFile = 23;
inline constexpr std::uint32_t kErrNotPdf = 24;
inline constexpr std::uint32_t kErrVersion = 25;
inline constexpr std::uint32_t kErrReadingFile = 26;
inline constexpr std::uint32_t kErrCompression = 29;
inline constexpr std::uint32_t kErrPageNumber = 31;
inline constexpr std::uint32_t kErrObjectType = 34;
inline constexpr std::uint32_t kErrEncrypted = 37;

// Compression flags reported for an image.
inline constexpr std::uint32_t kFlagNone = 32, kFlagAscii85 = 128, kFlagFlate = 512,
                               kFlagRunLength = 1024, kFlagCcitt = 2048, kFlagDct = 4096;

// The outside codecs (JPEG and CCITT) and the ANSI code page, supplied by the library.
class ReaderServices {
 public:
  virtual ~ReaderServices() = default;
  // A packed bitmap, or false with the error code of the failure.
  virtual bool DecodeJpeg(const std::vector<std::uint8_t>& data, std::vector<std::uint8_t>& dib,
                          std::uint32_t& error) = 0;
  // Group 4 data into the 1-bit bitmap dib (prepared with its palette).
  virtual bool DecodeCcitt(const std::vector<std::uint8_t>& data, std::uint32_t width,
                           std::uint32_t height, std::vector<std::uint8_t>& dib,
                           std::uint32_t& error) = 0;
  // Bytes in a code page (0 the ANSI code page, 65001 UTF-8) to UTF-16.
  virtual std::u16string ToWide(const std::string& bytes, std::uint32_t codePage) = 0;
};

// Where a packed bitmap is built: the library gives a block in global memory, so that a page
// is decoded straight into the block it hands out; tests give a vector.
class DibBlock {
 public:
  virtual ~DibBlock() = default;
  // A zero-filled block of n bytes, replacing any earlier one; null when it cannot be had.
  virtual std::uint8_t* Allocate(std::size_t n) = 0;
  virtual std::uint8_t* data() = 0;
  virtual std::size_t size() const = 0;
  virtual void Clear() = 0;
};

class VectorDib final : public DibBlock {
 public:
  explicit VectorDib(std::vector<std::uint8_t>& v) : v_(v) {}
  std::uint8_t* Allocate(std::size_t n) override {
    try {
      v_.assign(n, 0);
    } catch (...) {
      v_.clear();
      return nullptr;
    }
    return v_.data();
  }
  std::uint8_t* data() override { return v_.data(); }
  std::size_t size() const override { return v_.size(); }
  void Clear() override { v_.clear(); }

 private:
  std::vector<std::uint8_t>& v_;
};

// An object's text with its value parsed.
struct LoadedObject {
  std::vector<std::uint8_t> text;  // with a terminating NUL
  PdfValue value;
  std::size_t streamData = kNoStream;
  // An inline image of a content stream: text holds just its data.
  bool inlineData = false;
  // A large stream read as its dictionary only: its data stay in the file, at fileData.
  bool headOnly = false;
  std::uint64_t fileData = 0, fileDataSize = 0;
  mutable std::vector<std::uint8_t> fileBytes;  // the data once read from the file
};

class PdfDocument {
 public:
  PdfDocument();
  ~PdfDocument();
  PdfDocument(const PdfDocument&) = delete;
  PdfDocument& operator=(const PdfDocument&) = delete;

  // Checks the header and builds the object list. 1 or 0; lastError holds the code.
  int Open(std::unique_ptr<ByteSource> source, ReaderServices* services);
  // For the append path: the source is borrowed (the output file), not owned.
  std::uint32_t BuildObjectListFromFile();
  ByteSource* source() const { return src_; }
  void SetSource(ByteSource* src, ReaderServices* services) {
    src_ = src;
    services_ = services;
  }

  // Object access (classic rows or cross-reference streams).
  std::uint32_t GetObjectSize(std::uint32_t number);
  bool LoadObject(std::uint32_t number, std::vector<std::uint8_t>& text);
  std::uint32_t GetRealObjectNumber(std::uint32_t offset);
  static std::uint32_t GetObjectType(const std::uint8_t* text, std::size_t length);
  bool GetValueFromReference(std::uint32_t number, std::uint32_t& value);

  // Page images: a packed bitmap with its resolution set.
  bool LoadImageAndInfo(std::uint32_t page, std::vector<std::uint8_t>& dib,
                        std::uint32_t* compression, std::uint32_t* colourType);
  bool LoadImageAndInfo(std::uint32_t page, DibBlock& dib, std::uint32_t* compression,
                        std::uint32_t* colourType);

  // Values as the format defines them: an object's text parsed, references followed.
  bool LoadParsed(std::uint32_t number, LoadedObject& out);
  // As LoadParsed, but a stream's data are left in the file when its /Length is sound.
  bool LoadParsedHead(std::uint32_t number, LoadedObject& out);
  bool Resolve(const PdfValue& v, PdfValue& out);
  // A stream's raw data within its object's text (its /Length, or up to "endstream").
  bool StreamRaw(const LoadedObject& obj, const std::uint8_t*& data, std::size_t& size);
  // A stream's data with its filters undone (never image codecs); false with lastError set.
  bool DecodeStream(const LoadedObject& obj, std::vector<std::uint8_t>& out, std::size_t limit);
  // Whether the document needed the object map rebuilt from its bytes.
  bool Rebuilt() const { return rebuilt_; }
  bool LoadPalette(std::uint32_t bitsPerComponent, std::uint32_t hival, std::uint32_t number,
                   std::vector<std::uint8_t>& palette);
  int LoadPageObject(std::uint32_t number);
  static int ParseContentStream(const std::string& content);

  void SetError(std::uint32_t code) { lastError = code; }

  // A text string of a dictionary as UTF-16 (byte-order marks honoured, else the ANSI code
  // page). text must end with a NUL.
  bool StringValueW(const std::vector<std::uint8_t>& text, const char* key, std::u16string& out);

  // State read by the library's class.
  std::uint32_t lastError = 0;
  std::vector<XrefRow> table;  // kObjectTableRows rows
  std::uint32_t ObjectCount = 0;
  std::uint32_t CatalogObjectNr = 0, CatalogGeneration = 0;
  std::uint32_t InfoObjectNr = 0, InfoGeneration = 0;
  std::uint32_t PagesRootObjectNr = 0, OutlinesObjectNr = 0;
  std::uint32_t NumberOfPages = 0;
  char TrailerIdLine[128] = {};
  char TrailerEncryptLine[128] = {};
  std::vector<std::uint32_t> pages;  // the page table, filled by the page tree walk
  std::optional<std::u16string> Title, Author, Subject, Keywords;
  std::int32_t BlackIs1 = 0, DecodeNormal = 1, ColourType = 0;
  ReaderContext ctx;

 private:
  std::uint32_t BuildFromCrossReferences();
  int BuildObjectListFromXrefTable(std::uint32_t offset, bool older);
  bool BuildObjectListFromTrailer(std::uint32_t& prev);
  bool ReadPrevFlag(std::uint32_t& prev);
  bool ReadCatalogAndPages();
  int ParseKids(const std::uint8_t* text, std::size_t length, std::uint32_t depth);
  bool ReadNumberOrReference(const std::vector<std::uint8_t>& text, const char* key,
                             std::uint32_t& value);
  void BuildOffsetIndex();
  // The object map from the document's bytes, once per document; then the catalog and page
  // tree found through the last trailer, cross-reference stream or catalog in the file.
  bool RebuildObjectMap();
  bool RecoverDocument();
  bool FindTrailerValues(PdfValue& trailer);
  bool LoadObjectOnce(std::uint32_t number, std::vector<std::uint8_t>& text);
  bool IsEncryptedTrailer(const PdfValue& trailer);

  std::unique_ptr<ByteSource> owned_;
  ByteSource* src_ = nullptr;
  ReaderServices* services_ = nullptr;
  std::uint64_t pos_ = 0;  // current position of the classic table reader
  std::vector<std::uint32_t> sortedOffsets_;
  std::set<std::uint32_t> visitedNodes_;
  // Kids already found to be pages: named again, they are pages again without a new read.
  std::set<std::uint32_t> pageKids_;
  bool rebuilt_ = false;
  bool recovering_ = false;
};

}  // namespace pmreader
