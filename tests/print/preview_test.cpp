// The page preview in real processes: the tools/ print command prints three pages to the
// installed printer with the preview and an overlay on; the port monitor sends the pages through
// the preview pipe as it makes them and keeps the job until the preview ends; Jobstarter, started
// by the printer's UI module, shows them to a scripted user who pages, zooms and accepts or
// cancels the job.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <settings/devmode.h>
#include <settings/lifecycle.h>
#include <settings/upload_settings.h>
#include <win/layer.h>
#include <win/windows.h>
#include <winlayer/state_root_test.h>
#include <pagemint.h>
#include "processes.h"

extern char** environ;

namespace {

using namespace print_testing;

namespace fs = std::filesystem;

constexpr const char16_t* kPrinter = u"Quorvane PDF";
constexpr const char16_t* kProgram = u"C:\\Program Files\\Post Print\\qvrecorder";
constexpr const char16_t* kOverlay = u"C:\\Forms\\Overlay.bmp";

// A 24-bit bitmap file: a red band, a quarter of a letter page wide at 100 dpi.
std::string OverlayFile() {
  const LONG width = 212, height = 60;
  const DWORD stride = (width * 3 + 3) / 4 * 4;
  std::string bytes(54 + stride * height, '\0');
  const DWORD fileSize = static_cast<DWORD>(bytes.size()), offset = 54;
  bytes[0] = 'B';
  bytes[1] = 'M';
  std::memcpy(&bytes[2], &fileSize, 4);
  std::memcpy(&bytes[10], &offset, 4);
  BITMAPINFOHEADER h{};
  h.biSize = 40;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = 24;
  h.biXPelsPerMeter = h.biYPelsPerMeter = 3937;
  std::memcpy(&bytes[14], &h, 40);
  for (LONG y = 0; y < height; ++y)
    for (LONG x = 0; x < width; ++x) bytes[54 + y * stride + x * 3 + 2] = static_cast<char>(0xFF);
  return bytes;
}

class PreviewPrint : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    ASSERT_EQ(Wait(Spawn({Bin("qvprinter"), "install"}, Root() + "/install.log")), 0);
    const std::string recorder = winlayer::HostPath(kProgram);
    fs::create_directories(fs::path(recorder).parent_path());
    fs::copy_file(Bin("qvrecorder"), recorder, fs::copy_options::overwrite_existing);
    const std::string overlay = winlayer::HostPath(kOverlay);
    fs::create_directories(fs::path(overlay).parent_path());
    std::ofstream(overlay, std::ios::binary) << OverlayFile();
    log_ = Root() + "/recorder.log";
    setenv("QV_RECORDER_LOG", log_.c_str(), 1);
    std::u16string name = kPrinter;
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer_, nullptr));
    ASSERT_TRUE(LoadPrinterDevMode(printer_, record_.get(), FALSE));
    // Only the preview and the application after printing: nothing else opens the output.
    ASSERT_TRUE(REG_SetPostPrintOpenOutputFolder(record_.get(), FALSE));
    ASSERT_TRUE(REG_SetPostPrintViewInDefaultViewer(record_.get(), FALSE));
    ASSERT_TRUE(REG_SetPostPrintPreviewWindow(record_.get(), TRUE));
    ASSERT_TRUE(REG_SetPostPrintPreviewWindowOverlay(record_.get(), kOverlay));
    DEVMODE_SetStartApplicationEnabled(record_.get());
    DEVMODE_SetApplicationPath(record_.get(), kProgram);
    SaveDevMode(printer_, record_.get(), TRUE, TRUE);
  }
  void TearDown() override {
    if (printer_) ClosePrinter(printer_);
    unsetenv("WINLAYER_UI_SCRIPT");
    unsetenv("WINLAYER_UI_RECORD");
    StateRootTest::TearDown();
  }


  // A number under the printer's key (a sub key of it); 0 when missing.
  static DWORD Number(const std::u16string& sub, LPCWSTR value) {
    const std::u16string key = std::u16string(u"SOFTWARE\\Quorvane Software LLC\\") + kPrinter +
                               (sub.empty() ? u"" : u"\\" + sub);
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return 0;
    DWORD data = 0, size = sizeof data, type = 0;
    if (RegQueryValueExW(h, value, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) != ERROR_SUCCESS ||
        type != REG_DWORD)
      data = 0;
    RegCloseKey(h);
    return data;
  }

  // Starts printing three pages, the programs of the print following the script.
  pid_t StartPrint(const std::string& script) {
    const std::string scriptFile = Root() + "/preview.script";
    std::ofstream(scriptFile) << script;
    uiRecord_ = Root() + "/preview.record";
    setenv("WINLAYER_UI_SCRIPT", scriptFile.c_str(), 1);
    setenv("WINLAYER_UI_RECORD", uiRecord_.c_str(), 1);
    const std::string text = Root() + "/three.txt";
    std::ofstream(text) << "Page one\fPage two\fPage three\n";
    const pid_t pid = Spawn({Bin("qvprint"), "--mono", "--dpi", "100", text}, Root() + "/print.log");
    unsetenv("WINLAYER_UI_SCRIPT");
    unsetenv("WINLAYER_UI_RECORD");
    return pid;
  }
  // What qvprint said once it has ended.
  std::string FinishPrint(pid_t pid) {
    Wait(pid);
    return ReadAll(Root() + "/print.log");
  }
  // Prints three pages with Jobstarter's preview following the script; what qvprint said.
  std::string Print(const std::string& script) { return FinishPrint(StartPrint(script)); }

  // Jobstarter's progress window comes with the Save As options of the job: the print's Save As
  // dialog names the output, then the script goes on in Jobstarter.
  pid_t StartPrintWithProgress(const std::string& jobstarterSteps) {
    DEVMODE_SetSaveAsOptionEnabled(record_.get());
    SaveDevMode(printer_, record_.get(), TRUE, TRUE);
    fs::create_directories(winlayer::HostPath(u"C:\\Output"));
    return StartPrint("program qvprint\n"
                      "expect GetSaveFileName\n"
                      "type 1148 C:\\Output\\Three Pages\n"
                      "click 1\n"
                      "program Jobstarter\n" +
                      jobstarterSteps);
  }
  // Waits a bounded while for a line of the UI driver's record.
  bool Recorded(const std::string& line) {
    return Eventually([&] { return ReadAll(uiRecord_).find(line) != std::string::npos; });
  }
  // The PDF qvprint named; empty when it named none.
  static std::string PdfOf(const std::string& said) {
    const std::size_t at = said.find("PDF: ");
    if (at == std::string::npos) return {};
    return said.substr(at + 5, said.find('\n', at) - at - 5);
  }

  std::vector<std::string> Pdfs() {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(Root(), fs::directory_options::skip_permission_denied))
      if (e.is_regular_file() && e.path().extension() == ".pdf") found.push_back(e.path().string());
    return found;
  }

  static std::string Picture(const char* name) {
    fs::create_directories(QV_PICTURE_DIR);
    return std::string(QV_PICTURE_DIR) + "/" + name;
  }

  HANDLE printer_ = nullptr;
  std::unique_ptr<QuorvaneDEVMODE> record_ = std::make_unique<QuorvaneDEVMODE>();
  std::string log_, uiRecord_;
};

TEST_F(PreviewPrint, TheUserPagesZoomsAndAcceptsThePdf) {
  const std::string said = Print("expect IDD_PREVIEW_DIALOG\n"
                                 "wait 1010 Page 1 / 3\n"
                                 "save " + Picture("job_preview_1_arrived.png") + "\n"
                                 "click 1006\n"
                                 "click 1006\n"
                                 "wait 1010 Page 3 / 3\n"
                                 "save " + Picture("job_preview_2_page_3.png") + "\n"
                                 "click 1007\n"
                                 "wait 1011 Zoom: 110%\n"
                                 "drag 1004 8\n"
                                 "wait 1011 Zoom: 50%\n"
                                 "wheel 1001 120 ctrl\n"
                                 "wait 1011 Zoom: 55%\n"
                                 "save " + Picture("job_preview_3_zoomed.png") + "\n"
                                 "click 1\n");
  const std::string record = ReadAll(uiRecord_);
  EXPECT_EQ(record.find("FAILED"), std::string::npos) << record << said;
  EXPECT_NE(record.find("end IDD_PREVIEW_DIALOG 1"), std::string::npos) << record;
  ASSERT_NE(said.find("PDF: "), std::string::npos) << said;
  const std::string pdf = said.substr(said.find("PDF: ") + 5, said.find('\n', said.find("PDF: ")) - said.find("PDF: ") - 5);
  // Accepted: the application after printing is started with the PDF, which stays.
  ASSERT_TRUE(Eventually([&] { return ReadAll(log_).find("\nend") != std::string::npos; })) << ReadAll(log_);
  EXPECT_EQ(Pdfs(), std::vector<std::string>{pdf});
  EXPECT_NE(ReadAll(log_).find(fs::path(pdf).filename().string()), std::string::npos) << ReadAll(log_);
}

TEST_F(PreviewPrint, CancelRemovesTheOutputAndStartsNothing) {
  // The cancel events live while the programs do: watched from the start, kept open to be read.
  std::atomic<bool> stop{false};
  HANDLE events[2] = {nullptr, nullptr};
  std::thread watcher([&] {
    for (int i = 0; i < 24000 && !stop && !(events[0] && events[1]); ++i) {
      const DWORD job = Number(u"", u"LastJobID");
      const DWORD p = job ? Number(winlayer::FromUtf8(std::to_string(job)), u"PostPrintID") : 0;
      if (p) {
        const std::u16string j = winlayer::FromUtf8(std::to_string(job));
        const std::u16string cancel = u"Global\\QX_PREVIEW_CANCEL_" + j + u"_Quorvane_PDF";
        const std::u16string abort = u"Global\\QvPreviewAbort_" + j + u"_" + winlayer::FromUtf8(std::to_string(p));
        if (!events[0]) events[0] = OpenEventW(SYNCHRONIZE, FALSE, cancel.c_str());
        if (!events[1]) events[1] = OpenEventW(SYNCHRONIZE, FALSE, abort.c_str());
      }
      Sleep(5);
    }
  });
  const std::string said = Print("expect IDD_PREVIEW_DIALOG\n"
                                 "wait 1010 Page 1 / 3\n"
                                 "click 2\n");
  const std::string record = ReadAll(uiRecord_);
  EXPECT_EQ(record.find("FAILED"), std::string::npos) << record << said;
  EXPECT_NE(record.find("end IDD_PREVIEW_DIALOG 2"), std::string::npos) << record;
  // The announced output goes once the job has left the queue.
  EXPECT_TRUE(Eventually([&] { return Pdfs().empty(); })) << said;
  stop = true;
  watcher.join();
  // Both cancel events were made by the preview and signalled by the port monitor.
  for (HANDLE e : events) {
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
    CloseHandle(e);
  }
  // Jobstarter deletes the output after its loop: no program it would start comes later.
  EXPECT_FALSE(fs::exists(log_)) << ReadAll(log_);
}

// A print of twelve pages with its text output, cancelled in the preview at any moment: before
// the first page has shown, after the first, after the last. The port monitor stops and removes
// everything it made for the job, so no PDF and no text file is left anywhere, and the print
// command says why it has no PDF. Accepted, the same print gives the twelve pages and the text.
TEST_F(PreviewPrint, ACancelAtAnyMomentLeavesNoOutputAndOkKeepsIt) {
  const std::string twelve = Root() + "/twelve.txt";
  {
    std::ofstream text(twelve);
    for (int page = 1; page <= 12; ++page) text << "Page " << page << (page < 12 ? "\f" : "\n");
  }
  // With the gate the port monitor waits after each page it has read for the test's word, so
  // that the user's cancel comes while it holds that page.
  HANDLE gate = CreateEventW(nullptr, FALSE, FALSE, u"QvTestCancelGate");
  ASSERT_NE(gate, nullptr);
  struct Printed {
    int code;
    std::string said, record;
    HANDLE cancel;  // the preview's cancel event, when it made one
  };
  const auto print = [&](const std::string& steps, bool gated) {
    const std::string scriptFile = Root() + "/twelve.script";
    std::ofstream(scriptFile) << "expect IDD_PREVIEW_DIALOG\n" << steps;
    uiRecord_ = Root() + "/twelve.record";
    fs::remove(uiRecord_);
    setenv("WINLAYER_UI_SCRIPT", scriptFile.c_str(), 1);
    setenv("WINLAYER_UI_RECORD", uiRecord_.c_str(), 1);
    if (gated) setenv("QVPORTMON_PAGE_GATE", "QvTestCancelGate", 1);
    const DWORD lastJob = Number(u"", u"LastJobID");
    const pid_t pid =
        Spawn({Bin("qvprint"), "--mono", "--dpi", "100", "--text", "plain", twelve}, Root() + "/print.log");
    unsetenv("WINLAYER_UI_SCRIPT");
    unsetenv("WINLAYER_UI_RECORD");
    unsetenv("QVPORTMON_PAGE_GATE");
    Printed p{-1, {}, {}, nullptr};
    if (gated) {
      // Once this job's preview has made its cancel event the monitor is let go from its page.
      Eventually([&] {
        const DWORD job = Number(u"", u"LastJobID");
        if (job == lastJob) return false;
        const std::u16string name =
            u"Global\\QX_PREVIEW_CANCEL_" + winlayer::FromUtf8(std::to_string(job)) + u"_Quorvane_PDF";
        return job && (p.cancel = OpenEventW(SYNCHRONIZE, FALSE, name.c_str())) != nullptr;
      });
      SetEvent(gate);
    }
    p.code = Wait(pid);
    p.said = ReadAll(Root() + "/print.log");
    p.record = ReadAll(uiRecord_);
    return p;
  };
  const auto outputs = [&] {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(Root(), fs::directory_options::skip_permission_denied))
      if (e.is_regular_file() && (e.path().extension() == ".pdf" || e.path().extension() == ".txt") &&
          e.path() != twelve)
        found.push_back(e.path().string());
    return found;
  };

  struct Case {
    const char* when;
    std::string steps;  // Jobstarter's, in the preview
    bool gated;
  } cases[] = {
      {"before the first page", "click 2\n", true},
      {"after page 1", "wait 1010 Page 1 / 1\nclick 2\n", true},
      {"after the last page", "wait 1010 Page 1 / 12\nclick 1006\nwait 1010 Page 2 / 12\nclick 2\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    Printed p = print(c.steps, c.gated);
    EXPECT_EQ(p.record.find("FAILED"), std::string::npos) << p.record << p.said;
    EXPECT_NE(p.record.find("end IDD_PREVIEW_DIALOG 2"), std::string::npos) << p.record;
    EXPECT_EQ(p.code, 4) << p.said;
    EXPECT_NE(p.said.find("the print was cancelled in the preview: no PDF"), std::string::npos) << p.said;
    EXPECT_EQ(p.said.find("PDF: "), std::string::npos) << p.said;
    // Gone before the print command ended: the monitor removed them before the job left.
    EXPECT_EQ(outputs(), std::vector<std::string>{}) << p.said;
    if (c.gated) {
      // The monitor stopped at the page it held when the user cancelled.
      EXPECT_TRUE(Eventually([&] {
        return ReadAll(Root() + "/print.log").find("cancelled in the preview, stopped after page 1:") != std::string::npos;
      })) << ReadAll(Root() + "/print.log");
    }
    if (p.cancel) {
      // The monitor acknowledged the cancel.
      EXPECT_EQ(WaitForSingleObject(p.cancel, 0), WAIT_OBJECT_0);
      CloseHandle(p.cancel);
    }
  }
  CloseHandle(gate);
  // A cancelled job starts no program after printing.
  EXPECT_FALSE(fs::exists(log_)) << ReadAll(log_);

  const Printed accepted = print("wait 1010 Page 1 / 12\nclick 1\n", false);
  EXPECT_EQ(accepted.record.find("FAILED"), std::string::npos) << accepted.record << accepted.said;
  ASSERT_EQ(accepted.code, 0) << accepted.said;
  const std::string pdf = PdfOf(accepted.said);
  EXPECT_EQ(GetNumberOfPagesInPDFFileW(winlayer::FromUtf8(pdf).c_str()), 12) << accepted.said;
  const std::string text = ReadAll(fs::path(pdf).replace_extension(".txt").string());
  EXPECT_NE(text.find("Page 12"), std::string::npos) << text;
}

// Jobstarter's progress window, the printer paused at first so that its port takes none of the three pages spooled: the
// window shows the job waiting at its first page. Resumed, the port monitor announces the
// preview, and the window closes by itself once the preview has started, while the job is still
// held for it.
TEST_F(PreviewPrint, TheProgressWindowShowsTheJobUntilThePreviewStarts) {
  std::u16string name = kPrinter;
  PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE control = nullptr;
  ASSERT_TRUE(OpenPrinterW(name.data(), &control, &admin));
  ASSERT_TRUE(SetPrinterW(control, 0, nullptr, PRINTER_CONTROL_PAUSE));
  const pid_t print = StartPrintWithProgress("expect IDD_PROGRESS_DIALOG\n"
                                             "wait 1002 Printing page 1 of 3...\n"
                                             "save " + Picture("job_progress_1_waiting.png") + "\n"
                                             "wait end\n"
                                             "expect IDD_PREVIEW_DIALOG\n"
                                             "wait 1010 Page 1 / 3\n"
                                             "save " + Picture("job_progress_2_preview.png") + "\n"
                                             "click 1\n");
  // The port gets the job once the user has seen the window and left it alone.
  const bool waiting = Recorded("Jobstarter: step wait end");
  ASSERT_TRUE(SetPrinterW(control, 0, nullptr, PRINTER_CONTROL_RESUME));
  ClosePrinter(control);
  const std::string said = FinishPrint(print);
  const std::string record = ReadAll(uiRecord_);
  ASSERT_TRUE(waiting) << record << said;
  EXPECT_EQ(record.find("FAILED"), std::string::npos) << record << said;
  EXPECT_NE(record.find("qvprint: dialog GetSaveFileName"), std::string::npos) << record;
  // It closed by itself while the job was still held for the preview: the preview had started.
  const std::size_t closed = record.find("Jobstarter: end IDD_PROGRESS_DIALOG 0");
  const std::size_t accepted = record.find("Jobstarter: end IDD_PREVIEW_DIALOG 1");
  ASSERT_NE(closed, std::string::npos) << record;
  ASSERT_NE(accepted, std::string::npos) << record;
  EXPECT_LT(closed, accepted) << record;
  EXPECT_TRUE(fs::exists(PdfOf(said))) << said;
}

// Without the preview the window follows the pages as the port reads them. The port monitor
// waits at the end of each page for the test's word, given once the window has shown that page,
// so that no page can pass unseen; after the last one the job leaves the spooler and the window
// closes by itself.
TEST_F(PreviewPrint, TheProgressWindowFollowsThePagesAsThePortReadsThem) {
  ASSERT_TRUE(REG_SetPostPrintPreviewWindow(record_.get(), FALSE));
  HANDLE gate = CreateEventW(nullptr, FALSE, FALSE, u"QvTestPageGate");
  ASSERT_NE(gate, nullptr);
  setenv("QVPORTMON_PAGE_GATE", "QvTestPageGate", 1);
  std::string steps = "expect IDD_PROGRESS_DIALOG\n";
  for (int page = 1; page <= 3; ++page)
    steps += "wait 1002 Printing page " + std::to_string(page) + " of 3...\n"
             "save " + Picture(("job_progress_page_" + std::to_string(page) + ".png").c_str()) + "\n";
  const pid_t print = StartPrintWithProgress(steps + "wait end\n");
  unsetenv("QVPORTMON_PAGE_GATE");
  // The spooler's count of the job's pages while the port monitor waits after each one.
  struct Count {
    DWORD printed = 0, total = 0;
  };
  const auto count = [&] {
    Count c;
    const DWORD job = Number(u"", u"LastJobID");
    DWORD needed = 0;
    GetJobW(printer_, job, 2, nullptr, 0, &needed);
    std::vector<BYTE> buffer(needed);
    if (needed >= sizeof(JOB_INFO_2W) && GetJobW(printer_, job, 2, buffer.data(), needed, &needed)) {
      const auto* info = reinterpret_cast<const JOB_INFO_2W*>(buffer.data());
      c = {info->PagesPrinted, info->TotalPages};
    }
    return c;
  };
  for (DWORD page = 1; page <= 3; ++page) {
    SCOPED_TRACE(page);
    // The step after the page's picture has begun: the window showed that page.
    const bool shown = Recorded(page < 3 ? "Jobstarter: step wait 1002 \"Printing page " + std::to_string(page + 1) +
                                               " of 3...\""
                                         : "Jobstarter: step wait end");
    EXPECT_TRUE(shown) << ReadAll(uiRecord_);
    EXPECT_TRUE(Eventually([&] { return count().printed == page; })) << count().printed;
    EXPECT_EQ(count().total, 3u);
    SetEvent(gate);
    if (!shown) break;
  }
  const std::string said = FinishPrint(print);
  CloseHandle(gate);
  // Closed by itself once the job had left the spooler.
  EXPECT_TRUE(Recorded("Jobstarter: end IDD_PROGRESS_DIALOG 0")) << ReadAll(uiRecord_);
  const std::string record = ReadAll(uiRecord_);
  EXPECT_EQ(record.find("FAILED"), std::string::npos) << record << said;
  EXPECT_EQ(record.find("IDD_PREVIEW_DIALOG"), std::string::npos) << record;
  const std::u16string pdf = winlayer::FromUtf8(PdfOf(said));
  EXPECT_EQ(GetNumberOfPagesInPDFFileW(pdf.c_str()), 3) << said;
}

}  // namespace
