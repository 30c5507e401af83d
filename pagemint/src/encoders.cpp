// The image encoders: bitmap pixels to the bytes of an image stream.
#include <cstring>
#include <string>
#include <vector>

#include "codecs.h"
#include "dib.h"
#include "errors.h"
#include "writer_internal.h"

using namespace pagemint;

namespace pagemint {

// First tries the folder of the module loaded as Pagemint.dll. It falls back to LoadLibraryW's own
// search for `name` when that fails, when the module path does not fit in MAX_PATH, or when the
// path has no separator. A null or empty name returns nullptr without any attempt to load.
HMODULE LoadBesidePagemint(LPCWSTR name) {
  if (!name || !*name) return nullptr;
  WCHAR self[MAX_PATH] = {};
  HMODULE module = nullptr;
  const DWORD n = GetModuleFileNameW(GetModuleHandleW(u"Pagemint.dll"), self, MAX_PATH);
  // A result equal to MAX_PATH means the path was cut short, so that folder is not used.
  if (n > 0 && n < MAX_PATH) {
    std::u16string path(self, n);
    // The layer's paths take '\' and '/' alike, and the module's real path uses '/'.
    size_t slash = path.find_last_of(u"\\/");
    if (slash != std::u16string::npos) {
      // Keeping the separator lets `name` be appended directly after it.
      path.resize(slash + 1);
      path += name;
      module = LoadLibraryW(path.c_str());
    }
  }
  return module ? module : LoadLibraryW(name);
}

// The module may be null when loading fails. Callers test the object before looking up any
// function in it.
CodecLibrary::CodecLibrary(LPCWSTR name) : module_(LoadBesidePagemint(name)) {}

CodecLibrary::~CodecLibrary() { Free(); }

// Leaving the handle null lets callers free the library early, before falling back to the file
// roads, without the destructor freeing it a second time.
void CodecLibrary::Free() {
  if (module_) FreeLibrary(module_);
  module_ = nullptr;
}

}  // namespace pagemint

namespace {

// Everything the CCITT row callback needs to find a row. `firstPixel` is the stored bottom row,
// and `stride` includes each row's padding. `bitmap` and `header` are filled in but never read by
// the callback.
struct CcittRowContext {
  HGLOBAL bitmap;
  BITMAPINFOHEADER header;
  const BYTE* firstPixel;
  size_t stride;
  DWORD height;
};

// The codec asks for rows counted from the top, so index 0 of a 100-row bitmap reads stored row
// 99. It returns 3 for a null row or context, or an index outside 0 to height − 1. It copies
// `stride` bytes, padding included, so `row` must hold that many. Every byte is inverted, flipping
// every pixel bit.
int WINAPI CcittEncodeRowCallback(BYTE* row, int index, void* context) {
  auto* c = static_cast<const CcittRowContext*>(context);
  if (!row || !c || index < 0 || static_cast<DWORD>(index) >= c->height) return 3;
  const BYTE* src = c->firstPixel + (c->height - 1 - static_cast<DWORD>(index)) * c->stride;
  for (size_t i = 0; i < c->stride; ++i) row[i] = static_cast<BYTE>(~src[i]);
  return 0;
}

// A locked, checked bitmap for the length of one encoder call.
struct LockedDib {
  // The layout is parsed only when the lock succeeded. If the lock fails, `error` stays 0.
  explicit LockedDib(HGLOBAL bitmap) : lock(bitmap) {
    if (lock) error = ParseDib(lock.data(), lock.size(), layout);
  }
  GlobalLockGuard lock;
  DibLayout layout;
  DWORD error = 0;
};

// A bitmap that locked and whose layout passed the checks; the layout's error otherwise.
bool Usable(const LockedDib& dib, DWORD& lastError) {
  // A failed lock reports no error code; only layout errors reach `lastError`.
  if (!dib.lock) return false;
  if (dib.error) {
    lastError = dib.error;
    return false;
  }
  return true;
}

// Hands encoded bytes to the caller in a new global block, with their 32-bit size.
HGLOBAL HandOverBytes(const std::vector<BYTE>& bytes, UINT flags, DWORD* size, DWORD& lastError) {
  // The size goes back as a DWORD, so anything larger than 32 bits is refused as a memory error.
  if (bytes.size() > 0xFFFFFFFFu) {
    lastError = kErrMemory;
    return kFailedBlock;
  }
  HGLOBAL out = GlobalAlloc(flags | GMEM_ZEROINIT, bytes.size());
  if (!out) {
    lastError = kErrMemory;
    return kFailedBlock;
  }
  GlobalLockGuard dst(out);
  // Freeing the new block here keeps a failed lock from leaking it.
  if (!dst) {
    GlobalFree(out);
    lastError = kErrMemory;
    return kFailedBlock;
  }
  if (!bytes.empty()) std::memcpy(dst.data(), bytes.data(), bytes.size());
  *size = static_cast<DWORD>(bytes.size());
  return out;
}

// The system's temporary folder and a new unique file in it; 0 or the error code.
DWORD TempFileName(LPCWSTR prefix, WCHAR (&path)[MAX_PATH]) {
  // GetTempPathW returns the length it needs when the buffer is too small, so a result of MAX_PATH
  // or more means the folder did not fit. Passing 0 as the unique number makes GetTempFileNameW
  // create the empty file itself.
  WCHAR folder[MAX_PATH] = {};
  DWORD n = GetTempPathW(MAX_PATH, folder);
  if (n == 0 || n >= MAX_PATH) return kErrTempFolder;
  if (GetTempFileNameW(folder, prefix, 0, path) == 0) return kErrTempFile;
  return 0;
}

// Reads a whole open file from its start into a new movable block.
HGLOBAL ReadWholeFile(HANDLE file, DWORD& size, DWORD& lastError) {
  // Rewinds first, because the handle's position is wherever the writer left it. Files of 4 GiB or
  // more fail. An empty file counts as an encoding failure, since nothing was written. GlobalBlock
  // frees the new block on every early return. The lock is scoped so that it is released before
  // ownership passes to the caller.
  if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) {
    lastError = kErrTempFile;
    return kFailedBlock;
  }
  DWORD high = 0;
  DWORD length = GetFileSize(file, &high);
  if (length == INVALID_FILE_SIZE || high != 0) {
    lastError = kErrTempFile;
    return kFailedBlock;
  }
  if (length == 0) {
    lastError = kErrEncoding;
    return kFailedBlock;
  }
  GlobalBlock block(GlobalAlloc(GMEM_MOVEABLE, length));
  if (!block.get()) {
    lastError = kErrMemory;
    return kFailedBlock;
  }
  {
    GlobalLockGuard dst(block.get());
    if (!dst) {
      lastError = kErrMemory;
      return kFailedBlock;
    }
    DWORD read = 0;
    if (!ReadFile(file, dst.data(), length, &read, nullptr) || read != length) {
      lastError = kErrTempFile;
      return kFailedBlock;
    }
  }
  size = length;
  return block.release();
}

// A temporary file that is closed and deleted with the object, whatever the outcome.
struct TempFile {
  // `named` is set only after TempFileName succeeds, so the destructor never deletes a path it did
  // not make. The handle is closed before the delete, because a file still open without delete
  // sharing cannot be removed.
  WCHAR path[MAX_PATH] = {};
  HANDLE handle = INVALID_HANDLE_VALUE;
  bool named = false;
  ~TempFile() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    if (named) DeleteFileW(path);
  }
};

// Width, height and quality are cut to 16 bits. ParseDib allows wider bitmaps, so a width of 70000
// arrives as 4464. The two fixed fields are always set to the values shown.
JpegParameters MakeJpegParameters(const DibLayout& l, DWORD quality) {
  JpegParameters p{};
  p.width = static_cast<WORD>(l.width & 0xFFFF);
  p.height = static_cast<WORD>(l.height & 0xFFFF);
  p.xPelsPerMeter = l.xPelsPerMeter;
  p.yPelsPerMeter = l.yPelsPerMeter;
  p.quality = static_cast<WORD>(quality & 0xFFFF);
  p.constant3 = 3;
  p.constant20002 = 0x20002;
  return p;
}

}  // namespace

// A null library name stays null instead of becoming a converted empty text. This lets the checks
// further on still report the codec as missing.
HGLOBAL CCreatePDF::ConvertDIB2PDFImage(HGLOBAL bitmap, DWORD* size, DWORD compression,
                                        LPCSTR codecLibrary, DWORD quality) {
  std::u16string wide = FromAnsi(codecLibrary);
  return ConvertDIB2PDFImageW(bitmap, size, compression, codecLibrary ? wide.c_str() : nullptr,
                              quality);
}

HGLOBAL CCreatePDF::ConvertDIB2PDFImageW(HGLOBAL bitmap, DWORD* size, DWORD compression,
                                         LPCWSTR codecLibrary, DWORD quality) {
  // Each filter answers to two codes. Only the Flate road reads `quality` as a level, and anything
  // above 9 there becomes −1, the default. Any other code fails with kErrFilter.
  switch (compression) {
    case 0:
    case 32:
      return ConvertDIB2UncompressedPDFImage(bitmap, size);
    case 4:
    case 512:
      return ConvertDIB2FlatePDFImage(bitmap, size, compression,
                                      quality <= 9 ? static_cast<int>(quality) : -1);
    case 5:
    case 1024:
      return ConvertDIB2RLEPDFImage(bitmap, size, compression);
    case 6:
    case 2048:
      return ConvertDIB2CcittPDFImageW(bitmap, size, codecLibrary);
    case 7:
    case 4096:
      return ConvertDIB2DctJpegPDFImageW(bitmap, size, codecLibrary, quality, compression);
    default:
      LastError = kErrFilter;
      return kFailedBlock;
  }
}

// The result is the rows top first with no padding, and 24-bit pixels in red, green, blue order.
// For example, a 10×3 bitmap at 24 bits has rowBytes 30 and a stored stride of 32, giving 90
// bytes.
HGLOBAL CCreatePDF::ConvertDIB2UncompressedPDFImage(HGLOBAL bitmap, DWORD* size) {
  if (!size) {
    LastError = kErrNullPointer;
    return kFailedBlock;
  }
  // A null or invalid handle fails without setting LastError.
  if (!bitmap || bitmap == INVALID_HANDLE_VALUE) return kFailedBlock;
  LockedDib dib(bitmap);
  if (!Usable(dib, LastError)) return kFailedBlock;
  const std::uint64_t total = static_cast<std::uint64_t>(dib.layout.rowBytes) * dib.layout.height;
  if (total > 0xFFFFFFFFu) {
    LastError = kErrMemory;
    return kFailedBlock;
  }
  GlobalBlock out(GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<SIZE_T>(total)));
  if (!out.get()) {
    LastError = kErrMemory;
    return kFailedBlock;
  }
  {
    GlobalLockGuard dst(out.get());
    if (!dst) {
      LastError = kErrMemory;
      return kFailedBlock;
    }
    CopyRowsTopFirst(dib.lock.data(), dib.layout, dst.data());
  }
  *size = static_cast<DWORD>(total);
  return out.release();
}

HGLOBAL CCreatePDF::ConvertDIB2FlatePDFImage(HGLOBAL bitmap, DWORD* size, DWORD compression,
                                             int level) {
  if (!size) {
    LastError = kErrNullPointer;
    return kFailedBlock;
  }
  if (!bitmap || bitmap == INVALID_HANDLE_VALUE) return kFailedBlock;
  LockedDib dib(bitmap);
  if (!Usable(dib, LastError)) return kFailedBlock;
  // Levels outside −1 to 9 fall back to −1, the default.
  if (level < -1 || level > 9) level = -1;
  // The stream is made straight into the block handed back.
  HGLOBAL out = nullptr;
  std::size_t written = 0;
  try {
    // DeflateRowsInto calls this once with the final size. Recording the block in `out` lets both
    // failure paths free it. Returning nullptr for sizes beyond 32 bits makes the call fail as out
    // of memory. A GMEM_FIXED block's handle is also its address, so the same value serves as
    // buffer and result.
    const auto place = [&](std::size_t n) -> BYTE* {
      if (n > 0xFFFFFFFFu) return nullptr;
      out = GlobalAlloc(GMEM_FIXED, n);
      return static_cast<BYTE*>(out);
    };
    if (!DeflateRowsInto(dib.lock.data(), dib.layout, level, place, &written)) {
      if (out) GlobalFree(out);
      LastError = kErrEncoding;
      return kFailedBlock;
    }
  } catch (const std::bad_alloc&) {
    if (out) GlobalFree(out);
    LastError = kErrMemory;
    return kFailedBlock;
  }
  *size = static_cast<DWORD>(written);
  return out;
}

// `output` must hold 2 × `length` bytes. No end-of-data marker is appended. A length of 0 writes
// nothing and stores 0.
BOOL CCreatePDF::RLEEncriptLine(const BYTE* row, DWORD length, BYTE* output,
                                DWORD* outputLength) {
  if (!row || !output || !outputLength) {
    LastError = kErrNullPointer;
    return 0;
  }
  *outputLength = static_cast<DWORD>(RleEncodeLine(row, length, output));
  return 1;
}

HGLOBAL CCreatePDF::ConvertDIB2RLEPDFImage(HGLOBAL bitmap, DWORD* size, DWORD compression) {
  if (!size) {
    LastError = kErrNullPointer;
    return kFailedBlock;
  }
  if (!bitmap || bitmap == INVALID_HANDLE_VALUE) return kFailedBlock;
  LockedDib dib(bitmap);
  if (!Usable(dib, LastError)) return kFailedBlock;
  // Run-length images are made from 8-bit bitmaps only.
  if (dib.layout.bitsPerPixel != 8) {
    LastError = kErrBitsPerPixel;
    return kFailedBlock;
  }
  std::vector<BYTE> out;
  try {
    // Two bytes per pixel covers the worst case, where every run has length 1. Each row is encoded
    // on its own, so runs never span rows or take in padding. For example, the row 5,5,5,7 gives
    // the bytes 254,5,0,7.
    std::vector<BYTE> work(2 * dib.layout.width + 1);
    for (size_t top = 0; top < dib.layout.height; ++top) {
      size_t n = RleEncodeLine(DibRow(dib.lock.data(), dib.layout, top), dib.layout.width,
                               work.data());
      out.insert(out.end(), work.begin(), work.begin() + static_cast<std::ptrdiff_t>(n));
    }
    // A length byte of 128 marks the end of the data.
    out.push_back(128);  // end of data
  } catch (const std::bad_alloc&) {
    LastError = kErrMemory;
    return kFailedBlock;
  }
  return HandOverBytes(out, GMEM_MOVEABLE, size, LastError);
}

// Hands a codec's output block to the caller, with its size; the block must be non-empty,
// lockable and addressable by a 32-bit size.
static HGLOBAL HandOverEncoded(GlobalBlock& block, DWORD* size, DWORD& lastError) {
  // The block must lock once as a check, and it is unlocked again before ownership passes to the
  // caller. Its size as GlobalSize reports it becomes the encoded size.
  SIZE_T bytes = GlobalSize(block.get());
  if (bytes == 0 || bytes > 0xFFFFFFFFu) {
    lastError = kErrEncoding;
    return kFailedBlock;
  }
  {
    GlobalLockGuard check(block.get());
    if (!check) {
      lastError = kErrMemory;
      return kFailedBlock;
    }
  }
  *size = static_cast<DWORD>(bytes);
  return block.release();
}

// What both CCITT roads check of the locked bitmap before the codec is asked.
static bool CheckCcittInput(const LockedDib& dib, LPCWSTR codecLibrary, DWORD& lastError) {
  // CCITT images are made only from 1-bit bitmaps. A null library name is reported before any load
  // is attempted.
  if (!Usable(dib, lastError)) return false;
  if (dib.layout.bitsPerPixel != 1) {
    lastError = kErrBitsPerPixel;
    return false;
  }
  if (!codecLibrary) {
    lastError = kErrTiffCodec;
    return false;
  }
  return true;
}

HGLOBAL CCreatePDF::ConvertDIB2CcittPDFImage(HGLOBAL bitmap, DWORD* size, LPCSTR codecLibrary) {
  std::u16string wide = FromAnsi(codecLibrary);
  return ConvertDIB2CcittPDFImageW(bitmap, size, codecLibrary ? wide.c_str() : nullptr);
}

HGLOBAL CCreatePDF::ConvertDIB2CcittPDFImageW(HGLOBAL bitmap, DWORD* size,
                                              LPCWSTR codecLibrary) {
  if (!size) {
    LastError = kErrNullPointer;
    return kFailedBlock;
  }
  if (!bitmap || bitmap == INVALID_HANDLE_VALUE) return kFailedBlock;
  LockedDib dib(bitmap);
  if (!CheckCcittInput(dib, codecLibrary, LastError)) return kFailedBlock;
  CodecLibrary library(codecLibrary);
  if (!library) {
    LastError = kErrTiffCodec;
    return kFailedBlock;
  }
  // Without mOpen the in-memory road cannot run. The library is released, and the file road loads
  // it, locks the bitmap and parses it again.
  auto open = library.Find<TagopsOpen>("mOpen");
  if (!open) {
    library.Free();
    return ConvertDIB2CcittPDFImageFileW(bitmap, size, codecLibrary);
  }
  auto close = library.Find<TagopsClose>("mClose");
  auto encode = library.Find<TagopsEncode>("EncodeCcittImage");
  if (!close || !encode) {
    LastError = kErrTiffCodec;
    return kFailedBlock;
  }
  // The header is the first 40 bytes of the block, the part ParseDib read.
  CcittRowContext context{bitmap, {}, dib.lock.data() + dib.layout.pixelOffset, dib.layout.stride,
                          dib.layout.height};
  std::memcpy(&context.header, dib.lock.data(), sizeof context.header);

  // This one-byte block is the stream target opened below. Its size after close is what
  // HandOverEncoded reports.
  GlobalBlock block(GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 1));
  if (!block.get()) {
    LastError = kErrMemory;
    return kFailedBlock;
  }
  // GlobalBlock frees the target block on this and every later failure.
  void* stream = open(block.get(), 1);
  if (!stream) {
    LastError = kErrMemory;
    return kFailedBlock;
  }
  // The stream is closed on both outcomes, and always before the block is measured.
  if (!encode(stream, static_cast<int>(dib.layout.width), static_cast<int>(dib.layout.height), 4,
              &context, CcittEncodeRowCallback)) {
    close(stream);
    LastError = kErrEncoding;
    return kFailedBlock;
  }
  close(stream);
  return HandOverEncoded(block, size, LastError);
}

HGLOBAL CCreatePDF::ConvertDIB2CcittPDFImageFileW(HGLOBAL bitmap, DWORD* size,
                                                  LPCWSTR codecLibrary) {
  if (!size) {
    LastError = kErrNullPointer;
    return kFailedBlock;
  }
  if (!bitmap || bitmap == INVALID_HANDLE_VALUE) return kFailedBlock;
  LockedDib dib(bitmap);
  if (!CheckCcittInput(dib, codecLibrary, LastError)) return kFailedBlock;
  CodecLibrary library(codecLibrary);
  auto encode = library.Find<TagopsEncode>("EncodeCcittImage");
  if (!encode) {
    LastError = kErrTiffCodec;
    return kFailedBlock;
  }
  CcittRowContext context{bitmap, {}, dib.lock.data() + dib.layout.pixelOffset, dib.layout.stride,
                          dib.layout.height};
  std::memcpy(&context.header, dib.lock.data(), sizeof context.header);

  TempFile temp;
  if (DWORD e = TempFileName(u"raw", temp.path)) {
    LastError = e;
    return kFailedBlock;
  }
  temp.named = true;
  // CREATE_ALWAYS reuses the empty file that GetTempFileNameW made. Read and write access lets the
  // same handle be read back after encoding.
  temp.handle = CreateFileW(temp.path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
  if (temp.handle == INVALID_HANDLE_VALUE) {
    LastError = kErrTempFile;
    return kFailedBlock;
  }
  // On failure TempFile closes and deletes the file; on success ReadWholeFile rewinds the handle
  // before reading.
  if (!encode(temp.handle, static_cast<int>(dib.layout.width),
              static_cast<int>(dib.layout.height), 4, &context, CcittEncodeRowCallback)) {
    LastError = kErrEncoding;
    return kFailedBlock;
  }
  return ReadWholeFile(temp.handle, *size, LastError);
}

// What both JPEG roads check before the codec is asked: false when the bitmap cannot be
// coded, with the error set where there is one to report.
static bool CheckJpegInput(HGLOBAL bitmap, const DWORD* size, LPCWSTR codecLibrary, DibLayout& layout,
                           DWORD& lastError) {
  // The bitmap is locked and parsed only long enough to copy its layout, so the codec later gets
  // an unlocked handle. Any depth ParseDib accepts except 1 bit, namely 8 or 24, goes on.
  if (!size) {
    lastError = kErrNullPointer;
    return false;
  }
  if (!bitmap || bitmap == INVALID_HANDLE_VALUE) return false;
  {
    LockedDib dib(bitmap);
    if (!Usable(dib, lastError)) return false;
    layout = dib.layout;
  }
  if (layout.bitsPerPixel == 1) {
    lastError = kErrBitsPerPixel;
    return false;
  }
  if (!codecLibrary) {
    lastError = kErrJpegCodec;
    return false;
  }
  return true;
}

HGLOBAL CCreatePDF::ConvertDIB2DctJpegPDFImage(HGLOBAL bitmap, DWORD* size, LPCSTR codecLibrary,
                                               DWORD quality, DWORD compression) {
  std::u16string wide = FromAnsi(codecLibrary);
  return ConvertDIB2DctJpegPDFImageW(bitmap, size, codecLibrary ? wide.c_str() : nullptr,
                                     quality, compression);
}

HGLOBAL CCreatePDF::ConvertDIB2DctJpegPDFImageW(HGLOBAL bitmap, DWORD* size,
                                                LPCWSTR codecLibrary, DWORD quality,
                                                DWORD compression) {
  DibLayout layout;
  if (!CheckJpegInput(bitmap, size, codecLibrary, layout, LastError)) return kFailedBlock;
  CodecLibrary library(codecLibrary);
  if (!library) {
    LastError = kErrJpegCodec;
    return kFailedBlock;
  }
  // Without SaveDIBAsJPEGToMemoryEx the library is released and the file road is taken instead.
  auto save = library.Find<JfifSaveToMemory>("SaveDIBAsJPEGToMemoryEx");
  if (!save) {
    library.Free();
    return ConvertDIB2DctJpegPDFImageFileW(bitmap, size, codecLibrary, quality, compression);
  }
  JpegParameters parameters = MakeJpegParameters(layout, quality);
  DWORD error = 0;
  // A nonzero error fails the call even when a block came back. GlobalBlock frees that block.
  GlobalBlock block(save(bitmap, &parameters, &error));
  if (!block.get() || error != 0) {
    LastError = kErrEncoding;
    return kFailedBlock;
  }
  return HandOverEncoded(block, size, LastError);
}

HGLOBAL CCreatePDF::ConvertDIB2DctJpegPDFImageFileW(HGLOBAL bitmap, DWORD* size,
                                                    LPCWSTR codecLibrary, DWORD quality,
                                                    DWORD compression) {
  DibLayout layout;
  if (!CheckJpegInput(bitmap, size, codecLibrary, layout, LastError)) return kFailedBlock;
  CodecLibrary library(codecLibrary);
  auto save = library.Find<JfifSaveToFile>("SaveDIBInJPEGFileExW");
  if (!save) {
    LastError = kErrJpegCodec;
    return kFailedBlock;
  }
  TempFile temp;
  if (DWORD e = TempFileName(u"~tm", temp.path)) {
    LastError = e;
    return kFailedBlock;
  }
  temp.named = true;
  JpegParameters parameters = MakeJpegParameters(layout, quality);
  // A nonzero result from the codec counts as a temporary-file failure.
  if (save(temp.path, bitmap, &parameters) != 0) {
    LastError = kErrTempFile;
    return kFailedBlock;
  }
  // The file is opened for reading only after the codec has returned. TempFile deletes it once
  // ReadWholeFile is done, whatever the outcome.
  temp.handle = CreateFileW(temp.path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_TEMPORARY, nullptr);
  if (temp.handle == INVALID_HANDLE_VALUE) {
    LastError = kErrTempFile;
    return kFailedBlock;
  }
  return ReadWholeFile(temp.handle, *size, LastError);
}
