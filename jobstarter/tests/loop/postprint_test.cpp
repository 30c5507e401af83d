// The post-print starts as tables (error texts, launcher arguments, the database index) and the
// event a failed start leaves, read back from the log and formatted from Drvui's message table.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <win/layer.h>
#include <win/windows.h>
#include <winlayer/state_root_test.h>

#include "eventlog.h"
#include "events.h"
#include "job_context.h"
#include "launch.h"

namespace {

using namespace jobstarter;
using jobstarter::testing::Event;
using jobstarter::testing::Events;
using jobstarter::testing::Formatted;

// Each error-text builder is called directly and compared with its full expected text; the table
// shows codes 2 and 3 giving the short "Cannot find" form, while any other code gives the long
// form with the parameters and the system's text for that code.
TEST(ErrorTextTest, Table) {
  // Holds the text a builder returned, built when the array is initialised, next to the text
  // expected from it.
  struct Case {
    std::u16string text;
    std::u16string expected;
  } cases[] = {
      {LaunchErrorText(u"application", u"C:\\a.exe", u"-x", ERROR_FILE_NOT_FOUND), u"Cannot find application: C:\\a.exe"},
      {LaunchErrorText(u"the Form Filler utility", u"C:\\f.exe", u"-x", ERROR_ACCESS_DENIED),
       u"Failed to start the Form Filler utility: C:\\f.exe\nParameters: -x\nWindows error 5: Access is denied.\r\n"},
      {ShellErrorText(u"Cannot find", u"Failed to open", u"C:\\Out", u"", 3), u"Cannot find: C:\\Out"},
      {ShellErrorText(u"Cannot find", u"Failed to start the default viewer for", u"C:\\o.pdf", u"", 31),
       u"Failed to start the default viewer for: C:\\o.pdf\nParameters: \nWindows error 31: There is no application "
       u"associated with the given file name extension."},
      {ShellErrorText(u"Cannot find", u"Failed to open", u"C:\\Out", u"", 5),
       u"Failed to open: C:\\Out\nParameters: \nWindows error 5: Access is denied.\r\n"},
      {EmailSenderErrorText(u"the email sender utility", u"C:\\m.exe", u"\"k\"", 2),
       u"Cannot find the email sender utility: C:\\m.exe"},
      {EmailSenderErrorText(u"the email sender utility", u"C:\\m.exe", u"\"k\"", 26),
       u"Failed to start the email sender utility: C:\\m.exe\nParameters: \"k\"\nWindows error 26: A sharing "
       u"violation occurred."},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, c.expected);
  // Every report is cut at 1024 characters.
  EXPECT_EQ(LaunchErrorText(u"application", std::u16string(3000, u'x').c_str(), u"", 2).size(), kReportChars);
}

// The launcher's argument layout depends on the kind: SharePoint_TMP and QXFTP_TMP pass the job's
// registry key, then the file; HTTP_TMP passes the printer and the file; DB_TMP and MFiles_TMP add
// the key last; Leafscope_TMP also puts -PD first.
TEST(LauncherTest, ArgumentsPerKind) {
  // Every key argument is this prefix, then the kind, then the job number (34 here) as a subkey.
  const std::u16string key = u"SOFTWARE\\Quorvane Software LLC\\Office Printer\\";
  struct Case {
    const char16_t* kind;
    std::u16string arguments;
  } cases[] = {
      {u"SharePoint_TMP", u"\"" + key + u"SharePoint_TMP\\34\" \"C:\\o.pdf\""},
      {u"QXFTP_TMP", u"\"" + key + u"QXFTP_TMP\\34\" \"C:\\o.pdf\""},
      {u"HTTP_TMP", u"\"Office Printer\" \"C:\\o.pdf\""},
      {u"DB_TMP", u"\"Office Printer\" \"C:\\o.pdf\" \"" + key + u"DB_TMP\\34\""},
      {u"MFiles_TMP", u"\"Office Printer\" \"C:\\o.pdf\" \"" + key + u"MFiles_TMP\\34\""},
      {u"Leafscope_TMP", u"-PD \"Office Printer\" \"C:\\o.pdf\" \"" + key + u"Leafscope_TMP\\34\""},
  };
  for (const auto& c : cases) EXPECT_EQ(LauncherArguments(c.kind, u"Office Printer", 34, u"C:\\o.pdf"), c.arguments);
  // A quoted argument must not hold a quote, a line break or a tab, since any of these could end
  // the quoting or split the line; spaces and backslashes are allowed.
  for (const char16_t* bad : {u"a\" --x \"", u"a\r\nb", u"a\tb"}) EXPECT_FALSE(QuotedArgumentUsable(bad));
  EXPECT_TRUE(QuotedArgumentUsable(u"C:\\Out\\doc 1.pdf"));
  // The database index is held to a stricter rule: a blank, quote or newline refuses it, while
  // letters, digits and a hyphen pass.
  for (const char16_t* bad : {u"4 2", u"42\"", u"4\n2"}) EXPECT_FALSE(DatabaseIndexUsable(bad));
  EXPECT_TRUE(DatabaseIndexUsable(u"DOC-42"));
}

// FillDatabaseIndex rewrites the line in place, replacing each macro with the index and stopping
// at the given capacity.
TEST(DatabaseIndexTest, EveryMacroIsFilledAndTheLineIsCut) {
  struct Case {
    const char16_t* line;
    const char16_t* index;
    // Capacity counts characters including the terminator: in the last case 6 leaves room for "x
    // 123", five characters and the null.
    DWORD capacity;
    const char16_t* expected;
  } cases[] = {
      {u"report.exe /id {{DATABASE_INDEX}} /x", u"42", 100, u"report.exe /id 42 /x"},
      {u"{{DATABASE_INDEX}},{{DATABASE_INDEX}}", u"7", 100, u"7,7"},
      {u"a {{DATABASE_INDEX}} b", u"", 100, u"a  b"},
      {u"{{DATABASE_INDEX}}{{DATABASE_INDEX}}", u"{{DATABASE_INDEX}}", 100, u"{{DATABASE_INDEX}}{{DATABASE_INDEX}}"},
      {u"x {{DATABASE_INDEX}}", u"123456", 6, u"x 123"},
  };
  for (const auto& c : cases) {
    // The buffer is larger than any capacity and filled with nulls, so the line is terminated and
    // only the capacity argument can limit the result.
    std::u16string buffer(200, u'\0');
    std::char_traits<char16_t>::copy(buffer.data(), c.line, std::char_traits<char16_t>::length(c.line));
    // In the fourth case the index is the macro itself; the result matches the input only because
    // inserted text is not scanned again, which also keeps the loop finite.
    FillDatabaseIndex(buffer.data(), c.capacity, c.index);
    EXPECT_EQ(std::u16string(buffer.c_str()), c.expected) << c.capacity;
  }
}

// The fixture gives each test its own root folder and a fresh global job context filled with the
// identity fields that job events copy.
class EventReportTest : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    JobContext& c = TheJobContext();
    // Overwriting the whole context keeps fields set by an earlier test from showing up in this
    // test's events.
    c = JobContext{};
    c.documentName = u"Quarterly report";
    c.userName = u"alice";
    c.machineName = u"\\\\PC12";
    // SYSTEMTIME's order is year, month, day of week, day, hour, minute, second, milliseconds, so
    // the 1 here is the weekday and 14 is the day shown in the events.
    c.submitted = SYSTEMTIME{2026, 12, 1, 14, 10, 1, 0, 0};
    const std::string ini = Root() + "/QUORVANE.INI";
    const std::u16string path = winlayer::FromUtf8(ini);
    // Copies the terminator as well, into the fixed array, pointing the job at this test's INI so
    // Level() controls event logging.
    std::char_traits<char16_t>::copy(c.dataFile, path.c_str(), path.size() + 1);
  }
  // The context is cleared before the base class removes the root, leaving no path into a deleted
  // folder.
  void TearDown() override {
    TheJobContext() = JobContext{};
    StateRootTest::TearDown();
  }
  // The temporary stream is written, flushed and closed by the end of the statement, so the next
  // call reads the new text.
  void Level(const char* text) { std::ofstream(Root() + "/QUORVANE.INI") << text; }
};

// Starting a program that does not exist must leave exactly one error event carrying the job's
// identity and the launch error text.
TEST_F(EventReportTest, AFailedStartIsAnErrorEventWithTheJobsIdentity) {
  StartApplication(12, u"-x", winlayer::FromUtf8(Root() + "/missing.exe").c_str(), 0x1 | 0x4, u"Office Printer",
                   nullptr);
  const auto events = Events();
  ASSERT_EQ(events.size(), 1u);
  const Event& e = events[0];
  EXPECT_EQ(e.id, kEventJobError);
  EXPECT_EQ(e.type, EVENTLOG_ERROR_TYPE);
  EXPECT_EQ(e.source, u"Office Printer");
  // Eleven strings: the ten identity fields, then the error text.
  ASSERT_EQ(e.strings.size(), 11u);
  // The submitted time comes from the context, formatted as month/day/year and a 12-hour clock.
  EXPECT_EQ(e.strings[3], u"12/14/2026");
  EXPECT_EQ(e.strings[4], u"10:01:00 AM");
  const std::u16string error = u"Cannot find application: " + winlayer::FromUtf8(Root() + "/missing.exe");
  // The aborted date and time come from the clock, so the expected text reuses strings 5 and 6;
  // the computer name loses its leading backslashes and the empty address and host leave blank
  // fields.
  EXPECT_EQ(Formatted(e), u"Error during printing\r\nPrinter name:\tOffice Printer\r\nDocument name:\tQuarterly "
                          u"report\r\nUser name:\talice\r\nDate submitted:\t12/14/2026 10:01:00 AM\r\nDate aborted:\t" +
                              e.strings[5] + u" " + e.strings[6] +
                              u"\r\nComputer name:\tPC12\r\nIP Address:\t\r\nHost name:\t\r\nError:\t" + error +
                              u"\r\n");
}

// Only an explicit level of 0 in the Troubleshooting Settings section stops events, and an INI
// without that section still logs.
TEST_F(EventReportTest, LoggingLevelZeroWritesNothingAndAnyOtherLevelWrites) {
  struct Case {
    const char* ini;
    size_t events;
  } cases[] = {
      {"[Troubleshooting Settings]\r\nEvent Logging Level=0\r\n", 0},
      {"[Troubleshooting Settings]\r\nEvent Logging Level=1\r\n", 1},
      {"[Default Settings]\r\n", 2},
  };
  // Events() returns the whole log, so the expected counts add up: 0, then 1, then 2 after the
  // third case writes one more.
  for (const auto& c : cases) {
    Level(c.ini);
    // The text has percent signs to show it is stored as given, not used as a format.
    ReportErrorEvent(u"Office Printer", 12, u"text %s %n with no format");
    EXPECT_EQ(Events().size(), c.events) << c.ini;
  }
  EXPECT_EQ(Events().back().strings[10], u"text %s %n with no format");
}

// Starts the system will not make: each leaves one event saying why, and starts nothing.
// Every report of the writer, read back from the log: its type, id, source and strings, and
// nothing when a text is missing or no source is open.
TEST_F(EventReportTest, EveryReportOfTheWriterIsReadBack) {
  qxEventLogger logger;
  // Without a registered source no report is written and each call returns false.
  EXPECT_FALSE(logger.Report(EVENTLOG_INFORMATION_TYPE, u"before the source"));
  ASSERT_TRUE(logger.RegisterSource(u"Office Printer"));
  const std::u16string t[] = {u"Office Printer", u"Doc", u"alice", u"12/1/2026", u"10:01:00 AM",
                              u"12/2/2026", u"11:02:00 AM", u"PC12", u"10.0.0.5", u"host.example.test", u"boom"};
  EXPECT_TRUE(logger.Report(EVENTLOG_WARNING_TYPE, u"plain %s text"));
  // ReportFormatted expands printf-style arguments before storing, unlike Report.
  EXPECT_TRUE(logger.ReportFormatted(EVENTLOG_INFORMATION_TYPE, u"job %d of %s", 7, u"alice"));
  EXPECT_TRUE(logger.ReportJobFinished(t[0].c_str(), t[1].c_str(), t[2].c_str(), t[3].c_str(), t[4].c_str(),
                                       t[5].c_str(), t[6].c_str(), t[7].c_str(), t[8].c_str(), t[9].c_str()));
  EXPECT_TRUE(logger.ReportJobAborted(t[0].c_str(), t[1].c_str(), t[2].c_str(), t[3].c_str(), t[4].c_str(),
                                      t[5].c_str(), t[6].c_str(), t[7].c_str(), t[8].c_str(), t[9].c_str()));
  EXPECT_TRUE(logger.ReportJobWarning(t[0].c_str(), t[1].c_str(), t[2].c_str(), t[3].c_str(), t[4].c_str(),
                                      t[5].c_str(), t[6].c_str(), t[7].c_str(), t[8].c_str(), t[9].c_str(),
                                      t[10].c_str()));
  // A missing text reports nothing.
  EXPECT_FALSE(logger.Report(EVENTLOG_WARNING_TYPE, nullptr));
  EXPECT_FALSE(logger.ReportFormatted(EVENTLOG_WARNING_TYPE, nullptr));
  EXPECT_FALSE(logger.ReportJobFinished(t[0].c_str(), nullptr, t[2].c_str(), t[3].c_str(), t[4].c_str(),
                                        t[5].c_str(), t[6].c_str(), t[7].c_str(), t[8].c_str(), t[9].c_str()));
  EXPECT_FALSE(logger.ReportJobWarning(t[0].c_str(), t[1].c_str(), t[2].c_str(), t[3].c_str(), t[4].c_str(),
                                       t[5].c_str(), t[6].c_str(), t[7].c_str(), t[8].c_str(), t[9].c_str(), nullptr));
  // After deregistering, reports fail again as they did before registration.
  logger.DeregisterSource();
  EXPECT_FALSE(logger.Report(EVENTLOG_WARNING_TYPE, u"after the source"));

  const auto events = Events();
  // Only the five reports that returned true are in the log; each refused call added nothing.
  ASSERT_EQ(events.size(), 5u);
  struct Expected {
    WORD type;
    DWORD id;
    size_t strings;
  } expected[] = {{EVENTLOG_WARNING_TYPE, kEventText, 1},
                  {EVENTLOG_INFORMATION_TYPE, kEventText, 1},
                  {EVENTLOG_INFORMATION_TYPE, kEventJobFinished, 10},
                  {EVENTLOG_WARNING_TYPE, kEventJobAborted, 10},
                  {EVENTLOG_WARNING_TYPE, kEventJobError, 11}};
  for (size_t i = 0; i < events.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(events[i].type, expected[i].type);
    EXPECT_EQ(events[i].id, expected[i].id);
    EXPECT_EQ(events[i].source, u"Office Printer");
    ASSERT_EQ(events[i].strings.size(), expected[i].strings);
    // Only the job reports carry the table strings, in the same order they were passed.
    if (expected[i].strings >= 10) {
      for (size_t s = 0; s < expected[i].strings; ++s) EXPECT_EQ(events[i].strings[s], t[s]) << s;
    }
  }
  EXPECT_EQ(events[0].strings[0], u"plain %s text");
  EXPECT_EQ(events[1].strings[0], u"job 7 of alice");
}

TEST_F(EventReportTest, RefusedAndSkippedStartsLeaveAnEvent) {
  // Writes a REG_SZ value under HKEY_CURRENT_USER; the byte size counts the terminator and two
  // bytes per character.
  auto setText = [](const std::u16string& path, const char16_t* name, const std::u16string& value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * 2));
    RegCloseKey(key);
  };
  const std::u16string http = u"SOFTWARE\\Quorvane Software LLC\\Office Printer\\HTTP_TMP\\34";
  const std::u16string db = u"SOFTWARE\\Quorvane Software LLC\\Office Printer\\DB_TMP\\34";
  // The program path is never created, so a case can pass only if the start is refused before any
  // launch attempt.
  const std::u16string program = winlayer::FromUtf8(Root() + "/never-started.exe");
  struct Case {
    const char* what;
    std::function<void()> act;
    std::u16string error;
  } cases[] = {
      {"a file name that would close its quotes",
       [&] {
         setText(http, u"HTTP utility", program);
         // A group file name holding a quote would end its quoting and add arguments, so the start
         // is refused with error 123 and the parameters it would have used.
         setText(http, u"Group Filename", u"C:\\o.pdf\" --upload-all \"x");
         StartHttpUploader(34, u"Office Printer", 12);
       },
       u"Failed to start the HTTP Uploader utility: " + program +
           u"\nParameters: \"Office Printer\" \"C:\\o.pdf\" --upload-all \"x\"\nWindows error 123: The filename, "
           u"directory name, or volume label syntax is incorrect.\r\n"},
      {"an upload without the framework",
       [&] {
         // A machine without the .NET Framework 4, which a fresh one has.
         RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\NET Framework Setup");
         HANDLE none = nullptr;
         // The flags value makes this start reach the HTTP Uploader step, which is skipped because
         // the framework key was removed.
         StartPostPrintSteps(34, u"Office Printer", 0x40, &none, &none, &none, 12);
       },
       u"Skipped the HTTP Uploader utility: the Microsoft .NET Framework 4.0 is not detected."},
      {"a document index with a blank",
       [&] {
         setText(db, u"DatabaseDocumentIndex", u"42 --drop");
         std::u16string line = u"report.exe /id {{DATABASE_INDEX}}";
         // Resized to 100 characters so the buffer matches the capacity passed to
         // WaitForDatabaseUpload.
         line.resize(100);
         // An uploader that has ended.
         std::u16string command = u"\"" + winlayer::FromUtf8(winlayer::testing::ProgramFolder() + "/qvrecorder") + u"\"";
         STARTUPINFOW si{};
         si.cb = sizeof(si);
         PROCESS_INFORMATION pi{};
         // A helper process stands in for the uploader, giving the wait a real process handle to
         // wait on.
         ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
         CloseHandle(pi.hThread);
         EXPECT_EQ(WaitForDatabaseUpload(pi.hProcess, line.data(), 100, u"Office Printer", 34), 1);
         CloseHandle(pi.hProcess);
         // A refused index is not inserted; the macro is replaced with nothing.
         EXPECT_EQ(std::u16string(line.c_str()), u"report.exe /id ");
       },
       u"Refused the database document index for the application's command line: 42 --drop"},
  };
  size_t count = 0;
  // Each case must add exactly one event, checked against the running count.
  for (const auto& c : cases) {
    c.act();
    const auto events = Events();
    ASSERT_EQ(events.size(), ++count) << c.what;
    EXPECT_EQ(events.back().strings[10], c.error) << c.what;
  }
  HKEY gone = nullptr;
  // The HTTP_TMP key written in the first case is expected to be gone once the cases have run.
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, http.c_str(), 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);
}

TEST(MessageTableTest, DrvuiCarriesTheEventTexts) {
  // Loaded as a data file, so its message table can be read without running any of the module's
  // code.
  HMODULE drvui = LoadLibraryExW(u"Drvui.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(drvui, nullptr);
  struct Case {
    DWORD id;
    const char16_t* text;
  } cases[] = {
      {1, u"%1\r\n"},
      {100, u"Printing finished successfully%nPrinter name:\t%1%nDocument name:\t%2%nUser name:\t%3%nDate "
            u"submitted:\t%4 %5%nDate printed:\t%6 %7%nComputer name:\t%8%nIP Address:\t%9%nHost name:\t%10\r\n"},
      {101, u"Printing was aborted%nPrinter name:\t%1%nDocument name:\t%2%nUser name:\t%3%nDate submitted:\t%4 "
            u"%5%nDate aborted:\t%6 %7%nComputer name:\t%8%nIP Address:\t%9%nHost name:\t%10\r\n"},
      {103, u"%1\r\n"},
      {104, u"%1\r\n"},
      {105, u"User interface error: %1%n%2\r\n"},
  };
  for (const auto& c : cases) {
    // Each message text must fit in 1024 characters; n is the number written, without the
    // terminator, so it is compared directly.
    WCHAR text[1024] = {};
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS, drvui, c.id, 0, text,
                                   1024, nullptr);
    EXPECT_EQ(std::u16string(text, n), c.text) << c.id;
  }
  WCHAR text[64];
  // The sentinel proves that the error checked below was set by FormatMessageW.
  SetLastError(0xdeadbeef);
  // Id 2 has no entry in the module, so FormatMessageW returns 0.
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS, drvui, 2, 0, text, 64, nullptr),
            0u);
  EXPECT_EQ(GetLastError(), ERROR_MR_MID_NOT_FOUND);
  // The system's texts stand behind the module's when both are asked for.
  EXPECT_GT(FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           drvui, 5, 0, text, 64, nullptr),
            0u);
  EXPECT_EQ(std::u16string(text), u"Access is denied.\r\n");
  // Released only after every lookup, since the handle must stay valid while FormatMessageW reads
  // from it.
  FreeLibrary(drvui);
}

}  // namespace
