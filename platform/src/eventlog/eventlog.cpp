// The event log: one file per log under <state root>/eventlog, one line per event.
//
// A line is: record number, time generated, time written, type, category, event id, source,
// computer, user SID (hex, "-" for none), data (hex, "-" for none), the number of strings, then
// each string; fields are separated by tabs. Texts are UTF-8 with "\", tab, CR, LF and every other
// control character escaped, so no string can end a field or a line: whatever a caller reports,
// it stays one record and cannot make another. Writers append under an exclusive lock on the
// file and number their record from the lines already there.
#include <win/eventlog.h>
#include <win/layer.h>
#include <win/registry.h>
#include <win/winerror.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/handles.h"

namespace {

// Each subkey of this key is a log, and each subkey of a log is a source registered in it.
constexpr const char16_t* kLogsKey = u"SYSTEM\\CurrentControlSet\\Services\\EventLog";
constexpr const char16_t* kDefaultLog = u"Application";
// Strings and data of one event; Windows refuses a report beyond its record limit too.
constexpr std::size_t kMaxStrings = 256;
constexpr std::size_t kMaxStringChars = 31839;
constexpr std::size_t kMaxDataBytes = 61440;
// A record of the read format cannot pass 64 KiB of strings and data by much.
constexpr std::size_t kMaxLineBytes = 1u << 20;

// One handle type serves both writers and readers. forSource keeps them apart:
// DeregisterEventSource and ReportEventW accept only source handles, while ReadEventLogW,
// GetNumberOfEventLogRecords and CloseEventLog accept only read handles.
class LogObject : public winlayer::KernelObject {
 public:
  winlayer::ObjectKind Kind() const override { return winlayer::ObjectKind::Other; }
  bool forSource = false;     // from RegisterEventSourceW (write), else OpenEventLogW (read)
  std::u16string log;         // the log's name
  std::u16string source;      // the source writing through this handle
  DWORD next = 0;             // sequential reads: the next record number (0: not started)
};

std::shared_ptr<LogObject> Lookup(HANDLE handle) {
  // The cast gives null for a handle of another kind as well as for an unknown handle, so each
  // entry point answers both cases with ERROR_INVALID_HANDLE.
  return std::dynamic_pointer_cast<LogObject>(winlayer::LookupHandle(handle));
}

// Only a null or empty server name counts as local. Any named server, even this computer's, is
// refused by the callers.
bool LocalServer(LPCWSTR server) { return !server || !*server; }

bool KeyExists(const std::u16string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// The log a source is registered under; "Application" for a source registered nowhere.
std::u16string LogOfSource(const std::u16string& source) {
  HKEY logs = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kLogsKey, 0, KEY_READ, &logs) != ERROR_SUCCESS) return kDefaultLog;
  std::u16string found = kDefaultLog;
  for (DWORD i = 0;; ++i) {
    WCHAR name[256];
    DWORD chars = 256;
    if (RegEnumKeyExW(logs, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    if (KeyExists(std::u16string(kLogsKey) + u"\\" + name + u"\\" + source)) {
      found = name;
      break;
    }
  }
  RegCloseKey(logs);
  return found;
}

// A log's name becomes a file name: only plain names are taken.
bool PlainName(const std::u16string& name) {
  // The checks keep the file name inside the eventlog folder. "Application" passes, while "../x"
  // (because of '/'), "C:x", ".." and names with control characters are refused.
  if (name.empty() || name.size() > 255 || name == u"." || name == u"..") return false;
  for (char16_t c : name)
    if (c < 0x20 || c == u'/' || c == u'\\' || c == u':' || c == 0x7F) return false;
  return true;
}

// Lower-casing makes "Application" and "APPLICATION" share one file. A failure to create the
// folder is ignored here and surfaces when the file is opened.
std::string LogFile(const std::u16string& log) {
  const std::string folder = winlayer::StateRoot() + "/eventlog";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return folder + "/" + winlayer::ToUtf8(winlayer::ToLower(log)) + ".log";
}

// Works on the UTF-8 bytes. Bytes from 0x80 up pass through unchanged, so multibyte characters
// survive intact. A tab becomes "\t" and byte 0x01 becomes "\x01", always in lowercase hex.
std::string Escape(std::u16string_view text) {
  const std::string utf8 = winlayer::ToUtf8(text);
  std::string out;
  out.reserve(utf8.size());
  for (unsigned char c : utf8) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          static const char kHex[] = "0123456789abcdef";
          out += "\\x";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

// Rejects the whole field on a trailing lone '\', an unknown escape, or an "\x" without two
// lowercase hex digits. Uppercase hex is refused because Escape never writes it.
std::optional<std::u16string> Unescape(std::string_view field) {
  std::string utf8;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\') {
      utf8 += field[i];
      continue;
    }
    if (++i >= field.size()) return std::nullopt;
    switch (field[i]) {
      case '\\': utf8 += '\\'; break;
      case 't': utf8 += '\t'; break;
      case 'n': utf8 += '\n'; break;
      case 'r': utf8 += '\r'; break;
      case 'x': {
        if (i + 2 >= field.size()) return std::nullopt;
        auto hex = [](char h) { return h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10 : -1; };
        const int hi = hex(field[i + 1]);
        const int lo = hex(field[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        utf8 += static_cast<char>(hi * 16 + lo);
        i += 2;
        break;
      }
      default: return std::nullopt;
    }
  }
  return winlayer::FromUtf8(utf8);
}

std::string Hex(const BYTE* data, std::size_t size) {
  // "-" stands for no bytes so that the field is never empty.
  if (size == 0) return "-";
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    out += kHex[data[i] >> 4];
    out += kHex[data[i] & 15];
  }
  return out;
}

std::optional<std::vector<BYTE>> Unhex(std::string_view text) {
  std::vector<BYTE> out;
  if (text == "-") return out;
  // An odd length or any character other than a lowercase hex digit rejects the field.
  if (text.size() % 2) return std::nullopt;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    auto hex = [](char h) { return h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10 : -1; };
    const int hi = hex(text[i]);
    const int lo = hex(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<BYTE>(hi * 16 + lo));
  }
  return out;
}

// Accepts decimal digits only, with no sign, and leading zeros are allowed ("007" gives 7). The
// limit is checked after each digit, so the value is at most the limit before the next multiply.
// With limits up to 0xFFFFFFFF it cannot overflow.
bool ParseNumber(std::string_view text, std::uint64_t limit, std::uint64_t* out) {
  if (text.empty() || text.size() > 20) return false;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > limit) return false;
  }
  *out = value;
  return true;
}

struct Event {
  DWORD record = 0, generated = 0, written = 0, id = 0;
  WORD type = 0, category = 0;
  std::u16string source, computer;
  std::vector<BYTE> sid, data;
  std::vector<std::u16string> strings;
};

// One line back into an event; a damaged line gives nothing and is skipped by readers.
std::optional<Event> ParseLine(std::string_view line) {
  std::vector<std::string_view> f;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    f.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  if (f.size() < 11) return std::nullopt;
  Event e;
  std::uint64_t n[7];
  const std::uint64_t limits[7] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF, 0xFFFF, 0xFFFFFFFF, kMaxStrings};
  const int fields[7] = {0, 1, 2, 3, 4, 5, 10};
  for (int i = 0; i < 7; ++i)
    if (!ParseNumber(f[fields[i]], limits[i], &n[i])) return std::nullopt;
  if (f.size() != 11 + n[6]) return std::nullopt;
  e.record = static_cast<DWORD>(n[0]);
  e.generated = static_cast<DWORD>(n[1]);
  e.written = static_cast<DWORD>(n[2]);
  e.type = static_cast<WORD>(n[3]);
  e.category = static_cast<WORD>(n[4]);
  e.id = static_cast<DWORD>(n[5]);
  auto source = Unescape(f[6]);
  auto computer = Unescape(f[7]);
  auto sid = Unhex(f[8]);
  auto data = Unhex(f[9]);
  if (!source || !computer || !sid || !data) return std::nullopt;
  e.source = *source;
  e.computer = *computer;
  e.sid = *sid;
  e.data = *data;
  for (std::size_t i = 0; i < n[6]; ++i) {
    auto s = Unescape(f[11 + i]);
    if (!s) return std::nullopt;
    e.strings.push_back(*s);
  }
  return e;
}

// Opens and locks in one step. Closing the descriptor in the destructor releases the flock lock.
// flock is retried when interrupted by a signal, and fd() is negative when the open failed.
class FileLock {
 public:
  FileLock(const std::string& path, int flags, int how) {
    fd_ = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
    if (fd_ >= 0)
      while (::flock(fd_, how) != 0 && errno == EINTR) {
      }
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

std::string ReadAll(int fd) {
  std::string text;
  char buffer[65536];
  ::lseek(fd, 0, SEEK_SET);
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

// The shared lock lets readers run together while a writer's exclusive lock waits. A missing file
// gives an empty list. A final line without '\n' is not read.
std::vector<Event> ReadEvents(const std::u16string& log) {
  std::vector<Event> events;
  FileLock file(LogFile(log), O_RDONLY, LOCK_SH);
  if (file.fd() < 0) return events;
  const std::string text = ReadAll(file.fd());
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) break;  // a line still being written
    // An over-long line is skipped without parsing, as a damaged line is.
    if (end - start <= kMaxLineBytes)
      if (auto e = ParseLine(std::string_view(text).substr(start, end - start))) events.push_back(std::move(*e));
    start = end + 1;
  }
  return events;
}

// The last record number in the file; lines are appended in order.
DWORD LastRecord(const std::string& text) {
  if (text.empty()) return 0;
  std::size_t end = text.size();
  if (text[end - 1] == '\n') --end;
  std::size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
  start = start == std::string::npos ? 0 : start + 1;
  const std::string_view line = std::string_view(text).substr(start, end - start);
  std::uint64_t n = 0;
  if (!ParseNumber(line.substr(0, line.find('\t')), 0xFFFFFFFF, &n)) return 0;
  return static_cast<DWORD>(n);
}

// A SID as Windows lays it out: revision 1, sub-authority count (at most 15), 6 bytes of
// authority, then the sub-authorities.
std::optional<std::size_t> SidLength(const void* sid) {
  const auto* b = static_cast<const BYTE*>(sid);
  if (b[0] != 1 || b[1] > 15) return std::nullopt;
  return 8u + 4u * b[1];
}

// Rounds up to a multiple of 4, so 13 becomes 16 and 16 stays 16.
std::size_t Pad4(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

// The record in the form ReadEventLogW hands out.
std::vector<BYTE> BuildRecord(const Event& e) {
  std::vector<BYTE> out(sizeof(EVENTLOGRECORD), 0);
  auto appendText = [&](const std::u16string& s) {
    const auto* p = reinterpret_cast<const BYTE*>(s.c_str());
    out.insert(out.end(), p, p + (s.size() + 1) * sizeof(char16_t));
  };
  appendText(e.source);
  appendText(e.computer);
  out.resize(Pad4(out.size()), 0);
  const DWORD sidOffset = static_cast<DWORD>(out.size());
  out.insert(out.end(), e.sid.begin(), e.sid.end());
  const DWORD stringOffset = static_cast<DWORD>(out.size());
  for (const auto& s : e.strings) appendText(s);
  const DWORD dataOffset = static_cast<DWORD>(out.size());
  out.insert(out.end(), e.data.begin(), e.data.end());
  out.resize(Pad4(out.size()) + sizeof(DWORD), 0);
  EVENTLOGRECORD r{};
  r.Length = static_cast<DWORD>(out.size());
  r.Reserved = EVENTLOG_RECORD_SIGNATURE;
  r.RecordNumber = e.record;
  r.TimeGenerated = e.generated;
  r.TimeWritten = e.written;
  r.EventID = e.id;
  r.EventType = e.type;
  r.NumStrings = static_cast<WORD>(e.strings.size());
  r.EventCategory = e.category;
  r.StringOffset = stringOffset;
  r.UserSidLength = static_cast<DWORD>(e.sid.size());
  r.UserSidOffset = sidOffset;
  r.DataLength = static_cast<DWORD>(e.data.size());
  r.DataOffset = dataOffset;
  std::memcpy(out.data(), &r, sizeof r);
  // The repeated length at the end lets a reader step backwards from one record to the one before
  // it.
  std::memcpy(out.data() + out.size() - sizeof(DWORD), &r.Length, sizeof(DWORD));
  return out;
}

}  // namespace

extern "C" HANDLE WINAPI RegisterEventSourceW(LPCWSTR lpUNCServerName, LPCWSTR lpSourceName) {
  if (!LocalServer(lpUNCServerName)) {
    SetLastError(RPC_S_SERVER_UNAVAILABLE);
    return nullptr;
  }
  if (!lpSourceName || !*lpSourceName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  try {
    auto object = std::make_shared<LogObject>();
    object->forSource = true;
    object->source = lpSourceName;
    // The log is resolved once, at registration, so later registry changes do not move an open
    // handle. A name that is not plain falls back to Application, which keeps the file inside the
    // folder.
    object->log = LogOfSource(object->source);
    if (!PlainName(object->log)) object->log = kDefaultLog;
    return winlayer::InsertHandle(object);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

extern "C" BOOL WINAPI DeregisterEventSource(HANDLE hEventLog) {
  auto object = Lookup(hEventLog);
  if (!object || !object->forSource) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  winlayer::RemoveHandle(hEventLog);
  return TRUE;
}

extern "C" BOOL WINAPI ReportEventW(HANDLE hEventLog, WORD wType, WORD wCategory, DWORD dwEventID, PSID lpUserSid,
                                    WORD wNumStrings, DWORD dwDataSize, LPCWSTR* lpStrings, LPVOID lpRawData) {
  auto object = Lookup(hEventLog);
  if (!object || !object->forSource) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The counts are checked before anything is read from the caller's arrays. Each string is then
  // checked for null and against kMaxStringChars as it is copied.
  if ((wNumStrings && !lpStrings) || (dwDataSize && !lpRawData) || wNumStrings > kMaxStrings ||
      dwDataSize > kMaxDataBytes) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  try {
    Event e;
    e.type = wType;
    e.category = wCategory;
    e.id = dwEventID;
    e.source = object->source;
    e.computer = winlayer::ComputerName();
    if (lpUserSid) {
      auto length = SidLength(lpUserSid);
      if (!length) {
        SetLastError(ERROR_INVALID_SID);
        return FALSE;
      }
      const auto* b = static_cast<const BYTE*>(lpUserSid);
      e.sid.assign(b, b + *length);
    }
    for (WORD i = 0; i < wNumStrings; ++i) {
      if (!lpStrings[i]) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
      const std::size_t n = winlayer::Length(lpStrings[i]);
      if (n > kMaxStringChars) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
      e.strings.emplace_back(lpStrings[i], n);
    }
    if (dwDataSize) e.data.assign(static_cast<const BYTE*>(lpRawData), static_cast<const BYTE*>(lpRawData) + dwDataSize);

    // The first report to a log creates its file. The open is made with mode 0644, as narrowed by
    // the process umask.
    FileLock file(LogFile(object->log), O_RDWR | O_CREAT, LOCK_EX);
    if (file.fd() < 0) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    // The record number is derived from the file while the exclusive lock is held, so two writers
    // cannot take the same number.
    const std::string existing = ReadAll(file.fd());
    // A line cut short by a writer that died is ended, so the new record starts on its own line.
    std::string line = (!existing.empty() && existing.back() != '\n') ? "\n" : "";
    // Both time fields get the same current time, truncated to a DWORD.
    const DWORD now = static_cast<DWORD>(std::time(nullptr));
    line += std::to_string(LastRecord(existing) + 1) + "\t" + std::to_string(now) + "\t" + std::to_string(now) + "\t" +
            std::to_string(e.type) + "\t" + std::to_string(e.category) + "\t" + std::to_string(e.id) + "\t" +
            Escape(e.source) + "\t" + Escape(e.computer) + "\t" + Hex(e.sid.data(), e.sid.size()) + "\t" +
            Hex(e.data.data(), e.data.size()) + "\t" + std::to_string(e.strings.size());
    for (const auto& s : e.strings) line += "\t" + Escape(s);
    line += "\n";
    ::lseek(file.fd(), 0, SEEK_END);
    std::size_t done = 0;
    // Loops over partial writes and retries after signals. A zero or failed write is reported as
    // ERROR_DISK_FULL whatever errno says. A line left unfinished by that failure is ended by the
    // next writer and is then skipped by readers as damaged.
    while (done < line.size()) {
      const ssize_t n = ::write(file.fd(), line.data() + done, line.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
      }
      done += static_cast<std::size_t>(n);
    }
    return TRUE;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

extern "C" HANDLE WINAPI OpenEventLogW(LPCWSTR lpUNCServerName, LPCWSTR lpSourceName) {
  if (!LocalServer(lpUNCServerName)) {
    SetLastError(RPC_S_SERVER_UNAVAILABLE);
    return nullptr;
  }
  if (!lpSourceName || !*lpSourceName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  try {
    auto object = std::make_shared<LogObject>();
    const std::u16string name = lpSourceName;
    // A log's own name opens that log; a source's name opens the log it is registered under.
    if (winlayer::EqualNoCase(name, kDefaultLog) || winlayer::EqualNoCase(name, u"System") ||
        (PlainName(name) && KeyExists(std::u16string(kLogsKey) + u"\\" + name)))
      object->log = name;
    else
      object->log = LogOfSource(name);
    if (!PlainName(object->log)) object->log = kDefaultLog;
    return winlayer::InsertHandle(object);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

extern "C" BOOL WINAPI ReadEventLogW(HANDLE hEventLog, DWORD dwReadFlags, DWORD dwRecordOffset, LPVOID lpBuffer,
                                     DWORD nNumberOfBytesToRead, DWORD* pnBytesRead,
                                     DWORD* pnMinNumberOfBytesNeeded) {
  auto object = Lookup(hEventLog);
  if (!object || object->forSource) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  const bool sequential = dwReadFlags & EVENTLOG_SEQUENTIAL_READ;
  const bool seek = dwReadFlags & EVENTLOG_SEEK_READ;
  const bool forwards = dwReadFlags & EVENTLOG_FORWARDS_READ;
  const bool backwards = dwReadFlags & EVENTLOG_BACKWARDS_READ;
  // Exactly one of sequential and seek, and exactly one of forwards and backwards, must be given.
  if (sequential == seek || forwards == backwards || !pnBytesRead || !pnMinNumberOfBytesNeeded ||
      (nNumberOfBytesToRead && !lpBuffer)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *pnBytesRead = 0;
  *pnMinNumberOfBytesNeeded = 0;
  try {
    // Each call reads and parses the whole file again, so records appended since the last call are
    // seen.
    const std::vector<Event> events = ReadEvents(object->log);
    // Position in the list of the first record to hand out.
    std::ptrdiff_t at = -1;
    auto indexOf = [&](DWORD record) -> std::ptrdiff_t {
      for (std::size_t i = 0; i < events.size(); ++i)
        if (events[i].record == record) return static_cast<std::ptrdiff_t>(i);
      return -1;
    };
    if (seek) {
      // A seek must name a record number present in the file. A seek also moves the sequential
      // position kept in next.
      at = indexOf(dwRecordOffset);
      if (at < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
    } else if (object->next == 0) {
      at = events.empty() ? -1 : forwards ? 0 : static_cast<std::ptrdiff_t>(events.size()) - 1;
    } else {
      // If the awaited record has not been written yet, indexOf gives -1 and the read ends with
      // ERROR_HANDLE_EOF.
      at = indexOf(object->next);
    }
    if (at < 0) {
      SetLastError(ERROR_HANDLE_EOF);
      return FALSE;
    }
    auto* out = static_cast<BYTE*>(lpBuffer);
    DWORD used = 0;
    std::ptrdiff_t i = at;
    // Copies as many whole records as fit. Only when the first record does not fit does the call
    // fail, reporting that record's size. For example, a forward read that hands out records 1–3
    // sets next to 4, and later reads return EOF until a writer appends record 4. used never
    // exceeds nNumberOfBytesToRead, so the subtraction cannot wrap.
    for (; i >= 0 && i < static_cast<std::ptrdiff_t>(events.size()); i += forwards ? 1 : -1) {
      const std::vector<BYTE> record = BuildRecord(events[static_cast<std::size_t>(i)]);
      if (record.size() > nNumberOfBytesToRead - used) {
        if (used == 0) {
          *pnMinNumberOfBytesNeeded = static_cast<DWORD>(record.size());
          SetLastError(ERROR_INSUFFICIENT_BUFFER);
          return FALSE;
        }
        break;
      }
      std::memcpy(out + used, record.data(), record.size());
      used += static_cast<DWORD>(record.size());
    }
    // The next sequential read goes on after the last record handed out; past either end it
    // waits for the record that will carry the next number.
    if (i >= 0 && i < static_cast<std::ptrdiff_t>(events.size()))
      object->next = events[static_cast<std::size_t>(i)].record;
    else
      object->next = forwards ? events.back().record + 1 : 0xFFFFFFFF;
    *pnBytesRead = used;
    return TRUE;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

extern "C" BOOL WINAPI GetNumberOfEventLogRecords(HANDLE hEventLog, PDWORD NumberOfRecords) {
  auto object = Lookup(hEventLog);
  if (!object || object->forSource) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!NumberOfRecords) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  try {
    *NumberOfRecords = static_cast<DWORD>(ReadEvents(object->log).size());
    return TRUE;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

extern "C" BOOL WINAPI CloseEventLog(HANDLE hEventLog) {
  auto object = Lookup(hEventLog);
  // Source handles are refused here and must be closed with DeregisterEventSource.
  if (!object || object->forSource) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  winlayer::RemoveHandle(hEventLog);
  return TRUE;
}
