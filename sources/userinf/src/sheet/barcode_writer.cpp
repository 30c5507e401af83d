#include "sheet/barcode_writer.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include <drvui/utilities.h>
#include <settings/devmode.h>
#include <settings/job_handover.h>
#include <settings/output_settings.h>
#include <settings/printer_key.h>
#include <win/layer.h>

namespace {

constexpr int kTypeQr = 0;
constexpr int kTypeDataMatrix = 1;
constexpr int kTypePdf417 = 2;
constexpr int kType1D = 3;
constexpr DWORD kNameChars = 512;
constexpr SHORT kLandscape = 2;

template <typename F>
F Entry(HMODULE module, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// 0.5 added and the fraction cut off, kept inside an int.
int Rounded(double v) {
  v += 0.5;
  if (!(v > INT_MIN)) return INT_MIN;
  if (!(v < INT_MAX)) return INT_MAX;
  return static_cast<int>(v);
}

std::u16string ReadName(BOOL (*getter)(const QuorvaneDEVMODE*, LPWSTR, DWORD*), const QuorvaneDEVMODE* devmode) {
  WCHAR name[kNameChars] = {};
  DWORD size = sizeof name;
  if (!getter(devmode, name, &size)) return {};
  return name;
}

std::u16string Expanded(const std::u16string& name, const QuorvaneDEVMODE* devmode) {
  WCHAR out[kSettingsPathChars] = {};
  // An unresolved name stays in the output as it was, and is then simply not found.
  ExpandPathWithRecordedEnvVars(devmode, name.c_str(), out);
  return out;
}

// The whole file into a zero-filled buffer `extra` bytes longer than the file; false when it
// cannot be opened or read, or is larger than `limit` (then *tooLarge).
bool ReadWholeFile(const std::u16string& path, DWORD extra, DWORD limit, std::vector<BYTE>& data, DWORD& read,
                   bool* tooLarge) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size{};
  bool ok = GetFileSizeEx(f, &size) && size.QuadPart >= 0;
  if (ok && static_cast<std::uint64_t>(size.QuadPart) > limit) {
    if (tooLarge) *tooLarge = true;
    ok = false;
  }
  if (ok) {
    try {
      data.assign(static_cast<std::size_t>(size.QuadPart) + extra, 0);
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  read = 0;
  while (ok && read < size.QuadPart) {
    DWORD got = 0;
    if (!ReadFile(f, data.data() + read, static_cast<DWORD>(size.QuadPart) - read, &got, nullptr)) ok = false;
    if (got == 0) break;  // the file shrank while being read
    read += got;
  }
  CloseHandle(f);
  return ok;
}

// A regular-expression or format file as UTF-16 text after its byte-order mark. The file's
// bytes must make whole UTF-16 units after the mark; an empty or odd-sized file gives no text.
bool ReadPatternFile(const std::u16string& path, std::u16string& text, bool& opened) {
  std::vector<BYTE> data;
  DWORD read = 0;
  opened = ReadWholeFile(path, 2, UINT32_MAX - 2, data, read, nullptr);
  if (!opened || read < 2 || read % 2 != 0) return false;
  text.assign((read - 2) / 2, u'\0');
  std::memcpy(text.data(), data.data() + 2, read - 2);
  text.resize(winlayer::Length(text.c_str()));  // up to the first terminator, as a C text reads
  return true;
}

}  // namespace

CBarcodeWriter::~CBarcodeWriter() {
  if (RegExpModule) FreeLibrary(RegExpModule);
  FreeWriterLibraries();
}

void CBarcodeWriter::SetError(DWORD code, LPCWSTR text) {
  if (ErrorCode != 0) return;
  ErrorCode = code;
  ErrorText.reset();
  if (!text) return;
  const std::size_t n = winlayer::Length(text);
  ErrorText.reset(new (std::nothrow) WCHAR[n + 1]);
  if (ErrorText) std::memcpy(ErrorText.get(), text, (n + 1) * sizeof(WCHAR));
}

BOOL CBarcodeWriter::FreeWriterLibraries() {
  for (HMODULE* m : {&QrModule, &DataMatrixModule, &OneDModule, &Pdf417Module}) {
    if (*m) FreeLibrary(*m);
    *m = nullptr;
  }
  WriteQR = nullptr;
  GetQRSize = nullptr;
  WriteBarCodeToRectangle = nullptr;
  GetBarCodeSize = nullptr;
  WriteDataMatrix = nullptr;
  GetDataMatrixSize = nullptr;
  WritePDF417Barcode = nullptr;
  GetPDF417Size = nullptr;
  return TRUE;
}

BOOL CBarcodeWriter::Init() {
  if (RegExpLoaded) return TRUE;
  RegExpModule = LoadDriverModule(u"QxRegExp.dll");
  if (!RegExpModule) {
    SetError(kBarcodeErrorLibrary, u"Could not load Regular Expression dll");
    return FALSE;
  }
  RegExpMatch = Entry<RegExpMatchFn>(RegExpModule, "RegExpMatch");
  FreeResult = Entry<FreeResultFn>(RegExpModule, "FreeResult");
  if (!RegExpMatch || !FreeResult) {
    RegExpMatch = nullptr;
    FreeResult = nullptr;
    FreeLibrary(RegExpModule);
    RegExpModule = nullptr;
    SetError(kBarcodeErrorLibrary, u"Error loading Regular Expression dll");
    return FALSE;
  }
  RegExpLoaded = TRUE;
  return TRUE;
}

BOOL CBarcodeWriter::Init(const QuorvaneDEVMODE* devmode) {
  struct Library {
    LPCWSTR file;
    HMODULE* module;
    const char* write;
    const char* size;
    void* writeSlot;
    void* sizeSlot;
    LPCWSTR failure;
  };
  const int type = DEVMODE_GetBarcodeType(devmode);
  const Library lib =
      type == kTypeDataMatrix ? Library{u"Barcodedm.dll", &DataMatrixModule, "pdrel_WriteDataMatrix",
                                        "pdrel_GetDataMatrixSize", &WriteDataMatrix, &GetDataMatrixSize,
                                        u"Could not load DataMatrix dll"}
      : type == kTypePdf417 ? Library{u"Barcodep417.dll", &Pdf417Module, "pdrel_WritePDF417Barcode",
                                      "pdrel_GetPDF417Size", &WritePDF417Barcode, &GetPDF417Size,
                                      u"Could not load P417 dll"}
      : type == kType1D     ? Library{u"Barcode1d.dll", &OneDModule, "pdrel_WriteBarCodeToRectangle",
                                  "pdrel_GetBarCodeSize", &WriteBarCodeToRectangle, &GetBarCodeSize,
                                  u"Could not load 1D dll"}
                            : Library{u"Barcodeqr.dll", &QrModule, "pdrel_WriteQR", "pdrel_GetQRSize", &WriteQR,
                                      &GetQRSize, u"Could not load QR dll"};
  if (*lib.module) return TRUE;
  *lib.module = LoadDriverModule(lib.file);
  if (!*lib.module) {
    SetError(kBarcodeErrorLibrary, u"Could not load barcode dll");
    return FALSE;
  }
  void* write = reinterpret_cast<void*>(GetProcAddress(*lib.module, lib.write));
  void* size = reinterpret_cast<void*>(GetProcAddress(*lib.module, lib.size));
  if (!write || !size) {
    FreeLibrary(*lib.module);
    *lib.module = nullptr;
    SetError(kBarcodeErrorLibrary, lib.failure);
    return FALSE;
  }
  // Every entry-point slot is a plain function pointer of its own type.
  std::memcpy(lib.writeSlot, &write, sizeof write);
  std::memcpy(lib.sizeSlot, &size, sizeof size);
  return TRUE;
}

BOOL CBarcodeWriter::Convert(LPCWSTR text, UINT codePage, std::vector<BYTE>* value, DWORD* length) {
  const int n = WideCharToMultiByte(codePage, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n > 1) {
    value->assign(static_cast<std::size_t>(n), 0);
    if (WideCharToMultiByte(codePage, 0, text, -1, reinterpret_cast<LPSTR>(value->data()), n, nullptr, nullptr) ==
        n) {
      *length = static_cast<DWORD>(n - 1);
      return TRUE;
    }
  }
  value->clear();
  SetError(kBarcodeErrorValue, u"Unicode ANSI conversion failed");
  return FALSE;
}

BOOL CBarcodeWriter::FromPageText(std::vector<BYTE>* value, DWORD* length, UINT codePage, LPCWSTR missingText) {
  if (!PageText) {
    SetError(kBarcodeErrorValue, missingText);
    return FALSE;
  }
  return Convert(PageText.get(), codePage, value, length);
}

BOOL CBarcodeWriter::GetBarcodeValue(std::vector<BYTE>* value, DWORD* length, const QuorvaneDEVMODE* devmode) {
  if (!value || !length || !devmode) {
    SetError(kBarcodeErrorLibrary, nullptr);
    return FALSE;
  }
  const UINT codePage = DEVMODE_GetBarcodeType(devmode) == kTypeQr ? CP_UTF8 : GetACP();
  switch (DEVMODE_GetBarcodeValueSource(devmode)) {
    case 0: {
      DWORD size = 0;
      REG_GetBarcodeValue(devmode, nullptr, &size);
      if (size == 0) {
        SetError(kBarcodeErrorValue, u"Empty string");
        return FALSE;
      }
      std::vector<WCHAR> text(size / sizeof(WCHAR) + 1, u'\0');
      DWORD got = static_cast<DWORD>(text.size() * sizeof(WCHAR));
      REG_GetBarcodeValue(devmode, text.data(), &got);
      return Convert(text.data(), codePage, value, length);
    }
    case 1: {
      const std::u16string path = Expanded(ReadName(REG_GetBarcodeValueFile, devmode), devmode);
      bool tooLarge = false;
      DWORD read = 0;
      if (!ReadWholeFile(path, 1, kMaxBarcodeValueFileBytes, *value, read, &tooLarge)) {
        value->clear();
        SetError(tooLarge ? kBarcodeErrorValue : kBarcodeErrorValueFile, tooLarge ? nullptr : path.c_str());
        return FALSE;
      }
      *length = read;
      return TRUE;
    }
    case 2: {
      const std::u16string expressionName = ReadName(REG_GetBarcodeRegExpFile, devmode);
      const std::u16string formatName = ReadName(REG_GetBarcodeRegExpFormatFile, devmode);
      const std::u16string expressionPath = Expanded(expressionName, devmode);
      const std::u16string formatPath = Expanded(formatName, devmode);
      std::u16string expression, format;
      bool opened = false;
      const bool haveExpression = ReadPatternFile(expressionPath, expression, opened);
      if (!opened) {
        if (!expressionName.empty()) SetError(kBarcodeErrorRegExpFile, expressionPath.c_str());
        return FromPageText(value, length, codePage, u"Page empty");
      }
      const bool haveFormat = ReadPatternFile(formatPath, format, opened);
      if (!opened) {
        if (!formatName.empty()) SetError(kBarcodeErrorFormatFile, formatPath.c_str());
        return FromPageText(value, length, codePage, u"Page empty");
      }
      LPWSTR result = nullptr;
      int resultLength = 0;
      if (haveExpression && haveFormat && RegExpMatch &&
          RegExpMatch(expression.c_str(), PageText.get(), format.c_str(), &result, &resultLength) && result) {
        const BOOL ok = Convert(result, codePage, value, length);
        if (FreeResult) FreeResult(result);
        return ok;
      }
      SetError(kBarcodeErrorValue, u"Regular expression does not match");
      return FALSE;
    }
    case 3:
      return FromPageText(value, length, codePage, u"Value not set");
    default:
      return FALSE;
  }
}

namespace {

struct OneDLayout {
  RECT rectangle{};
  int direction = 0;
};

OneDLayout LayoutOf1D(const QuorvaneDEVMODE* devmode) {
  OneDLayout l;
  const int orientation = DEVMODE_GetBarcodeOrientation(devmode);
  const WORD stored = DEVMODE_GetBarcode1DHeight(devmode);
  const LONG height = DEVMODE_IsBarcode1DHeightEnabled(devmode) && stored > 0 ? stored - 1 : 0;
  switch (orientation) {
    case 0: l.rectangle.bottom = height; l.direction = 0; break;
    case 1: l.rectangle.right = height; l.direction = 2; break;
    case 2: l.rectangle.bottom = height; l.direction = 1; break;
    case 3: l.rectangle.right = height; l.direction = 3; break;
    default: break;
  }
  return l;
}

StructuredAppendInfo AppendOf(const QuorvaneDEVMODE* devmode) {
  StructuredAppendInfo a{};
  a.total = DEVMODE_GetBarcodeDmAppendTotal(devmode);
  a.index = DEVMODE_GetBarcodeDmAppendIndex(devmode);
  a.chainId = DEVMODE_GetBarcodeDmAppendChainId(devmode);
  return a;
}

}  // namespace

BOOL CBarcodeWriter::JudgeWriterError(int err, const QuorvaneDEVMODE* devmode) {
  const int badValue = DEVMODE_GetBarcodeType(devmode) == kType1D ? -4 : -3;
  if (err == -1 || err == badValue) {
    SetError(kBarcodeErrorValue, nullptr);
  } else if (err != 0) {
    const std::u16string number = winlayer::FromUtf8(std::to_string(err));
    SetError(kBarcodeErrorLibrary, number.c_str());
  }
  return err == 0 ? TRUE : FALSE;
}

BOOL CBarcodeWriter::GetBarcodeSize(const BYTE* value, DWORD length, int* width, int* height,
                                    const QuorvaneDEVMODE* devmode) {
  if (!value || !width || !height || !devmode) {
    SetError(kBarcodeErrorLibrary, nullptr);
    return FALSE;
  }
  const auto* text = reinterpret_cast<const char*>(value);
  const int n = static_cast<int>(length);
  const int orientation = DEVMODE_GetBarcodeOrientation(devmode);
  int err = 0;
  switch (DEVMODE_GetBarcodeType(devmode)) {
    case kTypeDataMatrix: {
      if (!GetDataMatrixSize) break;
      const StructuredAppendInfo append = AppendOf(devmode);
      const int side = GetDataMatrixSize(0, text, n + 1, DEVMODE_GetBarcodeDmModuleSize(devmode), 0, 0, orientation,
                                         DEVMODE_GetBarcodeDmQuietZone(devmode),
                                         DEVMODE_IsBarcodeDmAppendEnabled(devmode) ? &append : nullptr, &err);
      *width = *height = side + 1;
      return JudgeWriterError(err, devmode);
    }
    case kTypePdf417: {
      if (!GetPDF417Size) break;
      GetPDF417Size(0, text, n, DEVMODE_IsBarcodeP417TruncatedEnabled(devmode), DEVMODE_GetBarcodeP417Columns(devmode),
                    DEVMODE_GetBarcodeP417Rows(devmode), DEVMODE_GetBarcodeP417EcLevel(devmode),
                    DEVMODE_GetBarcodeP417ColumnWidth(devmode), DEVMODE_GetBarcodeP417ColumnHeight(devmode), 0, 0,
                    orientation, DEVMODE_GetBarcodeP417QuietZone(devmode), width, height, &err);
      *width += 1;
      *height += 1;
      return JudgeWriterError(err, devmode);
    }
    case kType1D: {
      if (length > kMaxBarcode1DValueBytes) {
        SetError(kBarcodeErrorValue, nullptr);
        *width = *height = 0;
        return FALSE;
      }
      if (!GetBarCodeSize) break;
      const OneDLayout l = LayoutOf1D(devmode);
      GetBarCodeSize(0, DEVMODE_GetBarcode1DSubtype(devmode), &l.rectangle, text, l.direction,
                     DEVMODE_IsBarcode1DWriteTextEnabled(devmode), DEVMODE_GetBarcode1DMinimalBarWidth(devmode),
                     DEVMODE_GetBarcode1DMinimalSpaceWidth(devmode), DEVMODE_GetBarcode1DRatio(devmode),
                     DEVMODE_GetBarcode1DQuietZone(devmode), 0, width, height, &err);
      *width += 1;
      *height += 1;
      return JudgeWriterError(err, devmode);
    }
    default: {
      if (!GetQRSize) break;
      const int side = GetQRSize(text, n, DEVMODE_GetBarcodeQrModuleSize(devmode), DEVMODE_GetBarcodeQrQuietZone(devmode),
                                 DEVMODE_GetBarcodeQrEcLevel(devmode), &err);
      *width = *height = side;
      return JudgeWriterError(err, devmode);
    }
  }
  SetError(kBarcodeErrorLibrary, nullptr);  // the type's library is not loaded
  return FALSE;
}

HGLOBAL CBarcodeWriter::DrawBarcode(HGLOBAL white, const BYTE* value, DWORD length, const QuorvaneDEVMODE* devmode) {
  if (!white || !value || !devmode) {
    SetError(kBarcodeErrorLibrary, nullptr);
    return nullptr;
  }
  const auto* text = reinterpret_cast<const char*>(value);
  const int n = static_cast<int>(length);
  const int orientation = DEVMODE_GetBarcodeOrientation(devmode);
  int err = 0;
  HGLOBAL drawn = nullptr;
  switch (DEVMODE_GetBarcodeType(devmode)) {
    case kTypeDataMatrix: {
      if (!WriteDataMatrix) break;
      const StructuredAppendInfo append = AppendOf(devmode);
      drawn = WriteDataMatrix(white, text, n + 1, DEVMODE_GetBarcodeDmModuleSize(devmode), 0, 0, orientation,
                              DEVMODE_GetBarcodeDmQuietZone(devmode),
                              DEVMODE_IsBarcodeDmAppendEnabled(devmode) ? &append : nullptr, &err);
      JudgeWriterError(err, devmode);
      return drawn;
    }
    case kTypePdf417:
      if (!WritePDF417Barcode) break;
      drawn = WritePDF417Barcode(white, text, n, DEVMODE_IsBarcodeP417TruncatedEnabled(devmode),
                                 DEVMODE_GetBarcodeP417Columns(devmode), DEVMODE_GetBarcodeP417Rows(devmode),
                                 DEVMODE_GetBarcodeP417EcLevel(devmode), DEVMODE_GetBarcodeP417ColumnWidth(devmode),
                                 DEVMODE_GetBarcodeP417ColumnHeight(devmode), 0, 0, orientation,
                                 DEVMODE_GetBarcodeP417QuietZone(devmode), &err);
      JudgeWriterError(err, devmode);
      return drawn;
    case kType1D: {
      if (length > kMaxBarcode1DValueBytes) {
        SetError(kBarcodeErrorValue, nullptr);
        return nullptr;
      }
      if (!WriteBarCodeToRectangle) break;
      const OneDLayout l = LayoutOf1D(devmode);
      drawn = WriteBarCodeToRectangle(white, DEVMODE_GetBarcode1DSubtype(devmode), &l.rectangle, text, l.direction,
                                      DEVMODE_IsBarcode1DWriteTextEnabled(devmode),
                                      DEVMODE_GetBarcode1DMinimalBarWidth(devmode),
                                      DEVMODE_GetBarcode1DMinimalSpaceWidth(devmode),
                                      DEVMODE_GetBarcode1DRatio(devmode), DEVMODE_GetBarcode1DQuietZone(devmode), 0,
                                      &err);
      JudgeWriterError(err, devmode);
      return drawn;
    }
    default:
      if (!WriteQR) break;
      drawn = WriteQR(white, text, n, DEVMODE_GetBarcodeQrModuleSize(devmode), 0, 0, orientation,
                      DEVMODE_GetBarcodeQrQuietZone(devmode), DEVMODE_GetBarcodeQrEcLevel(devmode), &err);
      JudgeWriterError(err, devmode);
      return drawn;
  }
  SetError(kBarcodeErrorLibrary, nullptr);
  return nullptr;
}

HGLOBAL CreateWhiteDib(int width, int height, int xDpi, int yDpi) {
  if (width <= 0 || height <= 0) return nullptr;
  const std::uint64_t stride = (static_cast<std::uint64_t>(width) + 1) * 3 / 4 * 4;
  const std::uint64_t bytes = 40 + stride * static_cast<std::uint64_t>(height);
  if (bytes > SIZE_MAX / 2) return nullptr;
  HGLOBAL dib = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<SIZE_T>(bytes));
  if (!dib) return nullptr;
  auto* p = static_cast<BYTE*>(GlobalLock(dib));
  if (!p) {
    GlobalFree(dib);
    return nullptr;
  }
  BITMAPINFOHEADER h{};
  h.biSize = 40;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = 24;
  h.biCompression = BI_RGB;
  h.biXPelsPerMeter = static_cast<LONG>(xDpi * 39.37 + 0.5);
  h.biYPelsPerMeter = static_cast<LONG>(yDpi * 39.37 + 0.5);
  std::memcpy(p, &h, sizeof h);
  std::memset(p + 40, 0xFF, static_cast<std::size_t>(bytes - 40));
  GlobalUnlock(dib);
  return dib;
}

BarcodePageGeometry GetBarcodePageGeometry(const QuorvaneDEVMODE* devmode) {
  BarcodePageGeometry g{};
  g.landscape = DEVMODE_GetOrientation(devmode) == kLandscape;
  const bool swapped = g.landscape && DEVMODE_IsFaxOutputEnabled(devmode);
  g.xRes = swapped ? DEVMODE_GetYDPI(devmode) : DEVMODE_GetXDPI(devmode);
  g.yRes = swapped ? DEVMODE_GetXDPI(devmode) : DEVMODE_GetYDPI(devmode);
  const double paperWidth = DEVMODE_GetScaledPaperWidth(devmode);
  const double paperLength = DEVMODE_GetScaledPaperLength(devmode);
  g.pageWidth = Rounded((g.landscape ? paperLength : paperWidth) / 254 * g.xRes);
  g.pageHeight = Rounded((g.landscape ? paperWidth : paperLength) / 254 * g.yRes);
  return g;
}

HGLOBAL CBarcodeWriter::CreateBarcodeImage(int* bitmapWidth, int* bitmapHeight, int* width, int* height, int* x,
                                           int* y, const QuorvaneDEVMODE* devmode) {
  if (!bitmapWidth || !bitmapHeight || !width || !height || !x || !y || !devmode) {
    SetError(kBarcodeErrorLibrary, nullptr);
    return nullptr;
  }
  if (!Init() || !Init(devmode)) return nullptr;
  std::vector<BYTE> value;
  DWORD length = 0;
  if (!GetBarcodeValue(&value, &length, devmode)) return nullptr;
  *bitmapWidth = *bitmapHeight = 0;
  if (!GetBarcodeSize(value.data(), length, bitmapWidth, bitmapHeight, devmode)) return nullptr;

  const BarcodePageGeometry page = GetBarcodePageGeometry(devmode);
  const bool swapped = page.landscape && DEVMODE_IsFaxOutputEnabled(devmode);
  const int xRes = page.xRes, yRes = page.yRes, pageWidth = page.pageWidth, pageHeight = page.pageHeight;

  *width = *bitmapWidth;
  *height = *bitmapHeight;
  // A resolution of 0 makes a page of no pixels, on which nothing fits; it is never divided by.
  if (xRes <= 0 || yRes <= 0) return nullptr;
  if (xRes != yRes) {
    if (swapped)
      *width = Rounded(static_cast<double>(*bitmapWidth) / yRes * xRes);
    else
      *height = Rounded(static_cast<double>(*bitmapHeight) / xRes * yRes);
  }
  if (*width > pageWidth || *height > pageHeight) return nullptr;

  HGLOBAL white = CreateWhiteDib(*bitmapWidth, *bitmapHeight, xRes, yRes);
  HGLOBAL image = white ? DrawBarcode(white, value.data(), length, devmode) : nullptr;
  if (!white) SetError(kBarcodeErrorLibrary, nullptr);
  if (white) GlobalFree(white);

  *x = *y = 0;
  double xOffset = DEVMODE_GetBarcodeXOffset(devmode);
  double yOffset = DEVMODE_GetBarcodeYOffset(devmode);
  const int unit = DEVMODE_GetBarcodeUnit(devmode);
  int dx = static_cast<int>(xOffset), dy = static_cast<int>(yOffset);
  if (unit == 1 || unit == 2) {
    const double per = unit == 1 ? 254 : 100;
    dx = Rounded(xOffset / per * xRes);
    dy = Rounded(yOffset / per * yRes);
  }
  switch (DEVMODE_GetBarcodeAlign(devmode)) {
    case 0: *x = dx; break;
    case 1: *x = Rounded((static_cast<double>(pageWidth) - *width) * 0.5) + dx; break;
    case 2: *x = pageWidth - *width - dx; break;
    default: break;
  }
  switch (DEVMODE_GetBarcodeVerticalAlign(devmode)) {
    case 0: *y = dy; break;
    case 1: *y = Rounded((static_cast<double>(pageHeight) - *height) * 0.5) + dy; break;
    case 2: *y = pageHeight - *height - dy; break;
    default: break;
  }
  return image;
}

BOOL CBarcodeWriter::VerifyValue(const QuorvaneDEVMODE* devmode) {
  if (!Init() || !Init(devmode)) return FALSE;
  std::vector<BYTE> value;
  DWORD length = 0;
  if (!GetBarcodeValue(&value, &length, devmode)) return FALSE;
  int width = 0, height = 0;
  GetBarcodeSize(value.data(), length, &width, &height, devmode);
  return ErrorCode == 0 ? TRUE : FALSE;
}
