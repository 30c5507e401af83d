// The user, machine, session and package identity of the process, from the layer's user model.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <signal.h>
#include <string>
#include <unistd.h>

#include <win/layer.h>
#include <win/windows.h>

#include <fstream>
#include <iterator>

#include "environment/environment_internal.h"
#include "security/security_internal.h"

namespace {

// The interactive console session, where the layer's processes run unless they were started
// in another one ($WINLAYER_SESSION_ID, which a process passes on to its children).
constexpr DWORD kConsoleSession = 1;

// The session of another process of the layer, from the environment it was started with.
DWORD SessionOfProcess(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  constexpr std::string_view kName = "WINLAYER_SESSION_ID=";
  std::size_t at = 0;
  while (at < all.size()) {
    const std::size_t end = std::min(all.find('\0', at), all.size());
    std::string_view entry(all.data() + at, end - at);
    if (entry.starts_with(kName)) {
      const std::string value(entry.substr(kName.size()));
      char* stop = nullptr;
      const unsigned long session = std::strtoul(value.c_str(), &stop, 10);
      if (stop != value.c_str() && *stop == '\0' && session <= 0xFFFF) return static_cast<DWORD>(session);
    }
    at = end + 1;
  }
  return kConsoleSession;
}

std::u16string HostName(bool fullyQualified) {
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0 || !host[0]) return u"workstation";
  std::string name(host);
  if (!fullyQualified)
    if (auto dot = name.find('.'); dot != std::string::npos) name.resize(dot);
  return winlayer::FromUtf8(name);
}

std::u16string DnsDomain() {
  const std::u16string full = HostName(true);
  const auto dot = full.find(u'.');
  return dot == std::u16string::npos ? std::u16string() : full.substr(dot + 1);
}

}  // namespace

extern "C" BOOL WINAPI GetUserNameW(LPWSTR lpBuffer, LPDWORD pcbBuffer) {
  if (!pcbBuffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  try {
    // An impersonating thread gets the name of the user it acts as.
    const std::u16string name = winlayer::EffectiveUserName();
    const DWORD needed = static_cast<DWORD>(name.size() + 1);
    if (!lpBuffer || *pcbBuffer < needed) {
      *pcbBuffer = needed;
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    std::memcpy(lpBuffer, name.c_str(), needed * sizeof(WCHAR));
    *pcbBuffer = needed;  // this getter counts the terminator on success too
    return TRUE;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

namespace {

// The computer-name getters' rule: the length without the terminator on success; the size
// with it and the given error when the buffer is short.
BOOL NameOut(const std::u16string& name, LPWSTR buffer, LPDWORD size, DWORD shortError) {
  const DWORD needed = static_cast<DWORD>(name.size() + 1);
  if (!buffer || *size < needed) {
    *size = needed;
    SetLastError(shortError);
    return FALSE;
  }
  std::memcpy(buffer, name.c_str(), needed * sizeof(WCHAR));
  *size = needed - 1;
  return TRUE;
}

}  // namespace

extern "C" BOOL WINAPI GetComputerNameW(LPWSTR lpBuffer, LPDWORD nSize) {
  if (!nSize) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  try {
    return NameOut(winlayer::ComputerName(), lpBuffer, nSize, ERROR_BUFFER_OVERFLOW);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

extern "C" BOOL WINAPI GetComputerNameExW(COMPUTER_NAME_FORMAT NameType, LPWSTR lpBuffer, LPDWORD nSize) {
  if (!nSize || NameType < ComputerNameNetBIOS || NameType >= ComputerNameMax) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  try {
    std::u16string name;
    switch (NameType) {
      case ComputerNameNetBIOS:
      case ComputerNamePhysicalNetBIOS: name = winlayer::ComputerName(); break;
      case ComputerNameDnsHostname:
      case ComputerNamePhysicalDnsHostname: name = HostName(false); break;
      case ComputerNameDnsDomain:
      case ComputerNamePhysicalDnsDomain: name = DnsDomain(); break;
      default: name = HostName(true); break;
    }
    return NameOut(name, lpBuffer, nSize, ERROR_MORE_DATA);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

extern "C" BOOLEAN WINAPI GetUserNameExW(EXTENDED_NAME_FORMAT NameFormat, LPWSTR lpNameBuffer, ULONG* nSize) {
  if (!nSize) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (NameFormat != NameSamCompatible) {
    SetLastError(ERROR_NONE_MAPPED);  // no domain: the other forms have no mapping
    return FALSE;
  }
  try {
    const std::u16string name = winlayer::ComputerName() + u"\\" + winlayer::CurrentUserName();
    return NameOut(name, lpNameBuffer, nSize, ERROR_MORE_DATA) ? TRUE : FALSE;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

extern "C" LONG WINAPI GetCurrentPackageFullName(UINT32* packageFullNameLength, PWSTR packageFullName) {
  if (!packageFullNameLength || (*packageFullNameLength && !packageFullName)) return ERROR_INVALID_PARAMETER;
  try {
    const auto name = winlayer::environment::Lookup(u"WINLAYER_PACKAGE_FULL_NAME");
    if (!name || name->empty()) {
      *packageFullNameLength = 0;
      return APPMODEL_ERROR_NO_PACKAGE;
    }
    const UINT32 needed = static_cast<UINT32>(name->size() + 1);
    if (*packageFullNameLength < needed) {
      *packageFullNameLength = needed;
      return ERROR_INSUFFICIENT_BUFFER;
    }
    std::memcpy(packageFullName, name->c_str(), needed * sizeof(WCHAR));
    *packageFullNameLength = needed;
    return ERROR_SUCCESS;
  } catch (...) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

extern "C" BOOL WINAPI ProcessIdToSessionId(DWORD dwProcessId, DWORD* pSessionId) {
  if (!pSessionId) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Process ids are the host's; one that names no running process is refused as on Windows.
  const pid_t pid = static_cast<pid_t>(dwProcessId);
  if (pid <= 0 || static_cast<DWORD>(pid) != dwProcessId || (kill(pid, 0) != 0 && errno != EPERM)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  try {
    *pSessionId = dwProcessId == static_cast<DWORD>(getpid()) ? winlayer::security::ProcessSession() : SessionOfProcess(pid);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  return TRUE;
}

extern "C" DWORD WINAPI WTSGetActiveConsoleSessionId() { return kConsoleSession; }
