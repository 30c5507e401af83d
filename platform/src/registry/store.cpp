#include "registry/store.h"

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include <win/registry.h>

#include "registry/casefold.h"

namespace winlayer::registry {
namespace {

// Long enough that a burst of writers from many processes queues instead of failing; a
// registry call that still cannot get the lock reports an I/O failure.
constexpr int kBusyTimeoutMs = 60000;
constexpr const char* kFormat = "winlayer-registry-1";
// The set of machine defaults a machine database carries (meta "defaults"): a database made
// before a default was added gets it once, and a default a program removed stays removed.
constexpr const char* kMachineDefaults = "1";

// What every machine the system runs on has from its installation on: the .NET Framework 4
// (4.8.1, as current Windows ships it), which the e-mail sender and the uploaders need.
struct DefaultValue {
  std::u16string_view key;  // below HKEY_LOCAL_MACHINE
  std::u16string_view name;
  DWORD type;
  std::u16string_view text;  // REG_SZ
  DWORD number;              // REG_DWORD
};
constexpr std::u16string_view kNetFramework4Full = u"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full";
constexpr std::u16string_view kNetFramework4Client = u"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4\\Client";
constexpr std::array<DefaultValue, 6> kDefaultValues{{
    {kNetFramework4Full, u"Install", REG_DWORD, {}, 1},
    {kNetFramework4Full, u"Release", REG_DWORD, {}, 533320},
    {kNetFramework4Full, u"Version", REG_SZ, u"4.8.09032", 0},
    {kNetFramework4Client, u"Install", REG_DWORD, {}, 1},
    {kNetFramework4Client, u"Release", REG_DWORD, {}, 533320},
    {kNetFramework4Client, u"Version", REG_SZ, u"4.8.09032", 0},
}};

// Names are stored as blobs of UTF-16 code units: the name as given (native order) and the
// folded name big-endian, so that the database's byte order is the code-unit order.
std::string BlobOf(std::u16string_view text) {
  return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

std::string FoldedBlob(std::u16string_view folded) {
  std::string out(folded.size() * 2, '\0');
  for (std::size_t i = 0; i < folded.size(); ++i) {
    out[2 * i] = static_cast<char>(folded[i] >> 8);
    out[2 * i + 1] = static_cast<char>(folded[i] & 0xFF);
  }
  return out;
}

std::u16string TextOfBlob(const void* data, int bytes) {
  std::u16string out(static_cast<std::size_t>(bytes) / 2, u'\0');
  if (!out.empty()) std::memcpy(out.data(), data, out.size() * 2);
  return out;
}

}  // namespace

// A cached prepared statement, reset and unbound when it goes out of scope.
class Statement {
 public:
  Statement(Store& store, const char* sql) : stmt_(store.Prepare(sql)) {}
  ~Statement() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  Statement& Bind(int i, std::int64_t v) {
    Check(sqlite3_bind_int64(stmt_, i, v));
    return *this;
  }
  Statement& Bind(int i, const std::string& blob) {
    static const char kEmpty = 0;  // a null pointer would bind SQL NULL, not an empty blob
    Check(sqlite3_bind_blob(stmt_, i, blob.empty() ? &kEmpty : blob.data(), static_cast<int>(blob.size()),
                            SQLITE_TRANSIENT));
    return *this;
  }
  Statement& BindText(int i, const std::string& text) {
    Check(sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
    return *this;
  }
  Statement& BindNull(int i) {
    Check(sqlite3_bind_null(stmt_, i));
    return *this;
  }
  // True while there is a row.
  bool Step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw DbError{rc};
  }
  std::int64_t Int(int col) { return sqlite3_column_int64(stmt_, col); }
  bool IsNull(int col) { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
  std::u16string Text16(int col) {
    const void* p = sqlite3_column_blob(stmt_, col);
    return TextOfBlob(p, sqlite3_column_bytes(stmt_, col));
  }
  std::string Blob(int col) {
    const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, col));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col))) : std::string{};
  }
  std::vector<BYTE> Bytes(int col) {
    const auto* p = static_cast<const BYTE*>(sqlite3_column_blob(stmt_, col));
    int n = sqlite3_column_bytes(stmt_, col);
    return p ? std::vector<BYTE>(p, p + n) : std::vector<BYTE>{};
  }
  std::string Utf8(int col) {
    const auto* p = sqlite3_column_text(stmt_, col);
    return p ? std::string(reinterpret_cast<const char*>(p)) : std::string{};
  }

 private:
  void Check(int rc) {
    if (rc != SQLITE_OK) throw DbError{rc};
  }
  sqlite3_stmt* stmt_;
};

std::string BootId() {
  if (const char* v = std::getenv("WINLAYER_BOOT_ID"); v && *v) return v;
  // The kernel's id stays for the life of the process: read once, and never destroyed, since a
  // thread may still open a store while the program's statics are being destroyed at exit.
  static const std::string* kernel = [] {
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::string id;
    std::getline(in, id);
    return new std::string(id.empty() ? std::string("unknown-boot") : id);
  }();
  return *kernel;
}

std::int64_t NowTicks() {
  using namespace std::chrono;
  constexpr std::int64_t kUnixEpochTicks = 116444736000000000LL;
  return kUnixEpochTicks + duration_cast<microseconds>(system_clock::now().time_since_epoch()).count() * 10;
}

Store::Store(const std::string& hostPath, Kind kind) : path_(hostPath), kind_(kind) {
  int rc = sqlite3_open_v2(hostPath.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_close(db_);
    db_ = nullptr;
    throw DbError{rc};
  }
  try {
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    // Switching to WAL needs a moment without other writers; the busy handler covers most of
    // it, and a few retries cover the rest.
    for (int attempt = 0;; ++attempt) {
      char* err = nullptr;
      rc = sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, &err);
      sqlite3_free(err);
      if (rc == SQLITE_OK) break;
      if ((rc != SQLITE_BUSY && rc != SQLITE_LOCKED) || attempt > 100) throw DbError{rc};
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Exec("PRAGMA foreign_keys=ON");
    Exec("PRAGMA synchronous=NORMAL");
    CreateSchema(kind);
  } catch (...) {
    for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
    statements_.clear();
    sqlite3_close(db_);
    db_ = nullptr;
    throw;
  }
}

Store::~Store() {
  for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
  sqlite3_close(db_);
}

sqlite3_stmt* Store::Prepare(const char* sql) {
  auto it = statements_.find(sql);
  if (it != statements_.end()) return it->second;
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  if (rc != SQLITE_OK) throw DbError{rc};
  statements_.emplace(sql, stmt);
  return stmt;
}

void Store::Exec(const char* sql) {
  char* err = nullptr;
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &err);
  sqlite3_free(err);
  if (rc != SQLITE_OK) throw DbError{rc};
}

// Transactions are begun and ended by statements kept prepared, as every other: a write pays
// for its changes and not for parsing the words around them.
void Store::Run(const char* sql) {
  sqlite3_stmt* stmt = Prepare(sql);
  const int rc = sqlite3_step(stmt);
  sqlite3_reset(stmt);
  if (rc != SQLITE_DONE) throw DbError{rc};
}

void Store::Begin(bool write) { Run(write ? "BEGIN IMMEDIATE" : "BEGIN"); }
void Store::Commit() { Run("COMMIT"); }
void Store::Rollback() {
  if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

// Every process of the machine opens the databases, most often ones that are set up already
// and hold nothing of an earlier boot: a read finds that out without the write lock that the
// set-up takes (and waits for while another process writes).
bool Store::IsSetUp(Kind kind) {
  std::lock_guard guard(lock_);
  try {
    ReadScope read(*this);
    {
      Statement s(*this, "SELECT name FROM sqlite_master WHERE type='table' AND name='meta'");
      if (!s.Step()) return false;
    }
    {
      Statement s(*this, "SELECT v FROM meta WHERE k='format'");
      if (!s.Step() || s.Utf8(0) != kFormat) return false;
    }
    {
      Statement s(*this, "SELECT 1 FROM keys WHERE boot IS NOT NULL AND boot <> ? LIMIT 1");
      if (s.BindText(1, BootId()).Step()) return false;
    }
    if (kind == Kind::Machine) {
      Statement roots(*this, "SELECT count(*) FROM keys WHERE parent IS NULL AND id IN (?, ?)");
      if (!roots.Bind(1, kMachineRoot).Bind(2, kUsersRoot).Step() || roots.Int(0) != 2) return false;
      Statement accounts(*this, "SELECT count(*) FROM keys WHERE parent=? AND folded IN (?, ?, ?, ?)");
      accounts.Bind(1, kUsersRoot).Bind(2, FoldedBlob(u".default")).Bind(3, FoldedBlob(u"s-1-5-18"));
      accounts.Bind(4, FoldedBlob(u"s-1-5-19")).Bind(5, FoldedBlob(u"s-1-5-20"));
      if (!accounts.Step() || accounts.Int(0) != 4) return false;
      Statement defaults(*this, "SELECT v FROM meta WHERE k='defaults'");
      return defaults.Step() && defaults.Utf8(0) == kMachineDefaults;
    }
    Statement root(*this, "SELECT 1 FROM keys WHERE id=? AND parent IS NULL");
    if (!root.Bind(1, kHiveRoot).Step()) return false;
    Statement software(*this, "SELECT 1 FROM keys WHERE parent=? AND folded=? AND boot IS NULL");
    return software.Bind(1, kHiveRoot).Bind(2, FoldedBlob(u"software")).Step();
  } catch (const DbError&) {
    return false;  // the set-up tells what is wrong
  }
}

void Store::CreateSchema(Kind kind) {
  if (IsSetUp(kind)) return;
  std::lock_guard guard(lock_);
  Begin(true);
  try {
    // A file that holds tables but not ours is some other database, not a hive.
    bool hasMeta = false;
    bool hasOtherTables = false;
    {
      Statement s(*this, "SELECT name FROM sqlite_master WHERE type='table'");
      while (s.Step()) {
        if (s.Utf8(0) == "meta")
          hasMeta = true;
        else
          hasOtherTables = true;
      }
    }
    if (hasMeta) {
      Statement s(*this, "SELECT v FROM meta WHERE k='format'");
      if (!s.Step() || s.Utf8(0) != kFormat) throw DbError{SQLITE_NOTADB};
    } else if (hasOtherTables) {
      throw DbError{SQLITE_NOTADB};
    }
    Exec(
        "CREATE TABLE IF NOT EXISTS meta(k TEXT PRIMARY KEY, v TEXT);"
        "CREATE TABLE IF NOT EXISTS keys(id INTEGER PRIMARY KEY AUTOINCREMENT,"
        "  parent INTEGER REFERENCES keys(id) ON DELETE CASCADE, name BLOB NOT NULL, folded BLOB NOT NULL,"
        "  boot TEXT, class BLOB NOT NULL DEFAULT x'', written INTEGER NOT NULL DEFAULT 0);"
        "CREATE UNIQUE INDEX IF NOT EXISTS keys_child ON keys(parent, folded);"
        "CREATE INDEX IF NOT EXISTS keys_boot ON keys(boot) WHERE boot IS NOT NULL;"
        "CREATE TABLE IF NOT EXISTS vals(id INTEGER PRIMARY KEY AUTOINCREMENT,"
        "  key INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE, name BLOB NOT NULL, folded BLOB NOT NULL,"
        "  type INTEGER NOT NULL, data BLOB NOT NULL);"
        "CREATE UNIQUE INDEX IF NOT EXISTS vals_name ON vals(key, folded);"
        // Values are enumerated in the order of creation.
        "CREATE INDEX IF NOT EXISTS vals_order ON vals(key, id);"
        "CREATE TABLE IF NOT EXISTS mounts(folded BLOB PRIMARY KEY, name BLOB NOT NULL, file TEXT NOT NULL UNIQUE);");
    {
      Statement s(*this, "INSERT OR IGNORE INTO meta(k, v) VALUES('format', ?)");
      s.BindText(1, kFormat).Step();
    }
    const std::int64_t now = NowTicks();
    auto root = [&](std::int64_t id, std::u16string_view name) {
      Statement s(*this, "INSERT OR IGNORE INTO keys(id, parent, name, folded, written) VALUES(?, NULL, ?, ?, ?)");
      s.Bind(1, id).Bind(2, BlobOf(name)).Bind(3, FoldedBlob(name)).Bind(4, now).Step();
    };
    if (kind == Kind::Machine) {
      root(kMachineRoot, u"MACHINE");
      root(kUsersRoot, u"USER");
      // The built-in accounts' trees exist from the start, as on a fresh machine.
      for (std::u16string_view name : {u".DEFAULT", u"S-1-5-18", u"S-1-5-19", u"S-1-5-20"}) {
        std::u16string folded;
        for (char16_t c : name) folded += (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c | 0x20) : c;
        Statement s(*this, "INSERT OR IGNORE INTO keys(parent, name, folded, written) VALUES(?, ?, ?, ?)");
        s.Bind(1, kUsersRoot).Bind(2, BlobOf(name)).Bind(3, FoldedBlob(folded)).Bind(4, now).Step();
      }
      SeedMachineDefaults();
    } else {
      root(kHiveRoot, u"HIVE");
      // A user's hive comes with a lasting SOFTWARE key, as every profile made from the default
      // user's has: a program that first creates a volatile key below it must not turn the
      // whole SOFTWARE branch volatile (no lasting key could be made below it again until the
      // next boot). A hive that already holds a volatile SOFTWARE key gets it made lasting; its
      // volatile sub keys stay volatile.
      Statement make(*this, "INSERT OR IGNORE INTO keys(parent, name, folded, written) VALUES(?, ?, ?, ?)");
      make.Bind(1, kHiveRoot).Bind(2, BlobOf(u"SOFTWARE")).Bind(3, FoldedBlob(u"software")).Bind(4, now).Step();
      Statement last(*this, "UPDATE keys SET boot=NULL WHERE parent=? AND folded=?");
      last.Bind(1, kHiveRoot).Bind(2, FoldedBlob(u"software")).Step();
    }
    // Volatile keys of an earlier boot are gone; their trees hold only volatile keys. Their
    // parents count it as a change, as an enumeration of them must see.
    {
      Statement s(*this,
                  "UPDATE keys SET written=max(?, written+1) WHERE id IN "
                  "(SELECT parent FROM keys WHERE boot IS NOT NULL AND boot <> ?)");
      s.Bind(1, now).BindText(2, BootId()).Step();
    }
    {
      Statement s(*this, "DELETE FROM keys WHERE boot IS NOT NULL AND boot <> ?");
      s.BindText(1, BootId()).Step();
    }
    Commit();
  } catch (...) {
    Rollback();
    throw;
  }
}

void Store::SeedMachineDefaults() {
  {
    Statement seeded(*this, "SELECT v FROM meta WHERE k='defaults'");
    if (seeded.Step() && seeded.Utf8(0) == kMachineDefaults) return;
  }
  for (const DefaultValue& value : kDefaultValues) {
    std::int64_t key = kMachineRoot;
    std::size_t start = 0;
    while (start < value.key.size()) {
      std::size_t end = value.key.find(u'\\', start);
      if (end == std::u16string_view::npos) end = value.key.size();
      const std::u16string_view name = value.key.substr(start, end - start);
      const std::u16string folded = FoldCase(name);
      const auto child = Child(key, folded);
      key = child ? *child : CreateChild(key, name, folded, false, {});
      start = end + 1;
    }
    const std::u16string folded = FoldCase(value.name);
    if (Value(key, folded)) continue;  // a value the machine already holds is its own
    if (value.type == REG_DWORD) {
      SetValue(key, value.name, folded, REG_DWORD, reinterpret_cast<const BYTE*>(&value.number), sizeof(DWORD));
    } else {
      std::u16string text(value.text);
      SetValue(key, value.name, folded, value.type, reinterpret_cast<const BYTE*>(text.c_str()),
               static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
    }
  }
  Statement mark(*this, "INSERT OR REPLACE INTO meta(k, v) VALUES('defaults', ?)");
  mark.BindText(1, kMachineDefaults).Step();
}

bool Store::Exists(std::int64_t key) {
  Statement s(*this, "SELECT 1 FROM keys WHERE id=?");
  return s.Bind(1, key).Step();
}

std::optional<std::int64_t> Store::Child(std::int64_t parent, std::u16string_view folded) {
  Statement s(*this, "SELECT id FROM keys WHERE parent=? AND folded=?");
  if (!s.Bind(1, parent).Bind(2, FoldedBlob(folded)).Step()) return std::nullopt;
  return s.Int(0);
}

bool Store::IsVolatile(std::int64_t key) {
  Statement s(*this, "SELECT boot IS NOT NULL FROM keys WHERE id=?");
  return s.Bind(1, key).Step() && s.Int(0) != 0;
}

std::optional<std::int64_t> Store::Parent(std::int64_t key) {
  Statement s(*this, "SELECT parent FROM keys WHERE id=?");
  if (!s.Bind(1, key).Step() || s.IsNull(0)) return std::nullopt;
  return s.Int(0);
}

std::optional<std::u16string> Store::Name(std::int64_t key) {
  Statement s(*this, "SELECT name FROM keys WHERE id=?");
  if (!s.Bind(1, key).Step()) return std::nullopt;
  return s.Text16(0);
}

std::int64_t Store::CreateChild(std::int64_t parent, std::u16string_view name, std::u16string_view folded,
                                bool isVolatile, std::u16string_view className) {
  const std::int64_t now = NowTicks();
  {
    Statement s(*this, "INSERT INTO keys(parent, name, folded, boot, class, written) VALUES(?, ?, ?, ?, ?, ?)");
    s.Bind(1, parent).Bind(2, BlobOf(name)).Bind(3, FoldedBlob(folded));
    if (isVolatile)
      s.BindText(4, BootId());
    else
      s.BindNull(4);
    s.Bind(5, BlobOf(className)).Bind(6, now).Step();
  }
  const std::int64_t id = sqlite3_last_insert_rowid(db_);
  Touch(parent);
  return id;
}

bool Store::HasChildren(std::int64_t key) {
  Statement s(*this, "SELECT 1 FROM keys WHERE parent=? LIMIT 1");
  return s.Bind(1, key).Step();
}

void Store::DeleteKey(std::int64_t key) {
  std::optional<std::int64_t> parent;
  {
    Statement s(*this, "SELECT parent FROM keys WHERE id=?");
    if (s.Bind(1, key).Step() && !s.IsNull(0)) parent = s.Int(0);
  }
  Statement s(*this, "DELETE FROM keys WHERE id=?");
  s.Bind(1, key).Step();
  if (parent) Touch(*parent);
}

void Store::DeleteValuesOf(std::int64_t key) {
  Statement s(*this, "DELETE FROM vals WHERE key=?");
  s.Bind(1, key).Step();
}

void Store::DeleteChildrenOf(std::int64_t key) {
  Statement s(*this, "DELETE FROM keys WHERE parent=?");
  s.Bind(1, key).Step();
}

void Store::Touch(std::int64_t key) {
  // Strictly rising, even for changes within one clock tick: the time is the key's change stamp.
  Statement s(*this, "UPDATE keys SET written=max(?, written+1) WHERE id=?");
  s.Bind(1, NowTicks()).Bind(2, key).Step();
}

std::optional<std::pair<DWORD, std::vector<BYTE>>> Store::Value(std::int64_t key, std::u16string_view folded) {
  Statement s(*this, "SELECT type, data FROM vals WHERE key=? AND folded=?");
  if (!s.Bind(1, key).Bind(2, FoldedBlob(folded)).Step()) return std::nullopt;
  return std::make_pair(static_cast<DWORD>(s.Int(0)), s.Bytes(1));
}

Store::ValueLookup Store::LookUpValue(std::int64_t key, std::u16string_view folded) {
  // The value's row when there is one; else a row of nulls when the key is there. A found value
  // costs the plain lookup: its row is the first, and no more are stepped to.
  Statement s(*this,
              "SELECT type, data FROM vals WHERE key=?1 AND folded=?2 "
              "UNION ALL SELECT NULL, NULL FROM keys WHERE id=?1");
  ValueLookup out;
  if (!s.Bind(1, key).Bind(2, FoldedBlob(folded)).Step()) return out;
  out.keyExists = true;
  if (!s.IsNull(0)) out.value.emplace(static_cast<DWORD>(s.Int(0)), s.Bytes(1));
  return out;
}

void Store::SetValue(std::int64_t key, std::u16string_view name, std::u16string_view folded, DWORD type,
                     const BYTE* data, DWORD size) {
  // Setting a value again keeps its place in the enumeration and the case of its first name.
  // It is an update of the row alone: an insert, even one that turns into an update, also
  // rewrites the table's AUTOINCREMENT counter, one more page in the log for every write.
  const std::string foldedBlob = FoldedBlob(folded);
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  bool updated = false;
  {
    Statement s(*this, "UPDATE vals SET type=?, data=? WHERE key=? AND folded=?");
    s.Bind(1, type).Bind(2, bytes).Bind(3, key).Bind(4, foldedBlob).Step();
    updated = sqlite3_changes(db_) != 0;
  }
  if (!updated) {
    Statement s(*this, "INSERT INTO vals(key, name, folded, type, data) VALUES(?, ?, ?, ?, ?)");
    s.Bind(1, key).Bind(2, BlobOf(name)).Bind(3, foldedBlob).Bind(4, type).Bind(5, bytes).Step();
  }
  Touch(key);
}

bool Store::DeleteValue(std::int64_t key, std::u16string_view folded) {
  Statement s(*this, "DELETE FROM vals WHERE key=? AND folded=?");
  s.Bind(1, key).Bind(2, FoldedBlob(folded)).Step();
  if (sqlite3_changes(db_) == 0) return false;
  Touch(key);
  return true;
}

std::vector<ChildInfo> Store::Children(std::int64_t key) {
  std::vector<ChildInfo> out;
  Statement s(*this, "SELECT name, class, written FROM keys WHERE parent=? ORDER BY folded");
  s.Bind(1, key);
  while (s.Step()) out.push_back({s.Text16(0), s.Text16(1), s.Int(2)});
  return out;
}

Store::ReadScope::ReadScope(Store& store) : store_(store), own_(sqlite3_get_autocommit(store.db_) != 0) {
  if (own_) store_.Run("BEGIN");
}

Store::ReadScope::~ReadScope() {
  if (!own_ || sqlite3_get_autocommit(store_.db_)) return;
  try {
    sqlite3_stmt* commit = store_.Prepare("COMMIT");
    sqlite3_step(commit);
    sqlite3_reset(commit);
  } catch (const DbError&) {
    sqlite3_exec(store_.db_, "COMMIT", nullptr, nullptr, nullptr);
  }
}

std::optional<std::int64_t> Store::Stamp(std::int64_t key) {
  Statement s(*this, "SELECT written FROM keys WHERE id=?");
  if (!s.Bind(1, key).Step()) return std::nullopt;
  return s.Int(0);
}

std::optional<ChildInfo> Store::ChildAt(std::int64_t key, DWORD index) {
  ReadScope read(*this);
  const auto stamp = Stamp(key);
  if (!stamp) return std::nullopt;
  auto it = childCursors_.find(key);
  const bool resume = it != childCursors_.end() && it->second.stamp == *stamp &&
                      (index == it->second.index || index == it->second.index + 1);
  std::optional<ChildInfo> child;
  std::string folded;
  auto take = [&](Statement& s) {
    if (!s.Step()) return;
    child = ChildInfo{s.Text16(0), s.Text16(1), s.Int(2)};
    folded = s.Blob(3);
  };
  if (resume && index == it->second.index) {
    Statement s(*this, "SELECT name, class, written, folded FROM keys WHERE parent=? AND folded=?");
    s.Bind(1, key).Bind(2, it->second.folded);
    take(s);
  } else if (resume) {
    Statement s(*this,
                "SELECT name, class, written, folded FROM keys WHERE parent=? AND folded>? ORDER BY folded LIMIT 1");
    s.Bind(1, key).Bind(2, it->second.folded);
    take(s);
  } else {
    Statement s(*this,
                "SELECT name, class, written, folded FROM keys WHERE parent=? ORDER BY folded LIMIT 1 OFFSET ?");
    s.Bind(1, key).Bind(2, index);
    take(s);
  }
  if (!child) {
    if (it != childCursors_.end()) childCursors_.erase(it);
    return std::nullopt;
  }
  if (childCursors_.size() >= kMaxCursors && it == childCursors_.end()) childCursors_.clear();
  childCursors_[key] = Cursor{*stamp, index, 0, std::move(folded)};
  return child;
}

std::optional<ValueInfo> Store::ValueAt(std::int64_t key, DWORD index) {
  ReadScope read(*this);
  const auto stamp = Stamp(key);
  if (!stamp) return std::nullopt;
  auto it = valueCursors_.find(key);
  const bool resume = it != valueCursors_.end() && it->second.stamp == *stamp &&
                      (index == it->second.index || index == it->second.index + 1);
  std::optional<ValueInfo> value;
  std::int64_t id = 0;
  auto take = [&](Statement& s) {
    if (!s.Step()) return;
    value = ValueInfo{s.Text16(0), static_cast<DWORD>(s.Int(1)), s.Bytes(2)};
    id = s.Int(3);
  };
  if (resume) {
    // The same value again, or the one after it.
    Statement s(*this, index == it->second.index
                           ? "SELECT name, type, data, id FROM vals WHERE key=? AND id>=? ORDER BY id LIMIT 1"
                           : "SELECT name, type, data, id FROM vals WHERE key=? AND id>? ORDER BY id LIMIT 1");
    s.Bind(1, key).Bind(2, it->second.valueId);
    take(s);
  } else {
    Statement s(*this, "SELECT name, type, data, id FROM vals WHERE key=? ORDER BY id LIMIT 1 OFFSET ?");
    s.Bind(1, key).Bind(2, index);
    take(s);
  }
  if (!value) {
    if (it != valueCursors_.end()) valueCursors_.erase(it);
    return std::nullopt;
  }
  if (valueCursors_.size() >= kMaxCursors && it == valueCursors_.end()) valueCursors_.clear();
  valueCursors_[key] = Cursor{*stamp, index, id, {}};
  return value;
}

KeyStats Store::Stats(std::int64_t key) {
  KeyStats st;
  {
    Statement s(*this, "SELECT count(*), ifnull(max(length(name)), 0), ifnull(max(length(class)), 0) FROM keys WHERE parent=?");
    s.Bind(1, key).Step();
    st.subKeys = static_cast<DWORD>(s.Int(0));
    st.maxSubKeyLen = static_cast<DWORD>(s.Int(1) / 2);
    st.maxClassLen = static_cast<DWORD>(s.Int(2) / 2);
  }
  {
    Statement s(*this, "SELECT count(*), ifnull(max(length(name)), 0), ifnull(max(length(data)), 0) FROM vals WHERE key=?");
    s.Bind(1, key).Step();
    st.values = static_cast<DWORD>(s.Int(0));
    st.maxValueNameLen = static_cast<DWORD>(s.Int(1) / 2);
    st.maxValueLen = static_cast<DWORD>(s.Int(2));
  }
  {
    Statement s(*this, "SELECT class, written FROM keys WHERE id=?");
    if (s.Bind(1, key).Step()) {
      st.className = s.Text16(0);
      st.written = s.Int(1);
    }
  }
  return st;
}

std::optional<Mount> Store::MountByName(std::u16string_view folded) {
  Statement s(*this, "SELECT name, file FROM mounts WHERE folded=?");
  if (!s.Bind(1, FoldedBlob(folded)).Step()) return std::nullopt;
  return Mount{s.Text16(0), s.Utf8(1)};
}

std::optional<Mount> Store::MountByFile(const std::string& file) {
  Statement s(*this, "SELECT name, file FROM mounts WHERE file=?");
  if (!s.BindText(1, file).Step()) return std::nullopt;
  return Mount{s.Text16(0), s.Utf8(1)};
}

std::vector<Mount> Store::Mounts() {
  std::vector<Mount> out;
  Statement s(*this, "SELECT name, file FROM mounts ORDER BY folded");
  while (s.Step()) out.push_back({s.Text16(0), s.Utf8(1)});
  return out;
}

bool Store::AddMount(std::u16string_view name, std::u16string_view folded, const std::string& file) {
  Statement s(*this, "INSERT OR IGNORE INTO mounts(folded, name, file) VALUES(?, ?, ?)");
  s.Bind(1, FoldedBlob(folded)).Bind(2, BlobOf(name)).BindText(3, file).Step();
  return sqlite3_changes(db_) != 0;
}

bool Store::RemoveMount(std::u16string_view folded) {
  Statement s(*this, "DELETE FROM mounts WHERE folded=?");
  s.Bind(1, FoldedBlob(folded)).Step();
  return sqlite3_changes(db_) != 0;
}

void Store::Checkpoint() { sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr); }

}  // namespace winlayer::registry
