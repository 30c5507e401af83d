// merge_handoff "<printer>" <job id> <document>: queues a job for merging as a job's hand-off
// does: opens the printer's queue (retrying while the merge utility has not created it yet) and
// appends the job, which pauses it. Exit codes: 0 queued, 1 usage, 2 no queue, 3 refused.
#include <chrono>
#include <string>
#include <thread>

#include <settings/merge_queue.h>
#include <win/layer.h>

int main(int argc, char** argv) {
  if (argc != 4) return 1;
  const std::u16string printer = winlayer::FromUtf8(argv[1]);
  WCHAR name[MAX_PATH] = u"Local\\QxMerge_";
  AppendSanitisedPrinterName(name, MAX_PATH, printer.c_str());
  MergeQueueJob job;
  job.driverType = 0x4084;
  job.jobId = static_cast<DWORD>(std::stoul(argv[2]));
  job.fileFormat = 20;
  job.switches[0] = 1;
  job.switches[2] = 0x20;
  job.outputDirectory = u"C:\\merged";
  job.documentName = winlayer::FromUtf8(argv[3]);
  for (int attempt = 0; attempt < 100; ++attempt) {
    try {
      MergeJobQueue queue(name, printer, FALSE);
      return queue.AddJob(job) ? 0 : 3;
    } catch (const SharedMemoryException&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  return 2;
}
