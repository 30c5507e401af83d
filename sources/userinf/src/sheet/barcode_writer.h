// The barcode writer: turns a record's barcode settings into a barcode bitmap placed on the page
// in printer pixels, through the writer library of the symbology and, for values found in the
// page text, the regular-expression library. One writer lives for one preview or one check.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <settings/devmode.h>
#include <win/windows.h>

// Handed to the DataMatrix library when structured append is on.
#pragma pack(push, 1)
struct StructuredAppendInfo {
  BYTE total;
  BYTE index;
  BYTE padding[2];
  std::int32_t chainId;
};
#pragma pack(pop)
static_assert(sizeof(StructuredAppendInfo) == 8);

// Error codes of CBarcodeWriter::ErrorCode.
inline constexpr DWORD kBarcodeErrorLibrary = 1;     // library, argument or writer failure
inline constexpr DWORD kBarcodeErrorValue = 2;       // the value cannot be used
inline constexpr DWORD kBarcodeErrorRegExpFile = 3;  // text: the expanded path
inline constexpr DWORD kBarcodeErrorFormatFile = 4;  // text: the expanded path
inline constexpr DWORD kBarcodeErrorValueFile = 5;   // text: the expanded path

// A value file is read whole; no symbol holds a thousandth of this, so a larger file is refused
// as a value rather than read.
inline constexpr DWORD kMaxBarcodeValueFileBytes = 1024 * 1024;
// 1-D values longer than this never reach the library.
inline constexpr DWORD kMaxBarcode1DValueBytes = 50;

class CBarcodeWriter {
 public:
  using RegExpMatchFn = BOOL (*)(LPCWSTR, LPCWSTR, LPCWSTR, LPWSTR*, int*);
  using FreeResultFn = void (*)(LPWSTR);
  using WriteQRFn = HGLOBAL (*)(HGLOBAL, const char*, int, int, int, int, int, int, int, int*);
  using GetQRSizeFn = int (*)(const char*, int, int, int, int, int*);
  using WriteBarCodeFn = HGLOBAL (*)(HGLOBAL, int, const RECT*, const char*, int, int, int, int, int, int, int, int*);
  using GetBarCodeSizeFn = BOOL (*)(int, int, const RECT*, const char*, int, int, int, int, int, int, int, int*,
                                    int*, int*);
  using WriteDataMatrixFn = HGLOBAL (*)(HGLOBAL, const char*, int, int, int, int, int, int,
                                        const StructuredAppendInfo*, int*);
  using GetDataMatrixSizeFn = int (*)(int, const char*, int, int, int, int, int, int, const StructuredAppendInfo*,
                                      int*);
  using WritePDF417Fn = HGLOBAL (*)(HGLOBAL, const char*, int, int, int, int, int, int, int, int, int, int, int,
                                    int*);
  using GetPDF417SizeFn = BOOL (*)(int, const char*, int, int, int, int, int, int, int, int, int, int, int, int*,
                                   int*, int*);

  CBarcodeWriter() = default;
  ~CBarcodeWriter();
  CBarcodeWriter(const CBarcodeWriter&) = delete;
  CBarcodeWriter& operator=(const CBarcodeWriter&) = delete;

  void SetError(DWORD code, LPCWSTR text);
  BOOL FreeWriterLibraries();
  BOOL Init();
  BOOL Init(const QuorvaneDEVMODE* devmode);
  // The value in the type's code page (or a file's raw bytes), terminated, in *value; its
  // length without the terminator in *length.
  BOOL GetBarcodeValue(std::vector<BYTE>* value, DWORD* length, const QuorvaneDEVMODE* devmode);
  BOOL GetBarcodeSize(const BYTE* value, DWORD length, int* width, int* height, const QuorvaneDEVMODE* devmode);
  HGLOBAL DrawBarcode(HGLOBAL white, const BYTE* value, DWORD length, const QuorvaneDEVMODE* devmode);
  HGLOBAL CreateBarcodeImage(int* bitmapWidth, int* bitmapHeight, int* width, int* height, int* x, int* y,
                             const QuorvaneDEVMODE* devmode);
  BOOL VerifyValue(const QuorvaneDEVMODE* devmode);

  BOOL RegExpLoaded = FALSE;
  DWORD ErrorCode = 0;
  std::unique_ptr<WCHAR[]> ErrorText;
  HMODULE RegExpModule = nullptr;
  HMODULE QrModule = nullptr;
  HMODULE DataMatrixModule = nullptr;
  HMODULE Pdf417Module = nullptr;
  HMODULE OneDModule = nullptr;
  RegExpMatchFn RegExpMatch = nullptr;
  FreeResultFn FreeResult = nullptr;
  WriteQRFn WriteQR = nullptr;
  GetQRSizeFn GetQRSize = nullptr;
  WriteBarCodeFn WriteBarCodeToRectangle = nullptr;
  GetBarCodeSizeFn GetBarCodeSize = nullptr;
  WriteDataMatrixFn WriteDataMatrix = nullptr;
  GetDataMatrixSizeFn GetDataMatrixSize = nullptr;
  WritePDF417Fn WritePDF417Barcode = nullptr;
  GetPDF417SizeFn GetPDF417Size = nullptr;
  std::unique_ptr<WCHAR[]> PageText;  // the page's text for value sources 2 and 3

 private:
  BOOL Convert(LPCWSTR text, UINT codePage, std::vector<BYTE>* value, DWORD* length);
  BOOL FromPageText(std::vector<BYTE>* value, DWORD* length, UINT codePage, LPCWSTR missingText);
  BOOL JudgeWriterError(int err, const QuorvaneDEVMODE* devmode);
};

// The printed page as the writer places a barcode on it: the resolutions (exchanged on a
// landscape fax page) and the page's size in printer pixels.
struct BarcodePageGeometry {
  bool landscape;
  int xRes;
  int yRes;
  int pageWidth;
  int pageHeight;
};
BarcodePageGeometry GetBarcodePageGeometry(const QuorvaneDEVMODE* devmode);

// A new white 24-bit packed bitmap (movable global memory) of the size, with the resolutions in
// its header; NULL for a size that is not positive or does not fit in memory.
HGLOBAL CreateWhiteDib(int width, int height, int xDpi, int yDpi);
