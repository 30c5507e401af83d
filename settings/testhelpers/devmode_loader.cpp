// Child process of the lifecycle tests: a fresh process that loads a printer's record as any
// deliverable does on its first use, and prints what it got:
//   id=<printer id> format=<file format> device=<device name> own=<0|1>
// Exit code 0 when the printer could be opened and the record loaded.
//
// devmode_loader <printer name> [defaults]

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <settings/devmode.h>
#include <settings/lifecycle.h>
#include <win/layer.h>
#include <win/winspool.h>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::u16string printer = winlayer::FromUtf8(argv[1]);
  const BOOL useDefaults = argc > 2 && std::strcmp(argv[2], "defaults") == 0;
  HANDLE handle = nullptr;
  if (!OpenPrinterW(printer.data(), &handle, nullptr)) {
    std::fprintf(stderr, "devmode_loader: OpenPrinterW: %lu\n", static_cast<unsigned long>(GetLastError()));
    return 1;
  }
  auto record = std::make_unique<QuorvaneDEVMODE>();
  const BOOL loaded = LoadDevMode(handle, record.get(), useDefaults);
  ClosePrinter(handle);
  if (!loaded) return 1;
  const DWORD id = record->dwPrinterID;
  const DWORD format = record->FileFormat;
  std::printf("id=%lu format=%lu device=%s own=%d\n", static_cast<unsigned long>(id),
              static_cast<unsigned long>(format),
              winlayer::ToUtf8(std::u16string(record->dmPublic.dmDeviceName)).c_str(),
              IsOwnDevMode(record.get(), printer.c_str()) ? 1 : 0);
  return 0;
}
