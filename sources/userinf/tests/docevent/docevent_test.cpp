// DrvDocumentEvent on a printer installed in the spooler: the record a DC gets, the job hand-off
// at document start, aborted documents; and the hand-off's pure rules as tables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <drvui/handoff.h>
#include <drvui/print_time.h>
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
    if (!c.input) EXPECT_EQ(got->dmPublic.dmCopies, 3);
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
  // The Save As dialog did not accept (0): the progress flag is 0.
  const std::string expected = "\"" + winlayer::ToUtf8(program) + "\" " + std::to_string(job) + "," +
                               std::to_string(*postPrint) + ",0," + winlayer::ToUtf8(registryName_);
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
    if (c.postPrintId) ASSERT_TRUE(REG_SetJobPostPrintId(record_.get(), job, postPrintId));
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

}  // namespace
