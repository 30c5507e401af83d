// The document class's reading members that outside programs may call directly: object
// access, value parsing in byte buffers and the image decoders. Each is a thin face over the
// reader core, with the class's argument checks and error codes.
#include <cstdlib>
#include <cstring>
#include <string>

#include <win/windows.h>

#include "api_internal.h"
#include "errors.h"
#include "reader/lexer.h"
#include "reader/reader_state.h"
#include "virtual_file.h"

using namespace pagemint;

namespace {

pmreader::PdfDocument* Doc(CCreatePDF& pdf) {
  if (!pdf.Reader || !pdf.Reader->doc || !VirtualFile::IsOpen(pdf.InputFile) ||
      pdf.Reader->openedOn != pdf.InputFile)
    return nullptr;
  return pdf.Reader->doc.get();
}

// Copies n bytes into a new movable, zero-filled global block. A zero count still allocates one
// byte, so an empty result is a real handle rather than null. Null comes back only when the
// allocation fails.
HGLOBAL ToGlobalBlock(const void* bytes, std::size_t n) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, n ? n : 1);
  if (!h) return nullptr;
  if (n) {
    void* p = GlobalLock(h);
    std::memcpy(p, bytes, n);
    GlobalUnlock(h);
  }
  return h;
}

// A global block's bytes (empty when the handle is null, all ones or cannot be locked).
bool BlockBytes(HGLOBAL h, std::vector<std::uint8_t>& out) {
  out.clear();
  if (!h || h == reinterpret_cast<HGLOBAL>(~std::uintptr_t{0})) return false;
  // GlobalSize reports the block's allocated size, which can be larger than the size first
  // requested, so the copy may carry trailing zero bytes.
  const SIZE_T n = GlobalSize(h);
  const auto* p = static_cast<const std::uint8_t*>(GlobalLock(h));
  if (!p) return false;
  out.assign(p, p + n);
  GlobalUnlock(h);
  // A locked block of size zero copies nothing and reports false, so callers treat it like a
  // missing handle.
  return n > 0;
}

// The key defaults to a non-null empty literal so that callers without a key pass this check. A
// null buffer, a zero length or a null key records kErrInvalidHandle in LastError and returns
// false.
bool NeedBuffer(CCreatePDF& pdf, const void* buffer, DWORD length, const void* key = "") {
  if (!buffer || length == 0 || !key) {
    pdf.LastError = kErrInvalidHandle;
    return false;
  }
  return true;
}

}  // namespace

// Zero stands both for no open document and for a size of zero reported by the document.
DWORD CCreatePDF::GetObjectSize(DWORD number) {
  auto* doc = Doc(*this);
  return doc ? doc->GetObjectSize(number) : 0;
}

HGLOBAL CCreatePDF::LoadObject(DWORD number) {
  auto* doc = Doc(*this);
  std::vector<std::uint8_t> text;
  // The document's error is copied only when it is nonzero; otherwise LastError keeps whatever it
  // held before.
  if (!doc || !doc->LoadObject(number, text)) {
    if (doc && doc->lastError) LastError = doc->lastError;
    return nullptr;
  }
  text.pop_back();  // the terminator LoadObject adds is not part of the object's size
  return ToGlobalBlock(text.data(), text.size());
}

DWORD CCreatePDF::GetRealObjectNumber(DWORD offset) {
  auto* doc = Doc(*this);
  if (!doc) return 0;
  const DWORD n = doc->GetRealObjectNumber(offset);
  // Zero is the failure value. LastError changes only when the document recorded an error with it.
  if (!n && doc->lastError) LastError = doc->lastError;
  return n;
}

// This is a static query on the caller's bytes, so it works with no document open.
DWORD CCreatePDF::GetObjectType(const BYTE* text, DWORD length) {
  return pmreader::PdfDocument::GetObjectType(text, length);
}

HGLOBAL CCreatePDF::LoadPDFIntoDIBW(LPCWSTR path, DWORD page) {
  if (!path) {
    LastError = kErrInvalidHandle;
    return nullptr;
  }
  // The newly opened file becomes the input, and the page image then comes from it through
  // LoadImageFromPDF.
  if (!OpenPDFFileW(path)) return nullptr;
  return LoadImageFromPDF(page);
}

HGLOBAL CCreatePDF::LoadPDFIntoDIB(LPCSTR path, DWORD page) {
  if (!path) {
    LastError = kErrInvalidHandle;
    return nullptr;
  }
  // Passing -1 as the source length counts the terminating NUL in n. The first call only measures,
  // and the second fills wide with n units including that NUL.
  const int n = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, path, -1, nullptr, 0);
  if (n <= 0) return nullptr;
  std::u16string wide(static_cast<std::size_t>(n), u'\0');
  MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, path, -1, wide.data(), n);
  return LoadPDFIntoDIBW(wide.c_str(), page);
}

HGLOBAL CCreatePDF::LoadPalette(DWORD bitsPerComponent, DWORD hival, DWORD number) {
  auto* doc = Doc(*this);
  std::vector<std::uint8_t> palette;
  // A failed palette load returns null without touching LastError.
  if (!doc || !doc->LoadPalette(bitsPerComponent, hival, number, palette)) return nullptr;
  return ToGlobalBlock(palette.data(), palette.size());
}

int CCreatePDF::LoadPageObject(DWORD number) {
  auto* doc = Doc(*this);
  if (!doc) {
    LastError = 34;
    return 0;
  }
  const int r = doc->LoadPageObject(number);
  // On failure the document's error replaces LastError unconditionally, even when it is zero.
  if (!r) LastError = doc->lastError;
  return r;
}

int CCreatePDF::ParseKids(const BYTE* text, DWORD length) {
  if (!text || length == 0) {
    LastError = kErrInvalidHandle;
    return 0;
  }
  // The page list is built when the document is opened; this answers whether the text's
  // /Kids array can be walked to its end.
  return pmreader::FindText(text, length, "Kids") != pmreader::npos &&
         pmreader::FindText(text, length, "]") != pmreader::npos;
}

int CCreatePDF::ParseContentStream(const char* text) {
  return text ? pmreader::PdfDocument::ParseContentStream(text) : 0;
}

// Each char is widened through BYTE, so negative chars are classified as bytes 128 to 255; the
// answer is 0 or 1 as a DWORD.
DWORD CCreatePDF::IsDelimiter(char c) { return pmreader::IsDelimiter(static_cast<BYTE>(c)); }
DWORD CCreatePDF::IsNumber(char c) { return pmreader::IsNumberChar(static_cast<BYTE>(c)); }
DWORD CCreatePDF::IsValidChar(char c) { return pmreader::IsValidChar(static_cast<BYTE>(c)); }

int CCreatePDF::IsFlagSet(BYTE* buffer, DWORD length, const char* text) {
  if (!NeedBuffer(*this, buffer, length, text)) return 0;
  // Only the searchable text counts, that is the bytes before the terminator up to the first NUL;
  // a match anywhere in it, even inside another word, answers 1.
  return pmreader::FindText(buffer, length, text) != pmreader::npos;
}

BYTE* CCreatePDF::GetKeyBeginning(BYTE* buffer, DWORD length, const char* text) {
  if (!NeedBuffer(*this, buffer, length, text)) return nullptr;
  const std::size_t at = pmreader::FindText(buffer, length, text);
  // The pointer aims into the caller's own buffer, at the first byte of the match.
  return at == pmreader::npos ? nullptr : buffer + at;
}

DWORD CCreatePDF::GetKeyBeginningByteOffset(BYTE* buffer, DWORD length, const char* text) {
  if (!NeedBuffer(*this, buffer, length, text)) return 0;
  const std::size_t at = pmreader::FindText(buffer, length, text);
  // A return of 0 comes from a key at the very start as well as from a missing key or rejected
  // arguments.
  return at == pmreader::npos ? 0 : static_cast<DWORD>(at);
}

int CCreatePDF::GetFirstValue(BYTE* buffer, DWORD length, DWORD* first, DWORD* second) {
  // No key is passed to NeedBuffer, so its empty default satisfies the check; the numbers are read
  // from the buffer start.
  if (!NeedBuffer(*this, buffer, length) || !first || !second) return 0;
  return pmreader::GetFirstValue(buffer, length, *first, *second);
}

int CCreatePDF::GetValue(BYTE* buffer, DWORD length, const char* key, DWORD* first, DWORD* second) {
  if (!NeedBuffer(*this, buffer, length) || !first || !second) return 0;
  return pmreader::GetValue2(buffer, length, key, *first, *second);
}

int CCreatePDF::GetValue(BYTE* buffer, DWORD length, const char* key, DWORD* value) {
  if (!NeedBuffer(*this, buffer, length, key) || !value) return 0;
  return pmreader::GetValue1(buffer, length, key, *value);
}

int CCreatePDF::GetValueFromArray(BYTE* buffer, DWORD length, const char* key, DWORD* first,
                                  DWORD* second) {
  if (!NeedBuffer(*this, buffer, length) || !first || !second) return 0;
  return pmreader::GetValueFromArray(buffer, length, key, *first, *second);
}

int CCreatePDF::GetKeyWithValue(BYTE* buffer, DWORD length, const char* key, char* out, DWORD* size) {
  // When the size pointer is present but the arguments are rejected, the size is cleared to 0
  // before returning.
  if (!NeedBuffer(*this, buffer, length, key) || !size) {
    if (size) *size = 0;
    return 0;
  }
  std::string v;
  switch (pmreader::GetKeyWithValue(buffer, length, key, v)) {
    case pmreader::Fit::NotFound:
      // The size is zeroed only when the key text itself occurs; when the key is absent the
      // caller's size is left as it was.
      if (pmreader::FindText(buffer, length, key) != pmreader::npos) *size = 0;
      return 0;
    default:
      break;
  }
  // This covers both a null out and a short buffer. The size is set to the value length plus its
  // NUL, e.g. "/Size 12" needs 9, and nothing is copied; on success the size is left unchanged.
  if (!out || v.size() + 1 > *size) {
    *size = static_cast<DWORD>(v.size() + 1);
    return 0;
  }
  std::memcpy(out, v.c_str(), v.size() + 1);
  return 1;
}

int CCreatePDF::GetStringValue(BYTE* buffer, DWORD length, const char* key, char* out, DWORD* size) {
  if (!NeedBuffer(*this, buffer, length, key) || !out || !size) {
    if (size) *size = 0;
    return 0;
  }
  std::string word;
  if (!pmreader::GetStringValue(buffer, length, key, word)) {
    *size = 0;
    return 0;
  }
  if (word.size() + 1 > *size) {
    *size = static_cast<DWORD>(word.size() + 1);
    return 0;
  }
  std::memcpy(out, word.c_str(), word.size() + 1);
  *size = static_cast<DWORD>(word.size());
  return 1;
}

int CCreatePDF::GetStringValue2W(BYTE* buffer, DWORD length, const char* key, WCHAR** out,
                                 DWORD* outLength) {
  auto* doc = Doc(*this);
  if (!doc || !buffer || length == 0 || !key || !out || !outLength) return 0;
  // The caller's bytes are copied because StringValueW takes a vector.
  std::vector<std::uint8_t> text(buffer, buffer + length);
  std::u16string s;
  if (!doc->StringValueW(text, key, s)) return 0;
  // calloc of size + 1 units leaves the final unit zero, which terminates the copy; the caller
  // owns it and frees it with free.
  auto* copy = static_cast<WCHAR*>(std::calloc(s.size() + 1, sizeof(WCHAR)));
  if (!copy) return 0;
  std::memcpy(copy, s.data(), s.size() * sizeof(WCHAR));
  *out = copy;
  return 1;
}

int CCreatePDF::GetStringValue2A(BYTE* buffer, DWORD length, const char* key, char** out,
                                 DWORD* outLength) {
  WCHAR* wide = nullptr;
  if (!out || !GetStringValue2W(buffer, length, key, &wide, outLength)) return 0;
  const int n = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  // n already counts the terminator, so the extra byte from calloc is spare. The wide copy is
  // freed on every path once it has been obtained.
  char* copy = n > 0 ? static_cast<char*>(std::calloc(static_cast<std::size_t>(n) + 1, 1)) : nullptr;
  if (copy) WideCharToMultiByte(CP_ACP, 0, wide, -1, copy, n, nullptr, nullptr);
  std::free(wide);
  if (!copy) return 0;
  *out = copy;
  return 1;
}

int CCreatePDF::IsDictionary(BYTE* buffer, DWORD length, int* result, const char* key) {
  if (!NeedBuffer(*this, buffer, length) || !result) return 0;
  bool answer = false;
  const bool asked = pmreader::IsDictionary(buffer, length, key, answer);
  *result = answer ? 1 : 0;
  return asked ? 1 : 0;
}

int CCreatePDF::IsReference(BYTE* buffer, DWORD length, const char* key) {
  if (!NeedBuffer(*this, buffer, length, key)) return 0;
  return pmreader::IsReference(buffer, length, key);
}

int CCreatePDF::GetValueFromReference(DWORD number, DWORD* value) {
  auto* doc = Doc(*this);
  // Without a document or a value pointer this answers 0 and leaves LastError alone.
  return doc && value && doc->GetValueFromReference(number, *value);
}

int CCreatePDF::GetProcSetData(BYTE* buffer, DWORD length) {
  if (!NeedBuffer(*this, buffer, length)) return 0;
  const std::size_t at = pmreader::FindText(buffer, length, "ProcSet");
  if (at == pmreader::npos) return 0;
  const std::size_t n = pmreader::TextLength(buffer, length);
  std::size_t i = at;
  while (i < n && buffer[i] != '[' && buffer[i] != '/' && !(buffer[i] >= '0' && buffer[i] <= '9')) ++i;
  if (i >= n) return 0;
  // Each type name found sets a bit: ImageC sets 4, ImageI sets 2 and ImageB sets 1. For example
  // "[/PDF /ImageB /ImageC]" gives 5; the search covers all the text it is given, not just the
  // array.
  auto flagsOf = [](const BYTE* t, std::size_t len) {
    DWORD f = 0;
    if (pmreader::FindText(t, len, "ImageC") != pmreader::npos) f |= 4;
    if (pmreader::FindText(t, len, "ImageI") != pmreader::npos) f |= 2;
    if (pmreader::FindText(t, len, "ImageB") != pmreader::npos) f |= 1;
    return f;
  };
  if (buffer[i] == '/') {
    Reader->procSetFlags = 0;
    LastError = kErrInvalidHandle;
    return 0;
  }
  // The flags are cleared before either remaining path, so every failure below leaves 0.
  Reader->procSetFlags = 0;
  if (buffer[i] == '[') {
    Reader->procSetFlags = flagsOf(buffer, length);
    return 1;
  }
  // A digit means the value is an indirect reference. Its object number is read, and the loaded
  // object's text is searched instead.
  DWORD number = 0;
  if (!pmreader::GetValue1(buffer, length, "ProcSet", number)) {
    LastError = 33;
    return 0;
  }
  auto* doc = Doc(*this);
  std::vector<std::uint8_t> text;
  if (!doc || !doc->LoadObject(number, text)) return 0;
  Reader->procSetFlags = flagsOf(text.data(), text.size());
  return 1;
}

HGLOBAL CCreatePDF::CreateDIBFromUncompressedData(HGLOBAL data, DWORD width, DWORD height, int type,
                                                  HGLOBAL palette) {
  std::vector<std::uint8_t> bytes, pal, dib;
  // An 8-bit colour image cannot be built without palette bytes. Without a document, BlackIs1
  // defaults to 0 and DecodeNormal to 1.
  if (!BlockBytes(data, bytes)) return nullptr;
  const bool hasPal = BlockBytes(palette, pal);
  if (type == pmreader::kColour8 && !hasPal) return nullptr;
  std::uint32_t err = 0;
  pmreader::DecodeFlags flags{Reader->doc ? Reader->doc->BlackIs1 : 0, Reader->doc ? Reader->doc->DecodeNormal : 1};
  // The height is passed as a signed 32-bit value; the decoder's error code becomes LastError on
  // failure.
  if (!pmreader::CreateDIBFromUncompressedData(std::move(bytes), width, static_cast<std::int32_t>(height), type,
                                               hasPal ? &pal : nullptr, flags, dib, err)) {
    LastError = err;
    return nullptr;
  }
  return ToGlobalBlock(dib.data(), dib.size());
}

HGLOBAL CCreatePDF::CreateDIBFromFLATEData(HGLOBAL data, DWORD width, DWORD height, DWORD type,
                                           HGLOBAL palette) {
  std::vector<std::uint8_t> bytes, pal, dib;
  if (!BlockBytes(data, bytes)) return nullptr;
  const bool hasPal = BlockBytes(palette, pal);
  if (type == pmreader::kColour8 && !hasPal) return nullptr;
  std::uint32_t err = 0;
  pmreader::DecodeFlags flags{Reader->doc ? Reader->doc->BlackIs1 : 0, Reader->doc ? Reader->doc->DecodeNormal : 1};
  // Unlike the uncompressed path, the bytes are not moved, and an empty set of decode parameters
  // is passed.
  if (!pmreader::CreateDIBFromFLATEData(bytes, width, static_cast<std::int32_t>(height), static_cast<int>(type),
                                        hasPal ? &pal : nullptr, flags, {}, dib, err)) {
    LastError = err;
    return nullptr;
  }
  return ToGlobalBlock(dib.data(), dib.size());
}

HGLOBAL CCreatePDF::CreateDIBFromRLEData(HGLOBAL data, DWORD width, DWORD height, DWORD type,
                                         HGLOBAL palette) {
  std::vector<std::uint8_t> bytes, pal, dib;
  if (!BlockBytes(data, bytes)) return nullptr;
  const bool hasPal = BlockBytes(palette, pal);
  if (type == pmreader::kColour8 && !hasPal) return nullptr;
  std::uint32_t err = 0;
  // RLE decoding takes no BlackIs1 or DecodeNormal flags.
  if (!pmreader::CreateDIBFromRLEData(bytes, width, height, static_cast<int>(type), hasPal ? &pal : nullptr, dib, err)) {
    LastError = err;
    return nullptr;
  }
  return ToGlobalBlock(dib.data(), dib.size());
}

int CCreatePDF::DecriptRLEData(BYTE* data, DWORD length, HGLOBAL bitmap) {
  if (!data || length == 0 || !bitmap) return 0;
  std::vector<std::uint8_t> dib;
  // The decode works on a copy of the caller's bitmap block, which is written back only on
  // success.
  if (!BlockBytes(bitmap, dib)) {
    LastError = kErrInvalidHandle;
    return 0;
  }
  // The data and the block are there: what fails is the block's header.
  if (!pmreader::DecriptRLEData(data, length, dib)) {
    LastError = kErrImageSize;
    return 0;
  }
  void* p = GlobalLock(bitmap);
  if (!p) {
    LastError = kErrInvalidHandle;
    return 0;
  }
  // The decoded copy overwrites the caller's block in place; the handle stays the caller's.
  std::memcpy(p, dib.data(), dib.size());
  GlobalUnlock(bitmap);
  return 1;
}

HGLOBAL CCreatePDF::CreateDIBFromCCITTData(HGLOBAL data, DWORD width, DWORD height) {
  std::vector<std::uint8_t> bytes, dib;
  if (!BlockBytes(data, bytes)) return nullptr;
  std::uint32_t err = 0;
  // The 1-bit bitmap is allocated before any decoding, so its size checks come first.
  if (!pmreader::NewDib(width, height, 1, dib, err)) {
    LastError = err;
    return nullptr;
  }
  const int black1 = Reader->doc ? Reader->doc->BlackIs1 : 0;
  const int normal = Reader->doc ? Reader->doc->DecodeNormal : 1;
  // The palette argument is true exactly when one of the two flags departs from its default. The
  // defaults (0, 1) give false, and BlackIs1 1 with DecodeNormal 1 gives true.
  pmreader::SetTwoColourPalette(dib, (black1 == 0) != (normal != 0));
  if (!Reader->services || !Reader->services->DecodeCcitt(bytes, width, height, dib, err)) {
    // Without a decoding service, or when the service reports no code, a fixed code is stored.
    LastError = err ? err : 30;
    return nullptr;
  }
  return ToGlobalBlock(dib.data(), dib.size());
}

HGLOBAL CCreatePDF::CreateDIBFromJPEGData(HGLOBAL data) {
  std::vector<std::uint8_t> bytes, dib;
  if (!BlockBytes(data, bytes)) return nullptr;
  std::uint32_t err = 0;
  if (!Reader->services || !Reader->services->DecodeJpeg(bytes, dib, err)) {
    // The JPEG bytes go to the host's decoder whole; a fixed code stands in when it reports none.
    LastError = err ? err : 27;
    return nullptr;
  }
  return ToGlobalBlock(dib.data(), dib.size());
}
