// Membership of the local Administrators group in the user model: the users named in
// $WINLAYER_ADMINS. Nobody else is an administrator, so code that asks gets the answer a
// standard user gets unless a test or a tool says otherwise.
#include <win/shlobj_core.h>

#include <cstdlib>
#include <string_view>

#include <win/layer.h>

extern "C" BOOL WINAPI IsUserAnAdmin() {
  try {
    const char* list = std::getenv(WINLAYER_ADMINS_VARIABLE);
    if (!list) return FALSE;
    const std::u16string user = winlayer::CurrentUserName();
    std::string_view rest(list);
    while (!rest.empty()) {
      auto semicolon = rest.find(';');
      std::string_view name = rest.substr(0, semicolon);
      if (!name.empty() && winlayer::EqualNoCase(winlayer::FromUtf8(name), user)) return TRUE;
      rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
    }
    return FALSE;
  } catch (...) {
    return FALSE;
  }
}
