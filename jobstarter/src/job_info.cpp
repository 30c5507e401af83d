#include "job_info.h"

#include <algorithm>
#include <cstring>

#include <settings/settings.h>

namespace jobstarter {
namespace {

// A job record holds a few names and one DEVMODE; anything larger is not the spooler's.
constexpr DWORD kMaxJobInfoBytes = 16u << 20;

}  // namespace

BOOL QueryJobInfo(LPCWSTR printer, DWORD jobId, const JobInfoOutputs& out) {
  HANDLE handle = nullptr;
  if (!printer || !OpenPrinterW(const_cast<LPWSTR>(printer), &handle, nullptr)) return FALSE;
  if (out.jobsQueued) {
    *out.jobsQueued = 0;
    DWORD needed = 0;
    GetPrinterW(handle, 2, nullptr, 0, &needed);
    if (needed > 0 && needed < kMaxJobInfoBytes) {
      std::vector<BYTE> buffer(needed);
      if (GetPrinterW(handle, 2, buffer.data(), needed, &needed))
        *out.jobsQueued = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data())->cJobs;
    }
  }
  DWORD needed = 0;
  BOOL result = GetJobW(handle, jobId, 2, nullptr, 0, &needed);
  if (needed > 0 && needed < kMaxJobInfoBytes) {
    std::vector<BYTE> buffer(needed);
    result = GetJobW(handle, jobId, 2, buffer.data(), needed, &needed);
    if (result) {
      const auto* info = reinterpret_cast<const JOB_INFO_2W*>(buffer.data());
      if (out.pagesPrinted) *out.pagesPrinted = info->PagesPrinted;
      if (out.totalPages) *out.totalPages = info->TotalPages;
      if (out.documentName) *out.documentName = info->pDocument ? info->pDocument : u"";
      if (out.statusText && out.statusTextChars) {
        const std::u16string_view text = info->pStatus ? info->pStatus : u"";
        const std::size_t n = std::min<std::size_t>(text.size(), out.statusTextChars - 1);
        std::copy_n(text.data(), n, out.statusText);
        out.statusText[n] = 0;
      }
      if (out.statusCode) *out.statusCode = info->Status;
      if (out.userName) *out.userName = info->pUserName ? info->pUserName : u"";
      if (out.machineName) *out.machineName = info->pMachineName ? info->pMachineName : u"";
      if (out.submitted) *out.submitted = info->Submitted;
      if (out.devMode && info->pDevMode) {
        const DWORD size = std::min<DWORD>(info->pDevMode->dmSize + info->pDevMode->dmDriverExtra,
                                           static_cast<DWORD>(sizeof(QuorvaneDEVMODE)));
        out.devMode->assign(sizeof(QuorvaneDEVMODE), 0);
        std::memcpy(out.devMode->data(), info->pDevMode, size);
      }
    }
  }
  ClosePrinter(handle);
  return result;
}

}  // namespace jobstarter
