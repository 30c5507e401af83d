// A real job through the port monitor, then Jobstarter: the test prints a record stream to the
// installed printer, the spooler runs Qvportmon, which leaves the job's hand-over keys and page
// files; Jobstarter, started with the command line Drvui gives it, follows them to the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <settings/devmode.h>
#include <settings/settings.h>
#include <win/layer.h>
#include <win/windows.h>
#include <winlayer/state_root_test.h>

#include "handover.h"
#include "redirect.h"
#include "loopback_server.h"

namespace {

constexpr const char16_t* kPrinter = u"Quorvane PDF";
constexpr DWORD kP = 34;
constexpr DWORD kSignature = 0x8000F44F;

std::u16string U16(const std::string& s) { return winlayer::FromUtf8(s); }

DWORD RunProgram(std::u16string line, LPVOID environment = nullptr) {
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, environment ? CREATE_UNICODE_ENVIRONMENT : 0,
                      environment, nullptr, &si, &pi))
    return 999;
  CloseHandle(pi.hThread);
  // Bounded, so that a fault fails the test instead of hanging it.
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 240000), WAIT_OBJECT_0);
  DWORD code = 998;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  return code;
}

class PortmonJobTest : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    const std::string bin = winlayer::testing::ProgramFolder();
    ASSERT_EQ(RunProgram(U16("\"" + bin + "/qvprinter\" install --data \"" + std::string(QV_SOURCE_DIR) +
                             "/tools/data/QUORVANE.INI\"")),
              0u);
    out_ = Root() + "/out";
    std::filesystem::create_directories(out_);
  }

  std::string Recorder() const { return winlayer::testing::ProgramFolder() + "/qvrecorder"; }
  std::string Log() const { return Root() + "/recorder.log"; }

  QuorvaneDEVMODE Settings() const {
    QuorvaneDEVMODE dm{};
    dm.dmPublic.dmSpecVersion = kDevModeSpecVersion;
    dm.dmPublic.dmDriverVersion = kDevModeDriverVersion;
    dm.dmPublic.dmSize = kDevModePublicSize;
    dm.dmPublic.dmDriverExtra = kDevModeDriverExtra;
    std::char_traits<char16_t>::copy(dm.dmPublic.dmDeviceName, kPrinter, std::char_traits<char16_t>::length(kPrinter));
    dm.FileFormat = 40;
    dm.PDFFlags = 0x200;
    DEVMODE_SetOutputDirectory(&dm, U16(out_).c_str());
    DEVMODE_SetFileNamePrefix(&dm, u"JOB");
    DEVMODE_SetRedirectPrintingEnabled(&dm);
    DEVMODE_SetStartApplicationEnabled(&dm);
    DEVMODE_SetApplicationPath(&dm, U16(Recorder()).c_str());
    return dm;
  }

  static void Record(std::vector<BYTE>& s, DWORD command, const void* payload, DWORD length) {
    const DWORD header[4] = {kSignature, 16, command, length};
    s.insert(s.end(), reinterpret_cast<const BYTE*>(header), reinterpret_cast<const BYTE*>(header) + 16);
    s.insert(s.end(), static_cast<const BYTE*>(payload), static_cast<const BYTE*>(payload) + length);
  }

  // A one-bit page of 64 x 32 pixels.
  static std::vector<BYTE> Page(const QuorvaneDEVMODE& dm) {
    std::vector<BYTE> s;
    Record(s, 2, &dm, sizeof(dm));
    std::vector<BYTE> dib(40 + 8 + 8 * 32, 0xFF);
    BITMAPINFOHEADER info{};
    info.biSize = 40;
    info.biWidth = 64;
    info.biHeight = 32;
    info.biPlanes = 1;
    info.biBitCount = 1;
    info.biSizeImage = 8 * 32;
    info.biXPelsPerMeter = info.biYPelsPerMeter = 11811;
    info.biClrUsed = 2;
    std::memcpy(dib.data(), &info, 40);
    const DWORD palette[2] = {0, 0x00FFFFFF};
    std::memcpy(dib.data() + 40, palette, 8);
    Record(s, 6, dib.data(), static_cast<DWORD>(dib.size()));
    return s;
  }

  static bool Write(HANDLE printer, const std::vector<BYTE>& bytes) {
    DWORD written = 0;
    return WritePrinter(printer, const_cast<BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()), &written) &&
           written == bytes.size();
  }

  // Prints `pages` pages; a job cut short is aborted after them instead of ended. Gives the job id.
  DWORD Print(int pages, bool complete, const QuorvaneDEVMODE* settings = nullptr,
              std::u16string document = u"Quarterly report") {
    std::u16string name = kPrinter;
    HANDLE printer = nullptr;
    EXPECT_TRUE(OpenPrinterW(name.data(), &printer, nullptr));
    std::u16string raw = u"RAW";
    DOC_INFO_1W doc{document.data(), nullptr, raw.data()};
    const DWORD job = StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&doc));
    EXPECT_NE(job, 0u);
    // Drvui's hand-off: the job's post-print id, before the stream's first byte.
    HKEY key = nullptr;
    const std::u16string path = u"SOFTWARE\\Quorvane Software LLC\\" + name + u"\\" + U16(std::to_string(job));
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, u"PostPrintID", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&kP), sizeof(kP));
    RegCloseKey(key);

    const QuorvaneDEVMODE dm = settings ? *settings : Settings();
    std::vector<BYTE> start;
    Record(start, 1, &dm, sizeof(dm));
    EXPECT_TRUE(Write(printer, start));
    for (int i = 0; i < pages; ++i) EXPECT_TRUE(Write(printer, Page(dm)));
    if (complete) {
      std::vector<BYTE> end;
      Record(end, 4, nullptr, 0);
      EXPECT_TRUE(Write(printer, end));
      EXPECT_TRUE(EndDocPrinter(printer));
    } else {
      EXPECT_TRUE(AbortPrinter(printer));
    }
    ClosePrinter(printer);
    return job;
  }

  static std::u16string Text(const std::u16string& path, const char16_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return u"<no key>";
    WCHAR text[1024] = {};
    DWORD bytes = sizeof(text) - 2;
    DWORD type = 0;
    const LSTATUS status = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(text), &bytes);
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? std::u16string(text) : u"<none>";
  }
  static DWORD Number(const std::u16string& path, const char16_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return 0xFFFFFFFF;
    DWORD value = 0xFFFFFFFF;
    DWORD bytes = sizeof(value);
    RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<LPBYTE>(&value), &bytes);
    RegCloseKey(key);
    return value;
  }
  static bool KeyExists(const std::u16string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
  }

  // The monitor's last word on the job is its status.
  static bool WaitForJobStatus() {
    const std::u16string post = jobstarter::HandoverKeyPath(kPrinter, u"PostPrint_TMP", kP);
    for (int i = 0; i < 6000; ++i) {
      // One read: the monitor makes the key some time before it writes the status in it, and
      // a key missing at one read and found without the value at the next is neither.
      const std::u16string status = Text(post, u"Job Status");
      if (status != u"<none>" && status != u"<no key>") return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  DWORD RunJobstarter(DWORD job) {
    std::u16string env;
    for (char** e = environ; *e; ++e) env += U16(*e) + u'\0';
    env += U16("QV_RECORDER_LOG=" + Log()) + u'\0';
    env += U16(std::string(winlayer::kTimeScaleVariable) + "=100") + u'\0';
    env += u'\0';
    return RunProgram(u"\"" + U16(winlayer::testing::ProgramFolder() + "/Jobstarter") + u"\" " +
                          U16(std::to_string(job)) + u"," + U16(std::to_string(kP)) + u",0," + kPrinter,
                      env.data());
  }

  std::string Recorded() const {
    std::ifstream in(Log());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The arguments of each start, in the order of the starts: the programs write their records
  // as they run, so the process ids, handed out in turn, give the order. The ids wrap round at
  // the system's limit (32768 on many machines, soon reached on a busy one): the first start is
  // the one after the widest gap between the ids seen, going round.
  std::vector<std::vector<std::string>> Starts() const {
    std::vector<std::pair<long, std::vector<std::string>>> starts(1);
    std::istringstream in(Recorded());
    for (std::string line; std::getline(in, line);) {
      if (line == "end") starts.emplace_back();
      else if (line.rfind("arg=", 0) == 0) starts.back().second.push_back(line.substr(4));
      else if (line.rfind("pid=", 0) == 0) starts.back().first = std::stol(line.substr(4));
    }
    starts.pop_back();
    std::stable_sort(starts.begin(), starts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    if (starts.size() > 1) {
      long limit = 32768;
      std::ifstream("/proc/sys/kernel/pid_max") >> limit;
      std::size_t first = 0;
      long widest = starts.front().first + limit - starts.back().first;
      for (std::size_t i = 1; i < starts.size(); ++i)
        if (starts[i].first - starts[i - 1].first > widest) {
          widest = starts[i].first - starts[i - 1].first;
          first = i;
        }
      std::rotate(starts.begin(), starts.begin() + static_cast<std::ptrdiff_t>(first), starts.end());
    }
    std::vector<std::vector<std::string>> arguments;
    for (auto& start : starts) arguments.push_back(std::move(start.second));
    return arguments;
  }

  std::string out_;
};

TEST_F(PortmonJobTest, OnRequestEachPageIsWrittenBehindThePrefix) {
  setenv("QVPORTMON_FORWARD_PREFIX", "1", 1);
  Print(1, true);
  const bool finished = WaitForJobStatus();
  unsetenv("QVPORTMON_FORWARD_PREFIX");
  ASSERT_TRUE(finished);
  const std::u16string key = jobstarter::ForwardingKeyPath(kPrinter, kP, 1);
  std::ifstream emf(winlayer::HostPath(Text(key, u"Forwarding")), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(emf)), std::istreambuf_iterator<char>());
  ASSERT_GE(bytes.size(), 24u + 88u);
  DWORD magic = 0, type = 0, signature = 0;
  std::memcpy(&magic, bytes.data(), 4);
  std::memcpy(&type, bytes.data() + 24, 4);
  std::memcpy(&signature, bytes.data() + 24 + 40, 4);
  EXPECT_EQ(magic, jobstarter::kForwardedPrefixMagic);
  EXPECT_EQ(type, 1u);
  EXPECT_EQ(signature, 0x464D4520u);
  EXPECT_EQ(Number(key, u"Size"), bytes.size());
}

TEST_F(PortmonJobTest, AFinishedJobsPagesAreFollowedAndItsApplicationStarts) {
  const DWORD job = Print(3, true);
  ASSERT_TRUE(WaitForJobStatus());

  // What the monitor left: the pages with their metafiles and records, the control key, the
  // post-print key.
  std::vector<std::string> files;
  for (DWORD page = 1; page <= 3; ++page) {
    const std::u16string key = jobstarter::ForwardingKeyPath(kPrinter, kP, page);
    EXPECT_EQ(Text(key, u"Ready"), u"YES") << page;
    EXPECT_EQ(Number(key, u"DevModeSize"), kDevModeTotalSize);
    files.push_back(winlayer::HostPath(Text(key, u"Forwarding")));
    std::ifstream emf(files.back(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(emf)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), 88u) << files.back();
    DWORD type = 0, signature = 0;
    std::memcpy(&type, bytes.data(), 4);
    std::memcpy(&signature, bytes.data() + 40, 4);
    EXPECT_EQ(type, 1u);
    EXPECT_EQ(signature, 0x464D4520u);
    EXPECT_EQ(Number(key, u"Size"), bytes.size());
    // A whole metafile the layer reads back, the page a picture over its frame.
    HENHMETAFILE page = SetEnhMetaFileBits(static_cast<UINT>(bytes.size()), reinterpret_cast<const BYTE*>(bytes.data()));
    ASSERT_NE(page, nullptr);
    bool picture = false;
    EnumEnhMetaFile(
        nullptr, page,
        [](HDC, HANDLETABLE*, const ENHMETARECORD* r, int, LPARAM p) {
          *reinterpret_cast<bool*>(p) |= r->iType == EMR_STRETCHDIBITS;
          return 1;
        },
        &picture, nullptr);
    EXPECT_TRUE(picture);
    DeleteEnhMetaFile(page);
  }
  const std::u16string control = jobstarter::ForwardingKeyPath(kPrinter, kP, 0);
  EXPECT_EQ(Text(control, u"Ready"), u"YES");
  EXPECT_EQ(Number(control, u"PAGENUMBER"), 3u);
  const std::u16string post = jobstarter::HandoverKeyPath(kPrinter, u"PostPrint_TMP", kP);
  EXPECT_EQ(Text(post, u"Ready"), u"YES");
  EXPECT_EQ(Text(post, u"Job Status"), u"Job Finished");
  const std::u16string pdf = Text(post, u"Output Filename");
  EXPECT_TRUE(std::filesystem::exists(winlayer::HostPath(pdf))) << winlayer::ToUtf8(pdf);

  EXPECT_EQ(RunJobstarter(job), 0u);
  for (const auto& f : files) EXPECT_FALSE(std::filesystem::exists(f)) << f;
  for (DWORD page = 0; page <= 3; ++page) EXPECT_FALSE(KeyExists(jobstarter::ForwardingKeyPath(kPrinter, kP, page)));
  EXPECT_FALSE(KeyExists(post));
  // The application runs on after Jobstarter: its record is waited for, bounded.
  for (int i = 0; i < 2000 && Recorded().find("end\n") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_NE(Recorded().find("arg=" + winlayer::ToUtf8(pdf) + "\n"), std::string::npos) << Recorded();
}

// With parameters passed, the application gets them in the order of the settings, each a whole
// argument whatever the document is called; the custom parameter as the user typed it.
TEST_F(PortmonJobTest, TheApplicationGetsItsParametersInOrderEachWhole) {
  QuorvaneDEVMODE dm = Settings();
  DEVMODE_ClearRedirectPrintingEnabled(&dm);
  DEVMODE_SetPassParametersEnabled(&dm);
  const DWORD order[] = {1, 3, 4, 2, 8, 7};
  for (DWORD i = 0; i < std::size(order); ++i) DEVMODE_SetStartApplicationParameterOrder(&dm, i, order[i]);
  DEVMODE_SetCustomStartApplicationParameter(&dm, u"--fast --copies 2");
  const std::u16string document = u"Q3 \"final\" report \\";
  const DWORD job = Print(2, true, &dm, document);
  ASSERT_TRUE(WaitForJobStatus());
  const std::u16string post = jobstarter::HandoverKeyPath(kPrinter, u"PostPrint_TMP", kP);
  ASSERT_EQ(Text(post, u"Job Status"), u"Job Finished");
  const std::u16string pdf = Text(post, u"Output Filename");
  EXPECT_EQ(Text(post, u"Command Line"),
            u"\"Q3 \\\"final\\\" report \\\\\" \"" + std::u16string(kPrinter) + u"\" 2 \"\" \"" + pdf +
                u"\" --fast --copies 2");

  EXPECT_EQ(RunJobstarter(job), 0u);
  for (int i = 0; i < 2000 && Recorded().find("end\n") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const std::vector<std::vector<std::string>> expected = {
      {winlayer::ToUtf8(document), winlayer::ToUtf8(kPrinter), "2", "", winlayer::ToUtf8(pdf), "--fast", "--copies",
       "2"}};
  EXPECT_EQ(Starts(), expected) << Recorded();
}

TEST_F(PortmonJobTest, AJobCutShortIsAbortedAndLeavesNothing) {
  const DWORD job = Print(2, false);
  ASSERT_TRUE(WaitForJobStatus());
  const std::u16string post = jobstarter::HandoverKeyPath(kPrinter, u"PostPrint_TMP", kP);
  EXPECT_EQ(Text(post, u"Job Status"), u"Aborted");
  EXPECT_EQ(Text(jobstarter::ForwardingKeyPath(kPrinter, kP, 0), u"Ready"), u"No Redirect");
  const std::string page1 = winlayer::HostPath(Text(jobstarter::ForwardingKeyPath(kPrinter, kP, 1), u"Forwarding"));

  EXPECT_EQ(RunJobstarter(job), 0u);
  EXPECT_FALSE(std::filesystem::exists(page1));
  EXPECT_FALSE(KeyExists(jobstarter::ForwardingKeyPath(kPrinter, kP, 1)));
  EXPECT_FALSE(KeyExists(post));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(Recorded(), "");
}

// What the printer's settings ask for after printing reaches the programs: the monitor writes a
// key for each upload, the TIFF viewer, the preview and the cover page's form filler, and
// Jobstarter starts each program with its arguments, the form filler first (before printing)
// and the application last.
TEST_F(PortmonJobTest, TheSettingsUploadsViewerPreviewAndFormFillerAreHandedOverAndStarted) {
  auto machineText = [](const std::u16string& path, const std::u16string& value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    if (!value.empty())
      RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>((value.size() + 1) * 2));
    RegCloseKey(key);
  };
  machineText(u"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4", u"");
  machineText(u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Leafscope.exe", U16(Recorder()));
  const std::string fillerFolder = Root() + "/filler";
  std::filesystem::create_directories(fillerFolder);
  std::filesystem::copy_file(Recorder(), fillerFolder + "/Quorvane Form Filler");
  const std::string form = Root() + "/Fax Cover.tif";

  QuorvaneDEVMODE dm = Settings();
  dm.FileFormat = 3;  // a TIFF output, which the viewer and the form filler take
  const std::u16string recorder = U16(Recorder());
  ASSERT_TRUE(REG_SetSharePointUpload(&dm, 1));
  ASSERT_TRUE(REG_SetPostPrintSharePointUtility(&dm, recorder.c_str()));
  ASSERT_TRUE(REG_SetPostPrintFtpUpload(&dm, 1));
  ASSERT_TRUE(REG_SetPostPrintFtpSendingProgram(&dm, recorder.c_str()));
  ASSERT_TRUE(REG_SetPostPrintHttpUpload(&dm, 1));
  ASSERT_TRUE(REG_SetPostPrintHttpUtility(&dm, recorder.c_str()));
  ASSERT_TRUE(REG_SetPostPrintDatabaseUpload(&dm, 1));
  ASSERT_TRUE(REG_SetPostPrintDatabaseUtility(&dm, recorder.c_str()));
  ASSERT_TRUE(REG_SetPostPrintMFilesUpload(&dm, 1));
  ASSERT_TRUE(REG_SetPostPrintMFilesUtility(&dm, recorder.c_str()));
  ASSERT_TRUE(REG_SetPostPrintOpenLeafscope(&dm, 1));
  ASSERT_TRUE(REG_SetPostPrintPreviewWindow(&dm, 1));
  ASSERT_TRUE(REG_SetPostPrintPreviewWindowOverlay(&dm, u"C:\\Forms\\Overlay.emf"));
  ASSERT_TRUE(REG_SetCoverPageEnableCoverPage(&dm, 1));
  ASSERT_TRUE(REG_SetCoverPageEnableDefaultCoverPage(&dm, 1));
  ASSERT_TRUE(REG_SetCoverPageDefaultCoverPage(&dm, U16(form).c_str()));
  ASSERT_TRUE(REG_SetCoverPageFillerDirectory(&dm, U16(fillerFolder).c_str()));
  ASSERT_TRUE(REG_SetCoverPageStartBeforePrinting(&dm, 1));

  const DWORD job = Print(2, true, &dm);
  ASSERT_TRUE(WaitForJobStatus());
  const std::u16string post = jobstarter::HandoverKeyPath(kPrinter, u"PostPrint_TMP", kP);
  const std::u16string output = Text(post, u"Output Filename");
  EXPECT_EQ(Number(post, u"Post Print Flags"), 0x8u | 0x20 | 0x40 | 0x80 | 0x100 | 0x200);
  const std::u16string preview = jobstarter::HandoverKeyPath(kPrinter, u"Preview_TMP", kP);
  EXPECT_EQ(Text(preview, u"Pipe Name").rfind(u"\\\\.\\pipe\\", 0), 0u);
  EXPECT_NE(Text(preview, u"Abort Event Name"), u"<none>");
  EXPECT_EQ(Text(preview, u"Overlay"), u"C:\\Forms\\Overlay.emf");
  EXPECT_EQ(Number(preview, u"Flags"), 1u);
  EXPECT_EQ(Text(preview, u"Ready"), u"YES");
  const std::u16string filler = jobstarter::HandoverKeyPath(kPrinter, u"FormFiller_TMP", kP);
  EXPECT_EQ(Text(filler, u"Command Line"), u"\"" + U16(form) + u"\"");
  EXPECT_EQ(Text(filler, u"Ready"), u"YES");
  struct Kind {
    const char16_t* kind;
    const char16_t* programValue;
  } kinds[] = {{u"SharePoint_TMP", u"SharePoint utility"}, {u"QXFTP_TMP", u"FTP sending program"},
               {u"HTTP_TMP", u"HTTP utility"},             {u"DB_TMP", u"Database utility"},
               {u"MFiles_TMP", u"M-Files utility"},        {u"Leafscope_TMP", u"Tiff Viewer Path"}};
  for (const Kind& k : kinds) {
    const std::u16string key = jobstarter::HandoverKeyPath(kPrinter, k.kind, kP);
    SCOPED_TRACE(winlayer::ToUtf8(key));
    EXPECT_EQ(Text(key, k.programValue), recorder);
    EXPECT_EQ(Text(key, u"Group Filename"), output);
    EXPECT_EQ(Text(key, u"Ready"), u"YES");
  }

  EXPECT_EQ(RunJobstarter(job), 0u);
  // The programs run on after Jobstarter: their records are waited for, bounded.
  for (int i = 0; i < 2000 && Starts().size() < 8; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const std::string out = winlayer::ToUtf8(output);
  auto keyPath = [](const char* kind) { return "SOFTWARE\\Quorvane Software LLC\\Quorvane PDF\\" + std::string(kind) + "\\34"; };
  const std::vector<std::vector<std::string>> expected = {
      {form},
      {keyPath("SharePoint_TMP"), out},
      {keyPath("QXFTP_TMP"), out},
      {"Quorvane PDF", out},
      {"Quorvane PDF", out, keyPath("MFiles_TMP")},
      {"Quorvane PDF", out, keyPath("DB_TMP")},
      {"-PD", "Quorvane PDF", out, keyPath("Leafscope_TMP")},
      {out},
  };
  EXPECT_EQ(Starts(), expected) << Recorded();
  // The application waits for the database upload to end, so its record comes after that one.
  const std::string record = Recorded();
  const std::size_t application = record.find("cmdline=\"" + Recorder() + "\" \"" + out + "\"\n");
  ASSERT_NE(application, std::string::npos) << record;
  EXPECT_GT(application, record.find("arg=" + keyPath("DB_TMP")));
  EXPECT_NE(Recorded().find("Quorvane Form Filler.exe\" \""), std::string::npos) << Recorded();
  for (const char16_t* gone : {u"FormFiller_TMP", u"Preview_TMP", u"HTTP_TMP", u"DB_TMP", u"MFiles_TMP",
                               u"Leafscope_TMP", u"PostPrint_TMP"})
    EXPECT_FALSE(KeyExists(jobstarter::HandoverKeyPath(kPrinter, gone, kP))) << winlayer::ToUtf8(gone);
  // The FTP and SharePoint senders read the rest of their instructions from their keys.
  EXPECT_EQ(Text(jobstarter::HandoverKeyPath(kPrinter, u"QXFTP_TMP", kP), u"FTP sending program"), u"<none>");
  EXPECT_EQ(Text(jobstarter::HandoverKeyPath(kPrinter, u"QXFTP_TMP", kP), u"Group Filename"), output);
}

// A job sent in e-mail and uploaded to FTP: the real sender programs, started by Jobstarter from
// the monitor's keys, deliver the output byte for byte to real servers on the loopback.
TEST_F(PortmonJobTest, EmailAndFtpDeliverTheOutputToTheLoopbackServers) {
  HKEY dotnet = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &dotnet, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(dotnet);
  const std::string mail = Root() + "/mail";
  const std::string ftpRoot = Root() + "/ftp";
  std::filesystem::create_directories(mail);
  std::filesystem::create_directories(ftpRoot);
  loopback::Server smtp({"smtp", mail, "mailer", "Mail-pw1"});
  loopback::Server ftp({"ftp", ftpRoot, "uploader", "Ftp-pw1"});
  ASSERT_NE(smtp.port(), 0);
  ASSERT_NE(ftp.port(), 0);

  QuorvaneDEVMODE dm = Settings();
  const std::u16string folder = U16(winlayer::testing::ProgramFolder());
  ASSERT_TRUE(REG_SetPostPrintSendInEmail(&dm, 1));
  ASSERT_TRUE(REG_SetPostPrintEmailSendingProgram32Bit(&dm, (folder + u"/QxSendEmail").c_str()));
  ASSERT_TRUE(REG_SetEmailSmtpServer(&dm, u"127.0.0.1"));
  ASSERT_TRUE(REG_SetEmailSmtpPort(&dm, U16(std::to_string(smtp.port())).c_str()));
  ASSERT_TRUE(REG_SetEmailSmtpUserName(&dm, u"mailer"));
  ASSERT_TRUE(REG_SetEmailSmtpPassword(&dm, u"Mail-pw1"));
  ASSERT_TRUE(REG_SetEmailSmtpSenderEmail(&dm, u"printer@example.test"));
  ASSERT_TRUE(REG_SetEmailTo(&dm, u"office@example.test"));
  ASSERT_TRUE(REG_SetEmailSubject(&dm, u"Printed"));
  ASSERT_TRUE(REG_SetPostPrintFtpUpload(&dm, 1));
  ASSERT_TRUE(REG_SetPostPrintFtpSendingProgram(&dm, (folder + u"/QxUploadToFTP").c_str()));
  const int connection = REG_AddFtpConnection(&dm, u"Loopback");
  ASSERT_GT(connection, 0);
  ASSERT_TRUE(REG_SetFtpServerAddress(&dm, connection, u"127.0.0.1"));
  ASSERT_TRUE(REG_SetFtpPort(&dm, connection, ftp.port()));
  ASSERT_TRUE(REG_SetFtpLoginName(&dm, connection, u"uploader"));
  ASSERT_TRUE(REG_SetFtpPassword(&dm, connection, u"Ftp-pw1"));
  ASSERT_TRUE(REG_SetFtpRemoteDirectory(&dm, connection, u"/jobs"));
  ASSERT_TRUE(REG_SetFtpIsPassive(&dm, connection, TRUE));
  ASSERT_TRUE(REG_SetFtpSelectedConnection(&dm, connection));

  const DWORD job = Print(2, true, &dm);
  ASSERT_TRUE(WaitForJobStatus());
  const std::u16string output = Text(jobstarter::HandoverKeyPath(kPrinter, u"PostPrint_TMP", kP), u"Output Filename");
  std::ifstream in(winlayer::HostPath(output), std::ios::binary);
  const std::string pdf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(pdf.size(), 100u);
  EXPECT_EQ(RunJobstarter(job), 0u);

  // The senders run on after Jobstarter: their keys go when they are done, waited for, bounded.
  const std::u16string ftpKey = jobstarter::HandoverKeyPath(kPrinter, u"QXFTP_TMP", kP);
  const std::u16string mailKey = jobstarter::HandoverKeyPath(kPrinter, u"Email_TMP", kP);
  for (int i = 0; i < 6000 && (KeyExists(ftpKey) || KeyExists(mailKey)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(KeyExists(ftpKey));
  EXPECT_FALSE(KeyExists(mailKey));
  const std::u16string name = output.substr(output.find_last_of(u"\\/") + 1);
  std::ifstream uploaded(ftpRoot + "/jobs/" + winlayer::ToUtf8(name), std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(uploaded)), std::istreambuf_iterator<char>()), pdf);
  std::ifstream envelope(mail + "/1.env");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(envelope)), std::istreambuf_iterator<char>()),
            "from printer@example.test\nto office@example.test\n");
  std::ifstream message(mail + "/1.eml", std::ios::binary);
  const std::string eml((std::istreambuf_iterator<char>(message)), std::istreambuf_iterator<char>());
  EXPECT_NE(eml.find(winlayer::ToUtf8(name)), std::string::npos);
  // The attachment, base64 decoded, is the output.
  const std::size_t start = eml.find("\r\n\r\n", eml.find("filename="));
  const std::size_t end = eml.find("\r\n--", start);
  ASSERT_NE(start, std::string::npos);
  static const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string attached;
  unsigned bits = 0;
  int count = 0;
  for (std::size_t i = start + 4; i < end; ++i) {
    const std::size_t v = digits.find(eml[i]);
    if (v == std::string::npos) continue;
    bits = (bits << 6) | static_cast<unsigned>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      attached += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  EXPECT_EQ(attached, pdf);
}

// A job whose Save As dialog chose to send it in e-mail, with its own server and message: the
// e-mail sender's key carries the job's choices, not the printer's.
TEST_F(PortmonJobTest, AJobsOwnEmailChoicesReachTheEmailSender) {
  QuorvaneDEVMODE dm = Settings();
  DEVMODE_ClearRedirectPrintingEnabled(&dm);
  DEVMODE_ClearStartApplicationEnabled(&dm);
  ASSERT_TRUE(REG_SetPostPrintSendInEmail(&dm, 0));
  ASSERT_TRUE(REG_SetEmailSmtpServer(&dm, u"printer.example.test"));
  ASSERT_TRUE(REG_SetEmailTo(&dm, u"printer-owner@example.test"));
  ASSERT_TRUE(REG_SetEmailSubject(&dm, u"From the printer"));
  ASSERT_TRUE(REG_SetEmailSmtpPassword(&dm, u"Printer-pw"));
  DEVMODE_SetSaveAsOptionEnabled(&dm);
  // The first job of a fresh machine is job 1; its options are there before it prints.
  constexpr DWORD kJob = 1;
  WCHAR hex[64] = {};
  ASSERT_TRUE(EncodeHexText(u"Job-pw", hex, 64));
  ASSERT_TRUE(REG_SetSaveAsJobInt(&dm, 37, kJob, 1));
  const struct {
    int option;
    const char16_t* value;
    const char16_t* name;
  } chosen[] = {{16, u"job.example.test", u"SMTP Server"}, {17, u"2525", u"SMTP Port"},
                {18, u"job-user", u"SMTP UserName"},       {19, hex, u"SMTP Password"},
                {20, u"Yes", u"SMTP Enable SSL"},          {52, u"job@example.test", u"SMTP Sender Email"},
                {23, u"reader@example.test", u"Email To"},  {26, u"Chosen for this job", u"Email Subject"},
                {27, u"A body of its own", u"Email Body"}};
  for (const auto& c : chosen) ASSERT_TRUE(REG_SetSaveAsJobText(&dm, c.option, kJob, c.value));

  ASSERT_EQ(Print(1, true, &dm), kJob);
  ASSERT_TRUE(WaitForJobStatus());
  EXPECT_EQ(Number(jobstarter::HandoverKeyPath(kPrinter, u"PostPrint_TMP", kP), u"Post Print Flags") & 0x2, 0x2u);
  const std::u16string settings = jobstarter::HandoverKeyPath(kPrinter, u"Email_TMP", kP) + u"\\Email Settings";
  for (const auto& c : chosen) EXPECT_EQ(Text(settings, c.name), c.value) << winlayer::ToUtf8(c.name);
}

}  // namespace
