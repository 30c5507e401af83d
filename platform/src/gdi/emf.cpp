// Enhanced metafiles as bytes: the handle table, the checks every metafile from outside passes,
// the recorder's layout of the header, and the calls that give a metafile's bytes and header.
#include "gdi/emf.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include <win/layer.h>

namespace winlayer::gdi::emf {
namespace {

class MetafileTable {
 public:
  HENHMETAFILE Insert(std::shared_ptr<const Metafile> m) {
    std::lock_guard lock(mutex_);
    // Handles step by 4 from a fixed start and next_ only grows, so a value is not handed out
    // twice.
    const std::uintptr_t value = next_;
    next_ += 4;
    items_.emplace(value, std::move(m));
    return reinterpret_cast<HENHMETAFILE>(value);
  }
  std::shared_ptr<const Metafile> Find(HENHMETAFILE h) {
    std::lock_guard lock(mutex_);
    auto it = items_.find(reinterpret_cast<std::uintptr_t>(h));
    // The returned shared pointer keeps a metafile alive for its holder even after Remove.
    return it == items_.end() ? nullptr : it->second;
  }
  bool Remove(HENHMETAFILE h) {
    std::lock_guard lock(mutex_);
    return items_.erase(reinterpret_cast<std::uintptr_t>(h)) != 0;
  }

 private:
  std::mutex mutex_;
  // Apart from the DC and object handles, which count up from 0x20000.
  std::uintptr_t next_ = 0x40000000;
  std::unordered_map<std::uintptr_t, std::shared_ptr<const Metafile>> items_;
};

MetafileTable& Table() {
  // A function-local static is built once on first use, and the language makes that first
  // construction thread-safe.
  static MetafileTable table;
  return table;
}

}  // namespace

// Returns the byte count up to and including the EMR_EOF record, or nullopt. Bytes after the EOF
// record are not counted.
std::optional<std::size_t> Validate(std::span<const BYTE> bytes) {
  RecordReader all(bytes);
  DWORD type = 0, size = 0, signature = 0, nBytes = 0, nDescription = 0, offDescription = 0;
  WORD handles = 0;
  if (!all.Get(0, type) || !all.Get(4, size) || type != EMR_HEADER || size < kHeaderBase || size % 4 ||
      !all.Get(offsetof(ENHMETAHEADER, dSignature), signature) || signature != ENHMETA_SIGNATURE ||
      !all.Get(offsetof(ENHMETAHEADER, nBytes), nBytes) || !all.Get(offsetof(ENHMETAHEADER, nHandles), handles) ||
      !all.Get(offsetof(ENHMETAHEADER, nDescription), nDescription) ||
      !all.Get(offsetof(ENHMETAHEADER, offDescription), offDescription))
    return std::nullopt;
  // nBytes must fit the buffer and the size cap, cover the header, and be a multiple of 4. The
  // header must also declare at least one handle.
  if (nBytes > bytes.size() || nBytes > kMaxMetafileBytes || nBytes < size || nBytes % 4 || handles == 0)
    return std::nullopt;
  // The description, when there is one, lies inside the header record.
  if (nDescription && (offDescription < kHeaderBase || offDescription > size ||
                       (size - offDescription) / 2 < nDescription))
    return std::nullopt;
  std::size_t at = 0;
  while (at < nBytes) {
    DWORD t = 0, n = 0;
    if (nBytes - at < kRecordHead) return std::nullopt;
    all.Get(at, t);
    all.Get(at + 4, n);
    // Every record must be at least a record head, a multiple of 4, and inside nBytes, so the walk
    // never passes the declared end.
    if (n < kRecordHead || n % 4 || n > nBytes - at) return std::nullopt;
    // Only the first record is the header.
    if (t == EMR_HEADER && at != 0) return std::nullopt;
    at += n;
    // The walk stops at EMR_EOF, so any records declared after it are left out of the length.
    if (t == EMR_EOF) return at;
  }
  return std::nullopt;  // no end-of-file record
}

// Splits bytes into records without validation. It stops at the first impossible length, at the
// end of the buffer, or after EMR_EOF. The spans point into the argument and live only as long as
// it does.
std::vector<std::span<const BYTE>> Records(std::span<const BYTE> metafile) {
  std::vector<std::span<const BYTE>> out;
  std::size_t at = 0;
  RecordReader all(metafile);
  while (at + kRecordHead <= metafile.size()) {
    DWORD t = 0, n = 0;
    all.Get(at, t);
    all.Get(at + 4, n);
    if (n < kRecordHead || n > metafile.size() - at) break;
    out.push_back(metafile.subspan(at, n));
    at += n;
    if (t == EMR_EOF) break;
  }
  return out;
}

std::shared_ptr<const Metafile> FindMetafile(HENHMETAFILE h) {
  // A null handle is not looked up, and any failure sets ERROR_INVALID_HANDLE.
  auto m = h ? Table().Find(h) : nullptr;
  if (!m) SetLastError(ERROR_INVALID_HANDLE);
  return m;
}

HENHMETAFILE NewMetafile(std::vector<BYTE> bytes) {
  try {
    auto m = std::make_shared<Metafile>();
    // The bytes are stored as given; checking them is left to the caller.
    m->bytes = std::move(bytes);
    return Table().Insert(std::move(m));
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

// ---- Recording -----------------------------------------------------------------------------

Recorder::Recorder(SIZEL devicePixels, SIZEL deviceMicrometres, std::optional<RECTL> frame,
                   std::u16string description, std::u16string fileName)
    : device_(devicePixels),
      micrometres_(deviceMicrometres),
      frame_(frame),
      description_(std::move(description)),
      fileName_(std::move(fileName)) {}

void Recorder::Add(DWORD type, std::span<const BYTE> body) {
  // The body is padded with zeros to a 4-byte multiple. A 10-byte body takes 12 bytes, and the
  // size is kRecordHead+12.
  const std::size_t padded = (body.size() + 3) / 4 * 4;
  const DWORD size = static_cast<DWORD>(kRecordHead + padded);
  Body head;
  head.Put(type).Put(size);
  records_.insert(records_.end(), head.span().begin(), head.span().end());
  records_.insert(records_.end(), body.begin(), body.end());
  records_.resize(records_.size() + (padded - body.size()), 0);
  // count_ feeds nRecords in Finish.
  ++count_;
}

void Recorder::Bound(RECTL r) {
  // The rectangle is put in order first, so (10,20,0,5) becomes (0,5,10,20). Later rectangles
  // widen the union.
  r = {std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right), std::max(r.top, r.bottom)};
  if (!bounds_) {
    bounds_ = r;
    return;
  }
  bounds_->left = std::min(bounds_->left, r.left);
  bounds_->top = std::min(bounds_->top, r.top);
  bounds_->right = std::max(bounds_->right, r.right);
  bounds_->bottom = std::max(bounds_->bottom, r.bottom);
}

DWORD Recorder::ObjectIndex(HGDIOBJ handle, int stockNumber, DWORD createType, std::span<const BYTE> logical) {
  // Stock objects are referred to by ENHMETA_STOCK_OBJECT ORed with their number and never get a
  // create record.
  if (stockNumber >= 0) return ENHMETA_STOCK_OBJECT | static_cast<DWORD>(stockNumber);
  const auto key = reinterpret_cast<std::uintptr_t>(handle);
  // A handle seen before reuses its index. A new one takes the next index and writes a create
  // record holding the index and its logical data.
  if (auto it = objects_.find(key); it != objects_.end()) return it->second;
  const DWORD index = nextIndex_++;
  objects_.emplace(key, index);
  Body body;
  body.Put(index).PutBytes(logical);
  Add(createType, body.span());
  return index;
}

// Lays out the header, the padded UTF-16 description, the recorded bodies and an EMR_EOF record.
// It is const, so it can be called more than once.
std::vector<BYTE> Recorder::Finish() const {
  std::u16string description = description_;
  const std::size_t descriptionBytes = (description.size() * 2 + 3) / 4 * 4;
  const std::size_t headerSize = kHeaderExt2 + descriptionBytes;
  constexpr std::size_t kEofSize = 20;
  const std::size_t total = headerSize + records_.size() + kEofSize;

  // Inclusive bounds; an empty picture has the documented empty rectangle.
  const RECTL bounds = bounds_ ? RECTL{bounds_->left, bounds_->top, bounds_->right - 1, bounds_->bottom - 1}
                               : RECTL{0, 0, -1, -1};
  RECTL frame{};
  if (frame_) {
    frame = *frame_;
  } else if (bounds_ && device_.cx > 0 && device_.cy > 0) {
    // Hundredths of a millimetre of the bounds on the reference device.
    const auto hx = [&](LONG v) { return static_cast<LONG>(static_cast<std::int64_t>(v) * micrometres_.cx / device_.cx / 10); };
    const auto hy = [&](LONG v) { return static_cast<LONG>(static_cast<std::int64_t>(v) * micrometres_.cy / device_.cy / 10); };
    frame = {hx(bounds.left), hy(bounds.top), hx(bounds.right), hy(bounds.bottom)};
  }
  ENHMETAHEADER h{};
  h.iType = EMR_HEADER;
  h.nSize = static_cast<DWORD>(headerSize);
  h.rclBounds = bounds;
  h.rclFrame = frame;
  h.dSignature = ENHMETA_SIGNATURE;
  h.nVersion = 0x10000;
  h.nBytes = static_cast<DWORD>(total);
  // The two extra records are the header and EMR_EOF.
  h.nRecords = count_ + 2;
  // The handle count is clamped to the 16-bit field.
  h.nHandles = static_cast<WORD>(std::min<DWORD>(nextIndex_, 0xFFFF));
  h.nDescription = static_cast<DWORD>(description.size());
  // The description starts right after the extended header, as offDescription says.
  h.offDescription = description.empty() ? 0 : static_cast<DWORD>(kHeaderExt2);
  h.szlDevice = device_;
  h.szlMillimeters = {micrometres_.cx / 1000, micrometres_.cy / 1000};
  h.szlMicrometers = micrometres_;

  std::vector<BYTE> out;
  out.reserve(total);
  const auto* hp = reinterpret_cast<const BYTE*>(&h);
  out.insert(out.end(), hp, hp + sizeof h);
  const auto* dp = reinterpret_cast<const BYTE*>(description.data());
  out.insert(out.end(), dp, dp + description.size() * 2);
  // Padding to headerSize zero-fills the description up to a 4-byte multiple.
  out.resize(headerSize, 0);
  out.insert(out.end(), records_.begin(), records_.end());
  Body eof;
  // The EMR_EOF record holds its type, size 20, no palette entries, a palette offset of 16, and a
  // trailing size of 20.
  eof.Put(EMR_EOF).Put(static_cast<DWORD>(kEofSize)).Put(DWORD{0}).Put(DWORD{16}).Put(static_cast<DWORD>(kEofSize));
  out.insert(out.end(), eof.span().begin(), eof.span().end());
  return out;
}

}  // namespace winlayer::gdi::emf

using namespace winlayer::gdi::emf;

extern "C" {

HENHMETAFILE WINAPI SetEnhMetaFileBits(UINT nSize, const BYTE* pb) {
  if (!pb || nSize == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const std::span<const BYTE> bytes(pb, nSize);
  const auto length = Validate(bytes);
  if (!length) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  try {
    // Only the validated length is copied, so bytes after EMR_EOF are dropped.
    return NewMetafile(std::vector<BYTE>(pb, pb + *length));
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

UINT WINAPI GetEnhMetaFileBits(HENHMETAFILE hEMF, UINT nSize, LPBYTE lpData) {
  auto m = FindMetafile(hEMF);
  if (!m) return 0;
  const auto size = static_cast<UINT>(m->bytes.size());
  // A null buffer asks only for the size.
  if (!lpData) return size;
  if (nSize < size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(lpData, m->bytes.data(), size);
  return size;
}

UINT WINAPI GetEnhMetaFileHeader(HENHMETAFILE hemf, UINT nSize, LPENHMETAHEADER lpEnhMetaHeader) {
  auto m = FindMetafile(hemf);
  if (!m) return 0;
  DWORD recordSize = 0;
  std::memcpy(&recordSize, m->bytes.data() + 4, sizeof recordSize);
  // The fixed part of the header in the form the metafile has; the description is not part of it.
  const UINT fixed = static_cast<UINT>(std::min<std::size_t>(recordSize, sizeof(ENHMETAHEADER)));
  if (!lpEnhMetaHeader) return fixed;
  if (nSize < kHeaderBase) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const UINT n = std::min(nSize, fixed);
  // The caller's buffer is zeroed up to its size or the structure's size, so fields missing from a
  // short header read as zero.
  std::memset(lpEnhMetaHeader, 0, std::min<std::size_t>(nSize, sizeof(ENHMETAHEADER)));
  std::memcpy(lpEnhMetaHeader, m->bytes.data(), n);
  return n;
}

HENHMETAFILE WINAPI GetEnhMetaFileW(LPCWSTR lpName) {
  if (!lpName || !*lpName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HANDLE file = CreateFileW(lpName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  LARGE_INTEGER size{};
  HENHMETAFILE result = nullptr;
  if (!GetFileSizeEx(file, &size)) {
    CloseHandle(file);
    return nullptr;
  }
  // Files smaller than a header, or larger than the cap, are refused before anything is allocated.
  if (size.QuadPart < static_cast<LONGLONG>(kHeaderBase) || size.QuadPart > static_cast<LONGLONG>(kMaxMetafileBytes)) {
    CloseHandle(file);
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  try {
    std::vector<BYTE> bytes(static_cast<std::size_t>(size.QuadPart));
    DWORD read = 0;
    // Only the bytes actually read are passed on, so a short read is validated on what arrived.
    if (ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr))
      result = SetEnhMetaFileBits(read, bytes.data());
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  }
  // The error is saved because CloseHandle may overwrite it, and it is put back only on failure.
  const DWORD error = GetLastError();
  CloseHandle(file);
  if (!result) SetLastError(error);
  return result;
}

BOOL WINAPI DeleteEnhMetaFile(HENHMETAFILE hmf) {
  // Removal drops the table's reference; the metafile itself goes when its last shared pointer
  // does.
  if (!hmf || !Table().Remove(hmf)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

}  // extern "C"
