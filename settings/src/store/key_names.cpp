// The pure rules of the printer-key names.
#include <settings/printer_key.h>
#include <win/layer.h>

#include "store/printer_key_internal.h"
#include "store/store_internal.h"

namespace qvsettings {

// Drops every leading backslash, so "\\\\srv\\p" becomes "srv\\p"; a name made only of backslashes
// gives an empty string.
std::u16string StripLeadingBackslashes(std::u16string_view name) {
  auto first = name.find_first_not_of(u'\\');
  return first == std::u16string_view::npos ? std::u16string() : std::u16string(name.substr(first));
}

bool PackageNameCountsAsPackaged(std::u16string_view fullName) {
  if (fullName.empty()) return false;
  // The system's own control-panel package is not a packaged caller.
  std::u16string lower = winlayer::ToLower(fullName);
  // The name is lowered first, so case does not matter; both words may appear anywhere and in
  // either order.
  return !(lower.find(u"windows") != std::u16string::npos &&
           lower.find(u"controlpanel") != std::u16string::npos);
}

// "P1" and "Pkg" give "P1_Package Pkg".
std::u16string PackageKeyName(std::u16string_view registryName, std::u16string_view fullName) {
  std::u16string out(registryName);
  out += u"_Package ";
  out += fullName;
  return out;
}

std::u16string PrinterIdKeyPath(DWORD printerId) {
  return JoinKey(kMakerKey, u"PrinterIDs\\" + FormatDecimal(printerId));
}

// Gives MM/DD/YY HH:MM:SS with each field taken mod 100 and zero-padded; tm_mon is 0-based, so 0
// gives "01", and tm_year counts from 1900, so 124 gives "24".
std::u16string InitTimeText(const std::tm& local) {
  auto two = [](int v) {
    std::u16string s = FormatDecimal(v % 100);
    return s.size() < 2 ? u"0" + s : s;
  };
  return two(local.tm_mon + 1) + u"/" + two(local.tm_mday) + u"/" + two(local.tm_year) + u" " +
         two(local.tm_hour) + u":" + two(local.tm_min) + u":" + two(local.tm_sec);
}

}  // namespace qvsettings
