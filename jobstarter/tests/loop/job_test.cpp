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

#include "events.h"
#include "handover.h"
#include "scoped_variable.h"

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
    env += U16("QV_RECORDER_DB_INDEX=42") + u'\0';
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
  static bool Eventually(F done, int tries = 2000) {
    // Bounded so that a fault fails the test rather than hanging it.
    for (int i = 0; i < tries; ++i) {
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

// "PAGENUMBER" is the monitor's word for how many pages there are: a count far beyond the pages
// written (a damaged key) ends the forwarding after the last page there is, and the job goes on.
TEST_F(JobTest, APageCountBeyondThePagesWrittenEndsAtTheLastPage) {
  for (DWORD page = 1; page <= 3; page += 2) WritePage(page);  // page 2 was taken by an earlier run
  SetDword(Control(), u"PAGENUMBER", 2000000000);
  SetText(Control(), u"Ready", u"YES");
  SetText(PostPrint(), u"Server", U16(Recorder()));
  SetDword(PostPrint(), u"Flags", 0x1);
  SetText(PostPrint(), u"Ready", u"YES");
  SetText(PostPrint(), u"Job Status", u"Job Finished");
  PROCESS_INFORMATION pi = StartJob();
  EXPECT_EQ(Finish(pi), 0u);
  const std::string record = RecordedOnce();
  EXPECT_NE(record.find("cmdline=\"" + Recorder() + "\"\n"), std::string::npos) << record;
  EXPECT_EQ(SubKeys(u"Forwarding"), 0u);
}

TEST_F(JobTest, AnAbortAfterPageTwoStartsNothingAndCleansUp) {
  SetText(Control(), u"Ready", u"Printing");
  PROCESS_INFORMATION pi = StartJob();
  for (DWORD page = 1; page <= 2; ++page) {
    WritePage(page);
    ASSERT_TRUE(Eventually([&] { return !KeyExists(jobstarter::ForwardingKeyPath(kPrinter, kP, page)); })) << page;
  }
  // Page 3 is being written when the job is cut short: its key has no "Ready" yet.
  const std::string page3 = Root() + "/page3.emf";
  std::ofstream(page3) << "page";
  SetText(jobstarter::ForwardingKeyPath(kPrinter, kP, 3), u"Forwarding", U16(page3));
  SetText(PostPrint(), u"Server", U16(Recorder()));
  SetDword(PostPrint(), u"Flags", 0x1);
  SetText(PostPrint(), u"Ready", u"Abort");
  SetText(PostPrint(), u"Job Status", u"Aborted");
  EXPECT_EQ(Finish(pi), 0u);
  EXPECT_EQ(Recorded(), "");
  EXPECT_FALSE(std::filesystem::exists(page3));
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
      // Refused, and said so in the event log.
      const auto events = jobstarter::testing::Events();
      ASSERT_FALSE(events.empty());
      EXPECT_NE(events.back().strings.back().find(u"Windows error 123: "), std::u16string::npos);
    }
    EXPECT_EQ(SubKeys(u"PostPrint_TMP"), 0u);
  }
}

// A printer's viewers and uploaders after a finished job: the folder and the file open through
// their classes, the uploaders start with their arguments, and the application starts last,
// with the index the database uploader handed back.
TEST_F(JobTest, PostPrintStepsOpenViewersStartUploadersThenTheApplication) {
  auto machineKey = [](const std::u16string& path, const std::u16string& value, HKEY root) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
    if (!value.empty())
      RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>((value.size() + 1) * 2));
    RegCloseKey(key);
  };
  machineKey(u"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4", u"", HKEY_LOCAL_MACHINE);
  machineKey(u"Folder\\shell\\open\\command", u"\"" + U16(Recorder()) + u"\" --folder \"%1\"", HKEY_CLASSES_ROOT);
  machineKey(u".pdf", u"QvPdf", HKEY_CLASSES_ROOT);
  machineKey(u"QvPdf\\shell\\open\\command", u"\"" + U16(Recorder()) + u"\" --view \"%1\"", HKEY_CLASSES_ROOT);
  const std::string out = Root() + "/out";
  std::filesystem::create_directories(out);
  std::ofstream(out + "/doc.pdf") << "pdf";

  for (const char16_t* kind : {u"HTTP_TMP", u"DB_TMP"}) {
    const std::u16string key = jobstarter::HandoverKeyPath(kPrinter, kind, kP);
    SetText(key, kind == std::u16string(u"HTTP_TMP") ? u"HTTP utility" : u"Database utility", U16(Recorder()));
    SetText(key, u"Group Filename", U16(out + "/doc.pdf"));
    SetDword(key, u"Flags", 0);  // started by the post-print flags, not by the poll
    SetText(key, u"Ready", u"YES");
  }
  SetText(Control(), u"Ready", u"No Redirect");
  SetText(PostPrint(), u"Server", U16(Recorder()));
  SetText(PostPrint(), u"Command Line", u"/id {{DATABASE_INDEX}} /x");
  SetDword(PostPrint(), u"Flags", 0x1 | 0x4);
  SetText(PostPrint(), u"Output folder", U16(out));
  SetText(PostPrint(), u"Output Filename", U16(out + "/doc.pdf"));
  SetDword(PostPrint(), u"Post Print Flags", 0x1 | 0x4 | 0x40 | 0x80);
  SetText(PostPrint(), u"Ready", u"YES");
  SetText(PostPrint(), u"Job Status", u"Job Finished");
  EXPECT_EQ(Finish(StartJob()), 0u);

  auto starts = [&] {
    const std::string r = Recorded();
    std::size_t n = 0;
    for (std::size_t at = r.find("end\n"); at != std::string::npos; at = r.find("end\n", at + 1)) ++n;
    return n;
  };
  ASSERT_TRUE(Eventually([&] { return starts() == 5; })) << Recorded();
  const std::string record = Recorded();
  const std::string dbKey = "SOFTWARE\\Quorvane Software LLC\\Office Printer\\DB_TMP\\34";
  for (const std::string& expected :
       {"arg=--folder\narg=" + out + "\n", "arg=--view\narg=" + out + "/doc.pdf\n",
        "arg=Office Printer\narg=" + out + "/doc.pdf\ncwd=",
        "arg=Office Printer\narg=" + out + "/doc.pdf\narg=" + dbKey + "\n"})
    EXPECT_NE(record.find(expected), std::string::npos) << expected << "\n" << record;
  const std::size_t application = record.find("cmdline=\"" + Recorder() + "\" /id 42 /x\n");
  EXPECT_NE(application, std::string::npos) << record;
  EXPECT_GT(application, record.find(dbKey)) << "the application starts once the database upload has ended";
  EXPECT_EQ(SubKeys(u"DB_TMP"), 0u);
  EXPECT_EQ(SubKeys(u"HTTP_TMP"), 0u);
  EXPECT_EQ(SubKeys(u"PostPrint_TMP"), 0u);
}

TEST_F(JobTest, MissingAndUnrunnableProgramsLeaveAnErrorEventWithTheirTexts) {
  const std::string unrunnable = Root() + "/notes.txt";
  std::ofstream(unrunnable) << "not a program";
  struct Case {
    std::string program;
    std::u16string error;
  } cases[] = {
      {Root() + "/missing.exe", u"Cannot find application: " + U16(Root() + "/missing.exe")},
      {unrunnable, u"Failed to start application: " + U16(unrunnable) +
                       u"\nParameters: -x\nWindows error 5: Access is denied.\r\n"},
  };
  for (const auto& c : cases) {
    SetText(Control(), u"Ready", u"No Redirect");
    SetText(PostPrint(), u"Server", U16(c.program));
    SetText(PostPrint(), u"Command Line", u"-x");
    SetDword(PostPrint(), u"Flags", 0x1 | 0x4);
    SetText(PostPrint(), u"Ready", u"YES");
    SetText(PostPrint(), u"Job Status", u"Job Finished");
    EXPECT_EQ(Finish(StartJob()), 0u);
  }
  const auto events = jobstarter::testing::Events();
  ASSERT_EQ(events.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(events[i].id, 102u);
    EXPECT_EQ(events[i].source, kPrinter);
    const std::u16string text = jobstarter::testing::Formatted(events[i]);
    EXPECT_EQ(text.rfind(u"Error during printing\r\nPrinter name:\tOffice Printer\r\n", 0), 0u);
    EXPECT_EQ(text.substr(text.find(u"\r\nError:\t") + 9), cases[i].error + u"\r\n");
  }
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Uploader and viewer keys whose "Flags" is 1 are started by the poll itself, each once, with
// the arguments of its kind; other flags leave the keys waiting. In session 0 (a service) the
// viewer is not started.
TEST_F(JobTest, KeysWithFlagsOneAreStartedByThePollOnce) {
  const std::string base = "SOFTWARE\\Quorvane Software LLC\\Office Printer\\";
  struct Kind {
    const char16_t* kind;
    const char16_t* programValue;
    std::string args;  // as the program gets them
    bool keyStays;     // after a start: only the program value goes
    bool viewer;
  };
  auto group = [&](const char* kind) { return Root() + "/out/" + kind + ".pdf"; };
  const Kind kinds[] = {
      {u"SharePoint_TMP", u"SharePoint utility",
       "arg=" + base + "SharePoint_TMP\\34\narg=" + group("SharePoint_TMP") + "\ncwd=", true, false},
      {u"QXFTP_TMP", u"FTP sending program", "arg=" + base + "QXFTP_TMP\\34\narg=" + group("QXFTP_TMP") + "\ncwd=",
       true, false},
      {u"HTTP_TMP", u"HTTP utility", "arg=Office Printer\narg=" + group("HTTP_TMP") + "\ncwd=", false, false},
      {u"DB_TMP", u"Database utility",
       "arg=Office Printer\narg=" + group("DB_TMP") + "\narg=" + base + "DB_TMP\\34\ncwd=", false, false},
      {u"MFiles_TMP", u"M-Files utility",
       "arg=Office Printer\narg=" + group("MFiles_TMP") + "\narg=" + base + "MFiles_TMP\\34\ncwd=", false, false},
      {u"Leafscope_TMP", u"Tiff Viewer Path",
       "arg=-PD\narg=Office Printer\narg=" + group("Leafscope_TMP") + "\narg=" + base + "Leafscope_TMP\\34\ncwd=",
       false, true},
  };
  struct Case {
    int line;
    DWORD flags;
    const char* session;
  } cases[] = {
      {__LINE__, 1, "1"},
      {__LINE__, 2, "1"},
      {__LINE__, 1, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::filesystem::remove(Log());
    for (const Kind& k : kinds) {
      const std::u16string key = jobstarter::HandoverKeyPath(kPrinter, k.kind, kP);
      RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
      SetText(key, k.programValue, U16(Recorder()));
      const std::u16string kind(k.kind);
      SetText(key, u"Group Filename", U16(group(std::string(kind.begin(), kind.end()).c_str())));
      SetDword(key, u"Flags", c.flags);
      SetText(key, u"Ready", u"YES");
    }
    SetText(Control(), u"Ready", u"No Redirect");
    SetText(PostPrint(), u"Job Status", u"Job Finished");
    {
      const jobstarter::testing::ScopedVariable session("WINLAYER_SESSION_ID", c.session);
      EXPECT_EQ(Finish(StartJob()), 0u);
    }

    const bool service = std::string(c.session) == "0";
    std::size_t expected = 0;
    for (const Kind& k : kinds) expected += c.flags == 1 && !(k.viewer && service) ? 1 : 0;
    // Six programs start at once: a busy machine may take its time.
    ASSERT_TRUE(Eventually([&] { return Count(Recorded(), "\nend\n") == expected; }, 60000)) << Recorded();
    const std::string record = Recorded();
    for (const Kind& k : kinds) {
      const std::u16string kind(k.kind);
      SCOPED_TRACE(std::string(kind.begin(), kind.end()));
      const bool started = c.flags == 1 && !(k.viewer && service);
      EXPECT_EQ(Count(record, k.args), started ? 1u : 0u) << record;
      const std::u16string key = jobstarter::HandoverKeyPath(kPrinter, k.kind, kP);
      EXPECT_EQ(KeyExists(key), !started || k.keyStays);
      if (started && k.keyStays) {
        // Found ready again in the next passes, but without a program: started once.
        WCHAR program[260];
        DWORD bytes = sizeof program;
        EXPECT_FALSE(jobstarter::Handover_ReadValue(k.kind, kP, kPrinter, k.programValue, program, &bytes));
      }
    }
  }
}

// The application started before printing: its event is reset before the start and set once
// it has started; a start that fails leaves it reset, and an event that never comes is not
// waited for beyond its tries.
TEST_F(JobTest, TheApplicationBeforePrintingSignalsItsEventOnceStarted) {
  struct Case {
    int line;
    DWORD flags;
    bool eventExists, initiallySet, programExists;
    bool finallySet;
  } cases[] = {
      {__LINE__, 0x1 | 0x2, true, false, true, true},
      {__LINE__, 0x1 | 0x80 | 0x4, true, false, true, true},
      {__LINE__, 0x1 | 0x2, true, true, false, false},
      {__LINE__, 0x1 | 0x2, false, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::filesystem::remove(Log());
    const std::u16string name = u"QvBeforePrinting" + U16(std::to_string(c.line));
    HANDLE event = c.eventExists ? CreateEventW(nullptr, TRUE, c.initiallySet, name.c_str()) : nullptr;
    const std::string program = c.programExists ? Recorder() : Root() + "/missing.exe";
    SetText(Control(), u"Ready", u"No Redirect");
    SetText(PostPrint(), u"Server", U16(program));
    SetText(PostPrint(), u"Command Line", u"--before");
    SetDword(PostPrint(), u"Flags", c.flags);
    SetText(PostPrint(), u"MessagingInterface", name);
    SetText(PostPrint(), u"Ready", u"YES");
    PROCESS_INFORMATION pi = StartJob();
    // Started while the job prints: the key goes, and the job finishes later.
    ASSERT_TRUE(Eventually([&] { return !KeyExists(PostPrint()); }));
    SetText(PostPrint(), u"Job Status", u"Job Finished");
    EXPECT_EQ(Finish(pi), 0u);

    if (c.programExists) {
      const std::string record = RecordedOnce();
      EXPECT_EQ(Count(record, "\nend\n"), 1u) << "started before printing only";
      EXPECT_EQ(Count(record, "arg=--before\n"), (c.flags & 0x4) ? 1u : 0u) << record;
    } else {
      EXPECT_EQ(Recorded(), "");
    }
    if (event) {
      EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(c.finallySet ? WAIT_OBJECT_0 : WAIT_TIMEOUT));
      CloseHandle(event);
    }
    EXPECT_EQ(SubKeys(u"PostPrint_TMP"), 0u);
  }
}

// The uploads that the post-print flags ask for need the framework's key on the machine.
TEST_F(JobTest, PostPrintUploadsStartOnlyWithTheFrameworkKey) {
  const std::u16string setup = u"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP";
  struct Case {
    int line;
    const char16_t* version;
    bool starts;
  } cases[] = {
      {__LINE__, nullptr, false},
      {__LINE__, u"v4.0", true},
      {__LINE__, u"v4", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::filesystem::remove(Log());
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, setup.c_str());
    if (c.version) {
      HKEY key = nullptr;
      ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (setup + u"\\" + c.version).c_str(), 0, nullptr, 0,
                                KEY_ALL_ACCESS, nullptr, &key, nullptr),
                ERROR_SUCCESS);
      RegCloseKey(key);
    }
    const std::u16string http = jobstarter::HandoverKeyPath(kPrinter, u"HTTP_TMP", kP);
    SetText(http, u"HTTP utility", U16(Recorder()));
    SetText(http, u"Group Filename", U16(Root() + "/doc.pdf"));
    SetText(Control(), u"Ready", u"No Redirect");
    SetDword(PostPrint(), u"Post Print Flags", 0x40);
    SetText(PostPrint(), u"Job Status", u"Job Finished");
    const std::size_t eventsBefore = jobstarter::testing::Events().size();
    EXPECT_EQ(Finish(StartJob()), 0u);
    const auto events = jobstarter::testing::Events();
    if (c.starts) {
      EXPECT_NE(RecordedOnce().find("arg=Office Printer\narg=" + Root() + "/doc.pdf\n"), std::string::npos);
      EXPECT_EQ(events.size(), eventsBefore);
    } else {
      EXPECT_EQ(Recorded(), "");
      ASSERT_EQ(events.size(), eventsBefore + 1);
      EXPECT_EQ(events.back().strings.back(),
                u"Skipped the HTTP Uploader utility: the Microsoft .NET Framework 4.0 is not detected.");
      RegDeleteTreeW(HKEY_CURRENT_USER, http.c_str());
    }
  }
}

}  // namespace
