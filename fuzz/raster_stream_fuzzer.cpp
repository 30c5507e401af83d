// Fuzz target: the bytes as one job's data on the plain raster printer's port, handed over in
// reads of the sizes the first bytes choose (as a port hands over what has arrived). Every page
// the reader passes on must be whole: its pixels are read to the last byte.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "raster_reader.h"

namespace {

class Sink : public qvraster::JobSink {
 public:
  void Line(const std::string& text) override {
    if (text.empty()) __builtin_trap();
  }
  std::string Page(DWORD number, const qvraster::PageHeader& page, const BYTE* pixels) override {
    if (number == 0 || page.width <= 0 || page.height <= 0 || page.width > qvraster::kMaxPageSide ||
        page.height > qvraster::kMaxPageSide)
      __builtin_trap();
    const std::size_t bytes = std::size_t{3} * static_cast<std::size_t>(page.width) * static_cast<std::size_t>(page.height);
    unsigned sum = 0;
    for (std::size_t i = 0; i < bytes; ++i) sum += pixels[i];
    return sum % 2 ? "page.png" : "";
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte: the most a read hands over (0: all that is asked for).
  const std::size_t most = size ? data[0] : 0;
  const std::uint8_t* at = size ? data + 1 : data;
  const std::uint8_t* end = data + size;
  qvraster::ReadBytes read = [&](void* buffer, DWORD want, DWORD* got) -> BOOL {
    std::size_t n = std::min<std::size_t>(want, static_cast<std::size_t>(end - at));
    if (most) n = std::min(n, most);
    std::copy(at, at + n, static_cast<std::uint8_t*>(buffer));
    at += n;
    *got = static_cast<DWORD>(n);
    return TRUE;
  };
  Sink sink;
  std::string why;
  if (!qvraster::ReadJob(read, 7, sink, why) && why.empty()) __builtin_trap();
  return 0;
}
