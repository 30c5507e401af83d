// The port monitor's end of the preview pipe: while the job prints it sends Jobstarter's preview
// the job's settings, each page as it is made, the overlay picture, the output names and the end
// of the document, one message per connection; then it keeps the job for as long as the preview
// is open.
// The preview's cancel events are the request to stop: the monitor looks for them after each
// page and while it keeps the job, and signals both once it has stopped.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include <win/windows.h>

#include <settings/devmode.h>

namespace qvportmon {

// The record every message starts with, as the preview reads it.
#pragma pack(push, 1)
struct PreviewRecord {
  std::uint32_t type;
  WCHAR text[260];
  WCHAR outputFile1[788];
  WCHAR outputFile2[260];
  WCHAR outputFile3[260];
  WCHAR outputFile4[260];
  std::uint32_t overlayFlag;
  std::uint32_t overlayMode;
  std::uint32_t outputFormat;
};
#pragma pack(pop)
static_assert(sizeof(PreviewRecord) == 3672);

// A first connection may wait this long for the preview to open its pipe; once none came, the
// job's other messages are not sent.
inline constexpr DWORD kPreviewConnectMs = 10000;
inline constexpr DWORD kPreviewPieceBytes = 0x100000;

class PreviewClient {
 public:
  PreviewClient(std::u16string pipe, std::u16string abortEvent, DWORD jobId, const std::u16string& printer);
  // The settings both ways (the preview may change them).
  bool ExchangeSettings(QuorvaneDEVMODE& settings);
  bool SendPage(HGLOBAL dib);
  // A bitmap file (.bmp) shown over every page, or over the first only.
  bool SendOverlay(const std::u16string& file, bool firstPageOnly);
  // The output file and the text output beside it (empty when there is none).
  bool SendOutputs(const std::u16string& output, const std::u16string& text, DWORD format);
  bool SendEndOfDocument();
  // Any record with any payload (the script mode's messages).
  bool Send(const PreviewRecord& record, std::span<const BYTE> payload, bool withLength);
  // Bytes as one message, whatever they hold.
  bool SendRaw(std::span<const BYTE> bytes);
  // Whether the preview has asked the job to stop (either of its cancel events exists).
  bool CancelRequested() const;
  // Waits until the preview has ended, for as long as it is open: a cancel there at any moment
  // is the user's word on the output, which no time-out may take for an accept. True when it
  // was cancelled. A preview that was never reached, or whose program has gone (taking its
  // event with it), ends the wait at once.
  bool WaitForEnd();
  // Tells the preview that the job has stopped: both cancel events are signalled.
  void AcknowledgeCancel();

 private:
  HANDLE Connect();
  std::u16string pipe_;
  std::u16string abortEvent_;
  std::u16string previewEvent_;
  std::u16string cancelEvent_;
  bool absent_ = false;  // no preview listened: nothing more is sent
};

}  // namespace qvportmon
