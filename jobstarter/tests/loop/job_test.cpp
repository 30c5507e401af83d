// Jobstarter as a real process, following the keys a port monitor writes for one job.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <win/layer.h>
#include <win/windows.h>
#include <winlayer/state_root_test.h>

#include "handover.h"

namespace {

constexpr const char16_t* kPrinter = u"Office Printer";
constexpr DWORD kJob = 12;
constexpr DWORD kP = 34;

std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

class JobTest : public winlayer::testing::StateRootTest {
 protected:
  std::string Log() const { return Root() + "/recorder.log"; }
  std::string Recorder() const { return winlayer::testing::ProgramFolder() + "/qvrecorder"; }

  void SetText(const std::u16string& path, const char16_t* name, const std::u16string& value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
  }
  void SetDword(const std::u16string& path, const char16_t* name, DWORD value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    RegCloseKey(key);
  }
  static bool KeyExists(const std::u16string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
  }
  // Sub keys left under a kind folder of the printer.
  static DWORD SubKeys(const char16_t* kind) {
    HKEY key = nullptr;
    const std::u16string path = u"SOFTWARE\\Quorvane Software LLC\\" + std::u16string(kPrinter) + u"\\" + kind;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
    DWORD count = 0;
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(key);
    return count;
  }

  // Starts Jobstarter with the job's command line; its clock runs `scale` times faster.
  PROCESS_INFORMATION Start(const std::u16string& arguments, int scale = 100) {
    std::u16string env;
    for (char** e = environ; *e; ++e) {
      std::string entry = *e;
      if (entry.rfind(winlayer::kTimeScaleVariable, 0) == 0 || entry.rfind("QV_RECORDER", 0) == 0) continue;
      env += U16(entry) + u'\0';
    }
    env += U16(std::string(winlayer::kTimeScaleVariable) + "=" + std::to_string(scale)) + u'\0';
    env += U16("QV_RECORDER_LOG=" + Log()) + u'\0';
    env += u'\0';
    std::u16string line = u"\"" + U16(winlayer::testing::ProgramFolder() + "/Jobstarter") + u"\" " + arguments;
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    EXPECT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT, env.data(),
                               nullptr, &si, &pi));
    CloseHandle(pi.hThread);
    return pi;
  }
  PROCESS_INFORMATION StartJob() {
    return Start(std::u16string(u"12,34,0,") + kPrinter);
  }
  // Bounded below the test's own time limit: four hours of passes take long on a loaded machine.
  static DWORD Finish(PROCESS_INFORMATION pi) {
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 280000), WAIT_OBJECT_0);
    DWORD code = 99;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    return code;
  }
  template <class F>
  static bool Eventually(F done) {
    // Bounded so that a fault fails the test rather than hanging it.
    for (int i = 0; i < 2000; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  std::u16string Control() const { return jobstarter::ForwardingKeyPath(kPrinter, kP, 0); }
  std::u16string PostPrint() const { return jobstarter::HandoverKeyPath(kPrinter, u"PostPrint_TMP", kP); }

  // One page as the monitor writes it: its file first, "Ready" last.
  std::string WritePage(DWORD page) {
    const std::string file = Root() + "/page" + std::to_string(page) + ".emf";
    std::ofstream(file) << "page";
    const std::u16string key = jobstarter::ForwardingKeyPath(kPrinter, kP, page);
    SetText(key, u"Forwarding", U16(file));
    SetDword(key, u"Size", 4);
    SetText(key, u"Ready", u"YES");
    return file;
  }

  // The started program runs on after Jobstarter has ended: its record is waited for.
  std::string RecordedOnce() const {
    Eventually([&] { return Recorded().find("end\n") != std::string::npos; });
    return Recorded();
  }
  std::string Recorded() const {
    std::ifstream in(Log());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

TEST_F(JobTest, FollowsPagesStartsTheApplicationAndLeavesNoKey) {
  SetText(Control(), u"Ready", u"Printing");
  PROCESS_INFORMATION pi = StartJob();
  std::vector<std::string> files;
  for (DWORD page = 1; page <= 3; ++page) {
    files.push_back(WritePage(page));
    const std::u16string key = jobstarter::ForwardingKeyPath(kPrinter, kP, page);
    ASSERT_TRUE(Eventually([&] { return !KeyExists(key); })) << "page " << page;
    EXPECT_FALSE(std::filesystem::exists(files.back()));
  }
  SetDword(Control(), u"PAGENUMBER", 3);
  SetText(Control(), u"Ready", u"YES");
  SetText(PostPrint(), u"Server", U16(Recorder()));
  SetText(PostPrint(), u"Command Line", u"a \"b c\" C:\\out\\doc.pdf");
  SetDword(PostPrint(), u"Flags", 0x1 | 0x4 | 0x20);
  SetText(PostPrint(), u"Ready", u"YES");
  SetText(PostPrint(), u"Job Status", u"Job Finished");
  EXPECT_EQ(Finish(pi), 0u);

  const std::string record = RecordedOnce();
  EXPECT_NE(record.find("cmdline=\"" + Recorder() + "\" a \"b c\" C:\\out\\doc.pdf\n"), std::string::npos) << record;
  EXPECT_NE(record.find("arg=a\narg=b c\narg=C:\\out\\doc.pdf\n"), std::string::npos) << record;
  EXPECT_NE(record.find("show=0\n"), std::string::npos) << record;
  EXPECT_EQ(SubKeys(u"Forwarding"), 0u);
  EXPECT_EQ(SubKeys(u"PostPrint_TMP"), 0u);
}

TEST_F(JobTest, AnAbortedJobStartsNothingAndCleansUp) {
  SetText(Control(), u"Ready", u"Printing");
  const std::string page1 = WritePage(1);
  PROCESS_INFORMATION pi = StartJob();
  ASSERT_TRUE(Eventually([&] { return !KeyExists(jobstarter::ForwardingKeyPath(kPrinter, kP, 1)); }));
  // Page 2 is written but the job is cut short before Jobstarter takes it.
  const std::string page2 = Root() + "/page2.emf";
  std::ofstream(page2) << "page";
  SetText(jobstarter::ForwardingKeyPath(kPrinter, kP, 2), u"Forwarding", U16(page2));
  SetText(PostPrint(), u"Server", U16(Recorder()));
  SetDword(PostPrint(), u"Flags", 0x1);
  SetText(PostPrint(), u"Ready", u"Abort");
  SetText(PostPrint(), u"Job Status", u"Aborted");
  EXPECT_EQ(Finish(pi), 0u);
  EXPECT_EQ(Recorded(), "");
  EXPECT_FALSE(std::filesystem::exists(page2));
  EXPECT_EQ(SubKeys(u"Forwarding"), 0u);
  EXPECT_EQ(SubKeys(u"PostPrint_TMP"), 0u);
}

TEST_F(JobTest, AJobThatNeverFinishesEndsAfterThePassLimit) {
  SetText(Control(), u"Ready", u"Printing");
  PROCESS_INFORMATION pi = Start(std::u16string(u"12,34,") + kPrinter, 100000);
  EXPECT_EQ(Finish(pi), 0u);
  EXPECT_EQ(SubKeys(u"Forwarding"), 0u);
}

TEST_F(JobTest, ASecondJobstarterEndsAtOnceAndAKilledOnesJobIsTakenOver) {
  SetText(Control(), u"Ready", u"Printing");
  PROCESS_INFORMATION first = StartJob();
  WritePage(1);
  ASSERT_TRUE(Eventually([&] { return !KeyExists(jobstarter::ForwardingKeyPath(kPrinter, kP, 1)); }));
  PROCESS_INFORMATION second = Start(std::u16string(u"12,34,0,") + kPrinter, 1);
  EXPECT_EQ(Finish(second), 0u);  // at scale 1 only an immediate end returns in time
  TerminateProcess(first.hProcess, 1);
  Finish(first);

  // The restarted one takes the abandoned mutex over and finishes the job once: page 1 is gone
  // already and page 2 is there, so page 1 counts as done.
  WritePage(2);
  SetDword(Control(), u"PAGENUMBER", 2);
  SetText(Control(), u"Ready", u"YES");
  PROCESS_INFORMATION again = StartJob();
  SetText(PostPrint(), u"Server", U16(Recorder()));
  SetDword(PostPrint(), u"Flags", 0x1);
  SetText(PostPrint(), u"Ready", u"YES");
  SetText(PostPrint(), u"Job Status", u"Job Finished");
  EXPECT_EQ(Finish(again), 0u);
  const std::string record = RecordedOnce();
  EXPECT_EQ(record.find("cmdline="), record.rfind("cmdline="));
  EXPECT_NE(record.find("cmdline=\"" + Recorder() + "\"\n"), std::string::npos) << record;
  EXPECT_EQ(SubKeys(u"Forwarding"), 0u);
}

// The keys written through the port monitor's script mode, as any writer of the user's registry
// could write them.
TEST_F(JobTest, HostileValuesAreRefusedOrPassedAsLiteralArguments) {
  struct Case {
    std::string server, commandLine;
    DWORD flags;
    bool starts;
    std::string args;
  } cases[] = {
      {Recorder() + "\" --evil", "", 0x1, false, ""},
      {Recorder() + "\\n" + Recorder(), "", 0x1, false, ""},
      {Recorder(), "x & del C:\\* ; $(reboot) `id` \"q", 0x5, true,
       "arg=x\narg=&\narg=del\narg=C:\\*\narg=;\narg=$(reboot)\narg=`id`\narg=q\n"},
  };
  const std::string base = "SOFTWARE\\Quorvane Software LLC\\Office Printer\\";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server + " " + c.commandLine);
    std::filesystem::remove(Log());
    const std::string script = Root() + "/keys.txt";
    std::ofstream(script) << "key " << base << "Forwarding\\34_0\nsz Ready=No Redirect\n"
                          << "key " << base << "PostPrint_TMP\\34\nsz Server=" << c.server << "\n"
                          << "sz Command Line=" << c.commandLine << "\ndword Flags=" << c.flags << "\n"
                          << "binary Size=0102\nsz Ready=YES\nsz Job Status=Job Finished\n";
    std::u16string line = u"\"" + U16(winlayer::testing::ProgramFolder() + "/Qvportmon") + u"\" --script \"" +
                          U16(script) + u"\"";
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION writer{};
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &writer));
    CloseHandle(writer.hThread);
    ASSERT_EQ(Finish(writer), 0u);
    EXPECT_EQ(Finish(StartJob()), 0u);
    if (c.starts) {
      const std::string record = RecordedOnce();
      EXPECT_NE(record.find(c.args), std::string::npos) << record;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      EXPECT_EQ(Recorded(), "");
    }
    EXPECT_EQ(SubKeys(u"PostPrint_TMP"), 0u);
  }
}

}  // namespace
