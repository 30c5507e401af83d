// Document settings and capabilities, as the driver's UI module answers them (or the
// spooler's defaults without one).
#include "spooler/spooler_internal.h"
#include "spooler/core.h"
#include "registry/system_account.h"
#include "kernel/objects.h"

#include <sys/stat.h>

#include <win/compstui.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <unordered_map>

using namespace winlayer;
using namespace winlayer::spooler;

// ==================================================================== document settings

namespace {

// Public fields of an input record that the caller marked in dmFields go over the base.
void MergePublicFields(DEVMODEW& base, const DEVMODEW& in) {
  const DWORD f = in.dmFields;
  auto take = [&](DWORD bit, auto member) {
    if (f & bit) {
      base.*member = in.*member;
      base.dmFields |= bit;
    }
  };
  take(DM_ORIENTATION, &DEVMODEW::dmOrientation);
  take(DM_PAPERSIZE, &DEVMODEW::dmPaperSize);
  take(DM_PAPERLENGTH, &DEVMODEW::dmPaperLength);
  take(DM_PAPERWIDTH, &DEVMODEW::dmPaperWidth);
  take(DM_SCALE, &DEVMODEW::dmScale);
  take(DM_COPIES, &DEVMODEW::dmCopies);
  take(DM_DEFAULTSOURCE, &DEVMODEW::dmDefaultSource);
  take(DM_PRINTQUALITY, &DEVMODEW::dmPrintQuality);
  take(DM_COLOR, &DEVMODEW::dmColor);
  take(DM_DUPLEX, &DEVMODEW::dmDuplex);
  take(DM_YRESOLUTION, &DEVMODEW::dmYResolution);
  take(DM_TTOPTION, &DEVMODEW::dmTTOption);
  take(DM_COLLATE, &DEVMODEW::dmCollate);
  if ((f & DM_FORMNAME) && in.dmSize >= offsetof(DEVMODEW, dmLogPixels)) {
    std::memcpy(base.dmFormName, in.dmFormName, sizeof(base.dmFormName));
    base.dmFields |= DM_FORMNAME;
  }
}

// A handle for a printer named by the caller, closed when done; or the caller's own handle.
struct BorrowedPrinter {
  HANDLE handle = nullptr;
  bool owned = false;
  ~BorrowedPrinter() {
    if (owned) ClosePrinter(handle);
  }
};

// A sheet of a driver's UI module, shown the way the spooler shows it: the spooler's own page
// creation callback adds the module's function (DrvDocumentPropertySheets or
// DrvDevicePropertySheets) with its header, and keeps the result the module reports through
// CPSFUNC_SET_RESULT.
struct ModuleSheet {
  PFNPROPSHEETUI module = nullptr;
  LPARAM header = 0;
  std::u16string title;
  bool added = false;  // the module's INIT went through
};

LONG CALLBACK SpoolerSheetUi(PPROPSHEETUI_INFO info, LPARAM lParam) {
  if (!info) return -1;
  auto* sheet = reinterpret_cast<ModuleSheet*>(info->lParamInit);
  switch (info->Reason) {
    case PROPSHEETUI_REASON_INIT:
      info->Result = CPSUI_CANCEL;
      sheet->added = info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_PFNPROPSHEETUIW,
                                           reinterpret_cast<LPARAM>(sheet->module), sheet->header) != 0;
      return sheet->added ? 1 : -1;
    case PROPSHEETUI_REASON_GET_INFO_HEADER: {
      auto* header = reinterpret_cast<PPROPSHEETUI_INFO_HEADER>(lParam);
      header->Flags = PSUIHDRF_EXACT_PTITLE;
      header->pTitle = sheet->title.data();
      return 1;
    }
    case PROPSHEETUI_REASON_SET_RESULT:
      info->Result = static_cast<ULONG_PTR>(reinterpret_cast<PSETRESULT_INFO>(lParam)->Result);
      return 1;
    case PROPSHEETUI_REASON_DESTROY:
      return 1;
  }
  return -1;
}

bool Borrow(HANDLE hPrinter, const WCHAR* name, BorrowedPrinter& out) {
  if (hPrinter) {
    out.handle = hPrinter;
    return LookupPrinterHandle(hPrinter) != nullptr;
  }
  std::u16string n(View(name));
  if (!OpenPrinterW(n.data(), &out.handle, nullptr)) return false;
  out.owned = true;
  return true;
}

}  // namespace

extern "C" LONG WINAPI DocumentPropertiesW(HWND hWnd, HANDLE hPrinter, LPWSTR pDeviceName, PDEVMODEW pDevModeOutput,
                                           PDEVMODEW pDevModeInput, DWORD fMode) {
  return Guarded<LONG>(-1, [&]() -> LONG {
    BorrowedPrinter printer;
    if (!Borrow(hPrinter, pDeviceName, printer)) return -1;
    PrinterHandle* h = LookupPrinterHandle(printer.handle);
    if (!h) return -1;
    if ((fMode & DM_IN_BUFFER) && pDevModeInput && !CallerDevModeValid(pDevModeInput))
      return SetLastError(ERROR_INVALID_PARAMETER), -1;
    if ((fMode & DM_OUT_BUFFER) && !pDevModeOutput) return SetLastError(ERROR_INVALID_PARAMETER), -1;
    std::u16string name = h->printerName;
    UiModule ui(name);
    if (auto sheets = ui.ExportAs<PFN_DrvDocumentPropertySheets>("DrvDocumentPropertySheets")) {
      DOCUMENTPROPERTYHEADER header{};
      header.cbSize = sizeof(header);
      header.hPrinter = printer.handle;
      header.pszPrinterName = name.data();
      // The size first; the module says how large its record is.
      if (sheets(nullptr, reinterpret_cast<LPARAM>(&header)) <= 0) return -1;
      if (fMode == 0) return static_cast<LONG>(header.cbOut);
      header.pdmIn = (fMode & DM_IN_BUFFER) ? pDevModeInput : nullptr;
      header.pdmOut = (fMode & DM_OUT_BUFFER) ? pDevModeOutput : nullptr;
      if (fMode & DM_IN_PROMPT) {
        // The user edits the settings in the module's sheet; OK is what the module reports.
        header.fMode = fMode;
        ModuleSheet sheet{reinterpret_cast<PFNPROPSHEETUI>(sheets), reinterpret_cast<LPARAM>(&header),
                          name + u" Printing Preferences"};
        DWORD result = CPSUI_CANCEL;
        // A module that cannot make its sheet is an error, not a cancelled sheet.
        if (CommonPropertySheetUIW(hWnd, SpoolerSheetUi, reinterpret_cast<LPARAM>(&sheet), &result) < 0 ||
            !sheet.added)
          return -1;
        return result == static_cast<DWORD>(CPSUI_OK) ? IDOK : IDCANCEL;
      }
      header.fMode = fMode;
      if (!header.pdmOut) return IDOK;
      return sheets(nullptr, reinterpret_cast<LPARAM>(&header)) > 0 ? IDOK : -1;
    }
    // A driver's UI module owns its printer's document settings: one that cannot give them
    // fails the call rather than have the spooler answer in its place.
    if (ui.loaded()) return SetLastError(ERROR_NOT_SUPPORTED), -1;
    std::vector<BYTE> current = EffectiveDevMode(name);
    if (current.empty()) current = SpoolerDefaultDevMode(name);
    if (fMode == 0) return static_cast<LONG>(current.size());
    if ((fMode & DM_IN_BUFFER) && pDevModeInput && current.size() >= sizeof(DEVMODEW)) {
      auto& dm = *reinterpret_cast<DEVMODEW*>(current.data());
      const DEVMODEW before = dm;
      MergePublicFields(dm, *pDevModeInput);
      if (const auto device = ReadDeviceDescription(name)) FitToDevice(dm, before, *device);
    } else if ((fMode & DM_IN_BUFFER) && pDevModeInput) {
      MergePublicFields(*reinterpret_cast<DEVMODEW*>(current.data()), *pDevModeInput);
    }
    if (fMode & DM_OUT_BUFFER) std::memcpy(pDevModeOutput, current.data(), current.size());
    return IDOK;
  });
}

extern "C" BOOL WINAPI PrinterPropertiesW(HWND hWnd, HANDLE hPrinter) {
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    PrinterHandle* h = LookupPrinterHandle(hPrinter);
    if (!h) return FALSE;
    std::u16string name = h->printerName;
    UiModule ui(name);
    auto sheets = ui.ExportAs<PFN_DrvDevicePropertySheets>("DrvDevicePropertySheets");
    if (!sheets) return SetLastError(ERROR_NOT_SUPPORTED), FALSE;
    DEVICEPROPERTYHEADER header{};
    header.cbSize = sizeof header;
    // A user who may not change the printer sees its settings read-only.
    header.Flags = (h->access & PRINTER_ACCESS_ADMINISTER) ? 0 : DPS_NOPERMISSION;
    header.hPrinter = hPrinter;
    header.pszPrinterName = name.data();
    ModuleSheet sheet{reinterpret_cast<PFNPROPSHEETUI>(sheets), reinterpret_cast<LPARAM>(&header),
                      name + u" Properties"};
    DWORD result = CPSUI_CANCEL;
    return CommonPropertySheetUIW(hWnd, SpoolerSheetUi, reinterpret_cast<LPARAM>(&sheet), &result) >= 0 &&
           sheet.added;
  });
}

namespace {

struct PaperInfo {
  SHORT id;
  const char16_t* name;
  POINT size;  // tenths of a millimetre
};
constexpr PaperInfo kPapers[] = {
    {DMPAPER_LETTER, u"Letter", {2159, 2794}}, {DMPAPER_LEGAL, u"Legal", {2159, 3556}},
    {DMPAPER_A3, u"A3", {2970, 4200}},         {DMPAPER_A4, u"A4", {2100, 2970}},
    {DMPAPER_A5, u"A5", {1480, 2100}},
};

// The spooler's answers from a DEVMODE when the driver has no UI module to ask.
int DefaultCapability(WORD capability, LPWSTR output, const DEVMODEW& dm) {
  switch (capability) {
    case DC_FIELDS: return static_cast<int>(dm.dmFields);
    case DC_SIZE: return dm.dmSize;
    case DC_EXTRA: return dm.dmDriverExtra;
    case DC_VERSION: return dm.dmSpecVersion;
    case DC_DRIVER: return dm.dmDriverVersion;
    case DC_COPIES: return 999;
    case DC_ORIENTATION: return 90;
    case DC_COLLATE: return 1;
    case DC_DUPLEX: return 0;
    case DC_COLORDEVICE: return 1;
    case DC_PAPERS: {
      if (output) {
        for (std::size_t i = 0; i < std::size(kPapers); ++i)
          std::memcpy(reinterpret_cast<BYTE*>(output) + i * sizeof(WORD), &kPapers[i].id, sizeof(WORD));
      }
      return static_cast<int>(std::size(kPapers));
    }
    case DC_PAPERSIZE: {
      if (output) {
        for (std::size_t i = 0; i < std::size(kPapers); ++i)
          std::memcpy(reinterpret_cast<BYTE*>(output) + i * sizeof(POINT), &kPapers[i].size, sizeof(POINT));
      }
      return static_cast<int>(std::size(kPapers));
    }
    case DC_PAPERNAMES: {
      if (output) {
        for (std::size_t i = 0; i < std::size(kPapers); ++i) {
          WCHAR* slot = output + i * CCHPAPERNAME;
          std::fill_n(slot, CCHPAPERNAME, u'\0');
          const std::u16string_view n = kPapers[i].name;
          std::copy(n.begin(), n.end(), slot);
        }
      }
      return static_cast<int>(std::size(kPapers));
    }
    case DC_ENUMRESOLUTIONS: {
      const LONG pair[2] = {dm.dmPrintQuality > 0 ? dm.dmPrintQuality : 600,
                            dm.dmYResolution > 0 ? dm.dmYResolution : 600};
      if (output) std::memcpy(output, pair, sizeof(pair));
      return 1;
    }
    default: return 0;
  }
}

}  // namespace

extern "C" int WINAPI DeviceCapabilitiesW(LPCWSTR pDevice, LPCWSTR, WORD fwCapability, LPWSTR pOutput,
                                          const DEVMODEW* pDevMode) {
  return Guarded(-1, [&]() -> int {
    if (!pDevice) return SetLastError(ERROR_INVALID_PARAMETER), -1;
    if (pDevMode && !CallerDevModeValid(pDevMode)) return SetLastError(ERROR_INVALID_PARAMETER), -1;
    BorrowedPrinter printer;
    if (!Borrow(nullptr, pDevice, printer)) return -1;
    PrinterHandle* h = LookupPrinterHandle(printer.handle);
    if (!h) return -1;
    std::u16string name = h->printerName;
    std::vector<BYTE> record = pDevMode ? DevModeCopy(pDevMode) : EffectiveDevMode(name);
    if (record.empty()) record = SpoolerDefaultDevMode(name);
    UiModule ui(name);
    if (auto caps = ui.ExportAs<PFN_DrvDeviceCapabilities>("DrvDeviceCapabilities")) {
      const DWORD result =
          caps(printer.handle, name.data(), fwCapability, pOutput, reinterpret_cast<PDEVMODEW>(record.data()));
      return static_cast<int>(result);
    }
    return DefaultCapability(fwCapability, pOutput, *reinterpret_cast<const DEVMODEW*>(record.data()));
  });
}
