// Layer-private: what the common dialogs share: the thread's extended error, the caller's
// child template made into a child dialog, and bounded reads of the caller's strings.
#pragma once

#include <string>
#include <vector>

#include <win/commdlg.h>

namespace winlayer::comdlg {

void SetExtendedError(DWORD error);

// A caller's text of at most `limit` characters: up to its terminator or the limit, never past.
std::u16string BoundedText(LPCWSTR text, size_t limit);

// The bytes of a caller's child template from a module's resources (copied, so that the
// dialog may be made a child whatever the template says); empty with the extended error set.
std::vector<BYTE> ChildTemplate(HINSTANCE instance, LPCWSTR name);
// An empty child template, for a hook without a template of its own.
std::vector<BYTE> EmptyChildTemplate();

// Copies text and terminator into a caller's buffer of `size` characters when it fits;
// returns the size needed, terminator included, either way.
LRESULT CopyOut(const std::u16string& text, LPWSTR buffer, WPARAM size);

}  // namespace winlayer::comdlg
