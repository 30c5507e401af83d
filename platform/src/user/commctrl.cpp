// The common controls as data.
#include <win/user.h>

#include "user/internal.h"

namespace winlayer::user {

void RegisterCommonControls() {}

bool ChooseCommonItem(HWND, const std::u16string&, std::string&) { return false; }
bool SpinControl(HWND, int, std::string&) { return false; }

}  // namespace winlayer::user
