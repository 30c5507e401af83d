/*
 * Supplies the current user's name, the machine's name and a security identifier built from both.
 * The user name comes from the WINLAYER_USER variable, then the password database, then USER, and
 * falls back to a fixed name. The SID's three machine parts and its relative id are hashes of the
 * computer name and of the lowercased user name, so one machine and one user always give the same
 * SID.
 */
#include <win/layer.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace winlayer {
namespace {

std::uint32_t Fnv1a(std::string_view text, std::uint32_t seed) {
  // The seed is XORed into the start value, so seeds 1 to 4 give four unrelated hashes of the same
  // text.
  std::uint32_t h = 2166136261u ^ seed;
  for (unsigned char c : text) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

std::string LowerAscii(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c | 0x20);
  return s;
}

}  // namespace

std::u16string CurrentUserName() {
  if (const char* user = std::getenv("WINLAYER_USER"); user && *user) return FromUtf8(user);
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_name) return FromUtf8(pw->pw_name);
  if (const char* user = std::getenv("USER"); user && *user) return FromUtf8(user);
  return u"User";
}

std::u16string ComputerName() {
  char host[256] = {};
  // One byte is held back so the zeroed buffer stays terminated even if the name fills it.
  if (gethostname(host, sizeof host - 1) != 0 || !host[0]) return u"WORKSTATION";
  std::string name(host);
  if (auto dot = name.find('.'); dot != std::string::npos) name.resize(dot);
  // The name is cut at the first dot, then to 15 characters, then uppercased, e.g. "buildhost.lan"
  // becomes "BUILDHOST".
  if (name.size() > 15) name.resize(15);
  for (auto& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c & ~0x20);
  return FromUtf8(name);
}

std::u16string UserSid(std::u16string_view userName) {
  // The machine part comes from the computer name, the relative id from the user name (names
  // compare without case on Windows, so the id must too).
  const std::string machine = ToUtf8(ComputerName());
  const std::string user = LowerAscii(ToUtf8(userName));
  std::string sid = "S-1-5-21-" + std::to_string(Fnv1a(machine, 1)) + "-" + std::to_string(Fnv1a(machine, 2)) +
                    "-" + std::to_string(Fnv1a(machine, 3)) + "-" + std::to_string(1001 + Fnv1a(user, 4) % 1000000);
  return FromUtf8(sid);
}

std::u16string CurrentUserSid() { return UserSid(CurrentUserName()); }

}  // namespace winlayer
