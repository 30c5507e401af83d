// The OCR engine's exports: recognise a packed bitmap (global memory) and answer hOCR as a
// UTF-16 text that the caller gives back with QxOCRFreeTextW; list the installed languages.
//
// Engine settings: a UTF-16 list of Tesseract language codes joined by '+' ("eng",
// "deu+eng"); null or empty means "eng".
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <win/windows.h>

// After the layer's header: the engine's C header defines BOOL, TRUE and FALSE as macros.
#include <tesseract/capi.h>

#define QX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// A UTF-16 copy in a block the engine owns until QxOCRFreeTextW.
WCHAR* NewWide(const char* utf8) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
  if (n <= 0) return nullptr;
  auto* out = new (std::nothrow) WCHAR[static_cast<std::size_t>(n)];
  if (!out) return nullptr;
  if (MultiByteToWideChar(CP_UTF8, 0, utf8, -1, out, n) != n) {
    delete[] out;
    return nullptr;
  }
  return out;
}

std::string Narrow(LPCWSTR text) {
  std::string out;
  for (; text && *text; ++text) out.push_back(*text < 128 ? static_cast<char>(*text) : '?');
  return out;
}

std::uint32_t Get32(const BYTE* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The bitmap as 8-bit grey rows, top row first; false for a block that is no packed bitmap.
bool ToGrey(const BYTE* dib, SIZE_T size, std::vector<BYTE>& grey, int& width, int& height,
            int& dpi) {
  if (size < 40 || Get32(dib) < 40 || Get32(dib) > size) return false;
  const std::int32_t w = static_cast<std::int32_t>(Get32(dib + 4));
  const std::int32_t h = static_cast<std::int32_t>(Get32(dib + 8));
  const int bits = dib[14];
  const std::uint32_t used = Get32(dib + 32);
  if (w <= 0 || h == 0 || h == INT32_MIN || (bits != 1 && bits != 8 && bits != 24)) return false;
  const std::uint32_t colours = used ? used : (bits <= 8 ? 1u << bits : 0u);
  if (colours > 256) return false;
  const std::uint64_t absH = h < 0 ? -static_cast<std::int64_t>(h) : h;
  const std::uint64_t stride = ((static_cast<std::uint64_t>(w) * bits + 31) / 32) * 4;
  const std::uint64_t offBits = Get32(dib) + colours * 4ull;
  if (offBits + stride * absH > size || static_cast<std::uint64_t>(w) * absH > (1ull << 28))
    return false;
  width = w;
  height = static_cast<int>(absH);
  const std::int32_t ppm = static_cast<std::int32_t>(Get32(dib + 24));
  dpi = ppm > 0 ? static_cast<int>(ppm / 39.3701 + 0.5) : 300;
  const BYTE* pal = dib + Get32(dib);
  grey.resize(static_cast<std::size_t>(w) * absH);
  for (std::uint64_t y = 0; y < absH; ++y) {
    const std::uint64_t memRow = h > 0 ? absH - 1 - y : y;
    const BYTE* row = dib + offBits + memRow * stride;
    for (std::int32_t x = 0; x < w; ++x) {
      int r, g, b;
      if (bits == 24) {
        b = row[3 * x]; g = row[3 * x + 1]; r = row[3 * x + 2];
      } else {
        const unsigned idx = bits == 8 ? row[x] : (row[x / 8] >> (7 - x % 8)) & 1;
        if (idx >= colours) { r = g = b = 0; } else { b = pal[4 * idx]; g = pal[4 * idx + 1]; r = pal[4 * idx + 2]; }
      }
      grey[y * static_cast<std::uint64_t>(w) + static_cast<std::uint64_t>(x)] =
          static_cast<BYTE>((r * 299 + g * 587 + b * 114) / 1000);
    }
  }
  return true;
}

}  // namespace

extern "C" {

// Returns 0 and the hOCR text, or a non-zero error: 1 bad arguments or bitmap, 2 the engine
// could not start (no language data), 3 recognition failed.
QX_EXPORT int WINAPI OCRDIBExW(HGLOBAL bitmap, WCHAR** text, LPCWSTR settings, int, int, int) {
  if (!text) return 1;
  *text = nullptr;
  SIZE_T size = bitmap ? GlobalSize(bitmap) : 0;
  const BYTE* dib = bitmap ? static_cast<const BYTE*>(GlobalLock(bitmap)) : nullptr;
  if (!dib) return 1;
  std::vector<BYTE> grey;
  int w = 0, h = 0, dpi = 300;
  const bool ok = ToGrey(dib, size, grey, w, h, dpi);
  GlobalUnlock(bitmap);
  if (!ok) return 1;
  std::string lang = Narrow(settings);
  if (lang.empty()) lang = "eng";
  TessBaseAPI* api = TessBaseAPICreate();
  if (!api) return 2;
  int result = 2;
  if (TessBaseAPIInit3(api, nullptr, lang.c_str()) == 0) {
    TessBaseAPISetImage(api, grey.data(), w, h, 1, w);
    TessBaseAPISetSourceResolution(api, dpi);
    result = 3;
    if (TessBaseAPIRecognize(api, nullptr) == 0) {
      char* hocr = TessBaseAPIGetHOCRText(api, 0);
      if (hocr) {
        *text = NewWide(hocr);
        TessDeleteText(hocr);
        result = *text ? 0 : 3;
      }
    }
    TessBaseAPIEnd(api);
  }
  TessBaseAPIDelete(api);
  return result;
}

// The installed languages as "eng,osd"; 0 on success.
QX_EXPORT int WINAPI GetOCRLanguagesW(WCHAR** list) {
  if (!list) return 1;
  *list = nullptr;
  TessBaseAPI* api = TessBaseAPICreate();
  if (!api) return 2;
  int result = 2;
  if (TessBaseAPIInit3(api, nullptr, "eng") == 0) {
    char** langs = TessBaseAPIGetAvailableLanguagesAsVector(api);
    std::string joined;
    for (char** p = langs; p && *p; ++p) {
      if (!joined.empty()) joined += ',';
      joined += *p;
    }
    if (langs) TessDeleteTextArray(langs);
    *list = NewWide(joined.c_str());
    result = *list ? 0 : 3;
    TessBaseAPIEnd(api);
  }
  TessBaseAPIDelete(api);
  return result;
}

QX_EXPORT void WINAPI QxOCRFreeTextW(WCHAR* text) { delete[] text; }

}  // extern "C"
