// Port monitors and their ports.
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

// ==================================================================== monitors and ports

extern "C" BOOL WINAPI AddMonitorW(LPWSTR pName, DWORD Level, LPBYTE pMonitors) {
  return Guarded(FALSE, [&]() -> BOOL {
    if (!IsLocalServer(pName)) return SetLastError(ERROR_INVALID_NAME), FALSE;
    if (Level != 2) return SetLastError(ERROR_INVALID_LEVEL), FALSE;
    if (!MayAdministerServer()) return FALSE;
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
    if (!MayAdministerServer()) return FALSE;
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
    if (!MayAdministerServer()) return FALSE;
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
    if (!MayAdministerServer()) return FALSE;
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
