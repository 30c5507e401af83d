// The merge-job queue: the stream byte for byte, what is carried through for the merge utility,
// malformed streams refused without a write, and the utility and hand-offs as real processes.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <settings/merge_queue.h>
#include <win/layer.h>
#include <win/winspool.h>
#include <winlayer/state_root_test.h>

namespace {

constexpr DWORD kPatience = 30000;

DWORD U32(const std::vector<BYTE>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<DWORD>(b[at + 3]) << 24);
}
void Put(std::vector<BYTE>& b, DWORD v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<BYTE>(v >> (8 * i)));
}
std::u16string TextAt(const std::vector<BYTE>& b, size_t at) {
  std::u16string s;
  for (; at + 1 < b.size(); at += 2) {
    char16_t c = static_cast<char16_t>(b[at] | (b[at + 1] << 8));
    if (!c) break;
    s.push_back(c);
  }
  return s;
}

class MergeQueueTest : public winlayer::testing::StateRootTest {
 protected:
  static constexpr const WCHAR* kQueue = u"Local\\QxMerge__Unit";
  std::vector<BYTE> Raw(SharedMemory& memory, DWORD count) {
    std::vector<BYTE> bytes(count);
    memory.Read(bytes.data(), count, 0);
    return bytes;
  }
  static MergeQueueJob Job(DWORD id, std::u16string document) {
    MergeQueueJob job;
    job.driverType = 0x4084;
    job.jobId = id;
    job.fileFormat = 35;
    for (DWORD i = 0; i < 10; ++i) job.switches[i] = i % 2;
    job.switches[2] = 0x20;
    job.outputDirectory = u"C:\\out";
    job.documentName = std::move(document);
    return job;
  }
};

TEST_F(MergeQueueTest, AddedJobIsWrittenByteForByte) {
  MergeJobQueue creator(kQueue, u"Nobody", TRUE);
  MergeJobQueue queue(kQueue, u"Nobody", FALSE);
  ASSERT_TRUE(queue.Load());  // all zeros: an empty queue with a blank header
  ASSERT_NE(queue.HeaderRecord(), nullptr);
  EXPECT_TRUE(queue.Jobs().empty());

  auto devmode = std::make_unique<QuorvaneDEVMODE>();
  std::memset(devmode.get(), 0xA5, sizeof *devmode);
  MergeQueueJob job = Job(12, u"Doc");
  job.devmode = devmode.get();
  ASSERT_TRUE(queue.AddJob(job));
  ASSERT_TRUE(queue.AddJob(job));  // the same job once only

  const auto b = Raw(queue.Memory(), 4 + 6903 + 220 + 22 + 16 + 8 + 8);
  EXPECT_EQ(U32(b, 0), kMergeQueueTag);
  size_t at = 4;
  EXPECT_EQ(U32(b, at), 6903u);
  EXPECT_EQ(U32(b, at + 4), 1u);
  EXPECT_EQ(U32(b, at + 8), 2u);
  EXPECT_EQ(U32(b, at + 20), 0x4084u);
  EXPECT_EQ(b[at + 24], 0xA5);
  EXPECT_EQ(b[at + 6902], 0xA5);
  at += 6903;
  EXPECT_EQ(U32(b, at), 208u + 2 * 6);  // "C:\out"
  EXPECT_EQ(U32(b, at + 4), 2u);
  EXPECT_EQ(U32(b, at + 16), 35u);
  EXPECT_EQ(U32(b, at + 20), 0u);
  EXPECT_EQ(U32(b, at + 24), 1u);
  EXPECT_EQ(U32(b, at + 28), 0x20u);
  EXPECT_EQ(U32(b, at + 56), 1u);
  EXPECT_EQ(TextAt(b, at + 204), u"C:\\out");
  at += 220;
  EXPECT_EQ(U32(b, at), 16u + 2 * 3);
  EXPECT_EQ(U32(b, at + 4), 3u);
  EXPECT_EQ(U32(b, at + 8), 12u);
  EXPECT_EQ(TextAt(b, at + 12), u"Doc");
  at += 22;
  const std::vector<BYTE> value(b.begin() + at, b.begin() + at + 16);
  EXPECT_EQ(value, (std::vector<BYTE>{16, 0, 0, 0, 4, 0, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0}));
  at += 16;
  EXPECT_EQ(std::vector<BYTE>(b.begin() + at, b.begin() + at + 16), std::vector<BYTE>(16, 0));
}

// A stream as the merge utility may leave it: values, extensions and records of kinds the
// driver does not know.
TEST_F(MergeQueueTest, MergeUtilityRecordsAreCarriedThrough) {
  MergeJobQueue queue(kQueue, u"Nobody", TRUE);
  ASSERT_TRUE(queue.AddJob(Job(12, u"A")));
  ASSERT_TRUE(queue.Load());
  std::vector<BYTE> stream;
  Put(stream, kMergeQueueTag);
  stream.insert(stream.end(), queue.HeaderRecord()->Bytes().begin(), queue.HeaderRecord()->Bytes().end());
  stream.insert(stream.end(), queue.Jobs()[0].Bytes().begin(), queue.Jobs()[0].Bytes().end());
  stream.insert(stream.end(), queue.JobTexts()[0].Bytes().begin(), queue.JobTexts()[0].Bytes().end());
  for (DWORD v : {3u, 7u, 5u}) {
    Put(stream, 16), Put(stream, 4), Put(stream, 12), Put(stream, v);
  }
  Put(stream, 16), Put(stream, 5), Put(stream, 12), Put(stream, 0xE1);  // job 12's extension
  Put(stream, 12), Put(stream, 5), Put(stream, 99);                     // no such job: dropped
  Put(stream, 12), Put(stream, 0x99), Put(stream, 0x5A5A5A5A);          // unknown kind
  stream.insert(stream.end(), 8, 0);
  ASSERT_EQ(queue.Memory().Write(stream.data(), static_cast<DWORD>(stream.size()), 0), stream.size());

  ASSERT_TRUE(queue.AddJob(Job(13, u"B")));
  ASSERT_TRUE(queue.Load());
  ASSERT_EQ(queue.Jobs().size(), 2u);
  EXPECT_EQ(queue.JobValues().at(12), 7u);
  ASSERT_EQ(queue.JobExtensions().size(), 1u);
  EXPECT_EQ(queue.JobExtensions().at(12).U32(12), 0xE1u);
  ASSERT_EQ(queue.Unknown().size(), 1u);
  EXPECT_EQ(queue.Unknown()[0].U32(8), 0x5A5A5A5Au);
  // Job 12's value and extension follow its text record.
  const auto b = Raw(queue.Memory(), 4 + 6903 + 2 * 220 + 2 * 18 + 16 + 16 + 16 + 12 + 8);
  const size_t afterText12 = 4 + 6903 + 220 + 18;
  EXPECT_EQ(U32(b, afterText12 + 4), 4u);
  EXPECT_EQ(U32(b, afterText12 + 12), 7u);
  EXPECT_EQ(U32(b, afterText12 + 16 + 4), 5u);
}

TEST_F(MergeQueueTest, MalformedStreamsAreRefusedAndNeverOverwritten) {
  MergeJobQueue queue(kQueue, u"Nobody", TRUE);
  struct Case {
    const char* name;
    std::vector<DWORD> words;  // after the tag
  };
  const Case cases[] = {
      {"size below the record head", {4, 9}},
      {"size past the mapping", {kMergeQueueSize, 2}},
      {"short header", {100, 1}},
      {"short job", {100, 2}},
      {"short job text", {12, 3, 1}},
      {"short job value", {12, 4, 1}},
      {"short extension", {8, 5}},
      {"no end record", {kMergeQueueSize - 4, 0x99}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<BYTE> stream;
    Put(stream, kMergeQueueTag);
    for (DWORD w : c.words) Put(stream, w);
    stream.resize(64, 0);
    ASSERT_EQ(queue.Memory().Write(stream.data(), 64, 0), 64u);
    EXPECT_FALSE(queue.Load());
    EXPECT_EQ(queue.HeaderRecord(), nullptr);
    EXPECT_FALSE(queue.AddJob(Job(1, u"x")));
    EXPECT_EQ(Raw(queue.Memory(), 64), stream);
  }
}

TEST_F(MergeQueueTest, AStreamThatDoesNotFitIsNotCut) {
  MergeJobQueue queue(kQueue, u"Nobody", TRUE);
  ASSERT_TRUE(queue.AddJob(Job(12, u"A")));
  const auto before = Raw(queue.Memory(), 8000);
  ASSERT_TRUE(queue.Load());
  auto huge = MergeQueueRecord::Blank(MergeQueueRecord::JobExtension, kMergeQueueSize);
  huge.SetU32(8, 12);
  queue.SetJobExtension(std::move(huge));
  EXPECT_FALSE(queue.Save());
  EXPECT_EQ(Raw(queue.Memory(), 8000), before);
}

TEST_F(MergeQueueTest, SharedMemoryErrorsAndClipping) {
  try {
    SharedMemory missing(u"Local\\QxMerge__None", FALSE, 4096);
    FAIL() << "opened a mapping nobody created";
  } catch (const SharedMemoryException& e) {
    const std::u16string text = winlayer::Format(u"SharedMemory: OpenFileMapping failed: %d, map name: %s",
                                                 ERROR_FILE_NOT_FOUND, u"Local\\QxMerge__None_MAP");
    EXPECT_EQ(std::u16string(e.WhatW()), text);
    EXPECT_EQ(std::string(e.what()), winlayer::ToUtf8(text));
  }
  SharedMemory memory(u"Local\\QxMerge__Clip", TRUE, 4096);
  BYTE buffer[100] = {};
  EXPECT_EQ(memory.Read(buffer, 100, 4096), 0u);
  EXPECT_EQ(memory.Read(buffer, 100, 4086), 10u);
  EXPECT_EQ(memory.Write(buffer, 100, 4090), 6u);
  EXPECT_EQ(memory.Read(buffer, 0, 0), 0u);
  EXPECT_THROW(memory.Read(nullptr, 1, 0), SharedMemoryException);
  EXPECT_THROW(memory.Write(nullptr, 1, 0), SharedMemoryException);
}

TEST_F(MergeQueueTest, QueueNameOfAPrinter) {
  WCHAR name[MAX_PATH] = u"Local\\QxMerge_";
  AppendSanitisedPrinterName(name, MAX_PATH, u"My Printer (2)");
  EXPECT_EQ(std::u16string(name), u"Local\\QxMerge__My_Printer__2_");
  WCHAR small[8] = u"ab";
  AppendSanitisedPrinterName(small, 8, u"cdefghij");
  EXPECT_EQ(std::u16string(small), u"ab_cdef");
}

// The merge utility stand-in and two hand-offs, each its own process, on a printer whose jobs
// stay in the spooler until resumed.
class MergeProcessTest : public winlayer::testing::StateRootTest {
 protected:
  void SetUp() override {
    StateRootTest::SetUp();
    ASSERT_TRUE(winlayer::SetUserAdministrator(winlayer::CurrentUserName(), true));  // to set up the printer
    WCHAR dir[MAX_PATH];
    DWORD needed = 0;
    ASSERT_TRUE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(dir), sizeof dir, &needed));
    const std::string driverDir = winlayer::HostPath(dir);
    std::ofstream(driverDir + "/TestGfx.dll") << "graphics";
    std::ofstream(driverDir + "/TEST.INI") << "[Default Settings]\r\n";
    std::u16string env = SPOOLER_ENVIRONMENT, monitor = u"Idle", path = u"/bin/true", port = u"IDLE:";
    MONITOR_INFO_2W mi{monitor.data(), env.data(), path.data()};
    ASSERT_TRUE(AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&mi)));
    PORT_INFO_1W pi{port.data()};
    ASSERT_TRUE(AddPortExW(nullptr, 1, reinterpret_cast<LPBYTE>(&pi), monitor.data()));
    std::u16string driver = u"Test Driver", gfx = u"TestGfx.dll", ini = u"TEST.INI", ui = u"TestUi.dll";
    DRIVER_INFO_2W di{SPOOLER_DRIVER_VERSION, driver.data(), nullptr, gfx.data(), ini.data(), ui.data()};
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 2, reinterpret_cast<LPBYTE>(&di)));
    PRINTER_INFO_2W info{};
    info.pPrinterName = printerName_.data();
    info.pPortName = port.data();
    info.pDriverName = driver.data();
    printer_ = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
    ASSERT_NE(printer_, nullptr);
  }
  void TearDown() override {
    for (HANDLE h : jobs_) ClosePrinter(h);
    if (printer_) ClosePrinter(printer_);
    StateRootTest::TearDown();
  }
  // A job still being spooled, on a handle of its own.
  DWORD StartJob(std::u16string document) {
    HANDLE h = nullptr;
    if (!OpenPrinterW(printerName_.data(), &h, nullptr)) return 0;
    jobs_.push_back(h);
    DOC_INFO_1W doc{document.data(), nullptr, nullptr};
    return StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc));
  }
  bool Paused(DWORD job) {
    BYTE buffer[4096];
    DWORD needed = 0;
    if (!GetJobW(printer_, job, 1, buffer, sizeof buffer, &needed)) return false;
    return (reinterpret_cast<JOB_INFO_1W*>(buffer)->Status & JOB_STATUS_PAUSED) != 0;
  }
  HANDLE Start(const std::string& program, const std::string& arguments) {
    std::u16string line = winlayer::FromUtf8("\"" + winlayer::testing::ProgramFolder() + "/" + program + "\" " + arguments);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return nullptr;
    CloseHandle(pi.hThread);
    return pi.hProcess;
  }
  static DWORD Finish(HANDLE process) {
    if (!process) return 0xFFFF;
    EXPECT_EQ(WaitForSingleObject(process, kPatience), WAIT_OBJECT_0);
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    return code;
  }
  std::u16string printerName_ = u"Merge Printer";
  HANDLE printer_ = nullptr;
  std::vector<HANDLE> jobs_;
};

TEST_F(MergeProcessTest, UtilityAndHandOffsShareTheQueue) {
  const std::u16string queueName = u"Local\\QxMerge__Merge_Printer";
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, (queueName + u"_READY").c_str());
  HANDLE merged = CreateEventW(nullptr, TRUE, FALSE, (queueName + u"_MERGED").c_str());
  HANDLE quit = CreateEventW(nullptr, TRUE, FALSE, (queueName + u"_QUIT").c_str());
  const DWORD first = StartJob(u"first"), second = StartJob(u"second");
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  const std::string report = Root() + "/merge-report.txt";

  // A hand-off that comes before the utility keeps trying until the queue is there.
  HANDLE early = Start("merge_handoff", "\"Merge Printer\" " + std::to_string(first) + " \"first doc\"");
  HANDLE utility = Start("QxMerge", "\"Merge Printer\" 2 \"" + report + "\"");
  ASSERT_EQ(WaitForSingleObject(ready, kPatience), WAIT_OBJECT_0);
  EXPECT_EQ(Finish(early), 0u);
  EXPECT_TRUE(Paused(first));
  EXPECT_EQ(Finish(Start("merge_handoff", "\"Merge Printer\" " + std::to_string(second) + " second")), 0u);

  ASSERT_EQ(WaitForSingleObject(merged, kPatience), WAIT_OBJECT_0);
  EXPECT_FALSE(Paused(first));
  EXPECT_FALSE(Paused(second));
  std::ifstream in(report);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), std::to_string(first) + " 1 first doc\n" + std::to_string(second) + " 2 second\n");

  // What the utility added is read back here, and kept by a further hand-off's save.
  {
    MergeJobQueue queue(queueName, printerName_, FALSE);
    ASSERT_TRUE(queue.Load());
    EXPECT_EQ(queue.JobValues().at(first), 1u);
    EXPECT_EQ(queue.JobExtensions().at(second).U32(12), 0xC0DE0002u);
  }
  EXPECT_EQ(Finish(Start("merge_handoff", "\"Merge Printer\" " + std::to_string(first) + " again")), 0u);
  {
    MergeJobQueue queue(queueName, printerName_, FALSE);
    ASSERT_TRUE(queue.Load());
    EXPECT_EQ(queue.Jobs().size(), 2u);
    EXPECT_EQ(queue.JobValues().at(second), 2u);
    EXPECT_EQ(queue.JobExtensions().size(), 2u);
  }
  SetEvent(quit);
  EXPECT_EQ(Finish(utility), 0u);
  CloseHandle(ready);
  CloseHandle(merged);
  CloseHandle(quit);
}

}  // namespace
