// Layer-private: a thread acting as the local system account, whose HKEY_CURRENT_USER is its
// tree under HKEY_USERS ("S-1-5-18"), as the spooler service's is on Windows.
#pragma once

namespace winlayer::registry {

// For its lifetime, HKEY_CURRENT_USER on this thread is the system account's.
class SystemAccountScope {
 public:
  SystemAccountScope();
  ~SystemAccountScope();
  SystemAccountScope(const SystemAccountScope&) = delete;
  SystemAccountScope& operator=(const SystemAccountScope&) = delete;

 private:
  bool previous_;
};

}  // namespace winlayer::registry
