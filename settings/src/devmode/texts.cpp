// Text members: fixed UTF-16 fields inside the record.
#include <cstring>

#include <settings/devmode.h>

#include "devmode/record_access.h"

using namespace devmode;

namespace {

// What getters answer for a NULL record when they must not hand back a null pointer.
constexpr WCHAR kEmpty[] = u"";

// Capacities are in characters with the terminator included. They agree with the capacities in
// record.cpp's dump table.
constexpr TextField kApplicationPath{offsetof(QuorvaneDEVMODE, ApplicationPath), 260};
constexpr TextField kOutputDirectory{offsetof(QuorvaneDEVMODE, OutputDirectory), 260};
constexpr TextField kImageFileName{offsetof(QuorvaneDEVMODE, ImageFileName), 260};
constexpr TextField kIniFileName{offsetof(QuorvaneDEVMODE, INIFileName), 260};
constexpr TextField kWatermarkFilePortrait{offsetof(QuorvaneDEVMODE, WatermarkFilePortrait), 260};
constexpr TextField kWatermarkFileLandscape{offsetof(QuorvaneDEVMODE, WatermarkFileLandscape), 260};
constexpr TextField kFileNamePrefix{offsetof(QuorvaneDEVMODE, FileNamePrefix), 9};
constexpr TextField kFileExtension{offsetof(QuorvaneDEVMODE, FileExtension), 5};
constexpr TextField kTiffDllName{offsetof(QuorvaneDEVMODE, TIFFDLLName), 260};
constexpr TextField kJpegDllName{offsetof(QuorvaneDEVMODE, JPEGDLLName), 260};
constexpr TextField kResourceDllName{offsetof(QuorvaneDEVMODE, ResourceDLLName), 260};
constexpr TextField kAnnotationText{offsetof(QuorvaneDEVMODE, AnnotationText), 128};
constexpr TextField kAnnotationSeparator{offsetof(QuorvaneDEVMODE, AnnotationSeparator), 128};
constexpr TextField kCustomParameter{offsetof(QuorvaneDEVMODE, CustomStartApplicationParameter), 64};

// Terminates an unterminated field in place before returning its address, which is why the getters
// take a writable record. For NULL it returns the getter's own answer, either an empty text or
// nullptr.
LPCWSTR GetText(QuorvaneDEVMODE* dm, TextField f, LPCWSTR nullAnswer) {
  return dm ? TerminatedField(dm, f) : nullAnswer;
}

// Whole text or nothing: a text that does not fit with its terminator is refused.
BOOL SetText(QuorvaneDEVMODE* dm, TextField f, LPCWSTR text) {
  if (!dm || !text) return FALSE;
  // Asks for at most capacity - 1 characters, and one more means the text would not fit. For
  // FileNamePrefix (capacity 9), an 8-character text is stored, while a 9-character one is refused
  // and leaves the field unchanged. A NULL record or text is refused the same way.
  const std::size_t length = BoundedLength(text, f.capacity - 1);
  if (length > f.capacity - 1) return FALSE;
  WriteField(dm, f, text, length);
  return TRUE;
}

// The annotation texts keep what fits.
BOOL SetTextCut(QuorvaneDEVMODE* dm, TextField f, LPCWSTR text) {
  if (!dm || !text) return FALSE;
  // A longer text is cut to capacity - 1 characters (127 for the annotation texts) and still
  // reports TRUE.
  WriteField(dm, f, text, BoundedLength(text, f.capacity - 1));
  return TRUE;
}

}  // namespace

// clang-format off
LPCWSTR DEVMODE_GetApplicationPath(QuorvaneDEVMODE* dm) { return GetText(dm, kApplicationPath, kEmpty); }
BOOL DEVMODE_SetApplicationPath(QuorvaneDEVMODE* dm, LPCWSTR t) { return SetText(dm, kApplicationPath, t); }
LPCWSTR DEVMODE_GetOutputDirectory(QuorvaneDEVMODE* dm) { return GetText(dm, kOutputDirectory, kEmpty); }
BOOL DEVMODE_SetOutputDirectory(QuorvaneDEVMODE* dm, LPCWSTR t) { return SetText(dm, kOutputDirectory, t); }
// Answers nullptr for a NULL record, unlike the application path and output directory, which
// answer an empty text.
LPCWSTR DEVMODE_GetImageFileName(QuorvaneDEVMODE* dm) { return GetText(dm, kImageFileName, nullptr); }
BOOL DEVMODE_SetImageFileName(QuorvaneDEVMODE* dm, LPCWSTR t) { return SetText(dm, kImageFileName, t); }
LPCWSTR DEVMODE_GetIniFileName(QuorvaneDEVMODE* dm) { return GetText(dm, kIniFileName, kEmpty); }
BOOL DEVMODE_SetIniFileName(QuorvaneDEVMODE* dm, LPCWSTR t) { return SetText(dm, kIniFileName, t); }
LPCWSTR DEVMODE_GetWatermarkFilePortrait(QuorvaneDEVMODE* dm) { return GetText(dm, kWatermarkFilePortrait, nullptr); }
BOOL DEVMODE_SetWatermarkFilePortrait(QuorvaneDEVMODE* dm, LPCWSTR t) { return SetText(dm, kWatermarkFilePortrait, t); }
LPCWSTR DEVMODE_GetWatermarkFileLandscape(QuorvaneDEVMODE* dm) { return GetText(dm, kWatermarkFileLandscape, nullptr); }
BOOL DEVMODE_SetWatermarkFileLandscape(QuorvaneDEVMODE* dm, LPCWSTR t) { return SetText(dm, kWatermarkFileLandscape, t); }
LPCWSTR DEVMODE_GetFileNamePrefix(QuorvaneDEVMODE* dm) { return GetText(dm, kFileNamePrefix, kEmpty); }
BOOL DEVMODE_SetFileNamePrefix(QuorvaneDEVMODE* dm, LPCWSTR t) { return SetText(dm, kFileNamePrefix, t); }
LPCWSTR DEVMODE_GetFileExtension(QuorvaneDEVMODE* dm) { return GetText(dm, kFileExtension, nullptr); }
BOOL DEVMODE_SetFileExtension(QuorvaneDEVMODE* dm, LPCWSTR t) { return SetText(dm, kFileExtension, t); }
LPCWSTR DEVMODE_GetTiffDllName(QuorvaneDEVMODE* dm) { return GetText(dm, kTiffDllName, kEmpty); }
LPCWSTR DEVMODE_GetJpegDllName(QuorvaneDEVMODE* dm) { return GetText(dm, kJpegDllName, kEmpty); }
// Answers nullptr for NULL, while the TIFF and JPEG names answer an empty text.
LPCWSTR DEVMODE_GetResourceDLLName(QuorvaneDEVMODE* dm) { return GetText(dm, kResourceDllName, nullptr); }
LPCWSTR DEVMODE_GetAnnotationText(QuorvaneDEVMODE* dm) { return GetText(dm, kAnnotationText, nullptr); }
BOOL DEVMODE_SetAnnotationText(QuorvaneDEVMODE* dm, LPCWSTR t) { return SetTextCut(dm, kAnnotationText, t); }
LPCWSTR DEVMODE_GetAnnotationSeparator(QuorvaneDEVMODE* dm) { return GetText(dm, kAnnotationSeparator, nullptr); }
BOOL DEVMODE_SetAnnotationSeparator(QuorvaneDEVMODE* dm, LPCWSTR t) { return SetTextCut(dm, kAnnotationSeparator, t); }
// Stored whole or not at all: at most 63 characters fit.
BOOL DEVMODE_SetCustomStartApplicationParameter(QuorvaneDEVMODE* dm, LPCWSTR t) { return SetText(dm, kCustomParameter, t); }
// clang-format on

// The parameter sits at an odd offset, so it is handed out as a copy rather than in place.
BOOL DEVMODE_GetCustomStartApplicationParameter(const QuorvaneDEVMODE* dm, LPWSTR buffer,
                                                DWORD cchBuffer) {
  // A null buffer or a zero-size buffer is refused before anything is written.
  if (!buffer || cchBuffer == 0) return FALSE;
  // An unterminated field reads as cut to its capacity - 1, as the other text getters read it.
  std::size_t length = dm ? FieldLength(dm, kCustomParameter) : 0;
  if (length == kCustomParameter.capacity) length = kCustomParameter.capacity - 1;
  // One slot is kept for the terminator. A 20-character parameter and an 8-slot buffer copy 7
  // characters and return FALSE; a 21-slot buffer copies all 20 and returns TRUE.
  const std::size_t copied = length < cchBuffer ? length : cchBuffer - 1;
  if (copied) {
    std::memcpy(buffer, reinterpret_cast<const BYTE*>(dm) + kCustomParameter.offset,
                copied * sizeof(WCHAR));
  }
  buffer[copied] = 0;
  // TRUE only when the whole text fit, so callers can tell a cut copy from a full one.
  return copied == length ? TRUE : FALSE;
}
