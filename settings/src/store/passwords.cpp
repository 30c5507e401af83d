// Stored-password encodings.
#include <settings/passwords.h>
#include <settings/printer_key.h>

#include "store/store_internal.h"

using namespace qvsettings;

namespace {

constexpr char16_t kHexDigits[] = u"0123456789ABCDEF";

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

}  // namespace

// Each character is XORed with the key and written as two upper-case hex digits, high nibble
// first: with key 0x20, "a" (0x61) becomes "41". An empty text succeeds without touching output.
BOOL EncodeStoredPasswordWithKey(LPCWSTR text, LPWSTR output, DWORD capacity, BYTE key) {
  std::u16string_view plain = View(text);
  if (plain.empty()) return TRUE;
  if (!output || plain.size() * 2 + 1 > capacity) return FALSE;
  for (char16_t c : plain) {
    // Every character is checked before any output is written, so a refusal leaves the buffer
    // untouched.
    if (c > 0xFF) return FALSE;
  }
  std::size_t at = 0;
  for (char16_t c : plain) {
    BYTE b = static_cast<BYTE>((c ^ key) & 0xFF);
    output[at++] = kHexDigits[b >> 4];
    output[at++] = kHexDigits[b & 0xF];
  }
  output[at] = 0;
  return TRUE;
}

BOOL DecodeStoredPasswordWithKey(LPCWSTR encoded, LPWSTR output, DWORD size, BYTE key) {
  if (!output) return FALSE;
  std::size_t capacity = size / sizeof(WCHAR);
  // size counts bytes, so the whole buffer is zeroed; the decoded text ends terminated, and a
  // failure leaves it empty.
  std::fill_n(reinterpret_cast<BYTE*>(output), size, BYTE{0});
  std::u16string_view text = View(encoded);
  for (char16_t c : text) {
    // Only 0-9 and upper-case A-F pass, as written by the encoder.
    if (HexValue(c) < 0) return FALSE;
  }
  // A cut password is a wrong password: refuse a buffer that cannot hold all of it.
  if (text.size() / 2 + 1 > capacity) return FALSE;
  std::size_t out = 0;
  // An odd trailing digit is skipped.
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    int b = HexValue(text[i]) * 16 + HexValue(text[i + 1]);
    output[out++] = static_cast<WCHAR>((b ^ key) & 0xFF);
  }
  return TRUE;
}

BOOL EncodeHexText(LPCWSTR text, LPWSTR output, DWORD capacity) {
  if (!output) return FALSE;
  std::u16string_view plain = View(text);
  for (char16_t c : plain) {
    if (c < 0x10 || c > 0xFF) return FALSE;
  }
  std::size_t start = 0;
  while (start < capacity && output[start] != 0) ++start;
  if (start >= capacity || start + plain.size() * 2 + 1 > capacity) return FALSE;
  for (char16_t c : plain) {
    // Low nibble first, so 0x4A becomes "A4"; DecodeHexText reads pairs in that order.
    output[start++] = kHexDigits[c & 0xF];
    output[start++] = kHexDigits[c >> 4];
  }
  output[start] = 0;
  return TRUE;
}

BOOL DecodeHexText(LPCWSTR encoded, LPWSTR output, DWORD capacity) {
  if (!output) return FALSE;
  std::u16string_view text = View(encoded);
  std::size_t pairs = text.size() / 2;
  if (pairs + 1 > capacity) return FALSE;
  // 'A' is 0x41, and 0x41 minus 0x37 gives 10, so "A4" decodes to 10 + 16*4 = 0x4A.
  auto digit = [](char16_t c) { return c >= u'A' ? c - 0x37 : c - 0x30; };
  for (std::size_t i = 0; i < pairs; ++i) {
    output[i] = static_cast<WCHAR>(digit(text[2 * i]) + 16 * digit(text[2 * i + 1]));
  }
  output[pairs] = 0;
  return TRUE;
}

void XorPdfPassword(LPWSTR text, BYTE key) {
  if (!text) return;
  for (WCHAR* c = text; *c; ++c) *c = static_cast<WCHAR>(*c ^ key);
}

// A character equal to the key would XOR to 0 in XorPdfPassword and end the string early, so such
// a password is refused.
BOOL PdfPasswordEncodable(LPCWSTR password, BYTE key) {
  for (char16_t c : View(password)) {
    if (c == key) return FALSE;
  }
  return TRUE;
}
