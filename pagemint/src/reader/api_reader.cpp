// The reading side of the document class and its flat functions: opening documents from files
// and memory, page counts, page images in global memory, and the append path's rewritten
// page tree root and cross-reference section.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include <win/windows.h>

#include "api_internal.h"
#include "codecs.h"
#include "document_info.h"
#include "errors.h"
#include "reader/lexer.h"
#include "reader/reader_state.h"
#include "virtual_file.h"

using namespace pagemint;

namespace pagemint {
// Only resets the two pointers on the document info; nothing is freed here, so whatever they
// referred to is released through its owner in the reader state.
void ReleaseReaderObjects(DocumentInfo& info) {
  // The reader keeps its cross-reference object and cache in the object's ReaderState.
  info.XRef = nullptr;
  info.StreamCache = nullptr;
}
}  // namespace pagemint

namespace {

// Error codes this file reports in addition to those from errors.h; the first two go into
// LastError, and the third is returned through the codec error parameter.
constexpr DWORD kErrPasswordProtected = 37;
constexpr DWORD kErrVersion = 25;
constexpr DWORD kErrCcittFailed = 30;

// Reads the document through the object's stream (file or memory).
class VirtualFileSource final : public pmreader::ByteSource {
 public:
  // The file pointer is only borrowed: the source never closes it, so the object's input file must
  // stay open while the reader uses this source.
  explicit VirtualFileSource(VirtualFile* file) : file_(file) {}
  // Joins the two halves of the size, for example high 1 and low 16 give 4294967312. A low half of
  // 0xFFFFFFFF counts as failure only when the last error is set, because a real size can have
  // that low half; on failure the size is reported as 0.
  std::uint64_t Size() override {
    DWORD high = 0;
    DWORD low = VirtualFile::GetSize(file_, &high);
    if (low == 0xFFFFFFFF && GetLastError() != NO_ERROR) return 0;
    return (static_cast<std::uint64_t>(high) << 32) | low;
  }
  // Returns the number of bytes read, or 0 on any failure. Offsets above 0x7fffffff are refused
  // because the seek takes a signed 32-bit offset, the seek must report exactly the requested
  // position, and one call reads at most 0x40000000 bytes, so callers can get fewer bytes than
  // they asked for.
  std::size_t ReadAt(std::uint64_t offset, std::uint8_t* buf, std::size_t n) override {
    if (offset > 0x7fffffff || n == 0) return 0;
    LONG high = 0;
    if (VirtualFile::Seek(file_, static_cast<LONG>(offset), &high, 0) != offset) return 0;
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n, 0x40000000));
    if (!VirtualFile::Read(file_, buf, want, &got)) return 0;
    return got;
  }
 private:
  VirtualFile* file_;
};

// Rows the codec has delivered on this thread in the current decode (highest index + 1).
thread_local std::uint32_t t_ccittRowsDelivered = 0;

// Copies one decoded row (picture rows counted from the top) into the bitmap in global
// memory that the context names.
int WINAPI CcittDecodeRowCallback(BYTE* row, int index, void* context) {
  // A null row or context, or a failed lock, returns 1; every other case returns 0, including a
  // row whose index is outside the bitmap, which is dropped without being copied.
  if (!row || !context) return 1;
  HGLOBAL bitmap = static_cast<HGLOBAL>(context);
  const SIZE_T size = GlobalSize(bitmap);
  auto* p = static_cast<std::uint8_t*>(GlobalLock(bitmap));
  if (!p) return 1;
  pmreader::DibInfo info;
  if (pmreader::ReadDibInfo(p, size, info) && index >= 0 && index < info.height) {
    // One bit per pixel, rounded up to whole bytes: a width of 100 gives 13 bytes. Only these
    // bytes are copied, so any padding up to the stride keeps what the block already held.
    const std::size_t rowBytes = (static_cast<std::size_t>(info.width) + 7) / 8;
    // The row index counts from the top of the picture, but rows are stored bottom-up: with a
    // height of 10, row 0 goes to stored row 9, at bitsOffset + 9 * stride.
    std::memcpy(p + info.bitsOffset + static_cast<std::size_t>(info.height - 1 - index) * info.stride, row, rowBytes);
    // Keeps the highest index plus one rather than counting calls, so rows that arrive out of
    // order still give the right figure; row 41 raises the count to at least 42.
    t_ccittRowsDelivered = std::max(t_ccittRowsDelivered, static_cast<std::uint32_t>(index) + 1);
  }
  GlobalUnlock(bitmap);
  return 0;
}

// A temporary file ("~tm" prefix) holding a codec's input; closed and deleted when it goes.
class TempFile {
 public:
  // error: 0, or the library's code for what failed (17 folder, 18 file).
  TempFile(const std::vector<std::uint8_t>& data, std::uint32_t& error) {
    WCHAR dir[MAX_PATH + 1] = {};
    // The return value is the length the path needs, so a value above MAX_PATH means the buffer
    // was too short and the path in it cannot be used.
    const DWORD n = GetTempPathW(MAX_PATH, dir);
    if (n == 0 || n > MAX_PATH) {
      error = kErrTempFolder;
      return;
    }
    // With a unique number of 0 the call also creates the empty file, which is why named_ is set
    // right after it: from here on, the destructor deletes the file even if a later step fails.
    if (GetTempFileNameW(dir, u"~tm", 0, name_) == 0) {
      error = kErrTempFile;
      return;
    }
    named_ = true;
    // CREATE_ALWAYS overwrites the empty file that was just created. No sharing is allowed while
    // the data is written.
    HANDLE out = CreateFileW(name_, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    // The write succeeds only if every byte was written; the size is passed as a 32-bit count.
    const bool ok = out != INVALID_HANDLE_VALUE &&
                    WriteFile(out, data.data(), static_cast<DWORD>(data.size()), &written, nullptr) &&
                    written == data.size();
    // The handle is closed before the codec opens the file by name, on success and on failure
    // alike.
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    if (!ok) {
      error = kErrTempFile;
      return;
    }
    // Set only when the whole input is on disk; callers must check ready() before passing name()
    // to a codec.
    ready_ = true;
  }
  ~TempFile() {
    // Deletion depends only on the file having been named, not on ready_, so a partly written file
    // is also removed.
    if (named_) DeleteFileW(name_);
  }
  // Copying is disabled so that two objects never delete the same file.
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  bool ready() const { return ready_; }
  LPCWSTR name() const { return name_; }

 private:
  WCHAR name_[MAX_PATH + 1] = {};
  bool named_ = false;
  bool ready_ = false;
};

// The outside codecs and the ANSI code page, as the reader core asks for them.
class LibraryServices final : public pmreader::ReaderServices {
 public:
  // Only the DLL names are stored. Each decode call builds its own CodecLibrary from the name, so
  // no codec is looked up until an image needs it.
  LibraryServices(LPCWSTR tagops, LPCWSTR jfifops) : tagops_(tagops), jfifops_(jfifops) {}

  // Prefers the codec's in-memory entry point and falls back to a temporary file. The decoded
  // bitmap arrives as a global block whose bytes are copied into dib. A missing library or entry
  // point gives kErrJpegCodec, a null or unreadable bitmap gives kErrDecompression, and temporary
  // file failures keep the code that TempFile set.
  bool DecodeJpeg(const std::vector<std::uint8_t>& data, std::vector<std::uint8_t>& dib,
                  std::uint32_t& error) override {
    CodecLibrary lib(jfifops_.c_str());
    if (!lib) {
      error = kErrJpegCodec;
      return false;
    }
    using LoadFromMemory = HGLOBAL(WINAPI*)(const BYTE*, DWORD);
    using LoadFromFile = HGLOBAL(WINAPI*)(LPCWSTR);
    HGLOBAL bitmap = nullptr;
    if (auto load = lib.Find<LoadFromMemory>("LoadJPEGIntoDIBFromMemory")) {
      bitmap = load(data.data(), static_cast<DWORD>(data.size()));
    } else {
      // A codec without the memory form reads the data from a temporary file.
      auto loadFile = lib.Find<LoadFromFile>("LoadJPEGIntoDIBW");
      if (!loadFile) {
        error = kErrJpegCodec;
        return false;
      }
      // The temporary file lives until the end of this block, so it is deleted only after loadFile
      // has returned.
      TempFile file(data, error);
      if (!file.ready()) return false;
      bitmap = loadFile(file.name());
    }
    if (!bitmap) {
      error = pmreader::kErrDecompression;
      return false;
    }
    // The whole block, as GlobalSize reports it, is copied into dib.
    const SIZE_T size = GlobalSize(bitmap);
    const BYTE* p = static_cast<const BYTE*>(GlobalLock(bitmap));
    const bool ok = p && size > 0;
    if (ok) dib.assign(p, p + size);
    if (p) GlobalUnlock(bitmap);
    // The codec's block is freed whether or not the copy succeeded, so the only result the caller
    // sees is the vector.
    GlobalFree(bitmap);
    if (!ok) error = pmreader::kErrDecompression;
    return ok;
  }

  // dib comes in already sized and holding the bitmap header: it is copied into global memory, the
  // row callback reads the header from that block to place each row, and exactly dib.size() bytes
  // are copied back. Entry points are looked up before the empty-data check, and their presence
  // decides between the memory path and the file path.
  bool DecodeCcitt(const std::vector<std::uint8_t>& data, std::uint32_t width,
                   std::uint32_t height, std::vector<std::uint8_t>& dib,
                   std::uint32_t& error) override {
    CodecLibrary lib(tagops_.c_str());
    if (!lib) {
      error = kErrTiffCodec;
      return false;
    }
    using Open = void*(WINAPI*)(HGLOBAL, DWORD);
    using Seek = DWORD(WINAPI*)(void*, LONG, int);
    using Close = void(WINAPI*)(void*);
    auto mOpen = lib.Find<Open>("mOpen");
    auto mSeek = lib.Find<Seek>("mSeek");
    auto mClose = lib.Find<Close>("mClose");
    auto decode = lib.Find<Decode>("DecodeCcittImage");
    auto tiffError = lib.Find<Error>("TiffError");
    if (data.empty()) {
      error = pmreader::kErrDecompression;
      return false;
    }
    // The file path does not use mSeek or mClose; it checks decode and tiffError itself.
    if (!mOpen) return DecodeCcittFromFile(data, width, height, dib, decode, tiffError, error);
    if (!mSeek || !mClose || !decode || !tiffError) {
      error = kErrTiffCodec;
      return false;
    }
    // The codec stream reads from this copy of the input, so the block is freed only after mClose.
    HGLOBAL block = CopyIntoGlobal(data);
    if (!block) {
      error = pmreader::kErrMemory;
      return false;
    }
    void* stream = mOpen(block, static_cast<DWORD>(data.size()));
    // Both a null pointer and an all-ones pointer count as a failed open.
    if (stream == reinterpret_cast<void*>(~std::uintptr_t{0}) || !stream) {
      GlobalFree(block);
      error = kErrTiffCodec;
      return false;
    }
    // The codec writes the rows into the bitmap through the row callback, in global memory.
    HGLOBAL bitmap = CopyIntoGlobal(dib);
    if (!bitmap) {
      mClose(stream);
      GlobalFree(block);
      error = pmreader::kErrMemory;
      return false;
    }
    bool ok = DecodeKeepingShortData(decode, tiffError, stream, width, height, bitmap,
                                     [&] { mSeek(stream, 0, 0); });
    // The stream is closed before the block it reads from is freed.
    mClose(stream);
    GlobalFree(block);
    // Rows are copied back only after a successful decode; on failure dib keeps what it held
    // before the call.
    ok = ok && CopyOutOfGlobal(bitmap, dib);
    GlobalFree(bitmap);
    // Every decode or copy failure is reported as kErrCcittFailed rather than the codec's own
    // error number.
    if (!ok) error = kErrCcittFailed;
    return ok;
  }

  // Code page 65001 selects UTF-8; any other value uses the system ANSI code page. The first call
  // measures the output and the second fills it. Empty input, or a measuring call that returns 0,
  // gives an empty string.
  std::u16string ToWide(const std::string& bytes, std::uint32_t codePage) override {
    if (bytes.empty()) return {};
    const UINT cp = codePage == 65001 ? CP_UTF8 : CP_ACP;
    const int n = MultiByteToWideChar(cp, MB_PRECOMPOSED, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (n <= 0) return {};
    std::u16string out(static_cast<std::size_t>(n), u'\0');
    MultiByteToWideChar(cp, MB_PRECOMPOSED, bytes.data(), static_cast<int>(bytes.size()), out.data(), n);
    return out;
  }

 private:
  using Decode = int(WINAPI*)(void*, int, int, int, HGLOBAL, CcittRowCallback);
  using Error = int(WINAPI*)();

  // The codec works on global memory: the bytes go in and the decoded rows come back out.
  static HGLOBAL CopyIntoGlobal(const std::vector<std::uint8_t>& bytes) {
    // The caller owns the returned block, which is left unlocked. If the allocation or the lock
    // fails, nothing is left allocated and the result is null.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    void* p = block ? GlobalLock(block) : nullptr;
    if (!p) {
      if (block) GlobalFree(block);
      return nullptr;
    }
    std::memcpy(p, bytes.data(), bytes.size());
    GlobalUnlock(block);
    return block;
  }
  static bool CopyOutOfGlobal(HGLOBAL block, std::vector<std::uint8_t>& bytes) {
    // The vector's size sets how many bytes are copied, so the block must be at least that large;
    // here every block comes from CopyIntoGlobal of the same vector.
    const void* p = GlobalLock(block);
    if (!p) return false;
    std::memcpy(bytes.data(), p, bytes.size());
    GlobalUnlock(block);
    return true;
  }

  // The codec's error 5: the data end before the last row; the rows decoded are kept by
  // decoding again with a smaller height until that succeeds or one row is left. The next
  // height is the number of rows the codec delivered, so a height far beyond the data (a
  // hostile file's) costs two decodes, not one per missing row.
  template <class Rewind>
  static bool DecodeKeepingShortData(Decode decode, Error tiffError, void* stream,
                                     std::uint32_t width, std::uint32_t height, HGLOBAL bitmap,
                                     Rewind rewind) {
    // For example, with a height of 1000, if the first decode fails with error 5 after delivering
    // 300 rows, the next height is min(999, 300) = 300. If no rows were delivered, the next height
    // is min(999, 1) = 1, and the loop stops after that attempt whatever its outcome.
    std::uint32_t h = height;
    t_ccittRowsDelivered = 0;
    bool ok = decode(stream, static_cast<int>(width), static_cast<int>(h), 4, bitmap, &CcittDecodeRowCallback) != 0;
    // The codec's error is read only after a failed decode. Any error other than 5 ends the
    // retries at once.
    while (!ok && tiffError() == 5 && h > 1) {
      h = std::min(h - 1, std::max<std::uint32_t>(t_ccittRowsDelivered, 1));
      rewind();
      // Zeroed again so the next attempt's count reflects only that attempt.
      t_ccittRowsDelivered = 0;
      ok = decode(stream, static_cast<int>(width), static_cast<int>(h), 4, bitmap, &CcittDecodeRowCallback) != 0;
    }
    return ok;
  }

  // The codec without its memory streams reads the data from a temporary file.
  static bool DecodeCcittFromFile(const std::vector<std::uint8_t>& data, std::uint32_t width,
                                  std::uint32_t height, std::vector<std::uint8_t>& dib,
                                  Decode decode, Error tiffError, std::uint32_t& error) {
    // Checked here as well as in DecodeCcitt, because DecodeCcitt sends a codec that lacks mOpen
    // to this path before its own check of these entry points.
    if (!decode || !tiffError) {
      error = kErrTiffCodec;
      return false;
    }
    TempFile file(data, error);
    if (!file.ready()) return false;
    // The temporary file is reopened for reading, and its handle takes the place of the memory
    // stream as the codec's input. The TempFile outlives this handle, since it is destroyed only
    // when the function returns.
    HANDLE in = CreateFileW(file.name(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    if (in == INVALID_HANDLE_VALUE) {
      error = kErrTempFile;
      return false;
    }
    HGLOBAL bitmap = CopyIntoGlobal(dib);
    if (!bitmap) {
      CloseHandle(in);
      error = pmreader::kErrMemory;
      return false;
    }
    bool ok = DecodeKeepingShortData(decode, tiffError, in, width, height, bitmap,
                                     [&] { SetFilePointer(in, 0, nullptr, FILE_BEGIN); });
    CloseHandle(in);
    ok = ok && CopyOutOfGlobal(bitmap, dib);
    GlobalFree(bitmap);
    if (!ok) error = kErrCcittFailed;
    return ok;
  }

  std::u16string tagops_;
  std::u16string jfifops_;
};

}  // namespace

// Uses the default codec DLL names. The overload below lets a caller choose other names, which are
// stored as copies.
std::unique_ptr<pmreader::ReaderServices> pmreader::MakeLibraryServices() {
  return std::make_unique<LibraryServices>(u"Tagops.dll", u"Jfifops.dll");
}

std::unique_ptr<pmreader::ReaderServices> pmreader::MakeLibraryServices(const char16_t* tagops,
                                                                       const char16_t* jfifops) {
  return std::make_unique<LibraryServices>(tagops, jfifops);
}

namespace {

// The page's bitmap is decoded straight into the movable block handed to the caller.
class GlobalDib final : public pmreader::DibBlock {
 public:
  // Holds at most one block at a time, locked for as long as this object holds it, so data() stays
  // valid; the destructor frees a block that was never released.
  ~GlobalDib() override { Clear(); }
  std::uint8_t* Allocate(std::size_t n) override {
    // A block that is already held is freed before a new one is allocated, so a second Allocate
    // replaces the first.
    Clear();
    // A zero size, and any size beyond 32 bits, is refused with null.
    if (n == 0 || n > 0xffffffffu) return nullptr;
    block_ = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, n);
    if (!block_) return nullptr;
    data_ = static_cast<std::uint8_t*>(GlobalLock(block_));
    if (!data_) {
      GlobalFree(block_);
      block_ = nullptr;
      return nullptr;
    }
    size_ = n;
    return data_;
  }
  std::uint8_t* data() override { return data_; }
  std::size_t size() const override { return size_; }
  void Clear() override {
    if (block_) {
      GlobalUnlock(block_);
      GlobalFree(block_);
    }
    block_ = nullptr;
    data_ = nullptr;
    size_ = 0;
  }
  // The block, unlocked, for the caller to own.
  HGLOBAL Release() {
    // After the block is unlocked and handed over, this object forgets it, so its destructor frees
    // nothing. The caller then owns the handle.
    HGLOBAL h = block_;
    if (h) GlobalUnlock(h);
    block_ = nullptr;
    data_ = nullptr;
    size_ = 0;
    return h;
  }

 private:
  HGLOBAL block_ = nullptr;
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

bool StreamOpen(const CCreatePDF& pdf) {
  // The openedOn check rejects a reader state that was built on a different input stream from the
  // one the object now holds.
  return pdf.Reader && pdf.Reader->doc && pdf.Reader->source &&
         VirtualFile::IsOpen(pdf.InputFile) && pdf.Reader->openedOn == pdf.InputFile;
}

// Copies what the reader found into the object's fields.
void Publish(CCreatePDF& pdf, pmreader::PdfDocument& doc) {
  // Every table row is copied, not only the first ObjectCount rows.
  for (std::size_t i = 0; i < kObjectTableRows; ++i)
    pdf.ObjectTable[i] = {doc.table[i].offset, doc.table[i].generation, doc.table[i].type};
  pdf.ObjectCount = doc.ObjectCount;
  pdf.CatalogObjectNr = doc.CatalogObjectNr;
  pdf.CatalogGeneration = doc.CatalogGeneration;
  pdf.InfoObjectNr = doc.InfoObjectNr;
  pdf.InfoGeneration = doc.InfoGeneration;
  pdf.PagesRootObjectNr = doc.PagesRootObjectNr;
  pdf.OutlinesObjectNr = doc.OutlinesObjectNr;
  pdf.NumberOfPages = doc.NumberOfPages;
  std::memcpy(pdf.TrailerIdLine, doc.TrailerIdLine, sizeof pdf.TrailerIdLine);
  std::memcpy(pdf.TrailerEncryptLine, doc.TrailerEncryptLine, sizeof pdf.TrailerEncryptLine);
  // Cleared first, so entries beyond the reader's page list read as zero.
  std::memset(pdf.PageObjectTable, 0, sizeof pdf.PageObjectTable);
  for (std::size_t i = 0; i < doc.pages.size() && i <= kMaxPages; ++i) pdf.PageObjectTable[i] = doc.pages[i];
  if (pdf.DocInfo) {
    pdf.DocInfo->UsesXrefStream = doc.ctx.UsesXrefStream;
    pdf.DocInfo->PageListCounter = static_cast<DWORD>(doc.pages.size());
  }
  if (pdf.AppendMode && pdf.DocInfo) {
    // What the old document's information object holds: texts that differ from it when the
    // document is finished are written into a new one.
    auto& w = pdf.DocInfo->written;
    // Fields that are missing from the old document are recorded as empty text.
    w = {};
    w.present = true;
    w.Title = doc.Title.value_or(u"");
    w.Author = doc.Author.value_or(u"");
    w.Subject = doc.Subject.value_or(u"");
    w.Keywords = doc.Keywords.value_or(u"");
  }
  // Only fields the document has are set, so missing ones leave the object's current values
  // unchanged.
  if (doc.Title) pdf.SetTitle(doc.Title->c_str());
  if (doc.Author) pdf.SetAuthor(doc.Author->c_str());
  if (doc.Subject) pdf.SetSubject(doc.Subject->c_str());
  if (doc.Keywords) pdf.SetKeywords(doc.Keywords->c_str());
}

// Appending writes a classic section after the old bytes: refused for documents whose
// structure that section cannot carry, or which it would damage.
bool CanAppendTo(CCreatePDF& pdf, pmreader::PdfDocument& doc) {
  // Checks run in this order: encryption, compressed objects, a hybrid cross-reference, the
  // catalog and page tree root entries, and the form of the root's /Kids. The first check that
  // fails sets LastError and refuses the append. Encryption is found either in the trailer's
  // encrypt line or as /Encrypt in the cross-reference stream's object text.
  bool encrypted = doc.TrailerEncryptLine[0] != 0;
  if (doc.ctx.UsesXrefStream && doc.ctx.xref) {
    const auto& t = doc.ctx.xref->objectText();
    std::vector<std::uint8_t> text(t.begin(), t.end());
    text.push_back(0);
    encrypted = encrypted || pmreader::FindText(text.data(), text.size(), "/Encrypt") != pmreader::npos;
  }
  if (encrypted) {
    pdf.LastError = kErrPasswordProtected;
    return false;
  }
  // Objects inside object streams cannot be listed by a classic table.
  for (std::uint32_t i = 0; i < doc.ObjectCount; ++i) {
    // Type 2 marks an object stored inside an object stream.
    if (doc.table[i].type == 2) {
      pdf.LastError = kErrReadFile;
      return false;
    }
  }
  // A hybrid document's objects listed only in its /XRefStm would be lost.
  std::uint8_t tail[1025] = {};
  // Files shorter than 1024 bytes are scanned whole: for a size of 600, bytes 0 to 599 are read.
  // If the read fails, this check does not refuse the append.
  const std::uint64_t size = doc.source()->Size();
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, 1024));
  if (doc.source()->ReadExact(size - n, tail, n) &&
      pmreader::FindBytes(tail, n, reinterpret_cast<const std::uint8_t*>("/XRefStm"), 8) >= 0) {
    pdf.LastError = kErrReadFile;
    return false;
  }
  // The catalog must have a nonzero number, and both objects must lie inside the table with a
  // recorded offset.
  if (doc.CatalogObjectNr == 0 || doc.CatalogObjectNr >= doc.ObjectCount ||
      doc.table[doc.CatalogObjectNr].offset == 0 || doc.PagesRootObjectNr >= doc.ObjectCount ||
      doc.table[doc.PagesRootObjectNr].offset == 0) {
    pdf.LastError = kErrReadFile;
    return false;
  }
  // The new pages go into the page tree root's own /Kids array: a root that names its array
  // by reference cannot take them, and rewriting it would damage the document.
  std::vector<std::uint8_t> root;
  std::size_t at = pmreader::npos;
  if (doc.LoadObject(doc.PagesRootObjectNr, root))
    at = pmreader::FindText(root.data(), root.size(), "/Kids");
  if (at != pmreader::npos) {
    // Skips the five characters of "/Kids" and any blanks that follow. "/Kids [3 0 R]" ends on '['
    // and is accepted; "/Kids 12 0 R" ends on '1' and is refused.
    at += 5;
    auto blank = [](std::uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; };
    while (at < root.size() && blank(root[at])) ++at;
  }
  if (at == pmreader::npos || at >= root.size() || root[at] != '[') {
    pdf.LastError = kErrReadFile;
    return false;
  }
  return true;
}

// Declared here because the open methods below call it before its definition.
BOOL OpenOnStream(CCreatePDF& pdf, VirtualFile* file);

}  // namespace

// --- opening --------------------------------------------------------------------------

DWORD CCreatePDF::BuildObjectListFromFile() {
  // Each call replaces the reader document and source with fresh ones bound to the current input
  // file. Services that are already set are kept, so codec names chosen earlier survive. Append
  // checks run before Publish, so a refused document leaves the object's fields unchanged. Returns
  // the reader's object count, or 0 with LastError set.
  if (!Reader || !VirtualFile::IsOpen(InputFile)) {
    LastError = kErrInvalidHandle;
    return 0;
  }
  Reader->doc = std::make_unique<pmreader::PdfDocument>();
  Reader->source = std::make_unique<VirtualFileSource>(InputFile);
  Reader->openedOn = InputFile;
  if (!Reader->services) Reader->services = pmreader::MakeLibraryServices();
  auto& doc = *Reader->doc;
  doc.SetSource(Reader->source.get(), Reader->services.get());
  const std::uint32_t count = doc.BuildObjectListFromFile();
  // A reader error overwrites LastError only when it is nonzero; the generic read error is used
  // only if nothing else was recorded.
  if (doc.lastError) LastError = doc.lastError;
  if (!count) {
    if (!LastError) LastError = kErrReadFile;
    return 0;
  }
  if (AppendMode && !CanAppendTo(*this, doc)) return 0;
  Publish(*this, doc);
  return count;
}

BOOL CCreatePDF::OpenPDFFileW(LPCWSTR path) {
  if (!path) {
    LastError = kErrInvalidParameter;
    return 0;
  }
  // A document already open on this object is closed first.
  if (VirtualFile::IsOpen(InputFile)) ClosePDFFile();
  VirtualFile* file = VirtualFile::CreateFileStream(path, GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (!VirtualFile::IsOpen(file)) {
    // On failure both references to the stream are cleared, so nothing points at a file that is
    // not open.
    InputFile = nullptr;
    if (DocInfo) DocInfo->File = nullptr;
    LastError = kErrOpenFile;
    return 0;
  }
  return OpenOnStream(*this, file);
}

BOOL CCreatePDF::OpenPDFFile(LPCSTR path) {
  if (!path) {
    LastError = kErrInvalidParameter;
    return 0;
  }
  // Passing -1 makes the count include the terminator: "a.pdf" gives 6, and the terminator ends up
  // inside the wide string, where c_str() stops at it.
  const int n = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, path, -1, nullptr, 0);
  if (n <= 0) {
    LastError = kErrInvalidParameter;
    return 0;
  }
  std::u16string wide(static_cast<std::size_t>(n), u'\0');
  MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, path, -1, wide.data(), n);
  return OpenPDFFileW(wide.c_str());
}

// A null buffer and a zero size are refused before any document already open is closed.
BOOL CCreatePDF::OpenPDFFileInMemory(const BYTE* document, DWORD size) {
  if (!document || size == 0) {
    LastError = kErrInvalidParameter;
    return 0;
  }
  if (VirtualFile::IsOpen(InputFile)) ClosePDFFile();
  VirtualFile* file = VirtualFile::OpenInMemory(document, size, TRUE);
  if (!VirtualFile::IsOpen(file)) {
    InputFile = nullptr;
    if (DocInfo) DocInfo->File = nullptr;
    LastError = kErrOpenFile;
    return 0;
  }
  return OpenOnStream(*this, file);
}

namespace {
BOOL OpenOnStream(CCreatePDF& pdf, VirtualFile* file) {
  // The stream is stored before the header check so the failure path can clear both references to
  // it.
  pdf.InputFile = file;
  if (pdf.DocInfo) pdf.DocInfo->File = file;
  BYTE head[8];
  DWORD got = 0;
  LONG high = 0;
  static const char* const kHeaders[] = {"%PDF-1.0", "%PDF-1.1", "%PDF-1.2", "%PDF-1.3", "%PDF-1.4",
                                         "%PDF-1.5", "%PDF-1.6", "%PDF-1.7", "%PDF-1.8"};
  bool known = false;
  const bool read = VirtualFile::Seek(file, 0, &high, 0) == 0 && VirtualFile::Read(file, head, 8, &got) && got == 8;
  // Only these exact eight-byte headers are accepted.
  for (const char* h : kHeaders) known = known || (read && std::memcmp(head, h, 8) == 0);
  if (!known) {
    VirtualFile::Close(file);
    pdf.InputFile = nullptr;
    if (pdf.DocInfo) pdf.DocInfo->File = nullptr;
    // If eight bytes were read but matched none of the headers, for example "%PDF-2.0", the error
    // is kErrVersion; if the read itself failed, as with a file shorter than eight bytes, it is
    // kErrNotPdf. In both cases the stream is closed.
    pdf.LastError = read ? kErrVersion : kErrNotPdf;
    return 0;
  }
  return pdf.BuildObjectListFromFile() != 0 ? 1 : 0;
}
}  // namespace

// --- page images ----------------------------------------------------------------------

HGLOBAL CCreatePDF::LoadImageAndInfoFromPDF(DWORD page, DWORD* compression, DWORD* colourType) {
  if (!StreamOpen(*this)) {
    LastError = kErrInvalidHandle;
    return nullptr;
  }
  auto& doc = *Reader->doc;
  // Cleared so that an error left over from an earlier call is not copied into LastError.
  doc.lastError = 0;
  GlobalDib dib;
  std::uint32_t flags = 0, colour = 0;
  const bool ok = doc.LoadImageAndInfo(page, dib, &flags, &colour);
  if (doc.lastError) LastError = doc.lastError;
  // The outputs are written after a success, or after a failure with a nonzero flags value that
  // was not a compression error. For example, a failure with kErrCompression leaves both outputs
  // untouched.
  if (ok || doc.lastError != pmreader::kErrCompression) {
    if (compression && (ok || flags)) *compression = flags;
    if (colourType && (ok || flags)) *colourType = colour;
  }
  if (!ok) {
    if (!LastError) LastError = kErrReadFile;
    return nullptr;
  }
  // The caller owns the returned block. On every failure path the GlobalDib frees its block when
  // it goes out of scope.
  return dib.Release();
}

HGLOBAL CCreatePDF::LoadImageFromPDF(DWORD page) { return LoadImageAndInfoFromPDF(page, nullptr, nullptr); }

// --- appending ------------------------------------------------------------------------

BOOL CCreatePDF::CreatePagesRootObjectForAppend() {
  // Rebuilds the old page tree root with the appended pages added to its /Kids and its /Count
  // raised, and writes it as a new generation of the page tree root's object.
  if (!StreamOpen(*this) || OldPagesRootObjectNr == 0 || OldPagesRootObjectNr >= kObjectTableRows) {
    LastError = kErrReadFile;
    return 0;
  }
  auto& doc = *Reader->doc;
  const DWORD offset = ObjectTable[OldPagesRootObjectNr].offset;
  const DWORD length = offset ? doc.GetObjectSize(OldPagesRootObjectNr) : 0;
  if (offset == 0 || length == 0) {
    LastError = kErrReadFile;
    return 0;
  }
  std::vector<std::uint8_t> old = doc.source()->ReadSome(offset, length);
  LONG high = 0;
  // The file position is set back to BytePosition after the old object has been read and before
  // anything is written.
  if (VirtualFile::Seek(InputFile, static_cast<LONG>(BytePosition), &high, 0) != BytePosition) {
    LastError = kErrSystem;
    return 0;
  }
  if (old.size() < length) {
    LastError = kErrReadFile;
    return 0;
  }
  // The last byte becomes the terminator for the text built below, so a 120-byte read yields at
  // most 119 characters.
  old.back() = 0;
  std::uint32_t oldCount = 0;
  // /Count can be an indirect reference, in which case the referenced object's value is used.
  if (pmreader::IsReference(old.data(), old.size(), "Count")) {
    std::uint32_t num = 0, gen = 0;
    if (!pmreader::GetValue2(old.data(), old.size(), "Count", num, gen) ||
        !doc.GetValueFromReference(num, oldCount)) {
      LastError = kErrReadFile;
      return 0;
    }
  } else if (!pmreader::GetValue1(old.data(), old.size(), "Count", oldCount)) {
    LastError = kErrReadFile;
    return 0;
  }
  const std::string text(reinterpret_cast<const char*>(old.data()));
  const std::size_t objAt = text.find("obj");
  if (objAt == std::string::npos) {
    LastError = kErrReadFile;
    return 0;
  }
  // Only the part after "obj" is kept, because ObjectStartNewGen writes the object's new header.
  const std::string body = text.substr(objAt + 3);
  const std::size_t countAt = body.find("/Count");
  const std::size_t kidsAt = body.find("/Kids");
  // Finds the first ']' after /Kids; new entries are inserted just before it.
  const std::size_t kidsEnd = kidsAt == std::string::npos ? std::string::npos : body.find(']', kidsAt);
  if (countAt == std::string::npos || kidsAt == std::string::npos || kidsEnd == std::string::npos) {
    LastError = kErrReadFile;
    return 0;
  }
  // The count's value: digits, or a whole indirect reference, replaced by the new count.
  std::size_t valueAt = countAt + 6;
  while (valueAt < body.size() && (body[valueAt] < '0' || body[valueAt] > '9')) ++valueAt;
  std::size_t valueEnd = valueAt;
  while (valueEnd < body.size() && body[valueEnd] >= '0' && body[valueEnd] <= '9') ++valueEnd;
  if (pmreader::IsReference(old.data(), old.size(), "Count")) {
    const std::size_t r = body.find('R', valueEnd);
    if (r != std::string::npos) valueEnd = r + 1;
  }
  std::string kids;
  char item[32];
  // Each appended page is listed with generation 0: objects 40 and 41 give " 40 0 R\r 41 0 R\r".
  for (DWORD i = 0; i < AppendedPageCount; ++i) {
    std::snprintf(item, sizeof item, " %u 0 R\r", AppendedPageObjects[i]);
    kids += item;
  }
  // For example, 10 old pages and 2 appended ones give "12".
  const std::string count = std::to_string(oldCount + AppendedPageCount);
  std::string updated;
  // The splice follows the order in which /Count and /Kids appear in the body, so every cut uses
  // positions taken from the unchanged body.
  if (countAt < kidsAt) {
    updated = body.substr(0, valueAt) + count + body.substr(valueEnd, kidsEnd - valueEnd) + kids + body.substr(kidsEnd);
  } else {
    updated = body.substr(0, kidsEnd) + kids + body.substr(kidsEnd, valueAt - kidsEnd) + count + body.substr(valueEnd);
  }
  if (!ObjectStartNewGen(PagesRootObjectNr, FALSE, FALSE, FALSE)) return 0;
  if (!WriteRawDataToPDFFile(updated.data(), static_cast<DWORD>(updated.size())) || !WriteEolToPDFFile()) return 0;
  return 1;
}

BOOL CCreatePDF::WriteXrefForAppend() {
  // The old catalog stays the document's root: it already names the page tree root, whose
  // number is unchanged, and keeps every entry it held.
  const DWORD n = ++CurrentObjectNr;
  if (n >= kObjectTableRows) {
    LastError = kErrDocumentLimit;
    return 0;
  }
  ObjectTable[n].offset = BytePosition;
  const DWORD xrefAt = BytePosition;
  char line[64];
  if (!WriteToPDFFile("xref", TRUE)) return 0;
  // Writes a single subsection that starts at object 0 and holds n entries.
  std::snprintf(line, sizeof line, "0 %u", n);
  if (!WriteToPDFFile(line, TRUE)) return 0;
  for (DWORD i = 0; i < n; ++i) {
    const ObjectEntry& e = ObjectTable[i];
    // Entry 0 is always free with generation 65535. Entries with type 0 or no offset are free and
    // keep their own generation. All others are in use, for example offset 1234 with generation 0
    // gives "0000001234 00000 n ".
    if (i == 0) {
      std::snprintf(line, sizeof line, "0000000000 65535 f ");
    } else if (e.type == 0 || e.offset == 0) {
      std::snprintf(line, sizeof line, "0000000000 %.5u f ", e.generation);
    } else {
      std::snprintf(line, sizeof line, "%.10u %.5u n ", e.offset, e.generation);
    }
    if (!WriteToPDFFile(line, TRUE)) return 0;
  }
  if (!WriteToPDFFile("trailer", TRUE) || !WriteToPDFFile("<<", TRUE)) return 0;
  std::snprintf(line, sizeof line, "/Size %u", n);
  if (!WriteToPDFFile(line, TRUE)) return 0;
  // The root stays the old catalog, written with the catalog generation the object holds.
  std::snprintf(line, sizeof line, "/Root %u %u R", OldCatalogObjectNr, CatalogGeneration);
  if (!WriteToPDFFile(line, TRUE)) return 0;
  if (InfoObjectNr != 0) {
    std::snprintf(line, sizeof line, "/Info %u %u R", InfoObjectNr, InfoGeneration);
    if (!WriteToPDFFile(line, TRUE)) return 0;
  }
  if (TrailerIdLine[0]) {
    // The ID line is copied into a zeroed buffer so the text written from it ends at a terminator.
    char id[129] = {};
    std::memcpy(id, TrailerIdLine, sizeof TrailerIdLine);
    if (!WriteToPDFFile(id, TRUE)) return 0;
  }
  if (!WriteToPDFFile(">>", TRUE) || !WriteToPDFFile("startxref", TRUE)) return 0;
  // startxref gives the position recorded before "xref" was written.
  std::snprintf(line, sizeof line, "%u", xrefAt);
  if (!WriteToPDFFile(line, TRUE) || !WriteToPDFFile("%%EOF", TRUE)) return 0;
  // Set only once the whole section has been written.
  CatalogObjectNr = OldCatalogObjectNr;
  return 1;
}

// --- flat functions -------------------------------------------------------------------

extern "C" {

DWORD WINAPI pdf_OpenPDFFileW(PDFHANDLE h, LPCWSTR path) {
  // Guarded runs the body with kErrMemory as its fallback result. Result turns the member's BOOL
  // and the object's LastError into the returned code, and the wrappers below treat 0 as success.
  return Guarded<DWORD>(kErrMemory, [&]() -> DWORD {
    CCreatePDF* pdf = LookupDocument(h);
    // A null path gets the same code as an unknown handle.
    if (!pdf || !path) return kErrInvalidHandle;
    return Result(pdf->OpenPDFFileW(path), *pdf);
  });
}

DWORD WINAPI pdf_OpenPDFFile(PDFHANDLE h, LPCSTR path) {
  return Guarded<DWORD>(kErrMemory, [&]() -> DWORD {
    CCreatePDF* pdf = LookupDocument(h);
    if (!pdf) return kErrInvalidHandle;
    // A null path goes through to the member, which records kErrInvalidParameter.
    return Result(pdf->OpenPDFFile(path), *pdf);
  });
}

DWORD WINAPI pdf_OpenPDFInMemory(PDFHANDLE h, const BYTE* document, DWORD size) {
  return Guarded<DWORD>(kErrMemory, [&]() -> DWORD {
    CCreatePDF* pdf = LookupDocument(h);
    if (!pdf) return kErrInvalidHandle;
    // Null data and an empty buffer get their codes here, before any document already open is
    // closed.
    if (!document) return kErrNullPointer;
    if (size == 0) return kErrNotPdf;
    return Result(pdf->OpenPDFFileInMemory(document, size), *pdf);
  });
}

HGLOBAL WINAPI pdf_LoadImageFromPDF(PDFHANDLE h, DWORD page) {
  return Guarded<HGLOBAL>(nullptr, [&]() -> HGLOBAL {
    CCreatePDF* pdf = LookupDocument(h);
    if (!pdf) return nullptr;
    // Reset so the caller sees only this call's error.
    pdf->LastError = kNoError;
    return pdf->LoadImageFromPDF(page);
  });
}

HGLOBAL WINAPI pdf_LoadPDFIntoDIBW(LPCWSTR path, DWORD page) {
  return Guarded<HGLOBAL>(nullptr, [&]() -> HGLOBAL {
    // Opens the document on a temporary handle, loads one page, and releases the handle. The block
    // survives the release because GlobalDib has handed it over, and the caller owns it. Any
    // failure gives null.
    PDFHANDLE h = 0;
    if (pdf_Init_PDF(&h) != 0) return nullptr;
    HGLOBAL bitmap = nullptr;
    if (pdf_OpenPDFFileW(h, path) == 0) bitmap = pdf_LoadImageFromPDF(h, page);
    pdf_Release_PDF(h);
    return bitmap;
  });
}

HGLOBAL WINAPI pdf_LoadPDFIntoDIB(LPCSTR path, DWORD page) {
  return Guarded<HGLOBAL>(nullptr, [&]() -> HGLOBAL {
    PDFHANDLE h = 0;
    if (pdf_Init_PDF(&h) != 0) return nullptr;
    HGLOBAL bitmap = nullptr;
    if (pdf_OpenPDFFile(h, path) == 0) bitmap = pdf_LoadImageFromPDF(h, page);
    pdf_Release_PDF(h);
    return bitmap;
  });
}

HGLOBAL WINAPI pdf_LoadPDFIntoDIBInMemory(const BYTE* document, DWORD size, DWORD page) {
  return Guarded<HGLOBAL>(nullptr, [&]() -> HGLOBAL {
    PDFHANDLE h = 0;
    if (pdf_Init_PDF(&h) != 0) return nullptr;
    HGLOBAL bitmap = nullptr;
    if (pdf_OpenPDFInMemory(h, document, size) == 0) bitmap = pdf_LoadImageFromPDF(h, page);
    pdf_Release_PDF(h);
    return bitmap;
  });
}

int WINAPI GetNumberOfPagesInPDFFileW(LPCWSTR path) {
  return Guarded<int>(-1, [&]() -> int {
    // Returns -1 if the handle cannot be created or the document cannot be opened; otherwise
    // returns the page count as an int.
    PDFHANDLE h = 0;
    if (pdf_Init_PDF(&h) != 0) return -1;
    int count = -1;
    if (pdf_OpenPDFFileW(h, path) == 0) count = static_cast<int>(pdf_GetNumberOfPages(h));
    pdf_Release_PDF(h);
    return count;
  });
}

int WINAPI GetNumberOfPagesInPDFFile(LPCSTR path) {
  return Guarded<int>(-1, [&]() -> int {
    PDFHANDLE h = 0;
    if (pdf_Init_PDF(&h) != 0) return -1;
    int count = -1;
    if (pdf_OpenPDFFile(h, path) == 0) count = static_cast<int>(pdf_GetNumberOfPages(h));
    pdf_Release_PDF(h);
    return count;
  });
}

int WINAPI GetNumberOfPagesInPDFInMemory(const BYTE* document, DWORD size) {
  return Guarded<int>(-1, [&]() -> int {
    PDFHANDLE h = 0;
    if (pdf_Init_PDF(&h) != 0) return -1;
    int count = -1;
    if (pdf_OpenPDFInMemory(h, document, size) == 0) count = static_cast<int>(pdf_GetNumberOfPages(h));
    pdf_Release_PDF(h);
    return count;
  });
}

}  // extern "C"
