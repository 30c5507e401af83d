// Removing a printer, a connection or the driver deletes what the system keeps of it for every
// user of the machine: the settings tree, the printer id entries and the print system's cached
// per-user records.
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <drvui/drvui.h>
#include <settings/printer_key.h>
#include <win/layer.h>

namespace {

constexpr DWORD kNameChars = 260;
constexpr const WCHAR* kProfileListKey = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
constexpr const WCHAR* kTemporaryHive = u"QUORVANE_TEMPORARY_PROFILE";
constexpr const WCHAR* kPrinterIdsKey = u"SOFTWARE\\Quorvane Software LLC\\PrinterIDs";
constexpr const WCHAR* kBuiltInAccounts[] = {u".DEFAULT\\", u"S-1-5-18\\", u"S-1-5-19\\", u"S-1-5-20\\"};

// Every walk loads profiles under one fixed hive name, so two walks of a process must not meet.
std::recursive_mutex g_walkLock;

class KeyHandle {
 public:
  KeyHandle() = default;
  KeyHandle(HKEY root, const std::u16string& path, REGSAM access) {
    if (RegOpenKeyExW(root, path.c_str(), 0, access, &key_) != ERROR_SUCCESS) key_ = nullptr;
  }
  KeyHandle(const KeyHandle&) = delete;
  KeyHandle& operator=(const KeyHandle&) = delete;
  ~KeyHandle() {
    if (key_) RegCloseKey(key_);
  }
  HKEY get() const { return key_; }
  void Close() {
    if (key_) RegCloseKey(key_);
    key_ = nullptr;
  }
  explicit operator bool() const { return key_ != nullptr; }

 private:
  HKEY key_ = nullptr;
};

bool EnumSubKey(HKEY key, DWORD index, std::u16string& name) {
  WCHAR buffer[kNameChars];
  DWORD chars = kNameChars;
  if (RegEnumKeyExW(key, index, buffer, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) return false;
  name.assign(buffer, chars);
  return true;
}

DWORD CountSubKeys(HKEY key, DWORD* values = nullptr) {
  DWORD subKeys = 0, valueCount = 0;
  if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &valueCount, nullptr, nullptr,
                       nullptr, nullptr) != ERROR_SUCCESS)
    return 0;
  if (values) *values = valueCount;
  return subKeys;
}

// A terminated text value of at most kNameChars characters; false when missing or not text.
bool ReadText(HKEY key, const WCHAR* name, std::u16string& text) {
  WCHAR buffer[kNameChars + 1] = {};
  DWORD type = 0, bytes = kNameChars * sizeof(WCHAR);
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &bytes) != ERROR_SUCCESS)
    return false;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
  buffer[kNameChars] = 0;
  text = buffer;
  return true;
}

using RootOperation = std::function<void(HKEY root, const std::u16string& prefix)>;

// Applies the operation to every profile's hive, the loaded users, the current user, the
// machine and the built-in accounts. FALSE when there are no profiles to walk.
BOOL ForAllUsers(const RootOperation& operation) {
  std::lock_guard<std::recursive_mutex> lock(g_walkLock);
  const DWORD profiles = GetNumberOfRegProfiles();
  if (profiles == 0) return FALSE;
  {
    KeyHandle list(HKEY_LOCAL_MACHINE, kProfileListKey, KEY_READ);
    if (!list) return FALSE;
    for (DWORD i = 0; i < profiles; ++i) {
      std::u16string sid;
      if (!EnumSubKey(list.get(), i, sid)) continue;
      // One damaged profile entry must not keep the printer's data in every profile after it.
      KeyHandle profile(list.get(), sid, KEY_READ);
      std::u16string path;
      if (!profile || !ReadText(profile.get(), u"ProfileImagePath", path) || path.empty()) continue;
      if (path.find(u"%systemroot%") != std::u16string::npos ||
          path.find(u"%SystemRoot%") != std::u16string::npos)
        continue;
      if (path.starts_with(u"%systemdrive%") || path.starts_with(u"%SystemDrive%")) {
        WCHAR drive[4] = {};
        const DWORD n = GetEnvironmentVariableW(u"SystemDrive", drive, 4);
        if (n == 0 || n > 3) continue;
        path = std::u16string(drive, n) + path.substr(13);
      }
      path += u"\\NTUSER.DAT";
      if (path.size() >= kNameChars + 11) continue;
      // A hive in use (its user is logged on) does not load; the walk reaches it below.
      if (!Hive(kTemporaryHive, path.c_str(), TRUE)) continue;
      {
        KeyHandle hive(HKEY_USERS, kTemporaryHive, KEY_ALL_ACCESS);
        if (hive) operation(hive.get(), u"");
      }
      Hive(kTemporaryHive, nullptr, FALSE);
    }
  }
  // The users who are logged on, whose hives are mounted under their SIDs.
  std::u16string name;
  for (DWORD i = 0; EnumSubKey(HKEY_USERS, i, name); ++i) {
    KeyHandle user(HKEY_USERS, name, KEY_ALL_ACCESS);
    if (user) operation(user.get(), u"");
  }
  operation(HKEY_CURRENT_USER, u"");
  operation(HKEY_LOCAL_MACHINE, u"");
  for (const WCHAR* account : kBuiltInAccounts) operation(HKEY_USERS, account);
  return TRUE;
}

std::u16string MakerKey(std::u16string_view name) { return std::u16string(kMakerKey) + u"\\" + std::u16string(name); }

}  // namespace

DWORD GetNumberOfRegProfiles() {
  KeyHandle list(HKEY_LOCAL_MACHINE, kProfileListKey, KEY_READ);
  return list ? CountSubKeys(list.get()) : 0;
}

Privilege::Privilege() {
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token_)) {
    token_ = nullptr;
    return;
  }
  struct {
    DWORD count;
    LUID_AND_ATTRIBUTES privileges[2];
  } wanted{};
  if (!LookupPrivilegeValueW(nullptr, SE_RESTORE_NAME, &wanted.privileges[0].Luid) ||
      !LookupPrivilegeValueW(nullptr, SE_BACKUP_NAME, &wanted.privileges[1].Luid))
    return;
  wanted.count = 2;
  wanted.privileges[0].Attributes = wanted.privileges[1].Attributes = SE_PRIVILEGE_ENABLED;
  auto* request = reinterpret_cast<TOKEN_PRIVILEGES*>(&wanted);
  saved_.assign(32, 0);
  DWORD needed = 0;
  if (AdjustTokenPrivileges(token_, FALSE, request, static_cast<DWORD>(saved_.size()),
                            reinterpret_cast<TOKEN_PRIVILEGES*>(saved_.data()), &needed))
    return;
  if (GetLastError() == ERROR_INSUFFICIENT_BUFFER && needed > saved_.size()) {
    saved_.assign(needed, 0);
    if (AdjustTokenPrivileges(token_, FALSE, request, needed, reinterpret_cast<TOKEN_PRIVILEGES*>(saved_.data()),
                              &needed))
      return;
  }
  saved_.clear();  // nothing was changed, so nothing is to be put back
}

Privilege::~Privilege() {
  // The saved state lists exactly the privileges the adjustment changed, as they were.
  if (token_ && !saved_.empty())
    AdjustTokenPrivileges(token_, FALSE, reinterpret_cast<TOKEN_PRIVILEGES*>(saved_.data()), 0, nullptr, nullptr);
  if (token_) CloseHandle(token_);
}

BOOL Hive(LPCWSTR hiveName, LPCWSTR file, BOOL load) {
  if (!hiveName || (load && !file)) return FALSE;
  Privilege privileges;
  const LSTATUS rc = load ? RegLoadKeyW(HKEY_USERS, hiveName, file) : RegUnLoadKeyW(HKEY_USERS, hiveName);
  return rc == ERROR_SUCCESS ? TRUE : FALSE;
}

BOOL ReadPrinterIDName(HKEY root, LPCWSTR idKeyPath, LPWSTR buffer, DWORD bytes) {
  if (!root || !idKeyPath || !buffer || bytes < sizeof(WCHAR)) return FALSE;
  std::memset(buffer, 0, bytes);
  KeyHandle key(root, idKeyPath, KEY_READ);
  if (!key) return FALSE;
  DWORD type = 0, size = bytes - sizeof(WCHAR);
  if (RegQueryValueExW(key.get(), u"Printer name", nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &size) !=
          ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ)) {
    std::memset(buffer, 0, bytes);
    return FALSE;
  }
  buffer[bytes / sizeof(WCHAR) - 1] = 0;
  return TRUE;
}

void DeletePrinterIDEntries(HKEY root, LPCWSTR keyPath, LPCWSTR printerName) {
  if (!root || !keyPath || !printerName) return;
  KeyHandle ids(root, keyPath, KEY_ALL_ACCESS);
  if (!ids) return;
  // Only the keys whose printer name matched are deleted, under their own names: an id key
  // whose name is no number, or "0", stays as it is.
  std::vector<std::u16string> matched;
  std::u16string name;
  for (DWORD i = 0; EnumSubKey(ids.get(), i, name); ++i) {
    WCHAR printer[kNameChars] = {};
    if (ReadPrinterIDName(ids.get(), name.c_str(), printer, sizeof(printer)) &&
        winlayer::EqualNoCase(printer, printerName))
      matched.push_back(name);
  }
  for (const auto& id : matched) DeleteRegistryTree(ids.get(), id.c_str());
  const bool empty = CountSubKeys(ids.get()) == 0;
  ids.Close();
  if (empty) RegDeleteKeyW(root, keyPath);
}

BOOL DeleteRegistryValue(HKEY root, LPCWSTR keyPath, LPCWSTR valueName) {
  if (!root || !keyPath || !valueName) return FALSE;
  KeyHandle key(root, keyPath, KEY_SET_VALUE);
  if (!key) return FALSE;
  return RegDeleteValueW(key.get(), valueName) == ERROR_SUCCESS ? TRUE : FALSE;
}

BOOL DeleteRegTreeFromAllUsers(LPCWSTR keyPath) {
  if (!keyPath) return FALSE;
  const std::u16string path = keyPath;
  return ForAllUsers([&](HKEY root, const std::u16string& prefix) {
    DeleteRegistryTree(root, (prefix + path).c_str());
  });
}

BOOL DeleteRegKeyFromAllUsers(LPCWSTR keyPath) {
  if (!keyPath) return FALSE;
  const std::u16string path = keyPath;
  return ForAllUsers([&](HKEY root, const std::u16string& prefix) {
    const std::u16string full = prefix + path;
    KeyHandle key(root, full, KEY_READ);
    const bool empty = key && CountSubKeys(key.get()) == 0;
    key.Close();
    if (empty) RegDeleteKeyW(root, full.c_str());
  });
}

BOOL DeleteRegValueFromAllUsers(LPCWSTR keyPath, LPCWSTR valueName) {
  if (!keyPath || !valueName) return FALSE;
  const std::u16string path = keyPath, value = valueName;
  return ForAllUsers([&](HKEY root, const std::u16string& prefix) {
    DeleteRegistryValue(root, (prefix + path).c_str(), value.c_str());
  });
}

BOOL DeletePrinterIDFromAllUsers(LPCWSTR printerName) {
  if (!printerName) return FALSE;
  const std::u16string printer = printerName;
  return ForAllUsers([&](HKEY root, const std::u16string& prefix) {
    DeletePrinterIDEntries(root, (prefix + kPrinterIdsKey).c_str(), printer.c_str());
  });
}

BOOL DeleteDriverRegistryEntries(HKEY root, LPCWSTR prefix, LPCWSTR driverName) {
  if (!root || !prefix || !driverName) return FALSE;
  KeyHandle maker(root, std::u16string(prefix) + kMakerKey, KEY_ALL_ACCESS);
  if (!maker) return FALSE;
  std::vector<std::u16string> listed;
  std::u16string name;
  for (DWORD i = 0; EnumSubKey(maker.get(), i, name); ++i) {
    KeyHandle key(maker.get(), name, KEY_READ);
    if (!key) continue;
    std::u16string driver;
    if (ReadText(key.get(), u"Driver name", driver)) {
      if (winlayer::EqualNoCase(driver, driverName)) listed.push_back(name);
      continue;
    }
    // A server key holds the printer connections made through that server.
    DWORD matched = 0;
    std::u16string connection;
    for (DWORD j = 0; EnumSubKey(key.get(), j, connection); ++j) {
      KeyHandle sub(key.get(), connection, KEY_READ);
      if (sub && ReadText(sub.get(), u"Driver name", driver) && winlayer::EqualNoCase(driver, driverName)) {
        listed.push_back(name + u"\\" + connection);
        ++matched;
      }
    }
    DWORD values = 0;
    const DWORD subKeys = CountSubKeys(key.get(), &values);
    if (matched > 0 && subKeys == matched && values == 0) listed.push_back(name);
  }
  for (const auto& entry : listed) DeleteRegTreeFromAllUsers(MakerKey(entry).c_str());
  return TRUE;
}

extern "C" {

BOOL WINAPI DrvPrinterEvent(LPWSTR printerName, int event, DWORD, LPARAM) {
  if (event != PRINTER_EVENT_DELETE_CONNECTION && event != PRINTER_EVENT_DELETE &&
      event != PRINTER_EVENT_CACHE_DELETE)
    return TRUE;
  if (!printerName) return TRUE;
  // The removal works on every user's settings, which the client may not reach: it runs as
  // the spooler itself, and the client's identity is taken up again afterwards.
  struct ClientIdentity {
    HANDLE token = RevertToPrinterSelf();
    ~ClientIdentity() {
      if (token) ImpersonatePrinterClient(token);
    }
  } client;
  try {
    std::u16string full(printerName, winlayer::Length(printerName));
    if (full.size() >= kNameChars) full.resize(kNameChars - 1);
    if (const auto comma = full.rfind(u','); comma != std::u16string::npos) full.resize(comma);
    if (full.empty()) return TRUE;
    std::u16string registryName = full.substr(full.find_first_not_of(u'\\') == std::u16string::npos
                                                  ? full.size()
                                                  : full.find_first_not_of(u'\\'));
    DeletePrinterIDFromAllUsers(full.c_str());
    if (!registryName.empty()) {
      DeleteRegTreeFromAllUsers(MakerKey(registryName).c_str());
      // A connection's settings sit under its server's key, which goes when nothing is left in it.
      std::u16string first = registryName;
      if (const auto slash = first.rfind(u'\\'); slash != std::u16string::npos) first.resize(slash);
      DeleteRegKeyFromAllUsers(MakerKey(first).c_str());
    }
    DeleteRegValueFromAllUsers(u"Printers\\DevModePerUser", (full + u",LocalOnly,DrvConvert").c_str());
    DeleteRegValueFromAllUsers(u"Printers\\ConvertUserDevModesCount", full.c_str());
  } catch (...) {
  }
  return TRUE;
}

BOOL WINAPI DrvDriverEvent(DWORD event, DWORD level, LPBYTE driverInfo, LPARAM) {
  if (event != DRIVER_EVENT_DELETE || !driverInfo) return TRUE;
  LPCWSTR name = nullptr;
  if (level == 1)
    name = *reinterpret_cast<const LPWSTR*>(driverInfo);  // DRIVER_INFO_1W: the name alone
  else if (level == 2 || level == 3)
    name = reinterpret_cast<const DRIVER_INFO_2W*>(driverInfo)->pName;
  if (!name) return TRUE;
  try {
    DeleteDriverRegistryEntries(HKEY_CURRENT_USER, u"", name);
    DeleteDriverRegistryEntries(HKEY_USERS, u".DEFAULT\\", name);
  } catch (...) {
  }
  return TRUE;
}

}  // extern "C"
