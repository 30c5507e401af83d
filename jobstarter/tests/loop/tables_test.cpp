// The command line, the application flags and the readiness of the hand-over keys, as tables.
#include <gtest/gtest.h>

#include <string>

#include <win/windows.h>
#include <winlayer/state_root_test.h>

#include "handover.h"
#include "jobstarter.h"
#include "launch.h"

namespace {

using jobstarter::CommandLine;

// ParseCommandLine reads job id, p, an optional progress flag and a printer name that may itself
// hold commas; "MSIX" first gives the package form. Too few fields, a name like ..\\Other Printer
// or one with a line break, a negative or over-32-bit number, or an empty name all give
// Form::None.
TEST(CommandLineTest, Table) {
  struct Case {
    const char16_t* text;
    CommandLine::Form form;
    DWORD job, p;
    bool progress;
    const char16_t* printer;
  } cases[] = {
      {u"12,34,1,Office Printer", CommandLine::Form::Job, 12, 34, true, u"Office Printer"},
      {u"12,34,Office Printer", CommandLine::Form::Job, 12, 34, false, u"Office Printer"},
      {u"12,34,0,Printer, Main Floor", CommandLine::Form::Job, 12, 34, false, u"Printer, Main Floor"},
      {u"MSIX,Office Printer", CommandLine::Form::Package, 0, 0, false, u"Office Printer"},
      {u"12", CommandLine::Form::None, 0, 0, false, u""},
      {u"12,34", CommandLine::Form::None, 0, 0, false, u""},
      {u"12,34,0,..\\Other Printer", CommandLine::Form::None, 0, 0, false, u""},
      {u"12,34,0,Bad\nName", CommandLine::Form::None, 0, 0, false, u""},
      {u"-1,34,0,P", CommandLine::Form::None, 0, 0, false, u""},
      {u"12,99999999999,0,P", CommandLine::Form::None, 0, 0, false, u""},
      {u"12,34,0,", CommandLine::Form::None, 0, 0, false, u""},
  };
  for (const auto& c : cases) {
    const CommandLine line = jobstarter::ParseCommandLine(c.text);
    // Each UTF-16 unit is narrowed to char, which is enough for these ASCII texts, so a failing
    // case names its input.
    SCOPED_TRACE(std::string(c.text, c.text + std::u16string_view(c.text).size()));
    EXPECT_EQ(line.form, c.form);
    // A refused line's other fields are not compared, so whatever they hold does not matter.
    if (c.form == CommandLine::Form::None) continue;
    EXPECT_EQ(line.jobId, c.job);
    EXPECT_EQ(line.p, c.p);
    EXPECT_EQ(line.progress, c.progress);
    EXPECT_EQ(line.printer, c.printer);
  }
  // A 400-character name is cut rather than refused; the printer keeps 259 units.
  EXPECT_EQ(jobstarter::ParseCommandLine(u"1,2,0," + std::u16string(400, u'x')).printer.size(), 259u);
}

// PlanApplication, as the cases trace it: 0x1 gives the quoted program, 0x4 adds the arguments,
// 0x10 minimizes, and 0x20 hides, winning over 0x10. Without 0x1 the command line is empty. For
// example, 0x1|0x4|0x20 gives the quoted path plus -x "a b", shown hidden.
TEST(ApplicationFlagsTest, CommandLineAndWindowMode) {
  struct Case {
    DWORD flags;
    const char16_t* commandLine;
    WORD show;
  } cases[] = {
      {0x1, u"\"C:\\Apps\\post.exe\"", jobstarter::kShowNormal},
      {0x1 | 0x4, u"\"C:\\Apps\\post.exe\" -x \"a b\"", jobstarter::kShowNormal},
      {0x1 | 0x4 | 0x20, u"\"C:\\Apps\\post.exe\" -x \"a b\"", jobstarter::kShowHide},
      {0x1 | 0x10, u"\"C:\\Apps\\post.exe\"", jobstarter::kShowMinimized},
      {0x1 | 0x10 | 0x20, u"\"C:\\Apps\\post.exe\"", jobstarter::kShowHide},
      {0x4, u"", jobstarter::kShowNormal},
  };
  for (const auto& c : cases) {
    const auto plan = jobstarter::PlanApplication(u"-x \"a b\"", u"C:\\Apps\\post.exe", c.flags);
    EXPECT_EQ(plan.commandLine, c.commandLine) << c.flags;
    // Show and folder are checked only when there is a command line; the folder is the program's
    // directory.
    if (!plan.commandLine.empty()) {
      EXPECT_EQ(plan.show, c.show) << c.flags;
      EXPECT_EQ(plan.folder, u"C:\\Apps");
    }
  }
}

// A quote, CR/LF, tab or empty path is refused; a path with spaces is accepted.
TEST(ApplicationFlagsTest, HostileProgramPathsAreRefused) {
  for (const char16_t* path : {u"C:\\a.exe\" --evil", u"C:\\a\r\nb.exe", u"", u"C:\\a\tb.exe"})
    EXPECT_FALSE(jobstarter::ProgramPathUsable(path));
  EXPECT_TRUE(jobstarter::ProgramPathUsable(u"C:\\Program Files\\App\\a.exe"));
}

// Writes hand-over values under HKEY_CURRENT_USER, at the paths the readers build, for printer P1.
class ReadinessTest : public winlayer::testing::StateRootTest {
 protected:
  static constexpr const char16_t* kPrinter = u"P1";
  void Text(const std::u16string& path, const char16_t* name, const std::u16string& v) {
    // The byte size counts the terminator: "YES" is (3+1)*2 = 8 bytes.
    Set(path, name, REG_SZ, v.c_str(), (v.size() + 1) * 2);
  }
  void Set(const std::u16string& path, const char16_t* name, DWORD type, const void* data, std::size_t size) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), static_cast<DWORD>(size));
    RegCloseKey(key);
  }
  // Reads page 1 of job 1 with 260-unit buffers, frees any DEVMODE the reader allocated and
  // returns only its code.
  int ReadPage() {
    WCHAR file[260], under[260];
    DWORD size = 0, dmSize = 0;
    BYTE* dm = nullptr;
    const int r = jobstarter::Forwarding_ReadPageKey(kPrinter, 1, 1, file, 260, &size, &dm, &dmSize, under, 260,
                                                     nullptr, 260, 0);
    std::free(dm);
    return r;
  }
};

// Each step adds one value to the same page key, so every result depends on the ones written
// before it.
TEST_F(ReadinessTest, PageKeys) {
  const std::u16string page = jobstarter::ForwardingKeyPath(kPrinter, 1, 1);
  Text(page, u"Ready", u"yes");
  EXPECT_EQ(ReadPage(), 0);  // case matters
  Text(page, u"Ready", u"YES");
  EXPECT_EQ(ReadPage(), 1);  // ready without a file: taken, nothing more read
  Text(page, u"Forwarding", u"C:\\p1.emf");
  EXPECT_EQ(ReadPage(), 1);  // nor a size
  const WORD shortSize = 4;
  Set(page, u"Size", REG_BINARY, &shortSize, sizeof(shortSize));
  // Only a REG_DWORD counts as a size.
  EXPECT_EQ(ReadPage(), 1);  // a size of the wrong type is missing
  const DWORD size = 4;
  Set(page, u"Size", REG_DWORD, &size, sizeof(size));
  EXPECT_EQ(ReadPage(), 1);  // printable without a page DEVMODE
  const DWORD huge = 1u << 30;
  Set(page, u"DevModeSize", REG_DWORD, &huge, sizeof(huge));
  // A DevModeSize of 1 << 30 is refused, and the page no longer counts as ready.
  EXPECT_EQ(ReadPage(), 0);
  Text(page, u"Ready", u"Abort");
  // "Abort" has a code of its own, 2, whatever else the key holds.
  EXPECT_EQ(ReadPage(), 2);
}

// Ready "YES" gives 1 and copies PAGENUMBER into pages only when it exists; "No Redirect" gives 4.
TEST_F(ReadinessTest, ControlKeyYesGivesThePageCountWhenThereIsOne) {
  const std::u16string control = jobstarter::ForwardingKeyPath(kPrinter, 1, 0);
  DWORD pages = 0;
  Text(control, u"Ready", u"YES");
  pages = 7;
  EXPECT_EQ(jobstarter::Forwarding_ReadControlKey(kPrinter, 1, &pages, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(pages, 7u) << "without a count the caller's stays";
  const DWORD five = 5;
  Set(control, u"PAGENUMBER", REG_DWORD, &five, sizeof(five));
  EXPECT_EQ(jobstarter::Forwarding_ReadControlKey(kPrinter, 1, &pages, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(pages, 5u);
  Text(control, u"Ready", u"No Redirect");
  EXPECT_EQ(jobstarter::Forwarding_ReadControlKey(kPrinter, 1, &pages, nullptr, nullptr, nullptr), 4);
}

TEST_F(ReadinessTest, AMissingCommandLineGivesNoArguments) {
  // Flags 0x5 and a program are set, but no command line value is.
  const std::u16string key = jobstarter::HandoverKeyPath(kPrinter, u"PostPrint_TMP", 1);
  Text(key, u"Ready", u"YES");
  Text(key, u"Server", u"C:\\a.exe");
  const DWORD flags = 0x5;
  Set(key, u"Flags", REG_DWORD, &flags, sizeof(flags));
  WCHAR line[64], program[260], event[260];
  DWORD got = 0;
  EXPECT_EQ(jobstarter::StartApp_ReadRegistryKey(kPrinter, 1, line, 64, program, 260, &got, event, 260), 1);
  EXPECT_EQ(std::u16string(line), u"");
  EXPECT_EQ(got, 0x5u);
  // The same key read by PostPrint_CheckReady gives 2.
  EXPECT_EQ(jobstarter::PostPrint_CheckReady(kPrinter, 1), 2);
}

// Each value reader reads its own kind of key and no other, whole or not at all.
TEST_F(ReadinessTest, ValueReadersReadTheirOwnKeyWhole) {
  struct Reader {
    const char16_t* kind;
    jobstarter::HandoverValueReader read;
  } readers[] = {
      {u"QXFTP_TMP", jobstarter::Ftp_ReadValue},         {u"HTTP_TMP", jobstarter::Http_ReadValue},
      {u"MFiles_TMP", jobstarter::MFiles_ReadValue},     {u"SharePoint_TMP", jobstarter::SharePoint_ReadValue},
      {u"Leafscope_TMP", jobstarter::Leafscope_ReadValue}, {u"DB_TMP", jobstarter::Database_ReadValue},
      {u"Email_TMP", jobstarter::Email_ReadValue},
  };
  // Each kind's key holds its own kind name, so a reader that opened another kind's key would
  // return a different string.
  for (const Reader& r : readers) Text(jobstarter::HandoverKeyPath(kPrinter, r.kind, 1), u"Group Filename", r.kind);
  for (const Reader& r : readers) {
    const std::u16string kind(r.kind);
    SCOPED_TRACE(std::string(kind.begin(), kind.end()));
    WCHAR buffer[32];
    // The size of the name with its terminator, in bytes; for "DB_TMP" this is (6+1)*2 = 14. A
    // successful read leaves bytes at that count.
    const DWORD exact = static_cast<DWORD>((kind.size() + 1) * sizeof(WCHAR));
    DWORD bytes = exact;
    ASSERT_TRUE(r.read(1, kPrinter, u"Group Filename", buffer, &bytes));
    EXPECT_EQ(std::u16string(buffer), kind);
    EXPECT_EQ(bytes, exact);
    // For "DB_TMP" this leaves 12 bytes; the '#' shows that the buffer was not written.
    bytes = exact - sizeof(WCHAR);  // no room for the terminator: not read
    buffer[0] = u'#';
    EXPECT_FALSE(r.read(1, kPrinter, u"Group Filename", buffer, &bytes));
    EXPECT_EQ(buffer[0], u'#');
    // Gives the whole 64-byte buffer again, so the next failures come from the job, the name or a
    // null argument rather than the size.
    bytes = sizeof buffer;
    EXPECT_FALSE(r.read(2, kPrinter, u"Group Filename", buffer, &bytes)) << "another job's key";
    EXPECT_FALSE(r.read(1, kPrinter, u"Missing", buffer, &bytes));
    EXPECT_FALSE(r.read(1, nullptr, u"Group Filename", buffer, &bytes));
    EXPECT_FALSE(r.read(1, kPrinter, nullptr, buffer, &bytes));
    EXPECT_FALSE(r.read(1, kPrinter, u"Group Filename", nullptr, &bytes));
  }
}

}  // namespace
