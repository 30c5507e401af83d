// The preview pipe's messages and the reading of one connection, apart from the pipe itself
// so that the tests and the fuzz target can hand it any sequence of messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include <win/windows.h>

namespace jobstarter {

// The record every message of the preview pipe starts with.
#pragma pack(push, 1)
struct PipeMessage {
  std::uint32_t type;
  WCHAR unread[260];  // the port monitor's own text; Jobstarter never reads it
  WCHAR outputFile1[788];
  WCHAR outputFile2[260];
  WCHAR outputFile3[260];
  WCHAR outputFile4[260];
  std::uint32_t overlayFlag;
  std::uint32_t overlayMode;
  std::uint32_t outputFormat;
};
#pragma pack(pop)
static_assert(sizeof(PipeMessage) == 3672);
static_assert(offsetof(PipeMessage, outputFile1) == 524 && offsetof(PipeMessage, outputFile2) == 2100 &&
              offsetof(PipeMessage, outputFile3) == 2620 && offsetof(PipeMessage, outputFile4) == 3140 &&
              offsetof(PipeMessage, overlayFlag) == 3660 && offsetof(PipeMessage, outputFormat) == 3668);

inline constexpr std::uint32_t QUORVANE_MESSAGE_DEVMODE = 7;
inline constexpr std::uint32_t QUORVANE_MESSAGE_MEMIMAGE = 8;
inline constexpr std::uint32_t QUORVANE_MESSAGE_OCR = 9;
inline constexpr std::uint32_t QUORVANE_MESSAGE_TEXT = 10;
inline constexpr std::uint32_t kPipeMessageStop = 1970;
inline constexpr std::uint32_t kPipeMessageError = 6;
inline constexpr std::uint32_t kPipeMessageEndDoc = 4;

// The first message of a connection is read into a buffer of this size.
inline constexpr DWORD kPipeReadSize = 6879;
// The DEVMODE of a type-7 exchange, both ways.
inline constexpr DWORD kPipeDevModeSize = 6879;
// Payloads in pieces of at most this.
inline constexpr DWORD kPipePieceSize = 0x100000;
// A payload longer than this is refused before anything is allocated: a page image of A3 at
// 300 dpi in 32 bits is about 70 MB.
inline constexpr DWORD kMaxPipePayload = 128u * 1024 * 1024;
// Bounds of a page image: its sides, and the bits per pixel a DIB can have.
inline constexpr LONG kMaxDibSide = 32767;

// Error codes of the records the server makes itself (lParam of a type-6 message).
inline constexpr LPARAM kPipeErrorNotProcessed = 0;
inline constexpr LPARAM kPipeErrorWriteBack = 1;
inline constexpr LPARAM kPipeErrorDevModeRead = 2;

// One connection as the reader sees it.
class PipeConnection {
 public:
  virtual ~PipeConnection() = default;
  // One read as ReadFile gives it: TRUE for the rest of a message, FALSE with ERROR_MORE_DATA
  // for a part of one, FALSE with another error for a failure. `*read` is what arrived.
  virtual BOOL Read(void* buffer, DWORD size, DWORD* read) = 0;
  virtual BOOL Write(const void* data, DWORD size) = 0;
};

// Where the reader's messages go.
class PipeTarget {
 public:
  virtual ~PipeTarget() = default;
  // Posts; FALSE when the window is gone (the reader then frees the blocks).
  virtual BOOL Post(HGLOBAL record, LPARAM lParam) = 0;
  // Sends the type-7 record synchronously with the exchange's own DEVMODE, which the window may
  // change in place; FALSE when the window did not process it in time.
  virtual BOOL SendDevMode(HGLOBAL record, BYTE* devMode, DWORD timeoutMs) = 0;
  // The time-out for a window's answer to a DEVMODE, from that DEVMODE.
  virtual DWORD DevModeTimeout(const BYTE* devMode) = 0;
  // Sets "Quorvane_EndDoc".
  virtual void EndOfDocument() = 0;
  // A diagnostic text about the exchange.
  virtual void Trace(const char*) {}
};

// What one connection came to.
enum class PipeOutcome { Dispatched, Stop, Dropped, Failed };

// Reads one message (with its follow-ups) from the connection and hands it to the target.
PipeOutcome ReadPipeConnection(PipeConnection& connection, PipeTarget& target);

// The record of a DEVMODE exchange (type 7) is sent with a time limit, so the reader and the
// window may both give up on it: whoever comes first owns it and frees it. The window calls this,
// with the record and the DEVMODE its message carried, before it touches a record that was sent to
// it: true, the record is the window's to use and free; false, the reader gave up on it and has
// freed it, and the window must leave it alone. The DEVMODE's address names the exchange: the
// record's handle value may since have come back with the record of a later one.
bool TakeDevModeRecord(HGLOBAL record, const BYTE* devMode);

// A record block as the window gets it: at least 3672 bytes, zero-filled past what was read,
// every text field ending within its size. NULL when memory runs out.
HGLOBAL MakePipeRecord(std::span<const BYTE> bytes);

// Whether the bytes are one packed device-independent bitmap: header, colour table or masks,
// and bits, all inside the block.
bool IsPackedDib(std::span<const BYTE> bytes);

}  // namespace jobstarter
