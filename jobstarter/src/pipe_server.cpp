// The preview pipe's server thread, its loop of reader threads and the stop handshake.
#include "pipe_server.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include <settings/settings.h>

namespace jobstarter {
namespace {

static_assert(kPipeDevModeSize == sizeof(QuorvaneDEVMODE));

constexpr DWORD kMaxInstances = 255;
constexpr DWORD kPipeBufferSize = 6879;
constexpr DWORD kPipeDefaultTimeoutMs = 10000;
constexpr DWORD kConnectRetryMs = 200;
constexpr DWORD kStopAttempts = 3;
constexpr DWORD kStopWaitPipeMs = 5000;
constexpr DWORD kStopReaderWaitMs = 60000;
// How often a reader looks again for the rest of a message a client is still sending.
constexpr DWORD kPollMs = 2;

// One server: what its thread and its readers share. The readers hold it too, so it lives
// until the last of them has ended.
struct PipeServerParameter {
  WCHAR pipeName[MAX_PATH] = {};
  HWND window = nullptr;
  UINT message = 0;
  HANDLE pipe = INVALID_HANDLE_VALUE;
};

struct ReaderStart {
  std::shared_ptr<PipeServerParameter> parameter;
};

std::mutex g_serverLock;
HANDLE g_serverThread = nullptr;

std::u16string Sanitised(LPCWSTR pipeName) {
  std::u16string name(pipeName);
  for (auto& c : name)
    if (c == u'\\') c = u'X';
  return name;
}

// Reads of the server end: in no-wait mode, so that a client that stops sending in the middle
// is dropped after kPipeStallMs instead of holding the pipe.
class ServerConnection final : public PipeConnection {
 public:
  explicit ServerConnection(HANDLE pipe) : pipe_(pipe) {}
  BOOL Read(void* buffer, DWORD size, DWORD* read) override {
    const ULONGLONG deadline = GetTickCount64() + kPipeStallMs;
    for (;;) {
      *read = 0;
      if (ReadFile(pipe_, buffer, size, read, nullptr)) return TRUE;
      if (GetLastError() != ERROR_NO_DATA) return FALSE;
      if (GetTickCount64() >= deadline) {
        PipeTrace(0, " ===> Error: the client stopped sending.");
        SetLastError(ERROR_SEM_TIMEOUT);
        return FALSE;
      }
      Sleep(kPollMs);
    }
  }
  BOOL Write(const void* data, DWORD size) override {
    DWORD written = 0;
    if (!WriteFile(pipe_, data, size, &written, nullptr) || written != size) return FALSE;
    return FlushFileBuffers(pipe_);
  }

 private:
  HANDLE pipe_;
};

// Windows that take no more messages: a post to one fails, so the reader keeps (and frees) the
// blocks. Posting and closing hold the lock, so that a window that has closed has every block
// it will ever get in its queue already. The readers are never joined and may still serve a
// client while the process exits, so the list is never destroyed.
struct ClosedWindows {
  std::mutex lock;
  std::vector<HWND> windows;
};
ClosedWindows& Closed() {
  static auto* closed = new ClosedWindows;
  return *closed;
}

class WindowTarget final : public PipeTarget {
 public:
  WindowTarget(HWND window, UINT message) : window_(window), message_(message) {}
  BOOL Post(HGLOBAL record, LPARAM lParam) override {
    ClosedWindows& closed = Closed();
    std::lock_guard lock(closed.lock);
    if (std::find(closed.windows.begin(), closed.windows.end(), window_) != closed.windows.end()) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    return PostMessageW(window_, message_, reinterpret_cast<WPARAM>(record), lParam);
  }
  BOOL SendDevMode(HGLOBAL record, BYTE* devMode, DWORD timeoutMs) override {
    DWORD_PTR result = 0;
    if (SendMessageTimeoutW(window_, message_, reinterpret_cast<WPARAM>(record), reinterpret_cast<LPARAM>(devMode),
                            SMTO_NORMAL, timeoutMs, &result))
      return TRUE;
    PipeTrace(0, " ===> Error: Consuming app didn't process the message.");
    return FALSE;
  }
  DWORD DevModeTimeout(const BYTE* devMode) override { return DevModeExchangeTimeout(devMode); }
  void Trace(const char* text) override { PipeTrace(0, "%s", text); }
  void EndOfDocument() override {
    HANDLE event = OpenEventW(EVENT_ALL_ACCESS, FALSE, u"Quorvane_EndDoc");
    if (!event) return;
    SetEvent(event);
    CloseHandle(event);
  }

 private:
  HWND window_;
  UINT message_;
};

// Waits for a client. FALSE when the pipe is gone.
bool Connect(HANDLE pipe) {
  DWORD wait = PIPE_READMODE_MESSAGE | PIPE_WAIT;
  SetNamedPipeHandleState(pipe, &wait, nullptr, nullptr);
  for (;;) {
    if (ConnectNamedPipe(pipe, nullptr)) break;
    const DWORD error = GetLastError();
    if (error == ERROR_PIPE_CONNECTED) break;
    if (error == ERROR_INVALID_HANDLE) return false;
    if (error == ERROR_NO_DATA) {
      // The last client came and went: free the instance for the next.
      DisconnectNamedPipe(pipe);
      continue;
    }
    Sleep(kConnectRetryMs);
  }
  DWORD nowait = PIPE_READMODE_MESSAGE | PIPE_NOWAIT;
  SetNamedPipeHandleState(pipe, &nowait, nullptr, nullptr);
  return true;
}

DWORD WINAPI PipeReaderThread(LPVOID argument) {
  std::unique_ptr<ReaderStart> start(static_cast<ReaderStart*>(argument));
  PipeServerParameter& p = *start->parameter;
  if (!Connect(p.pipe)) return 0;
  ServerConnection connection(p.pipe);
  WindowTarget target(p.window, p.message);
  ReadPipeConnection(connection, target);
  DisconnectNamedPipe(p.pipe);
  return 0;
}

// Full access for the local system (the port monitor runs in the spooler), Administrators and
// the user running this program, and none for anyone else.
class PipeSecurity {
 public:
  bool Build() {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    if (!AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &system_) ||
        !AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                  &admins_))
      return false;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    user_.resize(size ? size : 1);
    const BOOL ok = GetTokenInformation(token, TokenUser, user_.data(), size, &size);
    CloseHandle(token);
    if (!ok) return false;
    PSID me = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;
    const DWORD aclSize = sizeof(ACL) + 3 * (sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD)) + GetLengthSid(system_) +
                          GetLengthSid(admins_) + GetLengthSid(me);
    acl_.resize(aclSize);
    auto* acl = reinterpret_cast<PACL>(acl_.data());
    if (!InitializeAcl(acl, aclSize, ACL_REVISION) || !AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, system_) ||
        !AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, admins_) ||
        !AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, me) ||
        !InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE))
      return false;
    return true;
  }
  ~PipeSecurity() {
    if (system_) FreeSid(system_);
    if (admins_) FreeSid(admins_);
  }
  SECURITY_DESCRIPTOR* descriptor() { return &descriptor_; }

 private:
  PSID system_ = nullptr;
  PSID admins_ = nullptr;
  std::vector<BYTE> user_;
  std::vector<BYTE> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
};

void PipeServerLoop(const std::shared_ptr<PipeServerParameter>& parameter, HANDLE pipe) {
  HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, PipeStopEventName(parameter->pipeName).c_str());
  if (!stop) return;
  for (;;) {
    const int priority = GetThreadPriority(GetCurrentThread());
    parameter->pipe = pipe;
    auto* start = new ReaderStart{parameter};
    HANDLE reader = CreateThread(nullptr, 0, PipeReaderThread, start, CREATE_SUSPENDED, nullptr);
    if (!reader) {
      delete start;
      break;
    }
    SetThreadPriority(reader, priority);
    ResumeThread(reader);
    HANDLE waits[2] = {reader, stop};
    const DWORD r = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    if (r == WAIT_OBJECT_0) {
      CloseHandle(reader);
      continue;
    }
    StopPipeReader(parameter->pipeName, reader);
    CloseHandle(pipe);
    CloseHandle(reader);
    break;
  }
  ResetEvent(stop);
  CloseHandle(stop);
}

DWORD WINAPI PipeServerThread(LPVOID argument) {
  std::shared_ptr<PipeServerParameter> parameter(static_cast<PipeServerParameter*>(argument));
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, PipeDoneEventName(parameter->pipeName).c_str());
  PipeSecurity security;
  if (security.Build()) {
    // Not inheritable: no program this process starts may hold the preview pipe.
    SECURITY_ATTRIBUTES sa{sizeof sa, security.descriptor(), FALSE};
    HANDLE pipe = CreateNamedPipeW(parameter->pipeName, PIPE_ACCESS_DUPLEX,
                                   PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, kMaxInstances,
                                   kPipeBufferSize, kPipeBufferSize, kPipeDefaultTimeoutMs, &sa);
    if (pipe == INVALID_HANDLE_VALUE)
      PipeTrace(0, "Failed to create Named pipe, error: %d ", static_cast<int>(GetLastError()));
    else
      PipeServerLoop(parameter, pipe);
  }
  parameter.reset();
  if (done) {
    SetEvent(done);
    CloseHandle(done);
  }
  return 0;
}

HANDLE StartServer(LPCWSTR pipeName, HWND window, UINT message) {
  if (!pipeName || !*pipeName || !window || window == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1))) return nullptr;
  if (std::char_traits<char16_t>::length(pipeName) >= MAX_PATH) return nullptr;
  auto parameter = std::make_unique<PipeServerParameter>();
  std::memcpy(parameter->pipeName, pipeName, (std::char_traits<char16_t>::length(pipeName) + 1) * sizeof(WCHAR));
  parameter->window = window;
  parameter->message = message;
  if (HANDLE previous = OpenEventW(SYNCHRONIZE, FALSE, PipeDoneEventName(pipeName).c_str())) {
    const DWORD r = WaitForSingleObject(previous, kPipeServerEndWaitMs);
    CloseHandle(previous);
    if (r != WAIT_OBJECT_0) return nullptr;
  }
  HANDLE thread = CreateThread(nullptr, 0, PipeServerThread, parameter.get(), CREATE_SUSPENDED, nullptr);
  if (!thread) return nullptr;
  parameter.release();
  if (ResumeThread(thread) == static_cast<DWORD>(-1)) {
    // A suspended thread that cannot start is not a server: nothing runs it.
    CloseHandle(thread);
    return nullptr;
  }
  return thread;
}

}  // namespace

void ClosePipeWindow(HWND window) {
  ClosedWindows& closed = Closed();
  std::lock_guard lock(closed.lock);
  if (std::find(closed.windows.begin(), closed.windows.end(), window) == closed.windows.end())
    closed.windows.push_back(window);
}

std::u16string PipeStopEventName(LPCWSTR pipeName) { return u"PipeRead " + Sanitised(pipeName); }
std::u16string PipeDoneEventName(LPCWSTR pipeName) { return u"PipeRead " + Sanitised(pipeName) + u"_2"; }

DWORD DevModeExchangeTimeout(const BYTE* devMode) {
  QuorvaneDEVMODE record;
  std::memcpy(&record, devMode, sizeof record);
  if (record.dmPublic.dmDriverVersion < kTimeoutSettingDriverVersion) return kOldDevModeTimeoutMs;
  WCHAR dataFile[MAX_PATH] = {};
  if (!GetDataFileForDevMode(&record, dataFile)) {
    PipeTrace(0, " ===> Error getting the printer INI file location.");
    return kDefaultDevModeTimeoutMs;
  }
  const auto value = static_cast<int>(
      GetPrivateProfileIntW(u"Default Settings", u"Messaging Timeout 2", kDefaultDevModeTimeoutMs, dataFile));
  return value == -1 ? 0x7FFFFFFFu : static_cast<DWORD>(value);
}

void StopPipeReader(LPCWSTR pipeName, HANDLE readerThread) {
  HANDLE client = INVALID_HANDLE_VALUE;
  for (DWORD attempt = 0; attempt < kStopAttempts; ++attempt) {
    client = CreateFileW(pipeName, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (client != INVALID_HANDLE_VALUE) break;
    const DWORD error = GetLastError();
    if (!WaitNamedPipeW(pipeName, kStopWaitPipeMs) || error != ERROR_PIPE_BUSY) break;
  }
  if (client == INVALID_HANDLE_VALUE) {
    WaitForSingleObject(readerThread, kStopReaderWaitMs);
    return;
  }
  DWORD mode = PIPE_READMODE_MESSAGE;
  SetNamedPipeHandleState(client, &mode, nullptr, nullptr);
  PipeMessage stop{};
  stop.type = kPipeMessageStop;
  DWORD written = 0;
  WriteFile(client, &stop, sizeof stop, &written, nullptr);
  WaitForSingleObject(readerThread, kStopReaderWaitMs);
  CloseHandle(client);
}

BOOL WaitForPrnPipe(LPCWSTR pipeName, HWND window, UINT message) {
  std::lock_guard guard(g_serverLock);
  if (!pipeName || !*pipeName || !window || window == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1))) return 0;
  if (g_serverThread) {
    CloseHandle(g_serverThread);
    g_serverThread = nullptr;
  }
  g_serverThread = StartServer(pipeName, window, message);
  return g_serverThread ? 1 : 0;
}

BOOL WaitForPrnPipeWithPriority(LPCWSTR pipeName, HWND window, UINT message, int priority) {
  HANDLE thread = StartServer(pipeName, window, message);
  if (!thread) return 0;
  SetThreadPriority(thread, priority);
  CloseHandle(thread);
  return 1;
}

BOOL EndWaitPrnPipe(LPCWSTR pipeName) {
  if (!pipeName || !*pipeName) return 0;
  HANDLE stop = OpenEventW(EVENT_MODIFY_STATE, FALSE, PipeStopEventName(pipeName).c_str());
  if (!stop) return 0;
  SetEvent(stop);
  CloseHandle(stop);
  return 1;
}

BOOL SetPipeServerPriority(int priority) {
  std::lock_guard guard(g_serverLock);
  if (!g_serverThread) return 0;
  return SetThreadPriority(g_serverThread, priority);
}

void PipeTrace(int, const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // The trace sink discards the text.
}

}  // namespace jobstarter
