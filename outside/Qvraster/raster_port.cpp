// QvRasterPort: the plain raster printer's port. The spooler starts it for each job as
// "<program>" "<port name>" <job id> "<printer name>"; it writes each page of the job as
// "<job>-<page>.png" into C:\QvRaster\<printer>\ and appends what it saw to "raster.log" there:
// the document, each settings record (the first one and each after a ResetDCW), each page and
// the end.
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <win/layer.h>
#include <win/windows.h>
#include <win/winspool.h>

#include "raster_reader.h"

namespace {

using namespace qvraster;

bool ParseJobId(std::u16string_view text, DWORD* id) {
  if (text.empty() || text.size() > 10) return false;
  unsigned long long value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return false;
    value = value * 10 + (c - u'0');
  }
  if (value == 0 || value > 0x7FFFFFFFull) return false;
  *id = static_cast<DWORD>(value);
  return true;
}

class Log {
 public:
  explicit Log(const std::string& path) : file_(std::fopen(path.c_str(), "ab")) {}
  ~Log() {
    if (file_) std::fclose(file_);
  }
  // One write per line: several ports of one printer append to the same log.
  void Line(const std::string& text) {
    if (!file_) return;
    const std::string line = text + "\n";
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fflush(file_);
  }

 private:
  std::FILE* file_;
};

bool SavePage(const BYTE* pixels, const std::u16string& path, const PageHeader& page) {
  const LONG stride = page.width * 3;
  HBITMAP bitmap = EngCreateBitmap({page.width, page.height}, stride, BMF_24BPP, BMF_TOPDOWN, const_cast<BYTE*>(pixels));
  if (!bitmap) return false;
  SURFOBJ* so = EngLockSurface(reinterpret_cast<HSURF>(bitmap));
  const bool saved = so && winlayer::SaveSurfaceAsPng(so, path);
  if (so) EngUnlockSurface(so);
  EngDeleteSurface(reinterpret_cast<HSURF>(bitmap));
  return saved;
}

// Pages become "<job>-<page>.png" in the printer's folder; every line goes to its log.
class PortSink : public JobSink {
 public:
  PortSink(Log& log, DWORD jobId, std::u16string folder) : log_(log), jobId_(jobId), folder_(std::move(folder)) {}
  void Line(const std::string& text) override { log_.Line(text); }
  std::string Page(DWORD number, const PageHeader& page, const BYTE* pixels) override {
    char name[64];
    std::snprintf(name, sizeof name, "%06u-%04u.png", static_cast<unsigned>(jobId_), static_cast<unsigned>(number));
    return SavePage(pixels, folder_ + winlayer::FromUtf8(name), page) ? name : "";
  }

 private:
  Log& log_;
  DWORD jobId_;
  std::u16string folder_;
};

}  // namespace

int main() {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  DWORD jobId = 0;
  if (!argv || argc != 4 || !ParseJobId(argv[2], &jobId)) {
    std::fprintf(stderr, "usage: QvRasterPort \"<port name>\" <job id> \"<printer name>\"\n");
    if (argv) LocalFree(argv);
    return 2;
  }
  const std::u16string printerName = argv[3];
  LocalFree(argv);
  const std::u16string folder = u"C:\\QvRaster\\" + printerName + u"\\";
  CreateDirectoryW(u"C:\\QvRaster", nullptr);
  CreateDirectoryW(folder.c_str(), nullptr);
  Log log(winlayer::HostPath(folder + u"raster.log"));

  const std::u16string jobName = printerName + u",Job " + winlayer::FromUtf8(std::to_string(jobId));
  HANDLE job = nullptr;
  if (!OpenPrinterW(const_cast<LPWSTR>(jobName.c_str()), &job, nullptr)) {
    log.Line("job " + std::to_string(jobId) + " cannot be opened");
    return 1;
  }
  std::string why;
  PortSink sink(log, jobId, folder);
  const bool ok = ReadJob([job](void* buffer, DWORD size, DWORD* got) { return ReadPrinter(job, buffer, size, got); },
                          jobId, sink, why);
  if (!ok) {
    log.Line("job " + std::to_string(jobId) + " damaged: " + why);
    // The rest of the job is taken off the port so that it leaves the queue.
    std::vector<BYTE> rest(64 * 1024);
    DWORD got = 0;
    while (ReadPrinter(job, rest.data(), static_cast<DWORD>(rest.size()), &got) && got != 0) {
    }
  }
  ClosePrinter(job);
  return ok ? 0 : 1;
}
