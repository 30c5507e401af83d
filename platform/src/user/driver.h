// Layer-private: the modal loops' side of the UI driver.
#pragma once

#include <string>
#include <string_view>

#include <win/user.h>

namespace winlayer::ui::detail {

// A modal dialog starts: records it and checks an "expect" step; false when the script
// expected another dialog (the caller then ends it with Cancel).
bool BeginDialog(HWND dialog, const std::u16string& name);
// One step of the user inside the dialog; ends the dialog (EndDialog) when the script ran out
// or a step could not be done, or answers for a tool.
void NextStep(HWND dialog, const std::u16string& name);
void EndDialog(HWND dialog, const std::u16string& name, INT_PTR result);
// A line of the record from the layer's own dialogs (a refused CDN_FILEOK, a help topic).
void Remark(const std::string& line);
// A text as the record quotes it.
std::string QuoteText(std::u16string_view text);

}  // namespace winlayer::ui::detail
