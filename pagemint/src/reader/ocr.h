// Words of an OCR engine's hOCR answer, with their boxes and font sizes, per page; and the
// engine itself, loaded for as long as a caller keeps it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <win/windows.h>

namespace pmreader {

struct HocrWord {
  std::int32_t page = 0;
  std::u16string text;
  std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::int32_t fontSize = 10;
};

struct HocrDocument {
  std::int32_t reserved[3] = {0, 0, 0};
  std::vector<HocrWord> words;
  std::map<std::int32_t, std::int32_t> pageWidth, pageHeight, resolution;
  // A letter-size page at 300 dpi where the engine names none.
  std::int32_t defaultWidth = 2550, defaultHeight = 3300, defaultResolution = 300;
};

// 1 when the text parsed (its words are in doc), 0 for malformed hOCR.
int ParseHocr(HocrDocument& doc, const WCHAR* text);

// The error codes of the OCR layer.
inline constexpr DWORD kErrOcrNullPointer = 7;
inline constexpr DWORD kErrOcrLoad = 45;
inline constexpr DWORD kErrOcrFunctions = 46;
inline constexpr DWORD kErrOcrProcess = 47;

using OcrDibFn = int(WINAPI*)(HGLOBAL bitmap, WCHAR** text, LPCWSTR settings, int, int, int);
using OcrFreeFn = void(WINAPI*)(WCHAR* text);

struct OcrEngine {
  HMODULE module = nullptr;
  OcrDibFn ocrDib = nullptr;
  OcrFreeFn freeText = nullptr;
};

BOOL OcrLoad(OcrEngine& engine, LPCWSTR library, DWORD* error);
// A new zero-terminated copy of the hOCR text (free with delete[]), or null with *error set.
WCHAR* OcrRecognise(OcrEngine& engine, HGLOBAL bitmap, LPCWSTR library, LPCWSTR settings,
                    DWORD* error);
void OcrRelease(OcrEngine& engine);

}  // namespace pmreader
