// Windows Sockets 1.1 host-name services of the layer's "wsock32.dll" (libwsock32.so beside the
// other libraries). Callers load the module by name and fetch the entries with GetProcAddress.
// Not part of <win/windows.h>, so that code which also uses the host's own socket headers can
// include both.
//
// Names resolve as the Windows resolver does for a machine without DNS: a dotted IPv4 literal
// is its own address; the layer's hosts file (drivers\etc\hosts in the system folder) comes
// first; "localhost" is 127.0.0.1; the computer's own name (winlayer::ComputerName) gives the
// host's IPv4 interface addresses (127.0.0.1 when it has none); any other name goes to the
// host's resolver. Tests that need a fixed address write it into the hosts file.
#pragma once

#include <win/base.h>

inline constexpr int WSADESCRIPTION_LEN = 256;
inline constexpr int WSASYS_STATUS_LEN = 128;
inline constexpr int SOCKET_ERROR = -1;
#ifndef AF_INET  // the host's socket headers define it alike, as a macro
inline constexpr short AF_INET = 2;
#endif

inline constexpr int WSAEFAULT = 10014;
inline constexpr int WSAEINVAL = 10022;
inline constexpr int WSAVERNOTSUPPORTED = 10092;
inline constexpr int WSANOTINITIALISED = 10093;
inline constexpr int WSAHOST_NOT_FOUND = 11001;
inline constexpr int WSATRY_AGAIN = 11002;
inline constexpr int WSANO_DATA = 11004;

// The 32-bit layout; lpVendorInfo is a host pointer (the record never leaves the process).
struct WSADATA {
  WORD wVersion;
  WORD wHighVersion;
  char szDescription[WSADESCRIPTION_LEN + 1];
  char szSystemStatus[WSASYS_STATUS_LEN + 1];
  unsigned short iMaxSockets;
  unsigned short iMaxUdpDg;
  char* lpVendorInfo;
};
using LPWSADATA = WSADATA*;

// The records carry Windows' upper-case names only: the lower-case `in_addr` and `hostent` of
// Windows would clash with the host's own socket headers.

// An IPv4 address in network byte order.
struct IN_ADDR {
  union {
    struct {
      BYTE s_b1, s_b2, s_b3, s_b4;
    } S_un_b;
    struct {
      WORD s_w1, s_w2;
    } S_un_w;
    ULONG S_addr;
  } S_un;
};
static_assert(sizeof(IN_ADDR) == 4);

// Owned by the calling thread's Winsock storage: valid until its next gethostbyname.
struct HOSTENT {
  char* h_name;
  char** h_aliases;
  short h_addrtype;
  short h_length;
  char** h_addr_list;
};

// The entries, as callers fetch them by name: "WSAStartup", "WSACleanup", "WSAGetLastError",
// "WSASetLastError", "gethostname", "gethostbyname", "inet_ntoa". Errors of the socket calls
// are the thread's last error (WSAGetLastError), except WSAStartup, which returns its own.
using LPFN_WSASTARTUP = int(WINAPI*)(WORD wVersionRequested, LPWSADATA lpWSAData);
using LPFN_WSACLEANUP = int(WINAPI*)();
using LPFN_WSAGETLASTERROR = int(WINAPI*)();
using LPFN_WSASETLASTERROR = void(WINAPI*)(int iError);
using LPFN_GETHOSTNAME = int(WINAPI*)(char* name, int namelen);
using LPFN_GETHOSTBYNAME = HOSTENT*(WINAPI*)(const char* name);
using LPFN_INET_NTOA = char*(WINAPI*)(IN_ADDR in);
