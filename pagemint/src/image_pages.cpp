// Image pages: one packed device-independent bitmap becomes one page that it fills.
#include <cmath>
#include <cstring>

#include "dib.h"
#include "errors.h"
#include "virtual_file.h"
#include "writer_internal.h"

using namespace pagemint;

namespace {

// Bit tested by IsCompession_NOT_SPECIFIED, which has no small code of its own.
constexpr DWORD kFlagNotSpecified = 16;
// Used on both axes when the header gives neither resolution.
constexpr DWORD kDefaultDpi = 96;

// A compression value matches either as its small code or through its bit flag. For example, 544
// (512 | 32) passes both the FLATE and the NO_COMPRESSION tests. CreateImageXObject compares
// exactly, so it answers 544 with kErrFilter.
bool IsCode(DWORD code, DWORD value, DWORD flag) { return code == value || (code & flag) != 0; }

// Header fields of a locked bitmap, or nothing when the block is too small for a header.
bool ReadHeader(HGLOBAL bitmap, BITMAPINFOHEADER& header) {
  // Null and INVALID_HANDLE_VALUE are refused before any lock is tried.
  if (!bitmap || bitmap == INVALID_HANDLE_VALUE) return false;
  GlobalLockGuard block(bitmap);
  if (!block || block.size() < sizeof header) return false;
  // The header is copied out, so the caller can use its fields after the guard has released the
  // block.
  std::memcpy(&header, block.data(), sizeof header);
  return true;
}

// Resolution of one axis in dots per inch; a negative pixels-per-metre value gives 0
// (invalid), a zero one is "not given".
DWORD DpiFromPelsPerMeter(LONG pelsPerMeter, bool& invalid) {
  if (pelsPerMeter < 0) {
    invalid = true;
    return 0;
  }
  // Metres to inches with rounding to the nearest integer, so 3780 gives 96.012 + 0.5, which
  // truncates to 96.
  return static_cast<DWORD>(pelsPerMeter * 0.0254 + 0.5);
}

}  // namespace

BOOL CCreatePDF::IsCompession_NO_COMPRESSION(DWORD c) { return IsCode(c, 0, 32); }
BOOL CCreatePDF::IsCompession_ASCII_HEX_DECODE(DWORD c) { return IsCode(c, 1, 64); }
BOOL CCreatePDF::IsCompession_ASCII_85_DECODE(DWORD c) { return IsCode(c, 2, 128); }
BOOL CCreatePDF::IsCompession_LZW_DECODE(DWORD c) { return IsCode(c, 3, 256); }
BOOL CCreatePDF::IsCompession_FLAT_DECODE(DWORD c) { return IsCode(c, 4, 512); }
BOOL CCreatePDF::IsCompession_RUNLENGTH_DECODE(DWORD c) { return IsCode(c, 5, 1024); }
BOOL CCreatePDF::IsCompession_CCITT_FAX_DECODE(DWORD c) { return IsCode(c, 6, 2048); }
BOOL CCreatePDF::IsCompession_DCT_JPEG_DECODE(DWORD c) { return IsCode(c, 7, 4096); }
BOOL CCreatePDF::IsCompession_NOT_SPECIFIED(DWORD c) { return (c & kFlagNotSpecified) != 0; }

// Returns the header's raw width and height, and {0, 0} when the block has no full header.
SIZE CCreatePDF::GetDIBImageSize(HGLOBAL bitmap) {
  BITMAPINFOHEADER h;
  if (!ReadHeader(bitmap, h)) return SIZE{0, 0};
  return SIZE{h.biWidth, h.biHeight};
}

DWORD CCreatePDF::GetDIBBitsPerPixel(HGLOBAL bitmap) {
  BITMAPINFOHEADER h;
  if (!ReadHeader(bitmap, h)) return 0;
  return h.biBitCount;
}

// Any negative axis makes the whole result {0, 0}, which SaveDIBAsColorPDFPageW reports as
// kErrDpi.
SIZE CCreatePDF::GetDIBDPI(HGLOBAL bitmap) {
  BITMAPINFOHEADER h;
  if (!ReadHeader(bitmap, h)) return SIZE{0, 0};
  bool invalid = false;
  DWORD x = DpiFromPelsPerMeter(h.biXPelsPerMeter, invalid);
  DWORD y = DpiFromPelsPerMeter(h.biYPelsPerMeter, invalid);
  if (invalid) return SIZE{0, 0};
  // A missing axis borrows the other: 0 and 11811 ppm give 0 and 300 dpi, and the result becomes
  // 300 x 300. Both missing fall back to 96 x 96.
  if (x == 0) x = y;
  if (y == 0) y = x;
  if (x == 0) x = y = kDefaultDpi;
  return SIZE{static_cast<LONG>(x), static_cast<LONG>(y)};
}

// Converts pixels to points at 72 per inch with rounding. For example, 2480 x 3508 pixels at 300
// dpi give 595.2 and 841.9, which become 595 x 842. Results are clamped to the LONG maximum.
SIZE CCreatePDF::CalculatePageSizeFromPixelsAndDPI(DWORD width, DWORD height, DWORD xDpi,
                                                   DWORD yDpi) {
  if (xDpi == 0 || yDpi == 0) return SIZE{0, 0};
  double w = width * 72.0 / xDpi + 0.5;
  double h = height * 72.0 / yDpi + 0.5;
  constexpr double kMax = 2147483647.0;
  return SIZE{static_cast<LONG>(w < kMax ? w : kMax), static_cast<LONG>(h < kMax ? h : kMax)};
}

BOOL CCreatePDF::CheckDIBPaletteOrder(HGLOBAL bitmap, DWORD* firstIsBlack) {
  if (!bitmap || bitmap == INVALID_HANDLE_VALUE) {
    LastError = kErrInvalidHandle;
    return 0;
  }
  if (!firstIsBlack) {
    LastError = kErrNullPointer;
    return 0;
  }
  GlobalLockGuard block(bitmap);
  if (!block) {
    LastError = kErrMemory;
    return 0;
  }
  // Needs at least the three colour bytes of the first palette entry that follows the header.
  if (block.size() < kDibHeaderSize + 3) {
    LastError = kErrImageSize;
    return 0;
  }
  // Palette entries are stored blue, green, red. All three zero means the first entry is black,
  // and SaveDIBAsColorPDFPageW then uses 1 as the image's decode value.
  const BYTE* entry = block.data() + kDibHeaderSize;
  *firstIsBlack = entry[0] == 0 && entry[1] == 0 && entry[2] == 0;
  return 1;
}

// Turns the bitmap's 4-byte palette entries into packed 3-byte RGB triples in a new moveable
// block, which the caller then owns. A biClrUsed of 0 falls back to 2, 16 or 256 entries for 1, 4
// or 8 bits, so a full 8-bit palette becomes 768 bytes. Early failures return kFailedBlock without
// setting LastError.
HGLOBAL CCreatePDF::ExtractPaletteFromDIB(HGLOBAL bitmap, DWORD* size) {
  if (!bitmap || bitmap == INVALID_HANDLE_VALUE || !size) return kFailedBlock;
  GlobalLockGuard block(bitmap);
  if (!block || block.size() < kDibHeaderSize) return kFailedBlock;
  BITMAPINFOHEADER h;
  std::memcpy(&h, block.data(), sizeof h);
  DWORD entries = h.biClrUsed;
  if (entries == 0) {
    entries = h.biBitCount == 1 ? 2 : h.biBitCount == 4 ? 16 : h.biBitCount == 8 ? 256 : 0;
  }
  // A palette that does not fit in the block is not a palette.
  if (entries > 256 || kDibHeaderSize + 4ull * entries > block.size()) {
    LastError = kErrImageSize;
    return kFailedBlock;
  }
  HGLOBAL out = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, entries * 3);
  if (!out) {
    LastError = kErrMemory;
    return kFailedBlock;
  }
  if (entries) {
    GlobalLockGuard rgb(out);
    if (!rgb) {
      GlobalFree(out);
      LastError = kErrMemory;
      return kFailedBlock;
    }
    const BYTE* quad = block.data() + kDibHeaderSize;
    for (DWORD i = 0; i < entries; ++i) {
      // Swaps blue and red while dropping each entry's fourth byte.
      rgb.data()[3 * i] = quad[4 * i + 2];
      rgb.data()[3 * i + 1] = quad[4 * i + 1];
      rgb.data()[3 * i + 2] = quad[4 * i];
    }
  }
  *size = entries * 3;
  return out;
}

// Checks and stores fax parameters. Negative sizes or damaged-row counts are refused with
// kErrNegative and leave *p unchanged.
BOOL CCreatePDF::SetCCITTFilterParams(_CCITT_FILTER_PARAMS* p, LONG columns, LONG rows, LONG k,
                                      BOOL blackIs1, BOOL endOfLine, BOOL encodedByteAlign,
                                      BOOL endOfBlock, LONG damagedRowsBeforeError) {
  LastError = kNoError;
  if (!p) {
    LastError = kErrNullPointer;
    return 0;
  }
  if (columns < 0 || rows < 0 || damagedRowsBeforeError < 0) {
    LastError = kErrNegative;
    return 0;
  }
  // CreateImageXObject accepts CCITT data only when this marker is 6, so parameters never set here
  // are refused. The Rows stored here are not written: /Rows comes from the image height.
  p->filterType = 6;
  p->K = k;
  p->EndOfLine = endOfLine;
  p->EncodedByteAlign = encodedByteAlign;
  p->Columns = columns;
  p->Rows = rows;
  p->EndOfBlock = endOfBlock;
  p->BlackIs1 = blackIs1;
  p->DamagedRowsBeforeError = damagedRowsBeforeError;
  return 1;
}

// Writes the procedure-set array and returns its object number, or 0 on failure. Kind 0 adds
// /ImageB, 1 adds /ImageC and 2 adds /ImageI, and other kinds leave only /PDF (plus /Text). For
// example, text TRUE with kind 1 gives "[/PDF /Text /ImageC ] ".
DWORD CCreatePDF::CreateProcSetObject(DWORD imageKind, BOOL text) {
  DWORD n = ObjectStart(FALSE, TRUE);
  if (!n) return 0;
  std::string line = "[/PDF ";
  if (text) line += "/Text ";
  if (imageKind == 0) line += "/ImageB ";
  if (imageKind == 1) line += "/ImageC ";
  if (imageKind == 2) line += "/ImageI";
  line += "] ";
  if (!WriteToPDFFile(line.c_str(), TRUE) || !ObjectEnd(FALSE)) return 0;
  return n;
}

// Declares Helvetica under the name F1, which CreatePageObject's font resource (kind 1) refers to.
DWORD CCreatePDF::CreateFontObject() {
  DWORD n = ObjectStart(TRUE, TRUE);
  if (!n) return 0;
  if (!WriteToPDFFile("/Type /Font", TRUE) || !WriteToPDFFile("/Subtype /Type1", TRUE) ||
      !WriteToPDFFile("/Name /F1", TRUE) || !WriteToPDFFile("/BaseFont /Helvetica", TRUE) ||
      !WriteToPDFFile("/Encoding /MacRomanEncoding", TRUE) || !ObjectEnd(TRUE))
    return 0;
  return n;
}

// Writes one image XObject dictionary and its data stream, followed by a separate length object.
// It returns the XObject's number, or 0 with LastError set by a check or a write.
DWORD CCreatePDF::CreateImageXObject(_IMAGE_PARAMETERS image, const BYTE* data, DWORD size,
                                     _FILTER filter, DWORD paletteEntries) {
  if (!data) {
    LastError = kErrNullPointer;
    return 0;
  }
  if (size == 0) {
    LastError = kErrZeroLength;
    return 0;
  }
  if (image.bitsPerPixel != 1 && image.bitsPerPixel != 8 && image.bitsPerPixel != 24) {
    LastError = kErrBitsPerPixel;
    return 0;
  }
  // The filter is chosen before anything is written, so a refused code leaves no object.
  const DWORD code = filter.compression;
  std::string filterLines;
  // Char13 selects CRLF or LF line ends for every line built here.
  const char* eol = Char13 ? "\r\n" : "\n";
  bool jpeg = false;
  // Codes 0 and 32 write the data with no filter. Codes 1 to 3 and their flags reach the final
  // else and are refused.
  if (code == 0 || code == 32) {
  } else if (code == 4 || code == 512) {
    filterLines = std::string("/Filter /FlateDecode") + eol;
  } else if (code == 5 || code == 1024) {
    filterLines = std::string("/Filter /RunLengthDecode") + eol;
  } else if (code == 7 || code == 4096) {
    filterLines = std::string("/Filter /DCTDecode") + eol;
    jpeg = true;
  } else if ((code == 6 || code == 2048) && filter.ccitt.filterType == 6) {
    const _CCITT_FILTER_PARAMS& c = filter.ccitt;
    auto flag = [](DWORD v) { return v ? "true" : "false"; };
    // Boolean flags become PDF true or false. The /Rows value takes the image height rather than
    // c.Rows.
    const std::string lines[] = {
        "/Filter /CCITTFaxDecode",
        "/DecodeParms",
        "<<",
        Format("/K %d", c.K),
        Format("/BlackIs1 %s", flag(c.BlackIs1)),
        Format("/Columns %d", c.Columns),
        Format("/Rows %d", image.height),
        Format("/EndOfLine %s", flag(c.EndOfLine)),
        Format("/EncodedByteAlign %s", flag(c.EncodedByteAlign)),
        Format("/EndOfBlock %s", flag(c.EndOfBlock)),
        Format("/DamagedRowsBeforeError %d", c.DamagedRowsBeforeError),
        ">>"};
    for (const auto& l : lines) filterLines += l + eol;
  } else {
    LastError = kErrFilter;
    return 0;
  }

  // JPEG data carry their own colour model: the image is declared in the space it decodes
  // to (a palette bitmap's JPEG holds the palette's colours, never indexes).
  std::string colorSpace;
  if (jpeg) {
    // The component count read from the JPEG data picks gray, RGB or CMYK. Any other count is
    // refused with kErrEncoding before any object is started.
    int components = JpegComponents(data, size);
    if (components == 1) {
      colorSpace = "/ColorSpace /DeviceGray";
    } else if (components == 3) {
      colorSpace = "/ColorSpace /DeviceRGB";
    } else if (components == 4) {
      colorSpace = "/ColorSpace /DeviceCMYK";
    } else {
      LastError = kErrEncoding;
      return 0;
    }
  } else if (image.bitsPerPixel == 1) {
    colorSpace = "/ColorSpace /DeviceGray";
  } else if (image.bitsPerPixel == 8) {
    // An indexed space needs 1 to 256 entries, and its highest index is entries - 1, so 256
    // entries give 255.
    if (paletteEntries == 0 || paletteEntries > 256) {
      LastError = kErrBitsPerPixel;
      return 0;
    }
    // The palette reference is three numbers past the current object: after this XObject and its
    // /Length object (x + 1) comes the palette stream that the caller writes right after this
    // call.
    colorSpace = Format("/ColorSpace [/Indexed /DeviceRGB %u %u 0 R ]", paletteEntries - 1,
                        CurrentObjectNr + 3);
  } else {
    colorSpace = "/ColorSpace /DeviceRGB";
  }

  // Every check above passes before this point, so from here on only a failed write can leave a
  // partial object.
  DWORD x = ObjectStart(TRUE, TRUE);
  if (!x) return 0;
  std::string head = std::string("/Type /XObject") + eol + "/Subtype /Image" + eol +
                     Format("/Width %d", image.width) + eol + Format("/Height %d", image.height) +
                     eol +
                     Format("/BitsPerComponent %d", image.bitsPerPixel == 1 && !jpeg ? 1 : 8) +
                     eol;
  // In DeviceGray, [0 1] paints sample 0 black and [1 0] paints sample 0 white. This is how a
  // bitmap whose first palette entry is white keeps its look.
  if (image.bitsPerPixel == 1 && !jpeg) {
    head += image.decode ? "/Decode [0 1]" : "/Decode [1 0]";
    head += eol;
  }
  head += colorSpace + eol;
  // The length is an indirect reference because the byte count is only known after the data is
  // written. WriteStreamLengthObject supplies it at x + 1.
  head += Format("/Length %u 0 R ", x + 1) + eol;
  head += filterLines;
  if (image.bitsPerPixel == 1 && !jpeg) {
    head += image.imageMask ? "/ImageMask true" : "/ImageMask false";
    head += eol;
  }
  head += std::string(">>") + eol + "stream" + eol;
  if (!WriteRawDataToPDFFile(head.data(), static_cast<DWORD>(head.size()))) return 0;
  MarkStreamBegining();
  if (!WriteRawDataToPDFFile(data, size)) return 0;
  // /Length counts the image data alone; the line end before "endstream" is not data.
  MarkStreamEnd();
  if (!WriteEolToPDFFile() || !WriteToPDFFile("endstream", TRUE) || !ObjectEnd(FALSE)) return 0;
  // Must directly follow the XObject, or the x + 1 reference would name a different object.
  if (!WriteStreamLengthObject()) return 0;
  return x;
}

// Writes a page dictionary that names one resource and returns its number. /Contents points to p +
// 1, so the caller's next object must be the page's content stream. Resource kind 2 needs a name
// for the XObject, kind 1 uses the font F1, and any other kind gives kErrResourceKind.
DWORD CCreatePDF::CreatePageObject(DWORD parent, DWORD resourceKind, DWORD resourceNr,
                                   DWORD procSetNr, const char* resourceName, SIZE pageSize) {
  if (NumberOfPages + 1 > kMaxPages) {
    LastError = kErrDocumentLimit;
    return 0;
  }
  std::string resource;
  if (resourceKind == 2) {
    if (!resourceName) {
      LastError = kErrNullPointer;
      return 0;
    }
    resource = Format("/XObject << /%s %u 0 R >> ", resourceName, resourceNr);
  } else if (resourceKind == 1) {
    resource = Format("/Font << /F1 %u 0 R >> ", resourceNr);
  } else {
    LastError = kErrResourceKind;
    return 0;
  }
  DWORD p = ObjectStart(TRUE, TRUE);
  if (!p) return 0;
  ++CurrentPageNumber;
  ++NumberOfPages;
  // PageObjectTable is indexed from 1, because the page number is raised before it is stored.
  if (CurrentPageNumber <= kMaxPages) PageObjectTable[CurrentPageNumber] = p;
  if (!WriteToPDFFile("/Type /Page", TRUE) ||
      !WriteToPDFFile(Format("/Parent %u 0 R", parent).c_str(), TRUE) ||
      !WriteToPDFFile(Format("/MediaBox [0 0 %d %d]", pageSize.cx, pageSize.cy).c_str(), TRUE) ||
      !WriteToPDFFile("/Resources <<", TRUE) || !WriteToPDFFile(resource.c_str(), TRUE) ||
      !WriteToPDFFile(Format("/ProcSet %u 0 R", procSetNr).c_str(), TRUE) ||
      !WriteToPDFFile(">>", TRUE) || !WriteToPDFFile(Format("/Contents %u 0 R", p + 1).c_str(), TRUE) ||
      !ObjectEnd(TRUE))
    return 0;
  return p;
}

// Code 6 is CCITT, which the colour path accepts only for 1-bit bitmaps. Any other depth fails
// there with kErrFilter.
BOOL CCreatePDF::SaveDIBAsPDFPage(HGLOBAL bitmap, LPCSTR codecLibrary) {
  return SaveDIBAsColorPDFPage(bitmap, codecLibrary, 6, 0);
}

BOOL CCreatePDF::SaveDIBAsPDFPageW(HGLOBAL bitmap, LPCWSTR codecLibrary) {
  return SaveDIBAsColorPDFPageW(bitmap, codecLibrary, 6, 0);
}

BOOL CCreatePDF::SaveDIBAsColorPDFPage(HGLOBAL bitmap, LPCSTR codecLibrary, DWORD compression,
                                       DWORD quality) {
  // A null library name is passed on as an empty string.
  std::u16string wide = FromAnsi(codecLibrary ? codecLibrary : "");
  return SaveDIBAsColorPDFPageW(bitmap, wide.c_str(), compression, quality);
}

// Builds one image page in object order: procedure set, image XObject with its length, the palette
// stream when indexed, the page, then the content stream with its length. Every check that can
// refuse the bitmap runs before the first object is written. The result is TRUE only if LastError
// is still kNoError at the end.
BOOL CCreatePDF::SaveDIBAsColorPDFPageW(HGLOBAL bitmap, LPCWSTR codecLibrary, DWORD compression,
                                        DWORD quality) {
  // Runs before LastError is reset, so a failed move returns FALSE and keeps the error it set.
  if (AppendMode && FirstAppendedPagePending && !MoveToEndForAppend()) return FALSE;
  LastError = kNoError;
  GlobalBlock encoded;
  GlobalBlock palette;
  const BOOL appending = AppendMode;
  // In append mode, every attempt after the move clears the pending flag, whether the page
  // succeeds or not.
  auto finish = [&]() -> BOOL {
    if (appending) FirstAppendedPagePending = 0;
    return LastError == kNoError;
  };

  if (!bitmap || bitmap == INVALID_HANDLE_VALUE) {
    LastError = kErrInvalidHandle;
    return finish();
  }
  DibLayout layout;
  {
    GlobalLockGuard block(bitmap);
    if (!block) {
      LastError = kErrMemory;
      return finish();
    }
    // A nonzero result is itself the error code. The block is unlocked when this scope ends,
    // before GetDIBDPI locks it again.
    DWORD e = ParseDib(block.data(), block.size(), layout);
    if (e) {
      LastError = e;
      return finish();
    }
  }
  SIZE dpi = GetDIBDPI(bitmap);
  if (dpi.cx == 0 || dpi.cy == 0) {
    LastError = kErrDpi;
    return finish();
  }
  const DWORD bits = layout.bitsPerPixel;
  const bool jpeg = IsCompession_DCT_JPEG_DECODE(compression);
  DWORD decode = 1;
  if (bits == 1 && !CheckDIBPaletteOrder(bitmap, &decode)) return finish();
  // JPEG is refused for 1-bit bitmaps, and fax coding is allowed only for them.
  if ((jpeg && bits == 1) || (IsCompession_CCITT_FAX_DECODE(compression) && bits != 1)) {
    LastError = kErrFilter;
    return finish();
  }
  // A page never starts unless it can end and the document can still be finished.
  const bool indexed = bits == 8 && !jpeg;
  // Two extra objects are reserved for the palette of an indexed image.
  const DWORD objectsNeeded = indexed ? 8 : 6;
  if (NumberOfPages + 1 > kMaxPages ||
      CurrentObjectNr + objectsNeeded + kObjectsToFinish >= kObjectTableRows) {
    LastError = kErrDocumentLimit;
    return finish();
  }

  _FILTER filter{};
  filter.compression = compression;
  DWORD paletteSize = 0;
  // Every 1-bit page gets fax parameters, with K -1 (pure two-dimensional coding) and the width as
  // Columns. They are only written when the compression code is 6 or 2048.
  if (bits == 1) {
    if (!SetCCITTFilterParams(&filter.ccitt, static_cast<LONG>(layout.width),
                              static_cast<LONG>(layout.height), -1, 0, 0, 0, 1, 0))
      return finish();
  } else if (indexed) {
    HGLOBAL p = ExtractPaletteFromDIB(bitmap, &paletteSize);
    if (p == kFailedBlock || !p) {
      // ExtractPaletteFromDIB can fail without setting an error, so kErrMemory stands in for one.
      if (LastError == kNoError) LastError = kErrMemory;
      return finish();
    }
    palette.reset(p);
  }
  DWORD size = 0;
  HGLOBAL e = ConvertDIB2PDFImageW(bitmap, &size, compression, codecLibrary, quality);
  if (!e || e == kFailedBlock) {
    if (LastError == kNoError) LastError = kErrEncoding;
    return finish();
  }
  encoded.reset(e);
  GlobalLockGuard data(encoded.get());
  // The encoder's reported size must fit inside the block it returned.
  if (!data || size > data.size()) {
    LastError = kErrMemory;
    return finish();
  }

  // Kind 0 (ImageB) is for 1-bit, kind 2 (ImageI) for indexed, and kind 1 (ImageC) for the rest,
  // including 8-bit JPEG, which is declared in its decoded colour space.
  const DWORD procSetKind = bits == 1 ? 0 : indexed ? 2 : 1;
  DWORD procSet = CreateProcSetObject(procSetKind, FALSE);
  if (!procSet) return finish();
  _IMAGE_PARAMETERS image{static_cast<LONG>(layout.width), static_cast<LONG>(layout.height), bits,
                          decode, 0};
  DWORD x = CreateImageXObject(image, data.data(), size, filter, indexed ? paletteSize / 3 : 0);
  if (!x) return finish();
  // Written right after the XObject and its length, so the CurrentObjectNr + 3 reference inside
  // the XObject names this stream.
  if (indexed && !WriteDataStreamObject(palette.get(), paletteSize)) {
    if (LastError == kNoError) LastError = kErrZeroLength;
    return finish();
  }
  // Named after the XObject's number, so object 5 is drawn as /Im5.
  std::string name = Format("Im%u", x);
  SIZE page = CalculatePageSizeFromPixelsAndDPI(layout.width, layout.height,
                                                static_cast<DWORD>(dpi.cx),
                                                static_cast<DWORD>(dpi.cy));
  if (page.cx == 0 || page.cy == 0) return finish();
  DWORD p = CreatePageObject(PagesRootObjectNr, 2, x, procSet, name.c_str(), page);
  if (!p) return finish();
  // Only the first kMaxPages appended pages are recorded.
  if (appending && AppendedPageCount < kMaxPages) AppendedPageObjects[AppendedPageCount++] = p;
  if (!BeginStream()) return finish();
  // The identity matrix followed by a scale to the page size in points maps the image's unit
  // square onto the whole page. A 595 x 842 page gives "595.0000 0.0000 0.0000  842.0000 0.0000
  // 0.0000 cm".
  WriteToPDFFile("1.0000 0.0000 0.0000 1.0000 0.0000 0.0000 cm", TRUE);
  WriteToPDFFile(
      Format("%d.0000 0.0000 0.0000  %d.0000 0.0000 0.0000 cm", page.cx, page.cy).c_str(), TRUE);
  WriteToPDFFile(Format("/%s Do", name.c_str()).c_str(), TRUE);
  // Only the result of EndStream decides whether the content stream's length object is written.
  // The three writes above do not change the return value.
  if (EndStream()) WriteStreamLengthObject();
  return finish();
}
