// Settings that live partly in the record and partly in the registry: the forced paper and
// resolution, the client output folder switch and the start application's custom parameter.
#include <settings/devmode.h>
#include <settings/printer_key.h>
#include <settings/registry_settings.h>

#include <win/layer.h>

#include "store/store_internal.h"

using namespace qvsettings;

namespace {
// The record holds the custom parameter up to this many characters; a longer one lives in the
// registry value alone.
constexpr std::size_t kRecordParameterChars = 63;
}  // namespace

BOOL ApplyForcedPageSettings(QuorvaneDEVMODE* devmode) {
  if (!devmode) return FALSE;
  if (REG_GetPageForcePaperEnabled(devmode)) {
    // Each value is read at the moment it is applied, with its default.
    DEVMODE_SetPaperSize(devmode, static_cast<SHORT>(REG_GetPageForcePaperSize(devmode)));
    DEVMODE_SetPaperWidth(devmode, static_cast<LONG>(REG_GetPageForcePaperWidth(devmode)));
    DEVMODE_SetPaperLength(devmode, static_cast<LONG>(REG_GetPageForcePaperHeight(devmode)));
    DEVMODE_SetXDPI(devmode, static_cast<int>(REG_GetPageForcePaperXDpi(devmode)));
    DEVMODE_SetYDPI(devmode, static_cast<int>(REG_GetPageForcePaperYDpi(devmode)));
    DEVMODE_SetPageWidthInPixels(devmode, REG_GetPageForcePaperWidthInPixels(devmode));
    DEVMODE_SetPageHeightInPixels(devmode, REG_GetPageForcePaperHeightInPixels(devmode));
  } else if (REG_GetPageForceDpiEnabled(devmode)) {
    DEVMODE_SetXDPI(devmode, static_cast<int>(REG_GetPageForcePaperXDpi(devmode)));
    DEVMODE_SetYDPI(devmode, static_cast<int>(REG_GetPageForcePaperYDpi(devmode)));
  } else {
    return TRUE;
  }
  // The registry's forced resolution now rules over the record's own.
  DEVMODE_ClearForcePrinterDPIEnabled(devmode);
  return TRUE;
}

BOOL GetUseOutputDirectoryFromClient(const QuorvaneDEVMODE* devmode, BOOL fromDevMode) {
  if (fromDevMode) return DEVMODE_IsOutputDirectoryFromClientEnabled(devmode) != 0 ? TRUE : FALSE;
  return REG_GetFileGenUseOutputDirectoryFromClient(devmode) != 0 ? TRUE : FALSE;
}

void SetUseOutputDirectoryFromClient(QuorvaneDEVMODE* devmode, BOOL value, BOOL devModeOnly) {
  if (!devmode) return;
  DEVMODE_SetOutputDirectoryFromClientEnabled(devmode, value);
  if (!devModeOnly) REG_SetFileGenUseOutputDirectoryFromClient(devmode, value);
}

BOOL SetStartAppCustomParameter(QuorvaneDEVMODE* devmode, LPCWSTR text) {
  if (!devmode || !text) return FALSE;
  if (winlayer::Length(text) <= kRecordParameterChars) {
    DEVMODE_SetCustomStartApplicationParameter(devmode, text);
    DEVMODE_ClearCustomParameterInRegistry(devmode);
    return REG_SetStartAppCustomParameter(devmode, u"");
  }
  DEVMODE_SetCustomParameterInRegistry(devmode);
  DEVMODE_SetCustomStartApplicationParameter(devmode, u"");
  return REG_SetStartAppCustomParameter(devmode, text);
}

BOOL GetStartAppCustomParameter(const QuorvaneDEVMODE* devmode, LPWSTR buffer, DWORD* size) {
  if (!devmode || !size) return FALSE;
  if (DEVMODE_IsCustomParameterInRegistry(devmode))
    return REG_GetStartAppCustomParameter(devmode, buffer, size);
  WCHAR text[kRecordParameterChars + 1] = {};
  DEVMODE_GetCustomStartApplicationParameter(devmode, text, kRecordParameterChars + 1);
  DWORD needed = static_cast<DWORD>((winlayer::Length(text) + 1) * sizeof(WCHAR));
  if (!buffer || *size < needed) {
    *size = needed;
    return FALSE;
  }
  CopyTerminated(text, buffer, needed / sizeof(WCHAR));
  return TRUE;
}
