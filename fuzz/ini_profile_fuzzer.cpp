// Fuzz target: the bytes as an INI file of any encoding, read through the private-profile
// functions as programs read their settings, then one value written that must read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <win/layer.h>
#include <win/windows.h>

namespace {

std::u16string g_folder;  // Windows path of the folder the inputs are written to
unsigned g_counter = 0;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A state root of its own, so that the target never reads or writes the machine's.
  static char root[] = "/tmp/ini_profile_fuzzer.XXXXXX";
  if (!mkdtemp(root)) std::abort();
  winlayer::SetStateRoot(root);
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  });
  g_folder = u"C:\\fuzz";
  std::filesystem::create_directories(winlayer::HostPath(g_folder));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Two names in turn: the reader keeps the last file parsed while its path and identity stay,
  // and a file rewritten in place can keep both within one clock tick.
  const std::u16string file = g_folder + (++g_counter % 2 ? u"\\a.ini" : u"\\b.ini");
  const std::string host = winlayer::HostPath(file);
  {
    std::ofstream out(host, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const LPCWSTR path = file.c_str();

  // Every list and value is read into a buffer of exactly the size the caller gives.
  static WCHAR big[1 << 16];
  WCHAR small[7];
  GetPrivateProfileSectionNamesW(big, sizeof big / sizeof *big, path);
  GetPrivateProfileSectionNamesW(small, sizeof small / sizeof *small, path);
  // The first section by name, as a program walks the file.
  std::u16string first;
  if (GetPrivateProfileSectionNamesW(big, sizeof big / sizeof *big, path) > 0) first = big;
  const LPCWSTR sections[] = {first.c_str(), u"Settings", u"General", u"[", u""};
  for (LPCWSTR section : sections) {
    GetPrivateProfileSectionW(section, big, sizeof big / sizeof *big, path);
    GetPrivateProfileSectionW(section, small, sizeof small / sizeof *small, path);
    GetPrivateProfileStringW(section, nullptr, u"", big, sizeof big / sizeof *big, path);
    GetPrivateProfileStringW(section, nullptr, u"", small, sizeof small / sizeof *small, path);
    for (LPCWSTR key : {u"Key", u"Value", u"Path", u"Number", u""}) {
      GetPrivateProfileStringW(section, key, u"default ", big, sizeof big / sizeof *big, path);
      GetPrivateProfileStringW(section, key, u"default ", small, sizeof small / sizeof *small, path);
      GetPrivateProfileStringW(section, key, nullptr, small, 1, path);
      GetPrivateProfileIntW(section, key, -7, path);
    }
  }

  // A written value reads back, whatever the file held before.
  constexpr WCHAR kSection[] = u"FuzzWrite";
  constexpr WCHAR kKey[] = u"Written";
  constexpr WCHAR kValue[] = u"value 42";
  if (WritePrivateProfileStringW(kSection, kKey, kValue, path)) {
    WCHAR back[64];
    const DWORD n = GetPrivateProfileStringW(kSection, kKey, u"", back, 64, path);
    if (std::u16string_view(back, n) != kValue) __builtin_trap();
    if (GetPrivateProfileIntW(kSection, kKey, -1, path) != 0) __builtin_trap();
  } else if (size < (8u << 20)) {
    __builtin_trap();  // a file the reader takes must also take a write
  }
  std::error_code ec;
  std::filesystem::remove(host, ec);
  return 0;
}
