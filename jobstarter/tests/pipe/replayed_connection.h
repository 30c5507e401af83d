// A pipe connection that replays prepared messages with message-mode reads: a short buffer
// gets ERROR_MORE_DATA and the rest on the next read; the end of them reads as a broken pipe.
// Shared by the reader's tests and its fuzz target.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

#include <win/windows.h>

#include "pipe_reader.h"

namespace jobstarter_testing {

class ReplayedConnection : public jobstarter::PipeConnection {
 public:
  using Bytes = std::vector<BYTE>;
  explicit ReplayedConnection(std::deque<Bytes> messages) : messages_(std::move(messages)) {}
  BOOL Read(void* buffer, DWORD size, DWORD* read) override {
    *read = 0;
    if (messages_.empty()) {
      SetLastError(ERROR_BROKEN_PIPE);
      return FALSE;
    }
    Bytes& front = messages_.front();
    const std::size_t take = std::min<std::size_t>(size, front.size() - offset_);
    if (take) std::memcpy(buffer, front.data() + offset_, take);
    offset_ += take;
    *read = static_cast<DWORD>(take);
    if (offset_ == front.size()) {
      messages_.pop_front();
      offset_ = 0;
      return TRUE;
    }
    SetLastError(ERROR_MORE_DATA);
    return FALSE;
  }

 private:
  std::deque<Bytes> messages_;
  std::size_t offset_ = 0;
};

}  // namespace jobstarter_testing
