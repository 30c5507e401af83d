// Child process of the INI multi-process test: writes <count> keys of its own into one
// section of a shared INI file, then checks that each reads back.
//
// ini_writer <file> <worker> <count>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <win/layer.h>
#include <win/windows.h>

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::u16string file = winlayer::FromUtf8(argv[1]);
  const std::string worker = argv[2];
  const int count = std::atoi(argv[3]);
  for (int i = 0; i < count; ++i) {
    const std::u16string key = winlayer::FromUtf8("W" + worker + "_" + std::to_string(i));
    const std::u16string value = winlayer::FromUtf8(std::to_string(i));
    if (!WritePrivateProfileStringW(u"Shared", key.c_str(), value.c_str(), file.c_str())) {
      std::fprintf(stderr, "ini_writer: write failed: %u\n", GetLastError());
      return 1;
    }
    WCHAR back[32];
    const DWORD n = GetPrivateProfileStringW(u"Shared", key.c_str(), u"", back, 32, file.c_str());
    if (std::u16string(back, n) != value) {
      std::fprintf(stderr, "ini_writer: read back failed\n");
      return 1;
    }
  }
  return 0;
}
