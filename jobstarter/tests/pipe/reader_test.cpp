// The preview pipe's reader: dispatch by type, damaged messages and page images, on a
// connection that hands out prepared messages; then the server on a real pipe and window.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include <win/layer.h>
#include <win/windows.h>
#include <winlayer/state_root_test.h>

#include "pipe_reader.h"
#include "pipe_server.h"
#include "replayed_connection.h"

namespace {

using jobstarter::PipeMessage;
using jobstarter::PipeOutcome;
using Bytes = std::vector<BYTE>;

// Replayed messages; what the reader writes back is kept, or refused on request.
class FakeConnection : public jobstarter_testing::ReplayedConnection {
 public:
  using ReplayedConnection::ReplayedConnection;
  BOOL Write(const void* data, DWORD size) override {
    if (failWrites) return FALSE;
    written.emplace_back(static_cast<const BYTE*>(data), static_cast<const BYTE*>(data) + size);
    return TRUE;
  }
  bool failWrites = false;
  std::vector<Bytes> written;
};

struct Posted {
  Bytes record;
  LPARAM lParam = 0;
  Bytes payload;
};

Bytes Contents(HGLOBAL block) {
  const SIZE_T size = GlobalSize(block);
  auto* p = static_cast<BYTE*>(GlobalLock(block));
  Bytes bytes(p, p + size);
  GlobalUnlock(block);
  return bytes;
}

// Takes what the reader hands over, as the preview window would, and frees it.
class FakeTarget : public jobstarter::PipeTarget {
 public:
  BOOL Post(HGLOBAL record, LPARAM lParam) override {
    if (windowGone) return FALSE;
    Posted p{Contents(record), lParam, {}};
    PipeMessage m;
    std::memcpy(&m, p.record.data(), sizeof m);
    if (m.type >= 8 && m.type <= 10) {
      p.payload = Contents(reinterpret_cast<HGLOBAL>(lParam));
      GlobalFree(reinterpret_cast<HGLOBAL>(lParam));
    }
    GlobalFree(record);
    posted.push_back(std::move(p));
    return TRUE;
  }
  BOOL SendDevMode(HGLOBAL record, BYTE* devMode, DWORD timeoutMs) override {
    sentTimeout = timeoutMs;
    lateRecord = record;
    lateDevMode = devMode;
    // A window late for an earlier exchange comes to it now, holding this record's handle value:
    // the value its own record had before the reader freed it.
    if (staleDevMode) {
      staleTookIt = jobstarter::TakeDevModeRecord(record, staleDevMode);
      if (staleTookIt) GlobalFree(record);
      recordLeftAlone = GlobalFlags(record) != GMEM_INVALID_HANDLE;
      tookIt = jobstarter::TakeDevModeRecord(record, devMode);
    }
    // Busy with the record when the time ran out: the window took it and frees it later.
    if (late == Late::kTookItInTime) {
      tookIt = jobstarter::TakeDevModeRecord(record, devMode);
      return FALSE;
    }
    if (late == Late::kCameAfterTheTime) return FALSE;
    if (!answers) return FALSE;
    devMode[0] ^= 0xFF;  // the window changes the record in place
    GlobalFree(record);
    ++sent;
    return TRUE;
  }
  DWORD DevModeTimeout(const BYTE*) override { return 1234; }
  void EndOfDocument() override { ++endDocs; }

  enum class Late { kNo, kTookItInTime, kCameAfterTheTime };
  Late late = Late::kNo;
  HGLOBAL lateRecord = nullptr;
  const BYTE* lateDevMode = nullptr;
  const BYTE* staleDevMode = nullptr;  // of an earlier exchange, whose window comes during this one
  bool staleTookIt = false;
  bool recordLeftAlone = false;
  bool tookIt = false;
  bool windowGone = false;
  bool answers = true;
  int sent = 0;
  int endDocs = 0;
  DWORD sentTimeout = 0;
  std::vector<Posted> posted;
};

Bytes Record(std::uint32_t type, std::size_t size = sizeof(PipeMessage)) {
  Bytes bytes(size, 0);
  std::memcpy(bytes.data(), &type, std::min<std::size_t>(size, 4));
  return bytes;
}
Bytes Length(std::uint32_t n) {
  Bytes bytes(4);
  std::memcpy(bytes.data(), &n, 4);
  return bytes;
}

// A bottom-up 24-bit page of w x h.
Bytes Dib(LONG w, LONG h, WORD bits = 24, DWORD compression = BI_RGB) {
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = w;
  header.biHeight = h;
  header.biPlanes = 1;
  header.biBitCount = bits;
  header.biCompression = compression;
  const std::size_t stride = ((static_cast<std::size_t>(w) * bits + 31) / 32) * 4;
  std::size_t table = bits <= 8 ? 4u << bits : 0;
  if (compression == BI_BITFIELDS) table = 12;
  Bytes bytes(sizeof header + table + stride * static_cast<std::size_t>(h < 0 ? -h : h), 0x55);
  std::memcpy(bytes.data(), &header, sizeof header);
  if (compression == BI_BITFIELDS) {
    const std::uint32_t masks[3] = {0xF800, 0x07E0, 0x001F};
    std::memcpy(bytes.data() + sizeof header, masks, sizeof masks);
  }
  return bytes;
}

struct Outcome {
  PipeOutcome outcome;
  FakeTarget target;
  std::vector<Bytes> written;
};

Outcome Read(std::deque<Bytes> messages, bool answers = true, bool failWrites = false, bool windowGone = false,
             FakeTarget::Late late = FakeTarget::Late::kNo, const BYTE* staleDevMode = nullptr) {
  FakeConnection connection(std::move(messages));
  connection.failWrites = failWrites;
  Outcome run{PipeOutcome::Failed, {}, {}};
  run.target.answers = answers;
  run.target.windowGone = windowGone;
  run.target.late = late;
  run.target.staleDevMode = staleDevMode;
  run.outcome = jobstarter::ReadPipeConnection(connection, run.target);
  run.written = connection.written;
  return run;
}

std::uint32_t TypeOf(const Bytes& record) {
  std::uint32_t type;
  std::memcpy(&type, record.data(), 4);
  return type;
}

TEST(PipeReader, DispatchByType) {
  const Bytes image = Dib(4, 3);
  struct Case {
    int line;
    std::deque<Bytes> messages;
    PipeOutcome outcome;
    std::size_t posts;
    LPARAM lParam;  // of the post, when there is one (payload types: checked apart)
    int endDocs;
  } cases[] = {
      {__LINE__, {Record(1)}, PipeOutcome::Dispatched, 1, 0, 0},
      {__LINE__, {Record(3)}, PipeOutcome::Dispatched, 1, 0, 0},
      {__LINE__, {Record(4)}, PipeOutcome::Dispatched, 1, 0, 1},
      {__LINE__, {Record(6)}, PipeOutcome::Dispatched, 1, 0, 0},
      {__LINE__, {Record(1970)}, PipeOutcome::Stop, 0, 0, 0},
      {__LINE__, {Record(0)}, PipeOutcome::Dropped, 0, 0, 0},
      {__LINE__, {Record(11)}, PipeOutcome::Dropped, 0, 0, 0},
      {__LINE__, {Record(8), Length(static_cast<std::uint32_t>(image.size())), image}, PipeOutcome::Dispatched, 1, -1,
       0},
      {__LINE__, {Record(9), Length(5), Bytes{'h', 'e', 'l', 'l', 'o'}}, PipeOutcome::Dispatched, 1, -1, 0},
      // Length and payload in one message, as a client may write them.
      {__LINE__, {Record(10), Bytes{3, 0, 0, 0, 'a', 'b', 'c'}}, PipeOutcome::Dispatched, 1, -1, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.line);
    Outcome run = Read(c.messages);
    EXPECT_EQ(run.outcome, c.outcome);
    ASSERT_EQ(run.target.posted.size(), c.posts);
    EXPECT_EQ(run.target.endDocs, c.endDocs);
    if (c.posts && c.lParam != -1) {
      EXPECT_EQ(run.target.posted[0].lParam, c.lParam);
    }
  }
  Outcome run = Read({Record(8), Length(static_cast<std::uint32_t>(image.size())), image});
  ASSERT_EQ(run.target.posted.size(), 1u);
  EXPECT_EQ(run.target.posted[0].payload, image);
  EXPECT_EQ(TypeOf(run.target.posted[0].record), 8u);
}

TEST(PipeReader, DevModeExchange) {
  Bytes devMode(jobstarter::kPipeDevModeSize, 0x11);
  Outcome run = Read({Record(7), devMode});
  EXPECT_EQ(run.outcome, PipeOutcome::Dispatched);
  EXPECT_EQ(run.target.sent, 1);
  EXPECT_EQ(run.target.sentTimeout, 1234u);
  ASSERT_EQ(run.written.size(), 1u);
  Bytes changed = devMode;
  changed[0] ^= 0xFF;
  EXPECT_EQ(run.written[0], changed);  // written back as the window left it

  struct Case {
    int line;
    std::deque<Bytes> messages;
    bool answers, failWrites;
    LPARAM code;
  } failures[] = {
      {__LINE__, {Record(7), Bytes(6878, 1)}, true, false, jobstarter::kPipeErrorDevModeRead},
      {__LINE__, {Record(7), Bytes(6880, 1)}, true, false, jobstarter::kPipeErrorDevModeRead},
      {__LINE__, {Record(7)}, true, false, jobstarter::kPipeErrorDevModeRead},
      {__LINE__, {Record(7), devMode}, false, false, jobstarter::kPipeErrorNotProcessed},
      {__LINE__, {Record(7), devMode}, true, true, jobstarter::kPipeErrorWriteBack},
  };
  for (auto& c : failures) {
    SCOPED_TRACE(c.line);
    Outcome failed = Read(c.messages, c.answers, c.failWrites);
    EXPECT_EQ(failed.outcome, PipeOutcome::Failed);
    ASSERT_EQ(failed.target.posted.size(), 1u);
    EXPECT_EQ(TypeOf(failed.target.posted[0].record), jobstarter::kPipeMessageError);
    EXPECT_EQ(failed.target.posted[0].record.size(), sizeof(PipeMessage));
    EXPECT_EQ(failed.target.posted[0].lParam, c.code);
    EXPECT_TRUE(failed.written.empty());
  }
}

// The window and the reader may both give up on a DEVMODE record sent with a time limit; it is
// freed exactly once, by whoever took it first.
TEST(PipeReader, ALateWindowAndTheReaderFreeTheDevModeRecordOnce) {
  using Late = FakeTarget::Late;
  struct Case {
    const char* when;
    Late late;
    bool readerFreesIt;
  } cases[] = {
      {"the window took the record, then the time ran out", Late::kTookItInTime, false},
      {"the time ran out before the window came to the record", Late::kCameAfterTheTime, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    Outcome run = Read({Record(7), Bytes(jobstarter::kPipeDevModeSize, 0x22)}, true, false, false, c.late);
    EXPECT_EQ(run.outcome, PipeOutcome::Failed);
    ASSERT_EQ(run.target.posted.size(), 1u);
    EXPECT_EQ(run.target.posted[0].lParam, jobstarter::kPipeErrorNotProcessed);
    EXPECT_TRUE(run.written.empty());
    EXPECT_EQ(GlobalFlags(run.target.lateRecord) == GMEM_INVALID_HANDLE, c.readerFreesIt);
    if (c.readerFreesIt) {
      // The window that comes now is told to leave it alone.
      EXPECT_FALSE(jobstarter::TakeDevModeRecord(run.target.lateRecord, run.target.lateDevMode));
    } else {
      // The reader left it alone: it is still the window's to free.
      EXPECT_TRUE(run.target.tookIt);
      EXPECT_EQ(GlobalFree(run.target.lateRecord), nullptr);
    }
  }
  EXPECT_FALSE(jobstarter::TakeDevModeRecord(nullptr, nullptr));
}

// Once the reader has freed a record the window came to late, its handle value can be handed
// out again with the record of the next exchange. The late window, holding that value, must
// neither get nor free the newer record, which stays its own window's.
TEST(PipeReader, AWindowLateForAFreedRecordLeavesTheNextRecordOfTheSameHandleAlone) {
  const Bytes devMode(jobstarter::kPipeDevModeSize, 0x22);
  Outcome first = Read({Record(7), devMode}, true, false, false, FakeTarget::Late::kCameAfterTheTime);
  ASSERT_EQ(GlobalFlags(first.target.lateRecord), static_cast<UINT>(GMEM_INVALID_HANDLE));

  Outcome next =
      Read({Record(7), devMode}, true, false, false, FakeTarget::Late::kNo, first.target.lateDevMode);
  EXPECT_FALSE(next.target.staleTookIt);
  EXPECT_TRUE(next.target.recordLeftAlone);
  EXPECT_TRUE(next.target.tookIt);
  EXPECT_EQ(next.outcome, PipeOutcome::Dispatched);
  EXPECT_EQ(next.target.sent, 1);
  EXPECT_EQ(next.written.size(), 1u);
  EXPECT_TRUE(next.target.posted.empty());
}

// One kind of damage per case; none may crash, allocate what a length claims, or reach the
// window half-done.
TEST(PipeReader, DamagedMessages) {
  Bytes unterminated = Record(3);
  for (std::size_t i = 4; i < unterminated.size(); ++i) unterminated[i] = 'A';
  Bytes badDepth = Dib(4, 3);
  badDepth[14] = 7;  // biBitCount
  struct Case {
    int line;
    const char* damage;
    std::deque<Bytes> messages;
    PipeOutcome outcome;
    std::size_t posts;
  } cases[] = {
      {__LINE__, "record of two bytes", {Bytes{3, 0}}, PipeOutcome::Dispatched, 1},
      {__LINE__, "record longer than the read buffer", {Record(3, 9000)}, PipeOutcome::Dispatched, 1},
      {__LINE__, "text fields without a terminator", {unterminated}, PipeOutcome::Dispatched, 1},
      {__LINE__, "empty message", {Bytes{}}, PipeOutcome::Failed, 0},
      {__LINE__, "nothing at all", {}, PipeOutcome::Failed, 0},
      {__LINE__, "length over the limit", {Record(8), Length(jobstarter::kMaxPipePayload + 1)}, PipeOutcome::Dropped,
       0},
      {__LINE__, "length 4 GB", {Record(9), Length(0xFFFFFFFF)}, PipeOutcome::Dropped, 0},
      {__LINE__, "length zero", {Record(10), Length(0)}, PipeOutcome::Dropped, 0},
      {__LINE__, "length cut short", {Record(8), Bytes{1, 0}}, PipeOutcome::Failed, 0},
      {__LINE__, "payload shorter than its length", {Record(9), Length(100), Bytes(50, 'x')}, PipeOutcome::Failed, 0},
      {__LINE__, "image that is no bitmap", {Record(8), Length(64), Bytes(64, 0x7F)}, PipeOutcome::Dropped, 0},
      {__LINE__, "image of a bad depth", {Record(8), Length(static_cast<std::uint32_t>(badDepth.size())), badDepth},
       PipeOutcome::Dropped, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.line) + ": " + c.damage);
    Outcome run = Read(c.messages);
    EXPECT_EQ(run.outcome, c.outcome);
    ASSERT_EQ(run.target.posted.size(), c.posts);
    if (c.posts) {
      const Bytes& record = run.target.posted[0].record;
      ASSERT_GE(record.size(), sizeof(PipeMessage));
      PipeMessage m;
      std::memcpy(&m, record.data(), sizeof m);
      EXPECT_EQ(m.unread[259], 0);
      EXPECT_EQ(m.outputFile1[787], 0);
      EXPECT_EQ(m.outputFile4[259], 0);
      if (c.messages.front().size() < sizeof(PipeMessage)) {
        EXPECT_EQ(m.overlayFlag, 0u);  // zero-filled past what was read
      }
    }
  }
}

TEST(PipeReader, BlocksForAClosedWindowAreFreed) {
  // The sanitizer's leak check at exit catches a block the reader kept.
  const Bytes image = Dib(2, 2);
  for (auto messages : {std::deque<Bytes>{Record(3)},
                        std::deque<Bytes>{Record(8), Length(static_cast<std::uint32_t>(image.size())), image}}) {
    Outcome run = Read(messages, true, false, true);
    EXPECT_EQ(run.outcome, PipeOutcome::Dropped);
  }
}

TEST(PipeReader, PackedBitmaps) {
  Bytes noMasks = Dib(4, 4, 16, BI_BITFIELDS);
  std::memset(noMasks.data() + sizeof(BITMAPINFOHEADER), 0, 12);
  Bytes tooManyColours = Dib(4, 4, 8);
  const DWORD colours = 300;
  std::memcpy(tooManyColours.data() + 32, &colours, 4);  // biClrUsed
  Bytes rle = Dib(4, 4, 8);
  const DWORD rle8 = 1;
  std::memcpy(rle.data() + 16, &rle8, 4);
  Bytes shortBits = Dib(100, 100);
  shortBits.pop_back();
  Bytes hugeHeader = Dib(4, 4);
  const DWORD big = 0x7FFFFFFF;
  std::memcpy(hugeHeader.data(), &big, 4);
  struct Case {
    int line;
    Bytes bytes;
    bool ok;
  } cases[] = {
      {__LINE__, Dib(100, 100), true},
      {__LINE__, Dib(100, -100), true},  // top-down
      {__LINE__, Dib(9, 3, 1), true},
      {__LINE__, Dib(9, 3, 8), true},
      {__LINE__, Dib(4, 4, 16, BI_BITFIELDS), true},
      {__LINE__, Dib(4, 4, 32), true},
      {__LINE__, Dib(0, 4), false},
      {__LINE__, Dib(4, 0), false},
      {__LINE__, Dib(4, 4, 24, BI_BITFIELDS), false},
      {__LINE__, noMasks, false},
      {__LINE__, tooManyColours, false},
      {__LINE__, rle, false},
      {__LINE__, shortBits, false},
      {__LINE__, hugeHeader, false},
      {__LINE__, Bytes(39, 0), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(jobstarter::IsPackedDib(c.bytes), c.ok);
  }
}

TEST(PipeServer, EventNames) {
  EXPECT_EQ(jobstarter::PipeStopEventName(u"\\\\.\\pipe\\job7"), u"PipeRead XX.XpipeXjob7");
  EXPECT_EQ(jobstarter::PipeDoneEventName(u"\\\\.\\pipe\\job7"), u"PipeRead XX.XpipeXjob7_2");
}

// The server on a real pipe: a window on its own thread receives what a client sends.
class PipeServerTest : public winlayer::testing::StateRootTest {
 protected:
  static constexpr UINT kMessage = 2024;
  static inline std::vector<Posted>* received = nullptr;
  static inline std::atomic<int> count{0};

  static LRESULT CALLBACK Procedure(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg != kMessage) return DefWindowProcW(hwnd, msg, wParam, lParam);
    auto record = reinterpret_cast<HGLOBAL>(wParam);
    Posted p{Contents(record), lParam, {}};
    const std::uint32_t type = TypeOf(p.record);
    if (type == 7) {
      reinterpret_cast<BYTE*>(lParam)[0] = 'W';  // the window's change to the DEVMODE
    } else if (type >= 8 && type <= 10) {
      p.payload = Contents(reinterpret_cast<HGLOBAL>(lParam));
      GlobalFree(reinterpret_cast<HGLOBAL>(lParam));
    }
    GlobalFree(record);
    received->push_back(std::move(p));
    ++count;
    return 1;
  }

  void SetUp() override {
    StateRootTest::SetUp();
    received = &posts_;
    count = 0;
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    window_thread_ = std::thread([this, ready] {
      WNDCLASSW wc{};
      wc.lpfnWndProc = Procedure;
      wc.lpszClassName = u"PipeTarget";
      RegisterClassW(&wc);
      window_ = CreateWindowExW(0, u"PipeTarget", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
      SetEvent(ready);
      MSG m;
      while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
      DestroyWindow(window_);
    });
    WaitForSingleObject(ready, INFINITE);
    CloseHandle(ready);
  }
  void TearDown() override {
    PostMessageW(window_, WM_QUIT, 0, 0);
    window_thread_.join();
    StateRootTest::TearDown();
  }
  void WaitFor(int n) {
    for (int i = 0; i < 2000 && count < n; ++i) Sleep(5);
    ASSERT_GE(count.load(), n);
  }
  static HANDLE Connect(const char16_t* name) {
    for (int i = 0; i < 200; ++i) {
      HANDLE h = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      if (h != INVALID_HANDLE_VALUE) {
        DWORD mode = PIPE_READMODE_MESSAGE;
        SetNamedPipeHandleState(h, &mode, nullptr, nullptr);
        return h;
      }
      if (!WaitNamedPipeW(name, 100)) Sleep(10);
    }
    ADD_FAILURE() << "no pipe: " << GetLastError();
    return INVALID_HANDLE_VALUE;
  }
  static void Send(HANDLE h, const Bytes& bytes) {
    DWORD n = 0;
    EXPECT_TRUE(WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr));
  }

  HWND window_ = nullptr;
  std::thread window_thread_;
  std::vector<Posted> posts_;
};

TEST_F(PipeServerTest, ServesClientsOneAfterAnotherUntilStopped) {
  const char16_t* name = u"\\\\.\\pipe\\Preview Job 7";
  ASSERT_TRUE(jobstarter::WaitForPrnPipe(name, window_, kMessage));
  EXPECT_FALSE(jobstarter::WaitForPrnPipe(nullptr, window_, kMessage));
  EXPECT_FALSE(jobstarter::WaitForPrnPipe(name, reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1)), kMessage));
  HANDLE endDoc = CreateEventW(nullptr, TRUE, FALSE, u"Quorvane_EndDoc");

  // A page of 3 MB, in pieces.
  const Bytes page = Dib(1024, 1024);
  HANDLE c = Connect(name);
  ASSERT_NE(c, INVALID_HANDLE_VALUE);
  Send(c, Record(8));
  Send(c, Length(static_cast<std::uint32_t>(page.size())));
  for (std::size_t at = 0; at < page.size(); at += 1000000)
    Send(c, Bytes(page.begin() + at, page.begin() + std::min(page.size(), at + 1000000)));
  CloseHandle(c);
  WaitFor(1);

  // The DEVMODE exchange comes back changed.
  c = Connect(name);
  Send(c, Record(7));
  Send(c, Bytes(jobstarter::kPipeDevModeSize, 0));
  Bytes back(jobstarter::kPipeDevModeSize + 1);
  DWORD read = 0;
  EXPECT_TRUE(ReadFile(c, back.data(), static_cast<DWORD>(back.size()), &read, nullptr));
  EXPECT_EQ(read, jobstarter::kPipeDevModeSize);
  EXPECT_EQ(back[0], 'W');
  CloseHandle(c);

  // A client that leaves before sending anything does not stop the next one.
  CloseHandle(Connect(name));
  c = Connect(name);
  Send(c, Record(4));
  CloseHandle(c);
  WaitFor(3);
  EXPECT_EQ(WaitForSingleObject(endDoc, 5000), WAIT_OBJECT_0);

  ASSERT_EQ(posts_.size(), 3u);
  EXPECT_EQ(TypeOf(posts_[0].record), 8u);
  EXPECT_EQ(posts_[0].payload, page);
  EXPECT_EQ(TypeOf(posts_[1].record), 7u);
  EXPECT_EQ(TypeOf(posts_[2].record), 4u);

  // Stopped: the done event is set and the pipe is gone; a new server may start.
  HANDLE done = OpenEventW(SYNCHRONIZE, FALSE, jobstarter::PipeDoneEventName(name).c_str());
  ASSERT_NE(done, nullptr);
  EXPECT_TRUE(jobstarter::EndWaitPrnPipe(name));
  EXPECT_EQ(WaitForSingleObject(done, 20000), WAIT_OBJECT_0);
  CloseHandle(done);
  EXPECT_FALSE(WaitNamedPipeW(name, 10));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  ASSERT_TRUE(jobstarter::WaitForPrnPipe(name, window_, kMessage));
  bool listening = false;
  for (int i = 0; i < 2000 && !listening; ++i) {
    listening = WaitNamedPipeW(name, 20000);
    if (!listening) Sleep(5);  // not created yet
  }
  ASSERT_TRUE(listening);
  done = OpenEventW(SYNCHRONIZE, FALSE, jobstarter::PipeDoneEventName(name).c_str());
  ASSERT_NE(done, nullptr);
  // The stop event comes a moment after the pipe.
  bool stopped = false;
  for (int i = 0; i < 2000 && !stopped; ++i) {
    stopped = jobstarter::EndWaitPrnPipe(name);
    if (!stopped) Sleep(5);
  }
  EXPECT_TRUE(stopped);
  EXPECT_EQ(WaitForSingleObject(done, 20000), WAIT_OBJECT_0);
  CloseHandle(done);
  CloseHandle(endDoc);
}

// The pipe's threads are never joined: a client may still be served while the process exits.
// This file's objects are made before the library's and so destroyed after them: once armed,
// this one is a client that comes when the program's own objects are gone, sends the server an
// end of document and waits (bounded) until the reader has done with it. Then it removes the
// process's state root, which the exit leaves behind.
struct ClientAtExit {
  std::u16string pipe;
  std::string root;
  ~ClientAtExit() {
    if (pipe.empty()) return;
    HANDLE h = INVALID_HANDLE_VALUE;
    for (int i = 0; i < 100 && h == INVALID_HANDLE_VALUE; ++i) {
      h = CreateFileW(pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      if (h == INVALID_HANDLE_VALUE) WaitNamedPipeW(pipe.c_str(), 100);
    }
    if (h == INVALID_HANDLE_VALUE) std::_Exit(4);
    DWORD mode = PIPE_READMODE_MESSAGE, n = 0;
    SetNamedPipeHandleState(h, &mode, nullptr, nullptr);
    const Bytes end = Record(jobstarter::kPipeMessageEndDoc);
    WriteFile(h, end.data(), static_cast<DWORD>(end.size()), &n, nullptr);
    // The reader disconnects once it has handed the message on or freed it.
    for (int i = 0; i < 1000 && PeekNamedPipe(h, nullptr, 0, nullptr, nullptr, nullptr); ++i) Sleep(5);
    CloseHandle(h);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
} g_clientAtExit;

// The preview has closed, its server still runs, and the port monitor sends one more message as
// the program ends: the reader refuses it for the closed window and frees it.
TEST(PipeServerDeathTest, AClosedWindowStaysClosedWhileTheProcessExits) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // A process of its own, with the fresh state root the test program made for it.
        const char16_t* name = u"\\\\.\\pipe\\Preview at exit";
        const HWND closed = reinterpret_cast<HWND>(static_cast<LONG_PTR>(0x5150));
        jobstarter::ClosePipeWindow(closed);
        // Each set-up failure exits with a code of its own.
        if (!jobstarter::WaitForPrnPipe(name, closed, 2024)) std::_Exit(3);
        bool listening = false;
        for (int i = 0; i < 1000 && !listening; ++i)
          if (!(listening = WaitNamedPipeW(name, 100))) Sleep(5);
        if (!listening) std::_Exit(5);
        g_clientAtExit.pipe = name;
        g_clientAtExit.root = std::getenv(winlayer::kStateRootVariable);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
