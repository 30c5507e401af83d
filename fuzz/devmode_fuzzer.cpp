// Fuzz target: the bytes as a printer-private settings record handed over by an application,
// in a buffer of exactly their length. As the callers do, the record is judged on its public
// part first and read or corrected in full only once IsOwnDevMode has accepted it and the
// buffer holds the dmSize + dmDriverExtra bytes the record claims.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include <settings/devmode.h>

namespace {

using Getter = LPCWSTR (*)(QuorvaneDEVMODE*);
struct TextGetter {
  Getter get;
  std::size_t capacity;
};
constexpr TextGetter kGetters[] = {
    {DEVMODE_GetApplicationPath, 260},  {DEVMODE_GetOutputDirectory, 260},
    {DEVMODE_GetImageFileName, 260},    {DEVMODE_GetIniFileName, 260},
    {DEVMODE_GetWatermarkFilePortrait, 260}, {DEVMODE_GetWatermarkFileLandscape, 260},
    {DEVMODE_GetFileNamePrefix, 9},     {DEVMODE_GetFileExtension, 5},
    {DEVMODE_GetTiffDllName, 260},      {DEVMODE_GetJpegDllName, 260},
    {DEVMODE_GetResourceDLLName, 260},  {DEVMODE_GetAnnotationText, 128},
    {DEVMODE_GetAnnotationSeparator, 128},
};

// Every text comes back terminated inside its field, whatever the field held.
void ReadTexts(QuorvaneDEVMODE* dm) {
  const BYTE* begin = reinterpret_cast<const BYTE*>(dm);
  for (const TextGetter& g : kGetters) {
    const LPCWSTR text = g.get(dm);
    if (!text) __builtin_trap();
    const BYTE* at = reinterpret_cast<const BYTE*>(text);
    if (at < begin || at >= begin + kDevModeTotalSize) __builtin_trap();
    std::size_t n = 0;
    while (n < g.capacity && text[n] != 0) ++n;
    if (n == g.capacity) __builtin_trap();
  }
  WCHAR parameter[65];
  for (DWORD cch : {1u, 2u, 16u, 64u, 65u}) {
    std::memset(parameter, 0xAB, sizeof parameter);
    DEVMODE_GetCustomStartApplicationParameter(dm, parameter, cch);
    std::size_t n = 0;
    while (n < cch && parameter[n] != 0) ++n;
    if (n == cch) __builtin_trap();
  }
  for (DWORD position = 0; position < 17; ++position) {
    DEVMODE_GetStartApplicationParameterOrder(dm, position);
  }
  IsAdvancedTextEnabled(dm);
  GetDefaultExtension(dm);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // No caller judges less than the public part: an application's record is at least that.
  if (size < sizeof(DEVMODEW)) return 0;
  auto buffer = std::make_unique<BYTE[]>(size);
  std::memcpy(buffer.get(), data, size);
  auto* dm = reinterpret_cast<QuorvaneDEVMODE*>(buffer.get());

  IsOwnDevMode(dm, u"Quorvane PDF");
  IsOwnDevMode(dm, u"\\\\server\\Quorvane PDF");
  IsOwnDevMode(dm, u"A printer name longer than the thirty characters compared");
  DumpWindowsDevmode(&dm->dmPublic);
  if (!IsOwnDevMode(dm, nullptr)) return 0;
  if (size < std::size_t{dm->dmPublic.dmSize} + dm->dmPublic.dmDriverExtra) return 0;
  DumpDevmode(dm);

  ReadTexts(dm);
  UpgradeDevModeLayout(dm);
  ReadTexts(dm);
  VerifyDevModeRange(nullptr, dm, FALSE, kPrinterKindDrvgfx);
  VerifyDevModeForPrinterKind(nullptr, dm, FALSE);
  // Correcting keeps the record the driver's own, in the current layout.
  if (!IsOwnDevMode(dm, nullptr) || dm->dmPublic.dmDriverVersion != kDevModeDriverVersion) {
    __builtin_trap();
  }
  ReadTexts(dm);
  // A corrected record is in range: correcting it again changes nothing.
  auto corrected = std::make_unique<BYTE[]>(size);
  std::memcpy(corrected.get(), buffer.get(), size);
  VerifyDevModeRange(nullptr, dm, FALSE, kPrinterKindDrvgfx);
  if (std::memcmp(corrected.get(), buffer.get(), size) != 0) __builtin_trap();
  return 0;
}
