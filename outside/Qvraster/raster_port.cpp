// QvRasterPort: the plain raster printer's port. The spooler starts it for each job as
// "<program>" "<port name>" <job id> "<printer name>"; it writes each page of the job as
// "<job>-<page>.png" into C:\QvRaster\<printer>\ and appends what it saw to "raster.log" there:
// the document, each settings record (the first one and each after a ResetDCW), each page and
// the end.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <win/layer.h>
#include <win/windows.h>
#include <win/winspool.h>

#include "raster_stream.h"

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

bool ReadExactly(HANDLE job, void* buffer, DWORD size) {
  auto* p = static_cast<BYTE*>(buffer);
  while (size > 0) {
    DWORD got = 0;
    if (!ReadPrinter(job, p, size, &got) || got == 0) return false;
    p += got;
    size -= got;
  }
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

std::string SettingsText(const Settings& s) {
  char text[200];
  std::snprintf(text, sizeof text, "paper=%ld %ldx%ld orientation=%ld dpi=%ldx%ld", static_cast<long>(s.paperSize),
                static_cast<long>(s.paperWidth), static_cast<long>(s.paperLength), static_cast<long>(s.orientation),
                static_cast<long>(s.dpiX), static_cast<long>(s.dpiY));
  return text;
}

bool SavePage(const std::vector<BYTE>& payload, const std::u16string& path, const PageHeader& page) {
  const LONG stride = page.width * 3;
  HBITMAP bitmap = EngCreateBitmap({page.width, page.height}, stride, BMF_24BPP, BMF_TOPDOWN,
                                   const_cast<BYTE*>(payload.data() + sizeof(PageHeader)));
  if (!bitmap) return false;
  SURFOBJ* so = EngLockSurface(reinterpret_cast<HSURF>(bitmap));
  const bool saved = so && winlayer::SaveSurfaceAsPng(so, path);
  if (so) EngUnlockSurface(so);
  EngDeleteSurface(reinterpret_cast<HSURF>(bitmap));
  return saved;
}

// Reads the job's records to the end; false at the first damaged one.
bool ReadJob(HANDLE job, DWORD jobId, const std::u16string& folder, Log& log, std::string& why) {
  const std::string prefix = "job " + std::to_string(jobId) + " ";
  DWORD pages = 0;
  for (;;) {
    RecordHeader header{};
    DWORD got = 0;
    if (!ReadPrinter(job, &header, sizeof header, &got) || got == 0) {
      log.Line(prefix + "stream ended without its end record");
      return true;
    }
    if (got < sizeof header && !ReadExactly(job, reinterpret_cast<BYTE*>(&header) + got, sizeof header - got))
      return why = "a record header is cut short", false;
    const std::uint64_t maxPage =
        sizeof(PageHeader) + 3ull * static_cast<std::uint64_t>(kMaxPageSide) * static_cast<std::uint64_t>(kMaxPageSide);
    if (header.length > maxPage) return why = "a record longer than any page", false;
    std::vector<BYTE> payload(header.length);
    if (header.length && !ReadExactly(job, payload.data(), header.length))
      return why = "a record is cut short", false;
    switch (header.tag) {
      case kTagDocument: {
        if (payload.size() < sizeof(DWORD) || (payload.size() - sizeof(DWORD)) % 2 != 0 ||
            (payload.size() - sizeof(DWORD)) / 2 > kMaxNameChars)
          return why = "a damaged document record", false;
        std::u16string name((payload.size() - sizeof(DWORD)) / 2, u'\0');
        if (!name.empty()) std::memcpy(name.data(), payload.data() + sizeof(DWORD), name.size() * 2);
        log.Line(prefix + "document \"" + winlayer::ToUtf8(name) + "\"");
        break;
      }
      case kTagSettings: {
        if (payload.size() != sizeof(Settings)) return why = "a damaged settings record", false;
        Settings s;
        std::memcpy(&s, payload.data(), sizeof s);
        log.Line(prefix + (s.reset ? "reset " : "settings ") + SettingsText(s));
        break;
      }
      case kTagPage: {
        PageHeader page{};
        if (payload.size() < sizeof page) return why = "a damaged page record", false;
        std::memcpy(&page, payload.data(), sizeof page);
        if (page.width <= 0 || page.height <= 0 || page.width > kMaxPageSide || page.height > kMaxPageSide ||
            payload.size() != sizeof page + 3ull * page.width * page.height)
          return why = "a page record whose size does not match its pixels", false;
        ++pages;
        char name[64];
        std::snprintf(name, sizeof name, "%06u-%04u.png", static_cast<unsigned>(jobId), static_cast<unsigned>(pages));
        const std::u16string path = folder + winlayer::FromUtf8(name);
        const bool saved = SavePage(payload, path, page);
        log.Line(prefix + "page " + std::to_string(pages) + " " + std::to_string(page.width) + "x" +
                 std::to_string(page.height) + " " + (saved ? name : "not saved"));
        break;
      }
      case kTagEnd: {
        log.Line(prefix + "end " + std::to_string(pages) + " pages");
        // The spooler counts the job printed once its port has read to the end of the data, which
        // only a read that finds nothing more shows.
        BYTE extra = 0;
        DWORD more = 0;
        if (!ReadPrinter(job, &extra, 1, &more)) return why = "the end of the job cannot be read", false;
        if (more != 0) return why = "data after the end record", false;
        return true;
      }
      default:
        return why = "a record of an unknown kind", false;
    }
  }
}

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
  const bool ok = ReadJob(job, jobId, folder, log, why);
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
