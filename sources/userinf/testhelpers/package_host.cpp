// A packaged printing application as the package-start tests need it: asks for the post-print
// program of the printer named on the command line as many times as the second argument says.
#include <cstdlib>
#include <string>

#include <drvui/print_time.h>
#include <win/layer.h>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::u16string printer = winlayer::FromUtf8(argv[1]);
  for (int n = std::atoi(argv[2]); n > 0; --n) StartJobstarterForPackage(printer.c_str());
  return 0;
}
