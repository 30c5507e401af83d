// A machine with one installed test printer: a driver whose files are small stand-ins, a
// port served by the recording monitor (spool_recorder), and the printer on that port.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <win/layer.h>
#include <win/windows.h>
#include <winlayer/state_root_test.h>

namespace spooler_test {

inline constexpr DWORD kSentinel = 0xdeadbeef;

inline std::vector<BYTE> Pattern(unsigned index, std::size_t bytes) {
  std::vector<BYTE> data(bytes);
  for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<BYTE>(index * 31 + i * 7 + i / 251);
  return data;
}

inline std::vector<BYTE> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<BYTE>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The jobs whose monitor has started, once there are as many as expected (or the wait ends).
inline std::vector<DWORD> RecordedJobs(const std::string& dir, std::size_t expected) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    std::vector<DWORD> jobs;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      const auto name = e.path().filename().string();
      if (name.ends_with(".args")) jobs.push_back(static_cast<DWORD>(std::stoul(name)));
    }
    if (jobs.size() >= expected || std::chrono::steady_clock::now() > deadline) {
      std::sort(jobs.begin(), jobs.end());
      return jobs;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

class SpoolerTest : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    // Setting up printers is the machine's administration.
    ASSERT_TRUE(winlayer::SetUserAdministrator(winlayer::CurrentUserName(), true));
    recorded_ = Root() + "/recorded";
    std::filesystem::create_directories(recorded_);
    std::u16string dirW = winlayer::FromUtf8(recorded_);
    SetEnvironmentVariableW(u"QV_RECORDER_DIR", dirW.c_str());
    WCHAR dir[MAX_PATH];
    DWORD needed = 0;
    ASSERT_TRUE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(dir), sizeof dir, &needed));
    driverDir_ = winlayer::HostPath(dir);
    std::ofstream(driverDir_ + "/TestGfx.dll") << "graphics";
    std::ofstream(driverDir_ + "/TEST.INI") << "[Default Settings]\r\n";
    AddMonitor(u"Recorder", winlayer::testing::ProgramFolder() + "/spool_recorder");
    AddPort(u"REC:", u"Recorder");
    AddDriver(u"Test Driver");
    printer_ = AddTestPrinter(u"Test Printer", u"REC:");
  }

  void TearDown() override {
    if (printer_) ClosePrinter(printer_);
    SetEnvironmentVariableW(u"QV_RECORDER_DIR", nullptr);
    StateRootTest::TearDown();
  }

  static void AddMonitor(std::u16string name, const std::string& program) {
    std::u16string env = SPOOLER_ENVIRONMENT;
    std::u16string path = winlayer::FromUtf8(program);
    MONITOR_INFO_2W mi{name.data(), env.data(), path.data()};
    ASSERT_TRUE(AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&mi))) << GetLastError();
  }
  static void AddPort(std::u16string port, std::u16string monitor) {
    PORT_INFO_1W pi{port.data()};
    ASSERT_TRUE(AddPortExW(nullptr, 1, reinterpret_cast<LPBYTE>(&pi), monitor.data())) << GetLastError();
  }
  static void AddDriver(std::u16string name) {
    std::u16string gfx = u"TestGfx.dll", ini = u"TEST.INI", ui = u"TestUi.dll";
    DRIVER_INFO_2W di{SPOOLER_DRIVER_VERSION, name.data(), nullptr, gfx.data(), ini.data(), ui.data()};
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 2, reinterpret_cast<LPBYTE>(&di))) << GetLastError();
  }
  static HANDLE AddTestPrinter(std::u16string name, std::u16string port) {
    std::u16string driver = u"Test Driver";
    PRINTER_INFO_2W info{};
    info.pPrinterName = name.data();
    info.pPortName = port.data();
    info.pDriverName = driver.data();
    HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
    EXPECT_NE(h, nullptr) << GetLastError();
    return h;
  }

  // Starts a helper program of the tests and waits for its exit code.
  static DWORD Run(const std::string& program, const std::string& arguments) {
    std::u16string line = winlayer::FromUtf8("\"" + winlayer::testing::ProgramFolder() + "/" + program + "\" " +
                                             arguments);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 999;
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return code;
  }

  // Waits for the recorder's verdict on a job: "out", "cancelled" or "error".
  std::string Verdict(DWORD job) const {
    const std::string base = recorded_ + "/" + std::to_string(job);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      for (const char* kind : {"out", "cancelled", "error"})
        if (std::filesystem::exists(base + "." + kind)) return kind;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return "none";
  }

  std::vector<BYTE> Recorded(DWORD job) const { return ReadAll(recorded_ + "/" + std::to_string(job) + ".out"); }

  std::string recorded_;
  std::string driverDir_;
  HANDLE printer_ = nullptr;
};

}  // namespace spooler_test
