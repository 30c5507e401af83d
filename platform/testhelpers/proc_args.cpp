// Child process for the process tests: writes what it was started with to the file that
// $PROC_ARGS_OUT names, as NUL-terminated UTF-8 records: each argument, then "--", then
// GetCommandLineW, the current folder and $PROC_ARGS_MARK (empty when unset). Ends with the
// number of arguments as its exit code.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <win/layer.h>
#include <win/windows.h>

int main(int argc, char** argv) {
  const char* out = std::getenv("PROC_ARGS_OUT");
  if (!out) return 100;
  std::string data;
  auto record = [&](const std::string& text) {
    data += text;
    data += '\0';
  };
  for (int i = 0; i < argc; ++i) record(argv[i]);
  record("--");
  record(winlayer::ToUtf8(GetCommandLineW()));
  char folder[4096];
  record(getcwd(folder, sizeof folder) ? folder : "");
  const char* mark = std::getenv("PROC_ARGS_MARK");
  record(mark ? mark : "");
  std::FILE* f = std::fopen(out, "wb");
  if (!f) return 101;
  std::fwrite(data.data(), 1, data.size(), f);
  std::fclose(f);
  return argc;
}
