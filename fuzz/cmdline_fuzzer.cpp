// Fuzz target: the bytes as UTF-16 text (little-endian, up to the first NUL) split by
// CommandLineToArgvW. The arguments, quoted again and joined, must split into the same
// arguments: every argument CommandLineToArgvW can give has such a spelling.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <win/windows.h>

#include "process/cmdline.h"

namespace {

// The program name has no escapes: a quoted part (all its blanks, no quote) and a tail up to
// the first blank (its quotes, no blank).
std::u16string QuoteProgram(const std::u16string& name) {
  const std::size_t quote = name.find(u'"');
  const std::size_t cut = quote == std::u16string::npos ? name.size() : quote;
  return u"\"" + name.substr(0, cut) + u"\"" + name.substr(cut);
}

std::vector<std::u16string> Split(const std::u16string& line, bool& ok) {
  int count = -1;
  LPWSTR* argv = CommandLineToArgvW(line.c_str(), &count);
  std::vector<std::u16string> args;
  ok = argv != nullptr && count >= 0;
  if (!ok) return args;
  for (int i = 0; i < count; ++i) args.emplace_back(argv[i]);
  if (argv[count] != nullptr) __builtin_trap();  // the array ends in NULL
  LocalFree(argv);
  return args;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string line;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    const char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (c == 0) break;
    line += c;
  }
  // An empty line stands for the running program instead.
  if (line.empty()) return 0;

  static_cast<void>(winlayer::process::ProgramToken(line));
  bool ok = false;
  const std::vector<std::u16string> args = Split(line, ok);
  if (!ok) __builtin_trap();
  // Every non-empty line has a program name, empty when the line starts with a blank.
  if (args.empty()) __builtin_trap();
  if ((line[0] == u' ' || line[0] == u'\t') && !args[0].empty()) __builtin_trap();

  std::u16string joined = QuoteProgram(args[0]);
  for (std::size_t i = 1; i < args.size(); ++i) {
    joined += u' ';
    joined += winlayer::process::QuoteArgument(args[i]);
  }
  const std::vector<std::u16string> again = Split(joined, ok);
  if (!ok || again != args) __builtin_trap();
  return 0;
}
