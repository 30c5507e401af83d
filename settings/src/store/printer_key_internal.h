// The pure parts of the printer-key resolution, apart so that they can be tested alone.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include <win/windows.h>

namespace qvsettings {

// A printer connection "\\server\printer" becomes the two-level key path "server\printer".
std::u16string StripLeadingBackslashes(std::u16string_view name);
// A process with this package full name counts as packaged (not empty, and not the system's
// control-panel package whose name holds both "windows" and "controlpanel" in any case).
bool PackageNameCountsAsPackaged(std::u16string_view fullName);
// "<registry name>_Package <package full name>".
std::u16string PackageKeyName(std::u16string_view registryName, std::u16string_view fullName);
// "SOFTWARE\...\PrinterIDs\<id>".
std::u16string PrinterIdKeyPath(DWORD printerId);
// "Printer name" of the printer-id key; nullopt for id 0 or a missing key or value. Inside a
// PrinterNameScope the table is read once per id.
std::optional<std::u16string> ReadPrinterName(DWORD printerId);
// Drops the names the thread's scope has read: the store calls it whenever it writes the table.
void ForgetPrinterNames();
// The printer name of a record's id and device name: the printer-id table's, else the first 32
// characters of the device name.
std::u16string PrinterNameFor(DWORD printerId, std::u16string_view deviceName);
// The package state of the process: TRUE and the full name when it is packaged.
bool PackageFullName(std::u16string& fullName);

}  // namespace qvsettings


namespace qvsettings {
// "InitTime": "MM/DD/YY hh:mm:ss" of a local time.
std::u16string InitTimeText(const std::tm& local);
}  // namespace qvsettings
