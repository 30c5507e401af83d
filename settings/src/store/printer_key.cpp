// How a printer's settings key is found from a record, and its app-package copy.
#include <atomic>
#include <map>
#include <mutex>
#include <set>

#include <settings/printer_key.h>
#include <win/layer.h>

#include "store/printer_key_internal.h"
#include "store/store_internal.h"

namespace qvsettings {

namespace {

// The names one scope of a thread has read from the printer-id table, by id (a missing name too).
struct NameMemo {
  int depth = 0;
  std::map<DWORD, std::optional<std::u16string>> names;
};

NameMemo& Memo() {
  thread_local NameMemo memo;
  return memo;
}

std::optional<std::u16string> ReadPrinterNameFromTable(DWORD printerId) {
  RegKey key;
  if (OpenKey(HKEY_CURRENT_USER, PrinterIdKeyPath(printerId), KEY_QUERY_VALUE, key) !=
      ERROR_SUCCESS)
    return std::nullopt;
  DWORD type = 0;
  std::vector<BYTE> data;
  if (ReadValue(key.get(), u"Printer name", type, data) != ERROR_SUCCESS) return std::nullopt;
  return TextFromBytes(data);
}

}  // namespace

std::optional<std::u16string> ReadPrinterName(DWORD printerId) {
  if (printerId == 0) return std::nullopt;
  NameMemo& memo = Memo();
  if (memo.depth == 0) return ReadPrinterNameFromTable(printerId);
  if (auto it = memo.names.find(printerId); it != memo.names.end()) return it->second;
  auto name = ReadPrinterNameFromTable(printerId);
  memo.names.emplace(printerId, name);
  return name;
}

void ForgetPrinterNames() { Memo().names.clear(); }

std::u16string PrinterNameFor(DWORD printerId, std::u16string_view deviceName) {
  if (auto name = ReadPrinterName(printerId); name && !name->empty()) return *name;
  return std::u16string(deviceName.substr(0, kDeviceNameChars));
}

namespace {

// Registry names of printers, ordered as the registry compares key names: without letter case.
struct KeyNameLess {
  bool operator()(const std::u16string& a, const std::u16string& b) const {
    return winlayer::CompareNoCase(a, b) < 0;
  }
};

struct ProcessState {
  std::mutex lock;
  bool packageKnown = false;
  bool packaged = false;
  std::u16string packageFullName;
  std::set<std::u16string, KeyNameLess> prepared;
  bool makerKeyChecked = false;
};

ProcessState& State() {
  static ProcessState state;
  return state;
}

std::u16string QueryPackageFullName() {
  UINT32 length = 0;
  if (GetCurrentPackageFullName(&length, nullptr) != ERROR_INSUFFICIENT_BUFFER || length == 0)
    return {};
  std::u16string name(length, u'\0');
  if (GetCurrentPackageFullName(&length, name.data()) != ERROR_SUCCESS) return {};
  name.resize(View(name.c_str()).size());
  return name;
}

// The package state; computed once, on first use, for the life of the process.
void EnsurePackageState(ProcessState& state) {
  if (state.packageKnown) return;
  std::u16string fullName = QueryPackageFullName();
  state.packaged = PackageNameCountsAsPackaged(fullName);
  if (state.packaged) state.packageFullName = std::move(fullName);
  state.packageKnown = true;
}

}  // namespace

bool PackageFullName(std::u16string& fullName) {
  ProcessState& state = State();
  std::lock_guard guard(state.lock);
  EnsurePackageState(state);
  fullName = state.packageFullName;
  return state.packaged;
}

void ResetProcessStateForTesting() {
  ProcessState& state = State();
  std::lock_guard guard(state.lock);
  state.packageKnown = false;
  state.packaged = false;
  state.packageFullName.clear();
  state.prepared.clear();
  state.makerKeyChecked = false;
}

}  // namespace qvsettings

using namespace qvsettings;

BOOL GetPrinterNameForDevMode(const QuorvaneDEVMODE* devmode, LPWSTR name, DWORD size) {
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    if (!devmode || !name) return FALSE;
    std::u16string printer = PrinterNameFor(RecordPrinterId(devmode), RecordDeviceName(devmode));
    return CopyTerminated(printer, name, size / sizeof(WCHAR)) ? TRUE : FALSE;
  });
}

BOOL GetRegistryNameByPrinterID(const QuorvaneDEVMODE* devmode, LPWSTR name, DWORD size) {
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    if (!devmode || !name) return FALSE;
    std::u16string printer = PrinterNameFor(RecordPrinterId(devmode), RecordDeviceName(devmode));
    std::u16string registryName = StripLeadingBackslashes(printer);
    // An empty name would make the maker key, which all printers share, this record's key.
    if (registryName.empty()) return FALSE;
    return CopyTerminated(registryName, name, size / sizeof(WCHAR)) ? TRUE : FALSE;
  });
}

BOOL ReadPrinterNameByID(DWORD printerId, LPWSTR name, DWORD size) {
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    if (!name) return FALSE;
    std::size_t capacity = size / sizeof(WCHAR);
    std::fill_n(reinterpret_cast<BYTE*>(name), size, BYTE{0});
    auto printer = ReadPrinterName(printerId);
    // A name that fills the whole buffer would leave it unterminated: it does not fit.
    return printer && CopyTerminated(*printer, name, capacity) ? TRUE : FALSE;
  });
}

BOOL IsPackagedProcess() {
  return Guarded<BOOL>(FALSE, []() -> BOOL {
    std::u16string unused;
    return PackageFullName(unused) ? TRUE : FALSE;
  });
}

BOOL MarkPrinterPrepared(LPCWSTR registryName) {
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    if (!registryName) return FALSE;
    ProcessState& state = State();
    std::lock_guard guard(state.lock);
    return state.prepared.insert(registryName).second ? TRUE : FALSE;
  });
}

BOOL ResolveSettingsKey(LPWSTR name, HKEY root, DWORD* options) {
  Guarded<int>(0, [&]() -> int {
    if (options) *options = REG_OPTION_NON_VOLATILE;
    if (!name) return 0;
    std::u16string fullName;
    if (PackageFullName(fullName)) {
      std::u16string registryName(name);
      std::u16string packageKey = JoinKey(kMakerKey, PackageKeyName(registryName, fullName));
#if defined(SETTINGS_VARIANT_DRVGFX)
      // The graphics module copies one printer's tree per process, the first one it meets;
      // later printers only get their package key's name.
      static std::atomic<bool> copiedOnce{false};
      const bool copy = !copiedOnce.exchange(true);
#else
      const bool copy = MarkPrinterPrepared(name);
#endif
      if (copy) {
#if defined(SETTINGS_VARIANT_DRVUI)
        // Only the user-interface module starts the post-print program for the package; the
        // graphics module and the program itself start nothing.
        if (StartJobstarterForPackage) StartJobstarterForPackage(name);
#endif
        // The maker key is the user's lasting settings root: made lasting here first, so that the
        // volatile package copy below it never takes the maker key (or SOFTWARE) volatile with it.
        RegKey maker;
        CreateKey(HKEY_CURRENT_USER, kMakerKey, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, maker);
        RegKey key;
        if (CreateKey(HKEY_CURRENT_USER, packageKey, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, key) ==
            ERROR_SUCCESS) {
          CopyRegistryTree(HKEY_CURRENT_USER, JoinKey(kMakerKey, registryName).c_str(),
                           HKEY_CURRENT_USER, packageKey.c_str(), u"", REG_OPTION_VOLATILE);
        }
      }
      if (root == HKEY_CURRENT_USER) {
        // A name that would not fit the caller's buffer stays as it is rather than be cut into
        // the name of some other key.
        std::u16string packaged = PackageKeyName(registryName, fullName);
        if (CopyTerminated(packaged, name, kSettingsPathChars) && options)
          *options |= REG_OPTION_VOLATILE;
      }
      return 0;
    }
    ProcessState& state = State();
    {
      std::lock_guard guard(state.lock);
      if (state.makerKeyChecked) return 0;
      state.makerKeyChecked = true;
    }
    // A volatile maker key would make every setting below it vanish at the next boot.
    if (IsVolatileKey(HKEY_CURRENT_USER, kMakerKey)) {
      DeleteRegistryTree(HKEY_CURRENT_USER, kMakerKey);
      RegKey key;
      CreateKey(HKEY_CURRENT_USER, kMakerKey, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, key);
    }
    return 0;
  });
  return TRUE;
}

PrinterNameScope::PrinterNameScope() { ++Memo().depth; }

PrinterNameScope::~PrinterNameScope() {
  NameMemo& memo = Memo();
  if (--memo.depth == 0) memo.names.clear();
}
