// wsock32.dll: the Windows Sockets 1.1 start-up and host-name entries that callers fetch by name.
// The host's C library has functions of the same names, so the definitions carry other C++
// names and export the Windows names through assembler labels.
#include <array>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <win/layer.h>
#include <win/windows.h>
#include <win/winsock.h>

#include "resolver.h"

#define WSOCK_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr WORD kHighestVersion = MAKEWORD(2, 2);
// What a 1.x caller is told of the limits that later versions no longer report.
constexpr unsigned short kVersion1MaxSockets = 32767;
constexpr unsigned short kVersion1MaxUdpDatagram = 65467;

std::mutex g_startLock;
int g_starts = 0;  // WSAStartup calls not yet matched by WSACleanup

bool Started() {
  std::lock_guard guard(g_startLock);
  return g_starts > 0;
}

// The thread's one host entry and address text, reused by each call as Winsock does.
struct ThreadStore {
  std::string name;
  std::vector<std::array<char, 4>> addresses;
  std::vector<char*> addressList;
  char* aliases[1] = {nullptr};
  HOSTENT entry{};
  char dotted[16] = {};
};

ThreadStore& Store() {
  thread_local ThreadStore store;
  return store;
}

std::string ComputerName() { return winlayer::ToUtf8(winlayer::ComputerName()); }

std::string HostsFile() {
  return winlayer::HostPath(winlayer::UserFolder(winlayer::UserFolderId::System) + u"\\drivers\\etc\\hosts");
}

}  // namespace

WSOCK_EXPORT int WINAPI WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData) {
  const BYTE major = LOBYTE(wVersionRequested);
  const BYTE minor = HIBYTE(wVersionRequested);
  if (major == 0) {
    if (lpWSAData) lpWSAData->wHighVersion = kHighestVersion;
    return WSAVERNOTSUPPORTED;
  }
  if (!lpWSAData) return WSAEFAULT;
  const bool aboveHighest = major > 2 || (major == 2 && minor > 2);
  std::memset(lpWSAData, 0, sizeof *lpWSAData);
  lpWSAData->wVersion = aboveHighest ? kHighestVersion : wVersionRequested;
  lpWSAData->wHighVersion = kHighestVersion;
  std::snprintf(lpWSAData->szDescription, sizeof lpWSAData->szDescription, "WinSock 2.0");
  std::snprintf(lpWSAData->szSystemStatus, sizeof lpWSAData->szSystemStatus, "Running");
  if (major == 1) {
    lpWSAData->iMaxSockets = kVersion1MaxSockets;
    lpWSAData->iMaxUdpDg = kVersion1MaxUdpDatagram;
  }
  std::lock_guard guard(g_startLock);
  ++g_starts;
  return 0;
}

WSOCK_EXPORT int WINAPI WSACleanup() {
  std::lock_guard guard(g_startLock);
  if (g_starts == 0) {
    SetLastError(WSANOTINITIALISED);
    return SOCKET_ERROR;
  }
  --g_starts;
  return 0;
}

WSOCK_EXPORT int WINAPI WSAGetLastError() { return static_cast<int>(GetLastError()); }

WSOCK_EXPORT void WINAPI WSASetLastError(int iError) { SetLastError(static_cast<DWORD>(iError)); }

WSOCK_EXPORT int WINAPI WsGetHostName(char* name, int namelen) __asm__("gethostname");
WSOCK_EXPORT int WINAPI WsGetHostName(char* name, int namelen) {
  if (!Started()) {
    SetLastError(WSANOTINITIALISED);
    return SOCKET_ERROR;
  }
  const std::string own = ComputerName();
  if (!name || namelen <= 0 || static_cast<std::size_t>(namelen) <= own.size()) {
    SetLastError(WSAEFAULT);
    return SOCKET_ERROR;
  }
  std::memcpy(name, own.c_str(), own.size() + 1);
  return 0;
}

WSOCK_EXPORT HOSTENT* WINAPI WsGetHostByName(const char* name) __asm__("gethostbyname");
WSOCK_EXPORT HOSTENT* WINAPI WsGetHostByName(const char* name) {
  if (!Started()) {
    SetLastError(WSANOTINITIALISED);
    return nullptr;
  }
  try {
    // No name, or an empty one, is this computer.
    const std::string asked = name && *name ? std::string(name) : ComputerName();
    const wsock::Resolution found = wsock::Resolve(asked, ComputerName(), HostsFile());
    if (found.addresses.empty()) {
      SetLastError(found.temporary ? WSATRY_AGAIN : WSAHOST_NOT_FOUND);
      return nullptr;
    }
    ThreadStore& s = Store();
    s.name = found.name;
    s.addresses.clear();
    for (uint32_t a : found.addresses) {
      std::array<char, 4> bytes{};
      std::memcpy(bytes.data(), &a, 4);
      s.addresses.push_back(bytes);
    }
    s.addressList.clear();
    for (auto& a : s.addresses) s.addressList.push_back(a.data());
    s.addressList.push_back(nullptr);
    s.entry.h_name = s.name.data();
    s.entry.h_aliases = s.aliases;
    s.entry.h_addrtype = AF_INET;
    s.entry.h_length = 4;
    s.entry.h_addr_list = s.addressList.data();
    return &s.entry;
  } catch (...) {
    SetLastError(WSANO_DATA);
    return nullptr;
  }
}

WSOCK_EXPORT char* WINAPI WsInetNtoa(IN_ADDR in) __asm__("inet_ntoa");
WSOCK_EXPORT char* WINAPI WsInetNtoa(IN_ADDR in) {
  char* text = Store().dotted;
  std::snprintf(text, sizeof Store().dotted, "%u.%u.%u.%u", in.S_un.S_un_b.s_b1, in.S_un.S_un_b.s_b2,
                in.S_un.S_un_b.s_b3, in.S_un.S_un_b.s_b4);
  return text;
}
