// A real job through the port monitor, then Jobstarter: the test prints a record stream to the
// installed printer, the spooler runs Qvportmon, which leaves the job's hand-over keys and page
// files; Jobstarter, started with the command line Drvui gives it, follows them to the end.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <settings/devmode.h>
#include <win/layer.h>
#include <win/windows.h>
#include <winlayer/state_root_test.h>

#include "handover.h"

namespace {

constexpr const char16_t* kPrinter = u"Quorvane PDF";
constexpr DWORD kP = 34;
constexpr DWORD kSignature = 0x8000F44F;

std::u16string U16(const std::string& s) { return winlayer::FromUtf8(s); }

DWORD RunProgram(std::u16string line, LPVOID environment = nullptr) {
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, environment ? CREATE_UNICODE_ENVIRONMENT : 0,
                      environment, nullptr, &si, &pi))
    return 999;
  CloseHandle(pi.hThread);
  // Bounded, so that a fault fails the test instead of hanging it.
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 240000), WAIT_OBJECT_0);
  DWORD code = 998;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  return code;
}

class PortmonJobTest : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    const std::string bin = winlayer::testing::ProgramFolder();
    ASSERT_EQ(RunProgram(U16("\"" + bin + "/qvprinter\" install --data \"" + std::string(QV_SOURCE_DIR) +
                             "/tools/data/QUORVANE.INI\"")),
              0u);
    out_ = Root() + "/out";
    std::filesystem::create_directories(out_);
  }

  std::string Recorder() const { return winlayer::testing::ProgramFolder() + "/qvrecorder"; }
  std::string Log() const { return Root() + "/recorder.log"; }

  QuorvaneDEVMODE Settings() const {
    QuorvaneDEVMODE dm{};
    dm.dmPublic.dmSpecVersion = kDevModeSpecVersion;
    dm.dmPublic.dmDriverVersion = kDevModeDriverVersion;
    dm.dmPublic.dmSize = kDevModePublicSize;
    dm.dmPublic.dmDriverExtra = kDevModeDriverExtra;
    std::char_traits<char16_t>::copy(dm.dmPublic.dmDeviceName, kPrinter, std::char_traits<char16_t>::length(kPrinter));
    dm.FileFormat = 40;
    dm.PDFFlags = 0x200;
    DEVMODE_SetOutputDirectory(&dm, U16(out_).c_str());
    DEVMODE_SetFileNamePrefix(&dm, u"JOB");
    DEVMODE_SetRedirectPrintingEnabled(&dm);
    DEVMODE_SetStartApplicationEnabled(&dm);
    DEVMODE_SetApplicationPath(&dm, U16(Recorder()).c_str());
    return dm;
  }

  static void Record(std::vector<BYTE>& s, DWORD command, const void* payload, DWORD length) {
    const DWORD header[4] = {kSignature, 16, command, length};
    s.insert(s.end(), reinterpret_cast<const BYTE*>(header), reinterpret_cast<const BYTE*>(header) + 16);
    s.insert(s.end(), static_cast<const BYTE*>(payload), static_cast<const BYTE*>(payload) + length);
  }

  // A one-bit page of 64 x 32 pixels.
  static std::vector<BYTE> Page(const QuorvaneDEVMODE& dm) {
    std::vector<BYTE> s;
    Record(s, 2, &dm, sizeof(dm));
    std::vector<BYTE> dib(40 + 8 + 8 * 32, 0xFF);
    BITMAPINFOHEADER info{};
    info.biSize = 40;
    info.biWidth = 64;
    info.biHeight = 32;
    info.biPlanes = 1;
    info.biBitCount = 1;
    info.biSizeImage = 8 * 32;
    info.biXPelsPerMeter = info.biYPelsPerMeter = 11811;
    info.biClrUsed = 2;
    std::memcpy(dib.data(), &info, 40);
    const DWORD palette[2] = {0, 0x00FFFFFF};
    std::memcpy(dib.data() + 40, palette, 8);
    Record(s, 6, dib.data(), static_cast<DWORD>(dib.size()));
    return s;
  }

  static bool Write(HANDLE printer, const std::vector<BYTE>& bytes) {
    DWORD written = 0;
    return WritePrinter(printer, const_cast<BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()), &written) &&
           written == bytes.size();
  }

  // Prints `pages` pages; a job cut short is aborted after them instead of ended. Gives the job id.
  DWORD Print(int pages, bool complete) {
    std::u16string name = kPrinter;
    HANDLE printer = nullptr;
    EXPECT_TRUE(OpenPrinterW(name.data(), &printer, nullptr));
    std::u16string document = u"Quarterly report", raw = u"RAW";
    DOC_INFO_1W doc{document.data(), nullptr, raw.data()};
    const DWORD job = StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&doc));
    EXPECT_NE(job, 0u);
    // Drvui's hand-off: the job's post-print id, before the stream's first byte.
    HKEY key = nullptr;
    const std::u16string path = u"SOFTWARE\\Quorvane Software LLC\\" + name + u"\\" + U16(std::to_string(job));
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, u"PostPrintID", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&kP), sizeof(kP));
    RegCloseKey(key);

    const QuorvaneDEVMODE dm = Settings();
    std::vector<BYTE> start;
    Record(start, 1, &dm, sizeof(dm));
    EXPECT_TRUE(Write(printer, start));
    for (int i = 0; i < pages; ++i) EXPECT_TRUE(Write(printer, Page(dm)));
    if (complete) {
      std::vector<BYTE> end;
      Record(end, 4, nullptr, 0);
      EXPECT_TRUE(Write(printer, end));
      EXPECT_TRUE(EndDocPrinter(printer));
    } else {
      EXPECT_TRUE(AbortPrinter(printer));
    }
    ClosePrinter(printer);
    return job;
  }

  static std::u16string Text(const std::u16string& path, const char16_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return u"<no key>";
    WCHAR text[1024] = {};
    DWORD bytes = sizeof(text) - 2;
    DWORD type = 0;
    const LSTATUS status = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(text), &bytes);
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? std::u16string(text) : u"<none>";
  }
  static DWORD Number(const std::u16string& path, const char16_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return 0xFFFFFFFF;
    DWORD value = 0xFFFFFFFF;
    DWORD bytes = sizeof(value);
    RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<LPBYTE>(&value), &bytes);
    RegCloseKey(key);
    return value;
  }
  static bool KeyExists(const std::u16string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
  }

  // The monitor's last word on the job is its status.
  static bool WaitForJobStatus() {
    const std::u16string post = jobstarter::HandoverKeyPath(kPrinter, u"PostPrint_TMP", kP);
    for (int i = 0; i < 6000; ++i) {
      if (Text(post, u"Job Status") != u"<none>" && Text(post, u"Job Status") != u"<no key>") return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  DWORD RunJobstarter(DWORD job) {
    std::u16string env;
    for (char** e = environ; *e; ++e) env += U16(*e) + u'\0';
    env += U16("QV_RECORDER_LOG=" + Log()) + u'\0';
    env += U16(std::string(winlayer::kTimeScaleVariable) + "=100") + u'\0';
    env += u'\0';
    return RunProgram(u"\"" + U16(winlayer::testing::ProgramFolder() + "/Jobstarter") + u"\" " +
                          U16(std::to_string(job)) + u"," + U16(std::to_string(kP)) + u",0," + kPrinter,
                      env.data());
  }

  std::string Recorded() const {
    std::ifstream in(Log());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string out_;
};

TEST_F(PortmonJobTest, AFinishedJobsPagesAreFollowedAndItsApplicationStarts) {
  const DWORD job = Print(3, true);
  ASSERT_TRUE(WaitForJobStatus());

  // What the monitor left: the pages with their metafiles and records, the control key, the
  // post-print key.
  std::vector<std::string> files;
  for (DWORD page = 1; page <= 3; ++page) {
    const std::u16string key = jobstarter::ForwardingKeyPath(kPrinter, kP, page);
    EXPECT_EQ(Text(key, u"Ready"), u"YES") << page;
    EXPECT_EQ(Number(key, u"DevModeSize"), kDevModeTotalSize);
    files.push_back(winlayer::HostPath(Text(key, u"Forwarding")));
    std::ifstream emf(files.back(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(emf)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), 88u) << files.back();
    DWORD type = 0, signature = 0;
    std::memcpy(&type, bytes.data(), 4);
    std::memcpy(&signature, bytes.data() + 40, 4);
    EXPECT_EQ(type, 1u);
    EXPECT_EQ(signature, 0x464D4520u);
    EXPECT_EQ(Number(key, u"Size"), bytes.size());
  }
  const std::u16string control = jobstarter::ForwardingKeyPath(kPrinter, kP, 0);
  EXPECT_EQ(Text(control, u"Ready"), u"YES");
  EXPECT_EQ(Number(control, u"PAGENUMBER"), 3u);
  const std::u16string post = jobstarter::HandoverKeyPath(kPrinter, u"PostPrint_TMP", kP);
  EXPECT_EQ(Text(post, u"Ready"), u"YES");
  EXPECT_EQ(Text(post, u"Job Status"), u"Job Finished");
  const std::u16string pdf = Text(post, u"Output Filename");
  EXPECT_TRUE(std::filesystem::exists(winlayer::HostPath(pdf))) << winlayer::ToUtf8(pdf);

  EXPECT_EQ(RunJobstarter(job), 0u);
  for (const auto& f : files) EXPECT_FALSE(std::filesystem::exists(f)) << f;
  for (DWORD page = 0; page <= 3; ++page) EXPECT_FALSE(KeyExists(jobstarter::ForwardingKeyPath(kPrinter, kP, page)));
  EXPECT_FALSE(KeyExists(post));
  // The application runs on after Jobstarter: its record is waited for, bounded.
  for (int i = 0; i < 2000 && Recorded().find("end\n") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_NE(Recorded().find("arg=" + winlayer::ToUtf8(pdf) + "\n"), std::string::npos) << Recorded();
}

TEST_F(PortmonJobTest, AJobCutShortIsAbortedAndLeavesNothing) {
  const DWORD job = Print(2, false);
  ASSERT_TRUE(WaitForJobStatus());
  const std::u16string post = jobstarter::HandoverKeyPath(kPrinter, u"PostPrint_TMP", kP);
  EXPECT_EQ(Text(post, u"Job Status"), u"Aborted");
  EXPECT_EQ(Text(jobstarter::ForwardingKeyPath(kPrinter, kP, 0), u"Ready"), u"No Redirect");
  const std::string page1 = winlayer::HostPath(Text(jobstarter::ForwardingKeyPath(kPrinter, kP, 1), u"Forwarding"));

  EXPECT_EQ(RunJobstarter(job), 0u);
  EXPECT_FALSE(std::filesystem::exists(page1));
  EXPECT_FALSE(KeyExists(jobstarter::ForwardingKeyPath(kPrinter, kP, 1)));
  EXPECT_FALSE(KeyExists(post));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(Recorded(), "");
}

}  // namespace
