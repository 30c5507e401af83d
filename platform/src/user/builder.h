// Layer-private: dialog templates written in memory, for the dialogs the layer makes itself
// (message boxes, the common dialogs). The bytes are the plain DLGTEMPLATE form that the
// resource compiler writes, so these dialogs go through the same reader and modal loop as any
// caller's template.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <win/types.h>

namespace winlayer::user {

// Ordinals of the predefined control classes in a template.
enum class Kind : WORD { Button = 0x80, Edit = 0x81, Static = 0x82, ListBox = 0x83, ScrollBar = 0x84, ComboBox = 0x85 };

class TemplateWriter {
 public:
  // Dialog units throughout; the font is "MS Shell Dlg" at `points` (DS_SETFONT is added).
  TemplateWriter(DWORD style, DWORD exStyle, short x, short y, short cx, short cy, std::u16string_view title,
                 WORD points = 8);
  void Add(Kind kind, WORD id, std::u16string_view text, DWORD style, short x, short y, short cx, short cy,
           DWORD exStyle = 0);
  // A control of a registered class by name (the common controls).
  void Add(std::u16string_view className, WORD id, std::u16string_view text, DWORD style, short x, short y,
           short cx, short cy, DWORD exStyle = 0);
  short Width() const { return cx_; }
  short Height() const { return cy_; }
  void Resize(short cx, short cy);
  const std::vector<BYTE>& Bytes() const { return bytes_; }

 private:
  void Word(WORD w);
  void Dword(DWORD d);
  void Text(std::u16string_view s);
  void Align();
  void Header(DWORD style, DWORD exStyle, short x, short y, short cx, short cy, WORD id);
  std::vector<BYTE> bytes_;
  short cx_, cy_;
  WORD count_ = 0;
};

}  // namespace winlayer::user
