// DrvDocumentEvent on a printer installed in the spooler: the record a DC gets, the job hand-off
// at document start, aborted documents; and the hand-off's pure rules as tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <drvui/handoff.h>
#include <drvui/print_time.h>
#include <drvui/saveas.h>
#include <settings/devmode.h>
#include <settings/job_handover.h>
#include <settings/lifecycle.h>
#include <settings/merge_queue.h>
#include <settings/output_settings.h>
#include <settings/paper_list.h>
#include <settings/printer_key.h>
#include <settings/registry_settings.h>
#include <settings/saveas_options.h>
#include <settings/upload_settings.h>
#include <win/layer.h>
#include <win/uidriver.h>
#include <win/winspool.h>
#include <winlayer/state_root_test.h>

#include "../installed_printer.h"

namespace {

namespace fs = std::filesystem;



std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class DocumentEventTest : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    FreeCachedPaperLists();
    printer_ = qvtest::InstallTestPrinter(name_);
    ASSERT_NE(printer_, nullptr);
    record_ = std::make_unique<QuorvaneDEVMODE>();
    ASSERT_TRUE(LoadPrinterDevMode(printer_, record_.get(), FALSE));
    ASSERT_TRUE(GetRegistryNameByPrinterID(record_.get(), registryName_, kSettingsPathChars));
  }
  void TearDown() override {
    if (job_) AbortPrinter(printer_);
    if (printer_) ClosePrinter(printer_);
    FreeCachedPaperLists();
    StateRootTest::TearDown();
  }
  // Starts a job of the printer with its stored record.
  DWORD StartJob() {
    std::u16string document = u"Report, draft", output = u"C:\\spool-out\\job.bin";
    DOC_INFO_1W doc{document.data(), output.data(), nullptr};
    job_ = StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&doc));
    EXPECT_NE(job_, 0u);
    return job_;
  }
  int Event(int event, LONG job) {
    return DrvDocumentEvent(printer_, nullptr, event, sizeof job, &job, 0, nullptr);
  }
  std::u16string KeyOf(std::u16string_view tail) {
    return std::u16string(kMakerKey) + u"\\" + registryName_ + (tail.empty() ? u"" : u"\\") + std::u16string(tail);
  }
  // A value's type and bytes under HKEY_CURRENT_USER; type 0 when missing.
  std::vector<BYTE> Value(const std::u16string& key, LPCWSTR value, DWORD& type) {
    type = 0;
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return {};
    std::vector<BYTE> data(1024);
    DWORD size = static_cast<DWORD>(data.size());
    if (RegQueryValueExW(h, value, nullptr, &type, data.data(), &size) != ERROR_SUCCESS) type = 0;
    RegCloseKey(h);
    data.resize(type ? size : 0);
    return data;
  }
  std::optional<DWORD> Dword(const std::u16string& key, LPCWSTR value) {
    DWORD type = 0;
    auto data = Value(key, value, type);
    if (type != REG_DWORD || data.size() != 4) return std::nullopt;
    DWORD v = 0;
    std::memcpy(&v, data.data(), 4);
    return v;
  }
  std::u16string Text(const std::u16string& key, LPCWSTR value) {
    DWORD type = 0;
    auto data = Value(key, value, type);
    if (!type) return u"<missing>";
    std::u16string text(data.size() / 2, u'\0');
    std::memcpy(text.data(), data.data(), text.size() * 2);
    return text.c_str();
  }
  bool KeyExists(const std::u16string& key) {
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
    RegCloseKey(h);
    return true;
  }
  // The post-print program: the recorder, copied into a folder whose name holds a blank.
  std::u16string InstallRecorder() {
    const std::u16string program = u"C:\\Program Files\\Post Print\\qvrecorder";
    const std::string host = winlayer::HostPath(program);
    fs::create_directories(fs::path(host).parent_path());
    fs::copy_file(winlayer::testing::ProgramFolder() + "/qvrecorder", host, fs::copy_options::overwrite_existing);
    log_ = Root() + "/recorder.log";
    setenv("QV_RECORDER_LOG", log_.c_str(), 1);
    EXPECT_TRUE(REG_SetAppStarterExeName(record_.get(), program.c_str()));
    return program;
  }
  // The recorded command lines, waiting a bounded while for `count` of them.
  std::vector<std::string> RecordedCommandLines(size_t count) {
    std::vector<std::string> lines;
    for (int i = 0; i < 500; ++i) {
      lines.clear();
      std::istringstream in(ReadHostFile(log_));
      size_t ends = 0;
      for (std::string l; std::getline(in, l);) {
        if (l.rfind("cmdline=", 0) == 0) lines.push_back(l.substr(8));
        if (l == "end") ++ends;
      }
      if (ends >= count) break;
      Sleep(10);
    }
    return lines;
  }

  std::u16string name_ = u"Event PDF";
  HANDLE printer_ = nullptr;
  DWORD job_ = 0;
  std::unique_ptr<QuorvaneDEVMODE> record_;
  WCHAR registryName_[kSettingsPathChars] = {};
  std::string log_;
};

// The record a DC gets: the application's own when it is the driver's, else the printer's
// stored one keeping a few of the application's public fields; freed when handed back.
TEST_F(DocumentEventTest, CreateDcRecordForOwnForeignAndMissingRecords) {
  record_->dmPublic.dmCopies = 3;
  SaveDevMode(printer_, record_.get(), TRUE, TRUE);

  auto own = std::make_unique<QuorvaneDEVMODE>(*record_);
  own->dmPublic.dmDriverVersion = 0x0100;
  DEVMODEW foreign{};
  std::memcpy(foreign.dmDeviceName, u"Other Printer", 28);
  foreign.dmSpecVersion = 0x0401;
  foreign.dmDriverVersion = 0x0222;
  foreign.dmSize = offsetof(DEVMODEW, dmYResolution) + sizeof(SHORT);  // an older, shorter public part
  foreign.dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES;
  foreign.dmOrientation = DMORIENT_LANDSCAPE;
  foreign.dmPaperSize = DMPAPER_A3;
  foreign.dmCopies = 9;
  foreign.dmYResolution = 300;

  struct Case {
    const char* name;
    PDEVMODEW input;
    bool replaced;
  } cases[] = {{"own", &own->dmPublic, false}, {"foreign", &foreign, true}, {"none", nullptr, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string device = u"FILE:";
    DOCEVENT_CREATEDCPRE pre{nullptr, device.data(), c.input, FALSE};
    PDEVMODEW answer = nullptr;
    ASSERT_EQ(DrvDocumentEvent(printer_, nullptr, DOCUMENTEVENT_CREATEDCPRE, sizeof pre, &pre, sizeof answer, &answer),
              DOCUMENTEVENT_SUCCESS);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer != c.input, c.replaced);
    const auto* got = reinterpret_cast<const QuorvaneDEVMODE*>(answer);
    EXPECT_EQ(got->dmPublic.dmDriverVersion, kDevModeDriverVersion);
    EXPECT_TRUE(IsOwnDevMode(got, name_.c_str()));
    EXPECT_EQ(got->ClientFlags & 0x1u, 0u);
    if (c.input == &foreign) {
      EXPECT_EQ(got->dmPublic.dmOrientation, DMORIENT_LANDSCAPE);
      EXPECT_EQ(got->dmPublic.dmPaperSize, DMPAPER_A3);
      EXPECT_EQ(got->dmPublic.dmCopies, 3) << "copies come from the printer's record";
      EXPECT_EQ(foreign.dmDriverVersion, 0x0222) << "a foreign record is never written";
    }
    if (!c.input) { EXPECT_EQ(got->dmPublic.dmCopies, 3); }
    // Handing the record back frees a replacement (the sanitizer sees any double or missing
    // free) and leaves the application's own alone.
    EXPECT_EQ(DrvDocumentEvent(printer_, nullptr, DOCUMENTEVENT_CREATEDCPOST, sizeof answer, &answer, 0, nullptr),
              DOCUMENTEVENT_SUCCESS);
  }
  // An unknown pointer handed back is not freed.
  PDEVMODEW stranger = &foreign;
  EXPECT_EQ(DrvDocumentEvent(printer_, nullptr, DOCUMENTEVENT_RESETDCPOST, sizeof stranger, &stranger, 0, nullptr),
            DOCUMENTEVENT_SUCCESS);
  EXPECT_EQ(DrvDocumentEvent(printer_, nullptr, DOCUMENTEVENT_ESCAPE, 0, nullptr, 0, nullptr),
            DOCUMENTEVENT_UNSUPPORTED);
  EXPECT_EQ(DrvDocumentEvent(printer_, nullptr, 99, 0, nullptr, 0, nullptr), DOCUMENTEVENT_SUCCESS);
}

// A record that is not the driver's own brings the compatibility warning where the data file
// asks for it or cannot be found, never in a service session; the driver's own record never.
TEST_F(DocumentEventTest, CompatibilityWarningForAnotherDriversRecord) {
  HMODULE resources = LoadLibraryExW(u"Uipack.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(resources, nullptr);
  WCHAR caption[512] = {};
  ASSERT_GT(LoadStringW(resources, 413, caption, 512), 0);
  FreeLibrary(resources);
  const std::string box = "messagebox \"" + winlayer::ToUtf8(caption) + "\"";
  WCHAR dataFile[kSettingsPathChars] = {};
  ASSERT_TRUE(GetDataFile(printer_, dataFile, nullptr));
  const std::u16string driverKey =
      u"SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\Windows NT x86\\Drivers\\Version-3\\"
      u"Quorvane PDF Driver";

  auto own = std::make_unique<QuorvaneDEVMODE>(*record_);
  DEVMODEW foreign{};
  std::memcpy(foreign.dmDeviceName, u"Other Printer", 28);
  foreign.dmSpecVersion = 0x0401;
  foreign.dmSize = sizeof(DEVMODEW);
  struct Case {
    const char* name;
    const WCHAR* setting;  // "Show Compatibility Warning" of the data file; null: not there
    const char* session;
    bool withoutDataFile;
    PDEVMODEW record;
    bool warned;
  } cases[] = {
      {"asked for", u"1", "1", false, &foreign, true},
      {"switched off", u"0", "1", false, &foreign, false},
      {"not set", nullptr, "1", false, &foreign, false},
      {"no record at all", u"1", "1", false, nullptr, true},
      {"the driver's own record", u"1", "1", false, &own->dmPublic, false},
      {"in a service session", u"1", "0", false, &foreign, false},
      {"no data file", nullptr, "1", true, &foreign, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WritePrivateProfileStringW(u"Default Settings", u"Show Compatibility Warning", c.setting, dataFile));
    setenv("WINLAYER_SESSION_ID", c.session, 1);
    if (c.withoutDataFile) {
      HKEY driver = nullptr;
      ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, driverKey.c_str(), 0, KEY_SET_VALUE, &driver), ERROR_SUCCESS);
      EXPECT_EQ(RegDeleteValueW(driver, u"Data File"), ERROR_SUCCESS);
      RegCloseKey(driver);
    }
    winlayer::ui::Run(c.warned ? winlayer::ui::Script().Answer(IDOK) : winlayer::ui::Script());
    std::u16string device = u"FILE:";
    DOCEVENT_CREATEDCPRE pre{nullptr, device.data(), c.record, FALSE};
    PDEVMODEW answer = nullptr;
    EXPECT_EQ(DrvDocumentEvent(printer_, nullptr, DOCUMENTEVENT_CREATEDCPRE, sizeof pre, &pre, sizeof answer, &answer),
              DOCUMENTEVENT_SUCCESS);
    EXPECT_NE(answer, nullptr);
    const auto record = winlayer::ui::TakeRecord();
    std::string all;
    for (const auto& line : record.lines) all += line + "\n";
    EXPECT_FALSE(record.failed) << all;
    EXPECT_EQ(std::any_of(record.lines.begin(), record.lines.end(),
                          [&](const std::string& line) { return line.rfind(box, 0) == 0; }),
              c.warned)
        << all;
    DrvDocumentEvent(printer_, nullptr, DOCUMENTEVENT_CREATEDCPOST, sizeof answer, &answer, 0, nullptr);
  }
  winlayer::ui::Stop();
  unsetenv("WINLAYER_SESSION_ID");
}

// Inside a browser's protected mode the record is marked and carries the low user's SID; the
// test brings its own "ieframe.dll".
TEST_F(DocumentEventTest, ProtectedModeMarksTheRecord) {
  setenv("WINLAYER_DLL_PATH", QV_IEFRAME_DIR, 1);
  struct Case {
    const char* mode;
    bool marked;
  } cases[] = {{"protected", true}, {"plain", false}, {"failing", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    setenv("QV_IEFRAME_MODE", c.mode, 1);
    EXPECT_EQ(IsProtectedModeProcess(), c.marked ? TRUE : FALSE);
    DOCEVENT_CREATEDCPRE pre{nullptr, nullptr, nullptr, FALSE};
    PDEVMODEW answer = nullptr;
    ASSERT_EQ(DrvDocumentEvent(printer_, nullptr, DOCUMENTEVENT_CREATEDCPRE, sizeof pre, &pre, sizeof answer, &answer),
              DOCUMENTEVENT_SUCCESS);
    const auto* got = reinterpret_cast<const QuorvaneDEVMODE*>(answer);
    EXPECT_EQ((got->ClientFlags & 0x1u) != 0, c.marked);
    if (c.marked) {
      const std::u16string sid(got->UserSid);
      EXPECT_EQ(sid.rfind(u"S-1-", 0), 0u) << winlayer::ToUtf8(sid);
      HKEY sidKey = nullptr;
      EXPECT_EQ(RegOpenKeyExW(HKEY_USERS, sid.c_str(), 0, KEY_READ, &sidKey), ERROR_SUCCESS);
      if (sidKey) RegCloseKey(sidKey);
    }
    DrvDocumentEvent(printer_, nullptr, DOCUMENTEVENT_CREATEDCPOST, sizeof answer, &answer, 0, nullptr);
  }
  unsetenv("QV_IEFRAME_MODE");
  unsetenv("WINLAYER_DLL_PATH");
}

TEST(JobstarterStart, DecisionInOrder) {
  using In = JobstarterStartInputs;
  struct Case {
    In in;
    char reason;
  } cases[] = {
      {In{}, 0},
      {In{.startApplicationHandedOver = TRUE, .perJobOptions = TRUE}, 'a'},
      {In{.ocrOpensOutput = TRUE}, 'b'},
      {In{.saveAsResult = 2}, 'c'},
      {In{.saveAsResult = 0, .postPrintActions = TRUE}, 'd'},
      {In{.saveAsResult = 1, .postPrintActions = TRUE}, 0},   // accepted without those choices
      {In{.saveAsResult = -1, .postPrintActions = TRUE}, 0},  // no resource library
      {In{.upload = TRUE}, 'e'},
      {In{.merge = TRUE}, 'f'},
      {In{.preview = TRUE}, 'g'},
      {In{.coverPage = TRUE}, 'h'},
      {In{.saveAsResult = 1, .perJobOptions = TRUE}, 'i'},
      {In{.upload = TRUE, .merge = TRUE, .preview = TRUE}, 'e'},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(JobstarterStartReason(cases[i].in), cases[i].reason);
  }
}

TEST(JobstarterCommandLineTest, Forms) {
  const std::u16string longFolder = u"C:\\" + std::u16string(256, u'f');
  const std::u16string longName = std::u16string(259, u'n');
  const std::u16string longRegistry = std::u16string(259, u'r');
  struct Case {
    const char16_t* folder;
    const char16_t* program;
    DWORD job, postPrint;
    int progress;
    const char16_t* registry;
    std::u16string expected;
  } cases[] = {
      {u"C:\\Windows\\system32", u"Jobstarter.exe", 7, 12, 0, u"PDF Printer",
       u"C:\\Windows\\system32\\Jobstarter.exe 7,12,0,PDF Printer"},
      {u"C:\\Windows\\system32", u"C:\\Program Files\\Q\\js.exe", 4294967295u, 1, 1, u"A, b,c",
       u"\"C:\\Program Files\\Q\\js.exe\" 4294967295,1,1,A, b,c"},
      {u"C:\\Sys Dir", u"Jobstarter.exe", 1, 2, 1, u"P", u"\"C:\\Sys Dir\\Jobstarter.exe\" 1,2,1,P"},
      {longFolder.c_str(), longName.c_str(), 123456, 654321, 1, longRegistry.c_str(),
       longFolder + u"\\" + longName + u" 123456,654321,1," + longRegistry},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const Case& c = cases[i];
    EXPECT_EQ(JobstarterCommandLine(c.folder, c.program, c.job, c.postPrint, c.progress, c.registry), c.expected);
  }
}

// With the per-job flag on the post-print program always starts, quoted, hidden, with the job's
// values left under the printer key; the stale options of an earlier job of the same id go.
TEST_F(DocumentEventTest, HandOffStartsThePostPrintProgramWithTheJobsValues) {
  const std::u16string program = InstallRecorder();
  DEVMODE_SetSaveAsOptionEnabled(record_.get());
  DEVMODE_ClearMergeWindowEnabled(record_.get());
  SaveDevMode(printer_, record_.get(), TRUE, TRUE);
  const DWORD job = StartJob();
  ASSERT_NE(job, 0u);
  // A stale option of an earlier job with this id.
  ASSERT_TRUE(REG_SetSaveAsJobInt(record_.get(), kSaveAsIntCancelWasPressed, job, 7));

  EXPECT_EQ(Event(DOCUMENTEVENT_STARTDOCPOST, static_cast<LONG>(job)), DOCUMENTEVENT_SUCCESS);

  const std::u16string jobKey = KeyOf(winlayer::FromUtf8(std::to_string(job)));
  int stale = -1;
  REG_GetSaveAsJobInt(record_.get(), kSaveAsIntCancelWasPressed, job, &stale);
  EXPECT_NE(stale, 7);
  const auto postPrint = Dword(jobKey, u"PostPrintID");
  ASSERT_TRUE(postPrint.has_value());
  EXPECT_GT(*postPrint, 0u);
  EXPECT_EQ(Dword(jobKey, u"Abort Job"), 0u);
  EXPECT_TRUE(Dword(jobKey, u"Windows Session ID").has_value());
  EXPECT_EQ(Dword(KeyOf(u""), u"LastJobID"), job);
  EXPECT_EQ(Dword(KeyOf(u""), u"LastPostPrintID"), *postPrint);

  const auto lines = RecordedCommandLines(1);
  ASSERT_EQ(lines.size(), 1u);
  // The Save As dialog took the name it proposed (a tool's answer): the progress flag is 1.
  const std::string expected = "\"" + winlayer::ToUtf8(program) + "\" " + std::to_string(job) + "," +
                               std::to_string(*postPrint) + ",1," + winlayer::ToUtf8(registryName_);
  EXPECT_EQ(lines[0], expected);
  EXPECT_NE(ReadHostFile(log_).find("show=0\n"), std::string::npos) << "started hidden";
}

// A document that merges with others: the merge utility is started with the printer, the job is
// queued (and paused until the utility took it), gets no Save As dialog, and the post-print
// program follows it.
TEST_F(DocumentEventTest, MergedDocumentIsQueuedForTheMergeUtility) {
  const std::u16string program = InstallRecorder();
  const std::string merger = winlayer::testing::ProgramFolder() + "/QxMerge";
  ASSERT_TRUE(REG_SetFileGenMergeUtility(record_.get(), winlayer::FromUtf8(merger).c_str()));
  DEVMODE_SetSaveAsOptionEnabled(record_.get());
  DEVMODE_SetExistingFilesMode(record_.get(), 0);
  DEVMODE_SetMergeWindowEnabled(record_.get());
  SaveDevMode(printer_, record_.get(), TRUE, TRUE);
  const DWORD job = StartJob();
  ASSERT_NE(job, 0u);

  EXPECT_EQ(Event(DOCUMENTEVENT_STARTDOCPOST, static_cast<LONG>(job)), DOCUMENTEVENT_SUCCESS);

  const auto postPrint = Dword(KeyOf(winlayer::FromUtf8(std::to_string(job))), u"PostPrintID");
  ASSERT_TRUE(postPrint.has_value());
  const auto lines = RecordedCommandLines(1);
  ASSERT_EQ(lines.size(), 1u);
  // No dialog for a merged job (none was cancelled); the progress flag is 0 as for a job
  // without the per-job flag.
  int cancelled = -1;
  REG_GetSaveAsJobInt(record_.get(), kSaveAsIntCancelWasPressed, job, &cancelled);
  EXPECT_NE(cancelled, 1);
  EXPECT_EQ(lines[0], "\"" + winlayer::ToUtf8(program) + "\" " + std::to_string(job) + "," +
                          std::to_string(*postPrint) + ",0," + winlayer::ToUtf8(registryName_));
  // The utility took the job and let it go on.
  WCHAR queueName[1024] = {};
  std::char_traits<char16_t>::copy(queueName, kMergeQueuePrefix, std::char_traits<char16_t>::length(kMergeQueuePrefix));
  AppendSanitisedPrinterName(queueName, 1024, name_.c_str());
  HANDLE merged = OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, (std::u16string(queueName) + u"_MERGED").c_str());
  ASSERT_NE(merged, nullptr);
  EXPECT_EQ(WaitForSingleObject(merged, 20000), WAIT_OBJECT_0);
  CloseHandle(merged);
  if (HANDLE quit = OpenEventW(EVENT_MODIFY_STATE, FALSE, (std::u16string(queueName) + u"_QUIT").c_str())) {
    SetEvent(quit);
    CloseHandle(quit);
  }
}

// Every configured path the job uses has its variables recorded, up to the longest path kept.
TEST_F(DocumentEventTest, RecordedPathVariablesOfPathsOfEveryLength) {
  ASSERT_TRUE(REG_SetOcrEnabled(record_.get(), 1));
  SetEnvironmentVariableW(u"QVTEST_OCR", u"ocr");
  for (size_t length : {size_t{20}, size_t{129}, size_t{130}, size_t{200}, size_t{kSettingsPathChars - 1}}) {
    SCOPED_TRACE(length);
    const std::u16string head = u"C:\\%QVTEST_OCR%\\";
    const std::u16string path = head + std::u16string(length - head.size(), u'o');
    ASSERT_TRUE(REG_SetOcrOutputDirectory(record_.get(), path.c_str()));
    RegDeleteTreeW(HKEY_CURRENT_USER, KeyOf(u"EnvVars").c_str());
    EXPECT_TRUE(RecordOutputPathEnvVars(record_.get()));
    EXPECT_EQ(Text(KeyOf(u"EnvVars"), u"QVTEST_OCR"), u"ocr");
  }
  SetEnvironmentVariableW(u"QVTEST_OCR", nullptr);
}

// A job that cannot have a post-print id of its own gets no post-print program (it would share
// id 0 with every other such job); the failure is in the printer's event log.
TEST_F(DocumentEventTest, NoPostPrintIdStartsNothingAndIsLogged) {
  InstallRecorder();
  DEVMODE_SetSaveAsOptionEnabled(record_.get());
  DEVMODE_ClearMergeWindowEnabled(record_.get());
  SaveDevMode(printer_, record_.get(), TRUE, TRUE);
  // Another kind of object under the counter lock's name: the lock cannot be had.
  HANDLE squatter = CreateEventW(nullptr, TRUE, FALSE, kPostPrintIdMutexName);
  ASSERT_NE(squatter, nullptr);
  const DWORD job = StartJob();

  EXPECT_EQ(Event(DOCUMENTEVENT_STARTDOCPOST, static_cast<LONG>(job)), DOCUMENTEVENT_SUCCESS);
  CloseHandle(squatter);

  EXPECT_FALSE(Dword(KeyOf(winlayer::FromUtf8(std::to_string(job))), u"PostPrintID").has_value());
  EXPECT_FALSE(Dword(KeyOf(u""), u"LastPostPrintID").has_value());
  Sleep(50);
  EXPECT_FALSE(fs::exists(log_));
  HANDLE log = OpenEventLogW(nullptr, u"Application");
  ASSERT_NE(log, nullptr);
  std::vector<BYTE> buffer(64 * 1024);
  DWORD got = 0, need = 0;
  ASSERT_TRUE(ReadEventLogW(log, EVENTLOG_SEQUENTIAL_READ | EVENTLOG_FORWARDS_READ, 0, buffer.data(),
                            static_cast<DWORD>(buffer.size()), &got, &need));
  CloseEventLog(log);
  EVENTLOGRECORD head;
  ASSERT_GE(got, sizeof head);
  std::memcpy(&head, buffer.data(), sizeof head);
  EXPECT_EQ(head.EventType, EVENTLOG_ERROR_TYPE);
  EXPECT_EQ(head.EventID, 1u);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buffer.data() + sizeof head)), registryName_);
  ASSERT_EQ(head.NumStrings, 1);
  const std::u16string text(reinterpret_cast<const char16_t*>(buffer.data() + head.StringOffset));
  EXPECT_NE(text.find(u"job " + winlayer::FromUtf8(std::to_string(job))), std::u16string::npos)
      << winlayer::ToUtf8(text);
}

TEST_F(DocumentEventTest, HandOffWithoutPostPrintWorkStartsNothing) {
  InstallRecorder();
  DEVMODE_ClearSaveAsOptionEnabled(record_.get());
  DEVMODE_ClearMergeWindowEnabled(record_.get());
  REG_SetPostPrintOpenOutputFolder(record_.get(), FALSE);
  REG_SetPostPrintViewInDefaultViewer(record_.get(), FALSE);
  // A writable output folder: an unwritable one would send the user to the Save As dialog.
  ASSERT_TRUE(CreateDirectoryW(u"C:\\out", nullptr));
  DEVMODE_SetOutputDirectory(record_.get(), u"C:\\out");
  SaveDevMode(printer_, record_.get(), TRUE, TRUE);
  const DWORD job = StartJob();
  EXPECT_EQ(Event(DOCUMENTEVENT_STARTDOCPOST, static_cast<LONG>(job)), DOCUMENTEVENT_SUCCESS);
  EXPECT_FALSE(Dword(KeyOf(winlayer::FromUtf8(std::to_string(job))), u"PostPrintID").has_value());
  EXPECT_EQ(Dword(KeyOf(winlayer::FromUtf8(std::to_string(job))), u"Abort Job"), 0u);
  EXPECT_FALSE(Dword(KeyOf(u""), u"LastJobID").has_value());
  Sleep(50);
  EXPECT_FALSE(fs::exists(log_));
  // An unknown job is left alone.
  EXPECT_EQ(Event(DOCUMENTEVENT_STARTDOCPOST, 999999), DOCUMENTEVENT_SUCCESS);
}

// An aborted document tells the post-print side only when it was to act on the document.
TEST_F(DocumentEventTest, AbortedDocumentIsMarkedOnlyForPostPrintWork) {
  struct Case {
    const char* name;
    bool openFolder;
    bool ftp;
    bool postPrintId;
    bool marked;
  } cases[] = {
      {"open folder", true, false, true, true},
      {"only an FTP upload", false, true, true, false},
      {"no post-print id", true, false, false, false},
  };
  REG_SetPostPrintViewInDefaultViewer(record_.get(), FALSE);
  REG_SetPostPrintSendInEmail(record_.get(), FALSE);
  DEVMODE_ClearSaveAsOptionEnabled(record_.get());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    REG_SetPostPrintOpenOutputFolder(record_.get(), c.openFolder);
    REG_SetPostPrintFtpUpload(record_.get(), c.ftp);
    SaveDevMode(printer_, record_.get(), TRUE, TRUE);
    const DWORD job = StartJob();
    const DWORD postPrintId = 500 + job;
    if (c.postPrintId) { ASSERT_TRUE(REG_SetJobPostPrintId(record_.get(), job, postPrintId)); }
    EXPECT_EQ(Event(DOCUMENTEVENT_ABORTDOC, static_cast<LONG>(job)), DOCUMENTEVENT_SUCCESS);
    const std::u16string key = KeyOf(u"PostPrint_TMP\\" + winlayer::FromUtf8(std::to_string(postPrintId)));
    if (c.marked) {
      EXPECT_EQ(Text(key, u"Ready"), u"Abort");
      EXPECT_EQ(Text(key, u"Job Status"), u"Aborted");
    } else {
      EXPECT_FALSE(KeyExists(key));
      EXPECT_FALSE(KeyExists(KeyOf(u"PostPrint_TMP\\0")));
    }
    AbortPrinter(printer_);
    job_ = 0;
  }
}

// Holds a Save As dialog open a while once it shows, long enough for a second thread's dialog
// to show too, were the dialogs of one process not one at a time.
LRESULT CALLBACK HoldDialogOpen(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_ACTIVATE) {
    WCHAR caption[64] = {};
    GetWindowTextW(reinterpret_cast<HWND>(wParam), caption, 64);
    if (std::u16string(caption) == u"Save As") Sleep(300);
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Two threads of one application start documents at once: each gets its own Save As dialog,
// answered by its own user, one dialog after the other.
TEST_F(DocumentEventTest, TwoThreadsGetTheirSaveAsDialogsInTurn) {
  InstallRecorder();
  ASSERT_TRUE(CreateDirectoryW(u"C:\\out", nullptr));
  DEVMODE_SetOutputDirectory(record_.get(), u"C:\\out");
  DEVMODE_SetSaveAsOptionEnabled(record_.get());
  DEVMODE_ClearMergeWindowEnabled(record_.get());
  SaveDevMode(printer_, record_.get(), TRUE, TRUE);
  winlayer::ui::TakeRecord();

  struct Printing {
    std::string label;
    std::u16string typed;
    DWORD job = 0;
    int result = -1;
  } printing[] = {{"first", u"First"}, {"second", u"Second"}};
  const auto print = [this](Printing& p) {
    HANDLE printer = nullptr;
    if (!OpenPrinterW(name_.data(), &printer, nullptr)) return;
    std::u16string document = u"Thread document", output = u"C:\\spool-out\\" + p.typed;
    DOC_INFO_1W doc{document.data(), output.data(), nullptr};
    p.job = StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&doc));
    winlayer::ui::RunOnThisThread(winlayer::ui::Script()
                                      .Expect(u"GetSaveFileName")
                                      .Type(saveas_ids::kFileNameCombo, p.typed)
                                      .Click(saveas_ids::kOk),
                                  p.label);
    HHOOK hold = SetWindowsHookExW(WH_CBT, &HoldDialogOpen, nullptr, GetCurrentThreadId());
    LONG job = static_cast<LONG>(p.job);
    p.result = DrvDocumentEvent(printer, nullptr, DOCUMENTEVENT_STARTDOCPOST, sizeof job, &job, 0, nullptr);
    UnhookWindowsHookEx(hold);
    AbortPrinter(printer);
    ClosePrinter(printer);
  };
  std::thread first(print, std::ref(printing[0]));
  std::thread second(print, std::ref(printing[1]));
  first.join();
  second.join();
  winlayer::ui::Stop();

  const auto record = winlayer::ui::TakeRecord();
  std::string all;
  for (const auto& line : record.lines) all += line + "\n";
  EXPECT_FALSE(record.failed) << all;
  const auto at = [&](const std::string& start) {
    const auto it = std::find_if(record.lines.begin(), record.lines.end(),
                                 [&](const std::string& line) { return line.rfind(start, 0) == 0; });
    return it - record.lines.begin();
  };
  const auto shown = [&](const Printing& p) { return at(p.label + ": dialog GetSaveFileName"); };
  const auto ended = [&](const Printing& p) { return at(p.label + ": end GetSaveFileName"); };
  const auto count = static_cast<std::ptrdiff_t>(record.lines.size());
  for (const Printing& p : printing) {
    SCOPED_TRACE(p.label);
    ASSERT_NE(p.job, 0u);
    EXPECT_EQ(p.result, DOCUMENTEVENT_SUCCESS);
    ASSERT_LT(shown(p), count) << all;
    ASSERT_LT(ended(p), count) << all;
    int cancelled = -1;
    EXPECT_TRUE(REG_GetSaveAsJobInt(record_.get(), kSaveAsIntCancelWasPressed, p.job, &cancelled));
    EXPECT_EQ(cancelled, 0);
    WCHAR name[100] = {};
    DWORD size = sizeof(name) - sizeof(WCHAR);
    EXPECT_TRUE(REG_GetSaveAsJobText(record_.get(), kSaveAsTextFilename, p.job, name, &size));
    EXPECT_EQ(std::u16string(name), p.typed + u".pdf");
  }
  // One dialog closed before the other showed.
  EXPECT_TRUE(ended(printing[0]) < shown(printing[1]) || ended(printing[1]) < shown(printing[0])) << all;
}

}  // namespace
