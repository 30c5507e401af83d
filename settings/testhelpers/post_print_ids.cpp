// Child process of the post-print id test: takes post-print ids for one printer, as documents
// started at the same moment would, and prints each id on a line of its own. Exit code 0 when
// every allocation succeeded.
//
// post_print_ids <printer name> <count>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <settings/devmode.h>
#include <settings/job_handover.h>
#include <win/layer.h>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::u16string printer = winlayer::FromUtf8(argv[1]);
  const int count = std::atoi(argv[2]);
  auto record = std::make_unique<QuorvaneDEVMODE>();
  std::copy_n(printer.begin(), std::min<std::size_t>(printer.size(), CCHDEVICENAME - 1),
              record->dmPublic.dmDeviceName);
  for (int i = 0; i < count; ++i) {
    UINT id = 0;
    if (!AllocatePostPrintId(record.get(), &id)) {
      std::fprintf(stderr, "post_print_ids: allocation failed: %lu\n",
                   static_cast<unsigned long>(GetLastError()));
      return 1;
    }
    std::printf("%u\n", id);
  }
  return 0;
}
