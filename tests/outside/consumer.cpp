// A program that knows the platform only through <win/windows.h>: it formats a text, writes and
// reads a file by a drive path, and stores and reads a registry value.
#include <win/windows.h>

#include <cstdio>
#include <cstring>

namespace {

int Fail(const char* what) {
  std::printf("consumer: %s failed, last error %u\n", what, static_cast<unsigned>(GetLastError()));
  return 1;
}

}  // namespace

int main() {
  WCHAR text[64];
  const int n = wsprintfW(text, u"%s-%04d-%X", u"job", 42, 255u);
  if (n != 11 || lstrcmpW(text, u"job-0042-FF") != 0) return Fail("wsprintfW");

  CreateDirectoryW(u"C:\\Outside", nullptr);
  HANDLE file = CreateFileW(u"C:\\Outside\\note.txt", GENERIC_WRITE | GENERIC_READ, 0, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Fail("CreateFileW");
  DWORD done = 0;
  if (!WriteFile(file, text, static_cast<DWORD>(n * sizeof(WCHAR)), &done, nullptr) || done != n * sizeof(WCHAR))
    return Fail("WriteFile");
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  WCHAR back[64] = {};
  if (!ReadFile(file, back, sizeof back, &done, nullptr) || done != n * sizeof(WCHAR) || lstrcmpW(back, text) != 0)
    return Fail("ReadFile");
  CloseHandle(file);

  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Outside", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return Fail("RegCreateKeyExW");
  if (RegSetValueExW(key, u"Value", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), (n + 1) * sizeof(WCHAR)) !=
      ERROR_SUCCESS)
    return Fail("RegSetValueExW");
  RegCloseKey(key);
  DWORD type = 0, size = sizeof back;
  std::memset(back, 0, sizeof back);
  if (RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\outside", 0, KEY_READ, &key) != ERROR_SUCCESS ||
      RegQueryValueExW(key, u"value", nullptr, &type, reinterpret_cast<BYTE*>(back), &size) != ERROR_SUCCESS ||
      type != REG_SZ || lstrcmpW(back, text) != 0)
    return Fail("reading the value back");
  RegCloseKey(key);
  std::printf("consumer: ok\n");
  return 0;
}
