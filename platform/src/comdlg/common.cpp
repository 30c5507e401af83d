#include "comdlg/common.h"

#include <cstring>

#include <win/module.h>

#include "user/builder.h"

namespace winlayer::comdlg {
namespace {
thread_local DWORD t_error = 0;

// Where the style sits in the two template forms.
constexpr size_t kPlainStyleOffset = 0;
constexpr size_t kExtendedStyleOffset = 12;
}  // namespace

void SetExtendedError(DWORD error) { t_error = error; }

std::u16string BoundedText(LPCWSTR text, size_t limit) {
  std::u16string out;
  if (!text) return out;
  for (size_t i = 0; i < limit && text[i]; ++i) out.push_back(text[i]);
  return out;
}

std::vector<BYTE> ChildTemplate(HINSTANCE instance, LPCWSTR name) {
  if (!name) {
    SetExtendedError(CDERR_NOTEMPLATE);
    return {};
  }
  if (!instance) {
    SetExtendedError(CDERR_NOHINSTANCE);
    return {};
  }
  HRSRC info = FindResourceW(instance, name, RT_DIALOG);
  if (!info) {
    SetExtendedError(CDERR_FINDRESFAILURE);
    return {};
  }
  auto* data = static_cast<const BYTE*>(LockResource(LoadResource(instance, info)));
  DWORD size = SizeofResource(instance, info);
  if (!data || size < sizeof(DLGTEMPLATE)) {
    SetExtendedError(CDERR_LOADRESFAILURE);
    return {};
  }
  std::vector<BYTE> bytes(data, data + size);
  bool extended = bytes.size() >= kExtendedStyleOffset + 4 && bytes[2] == 0xFF && bytes[3] == 0xFF;
  size_t at = extended ? kExtendedStyleOffset : kPlainStyleOffset;
  DWORD style;
  std::memcpy(&style, bytes.data() + at, 4);
  // The child sits inside the frame whatever its template says.
  style = (style & ~(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME)) | WS_CHILD | DS_CONTROL;
  std::memcpy(bytes.data() + at, &style, 4);
  return bytes;
}

std::vector<BYTE> EmptyChildTemplate() {
  user::TemplateWriter t(WS_CHILD | WS_CLIPSIBLINGS | DS_CONTROL | DS_3DLOOK, 0, 0, 0, 0, 0, u"");
  return t.Bytes();
}

LRESULT CopyOut(const std::u16string& text, LPWSTR buffer, WPARAM size) {
  LRESULT needed = static_cast<LRESULT>(text.size() + 1);
  if (buffer && size >= text.size() + 1) {
    std::memcpy(buffer, text.data(), text.size() * sizeof(WCHAR));
    buffer[text.size()] = 0;
  }
  return needed;
}

}  // namespace winlayer::comdlg

extern "C" DWORD WINAPI CommDlgExtendedError() { return winlayer::comdlg::t_error; }
