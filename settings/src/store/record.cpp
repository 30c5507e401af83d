// The few members of the record that the settings key needs: the printer id and device name
// name the printer, the session id carries the messaging interface id. The record is byte-packed
// and little-endian, so the members are read and written through their byte offsets.
#include <cstring>

#include "store/store_internal.h"

namespace qvsettings {

namespace {
constexpr std::size_t kDeviceNameOffset = 0;
constexpr std::size_t kSessionIdOffset = 4452;
constexpr std::size_t kPrinterIdOffset = 6803;

const BYTE* Bytes(const QuorvaneDEVMODE* devmode) { return reinterpret_cast<const BYTE*>(devmode); }
}  // namespace

DWORD RecordPrinterId(const QuorvaneDEVMODE* devmode) {
  DWORD id = 0;
  if (devmode) std::memcpy(&id, Bytes(devmode) + kPrinterIdOffset, sizeof id);
  return id;
}

std::u16string RecordDeviceName(const QuorvaneDEVMODE* devmode) {
  if (!devmode) return {};
  WCHAR name[CCHDEVICENAME];
  std::memcpy(name, Bytes(devmode) + kDeviceNameOffset, sizeof name);
  std::size_t length = 0;
  while (length < CCHDEVICENAME && name[length] != 0) ++length;
  return std::u16string(name, length);
}

void SetRecordSessionId(QuorvaneDEVMODE* devmode, DWORD sessionId) {
  if (devmode) std::memcpy(reinterpret_cast<BYTE*>(devmode) + kSessionIdOffset, &sessionId,
                           sizeof sessionId);
}

}  // namespace qvsettings
