// The printer's resolution list: the registry's, else the data file's, else the seven built-in
// resolutions.
#include <algorithm>
#include <cstring>
#include <string>

#include <drvui/services.h>
#include <settings/devmode.h>
#include <settings/printer_key.h>

#include "sheet/general_page.h"

namespace {

constexpr DWORD kPathChars = 260;
// Names of the built-in entries are read from the resource library into this many characters.
constexpr int kDefaultNameChars = 256;

struct BuiltInResolution {
  UINT stringId;
  const WCHAR* text;   // the name without a resource library
  const WCHAR* key;    // its switch in the data file's "UI Resolutions"
  int dpiX;
  int dpiY;
  int code;
};
constexpr BuiltInResolution kBuiltIn[] = {
    {69, u"Standard FAX Resolution   (204 x 98 DPI)", u"Standard FAX Resolution", 204, 98, -5},
    {70, u"Fine FAX Resolution          (204 x 196 DPI)", u"Fine FAX Resolution", 204, 196, -6},
    {65, u"Draft Resolution                 (100 x 100 DPI)", u"Draft Resolution", 100, 100, -1},
    {66, u"Low Resolution                  (200 x 200 DPI)", u"Low Resolution", 200, 200, -2},
    {67, u"Medium Resolution            (300 x 300 DPI)", u"Medium Resolution", 300, 300, -3},
    {68, u"High Resolution                 (600 x 600 DPI)", u"High Resolution", 600, 600, -4},
    {71, u"CUSTOM Resolution (max. 3000 x 3000 DPI)", u"Custom Resolution", -1, -1, -7},
};

void CopyName(WCHAR* to, std::u16string_view text) {
  const std::size_t n = std::min<std::size_t>(text.size(), kResolutionNameChars - 1);
  std::memcpy(to, text.data(), n * sizeof(WCHAR));
  to[n] = 0;
}

}  // namespace

BOOL IsResolutionShown(LPCWSTR name, LPCWSTR dataFile) {
  if (!name || !dataFile) return TRUE;
  return GetPrivateProfileIntW(u"UI Resolutions", name, 1, dataFile) != 0;
}

void BuildDefaultResolutionList(HMODULE resources, LPCWSTR dataFile, ResolutionList* list) {
  if (!list) return;
  for (const auto& r : kBuiltIn) {
    ResolutionRecord record{};
    WCHAR name[kDefaultNameChars] = {};
    if (resources && LoadStringW(resources, r.stringId, name, kDefaultNameChars) > 0) {
      CopyName(record.Name, name);
    } else {
      CopyName(record.Name, r.text);
    }
    record.Code = r.code;
    record.DpiX = r.dpiX;
    record.DpiY = r.dpiY;
    record.Visible = IsResolutionShown(r.key, dataFile) ? 1 : 0;
    record.Custom = 0;
    list->push_back(record);
  }
}

int BuildResolutionList(HMODULE resources, const QuorvaneDEVMODE* devmode, HANDLE printer, ResolutionList* list) {
  if (!list) return TRUE;
  // A registry list that counts entries is the list, even when some of them cannot be read.
  if (devmode && REG_GetResolutions(devmode, list)) return TRUE;
  WCHAR dataFile[kPathChars] = {};
  const bool found = (printer && GetDataFile(printer, dataFile, nullptr) && dataFile[0]) ||
                     (devmode && GetDataFileForDevMode(devmode, dataFile) && dataFile[0]);
  if (!found) return TRUE;
  ResolutionList fromFile;
  if (ReadResolutionsFromDataFile(dataFile, &fromFile) && !fromFile.empty()) {
    *list = std::move(fromFile);
    return TRUE;
  }
  BuildDefaultResolutionList(resources, dataFile, list);
  return TRUE;
}
