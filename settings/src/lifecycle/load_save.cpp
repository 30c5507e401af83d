// Loading the printer's record from the spooler (with the first-use setup of a user and the
// rename of a printer), correcting it, and saving it back.
#include <settings/lifecycle.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <settings/devmode.h>
#include <settings/printer_key.h>
#include <settings/output_settings.h>
#include <settings/registry_settings.h>
#include <settings/saveas_options.h>
#include <settings/upload_settings.h>
#include <win/layer.h>
#include <win/winsock.h>
#include <win/winspool.h>

#include "lifecycle/lifecycle_internal.h"
#include "store/printer_key_internal.h"
#include "store/store_internal.h"

using namespace qvsettings;

namespace {

constexpr DWORD kModeFaxOutput = 0x10000;
constexpr DWORD kModeCustomExtension = 0x400000;
constexpr DWORD kModeForceDpi = 0x1000000;
constexpr DWORD kModeOutputInMemory = 0x4000000;
constexpr DWORD kModeSaveAsPerJob = 0x80000000;
// A stored record this long holds the printer id (the public part and the driver's bytes up to
// and including dwPrinterID).
constexpr DWORD kRecordBytesWithId = 6807;
constexpr DWORD kPrinterNameBytes = 1032;
// How many ids after a taken one are tried before a new printer gives up on a fresh id.
constexpr DWORD kIdAttempts = 4096;
constexpr const WCHAR* kFleetBase = u"SOFTWARE\\Quorvane Software LLC\\Fleetdesk\\BasePrnSettings\\";
constexpr const WCHAR* kFleetAgents = u"SOFTWARE\\Quorvane Software LLC\\Fleetdesk\\Agent Printers\\";

bool IsCsrName(std::u16string_view name) {
  return name.starts_with(u"\\\\CSR|") || name.starts_with(u"CSR|");
}

// The spooler's printer information at a level (QueryInfo's buffer). nullopt when no buffer can
// be had; `ok` tells whether the call succeeded.
struct PrinterInfo {
  std::vector<BYTE> buffer;
  bool ok = false;
};

std::optional<PrinterInfo> QueryPrinter(HANDLE printer, DWORD level) {
  PrinterInfo info;
  try {
    info.buffer = QueryInfo([&](LPBYTE buffer, DWORD size, LPDWORD needed) {
      return GetPrinterW(printer, level, buffer, size, needed);
    });
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  info.ok = !info.buffer.empty();
  return info;
}

DWORD StoredDevModeBytes(const DEVMODEW* dm) {
  WORD size = 0;
  WORD extra = 0;
  std::memcpy(&size, reinterpret_cast<const BYTE*>(dm) + offsetof(DEVMODEW, dmSize), sizeof size);
  std::memcpy(&extra, reinterpret_cast<const BYTE*>(dm) + offsetof(DEVMODEW, dmDriverExtra), sizeof extra);
  return DWORD(size) + extra;
}

DWORD StoredPrinterId(const DEVMODEW* dm) {
  DWORD id = 0;
  std::memcpy(&id, reinterpret_cast<const BYTE*>(dm) + offsetof(QuorvaneDEVMODE, dwPrinterID), sizeof id);
  return id;
}

void SetDeviceName(QuorvaneDEVMODE* dm, std::u16string_view printerName) {
  PutRecordText(dm, offsetof(DEVMODEW, dmDeviceName), CCHDEVICENAME, printerName);
}

void StoreResolutionPair(QuorvaneDEVMODE* dm) {
  if (!(dm->QuorvMode & kModeForceDpi)) return;
  dm->UserFlags = (static_cast<DWORD>(static_cast<WORD>(DEVMODE_GetYDPI(dm))) << 16) |
                  static_cast<WORD>(DEVMODE_GetXDPI(dm));
}

std::u16string PrinterKeyPath(std::u16string_view printerName) {
  return JoinKey(kMakerKey, StripLeadingBackslashes(printerName));
}

std::u16string DefaultUserKeyPath(std::u16string_view printerName) {
  return JoinKey(kDefaultUserMakerKey, StripLeadingBackslashes(printerName));
}

// A fresh id for a printer that has none: the milliseconds since start, moved on past every id
// that another printer of this user already holds, so that two printers never share a key.
DWORD ChooseNewPrinterId(std::u16string_view printerName) {
  DWORD id = GetTickCount();
  for (DWORD attempt = 0; attempt < kIdAttempts; ++attempt, ++id) {
    if (id == 0) continue;
    if (printerName.empty()) {
      // Nothing to record the id for (the printer could not be asked): only steer clear of ids
      // that are taken, and leave no key behind.
      RegKey existing;
      if (OpenKey(HKEY_CURRENT_USER, PrinterIdKeyPath(id), KEY_QUERY_VALUE, existing) != ERROR_SUCCESS) return id;
      continue;
    }
    RegKey key;
    DWORD disposition = 0;
    if (CreateKey(HKEY_CURRENT_USER, PrinterIdKeyPath(id), REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                  key, &disposition) != ERROR_SUCCESS)
      return id;  // the registry cannot say; SavePrinterName will report its own failure
    if (disposition == REG_CREATED_NEW_KEY) {
      // Reserved: another printer that picks the same moment now sees the key as taken.
      WriteText(key.get(), u"Printer name", printerName);
      ForgetPrinterNames();
      return id;
    }
    auto holder = ReadPrinterName(id);
    if (holder && *holder == printerName) return id;
  }
  return id;
}

void CheckManagedPrinter(HANDLE printer, QuorvaneDEVMODE* dm, DWORD id, std::u16string_view printerName) {
  const std::u16string base = kFleetBase + FormatDecimal(id);
  FILETIME central{};
  DWORD size = sizeof central;
  if (!ReadRegistryValueOfType(HKEY_LOCAL_MACHINE, base.c_str(), u"Date", &central, &size, REG_BINARY) ||
      size != sizeof central)
    return;
  FILETIME mine{};
  size = sizeof mine;
  const std::u16string printerKey = PrinterKeyPath(printerName);
  const bool haveMine = ReadRegistryValueOfType(HKEY_CURRENT_USER, printerKey.c_str(), u"Date", &mine, &size,
                                                REG_BINARY) &&
                        size == sizeof mine;
  if (haveMine && std::memcmp(&central, &mine, sizeof mine) == 0) return;
  // The graphics module only takes the central record for its device; the settings tree and
  // the spooler's record are the user-interface module's to update.
  if (!kGraphicsBuild) {
    CopyRegistryTreeNonVolatile(HKEY_LOCAL_MACHINE, base.c_str(), HKEY_CURRENT_USER, printerKey.c_str(),
                                u"");
  }
  auto agent = std::make_unique<QuorvaneDEVMODE>();
  size = sizeof(QuorvaneDEVMODE);
  const std::u16string agentKey = kFleetAgents + FormatDecimal(id);
  if (ReadRegistryValueOfType(HKEY_LOCAL_MACHINE, agentKey.c_str(), u"DevMode", agent.get(), &size,
                              REG_BINARY) &&
      MergeEnvironment(dm, agent.get()))
    if (!kGraphicsBuild) SaveDevMode(printer, dm, FALSE, TRUE);
}

// Steps of a load with the stored record's printer id: the first load of a user seeds the
// user's settings; a later one follows a rename of the printer.
void SetUpUser(HANDLE printer, QuorvaneDEVMODE* dm, DWORD id, const DEVMODEW* stored,
               std::u16string_view printerName, std::u16string_view driverName) {
  RegKey key;
  DWORD disposition = 0;
  if (CreateKey(HKEY_CURRENT_USER, PrinterIdKeyPath(id), REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, key,
                &disposition) != ERROR_SUCCESS)
    return;
  DWORD driverType = 0;
  std::memcpy(&driverType, reinterpret_cast<const BYTE*>(stored) + offsetof(QuorvaneDEVMODE, DriverType),
              sizeof driverType);
  const bool managed = (driverType & kDriverTypeManaged) != 0;
  const std::u16string name(printerName);
  if (disposition == REG_CREATED_NEW_KEY) {
    // Only the process that created the key seeds: two first loads at once seed once.
    WriteText(key.get(), u"InitTime", [] {
      std::time_t now = std::time(nullptr);
      std::tm local{};
      localtime_r(&now, &local);
      return InitTimeText(local);
    }());
    WriteText(key.get(), u"Printer name", printerName);
    ForgetPrinterNames();
    WriteText(key.get(), u"Driver name", driverName);
    key = RegKey();
    SavePrinterID(name.c_str(), id);
    WCHAR dataFile[kSettingsPathChars] = {};
    FindDataFile(printer, dataFile);
    LoadIniDefaults(dataFile[0] ? dataFile : nullptr, FALSE, dm);
    if (managed) {
      CopyRegistryTreeNonVolatile(HKEY_LOCAL_MACHINE, (kFleetBase + FormatDecimal(id)).c_str(),
                                  HKEY_CURRENT_USER, PrinterKeyPath(printerName).c_str(), u"");
    }
    return;
  }
  if (IsCsrName(printerName)) return;
  DWORD type = 0;
  std::vector<BYTE> data;
  if (ReadValue(key.get(), u"Printer name", type, data) == ERROR_SUCCESS && data.size() <= kPrinterNameBytes) {
    const std::u16string oldName = TextFromBytes(data);
    if (oldName != printerName) {
      // Renamed: the settings follow the printer to its new name; the old keys stay.
      WriteText(key.get(), u"Printer name", printerName);
      ForgetPrinterNames();
      CopyRegistryTreeNonVolatile(HKEY_CURRENT_USER, PrinterKeyPath(oldName).c_str(), HKEY_CURRENT_USER,
                                  PrinterKeyPath(printerName).c_str(), u"");
      CopyRegistryTreeNonVolatile(HKEY_USERS, DefaultUserKeyPath(oldName).c_str(), HKEY_USERS,
                                  DefaultUserKeyPath(printerName).c_str(), u"");
      SavePrinterID(name.c_str(), id);
      const std::u16string driver(driverName);
      SaveDefaultUserPrinterID(name.c_str(), id, driver.c_str());
    }
  }
  key = RegKey();
  if (managed) CheckManagedPrinter(printer, dm, id, printerName);
}

// The stored record is the driver's own for this printer. A printer renamed in the spooler keeps
// its record under the old device name; that record is still this printer's when the user's
// printer-id table names its old device name for its id, and the load then moves the settings
// to the new name instead of building a default record over them.
bool IsRecordOfPrinter(const DEVMODEW* stored, const std::u16string& printerName) {
  const auto* record = reinterpret_cast<const QuorvaneDEVMODE*>(stored);
  if (IsOwnDevMode(record, printerName.c_str())) return true;
  if (!IsOwnDevMode(record, nullptr) || StoredDevModeBytes(stored) < sizeof(QuorvaneDEVMODE)) return false;
  const DWORD id = StoredPrinterId(stored);
  const auto holder = id != 0 ? ReadPrinterName(id) : std::nullopt;
  if (!holder || holder->empty()) return false;
  WCHAR device[CCHDEVICENAME] = {};
  std::memcpy(device, stored->dmDeviceName, sizeof device - sizeof(WCHAR));
  if (!winlayer::EqualNoCase(std::u16string_view(*holder).substr(0, CCHDEVICENAME - 1), device)) return false;
  // Only a printer whose old name is gone was renamed; a record copied from a printer that still
  // stands is that printer's, not this one's.
  std::u16string oldName = *holder;
  HANDLE old = nullptr;
  if (OpenPrinterW(oldName.data(), &old, nullptr)) {
    ClosePrinter(old);
    return false;
  }
  return true;
}

void ApplySessionId(QuorvaneDEVMODE* dm) {
  ApplyWindowsSessionID(dm);
}

}  // namespace

BOOL LoadDevMode(HANDLE printer, QuorvaneDEVMODE* dm, BOOL useDefaults) {
  if (!dm) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const PrinterNameScope names;
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    auto info = QueryPrinter(printer, 2);
    if (!info) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return FALSE;
    }
    const auto* pi = info->ok ? reinterpret_cast<PRINTER_INFO_2W*>(info->buffer.data()) : nullptr;
    const DEVMODEW* stored = pi ? pi->pDevMode : nullptr;
    const std::u16string printerName = pi && pi->pPrinterName ? pi->pPrinterName : u"";
    const std::u16string driverName = pi && pi->pDriverName ? pi->pDriverName : u"";

    const bool takeStored = stored && !useDefaults && IsRecordOfPrinter(stored, printerName);
    if (takeStored) {
      std::memcpy(dm, stored, sizeof *dm);
      // A record that came along with a rename still carries the old name.
      SetDeviceName(dm, std::u16string_view(printerName).substr(0, CCHDEVICENAME - 1));
      // A record of an older driver is converted, never just relabelled with today's version.
      UpgradeDevModeLayout(dm);
      ApplySessionId(dm);
      StoreResolutionPair(dm);
      if (const DWORD id = StoredPrinterId(stored); id != 0)
        SetUpUser(printer, dm, id, stored, printerName, driverName);
      if (kGraphicsBuild) {
        dm->DriverType &= ~kDriverTypeWrittenByDrvui;
      } else {
        dm->DriverType |= kDriverTypeWrittenByDrvui;
      }
      return TRUE;
    }

    // Restore: a fresh record, saved back so that the next load takes it.
    DWORD id = 0;
    if (stored && StoredDevModeBytes(stored) >= kRecordBytesWithId) id = StoredPrinterId(stored);
    if (id == 0) id = ChooseNewPrinterId(printerName);
    dm->dwPrinterID = id;
    if (!printerName.empty()) {
      SetDeviceName(dm, std::u16string_view(printerName).substr(0, CCHDEVICENAME - 1));
      SavePrinterName(id, printerName.c_str(), driverName.c_str(), nullptr);
    }
    DefaultEnvironment(printer, dm);
    ApplySessionId(dm);
    // The graphics module never writes a record to the spooler.
    if (!kGraphicsBuild) SavePrinterDevMode(printer, dm);
    return TRUE;
  });
}

BOOL LoadPrinterDevMode(HANDLE printer, QuorvaneDEVMODE* dm, BOOL useDefaults) {
  return LoadDevMode(printer, dm, useDefaults);
}

void DoCorrectDevMode(HANDLE printer, QuorvaneDEVMODE* dm, BOOL reloadPapers) {
  if (!dm) return;
  const PrinterNameScope names;
  Guarded<int>(0, [&] {
    dm->DriverType = kBuildPrinterKind;
    UpgradeDevModeLayout(dm);
    PutRecordText(dm, offsetof(QuorvaneDEVMODE, CompanySignature), 29, kCompanySignature);
    if (!(dm->QuorvMode & kModeCustomExtension)) DEVMODE_SetFileExtension(dm, GetDefaultExtension(dm));

    WCHAR dataFile[kSettingsPathChars] = {};
    FindDataFile(printer, dataFile);
    const DataFileReader file(dataFile);
    const DWORD colour = dm->ColorModeFormat;
    const bool monochrome = file.Int(u"Default Settings", u"Monochrome Mode", 0) != 0;
    dm->dmPublic.dmColor =
        ((colour == 0 && dm->Dithering == 0) || (colour <= 1 && monochrome)) ? 1 : 2;

    DEVMODEW& pub = dm->dmPublic;
    if (dm->QuorvMode & kModeFaxOutput) {
      static constexpr int kFax[][2] = {{204, 196}, {200, 200}, {204, 98}, {204, 98}, {600, 600}};
      const DWORD mode = DEVMODE_GetFaxOutputMode(dm);
      const auto& pair = kFax[mode < 5 ? mode : 0];
      DEVMODE_SetXDPI(dm, pair[0]);
      DEVMODE_SetYDPI(dm, pair[1]);
    } else if (pub.dmPrintQuality < 0) {
      // These negative codes are read here as the print system means them, not as the getters do.
      const SHORT q = pub.dmPrintQuality;
      const SHORT x = q == -4 ? 600 : q == -2 || q == -1 ? 204 : 300;
      const SHORT y = q == -4 ? 600 : q == -2 ? 196 : q == -1 ? 98 : 300;
      pub.dmPrintQuality = x;
      pub.dmYResolution = y;
    } else {
      const SHORT fallbackX = static_cast<SHORT>(file.Int(u"Default Settings", u"X DPI", 300));
      const SHORT fallbackY = static_cast<SHORT>(file.Int(u"Default Settings", u"Y DPI", 300));
      if (pub.dmPrintQuality > 3000) pub.dmPrintQuality = fallbackX;
      if (pub.dmYResolution > 3000) pub.dmYResolution = fallbackY;
      if (pub.dmPrintQuality < 50) pub.dmPrintQuality = fallbackX;
      if (pub.dmYResolution <= 0) pub.dmYResolution = pub.dmPrintQuality;
      if (pub.dmYResolution < 50) pub.dmYResolution = fallbackY;
    }

    VerifyDevModeForPrinterKind(printer, dm, reloadPapers);

    if (dm->QuorvMode & kModeOutputInMemory) {
      static constexpr DWORD kMemoryFormats[] = {0, 3, 4, 5, 6, 7, 8, 9, 18, 21, 22, 23, 36, 38,
                                                 40, 41, 42, 43, 44, 45, 46, 47};
      const DWORD format = dm->FileFormat;
      if (std::find(std::begin(kMemoryFormats), std::end(kMemoryFormats), format) != std::end(kMemoryFormats)) {
        dm->QuorvMode &= ~kModeSaveAsPerJob;
        REG_SetPostPrintViewInDefaultViewer(dm, FALSE);
        REG_SetPostPrintOpenOutputFolder(dm, FALSE);
        REG_SetPostPrintSendInEmail(dm, FALSE);
      } else {
        dm->QuorvMode &= ~kModeOutputInMemory;
      }
    }
    if (!kGraphicsBuild && IsNetworkPrinter(printer)) FillIdentityFields(dm);
    ApplyForcedPageSettings(dm);
    return 0;
  });
}

BOOL ValidateDevMode(HANDLE printer, QuorvaneDEVMODE* dm) {
  DoCorrectDevMode(printer, dm, FALSE);
  return TRUE;
}

void SaveDevMode(HANDLE printer, QuorvaneDEVMODE* dm, BOOL saveDefault, BOOL saveUserDefault) {
  if (!dm) return;
  const PrinterNameScope names;
  Guarded<int>(0, [&] {
    DoCorrectDevMode(printer, dm, FALSE);
    if (auto info = QueryPrinter(printer, 2); info && info->ok) {
      auto* pi = reinterpret_cast<PRINTER_INFO_2W*>(info->buffer.data());
      const std::u16string printerName = pi->pPrinterName ? pi->pPrinterName : u"";
      const std::u16string driverName = pi->pDriverName ? pi->pDriverName : u"";
      SetDeviceName(dm, std::u16string_view(printerName).substr(0, CCHDEVICENAME - 1));
      StoreResolutionPair(dm);
      pi->pDevMode = reinterpret_cast<LPDEVMODEW>(dm);
      SetLastError(ERROR_SUCCESS);
      const BOOL stored = SetPrinterW(printer, 2, info->buffer.data(), 0);
      const DWORD kept = GetLastError();
      if (!stored && kept == ERROR_ACCESS_DENIED) {
        // A user who may not change the printer's own default still keeps the record as the
        // user's default; otherwise every load would rebuild it and seed over the settings.
        PRINTER_INFO_9W user{reinterpret_cast<LPDEVMODEW>(dm)};
        SetPrinterW(printer, 9, reinterpret_cast<LPBYTE>(&user), 0);
      }
      if (saveDefault && !IsCsrName(printerName)) {
        RegKey key;
        if (CreateKey(HKEY_USERS, DefaultUserKeyPath(printerName), REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                      key) == ERROR_SUCCESS) {
          key = RegKey();
          CopyRegistryTreeNonVolatile(HKEY_CURRENT_USER, PrinterKeyPath(printerName).c_str(), HKEY_USERS,
                                      DefaultUserKeyPath(printerName).c_str(), u"");
          DWORD id = 0;
          const std::u16string registryName = StripLeadingBackslashes(printerName);
          if (GetPrinterIDByRegistryName(registryName.c_str(), &id) && id != 0)
            SaveDefaultUserPrinterID(printerName.c_str(), id, driverName.c_str());
        }
        CopyRegistryValue(HKEY_CURRENT_USER, u"Printers\\DevModePerUser", printerName.c_str(), HKEY_USERS,
                          u".DEFAULT\\Printers\\DevModePerUser", printerName.c_str());
        CopyRegistryValue(HKEY_CURRENT_USER, u"Printers\\DevModes2", printerName.c_str(), HKEY_USERS,
                          u".DEFAULT\\Printers\\DevModes2", printerName.c_str());
      }
      SetLastError(kept);
    }
    for (const auto& [wanted, level] : {std::pair{saveDefault, 8u}, std::pair{saveUserDefault, 9u}}) {
      if (!wanted) continue;
      auto info = QueryPrinter(printer, level);
      if (!info) continue;
      PRINTER_INFO_8W at{};
      at.pDevMode = reinterpret_cast<LPDEVMODEW>(dm);
      SetPrinterW(printer, level, reinterpret_cast<LPBYTE>(&at), 0);
    }
    return 0;
  });
}

void SavePrinterDevMode(HANDLE printer, QuorvaneDEVMODE* dm) { SaveDevMode(printer, dm, FALSE, FALSE); }

BOOL MergeEnvironment(QuorvaneDEVMODE* destination, const QuorvaneDEVMODE* source) {
  if (!destination || !source || !IsOwnDevMode(source, nullptr)) return FALSE;
  std::memmove(destination, source, sizeof *destination);
  UpgradeDevModeLayout(destination);
  return TRUE;
}

BOOL CopyPublicDevModeFields(const QuorvaneDEVMODE* source, QuorvaneDEVMODE* destination) {
  if (!source || !destination) return FALSE;
  DEVMODEW& to = destination->dmPublic;
  const DEVMODEW& from = source->dmPublic;
  to.dmOrientation = from.dmOrientation;
  to.dmPaperSize = from.dmPaperSize;
  to.dmPaperLength = from.dmPaperLength;
  to.dmPaperWidth = from.dmPaperWidth;
  to.dmScale = from.dmScale;
  to.dmPrintQuality = from.dmPrintQuality;
  to.dmYResolution = from.dmYResolution;
  return TRUE;
}

BOOL FillIdentityFields(QuorvaneDEVMODE* dm) {
  if (!dm) return FALSE;
  const struct {
    const WCHAR* variable;
    std::size_t offset;
    DWORD capacity;
  } fields[] = {{u"USERNAME", offsetof(QuorvaneDEVMODE, UserName), 21},
                {u"USERDOMAIN", offsetof(QuorvaneDEVMODE, UserDomain), 16},
                {u"COMPUTERNAME", offsetof(QuorvaneDEVMODE, ComputerName), 16}};
  for (const auto& f : fields) {
    WCHAR value[32] = {};
    const DWORD got = GetEnvironmentVariableW(f.variable, value, f.capacity);
    // A value that does not fit is not stored cut.
    if (got != 0 && got < f.capacity) PutRecordText(dm, f.offset, f.capacity, value);
  }
  WCHAR address[64] = {};
  if (GetHostIpAddress(nullptr, address))
    PutRecordText(dm, offsetof(QuorvaneDEVMODE, IpAddress), 46, std::u16string_view(address).substr(0, 45));
  return TRUE;
}

BOOL GetHostIpAddress(LPCWSTR hostName, LPWSTR address) {
  if (!address) return FALSE;
  // Windows Sockets 1.1 is taken by name for this one call; a system without the library or
  // one of its entries has no address to give.
  HMODULE library = LoadLibraryW(u"wsock32.dll");
  if (!library) return FALSE;
  const auto entry = [&](const char* name) { return reinterpret_cast<void*>(GetProcAddress(library, name)); };
  const auto startup = reinterpret_cast<LPFN_WSASTARTUP>(entry("WSAStartup"));
  const auto hostname = reinterpret_cast<LPFN_GETHOSTNAME>(entry("gethostname"));
  const auto byName = reinterpret_cast<LPFN_GETHOSTBYNAME>(entry("gethostbyname"));
  const auto ntoa = reinterpret_cast<LPFN_INET_NTOA>(entry("inet_ntoa"));
  const auto cleanup = reinterpret_cast<LPFN_WSACLEANUP>(entry("WSACleanup"));
  BOOL found = FALSE;
  WSADATA data{};
  if (startup && hostname && byName && ntoa && cleanup && startup(MAKEWORD(1, 1), &data) == 0) {
    constexpr int kHostNameBytes = 260;
    char name[kHostNameBytes + 1] = {};
    bool named = true;
    if (hostName) {
      // The ANSI form, cut to what the name buffer holds.
      WideCharToMultiByte(CP_ACP, 0, hostName, -1, name, kHostNameBytes, nullptr, nullptr);
      name[kHostNameBytes] = 0;
    } else {
      named = hostname(name, kHostNameBytes) == 0;
    }
    const HOSTENT* host = named ? byName(name) : nullptr;
    if (host && host->h_length == 4 && host->h_addr_list && host->h_addr_list[0]) {
      IN_ADDR first{};
      std::memcpy(&first, host->h_addr_list[0], sizeof first);
      if (const char* dotted = ntoa(first)) {
        // A dotted IPv4 text is at most 15 characters; the caller's buffer holds 46.
        const std::u16string text = winlayer::FromUtf8(std::string_view(dotted).substr(0, 15));
        std::memcpy(address, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
        found = TRUE;
      }
    }
    cleanup();
  }
  FreeLibrary(library);
  return found;
}

void GetEffectiveDPI(const QuorvaneDEVMODE* dm, SHORT* dpiX, SHORT* dpiY) {
  if (!dpiX || !dpiY) return;
  if (REG_GetPageForceDpiEnabled(dm)) {
    *dpiX = static_cast<SHORT>(REG_GetPageForcePaperXDpi(dm));
    *dpiY = static_cast<SHORT>(REG_GetPageForcePaperYDpi(dm));
  } else if (dm && (dm->QuorvMode & kModeForceDpi)) {
    *dpiX = static_cast<SHORT>(dm->UserFlags & 0xFFFF);
    *dpiY = static_cast<SHORT>(dm->UserFlags >> 16);
  } else {
    *dpiX = static_cast<SHORT>(DEVMODE_GetXDPI(dm));
    *dpiY = static_cast<SHORT>(DEVMODE_GetYDPI(dm));
  }
}
