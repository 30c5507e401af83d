// The print spooler as a printer device context uses it.
#include <atomic>

#if __has_include(<win/winspool.h>)
#include <win/winspool.h>
#define WINLAYER_HAVE_SPOOLER 1
#endif

#include "gdi/printer_services.h"

namespace winlayer::gdi {
namespace {

#ifdef WINLAYER_HAVE_SPOOLER

BOOL Open(const std::u16string& name, HANDLE* printer) {
  std::u16string copy = name;
  return OpenPrinterW(copy.data(), printer, nullptr);
}

BOOL Close(HANDLE printer) { return ClosePrinter(printer); }

// Reads a GetPrinterW/GetPrinterDriverW record. The first buffer holds a printer's or a
// driver's record with its settings and paths, so that the spooler gathers the record once
// rather than once to measure it and once to fill it; a larger one is asked again at the size
// the spooler gives.
template <class Call>
bool Query(Call call, std::vector<BYTE>& buffer) {
  constexpr DWORD kFirstBytes = 32 * 1024;
  buffer.assign(kFirstBytes, 0);
  DWORD needed = 0;
  if (call(buffer.data(), kFirstBytes, &needed)) return true;
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed <= kFirstBytes) return false;
  buffer.assign(needed, 0);
  return call(buffer.data(), needed, &needed) != FALSE;
}

BOOL DriverPath(HANDLE printer, std::u16string& path) {
  std::vector<BYTE> buffer;
  if (!Query([&](LPBYTE b, DWORD n, LPDWORD need) { return GetPrinterDriverW(printer, nullptr, 2, b, n, need); },
             buffer))
    return FALSE;
  const auto* info = reinterpret_cast<const DRIVER_INFO_2W*>(buffer.data());
  if (!info->pDriverPath) {
    SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER);
    return FALSE;
  }
  path = info->pDriverPath;
  return TRUE;
}

BOOL PortName(HANDLE printer, std::u16string& port) {
  std::vector<BYTE> buffer;
  if (!Query([&](LPBYTE b, DWORD n, LPDWORD need) { return GetPrinterW(printer, 2, b, n, need); }, buffer))
    return FALSE;
  const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
  port = info->pPortName ? info->pPortName : u"";
  return TRUE;
}

BOOL DefaultDevMode(HANDLE printer, const std::u16string& name, std::vector<BYTE>& devmode) {
  // The user's default, as the driver's user-interface module answers it; else the printer's.
  constexpr DWORD kOutBuffer = 2;  // DM_OUT_BUFFER
  std::u16string copy = name;
  const LONG size = DocumentPropertiesW(nullptr, printer, copy.data(), nullptr, nullptr, 0);
  if (size > 0) {
    devmode.assign(static_cast<std::size_t>(size), 0);
    if (DocumentPropertiesW(nullptr, printer, copy.data(), reinterpret_cast<PDEVMODEW>(devmode.data()), nullptr,
                            kOutBuffer) >= 0)
      return TRUE;
  }
  std::vector<BYTE> buffer;
  devmode.clear();
  if (!Query([&](LPBYTE b, DWORD n, LPDWORD need) { return GetPrinterW(printer, 2, b, n, need); }, buffer))
    return TRUE;
  const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
  if (info->pDevMode) {
    const std::size_t total = std::size_t{info->pDevMode->dmSize} + info->pDevMode->dmDriverExtra;
    const BYTE* p = reinterpret_cast<const BYTE*>(info->pDevMode);
    if (p + total <= buffer.data() + buffer.size()) devmode.assign(p, p + total);
  }
  return TRUE;
}

DWORD StartDoc(HANDLE printer, LPCWSTR docName, LPCWSTR output, LPCWSTR datatype) {
  DOC_INFO_1W info{const_cast<LPWSTR>(docName), const_cast<LPWSTR>(output), const_cast<LPWSTR>(datatype)};
  return StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&info));
}

BOOL JobDevMode(HANDLE printer, const DEVMODEW* devmode) {
  PRINTER_DEFAULTSW defaults{nullptr, const_cast<DEVMODEW*>(devmode), 0};
  return ResetPrinterW(printer, &defaults);
}

constexpr PrinterServices kSpooler{Open,          Close,          DriverPath,    PortName,     DefaultDevMode,
                                   StartDoc,      StartPagePrinter, EndPagePrinter, EndDocPrinter, AbortPrinter,
                                   DocumentEvent, JobDevMode};

#else

// Built without the spooler: there are no printers to open.
BOOL NoPrinter(const std::u16string&, HANDLE*) {
  SetLastError(ERROR_INVALID_PRINTER_NAME);
  return FALSE;
}
BOOL Fail(HANDLE) {
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}
BOOL FailString(HANDLE, std::u16string&) { return Fail(nullptr); }
BOOL FailDevMode(HANDLE, const std::u16string&, std::vector<BYTE>&) { return Fail(nullptr); }
DWORD FailDoc(HANDLE, LPCWSTR, LPCWSTR, LPCWSTR) { return Fail(nullptr); }

constexpr PrinterServices kSpooler{NoPrinter, Fail, FailString, FailString, FailDevMode, FailDoc,
                                   Fail, Fail, Fail, Fail, nullptr, nullptr};

#endif

std::atomic<const PrinterServices*> current{&kSpooler};

}  // namespace

void SetPrinterServices(const PrinterServices* services) { current = services ? services : &kSpooler; }

const PrinterServices& CurrentPrinterServices() { return *current.load(); }

}  // namespace winlayer::gdi
