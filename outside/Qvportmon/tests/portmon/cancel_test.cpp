// A job the user cancelled in the preview: the port monitor removes what it made for it (the
// output, its text, the pages handed over for forwarding with their keys) and marks the job, so
// that whoever printed it learns why it has no output.
#include <gtest/gtest.h>

#include <settings/devmode.h>
#include <settings/job_handover.h>

#include <winlayer/state_root_test.h>

#include <cstring>
#include <string>

#include "handover.h"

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

}  // namespace
