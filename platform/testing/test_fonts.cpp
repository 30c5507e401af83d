#include "winlayer/test_fonts.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string_view>

namespace winlayer::testing {

std::vector<unsigned char> RenamedFont() {
  std::ifstream in("/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf", std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The name table holds the names in single bytes and in UTF-16BE; a name of the same length
  // keeps every offset of the file.
  const std::string_view from = "Liberation", to = "Qvprivface";
  auto replace = [&](std::vector<unsigned char> a, std::vector<unsigned char> b) {
    for (auto it = std::search(bytes.begin(), bytes.end(), a.begin(), a.end()); it != bytes.end();
         it = std::search(it + static_cast<std::ptrdiff_t>(a.size()), bytes.end(), a.begin(), a.end()))
      std::copy(b.begin(), b.end(), it);
  };
  std::vector<unsigned char> a8(from.begin(), from.end()), b8(to.begin(), to.end()), a16, b16;
  for (char c : from) a16.insert(a16.end(), {0, static_cast<unsigned char>(c)});
  for (char c : to) b16.insert(b16.end(), {0, static_cast<unsigned char>(c)});
  replace(a8, b8);
  replace(a16, b16);
  return bytes;
}

std::vector<unsigned char> WithEmbeddingLicence(std::vector<unsigned char> font, unsigned short fsType) {
  // The table directory: numTables at 4, then 16-byte records (tag, checksum, offset, length)
  // from 12. A changed checksum is not checked by any reader the tests use.
  auto u16 = [&](std::size_t at) { return static_cast<std::size_t>(font[at] << 8 | font[at + 1]); };
  auto u32 = [&](std::size_t at) { return u16(at) << 16 | u16(at + 2); };
  if (font.size() < 12) return {};
  const std::size_t tables = u16(4);
  for (std::size_t i = 0; i < tables && 12 + 16 * (i + 1) <= font.size(); ++i) {
    const std::size_t record = 12 + 16 * i;
    if (std::string_view(reinterpret_cast<const char*>(&font[record]), 4) != "OS/2") continue;
    const std::size_t offset = u32(record + 8), length = u32(record + 12);
    // fsType follows the version, xAvgCharWidth, usWeightClass and usWidthClass.
    if (length < 10 || offset > font.size() || font.size() - offset < 10) return {};
    font[offset + 8] = static_cast<unsigned char>(fsType >> 8);
    font[offset + 9] = static_cast<unsigned char>(fsType & 0xFF);
    return font;
  }
  return {};
}

}  // namespace winlayer::testing
