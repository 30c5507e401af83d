// A fresh record and raw byte access for the record tests.
#pragma once

#include <cstring>
#include <memory>

#include <settings/devmode.h>

namespace devmode_test {

inline std::unique_ptr<QuorvaneDEVMODE> NewRecord(WORD version = kDevModeDriverVersion) {
  auto dm = std::make_unique<QuorvaneDEVMODE>();
  std::memset(dm.get(), 0, sizeof(QuorvaneDEVMODE));
  DEVMODEW pub{};
  std::memcpy(pub.dmDeviceName, u"Quorvane PDF", sizeof(u"Quorvane PDF"));
  pub.dmSpecVersion = kDevModeSpecVersion;
  pub.dmDriverVersion = version;
  pub.dmSize = kDevModePublicSize;
  pub.dmDriverExtra = kDevModeDriverExtra;
  std::memcpy(dm.get(), &pub, sizeof pub);
  return dm;
}

inline BYTE* Bytes(QuorvaneDEVMODE* dm) { return reinterpret_cast<BYTE*>(dm); }

// Reads `width` bytes (1, 2 or 4) at `offset` as an unsigned little-endian number.
inline DWORD Raw(const QuorvaneDEVMODE* dm, std::size_t offset, int width) {
  DWORD v = 0;
  std::memcpy(&v, reinterpret_cast<const BYTE*>(dm) + offset, width);
  return v;
}

inline void PutRaw(QuorvaneDEVMODE* dm, std::size_t offset, int width, DWORD value) {
  std::memcpy(reinterpret_cast<BYTE*>(dm) + offset, &value, width);
}

}  // namespace devmode_test
