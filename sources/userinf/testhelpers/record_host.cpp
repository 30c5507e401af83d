// A user's program as the printer-record tests need it: it loads the printer's record for the
// user it runs as (WINLAYER_USER) and, when given a second argument, stores it as that user's
// "Selected Pages"; then it writes "id=<printer id>" and "pages=<selected pages>" to the file
// QV_HOST_RESULT names.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <settings/lifecycle.h>
#include <settings/settings.h>
#include <win/layer.h>
#include <win/windows.h>

int main(int argc, char** argv) {
  const char* resultFile = std::getenv("QV_HOST_RESULT");
  if (argc < 2 || !resultFile) return 2;
  std::u16string name = winlayer::FromUtf8(argv[1]);
  HANDLE printer = nullptr;
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ACCESS_USE};
  if (!OpenPrinterW(name.data(), &printer, &defaults)) return 3;
  auto record = std::make_unique<QuorvaneDEVMODE>();
  if (!LoadPrinterDevMode(printer, record.get(), FALSE)) return 4;
  if (argc > 2 && !REG_SetPageSelectedPages(record.get(), winlayer::FromUtf8(argv[2]).c_str())) return 5;
  WCHAR pages[260] = {};
  DWORD size = 260;
  REG_GetPageSelectedPages(record.get(), pages, &size);
  ClosePrinter(printer);
  std::FILE* f = std::fopen(resultFile, "w");
  if (!f) return 6;
  std::fprintf(f, "id=%u\npages=%s\n", static_cast<unsigned>(record->dwPrinterID), winlayer::ToUtf8(pages).c_str());
  std::fclose(f);
  return 0;
}
