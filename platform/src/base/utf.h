// UTF-16 to UTF-8 for the layer's own areas: one encoder, which also tells whether the text
// held a lone surrogate (written as U+FFFD).
#pragma once

#include <string>
#include <string_view>

namespace winlayer {

std::string EncodeUtf8(std::u16string_view text, bool& invalid);

}  // namespace winlayer
