// Printers: opening them, adding and removing them, connections, their records and the
// default printer.
//
// Access: OpenPrinterW without defaults grants PRINTER_ACCESS_USE, as on Windows, and grants
// PRINTER_ACCESS_ADMINISTER only to an administrator of the machine; changing a printer
// (SetPrinterW levels 0, 2 to 8, DeletePrinter, printer data) needs it, the current user's own
// DEVMODE (level 9) only PRINTER_ACCESS_USE. Adding a printer is the server's administration.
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
      const auto granted = GrantedPrinterAccess(pDefault->DesiredAccess);
      if (!granted) return SetLastError(ERROR_ACCESS_DENIED), FALSE;
      handle->access = *granted;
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
    if (!MayAdministerServer()) return nullptr;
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
    // Every level but the user's own record (9) changes the printer for everyone, whether the
    // layer keeps that level or not: the right is checked first, as the spooler does.
    if (Level <= 8 && Level != 1 && !(h->access & PRINTER_ACCESS_ADMINISTER))
      return SetLastError(ERROR_ACCESS_DENIED), FALSE;
    if (Level == 0) {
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
