// Child process of the killed-writer tests of INI files: writes K<n>=<n> into section "Acked"
// for n = first .. first+count-1 and prints each n on its own line once its write reported
// success, so that a parent that kills it knows which writes must have survived.
//
// ini_acked_writer <file> <first> <count>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <win/layer.h>
#include <win/windows.h>

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::u16string file = winlayer::FromUtf8(argv[1]);
  const long first = std::atol(argv[2]);
  const long count = std::atol(argv[3]);
  for (long n = first; n < first + count; ++n) {
    const std::u16string text = winlayer::FromUtf8(std::to_string(n));
    const std::u16string key = u"K" + text;
    if (!WritePrivateProfileStringW(u"Acked", key.c_str(), text.c_str(), file.c_str())) {
      std::fprintf(stderr, "ini_acked_writer: write failed: %u\n", GetLastError());
      return 1;
    }
    const std::string line = std::to_string(n) + "\n";
    if (write(1, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 1;
  }
  return 0;
}
