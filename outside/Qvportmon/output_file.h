// A file of the job's output while it is written: made new (never over an existing file), each
// write checked, and the data synced to the disk before it counts as written, so that a full
// disk or a failing device is found while the job can still fail, never after it reported its
// file. A file that is not finished is removed when it goes.
#pragma once

#include <win/windows.h>

#include <cstddef>
#include <string>

namespace qvportmon {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Makes `path` (a layer path); false, with the reason in `error`, when it exists or cannot be made.
  bool Create(const std::u16string& path, std::string* error);
  // The whole span, or false with the reason (the file is then removed).
  bool Write(const BYTE* data, std::size_t size, std::string* error);
  // Syncs and closes the file; false with the reason (the file is then removed).
  bool Finish(std::string* error);

 private:
  bool Failed(const char* what, DWORD code, std::string* error);
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  std::u16string path_;
};

// Syncs a file that another writer made and closed: what it wrote is on the disk, or the
// reason why not is in `error`.
bool SyncFile(const std::u16string& path, std::string* error);

// The system's words for an error code, with the code.
std::string SystemReason(DWORD code);

}  // namespace qvportmon
