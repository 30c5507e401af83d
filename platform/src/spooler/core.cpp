// The spooler's machine state that its calls share: registry access, the machine-wide lock,
// DEVMODE checks and defaults, printer handles, the packing of answers, drivers' files, the
// per-user and global DEVMODEs, and the failures tests inject.
#include "spooler/spooler_internal.h"
#include "spooler/core.h"
#include "registry/system_account.h"
#include "kernel/objects.h"

#include <sys/stat.h>

#include <win/compstui.h>
#include <win/shlobj_core.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <unordered_map>

namespace winlayer::spooler {

std::u16string_view View(const WCHAR* text) {
  return text ? std::u16string_view(text, Length(text)) : std::u16string_view{};
}

std::u16string Join(std::u16string_view a, std::u16string_view b) {
  std::u16string out(a);
  out += u'\\';
  out += b;
  return out;
}

// ---------------------------------------------------------------- rights

bool CallerIsAdministrator() {
  const DWORD saved = GetLastError();
  const bool administrator = IsUserAnAdmin() != FALSE;
  SetLastError(saved);
  return administrator;
}

std::optional<ACCESS_MASK> GrantedPrinterAccess(ACCESS_MASK desired) {
  constexpr ACCESS_MASK kEveryone = PRINTER_ACCESS_USE | READ_CONTROL;
  constexpr ACCESS_MASK kAdministrators = PRINTER_ALL_ACCESS | PRINTER_ACCESS_MANAGE_LIMITED;
  const bool maximum = (desired & MAXIMUM_ALLOWED) != 0;
  ACCESS_MASK wanted = desired & ~(GENERIC_ALL | GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | MAXIMUM_ALLOWED);
  if (desired & GENERIC_ALL) wanted |= PRINTER_ALL_ACCESS;
  if (desired & (GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE)) wanted |= kEveryone;
  const ACCESS_MASK allowed = CallerIsAdministrator() ? kAdministrators : kEveryone;
  if (wanted & kAdministrators & ~allowed) return std::nullopt;
  if (maximum) wanted |= allowed;
  return wanted == 0 ? PRINTER_ACCESS_USE : wanted;
}

bool MayAdministerServer() {
  if (CallerIsAdministrator()) return true;
  SetLastError(ERROR_ACCESS_DENIED);
  return false;
}

// ---------------------------------------------------------------- registry

Key& Key::operator=(Key&& other) noexcept {
  if (this != &other) {
    if (key_) RegCloseKey(key_);
    key_ = other.key_;
    other.key_ = nullptr;
  }
  return *this;
}

Key::~Key() {
  if (key_) RegCloseKey(key_);
}

Key Key::Open(HKEY root, std::u16string_view path, REGSAM access) {
  HKEY key = nullptr;
  const std::u16string p(path);
  if (RegOpenKeyExW(root, p.c_str(), 0, access, &key) != ERROR_SUCCESS) return Key();
  return Key(key);
}

Key Key::Create(HKEY root, std::u16string_view path, LONG* status) {
  HKEY key = nullptr;
  const std::u16string p(path);
  const LONG rc = RegCreateKeyExW(root, p.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                  &key, nullptr);
  if (status) *status = rc;
  if (rc != ERROR_SUCCESS) return Key();
  return Key(key);
}

std::optional<std::vector<BYTE>> Key::Binary(const WCHAR* name) const {
  if (!key_) return std::nullopt;
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key_, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
    std::vector<BYTE> data(size);
    const LONG rc = RegQueryValueExW(key_, name, nullptr, &type, data.data(), &size);
    if (rc == ERROR_MORE_DATA) continue;  // changed by another process in between
    if (rc != ERROR_SUCCESS) return std::nullopt;
    data.resize(size);
    return data;
  }
  return std::nullopt;
}

std::optional<std::u16string> Key::String(const WCHAR* name) const {
  auto data = Binary(name);
  if (!data) return std::nullopt;
  std::u16string text(data->size() / 2, u'\0');
  if (!text.empty()) std::memcpy(text.data(), data->data(), text.size() * 2);
  while (!text.empty() && text.back() == u'\0') text.pop_back();
  const auto nul = text.find(u'\0');
  if (nul != std::u16string::npos) text.resize(nul);
  return text;
}

std::vector<std::u16string> Key::MultiString(const WCHAR* name) const {
  std::vector<std::u16string> out;
  auto data = Binary(name);
  if (!data) return out;
  std::u16string text(data->size() / 2, u'\0');
  if (!text.empty()) std::memcpy(text.data(), data->data(), text.size() * 2);
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find(u'\0', start);
    if (end == std::u16string::npos) end = text.size();
    if (end == start) break;
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::optional<DWORD> Key::Dword(const WCHAR* name) const {
  if (!key_) return std::nullopt;
  DWORD type = 0;
  DWORD value = 0;
  DWORD size = sizeof(value);
  if (RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof(value))
    return std::nullopt;
  return value;
}

LONG Key::SetString(const WCHAR* name, std::u16string_view value, DWORD type) const {
  std::u16string v(value);
  return RegSetValueExW(key_, name, 0, type, reinterpret_cast<const BYTE*>(v.c_str()),
                        static_cast<DWORD>((v.size() + 1) * 2));
}

LONG Key::SetDword(const WCHAR* name, DWORD value) const {
  return RegSetValueExW(key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
}

LONG Key::SetBinary(const WCHAR* name, const void* data, std::size_t size) const {
  return RegSetValueExW(key_, name, 0, REG_BINARY, static_cast<const BYTE*>(data), static_cast<DWORD>(size));
}

LONG Key::SetMultiString(const WCHAR* name, const std::vector<std::u16string>& values) const {
  std::u16string all;
  for (const auto& v : values) {
    all += v;
    all += u'\0';
  }
  all += u'\0';
  return RegSetValueExW(key_, name, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(all.data()),
                        static_cast<DWORD>(all.size() * 2));
}

std::vector<std::u16string> Key::SubKeys() const {
  std::vector<std::u16string> out;
  if (!key_) return out;
  for (DWORD i = 0;; ++i) {
    WCHAR name[REG_MAX_KEY_NAME_CHARS + 1];
    DWORD chars = REG_MAX_KEY_NAME_CHARS + 1;
    if (RegEnumKeyExW(key_, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    out.emplace_back(name, chars);
  }
  return out;
}

std::vector<std::u16string> Key::ValueNames() const {
  std::vector<std::u16string> out;
  if (!key_) return out;
  std::vector<WCHAR> name(REG_MAX_VALUE_NAME_CHARS + 1);
  for (DWORD i = 0;; ++i) {
    DWORD chars = static_cast<DWORD>(name.size());
    if (RegEnumValueW(key_, i, name.data(), &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    out.emplace_back(name.data(), chars);
  }
  return out;
}

// ---------------------------------------------------------------- lock

// Bounded so that a wedged holder shows up as an error rather than a hang; an abandoned
// mutex (a holder died) is simply taken over, the registry writes being atomic each. The bound
// is real time: a test's faster clock (WINLAYER_TIME_SCALE) makes no holder's file and registry
// work quicker, and a bound shrunk with it failed sound jobs on a busy machine. It is a bound on
// one holder, not on the wait: the mutex serves its waiters in no order, so with many jobs at
// once a waiter can see others take the lock turn after turn for longer than the bound. Each
// taker counts its turn in memory every user of the lock maps, and a waiter gives up only when
// no turn was taken for the whole bound.
constexpr DWORD kLockWaitMs = 30000;
constexpr const WCHAR* kLockTurnsName = u"Global\\WinlayerSpoolerTurns";

MachineLock::MachineLock() {
  mutex_ = CreateMutexW(nullptr, FALSE, u"Global\\WinlayerSpooler");
  if (!mutex_) throw std::runtime_error("spooler lock");
  HANDLE turnsMap = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(LONG), kLockTurnsName);
  auto* turns = turnsMap ? static_cast<LONG volatile*>(MapViewOfFile(turnsMap, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(LONG)))
                         : nullptr;
  LONG seen = turns ? InterlockedCompareExchange(turns, 0, 0) : 0;
  const std::uint64_t layerMs = std::uint64_t{kLockWaitMs} * kernel::TimeScale();
  DWORD rc;
  for (;;) {
    rc = WaitForSingleObject(mutex_, static_cast<DWORD>(std::min<std::uint64_t>(layerMs, INFINITE - 1)));
    if (rc != WAIT_TIMEOUT || !turns) break;
    const LONG now = InterlockedCompareExchange(turns, 0, 0);
    if (now == seen) break;
    seen = now;
  }
  const bool taken = rc == WAIT_OBJECT_0 || rc == WAIT_ABANDONED;
  if (taken && turns) InterlockedIncrement(turns);
  if (turns) UnmapViewOfFile(const_cast<LONG*>(turns));
  if (turnsMap) CloseHandle(turnsMap);
  if (!taken) {
    CloseHandle(mutex_);
    mutex_ = nullptr;
    throw std::runtime_error("spooler lock");
  }
}

MachineLock::~MachineLock() {
  if (mutex_) {
    ReleaseMutex(mutex_);
    CloseHandle(mutex_);
  }
}

// ---------------------------------------------------------------- DEVMODE

std::size_t DevModeLength(const DEVMODEW* dm) {
  return static_cast<std::size_t>(dm->dmSize) + dm->dmDriverExtra;
}

bool DevModeBytesValid(const BYTE* data, std::size_t length) {
  if (!data || length < kMinDevModeSize || length > kMaxDevModeBytes) return false;
  WORD size = 0;
  WORD extra = 0;
  std::memcpy(&size, data + offsetof(DEVMODEW, dmSize), sizeof(size));
  std::memcpy(&extra, data + offsetof(DEVMODEW, dmDriverExtra), sizeof(extra));
  if (size < kMinDevModeSize || size > sizeof(DEVMODEW)) return false;
  return static_cast<std::size_t>(size) + extra == length;
}

std::vector<BYTE> DevModeCopy(const DEVMODEW* dm) {
  const auto* bytes = reinterpret_cast<const BYTE*>(dm);
  return std::vector<BYTE>(bytes, bytes + DevModeLength(dm));
}

// A caller's DEVMODE is checked before its length is trusted.
bool CallerDevModeValid(const DEVMODEW* dm) {
  return dm && dm->dmSize >= kMinDevModeSize && dm->dmSize <= sizeof(DEVMODEW) &&
         DevModeLength(dm) <= kMaxDevModeBytes;
}

namespace {

// Decimal numbers of a data file line, at most `limit` of them; nothing when one is not a number
// in (0, 100000].
std::optional<std::vector<LONG>> Numbers(std::u16string_view text, std::size_t limit) {
  std::vector<LONG> out;
  while (!text.empty()) {
    const std::size_t comma = text.find(u',');
    std::u16string_view item = text.substr(0, comma);
    while (!item.empty() && item.front() == u' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == u' ') item.remove_suffix(1);
    if (item.empty() || item.size() > 6) return std::nullopt;
    LONG v = 0;
    for (WCHAR c : item) {
      if (c < u'0' || c > u'9') return std::nullopt;
      v = v * 10 + (c - u'0');
    }
    if (v <= 0 || v > 100000 || out.size() == limit) return std::nullopt;
    out.push_back(v);
    if (comma == std::u16string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return out;
}

void SetPaper(DEVMODEW& dm, const DevicePaper& paper) {
  dm.dmPaperSize = paper.id;
  dm.dmPaperWidth = static_cast<SHORT>(paper.width);
  dm.dmPaperLength = static_cast<SHORT>(paper.length);
  dm.dmFields |= DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH | DM_FORMNAME;
  std::fill(std::begin(dm.dmFormName), std::end(dm.dmFormName), u'\0');
  std::copy_n(paper.name.data(), std::min<std::size_t>(paper.name.size(), CCHFORMNAME - 1), dm.dmFormName);
}

}  // namespace

std::optional<DeviceDescription> ReadDeviceDescription(std::u16string_view printerName) {
  Key printer = Key::Open(HKEY_LOCAL_MACHINE, PrinterKeyPath(printerName));
  const auto driverName = printer ? printer.String(u"Printer Driver") : std::nullopt;
  const auto driver = driverName ? ReadDriver(*driverName) : std::nullopt;
  if (!driver || driver->dataFile.empty()) return std::nullopt;
  std::vector<WCHAR> section(8192);
  const DWORD n = GetPrivateProfileSectionW(u"Papers", section.data(), static_cast<DWORD>(section.size()),
                                            driver->dataFile.c_str());
  if (n == 0 || n >= section.size() - 2) return std::nullopt;
  DeviceDescription d;
  for (const WCHAR* line = section.data(); *line; line += Length(line) + 1) {
    const std::u16string_view text(line);
    const std::size_t equals = text.find(u'=');
    if (equals == std::u16string_view::npos) continue;
    const auto id = Numbers(text.substr(0, equals), 1);
    std::u16string_view value = text.substr(equals + 1);
    const std::size_t comma = value.find(u',');
    if (!id || comma == 0 || comma == std::u16string_view::npos || (*id)[0] > 0x7FFF) continue;
    const auto size = Numbers(value.substr(comma + 1), 2);
    if (!size || size->size() != 2 || (*size)[0] > 0x7FFF || (*size)[1] > 0x7FFF) continue;
    d.papers.push_back({static_cast<SHORT>((*id)[0]), std::u16string(value.substr(0, comma)), (*size)[0], (*size)[1]});
  }
  WCHAR text[256] = {};
  GetPrivateProfileStringW(u"Resolutions", u"List", u"", text, 256, driver->dataFile.c_str());
  if (auto list = Numbers(text, 16)) d.resolutions = *list;
  if (d.papers.empty() || d.resolutions.empty()) return std::nullopt;
  const LONG wanted = static_cast<LONG>(
      GetPrivateProfileIntW(u"Resolutions", u"Default", d.resolutions.front(), driver->dataFile.c_str()));
  d.defaultResolution =
      std::find(d.resolutions.begin(), d.resolutions.end(), wanted) != d.resolutions.end() ? wanted : d.resolutions[0];
  return d;
}

void FitToDevice(DEVMODEW& dm, const DEVMODEW& fallback, const DeviceDescription& device) {
  const auto known = std::find_if(device.papers.begin(), device.papers.end(),
                                  [&](const DevicePaper& p) { return p.id == dm.dmPaperSize; });
  if (known != device.papers.end()) {
    SetPaper(dm, *known);
  } else if ((dm.dmPaperSize == DMPAPER_USER || dm.dmPaperSize == 0) && dm.dmPaperWidth > 0 && dm.dmPaperLength > 0) {
    // A size of its own is printed as a custom paper; a paper the device lacks is not.
    dm.dmPaperSize = DMPAPER_USER;
    dm.dmFields |= DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH;
  } else {
    dm.dmPaperSize = fallback.dmPaperSize;
    dm.dmPaperWidth = fallback.dmPaperWidth;
    dm.dmPaperLength = fallback.dmPaperLength;
    std::memcpy(dm.dmFormName, fallback.dmFormName, sizeof dm.dmFormName);
  }
  // The nearest resolution the device has.
  LONG best = device.resolutions.front();
  for (LONG r : device.resolutions)
    if (std::abs(r - dm.dmPrintQuality) < std::abs(best - dm.dmPrintQuality)) best = r;
  dm.dmPrintQuality = static_cast<SHORT>(best);
  dm.dmYResolution = static_cast<SHORT>(best);
  dm.dmFields |= DM_PRINTQUALITY | DM_YRESOLUTION;
  if (dm.dmOrientation != DMORIENT_LANDSCAPE) dm.dmOrientation = DMORIENT_PORTRAIT;
}

std::vector<BYTE> SpoolerDefaultDevMode(std::u16string_view printerName) {
  DEVMODEW dm{};
  const std::size_t n = std::min<std::size_t>(printerName.size(), CCHDEVICENAME - 1);
  std::copy_n(printerName.data(), n, dm.dmDeviceName);
  dm.dmSpecVersion = DM_SPECVERSION;
  dm.dmSize = sizeof(DEVMODEW);
  dm.dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_SCALE | DM_COPIES | DM_PRINTQUALITY | DM_YRESOLUTION |
                DM_COLOR | DM_DUPLEX | DM_COLLATE | DM_FORMNAME;
  dm.dmOrientation = DMORIENT_PORTRAIT;
  dm.dmPaperSize = DMPAPER_LETTER;
  dm.dmScale = 100;
  dm.dmCopies = 1;
  dm.dmPrintQuality = 600;
  dm.dmYResolution = 600;
  dm.dmColor = DMCOLOR_COLOR;
  dm.dmDuplex = DMDUP_SIMPLEX;
  dm.dmCollate = DMCOLLATE_TRUE;
  const std::u16string_view form = u"Letter";
  std::copy(form.begin(), form.end(), dm.dmFormName);
  if (const auto device = ReadDeviceDescription(printerName)) {
    SetPaper(dm, device->papers.front());
    dm.dmPrintQuality = dm.dmYResolution = static_cast<SHORT>(device->defaultResolution);
  }
  return DevModeCopy(&dm);
}

// ---------------------------------------------------------------- handles

namespace {

std::mutex& HandleMutex() {
  static std::mutex m;
  return m;
}
std::unordered_map<UINT_PTR, std::unique_ptr<PrinterHandle>>& Handles() {
  static auto* table = new std::unordered_map<UINT_PTR, std::unique_ptr<PrinterHandle>>();
  return *table;
}
// Printer handles are numbers of their own, apart from kernel handles, so CloseHandle and
// ClosePrinter cannot be confused.
UINT_PTR g_nextHandle = 0x50000;

}  // namespace

HANDLE InsertPrinterHandle(std::unique_ptr<PrinterHandle> handle) {
  std::lock_guard lock(HandleMutex());
  const UINT_PTR value = (g_nextHandle += 4);
  Handles().emplace(value, std::move(handle));
  return reinterpret_cast<HANDLE>(value);
}

PrinterHandle* LookupPrinterHandle(HANDLE handle) {
  std::lock_guard lock(HandleMutex());
  auto it = Handles().find(reinterpret_cast<UINT_PTR>(handle));
  if (it == Handles().end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return it->second.get();
}

std::unique_ptr<PrinterHandle> RemovePrinterHandle(HANDLE handle) {
  std::lock_guard lock(HandleMutex());
  auto it = Handles().find(reinterpret_cast<UINT_PTR>(handle));
  if (it == Handles().end()) return nullptr;
  auto owned = std::move(it->second);
  Handles().erase(it);
  return owned;
}

// ---------------------------------------------------------------- packing

LPWSTR Packer::String(std::u16string_view text) {
  const std::size_t bytes = (text.size() + 1) * sizeof(WCHAR);
  LPWSTR out = nullptr;
  if (buffer_) {
    out = reinterpret_cast<LPWSTR>(buffer_ + pos_);
    std::memcpy(out, text.data(), text.size() * sizeof(WCHAR));
    out[text.size()] = 0;
  }
  pos_ = Align(pos_ + bytes);
  return out;
}

LPWSTR Packer::MultiString(const std::vector<std::u16string>& texts) {
  std::u16string all;
  for (const auto& t : texts) {
    all += t;
    all += u'\0';
  }
  const std::size_t bytes = (all.size() + 1) * sizeof(WCHAR);
  LPWSTR out = nullptr;
  if (buffer_) {
    out = reinterpret_cast<LPWSTR>(buffer_ + pos_);
    std::memcpy(out, all.c_str(), bytes);
  }
  pos_ = Align(pos_ + bytes);
  return out;
}

LPDEVMODEW Packer::DevMode(const std::vector<BYTE>& devMode) {
  if (devMode.empty()) return nullptr;
  LPDEVMODEW out = nullptr;
  if (buffer_) {
    out = reinterpret_cast<LPDEVMODEW>(buffer_ + pos_);
    std::memcpy(out, devMode.data(), devMode.size());
  }
  pos_ = Align(pos_ + devMode.size());
  return out;
}

// ---------------------------------------------------------------- names and places

bool ValidPrinterName(std::u16string_view name) {
  return !name.empty() && name.size() <= kMaxPrinterNameChars && name.find(u'\\') == std::u16string_view::npos &&
         name.find(u',') == std::u16string_view::npos;
}

std::u16string PrinterKeyPath(std::u16string_view name) { return Join(kPrintersKey, name); }

bool PrinterExists(std::u16string_view name) {
  return ValidPrinterName(name) && static_cast<bool>(Key::Open(HKEY_LOCAL_MACHINE, PrinterKeyPath(name)));
}


// The name a printer was stored under (its own letter case), for a name given in any case.
std::optional<std::u16string> StoredPrinterName(std::u16string_view name) {
  if (!ValidPrinterName(name)) return std::nullopt;
  Key key = Key::Open(HKEY_LOCAL_MACHINE, PrinterKeyPath(name));
  if (!key) return std::nullopt;
  auto stored = key.String(u"Name");
  return stored && EqualNoCase(*stored, name) ? *stored : std::u16string(name);
}

bool IsLocalServer(const WCHAR* name) {
  if (name == nullptr || name[0] == 0) return true;
  std::u16string_view n = View(name);
  if (n.size() > 2 && n[0] == u'\\' && n[1] == u'\\') n.remove_prefix(2);
  return EqualNoCase(n, ComputerName());
}

bool EnvironmentOk(const WCHAR* environment) {
  return environment == nullptr || environment[0] == 0 || EqualNoCase(View(environment), SPOOLER_ENVIRONMENT);
}

std::u16string VersionFolder() { return Join(kDriverDirectory, u"3"); }

// The file a module name stands for on this machine: "X.dll" may be "libX.so" or "X.so".
std::optional<std::filesystem::path> FindModuleFile(const std::filesystem::path& folder, std::u16string_view name) {
  std::error_code ec;
  const std::string base = ToUtf8(name);
  std::vector<std::string> candidates{base};
  if (base.size() > 4 && EqualNoCase(name.substr(name.size() - 4), u".dll")) {
    const std::string stem = base.substr(0, base.size() - 4);
    candidates.push_back("lib" + stem + ".so");
    candidates.push_back(stem + ".so");
  }
  for (const auto& c : candidates) {
    auto p = folder / c;
    if (std::filesystem::is_regular_file(p, ec)) return p;
  }
  return std::nullopt;
}

std::u16string FileName(std::u16string_view path) {
  const auto slash = path.find_last_of(u"\\/");
  return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

// Copies one driver file into the version folder: a bare name comes from the driver
// directory, a path from where it names. The name stays the Windows name.
DWORD CopyDriverFile(std::u16string_view given) {
  if (given.empty()) return ERROR_SUCCESS;
  const bool bare = given.find_first_of(u"\\/") == std::u16string_view::npos;
  std::u16string sourceWin = bare ? Join(kDriverDirectory, given) : std::u16string(given);
  const std::u16string name = FileName(given);
  if (name.empty() || name == u"." || name == u"..") return ERROR_INVALID_PARAMETER;
  const std::filesystem::path sourcePath(HostPath(sourceWin));
  const std::filesystem::path versionFolder(HostPath(VersionFolder()));
  std::error_code ec;
  std::filesystem::create_directories(versionFolder, ec);
  auto found = FindModuleFile(sourcePath.parent_path(), name);
  if (!found) {
    // Already in place from an earlier install: nothing to copy.
    if (FindModuleFile(versionFolder, name)) return ERROR_SUCCESS;
    return ERROR_FILE_NOT_FOUND;
  }
  const auto target = versionFolder / found->filename();
  if (std::filesystem::equivalent(*found, target, ec)) return ERROR_SUCCESS;
  // Copy beside and rename, so a process that has the old module loaded keeps its file.
  const auto temp = versionFolder / (found->filename().string() + ".new");
  std::filesystem::copy_file(*found, temp, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) return ERROR_ACCESS_DENIED;
  std::filesystem::rename(temp, target, ec);
  if (ec) return ERROR_ACCESS_DENIED;
  return ERROR_SUCCESS;
}

namespace {

std::u16string InVersionFolder(const std::optional<std::u16string>& name) {
  if (!name || name->empty()) return {};
  return Join(VersionFolder(), FileName(*name));
}

}  // namespace

std::optional<DriverRecord> ReadDriver(std::u16string_view driverName) {
  if (driverName.empty() || driverName.find(u'\\') != std::u16string_view::npos) return std::nullopt;
  Key key = Key::Open(HKEY_LOCAL_MACHINE, Join(kDriversKey, driverName));
  if (!key) return std::nullopt;
  DriverRecord d;
  d.name = key.String(u"Name").value_or(std::u16string(driverName));
  d.driverPath = InVersionFolder(key.String(u"Driver"));
  d.dataFile = InVersionFolder(key.String(u"Data File"));
  d.configFile = InVersionFolder(key.String(u"Configuration File"));
  d.helpFile = InVersionFolder(key.String(u"Help File"));
  for (const auto& f : key.MultiString(u"Dependent Files")) d.dependentFiles.push_back(InVersionFolder(f));
  d.monitorName = key.String(u"Monitor").value_or(u"");
  d.defaultDataType = key.String(u"Datatype").value_or(u"");
  return d;
}

std::optional<PortRecord> FindPort(std::u16string_view portName) {
  if (portName.empty()) return std::nullopt;
  if (portName.find(u'\\') == std::u16string_view::npos) {
    Key monitors = Key::Open(HKEY_LOCAL_MACHINE, kMonitorsKey);
    for (const auto& monitor : monitors.SubKeys()) {
      Key port = Key::Open(HKEY_LOCAL_MACHINE, Join(Join(Join(kMonitorsKey, monitor), u"Ports"), portName));
      if (!port) continue;
      Key m = Key::Open(HKEY_LOCAL_MACHINE, Join(kMonitorsKey, monitor));
      PortRecord r;
      r.name = std::u16string(portName);
      r.monitorName = monitor;
      r.monitorProgram = m.String(u"Driver").value_or(u"");
      return r;
    }
  }
  Key local = Key::Open(HKEY_LOCAL_MACHINE, kLocalPortsKey);
  if (local) {
    for (const auto& name : local.ValueNames()) {
      if (EqualNoCase(name, portName)) {
        PortRecord r;
        r.name = name;
        r.monitorName = SPOOLER_LOCAL_PORT_MONITOR;
        r.filePort = true;
        return r;
      }
    }
  }
  return std::nullopt;
}

// ---------------------------------------------------------------- UI module

UiModule::UiModule(std::u16string_view printerName) {
  Key printer = Key::Open(HKEY_LOCAL_MACHINE, PrinterKeyPath(printerName));
  auto driverName = printer.String(u"Printer Driver");
  if (!driverName) return;
  // Only the driver's configuration file is needed, and the module is asked for at every
  // document event: the rest of the driver's record is left unread.
  if (driverName->empty() || driverName->find(u'\\') != std::u16string::npos) return;
  Key driver = Key::Open(HKEY_LOCAL_MACHINE, Join(kDriversKey, *driverName));
  if (!driver) return;
  const std::u16string configFile = InVersionFolder(driver.String(u"Configuration File"));
  if (configFile.empty()) return;
  const DWORD saved = GetLastError();
  module_ = LoadLibraryW(configFile.c_str());
  if (module_) {
    // As on Windows, a UI module stays loaded in the process once it was needed: its process
    // state (the cached paper lists) lives as long as the process, not as long as one call.
    static std::mutex pinnedLock;
    static std::unordered_map<HMODULE, bool> pinned;
    std::lock_guard guard(pinnedLock);
    if (!pinned.count(module_) && LoadLibraryW(configFile.c_str())) pinned[module_] = true;
  }
  SetLastError(saved);
}

UiModule::~UiModule() {
  if (module_) FreeLibrary(module_);
}

FARPROC UiModule::Export(const char* name) const { return module_ ? GetProcAddress(module_, name) : nullptr; }

// ---------------------------------------------------------------- per-user and global DEVMODEs

namespace {

std::optional<std::vector<BYTE>> ReadDevModeValue(HKEY root, std::u16string_view keyPath, const WCHAR* valueName) {
  Key key = Key::Open(root, keyPath);
  auto data = key.Binary(valueName);
  // A damaged stored record is treated as missing, never handed out.
  if (!data || !DevModeBytesValid(data->data(), data->size())) return std::nullopt;
  return data;
}

}  // namespace

std::optional<std::vector<BYTE>> GlobalDevMode(std::u16string_view printer) {
  return ReadDevModeValue(HKEY_LOCAL_MACHINE, PrinterKeyPath(printer), u"Default DevMode");
}

std::optional<std::vector<BYTE>> UserDevMode(std::u16string_view printer) {
  const std::u16string name(printer);
  return ReadDevModeValue(HKEY_CURRENT_USER, kDevModePerUserKey, name.c_str());
}

LONG WriteUserValue(const WCHAR* keyPath, std::u16string_view printer, const std::vector<BYTE>* devMode) {
  LONG rc = ERROR_SUCCESS;
  Key key = Key::Create(HKEY_CURRENT_USER, keyPath, &rc);
  if (!key) return rc;
  const std::u16string name(printer);
  if (!devMode) {
    rc = RegDeleteValueW(key.get(), name.c_str());
    return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
  }
  return key.SetBinary(name.c_str(), devMode->data(), devMode->size());
}

// The record the printer's level 2 answers for this user: the user's own, else the global.
std::vector<BYTE> EffectiveDevMode(std::u16string_view printer) {
  if (auto user = UserDevMode(printer)) return *user;
  if (auto global = GlobalDevMode(printer)) return *global;
  return {};
}

// The record a new printer starts with: the driver's default, asked from its UI module
// without a property sheet, else the spooler's own.
std::vector<BYTE> DriverDefaultDevMode(HANDLE hPrinter, std::u16string_view printer) {
  UiModule ui(printer);
  auto sheets = ui.ExportAs<PFN_DrvDocumentPropertySheets>("DrvDocumentPropertySheets");
  if (sheets) {
    std::u16string name(printer);
    DOCUMENTPROPERTYHEADER header{};
    header.cbSize = sizeof(header);
    header.hPrinter = hPrinter;
    header.pszPrinterName = name.data();
    if (sheets(nullptr, reinterpret_cast<LPARAM>(&header)) > 0 && header.cbOut >= kMinDevModeSize &&
        header.cbOut <= kMaxDevModeBytes) {
      std::vector<BYTE> out(header.cbOut);
      header.pdmOut = reinterpret_cast<PDEVMODEW>(out.data());
      header.fMode = DM_OUT_BUFFER;
      if (sheets(nullptr, reinterpret_cast<LPARAM>(&header)) > 0 && DevModeBytesValid(out.data(), out.size()))
        return out;
    }
  }
  return SpoolerDefaultDevMode(printer);
}

}  // namespace winlayer::spooler

namespace winlayer {

namespace {

std::mutex& FailureMutex() {
  static std::mutex m;
  return m;
}

std::map<std::u16string, DWORD>& FailureCounts() {
  static auto* counts = [] {
    auto* c = new std::map<std::u16string, DWORD>;
    // A new state root brings its own plan, counted afresh.
    AddStateResetHook([] {
      std::lock_guard lock(FailureMutex());
      FailureCounts().clear();
    });
    return c;
  }();
  return *counts;
}

}  // namespace

bool InjectedFailure(std::u16string_view printer, const char16_t* call) {
  if (printer.empty() || !call) return false;
  const spooler::Key plan =
      spooler::Key::Open(HKEY_LOCAL_MACHINE, spooler::Join(u"SOFTWARE\\Winlayer\\Injected Failures", printer));
  if (!plan) return false;
  const std::optional<DWORD> at = plan.Dword(call);
  if (!at) return false;
  std::lock_guard lock(FailureMutex());
  const DWORD n = ++FailureCounts()[ToLower(printer) + u"|" + call];
  return n == *at;
}

}  // namespace winlayer
