// Jobs: spooling a document, handing its bytes to the port while they are still written, and
// the job queue's records.
//
// A job is two files in the spool folder: "<id>.SPL", a 16-byte header and the job's bytes in
// the order written, and "<id>.SHD", the job record (state, names, pages, the writer process,
// the DEVMODE) with a checksum; both are read back as outside data and refused when damaged.
// Two marker files carry what the reader must see at once, without reading the record: a
// cancel marker "<id>.CXL" and a pause marker "<id>.PAU". "<id>.MON" names the port monitor
// that opened the job (its process id and start time), so that any waiter sees at once when it
// died holding the job. A named event per job wakes the
// reader when bytes arrive or the job changes. Record updates happen under the machine-wide
// spooler lock and replace the record file whole.
//
// The monitor gives back the disk blocks of what it has read (the file keeps its length and
// offsets; the read part becomes a hole), and the writer waits while what the job holds in the
// spool folder is at the backlog limit, so a long document needs that much spool space at most,
// not its size. The job's other files count too, with room kept for what they may take while the
// writer is not looking: the limit holds at every moment, not only at the writer's checks.

#include "spooler/spooler_internal.h"

#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <thread>

namespace winlayer::spooler {
namespace {

constexpr char kSpoolMagic[4] = {'Q', 'V', 'S', 'P'};
constexpr char kRecordMagic[4] = {'Q', 'V', 'S', 'J'};
constexpr DWORD kFormatVersion = 2;
constexpr std::size_t kSpoolHeaderBytes = 16;
// A record holds a few names and one DEVMODE; anything larger is damage.
constexpr std::size_t kMaxRecordBytes = 256 * 1024;
constexpr std::size_t kMaxRecordTextChars = 32767;
// How long a reader sleeps between looks when no byte has come: short enough that a dead
// writer or a cancel is seen promptly, long enough not to spin.
constexpr DWORD kReaderWaitMs = 100;
constexpr DWORD kMaxJobId = 0x7FFFFFFF;
// How many bytes of a job may wait on disk for its monitor; "SpoolBacklogLimit" (bytes) under the
// Print key changes it, and 0 there leaves the backlog unbounded. Large enough that a page of a
// 600 dpi colour document (about 100 MB) never waits for the page before it to be read whole.
constexpr DWORD kDefaultBacklogBytes = 256u << 20;
// The smallest limit taken: well above what a job holds beside the bytes waiting to be read (the
// two blocks of the spool file a reader can never give back, the header's and the one it is
// reading in; the record with the copy a rewrite makes; the small files of pages and monitor).
constexpr DWORD kMinBacklogBytes = 64u << 10;
// The unit in which disk space is given back.
constexpr off_t kBlockBytes = 4096;

enum class JobState : DWORD { Spooling = 1, Ended = 2, Aborted = 3, Cancelled = 4 };

#pragma pack(push, 1)
struct SpoolHeader {
  char magic[4];
  DWORD version;
  DWORD jobId;
  DWORD reserved;
};
static_assert(sizeof(SpoolHeader) == kSpoolHeaderBytes);

struct RecordHeader {
  char magic[4];
  DWORD version;
  DWORD totalBytes;
  DWORD jobId;
  DWORD state;
  DWORD pages;
  DWORD priority;
  DWORD readerAttached;
  ULONG64 finalBytes;
  DWORD writerPid;
  ULONG64 writerStart;
  SYSTEMTIME submitted;
  ULONG64 submittedTick;
};
static_assert(sizeof(RecordHeader) == 76);
#pragma pack(pop)

struct JobRecord {
  DWORD jobId = 0;
  JobState state = JobState::Spooling;
  DWORD pages = 0;
  DWORD priority = DEF_PRIORITY;
  bool readerAttached = false;
  ULONG64 finalBytes = 0;
  DWORD writerPid = 0;
  ULONG64 writerStart = 0;
  SYSTEMTIME submitted{};
  ULONG64 submittedTick = 0;
  std::u16string printer, document, user, machine, datatype, driver, port;
  std::vector<BYTE> devMode;
  // Held because the driver refused the job's settings, with the driver's text.
  bool blocked = false;
  std::u16string statusText;
};

std::string SpoolFolder() { return HostPath(kSpoolDirectory); }
std::string JobFile(DWORD id, const char* ext) { return SpoolFolder() + "/" + std::to_string(id) + ext; }

std::u16string EventName(DWORD id) { return u"Global\\WinlayerSpoolJob" + FromUtf8(std::to_string(id)); }
// Set by the reader when it gave space back, for a writer waiting on a full backlog.
std::u16string ReadEventName(DWORD id) { return u"Global\\WinlayerSpoolRead" + FromUtf8(std::to_string(id)); }

// Whether the spool file's system can give back the blocks of a read part: a hole punched far
// past the end changes nothing where it can, and fails where it cannot.
bool CanRelease(int fd) {
  return ::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, off_t{1} << 40, kBlockBytes) == 0;
}

ULONG64 WholeBlocks(ULONG64 bytes) { return (bytes + kBlockBytes - 1) / kBlockBytes * kBlockBytes; }

DWORD Fnv1a(const BYTE* data, std::size_t size) {
  DWORD h = 2166136261u;
  for (std::size_t i = 0; i < size; ++i) {
    h ^= data[i];
    h *= 16777619u;
  }
  return h;
}

void PutText(std::vector<BYTE>& out, const std::u16string& text) {
  const DWORD chars = static_cast<DWORD>(std::min(text.size(), kMaxRecordTextChars));
  const BYTE* p = reinterpret_cast<const BYTE*>(&chars);
  out.insert(out.end(), p, p + 4);
  const BYTE* t = reinterpret_cast<const BYTE*>(text.data());
  out.insert(out.end(), t, t + chars * 2);
}

std::vector<BYTE> Encode(const JobRecord& r) {
  RecordHeader h{};
  std::memcpy(h.magic, kRecordMagic, 4);
  h.version = kFormatVersion;
  h.jobId = r.jobId;
  h.state = static_cast<DWORD>(r.state);
  h.pages = r.pages;
  h.priority = r.priority;
  h.readerAttached = r.readerAttached ? 1 : 0;
  h.finalBytes = r.finalBytes;
  h.writerPid = r.writerPid;
  h.writerStart = r.writerStart;
  h.submitted = r.submitted;
  h.submittedTick = r.submittedTick;
  std::vector<BYTE> out(sizeof(h));
  for (const auto* t : {&r.printer, &r.document, &r.user, &r.machine, &r.datatype, &r.driver, &r.port})
    PutText(out, *t);
  const DWORD dm = static_cast<DWORD>(r.devMode.size());
  const BYTE* p = reinterpret_cast<const BYTE*>(&dm);
  out.insert(out.end(), p, p + 4);
  out.insert(out.end(), r.devMode.begin(), r.devMode.end());
  const DWORD blocked = r.blocked ? 1 : 0;
  p = reinterpret_cast<const BYTE*>(&blocked);
  out.insert(out.end(), p, p + 4);
  PutText(out, r.statusText);
  h.totalBytes = static_cast<DWORD>(out.size() + 4);
  std::memcpy(out.data(), &h, sizeof(h));
  const DWORD sum = Fnv1a(out.data(), out.size());
  p = reinterpret_cast<const BYTE*>(&sum);
  out.insert(out.end(), p, p + 4);
  return out;
}

// Reads a record through bounds-checked steps; nullopt for anything that does not hold.
class RecordReader {
 public:
  RecordReader(const std::vector<BYTE>& data, std::size_t pos) : data_(data), pos_(pos) {}
  bool Dword(DWORD& out) {
    if (data_.size() - pos_ < 4) return false;
    std::memcpy(&out, data_.data() + pos_, 4);
    pos_ += 4;
    return true;
  }
  bool Text(std::u16string& out) {
    DWORD chars = 0;
    if (!Dword(chars) || chars > kMaxRecordTextChars || (data_.size() - pos_) / 2 < chars) return false;
    out.assign(chars, u'\0');
    std::memcpy(out.data(), data_.data() + pos_, chars * 2);
    pos_ += chars * 2;
    return true;
  }
  bool Bytes(std::vector<BYTE>& out) {
    DWORD n = 0;
    if (!Dword(n) || n > data_.size() - pos_) return false;
    out.assign(data_.begin() + static_cast<std::ptrdiff_t>(pos_), data_.begin() + static_cast<std::ptrdiff_t>(pos_ + n));
    pos_ += n;
    return true;
  }
  std::size_t Pos() const { return pos_; }

 private:
  const std::vector<BYTE>& data_;
  std::size_t pos_;
};

std::optional<JobRecord> Decode(const std::vector<BYTE>& data, DWORD expectedId) {
  if (data.size() < sizeof(RecordHeader) + 4 || data.size() > kMaxRecordBytes) return std::nullopt;
  RecordHeader h;
  std::memcpy(&h, data.data(), sizeof(h));
  if (std::memcmp(h.magic, kRecordMagic, 4) != 0 || h.version != kFormatVersion || h.totalBytes != data.size() ||
      h.jobId != expectedId)
    return std::nullopt;
  DWORD sum = 0;
  std::memcpy(&sum, data.data() + data.size() - 4, 4);
  if (sum != Fnv1a(data.data(), data.size() - 4)) return std::nullopt;
  if (h.state < static_cast<DWORD>(JobState::Spooling) || h.state > static_cast<DWORD>(JobState::Cancelled))
    return std::nullopt;
  JobRecord r;
  r.jobId = h.jobId;
  r.state = static_cast<JobState>(h.state);
  r.pages = h.pages;
  r.priority = h.priority;
  r.readerAttached = h.readerAttached != 0;
  r.finalBytes = h.finalBytes;
  r.writerPid = h.writerPid;
  r.writerStart = h.writerStart;
  r.submitted = h.submitted;
  r.submittedTick = h.submittedTick;
  const std::vector<BYTE> body(data.begin(), data.end() - 4);
  RecordReader in(body, sizeof(h));
  for (auto* t : {&r.printer, &r.document, &r.user, &r.machine, &r.datatype, &r.driver, &r.port})
    if (!in.Text(*t)) return std::nullopt;
  DWORD blocked = 0;
  if (!in.Bytes(r.devMode) || !in.Dword(blocked) || blocked > 1 || !in.Text(r.statusText) || in.Pos() != body.size())
    return std::nullopt;
  r.blocked = blocked != 0;
  if (!r.devMode.empty() && !DevModeBytesValid(r.devMode.data(), r.devMode.size())) return std::nullopt;
  if (!ValidPrinterName(r.printer)) return std::nullopt;
  return r;
}

enum class ReadResult { Ok, Missing, Damaged };

ReadResult ReadRecord(DWORD id, JobRecord& out) {
  const std::string path = JobFile(id, ".SHD");
  std::ifstream in(path, std::ios::binary);
  if (!in) return ReadResult::Missing;
  std::vector<BYTE> data;
  BYTE chunk[4096];
  while (in) {
    in.read(reinterpret_cast<char*>(chunk), sizeof(chunk));
    data.insert(data.end(), chunk, chunk + in.gcount());
    if (data.size() > kMaxRecordBytes) return ReadResult::Damaged;
  }
  auto r = Decode(data, id);
  if (!r) return ReadResult::Damaged;
  out = std::move(*r);
  return ReadResult::Ok;
}

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// The record replaces the old one whole or not at all; a write cut short (a full disk) leaves
// no temporary file behind, and errno says why.
bool WriteRecord(const JobRecord& r) {
  const auto data = Encode(r);
  const std::string path = JobFile(r.jobId, ".SHD");
  const std::string temp = path + ".tmp" + std::to_string(getpid());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = true;
  for (std::size_t done = 0; ok && done < data.size();) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      ok = false;
    } else {
      done += static_cast<std::size_t>(n);
    }
  }
  if (::close(fd) != 0) ok = false;
  const bool existed = Exists(path);
  if (ok && std::rename(temp.c_str(), path.c_str()) == 0) {
    NotifyJobChange(existed ? PRINTER_CHANGE_SET_JOB : PRINTER_CHANGE_ADD_JOB);
    return true;
  }
  const int error = errno;
  ::unlink(temp.c_str());
  errno = error;
  return false;
}

// The last error of a failed spool write: a full disk (or a file-size limit) says so.
DWORD WriteError(DWORD otherwise) { return errno == ENOSPC || errno == EFBIG ? ERROR_DISK_FULL : otherwise; }

void Touch(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) ::close(fd);
}

// Marks a job still in the queue as cancelled or paused. A job that has left it gets no marker:
// one would outlive the job and stop a later job given the same id.
void MarkQueuedJob(DWORD id, const char* ext) {
  MachineLock lock;
  if (Exists(JobFile(id, ".SHD"))) Touch(JobFile(id, ext));
}

void RemoveJobFiles(DWORD id) {
  for (const char* ext : {".SPL", ".SHD", ".CXL", ".PAU", ".MON", ".PGS", ".PPR"}) ::unlink(JobFile(id, ext).c_str());
  NotifyJobChange(PRINTER_CHANGE_DELETE_JOB);
}

void Signal(DWORD id) {
  HANDLE e = CreateEventW(nullptr, FALSE, FALSE, EventName(id).c_str());
  if (e) {
    SetEvent(e);
    CloseHandle(e);
  }
}

// The start time of a process, from /proc: with the id it tells a process from a later one
// that reuses the id. Nothing for a process that is gone or a zombie.
std::optional<ULONG64> ProcessStart(DWORD pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  const auto close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return std::nullopt;
  const char state = line[close + 2];
  if (state == 'Z' || state == 'X') return std::nullopt;
  // Fields after the name: state is field 3, the start time field 22.
  std::size_t pos = close + 2;
  for (int field = 3; field < 22; ++field) {
    pos = line.find(' ', pos);
    if (pos == std::string::npos) return std::nullopt;
    ++pos;
  }
  ULONG64 value = 0;
  for (; pos < line.size() && line[pos] >= '0' && line[pos] <= '9'; ++pos) value = value * 10 + (line[pos] - '0');
  return value;
}

bool WriterAlive(const JobRecord& r) {
  auto start = ProcessStart(r.writerPid);
  return start && *start == r.writerStart;
}

// The port monitor reading a job, as it recorded itself when it opened the job.
struct MonitorProcess {
  DWORD pid = 0;
  ULONG64 start = 0;
};

void WriteMonitor(DWORD id, const MonitorProcess& m) {
  const std::string path = JobFile(id, ".MON");
  std::ofstream out(path, std::ios::trunc);
  out << m.pid << ' ' << m.start << '\n';
}

// Nothing when the file is missing or does not hold two numbers.
std::optional<MonitorProcess> ReadMonitor(DWORD id) {
  std::ifstream in(JobFile(id, ".MON"));
  std::string pid, start;
  if (!in || !(in >> pid >> start)) return std::nullopt;
  auto number = [](const std::string& text, ULONG64 limit, ULONG64* out) {
    if (text.empty() || text.size() > 20) return false;
    ULONG64 v = 0;
    for (char c : text) {
      if (c < '0' || c > '9' || v > (limit - (c - '0')) / 10) return false;
      v = v * 10 + static_cast<ULONG64>(c - '0');
    }
    *out = v;
    return true;
  };
  ULONG64 p = 0, t = 0;
  if (!number(pid, 0x7FFFFFFF, &p) || !number(start, ~ULONG64{0}, &t) || p == 0) return std::nullopt;
  return MonitorProcess{static_cast<DWORD>(p), t};
}

// The monitor takes its job off the port before it exits, in every outcome; a job still held by
// a monitor that is gone was dropped when it died, and nobody else will print it.
bool MonitorGone(DWORD id) {
  auto m = ReadMonitor(id);
  if (!m) return false;
  auto start = ProcessStart(m->pid);
  return !start || *start != m->start;
}

// A job still queued whose port reported an error: its text is the port's, not a driver's
// objection (which holds the job) and not the reason of a job that already ended in error.
bool PortError(const JobRecord& r) {
  return (r.state == JobState::Spooling || r.state == JobState::Ended) && !r.blocked && !r.statusText.empty();
}

// Wakes a writer that waits for the monitor to read (a full backlog).
void SignalRead(DWORD id) {
  HANDLE e = CreateEventW(nullptr, FALSE, FALSE, ReadEventName(id).c_str());
  if (e) {
    SetEvent(e);
    CloseHandle(e);
  }
}

// A job that nobody will print ends in error at once: its bytes go, the writer is told through
// the cancel marker, and the record stays, with the error, for waiters to read until someone
// deletes the job. Call under the machine lock.
void FailJob(DWORD id, JobRecord& r, std::u16string reason) {
  r.state = JobState::Aborted;
  r.readerAttached = false;
  r.blocked = false;
  r.statusText = std::move(reason);
  Touch(JobFile(id, ".CXL"));
  for (const char* ext : {".SPL", ".PAU", ".MON"}) ::unlink(JobFile(id, ext).c_str());
  WriteRecord(r);
  Signal(id);
  SignalRead(id);
}

constexpr const WCHAR* kMonitorStopped = u"The port monitor stopped before the job was printed";

// The job of a monitor that died ends in error at once. Call under the machine lock.
void FailJobOfDeadMonitor(DWORD id, JobRecord& r) {
  if (!MonitorGone(id)) return;
  FailJob(id, r, kMonitorStopped);
}

// Reads a job's record as every waiter sees it: a job whose monitor died is failed first.
ReadResult ReadCheckedRecord(DWORD id, JobRecord& out) {
  const ReadResult result = ReadRecord(id, out);
  if (result != ReadResult::Ok || !out.readerAttached || out.state == JobState::Aborted ||
      out.state == JobState::Cancelled || !MonitorGone(id))
    return result;
  MachineLock lock;
  const ReadResult again = ReadRecord(id, out);
  if (again == ReadResult::Ok && out.readerAttached && out.state != JobState::Aborted &&
      out.state != JobState::Cancelled)
    FailJobOfDeadMonitor(id, out);
  return again;
}

// What the monitor started for a job left behind when its process ended. A monitor takes its job
// off the port before it exits, so a job it still held, or one it failed to take (it ended in
// error), will never print: it ends in error now, and every waiter hears of it through the
// record's change. A monitor that ends well without taking its job leaves it to another reader.
void MonitorEnded(DWORD id, ULONG64 submittedTick, DWORD exitCode) {
  MachineLock lock;
  JobRecord r;
  if (ReadRecord(id, r) != ReadResult::Ok || r.submittedTick != submittedTick) return;
  if (r.state == JobState::Aborted || r.state == JobState::Cancelled) return;
  if (r.readerAttached) {
    // Whoever reads the job now may be another reader than the monitor that ended.
    if (MonitorGone(id)) FailJob(id, r, kMonitorStopped);
  } else if (exitCode != 0) {
    FailJob(id, r, u"The port monitor ended without printing the job (exit code " +
                       FromUtf8(std::to_string(exitCode)) + u")");
  }
}

// The spooler watches each monitor it starts, by waiting on its process; a monitor whose starter
// is gone is still found out by the next look at its job (ReadCheckedRecord). The job is the one
// of this spool folder with this submission time: the machine's state may have moved under a
// process meanwhile (tests give each case its own), and a job there with the same id is another.
void WatchMonitor(const JobRecord& job, HANDLE process) {
  std::thread([id = job.jobId, tick = job.submittedTick, folder = SpoolFolder(), process] {
    DWORD exitCode = 0;
    if (WaitForSingleObject(process, INFINITE) != WAIT_OBJECT_0 || !GetExitCodeProcess(process, &exitCode))
      exitCode = 0;
    CloseHandle(process);
    Guarded(0, [&] {
      if (SpoolFolder() == folder) MonitorEnded(id, tick, exitCode);
      return 0;
    });
  }).detach();
}

// Runs a change of a job's record under the machine lock; false when the record is missing
// or damaged (the last error says which).
template <class F>
bool UpdateRecord(DWORD id, F&& change) {
  MachineLock lock;
  JobRecord r;
  switch (ReadRecord(id, r)) {
    case ReadResult::Missing: SetLastError(ERROR_INVALID_PARAMETER); return false;
    case ReadResult::Damaged: SetLastError(ERROR_INVALID_DATA); return false;
    case ReadResult::Ok: break;
  }
  if (!change(r)) return true;
  if (!WriteRecord(r)) {
    SetLastError(WriteError(ERROR_WRITE_FAULT));
    return false;
  }
  return true;
}

std::vector<DWORD> JobIds() {
  std::vector<DWORD> ids;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(SpoolFolder(), ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() < 5 || name.size() > 14 || name.compare(name.size() - 4, 4, ".SHD") != 0) continue;
    DWORD64 id = 0;
    bool digits = true;
    for (std::size_t i = 0; i + 4 < name.size(); ++i) {
      if (name[i] < '0' || name[i] > '9') digits = false;
      else id = id * 10 + static_cast<DWORD>(name[i] - '0');
    }
    if (digits && id > 0 && id <= kMaxJobId) ids.push_back(static_cast<DWORD>(id));
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

// The jobs of a printer whose records hold; damaged ones are left out of every list.
std::vector<JobRecord> PrinterJobs(std::u16string_view printer) {
  std::vector<JobRecord> jobs;
  for (DWORD id : JobIds()) {
    JobRecord r;
    if (ReadCheckedRecord(id, r) == ReadResult::Ok && EqualNoCase(r.printer, printer)) jobs.push_back(std::move(r));
  }
  return jobs;
}

// Ids are unique on the machine while a job exists and count on from the last one given.
DWORD AllocateJobId() {
  LONG rc = ERROR_SUCCESS;
  Key key = Key::Create(HKEY_LOCAL_MACHINE, kPrintKey, &rc);
  if (!key) throw std::runtime_error("job id");
  DWORD next = key.Dword(u"NextJobId").value_or(1);
  for (DWORD tries = 0; tries < 100000; ++tries) {
    if (next == 0 || next > kMaxJobId) next = 1;
    const DWORD id = next++;
    if (!Exists(JobFile(id, ".SHD")) && !Exists(JobFile(id, ".SPL"))) {
      if (key.SetDword(u"NextJobId", next) != ERROR_SUCCESS) throw std::runtime_error("job id");
      return id;
    }
  }
  throw std::runtime_error("job id");
}

DWORD JobStatus(const JobRecord& r, DWORD id) {
  DWORD status = 0;
  switch (r.state) {
    case JobState::Spooling: status |= JOB_STATUS_SPOOLING; break;
    case JobState::Ended: break;
    case JobState::Aborted:
    case JobState::Cancelled: status |= JOB_STATUS_DELETING; break;
  }
  if (r.readerAttached && (r.state == JobState::Spooling || r.state == JobState::Ended)) status |= JOB_STATUS_PRINTING;
  if (Exists(JobFile(id, ".PAU"))) status |= JOB_STATUS_PAUSED;
  if (r.blocked) status |= JOB_STATUS_BLOCKED_DEVQ;
  // An aborted job with a text ended in error rather than by a cancel.
  if ((r.state == JobState::Aborted && !r.statusText.empty()) || PortError(r)) status |= JOB_STATUS_ERROR;
  return status;
}

}  // namespace

// The document being written on a printer handle.
struct JobWriter {
  DWORD jobId = 0;
  int fd = -1;
  HANDLE event = nullptr;
  PortRecord port;
  std::u16string outputFile;  // a file port's path, or the document's output file
  bool pageOpen = false;
  DWORD pages = 0;
  ULONG64 backlogLimit = 0;  // 0: unbounded
  HANDLE readEvent = nullptr;
  ~JobWriter() {
    if (fd >= 0) ::close(fd);
    if (event) CloseHandle(event);
    if (readEvent) CloseHandle(readEvent);
  }
};

// A job opened for reading by its port monitor.
struct JobReader {
  DWORD jobId = 0;
  int fd = -1;
  HANDLE event = nullptr;
  ULONG64 position = 0;
  off_t released = kBlockBytes;  // the file's blocks below this were given back (the header's never)
  bool finished = false;  // the end or the cancel was reported
  HANDLE readEvent = nullptr;
  int positionFd = -1;  // "<id>.PPR", where the reader's position is kept
  ~JobReader() {
    if (fd >= 0) ::close(fd);
    if (positionFd >= 0) ::close(positionFd);
    if (event) CloseHandle(event);
    if (readEvent) CloseHandle(readEvent);
  }
};

namespace {

// Pages printed, page by page as the port reads them: the writer appends where each page
// ends in the spool file to "<id>.PGS"; the reader keeps how far it has read in "<id>.PPR";
// whoever asks counts the ends at or before that point. A page whose bytes the reader took
// before the writer ended it counts once it is ended, with no read after it: a monitor that
// stops after a page (to write it, or for a test's word) is not behind by a page.
void RecordPageEnd(const JobWriter& w) {
  struct stat st{};
  if (::fstat(w.fd, &st) != 0 || st.st_size < static_cast<off_t>(kSpoolHeaderBytes)) return;
  const ULONG64 end = static_cast<ULONG64>(st.st_size) - kSpoolHeaderBytes;
  const int fd = ::open(JobFile(w.jobId, ".PGS").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  [[maybe_unused]] const ssize_t n = ::write(fd, &end, sizeof end);
  ::close(fd);
}

void RecordPosition(JobReader& rd) {
  if (rd.positionFd < 0)
    rd.positionFd = ::open(JobFile(rd.jobId, ".PPR").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (rd.positionFd < 0) return;
  [[maybe_unused]] const ssize_t n = ::pwrite(rd.positionFd, &rd.position, sizeof rd.position, 0);
}

DWORD PagesPrinted(const JobRecord& r) {
  if (r.state == JobState::Ended && r.readerAttached && !Exists(JobFile(r.jobId, ".PGS"))) return r.pages;
  ULONG64 position = 0;
  const int fd = ::open(JobFile(r.jobId, ".PPR").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  const bool read = ::pread(fd, &position, sizeof position, 0) == static_cast<ssize_t>(sizeof position);
  ::close(fd);
  if (!read) return 0;
  DWORD printed = 0;
  const int ends = ::open(JobFile(r.jobId, ".PGS").c_str(), O_RDONLY | O_CLOEXEC);
  if (ends < 0) return 0;
  // The ends come in page order: the count stops at the first one past the reader.
  ULONG64 batch[512];
  for (off_t at = 0; printed < r.pages;) {
    const ssize_t got = ::pread(ends, batch, sizeof batch, at);
    if (got < static_cast<ssize_t>(sizeof batch[0])) break;
    const auto count = static_cast<std::size_t>(got) / sizeof batch[0];
    std::size_t i = 0;
    while (i < count && batch[i] <= position) ++i;
    printed += static_cast<DWORD>(i);
    if (i < count) break;
    at += static_cast<off_t>(count * sizeof batch[0]);
  }
  ::close(ends);
  return std::min(printed, r.pages);
}

}  // namespace

namespace {

// A job is cancelled when marked so, or when its record left the queue under the writer.
bool Cancelled(DWORD id) { return Exists(JobFile(id, ".CXL")) || !Exists(JobFile(id, ".SHD")); }

// A paused job, or any job of a paused printer, stays in the queue: its port gets none of it.
bool Held(DWORD id, std::u16string_view printer) {
  return Exists(JobFile(id, ".PAU")) ||
         (Key::Open(HKEY_LOCAL_MACHINE, PrinterKeyPath(printer)).Dword(u"Status").value_or(0) & PRINTER_STATUS_PAUSED);
}

// The disk space a file holds (0 when it is missing), and its length.
ULONG64 FileOnDisk(const std::string& path, ULONG64* length = nullptr) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return 0;
  if (length) *length = static_cast<ULONG64>(st.st_size);
  return static_cast<ULONG64>(st.st_blocks) * 512;
}

// What a job holds in the spool folder beside its spool data, with room for what its files may
// take while the writer is not looking: a record rewrite writes the new record whole beside the
// old one before it replaces it (a block longer, for a text set meanwhile: a port's error, a new
// document name); the monitor names itself and keeps its count of pages read in a block each;
// the page ends grow into their next block. The cancel and pause markers are empty.
ULONG64 HeldBesideData(DWORD id) {
  ULONG64 recordBytes = 0;
  ULONG64 total = FileOnDisk(JobFile(id, ".SHD"), &recordBytes);
  total += WholeBlocks(recordBytes) + kBlockBytes;
  for (const char* ext : {".MON", ".PPR"}) total += std::max<ULONG64>(FileOnDisk(JobFile(id, ext)), kBlockBytes);
  total += FileOnDisk(JobFile(id, ".PGS")) + kBlockBytes;
  for (const char* ext : {".CXL", ".PAU"}) total += FileOnDisk(JobFile(id, ext));
  return total;
}

// Whether the reader has given back every block it ever can: none holds data between the
// header's block and the last one, which is written into.
bool NothingLeftToGiveBack(int fd, ULONG64 fileBytes) {
  const off_t data = ::lseek(fd, kBlockBytes, SEEK_DATA);
  if (data < 0) return errno == ENXIO;
  return static_cast<ULONG64>(data) >= fileBytes / kBlockBytes * kBlockBytes;
}

constexpr ULONG64 kNoBound = ~ULONG64{0};

// How many bytes the writer may add to a bounded job's spool file now, so that the job's files
// never hold more than the limit; waits while there is no room. A held job is not read, so its
// bytes are taken whole. When the monitor has given back all it can and the job's own files
// still leave no room (a limit too small for its record), a block at a time goes on, each once
// the block before has been read. Nothing when the job is cancelled meanwhile.
std::optional<ULONG64> SpoolRoom(const PrinterHandle& h, const JobWriter& w) {
  for (;;) {
    struct stat st{};
    if (::fstat(w.fd, &st) != 0) return kNoBound;  // the write itself reports the fault
    const auto fileBytes = static_cast<ULONG64>(st.st_size);
    const ULONG64 held = static_cast<ULONG64>(st.st_blocks) * 512 + HeldBesideData(w.jobId);
    // The free part of the last block is held already and costs nothing; beyond it, whole blocks.
    ULONG64 room = WholeBlocks(fileBytes) - fileBytes;
    if (held < w.backlogLimit) room += (w.backlogLimit - held) / kBlockBytes * kBlockBytes;
    if (room > 0) return room;
    if (Held(w.jobId, h.printerName)) return kNoBound;
    if (NothingLeftToGiveBack(w.fd, fileBytes)) return static_cast<ULONG64>(kBlockBytes);
    JobRecord r;
    ReadCheckedRecord(w.jobId, r);  // a monitor that died will never read
    if (Cancelled(w.jobId)) return std::nullopt;
    SetEvent(w.event);
    WaitForSingleObject(w.readEvent, kReaderWaitMs);
  }
}

// Ends the document on a handle: ended (its bytes go to the port) or aborted (nothing does).
bool FinishDocument(PrinterHandle& h, bool ended) {
  std::unique_ptr<JobWriter> w = std::move(h.writer);
  if (!w) return false;
  const DWORD id = w->jobId;
  struct stat st{};
  ULONG64 bytes = (::fstat(w->fd, &st) == 0 && st.st_size >= static_cast<off_t>(kSpoolHeaderBytes))
                            ? static_cast<ULONG64>(st.st_size) - kSpoolHeaderBytes
                            : 0;
  bool cancelled = Exists(JobFile(id, ".CXL"));
  if (!w->outputFile.empty()) {
    // A file port gets the whole job or nothing, never a partial file.
    if (ended && !cancelled) {
      const std::string target = HostPath(w->outputFile);
      const std::string temp = target + ".spool" + std::to_string(getpid());
      std::error_code ec;
      const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      bool ok = out >= 0;
      std::vector<char> buffer(1 << 20);
      for (ULONG64 pos = 0; ok && pos < bytes;) {
        const ssize_t n = ::pread(w->fd, buffer.data(), static_cast<size_t>(std::min<ULONG64>(buffer.size(), bytes - pos)),
                                  static_cast<off_t>(kSpoolHeaderBytes + pos));
        if (n <= 0) {
          ok = false;
          break;
        }
        for (ssize_t done = 0; done < n;) {
          const ssize_t m = ::write(out, buffer.data() + done, static_cast<size_t>(n - done));
          if (m <= 0) {
            ok = false;
            break;
          }
          done += m;
        }
        pos += static_cast<ULONG64>(n);
      }
      if (out >= 0) ::close(out);
      if (ok) ok = std::rename(temp.c_str(), target.c_str()) == 0;
      if (!ok) ::unlink(temp.c_str());
      MachineLock lock;
      RemoveJobFiles(id);
      if (!ok) SetLastError(ERROR_WRITE_FAULT);
      return ok;
    }
    MachineLock lock;
    RemoveJobFiles(id);
    return true;
  }
  // An aborted job's bytes are of no use to anyone: they go first, so that the record can still
  // be rewritten when they filled the disk.
  if (!ended && ::ftruncate(w->fd, static_cast<off_t>(kSpoolHeaderBytes)) == 0) bytes = 0;
  UpdateRecord(id, [&](JobRecord& r) {
    if (r.state != JobState::Spooling) return false;
    r.state = ended ? JobState::Ended : JobState::Aborted;
    r.finalBytes = bytes;
    r.pages = w->pages;
    return true;
  });
  Signal(id);
  return true;
}

}  // namespace

PrinterHandle::PrinterHandle() = default;
PrinterHandle::~PrinterHandle() {
  // A handle closes whatever happens: a job the lock could not be had for is left as it stands,
  // and the check for a monitor that is gone ends it in error.
  try {
    CloseJobs(*this);
  } catch (...) {
  }
}

bool OpenJobHandle(PrinterHandle& handle, DWORD jobId) {
  auto reader = std::make_unique<JobReader>();
  reader->jobId = jobId;
  {
    MachineLock lock;
    JobRecord r;
    switch (ReadRecord(jobId, r)) {
      case ReadResult::Missing: SetLastError(ERROR_INVALID_PRINTER_NAME); return false;
      case ReadResult::Damaged: SetLastError(ERROR_INVALID_DATA); return false;
      case ReadResult::Ok: break;
    }
    if (!EqualNoCase(r.printer, handle.printerName)) return SetLastError(ERROR_INVALID_PRINTER_NAME), false;
    if (r.readerAttached) return SetLastError(ERROR_SHARING_VIOLATION), false;
    // Open for writing too: the reader gives back the blocks it has read.
    reader->fd = ::open(JobFile(jobId, ".SPL").c_str(), O_RDWR | O_CLOEXEC);
    if (reader->fd < 0) return SetLastError(ERROR_INVALID_DATA), false;
    SpoolHeader header{};
    if (::pread(reader->fd, &header, sizeof(header), 0) != static_cast<ssize_t>(sizeof(header)) ||
        std::memcmp(header.magic, kSpoolMagic, 4) != 0 || header.version != kFormatVersion || header.jobId != jobId)
      return SetLastError(ERROR_INVALID_DATA), false;
    r.readerAttached = true;
    if (!WriteRecord(r)) return SetLastError(WriteError(ERROR_WRITE_FAULT)), false;
    const DWORD self = static_cast<DWORD>(getpid());
    WriteMonitor(jobId, {self, ProcessStart(self).value_or(0)});
  }
  reader->event = CreateEventW(nullptr, FALSE, FALSE, EventName(jobId).c_str());
  reader->readEvent = CreateEventW(nullptr, FALSE, FALSE, ReadEventName(jobId).c_str());
  handle.reader = std::move(reader);
  return true;
}

void CloseJobs(PrinterHandle& handle) {
  if (handle.writer) FinishDocument(handle, false);
  if (handle.reader) {
    const DWORD id = handle.reader->jobId;
    const bool finished = handle.reader->finished;
    const bool released = handle.reader->released > kBlockBytes;
    handle.reader.reset();
    MachineLock lock;
    JobRecord r;
    if (finished) {
      // Printed or cancelled, the job leaves the queue; one its port reported in error stays, with
      // the port's reason, for waiters to read until someone deletes it.
      if (ReadRecord(id, r) == ReadResult::Ok && PortError(r)) {
        FailJob(id, r, r.statusText);
      } else {
        RemoveJobFiles(id);
      }
    } else if (ReadRecord(id, r) == ReadResult::Ok) {
      // The monitor gave up early; another may read the job again, unless the part already read
      // was given back: then nobody can, and the job ends in error.
      r.readerAttached = false;
      ::unlink(JobFile(id, ".MON").c_str());
      if (released && r.state != JobState::Aborted && r.state != JobState::Cancelled) {
        r.state = JobState::Aborted;
        r.statusText = u"The port monitor closed the job before reading it whole";
        Touch(JobFile(id, ".CXL"));
        ::unlink(JobFile(id, ".SPL").c_str());
      }
      WriteRecord(r);
      Signal(id);
    }
  }
}

DWORD CountJobs(std::u16string_view printerName) { return static_cast<DWORD>(PrinterJobs(printerName).size()); }

void DeleteJobsOfPrinter(std::u16string_view printerName) {
  for (DWORD id : JobIds()) {
    JobRecord r;
    if (ReadRecord(id, r) != ReadResult::Ok || !EqualNoCase(r.printer, printerName)) continue;
    Touch(JobFile(id, ".CXL"));
    if (!r.readerAttached && r.state != JobState::Spooling) {
      RemoveJobFiles(id);
    } else {
      r.state = JobState::Cancelled;
      WriteRecord(r);
    }
    Signal(id);
  }
}

}  // namespace winlayer::spooler

using namespace winlayer;
using namespace winlayer::spooler;

namespace {

PrinterHandle* WriterHandle(HANDLE hPrinter) {
  PrinterHandle* h = LookupPrinterHandle(hPrinter);
  if (!h) return nullptr;
  if (!h->writer) {
    SetLastError(ERROR_SPL_NO_STARTDOC);
    return nullptr;
  }
  return h;
}

std::u16string CurrentUser() { return CurrentUserName(); }

// One argument in double quotes by the Windows command-line rules, so that a quote or
// backslashes in a name reach the monitor as they are and never split the line.
std::u16string Quote(std::u16string_view text) {
  std::u16string out = u"\"";
  std::size_t backslashes = 0;
  for (char16_t c : text) {
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == u'"' ? backslashes * 2 + 1 : backslashes, u'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, u'\\');
  out += u'"';
  return out;
}

}  // namespace

namespace {

// Whether the printer's UI module refuses a job's settings: its text when it does (possibly
// empty), nothing when the job may print or the module does not ask.
std::optional<std::u16string> AskDevQuery(HANDLE hPrinter, const std::u16string& printerName,
                                          const std::vector<BYTE>& devMode) {
  UiModule ui(printerName);
  auto query = ui.ExportAs<PFN_DevQueryPrintEx>("DevQueryPrintEx");
  if (!query) return std::nullopt;
  constexpr DWORD kErrorChars = 256;
  std::vector<WCHAR> text(kErrorChars + 1, u'\0');
  std::vector<BYTE> copy = devMode;  // the driver gets its own copy to look at
  DEVQUERYPRINT_INFO info{};
  info.cbSize = sizeof info;
  info.Level = 1;
  info.hPrinter = hPrinter;
  info.pDevMode = copy.empty() ? nullptr : reinterpret_cast<DEVMODEW*>(copy.data());
  info.pszErrorStr = text.data();
  info.cchErrorStr = kErrorChars;
  const DWORD saved = GetLastError();
  const BOOL printable = query(&info);
  SetLastError(saved);
  if (printable) return std::nullopt;
  text[kErrorChars] = u'\0';
  return std::u16string(text.data());
}

}  // namespace

extern "C" DWORD WINAPI StartDocPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pDocInfo) {
  return Guarded<DWORD>(0, [&]() -> DWORD {
    PrinterHandle* h = LookupPrinterHandle(hPrinter);
    if (!h) return 0;
    if (h->reader) return SetLastError(ERROR_ACCESS_DENIED), 0;
    if (Level != 1) return SetLastError(ERROR_INVALID_LEVEL), 0;
    auto* info = reinterpret_cast<DOC_INFO_1W*>(pDocInfo);
    if (!info) return SetLastError(ERROR_INVALID_PARAMETER), 0;
    if (h->writer) return SetLastError(ERROR_INVALID_PRINTER_STATE), 0;
    Key printer = Key::Open(HKEY_LOCAL_MACHINE, PrinterKeyPath(h->printerName));
    if (!printer) return SetLastError(ERROR_INVALID_PRINTER_NAME), 0;
    // Bytes go to the port as they are: only raw data is taken.
    const std::u16string datatype = info->pDatatype ? std::u16string(View(info->pDatatype))
                                    : !h->datatype.empty() ? h->datatype
                                                           : u"RAW";
    if (!EqualNoCase(datatype, u"RAW")) return SetLastError(ERROR_INVALID_DATATYPE), 0;
    const std::u16string portName = printer.String(u"Port").value_or(u"");
    auto port = FindPort(portName);
    auto writer = std::make_unique<JobWriter>();
    if (info->pOutputFile && *info->pOutputFile) {
      writer->outputFile = View(info->pOutputFile);
    } else if (!port) {
      return SetLastError(ERROR_UNKNOWN_PORT), 0;
    } else if (port->filePort) {
      writer->outputFile = port->name;
    } else if (port->monitorProgram.empty()) {
      return SetLastError(ERROR_UNKNOWN_PRINT_MONITOR), 0;
    }
    if (port) writer->port = *port;

    JobRecord r;
    r.printer = h->printerName;
    r.document = info->pDocName ? std::u16string(View(info->pDocName)).substr(0, kMaxRecordTextChars) : u"";
    r.user = CurrentUser();
    r.machine = u"\\\\" + ComputerName();
    r.datatype = datatype;
    r.driver = printer.String(u"Printer Driver").value_or(u"");
    r.port = portName;
    r.devMode = h->devMode;
    if (r.devMode.empty()) {
      Key user = Key::Open(HKEY_CURRENT_USER, kDevModePerUserKey);
      auto dm = user.Binary(h->printerName.c_str());
      if (!dm || !DevModeBytesValid(dm->data(), dm->size())) dm = printer.Binary(u"Default DevMode");
      if (dm && DevModeBytesValid(dm->data(), dm->size())) r.devMode = *dm;
    }
    r.priority = printer.Dword(u"Priority").value_or(DEF_PRIORITY);
    // "Hold mismatched documents": the driver says whether the job's settings can print; a job
    // it refuses is held with its text until someone resumes it.
    if (printer.Dword(u"Attributes").value_or(0) & PRINTER_ATTRIBUTE_ENABLE_DEVQ) {
      if (auto refusal = AskDevQuery(hPrinter, h->printerName, r.devMode)) {
        r.blocked = true;
        r.statusText = std::move(*refusal);
      }
    }
    r.writerPid = static_cast<DWORD>(getpid());
    r.writerStart = ProcessStart(r.writerPid).value_or(0);
    GetSystemTime(&r.submitted);
    r.submittedTick = GetTickCount64();

    std::error_code ec;
    std::filesystem::create_directories(SpoolFolder(), ec);
    {
      MachineLock lock;
      r.jobId = AllocateJobId();
      writer->jobId = r.jobId;
      writer->fd = ::open(JobFile(r.jobId, ".SPL").c_str(), O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0644);
      if (writer->fd < 0) return SetLastError(WriteError(ERROR_CANTWRITE)), 0;
      SpoolHeader header{};
      std::memcpy(header.magic, kSpoolMagic, 4);
      header.version = kFormatVersion;
      header.jobId = r.jobId;
      if (::write(writer->fd, &header, sizeof(header)) != static_cast<ssize_t>(sizeof(header)) || !WriteRecord(r)) {
        const DWORD error = WriteError(ERROR_CANTWRITE);
        RemoveJobFiles(r.jobId);
        return SetLastError(error), 0;
      }
      if (r.blocked) Touch(JobFile(r.jobId, ".PAU"));
    }
    writer->event = CreateEventW(nullptr, FALSE, FALSE, EventName(r.jobId).c_str());
    if (writer->outputFile.empty()) {
      const DWORD limit = Key::Open(HKEY_LOCAL_MACHINE, kPrintKey).Dword(u"SpoolBacklogLimit").value_or(kDefaultBacklogBytes);
      if (limit != 0 && CanRelease(writer->fd)) {
        writer->backlogLimit = std::max(limit, kMinBacklogBytes);
        writer->readEvent = CreateEventW(nullptr, FALSE, FALSE, ReadEventName(r.jobId).c_str());
      }
    }
    if (writer->outputFile.empty()) {
      // The monitor runs as its own process and reads while this one still writes.
      std::u16string commandLine = Quote(port->monitorProgram) + u" " + Quote(port->name) + u" " +
                                   FromUtf8(std::to_string(r.jobId)) + u" " + Quote(h->printerName);
      STARTUPINFOW si{};
      si.cb = sizeof(si);
      PROCESS_INFORMATION pi{};
      if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        const DWORD error = GetLastError();
        MachineLock lock;
        RemoveJobFiles(r.jobId);
        return SetLastError(error ? error : ERROR_FILE_NOT_FOUND), 0;
      }
      CloseHandle(pi.hThread);
      WatchMonitor(r, pi.hProcess);
    }
    h->writer = std::move(writer);
    return r.jobId;
  });
}

extern "C" BOOL WINAPI StartPagePrinter(HANDLE hPrinter) {
  return Guarded(FALSE, [&]() -> BOOL {
    PrinterHandle* h = WriterHandle(hPrinter);
    if (!h) return FALSE;
    if (Cancelled(h->writer->jobId)) return SetLastError(ERROR_PRINT_CANCELLED), FALSE;
    h->writer->pageOpen = true;
    ++h->writer->pages;
    return TRUE;
  });
}

extern "C" BOOL WINAPI EndPagePrinter(HANDLE hPrinter) {
  return Guarded(FALSE, [&]() -> BOOL {
    PrinterHandle* h = WriterHandle(hPrinter);
    if (!h) return FALSE;
    if (h->writer->outputFile.empty()) {
      JobRecord r;
      ReadCheckedRecord(h->writer->jobId, r);  // a page's end is where a dead monitor shows
    }
    if (Cancelled(h->writer->jobId)) return SetLastError(ERROR_PRINT_CANCELLED), FALSE;
    h->writer->pageOpen = false;
    if (h->writer->outputFile.empty()) {
      RecordPageEnd(*h->writer);
      const DWORD pages = h->writer->pages;
      UpdateRecord(h->writer->jobId, [&](JobRecord& r) {
        r.pages = pages;
        return true;
      });
    }
    return TRUE;
  });
}

extern "C" BOOL WINAPI WritePrinter(HANDLE hPrinter, LPVOID pBuf, DWORD cbBuf, LPDWORD pcWritten) {
  return Guarded(FALSE, [&]() -> BOOL {
    PrinterHandle* h = WriterHandle(hPrinter);
    if (!h) return FALSE;
    if (!pcWritten || (!pBuf && cbBuf)) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    *pcWritten = 0;
    JobWriter& w = *h->writer;
    if (Cancelled(w.jobId)) return SetLastError(ERROR_PRINT_CANCELLED), FALSE;
    const BYTE* data = static_cast<const BYTE*>(pBuf);
    DWORD done = 0;
    while (done < cbBuf) {
      DWORD slice = cbBuf - done;
      if (w.backlogLimit && w.readEvent) {
        // A write larger than the room goes in parts, each as the monitor makes room.
        const auto room = SpoolRoom(*h, w);
        if (!room) {
          *pcWritten = done;
          return SetLastError(ERROR_PRINT_CANCELLED), FALSE;
        }
        slice = static_cast<DWORD>(std::min<ULONG64>(slice, *room));
      }
      const ssize_t n = ::write(w.fd, data + done, slice);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        *pcWritten = done;
        if (done) Signal(w.jobId);
        return SetLastError(n == 0 ? ERROR_DISK_FULL : WriteError(ERROR_WRITE_FAULT)), FALSE;
      }
      done += static_cast<DWORD>(n);
      if (w.backlogLimit && done < cbBuf) SetEvent(w.event);
    }
    *pcWritten = done;
    if (w.event && done) SetEvent(w.event);
    return TRUE;
  });
}

extern "C" BOOL WINAPI EndDocPrinter(HANDLE hPrinter) {
  return Guarded(FALSE, [&]() -> BOOL {
    PrinterHandle* h = WriterHandle(hPrinter);
    if (!h) return FALSE;
    return FinishDocument(*h, true) ? TRUE : FALSE;
  });
}

extern "C" BOOL WINAPI AbortPrinter(HANDLE hPrinter) {
  return Guarded(FALSE, [&]() -> BOOL {
    PrinterHandle* h = WriterHandle(hPrinter);
    if (!h) return FALSE;
    MarkQueuedJob(h->writer->jobId, ".CXL");
    FinishDocument(*h, false);
    return TRUE;
  });
}

extern "C" BOOL WINAPI ReadPrinter(HANDLE hPrinter, LPVOID pBuf, DWORD cbBuf, LPDWORD pNoBytesRead) {
  return Guarded(FALSE, [&]() -> BOOL {
    PrinterHandle* h = LookupPrinterHandle(hPrinter);
    if (!h) return FALSE;
    if (!h->reader) return SetLastError(ERROR_INVALID_HANDLE), FALSE;
    // A read of nothing would look like the end of the job.
    if (!pNoBytesRead || !pBuf || cbBuf == 0) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    *pNoBytesRead = 0;
    JobReader& rd = *h->reader;
    const DWORD id = rd.jobId;
    std::optional<ULONG64> finalBytes;
    for (;;) {
      if (Exists(JobFile(id, ".CXL"))) {
        rd.finished = true;
        return SetLastError(ERROR_PRINT_CANCELLED), FALSE;
      }
      const bool paused = Held(id, h->printerName);
      struct stat st{};
      if (::fstat(rd.fd, &st) != 0 || st.st_size < static_cast<off_t>(kSpoolHeaderBytes))
        return SetLastError(ERROR_INVALID_DATA), FALSE;
      ULONG64 available = static_cast<ULONG64>(st.st_size) - kSpoolHeaderBytes;
      if (finalBytes && available != *finalBytes) return SetLastError(ERROR_INVALID_DATA), FALSE;
      if (!paused && available > rd.position) {
        const auto want = static_cast<size_t>(std::min<ULONG64>(cbBuf, available - rd.position));
        const ssize_t n = ::pread(rd.fd, pBuf, want, static_cast<off_t>(kSpoolHeaderBytes + rd.position));
        if (n <= 0) return SetLastError(ERROR_READ_FAULT), FALSE;
        rd.position += static_cast<ULONG64>(n);
        // What was read is given back to the disk, whole blocks behind the reading point.
        const off_t upTo = static_cast<off_t>((kSpoolHeaderBytes + rd.position) / kBlockBytes * kBlockBytes);
        if (upTo > rd.released &&
            ::fallocate(rd.fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, rd.released, upTo - rd.released) == 0) {
          rd.released = upTo;
          if (rd.readEvent) SetEvent(rd.readEvent);
        }
        *pNoBytesRead = static_cast<DWORD>(n);
        RecordPosition(rd);
        return TRUE;
      }
      if (!paused) {
        JobRecord r;
        switch (ReadRecord(id, r)) {
          case ReadResult::Missing:
            rd.finished = true;
            return SetLastError(ERROR_PRINT_CANCELLED), FALSE;
          case ReadResult::Damaged: return SetLastError(ERROR_INVALID_DATA), FALSE;
          case ReadResult::Ok: break;
        }
        if (r.state == JobState::Aborted || r.state == JobState::Cancelled) {
          rd.finished = true;
          return SetLastError(ERROR_PRINT_CANCELLED), FALSE;
        }
        if (r.state == JobState::Ended) {
          // The record's length and the spool file must agree; a file that lost or gained
          // bytes is damaged and its job is not printed.
          if (available != r.finalBytes || rd.position > r.finalBytes) return SetLastError(ERROR_INVALID_DATA), FALSE;
          if (rd.position == r.finalBytes) {
            rd.finished = true;
            return TRUE;
          }
          finalBytes = r.finalBytes;
          continue;
        }
        if (!WriterAlive(r)) {
          // The writer died without ending its document: the job is aborted, not printed.
          // Tried again after a wait when the record cannot be rewritten (a full disk).
          if (UpdateRecord(id, [&](JobRecord& rec) {
                if (rec.state != JobState::Spooling) return false;
                rec.state = JobState::Aborted;
                return true;
              }))
            continue;
        }
      }
      WaitForSingleObject(rd.event, kReaderWaitMs);
    }
  });
}

namespace {

bool FindJob(PrinterHandle& h, DWORD jobId, JobRecord& r) {
  switch (ReadCheckedRecord(jobId, r)) {
    case ReadResult::Missing: return SetLastError(ERROR_INVALID_PARAMETER), false;
    case ReadResult::Damaged: return SetLastError(ERROR_INVALID_DATA), false;
    case ReadResult::Ok: break;
  }
  if (!EqualNoCase(r.printer, h.printerName)) return SetLastError(ERROR_INVALID_PARAMETER), false;
  return true;
}

void FillJob(Packer& packer, BYTE* fixed, DWORD level, const JobRecord& r, DWORD position, DWORD status,
             ULONG64 size) {
  if (level == 1) {
    JOB_INFO_1W info{};
    info.JobId = r.jobId;
    info.pPrinterName = packer.String(r.printer);
    info.pMachineName = packer.String(r.machine);
    info.pUserName = packer.String(r.user);
    info.pDocument = packer.String(r.document);
    info.pDatatype = packer.String(r.datatype);
    info.pStatus = r.statusText.empty() ? packer.NoString() : packer.String(r.statusText);
    info.Status = status;
    info.Priority = r.priority;
    info.Position = position;
    info.TotalPages = r.pages;
    info.PagesPrinted = PagesPrinted(r);
    info.Submitted = r.submitted;
    if (fixed) std::memcpy(fixed, &info, sizeof(info));
    return;
  }
  JOB_INFO_2W info{};
  info.JobId = r.jobId;
  info.pPrinterName = packer.String(r.printer);
  info.pMachineName = packer.String(r.machine);
  info.pUserName = packer.String(r.user);
  info.pDocument = packer.String(r.document);
  info.pNotifyName = packer.String(r.user);
  info.pDatatype = packer.String(r.datatype);
  info.pPrintProcessor = packer.String(u"winprint");
  info.pParameters = packer.String(u"");
  info.pDriverName = packer.String(r.driver);
  info.pDevMode = packer.DevMode(r.devMode);
  info.pStatus = r.statusText.empty() ? packer.NoString() : packer.String(r.statusText);
  info.Status = status;
  info.Priority = r.priority;
  info.Position = position;
  info.TotalPages = r.pages;
  info.Size = static_cast<DWORD>(std::min<ULONG64>(size, 0xFFFFFFFFu));
  info.Submitted = r.submitted;
  const ULONG64 elapsed = GetTickCount64() - r.submittedTick;
  info.Time = static_cast<DWORD>(std::min<ULONG64>(elapsed, 0xFFFFFFFFu));
  info.PagesPrinted = PagesPrinted(r);
  if (fixed) std::memcpy(fixed, &info, sizeof(info));
}

ULONG64 SpoolBytes(DWORD id) {
  struct stat st{};
  if (::stat(JobFile(id, ".SPL").c_str(), &st) != 0 || st.st_size < static_cast<off_t>(kSpoolHeaderBytes)) return 0;
  return static_cast<ULONG64>(st.st_size) - kSpoolHeaderBytes;
}

}  // namespace

extern "C" BOOL WINAPI GetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD cbBuf,
                               LPDWORD pcbNeeded) {
  return Guarded(FALSE, [&]() -> BOOL {
    PrinterHandle* h = LookupPrinterHandle(hPrinter);
    if (!h) return FALSE;
    if (!pcbNeeded) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    if (Level != 1 && Level != 2) return SetLastError(ERROR_INVALID_LEVEL), FALSE;
    JobRecord r;
    if (!FindJob(*h, JobId, r)) return FALSE;
    DWORD position = 1;
    for (const auto& other : PrinterJobs(h->printerName))
      if (other.jobId < JobId) ++position;
    const DWORD status = JobStatus(r, JobId);
    const ULONG64 size = SpoolBytes(JobId);
    const std::size_t fixed = Level == 1 ? sizeof(JOB_INFO_1W) : sizeof(JOB_INFO_2W);
    return PackAnswer(pJob, cbBuf, pcbNeeded, [&](BYTE* buffer) {
      Packer packer(buffer, fixed);
      FillJob(packer, buffer, Level, r, position, status, size);
      return packer.Size();
    });
  });
}

extern "C" BOOL WINAPI EnumJobsW(HANDLE hPrinter, DWORD FirstJob, DWORD NoJobs, DWORD Level, LPBYTE pJob, DWORD cbBuf,
                                 LPDWORD pcbNeeded, LPDWORD pcReturned) {
  return Guarded(FALSE, [&]() -> BOOL {
    PrinterHandle* h = LookupPrinterHandle(hPrinter);
    if (!h) return FALSE;
    if (!pcbNeeded || !pcReturned) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    if (Level != 1 && Level != 2) return SetLastError(ERROR_INVALID_LEVEL), FALSE;
    *pcReturned = 0;
    auto jobs = PrinterJobs(h->printerName);
    std::vector<JobRecord> chosen;
    for (std::size_t i = FirstJob; i < jobs.size() && chosen.size() < NoJobs; ++i) chosen.push_back(jobs[i]);
    std::vector<DWORD> status;
    std::vector<ULONG64> sizes;
    for (const auto& r : chosen) {
      status.push_back(JobStatus(r, r.jobId));
      sizes.push_back(SpoolBytes(r.jobId));
    }
    const std::size_t fixed = Level == 1 ? sizeof(JOB_INFO_1W) : sizeof(JOB_INFO_2W);
    const BOOL ok = PackAnswer(pJob, cbBuf, pcbNeeded, [&](BYTE* buffer) {
      if (chosen.empty()) return std::size_t{0};
      Packer packer(buffer, fixed * chosen.size());
      for (std::size_t i = 0; i < chosen.size(); ++i)
        FillJob(packer, buffer ? buffer + i * fixed : nullptr, Level, chosen[i],
                static_cast<DWORD>(FirstJob + i + 1), status[i], sizes[i]);
      return packer.Size();
    });
    if (ok) *pcReturned = static_cast<DWORD>(chosen.size());
    return ok;
  });
}

extern "C" BOOL WINAPI SetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD Command) {
  return Guarded(FALSE, [&]() -> BOOL {
    PrinterHandle* h = LookupPrinterHandle(hPrinter);
    if (!h) return FALSE;
    if (Level != 0 && Level != 1 && Level != 2) return SetLastError(ERROR_INVALID_LEVEL), FALSE;
    if (Level != 0 && !pJob) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    if (Command > JOB_CONTROL_LAST_PAGE_EJECTED || Command == JOB_CONTROL_RESTART)
      return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    JobRecord current;
    if (!FindJob(*h, JobId, current)) return FALSE;
    if (Level != 0) {
      // Only what a user may change of a queued job: its document name and priority; and the
      // error a port reports for a job it cannot print, with its text (JOB_STATUS_ERROR and
      // pStatus), which every waiter then sees.
      LPWSTR document = Level == 1 ? reinterpret_cast<JOB_INFO_1W*>(pJob)->pDocument
                                   : reinterpret_cast<JOB_INFO_2W*>(pJob)->pDocument;
      const DWORD priority = Level == 1 ? reinterpret_cast<JOB_INFO_1W*>(pJob)->Priority
                                        : reinterpret_cast<JOB_INFO_2W*>(pJob)->Priority;
      const LPWSTR statusText = Level == 1 ? reinterpret_cast<JOB_INFO_1W*>(pJob)->pStatus
                                           : reinterpret_cast<JOB_INFO_2W*>(pJob)->pStatus;
      const DWORD status = Level == 1 ? reinterpret_cast<JOB_INFO_1W*>(pJob)->Status
                                      : reinterpret_cast<JOB_INFO_2W*>(pJob)->Status;
      const bool portError = (status & JOB_STATUS_ERROR) && statusText && *statusText;
      if (priority != 0 && (priority < MIN_PRIORITY || priority > MAX_PRIORITY))
        return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
      if (!UpdateRecord(JobId, [&](JobRecord& r) {
            if (document) r.document = std::u16string(View(document)).substr(0, kMaxRecordTextChars);
            if (priority) r.priority = priority;
            if (portError && r.state != JobState::Aborted && r.state != JobState::Cancelled) {
              r.blocked = false;
              r.statusText = std::u16string(View(statusText)).substr(0, kMaxRecordTextChars);
            }
            return true;
          }))
        return FALSE;
    }
    switch (Command) {
      case 0:
      case JOB_CONTROL_SENT_TO_PRINTER:
      case JOB_CONTROL_LAST_PAGE_EJECTED: break;
      case JOB_CONTROL_PAUSE: MarkQueuedJob(JobId, ".PAU"); break;
      case JOB_CONTROL_RESUME:
        // A held job is let go as it is: the user takes the driver's objection upon himself.
        UpdateRecord(JobId, [](JobRecord& r) {
          if (!r.blocked) return false;
          r.blocked = false;
          r.statusText.clear();
          return true;
        });
        ::unlink(JobFile(JobId, ".PAU").c_str());
        Signal(JobId);
        break;
      case JOB_CONTROL_CANCEL:
      case JOB_CONTROL_DELETE: {
        MachineLock lock;
        if (!Exists(JobFile(JobId, ".SHD"))) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
        Touch(JobFile(JobId, ".CXL"));
        JobRecord r;
        if (ReadRecord(JobId, r) == ReadResult::Ok) {
          if (!r.readerAttached && r.state != JobState::Spooling) {
            RemoveJobFiles(JobId);  // nobody holds it: it leaves the queue now
          } else {
            r.state = JobState::Cancelled;
            WriteRecord(r);
          }
        }
        Signal(JobId);
        break;
      }
    }
    return TRUE;
  });
}
