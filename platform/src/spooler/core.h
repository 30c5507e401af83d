// Layer-private: the machine state of core.cpp that the spooler's calls share.
#pragma once

#include "spooler/spooler_internal.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace winlayer::spooler {

// DEVMODE.
bool CallerDevModeValid(const DEVMODEW* dm);

// Rights. Printers and the print server carry the default security of a Windows machine:
// Administrators have full control, everyone else may use the printers and keep their own
// settings and documents. What the caller may do (the thread's impersonated user, else the
// process's) follows from whether it holds the Administrators group.
bool CallerIsAdministrator();
// The rights that OpenPrinterW grants the caller for the access asked, or nullopt when the
// caller may not have them.
std::optional<ACCESS_MASK> GrantedPrinterAccess(ACCESS_MASK desired);
// The administration of the print server (printers, drivers, monitors, ports): true for an
// administrator, else false with ERROR_ACCESS_DENIED.
bool MayAdministerServer();

// Names and places.
std::optional<std::u16string> StoredPrinterName(std::u16string_view name);
bool IsLocalServer(const WCHAR* name);
bool EnvironmentOk(const WCHAR* environment);
std::u16string VersionFolder();
std::optional<std::filesystem::path> FindModuleFile(const std::filesystem::path& folder, std::u16string_view name);
std::u16string FileName(std::u16string_view path);
DWORD CopyDriverFile(std::u16string_view given);

// Per-user and global DEVMODEs.
std::optional<std::vector<BYTE>> GlobalDevMode(std::u16string_view printer);
std::optional<std::vector<BYTE>> UserDevMode(std::u16string_view printer);
LONG WriteUserValue(const WCHAR* keyPath, std::u16string_view printer, const std::vector<BYTE>* devMode);
std::vector<BYTE> EffectiveDevMode(std::u16string_view printer);
std::vector<BYTE> DriverDefaultDevMode(HANDLE hPrinter, std::u16string_view printer);

}  // namespace winlayer::spooler
