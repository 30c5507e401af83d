#include "output_file.h"

#include <algorithm>
#include <iterator>
#include <limits>

namespace qvportmon {

std::string SystemReason(DWORD code) {
  WCHAR text[256] = {};
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                 static_cast<DWORD>(std::size(text)), nullptr);
  std::string words;
  for (DWORD i = 0; i < n && text[i]; ++i) words.push_back(text[i] < 0x80 ? static_cast<char>(text[i]) : '?');
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' || words.back() == '.'))
    words.pop_back();
  const std::string number = "error " + std::to_string(code);
  return words.empty() ? number : words + " (" + number + ")";
}

OutputFile::~OutputFile() {
  if (handle_ == INVALID_HANDLE_VALUE) return;
  CloseHandle(handle_);
  DeleteFileW(path_.c_str());
}

bool OutputFile::Failed(const char* what, DWORD code, std::string* error) {
  *error = std::string(what) + ": " + SystemReason(code);
  if (handle_ != INVALID_HANDLE_VALUE) {
    CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    DeleteFileW(path_.c_str());
  }
  return false;
}

bool OutputFile::Create(const std::u16string& path, std::string* error) {
  path_ = path;
  handle_ = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle_ == INVALID_HANDLE_VALUE) {
    *error = "the output file cannot be created: " + SystemReason(GetLastError());
    return false;
  }
  return true;
}

bool OutputFile::Write(const BYTE* data, std::size_t size, std::string* error) {
  if (handle_ == INVALID_HANDLE_VALUE) return Failed("the output file cannot be written", ERROR_INVALID_HANDLE, error);
  while (size > 0) {
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(size, std::numeric_limits<DWORD>::max() / 2));
    DWORD written = 0;
    if (!WriteFile(handle_, data, piece, &written, nullptr))
      return Failed("the output file cannot be written", GetLastError(), error);
    if (written == 0) return Failed("the output file cannot be written", ERROR_DISK_FULL, error);
    data += written;
    size -= written;
  }
  return true;
}

bool OutputFile::Finish(std::string* error) {
  if (handle_ == INVALID_HANDLE_VALUE) return Failed("the output file cannot be written", ERROR_INVALID_HANDLE, error);
  if (!FlushFileBuffers(handle_)) return Failed("the output file cannot be written to the disk", GetLastError(), error);
  const HANDLE handle = handle_;
  handle_ = INVALID_HANDLE_VALUE;
  if (!CloseHandle(handle)) {
    const DWORD code = GetLastError();
    DeleteFileW(path_.c_str());
    *error = "the output file cannot be closed: " + SystemReason(code);
    return false;
  }
  return true;
}

bool SyncFile(const std::u16string& path, std::string* error) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = "the output file cannot be opened to write it to the disk: " + SystemReason(GetLastError());
    return false;
  }
  const bool synced = FlushFileBuffers(file);
  const DWORD code = GetLastError();
  const bool closed = CloseHandle(file);
  if (!synced || !closed) {
    *error = "the output file cannot be written to the disk: " + SystemReason(synced ? GetLastError() : code);
    return false;
  }
  return true;
}

}  // namespace qvportmon
