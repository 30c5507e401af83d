// The machine's administrators as the layer keeps them: the members of the built-in
// Administrators group (winlayer::SetUserAdministrator in <win/security.h> changes them).
#pragma once

#include <string>
#include <vector>

namespace winlayer {

// The names of the users in the built-in Administrators group; empty on a machine that has
// none yet.
std::vector<std::u16string> MachineAdministrators();

}  // namespace winlayer
