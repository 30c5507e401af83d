// The one case-insensitive name comparison of the registry and INI areas: ICU simple case
// folding, code point by code point, so that a folded name keeps its length and "ß" stays
// distinct from "SS" as Windows keeps it.
#pragma once

#include <string>
#include <string_view>

namespace winlayer {

std::u16string FoldCase(std::u16string_view text);
bool EqualsNoCase(std::u16string_view a, std::u16string_view b);

}  // namespace winlayer
