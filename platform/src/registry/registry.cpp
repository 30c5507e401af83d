// The registry functions. Keys live in SQLite databases (store.h): the machine database under
// the state root holds HKEY_LOCAL_MACHINE, the built-in accounts under HKEY_USERS and the table
// of mounted hives; each user's tree is a hive file of its own (NTUSER.DAT in the folder that
// the profile list names), mounted under HKEY_USERS as the user's SID when the user first acts.

#include <win/layer.h>
#include <win/registry.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "registry/casefold.h"
#include "registry/store.h"
#include "registry/system_account.h"

namespace winlayer::registry {
namespace {

constexpr std::u16string_view kProfileListPath = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
constexpr std::u16string_view kClassesRootPath = u"SOFTWARE\\Classes";
constexpr std::u16string_view kCurrentConfigPath = u"SYSTEM\\CurrentControlSet\\Hardware Profiles\\Current";
// Opened-key handles sit below the predefined values and never reach 2^31, so they fit the
// 32-bit fields that carry HKEYs.
constexpr UINT_PTR kFirstHandle = 0x1000;
constexpr UINT_PTR kLastHandle = 0x7FFFFFF0;

struct KeyRef {
  std::shared_ptr<Store> store;
  std::int64_t id = 0;
  bool usersRoot = false;  // HKEY_USERS itself: its children are the machine's keys and the mounts
};

struct OpenKey {
  KeyRef ref;
  REGSAM access = 0;
};

struct State {
  std::mutex lock;
  std::shared_ptr<Store> machine;
  std::map<std::string, std::shared_ptr<Store>> hives;  // by canonical host path
  std::map<std::string, std::string> userHives;          // WINLAYER_USER value -> hive file
  std::unordered_map<UINT_PTR, std::shared_ptr<OpenKey>> handles;
  UINT_PTR next = kFirstHandle;
};

void ResetState();

State& Global() {
  static State* state = [] {
    auto* s = new State;  // outlives static destructors that may still close keys
    AddStateResetHook(&ResetState);
    return s;
  }();
  return *state;
}

void ResetState() {
  auto& g = Global();
  std::lock_guard guard(g.lock);
  g.machine.reset();
  g.hives.clear();
  g.userHives.clear();
}

std::shared_ptr<Store> Machine() {
  auto& g = Global();
  std::lock_guard guard(g.lock);
  if (!g.machine) g.machine = std::make_shared<Store>(StateRoot() + "/registry.db", Store::Kind::Machine);
  return g.machine;
}

std::shared_ptr<Store> Hive(const std::string& canonicalFile) {
  auto& g = Global();
  std::lock_guard guard(g.lock);
  auto it = g.hives.find(canonicalFile);
  if (it != g.hives.end()) return it->second;
  auto store = std::make_shared<Store>(canonicalFile, Store::Kind::Hive);
  g.hives.emplace(canonicalFile, store);
  return store;
}

// Runs a registry operation; database failures become Windows codes and nothing escapes.
template <class F>
LSTATUS Guard(F&& body) {
  try {
    return body();
  } catch (const DbError& e) {
    switch (e.code & 0xFF) {
      case SQLITE_NOTADB:
      case SQLITE_CORRUPT:
        return static_cast<LSTATUS>(ERROR_BADDB);
      case SQLITE_NOMEM:
        return static_cast<LSTATUS>(ERROR_NOT_ENOUGH_MEMORY);
      case SQLITE_FULL:
        return static_cast<LSTATUS>(ERROR_DISK_FULL);
      default:
        return static_cast<LSTATUS>(ERROR_REGISTRY_IO_FAILED);
    }
  } catch (const std::bad_alloc&) {
    return static_cast<LSTATUS>(ERROR_NOT_ENOUGH_MEMORY);
  } catch (...) {
    return static_cast<LSTATUS>(ERROR_REGISTRY_IO_FAILED);
  }
}

// A write transaction on one store that rolls back unless committed.
class WriteTxn {
 public:
  explicit WriteTxn(Store& s) : store_(s), guard_(s.Lock()) { store_.Begin(true); }
  ~WriteTxn() {
    if (!done_) store_.Rollback();
  }
  void Commit() {
    store_.Commit();
    done_ = true;
  }

 private:
  Store& store_;
  std::lock_guard<std::recursive_mutex> guard_;
  bool done_ = false;
};

std::u16string_view View(LPCWSTR text) { return text ? std::u16string_view(text, Length(text)) : std::u16string_view{}; }

// Splits a key path at backslashes. One leading backslash and empty components are tolerated
// (callers write "\VolatileCheck" and trailing backslashes).
std::vector<std::u16string_view> SplitPath(std::u16string_view path) {
  std::vector<std::u16string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(u'\\', start);
    if (end == std::u16string_view::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::optional<DWORD> PredefinedIndex(HKEY key) {
  const auto v = reinterpret_cast<UINT_PTR>(key);
  const auto low = static_cast<std::uint32_t>(v);
  const UINT_PTR high = v >> 32;
  if ((high == 0 || high == 0xFFFFFFFFu) && low >= 0x80000000u && low <= 0x80000006u) return low - 0x80000000u;
  return std::nullopt;
}

REGSAM Normalize(REGSAM sam) {
  if (sam & MAXIMUM_ALLOWED) sam |= KEY_ALL_ACCESS;
  if (sam & GENERIC_READ) sam |= KEY_READ;
  if (sam & GENERIC_WRITE) sam |= KEY_WRITE;
  if (sam & GENERIC_EXECUTE) sam |= KEY_EXECUTE;
  if (sam & GENERIC_ALL) sam |= KEY_ALL_ACCESS;
  return sam & KEY_ALL_ACCESS;
}

// Walks (and with `create`, creates) the path below a key of one store. On success `ref`
// names the final key.
struct CreateArgs {
  bool isVolatile = false;
  std::u16string_view className;
  bool mayCreate = false;  // the starting handle holds KEY_CREATE_SUB_KEY
  bool created = false;    // out: the final key is new
};

LSTATUS WalkInStore(KeyRef& ref, std::span<const std::u16string_view> parts, CreateArgs* create) {
  Store& store = *ref.store;
  std::lock_guard guard(store.Lock());
  std::int64_t id = ref.id;
  std::size_t i = 0;
  {
    // The walk reads one state of the database, under one read lock. A key's sub keys go with
    // it, so a sub key found tells that the starting key is there: only a walk that finds none
    // asks for the starting key itself.
    Store::ReadScope read(store);
    for (; i < parts.size(); ++i) {
      auto child = store.Child(id, FoldCase(parts[i]));
      if (!child) break;
      id = *child;
    }
    if (i == 0 && !store.Exists(ref.id)) return ERROR_KEY_DELETED;
  }
  if (i == parts.size()) {
    ref.id = id;
    return ERROR_SUCCESS;
  }
  if (!create) return ERROR_FILE_NOT_FOUND;
  if (!create->mayCreate) return ERROR_ACCESS_DENIED;
  for (std::size_t k = i; k < parts.size(); ++k)
    if (parts[k].size() > REG_MAX_KEY_NAME_CHARS) return ERROR_INVALID_PARAMETER;

  // Walk again inside the write transaction: another process may have created or deleted
  // keys since the read.
  WriteTxn txn(store);
  if (!store.Exists(ref.id)) return ERROR_KEY_DELETED;
  id = ref.id;
  bool createdLast = false;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    const std::u16string_view part = parts[k];
    const std::u16string folded = FoldCase(part);
    if (auto child = store.Child(id, folded)) {
      id = *child;
      createdLast = false;
      continue;
    }
    if (!create->isVolatile && store.IsVolatile(id)) return ERROR_CHILD_MUST_BE_VOLATILE;
    id = store.CreateChild(id, part, folded, create->isVolatile,
                           k + 1 == parts.size() ? create->className : std::u16string_view{});
    createdLast = true;
  }
  txn.Commit();
  ref.id = id;
  create->created = createdLast;
  return ERROR_SUCCESS;
}

LSTATUS Walk(KeyRef& ref, std::span<const std::u16string_view> parts, CreateArgs* create) {
  if (ref.usersRoot && !parts.empty()) {
    // The first component under HKEY_USERS names a mounted hive or one of the machine's own
    // trees (".DEFAULT" and the built-in accounts); new keys cannot be made there.
    const std::u16string folded = FoldCase(parts.front());
    auto machine = ref.store;
    std::optional<Mount> mount;
    std::optional<std::int64_t> child;
    {
      std::lock_guard guard(machine->Lock());
      Store::ReadScope read(*machine);
      mount = machine->MountByName(folded);
      if (!mount) child = machine->Child(kUsersRoot, folded);
    }
    if (mount) {
      ref = KeyRef{Hive(mount->file), kHiveRoot, false};
    } else if (child) {
      ref = KeyRef{machine, *child, false};
    } else {
      return create ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
    }
    parts = parts.subspan(1);
  }
  if (parts.empty()) {
    std::lock_guard guard(ref.store->Lock());
    return ref.store->Exists(ref.id) ? ERROR_SUCCESS : ERROR_KEY_DELETED;
  }
  return WalkInStore(ref, parts, create);
}

std::u16string ExpandSystemDrive(std::u16string path) {
  constexpr std::u16string_view kMacro = u"%systemdrive%";
  if (path.size() >= kMacro.size() && EqualsNoCase(std::u16string_view(path).substr(0, kMacro.size()), kMacro))
    path.replace(0, kMacro.size(), u"C:");
  return path;
}

std::string CanonicalFile(const std::string& hostPath) {
  std::error_code ec;
  auto p = std::filesystem::weakly_canonical(std::filesystem::absolute(hostPath, ec), ec);
  return ec ? hostPath : p.string();
}

KeyRef MachinePath(std::u16string_view path) {
  KeyRef ref{Machine(), kMachineRoot, false};
  auto parts = SplitPath(path);
  CreateArgs args;
  args.mayCreate = true;
  if (WalkInStore(ref, parts, &args) != ERROR_SUCCESS) throw DbError{SQLITE_ERROR};
  return ref;
}

// The hive of the current user: listed in the profile list (created on first use, as a logon
// would) and mounted under HKEY_USERS as the user's SID unless its file is mounted already.
std::shared_ptr<Store> UserHive(const std::u16string& user, const std::string& cacheKey);

std::shared_ptr<Store> CachedUserHive(const std::string& cacheKey) {
  auto& g = Global();
  std::lock_guard guard(g.lock);
  auto it = g.userHives.find(cacheKey);
  if (it == g.userHives.end()) return nullptr;
  auto hive = g.hives.find(it->second);
  return hive != g.hives.end() ? hive->second : nullptr;
}

std::shared_ptr<Store> CurrentUserHive() {
  const char* envUser = std::getenv("WINLAYER_USER");
  const std::string cacheKey = envUser ? envUser : "";
  // Every call under HKEY_CURRENT_USER comes here: the user's name (which may mean reading the
  // password database) is looked up only for a hive not opened yet.
  if (auto hive = CachedUserHive(cacheKey)) return hive;
  return UserHive(CurrentUserName(), cacheKey);
}

// The hive of a user, keyed in the cache by the WINLAYER_USER value that names the user.
std::shared_ptr<Store> UserHive(const std::u16string& user, const std::string& cacheKey) {
  auto& g = Global();
  if (auto hive = CachedUserHive(cacheKey)) return hive;
  const std::u16string sid = UserSid(user);
  auto machine = Machine();

  std::u16string profilePath;
  {
    KeyRef ref = MachinePath(std::u16string(kProfileListPath) + u"\\" + sid);
    WriteTxn txn(*machine);
    const std::u16string valueName = u"ProfileImagePath";
    auto value = machine->Value(ref.id, FoldCase(valueName));
    if (value) {
      profilePath.assign(value->second.size() / 2, u'\0');
      if (!profilePath.empty()) std::memcpy(profilePath.data(), value->second.data(), profilePath.size() * 2);
      if (auto end = profilePath.find(u'\0'); end != std::u16string::npos) profilePath.resize(end);
    }
    if (profilePath.empty()) {
      profilePath = u"C:\\Users\\";
      for (char16_t c : user) profilePath += (c == u'\\' || c == u'/' || c == u':') ? u'_' : c;
      std::vector<BYTE> bytes((profilePath.size() + 1) * 2, 0);
      std::memcpy(bytes.data(), profilePath.data(), profilePath.size() * 2);
      machine->SetValue(ref.id, valueName, FoldCase(valueName), REG_EXPAND_SZ, bytes.data(),
                        static_cast<DWORD>(bytes.size()));
    }
    txn.Commit();
  }
  const std::string hostFile = HostPath(ExpandSystemDrive(profilePath) + u"\\NTUSER.DAT");
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(hostFile).parent_path(), ec);
  const std::string canonical = CanonicalFile(hostFile);
  auto hive = Hive(canonical);
  {
    WriteTxn txn(*machine);
    if (!machine->MountByFile(canonical)) machine->AddMount(sid, FoldCase(sid), canonical);
    txn.Commit();
  }
  std::lock_guard guard(g.lock);
  g.userHives[cacheKey] = canonical;
  return hive;
}

// HKEY_CURRENT_USER of a thread that acts as the local system account (see system_account.h).
constexpr std::u16string_view kSystemAccountSid = u"S-1-5-18";
thread_local bool t_systemAccount = false;

// The key behind a handle, with the access it was opened with.
LSTATUS GetKey(HKEY key, KeyRef& ref, REGSAM& access) {
  if (auto index = PredefinedIndex(key)) {
    access = KEY_ALL_ACCESS;
    switch (*index) {
      case 0:
        ref = MachinePath(kClassesRootPath);
        return ERROR_SUCCESS;
      case 1:
        if (t_systemAccount) {
          // The spooler's own account: its tree under HKEY_USERS.
          ref = KeyRef{Machine(), kUsersRoot, true};
          const std::u16string_view parts[] = {kSystemAccountSid};
          return Walk(ref, parts, nullptr);
        }
        ref = KeyRef{CurrentUserHive(), kHiveRoot, false};
        return ERROR_SUCCESS;
      case 2:
        ref = KeyRef{Machine(), kMachineRoot, false};
        return ERROR_SUCCESS;
      case 3:
        ref = KeyRef{Machine(), kUsersRoot, true};
        return ERROR_SUCCESS;
      case 5:
        ref = MachinePath(kCurrentConfigPath);
        return ERROR_SUCCESS;
      default:
        return ERROR_INVALID_HANDLE;
    }
  }
  auto& g = Global();
  std::lock_guard guard(g.lock);
  auto it = g.handles.find(reinterpret_cast<UINT_PTR>(key));
  if (it == g.handles.end()) return ERROR_INVALID_HANDLE;
  ref = it->second->ref;
  access = it->second->access;
  return ERROR_SUCCESS;
}

HKEY InsertKey(KeyRef ref, REGSAM access) {
  auto& g = Global();
  auto open = std::make_shared<OpenKey>(OpenKey{std::move(ref), access});
  std::lock_guard guard(g.lock);
  for (;;) {
    UINT_PTR value = g.next;
    g.next = g.next >= kLastHandle ? kFirstHandle : g.next + 4;
    if (!g.handles.contains(value)) {
      g.handles.emplace(value, std::move(open));
      return reinterpret_cast<HKEY>(value);
    }
  }
}

bool AnyHandleInto(const Store* store) {
  auto& g = Global();
  std::lock_guard guard(g.lock);
  for (auto& [value, open] : g.handles)
    if (open->ref.store.get() == store) return true;
  return false;
}

// The predefined keys, mounted hives and the built-in accounts' trees under HKEY_USERS
// cannot be deleted.
bool IsUndeletable(const KeyRef& ref) {
  if (ref.usersRoot) return true;
  if (ref.store->kind() == Store::Kind::Hive) return ref.id == kHiveRoot;
  if (ref.id == kMachineRoot || ref.id == kUsersRoot) return true;
  std::lock_guard guard(ref.store->Lock());
  return ref.store->Parent(ref.id) == kUsersRoot;
}

// Copies a name into a caller's buffer counted in characters (terminator included on input,
// excluded on output). False when it does not fit.
bool CopyName(std::u16string_view name, LPWSTR buffer, LPDWORD chars) {
  if (name.size() + 1 > *chars) return false;
  std::memcpy(buffer, name.data(), name.size() * 2);
  buffer[name.size()] = u'\0';
  *chars = static_cast<DWORD>(name.size());
  return true;
}

// Children of HKEY_USERS: the machine's own trees and the mounted hives, in folded-name order.
std::vector<ChildInfo> UsersChildren(Store& machine) {
  std::lock_guard guard(machine.Lock());
  Store::ReadScope read(machine);
  auto children = machine.Children(kUsersRoot);
  for (auto& mount : machine.Mounts()) children.push_back({mount.name, u"", 0});
  std::sort(children.begin(), children.end(),
            [](const ChildInfo& a, const ChildInfo& b) { return FoldCase(a.name) < FoldCase(b.name); });
  return children;
}

}  // namespace
}  // namespace winlayer::registry

namespace winlayer {
bool LoadUserHive(std::u16string_view userName) {
  if (userName.empty()) return false;
  try {
    const std::u16string user(userName);
    registry::UserHive(user, ToUtf8(user));
    return true;
  } catch (...) {
    return false;
  }
}

bool RegistryKeyName(HKEY key, std::u16string& name) {
  using namespace winlayer::registry;
  try {
    KeyRef ref;
    REGSAM access = 0;
    if (GetKey(key, ref, access) != ERROR_SUCCESS) return false;
    std::vector<std::u16string> parts;
    std::u16string top;
    {
      std::lock_guard guard(ref.store->Lock());
      Store::ReadScope read(*ref.store);
      std::int64_t id = ref.id;
      const bool hive = ref.store->kind() == Store::Kind::Hive;
      const std::int64_t stop = hive ? kHiveRoot : -1;
      if (ref.usersRoot) {
        top = u"\\REGISTRY\\USER";
      } else {
        for (;;) {
          if (hive && id == stop) break;
          if (!hive && (id == kMachineRoot || id == kUsersRoot)) break;
          auto part = ref.store->Name(id);
          auto parent = ref.store->Parent(id);
          if (!part || !parent) return false;
          parts.push_back(*part);
          id = *parent;
        }
        if (!hive) top = id == kMachineRoot ? u"\\REGISTRY\\MACHINE" : u"\\REGISTRY\\USER";
      }
    }
    if (ref.store->kind() == Store::Kind::Hive) {
      auto machine = Machine();
      std::lock_guard guard(machine->Lock());
      auto mount = machine->MountByFile(ref.store->Path());
      if (!mount) return false;
      top = u"\\REGISTRY\\USER\\" + mount->name;
    }
    name = top;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) name += u"\\" + *it;
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace winlayer

using namespace winlayer;
using namespace winlayer::registry;

extern "C" LSTATUS WINAPI RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass,
                                          DWORD dwOptions, REGSAM samDesired,
                                          const SECURITY_ATTRIBUTES* lpSecurityAttributes, PHKEY phkResult,
                                          LPDWORD lpdwDisposition) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  if (dwOptions & ~(REG_OPTION_VOLATILE | REG_OPTION_BACKUP_RESTORE | REG_OPTION_OPEN_LINK))
    return ERROR_INVALID_PARAMETER;  // symbolic links are not supported
  return Guard([&]() -> LSTATUS {
    KeyRef ref;
    REGSAM access = 0;
    if (LSTATUS rc = GetKey(hKey, ref, access); rc != ERROR_SUCCESS) return rc;
    const std::u16string path(View(lpSubKey));
    auto parts = SplitPath(path);
    CreateArgs args;
    args.isVolatile = (dwOptions & REG_OPTION_VOLATILE) != 0;
    args.className = View(lpClass);
    args.mayCreate = (access & KEY_CREATE_SUB_KEY) != 0;
    if (LSTATUS rc = Walk(ref, parts, &args); rc != ERROR_SUCCESS) return rc;
    *phkResult = InsertKey(std::move(ref), Normalize(samDesired));
    if (lpdwDisposition) *lpdwDisposition = args.created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
  });
}

extern "C" LSTATUS WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                                        PHKEY phkResult) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  return Guard([&]() -> LSTATUS {
    KeyRef ref;
    REGSAM access = 0;
    if (LSTATUS rc = GetKey(hKey, ref, access); rc != ERROR_SUCCESS) return rc;
    const std::u16string path(View(lpSubKey));
    auto parts = SplitPath(path);
    if (LSTATUS rc = Walk(ref, parts, nullptr); rc != ERROR_SUCCESS) return rc;
    *phkResult = InsertKey(std::move(ref), Normalize(samDesired));
    return ERROR_SUCCESS;
  });
}

extern "C" LSTATUS WINAPI RegCloseKey(HKEY hKey) {
  if (PredefinedIndex(hKey)) return ERROR_SUCCESS;
  std::shared_ptr<OpenKey> doomed;  // released outside the lock
  auto& g = Global();
  std::lock_guard guard(g.lock);
  auto it = g.handles.find(reinterpret_cast<UINT_PTR>(hKey));
  if (it == g.handles.end()) return ERROR_INVALID_HANDLE;
  doomed = std::move(it->second);
  g.handles.erase(it);
  return ERROR_SUCCESS;
}

// Hands a value's type and bytes to a caller as RegQueryValueExW and RegEnumValueW do: the
// size needed and ERROR_MORE_DATA when the buffer is too small. A data buffer comes with its size.
static LSTATUS CopyValueOut(DWORD type, const std::vector<BYTE>& bytes, LPDWORD lpType, LPBYTE lpData,
                            LPDWORD lpcbData) {
  const auto size = static_cast<DWORD>(bytes.size());
  if (lpType) *lpType = type;
  if (lpData) {
    if (*lpcbData < size) {
      *lpcbData = size;
      return ERROR_MORE_DATA;
    }
    if (size) std::memcpy(lpData, bytes.data(), size);
  }
  if (lpcbData) *lpcbData = size;
  return ERROR_SUCCESS;
}

extern "C" LSTATUS WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                                           LPBYTE lpData, LPDWORD lpcbData) {
  if (lpReserved || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
  return Guard([&]() -> LSTATUS {
    KeyRef ref;
    REGSAM access = 0;
    if (LSTATUS rc = GetKey(hKey, ref, access); rc != ERROR_SUCCESS) return rc;
    if (!(access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    if (ref.usersRoot) return ERROR_FILE_NOT_FOUND;
    Store::ValueLookup found;
    {
      std::lock_guard guard(ref.store->Lock());
      found = ref.store->LookUpValue(ref.id, FoldCase(View(lpValueName)));
    }
    if (!found.value) return found.keyExists ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
    return CopyValueOut(found.value->first, found.value->second, lpType, lpData, lpcbData);
  });
}

// Windows stores a text whose byte count stops short of its terminator with the terminator, and
// reports the size with it: callers that count only the characters get the same value as callers
// that count the terminator. Windows looks at the character after the counted bytes; nothing here
// reads past the caller's count, so a text that does not end in NUL always gets one. A count that
// is no whole number of characters is kept as given. Returns the bytes to store, or nothing when
// the caller's bytes are stored as they are.
static std::vector<BYTE> WithTerminator(DWORD type, const BYTE* data, DWORD size) {
  if (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ) return {};
  if (size == 0 || size % sizeof(WCHAR) != 0 || size > 0xFFFFFFFFu - sizeof(WCHAR)) return {};
  if (data[size - 2] == 0 && data[size - 1] == 0) return {};
  std::vector<BYTE> bytes(size + sizeof(WCHAR), 0);
  std::memcpy(bytes.data(), data, size);
  return bytes;
}

extern "C" LSTATUS WINAPI RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType,
                                         const BYTE* lpData, DWORD cbData) {
  if (!lpData && cbData) return ERROR_NOACCESS;
  const auto name = View(lpValueName);
  if (name.size() > REG_MAX_VALUE_NAME_CHARS) return ERROR_INVALID_PARAMETER;
  return Guard([&]() -> LSTATUS {
    KeyRef ref;
    REGSAM access = 0;
    if (LSTATUS rc = GetKey(hKey, ref, access); rc != ERROR_SUCCESS) return rc;
    if (!(access & KEY_SET_VALUE) || ref.usersRoot) return ERROR_ACCESS_DENIED;
    const std::vector<BYTE> text = WithTerminator(dwType, lpData, cbData);
    const BYTE* data = text.empty() ? lpData : text.data();
    const DWORD size = text.empty() ? cbData : static_cast<DWORD>(text.size());
    WriteTxn txn(*ref.store);
    if (!ref.store->Exists(ref.id)) return ERROR_KEY_DELETED;
    ref.store->SetValue(ref.id, name, FoldCase(name), dwType, data, size);
    txn.Commit();
    return ERROR_SUCCESS;
  });
}

extern "C" LSTATUS WINAPI RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
  return Guard([&]() -> LSTATUS {
    KeyRef ref;
    REGSAM access = 0;
    if (LSTATUS rc = GetKey(hKey, ref, access); rc != ERROR_SUCCESS) return rc;
    if (!(access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    if (ref.usersRoot) return ERROR_FILE_NOT_FOUND;
    WriteTxn txn(*ref.store);
    if (!ref.store->Exists(ref.id)) return ERROR_KEY_DELETED;
    if (!ref.store->DeleteValue(ref.id, FoldCase(View(lpValueName)))) return ERROR_FILE_NOT_FOUND;
    txn.Commit();
    return ERROR_SUCCESS;
  });
}

namespace {

// Deletes a key below a handle: only the key itself (it must have no sub keys) or its whole
// tree. Roots of stores (the predefined keys and mounted hives) cannot be deleted.
LSTATUS DeleteBelow(HKEY hKey, LPCWSTR lpSubKey, bool tree) {
  return Guard([&]() -> LSTATUS {
    KeyRef ref;
    REGSAM access = 0;
    if (LSTATUS rc = GetKey(hKey, ref, access); rc != ERROR_SUCCESS) return rc;
    const std::u16string path(View(lpSubKey));
    auto parts = SplitPath(path);
    if (parts.empty() && !(access & DELETE)) return ERROR_ACCESS_DENIED;
    if (LSTATUS rc = Walk(ref, parts, nullptr); rc != ERROR_SUCCESS) return rc;
    if (IsUndeletable(ref)) return ERROR_ACCESS_DENIED;
    WriteTxn txn(*ref.store);
    if (!ref.store->Exists(ref.id)) return ERROR_FILE_NOT_FOUND;
    if (!tree && ref.store->HasChildren(ref.id)) return ERROR_ACCESS_DENIED;
    ref.store->DeleteKey(ref.id);
    txn.Commit();
    return ERROR_SUCCESS;
  });
}

}  // namespace

extern "C" LSTATUS WINAPI RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
  if (!lpSubKey) return ERROR_INVALID_PARAMETER;
  return DeleteBelow(hKey, lpSubKey, false);
}

extern "C" LSTATUS WINAPI RegDeleteKeyExW(HKEY hKey, LPCWSTR lpSubKey, REGSAM samDesired, DWORD Reserved) {
  // One registry view serves both: the machine is a 32-bit Windows.
  if (!lpSubKey) return ERROR_INVALID_PARAMETER;
  return DeleteBelow(hKey, lpSubKey, false);
}

extern "C" LSTATUS WINAPI RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey) {
  if (lpSubKey) return DeleteBelow(hKey, lpSubKey, true);
  // Without a sub key the key stays and loses its sub keys and values.
  return Guard([&]() -> LSTATUS {
    KeyRef ref;
    REGSAM access = 0;
    if (LSTATUS rc = GetKey(hKey, ref, access); rc != ERROR_SUCCESS) return rc;
    constexpr REGSAM kNeeded = DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | KEY_SET_VALUE;
    if ((access & kNeeded) != kNeeded || ref.usersRoot) return ERROR_ACCESS_DENIED;
    WriteTxn txn(*ref.store);
    if (!ref.store->Exists(ref.id)) return ERROR_KEY_DELETED;
    ref.store->DeleteChildrenOf(ref.id);
    ref.store->DeleteValuesOf(ref.id);
    ref.store->Touch(ref.id);
    txn.Commit();
    return ERROR_SUCCESS;
  });
}

extern "C" LSTATUS WINAPI RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName,
                                        LPDWORD lpReserved, LPWSTR lpClass, LPDWORD lpcchClass,
                                        PFILETIME lpftLastWriteTime) {
  if (!lpName || !lpcchName || lpReserved || (lpClass && !lpcchClass)) return ERROR_INVALID_PARAMETER;
  return Guard([&]() -> LSTATUS {
    KeyRef ref;
    REGSAM access = 0;
    if (LSTATUS rc = GetKey(hKey, ref, access); rc != ERROR_SUCCESS) return rc;
    if (!(access & KEY_ENUMERATE_SUB_KEYS)) return ERROR_ACCESS_DENIED;
    std::optional<ChildInfo> child;
    if (ref.usersRoot) {
      auto all = UsersChildren(*ref.store);
      if (dwIndex < all.size()) child = all[dwIndex];
    } else {
      std::lock_guard guard(ref.store->Lock());
      Store::ReadScope read(*ref.store);
      child = ref.store->ChildAt(ref.id, dwIndex);
      if (!child && !ref.store->Exists(ref.id)) return ERROR_KEY_DELETED;
    }
    if (!child) return ERROR_NO_MORE_ITEMS;
    if (child->name.size() + 1 > *lpcchName) return ERROR_MORE_DATA;
    if (lpClass && child->className.size() + 1 > *lpcchClass) return ERROR_MORE_DATA;
    CopyName(child->name, lpName, lpcchName);
    if (lpClass) CopyName(child->className, lpClass, lpcchClass);
    if (lpftLastWriteTime) {
      lpftLastWriteTime->dwLowDateTime = static_cast<DWORD>(child->written);
      lpftLastWriteTime->dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(child->written) >> 32);
    }
    return ERROR_SUCCESS;
  });
}

extern "C" LSTATUS WINAPI RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName,
                                        LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  if (!lpValueName || !lpcchValueName || lpReserved || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
  return Guard([&]() -> LSTATUS {
    KeyRef ref;
    REGSAM access = 0;
    if (LSTATUS rc = GetKey(hKey, ref, access); rc != ERROR_SUCCESS) return rc;
    if (!(access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    if (ref.usersRoot) return ERROR_NO_MORE_ITEMS;
    std::optional<ValueInfo> value;
    {
      std::lock_guard guard(ref.store->Lock());
      Store::ReadScope read(*ref.store);
      value = ref.store->ValueAt(ref.id, dwIndex);
      if (!value && !ref.store->Exists(ref.id)) return ERROR_KEY_DELETED;
    }
    if (!value) return ERROR_NO_MORE_ITEMS;
    if (!CopyName(value->name, lpValueName, lpcchValueName)) return ERROR_MORE_DATA;
    return CopyValueOut(value->type, value->data, lpType, lpData, lpcbData);
  });
}

extern "C" LSTATUS WINAPI RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved,
                                           LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen,
                                           LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen,
                                           LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                                           PFILETIME lpftLastWriteTime) {
  if (lpReserved || (lpClass && !lpcchClass)) return ERROR_INVALID_PARAMETER;
  return Guard([&]() -> LSTATUS {
    KeyRef ref;
    REGSAM access = 0;
    if (LSTATUS rc = GetKey(hKey, ref, access); rc != ERROR_SUCCESS) return rc;
    if (!(access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    KeyStats st;
    if (ref.usersRoot) {
      auto all = UsersChildren(*ref.store);
      st.subKeys = static_cast<DWORD>(all.size());
      for (auto& c : all) st.maxSubKeyLen = std::max(st.maxSubKeyLen, static_cast<DWORD>(c.name.size()));
    } else {
      std::lock_guard guard(ref.store->Lock());
      Store::ReadScope read(*ref.store);
      if (!ref.store->Exists(ref.id)) return ERROR_KEY_DELETED;
      st = ref.store->Stats(ref.id);
    }
    if (lpClass) {
      if (!CopyName(st.className, lpClass, lpcchClass)) {
        *lpcchClass = static_cast<DWORD>(st.className.size());
        return ERROR_MORE_DATA;
      }
    } else if (lpcchClass) {
      *lpcchClass = static_cast<DWORD>(st.className.size());
    }
    if (lpcSubKeys) *lpcSubKeys = st.subKeys;
    if (lpcbMaxSubKeyLen) *lpcbMaxSubKeyLen = st.maxSubKeyLen;
    if (lpcbMaxClassLen) *lpcbMaxClassLen = st.maxClassLen;
    if (lpcValues) *lpcValues = st.values;
    if (lpcbMaxValueNameLen) *lpcbMaxValueNameLen = st.maxValueNameLen;
    if (lpcbMaxValueLen) *lpcbMaxValueLen = st.maxValueLen;
    if (lpcbSecurityDescriptor) *lpcbSecurityDescriptor = 0;  // no security descriptors are kept
    if (lpftLastWriteTime) {
      lpftLastWriteTime->dwLowDateTime = static_cast<DWORD>(st.written);
      lpftLastWriteTime->dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(st.written) >> 32);
    }
    return ERROR_SUCCESS;
  });
}

extern "C" LSTATUS WINAPI RegFlushKey(HKEY hKey) {
  return Guard([&]() -> LSTATUS {
    KeyRef ref;
    REGSAM access = 0;
    if (LSTATUS rc = GetKey(hKey, ref, access); rc != ERROR_SUCCESS) return rc;
    std::lock_guard guard(ref.store->Lock());
    ref.store->Checkpoint();
    return ERROR_SUCCESS;
  });
}

extern "C" LSTATUS WINAPI RegLoadKeyW(HKEY hKey, LPCWSTR lpSubKey, LPCWSTR lpFile) {
  const auto name = View(lpSubKey);
  const auto file = View(lpFile);
  if (hKey != HKEY_USERS || name.empty() || name.find(u'\\') != std::u16string_view::npos ||
      name.size() > REG_MAX_KEY_NAME_CHARS || file.empty())
    return ERROR_INVALID_PARAMETER;
  return Guard([&]() -> LSTATUS {
    const std::string host = HostPath(file);
    std::error_code ec;
    const std::filesystem::path hostPath(host);
    if (!std::filesystem::is_directory(std::filesystem::absolute(hostPath, ec).parent_path(), ec))
      return ERROR_PATH_NOT_FOUND;
    if (!std::filesystem::is_regular_file(hostPath, ec)) return ERROR_FILE_NOT_FOUND;
    const std::string canonical = CanonicalFile(host);
    auto machine = Machine();
    const std::u16string folded = FoldCase(name);
    {
      std::lock_guard guard(machine->Lock());
      if (machine->MountByFile(canonical)) return ERROR_SHARING_VIOLATION;
      if (machine->MountByName(folded) || machine->Child(kUsersRoot, folded)) return ERROR_ALREADY_EXISTS;
    }
    Hive(canonical);  // refuses a file that is not a hive
    WriteTxn txn(*machine);
    if (machine->MountByFile(canonical)) return ERROR_SHARING_VIOLATION;
    if (!machine->AddMount(name, folded, canonical)) return ERROR_ALREADY_EXISTS;
    txn.Commit();
    return ERROR_SUCCESS;
  });
}

extern "C" LSTATUS WINAPI RegUnLoadKeyW(HKEY hKey, LPCWSTR lpSubKey) {
  const auto name = View(lpSubKey);
  if (hKey != HKEY_USERS || name.empty()) return ERROR_INVALID_PARAMETER;
  return Guard([&]() -> LSTATUS {
    auto machine = Machine();
    const std::u16string folded = FoldCase(name);
    WriteTxn txn(*machine);
    auto mount = machine->MountByName(folded);
    if (!mount) return machine->Child(kUsersRoot, folded) ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
    {
      auto& g = Global();
      std::shared_ptr<Store> store;
      {
        std::lock_guard guard(g.lock);
        auto it = g.hives.find(mount->file);
        if (it != g.hives.end()) store = it->second;
      }
      // A hive with keys open in this process stays, as Windows keeps a hive that is in use.
      if (store && AnyHandleInto(store.get())) return ERROR_ACCESS_DENIED;
    }
    machine->RemoveMount(folded);
    txn.Commit();
    // The file is let go, as Windows lets go of an unloaded hive: a file that later replaces
    // it is read afresh, and no descriptor stays open for it.
    auto& g = Global();
    std::lock_guard guard(g.lock);
    g.hives.erase(mount->file);
    return ERROR_SUCCESS;
  });
}

namespace winlayer::registry {

SystemAccountScope::SystemAccountScope() : previous_(t_systemAccount) { t_systemAccount = true; }
SystemAccountScope::~SystemAccountScope() { t_systemAccount = previous_; }

}  // namespace winlayer::registry
