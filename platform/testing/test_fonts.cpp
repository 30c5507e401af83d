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

}  // namespace winlayer::testing
