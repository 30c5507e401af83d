// Fuzz target: the bytes as a TrueType file of the Fonts folder, read for its family and full
// names. The image is copied into a block of its own size, so that a read past it is caught.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sheet/pdf_sheet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<BYTE> image(data, data + size);
  WCHAR full[kTrueTypeNameChars], family[kTrueTypeNameChars];
  ReadTrueTypeNames(image.data(), static_cast<DWORD>(image.size()), full, family);
  return 0;
}
