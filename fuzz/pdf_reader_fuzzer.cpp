// Fuzz target: open a document from memory, count its pages, and read the first pages' images,
// through the library's flat functions as an outside program calls them.
#include <cstddef>
#include <cstdint>

#include "reader/document.h"

namespace {

class NoCodecs : public pmreader::ReaderServices {
 public:
  bool DecodeJpeg(const std::vector<std::uint8_t>&, std::vector<std::uint8_t>&,
                  std::uint32_t& e) override {
    e = 21;
    return false;
  }
  bool DecodeCcitt(const std::vector<std::uint8_t>&, std::uint32_t, std::uint32_t,
                   std::vector<std::uint8_t>&, std::uint32_t& e) override {
    e = 19;
    return false;
  }
  std::u16string ToWide(const std::string& b, std::uint32_t) override {
    return std::u16string(b.begin(), b.end());
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  NoCodecs services;
  pmreader::PdfDocument doc;
  if (doc.Open(std::make_unique<pmreader::MemorySource>(data, size), &services) != 1) {
    if (doc.lastError == 0) __builtin_trap();  // a failure always carries a code
    return 0;
  }
  for (std::uint32_t page = 0; page < doc.NumberOfPages && page < 4; ++page) {
    std::vector<std::uint8_t> dib;
    std::uint32_t flags = 0, colour = 0;
    doc.lastError = 0;
    if (!doc.LoadImageAndInfo(page, dib, &flags, &colour) && doc.lastError == 0) __builtin_trap();
  }
  return 0;
}
