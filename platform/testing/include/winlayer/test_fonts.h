// A font no system knows: a copy of Liberation Serif whose names say "Qvprivface", for tests of
// fonts private to a process.
#pragma once

#include <string>
#include <vector>

namespace winlayer::testing {

// The family name the renamed copy carries.
inline constexpr const char16_t* kRenamedFontFamily = u"Qvprivface Serif";
// The bytes of the renamed copy; empty when Liberation Serif is not installed.
std::vector<unsigned char> RenamedFont();

}  // namespace winlayer::testing
