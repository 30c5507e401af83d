// Tagops: the TIFF codec library's exports, as the PDF library calls them.
//
//   void* mOpen(HGLOBAL block, DWORD modeOrSize)
//       mode 1: a stream that writes into the block, growing it (null on failure);
//       otherwise: a stream that reads the first modeOrSize bytes of the block (-1 on failure).
//   DWORD mSeek(void* stream, LONG offset, int origin)   origin 0 start, 1 current, 2 end
//   void mClose(void* stream)        a write stream leaves the block at the bytes written
//   int EncodeCcittImage(void* streamOrFile, int width, int height, int compression,
//                        void* context, RowCallback rows)
//   int DecodeCcittImage(void* streamOrFile, int width, int height, int compression,
//                        HGLOBAL bitmap, RowCallback rows)
//   int TiffError()                  the calling thread's last error number (below)
//   HGLOBAL LoadTiffIntoDIB(LPCSTR file, int, int)
//       the first picture of a TIFF file (ANSI name) as a packed 24-bit bottom-up bitmap in
//       global memory; the two further arguments are 0; NULL when it cannot be read. Files
//       that are no TIFF (PNG, JPEG, BMP, GIF) are read as the image library reads them, into
//       the same form (8 bits with a grey palette for grey pictures).
//
// compression 4 is CCITT T.6 (Group 4), the only one supported. The stream argument may also
// be a file handle of the platform layer. RowCallback(row, index from the top, context)
// answers 0 to go on: for encoding it fills a buffer of ((width + 31) / 32) * 4 bytes with
// the row's bits (1 black); for decoding it receives (width + 7) / 8 bytes and the bitmap.
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <set>
#include <vector>

#include <tiffio.h>

#include <win/layer.h>
#include <win/windows.h>

#include "ccitt_codec.h"
#include "one_bit_picture.h"
#include "leptonica_bridge.h"
#include "packed_dib.h"

namespace {

using RowCallback = int(WINAPI*)(BYTE* row, int index, void* context);

enum TiffErrorNumber : int {
  kOk = 0,
  kBadArgument = 1,
  kNoMemory = 2,
  kIoError = 3,
  kCodecError = 4,
  kShortData = 5,  // the data end before the last row
};

thread_local int t_lastError = kOk;

constexpr DWORD kWriteMode = 1;

struct MemoryStream {
  HGLOBAL block;
  bool writing;
  DWORD size;      // bytes of content
  DWORD position;
};

std::mutex g_lock;
std::set<MemoryStream*> g_streams;

MemoryStream* FindStream(void* s) {
  std::lock_guard guard(g_lock);
  auto it = g_streams.find(static_cast<MemoryStream*>(s));
  return it == g_streams.end() ? nullptr : *it;
}

bool WriteAll(void* target, const std::vector<BYTE>& bytes) {
  if (MemoryStream* m = FindStream(target)) {
    if (!m->writing) return false;
    std::uint64_t end = static_cast<std::uint64_t>(m->position) + bytes.size();
    if (end > 0xFFFFFFFFu) return false;
    if (end > GlobalSize(m->block)) {
      HGLOBAL grown = GlobalReAlloc(m->block, static_cast<SIZE_T>(end), GMEM_MOVEABLE);
      if (!grown) return false;
      m->block = grown;
    }
    auto* p = static_cast<BYTE*>(GlobalLock(m->block));
    if (!p) return false;
    if (!bytes.empty()) std::memcpy(p + m->position, bytes.data(), bytes.size());
    GlobalUnlock(m->block);
    m->position = static_cast<DWORD>(end);
    if (m->position > m->size) m->size = m->position;
    return true;
  }
  DWORD done = 0;
  if (bytes.size() > 0xFFFFFFFFu) return false;
  return WriteFile(static_cast<HANDLE>(target), bytes.data(), static_cast<DWORD>(bytes.size()),
                   &done, nullptr) &&
         done == bytes.size();
}

bool ReadAll(void* source, std::vector<BYTE>& bytes) {
  if (MemoryStream* m = FindStream(source)) {
    if (m->writing) return false;
    auto* p = static_cast<const BYTE*>(GlobalLock(m->block));
    if (!p) return false;
    DWORD n = m->position < m->size ? m->size - m->position : 0;
    bytes.assign(p + m->position, p + m->position + n);
    GlobalUnlock(m->block);
    m->position += n;
    return true;
  }
  BYTE chunk[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(static_cast<HANDLE>(source), chunk, sizeof chunk, &got, nullptr)) return false;
    if (got == 0) return true;
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
}

// A file that starts as a TIFF does ("II*\0" or "MM\0*", classic or big).
bool IsTiff(const std::string& host) {
  std::FILE* f = std::fopen(host.c_str(), "rb");
  if (!f) return false;
  unsigned char head[4] = {};
  const bool read = std::fread(head, 1, 4, f) == 4;
  std::fclose(f);
  return read && ((head[0] == 'I' && head[1] == 'I' && (head[2] == 42 || head[2] == 43) && head[3] == 0) ||
                  (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && (head[3] == 42 || head[3] == 43)));
}

// A picture of one bit a pixel as a 1-bit bitmap (white, black) of the same rows: a 1-bit
// watermark never grows to 24 bits before it is used. Nothing for any other picture.
HGLOBAL OneBitDib(const std::string& host, std::uint64_t maxPixels) {
  tagops::OneBitPicture picture;
  if (!tagops::ReadOneBitPicture(host, maxPixels, picture)) return nullptr;
  const std::size_t stride = tagops::OneBitStride(picture.width);
  constexpr std::size_t kHeader = sizeof(BITMAPINFOHEADER) + 2 * sizeof(RGBQUAD);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, kHeader + picture.rows.size());
  auto* p = block ? static_cast<BYTE*>(GlobalLock(block)) : nullptr;
  if (!p) {
    if (block) GlobalFree(block);
    return nullptr;
  }
  BITMAPINFOHEADER hdr{};
  hdr.biSize = sizeof hdr;
  hdr.biWidth = picture.width;
  hdr.biHeight = picture.height;
  hdr.biPlanes = 1;
  hdr.biBitCount = 1;
  hdr.biCompression = BI_RGB;
  hdr.biSizeImage = static_cast<DWORD>(picture.rows.size());
  hdr.biClrUsed = 2;
  std::memcpy(p, &hdr, sizeof hdr);
  const RGBQUAD colours[2] = {{255, 255, 255, 0}, {0, 0, 0, 0}};
  std::memcpy(p + sizeof hdr, colours, sizeof colours);
  // Bottom-up in the bitmap.
  for (int y = 0; y < picture.height; ++y)
    std::memcpy(p + kHeader + stride * static_cast<std::size_t>(picture.height - 1 - y),
                picture.rows.data() + stride * static_cast<std::size_t>(y), stride);
  GlobalUnlock(block);
  return block;
}

// False for a PNG file one of whose chunks claims more bytes than the file holds: the image
// library would set aside and clear the claimed size (gigabytes for a damaged text chunk) before
// it found the file short. Other files are not looked at.
bool PngChunksFit(const std::string& host) {
  std::FILE* f = std::fopen(host.c_str(), "rb");
  if (!f) return false;
  static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  unsigned char head[8] = {};
  bool fits = true;
  if (std::fread(head, 1, 8, f) == 8 && std::memcmp(head, kSignature, 8) == 0 && std::fseek(f, 0, SEEK_END) == 0) {
    const long size = std::ftell(f);
    long at = 8;
    // Each chunk: its length (big-endian), type, data and check sum.
    while (fits && at + 8 <= size && std::fseek(f, at, SEEK_SET) == 0 && std::fread(head, 1, 8, f) == 8) {
      const std::uint64_t length = std::uint64_t{head[0]} << 24 | std::uint64_t{head[1]} << 16 |
                                   std::uint64_t{head[2]} << 8 | head[3];
      fits = length + 12 <= static_cast<std::uint64_t>(size - at);
      if (std::memcmp(head + 4, "IEND", 4) == 0) break;
      at += static_cast<long>(length) + 12;
    }
  }
  std::fclose(f);
  return fits;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void* WINAPI mOpen(HGLOBAL block, DWORD modeOrSize) {
  void* const failed = modeOrSize == kWriteMode ? nullptr : reinterpret_cast<void*>(-1);
  if (!block) {
    t_lastError = kBadArgument;
    return failed;
  }
  SIZE_T blockSize = GlobalSize(block);
  if (modeOrSize != kWriteMode && modeOrSize > blockSize) {
    t_lastError = kBadArgument;
    return failed;
  }
  auto* m = new (std::nothrow) MemoryStream{block, modeOrSize == kWriteMode,
                                            modeOrSize == kWriteMode ? 0 : modeOrSize, 0};
  if (!m) {
    t_lastError = kNoMemory;
    return failed;
  }
  std::lock_guard guard(g_lock);
  g_streams.insert(m);
  return m;
}

__attribute__((visibility("default"))) DWORD WINAPI mSeek(void* stream, LONG offset, int origin) {
  if (MemoryStream* m = FindStream(stream)) {
    std::int64_t base = origin == 0 ? 0 : origin == 1 ? m->position : m->size;
    std::int64_t target = base + offset;
    if (target < 0 || target > m->size) {
      t_lastError = kBadArgument;
      return 0xFFFFFFFF;
    }
    m->position = static_cast<DWORD>(target);
    return m->position;
  }
  return SetFilePointer(static_cast<HANDLE>(stream), offset, nullptr, static_cast<DWORD>(origin));
}

__attribute__((visibility("default"))) void WINAPI mClose(void* stream) {
  MemoryStream* m;
  {
    std::lock_guard guard(g_lock);
    auto it = g_streams.find(static_cast<MemoryStream*>(stream));
    if (it == g_streams.end()) return;
    m = *it;
    g_streams.erase(it);
  }
  // The block keeps exactly the bytes written; a shrink keeps the handle.
  if (m->writing && m->size > 0 && GlobalSize(m->block) != m->size) {
    GlobalReAlloc(m->block, m->size, GMEM_MOVEABLE);
  }
  delete m;
}

__attribute__((visibility("default"))) int WINAPI EncodeCcittImage(void* stream, int width,
                                                                   int height, int compression,
                                                                   void* context,
                                                                   RowCallback rows) {
  t_lastError = kOk;
  if (!stream || stream == INVALID_HANDLE_VALUE || !rows || compression != 4 || width <= 0 ||
      height <= 0) {
    t_lastError = kBadArgument;
    return 0;
  }
  std::vector<BYTE> encoded;
  bool ok = tagops::EncodeGroup4(
      width, height, [&](std::uint8_t* row, int index) { return rows(row, index, context) == 0; },
      encoded);
  if (!ok) {
    t_lastError = kCodecError;
    return 0;
  }
  if (!WriteAll(stream, encoded)) {
    t_lastError = kIoError;
    return 0;
  }
  return 1;
}

__attribute__((visibility("default"))) int WINAPI DecodeCcittImage(void* stream, int width,
                                                                   int height, int compression,
                                                                   HGLOBAL bitmap,
                                                                   RowCallback rows) {
  t_lastError = kOk;
  if (!stream || stream == INVALID_HANDLE_VALUE || !rows || compression != 4 || width <= 0 ||
      height <= 0) {
    t_lastError = kBadArgument;
    return 0;
  }
  std::vector<BYTE> data;
  if (!ReadAll(stream, data)) {
    t_lastError = kIoError;
    return 0;
  }
  std::vector<BYTE> row;
  auto result = tagops::DecodeGroup4(
      data.data(), data.size(), width, height, [&](const std::uint8_t* bits, int index) {
        row.assign(bits, bits + (static_cast<std::size_t>(width) + 7) / 8);
        return rows(row.data(), index, bitmap) == 0;
      });
  if (result == tagops::DecodeResult::Ok) return 1;
  t_lastError = result == tagops::DecodeResult::ShortData ? kShortData : kCodecError;
  return 0;
}

__attribute__((visibility("default"))) int WINAPI TiffError() { return t_lastError; }

__attribute__((visibility("default"))) HGLOBAL WINAPI LoadTiffIntoDIB(LPCSTR file, int, int) {
  // Pictures beyond this many pixels are no watermark a page can show.
  constexpr std::uint64_t kMaxPixels = 64ull * 1024 * 1024;
  if (!file) return nullptr;
  WCHAR wide[MAX_PATH] = {};
  if (MultiByteToWideChar(CP_ACP, 0, file, -1, wide, MAX_PATH) <= 0) return nullptr;
  const std::string host = winlayer::HostPath(wide);
  if (!IsTiff(host)) {
    // Every other picture format the library reads comes through the image library.
    try {
      if (!PngChunksFit(host)) return nullptr;
      if (HGLOBAL oneBit = OneBitDib(host, kMaxPixels)) return oneBit;
      const auto image = imageops::LeptonicaRead(host, kMaxPixels);
      return image ? imageops::WriteDib(*image) : nullptr;
    } catch (...) {
      return nullptr;
    }
  }
  TIFF* tif = TIFFOpen(host.c_str(), "r");
  if (!tif) return nullptr;
  HGLOBAL block = nullptr;
  try {
    uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    if (w > 0 && h > 0 && static_cast<std::uint64_t>(w) * h <= kMaxPixels) {
      std::vector<uint32_t> raster(static_cast<std::size_t>(w) * h);
      if (TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_BOTLEFT, 0)) {
        const std::size_t stride = (static_cast<std::size_t>(w) * 24 + 31) / 32 * 4;
        block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(BITMAPINFOHEADER) + stride * h);
        auto* p = block ? static_cast<BYTE*>(GlobalLock(block)) : nullptr;
        if (p) {
          BITMAPINFOHEADER hdr{};
          hdr.biSize = sizeof hdr;
          hdr.biWidth = static_cast<LONG>(w);
          hdr.biHeight = static_cast<LONG>(h);
          hdr.biPlanes = 1;
          hdr.biBitCount = 24;
          hdr.biCompression = BI_RGB;
          hdr.biSizeImage = static_cast<DWORD>(stride * h);
          std::memcpy(p, &hdr, sizeof hdr);
          BYTE* rows = p + sizeof hdr;
          for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
              const uint32_t v = raster[static_cast<std::size_t>(y) * w + x];
              BYTE* o = rows + stride * y + 3 * x;
              o[0] = static_cast<BYTE>(TIFFGetB(v));
              o[1] = static_cast<BYTE>(TIFFGetG(v));
              o[2] = static_cast<BYTE>(TIFFGetR(v));
            }
          GlobalUnlock(block);
        } else if (block) {
          GlobalFree(block);
          block = nullptr;
        }
      }
    }
  } catch (...) {
    if (block) GlobalFree(block);
    block = nullptr;
  }
  TIFFClose(tif);
  return block;
}

}  // extern "C"
