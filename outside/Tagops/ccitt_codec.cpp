/*
 * Encodes and decodes CCITT Group 4 image streams through libtiff, working entirely in memory.
 * MemoryTiff plus the client procedures give libtiff a growable byte buffer as its file.
 * EncodeGroup4 writes a one-strip TIFF into that buffer, then reopens it and copies out strip 0's
 * raw bytes. DecodeGroup4 wraps caller data in a hand-built TIFF header and directory, reads it
 * back row by row, and uses the thread-local report flag that QuietLibtiff's handlers set to
 * notice truncated data; QuietLibtiff runs before each open.
 */
#include "ccitt_codec.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <mutex>

#include <tiffio.h>

namespace tagops {
namespace {

// A TIFF file in memory for libtiff's client interface.
struct MemoryTiff {
  // Grows on write; position may sit past the end after a seek.
  std::vector<std::uint8_t> bytes;
  std::size_t position = 0;
};

tmsize_t ReadProc(thandle_t h, void* buffer, tmsize_t size) {
  auto* m = static_cast<MemoryTiff*>(h);
  // At or past the end, reads return 0, which libtiff treats as end of file.
  if (size <= 0 || m->position >= m->bytes.size()) return 0;
  std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(size), m->bytes.size() - m->position);
  std::memcpy(buffer, m->bytes.data() + m->position, n);
  m->position += n;
  return static_cast<tmsize_t>(n);
}

tmsize_t WriteProc(thandle_t h, void* buffer, tmsize_t size) {
  auto* m = static_cast<MemoryTiff*>(h);
  if (size <= 0) return 0;
  // Writing past the end grows the vector, and resize zero-fills any gap left by a seek.
  std::size_t end = m->position + static_cast<std::size_t>(size);
  if (end > m->bytes.size()) m->bytes.resize(end);
  std::memcpy(m->bytes.data() + m->position, buffer, static_cast<std::size_t>(size));
  m->position = end;
  return size;
}

toff_t SeekProc(thandle_t h, toff_t offset, int whence) {
  auto* m = static_cast<MemoryTiff*>(h);
  std::uint64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->position : m->bytes.size();
  std::uint64_t target = base + offset;
  // Positions beyond 2^40 are refused with -1 rather than stored.
  if (target > (1ull << 40)) return static_cast<toff_t>(-1);
  m->position = static_cast<std::size_t>(target);
  return target;
}

// Closing does nothing: the MemoryTiff belongs to the caller and must outlive TIFFClose, as
// EncodeGroup4 reopens it afterwards.
int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t h) { return static_cast<MemoryTiff*>(h)->bytes.size(); }
// Returning 0 declines mapping, so libtiff reads through ReadProc.
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

// What libtiff reported on this thread since the flag was last cleared. Its fax decoder pads
// a strip that ends early with white rows and only says so in a message.
thread_local bool t_reported = false;

// The message itself is discarded; only the fact of a report is kept.
void NoteReport(const char*, const char*, va_list) { t_reported = true; }

// libtiff reports through process-wide handlers; a codec library must not print.
void QuietLibtiff() {
  static std::once_flag once;
  // The handlers replace libtiff's for the whole process and are installed once.
  std::call_once(once, [] {
    TIFFSetErrorHandler(NoteReport);
    TIFFSetWarningHandler(NoteReport);
  });
}

TIFF* Open(MemoryTiff& m, const char* mode) {
  return TIFFClientOpen("memory", mode, &m, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc,
                        MapProc, UnmapProc);
}

void Put16(std::vector<std::uint8_t>& v, std::size_t at, std::uint16_t x) {
  v[at] = static_cast<std::uint8_t>(x);
  v[at + 1] = static_cast<std::uint8_t>(x >> 8);
}
void Put32(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = static_cast<std::uint8_t>(x >> (8 * i));
}

}  // namespace

bool EncodeGroup4(int width, int height, const std::function<bool(std::uint8_t*, int)>& nextRow,
                  std::vector<std::uint8_t>& out) {
  if (width <= 0 || height <= 0) return false;
  QuietLibtiff();
  MemoryTiff file;
  TIFF* tif = Open(file, "w");
  if (!tif) return false;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(height));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
  // A single strip holds every row, so strip 0's raw data is the whole encoded stream.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(height));
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // Room for the caller's whole row stride, which may be wider than the packed row.
  std::vector<std::uint8_t> row((static_cast<std::size_t>(width) + 31) / 32 * 4);
  bool ok = true;
  for (int r = 0; r < height && ok; ++r) {
    // Encoding stops at the first row the callback refuses or libtiff cannot write.
    ok = nextRow(row.data(), r) && TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(r), 0) == 1;
  }
  // Writing the directory records the strip's offset and size, which the reopen below relies on.
  if (ok) ok = TIFFWriteDirectory(tif) == 1;
  TIFFClose(tif);
  if (!ok) return false;

  // The image stream is the strip's raw data, without the TIFF around it.
  file.position = 0;
  TIFF* in = Open(file, "r");
  if (!in) return false;
  tmsize_t size = TIFFRawStripSize(in, 0);
  if (size <= 0) {
    TIFFClose(in);
    return false;
  }
  out.resize(static_cast<std::size_t>(size));
  tmsize_t got = TIFFReadRawStrip(in, 0, out.data(), size);
  TIFFClose(in);
  if (got != size) return false;
  return true;
}

DecodeResult DecodeGroup4(const std::uint8_t* data, std::size_t size, int width, int height,
                          const std::function<bool(const std::uint8_t*, int)>& gotRow) {
  // Empty data fails; the size cap keeps the directory offset and byte count within the 32-bit
  // fields written below.
  if (!data || size == 0 || width <= 0 || height <= 0 || size > 0x7FFFFFF0u) {
    return DecodeResult::Failed;
  }
  QuietLibtiff();
  // A little-endian TIFF around the raw data: header, the data, then one directory.
  constexpr std::uint16_t kEntries = 9;
  MemoryTiff file;
  const std::size_t dataOffset = 8;
  // Directories start on an even offset: 5 bytes of data put it at 8 + 5 + 1 = 14.
  std::size_t ifd = dataOffset + size + (size & 1);
  // A 2-byte entry count, 12 bytes per entry and a trailing 4-byte next-directory offset left at
  // zero, so there is no second directory.
  file.bytes.assign(ifd + 2 + kEntries * 12 + 4, 0);
  file.bytes[0] = 'I';
  file.bytes[1] = 'I';
  // TIFF's version marker follows the byte-order mark.
  Put16(file.bytes, 2, 42);
  Put32(file.bytes, 4, static_cast<std::uint32_t>(ifd));
  std::memcpy(file.bytes.data() + dataOffset, data, size);
  Put16(file.bytes, ifd, kEntries);
  struct Tag {
    std::uint16_t tag, type;
    std::uint32_t value;
  };
  const Tag tags[kEntries] = {
      {256, 4, static_cast<std::uint32_t>(width)},  {257, 4, static_cast<std::uint32_t>(height)},
      {258, 3, 1},                                  {259, 3, COMPRESSION_CCITTFAX4},
      {262, 3, PHOTOMETRIC_MINISWHITE},             {273, 4, static_cast<std::uint32_t>(dataOffset)},
      {277, 3, 1},                                  {278, 4, static_cast<std::uint32_t>(height)},
      {279, 4, static_cast<std::uint32_t>(size)},
  };
  for (int i = 0; i < kEntries; ++i) {
    std::size_t at = ifd + 2 + 12 * static_cast<std::size_t>(i);
    Put16(file.bytes, at, tags[i].tag);
    Put16(file.bytes, at + 2, tags[i].type);
    Put32(file.bytes, at + 4, 1);
    // Type 3 entries hold a 16-bit value in the first two bytes of the value field, type 4 a
    // 32-bit one.
    if (tags[i].type == 3) {
      Put16(file.bytes, at + 8, static_cast<std::uint16_t>(tags[i].value));
    } else {
      Put32(file.bytes, at + 8, tags[i].value);
    }
  }
  TIFF* tif = Open(file, "r");
  if (!tif) return DecodeResult::Failed;
  // Sized from the directory just read, with one spare byte.
  std::vector<std::uint8_t> row(static_cast<std::size_t>(TIFFScanlineSize(tif)) + 1);
  DecodeResult result = DecodeResult::Ok;
  // Cleared just before reading, so only reports raised while decoding rows count.
  t_reported = false;
  for (int r = 0; r < height; ++r) {
    // A failed read or any libtiff report ends decoding as ShortData; a callback refusal below
    // ends it as Failed.
    if (TIFFReadScanline(tif, row.data(), static_cast<std::uint32_t>(r), 0) != 1 || t_reported) {
      result = DecodeResult::ShortData;
      break;
    }
    if (!gotRow(row.data(), r)) {
      result = DecodeResult::Failed;
      break;
    }
  }
  TIFFClose(tif);
  return result;
}

}  // namespace tagops
