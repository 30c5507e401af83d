// The printer-id table, the per-job export for packaged callers and the spooler queries.
#include <ctime>
#include <vector>

#include <settings/printer_key.h>
#include <win/winspool.h>

#include "store/printer_key_internal.h"
#include "store/store_internal.h"

using namespace qvsettings;


namespace {

std::u16string NowInitTime() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return InitTimeText(local);
}

// Writes "InitTime", "Printer name" and "Driver name" (those given) into an open id key.
void WriteIdValues(HKEY key, LPCWSTR printerName, LPCWSTR driverName) {
  WriteText(key, u"InitTime", NowInitTime());
  if (printerName) WriteText(key, u"Printer name", printerName);
  ForgetPrinterNames();
  if (driverName) WriteText(key, u"Driver name", driverName);
}

// "Printer ID" in the key of the printer below a maker key. The key is that of the printer's
// registry name, where GetPrinterIDByRegistryName looks for it.
BOOL WritePrinterIdValue(HKEY root, LPCWSTR makerKey, LPCWSTR printerName, DWORD printerId) {
  RegKey maker;
  if (CreateKey(root, makerKey, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, maker) != ERROR_SUCCESS)
    return FALSE;
  RegKey key;
  if (CreateKey(maker.get(), StripLeadingBackslashes(printerName), REG_OPTION_NON_VOLATILE,
                KEY_ALL_ACCESS, key) != ERROR_SUCCESS)
    return FALSE;
  return WriteDword(key.get(), u"Printer ID", printerId) == ERROR_SUCCESS ? TRUE : FALSE;
}

std::u16string JobKeyPath(LPCWSTR registryName, DWORD jobId) {
  return JoinKey(kMakerKey, std::u16string(registryName) + u"\\Job " + FormatDecimal(jobId));
}

}  // namespace

BOOL SavePrinterName(DWORD printerId, LPCWSTR printerName, LPCWSTR driverName,
                     DWORD* disposition) {
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    RegKey key;
    if (CreateKey(HKEY_CURRENT_USER, PrinterIdKeyPath(printerId), REG_OPTION_NON_VOLATILE,
                  KEY_ALL_ACCESS, key, disposition) != ERROR_SUCCESS)
      return FALSE;
    WriteIdValues(key.get(), printerName, driverName);
    key = RegKey();
    if (printerName) SavePrinterID(printerName, printerId);
    return TRUE;
  });
}

BOOL SavePrinterID(LPCWSTR printerName, DWORD printerId) {
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    if (!printerName) return FALSE;
    if (IsPackagedProcess()) return TRUE;
    return WritePrinterIdValue(HKEY_CURRENT_USER, kMakerKey, printerName, printerId);
  });
}

BOOL SaveDefaultUserPrinterID(LPCWSTR printerName, DWORD printerId, LPCWSTR driverName) {
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    if (IsPackagedProcess()) return TRUE;
    if (!printerName || printerId == 0) return FALSE;
    if (!WritePrinterIdValue(HKEY_USERS, kDefaultUserMakerKey, printerName, printerId))
      return FALSE;
    RegKey key;
    std::u16string idKey = JoinKey(kDefaultUserMakerKey, u"PrinterIDs\\" + FormatDecimal(printerId));
    if (CreateKey(HKEY_USERS, idKey, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, key) != ERROR_SUCCESS)
      return FALSE;
    if (WriteText(key.get(), u"InitTime", NowInitTime()) != ERROR_SUCCESS ||
        WriteText(key.get(), u"Printer name", printerName) != ERROR_SUCCESS)
      return FALSE;
    if (driverName && WriteText(key.get(), u"Driver name", driverName) != ERROR_SUCCESS)
      return FALSE;
    return TRUE;
  });
}

BOOL GetPrinterIDByRegistryName(LPCWSTR registryName, DWORD* printerId) {
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    if (!registryName || !printerId) return FALSE;
    std::u16string path = JoinKey(kMakerKey, registryName);
    DWORD size = sizeof(DWORD);
    DWORD id = 0;
    if (!ReadRegistryValueOfType(HKEY_CURRENT_USER, path.c_str(), u"Printer ID", &id, &size,
                                 REG_DWORD) ||
        size != sizeof(DWORD))
      return FALSE;
    *printerId = id;
    return TRUE;
  });
}

BOOL ExportPackageSettingsForJob(LPCWSTR registryName, DWORD jobId) {
  Guarded<int>(0, [&]() -> int {
    if (!registryName) return 0;
    std::u16string jobKey = JobKeyPath(registryName, jobId);
    std::u16string fullName;
    if (!PackageFullName(fullName)) {
      DeleteRegistryTree(HKEY_LOCAL_MACHINE, jobKey.c_str());
      return 0;
    }
    {
      RegKey key;
      if (CreateKey(HKEY_LOCAL_MACHINE, jobKey, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, key) !=
          ERROR_SUCCESS)
        return 0;
    }
    std::u16string packageKey = JoinKey(kMakerKey, PackageKeyName(registryName, fullName));
    CopyRegistryTree(HKEY_CURRENT_USER, packageKey.c_str(), HKEY_LOCAL_MACHINE, jobKey.c_str(),
                     u"", REG_OPTION_VOLATILE);
    // Only this job's own per-job keys travel with it.
    DeleteNumericSubkeysExcept(HKEY_LOCAL_MACHINE, jobKey.c_str(), jobId);
    DeleteNumericSubkeysExcept(HKEY_LOCAL_MACHINE,
                               JoinKey(jobKey, u"Save As Option Settings").c_str(), jobId);
    DeleteRegistryTree(HKEY_LOCAL_MACHINE, JoinKey(jobKey, u"PostPrint_TMP").c_str());
    return 0;
  });
  return TRUE;
}

// ---- Spooler queries ----

namespace {

std::vector<BYTE> PrinterInfo2(HANDLE printer) {
  return QueryInfo([&](LPBYTE buffer, DWORD size, LPDWORD needed) {
    return GetPrinterW(printer, 2, buffer, size, needed);
  });
}

// The spooler's paths are the caller's 260-character buffers: a longer one does not fit.
BOOL CopyPath(LPCWSTR text, LPWSTR out) {
  if (!out) return TRUE;
  if (!text) {
    out[0] = 0;
    return TRUE;
  }
  if (!CopyTerminated(View(text), out, kSettingsPathChars)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  return TRUE;
}

}  // namespace

BOOL GetDataFile(HANDLE printer, LPWSTR dataFile, LPWSTR driverName) {
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    std::vector<BYTE> info = QueryInfo([&](LPBYTE buffer, DWORD size, LPDWORD needed) {
      return GetPrinterDriverW(printer, nullptr, 2, buffer, size, needed);
    });
    if (info.empty()) return FALSE;
    const auto* driver = reinterpret_cast<const DRIVER_INFO_2W*>(info.data());
    return CopyPath(driver->pDataFile, dataFile) && CopyPath(driver->pName, driverName);
  });
}

BOOL GetDataFileByPrinterName(LPCWSTR printerName, LPWSTR dataFile) {
  if (!printerName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    std::u16string name(printerName);
    HANDLE printer = nullptr;
    if (!OpenPrinterW(name.data(), &printer, nullptr)) return FALSE;
    const BOOL found = GetDataFile(printer, dataFile, nullptr);
    const DWORD error = GetLastError();
    ClosePrinter(printer);
    SetLastError(error);
    return found;
  });
}

BOOL GetDataFileForDevMode(const QuorvaneDEVMODE* devmode, LPWSTR dataFile) {
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    WCHAR name[kSettingsPathChars] = {};
    if (!GetPrinterNameForDevMode(devmode, name, sizeof name)) return FALSE;
    return GetDataFileByPrinterName(name, dataFile);
  });
}

BOOL GetServerName(HANDLE printer, LPWSTR serverName) {
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    std::vector<BYTE> info = PrinterInfo2(printer);
    if (info.empty()) return FALSE;
    const auto* pi = reinterpret_cast<const PRINTER_INFO_2W*>(info.data());
    // A local printer has no server name: the caller's text stays as it is.
    if (pi->pServerName && serverName) CopyCut(View(pi->pServerName), serverName, kSettingsPathChars);
    return TRUE;
  });
}

namespace {
// The attributes are all of level 4, which the spooler answers without the settings, the
// port and the queue that level 2 gathers; a job asks them several times as it starts.
BOOL HasAttribute(HANDLE printer, DWORD attribute) {
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    std::vector<BYTE> info = QueryInfo([&](LPBYTE buffer, DWORD size, LPDWORD needed) {
      return GetPrinterW(printer, 4, buffer, size, needed);
    });
    if (info.empty()) return FALSE;
    return (reinterpret_cast<const PRINTER_INFO_4W*>(info.data())->Attributes & attribute) ? TRUE : FALSE;
  });
}
}  // namespace

BOOL IsNetworkPrinter(HANDLE printer) { return HasAttribute(printer, PRINTER_ATTRIBUTE_NETWORK); }

BOOL IsSharedPrinter(HANDLE printer) { return HasAttribute(printer, PRINTER_ATTRIBUTE_SHARED); }
