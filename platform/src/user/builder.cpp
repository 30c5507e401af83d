/*
 * Builds a dialog template in memory as a growing byte vector. The constructor writes the
 * DLGTEMPLATE header, the title and the font. Each Add writes one item: a DWORD-aligned item
 * header, a class given as an ordinal or a name, a title, and an empty creation-data count. Header
 * rewrites the item count in the dialog header after every item, and Resize rewrites the size, so
 * Bytes() holds a complete template whenever it is read. Word and Dword write every value low byte
 * first.
 */
#include "user/builder.h"

#include <cstring>

#include <win/user.h>

namespace winlayer::user {

// Offsets in the DLGTEMPLATE header that change after it is written.
constexpr size_t kCountOffset = 8;
// Header layout: style (4 bytes) and exStyle (4) put the item count at 8; the count (2), x (2) and
// y (2) put cx at 14, and cy follows at 16.
constexpr size_t kWidthOffset = 14;

TemplateWriter::TemplateWriter(DWORD style, DWORD exStyle, short x, short y, short cx, short cy,
                               std::u16string_view title, WORD points)
    : cx_(cx), cy_(cy) {
  // DS_SETFONT is required because a point size and a face name follow the title; a reader would
  // not look for them without it.
  Dword(style | DS_SETFONT);
  Dword(exStyle);
  Word(0);  // item count, filled in as items come
  Word(static_cast<WORD>(x));
  Word(static_cast<WORD>(y));
  Word(static_cast<WORD>(cx));
  Word(static_cast<WORD>(cy));
  // The no-menu word and the default-class word must stay in this order, because the reader
  // expects the menu, then the class, then the title.
  Word(0);  // no menu
  Word(0);  // the dialog class
  Text(title);
  Word(points);
  Text(u"MS Shell Dlg");
}

void TemplateWriter::Word(WORD w) {
  // Low byte first, so the template has the same byte order whatever the host.
  bytes_.push_back(static_cast<BYTE>(w & 0xFF));
  bytes_.push_back(static_cast<BYTE>(w >> 8));
}

void TemplateWriter::Dword(DWORD d) {
  Word(static_cast<WORD>(d & 0xFFFF));
  Word(static_cast<WORD>(d >> 16));
}

void TemplateWriter::Text(std::u16string_view s) {
  for (char16_t c : s) Word(c);
  Word(0);
}

// Every item must start on a 4-byte boundary, so zero bytes are added as padding. Header calls
// this before writing the item's style.
void TemplateWriter::Align() {
  while (bytes_.size() % 4) bytes_.push_back(0);
}

void TemplateWriter::Header(DWORD style, DWORD exStyle, short x, short y, short cx, short cy, WORD id) {
  Align();
  Dword(style | WS_CHILD);
  Dword(exStyle);
  Word(static_cast<WORD>(x));
  Word(static_cast<WORD>(y));
  Word(static_cast<WORD>(cx));
  Word(static_cast<WORD>(cy));
  Word(id);
  ++count_;
  // The count is rewritten in the header after each item, so Bytes() never reports fewer items
  // than have been written.
  std::memcpy(bytes_.data() + kCountOffset, &count_, sizeof count_);
}

void TemplateWriter::Add(Kind kind, WORD id, std::u16string_view text, DWORD style, short x, short y, short cx,
                         short cy, DWORD exStyle) {
  Header(style, exStyle, x, y, cx, cy, id);
  // 0xFFFF tells the reader that a class ordinal follows, not a class name.
  Word(0xFFFF);
  Word(static_cast<WORD>(kind));
  Text(text);
  Word(0);  // no creation data
}

void TemplateWriter::Add(std::u16string_view className, WORD id, std::u16string_view text, DWORD style, short x,
                         short y, short cx, short cy, DWORD exStyle) {
  Header(style, exStyle, x, y, cx, cy, id);
  Text(className);
  Text(text);
  Word(0);
}

void TemplateWriter::Resize(short cx, short cy) {
  cx_ = cx;
  cy_ = cy;
  // Patches cx at 14 and cy at 16 in the header bytes and also updates the cached cx_ and cy_, so
  // Width() and Height() agree with the template.
  std::memcpy(bytes_.data() + kWidthOffset, &cx, sizeof cx);
  std::memcpy(bytes_.data() + kWidthOffset + 2, &cy, sizeof cy);
}

}  // namespace winlayer::user
