// The job hand-off in real processes: the installed printer's UI module, loaded by the spooler
// inside each printing application, starts the post-print program for every document.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <settings/devmode.h>
#include <settings/lifecycle.h>
#include <settings/output_settings.h>
#include <settings/passwords.h>
#include <settings/printer_key.h>
#include <settings/registry_settings.h>
#include <settings/saveas_options.h>
#include <settings/upload_settings.h>
#include <win/layer.h>
#include <win/windows.h>
#include <winlayer/state_root_test.h>
#include "processes.h"

extern char** environ;

namespace {

using namespace print_testing;

namespace fs = std::filesystem;

class HandOff : public winlayer::testing::StateRootTest {
 protected:
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
};

// A printer installed by the tools/ command whose every print asks for the output in its Save
// As dialog, with the recorder (in a folder whose name holds a blank) as its post-print program.
class SaveAsPrint : public HandOff {
 protected:
  void SetUp() override {
    HandOff::SetUp();
    ASSERT_EQ(Wait(Spawn({Bin("qvprinter"), "install"}, Root() + "/install.log")), 0);
    const std::string host = winlayer::HostPath(kProgram);
    fs::create_directories(fs::path(host).parent_path());
    fs::copy_file(Bin("qvrecorder"), host, fs::copy_options::overwrite_existing);
    log_ = Root() + "/recorder.log";
    setenv("QV_RECORDER_LOG", log_.c_str(), 1);
    std::u16string name = kPrinter;
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer_, nullptr));
    ASSERT_TRUE(LoadPrinterDevMode(printer_, record_.get(), FALSE));
    ASSERT_TRUE(REG_SetAppStarterExeName(record_.get(), kProgram));
    ASSERT_TRUE(REG_SetPostPrintOpenOutputFolder(record_.get(), FALSE));
    ASSERT_TRUE(REG_SetPostPrintViewInDefaultViewer(record_.get(), FALSE));
    ASSERT_TRUE(REG_SetMessagingUseWindowsSessionId(record_.get(), TRUE));
    DEVMODE_SetSaveAsOptionEnabled(record_.get());
    SaveDevMode(printer_, record_.get(), TRUE, TRUE);
    fs::create_directories(winlayer::HostPath(kFolder));
    HMODULE resources = LoadLibraryExW(u"Uipack.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(resources, nullptr);
    WCHAR text[100] = {};
    LoadStringW(resources, 780, text, 100);  // the name of format 40 in the type list
    formatName_ = winlayer::ToUtf8(text);
    FreeLibrary(resources);
    ASSERT_FALSE(formatName_.empty());
  }
  void TearDown() override {
    if (printer_) ClosePrinter(printer_);
    unsetenv("WINLAYER_UI_RECORD");
    HandOff::TearDown();
  }
  // Prints one page in a process of its own with the UI script; its exit code, and what it said.
  int Print(const std::string& script, std::string& said) {
    const std::string scriptFile = Root() + "/ui.script";
    std::ofstream(scriptFile) << script;
    uiRecord_ = Root() + "/ui.record";
    setenv("WINLAYER_UI_RECORD", uiRecord_.c_str(), 1);
    const std::string text = Root() + "/page.txt";
    std::ofstream(text) << "One page\n";
    const std::string output = Root() + "/print.log";
    const int status = Wait(Spawn({Bin("qvprint"), "--script", scriptFile, text}, output));
    said = ReadFile(output);
    return status;
  }
  // The job id that qvprint reported; 0 when it said none.
  static DWORD JobOf(const std::string& said) {
    const size_t at = said.find("(job ");
    return at == std::string::npos ? 0 : static_cast<DWORD>(std::strtoul(said.c_str() + at + 5, nullptr, 10));
  }
  std::optional<int> JobInt(int number, DWORD job) {
    int value = 0;
    if (!REG_GetSaveAsJobInt(record_.get(), number, job, &value)) return std::nullopt;
    return value;
  }
  std::optional<std::string> JobText(int number, DWORD job) {
    WCHAR text[600] = {};
    DWORD size = sizeof(text) - sizeof(WCHAR);
    if (!REG_GetSaveAsJobText(record_.get(), number, job, text, &size)) return std::nullopt;
    return winlayer::ToUtf8(text);
  }
  std::optional<int> DefaultInt(int number) {
    int value = 0;
    if (!REG_GetSaveAsDefaultInt(record_.get(), number, &value)) return std::nullopt;
    return value;
  }
  // A value under the printer's key (a sub key of it when given); nullopt when missing.
  std::optional<DWORD> Dword(std::u16string_view sub, LPCWSTR value) {
    std::u16string key = std::u16string(u"SOFTWARE\\Quorvane Software LLC\\") + kPrinter;
    if (!sub.empty()) key += u"\\" + std::u16string(sub);
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return std::nullopt;
    DWORD data = 0, size = sizeof data, type = 0;
    const LONG rc = RegQueryValueExW(h, value, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
    RegCloseKey(h);
    if (rc != ERROR_SUCCESS || type != REG_DWORD) return std::nullopt;
    return data;
  }
  // Every value below a key of the printer, sub keys included, by path and name, with its type
  // and bytes.
  static std::map<std::string, std::string> Tree(const std::u16string& sub) {
    std::map<std::string, std::string> out;
    HKEY h = nullptr;
    const std::u16string key =
        std::u16string(u"SOFTWARE\\Quorvane Software LLC\\") + kPrinter + (sub.empty() ? u"" : u"\\" + sub);
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return out;
    for (DWORD i = 0;; ++i) {
      WCHAR name[260] = {};
      DWORD chars = 260, type = 0, size = 0;
      if (RegEnumValueW(h, i, name, &chars, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
      std::string data(size, '\0');
      chars = 260;
      RegEnumValueW(h, i, name, &chars, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
      out[winlayer::ToUtf8(sub) + "|" + winlayer::ToUtf8(name)] = std::to_string(type) + ":" + data;
    }
    std::vector<std::u16string> children;
    for (DWORD i = 0;; ++i) {
      WCHAR name[260] = {};
      DWORD chars = 260;
      if (RegEnumKeyExW(h, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      children.push_back(name);
    }
    RegCloseKey(h);
    for (const auto& child : children) out.merge(Tree(sub.empty() ? child : sub + u"\\" + child));
    return out;
  }
  // A job's option as the registry holds it, not decoded; nullopt when missing.
  std::optional<std::u16string> RawJobText(DWORD job, LPCWSTR name) {
    const std::u16string key = std::u16string(u"SOFTWARE\\Quorvane Software LLC\\") + kPrinter +
                               u"\\Save As Option Settings\\" + winlayer::FromUtf8(std::to_string(job));
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return std::nullopt;
    WCHAR data[300] = {};
    DWORD size = sizeof data - sizeof(WCHAR), type = 0;
    const LONG rc = RegQueryValueExW(h, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(h);
    if (rc != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
    return std::u16string(data);
  }
  // The recorder's records, waiting a bounded while for the first to end.
  std::vector<std::string> Recorded() {
    std::vector<std::string> lines;
    for (int i = 0; i < 1000; ++i) {
      lines.clear();
      std::istringstream in(ReadFile(log_));
      for (std::string l; std::getline(in, l);) lines.push_back(l);
      if (std::find(lines.begin(), lines.end(), "end") != lines.end()) break;
      Sleep(10);
    }
    return lines;
  }
  // Every PDF under the state root.
  std::vector<std::string> Pdfs() {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(Root(), fs::directory_options::skip_permission_denied))
      if (e.is_regular_file() && e.path().extension() == ".pdf") found.push_back(e.path().string());
    return found;
  }

  static constexpr const char16_t* kPrinter = u"Quorvane PDF";
  static constexpr const char16_t* kProgram = u"C:\\Program Files\\Post Print\\qvrecorder";
  static constexpr const char16_t* kFolder = u"C:\\Chosen Output";
  HANDLE printer_ = nullptr;
  std::unique_ptr<QuorvaneDEVMODE> record_ = std::make_unique<QuorvaneDEVMODE>();
  std::string log_, uiRecord_, formatName_;
};

// Two applications print at once: each document gets its own post-print id, and the recorded
// starts carry the job, that id, the progress flag 0 and the printer's registry name.
TEST_F(HandOff, TwoPrintProcessesAtOnceGetDistinctPostPrintIds) {
  const std::string root = Root();
  ASSERT_EQ(Wait(Spawn({Bin("qvprinter"), "install"}, root + "/install.log")), 0);
  const std::u16string program = u"C:\\Program Files\\Post Print\\qvrecorder";
  const std::string host = winlayer::HostPath(program);
  fs::create_directories(fs::path(host).parent_path());
  fs::copy_file(Bin("qvrecorder"), host, fs::copy_options::overwrite_existing);
  const std::string log = root + "/recorder.log";
  setenv("QV_RECORDER_LOG", log.c_str(), 1);
  {
    std::u16string name = u"Quorvane PDF";
    HANDLE printer = nullptr;
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer, nullptr));
    auto record = std::make_unique<QuorvaneDEVMODE>();
    ASSERT_TRUE(LoadPrinterDevMode(printer, record.get(), FALSE));
    ASSERT_TRUE(REG_SetAppStarterExeName(record.get(), program.c_str()));
    ASSERT_TRUE(REG_SetPostPrintOpenOutputFolder(record.get(), TRUE));
    ClosePrinter(printer);
  }
  const std::string text = root + "/page.txt";
  std::ofstream(text) << "One page\n";
  const pid_t first = Spawn({Bin("qvprint"), text}, root + "/print1.log");
  const pid_t second = Spawn({Bin("qvprint"), text}, root + "/print2.log");
  ASSERT_GT(first, 0);
  ASSERT_GT(second, 0);
  EXPECT_EQ(Wait(first), 0);
  EXPECT_EQ(Wait(second), 0);

  std::vector<std::string> lines;
  for (int i = 0; i < 1000 && lines.size() < 2; ++i) {
    lines.clear();
    std::ifstream in(log);
    for (std::string l; std::getline(in, l);)
      if (l.rfind("cmdline=", 0) == 0) lines.push_back(l.substr(8));
    if (lines.size() < 2) Sleep(10);
  }
  ASSERT_EQ(lines.size(), 2u);
  std::set<std::string> ids;
  for (const std::string& line : lines) {
    const std::string prefix = "\"" + winlayer::ToUtf8(program) + "\" ";
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
    unsigned job = 0, postPrint = 0, progress = 9;
    char rest[300] = {};
    ASSERT_EQ(std::sscanf(line.c_str() + prefix.size(), "%u,%u,%u,%299[^\n]", &job, &postPrint, &progress, rest), 4)
        << line;
    EXPECT_GT(postPrint, 0u);
    EXPECT_EQ(progress, 0u);
    EXPECT_STREQ(rest, "Quorvane PDF");
    ids.insert(std::to_string(postPrint));
  }
  EXPECT_EQ(ids.size(), 2u) << "each document its own post-print id";
}

// The application aborts its document after the first page: the post-print side, started for
// "Open output folder", finds the job marked aborted, and no PDF is written.
TEST_F(HandOff, AnAbortedDocumentIsMarkedForThePostPrintSide) {
  const std::string root = Root();
  ASSERT_EQ(Wait(Spawn({Bin("qvprinter"), "install"}, root + "/install.log")), 0);
  const std::u16string program = u"C:\\Program Files\\Post Print\\qvrecorder";
  const std::string host = winlayer::HostPath(program);
  fs::create_directories(fs::path(host).parent_path());
  fs::copy_file(Bin("qvrecorder"), host, fs::copy_options::overwrite_existing);
  const std::string log = root + "/recorder.log";
  setenv("QV_RECORDER_LOG", log.c_str(), 1);
  {
    std::u16string name = u"Quorvane PDF";
    HANDLE printer = nullptr;
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer, nullptr));
    auto record = std::make_unique<QuorvaneDEVMODE>();
    ASSERT_TRUE(LoadPrinterDevMode(printer, record.get(), FALSE));
    ASSERT_TRUE(REG_SetAppStarterExeName(record.get(), program.c_str()));
    ASSERT_TRUE(REG_SetPostPrintOpenOutputFolder(record.get(), TRUE));
    ClosePrinter(printer);
  }
  const std::string text = root + "/pages.txt";
  {
    std::ofstream out(text);
    for (int i = 0; i < 150; ++i) out << "Line " << i << "\n";  // more than one page
  }
  const std::string output = root + "/print.log";
  ASSERT_EQ(Wait(Spawn({Bin("qvprint"), "--abort-after", "1", text}, output)), 0);
  std::ifstream printed(output);
  const std::string said((std::istreambuf_iterator<char>(printed)), std::istreambuf_iterator<char>());
  EXPECT_NE(said.find("Aborted after 1 page(s)"), std::string::npos) << said;

  std::string line;
  for (int i = 0; i < 1000 && line.empty(); ++i) {
    std::ifstream in(log);
    for (std::string l; std::getline(in, l);)
      if (l.rfind("cmdline=", 0) == 0) line = l;
    if (line.empty()) Sleep(10);
  }
  const size_t blank = line.rfind("\" ");
  ASSERT_NE(blank, std::string::npos) << line;
  unsigned job = 0, postPrint = 0;
  ASSERT_EQ(std::sscanf(line.c_str() + blank + 2, "%u,%u,", &job, &postPrint), 2) << line;
  const std::u16string key = u"SOFTWARE\\Quorvane Software LLC\\Quorvane PDF\\PostPrint_TMP\\" +
                             winlayer::FromUtf8(std::to_string(postPrint));
  const auto read = [&](LPCWSTR value) {
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return std::u16string(u"<no key>");
    WCHAR data[64] = {};
    DWORD size = sizeof data - 2, type = 0;
    const LONG rc = RegQueryValueExW(h, value, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(h);
    return rc == ERROR_SUCCESS ? std::u16string(data, size / 2).c_str() : std::u16string(u"<missing>");
  };
  EXPECT_EQ(winlayer::ToUtf8(read(u"Ready")), "Abort");
  EXPECT_EQ(winlayer::ToUtf8(read(u"Job Status")), "Aborted");
}

// The user names the output in the Save As dialog of the printing process: the folder typed,
// then the name, a format, view and open folder ticked. The job's options, its hand-over
// values and counters, the post-print program's start and the PDF are all where that choice
// and the hand-off put them.
TEST_F(SaveAsPrint, TheDialogOfThePrintingProcessNamesTheOutputAndStartsThePostPrintProgram) {
  std::string said;
  const int status = Print("expect GetSaveFileName\n"
                           "type 1148 C:\\Chosen Output\n"
                           "click 1\n"
                           "choose 1136 " + formatName_ + "\n"
                           "type 1148 Quarterly Report\n"
                           "check 1249\n"
                           "check 1233\n"
                           "click 1\n",
                           said);
  const std::string record = ReadFile(uiRecord_);
  EXPECT_EQ(record.find("FAILED"), std::string::npos) << record;
  EXPECT_NE(record.find("dialog GetSaveFileName"), std::string::npos) << record;
  ASSERT_EQ(status, 0) << said;
  const std::string pdf = winlayer::HostPath(u"C:\\Chosen Output\\Quarterly Report.pdf");
  EXPECT_NE(said.find("PDF: " + pdf), std::string::npos) << said;
  const DWORD job = JobOf(said);
  ASSERT_NE(job, 0u) << said;

  // The job's Save As options: the choice, and that the dialog was not cancelled.
  EXPECT_EQ(JobInt(kSaveAsIntFileFormat, job), 40);
  EXPECT_EQ(JobText(kSaveAsTextOutputPath, job), "C:\\Chosen Output");
  EXPECT_EQ(JobText(kSaveAsTextFilename, job), "Quarterly Report.pdf");
  EXPECT_EQ(JobInt(1, job), 1) << "view";
  EXPECT_EQ(JobInt(2, job), 1) << "open folder";
  EXPECT_EQ(JobInt(kSaveAsIntCancelWasPressed, job), 0);
  // ... and what is remembered for the next dialog.
  EXPECT_EQ(DefaultInt(kSaveAsIntFileFormat), 40);
  EXPECT_EQ(DefaultInt(1), 1);
  EXPECT_EQ(DefaultInt(2), 1);

  // The hand-over key and the printer's counters.
  const std::u16string jobKey = winlayer::FromUtf8(std::to_string(job));
  EXPECT_EQ(Dword(jobKey, u"Windows Session ID"), 1u);
  EXPECT_EQ(Dword(jobKey, u"Messaging Interface ID"), 1u);
  EXPECT_EQ(Dword(jobKey, u"Abort Job"), 0u);
  const auto postPrint = Dword(jobKey, u"PostPrintID");
  ASSERT_TRUE(postPrint.has_value());
  EXPECT_GT(*postPrint, 0u);
  EXPECT_EQ(Dword(u"", u"LastJobID"), job);
  EXPECT_EQ(Dword(u"", u"LastPostPrintID"), *postPrint);

  // The post-print program: started hidden in the system folder, with the job, its post-print
  // id, the progress window (the dialog was accepted) and the printer's registry name.
  const auto lines = Recorded();
  const auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
  EXPECT_TRUE(has("cmdline=\"" + winlayer::ToUtf8(kProgram) + "\" " + std::to_string(job) + "," +
                  std::to_string(*postPrint) + ",1,Quorvane PDF"))
      << ReadFile(log_);
  WCHAR system[MAX_PATH] = {};
  ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
  EXPECT_TRUE(has("cwd=" + winlayer::HostPath(system))) << ReadFile(log_);
  EXPECT_TRUE(has("show=0"));
  // Without a token of its own the printing thread starts it plainly, in the printing
  // process's environment.
  EXPECT_TRUE(has("env=QV_RECORDER_LOG=" + log_));

  // The PDF, where the user chose, and nowhere else.
  const std::string bytes = ReadFile(pdf);
  EXPECT_EQ(bytes.rfind("%PDF-", 0), 0u);
  EXPECT_NE(bytes.find("%%EOF", bytes.size() > 32 ? bytes.size() - 32 : 0), std::string::npos);
  EXPECT_EQ(Pdfs(), std::vector<std::string>{pdf});
}

// The Save As dialog's option dialogs, opened for one job: the PDF settings sheet with both
// passwords, the encryption box's password prompt, the e-mail settings with their SMTP server and
// the SharePoint upload. What was set lands in the job's Save As options and hand-over values,
// where the port monitor and the post-print program read it, with each password in its stored
// form; the printer's own PDF, PDF/A and post-print
// settings stay as they were, and no typed password is found anywhere in the registry or in
// the record of the dialogs.
TEST_F(SaveAsPrint, OptionDialogsOfOneJobFillOnlyThatJobsOptions) {
  QuorvaneDEVMODE* dm = record_.get();
  // Files are overwritten, so that encryption is open to choose.
  DEVMODE_SetExistingFilesMode(dm, 1);
  SaveDevMode(printer_, dm, TRUE, TRUE);
  ASSERT_TRUE(REG_SetPdfDocumentAuthor(dm, u"Printer author"));
  ASSERT_TRUE(REG_SetPdfOpenZoom(dm, 150));
  ASSERT_TRUE(REG_SetPdfaDocumentTitle(dm, u"Printer archive"));
  ASSERT_TRUE(REG_SetEmailSenderClient(dm, 1));
  ASSERT_TRUE(REG_SetEmailCc(dm, u"copy@example.test"));
  ASSERT_TRUE(REG_SetSharePointLogfile(dm, u"C:\\Logs\\upload.log"));
  fs::create_directories(winlayer::HostPath(u"C:\\Logs"));
  const auto printerValues = [] {
    auto all = Tree(u"Pdf Settings");
    all.merge(Tree(u"PdfA Settings"));
    all.merge(Tree(u"Post Print Settings"));
    return all;
  };
  const auto before = printerValues();
  for (const char* seeded : {"Pdf Settings|Document Author", "PdfA Settings|Document Title",
                             "Post Print Settings\\Email Settings|Email Cc",
                             "Post Print Settings\\SharePoint Settings|SharePoint Logfile"})
    ASSERT_EQ(before.count(seeded), 1u) << seeded;

  std::string said;
  const int status = Print("expect GetSaveFileName\n"
                           "type 1148 C:\\Chosen Output\n"
                           "click 1\n"
                           "choose 1136 " + formatName_ + "\n"
                           "type 1148 Job Report\n"
                           // The format's options: the PDF settings sheet of this job.
                           "click 3456\n"
                           "expect PDF Settings\n"
                           "type 1183 Job title\n"
                           "choose 12320 Security\n"
                           "check 1312\n"
                           "type 1192 Reader-1\n"
                           "type 1194 Reader-1\n"
                           "type 1197 Owner&Co2\n"
                           "type 1199 Owner&Co2\n"
                           "choose 12320 Advanced\n"
                           "check 1250\n"
                           "click 1\n"
                           // The sheet turned encryption on; turned off and on again, the box
                           // asks for this job's password.
                           "uncheck 1305\n"
                           "check 1305\n"
                           "expect IDD_PDF_PASSWORD\n"
                           "type 1764 Job-pw3\n"
                           "type 1765 Job-pw3\n"
                           "click 1\n"
                           // E-mail through an SMTP server of this job's own.
                           "check 1296\n"
                           "click 1300\n"
                           "expect EMAILSETTINGS_DIALOG\n"
                           "click 1675\n"
                           "expect IDD_SMTP_SETTINGS\n"
                           "type 1270 smtp.example.test\n"
                           "type 1271 2525\n"
                           "type 1242 job@example.test\n"
                           "type 1241 mailer\n"
                           "type 1276 Smtp-pw1\n"
                           "type 1277 Smtp-pw1\n"
                           "click 1\n"
                           "check 1308\n"
                           "type 1283 office@example.test\n"
                           "type 1187 Job subject\n"
                           "click 1\n"
                           // SharePoint, server and folder typed in the forms the dialog cleans.
                           "check 1297\n"
                           "click 1227\n"
                           "expect SHAREPOINT_DIALOG\n"
                           "type 1250 HTTP://sp.example.test/\n"
                           "type 1037 \\Shared\\Docs\\\n"
                           "type 1038 spuser\n"
                           "type 1039 Sp-pw1\n"
                           "type 1041 Sp-pw1\n"
                           "click 1\n"
                           "click 1\n",
                           said);
  const std::string record = ReadFile(uiRecord_);
  EXPECT_EQ(record.find("FAILED"), std::string::npos) << record;
  EXPECT_NE(record.find("end SHAREPOINT_DIALOG 1"), std::string::npos) << record;
  ASSERT_EQ(status, 0) << said << record;
  const DWORD job = JobOf(said);
  ASSERT_NE(job, 0u) << said;

  // The PDF settings: the typed title, the switch, encryption with the passwords given.
  EXPECT_EQ(JobText(2, job), "Job title");
  EXPECT_EQ(JobText(3, job), "Printer author") << "an option not set takes the printer's value";
  EXPECT_EQ(JobInt(51, job), 1);
  EXPECT_FALSE(JobInt(77, job).has_value()) << "a page never opened writes nothing";
  EXPECT_EQ(JobInt(14, job), 4);
  EXPECT_EQ(JobInt(107, job), 1) << "the password was asked for";
  EXPECT_EQ(JobText(kSaveAsTextUserPassword, job), "Reader-1");
  EXPECT_EQ(JobText(kSaveAsTextOwnerPassword, job), "Owner&Co2");
  const auto stored = [](LPCWSTR password) {
    WCHAR out[80] = {};
    EXPECT_TRUE(EncodeStoredPassword(password, out, 80));
    return std::u16string(out);
  };
  EXPECT_EQ(RawJobText(job, u"PDF: Security - User Password"), stored(u"Reader-1"));
  EXPECT_EQ(RawJobText(job, u"PDF: Security - Owner Password"), stored(u"Owner&Co2"));
  // The password asked for opens and changes the document; the job's hand-over values hold it
  // in the PDF password form.
  const std::u16string jobKey = winlayer::FromUtf8(std::to_string(job));
  EXPECT_EQ(Dword(jobKey, u"Prompt User for Password"), 1u);
  EXPECT_EQ(Dword(jobKey, u"Password Prompt Result"), 1u);
  std::u16string pdfForm = u"Job-pw3";
  XorPdfPassword(pdfForm.data(), GetPdfPasswordKey());
  for (LPCWSTR name : {u"Document User Password", u"Document Owner Password"}) {
    WCHAR raw[64] = {};
    DWORD size = sizeof raw - sizeof(WCHAR);
    EXPECT_TRUE(ReadSettingString(dm, kMakerKey, (u"%s\\" + jobKey).c_str(), name, raw, &size)) << winlayer::ToUtf8(name);
    EXPECT_EQ(std::u16string(raw), pdfForm) << winlayer::ToUtf8(name);
  }
  // E-mail: on for the job, with the SMTP password in its hexadecimal form.
  EXPECT_EQ(JobInt(37, job), 1);
  EXPECT_EQ(JobText(30, job), "1");
  EXPECT_EQ(JobText(16, job), "smtp.example.test");
  EXPECT_EQ(JobText(17, job), "2525");
  EXPECT_EQ(JobText(52, job), "job@example.test");
  EXPECT_EQ(JobText(18, job), "mailer");
  WCHAR hex[80] = {};
  ASSERT_TRUE(EncodeHexText(u"Smtp-pw1", hex, 80));
  EXPECT_EQ(RawJobText(job, u"SMTP Password"), std::u16string(hex));
  EXPECT_EQ(JobText(21, job), "Yes") << "sent silently";
  EXPECT_EQ(JobText(23, job), "office@example.test");
  EXPECT_EQ(JobText(24, job), "copy@example.test");
  EXPECT_EQ(JobText(26, job), "Job subject");
  // SharePoint: on for the job, cleaned forms, the password in the stored encoding.
  EXPECT_EQ(JobInt(38, job), 1);
  EXPECT_EQ(JobText(31, job), "sp.example.test");
  EXPECT_EQ(JobText(32, job), "Shared/Docs");
  EXPECT_EQ(JobText(33, job), "spuser");
  EXPECT_EQ(RawJobText(job, u"SharePoint Pass"), stored(u"Sp-pw1"));
  EXPECT_EQ(JobText(35, job), "C:\\Logs\\upload.log");

  // The printer's own settings, value for value.
  EXPECT_EQ(printerValues(), before);
  // No password as typed, in the registry or in what the dialogs recorded.
  std::string everything;
  for (const auto& [name, value] : Tree(u"")) everything += name + "=" + value + "\n";
  const auto stored16 = [](std::u16string_view text) {
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t));
  };
  ASSERT_NE(everything.find(stored16(u"Job title")), std::string::npos) << "texts are found as stored";
  for (const char16_t* typed : {u"Reader-1", u"Owner&Co2", u"Job-pw3", u"Smtp-pw1", u"Sp-pw1"}) {
    EXPECT_EQ(everything.find(stored16(typed)), std::string::npos) << winlayer::ToUtf8(typed);
    EXPECT_EQ(record.find(winlayer::ToUtf8(typed)), std::string::npos) << winlayer::ToUtf8(typed);
  }
}

// Closing the dialog (its Cancel button is "Options"): the job is marked cancelled, the post-
// print program still starts but without the progress window, nothing is remembered for the
// next dialog and no file is written.
TEST_F(SaveAsPrint, ClosingTheDialogWritesNoOutputAndRemembersNothing) {
  std::string said;
  const int status = Print("expect GetSaveFileName\n"
                           "type 1148 Never\n"
                           "close\n",
                           said);
  const std::string record = ReadFile(uiRecord_);
  EXPECT_EQ(record.find("FAILED"), std::string::npos) << record;
  EXPECT_EQ(status, 3) << said;
  const DWORD job = JobOf(said);
  ASSERT_NE(job, 0u) << said;
  EXPECT_EQ(JobInt(kSaveAsIntCancelWasPressed, job), 1);
  EXPECT_FALSE(DefaultInt(kSaveAsIntFileFormat).has_value());
  EXPECT_FALSE(DefaultInt(1).has_value());
  const auto postPrint = Dword(winlayer::FromUtf8(std::to_string(job)), u"PostPrintID");
  ASSERT_TRUE(postPrint.has_value());
  const auto lines = Recorded();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "cmdline=\"" + winlayer::ToUtf8(kProgram) + "\" " + std::to_string(job) + "," +
                          std::to_string(*postPrint) + ",0,Quorvane PDF"),
            lines.end())
      << ReadFile(log_);
  EXPECT_TRUE(Pdfs().empty());
  // The port side took the job off the queue all the same.
  DWORD needed = 0;
  EXPECT_FALSE(GetJobW(printer_, job, 1, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
