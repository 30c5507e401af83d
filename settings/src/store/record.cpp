// The members of the record that name its printer and carry the messaging interface id.
#include <cstring>

#include <settings/devmode.h>

#include "store/store_internal.h"

namespace qvsettings {

DWORD RecordPrinterId(const QuorvaneDEVMODE* devmode) { return devmode ? devmode->dwPrinterID : 0; }

std::u16string RecordDeviceName(const QuorvaneDEVMODE* devmode) {
  if (!devmode) return {};
  // The field need not be terminated: all 32 characters may be the name.
  WCHAR name[CCHDEVICENAME];
  std::memcpy(name, devmode->dmPublic.dmDeviceName, sizeof name);
  std::size_t length = 0;
  while (length < CCHDEVICENAME && name[length] != 0) ++length;
  return std::u16string(name, length);
}

void SetRecordSessionId(QuorvaneDEVMODE* devmode, DWORD sessionId) {
  if (devmode) devmode->SessionID = sessionId;
}

}  // namespace qvsettings
