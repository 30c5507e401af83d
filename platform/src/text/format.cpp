// The formatter behind wsprintf, the runtime's counted printf forms, strsafe's printf forms
// and FormatMessage's inserts. One engine, templated on the width of the text it writes.
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include <win/layer.h>
#include <win/text.h>

#include "text/text_internal.h"

namespace winlayer::text {
namespace {

// Widths and precisions beyond this are taken as this: no format the system writes comes
// near it, and an absurd one must not exhaust memory.
constexpr int kMaxFieldWidth = 1 << 20;

// Engine reads Size to choose between 32- and 64-bit integer arguments, to narrow %h and %hh
// values, and to pick the character width for %c and %s.
enum class Size { Default, Char, Short, Long, LongLong, Int64, Int32, Pointer, Wide };

// A precision of -1 means none was given, and a width of 0 means no padding.
struct Field {
  bool left = false, zero = false, plus = false, space = false, alternate = false;
  int width = 0;
  int precision = -1;
  Size size = Size::Default;
};

// Converts each char to one unit by value. Callers pass digit, sign and prefix text, "(null)" and
// snprintf's number text.
template <class Ch>
std::basic_string<Ch> Widen(std::string_view ascii) {
  return std::basic_string<Ch>(ascii.begin(), ascii.end());
}

// A string argument up to its terminator or its precision, whichever comes first: with a
// precision the argument need not be terminated (a fixed-size field), so nothing past it is read.
template <class Ch>
std::basic_string_view<Ch> Argument(const Ch* s, int precision) {
  // The precision test comes before the terminator test, so with a precision of 3 only s[0] to
  // s[2] are ever read.
  std::size_t n = 0;
  while ((precision < 0 || n < static_cast<std::size_t>(precision)) && s[n]) ++n;
  return {s, n};
}

// Text of the other width, through the ANSI code page. A precision counts characters of the
// argument; the ANSI code page is single-byte.
std::u16string ToWide(const char* s, int precision) { return DecodeCodePage(CP_ACP, Argument(s, precision)); }

// Units the ANSI code page lacks become best-fit bytes or '?', so the result has one byte per unit
// of the limited argument.
std::string ToNarrow(const char16_t* s, int precision) { return EncodeCodePage(CP_ACP, Argument(s, precision)); }

// Pads with spaces only, on the right for '-' and on the left otherwise. A body at least as wide
// as the field is never cut.
template <class Ch>
void Pad(std::basic_string<Ch>& out, const Field& field, const std::basic_string<Ch>& body) {
  const std::size_t width = static_cast<std::size_t>(field.width);
  if (body.size() >= width) {
    out += body;
  } else if (field.left) {
    out += body;
    out.append(width - body.size(), Ch(' '));
  } else {
    out.append(width - body.size(), Ch(' '));
    out += body;
  }
}

template <class Ch>
void PutInteger(std::basic_string<Ch>& out, const Field& field, unsigned long long magnitude, bool negative,
                int base, bool upper, bool isSigned) {
  std::string digits;
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  // Digits come out least significant first and are inserted at the front, so a zero magnitude
  // yields none.
  while (magnitude) {
    digits.insert(digits.begin(), set[magnitude % base]);
    magnitude /= base;
  }
  const bool zeroValue = digits.empty();
  // A precision pads with leading zeros and replaces the default "0": %.0d of 0 prints nothing,
  // and %.3d of 7 prints 007.
  if (field.precision >= 0) {
    if (digits.size() < static_cast<std::size_t>(field.precision)) digits.insert(0, field.precision - digits.size(), '0');
  } else if (zeroValue) {
    digits = "0";
  }
  std::string prefix;
  // Signs apply only to signed conversions, with '-' taking priority over '+' and '+' over ' '.
  if (isSigned) {
    if (negative) prefix = "-";
    else if (field.plus) prefix = "+";
    else if (field.space) prefix = " ";
  }
  // '#' adds 0x or 0X to nonzero hex and a leading 0 to octal that lacks one. Zero gets neither.
  if (field.alternate && !zeroValue) {
    if (base == 16) prefix += upper ? "0X" : "0x";
    else if (base == 8 && digits[0] != '0') digits.insert(digits.begin(), '0');
  }
  std::string body;
  const std::size_t used = prefix.size() + digits.size();
  // '0' fills between prefix and digits, and only without '-' or a precision. %#08x of 0x1F:
  // prefix 0x, digits 1f, used 4, four zeros, giving 0x00001f.
  if (field.zero && !field.left && field.precision < 0 && used < static_cast<std::size_t>(field.width))
    body = prefix + std::string(field.width - used, '0') + digits;
  else
    body = prefix + digits;
  Pad(out, field, Widen<Ch>(body));
}

// Hands the value to snprintf through a rebuilt format, passing width and precision as '*'
// arguments; the size prefix is ignored. Without a precision %a gets -1, which snprintf takes as
// none, and the other letters get 6.
template <class Ch>
void PutFloat(std::basic_string<Ch>& out, const Field& field, char type, double value) {
  char fmt[32];
  int n = 0;
  fmt[n++] = '%';
  if (field.left) fmt[n++] = '-';
  if (field.zero) fmt[n++] = '0';
  if (field.plus) fmt[n++] = '+';
  if (field.space) fmt[n++] = ' ';
  if (field.alternate) fmt[n++] = '#';
  fmt[n++] = '*';
  fmt[n++] = '.';
  fmt[n++] = '*';
  fmt[n++] = type;
  // At most eleven chars are written: '%', five flags, "*.*", the letter and the terminator.
  fmt[n] = 0;
  const int precision = field.precision >= 0 ? field.precision : (type == 'a' || type == 'A' ? -1 : 6);
  // The first call only measures. The second writes into one more char, for snprintf's terminator,
  // which resize then drops. A length of zero or less adds nothing.
  const int length = std::snprintf(nullptr, 0, fmt, field.width, precision, value);
  if (length <= 0) return;
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::snprintf(text.data(), text.size(), fmt, field.width, precision, value);
  text.resize(static_cast<std::size_t>(length));
  out += Widen<Ch>(text);
}

// Reads digits or '*' for a width or precision.
template <class Ch>
int ReadNumber(const Ch*& p, ArgSource& args, bool& fromArgs) {
  // '*' takes the next int argument as it is, possibly negative. Digits stop accumulating once the
  // value reaches kMaxFieldWidth but are still consumed, so 99999999 returns kMaxFieldWidth with p
  // after its last digit.
  fromArgs = false;
  if (*p == Ch('*')) {
    ++p;
    fromArgs = true;
    return args.NextInt();
  }
  long long value = 0;
  while (*p >= Ch('0') && *p <= Ch('9')) {
    if (value < kMaxFieldWidth) value = value * 10 + (*p - Ch('0'));
    ++p;
  }
  return static_cast<int>(value < kMaxFieldWidth ? value : kMaxFieldWidth);
}

// Walks the format once and copies literal units through. Each '%' reads flags, width, precision,
// size prefix and letter in that order. Its arguments are pulled in that order too, so any '*'
// values come before the conversion's own value. A null format gives empty text.
template <class Ch>
std::basic_string<Ch> Engine(const Ch* format, ArgSource& args, Flavor flavor) {
  constexpr bool kWide = sizeof(Ch) == 2;
  std::basic_string<Ch> out;
  if (!format) return out;
  const Ch* p = format;
  while (*p) {
    if (*p != Ch('%')) {
      out += *p++;
      continue;
    }
    ++p;
    Field field;
    for (;; ++p) {
      if (*p == Ch('-')) field.left = true;
      else if (*p == Ch('0')) field.zero = true;
      else if (*p == Ch('+')) field.plus = true;
      else if (*p == Ch(' ')) field.space = true;
      else if (*p == Ch('#')) field.alternate = true;
      else break;
    }
    bool fromArgs = false;
    field.width = ReadNumber(p, args, fromArgs);
    // INT_MIN cannot be negated, so it goes straight to the cap.
    if (field.width < 0) {  // a negative '*' width means left alignment
      field.left = true;
      field.width = field.width == INT_MIN ? kMaxFieldWidth : -field.width;
    }
    if (field.width > kMaxFieldWidth) field.width = kMaxFieldWidth;
    if (*p == Ch('.')) {
      ++p;
      field.precision = ReadNumber(p, args, fromArgs);
      // A negative '*' precision counts as none, and a '.' with no digits counts as 0.
      if (field.precision < 0) field.precision = fromArgs ? -1 : 0;
      if (field.precision > kMaxFieldWidth) field.precision = kMaxFieldWidth;
    }
    // Size prefixes. 'l' is 32 bits as on Windows, where long is 32 bits.
    if (*p == Ch('h')) {
      ++p;
      field.size = Size::Short;
      if (*p == Ch('h')) {
        ++p;
        field.size = Size::Char;
      }
    } else if (*p == Ch('l')) {
      ++p;
      field.size = Size::Long;
      if (*p == Ch('l')) {
        ++p;
        field.size = Size::LongLong;
      }
    } else if (*p == Ch('w')) {
      ++p;
      field.size = Size::Wide;
    } else if (*p == Ch('L') || *p == Ch('q')) {
      ++p;
      field.size = Size::LongLong;
    } else if (*p == Ch('I')) {
      if (p[1] == Ch('6') && p[2] == Ch('4')) {
        p += 3;
        field.size = Size::Int64;
      } else if (p[1] == Ch('3') && p[2] == Ch('2')) {
        p += 3;
        field.size = Size::Int32;
      } else {
        ++p;
        field.size = Size::Pointer;
      }
    } else if (*p == Ch('z') || *p == Ch('t') || *p == Ch('j')) {
      field.size = *p == Ch('j') ? Size::Int64 : Size::Pointer;
      ++p;
    }
    const Ch type = *p;
    // A format that ends inside a specification stops there, without output for that field.
    if (!type) break;
    ++p;
    // ll, L, q, I64 and j take 64-bit arguments, and so do I, z and t on 64-bit targets.
    // Everything else takes an int.
    const bool is64 = field.size == Size::LongLong || field.size == Size::Int64 ||
                      (field.size == Size::Pointer && sizeof(void*) == 8);
    switch (type) {
      case Ch('d'):
      case Ch('i'): {
        long long v = is64 ? args.NextInt64() : args.NextInt();
        // %hd of 70000 narrows to short, giving 4464, and %hhd narrows further to signed char.
        if (field.size == Size::Short) v = static_cast<short>(v);
        if (field.size == Size::Char) v = static_cast<signed char>(v);
        const bool negative = v < 0;
        // Negating in unsigned arithmetic gives LLONG_MIN its magnitude, which no long long can
        // hold.
        const unsigned long long magnitude =
            negative ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
        PutInteger(out, field, magnitude, negative, 10, false, true);
        break;
      }
      case Ch('u'):
      case Ch('x'):
      case Ch('X'):
      case Ch('o'): {
        unsigned long long v = is64 ? static_cast<unsigned long long>(args.NextInt64())
                                    : static_cast<unsigned int>(args.NextInt());
        if (field.size == Size::Short) v = static_cast<unsigned short>(v);
        if (field.size == Size::Char) v = static_cast<unsigned char>(v);
        const int base = type == Ch('u') ? 10 : type == Ch('o') ? 8 : 16;
        PutInteger(out, field, v, false, base, type == Ch('X'), false);
        break;
      }
      case Ch('p'): {
        Field pointer = field;
        // Prints uppercase hex zero-padded to two digits per byte, 16 on a 64-bit target, with no
        // 0x even under '#'.
        pointer.precision = static_cast<int>(sizeof(void*) * 2);
        pointer.alternate = false;
        PutInteger(out, pointer, reinterpret_cast<UINT_PTR>(args.NextPointer()), false, 16, true, false);
        break;
      }
      case Ch('c'):
      case Ch('C'): {
        // The text's own width unless the letter or a prefix says otherwise.
        bool wideArg = kWide;
        if (type == Ch('C')) wideArg = !kWide;
        if (field.size == Size::Short) wideArg = false;
        if (field.size == Size::Long || field.size == Size::Wide) wideArg = true;
        const int v = args.NextInt();
        std::basic_string<Ch> body;
        // A zero character still gives one NUL unit, because converting an empty string would give
        // nothing.
        if constexpr (kWide) {
          if (wideArg) {
            body = std::u16string(1, static_cast<char16_t>(v));
          } else {
            const char c[2] = {static_cast<char>(v), 0};
            body = c[0] ? ToWide(c, -1) : std::u16string(1, u'\0');
          }
        } else {
          if (wideArg) {
            const char16_t c[2] = {static_cast<char16_t>(v), 0};
            body = c[0] ? ToNarrow(c, -1) : std::string(1, '\0');
          } else {
            body = std::string(1, static_cast<char>(v));
          }
        }
        Pad(out, field, body);
        break;
      }
      case Ch('s'):
      case Ch('S'):
      case Ch('Z'): {
        bool wideArg = kWide;
        if (type == Ch('S')) wideArg = !kWide;
        if (field.size == Size::Short) wideArg = false;
        if (field.size == Size::Long || field.size == Size::Wide) wideArg = true;
        const void* arg = args.NextPointer();
        std::basic_string<Ch> body;
        if (type == Ch('Z')) {
          // A counted string record: the runtime's ANSI_STRING/UNICODE_STRING; not one the
          // system passes, so it prints as the runtime does for a null one.
          arg = nullptr;
        }
        if (!arg) {
          body = Widen<Ch>("(null)");
          // A null string prints (null), cut to the precision like any argument.
          if (field.precision >= 0 && body.size() > static_cast<std::size_t>(field.precision)) body.resize(field.precision);
        } else if constexpr (kWide) {
          if (wideArg) {
            body = Argument(static_cast<const char16_t*>(arg), field.precision);
          } else {
            body = ToWide(static_cast<const char*>(arg), field.precision);
          }
        } else {
          if (wideArg) {
            body = ToNarrow(static_cast<const char16_t*>(arg), field.precision);
          } else {
            body = Argument(static_cast<const char*>(arg), field.precision);
          }
        }
        Pad(out, field, body);
        break;
      }
      case Ch('e'):
      case Ch('E'):
      case Ch('f'):
      case Ch('F'):
      case Ch('g'):
      case Ch('G'):
      case Ch('a'):
      case Ch('A'):
        // Only the runtime flavor formats floating values. Other flavors print the letter and take
        // no argument.
        if (flavor == Flavor::Runtime) {
          PutFloat(out, field, static_cast<char>(type), args.NextDouble());
        } else {
          out += type;
        }
        break;
      case Ch('n'):
        // Writing through an argument is refused, as the runtime does by default; the
        // argument is consumed so the ones after it stay in place.
        args.NextPointer();
        break;
      default:
        // '%%' and any unknown letter print the letter itself.
        out += type;
        break;
    }
  }
  return out;
}

}  // namespace

std::u16string FormatText(const char16_t* format, ArgSource& args, Flavor flavor) {
  return Engine(format, args, flavor);
}
std::string FormatText(const char* format, ArgSource& args, Flavor flavor) { return Engine(format, args, flavor); }

}  // namespace winlayer::text

namespace winlayer {

// Any exception from VaArgs or formatting leaves the result empty, and va_end runs on both paths.
std::u16string Format(const WCHAR* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::u16string out;
  try {
    text::VaArgs args(ap);
    out = text::FormatText(format, args, text::Flavor::Runtime);
  } catch (...) {
    out.clear();
  }
  va_end(ap);
  return out;
}

}  // namespace winlayer

namespace {

using winlayer::text::Flavor;
using winlayer::text::FormatText;
using winlayer::text::VaArgs;

template <class Ch>
int WsprintfCore(Ch* out, const Ch* format, va_list ap) {
  // Nothing is written when either pointer is null. Output is cut to WSPRINTF_MAX_CCH - 1 units
  // and always terminated, and the return leaves out the terminator. A formatting failure writes
  // just the terminator.
  if (!out || !format) return 0;
  std::basic_string<Ch> text;
  try {
    VaArgs args(ap);
    text = FormatText(format, args, Flavor::Wsprintf);
  } catch (...) {
    text.clear();
  }
  const std::size_t n = text.size() < WSPRINTF_MAX_CCH - 1 ? text.size() : WSPRINTF_MAX_CCH - 1;
  std::memcpy(out, text.data(), n * sizeof(Ch));
  out[n] = 0;
  return static_cast<int>(n);
}

// The runtime's _vsnprintf rule: see the header.
template <class Ch>
int CountedCore(Ch* buffer, std::size_t count, const Ch* format, va_list ap) {
  // Text within count is copied, and its length is returned, with a terminator only if there is
  // room: "hello" with count 5 gives five units and 5, and with count 6 a terminator too. Longer
  // text fills count units unterminated and returns -1. A null buffer with count 0 returns only
  // the length.
  if (!format || (!buffer && count)) return -1;
  std::basic_string<Ch> text;
  try {
    VaArgs args(ap);
    text = FormatText(format, args, Flavor::Runtime);
  } catch (...) {
    return -1;
  }
  if (text.size() > static_cast<std::size_t>(INT_MAX)) return -1;
  if (!buffer) return static_cast<int>(text.size());
  const std::size_t n = text.size() < count ? text.size() : count;
  std::memcpy(buffer, text.data(), n * sizeof(Ch));
  if (text.size() < count) buffer[text.size()] = 0;
  return text.size() <= count ? static_cast<int>(text.size()) : -1;
}

}  // namespace

extern "C" int WINAPI wvsprintfW(LPWSTR lpOut, LPCWSTR lpFmt, va_list arglist) {
  return WsprintfCore(lpOut, lpFmt, arglist);
}

// Each variadic form opens its own list around one call to the shared core.
extern "C" int WINAPIV wsprintfW(LPWSTR lpOut, LPCWSTR lpFmt, ...) {
  va_list ap;
  va_start(ap, lpFmt);
  const int r = WsprintfCore(lpOut, lpFmt, ap);
  va_end(ap);
  return r;
}

extern "C" int WINAPI wvsprintfA(LPSTR lpOut, LPCSTR lpFmt, va_list arglist) {
  return WsprintfCore(lpOut, lpFmt, arglist);
}

extern "C" int WINAPIV wsprintfA(LPSTR lpOut, LPCSTR lpFmt, ...) {
  va_list ap;
  va_start(ap, lpFmt);
  const int r = WsprintfCore(lpOut, lpFmt, ap);
  va_end(ap);
  return r;
}

extern "C" int _vsnwprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list argptr) {
  return CountedCore(buffer, count, format, argptr);
}

extern "C" int _snwprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...) {
  va_list ap;
  va_start(ap, format);
  const int r = CountedCore(buffer, count, format, ap);
  va_end(ap);
  return r;
}

extern "C" int _vsnprintf(char* buffer, size_t count, const char* format, va_list argptr) {
  return CountedCore(buffer, count, format, argptr);
}

extern "C" int _snprintf(char* buffer, size_t count, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  const int r = CountedCore(buffer, count, format, ap);
  va_end(ap);
  return r;
}

extern "C" int vswprintf_s(WCHAR* buffer, size_t sizeOfBuffer, const WCHAR* format, va_list argptr) {
  // A null or empty buffer returns -1 without a write. Every later failure, including text that
  // needs more than sizeOfBuffer with its terminator, leaves an empty string.
  if (!buffer || sizeOfBuffer == 0) return -1;
  if (!format) {
    buffer[0] = 0;
    return -1;
  }
  std::u16string text;
  try {
    VaArgs args(argptr);
    text = FormatText(format, args, Flavor::Runtime);
  } catch (...) {
    buffer[0] = 0;
    return -1;
  }
  if (text.size() + 1 > sizeOfBuffer || text.size() > static_cast<std::size_t>(INT_MAX)) {
    buffer[0] = 0;
    return -1;
  }
  std::memcpy(buffer, text.data(), text.size() * sizeof(WCHAR));
  buffer[text.size()] = 0;
  return static_cast<int>(text.size());
}

extern "C" int swprintf_s(WCHAR* buffer, size_t sizeOfBuffer, const WCHAR* format, ...) {
  va_list ap;
  va_start(ap, format);
  const int r = vswprintf_s(buffer, sizeOfBuffer, format, ap);
  va_end(ap);
  return r;
}

extern "C" int _snwprintf_s(WCHAR* buffer, size_t sizeOfBuffer, size_t count, const WCHAR* format, ...) {
  if (!buffer || sizeOfBuffer == 0) return -1;
  va_list ap;
  va_start(ap, format);
  std::u16string text;
  bool ok = format != nullptr;
  if (ok) {
    try {
      VaArgs args(ap);
      text = FormatText(format, args, Flavor::Runtime);
    } catch (...) {
      ok = false;
    }
  }
  va_end(ap);
  if (!ok) {
    buffer[0] = 0;
    return -1;
  }
  // At most count characters, and always room for the terminator.
  const std::size_t room = count == _TRUNCATE || count >= sizeOfBuffer ? sizeOfBuffer - 1 : count;
  if (text.size() <= room) {
    std::memcpy(buffer, text.data(), text.size() * sizeof(WCHAR));
    buffer[text.size()] = 0;
    return static_cast<int>(text.size());
  }
  if (count != _TRUNCATE && count >= sizeOfBuffer) {
    buffer[0] = 0;  // asked for more than the buffer holds: the runtime's buffer-too-small case
    return -1;
  }
  // Truncated text is still terminated, but the return is -1 rather than its length.
  std::memcpy(buffer, text.data(), room * sizeof(WCHAR));
  buffer[room] = 0;
  return -1;
}
