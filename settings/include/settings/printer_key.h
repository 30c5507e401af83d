// The printer's settings key: how it is found from a record, its app-package copy, the
// primitives that every setting accessor reads and writes through, whole-tree helpers, the
// printer-id table, the per-job export for packaged callers and the small spooler queries.
#pragma once

#include <win/windows.h>

struct QuorvaneDEVMODE;

// The maker key below HKEY_CURRENT_USER (and HKEY_LOCAL_MACHINE); every printer key lives here.
inline constexpr const WCHAR* kMakerKey = u"SOFTWARE\\Quorvane Software LLC";
// The same below HKEY_USERS, for users created later.
inline constexpr const WCHAR* kDefaultUserMakerKey = u".DEFAULT\\SOFTWARE\\Quorvane Software LLC";
// Paths and registry texts live in buffers of this many characters.
inline constexpr DWORD kSettingsPathChars = 260;
// A device name stands in for a printer name for at most this many characters.
inline constexpr DWORD kDeviceNameChars = 32;

// ---- Key resolution ----

// While one lives on a thread, the thread reads each printer's name from the printer-id table
// once: the many settings of one operation (a load of the record, a document event) all resolve
// the same printer's key. The table changes when a printer is set up or renamed, which the store
// writes itself, forgetting what it read. Scopes nest; the names are forgotten when the
// outermost ends, so the next operation reads the table afresh.
class PrinterNameScope {
 public:
  PrinterNameScope();
  ~PrinterNameScope();
  PrinterNameScope(const PrinterNameScope&) = delete;
  PrinterNameScope& operator=(const PrinterNameScope&) = delete;
};

// The printer's registry name: "Printer name" of the record's printer-id key, else the first 32
// characters of dmDeviceName; leading backslashes removed. size is in bytes. FALSE when the
// name does not fit or is empty (a record that names no printer has no settings key).
BOOL GetRegistryNameByPrinterID(const QuorvaneDEVMODE* devmode, LPWSTR name, DWORD size);
// The same without removing the leading backslashes.
BOOL GetPrinterNameForDevMode(const QuorvaneDEVMODE* devmode, LPWSTR name, DWORD size);
// Zeroes the buffer and reads "Printer name" of the printer-id key; TRUE when read.
BOOL ReadPrinterNameByID(DWORD printerId, LPWSTR name, DWORD size);

// TRUE when this process runs inside an app package (computed once per process).
BOOL IsPackagedProcess();
// Adds a registry name to the process's prepared printers; TRUE when it was not there yet.
BOOL MarkPrinterPrepared(LPCWSTR registryName);
// Turns a printer's registry name (a buffer of kSettingsPathChars characters) into the name of
// the key that holds its settings in this process: inside a package, and for HKEY_CURRENT_USER,
// the package copy (made on first use) with the volatile option bit set in *options. Outside a
// package, repairs a volatile maker key once per process. Always TRUE.
BOOL ResolveSettingsKey(LPWSTR name, HKEY root, DWORD* options);

// ---- Primitives ----
// Every primitive takes the record naming the printer, a base key (kMakerKey or another base), a
// section format with one "%s" for the resolved printer name and a value name. FALSE for a NULL
// record or text argument, a key that cannot be opened or created, or a failed registry call;
// on FALSE nothing is written.

// Reads a value of any type into buffer; *size is in bytes on entry and receives the bytes read.
// When the value is larger than *size, or *size is not 0 and buffer is NULL, *size receives the
// size needed and the result is FALSE. The bytes are copied as stored: no terminator is added.
BOOL ReadSettingString(const QuorvaneDEVMODE* devmode, LPCWSTR base, LPCWSTR section,
                       LPCWSTR valueName, LPWSTR buffer, DWORD* size);
// Stores text as REG_SZ, counted without its terminating zero (the registry stores one after it).
BOOL WriteSettingString(const QuorvaneDEVMODE* devmode, LPCWSTR base, LPCWSTR section,
                        LPCWSTR valueName, LPCWSTR text);
BOOL WriteSettingBinary(const QuorvaneDEVMODE* devmode, LPCWSTR base, LPCWSTR section,
                        LPCWSTR valueName, const void* data, DWORD size);
BOOL DeleteSettingValue(const QuorvaneDEVMODE* devmode, LPCWSTR base, LPCWSTR section,
                        LPCWSTR valueName);
BOOL ReadSettingDword(const QuorvaneDEVMODE* devmode, LPCWSTR base, LPCWSTR section,
                      LPCWSTR valueName, DWORD* value);
BOOL WriteSettingDword(const QuorvaneDEVMODE* devmode, LPCWSTR base, LPCWSTR section,
                       LPCWSTR valueName, DWORD value);
BOOL ReadSettingDwordFromRoot(HKEY root, const QuorvaneDEVMODE* devmode, LPCWSTR base,
                              LPCWSTR section, LPCWSTR valueName, DWORD* value);
BOOL WriteSettingDwordToRoot(HKEY root, const QuorvaneDEVMODE* devmode, LPCWSTR base,
                             LPCWSTR section, LPCWSTR valueName, DWORD value);
BOOL ReadSettingDwordEx(HKEY root, const QuorvaneDEVMODE* devmode, LPCWSTR base, LPCWSTR section,
                        LPCWSTR valueName, DWORD* value, REGSAM extraAccess);
BOOL WriteSettingDwordEx(HKEY root, const QuorvaneDEVMODE* devmode, LPCWSTR base,
                         LPCWSTR section, LPCWSTR valueName, DWORD value, REGSAM extraAccess);
// Inside a package: under HKEY_LOCAL_MACHINE at the printer's own registry name, 32-bit view.
BOOL WriteSettingDwordPackageAware(const QuorvaneDEVMODE* devmode, LPCWSTR base,
                                   LPCWSTR section, LPCWSTR valueName, DWORD value);

// ---- Plain registry strings below the maker key (no package or printer-id resolution) ----

// Reads the text of "<maker key>\<subKey>"; on a missing key or value, a value of more than 259
// characters or one that does not fit capacity (characters, terminator included), copies the
// default (cut to capacity) and returns FALSE. The copy is always terminated.
BOOL ReadRegistryString(LPCWSTR subKey, LPWSTR text, DWORD capacity, LPCWSTR defaultText,
                        LPCWSTR valueName);
// The decimal value of the text read, or the default when nothing was read or it is "Error".
int ReadRegistryInt(LPCWSTR subKey, int defaultValue, LPCWSTR valueName);
// Creates the keys and stores text as REG_SZ without terminator; TRUE once the key exists.
BOOL WriteRegistryString(LPCWSTR subKey, LPCWSTR text, LPCWSTR valueName);

// ---- Tree helpers ----

// Copies "<srcBase>\<relativePath>" with its sub keys and values to
// "<dstBase>\<relativePath>"; options 0 non-volatile, 1 volatile. An empty path copies the base.
void CopyRegistryTree(HKEY srcRoot, LPCWSTR srcBase, HKEY dstRoot, LPCWSTR dstBase,
                      LPCWSTR relativePath, DWORD options);
void CopyRegistryTreeNonVolatile(HKEY srcRoot, LPCWSTR srcBase, HKEY dstRoot, LPCWSTR dstBase,
                                 LPCWSTR relativePath);
// Deletes a key with its whole tree; the registry result of the last deletion (0 = deleted).
LONG DeleteRegistryTree(HKEY root, LPCWSTR path);
// Deletes the sub keys named by decimal numbers other than keep, with their trees.
void DeleteNumericSubkeysExcept(HKEY root, LPCWSTR path, DWORD keep);
// Non-empty and made of the digits 0 to 9 only.
BOOL IsDigitsOnly(LPCWSTR text);
// TRUE when the key at path is volatile (it refuses a non-volatile sub key).
BOOL IsVolatileKey(HKEY root, LPCWSTR path);
void CopyRegistryValue(HKEY srcRoot, LPCWSTR srcKey, LPCWSTR valueName, HKEY dstRoot,
                       LPCWSTR dstKey, LPCWSTR dstValueName);
BOOL ReadRegistryValueOfType(HKEY root, LPCWSTR key, LPCWSTR valueName, void* buffer,
                             DWORD* size, DWORD expectedType);

// ---- Printer ids ----

BOOL SavePrinterName(DWORD printerId, LPCWSTR printerName, LPCWSTR driverName,
                     DWORD* disposition);
BOOL SavePrinterID(LPCWSTR printerName, DWORD printerId);
BOOL SaveDefaultUserPrinterID(LPCWSTR printerName, DWORD printerId, LPCWSTR driverName);
BOOL GetPrinterIDByRegistryName(LPCWSTR registryName, DWORD* printerId);

// ---- Per-job export for packaged callers ----

// Inside a package: copies the package key into "<maker key>\<name>\Job <jobId>" under
// HKEY_LOCAL_MACHINE for the port monitor; outside one: deletes that key. Always TRUE.
BOOL ExportPackageSettingsForJob(LPCWSTR registryName, DWORD jobId);

// ---- Spooler queries ----
// Paths are buffers of kSettingsPathChars characters; FALSE with the spooler's last error when
// the printer or its driver cannot be asked, and ERROR_INSUFFICIENT_BUFFER for a path that does
// not fit.

// The driver's data file and name (either out pointer may be NULL).
BOOL GetDataFile(HANDLE printer, LPWSTR dataFile, LPWSTR driverName);
BOOL GetDataFileByPrinterName(LPCWSTR printerName, LPWSTR dataFile);
BOOL GetDataFileForDevMode(const QuorvaneDEVMODE* devmode, LPWSTR dataFile);
BOOL GetServerName(HANDLE printer, LPWSTR serverName);
BOOL IsNetworkPrinter(HANDLE printer);
BOOL IsSharedPrinter(HANDLE printer);
