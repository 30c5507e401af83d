// Printer data: the values of the driver's and the spooler's own under a printer.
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
