// ntdll.dll: the native registry query that a few callers fetch by name.
#include <cstring>
#include <string>

#include <win/layer.h>
#include <win/windows.h>

namespace {

using NTSTATUS = LONG;
constexpr NTSTATUS kStatusSuccess = 0;
constexpr NTSTATUS kStatusBufferOverflow = static_cast<NTSTATUS>(0x80000005);
constexpr NTSTATUS kStatusInvalidInfoClass = static_cast<NTSTATUS>(0xC0000003);
constexpr NTSTATUS kStatusInvalidHandle = static_cast<NTSTATUS>(0xC0000008);
constexpr NTSTATUS kStatusAccessViolation = static_cast<NTSTATUS>(0xC0000005);
constexpr NTSTATUS kStatusBufferTooSmall = static_cast<NTSTATUS>(0xC0000023);
constexpr int kKeyNameInformation = 3;

}  // namespace

// KEY_NAME_INFORMATION: a ULONG byte length, then the name's characters without a terminator.
// A buffer too small for the length answers STATUS_BUFFER_TOO_SMALL, one that holds the length
// but not the whole name STATUS_BUFFER_OVERFLOW with as much of the name as fits; both report
// the size needed.
extern "C" __attribute__((visibility("default"))) NTSTATUS WINAPI ZwQueryKey(HANDLE KeyHandle,
                                                                              int KeyInformationClass,
                                                                              PVOID KeyInformation, ULONG Length,
                                                                              ULONG* ResultLength) {
  if (KeyInformationClass != kKeyNameInformation) return kStatusInvalidInfoClass;
  if (!ResultLength) return kStatusAccessViolation;
  std::u16string name;
  if (!winlayer::RegistryKeyName(static_cast<HKEY>(KeyHandle), name)) return kStatusInvalidHandle;
  const ULONG nameBytes = static_cast<ULONG>(name.size() * sizeof(char16_t));
  const ULONG needed = sizeof(ULONG) + nameBytes;
  *ResultLength = needed;
  if (Length < sizeof(ULONG)) return kStatusBufferTooSmall;
  if (!KeyInformation) return kStatusAccessViolation;
  auto* out = static_cast<BYTE*>(KeyInformation);
  std::memcpy(out, &nameBytes, sizeof nameBytes);
  const ULONG room = (Length - sizeof(ULONG)) / sizeof(char16_t) * sizeof(char16_t);
  const ULONG copied = room < nameBytes ? room : nameBytes;
  std::memcpy(out + sizeof(ULONG), name.data(), copied);
  return copied < nameBytes ? kStatusBufferOverflow : kStatusSuccess;
}
