// A font no system knows: a copy of Liberation Serif whose names say "Qvprivface", for tests of
// fonts private to a process, and the same with another embedding licence.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace winlayer::testing {

// The family name the renamed copy carries.
inline constexpr const char16_t* kRenamedFontFamily = u"Qvprivface Serif";
// The bytes of the renamed copy; empty when Liberation Serif is not installed.
std::vector<unsigned char> RenamedFont();
// The font with the embedding licence bits of its OS/2 table (fsType) set to `fsType`; empty
// when the font has no OS/2 table long enough to hold them.
std::vector<unsigned char> WithEmbeddingLicence(std::vector<unsigned char> font, unsigned short fsType);
// A font package of the renamed copy (the form <win/fontsub.h> describes) holding the glyphs of
// these characters, and glyph 0 in a subset package: format 1 a subset package, 2 a delta
// package. Empty when the copy cannot be made.
std::vector<unsigned char> RenamedFontPackage(std::u16string_view characters, int format);
// Which pixels the text darkens when drawn in the renamed family on a small white canvas, with
// the fonts installed now; a test compares two of these to see which glyphs a font holds.
std::vector<bool> RenamedInk(std::u16string_view text);
// The same with these font bytes installed for the drawing alone.
std::vector<bool> RenamedInk(const std::vector<unsigned char>& font, std::u16string_view text);

}  // namespace winlayer::testing
