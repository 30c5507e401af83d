// Name resolution behind gethostbyname, in host terms only (no Windows types), so that it can
// use the host's socket headers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace wsock {

struct Resolution {
  std::string name;                 // the official name
  std::vector<uint32_t> addresses;  // IPv4, network byte order, first one first
  bool temporary = false;           // the host's resolver could not answer now
};

// An empty result when the name is not known. `computerName` is this machine's own name,
// `hostsFile` the host path of the hosts file read before anything else.
Resolution Resolve(const std::string& name, const std::string& computerName, const std::string& hostsFile);

}  // namespace wsock
