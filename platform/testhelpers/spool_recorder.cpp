// A port monitor for the spooler tests: started by the spooler per job, it reads the job with
// ReadPrinter and records what it got in $QV_RECORDER_DIR: "<job>.out" with the job's bytes
// when the job ended, "<job>.cancelled" when ReadPrinter reported the job cancelled,
// "<job>.error" with the error otherwise, and "<job>.args" with its arguments.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <win/layer.h>
#include <win/windows.h>

namespace {

void WriteFile(const std::string& path, const void* data, std::size_t size) {
  const std::string temp = path + ".tmp";
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) return;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  std::rename(temp.c_str(), path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const char* dir = std::getenv("QV_RECORDER_DIR");
  if (!dir || argc != 4) return 10;
  const std::string base = std::string(dir) + "/" + argv[2];
  std::string args;
  for (int i = 1; i < argc; ++i) args += std::string(argv[i]) + "\n";
  WriteFile(base + ".args", args.data(), args.size());
  std::u16string name = winlayer::FromUtf8(std::string(argv[3]) + ",Job " + argv[2]);
  HANDLE h = nullptr;
  if (!OpenPrinterW(name.data(), &h, nullptr)) {
    const std::string e = std::to_string(GetLastError());
    WriteFile(base + ".error", e.data(), e.size());
    return 11;
  }
  std::vector<BYTE> all;
  std::vector<BYTE> buffer(100003);
  for (;;) {
    DWORD n = 0;
    if (!ReadPrinter(h, buffer.data(), static_cast<DWORD>(buffer.size()), &n)) {
      const DWORD error = GetLastError();
      ClosePrinter(h);
      if (error == ERROR_PRINT_CANCELLED) {
        WriteFile(base + ".cancelled", nullptr, 0);
      } else {
        const std::string e = std::to_string(error);
        WriteFile(base + ".error", e.data(), e.size());
      }
      return 0;
    }
    if (n == 0) break;
    all.insert(all.end(), buffer.begin(), buffer.begin() + n);
  }
  ClosePrinter(h);
  WriteFile(base + ".out", all.data(), all.size());
  return 0;
}
