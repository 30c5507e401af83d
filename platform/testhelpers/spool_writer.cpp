// Child process for the spooler tests: prints one job as an application would.
//   spool_writer <printer> <index> <bytes> <end|abort|die> [<event>]
// The job's bytes follow SpoolPattern(index); they go out in pieces of changing sizes. "end"
// ends the document, "abort" aborts it, "die" leaves the process half-way without either. The
// named event, when given, is set once the printer is open, just before the job starts.
// Exit code 0 when every call did what it should.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <win/layer.h>
#include <win/windows.h>

namespace {
BYTE SpoolPattern(unsigned index, std::size_t i) { return static_cast<BYTE>(index * 31 + i * 7 + i / 251); }
}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) return 10;
  std::u16string printer = winlayer::FromUtf8(argv[1]);
  const unsigned index = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
  const std::size_t bytes = std::strtoul(argv[3], nullptr, 10);
  const std::string mode = argv[4];
  HANDLE h = nullptr;
  if (!OpenPrinterW(printer.data(), &h, nullptr)) return 11;
  if (argc == 6) {
    HANDLE opened = OpenEventW(EVENT_MODIFY_STATE, FALSE, winlayer::FromUtf8(argv[5]).c_str());
    if (!opened || !SetEvent(opened)) return 18;
    CloseHandle(opened);
  }
  std::u16string doc = u"document " + winlayer::FromUtf8(argv[2]);
  DOC_INFO_1W info{doc.data(), nullptr, nullptr};
  const DWORD job = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&info));
  if (job == 0) return 12;
  std::vector<BYTE> data(bytes);
  for (std::size_t i = 0; i < bytes; ++i) data[i] = SpoolPattern(index, i);
  const std::size_t pieces[] = {1, 17, 4096, 65539};
  std::size_t pos = 0;
  for (std::size_t k = 0; pos < bytes; ++k) {
    if (mode == "die" && pos >= bytes / 2) _exit(3);
    const DWORD n = static_cast<DWORD>(std::min(pieces[k % 4], bytes - pos));
    if (k % 8 == 0 && !StartPagePrinter(h)) return 13;
    DWORD written = 0;
    if (!WritePrinter(h, data.data() + pos, n, &written) || written != n) return 14;
    if (k % 8 == 7 && !EndPagePrinter(h)) return 15;
    pos += n;
  }
  if (mode == "abort") {
    if (!AbortPrinter(h)) return 16;
  } else if (!EndDocPrinter(h)) {
    return 17;
  }
  ClosePrinter(h);
  return 0;
}
