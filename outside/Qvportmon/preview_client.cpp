#include "preview_client.h"

#include <cstring>
#include <algorithm>
#include <iterator>
#include <vector>

#include <settings/merge_queue.h>

namespace qvportmon {
namespace {

constexpr std::uint32_t kTypeOutputs = 3;
constexpr std::uint32_t kTypeEndOfDocument = 4;
constexpr std::uint32_t kTypeSettings = 7;
constexpr std::uint32_t kTypePage = 8;
constexpr DWORD kPollMs = 50;
constexpr std::uintmax_t kMaxOverlayBytes = 64u * 1024 * 1024;

std::u16string EventName(const char16_t* format, DWORD jobId, const std::u16string& printer) {
  WCHAR name[MAX_PATH] = {};
  wsprintfW(name, format, static_cast<int>(jobId));
  AppendSanitisedPrinterName(name, MAX_PATH, printer.c_str());
  return name;
}

bool WriteAll(HANDLE pipe, const void* data, DWORD size) {
  DWORD written = 0;
  return WriteFile(pipe, data, size, &written, nullptr) && written == size;
}

}  // namespace

PreviewClient::PreviewClient(std::u16string pipe, std::u16string abortEvent, DWORD jobId,
                             const std::u16string& printer)
    : pipe_(std::move(pipe)),
      abortEvent_(std::move(abortEvent)),
      previewEvent_(EventName(u"Global\\QX_PREVIEW_%d", jobId, printer)),
      cancelEvent_(EventName(u"Global\\QX_PREVIEW_CANCEL_%d", jobId, printer)) {}

HANDLE PreviewClient::Connect() {
  if (absent_) return INVALID_HANDLE_VALUE;
  const ULONGLONG until = GetTickCount64() + kPreviewConnectMs;
  for (;;) {
    HANDLE pipe = CreateFileW(pipe_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) {
      DWORD mode = PIPE_READMODE_MESSAGE;
      SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr);
      return pipe;
    }
    if (GetTickCount64() >= until) {
      absent_ = true;
      return INVALID_HANDLE_VALUE;
    }
    // Busy with the previous message, or not open yet.
    if (!WaitNamedPipeW(pipe_.c_str(), kPollMs)) Sleep(kPollMs);
  }
}

bool PreviewClient::Send(const PreviewRecord& record, std::span<const BYTE> payload, bool withLength) {
  HANDLE pipe = Connect();
  if (pipe == INVALID_HANDLE_VALUE) return false;
  bool ok = WriteAll(pipe, &record, sizeof record);
  if (ok && withLength) {
    const auto length = static_cast<std::uint32_t>(payload.size());
    ok = WriteAll(pipe, &length, sizeof length);
  }
  for (std::size_t at = 0; ok && at < payload.size(); at += kPreviewPieceBytes) {
    const std::size_t piece = std::min<std::size_t>(kPreviewPieceBytes, payload.size() - at);
    ok = WriteAll(pipe, payload.data() + at, static_cast<DWORD>(piece));
  }
  if (ok) FlushFileBuffers(pipe);
  CloseHandle(pipe);
  return ok;
}

bool PreviewClient::SendRaw(std::span<const BYTE> bytes) {
  HANDLE pipe = Connect();
  if (pipe == INVALID_HANDLE_VALUE) return false;
  const bool ok = WriteAll(pipe, bytes.data(), static_cast<DWORD>(bytes.size()));
  CloseHandle(pipe);
  return ok;
}

bool PreviewClient::ExchangeSettings(QuorvaneDEVMODE& settings) {
  HANDLE pipe = Connect();
  if (pipe == INVALID_HANDLE_VALUE) return false;
  PreviewRecord record{};
  record.type = kTypeSettings;
  bool ok = WriteAll(pipe, &record, sizeof record) && WriteAll(pipe, &settings, sizeof settings);
  if (ok) {
    QuorvaneDEVMODE back{};
    DWORD read = 0;
    ok = ReadFile(pipe, &back, sizeof back, &read, nullptr) && read == sizeof back;
    if (ok) settings = back;
  }
  CloseHandle(pipe);
  return ok;
}

bool PreviewClient::SendPage(HGLOBAL dib) {
  if (!dib) return false;
  const SIZE_T size = GlobalSize(dib);
  const void* bits = GlobalLock(dib);
  if (!bits) return false;
  PreviewRecord record{};
  record.type = kTypePage;
  const bool ok = Send(record, {static_cast<const BYTE*>(bits), size}, true);
  GlobalUnlock(dib);
  return ok;
}

bool PreviewClient::SendOverlay(const std::u16string& file, bool firstPageOnly) {
  // The file's bitmap without its 14-byte file header is the packed bitmap the preview takes.
  HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size{};
  std::vector<BYTE> bytes;
  bool ok = GetFileSizeEx(h, &size) && size.QuadPart > 14 && static_cast<std::uintmax_t>(size.QuadPart) <= kMaxOverlayBytes;
  if (ok) {
    bytes.resize(static_cast<std::size_t>(size.QuadPart));
    DWORD read = 0;
    ok = ReadFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) && read == bytes.size();
  }
  CloseHandle(h);
  if (!ok || bytes[0] != 'B' || bytes[1] != 'M') return false;
  PreviewRecord record{};
  record.type = kTypePage;
  record.overlayFlag = 1;
  record.overlayMode = firstPageOnly ? 1 : 0;
  return Send(record, std::span<const BYTE>(bytes).subspan(14), true);
}

bool PreviewClient::SendOutputs(const std::u16string& output, const std::u16string& text, DWORD format) {
  PreviewRecord record{};
  record.type = kTypeOutputs;
  record.outputFormat = format;
  lstrcpynW(record.outputFile1, output.c_str(), static_cast<int>(std::size(record.outputFile1)));
  lstrcpynW(record.outputFile2, text.c_str(), static_cast<int>(std::size(record.outputFile2)));
  return Send(record, {}, false);
}

bool PreviewClient::SendEndOfDocument() {
  PreviewRecord record{};
  record.type = kTypeEndOfDocument;
  return Send(record, {}, false);
}

bool PreviewClient::CancelRequested() const {
  for (const std::u16string* name : {&cancelEvent_, &abortEvent_}) {
    if (name->empty()) continue;
    if (HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, name->c_str())) {
      CloseHandle(event);
      return true;
    }
  }
  return false;
}

bool PreviewClient::WaitForEnd() {
  for (;;) {
    // The preview makes its cancel events before it sets its own: seen in this order, a cancel
    // is never taken for an accepted preview.
    if (CancelRequested()) return true;
    // Opened afresh each time: a handle kept here would keep the event of a preview whose
    // program has died, and the job with it, for ever.
    HANDLE ended = absent_ ? nullptr : OpenEventW(SYNCHRONIZE, FALSE, previewEvent_.c_str());
    if (!ended) return CancelRequested();
    const bool set = WaitForSingleObject(ended, kPollMs) == WAIT_OBJECT_0;
    CloseHandle(ended);
    if (set) return CancelRequested();
  }
}

void PreviewClient::AcknowledgeCancel() {
  for (const std::u16string* name : {&cancelEvent_, &abortEvent_}) {
    if (name->empty()) continue;
    if (HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, name->c_str())) {
      SetEvent(event);
      CloseHandle(event);
    }
  }
}

}  // namespace qvportmon
