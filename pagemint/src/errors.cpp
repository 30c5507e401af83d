/*
 * Maps the library's numeric error codes to message text. ErrorTextW and ErrorTextA share one
 * lookup: kErrSystem asks the system for the message of the calling thread's last error, and any
 * other code indexes kTexts. The wide form caps its result at kMaxTextUnits. The ANSI form returns
 * table texts unchanged and converts a system message to the ANSI code page.
 */
#include "errors.h"

#include <array>
#include <string_view>

#include <win/windows.h>

namespace pagemint {
namespace {

// Also answers any code at or past the end of kTexts, such as 49 or 200.
constexpr std::string_view kNoMessage = "No error message defined for this error.";

// Codes without a text of their own (12, 13, 14 and 1) answer kNoMessage here; code 1 is
// handled by the caller.
constexpr std::array<std::string_view, 49> kTexts = {
    "No Error",
    "",
    "Invalid handle value",
    "File already exists",
    "Invalid image size",
    "Invalid bits per pixel value",
    "Invalid string",
    "Null pointer",
    "Zero bytes to write",
    "Invalid DPI value",
    "Memory allocation error",
    "The object already exists",
    kNoMessage,
    kNoMessage,
    kNoMessage,
    "The filter (compression) type currently is not supported",
    "Negative value is not supported",
    "Error accessing the temp directory",
    "Error accessing the temp file",
    "Invalid TAGOPS.DLL",
    "Encoding has failed",
    "Invalid Jpeg DLL",
    "Invalid parameter",
    "Error opening file",
    "File is not a PDF file",
    "PDF version is not supported",
    "Error reading file",
    "Error during decompression",
    "Invalid palette",
    "Compression type not supported",
    "CCITT encoding failed",
    "Invalid page number",
    "PDF Object not initialized",
    "Invalid ProcSet value",
    "Invalid object type",
    "Insufficient buffer",
    "Could not load QxVPDF.dll",
    "The PDF document is password protected",
    "The width of the pages does not match",
    "Could not load QxDIB.dll",
    "Failed to create a new page object in the PDF file",
    "Could not insert image to the PDF page",
    "File not found",
    "Access denied",
    "The specified password is invalid",
    "Could not load QxOCR.dll",
    "Could not load functions from QxOCR.dll",
    "Error during OCR process",
    "Error during parsing HOCR data",
};

// ErrorTextW cuts longer results to this many UTF-16 units. ErrorTextA applies no cap.
constexpr DWORD kMaxTextUnits = 512;

std::u16string SystemMessage() {
  // Read first, before any other call in this function, so the code reported is the caller's last
  // error.
  DWORD systemError = GetLastError();
  // A caller's buffer keeps the text's ownership simple; system messages are far shorter.
  constexpr DWORD kRoom = 4096;
  std::u16string text(kRoom, u'\0');
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           systemError, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text.data(),
                           kRoom, nullptr);
  // FormatMessageW returns the number of characters stored, or 0 on failure. A failure leaves an
  // empty string, and a count that fills the whole buffer is also treated as no text.
  text.resize(n < kRoom ? n : 0);
  return text;
}

}  // namespace

std::u16string ErrorTextW(DWORD code) {
  std::u16string text;
  if (code == kErrSystem) {
    text = SystemMessage();
  } else {
    // A code of 7 gives "Null pointer", while 49 or 200 fall outside the table and give
    // kNoMessage.
    std::string_view a = code < kTexts.size() ? kTexts[code] : kNoMessage;
    text.assign(a.begin(), a.end());  // the fixed texts are ASCII
  }
  // A 600-unit system message keeps its first 512 units, and table texts are all shorter than
  // this.
  if (text.size() > kMaxTextUnits) text.resize(kMaxTextUnits);
  return text;
}

std::string ErrorTextA(DWORD code) {
  if (code != kErrSystem) {
    std::string_view a = code < kTexts.size() ? kTexts[code] : kNoMessage;
    return std::string(a);
  }
  std::u16string w = SystemMessage();
  if (w.empty()) return {};
  // This first call only measures: it returns the byte count needed in the ANSI code page, and the
  // second call fills a string of exactly that size. An empty or unconvertible message yields an
  // empty string.
  int n = WideCharToMultiByte(CP_ACP, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                              nullptr, nullptr);
  if (n <= 0) return {};
  std::string a(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, w.data(), static_cast<int>(w.size()), a.data(), n, nullptr,
                      nullptr);
  return a;
}

}  // namespace pagemint
