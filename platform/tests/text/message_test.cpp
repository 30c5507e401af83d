// FormatMessage: system texts, buffer rules and inserts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include <win/layer.h>
#include <win/windows.h>

namespace {

constexpr WCHAR kGuard = 0xBEEF;
constexpr DWORD kSystem = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;

TEST(FormatMessage, SystemTextsEndWithALineBreak) {
  struct Row {
    DWORD id;
    std::u16string text;
  };
  const Row rows[] = {
      {ERROR_SUCCESS, u"The operation completed successfully.\r\n"},
      {ERROR_FILE_NOT_FOUND, u"The system cannot find the file specified.\r\n"},
      {ERROR_ACCESS_DENIED, u"Access is denied.\r\n"},
      {ERROR_INVALID_PARAMETER, u"The parameter is incorrect.\r\n"},
      {ERROR_INSUFFICIENT_BUFFER, u"The data area passed to a system call is too small.\r\n"},
      {ERROR_ALREADY_EXISTS, u"Cannot create a file when that file already exists.\r\n"},
      {ERROR_INVALID_PRINTER_NAME, u"The printer name is invalid.\r\n"},
      {static_cast<DWORD>(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)), u"Access is denied.\r\n"},
      {static_cast<DWORD>(E_FAIL), u"Unspecified error\r\n"},
      {ERROR_BAD_EXE_FORMAT, u"%1 is not a valid Win32 application.\r\n"},
  };
  for (const auto& r : rows) {
    WCHAR buffer[300];
    std::fill(std::begin(buffer), std::end(buffer), kGuard);
    SetLastError(0xdeadbeef);
    EXPECT_EQ(FormatMessageW(kSystem, nullptr, r.id, 0, buffer, 300, nullptr), r.text.size()) << r.id;
    EXPECT_EQ(std::u16string(buffer), r.text) << r.id;
    EXPECT_EQ(buffer[r.text.size() + 1], kGuard) << r.id;
    EXPECT_EQ(GetLastError(), 0xdeadbeefu) << r.id;
  }
}

TEST(FormatMessage, BufferSizes) {
  const std::u16string text = u"Access is denied.\r\n";  // 19 characters
  const DWORD length = static_cast<DWORD>(text.size());
  for (DWORD size : {length + 1, length + 2}) {
    WCHAR buffer[32];
    SetLastError(0xdeadbeef);
    EXPECT_EQ(FormatMessageW(kSystem, nullptr, ERROR_ACCESS_DENIED, 0, buffer, size, nullptr), length) << size;
    EXPECT_EQ(GetLastError(), 0xdeadbeefu);
  }
  for (DWORD size : {length, 0u}) {
    WCHAR buffer[32];
    SetLastError(0xdeadbeef);
    EXPECT_EQ(FormatMessageW(kSystem, nullptr, ERROR_ACCESS_DENIED, 0, buffer, size, nullptr), 0u) << size;
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER) << size;
  }
}

TEST(FormatMessage, AllocatesAndReportsUnknownCodes) {
  LPWSTR text = nullptr;
  EXPECT_EQ(FormatMessageW(kSystem | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, ERROR_FILE_NOT_FOUND, 0,
                           reinterpret_cast<LPWSTR>(&text), 0, nullptr),
            44u);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text), u"The system cannot find the file specified.\r\n");
  EXPECT_EQ(LocalFree(text), nullptr);

  WCHAR buffer[64];
  SetLastError(0xdeadbeef);
  EXPECT_EQ(FormatMessageW(kSystem, nullptr, 0x1234567, 0, buffer, 64, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_MR_MID_NOT_FOUND);

  char narrow[64];
  EXPECT_EQ(FormatMessageA(kSystem, nullptr, ERROR_ACCESS_DENIED, 0, narrow, 64, nullptr), 19u);
  EXPECT_STREQ(narrow, "Access is denied.\r\n");
}

TEST(FormatMessage, MaxWidthJoinsLines) {
  WCHAR buffer[64];
  EXPECT_EQ(FormatMessageW(kSystem | FORMAT_MESSAGE_MAX_WIDTH_MASK, nullptr, ERROR_ACCESS_DENIED, 0, buffer, 64,
                           nullptr),
            18u);
  EXPECT_EQ(std::u16string(buffer), u"Access is denied. ");
}

DWORD FromString(WCHAR* buffer, DWORD size, const WCHAR* format, ...) {
  va_list ap;
  va_start(ap, format);
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_STRING, format, 0, 0, buffer, size, &ap);
  va_end(ap);
  return n;
}

TEST(FormatMessage, Inserts) {
  WCHAR buffer[128];
  EXPECT_EQ(FromString(buffer, 128, u"User interface error: %1%n%2", u"no printer", u"retry"), 39u);
  EXPECT_EQ(std::u16string(buffer), u"User interface error: no printer\r\nretry");
  EXPECT_EQ(FromString(buffer, 128, u"%2 before %1", u"b", u"a"), 10u);
  EXPECT_EQ(std::u16string(buffer), u"a before b");
  const DWORD_PTR values[] = {7, reinterpret_cast<DWORD_PTR>(u"job"), 255};
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                           u"%2 has %1!d! pages (%3!04X!), 100%% done.%0 ignored", 0, 0, buffer, 128,
                           reinterpret_cast<va_list*>(const_cast<DWORD_PTR*>(values))),
            34u);
  EXPECT_EQ(std::u16string(buffer), u"job has 7 pages (00FF), 100% done.");
}

}  // namespace
