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
