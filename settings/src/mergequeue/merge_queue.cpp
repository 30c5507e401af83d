// The merge-job queue in shared memory. The stream is outside data written by another program:
// every size is checked against the mapping and the record's own type before anything is
// copied, and a stream this side cannot read whole is never written over.
#include <settings/merge_queue.h>

#include <algorithm>
#include <cstring>

#include <win/layer.h>
#include <win/winspool.h>

namespace {

constexpr DWORD kRecordHeadSize = 8;  // u32 size, u32 type
constexpr DWORD kHeaderFormatValue = 2;

std::u16string Text(const WCHAR* text) { return text ? std::u16string(text) : std::u16string(); }

[[noreturn]] void Throw(const WCHAR* format, DWORD code, const std::u16string& name) {
  throw SharedMemoryException(winlayer::Format(format, static_cast<int>(code), name.c_str()));
}

[[noreturn]] void Throw(const WCHAR* format, const std::u16string& name) {
  throw SharedMemoryException(winlayer::Format(format, name.c_str()));
}

void PutText(std::vector<BYTE>& bytes, size_t offset, const std::u16string& text, size_t chars) {
  for (size_t i = 0; i < text.size() && i < chars; ++i) {
    bytes[offset + 2 * i] = static_cast<BYTE>(text[i] & 0xFF);
    bytes[offset + 2 * i + 1] = static_cast<BYTE>(text[i] >> 8);
  }
}

void Append(std::vector<BYTE>& stream, const std::vector<BYTE>& bytes) {
  stream.insert(stream.end(), bytes.begin(), bytes.end());
}

void AppendU32(std::vector<BYTE>& stream, DWORD value) {
  for (int i = 0; i < 4; ++i) stream.push_back(static_cast<BYTE>(value >> (8 * i)));
}

// Holds the queue's mutex for a scope once taken.
class Held {
 public:
  explicit Held(SharedMemory& memory) : memory_(memory), held_(memory.Lock(kSharedMemoryWaitMs)) {}
  ~Held() {
    if (held_) memory_.Unlock();
  }
  explicit operator bool() const { return held_ != FALSE; }

 private:
  SharedMemory& memory_;
  BOOL held_;
};

}  // namespace

SharedMemoryException::SharedMemoryException(const std::u16string& message) {
  const size_t chars = std::min<size_t>(message.size(), std::size(wide_) - 1);
  std::copy_n(message.begin(), chars, wide_);
  wide_[chars] = 0;
  const int written = WideCharToMultiByte(CP_ACP, 0, wide_, static_cast<int>(chars), narrow_,
                                          static_cast<int>(sizeof narrow_ - 1), nullptr, nullptr);
  narrow_[written > 0 ? written : 0] = 0;
}

SharedMemory::SharedMemory(const std::u16string& baseName, BOOL create, DWORD size)
    : mapName_(baseName + u"_MAP"), mutexName_(baseName + u"_MUTEX"), size_(size) {
  // Inheritable handles; the layer has no integrity levels, so the default access stands for
  // the low-integrity label and the user, SYSTEM and Administrators entries.
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof attributes;
  attributes.bInheritHandle = TRUE;
  mutex_ = CreateMutexW(&attributes, FALSE, mutexName_.c_str());
  if (!mutex_)
    Throw(u"SharedMemory: CreateMutex failed: %d, mutex name: %s", GetLastError(), mutexName_);
  const DWORD wait = WaitForSingleObject(mutex_, kSharedMemoryWaitMs);
  if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) {
    CloseHandle(mutex_);
    mutex_ = nullptr;
    Throw(u"SharedMemory: Could not lock mutex. (Result: %d) mutex name: %s", wait, mutexName_);
  }
  auto fail = [&](const WCHAR* format, DWORD error) {
    if (mapping_) CloseHandle(mapping_);
    mapping_ = nullptr;
    ReleaseMutex(mutex_);
    CloseHandle(mutex_);
    mutex_ = nullptr;
    Throw(format, error, mapName_);
  };
  bool fresh = false;
  if (create) {
    mapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, &attributes, PAGE_READWRITE, 0, size,
                                  mapName_.c_str());
    if (!mapping_) fail(u"SharedMemory: CreateFileMapping failed: %d, map name: %s", GetLastError());
    fresh = GetLastError() != ERROR_ALREADY_EXISTS;
  } else {
    mapping_ = OpenFileMappingW(FILE_MAP_ALL_ACCESS, TRUE, mapName_.c_str());
    if (!mapping_) fail(u"SharedMemory: OpenFileMapping failed: %d, map name: %s", GetLastError());
  }
  view_ = static_cast<BYTE*>(MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, size));
  if (!view_) fail(u"SharedMemory: MapViewOfFile failed: %d, map name: %s", GetLastError());
  if (fresh) std::memset(view_, 0, size);
  ReleaseMutex(mutex_);
}

SharedMemory::~SharedMemory() { Close(); }

BOOL SharedMemory::Lock(DWORD milliseconds) {
  if (!mutex_) return FALSE;
  const DWORD wait = WaitForSingleObject(mutex_, milliseconds);
  return wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
}

void SharedMemory::Unlock() {
  if (mutex_) ReleaseMutex(mutex_);
}

DWORD SharedMemory::Read(void* buffer, DWORD count, DWORD offset) {
  if (!buffer) Throw(u"SharedMemory::Read: NULL buffer. map name: %s", mapName_);
  if (count == 0) return 0;
  const DWORD wait = mutex_ ? WaitForSingleObject(mutex_, kSharedMemoryWaitMs) : WAIT_FAILED;
  if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED)
    Throw(u"SharedMemory::Read: Could not lock mutex. (Result: %d) mutex name: %s", wait, mutexName_);
  DWORD copied = 0;
  if (view_ && offset < size_) {
    copied = std::min(count, size_ - offset);
    std::memcpy(buffer, view_ + offset, copied);
  }
  ReleaseMutex(mutex_);
  return copied;
}

DWORD SharedMemory::Write(const void* buffer, DWORD count, DWORD offset) {
  if (!buffer) Throw(u"SharedMemory::Write: NULL buffer. map name: %s", mapName_);
  if (count == 0) return 0;
  const DWORD wait = mutex_ ? WaitForSingleObject(mutex_, kSharedMemoryWaitMs) : WAIT_FAILED;
  if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED)
    Throw(u"SharedMemory::Write: Could not lock mutex. (Result: %d) mutex name: %s", wait, mutexName_);
  DWORD copied = 0;
  if (view_ && offset < size_) {
    copied = std::min(count, size_ - offset);
    std::memcpy(view_ + offset, buffer, copied);
  }
  ReleaseMutex(mutex_);
  return copied;
}

void SharedMemory::Close() {
  if (!mutex_ && !mapping_ && !view_) return;
  const DWORD wait = mutex_ ? WaitForSingleObject(mutex_, kSharedMemoryWaitMs) : WAIT_FAILED;
  if (view_) UnmapViewOfFile(view_);
  view_ = nullptr;
  if (mapping_) CloseHandle(mapping_);
  mapping_ = nullptr;
  if (mutex_) {
    if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) ReleaseMutex(mutex_);
    CloseHandle(mutex_);
  }
  mutex_ = nullptr;
}

MergeQueueRecord MergeQueueRecord::Blank(DWORD type, DWORD size) {
  MergeQueueRecord record(std::vector<BYTE>(std::max(size, kRecordHeadSize), 0));
  record.SetU32(0, record.Size());
  record.SetU32(4, type);
  return record;
}

DWORD MergeQueueRecord::U32(DWORD offset) const {
  if (bytes_.size() < 4 || offset > bytes_.size() - 4) return 0;
  DWORD value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | bytes_[offset + i];
  return value;
}

void MergeQueueRecord::SetU32(DWORD offset, DWORD value) {
  if (bytes_.size() < 4 || offset > bytes_.size() - 4) return;
  for (int i = 0; i < 4; ++i) bytes_[offset + i] = static_cast<BYTE>(value >> (8 * i));
}

DWORD MergeQueueRecord::MinimumSize(DWORD type) {
  switch (type) {
    case Header: return kHeaderSize;
    case Job: return kJobFixedSize;
    case JobText: return kJobTextFixedSize;
    case JobValue: return kJobValueSize;
    case JobExtension: return kJobExtensionMinSize;
    default: return kRecordHeadSize;
  }
}

MergeJobQueue::MergeJobQueue(const std::u16string& queueName, const std::u16string& printerName,
                             BOOL create)
    : memory_(queueName, create, kMergeQueueSize), printerName_(printerName) {}

MergeJobQueue::~MergeJobQueue() {
  Clear();
  memory_.Close();
}

void MergeJobQueue::Clear() {
  header_.reset();
  jobs_.clear();
  jobTexts_.clear();
  values_.clear();
  extensions_.clear();
  unknown_.clear();
}

void MergeJobQueue::SetJobExtension(MergeQueueRecord record) {
  if (record.Type() != MergeQueueRecord::JobExtension ||
      record.Size() < MergeQueueRecord::kJobExtensionMinSize)
    return;
  const DWORD id = record.JobId();
  extensions_.insert_or_assign(id, std::move(record));
}

BOOL MergeJobQueue::Load() {
  Held held(memory_);
  if (!held) {
    Clear();
    return FALSE;
  }
  return LoadLocked();
}

BOOL MergeJobQueue::LoadLocked() {
  Clear();
  const DWORD size = memory_.Size();
  DWORD tag = 0;
  if (memory_.Read(&tag, sizeof tag, 0) != sizeof tag || tag != kMergeQueueTag) {
    header_ = std::make_unique<MergeQueueRecord>(
        MergeQueueRecord::Blank(MergeQueueRecord::Header, MergeQueueRecord::kHeaderSize));
    header_->SetU32(8, kHeaderFormatValue);
    return TRUE;
  }
  DWORD offset = sizeof tag;
  for (;;) {
    // The stream must end in its end record inside the mapping.
    if (size - offset < kRecordHeadSize) break;
    DWORD head[2] = {};
    memory_.Read(head, sizeof head, offset);
    const DWORD recordSize = head[0];
    const DWORD type = head[1];
    if (recordSize == 0) {
      if (!header_) {
        header_ = std::make_unique<MergeQueueRecord>(
            MergeQueueRecord::Blank(MergeQueueRecord::Header, MergeQueueRecord::kHeaderSize));
        header_->SetU32(8, kHeaderFormatValue);
      }
      return TRUE;
    }
    if (recordSize < MergeQueueRecord::MinimumSize(type) || recordSize > size - offset) break;
    std::vector<BYTE> bytes(recordSize, 0);
    if (memory_.Read(bytes.data(), recordSize, offset) != recordSize) break;
    MergeQueueRecord record(std::move(bytes));
    switch (type) {
      case MergeQueueRecord::Header:
        header_ = std::make_unique<MergeQueueRecord>(std::move(record));
        break;
      case MergeQueueRecord::Job:
        jobs_.push_back(std::move(record));
        break;
      case MergeQueueRecord::JobText:
        jobTexts_.push_back(std::move(record));
        break;
      case MergeQueueRecord::JobValue: {
        const DWORD value = record.U32(12);
        auto [it, added] = values_.try_emplace(record.JobId(), value);
        if (!added && value > it->second) it->second = value;
        break;
      }
      case MergeQueueRecord::JobExtension:
        SetJobExtension(std::move(record));
        break;
      default:
        unknown_.push_back(std::move(record));
        break;
    }
    offset += recordSize;
  }
  Clear();
  return FALSE;
}

std::vector<BYTE> MergeJobQueue::Stream() const {
  std::vector<BYTE> stream;
  AppendU32(stream, kMergeQueueTag);
  if (header_) Append(stream, header_->Bytes());
  const size_t count = std::min(jobs_.size(), jobTexts_.size());
  for (size_t i = 0; i < count; ++i) {
    Append(stream, jobs_[i].Bytes());
    Append(stream, jobTexts_[i].Bytes());
    const DWORD id = jobTexts_[i].JobId();
    auto value = values_.find(id);
    AppendU32(stream, MergeQueueRecord::kJobValueSize);
    AppendU32(stream, MergeQueueRecord::JobValue);
    AppendU32(stream, id);
    AppendU32(stream, id != 0 && value != values_.end() ? value->second : 0);
    if (auto extension = extensions_.find(id); extension != extensions_.end())
      Append(stream, extension->second.Bytes());
  }
  // Records of kinds this side does not know belong to the merge utility: carried through.
  for (const auto& record : unknown_) Append(stream, record.Bytes());
  stream.insert(stream.end(), kRecordHeadSize, 0);
  return stream;
}

BOOL MergeJobQueue::Save() {
  const std::vector<BYTE> stream = Stream();
  // A stream that does not fit is refused whole rather than cut.
  if (stream.size() > memory_.Size()) return FALSE;
  Held held(memory_);
  if (!held) return FALSE;
  return memory_.Write(stream.data(), static_cast<DWORD>(stream.size()), 0) == stream.size()
             ? TRUE
             : FALSE;
}

BOOL MergeJobQueue::AddJob(const MergeQueueJob& job) {
  // Held across the load, change, save and pause, so no other writer's change is lost between.
  Held held(memory_);
  if (!held) return FALSE;
  if (!LoadLocked()) return FALSE;
  const bool queued = std::any_of(jobTexts_.begin(), jobTexts_.end(), [&](const auto& r) {
    return r.JobId() == job.jobId;
  });
  if (!queued) {
    const size_t dirChars = job.outputDirectory.size();
    const size_t nameChars = job.documentName.size();
    if (dirChars > kMergeQueueSize / 2 || nameChars > kMergeQueueSize / 2) return FALSE;
    auto record = MergeQueueRecord::Blank(
        MergeQueueRecord::Job,
        static_cast<DWORD>(MergeQueueRecord::kJobFixedSize + 2 * dirChars));
    record.SetU32(16, job.fileFormat);
    for (int i = 0; i < 10; ++i) record.SetU32(20 + 4 * i, job.switches[i]);
    record.SetU32(60, job.reserved);
    PutText(record.Bytes(), 64, Text(job.text1), MergeQueueRecord::kJobTextChars - 1);
    PutText(record.Bytes(), 64 + 2 * MergeQueueRecord::kJobTextChars, Text(job.text2),
            MergeQueueRecord::kJobTextChars - 1);
    PutText(record.Bytes(), MergeQueueRecord::kJobOutputDirectoryOffset, job.outputDirectory,
            dirChars);
    auto text = MergeQueueRecord::Blank(
        MergeQueueRecord::JobText,
        static_cast<DWORD>(MergeQueueRecord::kJobTextFixedSize + 2 * nameChars));
    text.SetU32(8, job.jobId);
    PutText(text.Bytes(), MergeQueueRecord::kJobTextNameOffset, job.documentName, nameChars);
    jobs_.push_back(std::move(record));
    jobTexts_.push_back(std::move(text));
    if (header_->Size() >= MergeQueueRecord::kHeaderSize) {
      header_->SetU32(MergeQueueRecord::kHeaderDriverTypeOffset, job.driverType);
      if (job.devmode)
        std::memcpy(header_->Bytes().data() + MergeQueueRecord::kHeaderDevModeOffset, job.devmode,
                    kDevModeTotalSize);
    }
  }
  // A job that is not in the queue must not be left paused.
  if (!Save()) return FALSE;
  CQXJob::SetJobPriority(printerName_.c_str(), job.jobId, FALSE);
  return TRUE;
}

BOOL CQXJob::SetJobPriority(LPCWSTR printerName, DWORD jobId, BOOL flag) {
  if (!printerName) return FALSE;
  HANDLE printer = nullptr;
  if (!OpenPrinterW(const_cast<LPWSTR>(printerName), &printer, nullptr)) return FALSE;
  const BOOL result =
      SetJobW(printer, jobId, 0, nullptr, flag ? JOB_CONTROL_RESUME : JOB_CONTROL_PAUSE);
  ClosePrinter(printer);
  return result;
}

void AppendSanitisedPrinterName(LPWSTR buffer, DWORD capacity, LPCWSTR printerName) {
  if (!buffer || capacity == 0) return;
  DWORD length = 0;
  while (length < capacity && buffer[length]) ++length;
  if (length >= capacity) return;
  auto put = [&](WCHAR c) {
    if (length + 1 < capacity) buffer[length++] = c;
  };
  put(u'_');
  for (const WCHAR* p = printerName; p && *p; ++p) put(IsCharAlphaNumericW(*p) ? *p : u'_');
  buffer[length] = 0;
}
