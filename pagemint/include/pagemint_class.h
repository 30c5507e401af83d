// Pagemint's document class, exported whole: one object writes one PDF document (to a file or
// to memory) or reads one. The flat functions of <pagemint.h> are thin wrappers over it.
//
// Members return non-zero for success and 0 for failure, keeping a numeric error code in the
// object (LastError) that a later success does not clear unless a member says so.
#pragma once

#include <cstddef>

#include <win/types.h>

class VirtualFile;
struct DocumentInfo;
struct ReaderState;

// One row of the object table, indexed by object number.
struct ObjectEntry {
  DWORD offset;      // byte offset of the object header line; 0 = no such object
  DWORD generation;
  DWORD type;        // 0 free, 1 in use, 2 stored in an object stream (reader)
};
static_assert(sizeof(ObjectEntry) == 12);

// Rows of the object table: object numbers 0 to 90049.
inline constexpr DWORD kObjectTableRows = 90050;
// Pages of one document.
inline constexpr DWORD kMaxPages = 30000;

struct _IMAGE_PARAMETERS {
  LONG width;
  LONG height;
  DWORD bitsPerPixel;   // 1, 8 or 24
  DWORD decode;         // 1-bit images: 1 when palette entry 0 is black
  DWORD imageMask;
};

enum _CCITT_ENCODE_TYPE : LONG {
  CCITT_GROUP4 = -1,
  CCITT_GROUP3_1D = 0,
};

struct _CCITT_FILTER_PARAMS {
  DWORD filterType;  // 6 marks a filled record
  LONG K;
  DWORD EndOfLine;
  DWORD EncodedByteAlign;
  LONG Columns;
  LONG Rows;
  DWORD EndOfBlock;
  DWORD BlackIs1;
  LONG DamagedRowsBeforeError;
};
static_assert(sizeof(_CCITT_FILTER_PARAMS) == 36);

struct _FILTER {
  DWORD compression;
  _CCITT_FILTER_PARAMS ccitt;
};

class CCreatePDF {
 public:
  CCreatePDF();
  ~CCreatePDF();
  // Copies every field: the copy shares the output and the document information with the
  // source, so only one of the two may be destroyed.
  CCreatePDF& operator=(const CCreatePDF& other);
  CCreatePDF(const CCreatePDF&) = delete;
  // A document on the heap starts from zeroed storage: its tables (about 1.7 MB) are touched
  // only as far as the document uses them, not cleared page by page on creation.
  static void* operator new(std::size_t size);
  static void operator delete(void* p) noexcept;

  // ---- Life of the output and the document ----
  BOOL CreatePDF(LPCSTR path);
  BOOL CreatePDFW(LPCWSTR path);
  BOOL CreatePDFFile(LPCSTR path);
  BOOL CreatePDFFileW(LPCWSTR path);
  BOOL CreatePDFInMemory(BYTE* document, DWORD size);
  BOOL CreatePDFFileInMemory(BYTE* document, DWORD size);
  BOOL FinishPDF();
  BOOL FinishPDFInMemory(BYTE** document, DWORD* size);
  void ClosePDFFile();
  void ClosePDFFileInMemory(BYTE** document, DWORD* size);

  // ---- Object writing ----
  DWORD ObjectStart(BOOL dictionary, BOOL lineEnd);
  DWORD ObjectStart(DWORD number, BOOL dictionary, BOOL lineEnd);
  DWORD ObjectStartNewGen(DWORD number, BOOL dictionary, BOOL lineEnd, BOOL newGeneration);
  BOOL ObjectEnd(BOOL dictionary);
  BOOL ObjectExistsAlready(DWORD number);
  DWORD ReserveOneObject();
  DWORD ReservePagesRootObject();
  DWORD GetCurrentObject();
  void SetCurrentObject(DWORD number);
  DWORD GetNextObject();
  void InitObjectList();
  void InitPageObjectsList();
  void InitAppendedPageObjectsList();

  // ---- Byte output ----
  DWORD WriteToPDFFile(const char* text, BOOL lineEnd);
  DWORD WriteRawDataToPDFFile(const void* data, DWORD count);
  BOOL WriteEolToPDFFile();
  void SetChar13(DWORD flag);
  DWORD UseChar13();

  // ---- Streams ----
  DWORD BeginStream();
  BOOL EndStream();
  void MarkStreamBegining();
  void MarkStreamEnd();
  DWORD GetStreamLength();
  DWORD WriteStreamLengthObject();
  DWORD WriteDataStreamObject(HGLOBAL data, DWORD size);

  // ---- Document objects ----
  BOOL WritePDFHeader(const char* title, const char* creator);
  DWORD CreateOutlinesObject(DWORD count);
  DWORD CreateCatalogObject(DWORD pagesRoot, DWORD outlines);
  DWORD CreatePagesRootObject();
  DWORD CreatePageObject(DWORD parent, DWORD resourceKind, DWORD resourceNr, DWORD procSetNr,
                         const char* resourceName, SIZE pageSize);
  DWORD CreateProcSetObject(DWORD imageKind, BOOL text);
  DWORD CreateFontObject();
  BOOL WriteXref();
  DWORD GetCatalogObjectNr();
  DWORD GetOutlinesObjectNr();
  DWORD GetPagesRootObjectNr();
  DWORD GetPageObjectNumber(DWORD page);
  DWORD GetTotalPageNumber();
  DWORD GetCurrentPageNumber();
  DWORD GetNumberOfPages();

  // ---- Bitmap pages ----
  BOOL SaveDIBAsPDFPage(HGLOBAL bitmap, LPCSTR codecLibrary);
  BOOL SaveDIBAsPDFPageW(HGLOBAL bitmap, LPCWSTR codecLibrary);
  BOOL SaveDIBAsColorPDFPage(HGLOBAL bitmap, LPCSTR codecLibrary, DWORD compression,
                             DWORD quality);
  BOOL SaveDIBAsColorPDFPageW(HGLOBAL bitmap, LPCWSTR codecLibrary, DWORD compression,
                              DWORD quality);
  // paletteEntries: entries of the indexed colour space of an 8-bit image (0 for others).
  DWORD CreateImageXObject(_IMAGE_PARAMETERS image, const BYTE* data, DWORD size,
                           _FILTER filter, DWORD paletteEntries = 256);
  SIZE GetDIBImageSize(HGLOBAL bitmap);
  DWORD GetDIBBitsPerPixel(HGLOBAL bitmap);
  SIZE GetDIBDPI(HGLOBAL bitmap);
  SIZE CalculatePageSizeFromPixelsAndDPI(DWORD width, DWORD height, DWORD xDpi, DWORD yDpi);
  BOOL CheckDIBPaletteOrder(HGLOBAL bitmap, DWORD* firstIsBlack);
  HGLOBAL ExtractPaletteFromDIB(HGLOBAL bitmap, DWORD* size);
  BOOL SetCCITTFilterParams(_CCITT_FILTER_PARAMS* params, LONG columns, LONG rows, LONG k,
                            BOOL blackIs1, BOOL endOfLine, BOOL encodedByteAlign,
                            BOOL endOfBlock, LONG damagedRowsBeforeError);
  BOOL IsCompession_NO_COMPRESSION(DWORD code);
  BOOL IsCompession_ASCII_HEX_DECODE(DWORD code);
  BOOL IsCompession_ASCII_85_DECODE(DWORD code);
  BOOL IsCompession_LZW_DECODE(DWORD code);
  BOOL IsCompession_FLAT_DECODE(DWORD code);
  BOOL IsCompession_RUNLENGTH_DECODE(DWORD code);
  BOOL IsCompession_CCITT_FAX_DECODE(DWORD code);
  BOOL IsCompession_DCT_JPEG_DECODE(DWORD code);
  BOOL IsCompession_NOT_SPECIFIED(DWORD code);

  // ---- Image encoders: a new global block of stream bytes, all ones on failure ----
  HGLOBAL ConvertDIB2PDFImage(HGLOBAL bitmap, DWORD* size, DWORD compression,
                              LPCSTR codecLibrary, DWORD quality);
  HGLOBAL ConvertDIB2PDFImageW(HGLOBAL bitmap, DWORD* size, DWORD compression,
                               LPCWSTR codecLibrary, DWORD quality);
  HGLOBAL ConvertDIB2UncompressedPDFImage(HGLOBAL bitmap, DWORD* size);
  HGLOBAL ConvertDIB2RLEPDFImage(HGLOBAL bitmap, DWORD* size, DWORD compression);
  BOOL RLEEncriptLine(const BYTE* row, DWORD length, BYTE* output, DWORD* outputLength);
  HGLOBAL ConvertDIB2FlatePDFImage(HGLOBAL bitmap, DWORD* size, DWORD compression, int level);
  HGLOBAL ConvertDIB2CcittPDFImage(HGLOBAL bitmap, DWORD* size, LPCSTR codecLibrary);
  HGLOBAL ConvertDIB2CcittPDFImageW(HGLOBAL bitmap, DWORD* size, LPCWSTR codecLibrary);
  HGLOBAL ConvertDIB2CcittPDFImageFileW(HGLOBAL bitmap, DWORD* size, LPCWSTR codecLibrary);
  HGLOBAL ConvertDIB2DctJpegPDFImage(HGLOBAL bitmap, DWORD* size, LPCSTR codecLibrary,
                                     DWORD quality, DWORD compression);
  HGLOBAL ConvertDIB2DctJpegPDFImageW(HGLOBAL bitmap, DWORD* size, LPCWSTR codecLibrary,
                                      DWORD quality, DWORD compression);
  HGLOBAL ConvertDIB2DctJpegPDFImageFileW(HGLOBAL bitmap, DWORD* size, LPCWSTR codecLibrary,
                                          DWORD quality, DWORD compression);

  // ---- Appending (defined with the reader) ----
  BOOL CreatePagesRootObjectForAppend();
  BOOL WriteXrefForAppend();
  // Before the first write of an appended part: moves the output to the old document's end
  // and starts a new line there.
  BOOL MoveToEndForAppend();

  // ---- Document information ----
  BOOL SetTitleA(LPCSTR text);
  BOOL SetTitleW(LPCWSTR text);
  BOOL SetAuthorA(LPCSTR text);
  BOOL SetAuthorW(LPCWSTR text);
  BOOL SetSubjectA(LPCSTR text);
  BOOL SetSubjectW(LPCWSTR text);
  BOOL SetKeywordsA(LPCSTR text);
  BOOL SetKeywordsW(LPCWSTR text);
  BOOL GetTitleA(LPSTR text, DWORD* size);
  BOOL GetTitleW(LPWSTR text, DWORD* size);
  BOOL GetAuthorA(LPSTR text, DWORD* size);
  BOOL GetAuthorW(LPWSTR text, DWORD* size);
  BOOL GetSubjectA(LPSTR text, DWORD* size);
  BOOL GetSubjectW(LPWSTR text, DWORD* size);
  BOOL GetKeywordsA(LPSTR text, DWORD* size);
  BOOL GetKeywordsW(LPWSTR text, DWORD* size);
  // Unchecked setters for the reader, which fills the texts from a document's /Info.
  void SetTitle(LPCWSTR text);
  void SetAuthor(LPCWSTR text);
  void SetSubject(LPCWSTR text);
  void SetKeywords(LPCWSTR text);

  // ---- Errors ----
  DWORD PDF_GetLastError();
  void PDF_SetLastError(DWORD code);
  // Copies the text of LastError (at most 511 characters and a NUL) into a buffer of at least
  // 512 bytes; 0 for a null buffer.
  BOOL GetLastPDFErrorText(char* text);

  // ---- Reading (defined with the reader) ----
  BOOL OpenPDFFile(LPCSTR path);
  BOOL OpenPDFFileW(LPCWSTR path);
  BOOL OpenPDFFileInMemory(const BYTE* document, DWORD size);
  DWORD BuildObjectListFromFile();
  HGLOBAL LoadImageFromPDF(DWORD page);
  HGLOBAL LoadImageAndInfoFromPDF(DWORD page, DWORD* first, DWORD* second);

  // ---- Reading: objects, values and image decoders (defined with the reader) ----
  DWORD GetObjectSize(DWORD number);
  HGLOBAL LoadObject(DWORD number);
  DWORD GetRealObjectNumber(DWORD offset);
  DWORD GetObjectType(const BYTE* text, DWORD length);
  HGLOBAL LoadPDFIntoDIBW(LPCWSTR path, DWORD page);
  HGLOBAL LoadPDFIntoDIB(LPCSTR path, DWORD page);
  HGLOBAL LoadPalette(DWORD bitsPerComponent, DWORD hival, DWORD number);
  int LoadPageObject(DWORD number);
  int ParseKids(const BYTE* text, DWORD length);
  int ParseContentStream(const char* text);
  DWORD IsDelimiter(char c);
  DWORD IsNumber(char c);
  DWORD IsValidChar(char c);
  int IsFlagSet(BYTE* buffer, DWORD length, const char* text);
  BYTE* GetKeyBeginning(BYTE* buffer, DWORD length, const char* text);
  DWORD GetKeyBeginningByteOffset(BYTE* buffer, DWORD length, const char* text);
  int GetFirstValue(BYTE* buffer, DWORD length, DWORD* first, DWORD* second);
  int GetValue(BYTE* buffer, DWORD length, const char* key, DWORD* first, DWORD* second);
  int GetValue(BYTE* buffer, DWORD length, const char* key, DWORD* value);
  int GetValueFromArray(BYTE* buffer, DWORD length, const char* key, DWORD* first, DWORD* second);
  int GetKeyWithValue(BYTE* buffer, DWORD length, const char* key, char* out, DWORD* size);
  int GetStringValue(BYTE* buffer, DWORD length, const char* key, char* out, DWORD* size);
  int GetStringValue2W(BYTE* buffer, DWORD length, const char* key, WCHAR** out, DWORD* outLength);
  int GetStringValue2A(BYTE* buffer, DWORD length, const char* key, char** out, DWORD* outLength);
  int IsDictionary(BYTE* buffer, DWORD length, int* result, const char* key);
  int IsReference(BYTE* buffer, DWORD length, const char* key);
  int GetValueFromReference(DWORD number, DWORD* value);
  int GetProcSetData(BYTE* buffer, DWORD length);
  HGLOBAL CreateDIBFromUncompressedData(HGLOBAL data, DWORD width, DWORD height, int type, HGLOBAL palette);
  HGLOBAL CreateDIBFromFLATEData(HGLOBAL data, DWORD width, DWORD height, DWORD type, HGLOBAL palette);
  HGLOBAL CreateDIBFromRLEData(HGLOBAL data, DWORD width, DWORD height, DWORD type, HGLOBAL palette);
  int DecriptRLEData(BYTE* data, DWORD length, HGLOBAL bitmap);
  HGLOBAL CreateDIBFromCCITTData(HGLOBAL data, DWORD width, DWORD height);
  HGLOBAL CreateDIBFromJPEGData(HGLOBAL data);

  // ---- Writer fields ----
  VirtualFile* InputFile;  // all ones when no output is open
  DWORD BytePosition;
  DWORD StreamBeginMark;
  DWORD StreamEndMark;
  WCHAR DefaultCreatorText[MAX_PATH];
  DWORD CurrentObjectNr;
  ObjectEntry ObjectTable[kObjectTableRows];
  DWORD PageObjectTable[kMaxPages + 1];  // writer: entries 1..30000; reader: from entry 0
  DWORD NumberOfPages;
  DWORD CurrentPageNumber;
  DWORD Char13;
  DWORD LastError;
  DWORD CatalogObjectNr;
  DWORD OutlinesObjectNr;
  DWORD PagesRootObjectNr;

  // ---- Append fields ----
  DWORD AppendMode;
  DWORD FirstAppendedPagePending;
  DWORD OldCatalogObjectNr;
  DWORD OldPagesRootObjectNr;
  DWORD AppendedPageObjects[kMaxPages];
  DWORD AppendedPageCount;

  DocumentInfo* DocInfo;

  // ---- Reader fields ----
  DWORD ObjectCount;
  DWORD CatalogGeneration;
  DWORD InfoObjectNr;
  DWORD InfoGeneration;
  char TrailerIdLine[128];
  char TrailerEncryptLine[128];
  // The reader's further state; created and destroyed with the object.
  ReaderState* Reader;
};
