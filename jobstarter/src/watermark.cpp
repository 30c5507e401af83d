#include "watermark.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <win/layer.h>

#include <settings/saveas_options.h>
#include <settings/settings.h>

namespace jobstarter {
namespace {

constexpr DWORD kPathChars = 260;
// The largest page the printer prints is A3 (297 x 420 mm) at the highest resolution its data
// file offers, 600 dpi: 7016 x 9921 pixels. A watermark is drawn into one page at most, so a
// larger picture shows nothing more and only costs memory and time; it is refused.
constexpr LONG kMaxPictureSide = 9921;
constexpr std::uint64_t kMaxPicturePixels = std::uint64_t{7016} * 9921;
constexpr std::size_t kFileHeader = 14;
// A bitmap file of the largest picture at 32 bits a pixel, with room for the longest header, its
// colours and a gap before the rows; a longer file is refused before it is read.
constexpr std::uint64_t kMaxPictureBytes = kMaxPicturePixels * 4 + (std::uint64_t{1} << 20);
constexpr std::size_t kInfoHeader = 40;
// The rows of tiles drawn at once: a band of whole tiles across the area, so that a picture of a
// few pixels tiles the page in a few calls.
constexpr std::size_t kTileBandBytes = 4u << 20;

enum JobInt : int {
  kFirstPageOnly = 41,
  kPositionP = 42,
  kPositionL = 43,
  kFirstPositionP = 44,
  kFirstPositionL = 45,
  kFirstImageEnabled = 46,
  kBrightnessP = 47,
  kBrightnessL = 48,
  kFirstBrightnessP = 49,
  kFirstBrightnessL = 50,
  kPrintImageWatermark = 102,
};
enum JobText : int { kImageP = 37, kImageL = 38, kFirstImageP = 39, kFirstImageL = 40 };

bool JobInt(QuorvaneDEVMODE* dm, DWORD jobId, int number, int& value) {
  return DEVMODE_IsSaveAsOptionEnabled(dm) && REG_GetSaveAsJobInt(dm, number, jobId, &value);
}
bool JobText(QuorvaneDEVMODE* dm, DWORD jobId, int number, LPWSTR path, DWORD chars) {
  if (!DEVMODE_IsSaveAsOptionEnabled(dm)) return false;
  DWORD bytes = chars * sizeof(WCHAR);
  return REG_GetSaveAsJobText(dm, number, jobId, path, &bytes) != FALSE;
}
BOOL CopyText(LPCWSTR text, LPWSTR path, DWORD chars) {
  if (!text || !path || chars == 0) return FALSE;
  const std::size_t n = winlayer::Length(text);
  if (n >= chars) return FALSE;
  std::memcpy(path, text, (n + 1) * sizeof(WCHAR));
  return TRUE;
}

// The headers a packed bitmap may start with: the old core form, the info form and the
// longer forms that add colour masks and colour-space data to it.
constexpr std::size_t kCoreHeader = 12;
constexpr std::size_t kMasksInHeader = 52;  // a header this long holds its red, green, blue masks

// A packed bitmap's parts, every one checked to lie inside the block.
struct PackedDib {
  BITMAPINFOHEADER header{};  // a core header is read into this form
  std::vector<RGBQUAD> colors;
  DWORD masks[3] = {};  // red, green, blue for 16 and 32 bits
  const BYTE* bits = nullptr;
  std::size_t stride = 0;
  LONG width = 0, height = 0;  // height as rows, the order in header.biHeight
  std::uint32_t depth = 0;  // bits a pixel: bit count times planes
};

DWORD ReadDword(const BYTE* p) {
  DWORD v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// A colour mask of 16- or 32-bit pixels, taken apart once: a pixel's channel is its masked bits
// brought to 0..255.
struct ChannelMask {
  DWORD mask = 0;
  int shift = 0;
  std::uint64_t top = 1;  // the largest value of the channel's bits
  explicit ChannelMask(DWORD m) : mask(m) {
    if (!mask) return;
    while (!(mask >> shift & 1)) ++shift;
    top = mask >> shift;
  }
  BYTE operator()(DWORD pixel) const {
    return static_cast<BYTE>((std::uint64_t{(pixel & mask) >> shift} * 255u) / top);
  }
};

bool ReadPacked(const BYTE* p, std::size_t size, PackedDib& d) {
  if (!p || size < kCoreHeader) return false;
  const DWORD headerSize = ReadDword(p);
  std::size_t entryBytes = 4;
  BITMAPINFOHEADER& h = d.header;
  if (headerSize == kCoreHeader) {
    BITMAPCOREHEADER core;
    std::memcpy(&core, p, sizeof core);
    h.biSize = kCoreHeader;
    h.biWidth = core.bcWidth;
    h.biHeight = core.bcHeight;
    h.biPlanes = core.bcPlanes;
    h.biBitCount = core.bcBitCount;
    h.biCompression = BI_RGB;
    entryBytes = 3;  // RGBTRIPLE
  } else {
    if (headerSize < kInfoHeader || headerSize > size) return false;
    std::memcpy(&h, p, sizeof h);
  }
  // Every size is checked before any is used: the header is the file's word alone.
  if (h.biWidth <= 0 || h.biWidth > kMaxPictureSide || h.biHeight == 0 || h.biHeight < -kMaxPictureSide ||
      h.biHeight > kMaxPictureSide)
    return false;
  d.width = h.biWidth;
  d.height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  if (static_cast<std::uint64_t>(d.width) * static_cast<std::uint64_t>(d.height) > kMaxPicturePixels) return false;
  d.depth = std::uint32_t{h.biBitCount} * std::uint32_t{h.biPlanes};
  if (d.depth != 1 && d.depth != 4 && d.depth != 8 && d.depth != 16 && d.depth != 24 && d.depth != 32) return false;
  const bool bitfields = h.biCompression == BI_BITFIELDS && (d.depth == 16 || d.depth == 32);
  if (h.biCompression != BI_RGB && !bitfields) return false;
  std::size_t at = headerSize;
  if (bitfields) {
    // The masks follow an info header; the longer headers hold them.
    const std::size_t masksAt = headerSize >= kMasksInHeader ? kInfoHeader : headerSize;
    if (size < masksAt + 12) return false;
    for (int i = 0; i < 3; ++i) d.masks[i] = ReadDword(p + masksAt + 4 * i);
    if (headerSize < kMasksInHeader) at += 12;
  } else if (d.depth == 16) {
    d.masks[0] = 0x7C00, d.masks[1] = 0x03E0, d.masks[2] = 0x001F;
  } else if (d.depth == 32) {
    d.masks[0] = 0xFF0000, d.masks[1] = 0xFF00, d.masks[2] = 0xFF;
  }
  std::size_t count = 0;
  if (d.depth <= 8) {
    const std::size_t full = std::size_t{1} << d.depth;
    count = h.biClrUsed && headerSize != kCoreHeader ? std::min<std::size_t>(h.biClrUsed, full) : full;
  }
  if (size < at || (size - at) / entryBytes < count) return false;
  d.colors.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    const BYTE* e = p + at + i * entryBytes;
    d.colors[i] = RGBQUAD{e[0], e[1], e[2], 0};
  }
  at += count * entryBytes;
  d.stride = (static_cast<std::size_t>(d.width) * d.depth + 31) / 32 * 4;
  if ((size - at) / d.stride < static_cast<std::size_t>(d.height)) return false;
  d.bits = p + at;
  return true;
}

// A pixel's colour (rows counted in the block's order); indices beyond the colours are black.
RGBQUAD PixelColor(const PackedDib& d, LONG x, LONG y) {
  const BYTE* row = d.bits + d.stride * static_cast<std::size_t>(y);
  const auto indexed = [&](std::size_t i) { return i < d.colors.size() ? d.colors[i] : RGBQUAD{0, 0, 0, 0}; };
  switch (d.depth) {
    case 1: return indexed((row[x >> 3] >> (7 - (x & 7))) & 1);
    case 4: return indexed((row[x >> 1] >> (x & 1 ? 0 : 4)) & 0x0F);
    case 8: return indexed(row[x]);
    case 24: return RGBQUAD{row[3 * x], row[3 * x + 1], row[3 * x + 2], 0};
    default: {
      const DWORD v = d.depth == 16 ? DWORD{row[2 * x]} | DWORD{row[2 * x + 1]} << 8 : ReadDword(row + 4 * x);
      return RGBQUAD{ChannelMask(d.masks[2])(v), ChannelMask(d.masks[1])(v), ChannelMask(d.masks[0])(v), 0};
    }
  }
}

// The source rectangle (counted from the top) handed to StretchDIBits: only its rows, under a
// copy of the header that counts just those, so that drawing a part of a large picture costs
// that part (a recording device context keeps every row it is given).
void Blit(HDC dc, const PackedDib& d, const BYTE* block, LONG dx, LONG dy, LONG dw, LONG dh, LONG sx, LONG sy, LONG sw,
          LONG sh) {
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0 || sx < 0 || sy < 0 || sx > d.width - sw || sy > d.height - sh) return;
  const bool bottomUp = d.header.biHeight > 0;
  // The block's first row of the rectangle, in the block's order.
  const LONG firstRow = bottomUp ? d.height - sy - sh : sy;
  std::vector<BYTE> info(block, d.bits);
  if (d.header.biSize == kCoreHeader) {
    const WORD rows = static_cast<WORD>(sh);  // a core header's rows are always counted bottom-up
    std::memcpy(info.data() + 6, &rows, sizeof rows);
  } else {
    const LONG rows = bottomUp ? sh : -sh;
    std::memcpy(info.data() + offsetof(BITMAPINFOHEADER, biHeight), &rows, sizeof rows);
    const DWORD image = 0;  // the rows' size follows from the header
    std::memcpy(info.data() + offsetof(BITMAPINFOHEADER, biSizeImage), &image, sizeof image);
  }
  StretchDIBits(dc, dx, dy, dw, dh, sx, 0, sw, sh, d.bits + d.stride * static_cast<std::size_t>(firstRow),
                reinterpret_cast<const BITMAPINFO*>(info.data()), DIB_RGB_COLORS, SRCCOPY);
}

// The picture tiled at its own size over the area from its top-left corner, row by row: a band
// of whole tile rows across the area is built once and drawn down the area as often as it fits.
void DrawTiles(HDC dc, const PackedDib& d, LONG X, LONG Y, LONG W, LONG H) {
  const LONG w = d.width, h = d.height;
  const std::size_t stride = (static_cast<std::size_t>(W) * 24 + 31) / 32 * 4;
  const LONG tileRows = static_cast<LONG>(std::max<std::size_t>(1, kTileBandBytes / (stride * static_cast<std::size_t>(h))));
  const LONG bandHeight = std::min(H, h * tileRows);
  std::vector<BYTE> band(stride * static_cast<std::size_t>(bandHeight));
  for (LONG y = 0; y < bandHeight; ++y) {
    // The picture's row y (from its top) in the block's order.
    const LONG source = y % h;
    const LONG blockRow = d.header.biHeight > 0 ? h - 1 - source : source;
    BYTE* out = band.data() + stride * static_cast<std::size_t>(y);
    for (LONG x = 0; x < W; ++x) {
      const RGBQUAD q = PixelColor(d, x % w, blockRow);
      out[3 * x] = q.rgbBlue;
      out[3 * x + 1] = q.rgbGreen;
      out[3 * x + 2] = q.rgbRed;
    }
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = W;
  info.bmiHeader.biHeight = -bandHeight;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  for (LONG top = 0; top < H; top += bandHeight) {
    const LONG rows = std::min(bandHeight, H - top);
    StretchDIBits(dc, X, Y + top, W, rows, 0, 0, W, rows, band.data(), &info, DIB_RGB_COLORS, SRCCOPY);
  }
}

struct GlobalLockGuard {
  HGLOBAL block;
  const BYTE* p;
  explicit GlobalLockGuard(HGLOBAL b) : block(b), p(b ? static_cast<const BYTE*>(GlobalLock(b)) : nullptr) {}
  ~GlobalLockGuard() {
    if (p) GlobalUnlock(block);
  }
};

HGLOBAL ToGlobal(const BYTE* data, std::size_t size) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!block) return nullptr;
  void* p = GlobalLock(block);
  if (!p) {
    GlobalFree(block);
    return nullptr;
  }
  std::memcpy(p, data, size);
  GlobalUnlock(block);
  return block;
}

std::u16string Extension(std::u16string_view file) {
  const std::size_t dot = file.rfind(u'.');
  const std::size_t slash = file.find_last_of(u"\\/");
  if (dot == std::u16string_view::npos || (slash != std::u16string_view::npos && dot < slash)) return {};
  return winlayer::ToLower(file.substr(dot));
}

// A library is there when its file opens or, as the layer's loader maps module names to the
// host's library names, when the folder holds the file a load of that name would take.
bool LibraryIsThere(const std::u16string& path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    return true;
  }
  return !winlayer::ModuleFileInFolder(path).empty();
}

bool IsAbsolute(std::u16string_view path) {
  return (path.size() >= 3 && path[1] == u':' && (path[2] == u'\\' || path[2] == u'/')) ||
         (!path.empty() && (path[0] == u'\\' || path[0] == u'/'));
}

HGLOBAL LoadBmp(LPCWSTR file) {
  HANDLE h = CreateFileW(file, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  LARGE_INTEGER size{};
  std::vector<BYTE> bytes;
  bool ok = GetFileSizeEx(h, &size) && size.QuadPart > static_cast<LONGLONG>(kFileHeader + kCoreHeader) &&
            static_cast<std::uint64_t>(size.QuadPart) <= kMaxPictureBytes;
  if (ok) {
    bytes.resize(static_cast<std::size_t>(size.QuadPart));
    DWORD got = 0;
    ok = ReadFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) && got == bytes.size();
  }
  CloseHandle(h);
  if (!ok || bytes[0] != 'B' || bytes[1] != 'M') return nullptr;
  const DWORD offBits = ReadDword(bytes.data() + 10);
  // The packed form is the file without its file header, taken in place: one copy of the file
  // in memory at a time.
  std::vector<BYTE> packed = std::move(bytes);
  packed.erase(packed.begin(), packed.begin() + kFileHeader);
  // The rows start where the file header says; writers may leave a gap (or, with the longest
  // header, colour-profile data) between the colours and the rows. The packed form has none.
  PackedDib d;
  if (!ReadPacked(packed.data(), packed.size(), d)) return nullptr;
  const std::size_t rowsAt = static_cast<std::size_t>(d.bits - packed.data());
  const std::size_t rowBytes = d.stride * static_cast<std::size_t>(d.height);
  if (offBits > kFileHeader + rowsAt && offBits - kFileHeader <= packed.size() &&
      packed.size() - (offBits - kFileHeader) >= rowBytes) {
    std::memmove(packed.data() + rowsAt, packed.data() + (offBits - kFileHeader), rowBytes);
    packed.resize(rowsAt + rowBytes);
  }
  // The file must hold the header, colours and rows it names.
  if (!ReadPacked(packed.data(), packed.size(), d)) return nullptr;
  return ToGlobal(packed.data(), packed.size());
}

// A codec library's loader, called with the file name in the ANSI code page.
HGLOBAL LoadThroughCodec(LPCWSTR file, LPCWSTR dllName, const char* exportName, bool tiff) {
  if (!dllName || !*dllName) return nullptr;
  WCHAR path[kPathChars] = {};
  if (!GetCorrectDllName(dllName, path)) return nullptr;
  char ansi[kPathChars] = {};
  if (WideCharToMultiByte(CP_ACP, 0, file, -1, ansi, sizeof ansi, nullptr, nullptr) <= 0) return nullptr;
  HMODULE codec = LoadLibraryW(path);
  if (!codec) return nullptr;
  HGLOBAL out = nullptr;
  FARPROC proc = GetProcAddress(codec, exportName);
  if (proc) {
    if (tiff)
      out = reinterpret_cast<HGLOBAL(WINAPI*)(LPCSTR, int, int)>(reinterpret_cast<void (*)()>(proc))(ansi, 0, 0);
    else
      out = reinterpret_cast<HGLOBAL(WINAPI*)(LPCSTR)>(reinterpret_cast<void (*)()>(proc))(ansi);
  }
  FreeLibrary(codec);
  return out;
}

}  // namespace

BOOL GetJobImageWatermarkEnabled(QuorvaneDEVMODE* dm, DWORD jobId) {
  if (!dm) return FALSE;
  int v = 0;
  if (JobInt(dm, jobId, kPrintImageWatermark, v)) return v != 0;
  return DEVMODE_IsImageWatermarkEnabled(dm);
}

BOOL GetJobWatermarkFirstPageOnly(QuorvaneDEVMODE* dm, DWORD jobId) {
  if (!dm) return FALSE;
  if (DEVMODE_IsSaveAsOptionEnabled(dm)) {
    int v = 0;
    return REG_GetSaveAsJobInt(dm, kFirstPageOnly, jobId, &v) && v != 0;
  }
  return DEVMODE_IsWatermarkFirstPageOnlyEnabled(dm);
}

BOOL GetJobUniqueFirstPageWatermark(QuorvaneDEVMODE* dm, DWORD jobId) {
  if (!dm) return FALSE;
  if (DEVMODE_IsSaveAsOptionEnabled(dm)) {
    int v = 0;
    return REG_GetSaveAsJobInt(dm, kFirstImageEnabled, jobId, &v) && v != 0;
  }
  return DEVMODE_IsUniqueWatermarkOnFirstPageEnabled(dm);
}

BOOL GetJobWatermarkImage(QuorvaneDEVMODE* dm, DWORD jobId, BOOL portrait, LPWSTR path, DWORD chars) {
  if (!dm || !path || chars == 0) return FALSE;
  if (JobText(dm, jobId, portrait ? kImageP : kImageL, path, chars)) return TRUE;
  return CopyText(portrait ? DEVMODE_GetWatermarkFilePortrait(dm) : DEVMODE_GetWatermarkFileLandscape(dm), path,
                  chars);
}

DWORD GetJobWatermarkBrightness(QuorvaneDEVMODE* dm, DWORD jobId, BOOL portrait) {
  if (!dm) return 0;
  int v = 0;
  if (JobInt(dm, jobId, portrait ? kBrightnessP : kBrightnessL, v)) return static_cast<DWORD>(v);
  return portrait ? DEVMODE_GetWatermarkBrightnessPortrait(dm) : DEVMODE_GetWatermarkBrightnessLandscape(dm);
}

DWORD GetJobWatermarkPosition(QuorvaneDEVMODE* dm, DWORD jobId, BOOL portrait) {
  if (!dm) return 0;
  int v = 0;
  if (JobInt(dm, jobId, portrait ? kPositionP : kPositionL, v)) return static_cast<DWORD>(v);
  return DEVMODE_GetWatermarkPosition(dm, portrait);
}

BOOL GetJobWatermarkFirstImage(QuorvaneDEVMODE* dm, DWORD jobId, BOOL portrait, LPWSTR path, DWORD chars) {
  if (!dm || !path || chars == 0) return FALSE;
  if (JobText(dm, jobId, portrait ? kFirstImageP : kFirstImageL, path, chars)) return TRUE;
  DWORD bytes = chars * sizeof(WCHAR);
  return REG_GetWatermarkFirstImage(dm, path, &bytes, portrait);
}

DWORD GetJobWatermarkFirstImageBrightness(QuorvaneDEVMODE* dm, DWORD jobId, BOOL portrait) {
  if (!dm) return 0;
  int v = 0;
  if (JobInt(dm, jobId, portrait ? kFirstBrightnessP : kFirstBrightnessL, v)) return static_cast<DWORD>(v);
  return REG_GetWatermarkFirstImageBrightness(dm, portrait);
}

DWORD GetJobWatermarkFirstImagePosition(QuorvaneDEVMODE* dm, DWORD jobId, BOOL portrait) {
  if (!dm) return 0;
  int v = 0;
  if (JobInt(dm, jobId, portrait ? kFirstPositionP : kFirstPositionL, v)) return static_cast<DWORD>(v);
  return REG_GetWatermarkFirstImagePosition(dm, portrait);
}

int PlacementOfPosition(DWORD stored) {
  switch (stored) {
    case 1: return 1;
    case 2: return 2;
    case 8: return 4;
    case 16: return 5;
    case 32: return 6;
    case 64: return 7;
    case 128: return 8;
    case 320: return 9;
    case 576: return 10;
    case 272: return 11;
    case 528: return 12;
    default: return 3;
  }
}

int GetCorrectDllName(LPCWSTR name, LPWSTR path) {
  if (!name || !path) return 0;
  const std::u16string given(name);
  // A name is opened as it stands only when it is a whole path: a relative one would be looked
  // up in whatever folder is current.
  if (IsAbsolute(given) && LibraryIsThere(given)) return CopyText(name, path, kPathChars) ? 1 : 0;
  const std::size_t slash = given.find_last_of(u"\\/");
  const std::u16string bare = slash == std::u16string::npos ? given : given.substr(slash + 1);
  WCHAR directory[kPathChars] = {};
  DWORD needed = 0;
  if (!GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(directory), sizeof directory,
                                  &needed))
    return 0;
  for (const std::u16string& candidate :
       {std::u16string(directory) + u"\\" + bare, std::u16string(directory) + u"\\3\\" + bare})
    if (candidate.size() < kPathChars && LibraryIsThere(candidate)) return CopyText(candidate.c_str(), path, kPathChars);
  return CopyText(bare.c_str(), path, kPathChars) ? 1 : 0;
}

HGLOBAL LoadImageAsDib(LPCWSTR file, QuorvaneDEVMODE* dm) {
  if (!file || !*file) return nullptr;
  try {
    const std::u16string ext = Extension(file);
    if (ext == u".bmp") return LoadBmp(file);
    if (!dm) return nullptr;
    if (ext == u".jpg") return LoadThroughCodec(file, DEVMODE_GetJpegDllName(dm), "LoadJPEGIntoDIB", false);
    return LoadThroughCodec(file, DEVMODE_GetTiffDllName(dm), "LoadTiffIntoDIB", true);
  } catch (...) {
    return nullptr;
  }
}

HGLOBAL LightenDib(HGLOBAL dib, int brightness) {
  if (!dib) return nullptr;
  GlobalLockGuard source(dib);
  PackedDib d;
  if (!ReadPacked(source.p, GlobalSize(dib), d)) return nullptr;
  const float m = static_cast<float>(std::clamp(brightness, 0, 100)) / 100.0f * 255.0f;
  // Every channel value's lightened value, worked out once: the rows are then looked up, so
  // that the time is linear in the pixels with a small constant.
  BYTE lift[256];
  for (int v = 0; v < 256; ++v) lift[v] = static_cast<BYTE>(std::min(255.0f, static_cast<float>(v) + m));
  // For 1 to 8 bits, the output colour of every index (blue, green, red); indices beyond the
  // colour table are black.
  std::vector<std::array<BYTE, 3>> indexed;
  if (d.depth <= 8) {
    indexed.resize(std::size_t{1} << d.depth);
    for (std::size_t i = 0; i < indexed.size(); ++i) {
      const RGBQUAD q = i < d.colors.size() ? d.colors[i] : RGBQUAD{0, 0, 0, 0};
      if (d.depth != 1)
        indexed[i] = {lift[q.rgbBlue], lift[q.rgbGreen], lift[q.rgbRed]};
      else if (q.rgbRed == 255)
        indexed[i] = {q.rgbBlue, q.rgbGreen, q.rgbRed};  // a colour at full red keeps its own channels
      else
        indexed[i] = {static_cast<BYTE>(m), static_cast<BYTE>(m), static_cast<BYTE>(m)};
    }
  }
  const ChannelMask red(d.masks[0]), green(d.masks[1]), blue(d.masks[2]);
  const std::size_t stride = (static_cast<std::size_t>(d.width) * 24 + 31) / 32 * 4;
  const std::size_t image = stride * static_cast<std::size_t>(d.height);
  // Every byte is written below: a block of the largest picture is not cleared first.
  HGLOBAL out = GlobalAlloc(GMEM_MOVEABLE, kInfoHeader + image);
  if (!out) return nullptr;
  auto* p = static_cast<BYTE*>(GlobalLock(out));
  if (!p) {
    GlobalFree(out);
    return nullptr;
  }
  BITMAPINFOHEADER h{};
  h.biSize = kInfoHeader;
  h.biWidth = d.width;
  h.biHeight = d.header.biHeight;
  h.biPlanes = 1;
  h.biBitCount = 24;
  h.biCompression = BI_RGB;
  h.biSizeImage = static_cast<DWORD>(image);
  h.biXPelsPerMeter = d.header.biXPelsPerMeter;
  h.biYPelsPerMeter = d.header.biYPelsPerMeter;
  std::memcpy(p, &h, sizeof h);
  BYTE* rows = p + kInfoHeader;
  const std::size_t width = static_cast<std::size_t>(d.width);
  for (LONG y = 0; y < d.height; ++y) {
    const BYTE* in = d.bits + d.stride * static_cast<std::size_t>(y);
    BYTE* o = rows + stride * static_cast<std::size_t>(y);
    std::fill(o + 3 * width, o + stride, BYTE{0});  // the row's padding
    switch (d.depth) {
      case 24:
        for (std::size_t i = 0; i < 3 * width; ++i) o[i] = lift[in[i]];
        break;
      case 1:
        for (std::size_t x = 0; x < width; ++x, o += 3) {
          const auto& c = indexed[(in[x >> 3] >> (7 - (x & 7))) & 1];
          o[0] = c[0], o[1] = c[1], o[2] = c[2];
        }
        break;
      case 4:
        for (std::size_t x = 0; x < width; ++x, o += 3) {
          const auto& c = indexed[(in[x >> 1] >> (x & 1 ? 0 : 4)) & 0x0F];
          o[0] = c[0], o[1] = c[1], o[2] = c[2];
        }
        break;
      case 8:
        for (std::size_t x = 0; x < width; ++x, o += 3) {
          const auto& c = indexed[in[x]];
          o[0] = c[0], o[1] = c[1], o[2] = c[2];
        }
        break;
      default:
        for (std::size_t x = 0; x < width; ++x, o += 3) {
          const DWORD v = d.depth == 16 ? DWORD{in[2 * x]} | DWORD{in[2 * x + 1]} << 8 : ReadDword(in + 4 * x);
          o[0] = lift[blue(v)], o[1] = lift[green(v)], o[2] = lift[red(v)];
        }
    }
  }
  GlobalUnlock(out);
  return out;
}

void DrawDibAtPosition(HDC dc, HGLOBAL dib, BOOL, int placement, LONG X, LONG Y, LONG W, LONG H) {
  if (!dc || !dib || W <= 0 || H <= 0) return;
  GlobalLockGuard lock(dib);
  PackedDib d;
  if (!ReadPacked(lock.p, GlobalSize(dib), d)) return;
  const LONG w = d.width, h = d.height;
  switch (placement) {
    case 1:
      Blit(dc, d, lock.p, X, Y, W, H, 0, 0, w, h);
      return;
    case 2:
    case 6:
    case 8: {
      const float scaled = static_cast<float>(h) * static_cast<float>(W) / static_cast<float>(w);
      if (scaled > static_cast<float>(H)) {
        // Taller than the area: its top part, as much as the area holds.
        const LONG rows = std::max<LONG>(1, static_cast<LONG>(static_cast<float>(H) * h / scaled));
        Blit(dc, d, lock.p, X, Y, W, H, 0, 0, w, std::min(rows, h));
        return;
      }
      const LONG sh = static_cast<LONG>(scaled);
      const LONG top = placement == 2 ? Y + (H - sh) / 2 : placement == 6 ? Y + H - sh : Y;
      Blit(dc, d, lock.p, X, top, W, sh, 0, 0, w, h);
      return;
    }
    case 3:
    case 5:
    case 7:
    case 9:
    case 10:
    case 11:
    case 12: {
      const bool left = placement == 9 || placement == 11, right = placement == 10 || placement == 12;
      const LONG dw = std::min(w, W), dh = std::min(h, H);
      const LONG sx = left ? 0 : right ? w - dw : (w - dw) / 2;
      const LONG dx = X + (left ? 0 : right ? W - dw : (W - dw) / 2);
      const LONG sy = placement == 3 ? (h - dh) / 2 : 0;
      const LONG dy = Y + (placement == 5 ? H - dh : placement == 3 ? (H - dh) / 2 : 0);
      Blit(dc, d, lock.p, dx, dy, dw, dh, sx, sy, dw, dh);
      return;
    }
    case 4:
      DrawTiles(dc, d, X, Y, W, H);
      return;
    default:
      return;
  }
}

int ApplyPageImageWatermark(HDC dc, const QuorvaneDEVMODE* devMode, DWORD devModeSize, DWORD page, LONG x, LONG y,
                            LONG width, LONG height, DWORD jobId) {
  if (!dc || !devMode || devModeSize != kDevModeTotalSize) return 0;
  try {
    auto copy = std::make_unique<QuorvaneDEVMODE>();
    std::memcpy(copy.get(), devMode, sizeof *copy);
    QuorvaneDEVMODE* dm = copy.get();
    if (!GetJobImageWatermarkEnabled(dm, jobId)) return 2;
    const BOOL portrait = dm->dmPublic.dmOrientation != DMORIENT_LANDSCAPE;
    WCHAR path[kPathChars] = {};
    struct Owned {
      HGLOBAL h = nullptr;
      ~Owned() {
        if (h) GlobalFree(h);
      }
    };
    if (page == 1 && GetJobUniqueFirstPageWatermark(dm, jobId)) {
      if (!GetJobWatermarkFirstImage(dm, jobId, portrait, path, kPathChars)) return 0;
      const int brightness = static_cast<int>(GetJobWatermarkFirstImageBrightness(dm, jobId, portrait));
      const DWORD position = GetJobWatermarkFirstImagePosition(dm, jobId, portrait);
      Owned loaded{LoadImageAsDib(path, dm)};
      Owned light{LightenDib(loaded.h, brightness)};
      if (!light.h) return 2;
      DrawDibAtPosition(dc, light.h, !portrait, PlacementOfPosition(position), x, y, width, height);
      return 1;
    }
    if (page != 1 && GetJobWatermarkFirstPageOnly(dm, jobId)) return 2;
    if (!GetJobWatermarkImage(dm, jobId, portrait, path, kPathChars)) return 2;
    const int brightness = static_cast<int>(GetJobWatermarkBrightness(dm, jobId, portrait));
    Owned light;
    {
      Owned loaded{LoadImageAsDib(path, dm)};
      light.h = LightenDib(loaded.h, brightness);
    }
    if (!light.h) return 2;
    DrawDibAtPosition(dc, light.h, !portrait, PlacementOfPosition(GetJobWatermarkPosition(dm, jobId, portrait)), x, y,
                      width, height);
    return 1;
  } catch (...) {
    return 0;
  }
}

}  // namespace jobstarter
