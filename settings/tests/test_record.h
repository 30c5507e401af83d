// A record for the settings store's tests: only the members that name the printer are set.
#pragma once

#include <algorithm>
#include <memory>
#include <string_view>

#include <settings/devmode.h>

namespace qvtest {

class TestRecord {
 public:
  explicit TestRecord(std::u16string_view deviceName, DWORD printerId = 0)
      : record_(std::make_unique<QuorvaneDEVMODE>()) {
    SetDeviceName(deviceName);
    record_->dwPrinterID = printerId;
  }
  // The whole 32-character field is written; a name of 32 characters leaves no terminator.
  void SetDeviceName(std::u16string_view name) {
    std::fill(std::begin(record_->dmPublic.dmDeviceName), std::end(record_->dmPublic.dmDeviceName),
              u'\0');
    std::copy_n(name.begin(), std::min<std::size_t>(name.size(), CCHDEVICENAME),
                record_->dmPublic.dmDeviceName);
  }
  DWORD SessionId() const { return record_->SessionID; }
  QuorvaneDEVMODE* get() { return record_.get(); }
  operator QuorvaneDEVMODE*() { return record_.get(); }

 private:
  std::unique_ptr<QuorvaneDEVMODE> record_;
};

}  // namespace qvtest
