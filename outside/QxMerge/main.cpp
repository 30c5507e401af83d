// QxMerge "<printer>" [<jobs> <report file>]
// Started by a document's hand-off with the printer alone, it merges that one job.
// Creates the printer's merge queue and signals "<queue>_READY"; waits until <jobs> jobs are
// queued, gives each a value and an extension record of its own, saves, resumes the jobs, writes one line per job ("<id> <value>
// <document>") to the report file, signals "<queue>_MERGED" and keeps the queue until
// "<queue>_QUIT" is set. Exit codes: 0 done, 1 usage, 2 queue not created, 3 timed out.
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <settings/merge_queue.h>
#include <win/layer.h>

namespace {

// Bounds of this stand-in's own waits; the tests that start it use far less.
constexpr auto kJobsPatience = std::chrono::seconds(30);
constexpr DWORD kQuitPatienceMs = 30000;

std::u16string QueueName(const std::u16string& printer) {
  WCHAR name[MAX_PATH] = {};
  std::char_traits<char16_t>::copy(name, kMergeQueuePrefix,
                                   std::char_traits<char16_t>::length(kMergeQueuePrefix));
  AppendSanitisedPrinterName(name, MAX_PATH, printer.c_str());
  return name;
}

std::u16string DocumentName(const MergeQueueRecord& text) {
  std::u16string name;
  const auto& bytes = text.Bytes();
  for (size_t i = MergeQueueRecord::kJobTextNameOffset; i + 1 < bytes.size(); i += 2) {
    const char16_t c = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    if (!c) break;
    name.push_back(c);
  }
  return name;
}

int Run(const std::u16string& printer, size_t jobs, const std::string& report) {
  const std::u16string queueName = QueueName(printer);
  MergeJobQueue queue(queueName, printer, TRUE);
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, (queueName + u"_READY").c_str());
  HANDLE merged = CreateEventW(nullptr, TRUE, FALSE, (queueName + u"_MERGED").c_str());
  HANDLE quit = CreateEventW(nullptr, TRUE, FALSE, (queueName + u"_QUIT").c_str());
  SetEvent(ready);

  const auto deadline = std::chrono::steady_clock::now() + kJobsPatience;
  for (;;) {
    if (!queue.Memory().Lock(kSharedMemoryWaitMs)) return 3;
    if (queue.Load() && queue.JobTexts().size() >= jobs) break;  // still holding the mutex
    queue.Memory().Unlock();
    if (std::chrono::steady_clock::now() > deadline) return 3;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ofstream out;
  if (!report.empty()) out.open(report);
  DWORD value = 0;
  for (const auto& text : queue.JobTexts()) {
    queue.SetJobValue(text.JobId(), ++value);
    auto extension = MergeQueueRecord::Blank(MergeQueueRecord::JobExtension, 16);
    extension.SetU32(8, text.JobId());
    extension.SetU32(12, 0xC0DE0000 | value);
    queue.SetJobExtension(std::move(extension));
    out << text.JobId() << ' ' << value << ' ' << winlayer::ToUtf8(DocumentName(text)) << '\n';
  }
  const bool ok = queue.Save() != FALSE;
  queue.Memory().Unlock();
  for (const auto& text : queue.JobTexts()) CQXJob::SetJobPriority(printer.c_str(), text.JobId(), TRUE);
  out.close();
  SetEvent(merged);
  WaitForSingleObject(quit, kQuitPatienceMs);
  CloseHandle(ready);
  CloseHandle(merged);
  CloseHandle(quit);
  return ok ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) return 1;
  try {
    if (argc == 2) return Run(winlayer::FromUtf8(argv[1]), 1, std::string());
    return Run(winlayer::FromUtf8(argv[1]), std::stoul(argv[2]), argv[3]);
  } catch (const SharedMemoryException&) {
    return 2;
  } catch (...) {
    return 1;
  }
}
