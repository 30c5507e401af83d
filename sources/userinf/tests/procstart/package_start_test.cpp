// The post-print program's start for a packaged application, in a process of its own each time
// (the start happens once per process).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <win/layer.h>
#include <win/windows.h>
#include <winlayer/state_root_test.h>

namespace {

std::u16string PlaceFile(const std::u16string& windowsPath, const std::string& content) {
  const std::string host = winlayer::HostPath(windowsPath);
  std::filesystem::create_directories(std::filesystem::path(host).parent_path());
  std::ofstream(host, std::ios::binary) << content;
  return windowsPath;
}

std::vector<std::string> RecordedLines(const std::string& file, const std::string& key) {
  std::vector<std::string> found;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, key.size() + 1, key + "=") == 0) found.push_back(line.substr(key.size() + 1));
  return found;
}

struct PackageCase {
  const char* name;
  const char* program;  // "AppStarterEXEName" in the data file
  bool settingsInPlace;  // the user's maker key exists and lasts
  bool hostIsProgram;    // the application runs from a file named as the program
  const char* expectedLine;  // the recorded command line, or nullptr when nothing starts
};

class PackageStartTest : public winlayer::testing::StateRootTest, public ::testing::WithParamInterface<PackageCase> {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    unsetenv("WINLAYER_USER");
    ASSERT_TRUE(winlayer::SetUserAdministrator(winlayer::CurrentUserName(), true));  // to set up the printer
    log_ = Root() + "/recorder.log";
    setenv("QV_RECORDER_LOG", log_.c_str(), 1);
    // The recorder stands in a folder with a blank, under its Windows name.
    const std::string recorder = winlayer::HostPath(u"C:\\Program Files\\Qv Tools\\qvrecorder");
    std::filesystem::create_directories(std::filesystem::path(recorder).parent_path());
    std::filesystem::copy_file(winlayer::testing::ProgramFolder() + "/qvrecorder", recorder);
    std::u16string system;
    ASSERT_TRUE(winlayer::EnsureUserFolder(winlayer::UserFolderId::System, system));
  }
  void TearDown() override {
    unsetenv("QV_RECORDER_LOG");
    StateRootTest::TearDown();
  }

  void InstallPrinter(const char* program) {
    std::u16string data = PlaceFile(u"C:\\install\\PKG.INI",
                                    std::string("[Default Settings]\r\nAppStarterEXEName=") + program + "\r\n");
    std::u16string module = PlaceFile(u"C:\\install\\Drvgfx.dll", "graphics module");
    std::u16string config = PlaceFile(u"C:\\install\\Drvui.dll", "ui module");
    std::u16string driverName = u"Pkg Driver";
    DRIVER_INFO_2W driver{};
    driver.cVersion = 3;
    driver.pName = driverName.data();
    driver.pDriverPath = module.data();
    driver.pDataFile = data.data();
    driver.pConfigFile = config.data();
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 2, reinterpret_cast<LPBYTE>(&driver)));
    std::u16string filePort = u"FILE:", localMonitor = SPOOLER_LOCAL_PORT_MONITOR;
    PORT_INFO_1W portInfo{filePort.data()};
    AddPortExW(nullptr, 1, reinterpret_cast<LPBYTE>(&portInfo), localMonitor.data());
    std::u16string name = u"Pkg PDF", port = u"FILE:", processor = u"winprint", datatype = u"RAW";
    PRINTER_INFO_2W info{};
    info.pPrinterName = name.data();
    info.pPortName = port.data();
    info.pDriverName = driverName.data();
    info.pPrintProcessor = processor.data();
    info.pDatatype = datatype.data();
    HANDLE printer = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
    ASSERT_NE(printer, nullptr);
    ClosePrinter(printer);
  }

  std::string log_;
};

TEST_P(PackageStartTest, StartsTheProgramOncePerProcessUnlessNotNeeded) {
  const PackageCase& c = GetParam();
  InstallPrinter(c.program);
  if (c.settingsInPlace) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\Quorvane Software LLC", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  // Run from a file named as the configured program, the application is that program: were the
  // check missing, the recorder would start and record.
  std::string hostPath = winlayer::testing::ProgramFolder() + "/package_host";
  if (c.hostIsProgram) {
    const std::string copy = Root() + "/host/qvrecorder";
    std::filesystem::create_directories(Root() + "/host");
    std::filesystem::copy_file(hostPath, copy);
    hostPath = copy;
  }
  std::u16string line = u"\"" + winlayer::FromUtf8(hostPath) + u"\" \"Pkg PDF\" 2";
  std::vector<WCHAR> buffer(line.begin(), line.end());
  buffer.push_back(0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION host{};
  ASSERT_TRUE(CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &host));
  // The host waits for the program it started, so the record is complete when it ends.
  ASSERT_EQ(WaitForSingleObject(host.hProcess, 60000), WAIT_OBJECT_0);
  DWORD code = 99;
  GetExitCodeProcess(host.hProcess, &code);
  EXPECT_EQ(code, 0u);
  CloseHandle(host.hProcess);
  CloseHandle(host.hThread);

  const auto lines = RecordedLines(log_, "cmdline");
  if (!c.expectedLine) {
    EXPECT_TRUE(lines.empty());
    return;
  }
  ASSERT_EQ(lines.size(), 1u);  // two calls, one start
  EXPECT_EQ(lines[0], c.expectedLine);
  EXPECT_EQ(RecordedLines(log_, "show"), std::vector<std::string>{"0"});
  EXPECT_EQ(RecordedLines(log_, "cwd"),
            std::vector<std::string>{winlayer::HostPath(winlayer::UserFolder(winlayer::UserFolderId::System))});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PackageStartTest,
    ::testing::Values(
        PackageCase{"ConfiguredProgram", "C:\\Program Files\\Qv Tools\\qvrecorder.exe", false, false,
                    "\"C:\\Program Files\\Qv Tools\\qvrecorder.exe\" MSIX,Pkg PDF"},
        PackageCase{"SettingsAlreadyInPlace", "C:\\Program Files\\Qv Tools\\qvrecorder.exe", true, false, nullptr},
        PackageCase{"HostIsTheProgramItself", "C:\\Program Files\\Qv Tools\\qvrecorder.exe", false, true, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
