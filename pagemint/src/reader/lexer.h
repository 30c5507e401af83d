// Questions asked of PDF object text held as bytes: is a key there, which numbers follow it,
// what its value is. Nothing here builds a syntax tree.
//
// A buffer is a pointer and a length that counts the buffer's terminating byte: the text
// searched is the bytes before the last one, up to the first NUL among them (the text a C
// string search would see). Nothing here writes to a buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pmreader {

// Character classes.
bool IsDelimiter(std::uint8_t c);      // CR, LF, '[' and space
bool IsNumberChar(std::uint8_t c);     // '0' to '9'
bool IsValidChar(std::uint8_t c);      // letters and digits
bool IsPdfWhitespace(std::uint8_t c);  // CR, LF and space
bool IsPdfDigit(std::uint8_t c);       // '0' to '9'
bool IsPdfDelimiter(std::uint8_t c);   // white space, NUL, / [ ] ( ) < >

// Length of the searchable text of a buffer (see above).
std::size_t TextLength(const std::uint8_t* buf, std::size_t len);

// Offset of the first occurrence of needle in the searchable text; npos when absent.
inline constexpr std::size_t npos = static_cast<std::size_t>(-1);
std::size_t FindText(const std::uint8_t* buf, std::size_t len, std::string_view needle,
                     std::size_t from = 0);

// Plain byte search over exactly hayLen bytes: offset, -1 when absent, -2 for a null pointer
// or a zero length.
long FindBytes(const std::uint8_t* hay, std::size_t hayLen, const std::uint8_t* needle,
               std::size_t needleLen);
const std::uint8_t* FindBytesPointer(const std::uint8_t* hay, std::size_t hayLen,
                                     const std::uint8_t* needle, std::size_t needleLen);

// True when the text occurs within the buffer (a buffer not ending in NUL is searched whole).
bool BufferHasText(const std::uint8_t* buf, std::size_t len, std::string_view text);

bool IsAllDigits(std::string_view text);
int HexNibble(std::uint8_t c);
std::uint8_t DecodeNameHexPair(std::uint8_t hi, std::uint8_t lo);
// Bytes of a hexadecimal string starting with '<' of n bytes: n / 2 - 1 bytes.
std::vector<std::uint8_t> HexTextToBytes(const std::uint8_t* text, std::size_t n);
// The first name of a NUL-terminated text (with its '/', #xx decoded); false when none.
bool ExtractName(const std::uint8_t* text, std::size_t n, std::string& name);
// The bytes between the first open byte and the last matching close byte not preceded by
// a backslash; false when there is nothing between them.
bool ExtractDelimited(const std::uint8_t* text, std::size_t n, std::uint8_t open,
                      std::string& content);

// Number scanners. Each reads unsigned decimal integers after a key (or the buffer start).
bool GetFirstValue(const std::uint8_t* buf, std::size_t len, std::uint32_t& first,
                   std::uint32_t& second);
bool GetValue2(const std::uint8_t* buf, std::size_t len, const char* key, std::uint32_t& first,
               std::uint32_t& second);
bool GetValue1(const std::uint8_t* buf, std::size_t len, const char* key, std::uint32_t& value);
bool GetValueFromArray(const std::uint8_t* buf, std::size_t len, const char* key,
                       std::uint32_t& first, std::uint32_t& second);
bool GetKeyNumberValue(const std::uint8_t* buf, std::size_t len, const char* key,
                       std::int32_t* values, std::size_t count);
bool ReadTwoNumbersAfterKey(const std::uint8_t* buf, std::size_t len, const char* key,
                            std::uint32_t& first, std::uint32_t& second);
bool ReadNumberAfterKey(const std::uint8_t* buf, std::size_t len, const char* key,
                        std::uint32_t& value);

// Result of the value getters that fill a caller's buffer.
enum class Fit { Ok, NotFound, TooSmall };

// The key and its value as text ("/Size 12", "/ID [<..> <..>]"). size is in/out as the
// caller's buffer size; TooSmall sets it to the size needed.
Fit GetKeyWithValue(const std::uint8_t* buf, std::size_t len, const char* key, std::string& out);
// The first word of the key's value ("Page" for /Type /Page).
bool GetStringValue(const std::uint8_t* buf, std::size_t len, const char* key, std::string& word);
// 1/0 answer whether the value of "/"+key (or the buffer start) is a dictionary; false when the
// key is absent.
bool IsDictionary(const std::uint8_t* buf, std::size_t len, const char* key, bool& answer);
// True when the value of the key is a reference (number, generation, R).
bool IsReference(const std::uint8_t* buf, std::size_t len, const char* key);

// Convenience for tests and callers holding a std::string: the text plus its terminator.
inline const std::uint8_t* Bytes(const std::string& s) {
  return reinterpret_cast<const std::uint8_t*>(s.c_str());
}

}  // namespace pmreader
