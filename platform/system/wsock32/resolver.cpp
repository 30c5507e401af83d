#include "resolver.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace wsock {
namespace {

// A hosts file is a short list; a longer file is read only this far.
constexpr std::size_t kMaxHostsLines = 10000;

bool EqualNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return (x >= 'A' && x <= 'Z' ? x | 0x20 : x) == (y >= 'A' && y <= 'Z' ? y | 0x20 : y);
         });
}

bool ParseDotted(const std::string& text, uint32_t& address) {
  in_addr a{};
  if (inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
  address = a.s_addr;
  return true;
}

// Every line "address name [name ...]" whose names hold this one, in the file's order.
Resolution FromHostsFile(const std::string& name, const std::string& hostsFile) {
  Resolution r;
  std::ifstream in(hostsFile);
  std::string line;
  for (std::size_t n = 0; n < kMaxHostsLines && std::getline(in, line); ++n) {
    if (auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::string address, entry;
    uint32_t value = 0;
    if (!(words >> address) || !ParseDotted(address, value)) continue;
    std::string first;
    bool match = false;
    while (words >> entry) {
      if (first.empty()) first = entry;
      if (EqualNoCase(entry, name)) match = true;
    }
    if (!match) continue;
    if (r.addresses.empty()) r.name = first;
    r.addresses.push_back(value);
  }
  return r;
}

Resolution FromInterfaces(const std::string& name) {
  Resolution r;
  r.name = name;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) == 0) {
    for (ifaddrs* i = list; i; i = i->ifa_next) {
      if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
      if (!(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK)) continue;
      r.addresses.push_back(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
    }
    freeifaddrs(list);
  }
  if (r.addresses.empty()) r.addresses.push_back(htonl(INADDR_LOOPBACK));
  return r;
}

Resolution FromResolver(const std::string& name) {
  Resolution r;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* list = nullptr;
  const int error = getaddrinfo(name.c_str(), nullptr, &hints, &list);
  if (error != 0) {
    r.temporary = error == EAI_AGAIN;
    return r;
  }
  r.name = list->ai_canonname ? list->ai_canonname : name;
  for (addrinfo* i = list; i; i = i->ai_next)
    if (i->ai_family == AF_INET && i->ai_addr)
      r.addresses.push_back(reinterpret_cast<const sockaddr_in*>(i->ai_addr)->sin_addr.s_addr);
  freeaddrinfo(list);
  return r;
}

}  // namespace

Resolution Resolve(const std::string& name, const std::string& computerName, const std::string& hostsFile) {
  uint32_t literal = 0;
  if (ParseDotted(name, literal)) return Resolution{name, {literal}, false};
  if (Resolution r = FromHostsFile(name, hostsFile); !r.addresses.empty()) return r;
  if (EqualNoCase(name, "localhost")) return Resolution{name, {htonl(INADDR_LOOPBACK)}, false};
  if (EqualNoCase(name, computerName)) return FromInterfaces(computerName);
  return FromResolver(name);
}

}  // namespace wsock
