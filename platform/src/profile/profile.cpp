// The private-profile (INI file) functions.
//
// A file is read whole, decoded and split into lines; lookups take the first section and the
// first key that match without case. Writers change the lines and write the whole file to a
// temporary file in the same folder that then replaces the original, so a reader never sees a
// half-written file; writers of one file queue on a lock file under the state root.
//
// Last errors: a value or list that was found is ERROR_SUCCESS, a truncated one ERROR_MORE_DATA,
// a missing file, section or key (the default is used) ERROR_FILE_NOT_FOUND, a file that
// cannot be read the reason (ERROR_ACCESS_DENIED, ERROR_FILE_INVALID for one too large).

#include <win/layer.h>
#include <win/profile.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "file/ansi.h"
#include "registry/casefold.h"

namespace winlayer::profile {
namespace {

// INI files are settings, not data: anything larger is refused rather than parsed (a file of
// nothing but tiny sections costs about fifty times its size in memory).
constexpr std::size_t kMaxFileBytes = 8u << 20;

enum class Encoding { Ansi, Utf16Le, Utf16Be, Utf8 };

// ANSI files are in the layer's ANSI code page, mapped as the file area maps it, so that every
// byte survives a read and a write; a character the code page lacks has no byte.
std::optional<char> ToCp1252(char16_t c) {
  const char byte = ansi::FromWide(c);
  if (byte == '?' && c != u'?') return std::nullopt;
  return byte;
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string_view Trim(std::u16string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::u16string_view View(LPCWSTR text) { return text ? std::u16string_view(text, Length(text)) : std::u16string_view{}; }

struct Entry {
  std::u16string key;
  std::optional<std::u16string> value;  // none for a line without "="
  std::size_t line;
};

struct Section {
  std::u16string name;
  std::size_t header;  // line of "[name]"
  std::size_t end;     // first line after the section
  std::vector<Entry> entries;
};

struct Parsed {
  Encoding encoding = Encoding::Ansi;
  std::u16string eol = u"\r\n";
  std::vector<std::u16string> lines;
  std::vector<Section> sections;

  void Index() {
    sections.clear();
    for (std::size_t i = 0; i < lines.size(); ++i) {
      std::u16string_view t = Trim(lines[i]);
      if (t.empty() || t.front() == u';') continue;
      if (t.front() == u'[') {
        if (!sections.empty()) sections.back().end = i;
        std::u16string_view name = t.substr(1);
        if (auto close = name.find(u']'); close != std::u16string_view::npos) name = name.substr(0, close);
        sections.push_back({std::u16string(Trim(name)), i, lines.size(), {}});
        continue;
      }
      if (sections.empty()) continue;  // lines before the first section belong to none
      Entry e{{}, std::nullopt, i};
      if (auto eq = t.find(u'='); eq != std::u16string_view::npos) {
        e.key = Trim(t.substr(0, eq));
        e.value = std::u16string(Trim(t.substr(eq + 1)));
      } else {
        e.key = t;
      }
      sections.back().entries.push_back(std::move(e));
    }
    if (!sections.empty()) sections.back().end = lines.size();
  }

  Section* FindSection(std::u16string_view name) {
    for (auto& s : sections)
      if (EqualsNoCase(s.name, name)) return &s;
    return nullptr;
  }

  static const Entry* FindEntry(const Section& s, std::u16string_view key) {
    for (auto& e : s.entries)
      if (EqualsNoCase(e.key, key)) return &e;
    return nullptr;
  }
};

std::u16string Decode(const std::string& bytes, Encoding& encoding) {
  std::u16string text;
  auto utf16 = [&](std::size_t start, bool littleEndian) {
    // An odd last byte cannot be a code unit and is dropped.
    const std::size_t units = (bytes.size() - start) / 2;
    text.resize(units);
    for (std::size_t i = 0; i < units; ++i) {
      const auto a = static_cast<unsigned char>(bytes[start + 2 * i]);
      const auto b = static_cast<unsigned char>(bytes[start + 2 * i + 1]);
      text[i] = littleEndian ? static_cast<char16_t>(a | (b << 8)) : static_cast<char16_t>((a << 8) | b);
    }
  };
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
    encoding = Encoding::Utf16Le;
    utf16(2, true);
  } else if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
             static_cast<unsigned char>(bytes[1]) == 0xFF) {
    encoding = Encoding::Utf16Be;
    utf16(2, false);
  } else if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    encoding = Encoding::Utf8;
    text = FromUtf8(std::string_view(bytes).substr(3));
  } else {
    encoding = Encoding::Ansi;
    text.resize(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      text[i] = ansi::ToWide(static_cast<unsigned char>(bytes[i]));
    }
  }
  return text;
}

std::shared_ptr<Parsed> Parse(const std::string& bytes) {
  auto p = std::make_shared<Parsed>();
  const std::u16string text = Decode(bytes, p->encoding);
  bool eolSeen = false;
  std::u16string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'\r' || c == u'\n') {
      const bool crlf = c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n';
      if (!eolSeen) {
        p->eol = crlf ? u"\r\n" : std::u16string(1, c);
        eolSeen = true;
      }
      if (crlf) ++i;
      p->lines.push_back(std::move(line));
      line.clear();
    } else if (c != u'\0') {  // a NUL cannot be returned in a terminated string
      line += c;
    }
  }
  if (!line.empty()) p->lines.push_back(std::move(line));
  p->Index();
  return p;
}

// Host path of a profile file: a name without a full path lives in the Windows folder.
std::string FilePath(LPCWSTR fileName) {
  std::u16string name = fileName ? std::u16string(View(fileName)) : std::u16string(u"win.ini");
  const bool full = (name.size() >= 2 && name[1] == u':') || (!name.empty() && (name[0] == u'\\' || name[0] == u'/'));
  return full ? HostPath(name) : HostPath(u"C:\\Windows\\" + name);
}

DWORD ErrnoToWin(int e, bool reading) {
  switch (e) {
    case ENOENT:
    case ENOTDIR:
      return reading ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return ERROR_ACCESS_DENIED;
    case ENOSPC:
      return ERROR_DISK_FULL;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    default:
      return reading ? ERROR_READ_FAULT : ERROR_WRITE_FAULT;
  }
}

// Reads a whole file. On failure the Windows error is returned and `bytes` is empty.
DWORD ReadAll(const std::string& path, std::string& bytes, struct stat& st) {
  bytes.clear();
  // Not blocking: a FIFO under the name would otherwise hold the open until a writer came.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return ErrnoToWin(errno, true);
  DWORD rc = ERROR_SUCCESS;
  if (fstat(fd, &st) != 0) {
    rc = ErrnoToWin(errno, true);
  } else if (!S_ISREG(st.st_mode)) {
    // A folder, FIFO or device is no settings file.
    rc = ERROR_ACCESS_DENIED;
  } else if (static_cast<std::uint64_t>(st.st_size) > kMaxFileBytes) {
    rc = ERROR_FILE_INVALID;
  } else {
    char buffer[65536];
    for (;;) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        rc = ErrnoToWin(errno, true);
        break;
      }
      if (n == 0) break;
      bytes.append(buffer, static_cast<std::size_t>(n));
      if (bytes.size() > kMaxFileBytes) {
        rc = ERROR_FILE_INVALID;
        break;
      }
    }
  }
  ::close(fd);
  if (rc != ERROR_SUCCESS) bytes.clear();
  return rc;
}

// The last file parsed, kept while its identity (inode, size, change time) stays: the settings
// import reads hundreds of keys from one data file in a row.
struct Cache {
  std::mutex lock;
  std::string path;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  std::shared_ptr<const Parsed> parsed;
};

Cache& TheCache() {
  static auto* cache = new Cache;
  return *cache;
}

// The parsed file, or nullptr with the Windows error of the read.
std::shared_ptr<const Parsed> Load(const std::string& path, DWORD& error) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    auto& c = TheCache();
    std::lock_guard guard(c.lock);
    if (c.parsed && c.path == path && c.dev == st.st_dev && c.ino == st.st_ino && c.size == st.st_size &&
        c.mtime.tv_sec == st.st_mtim.tv_sec && c.mtime.tv_nsec == st.st_mtim.tv_nsec) {
      error = ERROR_SUCCESS;
      return c.parsed;
    }
  }
  std::string bytes;
  error = ReadAll(path, bytes, st);
  if (error != ERROR_SUCCESS) return nullptr;
  std::shared_ptr<const Parsed> parsed = Parse(bytes);
  auto& c = TheCache();
  std::lock_guard guard(c.lock);
  c.path = path;
  c.dev = st.st_dev;
  c.ino = st.st_ino;
  c.size = st.st_size;
  c.mtime = st.st_mtim;
  c.parsed = parsed;
  return parsed;
}

std::string Encode(const Parsed& p) {
  std::u16string text;
  for (const auto& line : p.lines) {
    text += line;
    text += p.eol;
  }
  std::string out;
  switch (p.encoding) {
    case Encoding::Ansi:
      out.reserve(text.size());
      for (char16_t c : text) out += *ToCp1252(c);  // checked by the caller
      break;
    case Encoding::Utf8:
      out = "\xEF\xBB\xBF" + ToUtf8(text);
      break;
    case Encoding::Utf16Le:
    case Encoding::Utf16Be: {
      const bool le = p.encoding == Encoding::Utf16Le;
      out.reserve(2 + text.size() * 2);
      out += le ? "\xFF\xFE" : "\xFE\xFF";
      for (char16_t c : text) {
        const char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
        out += le ? lo : hi;
        out += le ? hi : lo;
      }
      break;
    }
  }
  return out;
}

bool StartsWithMark(std::string_view bytes) {
  return bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF") || bytes.starts_with("\xEF\xBB\xBF");
}

bool FitsAnsi(const Parsed& p) {
  for (const auto& line : p.lines)
    for (char16_t c : line)
      if (!ToCp1252(c)) return false;
  return true;
}

std::uint64_t Fnv1a64(std::string_view text) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// Serialises the writers of one file across processes: an exclusive lock on a lock file under
// the state root named after the file's canonical path (nothing is left beside the INI file).
class FileLock {
 public:
  explicit FileLock(const std::string& path) {
    std::error_code ec;
    const std::string folder = StateRoot() + "/locks";
    std::filesystem::create_directories(folder, ec);
    const auto canonical = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
    char name[64];
    std::snprintf(name, sizeof name, "/ini-%016llx.lock",
                  static_cast<unsigned long long>(Fnv1a64(canonical.string())));
    fd_ = ::open((folder + name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ >= 0)
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_ = -1;
};

// Writes the file through a temporary file in the same folder and a rename.
DWORD WriteAll(const std::string& path, const std::string& bytes, mode_t mode) {
  std::string temp = path + ".~XXXXXX";
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // a program started meanwhile inherits nothing
  if (fd < 0) return ErrnoToWin(errno, false);
  DWORD rc = ERROR_SUCCESS;
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      rc = ErrnoToWin(errno, false);
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (rc == ERROR_SUCCESS && ::fchmod(fd, mode) != 0) rc = ErrnoToWin(errno, false);
  if (rc == ERROR_SUCCESS && ::fsync(fd) != 0) rc = ErrnoToWin(errno, false);
  if (::close(fd) != 0 && rc == ERROR_SUCCESS) rc = ErrnoToWin(errno, false);
  if (rc == ERROR_SUCCESS && ::rename(temp.c_str(), path.c_str()) != 0) rc = ErrnoToWin(errno, false);
  if (rc != ERROR_SUCCESS) ::unlink(temp.c_str());
  return rc;
}

// Runs one change of a file under its lock: reads it (a missing file starts empty), lets the
// change edit the lines, and writes the file back when the change reports an edit.
template <class F>
BOOL Modify(LPCWSTR fileName, F&& change) {
  try {
    const std::string path = FilePath(fileName);
    FileLock lock(path);
    std::string bytes;
    struct stat st {};
    DWORD rc = ReadAll(path, bytes, st);
    mode_t mode = 0666 & ~[] {
      mode_t m = ::umask(0);
      ::umask(m);
      return m;
    }();
    if (rc == ERROR_SUCCESS) {
      // A read-only file stays as it is, although the folder would allow replacing it; a
      // file without any write permission is read-only even for the superuser, as the
      // read-only attribute is on Windows.
      if ((st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
      }
      mode = st.st_mode & 07777;
    } else if (rc != ERROR_FILE_NOT_FOUND) {
      SetLastError(rc);
      return FALSE;
    }
    auto parsed = Parse(bytes);
    if (!change(*parsed)) {
      SetLastError(ERROR_SUCCESS);
      return TRUE;
    }
    // An ANSI file that would lose characters is kept whole as UTF-16LE instead, and so is one
    // whose bytes would start like a byte-order mark (its NULs were dropped on reading) and so
    // read back in another encoding.
    if (parsed->encoding == Encoding::Ansi && !FitsAnsi(*parsed)) parsed->encoding = Encoding::Utf16Le;
    std::string out = Encode(*parsed);
    if (parsed->encoding == Encoding::Ansi && StartsWithMark(out)) {
      parsed->encoding = Encoding::Utf16Le;
      out = Encode(*parsed);
    }
    rc = WriteAll(path, out, mode);
    SetLastError(rc);
    return rc == ERROR_SUCCESS;
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  } catch (...) {
    SetLastError(ERROR_GEN_FAILURE);
  }
  return FALSE;
}

// Copies one string, truncated to the buffer; returns the characters copied.
DWORD CopyString(std::u16string_view text, LPWSTR buffer, DWORD size, bool& truncated) {
  truncated = false;
  if (!buffer || size == 0) {
    truncated = !text.empty();
    return 0;
  }
  std::size_t n = text.size();
  if (n > size - 1) {
    n = size - 1;
    truncated = true;
  }
  std::memcpy(buffer, text.data(), n * 2);
  buffer[n] = u'\0';
  return static_cast<DWORD>(n);
}

// Copies a list of strings, each terminated, with a final terminator. A list that does not fit
// is cut and ends in two terminators; the result is then size - 2.
DWORD CopyList(const std::vector<std::u16string>& items, LPWSTR buffer, DWORD size, bool& truncated) {
  truncated = false;
  if (!buffer || size == 0) {
    truncated = !items.empty();
    return 0;
  }
  std::u16string all;
  for (const auto& item : items) {
    all += item;
    all += u'\0';
  }
  if (all.size() + 1 <= size) {
    std::memcpy(buffer, all.data(), all.size() * 2);
    buffer[all.size()] = u'\0';
    if (all.empty() && size >= 2) buffer[1] = u'\0';
    return static_cast<DWORD>(all.size());
  }
  truncated = true;
  if (size < 2) {
    buffer[0] = u'\0';
    return 0;
  }
  std::memcpy(buffer, all.data(), (size - 2) * 2);
  buffer[size - 2] = u'\0';
  buffer[size - 1] = u'\0';
  return size - 2;
}

std::u16string Unquote(std::u16string_view v) {
  if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
  return std::u16string(v);
}

template <class F>
DWORD GuardRead(F&& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  } catch (...) {
    SetLastError(ERROR_GEN_FAILURE);
  }
  return 0;
}

// Lines of a double-terminated list as WritePrivateProfileSectionW receives it.
std::vector<std::u16string> SplitList(LPCWSTR list) {
  std::vector<std::u16string> lines;
  for (const WCHAR* p = list; *p;) {
    std::u16string line(p);
    p += line.size() + 1;
    lines.push_back(std::move(line));
  }
  return lines;
}

// Replaces (or appends) a section's body; with no lines given, removes the section.
void ReplaceSection(Parsed& p, std::u16string_view name, const std::vector<std::u16string>* body) {
  Section* s = p.FindSection(name);
  if (s) {
    const std::size_t from = s->header, to = s->end;
    std::vector<std::u16string> replacement;
    if (body) {
      replacement.push_back(p.lines[from]);
      replacement.insert(replacement.end(), body->begin(), body->end());
    }
    p.lines.erase(p.lines.begin() + static_cast<std::ptrdiff_t>(from), p.lines.begin() + static_cast<std::ptrdiff_t>(to));
    p.lines.insert(p.lines.begin() + static_cast<std::ptrdiff_t>(from), replacement.begin(), replacement.end());
  } else if (body) {
    p.lines.push_back(u"[" + std::u16string(name) + u"]");
    p.lines.insert(p.lines.end(), body->begin(), body->end());
  }
  p.Index();
}

}  // namespace
}  // namespace winlayer::profile

using namespace winlayer;
using namespace winlayer::profile;

extern "C" DWORD WINAPI GetPrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault,
                                                 LPWSTR lpReturnedString, DWORD nSize, LPCWSTR lpFileName) {
  return GuardRead([&]() -> DWORD {
    if (!lpReturnedString) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    DWORD error = ERROR_SUCCESS;
    auto parsed = Load(FilePath(lpFileName), error);
    bool truncated = false;
    DWORD n = 0;
    bool found = false;
    if (!lpAppName || !lpKeyName) {
      std::vector<std::u16string> names;
      if (parsed && !lpAppName) {
        // A repeated section is one section (its first place), as lookups see it.
        std::unordered_set<std::u16string> seen;
        for (const auto& s : parsed->sections)
          if (seen.insert(FoldCase(s.name)).second) names.push_back(s.name);
        found = true;
      } else if (parsed) {
        for (const auto& s : parsed->sections)
          if (EqualsNoCase(s.name, View(lpAppName))) {
            for (const auto& e : s.entries) names.push_back(e.key);
            found = true;
            break;
          }
      }
      n = CopyList(names, lpReturnedString, nSize, truncated);
    } else {
      std::optional<std::u16string> value;
      if (parsed)
        for (const auto& s : parsed->sections)
          if (EqualsNoCase(s.name, View(lpAppName))) {
            if (const Entry* e = Parsed::FindEntry(s, View(lpKeyName))) value = Unquote(e->value.value_or(u""));
            break;
          }
      found = value.has_value();
      if (!value) {
        // The default loses its trailing blanks.
        std::u16string_view def = View(lpDefault);
        while (!def.empty() && IsBlank(def.back())) def.remove_suffix(1);
        value = std::u16string(def);
      }
      n = CopyString(*value, lpReturnedString, nSize, truncated);
    }
    SetLastError(!parsed ? error : !found ? ERROR_FILE_NOT_FOUND : truncated ? ERROR_MORE_DATA : ERROR_SUCCESS);
    return n;
  });
}

extern "C" UINT WINAPI GetPrivateProfileIntW(LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault, LPCWSTR lpFileName) {
  if (!lpAppName || !lpKeyName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return static_cast<UINT>(nDefault);
  }
  // Numbers are short; a longer text reads only its first characters, as Windows reads it
  // through a small buffer.
  WCHAR buffer[32];
  const DWORD n = GetPrivateProfileStringW(lpAppName, lpKeyName, u"", buffer, 32, lpFileName);
  if (n == 0) return static_cast<UINT>(nDefault);
  std::u16string_view text(buffer, n);
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == u'-' || text.front() == u'+')) {
    negative = text.front() == u'-';
    text.remove_prefix(1);
  }
  std::uint32_t value = 0;  // wraps as a 32-bit value would
  if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
    for (char16_t c : text.substr(2)) {
      int d = (c >= u'0' && c <= u'9') ? c - u'0' : (c >= u'a' && c <= u'f') ? c - u'a' + 10 : (c >= u'A' && c <= u'F') ? c - u'A' + 10 : -1;
      if (d < 0) break;
      value = value * 16 + static_cast<std::uint32_t>(d);
    }
  } else {
    for (char16_t c : text) {
      if (c < u'0' || c > u'9') break;
      value = value * 10 + static_cast<std::uint32_t>(c - u'0');
    }
  }
  return negative ? 0u - value : value;
}

extern "C" DWORD WINAPI GetPrivateProfileSectionW(LPCWSTR lpAppName, LPWSTR lpReturnedString, DWORD nSize,
                                                  LPCWSTR lpFileName) {
  return GuardRead([&]() -> DWORD {
    if (!lpAppName || !lpReturnedString) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    DWORD error = ERROR_SUCCESS;
    auto parsed = Load(FilePath(lpFileName), error);
    std::vector<std::u16string> lines;
    bool found = false;
    if (parsed)
      for (const auto& s : parsed->sections)
        if (EqualsNoCase(s.name, View(lpAppName))) {
          for (const auto& e : s.entries) lines.push_back(e.value ? e.key + u"=" + *e.value : e.key);
          found = true;
          break;
        }
    bool truncated = false;
    const DWORD n = CopyList(lines, lpReturnedString, nSize, truncated);
    SetLastError(!parsed ? error : !found ? ERROR_FILE_NOT_FOUND : truncated ? ERROR_MORE_DATA : ERROR_SUCCESS);
    return n;
  });
}

extern "C" DWORD WINAPI GetPrivateProfileSectionNamesW(LPWSTR lpszReturnBuffer, DWORD nSize, LPCWSTR lpFileName) {
  return GetPrivateProfileStringW(nullptr, nullptr, nullptr, lpszReturnBuffer, nSize, lpFileName);
}

extern "C" BOOL WINAPI WritePrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString,
                                                  LPCWSTR lpFileName) {
  if (!lpAppName) {
    // All NULL asks to flush a cache; files are always written through.
    if (!lpKeyName && !lpString) return TRUE;
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::u16string section(View(lpAppName));
  const std::u16string key(View(lpKeyName));
  const std::u16string value(View(lpString));
  return Modify(lpFileName, [&](Parsed& p) {
    if (!lpKeyName) {
      if (!p.FindSection(section)) return false;
      ReplaceSection(p, section, nullptr);
      return true;
    }
    Section* s = p.FindSection(section);
    const Entry* e = s ? Parsed::FindEntry(*s, key) : nullptr;
    if (!lpString) {
      if (!e) return false;
      p.lines.erase(p.lines.begin() + static_cast<std::ptrdiff_t>(e->line));
      p.Index();
      return true;
    }
    if (e) {
      // The key keeps its spelling in the file; only the value changes.
      p.lines[e->line] = e->key + u"=" + value;
    } else if (s) {
      std::size_t at = s->header + 1;
      for (std::size_t i = s->header + 1; i < s->end; ++i)
        if (!Trim(p.lines[i]).empty()) at = i + 1;
      p.lines.insert(p.lines.begin() + static_cast<std::ptrdiff_t>(at), key + u"=" + value);
    } else {
      p.lines.push_back(u"[" + section + u"]");
      p.lines.push_back(key + u"=" + value);
    }
    p.Index();
    return true;
  });
}

extern "C" BOOL WINAPI WritePrivateProfileSectionW(LPCWSTR lpAppName, LPCWSTR lpString, LPCWSTR lpFileName) {
  if (!lpAppName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::u16string section(View(lpAppName));
  std::optional<std::vector<std::u16string>> body;
  if (lpString) body = SplitList(lpString);
  return Modify(lpFileName, [&](Parsed& p) {
    if (!body && !p.FindSection(section)) return false;
    ReplaceSection(p, section, body ? &*body : nullptr);
    return true;
  });
}

extern "C" BOOL WINAPI WritePrivateProfileStructW(LPCWSTR lpszSection, LPCWSTR lpszKey, LPCVOID lpStruct,
                                                  UINT uSizeStruct, LPCWSTR szFile) {
  if (!lpStruct) return WritePrivateProfileStringW(lpszSection, lpszKey, nullptr, szFile);
  try {
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    const auto* bytes = static_cast<const BYTE*>(lpStruct);
    std::u16string text;
    text.reserve(static_cast<std::size_t>(uSizeStruct) * 2 + 2);
    BYTE sum = 0;
    for (UINT i = 0; i < uSizeStruct; ++i) {
      text += kDigits[bytes[i] >> 4];
      text += kDigits[bytes[i] & 0xF];
      sum = static_cast<BYTE>(sum + bytes[i]);
    }
    text += kDigits[sum >> 4];
    text += kDigits[sum & 0xF];
    return WritePrivateProfileStringW(lpszSection, lpszKey, text.c_str(), szFile);
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

extern "C" BOOL WINAPI GetPrivateProfileStructW(LPCWSTR lpszSection, LPCWSTR lpszKey, LPVOID lpStruct,
                                                UINT uSizeStruct, LPCWSTR szFile) {
  if (!lpszSection || !lpszKey || !lpStruct) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  try {
    // Read one character more than a matching value holds, so that a longer value shows.
    const std::size_t want = static_cast<std::size_t>(uSizeStruct) * 2 + 2;
    if (want + 2 > 0xFFFFFFFFu) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    std::u16string text(want + 2, u'\0');
    const DWORD n = GetPrivateProfileStringW(lpszSection, lpszKey, u"", text.data(), static_cast<DWORD>(text.size()),
                                             szFile);
    if (const DWORD read = GetLastError(); read != ERROR_SUCCESS && read != ERROR_MORE_DATA) return FALSE;
    if (n != want) {
      SetLastError(ERROR_INVALID_DATA);
      return FALSE;
    }
    auto hex = [](char16_t c) -> int {
      return (c >= u'0' && c <= u'9') ? c - u'0' : (c >= u'A' && c <= u'F') ? c - u'A' + 10 : (c >= u'a' && c <= u'f') ? c - u'a' + 10 : -1;
    };
    std::vector<BYTE> out(uSizeStruct);
    BYTE sum = 0;
    for (std::size_t i = 0; i <= uSizeStruct; ++i) {
      const int hi = hex(text[2 * i]), lo = hex(text[2 * i + 1]);
      if (hi < 0 || lo < 0) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
      }
      const auto b = static_cast<BYTE>(hi * 16 + lo);
      if (i < uSizeStruct) {
        out[i] = b;
        sum = static_cast<BYTE>(sum + b);
      } else if (b != sum) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
      }
    }
    if (uSizeStruct) std::memcpy(lpStruct, out.data(), uSizeStruct);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}
