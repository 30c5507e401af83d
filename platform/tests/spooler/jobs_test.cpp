// Jobs from application processes to the port's monitor process.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <set>

#include "spooler_fixture.h"

namespace spooler_test {
namespace {

using JobsTest = SpoolerTest;

TEST_F(JobsTest, BytesOfAnotherProcessArriveAtThePortExactlyAndInOrder) {
  ASSERT_EQ(Run("spool_writer", "\"Test Printer\" 1 300001 end"), 0u);
  const auto jobs = RecordedJobs(recorded_, 1);
  ASSERT_EQ(jobs.size(), 1u);
  ASSERT_EQ(Verdict(jobs[0]), "out");
  EXPECT_EQ(Recorded(jobs[0]), Pattern(1, 300001));
  // The monitor's command line: port, job id, printer.
  const auto args = ReadAll(recorded_ + "/" + std::to_string(jobs[0]) + ".args");
  EXPECT_EQ(std::string(args.begin(), args.end()), "REC:\n" + std::to_string(jobs[0]) + "\nTest Printer\n");
}

TEST_F(JobsTest, EightProcessesPrintingAtOnceEachGetTheirOwnJob) {
  constexpr unsigned kWriters = 8;
  constexpr std::size_t kBytes = 200000;
  std::vector<PROCESS_INFORMATION> procs(kWriters);
  for (unsigned i = 0; i < kWriters; ++i) {
    std::u16string line = winlayer::FromUtf8("\"" + winlayer::testing::ProgramFolder() + "/spool_writer\" \"Test Printer\" " +
                                             std::to_string(i + 1) + " " + std::to_string(kBytes) + " end");
    STARTUPINFOW si{};
    si.cb = sizeof si;
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &procs[i]));
  }
  for (auto& p : procs) {
    WaitForSingleObject(p.hProcess, INFINITE);
    DWORD code = 99;
    GetExitCodeProcess(p.hProcess, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(p.hProcess);
    CloseHandle(p.hThread);
  }
  const auto jobs = RecordedJobs(recorded_, kWriters);
  ASSERT_EQ(jobs.size(), kWriters);
  std::set<unsigned> writers;
  for (DWORD job : jobs) {
    ASSERT_EQ(Verdict(job), "out") << job;
    const auto bytes = Recorded(job);
    ASSERT_EQ(bytes.size(), kBytes);
    const unsigned index = static_cast<unsigned>(bytes[0]) / 31;
    EXPECT_EQ(bytes, Pattern(index, kBytes)) << "job " << job;
    writers.insert(index);
  }
  EXPECT_EQ(writers.size(), kWriters);
}

TEST_F(JobsTest, AJobThatDoesNotEndLeavesNothingAtThePort) {
  // Aborted by the application, and a writer that dies half-way.
  for (const char* mode : {"abort", "die"}) {
    SCOPED_TRACE(mode);
    for (const auto& e : std::filesystem::directory_iterator(recorded_)) std::filesystem::remove(e.path());
    Run("spool_writer", std::string("\"Test Printer\" 2 150000 ") + mode);
    const auto jobs = RecordedJobs(recorded_, 1);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(Verdict(jobs[0]), "cancelled");
    EXPECT_FALSE(std::filesystem::exists(recorded_ + "/" + std::to_string(jobs[0]) + ".out"));
  }
}

// Runs spool_writer (its job is `pages` blocks of 1000 bytes) while this process holds the machine
// lock; once the writer is about to start its job, `whileHeld` runs with the writer's process,
// then the lock is let go. Gives the writer's exit code.
DWORD RunWriterAgainstHeldLock(const char16_t* environment, int pages,
                               const std::function<void(HANDLE)>& whileHeld) {
  HANDLE lock = CreateMutexW(nullptr, FALSE, u"Global\\WinlayerSpooler");
  EXPECT_NE(lock, nullptr);
  EXPECT_EQ(WaitForSingleObject(lock, INFINITE), WAIT_OBJECT_0);
  HANDLE opened = CreateEventW(nullptr, TRUE, FALSE, u"Local\\SpoolWriterOpened");
  EXPECT_NE(opened, nullptr);
  std::u16string line = winlayer::FromUtf8("\"" + winlayer::testing::ProgramFolder() + "/spool_writer\" \"Test Printer\" " +
                                           std::to_string(pages) + " 1000 end Local\\SpoolWriterOpened");
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  DWORD code = 99;
  if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, environment ? CREATE_UNICODE_ENVIRONMENT : 0,
                     const_cast<char16_t*>(environment), nullptr, &si, &pi)) {
    const HANDLE either[] = {opened, pi.hProcess};
    EXPECT_EQ(WaitForMultipleObjects(2, either, FALSE, INFINITE), WAIT_OBJECT_0);
    whileHeld(pi.hProcess);
    ReleaseMutex(lock);
    WaitForSingleObject(pi.hProcess, INFINITE);
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
  } else {
    ADD_FAILURE() << "spool_writer did not start";
    ReleaseMutex(lock);
  }
  CloseHandle(lock);
  CloseHandle(opened);
  return code;
}

// The machine lock's bound is real time: a writer whose clock runs a hundred thousand times
// faster (its bound would be a millisecond) still waits for a holder that keeps the lock a while.
TEST_F(JobsTest, AWriterWithAFastClockWaitsForTheMachineLockItsWholeBound) {
  std::u16string env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.rfind(winlayer::kTimeScaleVariable, 0) != 0) env += winlayer::FromUtf8(entry) + u'\0';
  }
  env += winlayer::FromUtf8(std::string(winlayer::kTimeScaleVariable) + "=100000") + u'\0';
  env += u'\0';
  // Held a little longer, the lock outlasts a bound that shrank with the writer's clock.
  ASSERT_EQ(RunWriterAgainstHeldLock(env.c_str(), 4,
                                     [](HANDLE) { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }),
            0u);
  const auto jobs = RecordedJobs(recorded_, 1);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(Verdict(jobs[0]), "out");
  EXPECT_EQ(Recorded(jobs[0]), Pattern(4, 1000));
}

// The bound is on one holder, not on a waiter's turn: with many jobs at once others may take the
// lock before a waiter for longer than the bound, and the waiter waits on while they do. Here the
// test keeps the lock and counts a turn each half second, as a stream of other takers would,
// for longer than the bound; the writer waits it out and prints.
TEST_F(JobsTest, AWriterWaitsForTheMachineLockWhileOthersTakeTheirTurns) {
  HANDLE turnsMap = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(LONG),
                                       u"Global\\WinlayerSpoolerTurns");
  ASSERT_NE(turnsMap, nullptr);
  auto* turns = static_cast<LONG volatile*>(MapViewOfFile(turnsMap, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(LONG)));
  ASSERT_NE(turns, nullptr);
  const DWORD code = RunWriterAgainstHeldLock(nullptr, 5, [&](HANDLE writer) {
    // Longer than the lock's 30-second bound, in real time.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(33);
    while (std::chrono::steady_clock::now() < until && WaitForSingleObject(writer, 500) == WAIT_TIMEOUT)
      InterlockedIncrement(turns);
  });
  UnmapViewOfFile(const_cast<LONG*>(turns));
  CloseHandle(turnsMap);
  ASSERT_EQ(code, 0u);
  const auto jobs = RecordedJobs(recorded_, 1);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(Verdict(jobs[0]), "out");
  EXPECT_EQ(Recorded(jobs[0]), Pattern(5, 1000));
}

TEST_F(JobsTest, CancellingARunningJobStopsTheWriterAndTheMonitor) {
  std::u16string doc = u"cancel me";
  DOC_INFO_1W info{doc.data(), nullptr, nullptr};
  const DWORD job = StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&info));
  ASSERT_NE(job, 0u);
  auto data = Pattern(3, 1000);
  DWORD written = 0;
  ASSERT_TRUE(WritePrinter(printer_, data.data(), 1000, &written));

  BYTE buffer[4096];
  DWORD needed = 0;
  ASSERT_TRUE(GetJobW(printer_, job, 1, buffer, sizeof buffer, &needed));
  const auto* ji = reinterpret_cast<JOB_INFO_1W*>(buffer);
  EXPECT_EQ(ji->JobId, job);
  EXPECT_EQ(std::u16string(ji->pDocument), u"cancel me");
  EXPECT_TRUE(ji->Status & JOB_STATUS_SPOOLING);

  ASSERT_TRUE(SetJobW(printer_, job, 0, nullptr, JOB_CONTROL_CANCEL));
  SetLastError(kSentinel);
  EXPECT_FALSE(WritePrinter(printer_, data.data(), 1000, &written));
  EXPECT_EQ(GetLastError(), ERROR_PRINT_CANCELLED);
  EXPECT_EQ(written, 0u);
  EXPECT_TRUE(EndDocPrinter(printer_));
  EXPECT_EQ(Verdict(job), "cancelled");
}

// A waiter on change notifications is woken by the job changes of other processes (the writer
// adds and ends a job, the monitor reads and removes it), is told which kinds happened, and
// sleeps again once it has taken them in.
TEST_F(JobsTest, ChangeNotificationsWakeAWaiterWithWhatOtherProcessesChanged) {
  SetLastError(kSentinel);
  EXPECT_EQ(FindFirstPrinterChangeNotification(nullptr, PRINTER_CHANGE_JOB, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  SetLastError(kSentinel);
  EXPECT_EQ(FindFirstPrinterChangeNotification(printer_, 0x1, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  HANDLE change = FindFirstPrinterChangeNotification(printer_, PRINTER_CHANGE_JOB, 0, nullptr);
  ASSERT_NE(change, INVALID_HANDLE_VALUE);
  EXPECT_EQ(WaitForSingleObject(change, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  ASSERT_EQ(Run("spool_writer", "\"Test Printer\" 1 1000 end"), 0u);
  DWORD seen = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!(seen & PRINTER_CHANGE_DELETE_JOB) && std::chrono::steady_clock::now() < deadline) {
    if (WaitForSingleObject(change, 1000) != WAIT_OBJECT_0) continue;
    DWORD what = kSentinel;
    ASSERT_TRUE(FindNextPrinterChangeNotification(change, &what, nullptr, nullptr));
    seen |= what;
  }
  // A change the monitor makes as it lets the job go may come after the removal: taken in too.
  while (WaitForSingleObject(change, 200) == WAIT_OBJECT_0) {
    DWORD what = kSentinel;
    ASSERT_TRUE(FindNextPrinterChangeNotification(change, &what, nullptr, nullptr));
    seen |= what;
  }
  EXPECT_EQ(seen, PRINTER_CHANGE_ADD_JOB | PRINTER_CHANGE_SET_JOB | PRINTER_CHANGE_DELETE_JOB);
  EXPECT_EQ(WaitForSingleObject(change, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "reset by FindNext";
  EXPECT_TRUE(FindNextPrinterChangeNotification(change, nullptr, nullptr, nullptr)) << "the change word is optional";

  const std::string folder = Root() + "/drive/c/Windows/system32/spool/CHANGES";
  EXPECT_FALSE(std::filesystem::is_empty(folder));
  EXPECT_TRUE(FindClosePrinterChangeNotification(change));
  EXPECT_TRUE(std::filesystem::is_empty(folder)) << "the registration goes with the handle";
  DWORD what = kSentinel;
  SetLastError(kSentinel);
  EXPECT_FALSE(FindNextPrinterChangeNotification(change, &what, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  SetLastError(kSentinel);
  EXPECT_FALSE(FindClosePrinterChangeNotification(change));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// The spooler watches the monitor it starts for a job: a monitor killed while it reads the job,
// and one that fails before it takes the job, each end the job in error with the reason. A waiter
// on change notifications is woken by it (its wait never runs out), GetJobW reports the error,
// the writer's next write is refused, the job's bytes are gone, and deleting the job empties the
// spool folder.
TEST_F(JobsTest, AMonitorThatDiesEndsItsJobInErrorForEveryWaiter) {
  AddMonitor(u"Failing", "/bin/false");
  AddPort(u"FAIL:", u"Failing");
  HANDLE failing = AddTestPrinter(u"Failing Printer", u"FAIL:");
  ASSERT_NE(failing, nullptr);
  const std::string spool = Root() + "/drive/c/Windows/system32/spool/PRINTERS";
  struct Case {
    const char* what;
    HANDLE printer;
    bool kill;
    const char16_t* reason;
  };
  const Case cases[] = {
      {"killed while it reads", printer_, true, u"The port monitor stopped before the job was printed"},
      {"failed before it took the job", failing, false,
       u"The port monitor ended without printing the job (exit code 1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HANDLE change = FindFirstPrinterChangeNotification(c.printer, PRINTER_CHANGE_JOB, 0, nullptr);
    ASSERT_NE(change, INVALID_HANDLE_VALUE);
    std::u16string doc = u"cut short";
    DOC_INFO_1W info{doc.data(), nullptr, nullptr};
    const DWORD job = StartDocPrinterW(c.printer, 1, reinterpret_cast<LPBYTE>(&info));
    ASSERT_NE(job, 0u);
    auto data = Pattern(9, 5000);
    DWORD written = 0;
    ASSERT_TRUE(WritePrinter(c.printer, data.data(), 5000, &written));
    if (c.kill) {
      // The monitor names itself beside the job once it has opened it.
      const std::string mark = spool + "/" + std::to_string(job) + ".MON";
      pid_t monitor = 0;
      for (int tries = 0; tries < 3000 && monitor == 0; ++tries) {
        std::ifstream(mark) >> monitor;
        if (monitor == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      ASSERT_GT(monitor, 0) << "the monitor never opened the job";
      ASSERT_EQ(::kill(monitor, SIGKILL), 0);
    }
    // Woken by the change, not by a look of its own: the wait has no end but the test's.
    JOB_INFO_1W* ji = nullptr;
    BYTE buffer[4096];
    for (int changes = 0; changes < 100; ++changes) {
      ASSERT_EQ(WaitForSingleObject(change, 60000), static_cast<DWORD>(WAIT_OBJECT_0));
      ASSERT_TRUE(FindNextPrinterChangeNotification(change, nullptr, nullptr, nullptr));
      DWORD needed = 0;
      ASSERT_TRUE(GetJobW(c.printer, job, 1, buffer, sizeof buffer, &needed));
      ji = reinterpret_cast<JOB_INFO_1W*>(buffer);
      if (ji->Status & JOB_STATUS_ERROR) break;
    }
    ASSERT_TRUE(ji->Status & JOB_STATUS_ERROR);
    ASSERT_NE(ji->pStatus, nullptr);
    EXPECT_EQ(std::u16string(ji->pStatus), c.reason);
    EXPECT_FALSE(std::filesystem::exists(spool + "/" + std::to_string(job) + ".SPL")) << "the job's bytes went";
    SetLastError(kSentinel);
    EXPECT_FALSE(WritePrinter(c.printer, data.data(), 5000, &written));
    EXPECT_EQ(GetLastError(), ERROR_PRINT_CANCELLED);
    EndDocPrinter(c.printer);
    ASSERT_TRUE(SetJobW(c.printer, job, 0, nullptr, JOB_CONTROL_DELETE));
    EXPECT_TRUE(std::filesystem::is_empty(spool));
    FindClosePrinterChangeNotification(change);
  }
  ClosePrinter(failing);
}

TEST_F(JobsTest, ThePrinterNameReachesTheMonitorWholeWhateverItHolds) {
  HANDLE odd = AddTestPrinter(u"Say \"Hi\" \"", u"REC:");
  ASSERT_NE(odd, nullptr);
  std::u16string doc = u"quoted";
  DOC_INFO_1W info{doc.data(), nullptr, nullptr};
  const DWORD job = StartDocPrinterW(odd, 1, reinterpret_cast<LPBYTE>(&info));
  ASSERT_NE(job, 0u);
  auto data = Pattern(9, 100);
  DWORD written = 0;
  ASSERT_TRUE(WritePrinter(odd, data.data(), 100, &written));
  ASSERT_TRUE(EndDocPrinter(odd));
  ASSERT_EQ(Verdict(job), "out");
  EXPECT_EQ(Recorded(job), data);
  const auto args = ReadAll(recorded_ + "/" + std::to_string(job) + ".args");
  EXPECT_EQ(std::string(args.begin(), args.end()), "REC:\n" + std::to_string(job) + "\nSay \"Hi\" \"\n");
  ClosePrinter(odd);
}

// A printer whose monitor reads nothing, so the test can look at (and damage) the queued job.
class QueuedJobTest : public SpoolerTest {
 protected:
  void SetUp() override {
    SpoolerTest::SetUp();
    AddMonitor(u"Idle", "/bin/true");
    AddPort(u"IDLE:", u"Idle");
    idle_ = AddTestPrinter(u"Idle Printer", u"IDLE:");
  }
  void TearDown() override {
    if (idle_) ClosePrinter(idle_);
    SpoolerTest::TearDown();
  }
  DWORD Spool(const std::vector<BYTE>& data) {
    std::u16string doc = u"queued";
    DOC_INFO_1W info{doc.data(), nullptr, nullptr};
    const DWORD job = StartDocPrinterW(idle_, 1, reinterpret_cast<LPBYTE>(&info));
    EXPECT_NE(job, 0u);
    DWORD written = 0;
    EXPECT_TRUE(WritePrinter(idle_, const_cast<BYTE*>(data.data()), static_cast<DWORD>(data.size()), &written));
    EXPECT_TRUE(EndDocPrinter(idle_));
    return job;
  }
  // Reads a job as a monitor does: the bytes, or the error that stopped it.
  static DWORD ReadJob(DWORD job, std::vector<BYTE>& out, const std::function<void()>& afterEachRead = {}) {
    std::u16string name = u"Idle Printer,Job " + winlayer::FromUtf8(std::to_string(job));
    HANDLE h = nullptr;
    if (!OpenPrinterW(name.data(), &h, nullptr)) return GetLastError();
    BYTE buffer[777];
    DWORD result = ERROR_SUCCESS;
    for (;;) {
      DWORD n = 0;
      if (!ReadPrinter(h, buffer, sizeof buffer, &n)) {
        result = GetLastError();
        break;
      }
      if (n == 0) break;
      out.insert(out.end(), buffer, buffer + n);
      if (afterEachRead) afterEachRead();
    }
    ClosePrinter(h);
    return result;
  }
  std::string SpoolFolder() const { return Root() + "/drive/c/Windows/system32/spool/PRINTERS"; }
  std::string SpoolFile(DWORD job, const char* ext) const { return SpoolFolder() + "/" + std::to_string(job) + ext; }
  HANDLE idle_ = nullptr;
};

TEST_F(QueuedJobTest, ADamagedSpoolFileOrJobRecordIsRefusedAndTheNextJobPrints) {
  struct Damage {
    const char* what;
    const char* file;
    long offset;  // byte to flip; -1 appends a byte; -2 cuts the last byte
    DWORD error;
  };
  const Damage cases[] = {
      {"a flipped byte in the job record", ".SHD", 40, ERROR_INVALID_DATA},
      {"a job record cut short", ".SHD", -2, ERROR_INVALID_DATA},
      {"a spool file with a foreign header", ".SPL", 0, ERROR_INVALID_DATA},
      {"a spool file that lost its last byte", ".SPL", -2, ERROR_INVALID_DATA},
      {"a spool file with a byte too many", ".SPL", -1, ERROR_INVALID_DATA},
  };
  const auto data = Pattern(4, 5000);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const DWORD job = Spool(data);
    const std::string path = SpoolFile(job, c.file);
    ASSERT_TRUE(std::filesystem::exists(path));
    const auto size = std::filesystem::file_size(path);
    if (c.offset == -1) {
      std::ofstream(path, std::ios::binary | std::ios::app) << 'x';
    } else if (c.offset == -2) {
      std::filesystem::resize_file(path, size - 1);
    } else {
      std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
      f.seekg(c.offset);
      const char b = static_cast<char>(f.get() ^ 0x5A);
      f.seekp(c.offset);
      f.put(b);
    }
    std::vector<BYTE> got;
    EXPECT_EQ(ReadJob(job, got), c.error);
    if (std::string(c.file) == ".SHD") {
      BYTE buffer[4096];
      DWORD needed = 0;
      SetLastError(kSentinel);
      EXPECT_FALSE(GetJobW(idle_, job, 2, buffer, sizeof buffer, &needed));
      EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    }
    // The next job is not held up by the damaged one.
    const DWORD next = Spool(data);
    std::vector<BYTE> good;
    EXPECT_EQ(ReadJob(next, good), ERROR_SUCCESS);
    EXPECT_EQ(good, data);
  }
}

TEST_F(QueuedJobTest, QueueListsJobsAndForgetsThemOncePrinted) {
  const DWORD a = Spool(Pattern(5, 10));
  const DWORD b = Spool(Pattern(6, 20));
  EXPECT_GT(b, a);
  std::vector<BYTE> buffer(8192);
  DWORD needed = 0, count = 0;
  ASSERT_TRUE(EnumJobsW(idle_, 0, 10, 2, buffer.data(), static_cast<DWORD>(buffer.size()), &needed, &count));
  ASSERT_EQ(count, 2u);
  const auto* jobs = reinterpret_cast<JOB_INFO_2W*>(buffer.data());
  EXPECT_EQ(jobs[0].JobId, a);
  EXPECT_EQ(jobs[1].JobId, b);
  EXPECT_EQ(jobs[1].Size, 20u);
  EXPECT_EQ(jobs[1].Position, 2u);
  EXPECT_EQ(std::u16string(jobs[0].pPrinterName), u"Idle Printer");
  ASSERT_TRUE(GetPrinterW(idle_, 2, buffer.data(), static_cast<DWORD>(buffer.size()), &needed));
  EXPECT_EQ(reinterpret_cast<PRINTER_INFO_2W*>(buffer.data())->cJobs, 2u);

  std::vector<BYTE> got;
  ASSERT_EQ(ReadJob(a, got), ERROR_SUCCESS);
  ASSERT_TRUE(EnumJobsW(idle_, 0, 10, 1, buffer.data(), static_cast<DWORD>(buffer.size()), &needed, &count));
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(reinterpret_cast<JOB_INFO_1W*>(buffer.data())->JobId, b);
}

// A port that cannot print its job says why through SetJobW (JOB_STATUS_ERROR with a text):
// every waiter sees the error at once, and once the port is done with the job it stays in the
// queue in error, without its bytes, until someone deletes it.
TEST_F(QueuedJobTest, AnErrorThePortReportsStaysWithTheJob) {
  const DWORD job = Spool(Pattern(8, 3000));
  std::u16string name = u"Idle Printer,Job " + winlayer::FromUtf8(std::to_string(job));
  HANDLE port = nullptr;
  ASSERT_TRUE(OpenPrinterW(name.data(), &port, nullptr));
  std::u16string reason = u"There is not enough space on the disk.";
  BYTE buffer[4096];
  DWORD needed = 0;
  ASSERT_TRUE(GetJobW(idle_, job, 1, buffer, sizeof buffer, &needed));
  JOB_INFO_1W info = *reinterpret_cast<JOB_INFO_1W*>(buffer);
  EXPECT_EQ(info.Status & JOB_STATUS_ERROR, 0u);
  info.pStatus = reason.data();
  info.Status |= JOB_STATUS_ERROR;
  ASSERT_TRUE(SetJobW(idle_, job, 1, reinterpret_cast<LPBYTE>(&info), 0));
  ASSERT_TRUE(GetJobW(idle_, job, 1, buffer, sizeof buffer, &needed));
  const auto* seen = reinterpret_cast<JOB_INFO_1W*>(buffer);
  EXPECT_TRUE(seen->Status & JOB_STATUS_ERROR);
  ASSERT_NE(seen->pStatus, nullptr);
  EXPECT_EQ(std::u16string(seen->pStatus), reason);
  EXPECT_EQ(std::u16string(seen->pDocument), u"queued") << "the rest of the job is as it was";

  BYTE bytes[4096];
  DWORD got = 0;
  while (ReadPrinter(port, bytes, sizeof bytes, &got) && got != 0) {
  }
  ClosePrinter(port);
  ASSERT_TRUE(GetJobW(idle_, job, 1, buffer, sizeof buffer, &needed));
  seen = reinterpret_cast<JOB_INFO_1W*>(buffer);
  EXPECT_TRUE(seen->Status & JOB_STATUS_ERROR);
  EXPECT_EQ(std::u16string(seen->pStatus), reason);
  EXPECT_FALSE(std::filesystem::exists(SpoolFile(job, ".SPL")));
  ASSERT_TRUE(SetJobW(idle_, job, 0, nullptr, JOB_CONTROL_DELETE));
  EXPECT_FALSE(std::filesystem::exists(SpoolFile(job, ".SHD")));
}

// A job that has left the queue leaves no marker behind, whoever cancels or pauses it late: the
// writer aborting after its port gave up, or a delete or pause of the id that is gone. A marker
// left over would stop the next job given that id.
TEST_F(QueuedJobTest, AJobThatHasLeftTheQueueLeavesNoMarkerBehind) {
  std::u16string doc = u"cut short";
  DOC_INFO_1W info{doc.data(), nullptr, nullptr};
  const DWORD job = StartDocPrinterW(idle_, 1, reinterpret_cast<LPBYTE>(&info));
  ASSERT_NE(job, 0u);
  std::vector<BYTE> data = Pattern(3, 100);
  DWORD written = 0;
  ASSERT_TRUE(WritePrinter(idle_, data.data(), static_cast<DWORD>(data.size()), &written));
  std::u16string printer = u"Idle Printer";
  HANDLE other = nullptr;
  ASSERT_TRUE(OpenPrinterW(printer.data(), &other, nullptr));
  // Deleted while its port reads it: the port stops and the job leaves the queue.
  std::vector<BYTE> got;
  EXPECT_EQ(ReadJob(job, got, [&] { SetJobW(other, job, 0, nullptr, JOB_CONTROL_DELETE); }), DWORD{ERROR_PRINT_CANCELLED});
  ASSERT_FALSE(std::filesystem::exists(SpoolFile(job, ".SHD")));
  EXPECT_TRUE(AbortPrinter(idle_));
  for (const DWORD command : {DWORD{JOB_CONTROL_DELETE}, DWORD{JOB_CONTROL_PAUSE}}) {
    SetLastError(0);
    EXPECT_FALSE(SetJobW(other, job, 0, nullptr, command)) << command;
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PARAMETER}) << command;
  }
  ClosePrinter(other);
  for (const char* ext : {".CXL", ".PAU", ".SPL", ".SHD"})
    EXPECT_FALSE(std::filesystem::exists(SpoolFile(job, ext))) << ext;
}

// A paused job, or a job of a paused printer, waits in the queue until resumed.
TEST_F(QueuedJobTest, APausedJobIsNotReadUntilResumed) {
  for (const bool wholePrinter : {false, true}) {
    SCOPED_TRACE(wholePrinter ? "printer" : "job");
    if (wholePrinter) { ASSERT_TRUE(SetPrinterW(idle_, 0, nullptr, PRINTER_CONTROL_PAUSE)); }
    const DWORD job = Spool(Pattern(7, 100));
    if (!wholePrinter) { ASSERT_TRUE(SetJobW(idle_, job, 0, nullptr, JOB_CONTROL_PAUSE)); }
    BYTE buffer[4096];
    DWORD needed = 0;
    ASSERT_TRUE(GetJobW(idle_, job, 1, buffer, sizeof buffer, &needed));
    EXPECT_EQ((reinterpret_cast<JOB_INFO_1W*>(buffer)->Status & JOB_STATUS_PAUSED) != 0, !wholePrinter);
    std::vector<BYTE> got;
    DWORD result = 1;
    std::thread reader([&] { result = ReadJob(job, got); });
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_TRUE(got.empty());
    ASSERT_TRUE(wholePrinter ? SetPrinterW(idle_, 0, nullptr, PRINTER_CONTROL_RESUME)
                             : SetJobW(idle_, job, 0, nullptr, JOB_CONTROL_RESUME));
    reader.join();
    EXPECT_EQ(result, ERROR_SUCCESS);
    EXPECT_EQ(got, Pattern(7, 100));
  }
}

TEST_F(SpoolerTest, AFilePortGetsTheWholeJobOrNothing) {
  std::filesystem::create_directories(Root() + "/drive/c/out");
  AddPort(u"C:\\out\\job.bin", SPOOLER_LOCAL_PORT_MONITOR);
  HANDLE file = AddTestPrinter(u"File Printer", u"C:\\out\\job.bin");
  const std::string target = Root() + "/drive/c/out/job.bin";
  for (bool end : {false, true}) {
    std::u16string doc = u"to file";
    DOC_INFO_1W info{doc.data(), nullptr, nullptr};
    ASSERT_NE(StartDocPrinterW(file, 1, reinterpret_cast<LPBYTE>(&info)), 0u);
    auto data = Pattern(8, 3000);
    DWORD written = 0;
    ASSERT_TRUE(WritePrinter(file, data.data(), 3000, &written));
    if (end) {
      ASSERT_TRUE(EndDocPrinter(file));
      EXPECT_EQ(ReadAll(target), data);
    } else {
      ASSERT_TRUE(AbortPrinter(file));
      EXPECT_FALSE(std::filesystem::exists(target));
    }
  }
  ClosePrinter(file);
}

TEST_F(SpoolerTest, JobCallsCheckTheirHandleAndState) {
  DWORD written = kSentinel;
  BYTE byte = 0;
  SetLastError(kSentinel);
  EXPECT_FALSE(WritePrinter(printer_, &byte, 1, &written));
  EXPECT_EQ(GetLastError(), ERROR_SPL_NO_STARTDOC);
  SetLastError(kSentinel);
  EXPECT_FALSE(EndDocPrinter(printer_));
  EXPECT_EQ(GetLastError(), ERROR_SPL_NO_STARTDOC);
  SetLastError(kSentinel);
  EXPECT_FALSE(ReadPrinter(printer_, &byte, 1, &written));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  std::u16string doc = u"emf";
  std::u16string emf = u"NT EMF 1.008";
  DOC_INFO_1W info{doc.data(), nullptr, emf.data()};
  SetLastError(kSentinel);
  EXPECT_EQ(StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&info)), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATATYPE);
  SetLastError(kSentinel);
  EXPECT_EQ(StartDocPrinterW(nullptr, 1, reinterpret_cast<LPBYTE>(&info)), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  for (const char16_t* name : {u"Test Printer,Job 99", u"Test Printer,Job x", u"Test Printer,Job 0", u"Nobody"}) {
    std::u16string n = name;
    HANDLE h = reinterpret_cast<HANDLE>(1);
    SetLastError(kSentinel);
    EXPECT_FALSE(OpenPrinterW(n.data(), &h, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
    EXPECT_EQ(h, nullptr);
  }
}

JOB_INFO_2W JobInfo(HANDLE printer, DWORD job, std::vector<BYTE>& buffer) {
  buffer.assign(16384, 0);
  DWORD needed = 0;
  EXPECT_TRUE(GetJobW(printer, job, 2, buffer.data(), static_cast<DWORD>(buffer.size()), &needed));
  return *reinterpret_cast<JOB_INFO_2W*>(buffer.data());
}

TEST_F(QueuedJobTest, PagesPrintedCountsThePagesThePortHasRead) {
  std::u16string doc = u"three pages";
  DOC_INFO_1W info{doc.data(), nullptr, nullptr};
  const DWORD job = StartDocPrinterW(idle_, 1, reinterpret_cast<LPBYTE>(&info));
  ASSERT_NE(job, 0u);
  for (int page = 0; page < 3; ++page) {
    ASSERT_TRUE(StartPagePrinter(idle_));
    std::vector<BYTE> bytes = Pattern(static_cast<unsigned>(page), 100);
    DWORD written = 0;
    ASSERT_TRUE(WritePrinter(idle_, bytes.data(), 100, &written));
    ASSERT_TRUE(EndPagePrinter(idle_));
  }
  ASSERT_TRUE(EndDocPrinter(idle_));

  std::vector<BYTE> buffer;
  JOB_INFO_2W before = JobInfo(idle_, job, buffer);
  EXPECT_EQ(before.TotalPages, 3u);
  EXPECT_EQ(before.PagesPrinted, 0u);
  EXPECT_EQ(before.Status & JOB_STATUS_PRINTING, 0u);

  std::u16string name = u"Idle Printer,Job " + winlayer::FromUtf8(std::to_string(job));
  HANDLE reader = nullptr;
  ASSERT_TRUE(OpenPrinterW(name.data(), &reader, nullptr));
  // Read up to the middle of each page, then to its end: a page counts once read whole.
  const struct {
    DWORD bytes;
    DWORD printed;
  } steps[] = {{50, 0}, {50, 1}, {99, 1}, {1, 2}, {100, 3}};
  for (const auto& step : steps) {
    std::vector<BYTE> chunk(step.bytes);
    DWORD n = 0;
    ASSERT_TRUE(ReadPrinter(reader, chunk.data(), step.bytes, &n));
    ASSERT_EQ(n, step.bytes);
    const JOB_INFO_2W now = JobInfo(idle_, job, buffer);
    EXPECT_EQ(now.PagesPrinted, step.printed);
    EXPECT_NE(now.Status & JOB_STATUS_PRINTING, 0u);
  }
  ClosePrinter(reader);
}

// The port may take a page's bytes before the writer ends the page, then stop reading (to write
// the page out): the page counts once it is ended, without another read.
TEST_F(QueuedJobTest, APageReadBeforeItsEndCountsWhenItEnds) {
  std::u16string doc = u"read as written";
  DOC_INFO_1W info{doc.data(), nullptr, nullptr};
  const DWORD job = StartDocPrinterW(idle_, 1, reinterpret_cast<LPBYTE>(&info));
  ASSERT_NE(job, 0u);
  std::u16string name = u"Idle Printer,Job " + winlayer::FromUtf8(std::to_string(job));
  HANDLE reader = nullptr;
  ASSERT_TRUE(OpenPrinterW(name.data(), &reader, nullptr));
  std::vector<BYTE> buffer;
  for (DWORD page = 1; page <= 2; ++page) {
    SCOPED_TRACE(page);
    ASSERT_TRUE(StartPagePrinter(idle_));
    std::vector<BYTE> bytes = Pattern(page, 100);
    DWORD n = 0;
    ASSERT_TRUE(WritePrinter(idle_, bytes.data(), 100, &n));
    std::vector<BYTE> chunk(100);
    ASSERT_TRUE(ReadPrinter(reader, chunk.data(), 100, &n));
    ASSERT_EQ(n, 100u);
    EXPECT_EQ(JobInfo(idle_, job, buffer).PagesPrinted, page - 1);
    ASSERT_TRUE(EndPagePrinter(idle_));
    EXPECT_EQ(JobInfo(idle_, job, buffer).PagesPrinted, page);
  }
  ASSERT_TRUE(EndDocPrinter(idle_));
  ClosePrinter(reader);
}

// A bounded backlog: one write many times the limit goes in parts as the port reads, and the
// job's files in the spool folder never hold more than the limit, its record and small files
// counted. A job whose record alone leaves its bytes no room under the limit still prints, a
// block at a time, rather than waiting for good.
TEST_F(QueuedJobTest, AWriteLargerThanTheBacklogLimitGoesThroughInParts) {
  constexpr DWORD kLimit = 64 * 1024;  // the smallest limit the spooler takes
  HKEY print = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Print", 0, nullptr, 0,
                            KEY_SET_VALUE, nullptr, &print, nullptr), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(print, u"SpoolBacklogLimit", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&kLimit),
                           sizeof kLimit), ERROR_SUCCESS);
  RegCloseKey(print);
  const struct {
    const char* what;
    WORD driverExtra;  // the job's DEVMODE, and so its record, grows with it
    bool underLimit;
  } cases[] = {{"a record of one block", 0, true}, {"a record nearly as large as the limit", 60000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<BYTE> devModeBytes(sizeof(DEVMODEW) + c.driverExtra);
    auto* devMode = reinterpret_cast<DEVMODEW*>(devModeBytes.data());
    devMode->dmSize = sizeof(DEVMODEW);
    devMode->dmDriverExtra = c.driverExtra;
    PRINTER_DEFAULTSW defaults{nullptr, devMode, 0};
    ASSERT_TRUE(ResetPrinterW(idle_, &defaults));
    std::u16string doc = u"longer than the backlog";
    DOC_INFO_1W info{doc.data(), nullptr, nullptr};
    const DWORD job = StartDocPrinterW(idle_, 1, reinterpret_cast<LPBYTE>(&info));
    ASSERT_NE(job, 0u);
    std::vector<BYTE> got;
    DWORD result = 1;
    unsigned long long most = 0;
    std::thread reader([&] {
      result = ReadJob(job, got, [&] {
        unsigned long long held = 0;
        for (const auto& entry : std::filesystem::directory_iterator(SpoolFolder())) {
          struct stat st{};
          if (::stat(entry.path().c_str(), &st) == 0) held += static_cast<unsigned long long>(st.st_blocks) * 512;
        }
        most = std::max(most, held);
      });
    });
    const std::vector<BYTE> data = Pattern(9, 300000);
    DWORD written = 0;
    EXPECT_TRUE(WritePrinter(idle_, const_cast<BYTE*>(data.data()), static_cast<DWORD>(data.size()), &written));
    EXPECT_EQ(written, data.size());
    EXPECT_TRUE(EndDocPrinter(idle_));
    reader.join();
    EXPECT_EQ(result, ERROR_SUCCESS);
    EXPECT_EQ(got, data);
    if (c.underLimit) { EXPECT_LE(most, kLimit) << "bytes held in the spool folder at most"; }
  }
}

}  // namespace
}  // namespace spooler_test
