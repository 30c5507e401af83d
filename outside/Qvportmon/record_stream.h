// Reading a job's record stream from the printer port and turning its pages into one PDF.
//
// The stream comes from another program through the spooler, so nothing in it is trusted: each
// record is checked (signature, header size, command, payload length against the command and
// against what the stream still holds, the page's bitmap header against its payload) before any
// of it is used, and a stream that fails a check leaves no output file behind.
#pragma once

#include <win/windows.h>

#include <settings/devmode.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qvportmon {

inline constexpr DWORD kRecordSignature = 0x8000F44F;
inline constexpr DWORD kRecordHeaderSize = 16;
inline constexpr DWORD kCmdStartDoc = 1;
inline constexpr DWORD kCmdStartPage = 2;
inline constexpr DWORD kCmdEndDoc = 4;
inline constexpr DWORD kCmdText = 5;
inline constexpr DWORD kCmdSendPage = 6;

// A text record holds one run of text; anything longer is not what the driver writes.
inline constexpr DWORD kMaxTextPayload = 8 + 2 * 65536;
// A page is one bitmap whose size fits the bitmap header's signed 32-bit fields.
inline constexpr DWORD kMaxPagePayload = 0x7FFFFFFF;
inline constexpr DWORD kPageInfoSize = 40;
inline constexpr DWORD kMonoPaletteSize = 8;

// Where the stream's bytes come from: the printer port in the program, memory in tests.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `size` bytes into `buffer`; *got 0 with TRUE is the end of the stream. FALSE is a read
  // failure with the system's error code in *error (ERROR_PRINT_CANCELLED: the job was
  // cancelled).
  virtual BOOL Read(void* buffer, DWORD size, DWORD* got, DWORD* error) = 0;
};

// Hears the stream's progress as it is read: its settings once, then each page made.
class JobObserver {
 public:
  virtual ~JobObserver() = default;
  virtual void Started(const QuorvaneDEVMODE& settings) = 0;
  // `page` counts from 1; `dib` is the page's packed bitmap, `settings` the page's own record.
  virtual void PageMade(DWORD page, HGLOBAL dib, const QuorvaneDEVMODE& settings) = 0;
  // Asked after each page: true stops the job there (kCancelled), and nothing it made is kept.
  virtual bool StopRequested() { return false; }
};

// What the job itself says about its output, beside the settings in its stream.
struct JobInfo {
  std::u16string documentName;
  DWORD jobId = 0;
  JobObserver* observer = nullptr;
};

enum class Outcome { kWritten, kNoPages, kCancelled, kDamaged, kOutputFailed };

struct Result {
  Outcome outcome = Outcome::kDamaged;
  std::string message;          // the reason, for anything but kWritten
  std::u16string outputPath;    // the file written, for kWritten
  std::u16string textPath;      // the job's text output beside it, when the job asks for text
  DWORD pages = 0;
};

// Reads the whole stream and writes its pages to the output file the job's settings name.
// The PDF is made under a temporary name in the output folder and takes its final name only
// once the stream has ended well; on any failure the temporary file is removed.
Result ConvertStream(ByteSource& source, const JobInfo& job);

// One run of text the driver sent: its page (from 0), the top left of its box and its text.
struct TextRun {
  DWORD page = 0;
  LONG x = 0;
  LONG y = 0;
  std::u16string text;
};

// The job's text output in the form its settings choose. Formatting style 1 keeps every run on
// a line of its own with its position ("x,y," then the run, which carries its own box and font);
// the other styles give the plain text: runs that share a top edge form one line, lines go top
// to bottom, runs left to right, pages are separated by a form feed. Lines end in CR LF. The
// encoding: 0 UTF-8, 1 UTF-16LE with a byte-order mark, 2 UTF-8 with a byte-order mark, 3
// UTF-16BE with a byte-order mark.
std::string FormatTextOutput(const std::vector<TextRun>& runs, BYTE formattingStyle, BYTE encoding);

// The output file's name (no folder) from the file-name settings of the job's record;
// `counter` is the running document number.
std::u16string MakeOutputFileName(QuorvaneDEVMODE* devmode, const JobInfo& job, DWORD counter);

}  // namespace qvportmon
