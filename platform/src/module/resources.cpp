// Resources of module files: the ".rsrc" section of an ELF file holds the resource compiler's
// .res image; FindResourceW and its family read it. Both the section table of the file and the
// .res image are outside data: every offset, size and count is checked before it is used.
#include "module/resources.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include <win/layer.h>
#include <win/module.h>
#include <win/user.h>

#include "module/modules.h"

namespace winlayer::resources {
namespace {

// Limits with their reasons.
constexpr size_t kMaxSectionBytes = 256u << 20;  // a resource section beyond this is not one we wrote
constexpr size_t kMaxEntries = 1u << 16;          // the resource compiler's ids are 16-bit
constexpr const char* kSectionName = ".rsrc";

// Checked little-endian reads of an image.
struct Reader {
  std::span<const BYTE> bytes;
  bool Read(size_t offset, void* out, size_t size) const {
    if (offset > bytes.size() || size > bytes.size() - offset) return false;
    std::memcpy(out, bytes.data() + offset, size);
    return true;
  }
  template <class T>
  bool Get(size_t offset, T& out) const { return Read(offset, &out, sizeof out); }
};

// A type or name field: 0xFFFF and an ordinal, or a terminated UTF-16 text.
bool ReadId(const Reader& r, size_t& pos, size_t end, WORD& id, std::u16string& text) {
  WORD first;
  if (pos + 2 > end || !r.Get(pos, first)) return false;
  if (first == 0xFFFF) {
    if (pos + 4 > end || !r.Get(pos + 2, id)) return false;
    pos += 4;
    return true;
  }
  text.clear();
  for (;;) {
    WORD ch;
    if (pos + 2 > end || !r.Get(pos, ch)) return false;
    pos += 2;
    if (ch == 0) break;
    text.push_back(static_cast<char16_t>(ch));
  }
  text = ToUpper(text);  // names compare without case
  return true;
}

std::map<std::string, std::unique_ptr<Table>>& FileTables() {
  static auto* tables = new std::map<std::string, std::unique_ptr<Table>>;
  return *tables;
}

std::mutex& TablesLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

struct DataModule {
  std::string path;
  std::shared_ptr<const Table> table;
};

std::map<std::uintptr_t, std::unique_ptr<DataModule>>& DataModules() {
  static auto* modules = new std::map<std::uintptr_t, std::unique_ptr<DataModule>>;
  return *modules;
}

// Which file a table was read from, and that it has not changed since: a file written again,
// or another file put in its place, differs in one of these.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modified = 0;  // nanoseconds
  std::int64_t changed = 0;   // nanoseconds; any write or rename moves it
  bool operator==(const FileIdentity&) const = default;
};

FileIdentity IdentityOf(const struct stat& st) {
  constexpr std::int64_t kNs = 1000000000;
  return {st.st_dev, st.st_ino, st.st_size, std::int64_t{st.st_mtim.tv_sec} * kNs + st.st_mtim.tv_nsec,
          std::int64_t{st.st_ctim.tv_sec} * kNs + st.st_ctim.tv_nsec};
}

std::optional<std::vector<BYTE>> ReadSection(const std::string& path, std::string& error, FileIdentity* identity);

std::unique_ptr<Table> BuildTable(const std::string& path, DWORD& error, FileIdentity* identity = nullptr) {
  std::string why;
  auto section = ReadSection(path, why, identity);
  if (!section) {
    error = ERROR_BAD_EXE_FORMAT;
    return nullptr;
  }
  auto table = ParseRes(*section, why);
  if (!table) {
    error = ERROR_BAD_EXE_FORMAT;
    return nullptr;
  }
  return std::make_unique<Table>(std::move(*table));
}

// Tables of data-file loads, shared by every handle to the same unchanged file: a program
// that loads its resource library for each document would otherwise copy and parse the whole
// section each time. A table is never changed once built, so sharing it is safe.
struct CachedTable {
  FileIdentity identity;
  std::shared_ptr<const Table> table;
  std::uint64_t used = 0;
};
constexpr std::size_t kMaxCachedTables = 16;  // resource libraries a process reads; more evict the oldest

std::map<std::string, CachedTable>& TableCache() {
  static auto* cache = new std::map<std::string, CachedTable>;
  return *cache;
}

std::shared_ptr<const Table> SharedTable(const std::string& path, DWORD& error) {
  static std::uint64_t clock = 0;
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    std::lock_guard lock(TablesLock());
    auto it = TableCache().find(path);
    if (it != TableCache().end() && it->second.identity == IdentityOf(st)) {
      it->second.used = ++clock;
      return it->second.table;
    }
  }
  FileIdentity identity;
  std::shared_ptr<const Table> table = BuildTable(path, error, &identity);
  if (!table) return nullptr;
  std::lock_guard lock(TablesLock());
  auto& cache = TableCache();
  if (cache.size() >= kMaxCachedTables && !cache.contains(path)) {
    auto oldest = std::min_element(cache.begin(), cache.end(),
                                   [](const auto& a, const auto& b) { return a.second.used < b.second.used; });
    cache.erase(oldest);
  }
  cache[path] = CachedTable{identity, table, ++clock};
  return table;
}

}  // namespace

std::optional<Table> ParseRes(std::span<const BYTE> image, std::string& error) {
  Table table;
  if (image.size() > kMaxSectionBytes) {
    error = "resource image too large";
    return std::nullopt;
  }
  table.storage.reset(new std::uint64_t[(image.size() + 7) / 8 + 1]);
  auto* base = reinterpret_cast<BYTE*>(table.storage.get());
  if (!image.empty()) std::memcpy(base, image.data(), image.size());
  Reader r{std::span<const BYTE>(base, image.size())};
  size_t pos = 0;
  while (pos < image.size()) {
    DWORD dataSize, headerSize;
    if (!r.Get(pos, dataSize) || !r.Get(pos + 4, headerSize)) {
      error = "truncated resource header";
      return std::nullopt;
    }
    // The header holds two sizes, two ids and 16 bytes of fixed fields at the least.
    if (headerSize < 32 || headerSize > image.size() - pos || dataSize > image.size() - pos - headerSize) {
      error = "resource header or data runs past the image";
      return std::nullopt;
    }
    size_t headerEnd = pos + headerSize;
    size_t field = pos + 8;
    Entry e;
    if (!ReadId(r, field, headerEnd, e.typeId, e.typeName) || !ReadId(r, field, headerEnd, e.nameId, e.nameText)) {
      error = "resource type or name runs past its header";
      return std::nullopt;
    }
    field = (field + 3) & ~size_t{3};
    // DataVersion (4), MemoryFlags (2), LanguageId (2), Version (4), Characteristics (4).
    if (field + 16 > headerEnd || !r.Get(field + 6, e.language)) {
      error = "resource header too short for its fixed fields";
      return std::nullopt;
    }
    e.data = base + headerEnd;
    e.size = dataSize;
    bool placeholder = e.typeId == 0 && e.typeName.empty() && dataSize == 0;
    if (!placeholder) {
      if (table.entries.size() >= kMaxEntries) {
        error = "too many resources";
        return std::nullopt;
      }
      table.entries.push_back(std::move(e));
    }
    size_t next = headerEnd + dataSize;
    next = (next + 3) & ~size_t{3};
    if (next <= pos) break;
    pos = next;
  }
  return table;
}

std::optional<std::vector<BYTE>> ReadSection(const std::string& path, std::string& error) {
  return ReadSection(path, error, nullptr);
}

namespace {

std::optional<std::vector<BYTE>> ReadSection(const std::string& path, std::string& error, FileIdentity* identity) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open the file";
    return std::nullopt;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 64) {
    close(fd);
    error = "not a regular file of ELF size";
    return std::nullopt;
  }
  if (identity) *identity = IdentityOf(st);
  auto length = static_cast<size_t>(st.st_size);
  void* map = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (map == MAP_FAILED) {
    error = "cannot map the file";
    return std::nullopt;
  }
  struct Unmap {
    void* p;
    size_t n;
    ~Unmap() { munmap(p, n); }
  } unmap{map, length};
  Reader r{std::span<const BYTE>(static_cast<const BYTE*>(map), length)};
  BYTE ident[16];
  r.Read(0, ident, 16);
  if (std::memcmp(ident, "\x7f" "ELF", 4) != 0 || ident[4] != 2 || ident[5] != 1) {
    error = "not a 64-bit little-endian ELF file";
    return std::nullopt;
  }
  std::uint64_t shoff;
  WORD shentsize, shnum, shstrndx;
  if (!r.Get(0x28, shoff) || !r.Get(0x3A, shentsize) || !r.Get(0x3C, shnum) || !r.Get(0x3E, shstrndx)) {
    error = "truncated ELF header";
    return std::nullopt;
  }
  // A 16-bit e_shnum bounds the table at 65535 entries; the extended form (a count of 0 with the
  // real count in section 0) is not one we write, so it reads as no sections.
  if (shnum == 0) return std::vector<BYTE>{};
  if (shentsize != 64 || shstrndx >= shnum || shoff > length ||
      static_cast<std::uint64_t>(shnum) * 64 > length - shoff) {
    error = "section table outside the file";
    return std::nullopt;
  }
  auto sectionAt = [&](size_t i, std::uint32_t& name, std::uint64_t& offset, std::uint64_t& size) {
    size_t h = static_cast<size_t>(shoff) + i * 64;
    return r.Get(h, name) && r.Get(h + 0x18, offset) && r.Get(h + 0x20, size);
  };
  std::uint32_t strName;
  std::uint64_t strOffset, strSize;
  if (!sectionAt(shstrndx, strName, strOffset, strSize) || strOffset > length || strSize > length - strOffset) {
    error = "section names outside the file";
    return std::nullopt;
  }
  const size_t wantLength = std::strlen(kSectionName) + 1;
  for (size_t i = 0; i < shnum; ++i) {
    std::uint32_t name;
    std::uint64_t offset, size;
    if (!sectionAt(i, name, offset, size)) continue;
    if (name >= strSize || strSize - name < wantLength) continue;
    if (std::memcmp(static_cast<const BYTE*>(map) + strOffset + name, kSectionName, wantLength) != 0) continue;
    if (offset > length || size > length - offset || size > kMaxSectionBytes) {
      error = "resource section outside the file";
      return std::nullopt;
    }
    const BYTE* p = static_cast<const BYTE*>(map) + offset;
    return std::vector<BYTE>(p, p + size);
  }
  return std::vector<BYTE>{};
}

}  // namespace

const Table* TableOf(HMODULE module) {
  std::lock_guard lock(TablesLock());
  if (IsDataModule(module)) {
    auto it = DataModules().find(reinterpret_cast<std::uintptr_t>(module));
    return it == DataModules().end() ? nullptr : it->second->table.get();
  }
  auto path = ModuleFilePath(module);
  if (!path) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  auto& tables = FileTables();
  auto it = tables.find(*path);
  if (it == tables.end()) {
    DWORD error = 0;
    auto table = BuildTable(*path, error);
    if (!table) {
      SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
      return nullptr;
    }
    it = tables.emplace(*path, std::move(table)).first;
  }
  return it->second.get();
}

HMODULE LoadDataModule(const std::string& path, DWORD& error) {
  auto table = SharedTable(path, error);
  if (!table) return nullptr;
  auto module = std::make_unique<DataModule>();
  module->path = path;
  module->table = std::move(table);
  std::lock_guard lock(TablesLock());
  auto key = reinterpret_cast<std::uintptr_t>(module.get()) | 1;
  DataModules()[key] = std::move(module);
  return reinterpret_cast<HMODULE>(key);
}

bool IsDataModule(HMODULE module) { return (reinterpret_cast<std::uintptr_t>(module) & 1) != 0; }

bool FreeDataModule(HMODULE module) {
  std::lock_guard lock(TablesLock());
  return DataModules().erase(reinterpret_cast<std::uintptr_t>(module)) != 0;
}

std::optional<std::string> DataModulePath(HMODULE module) {
  std::lock_guard lock(TablesLock());
  auto it = DataModules().find(reinterpret_cast<std::uintptr_t>(module));
  if (it == DataModules().end()) return std::nullopt;
  return it->second->path;
}

}  // namespace winlayer::resources

namespace {

using winlayer::resources::Entry;
using winlayer::resources::TableOf;

bool Matches(LPCWSTR want, WORD id, const std::u16string& text) {
  if (IS_INTRESOURCE(want)) return text.empty() && id == static_cast<WORD>(reinterpret_cast<UINT_PTR>(want));
  if (want[0] == u'#') {
    // "#123" names the ordinal 123.
    UINT value = 0;
    const WCHAR* p = want + 1;
    if (!*p) return false;
    for (; *p; ++p) {
      if (*p < u'0' || *p > u'9' || value > 0xFFFF) return false;
      value = value * 10 + (*p - u'0');
    }
    return text.empty() && value <= 0xFFFF && id == value;
  }
  return !text.empty() && winlayer::EqualNoCase(text, want);
}

const Entry* FindEntry(HMODULE module, LPCWSTR type, LPCWSTR name, int language) {
  if (!type || !name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const auto* table = TableOf(module);
  if (!table) return nullptr;
  bool typeSeen = false, nameSeen = false;
  const Entry* found = nullptr;
  for (const auto& e : table->entries) {
    if (!Matches(type, e.typeId, e.typeName)) continue;
    typeSeen = true;
    if (!Matches(name, e.nameId, e.nameText)) continue;
    nameSeen = true;
    if (language < 0 || e.language == language) {
      found = &e;
      break;
    }
  }
  if (!found) {
    SetLastError(!typeSeen   ? ERROR_RESOURCE_TYPE_NOT_FOUND
                 : !nameSeen ? ERROR_RESOURCE_NAME_NOT_FOUND
                             : ERROR_RESOURCE_LANG_NOT_FOUND);
    return nullptr;
  }
  return found;
}

bool OwnedBy(HMODULE module, HRSRC info) {
  const auto* table = TableOf(module);
  if (!table || !info) return false;
  auto* e = reinterpret_cast<const Entry*>(info);
  return !table->entries.empty() && e >= table->entries.data() && e < table->entries.data() + table->entries.size();
}

}  // namespace

extern "C" {

HRSRC WINAPI FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType) {
  try {
    return reinterpret_cast<HRSRC>(const_cast<Entry*>(FindEntry(hModule, lpType, lpName, -1)));
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

HRSRC WINAPI FindResourceExW(HMODULE hModule, LPCWSTR lpType, LPCWSTR lpName, WORD wLanguage) {
  try {
    // Language 0 (neutral) takes whichever the module has.
    return reinterpret_cast<HRSRC>(
        const_cast<Entry*>(FindEntry(hModule, lpType, lpName, wLanguage == 0 ? -1 : wLanguage)));
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

HGLOBAL WINAPI LoadResource(HMODULE hModule, HRSRC hResInfo) {
  if (!OwnedBy(hModule, hResInfo)) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  auto* e = reinterpret_cast<const Entry*>(hResInfo);
  // A resource of size 0 still has an address; the table keeps one byte past every image.
  return const_cast<BYTE*>(e->data);
}

LPVOID WINAPI LockResource(HGLOBAL hResData) { return hResData; }

DWORD WINAPI SizeofResource(HMODULE hModule, HRSRC hResInfo) {
  if (!OwnedBy(hModule, hResInfo)) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return 0;
  }
  return reinterpret_cast<const Entry*>(hResInfo)->size;
}

BOOL WINAPI FreeResource(HGLOBAL) { return FALSE; }

BOOL WINAPI EnumResourceNamesW(HMODULE hModule, LPCWSTR lpType, ENUMRESNAMEPROCW lpEnumFunc, LONG_PTR lParam) {
  if (!lpType || !lpEnumFunc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  try {
    const auto* table = TableOf(hModule);
    if (!table) return FALSE;
    // One call per name: several languages of one name are one resource name.
    std::vector<const Entry*> names;
    for (const auto& e : table->entries) {
      if (!Matches(lpType, e.typeId, e.typeName)) continue;
      bool seen = false;
      for (const Entry* n : names)
        if (n->nameId == e.nameId && n->nameText == e.nameText) seen = true;
      if (!seen) names.push_back(&e);
    }
    if (names.empty()) {
      SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
      return FALSE;
    }
    for (const Entry* e : names) {
      std::u16string text = e->nameText;
      LPWSTR name = text.empty() ? MAKEINTRESOURCEW(e->nameId) : text.data();
      if (!lpEnumFunc(hModule, lpType, name, lParam)) {
        SetLastError(ERROR_RESOURCE_ENUM_USER_STOP);
        return FALSE;
      }
    }
    return TRUE;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

}  // extern "C"
