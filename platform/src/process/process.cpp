// Starting and watching processes. A child starts through posix_spawn, never through a shell;
// a thread of the parent reaps it and records how it ended in the machine-wide object table,
// where every process that holds a handle to it can wait for it.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <win/layer.h>
#include <win/process.h>

#include "kernel/objects.h"
#include "process/cmdline.h"
#include "process/spawn.h"

extern char** environ;

using winlayer::ObjectKind;
using winlayer::kernel::Segment;
using winlayer::kernel::Slot;
using winlayer::kernel::SlotKind;
using winlayer::kernel::SlotObject;
using winlayer::kernel::TableLock;

namespace {

const HANDLE kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));

// Exit codes of a child that a signal ended, as a Windows parent would see a crash. The host
// keeps 8 bits of a normal exit; the whole code is the one ExitProcess reported, when its low
// byte is what the host saw.
DWORD ExitCodeFromStatus(int status, const Slot& slot) {
  if (WIFEXITED(status)) {
    const auto low = static_cast<DWORD>(WEXITSTATUS(status));
    if (slot.exitReported && (slot.reportedExitCode & 0xFFu) == low) return slot.reportedExitCode;
    return low;
  }
  if (slot.terminateRequested) return slot.terminateCode;
  if (WIFSIGNALED(status)) {
    switch (WTERMSIG(status)) {
      case SIGABRT:
        return 3;  // what abort() leaves on Windows
      case SIGSEGV:
      case SIGBUS:
        return 0xC0000005;  // access violation
      case SIGILL:
        return 0xC000001D;  // illegal instruction
      case SIGFPE:
        return 0xC0000094;  // integer division by zero
      default:
        return 0xC000013A;  // ended from outside
    }
  }
  return 1;
}

bool IsRegularFile(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool EndsWithExe(std::u16string_view name) {
  if (name.size() < 4) return false;
  auto tail = name.substr(name.size() - 4);
  return tail[0] == u'.' && (tail[1] | 0x20) == u'e' && (tail[2] | 0x20) == u'x' && (tail[3] | 0x20) == u'e';
}

bool HasExtension(std::u16string_view name) {
  std::size_t slash = name.find_last_of(u"\\/");
  std::size_t dot = name.rfind(u'.');
  return dot != std::u16string_view::npos && (slash == std::u16string_view::npos || dot > slash);
}

// The host file for a Windows program name in one folder (or as given when it has a path):
// the name itself, or without ".exe" since programs of this machine carry no extension.
std::optional<std::string> FindIn(const std::string& folder, std::u16string_view name) {
  std::string base = winlayer::HostPath(name);
  if (!folder.empty() && !base.empty() && base[0] != '/') base = folder + "/" + base;
  if (IsRegularFile(base)) return base;
  if (EndsWithExe(name)) {
    std::string bare = base.substr(0, base.size() - 4);
    if (IsRegularFile(bare)) return bare;
  }
  return std::nullopt;
}

std::optional<std::string> ResolveProgram(std::u16string_view name, bool search, bool callerFolders = true) {
  if (name.empty()) return std::nullopt;
  std::u16string withExtension(name);
  if (search && !HasExtension(name)) withExtension += u".exe";
  const bool hasPath = name.find_first_of(u"\\/:") != std::u16string_view::npos;
  if (!search || hasPath) return FindIn("", withExtension);

  // The folder of the running program, the current folder, then PATH; a service that starts
  // programs for others looks in its system folder and PATH only.
  std::vector<std::string> folders;
  std::error_code ec;
  if (callerFolders) {
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) folders.push_back(exe.parent_path().string());
    folders.push_back(std::filesystem::current_path(ec).string());
  } else {
    folders.push_back(winlayer::HostPath(winlayer::UserFolder(winlayer::UserFolderId::System)));
  }
  if (const char* path = std::getenv("PATH")) {
    std::string_view rest(path);
    while (!rest.empty()) {
      std::size_t colon = rest.find(':');
      std::string_view entry = rest.substr(0, colon);
      if (!entry.empty()) folders.emplace_back(entry);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  for (const auto& folder : folders)
    if (auto found = FindIn(folder, withExtension)) return found;
  return std::nullopt;
}

DWORD ErrorFromSpawn(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
      return ERROR_ACCESS_DENIED;
    case ENOEXEC:
      return ERROR_BAD_EXE_FORMAT;
    case E2BIG:
      return ERROR_BAD_ENVIRONMENT;
    case ENOMEM:
    case EAGAIN:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return ERROR_GEN_FAILURE;
  }
}

constexpr const char* kShowWindowVariable = "WINLAYER_SHOW_WINDOW";
constexpr const char* kDesktopVariable = "WINLAYER_DESKTOP";
constexpr const char* kSessionVariable = "WINLAYER_SESSION_ID";
// "index:serial" of the table slot that stands for the child, where its ExitProcess records
// the whole exit code.
constexpr const char* kProcessSlotVariable = "WINLAYER_PROCESS_SLOT";

// "NAME=value" entries of the child's environment.
std::vector<std::string> ChildEnvironment(const winlayer::process::SpawnRequest& request, const std::u16string& commandLine,
                                          const std::string& job, const std::string& processSlot) {
  const void* block = request.environment;
  const bool unicode = (request.flags & CREATE_UNICODE_ENVIRONMENT) != 0;
  const int showWindow = request.showWindow;
  std::vector<std::string> entries;
  auto add = [&](std::string entry) {
    // Entries that start with '=' are the per-drive folders of a Windows environment.
    if (entry.empty() || entry[0] == '=' || entry.find('=') == std::string::npos) return;
    entries.push_back(std::move(entry));
  };
  if (!block) {
    for (char** e = environ; *e; ++e) add(*e);
  } else if (unicode) {
    const auto* p = static_cast<const WCHAR*>(block);
    while (*p) {
      std::size_t n = winlayer::Length(p);
      add(winlayer::ToUtf8({p, n}));
      p += n + 1;
    }
  } else {
    const auto* p = static_cast<const char*>(block);
    while (*p) {
      std::size_t n = std::strlen(p);
      add(std::string(p, n));
      p += n + 1;
    }
  }
  auto named = [](const std::string& entry, std::string_view name) {
    return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=';
  };
  std::erase_if(entries, [&](const std::string& e) { return named(e, winlayer::process::kCommandLineVariable); });
  entries.push_back(std::string(winlayer::process::kCommandLineVariable) + "=" + winlayer::ToUtf8(commandLine));
  // The window mode the parent asked for, for the child's GetStartupInfoW.
  std::erase_if(entries, [&](const std::string& e) { return named(e, kShowWindowVariable); });
  if (showWindow >= 0) entries.push_back(std::string(kShowWindowVariable) + "=" + std::to_string(showWindow));
  // The user, session, desktop and job are the layer's record of who runs the child and where,
  // never the caller's to set through the environment block.
  for (const char* own :
       {"WINLAYER_USER", kSessionVariable, kDesktopVariable, winlayer::process::kJobVariable, kProcessSlotVariable})
    std::erase_if(entries, [&](const std::string& e) { return named(e, own); });
  entries.push_back(std::string(kProcessSlotVariable) + "=" + processSlot);
  if (request.user) {
    entries.push_back("WINLAYER_USER=" + winlayer::ToUtf8(*request.user));
  } else if (const char* user = std::getenv("WINLAYER_USER")) {
    entries.push_back(std::string("WINLAYER_USER=") + user);
  }
  if (request.session) {
    entries.push_back(std::string(kSessionVariable) + "=" + std::to_string(*request.session));
  } else if (const char* session = std::getenv(kSessionVariable)) {
    entries.push_back(std::string(kSessionVariable) + "=" + session);
  }
  // Without a desktop named, the child opens its parent's.
  if (request.desktop) {
    entries.push_back(std::string(kDesktopVariable) + "=" + winlayer::ToUtf8(*request.desktop));
  } else if (const char* desktop = std::getenv(kDesktopVariable)) {
    entries.push_back(std::string(kDesktopVariable) + "=" + desktop);
  }
  if (!job.empty()) entries.push_back(std::string(winlayer::process::kJobVariable) + "=" + job);
  // Named objects, the registry and the spooler are the machine's: a child keeps them even
  // when its environment block does not name them.
  auto keep = [&](const char* variable, const std::string& value) {
    for (const auto& e : entries)
      if (named(e, variable)) return;
    entries.push_back(std::string(variable) + "=" + value);
  };
  keep(winlayer::kStateRootVariable, winlayer::StateRoot());
  if (const char* scale = std::getenv(winlayer::kTimeScaleVariable)) keep(winlayer::kTimeScaleVariable, scale);
  // A test's fixed clock, zone and DPI hold for the whole tree of processes it starts.
  for (const char* fixed : {winlayer::kClockVariable, winlayer::kTimeZoneVariable, winlayer::kDpiVariable})
    if (const char* value = std::getenv(fixed)) keep(fixed, value);
  if (const char* version = std::getenv("WINLAYER_WINDOWS_VERSION")) keep("WINLAYER_WINDOWS_VERSION", version);
  return entries;
}

// Runs the program from a short-lived intermediate process, so that it is nobody's child here
// (the host's init adopts it). Everything is prepared before the fork: the intermediate only
// spawns and reports the id.
int SpawnDetached(pid_t* pid, const char* program, const posix_spawn_file_actions_t* actions,
                  const posix_spawnattr_t* attr, char* const* argv, char* const* envp) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return errno;
  const pid_t middle = fork();
  if (middle < 0) {
    const int error = errno;
    close(report[0]);
    close(report[1]);
    return error;
  }
  if (middle == 0) {
    setsid();
    pid_t child = 0;
    int result[2] = {posix_spawn(&child, program, actions, attr, argv, envp), 0};
    result[1] = static_cast<int>(child);
    (void)!write(report[1], result, sizeof result);
    _exit(0);
  }
  close(report[1]);
  int result[2] = {ECHILD, 0};
  ssize_t got;
  while ((got = read(report[0], result, sizeof result)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  while (waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
  }
  if (got != static_cast<ssize_t>(sizeof result)) return ECHILD;
  if (result[0] == 0) *pid = static_cast<pid_t>(result[1]);
  return result[0];
}

std::shared_ptr<SlotObject> LookupProcess(HANDLE handle) {
  auto object = std::dynamic_pointer_cast<SlotObject>(winlayer::LookupHandle(handle));
  if (!object || object->Kind() != ObjectKind::Process) return nullptr;
  return object;
}

// Creates the table slot of a process; the lock is held. Returns -1 when the table is full.
int NewProcessSlot(Segment& segment, pid_t pid, std::uint64_t start, bool reapedHere) {
  int index = segment.Allocate(SlotKind::Process, {});
  if (index < 0) return -1;
  Slot& s = segment.table().slots[index];
  s.pid = pid;
  s.tid = pid;  // the main thread's id is the process id
  s.pidStart = start;
  if (reapedHere) {
    const auto self = winlayer::kernel::Self();
    s.reaperPid = self.pid;
    s.reaperStart = self.start;
  }
  return index;
}

}  // namespace

namespace winlayer::process {

BOOL Spawn(const SpawnRequest& request, LPPROCESS_INFORMATION pi) {
  const WCHAR* lpApplicationName = request.applicationName;
  const WCHAR* lpCommandLine = request.commandLine;
  const WCHAR* lpCurrentDirectory = request.currentDirectory;
  const bool callerFolders = request.searchCallerFolder;
  const std::u16string commandLine = lpCommandLine ? std::u16string(lpCommandLine, winlayer::Length(lpCommandLine))
                                                   : std::u16string(lpApplicationName, winlayer::Length(lpApplicationName));
  // The program.
  std::optional<std::string> program;
  if (lpApplicationName) {
    program = ResolveProgram({lpApplicationName, winlayer::Length(lpApplicationName)}, false, callerFolders);
  } else {
    std::u16string_view token = winlayer::process::ProgramToken(commandLine);
    program = ResolveProgram(token, true, callerFolders);
    // An unquoted name with blanks: Windows tries each longer prefix that ends at a blank.
    std::size_t lead = commandLine.find_first_not_of(u" \t");
    if (!program && lead != std::u16string::npos && commandLine[lead] != u'"') {
      for (std::size_t blank = commandLine.find(u' ', lead + token.size()); blank != std::u16string::npos && !program;
           blank = commandLine.find(u' ', blank + 1))
        program = ResolveProgram(std::u16string_view(commandLine).substr(lead, blank - lead), true, callerFolders);
      if (!program) program = ResolveProgram(std::u16string_view(commandLine).substr(lead), true, callerFolders);
    }
  }
  if (!program) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }

  // The folder.
  std::string folder;
  if (lpCurrentDirectory && *lpCurrentDirectory) {
    folder = winlayer::HostPath({lpCurrentDirectory, winlayer::Length(lpCurrentDirectory)});
    struct stat st{};
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      SetLastError(ERROR_DIRECTORY);
      return FALSE;
    }
  }

  // Arguments and environment.
  std::vector<std::string> args;
  for (const auto& a : winlayer::process::SplitCommandLine(commandLine)) args.push_back(winlayer::ToUtf8(a));
  if (args.empty()) args.push_back(*program);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // A child joins its parent's job unless it breaks away, which a job here never allows.
  const std::string job = request.outsideJob ? std::string() : CurrentJob();
  if (!job.empty() && (request.flags & CREATE_BREAKAWAY_FROM_JOB)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // The child's slot exists before the child does, so that an ExitProcess however early finds it.
  auto segment = Segment::Current();
  TableLock slotLock(*segment);
  const int index = NewProcessSlot(*segment, 0, 0, !request.detached);
  const std::uint64_t serial = index >= 0 ? segment->table().slots[index].serial : 0;
  slotLock.Unlock();
  if (index < 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  auto env = ChildEnvironment(request, commandLine, job, std::to_string(index) + ":" + std::to_string(serial));
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGUSR1, SIGUSR2}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  int rc = request.detached ? SpawnDetached(&pid, program->c_str(), &actions, &attr, argv.data(), envp.data())
                            : posix_spawn(&pid, program->c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    TableLock lock(*segment);
    Slot& s = segment->table().slots[index];
    s.exited = 1;  // a slot of nobody: nothing may wait on it
    segment->Release(static_cast<std::uint32_t>(index));
    SetLastError(ErrorFromSpawn(rc));
    return FALSE;
  }
  const std::uint64_t start = winlayer::kernel::ProcessStartTime(pid);
  if (!job.empty()) RecordJobMember(pid, start, job);
  TableLock lock(*segment);
  {
    Slot& s = segment->table().slots[index];
    s.pid = pid;
    s.tid = pid;  // the main thread's id is the process id
    s.pidStart = start;
  }
  segment->AddRef(static_cast<std::uint32_t>(index));  // the thread handle
  if (!request.detached) segment->AddRef(static_cast<std::uint32_t>(index));  // the reaper
  lock.Unlock();

  const auto slot = static_cast<std::uint32_t>(index);
  auto process = std::make_shared<SlotObject>(ObjectKind::Process, segment, slot);
  auto thread = std::make_shared<SlotObject>(ObjectKind::Thread, segment, slot);
  pi->hProcess = winlayer::InsertHandle(std::move(process));
  pi->hThread = winlayer::InsertHandle(std::move(thread));
  pi->dwProcessId = static_cast<DWORD>(pid);
  pi->dwThreadId = static_cast<DWORD>(pid);
  if (request.detached) return TRUE;
  auto reaperReference = std::make_shared<SlotObject>(ObjectKind::Process, segment, slot);
  std::thread([pid, reference = std::move(reaperReference)] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    TableLock lock(reference->segment());
    Slot& s = reference->slot();
    s.exitCode = ExitCodeFromStatus(status, s);
    s.exited = 1;
    reference->segment().Wake();
  }).detach();
  return TRUE;
}

}  // namespace winlayer::process

extern "C" {

void WINAPI GetStartupInfoW(LPSTARTUPINFOW lpStartupInfo) {
  if (!lpStartupInfo) return;
  *lpStartupInfo = STARTUPINFOW{};
  lpStartupInfo->cb = sizeof(STARTUPINFOW);
  // The desktop the parent named, in a buffer that lives as long as the process, as Windows
  // points into the process parameters.
  static const std::u16string desktop = [] {
    const char* text = std::getenv(kDesktopVariable);
    return text ? winlayer::FromUtf8(text) : std::u16string(u"WinSta0\\Default");
  }();
  lpStartupInfo->lpDesktop = const_cast<LPWSTR>(desktop.c_str());
  if (const char* text = std::getenv(kShowWindowVariable)) {
    char* end = nullptr;
    const unsigned long mode = std::strtoul(text, &end, 10);
    if (end != text && *end == '\0' && mode <= 0xFFFF) {
      lpStartupInfo->dwFlags = STARTF_USESHOWWINDOW;
      lpStartupInfo->wShowWindow = static_cast<WORD>(mode);
    }
  }
}

BOOL WINAPI CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine, LPSECURITY_ATTRIBUTES,
                           LPSECURITY_ATTRIBUTES, BOOL, DWORD dwCreationFlags, LPVOID lpEnvironment,
                           LPCWSTR lpCurrentDirectory, LPSTARTUPINFOW lpStartupInfo,
                           LPPROCESS_INFORMATION lpProcessInformation) {
  // Only the window mode of STARTUPINFOW reaches a headless child (its GetStartupInfoW).
  const int showWindow = lpStartupInfo && (lpStartupInfo->dwFlags & STARTF_USESHOWWINDOW) ? lpStartupInfo->wShowWindow : -1;
  if (!lpProcessInformation || (!lpApplicationName && !lpCommandLine) ||
      (lpApplicationName && !*lpApplicationName && !lpCommandLine)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (dwCreationFlags & (CREATE_SUSPENDED | DEBUG_PROCESS | DEBUG_ONLY_THIS_PROCESS)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  try {
    winlayer::process::SpawnRequest request;
    request.applicationName = lpApplicationName && *lpApplicationName ? lpApplicationName : nullptr;
    request.commandLine = lpCommandLine;
    request.flags = dwCreationFlags;
    request.environment = lpEnvironment;
    request.currentDirectory = lpCurrentDirectory;
    request.showWindow = showWindow;
    if (lpStartupInfo && lpStartupInfo->lpDesktop && *lpStartupInfo->lpDesktop)
      request.desktop = std::u16string(lpStartupInfo->lpDesktop, winlayer::Length(lpStartupInfo->lpDesktop));
    return winlayer::process::Spawn(request, lpProcessInformation);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

BOOL WINAPI GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode) {
  if (!lpExitCode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (hProcess == kCurrentProcess) {
    *lpExitCode = STILL_ACTIVE;
    return TRUE;
  }
  auto object = LookupProcess(hProcess);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  TableLock lock(object->segment());
  Slot& s = object->slot();
  *lpExitCode = winlayer::kernel::RefreshEnded(s, nullptr) ? s.exitCode : STILL_ACTIVE;
  return TRUE;
}

HANDLE WINAPI OpenProcess(DWORD, BOOL, DWORD dwProcessId) {
  const auto pid = static_cast<std::int32_t>(dwProcessId);
  const std::uint64_t start = winlayer::kernel::ProcessStartTime(pid);
  if (pid <= 0 || start == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  try {
    auto segment = Segment::Current();
    TableLock lock(*segment);
    // Share the slot of a parent that reaps the process, so that its exit code is known.
    int index = -1;
    auto& table = segment->table();
    for (std::uint32_t i = 0; i < table.slotHigh && index < 0; ++i) {
      const Slot& s = table.slots[i];
      if (s.kind == SlotKind::Process && s.pid == pid && !s.exited && (s.pidStart == start || s.pidStart == 0))
        index = static_cast<int>(i);
    }
    if (index >= 0) {
      segment->AddRef(static_cast<std::uint32_t>(index));
    } else {
      index = NewProcessSlot(*segment, pid, start, pid == winlayer::kernel::Self().pid);
      if (index < 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
      }
    }
    lock.Unlock();
    return winlayer::InsertHandle(
        std::make_shared<SlotObject>(ObjectKind::Process, segment, static_cast<std::uint32_t>(index)));
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

BOOL WINAPI TerminateProcess(HANDLE hProcess, UINT uExitCode) {
  if (hProcess == kCurrentProcess) _exit(static_cast<int>(uExitCode));
  auto object = LookupProcess(hProcess);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  TableLock lock(object->segment());
  Slot& s = object->slot();
  if (winlayer::kernel::RefreshEnded(s, nullptr)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (s.pid == winlayer::kernel::Self().pid) _exit(static_cast<int>(uExitCode));
  if (!s.terminateRequested) {
    s.terminateRequested = 1;
    s.terminateCode = uExitCode;
  }
  // A process that ended a moment ago may have passed its id on: check before killing.
  if ((s.pidStart && !winlayer::kernel::ProcessAlive(s.pid, s.pidStart)) || kill(s.pid, SIGKILL) != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return TRUE;
}

DWORD WINAPI WaitForInputIdle(HANDLE hProcess, DWORD) {
  // Children have no message loop to become idle in: they count as idle at once.
  if (hProcess != kCurrentProcess && !LookupProcess(hProcess)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  return 0;
}

DWORD WINAPI GetProcessId(HANDLE Process) {
  if (Process == kCurrentProcess) return static_cast<DWORD>(getpid());
  auto object = LookupProcess(Process);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  TableLock lock(object->segment());
  return static_cast<DWORD>(object->slot().pid);
}

HANDLE WINAPI GetCurrentProcess() { return kCurrentProcess; }

DWORD WINAPI GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

void WINAPI ExitProcess(UINT uExitCode) {
  // The host passes on 8 bits of the code; the table keeps all 32 for whoever waits on us: the
  // slot our parent made for us, and any that others opened on our id.
  try {
    const auto self = winlayer::kernel::Self();
    std::uint32_t named = UINT32_MAX;
    std::uint64_t namedSerial = 0;
    if (const char* text = std::getenv(kProcessSlotVariable)) {
      unsigned long long index = 0, serial = 0;
      if (std::sscanf(text, "%llu:%llu", &index, &serial) == 2 && index < winlayer::kernel::kSlotCount) {
        named = static_cast<std::uint32_t>(index);
        namedSerial = serial;
      }
    }
    auto segment = Segment::Current();
    TableLock lock(*segment);
    auto& table = segment->table();
    for (std::uint32_t i = 0; i < table.slotHigh; ++i) {
      Slot& s = table.slots[i];
      if (s.kind != SlotKind::Process || s.exited) continue;
      const bool ours = (i == named && s.serial == namedSerial && (s.pid == 0 || s.pid == self.pid)) ||
                        (s.pid == self.pid && s.pidStart == self.start);
      if (!ours) continue;
      s.exitReported = 1;
      s.reportedExitCode = uExitCode;
    }
  } catch (...) {
    // Without the table the host's 8 bits are all there is to report.
  }
  std::exit(static_cast<int>(uExitCode));
}

}  // extern "C"
