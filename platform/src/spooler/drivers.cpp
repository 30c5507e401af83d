// Printer drivers: adding them with their files, removing them, and what they are.
#include "spooler/spooler_internal.h"
#include "spooler/core.h"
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

using namespace winlayer;
using namespace winlayer::spooler;

// ==================================================================== drivers

extern "C" BOOL WINAPI AddPrinterDriverExW(LPWSTR pName, DWORD Level, LPBYTE pDriverInfo, DWORD) {
  return Guarded(FALSE, [&]() -> BOOL {
    if (!IsLocalServer(pName)) return SetLastError(ERROR_INVALID_NAME), FALSE;
    if (Level != 2 && Level != 3) return SetLastError(ERROR_INVALID_LEVEL), FALSE;
    if (!MayAdministerServer()) return FALSE;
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
    if (!MayAdministerServer()) return FALSE;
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
