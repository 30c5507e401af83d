// The printer's paper list: the registry records below "PapersList", their seeding from the
// driver's data file, saving, merging, the session's paper-list lock and the per-printer cache.
#include <settings/paper_list.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <new>

#include <settings/devmode.h>
#include <settings/printer_key.h>
#include <win/layer.h>

#include "store/store_internal.h"

using namespace qvsettings;

namespace {

constexpr const WCHAR* kPaperSection = u"Paper Size Definitions";
constexpr const WCHAR* kUnknownPaper = u"Unknown Paper Size";
// Titles are read from the registry up to this many characters; a longer one is not trusted.
constexpr std::size_t kRegistryTitleChars = 64;
// The data file's titles are copied up to this many characters.
constexpr DWORD kIniTitleBuffer = 64;
constexpr DWORD kUnitsBuffer = 260;
constexpr DWORD kMissingSide = 1000;

struct UnitBounds {
  DWORD lowest;
  DWORD highest;
};
// Inclusive bounds of a side per unit; both largest sides are 32766 mm.
constexpr UnitBounds kBounds[] = {{4, 129000}, {10, 327660}, {10, 200000}};

// Registry names are joined under the maker key, so each printer's list sits in its own
// "PapersList" subkey below HKEY_CURRENT_USER.
std::u16string PapersListPath(std::u16string_view registryName) {
  return JoinKey(kMakerKey, std::u16string(registryName) + u"\\PapersList");
}

std::optional<std::u16string> RegistryNameOf(const QuorvaneDEVMODE* devmode) {
  WCHAR name[kSettingsPathChars] = {};
  if (!GetRegistryNameByPrinterID(devmode, name, sizeof name)) return std::nullopt;
  return std::u16string(name);
}

// Yields nullopt unless the value exists, is REG_DWORD and is exactly four bytes long, so every
// caller falls back to its own default rather than reading a wrongly typed value.
std::optional<DWORD> ReadDwordValue(HKEY key, const WCHAR* name) {
  DWORD type = 0;
  DWORD value = 0;
  DWORD size = sizeof value;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
          ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof value)
    return std::nullopt;
  return value;
}

// Nullopt means either the list key cannot be opened or "Count" is not a proper DWORD; builders
// treat both the same as a zero count.
std::optional<DWORD> ReadCount(std::u16string_view registryName) {
  RegKey key;
  if (OpenKey(HKEY_CURRENT_USER, PapersListPath(registryName), KEY_QUERY_VALUE, key) !=
      ERROR_SUCCESS)
    return std::nullopt;
  return ReadDwordValue(key.get(), u"Count");
}

// The match ignores case. An empty, unknown or discarded units string yields pixels.
DWORD UnitFromText(std::u16string_view text) {
  if (winlayer::EqualNoCase(text, u"Inches")) return kPaperUnitHundredthsInch;
  if (winlayer::EqualNoCase(text, u"MM")) return kPaperUnitTenthsMm;
  return kPaperUnitPixels;
}

const WCHAR* UnitText(DWORD unit) {
  if (unit == kPaperUnitHundredthsInch) return u"Inches";
  if (unit == kPaperUnitTenthsMm) return u"MM";
  return u"Pixels";
}

// Units above 2 share the last row of kBounds. The side is compared as a DWORD, so a negative LONG
// becomes a huge value and fails the upper bound.
bool InBounds(LONG side, DWORD unit) {
  const UnitBounds& b = kBounds[std::min<DWORD>(unit, 2)];
  const DWORD value = static_cast<DWORD>(side);
  return value >= b.lowest && value <= b.highest;
}

void SetTitle(PaperRecord& paper, std::u16string_view title) {
  CopyCut(title, paper.Title, kPaperTitleChars);
}

// One record from its numbered key; false when the key cannot be opened.
bool ReadPaper(std::u16string_view registryName, DWORD index, PaperRecord& paper) {
  RegKey key;
  if (OpenKey(HKEY_CURRENT_USER, PapersListPath(registryName) + u"\\" + FormatDecimal(index + 1),
              KEY_QUERY_VALUE, key) != ERROR_SUCCESS)
    return false;
  // The record is reset first, so fields not read below start from a value-initialised
  // PaperRecord.
  paper = PaperRecord{};
  paper.Available = ReadDwordValue(key.get(), u"Available").value_or(0) != 0 ? 1 : 0;
  paper.AdvancedPaperSize =
      ReadDwordValue(key.get(), u"AdvancedPaperSize").value_or(0) != 0 ? 1 : 0;

  std::u16string title(kUnknownPaper);
  DWORD type = 0;
  std::vector<BYTE> data;
  if (ReadValue(key.get(), u"Title", type, data) == ERROR_SUCCESS && type == REG_SZ) {
    std::u16string stored = TextFromBytes(data);
    // An overlong stored title is dropped in favour of kUnknownPaper rather than cut.
    if (stored.size() <= kRegistryTitleChars) title = std::move(stored);
  }
  SetTitle(paper, title);

  paper.sPhysSize.x = static_cast<LONG>(ReadDwordValue(key.get(), u"Width").value_or(kMissingSide));
  paper.sPhysSize.y =
      static_cast<LONG>(ReadDwordValue(key.get(), u"Height").value_or(kMissingSide));
  // A missing code falls back to the custom base plus the index, so papers without codes still get
  // distinct codes.
  paper.WindowsPaperCode =
      ReadDwordValue(key.get(), u"WindowsPaperCode").value_or(kCustomPaperCodeBase + index);

  std::u16string units;
  if (ReadValue(key.get(), u"Units", type, data) == ERROR_SUCCESS && type == REG_SZ) {
    units = TextFromBytes(data);
    // A units string of kUnitsBuffer or more characters is discarded, which makes the paper fall
    // back to pixels.
    if (units.size() >= kUnitsBuffer) units.clear();
  }
  paper.nUnits = UnitFromText(units);

  // A size outside its unit's range would make a page no device can hold: the paper stays in
  // the list, marked, with a usable size.
  const bool widthBad = !InBounds(paper.sPhysSize.x, paper.nUnits);
  // Height is checked only when width passed, so at most one side is reset. For example, a width
  // of 0 fails every unit's lower bound: the title becomes "Error: Invalid paper size (<title>)"
  // and the width becomes kMissingSide.
  const bool heightBad = !widthBad && !InBounds(paper.sPhysSize.y, paper.nUnits);
  if (widthBad || heightBad) {
    SetTitle(paper, u"Error: Invalid paper size (" + title + u")");
    (widthBad ? paper.sPhysSize.x : paper.sPhysSize.y) = kMissingSide;
  }
  return true;
}

// Returns nullptr and leaves *count untouched when the count is missing, zero, above
// kMaxPaperListEntries, or when any numbered key fails to open. On success the caller owns the
// array and frees it with FreePaperList.
PaperRecord* ReadList(std::u16string_view registryName, DWORD* count) {
  auto stored = ReadCount(registryName);
  if (!stored || *stored == 0) return nullptr;
  const DWORD n = *stored;
  if (n > kMaxPaperListEntries) return nullptr;
  // The unique_ptr frees the partly read array on every early return; release hands it over only
  // after all n records are read.
  std::unique_ptr<PaperRecord[]> papers(new (std::nothrow) PaperRecord[n]);
  if (!papers) return nullptr;
  for (DWORD i = 0; i < n; ++i) {
    if (!ReadPaper(registryName, i, papers[i])) return nullptr;
  }
  *count = n;
  return papers.release();
}

LONG WriteDwordIn(HKEY key, const WCHAR* name, DWORD value) { return WriteDword(key, name, value); }

}  // namespace

// ---- Lock ----

namespace {
// The thread that holds the session's lock in this process; 0 when none.
std::atomic<DWORD> g_paperListOwner{0};
}  // namespace

// Reentrant per thread: if this thread already holds the lock, nullptr is returned without
// waiting. Because UnlockPaperList ignores nullptr, only the outermost call releases the named
// mutex.
HANDLE LockPaperList() {
  const DWORD self = GetCurrentThreadId();
  if (g_paperListOwner.load() == self) return nullptr;
  HANDLE mutex = CreateMutexW(nullptr, FALSE, kPaperListMutexName);
  if (!mutex) return nullptr;
  // An abandoned mutex is taken all the same: the list lives in the registry, whose writes are
  // whole, so a holder that died left nothing half done.
  WaitForSingleObject(mutex, INFINITE);
  g_paperListOwner.store(self);
  return mutex;
}

void UnlockPaperList(HANDLE lock) {
  if (!lock) return;
  // The owner is cleared before the release, so a thread that takes the mutex next never finds a
  // stale owner that matches its own id.
  g_paperListOwner.store(0);
  ReleaseMutex(lock);
  CloseHandle(lock);
}

HANDLE BeginPaperListAccess() { return LockPaperList(); }
void EndPaperListAccess(HANDLE lock) { UnlockPaperList(lock); }

// ---- Builders ----

PaperRecord* BuildPaperList(LPCWSTR dataFile, DWORD* count, const QuorvaneDEVMODE* devmode) {
  if (!count) return nullptr;
  *count = 0;
  // The list is seeded from the data file only when the registry has no count or a zero count.
  // Existing entries, including ones the user has edited, are never overwritten here.
  return Guarded<PaperRecord*>(nullptr, [&]() -> PaperRecord* {
    auto name = RegistryNameOf(devmode);
    if (!name) return nullptr;
    auto stored = ReadCount(*name);
    if (!stored || *stored == 0) {
      if (!InitPaperListInRegistry(dataFile, name->c_str())) return nullptr;
    }
    return ReadList(*name, count);
  });
}

// Unlike BuildPaperList, this never seeds, so it returns nullptr for a printer whose list was
// never written.
PaperRecord* BuildPaperListFromRegistryOnly(DWORD* count, const QuorvaneDEVMODE* devmode) {
  if (!count) return nullptr;
  *count = 0;
  return Guarded<PaperRecord*>(nullptr, [&]() -> PaperRecord* {
    auto name = RegistryNameOf(devmode);
    if (!name) return nullptr;
    return ReadList(*name, count);
  });
}

PaperRecord* BuildPaperListForPrinter(LPCWSTR printerName, DWORD* count,
                                      const QuorvaneDEVMODE* devmode) {
  if (!count) return nullptr;
  *count = 0;
  WCHAR dataFile[kSettingsPathChars] = {};
  // The data file is looked up by printer name and then handled exactly as in BuildPaperList.
  if (!printerName || !GetDataFileByPrinterName(printerName, dataFile)) return nullptr;
  return BuildPaperList(dataFile, count, devmode);
}

void FreePaperList(PaperRecord* papers) { delete[] papers; }

// Papers in the data file are numbered from 1 under keys like "Paper3 Width"; paper 3 is written
// to registry key "3", the same key ReadPaper reads for index 2.
BOOL InitPaperListInRegistry(LPCWSTR dataFile, LPCWSTR registryName) {
  if (!dataFile || !registryName) return FALSE;
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    RegKey list;
    if (CreateKey(HKEY_CURRENT_USER, PapersListPath(registryName), REG_OPTION_NON_VOLATILE,
                  KEY_ALL_ACCESS, list) != ERROR_SUCCESS)
      return FALSE;
    const UINT n = GetPrivateProfileIntW(kPaperSection, u"Number of Paper Sizes", 0, dataFile);
    if (n == 0 || n > kMaxPaperListEntries) return FALSE;
    // Count is written before any paper, so a failure part-way leaves a count whose higher keys
    // are missing, and ReadList then returns nullptr.
    if (WriteDwordIn(list.get(), u"Count", n) != ERROR_SUCCESS) return FALSE;
    auto readInt = [&](UINT paper, const char16_t* field, int fallback) {
      std::u16string key = winlayer::Format(u"Paper%d %s", static_cast<int>(paper), field);
      return static_cast<DWORD>(GetPrivateProfileIntW(kPaperSection, key.c_str(), fallback, dataFile));
    };
    auto readText = [&](UINT paper, const char16_t* field, const WCHAR* fallback, DWORD chars) {
      std::u16string key = winlayer::Format(u"Paper%d %s", static_cast<int>(paper), field);
      std::vector<WCHAR> buffer(chars, 0);
      // The read is bounded by the buffer size, so a longer title is cut to kIniTitleBuffer minus
      // one characters.
      GetPrivateProfileStringW(kPaperSection, key.c_str(), fallback, buffer.data(), chars, dataFile);
      return std::u16string(buffer.data());
    };
    for (UINT paper = 1; paper <= n; ++paper) {
      RegKey key;
      if (CreateKey(list.get(), FormatDecimal(paper), REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                    key) != ERROR_SUCCESS)
        return FALSE;
      const HKEY k = key.get();
      // Write helpers return nonzero on failure, so the chain stops at the first failed write.
      if (WriteText(k, u"Title", readText(paper, u"Title", kUnknownPaper, kIniTitleBuffer)) ||
          WriteDwordIn(k, u"Available", readInt(paper, u"Available", 0)) ||
          WriteDwordIn(k, u"AdvancedPaperSize", readInt(paper, u"AdvancedPaperSize", 0)) ||
          WriteDwordIn(k, u"Width", readInt(paper, u"Width", kMissingSide)) ||
          WriteDwordIn(k, u"Height", readInt(paper, u"Height", kMissingSide)) ||
          WriteDwordIn(k, u"WindowsPaperCode",
                       readInt(paper, u"WindowsPaperCode", kCustomPaperCodeBase)) ||
          WriteText(k, u"Units", readText(paper, u"Units", u"MM", kUnitsBuffer)))
        return FALSE;
    }
    return TRUE;
  });
}

// A count of 0 writes Count 0, which makes the next BuildPaperList seed the list again from the
// data file. Numbered keys above count are left in place, and ReadList ignores them.
BOOL SavePaperList(const PaperRecord* papers, DWORD count, LPCWSTR registryName) {
  if (!registryName || (!papers && count != 0)) return FALSE;
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    RegKey list;
    if (CreateKey(HKEY_CURRENT_USER, PapersListPath(registryName), REG_OPTION_NON_VOLATILE,
                  KEY_ALL_ACCESS, list) != ERROR_SUCCESS)
      return FALSE;
    if (WriteDwordIn(list.get(), u"Count", count) != ERROR_SUCCESS) return FALSE;
    for (DWORD i = 0; i < count; ++i) {
      const PaperRecord& p = papers[i];
      RegKey key;
      if (CreateKey(list.get(), FormatDecimal(i + 1), REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                    key) != ERROR_SUCCESS)
        return FALSE;
      const HKEY k = key.get();
      // The title is the caller's buffer: never read past its end.
      const std::u16string_view title(p.Title,
                                      std::find(p.Title, p.Title + kPaperTitleChars, u'\0') - p.Title);
      if (WriteText(k, u"Title", title) || WriteDwordIn(k, u"Available", p.Available) ||
          WriteDwordIn(k, u"AdvancedPaperSize", p.AdvancedPaperSize) ||
          WriteDwordIn(k, u"Width", static_cast<DWORD>(p.sPhysSize.x)) ||
          WriteDwordIn(k, u"Height", static_cast<DWORD>(p.sPhysSize.y)) ||
          WriteDwordIn(k, u"WindowsPaperCode", p.WindowsPaperCode) ||
          WriteText(k, u"Units", UnitText(p.nUnits)))
        return FALSE;
    }
    return TRUE;
  });
}

// Every record of a is kept in order. A record of b is appended only if no title in a matches it,
// ignoring case. The caller frees the result with FreePaperList.
PaperRecord* MergePaperLists(const PaperRecord* a, DWORD countA, const PaperRecord* b,
                             DWORD countB, DWORD* count) {
  if (count) *count = 0;
  if (!a || !b || !count || countA == 0 || countB == 0) return nullptr;
  return Guarded<PaperRecord*>(nullptr, [&]() -> PaperRecord* {
    const std::size_t total = std::size_t(countA) + countB;
    // The sum is taken in size_t so that two large counts cannot wrap before this check.
    if (total > std::numeric_limits<DWORD>::max()) return nullptr;
    std::unique_ptr<PaperRecord[]> merged(new (std::nothrow) PaperRecord[total]);
    if (!merged) return nullptr;
    auto titleOf = [](const PaperRecord& p) {
      return std::u16string_view(p.Title,
                                 std::find(p.Title, p.Title + kPaperTitleChars, u'\0') - p.Title);
    };
    std::copy_n(a, countA, merged.get());
    DWORD n = countA;
    for (DWORD j = 0; j < countB; ++j) {
      const PaperRecord& paper = b[j];
      const bool known = std::any_of(a, a + countA, [&](const PaperRecord& p) {
        return winlayer::EqualNoCase(titleOf(p), titleOf(paper));
      });
      if (known) continue;
      merged[n] = paper;
      const bool clashes = std::any_of(a, a + countA, [&](const PaperRecord& p) {
        return p.WindowsPaperCode == paper.WindowsPaperCode;
      });
      // The replacement code is one above the highest code placed so far, and never below the
      // custom base plus one. For example, with merged codes {9, base+4}, a clashing paper gets
      // base+5.
      if (clashes) {
        DWORD highest = kCustomPaperCodeBase;
        for (DWORD i = 0; i < n; ++i) highest = std::max(highest, merged[i].WindowsPaperCode);
        merged[n].WindowsPaperCode = highest + 1;
      }
      ++n;
    }
    *count = n;
    return merged.release();
  });
}

// ---- The process's cached lists ----

namespace {

// Printer names compare without case, so names differing only in case share one cached list.
struct NameLess {
  bool operator()(const std::u16string& a, const std::u16string& b) const {
    return winlayer::CompareNoCase(a, b) < 0;
  }
};

// One list per printer: a process that serves several printers (the spooler, an application
// printing to two of them) must not range-check one printer's records against another's papers.
// Used only under the paper-list lock; the std::mutex guards the map against threads of this
// process that bracket nothing (a nested call of the lock's holder takes no named lock).
struct PaperCache {
  std::mutex lock;
  std::map<std::u16string, std::vector<PaperRecord>, NameLess> lists;
};

// The cache is a function-local static, built on first use and kept for the life of the process.
PaperCache& Cache() {
  static PaperCache cache;
  return cache;
}

std::vector<PaperRecord> BuildForCache(HANDLE printer, const QuorvaneDEVMODE* devmode) {
  WCHAR dataFile[kSettingsPathChars] = {};
  // Without a printer handle or data file, the list comes from the registry alone and is never
  // seeded.
  const bool haveFile = printer && GetDataFile(printer, dataFile, nullptr);
  DWORD count = 0;
  PaperRecord* papers = haveFile ? BuildPaperList(dataFile, &count, devmode)
                                 : BuildPaperListFromRegistryOnly(&count, devmode);
  // When the build fails, papers is nullptr and count is 0, which gives an empty vector; delete[]
  // on nullptr does nothing.
  std::vector<PaperRecord> list(papers, papers + count);
  FreePaperList(papers);
  return list;
}

}  // namespace

// The caller receives a copy, so later reloads never change a vector it already holds. A cached
// empty list counts as missing and is rebuilt, as is any list when reload is set.
std::vector<PaperRecord> CopyCachedPaperList(HANDLE printer, const QuorvaneDEVMODE* devmode,
                                             BOOL reload) {
  return Guarded<std::vector<PaperRecord>>({}, [&]() -> std::vector<PaperRecord> {
    auto name = RegistryNameOf(devmode);
    if (!name) return {};
    HANDLE lock = LockPaperList();
    // The destructor releases the lock on every return path, including the early cache hit. A
    // nested call releases nothing, because its handle is nullptr.
    struct Unlock {
      HANDLE h;
      ~Unlock() { UnlockPaperList(h); }
    } unlock{lock};
    PaperCache& cache = Cache();
    {
      std::lock_guard guard(cache.lock);
      auto it = cache.lists.find(*name);
      if (it != cache.lists.end() && !it->second.empty() && !reload) return it->second;
    }
    // The map mutex is not held while building, so other threads of this process can still look up
    // cached lists in the meantime.
    std::vector<PaperRecord> built = BuildForCache(printer, devmode);
    std::lock_guard guard(cache.lock);
    cache.lists[*name] = built;
    return built;
  });
}

// Clearing the cache makes the next CopyCachedPaperList for each printer rebuild its list from the
// registry.
void FreeCachedPaperLists() {
  PaperCache& cache = Cache();
  std::lock_guard guard(cache.lock);
  cache.lists.clear();
}

// ---- INI helpers ----

void ReadIniString(LPWSTR buffer, DWORD chars, LPCWSTR defaultText, LPCWSTR key, LPCWSTR section,
                   LPCWSTR file) {
  // With no buffer or no room, nothing is written, not even a terminator.
  if (!buffer || chars == 0) return;
  // The default may be the buffer itself: it is copied before the buffer is written.
  std::u16string fallback(View(defaultText));
  GetPrivateProfileStringW(section, key, fallback.c_str(), buffer, chars, file);
}

BOOL WriteIniInt(LPCWSTR section, LPCWSTR key, int value, LPCWSTR file) {
  // The value is written as its decimal text, so reading it back with GetPrivateProfileIntW
  // returns the same number.
  std::u16string text = FormatDecimal(value);
  return WritePrivateProfileStringW(section, key, text.c_str(), file);
}
