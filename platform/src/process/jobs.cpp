// Job objects. A job is an id; the members are machine state, one file per member process under
// the state root (named by its id and start time, so a reused id is never taken for a member),
// and a process also carries its job in its environment from the start, which its own children
// inherit before any file could be read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>

#include <win/jobs.h>
#include <win/layer.h>
#include <win/windows.h>

#include "base/handles.h"
#include "kernel/objects.h"
#include "process/spawn.h"

namespace winlayer::process {
namespace {

const HANDLE kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));

class JobObject : public KernelObject {
 public:
  explicit JobObject(std::string id) : id_(std::move(id)) {}
  ObjectKind Kind() const override { return ObjectKind::Other; }
  const std::string& id() const { return id_; }

 private:
  std::string id_;
};

std::string MemberFile(std::int32_t pid, std::uint64_t start) {
  return StateRoot() + "/jobs/" + std::to_string(pid) + "-" + std::to_string(start);
}

// The process behind a handle: its id and start time, or false.
bool Identify(HANDLE process, std::int32_t& pid, std::uint64_t& start) {
  if (process == kCurrentProcess) {
    const auto self = kernel::Self();
    pid = self.pid;
    start = self.start;
    return true;
  }
  auto object = std::dynamic_pointer_cast<kernel::SlotObject>(LookupHandle(process));
  if (!object || object->Kind() != ObjectKind::Process) return false;
  kernel::TableLock lock(object->segment());
  pid = object->slot().pid;
  start = object->slot().pidStart;
  return true;
}

}  // namespace

std::string JobOfProcess(std::int32_t pid, std::uint64_t start) {
  std::ifstream in(MemberFile(pid, start));
  std::string job;
  if (in) std::getline(in, job);
  return job;
}

std::string CurrentJob() {
  if (const char* job = std::getenv(kJobVariable); job && *job) return job;
  const auto self = kernel::Self();
  return JobOfProcess(self.pid, self.start);
}

void RecordJobMember(std::int32_t pid, std::uint64_t start, const std::string& job) {
  mkdir((StateRoot() + "/jobs").c_str(), 0777);
  // Written whole under a temporary name, so that a reader never sees half an id.
  const std::string file = MemberFile(pid, start);
  const std::string temporary = file + ".tmp";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << job << '\n';
    if (!out) return;
  }
  std::rename(temporary.c_str(), file.c_str());
}

void LogStart(std::string_view kind, DWORD processId, std::u16string_view user, std::u16string_view commandLine) {
  mkdir((StateRoot() + "/log").c_str(), 0777);
  const int fd = open((StateRoot() + "/log/process-starts.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return;
  // One write per line, so lines of several processes never interleave. Line breaks inside the
  // command line would forge lines: they are shown as blanks.
  std::string line = std::to_string(std::time(nullptr)) + "\t" + std::string(kind) + "\t" +
                     std::to_string(processId) + "\t" + ToUtf8(user) + "\t" + ToUtf8(commandLine);
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  line += '\n';
  (void)!write(fd, line.data(), line.size());
  close(fd);
}

}  // namespace winlayer::process

using namespace winlayer::process;

extern "C" {

HANDLE WINAPI CreateJobObjectW(LPSECURITY_ATTRIBUTES lpJobAttributes, LPCWSTR lpName) {
  (void)lpJobAttributes;
  if (lpName) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  try {
    static std::atomic<unsigned> counter{0};
    const auto self = winlayer::kernel::Self();
    std::string id = std::to_string(self.pid) + "." + std::to_string(self.start) + "." + std::to_string(++counter);
    return winlayer::InsertHandle(std::make_shared<JobObject>(std::move(id)));
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

BOOL WINAPI AssignProcessToJobObject(HANDLE hJob, HANDLE hProcess) {
  auto job = std::dynamic_pointer_cast<JobObject>(winlayer::LookupHandle(hJob));
  std::int32_t pid = 0;
  std::uint64_t start = 0;
  if (!job || !Identify(hProcess, pid, start)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  try {
    const bool self = pid == winlayer::kernel::Self().pid;
    const std::string current = self ? CurrentJob() : JobOfProcess(pid, start);
    if (current == job->id()) return TRUE;
    if (!current.empty()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    RecordJobMember(pid, start, job->id());
    if (self) setenv(kJobVariable, job->id().c_str(), 1);
    return TRUE;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

BOOL WINAPI IsProcessInJob(HANDLE ProcessHandle, HANDLE JobHandle, PBOOL Result) {
  if (!Result) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::int32_t pid = 0;
  std::uint64_t start = 0;
  std::shared_ptr<JobObject> job;
  if (JobHandle) job = std::dynamic_pointer_cast<JobObject>(winlayer::LookupHandle(JobHandle));
  if (!Identify(ProcessHandle, pid, start) || (JobHandle && !job)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  try {
    const std::string current = pid == winlayer::kernel::Self().pid ? CurrentJob() : JobOfProcess(pid, start);
    *Result = job ? current == job->id() : !current.empty();
    return TRUE;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

}  // extern "C"
