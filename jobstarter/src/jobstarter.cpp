#include "jobstarter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <win/layer.h>

#include <settings/settings.h>

#include "eventlog.h"
#include "handover.h"
#include "job_context.h"
#include "job_info.h"
#include "launch.h"
#include "progress.h"
#include "nup.h"
#include "preview.h"
#include "redirect.h"

namespace jobstarter {

struct PollState {
  const CommandLine* line = nullptr;
  LPCWSTR printer = nullptr;
  int pass = 0;
  bool jobStatusHandled = false;
  bool forwardingDone = false;
  HANDLE databaseProcess = nullptr;
  HANDLE mfilesProcess = nullptr;
  HANDLE leafscopeProcess = nullptr;
  // A start that failed is not tried again in every pass.
  bool databaseTried = false;
  bool mfilesTried = false;
  bool leafscopeTried = false;
  std::vector<WCHAR> commandLine = std::vector<WCHAR>(kCommandLineChars, 0);
  WCHAR program[kNameChars] = {};
  WCHAR eventName[kNameChars] = {};
  std::vector<WCHAR> formFillerCommandLine = std::vector<WCHAR>(kFormFillerCommandLineChars, 0);
  WCHAR formFillerProgram[kNameChars] = {};
  DWORD applicationFlags = 0;
  // Forwarding.
  RedirectState redirect;
  // The preview runs at most once; a cancelled one aborts the job.
  bool previewStarted = false;
  bool previewCancelled = false;
  std::unique_ptr<PreviewSession> preview;
};

namespace {

// Decimal digits only, at most INT32_MAX: ids the spooler and Drvui hand out.
bool ParseId(std::u16string_view text, DWORD* out) {
  if (text.empty() || text.size() > 10) return false;
  std::uint64_t value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - u'0');
  }
  if (value > 0x7FFFFFFFu) return false;
  *out = static_cast<DWORD>(value);
  return true;
}

bool PrinterNameUsable(std::u16string_view name) {
  if (name.empty()) return false;
  for (char16_t c : name)
    if (c == u'\\' || c < 0x20 || c == 0x7F) return false;
  return true;
}

JobContext g_context;

BOOL QueryJobInfo(LPCWSTR printer, DWORD jobId, JobContext& context) {
  JobInfoOutputs out;
  out.documentName = &context.documentName;
  out.userName = &context.userName;
  out.machineName = &context.machineName;
  SYSTEMTIME submitted{};
  out.submitted = &submitted;
  out.devMode = &context.devMode;
  const BOOL result = jobstarter::QueryJobInfo(printer, jobId, out);
  // The spooler keeps the time in UTC; the reports show the local time.
  if (result && !SystemTimeToTzSpecificLocalTime(nullptr, &submitted, &context.submitted))
    context.submitted = submitted;
  return result;
}

void BuildJobContext(const CommandLine& line) {
  if (!QueryJobInfo(line.printer.c_str(), line.jobId, g_context)) {
    g_context.documentName.clear();
    WCHAR name[257] = {};
    DWORD size = 257;
    if (GetUserNameW(name, &size)) g_context.userName = name;
    size = 257;
    if (GetComputerNameW(name, &size)) g_context.machineName = name;
    GetLocalTime(&g_context.submitted);
  }
  GetDataFileForDevMode(reinterpret_cast<const QuorvaneDEVMODE*>(g_context.devMode.data()), g_context.dataFile);
}

// Deletes the page's EMF files and its key.
void DeletePageFilesAndKey(LPCWSTR printer, DWORD, const std::u16string& keyName) {
  Forwarding_DeletePageFiles(printer, keyName);
  RegDeleteTreeW(HKEY_CURRENT_USER,
                 (u"SOFTWARE\\Quorvane Software LLC\\" + std::u16string(printer) + u"\\Forwarding\\" + keyName).c_str());
}

// Every forwarding key of this job (control key and pages) with the files the pages name.
void DeleteForwardingKeys(LPCWSTR printer, DWORD p) {
  const std::u16string folder = u"SOFTWARE\\Quorvane Software LLC\\" + std::u16string(printer) + u"\\Forwarding";
  std::u16string prefix = Decimal(p);
  prefix += u"_";
  std::vector<std::u16string> names;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, folder.c_str(), 0, KEY_ENUMERATE_SUB_KEYS, &key) != ERROR_SUCCESS) return;
  for (DWORD i = 0;; ++i) {
    WCHAR name[256];
    DWORD chars = 256;
    LSTATUS status = RegEnumKeyExW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS) continue;
    if (std::u16string_view(name).substr(0, prefix.size()) == prefix) names.emplace_back(name);
  }
  RegCloseKey(key);
  for (const auto& name : names) DeletePageFilesAndKey(printer, p, name);
}

enum class Step { Continue, Finished, Aborted, AbortRequested };

Step BeforePrintingApplication(PollState& s) {
  if (PostPrint_CheckReady(s.printer, s.line->p) != 1) return Step::Continue;
  const int r = StartApp_ReadRegistryKey(s.printer, s.line->p, s.commandLine.data(), kCommandLineChars, s.program,
                                         kNameChars, &s.applicationFlags, s.eventName, kNameChars);
  if (r == 1) {
    StartApplication(s.line->jobId, s.commandLine.data(), s.program, s.applicationFlags, s.printer, s.eventName);
    PostPrint_DeleteKey(s.printer, s.line->p);
  }
  return r == 2 ? Step::AbortRequested : Step::Continue;
}

Step FormFiller(PollState& s) {
  if (FormFiller_CheckReady(s.printer, s.line->p) != 1) return Step::Continue;
  DWORD flags = 0;
  const int r = FormFiller_ReadRegistryKey(s.printer, s.line->p, s.formFillerCommandLine.data(),
                                           kFormFillerCommandLineChars * sizeof(WCHAR), s.formFillerProgram,
                                           sizeof(s.formFillerProgram), &flags);
  if (r == 1) {
    StartFormFiller(s.printer, s.line->jobId, s.formFillerCommandLine.data(), s.formFillerProgram, flags);
    FormFiller_DeleteKey(s.printer, s.line->p);
  }
  return r == 2 ? Step::AbortRequested : Step::Continue;
}

// The uploaders and the viewer whose keys the port monitor made ready; each held process stops
// the probing of its key.
Step Uploaders(PollState& s) {
  const DWORD p = s.line->p;
  const DWORD job = s.line->jobId;
  if (SharePoint_CheckReady(s.printer, p) == 1) StartSharePointUploader(p, s.printer, job);
  if (Ftp_CheckReady(s.printer, p) == 1) StartFtpUploader(p, s.printer, job);
  if (Http_CheckReady(s.printer, p) == 1) StartHttpUploader(p, s.printer, job);
  if (!s.databaseProcess && !s.databaseTried && Database_CheckReady(s.printer, p) == 1) {
    s.databaseTried = true;
    StartDatabaseUploader(p, s.printer, &s.databaseProcess, job);
  }
  if (!s.mfilesProcess && !s.mfilesTried && MFiles_CheckReady(s.printer, p) == 1) {
    s.mfilesTried = true;
    StartMFilesUploader(p, s.printer, &s.mfilesProcess, job);
  }
  if (!s.leafscopeProcess && !s.leafscopeTried && Leafscope_CheckReady(s.printer, p) == 1 && !IsServiceSession()) {
    s.leafscopeTried = true;
    StartLeafscope(p, s.printer, &s.leafscopeProcess, job);
  }
  return Step::Continue;
}

// The preview, once its key is ready: the loop stands still while it is open. A cancel drops
// the uploads that were to follow.
void Preview(PollState& s) {
  if (s.previewStarted) return;
  WCHAR pipeName[kNameChars] = {};
  WCHAR abortEventName[kNameChars] = {};
  WCHAR overlay[kNameChars] = {};
  const DWORD p = s.line->p;
  if (Preview_ReadRegistryKey(s.printer, p, pipeName, kNameChars, abortEventName, kNameChars, overlay, kNameChars) !=
          1 ||
      IsServiceSession())
    return;
  Preview_DeleteKey(s.printer, p);
  // The preview takes the upload files with the rest of what a cancelled job left.
  s.preview = StartPreview(s.printer, pipeName, abortEventName, s.line->jobId, overlay, p);
  if (!s.preview) return;
  s.previewStarted = true;
  if (!s.preview->cancelled) return;
  s.previewCancelled = true;
  Http_DeleteKey(s.printer, p);
  Ftp_DeleteKey(s.printer, p);
  Database_DeleteKey(s.printer, p);
  MFiles_DeleteKey(s.printer, p);
  Leafscope_DeleteKey(s.printer, p);
  SharePoint_DeleteKey(s.printer, p);
  Email_DeleteKey(s.printer, p);
}

Step JobStatus(PollState& s) {
  const int m = PostPrint_ReadJobStatus(s.printer, s.line->p);
  if (s.previewCancelled || m == 2) return Step::Aborted;
  if (m != 1) return Step::Continue;
  s.jobStatusHandled = true;
  const int r = StartApp_ReadRegistryKey(s.printer, s.line->p, s.commandLine.data(), kCommandLineChars, s.program,
                                         kNameChars, &s.applicationFlags, s.eventName, kNameChars);
  if (r == 2) return Step::AbortRequested;
  DWORD postPrintFlags = 0;
  if (PostPrint_ReadDword(s.printer, s.line->p, u"Post Print Flags", &postPrintFlags) && postPrintFlags != 0)
    StartPostPrintSteps(s.line->p, s.printer, postPrintFlags, &s.databaseProcess, &s.mfilesProcess,
                        &s.leafscopeProcess, s.line->jobId);
  WaitForDatabaseUpload(s.databaseProcess, s.commandLine.data(), kCommandLineChars, s.printer, s.line->p);
  if (r == 1) {
    // Without a database upload there is no index: the macro never reaches the program.
    FillDatabaseIndex(s.commandLine.data(), kCommandLineChars, u"");
    StartApplication(s.line->jobId, s.commandLine.data(), s.program, s.applicationFlags, s.printer, nullptr);
  }
  PostPrint_DeleteKey(s.printer, s.line->p);
  PostPrint_DeleteJobStatus(s.printer, s.line->p);
  return Step::Continue;
}

// Redirect printer i's name; one named like this printer itself is never printed to.
std::u16string RedirectPrinterName(const PollState& s, int i, bool log) {
  WCHAR name[512] = {};
  DWORD size = sizeof(name);
  if (!RedirectPrinting_ReadPrinterName(s.redirect.redirectSettingsPath, i, name, &size)) name[0] = u'\0';
  if (log) WriteRedirectLog(u"\t%s", name);
  if (winlayer::EqualNoCase(name, s.printer)) {
    if (log) WriteRedirectLog(u"\tCannot redirect the print job to the same printer.");
    return u"<<DEFAULT>>";
  }
  return name;
}

void StartForwarding(PollState& s) {
  RedirectState& r = s.redirect;
  r.nextPage = 1;
  OpenLogFile(r.redirectSettingsPath);
  WriteRedirectLog(u"Redirect printing started.");
  WriteRedirectLog(u"Document Name = %s", r.documentName);
  r.printerCount = RedirectPrinting_ReadPrinterCount(r.redirectSettingsPath);
  WriteRedirectLog(u"Redirect Printers Count = %d", r.printerCount);
  r.copies = 1;
  Forwarding_ReadCopies(s.printer, s.line->p, &r.copies);
  // Each copy may be a document of its own with its overlay: a count no printer takes is bounded.
  r.copies = std::clamp<DWORD>(r.copies, 1, kMaxCopies);
  WriteRedirectLog(u"Number of copies = %d", static_cast<int>(r.copies));
  Forwarding_ReadCollate(s.printer, s.line->p, &r.collate);
  WriteRedirectLog(u"Collate = %d", static_cast<int>(r.collate));
  r.scalingMode = RedirectPrinting_ReadScalingMode(r.redirectSettingsPath);
  WriteRedirectLog(u"Scaling mode = %d", static_cast<int>(r.scalingMode));
  Forwarding_ReadPrintAsBitmap(s.printer, s.line->p, &r.printAsBitmap);
  WriteRedirectLog(u"Print as Bitmap = %d", static_cast<int>(r.printAsBitmap));
  WriteRedirectLog(u"Redirect Printer Names:");
  r.targets.assign(static_cast<std::size_t>(r.printerCount), RedirectTarget{});
  r.composer = std::make_unique<NupComposer>();
  r.fonts = std::make_unique<CFontResource>();
  for (int i = 0; i < r.printerCount; ++i) {
    const std::u16string name = RedirectPrinterName(s, i, true);
    RedirectTarget& target = r.targets[static_cast<std::size_t>(i)];
    target.jobId = s.line->jobId;
    target.p = s.line->p;
    target.composer = r.composer.get();
    target.fonts = r.fonts.get();
    if (DoStartDocument(name.c_str(), r.documentName, r.copies, &target, r.collate)) target.started = 1;
  }
}

// Every started document ends, whatever way forwarding ends.
void EndRedirectDocuments(PollState& s) {
  for (RedirectTarget& target : s.redirect.targets) {
    if (!target.started) continue;
    target.started = 0;
    EndRedirectDocument(&target, s.redirect.copies);
  }
  s.redirect.targets.clear();
}

// Forwarding cut short (an abort, a cancelled preview, the pass limit): the documents already
// started are ended, so that no job stays open on a redirect printer, and the log is closed
// with its closing lines.
void AbortRedirect(PollState& s, bool deleteKeys) {
  if (s.redirect.nextPage == 0 || s.forwardingDone) return;
  if (deleteKeys) AbortForwarding(s.printer, s.line->p);
  WriteRedirectLog(u"Redirect printing aborted.");
  WriteRedirectLog(u"---------------------------");
  EndRedirectDocuments(s);
  CloseRedirectLog();
  s.redirect.composer.reset();
  s.redirect.fonts.reset();
  s.redirect.nextPage = 0;
}

bool NupOn(const RedirectState& r) { return r.composer && r.composer->PagesPerSheet() > 0; }

// The keys of the pages the composer holds, the last of them `last`.
void DeleteSheetKeys(PollState& s, DWORD last) {
  const DWORD held = static_cast<DWORD>(s.redirect.composer->PagesHeld());
  for (DWORD page = last + 1 - std::min(held, last); page <= last; ++page)
    Forwarding_DeleteKey(s.printer, s.line->p, page);
}

void FinishForwarding(PollState& s) {
  RedirectState& r = s.redirect;
  r.nextPage = r.pageCount;
  // A last sheet not yet full is printed now.
  const bool pending = NupOn(r) && !r.composer->IsSheetComplete();
  if (pending) {
    r.composer->SetFinal();
    for (int i = 0; i < r.printerCount && static_cast<std::size_t>(i) < r.targets.size(); ++i) {
      RedirectTarget& target = r.targets[static_cast<std::size_t>(i)];
      if (!target.started) continue;
      const std::u16string name = RedirectPrinterName(s, i, false);
      PrintNupSheet(name.c_str(), r.documentName, r.nextPage, &target, s.printer, r.copies, r.scalingMode, r.collate,
                    r.printAsBitmap);
    }
    DeleteSheetKeys(s, r.nextPage);
  }
  EndRedirectDocuments(s);
  r.composer.reset();
  r.fonts.reset();
  WriteRedirectLog(u"Redirect printing finished.");
  WriteRedirectLog(u"---------------------------");
  CloseRedirectLog();
  s.forwardingDone = true;
  Forwarding_DeleteKey(s.printer, s.line->p, 0);
  SaveAsOptions_DeleteJobKey(s.printer, s.line->jobId);
}

// The next page, printed on every redirect printer whose document started, once its key is
// ready; then its key and files go.
Step ForwardPage(PollState& s, bool allPagesMade) {
  RedirectState& r = s.redirect;
  if (r.nextPage == 0) StartForwarding(s);
  WCHAR file[kNameChars] = {};
  WCHAR underlay[kNameChars] = {};
  std::vector<std::vector<WCHAR>> overlayText(r.copies, std::vector<WCHAR>(kNameChars, 0));
  std::vector<LPWSTR> overlays;
  for (auto& o : overlayText) overlays.push_back(o.data());
  DWORD size = 0;
  BYTE* devMode = nullptr;
  DWORD devModeSize = 0;
  const int result = Forwarding_ReadPageKey(s.printer, s.line->p, r.nextPage, file, kNameChars, &size, &devMode,
                                            &devModeSize, underlay, kNameChars, overlays.data(), kNameChars, r.copies);
  std::unique_ptr<BYTE, decltype(&std::free)> pageSettings(devMode, &std::free);
  if (result == 1) {
    WriteRedirectLog(u"Printing page: %d", static_cast<int>(r.nextPage));
    if (r.nextPage == 1 && r.composer)
      r.composer->Configure(devModeSize >= kMinPageDevModeSize ? reinterpret_cast<const QuorvaneDEVMODE*>(devMode)
                                                                : nullptr);
    const bool nup = NupOn(r);
    if (nup) {
      r.composer->SetCurrentPageIndex(static_cast<int>(r.nextPage - 1));
      // The sheet is the composer's, whichever printers print it.
      RedirectTarget first;
      first.p = s.line->p;
      first.composer = r.composer.get();
      first.fonts = r.fonts.get();
      AddPageToSheet(r.documentName, r.nextPage, &first, s.printer, r.copies, r.scalingMode, r.collate,
                     r.printAsBitmap);
    }
    const bool sheetDone = nup && r.composer->IsSheetComplete();
    for (int i = 0; i < r.printerCount && static_cast<std::size_t>(i) < r.targets.size(); ++i) {
      RedirectTarget& target = r.targets[static_cast<std::size_t>(i)];
      if (!target.started) continue;
      const std::u16string name = RedirectPrinterName(s, i, false);
      if (!nup)
        DoPrintPage(name.c_str(), r.documentName, r.nextPage, &target, s.printer, r.copies, r.scalingMode, r.collate,
                    r.printAsBitmap);
      else if (sheetDone)
        PrintNupSheet(name.c_str(), r.documentName, r.nextPage, &target, s.printer, r.copies, r.scalingMode,
                      r.collate, r.printAsBitmap);
    }
    // A page on a sheet still open keeps its key (the sheet reads its first page's settings);
    // its files go, the composer holds what it needs.
    const std::u16string keyName = Decimal(s.line->p) + u"_" + Decimal(r.nextPage);
    if (!nup) {
      DeletePageFilesAndKey(s.printer, s.line->p, keyName);
    } else {
      Forwarding_DeletePageFiles(s.printer, keyName);
      if (sheetDone) DeleteSheetKeys(s, r.nextPage);
    }
    ++r.nextPage;
    return Step::Continue;
  }
  // A page key that says "Abort" is tried again in the next pass, like one not ready yet.
  if (result == 2) return Step::Continue;
  // A page key already gone while the monitor has moved past it was taken by an earlier run.
  if (Forwarding_PageKeyExists(s.printer, s.line->p, r.nextPage)) return Step::Continue;
  if (allPagesMade && r.nextPage <= r.pageCount) {
    // All keys are written: the gone ones are passed at once, so that a page count beyond the
    // pages the job has costs no pass per missing page.
    const DWORD next = Forwarding_NextPageKey(s.printer, s.line->p, r.nextPage + 1, r.pageCount);
    if (!next) {
      r.pageCount = r.nextPage - 1;  // the last page the job has
      FinishForwarding(s);
      return Step::Continue;
    }
    r.nextPage = next;
  } else if (Forwarding_PageKeyExists(s.printer, s.line->p, r.nextPage + 1)) {
    ++r.nextPage;
  }
  return Step::Continue;
}

Step Forwarding(PollState& s) {
  RedirectState& r = s.redirect;
  const int o = Forwarding_ReadControlKey(s.printer, s.line->p, &r.pageCount, r.documentName, r.outputFolder,
                                          r.redirectSettingsPath);
  if (o == 1) {
    if (r.nextPage > r.pageCount) {
      FinishForwarding(s);
      return Step::Continue;
    }
    return ForwardPage(s, true);
  }
  if (o == 3) return ForwardPage(s, false);
  if (o == 4) {
    Forwarding_DeleteKey(s.printer, s.line->p, 0);
    s.forwardingDone = true;
  }
  return Step::Continue;
}

// One pass of the poll loop, in the order the port monitor's keys depend on each other.
Step Pass(PollState& s) {
  if (s.jobStatusHandled && s.forwardingDone) return Step::Finished;
  if (Step r = BeforePrintingApplication(s); r != Step::Continue) return r;
  if (Step r = FormFiller(s); r != Step::Continue) return r;
  Uploaders(s);
  Preview(s);
  if (Step r = JobStatus(s); r != Step::Continue) return r;
  return Forwarding(s);
}

// Every way out of the loop ends here: nothing of the job is left behind for the next one.
void CleanUp(PollState& s, LoopEnd end) {
  AbortRedirect(s, end == LoopEnd::Aborted || end == LoopEnd::AbortRequested);
  if (end != LoopEnd::Finished) {
    Http_DeleteKey(s.printer, s.line->p);
    Database_DeleteKey(s.printer, s.line->p);
  }
  DeleteForwardingKeys(s.printer, s.line->p);
  PostPrint_DeleteJobStatus(s.printer, s.line->p);
  FormFiller_DeleteKey(s.printer, s.line->p);
  Preview_DeleteKey(s.printer, s.line->p);
  if (s.databaseProcess) {
    Database_DeleteKey(s.printer, s.line->p);
    CloseHandle(s.databaseProcess);
  }
  if (s.mfilesProcess) {
    MFiles_DeleteKey(s.printer, s.line->p);
    CloseHandle(s.mfilesProcess);
  }
  if (s.leafscopeProcess) {
    Leafscope_DeleteKey(s.printer, s.line->p);
    CloseHandle(s.leafscopeProcess);
  }
  SaveAsOptions_DeleteJobKey(s.printer, s.line->jobId);
  if (s.preview) WaitForPreviewEnd(s.preview.get());
}

}  // namespace

JobContext& TheJobContext() { return g_context; }

CommandLine ParseCommandLine(std::u16string_view text) {
  CommandLine line;
  const std::size_t first = text.find(u',');
  if (first == std::u16string_view::npos) return line;
  const std::u16string_view head = text.substr(0, first);
  if (head.find(u"MSIX") != std::u16string_view::npos) {
    line.printer = std::u16string(text.substr(first + 1).substr(0, kPrinterNameChars - 1));
    if (PrinterNameUsable(line.printer)) line.form = CommandLine::Form::Package;
    return line;
  }
  const std::size_t second = text.find(u',', first + 1);
  if (second == std::u16string_view::npos) return line;
  if (!ParseId(head, &line.jobId) || !ParseId(text.substr(first + 1, second - first - 1), &line.p)) return line;
  std::u16string_view rest = text.substr(second + 1);
  const std::size_t third = rest.find(u',');
  if (third != std::u16string_view::npos) {
    DWORD flag = 0;
    // Only a number counts as the progress field; otherwise the comma belongs to the name.
    if (ParseId(rest.substr(0, third), &flag)) {
      line.progress = flag != 0;
      rest = rest.substr(third + 1);
    }
  }
  line.printer = std::u16string(rest.substr(0, kPrinterNameChars - 1));
  if (!PrinterNameUsable(line.printer)) return line;
  line.form = CommandLine::Form::Job;
  return line;
}

LoopResult RunJob(const CommandLine& line) {
  LoopResult result;
  // One Jobstarter per job: a second one (a restart racing the first) ends at once; the mutex of
  // a killed one is abandoned and taken over.
  const std::u16string mutexName = u"Jobstarter_" + line.printer + u"_" + Decimal(line.p);
  HANDLE mutex = CreateMutexW(nullptr, FALSE, mutexName.c_str());
  if (!mutex) {
    result.end = LoopEnd::AlreadyRunning;
    return result;
  }
  const DWORD taken = WaitForSingleObject(mutex, 0);
  if (taken != WAIT_OBJECT_0 && taken != WAIT_ABANDONED) {
    CloseHandle(mutex);
    result.end = LoopEnd::AlreadyRunning;
    return result;
  }

  BuildJobContext(line);
  if (line.progress) StartProgressWindow(line.printer.c_str(), line.jobId);
  auto state = std::make_unique<PollState>();
  PollState& s = *state;
  s.line = &line;
  s.printer = line.printer.c_str();
  for (;;) {
    const Step step = Pass(s);
    if (step == Step::Finished) {
      result.end = LoopEnd::Finished;
      break;
    }
    if (step == Step::Aborted || step == Step::AbortRequested) {
      if (step == Step::AbortRequested) Sleep(1000);
      result.end = step == Step::Aborted ? LoopEnd::Aborted : LoopEnd::AbortRequested;
      break;
    }
    ++s.pass;
    Sleep(kPassMs);
    if (s.pass >= kMaxPasses) {
      result.end = LoopEnd::TimedOut;
      break;
    }
  }
  result.passes = s.pass;
  CleanUp(s, result.end);
  ReleaseMutex(mutex);
  CloseHandle(mutex);
  return result;
}

PollPass::PollPass(const CommandLine& line) : state_(std::make_unique<PollState>()) {
  state_->line = &line;
  state_->printer = line.printer.c_str();
}
PollPass::~PollPass() = default;
void PollPass::Run() { Pass(*state_); }

namespace {

// The registry's own limit on nesting; a deeper tree is not one the registry made.
constexpr int kMaxKeyDepth = 512;

LSTATUS DeleteKeyTreeAt(HKEY root, const std::u16string& path, int depth) {
  if (depth > kMaxKeyDepth) return ERROR_INVALID_PARAMETER;
  HKEY key = nullptr;
  LSTATUS status = RegOpenKeyExW(root, path.c_str(), 0, KEY_ALL_ACCESS, &key);
  if (status != ERROR_SUCCESS) return status;
  for (;;) {
    WCHAR name[256];
    DWORD chars = 256;
    if (RegEnumKeyExW(key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    // A child that stays would be found again at index 0: stop instead of looping.
    if (DeleteKeyTreeAt(root, path + u"\\" + name, depth + 1) != ERROR_SUCCESS) break;
  }
  RegCloseKey(key);
  return RegDeleteKeyW(root, path.c_str());
}

}  // namespace

BOOL IsKeyVolatile(HKEY root, LPCWSTR path) {
  if (!path) return FALSE;
  const std::u16string probe = std::u16string(path) + u"\\VolatileCheck";
  HKEY key = nullptr;
  DWORD disposition = 0;
  const LSTATUS status = RegCreateKeyExW(root, probe.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                                         &key, &disposition);
  if (status == ERROR_CHILD_MUST_BE_VOLATILE) return TRUE;
  if (status == ERROR_SUCCESS) {
    RegCloseKey(key);
    // A key of that name that was there before is somebody's own: only the probe goes.
    if (disposition == REG_CREATED_NEW_KEY) RegDeleteKeyW(root, probe.c_str());
  }
  return FALSE;
}

LSTATUS DeleteKeyTree(HKEY root, LPCWSTR path) {
  if (!path || !*path) return ERROR_INVALID_PARAMETER;
  return DeleteKeyTreeAt(root, path, 0);
}

HGLOBAL QueryPrinterDevMode(LPCWSTR printer) {
  if (!printer) return nullptr;
  std::u16string name(printer);
  HANDLE handle = nullptr;
  if (!OpenPrinterW(name.data(), &handle, nullptr)) return nullptr;
  HGLOBAL block = nullptr;
  const LONG size = DocumentPropertiesW(nullptr, handle, name.data(), nullptr, nullptr, 0);
  if (size > 0) {
    block = GlobalAlloc(GPTR, static_cast<SIZE_T>(size));
    if (block &&
        DocumentPropertiesW(nullptr, handle, name.data(), static_cast<PDEVMODEW>(GlobalLock(block)), nullptr,
                            DM_OUT_BUFFER) != IDOK) {
      GlobalUnlock(block);
      GlobalFree(block);
      block = nullptr;
    } else if (block) {
      GlobalUnlock(block);
    }
  }
  ClosePrinter(handle);
  return block;
}

BOOL PreparePackagePrinter(LPCWSTR printer) {
  if (IsKeyVolatile(HKEY_CURRENT_USER, kRootKeyPath)) DeleteKeyTree(HKEY_CURRENT_USER, kRootKeyPath);
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kRootKeyPath, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key,
                      nullptr) == ERROR_SUCCESS)
    RegCloseKey(key);
  HGLOBAL settings = QueryPrinterDevMode(printer);
  if (!settings) return FALSE;
  GlobalFree(settings);
  return TRUE;
}

LPWSTR CommandLineTail(LPWSTR full) {
  if (!full) return full;
  LPWSTR p = full;
  // The program name, quoted or not, then the blanks after it.
  if (*p == u'"') {
    ++p;
    while (*p && *p != u'"') ++p;
    if (*p) ++p;
  } else {
    while (*p && *p != u' ' && *p != u'\t') ++p;
  }
  while (*p == u' ' || *p == u'\t') ++p;
  return p;
}

}  // namespace jobstarter

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR commandLine, int) {
  using namespace jobstarter;
  const CommandLine line = ParseCommandLine(commandLine ? std::u16string_view(commandLine) : std::u16string_view());
  if (line.form == CommandLine::Form::Package) {
    const BOOL ready = PreparePackagePrinter(line.printer.c_str());
    std::fprintf(stderr, "Jobstarter: the printer's settings for the package %s\n",
                 ready ? "are ready" : "could not be had from the driver");
    return 0;
  }
  if (line.form != CommandLine::Form::Job) return 0;
  const LoopResult result = RunJob(line);
  static const char* const kEnds[] = {"finished", "aborted", "abort asked for", "timed out", "already running"};
  std::fprintf(stderr, "Jobstarter: job %u (%u) %s after %d passes\n", line.jobId, line.p,
               kEnds[static_cast<int>(result.end)], result.passes);
  return 0;
}
