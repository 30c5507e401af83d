// The job hand-off at the start of each document: merging, the output folder, the print-time
// dialogs, the job's values for the post-print side and the start of the post-print program.
// The working record is the call's own copy; nothing of it goes back to the spooler.
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <drvui/cover_pages.h>
#include <drvui/handoff.h>
#include <drvui/print_time.h>
#include <drvui/utilities.h>
#include <settings/job_handover.h>
#include <settings/lifecycle.h>
#include <settings/merge_queue.h>
#include <settings/settings.h>
#include <win/layer.h>
#include <win/shlwapi.h>

#include "document_event_internal.h"

using namespace drvui_internal;

namespace {

constexpr DWORD kFormatEmf = 18;
constexpr UINT kFolderWarningText = 410;
constexpr UINT kFolderWarningCaption = 411;
// A folder that is not there is told apart from one that refuses writing: the user's remedy
// differs (make it, or ask for rights).
constexpr UINT kFolderMissingText = 417;
constexpr int kOptionPrinterCount = 40;
constexpr int kOptionForceSaveAsDialog = 72;
constexpr int kOptionPrinterName = 13;
// The merge utility makes its queue after it started; it is given this long, once a second.
constexpr int kMergeQueueAttempts = 60;
constexpr DWORD kMergeQueueRetryMs = 1000;
constexpr DWORD kMergeIdleWaitMs = 1000;
constexpr DWORD kMergeQueueNameChars = 1024;
constexpr LPCWSTR kDefaultJobstarter = u"Jobstarter.exe";
// The message of the printer's message table that shows its one string as it stands.
constexpr DWORD kEventText = 1;

std::u16string ReadText(BOOL (*getter)(const QuorvaneDEVMODE*, LPWSTR, DWORD*), const QuorvaneDEVMODE* record) {
  WCHAR buffer[kSettingsPathChars] = {};
  DWORD size = sizeof buffer;  // the getters count bytes
  if (!getter(record, buffer, &size)) return {};
  buffer[kSettingsPathChars - 1] = 0;
  return buffer;
}

// A job whose post-print id could not be had is written to the printer's event log, as the
// post-print side reports what it cannot start (message 1 of the printer's message table).
void ReportPostPrintIdFailure(LPCWSTR registryName, DWORD job, DWORD error) {
  const std::u16string text = u"No post-print id could be allocated for job " + winlayer::FromUtf8(std::to_string(job)) +
                              u" (error " + winlayer::FromUtf8(std::to_string(error)) + u"); its post-print program was not started.";
  HANDLE log = RegisterEventSourceW(nullptr, registryName);
  if (!log) return;
  LPCWSTR strings[] = {text.c_str()};
  ReportEventW(log, EVENTLOG_ERROR_TYPE, 0, kEventText, nullptr, 1, 0, strings, nullptr);
  DeregisterEventSource(log);
}

bool Upload(BOOL (*getter)(const QuorvaneDEVMODE*, BOOL*), const QuorvaneDEVMODE* record) {
  BOOL on = FALSE;
  return getter(record, &on) && on;
}

// Starts the merge utility for the job and queues the job; on any failure the job is handled
// as an ordinary one (the merge-window bit goes).
void StartMerge(QuorvaneDEVMODE* work, const JOB_INFO_2W& job) {
  const std::u16string program = ReadText(REG_GetFileGenMergeUtility, work);
  if (program.empty()) {
    DEVMODE_ClearMergeWindowEnabled(work);
    return;
  }
  const std::u16string printerName = job.pPrinterName ? job.pPrinterName : u"";
  std::u16string commandLine = u"\"" + program + u"\" \"" + printerName + u"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOW;
  PROCESS_INFORMATION process{};
  const BOOL started = StartProcessOutsideJob(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                                              nullptr, nullptr, &startup, &process);
  if (process.dwProcessId) AllowSetForegroundWindow(process.dwProcessId);
  if (process.hProcess) {
    WaitForInputIdle(process.hProcess, kMergeIdleWaitMs);
    CloseHandle(process.hProcess);
  }
  if (process.hThread) CloseHandle(process.hThread);
  if (!started) {
    DEVMODE_ClearMergeWindowEnabled(work);
    return;
  }
  try {
    WCHAR queueName[kMergeQueueNameChars] = {};
    std::char_traits<char16_t>::copy(queueName, kMergeQueuePrefix,
                                     std::char_traits<char16_t>::length(kMergeQueuePrefix));
    AppendSanitisedPrinterName(queueName, kMergeQueueNameChars, printerName.c_str());
    std::unique_ptr<MergeJobQueue> queue;
    for (int attempt = 0; attempt < kMergeQueueAttempts && !queue; ++attempt) {
      try {
        queue = std::make_unique<MergeJobQueue>(queueName, printerName, FALSE);
      } catch (const SharedMemoryException&) {
        // Not made yet by the utility.
        if (attempt + 1 < kMergeQueueAttempts) Sleep(kMergeQueueRetryMs);
      }
    }
    if (!queue) {
      DEVMODE_ClearMergeWindowEnabled(work);
      return;
    }
    BOOL ftp = FALSE, http = FALSE;
    REG_GetPostPrintFtpUpload(work, &ftp);
    REG_GetPostPrintHttpUpload(work, &http);
    MergeQueueJob entry;
    entry.driverType = work->DriverType;
    entry.jobId = job.JobId;
    entry.fileFormat = DEVMODE_GetFileFormat(work);
    const DWORD switches[10] = {
        static_cast<DWORD>(REG_GetPostPrintViewInDefaultViewer(work) != FALSE),
        static_cast<DWORD>(REG_GetPostPrintOpenOutputFolder(work) != FALSE),
        static_cast<DWORD>(DEVMODE_IsAppendImageEnabled(work)),
        static_cast<DWORD>(DEVMODE_IsRedirectPrintingEnabled(work) != FALSE),
        static_cast<DWORD>(REG_GetPostPrintSendInEmail(work) != FALSE),
        static_cast<DWORD>(REG_GetSharePointUpload(work) != FALSE),
        static_cast<DWORD>(ftp != FALSE),
        static_cast<DWORD>(http != FALSE),
        static_cast<DWORD>(DEVMODE_IsImageWatermarkEnabled(work) != FALSE),
        static_cast<DWORD>(REG_GetOcrEnabled(work) != 0)};
    std::memcpy(entry.switches, switches, sizeof switches);
    entry.outputDirectory = DEVMODE_GetOutputDirectory(work);
    entry.documentName = job.pDocument ? job.pDocument : u"";
    entry.devmode = work;
    queue->AddJob(entry);
    // A merged job gets no Save As dialog of its own.
    DEVMODE_ClearSaveAsOptionEnabled(work);
  } catch (const std::exception&) {
    DEVMODE_ClearMergeWindowEnabled(work);
  }
}

// The output folder must be writable; when it is not, the user chooses another in the job's
// Save As dialog. TRUE when the job was sent there.
bool CheckOutputFolder(HANDLE printer, QuorvaneDEVMODE* work, DWORD job, HMODULE resources) {
  if (DataFileInt(printer, u"Disable Output Directory Access Check", 0, nullptr) != 0) return false;
  WCHAR expanded[kSettingsPathChars] = {};
  int code = ExpandOutputPath(work, DEVMODE_GetOutputDirectory(work), expanded);
  // Without a folder of its own the output goes to the user's temporary folder: that is the
  // folder that has to be writable.
  if (code == kPathEmpty) {
    const DWORD length = GetTempPathW(kSettingsPathChars, expanded);
    code = length > 0 && length < kSettingsPathChars ? kPathExpanded : kPathEmpty;
  }
  if (code == kPathExpanded && CanWriteToFolder(expanded)) return false;
  constexpr UINT kFlags = MB_SYSTEMMODAL | MB_SETFOREGROUND | MB_ICONWARNING;
  WCHAR format[kMessageChars] = {};
  WCHAR caption[kMessageChars] = {};
  if (code == kPathExpanded && expanded[0] && GetFileAttributesW(expanded) == INVALID_FILE_ATTRIBUTES &&
      resources && LoadStringW(resources, kFolderMissingText, format, kMessageChars) > 0 &&
      LoadStringW(resources, kFolderWarningCaption, caption, kMessageChars) > 0) {
    WCHAR text[kMessageChars + kSettingsPathChars] = {};
    wsprintfW(text, format, expanded);
    MessageBoxW(nullptr, text, caption, kFlags);
  } else {
    ShowResourceWarning(resources, kFolderWarningText, kFolderWarningCaption, kFlags);
  }
  REG_SetSaveAsJobInt(work, kOptionForceSaveAsDialog, job, 1);
  DEVMODE_SetSaveAsOptionEnabled(work);
  return true;
}

void ChooseRedirectPrinters(QuorvaneDEVMODE* work, DWORD job, HMODULE resources) {
  if (!GetJobRedirectPrinting(work, job)) return;
  if (!GetJobRedirectPromptTheUser(work, job) && GetJobRedirectPrinterCount(work, job) != 0) return;
  std::vector<std::u16string> printers;
  if (!SelectRedirectPrinters(resources, nullptr, work, &printers)) printers.clear();
  const int count = static_cast<int>(printers.size());
  if (DEVMODE_IsSaveAsOptionEnabled(work)) {
    // A choice for this job only: the printer's own list stays as it was.
    REG_SetSaveAsJobInt(work, kOptionPrinterCount, job, count);
    for (int i = 0; i < count; ++i)
      REG_SetSaveAsJobTextIndexed(work, kOptionPrinterName, job, printers[static_cast<size_t>(i)].c_str(), i + 1);
  } else {
    REG_SetRedirectPrinterCount(work, count);
    for (int i = 0; i < count; ++i) REG_SetRedirectPrinter(work, printers[static_cast<size_t>(i)].c_str(), i);
  }
}

BOOL StartJobstarter(std::u16string& commandLine, LPCWSTR folder) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION process{};
  BOOL started = StartAsPrintingUser(commandLine.data(), folder, &startup, &process);
  if (!started) {
    process = {};
    started = StartProcessOutsideJob(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, folder,
                                     &startup, &process);
  }
  if (process.hProcess) CloseHandle(process.hProcess);
  if (process.hThread) CloseHandle(process.hThread);
  return started;
}

}  // namespace

std::u16string JobstarterCommandLine(LPCWSTR systemFolder, LPCWSTR programName, DWORD jobId, DWORD postPrintId,
                                     int progressFlag, LPCWSTR registryName) {
  const std::u16string name = programName ? programName : u"";
  std::u16string program =
      name.find(u'\\') != std::u16string::npos ? name : std::u16string(systemFolder ? systemFolder : u"") + u"\\" + name;
  if (program.find(u' ') != std::u16string::npos) program = u"\"" + program + u"\"";
  const auto number = [](DWORD value) {
    WCHAR digits[16] = {};
    wsprintfW(digits, u"%u", value);
    return std::u16string(digits);
  };
  return program + u" " + number(jobId) + u"," + number(postPrintId) + u"," +
         number(static_cast<DWORD>(progressFlag)) + u"," + (registryName ? registryName : u"");
}

char JobstarterStartReason(const JobstarterStartInputs& in) {
  if (in.startApplicationHandedOver) return 'a';
  if (in.ocrOpensOutput) return 'b';
  if (in.saveAsResult == 2) return 'c';
  if (in.saveAsResult == 0 && in.postPrintActions) return 'd';
  if (in.upload) return 'e';
  if (in.merge) return 'f';
  if (in.preview) return 'g';
  if (in.coverPage) return 'h';
  if (in.perJobOptions) return 'i';
  return 0;
}

namespace drvui_internal {

void HandOffJob(HANDLE printer, DWORD job) {
  const BOOL net = IsNetworkPrinter(printer);
  auto information = ReadJob(printer, job);
  if (!information) return;
  const DWORD session = GetWindowsSessionID();
  const auto& info = *reinterpret_cast<const JOB_INFO_2W*>(information.get());
  auto workRecord = std::make_unique<QuorvaneDEVMODE>();
  QuorvaneDEVMODE* work = workRecord.get();
  if (!JobRecord(printer, information.get(), work)) return;
  DWORD printerId = 0;
  if (info.pPrinterName && GetPrinterIDByRegistryName(info.pPrinterName, &printerId) && printerId)
    work->dwPrinterID = printerId;
  // Options left by an earlier job of the same id must not stand in for this job's.
  REG_DeleteSaveAsJobOptions(work, job);

  HMODULE resources = LoadResourceLibrary(work);
  const BOOL service = IsServiceSession();
  bool folderRefused = false;

  if (DEVMODE_GetExistingFilesMode(work) == 0 && REG_GetPostPrintSendInEmail(work) &&
      (REG_GetEmailContentBasedEmail(work) || REG_GetEmailSimpleContentBasedEmail(work)) &&
      REG_GetEmailMultipageContentBasedEmail(work)) {
    DEVMODE_ClearMergeWindowEnabled(work);
    DEVMODE_SetExistingFilesMode(work, 2);
  }
  if (net || service || DEVMODE_IsMemoryImageEnabled(work) || DEVMODE_IsOutputFileDisabled(work)) {
    DEVMODE_ClearSaveAsOptionEnabled(work);
    DEVMODE_ClearMergeWindowEnabled(work);
  } else {
    if (DEVMODE_GetExistingFilesMode(work) == 0 && DEVMODE_IsMergeWindowEnabled(work)) StartMerge(work, info);
    if (!IsProtectedModeProcess() && !DEVMODE_IsSaveAsOptionEnabled(work))
      folderRefused = CheckOutputFolder(printer, work, job, resources);
  }

  WCHAR registryName[kSettingsPathChars] = {};
  GetRegistryNameByPrinterID(work, registryName, kSettingsPathChars);
  DeleteJobHandoverKey(registryName, job);

  int saveAs = 0;
  bool cancelled = false;
  if (DEVMODE_IsSaveAsOptionEnabled(work)) {
    saveAs = ShowSaveAsDialog(printer, work, job, info.pDocument ? info.pDocument : u"", resources);
    cancelled = saveAs == 0;
    int prompted = 0;
    REG_GetJobPromptUserForPassword(work, job, &prompted);
    if (!cancelled && prompted == 0) ShowPdfPasswordPrompt(resources, work, nullptr, TRUE, job, FALSE);
  } else {
    ShowPdfPasswordPrompt(resources, work, nullptr, FALSE, job, FALSE);
  }
  ChooseRedirectPrinters(work, job, resources);

  const DWORD format = GetJobFileFormat(work, job);
  if (format == kFormatEmf) {
    DEVMODE_ClearAnnotationEnabled(work);
    DEVMODE_ClearImageWatermarkEnabled(work);
    DEVMODE_ClearBarcodeEnabled(work);
    DEVMODE_ClearBatesNumberingEnabled(work);
  }

  REG_SetJobMessagingInterfaceName(work, job, ReadText(REG_GetMessagingInterfaceName, work).c_str());
  REG_SetJobWindowsSessionId(work, job, session);
  REG_SetJobAbortJob(work, job, FALSE);

  bool forms = true;
  bool coverPage = GetJobAddCoverPage(work, job) != 0;
  if (IsCoverPageFormat(format)) {
    const BOOL pdf = format == 36 || format == 40 || format == 41;
    REG_SetCoverPageShowPdfCoverPages(work, pdf ? 1 : 0);
    forms = CheckCoverPageForms(work, pdf) != FALSE;
  } else {
    // A format without a cover page drops it for this job; the printer keeps its setting.
    coverPage = false;
  }
  if (!cancelled && !net && !service && coverPage && REG_GetCoverPageEnableDefaultCoverPage(work) == 0 && forms) {
    WCHAR form[kSettingsPathChars] = {};
    const bool chosen = ShowFormList(resources, nullptr, work, TRUE, FALSE, form) != FALSE;
    form[kSettingsPathChars - 1] = 0;
    REG_SetJobDefaultCoverPage(work, job, chosen ? form : u"");
  }

  DWORD messagingId = session;
  if (!REG_GetMessagingUseWindowsSessionId(work)) {
    int stored = 0;
    messagingId = REG_GetMessagingInterfaceId(work, &stored) ? static_cast<DWORD>(stored) : 0;
  }
  REG_SetJobMessagingInterfaceId(work, job, messagingId);

  const bool upload = Upload(REG_GetPostPrintFtpUpload, work) || Upload(REG_GetPostPrintHttpUpload, work) ||
                      Upload(REG_GetPostPrintDatabaseUpload, work) || Upload(REG_GetPostPrintMFilesUpload, work);
  const bool merge = DEVMODE_GetExistingFilesMode(work) == 0 && DEVMODE_IsMergeWindowEnabled(work);
  const bool preview = REG_GetPostPrintPreviewWindow(work) != FALSE;

  if (!net) {
    JobstarterStartInputs inputs{};
    inputs.startApplicationHandedOver =
        DEVMODE_IsStartApplicationEnabled(work) && DEVMODE_IsStartApplicationHandedOver(work);
    inputs.ocrOpensOutput = GetJobOcrEnabled(work, job) && REG_GetOcrOpenOutput(work);
    inputs.saveAsResult = saveAs;
    inputs.postPrintActions = REG_GetPostPrintOpenOutputFolder(work) || REG_GetPostPrintViewInDefaultViewer(work) ||
                              REG_GetPostPrintOpenLeafscope(work) || DEVMODE_IsRedirectPrintingEnabled(work) ||
                              REG_GetPostPrintSendInEmail(work) || REG_GetSharePointUpload(work);
    inputs.upload = upload;
    inputs.merge = merge;
    inputs.preview = preview;
    inputs.coverPage = coverPage;
    inputs.perJobOptions = DEVMODE_IsSaveAsOptionEnabled(work);
    if (JobstarterStartReason(inputs)) {
      WriteLastJobId(registryName, job);
      UINT postPrintId = 0;
      if (!AllocatePostPrintId(work, &postPrintId)) {
        // Started without an id of its own, the job would share one with every other such job.
        ReportPostPrintIdFailure(registryName, job, GetLastError());
      } else {
        REG_SetJobPostPrintId(work, job, postPrintId);
        const int progress = DEVMODE_IsSaveAsOptionEnabled(work) && !cancelled ? 1 : 0;
        WCHAR systemFolder[kSettingsPathChars] = {};
        const UINT folderLength = GetSystemDirectoryW(systemFolder, kSettingsPathChars);
        if (folderLength == 0 || folderLength >= kSettingsPathChars) systemFolder[0] = 0;
        std::u16string program = ReadText(REG_GetAppStarterExeName, work);
        if (program.empty()) program = kDefaultJobstarter;
        std::u16string commandLine =
            JobstarterCommandLine(systemFolder, program.c_str(), job, postPrintId, progress, registryName);
        StartJobstarter(commandLine, systemFolder[0] ? systemFolder : nullptr);
      }
    }
  }
  if (resources) FreeLibrary(resources);

  // A folder the check refused is the one the user was asked to replace: made now, it would be
  // where the output goes when the user cancelled or chose elsewhere.
  WCHAR output[kSettingsPathChars] = {};
  if (ExpandOutputPath(work, DEVMODE_GetOutputDirectory(work), output) == kPathExpanded && output[0] &&
      !folderRefused && GetFileAttributesW(output) == INVALID_FILE_ATTRIBUTES)
    SHCreateDirectoryExW(nullptr, output, nullptr);
  RecordOutputPathEnvVars(work);
  ExportPackageSettingsForJob(registryName, job);
}

}  // namespace drvui_internal
