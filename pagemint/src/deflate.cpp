// The Flate encoder's compression: libdeflate in one call for a small image, row bands
// compressed side by side and joined into one zlib stream for a large one (the way parallel
// gzip tools join theirs: each band ends on a byte boundary with an empty stored block, and
// one Adler-32 covers all rows).
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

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

// Makes raw deflate data that end the stream (libdeflate always closes with a final block)
// into data that a following band can continue: the final block's flag is cleared and an
// empty stored block brings the end to a byte boundary. The block headers are found by
// inflating the data block by block, as zlib's own stream-joining example does.
bool MakeContinuable(std::vector<BYTE>& d) {
  if (d.empty()) return false;
  z_stream zs{};
  if (inflateInit2(&zs, -15) != Z_OK) throw std::bad_alloc();
  BYTE scratch[1 << 15];
  zs.next_in = d.data();
  zs.avail_in = static_cast<uInt>(d.size());
  // Bit position (byte index * 8 + bit) of the header of the block being decoded, and where
  // the final block's end-of-block code ends: the byte and its unused (padding) bits. At
  // the stream's end zlib has already skipped the padding, so the end is taken when the
  // final block's end is reported.
  std::size_t header = 0;
  std::size_t end = 0;
  int unused = -1;
  for (;;) {
    zs.next_out = scratch;
    zs.avail_out = sizeof scratch;
    const int rc = inflate(&zs, Z_BLOCK);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      inflateEnd(&zs);
      return false;
    }
    const std::size_t used = static_cast<std::size_t>(zs.next_in - d.data());
    const int bits = zs.data_type & 7;
    if ((zs.data_type & 128) && !(zs.data_type & 64)) {
      // Between blocks, the final one not yet begun: the next header follows the used bits.
      header = bits ? (used - 1) * 8 + static_cast<std::size_t>(8 - bits) : used * 8;
    } else if ((zs.data_type & 192) == 192 && unused < 0) {
      end = used;
      unused = bits;
    }
    if (rc == Z_STREAM_END) break;
  }
  inflateEnd(&zs);
  if (unused < 0) return false;
  if (header / 8 >= end) return false;
  BYTE& flag = d[header / 8];
  const BYTE bit = static_cast<BYTE>(1u << (header % 8));
  if (!(flag & bit)) return false;  // not the final block after all
  flag = static_cast<BYTE>(flag & ~bit);
  d.resize(end);  // anything after the stream's end is not part of it
  if (unused) {
    // The stored block's three header bits go into the free (zeroed) bits of the last
    // byte, or into one more byte when fewer than three are free.
    d.back() = static_cast<BYTE>(d.back() & ((1u << (8 - unused)) - 1));
    if (unused < 3) d.push_back(0);
    const BYTE empty[4] = {0x00, 0x00, 0xFF, 0xFF};
    d.insert(d.end(), empty, empty + 4);
  }
  return true;
}

// Buffers the compressor overwrites whole: left uninitialised, since a page's worth of
// zeroes is a pass over memory that costs about as much as the copy of the rows itself.
std::unique_ptr<BYTE[]> Scratch(std::size_t n) { return std::unique_ptr<BYTE[]>(new BYTE[n ? n : 1]); }

bool DeflateWhole(const BYTE* block, const DibLayout& l, int level, std::vector<BYTE>& out) {
  const std::size_t size = l.rowBytes * l.height;
  std::unique_ptr<BYTE[]> rows = Scratch(size);
  CopyRowsTopFirst(block, l, rows.get());
  Compressor c = MakeCompressor(level);
  const std::size_t bound = libdeflate_zlib_compress_bound(c.get(), size);
  std::unique_ptr<BYTE[]> deflated = Scratch(bound);
  const std::size_t n = libdeflate_zlib_compress(c.get(), rows.get(), size, deflated.get(), bound);
  out.assign(deflated.get(), deflated.get() + n);
  return n != 0;
}

// One worker's share: a run of consecutive bands, compressed one after another through the
// same small buffers (fresh memory is touched once per worker, not once per page), their
// raw deflate data in a row and the Adler-32 of their rows.
struct Share {
  std::size_t firstBand = 0;
  std::size_t bands = 0;
  std::vector<BYTE> deflated;
  uLong adler = 1;
  std::size_t bytes = 0;  // rows bytes covered
  bool ok = false;
  bool noMemory = false;
};

void CompressShare(const BYTE* block, const DibLayout& l, int level, std::size_t rowsPerBand,
                   std::size_t totalBands, Share& s) {
  try {
    Compressor c = MakeCompressor(level);
    const std::size_t bandBytes = l.rowBytes * rowsPerBand;
    const std::size_t bound = libdeflate_deflate_compress_bound(c.get(), bandBytes);
    std::unique_ptr<BYTE[]> rows = Scratch(bandBytes);
    std::vector<BYTE> band;
    band.reserve(bound + 8);
    for (std::size_t k = s.firstBand; k < s.firstBand + s.bands; ++k) {
      const std::size_t first = k * rowsPerBand;
      const std::size_t count = std::min<std::size_t>(rowsPerBand, l.height - first);
      const std::size_t size = l.rowBytes * count;
      CopyRowsTopFirst(block, l, first, count, rows.get());
      s.adler = adler32_z(s.adler, rows.get(), size);
      s.bytes += size;
      band.resize(bound);
      const std::size_t n = libdeflate_deflate_compress(c.get(), rows.get(), size, band.data(), bound);
      if (n == 0) return;
      band.resize(n);
      if (k + 1 < totalBands && !MakeContinuable(band)) return;
      s.deflated.insert(s.deflated.end(), band.begin(), band.end());
    }
    s.ok = true;
  } catch (const std::bad_alloc&) {
    s.deflated.clear();
    s.ok = false;
    s.noMemory = true;
  }
}

}  // namespace

bool DeflateRows(const BYTE* block, const DibLayout& l, int level, std::vector<BYTE>& out,
                 unsigned threads) {
  const std::size_t total = l.rowBytes * static_cast<std::size_t>(l.height);
  if (threads == 0) threads = std::min(std::max(std::thread::hardware_concurrency(), 1u), kMaxDeflateThreads);
  if (total <= kBandBytes) return DeflateWhole(block, l, level, out);
  const std::size_t rowsPerBand = std::max<std::size_t>(1, kBandBytes / l.rowBytes);
  const std::size_t bands = (l.height + rowsPerBand - 1) / rowsPerBand;
  if (bands <= 1) return DeflateWhole(block, l, level, out);
  const std::size_t workers = std::min<std::size_t>(threads, bands);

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
    size += s.deflated.size();
    adler = adler32_combine(adler, s.adler, static_cast<z_off_t>(s.bytes));
  }
  out.clear();
  out.reserve(size);
  // zlib header: deflate with a 32 KiB window, the level class as libdeflate writes it.
  const int lv = LibdeflateLevel(level);
  const unsigned flevel = lv < 2 ? 0 : lv < 6 ? 1 : lv == 6 ? 2 : 3;
  const unsigned cmf = 0x78;
  unsigned flg = flevel << 6;
  flg += (31 - (cmf * 256 + flg) % 31) % 31;
  out.push_back(static_cast<BYTE>(cmf));
  out.push_back(static_cast<BYTE>(flg));
  for (const Share& s : shares) out.insert(out.end(), s.deflated.begin(), s.deflated.end());
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<BYTE>(adler >> shift));
  return true;
}

}  // namespace pagemint
