// Jobstarter for a packaged application's printer: the maker's root key made a lasting one and
// the printer's document settings asked from its driver, never a job followed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <win/layer.h>
#include <win/windows.h>
#include <winlayer/state_root_test.h>

#include "handover.h"
#include "jobstarter.h"

namespace {

std::u16string U16(const std::string& s) { return winlayer::FromUtf8(s); }

DWORD RunProgram(std::u16string line, DWORD limitMs) {
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 999;
  CloseHandle(pi.hThread);
  // Bounded, so that a fault fails the test instead of hanging it.
  if (WaitForSingleObject(pi.hProcess, limitMs) != WAIT_OBJECT_0) {
    TerminateProcess(pi.hProcess, 997);
    WaitForSingleObject(pi.hProcess, INFINITE);
  }
  DWORD code = 998;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  return code;
}

HKEY Create(const std::u16string& path, DWORD options) {
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, options, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS)
      << winlayer::ToUtf8(path);
  return key;
}

void SetText(const std::u16string& path, const char16_t* name, const std::u16string& value, DWORD options = 0) {
  HKEY key = Create(path, options);
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
  RegCloseKey(key);
}

std::u16string Text(const std::u16string& path, const char16_t* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return u"<no key>";
  WCHAR text[256] = {};
  DWORD bytes = sizeof(text) - 2;
  const LSTATUS status = RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<LPBYTE>(text), &bytes);
  RegCloseKey(key);
  return status == ERROR_SUCCESS ? std::u16string(text) : u"<none>";
}

bool KeyExists(const std::u16string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

const std::u16string kRoot = jobstarter::kRootKeyPath;

class PackageTest : public winlayer::testing::StateRootTest {
 protected:
  // A printer whose driver's UI module is one of the spooler tests' modules, on a port nobody
  // prints to.
  void AddPrinter(const std::u16string& printer, const std::string& module) {
    ASSERT_TRUE(winlayer::SetUserAdministrator(winlayer::CurrentUserName(), true));  // to set up printers
    WCHAR dir[MAX_PATH];
    DWORD needed = 0;
    ASSERT_TRUE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(dir), sizeof dir, &needed));
    const std::string driverDir = winlayer::HostPath(dir);
    std::filesystem::create_directories(driverDir);
    const auto lib = std::filesystem::path(winlayer::testing::ProgramFolder()).parent_path() / "lib" / ("lib" + module + ".so");
    std::filesystem::copy_file(lib, driverDir + "/lib" + module + ".so", std::filesystem::copy_options::skip_existing);
    std::ofstream(driverDir + "/TestGfx.dll") << "graphics";
    std::ofstream(driverDir + "/TEST.INI") << "[Default Settings]\r\n";

    std::u16string monitor = u"Idle", environment = SPOOLER_ENVIRONMENT,
                   program = U16(winlayer::testing::ProgramFolder() + "/Qvportmon"), port = u"IDLE:";
    MONITOR_INFO_2W mi{monitor.data(), environment.data(), program.data()};
    AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&mi));  // the second printer finds them there
    PORT_INFO_1W pi{port.data()};
    AddPortExW(nullptr, 1, reinterpret_cast<LPBYTE>(&pi), monitor.data());
    std::u16string driver = printer + u" Driver", gfx = u"TestGfx.dll", ini = u"TEST.INI", ui = U16(module + ".dll");
    DRIVER_INFO_2W di{SPOOLER_DRIVER_VERSION, driver.data(), nullptr, gfx.data(), ini.data(), ui.data()};
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 2, reinterpret_cast<LPBYTE>(&di))) << GetLastError();
    std::u16string name = printer;
    PRINTER_INFO_2W info{};
    info.pPrinterName = name.data();
    info.pPortName = port.data();
    info.pDriverName = driver.data();
    HANDLE handle = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
    ASSERT_NE(handle, nullptr) << GetLastError();
    ClosePrinter(handle);
  }
};

// The settings come only from a driver that answers with IDOK; anything else gives none.
TEST_F(PackageTest, DocumentSettingsComeOnlyFromADriverThatGivesThem) {
  AddPrinter(u"Answering Printer", "SplTestUi");
  AddPrinter(u"Silent Printer", "SplBareUi");

  HGLOBAL settings = jobstarter::QueryPrinterDevMode(u"Answering Printer");
  ASSERT_NE(settings, nullptr);
  ASSERT_EQ(GlobalSize(settings), sizeof(DEVMODEW) + 16);
  const auto* bytes = static_cast<const BYTE*>(GlobalLock(settings));
  EXPECT_EQ(reinterpret_cast<const DEVMODEW*>(bytes)->dmPaperSize, DMPAPER_A4);
  EXPECT_EQ(bytes[sizeof(DEVMODEW) + 15], 0x5A);
  GlobalUnlock(settings);
  GlobalFree(settings);

  EXPECT_EQ(jobstarter::QueryPrinterDevMode(u"Silent Printer"), nullptr);
  EXPECT_EQ(jobstarter::QueryPrinterDevMode(u"No Such Printer"), nullptr);
}

// Started by Drvui for a packaged caller, with the real printer and its driver: a volatile root
// key (the package's view) is replaced by a lasting one, a lasting one and everything in it is
// kept, and no job's keys are read or deleted.
TEST_F(PackageTest, ThePackageFormMakesTheRootKeyLastingAndFollowsNoJob) {
  const std::string bin = winlayer::testing::ProgramFolder();
  ASSERT_EQ(RunProgram(U16("\"" + bin + "/qvprinter\" install --data \"" + std::string(QV_SOURCE_DIR) +
                           "/tools/data/QUORVANE.INI\""),
                       120000),
            0u);
  const std::u16string printer = u"Quorvane PDF";
  const std::u16string printerKey = kRoot + u"\\" + printer;
  const std::u16string post = jobstarter::HandoverKeyPath(printer.c_str(), u"PostPrint_TMP", 34);

  for (const bool isVolatile : {true, false}) {
    SCOPED_TRACE(isVolatile ? "volatile root key" : "lasting root key");
    RegDeleteTreeW(HKEY_CURRENT_USER, kRoot.c_str());
    const DWORD options = isVolatile ? REG_OPTION_VOLATILE : REG_OPTION_NON_VOLATILE;
    RegCloseKey(Create(kRoot, options));
    SetText(printerKey + u"\\Kept\\Deeper", u"Value", u"kept", options);
    // A finished job's keys, ready to be acted on: the package form must not touch them.
    SetText(post, u"Server", U16(bin + "/qvrecorder"), options);
    SetText(post, u"Ready", u"YES", options);
    SetText(post, u"Job Status", u"Job Finished", options);

    // At the real clock a poll loop would run for hours: only a start that never enters it ends
    // within the bound.
    EXPECT_EQ(RunProgram(u"\"" + U16(bin + "/Jobstarter") + u"\" MSIX," + printer, 60000), 0u);

    HKEY probe = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (kRoot + u"\\Lasting").c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &probe, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(probe);
    EXPECT_FALSE(KeyExists(kRoot + u"\\VolatileCheck"));
    if (isVolatile) {
      EXPECT_FALSE(KeyExists(printerKey + u"\\Kept"));
      EXPECT_FALSE(KeyExists(post));
    } else {
      EXPECT_EQ(Text(printerKey + u"\\Kept\\Deeper", u"Value"), u"kept");
      EXPECT_EQ(Text(post, u"Job Status"), u"Job Finished");
      EXPECT_EQ(Text(post, u"Ready"), u"YES");
    }
  }
}

// The probe removes only the key it made itself.
TEST_F(PackageTest, TheVolatileProbeLeavesAKeyThatWasThereBefore) {
  const std::u16string lasting = u"SOFTWARE\\Lasting";
  SetText(lasting + u"\\VolatileCheck", u"Mine", u"stays");
  EXPECT_FALSE(jobstarter::IsKeyVolatile(HKEY_CURRENT_USER, lasting.c_str()));
  EXPECT_EQ(Text(lasting + u"\\VolatileCheck", u"Mine"), u"stays");
}

}  // namespace
