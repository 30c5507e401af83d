// Dialog templates: every field is read through a bounds-checked cursor; alignment is counted
// from the start of the template, as the resource compiler lays it out.
#include "user/template.h"

#include <cstring>

#include <win/user.h>

namespace winlayer::user {
namespace {

// A text in a template longer than this is damage, not a caption.
constexpr size_t kMaxText = 4096;
// Creation data beyond this is not something a control of this layer reads.
constexpr size_t kMaxCreationData = 0xFFFF;

// Reads the template front to back from a single position. A read that would pass the end returns
// false and copies nothing, so each caller stops at its first failed field.
class Cursor {
 public:
  explicit Cursor(std::span<const BYTE> bytes) : bytes_(bytes) {}
  template <class T>
  bool Get(T& out) {
    // The check subtracts from the bytes left rather than adding to pos_, so it cannot overflow.
    // With 6 bytes, pos_ 4 and a DWORD, 4 > 2 and the read is refused.
    if (pos_ > bytes_.size() || sizeof(T) > bytes_.size() - pos_) return false;
    // memcpy reads the field whatever the alignment of the underlying bytes.
    std::memcpy(&out, bytes_.data() + pos_, sizeof(T));
    pos_ += sizeof(T);
    return true;
  }
  // Reads 16-bit units up to a zero unit, which is not stored. It fails at the end of the data, or
  // when a 4097th unit arrives with still no terminator.
  bool Text(std::u16string& out) {
    out.clear();
    for (;;) {
      WORD ch;
      if (!Get(ch)) return false;
      if (ch == 0) return true;
      if (out.size() >= kMaxText) return false;
      out.push_back(static_cast<char16_t>(ch));
    }
  }
  // A class or menu field: 0x0000 none, 0xFFFF and an ordinal, or a text.
  bool NameOrOrdinal(NameOrId& out) {
    WORD first;
    if (!Get(first)) return false;
    // A zero word leaves `out` untouched; for the parser's fresh fields that means no name.
    if (first == 0x0000) return true;
    if (first == 0xFFFF) {
      out.isId = true;
      return Get(out.id);
    }
    // The word just read is the text's first character, so the cursor steps back and reads it as
    // part of the text.
    pos_ -= 2;
    return Text(out.text);
  }
  bool Bytes(std::vector<BYTE>& out, size_t n) {
    if (pos_ > bytes_.size() || n > bytes_.size() - pos_) return false;
    out.assign(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_), bytes_.begin() + static_cast<std::ptrdiff_t>(pos_ + n));
    pos_ += n;
    return true;
  }
  // Rounds up to a multiple of 4 counted from the span's start (13 becomes 16, 16 stays). The span
  // must therefore begin at the template's first byte.
  void AlignDword() { pos_ = (pos_ + 3) & ~size_t{3}; }

 private:
  std::span<const BYTE> bytes_;
  size_t pos_ = 0;
};

}  // namespace

std::u16string PredefinedClass(WORD atom) {
  switch (atom) {
    case 0x80: return u"Button";
    case 0x81: return u"Edit";
    case 0x82: return u"Static";
    case 0x83: return u"ListBox";
    case 0x84: return u"ScrollBar";
    case 0x85: return u"ComboBox";
  }
  return {};
}

std::optional<DialogTemplate> ParseDialogTemplate(std::span<const BYTE> bytes, std::string& error) {
  DialogTemplate t;
  Cursor c(bytes);
  WORD version = 0, signature = 0;
  // Peeks at the first two words without moving the cursor, to choose the form. Under 4 bytes both
  // stay 0, the plain form is chosen, and its header read then fails.
  if (bytes.size() >= 4) {
    std::memcpy(&version, bytes.data(), 2);
    std::memcpy(&signature, bytes.data() + 2, 2);
  }
  t.extended = signature == 0xFFFF;
  WORD count = 0;
  bool ok;
  if (t.extended) {
    if (version != 1) {
      error = "extended dialog template of an unknown version";
      return std::nullopt;
    }
    // Version and signature are read again only to move the cursor past them. Note that the
    // extended form stores exStyle before style.
    ok = c.Get(version) && c.Get(signature) && c.Get(t.helpId) && c.Get(t.exStyle) && c.Get(t.style) &&
         c.Get(count) && c.Get(t.x) && c.Get(t.y) && c.Get(t.cx) && c.Get(t.cy);
  } else {
    ok = c.Get(t.style) && c.Get(t.exStyle) && c.Get(count) && c.Get(t.x) && c.Get(t.y) && c.Get(t.cx) &&
         c.Get(t.cy);
  }
  if (!ok) {
    error = "dialog template header runs past the end";
    return std::nullopt;
  }
  if (!c.NameOrOrdinal(t.menu) || !c.NameOrOrdinal(t.className) || !c.Text(t.title)) {
    error = "dialog menu, class or title runs past the end";
    return std::nullopt;
  }
  if (t.style & DS_SETFONT) {
    t.hasFont = true;
    ok = c.Get(t.pointSize) && (!t.extended || (c.Get(t.weight) && c.Get(t.italic) && c.Get(t.charset))) &&
         c.Text(t.typeface);
    if (!ok) {
      error = "dialog font runs past the end";
      return std::nullopt;
    }
  }
  // The count comes from the data, so the reservation is capped at one item per 18 bytes, the
  // smallest plain item header. A count of 65535 in 100 bytes reserves 6.
  t.items.reserve(std::min<size_t>(count, bytes.size() / 18 + 1));
  for (WORD i = 0; i < count; ++i) {
    ItemTemplate item;
    // Each item header starts on a DWORD boundary.
    c.AlignDword();
    if (t.extended) {
      ok = c.Get(item.helpId) && c.Get(item.exStyle) && c.Get(item.style) && c.Get(item.x) && c.Get(item.y) &&
           c.Get(item.cx) && c.Get(item.cy) && c.Get(item.id);
    } else {
      WORD id = 0;
      ok = c.Get(item.style) && c.Get(item.exStyle) && c.Get(item.x) && c.Get(item.y) && c.Get(item.cx) &&
           c.Get(item.cy) && c.Get(id);
      // The plain form's id is a WORD, widened here.
      item.id = id;
    }
    if (!ok) {
      error = "dialog item " + std::to_string(i) + " runs past the end";
      return std::nullopt;
    }
    if (!c.NameOrOrdinal(item.className) || !c.NameOrOrdinal(item.title)) {
      error = "class or title of dialog item " + std::to_string(i) + " runs past the end";
      return std::nullopt;
    }
    // A class must be an ordinal or a non-empty text; a zero word gives neither.
    if (!item.className.isId && item.className.text.empty()) {
      error = "dialog item " + std::to_string(i) + " has no class";
      return std::nullopt;
    }
    // The extended form counts the bytes that follow; the plain form counts its size word too.
    WORD extra = 0;
    bool sized = c.Get(extra);
    size_t follow = extra;
    // In the plain form a nonzero size counts its own word: 6 means 4 bytes follow, and 1 is
    // refused. A size of 0 means no data in either form.
    if (sized && !t.extended && extra != 0) {
      sized = extra >= 2;
      follow = extra >= 2 ? extra - 2u : 0;
    }
    if (!sized || follow > kMaxCreationData || !c.Bytes(item.creationData, follow)) {
      error = "creation data of dialog item " + std::to_string(i) + " runs past the end";
      return std::nullopt;
    }
    t.items.push_back(std::move(item));
  }
  return t;
}

}  // namespace winlayer::user
