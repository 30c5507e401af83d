// Layer-private: dialog templates in the binary forms the resource compiler writes
// (DLGTEMPLATE and DLGTEMPLATEEX), read as outside data.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <win/types.h>

namespace winlayer::user {

// A class, menu or title field: an ordinal or a text (or nothing).
struct NameOrId {
  bool isId = false;
  WORD id = 0;
  std::u16string text;
};

struct ItemTemplate {
  DWORD helpId = 0;
  DWORD exStyle = 0;
  DWORD style = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  DWORD id = 0;
  NameOrId className;
  NameOrId title;
  std::vector<BYTE> creationData;
};

struct DialogTemplate {
  bool extended = false;
  DWORD helpId = 0;
  DWORD exStyle = 0;
  DWORD style = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  NameOrId menu;
  NameOrId className;
  std::u16string title;
  bool hasFont = false;
  WORD pointSize = 0;
  WORD weight = 0;
  BYTE italic = 0;
  BYTE charset = 0;
  std::u16string typeface;
  std::vector<ItemTemplate> items;
};

// Reads a template of at most `bytes.size()` bytes; nullopt with a reason when it is damaged
// (a field or an item past the end, an unterminated text, a bad signature or version).
std::optional<DialogTemplate> ParseDialogTemplate(std::span<const BYTE> bytes, std::string& error);

// The client size in pixels of a dialog made from the template (its font's dialog units).
SIZE TemplatePixelSize(const DialogTemplate& t);

// The predefined class of an ordinal in a template (0x80 "Button" ... 0x85 "ComboBox"); empty
// for an unknown ordinal.
std::u16string PredefinedClass(WORD atom);

}  // namespace winlayer::user
