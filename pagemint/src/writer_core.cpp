// The writer core of the document class: output, objects, streams, the document skeleton and
// the life of an output.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "document_info.h"
#include "errors.h"
#include "reader/reader_state.h"
#include "virtual_file.h"
#include "writer_internal.h"

namespace pagemint {

// The size is measured on a copy of the arguments, because one va_list cannot be used twice. The
// second call gets size + 1 so that vsnprintf can place its terminator in the string's own
// trailing null. A zero length or an encoding error gives an empty string.
std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out;
  if (n > 0) {
    out.resize(static_cast<size_t>(n));
    std::vsnprintf(out.data(), out.size() + 1, format, args);
  }
  va_end(args);
  return out;
}

std::string ToAnsi(const std::u16string& text) {
  if (text.empty()) return {};
  // This is a two-pass conversion to the ANSI code page: the first call measures and the second
  // fills. The explicit length means no terminator is converted or stored.
  int n = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

std::u16string FromAnsi(const char* text) {
  if (!text || !*text) return {};
  // A length of -1 makes the count include the terminator, and the resize then drops it. For
  // example, "ab" gives n = 3, which is resized to 2.
  int n = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, text, -1, nullptr, 0);
  if (n <= 0) return {};
  std::u16string out(static_cast<size_t>(n), u'\0');
  MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, text, -1, out.data(), n);
  out.resize(static_cast<size_t>(n - 1));
  return out;
}

}  // namespace pagemint

using namespace pagemint;

namespace {

// The creator text of documents this library starts, and the fallback for WritePDFHeader.
constexpr char16_t kDefaultCreatorText[] = u"Pagemint";
constexpr char kNewDocumentCreator[] = "Quorvane PDF Printer";
constexpr char kVersionText[] = "13, 1, 0, 972";

// A literal string of the information object: parentheses and backslashes escaped, so that a
// text holding them cannot end the string early and corrupt the dictionary.
std::string EscapeLiteral(const char* text) {
  std::string out;
  for (const char* p = text; *p; ++p) {
    if (*p == '(' || *p == ')' || *p == '\\') out += '\\';
    out += *p;
  }
  return out;
}

// The text becomes big-endian UTF-16 hex, four uppercase digits per unit with the high nibble
// first. For example, u'A' gives "0041". A surrogate pair simply comes out as two units. Callers
// prefix the result with FEFF.
std::string HexUtf16(const std::u16string& text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 4);
  for (char16_t u : text) {
    out += kDigits[(u >> 12) & 0xF];
    out += kDigits[(u >> 8) & 0xF];
    out += kDigits[(u >> 4) & 0xF];
    out += kDigits[u & 0xF];
  }
  return out;
}

}  // namespace

namespace {
// The storage operator new has just handed out zeroed, for the constructor that runs on it.
thread_local const void* t_zeroedStorage = nullptr;
}  // namespace

// calloc hands back zeroed storage. Its address is kept in a thread-local so the constructor that
// runs next on this thread can skip clearing its large tables. A failed allocation throws, as the
// standard operator new does.
void* CCreatePDF::operator new(std::size_t size) {
  void* p = std::calloc(1, size);
  if (!p) throw std::bad_alloc();
  t_zeroedStorage = p;
  return p;
}

// This pairs with the calloc in operator new.
void CCreatePDF::operator delete(void* p) noexcept { std::free(p); }

CCreatePDF::CCreatePDF() {
  // Fresh zeroed pages cost nothing until touched; a document elsewhere (on the stack, say)
  // clears its tables here.
  const bool zeroed = t_zeroedStorage == this;
  // The marker is cleared at once, so only the construction that directly follows this operator
  // new takes the shortcut.
  t_zeroedStorage = nullptr;
  InputFile = kNoFile;
  BytePosition = StreamBeginMark = StreamEndMark = 0;
  // The whole array is cleared before the default text is copied, so every character after that
  // text is zero.
  std::memset(DefaultCreatorText, 0, sizeof DefaultCreatorText);
  std::memcpy(DefaultCreatorText, kDefaultCreatorText, sizeof kDefaultCreatorText);
  CurrentObjectNr = 0;
  if (!zeroed) {
    std::memset(ObjectTable, 0, sizeof ObjectTable);
    std::memset(PageObjectTable, 0, sizeof PageObjectTable);
  }
  NumberOfPages = CurrentPageNumber = 0;
  Char13 = 0;
  // The error stays kErrNotInitialized until CreatePDF, CreatePDFW or CreatePDFInMemory resets it
  // to kNoError.
  LastError = kErrNotInitialized;
  CatalogObjectNr = OutlinesObjectNr = PagesRootObjectNr = 0;
  AppendMode = FirstAppendedPagePending = OldCatalogObjectNr = OldPagesRootObjectNr = 0;
  if (!zeroed) std::memset(AppendedPageObjects, 0, sizeof AppendedPageObjects);
  AppendedPageCount = 0;
  DocInfo = new DocumentInfo();
  DocInfo->File = kNoFile;
  ObjectCount = CatalogGeneration = InfoObjectNr = InfoGeneration = 0;
  std::memset(TrailerIdLine, 0, sizeof TrailerIdLine);
  std::memset(TrailerEncryptLine, 0, sizeof TrailerEncryptLine);
  Reader = new ReaderState();
}

// The document owns its DocInfo and Reader records and deletes them here.
CCreatePDF::~CCreatePDF() {
  delete DocInfo;
  delete Reader;
}

CCreatePDF& CCreatePDF::operator=(const CCreatePDF& o) {
  if (this == &o) return *this;
  InputFile = o.InputFile;
  BytePosition = o.BytePosition;
  StreamBeginMark = o.StreamBeginMark;
  StreamEndMark = o.StreamEndMark;
  std::memcpy(DefaultCreatorText, o.DefaultCreatorText, sizeof DefaultCreatorText);
  CurrentObjectNr = o.CurrentObjectNr;
  std::memcpy(ObjectTable, o.ObjectTable, sizeof ObjectTable);
  std::memcpy(PageObjectTable, o.PageObjectTable, sizeof PageObjectTable);
  NumberOfPages = o.NumberOfPages;
  CurrentPageNumber = o.CurrentPageNumber;
  Char13 = o.Char13;
  LastError = o.LastError;
  CatalogObjectNr = o.CatalogObjectNr;
  OutlinesObjectNr = o.OutlinesObjectNr;
  PagesRootObjectNr = o.PagesRootObjectNr;
  AppendMode = o.AppendMode;
  FirstAppendedPagePending = o.FirstAppendedPagePending;
  OldCatalogObjectNr = o.OldCatalogObjectNr;
  OldPagesRootObjectNr = o.OldPagesRootObjectNr;
  std::memcpy(AppendedPageObjects, o.AppendedPageObjects, sizeof AppendedPageObjects);
  AppendedPageCount = o.AppendedPageCount;
  // The DocInfo and Reader pointers are copied, not the records they point to, so both documents
  // afterwards refer to the same records.
  DocInfo = o.DocInfo;
  ObjectCount = o.ObjectCount;
  CatalogGeneration = o.CatalogGeneration;
  InfoObjectNr = o.InfoObjectNr;
  InfoGeneration = o.InfoGeneration;
  std::memcpy(TrailerIdLine, o.TrailerIdLine, sizeof TrailerIdLine);
  std::memcpy(TrailerEncryptLine, o.TrailerEncryptLine, sizeof TrailerEncryptLine);
  Reader = o.Reader;
  return *this;
}

// ---- Errors ----

DWORD CCreatePDF::PDF_GetLastError() { return LastError; }
void CCreatePDF::PDF_SetLastError(DWORD code) { LastError = code; }

BOOL CCreatePDF::GetLastPDFErrorText(char* text) {
  // A null buffer returns 0. Otherwise at most 511 bytes are copied, followed by a terminator.
  if (!text) return 0;
  std::string t = ErrorTextA(LastError);
  // The caller's buffer holds 512 bytes: a longer system message is cut.
  constexpr size_t kLimit = 511;
  size_t n = t.size() < kLimit ? t.size() : kLimit;
  std::memcpy(text, t.data(), n);
  text[n] = '\0';
  return 1;
}

// ---- Byte output ----

DWORD CCreatePDF::WriteRawDataToPDFFile(const void* data, DWORD count) {
  // The checks run in order: null data, zero count, closed stream, offset overflow. Each failure
  // sets its own document error and writes nothing.
  if (!data) {
    LastError = kErrNullPointer;
    return 0;
  }
  if (count == 0) {
    LastError = kErrZeroBytes;
    return 0;
  }
  if (!VirtualFile::IsOpen(InputFile)) {
    LastError = kErrInvalidHandle;
    return 0;
  }
  // Offsets are 32-bit: a document that would pass 4 GiB fails instead of wrapping them.
  if (count > 0xFFFFFFFFu - BytePosition) {
    SetLastError(ERROR_DISK_FULL);
    LastError = kErrSystem;
    return 0;
  }
  // The position advances before the write. Object offsets and stream marks are all taken from
  // BytePosition, never from the stream itself.
  BytePosition += count;
  DWORD written = 0;
  if (!VirtualFile::Write(InputFile, data, count, &written) || written != count) {
    LastError = kErrSystem;
    return 0;
  }
  return written;
}

BOOL CCreatePDF::WriteEolToPDFFile() {
  static constexpr char kCrLf[] = "\r\n";
  if (!VirtualFile::IsOpen(InputFile)) {
    LastError = kErrInvalidHandle;
    return 0;
  }
  // kCrLf + 1 points at the "\n" alone. With Char13 set, the line end is CR LF (2 bytes);
  // otherwise it is LF (1 byte).
  return WriteRawDataToPDFFile(Char13 ? kCrLf : kCrLf + 1, Char13 ? 2 : 1) != 0;
}

DWORD CCreatePDF::WriteToPDFFile(const char* text, BOOL lineEnd) {
  if (!text) {
    LastError = kErrNullPointer;
    return 0;
  }
  if (!WriteRawDataToPDFFile(text, static_cast<DWORD>(std::strlen(text)))) return 0;
  if (lineEnd && !WriteEolToPDFFile()) return 0;
  // The return value is the length of the line end, not of the text. A nonzero result means
  // success even when lineEnd is FALSE.
  return Char13 ? 2 : 1;
}

void CCreatePDF::SetChar13(DWORD flag) { Char13 = flag; }
DWORD CCreatePDF::UseChar13() { return Char13; }

// ---- Objects ----

DWORD CCreatePDF::ObjectStart(BOOL dictionary, BOOL lineEnd) {
  // The limit is checked before incrementing, so a refusal leaves CurrentObjectNr unchanged. A
  // refusal later on, in the numbered overload, still uses up the number.
  if (CurrentObjectNr + 1 >= kObjectTableRows) {
    LastError = kErrDocumentLimit;
    return 0;
  }
  ++CurrentObjectNr;
  return ObjectStart(CurrentObjectNr, dictionary, lineEnd);
}

DWORD CCreatePDF::ObjectStart(DWORD number, BOOL dictionary, BOOL lineEnd) {
  if (number >= kObjectTableRows) {
    LastError = kErrDocumentLimit;
    return 0;
  }
  // Row 0 heads the free list; it is never an object.
  if (number == 0 || ObjectExistsAlready(number)) {
    LastError = kErrObjectExists;
    return 0;
  }
  // The row records where the object header starts. ObjectExistsAlready tests for an offset other
  // than 0. The %PDF line is always written first, so real objects never sit at offset 0.
  ObjectTable[number] = ObjectEntry{BytePosition, 0, 1};
  // The header is written with generation 0.
  if (!WriteToPDFFile(Format("%u 0 obj", number).c_str(), lineEnd)) return 0;
  if (dictionary && !WriteToPDFFile("<<", TRUE)) return 0;
  return number;
}

DWORD CCreatePDF::ObjectStartNewGen(DWORD number, BOOL dictionary, BOOL lineEnd,
                                    BOOL newGeneration) {
  // This variant only rewrites an object that already exists. The row moves to the new offset, so
  // the xref points at the latest copy while the old bytes stay in the file.
  if (number == 0 || number >= kObjectTableRows || !ObjectExistsAlready(number)) {
    LastError = kErrObjectExists;
    return 0;
  }
  ObjectEntry& row = ObjectTable[number];
  row.offset = BytePosition;
  row.type = 1;
  // When bumped, the generation appears both in the header and later in the xref entry.
  if (newGeneration) ++row.generation;
  if (!WriteToPDFFile(Format("%u %u obj", number, row.generation).c_str(), lineEnd)) return 0;
  if (dictionary && !WriteToPDFFile("<<", TRUE)) return 0;
  return number;
}

BOOL CCreatePDF::ObjectEnd(BOOL dictionary) {
  if (dictionary && !WriteToPDFFile(">>", TRUE)) return 0;
  return WriteToPDFFile("endobj", TRUE) != 0;
}

BOOL CCreatePDF::ObjectExistsAlready(DWORD number) {
  return number < kObjectTableRows && ObjectTable[number].offset != 0;
}

DWORD CCreatePDF::ReserveOneObject() {
  // Only a number is taken here; nothing is written. Until ObjectStart writes that object, its row
  // keeps offset 0, and WriteXref lists it as a free 'f' entry.
  if (CurrentObjectNr + 1 >= kObjectTableRows) {
    LastError = kErrDocumentLimit;
    return 0;
  }
  return ++CurrentObjectNr;
}

DWORD CCreatePDF::ReservePagesRootObject() {
  // If the reservation fails, this stores 0. CreatePagesRootObject then refuses, because
  // ObjectStart rejects number 0.
  PagesRootObjectNr = ReserveOneObject();
  return PagesRootObjectNr;
}

DWORD CCreatePDF::GetCurrentObject() { return CurrentObjectNr; }
void CCreatePDF::SetCurrentObject(DWORD number) { CurrentObjectNr = number; }
// This only looks ahead; it does not reserve the number.
DWORD CCreatePDF::GetNextObject() { return CurrentObjectNr + 1; }
DWORD CCreatePDF::GetCatalogObjectNr() { return CatalogObjectNr; }
DWORD CCreatePDF::GetOutlinesObjectNr() { return OutlinesObjectNr; }
DWORD CCreatePDF::GetPagesRootObjectNr() { return PagesRootObjectNr; }
DWORD CCreatePDF::GetPageObjectNumber(DWORD page) {
  return page <= kMaxPages ? PageObjectTable[page] : 0;
}
DWORD CCreatePDF::GetTotalPageNumber() { return NumberOfPages; }
DWORD CCreatePDF::GetCurrentPageNumber() { return CurrentPageNumber; }
DWORD CCreatePDF::GetNumberOfPages() { return NumberOfPages; }

void CCreatePDF::InitObjectList() { std::memset(ObjectTable, 0, sizeof ObjectTable); }
void CCreatePDF::InitPageObjectsList() { std::memset(PageObjectTable, 0, sizeof PageObjectTable); }
void CCreatePDF::InitAppendedPageObjectsList() {
  std::memset(AppendedPageObjects, 0, sizeof AppendedPageObjects);
}

// ---- Streams ----

void CCreatePDF::MarkStreamBegining() { StreamBeginMark = BytePosition; }
void CCreatePDF::MarkStreamEnd() { StreamEndMark = BytePosition; }
// Example: a begin mark of 1000 and an end mark of 1250 give a length of 250.
DWORD CCreatePDF::GetStreamLength() { return StreamEndMark - StreamBeginMark; }

// The length is referenced as object n + 1. WriteStreamLengthObject must therefore be the very
// next object started after EndStream, because any other object would take that number.
DWORD CCreatePDF::BeginStream() {
  DWORD n = ObjectStart(FALSE, TRUE);
  if (!n) return 0;
  if (!WriteToPDFFile(Format("<< /Length %u 0 R >>", n + 1).c_str(), TRUE)) return 0;
  if (!WriteToPDFFile("stream", TRUE)) return 0;
  MarkStreamBegining();
  return n;
}

BOOL CCreatePDF::EndStream() {
  // The end is marked before "endstream", so the keyword is not counted in the length, but
  // anything the caller wrote is.
  MarkStreamEnd();
  if (!WriteToPDFFile("endstream", TRUE)) return 0;
  return ObjectEnd(FALSE);
}

DWORD CCreatePDF::WriteStreamLengthObject() {
  // The length is written as a bare integer object, taken from the stream marks left by the
  // preceding stream.
  DWORD n = ObjectStart(FALSE, TRUE);
  if (!n) return 0;
  DWORD length = GetStreamLength();
  if (length == 0) {
    LastError = kErrZeroLength;
    return 0;
  }
  if (!WriteToPDFFile(Format("%u", length).c_str(), TRUE)) return 0;
  if (!ObjectEnd(FALSE)) return 0;
  return n;
}

// A size of 0 means the whole global block. Example: size 0 with a 300-byte block gives a count of
// 300, while size 500 against that block is refused.
DWORD CCreatePDF::WriteDataStreamObject(HGLOBAL data, DWORD size) {
  LastError = kNoError;
  if (!data || data == INVALID_HANDLE_VALUE) return 0;
  if (size == 0 && GlobalSize(data) == 0) {
    LastError = kErrZeroLength;
    return 0;
  }
  GlobalLockGuard block(data);
  if (!block) {
    LastError = kErrMemory;
    return 0;
  }
  DWORD count = size ? size : static_cast<DWORD>(block.size());
  if (count == 0) {
    LastError = kErrZeroLength;
    return 0;
  }
  if (count > block.size()) {
    LastError = kErrInvalidHandle;
    return 0;
  }
  DWORD n = ObjectStart(TRUE, TRUE);
  if (!n) return 0;
  // ObjectStart(TRUE, ...) has already opened the dictionary, so only /Length and the closing >>
  // are written here.
  if (!WriteToPDFFile(Format("/Length %u 0 R ", n + 1).c_str(), TRUE)) return 0;
  if (!WriteToPDFFile(">>", TRUE) || !WriteToPDFFile("stream", TRUE)) return 0;
  MarkStreamBegining();
  if (!WriteRawDataToPDFFile(block.data(), count)) return 0;
  // The length counts the data alone; the line end before "endstream" is not data.
  MarkStreamEnd();
  if (!WriteEolToPDFFile()) return 0;
  if (!WriteToPDFFile("endstream", TRUE) || !ObjectEnd(FALSE)) return 0;
  // The length object takes number n + 1, matching the reference written into the dictionary
  // above.
  if (!WriteStreamLengthObject()) return 0;
  return n;
}

// ---- Document skeleton ----

namespace {

// The lines of the information dictionary, from the texts of the record.
BOOL WriteInformationLines(CCreatePDF& pdf, const std::string& date, const std::string& creatorText,
                           const char* title) {
  // The date holds only digits after the "D:" prefix, so it needs no escaping.
  if (!pdf.WriteToPDFFile(Format("/CreationDate (%s)", date.c_str()).c_str(), TRUE)) return 0;
  if (!pdf.WriteToPDFFile(
          Format("/Producer (Pagemint.dll v%s, Quorvane Software LLC.)", kVersionText).c_str(),
          TRUE))
    return 0;
  if (!pdf.WriteToPDFFile(Format("/Creator (%s)", EscapeLiteral(creatorText.c_str()).c_str()).c_str(),
                          TRUE))
    return 0;
  const DocumentInfo* info = pdf.DocInfo;
  std::string line;
  // The title is chosen in this order: an explicit ANSI title as an escaped literal; otherwise the
  // DocInfo title as FEFF-marked UTF-16 hex; otherwise a fixed text.
  if (title) {
    line = Format("/Title (%s)", EscapeLiteral(title).c_str());
  } else if (info && !info->Title.empty()) {
    line = "/Title <FEFF" + HexUtf16(info->Title) + ">";
  } else {
    line = "/Title (Converted Document)";
  }
  if (!pdf.WriteToPDFFile(line.c_str(), TRUE)) return 0;
  if (info) {
    // Author, Subject and Keywords are written only when non-empty, always as UTF-16 hex.
    const std::pair<const char*, const std::u16string*> rest[] = {
        {"Author", &info->Author}, {"Subject", &info->Subject}, {"Keywords", &info->Keywords}};
    for (const auto& [key, text] : rest) {
      if (text->empty()) continue;
      line = std::string("/") + key + " <FEFF" + HexUtf16(*text) + ">";
      if (!pdf.WriteToPDFFile(line.c_str(), TRUE)) return 0;
    }
  }
  return 1;
}

// This snapshot of the texts as written is what ChangedSinceWritten compares against when the
// document is finished.
void RememberWritten(DocumentInfo& info) {
  info.written.present = true;
  info.written.Title = info.Title;
  info.written.Author = info.Author;
  info.written.Subject = info.Subject;
  info.written.Keywords = info.Keywords;
}

bool ChangedSinceWritten(const DocumentInfo& info) {
  const auto& w = info.written;
  return w.Title != info.Title || w.Author != info.Author || w.Subject != info.Subject ||
         w.Keywords != info.Keywords;
}

}  // namespace

BOOL CCreatePDF::WritePDFHeader(const char* title, const char* creator) {
  static constexpr BYTE kBinaryComment[] = {0x25, 0x63, 0xFE, 0xFE, 0xFE, 0xFE};
  if (!WriteToPDFFile("%PDF-1.7", TRUE)) return 0;
  if (!WriteRawDataToPDFFile(kBinaryComment, sizeof kBinaryComment) || !WriteEolToPDFFile())
    return 0;
  // The information dictionary must be object 1, because the trailer names "/Info 1 0 R" and
  // WriteChangedInformation rewrites object 1. This holds only while CurrentObjectNr is still 0.
  if (!ObjectStart(TRUE, TRUE)) return 0;

  char date[32] = "";
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The local time is formatted as D:YYYYMMDDHHmmSS, with no time-zone suffix.
  std::strftime(date, sizeof date, "D:%Y%m%d%H%M%S", &local);
  std::string creatorText =
      creator ? std::string(creator) : ToAnsi(std::u16string(DefaultCreatorText));
  if (!WriteInformationLines(*this, date, creatorText, title)) return 0;
  // The date, creator and title are kept so that a rewrite of object 1 at finish repeats them
  // unchanged.
  if (DocInfo) {
    RememberWritten(*DocInfo);
    DocInfo->written.date = date;
    DocInfo->written.creator = creatorText;
    DocInfo->written.hasGivenTitle = title != nullptr;
    DocInfo->written.givenTitle = title ? title : "";
  }
  return ObjectEnd(TRUE);
}

DWORD CCreatePDF::CreateOutlinesObject(DWORD count) {
  DWORD n = ObjectStart(TRUE, TRUE);
  if (!n) return 0;
  if (!WriteToPDFFile("/Type /Outlines", TRUE) ||
      !WriteToPDFFile(Format("/Count %u", count).c_str(), TRUE) || !ObjectEnd(TRUE))
    return 0;
  // The outlines object number is recorded for CreateCatalogObject.
  OutlinesObjectNr = n;
  return n;
}

DWORD CCreatePDF::CreateCatalogObject(DWORD pagesRoot, DWORD outlines) {
  DWORD n = ObjectStart(TRUE, TRUE);
  if (!n) return 0;
  if (!WriteToPDFFile("/Type /Catalog", TRUE) ||
      !WriteToPDFFile(Format("/Pages %u 0 R", pagesRoot).c_str(), TRUE) ||
      !WriteToPDFFile(Format("/Outlines %u 0 R", outlines).c_str(), TRUE) || !ObjectEnd(TRUE))
    return 0;
  CatalogObjectNr = n;
  return n;
}

DWORD CCreatePDF::CreatePagesRootObject() {
  // The object is written at the number reserved earlier. ObjectStart refuses an object that has
  // already been written, so a second call fails.
  DWORD n = ObjectStart(PagesRootObjectNr, TRUE, TRUE);
  if (!n) return 0;
  if (!WriteToPDFFile("/Type /Pages", TRUE) ||
      !WriteToPDFFile(Format("/Count %u", NumberOfPages).c_str(), TRUE) ||
      !WriteToPDFFile("/Kids [ ", TRUE))
    return 0;
  // The Kids list holds at most kMaxPages entries, read from PageObjectTable starting at page 1.
  DWORD pages = NumberOfPages < kMaxPages ? NumberOfPages : kMaxPages;
  for (DWORD page = 1; page <= pages; ++page) {
    if (!WriteToPDFFile(Format("%u 0 R ", PageObjectTable[page]).c_str(), TRUE)) return 0;
  }
  if (!WriteToPDFFile("]", TRUE) || !ObjectEnd(TRUE)) return 0;
  return n;
}

BOOL CCreatePDF::WriteXref() {
  // The xref itself takes number n so that rows 0 to n-1 are listed and /Size is n. Example:
  // objects 1 to 5 give n = 6, the subsection "0 6", and /Size 6.
  if (CurrentObjectNr + 1 >= kObjectTableRows) {
    LastError = kErrDocumentLimit;
    return 0;
  }
  DWORD n = ++CurrentObjectNr;
  DWORD xrefOffset = BytePosition;
  ObjectTable[n].offset = xrefOffset;
  if (!WriteToPDFFile("xref", TRUE) || !WriteToPDFFile(Format("0 %u", n).c_str(), TRUE))
    return 0;
  // Every entry is 20 bytes as the PDF standard requires: the blank gives way to the CR of a
  // CR LF line end.
  const char* end = Char13 ? "\r\n" : " \n";
  // Row 0 heads the free list with generation 65535.
  std::string entries = std::string("0000000000 65535 f") + end;
  entries.reserve(20u * n);
  char entry[24];
  for (DWORD i = 1; i < n; ++i) {
    const ObjectEntry& row = ObjectTable[i];
    // Each entry is exactly 20 bytes: the 10-digit zero-padded offset (10), blank (1), 5-digit
    // generation (5), blank (1), type letter (1) and the 2-byte ending.
    std::snprintf(entry, sizeof entry, "%.10u %.5u %c%s", row.offset, row.generation,
                  row.type ? 'n' : 'f', end);
    entries += entry;
  }
  // All entries go out as a single raw write.
  if (!WriteRawDataToPDFFile(entries.data(), static_cast<DWORD>(entries.size()))) return 0;
  if (!WriteToPDFFile("trailer", TRUE) || !WriteToPDFFile("<<", TRUE) ||
      !WriteToPDFFile(Format("/Size %u", n).c_str(), TRUE) ||
      !WriteToPDFFile(Format("/Root %u 0 R", CatalogObjectNr).c_str(), TRUE) ||
      !WriteToPDFFile("/Info 1 0 R", TRUE) || !WriteToPDFFile(">>", TRUE) ||
      !WriteToPDFFile("startxref", TRUE) ||
      !WriteToPDFFile(Format("%u", xrefOffset).c_str(), TRUE) || !WriteToPDFFile("%%EOF", TRUE))
    return 0;
  return 1;
}

// ---- Life of the output ----

BOOL CCreatePDF::CreatePDFFileW(LPCWSTR path) {
  if (!path) {
    LastError = kErrNullPointer;
    return 0;
  }
  VirtualFile* file;
  // Whether the file exists decides the mode. A missing path creates a new document; an existing
  // one is opened read-write for appending.
  if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) {
    AppendMode = 0;
    // Created exclusively: a file that appeared since the test is reported, never truncated.
    file = VirtualFile::CreateFileStream(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                         CREATE_NEW,
                                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN,
                                         nullptr);
    if (file == kNoFile) {
      DWORD e = GetLastError();
      LastError = (e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS) ? kErrFileExists
                                                                         : kErrSystem;
    } else if (DocInfo) {
      // The path is kept so that FinishPDF can delete a file it created if the document ends up
      // with no page.
      DocInfo->CreatedPath = path;
    }
  } else {
    AppendMode = 1;
    FirstAppendedPagePending = 1;
    file = VirtualFile::CreateFileStream(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                         nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN,
                                         nullptr);
    if (file == kNoFile) LastError = kErrSystem;
  }
  InputFile = file;
  // DocInfo->File mirrors InputFile, so both sides refer to the same stream.
  if (DocInfo) DocInfo->File = file;
  return file != kNoFile;
}

BOOL CCreatePDF::CreatePDFFile(LPCSTR path) {
  if (!path) {
    LastError = kErrNullPointer;
    return 0;
  }
  std::u16string wide = FromAnsi(path);
  return CreatePDFFileW(wide.c_str());
}

BOOL CCreatePDF::CreatePDFFileInMemory(BYTE* document, DWORD size) {
  VirtualFile* file;
  // A given document is opened as a private copy (borrow FALSE) in append mode, so the caller's
  // block is never modified. A null document creates an empty block with size as its capacity.
  if (document) {
    AppendMode = 1;
    FirstAppendedPagePending = 1;
    file = VirtualFile::OpenInMemory(document, size, FALSE);
  } else {
    AppendMode = 0;
    file = VirtualFile::CreateInMemory(size);
  }
  if (file == kNoFile) LastError = kErrSystem;
  InputFile = file;
  if (DocInfo) DocInfo->File = file;
  return file != kNoFile;
}

namespace {

// Reads the old document of an output opened in append mode and continues its numbering.
BOOL PrepareAppend(CCreatePDF& pdf) {
  if (!pdf.BuildObjectListFromFile()) return 0;
  // An ObjectCount of 0 means nothing was read. kObjectsToFinish rows are kept free so the closing
  // objects still fit.
  if (pdf.ObjectCount == 0 || pdf.ObjectCount >= kObjectTableRows - kObjectsToFinish) {
    pdf.LastError = kErrDocumentLimit;
    return 0;
  }
  // The old catalog and pages root numbers are saved from whatever the list build left in
  // CatalogObjectNr and PagesRootObjectNr.
  pdf.OldCatalogObjectNr = pdf.CatalogObjectNr;
  pdf.OldPagesRootObjectNr = pdf.PagesRootObjectNr;
  pdf.AppendedPageCount = 0;
  pdf.InitAppendedPageObjectsList();
  // The next ObjectStart then takes ObjectCount. Example: with ObjectCount 12 (rows 0 to 11), the
  // first new object is 12.
  pdf.CurrentObjectNr = pdf.ObjectCount - 1;
  return 1;
}

BOOL WriteOpeningObjects(CCreatePDF& pdf) {
  // In a fresh document this order makes the information object 1 and the outlines 2, and reserves
  // 3 for the pages root.
  if (!pdf.WritePDFHeader(nullptr, kNewDocumentCreator)) return 0;
  if (!pdf.CreateOutlinesObject(0)) return 0;
  if (!pdf.ReservePagesRootObject()) return 0;
  return 1;
}

}  // namespace

BOOL CCreatePDF::CreatePDFW(LPCWSTR path) {
  // Clearing the error first lets RefuseEmptyDocument tell whether a page refusal set one later.
  LastError = kNoError;
  if (!CreatePDFFileW(path)) return 0;
  if (AppendMode) return PrepareAppend(*this);
  return WriteOpeningObjects(*this);
}

BOOL CCreatePDF::CreatePDF(LPCSTR path) {
  if (!path) {
    LastError = kErrNullPointer;
    return 0;
  }
  std::u16string wide = FromAnsi(path);
  return CreatePDFW(wide.c_str());
}

BOOL CCreatePDF::CreatePDFInMemory(BYTE* document, DWORD size) {
  LastError = kNoError;
  if (!CreatePDFFileInMemory(document, size)) return 0;
  if (AppendMode) return PrepareAppend(*this);
  return WriteOpeningObjects(*this);
}

BOOL CCreatePDF::MoveToEndForAppend() {
  LONG high = 0;
  DWORD end = VirtualFile::Seek(InputFile, 0, &high, 2);
  // An end beyond 4 GiB (high not 0) is refused, because every offset is kept in 32 bits.
  if (end == 0xFFFFFFFF || high != 0) {
    LastError = kErrSystem;
    return 0;
  }
  // From here on, new offsets are absolute positions in the file. The line ends then separate new
  // objects from the old trailer.
  BytePosition = end;
  static constexpr char kLf[] = "\n";
  if (!WriteRawDataToPDFFile(kLf, 1) || !WriteEolToPDFFile()) return 0;
  return 1;
}

namespace {

// Texts set after the information object was written (or, when appending, that differ from
// the old document's) are written as a new version of that object, so they reach the file.
BOOL WriteChangedInformation(CCreatePDF& pdf) {
  DocumentInfo* info = pdf.DocInfo;
  if (!info || !ChangedSinceWritten(*info)) return 1;
  // Nothing is written unless the texts differ from the last snapshot.
  if (pdf.AppendMode) {
    // A new information object; the old document's stays as it was.
    const DWORD n = pdf.ObjectStart(TRUE, TRUE);
    if (!n) return 0;
    char date[32] = "";
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(date, sizeof date, "D:%Y%m%d%H%M%S", &local);
    if (!WriteInformationLines(pdf, date, ToAnsi(std::u16string(pdf.DefaultCreatorText)), nullptr) ||
        !pdf.ObjectEnd(TRUE))
      return 0;
    // The new number is recorded in InfoObjectNr for WriteXrefForAppend.
    pdf.InfoObjectNr = n;
    pdf.InfoGeneration = 0;
  } else {
    // In a new document, object 1 is rewritten at the same generation. Its xref row moves to the
    // new copy, and the old copy remains as unused bytes. This fails if no header snapshot was
    // ever taken.
    if (!info->written.present || !pdf.ObjectStartNewGen(1, TRUE, TRUE, FALSE)) return 0;
    if (!WriteInformationLines(pdf, info->written.date, info->written.creator,
                               info->written.hasGivenTitle ? info->written.givenTitle.c_str() : nullptr) ||
        !pdf.ObjectEnd(TRUE))
      return 0;
  }
  // A new snapshot is taken so that a repeated check finds nothing changed.
  RememberWritten(*info);
  return 1;
}

BOOL WriteClosingObjects(CCreatePDF& pdf) {
  if (pdf.AppendMode) {
    // Moving to the end happens here only if no appended page has already done it, and the flag
    // makes sure it happens once.
    if (pdf.FirstAppendedPagePending) {
      if (!pdf.MoveToEndForAppend()) return 0;
      pdf.FirstAppendedPagePending = 0;
    }
    if (!pdf.CreatePagesRootObjectForAppend()) return 0;
  } else if (!pdf.CreatePagesRootObject()) {
    return 0;
  }
  if (!WriteChangedInformation(pdf)) return 0;
  // An appended document keeps its old catalog as the root: a second, minimal catalog would
  // only be dead bytes naming outlines that do not exist.
  if (pdf.AppendMode) return pdf.WriteXrefForAppend();
  // The catalog comes after the pages root and outlines it names. The xref comes last, since it
  // needs every offset and the catalog number.
  if (!pdf.CreateCatalogObject(pdf.PagesRootObjectNr, pdf.OutlinesObjectNr)) return 0;
  return pdf.WriteXref();
}

}  // namespace

namespace {

// A new document without a page is no document readers accept: it is not finished, and a
// file created for it is removed. The error is the last page's refusal, when there was one.
bool RefuseEmptyDocument(CCreatePDF& pdf) {
  // Only a new document with an open output and no pages is refused.
  if (pdf.AppendMode || pdf.NumberOfPages != 0 || !VirtualFile::IsOpen(pdf.InputFile)) return false;
  // An earlier error code is kept. kErrNewPageObject is set only when none was recorded.
  if (pdf.LastError == kNoError) pdf.LastError = kErrNewPageObject;
  return true;
}

}  // namespace

BOOL CCreatePDF::FinishPDF() {
  if (RefuseEmptyDocument(*this)) {
    // The path is copied before closing. The file is deleted only after its handle is closed,
    // because it was opened without delete sharing.
    const std::u16string created = DocInfo ? DocInfo->CreatedPath : std::u16string();
    ClosePDFFile();
    if (!created.empty()) DeleteFileW(created.c_str());
    // The path is cleared so that no later call deletes the path again.
    if (DocInfo) DocInfo->CreatedPath.clear();
    return 0;
  }
  // If writing fails, the output is left open.
  if (!WriteClosingObjects(*this)) return 0;
  ClosePDFFile();
  return 1;
}

BOOL CCreatePDF::FinishPDFInMemory(BYTE** document, DWORD* size) {
  if (RefuseEmptyDocument(*this)) {
    // The block is freed; the caller receives nothing.
    ClosePDFFileInMemory(nullptr, nullptr);
    if (document) *document = nullptr;
    if (size) *size = 0;
    return 0;
  }
  if (!WriteClosingObjects(*this)) return 0;
  // With an address given, the block now belongs to the caller, who frees it with free().
  ClosePDFFileInMemory(document, size);
  return 1;
}

void CCreatePDF::ClosePDFFile() {
  // Reader objects are released before the stream they use is closed.
  if (DocInfo) ReleaseReaderObjects(*DocInfo);
  if (VirtualFile::IsOpen(InputFile)) VirtualFile::Close(InputFile);
  // Setting kNoFile makes later writes fail with kErrInvalidHandle and makes a second close do
  // nothing.
  InputFile = kNoFile;
  if (DocInfo) DocInfo->File = kNoFile;
}

void CCreatePDF::ClosePDFFileInMemory(BYTE** document, DWORD* size) {
  if (DocInfo) ReleaseReaderObjects(*DocInfo);
  if (VirtualFile::IsOpen(InputFile)) VirtualFile::CloseAndDetach(InputFile, document, size);
  InputFile = kNoFile;
  if (DocInfo) DocInfo->File = kNoFile;
}
