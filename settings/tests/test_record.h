// A record for the settings store's tests: only the members that name the printer are set.
#pragma once

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include <win/windows.h>

struct QuorvaneDEVMODE;

namespace qvtest {

inline constexpr std::size_t kRecordSize = 6879;
inline constexpr std::size_t kPrinterIdOffset = 6803;
inline constexpr std::size_t kSessionIdOffset = 4452;

class TestRecord {
 public:
  explicit TestRecord(std::u16string_view deviceName, DWORD printerId = 0)
      : bytes_(kRecordSize, 0) {
    SetDeviceName(deviceName);
    SetPrinterId(printerId);
  }
  // The whole 32-character field is written; a name of 32 characters leaves no terminator.
  void SetDeviceName(std::u16string_view name) {
    WCHAR field[CCHDEVICENAME] = {};
    std::copy_n(name.begin(), std::min<std::size_t>(name.size(), CCHDEVICENAME), field);
    std::memcpy(bytes_.data(), field, sizeof field);
  }
  void SetPrinterId(DWORD id) { std::memcpy(bytes_.data() + kPrinterIdOffset, &id, sizeof id); }
  DWORD SessionId() const {
    DWORD id = 0;
    std::memcpy(&id, bytes_.data() + kSessionIdOffset, sizeof id);
    return id;
  }
  QuorvaneDEVMODE* get() { return reinterpret_cast<QuorvaneDEVMODE*>(bytes_.data()); }
  operator QuorvaneDEVMODE*() { return get(); }

 private:
  std::vector<BYTE> bytes_;
};

}  // namespace qvtest
