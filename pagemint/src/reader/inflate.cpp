#include "reader/inflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace pmreader {

int InflateToGlobal(const std::uint8_t* data, std::size_t length, std::vector<std::uint8_t>& out,
                    std::size_t limit) {
  out.clear();
  if (length == 0) return kInflateOk;
  if (!data) return kInflateDataError;
  // Output grows by doubling from the compressed size, as a buffer guess would, but is
  // inflated once, in place, rather than from the start after each doubling.
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return kInflateNoMemory;
  std::size_t capacity = length < limit ? length : limit;
  if (capacity == 0) capacity = 1;
  try {
    out.resize(capacity);
  } catch (...) {
    inflateEnd(&zs);
    return kInflateNoMemory;
  }
  std::size_t produced = 0, consumed = 0;
  int rc = Z_OK;
  for (;;) {
    const std::size_t inChunk = std::min<std::size_t>(length - consumed, 1u << 30);
    const std::size_t outChunk = std::min<std::size_t>(capacity - produced, 1u << 30);
    zs.next_in = const_cast<Bytef*>(data + consumed);
    zs.avail_in = static_cast<uInt>(inChunk);
    zs.next_out = out.data() + produced;
    zs.avail_out = static_cast<uInt>(outChunk);
    rc = inflate(&zs, Z_NO_FLUSH);
    consumed += inChunk - zs.avail_in;
    produced += outChunk - zs.avail_out;
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      inflateEnd(&zs);
      out.clear();
      return kInflateDataError;
    }
    if (produced < capacity) {
      // Room was left but nothing more came: the input is used up before the stream ended.
      if (consumed == length || rc == Z_BUF_ERROR) {
        inflateEnd(&zs);
        out.clear();
        return kInflateDataError;
      }
      continue;
    }
    if (capacity >= limit) {
      inflateEnd(&zs);
      out.clear();
      return kInflateNoMemory;
    }
    capacity = capacity > limit / 2 ? limit : capacity * 2;
    try {
      out.resize(capacity);
    } catch (...) {
      inflateEnd(&zs);
      out.clear();
      return kInflateNoMemory;
    }
  }
  inflateEnd(&zs);
  out.resize(produced);
  out.shrink_to_fit();
  return kInflateOk;
}

namespace {

struct DecompressorDeleter {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// zlib's streaming inflate, for the cases the one-call decoder cannot settle: damaged data
// (whose leading rows are still used) and data that do not fit (told apart from damage by
// one byte more).
PrefixResult InflatePrefixStreaming(const std::uint8_t* data, std::size_t length,
                                    std::uint8_t* out, std::size_t capacity,
                                    std::size_t& produced) {
  produced = 0;
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return PrefixResult::Damaged;
  constexpr std::size_t kStep = 1u << 30;  // avail_in and avail_out are 32-bit
  std::size_t consumed = 0;
  PrefixResult result = PrefixResult::Damaged;
  for (;;) {
    if (produced == capacity) {
      // Full: more output pending means the data do not fit.
      std::uint8_t probe;
      zs.next_out = &probe;
      zs.avail_out = 1;
      zs.next_in = const_cast<Bytef*>(data + consumed);
      zs.avail_in = static_cast<uInt>(std::min<std::size_t>(length - consumed, kStep));
      int rc = inflate(&zs, Z_NO_FLUSH);
      result = (rc == Z_STREAM_END && zs.avail_out == 1) ? PrefixResult::Complete
               : zs.avail_out == 0                       ? PrefixResult::TooLarge
                                                         : PrefixResult::Damaged;
      break;
    }
    const std::size_t room = std::min(kStep, capacity - produced);
    const std::size_t inChunk = std::min<std::size_t>(length - consumed, kStep);
    zs.next_in = const_cast<Bytef*>(data + consumed);
    zs.avail_in = static_cast<uInt>(inChunk);
    zs.next_out = out + produced;
    zs.avail_out = static_cast<uInt>(room);
    int rc = inflate(&zs, Z_NO_FLUSH);
    consumed += inChunk - zs.avail_in;
    produced += room - zs.avail_out;
    if (rc == Z_STREAM_END) {
      result = PrefixResult::Complete;
      break;
    }
    if ((rc != Z_OK && rc != Z_BUF_ERROR) || zs.avail_out > 0) break;  // damaged or cut short
  }
  inflateEnd(&zs);
  return result;
}

}  // namespace

PrefixResult InflatePrefixInto(const std::uint8_t* data, std::size_t length, std::uint8_t* out,
                               std::size_t capacity, std::size_t& produced) {
  produced = 0;
  if (!data || length == 0 || (!out && capacity > 0)) return PrefixResult::Damaged;
  // The output bound is known, so the whole stream is decoded in one call; only when that
  // does not succeed (damaged, or larger than the bound) does zlib go over it again to say
  // which, and to keep the rows that came before the damage.
  std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> d(libdeflate_alloc_decompressor());
  if (d) {
    std::uint8_t none = 0;
    std::size_t actual = 0;
    if (libdeflate_zlib_decompress(d.get(), data, length, capacity ? out : &none, capacity,
                                   &actual) == LIBDEFLATE_SUCCESS) {
      produced = actual;
      return PrefixResult::Complete;
    }
  }
  std::uint8_t none = 0;
  return InflatePrefixStreaming(data, length, capacity ? out : &none, capacity, produced);
}

PrefixResult InflatePrefix(const std::uint8_t* data, std::size_t length, std::size_t limit,
                           std::vector<std::uint8_t>& out) {
  out.clear();
  if (!data || length == 0) return PrefixResult::Damaged;
  // Deflate data expand at most 1032 times (a 258-byte match in two bits), so a short stream
  // with a large bound gets no more room than it can fill.
  constexpr std::size_t kMaxRatio = 1032, kSlack = 64;
  std::size_t capacity = limit;
  if (length < (limit - std::min(limit, kSlack)) / kMaxRatio) capacity = length * kMaxRatio + kSlack;
  std::size_t produced = 0;
  PrefixResult result;
  for (;;) {
    try {
      out.resize(capacity);
    } catch (...) {
      out.clear();
      return PrefixResult::Damaged;
    }
    result = InflatePrefixInto(data, length, out.data(), capacity, produced);
    if (result != PrefixResult::TooLarge || capacity == limit) break;
    capacity = limit;  // cannot happen for deflate data; the bound decides all the same
  }
  out.resize(produced);
  return result;
}

bool CcittDecodeParms::Store(const CcittDecodeParms& v) {
  if (v.Columns < 0 || v.Rows < 0 || v.DamagedRowsBeforeError < 0) return false;
  *this = v;
  return true;
}

CDecodeParms& CDecodeParms::operator=(const CDecodeParmsPredictor& record) {
  auto copy = std::make_unique<CDecodeParmsPredictor>(record.Predictor, record.Columns,
                                                      record.Colors, record.BitsPerComponent);
  copy->EarlyChange = record.EarlyChange;
  copy->ColorTransform = record.ColorTransform;
  if (record.Ccitt) copy->Ccitt = std::make_unique<CcittDecodeParms>(*record.Ccitt);
  predictor_ = std::move(copy);
  return *this;
}

CDecodeParms::CDecodeParmsPredictor& CDecodeParms::EnsureRecord() {
  if (!predictor_) predictor_ = std::make_unique<CDecodeParmsPredictor>(1, 1, 1, 8);
  return *predictor_;
}

bool DecodePngRows(std::uint8_t* data, std::size_t length, std::int32_t colors,
                   std::int32_t bitsPerComponent, std::int32_t columns) {
  if (colors <= 0 || bitsPerComponent <= 0 || columns <= 0 || colors > 32 ||
      bitsPerComponent > 32)
    return false;
  const std::uint64_t bitsPerPixel = static_cast<std::uint64_t>(colors) * bitsPerComponent;
  const std::size_t bpp = static_cast<std::size_t>((bitsPerPixel + 7) / 8);
  const std::uint64_t rowBits = bitsPerPixel * static_cast<std::uint64_t>(columns);
  const std::uint64_t rowBytes64 = (rowBits + 7) / 8;
  if (rowBytes64 > length) return false;
  const std::size_t rowBytes = static_cast<std::size_t>(rowBytes64);
  std::size_t in = 0, outRow = 0;
  const std::uint8_t* prior = nullptr;
  while (in < length) {
    if (length - in < 1 + rowBytes) return false;
    const std::uint8_t type = data[in];
    const std::uint8_t* src = data + in + 1;
    std::uint8_t* dst = data + outRow;  // never after src: rows only move forward by one byte
    for (std::size_t i = 0; i < rowBytes; ++i) {
      const unsigned a = i >= bpp ? dst[i - bpp] : 0;
      const unsigned b = prior ? prior[i] : 0;
      const unsigned c = (prior && i >= bpp) ? prior[i - bpp] : 0;
      unsigned x = src[i];
      switch (type) {
        case 0: break;
        case 1: x += a; break;
        case 2: x += b; break;
        case 3: x += (a + b) / 2; break;
        case 4: {
          const int p = static_cast<int>(a + b) - static_cast<int>(c);
          const int pa = std::abs(p - static_cast<int>(a));
          const int pb = std::abs(p - static_cast<int>(b));
          const int pc = std::abs(p - static_cast<int>(c));
          x += (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
          break;
        }
        default: return false;
      }
      dst[i] = static_cast<std::uint8_t>(x);
    }
    prior = dst;
    in += 1 + rowBytes;
    outRow += rowBytes;
  }
  return true;
}

int CDecodeParms::ApplyPredictor(std::uint8_t* data, std::size_t length) const {
  if (!predictor_) return 0;
  const auto& p = *predictor_;
  if (p.Predictor == 1) return 1;
  if (p.Predictor < 10 || p.Predictor > 15) return 0;
  return DecodePngRows(data, length, p.Colors, p.BitsPerComponent, p.Columns) ? 1 : 0;
}

}  // namespace pmreader
