// The hand-over keys the port monitor leaves for Jobstarter, for a job that Drvui gave a
// post-print id (its "PostPrintID" under the job's key of the printer): below
// HKCU\SOFTWARE\Quorvane Software LLC\<printer>, the forwarding control key and one key and one
// page file per page while the job prints, then the post-print key with "Ready" last and the
// job's status. The printer's settings decide which other keys the job gets: the preview key and
// the form filler of a cover page started before printing when the document starts; at its end
// the uploaders, the TIFF viewer, the e-mail sender and a form filler started after printing,
// each named by its "Post Print Flags" bit. A job without a post-print id gets none of these.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <win/windows.h>

#include "page_metafile.h"
#include "preview_client.h"
#include "record_stream.h"

namespace qvportmon {

class HandoverWriter : public JobObserver {
 public:
  // `printer` is the printer's name as the spooler started the monitor with it.
  HandoverWriter(DWORD jobId, std::u16string printer, std::u16string documentName);
  ~HandoverWriter() override;
  HandoverWriter(const HandoverWriter&) = delete;
  HandoverWriter& operator=(const HandoverWriter&) = delete;

  void Started(const QuorvaneDEVMODE& settings) override;
  void PageMade(DWORD page, HGLOBAL dib, const QuorvaneDEVMODE& settings) override;
  // The job's end: its pages and output when it was written, else an aborted job.
  void Finished(const Result& result);
  // True once the user has cancelled the job in the preview.
  bool StopRequested() override;
  // With the preview on, the job is kept for as long as the preview is open; true when the user
  // cancelled it there.
  bool WaitForPreview();
  // A job cancelled in the preview: its output and text output are deleted, the job is marked
  // as aborted with no output file ("Abort Job" 1), and then the preview is told that the
  // monitor has stopped.
  void DiscardCancelledJob(const Result& result);

  DWORD postPrintId() const { return p_; }

 private:
  std::u16string Key(const char16_t* kind, DWORD number) const;
  std::u16string ForwardingKey(DWORD page) const;
  // Finds the job's post-print id once (Drvui writes it at the start of the document).
  void FindPostPrintId();
  // The form filler for the job's cover page, when the settings ask for one; `output` is the
  // finished job's file (empty before printing).
  void WriteFormFiller(const std::u16string& output);
  // The started application's arguments: the output file, or with parameters passed the
  // parameters in the order the settings give.
  std::u16string ApplicationArguments(const Result& result) const;
  // The uploader and viewer keys the settings ask for; their "Post Print Flags" bits.
  DWORD WriteUploadKeys(const std::u16string& output);

  DWORD jobId_;
  DWORD p_ = 0;
  bool looked_ = false;
  bool redirect_ = false;
  bool haveSettings_ = false;
  bool stopped_ = false;  // cancelled in the preview while the job was read
  // The files handed over with each forwarded page, by page.
  std::vector<std::pair<DWORD, std::u16string>> forwarded_;
  std::u16string printer_;
  std::u16string documentName_;
  std::u16string messagingName_;
  QuorvaneDEVMODE settings_{};
  HANDLE endDoc_ = nullptr;
  HANDLE messaging_ = nullptr;
  std::unique_ptr<PreviewClient> preview_;
};

}  // namespace qvportmon
