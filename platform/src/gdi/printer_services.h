// What a printer device context needs of the print spooler. The default services are the
// spooler's own functions; tests put services of their own in their place.
#pragma once

#include <string>
#include <vector>

#include <win/windows.h>

namespace winlayer::gdi {

struct PrinterServices {
  // Opens the printer by name; FALSE with the last error when there is none.
  BOOL (*open)(const std::u16string& name, HANDLE* printer);
  BOOL (*close)(HANDLE printer);
  // The graphics driver module of the printer (DRIVER_INFO_2W::pDriverPath).
  BOOL (*driverPath)(HANDLE printer, std::u16string& path);
  // The port the printer prints to (PRINTER_INFO_2W::pPortName); empty when unknown.
  BOOL (*portName)(HANDLE printer, std::u16string& port);
  // The printer's default document settings for this user; an empty record when it has none.
  BOOL (*defaultDevMode)(HANDLE printer, const std::u16string& name, std::vector<BYTE>& devmode);
  // Jobs (DOC_INFO_1W: document name, output file, data type).
  DWORD (*startDoc)(HANDLE printer, LPCWSTR docName, LPCWSTR output, LPCWSTR datatype);
  BOOL (*startPage)(HANDLE printer);
  BOOL (*endPage)(HANDLE printer);
  BOOL (*endDoc)(HANDLE printer);
  BOOL (*abort)(HANDLE printer);
  // The printer UI module's document events (DocumentEvent); NULL: the printer has none.
  int (*documentEvent)(HANDLE printer, HDC dc, int event, ULONG inputSize, PVOID input, ULONG outputSize,
                       PVOID output);
  // The DEVMODE that the handle's later jobs carry (ResetPrinterW); NULL: jobs take the printer's.
  BOOL (*jobDevMode)(HANDLE printer, const DEVMODEW* devmode);
};

// Replaces the services for the whole process; nullptr goes back to the spooler's.
void SetPrinterServices(const PrinterServices* services);
const PrinterServices& CurrentPrinterServices();

}  // namespace winlayer::gdi
