// The Flate encoder's compression: libdeflate in one call for a small image, row bands
// compressed side by side and joined into one zlib stream for a large one (the way parallel
// gzip tools join theirs: each band ends on a byte boundary with an empty stored block, and
// one Adler-32 covers all rows).
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include <win/windows.h>

#include "dib.h"

namespace pagemint {
namespace {

// Rows go to the compressor in bands of about this many bytes: large enough that the seams
// cost nothing in size, small enough that a band's buffers stay warm in memory.
constexpr std::size_t kBandBytes = 1u << 20;

struct CompressorDeleter {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
using Compressor = std::unique_ptr<libdeflate_compressor, CompressorDeleter>;

// The caller's zlib level as libdeflate's. libdeflate's level 1 trades much more size for
// speed than zlib's (about a tenth larger on scanned pages), so it is asked for its level 2,
// which stays within a few percent of zlib's level 1 and is still far faster.
int LibdeflateLevel(int level) {
  if (level < 0 || level > 9) return 6;
  return level == 1 ? 2 : level;
}

Compressor MakeCompressor(int level) {
  Compressor c(libdeflate_alloc_compressor(LibdeflateLevel(level)));
  if (!c) throw std::bad_alloc();
  return c;
}

// Reads deflate data's bits, the first the lowest bit of the first byte. Past the end it reads
// zeros; the caller tells by the position whether it went there.
class BitReader {
 public:
  BitReader(const BYTE* data, std::size_t size) : data_(data), size_(size) {}

  std::uint32_t Peek(int n) {
    if (count_ < n) Refill();
    return static_cast<std::uint32_t>(buffer_ & ((std::uint64_t{1} << n) - 1));
  }
  void Drop(int n) {
    buffer_ >>= n;
    count_ -= n;
  }
  std::uint32_t Bits(int n) {
    const std::uint32_t v = Peek(n);
    Drop(n);
    return v;
  }
  // Skips whole bytes from a byte boundary.
  void SkipBytes(std::size_t n) {
    while (n > 0 && count_ >= 8) Drop(8), --n;
    if (n == 0) return;
    // The buffer is empty; what lies above its count are bits of the byte that is skipped.
    buffer_ = 0;
    next_ += n;
  }
  void ToByteBoundary() { Drop(count_ % 8); }
  // Bits consumed so far.
  std::size_t Position() const { return next_ * 8 - static_cast<std::size_t>(count_); }

 private:
  // Fills the buffer to at least 56 bits, eight bytes at a time away from the end. The bits
  // above the count are those of the next byte, which the next fill lays on them again.
  void Refill() {
    if (size_ - std::min(size_, next_) >= 8) {
      std::uint64_t v = 0;
      for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(data_[next_ + i]) << (8 * i);
      buffer_ |= v << count_;
      const int bytes = (63 - count_) >> 3;
      next_ += static_cast<std::size_t>(bytes);
      count_ += 8 * bytes;
      return;
    }
    while (count_ <= 56) {
      buffer_ |= static_cast<std::uint64_t>(next_ < size_ ? data_[next_] : 0) << count_;
      ++next_;
      count_ += 8;
    }
  }

  const BYTE* data_;
  std::size_t size_;
  std::size_t next_ = 0;
  std::uint64_t buffer_ = 0;
  int count_ = 0;
};

// A canonical Huffman code as a table indexed by the next bits of the stream (bit-reversed
// codes), each entry the symbol and its code length; length 0 marks bits no code starts with.
class HuffmanTable {
 public:
  bool Build(const BYTE* lengths, int symbols) {
    int count[16] = {};
    maxLength_ = 0;
    for (int i = 0; i < symbols; ++i) {
      ++count[lengths[i]];
      maxLength_ = std::max<int>(maxLength_, lengths[i]);
    }
    entries_.assign(std::size_t{1} << maxLength_, 0);
    if (maxLength_ == 0) return true;  // no codes: any use of it is an error
    count[0] = 0;
    unsigned next[16] = {};
    unsigned code = 0;
    for (int len = 1; len <= 15; ++len) {
      code = (code + count[len - 1]) << 1;
      next[len] = code;
    }
    for (int symbol = 0; symbol < symbols; ++symbol) {
      const int len = lengths[symbol];
      if (len == 0) continue;
      const unsigned c = next[len]++;
      if (c >= (1u << len)) return false;  // more codes than the lengths allow
      unsigned reversed = 0;
      for (int b = 0; b < len; ++b) reversed |= ((c >> b) & 1u) << (len - 1 - b);
      for (std::size_t i = reversed; i < entries_.size(); i += std::size_t{1} << len) {
        entries_[i] = static_cast<std::uint16_t>(symbol << 4 | len);
      }
    }
    return true;
  }
  // The next symbol, or -1 where no code matches.
  int Decode(BitReader& in) const {
    const std::uint16_t e = entries_[in.Peek(maxLength_)];
    if ((e & 15) == 0) return -1;
    in.Drop(e & 15);
    return e >> 4;
  }

 private:
  int maxLength_ = 0;
  std::vector<std::uint16_t> entries_;
};

constexpr BYTE kLengthExtraBits[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr BYTE kDistanceExtraBits[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                         6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr BYTE kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Where the final block of raw deflate data starts and where it ends, in bits.
struct FinalBlock {
  std::size_t header = 0;
  std::size_t end = 0;
};

// Finds the final block of the data the compressor just made by stepping over its blocks' codes
// without expanding them: the joining only needs block boundaries, and expanding a band again
// would cost about as much as compressing it. False for data that do not hold together.
bool FindFinalBlock(const BYTE* d, std::size_t size, FinalBlock* found) {
  BitReader in(d, size);
  const std::size_t limit = size * 8;
  HuffmanTable literals, distances;
  BYTE lengths[288 + 30];  // the fixed code's 288 literal and 30 distance lengths
  for (;;) {
    const std::size_t header = in.Position();
    const bool final = in.Bits(1) != 0;
    const std::uint32_t type = in.Bits(2);
    if (type == 0) {
      in.ToByteBoundary();
      const std::uint32_t length = in.Bits(16);
      if ((in.Bits(16) ^ 0xFFFFu) != length) return false;
      in.SkipBytes(length);
    } else if (type == 1 || type == 2) {
      if (type == 1) {
        std::fill(lengths, lengths + 144, BYTE{8});
        std::fill(lengths + 144, lengths + 256, BYTE{9});
        std::fill(lengths + 256, lengths + 280, BYTE{7});
        std::fill(lengths + 280, lengths + 288, BYTE{8});
        std::fill(lengths + 288, lengths + 318, BYTE{5});
        if (!literals.Build(lengths, 288) || !distances.Build(lengths + 288, 30)) return false;
      } else {
        const int literalCodes = static_cast<int>(in.Bits(5)) + 257;
        const int distanceCodes = static_cast<int>(in.Bits(5)) + 1;
        const int lengthCodes = static_cast<int>(in.Bits(4)) + 4;
        if (literalCodes > 286 || distanceCodes > 30) return false;
        BYTE codeLengths[19] = {};
        for (int i = 0; i < lengthCodes; ++i) codeLengths[kCodeLengthOrder[i]] = static_cast<BYTE>(in.Bits(3));
        HuffmanTable lengthTable;
        if (!lengthTable.Build(codeLengths, 19)) return false;
        const int total = literalCodes + distanceCodes;
        for (int i = 0; i < total;) {
          const int symbol = lengthTable.Decode(in);
          if (symbol < 0) return false;
          if (symbol < 16) {
            lengths[i++] = static_cast<BYTE>(symbol);
            continue;
          }
          BYTE value = 0;
          int repeat = 0;
          if (symbol == 16) {
            if (i == 0) return false;
            value = lengths[i - 1];
            repeat = 3 + static_cast<int>(in.Bits(2));
          } else {
            repeat = symbol == 17 ? 3 + static_cast<int>(in.Bits(3)) : 11 + static_cast<int>(in.Bits(7));
          }
          if (repeat > total - i) return false;
          std::fill(lengths + i, lengths + i + repeat, value);
          i += repeat;
        }
        if (lengths[256] == 0) return false;  // a block needs its end code
        if (!literals.Build(lengths, literalCodes) || !distances.Build(lengths + literalCodes, distanceCodes))
          return false;
      }
      for (;;) {
        const int symbol = literals.Decode(in);
        if (symbol < 0 || in.Position() > limit) return false;
        if (symbol < 256) continue;
        if (symbol == 256) break;
        if (symbol - 257 >= 29) return false;
        in.Bits(kLengthExtraBits[symbol - 257]);
        const int distance = distances.Decode(in);
        if (distance < 0 || distance >= 30) return false;
        in.Bits(kDistanceExtraBits[distance]);
      }
    } else {
      return false;
    }
    if (in.Position() > limit) return false;
    if (final) {
      found->header = header;
      found->end = in.Position();
      return true;
    }
  }
}

// Makes raw deflate data that end the stream (libdeflate always closes with a final block)
// into data that a following band can continue: the final block's flag is cleared and an
// empty stored block brings the end to a byte boundary. Works in place on `size` bytes with
// room for kSeamBytes more; the new size, or 0 for data that do not hold together.
constexpr std::size_t kSeamBytes = 5;
std::size_t MakeContinuable(BYTE* d, std::size_t size) {
  if (size == 0) return 0;
  FinalBlock block;
  if (!FindFinalBlock(d, size, &block)) return 0;
  const std::size_t header = block.header;
  // The byte the final block ends in and its unused (padding) bits.
  std::size_t end = (block.end + 7) / 8;
  const int unused = static_cast<int>((8 - block.end % 8) % 8);
  if (header / 8 >= end) return 0;
  BYTE& flag = d[header / 8];
  const BYTE bit = static_cast<BYTE>(1u << (header % 8));
  if (!(flag & bit)) return 0;  // not the final block after all
  flag = static_cast<BYTE>(flag & ~bit);
  // Anything after the stream's end is not part of it.
  if (unused) {
    // The stored block's three header bits go into the free (zeroed) bits of the last
    // byte, or into one more byte when fewer than three are free.
    d[end - 1] = static_cast<BYTE>(d[end - 1] & ((1u << (8 - unused)) - 1));
    if (unused < 3) d[end++] = 0;
    const BYTE empty[4] = {0x00, 0x00, 0xFF, 0xFF};
    std::memcpy(d + end, empty, sizeof(empty));
    end += sizeof(empty);
  }
  return end;
}

// Memory the compressor overwrites whole: left uninitialised, since a page's worth of zeroes
// is a pass over memory that costs about as much as the copy of the rows itself.
class ScratchBuffer {
 public:
  // `filledWhole`: every byte asked for is written before any is read, as a band's rows are.
  // Such a buffer comes from the process heap, which gives a band-sized block its memory in
  // one request, where a fresh process would otherwise take a fault for each of its pages as
  // the first rows are copied in. The compressed bytes touch only what they fill.
  explicit ScratchBuffer(bool filledWhole) : filledWhole_(filledWhole) {}
  ~ScratchBuffer() { Release(); }
  ScratchBuffer(const ScratchBuffer&) = delete;
  ScratchBuffer& operator=(const ScratchBuffer&) = delete;

  BYTE* Get(std::size_t n) {
    if (n > size_ || !data_) {
      Release();
      const std::size_t bytes = n ? n : 1;
      data_ = filledWhole_ ? static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, bytes)) : new BYTE[bytes];
      if (!data_) throw std::bad_alloc();
      size_ = n;
    }
    return data_;
  }
  // Gives the memory back when it is larger than is worth keeping.
  void Trim(std::size_t keep) {
    if (size_ > keep) Release();
  }

 private:
  void Release() {
    if (data_ && filledWhole_) HeapFree(GetProcessHeap(), 0, data_);
    else delete[] data_;
    data_ = nullptr;
    size_ = 0;
  }

  bool filledWhole_;
  BYTE* data_ = nullptr;
  std::size_t size_ = 0;
};

// One worker's compressor and buffers. They are kept from one image to the next: a page of a
// document is compressed in the same bands as the page before, and memory the process has
// just been given costs a page fault for every page of it, more than the copy into it.
struct Workspace {
  Compressor compressor;
  int level = -2;
  ScratchBuffer rows{true};
  ScratchBuffer deflated{false};

  libdeflate_compressor* CompressorFor(int wanted) {
    if (!compressor || level != wanted) {
      compressor.reset();
      compressor = MakeCompressor(wanted);
      level = wanted;
    }
    return compressor.get();
  }
};

// A kept workspace holds on to no more than this of each buffer: the band buffers of any page
// and the compressed shares of a large colour page, not the share of a huge image.
constexpr std::size_t kKeptBufferBytes = std::size_t{64} << 20;

class WorkspacePool {
 public:
  std::unique_ptr<Workspace> Take() {
    {
      std::lock_guard lock(mutex_);
      if (!free_.empty()) {
        std::unique_ptr<Workspace> w = std::move(free_.back());
        free_.pop_back();
        return w;
      }
    }
    return std::make_unique<Workspace>();
  }
  void Give(std::unique_ptr<Workspace> w) {
    w->rows.Trim(kKeptBufferBytes);
    w->deflated.Trim(kKeptBufferBytes);
    std::lock_guard lock(mutex_);
    if (free_.size() < kMaxDeflateThreads) free_.push_back(std::move(w));
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<Workspace>> free_;
};

WorkspacePool& Pool() {
  static WorkspacePool pool;
  return pool;
}

// A workspace from the pool for as long as it is held.
class Lease {
 public:
  Lease() : w_(Pool().Take()) {}
  ~Lease() {
    if (w_) Pool().Give(std::move(w_));
  }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  Workspace* operator->() const { return w_.get(); }
  Workspace* get() const { return w_.get(); }

 private:
  std::unique_ptr<Workspace> w_;
};

// The whole image as one zlib stream, written once into the buffer `place` gives.
bool DeflateWhole(const BYTE* block, const DibLayout& l, int level,
                  const std::function<BYTE*(std::size_t)>& place, std::size_t* written) {
  Lease w;
  const std::size_t size = l.rowBytes * l.height;
  BYTE* rows = w->rows.Get(size);
  CopyRowsTopFirst(block, l, rows);
  libdeflate_compressor* c = w->CompressorFor(level);
  const std::size_t bound = libdeflate_zlib_compress_bound(c, size);
  BYTE* deflated = w->deflated.Get(bound);
  const std::size_t n = libdeflate_zlib_compress(c, rows, size, deflated, bound);
  if (n == 0) return false;
  BYTE* to = place(n);
  if (!to) throw std::bad_alloc();
  std::memcpy(to, deflated, n);
  *written = n;
  return true;
}

// One worker's share: a run of consecutive bands, compressed one after another into the
// worker's buffers, their raw deflate data in a row and the Adler-32 of their rows.
struct Share {
  std::size_t firstBand = 0;
  std::size_t bands = 0;
  std::optional<Lease> lease;
  const BYTE* deflated = nullptr;
  std::size_t deflatedBytes = 0;
  std::uint32_t adler = 1;
  std::size_t bytes = 0;  // rows bytes covered
  bool ok = false;
  bool noMemory = false;
};

void CompressShare(const BYTE* block, const DibLayout& l, int level, std::size_t rowsPerBand,
                   std::size_t totalBands, Share& s) {
  try {
    Workspace* w = s.lease.emplace().get();
    libdeflate_compressor* c = w->CompressorFor(level);
    const std::size_t bandBytes = l.rowBytes * rowsPerBand;
    const std::size_t bound = libdeflate_deflate_compress_bound(c, bandBytes);
    // The share's first band is its largest: only the image's last band can be shorter.
    const std::size_t firstRows = std::min<std::size_t>(rowsPerBand, l.height - s.firstBand * rowsPerBand);
    BYTE* rows = w->rows.Get(l.rowBytes * firstRows);
    // Each band is compressed straight to its place behind the one before, with room for the
    // seam; only the pages the compressor writes are ever touched.
    BYTE* out = w->deflated.Get(s.bands * (bound + kSeamBytes));
    std::size_t used = 0;
    for (std::size_t k = s.firstBand; k < s.firstBand + s.bands; ++k) {
      const std::size_t first = k * rowsPerBand;
      const std::size_t count = std::min<std::size_t>(rowsPerBand, l.height - first);
      const std::size_t size = l.rowBytes * count;
      CopyRowsTopFirst(block, l, first, count, rows);
      s.adler = libdeflate_adler32(s.adler, rows, size);
      s.bytes += size;
      std::size_t n = libdeflate_deflate_compress(c, rows, size, out + used, bound);
      if (n == 0) return;
      if (k + 1 < totalBands && (n = MakeContinuable(out + used, n)) == 0) return;
      used += n;
    }
    s.deflated = out;
    s.deflatedBytes = used;
    s.ok = true;
  } catch (const std::bad_alloc&) {
    s.ok = false;
    s.noMemory = true;
  }
}

}  // namespace

bool DeflateRows(const BYTE* block, const DibLayout& l, int level, std::vector<BYTE>& out,
                 unsigned threads) {
  std::size_t size = 0;
  return DeflateRowsInto(block, l, level, [&](std::size_t n) {
    out.resize(n);
    return out.data();
  }, &size, threads);
}

bool DeflateRowsInto(const BYTE* block, const DibLayout& l, int level,
                     const std::function<BYTE*(std::size_t)>& place, std::size_t* written,
                     unsigned threads) {
  *written = 0;
  const std::size_t total = l.rowBytes * static_cast<std::size_t>(l.height);
  if (threads == 0) threads = std::min(std::max(std::thread::hardware_concurrency(), 1u), kMaxDeflateThreads);
  const std::size_t rowsPerBand = std::max<std::size_t>(1, kBandBytes / l.rowBytes);
  const std::size_t bands = (l.height + rowsPerBand - 1) / rowsPerBand;
  if (total <= kBandBytes || bands <= 1) return DeflateWhole(block, l, level, place, written);
  // A worker for about each band's worth of bytes: a page a little over one band (a 1-bit page
  // at 300 dpi) is cut into a full band and a sliver, which are not worth a thread and a
  // compressor of their own. The bands, and so the bytes, stay the same whoever compresses them.
  const std::size_t worth = std::max<std::size_t>(1, (total + kBandBytes / 2) / kBandBytes);
  const std::size_t workers = std::min<std::size_t>({threads, bands, worth});

  std::vector<Share> shares(workers);
  for (std::size_t i = 0; i < workers; ++i) {
    shares[i].firstBand = bands * i / workers;
    shares[i].bands = bands * (i + 1) / workers - shares[i].firstBand;
  }
  {
    std::vector<std::thread> pool;
    pool.reserve(workers - 1);
    for (std::size_t i = 1; i < workers; ++i) {
      try {
        pool.emplace_back(CompressShare, block, std::cref(l), level, rowsPerBand, bands,
                          std::ref(shares[i]));
      } catch (const std::system_error&) {
        // No thread to be had: this share is done here, after the first.
        CompressShare(block, l, level, rowsPerBand, bands, shares[i]);
      }
    }
    CompressShare(block, l, level, rowsPerBand, bands, shares[0]);
    for (auto& t : pool) t.join();
  }
  std::size_t size = 2 + 4;
  uLong adler = 1;
  for (const Share& s : shares) {
    if (!s.ok) {
      if (s.noMemory) throw std::bad_alloc();
      return false;
    }
    size += s.deflatedBytes;
    adler = adler32_combine(adler, s.adler, static_cast<z_off_t>(s.bytes));
  }
  // The shares go straight to where the caller keeps the stream: a page of a large picture
  // compresses to tens of megabytes, and a joined copy in between would be one more pass.
  BYTE* to = place(size);
  if (!to) throw std::bad_alloc();
  BYTE* const begin = to;
  // zlib header: deflate with a 32 KiB window, the level class as libdeflate writes it.
  const int lv = LibdeflateLevel(level);
  const unsigned flevel = lv < 2 ? 0 : lv < 6 ? 1 : lv == 6 ? 2 : 3;
  const unsigned cmf = 0x78;
  unsigned flg = flevel << 6;
  flg += (31 - (cmf * 256 + flg) % 31) % 31;
  *to++ = static_cast<BYTE>(cmf);
  *to++ = static_cast<BYTE>(flg);
  for (const Share& s : shares) {
    if (s.deflatedBytes) std::memcpy(to, s.deflated, s.deflatedBytes);
    to += s.deflatedBytes;
  }
  for (int shift = 24; shift >= 0; shift -= 8) *to++ = static_cast<BYTE>(adler >> shift);
  *written = static_cast<std::size_t>(to - begin);
  return true;
}

}  // namespace pagemint
