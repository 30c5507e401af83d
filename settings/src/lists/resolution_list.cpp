// The printer's resolution list: the numbered keys of its "Resolutions" section and the INI form
// of the data file and the configuration exports.
#include <settings/paper_list.h>

#include <algorithm>

#include <settings/printer_key.h>
#include <win/layer.h>

#include "store/store_internal.h"

using namespace qvsettings;

namespace {

constexpr const WCHAR* kResolutionsSection = u"%s\\Resolutions";
constexpr const WCHAR* kIniSection = u"Resolutions";
constexpr const WCHAR* kCountValue = u"Number of Resolutions";
// Registry names are read up to this many characters.
constexpr DWORD kRegistryNameChars = 128;
constexpr DWORD kIniNameChars = 255;
constexpr int kDpiLowest = 50;
constexpr int kDpiHighest = 3000;
constexpr int kIniDpiDefault = 300;
// A count comes from the registry or a file: no more entries are read than any list can offer,
// so a damaged count cannot keep the reader going for billions of absent keys.
constexpr DWORD kMaxListEntries = kMaxPaperListEntries;

bool ValidDpi(int dpi) { return dpi == -1 || (dpi >= kDpiLowest && dpi <= kDpiHighest); }

std::u16string EntrySection(int index) {
  return std::u16string(kResolutionsSection) + u"\\" + FormatDecimal(std::int64_t(index) + 1);
}

std::u16string IniKey(int index, const char16_t* field) {
  return winlayer::Format(u"Resolution%d %s", index + 1, field);
}

}  // namespace

BOOL ReadResolutionFromRegistry(ResolutionRecord* record, const QuorvaneDEVMODE* devmode,
                                int index) {
  if (!record || !devmode || index < 0) return FALSE;
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    const std::u16string section = EntrySection(index);
    DWORD type = 0;
    std::vector<BYTE> data;
    if (ReadSettingValue(devmode, section.c_str(), u"Name", type, data) != ERROR_SUCCESS)
      return FALSE;
    std::u16string name = TextFromBytes(data);
    if (name.size() > kRegistryNameChars) return FALSE;
    auto dword = [&](const WCHAR* value) -> std::optional<DWORD> {
      DWORD v = 0;
      if (!ReadSettingDword(devmode, kMakerKey, section.c_str(), value, &v)) return std::nullopt;
      return v;
    };
    auto dpiX = dword(u"DPI X");
    auto dpiY = dword(u"DPI Y");
    if (!dpiX || !ValidDpi(static_cast<int>(*dpiX))) return FALSE;
    if (!dpiY || !ValidDpi(static_cast<int>(*dpiY))) return FALSE;
    *record = ResolutionRecord{};
    CopyCut(name, record->Name, kResolutionNameChars);
    record->Code = static_cast<INT>(dword(u"Code").value_or(0));
    record->DpiX = static_cast<INT>(*dpiX);
    record->DpiY = static_cast<INT>(*dpiY);
    record->Visible = dword(u"Visible").value_or(1) != 0 ? 1 : 0;
    record->Custom = dword(u"Custom").value_or(0) != 0 ? 1 : 0;
    return TRUE;
  });
}

BOOL WriteResolutionToRegistry(const ResolutionRecord* record, const QuorvaneDEVMODE* devmode,
                               int index) {
  if (!record || !devmode || index < 0) return FALSE;
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    const std::u16string section = EntrySection(index);
    const WCHAR* s = section.c_str();
    std::u16string name(record->Name,
                        std::find(record->Name, record->Name + kResolutionNameChars, u'\0') -
                            record->Name);
    return WriteSettingString(devmode, kMakerKey, s, u"Name", name.c_str()) &&
                   WriteSettingDword(devmode, kMakerKey, s, u"Code", static_cast<DWORD>(record->Code)) &&
                   WriteSettingDword(devmode, kMakerKey, s, u"DPI X", static_cast<DWORD>(record->DpiX)) &&
                   WriteSettingDword(devmode, kMakerKey, s, u"DPI Y", static_cast<DWORD>(record->DpiY)) &&
                   WriteSettingDword(devmode, kMakerKey, s, u"Visible", record->Visible ? 1 : 0) &&
                   WriteSettingDword(devmode, kMakerKey, s, u"Custom", record->Custom ? 1 : 0)
               ? TRUE
               : FALSE;
  });
}

BOOL LoadResolutionsFromRegistry(const QuorvaneDEVMODE* devmode, ResolutionList* list) {
  if (!devmode || !list) return FALSE;
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    DWORD count = 0;
    if (!ReadSettingDword(devmode, kMakerKey, kResolutionsSection, kCountValue, &count) ||
        count == 0)
      return FALSE;
    list->clear();
    for (DWORD i = 0; i < std::min(count, kMaxListEntries); ++i) {
      ResolutionRecord record{};
      if (ReadResolutionFromRegistry(&record, devmode, static_cast<int>(i))) list->push_back(record);
    }
    return TRUE;
  });
}

BOOL SaveResolutionsToRegistry(const QuorvaneDEVMODE* devmode, const ResolutionList* list) {
  if (!devmode || !list) return FALSE;
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    if (!WriteSettingDword(devmode, kMakerKey, kResolutionsSection, kCountValue,
                           static_cast<DWORD>(list->size())))
      return FALSE;
    for (std::size_t i = 0; i < list->size(); ++i) {
      if (!WriteResolutionToRegistry(&(*list)[i], devmode, static_cast<int>(i))) return FALSE;
    }
    return TRUE;
  });
}

BOOL ReadResolutionFromIni(ResolutionRecord* record, LPCWSTR file, int index) {
  if (!record || !file || index < 0) return FALSE;
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    WCHAR name[kIniNameChars + 1] = {};
    GetPrivateProfileStringW(kIniSection, IniKey(index, u"Name").c_str(), u"", name,
                             kIniNameChars + 1, file);
    if (name[0] == 0) return FALSE;
    auto number = [&](const char16_t* field, int fallback) {
      return static_cast<int>(
          GetPrivateProfileIntW(kIniSection, IniKey(index, field).c_str(), fallback, file));
    };
    const int dpiX = number(u"DPI X", kIniDpiDefault);
    const int dpiY = number(u"DPI Y", kIniDpiDefault);
    if (!ValidDpi(dpiX) || !ValidDpi(dpiY)) return FALSE;
    *record = ResolutionRecord{};
    CopyCut(name, record->Name, kResolutionNameChars);
    record->Code = number(u"Code", 0);
    record->DpiX = dpiX;
    record->DpiY = dpiY;
    record->Visible = number(u"Visible", 1) != 0 ? 1 : 0;
    record->Custom = number(u"Custom", 0) != 0 ? 1 : 0;
    return TRUE;
  });
}

BOOL LoadResolutionsFromIni(LPCWSTR file, ResolutionList* list) {
  if (!file || !list) return FALSE;
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    const UINT count = GetPrivateProfileIntW(kIniSection, kCountValue, 0, file);
    if (count == 0) return FALSE;
    list->clear();
    for (UINT i = 0; i < std::min<UINT>(count, kMaxListEntries); ++i) {
      ResolutionRecord record{};
      if (ReadResolutionFromIni(&record, file, static_cast<int>(i))) list->push_back(record);
    }
    return TRUE;
  });
}
