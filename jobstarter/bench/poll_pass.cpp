// One poll pass of a job whose port monitor has written nothing yet: the cost Jobstarter pays
// every 500 ms while a document is being printed.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include <win/layer.h>
#include <win/windows.h>

#include "jobstarter.h"

static void BM_IdlePollPass(benchmark::State& state) {
  std::string root = (std::filesystem::temp_directory_path() / "jobstarter-bench-XXXXXX").string();
  if (!mkdtemp(root.data())) {
    state.SkipWithError("no temporary folder");
    return;
  }
  winlayer::SetStateRoot(root);
  const jobstarter::CommandLine line = jobstarter::ParseCommandLine(u"12,34,0,Office Printer");
  jobstarter::PollPass pass(line);
  for (auto _ : state) pass.Run();
  winlayer::SetStateRoot("");
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_IdlePollPass);

BENCHMARK_MAIN();
