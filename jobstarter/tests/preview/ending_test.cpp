// The preview's dealings with the port monitor's job: the settings exchange, whose time-out
// comes from the printer's data file and which a late window must not free twice, and the end
// of the preview, which waits until the job has left the spooler and then deletes only what a
// cancelled job itself left.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <settings/devmode.h>
#include <settings/printer_key.h>
#include <win/layer.h>
#include <win/windows.h>
#include <win/winspool.h>
#include <winlayer/state_root_test.h>

#include "handover.h"
#include "pipe_reader.h"
#include "pipe_server.h"
#include "preview.h"

extern char** environ;

namespace {

using namespace jobstarter;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

constexpr const char16_t* kPrinter = u"Preview Printer";

// A printer whose driver is only a data file, paused so that its port reads nothing of its
// jobs: a job stays queued until the test deletes it.
class PreviewJobTest : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    ASSERT_TRUE(winlayer::SetUserAdministrator(winlayer::CurrentUserName(), true));  // to set up the printer
    WCHAR dir[MAX_PATH];
    DWORD needed = 0;
    ASSERT_TRUE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(dir), sizeof dir, &needed));
    const std::string driverDir = winlayer::HostPath(dir);
    std::filesystem::create_directories(driverDir);
    std::ofstream(driverDir + "/PreviewGfx.dll") << "graphics";
    std::ofstream(driverDir + "/PREVIEW.INI") << "[Default Settings]\r\n";
    std::u16string monitor = u"Idle", environment = SPOOLER_ENVIRONMENT,
                   program = winlayer::FromUtf8(winlayer::testing::ProgramFolder() + "/Qvportmon"), port = u"IDLE:";
    MONITOR_INFO_2W mi{monitor.data(), environment.data(), program.data()};
    ASSERT_TRUE(AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&mi))) << GetLastError();
    PORT_INFO_1W pi{port.data()};
    ASSERT_TRUE(AddPortExW(nullptr, 1, reinterpret_cast<LPBYTE>(&pi), monitor.data())) << GetLastError();
    std::u16string driver = u"Preview Driver", gfx = u"PreviewGfx.dll", ini = u"PREVIEW.INI", ui = u"PreviewUi.dll";
    DRIVER_INFO_2W di{SPOOLER_DRIVER_VERSION, driver.data(), nullptr, gfx.data(), ini.data(), ui.data()};
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 2, reinterpret_cast<LPBYTE>(&di))) << GetLastError();
    std::u16string name = kPrinter;
    PRINTER_INFO_2W info{};
    info.pPrinterName = name.data();
    info.pPortName = port.data();
    info.pDriverName = driver.data();
    printer_ = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
    ASSERT_NE(printer_, nullptr) << GetLastError();
    ASSERT_TRUE(SetPrinterW(printer_, 0, nullptr, PRINTER_CONTROL_PAUSE)) << GetLastError();
    WCHAR dataFile[kSettingsPathChars] = {};
    ASSERT_TRUE(GetDataFileByPrinterName(kPrinter, dataFile));
    dataFile_ = dataFile;
  }
  void TearDown() override {
    if (printer_) ClosePrinter(printer_);
    StateRootTest::TearDown();
  }

  // A whole document, queued.
  DWORD QueueJob() {
    std::u16string document = u"Queued";
    DOC_INFO_1W doc{document.data(), nullptr, nullptr};
    const DWORD job = StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&doc));
    EXPECT_NE(job, 0u) << GetLastError();
    EXPECT_TRUE(EndDocPrinter(printer_));
    return job;
  }

  // "Messaging Timeout 2" of the printer's data file; nullptr removes it.
  void SetMessagingTimeout(const char16_t* value) {
    ASSERT_TRUE(WritePrivateProfileStringW(u"Default Settings", u"Messaging Timeout 2", value, dataFile_.c_str()));
  }

  // The job's settings as the port monitor sends them in the exchange.
  static QuorvaneDEVMODE Settings(const char16_t* printer = kPrinter, WORD driverVersion = kDevModeDriverVersion) {
    QuorvaneDEVMODE dm{};
    dm.dmPublic.dmSpecVersion = kDevModeSpecVersion;
    dm.dmPublic.dmDriverVersion = driverVersion;
    dm.dmPublic.dmSize = kDevModePublicSize;
    dm.dmPublic.dmDriverExtra = kDevModeDriverExtra;
    lstrcpynW(dm.dmPublic.dmDeviceName, printer, CCHDEVICENAME);
    return dm;
  }

  HANDLE printer_ = nullptr;
  std::u16string dataFile_;
};

TEST_F(PreviewJobTest, TheSettingsExchangeTimeOutComesFromTheDataFile) {
  struct Case {
    int line;
    const char16_t* printer;
    WORD driverVersion;
    const char16_t* setting;  // nullptr: not in the data file
    DWORD timeoutMs;
  } cases[] = {
      {__LINE__, kPrinter, 1440, u"-1", 2000},  // records before the setting existed
      {__LINE__, kPrinter, 1441, u"-1", 0x7FFFFFFF},
      {__LINE__, kPrinter, 1441, u"0", 0},
      {__LINE__, kPrinter, kDevModeDriverVersion, u"2500", 2500},
      {__LINE__, kPrinter, kDevModeDriverVersion, nullptr, 10000},
      {__LINE__, u"No Such Printer", kDevModeDriverVersion, u"2500", 10000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    SetMessagingTimeout(c.setting);
    const QuorvaneDEVMODE dm = Settings(c.printer, c.driverVersion);
    EXPECT_EQ(DevModeExchangeTimeout(reinterpret_cast<const BYTE*>(&dm)), c.timeoutMs);
  }
}

// The preview window on a thread of its own, acting on the pipe's messages as the dialog does.
// A window that answers late holds the settings exchange until the reader has given up on it.
class LateWindow {
 public:
  static constexpr UINT kMessage = kPreviewPipeMessage;

  LateWindow() {
    session_ = MakePreviewSession(kPrinter, u"\\\\.\\pipe\\late", u"LateAbort", 7, u"");
    gaveUp_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread_ = std::thread([this, ready] {
      WNDCLASSW wc{};
      wc.lpfnWndProc = Procedure;
      wc.lpszClassName = u"LatePreview";
      RegisterClassW(&wc);
      window_ = CreateWindowExW(0, u"LatePreview", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
      SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
      SetEvent(ready);
      MSG m;
      while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
      DestroyWindow(window_);
      UnregisterClassW(u"LatePreview", nullptr);
    });
    WaitForSingleObject(ready, INFINITE);
    CloseHandle(ready);
  }
  ~LateWindow() {
    PostMessageW(window_, WM_QUIT, 0, 0);
    thread_.join();
    CloseHandle(gaveUp_);
  }
  HWND window() const { return window_; }
  // Told by the client once the reader has given up: the connection ended without an answer.
  void ReaderGaveUp() { SetEvent(gaveUp_); }

  std::atomic<int> sent{0};
  std::atomic<DWORD> errorAfterLateAnswer{0};
  std::atomic<UINT> flagsBeforeLateAnswer{0};
  std::vector<LPARAM> errors;  // the codes of the server's own type-6 records
  std::atomic<int> posted{0};

 private:
  static LRESULT CALLBACK Procedure(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<LateWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (msg != kMessage || !self) return DefWindowProcW(hwnd, msg, wParam, lParam);
    const auto record = reinterpret_cast<HGLOBAL>(wParam);
    if (InSendMessage()) {
      ++self->sent;
      WaitForSingleObject(self->gaveUp_, 60000);
      self->flagsBeforeLateAnswer = GlobalFlags(record);
      SetLastError(0xdeadbeef);
      HandlePreviewMessage(*self->session_, record, lParam);
      self->errorAfterLateAnswer = GetLastError();
      return 1;
    }
    PipeMessage m{};
    std::memcpy(&m, GlobalLock(record), sizeof m);
    GlobalUnlock(record);
    if (m.type == kPipeMessageError) self->errors.push_back(lParam);
    HandlePreviewMessage(*self->session_, record, lParam);
    ++self->posted;
    return 1;
  }

  std::unique_ptr<PreviewSession> session_;
  HANDLE gaveUp_ = nullptr;
  HWND window_ = nullptr;
  std::thread thread_;
};

// The exchange's record is freed once, by whoever gave up on it first. The window here comes to
// the record only once the reader has given up on it: then the reader has freed it and the
// window leaves it alone, with a time-out of its own and with none at all ("Messaging Timeout
// 2" of 0). Under the sanitizers a second free or a use after it would show.
TEST_F(PreviewJobTest, ALateWindowNeverFreesTheSettingsExchangeTwice) {
  struct Case {
    int line;
    const char16_t* timeout;
  } cases[] = {{__LINE__, u"0"}, {__LINE__, u"3000"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    SetMessagingTimeout(c.timeout);
    LateWindow window;
    const char16_t* name = u"\\\\.\\pipe\\late";
    ASSERT_TRUE(WaitForPrnPipe(name, window.window(), LateWindow::kMessage));
    HANDLE client = INVALID_HANDLE_VALUE;
    for (int i = 0; i < 200 && client == INVALID_HANDLE_VALUE; ++i) {
      client = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      if (client == INVALID_HANDLE_VALUE && !WaitNamedPipeW(name, 100)) Sleep(10);
    }
    ASSERT_NE(client, INVALID_HANDLE_VALUE);
    DWORD mode = PIPE_READMODE_MESSAGE, n = 0;
    SetNamedPipeHandleState(client, &mode, nullptr, nullptr);
    PipeMessage record{};
    record.type = QUORVANE_MESSAGE_DEVMODE;
    const QuorvaneDEVMODE dm = Settings();
    ASSERT_TRUE(WriteFile(client, &record, sizeof record, &n, nullptr));
    ASSERT_TRUE(WriteFile(client, &dm, sizeof dm, &n, nullptr));
    // No settings come back: the connection ends once the reader has given up.
    QuorvaneDEVMODE back{};
    n = 0;
    EXPECT_FALSE(ReadFile(client, &back, sizeof back, &n, nullptr) && n == sizeof back);
    CloseHandle(client);
    window.ReaderGaveUp();
    // The window hears why: the server's own error record, code 0 (not processed in time).
    for (int i = 0; i < 6000 && window.posted == 0; ++i) Sleep(10);
    ASSERT_EQ(window.posted, 1);
    ASSERT_EQ(window.errors.size(), 1u);
    EXPECT_EQ(window.errors[0], kPipeErrorNotProcessed);
    if (c.timeout != std::u16string_view(u"0")) {
      // The window took the message from its queue in time but came to it late. (With no time
      // at all the reader may take it back before the window sees it.)
      ASSERT_EQ(window.sent, 1);
    }
    if (window.sent == 1) {
      // The reader freed it; the late window did not touch it again.
      EXPECT_EQ(window.flagsBeforeLateAnswer, static_cast<UINT>(GMEM_INVALID_HANDLE));
      EXPECT_EQ(window.errorAfterLateAnswer, 0xdeadbeefu);
    }
    ASSERT_TRUE(EndWaitPrnPipe(name));
    HANDLE done = OpenEventW(SYNCHRONIZE, FALSE, PipeDoneEventName(name).c_str());
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(WaitForSingleObject(done, 20000), WAIT_OBJECT_0);
    CloseHandle(done);
  }
}

// The end of the preview waits for the job to leave the spooler, accepted or cancelled; a
// cancelled one then deletes what was announced for it.
TEST_F(PreviewJobTest, TheEndOfThePreviewWaitsUntilTheJobHasLeftTheSpooler) {
  const std::u16string output = u"C:\\Out\\Queued.pdf";
  CreateDirectoryW(u"C:\\Out", nullptr);
  for (bool cancelled : {false, true}) {
    SCOPED_TRACE(cancelled);
    HANDLE file = CreateFileW(output.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    const DWORD job = QueueJob();
    auto session = MakePreviewSession(kPrinter, u"\\\\.\\pipe\\end", u"EndAbort", job, u"");
    PipeMessage announced{};
    announced.type = 3;
    lstrcpynW(announced.outputFile1, output.c_str(), MAX_PATH);
    RecordOutputFiles(*session, announced);
    if (cancelled) {
      // Cancelled, and acknowledged at once by the port monitor.
      CancelPreview(*session);
      SetEvent(session->abortEvent);
      SetEvent(session->cancelEvent);
    }
    std::atomic<bool> ended{false};
    std::thread end([&] {
      WaitForPreviewEnd(session.get());
      ended = true;
    });
    // A few looks at the spooler while the job is still there.
    Sleep(3 * kPreviewJobPollMs);
    const bool endedWhileQueued = ended;
    ASSERT_TRUE(SetJobW(printer_, job, 0, nullptr, JOB_CONTROL_DELETE)) << GetLastError();
    end.join();
    EXPECT_FALSE(endedWhileQueued);
    EXPECT_EQ(GetFileAttributesW(output.c_str()) == INVALID_FILE_ATTRIBUTES, cancelled);
  }
}


// One message to the preview, as the port monitor sends it: a connection of its own, the record,
// then (given) the payload's length and bytes. The connection is kept until the preview has
// read it and hung up: a client gone before the server took the connection loses its message.
bool SendToPreview(const std::u16string& pipe, const PipeMessage& record, const std::vector<BYTE>& payload) {
  HANDLE client = INVALID_HANDLE_VALUE;
  for (int i = 0; i < 3000 && client == INVALID_HANDLE_VALUE; ++i) {
    client = CreateFileW(pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (client == INVALID_HANDLE_VALUE && !WaitNamedPipeW(pipe.c_str(), 100)) Sleep(10);
  }
  if (client == INVALID_HANDLE_VALUE) return false;
  DWORD mode = PIPE_READMODE_MESSAGE, n = 0;
  SetNamedPipeHandleState(client, &mode, nullptr, nullptr);
  bool ok = WriteFile(client, &record, sizeof record, &n, nullptr) != FALSE;
  if (ok && !payload.empty()) {
    const auto length = static_cast<std::uint32_t>(payload.size());
    ok = WriteFile(client, &length, sizeof length, &n, nullptr) &&
         WriteFile(client, payload.data(), length, &n, nullptr);
  }
  BYTE none = 0;
  ok = ok && !ReadFile(client, &none, 1, &n, nullptr);
  CloseHandle(client);
  return ok;
}

void SetKeyText(const std::u16string& path, const char16_t* name, const std::u16string& text) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
  RegCloseKey(key);
}

// Jobstarter, cancelled in the preview, against this test as the port monitor: the job left
// its output, its text and an upload copy, announced them, and stopped at the cancel without
// deleting them. Right after the job has left the queue a new job takes the output's name (a
// fixed name with "Overwrite existing files" on). The new job's file stays; what the cancelled
// job left goes.
TEST_F(PreviewJobTest, ACancelledJobsFilesGoAndANewJobsFileOfTheSameNameStays) {
  constexpr DWORD kP = 41;
  const std::u16string pipe = u"\\\\.\\pipe\\QvLeftFiles", abort = u"QvLeftFilesAbort";
  const std::u16string output = u"C:\\Out\\Fixed.pdf", text = u"C:\\Out\\Fixed.txt",
                       upload = u"C:\\Out\\Fixed upload.pdf";
  const std::string host = winlayer::HostPath(u"C:\\Out");
  std::filesystem::create_directories(host);
  for (const char* name : {"Fixed.pdf", "Fixed.txt", "Fixed upload.pdf"}) std::ofstream(host + "/" + name) << "cancelled job";
  const DWORD job = QueueJob();
  const std::u16string previewKey = HandoverKeyPath(kPrinter, u"Preview_TMP", kP);
  SetKeyText(previewKey, u"Pipe Name", pipe);
  SetKeyText(previewKey, u"Abort Event Name", abort);
  SetKeyText(previewKey, u"Overlay", u"");
  {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, previewKey.c_str(), 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
    const DWORD flags = 1;
    RegSetValueExW(key, u"Flags", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&flags), sizeof flags);
    RegCloseKey(key);
  }
  SetKeyText(previewKey, u"Ready", u"YES");
  SetKeyText(HandoverKeyPath(kPrinter, u"QXFTP_TMP", kP), u"Group Filename", upload);

  const std::string script = Root() + "/cancel.script", record = Root() + "/cancel.record";
  std::ofstream(script) << "expect IDD_PREVIEW_DIALOG\nwait 1010 Page 1 / 1\nclick 2\n";
  std::u16string environment;
  for (char** e = environ; *e; ++e) environment += winlayer::FromUtf8(*e) + u'\0';
  environment += winlayer::FromUtf8("WINLAYER_UI_SCRIPT=" + script) + u'\0';
  environment += winlayer::FromUtf8("WINLAYER_UI_RECORD=" + record) + u'\0';
  environment += u'\0';
  std::u16string line = u"\"" + winlayer::FromUtf8(winlayer::testing::ProgramFolder() + "/Jobstarter") + u"\" " +
                        winlayer::FromUtf8(std::to_string(job) + "," + std::to_string(kP) + ",0,") + kPrinter;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                             environment.data(), nullptr, &si, &pi))
      << GetLastError();
  CloseHandle(pi.hThread);

  // The job's output names, then its page: the user cancels once the page shows.
  PipeMessage names{};
  names.type = 3;
  lstrcpynW(names.outputFile1, output.c_str(), MAX_PATH);
  lstrcpynW(names.outputFile2, text.c_str(), MAX_PATH);
  EXPECT_TRUE(SendToPreview(pipe, names, {}));
  std::vector<BYTE> page(40 + 4 * 12, 0xFF);
  BITMAPINFOHEADER info{};
  info.biSize = 40;
  info.biWidth = 4;
  info.biHeight = 4;
  info.biPlanes = 1;
  info.biBitCount = 24;
  info.biSizeImage = 4 * 12;
  info.biXPelsPerMeter = info.biYPelsPerMeter = 11811;
  std::memcpy(page.data(), &info, sizeof info);
  PipeMessage pageRecord{};
  pageRecord.type = QUORVANE_MESSAGE_MEMIMAGE;
  EXPECT_TRUE(SendToPreview(pipe, pageRecord, page));

  // The monitor hears the cancel, writes nothing more, acknowledges and lets the job go.
  const std::u16string cancelName = PreviewCancelEventName(kPrinter, job);
  HANDLE cancel = nullptr, abortEvent = nullptr;
  for (int i = 0; i < 6000 && !(cancel && abortEvent); ++i) {
    if (!cancel) cancel = OpenEventW(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, cancelName.c_str());
    if (!abortEvent) abortEvent = OpenEventW(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, abort.c_str());
    if (!(cancel && abortEvent)) Sleep(10);
  }
  ASSERT_NE(cancel, nullptr) << ReadAll(record);
  ASSERT_NE(abortEvent, nullptr);
  SetEvent(abortEvent);
  SetEvent(cancel);
  ASSERT_TRUE(SetJobW(printer_, job, 0, nullptr, JOB_CONTROL_DELETE)) << GetLastError();
  // The new job writes its file as the port monitor does: beside it, then over the name.
  std::ofstream(host + "/Fixed.pdf.new") << "new job";
  ASSERT_TRUE(MoveFileExW(u"C:\\Out\\Fixed.pdf.new", output.c_str(), MOVEFILE_REPLACE_EXISTING));

  ASSERT_EQ(WaitForSingleObject(pi.hProcess, 120000), WAIT_OBJECT_0);
  CloseHandle(pi.hProcess);
  CloseHandle(cancel);
  CloseHandle(abortEvent);
  const std::string said = ReadAll(record);
  EXPECT_EQ(said.find("FAILED"), std::string::npos) << said;
  EXPECT_NE(said.find("end IDD_PREVIEW_DIALOG 2"), std::string::npos) << said;
  EXPECT_EQ(ReadAll(host + "/Fixed.pdf"), "new job");
  EXPECT_FALSE(std::filesystem::exists(host + "/Fixed.txt"));
  EXPECT_FALSE(std::filesystem::exists(host + "/Fixed upload.pdf"));
}

}  // namespace
