// A printer of this driver installed in the test's spooler state: driver files under
// C:\install, the shipped data file (or a changed copy of it), a FILE: port.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <win/layer.h>
#include <win/security.h>
#include <win/winspool.h>

namespace qvtest {

inline std::u16string PlaceFile(const std::u16string& windowsPath, const std::string& content) {
  const std::string host = winlayer::HostPath(windowsPath);
  std::filesystem::create_directories(std::filesystem::path(host).parent_path());
  std::ofstream(host, std::ios::binary) << content;
  return windowsPath;
}

inline std::string ShippedDataFile() {
  std::ifstream in(std::string(QV_SOURCE_DIR) + "/tools/data/QUORVANE.INI", std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

#ifdef QV_LIBRARY_DIR
// The built module in the driver folder, so that the spooler loads it as the printers' UI
// module (a module name "X.dll" stands for the file "libX.so" there).
inline bool PlaceUiModule() {
  WCHAR folder[260] = {};
  DWORD needed = 0;
  if (!GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(folder), sizeof folder, &needed))
    return false;
  const std::string host = winlayer::HostPath(std::u16string(folder) + u"\\3");
  std::error_code ec;
  std::filesystem::create_directories(host, ec);
  std::filesystem::copy_file(std::string(QV_LIBRARY_DIR) + "/libDrvui.so", host + "/libDrvui.so",
                             std::filesystem::copy_options::overwrite_existing, ec);
  return !ec;
}
#endif

// The printer's handle with full access; NULL when the driver or printer could not be added.
inline HANDLE InstallTestPrinter(std::u16string name, const std::string& dataFile = ShippedDataFile()) {
  // Installing is an administrator's work: the test's user is one.
  if (!winlayer::SetUserAdministrator(winlayer::CurrentUserName(), true)) return nullptr;
  std::u16string data = PlaceFile(u"C:\\install\\QUORVANE.INI", dataFile);
  std::u16string module = PlaceFile(u"C:\\install\\Drvgfx.dll", "graphics module");
  std::u16string config = PlaceFile(u"C:\\install\\Drvui.dll", "ui module");
  std::u16string driverName = u"Quorvane PDF Driver";
  DRIVER_INFO_2W driver{};
  driver.cVersion = 3;
  driver.pName = driverName.data();
  driver.pDriverPath = module.data();
  driver.pDataFile = data.data();
  driver.pConfigFile = config.data();
  if (!AddPrinterDriverW(nullptr, 2, reinterpret_cast<LPBYTE>(&driver))) return nullptr;
  std::u16string port = u"FILE:", localMonitor = SPOOLER_LOCAL_PORT_MONITOR;
  PORT_INFO_1W portInfo{port.data()};
  AddPortExW(nullptr, 1, reinterpret_cast<LPBYTE>(&portInfo), localMonitor.data());
  std::u16string processor = u"winprint", datatype = u"RAW";
  PRINTER_INFO_2W info{};
  info.pPrinterName = name.data();
  info.pPortName = port.data();
  info.pDriverName = driverName.data();
  info.pPrintProcessor = processor.data();
  info.pDatatype = datatype.data();
  return AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
}

}  // namespace qvtest
