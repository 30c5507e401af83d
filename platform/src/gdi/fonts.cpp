// Fonts private to the process: installed from memory (fonts that travel inside documents) or
// from a file, found by their family name before any font of the system, removed by the
// process that installed them.
#include <mutex>
#include <set>

#include <win/layer.h>

#include "ddi/font.h"

namespace {

std::mutex memoryHandlesMutex;
// The installations made from memory: only those are removed through their handle.
std::set<std::uint64_t>& MemoryHandles() {
  static std::set<std::uint64_t> handles;
  return handles;
}

constexpr DWORD kPrivateFlags = FR_PRIVATE | FR_NOT_ENUM;

}  // namespace

extern "C" {

HANDLE WINAPI AddFontMemResourceEx(PVOID pFileView, DWORD cjSize, PVOID pvResrved, DWORD* pNumFonts) {
  if (!pFileView || cjSize == 0 || pvResrved || !pNumFonts) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  try {
    const auto* p = static_cast<const BYTE*>(pFileView);
    std::uint64_t id = 0;
    const DWORD n = winlayer::ddi::AddPrivateFonts(std::vector<BYTE>(p, p + cjSize), {}, id);
    if (n == 0) return nullptr;
    {
      std::lock_guard lock(memoryHandlesMutex);
      MemoryHandles().insert(id);
    }
    *pNumFonts = n;
    return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(id));
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

BOOL WINAPI RemoveFontMemResourceEx(HANDLE h) {
  const auto id = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(h));
  {
    std::lock_guard lock(memoryHandlesMutex);
    if (!h || MemoryHandles().erase(id) == 0) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
  }
  return winlayer::ddi::RemovePrivateFonts(id) ? TRUE : FALSE;
}

int WINAPI AddFontResourceExW(LPCWSTR name, DWORD fl, PVOID res) {
  // Fonts for every process of the machine are not installed by the layer: only private ones.
  if (!name || !*name || res || !(fl & FR_PRIVATE) || (fl & ~kPrivateFlags)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  try {
    HANDLE file = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    LARGE_INTEGER size{};
    std::vector<BYTE> bytes;
    bool ok = GetFileSizeEx(file, &size) && size.QuadPart > 0 && size.QuadPart <= (64 << 20);
    if (ok) {
      bytes.resize(static_cast<std::size_t>(size.QuadPart));
      DWORD got = 0;
      ok = ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) && got == bytes.size();
    }
    CloseHandle(file);
    if (!ok) return 0;
    std::uint64_t id = 0;
    const DWORD n = winlayer::ddi::AddPrivateFonts(std::move(bytes), name, id);
    if (n) winlayer::ddi::SetPrivateFontFlags(id, fl);
    return static_cast<int>(n);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
}

BOOL WINAPI RemoveFontResourceExW(LPCWSTR name, DWORD fl, PVOID pdv) {
  if (!name || !*name || pdv) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The flags must be those the font was added with.
  const std::uint64_t id = winlayer::ddi::FindPrivateFontFile(name, fl);
  if (!id) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  return winlayer::ddi::RemovePrivateFonts(id) ? TRUE : FALSE;
}

}  // extern "C"
