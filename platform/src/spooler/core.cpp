// The spooler's machine state: port monitors and ports, drivers and their files, printers,
// printer data, the default printer, the per-user DEVMODEs, and the document settings and
// capabilities that the driver's UI module answers (or the spooler's defaults without one).
//
// Access: OpenPrinterW without defaults grants PRINTER_ACCESS_USE, as on Windows; changing a
// printer (SetPrinterW levels 2 and 8, DeletePrinter, SetPrinterDataW) needs
// PRINTER_ACCESS_ADMINISTER, the current user's own DEVMODE (level 9) only PRINTER_ACCESS_USE.

#include "spooler/spooler_internal.h"
#include "registry/system_account.h"
#include "kernel/objects.h"

#include <sys/stat.h>

#include <win/compstui.h>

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
// work quicker, and a bound shrunk with it failed sound jobs on a busy machine.
constexpr DWORD kLockWaitMs = 30000;

MachineLock::MachineLock() {
  mutex_ = CreateMutexW(nullptr, FALSE, u"Global\\WinlayerSpooler");
  if (!mutex_) throw std::runtime_error("spooler lock");
  const std::uint64_t layerMs = std::uint64_t{kLockWaitMs} * kernel::TimeScale();
  const DWORD rc = WaitForSingleObject(mutex_, static_cast<DWORD>(std::min<std::uint64_t>(layerMs, INFINITE - 1)));
  if (rc != WAIT_OBJECT_0 && rc != WAIT_ABANDONED) {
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

namespace {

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

}  // namespace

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

using namespace winlayer;
using namespace winlayer::spooler;

// ==================================================================== monitors and ports

extern "C" BOOL WINAPI AddMonitorW(LPWSTR pName, DWORD Level, LPBYTE pMonitors) {
  return Guarded(FALSE, [&]() -> BOOL {
    if (!IsLocalServer(pName)) return SetLastError(ERROR_INVALID_NAME), FALSE;
    if (Level != 2) return SetLastError(ERROR_INVALID_LEVEL), FALSE;
    auto* info = reinterpret_cast<MONITOR_INFO_2W*>(pMonitors);
    if (!info || !info->pName || !info->pDLLName || !EnvironmentOk(info->pEnvironment))
      return SetLastError(info && !EnvironmentOk(info->pEnvironment) ? ERROR_INVALID_ENVIRONMENT
                                                                     : ERROR_INVALID_PARAMETER),
             FALSE;
    const auto name = View(info->pName);
    if (name.empty() || name.size() > REG_MAX_KEY_NAME_CHARS || name.find(u'\\') != std::u16string_view::npos ||
        EqualNoCase(name, SPOOLER_LOCAL_PORT_MONITOR) || View(info->pDLLName).empty())
      return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    MachineLock lock;
    const std::u16string path = Join(kMonitorsKey, name);
    if (Key::Open(HKEY_LOCAL_MACHINE, path)) {
      // The monitor is there; a new program path replaces the old one, as a reinstall would.
      Key key = Key::Open(HKEY_LOCAL_MACHINE, path, KEY_ALL_ACCESS);
      key.SetString(u"Driver", View(info->pDLLName));
      return SetLastError(ERROR_PRINT_MONITOR_ALREADY_INSTALLED), FALSE;
    }
    LONG rc = ERROR_SUCCESS;
    Key key = Key::Create(HKEY_LOCAL_MACHINE, path, &rc);
    if (!key) return SetLastError(static_cast<DWORD>(rc)), FALSE;
    rc = key.SetString(u"Driver", View(info->pDLLName));
    if (rc != ERROR_SUCCESS) return SetLastError(static_cast<DWORD>(rc)), FALSE;
    return TRUE;
  });
}

extern "C" BOOL WINAPI DeleteMonitorW(LPWSTR pName, LPWSTR pEnvironment, LPWSTR pMonitorName) {
  return Guarded(FALSE, [&]() -> BOOL {
    if (!IsLocalServer(pName)) return SetLastError(ERROR_INVALID_NAME), FALSE;
    if (!EnvironmentOk(pEnvironment)) return SetLastError(ERROR_INVALID_ENVIRONMENT), FALSE;
    const auto name = View(pMonitorName);
    if (name.empty() || name.find(u'\\') != std::u16string_view::npos)
      return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    MachineLock lock;
    const std::u16string path = Join(kMonitorsKey, name);
    Key ports = Key::Open(HKEY_LOCAL_MACHINE, Join(path, u"Ports"));
    if (!Key::Open(HKEY_LOCAL_MACHINE, path)) return SetLastError(ERROR_UNKNOWN_PRINT_MONITOR), FALSE;
    if (!ports.SubKeys().empty()) return SetLastError(ERROR_PRINT_MONITOR_IN_USE), FALSE;
    const LONG rc = RegDeleteTreeW(HKEY_LOCAL_MACHINE, path.c_str());
    if (rc != ERROR_SUCCESS) return SetLastError(static_cast<DWORD>(rc)), FALSE;
    return TRUE;
  });
}

extern "C" BOOL WINAPI AddPortExW(LPWSTR pName, DWORD Level, LPBYTE pBuffer, LPWSTR pMonitorName) {
  return Guarded(FALSE, [&]() -> BOOL {
    if (!IsLocalServer(pName)) return SetLastError(ERROR_INVALID_NAME), FALSE;
    if (Level != 1) return SetLastError(ERROR_INVALID_LEVEL), FALSE;
    auto* info = reinterpret_cast<PORT_INFO_1W*>(pBuffer);
    if (!info || !info->pName || View(info->pName).empty() || !pMonitorName)
      return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    const auto port = View(info->pName);
    const auto monitor = View(pMonitorName);
    if (port.size() > MAX_PATH || port.find(u',') != std::u16string_view::npos)
      return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    MachineLock lock;
    if (FindPort(port)) return SetLastError(ERROR_ALREADY_EXISTS), FALSE;
    LONG rc = ERROR_SUCCESS;
    if (EqualNoCase(monitor, SPOOLER_LOCAL_PORT_MONITOR)) {
      Key key = Key::Create(HKEY_LOCAL_MACHINE, kLocalPortsKey, &rc);
      if (key) rc = key.SetString(std::u16string(port).c_str(), u"");
    } else {
      if (port.find(u'\\') != std::u16string_view::npos || port.size() > REG_MAX_KEY_NAME_CHARS)
        return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
      if (monitor.empty() || monitor.find(u'\\') != std::u16string_view::npos ||
          !Key::Open(HKEY_LOCAL_MACHINE, Join(kMonitorsKey, monitor)))
        return SetLastError(ERROR_UNKNOWN_PRINT_MONITOR), FALSE;
      Key key = Key::Create(HKEY_LOCAL_MACHINE, Join(Join(Join(kMonitorsKey, monitor), u"Ports"), port), &rc);
    }
    if (rc != ERROR_SUCCESS) return SetLastError(static_cast<DWORD>(rc)), FALSE;
    return TRUE;
  });
}

extern "C" BOOL WINAPI DeletePortW(LPWSTR pName, HWND, LPWSTR pPortName) {
  return Guarded(FALSE, [&]() -> BOOL {
    if (!IsLocalServer(pName)) return SetLastError(ERROR_INVALID_NAME), FALSE;
    const auto port = View(pPortName);
    if (port.empty()) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    MachineLock lock;
    auto found = FindPort(port);
    if (!found) return SetLastError(ERROR_UNKNOWN_PORT), FALSE;
    // A port that a printer prints to stays.
    Key printers = Key::Open(HKEY_LOCAL_MACHINE, kPrintersKey);
    for (const auto& p : printers.SubKeys()) {
      Key k = Key::Open(HKEY_LOCAL_MACHINE, PrinterKeyPath(p));
      auto used = k.String(u"Port");
      if (used && EqualNoCase(*used, found->name)) return SetLastError(ERROR_BUSY), FALSE;
    }
    LONG rc;
    if (found->filePort) {
      Key key = Key::Open(HKEY_LOCAL_MACHINE, kLocalPortsKey, KEY_ALL_ACCESS);
      rc = RegDeleteValueW(key.get(), found->name.c_str());
    } else {
      const std::u16string path = Join(Join(Join(kMonitorsKey, found->monitorName), u"Ports"), found->name);
      rc = RegDeleteTreeW(HKEY_LOCAL_MACHINE, path.c_str());
    }
    if (rc != ERROR_SUCCESS) return SetLastError(static_cast<DWORD>(rc)), FALSE;
    return TRUE;
  });
}

extern "C" BOOL WINAPI EnumPortsW(LPWSTR pName, DWORD Level, LPBYTE pPorts, DWORD cbBuf, LPDWORD pcbNeeded,
                                  LPDWORD pcReturned) {
  return Guarded(FALSE, [&]() -> BOOL {
    if (!pcbNeeded || !pcReturned) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    if (!IsLocalServer(pName)) return SetLastError(ERROR_INVALID_NAME), FALSE;
    if (Level != 1 && Level != 2) return SetLastError(ERROR_INVALID_LEVEL), FALSE;
    std::vector<PortRecord> ports;
    Key monitors = Key::Open(HKEY_LOCAL_MACHINE, kMonitorsKey);
    for (const auto& m : monitors.SubKeys()) {
      Key list = Key::Open(HKEY_LOCAL_MACHINE, Join(Join(kMonitorsKey, m), u"Ports"));
      for (const auto& p : list.SubKeys()) ports.push_back(PortRecord{p, m, u"", false});
    }
    Key local = Key::Open(HKEY_LOCAL_MACHINE, kLocalPortsKey);
    for (const auto& p : local.ValueNames()) ports.push_back(PortRecord{p, SPOOLER_LOCAL_PORT_MONITOR, u"", true});
    *pcReturned = 0;
    const std::size_t fixed = ports.size() * (Level == 1 ? sizeof(PORT_INFO_1W) : sizeof(PORT_INFO_2W));
    const BOOL ok = PackAnswer(pPorts, cbBuf, pcbNeeded, [&](BYTE* buffer) {
      Packer packer(buffer, fixed);
      for (std::size_t i = 0; i < ports.size(); ++i) {
        if (Level == 1) {
          PORT_INFO_1W info{packer.String(ports[i].name)};
          if (buffer) std::memcpy(buffer + i * sizeof(info), &info, sizeof(info));
        } else {
          PORT_INFO_2W info{};
          info.pPortName = packer.String(ports[i].name);
          info.pMonitorName = packer.String(ports[i].monitorName);
          info.pDescription = packer.String(ports[i].filePort ? u"Local Port" : u"Monitored Port");
          info.fPortType = PORT_TYPE_WRITE;
          if (buffer) std::memcpy(buffer + i * sizeof(info), &info, sizeof(info));
        }
      }
      return packer.Size();
    });
    if (ok) *pcReturned = static_cast<DWORD>(ports.size());
    return ok;
  });
}

// ==================================================================== drivers

extern "C" BOOL WINAPI AddPrinterDriverExW(LPWSTR pName, DWORD Level, LPBYTE pDriverInfo, DWORD) {
  return Guarded(FALSE, [&]() -> BOOL {
    if (!IsLocalServer(pName)) return SetLastError(ERROR_INVALID_NAME), FALSE;
    if (Level != 2 && Level != 3) return SetLastError(ERROR_INVALID_LEVEL), FALSE;
    if (!pDriverInfo) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    // DRIVER_INFO_3W begins with the members of level 2.
    auto* info = reinterpret_cast<DRIVER_INFO_3W*>(pDriverInfo);
    if (!EnvironmentOk(info->pEnvironment)) return SetLastError(ERROR_INVALID_ENVIRONMENT), FALSE;
    const auto name = View(info->pName);
    if (name.empty() || name.size() > REG_MAX_KEY_NAME_CHARS || name.find(u'\\') != std::u16string_view::npos ||
        View(info->pDriverPath).empty() || View(info->pDataFile).empty() || View(info->pConfigFile).empty())
      return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    std::vector<std::u16string> dependents;
    if (Level == 3 && info->pDependentFiles) {
      // The list ends with an empty name; bounded so a list without its end stops somewhere.
      const WCHAR* p = info->pDependentFiles;
      for (int i = 0; *p && i < 1024; ++i) {
        dependents.emplace_back(View(p));
        p += dependents.back().size() + 1;
      }
    }
    std::vector<std::u16string_view> files{View(info->pDriverPath), View(info->pDataFile), View(info->pConfigFile)};
    if (Level == 3) files.push_back(View(info->pHelpFile));
    MachineLock lock;
    for (std::size_t i = 0; i < files.size(); ++i) {
      const DWORD rc = CopyDriverFile(files[i]);
      // The UI and help modules may come later: only the graphics module and data file must be there.
      if (rc != ERROR_SUCCESS && i < 2) return SetLastError(rc), FALSE;
    }
    for (const auto& f : dependents) CopyDriverFile(f);
    LONG rc = ERROR_SUCCESS;
    Key key = Key::Create(HKEY_LOCAL_MACHINE, Join(kDriversKey, name), &rc);
    if (!key) return SetLastError(static_cast<DWORD>(rc)), FALSE;
    std::vector<std::u16string> dependentNames;
    for (const auto& f : dependents) dependentNames.push_back(FileName(f));
    const LONG results[] = {
        key.SetString(u"Name", name),
        key.SetString(u"Driver", FileName(files[0])),
        key.SetString(u"Data File", FileName(files[1])),
        key.SetString(u"Configuration File", FileName(files[2])),
        key.SetString(u"Help File", Level == 3 ? FileName(View(info->pHelpFile)) : u""),
        key.SetMultiString(u"Dependent Files", dependentNames),
        key.SetString(u"Monitor", Level == 3 ? View(info->pMonitorName) : u""),
        key.SetString(u"Datatype", Level == 3 ? View(info->pDefaultDataType) : u""),
        key.SetDword(u"Version", SPOOLER_DRIVER_VERSION),
    };
    for (LONG r : results)
      if (r != ERROR_SUCCESS) return SetLastError(static_cast<DWORD>(r)), FALSE;
    return TRUE;
  });
}

extern "C" BOOL WINAPI AddPrinterDriverW(LPWSTR pName, DWORD Level, LPBYTE pDriverInfo) {
  return AddPrinterDriverExW(pName, Level, pDriverInfo, APD_COPY_NEW_FILES);
}

namespace {

std::vector<std::u16string> DriverFiles(const DriverRecord& d) {
  std::vector<std::u16string> files{d.driverPath, d.dataFile, d.configFile, d.helpFile};
  files.insert(files.end(), d.dependentFiles.begin(), d.dependentFiles.end());
  std::erase_if(files, [](const std::u16string& f) { return f.empty(); });
  return files;
}

}  // namespace

extern "C" BOOL WINAPI DeletePrinterDriverW(LPWSTR pName, LPWSTR pEnvironment, LPWSTR pDriverName) {
  return DeletePrinterDriverExW(pName, pEnvironment, pDriverName, 0, 0);
}

extern "C" BOOL WINAPI DeletePrinterDriverExW(LPWSTR pName, LPWSTR pEnvironment, LPWSTR pDriverName,
                                              DWORD dwDeleteFlag, DWORD dwVersionFlag) {
  return Guarded(FALSE, [&]() -> BOOL {
    if (!IsLocalServer(pName)) return SetLastError(ERROR_INVALID_NAME), FALSE;
    if (!EnvironmentOk(pEnvironment)) return SetLastError(ERROR_INVALID_ENVIRONMENT), FALSE;
    const auto name = View(pDriverName);
    if (name.empty()) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    constexpr DWORD kKnownFlags = DPD_DELETE_UNUSED_FILES | DPD_DELETE_SPECIFIC_VERSION | DPD_DELETE_ALL_FILES;
    if (dwDeleteFlag & ~kKnownFlags) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    if ((dwDeleteFlag & DPD_DELETE_SPECIFIC_VERSION) && dwVersionFlag != SPOOLER_DRIVER_VERSION)
      return SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER), FALSE;
    std::optional<MachineLock> lock;
    // Checked again after the UI module was told, which happens outside the lock.
    const auto removable = [&]() -> bool {
      if (!ReadDriver(name)) return SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER), false;
      Key printers = Key::Open(HKEY_LOCAL_MACHINE, kPrintersKey);
      for (const auto& p : printers.SubKeys()) {
        Key k = Key::Open(HKEY_LOCAL_MACHINE, PrinterKeyPath(p));
        auto used = k.String(u"Printer Driver");
        if (used && EqualNoCase(*used, name)) return SetLastError(ERROR_PRINTER_DRIVER_IN_USE), false;
      }
      return true;
    };
    lock.emplace();
    if (!removable()) return FALSE;
    const auto driver = ReadDriver(name);
    // Files that another driver uses: kept, or the whole removal refused when all are asked for.
    std::vector<std::u16string> files;
    if (dwDeleteFlag & (DPD_DELETE_UNUSED_FILES | DPD_DELETE_ALL_FILES)) {
      std::vector<std::u16string> shared;
      Key drivers = Key::Open(HKEY_LOCAL_MACHINE, kDriversKey);
      for (const auto& other : drivers.SubKeys()) {
        if (EqualNoCase(other, name)) continue;
        if (auto o = ReadDriver(other))
          for (auto& f : DriverFiles(*o)) shared.push_back(std::move(f));
      }
      for (const auto& f : driver ? DriverFiles(*driver) : std::vector<std::u16string>{}) {
        const bool used = std::any_of(shared.begin(), shared.end(), [&](const auto& g) { return EqualNoCase(f, g); });
        if (used && (dwDeleteFlag & DPD_DELETE_ALL_FILES)) return SetLastError(ERROR_PRINTER_DRIVER_IN_USE), FALSE;
        if (!used) files.push_back(f);
      }
    }
    lock.reset();
    // The UI module hears of it while the driver is still there to describe.
    if (driver && !driver->configFile.empty()) {
      const DWORD saved = GetLastError();
      if (HMODULE ui = LoadLibraryW(driver->configFile.c_str())) {
        auto event = reinterpret_cast<PFN_DrvDriverEvent>(reinterpret_cast<void*>(GetProcAddress(ui, "DrvDriverEvent")));
        if (event) {
          std::u16string env = SPOOLER_ENVIRONMENT;
          DriverRecord copy = *driver;
          DRIVER_INFO_3W info{};
          info.cVersion = SPOOLER_DRIVER_VERSION;
          info.pName = copy.name.data();
          info.pEnvironment = env.data();
          info.pDriverPath = copy.driverPath.data();
          info.pDataFile = copy.dataFile.data();
          info.pConfigFile = copy.configFile.data();
          info.pHelpFile = copy.helpFile.data();
          event(DRIVER_EVENT_DELETE, 3, reinterpret_cast<LPBYTE>(&info), 0);
        }
        FreeLibrary(ui);
      }
      SetLastError(saved);
    }
    lock.emplace();
    if (!removable()) return FALSE;
    // Without a file flag the files stay, as on Windows. Removed files leave the modules that a
    // process has loaded working: they go only from the folder.
    const std::u16string path = Join(kDriversKey, name);
    const LONG rc = RegDeleteTreeW(HKEY_LOCAL_MACHINE, path.c_str());
    if (rc != ERROR_SUCCESS) return SetLastError(static_cast<DWORD>(rc)), FALSE;
    const std::filesystem::path folder = HostPath(VersionFolder());
    for (const auto& f : files) {
      std::error_code ec;
      if (auto found = FindModuleFile(folder, FileName(f))) std::filesystem::remove(*found, ec);
    }
    return TRUE;
  });
}

extern "C" BOOL WINAPI GetPrinterDriverDirectoryW(LPWSTR pName, LPWSTR pEnvironment, DWORD Level,
                                                  LPBYTE pDriverDirectory, DWORD cbBuf, LPDWORD pcbNeeded) {
  return Guarded(FALSE, [&]() -> BOOL {
    if (!pcbNeeded) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    if (!IsLocalServer(pName)) return SetLastError(ERROR_INVALID_NAME), FALSE;
    if (Level != 1) return SetLastError(ERROR_INVALID_LEVEL), FALSE;
    if (!EnvironmentOk(pEnvironment)) return SetLastError(ERROR_INVALID_ENVIRONMENT), FALSE;
    const std::u16string dir = kDriverDirectory;
    std::error_code ec;
    std::filesystem::create_directories(HostPath(dir), ec);
    return PackAnswer(pDriverDirectory, cbBuf, pcbNeeded, [&](BYTE* buffer) {
      const std::size_t bytes = (dir.size() + 1) * sizeof(WCHAR);
      if (buffer) std::memcpy(buffer, dir.c_str(), bytes);
      return bytes;
    });
  });
}

extern "C" BOOL WINAPI GetPrinterDriverW(HANDLE hPrinter, LPWSTR pEnvironment, DWORD Level, LPBYTE pDriverInfo,
                                         DWORD cbBuf, LPDWORD pcbNeeded) {
  return Guarded(FALSE, [&]() -> BOOL {
    PrinterHandle* h = LookupPrinterHandle(hPrinter);
    if (!h) return FALSE;
    if (!pcbNeeded) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    if (Level != 2 && Level != 3) return SetLastError(ERROR_INVALID_LEVEL), FALSE;
    if (!EnvironmentOk(pEnvironment)) return SetLastError(ERROR_INVALID_ENVIRONMENT), FALSE;
    Key printer = Key::Open(HKEY_LOCAL_MACHINE, PrinterKeyPath(h->printerName));
    if (!printer) return SetLastError(ERROR_INVALID_PRINTER_NAME), FALSE;
    auto driverName = printer.String(u"Printer Driver");
    auto driver = driverName ? ReadDriver(*driverName) : std::nullopt;
    if (!driver) return SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER), FALSE;
    return PackAnswer(pDriverInfo, cbBuf, pcbNeeded, [&](BYTE* buffer) {
      Packer packer(buffer, Level == 2 ? sizeof(DRIVER_INFO_2W) : sizeof(DRIVER_INFO_3W));
      DRIVER_INFO_3W info{};
      info.cVersion = SPOOLER_DRIVER_VERSION;
      info.pName = packer.String(driver->name);
      info.pEnvironment = packer.String(SPOOLER_ENVIRONMENT);
      info.pDriverPath = packer.String(driver->driverPath);
      info.pDataFile = packer.String(driver->dataFile);
      info.pConfigFile = packer.String(driver->configFile);
      if (Level == 3) {
        info.pHelpFile = packer.String(driver->helpFile);
        info.pDependentFiles = packer.MultiString(driver->dependentFiles);
        info.pMonitorName = packer.String(driver->monitorName);
        info.pDefaultDataType = packer.String(driver->defaultDataType);
      }
      if (buffer) std::memcpy(buffer, &info, Level == 2 ? sizeof(DRIVER_INFO_2W) : sizeof(DRIVER_INFO_3W));
      return packer.Size();
    });
  });
}

// ==================================================================== printers

extern "C" BOOL WINAPI OpenPrinterW(LPWSTR pPrinterName, LPHANDLE phPrinter, LPPRINTER_DEFAULTSW pDefault) {
  return Guarded(FALSE, [&]() -> BOOL {
    if (!phPrinter) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    *phPrinter = nullptr;
    auto name = View(pPrinterName);
    if (name.empty()) return SetLastError(ERROR_INVALID_PRINTER_NAME), FALSE;
    if (pDefault && pDefault->pDevMode && !CallerDevModeValid(pDefault->pDevMode))
      return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    // "<printer>,Job <id>" opens a job for reading, as a port monitor does.
    std::optional<DWORD> jobId;
    const auto comma = name.find(u',');
    if (comma != std::u16string_view::npos) {
      std::u16string_view rest = name.substr(comma + 1);
      while (!rest.empty() && rest.front() == u' ') rest.remove_prefix(1);
      if (rest.substr(0, 4) != u"Job " || rest.size() < 5 || rest.size() > 14)
        return SetLastError(ERROR_INVALID_PRINTER_NAME), FALSE;
      DWORD64 id = 0;
      for (WCHAR c : rest.substr(4)) {
        if (c < u'0' || c > u'9') return SetLastError(ERROR_INVALID_PRINTER_NAME), FALSE;
        id = id * 10 + static_cast<DWORD>(c - u'0');
      }
      if (id == 0 || id > 0x7FFFFFFF) return SetLastError(ERROR_INVALID_PRINTER_NAME), FALSE;
      jobId = static_cast<DWORD>(id);
      name = name.substr(0, comma);
    }
    auto stored = StoredPrinterName(name);
    if (!stored) return SetLastError(ERROR_INVALID_PRINTER_NAME), FALSE;
    if (!jobId && InjectedFailure(*stored, u"OpenPrinterW")) return SetLastError(ERROR_NOT_READY), FALSE;
    auto handle = std::make_unique<PrinterHandle>();
    handle->printerName = *stored;
    if (pDefault) {
      ACCESS_MASK access = pDefault->DesiredAccess;
      if (access & (GENERIC_ALL | MAXIMUM_ALLOWED)) access |= PRINTER_ALL_ACCESS;
      if (access & (GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE)) access |= PRINTER_ACCESS_USE;
      handle->access = access == 0 ? PRINTER_ACCESS_USE : access;
      if (pDefault->pDatatype) handle->datatype = View(pDefault->pDatatype);
      if (pDefault->pDevMode) handle->devMode = DevModeCopy(pDefault->pDevMode);
    }
    if (jobId && !OpenJobHandle(*handle, *jobId)) return FALSE;
    *phPrinter = InsertPrinterHandle(std::move(handle));
    return TRUE;
  });
}

extern "C" BOOL WINAPI ResetPrinterW(HANDLE hPrinter, LPPRINTER_DEFAULTSW pDefault) {
  return Guarded(FALSE, [&]() -> BOOL {
    PrinterHandle* h = LookupPrinterHandle(hPrinter);
    if (!h) return FALSE;
    if (!pDefault) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    const auto reset = [](const void* p) { return reinterpret_cast<std::uintptr_t>(p) == ~std::uintptr_t{0}; };
    if (pDefault->pDevMode && !reset(pDefault->pDevMode) && !CallerDevModeValid(pDefault->pDevMode))
      return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    if (reset(pDefault->pDatatype))
      h->datatype.clear();
    else if (pDefault->pDatatype)
      h->datatype = View(pDefault->pDatatype);
    if (reset(pDefault->pDevMode))
      h->devMode.clear();
    else if (pDefault->pDevMode)
      h->devMode = DevModeCopy(pDefault->pDevMode);
    return TRUE;
  });
}

extern "C" int WINAPI DocumentEvent(HANDLE hPrinter, HDC hdc, int iEsc, ULONG cbIn, PVOID pvIn, ULONG cbOut,
                                    PVOID pvOut) {
  return Guarded<int>(DOCUMENTEVENT_FAILURE, [&]() -> int {
    PrinterHandle* h = LookupPrinterHandle(hPrinter);
    if (!h) return DOCUMENTEVENT_FAILURE;
    if (iEsc < DOCUMENTEVENT_FIRST || iEsc >= DOCUMENTEVENT_LAST) return DOCUMENTEVENT_UNSUPPORTED;
    const std::u16string name = h->printerName;
    UiModule ui(name);
    auto event = ui.ExportAs<PFN_DrvDocumentEvent>("DrvDocumentEvent");
    if (!event) return DOCUMENTEVENT_UNSUPPORTED;
    return event(hPrinter, hdc, iEsc, cbIn, pvIn, cbOut, pvOut);
  });
}

extern "C" BOOL WINAPI ClosePrinter(HANDLE hPrinter) {
  return Guarded(FALSE, [&]() -> BOOL {
    auto handle = RemovePrinterHandle(hPrinter);
    if (!handle) return SetLastError(ERROR_INVALID_HANDLE), FALSE;
    handle.reset();  // an unfinished document on it ends as aborted
    return TRUE;
  });
}

namespace {

DWORD StoreDevModeGlobal(std::u16string_view printer, const std::vector<BYTE>& devMode) {
  Key key = Key::Open(HKEY_LOCAL_MACHINE, PrinterKeyPath(printer), KEY_ALL_ACCESS);
  if (!key) return ERROR_INVALID_PRINTER_NAME;
  return static_cast<DWORD>(key.SetBinary(u"Default DevMode", devMode.data(), devMode.size()));
}

// The spooler calls a driver's printer events as its client: for the call the thread acts as
// the caller (the user it impersonates, else the process's user), and afterwards it is as it
// was, whatever the driver did with its identity.
class ClientIdentity {
 public:
  ClientIdentity() {
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_IMPERSONATE | TOKEN_QUERY, TRUE, &callerToken_)) {
      callerToken_ = nullptr;
      ImpersonateSelf(SecurityImpersonation);
    }
  }
  ~ClientIdentity() {
    if (callerToken_) {
      ImpersonateLoggedOnUser(callerToken_);
      CloseHandle(callerToken_);
    } else {
      RevertToSelf();
    }
  }
  ClientIdentity(const ClientIdentity&) = delete;
  ClientIdentity& operator=(const ClientIdentity&) = delete;

 private:
  HANDLE callerToken_ = nullptr;
};

// Tells the UI module of a local printer's driver of an event, under the name given.
void TellPrinterEvent(std::u16string_view printer, std::u16string_view eventName, int event) {
  UiModule ui(printer);
  if (auto handler = ui.ExportAs<PFN_DrvPrinterEvent>("DrvPrinterEvent")) {
    const DWORD saved = GetLastError();
    ClientIdentity client;
    std::u16string n(eventName);
    handler(n.data(), event, 0, 0);
    SetLastError(saved);
  }
}

}  // namespace

extern "C" HANDLE WINAPI AddPrinterW(LPWSTR pName, DWORD Level, LPBYTE pPrinter) {
  return Guarded<HANDLE>(nullptr, [&]() -> HANDLE {
    if (!IsLocalServer(pName)) return SetLastError(ERROR_INVALID_NAME), nullptr;
    if (Level != 2) return SetLastError(ERROR_INVALID_LEVEL), nullptr;
    auto* info = reinterpret_cast<PRINTER_INFO_2W*>(pPrinter);
    if (!info) return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
    const auto name = View(info->pPrinterName);
    if (!ValidPrinterName(name)) return SetLastError(ERROR_INVALID_PRINTER_NAME), nullptr;
    if (View(info->pDriverName).empty() || View(info->pPortName).empty())
      return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
    if (info->pDevMode && !CallerDevModeValid(info->pDevMode)) return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
    {
      MachineLock lock;
      if (PrinterExists(name)) return SetLastError(ERROR_PRINTER_ALREADY_EXISTS), nullptr;
      if (!ReadDriver(View(info->pDriverName))) return SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER), nullptr;
      if (!FindPort(View(info->pPortName))) return SetLastError(ERROR_UNKNOWN_PORT), nullptr;
      LONG rc = ERROR_SUCCESS;
      Key key = Key::Create(HKEY_LOCAL_MACHINE, PrinterKeyPath(name), &rc);
      if (!key) return SetLastError(static_cast<DWORD>(rc)), nullptr;
      const LONG results[] = {
          key.SetString(u"Name", name),
          key.SetString(u"Share Name", View(info->pShareName)),
          key.SetString(u"Port", View(info->pPortName)),
          key.SetString(u"Printer Driver", View(info->pDriverName)),
          key.SetString(u"Description", View(info->pComment)),
          key.SetString(u"Location", View(info->pLocation)),
          key.SetString(u"Separator File", View(info->pSepFile)),
          key.SetString(u"Print Processor", info->pPrintProcessor ? View(info->pPrintProcessor) : u"winprint"),
          key.SetString(u"Datatype", info->pDatatype ? View(info->pDatatype) : u"RAW"),
          key.SetString(u"Parameters", View(info->pParameters)),
          // Every printer here is a local queue; what only a network or share could mean is dropped.
          key.SetDword(u"Attributes", (info->Attributes & ~(PRINTER_ATTRIBUTE_NETWORK | PRINTER_ATTRIBUTE_LOCAL)) |
                                          PRINTER_ATTRIBUTE_LOCAL),
          key.SetDword(u"Priority", info->Priority ? info->Priority : DEF_PRIORITY),
          key.SetDword(u"Default Priority", info->DefaultPriority),
          key.SetDword(u"StartTime", info->StartTime),
          key.SetDword(u"UntilTime", info->UntilTime),
          key.SetDword(u"Status", 0),
      };
      for (LONG r : results) {
        if (r != ERROR_SUCCESS) {
          RegDeleteTreeW(HKEY_LOCAL_MACHINE, PrinterKeyPath(name).c_str());
          return SetLastError(static_cast<DWORD>(r)), nullptr;
        }
      }
      if (info->pDevMode) StoreDevModeGlobal(name, DevModeCopy(info->pDevMode));
    }
    auto handle = std::make_unique<PrinterHandle>();
    handle->printerName = std::u16string(name);
    handle->access = PRINTER_ALL_ACCESS;
    HANDLE h = InsertPrinterHandle(std::move(handle));
    // Outside the lock: the driver's UI module may call back into the spooler. The spooler asks
    // for the printer's default record in its own account, as the service does on Windows, so
    // that what the module keeps per user lands in the system account's tree and not in the
    // installing user's, whose own first use of the printer is still to come.
    if (!info->pDevMode) {
      registry::SystemAccountScope spooler;
      StoreDevModeGlobal(name, DriverDefaultDevMode(h, name));
    }
    TellPrinterEvent(name, name, PRINTER_EVENT_INITIALIZE);
    return h;
  });
}

extern "C" BOOL WINAPI DeletePrinter(HANDLE hPrinter) {
  return Guarded(FALSE, [&]() -> BOOL {
    PrinterHandle* h = LookupPrinterHandle(hPrinter);
    if (!h) return FALSE;
    if (h->reader || !(h->access & PRINTER_ACCESS_ADMINISTER)) return SetLastError(ERROR_ACCESS_DENIED), FALSE;
    const std::u16string name = h->printerName;
    // The driver's UI module hears of it first, while the printer can still be asked about.
    TellPrinterEvent(name, name, PRINTER_EVENT_DELETE);
    MachineLock lock;
    if (!PrinterExists(name)) return SetLastError(ERROR_INVALID_PRINTER_NAME), FALSE;
    DeleteJobsOfPrinter(name);
    const LONG rc = RegDeleteTreeW(HKEY_LOCAL_MACHINE, PrinterKeyPath(name).c_str());
    if (rc != ERROR_SUCCESS) return SetLastError(static_cast<DWORD>(rc)), FALSE;
    WriteUserValue(kDevModePerUserKey, name, nullptr);
    WriteUserValue(kDevModes2Key, name, nullptr);
    Key windows = Key::Open(HKEY_CURRENT_USER, kUserWindowsKey, KEY_ALL_ACCESS);
    auto device = windows.String(u"Device");
    if (device) {
      const auto comma = device->find(u',');
      if (EqualNoCase(device->substr(0, comma), name)) RegDeleteValueW(windows.get(), u"Device");
    }
    return TRUE;
  });
}

namespace {

constexpr const WCHAR* kConnectionsKey = u"Printers\\Connections";

// "\\\\server\\printer" split into its server and printer; false for any other form.
bool SplitConnectionName(const WCHAR* name, std::u16string& server, std::u16string& printer) {
  if (!name) return false;
  const std::u16string_view n = View(name);
  if (n.size() < 5 || n[0] != u'\\' || n[1] != u'\\') return false;
  const auto slash = n.find(u'\\', 2);
  if (slash == std::u16string_view::npos || slash == 2) return false;
  server = std::u16string(n.substr(2, slash - 2));
  printer = std::u16string(n.substr(slash + 1));
  return !printer.empty() && printer.find(u'\\') == std::u16string::npos && ValidPrinterName(printer);
}

// The connection's key of the calling user: the name with its backslashes as commas.
std::u16string ConnectionKeyPath(const std::u16string& server, const std::u16string& printer) {
  return std::u16string(kConnectionsKey) + u"\\,," + server + u"," + printer;
}

// The local queue that a connection of this machine names, by its printer or share name.
std::optional<std::u16string> ServedPrinter(const std::u16string& server, const std::u16string& printer) {
  if (!IsLocalServer((u"\\\\" + server).c_str())) return std::nullopt;
  if (PrinterExists(printer)) return printer;
  Key printers = Key::Open(HKEY_LOCAL_MACHINE, kPrintersKey);
  for (const auto& p : printers.SubKeys()) {
    Key k = Key::Open(HKEY_LOCAL_MACHINE, PrinterKeyPath(p));
    auto share = k.String(u"Share Name");
    if (share && !share->empty() && EqualNoCase(*share, printer)) return k.String(u"Name").value_or(p);
  }
  return std::nullopt;
}

// The calling user's connections as {server, printer}, from their keys ",,server,printer".
std::vector<std::pair<std::u16string, std::u16string>> UserConnections() {
  std::vector<std::pair<std::u16string, std::u16string>> connections;
  Key all = Key::Open(HKEY_CURRENT_USER, kConnectionsKey);
  for (const auto& name : all.SubKeys()) {
    if (name.size() < 4 || name[0] != u',' || name[1] != u',') continue;
    const auto comma = name.find(u',', 2);
    if (comma == std::u16string::npos || comma == 2 || comma + 1 >= name.size()) continue;
    connections.emplace_back(name.substr(2, comma - 2), name.substr(comma + 1));
  }
  return connections;
}

}  // namespace

extern "C" BOOL WINAPI AddPrinterConnectionW(LPWSTR pName) {
  return Guarded(FALSE, [&]() -> BOOL {
    std::u16string server, printer;
    if (!SplitConnectionName(pName, server, printer)) return SetLastError(ERROR_INVALID_PRINTER_NAME), FALSE;
    const auto served = ServedPrinter(server, printer);
    if (!served) return SetLastError(ERROR_INVALID_PRINTER_NAME), FALSE;
    LONG rc = ERROR_SUCCESS;
    {
      Key key = Key::Create(HKEY_CURRENT_USER, ConnectionKeyPath(server, printer), &rc);
      if (!key) return SetLastError(static_cast<DWORD>(rc)), FALSE;
      if ((rc = key.SetString(u"Server", u"\\\\" + server)) != ERROR_SUCCESS ||
          (rc = key.SetString(u"Provider", u"win32spl.dll")) != ERROR_SUCCESS)
        return SetLastError(static_cast<DWORD>(rc)), FALSE;
    }
    TellPrinterEvent(*served, View(pName), PRINTER_EVENT_ADD_CONNECTION);
    return TRUE;
  });
}

extern "C" BOOL WINAPI DeletePrinterConnectionW(LPWSTR pName) {
  return Guarded(FALSE, [&]() -> BOOL {
    std::u16string server, printer;
    if (!SplitConnectionName(pName, server, printer)) return SetLastError(ERROR_INVALID_PRINTER_NAME), FALSE;
    const std::u16string path = ConnectionKeyPath(server, printer);
    if (!Key::Open(HKEY_CURRENT_USER, path)) return SetLastError(ERROR_INVALID_PRINTER_NAME), FALSE;
    // The driver hears of it while the connection is still there; a printer that left its
    // server has no driver to tell, and the connection goes all the same.
    if (const auto served = ServedPrinter(server, printer))
      TellPrinterEvent(*served, View(pName), PRINTER_EVENT_DELETE_CONNECTION);
    const LONG rc = RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str());
    if (rc != ERROR_SUCCESS) return SetLastError(static_cast<DWORD>(rc)), FALSE;
    return TRUE;
  });
}

extern "C" HANDLE WINAPI RevertToPrinterSelf() {
  HANDLE client = nullptr;
  if (!OpenThreadToken(GetCurrentThread(), TOKEN_IMPERSONATE | TOKEN_QUERY, TRUE, &client)) return nullptr;
  if (!RevertToSelf()) {
    CloseHandle(client);
    return nullptr;
  }
  return client;
}

extern "C" BOOL WINAPI ImpersonatePrinterClient(HANDLE hToken) {
  if (!hToken) return SetLastError(ERROR_INVALID_HANDLE), FALSE;
  const BOOL ok = ImpersonateLoggedOnUser(hToken);
  const DWORD error = GetLastError();
  if (ok) CloseHandle(hToken);
  SetLastError(error);
  return ok;
}

namespace {

std::optional<std::u16string> DefaultPrinterName() {
  Key windows = Key::Open(HKEY_CURRENT_USER, kUserWindowsKey);
  auto device = windows.String(u"Device");
  if (!device || device->empty()) return std::nullopt;
  std::u16string name = device->substr(0, device->find(u','));
  if (!PrinterExists(name)) return std::nullopt;
  return StoredPrinterName(name);
}

// What a printer's records answer, read once so that the measuring and the filling pass
// agree even when another process changes the printer in between.
struct PrinterSnapshot {
  std::u16string name, share, port, driver, comment, location, sepFile, processor, datatype, parameters;
  DWORD attributes = 0, priority = 0, defaultPriority = 0, startTime = 0, untilTime = 0, status = 0, jobs = 0;
  std::vector<BYTE> devMode, globalDevMode;
  std::optional<std::vector<BYTE>> userDevMode;
};

PrinterSnapshot Snapshot(DWORD level, const std::u16string& name, const Key& key) {
  PrinterSnapshot s;
  s.name = name;
  // Only what the level's record holds is read: the short levels are the ones asked often.
  if (level == 8 || level == 9) {
    if (level == 8) s.globalDevMode = GlobalDevMode(name).value_or(std::vector<BYTE>{});
    if (level == 9) s.userDevMode = UserDevMode(name);
    return s;
  }
  if (level == 1) {
    s.driver = key.String(u"Printer Driver").value_or(u"");
    s.comment = key.String(u"Description").value_or(u"");
    s.location = key.String(u"Location").value_or(u"");
    return s;
  }
  const auto attributesOf = [&] {
    const DWORD attributes = key.Dword(u"Attributes").value_or(PRINTER_ATTRIBUTE_LOCAL);
    auto d = DefaultPrinterName();
    return d && EqualNoCase(*d, name) ? attributes | PRINTER_ATTRIBUTE_DEFAULT : attributes & ~PRINTER_ATTRIBUTE_DEFAULT;
  };
  if (level == 4) {
    s.attributes = attributesOf();
    return s;
  }
  s.share = key.String(u"Share Name").value_or(u"");
  s.port = key.String(u"Port").value_or(u"");
  s.driver = key.String(u"Printer Driver").value_or(u"");
  s.comment = key.String(u"Description").value_or(u"");
  s.location = key.String(u"Location").value_or(u"");
  s.sepFile = key.String(u"Separator File").value_or(u"");
  s.processor = key.String(u"Print Processor").value_or(u"winprint");
  s.datatype = key.String(u"Datatype").value_or(u"RAW");
  s.parameters = key.String(u"Parameters").value_or(u"");
  s.attributes = attributesOf();
  s.priority = key.Dword(u"Priority").value_or(DEF_PRIORITY);
  s.defaultPriority = key.Dword(u"Default Priority").value_or(0);
  s.startTime = key.Dword(u"StartTime").value_or(0);
  s.untilTime = key.Dword(u"UntilTime").value_or(0);
  s.status = key.Dword(u"Status").value_or(0);
  s.devMode = EffectiveDevMode(name);
  s.jobs = CountJobs(name);
  return s;
}

// Fills one record of a printer at a level into the packer; fixed points at the record.
void FillPrinter(Packer& packer, BYTE* fixed, DWORD level, const PrinterSnapshot& s) {
  switch (level) {
    case 1: {
      PRINTER_INFO_1W info{};
      info.Flags = PRINTER_ENUM_ICON8;
      info.pDescription = packer.String(s.name + u"," + s.driver + u"," + s.location);
      info.pName = packer.String(s.name);
      info.pComment = packer.String(s.comment);
      if (fixed) std::memcpy(fixed, &info, sizeof(info));
      break;
    }
    case 2: {
      PRINTER_INFO_2W info{};
      info.pServerName = nullptr;
      info.pPrinterName = packer.String(s.name);
      info.pShareName = packer.String(s.share);
      info.pPortName = packer.String(s.port);
      info.pDriverName = packer.String(s.driver);
      info.pComment = packer.String(s.comment);
      info.pLocation = packer.String(s.location);
      info.pDevMode = packer.DevMode(s.devMode);
      info.pSepFile = packer.String(s.sepFile);
      info.pPrintProcessor = packer.String(s.processor);
      info.pDatatype = packer.String(s.datatype);
      info.pParameters = packer.String(s.parameters);
      info.Attributes = s.attributes;
      info.Priority = s.priority;
      info.DefaultPriority = s.defaultPriority;
      info.StartTime = s.startTime;
      info.UntilTime = s.untilTime;
      info.Status = s.status;
      info.cJobs = s.jobs;
      if (fixed) std::memcpy(fixed, &info, sizeof(info));
      break;
    }
    case 4: {
      PRINTER_INFO_4W info{};
      info.pPrinterName = packer.String(s.name);
      info.pServerName = nullptr;
      info.Attributes = s.attributes;
      if (fixed) std::memcpy(fixed, &info, sizeof(info));
      break;
    }
    case 8:
    case 9: {
      PRINTER_INFO_8W info{};
      const std::vector<BYTE> none;
      info.pDevMode = packer.DevMode(level == 8 ? s.globalDevMode : s.userDevMode ? *s.userDevMode : none);
      if (fixed) std::memcpy(fixed, &info, sizeof(info));
      break;
    }
  }
}

std::size_t LevelSize(DWORD level) {
  switch (level) {
    case 1: return sizeof(PRINTER_INFO_1W);
    case 2: return sizeof(PRINTER_INFO_2W);
    case 4: return sizeof(PRINTER_INFO_4W);
    case 8: return sizeof(PRINTER_INFO_8W);
    case 9: return sizeof(PRINTER_INFO_9W);
    default: return 0;
  }
}

}  // namespace

extern "C" BOOL WINAPI GetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD cbBuf, LPDWORD pcbNeeded) {
  return Guarded(FALSE, [&]() -> BOOL {
    PrinterHandle* h = LookupPrinterHandle(hPrinter);
    if (!h) return FALSE;
    if (!pcbNeeded) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    if (LevelSize(Level) == 0) return SetLastError(ERROR_INVALID_LEVEL), FALSE;
    Key key = Key::Open(HKEY_LOCAL_MACHINE, PrinterKeyPath(h->printerName));
    if (!key) return SetLastError(ERROR_INVALID_PRINTER_NAME), FALSE;
    const PrinterSnapshot snapshot = Snapshot(Level, h->printerName, key);
    return PackAnswer(pPrinter, cbBuf, pcbNeeded, [&](BYTE* buffer) {
      Packer packer(buffer, LevelSize(Level));
      FillPrinter(packer, buffer, Level, snapshot);
      return packer.Size();
    });
  });
}

namespace {

// Copies a key's values.
LONG CopyValues(HKEY from, HKEY to) {
  std::vector<WCHAR> name(REG_MAX_VALUE_NAME_CHARS + 1);
  for (DWORD i = 0;; ++i) {
    DWORD chars = static_cast<DWORD>(name.size());
    DWORD type = 0, size = 0;
    LONG rc = RegEnumValueW(from, i, name.data(), &chars, nullptr, &type, nullptr, &size);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS && rc != ERROR_MORE_DATA) return rc;
    std::vector<BYTE> data(size);
    rc = RegQueryValueExW(from, name.data(), nullptr, &type, data.data(), &size);
    if (rc != ERROR_SUCCESS) return rc;
    rc = RegSetValueExW(to, name.data(), 0, type, data.data(), size);
    if (rc != ERROR_SUCCESS) return rc;
  }
  return ERROR_SUCCESS;
}

// Copies a key's values and sub keys, depth first (the registry has no tree copy of its own).
LONG CopyKeyTree(std::u16string_view fromPath, std::u16string_view toPath, int depth = 0) {
  Key from = Key::Open(HKEY_LOCAL_MACHINE, fromPath);
  if (!from) return ERROR_FILE_NOT_FOUND;
  LONG rc = ERROR_SUCCESS;
  Key to = Key::Create(HKEY_LOCAL_MACHINE, toPath, &rc);
  if (!to) return rc;
  // Printer keys are two levels deep; a deeper tree is not a printer's.
  constexpr int kMaxDepth = 16;
  if (depth > kMaxDepth) return ERROR_BADKEY;
  rc = CopyValues(from.get(), to.get());
  if (rc != ERROR_SUCCESS) return rc;
  for (const auto& sub : from.SubKeys()) {
    rc = CopyKeyTree(Join(fromPath, sub), Join(toPath, sub), depth + 1);
    if (rc != ERROR_SUCCESS) return rc;
  }
  return ERROR_SUCCESS;
}

// A stored record that names the printer by its old name names it by the new one: the name
// in a record is the printer's, cut to the 31 characters the field holds.
void RenameInDevMode(std::vector<BYTE>& dm, const std::u16string& from, const std::u16string& to) {
  if (!DevModeBytesValid(dm.data(), dm.size())) return;
  auto* record = reinterpret_cast<DEVMODEW*>(dm.data());
  constexpr std::size_t kKept = CCHDEVICENAME - 1;
  std::size_t length = 0;
  while (length < kKept && record->dmDeviceName[length]) ++length;
  if (!EqualNoCase(std::u16string_view(record->dmDeviceName, length), std::u16string_view(from).substr(0, kKept)))
    return;
  std::fill(std::begin(record->dmDeviceName), std::end(record->dmDeviceName), u'\0');
  std::copy_n(to.begin(), std::min(to.size(), kKept), record->dmDeviceName);
}

// Moves a printer to a new name with its settings, the user's records and the default mark.
DWORD RenamePrinter(const std::u16string& from, const std::u16string& to) {
  if (!EqualNoCase(from, to) && PrinterExists(to)) return ERROR_PRINTER_ALREADY_EXISTS;
  const std::u16string temp = from + u" (renaming)";
  const std::u16string target = EqualNoCase(from, to) ? temp : to;
  LONG rc = CopyKeyTree(PrinterKeyPath(from), PrinterKeyPath(target));
  if (rc == ERROR_SUCCESS) rc = RegDeleteTreeW(HKEY_LOCAL_MACHINE, PrinterKeyPath(from).c_str());
  if (rc == ERROR_SUCCESS && target != to) {
    // A change of letter case only: through a temporary name, since key names ignore case.
    rc = CopyKeyTree(PrinterKeyPath(target), PrinterKeyPath(to));
    if (rc == ERROR_SUCCESS) rc = RegDeleteTreeW(HKEY_LOCAL_MACHINE, PrinterKeyPath(target).c_str());
  }
  if (rc != ERROR_SUCCESS) {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, PrinterKeyPath(target).c_str());
    return static_cast<DWORD>(rc);
  }
  Key key = Key::Open(HKEY_LOCAL_MACHINE, PrinterKeyPath(to), KEY_ALL_ACCESS);
  key.SetString(u"Name", to);
  if (auto global = GlobalDevMode(to)) {
    RenameInDevMode(*global, from, to);
    StoreDevModeGlobal(to, *global);
  }
  for (const WCHAR* userKey : {kDevModePerUserKey, kDevModes2Key}) {
    Key k = Key::Open(HKEY_CURRENT_USER, userKey);
    if (auto dm = k.Binary(from.c_str())) {
      RenameInDevMode(*dm, from, to);
      WriteUserValue(userKey, to, &*dm);
      WriteUserValue(userKey, from, nullptr);
    }
  }
  Key windows = Key::Open(HKEY_CURRENT_USER, kUserWindowsKey, KEY_ALL_ACCESS);
  if (auto device = windows.String(u"Device"); device && EqualNoCase(device->substr(0, device->find(u',')), from))
    windows.SetString(u"Device", to + u",winspool," + key.String(u"Port").value_or(u""));
  return ERROR_SUCCESS;
}

}  // namespace

extern "C" BOOL WINAPI SetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD Command) {
  return Guarded(FALSE, [&]() -> BOOL {
    PrinterHandle* h = LookupPrinterHandle(hPrinter);
    if (!h) return FALSE;
    if (h->reader) return SetLastError(ERROR_ACCESS_DENIED), FALSE;
    if (Level == 0) {
      if (!(h->access & PRINTER_ACCESS_ADMINISTER)) return SetLastError(ERROR_ACCESS_DENIED), FALSE;
      Key key = Key::Open(HKEY_LOCAL_MACHINE, PrinterKeyPath(h->printerName), KEY_ALL_ACCESS);
      if (!key) return SetLastError(ERROR_INVALID_PRINTER_NAME), FALSE;
      const DWORD status = key.Dword(u"Status").value_or(0);
      switch (Command) {
        case PRINTER_CONTROL_PAUSE: key.SetDword(u"Status", status | PRINTER_STATUS_PAUSED); return TRUE;
        case PRINTER_CONTROL_RESUME: key.SetDword(u"Status", status & ~PRINTER_STATUS_PAUSED); return TRUE;
        case PRINTER_CONTROL_PURGE: DeleteJobsOfPrinter(h->printerName); return TRUE;
        default: return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
      }
    }
    if (LevelSize(Level) == 0 || Level == 1) return SetLastError(ERROR_INVALID_LEVEL), FALSE;
    if (!pPrinter || Command != 0) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    const bool userLevel = Level == 9;
    if (!userLevel && !(h->access & PRINTER_ACCESS_ADMINISTER)) return SetLastError(ERROR_ACCESS_DENIED), FALSE;
    const std::u16string& name = h->printerName;
    if (!PrinterExists(name)) return SetLastError(ERROR_INVALID_PRINTER_NAME), FALSE;
    if (Level == 8 || Level == 9) {
      auto* info = reinterpret_cast<PRINTER_INFO_8W*>(pPrinter);
      if (info->pDevMode && !CallerDevModeValid(info->pDevMode)) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
      if (Level == 9) {
        std::vector<BYTE> dm;
        if (info->pDevMode) dm = DevModeCopy(info->pDevMode);
        const LONG rc = WriteUserValue(kDevModePerUserKey, name, info->pDevMode ? &dm : nullptr);
        if (rc != ERROR_SUCCESS) return SetLastError(static_cast<DWORD>(rc)), FALSE;
        return TRUE;
      }
      if (!info->pDevMode) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
      const DWORD rc = StoreDevModeGlobal(name, DevModeCopy(info->pDevMode));
      if (rc != ERROR_SUCCESS) return SetLastError(rc), FALSE;
      return TRUE;
    }
    auto* info = reinterpret_cast<PRINTER_INFO_2W*>(pPrinter);
    if (Level == 4) return SetLastError(ERROR_INVALID_LEVEL), FALSE;
    if (info->pDevMode && !CallerDevModeValid(info->pDevMode)) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    // Renaming and re-pointing are checked before anything is written.
    const std::u16string newName(View(info->pPrinterName));
    const bool rename = !newName.empty() && newName != name;
    if (rename && !ValidPrinterName(newName)) return SetLastError(ERROR_INVALID_PRINTER_NAME), FALSE;
    if (info->pDriverName && !View(info->pDriverName).empty() && !ReadDriver(View(info->pDriverName)))
      return SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER), FALSE;
    if (info->pPortName && !View(info->pPortName).empty() && !FindPort(View(info->pPortName)))
      return SetLastError(ERROR_UNKNOWN_PORT), FALSE;
    MachineLock lock;
    if (rename) {
      const DWORD rc = RenamePrinter(name, newName);
      if (rc != ERROR_SUCCESS) return SetLastError(rc), FALSE;
      h->printerName = newName;
    }
    Key key = Key::Open(HKEY_LOCAL_MACHINE, PrinterKeyPath(h->printerName), KEY_ALL_ACCESS);
    if (!key) return SetLastError(ERROR_INVALID_PRINTER_NAME), FALSE;
    const std::u16string& current = h->printerName;
    auto setText = [&](const WCHAR* value, LPWSTR text) {
      if (text) key.SetString(value, View(text));
    };
    setText(u"Share Name", info->pShareName);
    if (info->pPortName && *info->pPortName) setText(u"Port", info->pPortName);
    if (info->pDriverName && *info->pDriverName) setText(u"Printer Driver", info->pDriverName);
    setText(u"Description", info->pComment);
    setText(u"Location", info->pLocation);
    setText(u"Separator File", info->pSepFile);
    setText(u"Print Processor", info->pPrintProcessor);
    setText(u"Datatype", info->pDatatype);
    setText(u"Parameters", info->pParameters);
    key.SetDword(u"Attributes", (info->Attributes & ~PRINTER_ATTRIBUTE_NETWORK) | PRINTER_ATTRIBUTE_LOCAL);
    key.SetDword(u"Priority", info->Priority ? info->Priority : DEF_PRIORITY);
    key.SetDword(u"Default Priority", info->DefaultPriority);
    key.SetDword(u"StartTime", info->StartTime);
    key.SetDword(u"UntilTime", info->UntilTime);
    if (info->pDevMode) {
      // The printer's default, and the user's cached copy; a user's own record follows it
      // too, so that what was stored is what level 2 answers next.
      std::vector<BYTE> dm = DevModeCopy(info->pDevMode);
      const DWORD rc = StoreDevModeGlobal(current, dm);
      if (rc != ERROR_SUCCESS) return SetLastError(rc), FALSE;
      WriteUserValue(kDevModes2Key, current, &dm);
      if (UserDevMode(current)) WriteUserValue(kDevModePerUserKey, current, &dm);
    }
    return TRUE;
  });
}

extern "C" BOOL WINAPI EnumPrintersW(DWORD Flags, LPWSTR Name, DWORD Level, LPBYTE pPrinterEnum, DWORD cbBuf,
                                     LPDWORD pcbNeeded, LPDWORD pcReturned) {
  return Guarded(FALSE, [&]() -> BOOL {
    if (!pcbNeeded || !pcReturned) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    if (Level != 1 && Level != 2 && Level != 4) return SetLastError(ERROR_INVALID_LEVEL), FALSE;
    *pcReturned = 0;
    std::vector<std::u16string> names;
    if (Flags & PRINTER_ENUM_DEFAULT) {
      if (auto d = DefaultPrinterName()) names.push_back(*d);
    } else if (Flags & (PRINTER_ENUM_LOCAL | PRINTER_ENUM_NAME)) {
      if ((Flags & PRINTER_ENUM_NAME) && !IsLocalServer(Name)) return SetLastError(ERROR_INVALID_NAME), FALSE;
      Key printers = Key::Open(HKEY_LOCAL_MACHINE, kPrintersKey);
      for (const auto& p : printers.SubKeys()) {
        Key k = Key::Open(HKEY_LOCAL_MACHINE, PrinterKeyPath(p));
        names.push_back(k.String(u"Name").value_or(p));
      }
    }
    std::vector<PrinterSnapshot> printers;
    for (auto& n : names) {
      Key k = Key::Open(HKEY_LOCAL_MACHINE, PrinterKeyPath(n));
      if (k) printers.push_back(Snapshot(Level, n, k));
    }
    // The calling user's connections follow, under the names Windows shows for them
    // ("\\server\printer"); one whose printer has left its server has nothing to answer.
    if ((Flags & PRINTER_ENUM_CONNECTIONS) && !(Flags & PRINTER_ENUM_DEFAULT)) {
      for (const auto& [server, printer] : UserConnections()) {
        const auto served = ServedPrinter(server, printer);
        if (!served) continue;
        Key k = Key::Open(HKEY_LOCAL_MACHINE, PrinterKeyPath(*served));
        if (!k) continue;
        PrinterSnapshot snapshot = Snapshot(Level, *served, k);
        snapshot.name = u"\\\\" + server + u"\\" + printer;
        snapshot.attributes = (snapshot.attributes & ~PRINTER_ATTRIBUTE_LOCAL) | PRINTER_ATTRIBUTE_NETWORK;
        printers.push_back(std::move(snapshot));
      }
    }
    const std::size_t fixed = LevelSize(Level);
    const BOOL ok = PackAnswer(pPrinterEnum, cbBuf, pcbNeeded, [&](BYTE* buffer) {
      if (printers.empty()) return std::size_t{0};
      Packer packer(buffer, fixed * printers.size());
      for (std::size_t i = 0; i < printers.size(); ++i)
        FillPrinter(packer, buffer ? buffer + i * fixed : nullptr, Level, printers[i]);
      return packer.Size();
    });
    if (ok) *pcReturned = static_cast<DWORD>(printers.size());
    return ok;
  });
}

extern "C" BOOL WINAPI GetDefaultPrinterW(LPWSTR pszBuffer, LPDWORD pcchBuffer) {
  return Guarded(FALSE, [&]() -> BOOL {
    if (!pcchBuffer) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    auto name = DefaultPrinterName();
    if (!name) return SetLastError(ERROR_FILE_NOT_FOUND), FALSE;
    const DWORD needed = static_cast<DWORD>(name->size() + 1);
    if (!pszBuffer || *pcchBuffer < needed) {
      *pcchBuffer = needed;
      return SetLastError(ERROR_INSUFFICIENT_BUFFER), FALSE;
    }
    std::memcpy(pszBuffer, name->c_str(), needed * sizeof(WCHAR));
    *pcchBuffer = needed;
    return TRUE;
  });
}

extern "C" BOOL WINAPI SetDefaultPrinterW(LPCWSTR pszPrinter) {
  return Guarded(FALSE, [&]() -> BOOL {
    std::u16string name;
    if (!pszPrinter || !*pszPrinter) {
      // Windows picks a printer when none is named: the first one.
      Key printers = Key::Open(HKEY_LOCAL_MACHINE, kPrintersKey);
      auto all = printers.SubKeys();
      if (all.empty()) return SetLastError(ERROR_INVALID_PRINTER_NAME), FALSE;
      name = StoredPrinterName(all.front()).value_or(all.front());
    } else {
      auto stored = StoredPrinterName(View(pszPrinter));
      if (!stored) return SetLastError(ERROR_INVALID_PRINTER_NAME), FALSE;
      name = *stored;
    }
    Key printer = Key::Open(HKEY_LOCAL_MACHINE, PrinterKeyPath(name));
    const std::u16string port = printer.String(u"Port").value_or(u"");
    LONG rc = ERROR_SUCCESS;
    Key windows = Key::Create(HKEY_CURRENT_USER, kUserWindowsKey, &rc);
    if (!windows) return SetLastError(static_cast<DWORD>(rc)), FALSE;
    rc = windows.SetString(u"Device", name + u",winspool," + port);
    if (rc != ERROR_SUCCESS) return SetLastError(static_cast<DWORD>(rc)), FALSE;
    return TRUE;
  });
}

// ==================================================================== printer data

namespace {

// Values the spooler answers itself; every other name is the driver's data.
std::optional<std::u16string> SpoolerValue(std::u16string_view name) {
  if (EqualNoCase(name, SPLREG_DEFAULT_SPOOL_DIRECTORY)) return std::u16string(kSpoolDirectory);
  return std::nullopt;
}

DWORD GetData(HANDLE hPrinter, std::u16string_view keyName, LPCWSTR pValueName, LPDWORD pType, LPBYTE pData,
              DWORD nSize, LPDWORD pcbNeeded) {
  PrinterHandle* h = LookupPrinterHandle(hPrinter);
  if (!h) return ERROR_INVALID_HANDLE;
  if (!pcbNeeded || !pValueName) return ERROR_INVALID_PARAMETER;
  if (keyName.empty() || keyName.find(u"\\\\") != std::u16string_view::npos) return ERROR_INVALID_PARAMETER;
  std::vector<BYTE> data;
  DWORD type = REG_SZ;
  if (auto own = SpoolerValue(View(pValueName)); own && EqualNoCase(keyName, u"PrinterDriverData")) {
    data.resize((own->size() + 1) * 2);
    std::memcpy(data.data(), own->c_str(), data.size());
  } else {
    Key key = Key::Open(HKEY_LOCAL_MACHINE, Join(PrinterKeyPath(h->printerName), keyName));
    if (!key) return Key::Open(HKEY_LOCAL_MACHINE, PrinterKeyPath(h->printerName)) ? ERROR_FILE_NOT_FOUND
                                                                                     : ERROR_INVALID_PRINTER_NAME;
    DWORD size = 0;
    if (RegQueryValueExW(key.get(), pValueName, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
      return ERROR_FILE_NOT_FOUND;
    auto bytes = key.Binary(pValueName);
    if (!bytes) return ERROR_FILE_NOT_FOUND;
    data = std::move(*bytes);
  }
  *pcbNeeded = static_cast<DWORD>(data.size());
  if (pType) *pType = type;
  if (!pData || nSize < data.size()) return ERROR_MORE_DATA;
  if (!data.empty()) std::memcpy(pData, data.data(), data.size());
  return ERROR_SUCCESS;
}

DWORD SetData(HANDLE hPrinter, std::u16string_view keyName, LPCWSTR pValueName, DWORD Type, LPBYTE pData,
              DWORD cbData) {
  PrinterHandle* h = LookupPrinterHandle(hPrinter);
  if (!h) return ERROR_INVALID_HANDLE;
  if (!(h->access & PRINTER_ACCESS_ADMINISTER)) return ERROR_ACCESS_DENIED;
  if (!pValueName || (!pData && cbData) || keyName.empty()) return ERROR_INVALID_PARAMETER;
  if (SpoolerValue(View(pValueName))) return ERROR_ACCESS_DENIED;
  if (!PrinterExists(h->printerName)) return ERROR_INVALID_PRINTER_NAME;
  LONG rc = ERROR_SUCCESS;
  Key key = Key::Create(HKEY_LOCAL_MACHINE, Join(PrinterKeyPath(h->printerName), keyName), &rc);
  if (!key) return static_cast<DWORD>(rc);
  return static_cast<DWORD>(RegSetValueExW(key.get(), pValueName, 0, Type, pData, cbData));
}

}  // namespace

extern "C" DWORD WINAPI GetPrinterDataW(HANDLE hPrinter, LPWSTR pValueName, LPDWORD pType, LPBYTE pData, DWORD nSize,
                                        LPDWORD pcbNeeded) {
  return Guarded<DWORD>(ERROR_NOT_ENOUGH_MEMORY, [&] {
    return GetData(hPrinter, u"PrinterDriverData", pValueName, pType, pData, nSize, pcbNeeded);
  });
}

extern "C" DWORD WINAPI SetPrinterDataW(HANDLE hPrinter, LPWSTR pValueName, DWORD Type, LPBYTE pData, DWORD cbData) {
  return Guarded<DWORD>(ERROR_NOT_ENOUGH_MEMORY,
                        [&] { return SetData(hPrinter, u"PrinterDriverData", pValueName, Type, pData, cbData); });
}

extern "C" DWORD WINAPI GetPrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName, LPDWORD pType,
                                          LPBYTE pData, DWORD nSize, LPDWORD pcbNeeded) {
  return Guarded<DWORD>(ERROR_NOT_ENOUGH_MEMORY, [&] {
    return GetData(hPrinter, pKeyName ? View(pKeyName) : std::u16string_view{}, pValueName, pType, pData, nSize,
                   pcbNeeded);
  });
}

extern "C" DWORD WINAPI SetPrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName, DWORD Type,
                                          LPBYTE pData, DWORD cbData) {
  return Guarded<DWORD>(ERROR_NOT_ENOUGH_MEMORY, [&] {
    return SetData(hPrinter, pKeyName ? View(pKeyName) : std::u16string_view{}, pValueName, Type, pData, cbData);
  });
}

extern "C" DWORD WINAPI DeletePrinterDataW(HANDLE hPrinter, LPWSTR pValueName) {
  return Guarded<DWORD>(ERROR_NOT_ENOUGH_MEMORY, [&]() -> DWORD {
    PrinterHandle* h = LookupPrinterHandle(hPrinter);
    if (!h) return ERROR_INVALID_HANDLE;
    if (!(h->access & PRINTER_ACCESS_ADMINISTER)) return ERROR_ACCESS_DENIED;
    if (!pValueName) return ERROR_INVALID_PARAMETER;
    Key key = Key::Open(HKEY_LOCAL_MACHINE, Join(PrinterKeyPath(h->printerName), u"PrinterDriverData"),
                        KEY_ALL_ACCESS);
    if (!key) return ERROR_FILE_NOT_FOUND;
    return static_cast<DWORD>(RegDeleteValueW(key.get(), pValueName));
  });
}

// ==================================================================== document settings

namespace {

// Public fields of an input record that the caller marked in dmFields go over the base.
void MergePublicFields(DEVMODEW& base, const DEVMODEW& in) {
  const DWORD f = in.dmFields;
  auto take = [&](DWORD bit, auto member) {
    if (f & bit) {
      base.*member = in.*member;
      base.dmFields |= bit;
    }
  };
  take(DM_ORIENTATION, &DEVMODEW::dmOrientation);
  take(DM_PAPERSIZE, &DEVMODEW::dmPaperSize);
  take(DM_PAPERLENGTH, &DEVMODEW::dmPaperLength);
  take(DM_PAPERWIDTH, &DEVMODEW::dmPaperWidth);
  take(DM_SCALE, &DEVMODEW::dmScale);
  take(DM_COPIES, &DEVMODEW::dmCopies);
  take(DM_DEFAULTSOURCE, &DEVMODEW::dmDefaultSource);
  take(DM_PRINTQUALITY, &DEVMODEW::dmPrintQuality);
  take(DM_COLOR, &DEVMODEW::dmColor);
  take(DM_DUPLEX, &DEVMODEW::dmDuplex);
  take(DM_YRESOLUTION, &DEVMODEW::dmYResolution);
  take(DM_TTOPTION, &DEVMODEW::dmTTOption);
  take(DM_COLLATE, &DEVMODEW::dmCollate);
  if ((f & DM_FORMNAME) && in.dmSize >= offsetof(DEVMODEW, dmLogPixels)) {
    std::memcpy(base.dmFormName, in.dmFormName, sizeof(base.dmFormName));
    base.dmFields |= DM_FORMNAME;
  }
}

// A handle for a printer named by the caller, closed when done; or the caller's own handle.
struct BorrowedPrinter {
  HANDLE handle = nullptr;
  bool owned = false;
  ~BorrowedPrinter() {
    if (owned) ClosePrinter(handle);
  }
};

// A sheet of a driver's UI module, shown the way the spooler shows it: the spooler's own page
// creation callback adds the module's function (DrvDocumentPropertySheets or
// DrvDevicePropertySheets) with its header, and keeps the result the module reports through
// CPSFUNC_SET_RESULT.
struct ModuleSheet {
  PFNPROPSHEETUI module = nullptr;
  LPARAM header = 0;
  std::u16string title;
  bool added = false;  // the module's INIT went through
};

LONG CALLBACK SpoolerSheetUi(PPROPSHEETUI_INFO info, LPARAM lParam) {
  if (!info) return -1;
  auto* sheet = reinterpret_cast<ModuleSheet*>(info->lParamInit);
  switch (info->Reason) {
    case PROPSHEETUI_REASON_INIT:
      info->Result = CPSUI_CANCEL;
      sheet->added = info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_PFNPROPSHEETUIW,
                                           reinterpret_cast<LPARAM>(sheet->module), sheet->header) != 0;
      return sheet->added ? 1 : -1;
    case PROPSHEETUI_REASON_GET_INFO_HEADER: {
      auto* header = reinterpret_cast<PPROPSHEETUI_INFO_HEADER>(lParam);
      header->Flags = PSUIHDRF_EXACT_PTITLE;
      header->pTitle = sheet->title.data();
      return 1;
    }
    case PROPSHEETUI_REASON_SET_RESULT:
      info->Result = static_cast<ULONG_PTR>(reinterpret_cast<PSETRESULT_INFO>(lParam)->Result);
      return 1;
    case PROPSHEETUI_REASON_DESTROY:
      return 1;
  }
  return -1;
}

bool Borrow(HANDLE hPrinter, const WCHAR* name, BorrowedPrinter& out) {
  if (hPrinter) {
    out.handle = hPrinter;
    return LookupPrinterHandle(hPrinter) != nullptr;
  }
  std::u16string n(View(name));
  if (!OpenPrinterW(n.data(), &out.handle, nullptr)) return false;
  out.owned = true;
  return true;
}

}  // namespace

extern "C" LONG WINAPI DocumentPropertiesW(HWND hWnd, HANDLE hPrinter, LPWSTR pDeviceName, PDEVMODEW pDevModeOutput,
                                           PDEVMODEW pDevModeInput, DWORD fMode) {
  return Guarded<LONG>(-1, [&]() -> LONG {
    BorrowedPrinter printer;
    if (!Borrow(hPrinter, pDeviceName, printer)) return -1;
    PrinterHandle* h = LookupPrinterHandle(printer.handle);
    if (!h) return -1;
    if ((fMode & DM_IN_BUFFER) && pDevModeInput && !CallerDevModeValid(pDevModeInput))
      return SetLastError(ERROR_INVALID_PARAMETER), -1;
    if ((fMode & DM_OUT_BUFFER) && !pDevModeOutput) return SetLastError(ERROR_INVALID_PARAMETER), -1;
    std::u16string name = h->printerName;
    UiModule ui(name);
    if (auto sheets = ui.ExportAs<PFN_DrvDocumentPropertySheets>("DrvDocumentPropertySheets")) {
      DOCUMENTPROPERTYHEADER header{};
      header.cbSize = sizeof(header);
      header.hPrinter = printer.handle;
      header.pszPrinterName = name.data();
      // The size first; the module says how large its record is.
      if (sheets(nullptr, reinterpret_cast<LPARAM>(&header)) <= 0) return -1;
      if (fMode == 0) return static_cast<LONG>(header.cbOut);
      header.pdmIn = (fMode & DM_IN_BUFFER) ? pDevModeInput : nullptr;
      header.pdmOut = (fMode & DM_OUT_BUFFER) ? pDevModeOutput : nullptr;
      if (fMode & DM_IN_PROMPT) {
        // The user edits the settings in the module's sheet; OK is what the module reports.
        header.fMode = fMode;
        ModuleSheet sheet{reinterpret_cast<PFNPROPSHEETUI>(sheets), reinterpret_cast<LPARAM>(&header),
                          name + u" Printing Preferences"};
        DWORD result = CPSUI_CANCEL;
        // A module that cannot make its sheet is an error, not a cancelled sheet.
        if (CommonPropertySheetUIW(hWnd, SpoolerSheetUi, reinterpret_cast<LPARAM>(&sheet), &result) < 0 ||
            !sheet.added)
          return -1;
        return result == static_cast<DWORD>(CPSUI_OK) ? IDOK : IDCANCEL;
      }
      header.fMode = fMode;
      if (!header.pdmOut) return IDOK;
      return sheets(nullptr, reinterpret_cast<LPARAM>(&header)) > 0 ? IDOK : -1;
    }
    // A driver's UI module owns its printer's document settings: one that cannot give them
    // fails the call rather than have the spooler answer in its place.
    if (ui.loaded()) return SetLastError(ERROR_NOT_SUPPORTED), -1;
    std::vector<BYTE> current = EffectiveDevMode(name);
    if (current.empty()) current = SpoolerDefaultDevMode(name);
    if (fMode == 0) return static_cast<LONG>(current.size());
    if ((fMode & DM_IN_BUFFER) && pDevModeInput && current.size() >= sizeof(DEVMODEW)) {
      auto& dm = *reinterpret_cast<DEVMODEW*>(current.data());
      const DEVMODEW before = dm;
      MergePublicFields(dm, *pDevModeInput);
      if (const auto device = ReadDeviceDescription(name)) FitToDevice(dm, before, *device);
    } else if ((fMode & DM_IN_BUFFER) && pDevModeInput) {
      MergePublicFields(*reinterpret_cast<DEVMODEW*>(current.data()), *pDevModeInput);
    }
    if (fMode & DM_OUT_BUFFER) std::memcpy(pDevModeOutput, current.data(), current.size());
    return IDOK;
  });
}

extern "C" BOOL WINAPI PrinterPropertiesW(HWND hWnd, HANDLE hPrinter) {
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    PrinterHandle* h = LookupPrinterHandle(hPrinter);
    if (!h) return FALSE;
    std::u16string name = h->printerName;
    UiModule ui(name);
    auto sheets = ui.ExportAs<PFN_DrvDevicePropertySheets>("DrvDevicePropertySheets");
    if (!sheets) return SetLastError(ERROR_NOT_SUPPORTED), FALSE;
    DEVICEPROPERTYHEADER header{};
    header.cbSize = sizeof header;
    // A user who may not change the printer sees its settings read-only.
    header.Flags = (h->access & PRINTER_ACCESS_ADMINISTER) ? 0 : DPS_NOPERMISSION;
    header.hPrinter = hPrinter;
    header.pszPrinterName = name.data();
    ModuleSheet sheet{reinterpret_cast<PFNPROPSHEETUI>(sheets), reinterpret_cast<LPARAM>(&header),
                      name + u" Properties"};
    DWORD result = CPSUI_CANCEL;
    return CommonPropertySheetUIW(hWnd, SpoolerSheetUi, reinterpret_cast<LPARAM>(&sheet), &result) >= 0 &&
           sheet.added;
  });
}

namespace {

struct PaperInfo {
  SHORT id;
  const char16_t* name;
  POINT size;  // tenths of a millimetre
};
constexpr PaperInfo kPapers[] = {
    {DMPAPER_LETTER, u"Letter", {2159, 2794}}, {DMPAPER_LEGAL, u"Legal", {2159, 3556}},
    {DMPAPER_A3, u"A3", {2970, 4200}},         {DMPAPER_A4, u"A4", {2100, 2970}},
    {DMPAPER_A5, u"A5", {1480, 2100}},
};

// The spooler's answers from a DEVMODE when the driver has no UI module to ask.
int DefaultCapability(WORD capability, LPWSTR output, const DEVMODEW& dm) {
  switch (capability) {
    case DC_FIELDS: return static_cast<int>(dm.dmFields);
    case DC_SIZE: return dm.dmSize;
    case DC_EXTRA: return dm.dmDriverExtra;
    case DC_VERSION: return dm.dmSpecVersion;
    case DC_DRIVER: return dm.dmDriverVersion;
    case DC_COPIES: return 999;
    case DC_ORIENTATION: return 90;
    case DC_COLLATE: return 1;
    case DC_DUPLEX: return 0;
    case DC_COLORDEVICE: return 1;
    case DC_PAPERS: {
      if (output) {
        for (std::size_t i = 0; i < std::size(kPapers); ++i)
          std::memcpy(reinterpret_cast<BYTE*>(output) + i * sizeof(WORD), &kPapers[i].id, sizeof(WORD));
      }
      return static_cast<int>(std::size(kPapers));
    }
    case DC_PAPERSIZE: {
      if (output) {
        for (std::size_t i = 0; i < std::size(kPapers); ++i)
          std::memcpy(reinterpret_cast<BYTE*>(output) + i * sizeof(POINT), &kPapers[i].size, sizeof(POINT));
      }
      return static_cast<int>(std::size(kPapers));
    }
    case DC_PAPERNAMES: {
      if (output) {
        for (std::size_t i = 0; i < std::size(kPapers); ++i) {
          WCHAR* slot = output + i * CCHPAPERNAME;
          std::fill_n(slot, CCHPAPERNAME, u'\0');
          const std::u16string_view n = kPapers[i].name;
          std::copy(n.begin(), n.end(), slot);
        }
      }
      return static_cast<int>(std::size(kPapers));
    }
    case DC_ENUMRESOLUTIONS: {
      const LONG pair[2] = {dm.dmPrintQuality > 0 ? dm.dmPrintQuality : 600,
                            dm.dmYResolution > 0 ? dm.dmYResolution : 600};
      if (output) std::memcpy(output, pair, sizeof(pair));
      return 1;
    }
    default: return 0;
  }
}

}  // namespace

extern "C" int WINAPI DeviceCapabilitiesW(LPCWSTR pDevice, LPCWSTR, WORD fwCapability, LPWSTR pOutput,
                                          const DEVMODEW* pDevMode) {
  return Guarded(-1, [&]() -> int {
    if (!pDevice) return SetLastError(ERROR_INVALID_PARAMETER), -1;
    if (pDevMode && !CallerDevModeValid(pDevMode)) return SetLastError(ERROR_INVALID_PARAMETER), -1;
    BorrowedPrinter printer;
    if (!Borrow(nullptr, pDevice, printer)) return -1;
    PrinterHandle* h = LookupPrinterHandle(printer.handle);
    if (!h) return -1;
    std::u16string name = h->printerName;
    std::vector<BYTE> record = pDevMode ? DevModeCopy(pDevMode) : EffectiveDevMode(name);
    if (record.empty()) record = SpoolerDefaultDevMode(name);
    UiModule ui(name);
    if (auto caps = ui.ExportAs<PFN_DrvDeviceCapabilities>("DrvDeviceCapabilities")) {
      const DWORD result =
          caps(printer.handle, name.data(), fwCapability, pOutput, reinterpret_cast<PDEVMODEW>(record.data()));
      return static_cast<int>(result);
    }
    return DefaultCapability(fwCapability, pOutput, *reinterpret_cast<const DEVMODEW*>(record.data()));
  });
}
