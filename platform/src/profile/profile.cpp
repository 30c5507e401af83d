// The private-profile (INI file) functions.
//
// A file is read whole and decoded into one compact text of its lines; lookups take the first
// section and the first key that match without case. Writers edit that text and write the whole
// file to a temporary file in the same folder that then replaces the original, so a reader never
// sees a half-written file; writers of one file queue on a lock on its folder, whatever their
// state roots, and remove temporary files that killed writers left.
//
// Last errors: a value or list that was found is ERROR_SUCCESS, a truncated one ERROR_MORE_DATA,
// a missing file, section or key (the default is used) ERROR_FILE_NOT_FOUND, a file that
// cannot be read the reason (ERROR_ACCESS_DENIED, ERROR_FILE_INVALID for one too large). A
// write whose file would be too large to read fails with ERROR_FILE_TOO_LARGE.

#include <win/layer.h>
#include <win/profile.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "file/ansi.h"
#include "registry/casefold.h"

namespace winlayer::profile {
namespace {

// INI files are settings, not data: anything larger is refused rather than parsed, and no write
// makes a file larger, so that what one process writes every other can read.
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

// The parsed form of a file: its text decoded to UTF-16, each line ended by one NUL in place of
// its line end (a NUL read from the file is dropped, as no terminated string could return it),
// and where each section's header, body and end lie in that text. It costs about twice the
// file's size and twelve bytes a section, whatever the shape of the lines, and one parse serves
// every lookup. Writers edit the text in place; a line that a writer gives with a line break
// in it stays one line until the file is read again.
struct Document {
  struct Span {
    std::uint32_t header;  // start of the "[name]" line
    std::uint32_t body;    // start of the line after it
    std::uint32_t end;     // start of the next section's header, or the end of the text
  };

  Encoding encoding = Encoding::Ansi;
  std::u16string eol = u"\r\n";  // the file's first line end, used for every line written
  std::u16string text;
  std::vector<Span> sections;

  // End (the NUL) of the line that starts at `at`.
  std::size_t LineEnd(std::size_t at) const {
    const std::size_t end = text.find(u'\0', at);
    return end == std::u16string::npos ? text.size() : end;
  }

  std::u16string_view Line(std::size_t at) const { return std::u16string_view(text).substr(at, LineEnd(at) - at); }

  std::u16string_view Name(const Span& s) const {
    std::u16string_view name = Trim(Line(s.header)).substr(1);
    if (auto close = name.find(u']'); close != std::u16string_view::npos) name = name.substr(0, close);
    return Trim(name);
  }

  void Index() {
    sections.clear();
    // Offsets are 32 bits: the text of a file within the size limit is far below that.
    if (text.size() >= 0xFFFFFFFFu) throw std::length_error("INI text too long");
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = LineEnd(at);
      const std::u16string_view t = Trim(std::u16string_view(text).substr(at, end - at));
      if (!t.empty() && t.front() == u'[') {
        if (!sections.empty()) sections.back().end = static_cast<std::uint32_t>(at);
        sections.push_back({static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(std::min(end + 1, text.size())),
                            static_cast<std::uint32_t>(text.size())});
      }
      at = end + 1;
    }
    sections.shrink_to_fit();  // kept for as long as the file is cached
  }

  // The first section of that name, as every lookup sees a repeated section.
  const Span* FindSection(std::u16string_view name) const {
    for (const auto& s : sections)
      if (EqualsNoCase(Name(s), name)) return &s;
    return nullptr;
  }

  struct Entry {
    std::u16string_view key;
    std::optional<std::u16string_view> value;  // none for a line without "="
    std::size_t start, end;                      // the line, without its NUL
  };

  // Calls `f` with each entry of a section (comments and blank lines are none) until it
  // returns true; returns that entry.
  template <class F>
  std::optional<Entry> FindEntryIf(const Span& s, F&& f) const {
    for (std::size_t at = s.body; at < s.end;) {
      const std::size_t end = LineEnd(at);
      const std::u16string_view t = Trim(std::u16string_view(text).substr(at, end - at));
      if (!t.empty() && t.front() != u';') {
        Entry e{t, std::nullopt, at, end};
        if (auto eq = t.find(u'='); eq != std::u16string_view::npos) {
          e.key = Trim(t.substr(0, eq));
          e.value = Trim(t.substr(eq + 1));
        }
        if (f(e)) return e;
      }
      at = end + 1;
    }
    return std::nullopt;
  }

  std::optional<Entry> FindEntry(const Span& s, std::u16string_view key) const {
    return FindEntryIf(s, [&](const Entry& e) { return EqualsNoCase(e.key, key); });
  }
};

// Appends one line (its NUL included) to a text being built.
void AppendLine(std::u16string& text, std::u16string_view a, std::u16string_view b = {}, std::u16string_view c = {}) {
  text.append(a).append(b).append(c);
  text += u'\0';
}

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
    static const auto kWide = [] {
      std::array<char16_t, 256> table{};
      for (unsigned c = 0; c < 256; ++c) table[c] = ansi::ToWide(static_cast<unsigned char>(c));
      return table;
    }();
    text.resize(bytes.size());
    char16_t* out = text.data();
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    for (std::size_t i = 0, n = bytes.size(); i < n; ++i) out[i] = kWide[in[i]];
  }
  return text;
}

std::shared_ptr<Document> Parse(const std::string& bytes) {
  auto d = std::make_shared<Document>();
  d->text = Decode(bytes, d->encoding);
  // Line ends become one NUL each, in place: "\r\n", a lone "\r" and a lone "\n" alike.
  char16_t* t = d->text.data();
  const std::size_t size = d->text.size();
  bool eolSeen = false;
  std::size_t w = 0, lineLength = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const char16_t c = t[i];
    if (c == u'\r' || c == u'\n') {
      const bool crlf = c == u'\r' && i + 1 < size && t[i + 1] == u'\n';
      if (!eolSeen) {
        d->eol = crlf ? u"\r\n" : std::u16string(1, c);
        eolSeen = true;
      }
      if (crlf) ++i;
      t[w++] = u'\0';
      lineLength = 0;
    } else if (c != u'\0') {
      t[w++] = c;
      ++lineLength;
    }
  }
  d->text.resize(w);
  if (lineLength > 0) d->text += u'\0';  // a last line without a line end, unless it held only NULs
  d->Index();
  return d;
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
    bytes.reserve(static_cast<std::size_t>(st.st_size));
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

// What tells one state of a file from another without reading it. The change time is in it
// because nothing but a change sets it, while a copy that keeps times (or any program) can set
// the modification time back.
struct Identity {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{}, ctime{};

  explicit Identity(const struct stat& st)
      : dev(st.st_dev), ino(st.st_ino), size(st.st_size), mtime(st.st_mtim), ctime(st.st_ctim) {}

  bool operator==(const Identity& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
  }
};

// Whether a file read at `readAt` had been left alone long enough that any later change must
// show in its identity. File times come from a clock that moves in ticks and may lag the true
// time by one, so a change within a tick of the read could leave them as they were; a file
// system that keeps whole seconds only (as times without a fraction suggest) could for up to
// two seconds. A file that has not settled is read again on every read until it has.
bool Settled(const struct stat& st, const timespec& readAt) {
  static const long kTickNs = [] {
    timespec r{};
    if (::clock_getres(CLOCK_REALTIME_COARSE, &r) != 0 || r.tv_sec != 0) return 1'000'000'000L;
    return static_cast<long>(r.tv_nsec);
  }();
  const bool wholeSeconds = st.st_mtim.tv_nsec == 0 && st.st_ctim.tv_nsec == 0;
  const std::int64_t window = wholeSeconds ? 2'000'000'000LL : 2LL * kTickNs;
  auto ns = [](const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec; };
  return ns(st.st_ctim) < ns(readAt) - window;  // every change sets the change time
}

// The last file parsed, kept while its identity stays: the settings import reads hundreds of
// keys from one data file in a row. Every read still looks at the file, so that what another
// process wrote is seen by the next read.
struct Cache {
  std::mutex lock;
  std::string path;
  std::optional<Identity> identity;
  bool settled = false;  // whether the identity alone tells that the file is unchanged
  std::shared_ptr<const Document> parsed;
};

Cache& TheCache() {
  static auto* cache = new Cache;
  return *cache;
}

// Forgets a file this process has just written.
void Forget(const std::string& path) {
  auto& c = TheCache();
  std::lock_guard guard(c.lock);
  if (c.path != path) return;
  c.path.clear();
  c.identity.reset();
  c.parsed.reset();
}

// The parsed file, or nullptr with the Windows error of the read.
std::shared_ptr<const Document> Load(const std::string& path, DWORD& error) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    auto& c = TheCache();
    std::lock_guard guard(c.lock);
    if (c.parsed && c.settled && c.path == path && c.identity == Identity(st)) {
      error = ERROR_SUCCESS;
      return c.parsed;
    }
  }
  timespec readAt{};
  ::clock_gettime(CLOCK_REALTIME, &readAt);
  std::string bytes;
  error = ReadAll(path, bytes, st);
  if (error != ERROR_SUCCESS) return nullptr;
  std::shared_ptr<const Document> parsed = Parse(bytes);
  auto& c = TheCache();
  std::lock_guard guard(c.lock);
  c.path = path;
  c.identity.emplace(st);
  c.settled = Settled(st, readAt);
  c.parsed = parsed;
  return parsed;
}

std::string Encode(const Document& d) {
  std::string out;
  auto each = [&](auto&& put) {
    for (char16_t c : d.text)
      if (c == u'\0')
        for (char16_t e : d.eol) put(e);
      else
        put(c);
  };
  switch (d.encoding) {
    case Encoding::Ansi: {
      const auto lines = static_cast<std::size_t>(std::count(d.text.begin(), d.text.end(), u'\0'));
      out.resize(d.text.size() - lines + lines * d.eol.size());
      char* o = out.data();
      for (const char16_t* c = d.text.data(), *end = c + d.text.size(); c != end; ++c)
        if (*c == u'\0')
          for (char16_t e : d.eol) *o++ = static_cast<char>(e);
        else
          *o++ = *c < 0x80 ? static_cast<char>(*c) : *ToCp1252(*c);  // checked by the caller
      break;
    }
    case Encoding::Utf8: {
      std::u16string text;
      text.reserve(d.text.size() + d.text.size() / 4);
      each([&](char16_t c) { text += c; });
      out = "\xEF\xBB\xBF" + ToUtf8(text);
      break;
    }
    case Encoding::Utf16Le:
    case Encoding::Utf16Be: {
      const bool le = d.encoding == Encoding::Utf16Le;
      const auto lines = static_cast<std::size_t>(std::count(d.text.begin(), d.text.end(), u'\0'));
      out.resize(2 + 2 * (d.text.size() - lines + lines * d.eol.size()));
      char* o = out.data();
      auto put = [&](char16_t c) {
        const char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
        *o++ = le ? lo : hi;
        *o++ = le ? hi : lo;
      };
      put(u'\uFEFF');
      for (const char16_t* c = d.text.data(), *end = c + d.text.size(); c != end; ++c)
        if (*c == u'\0')
          for (char16_t e : d.eol) put(e);
        else
          put(*c);
      break;
    }
  }
  return out;
}

bool StartsWithMark(std::string_view bytes) {
  return bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF") || bytes.starts_with("\xEF\xBB\xBF");
}

bool FitsAnsi(const Document& d) {
  for (const char16_t* c = d.text.data(), *end = c + d.text.size(); c != end; ++c)
    if (*c >= 0x80 && !ToCp1252(*c)) return false;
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

// Serialises the writers of one file across processes, whatever state root each has: an
// exclusive lock on the folder that holds the file. The file itself cannot carry the lock, as
// every write replaces it, and a lock file beside it would be left behind. Writers of other
// files of the same folder wait too; each write is short. A folder that cannot be opened for
// reading falls back to a lock file under the state root, named after the file's path.
class FileLock {
 public:
  explicit FileLock(const std::string& path) {
    std::error_code ec;
    auto folder = std::filesystem::path(path).parent_path();
    if (folder.empty()) folder = ".";
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
      if (errno == ENOENT || errno == ENOTDIR) return;  // nothing can be written there; the write says why
      const std::string locks = StateRoot() + "/locks";
      std::filesystem::create_directories(locks, ec);
      const auto canonical = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
      char name[64];
      std::snprintf(name, sizeof name, "/ini-%016llx.lock",
                    static_cast<unsigned long long>(Fnv1a64(canonical.string())));
      fd_ = ::open((locks + name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    }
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

// Temporary files are the file's name, ".~" and six letters or digits (mkostemp's pattern).
constexpr std::string_view kTempMark = ".~";
constexpr std::size_t kTempSuffixChars = 6;

bool IsTempOf(std::string_view candidate, std::string_view base) {
  if (candidate.size() != base.size() + kTempMark.size() + kTempSuffixChars || !candidate.starts_with(base)) return false;
  candidate.remove_prefix(base.size());
  if (!candidate.starts_with(kTempMark)) return false;
  candidate.remove_prefix(kTempMark.size());
  for (char c : candidate)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

// Removes the temporary files that writers killed between writing and renaming left beside the
// file. Called under the file's lock, so no live writer has one.
void RemoveStaleTemps(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path file(path);
  const std::string base = file.filename().string();
  auto folder = file.parent_path();
  if (folder.empty()) folder = ".";
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!IsTempOf(it->path().filename().string(), base)) continue;
    std::error_code ignored;
    if (it->symlink_status(ignored).type() == std::filesystem::file_type::regular) ::unlink(it->path().c_str());
  }
}

// Writes the file through a temporary file in the same folder and a rename.
DWORD WriteAll(const std::string& path, const std::string& bytes, mode_t mode) {
  std::string temp = path + std::string(kTempMark) + "XXXXXX";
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
// change edit the text, and writes the file back when the change reports an edit. A result
// that readers would refuse as too large is not written: the write fails and the file stays.
template <class F>
BOOL Modify(LPCWSTR fileName, F&& change) {
  try {
    const std::string path = FilePath(fileName);
    FileLock lock(path);
    RemoveStaleTemps(path);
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
    auto doc = Parse(bytes);
    std::string().swap(bytes);
    if (!change(*doc)) {
      SetLastError(ERROR_SUCCESS);
      return TRUE;
    }
    // An ANSI file that would lose characters is kept whole as UTF-16LE instead, and so is one
    // whose bytes would start like a byte-order mark (its NULs were dropped on reading) and so
    // read back in another encoding.
    if (doc->encoding == Encoding::Ansi && !FitsAnsi(*doc)) doc->encoding = Encoding::Utf16Le;
    std::string out = Encode(*doc);
    if (doc->encoding == Encoding::Ansi && StartsWithMark(out)) {
      doc->encoding = Encoding::Utf16Le;
      out = Encode(*doc);
    }
    if (out.size() > kMaxFileBytes) {
      SetLastError(ERROR_FILE_TOO_LARGE);
      return FALSE;
    }
    rc = WriteAll(path, out, mode);
    Forget(path);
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

// Copies a list of strings, each terminated, with a final terminator, item by item as they are
// found. A list that does not fit is cut and ends in two terminators; the result is then size - 2.
class ListOut {
 public:
  ListOut(LPWSTR buffer, DWORD size) : buffer_(buffer), size_(buffer ? size : 0) {}

  void Add(std::u16string_view a, std::u16string_view b = {}, std::u16string_view c = {}) {
    any_ = true;
    Put(a);
    Put(b);
    Put(c);
    Put(std::u16string_view(u"", 1));
  }

  DWORD Finish(bool& truncated) {
    truncated = false;
    if (size_ == 0) {
      truncated = any_;
      return 0;
    }
    if (total_ + 1 <= size_) {
      buffer_[total_] = u'\0';
      if (total_ == 0 && size_ >= 2) buffer_[1] = u'\0';
      return static_cast<DWORD>(total_);
    }
    truncated = true;
    if (size_ < 2) {
      buffer_[0] = u'\0';
      return 0;
    }
    buffer_[size_ - 2] = u'\0';
    buffer_[size_ - 1] = u'\0';
    return size_ - 2;
  }

 private:
  void Put(std::u16string_view text) {
    if (total_ < size_) {
      const std::size_t n = std::min<std::size_t>(text.size(), size_ - total_);
      if (n) std::memcpy(buffer_ + total_, text.data(), n * 2);
    }
    total_ += text.size();
  }

  LPWSTR buffer_;
  DWORD size_;
  std::size_t total_ = 0;
  bool any_ = false;
};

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

// A double-terminated list as WritePrivateProfileSectionW receives it, as lines of a text.
std::u16string ListAsLines(LPCWSTR list) {
  std::u16string lines;
  for (const WCHAR* p = list; *p;) {
    const std::u16string_view line(p, Length(p));
    AppendLine(lines, line);
    p += line.size() + 1;
  }
  return lines;
}

// Names of the sections, each once (in its first place) however often it repeats, without
// copying them: sorted by a hash of the folded name, and only names of one hash compared.
std::vector<bool> FirstOfEachName(const Document& d) {
  const std::size_t n = d.sections.size();
  std::vector<std::uint64_t> hashes(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::u16string_view name = d.Name(d.sections[i]);
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&](char16_t c) {
      h = (h ^ (c & 0xFF)) * 1099511628211ull;
      h = (h ^ (c >> 8)) * 1099511628211ull;
    };
    if (std::all_of(name.begin(), name.end(), [](char16_t c) { return c < 0x80; })) {
      for (char16_t c : name) mix((c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c | 0x20) : c);
    } else {
      for (char16_t c : FoldCase(name)) mix(c);
    }
    hashes[i] = h;
  }
  std::vector<std::uint32_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::uint32_t>(i);
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return hashes[a] != hashes[b] ? hashes[a] < hashes[b] : a < b;
  });
  std::vector<bool> first(n, false);
  std::vector<std::uint32_t> kept;  // first places of the distinct names of one hash
  for (std::size_t i = 0; i < n;) {
    std::size_t j = i;
    kept.clear();
    for (; j < n && hashes[order[j]] == hashes[order[i]]; ++j) {
      const std::u16string_view name = d.Name(d.sections[order[j]]);
      const bool seen = std::any_of(kept.begin(), kept.end(),
                                    [&](std::uint32_t k) { return EqualsNoCase(d.Name(d.sections[k]), name); });
      if (!seen) {
        kept.push_back(order[j]);
        first[order[j]] = true;
      }
    }
    i = j;
  }
  return first;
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
    auto doc = Load(FilePath(lpFileName), error);
    bool truncated = false;
    DWORD n = 0;
    bool found = false;
    if (!lpAppName || !lpKeyName) {
      ListOut out(lpReturnedString, nSize);
      if (doc && !lpAppName) {
        const std::vector<bool> first = FirstOfEachName(*doc);
        for (std::size_t i = 0; i < doc->sections.size(); ++i)
          if (first[i]) out.Add(doc->Name(doc->sections[i]));
        found = true;
      } else if (doc) {
        if (const auto* s = doc->FindSection(View(lpAppName))) {
          // Keys only: a line without "=" names no key (the section's lines list it).
          doc->FindEntryIf(*s, [&](const Document::Entry& e) {
            if (e.value) out.Add(e.key);
            return false;
          });
          found = true;
        }
      }
      n = out.Finish(truncated);
    } else {
      std::optional<std::u16string> value;
      if (doc)
        if (const auto* s = doc->FindSection(View(lpAppName)))
          if (auto e = doc->FindEntry(*s, View(lpKeyName))) value = Unquote(e->value.value_or(u""));
      found = value.has_value();
      if (!value) {
        // The default loses its trailing blanks.
        std::u16string_view def = View(lpDefault);
        while (!def.empty() && IsBlank(def.back())) def.remove_suffix(1);
        value = std::u16string(def);
      }
      n = CopyString(*value, lpReturnedString, nSize, truncated);
    }
    SetLastError(!doc ? error : !found ? ERROR_FILE_NOT_FOUND : truncated ? ERROR_MORE_DATA : ERROR_SUCCESS);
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
    auto doc = Load(FilePath(lpFileName), error);
    ListOut out(lpReturnedString, nSize);
    bool found = false;
    if (doc)
      if (const auto* s = doc->FindSection(View(lpAppName))) {
        doc->FindEntryIf(*s, [&](const Document::Entry& e) {
          if (e.value)
            out.Add(e.key, u"=", *e.value);
          else
            out.Add(e.key);
          return false;
        });
        found = true;
      }
    bool truncated = false;
    const DWORD n = out.Finish(truncated);
    SetLastError(!doc ? error : !found ? ERROR_FILE_NOT_FOUND : truncated ? ERROR_MORE_DATA : ERROR_SUCCESS);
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
  return Modify(lpFileName, [&](Document& d) {
    const Document::Span* s = d.FindSection(section);
    if (!lpKeyName) {
      if (!s) return false;
      d.text.erase(s->header, s->end - s->header);
      return true;
    }
    const auto e = s ? d.FindEntry(*s, key) : std::nullopt;
    if (!lpString) {
      if (!e) return false;
      d.text.erase(e->start, e->end + 1 - e->start);
      return true;
    }
    if (e) {
      // The key keeps its spelling in the file; only the value changes.
      const std::u16string line = std::u16string(e->key) + u"=" + value;
      d.text.replace(e->start, e->end - e->start, line);
    } else if (s) {
      // After the section's last line that is not blank.
      std::size_t at = s->body;
      for (std::size_t i = s->body; i < s->end; i = d.LineEnd(i) + 1)
        if (!Trim(d.Line(i)).empty()) at = d.LineEnd(i) + 1;
      std::u16string line;
      AppendLine(line, key, u"=", value);
      d.text.insert(at, line);
    } else {
      AppendLine(d.text, u"[", section, u"]");
      AppendLine(d.text, key, u"=", value);
    }
    return true;
  });
}

extern "C" BOOL WINAPI WritePrivateProfileSectionW(LPCWSTR lpAppName, LPCWSTR lpString, LPCWSTR lpFileName) {
  if (!lpAppName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::u16string section(View(lpAppName));
  std::optional<std::u16string> body;
  if (lpString) body = ListAsLines(lpString);
  return Modify(lpFileName, [&](Document& d) {
    const Document::Span* s = d.FindSection(section);
    if (!s && !body) return false;
    if (!s) {
      AppendLine(d.text, u"[", section, u"]");
      d.text += *body;
    } else if (body) {
      d.text.replace(s->body, s->end - s->body, *body);  // the header line stays as it is
    } else {
      d.text.erase(s->header, s->end - s->header);
    }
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
