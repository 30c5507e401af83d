// What the UI module's document events cost an application: the record of a new DC when the
// application brings a foreign one, and the hand-off at each document start without dialogs.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <win/layer.h>
#include <win/windows.h>

extern char** environ;

namespace {

const std::u16string kPrinter = u"Bench PDF";

std::string ProgramFolder() {
  WCHAR path[4096];
  const DWORD n = GetModuleFileNameW(nullptr, path, 4096);
  return std::filesystem::path(winlayer::ToUtf8(std::u16string_view(path, n))).parent_path().string();
}

// A fresh state root with the printer installed as the install tool installs it.
bool Install() {
  static bool done = false, ok = false;
  if (done) return ok;
  done = true;
  const std::string root = std::filesystem::temp_directory_path() / ("qv-bench-docevent-" + std::to_string(getpid()));
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  setenv("WINLAYER_ROOT", root.c_str(), 1);
  std::string tool = ProgramFolder() + "/qvprinter";
  std::vector<std::string> args{tool, "install", "--name", winlayer::ToUtf8(kPrinter)};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int status = 1;
  if (posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv.data(), environ) == 0) waitpid(pid, &status, 0);
  ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return ok;
}

struct Module {
  HMODULE ui = LoadLibraryW(u"Drvui.dll");
  PFN_DrvDocumentEvent event =
      ui ? reinterpret_cast<PFN_DrvDocumentEvent>(reinterpret_cast<void*>(GetProcAddress(ui, "DrvDocumentEvent")))
         : nullptr;
  ~Module() {
    if (ui) FreeLibrary(ui);
  }
};

void BM_CreateDcPreForeignRecord(benchmark::State& state) {
  if (!Install()) return state.SkipWithError("the install tool failed");
  Module module;
  std::u16string name = kPrinter;
  HANDLE printer = nullptr;
  if (!module.event || !OpenPrinterW(name.data(), &printer, nullptr)) return state.SkipWithError("no UI module or printer");
  DEVMODEW foreign{};
  foreign.dmSpecVersion = 0x0401;
  foreign.dmSize = sizeof(DEVMODEW);
  foreign.dmFields = DM_ORIENTATION | DM_PAPERSIZE;
  foreign.dmOrientation = DMORIENT_LANDSCAPE;
  foreign.dmPaperSize = DMPAPER_A4;
  std::u16string port = u"QVPORT:";
  for (auto _ : state) {
    DOCEVENT_CREATEDCPRE pre{nullptr, port.data(), &foreign, FALSE};
    PDEVMODEW answer = nullptr;
    module.event(printer, nullptr, DOCUMENTEVENT_CREATEDCPRE, sizeof pre, &pre, sizeof answer, &answer);
    module.event(printer, nullptr, DOCUMENTEVENT_CREATEDCPOST, sizeof answer, &answer, 0, nullptr);
    benchmark::DoNotOptimize(answer);
  }
  ClosePrinter(printer);
}

void BM_StartDocPostWithoutDialogs(benchmark::State& state) {
  if (!Install()) return state.SkipWithError("the install tool failed");
  Module module;
  std::u16string name = kPrinter;
  HANDLE printer = nullptr;
  if (!module.event || !OpenPrinterW(name.data(), &printer, nullptr)) return state.SkipWithError("no UI module or printer");
  std::u16string document = u"Bench", output = u"C:\\bench\\out.bin";
  for (auto _ : state) {
    state.PauseTiming();
    DOC_INFO_1W doc{document.data(), output.data(), nullptr};
    LONG job = static_cast<LONG>(StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&doc)));
    state.ResumeTiming();
    module.event(printer, nullptr, DOCUMENTEVENT_STARTDOCPOST, sizeof job, &job, 0, nullptr);
    state.PauseTiming();
    AbortPrinter(printer);
    state.ResumeTiming();
  }
  ClosePrinter(printer);
}

BENCHMARK(BM_CreateDcPreForeignRecord);
BENCHMARK(BM_StartDocPostWithoutDialogs);

}  // namespace

BENCHMARK_MAIN();
