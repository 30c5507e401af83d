// Fuzz target: the preview pipe's reader over one connection. The input is a sequence of
// messages, each a 16-bit little-endian length and that many bytes; the window takes and frees
// whatever the reader hands it and checks that every record is a whole, terminated PipeMessage
// and every page image a valid bitmap. A DEVMODE exchange goes the way the input's last byte
// chooses: the window takes the record as the preview does and answers in time, takes it and is
// too late, or never comes and asks for it only after the reader gave up (which must refuse it).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

#include <win/windows.h>

#include "pipe_reader.h"
#include "replayed_connection.h"

namespace {

using Bytes = std::vector<BYTE>;

// The reader writes back only a DEVMODE answer.
class Connection : public jobstarter_testing::ReplayedConnection {
 public:
  using ReplayedConnection::ReplayedConnection;
  BOOL Write(const void*, DWORD size) override { return size == jobstarter::kPipeDevModeSize; }
};

enum class Answer { kInTime, kTakenLate, kNever };

class Window : public jobstarter::PipeTarget {
 public:
  explicit Window(Answer answer) : answer_(answer) {}
  // The window that never came arrives after the reader has given up.
  void ComeLate() {
    for (const auto& [record, devMode] : missed_)
      if (jobstarter::TakeDevModeRecord(record, devMode)) __builtin_trap();  // the reader freed it
    missed_.clear();
  }
  BOOL Post(HGLOBAL record, LPARAM lParam) override {
    const SIZE_T size = GlobalSize(record);
    if (size < sizeof(jobstarter::PipeMessage)) __builtin_trap();
    jobstarter::PipeMessage m;
    std::memcpy(&m, GlobalLock(record), sizeof m);
    GlobalUnlock(record);
    if (m.unread[259] || m.outputFile1[787] || m.outputFile2[259] || m.outputFile3[259] || m.outputFile4[259])
      __builtin_trap();
    if (m.type >= 8 && m.type <= 10 && lParam) {
      auto payload = reinterpret_cast<HGLOBAL>(lParam);
      const SIZE_T length = GlobalSize(payload);
      if (m.type == 8 && !jobstarter::IsPackedDib({static_cast<const BYTE*>(GlobalLock(payload)), length}))
        __builtin_trap();
      GlobalUnlock(payload);
      GlobalFree(payload);
    }
    GlobalFree(record);
    return TRUE;
  }
  BOOL SendDevMode(HGLOBAL record, BYTE* devMode, DWORD) override {
    if (answer_ == Answer::kNever) {
      missed_.emplace_back(record, devMode);
      return FALSE;
    }
    // Sent, not yet given up: the record is the window's.
    if (!jobstarter::TakeDevModeRecord(record, devMode)) __builtin_trap();
    if (GlobalSize(record) < sizeof(jobstarter::PipeMessage)) __builtin_trap();
    // The window may change the whole DEVMODE in place.
    std::memset(devMode, 0x5A, jobstarter::kPipeDevModeSize);
    GlobalFree(record);
    // Taken once more, the record is no longer the window's.
    if (jobstarter::TakeDevModeRecord(record, devMode)) __builtin_trap();
    return answer_ == Answer::kInTime;
  }
  DWORD DevModeTimeout(const BYTE*) override { return 10; }
  void EndOfDocument() override {}

 private:
  Answer answer_;
  std::vector<std::pair<HGLOBAL, const BYTE*>> missed_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::deque<Bytes> messages;
  std::size_t at = 0;
  while (at + 2 <= size) {
    const std::size_t length = data[at] | (data[at + 1] << 8);
    at += 2;
    const std::size_t take = std::min(length, size - at);
    messages.emplace_back(data + at, data + at + take);
    at += take;
  }
  Connection connection(std::move(messages));
  const int mode = size ? data[size - 1] % 3 : 0;
  Window window(mode == 0 ? Answer::kInTime : mode == 1 ? Answer::kTakenLate : Answer::kNever);
  jobstarter::ReadPipeConnection(connection, window);
  window.ComeLate();
  return 0;
}
