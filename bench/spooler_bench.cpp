// Job bytes per second from WritePrinter to the port, against a plain file copy of the same
// bytes. The monitored port runs this program again as its monitor (a job's monitor is its
// own process, started by the spooler): it reads the job with ReadPrinter into the port file
// and marks it done. The file port is written by the spooler itself at the end of the job.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <win/layer.h>
#include <win/windows.h>

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kJobBytes = 64u << 20;
constexpr std::size_t kPiece = 1u << 20;
constexpr const char* kMonitorVariable = "QV_BENCH_MONITOR_OUT";

std::string g_root;
std::string g_self;

const std::vector<BYTE>& JobBytes() {
  static const std::vector<BYTE> bytes = [] {
    std::vector<BYTE> b(kJobBytes);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<BYTE>(i * 7 + i / 251);
    return b;
  }();
  return bytes;
}

// Monitor mode: "<program>" "<port>" <job> "<printer>".
int RunMonitor(const char* jobId, const char* printerName) {
  const char* out = std::getenv(kMonitorVariable);
  std::u16string name = winlayer::FromUtf8(std::string(printerName) + ",Job " + jobId);
  HANDLE h = nullptr;
  if (!out || !OpenPrinterW(name.data(), &h, nullptr)) return 1;
  const int fd = ::open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<BYTE> buffer(kPiece);
  for (;;) {
    DWORD n = 0;
    if (!ReadPrinter(h, buffer.data(), static_cast<DWORD>(buffer.size()), &n) || n == 0) break;
    if (::write(fd, buffer.data(), n) != static_cast<ssize_t>(n)) break;
  }
  ::close(fd);
  ClosePrinter(h);
  std::ofstream(std::string(out) + ".done") << "done";
  return 0;
}

void Setup() {
  char dir[] = "/tmp/spooler-bench-XXXXXX";
  g_root = mkdtemp(dir);
  winlayer::SetStateRoot(g_root);
  winlayer::SetUserAdministrator(winlayer::CurrentUserName(), true);  // to set up the printers
  const std::string outFile = g_root + "/port.out";
  setenv(kMonitorVariable, outFile.c_str(), 1);
  SetEnvironmentVariableW(u"QV_BENCH_MONITOR_OUT", winlayer::FromUtf8(outFile).c_str());
  WCHAR driverDir[MAX_PATH];
  DWORD needed = 0;
  GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(driverDir), sizeof driverDir, &needed);
  const std::string host = winlayer::HostPath(driverDir);
  std::ofstream(host + "/BenchGfx.dll") << "graphics";
  std::ofstream(host + "/BENCH.INI") << "[Default Settings]\r\n";
  std::u16string monitor = u"Bench", env = SPOOLER_ENVIRONMENT, program = winlayer::FromUtf8(g_self);
  MONITOR_INFO_2W mi{monitor.data(), env.data(), program.data()};
  AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&mi));
  std::u16string port = u"BENCH:", filePort = u"C:\\bench\\port.bin";
  PORT_INFO_1W p1{port.data()};
  AddPortExW(nullptr, 1, reinterpret_cast<LPBYTE>(&p1), monitor.data());
  std::u16string local = SPOOLER_LOCAL_PORT_MONITOR;
  PORT_INFO_1W p2{filePort.data()};
  AddPortExW(nullptr, 1, reinterpret_cast<LPBYTE>(&p2), local.data());
  fs::create_directories(winlayer::HostPath(u"C:\\bench"));
  std::u16string driver = u"Bench Driver", gfx = u"BenchGfx.dll", ini = u"BENCH.INI", ui = u"BenchUi.dll";
  DRIVER_INFO_2W di{3, driver.data(), nullptr, gfx.data(), ini.data(), ui.data()};
  AddPrinterDriverW(nullptr, 2, reinterpret_cast<LPBYTE>(&di));
  for (auto [name, portName] : {std::pair<const char16_t*, std::u16string*>{u"Bench Monitor", &port},
                                {u"Bench File", &filePort}}) {
    std::u16string n = name;
    PRINTER_INFO_2W info{};
    info.pPrinterName = n.data();
    info.pPortName = portName->data();
    info.pDriverName = driver.data();
    if (HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info))) ClosePrinter(h);
  }
}

bool PrintJob(const char16_t* printerName) {
  std::u16string name = printerName;
  HANDLE h = nullptr;
  if (!OpenPrinterW(name.data(), &h, nullptr)) return false;
  std::u16string doc = u"bench";
  DOC_INFO_1W info{doc.data(), nullptr, nullptr};
  bool ok = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&info)) != 0;
  const auto& bytes = JobBytes();
  for (std::size_t pos = 0; ok && pos < bytes.size(); pos += kPiece) {
    DWORD written = 0;
    ok = WritePrinter(h, const_cast<BYTE*>(bytes.data() + pos), static_cast<DWORD>(kPiece), &written) &&
         written == kPiece;
  }
  ok = ok && EndDocPrinter(h);
  ClosePrinter(h);
  return ok;
}

void BM_WritePrinterToMonitoredPort(benchmark::State& state) {
  const std::string done = g_root + "/port.out.done";
  for (auto _ : state) {
    fs::remove(done);
    if (!PrintJob(u"Bench Monitor")) {
      state.SkipWithError("job failed");
      break;
    }
    // The job counts once the monitor process has all of it at the port.
    while (!fs::exists(done)) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kJobBytes);
}
BENCHMARK(BM_WritePrinterToMonitoredPort)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WritePrinterToFilePort(benchmark::State& state) {
  for (auto _ : state) {
    if (!PrintJob(u"Bench File")) {
      state.SkipWithError("job failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kJobBytes);
}
BENCHMARK(BM_WritePrinterToFilePort)->Unit(benchmark::kMillisecond)->UseRealTime();

// The baseline: the same bytes written to a file and that file copied to the port's place.
void BM_PlainFileCopy(benchmark::State& state) {
  const std::string source = g_root + "/copy.src";
  const std::string target = g_root + "/copy.dst";
  const auto& bytes = JobBytes();
  for (auto _ : state) {
    {
      std::ofstream out(source, std::ios::binary | std::ios::trunc);
      for (std::size_t pos = 0; pos < bytes.size(); pos += kPiece)
        out.write(reinterpret_cast<const char*>(bytes.data() + pos), kPiece);
    }
    fs::copy_file(source, target, fs::copy_options::overwrite_existing);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kJobBytes);
}
BENCHMARK(BM_PlainFileCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Started by the spooler as the port's monitor.
  if (argc == 4 && std::getenv(kMonitorVariable) && std::strspn(argv[2], "0123456789") == std::strlen(argv[2]))
    return RunMonitor(argv[2], argv[3]);
  g_self = fs::canonical("/proc/self/exe").string();
  Setup();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(g_root, ec);
  return 0;
}
