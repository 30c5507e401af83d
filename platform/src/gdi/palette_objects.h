// Layer-private: logical palettes among the GDI objects.
#pragma once

#include <memory>
#include <vector>

#include <win/windows.h>

namespace winlayer::gdi {

// A new palette object with these entries; null with the last error.
HPALETTE NewPaletteObject(std::vector<PALETTEENTRY> entries);
// The entries of a palette object; null when `h` is no palette.
std::shared_ptr<const std::vector<PALETTEENTRY>> FindPaletteEntries(HGDIOBJ h);
// The twenty static colours of the stock DEFAULT_PALETTE.
std::vector<PALETTEENTRY> DefaultPaletteEntries();

}  // namespace winlayer::gdi
