// The queue of jobs waiting to be merged into one output file. The merge utility creates it in
// named shared memory; each job's hand-off appends its job and pauses it in the spooler. The
// record stream in the memory is shared with that program byte for byte.
#pragma once

#include <exception>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <win/windows.h>

#include <settings/devmode.h>

// Every wait on the queue's mutex is bounded, so a stuck peer can never hang a print job.
inline constexpr DWORD kSharedMemoryWaitMs = 10000;
inline constexpr DWORD kMergeQueueSize = 0xA00000;
inline constexpr DWORD kMergeQueueTag = 0x53424F4A;  // "JOBS"
inline constexpr const WCHAR* kMergeQueuePrefix = u"Local\\QxMerge_";

class SharedMemoryException : public std::exception {
 public:
  explicit SharedMemoryException(const std::u16string& message);
  SharedMemoryException(const SharedMemoryException&) = default;
  SharedMemoryException& operator=(const SharedMemoryException&) = default;
  ~SharedMemoryException() override = default;
  const char* what() const noexcept override { return narrow_; }
  virtual const WCHAR* WhatW() const noexcept { return wide_; }

 private:
  char narrow_[1024] = {};
  WCHAR wide_[1024] = {};
};

// A named mapping of a fixed size with its companion mutex ("<base>_MAP", "<base>_MUTEX").
class SharedMemory {
 public:
  // Creates (create set) or opens the mapping; throws SharedMemoryException on any failure.
  SharedMemory(const std::u16string& baseName, BOOL create, DWORD size);
  virtual ~SharedMemory();
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  // Bytes copied, clipped to the mapping; each holds the mutex during the copy.
  DWORD Read(void* buffer, DWORD count, DWORD offset);
  DWORD Write(const void* buffer, DWORD count, DWORD offset);
  // TRUE when the mutex was taken; the holder releases it with Unlock (ReleaseMutex).
  BOOL Lock(DWORD milliseconds);
  void Unlock();
  void Close();

  DWORD Size() const { return size_; }
  const std::u16string& MapName() const { return mapName_; }
  const std::u16string& MutexName() const { return mutexName_; }

 private:
  std::u16string mapName_;
  std::u16string mutexName_;
  HANDLE mapping_ = nullptr;
  BYTE* view_ = nullptr;
  DWORD size_ = 0;
  HANDLE mutex_ = nullptr;
};

// One record of the stream: u32 total size, u32 type, then the type's fields.
class MergeQueueRecord {
 public:
  enum Type : DWORD { Header = 1, Job = 2, JobText = 3, JobValue = 4, JobExtension = 5 };
  static constexpr DWORD kHeaderSize = 6903;
  static constexpr DWORD kJobFixedSize = 208;
  static constexpr DWORD kJobTextFixedSize = 16;
  static constexpr DWORD kJobValueSize = 16;
  static constexpr DWORD kJobExtensionMinSize = 12;
  static constexpr DWORD kJobTextChars = 33;
  static constexpr DWORD kJobOutputDirectoryOffset = 204;
  static constexpr DWORD kJobTextNameOffset = 12;
  static constexpr DWORD kHeaderDriverTypeOffset = 20;
  static constexpr DWORD kHeaderDevModeOffset = 24;
  static_assert(kHeaderDevModeOffset + kDevModeTotalSize == kHeaderSize);

  explicit MergeQueueRecord(std::vector<BYTE> bytes) : bytes_(std::move(bytes)) {}
  static MergeQueueRecord Blank(DWORD type, DWORD size);

  DWORD Size() const { return static_cast<DWORD>(bytes_.size()); }
  DWORD Type() const { return U32(4); }
  // Job text, value and extension records: the spooler job id.
  DWORD JobId() const { return U32(8); }
  DWORD U32(DWORD offset) const;
  void SetU32(DWORD offset, DWORD value);
  const std::vector<BYTE>& Bytes() const { return bytes_; }
  std::vector<BYTE>& Bytes() { return bytes_; }
  // The smallest size a record of this type may have; 8 for types this side does not know.
  static DWORD MinimumSize(DWORD type);

 private:
  std::vector<BYTE> bytes_;
};

// What the hand-off knows of a job when it queues it.
struct MergeQueueJob {
  DWORD driverType = 0;
  DWORD jobId = 0;
  DWORD fileFormat = 0;
  // In the record's order: view in default viewer, open output folder, append-image mode (0x20
  // or 0), redirect printing, send in email, SharePoint, FTP, HTTP, image watermark, OCR.
  DWORD switches[10] = {};
  DWORD reserved = 0;
  WCHAR text1[33] = {};
  WCHAR text2[33] = {};
  std::u16string outputDirectory;
  std::u16string documentName;
  const QuorvaneDEVMODE* devmode = nullptr;
};

class MergeJobQueue {
 public:
  // Opens (create clear) or creates the queue's shared memory; throws SharedMemoryException.
  MergeJobQueue(const std::u16string& queueName, const std::u16string& printerName, BOOL create);
  ~MergeJobQueue();
  MergeJobQueue(const MergeJobQueue&) = delete;
  MergeJobQueue& operator=(const MergeJobQueue&) = delete;

  // Replaces the image with the stream; FALSE (and an empty image) for a malformed stream or
  // when the mutex cannot be had.
  BOOL Load();
  // Writes the whole image; FALSE, with the stream left as it was, when it does not fit or the
  // mutex cannot be had.
  BOOL Save();
  // Appends the job (once per job id), saves and pauses the spooler job, all under the mutex.
  // FALSE without any change when the queue cannot be read or written.
  BOOL AddJob(const MergeQueueJob& job);
  void Clear();

  const MergeQueueRecord* HeaderRecord() const { return header_.get(); }
  const std::vector<MergeQueueRecord>& Jobs() const { return jobs_; }
  const std::vector<MergeQueueRecord>& JobTexts() const { return jobTexts_; }
  const std::map<DWORD, DWORD>& JobValues() const { return values_; }
  const std::map<DWORD, MergeQueueRecord>& JobExtensions() const { return extensions_; }
  const std::vector<MergeQueueRecord>& Unknown() const { return unknown_; }
  // For the merge side: remember a value or an extension record of a job.
  void SetJobValue(DWORD jobId, DWORD value) { values_[jobId] = value; }
  void SetJobExtension(MergeQueueRecord record);
  SharedMemory& Memory() { return memory_; }

 private:
  BOOL LoadLocked();
  std::vector<BYTE> Stream() const;

  SharedMemory memory_;
  std::u16string printerName_;
  std::unique_ptr<MergeQueueRecord> header_;
  std::vector<MergeQueueRecord> jobs_;
  std::vector<MergeQueueRecord> jobTexts_;
  std::map<DWORD, DWORD> values_;
  std::map<DWORD, MergeQueueRecord> extensions_;
  std::vector<MergeQueueRecord> unknown_;
};

class CQXJob {
 public:
  // Pauses (flag 0) or resumes the spooler job; the spooler's result.
  static BOOL SetJobPriority(LPCWSTR printerName, DWORD jobId, BOOL flag);
};

// Appends "_" and the printer name with every character that is not a letter or digit made "_",
// within the buffer's capacity in characters.
void AppendSanitisedPrinterName(LPWSTR buffer, DWORD capacity, LPCWSTR printerName);
