/*
 * Reads hOCR text from an OCR engine into an HocrDocument, and loads, calls and unloads that
 * engine's library. ParseHocr converts the wide text to UTF-8, parses it with rapidxml and walks
 * elements depth-first. Page number and resolution are shared by reference across the walk, so an
 * ocr_page element sets them for itself and for every ocrx_word element after it. OcrRecognise
 * loads the engine on demand through OcrLoad. It returns a new[] copy of the engine's text after
 * handing the engine's own block back to its free function. OcrRelease unloads the library and
 * resets the engine so a later OcrLoad starts over.
 */
#include "reader/ocr.h"

#include "codecs.h"

#include <rapidxml/rapidxml.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sstream>

namespace pmreader {

namespace {

std::string ToUtf8(const WCHAR* text) {
  // Passing -1 makes the count include the terminating NUL, which the resize below drops again.
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  out.resize(static_cast<std::size_t>(n - 1));
  return out;
}

std::u16string ToWide(const std::string& text) {
  if (text.empty()) return {};
  // Exactly text.size() bytes are converted, so no terminator is counted and no resize is needed.
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return {};
  std::u16string out(static_cast<std::size_t>(n), u'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

// The items of a title attribute split at blanks; a ';' after a number ends it.
std::vector<std::string> Items(const char* title) {
  std::vector<std::string> out;
  std::istringstream in(title ? title : "");
  std::string item;
  while (in >> item) {
    while (!item.empty() && item.back() == ';') item.pop_back();
    out.push_back(item);
  }
  return out;
}

std::int32_t Number(const std::string& s) {
  // Reads an optional '-' and then digits up to the first non-digit. The loop stops once v reaches
  // 0x7fffffff, so v*10+9 stays well inside 64 bits. Examples: "12px" gives 12, "-5" gives -5,
  // "abc" gives 0, and a very long digit run gives 2147483647.
  std::int64_t v = 0;
  std::size_t i = 0;
  bool neg = false;
  if (i < s.size() && s[i] == '-') { neg = true; ++i; }
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9' && v < 0x7fffffff; ++i) v = v * 10 + (s[i] - '0');
  if (v > 0x7fffffff) v = 0x7fffffff;
  return static_cast<std::int32_t>(neg ? -v : v);
}

// b - a within 32 bits: the engine's boxes may span the whole range of its numbers.
std::int32_t Difference(std::int32_t b, std::int32_t a) {
  // For example, Difference(INT32_MAX, INT32_MIN) is 4294967295 in 64 bits and is clamped to
  // INT32_MAX.
  const std::int64_t d = static_cast<std::int64_t>(b) - a;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(d, INT32_MIN, INT32_MAX));
}

void CollectText(const rapidxml::xml_node<>* node, std::string& out) {
  // Descends through nested elements, appending text and CDATA in document order and skipping
  // every other node type.
  for (auto* c = node->first_node(); c; c = c->next_sibling()) {
    if (c->type() == rapidxml::node_data || c->type() == rapidxml::node_cdata)
      out.append(c->value(), c->value_size());
    else if (c->type() == rapidxml::node_element)
      CollectText(c, out);
  }
}

const char* Title(const rapidxml::xml_node<>* node) {
  auto* a = node->first_attribute("title");
  return a ? a->value() : "";
}

// Nesting of hOCR is shallow (page, area, paragraph, line, word); a deeper tree is not hOCR.
constexpr int kMaxHocrDepth = 256;

bool WalkHocrNode(HocrDocument& doc, const rapidxml::xml_node<>* node, std::int32_t& page,
                  std::int32_t& resolution, int depth) {
  // A false result propagates up through every caller, and ParseHocr then returns 0.
  if (depth > kMaxHocrDepth) return false;
  if (node->type() != rapidxml::node_element) return true;
  // The whole value of any attribute is compared, so a value that lists several classes matches
  // neither name.
  for (auto* a = node->first_attribute(); a; a = a->next_attribute()) {
    const std::string v(a->value(), a->value_size());
    if (v == "ocr_page") {
      auto items = Items(Title(node));
      // A missing bbox, or one with fewer than four numbers, keeps these defaults for the
      // remaining corners.
      std::int32_t box[4] = {0, 0, doc.defaultWidth, doc.defaultHeight};
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i] == "bbox") {
          for (int k = 0; k < 4 && i + 1 + k < items.size(); ++k) box[k] = Number(items[i + 1 + k]);
        } else if (items[i] == "ppageno" && i + 1 < items.size()) {
          page = Number(items[i + 1]);
        } else if (items[i] == "scan_res" && i + 1 < items.size()) {
          resolution = Number(items[i + 1]);
        }
      }
      // A page number seen twice overwrites the earlier entries for that page.
      doc.pageWidth[page] = Difference(box[2], box[0]);
      doc.pageHeight[page] = Difference(box[3], box[1]);
      doc.resolution[page] = resolution;
    } else if (v == "ocrx_word") {
      HocrWord w;
      w.page = page;
      auto items = Items(Title(node));
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i] == "bbox") {
          std::int32_t* f[4] = {&w.x0, &w.y0, &w.x1, &w.y1};
          for (int k = 0; k < 4 && i + 1 + k < items.size(); ++k) *f[k] = Number(items[i + 1 + k]);
        } else if (items[i] == "x_fsize" && i + 1 < items.size()) {
          w.fontSize = Number(items[i + 1]);
        }
      }
      std::string text;
      CollectText(node, text);
      w.text = ToWide(text);
      doc.words.push_back(std::move(w));
    }
  }
  for (auto* c = node->first_node(); c; c = c->next_sibling())
    if (!WalkHocrNode(doc, c, page, resolution, depth + 1)) return false;
  return true;
}

}  // namespace

int ParseHocr(HocrDocument& doc, const WCHAR* text) {
  if (!text) return 0;
  try {
    if (*text == 0xFEFF) ++text;
    std::string utf8 = ToUtf8(text);
    // rapidxml parses in place, so it needs a writable, NUL-terminated buffer.
    std::vector<char> buffer(utf8.begin(), utf8.end());
    buffer.push_back('\0');
    rapidxml::xml_document<> xml;
    xml.parse<0>(buffer.data());
    // Words before the first ocr_page element get page 0.
    std::int32_t page = 0, resolution = doc.defaultResolution;
    for (auto* n = xml.first_node(); n; n = n->next_sibling())
      if (!WalkHocrNode(doc, n, page, resolution, 0)) return 0;
    return 1;
  } catch (...) {
    return 0;
  }
}

// --- the engine ------------------------------------------------------------------------

BOOL OcrLoad(OcrEngine& engine, LPCWSTR library, DWORD* error) {
  // Once loaded, the library argument is ignored.
  if (engine.module) return TRUE;
  if (!library) {
    if (error) *error = kErrOcrNullPointer;
    return FALSE;
  }
  HMODULE m = pagemint::LoadBesidePagemint(library);
  if (!m) {
    if (error) *error = kErrOcrLoad;
    return FALSE;
  }
  auto dib = reinterpret_cast<OcrDibFn>(reinterpret_cast<void*>(GetProcAddress(m, "OCRDIBExW")));
  auto fr = reinterpret_cast<OcrFreeFn>(reinterpret_cast<void*>(GetProcAddress(m, "QxOCRFreeTextW")));
  if (!dib || !fr) {
    FreeLibrary(m);
    engine = {};
    if (error) *error = kErrOcrFunctions;
    return FALSE;
  }
  engine.module = m;
  engine.ocrDib = dib;
  engine.freeText = fr;
  return TRUE;
}

WCHAR* OcrRecognise(OcrEngine& engine, HGLOBAL bitmap, LPCWSTR library, LPCWSTR settings,
                    DWORD* error) {
  if (!bitmap) {
    if (error) *error = kErrOcrNullPointer;
    return nullptr;
  }
  if (!OcrLoad(engine, library, error)) return nullptr;
  WCHAR* text = nullptr;
  // Success requires both a zero result and a non-null text.
  const int rc = engine.ocrDib(bitmap, &text, settings, 0, 1, 0);
  if (rc != 0 || !text) {
    if (text) engine.freeText(text);
    if (error) *error = kErrOcrProcess;
    return nullptr;
  }
  std::size_t len = 0;
  while (text[len]) ++len;
  // Value-initialisation leaves the last element zero, so the copy stays NUL-terminated. The
  // caller owns it and releases it with delete[].
  auto* copy = new (std::nothrow) WCHAR[len + 1]();
  if (copy) std::memcpy(copy, text, len * sizeof(WCHAR));
  engine.freeText(text);
  if (!copy && error) *error = kErrOcrProcess;
  return copy;
}

void OcrRelease(OcrEngine& engine) {
  if (engine.module) FreeLibrary(engine.module);
  // Clearing the function pointers makes the next OcrLoad load the library again.
  engine = {};
}

}  // namespace pmreader
