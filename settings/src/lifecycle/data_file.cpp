// Reading the driver's data file with defaults.
#include <algorithm>
#include <cstring>
#include <vector>

#include <settings/printer_key.h>

#include "lifecycle/lifecycle_internal.h"
#include "store/ini_text.h"

namespace qvsettings {

bool FindDataFile(HANDLE printer, WCHAR* dataFile) {
  if (!dataFile) return false;
  dataFile[0] = 0;
  // The graphics module takes the built-in defaults wherever the others read the data file.
  if (kGraphicsBuild) return false;
  if (GetDataFile(printer, dataFile, nullptr)) return true;
  dataFile[0] = 0;
  return false;
}

int DataFileReader::Int(const WCHAR* section, const WCHAR* key, int defaultValue) const {
  if (file_.empty()) return defaultValue;
  return static_cast<int>(GetPrivateProfileIntW(section, key, defaultValue, file_.c_str()));
}

std::u16string DataFileReader::Text(const WCHAR* section, const WCHAR* key,
                                    const WCHAR* defaultText, DWORD chars) const {
  const std::u16string fallback(defaultText ? defaultText : u"");
  if (chars == 0) return {};
  if (file_.empty()) return fallback.substr(0, chars - 1);
  // Room for the escaped form, which is longer than the value it carries.
  const DWORD room = chars * 2 + 8;
  std::vector<WCHAR> buffer(room, 0);
  GetPrivateProfileStringW(section, key, fallback.c_str(), buffer.data(), room, file_.c_str());
  buffer.back() = 0;
  std::u16string value = UnescapeIniValue(buffer.data());
  if (value.size() > chars - 1) value.resize(chars - 1);
  return value;
}

bool DataFileReader::Has(const WCHAR* section, const WCHAR* key) const {
  if (file_.empty()) return false;
  constexpr const WCHAR* kAbsent = u"\x01\x02absent";
  WCHAR buffer[16] = {};
  GetPrivateProfileStringW(section, key, kAbsent, buffer, 16, file_.c_str());
  return std::u16string_view(buffer) != kAbsent;
}

// A section counts when it holds a key: its header alone, comments and lines without "=" carry
// no setting.
bool DataFileReader::HasSection(const WCHAR* section) const {
  if (file_.empty()) return false;
  WCHAR names[4] = {};
  return GetPrivateProfileStringW(section, nullptr, u"", names, 4, file_.c_str()) > 0;
}

void PutRecordText(QuorvaneDEVMODE* devmode, std::size_t offset, std::size_t capacity,
                   std::u16string_view text) {
  if (!devmode || capacity == 0) return;
  std::vector<WCHAR> field(capacity, 0);
  std::copy_n(text.begin(), std::min(text.size(), capacity - 1), field.begin());
  std::memcpy(reinterpret_cast<BYTE*>(devmode) + offset, field.data(), capacity * sizeof(WCHAR));
}

}  // namespace qvsettings

