// Fuzz target: the preview pipe's reader over one connection. The input is a sequence of
// messages, each a 16-bit little-endian length and that many bytes; the window takes and frees
// whatever the reader hands it, answers a DEVMODE when the input's last byte is odd, and checks
// that every record is a whole, terminated PipeMessage and every page image a valid bitmap.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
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

class Window : public jobstarter::PipeTarget {
 public:
  explicit Window(bool answers) : answers_(answers) {}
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
  BOOL SendDevMode(HGLOBAL record, BYTE*, DWORD) override {
    if (!answers_) return FALSE;
    GlobalFree(record);
    return TRUE;
  }
  DWORD DevModeTimeout(const BYTE*) override { return 10; }
  void EndOfDocument() override {}

 private:
  bool answers_;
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
  Window window(size && (data[size - 1] & 1));
  jobstarter::ReadPipeConnection(connection, window);
  return 0;
}
