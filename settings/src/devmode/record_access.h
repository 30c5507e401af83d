// Byte-level access to the record's members by offset.
//
// Members sit at odd offsets and the record may arrive at any address inside a peer's buffer,
// so every scalar goes through memcpy, never through a typed pointer into the record.
#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>

#include <settings/devmode.h>

namespace devmode {

template <class T>
T Load(const QuorvaneDEVMODE* dm, std::size_t offset) {
  static_assert(std::is_trivially_copyable_v<T>);
  T value;
  std::memcpy(&value, reinterpret_cast<const BYTE*>(dm) + offset, sizeof(T));
  return value;
}

template <class T>
void Store(QuorvaneDEVMODE* dm, std::size_t offset, T value) {
  static_assert(std::is_trivially_copyable_v<T>);
  std::memcpy(reinterpret_cast<BYTE*>(dm) + offset, &value, sizeof(T));
}

// Public members, read and written like the private ones.
inline constexpr std::size_t kOffDriverVersion = offsetof(DEVMODEW, dmDriverVersion);
inline constexpr std::size_t kOffFields = offsetof(DEVMODEW, dmFields);
inline constexpr std::size_t kOffOrientation = offsetof(DEVMODEW, dmOrientation);
inline constexpr std::size_t kOffPaperSize = offsetof(DEVMODEW, dmPaperSize);
inline constexpr std::size_t kOffPaperLength = offsetof(DEVMODEW, dmPaperLength);
inline constexpr std::size_t kOffPaperWidth = offsetof(DEVMODEW, dmPaperWidth);
inline constexpr std::size_t kOffScale = offsetof(DEVMODEW, dmScale);
inline constexpr std::size_t kOffPrintQuality = offsetof(DEVMODEW, dmPrintQuality);
inline constexpr std::size_t kOffYResolution = offsetof(DEVMODEW, dmYResolution);
inline constexpr std::size_t kOffBitsPerPel = offsetof(DEVMODEW, dmBitsPerPel);
inline constexpr std::size_t kOffPelsWidth = offsetof(DEVMODEW, dmPelsWidth);
inline constexpr std::size_t kOffPelsHeight = offsetof(DEVMODEW, dmPelsHeight);
static_assert(kOffOrientation == 76 && kOffPaperSize == 78 && kOffPaperLength == 80 &&
              kOffPaperWidth == 82 && kOffScale == 84 && kOffPrintQuality == 90 &&
              kOffYResolution == 96 && kOffPelsWidth == 172 && kOffPelsHeight == 176);

inline WORD DriverVersion(const QuorvaneDEVMODE* dm) { return Load<WORD>(dm, kOffDriverVersion); }

// A scalar member: where it is and what a NULL record reads as.
template <class T>
struct Field {
  std::size_t offset;
  T nullValue;
};

template <class T>
T Get(const QuorvaneDEVMODE* dm, Field<T> f) {
  return dm ? Load<T>(dm, f.offset) : f.nullValue;
}

template <class T>
void Set(QuorvaneDEVMODE* dm, Field<T> f, T value) {
  if (dm) Store<T>(dm, f.offset, value);
}

// One bit of a flag word (the words are 8, 16 or 32 bits wide).
struct Flag {
  std::size_t offset;
  BYTE width;
  DWORD bit;
  BOOL nullValue;
};

DWORD LoadWord(const QuorvaneDEVMODE* dm, std::size_t offset, BYTE width);
void StoreWord(QuorvaneDEVMODE* dm, std::size_t offset, BYTE width, DWORD value);

inline bool IsBitSet(const QuorvaneDEVMODE* dm, const Flag& f) {
  return (LoadWord(dm, f.offset, f.width) & f.bit) != 0;
}
// 0 or 1, the fixed value for NULL.
inline BOOL Test(const QuorvaneDEVMODE* dm, const Flag& f) {
  return dm ? (IsBitSet(dm, f) ? TRUE : FALSE) : f.nullValue;
}
// The bit's own value when set (for the tests whose callers store that value).
inline BOOL TestBitValue(const QuorvaneDEVMODE* dm, const Flag& f) {
  return dm ? static_cast<BOOL>(LoadWord(dm, f.offset, f.width) & f.bit) : f.nullValue;
}
inline void Raise(QuorvaneDEVMODE* dm, const Flag& f) {
  if (dm) StoreWord(dm, f.offset, f.width, LoadWord(dm, f.offset, f.width) | f.bit);
}
inline void Lower(QuorvaneDEVMODE* dm, const Flag& f) {
  if (dm) StoreWord(dm, f.offset, f.width, LoadWord(dm, f.offset, f.width) & ~f.bit);
}
inline void Put(QuorvaneDEVMODE* dm, const Flag& f, bool on) {
  if (on) {
    Raise(dm, f);
  } else {
    Lower(dm, f);
  }
}

// A fixed UTF-16 text field of `capacity` characters, terminator included.
struct TextField {
  std::size_t offset;
  std::size_t capacity;
};

// Length of the text in a field, never past its capacity.
std::size_t FieldLength(const QuorvaneDEVMODE* dm, TextField f);
// The field's address after making sure it holds a terminator (cuts an unterminated field to
// capacity - 1 characters).
LPCWSTR TerminatedField(QuorvaneDEVMODE* dm, TextField f);
// Length of a caller's text, counting at most `limit` characters (limit + 1 means "longer").
std::size_t BoundedLength(LPCWSTR text, std::size_t limit);
// Replaces the field with `length` characters of text and zero-fills the rest.
void WriteField(QuorvaneDEVMODE* dm, TextField f, LPCWSTR text, std::size_t length);

}  // namespace devmode
