// The print system's questions about the printer: its capabilities, DEVMODE conversion and
// whether a job's record can be printed.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include <drvui/drvui.h>
#include <settings/devmode.h>
#include <settings/lifecycle.h>
#include <settings/paper_list.h>
#include <settings/printer_key.h>
#include <settings/registry_settings.h>
#include <drvui/services.h>
#include <win/layer.h>

namespace {

// Bit mask returned as the DC_FIELDS answer as it stands.
constexpr DWORD kFields = 0x4AD0F;
constexpr DWORD kBinAutomatic = 7;
constexpr WORD kPublicSize351 = 188;
constexpr WORD kSpecVersion351 = 0x320;
// The 3.51 form is the shortened 188-byte public part followed directly by this driver's whole
// private part; CDM_CONVERT351 writes exactly this many bytes.
constexpr DWORD kRecordSize351 = kPublicSize351 + kDevModeDriverExtra;  // 6847
constexpr DWORD kPaperNameChars = CCHPAPERNAME;
constexpr DWORD kBinNameChars = CCHBINNAME;
constexpr DWORD kQueryFieldMask = 0x1240F;
constexpr DWORD kTextChars = 260;

// Two LONGs laid out like a POINT; the DC_PAPERSIZE and extent answers are copied into the
// caller's buffer in this shape.
struct Point {
  LONG x;
  LONG y;
};

// Whether a caller's record can be read as a whole record of this driver at all.
bool FullSized(const DEVMODEW* dm) {
  // Both sizes must match exactly. A record of another driver, or one with a shorter public part,
  // fails here and is never read as a QuorvaneDEVMODE.
  return dm && dm->dmSize == kDevModePublicSize && dm->dmDriverExtra == kDevModeDriverExtra;
}

// Reads an integer from the Default Settings section of the printer's data file. With no data
// file, or an empty path, the fallback comes back without the profile call; a missing key also
// yields the fallback.
int DataFileInt(HANDLE printer, const WCHAR* key, int fallback) {
  WCHAR dataFile[kTextChars] = {};
  if (!GetDataFile(printer, dataFile, nullptr) || !dataFile[0]) return fallback;
  return static_cast<int>(GetPrivateProfileIntW(u"Default Settings", key, fallback, dataFile));
}

// Copies at most slotChars - 1 characters and always terminates. A 70-character name in a
// CCHPAPERNAME (64) slot keeps its first 63 characters. slotChars must be at least 1.
void CopyName(WCHAR* slot, DWORD slotChars, const WCHAR* text) {
  const std::size_t n = std::min<std::size_t>(winlayer::Length(text), slotChars - 1);
  std::memcpy(slot, text, n * sizeof(WCHAR));
  slot[n] = 0;
}

// Converts to tenths of a millimetre. For example, 850 hundredths of an inch gives 850 * 2.54 +
// 0.5 = 2159.5, which becomes 2159. 2550 pixels at 300 dpi gives 2550 * 254 / 300 + 0.5, which
// becomes 2159. A pixel value with no positive DPI gives 0; any other unit passes through
// unchanged.
LONG PaperDimension(LONG value, DWORD unit, int dpi) {
  switch (unit) {
    case kPaperUnitHundredthsInch: return static_cast<LONG>(value * 2.54 + 0.5);
    case kPaperUnitPixels: return dpi > 0 ? static_cast<LONG>(value * 254.0 / dpi + 0.5) : 0;
    default: return value;
  }
}

// Answers DC_PAPERS, DC_PAPERSIZE and DC_PAPERNAMES; any other capability takes the names branch.
// With a null output only the count comes back, so a caller can size its buffer first and then
// fill it. Forced paper makes the answer exactly one entry.
DWORD Papers(HANDLE printer, WORD capability, void* output, const QuorvaneDEVMODE* record) {
  if (REG_GetPageForcePaperEnabled(record)) {
    if (!output) return 1;
    if (capability == DC_PAPERS) {
      *static_cast<WORD*>(output) = static_cast<WORD>(REG_GetPageForcePaperSize(record));
    } else if (capability == DC_PAPERSIZE) {
      const Point p{static_cast<LONG>(REG_GetPageForcePaperWidth(record)),
                    static_cast<LONG>(REG_GetPageForcePaperHeight(record))};
      std::memcpy(output, &p, sizeof(p));
    } else {
      // A name longer than the slot is cut to fit it rather than left out.
      WCHAR name[kTextChars + 1] = {};
      // The size is in bytes and stops one character short of the buffer. The next line terminates
      // the name whatever the getter left there.
      DWORD size = kTextChars * sizeof(WCHAR);
      REG_GetPageForcePaperName(record, name, &size);
      name[kTextChars] = 0;
      CopyName(static_cast<WCHAR*>(output), kPaperNameChars, name);
    }
    return 1;
  }
  // Each printer of the process has its own cached list.
  const std::vector<PaperRecord> papers = CopyCachedPaperList(printer, record, FALSE);
  DWORD count = 0;
  for (const PaperRecord& paper : papers) {
    // Unavailable papers are skipped without using an index, so all three capabilities number the
    // same papers in the same order.
    if (!paper.Available) continue;
    if (output) {
      if (capability == DC_PAPERS) {
        static_cast<WORD*>(output)[count] = static_cast<WORD>(paper.WindowsPaperCode);
      } else if (capability == DC_PAPERSIZE) {
        // Each axis converts with its own DPI; this matters only for papers measured in pixels.
        const Point p{PaperDimension(paper.sPhysSize.x, paper.nUnits, DEVMODE_GetXDPI(record)),
                      PaperDimension(paper.sPhysSize.y, paper.nUnits, DEVMODE_GetYDPI(record))};
        std::memcpy(static_cast<Point*>(output) + count, &p, sizeof(p));
      } else {
        // The title buffer is one character wider than the record's field, so a title that fills
        // the field still ends in a terminator before CopyName measures it.
        WCHAR title[kPaperTitleChars + 1] = {};
        std::memcpy(title, paper.Title, sizeof(paper.Title));
        // Names sit in fixed slots of kPaperNameChars characters, so entry n starts n * 64
        // characters into the output.
        CopyName(static_cast<WCHAR*>(output) + count * kPaperNameChars, kPaperNameChars, title);
      }
    }
    ++count;
  }
  return count;
}

// Writes x,y pairs of LONGs, with entry i at LONG offset 2 * i. With a null output it only counts.
DWORD Resolutions(HANDLE printer, void* output, QuorvaneDEVMODE* record) {
  auto write = [&](DWORD index, LONG x, LONG y) {
    if (!output) return;
    const LONG pair[2] = {x, y};
    std::memcpy(static_cast<LONG*>(output) + 2 * index, pair, sizeof(pair));
  };
  // A forced paper or a forced DPI reports one resolution only: the forced X and Y DPI.
  if (REG_GetPageForcePaperEnabled(record) || REG_GetPageForceDpiEnabled(record)) {
    write(0, static_cast<LONG>(REG_GetPageForcePaperXDpi(record)), static_cast<LONG>(REG_GetPageForcePaperYDpi(record)));
    return 1;
  }
  if (DEVMODE_IsFaxOutputEnabled(record)) {
    // Fax output reports one fixed resolution per mode; any mode not listed gets 204 by 196.
    switch (DEVMODE_GetFaxOutputMode(record)) {
      case 1: write(0, 200, 200); break;
      case 2:
      case 3: write(0, 204, 98); break;
      case 4: write(0, 600, 600); break;
      default: write(0, 204, 196); break;
    }
    return 1;
  }
  ResolutionList list;
  BuildResolutionList(nullptr, record, printer, &list);
  DWORD count = 0;
  for (const ResolutionRecord& r : list) {
    // Hidden entries are neither written nor counted.
    if (!r.Visible) continue;
    // An entry of -1 by -1 is reported as the record's own X and Y DPI.
    if (r.DpiX == -1 && r.DpiY == -1)
      write(count, DEVMODE_GetXDPI(record), DEVMODE_GetYDPI(record));
    else
      write(count, r.DpiX, r.DpiY);
    ++count;
  }
  return count;
}

// Answers from a private copy: the printer's stored record, which is replaced whole by the
// caller's record only when that is a full record of this printer. A foreign or short record is
// ignored, and the stored settings answer.
DWORD Capability(HANDLE printer, WORD capability, void* output, PDEVMODEW callerRecord) {
  // Returned before anything is loaded.
  if (capability == DC_BINADJUST) return 0;
  auto local = std::make_unique<QuorvaneDEVMODE>();
  std::memset(local.get(), 0, sizeof(QuorvaneDEVMODE));
  LoadPrinterDevMode(printer, local.get(), FALSE);
  local->dmPublic.dmDriverVersion = kDevModeDriverVersion;
  // The caller's record is read, never corrected in place: it may be a constant of the
  // application's or shared with another thread.
  if (FullSized(callerRecord) &&
      IsOwnDevMode(reinterpret_cast<const QuorvaneDEVMODE*>(callerRecord), local->dmPublic.dmDeviceName))
    std::memcpy(local.get(), callerRecord, sizeof(QuorvaneDEVMODE));
  QuorvaneDEVMODE* record = local.get();
  // A record that fails validation answers -1, the error value of DeviceCapabilities, for every
  // capability.
  if (!ValidateDevMode(printer, record)) return static_cast<DWORD>(-1);

  DWORD result = 0;
  switch (capability) {
    case DC_FIELDS: result = kFields; break;
    case DC_PAPERS:
    case DC_PAPERSIZE:
    case DC_PAPERNAMES: result = Papers(printer, capability, output, record); break;
    case DC_MINEXTENT:
    case DC_MAXEXTENT: {
      // Extents are in tenths of a millimetre: 13.1 by 18.5 mm at least and 863.6 by 1117.6 mm at
      // most.
      const Point p = capability == DC_MINEXTENT ? Point{131, 185} : Point{8636, 11176};
      if (output) std::memcpy(output, &p, sizeof(p));
      result = 1;
      break;
    }
    // One bin only; DC_BINNAMES names it Tray.
    case DC_BINS:
      if (output) *static_cast<WORD*>(output) = kBinAutomatic;
      result = 1;
      break;
    // A missing data file or key answers 0.
    case DC_DUPLEX: result = DataFileInt(printer, u"Duplex Capability", 0) != 0 ? 1 : 0; break;
    case DC_SIZE: result = kDevModePublicSize; break;
    case DC_EXTRA: result = kDevModeDriverExtra; break;
    case DC_VERSION: result = kDevModeSpecVersion; break;
    case DC_DRIVER: result = kDevModeDriverVersion; break;
    case DC_BINNAMES:
      if (output) CopyName(static_cast<WCHAR*>(output), kBinNameChars, u"Tray");
      result = 1;
      break;
    case DC_ENUMRESOLUTIONS: result = Resolutions(printer, output, record); break;
    case DC_FILEDEPENDENCIES: result = 0; break;
    case DC_TRUETYPE: result = 2; break;
    case DC_ORIENTATION: result = 90; break;
    case DC_COPIES: result = 9999; break;
    case DC_COLORDEVICE: {
      const DWORD colour = DEVMODE_GetColorModeFormat(record);
      // Colour is reported when Save As is enabled or the colour format is neither 0 nor 1.
      // Otherwise a Monochrome Mode of 0 in the data file, or no data file at all, still counts as
      // colour.
      if (DEVMODE_IsSaveAsOptionEnabled(record) || (colour != 0 && colour != 1))
        result = 1;
      else
        result = DataFileInt(printer, u"Monochrome Mode", 0) == 0 ? 1 : 0;
      break;
    }
    default: result = 0; break;
  }
  // Every answered capability, those answered 0 included, clears the last error left by the
  // lookups above.
  SetLastError(0);
  return result;
}

// True when the name, after one optional leading pair of backslashes, begins with CSR|. Both CSR|x
// and two backslashes followed by CSR|x match.
bool IsClientSideName(const WCHAR* name) {
  std::u16string_view n(name, winlayer::Length(name));
  if (n.starts_with(u"\\\\")) n.remove_prefix(2);
  return n.starts_with(u"CSR|");
}

}  // namespace

extern "C" {

DWORD WINAPI DrvDeviceCapabilities(HANDLE printer, PWSTR, WORD capability, PVOID output, PDEVMODEW devmode) {
  try {
    // Any exception becomes -1, the same answer a record that fails validation gets.
    return Capability(printer, capability, output, devmode);
  } catch (...) {
    return static_cast<DWORD>(-1);
  }
}

// *needed is both the caller's buffer size in bytes on entry and the size used or wanted on
// return.
BOOL WINAPI DrvConvertDevMode(LPWSTR printerName, PDEVMODEW input, PDEVMODEW output, PLONG needed, DWORD mode) {
  if (!needed) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
  const auto demand = [&](DWORD size) {
    // A negative or too small *needed is replaced with the size wanted, and the call fails with
    // ERROR_INSUFFICIENT_BUFFER so the caller can retry with that size.
    if (*needed >= 0 && static_cast<DWORD>(*needed) >= size) return true;
    *needed = static_cast<LONG>(size);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return false;
  };
  try {
    switch (mode) {
      case CDM_CONVERT: {
        if (!output || !input) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
        if (!demand(kDevModeTotalSize)) return FALSE;
        // Summed as DWORD, so two WORD sizes cannot wrap.
        const DWORD inputSize = DWORD{input->dmSize} + input->dmDriverExtra;
        // The output holds one whole record; a larger input is not one of this driver's.
        if (inputSize > kDevModeTotalSize || input->dmSize < kPublicSize351)
          return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
        // The output's own dmDriverVersion survives the copy; every other byte comes from the
        // input.
        const WORD driverVersion = output->dmDriverVersion;
        // memmove, so input and output may overlap.
        std::memmove(output, input, inputSize);
        output->dmDriverVersion = driverVersion;
        *needed = static_cast<LONG>(DWORD{output->dmSize} + output->dmDriverExtra);
        return TRUE;
      }
      case CDM_CONVERT351: {
        if (!output || !input) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
        if (!demand(kRecordSize351)) return FALSE;
        if (!FullSized(input)) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
        // Built whole here, then written as the old form: the public part without the members
        // that came after it, the private part right behind.
        auto record = std::make_unique<QuorvaneDEVMODE>();
        if (!MergeEnvironment(record.get(), reinterpret_cast<const QuorvaneDEVMODE*>(input)))
          return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
        // The device name is cleared and then filled from printerName, cut to 31 characters. With
        // no printer name it stays empty.
        std::memset(record->dmPublic.dmDeviceName, 0, sizeof(record->dmPublic.dmDeviceName));
        if (printerName) CopyName(record->dmPublic.dmDeviceName, CCHDEVICENAME, printerName);
        record->dmPublic.dmSpecVersion = kSpecVersion351;
        record->dmPublic.dmSize = kPublicSize351;
        record->dmPublic.dmDriverVersion = kDevModeDriverVersion;
        record->dmPublic.dmDriverExtra = kDevModeDriverExtra;
        auto* out = reinterpret_cast<BYTE*>(output);
        const auto* in = reinterpret_cast<const BYTE*>(record.get());
        // Public bytes 0 to 187 come first. The private part is then taken from its full-size
        // offset and lands at byte 188.
        std::memcpy(out, in, kPublicSize351);
        std::memcpy(out + kPublicSize351, in + kDevModePublicSize, kDevModeDriverExtra);
        *needed = static_cast<LONG>(kRecordSize351);
        return TRUE;
      }
      case CDM_DRIVER_DEFAULT: {
        if (!output) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
        if (!demand(kDevModeTotalSize)) return FALSE;
        *needed = static_cast<LONG>(kDevModeTotalSize);
        if (!printerName) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
        HANDLE printer = nullptr;
        PRINTER_DEFAULTSW defaults{};
        std::u16string datatype = u"NT EMF 1.003";
        defaults.pDatatype = datatype.data();
        defaults.DesiredAccess = 0xF000C;
        if (!OpenPrinterW(printerName, &printer, &defaults) || !printer)
          return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
        // Client-side rendering names reach the same printer settings here.
        (void)IsClientSideName(printerName);
        auto* record = reinterpret_cast<QuorvaneDEVMODE*>(output);
        // The record is loaded straight into the caller's buffer, and the printer is closed on
        // both paths.
        if (!LoadDevMode(printer, record, FALSE)) {
          ClosePrinter(printer);
          return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
        }
        // The record is validated in place; TRUE follows whatever validation answers.
        ValidateDevMode(printer, record);
        ClosePrinter(printer);
        return TRUE;
      }
      default: return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    }
  } catch (...) {
    return SetLastError(ERROR_NOT_ENOUGH_MEMORY), FALSE;
  }
}

BOOL WINAPI DevQueryPrintEx(PDEVQUERYPRINT_INFO query) {
  // Only level 1 queries are answered. A job that carries no record is always printable.
  if (!query || query->Level != 1) return FALSE;
  if (!query->pDevMode) return TRUE;
  try {
    auto stored = std::make_unique<QuorvaneDEVMODE>();
    std::memset(stored.get(), 0, sizeof(QuorvaneDEVMODE));
    const WCHAR* text = nullptr;
    BOOL answer = TRUE;
    // Only a failure to load the printer's own record refuses the job. Every message below only
    // sets the text, and the answer stays TRUE.
    if (!LoadPrinterDevMode(query->hPrinter, stored.get(), FALSE)) {
      text = u"Default DevMode Loading error!";
      answer = FALSE;
    } else {
      const DEVMODEW* job = query->pDevMode;
      if (!FullSized(job) ||
          !IsOwnDevMode(reinterpret_cast<const QuorvaneDEVMODE*>(job), stored->dmPublic.dmDeviceName))
        text = u"Unknown DEVMODE structure!";
      else if (job->dmFields & ~kQueryFieldMask)
        text = u"Invalid DEVMODE parameters.";
      else if (job->dmPrintQuality > 600 || job->dmPrintQuality < -3 ||
               ((job->dmFields & DM_YRESOLUTION) && job->dmYResolution > 600))
        text = u"Invalid Resolution!";
    }
    if (!text) {
      query->cchNeeded = 0;
      return answer;
    }
    const DWORD length = static_cast<DWORD>(winlayer::Length(text));
    // The text is copied only when the buffer holds it and its terminator. Either way cchNeeded
    // gets the length without the terminator: 26 for Unknown DEVMODE structure!, so the buffer
    // needs 27.
    if (query->pszErrorStr && length < query->cchErrorStr)
      std::memcpy(query->pszErrorStr, text, (length + 1) * sizeof(WCHAR));
    query->cchNeeded = length;
    return answer;
  } catch (...) {
    return FALSE;
  }
}

}  // extern "C"
