// Shared pieces of the spooler area: registry places, the machine-wide lock, printer handles
// and the packing of answers into callers' buffers.
#pragma once

#include <win/layer.h>
#include <win/windows.h>

#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace winlayer::spooler {

inline constexpr const WCHAR* kPrintersKey = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers";
inline constexpr const WCHAR* kDriversKey =
    u"SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\Windows NT x86\\Drivers\\Version-3";
inline constexpr const WCHAR* kMonitorsKey = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors";
inline constexpr const WCHAR* kLocalPortsKey = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Ports";
inline constexpr const WCHAR* kPrintKey = u"SYSTEM\\CurrentControlSet\\Control\\Print";
inline constexpr const WCHAR* kUserWindowsKey = u"Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows";
inline constexpr const WCHAR* kDevModePerUserKey = u"Printers\\DevModePerUser";
inline constexpr const WCHAR* kDevModes2Key = u"Printers\\DevModes2";
inline constexpr const WCHAR* kDriverDirectory = u"C:\\Windows\\system32\\spool\\drivers\\W32X86";
inline constexpr const WCHAR* kSpoolDirectory = u"C:\\Windows\\system32\\spool\\PRINTERS";

// Printer names become registry key names and job-handle names ("<printer>,Job <id>"): no
// backslash or comma, and short enough for a key name.
inline constexpr std::size_t kMaxPrinterNameChars = 220;
// A stored DEVMODE larger than this is damage, not settings (the system's own record is 6879).
inline constexpr std::size_t kMaxDevModeBytes = 64 * 1024;
// A DEVMODE must at least reach dmFields to say which fields it carries.
inline constexpr std::size_t kMinDevModeSize = offsetof(DEVMODEW, dmFields) + sizeof(DWORD);

// Every exported function runs its body here: no exception leaves the layer.
template <class R, class F>
R Guarded(R failure, F&& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  } catch (...) {
    SetLastError(ERROR_GEN_FAILURE);
  }
  return failure;
}

std::u16string_view View(const WCHAR* text);

// Registry access, each call one operation of the layer's registry.
class Key {
 public:
  Key() = default;
  explicit Key(HKEY key) : key_(key) {}
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  Key(Key&& other) noexcept : key_(other.key_) { other.key_ = nullptr; }
  Key& operator=(Key&& other) noexcept;
  ~Key();
  HKEY get() const { return key_; }
  explicit operator bool() const { return key_ != nullptr; }

  static Key Open(HKEY root, std::u16string_view path, REGSAM access = KEY_READ);
  static Key Create(HKEY root, std::u16string_view path, LONG* status = nullptr);

  std::optional<std::u16string> String(const WCHAR* name) const;
  std::optional<DWORD> Dword(const WCHAR* name) const;
  std::optional<std::vector<BYTE>> Binary(const WCHAR* name) const;
  std::vector<std::u16string> MultiString(const WCHAR* name) const;
  LONG SetString(const WCHAR* name, std::u16string_view value, DWORD type = REG_SZ) const;
  LONG SetDword(const WCHAR* name, DWORD value) const;
  LONG SetBinary(const WCHAR* name, const void* data, std::size_t size) const;
  LONG SetMultiString(const WCHAR* name, const std::vector<std::u16string>& values) const;
  std::vector<std::u16string> SubKeys() const;
  std::vector<std::u16string> ValueNames() const;

 private:
  HKEY key_ = nullptr;
};

std::u16string Join(std::u16string_view a, std::u16string_view b);

// The machine-wide spooler lock (a named mutex), held while state of several parts changes.
class MachineLock {
 public:
  MachineLock();
  ~MachineLock();
  MachineLock(const MachineLock&) = delete;
  MachineLock& operator=(const MachineLock&) = delete;

 private:
  HANDLE mutex_ = nullptr;
};

// A DEVMODE as bytes, checked: dmSize and dmDriverExtra agree with the length.
bool DevModeBytesValid(const BYTE* data, std::size_t length);
std::size_t DevModeLength(const DEVMODEW* dm);
std::vector<BYTE> DevModeCopy(const DEVMODEW* dm);
// A driver without a UI module may describe its device in its data file, which the spooler then
// answers document settings from: "[Papers]" with "<DMPAPER id>=<name>,<width>,<length>" (tenths
// of a millimetre, the first line the default) and "[Resolutions]" with "List=300,600" and
// "Default=300" (dots per inch).
struct DevicePaper {
  SHORT id = 0;
  std::u16string name;
  LONG width = 0;
  LONG length = 0;
};
struct DeviceDescription {
  std::vector<DevicePaper> papers;
  std::vector<LONG> resolutions;
  LONG defaultResolution = 0;
};
std::optional<DeviceDescription> ReadDeviceDescription(std::u16string_view printerName);
// The record's paper and resolution made ones the device has; `fallback` gives the paper when the
// record names none the device knows and no size of its own.
void FitToDevice(DEVMODEW& dm, const DEVMODEW& fallback, const DeviceDescription& device);

// The spooler's own default when the driver has no UI module to ask: from the data file's
// description when it has one.
std::vector<BYTE> SpoolerDefaultDevMode(std::u16string_view printerName);

// Where a printer stands in the registry.
bool PrinterExists(std::u16string_view name);
std::u16string PrinterKeyPath(std::u16string_view name);
bool ValidPrinterName(std::u16string_view name);

// The driver of a printer with its files' full Windows paths.
struct DriverRecord {
  std::u16string name;
  std::u16string driverPath;
  std::u16string dataFile;
  std::u16string configFile;
  std::u16string helpFile;
  std::vector<std::u16string> dependentFiles;
  std::u16string monitorName;
  std::u16string defaultDataType;
};
std::optional<DriverRecord> ReadDriver(std::u16string_view driverName);

// How a port delivers a job: a monitor program started per job, or a file written whole.
struct PortRecord {
  std::u16string name;
  std::u16string monitorName;
  std::u16string monitorProgram;  // empty for a file port
  bool filePort = false;
};
std::optional<PortRecord> FindPort(std::u16string_view portName);

// An open printer or job handle.
struct JobWriter;
struct JobReader;
struct PrinterHandle {
  std::u16string printerName;
  ACCESS_MASK access = PRINTER_ACCESS_USE;
  std::u16string datatype;
  std::vector<BYTE> devMode;  // from PRINTER_DEFAULTSW, for the jobs started on this handle
  std::unique_ptr<JobWriter> writer;  // the document started on this handle
  std::unique_ptr<JobReader> reader;  // set for a "<printer>,Job <id>" handle
  PrinterHandle();
  ~PrinterHandle();
};
HANDLE InsertPrinterHandle(std::unique_ptr<PrinterHandle> handle);
// The handle's record, or nullptr with ERROR_INVALID_HANDLE. The pointer stays valid until
// ClosePrinter of the same handle; a program closes a handle once, as on Windows.
PrinterHandle* LookupPrinterHandle(HANDLE handle);
std::unique_ptr<PrinterHandle> RemovePrinterHandle(HANDLE handle);

// Jobs (jobs.cpp).
bool OpenJobHandle(PrinterHandle& handle, DWORD jobId);
void CloseJobs(PrinterHandle& handle);
DWORD CountJobs(std::u16string_view printerName);
void DeleteJobsOfPrinter(std::u16string_view printerName);
// Tells every waiter on printer change notifications that a job changed (PRINTER_CHANGE_*).
void NotifyJobChange(DWORD change);

// Answers packed into a caller's buffer the way the spooler does: the fixed records first,
// then the texts and DEVMODEs they point to. A first pass without a buffer measures.
class Packer {
 public:
  Packer(BYTE* buffer, std::size_t fixedBytes) : buffer_(buffer), pos_(Align(fixedBytes)) {}
  LPWSTR String(std::u16string_view text);
  LPWSTR NoString() { return nullptr; }
  LPDEVMODEW DevMode(const std::vector<BYTE>& devMode);
  LPWSTR MultiString(const std::vector<std::u16string>& texts);
  std::size_t Size() const { return pos_; }

 private:
  static std::size_t Align(std::size_t n) { return (n + 7) & ~std::size_t{7}; }
  BYTE* buffer_;
  std::size_t pos_;
};

// Measures with fill(nullptr), then fills the caller's buffer when it is large enough; the
// answer of a Get/Enum call: FALSE with ERROR_INSUFFICIENT_BUFFER and the size otherwise.
template <class Fill>
BOOL PackAnswer(LPBYTE buffer, DWORD cbBuf, LPDWORD pcbNeeded, Fill&& fill) {
  const std::size_t needed = fill(nullptr);
  if (needed > 0xFFFFFFFFu) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  *pcbNeeded = static_cast<DWORD>(needed);
  if (needed > 0 && (buffer == nullptr || cbBuf < needed)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  fill(buffer);
  return TRUE;
}

// The driver's UI module, loaded from the printer driver directory when it has the export.
class UiModule {
 public:
  explicit UiModule(std::u16string_view printerName);
  ~UiModule();
  UiModule(const UiModule&) = delete;
  UiModule& operator=(const UiModule&) = delete;
  FARPROC Export(const char* name) const;
  bool loaded() const { return module_ != nullptr; }
  template <class T>
  T ExportAs(const char* name) const {
    return reinterpret_cast<T>(reinterpret_cast<void*>(Export(name)));
  }

 private:
  HMODULE module_ = nullptr;
};

}  // namespace winlayer::spooler
