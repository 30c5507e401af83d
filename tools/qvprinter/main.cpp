// qvprinter: installs the system's printer as a user would, and removes it again.
//
//   qvprinter install [--raster] [--name <printer>] [--modules <folder>] [--data <file>] [--monitor <program>]
//   qvprinter uninstall [--raster] [--name <printer>]
//   qvprinter admin add <user>
//
// Installing and removing printers is the machine's administration, as on Windows: only an
// administrator of the layer's machine may do it, and the first user to run qvprinter on a
// machine that has no administrator yet becomes one. "admin add" names further administrators.
//
// Install copies the driver's files into the printer driver directory (the graphics module
// Drvgfx.dll, the UI module Drvui.dll when built, the data file QUORVANE.INI and the modules
// the driver depends on, among them the OCR engine QxOCR.dll, whose path the data file names;
// the e-mail sender, the FTP sending program and the upload utility, which the data file then
// names unless it names its own),
// registers the port monitor Qvportmon with its program, the port
// "QVPORT:" and the driver, and adds the printer (the user's default when there is none).
// Every step that finds its work already done goes on, so a second run is harmless. Uninstall
// removes the printer, then the port, driver and monitor when nothing else uses them.
//
// With --raster the printer is the plain raster printer instead: its graphics module
// QvRaster.dll with the data file QVRASTER.INI (no UI module: the spooler answers its document
// settings from the data file), the port "QVRASTER:" and its port program QvRasterPort, which
// writes each page as a PNG under C:\QvRaster\<printer>\.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <win/administrators.h>
#include <win/layer.h>
#include <win/security.h>
#include <win/shlobj_core.h>
#include <win/windows.h>

namespace {

constexpr const char16_t* kDefaultPrinterName = u"Quorvane PDF";
constexpr const char16_t* kDriverName = u"Quorvane PDF Driver";
constexpr const char16_t* kMonitorName = u"Qvportmon";
constexpr const char16_t* kPortName = u"QVPORT:";
constexpr const char16_t* kGraphicsModule = u"Drvgfx.dll";
constexpr const char16_t* kUiModule = u"Drvui.dll";
const std::u16string kEventSourceRoot = u"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";
constexpr const char16_t* kDataFile = u"QUORVANE.INI";
constexpr const char16_t* kDependentModules[] = {
    u"Uipack.dll",    u"Tagops.dll",     u"Jfifops.dll",   u"Pagemint.dll",    u"Rasterops.dll", u"QxImgUser.dll",
    u"Barcodeqr.dll", u"Barcodedm.dll", u"Barcodep417.dll", u"Barcode1d.dll", u"QxRegExp.dll"};
// Modules that the data file names by their full path in the driver folder: they are installed
// under their Windows name, which is the file that path finds.
constexpr const char16_t* kNamedModules[] = {u"QxOCR.dll"};

// The programs a job and the settings dialogs start to send or upload the output, installed
// beside the driver under their Windows names and named in the data file, where a new user's
// settings take their paths from. A data file that names a program already keeps its own.
struct SenderProgram {
  const char* built;        // the program beside this one
  const char16_t* section;  // where the data file names it
  const char16_t* key;
};
constexpr SenderProgram kSenderPrograms[] = {
    {"QxSendEmail", u"Email Settings", u"Email sending program 32bit"},
    {"QxSendEmail", u"Email Settings", u"Email sending program 64bit"},
    {"QxUploadToFTP", u"FTP Upload Setting", u"FTP Utility"},
    {"QxUploadUtility", u"HTTP Upload Settings", u"HTTP Utility"},
    {"QxUploadUtility", u"Database Upload Settings", u"Database Utility"},
    {"QxUploadUtility", u"M-Files Upload Settings", u"M-Files Utility"},
};

// What one kind of printer brings.
struct Kind {
  const char16_t* printer;
  const char16_t* driver;
  const char16_t* monitor;
  const char* monitorProgram;
  const char16_t* port;
  const char16_t* graphics;
  const char16_t* ui;  // none: the spooler answers the document settings
  const char16_t* dataFile;
  bool dependents;  // the system's own modules, Jobstarter and the event source
};
constexpr Kind kSystemPrinter{kDefaultPrinterName, kDriverName, kMonitorName, "Qvportmon", kPortName, kGraphicsModule,
                              kUiModule, kDataFile, true};
constexpr Kind kRasterPrinter{u"Quorvane Raster", u"Quorvane Raster Driver", u"QvRasterPort", "QvRasterPort",
                              u"QVRASTER:", u"QvRaster.dll", nullptr, u"QVRASTER.INI", false};

namespace fs = std::filesystem;

struct Options {
  std::string command;
  const Kind* kind = &kSystemPrinter;
  std::optional<std::u16string> name;
  std::u16string printer = kDefaultPrinterName;
  fs::path modules;
  fs::path data;
  fs::path monitor;
  std::u16string user;  // admin add
};

// The usage, one option a line: on standard output when asked for (--help), else on standard
// error.
void PrintUsage(std::FILE* to) {
  std::fprintf(to,
               "usage: qvprinter install [--raster] [--name <printer>] [--modules <folder>] [--data <file>] "
               "[--monitor <program>]\n"
               "       qvprinter uninstall [--raster] [--name <printer>]\n"
               "       qvprinter admin add <user>\n"
               "Installs the printer (driver files, data file, the e-mail and upload programs, port monitor, port\n"
               "\"QVPORT:\"), or removes it. Both need an administrator of the machine (the state root); the\n"
               "first user to run qvprinter where there is none yet becomes its administrator, and\n"
               "\"admin add <user>\" makes another user one. Every user prints and keeps their own preferences.\n"
               "\n"
               "  --raster              The plain raster printer instead (port \"QVRASTER:\", pages as PNG files\n"
               "                        under C:\\QvRaster\\<printer>\\ in the state root; default name\n"
               "                        \"Quorvane Raster\").\n"
               "  --name <printer>      The printer's name (default: \"Quorvane PDF\").\n"
               "  --modules <folder>    Look for the driver's modules here first (then the build's lib folder).\n"
               "  --data <file>         Install this data file (default: QUORVANE.INI beside this program).\n"
               "  --monitor <program>   Register this port monitor program (default: Qvportmon beside this program).\n"
               "  --help                Show this help and exit.\n"
               "  --version             Show the version and exit.\n");
}

int Usage() {
  PrintUsage(stderr);
  return 2;
}

// The administration needs an administrator of the machine; a machine that has none yet gets
// the user who sets it up first. False, with the reason said, when the user may not.
bool EnsureAdministrator(const char* what) {
  const std::u16string me = winlayer::CurrentUserName();
  if (winlayer::MachineAdministrators().empty()) {
    if (!winlayer::SetUserAdministrator(me, true)) {
      std::fprintf(stderr, "qvprinter: making \"%s\" the machine's first administrator failed\n",
                   winlayer::ToUtf8(me).c_str());
      return false;
    }
    std::printf("\"%s\" is the administrator of this machine (it had none)\n", winlayer::ToUtf8(me).c_str());
  }
  if (IsUserAnAdmin()) return true;
  std::fprintf(stderr,
               "qvprinter: %s needs an administrator of this machine, and \"%s\" is not one; nothing was "
               "changed (an administrator can run \"qvprinter admin add %s\")\n",
               what, winlayer::ToUtf8(me).c_str(), winlayer::ToUtf8(me).c_str());
  return false;
}

// A printer of that name that another kind of printer holds (another driver): said, and true.
bool NameTakenByOtherKind(const Options& o) {
  std::u16string name = o.printer;
  HANDLE printer = nullptr;
  if (!OpenPrinterW(name.data(), &printer, nullptr)) return false;
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed);
  std::u16string driver;
  if (needed && GetPrinterW(printer, 2, buffer.data(), needed, &needed)) {
    const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
    if (info->pDriverName) driver = info->pDriverName;
  }
  ClosePrinter(printer);
  if (winlayer::EqualNoCase(driver, o.kind->driver)) return false;
  std::fprintf(stderr,
               "qvprinter: the printer \"%s\" is another kind of printer (driver \"%s\", not \"%s\"); nothing "
               "was changed (choose another name with --name)\n",
               winlayer::ToUtf8(name).c_str(), winlayer::ToUtf8(driver).c_str(),
               winlayer::ToUtf8(o.kind->driver).c_str());
  return true;
}

int Fail(const char* what, DWORD error) {
  if (error == ERROR_DISK_FULL) {
    std::fprintf(stderr, "qvprinter: %s failed (error %u): the disk is full\n", what, static_cast<unsigned>(error));
    return 1;
  }
  std::fprintf(stderr, "qvprinter: %s failed (error %u)\n", what, static_cast<unsigned>(error));
  return 1;
}

fs::path ProgramFolder() {
  WCHAR path[4096];
  const DWORD n = GetModuleFileNameW(nullptr, path, 4096);
  return fs::path(winlayer::ToUtf8(std::u16string_view(path, n))).parent_path();
}

// The host file that stands for a module name: "X.dll" is built as "libX.so".
std::optional<fs::path> FindModule(const fs::path& folder, std::u16string_view name) {
  const std::string base = winlayer::ToUtf8(name);
  std::vector<std::string> candidates{base};
  if (base.size() > 4 && base.ends_with(".dll")) {
    const std::string stem = base.substr(0, base.size() - 4);
    candidates.push_back("lib" + stem + ".so");
    candidates.push_back(stem + ".so");
  }
  std::error_code ec;
  for (const auto& c : candidates)
    if (fs::is_regular_file(folder / c, ec)) return folder / c;
  return std::nullopt;
}

// Copies a file in under a temporary name and then renames it, so that a copy cut short never
// stands under the real name; a failed copy leaves nothing behind. ERROR_SUCCESS or the error
// (ERROR_DISK_FULL for a full disk).
DWORD CopyInto(const fs::path& source, const fs::path& folder, const std::string& asName) {
  std::error_code ec;
  const fs::path target = folder / asName;
  if (fs::exists(target, ec) && fs::equivalent(source, target, ec)) return ERROR_SUCCESS;
  const std::u16string from = winlayer::FromUtf8(source.string());
  const std::u16string temp = winlayer::FromUtf8((folder / (asName + ".copy")).string());
  const std::u16string to = winlayer::FromUtf8(target.string());
  // The layer's copy removes its own part-written file and says why it failed.
  if (!CopyFileW(from.c_str(), temp.c_str(), FALSE)) {
    const DWORD error = GetLastError();
    DeleteFileW(temp.c_str());
    return error ? error : ERROR_WRITE_FAULT;
  }
  if (!MoveFileExW(temp.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    const DWORD error = GetLastError();
    DeleteFileW(temp.c_str());
    return error ? error : ERROR_WRITE_FAULT;
  }
  return ERROR_SUCCESS;
}

int Install(const Options& o) {
  if (!EnsureAdministrator("installing a printer")) return 1;
  if (NameTakenByOtherKind(o)) return 1;
  WCHAR dir[MAX_PATH];
  DWORD needed = 0;
  if (!GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(dir), sizeof(dir), &needed))
    return Fail("finding the printer driver directory", GetLastError());
  const fs::path driverDir(winlayer::HostPath(dir));
  std::error_code ec;
  fs::create_directories(driverDir, ec);

  // The modules come from the build: the program's folder's ../lib unless a folder is given.
  std::vector<fs::path> folders;
  if (!o.modules.empty()) folders.push_back(o.modules);
  folders.push_back(ProgramFolder() / ".." / "lib");
  folders.push_back(ProgramFolder());
  auto find = [&](std::u16string_view name) -> std::optional<fs::path> {
    for (const auto& f : folders)
      if (auto p = FindModule(f, name)) return p;
    return std::nullopt;
  };
  const Kind& kind = *o.kind;
  auto graphics = find(kind.graphics);
  if (!graphics) {
    std::fprintf(stderr, "qvprinter: the graphics module %s was not found; build it or pass --modules <folder>\n",
                 winlayer::ToUtf8(kind.graphics).c_str());
    return 1;
  }
  const fs::path data = !o.data.empty() ? o.data : ProgramFolder() / winlayer::ToUtf8(kind.dataFile);
  if (!fs::is_regular_file(data, ec)) {
    std::fprintf(stderr, "qvprinter: the driver's data file %s was not found; pass --data <file>\n",
                 data.string().c_str());
    return 1;
  }
  DWORD copied = CopyInto(*graphics, driverDir, graphics->filename().string());
  if (copied == ERROR_SUCCESS) copied = CopyInto(data, driverDir, winlayer::ToUtf8(kind.dataFile));
  if (copied != ERROR_SUCCESS) return Fail("copying the driver files", copied);
  // A module that is built goes in whole; one that cannot be copied (a full disk) fails the
  // install rather than leave a printer without it.
  if (kind.ui)
    if (auto ui = find(kind.ui); ui && (copied = CopyInto(*ui, driverDir, ui->filename().string())) != ERROR_SUCCESS)
      return Fail("copying the driver files", copied);
  std::u16string dependents;
  for (const auto* name : kDependentModules) {
    if (!kind.dependents) break;
    if (auto p = find(name)) {
      if ((copied = CopyInto(*p, driverDir, p->filename().string())) != ERROR_SUCCESS)
        return Fail("copying the driver files", copied);
      dependents += name;
      dependents += u'\0';
    }
  }
  for (const auto* name : kNamedModules) {
    if (!kind.dependents) break;
    if (auto p = find(name)) {
      if ((copied = CopyInto(*p, driverDir, winlayer::ToUtf8(name))) != ERROR_SUCCESS)
        return Fail("copying the driver files", copied);
      dependents += name;
      dependents += u'\0';
    }
  }
  dependents += u'\0';

  // The sending programs travel with the driver as its dependent files, into the driver's
  // version folder, where the data file names them.
  if (kind.dependents) {
    const std::u16string dataFile = std::u16string(dir) + u"\\" + kind.dataFile;
    const std::u16string versionFolder =
        std::u16string(dir) + u"\\" + winlayer::FromUtf8(std::to_string(SPOOLER_DRIVER_VERSION)) + u"\\";
    std::u16string programs;
    for (const SenderProgram& program : kSenderPrograms) {
      const fs::path built = ProgramFolder() / program.built;
      if (!fs::is_regular_file(built, ec)) continue;
      const std::u16string windowsName = winlayer::FromUtf8(std::string(program.built) + ".exe");
      if (programs.find(windowsName + u'\0') == std::u16string::npos) {
        if ((copied = CopyInto(built, driverDir, winlayer::ToUtf8(windowsName))) != ERROR_SUCCESS)
          return Fail("copying the sending programs", copied);
        programs += windowsName + u'\0';
      }
      WCHAR named[MAX_PATH] = {};
      GetPrivateProfileStringW(program.section, program.key, u"", named, MAX_PATH, dataFile.c_str());
      if (named[0]) continue;
      const std::u16string path = versionFolder + windowsName;
      if (!WritePrivateProfileStringW(program.section, program.key, path.c_str(), dataFile.c_str()))
        return Fail("naming the sending programs in the data file", GetLastError());
    }
    dependents.insert(dependents.size() - 1, programs);
  }

  // Drvui starts Jobstarter from the system folder, under its Windows name.
  if (const fs::path jobstarter = ProgramFolder() / "Jobstarter"; kind.dependents && fs::exists(jobstarter)) {
    WCHAR system[MAX_PATH];
    const UINT n = GetSystemDirectoryW(system, MAX_PATH);
    std::error_code made;
    const fs::path systemDir = n && n < MAX_PATH ? fs::path(winlayer::HostPath(system)) : fs::path();
    if (!systemDir.empty()) fs::create_directories(systemDir, made);
    const DWORD copiedJobstarter =
        systemDir.empty() ? ERROR_ACCESS_DENIED : CopyInto(jobstarter, systemDir, "Jobstarter.exe");
    if (copiedJobstarter != ERROR_SUCCESS) return Fail("copying Jobstarter", copiedJobstarter);
  }

  // The monitor program: given, else the stand-in beside this program (registered even when
  // it is not built yet, so that it only has to appear there).
  const fs::path monitor = !o.monitor.empty() ? fs::absolute(o.monitor) : ProgramFolder() / kind.monitorProgram;
  std::u16string monitorName = kind.monitor;
  std::u16string environment = SPOOLER_ENVIRONMENT;
  std::u16string monitorPath = winlayer::FromUtf8(monitor.string());
  MONITOR_INFO_2W mi{monitorName.data(), environment.data(), monitorPath.data()};
  if (!AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&mi)) &&
      GetLastError() != ERROR_PRINT_MONITOR_ALREADY_INSTALLED)
    return Fail("registering the port monitor", GetLastError());
  std::u16string portName = kind.port;
  PORT_INFO_1W pi{portName.data()};
  if (!AddPortExW(nullptr, 1, reinterpret_cast<LPBYTE>(&pi), monitorName.data()) &&
      GetLastError() != ERROR_ALREADY_EXISTS)
    return Fail("adding the port", GetLastError());

  std::u16string driverName = kind.driver;
  std::u16string graphicsName = kind.graphics, uiName = kind.ui ? kind.ui : u"", dataName = kind.dataFile,
                 raw = u"RAW";
  DRIVER_INFO_3W di{};
  di.cVersion = SPOOLER_DRIVER_VERSION;
  di.pName = driverName.data();
  di.pEnvironment = environment.data();
  di.pDriverPath = graphicsName.data();
  di.pDataFile = dataName.data();
  // The spooler takes a driver only with a UI module's name; one that is never installed leaves
  // the document settings to the spooler, from the data file.
  std::u16string noUi = u"QvRasterUI.dll";
  di.pConfigFile = kind.ui ? uiName.data() : noUi.data();
  di.pDependentFiles = dependents.data();
  di.pMonitorName = nullptr;
  di.pDefaultDataType = raw.data();
  if (!AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di))) return Fail("adding the driver", GetLastError());

  std::u16string printerName = o.printer;
  HANDLE printer = nullptr;
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (OpenPrinterW(printerName.data(), &printer, &defaults)) {
    ClosePrinter(printer);
  } else {
    PRINTER_INFO_2W info{};
    info.pPrinterName = printerName.data();
    info.pPortName = portName.data();
    info.pDriverName = driverName.data();
    info.pDatatype = raw.data();
    info.Attributes = PRINTER_ATTRIBUTE_QUEUED;
    printer = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
    if (!printer) return Fail("adding the printer", GetLastError());
    ClosePrinter(printer);
  }
  // The printer's event source: Jobstarter reports failed starts under the printer's name, and
  // the event viewer takes their texts from Drvui's message table.
  std::u16string messageFile;
  if (OpenPrinterW(printerName.data(), &printer, nullptr)) {
    std::vector<BYTE> buffer(8192);
    DWORD size = 0;
    if (GetPrinterDriverW(printer, nullptr, 3, buffer.data(), static_cast<DWORD>(buffer.size()), &size)) {
      const auto* installed = reinterpret_cast<const DRIVER_INFO_3W*>(buffer.data());
      if (kind.dependents && installed->pConfigFile && *installed->pConfigFile && find(kUiModule))
        messageFile = installed->pConfigFile;
    }
    ClosePrinter(printer);
  }
  if (!messageFile.empty()) {
    const std::u16string sourceKey = kEventSourceRoot + printerName;
    const DWORD types = 7;  // error, warning, information
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, sourceKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
      return Fail("registering the event source", ERROR_ACCESS_DENIED);
    RegSetValueExW(key, u"EventMessageFile", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(messageFile.c_str()),
                   static_cast<DWORD>((messageFile.size() + 1) * sizeof(WCHAR)));
    RegSetValueExW(key, u"TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&types), sizeof(types));
    RegCloseKey(key);
  }
  DWORD chars = 0;
  if (o.kind->dependents && !GetDefaultPrinterW(nullptr, &chars) && GetLastError() == ERROR_FILE_NOT_FOUND)
    SetDefaultPrinterW(printerName.c_str());
  std::printf("installed printer \"%s\"\n", winlayer::ToUtf8(printerName).c_str());
  return 0;
}

int Uninstall(const Options& o) {
  if (!EnsureAdministrator("removing a printer")) return 1;
  std::u16string printerName = o.printer;
  HANDLE printer = nullptr;
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
  const bool installed = OpenPrinterW(printerName.data(), &printer, &defaults);
  if (!installed && GetLastError() != ERROR_INVALID_PRINTER_NAME) return Fail("opening the printer", GetLastError());
  if (installed) {
    const BOOL deleted = DeletePrinter(printer);
    const DWORD error = GetLastError();
    ClosePrinter(printer);
    if (!deleted) return Fail("deleting the printer", error);
  }
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, (kEventSourceRoot + printerName).c_str());
  // Shared pieces go only when no other printer still uses them.
  std::u16string portName = o.kind->port, driverName = o.kind->driver, monitorName = o.kind->monitor;
  if (!DeletePortW(nullptr, nullptr, portName.data()) && GetLastError() != ERROR_UNKNOWN_PORT &&
      GetLastError() != ERROR_BUSY)
    return Fail("removing the port", GetLastError());
  if (!DeletePrinterDriverW(nullptr, nullptr, driverName.data()) &&
      GetLastError() != ERROR_UNKNOWN_PRINTER_DRIVER && GetLastError() != ERROR_PRINTER_DRIVER_IN_USE)
    return Fail("removing the driver", GetLastError());
  if (!DeleteMonitorW(nullptr, nullptr, monitorName.data()) && GetLastError() != ERROR_UNKNOWN_PRINT_MONITOR &&
      GetLastError() != ERROR_PRINT_MONITOR_IN_USE)
    return Fail("removing the port monitor", GetLastError());
  // What an earlier, broken install left of the shared pieces is gone now; the printer was not
  // there to remove.
  if (!installed) {
    std::fprintf(stderr, "qvprinter: no printer \"%s\" is installed; nothing to remove\n",
                 winlayer::ToUtf8(printerName).c_str());
    return 1;
  }
  std::printf("removed printer \"%s\"\n", winlayer::ToUtf8(printerName).c_str());
  return 0;
}

int AddAdministrator(const Options& o) {
  if (!EnsureAdministrator("naming an administrator")) return 1;
  if (!winlayer::SetUserAdministrator(o.user, true)) return Fail("naming the administrator", GetLastError());
  std::printf("\"%s\" is an administrator of this machine\n", winlayer::ToUtf8(o.user).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      PrintUsage(stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("qvprinter %s\n", QV_VERSION);
      return 0;
    }
  }
  if (argc < 2) return Usage();
  Options o;
  o.command = argv[1];
  if (o.command == "admin") {
    if (argc != 4 || std::string(argv[2]) != "add") return Usage();
    o.user = winlayer::FromUtf8(argv[3]);
    // A user name of this machine: no domain, path or drive in it.
    if (o.user.empty() || o.user.find_first_of(u"\\/:") != std::u16string::npos) return Usage();
    return AddAdministrator(o);
  }
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--raster") {
      o.kind = &kRasterPrinter;
      continue;
    }
    if (i + 1 >= argc) return Usage();
    const std::string value = argv[++i];
    if (arg == "--name") {
      o.name = winlayer::FromUtf8(value);
    } else if (arg == "--modules") {
      o.modules = value;
    } else if (arg == "--data") {
      o.data = value;
    } else if (arg == "--monitor") {
      o.monitor = value;
    } else {
      return Usage();
    }
  }
  o.printer = o.name.value_or(o.kind->printer);
  if (o.command == "install") return Install(o);
  if (o.command == "uninstall") return Uninstall(o);
  return Usage();
}
