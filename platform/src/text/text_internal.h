// Engines shared by the text area's functions (and by its A and W forms).
#pragma once

#include <cstdarg>
#include <string>

#include <win/types.h>

namespace winlayer::text {

void UpperInPlace(char16_t* text, std::size_t length);
void LowerInPlace(char16_t* text, std::size_t length);
// Upper case of one UTF-16 unit (surrogates stay), the mapping of ordinal comparisons.
char16_t UpperUnit(char16_t c);

// Where a format's arguments come from: a va_list, or FormatMessage's array of pointer-sized
// values.
class ArgSource {
 public:
  virtual ~ArgSource() = default;
  virtual int NextInt() = 0;
  virtual long long NextInt64() = 0;
  virtual const void* NextPointer() = 0;
  virtual double NextDouble() = 0;
};

class VaArgs final : public ArgSource {
 public:
  explicit VaArgs(va_list args) { va_copy(args_, args); }
  ~VaArgs() override { va_end(args_); }
  VaArgs(const VaArgs&) = delete;
  VaArgs& operator=(const VaArgs&) = delete;
  int NextInt() override { return va_arg(args_, int); }
  long long NextInt64() override { return va_arg(args_, long long); }
  const void* NextPointer() override { return va_arg(args_, const void*); }
  double NextDouble() override { return va_arg(args_, double); }

 private:
  va_list args_;
};

class ArrayArgs final : public ArgSource {
 public:
  ArrayArgs(const DWORD_PTR* values, std::size_t count) : values_(values), count_(count) {}
  int NextInt() override { return static_cast<int>(Next()); }
  long long NextInt64() override { return static_cast<long long>(Next()); }
  const void* NextPointer() override { return reinterpret_cast<const void*>(Next()); }
  double NextDouble() override { return static_cast<double>(Next()); }

 private:
  DWORD_PTR Next() { return index_ < count_ ? values_[index_++] : 0; }
  const DWORD_PTR* values_;
  std::size_t count_;
  std::size_t index_ = 0;
};

// wsprintf knows no floating point and prints an unknown conversion's letter; the runtime
// forms add floating point.
enum class Flavor { Wsprintf, Runtime };

// The one formatter: the whole text, uncut; each caller applies its own limit.
std::u16string FormatText(const char16_t* format, ArgSource& args, Flavor flavor);
std::string FormatText(const char* format, ArgSource& args, Flavor flavor);

}  // namespace winlayer::text
