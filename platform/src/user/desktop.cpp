// The machine's desktop: every process publishes its top-level windows (handle, thread,
// visibility, owner, class and title) in a file of its own under the state root, rewritten
// whole (written aside, then renamed over) whenever one of them comes, goes, shows, hides or
// changes its title. Another process reads these files to enumerate and inspect those windows.
//
// A window of another process is known here by a handle of this process (an alias, drawn from
// the same counter as local handles, so it never names a local window). It can be read
// (IsWindow, GetWindowTextW, GetClassNameW, GetWindowThreadProcessId, IsWindowVisible,
// GetWindow with GW_OWNER), never sent or posted to or changed: those fail with
// ERROR_ACCESS_DENIED, as for the windows of a process that user interface privilege isolation
// shields. A file whose process has ended (or whose process id now names another process) is
// stale and removed by the reader that finds it.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <win/layer.h>
#include <win/process.h>
#include <win/user.h>

#include "user/internal.h"

namespace winlayer::user {
namespace {

constexpr const char* kMagic = "winlayer-windows 1";
// Limits on what a reader takes from another process's file.
constexpr std::uintmax_t kMaxFileBytes = 4u << 20;
constexpr size_t kMaxWindows = 4096;
constexpr size_t kMaxClassChars = 256;
constexpr size_t kMaxTitleChars = 32768;
// How long a request waits for the window's thread, and its sender for the answer.
constexpr UINT kRequestRunMs = 10000;
constexpr int kRequestAnswerSeconds = 15;
constexpr std::uint32_t kRequestMagic = 0x51445357;  // "WSDQ"
constexpr std::uint32_t kOpShow = 1, kOpForeground = 2;

struct Published {
  std::uint32_t value = 0;  // the handle in its own process
  DWORD tid = 0;
  bool visible = false;
  std::uint32_t owner = 0;
  std::u16string cls;
  std::u16string title;
};

struct ProcessWindows {
  DWORD pid = 0;
  std::uint64_t start = 0;  // the process's start time, telling a reused process id apart
  std::vector<Published> windows;
};

std::string Folder() { return StateRoot() + "/desktop"; }

// The start time of a running process (clock ticks since boot), 0 when it does not run.
std::uint64_t StartTime(DWORD pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return 0;
  // The name in parentheses may hold anything; the fields follow its last ')'.
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  for (int i = 3; i <= 22 && fields >> field; ++i) {
    // A process that has ended but was not yet waited for still has its entry.
    if (i == 3 && (field == "Z" || field == "X" || field == "x")) return 0;
    if (i == 22) {
      std::uint64_t v = 0;
      auto [p, ec] = std::from_chars(field.data(), field.data() + field.size(), v);
      return ec == std::errc() ? v : 0;
    }
  }
  return 0;
}

std::string Escape(std::u16string_view text) {
  std::string out;
  for (char c : ToUtf8(text)) {
    if (c == '\\') out += "\\\\";
    else if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

std::optional<std::u16string> Unescape(std::string_view text, size_t maxChars) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (++i == text.size()) return std::nullopt;
    switch (text[i]) {
      case '\\': out += '\\'; break;
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      default: return std::nullopt;
    }
  }
  std::u16string wide = FromUtf8(out);
  if (wide.size() > maxChars) return std::nullopt;
  return wide;
}

template <typename T>
bool Number(std::string_view text, T& out) {
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && p == text.data() + text.size();
}

std::vector<std::string_view> Split(std::string_view line, char by) {
  std::vector<std::string_view> out;
  for (;;) {
    size_t at = line.find(by);
    out.push_back(line.substr(0, at));
    if (at == std::string_view::npos) return out;
    line.remove_prefix(at + 1);
  }
}

// This process's windows as the file holds them.
std::string Snapshot() {
  static const std::uint64_t start = StartTime(GetCurrentProcessId());
  std::string text = std::string(kMagic) + "\t" + std::to_string(GetCurrentProcessId()) + "\t" +
                     std::to_string(start) + "\n";
  for (HWND h : TopLevelWindows()) {
    auto w = Find(h);
    if (!w) continue;
    std::lock_guard lock(Lock());
    if (!w->queue || !w->queue->alive) continue;
    auto owner = static_cast<std::uint32_t>(reinterpret_cast<UINT_PTR>(w->owner));
    text += std::to_string(w->value) + "\t" + std::to_string(w->tid) + "\t" + ((w->style & WS_VISIBLE) ? "1" : "0") +
            "\t" + std::to_string(owner) + "\t" + Escape(w->cls->name) + "\t" + Escape(w->text) + "\n";
  }
  return text;
}

// Reads a process's file; nullopt when it is missing, damaged or stale (then it is removed).
std::optional<ProcessWindows> ReadProcess(const std::filesystem::path& file) {
  std::error_code ec;
  auto size = std::filesystem::file_size(file, ec);
  if (ec || size > kMaxFileBytes) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto lines = Split(text, '\n');
  auto head = Split(lines.front(), '\t');
  ProcessWindows p;
  if (head.size() != 3 || head[0] != kMagic || !Number(head[1], p.pid) || !Number(head[2], p.start)) return std::nullopt;
  if (p.pid == 0 || p.start == 0 || StartTime(p.pid) != p.start) {
    std::filesystem::remove(file, ec);  // its process is gone
    return std::nullopt;
  }
  for (size_t i = 1; i < lines.size() && p.windows.size() < kMaxWindows; ++i) {
    if (lines[i].empty()) continue;
    auto f = Split(lines[i], '\t');
    Published w;
    int visible = 0;
    if (f.size() != 6 || !Number(f[0], w.value) || !Number(f[1], w.tid) || !Number(f[2], visible) ||
        !Number(f[3], w.owner))
      return std::nullopt;
    auto cls = Unescape(f[4], kMaxClassChars);
    auto title = Unescape(f[5], kMaxTitleChars);
    if (!cls || !title || w.value == 0) return std::nullopt;
    w.visible = visible != 0;
    w.cls = std::move(*cls);
    w.title = std::move(*title);
    p.windows.push_back(std::move(w));
  }
  return p;
}

std::optional<ProcessWindows> ReadProcess(DWORD pid) { return ReadProcess(Folder() + "/" + std::to_string(pid)); }

// Aliases of other processes' windows, never handed out for anything else.
struct Aliases {
  std::mutex lock;
  using Key = std::tuple<DWORD, std::uint64_t, std::uint32_t>;  // process, start, handle there
  std::map<Key, std::uint32_t> byKey;
  std::map<std::uint32_t, Key> byAlias;
  std::string written;  // what this process published last (to the current state root)
};

Aliases& A() {
  static auto* aliases = new Aliases;
  return *aliases;
}

void ForgetWritten() {
  std::lock_guard lock(A().lock);
  A().written.clear();
}

HWND AliasOf(DWORD pid, std::uint64_t start, std::uint32_t value) {
  auto& a = A();
  std::lock_guard lock(a.lock);
  Aliases::Key key{pid, start, value};
  auto it = a.byKey.find(key);
  if (it == a.byKey.end()) {
    std::uint32_t alias = ReserveHandleValue();
    it = a.byKey.emplace(key, alias).first;
    a.byAlias.emplace(alias, key);
  }
  return reinterpret_cast<HWND>(static_cast<UINT_PTR>(it->second));
}

// The published record of an alias whose window still exists.
std::optional<std::pair<ProcessWindows, Published>> Lookup(HWND hwnd) {
  auto value = reinterpret_cast<UINT_PTR>(hwnd);
  if (value == 0 || value > 0xFFFFFFFFu) return std::nullopt;
  Aliases::Key key;
  {
    std::lock_guard lock(A().lock);
    auto it = A().byAlias.find(static_cast<std::uint32_t>(value));
    if (it == A().byAlias.end()) return std::nullopt;
    key = it->second;
  }
  auto p = ReadProcess(std::get<0>(key));
  if (!p || p->start != std::get<1>(key)) return std::nullopt;
  for (auto& w : p->windows)
    if (w.value == std::get<2>(key)) return std::make_pair(*p, w);
  return std::nullopt;
}

// Defined with the requests below.
void StartListening();

}  // namespace

void PublishWindows() {
  try {
    static std::once_flag hook;
    std::call_once(hook, [] { AddStateResetHook(ForgetWritten); });
    // One publisher at a time, so that an older picture never lands over a newer one.
    auto& a = A();
    std::lock_guard lock(a.lock);
    std::string text = Snapshot();
    bool empty = text.find('\n') + 1 == text.size();
    if (text == a.written || (empty && a.written.empty())) return;
    std::string folder = Folder();
    std::string file = folder + "/" + std::to_string(GetCurrentProcessId());
    std::error_code ec;
    if (empty) {
      std::filesystem::remove(file, ec);
      a.written.clear();
      return;
    }
    StartListening();
    std::filesystem::create_directories(folder, ec);
    std::string aside = file + ".new";
    {
      std::ofstream out(aside, std::ios::binary | std::ios::trunc);
      out << text;
      if (!out.flush()) return;
    }
    if (std::rename(aside.c_str(), file.c_str()) == 0) a.written = std::move(text);
  } catch (...) {
    // Publishing is for other processes; this process's windows work on without it.
  }
}

std::vector<HWND> ForeignWindows() {
  std::vector<HWND> out;
  try {
    std::error_code ec;
    std::string self = std::to_string(GetCurrentProcessId());
    std::vector<std::filesystem::path> files;
    for (auto& entry : std::filesystem::directory_iterator(Folder(), ec)) {
      std::string name = entry.path().filename().string();
      DWORD pid = 0;
      if (name != self && Number(std::string_view(name), pid)) files.push_back(entry.path());
    }
    for (auto& file : files)
      if (auto p = ReadProcess(file))
        for (auto& w : p->windows) out.push_back(AliasOf(p->pid, p->start, w.value));
  } catch (...) {
  }
  return out;
}

bool IsForeignWindow(HWND hwnd) { return Lookup(hwnd).has_value(); }

DWORD MissingWindowError(HWND hwnd) {
  return IsForeignWindow(hwnd) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE;
}

bool ForeignWindowInfo(HWND hwnd, ForeignInfo& info) {
  auto found = Lookup(hwnd);
  if (!found) return false;
  auto& [p, w] = *found;
  info.pid = p.pid;
  info.tid = w.tid;
  info.visible = w.visible;
  info.owner = w.owner ? AliasOf(p.pid, p.start, w.owner) : nullptr;
  info.cls = w.cls;
  info.title = w.title;
  return true;
}


namespace {

struct Request {
  std::uint32_t magic;
  std::uint32_t op;
  std::uint32_t value;  // the window's handle in the receiving process
  std::int32_t command;
};
struct Answer {
  std::uint32_t magic;
  std::uint32_t error;  // 0 when carried out, else the last error
  std::int64_t result;
};

std::uint64_t OwnStartTime() {
  static const std::uint64_t start = StartTime(GetCurrentProcessId());
  return start;
}

// The abstract socket of a process: gone with the process, so no file is left behind.
socklen_t SocketAddress(DWORD pid, std::uint64_t start, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  const std::string name = "winlayer-desktop/" + std::to_string(pid) + "/" + std::to_string(start);
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
}

Answer Carry(const Request& request) {
  Answer answer{kRequestMagic, 0, 0};
  HWND hwnd = reinterpret_cast<HWND>(static_cast<UINT_PTR>(request.value));
  auto w = Find(hwnd);
  if (!w || (w->style & WS_CHILD)) {
    answer.error = ERROR_INVALID_WINDOW_HANDLE;
    return answer;
  }
  std::function<LRESULT()> task;
  if (request.op == kOpShow) {
    const int command = request.command;
    task = [hwnd, command] { return static_cast<LRESULT>(ShowWindow(hwnd, command)); };
  } else if (request.op == kOpForeground) {
    task = [hwnd] { return static_cast<LRESULT>(SetForegroundWindow(hwnd)); };
  } else {
    answer.error = ERROR_INVALID_PARAMETER;
    return answer;
  }
  LRESULT result = 0;
  if (!RunOnWindowThread(hwnd, std::move(task), kRequestRunMs, result)) {
    answer.error = GetLastError() ? GetLastError() : ERROR_TIMEOUT;
    return answer;
  }
  answer.result = result;
  return answer;
}

void Serve(int listener) {
  for (;;) {
    int peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    timeval patience{kRequestAnswerSeconds, 0};
    setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    ucred credentials{};
    socklen_t length = sizeof credentials;
    Request request{};
    // Only processes of this user may show or raise its windows.
    if (getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 && credentials.uid == geteuid() &&
        recv(peer, &request, sizeof request, 0) == static_cast<ssize_t>(sizeof request) &&
        request.magic == kRequestMagic) {
      const Answer answer = Carry(request);
      send(peer, &answer, sizeof answer, MSG_NOSIGNAL);
    }
    close(peer);
  }
}

// Listens from the first time the process publishes a window; the thread lives as long as the
// process.
void StartListening() {
  static std::once_flag once;
  std::call_once(once, [] {
    int listener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (listener < 0) return;
    sockaddr_un address;
    const socklen_t length = SocketAddress(GetCurrentProcessId(), OwnStartTime(), address);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener, 8) != 0) {
      close(listener);
      return;
    }
    std::thread(Serve, listener).detach();
  });
}

bool Ask(HWND hwnd, std::uint32_t op, int command, std::int64_t& result) {
  auto found = Lookup(hwnd);
  if (!found) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  auto& [p, w] = *found;
  int peer = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (peer < 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  timeval patience{kRequestAnswerSeconds, 0};
  setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  sockaddr_un address;
  const socklen_t length = SocketAddress(p.pid, p.start, address);
  const Request request{kRequestMagic, op, w.value, command};
  Answer answer{};
  const bool answered = connect(peer, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                        send(peer, &request, sizeof request, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof request) &&
                        recv(peer, &answer, sizeof answer, 0) == static_cast<ssize_t>(sizeof answer) &&
                        answer.magic == kRequestMagic;
  close(peer);
  if (!answered) {
    // A process that has windows but cannot be reached is as good as hung.
    SetLastError(ERROR_TIMEOUT);
    return false;
  }
  if (answer.error) {
    SetLastError(answer.error);
    return false;
  }
  result = answer.result;
  return true;
}

std::string ForegroundFile() { return Folder() + "/foreground"; }

}  // namespace

bool ForeignShowWindow(HWND hwnd, int command, BOOL& wasVisible) {
  std::int64_t result = 0;
  if (!Ask(hwnd, kOpShow, command, result)) return false;
  wasVisible = result ? TRUE : FALSE;
  return true;
}

bool ForeignSetForegroundWindow(HWND hwnd) {
  std::int64_t result = 0;
  return Ask(hwnd, kOpForeground, 0, result) && result != 0;
}

void RecordForegroundWindow(HWND hwnd) {
  try {
    auto w = Find(hwnd);
    if (!w) return;
    const std::string text = std::to_string(GetCurrentProcessId()) + "\t" + std::to_string(OwnStartTime()) + "\t" +
                             std::to_string(w->value) + "\n";
    std::error_code ec;
    std::filesystem::create_directories(Folder(), ec);
    const std::string file = ForegroundFile();
    const std::string aside = file + "." + std::to_string(GetCurrentProcessId()) + ".new";
    {
      std::ofstream out(aside, std::ios::binary | std::ios::trunc);
      out << text;
      if (!out.flush()) return;
    }
    std::rename(aside.c_str(), file.c_str());
  } catch (...) {
    // The record is for other processes; this one's windows work on without it.
  }
}

HWND RecordedForegroundWindow() {
  try {
    std::ifstream in(ForegroundFile(), std::ios::binary);
    std::string line;
    if (!std::getline(in, line)) return nullptr;
    auto fields = Split(line, '\t');
    DWORD pid = 0;
    std::uint64_t start = 0;
    std::uint32_t value = 0;
    if (fields.size() != 3 || !Number(fields[0], pid) || !Number(fields[1], start) || !Number(fields[2], value))
      return nullptr;
    if (pid == GetCurrentProcessId() && start == OwnStartTime()) {
      HWND local = reinterpret_cast<HWND>(static_cast<UINT_PTR>(value));
      return Find(local) ? local : nullptr;
    }
    HWND alias = AliasOf(pid, start, value);
    return Lookup(alias) ? alias : nullptr;
  } catch (...) {
    return nullptr;
  }
}

}  // namespace winlayer::user
