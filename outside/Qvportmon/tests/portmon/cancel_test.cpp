// A job the user cancelled in the preview: the port monitor removes what it made for it (the
// output, its text, the pages handed over for forwarding with their keys) and marks the job, so
// that whoever printed it learns why it has no output.
#include <gtest/gtest.h>

#include <settings/devmode.h>
#include <settings/job_handover.h>
#include <settings/merge_queue.h>
#include <win/layer.h>

#include <winlayer/state_root_test.h>

#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "handover.h"

extern char** environ;

namespace {

using namespace qvportmon;

constexpr const char16_t* kPrinter = u"Cancel Printer";
constexpr DWORD kJob = 12;
constexpr DWORD kP = 34;
const std::u16string kPrinterKey = std::u16string(u"SOFTWARE\\Quorvane Software LLC\\") + kPrinter;

bool Exists(const std::u16string& file) { return GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool KeyExists(const std::u16string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

std::u16string Text(const std::u16string& path, LPCWSTR name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return u"<none>";
  WCHAR text[MAX_PATH] = {};
  DWORD bytes = sizeof text - sizeof(WCHAR), type = 0;
  const LSTATUS status = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(text), &bytes);
  RegCloseKey(key);
  return status == ERROR_SUCCESS && type == REG_SZ ? std::u16string(text) : u"<none>";
}

// A white 24-bit page of 30 x 20 pixels at 300 dpi.
HGLOBAL Page() {
  const LONG width = 30, height = 20;
  const DWORD stride = (width * 3 + 3) / 4 * 4;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(BITMAPINFOHEADER) + stride * height);
  auto* bytes = static_cast<BYTE*>(GlobalLock(block));
  BITMAPINFOHEADER info{};
  info.biSize = sizeof info;
  info.biWidth = width;
  info.biHeight = height;
  info.biPlanes = 1;
  info.biBitCount = 24;
  info.biXPelsPerMeter = info.biYPelsPerMeter = 11811;
  std::memcpy(bytes, &info, sizeof info);
  std::memset(bytes + sizeof info, 0xFF, stride * height);
  GlobalUnlock(block);
  return block;
}

class CancelledJobTest : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    // The job's post-print id, as the printer's UI module leaves it at the start of the document.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (kPrinterKey + u"\\12").c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const DWORD p = kP;
    RegSetValueExW(key, u"PostPrintID", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&p), sizeof p);
    RegCloseKey(key);
    settings_.dmPublic.dmSpecVersion = kDevModeSpecVersion;
    settings_.dmPublic.dmDriverVersion = kDevModeDriverVersion;
    settings_.dmPublic.dmSize = kDevModePublicSize;
    settings_.dmPublic.dmDriverExtra = kDevModeDriverExtra;
    lstrcpynW(settings_.dmPublic.dmDeviceName, kPrinter, CCHDEVICENAME);
    DEVMODE_SetRedirectPrintingEnabled(&settings_);
  }

  // A file of the job's output.
  static std::u16string MakeFile(const char16_t* name) {
    CreateDirectoryW(u"C:\\Out", nullptr);
    const std::u16string path = std::u16string(u"C:\\Out\\") + name;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    return path;
  }

  QuorvaneDEVMODE settings_{};
};

TEST_F(CancelledJobTest, EverythingMadeForTheJobGoesAndTheJobIsMarked) {
  HandoverWriter writer(kJob, kPrinter, u"Doc");
  writer.Started(settings_);
  HGLOBAL page = Page();
  writer.PageMade(1, page, settings_);
  writer.PageMade(2, page, settings_);
  GlobalFree(page);
  const std::u16string pageKey = kPrinterKey + u"\\Forwarding\\34_2";
  const std::u16string pageFile = Text(pageKey, u"Forwarding");
  ASSERT_TRUE(Exists(pageFile));

  Result result;
  result.outcome = Outcome::kWritten;
  result.pages = 2;
  result.outputPath = MakeFile(u"Doc.pdf");
  result.textPath = MakeFile(u"Doc.txt");
  writer.Finished(result);
  ASSERT_EQ(Text(kPrinterKey + u"\\12", u"Output Filename"), result.outputPath);

  writer.DiscardCancelledJob(result);
  EXPECT_FALSE(Exists(result.outputPath));
  EXPECT_FALSE(Exists(result.textPath));
  EXPECT_FALSE(Exists(pageFile));
  EXPECT_FALSE(KeyExists(pageKey));
  EXPECT_FALSE(KeyExists(kPrinterKey + u"\\Forwarding\\34_1"));
  // Whoever printed the job finds no output named and the job marked.
  EXPECT_EQ(Text(kPrinterKey + u"\\12", u"Output Filename"), u"");
  int aborted = 0;
  ASSERT_TRUE(REG_GetJobAbortJob(&settings_, kJob, &aborted));
  EXPECT_EQ(aborted, 1);
}

// The job is kept for as long as the preview is open, however long the user takes: with the
// layer's clock sped up, ten minutes pass with the preview open and the job still held; then a
// cancel, an accept, or a preview whose program has gone each end the wait with their answer.
// The clock's scale is read once a process, so the test runs again in a child of its binary.
constexpr const char* kHoldChild = "QVPORTMON_TEST_PREVIEW_HOLD";

class PreviewHold : public winlayer::testing::StateRootTest {
 protected:
  // Runs this test again in a child with the clock sped up; false when this is that child.
  static bool RunInChild() {
    if (std::getenv(kHoldChild)) return false;
    std::vector<std::string> env;
    const std::string scale = std::string(winlayer::kTimeScaleVariable) + "=";
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind(scale, 0) != 0) env.emplace_back(*e);
    env.push_back(scale + "10000");
    env.push_back(std::string(kHoldChild) + "=1");
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string self = "/proc/self/exe";
    std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data());
    EXPECT_EQ(spawned, 0);
    if (spawned != 0) return true;
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's failures are in its output above";
    return true;
  }
  static std::u16string Name(const char16_t* format) {
    WCHAR name[MAX_PATH] = {};
    wsprintfW(name, format, static_cast<int>(kJob));
    AppendSanitisedPrinterName(name, MAX_PATH, kPrinter);
    return name;
  }
};

TEST_F(PreviewHold, TheJobIsKeptForAsLongAsThePreviewIsOpen) {
  if (RunInChild()) return;
  enum class End { kCancel, kAccept, kGone };
  for (End end : {End::kCancel, End::kAccept, End::kGone}) {
    SCOPED_TRACE(static_cast<int>(end));
    HANDLE preview = CreateEventW(nullptr, TRUE, FALSE, Name(u"Global\\QX_PREVIEW_%d").c_str());
    ASSERT_NE(preview, nullptr);
    PreviewClient client(u"\\\\.\\pipe\\QvNoPreviewPipe", u"Global\\QvTestAbort", kJob, kPrinter);
    std::atomic<int> answer{-1};
    std::thread waiter([&] { answer = client.WaitForEnd() ? 1 : 0; });
    const ULONGLONG start = GetTickCount64();
    Sleep(10 * 60 * 1000);
    ASSERT_GE(GetTickCount64() - start, 10u * 60 * 1000) << "the layer's clock";
    EXPECT_EQ(answer, -1) << "the job was let go with the preview open";
    HANDLE cancel = nullptr;
    if (end == End::kCancel) {
      // As the preview does: its cancel event first, then its own.
      cancel = CreateEventW(nullptr, TRUE, FALSE, Name(u"Global\\QX_PREVIEW_CANCEL_%d").c_str());
      SetEvent(preview);
    } else if (end == End::kAccept) {
      SetEvent(preview);
    } else {
      CloseHandle(preview);
      preview = nullptr;
    }
    waiter.join();
    EXPECT_EQ(answer, end == End::kCancel ? 1 : 0);
    if (cancel) CloseHandle(cancel);
    if (preview) CloseHandle(preview);
  }
}

}  // namespace
