#include "redirect.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdarg>
#include <cstring>
#include <memory>

#include <win/layer.h>

#include <settings/settings.h>

#include "handover.h"
#include "watermark.h"

namespace jobstarter {
namespace {

// A forwarded page file larger than this is not a page the port monitor made.
constexpr std::uint64_t kMaxForwardedFileBytes = 512ull * 1024 * 1024;
// The log's texts are cut here, before and after their conversion to UTF-8.
constexpr std::size_t kMaxLogChars = 511;
constexpr std::size_t kMaxLogBytes = 511;
constexpr std::size_t kLogNameChars = 260;

HANDLE g_log = INVALID_HANDLE_VALUE;

struct DcDeleter {
  using pointer = HDC;
  void operator()(HDC dc) const {
    if (dc) DeleteDC(dc);
  }
};

struct EmfDeleter {
  using pointer = HENHMETAFILE;
  void operator()(HENHMETAFILE emf) const {
    if (emf) DeleteEnhMetaFile(emf);
  }
};
using Metafile = std::unique_ptr<HENHMETAFILE, EmfDeleter>;

int Error() { return static_cast<int>(GetLastError()); }

// The page's size in the device's pixels: from its settings' paper, else from its frame.
SIZE PageSize(const QuorvaneDEVMODE* settings, HENHMETAFILE emf, int dpiX, int dpiY) {
  SIZE size{0, 0};
  if (settings && settings->dmPublic.dmPaperWidth > 0 && settings->dmPublic.dmPaperLength > 0) {
    size.cx = std::lround(settings->dmPublic.dmPaperWidth / 254.0 * dpiX);
    size.cy = std::lround(settings->dmPublic.dmPaperLength / 254.0 * dpiY);
  }
  if (size.cx <= 0 || size.cy <= 0) {
    ENHMETAHEADER header{};
    size = {0, 0};
    if (GetEnhMetaFileHeader(emf, sizeof header, &header) == sizeof header) {
      size.cx = std::lround((header.rclFrame.right - header.rclFrame.left) / 2540.0 * dpiX);
      size.cy = std::lround((header.rclFrame.bottom - header.rclFrame.top) / 2540.0 * dpiY);
    }
  }
  return size;
}

// UTF-8 of the text, cut to `limit` bytes at a whole character.
std::string Utf8Cut(std::u16string_view text, std::size_t limit) {
  std::string out = winlayer::ToUtf8(text);
  if (out.size() <= limit) return out;
  std::size_t end = limit;
  // Back to the first byte of the character that does not fit.
  while (end > 0 && (static_cast<unsigned char>(out[end]) & 0xC0) == 0x80) --end;
  out.resize(end);
  return out;
}

void WriteBytes(const void* data, std::size_t size) {
  DWORD written = 0;
  WriteFile(g_log, data, static_cast<DWORD>(size), &written, nullptr);
}

// One kind of reference: `open` name `close`; a reference without `close` runs to the end.
std::u16string ExpandReferences(std::u16string_view text, std::u16string_view open, std::u16string_view close) {
  std::u16string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = text.find(open, i);
    if (start == std::u16string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, start - i));
    const std::size_t nameStart = start + open.size();
    const std::size_t end = text.find(close, nameStart);
    const std::size_t nameEnd = end == std::u16string_view::npos ? text.size() : end;
    const std::u16string name(text.substr(nameStart, nameEnd - nameStart));
    const std::size_t after = end == std::u16string_view::npos ? text.size() : end + close.size();
    WCHAR value[kLogNameChars];
    const DWORD n = name.empty() ? 0 : GetEnvironmentVariableW(name.c_str(), value, kLogNameChars);
    // Only a value that fits the result's room replaces the reference.
    if (n > 0 && n < kLogNameChars && out.size() + n < kLogNameChars)
      out.append(value, n);
    else
      out.append(text.substr(start, after - start));
    i = after;
  }
  return out;
}

}  // namespace

BOOL WatermarkOn(const QuorvaneDEVMODE& page, DWORD jobId) {
  auto copy = std::make_unique<QuorvaneDEVMODE>(page);
  return GetJobImageWatermarkEnabled(copy.get(), jobId);
}

void LogWatermark(int result, int copy) {
  if (result == 0)
    WriteRedirectLog(u"Adding watermark failed (copy: %d).", copy);
  else if (result == 1)
    WriteRedirectLog(u"Watermark added successfully (copy: %d).", copy);
}

const QuorvaneDEVMODE* PageKey::Settings() const {
  return devMode && devModeSize >= kMinPageDevModeSize ? reinterpret_cast<const QuorvaneDEVMODE*>(devMode) : nullptr;
}

int ReadPageKey(LPCWSTR ownPrinter, DWORD p, DWORD page, DWORD copies, PageKey& key) {
  key.overlays.assign(copies, std::vector<WCHAR>(kNameChars, 0));
  std::vector<LPWSTR> overlays;
  for (auto& o : key.overlays) overlays.push_back(o.data());
  return Forwarding_ReadPageKey(ownPrinter, p, page, key.file, kNameChars, &key.size, &key.devMode, &key.devModeSize,
                                key.underlay, kNameChars, overlays.data(), kNameChars, copies);
}

HENHMETAFILE LoadForwardedMetafile(LPCWSTR file, DWORD size) {
  if (!file || !*file) return nullptr;
  const auto buffer = ReadForwardedFile(file, size);
  return buffer ? CreateMetafileFromBuffer(*buffer) : nullptr;
}

std::u16string ExpandLogFileName(std::u16string_view name) {
  std::u16string out = ExpandReferences(name, u"<<", u">>");
  out = ExpandReferences(out, u"%", u"%");
  if (out.size() >= kLogNameChars) out.resize(kLogNameChars - 1);
  return out;
}

void OpenLogFile(LPCWSTR redirectSettingsPath) {
  CloseRedirectLog();
  if (!redirectSettingsPath || !*redirectSettingsPath) return;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, redirectSettingsPath, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return;
  auto text = [&](LPCWSTR name, DWORD chars) -> std::optional<std::u16string> {
    std::vector<WCHAR> buffer(chars + 1, 0);
    DWORD bytes = chars * sizeof(WCHAR);
    DWORD type = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &bytes) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
      return std::nullopt;
    return std::u16string(buffer.data());
  };
  const auto enabled = text(u"Enable Redirect Printing Log", 16);
  const auto file = text(u"Redirect Printing Log File", kLogNameChars);
  RegCloseKey(key);
  if (!enabled || winlayer::EqualNoCase(*enabled, u"no") || !file || file->empty()) return;
  const std::u16string path = ExpandLogFileName(*file);
  g_log = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (g_log != INVALID_HANDLE_VALUE) SetFilePointer(g_log, 0, nullptr, FILE_END);
}

void WriteRedirectLog(const char16_t* format, ...) {
  if (g_log == INVALID_HANDLE_VALUE || !format) return;
  WCHAR text[1025] = {};
  va_list arguments;
  va_start(arguments, format);
  wvsprintfW(text, format, arguments);
  va_end(arguments);
  std::u16string_view view(text);
  if (view.size() > kMaxLogChars) view = view.substr(0, kMaxLogChars);
  const std::string utf8 = Utf8Cut(view, kMaxLogBytes);
  SYSTEMTIME now{};
  GetLocalTime(&now);
  char stamp[64];
  const int n = std::snprintf(stamp, sizeof stamp, "[%02d/%02d/%4d %02d:%02d:%02d] ", now.wMonth, now.wDay, now.wYear,
                              now.wHour, now.wMinute, now.wSecond);
  WriteBytes(stamp, static_cast<std::size_t>(n));
  WriteBytes(utf8.data(), utf8.size());
  WriteBytes("\r\n", 2);
}

void CloseRedirectLog() {
  if (g_log != INVALID_HANDLE_VALUE) CloseHandle(g_log);
  g_log = INVALID_HANDLE_VALUE;
}

std::optional<std::vector<BYTE>> ReadForwardedFile(LPCWSTR file, DWORD size) {
  if (!file || !*file) return std::nullopt;
  HANDLE h = CreateFileW(file, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  LARGE_INTEGER length{};
  std::optional<std::vector<BYTE>> out;
  // "Size" is the monitor's word for the file's length: never more than the file holds.
  if (GetFileSizeEx(h, &length) && length.QuadPart > 0 &&
      static_cast<std::uint64_t>(length.QuadPart) <= kMaxForwardedFileBytes &&
      (size == 0 || size <= static_cast<std::uint64_t>(length.QuadPart))) {
    std::vector<BYTE> bytes(size ? size : static_cast<std::size_t>(length.QuadPart));
    DWORD got = 0;
    if (ReadFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) && got == bytes.size())
      out = std::move(bytes);
  }
  CloseHandle(h);
  return out;
}

HENHMETAFILE CreateMetafileFromBuffer(const std::vector<BYTE>& buffer) {
  std::size_t start = 0;
  DWORD first = 0;
  if (buffer.size() >= sizeof first) std::memcpy(&first, buffer.data(), sizeof first);
  if (first == kForwardedPrefixMagic) start = kForwardedPrefixBytes;
  if (buffer.size() < start + sizeof(ENHMETAHEADER)) return nullptr;
  ENHMETAHEADER header;
  std::memcpy(&header, buffer.data() + start, sizeof header);
  // The header's length must lie within what was read; the layer checks every record in it.
  if (header.iType != EMR_HEADER || header.nBytes < sizeof header || header.nBytes > buffer.size() - start)
    return nullptr;
  return SetEnhMetaFileBits(header.nBytes, buffer.data() + start);
}

int DoStartDocument(LPCWSTR printerName, LPCWSTR documentName, DWORD copies, RedirectTarget* target, DWORD collate) {
  if (!printerName || !*printerName || !target) return 0;
  const DWORD n = collate ? std::max<DWORD>(copies, 1) : 1;
  std::u16string name(printerName);
  if (!OpenPrinterW(name.data(), &target->printer, nullptr)) {
    WriteRedirectLog(u"Cannot access the printer: Error %d", Error());
    target->printer = nullptr;
    return 0;
  }
  // A document that does not start leaves no printer open and no device context behind.
  auto fail = [&] {
    for (HDC dc : target->dcs) DcDeleter()(dc);
    target->dcs.clear();
    ClosePrinter(target->printer);
    target->printer = nullptr;
    return 0;
  };
  DWORD needed = 0;
  GetPrinterW(target->printer, 2, nullptr, 0, &needed);
  HGLOBAL block = needed ? GlobalAlloc(GPTR, needed) : nullptr;
  if (!block) {
    WriteRedirectLog(u"Memory allocation error: Error %d", Error());
    return fail();
  }
  std::unique_ptr<void, HGLOBAL (*)(HGLOBAL)> info(block, &GlobalFree);
  if (!GetPrinterW(target->printer, 2, static_cast<LPBYTE>(block), needed, &needed)) {
    WriteRedirectLog(u"Cannot access the printer (3): Error %d", Error());
    return fail();
  }
  const auto* printer = static_cast<const PRINTER_INFO_2W*>(block);
  try {
    target->dcs.assign(n, nullptr);
  } catch (...) {
    WriteRedirectLog(u"Memory allocation error for printer DCs: Error %d", ERROR_NOT_ENOUGH_MEMORY);
    return fail();
  }
  for (DWORD i = 0; i < n; ++i) {
    target->dcs[i] = CreateDCW(u"WINSPOOL", name.c_str(), nullptr, printer->pDevMode);
    if (!target->dcs[i]) {
      WriteRedirectLog(u"Cannot use the printer (i): Error %d", Error());
      return fail();
    }
  }
  DOCINFOW doc{};
  doc.cbSize = sizeof doc;
  doc.lpszDocName = documentName && *documentName ? documentName : kForwardedDocumentName;
  for (DWORD i = 0; i < n; ++i) {
    if (StartDocW(target->dcs[i], &doc) <= 0) {
      WriteRedirectLog(u"Error at StartDoc (copy %d): Error %d", static_cast<int>(i), Error());
      // Deleting a device context ends the documents already started on the others.
      return fail();
    }
  }
  return 1;
}

XFORM FlipTransform(bool horizontal, bool vertical, LONG areaX, LONG areaY, LONG areaWidth, LONG areaHeight) {
  // x' = c - x mirrors [origin, origin + size] onto itself when c = 2 origin + size: on the
  // whole paper the origin is the negative margin, and the page stays on the paper.
  XFORM x{1, 0, 0, 1, 0, 0};
  if (horizontal) {
    x.eM11 = -1;
    x.eDx = static_cast<FLOAT>(2.0 * areaX + areaWidth);
  }
  if (vertical) {
    x.eM22 = -1;
    x.eDy = static_cast<FLOAT>(2.0 * areaY + areaHeight);
  }
  return x;
}

PagePlacement PlacePage(LONG areaX, LONG areaY, LONG areaWidth, LONG areaHeight, LONG pageWidth, LONG pageHeight) {
  PagePlacement out{areaX, areaY, 0, 0};
  if (areaWidth <= 0 || areaHeight <= 0 || pageWidth <= 0 || pageHeight <= 0) return out;
  if (pageWidth <= areaWidth && pageHeight <= areaHeight) {
    // Pages are never enlarged.
    out.width = pageWidth;
    out.height = pageHeight;
    return out;
  }
  const double page = static_cast<double>(pageWidth) / pageHeight;
  const double area = static_cast<double>(areaWidth) / areaHeight;
  if (page > area) {
    out.width = areaWidth;
    out.height = std::lround(static_cast<double>(pageHeight) / pageWidth * areaWidth);
  } else {
    out.height = areaHeight;
    out.width = std::lround(static_cast<double>(pageWidth) / pageHeight * areaHeight);
  }
  return out;
}

BOOL PrintPageMetafile(HDC dc, HENHMETAFILE emf, const RECT& target, BOOL printAsBitmap, BOOL watermarkOn,
                       BOOL inverted) {
  if (!dc || !emf) return FALSE;
  if (inverted || printAsBitmap) {
    const int width = target.right - target.left + 1;
    const int height = target.bottom - target.top + 1;
    std::unique_ptr<HDC, DcDeleter> memory(CreateCompatibleDC(dc));
    HBITMAP bitmap = memory ? CreateCompatibleBitmap(dc, width, height) : nullptr;
    if (bitmap) {
      HGDIOBJ previous = SelectObject(memory.get(), bitmap);
      PatBlt(memory.get(), 0, 0, width, height, WHITENESS);
      const RECT all{0, 0, width - 1, height - 1};
      const BOOL played = PlayEnhMetaFile(memory.get(), emf, &all);
      BOOL copied = FALSE;
      if (played) {
        // A negative page flips the paper's colours; over a watermark the page's white lets it show.
        const DWORD rop = inverted ? SRCINVERT : watermarkOn ? SRCAND : SRCCOPY;
        copied = BitBlt(dc, target.left, target.top, width, height, memory.get(), 0, 0, rop);
      }
      SelectObject(memory.get(), previous);
      DeleteObject(bitmap);
      if (played && copied) return TRUE;
    }
  }
  return PlayEnhMetaFile(dc, emf, &target);
}

int DoPrintPage(LPCWSTR printerName, LPCWSTR, DWORD page, RedirectTarget* target, LPCWSTR ownPrinter, DWORD copies,
                DWORD scalingMode, DWORD collate, DWORD printAsBitmap) {
  if (!target || !target->started) return 0;
  copies = std::max<DWORD>(copies, 1);
  PageKey key;
  const int r = ReadPageKey(ownPrinter, target->p, page, copies, key);
  if (r != 1) {
    if (r == 2) Sleep(1000);
    return 0;
  }
  Metafile emf = Metafile(LoadForwardedMetafile(key.file, key.size));
  if (!emf) return 0;
  CollectPageFonts(emf.get(), target->fonts);
  const QuorvaneDEVMODE* settings = key.Settings();
  const BOOL inverted = settings ? DEVMODE_IsPrintPagesInvertedEnabled(settings) : FALSE;
  const bool flipX = settings && DEVMODE_IsFlipPagesHorizontallyEnabled(settings);
  const bool flipY = settings && DEVMODE_IsFlipPagesVerticallyEnabled(settings);
  const BOOL watermarkOn = settings ? WatermarkOn(*settings, target->jobId) : FALSE;
  const auto* pageRecord = reinterpret_cast<const QuorvaneDEVMODE*>(key.devMode);
  const DWORD contexts = collate ? copies : 1;
  const DWORD repeats = collate ? 1 : copies;
  std::vector<Metafile> overlays(copies);
  for (DWORD i = 0; i < contexts && i < target->dcs.size(); ++i) {
    HDC dc = target->dcs[i];
    if (settings) ChangePhysicalPrinterSettings(dc, printerName, target->printer, settings);
    const int dpiX = GetDeviceCaps(dc, LOGPIXELSX);
    const int dpiY = GetDeviceCaps(dc, LOGPIXELSY);
    LONG areaX = 0, areaY = 0, areaWidth = 0, areaHeight = 0;
    if (scalingMode == 1) {
      areaX = -GetDeviceCaps(dc, PHYSICALOFFSETX);
      areaY = -GetDeviceCaps(dc, PHYSICALOFFSETY);
      areaWidth = GetDeviceCaps(dc, PHYSICALWIDTH);
      areaHeight = GetDeviceCaps(dc, PHYSICALHEIGHT);
    } else {
      areaWidth = GetDeviceCaps(dc, HORZRES);
      areaHeight = GetDeviceCaps(dc, VERTRES);
    }
    const SIZE size = PageSize(settings, emf.get(), dpiX, dpiY);
    const PagePlacement place = PlacePage(areaX, areaY, areaWidth, areaHeight, size.cx, size.cy);
    for (DWORD k = 0; k < repeats; ++k) {
      const int copy = static_cast<int>(i + k);
      if (StartPage(dc) <= 0) {
        WriteRedirectLog(u"Error at StartPage (copy: %d). Error: %d", static_cast<int>(i), Error());
        continue;
      }
      const bool flipped = flipX || flipY;
      if (flipped) {
        SetGraphicsMode(dc, GM_ADVANCED);
        const XFORM flip = FlipTransform(flipX, flipY, areaX, areaY, areaWidth, areaHeight);
        SetWorldTransform(dc, &flip);
      }
      LogWatermark(ApplyPageImageWatermark(dc, pageRecord, key.devModeSize, page, place.x, place.y, place.width,
                                           place.height, target->jobId),
                   copy);
      if (place.width > 0 && place.height > 0) {
        const RECT rect{place.x, place.y, place.x + place.width - 1, place.y + place.height - 1};
        if (!PrintPageMetafile(dc, emf.get(), rect, printAsBitmap, watermarkOn, inverted))
          WriteRedirectLog(u"Error sending data to the printer (copy: %d). Error: %d", copy, Error());
        const WCHAR* overlayName = key.overlays[i + k].data();
        if (*overlayName) {
          if (!overlays[i + k]) overlays[i + k] = Metafile(LoadForwardedMetafile(overlayName, 0));
          if (!overlays[i + k] || !PlayEnhMetaFile(dc, overlays[i + k].get(), &rect))
            WriteRedirectLog(u"Error sending data to the printer [2] (copy: %d). Error: %d", copy, Error());
        }
      }
      if (flipped) {
        ModifyWorldTransform(dc, nullptr, MWT_IDENTITY);
        SetGraphicsMode(dc, GM_COMPATIBLE);
      }
      if (EndPage(dc) <= 0) WriteRedirectLog(u"Error at EndPage (copy: %d), Error: %d", copy, Error());
    }
  }
  return 0;
}

int EndRedirectDocument(RedirectTarget* target, DWORD) {
  if (!target) return 0;
  if (target->printer) ClosePrinter(target->printer);
  target->printer = nullptr;
  // Every document is ended, whatever the one before did; the first failure is the answer.
  int result = 1;
  for (std::size_t i = 0; i < target->dcs.size(); ++i) {
    if (!target->dcs[i]) continue;
    if (EndDoc(target->dcs[i]) <= 0) {
      WriteRedirectLog(u"Error at EndDoc (copy: %d) %d", static_cast<int>(i), Error());
      result = 0;
    } else {
      WriteRedirectLog(u"Printing successfully finished (copy: %d).", static_cast<int>(i));
    }
    DeleteDC(target->dcs[i]);
  }
  target->dcs.clear();
  return result;
}

void AbortForwarding(LPCWSTR printer, DWORD p) {
  PostPrint_DeleteKey(printer, p);
  Forwarding_DeleteKey(printer, p, 0);
  // Each page's files are read from its key before the key goes: the page, its underlay and
  // every copy's overlay.
  for (DWORD n = 1;; ++n) {
    WCHAR file[kNameChars] = {};
    const bool named = Forwarding_ReadPageFile(printer, p, n, file);
    Forwarding_DeletePageFiles(printer, Decimal(p) + u"_" + Decimal(n));
    Forwarding_DeleteKey(printer, p, n);
    if (!named) break;
  }
  Http_DeleteKey(printer, p);
  Database_DeleteKey(printer, p);
}

BOOL GetPrinterDriverFileName(LPCWSTR printerName, LPWSTR buffer, DWORD chars) {
  if (!printerName || !*printerName || !buffer || chars == 0) return FALSE;
  buffer[0] = u'\0';
  std::u16string name(printerName);
  HANDLE printer = nullptr;
  if (!OpenPrinterW(name.data(), &printer, nullptr)) return FALSE;
  DWORD needed = 0;
  GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed);
  BOOL ok = FALSE;
  if (needed >= sizeof(DRIVER_INFO_2W)) {
    std::vector<BYTE> info(needed);
    if (GetPrinterDriverW(printer, nullptr, 2, info.data(), needed, &needed)) {
      const LPCWSTR path = reinterpret_cast<const DRIVER_INFO_2W*>(info.data())->pDriverPath;
      const std::size_t n = path ? winlayer::Length(path) : 0;
      if (path && n < chars) {
        std::memcpy(buffer, path, (n + 1) * sizeof(WCHAR));
        ok = TRUE;
      } else if (path) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
      }
    }
  }
  ClosePrinter(printer);
  return ok;
}

DWORD ChangePhysicalPrinterSettings(HDC dc, LPCWSTR printerName, HANDLE printer, const QuorvaneDEVMODE* page) {
  if (!dc || !printerName || !printer || !page) return ERROR_INVALID_PARAMETER;
  std::u16string name(printerName);
  const LONG size = DocumentPropertiesW(nullptr, printer, name.data(), nullptr, nullptr, 0);
  if (size < static_cast<LONG>(offsetof(DEVMODEW, dmFields) + sizeof(DWORD)))
    return GetLastError() ? GetLastError() : ERROR_INVALID_DATA;
  // At least a whole public record, so that every field compared below is there.
  HGLOBAL block = GlobalAlloc(GPTR, std::max<SIZE_T>(static_cast<SIZE_T>(size), sizeof(DEVMODEW)));
  if (!block) return GetLastError();
  std::unique_ptr<void, HGLOBAL (*)(HGLOBAL)> owner(block, &GlobalFree);
  auto* dm = static_cast<DEVMODEW*>(block);
  if (DocumentPropertiesW(nullptr, printer, name.data(), dm, nullptr, DM_OUT_BUFFER) != IDOK) return GetLastError();
  const DEVMODEW& want = page->dmPublic;
  bool changed = false;
  auto take = [&](auto member, DWORD bit) {
    if (dm->*member != want.*member) {
      dm->*member = want.*member;
      dm->dmFields |= bit;
      changed = true;
    }
  };
  take(&DEVMODEW::dmOrientation, DM_ORIENTATION);
  take(&DEVMODEW::dmPaperSize, DM_PAPERSIZE);
  const bool portrait = want.dmOrientation != DMORIENT_LANDSCAPE;
  const SHORT length = portrait ? want.dmPaperLength : want.dmPaperWidth;
  const SHORT width = portrait ? want.dmPaperWidth : want.dmPaperLength;
  const bool same = (dm->dmPaperLength == length && dm->dmPaperWidth == width) ||
                    (dm->dmPaperLength == width && dm->dmPaperWidth == length);
  if (!same) {
    dm->dmPaperLength = length;
    dm->dmPaperWidth = width;
    dm->dmFields |= DM_PAPERLENGTH | DM_PAPERWIDTH;
    changed = true;
  }
  take(&DEVMODEW::dmPrintQuality, DM_PRINTQUALITY);
  take(&DEVMODEW::dmYResolution, DM_YRESOLUTION);
  if (changed && DocumentPropertiesW(nullptr, printer, name.data(), dm, dm, DM_IN_BUFFER | DM_OUT_BUFFER) != IDOK)
    return GetLastError();
  ResetDCW(dc, dm);
  return 0;
}

DWORD ChangePhysicalPrinterSettings(HDC dc, LPCSTR printerName, HANDLE printer, const QuorvaneDEVMODE* page) {
  if (!printerName) return ERROR_INVALID_PARAMETER;
  const int chars = MultiByteToWideChar(CP_ACP, 0, printerName, -1, nullptr, 0);
  if (chars <= 0) return GetLastError();
  std::u16string wide(static_cast<std::size_t>(chars), u'\0');
  if (MultiByteToWideChar(CP_ACP, 0, printerName, -1, wide.data(), chars) <= 0) return GetLastError();
  return ChangePhysicalPrinterSettings(dc, wide.c_str(), printer, page);
}

}  // namespace jobstarter
