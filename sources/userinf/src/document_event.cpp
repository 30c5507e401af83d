// DrvDocumentEvent: the document events of the printer's device contexts inside the printing
// application. Every DC of the printer carries this driver's own corrected record; the start of
// each document hands the job over to the post-print side (handoff.cpp).
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <drvui/annotation.h>
#include <drvui/handoff.h>
#include <drvui/print_time.h>
#include <drvui/utilities.h>
#include <settings/job_handover.h>
#include <settings/lifecycle.h>
#include <settings/merge_queue.h>
#include <settings/settings.h>

#include "document_event_internal.h"

namespace drvui_internal {

bool IsFullRecord(const DEVMODEW* devmode) {
  return devmode && devmode->dmSize == kDevModePublicSize && devmode->dmDriverExtra == kDevModeDriverExtra;
}

static std::vector<BYTE> QueryPrinter(HANDLE printer, DWORD level) {
  // A first buffer that holds the printer's record with its settings: the spooler gathers the
  // record once rather than once to measure it and once to fill it.
  constexpr DWORD kFirstBytes = 32 * 1024;
  std::vector<BYTE> buffer(std::size_t(kFirstBytes) + 4, 0);
  DWORD needed = 0;
  if (GetPrinterW(printer, level, buffer.data(), kFirstBytes, &needed)) return buffer;
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed <= kFirstBytes) return {};
  buffer.assign(std::size_t(needed) + 4, 0);
  if (!GetPrinterW(printer, level, buffer.data(), needed, &needed)) return {};
  return buffer;
}

std::u16string PrinterNameOf(HANDLE printer) {
  const std::vector<BYTE> buffer = QueryPrinter(printer, 4);
  if (buffer.size() < sizeof(PRINTER_INFO_4W)) return {};
  const auto* info = reinterpret_cast<const PRINTER_INFO_4W*>(buffer.data());
  return info->pPrinterName ? std::u16string(info->pPrinterName) : std::u16string();
}

bool IsOwnRecord(const DEVMODEW* devmode, LPCWSTR printerName) {
  return IsFullRecord(devmode) && IsOwnDevMode(reinterpret_cast<const QuorvaneDEVMODE*>(devmode), printerName);
}

int DataFileInt(HANDLE printer, LPCWSTR key, int fallback, bool* found) {
  WCHAR dataFile[kSettingsPathChars] = {};
  const bool have = GetDataFile(printer, dataFile, nullptr) && dataFile[0];
  if (found) *found = have;
  if (!have) return fallback;
  return static_cast<int>(GetPrivateProfileIntW(u"Default Settings", key, fallback, dataFile));
}

void ShowResourceWarning(HMODULE resources, UINT textId, UINT captionId, UINT flags) {
  if (!resources) return;
  WCHAR text[kMessageChars] = {};
  WCHAR caption[kMessageChars] = {};
  if (LoadStringW(resources, textId, text, kMessageChars) <= 0) return;
  if (LoadStringW(resources, captionId, caption, kMessageChars) <= 0) return;
  MessageBoxW(nullptr, text, caption, flags);
}

}  // namespace drvui_internal

using namespace drvui_internal;

namespace {

constexpr DWORD kClientProtectedMode = 0x1;
constexpr UINT kCompatibilityWarningText = 412;
constexpr UINT kCompatibilityWarningCaption = 413;

// Replacement records handed to the print system, until its post-event gives each back.
std::mutex g_replacementLock;
std::set<const void*>& Replacements() {
  static std::set<const void*> records;
  return records;
}

// Frees a record that CREATEDCPRE or RESETDCPRE made, when the post-event hands it back; an
// application's own record (or anything else) is left alone.
void ReleaseReplacement(PVOID input) {
  if (!input) return;
  const PDEVMODEW record = *static_cast<PDEVMODEW*>(input);
  if (!record) return;
  {
    std::lock_guard guard(g_replacementLock);
    if (Replacements().erase(record) == 0) return;
  }
  GlobalFree(record);
}

// The public fields of a foreign record that survive its replacement, each read only where the
// record's own size says it has it.
void CopyKeptPublicFields(const DEVMODEW* from, DEVMODEW& to) {
  if (!from) return;
  const auto has = [&](std::size_t offset, std::size_t size) { return offset + size <= from->dmSize; };
  if (has(offsetof(DEVMODEW, dmOrientation), sizeof(SHORT))) to.dmOrientation = from->dmOrientation;
  if (has(offsetof(DEVMODEW, dmPaperSize), sizeof(SHORT))) to.dmPaperSize = from->dmPaperSize;
  if (has(offsetof(DEVMODEW, dmPaperLength), sizeof(SHORT))) to.dmPaperLength = from->dmPaperLength;
  if (has(offsetof(DEVMODEW, dmPaperWidth), sizeof(SHORT))) to.dmPaperWidth = from->dmPaperWidth;
  if (has(offsetof(DEVMODEW, dmScale), sizeof(SHORT))) to.dmScale = from->dmScale;
  if (has(offsetof(DEVMODEW, dmPrintQuality), sizeof(SHORT))) to.dmPrintQuality = from->dmPrintQuality;
  if (has(offsetof(DEVMODEW, dmYResolution), sizeof(SHORT))) to.dmYResolution = from->dmYResolution;
}

// The printer's stored record with the kept fields of a foreign one (or of none), in a block
// the print system holds until it hands the record back.
QuorvaneDEVMODE* BuildReplacement(HANDLE printer, const DEVMODEW* foreign) {
  auto* record = static_cast<QuorvaneDEVMODE*>(GlobalAlloc(GPTR, sizeof(QuorvaneDEVMODE)));
  if (!record) return nullptr;
  LoadPrinterDevMode(printer, record, FALSE);
  CopyKeptPublicFields(foreign, record->dmPublic);
  record->dmPublic.dmDriverVersion = kDevModeDriverVersion;
  try {
    std::lock_guard guard(g_replacementLock);
    Replacements().insert(record);
  } catch (...) {
    GlobalFree(record);
    return nullptr;
  }
  return record;
}

bool CompatibilityWarningDue(HANDLE printer) {
  if (IsServiceSession()) return false;
  bool found = false;
  const int show = DataFileInt(printer, u"Show Compatibility Warning", 0, &found);
  return !found || show == 1;
}

void ShowCompatibilityWarning(const QuorvaneDEVMODE* record) {
  HMODULE resources = LoadResourceLibrary(record);
  if (!resources) return;
  ShowResourceWarning(resources, kCompatibilityWarningText, kCompatibilityWarningCaption, MB_ICONWARNING);
  FreeLibrary(resources);
}

int CreateDcPre(HANDLE printer, PVOID input, PVOID output) {
  if (!input || !output) return DOCUMENTEVENT_SUCCESS;
  const auto* pre = static_cast<const DOCEVENT_CREATEDCPRE*>(input);
  auto* answer = static_cast<PDEVMODEW*>(output);
  const std::u16string printerName = PrinterNameOf(printer);
  QuorvaneDEVMODE* record = nullptr;
  if (IsOwnRecord(pre->pdm, printerName.c_str())) {
    record = reinterpret_cast<QuorvaneDEVMODE*>(pre->pdm);
    record->dmPublic.dmDriverVersion = kDevModeDriverVersion;
    DoCorrectDevMode(printer, record, FALSE);
  } else {
    // A foreign record, or none at all: the DC gets the printer's own.
    const bool warn = CompatibilityWarningDue(printer);
    record = BuildReplacement(printer, pre->pdm);
    if (!record) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return DOCUMENTEVENT_FAILURE;
    }
    DoCorrectDevMode(printer, record, FALSE);
    if (warn) ShowCompatibilityWarning(record);
  }
  *answer = &record->dmPublic;

  ApplyWindowsSessionID(record);
  if (DEVMODE_IsAnnotationEnabled(record)) ParseAnnotationText(record);
  if (IsNetworkPrinter(printer)) FillIdentityFields(record);
  if (IsProtectedModeProcess()) {
    record->ClientFlags |= kClientProtectedMode;
    std::memset(record->UserSid, 0, sizeof record->UserSid);
    GetProtectedModeUserSid(record->UserSid);
  } else {
    record->ClientFlags &= ~kClientProtectedMode;
  }
  return DOCUMENTEVENT_SUCCESS;
}

int ResetDcPre(HANDLE printer, PVOID input, PVOID output) {
  if (!input || !output) return DOCUMENTEVENT_SUCCESS;
  const PDEVMODEW application = *static_cast<PDEVMODEW*>(input);
  auto* answer = static_cast<PDEVMODEW*>(output);
  const std::u16string printerName = PrinterNameOf(printer);
  QuorvaneDEVMODE* record = nullptr;
  if (IsOwnRecord(application, printerName.c_str())) {
    record = reinterpret_cast<QuorvaneDEVMODE*>(application);
    record->dmPublic.dmDriverVersion = kDevModeDriverVersion;
  } else {
    record = BuildReplacement(printer, application);
    if (!record) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return DOCUMENTEVENT_FAILURE;
    }
  }
  DoCorrectDevMode(printer, record, FALSE);
  *answer = &record->dmPublic;
  return DOCUMENTEVENT_SUCCESS;
}

// The variables that later path expansions of this user need, recorded at each document start.
void StartDoc(HANDLE printer) {
  const std::vector<BYTE> buffer = QueryPrinter(printer, 2);
  if (buffer.size() < sizeof(PRINTER_INFO_2W)) return;
  const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
  auto record = std::make_unique<QuorvaneDEVMODE>();
  if (IsOwnRecord(info->pDevMode, info->pPrinterName))
    std::memcpy(record.get(), info->pDevMode, sizeof(QuorvaneDEVMODE));
  else if (!LoadPrinterDevMode(printer, record.get(), FALSE))
    return;
  for (LPCWSTR name : {u"TEMP", u"USERNAME"}) {
    WCHAR value[kSettingsPathChars] = {};
    const DWORD length = GetEnvironmentVariableW(name, value, kSettingsPathChars);
    if (length > 0 && length < kSettingsPathChars) REG_SetEnvVar(record.get(), name, value);
  }
}

// Tells the post-print side that a document it was to act on will not come.
void AbortDoc(HANDLE printer, PVOID input) {
  if (!input) return;
  const DWORD job = static_cast<DWORD>(*static_cast<const LONG*>(input));
  auto information = ReadJob(printer, job);
  if (!information) return;
  auto work = std::make_unique<QuorvaneDEVMODE>();
  if (!JobRecord(printer, information.get(), work.get())) return;
  WCHAR registryName[kSettingsPathChars] = {};
  GetRegistryNameByPrinterID(work.get(), registryName, kSettingsPathChars);
  int postPrintId = 0;
  REG_GetJobPostPrintId(work.get(), job, &postPrintId);
  // Without a post-print id no post-print program follows the job: there is no one to tell.
  if (postPrintId <= 0) return;
  QuorvaneDEVMODE* r = work.get();
  const bool postPrintWork =
      (DEVMODE_IsStartApplicationEnabled(r) && DEVMODE_IsStartApplicationHandedOver(r)) ||
      DEVMODE_IsRedirectPrintingEnabled(r) || REG_GetPostPrintOpenOutputFolder(r) || REG_GetPostPrintSendInEmail(r) ||
      REG_GetPostPrintViewInDefaultViewer(r) || REG_GetPostPrintOpenLeafscope(r) || REG_GetSharePointUpload(r) ||
      GetJobAddCoverPage(r, job);
  if (!postPrintWork) return;
  WriteAbortJobToRegistry(registryName, static_cast<DWORD>(postPrintId));
  WritePortMonitorFinishedTheJobToRegistry(registryName, static_cast<DWORD>(postPrintId), TRUE);
}

}  // namespace

namespace drvui_internal {

std::unique_ptr<BYTE[]> ReadJob(HANDLE printer, DWORD job) {
  DWORD probe = 0;
  GetJobW(printer, job, 2, nullptr, 0, &probe);
  if (probe < sizeof(JOB_INFO_2W)) return nullptr;
  std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[probe]);
  if (!buffer) return nullptr;
  DWORD needed = 0;
  if (!GetJobW(printer, job, 2, buffer.get(), probe, &needed) || needed != probe) return nullptr;
  return buffer;
}

bool JobRecord(HANDLE printer, const BYTE* information, QuorvaneDEVMODE* work) {
  const auto* info = reinterpret_cast<const JOB_INFO_2W*>(information);
  // A job without a record, or with a foreign one, is handled as the printer's own settings.
  if (IsOwnRecord(info->pDevMode, info->pPrinterName)) {
    std::memcpy(work, info->pDevMode, sizeof(QuorvaneDEVMODE));
    work->dmPublic.dmDriverVersion = kDevModeDriverVersion;
    return true;
  }
  std::memset(work, 0, sizeof(QuorvaneDEVMODE));
  return LoadPrinterDevMode(printer, work, FALSE) != FALSE;
}

}  // namespace drvui_internal

extern "C" int WINAPI DrvDocumentEvent(HANDLE printer, HDC, int event, ULONG, PVOID input, ULONG, PVOID output) {
  try {
    // Every setting an event reads resolves the same printer's key.
    const PrinterNameScope names;
    switch (event) {
      case DOCUMENTEVENT_CREATEDCPRE: return CreateDcPre(printer, input, output);
      case DOCUMENTEVENT_CREATEDCPOST:
      case DOCUMENTEVENT_RESETDCPOST: ReleaseReplacement(input); return DOCUMENTEVENT_SUCCESS;
      case DOCUMENTEVENT_RESETDCPRE: return ResetDcPre(printer, input, output);
      case DOCUMENTEVENT_STARTDOC: StartDoc(printer); return DOCUMENTEVENT_SUCCESS;
      case DOCUMENTEVENT_ABORTDOC: AbortDoc(printer, input); return DOCUMENTEVENT_SUCCESS;
      case DOCUMENTEVENT_ESCAPE: return DOCUMENTEVENT_UNSUPPORTED;
      case DOCUMENTEVENT_STARTDOCPOST:
        if (input) HandOffJob(printer, static_cast<DWORD>(*static_cast<const LONG*>(input)));
        return DOCUMENTEVENT_SUCCESS;
      default: return DOCUMENTEVENT_SUCCESS;
    }
  } catch (...) {
    // Nothing may escape into the print system; the document goes on without the step.
    return DOCUMENTEVENT_SUCCESS;
  }
}
