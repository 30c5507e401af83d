// Layer-private: the pictures behind icon and bitmap handles of the window area.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <win/user.h>

namespace winlayer::user {

struct Picture {
  bool icon = false;
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> bgra;  // top-down rows, alpha in the high byte
};

// Decodes a DIB as a resource holds it (no file header) or a PNG; an icon image has its mask
// after its colours. nullopt when the header, palette or rows do not fit the bytes.
std::optional<Picture> DecodeDib(std::span<const BYTE> bytes, bool icon);
Picture Scale(const Picture& in, int width, int height);
// The system's icon of this IDI_* id at this size, as LoadIconW(NULL, id) gives it.
Picture StockIcon(WORD id, int size);

HANDLE AddPicture(Picture picture);
std::shared_ptr<const Picture> FindPicture(HANDLE handle);
bool RemovePicture(HANDLE handle, bool icon);

}  // namespace winlayer::user
