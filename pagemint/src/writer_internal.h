// Helpers shared by the writer's source files.
#pragma once

#include <cstdarg>
#include <string>

#include <win/windows.h>

#include "pagemint_class.h"

namespace pagemint {

// Object numbers a page may need beyond the current one before the document must still be
// finishable: the catalog and the cross-reference row.
inline constexpr DWORD kObjectsToFinish = 2;

// Global memory locked for the life of the guard.
class GlobalLockGuard {
 public:
  explicit GlobalLockGuard(HGLOBAL handle) : handle_(handle) {
    if (handle_ && handle_ != INVALID_HANDLE_VALUE) data_ = static_cast<BYTE*>(GlobalLock(handle_));
    if (data_) size_ = GlobalSize(handle_);
  }
  // The last unlock reports NO_ERROR; the error of the work done under the lock is kept.
  ~GlobalLockGuard() {
    if (!data_) return;
    const DWORD error = GetLastError();
    GlobalUnlock(handle_);
    SetLastError(error);
  }
  GlobalLockGuard(const GlobalLockGuard&) = delete;
  GlobalLockGuard& operator=(const GlobalLockGuard&) = delete;
  BYTE* data() const { return data_; }
  SIZE_T size() const { return size_; }
  explicit operator bool() const { return data_ != nullptr; }

 private:
  HGLOBAL handle_;
  BYTE* data_ = nullptr;
  SIZE_T size_ = 0;
};

// A global block freed at the end of a scope unless released.
class GlobalBlock {
 public:
  GlobalBlock() = default;
  explicit GlobalBlock(HGLOBAL handle) : handle_(handle) {}
  ~GlobalBlock() { reset(); }
  GlobalBlock(const GlobalBlock&) = delete;
  GlobalBlock& operator=(const GlobalBlock&) = delete;
  HGLOBAL get() const { return handle_; }
  HGLOBAL release() {
    HGLOBAL h = handle_;
    handle_ = nullptr;
    return h;
  }
  void reset(HGLOBAL handle = nullptr) {
    if (handle_ && handle_ != INVALID_HANDLE_VALUE) GlobalFree(handle_);
    handle_ = handle;
  }

 private:
  HGLOBAL handle_ = nullptr;
};

inline HGLOBAL const kFailedBlock = INVALID_HANDLE_VALUE;

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// UTF-16 to the ANSI code page, and back, with the platform's conversion rules.
std::string ToAnsi(const std::u16string& text);
std::u16string FromAnsi(const char* text);

}  // namespace pagemint
