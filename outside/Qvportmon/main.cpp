// Qvportmon: the port monitor stand-in. The spooler starts it for each job printed to a port of
// the product, as "<program>" "<port name>" <job id> "<printer name>"; it reads the job's record
// stream and writes the PDF the job's settings ask for.
#include <win/windows.h>
#include <win/winspool.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "handover.h"
#include "record_stream.h"
#include "script.h"

namespace {

// Job ids are positive decimal numbers that fit a DWORD.
bool ParseJobId(const std::u16string& text, DWORD* id) {
  if (text.empty() || text.size() > 10) return false;
  unsigned long long value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return false;
    value = value * 10 + (c - u'0');
  }
  if (value == 0 || value > 0xFFFFFFFFull) return false;
  *id = static_cast<DWORD>(value);
  return true;
}

std::string Narrow(const std::u16string& text) {
  std::string out;
  int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  out.resize(n > 0 ? n : 0);
  if (n > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), n,
                        nullptr, nullptr);
  }
  return out;
}

class PortSource : public qvportmon::ByteSource {
 public:
  explicit PortSource(HANDLE job) : job_(job) {}
  BOOL Read(void* buffer, DWORD size, DWORD* got, DWORD* error) override {
    *got = 0;
    if (!ReadPrinter(job_, buffer, size, got)) {
      *error = GetLastError();
      return FALSE;
    }
    return TRUE;
  }

 private:
  HANDLE job_;
};

// Room for a job's record with names of usual lengths, so that the spooler is asked once; a
// record that does not fit is asked for again at its size.
constexpr DWORD kJobInfoGuessBytes = sizeof(JOB_INFO_1W) + 2048;

std::u16string DocumentName(HANDLE printer, DWORD jobId) {
  std::vector<BYTE> buffer(kJobInfoGuessBytes);
  DWORD needed = 0;
  BOOL ok = GetJobW(printer, jobId, 1, buffer.data(), static_cast<DWORD>(buffer.size()), &needed);
  if (!ok && GetLastError() == ERROR_INSUFFICIENT_BUFFER && needed > buffer.size()) {
    buffer.resize(needed);
    ok = GetJobW(printer, jobId, 1, buffer.data(), needed, &needed);
  }
  if (!ok) return u"";
  JOB_INFO_1W info;
  std::memcpy(&info, buffer.data(), sizeof(info));
  return info.pDocument ? std::u16string(info.pDocument) : std::u16string();
}

// Tells the spooler why the job cannot print, so that whoever waits for it learns the reason
// (a full disk, a damaged stream) rather than finding no output.
void ReportJobError(HANDLE printer, DWORD jobId, const std::string& message) {
  if (!printer) return;
  DWORD needed = 0;
  GetJobW(printer, jobId, 1, nullptr, 0, &needed);
  if (needed < sizeof(JOB_INFO_1W)) return;
  std::vector<BYTE> buffer(needed);
  if (!GetJobW(printer, jobId, 1, buffer.data(), needed, &needed)) return;
  JOB_INFO_1W info;
  std::memcpy(&info, buffer.data(), sizeof(info));
  std::u16string text(message.size(), u'\0');
  const int n = MultiByteToWideChar(CP_UTF8, 0, message.data(), static_cast<int>(message.size()), text.data(),
                                    static_cast<int>(text.size()));
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  if (text.empty()) text = u"the job could not be printed";
  info.pStatus = text.data();
  info.Status |= JOB_STATUS_ERROR;
  info.Priority = 0;  // unchanged
  info.pDocument = nullptr;
  SetJobW(printer, jobId, 1, reinterpret_cast<LPBYTE>(&info), 0);
}

// Set by a test that steps a job page by page: the name of an event the monitor waits for after
// each page it has read, before it reads on. The wait is bounded, so that a test that never
// gives the word cannot hold a job for ever.
constexpr const char16_t* kPageGateVariable = u"QVPORTMON_PAGE_GATE";
constexpr DWORD kPageGateWaitMs = 60000;

class PageGate : public qvportmon::JobObserver {
 public:
  explicit PageGate(qvportmon::JobObserver& next) : next_(next) {
    WCHAR name[MAX_PATH] = {};
    const DWORD n = GetEnvironmentVariableW(kPageGateVariable, name, MAX_PATH);
    if (n > 0 && n < MAX_PATH) event_ = OpenEventW(SYNCHRONIZE, FALSE, name);
  }
  ~PageGate() override {
    if (event_) CloseHandle(event_);
  }
  PageGate(const PageGate&) = delete;
  PageGate& operator=(const PageGate&) = delete;

  void Started(const QuorvaneDEVMODE& settings) override { next_.Started(settings); }
  void PageMade(DWORD page, HGLOBAL dib, const QuorvaneDEVMODE& settings) override {
    next_.PageMade(page, dib, settings);
    if (event_) WaitForSingleObject(event_, kPageGateWaitMs);
  }
  bool StopRequested() override { return next_.StopRequested(); }

 private:
  qvportmon::JobObserver& next_;
  HANDLE event_ = nullptr;
};

}  // namespace

int main() {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv && argc == 3 && std::u16string_view(argv[1]) == u"--script") {
    const std::string script = Narrow(argv[2]);
    LocalFree(argv);
    return qvportmon::RunScript(script);
  }
  DWORD jobId = 0;
  if (!argv || argc != 4 || !ParseJobId(argv[2], &jobId)) {
    std::fprintf(stderr, "usage: Qvportmon \"<port name>\" <job id> \"<printer name>\"\n       Qvportmon --script <file>\n");
    return 2;
  }
  const std::u16string port = argv[1];
  const std::u16string printerName = argv[3];
  LocalFree(argv);
  const std::string where = "Qvportmon: " + Narrow(printerName) + ", job " + std::to_string(jobId);

  HANDLE printer = nullptr;
  OpenPrinterW(const_cast<LPWSTR>(printerName.c_str()), &printer, nullptr);
  const std::string jobDigits = std::to_string(jobId);
  const std::u16string jobName =
      printerName + u",Job " + std::u16string(jobDigits.begin(), jobDigits.end());
  HANDLE job = nullptr;
  if (!OpenPrinterW(const_cast<LPWSTR>(jobName.c_str()), &job, nullptr)) {
    std::fprintf(stderr, "%s: the job cannot be opened (error %u)\n", where.c_str(),
                 GetLastError());
    if (printer) ClosePrinter(printer);
    return 1;
  }
  qvportmon::JobInfo info;
  info.jobId = jobId;
  if (printer) info.documentName = DocumentName(printer, jobId);

  qvportmon::HandoverWriter handover(jobId, printerName, info.documentName);
  PageGate gate(handover);
  info.observer = &gate;
  PortSource source(job);
  const qvportmon::Result result = qvportmon::ConvertStream(source, info);
  handover.Finished(result);
  if (result.outcome == qvportmon::Outcome::kDamaged || result.outcome == qvportmon::Outcome::kOutputFailed)
    ReportJobError(printer, jobId, result.message);
  // The job stays in the queue while its preview is open: a cancel there is the user's word on
  // the output, which goes before the job leaves the queue; the job then ends as cancelled.
  const bool previewCancelled = handover.WaitForPreview();
  if (previewCancelled) {
    handover.DiscardCancelledJob(result);
    // The port hears of the cancel at its next read, and the job leaves the queue.
    if (printer) SetJobW(printer, jobId, 0, nullptr, JOB_CONTROL_CANCEL);
  }
  if (result.outcome == qvportmon::Outcome::kDamaged || result.outcome == qvportmon::Outcome::kOutputFailed ||
      result.outcome == qvportmon::Outcome::kCancelled || previewCancelled) {
    // The job is taken off the port whole even when its stream is of no use (or the user chose
    // no output for it), so that it leaves the queue instead of waiting there for a reader that
    // will never come.
    std::string rest(64 * 1024, '\0');
    DWORD got = 0;
    while (ReadPrinter(job, rest.data(), static_cast<DWORD>(rest.size()), &got) && got != 0) {
    }
  }
  ClosePrinter(job);
  if (printer) ClosePrinter(printer);

  if (previewCancelled) {
    if (result.outcome == qvportmon::Outcome::kCancelled)
      std::printf("%s: cancelled in the preview, %s\n", where.c_str(), result.message.c_str());
    else
      std::printf("%s: cancelled in the preview; what was written for the job is removed\n", where.c_str());
    return 0;
  }
  switch (result.outcome) {
    case qvportmon::Outcome::kWritten:
      std::printf("%s: %u page(s) written to %s\n", where.c_str(), result.pages,
                  Narrow(result.outputPath).c_str());
      if (!result.textPath.empty())
        std::printf("%s: text written to %s\n", where.c_str(), Narrow(result.textPath).c_str());
      else if (!result.message.empty())
        std::fprintf(stderr, "%s: %s\n", where.c_str(), result.message.c_str());
      return 0;
    case qvportmon::Outcome::kNoPages:
    case qvportmon::Outcome::kCancelled:
      std::printf("%s: %s\n", where.c_str(), result.message.c_str());
      return 0;
    default:
      std::fprintf(stderr, "%s: %s; no output file written\n", where.c_str(),
                   result.message.c_str());
      return 1;
  }
}
