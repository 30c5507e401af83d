// The stream filters that turn bytes into bytes (everything but the image codecs), each with
// a bound on its output. A filter that meets bytes it cannot decode fails; a stream that
// ends before its end-of-data mark keeps what was decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pmreader {

enum class FilterResult { Ok, Damaged, TooLarge };

FilterResult AsciiHexDecode(const std::uint8_t* in, std::size_t n, std::vector<std::uint8_t>& out,
                            std::size_t limit);
FilterResult Ascii85Decode(const std::uint8_t* in, std::size_t n, std::vector<std::uint8_t>& out,
                           std::size_t limit);
// earlyChange: the /EarlyChange parameter (1 by default).
FilterResult LzwDecode(const std::uint8_t* in, std::size_t n, std::vector<std::uint8_t>& out,
                       std::size_t limit, bool earlyChange);
FilterResult RunLengthDecode(const std::uint8_t* in, std::size_t n,
                             std::vector<std::uint8_t>& out, std::size_t limit);

// Filter names in full (the abbreviations of inline images are mapped to them).
std::string FullFilterName(const std::string& name);

}  // namespace pmreader
