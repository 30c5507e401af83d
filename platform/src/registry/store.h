// One registry database file: the machine's registry or a user's hive. Every process of the
// machine opens the same files; SQLite's WAL mode and locking keep them consistent, and every
// change runs in an immediate transaction so that writers queue instead of failing.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <win/types.h>

namespace winlayer::registry {

// A failure of the database itself; turned into a Windows error code at the API boundary.
struct DbError {
  int code;
};

// Well-known key ids. The machine database holds the two machine roots; a hive holds one root.
inline constexpr std::int64_t kMachineRoot = 1;  // HKEY_LOCAL_MACHINE
inline constexpr std::int64_t kUsersRoot = 2;    // HKEY_USERS (its own keys; hives are mounted beside them)
inline constexpr std::int64_t kHiveRoot = 1;

struct ChildInfo {
  std::u16string name;
  std::u16string className;
  std::int64_t written = 0;  // FILETIME ticks
};

struct ValueInfo {
  std::u16string name;
  DWORD type = 0;
  std::vector<BYTE> data;
};

struct KeyStats {
  DWORD subKeys = 0, maxSubKeyLen = 0, maxClassLen = 0;
  DWORD values = 0, maxValueNameLen = 0, maxValueLen = 0;
  std::u16string className;
  std::int64_t written = 0;
};

struct Mount {
  std::u16string name;
  std::string file;
};

class Statement;

class Store {
 public:
  enum class Kind { Machine, Hive };

  // Opens (creating when missing) the database at a host path. Throws DbError; a file that is
  // not a registry database throws DbError{SQLITE_NOTADB}.
  Store(const std::string& hostPath, Kind kind);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  const std::string& Path() const { return path_; }
  Kind kind() const { return kind_; }

  // Every use of the connection holds this lock; transactions hold it throughout.
  std::recursive_mutex& Lock() { return lock_; }

  // A read transaction for the statements of one answer, so that they see one state of the
  // database; none is begun inside a transaction already open. Held under Lock().
  class ReadScope {
   public:
    explicit ReadScope(Store& store);
    ~ReadScope();
    ReadScope(const ReadScope&) = delete;
    ReadScope& operator=(const ReadScope&) = delete;

   private:
    Store& store_;
    bool own_;
  };

  // Transactions. Write transactions are immediate: the write lock is taken at the start.
  void Begin(bool write);
  void Commit();
  void Rollback();

  bool Exists(std::int64_t key);
  std::optional<std::int64_t> Child(std::int64_t parent, std::u16string_view folded);
  bool IsVolatile(std::int64_t key);
  std::optional<std::int64_t> Parent(std::int64_t key);
  // The key's own name as it was created; nullopt for a key that is not there.
  std::optional<std::u16string> Name(std::int64_t key);
  std::int64_t CreateChild(std::int64_t parent, std::u16string_view name, std::u16string_view folded,
                           bool isVolatile, std::u16string_view className);
  bool HasChildren(std::int64_t key);
  // Deletes the key and, through the schema's cascades, its whole tree.
  void DeleteKey(std::int64_t key);
  void DeleteValuesOf(std::int64_t key);
  void DeleteChildrenOf(std::int64_t key);
  void Touch(std::int64_t key);

  // Value type and bytes; nullopt when there is no such value.
  std::optional<std::pair<DWORD, std::vector<BYTE>>> Value(std::int64_t key, std::u16string_view folded);
  // A value together with whether its key is there, in one statement: a reader outside a
  // transaction sees one state of the database at the cost of one.
  struct ValueLookup {
    bool keyExists = false;
    std::optional<std::pair<DWORD, std::vector<BYTE>>> value;
  };
  ValueLookup LookUpValue(std::int64_t key, std::u16string_view folded);
  void SetValue(std::int64_t key, std::u16string_view name, std::u16string_view folded, DWORD type,
                const BYTE* data, DWORD size);
  bool DeleteValue(std::int64_t key, std::u16string_view folded);

  std::vector<ChildInfo> Children(std::int64_t key);
  // The index-th sub key (in folded-name order) or value (in the order of creation). A walk
  // with rising indexes costs one indexed step per call: the place of the last answer is kept
  // per key while the key's change stamp (its last-write time, which every change of its
  // values or sub keys raises) stays the same.
  std::optional<ChildInfo> ChildAt(std::int64_t key, DWORD index);
  std::optional<ValueInfo> ValueAt(std::int64_t key, DWORD index);
  KeyStats Stats(std::int64_t key);

  // Hive mounts under HKEY_USERS, kept in the machine database.
  std::optional<Mount> MountByName(std::u16string_view folded);
  std::optional<Mount> MountByFile(const std::string& file);
  std::vector<Mount> Mounts();
  bool AddMount(std::u16string_view name, std::u16string_view folded, const std::string& file);
  bool RemoveMount(std::u16string_view folded);

  void Checkpoint();

 private:
  friend class Statement;
  sqlite3_stmt* Prepare(const char* sql);
  void Exec(const char* sql);
  // Steps a statement without rows once, through the kept statements.
  void Run(const char* sql);
  void CreateSchema(Kind kind);
  // Adds the keys and values a fresh machine has, once per database.
  void SeedMachineDefaults();
  bool IsSetUp(Kind kind);

  std::string path_;
  Kind kind_;
  sqlite3* db_ = nullptr;
  std::recursive_mutex lock_;
  std::unordered_map<const char*, sqlite3_stmt*> statements_;

  // Where the last enumeration of a key stopped.
  struct Cursor {
    std::int64_t stamp = 0;
    DWORD index = 0;
    std::int64_t valueId = 0;  // values: the row id of the index-th value
    std::string folded;        // sub keys: the folded name of the index-th sub key
  };
  static constexpr std::size_t kMaxCursors = 256;  // keys being walked at once; more start over
  std::unordered_map<std::int64_t, Cursor> valueCursors_;
  std::unordered_map<std::int64_t, Cursor> childCursors_;
  std::optional<std::int64_t> Stamp(std::int64_t key);
};

// Current boot id: $WINLAYER_BOOT_ID when set (tests simulate a reboot), else the kernel's.
std::string BootId();

// Current time as FILETIME ticks (100 ns since 1601).
std::int64_t NowTicks();

}  // namespace winlayer::registry
