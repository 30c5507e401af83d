// A barcode writer library that records how it was called: built once under each writer's
// name, it exports all eight entry points. The size calls answer the size set with
// SetAnswer (as the libraries do: the QR side as it is, the others less one) and every call
// sets the error number set there.
#include <cstring>
#include <string>
#include <vector>

#include <win/windows.h>

// Gives each entry point default visibility so that it is exported under its plain C name.
#define RECORDER_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// What one writer call was given; every writer call overwrites g_last whole, so only the latest
// call can be read back through the Last* functions.
struct Recorded {
  std::string entry;
  std::vector<long long> numbers;  // every argument that is not the value, in order
  std::string value;               // the value's bytes as the length (or terminator) gives them
  // The eight bytes the append pointer pointed at; appendGiven tells a null pointer apart from a
  // block of zeros.
  std::vector<unsigned char> append;
  bool appendGiven = false;
};

// Assigned by aggregate initialisation with three members, so a call that takes no append block
// leaves append empty and appendGiven false.
Recorded g_last;
// The answers until SetAnswer is called: size 100 by 100 and no error.
int g_width = 100, g_height = 100, g_err = 0;

// A null value or a length of zero or less records an empty string; the bytes are never read up to
// a terminator here, so embedded zeros are kept.
std::string Bytes(const char* v, int n) { return v && n > 0 ? std::string(v, static_cast<std::size_t>(n)) : std::string(); }

// Returns a new moveable block with the same bytes as bitmap, which is left as it is and stays the
// caller's; for a null or empty bitmap a one-byte block is asked for instead, and nothing is
// copied.
HGLOBAL Copy(HGLOBAL bitmap) {
  const SIZE_T size = bitmap ? GlobalSize(bitmap) : 0;
  HGLOBAL out = GlobalAlloc(GMEM_MOVEABLE, size ? size : 1);
  if (size) {
    std::memcpy(GlobalLock(out), GlobalLock(bitmap), size);
    GlobalUnlock(bitmap);
    GlobalUnlock(out);
  }
  return out;
}

// Copies exactly eight bytes, so a non-null info must point at eight readable bytes.
void Append(const void* info) {
  g_last.appendGiven = info != nullptr;
  if (info) g_last.append.assign(static_cast<const unsigned char*>(info), static_cast<const unsigned char*>(info) + 8);
}

}  // namespace

// Stays in effect for every later call until it is called again.
RECORDER_EXPORT void SetAnswer(int width, int height, int err) {
  g_width = width;
  g_height = height;
  g_err = err;
}
RECORDER_EXPORT const char* LastEntry() { return g_last.entry.c_str(); }
RECORDER_EXPORT int LastNumberCount() { return static_cast<int>(g_last.numbers.size()); }
// Uses at(), so an index outside 0 to LastNumberCount() - 1 throws std::out_of_range.
RECORDER_EXPORT long long LastNumber(int i) { return g_last.numbers.at(static_cast<std::size_t>(i)); }
// The length is reported separately because the value may hold zero bytes; the pointer stays good
// only until the next writer call.
RECORDER_EXPORT const char* LastValue(int* length) {
  *length = static_cast<int>(g_last.value.size());
  return g_last.value.data();
}
// Null when the last call passed no append block or was one that takes none.
RECORDER_EXPORT const unsigned char* LastAppend() { return g_last.appendGiven ? g_last.append.data() : nullptr; }

RECORDER_EXPORT int pdrel_GetQRSize(const char* value, int length, int module, int quiet, int ec, int* err) {
  // Recorded numbers here are length, module, quiet and ec, in that order; the value goes only
  // into value.
  g_last = {"pdrel_GetQRSize", {length, module, quiet, ec}, Bytes(value, length)};
  *err = g_err;
  // The QR size is the set width unchanged: with the default answer it is 100.
  return g_width;
}
RECORDER_EXPORT HGLOBAL pdrel_WriteQR(HGLOBAL bitmap, const char* value, int length, int module, int r1, int r2,
                                      int orientation, int quiet, int ec, int* err) {
  g_last = {"pdrel_WriteQR", {length, module, r1, r2, orientation, quiet, ec}, Bytes(value, length)};
  *err = g_err;
  return Copy(bitmap);
}
RECORDER_EXPORT int pdrel_GetDataMatrixSize(int r0, const char* value, int length, int module, int r1, int r2,
                                            int orientation, int quiet, const void* append, int* err) {
  g_last = {"pdrel_GetDataMatrixSize", {r0, length, module, r1, r2, orientation, quiet}, Bytes(value, length)};
  Append(append);
  *err = g_err;
  // One less than the set width: with the default answer it is 99.
  return g_width - 1;
}
RECORDER_EXPORT HGLOBAL pdrel_WriteDataMatrix(HGLOBAL bitmap, const char* value, int length, int module, int r1,
                                              int r2, int orientation, int quiet, const void* append, int* err) {
  g_last = {"pdrel_WriteDataMatrix", {length, module, r1, r2, orientation, quiet}, Bytes(value, length)};
  Append(append);
  *err = g_err;
  return Copy(bitmap);
}
RECORDER_EXPORT BOOL pdrel_GetPDF417Size(int r0, const char* value, int length, int truncated, int columns, int rows,
                                         int ec, int cw, int ch, int r1, int r2, int orientation, int quiet, int* w,
                                         int* h, int* err) {
  g_last = {"pdrel_GetPDF417Size",
            {r0, length, truncated, columns, rows, ec, cw, ch, r1, r2, orientation, quiet},
            Bytes(value, length)};
  *w = g_width - 1;
  *h = g_height - 1;
  *err = g_err;
  // TRUE only when the set error number is 0, so a nonzero error also makes the call report
  // failure.
  return g_err == 0;
}
RECORDER_EXPORT HGLOBAL pdrel_WritePDF417Barcode(HGLOBAL bitmap, const char* value, int length, int truncated,
                                                 int columns, int rows, int ec, int cw, int ch, int r1, int r2,
                                                 int orientation, int quiet, int* err) {
  g_last = {"pdrel_WritePDF417Barcode",
            {length, truncated, columns, rows, ec, cw, ch, r1, r2, orientation, quiet},
            Bytes(value, length)};
  *err = g_err;
  return Copy(bitmap);
}
// The value has no length argument, so it is recorded up to its terminator; rect is read field by
// field and must not be null.
RECORDER_EXPORT BOOL pdrel_GetBarCodeSize(int r0, int subtype, const RECT* rect, const char* value, int direction,
                                          int text, int bar, int space, int ratio, int quiet, int r1, int* w, int* h,
                                          int* err) {
  g_last = {"pdrel_GetBarCodeSize",
            {r0, subtype, rect->left, rect->top, rect->right, rect->bottom, direction, text, bar, space, ratio, quiet, r1},
            value ? std::string(value) : std::string()};
  *w = g_width - 1;
  *h = g_height - 1;
  *err = g_err;
  return g_err == 0;
}
RECORDER_EXPORT HGLOBAL pdrel_WriteBarCodeToRectangle(HGLOBAL bitmap, int subtype, const RECT* rect, const char* value,
                                                      int direction, int text, int bar, int space, int ratio,
                                                      int quiet, int r1, int* err) {
  // Unlike pdrel_GetBarCodeSize this records no r0, so the first number is the subtype.
  g_last = {"pdrel_WriteBarCodeToRectangle",
            {subtype, rect->left, rect->top, rect->right, rect->bottom, direction, text, bar, space, ratio, quiet, r1},
            value ? std::string(value) : std::string()};
  *err = g_err;
  return Copy(bitmap);
}
