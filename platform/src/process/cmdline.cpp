#include "process/cmdline.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <mutex>
#include <system_error>

#include <win/layer.h>
#include <win/memory.h>
#include <win/process.h>

namespace winlayer::process {
namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace

std::u16string_view ProgramToken(std::u16string_view line) {
  std::size_t i = 0;
  while (i < line.size() && IsBlank(line[i])) ++i;
  line.remove_prefix(i);
  if (!line.empty() && line[0] == u'"') {
    std::size_t end = line.find(u'"', 1);
    return line.substr(1, end == std::u16string_view::npos ? std::u16string_view::npos : end - 1);
  }
  std::size_t end = 0;
  while (end < line.size() && !IsBlank(line[end])) ++end;
  return line.substr(0, end);
}

std::vector<std::u16string> SplitCommandLine(std::u16string_view line) {
  std::vector<std::u16string> args;
  if (line.empty()) return args;
  std::size_t i = 0;

  // The program name. A line that starts with blanks has an empty one, as Windows documents;
  // what follows the blanks is arguments.
  std::u16string program;
  if (line[0] == u'"') {
    ++i;
    while (i < line.size() && line[i] != u'"') program += line[i++];
    if (i < line.size()) ++i;  // the closing quote
  }
  while (i < line.size() && !IsBlank(line[i])) program += line[i++];
  args.push_back(std::move(program));

  for (;;) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i >= line.size()) break;
    std::u16string arg;
    bool quoted = false;
    while (i < line.size()) {
      const char16_t c = line[i];
      if (c == u'\\') {
        std::size_t n = 0;
        while (i < line.size() && line[i] == u'\\') {
          ++n;
          ++i;
        }
        if (i < line.size() && line[i] == u'"') {
          arg.append(n / 2, u'\\');
          if (n % 2 == 1) {
            arg += u'"';
            ++i;
          }
          // An even count leaves the quote to the next round, where it toggles quoting.
        } else {
          arg.append(n, u'\\');
        }
        continue;
      }
      if (c == u'"') {
        if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
          arg += u'"';
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      if (!quoted && IsBlank(c)) break;
      arg += c;
      ++i;
    }
    args.push_back(std::move(arg));
  }
  return args;
}

std::u16string QuoteArgument(std::u16string_view argument) {
  if (!argument.empty() && argument.find_first_of(u" \t\"") == std::u16string_view::npos)
    return std::u16string(argument);
  std::u16string out = u"\"";
  std::size_t backslashes = 0;
  for (char16_t c : argument) {
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled and the quote escaped; elsewhere they are literal.
    out.append(c == u'"' ? backslashes * 2 + 1 : backslashes, u'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, u'\\');  // doubled before the closing quote
  out += u'"';
  return out;
}

namespace {

// The command line handed over by a parent of the layer, taken at load time and removed from
// the environment, so that programs started by other means do not inherit a stale one.
std::u16string* g_handedOver = nullptr;

__attribute__((constructor)) void TakeHandedOverCommandLine() {
  if (const char* text = std::getenv(kCommandLineVariable)) {
    try {
      g_handedOver = new std::u16string(FromUtf8(text));
    } catch (...) {
    }
    unsetenv(kCommandLineVariable);
  }
}

std::u16string RebuildFromArgv() {
  std::u16string line;
  int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return line;
  std::string raw;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) raw.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  std::size_t start = 0;
  bool first = true;
  while (start < raw.size()) {
    std::size_t end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    if (!first) line += u' ';
    std::u16string arg = FromUtf8(std::string_view(raw).substr(start, end - start));
    // The program name cannot hold a quote; quote it only for blanks.
    line += first && arg.find_first_of(u" \t") == std::u16string::npos ? arg : QuoteArgument(arg);
    first = false;
    start = end + 1;
  }
  return line;
}

}  // namespace

}  // namespace winlayer::process

extern "C" LPWSTR WINAPI GetCommandLineW() {
  static std::u16string* line = [] {
    try {
      auto* text = winlayer::process::g_handedOver ? winlayer::process::g_handedOver
                                                   : new std::u16string(winlayer::process::RebuildFromArgv());
      return text;
    } catch (...) {
      return new std::u16string;
    }
  }();
  return line->data();
}

extern "C" LPWSTR* WINAPI CommandLineToArgvW(LPCWSTR lpCmdLine, int* pNumArgs) {
  if (!pNumArgs) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  try {
    std::vector<std::u16string> args;
    if (!lpCmdLine || !*lpCmdLine) {
      // An empty command line stands for the running program.
      std::error_code ec;
      auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
      args.push_back(winlayer::PathFromHost(exe.string()));
    } else {
      args = winlayer::process::SplitCommandLine({lpCmdLine, winlayer::Length(lpCmdLine)});
    }
    std::size_t chars = 0;
    for (const auto& a : args) chars += a.size() + 1;
    const std::size_t arrayBytes = (args.size() + 1) * sizeof(LPWSTR);
    // One block, freed with LocalFree.
    auto* block = static_cast<unsigned char*>(LocalAlloc(LMEM_FIXED, arrayBytes + chars * sizeof(WCHAR)));
    if (!block) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    auto** argv = reinterpret_cast<LPWSTR*>(block);
    auto* text = reinterpret_cast<WCHAR*>(block + arrayBytes);
    for (std::size_t i = 0; i < args.size(); ++i) {
      argv[i] = text;
      std::memcpy(text, args[i].data(), args[i].size() * sizeof(WCHAR));
      text[args[i].size()] = 0;
      text += args[i].size() + 1;
    }
    argv[args.size()] = nullptr;
    *pNumArgs = static_cast<int>(args.size());
    return argv;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}
